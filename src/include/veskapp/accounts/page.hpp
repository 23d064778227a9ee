// Server accounts: connecting a WebDAV server (checking the form, probing the collection,
// keeping the app password in the keychain and the server row in the database, then a
// synchronisation), disconnecting one, and the servers page on which the user does both.
// Main thread only.
#pragma once

#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>
#include <vesk_reactive/signal.hpp>

#include <string>
#include <string_view>

namespace veskapp::accounts {

using vesk_core::build::AnyPiece;

// Checks the form (trimmed URL and user name, the password untrimmed), builds the store and
// starts the connect task; returns at once. Does nothing while `syncing` is set. A blank user
// name or an empty password shows "sync_credentials", an unusable URL "url_hint"; otherwise
// `syncing` is set and "checking" shown until the task ends. The password field keeps what was
// typed until the account is stored, when it empties; a connect that fails leaves it for another
// try (a person whose network was down need not type it again), and stores it nowhere. A probe
// that fails shows "sync_access" when the server refused the credentials (401, 403),
// "sync_network" when the server could not be reached or was too busy to answer, and
// "sync_server" otherwise.
void connect(const scene::Scene& scene, std::string_view url, std::string_view username,
             vesk_reactive::Signal<std::string> password);

// Empties the typed password, overwriting its bytes first; `shown` false leaves the field as it
// shows (for a field that goes with its page).
void forget_password(const vesk_reactive::Signal<std::string>& typed, bool shown = true);

// Removes the server row with its receipts, the keychain item and the typed password, and shows
// "disconnected" ("storage_failed" when the database refused). Does nothing while `syncing` is
// set. Documents stay on the device and on the server.
void disconnect(const scene::Scene& scene, std::string_view url, std::string_view username);

// The servers page: the connect form, then the configured servers with their disconnect
// buttons, "sync_now" and the synchronisation status. The typed password lives only in the
// page's field: it is wiped when the page closes.
AnyPiece page(const scene::Scene& scene);

}  // namespace veskapp::accounts
