// The simulated transport: rules answer requests, conditions shape their timing and failures,
// and every exchange runs on the simulation's clock. Clock callbacks hold transfers weakly, so
// work that comes due after a transfer is gone does nothing.
#include <vesk_part_http/simulation/simulation.hpp>

#include <fmt/core.h>

#include <cmath>
#include <mutex>

namespace vesk_part_http::simulation {

// The state behind a Simulation, shared by its copies, its transports and their transfers and
// sockets. `mutex` guards `state`; `clock` is set while the Simulation is constructed and is read
// without the lock.
struct Inner {
  std::shared_ptr<const Clock> clock;
  struct Rule {
    Predicate predicate;
    Handler handler;
  };
  struct State {
    SimConditions conditions;
    std::vector<Rule> rules;
    // The predicates of WebSocket handlers; they claim requests like rules do.
    std::vector<Predicate> websocket_predicates;
    // Runs parallel to the list of predicates: the handler at an index belongs to the predicate at
    // the same index, so both must grow together.
    std::vector<WsHandler> websocket_handlers;
    std::deque<RequestRecord> log;
    // Counts requests by method and URL. Unlike the log it is not trimmed, so counts stay right
    // after old records drop out.
    std::map<std::string, std::uint64_t, std::less<>> counts;
    // While true, intercepts() claims every request, whether or not a rule matches.
    bool strict = true;
  };
  mutable std::mutex mutex;
  State state;

  // Returns a copy, so a caller works with one consistent set even if the conditions change
  // meanwhile.
  SimConditions conditions() const {
    std::lock_guard lock(mutex);
    return state.conditions;
  }
};

namespace {

constexpr std::size_t kLogLimit = 256;
// Paused work has no wake-up signal; it looks again after this much time on the simulation's
// clock.
constexpr auto kPauseRetry = std::chrono::milliseconds(10);

std::string request_key(std::string_view method, std::string_view url) {
  std::string key(method);
  key += ' ';
  key += url;
  return key;
}

Bytes to_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

using Outcome = std::variant<Reply, HttpError>;

// One simulated exchange, driven by deliver(): the first run settles the reply and sends the head
// or a failure, and each later run sends one chunk or the end. The weak references it hands the
// clock require an object owned by a shared pointer.
class SimTransfer final : public client::Transfer,
                          public std::enable_shared_from_this<SimTransfer> {
 public:
  SimTransfer(std::shared_ptr<Inner> simulation, client::EventSink sink, std::string url,
              Duration timeout, std::uint64_t body_len, Outcome outcome)
      : simulation_(std::move(simulation)),
        sink_(std::move(sink)),
        url_(std::move(url)),
        timeout_(timeout) {
    state_.reply = std::move(outcome);
    state_.last_activity = simulation_->clock->now();
    // The transport schedules the first delivery right after construction, so the flag starts out
    // set.
    state_.scheduled = true;
    state_.body_len = body_len;
  }

  void demand(std::uint32_t count) override {
    {
      std::lock_guard lock(mutex_);
      std::uint64_t sum = std::uint64_t{state_.demand} + count;
      // The sum is formed in 64 bits and capped, so huge or repeated demands stay at the maximum
      // instead of wrapping to a small number.
      state_.demand = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
    }
    // Called after the lock is released, because kick() takes the same non-recursive mutex.
    kick();
  }

  void answer(std::uint64_t, client::Answer) override {}

  // Reports the cancellation to the sink before returning. It does nothing if the transfer has
  // already ended.
  void cancel() override { finish(HttpError::cancelled()); }

  void schedule_deliver(Duration after) {
    std::weak_ptr<SimTransfer> weak = weak_from_this();
    simulation_->clock->schedule(after, [weak] {
      if (auto self = weak.lock()) self->deliver();
    });
  }

  void watch_timeout(Duration after) {
    std::weak_ptr<SimTransfer> weak = weak_from_this();
    simulation_->clock->schedule(after, [weak] {
      if (auto self = weak.lock()) self->check_timeout();
    });
  }

 private:
  struct HttpState {
    // How many chunks may arrive before the connection fails. With 1 and two chunks, the head and
    // one chunk arrive and then the failure. With 5 and two chunks the transfer finishes normally.
    std::optional<std::uint64_t> fail_after;
    // Holds the outcome until the first effective delivery takes it. Empty means that the head
    // stage is over.
    std::optional<Outcome> reply;
    std::deque<Bytes> chunks;
    Duration last_activity{};
    std::uint64_t delivered = 0;
    std::uint32_t demand = 0;
    bool head_delivered = false;
    bool finished = false;
    // True while a delivery waits on the clock, which keeps kick() from queueing a second one.
    bool scheduled = false;
    std::uint64_t body_len = 0;
  };

  // Called without the mutex held, since a sink may call demand() or cancel() from inside the
  // event and both lock it.
  void emit(client::Event event) {
    if (sink_) sink_(std::move(event));
  }

  // Schedules the next delivery if there is something to send. It is called after new demand and
  // after each event, and returns early when a delivery is already waiting.
  void kick() {
    const auto bandwidth = simulation_->conditions().bandwidth;
    std::uint64_t size;
    {
      std::lock_guard lock(mutex_);
      if (state_.finished || state_.scheduled || !state_.head_delivered) return;
      // Chunks wait for demand, but once none are left the closing event goes out without any.
      if (!state_.chunks.empty() && state_.demand == 0) return;
      size = state_.chunks.empty() ? 0 : state_.chunks.front().size();
      state_.scheduled = true;
    }
    schedule_deliver(delay(bandwidth, size));
  }

  void deliver() {
    {
      std::lock_guard lock(mutex_);
      // Checked before the conditions, so a cancelled transfer does not keep rescheduling itself
      // during a pause.
      if (state_.finished) return;
    }
    const SimConditions conditions = simulation_->conditions();
    if (conditions.offline) {
      finish(fault_error());
      return;
    }
    if (conditions.paused) {
      // `scheduled` stays set while paused, so demand arriving in the meantime does not start a
      // second chain of deliveries.
      schedule_deliver(kPauseRetry);
      return;
    }
    std::optional<client::Event> event;
    bool head = false;
    std::uint64_t body_len = 0;
    {
      std::lock_guard lock(mutex_);
      // Checked again because the lock was released while the conditions were read, and a cancel
      // or timeout may have ended the transfer.
      if (state_.finished) return;
      state_.scheduled = false;
      std::optional<Outcome> reply = std::exchange(state_.reply, std::nullopt);
      if (!reply) {
        // Tested before the chunks and before the normal end. When the limit equals the number of
        // chunks, the transfer therefore fails after the last one instead of finishing.
        if (state_.fail_after && *state_.fail_after == state_.delivered) {
          state_.finished = true;
          state_.chunks.clear();
          event = client::events::Failed{fault_error()};
        } else if (!state_.chunks.empty() && state_.demand == 0) {
          // `scheduled` is already cleared here, so the next demand() can schedule a delivery
          // again.
          return;
        } else if (!state_.chunks.empty()) {
          --state_.demand;
          ++state_.delivered;
          event = client::events::Data{std::move(state_.chunks.front())};
          state_.chunks.pop_front();
        } else {
          state_.finished = true;
          event = client::events::Finished{};
        }
      } else if (auto* error = std::get_if<HttpError>(&*reply)) {
        state_.finished = true;
        event = client::events::Failed{std::move(*error)};
      } else {
        Reply& answer = std::get<Reply>(*reply);
        state_.fail_after = answer.fail_after;
        // A limit of zero fails the exchange before the head, so the caller sees no status at all.
        if (answer.fail_after && *answer.fail_after == 0) {
          state_.finished = true;
          event = client::events::Failed{fault_error()};
        } else {
          // Adds up the chunk sizes for the head. Replies whose chunks were cleared, as for HEAD
          // or 204, report 0.
          std::uint64_t total = 0;
          for (auto& chunk : answer.chunks) {
            total += chunk.size();
            state_.chunks.push_back(std::move(chunk));
          }
          state_.head_delivered = true;
          head = true;
          body_len = state_.body_len;
          event = client::Head{total, std::move(answer.headers), url_, answer.status};
        }
      }
    }
    // The upload report precedes the head and shows the whole request body as sent in one step.
    // Requests without a body skip it.
    if (head && body_len != 0) emit(client::events::Sent{body_len, body_len});
    {
      const Duration now = simulation_->clock->now();
      std::lock_guard lock(mutex_);
      // Each event restarts the idle period that check_timeout() measures.
      state_.last_activity = now;
    }
    emit(std::move(*event));
    // Comes after the event is handed over. After a closing event it has no effect, because
    // `finished` is set.
    kick();
  }

  // Ends the transfer with an error. The flag is tested and set under one lock, so when a cancel
  // and a timeout meet, only the first reports.
  void finish(HttpError error) {
    {
      std::lock_guard lock(mutex_);
      if (state_.finished) return;
      state_.finished = true;
      state_.chunks.clear();
      state_.reply.reset();
    }
    emit(client::events::Failed{std::move(error)});
  }

  // Measures the time since the last event, not the total. With a timeout of 30 s and an event at
  // 20 s, the check at 30 s finds 10 s elapsed and looks again at 50 s. Time spent waiting for
  // demand or in a pause counts as idle.
  void check_timeout() {
    Duration elapsed;
    {
      std::lock_guard lock(mutex_);
      if (state_.finished) return;
      const Duration now = simulation_->clock->now();
      elapsed = now > state_.last_activity ? now - state_.last_activity : Duration::zero();
    }
    if (elapsed >= timeout_) {
      finish(HttpError::timeout());
    } else {
      watch_timeout(timeout_ - elapsed);
    }
  }

  std::shared_ptr<Inner> simulation_;
  client::EventSink sink_;
  std::string url_;
  Duration timeout_;
  std::mutex mutex_;
  HttpState state_;
};

constexpr std::size_t kSocketQueueLimit = 64;

// The server end of a simulated WebSocket.
class SimSocket final : public client::Socket, public std::enable_shared_from_this<SimSocket> {
 public:
  SimSocket(Simulation simulation, std::shared_ptr<Inner> inner, std::string url,
            client::WsEventSink sink, std::optional<WsHandler> handler)
      : simulation_(std::move(simulation)),
        inner_(std::move(inner)),
        url_(std::move(url)),
        sink_(std::move(sink)),
        handler_(std::move(handler)) {}

  // Runs the handler on the caller's thread with no lock held. Every path calls `done` once if it
  // is set, with nullopt on success.
  void send(client::Message message, client::Completion done) override {
    if (closed()) {
      if (done) done(HttpError::cancelled());
      return;
    }
    // Sends are counted under a method name of their own, so they have their own fault sequence
    // and log entries, apart from the request that opened the socket.
    if (simulation_.fault("WS-SEND", url_)) {
      fail(fault_error());
      if (done) done(fault_error());
      return;
    }
    if (!handler_) {
      fail(HttpError::unsupported());
      if (done) done(HttpError::unsupported());
      return;
    }
    auto answer = (*handler_)(std::move(message));
    if (!answer) {
      fail(answer.error());
      if (done) done(answer.error());
      return;
    }
    // A handler closes the connection by answering with a Close message. It skips the queue, and
    // answers still waiting there are dropped.
    if (auto* close_message = std::get_if<client::Message::Close>(&answer->content)) {
      close(close_message->code, close_message->reason);
      if (done) done(std::nullopt);
      return;
    }
    bool queued = false;
    {
      std::lock_guard lock(mutex_);
      if (queue_.size() < kSocketQueueLimit) {
        queue_.push_back(std::move(*answer));
        queued = true;
      }
    }
    if (!queued) {
      // A full queue fails this send only: the answer is lost, but the socket stays open.
      if (done) done(HttpError::io("simulated WebSocket queue full"));
      return;
    }
    if (done) done(std::nullopt);
    kick();
  }

  void ping(client::Completion done) override {
    if (done) done(closed() ? std::optional<HttpError>(HttpError::cancelled()) : std::nullopt);
  }

  // Whichever of close() and fail() comes first ends the socket. Later calls return without an
  // event, so the sink hears of one ending.
  void close(std::uint16_t code, std::string reason) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      queue_.clear();
    }
    if (sink_) sink_(client::ws_events::Closed{code, std::move(reason)});
  }

  void demand(std::uint32_t count) override {
    {
      std::lock_guard lock(mutex_);
      demand_ = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{demand_} + count, UINT32_MAX));
    }
    kick();
  }

  void fail(HttpError error) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      queue_.clear();
    }
    if (sink_) sink_(client::ws_events::Failed{std::move(error)});
  }

  // `delay` counts from now, while `deadline` is a point on the simulation's clock. That lets
  // retries during a pause keep the same deadline.
  void open_after(Duration delay, std::optional<std::string> protocol, bool failed,
                  Duration deadline) {
    std::weak_ptr<SimSocket> weak = weak_from_this();
    inner_->clock->schedule(delay, [weak, protocol = std::move(protocol), failed, deadline] {
      if (auto self = weak.lock()) self->attempt_open(protocol, failed, deadline);
    });
  }

 private:
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void attempt_open(const std::optional<std::string>& protocol, bool failed, Duration deadline) {
    if (closed()) return;
    const SimConditions conditions = inner_->conditions();
    // Tested first, so a socket that stays paused ends in a timeout instead of retrying for ever.
    if (inner_->clock->now() >= deadline) {
      fail(HttpError::timeout());
    } else if (conditions.offline || failed || !handler_) {
      fail(fault_error());
    } else if (conditions.paused) {
      open_after(kPauseRetry, protocol, failed, deadline);
    } else if (sink_) {
      sink_(client::ws_events::Opened{protocol});
    }
  }

  void kick() {
    Duration wait{};
    {
      std::lock_guard lock(mutex_);
      if (closed_ || scheduled_ || demand_ == 0 || queue_.empty()) return;
      scheduled_ = true;
      const auto& content = queue_.front().content;
      // Only text and binary payloads cost bandwidth; other contents count as zero bytes.
      std::uint64_t size = 0;
      if (const auto* text = std::get_if<std::string>(&content)) size = text->size();
      if (const auto* bytes = std::get_if<Bytes>(&content)) size = bytes->size();
      // Takes the simulation's mutex while this socket's is held. Code that holds the simulation's
      // mutex must therefore not call into a socket, or the two could deadlock.
      wait = simulation::delay(inner_->conditions().bandwidth, size);
    }
    std::weak_ptr<SimSocket> weak = weak_from_this();
    inner_->clock->schedule(wait, [weak] {
      if (auto self = weak.lock()) self->deliver();
    });
  }

  void deliver() {
    const SimConditions conditions = inner_->conditions();
    if (conditions.offline) {
      {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
      }
      fail(fault_error());
      return;
    }
    if (conditions.paused) {
      // `scheduled_` stays true across the retry, so kick() adds no second delivery.
      std::weak_ptr<SimSocket> weak = weak_from_this();
      inner_->clock->schedule(kPauseRetry, [weak] {
        if (auto self = weak.lock()) self->deliver();
      });
      return;
    }
    std::optional<client::Message> message;
    {
      std::lock_guard lock(mutex_);
      scheduled_ = false;
      // Checked again because the socket may have closed, and its queue been emptied, while the
      // delivery waited.
      if (!closed_ && demand_ != 0 && !queue_.empty()) {
        --demand_;
        message = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (message) {
      if (sink_) sink_(client::ws_events::Received{std::move(*message)});
      kick();
    }
  }

  Simulation simulation_;
  std::shared_ptr<Inner> inner_;
  std::string url_;
  client::WsEventSink sink_;
  std::optional<WsHandler> handler_;
  std::mutex mutex_;
  std::deque<client::Message> queue_;
  std::uint32_t demand_ = 0;
  bool scheduled_ = false;
  bool closed_ = false;
};

class SimTransport final : public client::Transport {
 public:
  explicit SimTransport(Simulation simulation, std::shared_ptr<Inner> inner)
      : simulation_(std::move(simulation)), inner_(std::move(inner)) {}

  client::NetworkConditions network_conditions() override {
    SimConditions conditions = inner_->conditions();
    return {conditions.expensive, conditions.constrained};
  }

  client::Capabilities capabilities() override {
    client::Capabilities caps;
    caps.streaming = true;
    caps.upload_streaming = true;
    caps.upload_progress = true;
    caps.manual_redirects = true;
    caps.websockets = true;
    caps.websocket_ping = true;
    caps.websocket_headers = true;
    return caps;
  }

  // Settles the outcome at once but reports it later through the clock. The request is counted and
  // logged before any rule is looked at.
  std::shared_ptr<client::Transfer> start(client::Prepared prepared,
                                          client::EventSink sink) override {
    const bool failed = simulation_.fault(prepared.method, prepared.url);
    // The URL, timeout and body length are taken now because the handler below receives the
    // request by move.
    std::string url = prepared.url;
    const Duration timeout = prepared.timeout;
    const std::uint64_t body_len = prepared.body_length().value_or(0);
    std::vector<Inner::Rule> rules;
    {
      std::lock_guard lock(inner_->mutex);
      // Works on a copy, so predicates and handlers run without the lock and may call back into
      // the simulation.
      rules = inner_->state.rules;
    }
    std::optional<Outcome> outcome;
    if (failed) {
      outcome = fault_error();
    } else {
      for (const auto& rule : rules) {
        // Rules are tried in the order they were added and the first match answers, so a later,
        // narrower rule cannot override an earlier, broader one.
        if (!rule.predicate(prepared.method, prepared.url)) continue;
        const bool is_head = prepared.method == "HEAD";
        auto result = rule.handler(std::move(prepared));
        if (result) {
          // Replies to HEAD and those with status 204 or 304 carry no body, so chunks supplied by
          // the rule are dropped.
          if (is_head || result->status == 204 || result->status == 304) result->chunks.clear();
          outcome = std::move(*result);
        } else {
          outcome = std::move(result.error());
        }
        break;
      }
      if (!outcome) outcome = HttpError::io(fmt::format("unexpected HTTP request: {}", url));
    }
    const SimConditions conditions = inner_->conditions();
    // The head is due after latency, upload time and the reply's own delay. With 50 ms latency,
    // 500 bytes at 1000 bytes per second and a 100 ms delay, that makes 650 ms.
    Duration due = add_durations(conditions.latency, delay(conditions.bandwidth, body_len));
    if (const auto* reply = std::get_if<Reply>(&*outcome)) due = add_durations(due, reply->delay);
    auto transfer = std::make_shared<SimTransfer>(inner_, std::move(sink), std::move(url), timeout,
                                                  body_len, std::move(*outcome));
    // Must follow make_shared: inside the constructor weak_from_this() would still be empty.
    transfer->schedule_deliver(due);
    transfer->watch_timeout(timeout);
    return transfer;
  }

  // Returns a socket even when no handler matches or a fault was drawn; the failure reaches the
  // sink when the opening is attempted.
  std::shared_ptr<client::Socket> websocket(client::Prepared prepared,
                                            client::WsEventSink sink) override {
    std::vector<Predicate> predicates;
    std::vector<WsHandler> handlers;
    {
      std::lock_guard lock(inner_->mutex);
      predicates = inner_->state.websocket_predicates;
      handlers = inner_->state.websocket_handlers;
    }
    std::optional<WsHandler> handler;
    for (std::size_t i = 0; i < predicates.size(); ++i) {
      if (predicates[i](prepared.method, prepared.url)) {
        handler = handlers[i];
        break;
      }
    }
    const bool failed = simulation_.fault(prepared.method, prepared.url);
    auto socket = std::make_shared<SimSocket>(simulation_, inner_, prepared.url, std::move(sink),
                                              std::move(handler));
    std::optional<std::string> protocol;
    // The simulated server accepts the first protocol offered, or none if the list is empty.
    if (!prepared.protocols.empty()) protocol = prepared.protocols.front();
    const Duration deadline = add_durations(inner_->clock->now(), prepared.timeout);
    socket->open_after(inner_->conditions().latency, std::move(protocol), failed, deadline);
    return socket;
  }

  std::vector<client::Cookie> cookies() override { return {}; }
  void clear_cookies() override {}
  void clear_cache() override {}

 private:
  Simulation simulation_;
  std::shared_ptr<Inner> inner_;
};

}  // namespace

HttpError fault_error() {
  return HttpError::io("simulated connection failure");
}

// Time to move `bytes` at `bandwidth` bytes per second: 1500 bytes at 1000000 take 1500000 ns. No
// bandwidth means no delay, and a bandwidth of 0 is treated as 1 to avoid dividing by zero.
Duration delay(std::optional<std::uint64_t> bandwidth, std::uint64_t bytes) {
  if (!bandwidth) return Duration::zero();
  const double seconds =
      static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(*bandwidth, 1));
  // This is about 0.47 ns, which would round to zero nanoseconds anyway.
  if (seconds < std::ldexp(1.0, -31)) return Duration::zero();
  const double nanos = std::round(seconds * 1e9);
  // Caps the result before the cast, since converting a double that the integer cannot hold is
  // undefined behaviour.
  if (nanos >= static_cast<double>(Duration::max().count())) return Duration::max();
  return Duration(static_cast<Duration::rep>(nanos));
}

Reply Reply::ok(std::string_view body) {
  Reply reply;
  // An empty body adds no chunk, so the reply can finish without waiting for demand.
  if (!body.empty()) reply.chunks.push_back(to_bytes(body));
  return reply;
}

Reply Reply::with_status(std::uint16_t status) {
  Reply reply;
  reply.status = status;
  return reply;
}

Reply Reply::header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Reply Reply::chunk(std::string_view bytes) && {
  // Each call is delivered as its own data event. An empty piece counts too and uses up one unit
  // of demand.
  chunks.push_back(to_bytes(bytes));
  return std::move(*this);
}

Reply Reply::after(Duration wait) && {
  delay = wait;
  return std::move(*this);
}

Reply Reply::failing_after(std::uint64_t count) && {
  fail_after = count;
  return std::move(*this);
}

Simulation::Simulation() : Simulation(std::make_shared<RealClock>()) {}

Simulation::Simulation(std::shared_ptr<const Clock> clock) : inner_(std::make_shared<Inner>()) {
  inner_->clock = std::move(clock);
}

const std::shared_ptr<const Clock>& Simulation::clock() const {
  return inner_->clock;
}

SimConditions Simulation::conditions() const {
  return inner_->conditions();
}

void Simulation::set_conditions(SimConditions conditions) const {
  double& rate = conditions.failure_rate;
  // clamp would pass NaN through, so NaN and the infinities become 0. Finite values are limited:
  // 2.5 becomes 1, which fails every request.
  if (!std::isfinite(rate)) {
    rate = 0.0;
  } else {
    rate = std::clamp(rate, 0.0, 1.0);
  }
  std::lock_guard lock(inner_->mutex);
  inner_->state.conditions = conditions;
}

void Simulation::set_strict(bool strict) const {
  std::lock_guard lock(inner_->mutex);
  inner_->state.strict = strict;
}

void Simulation::rule(Predicate predicate, Handler handler) const {
  std::lock_guard lock(inner_->mutex);
  inner_->state.rules.push_back({std::move(predicate), std::move(handler)});
}

void Simulation::reply_to(std::string method, std::string url, Reply reply) const {
  // Matches method and URL exactly, letter case included, and gives a copy of the same reply each
  // time.
  rule([method, url](std::string_view m, std::string_view u) { return m == method && u == url; },
       [reply](client::Prepared) -> std::expected<Reply, HttpError> { return reply; });
}

void Simulation::websocket_handler(Predicate predicate, WsHandler handler) const {
  std::lock_guard lock(inner_->mutex);
  // Both lists grow under one lock, so a reader does not see a predicate without its handler.
  inner_->state.websocket_predicates.push_back(std::move(predicate));
  inner_->state.websocket_handlers.push_back(std::move(handler));
}

void Simulation::websocket_echo(std::string url) const {
  websocket_handler(
      [url](std::string_view, std::string_view candidate) { return candidate == url; },
      [](client::Message message) -> std::expected<client::Message, HttpError> { return message; });
}

bool Simulation::intercepts(std::string_view method, std::string_view url) const {
  std::vector<Predicate> predicates;
  {
    std::lock_guard lock(inner_->mutex);
    if (inner_->state.strict) return true;
    // The predicates are copied and then run unlocked, for the same reason as in the transport.
    for (const auto& rule : inner_->state.rules) predicates.push_back(rule.predicate);
    for (const auto& predicate : inner_->state.websocket_predicates)
      predicates.push_back(predicate);
  }
  for (const auto& predicate : predicates) {
    if (predicate(method, url)) return true;
  }
  return false;
}

std::uint64_t Simulation::request_count(std::string_view method, std::string_view url) const {
  std::lock_guard lock(inner_->mutex);
  auto found = inner_->state.counts.find(request_key(method, url));
  return found == inner_->state.counts.end() ? 0 : found->second;
}

std::vector<RequestRecord> Simulation::requests() const {
  std::lock_guard lock(inner_->mutex);
  return {inner_->state.log.begin(), inner_->state.log.end()};
}

// Counts and logs a request and decides whether it fails. The result depends only on the offline
// flag, failure rate, seed, key and the number of earlier calls with that key, so a repeated run
// gives the same faults however other URLs are interleaved.
bool Simulation::fault(std::string_view method, std::string_view url) const {
  const std::string key = request_key(method, url);
  std::lock_guard lock(inner_->mutex);
  auto& state = inner_->state;
  // Starts at 1 for the first request and advances while offline too, so time spent offline shifts
  // which later requests fail.
  const std::uint64_t n = ++state.counts[key];
  bool failed = state.conditions.offline;
  if (!failed) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : key) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
    std::uint64_t z = h ^ state.conditions.seed ^ (n * 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    // Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, giving a value
    // from 0 up to but not including 1. A rate of 0 therefore fails nothing and a rate of 1
    // everything.
    const double u = static_cast<double>(z >> 11) / 9007199254740992.0;
    failed = u < state.conditions.failure_rate;
  }
  state.log.push_back({std::string(method), std::string(url), n, failed});
  // One record is added per call, so removing one is enough to hold the limit; the oldest goes
  // first.
  if (state.log.size() > kLogLimit) state.log.pop_front();
  return failed;
}

std::shared_ptr<client::Transport> Simulation::transport() const {
  // The transport shares this state, so rules and conditions set later also apply to transports
  // already handed out.
  return std::make_shared<SimTransport>(*this, inner_);
}

}  // namespace vesk_part_http::simulation
