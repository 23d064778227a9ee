// The push button: a "vesk.button" leaf with a title and an optional symbol or vector image,
// a look (standard, primary, compact, plain, or tinted with an ink), an action run on activation
// while the button is enabled, and enabled and selected states; every computed value stays
// bound.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/props.hpp>
#include <vesk_spec/resource.hpp>
#include <vesk_spec/symbol.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace vesk_pieces::leaves {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_spec::props::ButtonContent;
using vesk_spec::props::ButtonStyleSpec;

class Button : public decorators::Decorate<Button> {
 public:
  explicit Button(sources::TextSource title) : title_(std::move(title)) {}

  // A built-in symbol shown with the title: a constant or a closure returning one.
  Button icon(vesk_spec::Symbol symbol) && {
    icon_ = std::optional<ButtonContent>(ButtonContent(symbol));
    return std::move(*this);
  }
  template <typename F>
  requires(std::invocable<F&>&&
               std::same_as<std::decay_t<std::invoke_result_t<F&>>, vesk_spec::Symbol>) Button
      icon(F symbol) && {
    icon_ = canvas::Reactive<std::optional<ButtonContent>>::computed(
        [symbol = std::move(symbol)]() mutable {
          return std::optional<ButtonContent>(ButtonContent(symbol()));
        });
    return std::move(*this);
  }
  // A vector drawing of the application shown with the title.
  Button image(std::string_view name) && {
    icon_ = std::optional<ButtonContent>(ButtonContent(vesk_spec::resource::VectorName(name)));
    return std::move(*this);
  }
  // Replaces any earlier action.
  template <typename F>
  requires std::invocable<F&> Button action(F f) && {
    action_ = std::make_shared<const std::function<void()>>(std::move(f));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  Button enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  Button selected(S&& flag) && {
    selected_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // Drawn filled with the ink whatever the style says: an ink, a colour, a system colour, or a
  // closure computing one.
  template <canvas::IntoReactiveValue<vesk_spec::ink::Ink> S>
  Button tint(S&& ink) && {
    tint_ = canvas::into_reactive<vesk_spec::ink::Ink>(std::forward<S>(ink));
    return std::move(*this);
  }
  Button style(ButtonStyleSpec style) && {
    style_ = std::move(style);
    return std::move(*this);
  }
  // The compact look, except that a plain (borderless) button stays plain.
  Button compact() && {
    if (!std::holds_alternative<ButtonStyleSpec::Borderless>(style_)) {
      style_ = ButtonStyleSpec::Compact{};
    }
    return std::move(*this);
  }
  // With an icon: the icon alone, without the title beside it.
  Button icon_only(bool only = true) && {
    icon_only_ = only;
    return std::move(*this);
  }

  const ButtonStyleSpec& current_style() const { return style_; }

  RNode build(BuildCx& cx) &&;

 private:
  sources::TextSource title_;
  canvas::Reactive<std::optional<ButtonContent>> icon_ = std::optional<ButtonContent>();
  std::optional<canvas::Reactive<vesk_spec::ink::Ink>> tint_;
  ButtonStyleSpec style_ = ButtonStyleSpec::Standard{};
  std::shared_ptr<const std::function<void()>> action_;
  canvas::Reactive<bool> enabled_ = true;
  canvas::Reactive<bool> selected_ = false;
  bool icon_only_ = false;
};

// A button with the title: a text, a closure, a string signal or a localised message.
template <sources::IntoTextValue T>
Button button(T&& title) {
  return Button(sources::into_text(std::forward<T>(title)));
}

// The setters that a wrapper forwards to the button inside it.
template <typename P>
concept ButtonBuilder = requires(P piece) {
  std::move(piece).action([] {});
  std::move(piece).compact();
};

}  // namespace vesk_pieces::leaves
