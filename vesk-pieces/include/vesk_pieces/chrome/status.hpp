// Menu-bar status items (title, tooltip, symbol or raster picture, menu and action) lowered into
// the records the status item service shows, with a handle that removes an installed item; and
// document-tab pieces: a host that keeps one flag of its content's tab chrome bound, and a piece
// that moves an existing node under the piece being built.
#pragma once

#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/build.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/status_item.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vesk_pieces::status {

class StatusItem {
 public:
  StatusItem() = default;

  template <sources::IntoTextValue T>
  StatusItem title(T&& text) && {
    title_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  template <sources::IntoTextValue T>
  StatusItem tooltip(T&& text) && {
    tooltip_ = sources::into_text(std::forward<T>(text));
    return std::move(*this);
  }
  StatusItem menu(menus::MenuSource menu) && {
    menu_ = std::move(menu);
    return std::move(*this);
  }
  template <typename F>
  requires std::invocable<F&> StatusItem action(F f) && {
    action_ = std::make_shared<const std::function<void()>>(std::move(f));
    return std::move(*this);
  }
  // A symbol drawn as a template image.
  StatusItem icon(vesk_spec::Symbol symbol) &&;
  // A picture given as pixels, drawn as it is.
  StatusItem raster(vesk_spec::StatusImage raster) &&;

  // The record for the status item service; titles and menus read tracked.
  vesk_spec::StatusItemSpec lower(std::string id) const;

 private:
  std::optional<vesk_spec::Icon> image_;
  std::optional<sources::TextSource> title_;
  std::optional<sources::TextSource> tooltip_;
  std::optional<menus::MenuSource> menu_;
  std::optional<vesk_spec::StatusImage> raster_;
  menus::Action action_;
  bool template_ = false;
};

class StatusItemHandle {
 public:
  StatusItemHandle(std::string id, vesk_reactive::Scope scope)
      : id_(std::move(id)), scope_(scope) {}
  const std::string& id() const { return id_; }
  // Stops keeping the item current, then removes it.
  void remove() &&;

 private:
  std::string id_;
  vesk_reactive::Scope scope_;
};

// Shows the item under the id (replacing one of that id) and keeps it current in a child scope
// of the current scope.
StatusItemHandle install(std::string id, StatusItem item);

}  // namespace vesk_pieces::status

namespace vesk_pieces::tabs {

using vesk_core::build::BuildCx;
using vesk_core::tree::RNode;

// Builds the content and keeps its document-tab flag equal to `state()` (false when forced off).
class TabChromeHost {
 public:
  TabChromeHost(vesk_core::build::AnyPiece content, std::function<bool()> state,
                bool forced_off = false)
      : content_(std::move(content)),
        state_(std::make_shared<const std::function<bool()>>(std::move(state))),
        forced_off_(forced_off) {}
  RNode build(BuildCx& cx) &&;

 private:
  vesk_core::build::AnyPiece content_;
  std::shared_ptr<const std::function<bool()>> state_;
  bool forced_off_;
};

// Moves an existing node under the piece being built; when the tree refuses, an empty
// layout-only node stands in.
class MoveTab {
 public:
  explicit MoveTab(RNode node) : node_(node) {}
  RNode build(BuildCx& cx) &&;

 private:
  RNode node_;
};

}  // namespace vesk_pieces::tabs
