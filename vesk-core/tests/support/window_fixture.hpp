// A tree over the recording back end with the first window adopted, a main queue for posted
// work, and small content pieces for opened windows.
#pragma once

#include "main_queue.hpp"
#include "tree_fixture.hpp"

#include <vesk_core/build.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_spec/lifecycle.hpp>

namespace vesk_core::testing {

class WindowFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    initial_scope_ =
        vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
    windows::adopt_initial_window(root(), initial_scope_);
    lifecycle::on_lifecycle(vesk_spec::Lifecycle::WillTerminate, [this] { ++terminations_; });
    toolkit_->clear_log();
  }
  void TearDown() override {
    status::reset_status();
    lifecycle::reset_handlers();
    TreeFixture::TearDown();
  }

  // A piece of one leaf of the kind "test.block" (sized through the toolkit's table).
  static build::AnyPiece block() {
    return build::PieceFn{[](build::BuildCx& cx) {
      return cx.leaf("test.block", vesk_spec::AnyRecord{}, layout::LayoutFlex{});
    }};
  }
  // Content that counts its builds.
  windows::ContentFn counted(int& builds) {
    return windows::content_fn([&builds] {
      ++builds;
      return block();
    });
  }
  vesk_spec::NodeId id_of(windows::WindowHandle handle) const {
    return tree::to_node_id(handle.node());
  }

  MainQueue queue_;
  vesk_reactive::Scope initial_scope_;
  int terminations_ = 0;
};

}  // namespace vesk_core::testing
