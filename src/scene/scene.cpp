// The scene's operations: opening, accepting documents, edits and new items through the
// database, the visible list, field bindings and the small display helpers.
#include <veskapp/scene/scene.hpp>

#include "index.hpp"

#include <vesk_localization/localization.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/controls/datetime.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace veskapp::scene {

namespace {

namespace datetime = vesk_spec::controls::datetime;

// The text is read untracked, so a failing edit made inside a reactive computation does not tie
// that computation to whatever the localised text depends on.
std::string edit_failed() {
  return vesk_reactive::untrack([] { return vesk_localization_ui::tr("edit_failed").format(); });
}

}  // namespace

namespace detail {

// Unlike `edit_failed`, this formats the text in the caller's own tracking context, so callers
// that must not depend on it have to untrack the call themselves.
std::string untitled(model::Kind kind) {
  std::string_view key = "untitled_task";
  switch (kind) {
    case model::Kind::task: key = "untitled_task"; break;
    case model::Kind::note: key = "untitled_note"; break;
    case model::Kind::list: key = "untitled_list"; break;
    case model::Kind::group: key = "untitled_group"; break;
    case model::Kind::step: key = "untitled_step"; break;
  }
  return vesk_localization_ui::tr(key).format();
}

}  // namespace detail

// The preloaded tally sits behind a shared holder rather than in the scene itself. Scenes are
// copied, for instance into callbacks, and when one copy takes or drops the tally, all the others
// see it gone.
Scene::Scene(vesk_reactive::Scope scope_, std::shared_ptr<database::Database> database_,
             ItemMap items_, std::vector<database::Server> servers_,
             std::shared_ptr<detail::Index> index,
             std::shared_ptr<navigation::detail::SidebarTally> sidebar)
    : scope(scope_),
      database(std::move(database_)),
      items(std::move(items_)),
      view(std::optional<std::string>("inbox")),
      selected(std::optional<std::string>()),
      search(std::string()),
      status(std::string()),
      today(scene::today()),
      servers(std::move(servers_)),
      syncing(false),
      passwords(Passwords()),
      unsynced(false),
      sync_status(std::string()),
      sort(std::uint8_t{0}),
      fresh(std::optional<std::string>()),
      index_(std::move(index)),
      preloaded_sidebar_(
          sidebar ? std::make_shared<PreloadedSidebar>(PreloadedSidebar{std::move(sidebar)})
                  : nullptr) {}

// The index is built from the member because the parameter has already been moved from. This holds
// only while `items_` is declared before `index_`, since members are initialised in declaration
// order.
Preload::Preload(ItemMap items)
    : items_(std::move(items)), index_(std::make_shared<detail::Index>(items_)) {}

// Opens the scene in the current reactive scope. A preload replaces only the loading of items and
// the building of the index; the servers are read from the database either way. An error from
// either read is returned and no scene is made. The database is taken by value, so it does not
// come back to the caller on failure.
database::DbResult<Scene> Scene::open(database::Database database, std::optional<Preload> preload) {
  ItemMap items;
  std::shared_ptr<detail::Index> index;
  std::shared_ptr<navigation::detail::SidebarTally> sidebar;
  if (preload) {
    items = std::move(preload->items_);
    index = std::move(preload->index_);
    sidebar = std::move(preload->sidebar_);
    preload.reset();
  } else {
    auto loaded = database.load();
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // Each loaded entry goes as it is taken over, key and document moved.
    while (!loaded->empty()) {
      auto node = loaded->extract(loaded->begin());
      // Keys leave the loaded map from its beginning, so they arrive in ascending order and the
      // end is the right hint: each insertion is then cheap, without a search.
      items.emplace_hint(items.end(), std::move(node.key()),
                         std::make_shared<const model::Document>(std::move(node.mapped())));
    }
  }
  auto servers = database.servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  const vesk_reactive::Scope scope = vesk_reactive::Scope::current();
  auto shared = std::make_shared<database::Database>(std::move(database));
  // The index has to be built before the items move into the scene below. Its entries hold handles
  // to the documents, so moving the map afterwards leaves their views valid.
  if (!index) index = std::make_shared<detail::Index>(items);
  vesk_reactive::untrack([&] { index->attach(); });
  return Scene(scope, std::move(shared), std::move(items), std::move(*servers), std::move(index),
               std::move(sidebar));
}

// Hands the tally out at most once: later calls get null, as does a first call made after `accept`
// has taken in a changed document.
std::shared_ptr<navigation::detail::SidebarTally> Scene::take_preloaded_sidebar() const {
  if (!preloaded_sidebar_) return nullptr;
  return std::exchange(preloaded_sidebar_->tally, nullptr);
}

// The one way a new document enters the scene; `edit` and `create` both end here. It replaces the
// document in the map, then updates the index, then wakes readers of the visible list, and tells
// the listeners last, so a listener finds map and index already up to date. A document equal to
// the held one stops at once and nobody is told.
void Scene::accept(model::Document document, Origin origin) const {
  // This handle keeps the replaced document alive after the map lets go of it, so listeners can
  // compare before and after. It is null for a new item.
  DocumentHandle before = items.with_untracked([&](const ItemMap& map) -> DocumentHandle {
    const auto found = map.find(document.id);
    return found == map.end() ? nullptr : found->second;
  });
  if (before && *before == document) return;
  // The preloaded sidebar counts no longer describe the map.
  if (preloaded_sidebar_) preloaded_sidebar_->tally.reset();
  auto after = std::make_shared<const model::Document>(std::move(document));
  items.update([&](ItemMap& map) { map.insert_or_assign(after->id, after); });
  // The result is false when the visible list stayed as it was, and its readers are then not
  // woken.
  const bool moved = vesk_reactive::untrack([&] { return index_->apply(after); });
  if (moved) index_->trigger().notify();
  // The id is copied while `after` still points at the document, as the next line moves that
  // handle away.
  std::string id = after->id;
  index_->announce(Change{std::move(id), std::move(before), std::move(after), origin});
}

// The database is written first. If that fails, the map and index stay untouched and only the
// status text changes; a later success clears it.
void Scene::edit(std::string_view id, std::string_view field_name, std::string value) const {
  auto edited = database->edit(id, database::Changes{{std::string(field_name), std::move(value)}});
  if (!edited) {
    status.set(edit_failed());
    return;
  }
  accept(std::move(*edited), Origin::edit);
  unsynced.set_if_changed(true);
  status.set_if_changed(std::string());
}

// Gives the new item the field that the current view selects by, so that it turns up where the
// user is: with "planned" shown, a task gets today as its due date. Returns the new id, or nothing
// when the database refused.
std::optional<std::string> Scene::create(model::Kind kind, std::string title,
                                         std::string_view parent) const {
  const std::string key = view.get_untracked().value_or(std::string());
  database::Changes fields;
  fields.emplace_back("title", std::move(title));
  // Steps made within the same millisecond still get rising times: if 1000 was given last and the
  // clock still reads 1000, the next step gets 1001.
  if (kind == model::Kind::step) {
    const std::int64_t created = index_->next_created(datetime::now_epoch_millis());
    fields.emplace_back("created", fmt::format("{}", created));
  }
  if (!parent.empty()) fields.emplace_back("parent", std::string(parent));
  // This compares enumerator order: kinds declared before `list` take the view's mark, so a list
  // made while "starred" is shown gets no star. Reordering the enum would change this.
  if (kind < model::Kind::list) {
    if (key == "planned") {
      fields.emplace_back("due", today.get_untracked());
    } else if (key == "starred") {
      fields.emplace_back("star", "1");
    } else if (key == "today") {
      fields.emplace_back("day", today.get_untracked());
    } else if (key.starts_with(model::kTagPrefix)) {
      // The view key of a tag, prefix included, is itself the name of the field that marks the
      // tag.
      fields.emplace_back(key, "1");
    }
  }
  auto created = database->create(kind, fields);
  if (!created) {
    status.set(edit_failed());
    return std::nullopt;
  }
  std::string id = created->id;
  accept(std::move(*created), Origin::create);
  unsynced.set_if_changed(true);
  status.set_if_changed(std::string());
  return id;
}

void Scene::new_item(model::Kind kind, std::string title) const {
  const std::string key = view.get_untracked().value_or(std::string());
  // The view key can be a fixed name or the id of an item. Only a list outside the trash becomes
  // the parent; for other views the new item gets none.
  const bool list = items.with_untracked([&](const ItemMap& map) {
    const auto found = map.find(key);
    return found != map.end() && found->second->kind == model::Kind::list &&
           !found->second->flag("trash");
  });
  // Noted now because the title is moved into `create` on the next line.
  const bool title_empty = title.empty();
  const auto id = create(kind, std::move(title), list ? std::string_view(key) : std::string_view());
  if (!id) return;
  // A query left standing could hide the item just made.
  search.set(std::string());
  fresh.set(title_empty ? std::optional<std::string>(*id) : std::nullopt);
  // These views would not show the new item, so the inbox is shown instead. A task made in "notes"
  // leads to the inbox, while a note made there stays in view.
  if (key.empty() || key == "trash" || key == "servers" || key == "organize" ||
      key == "completed" || (key == "notes" && kind == model::Kind::task)) {
    view.set(std::optional<std::string>("inbox"));
  }
  selected.set(std::optional<std::string>(*id));
}

namespace {

// Reads what the visible list depends on (tracked) and brings the list up to date.
detail::Index& current(const Scene& scene, detail::Index& index) {
  detail::Params params;
  params.view = scene.view.with([](const std::optional<std::string>& v) {
    return v.value_or(std::string());
  });
  // Folding here makes " Milk " and "milk" equal parameters, so typing a space or changing case
  // does not recompute the list.
  params.query = scene.search.with([](const std::string& s) { return detail::fold_query(s); });
  params.sort = scene.sort.get();
  params.today = scene.today.get();
  params.locale = vesk_localization::locale().get();
  // The parameters alone do not reveal an edited item, so readers also follow the trigger that
  // `accept` fires.
  index.trigger().track();
  // Untracked, so that what the index reads while recomputing does not become a dependency of the
  // caller.
  vesk_reactive::untrack([&] { index.ensure(params); });
  return index;
}

}  // namespace

std::vector<DocumentHandle> Scene::visible() const {
  return current(*this, *index_).shown();
}

// The span points into the index's own list, without a copy. It must not be kept after `f`
// returns, and `f` must not change items, as that can alter the list beneath it.
void Scene::with_visible(const std::function<void(std::span<const DocumentHandle>)>& f) const {
  const detail::Index& index = current(*this, *index_);
  f(std::span<const DocumentHandle>(index.shown()));
}

std::size_t Scene::visible_count() const {
  return current(*this, *index_).shown().size();
}

std::uint64_t Scene::visible_version() const {
  return current(*this, *index_).version();
}

// With `mark` at 5 and the list at version 8, this gives the edits that made 6, 7 and 8 and moves
// `mark` to 8. `mark` moves on even when nothing is returned; the caller must then read the whole
// list again.
std::optional<std::vector<VisibleEdit>> Scene::visible_edits(std::uint64_t& mark) const {
  const detail::Index& index = current(*this, *index_);
  std::optional<std::vector<VisibleEdit>> edits = index.edits_since(mark);
  mark = index.version();
  return edits;
}

DocumentHandle Scene::item(std::string_view id) const {
  return items.with([&](const ItemMap& map) -> DocumentHandle {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
  });
}

std::vector<DocumentHandle> Scene::children(std::string_view parent) const {
  // The index's child sets are not reactive, so this empty read makes the caller depend on the
  // item map. It therefore reruns for a change to any item, not just to these children.
  items.with([](const ItemMap&) {});
  return index_->children_of(parent);
}

std::vector<DocumentHandle> Scene::containers(model::Kind kind) const {
  items.with([](const ItemMap&) {});
  return index_->containers(kind);
}

// The listener lasts as long as the scope that is current at this call. The cleanup holds the
// index weakly, so a long-lived scope does not keep it alive, and the listener's address serves as
// the key for removing it.
void Scene::on_change(std::function<void(const Change&)> listener) const {
  auto held = std::make_shared<detail::Index::Listener>(detail::Index::Listener{std::move(listener)});
  std::weak_ptr<detail::Index> weak = index_;
  const detail::Index::Listener* key = held.get();
  index_->add(std::move(held));
  vesk_reactive::Scope::current().on_cleanup([weak, key] {
    if (auto index = weak.lock()) index->remove(key);
  });
}

Field<std::string> Scene::field(std::string_view id, std::string_view field_name) const {
  return binding(
      id, field_name, [](std::string_view text) { return std::string(text); },
      [](std::string value) { return value; });
}

// Only the text "1" reads as on; an empty or other value is off. Switching off writes "0" and does
// not remove the field.
Field<bool> Scene::flag(std::string_view id, std::string_view field_name) const {
  return binding(
      id, field_name, [](std::string_view text) { return text == "1"; },
      [](bool on) { return std::string(on ? "1" : "0"); });
}

// Zero padding gives a fixed width, as in 2025-03-07, so dates compare correctly as plain text.
std::string today() {
  const datetime::VeskDate date = datetime::VeskDate::today_local();
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// A title with any visible character is returned as stored, outer spaces included; a blank one
// gives the untitled text of the kind.
std::string name(const model::Document& document) {
  const std::string_view title = document.get("title");
  if (!detail::blank(title)) return std::string(title);
  return detail::untitled(document.kind);
}

// An unknown or empty name gives the default colour set below. Channels are scaled from 0–255 to
// 0–1, so the 36 of "mint" becomes about 0.14.
vesk_geometry::Color color(std::string_view name) {
  struct Entry {
    std::string_view name;
    int r, g, b;
  };
  static constexpr std::array<Entry, 5> kColors = {{{"mint", 36, 135, 114},
                                                    {"rose", 196, 89, 114},
                                                    {"blue", 57, 121, 184},
                                                    {"amber", 189, 112, 27},
                                                    {"slate", 115, 131, 150}}};
  int r = 121, g = 101, b = 190;
  for (const Entry& entry : kColors) {
    if (entry.name == name) {
      r = entry.r;
      g = entry.g;
      b = entry.b;
    }
  }
  return vesk_geometry::Color{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

}  // namespace veskapp::scene
