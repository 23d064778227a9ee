// The single-line text input: a "vesk.text_field" leaf over a two-way string binding. Each edit
// is written through the binding at once and the text still pending is committed when editing
// ends (Return or loss of focus) or handed to the binding's teardown write when the field's scope
// ends; a change of the bound value from elsewhere replaces the shown text, while the echo of
// the field's own write leaves the control alone.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/controls/bound.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_reactive/trigger.hpp>
#include <vesk_spec/input_traits.hpp>
#include <vesk_spec/props.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vesk_pieces::leaves {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

class TextField : public decorators::Decorate<TextField> {
 public:
  using SelectionFn = std::function<vesk_spec::props::TextSelection()>;

  explicit TextField(controls::SharedBinding<std::string> binding) : binding_(std::move(binding)) {}

  // Shown while the field is empty: a text, a closure, a string signal or a localised message.
  template <sources::IntoTextValue T>
  TextField placeholder(T&& text) && {
    placeholder_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  // Secure (password) entry: a flag or a closure computing one.
  template <canvas::IntoReactiveValue<bool> S>
  TextField secure(S&& flag) && {
    secure_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  TextField enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // Selectable but not editable.
  template <canvas::IntoReactiveValue<bool> S>
  TextField read_only(S&& flag) && {
    read_only_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // The most characters (Unicode scalar values) the field keeps; longer text is cut.
  TextField max_length(std::uint32_t characters) && {
    max_length_ = characters;
    return std::move(*this);
  }
  TextField content_type(vesk_spec::ContentType type) && {
    content_type_ = type;
    return std::move(*this);
  }
  // Each notification of the trigger selects the range `range` computes (clamped to the text).
  TextField select_on(vesk_reactive::Trigger trigger, SelectionFn range) && {
    select_on_.emplace(trigger, std::move(range));
    return std::move(*this);
  }
  // Run when editing ends with the Return key, after the pending text is committed.
  template <typename F>
  requires std::invocable<F&> TextField on_submit(F action) && {
    on_submit_ = std::make_shared<const std::function<void()>>(std::move(action));
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  controls::SharedBinding<std::string> binding_;
  std::optional<sources::TextSource> placeholder_;
  std::optional<std::uint32_t> max_length_;
  std::shared_ptr<const std::function<void()>> on_submit_;
  canvas::Reactive<bool> secure_ = false;
  canvas::Reactive<bool> read_only_ = false;
  canvas::Reactive<bool> enabled_ = true;
  std::optional<std::pair<vesk_reactive::Trigger, SelectionFn>> select_on_;
  std::uint8_t further_ = 0;
  vesk_spec::ContentType content_type_ = vesk_spec::ContentType::None;
};

// A text field over any string binding (a `Signal<std::string>`, an application binding).
template <typename B>
requires vesk_reactive::Binding<std::decay_t<B>, std::string> TextField text_field(B&& binding) {
  return TextField(controls::share_binding<std::string>(std::forward<B>(binding)));
}

// The setters that a wrapper forwards to the text field inside it.
template <typename P>
concept TextFieldBuilder = requires(P piece) {
  std::move(piece).on_submit([] {});
};

}  // namespace vesk_pieces::leaves
