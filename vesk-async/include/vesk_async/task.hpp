// Task<T>: the coroutine type of asynchronous work. A task is lazy: it starts when it is awaited
// by another task or handed to an executor (TaskSet::spawn). Awaiting a task runs it on the
// awaiting task's thread and yields its value, or rethrows what escaped it.
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_async {

template <typename T = void>
class Task;

namespace detail {

class TaskRecord;

[[noreturn]] void fail_empty_task();

struct PromiseBase {
  // How far a task awaited by another has come. The awaiting task starts it and waits in
  // `started` while it runs on the same stack; a task that ends there (`ended`) leaves the
  // awaiting task to go on where it stands, so that a loop of tasks that end at once grows no
  // stack, however the compiler treats the hand-over of a resumed coroutine. A task that stops
  // on the way is resumed later, and its end then resumes the awaiting task (`waiting`).
  enum class Stage : unsigned char { started, waiting, ended };

  std::coroutine_handle<> continuation = std::noop_coroutine();
  std::exception_ptr error;
  std::atomic<Stage> stage{Stage::waiting};

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
      PromiseBase& promise = done.promise();
      const std::coroutine_handle<> next = promise.continuation;
      if (promise.stage.exchange(Stage::ended) == Stage::started) return std::noop_coroutine();
      return next;
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  template <typename U = T>
  requires std::is_convertible_v<U&&, T>
  void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
  void take() const {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;

  Task() = default;
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Destroys the coroutine wherever it stands; what it owns is released.
  ~Task() { reset(); }

  explicit operator bool() const noexcept { return static_cast<bool>(handle_); }

  // co_await on a task (an rvalue) consumes it: runs it to its end and yields its result, or
  // rethrows what escaped it. Awaiting an empty (moved-from) task is fatal.
  auto operator co_await() && {
    struct Awaiter {
      std::coroutine_handle<promise_type> handle;
      explicit Awaiter(std::coroutine_handle<promise_type> child) noexcept : handle(child) {}
      Awaiter(const Awaiter&) = delete;
      Awaiter& operator=(const Awaiter&) = delete;
      ~Awaiter() {
        if (handle) handle.destroy();
      }
      bool await_ready() const noexcept { return false; }
      bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
        auto& promise = handle.promise();
        promise.continuation = awaiting;
        promise.stage.store(detail::PromiseBase::Stage::started);
        handle.resume();
        // Ended while it ran here (or on another thread since): go on without suspending.
        // Otherwise its end resumes the awaiting task; nothing here may touch the frames after
        // the exchange, since that can happen at once on another thread.
        return promise.stage.exchange(detail::PromiseBase::Stage::waiting) !=
               detail::PromiseBase::Stage::ended;
      }
      T await_resume() { return handle.promise().take(); }
    };
    if (!handle_) detail::fail_empty_task();
    return Awaiter(std::exchange(handle_, {}));
  }

 private:
  friend promise_type;
  friend class detail::TaskRecord;

  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

  void reset() noexcept {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace detail

}  // namespace vesk_async
