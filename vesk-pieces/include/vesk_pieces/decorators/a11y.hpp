// Describing a piece to assistive technologies: a builder of the label, hint and value texts
// (fixed or computed), the role, the hidden flag and the selected state, and the wrap that
// merges the description into the node built inside it and keeps computed parts current.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/operations.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_spec/a11y.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::decorators {

class A11yBuilder {
 public:
  // Maps a new text to a record holding only that text.
  using PropsOf = vesk_spec::A11yProps (*)(std::string);
  struct Split {
    std::vector<std::pair<sources::TextSource, PropsOf>> dynamic;  // label, hint, value order
    vesk_spec::A11yProps props;                                    // everything known now
    std::optional<std::function<bool()>> selected;                 // a computed selection
  };

  // Each text setter takes anything IntoText converts and replaces an earlier text.
  template <sources::IntoTextValue T>
  A11yBuilder label(T&& text) && {
    label_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  A11yBuilder hint(T&& text) && {
    hint_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  A11yBuilder value(T&& text) && {
    value_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  A11yBuilder role(vesk_spec::Role role) && {
    props_.role = role;
    return std::move(*this);
  }
  A11yBuilder identifier(std::string identifier) && {
    props_.identifier = std::move(identifier);
    return std::move(*this);
  }
  A11yBuilder hidden(bool hidden = true) && {
    props_.hidden = hidden;
    return std::move(*this);
  }
  // A flag, a signal of one or a closure computing one.
  template <canvas::IntoReactiveValue<bool> S>
  A11yBuilder selected(S&& flag) && {
    selected_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }

  const vesk_spec::A11yProps& props() const { return props_; }

  // The initial record (computed parts read once, untracked) and the parts to watch.
  Split split() &&;

 private:
  std::optional<canvas::Reactive<bool>> selected_;
  vesk_spec::A11yProps props_;
  std::optional<sources::TextSource> label_;
  std::optional<sources::TextSource> hint_;
  std::optional<sources::TextSource> value_;
};

// Merges the configured description into the node built inside (once, after it is built) and
// sends each computed text or selection again, alone, whenever it really changes.
Wrap op_a11y(std::move_only_function<A11yBuilder(A11yBuilder)> configure);

}  // namespace vesk_pieces::decorators
