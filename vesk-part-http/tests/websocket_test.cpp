// WebSocket connections: the client's window, the order of the end, opening failures, dropped
// handles and early sends over a scripted socket; and the simulated WebSocket.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/client/websocket.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/simulation/simulation.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vesk_part_http::client {
namespace {

// Blocks the calling thread until a one-shot completes.
class Parker final : public vesk_async::WakeTarget {
 public:
  std::uint64_t suspend_at(std::coroutine_handle<>) override { return 1; }
  void wake(std::uint64_t) override {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
};

template <typename T>
T wait_for(vesk_async::Oneshot<T>& receiver) {
  auto parker = std::make_shared<Parker>();
  vesk_async::Waker waker(parker, 1);
  for (;;) {
    if (auto result = receiver.poll(waker)) {
      EXPECT_TRUE(result->has_value());
      return std::move(**result);
    }
    std::unique_lock lock(parker->mutex);
    parker->changed.wait(lock, [&] { return parker->woken; });
    parker->woken = false;
  }
}

struct ScriptSocket final : Socket {
  void send(Message message, Completion completion) override {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(message));
    if (completion) completion(std::nullopt);
  }
  void ping(Completion completion) override {
    if (completion) completion(std::nullopt);
  }
  void close(std::uint16_t code, std::string reason) override {
    std::lock_guard lock(mutex);
    closes.emplace_back(code, std::move(reason));
  }
  void demand(std::uint32_t count) override {
    std::lock_guard lock(mutex);
    demands.push_back(count);
  }
  std::mutex mutex;
  std::vector<Message> sent;
  std::vector<std::pair<std::uint16_t, std::string>> closes;
  std::vector<std::uint32_t> demands;
};

// A transport whose sockets the test drives by hand; `on_open` runs inside websocket().
class SocketScript final : public Transport {
 public:
  NetworkConditions network_conditions() override { return {}; }
  Capabilities capabilities() override { return Capabilities::all(); }
  std::shared_ptr<Transfer> start(Prepared, EventSink) override {
    return std::make_shared<DeclinedTransfer>();
  }
  std::shared_ptr<Socket> websocket(Prepared prepared, WsEventSink events) override {
    protocols = prepared.protocols;
    sink = events;
    if (on_open) on_open(sink);
    return socket;
  }
  std::vector<Cookie> cookies() override { return {}; }
  void clear_cookies() override {}
  void clear_cache() override {}

  std::shared_ptr<ScriptSocket> socket = std::make_shared<ScriptSocket>();
  WsEventSink sink;
  std::vector<std::string> protocols;
  std::function<void(WsEventSink&)> on_open;
};

Message text_message(std::string content) {
  return Message{std::move(content)};
}

class WebSocketTest : public ::testing::Test {
 protected:
  Client client() { return ClientBuilder().transport(transport_).build(); }
  WebSocket open(std::optional<std::string> protocol = {}) {
    transport_->on_open = [protocol](WsEventSink& sink) { sink(ws_events::Opened{protocol}); };
    auto opened = client().websocket_future(Request(Method::GET, "ws://example.com/s")).wait();
    EXPECT_TRUE(opened.has_value());
    return std::move(*opened);
  }
  std::shared_ptr<SocketScript> transport_ = std::make_shared<SocketScript>();
};

TEST_F(WebSocketTest, WindowOfFourMessages) {
  WebSocket socket = open("chat");
  EXPECT_EQ(socket.protocol(), "chat");
  EXPECT_EQ(transport_->socket->demands, (std::vector<std::uint32_t>{4}));
  for (int i = 0; i < 4; ++i)
    transport_->sink(ws_events::Received{text_message(std::to_string(i))});
  EXPECT_EQ(socket.next_blocking(), MessageResult(text_message("0")));
  EXPECT_EQ(transport_->socket->demands.size(), 1u);
  EXPECT_EQ(socket.next_blocking(), MessageResult(text_message("1")));
  // Two remain queued: two more are asked for.
  EXPECT_EQ(transport_->socket->demands, (std::vector<std::uint32_t>{4, 2}));
}

TEST_F(WebSocketTest, ServerCloseEndsAfterTheQueuedMessages) {
  WebSocket socket = open();
  for (int i = 0; i < 3; ++i)
    transport_->sink(ws_events::Received{text_message(std::to_string(i))});
  transport_->sink(ws_events::Closed{1000, "bye"});
  transport_->sink(ws_events::Received{text_message("late")});  // ignored: the connection is over
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(socket.next_blocking(), MessageResult(text_message(std::to_string(i))));
  EXPECT_EQ(socket.next_blocking(), MessageResult(Message{Message::Close{1000, "bye"}}));
  EXPECT_EQ(socket.next_blocking(), MessageResult());
  EXPECT_EQ(socket.next_blocking(), MessageResult());
}

TEST_F(WebSocketTest, FailureAfterOpeningComesOnceAfterTheQueue) {
  WebSocket socket = open();
  transport_->sink(ws_events::Received{text_message("a")});
  transport_->sink(ws_events::Failed{HttpError::io("gone")});
  EXPECT_EQ(socket.next_blocking(), MessageResult(text_message("a")));
  EXPECT_EQ(socket.next_blocking(), MessageResult(std::unexpected(HttpError::io("gone"))));
  EXPECT_EQ(socket.next_blocking(), MessageResult());
}

TEST_F(WebSocketTest, OpeningFailures) {
  transport_->on_open = [](WsEventSink& sink) { sink(ws_events::Closed{1006, ""}); };
  auto closed = client().websocket_future(Request(Method::GET, "ws://example.com/")).wait();
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), HttpError::io("closed during the handshake (1006)"));

  transport_->on_open = [](WsEventSink& sink) { sink(ws_events::Failed{HttpError::connect()}); };
  auto failed = client().websocket_future(Request(Method::GET, "ws://example.com/")).wait();
  EXPECT_EQ(failed.error(), HttpError::connect());

  auto pinned = ClientBuilder()
                    .transport(transport_)
                    .trust(Trust().pin("example.com", Digest{}))
                    .build()
                    .websocket_future(Request(Method::GET, "wss://example.com/"))
                    .wait();
  EXPECT_EQ(pinned.error(), HttpError::unsupported());
  auto bad = client().websocket_future(Request(Method::GET, "ftp://example.com/")).wait();
  EXPECT_FALSE(bad.has_value());
}

TEST_F(WebSocketTest, DroppingClosesAndKeptSenderFails) {
  std::optional<WsSender> sender;
  {
    WebSocket socket = open();
    sender = socket.sender();
    auto ping = sender->ping_future();
    EXPECT_TRUE(wait_for(ping).has_value());
  }
  EXPECT_EQ(transport_->socket->closes,
            (std::vector<std::pair<std::uint16_t, std::string>>{{1000, ""}}));
  auto sent = sender->send_future(text_message("x"));
  EXPECT_EQ(wait_for(sent), SendResult(std::unexpected(HttpError::io("the WebSocket is closed"))));
  EXPECT_TRUE(transport_->socket->sent.empty());
}

TEST_F(WebSocketTest, SendsBeforeTheSocketIsStoredGoOutInOrder) {
  transport_->on_open = [](WsEventSink& sink) { sink(ws_events::Opened{}); };
  std::optional<WebSocket> kept;
  std::vector<vesk_async::Oneshot<SendResult>> results;
  const Client c = client();
  WsShared::open(c.inner(), Request(Method::GET, "ws://example.com/"),
                 [&](std::expected<WebSocket, HttpError> opened) {
                   ASSERT_TRUE(opened.has_value());
                   // The transport has not returned its socket yet.
                   results.push_back(opened->send_future(text_message("one")));
                   results.push_back(opened->send_future(text_message("two")));
                   kept.emplace(std::move(*opened));
                 });
  ASSERT_TRUE(kept);
  EXPECT_EQ(transport_->socket->sent,
            (std::vector<Message>{text_message("one"), text_message("two")}));
  EXPECT_EQ(transport_->socket->demands, (std::vector<std::uint32_t>{4}));
  for (auto& result : results) EXPECT_TRUE(wait_for(result).has_value());
}

TEST_F(WebSocketTest, ProtocolsAreOfferedAndPushConsumerTakesItems) {
  WebSocket socket = open("b");
  std::vector<MessageResult> seen;
  socket.set_consumer([&](MessageResult item) {
    seen.push_back(std::move(item));
    return seen.size() < 2;
  });
  transport_->sink(ws_events::Received{text_message("a")});
  transport_->sink(ws_events::Received{text_message("b")});
  transport_->sink(ws_events::Received{text_message("c")});
  EXPECT_EQ(seen, (std::vector<MessageResult>{text_message("a"), text_message("b")}));
  // The consumer said stop: the connection was closed with 1000.
  EXPECT_EQ(transport_->socket->closes.size(), 1u);
  EXPECT_EQ(socket.debug(), "WebSocket { protocol: Some(\"b\"), .. }");
}

// ---- the simulated WebSocket ----

using simulation::ManualClock;
using simulation::Simulation;

TEST(SimulatedWebSocket, EchoesOnePerDemandAndReportsTheFirstProtocol) {
  ManualClock clock;
  auto shared_clock = std::make_shared<ManualClock>(clock);
  Simulation sim(shared_clock);
  sim.websocket_echo("ws://sim/echo");
  sim.set_conditions({.latency = std::chrono::milliseconds(5)});
  std::vector<WsEvent> events;
  Prepared prepared{.method = "GET",
                    .url = "ws://sim/echo",
                    .protocols = {"chat", "superchat"},
                    .timeout = std::chrono::seconds(10)};
  auto socket = sim.transport()->websocket(prepared, [&](WsEvent e) { events.push_back(e); });
  EXPECT_TRUE(events.empty());
  clock.advance(std::chrono::milliseconds(5));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ws_events::Opened>(events[0]).protocol, "chat");
  socket->send(text_message("one"), nullptr);
  socket->send(text_message("two"), nullptr);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(events.size(), 1u);  // no demand yet
  socket->demand(1);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<ws_events::Received>(events[1]).message, text_message("one"));
  socket->demand(1);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(sim.request_count("WS-SEND", "ws://sim/echo"), 2u);
}

TEST(SimulatedWebSocket, FullQueueFailsOnlyThatSend) {
  auto clock = std::make_shared<ManualClock>();
  Simulation sim(clock);
  sim.websocket_echo("ws://sim/echo");
  std::vector<WsEvent> events;
  auto socket = sim.transport()->websocket(
      Prepared{.method = "GET", .url = "ws://sim/echo", .timeout = std::chrono::seconds(1)},
      [&](WsEvent e) { events.push_back(e); });
  clock->advance(Duration::zero());
  std::vector<std::optional<HttpError>> results;
  for (int i = 0; i < 65; ++i) {
    socket->send(text_message("m"),
                 [&](std::optional<HttpError> error) { results.push_back(error); });
  }
  ASSERT_EQ(results.size(), 65u);
  EXPECT_FALSE(results[63].has_value());
  EXPECT_EQ(results[64], HttpError::io("simulated WebSocket queue full"));
  std::optional<HttpError> ping_result = HttpError::io("not called");
  socket->ping([&](std::optional<HttpError> error) { ping_result = error; });
  EXPECT_FALSE(ping_result.has_value());
}

TEST(SimulatedWebSocket, HandlerCloseClosesDuringTheSend) {
  auto clock = std::make_shared<ManualClock>();
  Simulation sim(clock);
  sim.websocket_handler([](std::string_view, std::string_view) { return true; },
                        [](Message) -> std::expected<Message, HttpError> {
                          return Message{Message::Close{4000, "done"}};
                        });
  std::vector<WsEvent> events;
  auto socket = sim.transport()->websocket(
      Prepared{.method = "GET", .url = "ws://sim/x", .timeout = std::chrono::seconds(1)},
      [&](WsEvent e) { events.push_back(e); });
  clock->advance(Duration::zero());
  std::optional<HttpError> sent = HttpError::io("not called");
  socket->send(text_message("bye"), [&](std::optional<HttpError> error) {
    // The close was reported before the send completed.
    EXPECT_EQ(events.size(), 2u);
    sent = error;
  });
  EXPECT_FALSE(sent.has_value());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<ws_events::Closed>(events[1]).code, 4000);
  socket->send(text_message("again"), [&](std::optional<HttpError> error) { sent = error; });
  EXPECT_EQ(sent, HttpError::cancelled());
}

TEST(SimulatedWebSocket, UnmatchedUrlAndTimeoutFailTheOpening) {
  auto clock = std::make_shared<ManualClock>();
  Simulation sim(clock);
  sim.set_conditions({.latency = std::chrono::milliseconds(50)});
  std::vector<WsEvent> events;
  auto sink = [&](WsEvent e) { events.push_back(e); };
  auto unmatched = sim.transport()->websocket(
      Prepared{.method = "GET", .url = "ws://sim/none", .timeout = std::chrono::seconds(1)}, sink);
  sim.websocket_echo("ws://sim/echo");
  auto slow = sim.transport()->websocket(
      Prepared{.method = "GET", .url = "ws://sim/echo", .timeout = std::chrono::milliseconds(10)},
      sink);
  clock->advance(std::chrono::milliseconds(50));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<ws_events::Failed>(events[0]).error, simulation::fault_error());
  EXPECT_EQ(std::get<ws_events::Failed>(events[1]).error, HttpError::timeout());
}

TEST(SimulatedWebSocket, ClientEchoThroughTheSimulation) {
  Simulation sim;
  sim.websocket_echo("ws://sim/echo");
  Client client = ClientBuilder().transport(sim.transport()).build();
  auto opened = client.websocket_future(Request(Method::GET, "ws://sim/echo")).wait();
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  auto sent = opened->send_future(Message{Bytes{1, 2, 3}});
  EXPECT_TRUE(wait_for(sent).has_value());
  EXPECT_EQ(opened->next_blocking(), MessageResult(Message{Bytes{1, 2, 3}}));
}

}  // namespace
}  // namespace vesk_part_http::client
