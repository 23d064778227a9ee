// Keeping the publisher catalog current: the catalog to start with (cache folder or built-in
// copy), the background refresh (a conditional GET of the feed over HTTPS, the icons of the
// listed apps, the new cache files) at most every 900 seconds, and the version readers track.
// Everything here runs on the main thread; the state is per thread.
#pragma once

#include <vesk_piece_hollin/feed.hpp>

#include <vesk_part_http/validators.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk_piece_hollin::feed {

// The feed's address on the publisher's host.
inline constexpr std::string_view kFeedAddress = "https://apps.hollin.org/api/v1/apps.json";
inline constexpr std::string_view kUserAgent = "vesk-piece-hollin/0.1.2";
// Largest bodies taken, in bytes.
inline constexpr std::size_t kFeedLimit = 524288;
inline constexpr std::size_t kIconLimit = 262144;
// Request time-out, and the least time between two refreshes that produced a catalog.
inline constexpr std::uint32_t kTimeoutSecs = 20;
inline constexpr double kRefreshInterval = 900.0;

// True when VESK_SCRIPT is set and not empty, or a conformance run is active: the feed is then
// neither fetched nor read from or written to the cache, and the built-in catalog is shown.
bool driven();

// The application's cache folder joined with "hollin", or nothing.
std::optional<std::filesystem::path> cache_dir();

// The 64-bit FNV-1a hash of `url`'s bytes as 16 lower-case hexadecimal digits.
std::string icon_file_name(std::string_view url);
// `dir`/icons/ and the icon's file name.
std::filesystem::path icon_path(const std::filesystem::path& dir, std::string_view url);

// The catalog to start with: the cached feed with its icons and validators, else the built-in
// catalog.
std::shared_ptr<const Catalog> initial();

// The built-in catalog of this thread, made once.
std::shared_ptr<const Catalog> bundled();

// The catalog to show. Outside automation it reads the version in a tracked way, so a reactive
// reader runs again when a refresh replaces the catalog.
std::shared_ptr<const Catalog> current();

// The version of the current catalog (0 at start, one more per replacement), read untracked.
std::uint64_t version();

// Starts a refresh task unless automation drives the application, one is running, or the last
// refresh that produced a catalog is less than 900 seconds old. Returns at once.
void refresh();

// Ends a refresh: nothing leaves the last check as it was (the next refresh may start at once);
// a catalog sets it to now and replaces the current catalog when it differs in what is shown
// (raising the version), or else keeps the new validators without raising it.
void finish(std::optional<Catalog> outcome);

// Writes `bytes` to `path` through a temporary file beside it ("apps.json" → "apps.tmp"),
// creating missing folders; on failure the target is unchanged and the error is described.
std::expected<void, std::string> store(const std::filesystem::path& path,
                                       std::span<const std::uint8_t> bytes);
// Stores "apps.validators" in `dir`: the entity tag and the Last-Modified value on a line each.
void write_validators(const std::filesystem::path& dir,
                      const vesk_part_http::validators::CacheValidators& validators);
// Reads "apps.validators" in `dir`; a missing file gives empty validators.
vesk_part_http::validators::CacheValidators read_validators(const std::filesystem::path& dir);
// Removes the files of `dir`/icons that belong to no icon address of `feed`.
void prune_icons(const std::filesystem::path& dir, const Feed& feed);

// Today's UTC date as YYYY-MM-DD.
std::string today();
// The UTC date of a time in seconds since the Unix epoch (negative counts as 0).
std::string date_of(std::int64_t epoch_secs);

}  // namespace vesk_piece_hollin::feed
