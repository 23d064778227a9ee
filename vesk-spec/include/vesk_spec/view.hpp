// The handle of one native view as the back end returns it from `realize`: cheap to copy (a shared
// reference), compared by identity. A back end makes its views subclasses of `NativeView` and
// finds its own type again with `as`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vesk_spec {

// The base of every back end's native view object.
class NativeView {
 public:
  virtual ~NativeView() = default;
};

class View {
 public:
  View() = default;
  explicit View(std::shared_ptr<NativeView> native) : native_(std::move(native)) {}

  // A view of a new object of the back end's type T.
  template <typename T, typename... Args>
  static View make(Args&&... args) {
    return View(std::make_shared<T>(std::forward<Args>(args)...));
  }

  NativeView* get() const { return native_.get(); }
  // The native object as T, or null when it is none or of another type.
  template <typename T>
  T* as() const {
    return dynamic_cast<T*>(native_.get());
  }
  // The address of the native object: the key of the view's side-table entries.
  std::uintptr_t key() const { return reinterpret_cast<std::uintptr_t>(native_.get()); }
  const std::shared_ptr<NativeView>& shared() const { return native_; }

  explicit operator bool() const { return native_ != nullptr; }
  friend bool operator==(const View& a, const View& b) { return a.native_ == b.native_; }

 private:
  std::shared_ptr<NativeView> native_;
};

}  // namespace vesk_spec

template <>
struct std::hash<vesk_spec::View> {
  std::size_t operator()(const vesk_spec::View& view) const noexcept {
    return std::hash<std::uintptr_t>()(view.key());
  }
};
