// A driven native list over the recording back end: rows with key tokens a test edits, a driver
// whose builders record into the cell journal, and the list's data source as the back end holds
// it. Events that reach the list node are collected.
#pragma once

#include "cell_fixture.hpp"

#include <vesk_core/list/list_state.hpp>
#include <vesk_core/list/section_map.hpp>

#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace vesk_core::testing {

class ListFixture : public CellFixture {
 protected:
  void SetUp() override {
    CellFixture::SetUp();
    tokens_.resize(10);
    std::iota(tokens_.begin(), tokens_.end(), 100);
  }

  // Rows with the tokens in `tokens_`, built as "row"; every row the driver is asked about is
  // noted in `asked_`.
  list::ListDriver driver() {
    list::ListDriver made;
    made.count = [this] { return static_cast<std::uint64_t>(tokens_.size()); };
    made.key_at = [this](std::uint64_t row) {
      asked_.push_back(row);
      return row < tokens_.size() ? tokens_[row] : 0;
    };
    made.build_row = [this](std::uint64_t row, RNode host) {
      asked_.push_back(row);
      return build("row", row, host);
    };
    return made;
  }
  // The driver with sections of two rows each (section token row / 2), headers built as
  // "header".
  list::ListDriver sectioned() {
    list::ListDriver made = driver();
    made.sections = list::ListSectionsDriver{
        [](std::uint64_t row) { return row / 2; },
        [this](std::uint64_t row, RNode host) { return build("header", row, host); }};
    return made;
  }

  // A list node under the root that fills what it is given, whose events land in `events_`.
  RNode list_node(bool with_view = true) {
    const RNode list =
        tree_->create_node("vesk.list", vesk_spec::props::ListProps{}, std::make_shared<Fill>(), {},
                           with_view, true, vesk_reactive::Scope::current());
    tree_->attach(root(), list);
    tree_->on_event(list, std::make_shared<const std::function<void(const vesk_spec::Event&)>>(
                              [this](const vesk_spec::Event& event) { events_.push_back(event); }));
    return list;
  }
  RNode installed(list::ListDriver made) {
    const RNode list = list_node();
    tree_->install_list(list, std::move(made));
    return list;
  }

  const vesk_spec::ListSource& source(RNode list) { return *view_of(list).rows().list_source; }
  std::vector<void*> show(RNode list, std::uint64_t first, std::uint64_t count) {
    return toolkit_->show_rows(*tree_->node_handle_any(list), first, count);
  }
  list::BoundCell& cell(RNode list, void* native) {
    return tree_->list_states().at(list).cells.at(key(native));
  }
  std::vector<vesk_spec::props::ListPatch> list_patches(RNode list) {
    return view_of(list).patches_of<vesk_spec::props::ListPatch>();
  }

  std::vector<std::uint64_t> tokens_;
  std::vector<std::uint64_t> asked_;
  std::vector<vesk_spec::Event> events_;
};

}  // namespace vesk_core::testing
