// The date picker: a calendar date in a two-way binding shown by a "vesk.piece.datepicker" node,
// kept within an optional earliest and latest date (the stored date is brought into range when
// the picker is built, and every entered date is clamped). Also its capability query.
#pragma once

#include <vesk_pieces/controls/bound.hpp>
#include <vesk_pieces/decorators/decorated.hpp>

#include <vesk_core/build.hpp>
#include <vesk_process/support.hpp>
#include <vesk_spec/controls/datetime.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace vesk_pieces::datetime {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_spec::controls::datetime::VeskDate;

// Styles of the control: a text field with stepper arrows, or a graphical calendar.
inline constexpr std::uint8_t kStyleField = 0;
inline constexpr std::uint8_t kStyleCalendar = 2;

class DatePicker : public decorators::Decorate<DatePicker> {
 public:
  explicit DatePicker(controls::SharedBinding<VeskDate> binding) : binding_(std::move(binding)) {}

  DatePicker min(VeskDate earliest) && {
    min_ = earliest;
    return std::move(*this);
  }
  DatePicker max(VeskDate latest) && {
    max_ = latest;
    return std::move(*this);
  }
  DatePicker style(std::uint8_t style) && {
    style_ = style;
    return std::move(*this);
  }

  // The date raised to `min`, then lowered to `max` (so every date is `max` when min > max).
  static VeskDate clamp(VeskDate date, const std::optional<VeskDate>& min,
                        const std::optional<VeskDate>& max);

  RNode build(BuildCx& cx) &&;

 private:
  controls::SharedBinding<VeskDate> binding_;
  std::optional<VeskDate> min_;
  std::optional<VeskDate> max_;
  std::uint8_t style_ = kStyleField;
};

template <typename B>
requires vesk_reactive::Binding<std::decay_t<B>, VeskDate> DatePicker date_picker(B&& binding) {
  return DatePicker(controls::share_binding<VeskDate>(std::forward<B>(binding)));
}

// The toolkit's support of the date picker; Unsupported is answered as Emulated (composed).
vesk_process::Support support();

}  // namespace vesk_pieces::datetime
