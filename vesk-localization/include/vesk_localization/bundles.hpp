// Bundle maps: the Fluent bundles of one catalog by locale tag, the choice of a bundle for a
// locale tag (exact, base form, language, Chinese script and region forms) and the resolution
// of a key in them.
#pragma once

#include <vesk_localization/catalog.hpp>
#include <vesk_localization/farg.hpp>
#include <vesk_localization/fluent/bundle.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_localization {

// Locale tag (exactly as written in the catalog) -> bundle.
class BundleMap {
 public:
  const fluent::FluentBundle* find(std::string_view tag) const;
  void insert(std::string tag, std::unique_ptr<fluent::FluentBundle> bundle);
  bool empty() const { return bundles_.empty(); }
  std::size_t size() const { return bundles_.size(); }

 private:
  std::map<std::string, std::unique_ptr<fluent::FluentBundle>, std::less<>> bundles_;
};

// A registered component catalog.
struct ScopedBundles {
  const CatalogScope* scope = nullptr;
  BundleMap bundles;
};

// One bundle per pair, in catalog order (a later pair with the same tag replaces the earlier
// bundle). A tag that does not parse gives a bundle that formats and chooses plural forms as
// "en". Syntax errors are reported as the warning "vesk-localization: {tag}: {n} syntax
// error(s)" (kept until a logger is installed) and the entries that did parse are used.
BundleMap build_bundles(Catalog catalog);

// The text of `key` ("message" or "message.attribute") in the bundle chosen for `tag`; nothing
// when the map has no bundle for the tag or that bundle lacks the message, attribute or value.
std::optional<std::string> message_from(const BundleMap& map, std::string_view tag,
                                        std::string_view key, const fluent::FluentArgs& args);

// `key` resolved in a component catalog only: the locale, then the scope's source locale; the
// scope name, "::" and the key between U+27E8 and U+27E9 when neither has it. A tag ending in
// "-XA" is looked up without it and the text pseudo-localised.
std::string resolve_scoped(const ScopedBundles& scoped, std::string_view locale,
                           std::string_view key, const ArgList& args);

}  // namespace vesk_localization
