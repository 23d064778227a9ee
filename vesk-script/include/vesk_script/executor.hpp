// The step executor: runs one automation step against the element tree of the current window and
// answers with one reply, never waiting (a condition that does not hold yet is a retryable
// failure). Also the shared lookups that address an element by its element id, and the
// element-id catalogue. Main thread only, except `id_catalog`.
#pragma once

#include <vesk_core/tree/node.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_script_protocol/ids.hpp>
#include <vesk_script_protocol/json_value.hpp>
#include <vesk_script_protocol/message.hpp>
#include <vesk_script_protocol/step.hpp>
#include <vesk_spec/event.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_script {

using vesk_core::tree::RNode;
using vesk_script_protocol::Reply;

// Runs one step; `step_number` reaches the capture steps' readiness checks. Adds the id evidence
// of a successful step that names a declared element, and `fast_animations` to every reply.
Reply exec(const vesk_script_protocol::Step& step, std::uint32_t step_number);

// The node with the element id, or the retryable failure "no element \"id\"".
std::expected<RNode, Reply> find(std::string_view id);
// The node's probe record, or the failures of `find` and "element vanished" (retryable).
std::expected<vesk_core::tree::NodeProbe, Reply> probe(std::string_view id);
// Success when the node exists and has a frame of positive width and height; else the failure of
// `find` or "\"id\" has no visible frame" (retryable).
std::expected<void, Reply> visible(std::string_view id);
// Where pointer input for the node lands: `at` when given, else the centre of its frame in its
// own coordinates ((0, 0) without a frame).
vesk_geometry::Point point_in(RNode node, std::optional<vesk_script_protocol::Point> at);
// Queues the event for the node and flushes pending effects; the failure of `find` otherwise.
std::expected<void, Reply> emit(std::string_view id, const vesk_spec::Event& event);

// The element-id catalogue, built once per process from the registry, or the registry's error.
// Any thread.
std::expected<vesk_script_protocol::ids::IdCatalog, std::string> id_catalog();

// The catalog message of the key with the arguments added in name order, formatted for the
// current locale. Numbers go in as 64-bit floats, strings as their text, any other value as its
// compact JSON text.
std::string format_key(std::string_view key, const vesk_script_protocol::ArgumentMap* args);

// The text quoted for a message: between double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted_text(std::string_view text);

}  // namespace vesk_script
