// The element ids of the servers page.
#include <veskapp/accounts/element_ids.hpp>

namespace veskapp::accounts::ids {

VESK_DECLARE_ELEMENT_ID(SERVER_URL, "server_url");
VESK_DECLARE_ELEMENT_ID(SERVER_USER, "server_user");
VESK_DECLARE_ELEMENT_ID(SERVER_PASSWORD, "server_password");
VESK_DECLARE_ELEMENT_ID(CONNECT, "connect");
VESK_DECLARE_ELEMENT_ID(CONNECT_STATUS, "connect_status");
VESK_DECLARE_ELEMENT_ID(SYNC_NOW, "sync_now");
VESK_DECLARE_ELEMENT_ID(SYNC_STATUS, "sync_status");

}  // namespace veskapp::accounts::ids
