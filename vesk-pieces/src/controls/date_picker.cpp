// Date picker build: the stored date clamped (and written back when it moved), the bound date,
// and the handler that reads the date an edit reports (ISO text, or a day count).
#include <vesk_pieces/controls/date_picker.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>

namespace vesk_pieces::datetime {

namespace {
using vesk_core::tree::TreeOps;
using vesk_spec::controls::datetime::DatePatch;
using vesk_spec::controls::datetime::DateProps;

// The date an event reports, if it reports one.
std::optional<VeskDate> date_of(const vesk_spec::Event& event) {
  if (const auto* custom = std::get_if<vesk_spec::Event::Custom>(&event)) {
    if (!custom->text.empty()) return VeskDate::parse_iso(custom->text);
    // A day count that is not finite or lies beyond a 32-bit year is ignored.
    return VeskDate::from_epoch_days(custom->value);
  }
  if (const auto* changed = std::get_if<vesk_spec::Event::TextChanged>(&event)) {
    return VeskDate::parse_iso(changed->text);
  }
  return std::nullopt;
}
}  // namespace

VeskDate DatePicker::clamp(VeskDate date, const std::optional<VeskDate>& min,
                           const std::optional<VeskDate>& max) {
  if (min && date < *min) date = *min;
  if (max && date > *max) date = *max;
  return date;
}

RNode DatePicker::build(BuildCx& cx) && {
  const controls::SharedBinding<VeskDate> binding = binding_;
  const VeskDate stored = binding->erased_peek();
  const VeskDate shown = clamp(stored, min_, max_);
  if (shown != stored) binding->erased_write(shown);
  const RNode node = cx.leaf(vesk_spec::controls::datetime::kDatePickerKind,
                             DateProps{min_, max_, shown, style_}, {});
  vesk_reactive::bind_seeded(
      shown, [binding] { return binding->erased_read(); },
      [](TreeOps& tree, RNode target, const VeskDate& date) {
        tree.patch(target, DatePatch{date}, false);
      },
      node);
  cx.on(node, [binding, min = min_, max = max_](const vesk_spec::Event& event) {
    if (const std::optional<VeskDate> date = date_of(event)) {
      binding->erased_write(clamp(*date, min, max));
    }
  });
  return node;
}

vesk_process::Support support() {
  const vesk_process::Support answer = vesk_core::tree::capability(vesk_spec::Cap::DateTimePicker);
  return answer == vesk_process::Support::Unsupported ? vesk_process::Support::Emulated : answer;
}

}  // namespace vesk_pieces::datetime
