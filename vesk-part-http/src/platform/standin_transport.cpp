// The platform transport of this build: until the network transport exists, every exchange and
// every WebSocket fails at once with Unsupported.
#include <vesk_part_http/client/config.hpp>

namespace vesk_part_http::client {
namespace {

class StandinTransport final : public Transport {
 public:
  NetworkConditions network_conditions() override { return {}; }
  Capabilities capabilities() override { return Capabilities::all(); }
  std::shared_ptr<Transfer> start(Prepared, EventSink sink) override {
    if (sink) sink(events::Failed{HttpError::unsupported()});
    return std::make_shared<DeclinedTransfer>();
  }
  std::shared_ptr<Socket> websocket(Prepared, WsEventSink sink) override {
    if (sink) sink(ws_events::Failed{HttpError::unsupported()});
    return std::make_shared<ClosedSocket>();
  }
  std::vector<Cookie> cookies() override { return {}; }
  void clear_cookies() override {}
  void clear_cache() override {}
};

}  // namespace

std::shared_ptr<Transport> platform_transport(const TransportConfig&) {
  return std::make_shared<StandinTransport>();
}

}  // namespace vesk_part_http::client
