/*
 * Runs a small D-Bus service on a thread with its own main context, loop and bus connection, while
 * the test calls in from another thread. The constructor starts the thread and waits until the
 * name is owned or refused; the destructor quits the loop and joins. What both threads use
 * (scheme, holding, the read count and the outcome of the name) is guarded by the mutex, while the
 * held calls are touched on the serving thread alone. Reads are answered at once or kept in that
 * list until answer_held or the shutdown answers them.
 */
#include "vesk_toolkit_gtk/settings_portal.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk_toolkit_gtk::testing {

namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

constexpr const char* kXml = R"xml(<node>
 <interface name="org.freedesktop.portal.Settings">
  <method name="Read">
   <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="ReadOne">
   <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <signal name="SettingChanged">
   <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
  </signal>
 </interface></node>)xml";

}  // namespace

struct SettingsPortal::Impl {
  // Written before the thread starts and only read afterwards, so it needs no lock.
  Options options;
  std::string address;

  mutable std::mutex mutex;
  std::condition_variable started;
  bool settled = false;  // the name was owned or could not be
  bool owned = false;
  std::uint32_t scheme = 0;
  bool holding = false;
  std::size_t reads = 0;

  // The serving thread's own.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  // Set before the name is asked for and cleared after the loop ended, so the test's thread may
  // use it between the constructor and the destructor.
  GDBusConnection* connection = nullptr;
  // Each entry is a call still owed its one reply; replying gives up the invocation, so the list
  // is cleared right after its calls are answered.
  std::vector<GDBusMethodInvocation*> held;
  std::thread thread;

  // Reports the outcome to the waiting constructor. It also runs when the name is lost later,
  // which turns serving() false.
  void settle(bool name_owned) {
    {
      std::lock_guard lock(mutex);
      settled = true;
      owned = name_owned;
    }
    started.notify_all();
  }

  // The answer to a read as it stands now; Read's value is wrapped once more, as older portals
  // send it.
  void answer(GDBusMethodInvocation* invocation) {
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    // The strings are borrowed from the call's parameters, so they must not be freed or used after
    // the reply.
    g_variant_get(g_dbus_method_invocation_get_parameters(invocation), "(&s&s)", &space, &key);
    if (g_strcmp0(space, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return;
    }
    std::uint32_t value = 0;
    {
      std::lock_guard lock(mutex);
      value = scheme;
    }
    GVariant* number = g_variant_new_uint32(value);
    const bool read_one =
        g_strcmp0(g_dbus_method_invocation_get_method_name(invocation), "ReadOne") == 0;
    // With scheme 1, ReadOne answers a variant holding the number 1, and Read a variant holding a
    // variant holding 1. The reply takes over the floating values.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", read_one ? number : g_variant_new_variant(number)));
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->options.read_one && g_strcmp0(method, "ReadOne") == 0) {
      // As a portal from before ReadOne answers.
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method \"ReadOne\"");
      return;
    }
    bool hold = false;
    {
      std::lock_guard lock(self->mutex);
      // Counted on arrival, so a test can see that a read came while its answer is still held. A
      // ReadOne refused above is not counted.
      ++self->reads;
      hold = self->holding;
    }
    if (hold) {
      self->held.push_back(invocation);
    } else {
      self->answer(invocation);
    }
  }

  void serve() {
    // GIO delivers method calls and name callbacks to the context that is the thread's default
    // when they are registered, so this comes before the connection is made.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
      g_clear_error(&error);
      // Failure has to be settled too, or the constructor would wait forever.
      settle(false);
      g_main_context_pop_thread_default(context);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    const guint registration = g_dbus_connection_register_object(
        connection, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    // Without queueing, a name that is already taken leads to the second callback at once, not to
    // a wait for its owner to leave.
    const guint owner = g_bus_own_name_on_connection(
        connection, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<Impl*>(data)->settle(true);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          static_cast<Impl*>(data)->settle(false);
        },
        this, nullptr);
    g_main_loop_run(loop);

    // Callers still waiting get an error now and need not run into their timeout; the flush below
    // sends it before the connection closes.
    for (GDBusMethodInvocation* invocation : held) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the portal stopped");
    }
    held.clear();
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(connection, registration);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_clear_object(&connection);
    g_dbus_node_info_unref(node);
    // What the closed connection still had queued for this context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }
};

SettingsPortal::SettingsPortal(Options options, std::string address)
    : impl_(std::make_unique<Impl>()) {
  if (address.empty()) {
    const char* bus = std::getenv("VESK_DISPLAY_BUS");
    address = bus != nullptr ? bus : "";
  }
  impl_->options = options;
  impl_->address = std::move(address);
  impl_->scheme = options.scheme;
  impl_->holding = options.hold_answers;
  // Without a bus no thread, context or loop is made; the other methods and the destructor check
  // for that.
  if (impl_->address.empty()) return;
  impl_->context = g_main_context_new();
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
  std::unique_lock lock(impl_->mutex);
  // The flag is tested under the lock, so an outcome settled before this wait began is not missed.
  impl_->started.wait(lock, [&] { return impl_->settled; });
}

SettingsPortal::~SettingsPortal() {
  if (impl_->thread.joinable()) {
    // The thread uses the loop and the context until it ends, so both are released only after the
    // join.
    g_main_loop_quit(impl_->loop);
    impl_->thread.join();
  }
  if (impl_->loop != nullptr) g_main_loop_unref(impl_->loop);
  if (impl_->context != nullptr) g_main_context_unref(impl_->context);
}

bool SettingsPortal::serving() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->owned;
}

void SettingsPortal::set_scheme(std::uint32_t scheme) {
  {
    std::lock_guard lock(impl_->mutex);
    // Stored before the signal goes out: a client that reads again on SettingChanged gets the new
    // value.
    impl_->scheme = scheme;
  }
  if (impl_->connection == nullptr || !serving()) return;
  g_dbus_connection_emit_signal(
      impl_->connection, nullptr, kPath, kInterface, "SettingChanged",
      g_variant_new("(ssv)", kNamespace, kKey, g_variant_new_uint32(scheme)), nullptr);
  g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
}

void SettingsPortal::answer_held() {
  if (impl_->context == nullptr) return;
  // While the loop runs, the serving thread owns the context, so the function is queued to it and
  // the held list needs no lock. This call does not wait for the answers.
  g_main_context_invoke(
      impl_->context,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        {
          std::lock_guard lock(impl->mutex);
          impl->holding = false;
        }
        // The scheme is looked up now, not when the read came: a read held at 0 is answered 1 if
        // set_scheme(1) ran in between.
        for (GDBusMethodInvocation* invocation : impl->held) impl->answer(invocation);
        impl->held.clear();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

std::size_t SettingsPortal::reads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->reads;
}

}  // namespace vesk_toolkit_gtk::testing
