// The selector's view of a description's items: the sources kept as one shared value that derives
// the current items as parallel columns, builds the page of a key on demand and answers whether a
// key's page is immersive and what a static item's title is. Keys are compared and stored by their
// route string, so an absent optional key and the empty string are one key here. Main thread.
#pragma once

#include <vesk_pieces/nav/description.hpp>

#include <vesk_core/build.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/root.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/runtime.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::nav {

// The display fields of an item.
struct RowMeta {
  std::vector<vesk_spec::MenuItem> menu;
  std::optional<std::string> icon;
  std::optional<std::string> trailing_icon;
  std::optional<TextSource> badge;
  std::optional<SectionHeader> section;
  std::optional<vesk_spec::ink::Ink> icon_tint;
  std::optional<vesk_spec::ink::Ink> trailing_icon_tint;
};

template <RouteKey K>
RowMeta row_meta_of(const SelItem<K>& item) {
  return RowMeta{item.menu,    item.icon,      item.trailing_icon,     item.badge,
                 item.section, item.icon_tint, item.trailing_icon_tint};
}

// A static item without its page, or a dynamic source, in the description's order.
template <RouteKey K>
struct StaticMeta {
  RowMeta meta;
  K key;
  TextSource title;
  bool immersive = false;
};
template <RouteKey K>
using MetaSource = std::variant<StaticMeta<K>, DynamicSource<K>>;

// The current items as ten columns of equal length, in sidebar order.
template <RouteKey K>
struct NavRows {
  std::vector<K> keys;
  std::vector<std::string> titles;
  std::vector<std::optional<std::string>> icons;
  std::vector<std::optional<std::string>> badges;  // none for an absent or empty badge
  std::vector<std::optional<std::string>> trailing_icons;
  std::vector<std::optional<vesk_spec::ink::Ink>> trailing_icon_tints;
  std::vector<std::optional<std::string>> section_titles;  // present where an item opens a section
  std::vector<std::optional<std::string>> section_ids;
  std::vector<std::optional<vesk_spec::ink::Ink>> icon_tints;
  std::vector<std::vector<vesk_spec::MenuItem>> menus;

  std::size_t size() const { return keys.size(); }

  // Stops the program unless every column has as many entries as the key column.
  void check_columns() const {
    const std::size_t n = keys.size();
    if (titles.size() != n || icons.size() != n || badges.size() != n ||
        trailing_icons.size() != n || trailing_icon_tints.size() != n ||
        section_titles.size() != n || section_ids.size() != n || icon_tints.size() != n ||
        menus.size() != n) {
      vesk::fatal("vesk-pieces: the navigation rows' columns differ in length");
    }
  }

  void reserve(std::size_t n, bool with_section_ids = true) {
    if (with_section_ids) section_ids.reserve(n);
    keys.reserve(n);
    titles.reserve(n);
    icons.reserve(n);
    badges.reserve(n);
    trailing_icons.reserve(n);
    trailing_icon_tints.reserve(n);
    section_titles.reserve(n);
    icon_tints.reserve(n);
    menus.reserve(n);
  }

  // Appends a dynamic item, taking its fields; the title, badge and section title resolve here.
  // Without `with_section_id` the section id column is left as it is.
  void push_item(SelItem<K>&& item, bool with_section_id = true) {
    titles.push_back(std::move(item.title).take_resolved());
    keys.push_back(std::move(item.key));
    icons.push_back(std::move(item.icon));
    std::optional<std::string> badge;
    if (item.badge) {
      std::string text = std::move(*item.badge).take_resolved();
      if (!text.empty()) badge = std::move(text);
    }
    badges.push_back(std::move(badge));
    trailing_icons.push_back(std::move(item.trailing_icon));
    trailing_icon_tints.push_back(std::move(item.trailing_icon_tint));
    if (item.section) {
      section_titles.emplace_back(std::move(item.section->title).take_resolved());
      if (with_section_id) section_ids.push_back(std::move(item.section->id));
    } else {
      section_titles.emplace_back();
      if (with_section_id) section_ids.emplace_back();
    }
    icon_tints.push_back(std::move(item.icon_tint));
    menus.push_back(std::move(item.menu));
  }

  // Appends one item, its title already resolved; the badge and section title resolve here.
  void push(K key, std::string title, const RowMeta& meta) {
    keys.push_back(std::move(key));
    titles.push_back(std::move(title));
    icons.push_back(meta.icon);
    std::optional<std::string> badge;
    if (meta.badge) {
      std::string text = meta.badge->resolve();
      if (!text.empty()) badge = std::move(text);
    }
    badges.push_back(std::move(badge));
    trailing_icons.push_back(meta.trailing_icon);
    trailing_icon_tints.push_back(meta.trailing_icon_tint);
    section_titles.push_back(
        meta.section ? std::optional<std::string>(meta.section->title.resolve()) : std::nullopt);
    section_ids.push_back(meta.section ? meta.section->id : std::nullopt);
    icon_tints.push_back(meta.icon_tint);
    menus.push_back(meta.menu);
  }
};

// An empty page: one layout-only node without children.
inline AnyPiece empty_page() {
  return AnyPiece(vesk_core::build::PieceFn{[](vesk_core::build::BuildCx& cx) {
    return cx.layout_only(std::make_shared<vesk_core::layout::PassThrough>(), {}, false);
  }});
}

template <RouteKey K>
class SelItems {
 public:
  using Pages = std::unordered_map<std::string, PageBuilder>;

  // Takes the description's sources: static pages go into the static page table (a later item
  // with the same route string replaces an earlier page).
  static std::shared_ptr<SelItems> make(std::vector<ItemSource<K>> sources,
                                        Destination<K> destination) {
    auto items = std::shared_ptr<SelItems>(new SelItems());
    auto metas = std::make_shared<std::vector<MetaSource<K>>>();
    metas->reserve(sources.size());
    for (ItemSource<K>& source : sources) {
      if (auto* dynamic = std::get_if<DynamicSource<K>>(&source)) {
        metas->emplace_back(std::move(*dynamic));
        continue;
      }
      SelItem<K>& item = std::get<SelItem<K>>(source);
      if (item.page) items->static_pages_[route_key(item.key)] = std::move(item.page);
      metas->emplace_back(StaticMeta<K>{row_meta_of(item), std::move(item.key),
                                        std::move(item.title), item.immersive});
    }
    items->sources_ = std::move(metas);
    items->destination_ = std::move(destination);
    return items;
  }

  // The current items. Dynamic sources run and texts resolve in the caller's reactive context;
  // the pages of dynamic items are entered (never removed) in the dynamic page table.
  NavRows<K> derive() const { return derive_rows(true); }
  // `derive` for the menu's columns, which do not use section ids: that column stays empty.
  NavRows<K> derive_without_section_ids() const { return derive_rows(false); }

  // The page of a key, built now: a static item's page, else a dynamic item's, else the
  // destination's, else an empty page. Builders run outside every borrow.
  AnyPiece build_page(const K& key) const {
    const std::string route = route_key(key);
    PageBuilder dynamic = dynamic_pages_.with_shared([&](const Pages& pages) -> PageBuilder {
      auto found = pages.find(route);
      return found == pages.end() ? nullptr : found->second;
    });
    if (auto found = static_pages_.find(route); found != static_pages_.end()) {
      PageBuilder builder = found->second;
      return (*builder)();
    }
    if (dynamic) return (*dynamic)();
    if (destination_) return (*destination_)(key);
    return empty_page();
  }

  // Whether any item with this route string is immersive; dynamic sources run untracked.
  bool immersive_of(std::string_view route) const {
    for (const MetaSource<K>& source : *sources_) {
      if (const auto* fixed = std::get_if<StaticMeta<K>>(&source)) {
        if (fixed->immersive && route_key(fixed->key) == route) return true;
        continue;
      }
      const auto& dynamic = std::get<DynamicSource<K>>(source);
      bool found = false;
      auto look = [&](SelItem<K>& item) {
        found = found || (item.immersive && route_key(item.key) == route);
      };
      vesk_reactive::untrack([&] { dynamic.each(ItemSink<K>(look)); });
      if (found) return true;
    }
    return false;
  }

  // The title source of the first static item with this route string; dynamic items are skipped.
  std::optional<TextSource> static_title(std::string_view route) const {
    for (const MetaSource<K>& source : *sources_) {
      const auto* fixed = std::get_if<StaticMeta<K>>(&source);
      if (fixed != nullptr && route_key(fixed->key) == route) return fixed->title;
    }
    return std::nullopt;
  }

  const std::shared_ptr<std::vector<MetaSource<K>>>& sources() const { return sources_; }
  const Destination<K>& destination() const { return destination_; }

 private:
  SelItems() = default;

  NavRows<K> derive_rows(bool with_section_ids) const {
    NavRows<K> rows;
    // As many rows as last time is the likely count.
    rows.reserve(last_count_, with_section_ids);
    for (const MetaSource<K>& source : *sources_) {
      if (const auto* fixed = std::get_if<StaticMeta<K>>(&source)) {
        rows.push(fixed->key, fixed->title.resolve(), fixed->meta);
        if (!with_section_ids) rows.section_ids.pop_back();
        continue;
      }
      auto receive = [&](SelItem<K>& item) {
        if (item.page) {
          std::string route = route_key(item.key);
          dynamic_pages_.with([&](Pages& pages) { pages[std::move(route)] = item.page; });
        }
        rows.push_item(std::move(item), with_section_ids);
      };
      std::get<DynamicSource<K>>(source).each(ItemSink<K>(receive));
    }
    last_count_ = rows.size();
    return rows;
  }

  Pages static_pages_;
  std::shared_ptr<std::vector<MetaSource<K>>> sources_;
  mutable vesk_core::LoanedCell<Pages> dynamic_pages_;
  mutable std::size_t last_count_ = 0;  // the rows of the latest derivation
  Destination<K> destination_;
};

}  // namespace vesk_pieces::nav
