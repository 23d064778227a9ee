// Retry delays and Retry-After values.
#include <vesk_webdav/policy.hpp>

#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/simulation/clock.hpp>

#include <cmath>
#include <limits>

namespace vesk_webdav::policy {

namespace {
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

Retry Retry::defaults() {
  Retry retry;
  // The seed is a clock reading taken at this call, and delay() draws no other randomness: one
  // Retry gives the same wait for the same attempt, salt and retry_after.
  retry.seed = static_cast<std::uint64_t>(vesk_part_http::simulation::RealClock().now().count());
  return retry;
}

Policy Policy::defaults() {
  Policy policy;
  policy.retry = Retry::defaults();
  return policy;
}

// Counts attempts from 0. An empty result means do not retry, whereas a zero duration means retry
// at once.
std::optional<Duration> Retry::delay(std::uint8_t attempt, std::optional<Duration> retry_after,
                                     std::uint64_t salt) const {
  // A max_attempts of 0 counts as 1, so attempt 0 still gets a delay.
  if (attempt >= std::max<std::uint8_t>(max_attempts, 1)) return std::nullopt;
  const int shift = std::min<int>(attempt, 16);
  const auto base = std::max<Duration::rep>(base_delay.count(), 0);
  const Duration::rep limit = std::numeric_limits<Duration::rep>::max();
  // Compares before shifting, so a large base saturates instead of overflowing. A base of 500 ms
  // at attempt 3 gives 4 s.
  const Duration exponential = Duration(base > (limit >> shift) ? limit : base << shift);
  const Duration d = std::min(exponential, std::max(max_delay, Duration::zero()));

  std::uint64_t x = salt ^ seed ^ (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  const std::uint64_t n = x % 1001;
  const double seconds = static_cast<double>(d.count()) / 1e9;
  // n runs from 0 to 1000, so the jitter is at most half of d. With d = 4 s and n = 500 it is 1 s,
  // for a delay of 2 + 1 = 3 s.
  const auto jitter =
      static_cast<Duration::rep>(std::llround(seconds * static_cast<double>(n) / 2000.0 * 1e9));
  const Duration delay = Duration(d.count() / 2) + Duration(jitter);
  const Duration wait = std::max(delay, retry_after.value_or(Duration::zero()));
  // A server's wait beyond max_delay ends the retries; it is not shortened to fit.
  if (wait > max_delay) return std::nullopt;
  return wait;
}

std::optional<Duration> retry_after(std::optional<std::string_view> value,
                                    vesk_part_http::WallTime now) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty()) {
    std::uint64_t seconds = 0;
    bool number = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests for overflow before multiplying. Such a value, like one with a non-digit, goes on to
      // the date parser.
      if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        number = false;
        break;
      }
      seconds = seconds * 10 + digit;
    }
    if (number) {
      constexpr std::uint64_t kMaxSeconds =
          static_cast<std::uint64_t>(std::numeric_limits<Duration::rep>::max() / 1'000'000'000);
      // Too many seconds for Duration saturate, since the conversion below would overflow.
      if (seconds > kMaxSeconds) return Duration::max();
      return std::chrono::duration_cast<Duration>(
          std::chrono::seconds(static_cast<std::int64_t>(seconds)));
    }
  }
  auto date = vesk_part_http::parse_http_date(text);
  if (!date) return std::nullopt;
  if (*date > now) return std::chrono::duration_cast<Duration>(*date - now);
  // A date already past adds no wait, leaving delay() with its own backoff.
  return Duration::zero();
}

vesk_part_http::WallTime wall_now() {
  return vesk_part_http::wall_now();
}

}  // namespace vesk_webdav::policy
