// Transport records, the do-nothing stand-ins, reply handles and trust pins.
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/client/trust.hpp>

#include <fmt/core.h>

namespace vesk_part_http::client {

Capabilities Capabilities::all() {
  return {true, true, true, true, true, true, true, true, true, true, true, true, true, true, true};
}

std::string Capabilities::debug() const {
  return fmt::format(
      "Capabilities {{ streaming: {}, upload_streaming: {}, upload_progress: {}, "
      "manual_redirects: {}, auth_questions: {}, native_auth_schemes: {}, server_trust: {}, "
      "client_identity: {}, platform_cookies: {}, platform_cache: {}, metrics: {}, "
      "websockets: {}, websocket_ping: {}, websocket_headers: {}, wait_for_connectivity: {} }}",
      streaming, upload_streaming, upload_progress, manual_redirects, auth_questions,
      native_auth_schemes, server_trust, client_identity, platform_cookies, platform_cache, metrics,
      websockets, websocket_ping, websocket_headers, wait_for_connectivity);
}

std::optional<std::uint64_t> Prepared::body_length() const {
  if (std::holds_alternative<std::monostate>(body)) return 0;
  if (const auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&body)) {
    return *bytes ? (*bytes)->size() : 0;
  }
  if (const auto* file = std::get_if<PreparedFile>(&body)) return file->length;
  return std::get<StreamBody>(body).length;
}

void ClosedSocket::send(Message, Completion completion) {
  if (completion) completion(HttpError::cancelled());
}

void ClosedSocket::ping(Completion completion) {
  if (completion) completion(HttpError::cancelled());
}

ReplyGrip::ReplyGrip(ReplyGrip&& other) noexcept
    : asker_(std::move(other.asker_)), id_(other.id_), answered_(other.answered_) {
  other.answered_ = true;
}

ReplyGrip::~ReplyGrip() {
  if (answered_) return;
  answered_ = true;
  if (auto asker = asker_.lock()) asker->resolve(id_, {Resolution::Default});
}

void ReplyGrip::answer(Resolution resolution) {
  if (answered_) return;
  answered_ = true;
  if (auto asker = asker_.lock()) asker->resolve(id_, std::move(resolution));
}

std::vector<std::optional<Digest>> Trust::pins_for(std::string_view host) const {
  std::vector<std::optional<Digest>> pins;
  for (const Entry& entry : entries_) {
    std::string_view pattern = entry.pattern;
    bool covers = pattern == host;
    if (!covers && pattern.starts_with("*.")) {
      std::string_view domain = pattern.substr(2);
      covers = host.size() >= pattern.size() && host.ends_with(domain) &&
               host[host.size() - domain.size() - 1] == '.';
    }
    if (covers) pins.push_back(entry.pin);
  }
  return pins;
}

std::string Identity::debug() const {
  return fmt::format("Identity {{ pkcs12_bytes: <{} bytes>, .. }}",
                     pkcs12_bytes ? pkcs12_bytes->size() : 0);
}

}  // namespace vesk_part_http::client
