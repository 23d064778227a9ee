// The settings rows on the GTK back end under a private X server: a form with one row of each
// kind shows, a click on Dark in the appearance row stores "dark" and darkens the window, and a
// second process of this binary starts dark.
#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/leaves/label.hpp>

#include <vesk/launch.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_part_preferences/typed/store.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>
#include <vesk_toolkit_gtk/testing.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vesk_testing/skips.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vesk_piece_settings;
namespace gtk_testing = vesk_toolkit_gtk::testing;

// run_second_process() sets this in the child before the exec. The second test looks at whether it
// is present, not at its value.
constexpr const char* kSecondProcess = "VESK_SETTINGS_TEST_SECOND";

// Walks the installed tree: the kinds of its nodes and the widget of the node with an id.
struct TreeLook {
  // Indexing with [] starts an unknown kind at 0, so counting needs no prior insert, and a kind
  // that never occurs reads as 0.
  std::map<std::string, int> kinds;
  // Stays null while no node with the id has a view; the timer callbacks below take that as "not
  // shown yet" and try again on a later tick.
  GtkWidget* widget = nullptr;
};
// Walks depth first with an explicit stack, last child first. If several nodes with views carry
// the id, the one visited last supplies the widget.
TreeLook look(std::string_view id) {
  TreeLook seen;
  vesk_core::tree::with_tree([&](vesk_core::tree::TreeOps& ops) {
    auto* tree = dynamic_cast<vesk_core::tree::Tree*>(&ops);
    // Leaves the result empty when the operations object is not a Tree, which callers cannot tell
    // from a tree that has not shown the id yet.
    if (tree == nullptr) return;
    std::vector<vesk_core::tree::RNode> pending{tree->root_node()};
    while (!pending.empty()) {
      const vesk_core::tree::RNode node = pending.back();
      pending.pop_back();
      const vesk_core::tree::NodeData* data = tree->node_data(node);
      // A node without data is passed over together with everything below it, because its children
      // are listed in that data.
      if (data == nullptr) continue;
      ++seen.kinds[std::string(data->kind)];
      if (data->element_id == id && data->has_view()) {
        seen.widget = static_cast<GtkWidget*>(vesk_toolkit_gtk::widget_of(data->view));
      }
      for (vesk_core::tree::RNode child : data->children) pending.push_back(child);
    }
  });
  return seen;
}

// How light the window is, from 0 (black) to 255, near its bottom right corner (below the rows,
// where the window's own background shows); none before it is drawn opaque.
std::optional<int> lightness() {
  auto* window = static_cast<GtkWidget*>(vesk_toolkit_gtk::first_window());
  if (window == nullptr || !gtk_widget_get_mapped(window)) return std::nullopt;
  const std::optional<gtk_testing::Image> image = gtk_testing::render(window);
  // With at least 40 pixels each way, the point 20 in from the right and bottom edges is inside
  // the image.
  if (!image || image->width < 40 || image->height < 40) return std::nullopt;
  const std::uint32_t pixel = image->at(image->width - 20, image->height - 20);
  // The lowest byte is the alpha, with red in the highest: 0x1e1e1eff is opaque and gives (30 + 30
  // + 30) / 3 = 30, while 0x1e1e1e80 counts as not drawn yet.
  if ((pixel & 0xff) != 0xff) return std::nullopt;
  const int red = static_cast<int>((pixel >> 24) & 0xff);
  const int green = static_cast<int>((pixel >> 16) & 0xff);
  const int blue = static_cast<int>((pixel >> 8) & 0xff);
  return (red + green + blue) / 3;
}

// Used for both processes. lightness() counts on free space at the bottom of the window, so a form
// that filled the 900 units of height would put a row under the sampled point.
vesk_spec::WindowOptions options() {
  vesk_spec::WindowOptions made;
  made.title = "Settings test";
  made.width = 640;
  made.height = 900;
  return made;
}

// A group with one row of each kind.
Group every_kind() {
  using vesk_reactive::Scope;
  using vesk_reactive::Signal;
  const auto root = Scope::root();
  const auto format = std::make_shared<const std::function<std::string(double)>>(
      [](double value) { return stepper_text(value); });
  const auto nothing = std::make_shared<const std::function<void()>>([] {});
  // The native test counts kinds, not rows, so dropping a row here can break its totals: Choice is
  // the third picker, and Stepper and Action bring the three buttons.
  return Group("kinds", "Kinds")
      .row(Row::make("Toggle", RowKind::Toggle{Signal<bool>::new_in(root, true)}))
      .row(Row::make("Choice", RowKind::Choice{{text_of("One"), text_of("Two")},
                                               Signal<std::size_t>::new_in(root, 1),
                                               false}))
      .row(Row::make("Slider",
                     RowKind::Slider{1.0, {0, 10}, Signal<double>::new_in(root, 4.0), format}))
      .row(Row::make("Stepper", RowKind::Stepper{Signal<double>::new_in(root, 2.0), 1, 0, 5}))
      .row(Row::make("Password", RowKind::TextField{text_of("secret"),
                                                    Signal<std::string>::new_in(root, ""), true}))
      .row(Row::make("Run", RowKind::Action{{}, {}, {}, nothing}))
      .row(rows::link("Website", "https://example.org"))
      .row(rows::navigate("More", [] { return text_label(text_of("More")); }))
      .row(rows::info("Version", "1.0.2"))
      .row(Row::make("A note under the rows", RowKind::Note{}))
      .row(Row::make("Custom", RowKind::Custom{std::make_shared<const std::function<AnyPiece()>>(
                                   [] { return text_label(text_of("custom piece")); })}));
}

// The forms are made inside the returned function, so each call builds new pieces. The general
// group is there in both processes because its "theme_picker" is what the callbacks wait for.
vesk_core::RootBuilder root_of(bool with_kinds) {
  return [with_kinds]() -> AnyPiece {
    std::vector<AnyPiece> forms;
    forms.push_back(composed_group_form(nullptr, general_group({{"en", "English"}})));
    if (with_kinds) forms.push_back(composed_group_form(nullptr, every_kind()));
    return vesk_pieces::containers::column(std::move(forms)).spacing(12.0).alignment(0);
  };
}

// Runs this binary again with the test filter and the second-process mark; its exit status.
int run_second_process(const std::string& filter) {
  const pid_t pid = ::fork();
  // The child changes its environment before execl(), since the new program image inherits it.
  // Reaching _exit(127) means the exec failed; it leaves without running the exit handlers copied
  // from the parent.
  if (pid == 0) {
    ::setenv(kSecondProcess, "1", 1);
    // No session bus: the second instance must not hand itself over to the first.
    const std::string sandbox =
        std::getenv("VESK_TEST_SANDBOX") ? std::getenv("VESK_TEST_SANDBOX") : "/tmp";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + sandbox + "/no-bus").c_str(), 1);
    // Without the filter the new process would also run the clicking test, which forks again.
    const std::string flag = "--gtest_filter=" + filter;
    ::execl("/proc/self/exe", "settings-second", flag.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Blocks the calling thread, and with it the first process's main loop, until the child has
  // ended.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit passes on the child's own status, and a death by signal becomes 128, so a crash
  // cannot look like success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Lives on the test's stack and carries the state from one timer tick to the next. Phase 0 waits
// for the picker and clicks, phase 1 waits for the effect, phase 2 means done; the test reads the
// rest afterwards.
struct Drive {
  int phase = 0;
  int ticks = 0;
  std::optional<int> light_before;
  std::optional<int> light_after;
  std::map<std::string, int> kinds;
  bool clicked = false;
  std::optional<std::string> stored;
  // A run that gives up before starting the second process keeps -1 and so fails the check for 0.
  int second_status = -1;
};

// A GLib timer callback: G_SOURCE_CONTINUE asks for another tick and G_SOURCE_REMOVE ends the
// timer. Waiting is done by returning, because the window can only draw and react while the main
// loop runs.
gboolean drive(gpointer data) {
  auto* run = static_cast<Drive*>(data);
  ++run->ticks;
  // The window is closed on giving up as well, so that the test's main loop can end; the fields
  // filled so far then show which phase got stuck.
  if (run->ticks > 1500) {  // 30 seconds at most
    if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
      gtk_window_close(window);
    }
    return G_SOURCE_REMOVE;
  }
  if (run->phase == 0) {
    const TreeLook seen = look("theme_picker");
    // A widget without a width has not been laid out, and its centre would not be a useful point
    // to click.
    if (seen.widget == nullptr || !gtk_widget_get_mapped(seen.widget) ||
        gtk_widget_get_width(seen.widget) == 0) {
      return G_SOURCE_CONTINUE;
    }
    run->kinds = seen.kinds;
    // Has to be measured before the click, as it is the light half of the comparison.
    run->light_before = lightness();
    if (!run->light_before) return G_SOURCE_CONTINUE;
    // The segments are the picker's children: Light, Dark, System.
    GtkWidget* target = seen.widget;
    std::vector<GtkWidget*> segments;
    for (GtkWidget* child = gtk_widget_get_first_child(seen.widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      segments.push_back(child);
    }
    // With any other number of children the click goes to the middle of the whole picker, where
    // the second of three segments would lie.
    if (segments.size() == 3) target = segments[1];
    // The centre is given in the widget's own coordinates and converted for the click: a segment
    // of 90 by 30 is hit at 45, 15.
    const auto at = gtk_testing::root_point(target, gtk_widget_get_width(target) / 2.0,
                                            gtk_widget_get_height(target) / 2.0);
    if (!at) return G_SOURCE_CONTINUE;
    gtk_testing::click_at(at->first, at->second);
    run->clicked = true;
    // Moving on at once keeps the next tick from clicking a second time.
    run->phase = 1;
    return G_SOURCE_CONTINUE;
  }
  if (run->phase == 1) {
    run->stored = vesk_part_preferences::typed::NativeStore().get("vesk.appearance");
    run->light_after = lightness();
    // The stored value and the redrawn window need not arrive on the same tick, so both are polled
    // until they hold together. An unset value also compares unequal to "dark".
    if (run->stored != "dark" || !run->light_after || *run->light_after >= 100) {
      return G_SOURCE_CONTINUE;
    }
    run->phase = 2;
    // Started only now that "dark" is known to be stored, because the second process must find
    // that preference when it launches.
    run->second_status = run_second_process("SettingsGtk.SecondProcessStartsDark");
    if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
      gtk_window_close(window);
    }
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_REMOVE;
}

TEST(SettingsGtk, ClickingDarkStoresItDarkensTheWindowAndLastsIntoTheNextProcess) {
  ::unsetenv("VESK_THEME");
  ::unsetenv("VESK_LOCALE");
  ::setenv("VESK_APP_ID", "dev.vesk.SettingsTest", 1);
  ASSERT_TRUE(gtk_testing::start_gtk()) << "run through scripts/with-display";
  Drive run;
  // Installed before vesk::main() takes over the thread. Both closing paths in drive() also remove
  // the timer, so it no longer uses the local state after the window is gone.
  g_timeout_add(20, drive, &run);
  vesk::main(options(), root_of(true));

  // One row of each kind was built into native views.
  for (std::string_view kind :
       {vesk_spec::kind::kToggle, vesk_spec::kind::kPicker, vesk_spec::kind::kSlider,
        vesk_spec::kind::kTextField, vesk_spec::kind::kButton, vesk_spec::kind::kLabel}) {
    EXPECT_GT(run.kinds[std::string(kind)], 0) << kind;
  }
  EXPECT_GE(run.kinds[std::string(vesk_spec::kind::kPicker)], 3);  // theme, language, choice
  EXPECT_GE(run.kinds[std::string(vesk_spec::kind::kButton)], 3);  // the stepper's and the action's
  ASSERT_TRUE(run.clicked) << "the appearance row never showed";
  EXPECT_EQ(run.stored, "dark");
  // Guards the two dereferences below; either value is unset if the run stopped before an opaque
  // image was read.
  ASSERT_TRUE(run.light_before && run.light_after);
  EXPECT_GT(*run.light_before, 150);
  EXPECT_LT(*run.light_after, 100);
  EXPECT_EQ(run.second_status, 0) << "the second process did not start dark";
}

// Unlike drive() it clicks nothing: the first opaque image after the picker shows is the
// measurement, written straight into the test's variable.
gboolean observe(gpointer data) {
  auto* light = static_cast<std::optional<int>*>(data);
  const TreeLook seen = look("theme_picker");
  if (seen.widget == nullptr || !gtk_widget_get_mapped(seen.widget)) return G_SOURCE_CONTINUE;
  *light = lightness();
  if (!*light) return G_SOURCE_CONTINUE;
  if (auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window())) {
    gtk_window_close(window);
  }
  return G_SOURCE_REMOVE;
}

// Run by the test above in a process of its own, with the preferences the first one stored.
TEST(SettingsGtk, SecondProcessStartsDark) {
  VESK_CHILD_TEST(std::getenv(kSecondProcess) != nullptr);
  std::optional<int> light;
  g_timeout_add(20, observe, &light);
  // Built without the extra rows, since this process checks only the theme it starts with.
  vesk::main(options(), root_of(false));
  EXPECT_EQ(APPEARANCE.signal().get_untracked(), Appearance::Dark);
  ASSERT_TRUE(light);
  EXPECT_LT(*light, 100);
}

}  // namespace
