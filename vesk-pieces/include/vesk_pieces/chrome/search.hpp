// Page search: a search description turned into the toolbar search item "vesk::search" (or, for
// the selector's search, an inline search host), kept in step with its query binding in both
// directions, with its prompt and suggestions following their sources.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/toolbar/stores.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_spec/list_props.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk_pieces::nav {

using Suggest = std::shared_ptr<const std::function<std::vector<std::string>(const std::string&)>>;
using Submit = std::shared_ptr<const std::function<void(const std::string&)>>;

// The fixed id of the search item in a toolbar.
inline constexpr const char* kSearchItemId = "vesk::search";

struct Search {
  explicit Search(vesk_reactive::AnyBinding<std::string> query_binding)
      : query(std::move(query_binding)) {}

  // The prompt from a localised message that follows the locale.
  Search prompt(vesk_localization_ui::LocalizedText text) &&;

  std::optional<canvas::Reactive<bool>> shown;
  std::vector<sources::TextSource> scopes;
  std::optional<sources::TextSource> prompt_text;
  vesk_reactive::AnyBinding<std::string> query;
  std::optional<vesk_reactive::AnyBinding<std::size_t>> selected_scope;
  Suggest suggestions;
  Submit on_submit;
};

// Installs the search of the page being built as a toolbar item of that page; lives as long as
// the current scope.
void install_page_search(Search search);

// The sidebar selector's search: placement 0 automatic, 1 toolbar, 2 inline.
struct SearchSpec {
  explicit SearchSpec(vesk_reactive::AnyBinding<std::string> query_binding)
      : query(std::move(query_binding)) {}

  std::vector<sources::TextSource> scopes;
  std::optional<sources::TextSource> prompt_text;
  vesk_reactive::AnyBinding<std::string> query;
  std::optional<vesk_reactive::AnyBinding<std::size_t>> selected_scope;
  Suggest suggestions;
  Submit on_submit;
  std::array<bool, 2> flags{};
  std::uint8_t placement = 0;

  // 1 (toolbar) or 2 (inline), from the back end's toolbar capabilities.
  std::uint8_t resolve() const;
  vesk_spec::props::SearchProps lower() const;
  // Installs the toolbar item for `chrome` or registers `host` as an inline search host.
  void install(vesk_core::tree::RNode host, const vesk_core::toolbar::Chrome& chrome,
               const vesk_spec::props::SearchProps& props) const;
};

}  // namespace vesk_pieces::nav
