// Memory samples as replies, and memory watches writing sample lines to a connection on a
// virtual clock.
#include <vesk_script/memory.hpp>
#include <vesk_script/memory_watch.hpp>

#include <vesk_script_protocol/message.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_script {
namespace {

using namespace std::chrono_literals;
using vesk_script_protocol::write_reply;

// Checks the reply made from a memory figure, and the watch that writes such replies as lines to a
// connection. sample_of is given its figures, so the JSON can be compared exactly, while sample
// measures the running process. In the watch tests the footprint is a counter, so the byte number
// in a line tells which reading it came from. Time moves only when a test advances the clock, and
// a test reads each expected line before it causes the next.
TEST(MemorySample, MessagesLimitsAndData) {
  struct Case {
    std::optional<std::uint64_t> footprint;
    std::optional<std::uint64_t> limit;
    std::string reply;
  };
  // Megabytes are decimal: 123456789 / 1000000 is printed as 123.46. When a figure is over its
  // limit, the error is the message plus "; exceeds limit", while the message inside data stays
  // without that ending.
  const Case cases[] = {
      {123456789, std::nullopt,
       R"j({"ok":true,"retryable":false,"screenshot_unsupported":false,"data":{"bytes":123456789,"limit_bytes":null,"message":)j"
       R"j("Memory usage: 123.46 MB (123456789 bytes) [physical_footprint]","metric":)j"
       R"j("physical_footprint"},"memory_sample":{"bytes":123456789,"metric":"physical_footprint"}})j"},
      {123456789, 100000000,
       R"j({"ok":false,"error":"Memory usage: 123.46 MB (123456789 bytes) [physical_footprint]; )j"
       R"j(limit 100.00 MB (100000000 bytes); exceeds limit","retryable":false,"screenshot_unsupported":false,"data":{"bytes":)j"
       R"j(123456789,"limit_bytes":100000000,"message":"Memory usage: 123.46 MB (123456789 )j"
       R"j(bytes) [physical_footprint]; limit 100.00 MB (100000000 bytes)","metric":)j"
       R"j("physical_footprint"},"memory_sample":{"bytes":123456789,"metric":"physical_footprint"}})j"},
      // A footprint equal to the limit passes.
      {5000000, 5000000,
       R"j({"ok":true,"retryable":false,"screenshot_unsupported":false,"data":{"bytes":5000000,"limit_bytes":5000000,"message":)j"
       R"j("Memory usage: 5.00 MB (5000000 bytes) [physical_footprint]; limit 5.00 MB (5000000 )j"
       R"j(bytes)","metric":"physical_footprint"},"memory_sample":{"bytes":5000000,"metric":)j"
       R"j("physical_footprint"}})j"},
      // An unreadable footprint fails even without a limit.
      {std::nullopt, std::nullopt,
       R"j({"ok":false,"error":"Memory usage: unavailable [physical_footprint]; cannot measure )j"
       R"j(current app memory","retryable":false,"screenshot_unsupported":false,"data":{"bytes":null,"limit_bytes":null,)j"
       R"j("message":"Memory usage: unavailable [physical_footprint]","metric":)j"
       R"j("physical_footprint"},"memory_sample":{"bytes":null,"metric":"physical_footprint"}})j"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_reply(memory::sample_of(c.footprint, c.limit)), c.reply);
  }
}

TEST(MemorySample, TheRuntimeFigureIsReadable) {
  const auto reply = memory::sample(std::nullopt);
  EXPECT_TRUE(reply.ok) << reply.error.value_or("");
  ASSERT_TRUE(reply.memory_sample && reply.memory_sample->bytes);
  // The real figure differs from run to run, so only its presence and a value above zero can be
  // checked.
  EXPECT_GT(*reply.memory_sample->bytes, 0u);
  EXPECT_EQ(memory::reading().metric, "physical_footprint");
}

// The range is 100 to 60000 with both ends included, and 0 is accepted as a special value below
// it.
TEST(MemoryWatch, ValidIntervals) {
  for (std::uint64_t ok : {0u, 100u, 1000u, 60000u}) EXPECT_TRUE(memory_watch::valid_interval(ok));
  for (std::uint64_t bad : {1u, 99u, 60001u}) EXPECT_FALSE(memory_watch::valid_interval(bad));
}

// Both ends of a local connection; the watch writes into `writer`, the test reads `peer`.
class WatchLines : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The writer gets this end of the pair; the test closes only the other one.
    writer_ = std::make_shared<ConnectionWriter>(fds[0]);
    peer_ = fds[1];
    options_.clock = clock_;
    // Returns 1, 2, 3 and so on. The watch calls it while the test thread reads the counter, which
    // is why readings_ is atomic.
    options_.footprint = [this] { return std::optional<std::uint64_t>(++readings_); };
  }
  void TearDown() override {
    // A test that closes the peer itself sets -1, so the descriptor is not closed twice, when its
    // number might already belong to something else.
    if (peer_ >= 0) ::close(peer_);
  }

  // The next line, waiting for it up to a minute.
  std::string next_line() {
    std::string line;
    char c = 0;
    while (true) {
      pollfd fd{peer_, POLLIN, 0};
      // Reading one byte at a time leaves whatever follows the newline in the socket for
      // readable_now. On a timeout or a closed connection the marker makes the result differ from
      // an expected line, so the test fails instead of hanging.
      if (::poll(&fd, 1, 60000) != 1 || ::read(peer_, &c, 1) != 1) return line + "<no more>";
      if (c == '\n') return line;
      line.push_back(c);
    }
  }
  // Whether a byte can be read now.
  bool readable_now() {
    pollfd fd{peer_, POLLIN, 0};
    // A timeout of 0 returns without waiting. A closed connection also counts as readable.
    return ::poll(&fd, 1, 0) == 1;
  }
  // Watch lines have no "data" object, unlike the replies of sample_of.
  static std::string sample_line(std::uint64_t bytes) {
    return R"j({"ok":true,"retryable":false,"screenshot_unsupported":false,"memory_sample":{"bytes":)j" +
           std::to_string(bytes) + R"j(,"metric":"physical_footprint"}})j";
  }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  memory_watch::WatchOptions options_;
  std::atomic<std::uint64_t> readings_{0};
  std::shared_ptr<ConnectionWriter> writer_;
  int peer_ = -1;
};

TEST_F(WatchLines, FirstSampleAtOnceThenOnePerIntervalAndOneLastOnStop) {
  auto watch = memory_watch::Watch::start(writer_, 1000, options_);
  EXPECT_EQ(next_line(), sample_line(1));
  // The clock has not moved since the first sample, so a second one must not be there yet.
  EXPECT_FALSE(readable_now());
  clock_->advance(1000ms);
  EXPECT_EQ(next_line(), sample_line(2));
  clock_->advance(1000ms);
  EXPECT_EQ(next_line(), sample_line(3));
  watch.stop();
  EXPECT_EQ(next_line(), sample_line(4));
  EXPECT_FALSE(readable_now());
  watch.stop();  // a second stop does nothing
  // One reading at the start, two for the intervals and one at the stop make four.
  EXPECT_EQ(readings_.load(), 4u);
}

TEST_F(WatchLines, AClosedConnectionEndsTheWatchAtItsNextSample) {
  auto watch = memory_watch::Watch::start(writer_, 100, options_);
  // The first line is taken before the peer closes, so it is the second sample whose write fails.
  EXPECT_EQ(next_line(), sample_line(1));
  ::close(peer_);
  peer_ = -1;
  clock_->advance(100ms);
  // The thread ends by itself after the failed write; no stop message is needed to join it.
  while (readings_.load() < 2) std::this_thread::yield();
  // This direct write fails on the same closed connection. It does not use the counting footprint,
  // so the count stays at 2.
  EXPECT_FALSE(memory_watch::write_sample(*writer_));
  watch.stop();
  // After a failed write, stop adds no last sample.
  EXPECT_EQ(readings_.load(), 2u);
}

}  // namespace
}  // namespace vesk_script
