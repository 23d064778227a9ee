// Pointer, touch, key and gesture input that automation steps synthesise: the modifier names a
// step may give, and the bound on the events one step may deliver.
#pragma once

#include <vesk_spec/key.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk_script {

// The most taps a `repeat`, or intermediate events a `steps`, may ask for in one step: a step
// runs on the main thread, which must not be kept busy for long.
inline constexpr std::uint32_t kMaxEventsPerStep = 10'000;

// The modifiers named: "shift"; "cmd", "ctrl", "meta", "primary" (the command key); "alt",
// "option". Names are matched after lower-casing ASCII letters; others are ignored.
vesk_spec::Modifiers parse_modifiers(const std::vector<std::string>& names);

// The "text/uri-list" payload of a drop of files: one "file://" line per path, ending in CR LF,
// with every byte outside the unreserved characters and "/" percent-encoded.
std::string uri_list(const std::vector<std::string>& paths);

}  // namespace vesk_script
