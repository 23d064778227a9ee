// Menu, toolbar and checking steps: the application menu and the window toolbar driven by their
// actions and values, and assertions that compare the tree's record of an element with what the
// toolkit reports it shows, down to one pixel of the window's own snapshot.
#include "operations.hpp"

#include "vesk_script/checks.hpp"
#include "vesk_script/executor.hpp"
#include "vesk_script/menu_match.hpp"
#include "vesk_script/png.hpp"

#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>
#include <vesk_core/tree/node_ids.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/windows/registry.hpp>
#include <vesk_localization/tags.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_spec/capture.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/native_state.hpp>
#include <vesk_spec/record.hpp>
#include <vesk_spec/toolbar.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_script {

namespace {

// Gives 0 to 15 for a hexadecimal digit of either case, so 'b' and 'B' both give 11, and -1 for
// any other character. The caller must test for a negative result before it combines two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts exactly "#" and six hexadecimal digits. "#ff8000" is read as the pairs ff, 80 and 00 and
// gives {255, 128, 0}; the short form "#f80" and a colour with an alpha pair are refused by their
// length.
std::optional<std::array<std::uint8_t, 3>> parse_hex_color(std::string_view text) {
  // The length test comes first and keeps the indexing below in range: the last pair reads text[5]
  // and text[6].
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]);
    const int low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    rgb[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return rgb;
}

// None means the caller may go on; a reply means it must return that reply and leave the rest of
// its work to a later attempt. The failure is retryable, so the step runner repeats the step until
// its deadline.
std::optional<vesk_script_protocol::Reply> hosts_settled() {
  if (vesk_spec::capture::holds_settled()) return std::nullopt;
  auto reply = vesk_script_protocol::Reply::fail("waiting for a host's pending frame", true);
  reply.poll_fast = true;
  return reply;
}

namespace detail {

namespace {

namespace protocol = vesk_script_protocol;
using protocol::JsonValue;
using protocol::Reply;
using protocol::Step;
using vesk_core::tree::TreeOps;

Reply success_with(JsonValue data) {
  Reply reply = success();
  reply.data = std::move(data);
  return reply;
}

// Texts as a list for a message: ["a", "b"].
std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_text(texts[i]);
  }
  out += "]";
  return out;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// Mismatches and unreported properties collected while a step compares.
struct Findings {
  // The two lists weigh differently: one mismatch fails the step, while an unread property leaves
  // it a success that names what could not be checked.
  std::vector<std::string> mismatches;
  std::vector<std::string> unread;

  // Drops a name that is already listed. Width and height are both compared under the label
  // "frame" in `assert_displayed`, so one missing frame would otherwise appear twice.
  void not_reported(std::string name) {
    if (std::find(unread.begin(), unread.end(), name) == unread.end()) {
      unread.push_back(std::move(name));
    }
  }
  // The failure for `id` when anything differed, else success with the unread names.
  Reply reply(std::string_view id, bool retryable) const {
    // Mismatches win: when there are any, the unread names are left out of the reply. Two
    // mismatches on "box" give one message, with "; " between them.
    if (!mismatches.empty()) {
      return Reply::fail(fmt::format("{}: {}", quoted_text(id), joined(mismatches, "; ")),
                         retryable);
    }
    if (unread.empty()) return success();
    return success_with(unread_data(unread));
  }
  // Builds {"unread": ["frame"]} from the single name "frame". Static, because `sample_pixel`
  // reports an unread pixel without collecting any findings.
  static JsonValue unread_data(const std::vector<std::string>& names) {
    std::vector<JsonValue> entries(names.begin(), names.end());
    return JsonValue::object({{"unread", JsonValue::array(std::move(entries))}});
  }
};

// What the toolkit reported of the node's view; none when it has no view or reported nothing.
std::optional<vesk_spec::NativeState> native_of(RNode node) {
  auto native = vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.read_native(node); });
  if (!native || !native->reported) return std::nullopt;
  return native;
}

// ---- Menu and toolbar ----

Reply menu(const Step::Menu& op) {
  // Stays empty when `id` is given, since the search then ignores the title. Otherwise `item`
  // comes before `key` as the source of the title.
  std::string title;
  if (op.id) {
    // matched by id alone
  } else if (op.item) {
    title = *op.item;
  } else if (op.key) {
    // The key's text serves as the title to look for. The key itself is also handed to the search,
    // so an item can match by its standard role even if its title differs.
    title = format_key(*op.key, nullptr);
  } else {
    return Reply::fail("menu: needs `id:`, `item:` or `key:`", false);
  }
  std::vector<std::pair<std::string, std::string>> path;
  if (op.path) {
    for (const std::string& segment : *op.path) {
      // Keeps both the segment as written and its catalog text, so a script may name a submenu by
      // its visible title or by its key; the search accepts either for each entry.
      path.emplace_back(segment, format_key(segment, nullptr));
    }
  }
  const std::vector<MenuMatch> found =
      find_menu_actions(vesk_core::menu::app_menu_model(), title,
                        op.key ? std::optional<std::string_view>(*op.key) : std::nullopt,
                        op.id ? std::optional<std::string_view>(*op.id) : std::nullopt, path);

  // A key for a standard command can work without an item in the menu model: its action id is
  // looked up directly and dispatched. An id of 0 means there is no such action, and the step goes
  // on to the "no item" failure.
  if (op.key && found.empty()) {
    std::uint64_t standard = 0;
    if (*op.key == "vesk_check_for_updates") {
      standard = vesk_core::windows::check_for_updates_action_id();
    } else if (*op.key == "vesk_preferences") {
      standard = vesk_core::windows::preferences_action_id();
    } else if (*op.key == "vesk_about") {
      standard = vesk_core::windows::about_action_id();
    } else if (*op.key == "vesk_new_window") {
      standard = vesk_core::windows::new_window_action_id();
    }
    if (standard != 0) {
      vesk_core::menu::dispatch_menu_action(standard);
      vesk_reactive::flush_sync();
      return success();
    }
  }

  const std::string wanted = op.id ? "id " + quoted_text(*op.id) : quoted_text(title);
  // Retryable, because the menu model is read afresh on each attempt and the item may be there by
  // then. An ambiguous match is final, as the script itself has to be more precise.
  if (found.empty()) return Reply::fail(fmt::format("menu: no item {}", wanted), true);
  if (found.size() > 1) {
    std::vector<std::string> chains;
    // Each match is shown by the submenus around it, such as "File ▸ Export", which is what the
    // script's author needs to write a `path`. A match at the top level shows as an empty text.
    for (const MenuMatch& match : found) chains.push_back(joined(match.submenus, " \u25b8 "));
    return Reply::fail(fmt::format("menu: {} is ambiguous \u2014 disambiguate with path: {}",
                                   wanted, quoted_list(chains)),
                       false);
  }
  const MenuMatch& match = found.front();
  // Tested before `enabled`, so a disabled item that runs a native command also gets this final
  // failure rather than a retryable one.
  if (match.action == 0) {
    return Reply::fail(
        fmt::format("menu: {} runs a native selector (no vesk action) \u2014 not invokable from "
                    "veskscript",
                    wanted),
        false);
  }
  if (!match.enabled) return Reply::fail(fmt::format("menu: {} is disabled", wanted), true);
  vesk_core::menu::dispatch_menu_action(match.action);
  // The flush stands between the dispatch and the reply, so the step reports success only after
  // the flush has returned and the next step starts from there.
  vesk_reactive::flush_sync();
  return success();
}

Reply toolbar(const Step::Toolbar& op) {
  std::optional<std::string> text = op.text;
  // `key` replaces `text` when a step gives both. From here on `text` is the one place to look,
  // whichever of the two it came from.
  if (op.key) text = format_key(*op.key, op.args ? &*op.args : nullptr);
  const std::string item_id = quoted_text(op.item);

  const auto items = vesk_core::toolbar::toolbar_model();
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&](const vesk_spec::ToolbarItem& i) { return i.id == op.item; });
  // The refusals below come before any dispatch, so a step that is turned down has not touched the
  // toolbar.
  if (found != items.end()) {
    const vesk_spec::ToolbarItem& item = *found;
    if (!item.enabled) return Reply::fail(fmt::format("toolbar: {} is disabled", item_id), false);
    if (item.action == 0) {
      return Reply::fail(fmt::format("toolbar: {} has no command", item_id), false);
    }
    const std::uint64_t command = item.action;
    // Without this refusal a toggle with neither a state nor a text would fall through to the
    // plain menu action below, which carries no wanted state.
    if (std::holds_alternative<vesk_spec::toolbar::Toggle>(item.kind) && !op.on && !text) {
      return Reply::fail(
          fmt::format("toolbar: {} is a toggle \u2014 say `on: true` or `on: false`", item_id),
          false);
    }
    // A segmented item is dealt with completely in this block and returns from it, so `on`, `text`
    // and `submit` have no effect on it.
    if (const auto* segmented = std::get_if<vesk_spec::toolbar::Segmented>(&item.kind)) {
      if (!op.index) {
        return Reply::fail(fmt::format("toolbar: {} is segmented \u2014 say `index: <n>`", item_id),
                           false);
      }
      // The index counts from 0: with three segments 0, 1 and 2 are accepted and 3 is refused.
      if (*op.index >= segmented->segments.size()) {
        return Reply::fail(fmt::format("toolbar: {} has {} segments, asked for {}", item_id,
                                       segmented->segments.size(), *op.index),
                           false);
      }
      vesk_core::toolbar::dispatch_toolbar_value(command, vesk_spec::toolbar::Selected{*op.index});
      vesk_reactive::flush_sync();
      return success();
    }
    // An empty text counts as given, so a script can submit an empty field with `text: ""`.
    if (op.submit && !text) {
      return Reply::fail(fmt::format("toolbar: submitting {} needs `text:` (or `key:`)", item_id),
                         false);
    }
    // A text takes precedence over `on`. With neither of them, the item is treated as a button and
    // its command is dispatched as a menu action.
    if (!text) {
      if (op.on) {
        vesk_core::toolbar::dispatch_toolbar_value(command, vesk_spec::toolbar::Toggled{*op.on});
      } else {
        vesk_core::menu::dispatch_menu_action(command);
      }
    } else {
      // The text goes in first and is flushed before the submission is dispatched, so the
      // submission follows the text change instead of sharing a flush with it. Without `submit`
      // the flush after this block serves the text change.
      vesk_core::toolbar::synthesize_toolbar_value(command, vesk_spec::toolbar::Text{*text});
      if (op.submit) {
        vesk_reactive::flush_sync();
        vesk_core::toolbar::dispatch_toolbar_value(command, vesk_spec::toolbar::Submitted{*text});
      }
    }
    vesk_reactive::flush_sync();
    return success();
  }

  // Reached when the toolbar model has no item with this id. If an inline search host exists, the
  // step is sent to that element as events; if not, it ends in the retryable "no item" failure.
  if (op.item == "vesk::search") {
    if (const auto host = vesk_core::inline_search_host()) {
      if (!text) {
        return Reply::fail(
            "toolbar: vesk::search rides the navigation surface here, which takes text (or key) "
            "only",
            false);
      }
      const vesk_spec::NodeId target = vesk_core::tree::to_node_id(*host);
      // The change is queued before the submission, and one flush after both deals with them.
      // Swapping the two would submit before the new text had been announced.
      vesk_core::tree::enqueue_event(target, vesk_spec::Event::SearchChanged{*text});
      if (op.submit) {
        vesk_core::tree::enqueue_event(target, vesk_spec::Event::SearchSubmitted{*text});
      }
      vesk_reactive::flush_sync();
      return success();
    }
  }
  return Reply::fail(fmt::format("toolbar: no item {}", item_id), true);
}

// ---- Presence and records ----

Reply assert_missing(const Step::AssertMissing& op) {
  // Asks whether the tree holds the id at all. An element that exists but has no size or is
  // invisible still counts as present here; `assert_hidden` is the check that accepts it.
  const bool present =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.find_by_id(op.id); }).has_value();
  if (present) return Reply::fail(fmt::format("element {} is present", quoted_text(op.id)), true);
  return success();
}

Reply assert_hidden(const Step::AssertHidden& op) {
  const auto node =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.find_by_id(op.id); });
  // An element that is not in the tree counts as hidden, so this check also passes after the
  // element has been removed.
  if (!node) return success();
  const auto frame =
      vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_frame(*node); });
  // No frame, or a frame with no extent in one direction, is hidden: 120 by 0 has a smaller side
  // of 0 and passes.
  bool hidden = !frame || !(std::min(frame->size.width, frame->size.height) > 0);
  if (!hidden) {
    // The toolkit is asked when the tree's frame has an area. Its answer has to be an explicit
    // false: a view that does not report its visibility leaves the element counted as shown.
    const auto native = native_of(*node);
    hidden = native && native->visible == false;
  }
  if (hidden) return success();
  return Reply::fail(fmt::format("element {} is shown", quoted_text(op.id)), true);
}

Reply assert_text(const Step::AssertText& op) {
  const auto record = probe(op.id);
  if (!record) return record.error();
  // `key` comes before `text`, and with neither the expected text is empty. Isolates are stripped
  // from both sides, so texts that differ in nothing else are equal; the comparison is for the
  // whole text, not a part of it.
  const std::string expected = vesk_localization::strip_isolates(
      op.key ? format_key(*op.key, op.args ? &*op.args : nullptr) : op.text.value_or(""));
  const std::string found = vesk_localization::strip_isolates(record->text);
  if (expected == found) return success();
  return Reply::fail(fmt::format("{}: expected {}, found {}", quoted_text(op.id),
                                 quoted_text(expected), quoted_text(found)),
                     true);
}

Reply assert_value(const Step::AssertValue& op) {
  const auto record = probe(op.id);
  if (!record) return record.error();
  // The JSON type of the expected value picks the field to compare: a string the text, a number
  // the value, a boolean the on state. A null, an array or an object matches nothing and ends in
  // the failure below.
  bool matches = false;
  if (op.value.kind() == JsonValue::Kind::String) {
    matches = vesk_localization::strip_isolates(op.value.as_string()) ==
              vesk_localization::strip_isolates(record->text);
  } else if (op.value.is_number()) {
    // The bound is exclusive: for an expected 7 a value of 7.4 passes and 7.5 does not.
    matches = std::abs(record->value - op.value.as_double()) < 0.5;
  } else if (op.value.kind() == JsonValue::Kind::Boolean) {
    matches = op.value.as_boolean() == record->on_state;
  }
  if (matches) return success();
  // Shows the text, the value and the flag together, so a script that compared the wrong one of
  // them can be corrected from the message.
  return Reply::fail(
      fmt::format("{}: expected {}, probe text={} value={} flag={}", quoted_text(op.id),
                  op.value.dump(), quoted_text(record->text), record->value, record->on_state),
      true);
}

// ---- Geometry and display ----

Reply assert_frame(const Step::AssertFrame& op) {
  const double tolerance = op.tolerance.value_or(1.0);
  // Answers the tree's frame and, beside it, the toolkit's frame if one was reported. A missing
  // element or a missing tree frame is a failure; a missing toolkit frame is not.
  const auto frame_of = [](std::string_view id)
      -> std::expected<std::pair<vesk_geometry::Rect, std::optional<vesk_geometry::Rect>>, Reply> {
    const auto node = find(id);
    if (!node) return std::unexpected(node.error());
    const auto frame =
        vesk_core::tree::with_tree([&](TreeOps& tree) { return tree.node_frame(*node); });
    if (!frame)
      return std::unexpected(Reply::fail(fmt::format("{} has no frame", quoted_text(id)), true));
    const auto native = native_of(*node);
    return std::pair{*frame, native ? native->frame : std::nullopt};
  };
  const auto own = frame_of(op.id);
  if (!own) return own.error();
  // Each side has its own origin, because the tree's frame must be measured against the other
  // element's tree frame and the toolkit's against its toolkit frame. Both stay at zero without
  // `relative_to`, which leaves x and y as stored.
  vesk_geometry::Point tree_origin{0, 0};
  vesk_geometry::Point native_origin{0, 0};
  std::optional<vesk_geometry::Rect> native = own->second;
  if (op.relative_to) {
    const auto other = frame_of(*op.relative_to);
    if (!other) return other.error();
    tree_origin = other->first.origin;
    if (other->second) {
      native_origin = other->second->origin;
    } else {
      // With no native origin to measure from, the whole native comparison is given up, width and
      // height included, and "frame" is reported as unread. The comparison with the tree's frame
      // still counts.
      native.reset();
    }
  }

  Findings findings;
  // Compares just the fields the step gives. With an expected x of 10, an own x of 42.5 and an
  // origin of 32, the actual x is 10.5; the difference of 0.5 is within the default tolerance of
  // 1. A difference equal to the tolerance passes.
  const auto compare = [&](std::string_view label, const vesk_geometry::Rect& frame,
                           vesk_geometry::Point origin) {
    const std::pair<const char*, std::pair<std::optional<double>, double>> fields[] = {
        {"width", {op.width, frame.size.width}},
        {"height", {op.height, frame.size.height}},
        {"x", {op.x, frame.origin.x - origin.x}},
        {"y", {op.y, frame.origin.y - origin.y}},
    };
    for (const auto& [name, values] : fields) {
      const auto& [expected, actual] = values;
      if (expected && std::abs(actual - *expected) > tolerance) {
        findings.mismatches.push_back(
            fmt::format("{} {} {:.1f} \u2260 {}", label, name, actual, *expected));
      }
    }
  };
  compare("Vesk", own->first, tree_origin);
  if (native) {
    compare("native", *native, native_origin);
  } else {
    findings.not_reported("frame");
  }
  return findings.reply(op.id, true);
}

Reply assert_displayed(const Step::AssertDisplayed& op) {
  std::optional<std::array<std::uint8_t, 3>> background;
  // The colour is checked before the element is looked up, so a malformed colour is a final
  // failure even while the element is still missing.
  if (op.background) {
    background = parse_hex_color(*op.background);
    if (!background) {
      return Reply::fail(
          fmt::format("assert_displayed: {} is not #rrggbb", quoted_text(*op.background)), false);
    }
  }
  const auto node = find(op.id);
  if (!node) return node.error();
  vesk_reactive::flush_sync();
  // When the tree has no answer, a default state takes its place and the comparisons below decide
  // what is reported.
  const auto shown = vesk_core::tree::with_tree([&](TreeOps& tree) {
                       return tree.read_displayed(*node);
                     }).value_or(vesk_core::tree::DisplayedState{});

  Findings findings;
  // A property the step does not mention is skipped. One that it mentions but that has no reading
  // goes to the unread names and does not fail the step.
  const auto compare = [&](std::string_view label, std::optional<double> expected,
                           std::optional<double> actual, double tolerance) {
    if (!expected) return;
    if (!actual) {
      findings.not_reported(std::string(label));
    } else if (std::abs(*actual - *expected) > tolerance) {
      findings.mismatches.push_back(
          fmt::format("displayed {} {:.3f} \u2260 expected {:.3f} \u00b1{}", label, *actual,
                      *expected, tolerance));
    }
  };
  // Takes one number out of an optional point, rectangle or colour and stays empty when the whole
  // is, so `compare` can handle them like the opacity.
  const auto part = [](const auto& value, auto member) -> std::optional<double> {
    if (!value) return std::nullopt;
    return member(*value);
  };
  // Opacity and colour channels run from 0 to 1 and need a finer default than lengths: 0.05 is
  // about 13 steps of 255. A tolerance given in the step replaces both defaults.
  const double fine = op.tolerance.value_or(0.05);
  const double coarse = op.tolerance.value_or(1.0);
  compare("opacity", op.opacity, shown.opacity, fine);
  compare("translation", op.tx, part(shown.translation, [](auto p) { return p.x; }), coarse);
  compare("translation", op.ty, part(shown.translation, [](auto p) { return p.y; }), coarse);
  compare("frame", op.width, part(shown.frame, [](auto r) { return r.size.width; }), coarse);
  compare("frame", op.height, part(shown.frame, [](auto r) { return r.size.height; }), coarse);
  if (background) {
    // Hex channels are scaled to the 0 to 1 range before comparing, so 80 (128) becomes about
    // 0.502.
    compare("background", (*background)[0] / 255.0,
            part(shown.background, [](auto c) { return c.r; }), fine);
    compare("background", (*background)[1] / 255.0,
            part(shown.background, [](auto c) { return c.g; }), fine);
    compare("background", (*background)[2] / 255.0,
            part(shown.background, [](auto c) { return c.b; }), fine);
  }
  // A mismatch is final here, unlike in `assert_frame`: the runner does not repeat the step to
  // wait for the display to reach the expected value.
  return findings.reply(op.id, false);
}

// The node's frame in its window: its own frame moved by the origins of the ancestors that have
// native views, the root's included.
std::optional<vesk_geometry::Rect> window_frame(TreeOps& tree, RNode node) {
  std::optional<vesk_geometry::Rect> frame = tree.node_frame(node);
  if (!frame) return std::nullopt;
  for (auto parent = tree.parent_of(node); parent; parent = tree.parent_of(*parent)) {
    // An ancestor without a native view adds no offset. For a node at x 10 in such a parent at x
    // 5, inside a native view at x 100, the result is 110, not 115.
    if (!tree.node_handle_any(*parent)) continue;
    // An ancestor that has a view but no frame adds nothing, and the walk goes on to the root.
    if (const auto outer = tree.node_frame(*parent)) {
      frame->origin.x += outer->origin.x;
      frame->origin.y += outer->origin.y;
    }
  }
  return frame;
}

// A pixel coordinate from a position in pixels: floored, and 0 for a negative position or one
// that is not a number.
double pixel_index(double position) {
  const double floored = std::floor(position);
  // The comparison is false for a value that is not a number, which is how that case becomes 0;
  // -0.3 floors to -1 and becomes 0 as well. The result stays a double so that the caller can
  // check its range before converting it to an index.
  return floored >= 0 ? floored : 0;
}

Reply sample_pixel(const Step::SamplePixel& op, std::uint32_t step_number) {
  const auto expected = parse_hex_color(op.color);
  if (!expected) {
    return Reply::fail(fmt::format("sample_pixel: {} is not #rrggbb", quoted_text(op.color)),
                       false);
  }
  // The answer when no pixel can be had: a success that lists "pixel" as unread. A backend without
  // snapshots therefore passes this step instead of failing it.
  const auto unread_pixel = [] { return success_with(Findings::unread_data({"pixel"})); };
  if (vesk_core::tree::capability(vesk_spec::Cap::Snapshot) == vesk_process::Support::Unsupported) {
    return unread_pixel();
  }
  vesk_reactive::flush_sync();
  // From here to the readiness test each condition ends the attempt before the capture is made.
  // Retryable failures let the runner try again, so the picture is not taken in the middle of a
  // transition.
  if (!vesk_core::tree::with_tree([](TreeOps& tree) { return tree.ui_idle(); })) {
    return Reply::fail("ui transitions still settling", true);
  }
  if (auto waiting = hosts_settled()) return std::move(*waiting);
  // The step number is the same for all attempts of one step, so a repeated attempt asks about the
  // same snapshot request rather than a new one. An error is final, while "not ready" is retried
  // with fast polling.
  const auto readiness = vesk_core::tree::with_tree(
      [&](TreeOps& tree) { return tree.prepare_snapshot(std::nullopt, step_number); });
  if (!readiness) {
    return Reply::fail(fmt::format("sample_pixel readiness: {}", readiness.error()), false);
  }
  if (*readiness == vesk_spec::capture::Readiness::NotReady) {
    Reply reply = Reply::fail("waiting for a render checkpoint", true);
    reply.poll_fast = true;
    return reply;
  }

  const auto node = find(op.id);
  if (!node) return node.error();
  // Both frames are read in one visit to the tree, so the element's position and the root's size
  // belong to the same state.
  const auto frames = vesk_core::tree::with_tree([&](TreeOps& tree) {
    return std::pair{window_frame(tree, *node), tree.node_frame(tree.root_node())};
  });
  const auto& [frame, root] = frames;
  if (!frame) return Reply::fail(fmt::format("{} has no frame", quoted_text(op.id)), true);
  if (!root) return Reply::fail("the window has no frame", true);

  const auto shot = vesk_core::tree::with_tree([](TreeOps& tree) { return tree.snapshot(); });
  if (!shot) return Reply::fail(fmt::format("sample_pixel capture: {}", shot.error()), true);
  const auto origin =
      vesk_core::tree::with_tree([](TreeOps& tree) { return tree.snapshot_origin(); });
  const auto image = png::Png::read(shot->png);
  // An image the reader does not take, an interlaced one for example, counts as an unread pixel
  // and not as a wrong colour.
  if (!image) return unread_pixel();

  const auto png_width = static_cast<double>(image->width);
  const auto png_height = static_cast<double>(image->height);
  // Pixels of the capture per unit of the window's frame, always derived from the widths. The
  // lower bound of 1 on the divisor prevents a division by zero for an empty root.
  double scale = 1;
  double ox = 0;
  double oy = 0;
  if (origin) {
    ox = origin->x;
    oy = origin->y;
    // With a known origin the capture is taken to extend `ox` beyond the root on both sides. A
    // root 400 wide with `ox` 10 in a capture of 840 pixels gives 840 / 420 = 2.
    scale = png_width / std::max(root->size.width + 2 * ox, 1.0);
  } else {
    scale = png_width / std::max(root->size.width, 1.0);
    // Without an origin the widths are taken as equal and extra height is taken to lie above the
    // root. A root of 400 by 600 in a capture of 800 by 1256 has scale 2 and an `oy` of 1256 / 2 -
    // 600 = 28.
    oy = std::max(png_height / scale - root->size.height, 0.0);
  }
  // `op.x` and `op.y` are fractions of the element's frame, 0.5 being its middle. The root's
  // origin is subtracted because `window_frame` has added it. At scale 2 with zero origins, a
  // frame at x 20 and 100 wide sampled at 0.5 gives column 2 * 70 = 140.
  const auto column =
      pixel_index(scale * (frame->origin.x + ox - root->origin.x + op.x * frame->size.width));
  const auto row =
      pixel_index(scale * (frame->origin.y + oy - root->origin.y + op.y * frame->size.height));
  // Must precede the conversion to `std::size_t`, which is undefined for a double too large for
  // it. A fraction of 1 on an element that touches the right edge gives a column equal to the
  // width and is refused here.
  if (column >= png_width || row >= png_height) {
    return Reply::fail(
        fmt::format("{}: ({:.0f}, {:.0f}) is outside the capture", quoted_text(op.id), column, row),
        false);
  }
  const auto pixel =
      png::Png::pixel(*image, static_cast<std::size_t>(column), static_cast<std::size_t>(row));
  // Covers both a failure to decode the image data and a pixel the reader says lies outside the
  // image.
  if (!pixel || !*pixel) return unread_pixel();

  const png::Rgba& rgba = **pixel;
  // The tolerance applies to red, green and blue separately, on the 0 to 255 scale; alpha is not
  // compared. With the default of 64, an expected 255 accepts readings down to 191.
  const int tolerance = op.tolerance.value_or(64);
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(int{rgba[i]} - int{(*expected)[i]}) > tolerance) {
      return Reply::fail(
          fmt::format("{} at ({}, {}): #{:02x}{:02x}{:02x} \u2260 {}", quoted_text(op.id), op.x,
                      op.y, rgba[0], rgba[1], rgba[2], op.color),
          true);
    }
  }
  return success();
}

// ---- Recorded effects and native state ----

Reply assert_opened_url(const Step::AssertOpenedUrl& op) {
  const std::vector<std::string> opened = vesk_core::conformance::opened_urls();
  // The address must be equal as a whole, and its position in the recorded list does not matter.
  if (std::find(opened.begin(), opened.end(), op.url) != opened.end()) return success();
  return Reply::fail(
      fmt::format("{} was not opened (opened: {})", quoted_text(op.url), quoted_list(opened)),
      true);
}

Reply assert_announced(const Step::AssertAnnounced& op) {
  const std::vector<std::string> announced = vesk_core::conformance::announcements();
  // Both sides are compared without isolates, while the failure message quotes the texts as they
  // were given and recorded.
  const std::string wanted = vesk_localization::strip_isolates(op.text);
  for (const std::string& text : announced) {
    if (vesk_localization::strip_isolates(text) == wanted) return success();
  }
  return Reply::fail(fmt::format("{} was not announced (announced: {})", quoted_text(op.text),
                                 quoted_list(announced)),
                     true);
}

Reply assert_native(const Step::AssertNative& op) {
  const auto node = find(op.id);
  if (!node) return node.error();
  const auto native = native_of(*node);
  // `enabled` is checked twice: here against the tree's record, and below against the toolkit. A
  // difference in the record ends the step at once, before anything else is compared.
  if (op.enabled) {
    const auto record = probe(op.id);
    if (!record) return record.error();
    if (record->enabled != *op.enabled) {
      return Reply::fail(fmt::format("{}: Vesk has enabled={}, expected {}", quoted_text(op.id),
                                     record->enabled, *op.enabled),
                         true);
    }
  }

  Findings findings;
  if (op.text) {
    if (!native || !native->text) {
      findings.not_reported("text");
    } else {
      // A secure field's text never leaves the process: it is compared and shown masked.
      const std::string actual = native->secure ? vesk_core::tree::masked_text(*native->text)
                                                : vesk_localization::strip_isolates(*native->text);
      // The expected text is not masked, so for a secure field the script has to give the masked
      // form.
      const std::string expected = vesk_localization::strip_isolates(*op.text);
      if (actual != expected) {
        findings.mismatches.push_back(fmt::format("native text {} \u2260 expected {}",
                                                  quoted_text(actual), quoted_text(expected)));
      }
    }
  }
  // The allowance is a thousandth of the expected number, but never less than 0.001: an expected
  // 2000 accepts 1998 to 2002, and an expected 0 accepts up to 0.001 either way.
  if (op.number) {
    if (!native || !native->value) {
      findings.not_reported("number");
    } else if (std::abs(*native->value - *op.number) >
               std::max(std::abs(*op.number), 1.0) * 0.001) {
      findings.mismatches.push_back(
          fmt::format("native number {} \u2260 expected {}", *native->value, *op.number));
    }
  }
  // Keeps three outcomes apart: not asked for, asked for but not reported, and different. Only the
  // last one fails the step.
  const auto flag = [&](std::string_view label, std::optional<bool> expected,
                        std::optional<bool> actual) {
    if (!expected) return;
    if (!actual) {
      findings.not_reported(std::string(label));
    } else if (*actual != *expected) {
      findings.mismatches.push_back(
          fmt::format("native {} {} \u2260 expected {}", label, *actual, *expected));
    }
  };
  flag("checked", op.checked, native ? native->on : std::nullopt);
  // A reported native state always carries `enabled`, so this flag is unread only when there is no
  // native state at all.
  flag("enabled", op.enabled, native ? std::optional<bool>(native->enabled) : std::nullopt);
  flag("visible", op.visible, native ? native->visible : std::nullopt);
  return findings.reply(op.id, true);
}

Reply assert_no_placeholders(const Step::AssertNoPlaceholders& op) {
  std::vector<std::string> kinds = vesk_spec::placeholder::seen();
  // Removes the kinds the script allows, compared by their exact names, from the local list. What
  // remains is both the reason to fail and the list shown in the message.
  std::erase_if(kinds, [&](const std::string& kind) {
    return std::find(op.allow.begin(), op.allow.end(), kind) != op.allow.end();
  });
  if (kinds.empty()) return success();
  return Reply::fail(
      fmt::format("rendered a placeholder for {} \u2014 no renderer on this backend. Enable the "
                  "piece's feature for this toolkit, or add the kind to `allow:` if the gap is "
                  "intended.",
                  joined(kinds, ", ")),
      true);
}

}  // namespace

// Picks the handler by the type held in the step. None means the step is not one of those handled
// here, which is different from a failed reply, so the caller can tell the two apart.
std::optional<Reply> run_check_step(const Step& step, std::uint32_t step_number) {
  return std::visit(
      [&](const auto& op) -> std::optional<Reply> {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, Step::Menu>) {
          return menu(op);
        } else if constexpr (std::is_same_v<T, Step::Toolbar>) {
          return toolbar(op);
        } else if constexpr (std::is_same_v<T, Step::AssertMissing>) {
          return assert_missing(op);
        } else if constexpr (std::is_same_v<T, Step::AssertHidden>) {
          return assert_hidden(op);
        } else if constexpr (std::is_same_v<T, Step::AssertText>) {
          return assert_text(op);
        } else if constexpr (std::is_same_v<T, Step::AssertValue>) {
          return assert_value(op);
        } else if constexpr (std::is_same_v<T, Step::AssertFrame>) {
          return assert_frame(op);
        } else if constexpr (std::is_same_v<T, Step::AssertDisplayed>) {
          return assert_displayed(op);
        } else if constexpr (std::is_same_v<T, Step::SamplePixel>) {
          return sample_pixel(op, step_number);
        } else if constexpr (std::is_same_v<T, Step::AssertOpenedUrl>) {
          return assert_opened_url(op);
        } else if constexpr (std::is_same_v<T, Step::AssertAnnounced>) {
          return assert_announced(op);
        } else if constexpr (std::is_same_v<T, Step::AssertNative>) {
          return assert_native(op);
        } else if constexpr (std::is_same_v<T, Step::AssertNoPlaceholders>) {
          return assert_no_placeholders(op);
        } else {
          // A step type without a branch above lands here and compiles without complaint, so a new
          // checking step has to be added to the chain to take effect.
          return std::nullopt;
        }
      },
      step.value);
}

}  // namespace detail

}  // namespace vesk_script
