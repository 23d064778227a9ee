// Toggle and slider builds: creation records, bound values and enabled states, and the handlers
// that write the user's changes.
#include <vesk_pieces/controls/toggle.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <algorithm>
#include <cmath>

namespace vesk_pieces::leaves {

namespace {
using vesk_core::tree::TreeOps;
using vesk_spec::props::SliderPatch;
using vesk_spec::props::SliderProps;
using vesk_spec::props::TogglePatch;
using vesk_spec::props::ToggleProps;
}  // namespace

// The binding is the one source of the state: a user's change is written to it, and the seeded
// reaction brings its value back to the control.
RNode Toggle::build(BuildCx& cx) && {
  const controls::SharedBinding<bool> binding = binding_;
  const bool value = binding->erased_peek();
  const RNode node =
      cx.leaf(vesk_spec::kind::kToggle, ToggleProps{value, enabled_.get_untracked()}, {});
  vesk_reactive::bind_seeded(
      value, [binding] { return binding->erased_read(); },
      [](TreeOps& tree, RNode target, const bool& on) {
        tree.patch(target, TogglePatch(TogglePatch::On{on}), false);
      },
      node);
  if (enabled_.is_computed()) {
    vesk_reactive::bind([flag = enabled_] { return flag.get(); },
                        [](TreeOps& tree, RNode target, const bool& enabled) {
                          tree.patch(target, TogglePatch(TogglePatch::Enabled{enabled}), false);
                        },
                        node);
  }
  cx.on(node, [binding](const vesk_spec::Event& event) {
    const auto* toggled = std::get_if<vesk_spec::Event::Toggled>(&event);
    if (toggled == nullptr) return;
    // A report that matches the bound value is dropped. With the binding already true, a Toggled
    // event carrying true causes no write.
    if (binding->erased_peek() != toggled->on) binding->erased_write(toggled->on);
  });
  return node;
}

// Moves a value to the nearest step counted from min, then holds it within the range. With min 0,
// max 10 and step 4, 9 becomes 8, while 10 rounds up to 12 and is brought back to 10, so max can
// be reached although it lies off the grid.
double Slider::snapped(double value, double min, double max, std::optional<double> step) {
  // Without a step the value is returned as it is. The negated test also sends zero, negative and
  // NaN steps this way, which keeps the division below from using them.
  if (!step || !(*step > 0)) return value;
  // std::round takes halves away from zero.
  value = min + *step * std::round((value - min) / *step);
  // Ordered by hand rather than std::clamp, which is undefined for min > max or NaN bounds.
  if (value < min) value = min;
  // This test comes last, so max wins if min is greater than max. A NaN value fails both
  // comparisons and passes through.
  if (value > max) value = max;
  return value;
}

// The bound value goes into the record as stored; snapping is applied only to what the user
// reports.
RNode Slider::build(BuildCx& cx) && {
  const controls::SharedBinding<double> binding = binding_;
  SliderProps props;
  props.value = binding->erased_peek();
  props.min = min_;
  props.max = max_;
  props.enabled = enabled_.get_untracked();
  props.step = step_;
  vesk_core::layout::LayoutFlex flex;
  flex.grow_x = true;
  const RNode node = cx.leaf(vesk_spec::kind::kSlider, props, flex);
  if (enabled_.is_computed()) {
    vesk_reactive::bind([flag = enabled_] { return flag.get(); },
                        [](TreeOps& tree, RNode target, const bool& enabled) {
                          tree.patch(target, SliderPatch(SliderPatch::Enabled{enabled}), false);
                        },
                        node);
  }
  // This also brings a snapped value back to the slider: with min 0, max 10 and step 4, a drag to
  // 9 writes 8, and a change of the binding to 8 patches the control.
  vesk_reactive::bind_seeded(
      props.value, [binding] { return binding->erased_read(); },
      [](TreeOps& tree, RNode target, const double& value) {
        tree.patch(target, SliderPatch(SliderPatch::Value{value}), false);
      },
      node);
  cx.on(node, [binding, min = min_, max = max_, step = step_](const vesk_spec::Event& event) {
    // Changes during a drag and the final commit take the same path; other events leave the
    // binding untouched.
    double value = 0;
    if (const auto* changed = std::get_if<vesk_spec::Event::ValueChanged>(&event)) {
      value = changed->value;
    } else if (const auto* committed = std::get_if<vesk_spec::Event::ValueCommitted>(&event)) {
      value = committed->value;
    } else {
      return;
    }
    binding->erased_write(snapped(value, min, max, step));
  });
  return node;
}

}  // namespace vesk_pieces::leaves

namespace vesk_pieces::stepper {

vesk_process::Support support() {
  const vesk_process::Support answer = vesk_core::tree::capability(vesk_spec::Cap::Stepper);
  // Unsupported is reported as Emulated and other answers pass unchanged, so a caller does not see
  // Unsupported from here.
  return answer == vesk_process::Support::Unsupported ? vesk_process::Support::Emulated : answer;
}

}  // namespace vesk_pieces::stepper
