// The navigation description: what an application says about a sidebar-and-detail window (title,
// item sources in sections, pages, destination, content list, search, selection binding and
// presentation settings) as one plain value assembled by consuming builder calls. Nothing is
// built and no reactive node is made while it is assembled.
#pragma once

#include <vesk_pieces/chrome/search.hpp>
#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/nav/drag.hpp>
#include <vesk_pieces/nav/routes.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>

#include <vesk_geometry/color.hpp>
#include <vesk_log/fatal.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/ink.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/menu.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_pieces::nav {

using sources::TextSource;
using vesk_core::build::AnyPiece;

// Builds a page each time it is called.
using PageBuilder = std::shared_ptr<const std::function<AnyPiece()>>;

template <typename F>
PageBuilder page_builder(F f) {
  return std::make_shared<const std::function<AnyPiece()>>(
      [f = std::move(f)]() -> AnyPiece { return AnyPiece(f()); });
}

// The header of the section an item opens.
struct SectionHeader {
  std::optional<std::string> id;
  TextSource title;
};

// One sidebar entry, as dynamic sources return it.
template <RouteKey K>
struct SelItem {
  K key;
  TextSource title;
  std::vector<vesk_spec::MenuItem> menu;
  std::optional<std::string> icon;  // image name
  std::optional<std::string> trailing_icon;
  std::optional<TextSource> badge;  // an empty text counts as none
  std::optional<SectionHeader> section;
  std::optional<vesk_spec::ink::Ink> icon_tint;
  std::optional<vesk_spec::ink::Ink> trailing_icon_tint;
  PageBuilder page;  // null: none
  bool immersive = false;
};

// A sidebar entry with its builder calls; `fields` holds what they set.
template <RouteKey K>
struct NavItem {
  SelItem<K> fields;

  NavItem section_id(std::string id, std::string title) && {
    fields.section = SectionHeader{std::move(id), TextSource::fixed(std::move(title))};
    return std::move(*this);
  }
  NavItem icon(std::string image_name) && {
    fields.icon = std::move(image_name);
    return std::move(*this);
  }
  NavItem icon_tint(vesk_geometry::Color color) && {
    fields.icon_tint = vesk_spec::ink::Ink(color);
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  NavItem badge(T&& text) && {
    fields.badge = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  // The function is called again for every build of the page.
  template <typename F>
  requires std::invocable<F&> NavItem page(F f) && {
    fields.page = page_builder(std::move(f));
    return std::move(*this);
  }
};

// A new item with every field but the key and title at its default.
template <RouteKey K, sources::IntoTextValue T>
NavItem<K> item(K key, T&& title) {
  return NavItem<K>{SelItem<K>{std::move(key), sources::into_text(std::forward<T>(title))}};
}

// The receiver of a dynamic source's items, one call per item in order; it may take the item's
// fields. Refers to the callable it was made from, which must outlive it.
template <RouteKey K>
class ItemSink {
 public:
  template <typename F>
  requires std::invocable < F&, SelItem<K>
  & > explicit ItemSink(F& receive)
      : receiver_(&receive),
  call_([](void* receiver, SelItem<K>& item) { (*static_cast<F*>(receiver))(item); }) {}

  void operator()(SelItem<K>& item) const { call_(receiver_, item); }

 private:
  void* receiver_;
  void (*call_)(void*, SelItem<K>&);
};

// A source of items evaluated by the selector inside a reactive computation: a shared callable
// that returns the current items. It can also hand the items one by one to a receiver without
// gathering them in a list first, which is how the selector reads a long source.
template <RouteKey K>
class DynamicSource {
 public:
  using List = std::function<std::vector<SelItem<K>>()>;
  using Feed = std::function<void(const ItemSink<K>&)>;

  DynamicSource() = default;
  // A callable that returns the items as a list.
  DynamicSource(std::shared_ptr<const List> list)  // NOLINT(google-explicit-constructor)
      : feed_(list ? std::make_shared<const Feed>([list](const ItemSink<K>& sink) {
          std::vector<SelItem<K>> items = (*list)();
          for (SelItem<K>& item : items) sink(item);
        })
                   : nullptr) {}
  // A callable that hands the items to the receiver it is given.
  static DynamicSource feeding(Feed feed) {
    DynamicSource source;
    source.feed_ = std::make_shared<const Feed>(std::move(feed));
    return source;
  }

  explicit operator bool() const { return static_cast<bool>(feed_); }

  // The current items; the source must not be empty.
  std::vector<SelItem<K>> operator()() const {
    std::vector<SelItem<K>> items;
    auto gather = [&](SelItem<K>& item) { items.push_back(std::move(item)); };
    each(ItemSink<K>(gather));
    return items;
  }
  // Hands the current items to `sink` in order; the source must not be empty.
  void each(const ItemSink<K>& sink) const { (*feed_)(sink); }

 private:
  std::shared_ptr<const Feed> feed_;
};

// One static item or one dynamic source.
template <RouteKey K>
using ItemSource = std::variant<SelItem<K>, DynamicSource<K>>;

// A dynamic source value, made by `nav_items`.
template <RouteKey K>
struct NavItems {
  DynamicSource<K> source;
};

// ---- NavContent: what can be appended to a description's sources ----

template <RouteKey K>
void push_sources(NavItem<K> item, std::vector<ItemSource<K>>& out) {
  out.emplace_back(std::move(item.fields));
}
template <RouteKey K>
void push_sources(std::optional<NavItem<K>> item, std::vector<ItemSource<K>>& out) {
  if (item) out.emplace_back(std::move(item->fields));
}
template <RouteKey K>
void push_sources(NavItems<K> items, std::vector<ItemSource<K>>& out) {
  out.emplace_back(std::move(items.source));
}
template <RouteKey K, typename... C>
void push_sources(std::tuple<C...> contents, std::vector<ItemSource<K>>& out) {
  std::apply([&](auto&&... content) { (push_sources<K>(std::move(content), out), ...); },
             std::move(contents));
}

template <typename C, typename K>
concept NavContent = requires(C content, std::vector<ItemSource<K>>& out) {
  push_sources<K>(std::move(content), out);
};

// The key type of an item content.
template <typename C>
struct ContentKey;
template <RouteKey K>
struct ContentKey<NavItem<K>> {
  using type = K;
};
template <RouteKey K>
struct ContentKey<std::optional<NavItem<K>>> {
  using type = K;
};

// Items from a list function and a mapping of each value to an item, evaluated afresh each time.
template <typename ListFn, typename MapFn>
auto nav_items(ListFn list, MapFn map) {
  using Value = std::decay_t<decltype(*std::begin(list()))>;
  using Item = std::decay_t<std::invoke_result_t<MapFn&, const Value&>>;
  using K = typename ContentKey<Item>::type;
  // Each mapped item goes straight to the receiver; no list of items is gathered.
  auto evaluate = [list = std::move(list), map = std::move(map)](const ItemSink<K>& sink) {
    auto&& values = list();
    for (const auto& value : values) {
      Item mapped = map(value);
      if constexpr (std::same_as<Item, NavItem<K>>) {
        sink(mapped.fields);
      } else {
        if (!mapped)
          vesk::fatal("internal error: entered unreachable code: an item maps to one row");
        sink(mapped->fields);
      }
    }
  };
  return NavItems<K>{DynamicSource<K>::feeding(std::move(evaluate))};
}

// ---- The content list ----

// Reads true while the wrapped optional holds a value; writing false clears it (and writes
// nothing when it already holds none); writing true does nothing.
template <typename T>
class Presence final : public vesk_reactive::ErasedBinding<bool> {
 public:
  explicit Presence(vesk_reactive::AnyBinding<std::optional<T>> inner) : inner_(std::move(inner)) {}

  bool erased_read() override { return inner_.get().has_value(); }
  bool erased_peek() override { return inner_.get_untracked().has_value(); }
  void erased_write(bool value) override {
    if (value) return;
    if (inner_.get_untracked().has_value()) inner_.set(std::nullopt);
  }
  void erased_write_commit(bool value) override { erased_write(value); }
  void erased_write_preview(bool value) override { erased_write(value); }
  void erased_write_teardown(bool) override {}
  void erased_end_preview() override {}

 private:
  vesk_reactive::AnyBinding<std::optional<T>> inner_;
};

using SharedBoolBinding = std::shared_ptr<vesk_reactive::ErasedBinding<bool>>;

template <RouteKey K>
using KeyPredicate = std::shared_ptr<const std::function<bool(const K&)>>;

template <RouteKey K>
struct ContentListFields {
  PageBuilder builder;
  double width = 300.0;
  KeyPredicate<K> only_for;  // null: for every key
  SharedBoolBinding detail_for;
  std::optional<TextSource> detail_title;
};

// A middle column between the sidebar and the detail column.
template <RouteKey K>
struct ContentList {
  ContentListFields<K> fields;

  template <typename F>
  requires std::invocable<F&> ContentList(F builder, double width) {
    fields.builder = page_builder(std::move(builder));
    fields.width = width;
  }

  template <typename P>
  ContentList only_for(P predicate) && {
    fields.only_for = std::make_shared<const std::function<bool(const K&)>>(std::move(predicate));
    return std::move(*this);
  }
  // The detail column shows while `selected` holds a value; closing it clears the value.
  template <typename T>
  ContentList detail_for(vesk_reactive::AnyBinding<std::optional<T>> selected) && {
    fields.detail_for = std::make_shared<Presence<T>>(std::move(selected));
    return std::move(*this);
  }
  template <typename T>
  ContentList detail_for(vesk_reactive::Signal<std::optional<T>> selected) && {
    return std::move(*this).detail_for(vesk_reactive::AnyBinding<std::optional<T>>(selected));
  }
  template <sources::IntoTextValue T>
  ContentList detail_title(T&& text) && {
    fields.detail_title = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
};

// ---- The navigation description ----

template <RouteKey K>
using Destination = std::shared_ptr<const std::function<AnyPiece(const K&)>>;
template <RouteKey K>
using ProgressSource =
    std::shared_ptr<const std::function<std::vector<std::pair<K, std::optional<double>>>()>>;

// A running-refresh flag and the action that starts one.
struct NavRefresh {
  canvas::Reactive<bool> running;
  std::shared_ptr<const std::function<void()>> action;
};

template <typename S, RouteKey K>
struct NavFields {
  explicit NavFields(S selection_binding) : selection(std::move(selection_binding)) {}

  std::vector<ItemSource<K>> sources;
  TextSource title = TextSource::fixed(std::string());
  std::vector<toolbar::ToolbarSource> toolbar;
  std::optional<SearchSpec> search;
  S selection;
  std::optional<std::string> persist_key;
  Destination<K> destination;  // null: none
  PageBuilder content;         // null: no content column
  double content_width = 300.0;
  KeyPredicate<K> only_for;
  SharedBoolBinding detail_for;
  std::optional<TextSource> detail_title;
  ProgressSource<K> progress;
  std::shared_ptr<const std::function<void(const vesk_spec::Event&)>> on_event;
  std::optional<vesk_reactive::AnyBinding<std::set<std::string>>> collapsed_sections;
  std::shared_ptr<const std::function<void(const std::string&, bool)>> on_section_toggle;
  std::optional<SidebarDrag<K>> drag;
  std::optional<NavRefresh> refresh;
  KeyPredicate<K> retain_selection;
  std::optional<AnyPiece> sidebar_header;
  std::optional<AnyPiece> sidebar_footer;
  std::optional<vesk_spec::props::DocumentTabsConfig> document_tabs;
  bool routed = false;
  bool sidebar_toggle = true;
  std::uint8_t tab_preference = 2;           // 0 tabs when narrow, 1 always tabs, 2 sidebar
  std::optional<std::uint8_t> presentation;  // 0 to 3; none: chosen automatically
};

template <typename S, RouteKey K>
struct Nav;
// Builds a description into a navigation host (nav/selector.hpp).
template <typename S, RouteKey K>
vesk_core::tree::RNode build_selector(Nav<S, K> nav, vesk_core::build::BuildCx& cx);

// A navigation description over the selection binding S of a route key K. Building it hands it
// to the selector; include nav/selector.hpp where a description is built.
template <typename S, RouteKey K>
struct Nav {
  NavFields<S, K> fields;

  explicit Nav(S selection) : fields(std::move(selection)) {}

  template <sources::IntoTextValue T>
  Nav title(T&& text) && {
    fields.title = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <NavContent<K> C>
  Nav items(C content) && {
    push_sources<K>(std::move(content), fields.sources);
    return std::move(*this);
  }
  // Appends the content as one section under `title`: the first source opens it, unless it
  // already opens a section of its own; an empty content adds nothing.
  template <sources::IntoTextValue T, NavContent<K> C>
  Nav section(T&& title, C content) && {
    SectionHeader header{std::nullopt, sources::into_text(std::forward<T>(title))};
    std::vector<ItemSource<K>> added;
    push_sources<K>(std::move(content), added);
    if (added.empty()) return std::move(*this);
    if (auto* first = std::get_if<SelItem<K>>(&added.front())) {
      if (!first->section) first->section = std::move(header);
    } else {
      DynamicSource<K> inner = std::get<DynamicSource<K>>(std::move(added.front()));
      added.front() = DynamicSource<K>::feeding(
          [inner = std::move(inner), header = std::move(header)](const ItemSink<K>& sink) {
            bool first = true;
            auto opening = [&](SelItem<K>& item) {
              if (first && !item.section) item.section = header;
              first = false;
              sink(item);
            };
            inner.each(ItemSink<K>(opening));
          });
    }
    for (auto& source : added) fields.sources.push_back(std::move(source));
    return std::move(*this);
  }
  template <typename F>
  Nav destination(F f) && {
    fields.destination = std::make_shared<const std::function<AnyPiece(const K&)>>(
        [f = std::move(f)](const K& key) -> AnyPiece { return AnyPiece(f(key)); });
    return std::move(*this);
  }
  Nav content_list(ContentList<K> list) && {
    fields.content = std::move(list.fields.builder);
    fields.content_width = list.fields.width;
    fields.only_for = std::move(list.fields.only_for);
    fields.detail_for = std::move(list.fields.detail_for);
    fields.detail_title = std::move(list.fields.detail_title);
    return std::move(*this);
  }
  // An item with its page, appended as `items` does.
  template <sources::IntoTextValue T, typename F>
  Nav item(K key, T&& title, F page) && {
    return std::move(*this).items(
        nav::item(std::move(key), std::forward<T>(title)).page(std::move(page)));
  }

  vesk_core::tree::RNode build(vesk_core::build::BuildCx& cx) &&;
};

}  // namespace vesk_pieces::nav
