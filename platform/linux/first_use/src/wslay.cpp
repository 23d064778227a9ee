// libwslay: the framing of a WebSocket connection.
#include "first_use.hpp"

#include <wslay/wslay.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vesk_platform_first_use {
namespace {

// One address for each wslay function defined at the end of the file. Adding a function takes
// three matching changes: a member here, a lookup in resolve_wslay and a forwarding definition.
struct WslayFunctions {
  int (*client_init)(wslay_event_context_ptr*, const wslay_event_callbacks*, void*);
  void (*context_free)(wslay_event_context_ptr);
  void (*set_max_recv_msg_length)(wslay_event_context_ptr, uint64_t);
  int (*recv)(wslay_event_context_ptr);
  int (*send)(wslay_event_context_ptr);
  int (*queue_msg)(wslay_event_context_ptr, const wslay_event_msg*);
  int (*queue_close)(wslay_event_context_ptr, uint16_t, const uint8_t*, size_t);
  void (*set_error)(wslay_event_context_ptr, int);
  int (*want_read)(wslay_event_context_ptr);
  int (*want_write)(wslay_event_context_ptr);
  int (*get_close_received)(wslay_event_context_ptr);
  int (*get_close_sent)(wslay_event_context_ptr);
};

// A single lookup that returns false makes the whole result false, and the names after it are not
// tried. The table is therefore complete only when this returns true.
bool resolve_wslay(vesk_platform_loader::Symbols& look_up, WslayFunctions& f) {
  return look_up("wslay_event_context_client_init", f.client_init) &&
         look_up("wslay_event_context_free", f.context_free) &&
         look_up("wslay_event_config_set_max_recv_msg_length", f.set_max_recv_msg_length) &&
         look_up("wslay_event_recv", f.recv) && look_up("wslay_event_send", f.send) &&
         look_up("wslay_event_queue_msg", f.queue_msg) &&
         look_up("wslay_event_queue_close", f.queue_close) &&
         look_up("wslay_event_set_error", f.set_error) &&
         look_up("wslay_event_want_read", f.want_read) &&
         look_up("wslay_event_want_write", f.want_write) &&
         look_up("wslay_event_get_close_received", f.get_close_received) &&
         look_up("wslay_event_get_close_sent", f.get_close_sent);
}

// The static is initialised once, even when several threads make the first call together. Nothing
// deletes the object, so a wslay call made during static destruction at exit still finds it.
vesk_platform_loader::LazyLibrary<WslayFunctions>& wslay_library() {
  // Lives to the end of the process.
  static auto* library = new vesk_platform_loader::LazyLibrary<WslayFunctions>(
      "libwslay", "libwslay.so.1", detail::kLogTarget, resolve_wslay);
  return *library;
}

// Every forwarder goes through here on each call, so whichever runs first triggers the load. There
// is no null case for them to handle, because a failed load ends the process instead of returning.
const WslayFunctions& wslay() {
  return detail::loaded(wslay_library(), "libwslay");
}

}  // namespace

// Changes the same LazyLibrary object that wslay() reads, so a test has to call it before the
// first forwarded call.
bool detail::use_wslay_file(std::string file) {
  return wslay_library().use_file_for_tests(std::move(file));
}

}  // namespace vesk_platform_first_use

using vesk_platform_first_use::wslay;

// user_data is the pointer wslay later hands to the callbacks, so it has to stay valid as long as
// the context is in use.
VESK_FIRST_USE_HIDDEN int(wslay_event_context_client_init)(
    wslay_event_context_ptr* context, const struct wslay_event_callbacks* callbacks,
    void* user_data) {
  return wslay().client_init(context, callbacks, user_data);
}

VESK_FIRST_USE_HIDDEN void(wslay_event_context_free)(wslay_event_context_ptr context) {
  // No context: nothing to free, and no library needed.
  if (context != nullptr) wslay().context_free(context);
}

VESK_FIRST_USE_HIDDEN void(wslay_event_config_set_max_recv_msg_length)(
    wslay_event_context_ptr context, uint64_t length) {
  wslay().set_max_recv_msg_length(context, length);
}

VESK_FIRST_USE_HIDDEN int(wslay_event_recv)(wslay_event_context_ptr context) {
  return wslay().recv(context);
}

VESK_FIRST_USE_HIDDEN int(wslay_event_send)(wslay_event_context_ptr context) {
  return wslay().send(context);
}

// Queuing writes nothing by itself; the bytes reach the send callback during a later
// wslay_event_send.
VESK_FIRST_USE_HIDDEN int(wslay_event_queue_msg)(wslay_event_context_ptr context,
                                                 const struct wslay_event_msg* message) {
  return wslay().queue_msg(context, message);
}

// A close without a reason is passed as a null pointer with length 0. Like a message, the close
// frame leaves only with the next wslay_event_send.
VESK_FIRST_USE_HIDDEN int(wslay_event_queue_close)(wslay_event_context_ptr context, uint16_t status,
                                                   const uint8_t* reason, size_t reason_length) {
  return wslay().queue_close(context, status, reason, reason_length);
}

VESK_FIRST_USE_HIDDEN void(wslay_event_set_error)(wslay_event_context_ptr context, int error) {
  wslay().set_error(context, error);
}

VESK_FIRST_USE_HIDDEN int(wslay_event_want_read)(wslay_event_context_ptr context) {
  return wslay().want_read(context);
}

VESK_FIRST_USE_HIDDEN int(wslay_event_want_write)(wslay_event_context_ptr context) {
  return wslay().want_write(context);
}

VESK_FIRST_USE_HIDDEN int(wslay_event_get_close_received)(wslay_event_context_ptr context) {
  return wslay().get_close_received(context);
}

// Turns to 1 once the close frame has been sent, not when it is queued.
VESK_FIRST_USE_HIDDEN int(wslay_event_get_close_sent)(wslay_event_context_ptr context) {
  return wslay().get_close_sent(context);
}
