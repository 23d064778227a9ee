// AnyValue: a shared, immutable value of any type. Change records carry the values before and
// after a change this way, and rows hand out and take field values this way.
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

namespace vesk_model {

// A shared handle to an immutable value of some type, or nothing. Copies share the value.
class AnyValue {
 public:
  AnyValue() = default;

  template <typename T>
  static AnyValue of(T value) {
    AnyValue result;
    result.value_ = std::make_shared<const T>(std::move(value));
    result.type_ = &typeid(T);
    return result;
  }

  // The value when it is a T; null when it is of another type or there is none.
  template <typename T>
  const T* get() const {
    if (!type_ || *type_ != typeid(T)) return nullptr;
    return static_cast<const T*>(value_.get());
  }
  template <typename T>
  bool holds() const {
    return get<T>() != nullptr;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // The value's type; typeid(void) when there is none.
  const std::type_info& type() const { return type_ ? *type_ : typeid(void); }
  // True when both share one stored value (or both hold nothing).
  bool shares(const AnyValue& other) const { return value_ == other.value_; }

 private:
  std::shared_ptr<const void> value_;
  const std::type_info* type_ = nullptr;
};

}  // namespace vesk_model
