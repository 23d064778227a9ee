// The reactive state of the open planner: the database, the map of all items behind shared
// immutable handles, the view, selection and search of the window, status texts, today's date,
// the sync servers and flags, and the list of items the current view shows, kept up to date item
// by item. Every change of an item goes through the scene, which stores it first and then puts
// the new document into the map and announces it on the change feed. Main thread only.
#pragma once

#include <veskapp/database.hpp>
#include <veskapp/model/document.hpp>

#include <vesk_geometry/color.hpp>
#include <vesk_part_keychain/secret.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::navigation::detail {
struct SidebarTally;
}  // namespace veskapp::navigation::detail

namespace veskapp::scene {

// A stored document; copies of a list share the documents, which never change once made.
using DocumentHandle = std::shared_ptr<const model::Document>;
// Item id to document.
using ItemMap = model::TextMap<DocumentHandle>;
// A configured server's (URL, user name).
using ServerKey = std::pair<std::string, std::string>;
// App passwords typed since the application started, per server.
using Passwords = std::map<ServerKey, vesk_part_keychain::Secret>;

// What made a change of the item map.
enum class Origin : std::uint8_t {
  edit,    // Scene::edit (a local change)
  create,  // Scene::create or Scene::new_item (a new local item)
  import,  // Scene::accept from outside the scene (synchronisation)
};

// One change of the item map: the document under the id before (none for a new item) and after.
struct Change {
  std::string id;
  DocumentHandle before;
  DocumentHandle after;
  Origin origin = Origin::import;
};

// One change of the visible list, counted in the list as the earlier changes left it: `document`
// inserted at `at`, the document at `at` erased, the document at `at` moved to end at `to` (as
// `document`, its new version), or the document at `at` replaced by `document` in place.
struct VisibleEdit {
  enum class Kind : std::uint8_t { insert, erase, move, replace };
  Kind kind = Kind::replace;
  std::size_t at = 0;
  std::size_t to = 0;
  DocumentHandle document;
  bool operator==(const VisibleEdit&) const = default;
};

namespace detail {
class Index;
}  // namespace detail

template <typename T>
struct Field;

// The items of a planner file read ahead of opening the scene, with what the scene derives from
// them. Plain data: it may be made on any thread (no signal, no localised text), and then handed
// to the main thread for `Scene::open`.
class Preload {
 public:
  explicit Preload(ItemMap items);

  const ItemMap& items() const { return items_; }

  // Adds the sidebar's first counts, made from these items (navigation::detail::tally_sidebar);
  // the scene opened with this preload hands them to the first sidebar that follows it.
  void set_sidebar(std::shared_ptr<navigation::detail::SidebarTally> tally) {
    sidebar_ = std::move(tally);
  }

 private:
  friend class Scene;
  ItemMap items_;
  std::shared_ptr<detail::Index> index_;
  std::shared_ptr<navigation::detail::SidebarTally> sidebar_;
};

class Scene {
 public:
  // The scope current when the scene was opened; it owns every signal below.
  vesk_reactive::Scope scope;
  std::shared_ptr<database::Database> database;
  // Every stored item by id. Written only by `accept` (and the operations built on it): the
  // scene's derived indexes and the visible list follow only changes made that way.
  vesk_reactive::Signal<ItemMap> items;
  // The view key of the sidebar ("inbox", "today", …, a list or group id, "tag:" and a name, or
  // a tools page key); none counts as the empty key.
  vesk_reactive::Signal<std::optional<std::string>> view;
  // The id of the item shown in the editor.
  vesk_reactive::Signal<std::optional<std::string>> selected;
  // The search text of the item list.
  vesk_reactive::Signal<std::string> search;
  // The text of the last failed edit or creation; empty after a successful one.
  vesk_reactive::Signal<std::string> status;
  // Today's local date, YYYY-MM-DD.
  vesk_reactive::Signal<std::string> today;
  // The configured sync servers, ordered by URL.
  vesk_reactive::Signal<std::vector<database::Server>> servers;
  // A synchronisation or a server check is running.
  vesk_reactive::Signal<bool> syncing;
  // App passwords typed since start; never copied into a status text or a log.
  vesk_reactive::Signal<Passwords> passwords;
  // Local changes were made since the last synchronisation started.
  vesk_reactive::Signal<bool> unsynced;
  // The text of the last synchronisation or connection outcome.
  vesk_reactive::Signal<std::string> sync_status;
  // Sort order of item lists: 0 importance, 1 title, 2 (or any other value) due date.
  vesk_reactive::Signal<std::uint8_t> sort;
  // The item New task or New note just made, whose editor gives its Title field the keyboard
  // when it shows; none once the editor took it (or nothing asked).
  vesk_reactive::Signal<std::optional<std::string>> fresh;

  // Loads every stored item and the servers, and creates the signals in the current scope.
  // Gives the database's error when loading fails (the database is then released). With a
  // preload, its items are taken as what loading would give, and only the servers are read.
  static database::DbResult<Scene> open(database::Database database,
                                        std::optional<Preload> preload = std::nullopt);

  // Puts the document into the item map unless an equal document is already there (then no
  // signal is written and nothing is announced).
  void accept(model::Document document, Origin origin = Origin::import) const;

  // Stores one field write through the database; on success the new document is accepted,
  // `unsynced` set and `status` cleared, on failure `status` shows the "edit_failed" text.
  void edit(std::string_view id, std::string_view field_name, std::string value) const;

  // Stores a new item with the title, the parent (empty for none) and the defaults of the
  // current view; gives its id, or none on failure ("edit_failed" in `status`). Every step made
  // by this scene gets a "created" time above the one it gave the step before.
  std::optional<std::string> create(model::Kind kind, std::string title,
                                    std::string_view parent) const;

  // Creates an item in the current view (its list as parent), clears the search, leaves views
  // that would not show it for "inbox", and selects the new item; an item made without a title
  // (New task, New note) is `fresh`, waiting for its title. A failure changes only `status`.
  void new_item(model::Kind kind, std::string title) const;

  // The documents the current view shows, in display order. A tracked read: the running
  // reaction runs again when the view, search, sort, today, the locale or the list changes.
  std::vector<DocumentHandle> visible() const;
  // The same list, borrowed for the duration of `f` (no copy). `f` must not change the scene.
  void with_visible(const std::function<void(std::span<const DocumentHandle>)>& f) const;
  // The number of documents `visible` gives (tracked like it).
  std::size_t visible_count() const;
  // The version of the visible list `visible` gives now (tracked like it): a mark for
  // `visible_edits`.
  std::uint64_t visible_version() const;
  // The edits that made the visible list from its version `mark` (tracked like `visible`), and
  // `mark` moved to the current version; none when the list was computed afresh since (the view,
  // search, sort, today or locale changed) or the edits are no longer kept: read `visible` then.
  std::optional<std::vector<VisibleEdit>> visible_edits(std::uint64_t& mark) const;

  // The document of the id, or none; a tracked read of `items`.
  DocumentHandle item(std::string_view id) const;
  // Every document whose parent is `parent`, trashed ones included, in no set order; a tracked
  // read of `items` that looks at those documents only.
  std::vector<DocumentHandle> children(std::string_view parent) const;
  // Every list (kind list) or every group (kind group), trashed ones included, in no set order;
  // nothing for other kinds. A tracked read of `items` that looks at those documents only.
  std::vector<DocumentHandle> containers(model::Kind kind) const;

  // Calls `listener` after every change of the item map, in order, until the scope current now
  // is disposed. The listener runs after the map and the visible list hold the change.
  void on_change(std::function<void(const Change&)> listener) const;

  // A two-way binding of one field of one item: `decode` turns the stored text (empty when the
  // item or field is absent) into the value, `encode` the value into the text to store.
  template <typename Decode, typename Encode>
  auto binding(std::string_view id, std::string_view field_name, Decode decode,
               Encode encode) const;
  // The field's stored text.
  Field<std::string> field(std::string_view id, std::string_view field_name) const;
  // A "0"/"1" field: true exactly for "1"; false is stored as "0".
  Field<bool> flag(std::string_view id, std::string_view field_name) const;

  // The sidebar's counts that came with the preload the scene was opened with, given once and
  // only while the item map is still the one opened (no change accepted since); none otherwise.
  std::shared_ptr<navigation::detail::SidebarTally> take_preloaded_sidebar() const;

 private:
  // The preloaded sidebar counts until taken or outdated; shared by copies of the scene.
  struct PreloadedSidebar {
    std::shared_ptr<navigation::detail::SidebarTally> tally;
  };

  Scene(vesk_reactive::Scope scope, std::shared_ptr<database::Database> database, ItemMap items,
        std::vector<database::Server> servers, std::shared_ptr<detail::Index> index,
        std::shared_ptr<navigation::detail::SidebarTally> sidebar);

  std::shared_ptr<detail::Index> index_;
  std::shared_ptr<PreloadedSidebar> preloaded_sidebar_;
};

// The two-way binding of one field of one item (a vesk_reactive::Binding of T).
template <typename T>
struct Field {
  std::string item_id;
  std::string field_name;
  Scene scene;
  std::function<T(std::string_view)> decode;
  std::function<std::string(T)> encode;

  // The decoded value without subscribing.
  T peek() const {
    return decode(stored([&](auto&& f) { return scene.items.with_untracked(f); }));
  }
  // The decoded value, subscribing the running reaction to `items`.
  T read() const {
    return decode(stored([&](auto&& f) { return scene.items.with(f); }));
  }
  void write(T value) const { scene.edit(item_id, field_name, encode(std::move(value))); }
  void write_preview(T value) const { write(std::move(value)); }
  void write_commit(T value) const { write(std::move(value)); }
  // A value offered while the control is torn down is dropped.
  void write_teardown(T) const {}

 private:
  template <typename Reader>
  std::string stored(Reader&& reader) const {
    return reader([&](const ItemMap& items) {
      const auto found = items.find(item_id);
      if (found == items.end()) return std::string();
      return std::string(found->second->get(field_name));
    });
  }
};

template <typename Decode, typename Encode>
auto Scene::binding(std::string_view id, std::string_view field_name, Decode decode,
                    Encode encode) const {
  using T = std::decay_t<std::invoke_result_t<Decode&, std::string_view>>;
  return Field<T>{std::string(id), std::string(field_name), *this,
                  std::function<T(std::string_view)>(std::move(decode)),
                  std::function<std::string(T)>(std::move(encode))};
}

// Today's local date as YYYY-MM-DD.
std::string today();

// The item's display name: the title when it holds a character other than white space (as
// stored), otherwise the localised "untitled" text of its kind.
std::string name(const model::Document& document);

// The colour of a colour name ("iris", "mint", "rose", "blue", "amber", "slate"); iris for
// every other text. Opaque.
vesk_geometry::Color color(std::string_view name);

}  // namespace veskapp::scene
