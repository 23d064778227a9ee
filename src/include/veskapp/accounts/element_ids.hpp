// The element ids of the servers page: the connect form's fields, button and status, "sync_now"
// and the synchronisation status.
#pragma once

#include <vesk_core/element_id.hpp>

namespace veskapp::accounts::ids {

using vesk_core::element_id::Declaration;

extern const Declaration SERVER_URL;       // "server_url": the collection URL field
extern const Declaration SERVER_USER;      // "server_user": the user name field
extern const Declaration SERVER_PASSWORD;  // "server_password": the app password field
extern const Declaration CONNECT;          // "connect": the button connecting the server
extern const Declaration CONNECT_STATUS;   // "connect_status": the form's word on its last connect
extern const Declaration SYNC_NOW;         // "sync_now": the button starting a synchronisation
extern const Declaration SYNC_STATUS;      // "sync_status": the label of the last outcome

}  // namespace veskapp::accounts::ids
