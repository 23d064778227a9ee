// The thread's localisation state: the current locale as a reactive signal, the core,
// application and component catalogs, the launch locales, and the resolution of a message key
// with arguments in a locale (fallback chain, component scopes, pseudo-locale).
#pragma once

#include <vesk_localization/bundles.hpp>
#include <vesk_localization/catalog.hpp>
#include <vesk_localization/farg.hpp>
#include <vesk_reactive/signal.hpp>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_localization {

// The current locale signal (created with the state: VESK_LOCALE normalised, else "en").
// Reading it inside a reactive computation makes the computation depend on the locale.
vesk_reactive::Signal<std::string> locale();

// Sets the locale signal to the normalised tag (a plain signal write; no check that any catalog
// supports the tag).
void set_locale(std::string_view tag);

// format_in(current locale (tracked), key, no arguments).
std::string t(std::string_view key);

// The text of `key` in `locale` (used as given): a "scope::key" resolves in that component
// catalog only; other keys try the application catalogs in the locale, then in the source
// locale, then the core catalog in the locale, then in "en". A key found nowhere gives the key
// between U+27E8 and U+27E9. A tag ending in "-XA" is looked up without it and the found text
// pseudo-localised.
std::string format_in(std::string_view locale, std::string_view key, const ArgList& args = {});

// Registers the scope, then resolves `key` in it only.
std::string format_catalog(const CatalogScope& scope, std::string_view locale, std::string_view key,
                           const ArgList& args = {});

// Builds and keeps the scope's bundles; nothing when the scope is registered already.
void register_catalog(const CatalogScope& scope);

// Installs the application's catalogs and source locale and chooses the locale: the first of
// VESK_LOCALE (when set, the only candidate) or else the launch locales that the application
// catalogs (the core catalog when those are empty) have exactly, by base form or by language,
// or that is a pseudo tag; otherwise the source locale. May be called again.
void install(std::string_view source_locale, Catalog catalog);
void install(std::string_view source_locale,
             const std::vector<std::pair<std::string, std::string>>& catalog);

// Launch locales: the user's preferred languages handed over at start (stored unchanged).
// `add` appends the tags not yet in the list; `set` replaces the list; `launch_locales`
// returns a normalised copy.
void add_launch_locales(std::span<const std::string> tags);
void set_launch_locales(std::span<const std::string> tags);
void set_launch_locale(std::string_view tag);
std::vector<std::string> launch_locales();

// Catalog warnings raised before any logger was installed are kept (at most 100) and written
// by the first localisation call that finds a logger installed, or by this call, which the
// launcher makes right after installing the logger.
void flush_deferred_warnings();

}  // namespace vesk_localization
