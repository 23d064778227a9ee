#include "vesk/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fmt/core.h>

#include <vesk_core/nav/nav.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization_ui/install.hpp>
#include <vesk_part_preferences/nav_store.hpp>
#include <vesk_process/env.hpp>
#include <vesk_script/server.hpp>
#include <vesk_spec/platform.hpp>
#include <vesk_spec/toolkit.hpp>
#include <vesk_toolkit_gtk/gtk_toolkit.hpp>

#include <gtk/gtk.h>

namespace vesk {

std::optional<std::string> env(std::string_view name) {
  return vesk_process::env_text(name);
}

void launch_on(std::unique_ptr<vesk_spec::Toolkit> toolkit,
               std::shared_ptr<vesk_spec::Platform> platform, vesk_spec::WindowOptions options,
               vesk_core::RootBuilder root) {
  vesk_script::init();
  const std::vector<std::string> hints = platform->locale_hints();
  vesk_localization::add_launch_locales(hints);
  if (!vesk_core::nav::has_nav_store()) prefs::install_nav_store();
  if (options.catalog_locale) {
    std::vector<std::pair<std::string, std::string>> catalogs;
    for (const auto& [locale, text] : options.catalogs) {
      catalogs.emplace_back(std::string(locale), std::string(text));
    }
    vesk_localization_ui::install(*options.catalog_locale, catalogs);
  }
  if (options.title_fn != nullptr) options.title = options.title_fn();
  vesk_core::launch_with(std::move(toolkit), std::move(platform), std::move(options),
                         std::move(root));
}

namespace {

// Names the display that failed and how to get one.
std::string no_display_message(std::optional<std::string_view> display,
                               std::optional<std::string_view> wayland_display) {
  std::string named;
  if (display && !display->empty()) {
    named = fmt::format(" \"{}\"", *display);
  } else if (wayland_display && !wayland_display->empty()) {
    named = fmt::format(" \"{}\"", *wayland_display);
  } else {
    named = " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  return fmt::format(
      "vesk: cannot open display{} — the program shows windows and needs a graphical session. "
      "Start it from a desktop session, set DISPLAY to a running X server, or give it a private "
      "virtual one: scripts/with-display <program> (Xvfb, installed by scripts/setup).",
      named);
}

// Opens the session bus before GTK starts and keeps it for the program's life. GTK's start asks
// the bus about a portal and lets its connection go when there is none; the application's
// registration a moment later would then connect, authenticate and say hello again, round trips
// the main thread waits for before the first frame. Held here, both use the one connection.
// Only when the bus is named: without one GLib may try to start a bus, and that stays GTK's.
void hold_session_bus() {
  const std::optional<std::string> address = env("DBUS_SESSION_BUS_ADDRESS");
  if (!address || address->empty()) return;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Without a bus, GTK and the application find that out and say so themselves, as before.
  if (bus == nullptr) g_clear_error(&error);
  static_cast<void>(bus);  // never released: the application keeps it open to its end anyway
}

// Before anything of the launch runs: without a display the program says so and ends with
// status 1, having started nothing (no automation server, no exit line).
void require_display() {
  hold_session_bus();
  if (gtk_init_check()) return;
  const std::string message = no_display_message(env("DISPLAY"), env("WAYLAND_DISPLAY"));
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

void launch(vesk_spec::WindowOptions options, vesk_core::RootBuilder root) {
  require_display();
  vesk_toolkit_gtk::Backend backend = vesk_toolkit_gtk::create();
  launch_on(std::move(backend.toolkit), std::move(backend.platform), std::move(options),
            std::move(root));
}

void main_on(std::unique_ptr<vesk_spec::Toolkit> toolkit,
             std::shared_ptr<vesk_spec::Platform> platform, vesk_spec::WindowOptions options,
             vesk_core::RootBuilder root) noexcept {
  try {
    if (!options.version) options.version = std::string(kDefaultVersion);
    launch_on(std::move(toolkit), std::move(platform), std::move(options), std::move(root));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    std::abort();
  } catch (...) {
    std::abort();
  }
}

void main(vesk_spec::WindowOptions options, vesk_core::RootBuilder root) noexcept {
  try {
    require_display();
    vesk_toolkit_gtk::Backend backend = vesk_toolkit_gtk::create();
    main_on(std::move(backend.toolkit), std::move(backend.platform), std::move(options),
            std::move(root));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    std::abort();
  } catch (...) {
    std::abort();
  }
}

void quit_on_signals() {
  vesk_toolkit_gtk::quit_on_signals();
}

}  // namespace vesk
