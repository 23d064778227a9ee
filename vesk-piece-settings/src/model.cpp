// The settings model: group and section building, the installed record's lookups, settings
// routes, providers (link-time and run-time) and subpages.
#include "state.hpp"

#include <vesk_piece_settings/general.hpp>
#include <vesk_piece_settings/model.hpp>

#include <vesk_core/thread_root.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_reactive/scope.hpp>

#include <algorithm>
#include <utility>

// The link-time provider list: the linker gathers every VESK_SETTINGS_PROVIDER entry into this
// section and defines its bounds; without any entry the bounds are absent.
[[gnu::weak]] extern const vesk_piece_settings::Provider* const __start_vesk_settings_providers[];
[[gnu::weak]] extern const vesk_piece_settings::Provider* const __stop_vesk_settings_providers[];

namespace vesk_piece_settings {

namespace {

struct TlsRoot {
  state::TlsGroupSlots slots;
};

// Both the slot specialization below and every piece of per-thread state go through this one root,
// so its teardown ends them together.
TlsRoot& root() {
  return vesk_core::thread_root::get<TlsRoot>(
      "vesk-piece-settings: the thread's settings state was accessed after its teardown");
}

constexpr std::string_view kPagePrefix = "page:";

}  // namespace

}  // namespace vesk_piece_settings

namespace vesk_core {

// An explicit specialization has to sit in the template's own namespace or one enclosing it, which
// is why the settings namespace is closed and reopened around it.
template <>
vesk_piece_settings::state::TlsGroupSlots& group_of<vesk_piece_settings::state::TlsGroupSlots>() {
  return vesk_piece_settings::root().slots;
}

}  // namespace vesk_core

namespace vesk_piece_settings {

// The capability is asked each time the predicate is called, not when it is made. Any answer other
// than Unsupported gives true.
Predicate capability_predicate(vesk_spec::Cap capability) {
  return std::make_shared<const std::function<bool()>>([capability] {
    return vesk_core::tree::capability(capability) != vesk_process::Support::Unsupported;
  });
}

// ---- Groups ----

Group Group::row(Row row) && {
  // A row joins the last section only if that section has neither title nor footer; otherwise it
  // would slip under somebody else's heading. After a titled section, two calls in a row give one
  // new plain section holding both rows.
  if (!sections.empty() && !sections.back().title_ && !sections.back().footer_) {
    sections.back().rows.push_back(std::move(row));
  } else {
    Section section;
    section.rows.push_back(std::move(row));
    sections.push_back(std::move(section));
  }
  return std::move(*this);
}

// Fixed sections stay in front and the live ones are appended. The copy loses its live function,
// so it can be composed as a fixed group, while the original keeps it and can be resolved again.
Group Group::resolved() const {
  Group copy = *this;
  copy.live_sections_.reset();
  if (live_sections_) {
    for (Section& section : (*live_sections_)()) copy.sections.push_back(std::move(section));
  }
  return copy;
}

// ---- Installed record ----

std::shared_ptr<Installed> Installed::create(std::vector<vesk_piece_settings::Group> groups,
                                             std::optional<vesk_piece_settings::About> about,
                                             std::optional<TextSource> title, bool stacked) {
  // The signals are made in the root scope, not in the scope of whichever page is being built,
  // because the record holding them is shared by several windows and pages.
  const vesk_reactive::Scope root_scope = vesk_reactive::Scope::root();
  auto selected = vesk_reactive::Signal<std::string>::new_in(root_scope, std::string());
  auto stack = vesk_reactive::Signal<std::vector<SettingsRoute>>::new_in(root_scope, {});
  return std::make_shared<Installed>(std::move(groups), std::move(about),
                                     title ? std::move(*title) : default_title(), selected, stack,
                                     stacked);
}

// Visibility is asked anew on each call and the groups are returned as copies, so the result is a
// snapshot that does not follow later changes.
std::vector<Group> Installed::visible_groups() const {
  std::vector<Group> shown;
  for (const Group& group : groups) {
    if (group.visible()) shown.push_back(group);
  }
  return shown;
}

// Featured groups are left out because the root list draws them in sections of their own.
std::vector<Group> Installed::listed_groups() const {
  std::vector<Group> listed;
  for (const Group& group : groups) {
    if (!group.featured_ && group.visible()) listed.push_back(group);
  }
  return listed;
}

// A hidden group is reported just like an unknown id. `open_at`, `destination` and the route
// controllers rely on this to refuse hidden groups without a check of their own.
std::optional<Group> Installed::group(std::string_view id) const {
  for (const Group& group : groups) {
    if (group.id == id && group.visible()) return group;
  }
  return std::nullopt;
}

// Returns a copy of the shared pointer, so a caller's record stays alive if another install
// replaces it meanwhile. Callers must test it for null.
InstalledRef installed() {
  return state::INSTALLED.with([](InstalledRef& record) { return record; });
}

InstalledRef set_installed(InstalledRef record) {
  // The old record is handed out of the slot access before it can be destroyed, so destructors of
  // its groups and closures do not run while the slot is in use.
  InstalledRef previous =
      state::INSTALLED.with([&](InstalledRef& slot) { return std::exchange(slot, record); });
  return previous;
}

TextSource default_title() {
  return TextSource::dynamic([] { return platform_word(); });
}

// ---- Routes ----

SettingsRoute SettingsRoute::from_key(std::string_view key) {
  // The key "about" is reserved; every other string becomes a group route without a lookup,
  // including "page:" keys. An unknown key therefore shows up only when the route is displayed.
  if (key == "about") return about();
  return group(std::string(key));
}

std::string SettingsRoute::key() const {
  if (const Group* route = as_group()) return route->key;
  return "about";
}

std::string SettingsRoute::title() const {
  const Group* route = as_group();
  if (route == nullptr) return vesk_localization::t("vesk_about");
  // A subpage has no group to take a title from, so its id serves as one: "page:Fonts" gives
  // "Fonts".
  if (route->key.size() >= kPagePrefix.size() && route->key.starts_with(kPagePrefix)) {
    return route->key.substr(kPagePrefix.size());
  }
  if (const InstalledRef record = installed()) {
    if (std::optional<vesk_piece_settings::Group> found = record->group(route->key)) {
      return found->title.initial();
    }
  }
  // Reached when there is no record or the group is hidden or unknown; the raw key is shown then.
  return route->key;
}

// ---- Providers ----

void register_provider(const Provider& provider) {
  // Only the address is stored, so the provider must outlive every later use of the list.
  // Registering the same object twice has no effect.
  state::RUNTIME_PROVIDERS.with([&](std::vector<const Provider*>& list) {
    if (std::find(list.begin(), list.end(), &provider) == list.end()) list.push_back(&provider);
  });
}

std::vector<const Provider*> linked_providers() {
  std::vector<const Provider*> list;
  // Without linked entries the weak symbols have a null address, and this check keeps the loop
  // from running on absent bounds.
  if (__start_vesk_settings_providers == nullptr) return list;
  for (const Provider* const* entry = __start_vesk_settings_providers;
       entry != __stop_vesk_settings_providers; ++entry) {
    list.push_back(*entry);
  }
  return list;
}

// Linked providers come before those registered at run time. The order matters to install, where
// the first provider to contribute a group id keeps it.
std::vector<const Provider*> all_providers() {
  std::vector<const Provider*> list = linked_providers();
  const std::vector<const Provider*> runtime = state::RUNTIME_PROVIDERS.with(
      [](std::vector<const Provider*>& registered) { return registered; });
  for (const Provider* provider : runtime) {
    if (std::find(list.begin(), list.end(), provider) == list.end()) list.push_back(provider);
  }
  return list;
}

// ---- Subpages ----

void push_subpage(const Installed& installed, std::string id, std::function<AnyPiece()> builder) {
  PieceFn shared = std::make_shared<const std::function<AnyPiece()>>(std::move(builder));
  // The builder is stored before the route is pushed, because `destination` finds it by id when
  // the route is shown. Pushing an id again replaces its builder.
  state::SUBPAGES.with([&](std::map<std::string, PieceFn, std::less<>>& pages) {
    pages.insert_or_assign(id, shared);
  });
  if (installed.stacked) {
    installed.stack.update([&](std::vector<SettingsRoute>& routes) {
      // The id "fonts" becomes the key "page:fonts"; the prefix keeps subpages apart from group
      // ids, and `destination` strips it again.
      routes.push_back(SettingsRoute::group(std::string(kPagePrefix) + id));
    });
    return;
  }
  vesk_spec::WindowOptions options;
  options.title = id;
  options.key = "vesk.settings." + id;
  options.width = 480;
  options.height = 560;
  options.fit_content = 1;
  options.kind = vesk_spec::WindowKind::Preferences;
  // The window holds its own builder, so a later push under the same id does not change what this
  // window builds.
  vesk_core::windows::open_window(std::move(options), [shared] { return (*shared)(); });
}

// Returns null for an unknown id. The map's transparent comparison lets the string view be looked
// up without building a string.
PieceFn subpage(std::string_view id) {
  return state::SUBPAGES.with([&](std::map<std::string, PieceFn, std::less<>>& pages) -> PieceFn {
    const auto found = pages.find(id);
    return found != pages.end() ? found->second : nullptr;
  });
}

}  // namespace vesk_piece_settings
