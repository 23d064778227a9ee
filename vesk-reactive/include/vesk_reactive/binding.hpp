// Two-way bindings: the interface through which controls read and write their value (Binding),
// its form behind a shared pointer (ErasedBinding), and AnyBinding, the type-erased handle that
// pieces keep. A Signal<T> is a Binding<T>.
#pragma once

#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/signal.hpp>

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_reactive {

// A bindable value: `peek` reads without subscribing, `read` subscribes; `write` is a plain
// write, `write_commit` the final value of an interaction, `write_preview` an intermediate one,
// `write_teardown` a value offered while the control is torn down.
template <typename B, typename T>
concept Binding = requires(B& binding, const B& view, T value) {
  { view.peek() } -> std::convertible_to<T>;
  { view.read() } -> std::convertible_to<T>;
  binding.write(std::move(value));
  binding.write_commit(std::move(value));
  binding.write_preview(std::move(value));
  binding.write_teardown(std::move(value));
};

// A binding behind a shared pointer, in this order of operations; `erased_end_preview` is the
// notice that an interaction has ended.
template <typename T>
class ErasedBinding {
 public:
  virtual ~ErasedBinding() = default;
  virtual T erased_read() = 0;
  virtual T erased_peek() = 0;
  virtual void erased_write(T value) = 0;
  virtual void erased_write_commit(T value) = 0;
  virtual void erased_write_preview(T value) = 0;
  virtual void erased_write_teardown(T value) = 0;
  virtual void erased_end_preview() = 0;
};

// The erased form of any Binding.
template <typename B, typename T>
class ErasedBindingOf final : public ErasedBinding<T> {
 public:
  explicit ErasedBindingOf(B binding) : binding_(std::move(binding)) {}
  T erased_read() override { return binding_.read(); }
  T erased_peek() override { return binding_.peek(); }
  void erased_write(T value) override { binding_.write(std::move(value)); }
  void erased_write_commit(T value) override { binding_.write_commit(std::move(value)); }
  void erased_write_preview(T value) override { binding_.write_preview(std::move(value)); }
  void erased_write_teardown(T value) override { binding_.write_teardown(std::move(value)); }
  void erased_end_preview() override {
    if constexpr (requires { binding_.end_preview(); }) binding_.end_preview();
  }

 private:
  B binding_;
};

// The type-erased binding that pieces keep: a signal, owned by the scope current at creation,
// holding a shared pointer to the underlying binding. Every operation but try_get reaches the
// binding untracked; what it then does on the binding decides whether the running reaction
// subscribes. After the AnyBinding's scope is gone, try_get yields nothing and every other
// operation stops the program with the disposed-read message.
template <typename T>
class AnyBinding {
 public:
  using Shared = std::shared_ptr<ErasedBinding<T>>;

  template <typename B>
  requires(!std::same_as<std::remove_cvref_t<B>, AnyBinding> &&
           (std::derived_from<B, ErasedBinding<T>> || Binding<B, T>)) explicit AnyBinding(B binding)
      : signal_(share(std::move(binding)), detail::framework_location()) {}
  explicit AnyBinding(Shared binding) : signal_(std::move(binding), detail::framework_location()) {}

  T get() const { return reach()->erased_read(); }
  T get_untracked() const { return reach()->erased_peek(); }
  std::optional<T> try_get() const {
    auto shared = signal_.try_with([](const Shared& binding) { return binding; });
    if (!shared) return std::nullopt;
    return (*shared)->erased_read();
  }
  void set(T value) const { reach()->erased_write(std::move(value)); }
  void set_if_changed(T value) const {
    Shared binding = reach();
    if (binding->erased_peek() == value) return;
    binding->erased_write(std::move(value));
  }
  template <typename F>
  void update(F&& f) const {
    Shared binding = reach();
    T value = binding->erased_peek();
    std::forward<F>(f)(value);
    binding->erased_write(std::move(value));
  }
  template <typename F>
  decltype(auto) with(F&& f) const {
    const T value = reach()->erased_read();
    return std::forward<F>(f)(value);
  }

  // As a Binding.
  T peek() const { return get_untracked(); }
  T read() const { return get(); }
  void write(T value) const { reach()->erased_write(std::move(value)); }
  void write_commit(T value) const { reach()->erased_write_commit(std::move(value)); }
  void write_preview(T value) const { reach()->erased_write_preview(std::move(value)); }
  void write_teardown(T value) const { reach()->erased_write_teardown(std::move(value)); }
  void end_preview() const { reach()->erased_end_preview(); }

  NodeKey key() const { return signal_.key(); }
  const std::source_location& location() const { return signal_.location(); }

 private:
  template <typename B>
  static Shared share(B binding) {
    if constexpr (std::derived_from<B, ErasedBinding<T>>) {
      return std::make_shared<B>(std::move(binding));
    } else {
      return std::make_shared<ErasedBindingOf<B, T>>(std::move(binding));
    }
  }
  Shared reach() const {
    return untrack([&] { return signal_.with([](const Shared& binding) { return binding; }); });
  }

  Signal<Shared> signal_;
};

}  // namespace vesk_reactive
