// Group pages, the stacked settings, route pages, opening the settings, the settings window's
// body and the route controllers.
#include "state.hpp"

#include <vesk_piece_settings/about.hpp>
#include <vesk_piece_settings/element_ids.hpp>
#include <vesk_piece_settings/pages.hpp>
#include <vesk_piece_settings/panel.hpp>
#include <vesk_piece_settings/rows.hpp>

#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/containers/scroll.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/nav/selector.hpp>
#include <vesk_pieces/nav/stack.hpp>
#include <vesk_pieces/structure/keyed.hpp>

#include <vesk_core/nav/nav.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_log/log.hpp>
#include <vesk_spec/cap.hpp>

#include <cstdint>

namespace vesk_piece_settings {

namespace {

namespace containers = vesk_pieces::containers;
namespace leaves = vesk_pieces::leaves;
using vesk_core::layout::Dimension;
using vesk_pieces::decorators::decorate;

constexpr std::string_view kPagesTarget = "vesk_piece_settings";
constexpr std::string_view kPagesPagePrefix = "page:";
constexpr const char* kPreferencesKey = "vesk.preferences";

bool pages_unsupported(vesk_spec::Cap capability) {
  return vesk_core::tree::capability(capability) == vesk_process::Support::Unsupported;
}

// Stands in wherever a piece must be returned but there is nothing to show: no record, a hidden
// group or an unknown subpage.
AnyPiece pages_empty_piece() {
  return vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& cx) {
    return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
  }};
}

// A group copy with the generation that made it: every evaluation is a new key.
struct LiveGroup {
  Group group;
  std::uint64_t generation = 0;
  // The groups themselves are not compared, so two evaluations with identical sections still count
  // as different.
  friend bool operator==(const LiveGroup& a, const LiveGroup& b) {
    return a.generation == b.generation;
  }
};

// Rebuilt from the newly resolved group whenever what its live sections read changes.
AnyPiece live_page(const Group& group, std::function<AnyPiece(const Group&)> make) {
  // Shared state lets the key function count across evaluations. It starts at 0, so the first
  // evaluation yields generation 1 and the next one 2; the values differ and the page is built
  // anew.
  auto live = std::make_shared<LiveGroup>(LiveGroup{group, 0});
  return vesk_pieces::structure::keyed(
      [live]() -> std::optional<LiveGroup> {
        ++live->generation;
        // Resolving happens inside the key function on purpose: what the live sections read is
        // read there, which is what makes a change lead to a new evaluation.
        return LiveGroup{live->group.resolved(), live->generation};
      },
      [make = std::move(make)](const LiveGroup& resolved) { return make(resolved.group); });
}

AnyPiece padded_column(AnyPiece content, double padding) {
  std::vector<AnyPiece> parts;
  parts.push_back(std::move(content));
  return decorate(containers::column(std::move(parts)).alignment(0))
      .padding(padding)
      .grow(Dimension::Width)
      .any();
}

// The caller must have checked that `about` is set, since it is dereferenced at once; `root_list`
// does so.
AnyPiece about_header(const InstalledRef& installed) {
  // One shared copy serves both label closures, which may run long after this function has
  // returned.
  const auto about = std::make_shared<const About>(*installed->about);
  std::vector<AnyPiece> parts;
  if (about->image) {
    parts.push_back(decorate(vesk_pieces::image::image(
                                 vesk_spec::ImageSource(vesk_spec::ImageSource::Named{*about->image})))
                        .frame(48.0, 48.0)
                        .corner_radius(10.0)
                        .any());
  }
  std::vector<AnyPiece> texts;
  texts.push_back(leaves::label([about] { return about->display_name(); }).any());
  // A missing version line gives an empty label instead of leaving the label out.
  texts.push_back(
      leaves::label([about] { return about->version_line().value_or(std::string()); }).any());
  parts.push_back(containers::column(std::move(texts)).spacing(2.0).alignment(0));
  parts.push_back(leaves::spacer());
  parts.push_back(leaves::label(std::string("\u203a")).secondary().any());
  // Only the signal is captured, so the tap handler does not hold the whole record.
  const auto stack = installed->stack;
  return decorate(containers::row(std::move(parts)).spacing(12.0).alignment(1))
      .grow(Dimension::Width)
      .on_tap([stack] {
        stack.update(
            [](std::vector<SettingsRoute>& routes) { routes.push_back(SettingsRoute::about()); });
      })
      .id(ids::SETTINGS_ABOUT)
      .any();
}

// Builds the first page of the stack: the About header if there is one, then a section for each
// visible featured group, then the remaining groups. Visibility is read while the list is built.
AnyPiece root_list(const InstalledRef& installed) {
  std::vector<AnyPiece> items;
  if (installed->about) items.push_back(about_header(installed));
  for (const Group& group : installed->visible_groups()) {
    if (!group.featured_) continue;
    std::vector<AnyPiece> entry;
    entry.push_back(composed_group_entry(installed, group));
    items.push_back(vesk_pieces::forms::section(std::move(entry)));
  }
  const std::vector<Group> listed = installed->listed_groups();
  // A single remaining group is shown in place, since a list with one entry would only cost an
  // extra tap. Live sections rule this out: they are not part of `sections` and need the
  // rebuilding that `live_page` provides, so such a group gets an entry that leads to its page.
  if (listed.size() == 1 && !listed.front().live_sections_) {
    for (const Section& section : listed.front().sections) {
      // A section may yield no piece, in which case it adds nothing to the form.
      if (std::optional<AnyPiece> piece = section_piece(installed, section)) {
        items.push_back(std::move(*piece));
      }
    }
    if (listed.front().trailing_) items.push_back((*listed.front().trailing_)());
  } else if (!listed.empty()) {
    std::vector<AnyPiece> entries;
    for (const Group& group : listed) entries.push_back(composed_group_entry(installed, group));
    // Two or more groups, or a single live one, share one section with an entry each.
    items.push_back(vesk_pieces::forms::section(std::move(entries)));
  }
  return decorate(vesk_pieces::forms::form(std::move(items)))
      .padding(16.0)
      .grow(Dimension::Width)
      .id(ids::SETTINGS_ROOT)
      .any();
}

// Accepts a null record and answers false for it.
bool is_visible_group(const InstalledRef& installed, std::string_view id) {
  return installed && installed->group(id).has_value();
}

void stack_to_group(const InstalledRef& installed, std::string_view id) {
  // The whole stack is replaced by one route, so going back from the group leads to the root list
  // whatever was open before.
  installed->stack.set(std::vector<SettingsRoute>{SettingsRoute::group(std::string(id))});
}

// Gives every callback a harmless default, so that a controller only overrides what it handles and
// no callback is left as an empty function, whose call would throw. False from `navigate_to`,
// `push` or `back` means the request was not handled.
vesk_core::nav::NavController controller_base() {
  vesk_core::nav::NavController controller;
  controller.navigate_to = [](std::string_view) { return false; };
  controller.back = [] { return false; };
  controller.key = [] { return std::string(); };
  controller.push = [](std::string_view) { return false; };
  controller.segments = [] { return std::vector<std::string>(); };
  controller.layer = [] { return std::uint64_t{0}; };
  controller.is_active = [] { return true; };
  controller.order = 0;
  return controller;
}

}  // namespace

// ---- Group pages ----

AnyPiece fixed_group_page(const InstalledRef& installed, const Group& group, bool in_window) {
  // Expects a group without unresolved live sections; `group_page` sees to that. In a window the
  // page gets padding 20 and a hugging scroll, elsewhere 16 and a plain scroll.
  AnyPiece form = composed_group_form(installed, group);
  if (in_window) return hugging_scroll(padded_column(std::move(form), 20.0));
  return containers::Scroll<AnyPiece>(padded_column(std::move(form), 16.0));
}

// Like the fixed page but without a scroll, for a caller that places the form in a container of
// its own.
AnyPiece fixed_group_body(const InstalledRef& installed, const Group& group) {
  return padded_column(composed_group_form(installed, group), 16.0);
}

// A live group goes through `live_page`, whose callback receives a resolved copy and can call the
// fixed builder directly.
AnyPiece group_page(const InstalledRef& installed, const Group& group, bool in_window) {
  if (!group.live_sections_) return fixed_group_page(installed, group, in_window);
  return live_page(group, [installed, in_window](const Group& resolved) {
    return fixed_group_page(installed, resolved, in_window);
  });
}

// ---- Stacked settings and route pages ----

AnyPiece destination(const InstalledRef& installed, const SettingsRoute& route) {
  // About is handled first because `as_group` is null for that route and is dereferenced right
  // after.
  if (route.is_about()) return about_page(installed, route);
  const std::string& key = route.as_group()->key;
  // Subpages are tested before the record, since their builders live in thread state and need no
  // installed settings. For "page:fonts" the builder is looked up under "fonts".
  if (key.size() >= kPagesPagePrefix.size() && key.starts_with(kPagesPagePrefix)) {
    if (PieceFn builder = subpage(std::string_view(key).substr(kPagesPagePrefix.size()))) {
      return (*builder)();
    }
    return pages_empty_piece();
  }
  if (!installed) return pages_empty_piece();
  // The group is looked up when the route is shown, so one that was hidden after its route was
  // pushed gives an empty piece.
  if (std::optional<Group> group = installed->group(key)) {
    return group_page(installed, *group, false);
  }
  return pages_empty_piece();
}

AnyPiece navigation_stack(const InstalledRef& installed, bool with_done) {
  // The root list is built here, once per stack, while destinations are built through the
  // callback. The routes live in the record's signal, so every stack made from the same record
  // shows the same path.
  auto stack =
      vesk_pieces::nav::nav_stack(installed->stack, root_list(installed))
          .title([installed] { return installed->title.resolve(); })
          .destination([installed](const SettingsRoute& route) {
            return destination(installed, route);
          });
  if (with_done) {
    stack = std::move(stack).toolbar(
        vesk_pieces::toolbar::toolbar_button(ids::kSettingsDone,
                                             [] { return vesk_localization::t("vesk_settings_done"); })
            .action([] {
              // The window is found by key at the time of the tap; if none is open, the action
              // does nothing.
              if (auto window = vesk_core::windows::window_by_key(kPreferencesKey)) window->close();
            }));
  }
  return decorate(std::move(stack)).id(ids::SETTINGS_STACK).any();
}

AnyPiece navigation_shell(const InstalledRef& installed) {
  return navigation_stack(installed, false);
}

AnyPiece navigation_shell_with_done(const InstalledRef& installed) {
  return navigation_stack(installed, true);
}

// ---- Opening ----

bool open() {
  const InstalledRef record = installed();
  if (!record) {
    vesk_log::warn(kPagesTarget, "vesk-piece-settings: open() before Preferences::install()");
    return false;
  }
  // Separate windows go straight to the registered preferences window. The stacked form first
  // offers the route "settings" to navigation, so that settings placed inside the application are
  // used, and opens a cover only if nothing took it.
  if (!record->stacked) return vesk_core::windows::open_preferences();
  if (!vesk_core::nav::navigate("settings")) open_cover(record);
  return true;
}

bool open_at(std::string_view id) {
  const InstalledRef record = installed();
  if (!record) return false;
  // Only the part before the first slash names the group: "general/theme" becomes "general".
  // Without a slash `find` gives npos and the whole id is kept.
  id = id.substr(0, id.find('/'));
  if (id == "about") return vesk_core::windows::open_about();
  // An unknown or hidden group is refused before anything is opened or the selection changes.
  if (!record->group(id)) return false;
  if (record->stacked) {
    const std::optional<std::string> route = vesk_core::nav::current_route();
    bool result = false;
    // If the settings are already the current route, navigating again is unnecessary and only the
    // stack has to change.
    if (route && (*route == "settings" || route->starts_with("settings/"))) {
      result = true;
    } else {
      result = open();
    }
    // This must come after `open()`, which may end in `open_cover`, and that clears the stack when
    // no cover is open yet.
    stack_to_group(record, id);
    return result;
  }
  // The selection is set before the window opens, because `window_shell` picks the first visible
  // group if it finds the selection empty.
  record->selected.set_if_changed(std::string(id));
  return vesk_core::windows::open_preferences();
}

void open_cover(const InstalledRef& installed) {
  // A newly opened cover starts at the root list; if the window already exists, its current path
  // is left alone.
  if (!vesk_core::windows::window_by_key(kPreferencesKey)) installed->stack.set({});
  vesk_spec::WindowOptions options;
  options.title = installed->title.initial();
  options.key = kPreferencesKey;
  options.kind = vesk_spec::WindowKind::Preferences;
  vesk_core::windows::open_window(std::move(options),
                                  [installed] { return navigation_stack(installed, true); });
}

// ---- The application's own navigation ----

bool Prefs::in_nav() const {
  return installed_->stacked && pages_unsupported(vesk_spec::Cap::AppMenu);
}

std::optional<vesk_pieces::nav::NavItem<std::string>> Prefs::nav_item(std::string id) const {
  if (!in_nav()) return std::nullopt;
  // Handing out the item already marks the settings as part of the application. The flag sits in
  // the shared record, so the fallback controller, which holds the same record, turns inactive.
  // Nothing in these methods sets it back.
  installed_->in_app = true;
  const InstalledRef record = installed_;
  return vesk_pieces::nav::item(std::move(id), [record] { return record->title.resolve(); })
      .page([record] { return navigation_stack(record, false); });
}

AnyPiece Prefs::page() const {
  // Sets the same flag as `nav_item`, here regardless of `in_nav()`, because the application is
  // placing the page itself.
  installed_->in_app = true;
  return navigation_stack(installed_, false);
}

std::string Prefs::title() const {
  return installed_->title.initial();
}

AnyPiece Prefs::group_page(std::string_view id) const {
  if (std::optional<Group> group = installed_->group(id)) {
    return vesk_piece_settings::group_page(installed_, *group, false);
  }
  return pages_empty_piece();
}

AnyPiece Prefs::group_body(std::string_view id) const {
  std::optional<Group> group = installed_->group(id);
  if (!group) return pages_empty_piece();
  // The live case rebuilds the bare form, again without a scroll, whenever the sections change.
  if (!group->live_sections_) return fixed_group_body(installed_, *group);
  return live_page(*group, [record = installed_](const Group& resolved) {
    return fixed_group_body(record, resolved);
  });
}

AnyPiece Prefs::about_page(const SettingsRoute& route) const {
  return vesk_piece_settings::about_page(installed_, route);
}

bool Prefs::open() const {
  return vesk_piece_settings::open();
}

bool Prefs::open_at(std::string_view id) const {
  return vesk_piece_settings::open_at(id);
}

// Goes through `Prefs::page`, so calling it also marks the settings as placed in the application.
// Without a record it gives an empty piece and marks nothing.
AnyPiece page() {
  const InstalledRef record = installed();
  if (!record) return pages_empty_piece();
  return Prefs(record).page();
}

AnyPiece group_page_of(std::string_view id) {
  const InstalledRef record = installed();
  if (!record) return pages_empty_piece();
  return Prefs(record).group_page(id);
}

// ---- The settings window's body ----

AnyPiece window_shell(const InstalledRef& installed) {
  // A panel, if the record yields one, replaces the whole window body and the selection below is
  // not touched.
  if (std::optional<AnyPiece> panel = panel_shell(installed)) return std::move(*panel);
  const std::vector<Group> visible = installed->visible_groups();
  if (visible.empty()) return pages_empty_piece();
  // With one visible group a selector would be pointless, so its page fills the window.
  if (visible.size() == 1) return group_page(installed, visible.front(), true);
  // An empty selection means nobody has chosen yet, so the first visible group is taken; a choice
  // made by `open_at` is kept. The untracked read keeps the shell from depending on the selection
  // and being rebuilt at each change.
  if (installed->selected.get_untracked().empty()) installed->selected.set(visible.front().id);
  auto nav = vesk_pieces::nav::Nav<vesk_reactive::Signal<std::string>, std::string>(
                 installed->selected)
                 .title([installed] { return installed->title.resolve(); });
  for (const Group& group : visible) {
    auto item = vesk_pieces::nav::item(std::string(group.id),
                                       [title = group.title] { return title.resolve(); });
    // An icon that is not backed by an image is left out, and the item appears with its title
    // alone.
    if (group.icon_ && group.icon_->image() != nullptr) {
      item = std::move(item).icon(std::string(group.icon_->image()->str()));
    }
    // The page captures the id and looks the group up when it is built, so a group hidden in the
    // meantime gives an empty piece. The items themselves come from the snapshot taken above.
    item = std::move(item).page([installed, id = group.id]() -> AnyPiece {
      if (std::optional<Group> found = installed->group(id)) {
        return group_page(installed, *found, true);
      }
      return pages_empty_piece();
    });
    nav = std::move(nav).items(std::move(item));
  }
  return decorate(std::move(nav)).id(ids::PREFS_NAV).any();
}

// ---- Route controllers ----

void register_route_controllers(const InstalledRef& installed) {
  // Chooses between one fallback controller, for stacked settings without an app menu, and two
  // regular ones for all other cases.
  if (installed->stacked && pages_unsupported(vesk_spec::Cap::AppMenu)) {
    vesk_core::nav::NavController fallback = controller_base();
    fallback.navigate_to = [installed](std::string_view segment) {
      if (segment == "about") return vesk_core::windows::open_about();
      if (segment == "settings") {
        open_cover(installed);
        return true;
      }
      // "about" and "settings" are matched before this, so a group with one of these ids cannot be
      // reached by its segment here.
      if (is_visible_group(installed, segment)) {
        open_cover(installed);
        // The cover has to be opened first, since opening a new one clears the stack and would
        // drop the group's route.
        stack_to_group(installed, segment);
        return true;
      }
      return false;
    };
    // Pushing changes only the stack and opens no window, unlike `navigate_to`.
    fallback.push = [installed](std::string_view segment) {
      if (!is_visible_group(installed, segment)) return false;
      stack_to_group(installed, segment);
      return true;
    };
    // Evaluated on each query, so the fallback steps aside once the application has taken the
    // settings into its own navigation, even if that happens after registration.
    fallback.is_active = [installed] { return !installed->in_app; };
    static_cast<void>(vesk_core::nav::register_nav_fallback(std::move(fallback)));
    return;
  }
  vesk_core::nav::NavController first = controller_base();
  // A group id goes through `open_at`, which sets the stack or the selection to suit the
  // presentation.
  first.navigate_to = [installed](std::string_view segment) {
    if (segment == "about") return vesk_core::windows::open_about();
    if (segment == "settings") return vesk_core::windows::open_preferences();
    if (is_visible_group(installed, segment)) return open_at(segment);
    return false;
  };
  // This controller accepts only "settings" as a pushed segment; group ids are left to the second
  // one, whose `navigate_to` stays at the refusing default.
  first.push = [](std::string_view segment) {
    if (segment == "settings") return vesk_core::windows::open_preferences();
    return false;
  };
  static_cast<void>(vesk_core::nav::register_nav(std::move(first)));
  vesk_core::nav::NavController second = controller_base();
  second.push = [installed](std::string_view segment) {
    // The visibility check comes first and short-circuits, so an unknown segment is declined
    // without calling `open_at`, which would otherwise accept "about".
    return is_visible_group(installed, segment) && open_at(segment);
  };
  static_cast<void>(vesk_core::nav::register_nav(std::move(second)));
}

}  // namespace vesk_piece_settings
