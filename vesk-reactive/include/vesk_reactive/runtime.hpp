// The per-thread reactive runtime: how code reaches it (with_rt), the bookkeeping steps that the
// other modules build on, and untracked reads. The runtime itself is defined in the library's
// sources; other code only ever holds it by reference inside with_rt.
#pragma once

#include <vesk_reactive/detail/value_cell.hpp>
#include <vesk_reactive/function_ref.hpp>
#include <vesk_reactive/keys.hpp>

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk_reactive {

class Runtime;

// One-shot closure kept by a node or scope until it runs or is dropped.
using Cleanup = std::move_only_function<void()>;

namespace detail {

// Takes the thread's runtime exclusively, creating it on first use. Re-entry, or use after the
// thread's runtime was destroyed, is a fatal programming error.
Runtime& take_runtime();
// Releases what take_runtime took.
void release_runtime() noexcept;

class RuntimeBorrow {
 public:
  RuntimeBorrow() : runtime_(take_runtime()) {}
  RuntimeBorrow(const RuntimeBorrow&) = delete;
  RuntimeBorrow& operator=(const RuntimeBorrow&) = delete;
  ~RuntimeBorrow() { release_runtime(); }
  Runtime& runtime() const { return runtime_; }

 private:
  Runtime& runtime_;
};

// Observer-stack helpers used by untrack.
void push_untracked();
void pop_observer() noexcept;

}  // namespace detail

// Runs `f` with the thread's runtime taken exclusively and returns its result. The runtime is
// released again also when `f` fails. Calling any reactive operation inside `f` is re-entry: a
// fatal programming error.
template <typename F>
decltype(auto) with_rt(F&& f) {
  detail::RuntimeBorrow borrow;
  return std::forward<F>(f)(borrow.runtime());
}

// Runs `f` so that the reads inside it subscribe no running reaction; returns f's result.
template <typename F>
decltype(auto) untrack(F&& f) {
  detail::push_untracked();
  struct Pop {
    ~Pop() { detail::pop_observer(); }
  } pop;
  return std::forward<F>(f)();
}

// True when reactive operations may be called now on this thread: the runtime is neither held
// by a bookkeeping step nor destroyed with its thread. Destructors that release reactive
// resources check it, since the runtime may be dropping the value that owns them.
bool runtime_usable() noexcept;

// The running reaction, or nothing when none runs or inside untrack.
std::optional<NodeKey> active_run();

// "file:line:column" of a source location, as messages name creation and call sites.
std::string format_location(const std::source_location& location);

// --- Bookkeeping steps, for code that holds the runtime through with_rt ---

// Creates a node of `kind` owned by `owner` (a dead owner: the node belongs to no scope).
NodeKey create_node(Runtime& runtime, NodeKind kind, ScopeKey owner, std::source_location location);
// Records that the running reaction read `source`.
void track_read(Runtime& runtime, NodeKey source);
// Marks the dependants of `key` (which must exist) with `state` and queues the effects among them.
void mark_observers(Runtime& runtime, NodeKey key, NodeState state);
// Unlinks the node from its sources and hands back its clean-ups, which the caller runs after
// releasing the runtime.
std::vector<Cleanup> clear_sources(Runtime& runtime, NodeKey key);
// True when `key` names a live node.
bool node_exists(const Runtime& runtime, NodeKey key);

// Brings a memo up to date (takes the runtime itself; call it with the runtime released).
void refresh_memo(NodeKey key);

// If a reaction is running, adds `f` to its clean-ups (run before its next run or when it is
// removed) and returns true; otherwise drops `f` and returns false.
bool on_run_retrack(Cleanup f);

}  // namespace vesk_reactive
