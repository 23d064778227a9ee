// Building pieces on the recording back end: the core's element-tree fixture, a scope of the
// test's own that is disposed before the tree goes, and small pieces of known size.
#pragma once

#include "support/layout_fixture.hpp"

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>

#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/props.hpp>

#include <memory>
#include <string>
#include <vector>

namespace vesk_pieces::testing {

using vesk_core::build::AnyPiece;
using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

// A view-less node that measures at a fixed size.
struct Block {
  vesk_geometry::Size size;
  RNode build(BuildCx& cx) && {
    return cx.layout_only(std::make_shared<vesk_core::testing::Probe>(size), {}, false);
  }
};

// A native label.
struct Label {
  std::string text;
  RNode build(BuildCx& cx) && {
    vesk_spec::props::LabelProps props;
    props.text = std::move(text);
    return cx.leaf(vesk_spec::kind::kLabel, props, {});
  }
};

class PieceFixture : public vesk_core::testing::LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
  }
  void TearDown() override {
    scope_.dispose();
    LayoutFixture::TearDown();
  }

  // Builds the piece under the window root inside the test's scope.
  template <typename P>
  RNode build(P piece) {
    return scope_.enter([&] {
      BuildCx cx{root()};
      return vesk_core::build::build_piece(std::move(piece), cx);
    });
  }
  std::vector<RNode> children(RNode node) const {
    const auto* data = tree_->node_data(node);
    return data != nullptr ? data->children : std::vector<RNode>{};
  }
  std::size_t child_count(RNode node) const { return children(node).size(); }
  bool exists(RNode node) const { return tree_->node_exists(node); }
  void flush() { vesk_reactive::flush_sync(); }

  vesk_reactive::Scope scope_;
};

}  // namespace vesk_pieces::testing
