// Input controls on the recording back end: a binding that logs every write by kind before it
// reaches its signal, and a fixture that injects native events and reads patches and probes.
#pragma once

#include "modifier_fixture.hpp"

#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/controls/datetime.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/renderer.hpp>

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_pieces::control_testing {

using vesk_core::tree::RNode;

inline std::string describe(const std::string& value) {
  return value;
}
inline std::string describe(bool value) {
  return value ? "true" : "false";
}
inline std::string describe(double value) {
  return fmt::format("{}", value);
}
inline std::string describe(const vesk_spec::controls::datetime::VeskDate& date) {
  return vesk_spec::controls::datetime::to_string(date);
}

// A binding over a signal that logs "write x", "commit x", "preview x" or "teardown x" (shared
// log, so that copies log into one list). The teardown write is discarded, as a signal does.
template <typename T>
struct LoggedBinding {
  vesk_reactive::Signal<T> signal;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();

  T peek() const { return signal.peek(); }
  T read() const { return signal.read(); }
  void write(T value) { note("write", std::move(value)); }
  void write_commit(T value) { note("commit", std::move(value)); }
  void write_preview(T value) { note("preview", std::move(value)); }
  void write_teardown(T value) { log->push_back("teardown " + describe(value)); }

 private:
  void note(const char* kind, T value) {
    log->push_back(std::string(kind) + " " + describe(value));
    signal.set(std::move(value));
  }
};

class ControlFixture : public modifier_testing::ModifierFixture {
 protected:
  // The extension kinds are drawn by renderers; these record the creation record and patches.
  void SetUp() override {
    ModifierFixture::SetUp();
    for (std::string_view kind :
         {std::string_view("vesk.piece.combobox"), std::string_view("vesk.piece.datepicker")}) {
      toolkit_->registry().register_renderer(vesk_spec::Renderer<vesk_testing::RecordingToolkit>{
          .kind = kind,
          .realize =
              [](vesk_testing::RecordingToolkit&, const vesk_spec::AnyRecord& props,
                 vesk_spec::NodeId) {
                vesk_spec::View view = vesk_spec::View::make<vesk_testing::RecordedView>();
                view.as<vesk_testing::RecordedView>()->edit_props() = props;
                return view;
              },
          .update = [](vesk_testing::RecordingToolkit&, const vesk_spec::View&,
                       const vesk_spec::AnyRecord&) {},
      });
    }
  }

  void flush() { vesk_reactive::flush_sync(); }
  void emit(RNode node, const vesk_spec::Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  template <typename Patch>
  std::vector<Patch> patches(RNode node) const {
    return view_of(node).patches_of<Patch>();
  }
  std::string probe_text(RNode node) const { return tree_->node_probe(node)->text; }
  // Measures the node, so that a later patch's re-measure request shows.
  void settle(RNode node) {
    measure(node, std::nullopt, std::nullopt);
    ASSERT_FALSE(needs_measure(node));
  }
  bool needs_measure(RNode node) const { return data(node).needs_measure; }
};

}  // namespace vesk_pieces::control_testing
