// The planner on the GTK back end under a private X server whose desktop publishes a large text
// size (XSETTINGS "Xft/DPI"), in a window 1220 or 640 points wide: with a task open in the
// editor, then its list, then the views, no label's text lies over a control, no label breaks a
// word or is cut to a letter or two, nothing is cut at the right, and every text field keeps room
// for a few characters (whether scrolled into view or not). Where the text no longer fits beside
// the columns, the window shows one column at a time, as a narrower one does.
#include "../scene/scene_support.hpp"
#include "shown_widget.hpp"

#include <veskapp/model/document.hpp>
#include <veskapp/navigation/shell.hpp>

#include <vesk_piece_settings/model.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_testing/pictures.hpp>
#include <vesk_toolkit_gtk/desktop_settings.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veskapp::navigation {
namespace {

namespace gtk_testing = vesk_toolkit_gtk::testing;

std::optional<scene::Scene>& planner() {
  static std::optional<scene::Scene> held;
  return held;
}

// ---- What shows in the window ----

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  Box meet(const Box& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
  }
};

std::string describe(const Box& box) {
  return fmt::format("({:.0f}, {:.0f}, {:.0f} × {:.0f})", box.left, box.top, box.right - box.left,
                     box.bottom - box.top);
}

// The rectangle (x, y, width, height) of the widget's own coordinates in the content's.
std::optional<Box> in_content(GtkWidget* widget, GtkWidget* content, double x, double y,
                              double width, double height) {
  graphene_point_t from = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t to;
  if (!gtk_widget_compute_point(widget, content, &from, &to)) return std::nullopt;
  return Box{to.x, to.y, to.x + width, to.y + height};
}

// The innermost scrolled window around the widget, or null.
GtkWidget* scroller_of(GtkWidget* widget, GtkWidget* content) {
  for (GtkWidget* up = gtk_widget_get_parent(widget); up != nullptr && up != content;
       up = gtk_widget_get_parent(up)) {
    if (GTK_IS_SCROLLED_WINDOW(up)) return up;
  }
  return nullptr;
}

// What the widget's scrolling ancestors let show of the box.
Box visible_part(GtkWidget* widget, GtkWidget* content, Box box) {
  for (GtkWidget* up = gtk_widget_get_parent(widget); up != nullptr && up != content;
       up = gtk_widget_get_parent(up)) {
    if (!GTK_IS_SCROLLED_WINDOW(up) && !GTK_IS_VIEWPORT(up)) continue;
    if (const auto shown =
            in_content(up, content, 0, 0, gtk_widget_get_width(up), gtk_widget_get_height(up))) {
      box = box.meet(*shown);
    }
  }
  return box;
}

// How far the box reaches past the right edge of what may show it: its scrolled window (which
// scrolls only up and down here), else the content.
double past_the_right(GtkWidget* widget, GtkWidget* content, const Box& box) {
  GtkWidget* scroller = scroller_of(widget, content);
  GtkWidget* frame = scroller != nullptr ? scroller : content;
  const auto shown =
      in_content(frame, content, 0, 0, gtk_widget_get_width(frame), gtk_widget_get_height(frame));
  return shown ? box.right - shown->right : 0;
}

bool is_control(GtkWidget* widget) {
  return GTK_IS_SWITCH(widget) || GTK_IS_ENTRY(widget) || GTK_IS_SEARCH_ENTRY(widget) ||
         GTK_IS_PASSWORD_ENTRY(widget) || GTK_IS_SPIN_BUTTON(widget) || GTK_IS_BUTTON(widget) ||
         GTK_IS_CHECK_BUTTON(widget) || GTK_IS_DROP_DOWN(widget) || GTK_IS_SCALE(widget) ||
         GTK_IS_TEXT_VIEW(widget);
}

bool is_field(GtkWidget* widget) {
  return GTK_IS_ENTRY(widget) || GTK_IS_SEARCH_ENTRY(widget) || GTK_IS_PASSWORD_ENTRY(widget) ||
         GTK_IS_TEXT_VIEW(widget);
}

// The width of an average character of the widget's font, in pixels.
double character_width(GtkWidget* widget) {
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
  const double width =
      static_cast<double>(pango_font_metrics_get_approximate_char_width(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  return width;
}

struct Shown {
  std::string text;  // a label's, a control's type
  GtkWidget* widget = nullptr;
  Box box;                        // a label's text as drawn, a control's bounds, in the content
  Box shown;                      // what of it its scrolled windows show
  GtkWidget* scroller = nullptr;  // its innermost scrolled window
};

struct Look {
  std::vector<Shown> labels;
  std::vector<Shown> controls;
  std::vector<std::string> faults;
};

// Where the label's text is drawn: its layout's ink, which may reach past its allocation.
void add_label(GtkWidget* label, GtkWidget* content, Look& look) {
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  if (text == nullptr || *text == '\0' || gtk_widget_get_width(label) <= 0) return;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  int x = 0, y = 0;
  gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  const auto box = in_content(label, content, x + ink.x, y + ink.y, ink.width, ink.height);
  if (!box) return;
  const Box shown = visible_part(label, content, *box);
  look.labels.push_back({text, label, *box, shown, scroller_of(label, content)});
  if (past_the_right(label, content, *box) > 2) {
    look.faults.push_back(fmt::format("\"{}\" {} is cut at the right", text, describe(*box)));
  }
  const std::string words(text);
  // A word broken across lines ("Inb-ox").
  const int lines = pango_layout_get_line_count(layout);
  for (int i = 1; i < lines; ++i) {
    const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
    const int start = line->start_index;
    if (start > 0 && static_cast<std::size_t>(start) <= words.size() &&
        !g_unichar_isspace(g_utf8_get_char(g_utf8_prev_char(words.c_str() + start)))) {
      look.faults.push_back(fmt::format("\"{}\" breaks a word across its lines", words));
      break;
    }
  }
  // A text cut to a letter or two ("Workspa…" is fine, "W…" is not).
  if (pango_layout_is_ellipsized(layout) && g_utf8_strlen(text, -1) > 3 &&
      ink.width < 3 * character_width(label)) {
    look.faults.push_back(fmt::format("\"{}\" is cut to {:.0f} pixels", words, ink.width * 1.0));
  }
}

void add_control(GtkWidget* control, GtkWidget* content, Look& look) {
  const auto box = in_content(control, content, 0, 0, gtk_widget_get_width(control),
                              gtk_widget_get_height(control));
  if (!box) return;
  const char* type = G_OBJECT_TYPE_NAME(control);
  const Box shown = visible_part(control, content, *box);
  look.controls.push_back({type, control, *box, shown, scroller_of(control, content)});
  if (past_the_right(control, content, *box) > 2) {
    look.faults.push_back(fmt::format("a {} {} is cut at the right", type, describe(*box)));
  }
  // Room for a few characters of what is typed.
  if (is_field(control)) {
    const double least = 4 * character_width(control);
    if (gtk_widget_get_width(control) < least) {
      look.faults.push_back(
          fmt::format("a {} is {} pixels wide, less than four characters ({:.0f})", type,
                      gtk_widget_get_width(control), least));
    }
  }
}

// The mapped labels and controls under the widget; what lies inside a control is the control's.
void gather(GtkWidget* widget, GtkWidget* content, Look& look) {
  if (!gtk_widget_get_mapped(widget) || !gtk_widget_get_child_visible(widget)) return;
  if (gtk_widget_get_opacity(widget) <= 0) return;
  if (is_control(widget)) {
    add_control(widget, content, look);
    return;
  }
  if (GTK_IS_LABEL(widget)) add_label(widget, content, look);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    gather(child, content, look);
  }
}

// What is wrong in the window's content now: labels over controls, cut and broken labels, narrow
// fields.
std::vector<std::string> faults_in(GtkWidget* content) {
  Look look;
  gather(content, content, look);
  for (const Shown& label : look.labels) {
    for (const Shown& control : look.controls) {
      // In one scrolled window they lie over each other wherever it is scrolled; else only
      // where both show.
      const Box over = label.scroller == control.scroller ? label.box.meet(control.box)
                                                          : label.shown.meet(control.shown);
      // Edges that touch, or antialiased pixels, are no overlap.
      if (over.right - over.left > 2 && over.bottom - over.top > 2) {
        look.faults.push_back(fmt::format("\"{}\" {} lies over a {} {}", label.text,
                                          describe(label.box), control.text,
                                          describe(control.box)));
      }
    }
  }
  if (look.labels.empty()) look.faults.push_back("no label shows");
  return look.faults;
}

// A summary of every mapped widget's allocation: the same for frames in a row once the window
// is laid out and drawn.
std::size_t allocations(GtkWidget* widget) {
  if (!gtk_widget_get_mapped(widget)) return 0;
  graphene_rect_t bounds{};
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent != nullptr && !gtk_widget_compute_bounds(widget, parent, &bounds)) bounds = {};
  std::size_t sum = std::hash<const void*>{}(widget);
  for (const float value :
       {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}) {
    sum = sum * 31 + static_cast<std::size_t>(value * 8);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    sum = sum * 131 + allocations(child);
  }
  return sum;
}

// ---- The drive ----

struct Level {
  std::string name;
  std::string shown;  // an element id the level shows
  std::vector<std::string> faults;
  bool stack = false;  // one column at a time: the item list was hidden
  bool seen = false;
};

struct Drive {
  std::string picture_prefix;
  std::vector<Level> levels{{"editor", "item_title"}, {"list", "item_list"}, {"views", "nav_menu"}};
  std::size_t level = 0;
  int ticks = 0;
  int steady = 0;
  std::size_t last = 0;
};

void close_window() {
  if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
    gtk_window_close(window);
  }
}

gboolean drive(gpointer data) {
  auto* run = static_cast<Drive*>(data);
  if (++run->ticks > 3000) {  // 60 seconds at most
    close_window();
    return G_SOURCE_REMOVE;
  }
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  GtkWidget* content = window != nullptr ? gtk_window_get_child(window) : nullptr;
  Level& level = run->levels[run->level];
  if (content == nullptr || shown_widget(level.shown) == nullptr) {
    run->steady = 0;
    return G_SOURCE_CONTINUE;
  }
  // Laid out and unchanged for a quarter of a second.
  const std::size_t now = allocations(content);
  run->steady = now == run->last ? run->steady + 1 : 0;
  run->last = now;
  if (run->steady < 12) return G_SOURCE_CONTINUE;
  level.faults = faults_in(content);
  level.stack = level.name != "list" ? shown_widget("item_list") == nullptr
                                     : shown_widget("nav_menu") == nullptr;
  level.seen = true;
  if (vesk_testing::pictures_folder()) {
    const std::vector<std::uint8_t> png = gtk_testing::png_of(GTK_WIDGET(window));
    if (!png.empty()) vesk_testing::keep_picture(run->picture_prefix + "-" + level.name, png);
  }
  run->steady = 0;
  if (++run->level == run->levels.size()) {
    close_window();
    return G_SOURCE_REMOVE;
  }
  // The next level: the list without the editor, then the views.
  if (run->level == 1) {
    planner()->selected.set(std::nullopt);
  } else {
    vesk_core::nav::nav_back();
  }
  vesk_reactive::flush_sync();
  return G_SOURCE_CONTINUE;
}

struct TextSize {
  int percent;
  int width;
};

class PlannerTextSize : public ::testing::TestWithParam<TextSize> {};

TEST_P(PlannerTextSize, NoLabelLiesOverAControlAndEveryFieldKeepsRoomForAFewCharacters) {
  const TextSize size = GetParam();
  ::setenv("VESK_APP_ID", "dev.vesk.PlannerTextSizeTest", 1);
  // The desktop's text size, published before GTK reads the settings.
  vesk_toolkit_gtk::testing::DesktopSettings desktop(96.0 * size.percent / 100);
  ASSERT_TRUE(desktop.serving());
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  vesk_spec::WindowOptions options;
  options.title = "Planner text size test";
  options.width = size.width;
  options.height = 900;
  Drive run;
  run.picture_prefix = fmt::format("text-size-{}-{}", size.percent, size.width);
  g_timeout_add(20, drive, &run);
  vesk::main(options, []() -> vesk_core::build::AnyPiece {
    scene::testing::install_catalog();
    auto opened = scene::Scene::open(scene::testing::memory_database());
    if (!opened) std::abort();
    planner().emplace(std::move(*opened));
    scene::Scene& s = *planner();
    for (const char* list : {"Groceries", "Birthday gifts", "Projects"}) {
      static_cast<void>(s.create(model::Kind::list, list, {}));
    }
    const std::optional<std::string> task =
        s.create(model::Kind::task, "Pay the electricity bill", {});
    static_cast<void>(s.create(model::Kind::task, "Book the dentist", {}));
    if (!task) std::abort();
    static_cast<void>(s.create(model::Kind::step, "Find the invoice", *task));
    s.edit(*task, std::string(model::kTagPrefix) + "home", "1");
    s.view.set(std::string("inbox"));
    s.selected.set(*task);
    const vesk_piece_settings::Prefs settings(
        vesk_piece_settings::Installed::create({}, std::nullopt, std::nullopt, true));
    return shell(s, settings);
  });

  for (const Level& level : run.levels) {
    SCOPED_TRACE(level.name);
    ASSERT_TRUE(level.seen) << "the " << level.name << " never showed";
    EXPECT_TRUE(level.faults.empty()) << fmt::format("{}", fmt::join(level.faults, "\n"));
  }
  // Text too large for columns beside each other: one column at a time, as in a narrow window.
  const bool stack = size.width / (size.percent / 100.0) < 600;
  EXPECT_EQ(run.levels[0].stack, stack) << "the editor beside the list";
  planner().reset();
}

INSTANTIATE_TEST_SUITE_P(AtTwiceAndThreeTimesTheUsualSize, PlannerTextSize,
                         ::testing::Values(TextSize{200, 1220}, TextSize{200, 640},
                                           TextSize{300, 1220}, TextSize{300, 640},
                                           TextSize{150, 640}),
                         [](const ::testing::TestParamInfo<TextSize>& info) {
                           return fmt::format("At{}PercentAnd{}Wide", info.param.percent,
                                              info.param.width);
                         });

}  // namespace
}  // namespace veskapp::navigation
