// Modifier override and typed text for automation.
#include <vesk_core/automation_input.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <string>

namespace vesk_core {

vesk_spec::Modifiers modifiers() {
  if (auto held = system_signals::MODIFIER_OVERRIDE.get()) return *held;
  return tree::with_tree([](tree::TreeOps& tree) { return tree.modifiers(); });
}

void set_modifier_override(std::optional<vesk_spec::Modifiers> modifiers) {
  system_signals::MODIFIER_OVERRIDE.set(modifiers);
}

void synthesize_text(tree::RNode node, std::string_view text) {
  const vesk_spec::NodeId id = tree::to_node_id(node);
  tree::with_tree([&](tree::TreeOps& tree) {
    const std::optional<std::string_view> kind = tree.node_kind(node);
    if (kind == vesk_spec::kind::kTextArea) {
      tree.patch(node,
                 vesk_spec::props::TextAreaPatch{
                     vesk_spec::props::text_area_patch::Text{std::string(text)}},
                 false);
    } else if (kind == vesk_spec::kind::kTextField) {
      tree.patch(node,
                 vesk_spec::props::TextFieldPatch{
                     vesk_spec::props::text_field_patch::Text{std::string(text)}},
                 false);
    } else {
      tree::enqueue_event(id, vesk_spec::Event(vesk_spec::event::Custom{std::string(text),
                                                                        "vesk:synthesized-text"}));
    }
  });
  tree::enqueue_event(id, vesk_spec::Event(vesk_spec::event::TextChanged{std::string(text)}));
}

}  // namespace vesk_core
