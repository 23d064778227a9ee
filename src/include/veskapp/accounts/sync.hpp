// Synchronisation of every configured server, and what it needs of a server account: the
// keychain key of its app password, the password typed since start, the store built for it, and
// the text of a failure class. Main thread only.
#pragma once

#include <veskapp/scene/scene.hpp>
#include <veskapp/sync/exchange.hpp>

#include <vesk_part_keychain/secret.hpp>
#include <vesk_sync_webdav/webdav_store.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veskapp::accounts {

// The environment variable naming a PEM file of certificate authorities that server
// connections trust besides the system's (a test authority, a company's own); unset or empty:
// the system's authorities only.
inline constexpr std::string_view kExtraAuthoritiesVariable = "TARNWICK_EXTRA_AUTHORITIES";

// Starts one synchronisation of every configured server as a main-thread task in the scene's
// scope, unless one (or a server check) is running or no server is configured (then nothing
// changes, `unsynced` included). Sets `syncing`, clears `unsynced` and shows "syncing" at once;
// the task ends with "synced" or the "server_problem" text of the last failure, then clears
// `syncing`. Each server's app password is the one typed since start, else the keychain's.
void sync(const scene::Scene& scene);

// The app password typed for the server since the application started, or none.
std::optional<vesk_part_keychain::Secret> password(const scene::Scene& scene, std::string_view url,
                                                   std::string_view username);

// "planner-" and the lowercase hexadecimal SHA-256 digest of the URL, one NUL byte and the user
// name: 72 characters, the same on every device.
std::string key(std::string_view url, std::string_view username);

// A WebDAV-backed store on the URL (HTTPS only, loopback included) with the user name and
// password as its credentials, allowed on constrained and expensive networks, on the process's
// HTTP session (trusting the authorities `kExtraAuthoritiesVariable` names, when set); class 5
// when the URL is not a usable endpoint.
std::expected<std::shared_ptr<vesk_sync_webdav::WebDavStore>, sync::Failure> store(
    std::string_view url, std::string_view username, const vesk_part_keychain::Secret& password);

// The text of a failure class in the current locale; every class above 5 gives the text of
// class 6.
std::string report(std::uint8_t failure);

}  // namespace veskapp::accounts
