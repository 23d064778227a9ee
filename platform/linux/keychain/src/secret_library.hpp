// libsecret loaded at the keychain's first use instead of with the program: the Secret Service
// store calls it through this table of its functions. Until then neither libsecret nor the
// cryptography libraries it needs are in the process.
#pragma once

#include <libsecret/secret.h>

#include <string>

namespace vesk_platform_keychain {

// The libsecret functions the Secret Service store calls.
struct SecretFunctions {
  SecretService* (*service_get_sync)(SecretServiceFlags, GCancellable*, GError**);
  GList* (*service_search_sync)(SecretService*, const SecretSchema*, GHashTable*, SecretSearchFlags,
                                GCancellable*, GError**);
  gboolean (*service_store_sync)(SecretService*, const SecretSchema*, GHashTable*, const gchar*,
                                 const gchar*, SecretValue*, GCancellable*, GError**);
  GHashTable* (*item_get_attributes)(SecretItem*);
  guint64 (*item_get_modified)(SecretItem*);
  gboolean (*item_get_locked)(SecretItem*);
  gboolean (*item_delete_sync)(SecretItem*, GCancellable*, GError**);
  gboolean (*item_load_secret_sync)(SecretItem*, GCancellable*, GError**);
  SecretValue* (*item_get_secret)(SecretItem*);
  SecretValue* (*value_new)(const gchar*, gssize, const gchar*);
  const gchar* (*value_get)(SecretValue*, gsize*);
  void (*value_unref)(gpointer);
  GQuark (*error_get_quark)();
};

// The functions, loading libsecret if that was not tried yet; none when it cannot be loaded
// (`secret_library_error` says why). Any thread may call it.
const SecretFunctions* secret_library();

// Why libsecret could not be loaded; empty while it is loaded or untried.
std::string secret_library_error();

// Tests only: the file name to load instead of "libsecret-1.so.0". Takes effect only before the
// first load; false when the library was already loaded or tried.
bool use_secret_library_file_for_tests(std::string file);

}  // namespace vesk_platform_keychain
