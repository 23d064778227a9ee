// The keychain key, store and failure texts of server accounts.
#include <veskapp/accounts/sync.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_log/log.hpp>
#include <vesk_part_http/client/config.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_sync/store.hpp>
#include <vesk_webdav/client.hpp>
#include <vesk_webdav/endpoint.hpp>
#include <vesk_webdav/policy.hpp>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace veskapp::accounts {

namespace {

// Makes the process's HTTP session trust the authorities of the file the environment names
// (once per file): its transports are then platform transports that trust those authorities
// besides the system's. Verification is never turned off; a file that cannot be read adds none.
void trust_extra_authorities() {
  // The lock guards `installed`, the last path taken up, as stores may be made on several threads.
  static std::mutex mutex;
  static std::string installed;
  const char* named = std::getenv(std::string(kExtraAuthoritiesVariable).c_str());
  if (named == nullptr || *named == '\0') return;
  std::lock_guard lock(mutex);
  if (installed == named) return;
  // Recorded before the file is checked, so a bad path is warned about once and not for each
  // store. The same path is not tried again, even if the file appears later; a different one is.
  installed = named;
  const std::filesystem::path file(installed);
  std::error_code error;
  // With the error code passed in, a missing or inaccessible path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(file, error)) {
    vesk_log::warn("veskapp", "{} names {}, which is not a readable file; only the system's "
                   "certificate authorities are trusted", kExtraAuthoritiesVariable, file.string());
  }
  // The provider outlives this call, so it holds its own copy of the path. It is set on the global
  // session and thus affects more than the store being made.
  vesk_part_http::session::Session::global().set_provider(
      [file](const vesk_part_http::client::TransportConfig& config) {
        return vesk_part_http::client::platform_transport(
            config, vesk_part_http::client::PlatformOptions{file});
      });
}

}  // namespace

// The result is "planner-" and the 64 hexadecimal digits of a SHA-256 digest, 72 characters in
// all. The same account must give the same key every time, since a changed prefix, separator or
// order would no longer find what was saved under the old one. The address is hashed as written,
// so even a trailing slash makes another key.
std::string key(std::string_view url, std::string_view username) {
  std::vector<std::uint8_t> input;
  input.reserve(url.size() + 1 + username.size());
  input.insert(input.end(), url.begin(), url.end());
  // The zero byte keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
  // hash alike.
  input.push_back(0);
  input.insert(input.end(), username.begin(), username.end());
  const auto digest = vesk_sync::store::sha256(input);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "planner-";
  for (const std::uint8_t byte : digest) {
    // The high half of the byte goes first, so 0xa3 is written as "a3".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

// Fails only when the address does not parse, which is reported as a server failure. The user name
// and password are not checked here; a wrong one shows up later, as a failure of the exchange.
std::expected<std::shared_ptr<vesk_sync_webdav::WebDavStore>, sync::Failure> store(
    std::string_view url, std::string_view username, const vesk_part_keychain::Secret& password) {
  auto endpoint = vesk_webdav::endpoint::Endpoint::parse(url, false);
  if (!endpoint) return std::unexpected(sync::Failure{sync::Failure::server});
  // Done before the client is built, so that the session already has its provider by then.
  trust_extra_authorities();
  auto policy = vesk_webdav::policy::Policy::defaults();
  // Lets the client also use connections the system marks as constrained or expensive, such as
  // metered ones.
  policy.allow_constrained = true;
  policy.allow_expensive = true;
  // The password goes only into the client's credentials, which never show it.
  const auto bytes = password.bytes();
  auto client = vesk_webdav::client::Client::builder(std::move(*endpoint))
                    .authentication(vesk_webdav::client::Authentication::basic(
                        std::string(username), std::string(bytes.begin(), bytes.end())))
                    .policy(policy)
                    .build();
  return std::make_shared<vesk_sync_webdav::WebDavStore>(std::move(client));
}

// The default covers the credentials failure and any value not listed, so there is always a text
// to show. A newly added failure needs its own case, or it will be reported as a credentials
// problem.
std::string report(std::uint8_t failure) {
  namespace str = res::str;
  switch (failure) {
    case sync::Failure::storage:
      return str::storage_failed().format();
    case sync::Failure::invalid:
      return str::sync_invalid().format();
    case sync::Failure::access:
      return str::sync_access().format();
    case sync::Failure::network:
      return str::sync_network().format();
    case sync::Failure::quota:
      return str::sync_quota().format();
    case sync::Failure::server:
      return str::sync_server().format();
    case sync::Failure::sign_in:
      return str::sync_sign_in().format();
    default:
      return str::sync_credentials().format();
  }
}

}  // namespace veskapp::accounts
