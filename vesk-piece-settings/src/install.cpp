// Installing the settings: providers collected and filtered, their groups and the application's
// without duplicate ids, sorted by order key; the thread's record replaced; the settings and
// About windows and the route controllers registered.
#include <vesk_piece_settings/about.hpp>
#include <vesk_piece_settings/model.hpp>
#include <vesk_piece_settings/pages.hpp>

#include <vesk_pieces/nav/stack.hpp>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>
#include <vesk_log/debug_text.hpp>
#include <vesk_log/log.hpp>
#include <vesk_spec/cap.hpp>

#include <algorithm>

namespace vesk_piece_settings {

namespace {

constexpr std::string_view kInstallTarget = "vesk_piece_settings";

// Only an outright Unsupported counts here; a capability with any other support value is treated
// as usable.
bool install_unsupported(vesk_spec::Cap capability) {
  return vesk_core::tree::capability(capability) == vesk_process::Support::Unsupported;
}

bool has_id(const std::vector<Group>& groups, std::string_view id) {
  return std::any_of(groups.begin(), groups.end(),
                     [&](const Group& group) { return group.id == id; });
}

// Registered providers come first unless skipped, then those given in the preferences. A provider
// found in both keeps its first position. The comparison is by address, so two distinct provider
// objects with the same id both stay in the list.
std::vector<const Provider*> collect_providers(const Preferences& prefs) {
  std::vector<const Provider*> list;
  if (!prefs.skip_registered_providers_) list = all_providers();
  for (const Provider* given : prefs.providers) {
    if (std::find(list.begin(), list.end(), given) == list.end()) list.push_back(given);
  }
  std::vector<const Provider*> kept;
  for (const Provider* provider : list) {
    if (std::find(prefs.excluded.begin(), prefs.excluded.end(), provider->id) !=
        prefs.excluded.end()) {
      continue;  // its `available` is not asked
    }
    // A provider without an `available` function is kept.
    if (provider->available != nullptr && !provider->available()) continue;
    kept.push_back(provider);
  }
  return kept;
}

}  // namespace

Prefs Preferences::install() && {
  std::vector<Group> provided;
  for (const Provider* provider : collect_providers(*this)) {
    // Startup runs for every kept provider, even one that has no group or whose group is dropped
    // just below. The new record is not in place yet, so `installed()` called from a startup
    // function still gives the previous one.
    if (provider->startup != nullptr) provider->startup();
    if (provider->group == nullptr) continue;
    Group group = provider->group();
    group.order_ = provider->order;
    if (has_id(provided, group.id)) {
      vesk_log::error(kInstallTarget,
                      "vesk-piece-settings: two providers contribute a group with the id {}; the "
                      "second is left out",
                      vesk_log::debug_quoted(group.id));
      continue;
    }
    provided.push_back(std::move(group));
  }

  std::vector<Group> final_groups;
  for (Group& group : groups) {
    // This must run while `provided` still owns its groups: the loop further down moves them out,
    // and their ids can no longer be compared after that.
    if (has_id(provided, group.id)) {
      vesk_log::error(kInstallTarget,
                      "vesk-piece-settings: the group id {} belongs to a provider's group; the "
                      "app's group under that id is left out, give it another id",
                      vesk_log::debug_quoted(group.id));
      continue;
    }
    if (has_id(final_groups, group.id)) {
      vesk_log::error(kInstallTarget, "vesk-piece-settings: two groups have the id {}; the second is left out",
                      vesk_log::debug_quoted(group.id));
      continue;
    }
    final_groups.push_back(std::move(group));
  }
  for (Group& group : provided) final_groups.push_back(std::move(group));
  // The sort has to be stable so that equal orders keep the order of insertion, the application's
  // groups before the providers'. With application groups at 10 and 20 and a provider's at 10, the
  // result is application 10, provider 10, application 20.
  std::stable_sort(final_groups.begin(), final_groups.end(),
                   [](const Group& a, const Group& b) { return a.order_ < b.order_; });

  const bool app_menu_unsupported = install_unsupported(vesk_spec::Cap::AppMenu);
  // An explicit presentation wins. Otherwise the settings are stacked as soon as either capability
  // is unsupported: with several windows supported but no app menu, `stacked` is true and neither
  // branch below registers a preferences window.
  const bool stacked =
      presentation_.value_or(install_unsupported(vesk_spec::Cap::MultiWindow) || app_menu_unsupported);

  // The window closures below each capture this shared pointer, so they keep the record alive and
  // go on showing it even if a later install replaces the thread's record.
  const InstalledRef record =
      Installed::create(std::move(final_groups), about_, std::move(title_), stacked);
  static_cast<void>(set_installed(record));

  if (!stacked) {
    vesk_spec::WindowOptions options;
    // The title is read once, at registration; the shell resolves its own title separately.
    options.title = record->title.initial();
    options.width = window_size_.width;
    options.height = window_size_.height;
    options.fit_content = 1;
    vesk_core::windows::register_preferences(std::move(options),
                                             [record] { return window_shell(record); });
  } else if (!app_menu_unsupported) {
    // The stacked form still needs a preferences window where an app menu exists, and its shell
    // carries a Done button to close it.
    vesk_spec::WindowOptions options;
    options.title = record->title.initial();
    vesk_core::windows::register_preferences(
        std::move(options), [record] { return navigation_shell_with_done(record); });
  }

  if (record->about) {
    vesk_spec::WindowOptions options;
    options.title = about_window_title(*record->about);
    options.width = 320;
    options.height = 480;
    options.fit_content = 1;
    vesk_core::windows::register_about_window(std::move(options),
                                              [record] { return about_window_content(record); });
  }

  register_route_controllers(record);
  return Prefs(record);
}

}  // namespace vesk_piece_settings
