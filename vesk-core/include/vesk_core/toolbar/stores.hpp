// The toolbar module's per-thread stores: the contributions pieces make to window toolbars, the
// value handlers of toolbar controls, the pages and the window being built, and the state of
// composition (each window's composed model, what its back end shows, slot ids and their
// targets, and the flags that keep recomposition serial and batched).
#pragma once

#include <vesk_core/root.hpp>
#include <vesk_core/tree/node.hpp>

#include <vesk_spec/toolbar.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_core::toolbar {

using tree::RNode;

// The pane of a window a toolbar item sits over: 0 the whole window, 1 the sidebar, 2 the content
// column, 3 the detail column.
using ToolbarColumn = std::uint8_t;

// Whether a contribution is shown now; called untracked during composition.
using Gate = std::shared_ptr<const std::function<bool()>>;
// Receives the values a toolbar control reports.
using ValueHandler = std::shared_ptr<const std::function<void(const vesk_spec::ToolbarValue&)>>;

// Orders node keys by slot index, then version.
struct NodeLess {
  bool operator()(RNode a, RNode b) const {
    return std::tie(a.index, a.version) < std::tie(b.index, b.version);
  }
};

// What a contribution addresses: a window (by its root) or a navigation page (by its node).
struct Chrome {
  enum class Case : std::uint8_t { Window = 0, Page = 1 };
  Case which = Case::Window;
  RNode node;

  static Chrome window(RNode root) { return {Case::Window, root}; }
  static Chrome page(RNode page) { return {Case::Page, page}; }
  bool is_window() const { return which == Case::Window; }
  bool operator==(const Chrome&) const = default;
};

// A shared holder of a window root: contributions registered beneath a scope that provides one
// belong to the window it holds now, and move with it.
class DocumentWindow {
 public:
  static DocumentWindow make(RNode node);
  RNode get() const { return *node_; }
  // Holds `node`; recomposition is scheduled when it differs from the node held.
  void set(RNode node) const;
  bool operator==(const DocumentWindow& other) const { return node_ == other.node_; }

 private:
  explicit DocumentWindow(std::shared_ptr<RNode> node) : node_(std::move(node)) {}
  std::shared_ptr<RNode> node_;
};

// One registered list of items.
struct Contribution {
  std::vector<vesk_spec::ToolbarItem> items;
  RNode window;
  std::uint64_t order = 0;  // the registration token
  std::optional<DocumentWindow> document;
  Gate gate;
  Chrome chrome;

  // The document's window when there is one, else the window of the registration.
  RNode window_root() const { return document ? document->get() : window; }
};

// One navigation page whose content is being built.
struct PageFrame {
  RNode page;
  RNode window;
  Gate gate;
  ToolbarColumn column = 0;
};

// The slot of one item (by its key) in one window.
struct SlotKey {
  RNode window;
  std::string key;
  bool operator<(const SlotKey& other) const {
    if (window != other.window) return NodeLess{}(window, other.window);
    return key < other.key;
  }
};

using Items = std::vector<vesk_spec::ToolbarItem>;

struct TlsGroupSlots {
  LoanedCell<std::map<std::uint64_t, Contribution>> contributions;
  PlainCell<std::uint64_t> next_token{1};
  LoanedCell<std::unordered_map<std::uint64_t, ValueHandler>> value_actions;
  LoanedCell<std::vector<PageFrame>> page_stack;
  // The root of the window whose content is being built, while it is.
  PlainCell<std::optional<RNode>> building;
  PlainCell<bool> recompose_pending{false};
  // Composed models by window (always the window case), in order of first composition; an item's
  // action id there is already its slot id.
  LoanedCell<std::vector<std::pair<Chrome, Items>>> models;
  // What each window's back end last accepted.
  LoanedCell<std::map<RNode, Items, NodeLess>> delivered;
  LoanedCell<std::map<SlotKey, std::uint64_t>> slot_ids;
  LoanedCell<std::unordered_map<std::uint64_t, std::uint64_t>> slot_targets;
  PlainCell<bool> recomposing{false};
  PlainCell<bool> recompose_again{false};
};

}  // namespace vesk_core::toolbar

VESK_CORE_ROOT_GROUP(vesk_core::toolbar::TlsGroupSlots)

namespace vesk_core::toolbar {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::contributions> CONTRIBUTIONS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_token> NEXT_TOKEN{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::value_actions> VALUE_ACTIONS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::page_stack> PAGE_STACK{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::building> BUILDING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::recompose_pending> RECOMPOSE_PENDING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::models> MODELS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::delivered> DELIVERED{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::slot_ids> SLOT_IDS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::slot_targets> SLOT_TARGETS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::recomposing> RECOMPOSING{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::recompose_again> RECOMPOSE_AGAIN{};

}  // namespace vesk_core::toolbar
