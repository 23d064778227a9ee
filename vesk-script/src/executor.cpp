/*
 * Runs one scripted step against the live element tree and turns the outcome into a Reply. Before
 * anything runs, exec notes what evidence the step could give and whether an optional element is
 * present; run_operation then answers the step itself or offers it to the input, control, check
 * and window runners, taking the first reply. The lookup helpers report a missing element as a
 * retryable failure, which callers can pass on unchanged. After a success, exec resolves the
 * step's first element reference in the id catalog, which is built once and shared by the whole
 * process.
 */
#include "vesk_script/executor.hpp"

#include "vesk_script/memory.hpp"

#include "operations.hpp"

#include <vesk_core/element_id.hpp>
#include <vesk_core/test_switches.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/flush.hpp>

#include <fmt/core.h>

#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_script {

namespace protocol = vesk_script_protocol;
using protocol::JsonValue;
using protocol::Step;
using protocol::ids::EvidenceClass;
using vesk_core::tree::TreeOps;

// Writes the text as a JSON string, so quotes and control characters inside an id stay readable in
// a message: a"b becomes "a\"b".
std::string quoted_text(std::string_view text) {
  return JsonValue(text).dump();
}

// Absence is marked as retryable because the element may be mounted later. Callers that accept
// absence have to ask the tree directly instead.
std::expected<RNode, Reply> find(std::string_view id) {
  const std::optional<RNode> node =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.find_by_id(id); });
  if (!node)
    return std::unexpected(Reply::fail(fmt::format("no element {}", quoted_text(id)), true));
  return *node;
}

// Finds the node and reads its record in two separate tree accesses. The record is therefore
// checked again, and a node lost in between gives a retryable failure instead of an empty record.
std::expected<vesk_core::tree::NodeProbe, Reply> probe(std::string_view id) {
  const auto node = find(id);
  if (!node) return std::unexpected(node.error());
  auto record = vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_probe(*node); });
  if (!record) return std::unexpected(Reply::fail("element vanished", true));
  return std::move(*record);
}

// Visible here means a frame with positive width and height. Neither the position in the window
// nor covering elements are considered.
std::expected<void, Reply> visible(std::string_view id) {
  const auto node = find(id);
  if (!node) return std::unexpected(node.error());
  const auto frame =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_frame(*node); });
  // The comparisons are negated instead of written as <= 0 so that a size that is not a number
  // also counts as not visible.
  if (!frame || !(frame->size.width > 0) || !(frame->size.height > 0)) {
    return std::unexpected(
        Reply::fail(fmt::format("{} has no visible frame", quoted_text(id)), true));
  }
  return {};
}

// The point is relative to the element: the frame's origin is not added. Without a given point the
// centre is used, so a 200 by 40 frame gives (100, 20); an element without a frame falls back to
// (0, 0).
vesk_geometry::Point point_in(RNode node, std::optional<protocol::Point> at) {
  if (at) return vesk_geometry::Point{at->x, at->y};
  const auto frame =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_frame(node); });
  if (!frame) return vesk_geometry::Point{0, 0};
  return vesk_geometry::Point{frame->size.width / 2, frame->size.height / 2};
}

// Queues the event for the element and flushes before returning, so a following lookup or emit
// sees its effects. Success means that the event was queued and flushed, not that a handler
// accepted it.
std::expected<void, Reply> emit(std::string_view id, const vesk_spec::Event& event) {
  const auto node = find(id);
  if (!node) return std::unexpected(node.error());
  vesk_core::tree::enqueue_event(vesk_core::tree::to_node_id(*node), event);
  vesk_reactive::flush_sync();
  return {};
}

// The first call fixes the answer for the rest of the process, an error included, so ids
// registered afterwards do not appear. Each caller gets its own copy.
std::expected<protocol::ids::IdCatalog, std::string> id_catalog() {
  static std::once_flag once;
  static std::expected<protocol::ids::IdCatalog, std::string>* catalog = nullptr;
  // Concurrent first callers wait here until the catalog pointer is set. The object is never
  // deleted, so the pointer stays valid even while static objects are being destroyed.
  std::call_once(once, [] {
    auto registered = vesk_core::element_id::registry();
    if (!registered) {
      catalog = new std::expected<protocol::ids::IdCatalog, std::string>(
          std::unexpected(std::move(registered.error())));
      // The error is stored like a result, so every later call returns the same error without
      // asking the registry again.
      return;
    }
    protocol::ids::IdCatalog built;
    built.schema_version = 1;
    for (const auto& entry : *registered) {
      built.declarations.push_back(protocol::ids::IdDeclaration{
          entry.family, entry.keyed, entry.package, entry.version, entry.locations});
    }
    catalog = new std::expected<protocol::ids::IdCatalog, std::string>(std::move(built));
  });
  return *catalog;
}

// Looks up the text for a key and fills in its arguments. A null args means there are none to fill
// in.
std::string format_key(std::string_view key, const protocol::ArgumentMap* args) {
  vesk_localization_ui::LocalizedText text = vesk_localization_ui::tr(key);
  if (args != nullptr) {
    for (const auto& [name, value] : *args) {  // std::map: ascending names
      // Numbers are passed as doubles and strings as their bare text. Other kinds go in as JSON
      // text, so the boolean true becomes the word true; strings are kept off that path because
      // dump would add quotes.
      if (value.is_number()) {
        text = std::move(text).arg(name, value.as_double());
      } else if (value.kind() == JsonValue::Kind::String) {
        text = std::move(text).arg(name, std::string(value.as_string()));
      } else {
        text = std::move(text).arg(name, value.dump());
      }
    }
  }
  return text.format();
}

namespace detail {

// The common success reply, with the other fields left at their defaults. The runners in the other
// step files use it too, so a change here reaches them all.
Reply success() {
  Reply reply;
  reply.ok = true;
  return reply;
}

}  // namespace detail

namespace {

using detail::success;

// A success that also carries data, for the steps that return something to the caller.
Reply success_with(JsonValue data) {
  Reply reply = success();
  reply.data = std::move(data);
  return reply;
}

// Drops the success value and keeps only the error, for steps where finding the thing is the whole
// result.
template <typename T>
Reply reply_of(const std::expected<T, Reply>& result) {
  return result ? success() : result.error();
}

// Says what a successful step proves about the element it names. It depends on the step alone and
// not on the outcome; exec applies it only after a success. Steps in no group give no evidence.
std::optional<EvidenceClass> evidence_class(const Step& step) {
  return std::visit(
      [](const auto& op) -> std::optional<EvidenceClass> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::WebEval>) {
          // An evaluation with an expected result checks something and counts as an assertion.
          // Without one it only shows that the script ran.
          return (op.contains || op.text) ? EvidenceClass::Assertion : EvidenceClass::Observed;
        } else if constexpr (std::is_same_v<T, Step::ScrollTo> || std::is_same_v<T, Step::Tap> ||
                             std::is_same_v<T, Step::Key> || std::is_same_v<T, Step::Drag> ||
                             std::is_same_v<T, Step::Hover> || std::is_same_v<T, Step::Pan> ||
                             std::is_same_v<T, Step::Pinch> || std::is_same_v<T, Step::Rotate> ||
                             std::is_same_v<T, Step::Submit> || std::is_same_v<T, Step::Input> ||
                             std::is_same_v<T, Step::SetValue> || std::is_same_v<T, Step::Toggle> ||
                             std::is_same_v<T, Step::Select> || std::is_same_v<T, Step::Reorder> ||
                             std::is_same_v<T, Step::Expand> || std::is_same_v<T, Step::TreeMove> ||
                             std::is_same_v<T, Step::DeleteRow> ||
                             std::is_same_v<T, Step::SwipeRow> ||
                             std::is_same_v<T, Step::ContextMenu> ||
                             std::is_same_v<T, Step::Menu> || std::is_same_v<T, Step::Toolbar> ||
                             std::is_same_v<T, Step::Focus>) {
          return EvidenceClass::Interaction;
        } else if constexpr (std::is_same_v<T, Step::AssertVisible> ||
                             std::is_same_v<T, Step::AssertText> ||
                             std::is_same_v<T, Step::AssertValue> ||
                             std::is_same_v<T, Step::AssertFrame> ||
                             std::is_same_v<T, Step::AssertDisplayed> ||
                             std::is_same_v<T, Step::AssertNative> ||
                             std::is_same_v<T, Step::AssertFocused>) {
          return EvidenceClass::Assertion;
        } else if constexpr (std::is_same_v<T, Step::WaitFor>) {
          return EvidenceClass::Observed;
        } else if constexpr (std::is_same_v<T, Step::AssertMissing> ||
                             std::is_same_v<T, Step::AssertHidden>) {
          // These steps succeed when the element is missing or hidden, so they get a class of
          // their own instead of counting as proof that it was shown.
          return EvidenceClass::Negative;
        } else {
          return std::nullopt;
        }
      },
      step.value);
}

// Steps that may name an element that is not there: whether it was there before the step ran.
bool element_present(const Step& step) {
  const std::string* id = std::visit(
      [](const auto& op) -> const std::string* {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::Tap> || std::is_same_v<T, Step::Select> ||
                      std::is_same_v<T, Step::ContextMenu>) {
          // Without if_present an absent element makes the step fail anyway, so only the optional
          // form needs a lookup. The null pointer stands for nothing to check and is answered as
          // present.
          return op.if_present ? &op.id : nullptr;
        } else {
          return nullptr;
        }
      },
      step.value);
  if (id == nullptr) return true;
  return vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.find_by_id(*id); })
      .has_value();
}

// An edge takes precedence over an offset, and with neither the element is brought into view in
// its enclosing scroll. The first two scroll the named element itself.
Reply scroll_to(const Step::ScrollTo& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  std::optional<vesk_core::tree::ScrollTarget> target;
  using Target = vesk_core::tree::ScrollTarget;
  // An unknown edge name is final, since a retry would read the same word again.
  if (op.edge) {
    if (*op.edge == "top") {
      target = Target::Top{};
    } else if (*op.edge == "bottom") {
      target = Target::Bottom{};
    } else if (*op.edge == "leading") {
      target = Target::Leading{};
    } else if (*op.edge == "trailing") {
      target = Target::Trailing{};
    } else {
      return Reply::fail(fmt::format("scroll_to: unknown edge {} (top|bottom|leading|trailing)",
                                     quoted_text(*op.edge)),
                         false);
    }
  } else if (op.x || op.y) {
    // One coordinate is enough and the other becomes 0, so y 300 alone scrolls to (0, 300), not to
    // 300 at the current horizontal offset.
    target = Target::Offset{op.x.value_or(0), op.y.value_or(0)};
  }
  if (target) {
    const bool scrolled = vesk_core::tree::with_tree(
        [&](TreeOps& tree) { return tree.scroll_to_target(*node, *target, false); });
    // Retryable, unlike the unknown edge, because the answer depends on the tree's state and not
    // on the step's text.
    if (!scrolled) {
      return Reply::fail(
          fmt::format("scroll_to: {} does not support this scroll target", quoted_text(op.id)),
          true);
    }
  } else {
    const bool revealed =
        vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.scroll_reveal(*node, false); });
    if (!revealed) {
      return Reply::fail(fmt::format("scroll_to: {} has no enclosing scroll", quoted_text(op.id)),
                         true);
    }
  }
  vesk_reactive::flush_sync();
  return success();
}

// Answers the simple steps here and passes the others on. The step number is needed only by the
// check and window runners.
Reply run_operation(const Step& step, std::uint32_t step_number) {
  return std::visit(
      [&](const auto& op) -> Reply {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::IdCatalog>) {
          auto catalog = id_catalog();
          if (!catalog) return Reply::fail(catalog.error(), false);
          return success_with(catalog->to_json());
        } else if constexpr (std::is_same_v<T, Step::IdMounted>) {
          // Lists what is mounted now, whereas the catalog step above lists what is registered.
          const std::vector<std::string> families =
              vesk_core::tree::with_tree([](TreeOps& tree) { return tree.mounted_id_families(); });
          std::vector<JsonValue> entries(families.begin(), families.end());
          return success_with(JsonValue::array(std::move(entries)));
        } else if constexpr (std::is_same_v<T, Step::WaitFor> ||
                             std::is_same_v<T, Step::AssertVisible>) {
          return reply_of(visible(op.id));
        } else if constexpr (std::is_same_v<T, Step::WaitIdle>) {
          // Pending updates are flushed first, since they may start transitions that the idle test
          // has to see.
          vesk_reactive::flush_sync();
          const bool idle =
              vesk_core::tree::with_tree([](TreeOps& tree) { return tree.ui_idle(); });
          return idle ? success() : Reply::fail("ui transitions still settling", true);
        } else if constexpr (std::is_same_v<T, Step::MemoryUsage>) {
          // Without a limit in the step no threshold is passed on, and the call only takes a
          // sample.
          return memory::sample(op.fail_if_above
                                    ? std::optional<std::uint64_t>(op.fail_if_above->bytes)
                                    : std::nullopt);
        } else if constexpr (std::is_same_v<T, Step::MemoryWatch>) {
          return Reply::fail("memory_watch requires a transport connection", false);
        } else if constexpr (std::is_same_v<T, Step::ScrollTo>) {
          return scroll_to(op);
        } else if constexpr (std::is_same_v<T, Step::Pause> ||
                             std::is_same_v<T, Step::ExpectExit>) {
          // Nothing is done here for these two steps; they are accepted so that they do not reach
          // the final refusal below.
          return success();
        } else {
          // Each runner returns an empty optional for a step outside its family, so the first one
          // with an answer ends the search. A runner must not report failure for a step it does
          // not know, or the runners after it would never be asked.
          if (auto reply = detail::run_input_step(step)) return std::move(*reply);
          if (auto reply = detail::run_control_step(step)) return std::move(*reply);
          if (auto reply = detail::run_check_step(step, step_number)) return std::move(*reply);
          if (auto reply = detail::run_window_step(step, step_number)) return std::move(*reply);
          // Every operation has its arm; this answer is for an operation added to the protocol
          // without one, refused for good so that a driver does not wait out a deadline on it.
          return Reply::fail(fmt::format("{}: not supported by this build yet", step.op()), false);
        }
      },
      step.value);
}

}  // namespace

Reply exec(const Step& step, std::uint32_t step_number) {
  // Evidence, references and presence are all taken before the step runs, because the step can
  // change the tree.
  const std::optional<EvidenceClass> evidence = evidence_class(step);
  const std::vector<std::string> references = step.element_references();
  const bool present = element_present(step);

  Reply reply = run_operation(step, step_number);

  // An optional step on an absent element also succeeds, but nothing was touched then. Without the
  // presence test such a skipped step would be recorded as an interaction.
  if (reply.ok && present && evidence && !references.empty()) {
    if (const auto catalog = id_catalog()) {
      // Only the first reference is credited. An id that the catalog does not resolve, or a
      // catalog that could not be built, leaves the evidence empty without failing the step.
      if (const auto declaration = catalog->resolve(references.front())) {
        reply.id_evidence = {protocol::ids::IdEvidence{declaration->family, *evidence}};
      }
    }
  }
  // Set on failures as well as successes, so each reply tells whether fast animations were on.
  reply.fast_animations = vesk_core::testing::fast_animations();
  return reply;
}

}  // namespace vesk_script
