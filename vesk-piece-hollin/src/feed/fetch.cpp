// Fetching the publisher feed and its icons, the cache folder, and the per-thread refresh state.
#include <vesk_piece_hollin/feed_testing.hpp>
#include <vesk_piece_hollin/fetch.hpp>

#include <vesk_async/task.hpp>
#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/frame.hpp>
#include <vesk_core/present.hpp>
#include <vesk_log/log.hpp>
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/request.hpp>
#include <vesk_process/env.hpp>
#include <vesk_process/storage.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_spec/controls/datetime.hpp>

#include <fmt/core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <system_error>

namespace vesk_piece_hollin::feed {
namespace {

namespace http = vesk_part_http;
using http::validators::CacheValidators;

constexpr std::string_view kFetchLogTarget = "vesk_piece_hollin::feed";

struct State {
  std::optional<double> last_check;
  std::shared_ptr<const Catalog> catalog;
  vesk_reactive::Signal<std::uint64_t> version;
  bool busy = false;
};

// The test hooks of this thread.
struct Hooks {
  std::optional<std::string> address;
  std::function<double()> clock;
  // Set: the cache folder given by a test (nothing inside: no cache folder).
  std::optional<std::optional<std::filesystem::path>> cache_dir;
  std::shared_ptr<const Catalog> bundled;
};

thread_local std::optional<State> STATE;
thread_local std::shared_ptr<const Catalog> BUNDLED;
thread_local Hooks HOOKS;

double clock_now() {
  return HOOKS.clock ? HOOKS.clock() : vesk_core::frame::now_secs();
}

State& state() {
  if (!STATE) {
    auto catalog = initial();
    STATE.emplace(State{std::nullopt, std::move(catalog),
                        vesk_reactive::Signal<std::uint64_t>::global(0), false});
  }
  return *STATE;
}

std::string os_error(int error) {
  return std::error_code(error, std::system_category()).message();
}

std::optional<Bytes> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

// Only https is followed: a redirect elsewhere cancels the fetch.
const http::client::Client& client() {
  static const http::client::Client shared =
      http::client::ClientBuilder()
          .cache(http::client::Cache::off())
          .cookies(http::client::Cookies::off())
          .on_redirect([](const http::client::Hop& hop, http::client::RedirectReply reply) {
            if (hop.to.starts_with("https://")) {
              std::move(reply).follow();
            } else {
              std::move(reply).cancel();
            }
          })
          .build();
  return shared;
}

http::Request feed_request(const CacheValidators& validators) {
  const std::string address = HOOKS.address.value_or(std::string(kFeedAddress));
  return http::Request(http::Method::GET, address)
      .header("User-Agent", std::string(kUserAgent))
      .header("Accept", "application/json")
      .conditional(validators)
      .timeout(std::chrono::seconds(kTimeoutSecs));
}

http::Request icon_request(const std::string& address) {
  return http::Request(http::Method::GET, address)
      .header("User-Agent", std::string(kUserAgent))
      .timeout(std::chrono::seconds(kTimeoutSecs));
}

bool has_destination(const App& app) {
  return app.page || app.ios || app.android;
}

// The new catalog, or nothing when the feed could not be had.
vesk_async::Task<std::optional<Catalog>> build(std::shared_ptr<const Catalog> old,
                                               std::string app_id) {
  const std::optional<std::filesystem::path> dir = cache_dir();
  const CacheValidators old_validators{old->etag, old->last_modified};
  auto fetched = co_await client().fetch_limited_future(feed_request(old_validators), kFeedLimit);
  if (!fetched) {
    vesk_log::debug(kFetchLogTarget, "Hollin: the feed did not load: {}", fetched.error().debug());
    co_return std::nullopt;
  }
  const CacheValidators validators = old_validators.updated(*fetched);
  Feed feed;
  if (fetched->status == 200) {
    auto parsed = Feed::parse(fetched->body);
    if (!parsed) {
      vesk_log::warn(kFetchLogTarget, "Hollin: the feed does not parse: {}", parsed.error());
      co_return std::nullopt;
    }
    feed = std::move(*parsed);
    if (dir) {
      if (auto stored = store(*dir / "apps.json", fetched->body); !stored) {
        vesk_log::debug(kFetchLogTarget, "Hollin: could not cache the feed: {}", stored.error());
      } else {
        write_validators(*dir, validators);
      }
    }
  } else if (fetched->status == 304 && !old_validators.is_empty()) {
    feed.apps = old->apps;
    feed.announcements = old->announcements;
  } else {
    vesk_log::debug(kFetchLogTarget, "Hollin: the feed answered {}", fetched->status);
    co_return std::nullopt;
  }

  Catalog next;
  for (const App& app : feed.apps) {
    if (!has_destination(app) || app.is(app_id) || !app.icon) continue;
    const std::string& address = *app.icon;
    const auto kept = old->icons.find(app.token);
    if (kept != old->icons.end() && kept->second.url == address) {
      next.icons.insert_or_assign(app.token, kept->second);
      continue;
    }
    if (dir) {
      if (auto cached = read_file(icon_path(*dir, address))) {
        next.icons.insert_or_assign(
            app.token, Icon{address, std::make_shared<const Bytes>(std::move(*cached))});
        continue;
      }
    }
    auto image = co_await client().fetch_limited_future(icon_request(address), kIconLimit);
    if (image && image->status == 200 && !image->body.empty()) {
      if (dir) {
        if (auto stored = store(icon_path(*dir, address), image->body); !stored) {
          vesk_log::debug(kFetchLogTarget, "Hollin: could not cache a thumbnail: {}",
                          stored.error());
        }
      }
      next.icons.insert_or_assign(
          app.token, Icon{address, std::make_shared<const Bytes>(std::move(image->body))});
      continue;
    }
    if (kept != old->icons.end()) next.icons.insert_or_assign(app.token, kept->second);
  }
  if (dir) prune_icons(*dir, feed);
  next.apps = std::move(feed.apps);
  next.announcements = std::move(feed.announcements);
  next.etag = validators.etag;
  next.last_modified = validators.last_modified;
  co_return next;
}

vesk_async::Task<void> refresh_task(std::shared_ptr<const Catalog> old, std::string app_id) {
  std::optional<Catalog> outcome;
  try {
    outcome = co_await build(std::move(old), std::move(app_id));
  } catch (...) {
    finish(std::nullopt);
    throw;
  }
  finish(std::move(outcome));
}

bool loopback_http(std::string_view address) {
  if (!address.starts_with("http://")) return false;
  std::string_view authority = address.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

bool driven() {
  if (auto script = vesk_process::env_bytes("VESK_SCRIPT"); script && !script->empty()) {
    return true;
  }
  return vesk_core::conformance::active().has_value();
}

std::optional<std::filesystem::path> cache_dir() {
  if (HOOKS.cache_dir) {
    if (!*HOOKS.cache_dir) return std::nullopt;
    return **HOOKS.cache_dir / "hollin";
  }
  auto folder = vesk_process::storage::cache_dir();
  if (!folder) return std::nullopt;
  return *folder / "hollin";
}

std::string icon_file_name(std::string_view url) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : url) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

std::filesystem::path icon_path(const std::filesystem::path& dir, std::string_view url) {
  return dir / "icons" / icon_file_name(url);
}

std::shared_ptr<const Catalog> bundled() {
  if (HOOKS.bundled) return HOOKS.bundled;
  if (!BUNDLED) BUNDLED = std::make_shared<const Catalog>(Catalog::bundled());
  return BUNDLED;
}

std::shared_ptr<const Catalog> initial() {
  if (driven()) return bundled();
  const auto dir = cache_dir();
  if (!dir) return bundled();
  auto bytes = read_file(*dir / "apps.json");
  if (!bytes) return bundled();
  auto feed = Feed::parse(*bytes);
  if (!feed) return bundled();
  auto catalog = std::make_shared<Catalog>();
  for (const App& app : feed->apps) {
    if (!app.icon) continue;
    if (auto image = read_file(icon_path(*dir, *app.icon))) {
      catalog->icons.insert_or_assign(
          app.token, Icon{*app.icon, std::make_shared<const Bytes>(std::move(*image))});
    }
  }
  const CacheValidators validators = read_validators(*dir);
  catalog->apps = std::move(feed->apps);
  catalog->announcements = std::move(feed->announcements);
  catalog->etag = validators.etag;
  catalog->last_modified = validators.last_modified;
  return catalog;
}

std::shared_ptr<const Catalog> current() {
  if (driven()) return bundled();
  State& current_state = state();
  current_state.version.track();
  return current_state.catalog;
}

std::uint64_t version() {
  return state().version.get_untracked();
}

void refresh() {
  if (driven()) return;
  State& current_state = state();
  const double now = clock_now();
  if (current_state.busy ||
      (current_state.last_check && now - *current_state.last_check < kRefreshInterval)) {
    return;
  }
  current_state.busy = true;
  auto catalog = current_state.catalog;
  std::string app_id = vesk_process::storage::app_id();
  vesk_reactive::Scope::root().enter([&] {
    vesk_core::present::task(refresh_task(std::move(catalog), std::move(app_id)));
  });
}

void finish(std::optional<Catalog> outcome) {
  State& current_state = state();
  current_state.busy = false;
  if (!outcome) return;
  current_state.last_check = clock_now();
  if (outcome->differs(*current_state.catalog)) {
    current_state.catalog = std::make_shared<const Catalog>(std::move(*outcome));
    const auto version = current_state.version;
    version.set(version.get_untracked() + 1);
    return;
  }
  // What is shown stays, but the validators are the server's latest: keep them, or every later
  // refresh would ask with stale ones and download the whole feed again.
  if (outcome->etag != current_state.catalog->etag ||
      outcome->last_modified != current_state.catalog->last_modified) {
    auto kept = std::make_shared<Catalog>(*current_state.catalog);
    kept->etag = std::move(outcome->etag);
    kept->last_modified = std::move(outcome->last_modified);
    current_state.catalog = std::move(kept);
  }
}

std::expected<void, std::string> store(const std::filesystem::path& path,
                                       std::span<const std::uint8_t> bytes) {
  std::error_code error;
  if (const auto folder = path.parent_path(); !folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), error.message()));
    }
  }
  std::filesystem::path temporary = path;
  temporary.replace_extension("tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(fmt::format("cannot write {}: {}", temporary.string(), os_error(errno)));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int failure = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(
          fmt::format("cannot write {}: {}", temporary.string(), os_error(failure)));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int failure = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(
        fmt::format("cannot write {}: {}", temporary.string(), os_error(failure)));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("cannot rename {} to {}: {}", temporary.string(),
                                       path.string(), os_error(failure)));
  }
  return {};
}

void write_validators(const std::filesystem::path& dir, const CacheValidators& validators) {
  const auto line = [](const std::optional<std::string>& value) {
    std::string text = value.value_or("");
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text + "\n";
  };
  const std::string text = line(validators.etag) + line(validators.last_modified);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  if (auto stored = store(dir / "apps.validators", bytes); !stored) {
    vesk_log::debug(kFetchLogTarget, "Hollin: could not store the feed's validators: {}",
                    stored.error());
  }
}

CacheValidators read_validators(const std::filesystem::path& dir) {
  CacheValidators validators;
  auto bytes = read_file(dir / "apps.validators");
  if (!bytes) return validators;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::optional<std::string>* slots[] = {&validators.etag, &validators.last_modified};
  for (auto* slot : slots) {
    if (text.empty()) break;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) *slot = std::string(line);
  }
  return validators;
}

void prune_icons(const std::filesystem::path& dir, const Feed& feed) {
  std::set<std::string> wanted;
  for (const App& app : feed.apps) {
    if (app.icon) wanted.insert(icon_file_name(*app.icon));
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(dir / "icons", error);
  if (error) return;
  std::vector<std::filesystem::path> unwanted;
  for (auto end = std::filesystem::directory_iterator(); entries != end;) {
    if (!wanted.contains(entries->path().filename().string())) {
      unwanted.push_back(entries->path());
    }
    entries.increment(error);
    if (error) break;
  }
  for (const auto& path : unwanted) std::filesystem::remove(path, error);
}

std::string date_of(std::int64_t epoch_secs) {
  // Days to the proleptic Gregorian calendar (H. Hinnant's civil_from_days).
  const std::int64_t days = std::max<std::int64_t>(epoch_secs, 0) / 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string today() {
  return date_of(vesk_spec::controls::datetime::now_epoch_secs());
}

// ---- test hooks ----

namespace testing {

bool set_address(std::optional<std::string> address) {
  if (address && !address->starts_with("https://") && !loopback_http(*address)) return false;
  HOOKS.address = std::move(address);
  return true;
}

void set_clock(std::function<double()> clock) {
  HOOKS.clock = std::move(clock);
}

void set_cache_dir(std::optional<std::filesystem::path> dir) {
  HOOKS.cache_dir = std::move(dir);
}

void use_application_cache_dir() {
  HOOKS.cache_dir.reset();
}

void set_bundled(Catalog catalog) {
  HOOKS.bundled = std::make_shared<const Catalog>(std::move(catalog));
}

void reset() {
  STATE.reset();
  BUNDLED.reset();
}

std::optional<double> last_check() {
  return STATE ? STATE->last_check : std::nullopt;
}

bool busy() {
  return STATE && STATE->busy;
}

}  // namespace testing

}  // namespace vesk_piece_hollin::feed
