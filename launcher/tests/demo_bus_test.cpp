// The demo program's launch on the GTK back end and the session bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <set>
#include <string>

#include "demo_root.hpp"
#include "vesk/launch.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk {
namespace {

// Ends the demo once its first window is mapped.
gboolean close_when_mapped(gpointer) {
  auto* window = static_cast<GtkWindow*>(vesk_toolkit_gtk::first_window());
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return G_SOURCE_CONTINUE;
  gtk_window_close(window);
  return G_SOURCE_REMOVE;
}

void note_new_connection(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (name[0] == ':' && old_owner[0] == '\0' && new_owner[0] != '\0') {
    static_cast<std::set<std::string>*>(data)->insert(name);
  }
}

// GTK's start and the application's registration share one connection to the session bus: the
// start does not connect, authenticate and say hello twice. A binary of its own: the launch must
// be the first start of GTK in its process, as in a launched program.
TEST(DemoBus, StartsOnASingleSessionBusConnection) {
  const char* address = std::getenv("VESK_DISPLAY_BUS");
  ASSERT_TRUE(address != nullptr && address[0] != '\0') << "run through scripts/with-display";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  // A connection of the test's own, apart from the one the program shares, sees every
  // connection the program makes appear on the bus.
  GError* error = nullptr;
  GDBusConnection* observer = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(observer, nullptr) << (error != nullptr ? error->message : "");
  std::set<std::string> appeared;
  const guint subscription = g_dbus_connection_signal_subscribe(
      observer, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, note_new_connection, &appeared,
      nullptr);
  // The subscription is in place on the bus before the program starts.
  GVariant* id = g_dbus_connection_call_sync(observer, "org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                             -1, nullptr, &error);
  ASSERT_NE(id, nullptr) << (error != nullptr ? error->message : "");
  g_variant_unref(id);

  g_timeout_add(10, close_when_mapped, nullptr);
  vesk::main(demo::options(), demo::root());

  // The bus sent each new connection's signal before this reply; then they are dispatched.
  id = g_dbus_connection_call_sync(observer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(id, nullptr) << (error != nullptr ? error->message : "");
  g_variant_unref(id);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_dbus_connection_signal_unsubscribe(observer, subscription);
  g_object_unref(observer);
  EXPECT_EQ(appeared.size(), 1u);
}

}  // namespace
}  // namespace vesk
