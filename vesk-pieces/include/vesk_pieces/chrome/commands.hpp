// Commands: one user action described once (id, label, image, shortcut, action, enabled and
// optional check state) and shown as a menu entry, a toolbar entry and a push button that share
// its closures. A command is live while the scope it was made in is alive; afterwards every face
// shows it disabled, unchecked and without a label, and choosing it does nothing.
#pragma once

#include <vesk_pieces/canvas/reactive.hpp>
#include <vesk_pieces/chrome/menus.hpp>
#include <vesk_pieces/chrome/toolbar.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/sources/text_source.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/icon.hpp>
#include <vesk_spec/key.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vesk_pieces::commands {

class Command {
 public:
  // A command of the current scope.
  template <sources::IntoTextValue T, typename F>
  requires std::invocable<F&>
  static Command make(vesk_core::element_id::ElementId id, T&& label, F action) {
    return Command(std::move(id), sources::into_text(std::forward<T>(label)),
                   std::make_shared<const std::function<void()>>(std::move(action)));
  }

  template <canvas::IntoReactiveValue<bool> S>
  Command enabled(S&& flag) && {
    enabled_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  template <canvas::IntoReactiveValue<bool> S>
  Command checked(S&& flag) && {
    checked_ = canvas::into_reactive<bool>(std::forward<S>(flag));
    return std::move(*this);
  }
  Command icon(vesk_spec::Symbol symbol) &&;
  Command image(std::string name) &&;
  Command shortcut(vesk_spec::Shortcut shortcut) &&;

  // Empty once the command's scope is gone.
  std::string label() const;
  // False once the command's scope is gone.
  bool is_enabled() const;
  // None without a check state; false once the scope is gone.
  std::optional<bool> is_checked() const;
  // Runs the action (untracked) when the command is live and enabled; answers whether it ran.
  bool invoke() const;

  menus::MenuEntry menu_item() const;
  toolbar::ToolbarEntry toolbar_item() const;
  decorators::Decorated<leaves::Button> button() const;

 private:
  Command(vesk_core::element_id::ElementId id, sources::TextSource label, menus::Action action);

  vesk_core::element_id::ElementId id_;
  sources::TextSource label_;
  std::optional<vesk_spec::Icon> image_;
  std::optional<vesk_spec::Shortcut> shortcut_;
  menus::Action action_;
  canvas::Reactive<bool> enabled_ = true;
  std::optional<canvas::Reactive<bool>> checked_;
  vesk_reactive::Scope scope_;
};

}  // namespace vesk_pieces::commands
