// The main window's navigation host: the sidebar of smart views, lists under their groups, tags
// and tools; the content column of the selected view; the editor as the detail column; the status
// line under it all.
#include <veskapp/accounts/page.hpp>
#include <veskapp/editor/editor.hpp>
#include <veskapp/navigation/middle.hpp>
#include <veskapp/navigation/shell.hpp>
#include <veskapp/navigation/shell_ids.hpp>
#include <veskapp/navigation/sidebar.hpp>
#include <veskapp/organize/organize.hpp>

#include <vesk_piece_settings/model.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/scroll.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/nav/description.hpp>
#include <vesk_pieces/nav/selector.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/element_id.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/signal.hpp>

#include <string_view>
#include <tuple>
#include <utility>

namespace veskapp::navigation {

namespace {

using Key = std::optional<std::string>;
using scene::Scene;
using vesk_core::layout::Dimension;
using vesk_localization_ui::tr;
using vesk_pieces::decorators::decorate;
namespace containers = vesk_pieces::containers;
namespace leaves = vesk_pieces::leaves;
namespace nav = vesk_pieces::nav;
namespace structure = vesk_pieces::structure;

// One tint for all tags, since tag_row is given a name and no colour.
constexpr vesk_geometry::Color kTagTint{36 / 255.0, 135 / 255.0, 114 / 255.0, 1.0};

nav::NavItem<Key> smart_row(std::string_view key, const vesk_reactive::Signal<std::uint64_t>& count) {
  SmartView view = smart(key);
  // Only the title is moved out of view; icon and tint are read after that and are still whole.
  // The badge keeps a copy of the signal and so follows the count without a rebuild of the row.
  return nav::item(Key(std::string(key)), std::move(view.title))
      .icon(view.icon.str())
      .icon_tint(view.tint)
      .badge([count] { return badge_text(count.get()); });
}

nav::NavItem<Key> list_row(const ListRow& row) {
  auto item = nav::item(Key(row.id), row.name).icon("stack").icon_tint(scene::color(row.color));
  // Only a row with a header gets a section id. A header of "7" and "Home" gives the id "group-7",
  // the prefix keeping it apart from plain list ids.
  if (row.header) {
    item = std::move(item).section_id("group-" + row.header->first, row.header->second);
  }
  return item;
}

nav::NavItem<Key> tag_row(const std::string& name) {
  // The prefix makes the key one that model::in_scope takes for a tag: it tests for kTagPrefix and
  // then looks up the whole key as a flag. A bare name would be compared with the items' parent
  // instead.
  return nav::item(Key(std::string(model::kTagPrefix) + name), name)
      .icon("tag")
      .icon_tint(kTagTint);
}

// The settings library's row, keyed like the planner's rows; none where the settings open from
// the application menu.
std::optional<nav::NavItem<Key>> settings_row(const vesk_piece_settings::Prefs& settings) {
  std::optional<nav::NavItem<std::string>> made = settings.nav_item("settings");
  if (!made) return std::nullopt;
  nav::SelItem<std::string>& f = made->fields;
  // Rebuilds the item field by field because only the key's type differs. The values are matched
  // by position, so this list has to keep the order in which SelItem declares its fields.
  return nav::NavItem<Key>{nav::SelItem<Key>{Key(std::move(f.key)), std::move(f.title),
                                             std::move(f.menu), std::move(f.icon),
                                             std::move(f.trailing_icon), std::move(f.badge),
                                             std::move(f.section), std::move(f.icon_tint),
                                             std::move(f.trailing_icon_tint), std::move(f.page),
                                             f.immersive}};
}

// Names the pages that have no item list; any other key, list ids and tags included, shows one,
// and so does no key. The names must match the tool rows in host, and a new tool page needs its
// key here as well.
bool lists_items(const Key& key) {
  return !key || (*key != "organize" && *key != "servers" && *key != "settings");
}

// The detail column's title: the selected item's name, "details" when it is not in the map.
std::string detail_title(const Scene& scene) {
  // Selection and items are both read tracked, so the title changes with another selection and
  // when the selected item is renamed.
  const std::optional<std::string> selected = scene.selected.get();
  std::optional<std::string> title;
  if (selected) {
    title = scene.items.with([&](const scene::ItemMap& items) -> std::optional<std::string> {
      const auto found = items.find(*selected);
      // An id without an entry and an entry with an empty handle are treated alike, so name is
      // never given a null document.
      if (found == items.end() || !found->second) return std::nullopt;
      return scene::name(*found->second);
    });
  }
  return title ? std::move(*title) : tr("details").format();
}

AnyPiece host(const Scene& scene, const vesk_piece_settings::Prefs& settings,
              const Sidebar& sidebar) {
  auto nav = nav::Nav<Selection, Key>(Selection(scene)).title(tr("app_title"));
  // The servers page's address and user name stay while the window does, across its openings.
  const accounts::ConnectForm form;
  nav = std::move(nav).content_list(
      nav::ContentList<Key>([scene] { return middle(scene); }, 370.0)
          .only_for(lists_items)
          .detail_for(scene.selected)
          .detail_title([scene] { return detail_title(scene); }));

  // The counts are matched to the keys by index: the row for kSmartKeys[3] shows c[3]. Both have
  // to keep the same order, or a view would carry another view's number.
  const auto& c = sidebar.counts;
  // The rows are made from the signal inside the closure, so added, renamed or regrouped lists
  // appear without building the navigation again.
  auto lists = nav::nav_items(
      [lists = sidebar.lists] { return list_rows(lists.get(), tr("lists").format()); }, list_row);
  nav = std::move(nav).section(
      tr("workspace"),
      std::make_tuple(smart_row(kSmartKeys[0], c[0]), smart_row(kSmartKeys[1], c[1]),
                      smart_row(kSmartKeys[2], c[2]), smart_row(kSmartKeys[3], c[3]),
                      smart_row(kSmartKeys[4], c[4]), smart_row(kSmartKeys[5], c[5]),
                      smart_row(kSmartKeys[6], c[6]), smart_row(kSmartKeys[7], c[7]),
                      std::move(lists)));
  nav = std::move(nav).section(
      tr("tags"), nav::nav_items([tags = sidebar.tags] { return tags.get(); }, tag_row));
  // These rows bring their own page, and lists_items keeps the content list away from them. The
  // last entry is an optional and may hold no row.
  nav = std::move(nav).section(
      tr("tools"),
      std::make_tuple(
          nav::item(Key("organize"), tr("organize")).icon("stack").page([scene] {
            return containers::Scroll(organize::page(scene));
          }),
          nav::item(Key("servers"), tr("servers")).icon("cloud").page([scene, form] {
            return containers::Scroll(accounts::page(scene, form));
          }),
          settings_row(settings)));
  // The key is ignored: whichever view is open, the detail column is the same editor, given the
  // scene alone.
  nav = std::move(nav).destination([scene](const Key&) { return editor::editor(scene); });
  // Every view key is a route; the sidebar can be hidden; a sidebar rather than tabs.
  nav.fields.routed = true;
  nav.fields.sidebar_toggle = true;
  nav.fields.tab_preference = 2;
  return decorate(std::move(nav)).id(ids::NAV).grow(Dimension::Both).any();
}

// In a compact window the editor covers the list: a search typed there goes back to the list,
// so that what it filters shows.
void show_what_a_search_filters(const Scene& scene) {
  // The window is looked up once, while the shell is being built, and kept for the later calls, so
  // this function has to be called during a build.
  vesk_reactive::watch([scene] { return scene.search.get(); },
                       [scene, window = vesk_core::toolbar::window_being_built()](
                           const std::string& now, const std::string& before) {
                         // Nothing to do when the search was cleared, did not change or no item is
                         // open. Clearing the search thus leaves the editor up, while going from
                         // "mil" to "milk" goes on. The selection is only peeked at, so opening an
                         // item does not set this off.
                         if (now.empty() || now == before || !scene.selected.get_untracked())
                           return;
                         const auto classes = vesk_reactive::untrack(
                             [&] { return vesk_core::ambient::text_size_class(window); });
                         // The width is asked for at each search and not kept, as the window may
                         // have been resized. If it is not known, the editor stays open.
                         if (classes && classes->width == vesk_spec::WidthClass::Compact) {
                           scene.selected.set(std::nullopt);
                         }
                       });
}

}  // namespace

Selection::Selection(Scene scene) : scene_(std::move(scene)) {}

// The untracked counterpart of read: the caller gets the current key and is not run again when it
// changes.
std::optional<std::string> Selection::peek() const { return scene_.view.get_untracked(); }

std::optional<std::string> Selection::read() const { return scene_.view.get(); }

void Selection::write(std::optional<std::string> key) const {
  // Choosing the view already shown changes nothing, so the open item and the typed search are
  // kept.
  if (scene_.view.get_untracked() == key) return;
  // Selection and search are cleared before the view is set, so whatever reacts to the new view
  // does not meet the old ones: going from "today" with "milk" typed to "inbox" shows the inbox
  // unfiltered and with no item open.
  scene_.selected.set(std::nullopt);
  scene_.search.set(std::string());
  scene_.view.set(std::move(key));
}

AnyPiece shell(const Scene& scene, const vesk_piece_settings::Prefs& settings) {
  // The work waits inside the build function because the search watch needs the window being
  // built. Scene and settings are captured by copy, so the caller's references need not outlive
  // this call.
  return AnyPiece(
      vesk_core::build::PieceFn{[scene, settings](vesk_core::build::BuildCx& cx) {
        show_what_a_search_filters(scene);
        const Sidebar sidebar = Sidebar::follow(scene);
        // The line exists only while there is a message, so an empty status takes no padding below
        // the columns. The label reads the status itself, so one message can replace another in
        // place.
        auto status =
            structure::when([scene] { return !scene.status.get().empty(); },
                            [scene] {
                              return decorate(leaves::label([scene] { return scene.status.get(); }))
                                  .padding(8.0)
                                  .id(ids::EDIT_STATUS);
                            });
        return decorate(containers::column(host(scene, settings, sidebar), std::move(status)))
            .grow(Dimension::Both)
            .build(cx);
      }});
}

}  // namespace veskapp::navigation
