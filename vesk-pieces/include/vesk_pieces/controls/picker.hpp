// The choice control: a "vesk.picker" leaf (pop-up menu, segmented control or radio group) over
// option values of any comparable type T, each with a title, fixed or derived from reactive
// state on every resolution. The picker keeps the node's titles, selected index and enabled
// state current and writes the user's pick through its selection.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/props.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::inputs {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;
using vesk_spec::props::PickerStyle;

// The options of a picker: an owned list of (value, title) pairs, or a shared closure that
// returns such a list and is called on every resolution.
template <typename T>
class PickerOptions {
 public:
  using List = std::vector<std::pair<T, sources::TextSource>>;
  using Derive = std::function<List()>;

  static PickerOptions fixed(List list) { return PickerOptions(std::move(list)); }
  static PickerOptions derived(Derive derive) {
    return PickerOptions(std::make_shared<const Derive>(std::move(derive)));
  }

  // The values and the titles in display order; computed titles (and a derived list) are read
  // with tracking.
  std::pair<std::vector<T>, std::vector<std::string>> resolve() const {
    std::pair<std::vector<T>, std::vector<std::string>> resolved;
    auto add = [&](const List& list) {
      for (const auto& [value, title] : list) {
        resolved.first.push_back(value);
        resolved.second.push_back(title.resolve());
      }
    };
    if (const List* list = std::get_if<List>(&form_)) {
      add(*list);
    } else {
      add((*std::get<std::shared_ptr<const Derive>>(form_))());
    }
    return resolved;
  }

 private:
  explicit PickerOptions(List list) : form_(std::move(list)) {}
  explicit PickerOptions(std::shared_ptr<const Derive> derive) : form_(std::move(derive)) {}

  std::variant<List, std::shared_ptr<const Derive>> form_;
};

// Where the chosen value lives: `current` reads it with tracking (none when unset), `choose`
// stores the user's pick.
template <typename T>
class PickerSelection {
 public:
  virtual ~PickerSelection() = default;
  virtual std::optional<T> current() const = 0;
  virtual void choose(T value) = 0;
};

// A selection that always holds a value: a binding of T.
template <typename T, typename B>
requires vesk_reactive::Binding<B, T>
class Required final : public PickerSelection<T> {
 public:
  explicit Required(B binding) : binding_(std::move(binding)) {}
  std::optional<T> current() const override { return binding_.read(); }
  void choose(T value) override { binding_.write(std::move(value)); }

 private:
  B binding_;
};

namespace picker_detail {

template <typename X>
concept PairRange = requires(X& range) {
  std::begin(range);
  std::get<0>(*std::begin(range));
  std::get<1>(*std::begin(range));
};

template <typename T, typename Range>
typename PickerOptions<T>::List to_list(Range&& range) {
  typename PickerOptions<T>::List list;
  for (auto&& pair : range) {
    list.emplace_back(T(std::get<0>(pair)), sources::into_text(std::get<1>(pair)));
  }
  return list;
}

}  // namespace picker_detail

// Options from a list or array of (value, title) pairs, the title anything a text setter takes;
// or from a closure returning such a list, called on every resolution.
template <typename T, typename X>
PickerOptions<T> into_picker_options(X&& options) {
  using Source = std::decay_t<X>;
  if constexpr (std::is_same_v<Source, PickerOptions<T>>) {
    return std::forward<X>(options);
  } else if constexpr (std::invocable<Source&>) {
    return PickerOptions<T>::derived([derive = Source(std::forward<X>(options))]() mutable {
      return picker_detail::to_list<T>(derive());
    });
  } else {
    static_assert(picker_detail::PairRange<std::remove_reference_t<X>>,
                  "options are (value, title) pairs or a closure returning them");
    return PickerOptions<T>::fixed(picker_detail::to_list<T>(options));
  }
}

template <typename T>
class Picker : public decorators::Decorate<Picker<T>> {
 public:
  Picker(std::shared_ptr<PickerSelection<T>> selection, PickerOptions<T> options)
      : selection_(std::move(selection)), options_(std::move(options)) {}

  template <canvas::IntoReactiveValue<bool> S>
  Picker enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  // How the back end draws the choice (a pop-up menu by default).
  Picker style(PickerStyle style) && {
    style_ = style;
    return std::move(*this);
  }
  // The options before which the menu draws a separator line.
  Picker separators(std::vector<std::size_t> indices) && {
    separators_ = std::move(indices);
    return std::move(*this);
  }

  RNode build(BuildCx& cx) &&;

 private:
  using Values = std::shared_ptr<std::vector<T>>;

  static std::optional<std::size_t> index_in(const std::vector<T>& values,
                                             const std::optional<T>& value) {
    if (!value) return std::nullopt;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == *value) return i;
    }
    return std::nullopt;
  }

  std::shared_ptr<PickerSelection<T>> selection_;
  PickerOptions<T> options_;
  canvas::Reactive<bool> enabled_ = true;
  PickerStyle style_ = PickerStyle::Menu;
  std::vector<std::size_t> separators_;
};

template <typename T>
RNode Picker<T>::build(BuildCx& cx) && {
  using vesk_core::tree::TreeOps;
  using vesk_spec::props::PickerPatch;
  auto [first_values, titles] = vesk_reactive::untrack([&] { return options_.resolve(); });
  const Values values = std::make_shared<std::vector<T>>(std::move(first_values));
  const std::shared_ptr<PickerSelection<T>> selection = selection_;
  const std::optional<std::size_t> found =
      index_in(*values, vesk_reactive::untrack([&] { return selection->current(); }));
  const bool enabled = enabled_.get_untracked() && !values->empty();

  vesk_spec::props::PickerProps props;
  props.separators.assign(separators_.begin(), separators_.end());
  props.options = titles;
  props.selected = found.value_or(0);
  props.style = style_;
  props.enabled = enabled;
  const RNode node = cx.leaf(vesk_spec::kind::kPicker, props, {});
  const bool menu = style_ == PickerStyle::Menu;

  vesk_reactive::bind_seeded(
      enabled,
      [flag = enabled_, values] {
        if (!flag.get()) return false;
        return !values->empty();
      },
      [](TreeOps& tree, RNode target, const bool& on) {
        tree.patch(target, PickerPatch(PickerPatch::Enabled{on}), false);
      },
      node);

  vesk_reactive::bind_seeded(
      titles,
      [options = options_, values] {
        auto [next_values, next_titles] = options.resolve();
        *values = std::move(next_values);
        return next_titles;
      },
      [values, selection, menu](TreeOps& tree, RNode target, const std::vector<std::string>& next) {
        tree.patch(target, PickerPatch(PickerPatch::Options{next}), true);
        if (const std::optional<std::size_t> index = index_in(*values, selection->current())) {
          tree.patch(target, PickerPatch(PickerPatch::Selected{*index}), menu);
        }
      },
      node);

  vesk_reactive::bind_seeded(
      std::optional<std::size_t>(found.value_or(0)),
      [selection, values] { return index_in(*values, selection->current()); },
      [menu](TreeOps& tree, RNode target, const std::optional<std::size_t>& index) {
        if (index) tree.patch(target, PickerPatch(PickerPatch::Selected{*index}), menu);
      },
      node);

  cx.on(node, [selection, values](const vesk_spec::Event& event) {
    const auto* picked = std::get_if<vesk_spec::Event::Selected>(&event);
    if (picked == nullptr || picked->row >= values->size()) return;
    selection->choose((*values)[picked->row]);
  });
  return node;
}

// A picker over any binding of T and its options.
template <typename T, typename B, typename X>
requires(vesk_reactive::Binding<std::decay_t<B>, T> &&
         !std::same_as<std::decay_t<B>, vesk_reactive::Signal<T>>) Picker<T> picker(B&& binding,
                                                                                    X&& options) {
  return Picker<T>(std::make_shared<Required<T, std::decay_t<B>>>(std::forward<B>(binding)),
                   into_picker_options<T>(std::forward<X>(options)));
}

// The same, the value type taken from a signal.
template <typename T, typename X>
Picker<T> picker(vesk_reactive::Signal<T> signal, X&& options) {
  return Picker<T>(std::make_shared<Required<T, vesk_reactive::Signal<T>>>(std::move(signal)),
                   into_picker_options<T>(std::forward<X>(options)));
}

}  // namespace vesk_pieces::inputs
