// The platform transport of the Linux build, on libcurl: one multi handle per transport, driven by
// one thread that makes every libcurl call of its exchanges. Calls from other threads (demand,
// cancel, new exchanges) are queued for that thread and wake it. libcurl follows no redirect and
// keeps no credentials; server trust is checked by OpenSSL with host-name verification always on
// and, when the client asks, put to the request flight as a question.
#include "curl_transport.hpp"

#include "curl_values.hpp"

#include <vesk_async/thread_start.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/client/cookie.hpp>
#include <vesk_part_http/url.hpp>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace vesk_part_http::platform {

using namespace client;

namespace {

constexpr long kReceiveBuffer = 512 * 1024;
// Received bytes are gathered up to this size (or to the end of one round of the multi handle)
// before they go out as one Data event, so that a fast download is not a stream of small pieces.
constexpr std::size_t kPieceSize = 256 * 1024;

std::string os_error_text(int code) {
  return std::system_category().message(code);
}

// libcurl's process-wide state, set up once before the first handle.
void global_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// The cookies of every transport made with platform cookies: one memory jar for the process.
CookieJar& platform_jar() {
  static CookieJar* jar = new CookieJar();  // lives to the end of the process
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

}  // namespace

// One exchange. Fields below `engine-thread only` are touched by the engine's thread alone.
class CurlTransfer final : public Transfer, public std::enable_shared_from_this<CurlTransfer> {
 public:
  struct Pending {
    std::optional<Answer> answer;
  };

  CurlTransfer(std::shared_ptr<Engine> engine, EventSink sink, bool trust_questions)
      : engine_(std::move(engine)), trust_questions_(trust_questions) {
    state_.sink = std::make_shared<EventSink>(std::move(sink));
  }
  ~CurlTransfer() override;

  void demand(std::uint32_t count) override;
  void answer(std::uint64_t id, Answer answer) override;
  void cancel() override;

  void emit(Event event) {
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = state_.sink;
    }
    if (sink) (*sink)(std::move(event));
  }
  void sent(std::uint64_t count, std::optional<std::uint64_t> expected) {
    std::shared_ptr<EventSink> sink;
    {
      std::lock_guard lock(mutex_);
      if (!raise_mark(state_.sent, count)) return;
      sink = state_.sink;
    }
    if (sink) (*sink)(events::Sent{expected, count});
  }
  // Delivers Finished or Failed once; an error also ends the libcurl exchange.
  void finish_result(std::optional<HttpError> error);
  // Puts the trust question and blocks until it is answered, cancelled or the exchange ends.
  Answer ask_trust(ServerTrust trust);
  bool sink_present() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(state_.sink);
  }

  // ---- engine-thread only ----
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  std::string host;
  bool is_ip_host = false;
  HeadReader head_reader;
  bool keeps_cookies = false;
  std::shared_ptr<const Bytes> body_bytes;
  std::size_t body_offset = 0;
  int body_file = -1;
  std::shared_ptr<UploadPipe> pipe;
  bool receive_paused = false;
  // Received bytes not yet handed over.
  Bytes pending;
  bool send_paused = false;
  bool in_multi = false;
  bool timed_out = false;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  std::chrono::nanoseconds idle_limit{0};
  std::optional<std::string> tls_version;
  std::shared_ptr<ExtraAuthorities> authorities;
  char error_buffer[CURL_ERROR_SIZE] = {};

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
    if (state_.credit == 0) return false;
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
  const std::shared_ptr<Engine>& engine() const { return engine_; }

 private:
  struct State {
    std::shared_ptr<EventSink> sink;
    std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> questions;
    std::uint64_t last_question_id = 0;
    std::uint64_t sent = 0;
    std::uint32_t credit = 0;
    bool trust_declined = false;
    bool cancelled = false;
  };
  std::shared_ptr<Engine> engine_;
  const bool trust_questions_;
  std::mutex mutex_;
  std::condition_variable answered_;
  State state_;
};

namespace {

// The thread that owns a multi handle and every easy handle in it.
class Engine : public std::enable_shared_from_this<Engine> {
 public:
  Engine() {
    global_init();
    multi_ = curl_multi_init();
  }
  ~Engine() {
    if (multi_) curl_multi_cleanup(multi_);
  }

  void set_max_host_connections(std::uint32_t count) {
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(count));
  }

  // Runs `command` on the engine's thread; dropped once the engine has stopped.
  void post(std::move_only_function<void(Engine&)> command) {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      commands_.push_back(std::move(command));
      if (!running_) {
        running_ = true;
        start = true;
      }
    }
    if (start) {
      auto self = shared_from_this();
      if (!vesk_async::start_detached_thread("vesk-http-curl", [self] { self->run(); })) {
        std::lock_guard lock(mutex_);
        running_ = false;
        stopped_ = true;
        commands_.clear();
      }
      return;
    }
    curl_multi_wakeup(multi_);
  }

  // The transport is gone: the thread ends once its exchanges have.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    curl_multi_wakeup(multi_);
  }

  void add(const std::shared_ptr<CurlTransfer>& transfer) {
    if (!transfer->sink_present()) {
      discard(*transfer);
      return;
    }
    transfers_[transfer->easy] = transfer;
    transfer->in_multi = true;
    curl_multi_add_handle(multi_, transfer->easy);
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
      transfers_.erase(found);
    }
    discard(transfer);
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
  static void discard(CurlTransfer& transfer) {
    if (transfer.easy) curl_easy_cleanup(transfer.easy);
    transfer.easy = nullptr;
    if (transfer.header_list) curl_slist_free_all(transfer.header_list);
    transfer.header_list = nullptr;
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

  void complete(CURL* easy, CURLcode code) {
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) return;
    std::shared_ptr<CurlTransfer> transfer = found->second;
    std::optional<HttpError> error;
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
        error = map_error(code, transfer->error_buffer);
      }
    } else {
      curl_off_t uploaded = 0;
      curl_off_t upload_total = -1;
      curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &upload_total);
      if (uploaded > 0) {
        transfer->sent(
            static_cast<std::uint64_t>(uploaded),
            upload_total > 0 ? std::optional<std::uint64_t>(upload_total) : std::nullopt);
      }
      transfer->emit(metrics_of(*transfer));
    }
    remove(*transfer);
    transfer->finish_result(std::move(error));
  }

  static Metrics metrics_of(CurlTransfer& transfer) {
    CURL* easy = transfer.easy;
    Metrics metrics;
    long request_size = 0;
    long header_size = 0;
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_size);
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    metrics.request_bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(0, request_size)) +
                            static_cast<std::uint64_t>(std::max<curl_off_t>(0, uploaded));
    metrics.response_bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(0, header_size)) +
                             static_cast<std::uint64_t>(std::max<curl_off_t>(0, downloaded));
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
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
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address && *address) {
      metrics.remote_address = address;
    }
    metrics.tls_version = transfer.tls_version;
    CurlTimes times;
    curl_off_t value = 0;
    if (curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &value) == CURLE_OK)
      times.name_lookup = value;
    if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &value) == CURLE_OK) times.connect = value;
    if (curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &value) == CURLE_OK)
      times.tls_connect = value;
    if (curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &value) == CURLE_OK)
      times.pre_transfer = value;
    if (curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &value) == CURLE_OK)
      times.start_transfer = value;
    if (curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &value) == CURLE_OK) times.total = value;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &times.new_connections);
    fill_durations(times, metrics);
    metrics.reused_connection = times.new_connections == 0;
    return metrics;
  }

  void run() {
    for (;;) {
      std::deque<std::move_only_function<void(Engine&)>> commands;
      bool released;
      {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
        released = released_;
      }
      for (auto& command : commands) command(*this);
      if (released && transfers_.empty()) {
        std::lock_guard lock(mutex_);
        if (commands_.empty()) {
          stopped_ = true;
          break;
        }
        continue;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      // What one round gathered goes out now rather than waiting for more.
      if (!transfers_.empty()) {
        std::vector<std::shared_ptr<CurlTransfer>> current;
        current.reserve(transfers_.size());
        for (const auto& [easy, transfer] : transfers_) current.push_back(transfer);
        for (const auto& transfer : current) transfer->flush(false);
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) complete(message->easy_handle, message->data.result);
      }
      {
        std::lock_guard lock(mutex_);
        if (!commands_.empty()) continue;
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Exchanges still queued for adding when the engine stopped.
    for (auto& [easy, transfer] : transfers_) discard(*transfer);
    transfers_.clear();
  }

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::move_only_function<void(Engine&)>> commands_;
  bool running_ = false;
  bool released_ = false;
  bool stopped_ = false;
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> transfers_;
};

// ---- libcurl callbacks: no exception leaves them ----

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<CurlTransfer*>(user);
  const std::size_t length = size * count;
  try {
    auto head = transfer->head_reader.line(std::string_view(data, length), transfer->url);
    if (head) {
      if (!transfer->tls_version) {
        curl_tlssessioninfo* session = nullptr;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_TLS_SSL_PTR, &session) == CURLE_OK &&
            session && session->backend == CURLSSLBACKEND_OPENSSL && session->internals) {
          const int version = SSL_version(static_cast<SSL*>(session->internals));
          transfer->tls_version = tls_version_name(static_cast<std::uint16_t>(version));
        }
      }
      if (transfer->keeps_cookies) {
        std::vector<std::string> values;
        for (const auto& [name, value] : head->headers) {
          if (equals_ignore_case(name, "set-cookie")) values.push_back(value);
        }
        if (!values.empty()) {
          if (auto url = url::Url::parse(transfer->url)) platform_jar().store_all(*url, values);
        }
      }
      transfer->emit(std::move(*head));
    }
  } catch (...) {
    return 0;
  }
  return length;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<CurlTransfer*>(user);
  const std::size_t length = size * count;
  try {
    if (transfer->pending.size() + length > kPieceSize && !transfer->flush(false)) {
      // The receiver is full: libcurl keeps this chunk and hands it over again after demand.
      transfer->receive_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (transfer->pending.empty()) transfer->pending.reserve(kPieceSize);
    transfer->pending.insert(transfer->pending.end(), data, data + length);
    if (transfer->pending.size() >= kPieceSize) transfer->flush(false);
  } catch (...) {
    return 0;
  }
  return length;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<CurlTransfer*>(user);
  const std::size_t room = size * count;
  if (transfer->body_bytes) {
    const Bytes& bytes = *transfer->body_bytes;
    const std::size_t take = std::min(room, bytes.size() - transfer->body_offset);
    std::memcpy(buffer, bytes.data() + transfer->body_offset, take);
    transfer->body_offset += take;
    return take;
  }
  if (transfer->body_file >= 0) {
    for (;;) {
      const ssize_t n = ::read(transfer->body_file, buffer, room);
      if (n >= 0) return static_cast<std::size_t>(n);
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
  auto* transfer = static_cast<CurlTransfer*>(user);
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
  auto* transfer = static_cast<CurlTransfer*>(user);
  try {
    X509_STORE* store = X509_STORE_CTX_get0_store(context);
    if (transfer->authorities && store) {
      for (X509* certificate : transfer->authorities->certificates) {
        X509_STORE_add_cert(store, certificate);
      }
      ERR_clear_error();
    }
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
    if (transfer->is_ip_host) {
      X509_VERIFY_PARAM_set1_ip_asc(parameters, transfer->host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(parameters, transfer->host.c_str(), transfer->host.size());
    }
    const int trusted = X509_verify_cert(context);
    if (!transfer->trust_questions()) return trusted == 1 ? 1 : 0;
    ServerTrust question;
    question.host = transfer->host;
    question.chain = chain_of(context);
    question.trusted = trusted == 1;
    if (trusted != 1) {
      question.error = certificate_error(X509_STORE_CTX_get_error(context))
                           .value_or("the certificate is not trusted");
    }
    const Answer answer = transfer->ask_trust(std::move(question));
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

void CurlTransfer::demand(std::uint32_t count) {
  {
    std::lock_guard lock(mutex_);
    state_.credit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{state_.credit} + count, UINT32_MAX));
    if (!state_.sink || state_.credit == 0) return;
  }
  std::weak_ptr<CurlTransfer> weak = weak_from_this();
  engine_->post([weak](Engine& engine) {
    if (auto self = weak.lock()) engine.refresh_pause(*self);
  });
}

void CurlTransfer::answer(std::uint64_t id, Answer answer) {
  {
    std::lock_guard lock(mutex_);
    auto found = state_.questions.find(id);
    if (found == state_.questions.end()) return;
    if (answer.kind == Answer::Reject) state_.trust_declined = true;
    found->second->answer = std::move(answer);
    state_.questions.erase(found);
  }
  answered_.notify_all();
}

void CurlTransfer::cancel() {
  {
    std::lock_guard lock(mutex_);
    state_.cancelled = true;
    for (auto& [id, pending] : state_.questions) pending->answer = Answer{Answer::Cancel};
    state_.questions.clear();
  }
  answered_.notify_all();
  std::weak_ptr<CurlTransfer> weak = weak_from_this();
  engine_->post([weak](Engine& engine) {
    auto self = weak.lock();
    if (!self || !self->easy) return;
    engine.remove(*self);
    self->finish_result(self->trust_declined() ? HttpError::tls("the server is not trusted")
                                               : HttpError::cancelled());
  });
}

void CurlTransfer::finish_result(std::optional<HttpError> error) {
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(mutex_);
    sink = std::move(state_.sink);
    state_.sink.reset();
    for (auto& [id, pending] : state_.questions) pending->answer = Answer{Answer::Cancel};
    state_.questions.clear();
  }
  answered_.notify_all();
  if (error) {
    std::weak_ptr<CurlTransfer> weak = weak_from_this();
    engine_->post([weak](Engine& engine) {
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
    state_.questions[id] = pending;
    sink = state_.sink;
  }
  (*sink)(events::QuestionAsked{std::move(trust), id});
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return pending->answer.has_value(); });
  return *pending->answer;
}

// ---- the transport ----

namespace {

class CurlTransport final : public Transport {
 public:
  CurlTransport(const TransportConfig& config, const PlatformOptions& options)
      : config_(config), engine_(std::make_shared<Engine>()) {
    if (options.extra_authorities) authorities_ = load_authorities(*options.extra_authorities);
    if (config.max_connections_per_host) {
      engine_->set_max_host_connections(*config.max_connections_per_host);
    }
  }
  ~CurlTransport() override { engine_->release(); }

  NetworkConditions network_conditions() override { return {}; }

  Capabilities capabilities() override {
    Capabilities caps;
    caps.streaming = true;
    caps.upload_streaming = true;
    caps.upload_progress = true;
    caps.manual_redirects = true;
    caps.server_trust = true;
    caps.client_identity = true;
    caps.platform_cookies = true;
    caps.metrics = true;
    return caps;
  }

  std::shared_ptr<Transfer> start(Prepared prepared, EventSink sink) override;

  std::shared_ptr<Socket> websocket(Prepared, WsEventSink sink) override {
    if (sink) sink(ws_events::Failed{HttpError::unsupported()});
    return std::make_shared<ClosedSocket>();
  }

  std::vector<Cookie> cookies() override {
    if (!config_.platform_cookies) return {};
    return platform_jar().cookies();
  }
  void clear_cookies() override {
    if (config_.platform_cookies) platform_jar().clear();
  }
  void clear_cache() override {}

 private:
  // Whether the configured identity opens; remembered once it did.
  bool identity_usable() {
    if (!config_.identity) return false;
    std::lock_guard lock(identity_mutex_);
    if (!identity_checked_ok_) identity_checked_ok_ = identity_opens(*config_.identity);
    return identity_checked_ok_;
  }

  TransportConfig config_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<ExtraAuthorities> authorities_;
  std::mutex identity_mutex_;
  bool identity_checked_ok_ = false;
};

std::shared_ptr<Transfer> fail_at_once(EventSink& sink, HttpError error) {
  if (sink) sink(events::Failed{std::move(error)});
  return std::make_shared<DeclinedTransfer>();
}

std::shared_ptr<Transfer> CurlTransport::start(Prepared prepared, EventSink sink) {
  // The URL must be one libcurl reads, with a scheme and a host.
  std::string host;
  bool is_ip = false;
  {
    CURLU* parsed = curl_url();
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

  auto transfer = std::make_shared<CurlTransfer>(engine_, sink, config_.trust_questions);
  transfer->url = prepared.url;
  transfer->host = host;
  transfer->is_ip_host = is_ip;
  transfer->authorities = authorities_;
  transfer->idle_limit = prepared.timeout;

  // The body.
  std::optional<std::uint64_t> length;
  std::unique_ptr<Reader> reader;
  bool has_body = false;
  if (auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&prepared.body)) {
    transfer->body_bytes = *bytes ? *bytes : std::make_shared<const Bytes>();
    length = transfer->body_bytes->size();
    has_body = true;
  } else if (auto* file = std::get_if<PreparedFile>(&prepared.body)) {
    // The path's bytes exactly as they are, whatever their encoding.
    const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_at_once(sink, HttpError::io(os_error_text(errno)));
    transfer->body_file = fd;
    length = file->length;
    has_body = true;
  } else if (auto* stream = std::get_if<StreamBody>(&prepared.body)) {
    if (stream->reader) reader = stream->reader->take();
    if (!reader) {
      return fail_at_once(sink, HttpError::io("the request body stream was already sent"));
    }
    transfer->pipe = std::make_shared<UploadPipe>();
    length = stream->length;
    has_body = true;
  }

  CURL* easy = curl_easy_init();
  if (!easy) {
    if (transfer->body_file >= 0) ::close(transfer->body_file);
    transfer->body_file = -1;
    return fail_at_once(sink, HttpError::io("no handle for the exchange"));
  }
  transfer->easy = easy;
  CurlTransfer* raw = transfer.get();
  curl_easy_setopt(easy, CURLOPT_URL, prepared.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, raw);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, raw->error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, raw);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, raw);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, raw);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, raw);
  if (prepared.timeout.count() > 0) {
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(prepared.timeout).count())));
  }
  if (config_.platform_cookies) {
    transfer->keeps_cookies = true;
    if (!find_header(prepared.headers, "cookie")) {
      if (auto value = platform_jar().header(prepared.url)) {
        prepared.headers.emplace_back("Cookie", *value);
      }
    }
  }
  if (identity_usable()) {
    curl_blob blob{};
    blob.data = const_cast<std::uint8_t*>(config_.identity->pkcs12_bytes->data());
    blob.len = config_.identity->pkcs12_bytes->size();
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(easy, CURLOPT_KEYPASSWD, config_.identity->passphrase.c_str());
  }

  // Method and body.
  if (prepared.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (prepared.method != "GET" || has_body) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, prepared.method.c_str());
  }
  if (has_body) {
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, raw);
    if (length) {
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*length));
    }
  }

  // Headers exactly as prepared; libcurl adds none of its own that the request did not ask for.
  bool has_expect = false;
  for (const auto& [name, value] : prepared.headers) {
    if (equals_ignore_case(name, "expect")) has_expect = true;
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    raw->header_list = curl_slist_append(raw->header_list, line.c_str());
  }
  if (!has_expect && has_body) raw->header_list = curl_slist_append(raw->header_list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, raw->header_list);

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
    }
  }

  engine_->post([transfer](Engine& engine) { engine.add(transfer); });
  return transfer;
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
