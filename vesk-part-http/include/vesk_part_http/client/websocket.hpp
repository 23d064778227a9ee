// WebSocket connections through any transport: the handle that sends, pings, closes and reads
// messages one at a time with a window of four, a sending-only second handle, and the operations
// issued while the connection is still being set up.
#pragma once

#include <vesk_async/oneshot.hpp>
#include <vesk_async/waker.hpp>
#include <vesk_part_http/client/flight.hpp>
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/error.hpp>

#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_part_http {
class Request;
}

namespace vesk_part_http::client {

struct ClientInner;
class WebSocket;

// A message, the error that ended the connection, or (none) the end.
using MessageResult = std::optional<std::expected<Message, HttpError>>;
// Success or the error of one send or ping.
using SendResult = std::expected<void, HttpError>;

struct WsShared;

// Awaits the next incoming message.
class NextMessage {
 public:
  explicit NextMessage(std::shared_ptr<WsShared> shared) : shared_(std::move(shared)) {}
  bool await_ready() { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  MessageResult await_resume();

 private:
  std::shared_ptr<WsShared> shared_;
  std::optional<MessageResult> result_;
};

// Sends, pings and closes on a connection; any number of them may exist.
class WsSender {
 public:
  explicit WsSender(std::shared_ptr<WsShared> shared) : shared_(std::move(shared)) {}
  // Completes once the transport took the message, or with its error ("the WebSocket is closed"
  // once the connection is over).
  vesk_async::Oneshot<SendResult> send_future(Message message) const;
  // Completes when the pong arrives; fails at once while opening or after the end.
  vesk_async::Oneshot<SendResult> ping_future() const;
  // Asks for a close; the end arrives through the reading side.
  void close(std::uint16_t code, std::string reason) const;
  std::string debug() const { return "WsSender"; }

 private:
  std::shared_ptr<WsShared> shared_;
};

// An open connection. Dropping it closes the connection with 1000.
class WebSocket {
 public:
  explicit WebSocket(std::shared_ptr<WsShared> shared) : shared_(std::move(shared)) {}
  WebSocket(WebSocket&& other) noexcept = default;
  WebSocket& operator=(WebSocket&& other) noexcept;
  ~WebSocket();

  vesk_async::Oneshot<SendResult> send_future(Message message) const;
  void close(std::uint16_t code, std::string reason) const;
  std::optional<std::string> protocol() const;
  // The next message, the error that ended the connection once, then none for ever.
  NextMessage next_message() const { return NextMessage(shared_); }
  // As next_message, waiting by blocking the calling thread.
  MessageResult next_blocking() const;
  // Hands every item to `consumer` as it arrives instead (false from it closes with 1000).
  void set_consumer(std::function<bool(MessageResult)> consumer) const;
  WsSender sender() const { return WsSender(shared_); }
  // "WebSocket { protocol: Some(\"chat\"), .. }".
  std::string debug() const;

 private:
  std::shared_ptr<WsShared> shared_;
};

// The state every handle of one connection, its event sink and its opening share.
struct WsShared : std::enable_shared_from_this<WsShared> {
  struct Inbox {
    std::deque<Message> queue;
    // Not set, a clean end (no error), or the error.
    std::optional<std::optional<HttpError>> end;
    vesk_async::Waker waker;
    // Takes the receiver's place: called with each item; false stops (and closes).
    std::function<bool(MessageResult)> consumer;
    std::uint32_t outstanding = 0;
    bool done = false;
    bool draining = false;
  };
  using OpenCompletion = std::move_only_function<void(std::expected<WebSocket, HttpError>)>;

  std::mutex mutex;
  std::condition_variable changed;
  Inbox inbox;
  std::vector<std::pair<Message, Completion>> pending_sends;
  std::optional<std::string> protocol;
  std::optional<std::pair<std::uint16_t, std::string>> pending_close;
  std::shared_ptr<Socket> socket;
  OpenCompletion on_open;
  std::uint32_t pending_demand = 0;
  bool opened = false;
  bool finished = false;

  // Opens a connection for the request through the client's transport; `completion` gets the
  // WebSocket once the server accepted, or the error.
  static void open(const ClientInner& client, const Request& request, OpenCompletion completion);

  // One transport event.
  void handle(WsEvent event);
  // One step of reading: the next item, or none while nothing is there (then `waker`, when
  // given, is woken when something is).
  std::optional<MessageResult> poll(const vesk_async::Waker* waker);
  // Installs a push consumer in place of the reader, and delivers what is already there.
  void set_consumer(std::function<bool(MessageResult)> consumer);

  void send(Message message, Completion completion);
  void ping(Completion completion);
  void close(std::uint16_t code, std::string reason);
  // The handle was dropped: over for this client, the socket closed with 1000.
  void abandon();

 private:
  // The window rule; returns the demand to make (0 for none) and notes it when no socket is held.
  std::uint32_t window_locked();
  void demand(std::uint32_t count, const std::shared_ptr<Socket>& socket);
  void wake_receiver();
  void push_delivery();
};

// The future of an opening: awaited in a task or waited for by blocking. Dropped unfinished, a
// connection that opens later is closed at once.
class WebSocketOpening {
 public:
  using Result = std::expected<WebSocket, HttpError>;
  explicit WebSocketOpening(std::shared_ptr<detail::ResultSlot<Result>> slot)
      : slot_(std::move(slot)) {}
  WebSocketOpening(WebSocketOpening&&) noexcept = default;
  WebSocketOpening& operator=(WebSocketOpening&&) = delete;
  ~WebSocketOpening();

  Result wait() &&;
  bool await_ready() { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  Result await_resume();

 private:
  std::shared_ptr<detail::ResultSlot<Result>> slot_;
  std::optional<Result> result_;
};

// A socket for transports without WebSockets: sends and pings fail with Unsupported.
class NoSocket final : public Socket {
 public:
  void send(Message, Completion completion) override;
  void ping(Completion completion) override;
  void close(std::uint16_t, std::string) override {}
  void demand(std::uint32_t) override {}
};

}  // namespace vesk_part_http::client
