// Text, value, list, outline, web and context-menu steps: value events for controls, the
// scripted operations of list and outline drivers, undo and redo, web evaluations polled across
// attempts, and context-menu items.
#include "operations.hpp"

#include "vesk_script/executor.hpp"
#include "vesk_script/menu_match.hpp"

#include <vesk_core/automation_input.hpp>
#include <vesk_core/list/actions.hpp>
#include <vesk_core/list/list_state.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/piece_ops.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/menus.hpp>
#include <vesk_core/tree_driver/outline_ops.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/event.hpp>

#include <fmt/core.h>

#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk_script::detail {

namespace {

namespace protocol = vesk_script_protocol;
using protocol::JsonValue;
using protocol::Reply;
using protocol::Step;
using vesk_core::tree::TreeOps;
using vesk_spec::Event;

// Turns a lookup or emit result into a step reply. The error is already a complete Reply, so its
// message and retry flag pass through unchanged.
Reply reply_of(const std::expected<void, Reply>& result) {
  return result ? success() : result.error();
}

// When the step asks only if the element is there: the window must have settled first.
// Answers a reply when the step ends here (not settled, or the element absent).
std::optional<Reply> settle_if_present(bool if_present, const std::string& id) {
  // Without the option no flush or settling check happens here, and the caller goes on to its own
  // lookup, which reports a missing element as an error.
  if (!if_present) return std::nullopt;
  // The flush comes first so that pending updates can add or remove the element before it is
  // looked for. Looking during a transition could take an element that is still arriving for an
  // absent one and end the step as a success.
  vesk_reactive::flush_sync();
  if (!vesk_core::tree::with_tree([](TreeOps& tree) { return tree.ui_idle(); })) {
    return Reply::fail("ui transitions still settling", true);
  }
  // Absence ends the step as a success, not as a failure. An empty optional means the element is
  // there and the caller must still do its work.
  if (!vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.find_by_id(id); })) {
    return success();
  }
  return std::nullopt;
}

// Sends text through the synthetic text path instead of emitting a value event. A key takes
// precedence over literal text and is formatted with the step's arguments; with neither, an empty
// string is sent.
Reply input(const Step::Input& op) {
  const std::string text =
      op.key ? format_key(*op.key, op.args ? &*op.args : nullptr) : op.text.value_or(std::string());
  const auto node = find(op.id);
  if (!node) return node.error();
  vesk_core::synthesize_text(*node, text);
  vesk_reactive::flush_sync();
  return success();
}

// Sends a change followed by a commit, as two separate emits with a flush after each. The element
// is looked up again for the commit, so if handling the change removes it, the step answers with
// the lookup failure.
Reply set_value(const Step::SetValue& op) {
  if (auto moved = emit(op.id, Event::ValueChanged{op.value}); !moved) return moved.error();
  return reply_of(emit(op.id, Event::ValueCommitted{op.value}));
}

// An explicit value is sent as given, without reading the control first. Without one the current
// state is probed and inverted, so a control that is on gets Toggled with false, and running the
// step twice brings it back.
Reply toggle(const Step::Toggle& op) {
  bool on = false;
  if (op.value) {
    on = *op.value;
  } else {
    const auto record = probe(op.id);
    if (!record) return record.error();
    on = !record->on_state;
  }
  return reply_of(emit(op.id, Event::Toggled{on}));
}

// Selects by index once the index has been checked against whatever the element can report: a
// picker's options or a driven list's current rows. An element that is neither gets the event
// without a range check.
Reply select(const Step::Select& op) {
  if (auto ended = settle_if_present(op.if_present, op.id)) return *ended;
  const auto node = find(op.id);
  if (!node) return node.error();
  const auto record = probe(op.id);
  if (!record) return record.error();
  const std::optional<std::string_view> kind =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_kind(*node); });
  // The picker's option count comes from the probe taken above. With 3 options the valid indexes
  // are 0 to 2, and index 3 is a final failure, unlike the row check below.
  if (kind && *kind == "vesk.picker") {
    const auto count = static_cast<std::int64_t>(record->options.size());
    if (op.index < 0 || op.index >= count) {
      return Reply::fail(fmt::format("select {}: index {} is out of range for {} options",
                                     quoted_text(op.id), op.index, count),
                         false);
    }
  }
  // A driven list selects one of the rows it has now; they may still come (the list follows its
  // source), so a row not there yet is worth waiting for.
  if (const std::shared_ptr<const vesk_core::list::ListDriver> driver =
          vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.list_driver(*node); })) {
    // Both sides are compared as signed 64-bit numbers, so a negative index is caught here before
    // the conversion to unsigned at the end.
    const auto count = static_cast<std::int64_t>(driver->row_count());
    if (op.index < 0 || op.index >= count) {
      return Reply::fail(fmt::format("select {}: index {} is out of range for {} rows",
                                     quoted_text(op.id), op.index, count),
                         true);
    }
  }
  return reply_of(emit(op.id, Event::Selected{static_cast<std::uint64_t>(op.index)}));
}

// Calls the list operation directly instead of emitting an event, because it reports why a move
// was refused. That reason goes into the message and the failure is final.
Reply reorder(const Step::Reorder& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  const auto moved = vesk_core::list::list_try_reorder(*node, op.from, op.to);
  if (!moved) {
    return Reply::fail(
        fmt::format("reorder {} {}->{}: {}", quoted_text(op.id), op.from, op.to, moved.error()),
        false);
  }
  return success();
}

// Works like reorder: the list itself accepts or refuses the row, and a refusal is final with the
// list's own reason in the message.
Reply delete_row(const Step::DeleteRow& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  const auto deleted = vesk_core::list::list_try_delete(*node, op.row);
  if (!deleted) {
    return Reply::fail(
        fmt::format("delete_row {} {}: {}", quoted_text(op.id), op.row, deleted.error()), false);
  }
  return success();
}

// Presses a swipe action on a row. The edge is trailing unless the step says leading, and any
// other word is refused before the list is touched.
Reply swipe_row(const Step::SwipeRow& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  vesk_spec::SwipeEdge edge = vesk_spec::SwipeEdge::Trailing;
  if (op.edge) {
    if (*op.edge == "leading") {
      edge = vesk_spec::SwipeEdge::Leading;
    } else if (*op.edge != "trailing") {
      return Reply::fail(fmt::format("swipe_row {}: edge {} (leading|trailing)", quoted_text(op.id),
                                     quoted_text(*op.edge)),
                         false);
    }
  }
  // The expected label is passed on together with the action index. A literal label wins over a
  // key; a key is formatted first, without arguments, and with neither the list receives no
  // expectation.
  std::optional<std::string> expected = op.label;
  if (!expected && op.key) expected = format_key(*op.key, nullptr);
  const auto pressed =
      vesk_core::list::list_try_swipe(*node, op.row, edge, op.action, std::move(expected));
  if (!pressed) {
    return Reply::fail(
        fmt::format("swipe_row {} {}: {}", quoted_text(op.id), op.row, pressed.error()), false);
  }
  return success();
}

// One function serves both directions, with true meaning redo. The flush runs only after the call
// was accepted; a refusal is final, since waiting would not install an undo stack.
Reply undo(bool redo) {
  if (!vesk_core::invoke_undo(redo)) return Reply::fail("no undo stack installed", false);
  vesk_reactive::flush_sync();
  return success();
}

// The outline driver of the element and the item of a row key.
struct Outline {
  RNode node;
  // Never null in an Outline made by outline_of, which is why item can dereference it without a
  // check. The shared ownership keeps the driver alive while the step uses it.
  std::shared_ptr<const vesk_core::tree_driver::TreeDriver> driver;

  // A driver may leave key_for_id unset. That gives the same empty answer as an unknown row, so
  // callers report both as a missing row.
  std::optional<std::uint64_t> item(const std::string& row) const {
    if (!driver->key_for_id) return std::nullopt;
    return driver->key_for_id(row);
  }
};

// The op argument is only the step name for the error message. A node without a tree driver is a
// final failure, whereas a missing element keeps the retryable failure from find.
std::expected<Outline, Reply> outline_of(std::string_view op, const std::string& id) {
  const auto node = find(id);
  if (!node) return std::unexpected(node.error());
  auto driver = vesk_core::tree_driver::tree_driver(*node);
  if (!driver) {
    return std::unexpected(
        Reply::fail(fmt::format("{} {}: no tree at this node", op, quoted_text(id)), false));
  }
  return Outline{*node, std::move(driver)};
}

// The row key is translated to the driver's item number, and the change then goes out as a
// Disclosure event. A row that is not found can be retried, since the outline may gain it later.
Reply expand(const Step::Expand& op) {
  const auto outline = outline_of("expand", op.id);
  if (!outline) return outline.error();
  const auto item = outline->item(op.row);
  if (!item) {
    return Reply::fail(fmt::format("expand {}: no row {}", quoted_text(op.id), quoted_text(op.row)),
                       true);
  }
  return reply_of(emit(op.id, Event::Disclosure{*item, op.expanded}));
}

// Resolves the moved row and the optional parent row to item numbers before the move is tried, so
// an unresolved key leaves the outline untouched.
Reply tree_move(const Step::TreeMove& op) {
  const auto outline = outline_of("tree_move", op.id);
  if (!outline) return outline.error();
  const auto item = outline->item(op.row);
  if (!item) {
    return Reply::fail(
        fmt::format("tree_move {}: no row {}", quoted_text(op.id), quoted_text(op.row)), true);
  }
  // Stays empty when the step names no parent. A parent that is named but not found stops the step
  // below, so a wrong key is not mistaken for having no parent.
  std::optional<std::uint64_t> parent;
  if (op.parent) {
    parent = outline->item(*op.parent);
    if (!parent) {
      return Reply::fail(fmt::format("tree_move {}: no parent row {}", quoted_text(op.id),
                                     quoted_text(*op.parent)),
                         true);
    }
  }
  // Both keys are known by now, so a refusal concerns the move itself and is final, unlike the
  // missing rows above.
  const auto moved = vesk_core::tree_driver::tree_try_move(outline->node, *item, parent, op.index);
  if (!moved) {
    return Reply::fail(
        fmt::format("tree_move {} {}: {}", quoted_text(op.id), quoted_text(op.row), moved.error()),
        false);
  }
  return success();
}

// A web evaluation asked for by an earlier attempt: the engine's answer arrives in `result`.
struct PendingEval {
  // Counts only the attempts that found no answer; the attempt that asked is not counted.
  std::uint32_t polls = 0;
  // The cell is shared with the engine's callback. If this entry is dropped first, the callback
  // still owns the cell, and a late answer lands there without reaching any later attempt.
  std::shared_ptr<std::optional<vesk_core::piece_ops::OperationResult>> result;
};

// The number of attempts that may find an evaluation still unanswered before it is asked again.
constexpr std::uint32_t kMaxEvalPolls = 25;

// Holds the evaluations in flight, keyed by element id and script text. The map is per thread, so
// the attempts of one step must run on the same thread to find their entry, and two steps with the
// same id and script share one evaluation.
std::map<std::pair<std::string, std::string>, PendingEval>& web_evals() {
  thread_local std::map<std::pair<std::string, std::string>, PendingEval> evals;
  return evals;
}

// Spreads one evaluation over several attempts, because the answer arrives by callback and the
// step does not block. The first attempt asks and reports a retryable failure; later ones look at
// the cell, and the one that finds an answer consumes and judges it.
Reply web_eval(const Step::WebEval& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  auto& evals = web_evals();
  const std::pair<std::string, std::string> entry_key{op.id, op.script};
  const auto awaiting = [&] {
    return Reply::fail(fmt::format("web_eval {}: awaiting the engine", quoted_text(op.id)), true);
  };
  auto found = evals.find(entry_key);
  if (found == evals.end()) {
    // The callback captures the shared pointer by value, not a reference to the map entry, since
    // the entry may be erased before the answer comes.
    auto cell = std::make_shared<std::optional<vesk_core::piece_ops::OperationResult>>();
    const bool asked = vesk_core::piece_ops::piece_operation(
        *node, vesk_core::piece_ops::kWebViewEval, op.script,
        [cell](vesk_core::piece_ops::OperationResult answer) { *cell = std::move(answer); });
    // Nothing has been stored yet at this point, so a refused request leaves no entry behind that
    // later attempts would wait on.
    if (!asked) {
      return Reply::fail(
          fmt::format("web_eval {}: not a web view (or no webview piece registered an evaluator)",
                      quoted_text(op.id)),
          false);
    }
    // The entry is answered on the next attempt at the earliest, even if the callback has already
    // filled the cell.
    evals.emplace(entry_key, PendingEval{0, std::move(cell)});
    return awaiting();
  }
  if (!found->second.result->has_value()) {
    // With the limit at 25, attempt 1 asks, attempts 2 to 26 raise the count to 25, attempt 27
    // raises it to 26 and drops the entry, and attempt 28 asks again.
    if (++found->second.polls > kMaxEvalPolls) evals.erase(found);
    return awaiting();
  }
  // The answer is moved out before the entry is erased, because erasing releases the map's hold on
  // the cell. Erasing before the result is judged makes a retry after an error or mismatch run the
  // script anew instead of rereading the old answer.
  const vesk_core::piece_ops::OperationResult answer = std::move(**found->second.result);
  evals.erase(found);
  if (!answer) {
    return Reply::fail(fmt::format("web_eval {}: {}", quoted_text(op.id), answer.error()), true);
  }
  std::string result = *answer;
  // Only a JSON string is unwrapped, so the answer "abc" with its quotes is compared as abc.
  // Numbers, objects and text that does not parse are compared exactly as the engine returned
  // them.
  if (const auto parsed = JsonValue::parse(result);
      parsed && parsed->kind() == JsonValue::Kind::String) {
    result = std::string(parsed->as_string());
  }
  std::optional<std::string> mismatch;
  // When both conditions are given, both must hold: the exact text is compared only after the
  // substring was found. With neither, an answer without an error is enough.
  if (op.contains && result.find(*op.contains) == std::string::npos) {
    mismatch = fmt::format("result {} does not contain {}", quoted_text(result),
                           quoted_text(*op.contains));
  } else if (op.text && result != *op.text) {
    mismatch = fmt::format("result {}, expected {}", quoted_text(result), quoted_text(*op.text));
  }
  if (mismatch) {
    return Reply::fail(fmt::format("web_eval {}: {}", quoted_text(op.id), *mismatch), true);
  }
  return success();
}

// Chooses an item from the element's own menu and runs its action without showing the menu. The
// menu is built anew on each attempt, so items that appear or become enabled later are seen by a
// retry.
Reply context_menu(const Step::ContextMenu& op) {
  if (auto ended = settle_if_present(op.if_present, op.id)) return *ended;
  const auto node = find(op.id);
  if (!node) return node.error();
  const std::optional<vesk_core::tree::MenuFn> builder =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.context_menu_of(*node); });
  if (!builder) {
    return Reply::fail(fmt::format("context_menu {}: the element has no menu", quoted_text(op.id)),
                       true);
  }
  // The builder runs after with_tree has returned, not inside the tree access. It is given the
  // point (0, 0), so a menu that depends on the position is built for that point.
  const std::vector<vesk_spec::MenuItem> items = (*builder)(vesk_geometry::Point{0, 0});

  std::string label;
  std::optional<std::string_view> key;
  std::optional<std::string_view> item_id;
  // The first selector present wins, in the order item_id, item, key. For a key both the formatted
  // label and the raw key are passed on, while for an item_id the label stays empty.
  if (op.item_id) {
    item_id = *op.item_id;
  } else if (op.item) {
    label = *op.item;
  } else if (op.key) {
    label = format_key(*op.key, nullptr);
    key = *op.key;
  } else {
    return Reply::fail("context_menu: needs `item_id:`, `item:` or `key:`", false);
  }
  // Each path segment is offered both as written and as formatted text, so a path can name a
  // submenu by its label or by its key.
  std::vector<std::pair<std::string, std::string>> path;
  if (op.path) {
    for (const std::string& segment : *op.path) {
      path.emplace_back(segment, format_key(segment, nullptr));
    }
  }
  const std::vector<MenuMatch> matches = find_menu_actions(items, label, key, item_id, path);
  const std::string wanted =
      op.item_id ? fmt::format("id {}", quoted_text(*op.item_id)) : quoted_text(label);
  const std::string element = quoted_text(op.id);
  // The order of the checks matters: the match is read only once exactly one remains. A missing
  // item can be retried because the menu may change, but several matches need a more exact step
  // and are final.
  if (matches.empty()) {
    return Reply::fail(fmt::format("context_menu {}: no item {}", element, wanted), true);
  }
  if (matches.size() > 1) {
    return Reply::fail(fmt::format("context_menu {}: {} is ambiguous; add a path", element, wanted),
                       false);
  }
  const MenuMatch& match = matches.front();
  // Tested before the enabled state, so a native item that is also disabled gets the final answer
  // and is not retried in vain.
  if (match.action == 0) {
    return Reply::fail(
        fmt::format("context_menu {}: {} runs a native command (no vesk action)", element, wanted),
        false);
  }
  if (!match.enabled) {
    return Reply::fail(fmt::format("context_menu {}: {} is disabled", element, wanted), true);
  }
  // The flush follows the dispatch so that updates caused by the action are applied before the
  // step reports success.
  vesk_core::menu::dispatch_menu_action(match.action);
  vesk_reactive::flush_sync();
  return success();
}

}  // namespace

// Picks the handler from the alternative held by the step. The tests are if constexpr because each
// alternative has its own fields, and a branch for another type would not compile for it.
std::optional<Reply> run_control_step(const Step& step) {
  return std::visit(
      [](const auto& op) -> std::optional<Reply> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::Submit>) {
          return reply_of(emit(op.id, Event::Submitted{}));
        } else if constexpr (std::is_same_v<T, Step::Input>) {
          return input(op);
        } else if constexpr (std::is_same_v<T, Step::SetValue>) {
          return set_value(op);
        } else if constexpr (std::is_same_v<T, Step::Toggle>) {
          return toggle(op);
        } else if constexpr (std::is_same_v<T, Step::Activate>) {
          return reply_of(emit(op.id, Event::RowActivated{op.index}));
        } else if constexpr (std::is_same_v<T, Step::Select>) {
          return select(op);
        } else if constexpr (std::is_same_v<T, Step::Reorder>) {
          return reorder(op);
        } else if constexpr (std::is_same_v<T, Step::Undo>) {
          return undo(false);
        } else if constexpr (std::is_same_v<T, Step::Redo>) {
          return undo(true);
        } else if constexpr (std::is_same_v<T, Step::Expand>) {
          return expand(op);
        } else if constexpr (std::is_same_v<T, Step::TreeMove>) {
          return tree_move(op);
        } else if constexpr (std::is_same_v<T, Step::DeleteRow>) {
          return delete_row(op);
        } else if constexpr (std::is_same_v<T, Step::SwipeRow>) {
          return swipe_row(op);
        } else if constexpr (std::is_same_v<T, Step::WebEval>) {
          return web_eval(op);
        } else if constexpr (std::is_same_v<T, Step::ContextMenu>) {
          return context_menu(op);
        } else {
          // An empty result means that the step belongs to another family, which lets the executor
          // offer it to the next runner. It is not a failure.
          return std::nullopt;
        }
      },
      step.value);
}

}  // namespace vesk_script::detail
