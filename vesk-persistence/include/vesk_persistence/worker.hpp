// The database worker: a background thread that owns a model container of its own and runs
// requests against it one at a time, so that callers can look for other processes' changes,
// run a WAL checkpoint, or undo and redo persisted changes without doing the SQLite work
// themselves. The container is opened on the worker thread, with that thread's reactive
// runtime; no container or connection crosses threads. Every request answers through a reply
// that completes once, with the result or a DbError; nothing waits on a full queue.
#pragma once

#include <vesk_persistence/container.hpp>
#include <vesk_persistence/value.hpp>

#include <vesk_async/oneshot.hpp>
#include <vesk_model/undo.hpp>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_persistence::worker {

struct WorkerOptions {
  std::string name = "vesk-persistence";
  std::size_t queue = 256;
};

// The error of a closed worker: Closed, "database worker is closed".
DbError closed();

// Something that wants to hear, on the worker thread, that the database changed. Answers
// whether it stays registered.
class Observation {
 public:
  virtual ~Observation() = default;
  virtual DbResult<bool> observe(const ModelContainer& container,
                                 std::uint64_t change_generation) = 0;
};

// What the requests run against; owned by the worker thread.
class Session {
 public:
  explicit Session(ModelContainer container) : container(std::move(container)) {}

  // Runs the observations in order when publishing is pending: one that answers false is
  // removed; the first error stops the round (that observation and the later ones stay).
  DbResult<void> publish();

  std::vector<std::unique_ptr<Observation>> observations;
  ModelContainer container;
  // Raised after every committed undo or redo and every change found by check_external.
  std::uint64_t change_generation = 0;
  std::optional<vesk_model::UndoStack> undo;
  bool publish_pending = false;
};

namespace detail {

// Parks the calling thread until its waker is woken.
class Parker final : public vesk_async::WakeTarget, public std::enable_shared_from_this<Parker> {
 public:
  std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
  void wake(std::uint64_t) override;
  vesk_async::Waker waker() { return vesk_async::Waker(shared_from_this(), 1); }
  // Waits for a wake since the last park, then clears it.
  void park();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool flag_ = false;
};

// Polls the receiver until it is ready, parking the thread in between.
template <typename T>
typename vesk_async::Oneshot<T>::Result wait_for(vesk_async::Oneshot<T>& receiver) {
  const auto parker = std::make_shared<Parker>();
  const vesk_async::Waker waker = parker->waker();
  while (true) {
    if (auto ready = receiver.poll(waker)) return std::move(*ready);
    parker->park();
  }
}

// The sending half of a request's one-shot, taken by whichever completes it first.
template <typename T>
struct ResultSlot {
  std::mutex mutex;
  std::optional<vesk_async::Deliver<DbResult<T>>> deliver;

  void complete(DbResult<T> result) {
    std::optional<vesk_async::Deliver<DbResult<T>>> taken;
    {
      std::lock_guard lock(mutex);
      taken = std::exchange(deliver, std::nullopt);
    }
    if (taken) std::move(*taken).send(std::move(result));
  }
};

using Job = std::move_only_function<DbResult<void>(Session&)>;
struct Control;

// The error a failed job becomes: Panicked with the failure's text.
DbError panicked(const std::exception* failure);

}  // namespace detail

// The answer to one request. `cancel` asks the worker to skip a request it has not started
// (only reading requests are skipped).
template <typename T>
struct Reply {
  vesk_async::Oneshot<DbResult<T>> result;
  std::shared_ptr<std::atomic<bool>> cancelled;

  void cancel() const { cancelled->store(true, std::memory_order_release); }
  // Blocks the calling thread until the result is there. A request the worker dropped unrun
  // (it ended) gives Closed.
  DbResult<T> wait() {
    auto delivered = detail::wait_for(result);
    if (!delivered) return std::unexpected(closed());
    return std::move(*delivered);
  }
};

// A handle on one worker; copies share it. When the last handle goes the queue is closed and
// the thread ends after the requests already in it.
class DatabaseWorker {
 public:
  // Starts the worker thread, which first runs `open` to make its container. A failed open (or
  // a thread that cannot start) finishes the worker at once with that error: every request then
  // fails with it.
  static DatabaseWorker start(std::move_only_function<DbResult<ModelContainer>()> open,
                              WorkerOptions options = {});

  Reply<Checkpoint> checkpoint() const;
  Reply<std::pair<bool, bool>> undo_status() const;
  Reply<bool> check_external() const;
  Reply<bool> undo(bool redo) const;
  Reply<void> enable_undo(std::size_t limit) const;

  // Queues `body` to run on the worker with the session. A `cancellable` request is skipped
  // (Cancelled) when its reply was cancelled before it started. Refused at once from the worker
  // thread itself, on a closed worker and on a full queue.
  template <typename T>
  Reply<T> submit(bool cancellable, std::move_only_function<DbResult<T>(Session&)> body) const {
    auto [deliver, receiver] = vesk_async::oneshot<DbResult<T>>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<detail::ResultSlot<T>>();
    slot->deliver.emplace(std::move(deliver));
    detail::Job job = [cancelled, slot, cancellable,
                       body = std::move(body)](Session& session) mutable -> DbResult<void> {
      DbResult<T> result = std::unexpected(
          DbError(DbErrorKind::Cancelled, "database read cancelled before execution"));
      if (!cancellable || !cancelled->load(std::memory_order_acquire)) {
        try {
          result = body(session);
        } catch (const std::exception& failure) {
          result = std::unexpected(detail::panicked(&failure));
        } catch (...) {
          result = std::unexpected(detail::panicked(nullptr));
        }
      }
      std::optional<DbError> ends;
      if (!result && (result.error().kind == DbErrorKind::Closed ||
                      result.error().kind == DbErrorKind::Panicked)) {
        ends = result.error();
      }
      slot->complete(std::move(result));
      if (ends) return std::unexpected(std::move(*ends));
      return {};
    };
    if (auto refused = push(std::move(job))) slot->complete(std::unexpected(std::move(*refused)));
    return Reply<T>{std::move(receiver), std::move(cancelled)};
  }

  // Closes the queue; resolves when the thread has finished, with its finishing error or
  // success. Refused from the worker thread itself.
  vesk_async::Oneshot<DbResult<void>> close() const;
  // The same, blocking the calling thread until then.
  DbResult<void> close_blocking() const;

 private:
  struct Owner;
  explicit DatabaseWorker(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}
  // Queues the job; the refusal when it was not queued.
  std::optional<DbError> push(detail::Job job) const;

  std::shared_ptr<Owner> owner_;
};

}  // namespace vesk_persistence::worker
