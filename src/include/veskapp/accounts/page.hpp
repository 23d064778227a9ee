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

// The connect form's address and user name, and what the form says of its last connect (the
// check under way, or why it was refused). Made once for the planner's window (the signals belong
// to the scope current then), so that what was typed stays while the planner runs, across
// leaving the servers page and coming back; a connect that stored its account empties them. The
// password is not kept here: it lives in the page's own field.
struct ConnectNotice {
  std::string text;
  bool error = false;
  bool operator==(const ConnectNotice&) const = default;
};
struct ConnectForm {
  vesk_reactive::Signal<std::string> url{std::string()};
  vesk_reactive::Signal<std::string> username{std::string()};
  vesk_reactive::Signal<ConnectNotice> notice{ConnectNotice{}};
};

// Checks the form (trimmed URL and user name, the password untrimmed), builds the store and
// starts the connect task; returns at once. Does nothing while `syncing` is set. A blank user
// name or an empty password gives the form the error "sync_credentials", an unusable URL
// "url_hint"; otherwise `syncing` is set and the form says "checking" until the task ends. The
// password field keeps what was typed until the account is stored, when it empties with the
// address, the user name and the form's notice, and a synchronisation starts; a connect that
// fails leaves them for another try (a person whose network was down need not type it again),
// stores the password nowhere and gives the form its error: "sync_access" when the server
// refused the credentials (401, 403), "sync_network" when the server could not be reached or was
// too busy to answer, "sync_credentials" when the keychain refused the password, "storage_failed"
// when the database did, and "sync_server" otherwise. The synchronisation status is not touched.
void connect(const scene::Scene& scene, const ConnectForm& form,
             vesk_reactive::Signal<std::string> password);

// Empties the typed password, overwriting its bytes first; `shown` false leaves the field as it
// shows (for a field that goes with its page).
void forget_password(const vesk_reactive::Signal<std::string>& typed, bool shown = true);

// Removes the server row with its receipts, the keychain item and the typed password, and shows
// "disconnected" ("storage_failed" when the database refused). Does nothing while `syncing` is
// set. Documents stay on the device and on the server.
void disconnect(const scene::Scene& scene, std::string_view url, std::string_view username);

// The servers page: the connect form over `form` with the form's notice under its button (an
// error in the toolkit's error colour), then the configured servers with their disconnect
// buttons, "sync_now" and the synchronisation status. The typed password lives only in the
// page's field: it is wiped when the page closes; a refusal the page showed goes with it.
AnyPiece page(const scene::Scene& scene, const ConnectForm& form);

}  // namespace veskapp::accounts
