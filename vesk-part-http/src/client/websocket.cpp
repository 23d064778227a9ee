// WebSocket connections: opening through the client's transport, the four-message window, the
// order of the end, and the operations held while the socket is not yet stored.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/websocket.hpp>
#include <vesk_part_http/request.hpp>

#include <fmt/core.h>

namespace vesk_part_http::client {
namespace {

// Runs a WebSocket from the opening request to its end through one shared state, owned by the
// handles and by the transport's event sink. Events enter through handle, which updates the inbox
// under the mutex and then wakes a receiver. Messages leave through poll, for coroutines and
// blocking callers, or through push_delivery, for a consumer function, and both ask the transport
// for more as the inbox empties. Socket calls and callbacks run after the mutex is released,
// because they can lead back here and lock it again.
constexpr std::uint32_t kSocketWindow = 4;

HttpError closed_error() {
  return HttpError::io("the WebSocket is closed");
}

Completion completing(vesk_async::Deliver<SendResult> deliver) {
  // The deliver handle is used up by its send, so this completion may run once.
  return [deliver = std::move(deliver)](std::optional<HttpError> error) mutable {
    if (error) {
      std::move(deliver).send(SendResult(std::unexpected(std::move(*error))));
    } else {
      std::move(deliver).send(SendResult());
    }
  };
}

}  // namespace

// ---- opening ----

void WsShared::open(const ClientInner& client, const Request& request, OpenCompletion completion) {
  auto copy = ClientInner::snapshot(client, request);
  auto shared = std::make_shared<WsShared>();
  auto prepared = ClientInner::prepare(*copy, request, true);
  // A refusal reaches the completion before open returns, so the caller must be ready for its
  // callback by then.
  if (!prepared) {
    shared->finished = true;
    completion(std::unexpected(prepared.error()));
    return;
  }
  if (copy->config.identity || !copy->trust.empty() || copy->on_trust) {
    shared->finished = true;
    completion(std::unexpected(HttpError::unsupported()));
    return;
  }
  // Set before the transport is called: an event can arrive before websocket() returns, and handle
  // takes the callback from here.
  shared->on_open = std::move(completion);
  WsEventSink sink = [shared](WsEvent event) { shared->handle(std::move(event)); };
  std::shared_ptr<Socket> socket = copy->transport->websocket(std::move(*prepared), sink);
  std::uint32_t demand = 0;
  std::vector<std::pair<Message, Completion>> sends;
  std::optional<std::pair<std::uint16_t, std::string>> close;
  bool finished;
  {
    // Storing the socket and taking the held operations share one lock, so a concurrent send is
    // either in pending_sends by now or sees the socket, or the end, afterwards.
    std::lock_guard lock(shared->mutex);
    finished = shared->finished;
    if (!finished) shared->socket = socket;
    demand = std::exchange(shared->pending_demand, 0);
    sends = std::exchange(shared->pending_sends, {});
    close = std::exchange(shared->pending_close, std::nullopt);
  }
  if (!socket) return;
  // The end came, or the handle was dropped, before the socket could be stored. No other method
  // can reach this socket, so it is closed here, with the held code if there is one.
  if (finished) {
    for (auto& [message, done] : sends) {
      if (done) done(closed_error());
    }
    if (close) {
      socket->close(close->first, std::move(close->second));
    } else {
      socket->close(1000, {});
    }
    return;
  }
  if (demand != 0) socket->demand(demand);
  // Held messages go out in the order they were queued, and ahead of a held close.
  for (auto& [message, done] : sends) socket->send(std::move(message), std::move(done));
  if (close) socket->close(close->first, std::move(close->second));
}

// ---- the window and the receiver ----

std::uint32_t WsShared::window_locked() {
  if (inbox.end || inbox.done) return 0;
  const std::size_t queued = inbox.queue.size();
  // The caller holds the mutex. outstanding counts messages asked for but not yet received; once
  // queued and outstanding together fall to two or less, they are filled up to four, so requests
  // go out in batches. An empty inbox with nothing outstanding asks for 4. With one queued and one
  // outstanding, wanted is 3 and ask is 2.
  if (queued + inbox.outstanding > 2) return 0;
  const auto wanted =
      static_cast<std::uint32_t>(kSocketWindow - std::min<std::size_t>(queued, kSocketWindow));
  const std::uint32_t ask = wanted > inbox.outstanding ? wanted - inbox.outstanding : 0;
  inbox.outstanding = wanted;
  // outstanding already includes this amount, so it is kept for open to pass on; otherwise the
  // count would wait for messages that were not requested.
  if (ask != 0 && !socket) {
    pending_demand += ask;
    return 0;
  }
  return ask;
}

void WsShared::demand(std::uint32_t count, const std::shared_ptr<Socket>& target) {
  if (count != 0 && target) target->demand(count);
}

void WsShared::handle(WsEvent event) {
  std::uint32_t ask = 0;
  std::shared_ptr<Socket> target;
  OpenCompletion opened_with;
  std::optional<HttpError> open_error;
  bool wake = false;
  {
    std::lock_guard lock(mutex);
    // Set by an end event, by abandon or by a consumer that wants no more. Later events then
    // change nothing, so an end is recorded once.
    if (finished) return;
    if (auto* open = std::get_if<ws_events::Opened>(&event)) {
      opened = true;
      protocol = open->protocol;
      opened_with = std::move(on_open);
      // A moved-from function object need not be empty, so it is cleared explicitly.
      on_open = nullptr;
      ask = window_locked();
      target = socket;
    } else if (auto* received = std::get_if<ws_events::Received>(&event)) {
      // The check keeps the unsigned count from wrapping if more messages arrive than were asked
      // for.
      if (inbox.outstanding > 0) --inbox.outstanding;
      inbox.queue.push_back(std::move(received->message));
      wake = true;
    } else if (auto* closed = std::get_if<ws_events::Closed>(&event)) {
      finished = true;
      socket.reset();
      if (opened) {
        // The receiver gets the messages still queued, then this Close, then the empty result that
        // marks the end.
        inbox.queue.push_back(Message{Message::Close{closed->code, closed->reason}});
        if (!inbox.end && !inbox.done) inbox.end.emplace(std::nullopt);
        wake = true;
      } else {
        opened_with = std::move(on_open);
        on_open = nullptr;
        open_error = HttpError::io(fmt::format("closed during the handshake ({})", closed->code));
      }
    } else if (auto* failed = std::get_if<ws_events::Failed>(&event)) {
      finished = true;
      socket.reset();
      if (opened) {
        // Messages already queued stay readable, since both ways out look at the queue before the
        // end.
        if (!inbox.end && !inbox.done) inbox.end.emplace(std::move(failed->error));
        wake = true;
      } else {
        opened_with = std::move(on_open);
        on_open = nullptr;
        open_error = std::move(failed->error);
      }
    }
  }
  demand(ask, target);
  if (opened_with) {
    if (open_error) {
      opened_with(std::unexpected(std::move(*open_error)));
    } else {
      // If the callback drops this WebSocket, its destructor calls abandon, which locks the mutex;
      // the lock above must be gone by then.
      opened_with(WebSocket(shared_from_this()));
    }
  }
  if (wake) wake_receiver();
}

void WsShared::wake_receiver() {
  vesk_async::Waker waker;
  bool push;
  {
    std::lock_guard lock(mutex);
    // While push_delivery runs a consumer, that consumer is out of the inbox and this takes the
    // waker path; the running loop finds the new message itself.
    push = static_cast<bool>(inbox.consumer);
    if (!push) waker = std::exchange(inbox.waker, vesk_async::Waker());
  }
  changed.notify_all();
  if (push) {
    push_delivery();
  } else {
    waker.wake();
  }
}

std::optional<MessageResult> WsShared::poll(const vesk_async::Waker* waker) {
  std::optional<MessageResult> result;
  std::uint32_t ask;
  std::shared_ptr<Socket> target;
  {
    std::lock_guard lock(mutex);
    // Queued messages come first, then the end once, with its error if it has one, then the empty
    // result on later calls. A return of nullopt means that nothing has arrived yet, which is not
    // the same as a contained empty result.
    if (!inbox.queue.empty()) {
      result.emplace(std::move(inbox.queue.front()));
      inbox.queue.pop_front();
    } else if (inbox.end) {
      std::optional<HttpError> end = std::move(*inbox.end);
      inbox.end.reset();
      inbox.done = true;
      result.emplace(end ? MessageResult(std::unexpected(std::move(*end))) : MessageResult());
    } else if (inbox.done) {
      result.emplace(MessageResult());
    } else if (waker) {
      // Stored under the same lock as the checks above, so no event can slip in between and leave
      // the waiter asleep. A second waiter replaces the first.
      inbox.waker = *waker;
    }
    ask = window_locked();
    target = socket;
  }
  demand(ask, target);
  return result;
}

void WsShared::set_consumer(std::function<bool(MessageResult)> consumer) {
  {
    std::lock_guard lock(mutex);
    inbox.consumer = std::move(consumer);
  }
  // Messages or an end that arrived earlier are handed out now, on the calling thread.
  push_delivery();
}

void WsShared::push_delivery() {
  for (;;) {
    std::function<bool(MessageResult)> consumer;
    MessageResult item;
    bool is_end = false;
    std::uint32_t ask;
    std::shared_ptr<Socket> target;
    {
      std::lock_guard lock(mutex);
      // One loop at a time runs the consumer, which keeps messages in order. A call made
      // meanwhile, even from inside the consumer, returns here and leaves its work to that loop.
      if (inbox.draining || !inbox.consumer) return;
      if (!inbox.queue.empty()) {
        item.emplace(std::move(inbox.queue.front()));
        inbox.queue.pop_front();
      } else if (inbox.end) {
        std::optional<HttpError> end = std::move(*inbox.end);
        inbox.end.reset();
        inbox.done = true;
        if (end) item.emplace(std::unexpected(std::move(*end)));
        is_end = true;
      } else {
        // Nothing to hand out (an end already handed out counts as nothing).
        return;
      }
      consumer = std::move(inbox.consumer);
      inbox.consumer = nullptr;
      ask = window_locked();
      target = socket;
      inbox.draining = true;
    }
    demand(ask, target);
    const bool more = consumer(std::move(item));
    std::shared_ptr<Socket> to_close;
    {
      std::lock_guard lock(mutex);
      inbox.draining = false;
      if (is_end) return;
      if (!more) {
        // A false return ends the connection from this side, and the consumer is not put back.
        to_close = std::move(socket);
        socket.reset();
        finished = true;
      } else if (!inbox.consumer) {
        // Skipped if a new consumer was set during the call, which this would overwrite.
        inbox.consumer = std::move(consumer);
      }
    }
    if (!more) {
      if (to_close) to_close->close(1000, {});
      return;
    }
  }
}

// ---- sending ----

void WsShared::send(Message message, Completion completion) {
  std::shared_ptr<Socket> target;
  {
    std::lock_guard lock(mutex);
    target = socket;
    // Without a socket and not finished, open has yet to store one, so message and completion wait
    // together for it.
    if (!target && !finished) {
      pending_sends.emplace_back(std::move(message), std::move(completion));
      return;
    }
  }
  if (target) {
    target->send(std::move(message), std::move(completion));
  } else if (completion) {
    completion(closed_error());
  }
}

void WsShared::ping(Completion completion) {
  std::shared_ptr<Socket> target;
  {
    std::lock_guard lock(mutex);
    target = socket;
  }
  if (target) {
    target->ping(std::move(completion));
  } else if (completion) {
    // Unlike send, a ping is not held: with no stored socket it fails at once.
    completion(closed_error());
  }
}

void WsShared::close(std::uint16_t code, std::string reason) {
  std::shared_ptr<Socket> target;
  {
    std::lock_guard lock(mutex);
    target = socket;
    if (!target) {
      // A later close replaces the held one, so the last code and reason count; after the end the
      // call does nothing.
      if (!finished) pending_close.emplace(code, std::move(reason));
      return;
    }
  }
  target->close(code, std::move(reason));
}

void WsShared::abandon() {
  std::shared_ptr<Socket> target;
  {
    std::lock_guard lock(mutex);
    // An open still in progress sees this flag and closes the socket itself.
    finished = true;
    target = std::move(socket);
    socket.reset();
  }
  if (target) target->close(1000, {});
}

// ---- handles ----

bool NextMessage::await_suspend(std::coroutine_handle<> handle) {
  vesk_async::Waker waker = vesk_async::current_waker(handle);
  // Either a result is ready, and returning false resumes the coroutine at once, or the waker is
  // stored for wake_receiver.
  result_ = shared_->poll(&waker);
  return !result_.has_value();
}

MessageResult NextMessage::await_resume() {
  // After a real suspension the wake carried no message, so it is fetched here.
  if (!result_) result_ = shared_->poll(nullptr);
  if (!result_) return MessageResult();
  return std::move(*result_);
}

vesk_async::Oneshot<SendResult> WsSender::send_future(Message message) const {
  auto [deliver, receive] = vesk_async::oneshot<SendResult>();
  shared_->send(std::move(message), completing(std::move(deliver)));
  // receive is a structured binding, which a plain return would not move.
  return std::move(receive);
}

vesk_async::Oneshot<SendResult> WsSender::ping_future() const {
  auto [deliver, receive] = vesk_async::oneshot<SendResult>();
  shared_->ping(completing(std::move(deliver)));
  return std::move(receive);
}

void WsSender::close(std::uint16_t code, std::string reason) const {
  shared_->close(code, std::move(reason));
}

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed before its state is replaced.
    if (shared_) shared_->abandon();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

WebSocket::~WebSocket() {
  if (shared_) shared_->abandon();
}

vesk_async::Oneshot<SendResult> WebSocket::send_future(Message message) const {
  return WsSender(shared_).send_future(std::move(message));
}

void WebSocket::close(std::uint16_t code, std::string reason) const {
  shared_->close(code, std::move(reason));
}

std::optional<std::string> WebSocket::protocol() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->protocol;
}

MessageResult WebSocket::next_blocking() const {
  for (;;) {
    if (auto result = shared_->poll(nullptr)) return std::move(*result);
    std::unique_lock lock(shared_->mutex);
    // The condition is checked again under the lock, so an event that came after poll let go of it
    // is not missed.
    shared_->changed.wait(lock, [&] {
      return !shared_->inbox.queue.empty() || shared_->inbox.end || shared_->inbox.done;
    });
  }
}

void WebSocket::set_consumer(std::function<bool(MessageResult)> consumer) const {
  shared_->set_consumer(std::move(consumer));
}

std::string WebSocket::debug() const {
  const auto current = protocol();
  return fmt::format("WebSocket {{ protocol: {}, .. }}",
                     current ? fmt::format("Some(\"{}\")", *current) : std::string("None"));
}

WebSocketOpening::~WebSocketOpening() {
  // A moved-from opening has no slot, and one that holds its result has nothing left to give up.
  if (slot_ && !result_) slot_->drop();
}

WebSocketOpening::Result WebSocketOpening::wait() && {
  if (result_) return std::move(*result_);
  return slot_->wait();
}

bool WebSocketOpening::await_suspend(std::coroutine_handle<> handle) {
  vesk_async::Waker waker = vesk_async::current_waker(handle);
  result_ = slot_->poll(&waker);
  return !result_.has_value();
}

WebSocketOpening::Result WebSocketOpening::await_resume() {
  if (!result_) result_ = slot_->poll(nullptr);
  if (!result_) return std::unexpected(HttpError::cancelled());
  return std::move(*result_);
}

void NoSocket::send(Message, Completion completion) {
  // Answered although nothing is sent, so that a future built on the completion does not wait
  // forever.
  if (completion) completion(HttpError::unsupported());
}

void NoSocket::ping(Completion completion) {
  if (completion) completion(HttpError::unsupported());
}

WebSocketOpening Client::websocket_future(Request request) const {
  auto slot = std::make_shared<detail::ResultSlot<WebSocketOpening::Result>>();
  std::weak_ptr<detail::ResultSlot<WebSocketOpening::Result>> weak = slot;
  // The callback does not keep the slot alive. If the opening was dropped, lock() gives null and a
  // WebSocket in the result is destroyed here, which closes the connection.
  WsShared::open(*inner_, request, [weak](WebSocketOpening::Result result) mutable {
    if (auto target = weak.lock()) target->deliver(std::move(result));
  });
  return WebSocketOpening(std::move(slot));
}

}  // namespace vesk_part_http::client
