// Traffic counters: every transfer a client starts is metered into its session's store and into
// one process-wide store, which keep totals and the records of their latest 256 transfers.
#pragma once

#include <vesk_part_http/types.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_part_http::client {
class Transport;
struct Prepared;
}  // namespace vesk_part_http::client

namespace vesk_part_http::statistics {

// The monotonic time elapsed since the first call of this function (or of RealClock::now).
Duration now();

struct Statistics {
  std::uint64_t transfers = 0;
  std::uint64_t active = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t simulated_bytes_sent = 0;
  std::uint64_t simulated_bytes_received = 0;
  Duration elapsed{};

  // The process-wide store's totals.
  static Statistics global();
};

struct TransferStatistics {
  std::string method;
  std::string url;
  std::optional<std::string> error;
  Statistics statistics;
  std::uint64_t id = 0;
  bool simulated = false;
};

// One transfer's record, guarded (like every store) by the one lock of all traffic counters.
struct Record {
  std::string method;
  // The URL's bytes are kept in the record's own block, after it (see Meter).
  std::string_view url;
  std::optional<std::string> error;
  Statistics statistics;
  std::uint64_t id = 0;
  bool simulated = false;
  Duration started_at{};
  bool finished = false;
};

class Store {
 public:
  Store();
  Statistics snapshot() const;
  std::vector<TransferStatistics> transfers() const;

 private:
  friend class Meter;
  // Guarded by the lock of all traffic counters: a meter counts into its record and two stores
  // under one lock, rather than under one of each.
  std::deque<std::shared_ptr<Record>> records_;
  Duration started_at_;
  Statistics totals_;
};

// The process-wide store.
const std::shared_ptr<Store>& global();

class Meter {
 public:
  // Opens a record in `store` and in the process-wide store.
  Meter(std::shared_ptr<Store> store, const client::Prepared& prepared, bool simulated);
  void bytes(std::uint64_t sent, std::uint64_t received);
  // Ends the record once; an error text counts it as failed.
  void end(std::optional<std::string> error);
  // Bytes already counted as sent.
  std::uint64_t sent() const;

 private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<Record> record_;
};

// The transport wrapped so that its transfers are metered into `store`.
std::shared_ptr<client::Transport> observe(std::shared_ptr<client::Transport> transport,
                                           std::shared_ptr<Store> store, bool simulated);

}  // namespace vesk_part_http::statistics
