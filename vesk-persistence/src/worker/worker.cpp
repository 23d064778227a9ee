/*
 * Runs a model container on a thread of its own and feeds it jobs through a bounded queue, so
 * callers on other threads get replies and leave the container to that thread. The handle's calls
 * are lambdas over the Session; push queues them under the Control mutex, and run takes them one
 * at a time, executes them outside the lock and then publishes pending changes. Closing first
 * stops new jobs, then lets the queue drain, and finish records the outcome and answers those
 * waiting for the close.
 */
#include <vesk_persistence/worker.hpp>

#include <vesk_log/log.hpp>
#include <vesk_reactive/signal.hpp>

#include <fmt/format.h>

#include <pthread.h>

#include <deque>
#include <system_error>
#include <thread>

namespace vesk_persistence::worker {

namespace detail {

struct Control {
  explicit Control(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable queued;
  std::deque<Job> queue;
  std::size_t capacity;
  // The sending end: gone once the worker is closing or has finished.
  bool sending = true;
  // The worker thread still takes jobs.
  bool receiving = true;
  // Empty until the thread stores its own id. push and close compare it with the calling thread to
  // recognise calls made from inside a job.
  std::optional<std::thread::id> worker;
  // Set in the same locked step that takes the closers, so close either adds its entry in time or
  // sees this flag and answers by itself.
  bool finished = false;
  // Why the worker ended, empty after an orderly close. push hands it to later callers.
  std::optional<DbError> error;
  std::vector<vesk_async::Deliver<DbResult<void>>> closers;
};

// Setting the flag under the mutex makes a wake that arrives before park count: park then returns
// at once. Several wakes before one park merge into one.
void Parker::wake(std::uint64_t) {
  {
    std::lock_guard lock(mutex_);
    flag_ = true;
  }
  woken_.notify_all();
}

void Parker::park() {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [&] { return flag_; });
  flag_ = false;
}

// Null stands for a thrown object that is not a std::exception and so has no text.
DbError panicked(const std::exception* failure) {
  return DbError(DbErrorKind::Panicked,
                 fmt::format("database worker job panicked: {}",
                             failure ? failure->what() : "an exception of unknown type"));
}

namespace {

void log_failure(std::string_view what, const DbError& error) {
  vesk_log::log(vesk_log::Level::Error, "vesk_persistence",
                fmt::format("database worker: {}: {}", what, to_string(error)));
}

// Marks the worker finished and completes the closers; requests still queued are dropped, so
// their replies resolve (as closed) instead of waiting for ever.
void finish(Control& control, std::optional<DbError> error) {
  // Jobs and closers are moved out and dealt with after the lock is released: destroying a job or
  // sending an answer can run waiting code, which would block if it needed this mutex.
  std::deque<Job> left;
  std::vector<vesk_async::Deliver<DbResult<void>>> closers;
  {
    std::lock_guard lock(control.mutex);
    control.sending = false;
    control.receiving = false;
    control.finished = true;
    control.error = error;
    left = std::exchange(control.queue, {});
    closers = std::exchange(control.closers, {});
  }
  left.clear();
  for (auto& closer : closers) {
    if (error) {
      std::move(closer).send(DbResult<void>(std::unexpected(*error)));
    } else {
      std::move(closer).send(DbResult<void>());
    }
  }
}

void run(const std::shared_ptr<Control>& control,
         std::move_only_function<DbResult<ModelContainer>()>& open, const std::string& name) {
  // Linux accepts at most 15 characters plus the terminator and rejects longer names, so the name
  // is cut.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::optional<DbError> error;
  {
    DbResult<ModelContainer> opened = std::unexpected(closed());
    try {
      opened = open();
    } catch (const std::exception& failure) {
      opened = std::unexpected(panicked(&failure));
    } catch (...) {
      opened = std::unexpected(panicked(nullptr));
    }
    open = nullptr;
    if (!opened) {
      error = opened.error();
    } else {
      Session session(std::move(*opened));
      while (true) {
        Job job;
        {
          std::unique_lock lock(control->mutex);
          // The queue is tested before the flag decides anything, so jobs accepted before closing
          // still run: with three queued and sending false, the loop takes three more turns and
          // then breaks.
          control->queued.wait(lock, [&] { return !control->queue.empty() || !control->sending; });
          if (control->queue.empty()) break;
          job = std::move(control->queue.front());
          control->queue.pop_front();
        }
        DbResult<void> done = job(session);
        // Releases what the job captured before the observations run.
        job = nullptr;
        if (!done) {
          if (done.error().kind == DbErrorKind::Closed) {
            // The container can no longer be trusted to match its file: stop here.
            error = done.error();
            break;
          }
          log_failure("a request failed", done.error());
        }
        // Runs after failed jobs too, since undo can return an error and still have marked changes
        // to publish.
        if (auto published = session.publish(); !published) {
          log_failure("an observation failed", published.error());
        }
      }
    }
  }
  // The session's scope has ended here, so this thread has let go of its container before a closer
  // hears that the worker is done.
  finish(*control, std::move(error));
}

}  // namespace

}  // namespace detail

DbError closed() {
  return DbError(DbErrorKind::Closed, "database worker is closed");
}

DbResult<void> Session::publish() {
  if (!publish_pending) return {};
  publish_pending = false;
  for (auto it = observations.begin(); it != observations.end();) {
    auto keep = (*it)->observe(container, change_generation);
    if (!keep) return std::unexpected(std::move(keep.error()));
    // erase returns the following element, so dropping B from A, B, C continues with C.
    it = *keep ? it + 1 : observations.erase(it);
  }
  return {};
}

struct DatabaseWorker::Owner {
  std::shared_ptr<detail::Control> control;
  std::thread thread;

  // The thread holds the Control but not the Owner, so it cannot keep itself alive; losing the
  // last handle ends it.
  ~Owner() {
    {
      std::lock_guard lock(control->mutex);
      control->sending = false;
    }
    control->queued.notify_all();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the last handle went on the worker itself, which ends on its own
    } else {
      // Waits until the jobs already queued have run.
      thread.join();
    }
  }
};

DatabaseWorker DatabaseWorker::start(std::move_only_function<DbResult<ModelContainer>()> open,
                                     WorkerOptions options) {
  auto owner = std::make_shared<Owner>();
  owner->control = std::make_shared<detail::Control>(options.queue);
  const auto control = owner->control;
  try {
    owner->thread = std::thread([control, open = std::move(open), name = options.name]() mutable {
      {
        std::lock_guard lock(control->mutex);
        // Stored before the first job can run, so the self-call checks hold inside every job.
        control->worker = std::this_thread::get_id();
      }
      detail::run(control, open, name);
    });
  } catch (const std::system_error& failure) {
    // The handle is still returned; its later submissions and closes get this error.
    detail::finish(*control, DbError(DbErrorKind::Closed,
                                     fmt::format("database worker thread could not start: {}",
                                                 failure.what())));
  }
  return DatabaseWorker(std::move(owner));
}

// Returns nothing when the job was accepted. A job waiting on its own queue would never be
// answered, so that case is refused first.
std::optional<DbError> DatabaseWorker::push(detail::Job job) const {
  detail::Control& control = *owner_->control;
  {
    std::lock_guard lock(control.mutex);
    if (control.worker == std::this_thread::get_id()) {
      return DbError(DbErrorKind::Driver, "a database worker cannot submit work to its own queue");
    }
    if (!control.sending) return control.error.value_or(closed());
    if (!control.receiving) return closed();
    // Counts waiting jobs, not the running one: with capacity 2, one running and two waiting, the
    // next is Busy.
    if (control.queue.size() >= control.capacity) {
      return DbError(DbErrorKind::Busy, "database worker queue is full");
    }
    control.queue.push_back(std::move(job));
  }
  control.queued.notify_one();
  return std::nullopt;
}

Reply<Checkpoint> DatabaseWorker::checkpoint() const {
  return submit<Checkpoint>(true, [](Session& session) { return session.container.checkpoint(); });
}

Reply<std::pair<bool, bool>> DatabaseWorker::undo_status() const {
  return submit<std::pair<bool, bool>>(true,
                                       [](Session& session) -> DbResult<std::pair<bool, bool>> {
                                         if (!session.undo) return std::pair(false, false);
                                         return std::pair(session.undo->can_undo().get_untracked(),
                                                          session.undo->can_redo().get_untracked());
                                       });
}

Reply<bool> DatabaseWorker::check_external() const {
  return submit<bool>(true, [](Session& session) -> DbResult<bool> {
    auto changed = session.container.check_external();
    if (changed && *changed) {
      ++session.change_generation;
      session.publish_pending = true;
    }
    return changed;
  });
}

Reply<bool> DatabaseWorker::undo(bool redo) const {
  return submit<bool>(false, [redo](Session& session) -> DbResult<bool> {
    if (!session.undo) return false;
    vesk_model::UndoStack stack = *session.undo;
    const vesk_model::UndoCheckpoint checkpoint = stack.checkpoint();
    const ModelContainer& container = session.container;
    auto written = container.worker_write([&]() -> DbResult<bool> {
      const bool applied = redo ? stack.redo() : stack.undo();
      if (auto saved = container.save(); !saved) return std::unexpected(std::move(saved.error()));
      return applied;
    });
    // CommittedRefreshFailed is treated like success: the history stays moved and observers are
    // told.
    if (written || written.error().kind == DbErrorKind::CommittedRefreshFailed) {
      ++session.change_generation;
      session.publish_pending = true;
    } else {
      // The file is as it was: so must the history be.
      stack.restore_checkpoint(checkpoint);
    }
    return written;
  });
}

Reply<void> DatabaseWorker::enable_undo(std::size_t limit) const {
  return submit<void>(false, [limit](Session& session) -> DbResult<void> {
    // A second call leaves the first stack and its limit in place.
    if (session.undo) return db_error(DbErrorKind::Driver, "worker undo already installed");
    session.undo.emplace(session.container.undo(limit));
    return {};
  });
}

vesk_async::Oneshot<DbResult<void>> DatabaseWorker::close() const {
  auto [deliver, receiver] = vesk_async::oneshot<DbResult<void>>();
  detail::Control& control = *owner_->control;
  // Holds an answer already known under the lock, to be sent after it is released. It stays empty
  // exactly when deliver was moved into closers.
  std::optional<DbResult<void>> now;
  {
    std::lock_guard lock(control.mutex);
    if (control.worker == std::this_thread::get_id()) {
      now = db_error(DbErrorKind::Driver, "a database worker cannot wait for its own close");
    } else {
      control.sending = false;
      if (!control.finished) {
        control.closers.push_back(std::move(deliver));
      } else if (control.error) {
        now = std::unexpected(*control.error);
      } else {
        now = DbResult<void>();
      }
    }
  }
  control.queued.notify_all();
  if (now) std::move(deliver).send(std::move(*now));
  return std::move(receiver);
}

DbResult<void> DatabaseWorker::close_blocking() const {
  auto receiver = close();
  auto delivered = detail::wait_for(receiver);
  if (!delivered) return std::unexpected(closed());
  return std::move(*delivered);
}

}  // namespace vesk_persistence::worker
