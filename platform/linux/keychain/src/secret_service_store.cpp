/*
 * Keeps the items in the user's keyring through libsecret's function table. Each operation
 * connects anew, finds items with search, and turns a GError into a Status with status_of; nothing
 * about the items is cached, and the prompter is the only shared state. The guard is one of the
 * attributes an item is stored under, so an item rewritten with another guard briefly exists
 * twice: put deletes the older copies, read and attributes take the newest, and remove deletes
 * them all.
 */
#include <vesk_platform_keychain/secret_service_store.hpp>

#include "secret_library.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

namespace vesk_platform_keychain {

namespace {

// libsecret matches the schema's name as well, so another application's item with the same service
// and account is not found. The null name ends the attribute list.
const SecretSchema kSchema = {
    "dev.vesk.Keychain",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"protection", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

// libsecret's functions; only called once `connect` found them loaded.
const SecretFunctions& secret() {
  return *secret_library();
}

// unique_ptr skips its deleter for null, so a GError pointer that was never set can be wrapped
// without a test.
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret().value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A list of items from a search, released with its items.
struct ItemList {
  // Owns the list and a reference to each item. A copy would release both twice, so copying is
  // deleted, and search has to build the result in place.
  GList* list = nullptr;
  ItemList() = default;
  explicit ItemList(GList* l) : list(l) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
  bool empty() const { return list == nullptr; }
};

// Needs a non-null error and copies its message, so the caller may free it afterwards. Codes mean
// something only within their domain, hence the domain tests. The order matters: the last D-Bus
// and I/O test takes whatever is left of both domains, so G_IO_ERROR_CANCELLED becomes
// UserCanceled and G_DBUS_ERROR_INVALID_ARGS becomes Other only because they are picked out before
// it, while G_IO_ERROR_CLOSED falls through to NotAvailable.
Status status_of(const GError* error) {
  if (error->domain == secret().error_get_quark()) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED:
        return {Code::InteractionNotAllowed, error->message};
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return {Code::ItemNotFound, error->message};
      case SECRET_ERROR_ALREADY_EXISTS:
        return {Code::DuplicateItem, error->message};
      default:
        return {Code::Other, error->message};
    }
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
    return {Code::UserCanceled, error->message};
  }
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_INVALID_ARGS || error->code == G_DBUS_ERROR_NOT_SUPPORTED)) {
    return {Code::Other, error->message};
  }
  // No session bus, no keyring daemon on it, or a connection that broke.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
    return {Code::NotAvailable, error->message};
  }
  return {Code::Other, error->message};
}

std::expected<ServicePtr, Status> connect() {
  if (secret_library() == nullptr) {
    return std::unexpected(
        Status{Code::NotAvailable, "libsecret could not be loaded: " + secret_library_error()});
  }
  GError* raw = nullptr;
  SecretService* service = secret().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return std::unexpected(status_of(error.get()));
  if (!service) return std::unexpected(Status{Code::NotAvailable, "no secret service"});
  return ServicePtr(service);
}

// The attributes that name the item (or the service's items, without an account), plus the
// guard when one is recorded. The table borrows the texts in `owned`.
HashPtr attributes_for(const ItemQuery& query, std::string* owned,
                       Guard guard = Guard::Unspecified) {
  // `owned` must have room for two strings and outlive the table, which frees neither keys nor
  // values. Without an account the entry is left out rather than set to "", so the search matches
  // every account of the service.
  owned[0] = std::string(query.service);
  owned[1] = std::string(query.account.value_or(""));
  HashPtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), owned[0].data());
  if (query.account)
    g_hash_table_insert(table.get(), const_cast<char*>("account"), owned[1].data());
  if (guard != Guard::Unspecified) {
    // The table reads this as a C string, so guard_text must return null-terminated text.
    g_hash_table_insert(table.get(), const_cast<char*>("protection"),
                        const_cast<char*>(guard_text(guard).data()));
  }
  return table;
}

// Leaves the guard out of the attributes, so copies under any guard are found. SECRET_SEARCH_ALL
// is needed to get more than one match, and `unlock` may bring up a prompt. Secrets are not loaded
// here; read does that later.
std::expected<ItemList, Status> search(SecretService* service, const ItemQuery& query,
                                       bool unlock) {
  std::string owned[2];
  HashPtr attributes = attributes_for(query, owned);
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (unlock ? SECRET_SEARCH_UNLOCK : 0));
  GError* raw = nullptr;
  GList* found =
      secret().service_search_sync(service, &kSchema, attributes.get(), flags, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) {
    g_list_free_full(found, g_object_unref);
    return std::unexpected(status_of(error.get()));
  }
  return std::expected<ItemList, Status>(std::in_place, found);
}

std::string attribute(SecretItem* item, const char* name) {
  HashPtr attributes(secret().item_get_attributes(item));
  if (!attributes) return {};
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes.get(), name));
  return value ? std::string(value) : std::string();
}

ItemAttributes attributes_of(SecretItem* item) {
  return {attribute(item, "account"), guard_from_text(attribute(item, "protection"))};
}

// The most recently changed of the items (a guard change can leave an older copy behind for a
// moment).
SecretItem* newest(const ItemList& items) {
  // Null for an empty list; otherwise the result still belongs to the list. Equal times keep the
  // earlier entry: with times 100, 200 and 200 the second item wins.
  SecretItem* best = nullptr;
  for (GList* at = items.list; at; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    if (!best || secret().item_get_modified(item) > secret().item_get_modified(best)) best = item;
  }
  return best;
}

}  // namespace

SecretServiceStore::SecretServiceStore(PresencePrompter prompter)
    : prompter_(std::move(prompter)) {}

void SecretServiceStore::set_prompter(PresencePrompter prompter) {
  std::lock_guard lock(mutex_);
  prompter_ = std::move(prompter);
}

// Returns a copy, so a prompt that blocks does not hold mutex_ and set_prompter can go on
// meanwhile.
PresencePrompter SecretServiceStore::prompter() const {
  std::lock_guard lock(mutex_);
  return prompter_;
}

Honour SecretServiceStore::honours(Guard guard) const {
  switch (guard) {
    case Guard::Unspecified:
    case Guard::AfterFirstUnlock:
      return Honour::Kept;
    case Guard::WhenUnlocked:
      return Honour::Weaker;
    case Guard::UserPresence:
      return prompter() ? Honour::Weaker : Honour::No;
  }
  return Honour::No;
}

Status SecretServiceStore::put(const ItemQuery& item, std::span<const std::uint8_t> data,
                               std::string_view label, Guard guard) {
  if (!item.account) return {Code::Other, "an item needs an account"};
  // Without data protection the guard is dropped, so the prompter test below looks at what will be
  // recorded, not at what was asked for.
  const Guard recorded = item.data_protection ? guard : Guard::Unspecified;
  if (recorded == Guard::UserPresence && !prompter()) return {Code::PresenceUnavailable, {}};
  auto service = connect();
  if (!service) return service.error();

  std::string owned[2];
  HashPtr attributes = attributes_for(item, owned, recorded);
  // The value copies the bytes into the library's cleared memory.
  ValuePtr value(secret().value_new(reinterpret_cast<const gchar*>(data.data()),
                                    static_cast<gssize>(data.size()), "application/octet-stream"));
  const std::string label_text(label);
  GError* raw = nullptr;
  // Replaces only an item with identical attributes, protection included. Writing an item held as
  // WhenUnlocked with AfterFirstUnlock therefore adds a second one, and the loop below deletes the
  // first.
  secret().service_store_sync(service->get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                              label_text.c_str(), value.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return status_of(error.get());

  // Copies of the item under another guard are gone only now that the new one is stored.
  auto copies = search(service->get(), item, false);
  if (!copies) return copies.error();
  for (GList* at = copies->list; at; at = at->next) {
    auto* copy = static_cast<SecretItem*>(at->data);
    // Skips the item just stored. This relies on guard_from_text undoing guard_text: a guard that
    // did not survive the round trip would get the new item deleted.
    if (attributes_of(copy).guard == recorded) continue;
    GError* delete_raw = nullptr;
    secret().item_delete_sync(copy, nullptr, &delete_raw);
    ErrorPtr delete_error(delete_raw);
    if (delete_error) return status_of(delete_error.get());
  }
  return {};
}

Status SecretServiceStore::read(const ItemQuery& item, const ReadOptions& options,
                                const DataSink& sink) {
  if (!item.account) return {Code::ItemNotFound, {}};
  auto service = connect();
  if (!service) return service.error();
  auto items = search(service->get(), item, options.allow_interaction);
  if (!items) return items.error();
  SecretItem* found = newest(*items);
  if (!found) return {Code::ItemNotFound, {}};
  if (secret().item_get_locked(found)) {
    // Still locked after an allowed unlock prompt: the person dismissed it.
    return {options.allow_interaction ? Code::UserCanceled : Code::InteractionNotAllowed, {}};
  }
  const Guard guard = attributes_of(found).guard;
  // Checked before the secret is loaded, so a refused or impossible check ends the read without
  // fetching the bytes.
  if (Status presence = check_presence(guard, options, prompter()); !presence.ok()) {
    return presence;
  }
  GError* raw = nullptr;
  secret().item_load_secret_sync(found, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return status_of(error.get());
  ValuePtr value(secret().item_get_secret(found));
  if (!value) return {Code::Unreadable, {}};
  gsize length = 0;
  // The bytes belong to `value` and go with it on return, so the sink must copy what it keeps. The
  // length is passed along because the data may contain zero bytes.
  const gchar* bytes = secret().value_get(value.get(), &length);
  sink(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), length));
  return {};
}

std::expected<std::optional<ItemAttributes>, Status> SecretServiceStore::attributes(
    const ItemQuery& item) {
  // Answered before connecting, so a query without an account gives nothing, not an error, even
  // when the keyring cannot be reached.
  if (!item.account) return std::optional<ItemAttributes>();
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  auto items = search(service->get(), item, false);
  if (!items) return std::unexpected(items.error());
  SecretItem* found = newest(*items);
  if (!found) return std::optional<ItemAttributes>();
  return std::optional<ItemAttributes>(attributes_of(found));
}

std::expected<std::vector<ItemAttributes>, Status> SecretServiceStore::list(
    const ItemQuery& query) {
  // The account is dropped, so a query that names one still lists the whole service.
  ItemQuery all = query;
  all.account.reset();
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  auto items = search(service->get(), all, false);
  if (!items) return std::unexpected(items.error());
  std::vector<ItemAttributes> found;
  for (GList* at = items->list; at; at = at->next) {
    found.push_back(attributes_of(static_cast<SecretItem*>(at->data)));
  }
  return found;
}

Status SecretServiceStore::remove(const ItemQuery& item) {
  if (!item.account) return {Code::ItemNotFound, {}};
  auto service = connect();
  if (!service) return service.error();
  auto items = search(service->get(), item, false);
  if (!items) return items.error();
  if (items->empty()) return {Code::ItemNotFound, {}};
  // Deletes the copies under every guard, since one left behind would be found by the next read.
  // The first failure stops the loop; items already deleted stay deleted.
  for (GList* at = items->list; at; at = at->next) {
    GError* raw = nullptr;
    secret().item_delete_sync(static_cast<SecretItem*>(at->data), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return status_of(error.get());
  }
  return {};
}

}  // namespace vesk_platform_keychain
