// A shared library opened with dlopen the first time one of its functions is needed instead of
// with the program, so that a process that never needs it never maps it (nor the libraries it
// brings). Its functions are a table of pointers that the user's resolve function fills from the
// library's symbols; the library stays open to the end of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk_platform_loader {

// Whether a library whose file name contains `name_part` is mapped in this process.
bool is_mapped(std::string_view name_part);

// Looks functions up in an opened library and the libraries it needs.
class Symbols {
 public:
  explicit Symbols(void* handle) : handle_(handle) {}

  // Sets `into` to the function named `name`; false, with the reason in error(), when the
  // library has no such function.
  template <typename Function>
  bool operator()(const char* name, Function& into) {
    void* found = find(name);
    if (found == nullptr) return false;
    into = reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(found));
    return true;
  }

  // Why the last function looked up was missing.
  const std::string& error() const { return error_; }

 private:
  void* find(const char* name);

  void* handle_;
  std::string error_;
};

namespace detail {

// What every lazily loaded library keeps, whatever its functions: the file to open and why
// opening it failed.
class Loader {
 public:
  Loader(std::string what, std::string file, std::string log_target);

  // Opens the file and lets `resolve` look its functions up into `table`; false when the file
  // or a function is missing (logged under the log target once, the reason kept for error()).
  bool open(bool (*resolve)(Symbols&, void*), void* table);
  std::string error() const;
  bool use_file(std::string file);

 private:
  mutable std::mutex mutex_;
  std::string what_;
  std::string file_;
  std::string log_target_;
  std::string error_;
  bool tried_ = false;
};

}  // namespace detail

// `what` names the library in messages ("libcurl"), `file` is what dlopen is given
// ("libcurl.so.4"), `log_target` the target the failure is logged under. Make one per library
// for the life of the process and never destroy it (threads may still call through it at exit).
template <typename Functions>
class LazyLibrary {
 public:
  using Resolve = bool (*)(Symbols&, Functions&);

  LazyLibrary(std::string what, std::string file, std::string log_target, Resolve resolve)
      : loader_(std::move(what), std::move(file), std::move(log_target)), resolve_(resolve) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The functions, opening the library at the first call; none when it cannot be loaded. Any
  // thread may call it; after the first call it is one atomic load.
  const Functions* functions() {
    State state = state_.load(std::memory_order_acquire);
    if (state == State::untried) state = load();
    return state == State::loaded ? &functions_ : nullptr;
  }

  // Why the library could not be loaded; empty while it is loaded or untried.
  std::string error() const { return loader_.error(); }

  // Tests only: the file to open instead. Takes effect only before the first load; false when
  // the library was already loaded or tried.
  bool use_file_for_tests(std::string file) { return loader_.use_file(std::move(file)); }

 private:
  enum class State : std::uint8_t { untried, loaded, failed };

  static bool resolve_into(Symbols& symbols, void* self) {
    auto* library = static_cast<LazyLibrary*>(self);
    return library->resolve_(symbols, library->functions_);
  }

  State load() {
    std::lock_guard lock(load_mutex_);
    State state = state_.load(std::memory_order_relaxed);
    if (state != State::untried) return state;
    const bool loaded = loader_.open(&LazyLibrary::resolve_into, this);
    if (!loaded) functions_ = Functions{};
    state = loaded ? State::loaded : State::failed;
    state_.store(state, std::memory_order_release);
    return state;
  }

  detail::Loader loader_;
  Resolve resolve_;
  std::mutex load_mutex_;
  std::atomic<State> state_{State::untried};
  Functions functions_{};
};

}  // namespace vesk_platform_loader
