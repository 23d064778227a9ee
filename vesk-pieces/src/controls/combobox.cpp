// Combo box build: creation record, the bound items and text (the control's own reported text is
// not sent back), and the edit and pick handler.
#include <vesk_pieces/controls/combobox.hpp>

#include <vesk_pieces/controls/bound.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/controls/combobox.hpp>
#include <vesk_spec/event.hpp>

#include <memory>

namespace vesk_pieces::combobox {

namespace {
using controls::take;
using vesk_core::tree::TreeOps;
using vesk_spec::controls::combobox::ComboPatch;
using vesk_spec::controls::combobox::ComboProps;
}  // namespace

// The items flow one way, from source to control. The text flows both ways, so its reaction and
// the event handler share a slot that tells the control's own edits from outside changes.
RNode ComboBox::build(BuildCx& cx) && {
  ComboProps props;
  props.items = items_.get_untracked();
  props.text = text_.get_untracked();
  // The placeholder is read once for the creation record and then dropped; no reaction follows it
  // here.
  if (placeholder_) props.placeholder = placeholder_->initial();
  placeholder_.reset();
  vesk_core::layout::LayoutFlex flex;
  flex.grow_x = true;
  const RNode node = cx.leaf(vesk_spec::controls::combobox::kKind, props, flex);

  vesk_reactive::bind_seeded(
      props.items, [items = items_] { return items.get(); },
      [](TreeOps& tree, RNode target, const std::vector<std::string>& next) {
        tree.patch(target, ComboPatch(ComboPatch::Items{next}), true);
      },
      node);

  // Holds the text the control reported last, until the text reaction takes it. It is shared
  // because both closures outlive this call.
  auto echo = std::make_shared<std::optional<std::string>>();
  vesk_reactive::bind_seeded(
      props.text, [text = text_] { return text.get(); },
      [echo](TreeOps& tree, RNode target, const std::string& next) {
        // Taking empties the slot, so one report can excuse only one run. After typing "ab" the
        // slot and the new text are both "ab" and no patch is sent; if the text arrives as "AB"
        // instead, it differs and is patched in.
        const std::optional<std::string> reported = take(echo);
        if (reported && *reported == next) return;
        tree.patch(target, ComboPatch(ComboPatch::Text{next}), false);
      },
      node);

  cx.on(node, [echo, items = items_, text = text_](const vesk_spec::Event& event) {
    // The slot is filled before the text is set, so that the reaction this write causes finds the
    // report.
    if (const auto* changed = std::get_if<vesk_spec::Event::TextChanged>(&event)) {
      *echo = changed->text;
      text.set(changed->text);
    } else if (const auto* picked = std::get_if<vesk_spec::Event::Selected>(&event)) {
      std::optional<std::string> item = items.with_untracked(
          [&](const std::vector<std::string>& list) -> std::optional<std::string> {
            // The row is checked against the items as they are now, which may have changed since
            // the control showed them. With three items, row 3 gives nothing and the text stays as
            // it was.
            if (picked->row >= list.size()) return std::nullopt;
            return list[picked->row];
          });
      // A pick leaves the echo slot alone, so the reaction treats the item as an outside change
      // and patches it into the control.
      if (item) text.set(std::move(*item));
    }
  });
  return node;
}

vesk_process::Support support() {
  return vesk_core::tree::capability(vesk_spec::Cap::ComboBox);
}

}  // namespace vesk_pieces::combobox
