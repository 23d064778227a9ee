// A request for the system share picker: the shared item, a second string handed to the share
// service with it, the application's own extra actions and an optional anchor node.
#pragma once

#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_process/support.hpp>
#include <vesk_spec/symbol.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_pieces::menus {

// An extra action offered in the picker.
struct ShareAction {
  sources::TextSource title;
  std::optional<vesk_spec::Symbol> icon;
  std::shared_ptr<const std::function<void()>> action;

  template <sources::IntoTextValue T, typename F>
  requires std::invocable<F&>
  static ShareAction make(T&& title, F action, std::optional<vesk_spec::Symbol> icon = {}) {
    return ShareAction{sources::into_text(std::forward<T>(title)), std::move(icon),
                       std::make_shared<const std::function<void()>>(std::move(action))};
  }
};

class Share {
 public:
  // Shares `item` (the desktop back end reads it as a URL); `subject` goes with it to the share
  // service.
  explicit Share(std::string item, std::string subject = {})
      : item_(std::move(item)), subject_(std::move(subject)) {}

  Share action(ShareAction action) && {
    actions_.push_back(std::move(action));
    return std::move(*this);
  }
  Share anchor(const vesk_core::element_id::ElementId& id) && {
    anchor_ = std::string(id.text());
    return std::move(*this);
  }

  // Shows the picker, each action's title resolved once; false when it could not be shown.
  // Main thread.
  bool present() &&;

 private:
  std::string item_;
  std::string subject_;
  std::vector<ShareAction> actions_;
  std::optional<std::string> anchor_;
};

// How far the toolkit supports the share picker.
vesk_process::Support share_support();

}  // namespace vesk_pieces::menus
