// A shown window of the GTK toolkit for tests that need real widgets.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/event.hpp"
#include "vesk_spec/window.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"
#include "vesk_toolkit_gtk/testing.hpp"

namespace vesk_toolkit_gtk {

class ShownWindowTest : public ::testing::Test {
 protected:
  // The sink records into this test: windows outliving it (the first window stays) report to
  // no one afterwards.
  ~ShownWindowTest() override { toolkit.set_event_sink(nullptr); }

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

}  // namespace vesk_toolkit_gtk
