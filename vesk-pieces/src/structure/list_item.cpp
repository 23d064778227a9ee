// The list item: the native leaf with its patches, and the composed row of an icon, texts and a
// check mark.
#include <vesk_pieces/structure/list_item.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_process/support.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk_pieces::structure {

namespace {

namespace props = vesk_spec::props;
using vesk_core::build::AnyPiece;
using vesk_core::tree::TreeOps;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The symbol whose platform name is "checkmark".
std::optional<std::string> check_mark_svg() {
  constexpr unsigned kSymbols = 58;
  // The symbols are searched by platform name, over the values 0 to 57; a symbol with a higher
  // value would not be found.
  for (unsigned i = 0; i < kSymbols; ++i) {
    const auto symbol = static_cast<vesk_spec::Symbol>(i);
    if (vesk_spec::sf_symbol_name(symbol) == "checkmark") return vesk_spec::outline_svg(symbol);
  }
  return std::nullopt;
}

// Holds a square place open where there is nothing to draw.
AnyPiece framed_spacer(double side) {
  return decorators::decorate(leaves::spacer()).frame(side, side).any();
}

}  // namespace

std::optional<vesk_spec::resource::VectorName> ItemIcon::name(bool track) const {
  if (const auto* named = std::get_if<vesk_spec::resource::VectorName>(&form_)) return *named;
  if (const auto* computed = std::get_if<Computed>(&form_)) {
    // A tracked read makes the running reaction follow the name; an untracked one is for a value
    // needed once.
    if (track) return (**computed)();
    return vesk_reactive::untrack([&] { return (**computed)(); });
  }
  return std::nullopt;
}

vesk_spec::Icon ItemIcon::to_icon(bool track) const {
  if (const auto* symbol = as_symbol()) return vesk_spec::Icon(*symbol);
  // A form that is not a symbol is taken to have a name, which is what the dereference without a
  // check relies on.
  return vesk_spec::Icon(name(track)->str());
}

RNode ListItem::build(BuildCx& cx) && {
  // Support short of Native gets the composed row too, so the leaf is made just where the platform
  // has its own list item.
  if (vesk_core::tree::capability(vesk_spec::Cap::ListItem) == vesk_process::Support::Native) {
    return std::move(*this).build_native(cx);
  }
  return std::move(*this).build_composed(cx);
}

RNode ListItem::build_native(BuildCx& cx) && {
  props::ListItemProps record;
  // Initial values are read before the bindings below move the texts out. The icon, tint and check
  // are read without tracking, so the surrounding build does not come to depend on them.
  record.title = title_.initial();
  if (subtitle_) record.subtitle = subtitle_->initial();
  if (detail_) record.detail = detail_->initial();
  if (icon_) record.icon = icon_->to_icon(false);
  if (tint_) record.tint = tint_->get_untracked();
  if (check_mark_) record.checked = check_mark_->get_untracked();
  // The leaf comes before the bindings, as they need a node to patch, and it starts out with
  // complete content.
  const RNode node = cx.leaf(vesk_spec::kind::kListItem, record, {});

  std::move(title_).bind_to(
      node, [](const std::string& text) { return props::ListItemPatch::title(text); }, true);
  if (subtitle_) {
    std::move(*subtitle_)
        .bind_to(
            node, [](const std::string& text) { return props::ListItemPatch::subtitle(text); },
            true);
  }
  if (detail_) {
    std::move(*detail_).bind_to(
        node, [](const std::string& text) { return props::ListItemPatch::detail(text); }, true);
  }
  if (icon_ && icon_->is_computed()) {
    // Seeded with the icon the leaf was made with, while the source reads with tracking, so later
    // changes reach it as patches. A fixed icon needs no reaction, and the same goes for tint and
    // check mark.
    vesk_reactive::bind_seeded(
        std::optional<vesk_spec::Icon>(record.icon),
        [icon = *icon_] { return std::optional<vesk_spec::Icon>(icon.to_icon(true)); },
        [](TreeOps& tree, RNode target, const std::optional<vesk_spec::Icon>& value) {
          tree.patch(target, props::ListItemPatch(props::ListItemPatch::Icon{value}), false);
        },
        node);
  }
  if (tint_ && tint_->is_computed()) {
    vesk_reactive::bind_seeded(
        std::optional<vesk_spec::ink::Ink>(record.tint),
        [tint = *tint_] { return std::optional<vesk_spec::ink::Ink>(tint.get()); },
        [](TreeOps& tree, RNode target, const std::optional<vesk_spec::ink::Ink>& value) {
          tree.patch(target, props::ListItemPatch(props::ListItemPatch::Tint{value}), false);
        },
        node);
  }
  if (check_mark_ && check_mark_->is_computed()) {
    vesk_reactive::bind_seeded(
        record.checked, [check = *check_mark_] { return check.get(); },
        [](TreeOps& tree, RNode target, const bool& value) {
          tree.patch(target, props::ListItemPatch(props::ListItemPatch::Checked{value}), true);
        },
        node);
  }
  return node;
}

RNode ListItem::build_composed(BuildCx& cx) && {
  std::vector<AnyPiece> parts;
  if (icon_) {
    if (const vesk_spec::Symbol* symbol = icon_->as_symbol()) {
      // A symbol is shown as drawn, never tinted.
      if (std::optional<std::string> svg = vesk_spec::outline_svg(*symbol)) {
        parts.push_back(decorators::decorate(image::image(bytes_of(*svg))).frame(20.0, 20.0).any());
      } else {
        // A symbol without an outline still takes its 20 by 20, so the texts stay in line with
        // those of other rows.
        parts.push_back(framed_spacer(20.0));
      }
    } else {
      // Symbols were handled above, so a name is expected here. The tracked read lets a computed
      // name change the picture.
      auto vector = image::vector([icon = *icon_] { return *icon.name(true); });
      if (tint_) vector = std::move(vector).tint([tint = *tint_] { return tint.get(); });
      parts.push_back(decorators::decorate(std::move(vector)).frame(20.0, 20.0).any());
    }
  }
  std::vector<AnyPiece> texts;
  texts.push_back(leaves::label(std::move(title_)).any());
  if (subtitle_) texts.push_back(leaves::label(std::move(*subtitle_)).secondary().any());
  // The text column takes the spare width, which pushes the detail and the check mark to the end
  // of the row.
  parts.push_back(
      decorators::decorate(containers::column(std::move(texts)).spacing(2.0).alignment(0))
          .grow(vesk_core::layout::Dimension::Width)
          .any());
  if (detail_) parts.push_back(leaves::label(std::move(*detail_)).secondary().any());
  if (check_mark_) {
    // The mark is in the tree only while the check is true, so an unchecked row keeps no 16 by 16
    // place for it.
    parts.push_back(AnyPiece::from(
        when([check = *check_mark_] { return check.get(); },
             [] {
               const std::optional<std::string> svg = check_mark_svg();
               return decorators::decorate(image::image(bytes_of(svg.value_or(std::string()))))
                   .frame(16.0, 16.0);
             })));
  }
  auto row = decorators::decorate(containers::row(std::move(parts)).spacing(12.0).alignment(1))
                 .grow(vesk_core::layout::Dimension::Width);
  // Tells assistive technology about the check, which is otherwise just a picture; it is bound to
  // the same value as the mark.
  if (check_mark_) {
    row = std::move(row).a11y([check = *check_mark_](decorators::A11yBuilder builder) {
      return std::move(builder).selected(check);
    });
  }
  return vesk_core::build::build_piece(std::move(row), cx);
}

}  // namespace vesk_pieces::structure
