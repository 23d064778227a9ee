// Buttons and item images: tinted fills with contrasting content, the default button's Return,
// fitted images beside the title, the selected state across clicks, menus opened on press; and
// the images of symbols and named resources.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buttons_internal.hpp"
#include "images_internal.hpp"
#include "item_images_internal.hpp"
#include "resource_roots.hpp"
#include "support.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/props.hpp"

namespace vesk_toolkit_gtk {
namespace {

using testing::pump;
using testing::pump_until;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace ev = vesk_spec::event;
namespace props = vesk_spec::props;
using Style = props::ButtonStyleSpec;

// The colours of the opaque pixels of a picture's image, as 0xRRGGBB (deduplicated).
std::vector<std::uint32_t> opaque_colours(GtkWidget* picture) {
  // A picture with no paintable, or one that is not a texture, gives an empty list, so a
  // comparison with an expected colour fails instead of reading pixels that are not there.
  GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(picture));
  if (paintable == nullptr || !GDK_IS_TEXTURE(paintable)) return {};
  GdkTexture* texture = GDK_TEXTURE(paintable);
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  // Four bytes a pixel with no padding between rows, which is why the download below passes width
  // * 4 as its stride.
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width * height * 4));
  gdk_texture_download(texture, bgra.data(), static_cast<gsize>(width * 4));
  std::vector<std::uint32_t> colours;
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    // The download gives premultiplied pixels, so a half-transparent white edge would read as
    // about 0x808080. Skipping all but alpha 255 leaves out such antialiased edges, and the
    // colours that remain are the ones drawn.
    if (bgra[i + 3] != 255) continue;
    // On a little-endian machine the bytes lie as blue, green, red, alpha: 99 66 33 ff becomes
    // 0x336699.
    const std::uint32_t rgb = (bgra[i + 2] << 16) | (bgra[i + 1] << 8) | bgra[i];
    // Colours keep the order in which they first appear, so an image drawn in one colour gives a
    // list of exactly one entry.
    if (std::find(colours.begin(), colours.end(), rgb) == colours.end()) colours.push_back(rgb);
  }
  return colours;
}

// Depth-first search that starts with the widget itself and follows child order; the first match
// wins, and null means that nothing below has the type. Subclasses of the type match too.
GtkWidget* find_child(GtkWidget* widget, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = find_child(child, type)) return found;
  }
  return nullptr;
}

GdkRGBA text_colour(GtkWidget* widget) {
  // The colour comes from the computed style, so it reflects whichever CSS applies to the label at
  // the time of the call. The style context calls are deprecated in GTK 4, hence the guards around
  // them.
  GdkRGBA colour{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return colour;
}

// Fixture for buttons in a shown window. Tests place controls in one content view under a node
// number of their choice, and later use the same number to pick that control's events out of the
// shared list.
class ButtonsTest : public ShownWindowTest {
 protected:
  void SetUp() override {
    // The base class is set up first because open() and the toolkit belong to it.
    ShownWindowTest::SetUp();
    content = open();
  }

  View place(const props::ButtonProps& p, std::uint64_t node, vesk_geometry::Rect frame) {
    // The view is realized, then inserted, then given its frame in the content view's coordinates.
    // Insertion is at index 0, so a button placed later comes before the earlier ones among the
    // children.
    View view = toolkit.realize("vesk.button", p, NodeId(node));
    toolkit.insert(content, view, 0);
    toolkit.set_frame(view, frame, std::nullopt);
    return view;
  }

  std::size_t activations(std::uint64_t node) const {
    std::size_t n = 0;
    for (const auto& [to, event] : events) {
      // Both tests must hold: an activation of another node, or another kind of event for this
      // node, adds nothing.
      n += to == NodeId(node) && std::holds_alternative<ev::Activated>(event) ? 1 : 0;
    }
    return n;
  }

  void click(const View& view) {
    // A widget that is not yet mapped or has no width has no usable position, so the click waits
    // for layout before the point is worked out. A failed assertion here returns from this helper
    // only, not from the calling test.
    ASSERT_TRUE(pump_until([&] {
      return gtk_widget_get_mapped(widget(view)) && gtk_widget_get_width(widget(view)) > 0;
    }));
    pump();
    // The point lies 10 units in from the button's top left corner, translated to root
    // coordinates, so a button must be larger than that in both directions to be hit.
    const auto at = testing::root_point(widget(view), 10, 10);
    ASSERT_TRUE(at.has_value());
    testing::click_at(at->first, at->second);
  }

  // Runs the main loop for at least the given time. It serves checks that something does not
  // happen, for which there is no condition to wait on.
  static void pump_past(unsigned ms) {
    bool fired = false;
    // Low priority lets sources of higher priority that are ready at the same moment run before
    // the flag is set.
    g_timeout_add_full(
        G_PRIORITY_LOW, ms,
        [](gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          // Removing the source makes the timeout fire once only.
          return G_SOURCE_REMOVE;
        },
        &fired, nullptr);
    ASSERT_TRUE(pump_until([&] { return fired; }));
  }

  View content;
};

TEST_F(ButtonsTest, ATintedButtonDrawsTitleAndImageInTheContrastingColour) {
  struct Case {
    vesk_geometry::Color ink;
    std::uint32_t expected;
  };
  // White ink must give black content and dark blue ink white content, so both outcomes of the
  // contrast choice are covered.
  for (const Case c : {Case{{1, 1, 1, 1}, 0x000000}, Case{{0.1, 0.1, 0.3, 1}, 0xffffff}}) {
    props::ButtonProps p;
    p.title = "Go";
    p.content = props::ButtonContent(vesk_spec::Symbol::Add);
    p.style = Style(Style::Filled{vesk_spec::ink::Ink(vesk_spec::ink::Fixed{c.ink})});
    const View view = place(p, 60, {{0, 0}, {120, 40}});
    GtkWidget* label = find_child(widget(view), GTK_TYPE_LABEL);
    GtkWidget* picture = find_child(widget(view), GTK_TYPE_PICTURE);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(picture, nullptr);
    pump();
    const GdkRGBA text = text_colour(label);
    // Text colour channels run from 0 to 1, and both expected colours are grey, so one number
    // serves red, green and blue.
    const double expected = c.expected == 0 ? 0.0 : 1.0;
    EXPECT_NEAR(text.red, expected, 0.01);
    EXPECT_NEAR(text.green, expected, 0.01);
    EXPECT_NEAR(text.blue, expected, 0.01);
    // Equality with a one-entry list checks two things: the image has opaque pixels, and none of
    // them kept another colour.
    EXPECT_EQ(opaque_colours(picture), (std::vector<std::uint32_t>{c.expected}));
    // Node 60 is used again in the next round, so the view is released first.
    toolkit.release(view);
  }
}

TEST_F(ButtonsTest, TheDefaultButtonAnswersReturnUntilRestyled) {
  props::ButtonProps p;
  p.title = "OK";
  p.style = Style(Style::Default{});
  const View view = place(p, 61, {{0, 0}, {80, 30}});
  GtkWidget* w = widget(view);
  // The window is taken from the widget's root, and the default widget is read only once the
  // button is mapped.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(w); }));
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(w));
  EXPECT_EQ(gtk_window_get_default_widget(window), w);
  EXPECT_TRUE(gtk_widget_has_css_class(w, "suggested-action"));
  // The patch carries the style alone. Leaving the default style has to undo two separate things:
  // the window's default widget and the CSS class.
  toolkit.update(view, "vesk.button",
                 props::ButtonPatch(props::ButtonPatch::Style{Style::Standard{}}), std::nullopt);
  EXPECT_EQ(gtk_window_get_default_widget(window), nullptr);
  EXPECT_FALSE(gtk_widget_has_css_class(w, "suggested-action"));
  toolkit.update(view, "vesk.button",
                 props::ButtonPatch(props::ButtonPatch::Style{Style::Borderless{}}), std::nullopt);
  EXPECT_TRUE(gtk_widget_has_css_class(w, "flat"));
}

TEST_F(ButtonsTest, AWideImageIsFittedToTwentyPointsEightPointsBeforeTheTitle) {
  const std::filesystem::path wide_svg = testing::kResourceRoots.svg() / "wide.svg";
  {
    // The inner block closes the stream, so the SVG is complete on disk before a button loads it.
    std::ofstream svg(wide_svg);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"10\">"
           "<rect width=\"40\" height=\"10\" fill=\"#000\"/></svg>";
  }
  props::ButtonProps p;
  p.title = "Wide";
  p.content = props::ButtonContent(vesk_spec::resource::VectorName("wide"));
  const View titled = place(p, 62, {{0, 0}, {140, 30}});
  // The same properties are used again with only this flag changed, so the differences between the
  // two buttons come from it.
  p.icon_only = true;
  const View alone = place(p, 63, {{0, 40}, {140, 30}});
  // The file can go once both buttons are placed; the checks below read only widgets that already
  // exist.
  std::filesystem::remove(wide_svg);

  GtkWidget* picture = find_child(widget(titled), GTK_TYPE_PICTURE);
  ASSERT_NE(picture, nullptr);
  int width = 0, height = 0;
  gtk_widget_get_size_request(picture, &width, &height);
  // The 40 by 10 image is scaled by one half to fit a width of 20, which makes its height 5 and
  // keeps its proportions.
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 5);
  GtkWidget* row = gtk_widget_get_parent(picture);
  ASSERT_TRUE(GTK_IS_BOX(row));
  EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(row)), 8);
  // With the title visible there is no tooltip to repeat it.
  EXPECT_EQ(gtk_widget_get_tooltip_text(widget(titled)), nullptr);
  EXPECT_EQ(toolkit.read_native(titled).text, "Wide");
  // Alone: the title is the tooltip and is not read as the button's text.
  EXPECT_EQ(find_child(widget(alone), GTK_TYPE_LABEL), nullptr);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(widget(alone)), "Wide");
  EXPECT_FALSE(toolkit.read_native(alone).text.has_value());
}

TEST_F(ButtonsTest, ASelectedButtonStaysSelectedWhenClicked) {
  props::ButtonProps p;
  p.title = "Bold";
  p.selected = true;
  const View view = place(p, 64, {{0, 0}, {80, 30}});
  click(view);
  // Waiting for the activation proves that the click was handled; without it the class check could
  // pass merely because nothing had happened yet.
  ASSERT_TRUE(pump_until([&] { return activations(64) == 1; }));
  EXPECT_TRUE(gtk_widget_has_css_class(widget(view), "selected"));
  // The selected state is cleared by an update of the property, in contrast to the click above,
  // which left it alone.
  toolkit.update(view, "vesk.button", props::ButtonPatch(props::ButtonPatch::Selected{false}),
                 std::nullopt);
  EXPECT_FALSE(gtk_widget_has_css_class(widget(view), "selected"));
}

TEST_F(ButtonsTest, AButtonWithAMenuOpensItOnPressAndSendsNoActivation) {
  props::ButtonProps p;
  p.title = "Sort";
  const View view = place(p, 65, {{0, 0}, {80, 30}});
  int built = 0;
  std::vector<vesk_spec::MenuItem> items;
  // The provider captures the counter and the list by reference, so items added later in the test
  // appear the next time a menu is asked for.
  toolkit.set_button_menu(view, NodeId(65), vesk_spec::MenuProvider([&](vesk_geometry::Point at) {
                            ++built;
                            EXPECT_EQ(at, (vesk_geometry::Point{0, 0}));
                            return items;
                          }));
  // No items: nothing opens.
  click(view);
  // The count shows that the press did reach the provider, so the missing menu below is due to the
  // empty list and not to a click that went astray.
  ASSERT_TRUE(pump_until([&] { return built == 1; }));
  // A menu might still open a little after the provider returns, so the loop runs for another 50
  // ms before its absence is checked.
  pump_past(50);
  EXPECT_EQ(shown_button_menu(), nullptr);
  items.push_back(vesk_spec::MenuItem(vesk_spec::MenuItem::Item{.title = "By name", .action = 3}));
  click(view);
  ASSERT_TRUE(pump_until([&] { return shown_button_menu() != nullptr; }));
  EXPECT_TRUE(gtk_widget_get_visible(shown_button_menu()));
  // This covers both clicks: neither the one with an empty menu nor the one that opened a menu
  // sent an activation.
  EXPECT_EQ(activations(65), 0u);
  // Closing is awaited, so the test ends with no menu shown.
  gtk_popover_popdown(GTK_POPOVER(shown_button_menu()));
  ASSERT_TRUE(pump_until([&] { return shown_button_menu() == nullptr; }));
}

// Whether `inner` lies within `outer`, give or take half a point.
bool within(const vesk_geometry::Rect& inner, const vesk_geometry::Rect& outer) {
  // Each edge is compared separately. With an outer rectangle from x = 10 and 120 wide, the inner
  // one may start at 9.5 and end at 130.5.
  return inner.origin.x >= outer.origin.x - 0.5 && inner.origin.y >= outer.origin.y - 0.5 &&
         inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width + 0.5 &&
         inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height + 0.5;
}

// What automation lists of the window's text: a title with its ink inside its button, one too
// long for a narrow button shortened inside it, a field's placeholder inside the field, and a
// label placed past the window's left edge with its ink out there.
TEST_F(ButtonsTest, TheWindowsTextIsListedWithItsInkAndWhatCarriesIt) {
  place(props::ButtonProps{.title = "Import"}, 11, {{10, 10}, {120, 34}});
  // At 70 wide, this button is too narrow for its title, whereas the first has 120 for a much
  // shorter one.
  place(props::ButtonProps{.title = "Import everything now"}, 12, {{10, 50}, {70, 34}});
  const View field = toolkit.realize("vesk.text_field",
                                     props::TextFieldProps{.placeholder = "Tag name"}, NodeId(13));
  toolkit.insert(content, field, 0);
  toolkit.set_frame(field, {{10, 90}, {150, 34}}, std::nullopt);
  const View far = toolkit.realize("vesk.label", props::LabelProps{.text = "Far away"}, NodeId(14));
  toolkit.insert(content, far, 0);
  // The frame spans x from -200 to -100, so the whole label lies to the left of the window's edge
  // at 0.
  toolkit.set_frame(far, {{-200, 140}, {100, 24}}, std::nullopt);

  const auto ink_of = [&](std::string_view text) -> std::optional<vesk_spec::LabelInk> {
    // The inks are listed anew on each call, so a wait that uses this sees layout changes. The
    // first exact match is returned; a shortened title is still found by its full text.
    for (vesk_spec::LabelInk& ink : toolkit.label_inks()) {
      if (ink.text == text) return ink;
    }
    return std::nullopt;
  };
  // Used only as the message of the failed wait below, to show which texts were listed and where.
  const auto listed = [&] {
    std::string texts;
    for (const vesk_spec::LabelInk& ink : toolkit.label_inks()) {
      texts += "\"" + ink.text + "\" in " + std::to_string(ink.control_frame.origin.x) + "," +
               std::to_string(ink.control_frame.size.width) + "x" +
               std::to_string(ink.control_frame.size.height) + " window " +
               std::to_string(ink.window.width) + "; ";
    }
    return texts;
  };
  // Listed once all are placed: the first button at its width, the label left of the window.
  ASSERT_TRUE(pump_until([&] {
    // The frame's final width is 120, so requiring more than 100 holds the wait until layout has
    // reached the button.
    const auto import = ink_of("Import");
    const auto far_away = ink_of("Far away");
    return import && import->control_frame.size.width > 100 && far_away &&
           far_away->ink.origin.x < 0 && ink_of("Import everything now") && ink_of("Tag name");
  })) << listed();
  // The wait has just found all four texts and the loop has not run since, so the optionals below
  // hold values.
  const vesk_spec::LabelInk import = *ink_of("Import");
  EXPECT_EQ(import.control, "button");
  EXPECT_FALSE(import.ellipsized);
  EXPECT_NEAR(import.control_frame.size.width, 120, 1);
  EXPECT_TRUE(within(import.ink, import.control_frame));
  // An empty ink rectangle could pass the containment check, so a minimum width is required as
  // well.
  EXPECT_GT(import.ink.size.width, 20);

  const vesk_spec::LabelInk shortened = *ink_of("Import everything now");
  EXPECT_EQ(shortened.control, "button");
  EXPECT_TRUE(shortened.ellipsized);
  EXPECT_TRUE(within(shortened.ink, shortened.control_frame));

  const vesk_spec::LabelInk placeholder = *ink_of("Tag name");
  EXPECT_EQ(placeholder.control, "field");
  EXPECT_TRUE(within(placeholder.ink, placeholder.control_frame));

  const vesk_spec::LabelInk outside = *ink_of("Far away");
  EXPECT_EQ(outside.control, "window");
  // The right edge of the ink is below 0, which means that no part of the text reaches into the
  // window.
  EXPECT_LT(outside.ink.origin.x + outside.ink.size.width, 0) << outside.ink.origin.x;
  EXPECT_GT(outside.window.width, 0);
}

// This test has no fixture and opens no window, so it starts GTK itself.
TEST(ItemImagesTest, SymbolsAndNamedResources) {
  ASSERT_TRUE(testing::start_gtk());
  // A themed icon, an outline where the theme has none, and no image for a symbol with neither.
  EXPECT_EQ(symbol_icon_name(vesk_spec::Symbol::Add), "list-add-symbolic");
  EXPECT_EQ(symbol_icon_name(vesk_spec::Symbol::Filter), "");
  for (const auto symbol :
       {vesk_spec::Symbol::Add, vesk_spec::Symbol::Filter, vesk_spec::Symbol::History}) {
    GdkPixbuf* image = image_for(vesk_spec::Icon(symbol), 24);
    ASSERT_NE(image, nullptr) << vesk_spec::to_string(symbol);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 24);
    // The caller owns a reference to the image it gets and must drop it.
    g_object_unref(image);
  }
  EXPECT_EQ(image_for(vesk_spec::Icon("no-such-image")), nullptr);

  // A name found as SVG and as image file loads the SVG.
  const std::filesystem::path both_svg = testing::kResourceRoots.svg() / "both.svg";
  // The two files share a name but differ in width, 12 for the SVG and 3 for the PNG, so the width
  // tells which was loaded.
  const std::filesystem::path both_png = testing::kResourceRoots.images() / "both.png";
  {
    std::ofstream svg(both_svg);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"6\"/>";
  }
  // The pixels are left unset, since only the image's width is checked.
  GdkPixbuf* png = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 3);
  ASSERT_TRUE(gdk_pixbuf_save(png, both_png.c_str(), "png", nullptr, nullptr));
  g_object_unref(png);
  GdkPixbuf* both = image_for(vesk_spec::Icon("both"));
  std::filesystem::remove(both_svg);
  // With the SVG gone, the same name must now resolve to the PNG; an answer remembered by name
  // from the first lookup would still be 12 wide.
  GdkPixbuf* only_png = image_for(vesk_spec::Icon("both"));
  std::filesystem::remove(both_png);
  // The results are checked after both files are removed, so a failure here does not leave them in
  // the resource folders.
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(both), 12);
  ASSERT_NE(only_png, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(only_png), 3);
  g_object_unref(both);
  g_object_unref(only_png);
}

// Rows show the same images over and over: each icon is decoded once and shared, and its tinted
// texture made once per colour; images larger than an icon are never kept.
TEST(ItemImagesTest, IconsAreDecodedOnceAndSharedAndLargeImagesAreNotKept) {
  ASSERT_TRUE(testing::start_gtk());
  for (const auto symbol : {vesk_spec::Symbol::Add, vesk_spec::Symbol::Filter}) {
    SCOPED_TRACE(vesk_spec::to_string(symbol));
    // All three references are held until the comparisons are done. If one were dropped early, a
    // new image could be given the same address and equal pointers would prove nothing.
    GdkPixbuf* first = image_for(vesk_spec::Icon(symbol), 24);
    GdkPixbuf* again = image_for(vesk_spec::Icon(symbol), 24);
    GdkPixbuf* other_size = image_for(vesk_spec::Icon(symbol), 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other_size, nullptr);
    EXPECT_EQ(first, again);
    // The size is part of what identifies a shared image: 16 and 24 points of one symbol are
    // separate images.
    EXPECT_NE(first, other_size);
    EXPECT_EQ(gdk_pixbuf_get_width(other_size), 16);
    g_object_unref(first);
    g_object_unref(again);
    g_object_unref(other_size);
  }

  // mkdtemp replaces the six X characters in place, so the string must be writable and the folder
  // path is taken from it afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "item-images-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  auto write_png = [&](const char* name, int side) {
    GdkPixbuf* made = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    // The fill is in RGBA order: red 33, green 66, blue 99, fully opaque.
    gdk_pixbuf_fill(made, 0x336699ff);
    const std::filesystem::path path = folder / name;
    // A non-fatal check is needed here, because gtest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(gdk_pixbuf_save(made, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(made);
    return path;
  };
  // The two sizes fall on either side of the limit for sharing: 20 is treated as an icon and 400
  // as a large image.
  const std::filesystem::path icon = write_png("icon.png", 20);
  const std::filesystem::path photo = write_png("photo.png", 400);
  GdkPixbuf* icon_once = file_image(icon);
  GdkPixbuf* icon_twice = file_image(icon);
  GdkPixbuf* photo_once = file_image(photo);
  GdkPixbuf* photo_twice = file_image(photo);
  // Both reads of each file are done, and the images live in memory, so the folder can go before
  // any assertion can end the test.
  std::filesystem::remove_all(folder);
  ASSERT_NE(icon_once, nullptr);
  ASSERT_NE(photo_once, nullptr);
  ASSERT_NE(photo_twice, nullptr);
  EXPECT_EQ(icon_once, icon_twice);
  // Both photographs are still referenced, so different pointers mean that the file was decoded
  // twice.
  EXPECT_NE(photo_once, photo_twice);
  EXPECT_EQ(gdk_pixbuf_get_width(photo_twice), 400);

  // Tinted textures: one per image and colour, each in its colour; none kept for a photograph.
  auto first_pixel = [](GdkTexture* texture) {
    // The whole texture has to be downloaded even though only its first four bytes are read. Alpha
    // is ignored, which does no harm here because the source images are opaque.
    std::vector<std::uint8_t> bgra(
        static_cast<std::size_t>(gdk_texture_get_width(texture) * gdk_texture_get_height(texture) * 4));
    gdk_texture_download(texture, bgra.data(), static_cast<gsize>(gdk_texture_get_width(texture) * 4));
    return (std::uint32_t{bgra[2]} << 16) | (std::uint32_t{bgra[1]} << 8) | bgra[0];
  };
  const vesk_geometry::Color red{1, 0, 0, 1};
  const vesk_geometry::Color blue{0, 0, 1, 1};
  GdkTexture* red_once = texture_of(icon_once, red);
  GdkTexture* red_twice = texture_of(icon_once, red);
  GdkTexture* blue_once = texture_of(icon_once, blue);
  // Without a tint the texture keeps the image's own colour, 0x336699 as filled above.
  GdkTexture* plain = texture_of(icon_once, std::nullopt);
  GdkTexture* photo_red_once = texture_of(photo_once, red);
  GdkTexture* photo_red_twice = texture_of(photo_once, red);
  EXPECT_EQ(red_once, red_twice);
  EXPECT_NE(red_once, blue_once);
  EXPECT_EQ(first_pixel(red_once), 0xff0000u);
  EXPECT_EQ(first_pixel(blue_once), 0x0000ffu);
  EXPECT_EQ(first_pixel(plain), 0x336699u);
  // The tint still applies to a large image; only the sharing is absent, so each call makes a
  // texture of its own.
  EXPECT_NE(photo_red_once, photo_red_twice);
  EXPECT_EQ(first_pixel(photo_red_twice), 0xff0000u);
  // The two red icon textures are one object, yet each call handed out its own reference, so the
  // object is rightly released twice.
  for (GdkTexture* texture :
       {red_once, red_twice, blue_once, plain, photo_red_once, photo_red_twice}) {
    g_object_unref(texture);
  }
  // The same holds for the icon's two pointers: one shared image with two references to drop.
  for (GdkPixbuf* image : {icon_once, icon_twice, photo_once, photo_twice}) g_object_unref(image);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
