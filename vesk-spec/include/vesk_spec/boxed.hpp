// An optional value kept on the heap: a pointer's size while empty, for large settings that most
// records (a tree's nodes, a back end's views) never receive. It reads like `std::optional` (`has_value`, `*`, `->`,
// `emplace`, `reset`, assignment of a value, an optional or `std::nullopt`, comparison, and
// conversion to `std::optional`) and copies its value.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_spec {

// Owns at most one `T` through a single pointer, and a null pointer is the one empty state that
// tests, accessors and comparisons look at. Constructing or assigning from a present value gives
// the box its own `T`, so two boxes never share one. Assigning a plain value or a filled optional
// to a filled box writes into the existing object, while copy assignment and `emplace` allocate a
// new one and end the life of the old.
template <typename T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}                                          // NOLINT: as std::optional
  Boxed(const T& value) : value_(std::make_unique<T>(value)) {}     // NOLINT
  Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT
  Boxed(const std::optional<T>& value)                              // NOLINT
      : value_(value ? std::make_unique<T>(*value) : nullptr) {}
  Boxed(std::optional<T>&& value)  // NOLINT
      : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  ~Boxed() = default;

  // The self check keeps the current object, so references to it survive `a = a`. Otherwise the
  // copy is made before the old object is freed, so a throwing copy leaves this box unchanged.
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  // The source ends up empty, whereas a moved-from `std::optional` stays engaged.
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  // The exclusions send boxes, `std::nullopt` and optionals of `T` to their own overloads.
  template <typename U = T>
    requires(std::is_constructible_v<T, U &&> && std::is_assignable_v<T&, U &&> &&
             !std::same_as<std::remove_cvref_t<U>, Boxed> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>>)
  Boxed& operator=(U&& value) {
    if (value_) {
      *value_ = std::forward<U>(value);
    } else {
      value_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }
  Boxed& operator=(const std::optional<T>& value) {
    if (!value) return *this = std::nullopt;
    return *this = *value;
  }
  Boxed& operator=(std::optional<T>&& value) {
    if (!value) return *this = std::nullopt;
    return *this = std::move(*value);
  }

  template <typename... Args>
  T& emplace(Args&&... args) {
    // The new object is built before the old one is destroyed, so `args` may refer to the current
    // value.
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return value_ != nullptr; }
  // Must not be called while empty; `value()` is the accessor that checks and throws.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <typename U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  operator std::optional<T>() const {  // NOLINT(google-explicit-constructor)
    return value_ ? std::optional<T>(*value_) : std::optional<T>();
  }

  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.value_; }
  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) {
    if (!a.value_ || !b) return !a.value_ && !b;
    return *a.value_ == *b;
  }
  // An empty box equals no plain value: with `T` = int, a box holding 0 equals 0, an empty one
  // does not.
  template <typename U>
    requires(!std::same_as<std::remove_cvref_t<U>, Boxed> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             requires(const T& t, const U& u) { t == u; })
  friend bool operator==(const Boxed& a, const U& b) {
    return a.value_ && *a.value_ == b;
  }

 private:
  // `unique_ptr` does not pass constness on to its target; the const accessors above do that.
  std::unique_ptr<T> value_;
};

}  // namespace vesk_spec
