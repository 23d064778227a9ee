// Traffic counters and the observing transport that feeds them.
#include <vesk_part_http/client/transport.hpp>
#include <vesk_part_http/statistics.hpp>
#include <vesk_part_http/url.hpp>

#include <atomic>
#include <cstring>

namespace vesk_part_http::statistics {
namespace {

constexpr std::size_t kRecordLimit = 256;
std::atomic<std::uint64_t> g_transfer_ids{1};

// The lock of every store and record. Its holds are a few additions or a copy of a store's
// records, so one lock for them all costs less than the three a meter took before.
std::mutex& counters_mutex() {
  static std::mutex mutex;
  return mutex;
}

Duration since(Duration start) {
  Duration t = now();
  return t > start ? t - start : Duration::zero();
}

// Hands out one block for a shared record's count and the record with `extra` bytes after them,
// and tells where those bytes begin: a record and its URL take one allocation rather than two.
template <typename T>
struct TailAllocator {
  using value_type = T;
  TailAllocator(std::size_t extra_bytes, char** tail_at) : extra(extra_bytes), tail(tail_at) {}
  template <typename U>
  TailAllocator(const TailAllocator<U>& other) : extra(other.extra), tail(other.tail) {}
  T* allocate(std::size_t n) {
    char* block = static_cast<char*>(::operator new(n * sizeof(T) + extra));
    if (tail) *tail = block + n * sizeof(T);
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) { ::operator delete(block, n * sizeof(T) + extra); }
  template <typename U>
  bool operator==(const TailAllocator<U>& other) const {
    return extra == other.extra;
  }
  std::size_t extra;
  // Only read while allocating (the copy kept with the count points at a gone variable).
  char** tail;
};

// A record with room for `url` after it, the URL copied there.
std::shared_ptr<Record> make_record(std::string_view url) {
  char* tail = nullptr;
  auto record = std::allocate_shared<Record>(TailAllocator<Record>(url.size(), &tail));
  if (!url.empty()) std::memcpy(tail, url.data(), url.size());
  record->url = std::string_view(tail, url.size());
  return record;
}

// The stores a meter counts into: its own, then the process-wide one unless that is its own.
template <typename F>
void for_each_store(Store* own, Store* process_wide, F&& each) {
  if (own) each(*own);
  if (own != process_wide) each(*process_wide);
}

}  // namespace

Statistics Statistics::global() {
  return statistics::global()->snapshot();
}

Store::Store() : started_at_(now()) {}

Statistics Store::snapshot() const {
  std::lock_guard lock(counters_mutex());
  Statistics copy = totals_;
  copy.elapsed = since(started_at_);
  return copy;
}

std::vector<TransferStatistics> Store::transfers() const {
  std::vector<TransferStatistics> out;
  std::lock_guard lock(counters_mutex());
  out.reserve(records_.size());
  for (const auto& record : records_) {
    TransferStatistics copy{record->method,     std::string(record->url), record->error,
                            record->statistics, record->id,  record->simulated};
    if (!record->finished) copy.statistics.elapsed = since(record->started_at);
    out.push_back(std::move(copy));
  }
  return out;
}

const std::shared_ptr<Store>& global() {
  static const std::shared_ptr<Store> store = std::make_shared<Store>();
  return store;
}

Meter::Meter(std::shared_ptr<Store> store, const client::Prepared& prepared, bool simulated)
    : store_(std::move(store)) {
  // Records outlive the request and can be listed by anyone: keep passwords out of them. A URL
  // without "@" holds none, and the client hands its exchanges URLs already in written form, so
  // only one with an "@" needs parsing again.
  if (prepared.url.find('@') == std::string::npos) {
    record_ = make_record(prepared.url);
  } else {
    auto parsed = url::Url::parse(prepared.url);
    record_ = make_record(parsed ? parsed->href_without_credentials() : prepared.url);
  }
  record_->started_at = now();
  record_->id = g_transfer_ids.fetch_add(1);
  record_->method = prepared.method;
  record_->statistics.transfers = 1;
  record_->statistics.active = 1;
  record_->simulated = simulated;
  std::lock_guard lock(counters_mutex());
  for_each_store(store_.get(), global().get(), [&](Store& s) {
    ++s.totals_.transfers;
    ++s.totals_.active;
    s.records_.push_back(record_);
    if (s.records_.size() > kRecordLimit) s.records_.pop_front();
  });
}

std::uint64_t Meter::sent() const {
  std::lock_guard lock(counters_mutex());
  return record_->statistics.bytes_sent;
}

void Meter::bytes(std::uint64_t sent, std::uint64_t received) {
  std::lock_guard lock(counters_mutex());
  if (record_->finished) return;
  auto add = [&](Statistics& s) {
    s.bytes_sent += sent;
    s.bytes_received += received;
    if (record_->simulated) {
      s.simulated_bytes_sent += sent;
      s.simulated_bytes_received += received;
    }
  };
  add(record_->statistics);
  for_each_store(store_.get(), global().get(), [&](Store& s) { add(s.totals_); });
}

void Meter::end(std::optional<std::string> error) {
  std::lock_guard lock(counters_mutex());
  if (record_->finished) return;
  record_->finished = true;
  record_->statistics.elapsed = since(record_->started_at);
  record_->statistics.active = 0;
  const bool failed = error.has_value();
  record_->error = std::move(error);
  (failed ? record_->statistics.failed : record_->statistics.completed) = 1;
  for_each_store(store_.get(), global().get(), [&](Store& s) {
    ++(failed ? s.totals_.failed : s.totals_.completed);
    if (s.totals_.active > 0) --s.totals_.active;
  });
}

namespace {

class ObservedTransfer final : public client::Transfer {
 public:
  ObservedTransfer(std::shared_ptr<client::Transfer> inner, Meter meter)
      : inner_(std::move(inner)), meter_(std::move(meter)) {}
  void demand(std::uint32_t count) override { inner_->demand(count); }
  void answer(std::uint64_t id, client::Answer answer) override {
    inner_->answer(id, std::move(answer));
  }
  void cancel() override {
    meter_.end("cancelled");
    inner_->cancel();
  }

 private:
  std::shared_ptr<client::Transfer> inner_;
  Meter meter_;
};

class Observed final : public client::Transport {
 public:
  Observed(std::shared_ptr<client::Transport> inner, std::shared_ptr<Store> store, bool simulated)
      : inner_(std::move(inner)), store_(std::move(store)), simulated_(simulated) {}
  client::NetworkConditions network_conditions() override { return inner_->network_conditions(); }
  client::Capabilities capabilities() override { return inner_->capabilities(); }
  std::vector<client::Cookie> cookies() override { return inner_->cookies(); }
  void clear_cookies() override { inner_->clear_cookies(); }
  void clear_cache() override { inner_->clear_cache(); }

  std::shared_ptr<client::Transfer> start(client::Prepared prepared,
                                          client::EventSink sink) override {
    // A meter is a handle on its record: the copy the events use and the one the transfer keeps
    // count into the same record.
    Meter meter(store_, prepared, simulated_);
    // A body's bytes count as sent with the head unless the transport reports upload progress
    // (asked only of an exchange with a body).
    std::uint64_t expected_upload = prepared.body_length().value_or(0);
    if (expected_upload > 0 && inner_->capabilities().upload_progress) expected_upload = 0;
    // Only these events add sent bytes to the record, so the count they made so far is kept
    // here rather than read back under the record's lock.
    auto observing = [meter, expected_upload, counted = std::uint64_t{0},
                      sink = std::move(sink)](client::Event&& event) mutable {
      if (std::holds_alternative<client::Head>(event)) {
        if (expected_upload > counted) {
          meter.bytes(expected_upload - counted, 0);
          counted = expected_upload;
        }
      } else if (const auto* data = std::get_if<client::events::Data>(&event)) {
        meter.bytes(0, data->bytes.size());
      } else if (const auto* sent = std::get_if<client::events::Sent>(&event)) {
        if (sent->sent > counted) {
          meter.bytes(sent->sent - counted, 0);
          counted = sent->sent;
        }
      } else if (std::holds_alternative<client::events::Finished>(event)) {
        meter.end(std::nullopt);
      } else if (const auto* failed = std::get_if<client::events::Failed>(&event)) {
        meter.end(failed->error.message());
      }
      if (sink) sink(std::move(event));
    };
    auto inner = inner_->start(std::move(prepared), std::move(observing));
    return std::make_shared<ObservedTransfer>(std::move(inner), std::move(meter));
  }

  std::shared_ptr<client::Socket> websocket(client::Prepared prepared,
                                            client::WsEventSink sink) override {
    auto meter = std::make_shared<Meter>(store_, prepared, simulated_);
    auto observing = [meter, sink = std::move(sink)](client::WsEvent event) {
      if (const auto* received = std::get_if<client::ws_events::Received>(&event)) {
        const auto& content = received->message.content;
        if (const auto* text = std::get_if<std::string>(&content)) meter->bytes(0, text->size());
        if (const auto* bytes = std::get_if<Bytes>(&content)) meter->bytes(0, bytes->size());
      } else if (std::holds_alternative<client::ws_events::Closed>(event)) {
        meter->end(std::nullopt);
      } else if (const auto* failed = std::get_if<client::ws_events::Failed>(&event)) {
        meter->end(failed->error.message());
      }
      if (sink) sink(std::move(event));
    };
    // Sending and closing are metered when WebSockets come to the client.
    return inner_->websocket(std::move(prepared), std::move(observing));
  }

 private:
  std::shared_ptr<client::Transport> inner_;
  std::shared_ptr<Store> store_;
  bool simulated_;
};

}  // namespace

std::shared_ptr<client::Transport> observe(std::shared_ptr<client::Transport> transport,
                                           std::shared_ptr<Store> store, bool simulated) {
  return std::make_shared<Observed>(std::move(transport), std::move(store), simulated);
}

}  // namespace vesk_part_http::statistics
