// Conformance step translation: each drive operation of a case becomes one automation step (as a
// JSON object read by the protocol's own step decoder), is run through the executor with the
// runner's retry rule, and leaves its screenshots and unreadable native properties in the case's
// lists.
#include "vesk_script/conformance.hpp"

#include "vesk_script/executor.hpp"
#include "vesk_script/png.hpp"
#include "vesk_script/runner.hpp"

#include <vesk_core/present.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <type_traits>
#include <variant>

namespace vesk_script::conformance {

namespace {

namespace op = core::op;
using Members = std::map<std::string, JsonValue>;

// Inherits the call operator of every lambda handed to it, so one object can be the visitor of a
// std::visit. The visit compiles only if the lambdas cover each alternative of the variant, so a
// new drive operation needs an entry both in shape_of and in op_name.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Packs a pair into a two-element array with x first, so x 12 and y 30.5 become [12, 30.5].
// Positions, pan offsets and fling velocities all take this form.
JsonValue point(double x, double y) {
  return JsonValue::array({JsonValue(x), JsonValue(y)});
}

// An unset optional becomes an explicit JSON null, so the member's key is still present in the
// step object. A set value is wrapped as it is, which keeps a set false or 0 distinct from an
// unset one.
template <typename T>
JsonValue or_null(const std::optional<T>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

// The vector's range constructor turns each string into its own JsonValue and keeps the order; an
// empty list gives an empty array.
JsonValue texts(const std::vector<std::string>& list) {
  return JsonValue::array(std::vector<JsonValue>(list.begin(), list.end()));
}

// The step object's op name and members (besides "op").
struct Shape {
  // A view, not a copy: shape_of fills it with string literals, which outlive the Shape. A name
  // built at run time would dangle here.
  std::string_view op;
  // Keyed by member name, so a key can occur once. step_for adds "op" to this same map later, so
  // no shape may use that key for a member of its own.
  Members members;
};

// Visits the operation and picks the step name and members for its type. Several operations share
// one step name and differ just in their members: Tap and TapAt are both "tap", Drag and Fling
// both "drag", AssertValue and AssertOn both "assert_value". Those member names are what tells the
// variants apart after translation, so they must match what the step decoder reads.
Shape shape_of(const core::DriveOp& drive_op) {
  return std::visit(
      Overloaded{
          [](const op::Tap& o) {
            return Shape{"tap", {{"id", o.id}}};
          },
          [](const op::TapAt& o) {
            // The "at" member is what separates this from a plain Tap, which sends the id alone.
            return Shape{"tap", {{"id", o.id}, {"at", point(o.x, o.y)}}};
          },
          [](const op::DoubleTap& o) {
            return Shape{"double_tap", {{"id", o.id}}};
          },
          [](const op::LongPress& o) {
            return Shape{"long_press", {{"id", o.id}}};
          },
          [](const op::Press& o) {
            return Shape{"press", {{"id", o.id}, {"release", o.release}}};
          },
          [](const op::Hover& o) {
            // The "at" key is present with or without a position; an unset position leaves a
            // default JsonValue there.
            return Shape{"hover",
                         {{"id", o.id}, {"at", o.at ? point(o.at->x, o.at->y) : JsonValue()}}};
          },
          [](const op::HoverLeave& o) {
            // Leaving is the same "hover" step with a "leave" flag in place of a position.
            return Shape{"hover", {{"id", o.id}, {"leave", true}}};
          },
          [](const op::Pan& o) {
            return Shape{"pan", {{"id", o.id}, {"by", point(o.dx, o.dy)}}};
          },
          [](const op::Pinch& o) {
            return Shape{"pinch", {{"id", o.id}, {"scale", o.scale}}};
          },
          [](const op::Rotate& o) {
            return Shape{"rotate", {{"id", o.id}, {"rotation", o.rotation}}};
          },
          [](const op::Drag& o) {
            return Shape{
                "drag",
                {{"id", o.id}, {"from", point(o.from.x, o.from.y)}, {"to", point(o.to.x, o.to.y)}}};
          },
          [](const op::Fling& o) {
            // A fling is a drag with one more member, the velocity, whose two components are
            // packed in the order in which the operation stores them.
            return Shape{"drag",
                         {{"id", o.id},
                          {"from", point(o.from.x, o.from.y)},
                          {"to", point(o.to.x, o.to.y)},
                          {"velocity", point(o.velocity[0], o.velocity[1])}}};
          },
          [](const op::Touches& o) {
            std::vector<JsonValue> points;
            // Keeps the order of the points, so (1, 2) and (3, 4) become [[1, 2], [3, 4]].
            for (const auto& at : o.points) points.push_back(point(at.x, at.y));
            return Shape{"touches",
                         {{"id", o.id},
                          {"points", JsonValue::array(std::move(points))},
                          {"phase", o.phase}}};
          },
          [](const op::Pointer& o) {
            return Shape{"pointer", {{"kind", o.kind}}};
          },
          [](const op::Key& o) {
            // The id is optional for keys, so a key press without a target element sends a null
            // id.
            return Shape{"key", {{"key", o.key}, {"id", or_null(o.id)}}};
          },
          [](const op::KeyPhase& o) {
            return Shape{"key", {{"key", o.key}, {"phase", o.phase}, {"id", or_null(o.id)}}};
          },
          [](const op::DragEvent& o) {
            // Dragged text and dropped files share the "drop" step: this form carries "text" and
            // "phase", the DropFiles form below carries "files".
            return Shape{"drop", {{"id", o.id}, {"text", o.text}, {"phase", o.phase}}};
          },
          [](const op::DropFiles& o) {
            return Shape{"drop", {{"id", o.id}, {"files", texts(o.paths)}}};
          },
          [](const op::Input& o) {
            return Shape{"input", {{"id", o.id}, {"text", o.text}}};
          },
          [](const op::Submit& o) {
            return Shape{"submit", {{"id", o.id}}};
          },
          [](const op::Focus& o) {
            return Shape{"focus", {{"id", o.id}}};
          },
          [](const op::Toggle& o) {
            return Shape{"toggle", {{"id", o.id}, {"value", o.value}}};
          },
          [](const op::SetValue& o) {
            return Shape{"set_value", {{"id", o.id}, {"value", o.value}}};
          },
          [](const op::Select& o) {
            return Shape{"select", {{"id", o.id}, {"index", o.index}}};
          },
          [](const op::Activate& o) {
            return Shape{"activate", {{"id", o.id}, {"index", o.index}}};
          },
          [](const op::Reorder& o) {
            return Shape{"reorder", {{"id", o.id}, {"from", o.from}, {"to", o.to}}};
          },
          [](const op::DeleteRow& o) {
            return Shape{"delete_row", {{"id", o.id}, {"row", o.row}}};
          },
          [](const op::SwipeRow& o) {
            // The boolean side of the row becomes a word: leading true gives "leading", false
            // gives "trailing".
            return Shape{"swipe_row",
                         {{"id", o.id},
                          {"row", o.row},
                          {"action", o.action},
                          {"edge", o.leading ? "leading" : "trailing"}}};
          },
          [](const op::Expand& o) {
            return Shape{"expand", {{"id", o.id}, {"row", o.row}, {"expanded", o.expanded}}};
          },
          [](const op::TreeMove& o) {
            // Parent and index are both optional and are sent as null when unset, so an index of 0
            // stays different from no index.
            return Shape{"tree_move",
                         {{"id", o.id},
                          {"row", o.row},
                          {"parent", or_null(o.parent)},
                          {"index", or_null(o.index)}}};
          },
          [](const op::ScrollTo& o) {
            Members members{{"id", o.id}};
            // An empty edge means that none was given. The member is then left out altogether,
            // unlike the optional members elsewhere, which are sent as null.
            if (!o.edge.empty()) members.emplace("edge", o.edge);
            return Shape{"scroll_to", std::move(members)};
          },
          [](const op::ContextMenu& o) {
            return Shape{"context_menu", {{"id", o.id}, {"item", o.item}}};
          },
          [](const op::Menu& o) {
            // The item is sent under the key "id" here, while the context menu and toolbar steps
            // send theirs under "item".
            return Shape{"menu", {{"id", o.item}}};
          },
          [](const op::ToolbarPress& o) {
            return Shape{"toolbar", {{"item", o.item}}};
          },
          [](const op::ToolbarToggle& o) {
            // The "on" member sets a toggle apart from a ToolbarPress, which names the item alone.
            return Shape{"toolbar", {{"item", o.item}, {"on", o.on}}};
          },
          [](const op::Navigate& o) {
            return Shape{"navigate", {{"route", o.route}}};
          },
          [](const op::NavBack&) {
            return Shape{"nav_back", {}};
          },
          [](const op::WaitIdle&) {
            return Shape{"wait_idle", {}};
          },
          [](const op::Pause& o) {
            return Shape{"pause", {{"secs", o.secs}}};
          },
          [](const op::Shot& o) {
            // The operation is called a shot but the step a "screenshot". run_step later takes the
            // image from the reply's png_base64 and files it under this same name.
            return Shape{"screenshot", {{"name", o.name}, {"in_process", true}}};
          },
          [](const op::DialogsScripted& o) {
            return Shape{"dialog_mode", {{"mode", o.scripted ? "scripted" : "native"}}};
          },
          [](const op::Respond& o) {
            // Tests whether a button is set, not its value. With no button the step carries
            // "dismiss" instead, so a respond step from here has exactly one of the two.
            if (o.button) return Shape{"respond", {{"button", *o.button}}};
            return Shape{"respond", {{"dismiss", true}}};
          },
          [](const op::RespondText& o) {
            return Shape{"respond", {{"text", o.text}}};
          },
          [](const op::AssertPresented& o) {
            return Shape{"assert_presented", {{"title", or_null(o.title)}}};
          },
          [](const op::AssertVisible& o) {
            return Shape{"assert_visible", {{"id", o.id}}};
          },
          [](const op::AssertMissing& o) {
            return Shape{"assert_missing", {{"id", o.id}}};
          },
          [](const op::AssertHidden& o) {
            return Shape{"assert_hidden", {{"id", o.id}}};
          },
          [](const op::AssertText& o) {
            return Shape{"assert_text", {{"id", o.id}, {"text", o.text}}};
          },
          [](const op::AssertValue& o) {
            return Shape{"assert_value", {{"id", o.id}, {"value", o.value}}};
          },
          [](const op::AssertOn& o) {
            // Shares the step of AssertValue; the on state simply takes the place of the value.
            return Shape{"assert_value", {{"id", o.id}, {"value", o.on}}};
          },
          [](const op::AssertFocused& o) {
            return Shape{"assert_focused", {{"id", o.id}, {"focused", o.focused}}};
          },
          [](const op::AssertRoute& o) {
            return Shape{"assert_route", {{"route", o.route}}};
          },
          [](const op::AssertAnnounced& o) {
            return Shape{"assert_announced", {{"text", o.text}}};
          },
          [](const op::AssertOpenedUrl& o) {
            return Shape{"assert_opened_url", {{"url", o.url}}};
          },
          [](const op::A11yAudit& o) {
            return Shape{"a11y_audit", {{"id", or_null(o.id)}}};
          },
          [](const op::SamplePixel& o) {
            return Shape{"sample_pixel",
                         {{"id", o.id}, {"x", o.x}, {"y", o.y}, {"color", o.color}}};
          },
          [](const op::AssertNative& o) {
            const core::NativeExpect& e = o.expect;
            // Expectations left unset go out as null. A check of the text "OK" alone sends "text"
            // as "OK" and null for number, checked, enabled and visible.
            return Shape{"assert_native",
                         {{"id", o.id},
                          {"text", or_null(e.text)},
                          {"number", or_null(e.number)},
                          {"checked", or_null(e.checked)},
                          {"enabled", or_null(e.enabled)},
                          {"visible", or_null(e.visible)}}};
          },
          [](const op::AssertFrame& o) {
            const core::FrameExpect& e = o.expect;
            return Shape{"assert_frame",
                         {{"id", o.id},
                          {"width", or_null(e.width)},
                          {"height", or_null(e.height)},
                          {"x", or_null(e.x)},
                          {"y", or_null(e.y)},
                          {"relative_to", or_null(e.relative_to)},
                          {"tolerance", or_null(e.tolerance)}}};
          },
          [](const op::AssertDisplayed& o) {
            const core::DisplayedExpect& e = o.expect;
            // The translation is one optional holding both offsets, so tx and ty are either both
            // taken from it or both left as default values. The guard is needed because reading
            // through an empty optional is undefined behaviour.
            const bool moved = e.translation.has_value();
            return Shape{"assert_displayed",
                         {{"id", o.id},
                          {"opacity", or_null(e.opacity)},
                          {"tx", moved ? JsonValue(e.translation->tx) : JsonValue()},
                          {"ty", moved ? JsonValue(e.translation->ty) : JsonValue()},
                          {"width", or_null(e.width)},
                          {"height", or_null(e.height)},
                          {"background", or_null(e.background)},
                          {"tolerance", or_null(e.tolerance)}}};
          },
      },
      drive_op);
}

// The element id the operation names, for the entries of its unread properties.
std::string_view element_of(const core::DriveOp& drive_op) {
  // The result views a string inside drive_op, so it must not be used after the operation is gone.
  // Operations without a string id give an empty view.
  return std::visit(
      [](const auto& o) -> std::string_view {
        // Decided at compile time for each operation type, so types that have no id member still
        // compile and fall through to the empty result.
        if constexpr (requires { o.id; }) {
          // Accepts a plain string id only. The optional ids, such as that of Key, fail this test
          // and also end in the empty result.
          if constexpr (std::is_same_v<std::decay_t<decltype(o.id)>, std::string>) return o.id;
        }
        return {};
      },
      drive_op);
}

// Selects the operations whose successful reply run_step searches for an "unread" list. An
// operation missing here has any such list ignored, so a new check of native properties must be
// added.
bool reports_unread(const core::DriveOp& drive_op) {
  return std::holds_alternative<op::AssertNative>(drive_op) ||
         std::holds_alternative<op::AssertFrame>(drive_op) ||
         std::holds_alternative<op::AssertDisplayed>(drive_op) ||
         std::holds_alternative<op::SamplePixel>(drive_op);
}

// Puts the text into the error side of an Outcome, which lets run_step end with a failure in a
// single expression.
core::Outcome translate_failure(std::string text) {
  return std::unexpected(core::Fail(std::move(text)));
}

}  // namespace

// Builds the JSON form and has it decoded, so a step made from a case passes through the decoder's
// checks. A Pause of 0.5 becomes {"op": "pause", "secs": 0.5}. If the decoder refuses the object,
// the error is its message with the operation's name in front.
std::expected<Step, std::string> step_for(const core::DriveOp& drive_op) {
  Shape shape = shape_of(drive_op);
  // emplace leaves an existing key alone, so this relies on no shape having set "op" itself.
  shape.members.emplace("op", JsonValue(shape.op));
  auto step = vesk_script_protocol::decode_step_value(JsonValue::object(std::move(shape.members)));
  if (!step) return std::unexpected(fmt::format("{}: {}", op_name(drive_op), step.error().message));
  return std::move(*step);
}

// Gives the label that starts the failure messages of step_for and run_step: mostly the step name
// and the quoted id or other main argument. It is separate from the step name in shape_of and can
// differ from it, as with "shot" for a "screenshot" step, so a renamed step has to be changed in
// both places.
std::string op_name(const core::DriveOp& drive_op) {
  const auto q = [](std::string_view text) { return quoted_text(text); };
  // std::visit needs the same return type from every lambda, which is why the entries without an
  // argument build a std::string instead of returning a literal.
  return std::visit(
      Overloaded{
          [&](const op::Tap& o) { return "tap " + q(o.id); },
          [&](const op::TapAt& o) { return "tap " + q(o.id); },
          [&](const op::DoubleTap& o) { return "double_tap " + q(o.id); },
          [&](const op::LongPress& o) { return "long_press " + q(o.id); },
          [&](const op::Press& o) { return "press " + q(o.id); },
          [&](const op::Touches& o) { return "touches " + q(o.id); },
          [&](const op::Pan& o) { return "pan " + q(o.id); },
          [&](const op::Pinch& o) { return "pinch " + q(o.id); },
          [&](const op::Rotate& o) { return "rotate " + q(o.id); },
          [&](const op::Hover& o) { return "hover " + q(o.id); },
          [&](const op::HoverLeave& o) { return "hover " + q(o.id); },
          [&](const op::Drag& o) { return "drag " + q(o.id); },
          [&](const op::Fling& o) { return "drag " + q(o.id); },
          [&](const op::DragEvent& o) { return "drop " + q(o.id); },
          [&](const op::DropFiles& o) { return "drop " + q(o.id); },
          [&](const op::Key& o) { return "key " + q(o.key); },
          [&](const op::KeyPhase& o) { return "key " + q(o.key); },
          [&](const op::Pointer& o) { return "pointer " + q(o.kind); },
          [&](const op::Input& o) { return "input " + q(o.id); },
          [&](const op::Submit& o) { return "submit " + q(o.id); },
          [&](const op::Focus& o) { return "focus " + q(o.id); },
          [&](const op::Toggle& o) { return "toggle " + q(o.id); },
          [&](const op::SetValue& o) { return "set_value " + q(o.id); },
          [&](const op::Select& o) { return "select " + q(o.id); },
          [&](const op::Activate& o) { return "activate " + q(o.id); },
          [&](const op::Reorder& o) { return "reorder " + q(o.id); },
          [&](const op::DeleteRow& o) { return "delete_row " + q(o.id); },
          [&](const op::SwipeRow& o) { return "swipe_row " + q(o.id); },
          [&](const op::ScrollTo& o) { return "scroll_to " + q(o.id); },
          [&](const op::Expand& o) { return "expand " + q(o.id) + " " + q(o.row); },
          [&](const op::TreeMove& o) { return "tree_move " + q(o.id) + " " + q(o.row); },
          [&](const op::ContextMenu& o) { return "context_menu " + q(o.id) + " " + q(o.item); },
          [&](const op::Menu& o) { return "menu " + q(o.item); },
          [&](const op::ToolbarPress& o) { return "toolbar " + q(o.item); },
          [&](const op::ToolbarToggle& o) { return "toolbar " + q(o.item); },
          [&](const op::Navigate& o) { return "navigate " + q(o.route); },
          [&](const op::AssertRoute& o) { return "assert_route " + q(o.route); },
          [&](const op::Shot& o) { return "shot " + q(o.name); },
          [&](const op::AssertText& o) { return "assert_text " + q(o.id); },
          [&](const op::AssertVisible& o) { return "assert_visible " + q(o.id); },
          [&](const op::AssertMissing& o) { return "assert_missing " + q(o.id); },
          [&](const op::AssertHidden& o) { return "assert_hidden " + q(o.id); },
          [&](const op::AssertFocused& o) { return "assert_focused " + q(o.id); },
          [&](const op::SamplePixel& o) { return "sample_pixel " + q(o.id); },
          [&](const op::AssertValue& o) { return "assert_value " + q(o.id); },
          [&](const op::AssertOn& o) { return "assert_value " + q(o.id); },
          [&](const op::AssertNative& o) { return "assert_native " + q(o.id); },
          [&](const op::AssertFrame& o) { return "assert_frame " + q(o.id); },
          [&](const op::AssertDisplayed& o) { return "assert_displayed " + q(o.id); },
          [&](const op::AssertAnnounced& o) { return "assert_announced " + q(o.text); },
          [&](const op::AssertOpenedUrl& o) { return "assert_opened_url " + q(o.url); },
          [](const op::WaitIdle&) { return std::string("wait_idle"); },
          [](const op::Pause&) { return std::string("pause"); },
          [](const op::NavBack&) { return std::string("nav_back"); },
          [](const op::A11yAudit&) { return std::string("a11y_audit"); },
          [](const op::DialogsScripted&) { return std::string("dialog_mode"); },
          [](const op::AssertPresented&) { return std::string("assert_presented"); },
          [](const op::Respond&) { return std::string("respond"); },
          [](const op::RespondText&) { return std::string("respond"); },
      },
      drive_op);
}

// Runs one operation to its end as a coroutine. Both parameters are taken by value so that they
// live in the coroutine's frame across the sleeps, but the lists themselves are reached through
// lists and must outlive the run. The outcome is a failure if translation fails, if a reply is
// final, or if the retries use up the deadline.
core::DriveFuture run_step(core::DriveOp drive_op, EngineLists lists) {
  auto step = step_for(drive_op);
  if (!step) co_return translate_failure(std::move(step.error()));

  constexpr std::uint64_t kDeadlineMs = 5000;
  // Taken once, before the loop, so all attempts at this step share a number. fetch_add returns
  // the value before the increment, so the next step gets a different one.
  const std::uint32_t number = CAPTURE_REVISION.fetch_add(1);
  const auto started = std::chrono::steady_clock::now();
  // Sum of the pauses asked for, kept beside the steady clock so that the retries still come to an
  // end if the sleeps take less real time than requested.
  std::uint64_t paused_ms = 0;
  Reply reply;
  for (;;) {
    reply = exec(*step, number);
    if (reply.ok) break;
    std::string text = reply.error.value_or("failed");
    // A reply that is not retryable ends the step at once, whatever time is left.
    if (!reply.retryable) co_return translate_failure(fmt::format("{}: {}", op_name(drive_op), text));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    // The larger of real time and summed pauses counts against the deadline. If attempts took no
    // time and each pause lasted as asked, 100 ms pauses would reach 5000 after 50 of them, and
    // the 51st failed attempt would give up. The test comes after an attempt, so a step is tried
    // at least once. The last error text is what gets reported.
    if (elapsed < 0 ||
        static_cast<std::uint64_t>(elapsed) > std::numeric_limits<std::uint32_t>::max() ||
        std::max<std::uint64_t>(static_cast<std::uint64_t>(elapsed), paused_ms) >= kDeadlineMs) {
      co_return translate_failure(fmt::format("{}: {}", op_name(drive_op), text));
    }
    // The reply itself chooses the pace: 16 ms when it asks for fast polling, otherwise 100 ms.
    const std::uint32_t pause = reply.poll_fast ? 16 : 100;
    co_await vesk_core::present::sleep(pause);
    paused_ms += pause;
  }

  // Reached only after a successful reply, so failed steps leave nothing in the lists.
  if (const auto* shot = std::get_if<op::Shot>(&drive_op)) {
    if (reply.png_base64) lists.shots->emplace_back(shot->name, b64decode(*reply.png_base64));
  } else if (reports_unread(drive_op) && reply.data &&
             reply.data->kind() == JsonValue::Kind::Object) {
    // Other members of the data, and an "unread" that is not an array, are passed over without an
    // error.
    for (const auto& [key, value] : reply.data->members()) {
      if (key != "unread" || value.kind() != JsonValue::Kind::Array) continue;
      for (const JsonValue& name : value.elements()) {
        // Joins element and property, so an unread "text" on the element "save" is listed as "save
        // text". Entries that are not strings are skipped.
        if (name.kind() == JsonValue::Kind::String)
          lists.unread->push_back(fmt::format("{} {}", element_of(drive_op), name.as_string()));
      }
    }
  }
  // A default Outcome holds a value and so means success. Unread properties do not turn the step
  // into a failure; they are just listed.
  co_return core::Outcome{};
}

}  // namespace vesk_script::conformance
