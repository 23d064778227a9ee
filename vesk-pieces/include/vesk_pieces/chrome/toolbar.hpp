// Toolbar entries as pages and windows declare them (buttons, toggles, segmented controls,
// command toggles, menus, labels and separators with reactive titles, tooltips and enabled
// states) and their contributions to the window toolbar service: lowered into plain items,
// registered for a chrome, kept current with item patches and withdrawn with the contributing
// scope.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/toolbar/stores.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_spec/icon.hpp>
#include <vesk_spec/toolbar.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::toolbar {

using vesk_core::toolbar::Chrome;

struct Segment {
  sources::TextSource label;
  std::optional<vesk_spec::Icon> image;

  Segment icon(vesk_spec::Symbol symbol) && {
    image = vesk_spec::Icon(symbol);
    return std::move(*this);
  }
};

namespace kind {
struct Button {};
struct Segmented {
  std::vector<Segment> segments;
  vesk_reactive::AnyBinding<std::size_t> selected;
};
struct Toggle {
  vesk_reactive::AnyBinding<bool> on;
};
struct CommandChecked {
  std::shared_ptr<const std::function<bool()>> is_on;
};
struct Menu {
  std::vector<menus::MenuEntry> entries;
};
struct Label {};
struct Separator {};
}  // namespace kind

using Kind = std::variant<kind::Button, kind::Segmented, kind::Toggle, kind::CommandChecked,
                          kind::Menu, kind::Label, kind::Separator>;

class ToolbarEntry {
 public:
  ToolbarEntry(std::string id, Kind kind) : id_(std::move(id)), kind_(std::move(kind)) {}

  ToolbarEntry id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  ToolbarEntry title(T&& text) && {
    title_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  ToolbarEntry tooltip(T&& text) && {
    tooltip_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  ToolbarEntry icon(vesk_spec::Symbol symbol) && {
    image_ = vesk_spec::Icon(symbol);
    return std::move(*this);
  }
  ToolbarEntry image(std::string name) && {
    image_ = vesk_spec::Icon(std::move(name));
    return std::move(*this);
  }
  template <typename F>
  requires std::invocable<F&> ToolbarEntry action(F f) && {
    action_ = std::make_shared<const std::function<void()>>(std::move(f));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  ToolbarEntry enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  ToolbarEntry command_checked(std::shared_ptr<const std::function<bool()>> is_on) && {
    kind_ = kind::CommandChecked{std::move(is_on)};
    return std::move(*this);
  }
  ToolbarEntry placement(std::uint8_t placement) && {
    placement_ = placement;
    return std::move(*this);
  }

  const std::optional<sources::TextSource>& title_source() const { return title_; }
  const std::optional<sources::TextSource>& tooltip_source() const { return tooltip_; }

  // Lowers the entry for the chrome; bindings belong to the current scope.
  vesk_spec::ToolbarItem lower(const Chrome& chrome, std::uint8_t column) &&;

 private:
  std::string id_;
  std::optional<sources::TextSource> title_;
  std::optional<sources::TextSource> tooltip_;
  std::optional<vesk_spec::Icon> image_;
  Kind kind_;
  canvas::Reactive<bool> enabled_ = true;
  menus::Action action_;
  std::uint8_t placement_ = 0;
};

ToolbarEntry entry(std::string id, Kind kind);
template <sources::IntoTextValue T>
ToolbarEntry toolbar_button(std::string id, T&& title) {
  return entry(std::move(id), kind::Button{}).title(std::forward<T>(title));
}
ToolbarEntry toolbar_separator(std::string id);
// The button that shows or hides the sidebar of the window (its root node), titled in the
// language current now.
ToolbarEntry sidebar_toggle_item(vesk_core::tree::RNode window);

// A fixed list of entries, or a closure returning a fresh list on every lowering.
class ToolbarSource {
 public:
  using Derive = std::function<std::vector<ToolbarEntry>()>;
  ToolbarSource(ToolbarEntry one);                // NOLINT: one entry converts
  ToolbarSource(std::vector<ToolbarEntry> many);  // NOLINT: a list converts
  template <typename F>
  requires(std::invocable<F&>&& std::same_as<std::invoke_result_t<F&>, std::vector<ToolbarEntry>>)
      ToolbarSource(F derive)
      : form_(std::make_shared<const Derive>(std::move(derive))) {}  // NOLINT

  bool is_derived() const { return form_.index() == 1; }

 private:
  friend void contribute(const Chrome& chrome, ToolbarSource source);
  std::variant<std::vector<ToolbarEntry>, std::shared_ptr<const Derive>> form_;
};

// Marks that choose how a value becomes a toolbar source: one entry, a list of entries, or a
// closure returning a fresh list.
struct OneMark {};
struct ManyMark {};
struct DerivedMark {};

template <typename T, typename Mark>
struct ToolbarContent {};

template <>
struct ToolbarContent<ToolbarEntry, OneMark> {
  static ToolbarSource into_source(ToolbarEntry one) { return ToolbarSource(std::move(one)); }
};
template <>
struct ToolbarContent<std::vector<ToolbarEntry>, ManyMark> {
  static ToolbarSource into_source(std::vector<ToolbarEntry> many) {
    return ToolbarSource(std::move(many));
  }
};
template <typename F>
requires(std::invocable<F&>&&
             std::same_as<std::invoke_result_t<F&>,
                          std::vector<ToolbarEntry>>) struct ToolbarContent<F, DerivedMark> {
  static ToolbarSource into_source(F derive) { return ToolbarSource(std::move(derive)); }
};
template <>
struct ToolbarContent<ToolbarSource, ManyMark> {
  static ToolbarSource into_source(ToolbarSource source) { return source; }
};

template <typename T>
using toolbar_mark_t = std::conditional_t<
    std::same_as<std::decay_t<T>, ToolbarEntry>, OneMark,
    std::conditional_t<std::is_invocable_v<std::decay_t<T>&>, DerivedMark, ManyMark>>;

template <typename T>
concept IntoToolbarSource = requires(T&& value) {
  {
    ToolbarContent<std::decay_t<T>, toolbar_mark_t<T>>::into_source(std::forward<T>(value))
    } -> std::same_as<ToolbarSource>;
};

// Converts an entry, a list of entries, a closure returning a list, or a source.
template <IntoToolbarSource T>
ToolbarSource into_source(T&& value) {
  return ToolbarContent<std::decay_t<T>, toolbar_mark_t<T>>::into_source(std::forward<T>(value));
}

// Lowers the entries in order for the chrome, `column` written into every item.
std::vector<vesk_spec::ToolbarItem> lower(std::vector<ToolbarEntry> entries, const Chrome& chrome,
                                          std::uint8_t column);

// Registers the source's items for the chrome (gated by the page being built, if any), keeps them
// current and withdraws them when the current scope is disposed.
void contribute(const Chrome& chrome, ToolbarSource source);

}  // namespace vesk_pieces::toolbar
