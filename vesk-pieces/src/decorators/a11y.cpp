// The accessibility wrap: the builder's split and the bindings of computed parts.
#include <vesk_pieces/decorators/a11y.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/runtime.hpp>

#include <memory>
#include <utility>

namespace vesk_pieces::decorators {

namespace {

using vesk_core::tree::TreeOps;
using vesk_spec::A11yProps;

// This and the two helpers after it fill a single field and leave the others unset, so an update
// for one text carries no values for the rest.
A11yProps label_only(std::string text) {
  A11yProps props;
  props.label = std::move(text);
  return props;
}
A11yProps hint_only(std::string text) {
  A11yProps props;
  props.hint = std::move(text);
  return props;
}
A11yProps value_only(std::string text) {
  A11yProps props;
  props.value = std::move(text);
  return props;
}

}  // namespace

// Empties the builder into two groups: props holds the first value of each part that was given,
// while selected and dynamic hold only the parts that can change and need a reaction.
A11yBuilder::Split A11yBuilder::split() && {
  Split split;
  split.props = std::move(props_);
  if (selected_) {
    split.props.selected = selected_->get_untracked();
    if (selected_->is_computed()) {
      split.selected = [flag = *selected_] { return flag.get(); };
    }
  }
  // Pairs the field that receives the first value with the function that wraps later ones; the two
  // must name the same field.
  const auto take = [&](std::optional<sources::TextSource>& source,
                        std::optional<std::string> A11yProps::*field, PropsOf make) {
    if (!source) return;
    // The first value is read before the source may be moved into the dynamic list on the next
    // line.
    split.props.*field = source->initial();
    if (!source->is_fixed()) split.dynamic.emplace_back(std::move(*source), make);
  };
  take(label_, &A11yProps::label, &label_only);
  take(hint_, &A11yProps::hint, &hint_only);
  take(value_, &A11yProps::value, &value_only);
  return split;
}

// Both returned closures move out what they captured, so a wrap serves one step and that step one
// build.
Wrap op_a11y(std::move_only_function<A11yBuilder(A11yBuilder)> configure) {
  return [configure = std::move(configure)](BuildStep inside) mutable -> BuildStep {
    return [configure = std::move(configure),
            inside = std::move(inside)](BuildCx& cx) mutable -> RNode {
      // The inner piece is built first, because the properties are attached to the node it
      // returns.
      const RNode node = run_step(inside, cx);
      // Moved into a local, the configure function and its captures are released when this build
      // ends instead of staying with the step.
      std::move_only_function<A11yBuilder(A11yBuilder)> once = std::move(configure);
      A11yBuilder::Split split = once(A11yBuilder{}).split();
      vesk_core::tree::with_tree([&](TreeOps& tree) { tree.set_a11y(node, split.props); });
      if (split.selected) {
        vesk_reactive::bind_seeded(
            split.props.selected.value_or(false), std::move(*split.selected),
            [](TreeOps& tree, RNode target, const bool& selected) {
              // Only the selected state is filled in, so the update carries no label, hint or
              // value.
              A11yProps props;
              props.selected = selected;
              tree.set_a11y(target, props);
            },
            node);
      }
      for (auto& [source, make] : split.dynamic) {
        // The seed is read in a statement of its own. The next call moves the source into a
        // closure, and the order in which call arguments are evaluated is not fixed.
        std::string seed = source.initial();
        vesk_reactive::bind_seeded(
            std::move(seed), [source = std::move(source)] { return source.resolve(); },
            [make = make](TreeOps& tree, RNode target, const std::string& text) {
              tree.set_a11y(target, make(text));
            },
            node);
      }
      return node;
    };
  };
}

}  // namespace vesk_pieces::decorators
