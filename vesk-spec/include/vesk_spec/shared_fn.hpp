// A shared, reference-counted callback: copying it shares the one closure and its state, never
// copies them. Data-source bundles and drop targets hand such callbacks across the back-end
// boundary; an empty one stands for an absent optional callback.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace vesk_spec {

template <typename Signature>
class SharedFn;

template <typename R, typename... Args>
class SharedFn<R(Args...)> {
 public:
  SharedFn() = default;
  SharedFn(std::nullptr_t) {}
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, SharedFn> && std::is_invocable_r_v<R, F&, Args...>)
      SharedFn(F&& function)
      : function_(std::make_shared<std::function<R(Args...)>>(std::forward<F>(function))) {}

  // Calling an empty callback is a programming error of the caller; check it first.
  R operator()(Args... args) const { return (*function_)(std::forward<Args>(args)...); }

  explicit operator bool() const { return function_ && *function_; }
  // Whether two handles share one closure.
  bool shares(const SharedFn& other) const { return function_ == other.function_; }

 private:
  std::shared_ptr<std::function<R(Args...)>> function_;
};

}  // namespace vesk_spec
