// The standard content of a list row: an optional icon, a title, an optional subtitle and
// detail, and an optional check mark. Built as one "vesk.list_item" leaf where the back end has
// a row view of its own, and composed of a row of pieces elsewhere. Computed parts keep the row
// current; constant parts cost nothing after the build.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>
#include <vesk_pieces/structure/list_rows.hpp>

#include <vesk_core/build.hpp>
#include <vesk_spec/icon.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/resource.hpp>
#include <vesk_spec/symbol.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace vesk_pieces::structure {

using vesk_core::build::BuildCx;
using vesk_core::build::RNode;

// The icon of a list item: a built-in symbol, a vector image by name, or a name computed anew
// whenever what the callback reads changes.
class ItemIcon {
 public:
  using Computed = SharedCallback<vesk_spec::resource::VectorName()>;

  static ItemIcon symbol(vesk_spec::Symbol symbol) { return ItemIcon(symbol); }
  static ItemIcon vector(vesk_spec::resource::VectorName name) { return ItemIcon(std::move(name)); }
  template <typename F>
  requires std::convertible_to<std::invoke_result_t<F&>, vesk_spec::resource::VectorName>
  static ItemIcon computed(F f) {
    return ItemIcon(share_callback<vesk_spec::resource::VectorName()>(std::move(f)));
  }

  const vesk_spec::Symbol* as_symbol() const { return std::get_if<vesk_spec::Symbol>(&form_); }
  bool is_computed() const { return std::holds_alternative<Computed>(form_); }
  // The name of a vector or computed icon (read tracked when `track` is set); none for a symbol.
  std::optional<vesk_spec::resource::VectorName> name(bool track) const;
  // The icon that props and patches carry.
  vesk_spec::Icon to_icon(bool track) const;

 private:
  explicit ItemIcon(std::variant<vesk_spec::Symbol, vesk_spec::resource::VectorName, Computed> form)
      : form_(std::move(form)) {}
  std::variant<vesk_spec::Symbol, vesk_spec::resource::VectorName, Computed> form_;
};

class ListItem : public decorators::Decorate<ListItem> {
 public:
  explicit ListItem(sources::TextSource title) : title_(std::move(title)) {}

  template <sources::IntoTextValue T>
  ListItem subtitle(T&& text) && {
    subtitle_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  ListItem detail(T&& text) && {
    detail_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  ListItem icon(ItemIcon icon) && {
    icon_ = std::move(icon);
    return std::move(*this);
  }
  // A built-in symbol as the icon, replacing an earlier icon.
  ListItem symbol(vesk_spec::Symbol symbol) && {
    icon_ = ItemIcon::symbol(symbol);
    return std::move(*this);
  }
  // The icon's colour: a colour or ink, a signal of one or a closure computing one.
  template <canvas::IntoReactiveValue<vesk_spec::ink::Ink> T>
  ListItem tint(T&& tint) && {
    tint_ = canvas::into_reactive<vesk_spec::ink::Ink>(std::forward<T>(tint));
    return std::move(*this);
  }
  // A trailing check mark, also the row's selected state for assistive technologies.
  template <canvas::IntoReactiveValue<bool> S>
  ListItem check_mark(S&& flag) && {
    check_mark_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }

  // Builds the row under the context's parent: the native leaf when the back end has a list-row
  // view, the composed row otherwise. Answers the node built.
  RNode build(BuildCx& cx) &&;

 private:
  RNode build_native(BuildCx& cx) &&;
  RNode build_composed(BuildCx& cx) &&;

  sources::TextSource title_;
  std::optional<sources::TextSource> subtitle_;
  std::optional<sources::TextSource> detail_;
  std::optional<ItemIcon> icon_;
  std::optional<canvas::Reactive<vesk_spec::ink::Ink>> tint_;
  std::optional<canvas::Reactive<bool>> check_mark_;
};

template <sources::IntoTextValue T>
ListItem list_item(T&& title) {
  return ListItem(sources::into_text(std::forward<T>(title)));
}

// The setters that also reach a list item after modifiers have wrapped it.
template <typename B>
concept ListItemBuilder = requires(B builder, vesk_spec::Symbol symbol) {
  { std::move(builder).symbol(symbol) } -> std::same_as<B>;
};

}  // namespace vesk_pieces::structure
