// The publisher feed's rules for single JSON values: entries, listings, text maps, addresses and
// dates. Each gives nothing (or an empty map) for a value that breaks its rule; the document
// parser (Feed::parse in feed.hpp) applies them. Only code that already holds JSON values needs
// this header.
#pragma once

#include <vesk_piece_hollin/feed.hpp>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace vesk_piece_hollin::feed {

// A string trimmed of Unicode white space, cut to 240 characters; nothing when empty.
std::optional<std::string> short_string(const nlohmann::json& value);
// An object's string members in key order, each a short string, at most 64; empty otherwise.
Texts texts(const nlohmann::json& value);
// An "https://" address of at most 2048 bytes with a non-empty authority without "@" and no
// white space or control character; nothing otherwise.
std::optional<std::string> https(const nlohmann::json& value);
// A short string of the form DDDD-DD-DD (ASCII digits, not checked against the calendar).
std::optional<std::string> date(const nlohmann::json& value);

std::optional<Listing> parse_listing(const nlohmann::json& value);
std::optional<App> parse_app(const nlohmann::json& value);
std::optional<Announcement> parse_announcement(const nlohmann::json& value);

}  // namespace vesk_piece_hollin::feed
