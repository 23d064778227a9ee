// Text area build: the creation record with its line limits, the bound flags, the text reaction
// that skips the echo of the area's own writes, and the handler of edits, submits and the view's
// reports that its text wants another height.
#include <vesk_pieces/controls/text_area.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

namespace vesk_pieces::inputs {

namespace {

using vesk_core::tree::TreeOps;
using vesk_spec::props::TextAreaPatch;
using vesk_spec::props::TextAreaProps;

template <typename Patch>
void bind_flag(const canvas::Reactive<bool>& flag, RNode node) {
  if (!flag.is_computed()) return;
  vesk_reactive::bind([flag] { return flag.get(); },
                      [](TreeOps& tree, RNode target, const bool& value) {
                        tree.patch(target, TextAreaPatch(Patch{value}), false);
                      },
                      node);
}

}  // namespace

RNode TextArea::build(BuildCx& cx) && {
  const controls::SharedBinding<std::string> binding = binding_;
  TextAreaProps props;
  props.text = binding->erased_peek();
  if (placeholder_) props.placeholder = placeholder_->initial();
  placeholder_.reset();
  props.min_lines = min_lines_;
  props.max_lines = max_lines_ == 0 ? 0 : std::max(min_lines_, max_lines_);
  props.editable = editable_.get_untracked();
  props.selectable = selectable_.get_untracked();
  props.spell_check = spell_check_.get_untracked();
  props.submit_on_return = static_cast<bool>(on_submit_);

  vesk_core::layout::LayoutFlex flex;
  flex.grow_x = true;
  const RNode node = cx.leaf(vesk_spec::kind::kTextArea, props, flex);

  bind_flag<TextAreaPatch::Editable>(editable_, node);
  bind_flag<TextAreaPatch::Selectable>(selectable_, node);
  bind_flag<TextAreaPatch::SpellCheck>(spell_check_, node);

  auto typed = std::make_shared<std::optional<std::string>>();
  vesk_reactive::bind_seeded(
      props.text, [binding] { return binding->erased_read(); },
      [typed](TreeOps& tree, RNode target, const std::string& value) {
        const std::optional<std::string> own = controls::take(typed);
        if (own && *own == value) return;
        tree.patch(target, TextAreaPatch(TextAreaPatch::Text{value}), true);
      },
      node);

  cx.on(node, [binding, typed, node, submit = on_submit_](const vesk_spec::Event& event) {
    if (const auto* changed = std::get_if<vesk_spec::Event::TextChanged>(&event)) {
      vesk_core::tree::with_tree(
          [&](TreeOps& tree) { tree.set_probe_value(node, changed->text, 0); });
      *typed = changed->text;
      binding->erased_write(changed->text);
    } else if (std::holds_alternative<vesk_spec::Event::Submitted>(event)) {
      if (submit) (*submit)();
    } else if (std::holds_alternative<vesk_spec::Event::Resized>(event)) {
      // The view's lines want another height (typing added or took lines): measure it again
      // and lay out, so that the area grows and shrinks with its text as it is typed.
      vesk_core::tree::with_tree([&](TreeOps& tree) {
        tree.mark_needs_measure(node);
        tree.layout_if_needed();
      });
    }
  });
  return node;
}

}  // namespace vesk_pieces::inputs

namespace vesk_pieces::searchfield {

vesk_process::Support support() {
  return vesk_core::tree::capability(vesk_spec::Cap::SearchField);
}

}  // namespace vesk_pieces::searchfield
