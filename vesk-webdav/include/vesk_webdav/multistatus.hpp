// Multistatus answers: the one PROPFIND body the client sends, and the parser of 207 answers
// with its limits (the records and MultiStatus::parse are declared with the error type).
#pragma once

#include <vesk_webdav/endpoint.hpp>
#include <vesk_webdav/error.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace vesk_webdav::multistatus {

// Sent byte for byte with every PROPFIND.
inline constexpr std::string_view kPropfindBody =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getetag/><d:getcontentlength/><d:getlastmodified/><d:displayname/><d:supported-report-set/></d:prop></d:propfind>)";

// The code of a status line ("HTTP/1.1 404 Not Found" gives 404); Xml otherwise.
std::expected<std::uint16_t, Error> parse_status(std::string_view text);

// A Content-Length value: digits after at most one "+", within 64 bits; nothing otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

}  // namespace vesk_webdav::multistatus
