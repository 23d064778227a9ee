// Building bundle maps from catalogs, choosing a bundle for a tag, resolving a key in it.
#include <vesk_localization/bundles.hpp>
#include <vesk_localization/intl.hpp>
#include <vesk_localization/tags.hpp>

#include "icu_support.hpp"
#include "warnings.hpp"

#include <fmt/core.h>

namespace vesk_localization {

// Each catalog entry is parsed into a Fluent bundle stored under its tag, and keys are then
// resolved against the resulting map. message_from picks a bundle through choose and formats one
// pattern, giving nothing when any step fails; resolve_scoped calls it for the wanted locale, then
// for the scope's source locale, and otherwise returns a marker. Arguments are turned into Fluent
// values on each resolve, so signals are read at that moment. The map owns its bundles, so a
// pointer from find lasts until that entry is replaced or the map is destroyed.
const fluent::FluentBundle* BundleMap::find(std::string_view tag) const {
  const auto found = bundles_.find(tag);
  return found == bundles_.end() ? nullptr : found->second.get();
}

void BundleMap::insert(std::string tag, std::unique_ptr<fluent::FluentBundle> bundle) {
  bundles_.insert_or_assign(std::move(tag), std::move(bundle));
}

BundleMap build_bundles(Catalog catalog) {
  BundleMap map;
  for (const auto& [tag, ftl] : catalog) {
    const auto parsed = detail::parse_locale(tag);
    // A tag that does not parse still gets a bundle, formatted as "en" but stored under the tag as
    // written.
    auto bundle =
        std::make_unique<fluent::FluentBundle>(parsed ? detail::language_tag(*parsed) : "en");
    intl::register_intl(*bundle);
    fluent::Resource resource = fluent::parse(ftl);
    if (!resource.errors.empty()) {
      detail::catalog_warning(
          fmt::format("vesk-localization: {}: {} syntax error(s)", tag, resource.errors.size()));
    }
    bundle->add_resource(std::move(resource));
    map.insert(std::string(tag), std::move(bundle));
  }
  return map;
}

namespace {
// The order matters: exact tag, base, bare language, and only then the Chinese aliases. With a
// base of "zh-Hant" and no earlier hit, the "zh-TW" bundle is used.
const fluent::FluentBundle* choose(const BundleMap& map, std::string_view tag) {
  if (const auto* bundle = map.find(tag)) return bundle;
  const std::string base = base_locale(tag);
  if (const auto* bundle = map.find(base)) return bundle;
  if (const auto* bundle = map.find(language_of(tag))) return bundle;
  if (base == "zh-SG" || base == "zh-Hans-CN" || base == "zh-Hans") return map.find("zh-CN");
  if (base == "zh-Hant-TW" || base == "zh-Hant") return map.find("zh-TW");
  return nullptr;
}
}  // namespace

std::optional<std::string> message_from(const BundleMap& map, std::string_view tag,
                                        std::string_view key, const fluent::FluentArgs& args) {
  if (map.empty()) return std::nullopt;
  const fluent::FluentBundle* bundle = choose(map, tag);
  if (!bundle) return std::nullopt;
  // Only the first dot splits: "menu.title" reads attribute "title" of message "menu". Without a
  // dot, npos makes substr return the whole key.
  const auto dot = key.find('.');
  const fluent::Message* message = bundle->get_message(key.substr(0, dot));
  if (!message) return std::nullopt;
  const fluent::Pattern* pattern = nullptr;
  if (dot != std::string_view::npos) {
    const std::string_view attribute = key.substr(dot + 1);
    for (const auto& candidate : message->attributes) {
      if (candidate.id == attribute) pattern = &candidate.value;
    }
  } else if (message->value) {
    pattern = &*message->value;
  }
  if (!pattern) return std::nullopt;
  return bundle->format_pattern(*pattern, &args);
}

std::string resolve_scoped(const ScopedBundles& scoped, std::string_view locale,
                           std::string_view key, const ArgList& args) {
  const fluent::FluentArgs resolver_args = to_fluent_args(args);
  const bool pseudo = is_pseudo(locale);
  // The three-character pseudo suffix is cut before lookup, so the text comes from the real locale
  // and is altered only at the end. Source-locale text is altered too, the marker is not.
  const std::string_view lookup = pseudo ? locale.substr(0, locale.size() - 3) : locale;
  auto text = message_from(scoped.bundles, lookup, key, resolver_args);
  if (!text) text = message_from(scoped.bundles, scoped.scope->source_locale, key, resolver_args);
  if (!text) return fmt::format("\u27E8{}::{}\u27E9", scoped.scope->name, key);
  return pseudo ? pseudolocalize(*text) : std::move(*text);
}

fluent::FluentValue FArg::resolve() const {
  return std::visit(
      [](const auto& v) -> fluent::FluentValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          return fluent::FluentNumber{v, {}};
        } else if constexpr (std::is_same_v<T, vesk_reactive::Signal<std::string>>) {
          return v.get();
        } else {
          return fluent::FluentNumber{static_cast<double>(v.get()), {}};
        }
      },
      value);
}

fluent::FluentArgs to_fluent_args(const ArgList& args) {
  fluent::FluentArgs out;
  for (const auto& [name, value] : args) out.set(name, value.resolve());
  return out;
}

}  // namespace vesk_localization
