// Hooks for tests of the publisher feed, per thread: the feed's address (a loopback server), the
// clock of the refresh interval, the cache folder, the built-in catalog, a fresh start as after
// a relaunch, and a look at the refresh state.
#pragma once

#include <vesk_piece_hollin/feed.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vesk_piece_hollin::feed::testing {

// Fetches the feed from `address` instead of the publisher's host (nothing: from the host). Only
// https addresses, or http ones whose host is 127.0.0.1, localhost or [::1], are taken; false
// leaves the address as it was.
bool set_address(std::optional<std::string> address);

// Reads refresh times from `clock` (seconds) instead of the frame clock; empty restores it.
void set_clock(std::function<double()> clock);

// Uses `dir` as the cache folder, or no cache folder at all for nothing.
void set_cache_dir(std::optional<std::filesystem::path> dir);
// Goes back to the application's own cache folder.
void use_application_cache_dir();

// Makes `catalog` the built-in catalog of this thread.
void set_bundled(Catalog catalog);

// Forgets the refresh state and the built-in catalog made from resources, as a relaunch would;
// the hooks stay.
void reset();

// The refresh state: the time of the last refresh that produced a catalog, and whether one runs.
std::optional<double> last_check();
bool busy();

}  // namespace vesk_piece_hollin::feed::testing
