// Buttons: style classes, tinted fills, content with fitted item images, selected state and
// menus opened on press.
#include "buttons_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "images_internal.hpp"
#include "input_internal.hpp"
#include "item_images_internal.hpp"
#include "menus_internal.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk {

namespace props = vesk_spec::props;
using Style = props::ButtonStyleSpec;

namespace {

// Everything a button must remember between updates. It hangs on the GtkButton as object data and
// dies with it. It holds two counted references, so copying is deleted: a copy would release both
// a second time.
struct ButtonState {
  Style style;
  std::string title;
  std::optional<props::ButtonContent> content;
  bool icon_only = false;
  std::optional<bool> selected;
  // Kept uncoloured so that show_content can make a new texture in another colour without loading
  // the image again. Null when there is no content or no image came back for it.
  GdkPixbuf* source = nullptr;     // the item image before tinting (owned)
  GtkCssProvider* tint = nullptr;  // the tinted fill (owned)
  vesk_spec::MenuProvider menu;
  // Non-null once the press gesture is added, which stops set_button_menu from adding a second
  // one.
  GtkGesture* menu_press = nullptr;  // owned by the button
  bool following = false;

  ButtonState() = default;
  ButtonState(const ButtonState&) = delete;
  ButtonState& operator=(const ButtonState&) = delete;
  ~ButtonState() {
    if (source != nullptr) g_object_unref(source);
    if (tint != nullptr) g_object_unref(tint);
  }
};

GQuark button_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-button-state");
  return quark;
}

// Null for a null widget, for one that is not a button, and for a button that was never given a
// state, so callers can use the result as the test for all three.
ButtonState* state_of(GtkWidget* widget) {
  if (widget == nullptr || !GTK_IS_BUTTON(widget)) return nullptr;
  return static_cast<ButtonState*>(g_object_get_qdata(G_OBJECT(widget), button_quark()));
}

// The state is never replaced once set, so the reference stays good for as long as the button
// lives.
ButtonState& ensure_state(GtkWidget* button) {
  if (ButtonState* s = state_of(button)) return *s;
  auto* s = new ButtonState;
  // The destroy function runs when the button is finalized, and through the destructor releases
  // the image and the tint provider.
  g_object_set_qdata_full(G_OBJECT(button), button_quark(), s,
                          [](gpointer data) { delete static_cast<ButtonState*>(data); });
  return *s;
}

// The popover opened last by show_menu, shared by all buttons so that one menu is open at a time.
// It holds no reference; the "closed" handler resets it.
GtkWidget* g_shown_menu = nullptr;

bool is_tinted(const Style& style) {
  return std::holds_alternative<Style::Filled>(style);
}

// The colour of the title and image: the contrasting colour on a tinted fill, else the text
// colour of the theme.
vesk_geometry::Color content_colour(const ButtonState& s) {
  if (const auto* filled = std::get_if<Style::Filled>(&s.style)) {
    return Style::on_tint(ink_colour(filled->ink));
  }
  return ink_colour(vesk_spec::ink::System{vesk_spec::ink::SystemColor::Label});
}

// Channels are clamped to 0..1 before scaling, so 1, 0.5, 0 with alpha 1 gives
// rgba(255,128,0,1.0000). A channel that is not finite becomes 0, while such an alpha becomes 1,
// leaving the colour opaque.
std::string css_colour(const vesk_geometry::Color& c) {
  auto byte = [](double v) {
    return static_cast<int>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
  };
  const double alpha = std::clamp(std::isfinite(c.a) ? c.a : 1.0, 0.0, 1.0);
  return fmt::format("rgba({},{},{},{:.4f})", byte(c.r), byte(c.g), byte(c.b), alpha);
}

// Null while the button is not yet in a window, which apply_default relies on to know it is too
// early.
GtkWidget* window_of(GtkWidget* button) {
  GtkRoot* root = gtk_widget_get_root(button);
  return root != nullptr && GTK_IS_WINDOW(root) ? GTK_WIDGET(root) : nullptr;
}

// The default button answers Return in its window; the window learns it once the button is in
// one.
void apply_default(GtkWidget* button, const ButtonState& s) {
  GtkWidget* window = window_of(button);
  if (window == nullptr) return;
  const bool wants = std::holds_alternative<Style::Default>(s.style);
  GtkWidget* current = gtk_window_get_default_widget(GTK_WINDOW(window));
  if (wants && current != button) {
    gtk_window_set_default_widget(GTK_WINDOW(window), button);
  } else if (!wants && current == button) {
    // Cleared only when this button holds the role, so restyling one button never takes the
    // default away from another.
    gtk_window_set_default_widget(GTK_WINDOW(window), nullptr);
  }
}

// Rebuilds what the button shows from the state alone. Whatever changes the title, the image, the
// style or the theme's colours ends here, since the texture carries its colour and cannot be
// recoloured in place.
void show_content(GtkWidget* button, ButtonState& s) {
  GtkWidget* image = nullptr;
  if (s.source != nullptr) {
    const vesk_geometry::Size natural{static_cast<double>(gdk_pixbuf_get_width(s.source)),
                                      static_cast<double>(gdk_pixbuf_get_height(s.source))};
    const vesk_geometry::Size shown = props::ButtonContent::fitted(natural);
    GdkTexture* texture = texture_of(s.source, content_colour(s));
    image = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
    // The picture holds its own reference to the texture, so this one is dropped.
    g_object_unref(texture);
    // Without this the pixbuf's own size would be the picture's minimum, and the fitted size
    // requested next could not bring it below that.
    gtk_picture_set_can_shrink(GTK_PICTURE(image), TRUE);
    gtk_widget_set_size_request(image, static_cast<int>(std::lround(shown.width)),
                                static_cast<int>(std::lround(shown.height)));
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
  }
  // The title is also the fallback: an icon_only button for which no image could be had shows its
  // title instead.
  if (image == nullptr) {
    gtk_button_set_label(GTK_BUTTON(button), s.title.c_str());
    // A button given less room than its title shows the title shortened, inside its border.
    if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(button)); GTK_IS_LABEL(label)) {
      // Set after every set_label, because going back from an image to a title makes a new label
      // that does not have it.
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    }
  } else if (s.icon_only) {
    gtk_button_set_child(GTK_BUTTON(button), image);
  } else {
    // Eight points between the image and the title.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(row), image);
    gtk_box_append(GTK_BOX(row), gtk_label_new(s.title.c_str()));
    gtk_button_set_child(GTK_BUTTON(button), row);
  }
  // Set in all three cases: an image alone has no text for a screen reader to find.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 s.title.c_str(), -1);
  // The title becomes the tooltip only where it is not already visible on the button.
  input::set_tooltip_text(button, image != nullptr && s.icon_only ? s.title.c_str() : nullptr);
}

// Replaces the button's own CSS provider. The old one goes first, so a button has at most one, and
// a style that is not filled ends with none.
void apply_tint(GtkWidget* button, ButtonState& s) {
  GtkStyleContext* context = gtk_widget_get_style_context(button);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (s.tint != nullptr) {
    gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(s.tint));
    g_object_unref(s.tint);
    // Reset so that the destructor does not release it again when no new provider follows.
    s.tint = nullptr;
  }
  if (const auto* filled = std::get_if<Style::Filled>(&s.style)) {
    // The ink is resolved to plain numbers here, so the CSS does not follow the theme by itself;
    // reapply_button makes it again.
    const vesk_geometry::Color fill = ink_colour(filled->ink);
    const std::string css = fmt::format(
        "button {{ background: {}; background-image: none; color: {}; border-radius: 6px; }}",
        css_colour(fill), css_colour(Style::on_tint(fill)));
    s.tint = gtk_css_provider_new();
    gtk_css_provider_load_from_data(s.tint, css.c_str(), static_cast<gssize>(css.size()));
    // A provider added to a widget's style context reaches that widget only, so the "button"
    // selector does not touch other buttons.
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(s.tint),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Called back when the appearance changes. It works from the stored style and image, so nothing is
// loaded again.
void reapply_button(GtkWidget* button) {
  if (ButtonState* s = state_of(button)) {
    apply_tint(button, *s);
    show_content(button, *s);
  }
}

void apply_style(GtkWidget* button, ButtonState& s, const Style& style) {
  // Stored first: apply_tint, apply_default and show_content all read the style from the state.
  // The three classes are then removed before one is added, so a change of style leaves nothing of
  // the old one.
  s.style = style;
  gtk_widget_remove_css_class(button, "suggested-action");
  gtk_widget_remove_css_class(button, "flat");
  gtk_widget_remove_css_class(button, "vesk-tinted");
  if (std::holds_alternative<Style::Default>(style))
    gtk_widget_add_css_class(button, "suggested-action");
  if (std::holds_alternative<Style::Borderless>(style)) gtk_widget_add_css_class(button, "flat");
  if (is_tinted(style)) gtk_widget_add_css_class(button, "vesk-tinted");
  apply_tint(button, s);
  apply_default(button, s);
  show_content(button, s);
  // Colours that depend on the theme's variant are made again when it changes: the text colour
  // of every image, and a tint that is not a fixed colour.
  if (!s.following) {
    // Never reset, so the button is registered once however often its style changes.
    s.following = true;
    follow_appearance(button, reapply_button);
  }
}

// Takes the title and content without showing them.
void take_content(ButtonState& s, std::string title, std::optional<props::ButtonContent> content,
                  bool icon_only) {
  s.title = std::move(title);
  s.content = std::move(content);
  s.icon_only = icon_only;
  // The old image is released and cleared even when the new content is empty; otherwise
  // show_content would go on showing it.
  if (s.source != nullptr) g_object_unref(s.source);
  s.source = nullptr;
  if (s.content) {
    const vesk_spec::Icon icon =
        std::visit([](const auto& value) { return vesk_spec::Icon(value); }, *s.content);
    // The state takes over this reference and releases it at the next content or with the button.
    s.source = image_for(icon, 20);
  }
}

void set_content(GtkWidget* button, ButtonState& s, std::string title,
                 std::optional<props::ButtonContent> content, bool icon_only) {
  take_content(s, std::move(title), std::move(content), icon_only);
  show_content(button, s);
}

void set_selected(GtkWidget* button, ButtonState& s, bool selected) {
  s.selected = selected;
  if (selected) {
    gtk_widget_add_css_class(button, "selected");
  } else {
    gtk_widget_remove_css_class(button, "selected");
  }
  // Tells assistive technology what the CSS class shows, so the two change together.
  gtk_accessible_update_state(
      GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED,
      selected ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void show_menu(GtkWidget* button, std::span<const vesk_spec::MenuItem> items) {
  if (g_shown_menu != nullptr) gtk_popover_popdown(GTK_POPOVER(g_shown_menu));
  GMenu* model = build_menu(items, nullptr);
  GtkWidget* popover = new_popover_menu(G_MENU_MODEL(model));
  g_object_unref(model);
  // The popover is parented by hand and GtkButton does not manage it, so it must also be
  // unparented by hand, which the "closed" handler arranges.
  gtk_widget_set_parent(popover, button);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  gtk_widget_set_halign(popover, GTK_ALIGN_START);
  // Two points below the button's bottom edge, at its leading corner.
  const GdkRectangle below{0, gtk_widget_get_height(button) + 2, 1, 1};
  // For a button 30 high this is a 1 by 1 rectangle at (0, 32).
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &below);
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* closed, gpointer) {
                     // Compared first, because an earlier menu may close after a newer one was
                     // recorded, and must not erase it.
                     if (g_shown_menu == GTK_WIDGET(closed)) g_shown_menu = nullptr;
                     // Unparenting may drop the last reference, which must not happen while the
                     // popover is still emitting "closed". This reference keeps it alive until the
                     // job has run.
                     g_object_ref(closed);
                     post_job([closed] {
                       // Something else may have unparented it before the job's turn came.
                       if (gtk_widget_get_parent(GTK_WIDGET(closed)) != nullptr) {
                         gtk_widget_unparent(GTK_WIDGET(closed));
                       }
                       g_object_unref(closed);
                     });
                   }),
                   nullptr);
  g_shown_menu = popover;
  gtk_popover_popup(GTK_POPOVER(popover));
}

}  // namespace

void dress_button(GtkWidget* button, const props::ButtonProps& p) {
  // Each call connects another "map" handler, so this is for setting a button up; update_button
  // makes later changes without adding one.
  ButtonState& s = ensure_state(button);
  // The style shows the content.
  take_content(s, p.title, p.content, p.icon_only);
  apply_style(button, s, p.style);
  set_selected(button, s, p.selected);
  // The default style reaches the window once the button is in one.
  g_signal_connect(button, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     vesk_process::ffi_guard::contain([&] {
                       // Runs at each showing, and changes nothing when the window's default is
                       // already right.
                       if (ButtonState* state = state_of(widget)) apply_default(widget, *state);
                     });
                   }),
                   nullptr);
}

// A patch holds one kind of change and the rest of the state stays. A button without a state is
// left alone.
void update_button(GtkWidget* button, const props::ButtonPatch& patch) {
  ButtonState* s = state_of(button);
  if (s == nullptr) return;
  if (const auto* title = std::get_if<props::ButtonPatch::Title>(&patch)) {
    s->title = title->title;
    show_content(button, *s);
  } else if (const auto* content = std::get_if<props::ButtonPatch::Content>(&patch)) {
    // Title, content and icon_only are replaced together and the image is loaded anew, unlike a
    // title patch, which keeps the image.
    set_content(button, *s, content->title, content->content, content->icon_only);
  } else if (const auto* enabled = std::get_if<props::ButtonPatch::Enabled>(&patch)) {
    gtk_widget_set_sensitive(button, enabled->enabled);
  } else if (const auto* selected = std::get_if<props::ButtonPatch::Selected>(&patch)) {
    set_selected(button, *s, selected->selected);
  } else if (const auto* style = std::get_if<props::ButtonPatch::Style>(&patch)) {
    apply_style(button, *s, style->style);
  }
}

// Empty for a button without a state. One that was only given a menu has a state, and reports a
// default-constructed style.
std::optional<Style> button_style(GtkWidget* button) {
  const ButtonState* s = state_of(button);
  if (s == nullptr) return std::nullopt;
  return s->style;
}

void set_button_menu(GtkWidget* button, vesk_spec::MenuProvider provider) {
  if (button == nullptr || !GTK_IS_BUTTON(button)) return;
  ButtonState& s = ensure_state(button);
  s.menu = std::move(provider);
  // An empty provider turns the menu off but leaves the gesture in place; its handler then returns
  // without claiming, and the press reaches the button as an ordinary click.
  if (s.menu_press != nullptr || !s.menu) return;
  // The menu opens on press: the press is claimed before the button sees its click.
  GtkGesture* press = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
  g_signal_connect(
      press, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer) {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
        // Looked up at each press, so a provider replaced later takes effect without touching the
        // gesture.
        const ButtonState* state = state_of(widget);
        if (state == nullptr || !state->menu) return;
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        vesk_process::ffi_guard::contain([&] { pop_button_menu(widget); });
      }),
      nullptr);
  // The button takes ownership of the gesture here, so the state keeps only a plain pointer.
  gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(press));
  s.menu_press = press;
}

// True means the button has a menu, not that one opened: a builder that gives no items still
// returns true.
bool pop_button_menu(GtkWidget* button) {
  ButtonState* s = state_of(button);
  if (s == nullptr || !s->menu) return false;
  // A copy, because the builder may call set_button_menu on this button and so replace the stored
  // function while it is running.
  const vesk_spec::MenuProvider builder = s->menu;
  std::vector<vesk_spec::MenuItem> items;
  vesk_process::ffi_guard::contain([&] { items = builder(vesk_geometry::Point{0, 0}); });
  // The builder may have taken the menu away.
  s = state_of(button);
  if (s == nullptr || !s->menu || items.empty()) return true;
  show_menu(button, items);
  return true;
}

// Borrowed, and null when no button's menu is open.
GtkWidget* shown_button_menu() {
  return g_shown_menu;
}

std::optional<std::string> button_read_title(GtkWidget* button) {
  const ButtonState* s = state_of(button);
  if (s == nullptr) {
    // GTK returns null here when the button's child is not a plain label, which reads as no title.
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    return label != nullptr ? std::optional<std::string>(label) : std::nullopt;
  }
  // With an image alone the title is only the tooltip and accessible name, so it does not count as
  // shown.
  if (s->content && s->icon_only) return std::nullopt;
  return s->title;
}

}  // namespace vesk_toolkit_gtk
