// The undo stack installed behind the system's Undo and Redo commands, on the recording back end.
#include <gtest/gtest.h>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_model/store.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/scope.hpp>

#include "vesk/undo.hpp"
#include "vesk_testing/recording_toolkit.hpp"

#include <memory>

namespace vesk {
namespace {

// A row with an integer key and one number field.
struct Item {
  std::uint64_t id = 0;
  std::int64_t amount = 0;

  vesk_model::Key key() const { return vesk_model::Key::integer(id); }
  std::uint64_t handle() const { return id; }
  // An unknown field name gives an empty value.
  vesk_model::AnyValue read_field(std::string_view name) const {
    if (name == "amount") return vesk_model::AnyValue::of(amount);
    return {};
  }
  // Checks the name and the value's type before assigning, so a refused call leaves the row as it
  // was.
  bool apply_field(std::string_view name, const vesk_model::AnyValue& value) {
    const std::int64_t* given = value.get<std::int64_t>();
    if (name != "amount" || given == nullptr) return false;
    amount = *given;
    return true;
  }
  friend bool operator==(const Item&, const Item&) = default;
};

using ItemStore = vesk_model::Store<vesk_model::Keyed<Item>>;

// Row 1 must be in the store, as the result of get is dereferenced unchecked. The read is
// untracked and so makes nothing depend on the store.
std::int64_t amount_of(const ItemStore& store) {
  return store.with_untracked([](const vesk_model::Keyed<Item>& rows) { return rows.get(1)->amount; });
}

TEST(InstallUndo, TheCommandsUndoAndRedoTheStackAndTheBackEndShowsItsLabels) {
  auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
  // The tree takes ownership of the toolkit below; this plain pointer is for reading the recorded
  // state while the tree is installed.
  vesk_testing::RecordingToolkit* toolkit = owned.get();
  const vesk_spec::View root = toolkit->open_first_window(vesk_spec::WindowOptions{});
  vesk_core::tree::install_tree(
      std::make_unique<vesk_core::tree::Tree>(std::move(owned), root, 480, 640));

  ItemStore store(21);
  // Filled before the stack watches the store, so the first row is not a step to undo.
  store.populate({Item{1, 10}});
  vesk_model::UndoStack stack(10);
  stack.watch(store);
  const vesk_reactive::Scope scope = vesk_reactive::Scope::detached();
  // install_undo works in the current reactive scope, so it is called inside one that the test can
  // dispose of.
  scope.enter([&] { install_undo(stack); });
  // The fields are the undo label, the redo label, can-undo and can-redo; after the write below
  // they read "Amount", "", true, false.
  EXPECT_EQ(toolkit->undo_state(), (vesk_spec::UndoState{"", "", false, false}));

  store.write_field(1, "amount", [](Item& item) { item.amount = 11; });
  vesk_reactive::flush_sync();  // the turn ends: one unit
  EXPECT_EQ(toolkit->undo_state(), (vesk_spec::UndoState{"Amount", "", true, false}));

  // False asks for undo and true for redo. Undoing takes the amount from 11 back to 10 and moves
  // the label "Amount" to the redo side.
  EXPECT_TRUE(vesk_core::invoke_undo(false));
  vesk_reactive::flush_sync();
  EXPECT_EQ(amount_of(store), 10);
  EXPECT_EQ(toolkit->undo_state(), (vesk_spec::UndoState{"", "Amount", false, true}));

  // The Redo menu command runs through the same bridge.
  vesk_core::dispatch_undo_invoke(true);
  vesk_reactive::flush_sync();
  EXPECT_EQ(amount_of(store), 11);
  EXPECT_EQ(toolkit->undo_state(), (vesk_spec::UndoState{"Amount", "", true, false}));

  // Taken down in reverse order of the setup: the scope holding the bridge first, then the tree
  // with the toolkit.
  scope.dispose();
  vesk_core::tree::uninstall_tree();
}

}  // namespace
}  // namespace vesk
