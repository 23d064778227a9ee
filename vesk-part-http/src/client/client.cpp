// The client, its builder, the per-request copy and the preparation of an exchange.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/url.hpp>

#include "../text.hpp"

#include <fmt/core.h>

#include <sys/stat.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>

namespace vesk_part_http::client {

// ---- modes and their debug forms ----

std::string Redirects::debug() const {
  return kind == Follow ? fmt::format("Follow({})", max) : "Never";
}

std::string Cache::debug() const {
  return kind == Platform ? fmt::format("Platform {{ memory: {}, disk: {} }}", memory, disk)
                          : "Off";
}

std::string Cookies::debug() const {
  switch (kind) {
    case Platform:
      return "Platform";
    case Off:
      return "Off";
    case Jar:
      return "Jar(" + (jar ? jar->debug() : std::string("None")) + ")";
  }
  return "Platform";
}

// ---- builder ----

ClientBuilder ClientBuilder::user_agent(std::string text) && {
  return std::move(*this).header("User-Agent", std::move(text));
}
ClientBuilder ClientBuilder::header(std::string name, std::string value) && {
  headers_.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}
ClientBuilder ClientBuilder::cookies(Cookies mode) && {
  cookies_ = std::move(mode);
  return std::move(*this);
}
ClientBuilder ClientBuilder::session(session::Session session) && {
  session_ = std::move(session);
  return std::move(*this);
}
ClientBuilder ClientBuilder::identity(Identity identity) && {
  identity_ = std::move(identity);
  return std::move(*this);
}
ClientBuilder ClientBuilder::trust(Trust trust) && {
  trust_ = std::move(trust);
  return std::move(*this);
}
ClientBuilder ClientBuilder::cache(Cache cache) && {
  cache_ = cache;
  return std::move(*this);
}
ClientBuilder ClientBuilder::max_connections_per_host(std::uint32_t count) && {
  max_connections_per_host_ = count;
  return std::move(*this);
}
ClientBuilder ClientBuilder::redirects(Redirects redirects) && {
  redirects_ = redirects;
  return std::move(*this);
}
ClientBuilder ClientBuilder::timeout(Duration timeout) && {
  timeout_ = timeout;
  return std::move(*this);
}
ClientBuilder ClientBuilder::question_timeout(Duration timeout) && {
  question_timeout_ = timeout;
  return std::move(*this);
}
ClientBuilder ClientBuilder::resource_timeout(Duration timeout) && {
  resource_timeout_ = timeout;
  return std::move(*this);
}
ClientBuilder ClientBuilder::on_redirect(RedirectHandler handler) && {
  on_redirect_ = std::move(handler);
  return std::move(*this);
}
ClientBuilder ClientBuilder::on_challenge(ChallengeHandler handler) && {
  on_challenge_ = std::move(handler);
  return std::move(*this);
}
ClientBuilder ClientBuilder::on_trust(TrustHandler handler) && {
  on_trust_ = std::move(handler);
  return std::move(*this);
}
ClientBuilder ClientBuilder::transport(std::shared_ptr<Transport> transport) && {
  transport_ = std::move(transport);
  return std::move(*this);
}
ClientBuilder ClientBuilder::waits_for_connectivity(bool waits) && {
  waits_for_connectivity_ = waits;
  return std::move(*this);
}

std::string ClientBuilder::debug() const {
  return fmt::format("ClientBuilder {{ redirects: {}, cookies: {}, cache: {}, .. }}",
                     redirects_.debug(), cookies_.debug(), cache_.debug());
}

Client ClientBuilder::build() && {
  auto inner = std::make_shared<ClientInner>();
  // 1. The effective cookie mode: platform cookies need a transport that keeps them.
  inner->cookies = cookies_;
  if (transport_ && cookies_.kind == Cookies::Platform &&
      !transport_->capabilities().platform_cookies) {
    inner->cookies = Cookies::new_jar();
  }
  // 2. The transport configuration, from the builder's own cookie mode.
  TransportConfig& config = inner->config;
  config.cache_enabled = cache_.kind == Cache::Platform;
  config.memory_capacity = cache_.memory;
  config.disk_capacity = cache_.disk;
  config.identity = identity_;
  config.redirects = redirects_;
  config.max_connections_per_host = max_connections_per_host_;
  config.timeout = timeout_;
  config.resource_timeout = resource_timeout_;
  config.platform_cookies = cookies_.kind == Cookies::Platform;
  config.challenge_questions = static_cast<bool>(on_challenge_);
  config.trust_questions = static_cast<bool>(on_trust_) || !trust_.empty();
  config.waits_for_connectivity = waits_for_connectivity_;
  // 3. Base transport and session.
  if (transport_) {
    inner->transport = transport_;
  } else {
    inner->session = session_ ? *session_ : session::Session::global();
    inner->transport = platform_transport(config);
  }
  // 4. Per-client shared state.
  inner->fallback_jar = std::make_shared<CookieJar>();
  inner->transport_cache = std::make_shared<TransportCache>();
  inner->answers = std::make_shared<AnswerList>();
  inner->snapshots = std::make_shared<SnapshotCache>();
  inner->trust = std::move(trust_);
  inner->headers = std::move(headers_);
  inner->redirects = redirects_;
  inner->timeout = timeout_;
  inner->question_timeout = question_timeout_;
  inner->resource_timeout = resource_timeout_;
  inner->on_redirect = std::move(on_redirect_);
  inner->on_challenge = std::move(on_challenge_);
  inner->on_trust = std::move(on_trust_);
  // 5. Capabilities of the base transport.
  inner->capabilities = inner->transport->capabilities();
  return Client(std::move(inner));
}

// ---- client ----

Client::Client() : Client(ClientBuilder().build()) {}

std::shared_ptr<Transport> Client::current_transport() const {
  if (inner_->session) {
    return inner_->session->provider_transport(inner_->config, *inner_->transport_cache);
  }
  return inner_->transport;
}

Capabilities Client::capabilities() const {
  return current_transport()->capabilities();
}

void Client::clear_cache() const {
  current_transport()->clear_cache();
}

std::vector<Cookie> Client::cookies() const {
  switch (inner_->cookies.kind) {
    case Cookies::Jar:
      return inner_->cookies.jar ? inner_->cookies.jar->cookies() : std::vector<Cookie>{};
    case Cookies::Off:
      return {};
    case Cookies::Platform: {
      auto transport = current_transport();
      if (!transport->capabilities().platform_cookies) return inner_->fallback_jar->cookies();
      // Requests a simulation served stored their cookies in the fallback jar: they are listed
      // too, as clear_cookies empties both.
      std::vector<Cookie> listed = transport->cookies();
      std::vector<Cookie> own = inner_->fallback_jar->cookies();
      listed.insert(listed.end(), std::make_move_iterator(own.begin()),
                    std::make_move_iterator(own.end()));
      return listed;
    }
  }
  return {};
}

void Client::clear_cookies() const {
  switch (inner_->cookies.kind) {
    case Cookies::Platform:
      current_transport()->clear_cookies();
      inner_->fallback_jar->clear();
      break;
    case Cookies::Jar:
      if (inner_->cookies.jar) inner_->cookies.jar->clear();
      break;
    case Cookies::Off:
      break;
  }
}

std::string Client::debug() const {
  return fmt::format("Client {{ capabilities: {}, redirects: {}, cookies: {}, .. }}",
                     inner_->capabilities.debug(), inner_->redirects.debug(),
                     inner_->cookies.debug());
}

// ---- per-request copy ----

struct SnapshotCache {
  std::mutex mutex;
  std::shared_ptr<ClientInner> last;
};

std::shared_ptr<ClientInner> ClientInner::snapshot(const ClientInner& client,
                                                   const Request& request) {
  std::shared_ptr<ClientInner> copy;
  if (client.session) {
    session::Resolved resolved = client.session->resolve(client.config, *client.transport_cache,
                                                         request.url(), request.method().text());
    // The copy is a function of the client and the resolved transport alone (the client does
    // not change): a request resolved to the transport of the last copy shares that copy.
    const bool shareable = client.snapshots && !resolved.simulated && !resolved.clock;
    if (shareable) {
      std::lock_guard lock(client.snapshots->mutex);
      const auto& last = client.snapshots->last;
      if (last && last->transport == resolved.transport) return last;
    }
    copy = std::make_shared<ClientInner>(client);
    copy->snapshots = nullptr;
    copy->transport = std::move(resolved.transport);
    copy->clock = std::move(resolved.clock);
    copy->simulated = resolved.simulated;
    copy->capabilities = copy->transport->capabilities();
    if (copy->cookies.kind == Cookies::Platform && !copy->capabilities.platform_cookies) {
      copy->cookies = Cookies::with_jar(client.fallback_jar);
    }
    if (shareable) {
      std::lock_guard lock(client.snapshots->mutex);
      client.snapshots->last = copy;
    }
    return copy;
  } else {
    copy = std::make_shared<ClientInner>(client);
    copy->snapshots = nullptr;
    copy->transport = session::Session::global().observe(client.transport);
    copy->clock = nullptr;
    copy->simulated = false;
  }
  copy->capabilities = copy->transport->capabilities();
  if (copy->cookies.kind == Cookies::Platform && !copy->capabilities.platform_cookies) {
    copy->cookies = Cookies::with_jar(client.fallback_jar);
  }
  return copy;
}

// ---- preparation ----

namespace {

bool is_loopback(const url::Url& url) {
  auto kind = url.host_kind();
  if (kind == url::HostKind::Ipv4) return (*url.ipv4() >> 24) == 127;
  if (kind == url::HostKind::Ipv6) {
    auto address = *url.ipv6();
    return address == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  }
  std::string host = *url.host_name();
  while (!host.empty() && host.back() == '.') host.pop_back();
  return equals_ignore_case(host, "localhost");
}

// A request address read once: its serialised form, its scheme and what is known of its host,
// with the address itself shared for what needs it whole (the cookie jar).
struct ReadUrl {
  std::shared_ptr<const url::Url> url;
  std::string href;
  std::string scheme;
  // Whether the URL has a host that is not empty, and whether that host is a loopback one.
  bool has_host = false;
  bool loopback = false;
};

// Reads the (trimmed) address of a request; none when it does not read. The last few addresses
// read on this thread are kept with their results: a WebDAV item is read, written and read back
// at one address. Reading is a pure function of the text, so a kept result is the one reading
// again would give; the caller gets its own copy, which the next call leaves alone.
std::optional<ReadUrl> read_request_url(std::string_view text) {
  constexpr std::size_t kKept = 4;
  struct Kept {
    std::string text;
    ReadUrl read;
    // The address `read.url` shows, which a later reading into the slot fills again in place
    // once no caller holds it any more.
    std::shared_ptr<url::Url> own;
  };
  thread_local std::array<Kept, kKept> kept;
  thread_local std::size_t next = 0;
  for (const Kept& each : kept) {
    if (each.read.url && each.text == text) return each.read;
  }
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  Kept& slot = kept[next];
  next = (next + 1) % kKept;
  slot.text.assign(text);
  slot.read.href = parsed->href();
  slot.read.scheme = parsed->scheme();
  const auto host = parsed->host();
  slot.read.has_host = host && !host->empty();
  slot.read.loopback = slot.read.has_host && is_loopback(*parsed);
  // Held by the slot alone (`own` and `read.url`): no caller sees the old address any more.
  if (slot.own && slot.own.use_count() == 2) {
    // The count is read relaxed: the fence orders this write after the reads of whichever
    // thread let the last other copy go (its release of the count).
    std::atomic_thread_fence(std::memory_order_acquire);
    *slot.own = std::move(*parsed);
  } else {
    slot.own = std::make_shared<url::Url>(std::move(*parsed));
    slot.read.url = slot.own;
  }
  return slot.read;
}

// The header's name with CR, LF and NUL shown as escapes, for the error text.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::expected<Prepared, HttpError> ClientInner::prepare(const ClientInner& copy,
                                                        const Request& request, bool websocket) {
  // 1–3. The URL: trimmed, absolute, a scheme this exchange speaks, and a host.
  const auto bad_url = [&] { return std::unexpected(HttpError::bad_url(request.url())); };
  std::optional<ReadUrl> read = read_request_url(text::trim(request.url()));
  if (!read) return bad_url();
  const url::Url* parsed = read->url.get();
  const std::string& scheme = read->scheme;
  const bool scheme_ok =
      scheme == "https" || scheme == "http" || (websocket && (scheme == "wss" || scheme == "ws"));
  if (!scheme_ok) return bad_url();
  if (!read->has_host) return bad_url();

  // 4. Network allowances; loopback hosts are always allowed.
  if ((!request.allow_expensive() || !request.allow_constrained()) && !read->loopback) {
    NetworkConditions conditions = copy.transport->network_conditions();
    if (conditions.expensive.value_or(false) && !request.allow_expensive()) {
      return std::unexpected(HttpError::network_restricted(NetworkRestriction::Expensive));
    }
    if (conditions.constrained.value_or(false) && !request.allow_constrained()) {
      return std::unexpected(HttpError::network_restricted(NetworkRestriction::Constrained));
    }
  }

  // 5. Headers: defaults the request does not name, the request's own, Cookie, form type.
  Headers headers;
  // Room for the defaults, the request's own and the two the client may add, in one block.
  headers.reserve(copy.headers.size() + request.headers().size() + 2);
  for (const auto& pair : copy.headers) {
    const bool overridden =
        std::any_of(request.headers().begin(), request.headers().end(),
                    [&](const auto& own) { return equals_ignore_case(own.first, pair.first); });
    if (!overridden) headers.push_back(pair);
  }
  headers.insert(headers.end(), request.headers().begin(), request.headers().end());
  if (copy.cookies.kind == Cookies::Jar && copy.cookies.jar && !find_header(headers, "cookie")) {
    if (auto value = copy.cookies.jar->header_for(*parsed)) headers.emplace_back("Cookie", *value);
  }
  const auto* form = std::get_if<Form>(&request.body());
  if (form && !find_header(headers, "content-type")) {
    headers.emplace_back("Content-Type", form->content_type());
  }
  // A line break or NUL in a header would end it early and let the rest pass as more headers
  // or as a second request.
  for (const auto& [name, value] : headers) {
    if (text::has_line_break_or_nul(name) || text::has_line_break_or_nul(value)) {
      return std::unexpected(HttpError::io(
          fmt::format("header \"{}\" contains a line break or NUL", shown_name(name))));
    }
  }

  // 6. Body.
  PreparedBody body;
  const Payload& payload = request.body();
  if (const auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&payload)) {
    body = *bytes;
  } else if (const auto* stream = std::get_if<StreamBody>(&payload)) {
    body = *stream;
  } else if (const auto* file = std::get_if<FileBody>(&payload)) {
    struct stat info {};
    if (::stat(file->path.c_str(), &info) != 0) {
      return std::unexpected(
          HttpError::io(std::error_code(errno, std::system_category()).message()));
    }
    body = PreparedFile{file->path, static_cast<std::uint64_t>(info.st_size)};
  } else if (form) {
    auto encoded = encode_form(*form);
    if (!encoded) return std::unexpected(encoded.error());
    body = StreamBody{encoded->length, encoded->reader};
  }

  // 7. The exchange.
  Prepared prepared;
  prepared.method = std::string(request.method().text());
  prepared.url = std::move(read->href);
  prepared.headers = std::move(headers);
  prepared.protocols = request.protocols();
  prepared.body = std::move(body);
  prepared.priority = request.priority();
  prepared.timeout = request.timeout().value_or(copy.timeout);
  prepared.allow_expensive = request.allow_expensive();
  prepared.allow_constrained = request.allow_constrained();
  prepared.cache_policy = request.cache_policy();
  prepared.hand_off = request.hand_off();
  return prepared;
}

}  // namespace vesk_part_http::client
