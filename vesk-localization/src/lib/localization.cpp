// The per-thread localisation state and the resolution chain.
#include <vesk_localization/localization.hpp>
#include <vesk_localization/tags.hpp>

#include "root.hpp"
#include "state.hpp"
#include "warnings.hpp"

#include <vesk_log/fatal.hpp>
#include <vesk_process/env.hpp>

#include <fmt/core.h>

#include <algorithm>

namespace vesk_localization {
namespace detail {

// Keeps one localisation state per thread and resolves message keys to text from it. ensure_state
// builds the state at first use, and the other entry points go through it before they take a
// lease. Formatting reads the bundles under a ReadLease, while install and register_catalog change
// them under a WriteLease; a clash between the two is fatal. The current locale is a signal kept
// beside the bundles: t reads it and hands it to format_in. Launch locales live in the root and
// are consulted by install, so they must be given before it runs.
Root::Root() = default;
Root::~Root() = default;

Root& root() {
  // One instance per thread, which is why the leases can be plain counters without atomics or a
  // mutex.
  thread_local Root instance;
  return instance;
}

namespace {

[[noreturn]] void fatal_in_use() {
  vesk::fatal("vesk-localization: localisation state already in use");
}

// Resolutions may overlap (a message formatted while another is); a change may not overlap
// anything.
class ReadLease {
 public:
  ReadLease() : root_(root()) {
    if (root_.writer) fatal_in_use();
    ++root_.readers;
  }
  ~ReadLease() { --root_.readers; }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

 private:
  Root& root_;
};

// Demands that nothing else holds the state. The holder would be further up the same thread's call
// stack, so waiting for it could not end; a clash is fatal instead.
class WriteLease {
 public:
  WriteLease() : root_(root()) {
    if (root_.writer || root_.readers > 0) fatal_in_use();
    root_.writer = true;
  }
  ~WriteLease() { root_.writer = false; }
  WriteLease(const WriteLease&) = delete;
  WriteLease& operator=(const WriteLease&) = delete;

 private:
  Root& root_;
};

std::string initial_locale() {
  if (auto value = vesk_process::env_text("VESK_LOCALE")) return normalize(*value);
  return "en";
}

}  // namespace

State& ensure_state() {
  // Each use of the state is also a chance to write warnings that were kept before a logger
  // existed.
  flush_deferred_if_logger();
  Root& r = root();
  if (!r.state) {
    if (r.writer) fatal_in_use();
    std::string initial = initial_locale();
    // The values follow the declaration order of State: source locale, components, application,
    // core, locale. The state is stored in the root once complete, so a throw while building
    // leaves the root empty and the next call starts again.
    auto state = std::make_unique<State>(
        State{"en",
              {},
              {},
              build_bundles(core_catalog()),
              vesk_reactive::Signal<std::string>::global(std::move(initial))});
    r.state = std::move(state);
  }
  return *r.state;
}

}  // namespace detail

using detail::ensure_state;

vesk_reactive::Signal<std::string> locale() {
  return ensure_state().locale;
}

void set_locale(std::string_view tag) {
  // The tag is not checked against the catalogs; format_in falls back when a message is not found
  // in it.
  ensure_state().locale.set(normalize(tag));
}

std::string t(std::string_view key) {
  const std::string current = ensure_state().locale.get();
  return format_in(current, key);
}

namespace {
std::string missing(std::string_view key) {
  return fmt::format("\u27E8{}\u27E9", key);
}
}  // namespace

std::string format_in(std::string_view locale, std::string_view key, const ArgList& args) {
  detail::State& state = ensure_state();
  // A scoped key is split at its last "::", so "a::b::title" looks for "title" in the scope named
  // "a::b".
  if (const auto split = key.rfind("::"); split != std::string_view::npos) {
    const std::string_view scope_name = key.substr(0, split);
    const ScopedBundles* match = nullptr;
    int matches = 0;
    {
      detail::ReadLease lease;
      // Components are keyed by the address of their scope, so two of them can share a name. The
      // count detects this, and an ambiguous name is reported as missing, just like an unknown
      // one.
      for (const auto& [scope, bundles] : state.components) {
        if (scope->name == scope_name) {
          match = bundles.get();
          ++matches;
        }
      }
    }
    if (matches != 1) return missing(key);
    detail::ReadLease lease;
    return resolve_scoped(*match, locale, key.substr(split + 2), args);
  }
  const fluent::FluentArgs resolver_args = to_fluent_args(args);
  const bool pseudo = is_pseudo(locale);
  // Drops the three characters of "-XA": "de-XA" looks up "de", and the text found is
  // pseudo-localised at the end.
  const std::string_view lookup = pseudo ? locale.substr(0, locale.size() - 3) : locale;
  detail::ReadLease lease;
  // The order matters: the application's text in its source locale wins over a core text in the
  // requested locale. Core in "en" is the last resort before the marked key.
  auto text = message_from(state.application, lookup, key, resolver_args);
  if (!text) text = message_from(state.application, state.source_locale, key, resolver_args);
  if (!text) text = message_from(state.core, lookup, key, resolver_args);
  if (!text) text = message_from(state.core, "en", key, resolver_args);
  if (!text) return missing(key);
  return pseudo ? pseudolocalize(*text) : std::move(*text);
}

void register_catalog(const CatalogScope& scope) {
  detail::State& state = ensure_state();
  // A repeated registration returns before the WriteLease, so format_catalog can run inside
  // another resolution once its scope is known. The scope's address is both key and stored
  // pointer, so the scope must outlive the state.
  if (state.components.contains(&scope)) return;
  detail::WriteLease lease;
  auto scoped = std::make_unique<ScopedBundles>();
  scoped->scope = &scope;
  scoped->bundles = build_bundles(scope.catalog);
  state.components.emplace(&scope, std::move(scoped));
}

std::string format_catalog(const CatalogScope& scope, std::string_view locale, std::string_view key,
                           const ArgList& args) {
  // Registration must finish before the ReadLease below is taken, since its WriteLease does not
  // tolerate a reader.
  register_catalog(scope);
  detail::State& state = ensure_state();
  detail::ReadLease lease;
  return resolve_scoped(*state.components.at(&scope), locale, key, args);
}

namespace {
bool found_in(const BundleMap& map, const std::string& tag) {
  // Goes from exact to general: "de-AT-u-nu-latn", then "de-AT", then "de".
  return map.find(tag) || map.find(base_locale(tag)) || map.find(language_of(tag));
}
}  // namespace

void install(std::string_view source_locale, Catalog catalog) {
  detail::State& state = ensure_state();
  std::string chosen;
  {
    detail::WriteLease lease;
    state.application = build_bundles(catalog);
    state.source_locale = std::string(source_locale);
    std::vector<std::string> candidates;
    // The variable replaces the launch locales. If its tag is not found, the source locale is
    // chosen and the launch locales are not tried.
    if (auto value = vesk_process::env_text("VESK_LOCALE")) {
      candidates.push_back(std::move(*value));
    } else {
      candidates = detail::root().launch_locales;
    }
    // With an empty application catalog the candidates are judged by the core bundles.
    const BundleMap& reference = state.application.empty() ? state.core : state.application;
    chosen = state.source_locale;
    for (const auto& candidate : candidates) {
      std::string tag = normalize(candidate);
      if (found_in(reference, tag) || is_pseudo(tag)) {
        chosen = std::move(tag);
        break;
      }
    }
  }
  // Set after the block has released the WriteLease, so code that formats text in answer to the
  // new locale does not meet a writer.
  state.locale.set(std::move(chosen));
}

void install(std::string_view source_locale,
             const std::vector<std::pair<std::string, std::string>>& catalog) {
  std::vector<CatalogEntry> entries;
  entries.reserve(catalog.size());
  for (const auto& [tag, ftl] : catalog) entries.push_back(CatalogEntry{tag, ftl});
  install(source_locale, Catalog(entries));
}

void add_launch_locales(std::span<const std::string> tags) {
  auto& list = detail::root().launch_locales;
  for (const auto& tag : tags) {
    // Compares the tags as given, so "de_AT" and "de-AT" are both kept; launch_locales then
    // returns "de-AT" twice. The order of the list is the order of preference in install.
    if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
  }
}

void set_launch_locales(std::span<const std::string> tags) {
  detail::root().launch_locales.assign(tags.begin(), tags.end());
}

void set_launch_locale(std::string_view tag) {
  detail::root().launch_locales.assign(1, std::string(tag));
}

std::vector<std::string> launch_locales() {
  std::vector<std::string> out;
  for (const auto& tag : detail::root().launch_locales) out.push_back(normalize(tag));
  return out;
}

}  // namespace vesk_localization
