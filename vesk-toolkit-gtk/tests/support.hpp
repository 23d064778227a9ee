// A shown window of the GTK toolkit for tests that need real widgets.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "backend.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/window.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk_toolkit_gtk {

class ShownWindowTest : public ::testing::Test {
 protected:
  // Every window the test opened is closed and the back end forgets them (the cascade too), the
  // clipboard is emptied and the X server's input is as it starts, so the next test in the
  // process starts as in a process of its own.
  ~ShownWindowTest() override {
    toolkit.set_event_sink(nullptr);
    drop_windows();
    testing::pump();
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;  // GTK never started
    // Windows shown for the test but not by the back end's window calls go too: dialogs, and
    // what GTK showed on its own (a file chooser closed while it read a folder shows a modal
    // message that would take the input of every later window).
    std::vector<GtkWindow*> left;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      left.push_back(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
    }
    for (GtkWindow* window : left) {
      gtk_window_destroy(window);
      g_object_unref(window);
    }
    GdkClipboard* clipboard = gdk_display_get_clipboard(display);
    gsize mime_types = 0, gtypes = 0;
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    gdk_content_formats_get_mime_types(formats, &mime_types);
    gdk_content_formats_get_gtypes(formats, &gtypes);
    if (mime_types + gtypes > 0) gdk_clipboard_set_content(clipboard, nullptr);
    testing::reset_input();
    testing::pump();
  }

  void SetUp() override {
    ASSERT_TRUE(testing::start_gtk()) << "run through scripts/with-display";
    toolkit.set_event_sink([this](vesk_spec::NodeId node, const vesk_spec::Event& event) {
      events.emplace_back(node, event);
    });
  }

  // Opens a window for node 7 and waits until it is mapped; answers its content view.
  vesk_spec::View open(vesk_spec::WindowOptions options = {}, bool auxiliary = false,
                       vesk_spec::NodeId node = vesk_spec::NodeId(7)) {
    const vesk_spec::OpenedWindow opened = toolkit.open_window(node, options, auxiliary);
    EXPECT_EQ(opened.kind, vesk_spec::OpenedWindow::Kind::Ready);
    auto* window = static_cast<GtkWidget*>(window_of(opened.root));
    EXPECT_TRUE(testing::pump_until([&] { return gtk_widget_get_mapped(window); }));
    testing::pump();
    return opened.root;
  }

  static GtkWidget* widget(const vesk_spec::View& view) {
    return static_cast<GtkWidget*>(widget_of(view));
  }

  // Waits until GTK has drawn and laid out what is pending.
  static void settle() {
    GdkFrameClock* clock = nullptr;
    (void)clock;
    testing::pump();
  }

  // Waits until the widget's window painted `frames` frames more (what changed is on screen).
  static bool painted(GtkWidget* widget, int frames = 2) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr) return false;
    int seen = 0;
    const gulong handler = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }), &seen);
    // A frame is drawn for each request: one asked for after another.
    bool done = true;
    for (int frame = 1; frame <= frames && done; ++frame) {
      gtk_widget_queue_draw(widget);
      done = testing::pump_until([&] { return seen >= frame; });
    }
    g_signal_handler_disconnect(clock, handler);
    return done;
  }

  // The events sent to `node`, in order.
  std::vector<vesk_spec::Event> events_for(vesk_spec::NodeId node) const {
    std::vector<vesk_spec::Event> out;
    for (const auto& [to, event] : events) {
      if (to == node) out.push_back(event);
    }
    return out;
  }
  std::vector<vesk_spec::Event> events_for(std::uint64_t node) const {
    return events_for(vesk_spec::NodeId(node));
  }
  // How many of the events sent to `node` are a T.
  template <typename T>
  std::size_t count_for(std::uint64_t node) const {
    std::size_t n = 0;
    for (const auto& event : events_for(node)) n += std::holds_alternative<T>(event) ? 1 : 0;
    return n;
  }

  GtkToolkit toolkit;
  std::vector<std::pair<vesk_spec::NodeId, vesk_spec::Event>> events;
};

// A window test under a window manager (window states and the focus need one), started before
// the test's own set-up: GDK learns of the manager when it starts.
template <typename Fixture>
class UnderWindowManager : public Fixture {
 protected:
  void SetUp() override {
    manager_.emplace();
    ASSERT_TRUE(manager_->running()) << "openbox did not start";
    Fixture::SetUp();
    // A manager of an earlier test in this process may still be the one GDK knows of.
    ASSERT_TRUE(testing::pump_until(testing::window_manager_seen, std::chrono::seconds(30)));
  }
  // Managed once the window manager gave it the focus. A window mapped while the manager was
  // still starting is taken over without being focused: the focus is asked for until given.
  static bool focused(GtkWindow* window) {
    return testing::pump_until([&] {
      if (gtk_window_is_active(window)) return true;
      gtk_window_present(window);
      return false;
    });
  }
  std::optional<testing::WindowManager> manager_;
};

// Text the framework sets in a text control while it is being edited: the text and caret (in
// characters) before, the new text, and where the caret belongs then.
struct TextReplacement {
  const char* before;
  int caret;
  const char* after;
  int expected;
};

}  // namespace vesk_toolkit_gtk
