// The request flight: one request carried over one or more exchanges to a single outcome, with
// redirects, questions, authentication answers, cookies, the body inbox and its back-pressure.
// Every operation decides under the flight's one lock into a list of actions and performs them
// after releasing it; timers and reply handles hold the flight weakly, and every exchange
// carries a generation so that events of a replaced exchange are dropped.
#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/flight.hpp>
#include <vesk_part_http/url.hpp>

#include <vesk_async/timer_thread.hpp>

#include <fmt/core.h>

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <variant>

namespace vesk_part_http::client {

using OnHead = std::move_only_function<void(std::expected<Streaming, HttpError>)>;
using Consumer = std::move_only_function<bool(ChunkResult)>;

namespace {

constexpr std::uint32_t kWindow = 4;

struct AskedRedirect {
  Head head;
  Request follow_up;
};
struct AskedHeadChallenge {
  Head head;
  ParsedChallenge chosen;
  Challenge challenge;
  url::Url url;
};
struct AskedNativeAuth {
  std::uint64_t transport_id;
};
struct AskedNativeTrust {
  std::uint64_t transport_id;
};
using Asked = std::variant<AskedRedirect, AskedHeadChallenge, AskedNativeAuth, AskedNativeTrust>;

struct AskedEntry {
  std::uint64_t id;
  Asked asked;
  std::optional<std::uint64_t> timer;
};

struct Remembered {
  std::string origin;
  std::optional<std::string> realm;
  Resolution resolution;
};

namespace act {
struct Demand {
  std::shared_ptr<Transfer> transfer;
  std::uint32_t count;
};
struct AnswerQ {
  std::shared_ptr<Transfer> transfer;
  std::uint64_t id;
  Answer answer;
};
struct Cancel {
  std::shared_ptr<Transfer> transfer;
};
struct StartExchange {};
struct DeliverHead {
  OnHead on_head;
  Head head;
};
struct Fail {
  OnHead on_head;
  HttpError error;
};
struct Wake {
  vesk_async::Waker waker;
};
struct Drain {};
struct AskRedirect {
  Hop hop;
  RedirectHandler handler;
  std::uint64_t id;
};
struct AskChallenge {
  Challenge challenge;
  ChallengeHandler handler;
  std::uint64_t id;
};
struct AskTrust {
  ServerTrust trust;
  TrustHandler handler;
  std::uint64_t id;
};
struct CancelTimer {
  std::uint64_t id;
};
struct Progress {
  std::shared_ptr<UploadProgress> progress;
  std::uint64_t sent;
  std::optional<std::uint64_t> total;
};
}  // namespace act

using Action = std::variant<act::Demand, act::AnswerQ, act::Cancel, act::StartExchange,
                            act::DeliverHead, act::Fail, act::Wake, act::Drain, act::AskRedirect,
                            act::AskChallenge, act::AskTrust, act::CancelTimer, act::Progress>;

// The actions one operation decides: usually one or two, kept inline; more go to the heap.
class Actions {
 public:
  Actions() {}
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;
  ~Actions() {
    for (std::size_t i = 0; i < inline_count_; ++i) std::destroy_at(slot(i));
  }

  // Adds an action, made in its place from one of the action structs.
  template <typename A>
  void push_back(A&& action) {
    if (inline_count_ < kInline) {
      std::construct_at(slot(inline_count_), std::forward<A>(action));
      ++inline_count_;
    } else {
      more_.emplace_back(std::forward<A>(action));
    }
  }
  bool empty() const { return inline_count_ == 0; }
  // Calls `each` with every action in the order they were added.
  template <typename F>
  void for_each(F&& each) {
    for (std::size_t i = 0; i < inline_count_; ++i) each(*slot(i));
    for (Action& action : more_) each(action);
  }

 private:
  static constexpr std::size_t kInline = 2;
  Action* slot(std::size_t index) {
    return std::launder(reinterpret_cast<Action*>(inline_storage_ + index * sizeof(Action)));
  }
  // Raw room for the inline actions: only those added are made (and destroyed).
  alignas(Action) unsigned char inline_storage_[kInline * sizeof(Action)];
  std::size_t inline_count_ = 0;
  std::vector<Action> more_;
};

// A list that keeps its first N entries inline and only the rest on the heap: the lists of a
// flight hold none or one or two entries for nearly every request. The inline entries are
// default-made values (a cleared one is made afresh), so they take no room beyond their own.
template <typename T, std::size_t N>
class InlineList {
 public:
  void push_back(T value) {
    if (inline_count_ < N) {
      inline_[inline_count_++] = std::move(value);
    } else {
      more_.push_back(std::move(value));
    }
  }
  bool empty() const { return inline_count_ == 0; }
  void clear() {
    for (std::size_t i = 0; i < inline_count_; ++i) inline_[i] = T();
    inline_count_ = 0;
    more_.clear();
  }
  std::size_t size() const { return inline_count_ + more_.size(); }
  // The entries in the order they were added.
  T& operator[](std::size_t index) {
    return index < N ? inline_[index] : more_[index - N];
  }

 private:
  std::array<T, N> inline_{};
  std::size_t inline_count_ = 0;
  std::vector<T> more_;
};

// The body pieces received and not yet read, first in first out. A piece that comes to an empty
// queue waits inline (most bodies come in one piece); the later ones wait in a vector read from a
// moving front. A flight's inbox holds at most a window of pieces.
class PieceQueue {
 public:
  bool empty() const { return !first_ && front_ == more_.size(); }
  std::size_t size() const { return (first_ ? 1 : 0) + (more_.size() - front_); }
  void push_back(Bytes piece) {
    if (empty()) {
      clear_more();
      first_.emplace(std::move(piece));
    } else {
      more_.push_back(std::move(piece));
    }
  }
  // The first piece, taken out; the queue must not be empty. An inline piece is older than
  // every piece in the vector, as it only waits inline when it came to an empty queue.
  Bytes take_front() {
    if (first_) {
      Bytes piece = std::move(*first_);
      first_.reset();
      return piece;
    }
    Bytes piece = std::move(more_[front_++]);
    if (front_ == more_.size()) clear_more();
    return piece;
  }
  void clear() {
    first_.reset();
    clear_more();
  }

 private:
  void clear_more() {
    more_.clear();
    front_ = 0;
  }
  std::optional<Bytes> first_;
  std::vector<Bytes> more_;
  std::size_t front_ = 0;
};

struct PendingDemand {
  std::uint32_t count;
};
// An answer given before the exchange had started, which is rare: held out of line, so that the
// pending list of every flight stays small.
struct PendingAnswer {
  std::uint64_t id;
  std::unique_ptr<Answer> answer;
};
using PendingOp = std::variant<PendingDemand, PendingAnswer>;

enum class Phase { AwaitingHead, Delivering, Closed };

// The questions a flight has open, in the order asked. Most flights ask none: the list is made
// when the first is asked, and an empty one takes only a pointer's room.
class AskedList {
 public:
  using iterator = std::vector<AskedEntry>::iterator;
  using const_iterator = std::vector<AskedEntry>::const_iterator;
  // Without a list, begin and end are the same (value-made) iterator: an empty range.
  iterator begin() { return entries_ ? entries_->begin() : iterator(); }
  iterator end() { return entries_ ? entries_->end() : iterator(); }
  const_iterator begin() const { return entries_ ? entries_->cbegin() : const_iterator(); }
  const_iterator end() const { return entries_ ? entries_->cend() : const_iterator(); }
  void push_back(AskedEntry entry) {
    if (!entries_) entries_ = std::make_unique<std::vector<AskedEntry>>();
    entries_->push_back(std::move(entry));
  }
  // `at` is an entry of the list (so the list exists).
  iterator erase(iterator at) { return entries_->erase(at); }
  void clear() {
    if (entries_) entries_->clear();
  }

 private:
  std::unique_ptr<std::vector<AskedEntry>> entries_;
};

struct Inbox {
  PieceQueue queue;
  // None: open; a value: the recorded end (none for success, or the error).
  std::optional<std::optional<HttpError>> end;
  vesk_async::Waker waker;
  Consumer consumer;
  std::uint32_t outstanding = 0;
  bool done = false;
  bool paused = false;
  bool draining = false;
};

struct FlightState {
  std::optional<std::uint64_t> expected_length;
  std::optional<std::uint64_t> deadline_timer;
  std::optional<Metrics> metrics;
  // The request of the current exchange: the flight's own first request, or the one a redirect
  // or an answered challenge put in its place (held by `replaced`). Replaced, never changed, so
  // that an exchange being started reads it without copying it.
  const Request* request = nullptr;
  std::shared_ptr<const Request> replaced;
  InlineList<PendingOp, 2> pending;
  Inbox inbox;
  AskedList asked;
  // Out of line, like the open questions: only a flight that answered a challenge has one.
  std::unique_ptr<Remembered> remembered;
  std::uint64_t generation = 0;
  std::shared_ptr<Transfer> transfer;
  OnHead on_head;
  std::uint64_t received = 0;
  std::uint64_t next_question = 0;
  std::uint32_t redirects = 0;
  std::uint32_t auth_attempts = 0;
  bool ended = false;
  // The exchange ended with Finished (`ended` without an error).
  bool finished = false;
  bool native_declined = false;
  Phase phase = Phase::AwaitingHead;
};

bool is_head_question(const Asked& asked) {
  return std::holds_alternative<AskedRedirect>(asked) ||
         std::holds_alternative<AskedHeadChallenge>(asked);
}

std::uint16_t port_of(const url::Url& url) {
  if (auto port = url.port_or_known_default()) return *port;
  return 0;
}

}  // namespace

// The redirect's follow-up request: method and body rules, and credentials dropped when the
// origin changes.
Request redirect_request(const Request& current, std::uint16_t status, const url::Url& from,
                         const url::Url& to) {
  Request next = current;
  next.set_url(to.href());
  const Method method = current.method();
  if (((status == 301 || status == 302) && method == Method::POST) ||
      (status == 303 && method != Method::HEAD)) {
    next.set_method(Method::GET);
    next.set_body(std::monostate{});
    std::erase_if(next.headers_mut(), [](const auto& h) {
      return equals_ignore_case(h.first, "content-length") ||
             equals_ignore_case(h.first, "content-type");
    });
  }
  if (!from.same_origin(to)) {
    std::erase_if(next.headers_mut(), [](const auto& h) {
      return equals_ignore_case(h.first, "cookie") ||
             equals_ignore_case(h.first, "authorization") ||
             equals_ignore_case(h.first, "proxy-authorization");
    });
  }
  return next;
}

class Flight final : public Questioner, public std::enable_shared_from_this<Flight> {
 public:
  Flight(std::shared_ptr<ClientInner> client, Request&& request, OnHead&& on_head)
      : client_(std::move(client)), first_request_(std::move(request)) {
    state_.request = &first_request_;
    state_.on_head = std::move(on_head);
  }

  // The request and the head callback are taken by reference and moved once, into the flight.
  static std::shared_ptr<Flight> start(const ClientInner& client, Request&& request,
                                       OnHead&& on_head) {
    auto copy = ClientInner::snapshot(client, request);
    const Capabilities& caps = copy->capabilities;
    const bool unsupported = (copy->on_redirect && copy->redirects.kind == Redirects::Follow &&
                              !caps.manual_redirects) ||
                             ((!copy->trust.empty() || copy->on_trust) && !caps.server_trust) ||
                             (copy->config.identity && !caps.client_identity);
    std::optional<Duration> deadline = request.deadline();
    if (!deadline) deadline = copy->resource_timeout;
    // The flight keeps the copy, and with it the clock.
    const simulation::Clock* clock = copy->clock.get();
    auto flight = std::make_shared<Flight>(std::move(copy), std::move(request), std::move(on_head));
    if (unsupported) {
      flight->fail_now(HttpError::unsupported());
      return flight;
    }
    std::weak_ptr<Flight> weak = flight;
    auto fire = [weak] {
      if (auto self = weak.lock()) self->fail_now(HttpError::timeout());
    };
    if (deadline && clock) clock->schedule(*deadline, std::move(fire));
    if (!deadline || clock) {
      flight->start_exchange();
      return flight;
    }
    // The timer is set once the exchange has started: a short one (the usual case) is over by
    // then, driven to its end on this thread within a moment, and needs none. The time since
    // the flight began counts against the deadline.
    const auto began = std::chrono::steady_clock::now();
    flight->start_exchange();
    {
      std::lock_guard lock(flight->mutex_);
      if (flight->state_.phase == Phase::Closed) return flight;
    }
    const auto spent = std::chrono::steady_clock::now() - began;
    const auto left = std::max(std::chrono::duration_cast<Duration>(*deadline - spent),
                               Duration::zero());
    const std::uint64_t id = vesk_async::timer_thread::schedule(left, std::move(fire));
    bool closed;
    {
      std::lock_guard lock(flight->mutex_);
      closed = flight->state_.phase == Phase::Closed;
      if (!closed) flight->state_.deadline_timer = id;
    }
    if (closed) vesk_async::unschedule(id);
    return flight;
  }

  void start_exchange() {
    const Request* request;
    // Keeps a replacing request alive while it is read without the lock.
    std::shared_ptr<const Request> keep;
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      if (state_.phase == Phase::Closed) return;
      request = state_.request;
      keep = state_.replaced;
      generation = state_.generation;
    }
    auto prepared = ClientInner::prepare(*client_, *request, false);
    keep = nullptr;
    if (!prepared) {
      fail_now(prepared.error());
      return;
    }
    EventSink sink = [self = shared_from_this(), generation](Event&& event) {
      self->on_event(generation, std::move(event));
    };
    auto transfer = client_->transport->start(std::move(*prepared), std::move(sink));
    Actions actions;
    {
      std::lock_guard lock(mutex_);
      if (state_.generation == generation && state_.finished) {
        // The exchange ran to its end while it was being started (a short one the transport
        // drives on this thread, whose body may have been read and the flight closed already):
        // there is nothing left to cancel or keep.
      } else if (state_.generation != generation || state_.phase == Phase::Closed) {
        // A failed start is cancelled too: the transport lets go of whatever it still holds.
        actions.push_back(act::Cancel{transfer});
      } else if (state_.ended) {
        // It failed while being started, and the flight goes on (a failed body has its error).
      } else {
        for (std::size_t i = 0; i < state_.pending.size(); ++i) {
          PendingOp& op = state_.pending[i];
          if (auto* d = std::get_if<PendingDemand>(&op)) {
            actions.push_back(act::Demand{transfer, d->count});
          } else {
            auto& a = std::get<PendingAnswer>(op);
            actions.push_back(act::AnswerQ{transfer, a.id, std::move(*a.answer)});
          }
        }
        state_.pending.clear();
        state_.transfer = transfer;
      }
    }
    run(std::move(actions));
  }

  void on_event(std::uint64_t generation, Event&& event) {
    Actions actions;
    {
      std::lock_guard lock(mutex_);
      if (generation != state_.generation || state_.phase == Phase::Closed) return;
      std::visit([&](auto& e) { handle(e, actions); }, event);
    }
    run(std::move(actions));
  }

  void fail_now(HttpError error) {
    Actions actions;
    {
      std::lock_guard lock(mutex_);
      fail(std::move(error), actions);
    }
    run(std::move(actions));
  }

  void cancel() {
    Actions actions;
    OnHead on_head;
    Consumer consumer;
    vesk_async::Waker waiting;
    {
      std::lock_guard lock(mutex_);
      if (state_.phase == Phase::Closed) return;
      state_.phase = Phase::Closed;
      Inbox& inbox = state_.inbox;
      // A reader already waiting learns that the body was cut short, rather than seeing a
      // clean end on its next look.
      inbox.queue.clear();
      inbox.end = std::optional<HttpError>(HttpError::cancelled());
      waiting = std::move(inbox.waker);
      teardown(actions);
      on_head = std::move(state_.on_head);
      consumer = std::move(inbox.consumer);
    }
    on_head = nullptr;
    consumer = nullptr;
    run(std::move(actions));
    waiting.wake();
  }

  void resolve(std::uint64_t id, Resolution resolution) override {
    Actions actions;
    {
      std::lock_guard lock(mutex_);
      auto found = std::find_if(state_.asked.begin(), state_.asked.end(),
                                [&](const AskedEntry& e) { return e.id == id; });
      if (found == state_.asked.end()) return;
      AskedEntry entry = std::move(*found);
      state_.asked.erase(found);
      if (entry.timer) actions.push_back(act::CancelTimer{*entry.timer});
      if (state_.phase != Phase::Closed) settle(std::move(entry.asked), resolution, actions);
    }
    run(std::move(actions));
  }

  // ---- body side ----

  std::optional<ChunkResult> poll_next(const vesk_async::Waker* waker) {
    Actions actions;
    std::optional<ChunkResult> result;
    bool close = false;
    {
      std::lock_guard lock(mutex_);
      result = take_item(close);
      top_up(actions);
      if (close) close_body(actions);
      if (!result && waker) state_.inbox.waker = *waker;
    }
    run(std::move(actions));
    return result;
  }

  void install_consumer(Consumer consumer) {
    std::unique_lock lock(mutex_);
    state_.inbox.consumer = std::move(consumer);
    drain_locked(lock);
  }

  void drain() {
    std::unique_lock lock(mutex_);
    drain_locked(lock);
  }

  // Hands the inbox's items to the consumer one by one, with `lock` held only between them (the
  // caller's guard releases it, whichever way this returns). While it runs the consumer is out of
  // the inbox (`draining`): a drain started meanwhile on another thread leaves the items to this
  // one, which looks for more under the lock it takes back after each item.
  void drain_locked(std::unique_lock<std::mutex>& lock) {
    Inbox& inbox = state_.inbox;
    if (inbox.draining || !inbox.consumer) return;
    Consumer consumer = std::move(inbox.consumer);
    inbox.draining = true;
    while (true) {
      bool close = false;
      auto next = take_item(close);
      if (!next) {
        inbox.consumer = std::move(consumer);
        inbox.draining = false;
        return;
      }
      ChunkResult item = std::move(*next);
      Actions actions;
      top_up(actions);
      if (close) close_body(actions);
      lock.unlock();
      run(std::move(actions));
      const bool piece = item && item->has_value();
      const bool more = consumer(std::move(item));
      lock.lock();
      if (piece && more) continue;
      inbox.draining = false;
      lock.unlock();
      consumer = nullptr;
      if (piece) cancel();
      return;
    }
  }

  std::optional<std::uint64_t> expected_length() {
    std::lock_guard lock(mutex_);
    return state_.expected_length;
  }
  std::uint64_t received() {
    std::lock_guard lock(mutex_);
    return state_.received;
  }
  std::optional<Metrics> metrics() {
    std::lock_guard lock(mutex_);
    return state_.metrics;
  }
  // The metrics, moved into `into`: for a limited fetch's consumer, which owns the whole body and
  // after which no Body can read them.
  void take_metrics(std::optional<Metrics>& into) {
    std::lock_guard lock(mutex_);
    into = std::move(state_.metrics);
  }
  void set_paused(bool paused) {
    Actions actions;
    {
      std::lock_guard lock(mutex_);
      state_.inbox.paused = paused;
      if (!paused) {
        top_up(actions);
        notify_reader(actions);
      }
    }
    run(std::move(actions));
  }

 private:
  // ---- decisions under the lock ----

  // The next body item: a piece, the end or error (once, then the end), or none while open.
  std::optional<ChunkResult> take_item(bool& close) {
    Inbox& inbox = state_.inbox;
    if (!inbox.queue.empty()) return ChunkResult(inbox.queue.take_front());
    auto end = std::exchange(inbox.end, std::nullopt);
    if (!end) {
      if (inbox.done) return ChunkResult();
      return std::nullopt;
    }
    const bool first = !inbox.done;
    inbox.done = true;
    close = true;
    if (*end && first) return ChunkResult(std::unexpected(std::move(**end)));
    return ChunkResult();
  }

  // The body's end was read: the flight closes, under the same lock that took the end.
  void close_body(Actions& actions) {
    if (state_.phase != Phase::Closed) {
      state_.phase = Phase::Closed;
      teardown(actions);
    }
  }

  void top_up(Actions& actions) {
    Inbox& inbox = state_.inbox;
    if (inbox.paused || inbox.end || inbox.done) return;
    if (state_.phase != Phase::Delivering) return;
    const std::uint32_t queued =
        static_cast<std::uint32_t>(std::min<std::size_t>(inbox.queue.size(), kWindow));
    const std::uint32_t q = queued + inbox.outstanding;
    if (q <= 2) {
      inbox.outstanding = kWindow - queued;
      demand(kWindow - q, actions);
    }
  }

  void notify_reader(Actions& actions) {
    Inbox& inbox = state_.inbox;
    if (inbox.consumer) {
      actions.push_back(act::Drain{});
    } else if (inbox.waker) {
      actions.push_back(act::Wake{std::move(inbox.waker)});
      inbox.waker = vesk_async::Waker();
    }
  }

  void demand(std::uint32_t count, Actions& actions) {
    if (state_.transfer) {
      actions.push_back(act::Demand{state_.transfer, count});
    } else if (!state_.ended) {
      state_.pending.push_back(PendingDemand{count});
    }
  }

  void answer(std::uint64_t id, Answer answer, Actions& actions) {
    if (state_.transfer) {
      actions.push_back(act::AnswerQ{state_.transfer, id, std::move(answer)});
    } else if (!state_.ended) {
      state_.pending.push_back(PendingAnswer{id, std::make_unique<Answer>(std::move(answer))});
    }
  }

  std::uint64_t register_question(Asked asked) {
    const std::uint64_t id = state_.next_question++;
    state_.asked.push_back({id, std::move(asked), std::nullopt});
    return id;
  }

  void teardown(Actions& actions) {
    if (state_.transfer) actions.push_back(act::Cancel{std::exchange(state_.transfer, nullptr)});
    state_.pending.clear();
    for (const auto& entry : state_.asked) {
      if (entry.timer) actions.push_back(act::CancelTimer{*entry.timer});
    }
    state_.asked.clear();
    if (state_.deadline_timer) {
      actions.push_back(act::CancelTimer{*state_.deadline_timer});
      state_.deadline_timer.reset();
    }
  }

  void fail(HttpError error, Actions& actions) {
    switch (state_.phase) {
      case Phase::AwaitingHead:
        state_.phase = Phase::Closed;
        teardown(actions);
        if (state_.on_head)
          actions.push_back(act::Fail{std::move(state_.on_head), std::move(error)});
        state_.on_head = nullptr;
        break;
      case Phase::Delivering:
        if (state_.transfer)
          actions.push_back(act::Cancel{std::exchange(state_.transfer, nullptr)});
        if (!state_.inbox.end && !state_.inbox.done) {
          state_.inbox.end = std::optional<HttpError>(std::move(error));
        }
        notify_reader(actions);
        break;
      case Phase::Closed:
        break;
    }
  }

  void replace_exchange(Request request, Actions& actions) {
    if (state_.transfer) actions.push_back(act::Cancel{std::exchange(state_.transfer, nullptr)});
    ++state_.generation;
    state_.ended = false;
    state_.finished = false;
    state_.pending.clear();
    state_.inbox.queue.clear();
    state_.inbox.outstanding = 0;
    state_.inbox.end.reset();
    state_.received = 0;
    auto replacing = std::make_shared<const Request>(std::move(request));
    state_.request = replacing.get();
    state_.replaced = std::move(replacing);
    state_.phase = Phase::AwaitingHead;
    actions.push_back(act::StartExchange{});
  }

  void begin_body(Head&& head, Actions& actions) {
    state_.phase = Phase::Delivering;
    state_.expected_length = head.expected_length;
    if (state_.on_head) {
      actions.push_back(act::DeliverHead{std::move(state_.on_head), std::move(head)});
      state_.on_head = nullptr;
    }
    top_up(actions);
    if (state_.ended) {
      if (!state_.inbox.end && !state_.inbox.done) state_.inbox.end = std::optional<HttpError>();
      notify_reader(actions);
    }
  }

  bool head_question_open() const {
    return std::any_of(state_.asked.begin(), state_.asked.end(),
                       [](const AskedEntry& e) { return is_head_question(e.asked); });
  }

  // ---- events ----

  void handle(Head& head, Actions& actions) {
    std::vector<std::string> cookie_values;
    if (client_->cookies.kind == Cookies::Jar && client_->cookies.jar) {
      for (const auto& [name, value] : head.headers) {
        if (equals_ignore_case(name, "set-cookie")) cookie_values.push_back(value);
      }
    }
    // The response's URL is only needed to keep cookies, follow a redirect or answer a challenge;
    // an ordinary answer is not parsed again.
    const std::uint16_t s = head.status;
    const bool may_redirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
    const bool may_challenge = s == 401 || s == 407;
    if (!cookie_values.empty() || may_redirect || may_challenge) {
      std::optional<url::Url> response_url = url::Url::parse(head.url);
      if (!response_url) response_url = url::Url::parse(text_trim(state_.request->url()));
      if (response_url) {
        if (!cookie_values.empty()) client_->cookies.jar->store_all(*response_url, cookie_values);
        if (redirect(head, *response_url, actions)) return;
        if (challenge(head, *response_url, actions)) return;
      }
    }
    if (auto remembered = std::exchange(state_.remembered, nullptr)) {
      if (head.status != 401 && head.status != 407) {
        std::lock_guard answers_lock(client_->answers->mutex);
        auto& list = client_->answers->answers;
        std::erase_if(list, [&](const StoredAnswer& a) {
          return a.origin == remembered->origin && a.realm == remembered->realm;
        });
        list.push_back({remembered->origin, remembered->realm, remembered->resolution});
      }
    }
    begin_body(std::move(head), actions);
  }

  static std::string text_trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return std::string(text);
  }

  // True when the head was taken by the redirect rules.
  bool redirect(Head& head, const url::Url& response_url, Actions& actions) {
    const std::uint16_t s = head.status;
    if (!client_->capabilities.manual_redirects) return false;
    if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) return false;
    if (client_->redirects.kind != Redirects::Follow) return false;
    auto location = find_header(head.headers, "location");
    if (!location) return false;
    auto target = response_url.join(*location);
    if (!target || (target->scheme() != "http" && target->scheme() != "https")) return false;
    if (state_.redirects >= client_->redirects.max) {
      fail(HttpError::too_many_redirects(), actions);
      return true;
    }
    Request next = redirect_request(*state_.request, s, response_url, *target);
    if (!client_->on_redirect) {
      ++state_.redirects;
      replace_exchange(std::move(next), actions);
      return true;
    }
    Hop hop{response_url.href(), target->href(), std::string(next.method().text()), s,
            state_.redirects};
    const std::uint64_t id = register_question(AskedRedirect{std::move(head), std::move(next)});
    actions.push_back(act::AskRedirect{std::move(hop), client_->on_redirect, id});
    return true;
  }

  bool challenge(Head& head, const url::Url& response_url, Actions& actions) {
    if (head.status != 401 && head.status != 407) return false;
    if (state_.native_declined || state_.auth_attempts > 2) return false;
    const bool proxy = head.status == 407;
    std::vector<ParsedChallenge> parsed;
    for (const auto& [name, value] : head.headers) {
      if (equals_ignore_case(name, proxy ? "proxy-authenticate" : "www-authenticate")) {
        parse_value(value, parsed);
      }
    }
    auto chosen = choose_challenge(parsed, client_->capabilities.auth_questions);
    if (!chosen) return false;
    Challenge question;
    question.url = response_url.href();
    question.host = response_url.host_name().value_or("");
    question.port = port_of(response_url);
    question.realm = chosen->param("realm");
    question.scheme = chosen->scheme;
    question.previous_failures = state_.auth_attempts;
    question.proxy = proxy;
    if (state_.auth_attempts == 0) {
      std::optional<Resolution> known;
      const auto origin = response_url.origin();
      {
        std::lock_guard answers_lock(client_->answers->mutex);
        for (const auto& entry : client_->answers->answers) {
          if (origin && entry.origin == *origin && entry.realm == question.realm) {
            known = entry.resolution;
          }
        }
      }
      if (known) {
        answer_challenge(*chosen, question, response_url, *known, std::move(head), actions);
        return true;
      }
    }
    if (!client_->on_challenge) return false;
    const std::uint64_t id =
        register_question(AskedHeadChallenge{std::move(head), *chosen, question, response_url});
    actions.push_back(act::AskChallenge{std::move(question), client_->on_challenge, id});
    return true;
  }

  // Re-sends with an authorization value, fails on Cancel, or lets the 401/407 through.
  void answer_challenge(const ParsedChallenge& chosen, const Challenge& question,
                        const url::Url& response_url, const Resolution& resolution, Head head,
                        Actions& actions) {
    if (resolution.kind == Resolution::Cancel) {
      fail(HttpError::cancelled(), actions);
      return;
    }
    auto request_url = url::Url::parse(text_trim(state_.request->url()));
    const url::Url& target = request_url ? *request_url : response_url;
    auto value = authorization_value(chosen, resolution, target, state_.request->method().text());
    if (!value) {
      begin_body(std::move(head), actions);
      return;
    }
    const std::string name = question.proxy ? "Proxy-Authorization" : "Authorization";
    Request next = *state_.request;
    std::erase_if(next.headers_mut(),
                  [&](const auto& h) { return equals_ignore_case(h.first, name); });
    next.headers_mut().emplace_back(name, *value);
    ++state_.auth_attempts;
    state_.remembered = std::make_unique<Remembered>(
        Remembered{target.origin().value_or(""), chosen.param("realm"), resolution});
    replace_exchange(std::move(next), actions);
  }

  void handle(events::Data& data, Actions& actions) {
    if (state_.phase == Phase::Delivering ||
        (state_.phase == Phase::AwaitingHead && head_question_open())) {
      state_.received += data.bytes.size();
      if (state_.inbox.outstanding > 0) --state_.inbox.outstanding;
      state_.inbox.queue.push_back(std::move(data.bytes));
      notify_reader(actions);
    }
  }

  void handle(events::Sent& sent, Actions& actions) {
    if (state_.request->progress()) {
      actions.push_back(act::Progress{state_.request->progress(), sent.sent, sent.total});
    }
  }

  void handle(events::QuestionAsked& asked, Actions& actions) {
    if (auto* auth = std::get_if<AuthQuestion>(&asked.question)) {
      if (!client_->on_challenge || auth->previous_failures > 2) {
        state_.native_declined = true;
        answer(asked.id, Answer{Answer::Default}, actions);
        return;
      }
      Challenge question{state_.request->url(),   auth->host, auth->realm, auth->scheme,
                         auth->previous_failures, auth->port, auth->proxy};
      const std::uint64_t id = register_question(AskedNativeAuth{asked.id});
      actions.push_back(act::AskChallenge{std::move(question), client_->on_challenge, id});
      return;
    }
    auto& trust = std::get<ServerTrust>(asked.question);
    switch (decide_pins(client_->trust, trust)) {
      case PinDecision::Accept:
        answer(asked.id, Answer{Answer::Accept}, actions);
        return;
      case PinDecision::Reject:
        answer(asked.id, Answer{Answer::Reject}, actions);
        return;
      case PinDecision::Open:
        break;
    }
    if (client_->on_trust) {
      const std::uint64_t id = register_question(AskedNativeTrust{asked.id});
      actions.push_back(act::AskTrust{std::move(trust), client_->on_trust, id});
    } else {
      answer(asked.id, Answer{Answer::Default}, actions);
    }
  }

  void handle(Metrics& metrics, Actions&) {
    state_.metrics = std::move(metrics);
    state_.metrics->redirect_count = state_.redirects;
  }

  void handle(events::Finished&, Actions& actions) {
    state_.ended = true;
    state_.finished = true;
    state_.transfer = nullptr;
    if (state_.phase == Phase::Delivering) {
      if (!state_.inbox.end && !state_.inbox.done) state_.inbox.end = std::optional<HttpError>();
      notify_reader(actions);
    } else if (state_.phase == Phase::AwaitingHead && !head_question_open()) {
      fail(HttpError::io("the exchange ended without a response"), actions);
    }
  }

  void handle(events::Failed& failed, Actions& actions) {
    state_.ended = true;
    state_.transfer = nullptr;
    fail(std::move(failed.error), actions);
  }

  void settle(Asked asked, const Resolution& resolution, Actions& actions) {
    if (auto* r = std::get_if<AskedRedirect>(&asked)) {
      if (resolution.kind == Resolution::Stop) {
        begin_body(std::move(r->head), actions);
      } else if (resolution.kind == Resolution::Cancel) {
        fail(HttpError::cancelled(), actions);
      } else {
        ++state_.redirects;
        replace_exchange(std::move(r->follow_up), actions);
      }
    } else if (auto* c = std::get_if<AskedHeadChallenge>(&asked)) {
      answer_challenge(c->chosen, c->challenge, c->url, resolution, std::move(c->head), actions);
    } else if (auto* n = std::get_if<AskedNativeAuth>(&asked)) {
      if (resolution.kind == Resolution::Credentials) {
        answer(n->transport_id, Answer{Answer::Credentials, resolution.user, resolution.secret},
               actions);
      } else if (resolution.kind == Resolution::Cancel) {
        answer(n->transport_id, Answer{Answer::Cancel}, actions);
      } else {
        state_.native_declined = true;
        answer(n->transport_id, Answer{Answer::Default}, actions);
      }
    } else {
      auto& t = std::get<AskedNativeTrust>(asked);
      Answer::Kind kind = Answer::Default;
      if (resolution.kind == Resolution::Accept) kind = Answer::Accept;
      if (resolution.kind == Resolution::Reject || resolution.kind == Resolution::Cancel) {
        kind = Answer::Reject;
      }
      answer(t.transport_id, Answer{kind}, actions);
    }
  }

  // ---- actions, run without the lock ----

  void register_timer(std::uint64_t id) {
    std::weak_ptr<Flight> weak = weak_from_this();
    const std::uint64_t timer =
        vesk_async::timer_thread::schedule(client_->question_timeout, [weak, id] {
          if (auto self = weak.lock()) self->resolve(id, {Resolution::Default});
        });
    bool gone;
    {
      std::lock_guard lock(mutex_);
      auto found = std::find_if(state_.asked.begin(), state_.asked.end(),
                                [&](const AskedEntry& e) { return e.id == id; });
      gone = found == state_.asked.end();
      if (!gone) found->timer = timer;
    }
    if (gone) vesk_async::unschedule(timer);
  }

  void run(Actions&& actions) {
    if (actions.empty()) return;
    auto self = shared_from_this();
    actions.for_each([&](Action& action) {
      std::visit(
          [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, act::Demand>) {
              a.transfer->demand(a.count);
            } else if constexpr (std::is_same_v<A, act::AnswerQ>) {
              a.transfer->answer(a.id, std::move(a.answer));
            } else if constexpr (std::is_same_v<A, act::Cancel>) {
              a.transfer->cancel();
            } else if constexpr (std::is_same_v<A, act::StartExchange>) {
              start_exchange();
            } else if constexpr (std::is_same_v<A, act::DeliverHead>) {
              // Made in place in the result the callback takes: the head is moved once.
              a.on_head(std::expected<Streaming, HttpError>(std::in_place, std::move(a.head),
                                                            Body(self)));
            } else if constexpr (std::is_same_v<A, act::Fail>) {
              a.on_head(std::unexpected(std::move(a.error)));
            } else if constexpr (std::is_same_v<A, act::Wake>) {
              a.waker.wake();
            } else if constexpr (std::is_same_v<A, act::Drain>) {
              drain();
            } else if constexpr (std::is_same_v<A, act::AskRedirect>) {
              register_timer(a.id);
              a.handler(a.hop, RedirectReply(ReplyGrip(weak_from_this(), a.id)));
            } else if constexpr (std::is_same_v<A, act::AskChallenge>) {
              register_timer(a.id);
              a.handler(a.challenge, ChallengeReply(ReplyGrip(weak_from_this(), a.id)));
            } else if constexpr (std::is_same_v<A, act::AskTrust>) {
              register_timer(a.id);
              a.handler(a.trust, TrustReply(ReplyGrip(weak_from_this(), a.id)));
            } else if constexpr (std::is_same_v<A, act::CancelTimer>) {
              vesk_async::unschedule(a.id);
            } else if constexpr (std::is_same_v<A, act::Progress>) {
              (*a.progress)(a.sent, a.total);
            }
          },
          action);
    });
  }

  std::shared_ptr<ClientInner> client_;
  // The request the flight was started with (see FlightState::request).
  const Request first_request_;
  std::mutex mutex_;
  FlightState state_;
};

// A flight with its shared count stays within 1 KiB and 8 bytes: the largest block the
// allocator hands out from, and takes back into, its per-thread cache. A larger one goes the
// allocator's slow way on every request (and sweeps its small free blocks together first).
static_assert(sizeof(Flight) + 16 <= 1032, "keep the rare records of a flight out of line");

// ---- the caller's handles ----

namespace detail {
void cancel_flight(const std::shared_ptr<Flight>& flight) {
  if (flight) flight->cancel();
}
}  // namespace detail

void InFlight::cancel() const {
  if (auto flight = flight_.lock()) flight->cancel();
}

Body::~Body() {
  if (flight_ && !handed_over_) flight_->cancel();
}

std::optional<ChunkResult> Body::poll_next(const vesk_async::Waker* waker) {
  return flight_->poll_next(waker);
}

namespace {
// A waker that wakes a thread parked on it.
class Unpark final : public vesk_async::WakeTarget {
 public:
  std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
  void wake(std::uint64_t) override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }
  void park() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
};
}  // namespace

ChunkResult Body::next_blocking() {
  auto unpark = std::make_shared<Unpark>();
  const vesk_async::Waker waker(unpark, 1);
  while (true) {
    if (auto result = poll_next(&waker)) return std::move(*result);
    unpark->park();
  }
}

namespace {
// One poll of a body inside a task: suspends while nothing is there and, once resumed, polls
// again; nothing yet (a wake that found nothing) yields none.
struct PollBody {
  Body& body;
  std::optional<ChunkResult> result;
  bool await_ready() { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    const vesk_async::Waker waker = vesk_async::current_waker(handle);
    result = body.poll_next(&waker);
    return !result.has_value();
  }
  std::optional<ChunkResult> await_resume() {
    if (!result) result = body.poll_next(nullptr);
    return std::move(result);
  }
};

vesk_async::Task<ChunkResult> read_next(Body& body) {
  for (;;) {
    if (std::optional<ChunkResult> polled = co_await PollBody{body, std::nullopt}) {
      co_return std::move(*polled);
    }
  }
}
}  // namespace

NextChunk::NextChunk(Body& body) : reader_(read_next(body)) {}

std::optional<std::uint64_t> Body::expected_length() const {
  return flight_->expected_length();
}
std::uint64_t Body::received() const {
  return flight_->received();
}
std::optional<Metrics> Body::metrics() const {
  return flight_->metrics();
}
void Body::pause() {
  flight_->set_paused(true);
}
void Body::resume() {
  flight_->set_paused(false);
}
std::string Body::debug() const {
  return fmt::format("Body {{ received: {}, .. }}", received());
}

void Streaming::collect_async(
    std::move_only_function<void(std::expected<Response, HttpError>)> callback) && {
  std::shared_ptr<Flight> flight = body.flight_;
  body.handed_over_ = true;
  std::weak_ptr<Flight> weak = flight;
  flight->install_consumer([weak, head = std::move(head), buffer = Bytes(),
                            callback = std::move(callback)](ChunkResult item) mutable -> bool {
    if (item && item->has_value()) {
      Bytes& piece = **item;
      const std::uint64_t announced = head.expected_length.value_or(0);
      if (buffer.empty() && announced <= piece.size()) {
        // The whole body in one piece (the usual short answer): taken as it is.
        buffer = std::move(piece);
      } else {
        if (buffer.empty()) {
          buffer.reserve(
              static_cast<std::size_t>(std::min<std::uint64_t>(announced, 16u << 20)));
        }
        buffer.insert(buffer.end(), piece.begin(), piece.end());
      }
      return true;
    }
    if (!callback) return false;
    if (item) {
      callback(std::unexpected(std::move(item->error())));
    } else {
      Response response;
      if (auto f = weak.lock()) response.metrics = f->metrics();
      response.headers = std::move(head.headers);
      response.body = std::move(buffer);
      response.url = std::move(head.url);
      response.status = head.status;
      callback(std::move(response));
    }
    callback = nullptr;
    return false;
  });
}

Fetching Streaming::collect_future() && {
  auto slot = std::make_shared<detail::ResultSlot<std::expected<Response, HttpError>>>();
  std::shared_ptr<Flight> flight = body.flight_;
  std::move(*this).collect_async(
      [slot](std::expected<Response, HttpError> result) { slot->deliver(std::move(result)); });
  return Fetching(std::move(flight), std::move(slot));
}

// ---- client operations that start flights ----

namespace {
// Delivers into a slot once; dropped unsent, the slot reads Cancelled.
template <typename T>
struct SlotSender {
  std::shared_ptr<detail::ResultSlot<T>> slot;
  explicit SlotSender(std::shared_ptr<detail::ResultSlot<T>> s) : slot(std::move(s)) {}
  SlotSender(SlotSender&& other) noexcept : slot(std::move(other.slot)) {}
  ~SlotSender() {
    if (slot) slot->drop();
  }
  void operator()(T value) {
    if (auto s = std::exchange(slot, nullptr)) s->deliver(std::move(value));
  }
};

using ResponseCallback = std::move_only_function<void(std::expected<Response, HttpError>)>;

OnHead collecting(ResponseCallback callback) {
  return [callback = std::move(callback)](std::expected<Streaming, HttpError> head) mutable {
    if (!head) {
      callback(std::unexpected(std::move(head.error())));
      return;
    }
    std::move(*head).collect_async(std::move(callback));
  };
}
}  // namespace

Sending Client::send_future(Request request) const {
  auto slot = std::make_shared<detail::ResultSlot<std::expected<Streaming, HttpError>>>();
  auto flight = Flight::start(*inner_, std::move(request),
                              SlotSender<std::expected<Streaming, HttpError>>(slot));
  return Sending(std::move(flight), std::move(slot));
}

Fetching Client::fetch_future(Request request) const {
  auto slot = std::make_shared<detail::ResultSlot<std::expected<Response, HttpError>>>();
  auto flight = Flight::start(*inner_, std::move(request),
                              collecting(SlotSender<std::expected<Response, HttpError>>(slot)));
  return Fetching(std::move(flight), std::move(slot));
}

std::function<void()> Client::fetch_cancellable(
    Request request,
    std::move_only_function<void(std::expected<Response, HttpError>)> callback) const {
  auto flight = Flight::start(*inner_, std::move(request), collecting(std::move(callback)));
  return [flight] { flight->cancel(); };
}

namespace {
// The state of one limited fetch, made once for it: the slot the future reads (the future holds
// it through an aliasing pointer) and what the head and the body pieces need.
struct LimitedFetch {
  using Result = std::expected<Response, HttpError>;
  detail::ResultSlot<Result> slot;
  std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress;
  std::size_t limit = 0;
  bool head_request = false;
  // From the head on.
  std::weak_ptr<Flight> flight;
  Head head;
  std::optional<std::uint64_t> total;
  Bytes buffer;
};

// Delivers a limited fetch's result once; passed from the head callback to the body consumer.
// Dropped unsent, the slot reads Cancelled. Either way the progress callback goes with it.
class LimitedSender {
 public:
  explicit LimitedSender(std::shared_ptr<LimitedFetch> fetch) : fetch_(std::move(fetch)) {}
  LimitedSender(LimitedSender&& other) noexcept : fetch_(std::move(other.fetch_)) {}
  LimitedSender& operator=(LimitedSender&&) = delete;
  ~LimitedSender() {
    if (auto fetch = std::exchange(fetch_, nullptr)) {
      release(*fetch);
      fetch->slot.drop();
    }
  }
  LimitedFetch& fetch() const { return *fetch_; }
  void operator()(LimitedFetch::Result&& value) {
    if (auto fetch = std::exchange(fetch_, nullptr)) {
      release(*fetch);
      fetch->slot.deliver(std::move(value));
    }
  }

 private:
  // What only the callbacks use goes when they are done, not when the future goes.
  static void release(LimitedFetch& fetch) {
    fetch.progress = nullptr;
    fetch.flight.reset();
    fetch.head = Head();
    fetch.buffer = Bytes();
  }

  std::shared_ptr<LimitedFetch> fetch_;
};
}  // namespace

Fetching Client::fetch_limited_with_progress_future(
    Request request, std::size_t limit,
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress) const {
  auto fetch = std::make_shared<LimitedFetch>();
  fetch->progress = std::move(progress);
  fetch->limit = limit;
  fetch->head_request = request.method() == Method::HEAD;
  auto on_head = [sender = LimitedSender(fetch)](
                     std::expected<Streaming, HttpError> result) mutable {
    if (!result) {
      sender(std::unexpected(std::move(result.error())));
      return;
    }
    LimitedFetch& state = sender.fetch();
    const std::size_t limit = state.limit;
    Streaming& streaming = *result;
    const std::uint16_t status = streaming.head.status;
    const bool body_expected = !state.head_request && status != 204 && status != 304;
    if (body_expected && streaming.head.expected_length &&
        *streaming.head.expected_length > limit) {
      sender(std::unexpected(HttpError::body_too_large(limit)));
      return;  // dropping the unread response cancels it
    }
    auto encoding = streaming.header("content-encoding");
    if (body_expected && (!encoding || equals_ignore_case(*encoding, "identity")) &&
        streaming.head.expected_length && *streaming.head.expected_length > 0) {
      state.total = streaming.head.expected_length;
    }
    std::shared_ptr<Flight> flight = streaming.body.flight_;
    streaming.body.handed_over_ = true;
    state.flight = flight;
    state.head = std::move(streaming.head);
    flight->install_consumer([sender = std::move(sender)](ChunkResult item) mutable -> bool {
      LimitedFetch& state = sender.fetch();
      if (item && item->has_value()) {
        Bytes& piece = **item;
        Bytes& buffer = state.buffer;
        if (buffer.size() + piece.size() > state.limit) {
          sender(std::unexpected(HttpError::body_too_large(state.limit)));
          return false;
        }
        // A body that comes in one piece (the usual short answer) is taken as it is.
        if (buffer.empty()) {
          buffer = std::move(piece);
        } else {
          buffer.insert(buffer.end(), piece.begin(), piece.end());
        }
        if (state.progress) state.progress(buffer.size(), state.total);
        return true;
      }
      if (item) {
        sender(std::unexpected(std::move(item->error())));
        return false;
      }
      // The response is made in its place in the result, and the metrics moved into it there.
      LimitedFetch::Result result(std::in_place, std::optional<Metrics>(),
                                  std::move(state.head.headers), std::move(state.buffer),
                                  std::move(state.head.url), state.head.status);
      if (auto f = state.flight.lock()) f->take_metrics(result->metrics);
      sender(std::move(result));
      return false;
    });
  };
  auto flight = Flight::start(*inner_, std::move(request), std::move(on_head));
  return Fetching(std::move(flight),
                  std::shared_ptr<detail::ResultSlot<LimitedFetch::Result>>(fetch, &fetch->slot));
}

Fetching Client::fetch_limited_future(Request request, std::size_t limit) const {
  return fetch_limited_with_progress_future(std::move(request), limit, nullptr);
}

}  // namespace vesk_part_http::client
