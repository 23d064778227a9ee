// Rows, sections, group forms and group entries of the composed settings pages, the row makers
// and the hugging scroll container.
#include <vesk_piece_settings/rows.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/picker.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/controls/toggle.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/dialogs/dialogs.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/present.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_part_clipboard/clipboard.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/input_traits.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/symbol.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk_piece_settings {

namespace {

namespace containers = vesk_pieces::containers;
namespace decorators = vesk_pieces::decorators;
namespace leaves = vesk_pieces::leaves;
using decorators::decorate;
using vesk_core::layout::Dimension;

constexpr std::uint8_t kCentre = 1;
constexpr std::uint8_t kLeading = 0;

AnyPiece caption_label(const TextSource& text) {
  return leaves::label(text).font(vesk_spec::Font(vesk_spec::Font::Footnote)).secondary().any();
}

AnyPiece secondary_label(std::string_view text) {
  return leaves::label(std::string(text)).secondary().any();
}

// The row's enabled condition: true without one, else its current value.
std::function<bool()> enabled_condition(const Row& row) {
  // The flag is copied into the closure, so the condition stays usable after the row reference is
  // gone.
  return [flag = row.enabled_] { return !flag || (*flag)(); };
}

// The piece given the row's id as element id, when the row has one.
template <typename P>
AnyPiece wrapped(const Row& row, P piece) {
  if (row.element_id_) return decorate(std::move(piece)).id(*row.element_id_).any();
  return AnyPiece(std::move(piece));
}

// Combines a family with the row's own id text, so the secondary parts of one control get distinct
// ids that can still be traced to their row. A row without an id gives none.
std::optional<ElementId> keyed(const Row& row, const vesk_core::element_id::Declaration& family) {
  if (!row.element_id_) return std::nullopt;
  return ElementId::with_key(family, std::string(row.element_id_->text()));
}

AnyPiece image_piece(const vesk_spec::ImageSource& source, double side, double radius) {
  auto picture = decorate(vesk_pieces::image::image(source)).frame(side, side);
  if (radius > 0) return std::move(picture).corner_radius(radius).any();
  return std::move(picture).any();
}

AnyPiece empty_piece() {
  return vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& cx) {
    return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
  }};
}

// Holds the place of a missing icon, so titles in entries without one line up with those beside a
// 24-unit icon.
AnyPiece blank(double side) {
  return decorate(leaves::spacer()).frame(side, side).any();
}

AnyPiece grown_row(std::vector<AnyPiece> parts, double spacing) {
  return decorate(containers::row(std::move(parts)).spacing(spacing).alignment(kCentre))
      .grow(Dimension::Width)
      .any();
}

// The dialog and the action are taken by value, so they live in the coroutine frame while it
// waits; the press handler that started it has returned by then. A declined dialog or an empty
// action runs nothing.
vesk_async::Task<void> confirm_then_run(vesk_pieces::dialogs::Confirm dialog, Action run) {
  const bool confirmed = co_await std::move(dialog);
  if (confirmed && run) (*run)();
}

// The row's title becomes the button's text, so the leading side has at most the caption.
AnyPiece action_body(const Row& row, const RowKind::Action& action) {
  const std::function<bool()> enabled = enabled_condition(row);
  const std::optional<Flag> busy = action.busy;
  // Copies the title and the action because a press can come long after this call's references
  // have ended.
  auto press = [title = row.title, action] {
    // Without a confirmation text the action runs at once, inside the press. With one, it runs
    // later from the presented task, and only if the user agrees.
    if (!action.confirm) {
      if (action.run) (*action.run)();
      return;
    }
    auto dialog = vesk_pieces::dialogs::confirm(title.initial())
                      .message(action.confirm->initial())
                      .destructive(true);
    if (action.confirm_label) {
      dialog = std::move(dialog).confirm_label(action.confirm_label->initial());
    }
    vesk_core::present::task(confirm_then_run(std::move(dialog), action.run));
  };
  AnyPiece button =
      wrapped(row, leaves::button(row.title).action(std::move(press)).enabled([enabled, busy] {
        return enabled() && !(busy && (*busy)());
      }));
  AnyPiece control = std::move(button);
  // The spinner goes before the button and exists only while busy reads true. An action with no
  // busy flag keeps the plain button, with no extra row around it.
  if (busy) {
    std::vector<AnyPiece> parts;
    parts.push_back(vesk_pieces::structure::when([busy] { return (*busy)(); },
                                                 [] { return leaves::spinner(); }));
    parts.push_back(std::move(control));
    control = containers::row(std::move(parts)).spacing(8.0).alignment(kCentre);
  }
  // Without a caption there is nothing to put on the leading side, so the control is returned bare
  // instead of in a trailing row.
  if (row.caption_) return trailing_row(caption_label(*row.caption_), std::move(control));
  return control;
}

AnyPiece info_body(const Row& row, const RowKind::Info& info) {
  AnyPiece value = leaves::label(info.value).secondary().any();
  if (info.copyable) {
    std::vector<AnyPiece> parts;
    parts.push_back(std::move(value));
    parts.push_back(
        leaves::button(std::string())
            .icon(vesk_spec::Symbol::Copy)
            .style(
                vesk_spec::props::ButtonStyleSpec(vesk_spec::props::ButtonStyleSpec::Borderless{}))
            .action([text = info.value] { vesk_part_clipboard::set_text(text.initial()); })
            .any());
    value = containers::row(std::move(parts)).spacing(4.0).alignment(kCentre);
  }
  // The element id goes on the whole value side, so with a copy button it names the row holding
  // both label and button.
  return trailing_row(title_column(row), wrapped(row, std::move(value)));
}

}  // namespace

// ---- Small pieces ----

AnyPiece text_label(const TextSource& text) {
  return leaves::label(text).any();
}

// The closure owns a copy of the text and resolves it on each call, unlike resolve_text(), which
// takes the initial text once.
std::function<std::string()> text_source_fn(const TextSource& text) {
  return [text] { return text.resolve(); };
}

std::string resolve_text(const TextSource& text) {
  return text.initial();
}

AnyPiece title_column(const Row& row) {
  if (!row.caption_) return text_label(row.title);
  std::vector<AnyPiece> parts;
  parts.push_back(text_label(row.title));
  parts.push_back(caption_label(*row.caption_));
  return containers::column(std::move(parts)).spacing(2.0).alignment(kLeading);
}

// The leading side is capped at 360 so that long text cannot take the whole row, and the spacer
// absorbs what is left, pushing the control to the far edge.
AnyPiece trailing_row(AnyPiece leading, AnyPiece control) {
  std::vector<AnyPiece> parts;
  parts.push_back(decorate(std::move(leading)).max_width(360.0).any());
  parts.push_back(leaves::spacer());
  parts.push_back(std::move(control));
  return grown_row(std::move(parts), 12.0);
}

// ---- Steppers ----

std::string stepper_text(double value) {
  // Truncated toward zero; casting a value outside the target range is undefined, so the
  // bounds are checked first (2^63 is exact in a double).
  constexpr double kLimit = 9223372036854775808.0;
  // For example 3.9 gives 3, -3.9 gives -3, NaN gives 0 and 1e300 gives the largest 64-bit value.
  std::int64_t whole = 0;
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= kLimit) {
    // The test is >= because 2^63 itself is already one more than the largest value, while the
    // lower test is < because -2^63 still fits.
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (value < -kLimit) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(std::trunc(value));
  }
  return fmt::format("{}", whole);
}

// Returns the decrement button first and the increment button second, unplaced, so the caller
// decides what stands between them.
std::pair<AnyPiece, AnyPiece> stepper_buttons(const Row& row, const RowKind::Stepper& stepper) {
  const std::function<bool()> enabled = enabled_condition(row);
  const vesk_reactive::Signal<double> value = stepper.value;
  const double step = stepper.step;
  const double min = stepper.min;
  const double max = stepper.max;
  // A press never leaves [min, max]; a value already outside moves toward the range and stops
  // at the nearer bound.
  const auto within = [min, max](double candidate) {
    // The maximum is applied before the minimum, so if the two were given in reverse order the
    // result would be min.
    if (candidate > max) candidate = max;
    if (candidate < min) candidate = min;
    return candidate;
  };
  auto minus =
      decorate(leaves::button("\u2212")
                   .action([value, step, min, within] {
                     // With a range of 0 to 10 and a step of 3, a value of 2 goes to 0 instead of
                     // -1, and an outside value of 15 steps to 12 and is then held at 10. The
                     // untracked read keeps a press from subscribing to the value.
                     value.set(within(std::max(value.get_untracked() - step, min)));
                   })
                   .enabled([enabled, value, min] { return enabled() && value.get() > min; }));
  auto plus =
      decorate(leaves::button("+")
                   .action([value, step, max, within] {
                     // Mirrors the decrement: in the same range, 9 goes to 10, and an outside
                     // value of -4 steps to -1 and is then raised to 0.
                     value.set(within(std::min(value.get_untracked() + step, max)));
                   })
                   .enabled([enabled, value, max] { return enabled() && value.get() < max; }));
  // The ids are set on the finished buttons because the row's own id is used for the number
  // between them.
  if (std::optional<ElementId> id = keyed(row, ids::PREF_DECREMENT)) {
    minus = std::move(minus).id(std::move(*id));
  }
  if (std::optional<ElementId> id = keyed(row, ids::PREF_INCREMENT)) {
    plus = std::move(plus).id(std::move(*id));
  }
  return {std::move(minus).any(), std::move(plus).any()};
}

AnyPiece stepper_control(const Row& row, const RowKind::Stepper& stepper) {
  auto [minus, plus] = stepper_buttons(row, stepper);
  // The label reads the signal inside its closure, so the number follows changes from the buttons
  // and from elsewhere. Tabular digits keep its width steadier as it counts.
  auto label = leaves::label([value = stepper.value] {
                 return stepper_text(value.get());
               }).tabular_numbers();
  std::vector<AnyPiece> parts;
  parts.push_back(std::move(minus));
  parts.push_back(wrapped(row, std::move(label)));
  parts.push_back(std::move(plus));
  return containers::row(std::move(parts)).spacing(8.0).alignment(kCentre);
}

// ---- Rows ----

AnyPiece composed_row_body(const InstalledRef& installed, const Row& row) {
  const std::function<bool()> enabled = enabled_condition(row);
  // Each row kind has its own branch, chosen at compile time. Most put title_column() on the
  // leading side and the control on the trailing side, with the row's id on the control.
  return std::visit(
      [&](const auto& kind) -> AnyPiece {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, RowKind::Toggle>) {
          return trailing_row(title_column(row),
                              wrapped(row, leaves::toggle(kind.value).enabled(enabled)));
        } else if constexpr (std::is_same_v<K, RowKind::Choice>) {
          std::vector<std::pair<std::size_t, TextSource>> options;
          // Options are keyed by position, from 0 to size - 1, so the selection is an index into
          // kind.options; reordering the options changes what a stored index means.
          for (std::size_t i = 0; i < kind.options.size(); ++i) {
            options.emplace_back(i, kind.options[i]);
          }
          auto picker = vesk_pieces::inputs::picker(kind.selection, std::move(options))
                            .style(kind.segmented ? vesk_spec::props::PickerStyle::Segmented
                                                  : vesk_spec::props::PickerStyle::Menu)
                            .enabled(enabled);
          return trailing_row(title_column(row), wrapped(row, std::move(picker)));
        } else if constexpr (std::is_same_v<K, RowKind::Slider>) {
          auto slider = leaves::slider(kind.value, kind.range.first, kind.range.second);
          if (kind.step) slider = std::move(slider).step(*kind.step);
          AnyPiece control =
              decorate(wrapped(row, std::move(slider).enabled(enabled))).width(200.0).any();
          // The formatted value sits beside the slider at a fixed width of 52, so a text growing
          // from 9 to 100 does not move the slider. Its closure reads the signal, so it follows a
          // drag.
          if (kind.format) {
            auto label = decorate(leaves::label(
                [value = kind.value, format = kind.format] { return (*format)(value.get()); }));
            if (std::optional<ElementId> id = keyed(row, ids::PREF_VALUE)) {
              label = std::move(label).id(std::move(*id));
            }
            AnyPiece value_label = std::move(label).width(52.0).any();
            std::vector<AnyPiece> parts;
            parts.push_back(std::move(control));
            parts.push_back(std::move(value_label));
            control = containers::row(std::move(parts)).spacing(8.0).alignment(kCentre);
          }
          return trailing_row(title_column(row), std::move(control));
        } else if constexpr (std::is_same_v<K, RowKind::Stepper>) {
          return trailing_row(title_column(row), stepper_control(row, kind));
        } else if constexpr (std::is_same_v<K, RowKind::TextField>) {
          auto field = leaves::text_field(kind.value).enabled(enabled);
          if (kind.placeholder) field = std::move(field).placeholder(*kind.placeholder);
          if (kind.secure) {
            field = std::move(field).secure(true).content_type(vesk_spec::ContentType::Password);
          }
          // The field grows with the row but does not go below 160, which keeps it usable next to
          // a long title.
          AnyPiece control = decorate(wrapped(row, std::move(field)))
                                 .grow(Dimension::Width)
                                 .min_width(160.0)
                                 .any();
          return trailing_row(title_column(row), std::move(control));
        } else if constexpr (std::is_same_v<K, RowKind::Action>) {
          return action_body(row, kind);
        } else if constexpr (std::is_same_v<K, RowKind::Link>) {
          AnyPiece link = wrapped(row, leaves::link(row.title, kind.url));
          // The link itself shows the title, so the caption is the only text left for the leading
          // side.
          if (row.caption_) return trailing_row(caption_label(*row.caption_), std::move(link));
          return link;
        } else if constexpr (std::is_same_v<K, RowKind::Navigate>) {
          std::vector<AnyPiece> parts;
          parts.push_back(title_column(row));
          parts.push_back(leaves::spacer());
          parts.push_back(secondary_label("\u203a"));
          auto tapped = decorate(containers::row(std::move(parts)).spacing(12.0).alignment(kCentre))
                            .grow(Dimension::Width)
                            .on_tap([installed, title = row.title, page = kind.page] {
                              // An empty installed falls back to the function of the same name.
                              // The qualified call is needed because the captured variable hides
                              // that function.
                              const InstalledRef target =
                                  installed ? installed : vesk_piece_settings::installed();
                              // With no settings record or no page to build, the tap does nothing.
                              if (!target || !page) return;
                              // The page maker is copied into the new closure, so the subpage can
                              // still build its content after this tap handler has returned.
                              push_subpage(*target, title.initial(), [page] { return (*page)(); });
                            });
          return wrapped(row, std::move(tapped));
        } else if constexpr (std::is_same_v<K, RowKind::Info>) {
          return info_body(row, kind);
        } else if constexpr (std::is_same_v<K, RowKind::Note>) {
          return wrapped(row, caption_label(row.title));
        } else {
          // A kind added to the variant without a branch of its own ends up here and stops the
          // compile instead of being drawn as a custom row.
          static_assert(std::is_same_v<K, RowKind::Custom>);
          // A custom row without a piece still yields a node, so the row's id stays attached to
          // something in the tree.
          if (!kind.piece) return wrapped(row, empty_piece());
          return wrapped(row, (*kind.piece)());
        }
      },
      row.kind.value);
}

// Puts the image in front of the composed body. A link row is the exception: with an image the
// whole row becomes the tap target and composed_row_body() is bypassed.
AnyPiece row_piece(const InstalledRef& installed, const Row& row) {
  if (!row.image_) return composed_row_body(installed, row);
  AnyPiece picture = image_piece(*row.image_, 40.0, 9.0);
  std::vector<AnyPiece> parts;
  parts.push_back(std::move(picture));
  if (const auto* link = std::get_if<RowKind::Link>(&row.kind.value)) {
    parts.push_back(title_column(row));
    parts.push_back(leaves::spacer());
    parts.push_back(secondary_label("\u2197"));
    auto tapped = decorate(containers::row(std::move(parts)).spacing(12.0).alignment(kCentre))
                      .grow(Dimension::Width)
                      .on_tap([enabled = enabled_condition(row), url = link->url] {
                        // The tappable row has no enabled state set on it, so the condition is
                        // checked at the tap, and a disabled row ignores it. Untracked, because a
                        // tap must not subscribe to the flag.
                        if (vesk_reactive::untrack([&] { return enabled(); })) {
                          vesk_core::tree::open_url(url);
                        }
                      });
    // The id names the whole row here, since the row has no separate link control to carry it.
    if (row.element_id_) return std::move(tapped).id(*row.element_id_).any();
    return std::move(tapped).any();
  }
  // Growing the body gives it the width left beside the image, so its trailing control still
  // reaches the far edge.
  parts.push_back(decorate(composed_row_body(installed, row)).grow(Dimension::Width).any());
  return grown_row(std::move(parts), 12.0);
}

// ---- Sections and groups ----

std::optional<AnyPiece> section_piece(const InstalledRef& installed, const Section& section) {
  std::vector<AnyPiece> pieces;
  for (const Row& row : section.rows) {
    // Visibility is read while the section is being built, and hidden rows produce no piece at
    // all.
    if (row.shown()) pieces.push_back(row_piece(installed, row));
  }
  // A section whose rows are all hidden disappears along with its title and footer, instead of
  // leaving a heading over nothing.
  if (pieces.empty()) return std::nullopt;
  auto made = vesk_pieces::forms::section(std::move(pieces));
  if (section.title_) made = std::move(made).title(*section.title_);
  if (section.footer_) made = std::move(made).footer(*section.footer_);
  return AnyPiece(std::move(made));
}

AnyPiece composed_group_form(const InstalledRef& installed, const Group& group) {
  std::vector<AnyPiece> pieces;
  for (const Section& section : group.sections) {
    if (std::optional<AnyPiece> piece = section_piece(installed, section)) {
      pieces.push_back(std::move(*piece));
    }
  }
  // The trailing piece comes after the last section and is added even when no section produced
  // anything.
  if (group.trailing_) pieces.push_back((*group.trailing_)());
  return decorate(vesk_pieces::forms::form(std::move(pieces)))
      .id(ElementId::with_key(ids::PREFS_GROUP, group.id))
      .any();
}

AnyPiece composed_group_entry(const InstalledRef& installed, const Group& group) {
  std::vector<AnyPiece> parts;
  // The first match wins: the group's image at 40 units, then a symbol icon, then an image icon,
  // both at 24, and finally a blank of 24 so that the title keeps its indent.
  if (group.image_) {
    parts.push_back(image_piece(*group.image_, 40.0, 9.0));
  } else if (group.icon_ && group.icon_->symbol() != nullptr) {
    // Not every symbol has to yield an outline; one without it gets the same blank as a group with
    // no icon.
    if (std::optional<std::string> svg = vesk_spec::outline_svg(*group.icon_->symbol())) {
      // The SVG text is passed on as raw bytes, with a radius of 0, so no corner rounding is
      // applied.
      parts.push_back(image_piece(
          vesk_spec::ImageSource(std::vector<std::uint8_t>(svg->begin(), svg->end())), 24.0, 0));
    } else {
      parts.push_back(blank(24.0));
    }
  } else if (group.icon_ && group.icon_->image() != nullptr) {
    parts.push_back(
        decorate(vesk_pieces::image::vector(*group.icon_->image())).frame(24.0, 24.0).any());
  } else {
    parts.push_back(blank(24.0));
  }
  if (group.subtitle_) {
    std::vector<AnyPiece> texts;
    texts.push_back(text_label(group.title));
    texts.push_back(caption_label(*group.subtitle_));
    parts.push_back(containers::column(std::move(texts)).spacing(2.0).alignment(kLeading));
  } else {
    parts.push_back(text_label(group.title));
  }
  parts.push_back(leaves::spacer());
  parts.push_back(secondary_label("\u203a"));
  // The tap handler captures just the stack signal and not the settings record. With no record it
  // stays empty and the entry can be drawn but not followed.
  std::optional<vesk_reactive::Signal<std::vector<SettingsRoute>>> stack;
  if (installed) stack = installed->stack;
  return decorate(containers::row(std::move(parts)).spacing(12.0).alignment(kCentre))
      .grow(Dimension::Width)
      .on_tap([stack, id = group.id] {
        if (!stack) return;
        stack->update([&](std::vector<SettingsRoute>& routes) {
          // The route stores the group's id rather than a copy of the group, so whoever shows the
          // route has to look the group up.
          routes.push_back(SettingsRoute::group(id));
        });
      })
      .id(ElementId::with_key(ids::PREFS_GROUP_ENTRY, group.id))
      .any();
}

// ---- Hugging scroll ----

vesk_geometry::Size HuggingScrollLayout::measure(vesk_core::layout::LayoutOps& ops,
                                                 std::span<const vesk_core::tree::RNode> children,
                                                 const vesk_core::layout::SizeProposal& proposal) {
  vesk_geometry::Size child;
  if (!children.empty()) {
    child = ops.measure_child(children.front(),
                              vesk_core::layout::SizeProposal{proposal.width, std::nullopt});
  }
  vesk_geometry::Size size;
  size.width = proposal.width.value_or(child.width);
  // Takes the content's height up to what is offered: with 500 offered, content of 300 gives 300
  // and content of 800 gives 500. With no height offered, the full 800 is returned.
  size.height = proposal.height ? std::min(child.height, *proposal.height) : child.height;
  return size;
}

void HuggingScrollLayout::place(vesk_core::layout::LayoutOps& ops,
                                std::span<const vesk_core::tree::RNode> children,
                                const vesk_geometry::Rect& bounds) {
  if (children.empty()) return;
  const vesk_core::tree::RNode child = children.front();
  double width = bounds.size.width;
  const double height = bounds.size.height;
  // Measured again because the final bounds may be narrower or wider than the width proposed to
  // measure(), and wrapped text changes height with width.
  vesk_geometry::Size size =
      ops.measure_child(child, vesk_core::layout::SizeProposal{width, std::nullopt});
  // Room for the scroll bar is taken only when the content overflows. With bounds of 400 by 500,
  // content of 700 and an inset of 15, the child is measured again at 385. An inset of 0 leaves
  // the width and the first measurement as they are.
  if (size.height > height) {
    const double inset = ops.scroll_bar_inset(true);
    if (inset > 0) {
      width = std::max(width - inset, 0.0);
      size = ops.measure_child(child, vesk_core::layout::SizeProposal{width, std::nullopt});
    }
  }
  // The content is at least as tall as the viewport, so a child of 300 in bounds of 500 is
  // stretched to 500 and leaves no gap below it.
  const vesk_geometry::Size content{width, std::max(size.height, height)};
  ops.place_child(child, vesk_geometry::Rect{{0, 0}, content});
  // The scroll range is set to the same size as the child's rectangle; if they differed, part of
  // the child could be out of reach or the user could scroll past its end.
  ops.set_scroll_content(content);
}

AnyPiece hugging_scroll(AnyPiece content) {
  return vesk_core::build::PieceFn{
      [content = std::move(content)](vesk_core::build::BuildCx& cx) mutable {
        vesk_core::layout::LayoutFlex facts;
        facts.grow_x = true;
        const vesk_core::tree::RNode node =
            cx.native(vesk_spec::kind::kScroll, vesk_spec::props::ScrollProps{},
                      std::make_shared<HuggingScrollLayout>(), facts, true);
        // The content is built under the scroll node and not beside it, because
        // HuggingScrollLayout works on that node's first child.
        vesk_core::build::BuildCx inner{node};
        vesk_core::build::build_piece(std::move(content), inner);
        return node;
      }};
}

// ---- Row makers ----

namespace rows {

ElementId detail::pref_id(std::string_view key) {
  return ElementId::with_key(ids::PREF, std::string(key));
}

// Takes the options by value so their strings can be moved instead of copied. Labels become fixed
// texts, and order and repeated values are kept as given.
std::vector<std::pair<std::string, TextSource>> choice_text(
    std::vector<std::pair<std::string, std::string>> options) {
  std::vector<std::pair<std::string, TextSource>> converted;
  converted.reserve(options.size());
  for (auto& [value, label] : options) {
    converted.emplace_back(std::move(value), TextSource::fixed(std::move(label)));
  }
  return converted;
}

}  // namespace rows

}  // namespace vesk_piece_settings
