// The multi-line text input: a "vesk.text_area" leaf over a two-way string binding that writes
// every edit straight through (no pending text, no commit), with three bound flags, line limits
// and an optional submit action that turns Return into a submit. Also the search field's
// capability query.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/controls/bound.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_process/support.hpp>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vesk_pieces::inputs {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

class TextArea : public decorators::Decorate<TextArea> {
 public:
  explicit TextArea(controls::SharedBinding<std::string> binding) : binding_(std::move(binding)) {}

  // Shown while the text is empty; read once when the area is built.
  template <sources::IntoTextValue T>
  TextArea placeholder(T&& text) && {
    placeholder_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  TextArea editable(S&& flag) && {
    editable_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  TextArea selectable(S&& flag) && {
    selectable_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // Spell checking, automatic correction and grammar checking together.
  template <canvas::IntoReactiveValue<bool> S>
  TextArea spell_check(S&& flag) && {
    spell_check_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // Run for Return without Shift, which then inserts no line break.
  template <typename F>
  requires std::invocable<F&> TextArea on_submit(F action) && {
    on_submit_ = std::make_shared<const std::function<void()>>(std::move(action));
    return std::move(*this);
  }
  // The least number of visible lines; 0 counts as 1.
  TextArea min_lines(std::uint32_t lines) && {
    min_lines_ = std::max<std::uint32_t>(lines, 1);
    return std::move(*this);
  }
  // The most visible lines; 0 for no limit.
  TextArea max_lines(std::uint32_t lines) && {
    max_lines_ = lines;
    return std::move(*this);
  }

  std::uint32_t stored_min_lines() const { return min_lines_; }
  std::uint32_t stored_max_lines() const { return max_lines_; }

  RNode build(BuildCx& cx) &&;

 private:
  controls::SharedBinding<std::string> binding_;
  std::optional<sources::TextSource> placeholder_;
  canvas::Reactive<bool> editable_ = true;
  canvas::Reactive<bool> selectable_ = true;
  canvas::Reactive<bool> spell_check_ = true;
  std::shared_ptr<const std::function<void()>> on_submit_;
  std::uint32_t min_lines_ = 1;
  std::uint32_t max_lines_ = 0;
};

template <typename B>
requires vesk_reactive::Binding<std::decay_t<B>, std::string> TextArea text_area(B&& binding) {
  return TextArea(controls::share_binding<std::string>(std::forward<B>(binding)));
}

// The setters that a wrapper forwards to the text area inside it.
template <typename P>
concept TextAreaBuilder = requires(P piece) {
  std::move(piece).min_lines(std::uint32_t{1});
  std::move(piece).max_lines(std::uint32_t{1});
};

}  // namespace vesk_pieces::inputs

namespace vesk_pieces::searchfield {
// The toolkit's support of the search field, as it answers.
vesk_process::Support support();
}  // namespace vesk_pieces::searchfield
