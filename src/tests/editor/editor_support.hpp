// Test support for the planner's screens on the recording back end: a window tree with a main
// queue, the planner's catalog, a scene over a private in-memory database (today fixed), and
// helpers that build a piece, find nodes by element id and read what they show.
#pragma once

#include "support/main_queue.hpp"
#include "support/tree_fixture.hpp"

#include <veskapp/database.hpp>
#include <veskapp/res/catalog.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_localization_ui/install.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/event.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::editor::testing {

using vesk_core::tree::RNode;

inline constexpr std::string_view kToday = "2026-03-10";
inline constexpr std::string_view kYesterday = "2026-03-09";

class ScreenFixture : public vesk_core::testing::TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    ::unsetenv("VESK_LOCALE");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [tag, text] : res::catalogs()) pairs.emplace_back(tag, text);
    vesk_localization_ui::install(res::kCatalogLocale, pairs);
    initial_scope_ =
        vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
    vesk_core::windows::adopt_initial_window(root(), initial_scope_);
    vesk_core::tree::EventRoutes routes;
    vesk_core::present::plug_into(routes);
    vesk_core::tree::set_event_routes(std::move(routes));
    scope_ = vesk_reactive::Scope::create_child(vesk_reactive::Scope::root());
    auto database = database::Database::open(vesk_persistence::Sqlite{});
    ASSERT_TRUE(database.has_value()) << database.error().message;
    auto opened = scope_.enter([&] { return scene::Scene::open(std::move(*database)); });
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    scene_.emplace(std::move(*opened));
    scene_->today.set(std::string(kToday));
    flush();
    toolkit_->clear_log();
  }
  void TearDown() override {
    scope_.dispose();
    scene_.reset();
    TreeFixture::TearDown();
  }

  const scene::Scene& scene() const { return *scene_; }

  RNode build(vesk_core::build::AnyPiece piece) {
    const RNode node = scope_.enter([&] {
      vesk_core::build::BuildCx cx{root()};
      return vesk_core::build::build_piece(std::move(piece), cx);
    });
    flush();
    return node;
  }
  // Runs the turn's effects, then the jobs it posted, then the effects of what they wrote.
  void flush() {
    vesk_reactive::flush_sync();
    queue_.run_until_idle();
    vesk_reactive::flush_sync();
  }

  // A new item; fails the test when it cannot be made.
  std::string made(model::Kind kind, std::string title, std::string_view parent = {}) {
    auto id = scene().create(kind, std::move(title), parent);
    EXPECT_TRUE(id.has_value()) << scene().status.get_untracked();
    flush();
    return id.value_or(std::string());
  }
  // The stored text of a field, "<missing>" for a missing item.
  std::string stored(std::string_view id, std::string_view field) const {
    auto document = scene().database->get(id);
    if (!document || !*document) return "<missing>";
    return std::string((*document)->get(field));
  }
  void edit(std::string_view id, std::string_view field, std::string value) {
    scene().edit(id, field, std::move(value));
    flush();
  }

  std::vector<RNode> subtree(RNode node) const {
    std::vector<RNode> all{node};
    const auto* data = tree_->node_data(node);
    if (data == nullptr) return all;
    for (RNode child : data->children) {
      for (RNode inner : subtree(child)) all.push_back(inner);
    }
    return all;
  }
  std::vector<RNode> with_id(RNode node, std::string_view id) const {
    std::vector<RNode> found;
    for (RNode each : subtree(node)) {
      const auto* data = tree_->node_data(each);
      if (data != nullptr && data->element_id && *data->element_id == id) found.push_back(each);
    }
    return found;
  }
  bool has(RNode node, std::string_view id) const { return !with_id(node, id).empty(); }
  RNode only(RNode node, std::string_view id) {
    const std::vector<RNode> found = with_id(node, id);
    EXPECT_EQ(found.size(), 1u) << id;
    return found.empty() ? node : found.front();
  }
  vesk_core::tree::NodeProbe probe(RNode node) const {
    return tree_->node_probe(node).value_or(vesk_core::tree::NodeProbe{});
  }
  // The node's element kind ("vesk.button", …).
  std::string kind_of(RNode node) const {
    const auto* data = tree_->node_data(node);
    return data != nullptr ? std::string(data->kind) : std::string();
  }
  // The native view of the node; null for a node without one.
  const vesk_testing::RecordedView* recorded(RNode node) const {
    return toolkit_->view_of(vesk_core::tree::to_node_id(node));
  }
  // The texts every node of the subtree shows (labels, titles, field texts), in tree order,
  // without the isolation marks around message arguments.
  std::vector<std::string> texts(RNode node) const {
    std::vector<std::string> found;
    for (RNode each : subtree(node)) {
      const auto probed = tree_->node_probe(each);
      if (probed && !probed->text.empty()) {
        found.push_back(vesk_localization::strip_isolates(probed->text));
      }
    }
    return found;
  }
  // The first node of the subtree showing the text (the subtree's root when none does).
  RNode showing(RNode node, std::string_view text) const {
    for (RNode each : subtree(node)) {
      const auto probed = tree_->node_probe(each);
      if (probed && vesk_localization::strip_isolates(probed->text) == text) return each;
    }
    ADD_FAILURE() << "nothing shows " << text;
    return node;
  }
  bool shows(RNode node, std::string_view text) const {
    for (const std::string& each : texts(node)) {
      if (each == text) return true;
    }
    return false;
  }

  void emit(RNode node, const vesk_spec::Event& event) {
    toolkit_->emit(vesk_core::tree::to_node_id(node), event);
    flush();
  }
  void press(RNode node) { emit(node, vesk_spec::Event(vesk_spec::Event::Activated{})); }
  void toggle(RNode node, bool on) { emit(node, vesk_spec::Event(vesk_spec::Event::Toggled{on})); }
  void pick(RNode node, std::uint64_t row) {
    emit(node, vesk_spec::Event(vesk_spec::Event::Selected{row}));
  }
  // Types the text into a field (one edit) without ending the editing.
  void type(RNode node, std::string text) {
    emit(node, vesk_spec::Event(vesk_spec::Event::TextChanged{std::move(text)}));
  }
  void submit(RNode node) { emit(node, vesk_spec::Event(vesk_spec::Event::Submitted{})); }

  vesk_core::testing::MainQueue queue_;
  vesk_reactive::Scope initial_scope_;
  vesk_reactive::Scope scope_;
  std::optional<scene::Scene> scene_;
};

}  // namespace veskapp::editor::testing
