// Menus on a private X server: menu models as GMenus with their actions and accelerators, rows of
// our own for images and marks (read by their pixels and roles), the share menu's rows, the
// windows' menu button, the arranged menu bar in English and German, and the edit bridge's
// commands and enabled states.
#include <gmock/gmock.h>
#include <vesk_localization/localization.hpp>

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app_support.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/share.hpp"
#include "vesk_testing/pictures.hpp"

namespace vesk_toolkit_gtk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using vesk_spec::EditOp;
using vesk_spec::MenuItem;
using vesk_spec::MenuRole;
using vesk_spec::NodeId;
using vesk_spec::View;
using Item = MenuItem::Item;
using Submenu = MenuItem::Submenu;
using Separator = MenuItem::Separator;

const std::string kApp = "\u2068Planner\u2069";

Item role_item(MenuRole role, std::uint64_t action = 0, std::string title = {}) {
  return Item{.title = std::move(title), .action = action, .enabled = true, .role = role};
}

std::vector<std::string> outline_of(std::span<const MenuItem> items) {
  GMenu* menu = build_menu(items, nullptr);
  std::vector<std::string> lines = outline(G_MENU_MODEL(menu));
  g_object_unref(menu);
  return lines;
}

// The top-level titles of a bar.
std::vector<std::string> titles(std::span<const MenuItem> bar) {
  std::vector<std::string> out;
  for (const MenuItem& item : bar) {
    if (const auto* submenu = std::get_if<Submenu>(&item)) out.push_back(submenu->title);
  }
  return out;
}

const Submenu& menu_titled(std::span<const MenuItem> bar, std::string_view title) {
  for (const MenuItem& item : bar) {
    if (const auto* submenu = std::get_if<Submenu>(&item); submenu && submenu->title == title) {
      return *submenu;
    }
  }
  static const Submenu none;
  ADD_FAILURE() << "no menu " << title;
  return none;
}

GtkWidget* named_below(GtkWidget* widget, std::string_view name);

// A window showing the menu bar in its menu button, with the pointer over it and the focus (keys
// reach it).
struct MenuWindow {
  View root;
  GtkWindow* window = nullptr;
  GtkWidget* button = nullptr;
  GtkWidget* popover = nullptr;
};

class MenusTest : public AppTest {
 protected:
  MenuWindow open_with_menu(std::vector<MenuItem> model) {
    install_menu_bar(arrange_menu_bar(std::move(model), "Planner"));
    MenuWindow shown;
    shown.root = open();
    shown.window = static_cast<GtkWindow*>(window_of(shown.root));
    shown.button = named_below(GTK_WIDGET(shown.window), kMenuButtonName);
    EXPECT_NE(shown.button, nullptr);
    if (shown.button == nullptr) return shown;
    EXPECT_TRUE(testing::pump_until([&] {
      return gtk_widget_get_mapped(shown.button) && gtk_widget_get_width(shown.button) > 0;
    }));
    shown.popover = GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(shown.button)));
    if (const auto inside = testing::root_point(widget(shown.root), 300, 200)) {
      testing::move_pointer(inside->first, inside->second);
    }
    EXPECT_TRUE(testing::pump_until([&] { return gtk_window_is_active(shown.window); }));
    return shown;
  }
};

TEST_F(MenusTest, ItemsNameTheirActionsAndShortcuts) {
  Item quit_key_q = Item{.title = "Leave",
                         .shortcut = vesk_spec::Shortcut::primary_of("Q"),
                         .action = 12,
                         .enabled = true};
  Item refresh = Item{.title = "Refresh",
                      .shortcut = vesk_spec::Shortcut::primary_of("F5"),
                      .action = 13,
                      .enabled = true};
  vesk_spec::Shortcut all{.key = "Escape", .shift = true, .alt = true, .control = true};
  Item escape = Item{.title = "Stop", .shortcut = all, .action = 14, .enabled = true};
  Item disabled = Item{.title = "Off", .action = 15, .enabled = false};
  const std::vector<MenuItem> items = {
      role_item(MenuRole::Quit),
      role_item(MenuRole::Quit, 5),
      role_item(MenuRole::Copy, 9),
      Item{.title = "Plain", .enabled = true},
      Separator{},
      quit_key_q,
      refresh,
      escape,
      disabled,
      role_item(MenuRole::Redo),
      role_item(MenuRole::Settings, 3),
      role_item(MenuRole::FullScreen),
      Submenu{.title = "More", .items = {role_item(MenuRole::SelectAll)}},
  };
  EXPECT_THAT(outline_of(items),
              ElementsAre("Quit | app.vesk-quit |  | <Primary>q",
                          "Quit | app.vesk-menu | uint64 5 | <Primary>q",
                          "Copy | app.vesk-copy |  | <Primary>c", "Plain |  |  | ", "--",
                          "Leave | app.vesk-menu | uint64 12 | <Primary>q",
                          "Refresh | app.vesk-menu | uint64 13 | ",
                          "Stop | app.vesk-menu | uint64 14 | <Shift><Alt><Super>Escape",
                          "Off |  |  | ", "Redo | app.vesk-redo |  | <Primary><Shift>z",
                          "Settings… | app.vesk-menu | uint64 3 | <Primary>comma",
                          "Enter Full Screen | app.vesk-full-screen |  | <Primary><Super>f",
                          "More >", "  Select All | app.vesk-select-all |  | <Primary>a"));
}

// The widgets of a menu model shown in a popover on the window: (text, check role, active).
struct ShownItem {
  std::string text;
  bool check = false;
  bool active = false;
  bool operator==(const ShownItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownItem& item) {
  return out << item.text << (item.check ? " check" : "") << (item.active ? " on" : "");
}
void shown_items(GtkWidget* widget, std::vector<ShownItem>& out) {
  if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkModelButton") == 0) {
    gchar* text = nullptr;
    int role = 0;
    gboolean active = FALSE;
    g_object_get(widget, "text", &text, "role", &role, "active", &active, nullptr);
    out.push_back({text != nullptr ? text : "", role == 1, active != FALSE});
    g_free(text);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    shown_items(child, out);
  }
}

// The luminance of a pixel (0xRRGGBBAA), 0 to 1.
double luminance(std::uint32_t pixel) {
  const double r = ((pixel >> 24) & 0xff) / 255.0;
  const double g = ((pixel >> 16) & 0xff) / 255.0;
  const double b = ((pixel >> 8) & 0xff) / 255.0;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// How many pixels of the widget's area in the picture of `around` stand out from the pixel at
// `ground` (a point of `around` showing the background): what is drawn there.
int ink(const testing::Image& image, GtkWidget* around, GtkWidget* widget,
        std::pair<int, int> ground) {
  graphene_rect_t bounds;
  if (widget == nullptr || !gtk_widget_compute_bounds(widget, around, &bounds)) return -1;
  const double base = luminance(image.at(ground.first, ground.second));
  int count = 0;
  for (int y = static_cast<int>(bounds.origin.y);
       y < static_cast<int>(bounds.origin.y + bounds.size.height); ++y) {
    for (int x = static_cast<int>(bounds.origin.x);
         x < static_cast<int>(bounds.origin.x + bounds.size.width); ++x) {
      if (std::abs(luminance(image.at(x, y)) - base) > 0.25) ++count;
    }
  }
  return count;
}

GtkWidget* named_below(GtkWidget* widget, std::string_view name) {
  if (name == gtk_widget_get_name(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = named_below(child, name)) return found;
  }
  return nullptr;
}

GtkWidget* label_below(GtkWidget* widget, std::string_view text) {
  if (GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget))) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = label_below(child, text)) return found;
  }
  return nullptr;
}

// The row of a menu that shows the title (the button around its label), or null.
GtkWidget* row_titled(GtkWidget* menu, std::string_view title) {
  GtkWidget* label = label_below(menu, title);
  GtkWidget* row = label != nullptr ? gtk_widget_get_ancestor(label, GTK_TYPE_BUTTON) : nullptr;
  return row != nullptr && g_strcmp0(gtk_widget_get_css_name(row), "modelbutton") == 0 ? row
                                                                                       : nullptr;
}

// The row of the menu that shows the title once it is laid out on screen, or null.
GtkWidget* shown_row(GtkWidget* menu, std::string_view title) {
  GtkWidget* row = nullptr;
  testing::pump_until([&] {
    row = row_titled(menu, title);
    return row != nullptr && gtk_widget_get_mapped(row) && gtk_widget_get_width(row) > 0;
  });
  return row != nullptr && gtk_widget_get_mapped(row) ? row : nullptr;
}

// Keeps the widget's picture in the folder VESK_TEST_PICTURES names (for a person to look at).
void keep_shot(GtkWidget* widget, const std::string& name) {
  if (!vesk_testing::pictures_folder()) return;
  vesk_testing::keep_picture(name, testing::png_of(widget));
}

// The picture of a shown menu of drawn rows, its background read just inside the right edge of
// one of them.
struct MenuPicture {
  GtkWidget* menu = nullptr;
  testing::Image image;
  std::pair<int, int> ground;

  // How many pixels of the named part of the row with the title are drawn (-1 without the part).
  int ink_of(std::string_view title, std::string_view part) const {
    GtkWidget* row = row_titled(menu, title);
    return ink(image, menu, row != nullptr ? named_below(row, part) : nullptr, ground);
  }
};

std::optional<MenuPicture> picture_of(GtkWidget* menu, GtkWidget* ground_row,
                                      const std::string& shot) {
  std::optional<testing::Image> image;
  if (!testing::pump_until([&] {
        image = testing::render(menu);
        return image.has_value();
      })) {
    return std::nullopt;
  }
  keep_shot(menu, shot);
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(ground_row, menu, &bounds)) return std::nullopt;
  return MenuPicture{menu,
                     std::move(*image),
                     {static_cast<int>(bounds.origin.x + bounds.size.width) - 2,
                      static_cast<int>(bounds.origin.y + 2)}};
}

// Clicks the middle of the widget with the pointer; false when it is not on screen.
bool click_middle(GtkWidget* widget) {
  const auto at = testing::root_point(widget, gtk_widget_get_width(widget) / 2.0,
                                      gtk_widget_get_height(widget) / 2.0);
  if (!at) return false;
  testing::click_at(at->first, at->second);
  return true;
}

TEST_F(MenusTest, GtkShowsTheMarksOfAMenuWithoutImages) {
  const View root = open();
  const std::vector<MenuItem> items = {
      Item{.title = "Bold", .action = 21, .enabled = true, .marked = true},
      Item{.title = "Italic",
           .shortcut = vesk_spec::Shortcut::primary_of("i"),
           .action = 22,
           .enabled = true,
           .marked = false},
      Item{.title = "Shown", .enabled = true, .marked = true},
      Item{.title = "Plain", .action = 24, .enabled = true},
  };
  EXPECT_THAT(
      outline_of(items),
      ElementsAre("Bold | app.vesk-check-21 |  | ", "Italic | app.vesk-check-22 |  | <Primary>i",
                  "Shown | app.vesk-checked |  | ", "Plain | app.vesk-menu | uint64 24 | "));
  GMenu* menu = build_menu(items, nullptr);
  EXPECT_FALSE(enabled("vesk-checked"));

  // Choosing a checked item reports its id and leaves the mark to the next model.
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-check-21", nullptr);
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::MenuAction{21})), 1u);
  GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(app), "vesk-check-21");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(g_variant_get_boolean(state));
  g_variant_unref(state);

  // Shown in a popover, the checked items are check buttons with their state.
  GtkWidget* popover = new_popover_menu(G_MENU_MODEL(menu));
  gtk_widget_insert_action_group(popover, "app", G_ACTION_GROUP(app));
  gtk_widget_set_parent(popover, widget(root));
  gtk_popover_popup(GTK_POPOVER(popover));
  std::vector<ShownItem> shown;
  EXPECT_TRUE(testing::pump_until([&] {
    shown.clear();
    shown_items(popover, shown);
    return shown.size() == items.size() && shown[0].check;
  }));
  EXPECT_THAT(shown, ElementsAre(ShownItem{"Bold", true, true}, ShownItem{"Italic", true, false},
                                 ShownItem{"Shown", true, true}, ShownItem{"Plain", false, false}));
  // A model built again with the other state moves the marks.
  std::vector<MenuItem> flipped = items;
  std::get<Item>(flipped[0]).marked = false;
  GMenu* again = build_menu(flipped, nullptr);
  EXPECT_TRUE(testing::pump_until([&] {
    shown.clear();
    shown_items(popover, shown);
    return !shown.empty() && !shown[0].active;
  }));
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_widget_unparent(popover);
  g_object_unref(again);
  g_object_unref(menu);
}

TEST_F(MenusTest, RowsOfAMenuWithImagesDrawTheirSymbolsAndMarksAndFireTheirIds) {
  const View root = open();
  const std::vector<MenuItem> items = {
      Item{.title = "Bold",
           .icon = vesk_spec::Symbol::Star,
           .action = 21,
           .enabled = true,
           .marked = true},
      // A standard edit command, checked: GTK's own row could not show the mark.
      Item{.enabled = true, .marked = true, .role = MenuRole::Copy},
      Item{.title = "Grouped", .icon = vesk_spec::Symbol::Group, .action = 23, .enabled = true},
      Separator{},
      Item{.title = "Plain",
           .shortcut = vesk_spec::Shortcut::primary_of("p"),
           .action = 24,
           .enabled = true,
           .marked = false},
  };
  toolkit.set_edit_state(vesk_spec::EditState{}.with(EditOp::Copy));
  GMenu* menu = build_menu(items, nullptr);
  // The items keep titles and actions for menus shown elsewhere.
  EXPECT_THAT(outline_of(items),
              ElementsAre("Bold | app.vesk-check-21 |  | ", "Copy | app.vesk-copy |  | <Primary>c",
                          "Grouped | app.vesk-menu | uint64 23 | ", "--",
                          "Plain | app.vesk-check-24 |  | <Primary>p"));
  GtkWidget* popover = new_popover_menu(G_MENU_MODEL(menu));
  gtk_widget_set_parent(popover, widget(root));
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  gtk_popover_popup(GTK_POPOVER(popover));
  GtkWidget* bold = shown_row(popover, "Bold");
  GtkWidget* plain = shown_row(popover, "Plain");
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(plain, nullptr);
  // The background: just inside the right edge of the plain row, beside its shortcut.
  const auto picture = picture_of(popover, plain, "menu-rows");
  ASSERT_TRUE(picture.has_value());
  // Marks and symbols show beside the titles, by their pixels.
  EXPECT_GT(picture->ink_of("Bold", "vesk-menu-mark-on"), 8);
  EXPECT_GT(picture->ink_of("Bold", "vesk-menu-image"), 8);
  EXPECT_GT(picture->ink_of("Copy", "vesk-menu-mark-on"), 8);
  EXPECT_EQ(picture->ink_of("Copy", "vesk-menu-image"), 0);
  EXPECT_GT(picture->ink_of("Grouped", "vesk-menu-image"), 8);
  EXPECT_EQ(picture->ink_of("Plain", "vesk-menu-mark-off"), 0);
  EXPECT_NE(label_below(plain, "Ctrl+P"), nullptr);

  // A click on a row fires its id and takes the menu down.
  ASSERT_TRUE(click_middle(bold));
  EXPECT_TRUE(testing::pump_until(
      [&] { return count(vesk_spec::Event(vesk_spec::Event::MenuAction{21})) == 1; }));
  EXPECT_TRUE(testing::pump_until([&] { return !gtk_widget_get_visible(popover); }));
  gtk_widget_unparent(popover);
  g_object_unref(menu);
}

// Rows of our own are read out by their roles: a row with a check state is a check box with that
// state; the other rows of the same menu leave room for the mark but are plain menu items.
TEST_F(MenusTest, OnlyRowsWithACheckStateAreAnnouncedAsCheckBoxes) {
  const View root = open();
  const std::vector<MenuItem> items = {
      Item{.title = "Bold",
           .icon = vesk_spec::Symbol::Star,
           .action = 21,
           .enabled = true,
           .marked = true},
      Item{.title = "Italic", .action = 22, .enabled = true, .marked = false},
      Item{.title = "Grouped", .icon = vesk_spec::Symbol::Group, .action = 23, .enabled = true},
      Separator{},
      Item{.title = "Plain", .action = 24, .enabled = true},
      Item{.title = "Off", .action = 25, .enabled = false},
      Item{.title = "Off and on", .action = 26, .enabled = false, .marked = true},
  };
  struct Row {
    const char* title;
    std::optional<bool> checked;
  };
  const Row rows[] = {{"Bold", true},          {"Italic", false},     {"Grouped", std::nullopt},
                      {"Plain", std::nullopt}, {"Off", std::nullopt}, {"Off and on", true}};
  GMenu* menu = build_menu(items, nullptr);
  GtkWidget* popover = new_popover_menu(G_MENU_MODEL(menu));
  gtk_widget_set_parent(popover, widget(root));
  gtk_popover_popup(GTK_POPOVER(popover));
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  for (const Row& row : rows) {
    GtkWidget* shown = row_titled(popover, row.title);
    ASSERT_NE(shown, nullptr) << row.title;
    auto* accessible = GTK_ACCESSIBLE(shown);
    EXPECT_EQ(gtk_accessible_get_accessible_role(accessible),
              row.checked ? GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX : GTK_ACCESSIBLE_ROLE_MENU_ITEM)
        << row.title;
    EXPECT_EQ(gtk_test_accessible_has_state(accessible, GTK_ACCESSIBLE_STATE_CHECKED) != FALSE,
              row.checked.has_value())
        << row.title;
    if (row.checked) {
      char* mismatch = gtk_test_accessible_check_state(
          accessible, GTK_ACCESSIBLE_STATE_CHECKED,
          *row.checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE);
      EXPECT_EQ(mismatch, nullptr) << row.title << " is " << mismatch;
      g_free(mismatch);
    }
  }
  // Every row leaves room for the mark, so the titles line up.
  EXPECT_NE(named_below(row_titled(popover, "Plain"), "vesk-menu-mark-off"), nullptr);
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_widget_unparent(popover);
  g_object_unref(menu);
}

// The share menu draws each action's symbol beside its title (Copy Link shows its own), and a
// click on an action's row runs it.
TEST_F(MenusTest, TheShareMenuDrawsTheSymbolsOfItsActionsAndRunsTheClickedOne) {
  const View root = open();
  const vesk_spec::share::ShareSpec spec{.item = "https://example.org/a",
                                         .actions = {{"Starred", 5, vesk_spec::Symbol::Star},
                                                     {"Without", 6, std::nullopt},
                                                     {"Grouped", 7, vesk_spec::Symbol::Group}}};
  ASSERT_TRUE(toolkit.share(spec, View()));
  GtkWidget* window = static_cast<GtkWidget*>(window_of(root));
  GtkWidget* without = shown_row(window, "Without");
  GtkWidget* grouped = shown_row(window, "Grouped");
  ASSERT_TRUE(without != nullptr && grouped != nullptr)
      << "the share menu shows no rows of its own";
  GtkWidget* popover = gtk_widget_get_ancestor(grouped, GTK_TYPE_POPOVER);
  ASSERT_NE(popover, nullptr);
  const auto picture = picture_of(popover, without, "share-menu");
  ASSERT_TRUE(picture.has_value());
  EXPECT_GT(picture->ink_of("Copy Link", "vesk-menu-image"), 8);
  EXPECT_GT(picture->ink_of("Starred", "vesk-menu-image"), 8);
  EXPECT_GT(picture->ink_of("Grouped", "vesk-menu-image"), 8);  // drawn from its own outline
  EXPECT_EQ(picture->ink_of("Without", "vesk-menu-image"), 0);
  // The titles line up behind the image column.
  graphene_rect_t starred_title, without_title;
  ASSERT_TRUE(gtk_widget_compute_bounds(label_below(popover, "Starred"), popover, &starred_title));
  ASSERT_TRUE(gtk_widget_compute_bounds(label_below(popover, "Without"), popover, &without_title));
  EXPECT_FLOAT_EQ(starred_title.origin.x, without_title.origin.x);

  ASSERT_TRUE(click_middle(grouped));
  EXPECT_TRUE(testing::pump_until(
      [&] { return count(vesk_spec::Event(vesk_spec::Event::MenuAction{7})) == 1; }));
  EXPECT_TRUE(testing::pump_until([&] { return !gtk_widget_get_visible(popover); }));
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::MenuAction{5})), 0u);
}

TEST_F(MenusTest, TheWindowsMenuButtonShowsTheBarAndOpensByF10AndByClick) {
  const auto [root, window, button, popover] = open_with_menu(standard_menu_model());
  ASSERT_NE(popover, nullptr);

  // F10 in the window opens it.
  testing::key(XK_F10, true);
  testing::key(XK_F10, false);
  EXPECT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  gtk_popover_popdown(GTK_POPOVER(popover));
  ASSERT_TRUE(testing::pump_until([&] { return !gtk_widget_get_mapped(popover); }));

  // So does a click on the button.
  const auto at = testing::root_point(button, gtk_widget_get_width(button) / 2.0,
                                      gtk_widget_get_height(button) / 2.0);
  ASSERT_TRUE(at.has_value());
  testing::click_at(at->first, at->second);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  std::vector<ShownItem> shown;
  ASSERT_TRUE(testing::pump_until([&] {
    shown.clear();
    shown_items(popover, shown);
    return !shown.empty();
  }));
  testing::pump();
  keep_shot(popover, "menu-button");
  keep_shot(GTK_WIDGET(window), "window-with-menu-button");
  // The menus, then the Help menu's own item.
  std::vector<std::string> texts;
  for (const ShownItem& item : shown) texts.push_back(item.text);
  EXPECT_THAT(texts, ::testing::IsSupersetOf({std::string("File"), std::string("Edit"),
                                              std::string("Window"), "About " + kApp}));
  EXPECT_THAT(texts, ::testing::Not(Contains("Help")));
  GtkWidget* about = label_below(popover, "About " + kApp);
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(about)) << "shown as soon as the menu opens";
  gtk_popover_popdown(GTK_POPOVER(popover));

  // A utility window has none.
  const View utility = open({}, true, NodeId(8));
  EXPECT_EQ(named_below(GTK_WIDGET(window_of(utility)), kMenuButtonName), nullptr);
}

TEST_F(MenusTest, TheMenuActionReportsItsIdAndZeroNothing) {
  g_action_group_activate_action(G_ACTION_GROUP(app), kMenuActionName, g_variant_new_uint64(5));
  g_action_group_activate_action(G_ACTION_GROUP(app), kMenuActionName, g_variant_new_uint64(0));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, NodeId::invalid());
  EXPECT_EQ(events[0].second, vesk_spec::Event(vesk_spec::Event::MenuAction{5}));
}

TEST_F(MenusTest, ExtractingARoleTidiesTheSeparatorsAndEmptiedSubmenus) {
  std::vector<MenuItem> items = {Separator{}, role_item(MenuRole::About, 4), Separator{},
                                 Separator{}, role_item(MenuRole::Quit),     Separator{}};
  const auto about = extract_app_role(items, MenuRole::About);
  ASSERT_TRUE(about);
  EXPECT_EQ(std::get<Item>(*about).action, 4u);
  EXPECT_THAT(items, ElementsAre(MenuItem(role_item(MenuRole::Quit))));

  std::vector<MenuItem> nested = {
      Submenu{.title = "App", .items = {role_item(MenuRole::About)}},
      Submenu{.title = "File",
              .items = {role_item(MenuRole::Close), role_item(MenuRole::About, 2)}},
  };
  const auto first = extract_app_role(nested, MenuRole::About);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<Item>(*first).action, 0u);  // the first found; later ones are dropped
  EXPECT_THAT(titles(nested), ElementsAre("File"));
  EXPECT_EQ(std::get<Submenu>(nested[0]).items.size(), 1u);
  EXPECT_FALSE(model_has_role(nested, MenuRole::About));
  EXPECT_TRUE(model_has_role(nested, MenuRole::Close));
}

TEST_F(MenusTest, AnEmptyModelGetsQuitInFileAboutInHelpAndAWindowMenu) {
  const std::vector<MenuItem> bar = arrange_menu_bar({}, "Planner");
  EXPECT_THAT(titles(bar), ElementsAre("File", "Edit", "View", "Window", "Help"));
  EXPECT_THAT(outline_of(menu_titled(bar, "File").items),
              ElementsAre("Quit " + kApp + " | app.vesk-quit |  | <Primary>q"));
  EXPECT_THAT(outline_of(menu_titled(bar, "Help").items),
              ElementsAre("About " + kApp + " | app.vesk-about |  | "));
  EXPECT_THAT(
      outline_of(menu_titled(bar, "Window").items),
      ElementsAre("Minimize | app.vesk-minimize |  | <Primary>m", "Zoom | app.vesk-zoom |  | ",
                  "--", "Bring All to Front | app.vesk-bring-all-front |  | "));

  install_menu_bar(bar);
  gchar** accels = gtk_application_get_accels_for_action(app, "app.vesk-quit");
  ASSERT_NE(accels, nullptr);
  EXPECT_STREQ(accels[0], "<Control>q");  // GTK names the primary modifier
  g_strfreev(accels);
  // A later bar without the item takes its accelerator away.
  install_menu_bar({Submenu{.title = "Only", .items = {Item{.title = "x", .enabled = true}}}});
  accels = gtk_application_get_accels_for_action(app, "app.vesk-quit");
  EXPECT_TRUE(accels == nullptr || accels[0] == nullptr);
  g_strfreev(accels);
}

TEST_F(MenusTest, GermanTitlesOwnWindowMenuAndAnUnroledHelpGoingLast) {
  vesk_localization::set_locale("de");
  const std::vector<MenuItem> model = {
      Submenu{.title = "Hilfe", .items = {Item{.title = "Handbuch", .action = 8, .enabled = true}}},
      role_item(MenuRole::About, 4, "Info"),
      role_item(MenuRole::Settings, 3),
      Submenu{.title = "Fenster", .items = {role_item(MenuRole::Minimize)}},
      Submenu{.title = "Extras", .items = {Item{.title = "Zählen", .action = 9, .enabled = true}}},
  };
  const std::vector<MenuItem> bar = arrange_menu_bar(model, "Planner");
  vesk_localization::set_locale("en");
  const std::vector<std::string> top = titles(bar);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(top.back(), "Hilfe");
  EXPECT_EQ(std::count(top.begin(), top.end(), "Fenster"), 1);
  EXPECT_THAT(outline_of(menu_titled(bar, "Hilfe").items),
              ElementsAre("Handbuch | app.vesk-menu | uint64 8 | ", "--",
                          "Über " + kApp + " | app.vesk-menu | uint64 4 | "));
  EXPECT_THAT(outline_of(menu_titled(bar, "Ablage").items),
              ElementsAre(kApp + " beenden | app.vesk-quit |  | <Primary>q"));
  EXPECT_THAT(outline_of(menu_titled(bar, top[1]).items),
              Contains("Einstellungen… | app.vesk-menu | uint64 3 | <Primary>comma"));
}

TEST_F(MenusTest, TheUndoItemCarriesTheLabelAndActsThroughTheFramework) {
  install_menu_bar(arrange_menu_bar(standard_menu_model(), "Planner"));
  // Before the framework told its state nothing undoes.
  EXPECT_FALSE(enabled("vesk-undo"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_TRUE(events.empty());

  toolkit.set_undo_state({.undo_title = "Typing", .can_undo = true});
  const std::vector<std::string> lines = outline(installed_menu_bar());
  EXPECT_THAT(lines, Contains("  Undo Typing | app.vesk-undo |  | <Primary>z"));
  EXPECT_THAT(lines, Contains("  Redo | app.vesk-redo |  | <Primary><Shift>z"));
  EXPECT_TRUE(enabled("vesk-undo"));
  EXPECT_FALSE(enabled("vesk-redo"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::UndoRedo{false})), 1u);
}

TEST_F(MenusTest, EditCommandsFollowTheStateAndTheClipboard) {
  const View content = open();
  (void)content;
  const vesk_spec::EditState can_all = vesk_spec::EditState{}
                                           .with(EditOp::Cut)
                                           .with(EditOp::Copy)
                                           .with(EditOp::Paste)
                                           .with(EditOp::SelectAll);
  toolkit.set_edit_state(vesk_spec::EditState{}.with(EditOp::Copy));
  EXPECT_TRUE(enabled("vesk-copy"));
  EXPECT_FALSE(enabled("vesk-cut"));
  toolkit.set_edit_state(can_all);
  // Nothing on the clipboard: nothing to paste.
  EXPECT_FALSE(enabled("vesk-paste"));
  EXPECT_TRUE(enabled("vesk-select-all"));
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  gdk_clipboard_set_text(clipboard, "words");
  EXPECT_TRUE(testing::pump_until([&] { return enabled("vesk-paste"); }));

  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-copy", nullptr);
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::Edit{EditOp::Copy})), 1u);
}

TEST_F(MenusTest, AFocusedTextFieldTakesTheEditCommandsItself) {
  const View content = open();
  const View field =
      toolkit.realize("vesk.text_field", vesk_spec::props::TextFieldProps{}, NodeId(9));
  toolkit.insert(content, field, 0);
  toolkit.set_frame(field, {{0, 0}, {200, 30}}, std::nullopt);
  testing::pump();
  ASSERT_TRUE(gtk_widget_grab_focus(widget(field)));
  testing::pump();
  // The framework's state does not count while the field has the focus: the field's does.
  toolkit.set_edit_state(vesk_spec::EditState{}.with(EditOp::Copy).with(EditOp::SelectAll));
  EXPECT_FALSE(enabled("vesk-copy")) << "an empty field has nothing to copy";
  EXPECT_FALSE(enabled("vesk-select-all"));
  gtk_editable_set_text(GTK_EDITABLE(widget(field)), "abc");
  EXPECT_TRUE(enabled("vesk-select-all"));
  EXPECT_FALSE(enabled("vesk-cut")) << "nothing selected";
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-select-all", nullptr);
  EXPECT_TRUE(enabled("vesk-cut"));
  EXPECT_TRUE(enabled("vesk-copy"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-cut", nullptr);
  testing::pump();
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::Edit{EditOp::Cut})), 0u);
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::Edit{EditOp::SelectAll})), 0u);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget(field))), "");
}

// Undo and Redo follow the focused control's own history: grey in a fresh field (the text the
// program set is no edit to undo), enabled once the user typed, Redo once an undo went back; a
// text area's buffer tells the same. The framework's own history does not count meanwhile.
TEST_F(MenusTest, UndoAndRedoFollowTheFocusedControlsOwnHistory) {
  const auto [root, window, button, popover] = open_with_menu(standard_menu_model());
  vesk_spec::props::TextFieldProps field_props;
  field_props.text = "Milk";
  const View field = toolkit.realize("vesk.text_field", field_props, NodeId(9));
  toolkit.insert(root, field, 0);
  toolkit.set_frame(field, {{0, 0}, {200, 30}}, std::nullopt);
  vesk_spec::props::TextAreaProps area_props;
  area_props.text = "Eggs";
  const View area = toolkit.realize("vesk.text_area", area_props, NodeId(10));
  toolkit.insert(root, area, 1);
  toolkit.set_frame(area, {{0, 40}, {200, 100}}, std::nullopt);
  toolkit.set_undo_state({"Typing", "Typing", true, true});
  ASSERT_TRUE(testing::pump_until([&] {
    return gtk_widget_get_width(widget(field)) > 0 && gtk_widget_get_width(widget(area)) > 0;
  }));
  GtkEditable* entry = GTK_EDITABLE(widget(field));
  const auto type = [](unsigned keysym) {
    testing::key(keysym, true);
    testing::key(keysym, false);
  };

  toolkit.focus(field, NodeId(9), true);
  ASSERT_TRUE(testing::pump_until([&] {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus != nullptr && gtk_widget_is_ancestor(focus, widget(field));
  }));
  EXPECT_FALSE(enabled("vesk-undo")) << "a fresh field has nothing to undo";
  EXPECT_FALSE(enabled("vesk-redo"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_STREQ(gtk_editable_get_text(entry), "Milk") << "the program's text was undone";

  type(XK_End);
  type(XK_s);
  ASSERT_TRUE(
      testing::pump_until([&] { return g_strcmp0(gtk_editable_get_text(entry), "Milks") == 0; }));
  EXPECT_TRUE(enabled("vesk-undo"));
  EXPECT_FALSE(enabled("vesk-redo"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_STREQ(gtk_editable_get_text(entry), "Milk");
  EXPECT_TRUE(enabled("vesk-redo"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-redo", nullptr);
  EXPECT_STREQ(gtk_editable_get_text(entry), "Milks");
  EXPECT_TRUE(enabled("vesk-undo"));
  // Text the program sets starts the history afresh.
  toolkit.update(
      field, "vesk.text_field",
      vesk_spec::props::TextFieldPatch{vesk_spec::props::text_field_patch::Text{"Bread"}},
      std::nullopt);
  EXPECT_STREQ(gtk_editable_get_text(entry), "Bread");
  EXPECT_FALSE(enabled("vesk-undo"));
  EXPECT_FALSE(enabled("vesk-redo"));
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::UndoRedo{false})), 0u);

  toolkit.focus(area, NodeId(10), true);
  ASSERT_TRUE(testing::pump_until([&] {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus != nullptr && GTK_IS_TEXT_VIEW(focus);
  }));
  EXPECT_FALSE(enabled("vesk-undo")) << "a fresh text area has nothing to undo";
  type(XK_x);
  EXPECT_TRUE(testing::pump_until([&] { return enabled("vesk-undo"); }));
  EXPECT_FALSE(enabled("vesk-redo"));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_TRUE(testing::pump_until([&] { return enabled("vesk-redo"); }));
}

// The text the clipboard holds, read as another program would (empty when it holds none).
std::string clipboard_text() {
  GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
  struct Reading {
    std::string text;
    bool done = false;
  } reading;
  gdk_clipboard_read_text_async(
      clipboard, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reading*>(data);
        if (gchar* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
          r->text = text;
          g_free(text);
        }
        r->done = true;
      },
      &reading);
  testing::pump_until([&] { return reading.done; });
  return reading.text;
}

void press(unsigned keysym) {
  testing::key(keysym, true);
  testing::key(keysym, false);
}

// The shown row of GTK's own menu whose label reads `title`, or null (not waiting for it).
GtkWidget* shown_menu_item(GtkWidget* popover, std::string_view title) {
  GtkWidget* found = nullptr;
  const std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    if (found != nullptr) return;
    if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkModelButton") == 0 &&
        gtk_widget_is_drawable(widget) && gtk_widget_get_width(widget) > 0) {
      gchar* text = nullptr;
      g_object_get(widget, "text", &text, nullptr);
      if (text != nullptr && title == text) found = widget;
      g_free(text);
      if (found != nullptr) return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      walk(child);
    }
  };
  walk(popover);
  return found;
}

// Moves the focus down the shown menu with the Down key until it is on the row titled `title`;
// false when it never got there. Each key is looked at once the menu has had it back up.
bool down_to(GtkWindow* window, GtkWidget* popover, std::string_view title) {
  int released = 0;
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-released",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType,
                                  gpointer count) { ++*static_cast<int*>(count); }),
                   &released);
  gtk_widget_add_controller(popover, keys);
  bool reached = false;
  for (int i = 0; i < 12 && !reached; ++i) {
    GtkWidget* row = shown_menu_item(popover, title);
    reached = row != nullptr && gtk_window_get_focus(window) == row;
    if (reached) break;
    const int before = released;
    press(XK_Down);
    testing::pump_until([&] { return released > before; });
    testing::pump();
  }
  gtk_widget_remove_controller(popover, keys);
  return reached;
}

// The window's menu opened over a text field: Edit › Copy copies the field's selection (the menu
// took the focus away from the field), and Paste, chosen with the keys after F10, pastes into the
// field focused then. The commands are enabled as the field allows while the menu is open.
TEST_F(MenusTest, TheWindowMenusEditCommandsActOnTheFieldThatHadTheFocus) {
  const auto [root, window, button, popover] = open_with_menu(standard_menu_model());
  ASSERT_NE(popover, nullptr);
  const auto field_at = [&](std::uint64_t node, double y) {
    const View field =
        toolkit.realize("vesk.text_field", vesk_spec::props::TextFieldProps{}, NodeId(node));
    toolkit.insert(root, field, 0);
    toolkit.set_frame(field, {{10, y}, {200, 30}}, std::nullopt);
    return field;
  };
  const View source = field_at(9, 10);
  const View target = field_at(10, 50);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(widget(target)); }));

  gtk_editable_set_text(GTK_EDITABLE(widget(source)), "hello world");
  gtk_editable_set_text(GTK_EDITABLE(widget(target)), "say ");
  ASSERT_TRUE(gtk_widget_grab_focus(widget(source)));
  gtk_editable_select_region(GTK_EDITABLE(widget(source)), 0, 5);
  testing::pump();

  // By pointer: the menu button, Edit, Copy.
  click_middle(button);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  GtkWidget* edit = nullptr;
  ASSERT_TRUE(
      testing::pump_until([&] { return (edit = shown_menu_item(popover, "Edit")) != nullptr; }));
  EXPECT_TRUE(enabled("vesk-copy")) << "the field has a selection to copy";
  EXPECT_TRUE(enabled("vesk-cut"));
  EXPECT_TRUE(enabled("vesk-select-all"));
  EXPECT_FALSE(enabled("vesk-paste")) << "nothing on the clipboard";
  click_middle(edit);
  GtkWidget* copy = nullptr;
  ASSERT_TRUE(
      testing::pump_until([&] { return (copy = shown_menu_item(popover, "Copy")) != nullptr; }));
  keep_shot(popover, "edit-menu-over-a-field");
  EXPECT_TRUE(gtk_widget_get_sensitive(copy));
  click_middle(copy);
  ASSERT_TRUE(testing::pump_until([&] { return !gtk_widget_get_mapped(popover); }));
  EXPECT_EQ(clipboard_text(), "hello");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget(source))), "hello world");

  // By keys: F10, then down to Edit, into it, down to Paste.
  ASSERT_TRUE(gtk_widget_grab_focus(widget(target)));
  gtk_editable_set_position(GTK_EDITABLE(widget(target)), -1);
  testing::pump();
  press(XK_F10);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
  EXPECT_TRUE(testing::pump_until([&] { return enabled("vesk-paste"); }));
  EXPECT_FALSE(enabled("vesk-copy")) << "nothing selected in the field";
  ASSERT_TRUE(down_to(window, popover, "Edit"));
  press(XK_Return);
  ASSERT_TRUE(testing::pump_until([&] { return shown_menu_item(popover, "Paste") != nullptr; }));
  ASSERT_TRUE(down_to(window, popover, "Paste"));
  press(XK_Return);
  EXPECT_TRUE(testing::pump_until([&] {
    return std::string_view(gtk_editable_get_text(GTK_EDITABLE(widget(target)))) == "say hello";
  })) << gtk_editable_get_text(GTK_EDITABLE(widget(target)));
}

// A command chosen with the pointer leaves GTK's focus inside the closed menu, where the
// window's keys no longer reach: F10 opened no menu and the application's shortcuts did nothing
// until something else took the focus. The focus goes back to the window, and both answer.
TEST_F(MenusTest, AfterACommandChosenWithThePointerF10AndTheShortcutsStillAnswer) {
  std::vector<MenuItem> model = standard_menu_model();
  model.push_back(Submenu{.title = "Extra",
                          .items = {Item{.title = "New",
                                         .shortcut = vesk_spec::Shortcut::primary_of("n"),
                                         .action = 77,
                                         .enabled = true}}});
  const auto [root, window, button, popover] = open_with_menu(std::move(model));
  ASSERT_NE(popover, nullptr);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    click_middle(button);
    ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
    GtkWidget* row = nullptr;
    ASSERT_TRUE(
        testing::pump_until([&] { return (row = shown_menu_item(popover, "Window")) != nullptr; }));
    // Hovered, the row opens its submenu by itself; else a click does.
    const auto at =
        testing::root_point(row, gtk_widget_get_width(row) / 2.0, gtk_widget_get_height(row) / 2.0);
    ASSERT_TRUE(at.has_value());
    testing::move_pointer(at->first, at->second);
    const auto front = [&] {
      return (row = shown_menu_item(popover, "Bring All to Front")) != nullptr;
    };
    if (!testing::pump_until(front, std::chrono::seconds(2)))
      testing::click_at(at->first, at->second);
    ASSERT_TRUE(testing::pump_until(front));
    click_middle(row);
    ASSERT_TRUE(testing::pump_until([&] { return !gtk_widget_get_mapped(popover); }));
    // GTK moves the focus about in the closed menu a while after it closed; it ends outside.
    EXPECT_TRUE(testing::pump_until([&] {
      GtkWidget* focus = gtk_window_get_focus(window);
      return focus == nullptr || !gtk_widget_is_ancestor(focus, popover);
    })) << "the focus stayed in the closed menu";

    press(XK_F10);
    EXPECT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }))
        << "F10 opened no menu";
    press(XK_Escape);
    ASSERT_TRUE(testing::pump_until([&] { return !gtk_widget_get_mapped(popover); }));
    const std::size_t fired = count(vesk_spec::Event(vesk_spec::Event::MenuAction{77}));
    testing::key(XK_Control_L, true);
    press(XK_n);
    testing::key(XK_Control_L, false);
    EXPECT_TRUE(testing::pump_until([&] {
      return count(vesk_spec::Event(vesk_spec::Event::MenuAction{77})) == fired + 1;
    })) << "Ctrl+N did nothing";
  }
}

// The watch that takes the focus out of a closed popover is set up whatever made the first popover
// of the process: here the first window has no menu button, so no popover existed when the
// windows' focus began to be followed (a process of its own, in which nothing made a popover
// before). Setting it up complains of nothing, and the focus left in a popover that closed goes
// back to the window.
TEST_F(MenusTest, TheFocusLeavesAClosedPopoverEvenWhenTheFirstWindowHadNoMenu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (g_type_class_peek(GTK_TYPE_POPOVER) != nullptr) {
          std::fputs("a popover was made before the first window\n", stderr);
          std::_Exit(3);
        }
        testing::LogComplaints complaints({"GLib-GObject"});
        vesk_spec::WindowOptions frameless;
        frameless.chrome = 2;
        const View first = toolkit.make_window(frameless, false, std::nullopt);
        auto* window = static_cast<GtkWindow*>(window_of(first));
        gtk_window_present(window);
        GtkWidget* popover = gtk_popover_new();
        GtkWidget* inside = gtk_button_new_with_label("Inside");
        gtk_popover_set_child(GTK_POPOVER(popover), inside);
        gtk_widget_set_parent(popover, widget(first));
        gtk_popover_popup(GTK_POPOVER(popover));
        const bool shown = testing::pump_until([&] { return gtk_widget_get_mapped(popover); }) &&
                           gtk_widget_grab_focus(inside);
        gtk_popover_popdown(GTK_POPOVER(popover));
        // As GTK's menus do with their first item, the closed popover gets the focus back.
        gtk_window_set_focus(window, inside);
        const bool left = testing::pump_until([&] {
          GtkWidget* focus = gtk_window_get_focus(window);
          return focus == nullptr || !gtk_widget_is_ancestor(focus, popover);
        });
        std::fprintf(stderr, "shown %d, left %d, complaints %d\n", shown, left, complaints.count());
        std::_Exit(shown && left && complaints.count() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A single-line field's Undo and Redo are enabled exactly when they change something, in the
// edit actions and in the window's Edit menu: a fresh field has neither; typing groups by words
// (" and", " eggs" are two steps); one undo leaves the other to undo and one to redo; undoing
// all leaves Undo grey. Ctrl+Z and Shift+Ctrl+Z walk the same history; typing over a selection,
// a run of Backspace and a paste are one step each, and text the program sets empties it.
TEST_F(MenusTest, ASingleLineFieldsUndoAndRedoAreEnabledExactlyWhenTheyChangeSomething) {
  const auto [root, window, button, popover] = open_with_menu(standard_menu_model());
  ASSERT_NE(popover, nullptr);
  vesk_spec::props::TextFieldProps field_props;
  field_props.text = "Milk";
  const View field = toolkit.realize("vesk.text_field", field_props, NodeId(9));
  toolkit.insert(root, field, 0);
  toolkit.set_frame(field, {{10, 10}, {240, 30}}, std::nullopt);
  ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(widget(field)); }));
  GtkEditable* entry = GTK_EDITABLE(widget(field));
  // What is pasted later (the field reads the clipboard's offer as it takes the focus).
  gdk_clipboard_set_text(gdk_display_get_clipboard(gdk_display_get_default()), "ilky");
  toolkit.focus(field, NodeId(9), true);
  ASSERT_TRUE(testing::pump_until([&] {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus != nullptr && gtk_widget_is_ancestor(focus, widget(field));
  }));
  const auto text = [&] { return std::string(gtk_editable_get_text(entry)); };
  // Types lower-case letters and spaces, and waits until the field shows `after`.
  const auto type = [&](std::string_view keys, std::string_view after) {
    for (const char c : keys) press(c == ' ' ? XK_space : static_cast<unsigned>(c));
    EXPECT_TRUE(testing::pump_until([&] { return text() == after; })) << text();
  };
  const auto with_control = [&](unsigned keysym, bool shift) {
    const std::string before = text();
    testing::key(XK_Control_L, true);
    if (shift) testing::key(XK_Shift_L, true);
    press(keysym);
    if (shift) testing::key(XK_Shift_L, false);
    testing::key(XK_Control_L, false);
    EXPECT_TRUE(testing::pump_until([&] { return text() != before; })) << "the key changed nothing";
  };
  // The Edit menu's Undo and Redo rows as the menu shows them (the menu opened and closed again).
  const auto menu_shows = [&](bool undo, bool redo, const char* picture) {
    SCOPED_TRACE(picture);
    click_middle(button);
    ASSERT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(popover); }));
    GtkWidget* edit = nullptr;
    ASSERT_TRUE(
        testing::pump_until([&] { return (edit = shown_menu_item(popover, "Edit")) != nullptr; }));
    click_middle(edit);
    GtkWidget* undo_row = nullptr;
    GtkWidget* redo_row = nullptr;
    ASSERT_TRUE(testing::pump_until([&] {
      undo_row = shown_menu_item(popover, "Undo");
      redo_row = shown_menu_item(popover, "Redo");
      return undo_row != nullptr && redo_row != nullptr;
    }));
    EXPECT_EQ(gtk_widget_get_sensitive(undo_row), undo);
    EXPECT_EQ(gtk_widget_get_sensitive(redo_row), redo);
    if (vesk_testing::pictures_folder() && painted(undo_row, 3) && painted(widget(field), 2)) {
      // As the screen shows it: the window with its menu open over the field.
      if (const auto corner = testing::root_point(GTK_WIDGET(window), 0, 0)) {
        vesk_testing::keep_picture(
            picture,
            testing::screen_png(static_cast<int>(corner->first), static_cast<int>(corner->second),
                                gtk_widget_get_width(GTK_WIDGET(window)),
                                gtk_widget_get_height(GTK_WIDGET(window))));
      }
    }
    gtk_popover_popdown(GTK_POPOVER(popover));
    ASSERT_TRUE(testing::pump_until([&] {
      GtkWidget* focus = gtk_window_get_focus(window);
      return !gtk_widget_get_mapped(popover) && focus != nullptr &&
             gtk_widget_is_ancestor(focus, widget(field));
    })) << "the focus went back to the field";
  };

  EXPECT_FALSE(enabled("vesk-undo")) << "a fresh field has nothing to undo";
  EXPECT_FALSE(enabled("vesk-redo"));
  menu_shows(false, false, "field-undo-fresh");

  press(XK_End);
  type(" and eggs", "Milk and eggs");
  EXPECT_TRUE(enabled("vesk-undo"));
  EXPECT_FALSE(enabled("vesk-redo"));
  menu_shows(true, false, "field-undo-after-typing");

  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(text(), "Milk and") << "the last word went";
  EXPECT_TRUE(enabled("vesk-undo")) << "the first word is still to undo";
  EXPECT_TRUE(enabled("vesk-redo"));
  menu_shows(true, true, "field-undo-after-one-undo");

  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(text(), "Milk");
  EXPECT_FALSE(enabled("vesk-undo")) << "all undone";
  EXPECT_TRUE(enabled("vesk-redo"));
  menu_shows(false, true, "field-undo-all-undone");
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(text(), "Milk") << "the program's text was undone";

  // The keys walk the same history.
  with_control(XK_z, true);
  EXPECT_EQ(text(), "Milk and");
  with_control(XK_z, true);
  EXPECT_EQ(text(), "Milk and eggs");
  EXPECT_FALSE(enabled("vesk-redo")) << "all redone";
  with_control(XK_z, false);
  EXPECT_EQ(text(), "Milk and");
  EXPECT_TRUE(enabled("vesk-redo"));
  type("s", "Milk ands");
  EXPECT_FALSE(enabled("vesk-redo")) << "an edit ends what was left to redo";
  with_control(XK_z, false);
  EXPECT_EQ(text(), "Milk and") << "typing after an undo is a step of its own";
  with_control(XK_z, false);
  EXPECT_EQ(text(), "Milk");
  EXPECT_FALSE(enabled("vesk-undo"));

  // Typing over a selection is one step, and undoing it selects the text again.
  gtk_editable_select_region(entry, 0, -1);
  type("tea", "tea");
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(text(), "Milk");
  int from = 0, to = 0;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(entry, &from, &to));
  EXPECT_EQ(std::pair(from, to), std::pair(0, 4));
  EXPECT_FALSE(enabled("vesk-undo"));

  // A run of Backspace is one step; so is a paste.
  press(XK_End);
  for (int i = 0; i < 3; ++i) press(XK_BackSpace);
  ASSERT_TRUE(testing::pump_until([&] { return text() == "M"; })) << text();
  ASSERT_TRUE(testing::pump_until([&] { return enabled("vesk-paste"); }));
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-paste", nullptr);
  ASSERT_TRUE(testing::pump_until([&] { return text() == "Milky"; })) << text();
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(text(), "M");
  g_action_group_activate_action(G_ACTION_GROUP(app), "vesk-undo", nullptr);
  EXPECT_EQ(text(), "Milk");
  EXPECT_FALSE(enabled("vesk-undo"));
  EXPECT_TRUE(enabled("vesk-redo"));

  // Text the program sets is no edit, and nothing is left to redo past it.
  toolkit.update(
      field, "vesk.text_field",
      vesk_spec::props::TextFieldPatch{vesk_spec::props::text_field_patch::Text{"Bread"}},
      std::nullopt);
  EXPECT_EQ(text(), "Bread");
  EXPECT_FALSE(enabled("vesk-undo"));
  EXPECT_FALSE(enabled("vesk-redo"));
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::UndoRedo{false})), 0u);
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::UndoRedo{true})), 0u);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
