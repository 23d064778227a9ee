// The composed settings pages' pieces: a group as a form of sections, a section as a form
// section of its shown rows, each row as a title with the trailing control of its kind, the
// entry of a group in the root list, the row makers, and the scroll container whose height
// follows its content. Main thread only.
#pragma once

#include <vesk_piece_settings/element_ids.hpp>
#include <vesk_piece_settings/model.hpp>

#include <vesk_core/layout.hpp>
#include <vesk_part_preferences/typed/pref.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vesk_piece_settings {

// The form of a group: the pieces of its shown sections, then its trailing piece, with the id
// "prefs_group" keyed by the group's id.
AnyPiece composed_group_form(const InstalledRef& installed, const Group& group);
// A form section of the rows whose predicate holds, with the section's title and footer kept
// current; none when no row is shown.
std::optional<AnyPiece> section_piece(const InstalledRef& installed, const Section& section);
// The row with its image (40 by 40, radius 9) when it has one.
AnyPiece row_piece(const InstalledRef& installed, const Row& row);
// The row without its image.
AnyPiece composed_row_body(const InstalledRef& installed, const Row& row);
// The tappable entry of a group in the root list: pushes the group's route onto the stack.
AnyPiece composed_group_entry(const InstalledRef& installed, const Group& group);

// The title label, or a column of the title and caption labels.
AnyPiece title_column(const Row& row);
// The leading piece (at most 360 wide), a flexible spacer and the control, 12 apart, centred.
AnyPiece trailing_row(AnyPiece leading, AnyPiece control);
// A body-style label following the source.
AnyPiece text_label(const TextSource& text);
// A closure yielding the source's current text (a computed source is read where it is called).
std::function<std::string()> text_source_fn(const TextSource& text);
// The source's current text, read once.
std::string resolve_text(const TextSource& text);

// The stepper's value text: truncated toward zero and written in decimal with a hyphen-minus;
// values beyond the 64-bit range saturate, NaN shows 0.
std::string stepper_text(double value);
// The "−" and "+" buttons of a stepper row.
std::pair<AnyPiece, AnyPiece> stepper_buttons(const Row& row, const RowKind::Stepper& stepper);
// The "−" button, the value label and the "+" button, 8 apart.
AnyPiece stepper_control(const Row& row, const RowKind::Stepper& stepper);

// The layout of `hugging_scroll`: as tall as its content up to the frame, and narrowed by the
// vertical scroll bar when the content is taller than the frame.
class HuggingScrollLayout final : public vesk_core::layout::Layout {
 public:
  vesk_geometry::Size measure(vesk_core::layout::LayoutOps& ops,
                              std::span<const vesk_core::tree::RNode> children,
                              const vesk_core::layout::SizeProposal& proposal) override;
  void place(vesk_core::layout::LayoutOps& ops, std::span<const vesk_core::tree::RNode> children,
             const vesk_geometry::Rect& bounds) override;
};

// A native vertical scroll view laid out by HuggingScrollLayout around the content.
AnyPiece hugging_scroll(AnyPiece content);

namespace rows {

namespace detail {
// The "pref" id keyed by the preference key.
ElementId pref_id(std::string_view key);
}  // namespace detail

// A choice row over a typed preference: the selection (an index, in the root scope) starts at
// the stored value's option (option 0 when none matches) and the two follow each other; a
// stored value in no option changes nothing, an index past the options writes nothing.
template <typename T, IntoText Title>
Row choice(const vesk_part_preferences::typed::Pref<T>& pref, Title&& title,
           std::vector<std::pair<T, TextSource>> options) {
  auto values = std::make_shared<std::vector<T>>();
  std::vector<TextSource> labels;
  for (auto& [value, label] : options) {
    values->push_back(std::move(value));
    labels.push_back(std::move(label));
  }
  const vesk_reactive::Signal<T> preference = pref.signal();
  const auto index_of = [values](const T& value) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < values->size(); ++i) {
      if ((*values)[i] == value) return i;
    }
    return std::nullopt;
  };
  const std::size_t initial = index_of(preference.get_untracked()).value_or(0);
  const auto selection =
      vesk_reactive::Signal<std::size_t>::new_in(vesk_reactive::Scope::root(), initial);
  vesk_reactive::watch([selection] { return selection.get(); },
                       [values, preference](const std::size_t& index, const std::size_t&) {
                         if (index >= values->size()) return;
                         preference.set_if_changed((*values)[index]);
                       });
  vesk_reactive::watch([preference] { return preference.get(); },
                       [index_of, selection](const T& value, const T&) {
                         if (const std::optional<std::size_t> index = index_of(value)) {
                           selection.set_if_changed(*index);
                         }
                       });
  return Row::make(std::forward<Title>(title), RowKind::Choice{std::move(labels), selection, false})
      .id(detail::pref_id(pref.key));
}

// (text value, label) pairs as the options of a text preference.
std::vector<std::pair<std::string, TextSource>> choice_text(
    std::vector<std::pair<std::string, std::string>> options);

// A `Link` row opening the address.
template <IntoText Title>
Row link(Title&& title, std::string url) {
  return Row::make(std::forward<Title>(title), RowKind::Link{std::move(url)});
}
// An `Info` row without a copy button.
template <IntoText Title, IntoText Value>
Row info(Title&& title, Value&& value) {
  return Row::make(std::forward<Title>(title),
                   RowKind::Info{text_of(std::forward<Value>(value)), false});
}
// A `Navigate` row whose page is the builder's piece.
template <IntoText Title>
Row navigate(Title&& title, std::function<AnyPiece()> page) {
  return Row::make(
      std::forward<Title>(title),
      RowKind::Navigate{std::make_shared<const std::function<AnyPiece()>>(std::move(page))});
}

}  // namespace rows

}  // namespace vesk_piece_settings
