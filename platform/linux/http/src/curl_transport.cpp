// The platform transport of the Linux build, on libcurl: one multi handle per transport, which one
// thread at a time holds and drives, making every libcurl call of its exchanges. Usually that is
// the engine's own thread; but a new exchange started while the handle is idle runs first on the
// thread that starts it, for a short while, so that a quick exchange ends without waking another
// thread. Calls from other threads (demand, cancel, new exchanges) are queued for the holder and
// wake it. HTTPS speaks HTTP/2 where the server offers it (ALPN), HTTP/1.1 otherwise; plain HTTP
// is HTTP/1.1. libcurl follows no redirect and keeps no credentials; server trust is checked by
// OpenSSL with host-name verification always on and, when the client asks, put to the request
// flight as a question, as are the server's Basic, Digest, NTLM and Negotiate challenges, which
// libcurl then answers with the credentials the flight gives. Responses may come from the
// process's response cache (response_cache.hpp), cookies go to the process's cookie file, and an
// exchange waits for the network when it is asked to.
#include "curl_transport.hpp"

#include "curl_library.hpp"
#include "curl_values.hpp"
#include "response_cache.hpp"

#include <vesk_async/thread_start.hpp>
#include <vesk_async/timer_thread.hpp>
#include <vesk_part_http/client/auth.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/client/network_monitor.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_part_http/url.hpp>
#include <vesk_process/storage.hpp>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <wslay/wslay.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace vesk_part_http::platform {

using namespace client;

namespace {

// How libcurl (7.88) ends an HTTP/2 exchange whose answer came before the request's body was all
// sent and whose stream the server then ended (see `ask_again`): a reset stream, or, when the
// server ended it while the body was still going, a short transfer or a failed send or receive.
bool http2_lost_answer(CURLcode code) {
  switch (code) {
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

// libcurl allocates the receive buffer anew for every transfer; freeing a block of 64 KiB or more
// makes the allocator consolidate all its small free blocks, so every request would pay for that
// and for slower small allocations after it. Just under that size still takes most of what one
// read from a socket gives.
constexpr long kReceiveBuffer = 60 * 1024;
// Received bytes are gathered up to this size (or to the end of one round of the multi handle)
// before they go out as one Data event, so that a fast download is not a stream of small pieces.
constexpr std::size_t kPieceSize = 256 * 1024;
// How long a new exchange may run on the thread that starts it before the rest goes to the
// engine's thread: about a round trip to a near server.
constexpr std::chrono::milliseconds kInlineBudget{2};
// Bodies in memory up to this size are sent together with the request head.
constexpr std::size_t kBodyWithHeadLimit = 64 * 1024;
// libcurl's own wait for a server's go-ahead (100 Continue) before it sends a body anyway.
constexpr long kLibcurlGoAheadWaitMs = 1000;
// How long a request asked again waits for the server's go-ahead when it has no time-out.
constexpr std::chrono::milliseconds kGoAheadWaitWithoutTimeout{15000};

std::string os_error_text(int code) {
  return std::system_category().message(code);
}

// The error of an exchange or socket that got no libcurl handle: libcurl could not be loaded,
// or could not make one.
HttpError no_handle_error(std::string_view what) {
  if (!curl_library_loaded()) {
    return HttpError::io(fmt::format("libcurl could not be loaded: {}", curl_library_error()));
  }
  return HttpError::io(fmt::format("no handle for the {}", what));
}

// OpenSSL frees its process-wide state, its locks among it, from an exit handler, while an
// engine's thread may still be winding down its last connections and take one of those locks
// (a lock used after it was freed). Asked before the program's first use of OpenSSL (this runs
// while the program loads), OpenSSL leaves that state to the end of the process instead. A program
// that loads libcrypto at its first call keeps the request until then.
const bool curl_transport_openssl_kept_to_exit =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// libcurl's process-wide state, set up once before the first handle.
void global_init() {
  static const bool done = [] {
    (void)curl_transport_openssl_kept_to_exit;
    // OpenSSL is started before libcurl starts it, so that the request above comes first (in a
    // program that loads libcrypto at its first call, this call loads it and makes the request).
    OPENSSL_init_crypto(0, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// The cookies of every transport made with platform cookies: one jar for the process, kept in
// "vesk-http-cookies.txt" in the data folder (owner-only, rewritten whole through a temporary
// file) and read from it at the first use. Session cookies are never written, so they end with
// the process. Without a data folder the jar is kept in memory only.
CookieJar& platform_jar() {
  static CookieJar* jar = [] {
    auto folder = vesk_process::storage::data_dir();
    if (!folder) return new CookieJar();
    auto* kept = new CookieJar(*folder / "vesk-http-cookies.txt");
    kept->load();
    return kept;
  }();  // lives to the end of the process
  return *jar;
}

// Certificates of an extra authority file, added to the trust store of every TLS connection.
struct ExtraAuthorities {
  std::vector<X509*> certificates;
  ~ExtraAuthorities() {
    for (X509* certificate : certificates) X509_free(certificate);
  }
};

std::shared_ptr<ExtraAuthorities> load_authorities(const std::filesystem::path& file) {
  auto out = std::make_shared<ExtraAuthorities>();
  FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return out;
  while (X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr)) {
    out->certificates.push_back(certificate);
  }
  ERR_clear_error();
  std::fclose(in);
  return out;
}

// True when the PKCS#12 data opens with the passphrase.
bool identity_opens(const Identity& identity) {
  if (!identity.pkcs12_bytes || identity.pkcs12_bytes->empty()) return false;
  const unsigned char* data = identity.pkcs12_bytes->data();
  PKCS12* bundle = d2i_PKCS12(nullptr, &data, static_cast<long>(identity.pkcs12_bytes->size()));
  if (!bundle) {
    ERR_clear_error();
    return false;
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  const bool ok =
      PKCS12_parse(bundle, identity.passphrase.c_str(), &key, &certificate, &others) == 1 && key &&
      certificate;
  EVP_PKEY_free(key);
  X509_free(certificate);
  sk_X509_pop_free(others, X509_free);
  PKCS12_free(bundle);
  ERR_clear_error();
  return ok;
}

// The bounded buffer between a streamed body's writer thread and libcurl's read callback.
struct UploadPipe {
  static constexpr std::size_t kCapacity = 65536;
  std::mutex mutex;
  std::condition_variable space;
  std::deque<std::uint8_t> bytes;
  bool writer_done = false;
  // The exchange is over: the writer stops.
  bool closed = false;
};

class Engine;
class CurlSocket;
struct TransportCore;

}  // namespace

class CurlTransfer;

// What the TLS check of one connection needs: the host name to match, the extra authorities,
// and the exchange that puts the trust question (none: the check's own verdict decides).
struct TrustCheck {
  std::string host;
  bool is_ip = false;
  std::shared_ptr<ExtraAuthorities> authorities;
  CurlTransfer* asker = nullptr;
};

// The exchange options of an easy handle as they were last set. A kept handle's next exchange
// sets only the options whose values differ, so that a run of similar requests pays for a few
// option calls rather than for clearing and setting every one (see `apply_exchange_options`).
// A new handle has libcurl's defaults, which the default values here describe.
struct ExchangeOptions {
  // How the request's method and body are given to libcurl: plain (CURLOPT_HTTPGET), bodiless
  // (CURLOPT_NOBODY), a body in memory sent with the head (CURLOPT_POSTFIELDS), or a body read
  // through the read callback (CURLOPT_UPLOAD).
  enum class Mode : std::uint8_t { Plain, Bodiless, Fields, Upload };
  Mode mode = Mode::Plain;
  std::string url;
  // CURLOPT_CUSTOMREQUEST; empty: none.
  std::string custom;
  const char* fields = nullptr;
  curl_off_t fields_size = -1;
  curl_off_t upload_size = -1;
  long connect_timeout_ms = 0;
  // Wait for a connection being made to the host, which may carry several exchanges (HTTP/2),
  // rather than open another at once (HTTPS only: plain HTTP never multiplexes).
  bool pipe_wait = false;
  // HTTP/2 offered over TLS (what a new handle is configured with), or HTTP/1.1 alone.
  bool http1_only = false;
  // How long libcurl waits for the server's go-ahead to a body when the request asks for one.
  long go_ahead_wait_ms = kLibcurlGoAheadWaitMs;
  // The schemes libcurl answers the server's (or with `proxy_auth`, the proxy's) challenges
  // with, as CURLAUTH_ bits, and the credentials; 0: none.
  long auth = 0;
  bool proxy_auth = false;
  std::string user;
  std::string password;
  // CURLOPT_PROXY and CURLOPT_NOPROXY; none: unset, libcurl then reads the environment itself.
  std::optional<std::string> proxy;
  std::optional<std::string> no_proxy;
};

// The proxy settings of the environment (this platform's system settings), read once when a
// transport is made and given to each exchange, instead of libcurl reading five variables again
// for every exchange. They are chosen as libcurl chooses them: `<scheme>_proxy` (for https also
// HTTPS_PROXY; never HTTP_PROXY, which a CGI request can set), else all_proxy or ALL_PROXY; the
// hosts reached directly from no_proxy or NO_PROXY. An empty variable counts as unset.
struct ProxyEnvironment {
  std::string http;
  std::string https;
  std::string no_proxy;

  static ProxyEnvironment read() {
    const auto first = [](std::initializer_list<const char*> names) {
      for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::string(value);
      }
      return std::string();
    };
    ProxyEnvironment out;
    const std::string all = first({"all_proxy", "ALL_PROXY"});
    out.http = first({"http_proxy"});
    if (out.http.empty()) out.http = all;
    out.https = first({"https_proxy", "HTTPS_PROXY"});
    if (out.https.empty()) out.https = all;
    out.no_proxy = first({"no_proxy", "NO_PROXY"});
    return out;
  }
  // The proxy for a URL of this transport's schemes (http, https); empty: none.
  const std::string& proxy_for(std::string_view url) const {
    return url.size() >= 6 && (url[4] == 's' || url[4] == 'S') ? https : http;
  }
};

// One libcurl easy handle of an engine, kept for later exchanges once one ends. Its callbacks,
// error buffer and TLS check point here, for the handle's whole life; `transfer` names the
// exchange the handle carries now. Engine-thread only, like the exchange fields of CurlTransfer.
struct EasyHandle {
  // A request header list libcurl was given, with the lines it was made of (each ended by a NUL),
  // which tell whether a later exchange can send the same list.
  struct HeaderList {
    std::string lines;
    curl_slist* list = nullptr;
  };
  // Header lists kept for later exchanges: a WebDAV item is read, written and read back with the
  // same few sets of header lines, which need not be built into a list each time.
  static constexpr std::size_t kHeaderLists = 4;

  ~EasyHandle() {
    if (easy) curl_easy_cleanup(easy);
    for (HeaderList& kept : header_lists) curl_slist_free_all(kept.list);
  }

  // The list of these header lines (as `HeaderList::lines` holds them), kept or newly made; none
  // for no lines, or when libcurl could not make one. The list lives as long as the handle or
  // until three other sets of lines have been asked for after it.
  curl_slist* header_list(const std::string& lines) {
    if (lines.empty()) return nullptr;
    for (const HeaderList& kept : header_lists) {
      if (kept.list && kept.lines == lines) return kept.list;
    }
    HeaderList& slot = header_lists[next_header_list];
    next_header_list = (next_header_list + 1) % kHeaderLists;
    curl_slist_free_all(slot.list);
    slot.list = nullptr;
    slot.lines.clear();
    curl_slist* made = nullptr;
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\0', at) + 1) {
      curl_slist* longer = curl_slist_append(made, lines.c_str() + at);
      if (!longer) {
        curl_slist_free_all(made);
        return nullptr;
      }
      made = longer;
    }
    slot.list = made;
    slot.lines = lines;
    return made;
  }

  CURL* easy = nullptr;
  CurlTransfer* transfer = nullptr;
  TrustCheck trust_check;
  ExchangeOptions options;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::array<HeaderList, kHeaderLists> header_lists;
  std::size_t next_header_list = 0;
  // The list CURLOPT_HTTPHEADER was last given (one of `header_lists`, or none).
  curl_slist* header_list_set = nullptr;
};

// One exchange. Fields below `engine-thread only` are touched only by the thread holding the
// engine's multi handle. The records of rare paths (held heads and metrics, questions asked,
// credentials) are held out of line, so that an exchange with its shared count stays within
// 1 KiB: a block the allocator hands out from, and takes back into, its per-thread cache.
class CurlTransfer final : public Transfer, public std::enable_shared_from_this<CurlTransfer> {
 public:
  struct Pending {
    std::optional<Answer> answer;
    // An authentication question, answered without blocking (a trust question blocks the
    // thread that checks the certificate until answered).
    bool auth = false;
  };

  CurlTransfer(std::shared_ptr<TransportCore> core, EventSink sink, bool trust_questions)
      : core_(std::move(core)), trust_questions_(trust_questions) {
    state_.sink = std::make_shared<EventSink>(std::move(sink));
  }
  ~CurlTransfer() override;

  void demand(std::uint32_t count) override;
  void answer(std::uint64_t id, Answer answer) override;
  void cancel() override;

  void emit(Event&& event) {
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = state_.sink;
    }
    if (sink) (*sink)(std::move(event));
  }
  // Engine-thread only, like every caller.
  void sent(std::uint64_t count, std::optional<std::uint64_t> expected) {
    // libcurl reports the same count on many rounds: only a higher one is worth the lock.
    if (count > sent_mark_) sent_higher(count, expected);
  }
  void sent_higher(std::uint64_t count, std::optional<std::uint64_t> expected) {
    if (!raise_mark(sent_mark_, count)) return;
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      if (!raise_mark(state_.sent, count)) return;
      sink = state_.sink;
    }
    if (sink) (*sink)(events::Sent{expected, count});
  }
  // Delivers Finished or Failed once; an error also ends the libcurl exchange unless the engine
  // has already taken it out (`removed`).
  void finish_result(std::optional<HttpError> error, bool removed = false);
  // Puts the trust question and blocks until it is answered, cancelled or the exchange ends.
  Answer ask_trust(ServerTrust trust);
  // Puts an authentication question; its answer arrives later through `answer`. False when the
  // exchange has already ended or was cancelled.
  bool ask_auth(AuthQuestion question);
  bool sink_present() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(state_.sink);
  }
  // Takes the sink back from an exchange that never reached the engine (its start failed).
  EventSink take_sink() {
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = std::exchange(state_.sink, nullptr);
    }
    return sink ? std::move(*sink) : EventSink();
  }

  // ---- engine-thread only ----
  CURL* easy = nullptr;
  // The handle `easy` belongs to; the engine owns it (kept for later exchanges or cleaned up).
  EasyHandle* handle = nullptr;
  // The exchange's URL: the kept request's own (`replay`), or `own_url` for a request that is
  // not kept.
  std::string_view url;
  std::string own_url;
  HeadReader head_reader;
  bool keeps_cookies = false;
  std::shared_ptr<const Bytes> body_bytes;
  std::size_t body_offset = 0;
  int body_file = -1;
  // What is left to read of a file body's announced length.
  std::uint64_t body_file_left = 0;
  std::shared_ptr<UploadPipe> pipe;
  bool receive_paused = false;
  // Received bytes not yet handed over.
  Bytes pending;
  // The body length the last head announced, which sizes the first buffer of a short body.
  std::optional<std::uint64_t> body_length;
  bool send_paused = false;
  bool in_multi = false;
  bool timed_out = false;
  // Set when the exchange is armed (and on every sign of progress).
  std::chrono::steady_clock::time_point last_activity{};
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  std::chrono::nanoseconds idle_limit{0};
  std::optional<std::string> tls_version;
  // The URL is a plain "http:" one: its heads come over no TLS connection to ask about.
  bool plain_http = false;
  // The host the URL names, set once when the request starts.
  std::string host;
  bool is_ip = false;
  // With a limit of exchanges per host: the host's key (a hash of the scheme and authority; two
  // hosts that share one only share their places), and whether this exchange holds a place.
  std::size_t host_key = 0;
  bool gated = false;

  // The request as prepared, kept to be sent again: with credentials when the client answers
  // authentication questions (`asks_auth`), or once more when its answer was lost (below).
  std::optional<Prepared> replay;
  bool asks_auth = false;
  // A server may answer before it has read the request's body (a PUT into a missing folder, a
  // body too large, a refused login) and end the stream or the connection. libcurl (7.88) then
  // fails the exchange with the answer unread: over HTTP/2 whenever the body is still being sent
  // when the stream ends, over HTTP/1.1 when the server's reset of the connection beats the answer
  // to libcurl's next send. A request whose method may be repeated and whose body can be read
  // again (`may_ask_again`) and which has not delivered a head is then asked once more, over
  // HTTP/1.1 (`http1_only`), waiting for the server's go-ahead (100 Continue) before it sends its
  // body (`ask_go_ahead`): the server's early answer comes before any of the body is sent.
  bool may_ask_again = false;
  bool http1_only = false;
  bool ask_go_ahead = false;
  // The body's length when it is in memory or in a file (none for a streamed body or none).
  std::optional<std::uint64_t> upload_length;
  // The request asks for the server's go-ahead before its body: ours, or its own Expect line.
  bool go_ahead_asked = false;
  // A head went to the flight in this exchange.
  bool head_delivered = false;
  // Credentials answers sent so far for this request.
  std::uint32_t auth_answers = 0;
  // The schemes (CURLAUTH_ bits, 0 for none) and credentials libcurl answers the server's (or the
  // proxy's) challenges with in this exchange.
  long auth_schemes = 0;
  bool auth_proxy = false;
  struct Credentials {
    std::string user;
    std::string password;
  };
  // None until the client gives credentials: an empty user and password.
  std::unique_ptr<Credentials> auth_credentials;
  // The question asked about the held challenge.
  std::unique_ptr<AuthQuestion> asked;
  // A head held back with its body: a challenge that may become a question; while libcurl
  // answers challenges itself, a head that may not be the last; a refusal of the go-ahead this
  // request asked for (417), after which libcurl sends the request again without asking; or an
  // answer that came while the body was still being sent, which a failed send may still lose.
  // All but the second wait with their body (up to `kHeldBodyLimit`) for the exchange's end
  // (`hold_to_end`); the second goes on once a body starts.
  std::unique_ptr<Head> held_head;
  Bytes held_body;
  bool hold_to_end = false;
  std::unique_ptr<Metrics> held_metrics;

  // The response cache. The request is a GET whose answer may be kept (its headers as sent);
  // the stored response it revalidates, and that response refreshed by a 304.
  bool cache_request = false;
  Headers cache_request_headers;
  std::shared_ptr<const StoredResponse> revalidating;
  std::shared_ptr<const StoredResponse> refreshed_entry;
  // The answer is kept (its head and body as collected, up to `cache_limit` bytes), or the
  // stored response it replaces is dropped.
  bool store_answer = false;
  bool drop_stored = false;
  std::unique_ptr<Head> stored_head;
  Bytes cache_body;
  std::uint64_t cache_limit = 0;
  // A method that changes the resource: a success drops the URL's stored response.
  bool unsafe_method = false;
  std::uint16_t final_status = 0;
  WallTime request_time{};
  WallTime response_time{};

  // Waiting for the network (any thread): set while parked, taken by whichever of the network's
  // return, the time-out or a cancel comes first.
  std::atomic<bool> waiting{false};
  std::atomic<std::uint64_t> wait_timer{0};

  bool trust_questions() const { return trust_questions_; }
  bool trust_declined() {
    std::lock_guard lock(mutex_);
    return state_.trust_declined;
  }
  bool cancelled() {
    std::lock_guard lock(mutex_);
    return state_.cancelled;
  }
  // Takes one unit of credit for a chunk; false when there is none (the receiver is full).
  bool take_credit(std::shared_ptr<EventSink>& sink) {
    std::lock_guard lock(mutex_);
    sink = state_.sink;
    if (!sink) return true;
    if (state_.credit == 0) {
      state_.starved = true;
      return false;
    }
    --state_.credit;
    return true;
  }
  std::uint32_t credit() {
    std::lock_guard lock(mutex_);
    return state_.credit;
  }
  // Hands the gathered bytes over when the receiver has credit (or always, with `force`, at the
  // end of the exchange). False when they stay gathered for lack of credit.
  bool flush(bool force) {
    if (pending.empty()) return true;
    std::shared_ptr<EventSink> sink;
    if (!take_credit(sink) && !force) return false;
    Bytes piece = std::move(pending);
    pending = Bytes();
    if (sink) (*sink)(events::Data{std::move(piece)});
    return true;
  }
  const std::shared_ptr<Engine>& engine() const;
  const std::shared_ptr<TransportCore>& core() const { return core_; }

 private:
  struct State {
    std::shared_ptr<EventSink> sink;
    // The open questions by id (a few at most: a list).
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Pending>>> questions;
    std::uint64_t last_question_id = 0;
    std::uint64_t sent = 0;
    std::uint32_t credit = 0;
    bool trust_declined = false;
    bool cancelled = false;
    // Finished or Failed was delivered: nothing more reaches the engine for this exchange.
    bool finished = false;
    // The engine holds received bytes (or has paused receiving) for lack of credit: new credit
    // must reach it. Without this, credit is simply taken when the next bytes arrive.
    bool starved = false;
  };
  std::shared_ptr<TransportCore> core_;
  const bool trust_questions_;
  // The highest count `sent` was given (engine-thread only).
  std::uint64_t sent_mark_ = 0;
  std::mutex mutex_;
  std::condition_variable answered_;
  State state_;
};

namespace {

// ---- the cache and held heads, on the thread holding the engine ----

// A held challenge's body is kept up to this size; a longer one goes on as the answer.
constexpr std::size_t kHeldBodyLimit = 1024 * 1024;

// The head of a stored response served for `url`: its length is known unless the body was
// stored decoded from a content coding (as libcurl hands bodies over).
Head cached_head(const StoredResponse& stored, std::string_view url) {
  Head head;
  head.status = stored.status;
  head.headers = stored.headers;
  head.url = url;
  const auto encoding = find_header(stored.headers, "content-encoding");
  if (!encoding || equals_ignore_case(*encoding, "identity")) {
    head.expected_length = stored.body ? stored.body->size() : 0;
  }
  return head;
}

// Sends a final head on to the flight through the cache: a 304 answering a revalidation becomes
// the stored response with its headers refreshed, and an answer the cache may keep starts being
// collected.
void deliver_head(CurlTransfer& transfer, Head&& head) {
  transfer.head_delivered = true;
  transfer.final_status = head.status;
  // When the answer was received matters only to the cache (no clock read without it).
  if (transfer.cache_request || transfer.revalidating) transfer.response_time = wall_now();
  if (transfer.revalidating && head.status == 304) {
    auto updated = std::make_shared<const StoredResponse>(refreshed(
        *transfer.revalidating, head.headers, transfer.request_time, transfer.response_time));
    transfer.refreshed_entry = updated;
    Head served = cached_head(*updated, transfer.url);
    if (updated->body && !updated->body->empty()) {
      transfer.pending.insert(transfer.pending.end(), updated->body->begin(), updated->body->end());
    }
    transfer.emit(std::move(served));
    return;
  }
  if (transfer.cache_request) {
    transfer.store_answer =
        storable("GET", transfer.cache_request_headers, head.status, head.headers) &&
        (freshness_lifetime(head.status, head.headers, transfer.response_time) > Duration::zero() ||
         find_header(head.headers, "etag") || find_header(head.headers, "last-modified"));
    if (transfer.store_answer) {
      transfer.stored_head = std::make_unique<Head>(head);
    } else if (transfer.revalidating) {
      transfer.drop_stored = true;
    }
  }
  transfer.emit(std::move(head));
}

// Keeps a piece of the body for the cache while the answer is to be kept and within its limit.
void collect_for_cache(CurlTransfer& transfer, const char* data, std::size_t length) {
  if (!transfer.store_answer) return;
  if (transfer.cache_body.size() + length > transfer.cache_limit) {
    transfer.store_answer = false;
    Bytes().swap(transfer.cache_body);
    return;
  }
  transfer.cache_body.insert(transfer.cache_body.end(), data, data + length);
}

// Sends the held head on, with the body held for it.
void release_held(CurlTransfer& transfer) {
  if (!transfer.held_head) return;
  Head head = std::move(*transfer.held_head);
  transfer.held_head.reset();
  transfer.hold_to_end = false;
  Bytes body = std::move(transfer.held_body);
  transfer.held_body = Bytes();
  deliver_head(transfer, std::move(head));
  if (!body.empty()) {
    collect_for_cache(transfer, reinterpret_cast<const char*>(body.data()), body.size());
    transfer.pending.insert(transfer.pending.end(), body.begin(), body.end());
  }
}

// The question for a held 401 or 407 whose challenges include one the transport answers itself
// (Digest, then NTLM, Basic and Negotiate, in that preference); none for any other head.
std::optional<AuthQuestion> native_question(const CurlTransfer& transfer) {
  if (!transfer.asks_auth || !transfer.held_head) return std::nullopt;
  const Head& head = *transfer.held_head;
  if (head.status != 401 && head.status != 407) return std::nullopt;
  const bool proxy = head.status == 407;
  std::vector<ParsedChallenge> challenges;
  for (const auto& [name, value] : head.headers) {
    if (equals_ignore_case(name, proxy ? "proxy-authenticate" : "www-authenticate")) {
      parse_value(value, challenges);
    }
  }
  const ParsedChallenge* chosen = nullptr;
  int best = 0;
  for (const ParsedChallenge& challenge : challenges) {
    int rank = 0;
    switch (challenge.scheme.kind) {
      case Scheme::Digest:
        rank = 4;
        break;
      case Scheme::Ntlm:
        rank = 3;
        break;
      case Scheme::Basic:
        rank = 2;
        break;
      case Scheme::Negotiate:
        rank = 1;
        break;
      default:
        break;
    }
    if (rank > best) {
      best = rank;
      chosen = &challenge;
    }
  }
  if (!chosen) return std::nullopt;
  AuthQuestion question;
  question.host = transfer.host;
  question.realm = chosen->param("realm");
  question.scheme = chosen->scheme;
  question.previous_failures = transfer.auth_answers;
  if (auto url = url::Url::parse(transfer.url)) {
    question.port = url->port_or_known_default().value_or(0);
  }
  question.proxy = proxy;
  return question;
}

// The cache's part once an exchange ended well: the refreshed or new answer kept, a replaced one
// dropped, and the URL's stored answer dropped after a successful change of the resource.
void settle_cache(CurlTransfer& transfer) {
  if (!transfer.cache_request && !transfer.unsafe_method) return;
  ResponseCache& cache = ResponseCache::shared();
  if (transfer.refreshed_entry) {
    cache.store(*transfer.refreshed_entry, transfer.cache_request_headers);
  } else if (transfer.store_answer && transfer.stored_head) {
    StoredResponse response;
    response.url.assign(transfer.url);
    response.status = transfer.stored_head->status;
    response.headers = std::move(transfer.stored_head->headers);
    response.request_time = transfer.request_time;
    response.response_time = transfer.response_time;
    response.body = std::make_shared<const Bytes>(std::move(transfer.cache_body));
    cache.store(std::move(response), transfer.cache_request_headers);
  } else if (transfer.drop_stored) {
    cache.invalidate(transfer.url);
  }
  if (transfer.unsafe_method && transfer.final_status >= 200 && transfer.final_status < 400) {
    cache.invalidate(transfer.url);
  }
  transfer.store_answer = false;
  transfer.stored_head.reset();
}

// Whether an exchange that failed with `code` may have lost an answer the server sent before it
// read the body (see `may_ask_again`), and may be asked once more for it. Over HTTPS the exchange
// may have spoken HTTP/2, where libcurl reports the loss in several ways; over HTTP/1.1 it is a
// failed send of a body.
bool answer_lost(CurlTransfer& transfer, CURLcode code) {
  if (!transfer.may_ask_again || transfer.ask_go_ahead || transfer.head_delivered ||
      transfer.timed_out || transfer.cancelled() || transfer.trust_declined()) {
    return false;
  }
  if (!transfer.http1_only && !transfer.plain_http) return http2_lost_answer(code);
  return code == CURLE_SEND_ERROR && transfer.upload_length.value_or(0) > 0;
}

// Whether libcurl has yet to send some of the exchange's body (in memory or in a file).
bool upload_unfinished(CurlTransfer& transfer) {
  if (transfer.upload_length.value_or(0) == 0) return false;
  curl_off_t sent = 0;
  curl_info(transfer.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
  return sent < 0 || static_cast<std::uint64_t>(sent) < *transfer.upload_length;
}

// A WebSocket connection that the engine drives once libcurl has connected it.
class EngineSocket {
 public:
  virtual ~EngineSocket() = default;
  // libcurl finished connecting (or failed to).
  virtual void connected(CURLcode code) = 0;
  // Moves bytes as far as they go without waiting; false once the connection is over.
  virtual bool pump() = 0;
  // The socket to wait on and the events wanted (0: nothing to wait for here).
  virtual short wanted_events() = 0;
  virtual curl_socket_t fd() = 0;
  CURL* easy = nullptr;
};

// The thread that owns a multi handle and every easy handle in it.
class Engine : public std::enable_shared_from_this<Engine> {
 public:
  Engine() {
    global_init();
    multi_ = curl_multi_init();
  }
  ~Engine() {
    for (EasyHandle* handle : spare_) destroy(handle);
    if (multi_) curl_multi_cleanup(multi_);
  }

  // An easy handle for a new exchange: one that an earlier exchange left (true: it keeps the
  // options all exchanges share, and those of the exchange before as its record says), or a new
  // one (false); none when libcurl cannot make one.
  std::pair<EasyHandle*, bool> take_easy() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        EasyHandle* handle = spare_.back();
        spare_.pop_back();
        return {handle, true};
      }
    }
    CURL* easy = curl_easy_init();
    if (!easy) return {nullptr, false};
    auto* handle = new EasyHandle;
    handle->easy = easy;
    return {handle, false};
  }

  static void destroy(EasyHandle* handle) { delete handle; }

  // At most `count` exchanges with one host at a time: HTTP/1.1 connections, or streams of one
  // HTTP/2 connection, which libcurl's own limit (of connections) would not count. Set before
  // the first exchange.
  void set_max_host_connections(std::uint32_t count) {
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(count));
    host_limit_ = count;
  }

  // Runs `command` on the engine's thread; dropped once the engine has stopped.
  void post(std::move_only_function<void(Engine&)> command) {
    bool start = false;
    bool wake = false;
    bool notify = false;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      commands_.push_back(std::move(command));
      if (!running_) {
        running_ = true;
        start = true;
      }
      if (held_) {
        wake = take_wake_locked();
      } else {
        notify = !start;
      }
    }
    if (start) start_thread();
    if (wake) curl_multi_wakeup(multi_);
    if (notify) idle_.notify_one();
  }

  // The transport is gone: the thread ends once its exchanges have.
  void release() {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      if (held_) wake = take_wake_locked();
    }
    if (wake) curl_multi_wakeup(multi_);
    idle_.notify_one();
  }

  // Takes the multi handle for the calling thread when nothing else is in it, nothing is queued
  // for it and nobody holds it, so that a new exchange can be run on the thread that starts it
  // (see `drive_inline`). After exchanges that did not finish there, a few starts go to the
  // engine's thread directly, more after each further miss, so that a slow server does not hold
  // up every caller; a lone miss between exchanges that did finish (the server or this thread
  // held up for a moment) sends none there.
  bool try_hold() {
    std::lock_guard lock(mutex_);
    if (held_ || busy_ || !commands_.empty() || released_ || stopped_) return false;
    if (inline_skips_ > 0) {
      --inline_skips_;
      return false;
    }
    held_ = true;
    return true;
  }

  // Runs a new exchange on the calling thread, which holds the multi handle (`try_hold`), for at
  // most `budget`: a short exchange is done before this returns, with no other thread involved.
  // Whatever is left then (an exchange still running, commands that others queued meanwhile) goes
  // to the engine's thread, as does the exchange once it waits for its receiver or its body.
  void drive_inline(const std::shared_ptr<CurlTransfer>& transfer,
                    std::chrono::steady_clock::duration budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    add(transfer);
    for (;;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      flush_round();
      read_messages();
      if (transfers_.empty() && sockets_.empty()) break;
      if (transfer->receive_paused || transfer->send_paused) break;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      {
        std::lock_guard lock(mutex_);
        if (!commands_.empty() || released_) break;
        polling_ = true;
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
      {
        std::lock_guard lock(mutex_);
        polling_ = false;
        woken_ = false;
      }
    }
    let_go(transfer->in_multi);
  }

  void add(const std::shared_ptr<CurlTransfer>& transfer) {
    if (!transfer->sink_present()) {
      discard(*transfer);
      return;
    }
    if (host_limit_ > 0 && !transfer->gated) {
      HostSlot& slot = hosts_[transfer->host_key];
      if (slot.running >= host_limit_) {
        // Started when one of the host's exchanges ends.
        slot.waiting.push_back(transfer);
        return;
      }
      ++slot.running;
      transfer->gated = true;
    }
    if (spare_entry_.empty()) {
      transfers_[transfer->easy] = transfer;
    } else {
      // The entry the last removed exchange left: no allocation for the map's node.
      spare_entry_.key() = transfer->easy;
      spare_entry_.mapped() = transfer;
      const auto placed = transfers_.insert(std::move(spare_entry_));
      if (!placed.inserted) placed.position->second = transfer;
      spare_entry_ = {};
    }
    transfer->in_multi = true;
    curl_multi_add_handle(multi_, transfer->easy);
  }

  void add_socket(const std::shared_ptr<EngineSocket>& socket) {
    sockets_[socket->easy] = socket;
    curl_multi_add_handle(multi_, socket->easy);
  }

  // Takes the exchange out of the multi handle and frees its libcurl state.
  void remove(CurlTransfer& transfer) {
    if (!transfer.easy) return;
    CURL* easy = transfer.easy;
    if (transfer.in_multi) curl_multi_remove_handle(multi_, easy);
    transfer.in_multi = false;
    auto found = transfers_.find(easy);
    std::shared_ptr<CurlTransfer> keep;
    if (found != transfers_.end()) {
      keep = std::move(found->second);
      spare_entry_ = transfers_.extract(found);
    }
    discard(transfer);
    release_place(transfer);
  }

  // Gives the exchange's place with its host to the next one waiting for it.
  void release_place(CurlTransfer& transfer) {
    if (!transfer.gated) return;
    transfer.gated = false;
    auto found = hosts_.find(transfer.host_key);
    if (found == hosts_.end()) return;
    if (found->second.running > 0) --found->second.running;
    while (!found->second.waiting.empty() && found->second.running < host_limit_) {
      std::shared_ptr<CurlTransfer> next = std::move(found->second.waiting.front());
      found->second.waiting.pop_front();
      add(next);
      found = hosts_.find(transfer.host_key);
    }
  }

  void refresh_pause(CurlTransfer& transfer) {
    if (!transfer.easy || !transfer.in_multi) return;
    int mask = 0;
    transfer.flush(false);
    if (transfer.receive_paused && transfer.credit() > 0) transfer.receive_paused = false;
    if (transfer.receive_paused) mask |= CURLPAUSE_RECV;
    if (transfer.send_paused) {
      std::lock_guard lock(transfer.pipe->mutex);
      if (!transfer.pipe->bytes.empty() || transfer.pipe->writer_done) {
        transfer.send_paused = false;
      }
    }
    if (transfer.send_paused) mask |= CURLPAUSE_SEND;
    transfer.last_activity = std::chrono::steady_clock::now();
    curl_easy_pause(transfer.easy, mask);
  }

 private:
  // Frees the exchange's libcurl state. An easy handle that is not in the multi handle is kept
  // for a later exchange (a few at most); one still in it is cleaned up.
  void discard(CurlTransfer& transfer) {
    if (EasyHandle* handle = transfer.handle) {
      transfer.handle = nullptr;
      transfer.easy = nullptr;
      handle->transfer = nullptr;
      handle->trust_check.asker = nullptr;
      if (transfer.in_multi) {
        destroy(handle);
      } else {
        keep_spare(handle);
      }
    }
    if (transfer.body_file >= 0) ::close(transfer.body_file);
    transfer.body_file = -1;
    if (transfer.pipe) {
      {
        std::lock_guard lock(transfer.pipe->mutex);
        transfer.pipe->closed = true;
      }
      transfer.pipe->space.notify_all();
    }
  }

  void keep_spare(EasyHandle* handle) {
    {
      std::lock_guard lock(mutex_);
      if (spare_.size() < kSpareHandles) {
        spare_.push_back(handle);
        return;
      }
    }
    destroy(handle);
  }

  void complete(CURL* easy, CURLcode code) {
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) return;
    std::shared_ptr<CurlTransfer> transfer = found->second;
    std::optional<HttpError> error;
    if (code == CURLE_OK && transfer->held_head && !transfer->cancelled()) {
      // A challenge the client may answer becomes a question, and the request waits for it
      // out of the engine; any other held head goes on now.
      if (auto question = native_question(*transfer)) {
        curl_off_t uploaded = 0;
        curl_info(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        transfer->held_metrics = std::make_unique<Metrics>(metrics_of(*transfer, uploaded));
        transfer->asked = std::make_unique<AuthQuestion>(*question);
        remove(*transfer);
        if (!transfer->ask_auth(std::move(*question))) {
          transfer->finish_result(HttpError::cancelled(), true);
        }
        return;
      }
      release_held(*transfer);
    }
    if (code != CURLE_OK && answer_lost(*transfer, code)) {
      // The request once more, over HTTP/1.1 and after the server's go-ahead (see
      // `may_ask_again`); what this exchange held of an answer goes.
      remove(*transfer);
      ask_again(transfer);
      return;
    }
    if (code == CURLE_OK) transfer->flush(true);
    if (transfer->cancelled()) {
      error = transfer->trust_declined() ? HttpError::tls("the server is not trusted")
                                         : HttpError::cancelled();
    } else if (code != CURLE_OK) {
      if (transfer->timed_out) {
        error = HttpError::timeout();
      } else if (transfer->trust_declined()) {
        error = HttpError::tls("the server is not trusted");
      } else {
        error = map_error(code, transfer->handle->error_buffer);
      }
    } else {
      curl_off_t uploaded = 0;
      curl_info(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      if (uploaded > 0) {
        curl_off_t upload_total = -1;
        curl_info(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_total);
        transfer->sent(
            static_cast<std::uint64_t>(uploaded),
            upload_total > 0 ? std::optional<std::uint64_t>(upload_total) : std::nullopt);
      }
      Event event(std::in_place_type<Metrics>);
      fill_metrics(*transfer, uploaded, std::get<Metrics>(event));
      transfer->emit(std::move(event));
      // Kept before the end is reported, so that a request made after it finds the answer.
      settle_cache(*transfer);
    }
    remove(*transfer);
    transfer->finish_result(std::move(error), true);
  }

  // The credentials, cancel or default the flight gave to an authentication question.
 public:
  void answer_auth(const std::shared_ptr<CurlTransfer>& transfer, Answer answer);
  // Sends the request of an exchange whose answer was lost once more, over HTTP/1.1 and after the
  // server's go-ahead.
  void ask_again(const std::shared_ptr<CurlTransfer>& transfer);

 private:
  // `uploaded`: the body bytes libcurl sent.
 public:
  static Metrics metrics_of(CurlTransfer& transfer, curl_off_t uploaded) {
    Metrics metrics;
    fill_metrics(transfer, uploaded, metrics);
    return metrics;
  }
  // `metrics_of` into a record made by the caller (one made inside the event it goes out in).
  static void fill_metrics(CurlTransfer& transfer, curl_off_t uploaded, Metrics& metrics) {
    CURL* easy = transfer.easy;
    // libcurl's look-up found once for the dozen figures.
    const CurlGetInfo getinfo = curl_getinfo_function();
    const auto info = [getinfo, easy](CURLINFO what, auto* into) {
      return getinfo ? getinfo(easy, what, into) : CURLE_FAILED_INIT;
    };
    long request_size = 0;
    long header_size = 0;
    curl_off_t downloaded = 0;
    info(CURLINFO_REQUEST_SIZE, &request_size);
    info(CURLINFO_HEADER_SIZE, &header_size);
    info(CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    metrics.request_bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(0, request_size)) +
                            static_cast<std::uint64_t>(std::max<curl_off_t>(0, uploaded));
    metrics.response_bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(0, header_size)) +
                             static_cast<std::uint64_t>(std::max<curl_off_t>(0, downloaded));
    long version = 0;
    info(CURLINFO_HTTP_VERSION, &version);
    switch (version) {
      case CURL_HTTP_VERSION_1_0:
        metrics.protocol = "http/1.0";
        break;
      case CURL_HTTP_VERSION_1_1:
        metrics.protocol = "http/1.1";
        break;
      case CURL_HTTP_VERSION_2_0:
        metrics.protocol = "h2";
        break;
      case CURL_HTTP_VERSION_3:
        metrics.protocol = "h3";
        break;
      default:
        break;
    }
    char* address = nullptr;
    if (info(CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address && *address) {
      metrics.remote_address = address;
    }
    metrics.tls_version = transfer.tls_version;
    CurlTimes times;
    curl_off_t value = 0;
    info(CURLINFO_NUM_CONNECTS, &times.new_connections);
    // The lookup, connect and TLS times describe a connection made for this exchange; on a reused
    // one they are not asked for (the durations leave them out).
    if (times.new_connections > 0) {
      if (info(CURLINFO_NAMELOOKUP_TIME_T, &value) == CURLE_OK)
        times.name_lookup = value;
      if (info(CURLINFO_CONNECT_TIME_T, &value) == CURLE_OK)
        times.connect = value;
      if (info(CURLINFO_APPCONNECT_TIME_T, &value) == CURLE_OK)
        times.tls_connect = value;
    }
    if (info(CURLINFO_STARTTRANSFER_TIME_T, &value) == CURLE_OK)
      times.start_transfer = value;
    if (info(CURLINFO_TOTAL_TIME_T, &value) == CURLE_OK) times.total = value;
    fill_durations(times, metrics);
    metrics.reused_connection = times.new_connections == 0;
  }

 private:
  // What one round gathered goes out now rather than waiting for more.
  void flush_round() {
    // Most rounds gathered nothing (a request went out, or only a head came in).
    const bool gathered = std::any_of(transfers_.begin(), transfers_.end(), [](const auto& each) {
      return !each.second->pending.empty();
    });
    if (!gathered) return;
    if (transfers_.size() == 1) {
      // The usual case, one exchange: no list. The receiver may end it, which takes it out of
      // the map, so it is held here while its bytes go.
      const std::shared_ptr<CurlTransfer> only = transfers_.begin()->second;
      only->flush(false);
      return;
    }
    std::vector<std::shared_ptr<CurlTransfer>> current;
    current.reserve(transfers_.size());
    for (const auto& [easy, transfer] : transfers_) current.push_back(transfer);
    for (const auto& transfer : current) transfer->flush(false);
  }

  // Ends the exchanges (and connects the sockets) that libcurl reports done.
  void read_messages() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      if (auto socket = sockets_.find(message->easy_handle); socket != sockets_.end()) {
        std::shared_ptr<EngineSocket> keep = socket->second;
        keep->connected(message->data.result);
      } else {
        complete(message->easy_handle, message->data.result);
      }
    }
  }

  void start_thread() {
    auto self = shared_from_this();
    if (vesk_async::start_detached_thread("vesk-http-curl", [self] { self->run(); })) return;
    std::deque<std::move_only_function<void(Engine&)>> dropped;
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      stopped_ = true;
      dropped.swap(commands_);
    }
  }

  // A thread that ran exchanges inline gives the multi handle back, handing what is left in it to
  // the engine's thread. `missed`: its own exchange did not finish there.
  void let_go(bool missed) {
    bool start = false;
    bool let_go_now = false;
    bool notify_now = false;
    {
      std::lock_guard lock(mutex_);
      if (missed && inline_missed_) {
        inline_penalty_ = std::min<std::uint32_t>(std::max<std::uint32_t>(1, inline_penalty_ * 2),
                                                  kMaxInlinePenalty);
        inline_skips_ = inline_penalty_;
      } else if (!missed) {
        inline_penalty_ = 0;
      }
      inline_missed_ = missed;
      const bool work = !transfers_.empty() || !sockets_.empty() || !commands_.empty();
      if (work && !running_ && !stopped_) {
        running_ = true;
        start = true;
      }
      if (!start && !(stopped_ && !transfers_.empty())) {
        // No thread to start and nothing to end here: the handle is let go at once, under the
        // same lock (as the steps below would do).
        busy_ = !transfers_.empty() || !sockets_.empty();
        held_ = false;
        notify_now = busy_ || !commands_.empty() || released_;
        let_go_now = true;
      }
    }
    if (let_go_now) {
      if (notify_now) idle_.notify_one();
      return;
    }
    if (start) start_thread();
    bool stopped;
    {
      std::lock_guard lock(mutex_);
      stopped = stopped_;
    }
    // No thread could be started: what is still in the multi handle ends here.
    if (stopped && !transfers_.empty()) {
      std::vector<std::shared_ptr<CurlTransfer>> left;
      for (const auto& [easy, transfer] : transfers_) left.push_back(transfer);
      for (const auto& transfer : left) {
        remove(*transfer);
        transfer->finish_result(HttpError::io(os_error_text(EAGAIN)), true);
      }
    }
    bool notify;
    {
      std::lock_guard lock(mutex_);
      busy_ = !transfers_.empty() || !sockets_.empty();
      held_ = false;
      notify = busy_ || !commands_.empty() || released_;
    }
    if (notify) idle_.notify_one();
  }

  // The engine's thread: waits until there is work and nobody else holds the multi handle, then
  // drives it until it is empty again; ends once the transport is gone and nothing is left.
  void run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return !held_ && (busy_ || !commands_.empty() || released_); });
        if (!busy_ && commands_.empty()) {
          stopped_ = true;
          break;
        }
        held_ = true;
      }
      drive();
    }
    // Exchanges still queued for adding when the engine stopped.
    for (auto& [easy, transfer] : transfers_) discard(*transfer);
    transfers_.clear();
    for (auto& [easy, socket] : sockets_) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      socket->easy = nullptr;
    }
    sockets_.clear();
  }

  // Runs the queued commands and the multi handle until no exchange or socket is left in it and
  // nothing is queued, then lets the handle go.
  void drive() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        running_commands_.swap(commands_);
      }
      for (auto& command : running_commands_) command(*this);
      running_commands_.clear();
      if (transfers_.empty() && sockets_.empty()) {
        std::lock_guard lock(mutex_);
        if (commands_.empty()) {
          busy_ = false;
          held_ = false;
          return;
        }
        continue;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      flush_round();
      read_messages();
      std::vector<curl_waitfd> waits;
      if (!sockets_.empty()) {
        std::vector<std::shared_ptr<EngineSocket>> current;
        for (const auto& [easy, socket] : sockets_) current.push_back(socket);
        for (const auto& socket : current) {
          if (!socket->pump()) {
            curl_multi_remove_handle(multi_, socket->easy);
            curl_easy_cleanup(socket->easy);
            sockets_.erase(socket->easy);
            socket->easy = nullptr;
            continue;
          }
          if (const short events = socket->wanted_events(); events != 0) {
            waits.push_back(curl_waitfd{socket->fd(), events, 0});
          }
        }
      }
      if (transfers_.empty() && sockets_.empty()) continue;
      {
        std::lock_guard lock(mutex_);
        if (!commands_.empty()) continue;
        polling_ = true;
      }
      curl_multi_poll(multi_, waits.data(), static_cast<unsigned>(waits.size()), 1000, nullptr);
      {
        std::lock_guard lock(mutex_);
        polling_ = false;
        woken_ = false;
      }
    }
  }

  // Whether the thread needs waking for new work: only while it waits in the poll (it looks at
  // the queue before waiting otherwise), and only once per wait.
  bool take_wake_locked() {
    if (!polling_ || woken_) return false;
    woken_ = true;
    return true;
  }

  // Starts skipped after an inline miss grow up to this many.
  static constexpr std::uint32_t kMaxInlinePenalty = 64;
  // Reset easy handles kept for new exchanges, at most this many.
  static constexpr std::size_t kSpareHandles = 4;

  // Touched only by the thread that holds the multi handle (`held_`): the engine's thread, or a
  // thread running an exchange inline.
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  // The engine's thread waits here while it does not hold the multi handle.
  std::condition_variable idle_;
  std::deque<std::move_only_function<void(Engine&)>> commands_;
  // The commands being run, swapped with the queue in one step; engine-thread only. The two
  // lists trade places on every round and keep their blocks when emptied, where a list made for
  // each round would take two blocks and give them back.
  std::deque<std::move_only_function<void(Engine&)>> running_commands_;
  // The holder waits in curl_multi_poll; it has been woken during this wait.
  bool polling_ = false;
  bool woken_ = false;
  // A thread holds the multi handle and alone makes libcurl calls on it and its exchanges.
  bool held_ = false;
  // Exchanges or sockets were left in the multi handle when it was last let go.
  bool busy_ = false;
  bool running_ = false;
  bool released_ = false;
  bool stopped_ = false;
  std::uint32_t inline_penalty_ = 0;
  std::uint32_t inline_skips_ = 0;
  // The last exchange run inline did not finish there.
  bool inline_missed_ = false;
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> transfers_;
  // The node of the last exchange taken out of `transfers_` (its transfer pointer empty), which
  // the next one added reuses.
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>>::node_type spare_entry_;
  std::unordered_map<CURL*, std::shared_ptr<EngineSocket>> sockets_;
  // Guarded by `mutex_`: easy handles out of the multi handle that no exchange uses (owned).
  std::vector<EasyHandle*> spare_;
  // The most exchanges with one host at a time (0: no limit), and each host's running and
  // waiting exchanges. Set before the first exchange / touched only by the holder.
  std::uint32_t host_limit_ = 0;
  struct HostSlot {
    std::uint32_t running = 0;
    std::deque<std::shared_ptr<CurlTransfer>> waiting;
  };
  // A host's entry stays once made: a client talks to a few hosts, over and over.
  std::unordered_map<std::size_t, HostSlot> hosts_;
};

// What a transport's exchanges share with it, and keep while they run after it is released: the
// configuration, the engine, the TLS settings, the network monitor and the exchanges waiting
// for the network.
struct TransportCore : std::enable_shared_from_this<TransportCore> {
  TransportConfig config;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<ExtraAuthorities> authorities;
  // Asked before each exchange; none: the network is not looked at.
  std::shared_ptr<NetworkMonitor> monitor;
  // The process's response cache, when the configuration has the cache on and the transport
  // trusts servers as the system does.
  ResponseCache* cache = nullptr;
  ProxyEnvironment proxies = ProxyEnvironment::read();

  ~TransportCore() {
    if (monitor && watch_id != 0) monitor->unwatch(watch_id);
  }

  // Whether the configured identity opens; remembered once it did.
  bool identity_usable() {
    if (!config.identity) return false;
    std::lock_guard lock(identity_mutex);
    if (!identity_checked_ok) identity_checked_ok = identity_opens(*config.identity);
    return identity_checked_ok;
  }

  // Gives the exchange a libcurl handle set up for the request (body, URL, method, headers,
  // cookies, identity and the credentials it answers challenges with). The exchange reads the
  // request's URL in place when `prepared` is the request it keeps (`replay`), which stays as
  // it is, so that a request kept to be sent again is armed without a copy; otherwise
  // `taken_url` is the prepared request's URL, which the exchange takes. A streamed body's
  // reader goes to `reader`; without `reader` (a request asked again) a streamed body cannot be
  // sent.
  std::optional<HttpError> arm(CurlTransfer& transfer, const Prepared& prepared,
                               std::unique_ptr<Reader>* reader, std::string* taken_url = nullptr);

  // Keeps the exchange out of the engine until the monitor reports the network (then it is
  // added) or its time-out passes (then it fails with Timeout).
  void park(const std::shared_ptr<CurlTransfer>& transfer, Duration timeout);
  // Adds the parked exchanges whose host the monitor now reports reachable.
  void recheck();

  std::mutex identity_mutex;
  bool identity_checked_ok = false;
  std::mutex parked_mutex;
  std::vector<std::weak_ptr<CurlTransfer>> parked;
  std::uint64_t watch_id = 0;
};

// ---- libcurl callbacks: no exception leaves them ----

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<EasyHandle*>(user)->transfer;
  const std::size_t length = size * count;
  if (!transfer) return 0;
  try {
    if (transfer->head_reader.read(std::string_view(data, length))) {
      Head head = transfer->head_reader.take(transfer->url);
      if (!transfer->tls_version && !transfer->plain_http) {
        curl_tlssessioninfo* session = nullptr;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK &&
            session && session->backend == CURLSSLBACKEND_OPENSSL && session->internals) {
          const int version = SSL_version(static_cast<SSL*>(session->internals));
          transfer->tls_version = tls_version_name(static_cast<std::uint16_t>(version));
        }
      }
      if (transfer->keeps_cookies) {
        std::vector<std::string> values;
        for (const auto& [name, value] : head.headers) {
          if (equals_ignore_case(name, "set-cookie")) values.push_back(value);
        }
        if (!values.empty()) {
          if (auto url = url::Url::parse(transfer->url)) platform_jar().store_all(*url, values);
        }
      }
      transfer->body_length = head.expected_length;
      // While libcurl answers challenges itself, a head may be followed by another (a Digest or
      // NTLM exchange takes two): heads wait until a body starts or the exchange ends. A
      // challenge the client may be asked about, a refused go-ahead and an answer that came
      // while the body was still going wait until the exchange ends (see `held_head`).
      const bool challenge = (head.status == 401 || head.status == 407) && transfer->asks_auth;
      const bool refused_go_ahead = head.status == 417 && transfer->go_ahead_asked;
      const bool early =
          transfer->may_ask_again && !transfer->ask_go_ahead && upload_unfinished(*transfer);
      if (transfer->auth_schemes != 0 || challenge || refused_go_ahead || early) {
        transfer->held_head = std::make_unique<Head>(std::move(head));
        transfer->held_body.clear();
        transfer->hold_to_end = challenge || refused_go_ahead || early;
      } else {
        // A head held before it (a refused go-ahead) was not the answer.
        transfer->held_head.reset();
        transfer->held_body.clear();
        transfer->hold_to_end = false;
        deliver_head(*transfer, std::move(head));
      }
    }
  } catch (...) {
    return 0;
  }
  return length;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<EasyHandle*>(user)->transfer;
  const std::size_t length = size * count;
  if (!transfer) return 0;
  try {
    if (transfer->held_head) {
      if (transfer->hold_to_end && transfer->held_body.size() + length <= kHeldBodyLimit) {
        transfer->held_body.insert(transfer->held_body.end(), data, data + length);
        return length;
      }
      release_held(*transfer);
    }
    if (transfer->pending.size() + length > kPieceSize && !transfer->flush(false)) {
      // The receiver is full: libcurl keeps this chunk and hands it over again after demand.
      transfer->receive_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (transfer->pending.empty()) {
      // A body of known length gets a buffer of its own size: a short answer does not take (and
      // give back) a whole piece, which the allocator would take from and return to the system.
      std::size_t room = kPieceSize;
      if (transfer->body_length && *transfer->body_length < kPieceSize) {
        room = std::max(length, static_cast<std::size_t>(*transfer->body_length));
      }
      transfer->pending.reserve(room);
    }
    collect_for_cache(*transfer, data, length);
    transfer->pending.insert(transfer->pending.end(), data, data + length);
    if (transfer->pending.size() >= kPieceSize) transfer->flush(false);
  } catch (...) {
    return 0;
  }
  return length;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<EasyHandle*>(user)->transfer;
  const std::size_t room = size * count;
  if (!transfer) return CURL_READFUNC_ABORT;
  if (transfer->body_bytes) {
    const Bytes& bytes = *transfer->body_bytes;
    const std::size_t take = std::min(room, bytes.size() - transfer->body_offset);
    std::memcpy(buffer, bytes.data() + transfer->body_offset, take);
    transfer->body_offset += take;
    return take;
  }
  if (transfer->body_file >= 0) {
    // No more than the announced length, however long the file has grown since: libcurl would
    // send every byte it is given, past the length the request announced.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(room, transfer->body_file_left));
    if (take == 0) return 0;
    for (;;) {
      const ssize_t n = ::read(transfer->body_file, buffer, take);
      if (n >= 0) {
        transfer->body_file_left -= static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) return CURL_READFUNC_ABORT;
    }
  }
  if (transfer->pipe) {
    UploadPipe& pipe = *transfer->pipe;
    std::size_t take;
    {
      std::lock_guard lock(pipe.mutex);
      take = std::min(room, pipe.bytes.size());
      if (take == 0) {
        if (pipe.writer_done) return 0;
        transfer->send_paused = true;
        return CURL_READFUNC_PAUSE;
      }
      std::copy_n(pipe.bytes.begin(), take, buffer);
      pipe.bytes.erase(pipe.bytes.begin(), pipe.bytes.begin() + static_cast<std::ptrdiff_t>(take));
    }
    pipe.space.notify_all();
    return take;
  }
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t upload_total, curl_off_t up) {
  auto* transfer = static_cast<EasyHandle*>(user)->transfer;
  if (!transfer) return 1;
  try {
    const auto now = std::chrono::steady_clock::now();
    if (down != transfer->last_down || up != transfer->last_up || transfer->receive_paused ||
        transfer->send_paused) {
      transfer->last_activity = now;
      transfer->last_down = down;
      transfer->last_up = up;
    } else if (transfer->idle_limit.count() > 0 &&
               now - transfer->last_activity > transfer->idle_limit) {
      transfer->timed_out = true;
      return 1;
    }
    if (up > 0) {
      transfer->sent(static_cast<std::uint64_t>(up),
                     upload_total > 0 ? std::optional<std::uint64_t>(upload_total) : std::nullopt);
    }
  } catch (...) {
    return 1;
  }
  return 0;
}

std::optional<std::string> certificate_error(int code) {
  if (code == X509_V_OK) return std::nullopt;
  const char* text = X509_verify_cert_error_string(code);
  return std::string(text && *text ? text : "the certificate is not trusted");
}

std::vector<Bytes> chain_of(X509_STORE_CTX* context) {
  std::vector<Bytes> chain;
  auto push = [&](X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length > 0) chain.emplace_back(der, der + length);
    OPENSSL_free(der);
  };
  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context);
  if (built && sk_X509_num(built) > 0) {
    for (int i = 0; i < sk_X509_num(built); ++i) push(sk_X509_value(built, i));
    return chain;
  }
  if (X509* leaf = X509_STORE_CTX_get0_cert(context)) push(leaf);
  if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context)) {
    for (int i = 0; i < sk_X509_num(sent); ++i) {
      if (sk_X509_value(sent, i) != X509_STORE_CTX_get0_cert(context)) push(sk_X509_value(sent, i));
    }
  }
  return chain;
}

// Checks the server's chain against the trust store and the host name, and asks the flight when
// the client wants to decide.
int verify_server(X509_STORE_CTX* context, void* user) {
  auto* check = static_cast<TrustCheck*>(user);
  try {
    X509_STORE* store = X509_STORE_CTX_get0_store(context);
    if (check->authorities && store) {
      for (X509* certificate : check->authorities->certificates) {
        X509_STORE_add_cert(store, certificate);
      }
      ERR_clear_error();
    }
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
    if (check->is_ip) {
      X509_VERIFY_PARAM_set1_ip_asc(parameters, check->host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(parameters, check->host.c_str(), check->host.size());
    }
    const int trusted = X509_verify_cert(context);
    if (!check->asker) return trusted == 1 ? 1 : 0;
    ServerTrust question;
    question.host = check->host;
    question.chain = chain_of(context);
    question.trusted = trusted == 1;
    if (trusted != 1) {
      question.error = certificate_error(X509_STORE_CTX_get_error(context))
                           .value_or("the certificate is not trusted");
    }
    const Answer answer = check->asker->ask_trust(std::move(question));
    switch (answer.kind) {
      case Answer::Accept:
        X509_STORE_CTX_set_error(context, X509_V_OK);
        return 1;
      case Answer::Reject:
      case Answer::Cancel:
        X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
      default:
        return trusted == 1 ? 1 : 0;
    }
  } catch (...) {
    return 0;
  }
}

CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_context), &verify_server, user);
  return CURLE_OK;
}

}  // namespace

// ---- transfers ----

CurlTransfer::~CurlTransfer() = default;

const std::shared_ptr<Engine>& CurlTransfer::engine() const {
  return core_->engine;
}

void CurlTransfer::demand(std::uint32_t count) {
  {
    std::lock_guard lock(mutex_);
    state_.credit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{state_.credit} + count, UINT32_MAX));
    if (!state_.sink || state_.credit == 0 || !state_.starved) return;
    state_.starved = false;
  }
  std::weak_ptr<CurlTransfer> weak = weak_from_this();
  engine()->post([weak](Engine& engine) {
    if (auto self = weak.lock()) engine.refresh_pause(*self);
  });
}

void CurlTransfer::answer(std::uint64_t id, Answer answer) {
  bool auth = false;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(state_.questions.begin(), state_.questions.end(),
                              [id](const auto& question) { return question.first == id; });
    if (found == state_.questions.end()) return;
    auth = found->second->auth;
    if (!auth) {
      if (answer.kind == Answer::Reject) state_.trust_declined = true;
      found->second->answer = answer;
    }
    state_.questions.erase(found);
  }
  if (!auth) {
    answered_.notify_all();
    return;
  }
  std::weak_ptr<CurlTransfer> weak = weak_from_this();
  engine()->post([weak, answer = std::move(answer)](Engine& engine) mutable {
    if (auto self = weak.lock()) engine.answer_auth(self, std::move(answer));
  });
}

bool CurlTransfer::ask_auth(AuthQuestion question) {
  std::shared_ptr<EventSink> sink;
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    if (!state_.sink || state_.cancelled) return false;
    id = ++state_.last_question_id;
    state_.questions.emplace_back(id, std::make_shared<Pending>(Pending{std::nullopt, true}));
    sink = state_.sink;
  }
  (*sink)(events::QuestionAsked{std::move(question), id});
  return true;
}

void CurlTransfer::cancel() {
  bool finished;
  {
    std::lock_guard lock(mutex_);
    state_.cancelled = true;
    for (auto& [id, pending] : state_.questions) pending->answer = Answer{Answer::Cancel};
    state_.questions.clear();
    finished = state_.finished;
  }
  answered_.notify_all();
  // An exchange that has delivered its end is out of the engine already, or its removal is queued.
  if (finished) return;
  std::weak_ptr<CurlTransfer> weak = weak_from_this();
  engine()->post([weak](Engine& engine) {
    auto self = weak.lock();
    if (!self) return;
    // In the engine, waiting for the network or for its place, or out of it waiting for an
    // authentication answer: it ends here.
    if (self->easy) engine.remove(*self);
    self->waiting = false;
    self->finish_result(self->trust_declined() ? HttpError::tls("the server is not trusted")
                                               : HttpError::cancelled(),
                        true);
  });
}

void CurlTransfer::finish_result(std::optional<HttpError> error, bool removed) {
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = std::move(state_.sink);
    state_.sink.reset();
    state_.finished = true;
    for (auto& [id, pending] : state_.questions) pending->answer = Answer{Answer::Cancel};
    state_.questions.clear();
  }
  answered_.notify_all();
  if (error && !removed) {
    std::weak_ptr<CurlTransfer> weak = weak_from_this();
    engine()->post([weak](Engine& engine) {
      if (auto self = weak.lock()) engine.remove(*self);
    });
  }
  if (!sink) return;
  if (error) {
    (*sink)(events::Failed{std::move(*error)});
  } else {
    (*sink)(events::Finished{});
  }
}

Answer CurlTransfer::ask_trust(ServerTrust trust) {
  auto pending = std::make_shared<Pending>();
  std::shared_ptr<EventSink> sink;
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    if (!state_.sink || state_.cancelled) return Answer{Answer::Cancel};
    id = ++state_.last_question_id;
    state_.questions.emplace_back(id, pending);
    sink = state_.sink;
  }
  (*sink)(events::QuestionAsked{std::move(trust), id});
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return pending->answer.has_value(); });
  return *pending->answer;
}

// ---- WebSockets ----

namespace {

constexpr std::size_t kHandshakeLimit = 65536;
constexpr std::uint64_t kMessageLimit = 16777216;
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

HttpError websocket_closed() {
  return HttpError::io("the WebSocket is closed");
}

std::string accept_for(std::string_view key) {
  const std::string joined = std::string(key) + std::string(kWebSocketGuid);
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
  return base64_encode(digest);
}

// One WebSocket: libcurl connects it (with the HTTP exchanges' resolution, time-out and TLS
// checks), then the engine writes the opening request, checks the answer, and runs the frames
// through wslay, reading only while the client has credit.
class CurlSocket final : public Socket,
                         public EngineSocket,
                         public std::enable_shared_from_this<CurlSocket> {
 public:
  CurlSocket(std::shared_ptr<Engine> engine, WsEventSink sink) : engine_(std::move(engine)) {
    state_.sink = std::make_shared<WsEventSink>(std::move(sink));
    wslay_event_callbacks callbacks{&CurlSocket::on_recv,
                                    &CurlSocket::on_send,
                                    &CurlSocket::on_mask,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    &CurlSocket::on_message};
    wslay_event_context_client_init(&context_, &callbacks, this);
    wslay_event_config_set_max_recv_msg_length(context_, kMessageLimit);
  }
  ~CurlSocket() override {
    if (context_) wslay_event_context_free(context_);
  }

  // ---- the client's side, any thread ----

  void send(Message message, Completion done) override {
    auto self = shared_from_this();
    engine_->post([self, message = std::move(message), done = std::move(done)](Engine&) mutable {
      self->queue_send(std::move(message), std::move(done));
    });
  }
  void ping(Completion done) override {
    auto self = shared_from_this();
    engine_->post([self, done = std::move(done)](Engine&) mutable {
      if (self->over_) {
        if (done) done(websocket_closed());
        return;
      }
      wslay_event_msg ping{9, nullptr, 0};
      if (wslay_event_queue_msg(self->context_, &ping) != 0) {
        if (done) done(websocket_closed());
        return;
      }
      self->ping_dones_.push_back(std::move(done));
    });
  }
  void close(std::uint16_t code, std::string reason) override {
    auto self = shared_from_this();
    engine_->post(
        [self, code, reason = std::move(reason)](Engine&) { self->queue_close(code, reason); });
  }
  void demand(std::uint32_t count) override {
    {
      std::lock_guard lock(mutex_);
      state_.credit = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{state_.credit} + count, UINT32_MAX));
    }
    engine_->post([](Engine&) {});
  }

  // ---- the engine's side ----

  std::string request_text;
  std::vector<std::string> offered;
  std::string key;
  TrustCheck trust_check;
  char error_buffer[CURL_ERROR_SIZE] = {};

  void connected(CURLcode code) override {
    if (code != CURLE_OK) {
      fail(map_error(code, error_buffer));
      return;
    }
    curl_socket_t socket = CURL_SOCKET_BAD;
    curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket);
    fd_ = socket;
    phase_ = Phase::Writing;
  }

  bool pump() override {
    if (over_) return false;
    switch (phase_) {
      case Phase::Connecting:
        return true;
      case Phase::Writing:
        write_request();
        break;
      case Phase::Reading:
        read_answer();
        break;
      case Phase::Open:
        exchange_frames();
        break;
    }
    return !over_;
  }

  short wanted_events() override {
    switch (phase_) {
      case Phase::Connecting:
        return 0;
      case Phase::Writing:
        return POLLOUT;
      case Phase::Reading:
        return POLLIN;
      case Phase::Open: {
        short events = 0;
        if (wants_read()) events |= POLLIN;
        if (write_blocked_ && wslay_event_want_write(context_)) events |= POLLOUT;
        return events;
      }
    }
    return 0;
  }
  curl_socket_t fd() override { return fd_; }

 private:
  enum class Phase { Connecting, Writing, Reading, Open };
  struct State {
    std::shared_ptr<WsEventSink> sink;
    std::uint32_t credit = 0;
  };

  void emit(WsEvent event, bool final) {
    std::shared_ptr<WsEventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = final ? std::exchange(state_.sink, nullptr) : state_.sink;
    }
    if (sink && *sink) (*sink)(std::move(event));
  }

  void end_with(std::optional<HttpError> error) {
    over_ = true;
    auto dones = std::exchange(send_dones_, {});
    auto pings = std::exchange(ping_dones_, {});
    for (auto& done : dones) {
      if (done) done(error ? *error : websocket_closed());
    }
    for (auto& done : pings) {
      if (done) done(websocket_closed());
    }
  }

  void fail(HttpError error) {
    emit(ws_events::Failed{error}, true);
    end_with(std::move(error));
  }

  void closed(std::uint16_t code, std::string reason) {
    emit(ws_events::Closed{code, std::move(reason)}, true);
  }

  bool wants_read() {
    if (!inbound_.empty()) return true;
    if (wslay_event_get_close_sent(context_)) return true;
    std::lock_guard lock(mutex_);
    return state_.credit > 0 && state_.sink;
  }

  void write_request() {
    while (written_ < request_text.size()) {
      std::size_t sent = 0;
      const CURLcode code = curl_easy_send(easy, request_text.data() + written_,
                                           request_text.size() - written_, &sent);
      if (code == CURLE_AGAIN) return;
      if (code != CURLE_OK) {
        fail(map_error(code, error_buffer));
        return;
      }
      written_ += sent;
    }
    phase_ = Phase::Reading;
    read_answer();
  }

  void read_answer() {
    char buffer[4096];
    for (;;) {
      std::size_t received = 0;
      const CURLcode code = curl_easy_recv(easy, buffer, sizeof buffer, &received);
      if (code == CURLE_AGAIN) return;
      if (code != CURLE_OK) {
        fail(map_error(code, error_buffer));
        return;
      }
      if (received == 0) {
        fail(HttpError::io("the connection closed during the WebSocket opening"));
        return;
      }
      answer_.append(buffer, received);
      const std::size_t end = answer_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (answer_.size() > kHandshakeLimit) {
          fail(HttpError::io("the WebSocket opening answer is too large"));
          return;
        }
        continue;
      }
      inbound_.assign(answer_.begin() + static_cast<long>(end + 4), answer_.end());
      answer_.resize(end + 2);
      check_answer();
      return;
    }
  }

  void check_answer() {
    // The status line, then the header lines; 101 is the only answer that opens.
    std::optional<Head> head;
    std::string_view rest = answer_;
    const std::size_t first_end = rest.find("\r\n");
    std::string_view status_line = rest.substr(0, first_end);
    rest.remove_prefix(std::min(rest.size(), first_end + 2));
    std::uint16_t status = 0;
    if (const std::size_t space = status_line.find(' '); space != std::string_view::npos) {
      std::string_view code = status_line.substr(space + 1, 3);
      if (code.size() == 3 &&
          std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        status = static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 +
                                            (code[2] - '0'));
      }
    }
    Head parsed;
    parsed.status = status;
    while (!rest.empty()) {
      const std::size_t line_end = rest.find("\r\n");
      std::string_view line = rest.substr(0, line_end);
      rest.remove_prefix(
          std::min(rest.size(), line_end == std::string_view::npos ? rest.size() : line_end + 2));
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
        return std::string(t);
      };
      parsed.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    head = std::move(parsed);
    if (head->status != 101) {
      fail(HttpError::io(fmt::format("the server refused the WebSocket ({})", head->status)));
      return;
    }
    const auto upgrade = find_header(head->headers, "upgrade");
    const auto accept = find_header(head->headers, "sec-websocket-accept");
    if (!upgrade || !equals_ignore_case(*upgrade, "websocket") || accept != accept_for(key)) {
      fail(HttpError::io("the server's WebSocket opening answer does not match the request"));
      return;
    }
    std::optional<std::string> protocol = find_header(head->headers, "sec-websocket-protocol");
    if (protocol && protocol->empty()) protocol.reset();
    if (protocol && std::find(offered.begin(), offered.end(), *protocol) == offered.end()) {
      fail(HttpError::io("the server chose a WebSocket protocol that was not offered"));
      return;
    }
    phase_ = Phase::Open;
    emit(ws_events::Opened{protocol}, false);
    exchange_frames();
  }

  void exchange_frames() {
    if (wants_read() && wslay_event_want_read(context_)) {
      if (wslay_event_recv(context_) != 0) {
        if (!over_) finish_after_error();
        return;
      }
    }
    if (over_) return;
    write_blocked_ = false;
    if (wslay_event_want_write(context_)) {
      if (wslay_event_send(context_) != 0) {
        if (!over_) finish_after_error();
        return;
      }
    }
    if (!wslay_event_want_write(context_)) {
      auto dones = std::exchange(send_dones_, {});
      for (auto& done : dones) {
        if (done) done(std::nullopt);
      }
    }
    if (peer_ended_ ||
        (wslay_event_get_close_received(context_) && wslay_event_get_close_sent(context_) &&
         !wslay_event_want_write(context_))) {
      if (!close_reported_) closed(1006, {});
      end_with(std::nullopt);
    }
  }

  void finish_after_error() {
    if (transport_error_) {
      fail(std::move(*transport_error_));
    } else if (peer_ended_ || close_reported_) {
      if (!close_reported_) closed(1006, {});
      end_with(std::nullopt);
    } else {
      fail(HttpError::io("the WebSocket connection failed"));
    }
  }

  void queue_send(Message message, Completion done) {
    if (over_ || wslay_event_get_close_sent(context_)) {
      if (done) done(websocket_closed());
      return;
    }
    if (auto* close_message = std::get_if<Message::Close>(&message.content)) {
      queue_close(close_message->code, close_message->reason);
      if (done) done(std::nullopt);
      return;
    }
    wslay_event_msg frame{};
    if (auto* text = std::get_if<std::string>(&message.content)) {
      frame = {1, reinterpret_cast<const std::uint8_t*>(text->data()), text->size()};
    } else {
      const Bytes& bytes = std::get<Bytes>(message.content);
      frame = {2, bytes.data(), bytes.size()};
    }
    // wslay copies the payload.
    if (wslay_event_queue_msg(context_, &frame) != 0) {
      if (done) done(websocket_closed());
      return;
    }
    send_dones_.push_back(std::move(done));
  }

  void queue_close(std::uint16_t code, const std::string& reason) {
    if (over_) return;
    wslay_event_queue_close(context_, code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                            reason.size());
  }

  static ssize_t on_recv(wslay_event_context_ptr context, std::uint8_t* buffer, std::size_t length,
                         int, void* user) {
    auto* self = static_cast<CurlSocket*>(user);
    if (!self->inbound_.empty()) {
      const std::size_t take = std::min(length, self->inbound_.size());
      std::memcpy(buffer, self->inbound_.data(), take);
      self->inbound_.erase(0, take);
      return static_cast<ssize_t>(take);
    }
    if (!self->wants_read()) {
      wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    std::size_t received = 0;
    const CURLcode code = curl_easy_recv(self->easy, buffer, length, &received);
    if (code == CURLE_AGAIN) {
      wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    if (code != CURLE_OK) {
      self->transport_error_ = map_error(code, self->error_buffer);
      wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    if (received == 0) {
      self->peer_ended_ = true;
      wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    return static_cast<ssize_t>(received);
  }

  static ssize_t on_send(wslay_event_context_ptr context, const std::uint8_t* data,
                         std::size_t length, int, void* user) {
    auto* self = static_cast<CurlSocket*>(user);
    std::size_t sent = 0;
    const CURLcode code = curl_easy_send(self->easy, data, length, &sent);
    if (code == CURLE_AGAIN) {
      self->write_blocked_ = true;
      wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    if (code != CURLE_OK) {
      self->transport_error_ = map_error(code, self->error_buffer);
      wslay_event_set_error(context, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    return static_cast<ssize_t>(sent);
  }

  static int on_mask(wslay_event_context_ptr, std::uint8_t* buffer, std::size_t length, void*) {
    return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? 0 : -1;
  }

  static void on_message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg,
                         void* user) {
    auto* self = static_cast<CurlSocket*>(user);
    try {
      switch (arg->opcode) {
        case 1:
        case 2: {
          {
            std::lock_guard lock(self->mutex_);
            if (self->state_.credit > 0) --self->state_.credit;
          }
          Message message;
          if (arg->opcode == 1) {
            message.content = std::string(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
          } else {
            message.content = Bytes(arg->msg, arg->msg + arg->msg_length);
          }
          self->emit(ws_events::Received{std::move(message)}, false);
          break;
        }
        case 8: {
          const std::uint16_t code = arg->status_code == 0 ? 1005 : arg->status_code;
          std::string reason;
          if (arg->msg_length > 2) {
            reason = text_of(
                std::string_view(reinterpret_cast<const char*>(arg->msg) + 2, arg->msg_length - 2));
          }
          self->close_reported_ = true;
          self->closed(code, std::move(reason));
          break;
        }
        case 10:
          if (!self->ping_dones_.empty()) {
            Completion done = std::move(self->ping_dones_.front());
            self->ping_dones_.pop_front();
            if (done) done(std::nullopt);
          }
          break;
        default:
          break;
      }
    } catch (...) {
    }
  }

  static std::string text_of(std::string_view bytes) {
    // Invalid UTF-8 in a close reason is replaced rather than passed on.
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
  }

  std::shared_ptr<Engine> engine_;
  std::mutex mutex_;
  State state_;
  // Engine-thread only.
  wslay_event_context_ptr context_ = nullptr;
  Phase phase_ = Phase::Connecting;
  curl_socket_t fd_ = CURL_SOCKET_BAD;
  std::size_t written_ = 0;
  std::string answer_;
  std::string inbound_;
  std::deque<Completion> send_dones_;
  std::deque<Completion> ping_dones_;
  std::optional<HttpError> transport_error_;
  bool write_blocked_ = false;
  bool peer_ended_ = false;
  bool close_reported_ = false;
  bool over_ = false;
};

}  // namespace

// ---- the transport ----

namespace {

class CurlTransport final : public Transport {
 public:
  CurlTransport(const TransportConfig& config, const PlatformOptions& options)
      : core_(std::make_shared<TransportCore>()) {
    core_->config = config;
    core_->engine = std::make_shared<Engine>();
    if (options.extra_authorities) {
      core_->authorities = load_authorities(*options.extra_authorities);
    }
    if (config.max_connections_per_host) {
      core_->engine->set_max_host_connections(*config.max_connections_per_host);
    }
    // A monitor given is always asked; the desktop's only by a transport that waits for the
    // network (one that does not simply tries, and fails as the connection fails).
    core_->monitor = options.network_monitor;
    if (!core_->monitor && config.waits_for_connectivity) {
      core_->monitor = desktop_network_monitor();
    }
    if (config.cache_enabled) {
      // The capacities of the process's cache only grow.
      ResponseCache::shared().grow(config.memory_capacity, config.disk_capacity);
      // A transport that trusts servers otherwise than the system does (pins, a trust handler,
      // authorities of its own) or shows a client certificate neither takes answers from the
      // process's cache, which another transport's trust let in, nor adds to it.
      if (!config.trust_questions && !config.identity && !options.extra_authorities) {
        core_->cache = &ResponseCache::shared();
      }
    }
  }
  ~CurlTransport() override { core_->engine->release(); }

  NetworkConditions network_conditions() override { return {}; }

  Capabilities capabilities() override { return Capabilities::all(); }

  std::shared_ptr<Transfer> start(Prepared prepared, EventSink sink) override;

  std::shared_ptr<Socket> websocket(Prepared prepared, WsEventSink sink) override;

  std::vector<Cookie> cookies() override {
    if (!core_->config.platform_cookies) return {};
    return platform_jar().cookies();
  }
  void clear_cookies() override {
    if (core_->config.platform_cookies) platform_jar().clear();
  }
  void clear_cache() override {
    if (core_->config.cache_enabled) ResponseCache::shared().clear();
  }

 private:
  std::shared_ptr<TransportCore> core_;
};

// The options every exchange shares, set once on a new easy handle; its callbacks, error buffer
// and TLS check point at the handle itself.
void configure_handle(EasyHandle& handle) {
  CURL* easy = handle.easy;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &on_read);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle.error_buffer);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &handle.trust_check);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &handle);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &handle);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &handle);
  curl_easy_setopt(easy, CURLOPT_READDATA, &handle);
}

// Gives the handle this exchange's URL (`url`: the record's own `url` of `wanted` is not read),
// connect time-out, method and body, calling libcurl only
// for the options whose values differ from those its record holds (and updating the record).
// Leaving a mode with a body or without one goes through CURLOPT_HTTPGET, which ends upload and
// bodiless modes in libcurl; a body pointer is cleared rather than left pointing at the last
// exchange's bytes.
void apply_exchange_options(EasyHandle& handle, const ExchangeOptions& wanted,
                            const std::string& url) {
  CURL* easy = handle.easy;
  ExchangeOptions& last = handle.options;
  using Mode = ExchangeOptions::Mode;
  if (last.url != url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    last.url = url;
  }
  if (last.connect_timeout_ms != wanted.connect_timeout_ms) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, wanted.connect_timeout_ms);
    last.connect_timeout_ms = wanted.connect_timeout_ms;
  }
  if (last.mode != wanted.mode && last.mode != Mode::Plain) {
    if (last.fields != nullptr) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
      last.fields = nullptr;
    }
    if (last.fields_size != -1) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
      last.fields_size = -1;
    }
    if (last.upload_size != -1) {
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
      last.upload_size = -1;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    last.mode = Mode::Plain;
  }
  switch (wanted.mode) {
    case Mode::Plain:
      break;
    case Mode::Bodiless:
      if (last.mode != Mode::Bodiless) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      break;
    case Mode::Fields:
      if (last.fields_size != wanted.fields_size) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, wanted.fields_size);
      }
      // Set again even when equal: only this option puts libcurl in its mode for such a body.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, wanted.fields);
      break;
    case Mode::Upload:
      if (last.mode != Mode::Upload) curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      if (last.upload_size != wanted.upload_size) {
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, wanted.upload_size);
      }
      break;
  }
  last.mode = wanted.mode;
  last.fields = wanted.fields;
  last.fields_size = wanted.fields_size;
  last.upload_size = wanted.upload_size;
  if (last.custom != wanted.custom) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                     wanted.custom.empty() ? static_cast<const char*>(nullptr)
                                           : wanted.custom.c_str());
    last.custom = wanted.custom;
  }
  if (last.pipe_wait != wanted.pipe_wait) {
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, wanted.pipe_wait ? 1L : 0L);
    last.pipe_wait = wanted.pipe_wait;
  }
  if (last.http1_only != wanted.http1_only) {
    curl_easy_setopt(
        easy, CURLOPT_HTTP_VERSION,
        static_cast<long>(wanted.http1_only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS));
    last.http1_only = wanted.http1_only;
  }
  if (last.go_ahead_wait_ms != wanted.go_ahead_wait_ms) {
    curl_easy_setopt(easy, CURLOPT_EXPECT_100_TIMEOUT_MS, wanted.go_ahead_wait_ms);
    last.go_ahead_wait_ms = wanted.go_ahead_wait_ms;
  }
  if (last.auth != wanted.auth || last.proxy_auth != wanted.proxy_auth ||
      last.user != wanted.user || last.password != wanted.password) {
    // The last exchange's credentials go (libcurl's defaults: Basic, no user), then this one's
    // are set.
    const char* none = nullptr;
    if (last.auth != 0) {
      curl_easy_setopt(easy, last.proxy_auth ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH,
                       static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(easy, last.proxy_auth ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, none);
      curl_easy_setopt(easy, last.proxy_auth ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, none);
    }
    if (wanted.auth != 0) {
      curl_easy_setopt(easy, wanted.proxy_auth ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, wanted.auth);
      curl_easy_setopt(easy, wanted.proxy_auth ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME,
                       wanted.user.c_str());
      curl_easy_setopt(easy, wanted.proxy_auth ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD,
                       wanted.password.c_str());
    }
    last.auth = wanted.auth;
    last.proxy_auth = wanted.proxy_auth;
    last.user = wanted.user;
    last.password = wanted.password;
  }
  if (last.proxy != wanted.proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, wanted.proxy ? wanted.proxy->c_str() : nullptr);
    last.proxy = wanted.proxy;
  }
  if (last.no_proxy != wanted.no_proxy) {
    curl_easy_setopt(easy, CURLOPT_NOPROXY, wanted.no_proxy ? wanted.no_proxy->c_str() : nullptr);
    last.no_proxy = wanted.no_proxy;
  }
}

std::shared_ptr<Transfer> fail_at_once(EventSink& sink, HttpError error) {
  if (sink) sink(events::Failed{std::move(error)});
  return std::make_shared<DeclinedTransfer>();
}

// A response served from the cache: its head at once, its body as the receiver asks for it,
// then its metrics and the end.
class CachedTransfer final : public Transfer, public std::enable_shared_from_this<CachedTransfer> {
 public:
  CachedTransfer(EventSink sink, std::shared_ptr<const StoredResponse> stored)
      : sink_(std::make_shared<EventSink>(std::move(sink))), stored_(std::move(stored)) {}

  void begin(Head head, Metrics metrics) {
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
      metrics_ = std::move(metrics);
    }
    if (sink) (*sink)(std::move(head));
    pump();
  }
  void demand(std::uint32_t count) override {
    {
      std::lock_guard lock(mutex_);
      credit_ = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::uint64_t{credit_} + count, UINT32_MAX));
      // A delivery under way takes the new credit itself.
      if (pumping_) return;
    }
    pump();
  }
  void answer(std::uint64_t, Answer) override {}
  void cancel() override {
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = std::exchange(sink_, nullptr);
    }
    if (sink) (*sink)(events::Failed{HttpError::cancelled()});
  }

 private:
  // Delivers what the credit allows, and the end once the body is out; one thread at a time.
  void pump() {
    std::unique_lock lock(mutex_);
    if (pumping_) return;
    pumping_ = true;
    const std::size_t size = stored_->body ? stored_->body->size() : 0;
    while (sink_) {
      std::shared_ptr<EventSink> sink = sink_;
      if (offset_ < size) {
        if (credit_ == 0) break;
        --credit_;
        const std::size_t take = std::min(kPieceSize, size - offset_);
        const auto from = stored_->body->begin() + static_cast<std::ptrdiff_t>(offset_);
        Bytes piece(from, from + static_cast<std::ptrdiff_t>(take));
        offset_ += take;
        lock.unlock();
        (*sink)(events::Data{std::move(piece)});
        lock.lock();
        continue;
      }
      sink_.reset();
      Metrics metrics = std::move(metrics_);
      lock.unlock();
      (*sink)(std::move(metrics));
      (*sink)(events::Finished{});
      lock.lock();
    }
    pumping_ = false;
  }

  std::mutex mutex_;
  std::shared_ptr<EventSink> sink_;
  std::shared_ptr<const StoredResponse> stored_;
  Metrics metrics_;
  std::size_t offset_ = 0;
  std::uint32_t credit_ = 0;
  bool pumping_ = false;
};

// Whether a request may be answered from the cache: one with validators or a range of its own
// manages those itself and goes to the server.
bool consults_cache(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    for (const std::string_view own : {"if-none-match", "if-modified-since", "if-match",
                                       "if-unmodified-since", "if-range", "range"}) {
      if (equals_ignore_case(name, own)) return false;
    }
  }
  return true;
}

// Whether the headers have one of this name (given in lowercase): find_header without the copy
// of its value.
bool has_header(const Headers& headers, std::string_view lower_name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return is_name(header.first, lower_name); });
}

// Whether an Expect value asks for the server's go-ahead ("100-continue", in any case), as
// libcurl reads it.
bool names_go_ahead(std::string_view value) {
  constexpr std::string_view kGoAhead = "100-continue";
  for (std::size_t at = 0; at + kGoAhead.size() <= value.size(); ++at) {
    if (equals_ignore_case(value.substr(at, kGoAhead.size()), kGoAhead)) return true;
  }
  return false;
}

// Methods a request may be sent with again without changing what it does (HTTP's idempotent
// methods with WebDAV's reading ones).
bool repeatable(std::string_view method) {
  for (const std::string_view each :
       {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE", "PROPFIND", "PROPPATCH", "REPORT"}) {
    if (same_bytes(method, each)) return true;
  }
  return false;
}

// The key of a URL's host for the limit of exchanges per host: a hash of its scheme and
// authority.
std::size_t origin_key(std::string_view url) {
  const auto ends_origin = [](char c) { return c == '/' || c == '?' || c == '#'; };
  // The origin last keyed on this thread (a scheme and authority), with its key: a client sends
  // its requests to one server. It has no '/', '?' or '#' after its "://", so a URL that goes on
  // with it and one of them (or ends) has this origin.
  thread_local std::string known_origin;
  thread_local std::size_t known_key = 0;
  const std::size_t known_size = known_origin.size();
  if (known_size > 0 && url.size() >= known_size &&
      same_bytes(url.substr(0, known_size), known_origin) &&
      (url.size() == known_size || ends_origin(url[known_size]))) {
    return known_key;
  }
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::hash<std::string_view>()(url);
  // The first '/', '?' or '#' after the scheme (a plain loop: find_first_of would search the
  // three for every byte).
  std::size_t path = scheme_end + 3;
  while (path < url.size() && !ends_origin(url[path])) ++path;
  known_origin.assign(url.substr(0, path));
  known_key = std::hash<std::string_view>()(known_origin);
  return known_key;
}

std::optional<HttpError> TransportCore::arm(CurlTransfer& exchange, const Prepared& prepared,
                                            std::unique_ptr<Reader>* reader,
                                            std::string* taken_url) {
  CurlTransfer* transfer = &exchange;
  const std::string& url = taken_url ? *taken_url : prepared.url;
  // Whatever an earlier exchange of the request left.
  transfer->head_reader = HeadReader();
  transfer->head_delivered = false;
  transfer->pending.clear();
  transfer->receive_paused = false;
  transfer->send_paused = false;
  transfer->timed_out = false;
  transfer->tls_version.reset();
  transfer->body_length.reset();
  transfer->last_down = 0;
  transfer->last_up = 0;
  transfer->last_activity = std::chrono::steady_clock::now();
  transfer->idle_limit = prepared.timeout;
  // The body (one an earlier exchange of the request left goes first).
  transfer->body_bytes.reset();
  transfer->body_offset = 0;
  if (transfer->body_file >= 0) ::close(transfer->body_file);
  transfer->body_file = -1;
  std::optional<std::uint64_t> length;
  bool has_body = false;
  transfer->upload_length.reset();
  if (auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&prepared.body)) {
    transfer->body_bytes = *bytes ? *bytes : std::make_shared<const Bytes>();
    length = transfer->body_bytes->size();
    transfer->upload_length = length;
    has_body = true;
  } else if (auto* file = std::get_if<PreparedFile>(&prepared.body)) {
    // The path's bytes exactly as they are, whatever their encoding.
    const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HttpError::io(os_error_text(errno));
    transfer->body_file = fd;
    transfer->body_file_left = file->length;
    length = file->length;
    transfer->upload_length = length;
    has_body = true;
  } else if (auto* stream = std::get_if<StreamBody>(&prepared.body)) {
    // A streamed body is read once: a request asked again cannot send it.
    if (!reader) return HttpError::io("the request body stream cannot be sent again");
    if (stream->reader) *reader = stream->reader->take();
    if (!*reader) return HttpError::io("the request body stream was already sent");
    transfer->pipe = std::make_shared<UploadPipe>();
    length = stream->length;
    has_body = true;
  }

  auto [handle, configured] = engine->take_easy();
  if (!handle) {
    if (transfer->body_file >= 0) ::close(transfer->body_file);
    transfer->body_file = -1;
    return no_handle_error("exchange");
  }
  CURL* easy = handle->easy;
  CurlTransfer* raw = transfer;
  transfer->easy = easy;
  transfer->handle = handle;
  handle->transfer = raw;
  handle->error_buffer[0] = '\0';
  handle->trust_check.host = transfer->host;
  handle->trust_check.is_ip = transfer->is_ip;
  handle->trust_check.authorities = authorities;
  handle->trust_check.asker = config.trust_questions ? raw : nullptr;
  // The options every exchange of this transport shares stay on a kept handle; of this
  // exchange's own, only those that differ from the last exchange's are set.
  if (!configured) configure_handle(*handle);
  // The jar's cookies go after the request's own header lines (unless it has a Cookie line).
  std::optional<std::string> cookie;
  if (config.platform_cookies) {
    transfer->keeps_cookies = true;
    if (!has_header(prepared.headers, "cookie")) cookie = platform_jar().header(url);
  }
  if (identity_usable()) {
    curl_blob blob{};
    blob.data = const_cast<std::uint8_t*>(config.identity->pkcs12_bytes->data());
    blob.len = config.identity->pkcs12_bytes->size();
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(easy, CURLOPT_KEYPASSWD, config.identity->passphrase.c_str());
  }

  // URL, time-out, method and body.
  const std::string_view method = prepared.method;
  thread_local ExchangeOptions wanted;
  wanted.connect_timeout_ms =
      prepared.timeout.count() > 0
          ? static_cast<long>(std::max<std::int64_t>(
                1,
                std::chrono::duration_cast<std::chrono::milliseconds>(prepared.timeout).count()))
          : 0L;
  wanted.custom.clear();
  const bool head = same_bytes(method, "HEAD");
  if (!head && (!same_bytes(method, "GET") || has_body)) wanted.custom.assign(method);
  wanted.fields = nullptr;
  wanted.fields_size = -1;
  wanted.upload_size = -1;
  wanted.pipe_wait = url.starts_with("https:") && !transfer->http1_only;
  wanted.http1_only = transfer->http1_only;
  // A request asked again for a lost answer waits for the server's go-ahead before its body: the
  // server answers first, before any of the body is sent, or says go ahead and reads it. When
  // neither comes, the body goes after half the request's time-out, which the wait never uses
  // up. libcurl asks for it itself (over HTTP/1.1, which such a request speaks), for a body it
  // reads through the read callback: a server that refuses the expectation (417) then gets the
  // request again from libcurl, without it.
  const bool ask_go_ahead = transfer->ask_go_ahead && length.value_or(0) > 0;
  wanted.go_ahead_wait_ms = kLibcurlGoAheadWaitMs;
  if (ask_go_ahead) {
    const auto wait =
        prepared.timeout.count() > 0
            ? std::chrono::duration_cast<std::chrono::milliseconds>(prepared.timeout / 2)
            : kGoAheadWaitWithoutTimeout;
    wanted.go_ahead_wait_ms = static_cast<long>(std::max<std::int64_t>(1, wait.count()));
  }
  wanted.auth = transfer->auth_schemes;
  wanted.proxy_auth = transfer->auth_proxy;
  if (const auto& credentials = transfer->auth_credentials) {
    wanted.user.assign(credentials->user);
    wanted.password.assign(credentials->password);
  } else {
    wanted.user.clear();
    wanted.password.clear();
  }
  // The environment's proxy settings as the transport read them (an empty proxy: none).
  if (!wanted.proxy) wanted.proxy.emplace();
  wanted.proxy->assign(proxies.proxy_for(url));
  if (!wanted.no_proxy) wanted.no_proxy.emplace();
  wanted.no_proxy->assign(proxies.no_proxy);
  // The request's header lines, each as libcurl will copy it (up to a NUL) and ended by a NUL.
  thread_local std::string header_lines;
  header_lines.clear();
  const auto add_line = [](std::string_view name, std::string_view separator,
                           std::string_view value) {
    const std::size_t start = header_lines.size();
    const std::size_t length = name.size() + separator.size() + value.size();
    // The three pieces copied in one growth of the text, the line cut at a NUL inside it.
    header_lines.resize_and_overwrite(start + length + 1, [&](char* text, std::size_t) {
      char* at = text + start;
      if (!name.empty()) std::memcpy(at, name.data(), name.size());
      at += name.size();
      if (!separator.empty()) std::memcpy(at, separator.data(), separator.size());
      at += separator.size();
      if (!value.empty()) std::memcpy(at, value.data(), value.size());
      const void* nul = std::memchr(text + start, '\0', length);
      const std::size_t kept =
          nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - (text + start)) : length;
      text[start + kept] = '\0';
      return start + kept + 1;
    });
  };
  // A small body held in memory goes out with the head in one write, so that the server takes the
  // whole request at once; libcurl would otherwise send the head first and read the body after.
  const bool body_with_head = transfer->body_bytes && !head &&
                              transfer->body_bytes->size() <= kBodyWithHeadLimit && !ask_go_ahead;
  if (body_with_head) {
    static const char kEmpty[] = "";
    const Bytes& bytes = *transfer->body_bytes;
    wanted.mode = ExchangeOptions::Mode::Fields;
    wanted.fields_size = static_cast<curl_off_t>(bytes.size());
    wanted.fields = bytes.empty() ? kEmpty : reinterpret_cast<const char*>(bytes.data());
    // libcurl names a form type for such a body unless the request names one.
    if (!has_header(prepared.headers, "content-type")) add_line("Content-Type:", {}, {});
  } else if (has_body) {
    wanted.mode = ExchangeOptions::Mode::Upload;
    if (length) wanted.upload_size = static_cast<curl_off_t>(*length);
  } else if (head) {
    wanted.mode = ExchangeOptions::Mode::Bodiless;
  } else {
    wanted.mode = ExchangeOptions::Mode::Plain;
  }
  apply_exchange_options(*handle, wanted, url);

  // Headers exactly as prepared; libcurl adds none of its own that the request did not ask for.
  bool has_expect = false;
  transfer->go_ahead_asked = false;
  for (const auto& [name, value] : prepared.headers) {
    if (is_name(name, "expect")) {
      has_expect = true;
      if (names_go_ahead(value)) transfer->go_ahead_asked = true;
    }
    if (value.empty()) {
      add_line(name, ";", {});
    } else {
      add_line(name, ": ", value);
    }
  }
  if (cookie) {
    if (cookie->empty()) {
      add_line("Cookie", ";", {});
    } else {
      add_line("Cookie", ": ", *cookie);
    }
  }
  if (!has_expect && ask_go_ahead) {
    transfer->go_ahead_asked = true;
  } else if (!has_expect && has_body) {
    add_line("Expect:", {}, {});
  }
  if (curl_slist* list = handle->header_list(header_lines); list != handle->header_list_set) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    handle->header_list_set = list;
  }
  // The request's URL is read no further here: the exchange takes it for its heads.
  transfer->plain_http = url.starts_with("http:");
  if (taken_url) {
    transfer->own_url = std::move(*taken_url);
    transfer->url = transfer->own_url;
  } else {
    transfer->url = url;
  }
  if (transfer->cache_request) transfer->request_time = wall_now();
  return std::nullopt;
}

void TransportCore::park(const std::shared_ptr<CurlTransfer>& transfer, Duration timeout) {
  transfer->waiting = true;
  bool subscribe = false;
  {
    std::lock_guard lock(parked_mutex);
    parked.push_back(transfer);
    subscribe = watch_id == 0;
    if (subscribe) watch_id = UINT64_MAX;
  }
  if (subscribe) {
    std::weak_ptr<TransportCore> weak = weak_from_this();
    const std::uint64_t id = monitor->watch([weak] {
      if (auto core = weak.lock()) core->recheck();
    });
    std::lock_guard lock(parked_mutex);
    watch_id = id;
  }
  if (timeout > Duration::zero()) {
    std::weak_ptr<CurlTransfer> weak = transfer;
    transfer->wait_timer = vesk_async::timer_thread::schedule(timeout, [weak] {
      auto self = weak.lock();
      if (!self || !self->waiting.exchange(false)) return;
      self->finish_result(HttpError::timeout());
    });
  }
  // The network may have come back between the look and the watch.
  recheck();
}

void TransportCore::recheck() {
  std::vector<std::shared_ptr<CurlTransfer>> ready;
  {
    std::lock_guard lock(parked_mutex);
    std::erase_if(parked, [&](const std::weak_ptr<CurlTransfer>& weak) {
      auto transfer = weak.lock();
      if (!transfer || !transfer->waiting) return true;
      if (!monitor->available(transfer->host)) return false;
      ready.push_back(std::move(transfer));
      return true;
    });
  }
  for (auto& transfer : ready) {
    if (!transfer->waiting.exchange(false)) continue;
    vesk_async::unschedule(transfer->wait_timer.load());
    engine->post([transfer](Engine& engine) { engine.add(transfer); });
  }
}

// libcurl's bit for a challenge scheme the transport answers.
long curl_auth_bits(const Scheme& scheme) {
  switch (scheme.kind) {
    case Scheme::Digest:
      return static_cast<long>(CURLAUTH_DIGEST);
    case Scheme::Ntlm:
      return static_cast<long>(CURLAUTH_NTLM);
    case Scheme::Negotiate:
      return static_cast<long>(CURLAUTH_NEGOTIATE);
    default:
      return static_cast<long>(CURLAUTH_BASIC);
  }
}

void Engine::ask_again(const std::shared_ptr<CurlTransfer>& transfer) {
  transfer->http1_only = true;
  transfer->ask_go_ahead = true;
  transfer->held_head.reset();
  transfer->held_body.clear();
  transfer->hold_to_end = false;
  const Prepared& again = *transfer->replay;
  if (auto failed = transfer->core()->arm(*transfer, again, nullptr)) {
    transfer->finish_result(std::move(*failed), true);
    return;
  }
  add(transfer);
}

void Engine::answer_auth(const std::shared_ptr<CurlTransfer>& transfer, Answer answer) {
  if (!transfer->sink_present() || !transfer->asked) return;
  const AuthQuestion asked = *transfer->asked;
  transfer->asked.reset();
  switch (answer.kind) {
    case Answer::Credentials: {
      // The request again, with libcurl answering the scheme's challenges with the credentials
      // (and no authorization header of the request's own, which would stand in their way).
      ++transfer->auth_answers;
      // The kept request loses it too, for a request asked again after a lost answer.
      const std::string_view own = asked.proxy ? "proxy-authorization" : "authorization";
      std::erase_if(transfer->replay->headers,
                    [&](const auto& h) { return equals_ignore_case(h.first, own); });
      const Prepared& again = *transfer->replay;
      transfer->auth_schemes = curl_auth_bits(asked.scheme);
      transfer->auth_proxy = asked.proxy;
      transfer->auth_credentials = std::make_unique<CurlTransfer::Credentials>(
          CurlTransfer::Credentials{std::move(answer.user), std::move(answer.password)});
      transfer->held_head.reset();
      transfer->held_body.clear();
      transfer->held_metrics.reset();
      transfer->store_answer = false;
      transfer->stored_head.reset();
      transfer->cache_body.clear();
      transfer->refreshed_entry.reset();
      transfer->drop_stored = false;
      if (auto error = transfer->core()->arm(*transfer, again, nullptr)) {
        transfer->finish_result(std::move(*error), true);
        return;
      }
      add(transfer);
      return;
    }
    case Answer::Cancel:
      transfer->held_head.reset();
      transfer->finish_result(HttpError::cancelled(), true);
      return;
    default:
      // Default handling: the challenge is the answer.
      release_held(*transfer);
      transfer->flush(true);
      if (transfer->held_metrics) transfer->emit(std::move(*transfer->held_metrics));
      settle_cache(*transfer);
      transfer->finish_result(std::nullopt, true);
      return;
  }
}

std::shared_ptr<Transfer> CurlTransport::start(Prepared prepared, EventSink sink) {
  const bool hand_off = prepared.hand_off;
  // The URL must be one libcurl reads, with a scheme and a host. The host is what the server's
  // certificate is checked against: a URL in the client's own plain form gives it directly,
  // any other is read by libcurl's URL reader, as libcurl will read it to connect.
  std::string host;
  bool is_ip = false;
  if (const auto plain = plain_url_host(prepared.url)) {
    host = *plain;
    // Whether the last host read on this thread is an address, kept with its name.
    thread_local std::string known_host;
    thread_local bool known_is_ip = false;
    if (known_host.empty() || host != known_host) {
      in6_addr ignored6;
      in_addr ignored4;
      known_is_ip = inet_pton(AF_INET, host.c_str(), &ignored4) == 1 ||
                    inet_pton(AF_INET6, host.c_str(), &ignored6) == 1;
      known_host = host;
    }
    is_ip = known_is_ip;
  } else {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return fail_at_once(sink, no_handle_error("URL reader"));
    char* scheme = nullptr;
    char* host_part = nullptr;
    const bool ok = curl_url_set(parsed, CURLUPART_URL, prepared.url.c_str(), 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                    curl_url_get(parsed, CURLUPART_HOST, &host_part, 0) == CURLUE_OK;
    if (ok) {
      host = host_part;
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      }
      in6_addr ignored6;
      in_addr ignored4;
      is_ip = inet_pton(AF_INET, host.c_str(), &ignored4) == 1 ||
              inet_pton(AF_INET6, host.c_str(), &ignored6) == 1;
    }
    curl_free(scheme);
    curl_free(host_part);
    curl_url_cleanup(parsed);
    if (!ok) return fail_at_once(sink, HttpError::bad_url(prepared.url));
  }

  TransportCore& core = *core_;
  const TransportConfig& config = core.config;
  const bool get = same_bytes(prepared.method, "GET");

  // The cache: a fresh stored answer is served without the network; a stale one that has
  // validators is asked for again with them.
  std::shared_ptr<const StoredResponse> revalidating;
  if (core.cache && get && prepared.cache_policy == 0 && consults_cache(prepared.headers)) {
    if (auto stored = core.cache->find(prepared.url, prepared.headers)) {
      switch (cache_use(*stored, prepared.headers, wall_now())) {
        case CacheUse::Fresh: {
          Head head = cached_head(*stored, prepared.url);
          Metrics metrics;
          metrics.from_cache = true;
          metrics.response_bytes = stored->body ? stored->body->size() : 0;
          auto served = std::make_shared<CachedTransfer>(std::move(sink), std::move(stored));
          served->begin(std::move(head), std::move(metrics));
          return served;
        }
        case CacheUse::Validate:
          revalidating = std::move(stored);
          break;
        case CacheUse::None:
          break;
      }
    }
  }

  // The sink moves into the exchange (a copy would copy every layer's closure); a start that
  // fails from here on takes it back to report the failure.
  auto transfer = std::make_shared<CurlTransfer>(core_, std::move(sink), config.trust_questions);
  const auto fail_before_engine = [&transfer](HttpError error) {
    EventSink taken = transfer->take_sink();
    return fail_at_once(taken, std::move(error));
  };
  transfer->host = std::move(host);
  transfer->is_ip = is_ip;
  if (config.max_connections_per_host) transfer->host_key = origin_key(prepared.url);
  if (core.cache) {
    transfer->unsafe_method = !get && prepared.method != "HEAD" && prepared.method != "OPTIONS" &&
                              prepared.method != "TRACE";
    if (get) {
      transfer->cache_request = true;
      transfer->cache_request_headers = prepared.headers;
      const auto [memory, disk] = core.cache->capacities();
      transfer->cache_limit = std::max(memory, disk) / 8;
    }
    if (revalidating) {
      if (auto tag = find_header(revalidating->headers, "etag")) {
        prepared.headers.emplace_back("If-None-Match", *tag);
      }
      if (auto modified = find_header(revalidating->headers, "last-modified")) {
        prepared.headers.emplace_back("If-Modified-Since", *modified);
      }
      transfer->revalidating = std::move(revalidating);
    }
  }
  // Kept to be asked again with the credentials the client gives for a challenge, or once more
  // when libcurl loses an early answer to a body (a method that may be repeated, a body that can
  // be read again: see `may_ask_again`).
  transfer->asks_auth = config.challenge_questions;
  const bool body_again = std::holds_alternative<std::shared_ptr<const Bytes>>(prepared.body) ||
                          std::holds_alternative<PreparedFile>(prepared.body);
  const bool no_body = std::holds_alternative<std::monostate>(prepared.body);
  transfer->may_ask_again = repeatable(prepared.method) && (body_again || no_body);
  const Duration timeout = prepared.timeout;
  // The kept request is the prepared one itself, moved: the exchange is armed from it (and reads
  // its URL in place) rather than from a copy of it.
  if (transfer->asks_auth || (body_again && transfer->may_ask_again)) {
    transfer->replay = std::move(prepared);
  }
  transfer->may_ask_again = transfer->may_ask_again && transfer->replay.has_value();

  // Without the network the exchange waits for it, or fails at once.
  const bool offline = core.monitor && !core.monitor->available(transfer->host);
  if (offline && !config.waits_for_connectivity) return fail_before_engine(HttpError::connect());

  std::unique_ptr<Reader> reader;
  std::optional<HttpError> armed;
  if (transfer->replay) {
    armed = core.arm(*transfer, *transfer->replay, &reader);
  } else {
    armed = core.arm(*transfer, prepared, &reader, &prepared.url);
  }
  if (armed) return fail_before_engine(std::move(*armed));

  // A streamed body is copied by a writer thread of its own into the bounded pipe.
  if (reader) {
    auto pipe = transfer->pipe;
    std::weak_ptr<CurlTransfer> weak = transfer;
    auto shared_reader = std::make_shared<std::unique_ptr<Reader>>(std::move(reader));
    const bool started = vesk_async::start_detached_thread(
        "vesk-http-upload", [pipe, weak, shared_reader]() mutable {
          std::vector<std::uint8_t> buffer(UploadPipe::kCapacity);
          Reader& source = **shared_reader;
          auto wake_engine = [&weak] {
            if (auto self = weak.lock()) {
              std::weak_ptr<CurlTransfer> again = self;
              self->engine()->post([again](Engine& engine) {
                if (auto transfer = again.lock()) engine.refresh_pause(*transfer);
              });
            }
          };
          for (;;) {
            {
              auto self = weak.lock();
              if (!self || !self->sink_present()) break;
            }
            auto read = source.read(buffer);
            if (!read) {
              if (read.error() == std::errc::interrupted) continue;
              if (auto self = weak.lock())
                self->finish_result(HttpError::io(read.error().message()));
              break;
            }
            if (*read == 0) {
              {
                std::lock_guard lock(pipe->mutex);
                pipe->writer_done = true;
              }
              wake_engine();
              break;
            }
            std::size_t written = 0;
            bool closed = false;
            while (written < *read) {
              std::unique_lock lock(pipe->mutex);
              pipe->space.wait(
                  lock, [&] { return pipe->closed || pipe->bytes.size() < UploadPipe::kCapacity; });
              if (pipe->closed) {
                closed = true;
                break;
              }
              const std::size_t take =
                  std::min(*read - written, UploadPipe::kCapacity - pipe->bytes.size());
              pipe->bytes.insert(pipe->bytes.end(), buffer.begin() + static_cast<long>(written),
                                 buffer.begin() + static_cast<long>(written + take));
              written += take;
              lock.unlock();
              wake_engine();
            }
            if (closed) break;
          }
          shared_reader->reset();
        });
    if (!started) {
      transfer->finish_result(HttpError::io(os_error_text(EAGAIN)));
      std::lock_guard lock(transfer->pipe->mutex);
      transfer->pipe->closed = true;
      return transfer;
    }
  }

  if (offline) {
    core.park(transfer, timeout);
    return transfer;
  }

  // With the multi handle free, the exchange runs here first (a short one ends before this returns,
  // with no other thread woken); one that may put a trust question (which blocks the thread that
  // drives it until answered) or streams its body from a writer thread goes to the engine's
  // thread at once, and so does one its caller asked to hand off: the caller has other work on
  // this thread (another task's requests could be on their way meanwhile), which running the
  // exchange here would hold up.
  std::shared_ptr<Engine> engine = core.engine;
  if (!config.trust_questions && !transfer->pipe && !hand_off &&
      engine->try_hold()) {
    engine->drive_inline(transfer, kInlineBudget);
    return transfer;
  }
  engine->post([transfer](Engine& engine) { engine.add(transfer); });
  return transfer;
}

std::shared_ptr<Socket> CurlTransport::websocket(Prepared prepared, WsEventSink sink) {
  auto fail = [&](HttpError error) -> std::shared_ptr<Socket> {
    if (sink) sink(ws_events::Failed{std::move(error)});
    return std::make_shared<ClosedSocket>();
  };
  std::string scheme, host, port, path, query;
  {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return fail(no_handle_error("URL reader"));
    char* parts[5] = {};
    bool ok = curl_url_set(parsed, CURLUPART_URL, prepared.url.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
                  CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_PATH, &parts[3], 0) == CURLUE_OK;
    if (ok) {
      curl_url_get(parsed, CURLUPART_PORT, &parts[2], 0);
      curl_url_get(parsed, CURLUPART_QUERY, &parts[4], 0);
      scheme = parts[0];
      host = parts[1];
      if (parts[2]) port = parts[2];
      path = parts[3];
      if (parts[4]) query = parts[4];
    }
    for (char* part : parts) curl_free(part);
    curl_url_cleanup(parsed);
    if (!ok || (scheme != "ws" && scheme != "wss")) return fail(HttpError::bad_url(prepared.url));
  }
  std::string bare_host = host;
  if (bare_host.size() > 2 && bare_host.front() == '[') {
    bare_host = bare_host.substr(1, bare_host.size() - 2);
  }
  in6_addr ignored6;
  in_addr ignored4;
  const bool is_ip = inet_pton(AF_INET, bare_host.c_str(), &ignored4) == 1 ||
                     inet_pton(AF_INET6, bare_host.c_str(), &ignored6) == 1;

  auto socket = std::make_shared<CurlSocket>(core_->engine, std::move(sink));
  std::array<std::uint8_t, 16> nonce{};
  RAND_bytes(nonce.data(), static_cast<int>(nonce.size()));
  socket->key = base64_encode(nonce);
  socket->offered = prepared.protocols;
  socket->trust_check = TrustCheck{bare_host, is_ip, core_->authorities, nullptr};
  std::string request =
      fmt::format("GET {}{}{} HTTP/1.1\r\nHost: {}{}{}\r\n", path, query.empty() ? "" : "?", query,
                  host, port.empty() ? "" : ":", port);
  request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  request += fmt::format("Sec-WebSocket-Key: {}\r\nSec-WebSocket-Version: 13\r\n", socket->key);
  if (!prepared.protocols.empty()) {
    std::string joined;
    for (const std::string& protocol : prepared.protocols) {
      if (!joined.empty()) joined += ", ";
      joined += protocol;
    }
    request += fmt::format("Sec-WebSocket-Protocol: {}\r\n", joined);
  }
  static constexpr std::array<std::string_view, 6> kOwn = {"host",
                                                           "upgrade",
                                                           "connection",
                                                           "sec-websocket-key",
                                                           "sec-websocket-version",
                                                           "sec-websocket-protocol"};
  for (const auto& [name, value] : prepared.headers) {
    const bool own = std::any_of(kOwn.begin(), kOwn.end(), [&](std::string_view taken) {
      return equals_ignore_case(name, taken);
    });
    if (!own) request += name + ": " + value + "\r\n";
  }
  request += "\r\n";
  socket->request_text = std::move(request);

  CURL* easy = curl_easy_init();
  if (!easy) return fail(no_handle_error("WebSocket"));
  socket->easy = easy;
  const std::string connect_url = fmt::format("{}://{}{}{}/", scheme == "wss" ? "https" : "http",
                                              host, port.empty() ? "" : ":", port);
  curl_easy_setopt(easy, CURLOPT_URL, connect_url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, socket->error_buffer);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The upgrade is HTTP/1.1 only.
  curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &socket->trust_check);
  if (prepared.timeout.count() > 0) {
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(prepared.timeout).count())));
  }
  std::shared_ptr<EngineSocket> driven = socket;
  core_->engine->post([driven](Engine& engine) { engine.add_socket(driven); });
  return socket;
}

}  // namespace

std::shared_ptr<Transport> make_curl_transport(const TransportConfig& config,
                                               const PlatformOptions& options) {
  return std::make_shared<CurlTransport>(config, options);
}

}  // namespace vesk_part_http::platform

namespace vesk_part_http::client {

std::shared_ptr<Transport> platform_transport(const TransportConfig& config) {
  return platform::make_curl_transport(config, {});
}

std::shared_ptr<Transport> platform_transport(const TransportConfig& config,
                                              const PlatformOptions& options) {
  return platform::make_curl_transport(config, options);
}

}  // namespace vesk_part_http::client
