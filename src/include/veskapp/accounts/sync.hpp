// What synchronisation needs of a server account: the keychain key of its app password, the
// store built for it, and the text of a failure class.
#pragma once

#include <veskapp/sync/exchange.hpp>

#include <vesk_part_keychain/secret.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace veskapp::accounts {

// "planner-" and the lowercase hexadecimal SHA-256 digest of the URL, one NUL byte and the user
// name: 72 characters, the same on every device.
std::string key(std::string_view url, std::string_view username);

// A WebDAV-backed store on the URL (HTTPS only, loopback included) with the user name and
// password as its credentials, allowed on constrained and expensive networks, on the process's
// HTTP session; class 5 when the URL is not a usable endpoint.
std::expected<std::shared_ptr<vesk_sync_webdav::WebDavStore>, sync::Failure> store(
    std::string_view url, std::string_view username, const vesk_part_keychain::Secret& password);

// The text of a failure class in the current locale; every class above 5 gives the text of
// class 6.
std::string report(std::uint8_t failure);

}  // namespace veskapp::accounts
