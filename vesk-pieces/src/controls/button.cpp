// Button build: the creation record, the bound selected state, tint, enabled state, title or
// content, and the activation handler that asks the enabled state at the moment of the click.
#include <vesk_pieces/controls/button.hpp>

#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>

#include <string>

namespace vesk_pieces::leaves {

namespace {
using vesk_core::tree::TreeOps;
using vesk_spec::props::ButtonPatch;
using vesk_spec::props::ButtonProps;

// What the button shows: compared whole, so that one patch carries every change.
struct Shown {
  std::string title;
  std::optional<ButtonContent> content;
  bool operator==(const Shown&) const = default;
};
}  // namespace

// Runs on an expiring button. First values are read without tracking into the creation record, and
// then a reaction is added for each part that can still change.
RNode Button::build(BuildCx& cx) && {
  ButtonProps props;
  props.title = title_.initial();
  // A tint takes the place of the stored style: the button becomes Filled with the tint's current
  // ink, and style_ is used only when no tint was given.
  props.style = tint_ ? ButtonStyleSpec(ButtonStyleSpec::Filled{tint_->get_untracked()}) : style_;
  props.content = icon_.get_untracked();
  props.icon_only = icon_only_;
  props.enabled = enabled_.get_untracked();
  props.selected = selected_.get_untracked();
  const RNode node = cx.leaf(vesk_spec::kind::kButton, props, {});

  // A selected state that is not computed needs no reaction, because the creation record already
  // carries its value. Tint and enabled state follow the same rule below.
  if (selected_.is_computed()) {
    vesk_reactive::bind([flag = selected_] { return flag.get(); },
                        [](TreeOps& tree, RNode target, const bool& value) {
                          tree.patch(target, ButtonPatch(ButtonPatch::Selected{value}), false);
                        },
                        node);
  }
  if (tint_ && tint_->is_computed()) {
    vesk_reactive::bind(
        [tint = *tint_] { return tint.get(); },
        [](TreeOps& tree, RNode target, const vesk_spec::ink::Ink& ink) {
          tree.patch(target, ButtonPatch(ButtonPatch::Style{ButtonStyleSpec::Filled{ink}}), false);
        },
        node);
  }
  if (enabled_.is_computed()) {
    vesk_reactive::bind([flag = enabled_] { return flag.get(); },
                        [](TreeOps& tree, RNode target, const bool& value) {
                          tree.patch(target, ButtonPatch(ButtonPatch::Enabled{value}), false);
                        },
                        node);
  }
  if (action_) {
    // The handler copies the action and the enabled source, since the button itself is gone by the
    // time a click arrives.
    cx.on(node, [action = action_, enabled = enabled_](const vesk_spec::Event& event) {
      if (!std::holds_alternative<vesk_spec::Event::Activated>(event)) return;
      if (enabled.get()) (*action)();
    });
  }

  // Only an icon that is constant and empty lets the title be bound alone. A computed icon that is
  // empty now may appear later, so it takes the other branch.
  const std::optional<ButtonContent>* fixed_icon = icon_.constant_value();
  if (fixed_icon != nullptr && !fixed_icon->has_value()) {
    // This moves the title out, which is possible because its first value was copied into the
    // record at the top.
    std::move(title_).bind_to(
        node,
        [](const std::string& title) -> vesk_spec::AnyRecord {
          return ButtonPatch(ButtonPatch::Title{title});
        },
        true);
  } else {
    // The seed repeats the title and content of the creation record. If the title goes from "Save"
    // to "Saved" under the same icon, the two Shown values differ and one Content patch carries
    // both parts.
    vesk_reactive::bind_seeded(
        Shown{props.title, props.content},
        [title = title_, icon = icon_] {
          return Shown{title.resolve(), icon.get()};
        },
        [icon_only = icon_only_](TreeOps& tree, RNode target, const Shown& shown) {
          tree.patch(target,
                     ButtonPatch(ButtonPatch::Content{shown.title, shown.content, icon_only}),
                     true);
        },
        node);
  }
  return node;
}

}  // namespace vesk_pieces::leaves
