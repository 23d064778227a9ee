// Covers, the preferences and about windows and the update check.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/layout/pages.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_log/log.hpp>
#include <vesk_process/support.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_spec/builtin.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <utility>

namespace vesk_core::windows {

namespace {

using vesk_spec::Event;
using vesk_spec::props::CoverPatch;

// Shows a window as a cover over the primary root, and keeps the handlers behind the preferences,
// about and update commands. A cover is registered, wired to its events and filled with content
// before it is presented. Closing takes two steps: a dismiss patch goes out, and the later
// dismissed event leads to teardown. A shared flag links these steps and lets a cover be revived
// in between. Each command registers its menu action once, and that action looks up the current
// handler whenever it runs.
constexpr std::string_view kTarget = "vesk_core::windows";

void present_cover(RNode cover, bool fallback_fill) {
  CoverPatch::Present present;
  if (fallback_fill) present.fill = vesk_spec::ink::Ink{};
  tree::with_tree([&](tree::TreeOps& tree) { tree.patch(cover, CoverPatch(present), false); });
}

void dismiss_cover(RNode cover) {
  tree::with_tree(
      [&](tree::TreeOps& tree) { tree.patch(cover, CoverPatch(CoverPatch::Dismiss{}), false); });
}

}  // namespace

WindowHandle open_as_cover(std::optional<std::string> key, WindowKind kind,
                           vesk_reactive::Scope scope,
                           std::move_only_function<build::AnyPiece()> builder) {
  // Shared by the cover's layout and the event handler below, which writes each new size into it;
  // empty until the first resize event.
  auto size = std::make_shared<std::optional<vesk_geometry::Size>>();
  const RNode host = ambient::primary_root();
  bool sheet = false;
  bool fallback = false;
  if (kind != WindowKind::Primary) {
    const std::optional<vesk_spec::SizeClass> classes = ambient::window_size_class_untracked(host);
    // A sheet is used only for a window that is not primary and only when the width class is known
    // and not compact.
    sheet = classes && classes->width != vesk_spec::WidthClass::Compact;
  }
  // The capability is asked for only when a sheet is wanted; if it is unsupported, the cover is
  // presented with a fill.
  if (sheet) {
    fallback = tree::with_tree([](tree::TreeOps& tree) {
                 return tree.capability(vesk_spec::Cap::CoverSheet);
               }) == vesk_process::Support::Unsupported;
  }

  build::BuildCx host_cx{host};
  const RNode cover =
      host_cx.native(vesk_spec::kind::kCover, vesk_spec::props::CoverProps{.sheet = sheet},
                     std::make_shared<layout::CoverLayout>(size), layout::LayoutFlex{}, true);
  tree::with_tree([&](tree::TreeOps& tree) {
    // The host's frame provides a first size for layout until the cover reports its own; without a
    // frame the size is zero.
    const std::optional<vesk_geometry::Rect> frame = tree.node_frame(host);
    tree.add_extra_layout_root(cover, frame ? frame->size : vesk_geometry::Size{});
  });
  Tier::Cover form{cover};
  // Taken before `form` is moved into the record, so the event handler and the record share one
  // flag.
  const std::shared_ptr<bool> dismissing = form.dismissing;
  // Registered before the content is built, so code run by the builder can already find the
  // window's record.
  register_window(WindowHandle(cover), std::move(key), kind, scope, std::move(form));

  auto handler = std::make_shared<const std::function<void(const Event&)>>(
      [cover, size, dismissing](const Event& event) {
        if (const auto* resized = std::get_if<Event::Resized>(&event)) {
          // A repeated report of the same size causes no new layout.
          if (*size && **size == resized->size) return;
          *size = resized->size;
          tree::with_tree([&](tree::TreeOps& tree) {
            tree.set_root_size(cover, resized->size);
            tree.mark_layout_dirty();
            tree.layout_if_needed();
          });
        } else if (std::holds_alternative<Event::BackRequested>(event)) {
          // Further back requests are ignored while a dismissal is under way.
          if (*dismissing) return;
          *dismissing = true;
          dismiss_cover(cover);
        } else if (std::holds_alternative<Event::CoverDismissed>(event)) {
          // A dismissed event that arrives after revive_if_dismissing cleared the flag is ignored,
          // so the reopened cover is not torn down.
          if (!*dismissing) return;
          // Posted rather than called, because teardown removes the very node whose handler is
          // running.
          vesk_reactive::on_main([cover] { teardown(cover); });
        }
      });
  tree::with_tree([&](tree::TreeOps& tree) { tree.on_event(cover, std::move(handler)); });

  // What the builder creates in this scope ends when teardown disposes it.
  scope.enter([&] {
    toolbar::with_window(cover, [&] {
      build::AnyPiece piece = builder();
      build::BuildCx cx{cover};
      static_cast<void>(std::move(piece).build(cx));
    });
  });
  present_cover(cover, fallback);
  tree::with_tree([&](tree::TreeOps& tree) {
    tree.mark_needs_measure(cover);
    tree.mark_layout_dirty();
    tree.layout_if_needed();
  });
  bump_focus_revision();
  return WindowHandle(cover);
}

// Takes back a dismissal that has begun but not finished: the flag is cleared and the cover
// presented again. Other windows, and covers not being dismissed, are left alone.
void revive_if_dismissing(WindowHandle handle) {
  const bool revived = WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (WindowRecord& record : records) {
      if (record.handle != handle) continue;
      auto* cover = std::get_if<Tier::Cover>(&record.tier);
      if (cover == nullptr || !*cover->dismissing) return false;
      *cover->dismissing = false;
      return true;
    }
    return false;
  });
  // The patch is sent after the access to WINDOWS has ended.
  if (revived) present_cover(handle.node(), false);
}

// ---- Preferences, about, updates ----

void register_preferences_with(vesk_spec::WindowOptions options, ContentFn content) {
  // The earlier registration is held until the function returns, so it is destroyed outside the
  // replacement.
  auto replaced = PREFS.replace(std::optional(std::pair(std::move(content), std::move(options))));
  // An action id of 0 means none is registered yet; later registrations reuse the action, which
  // reads PREFS when it runs.
  if (PREFS_ACTION.get() == 0) {
    PREFS_ACTION.set(menu::register_menu_action([] { static_cast<void>(open_preferences()); }));
  }
  menu::reinstall_app_menu();
}

bool open_preferences() {
  auto registration = PREFS.get();
  if (!registration) {
    vesk_log::warn(kTarget, "open_preferences without register_preferences — ignored");
    return false;
  }
  vesk_spec::WindowOptions options = std::move(registration->second);
  // The fixed key and kind override those registered; with the key, a second call finds the open
  // window instead of making another.
  options.key = "vesk.preferences";
  options.kind = WindowKind::Preferences;
  static_cast<void>(open_window_with(std::move(options), std::move(registration->first)));
  return true;
}

void register_about(std::function<void()> handler) {
  CommandFn replaced =
      ABOUT.replace(std::make_shared<const std::function<void()>>(std::move(handler)));
  if (ABOUT_ACTION.get() == 0) {
    ABOUT_ACTION.set(menu::register_menu_action([] { static_cast<void>(open_about()); }));
  }
  menu::reinstall_app_menu();
}

void register_about_window_with(vesk_spec::WindowOptions options, ContentFn content) {
  register_about([options = std::move(options), content = std::move(content)] {
    // The captured options are constant and serve each later opening, so a copy is changed and
    // passed on.
    vesk_spec::WindowOptions copy = options;
    copy.key = "vesk.about";
    copy.kind = WindowKind::About;
    static_cast<void>(open_window_with(std::move(copy), content));
  });
}

bool open_about() {
  // This copy of the pointer keeps the handler alive even if it registers a replacement while
  // running.
  const CommandFn handler = ABOUT.get();
  if (!handler) {
    vesk_log::warn(kTarget, "open_about without register_about — ignored");
    return false;
  }
  (*handler)();
  return true;
}

void register_check_for_updates(std::function<void()> handler) {
  CommandFn replaced =
      UPDATES.replace(std::make_shared<const std::function<void()>>(std::move(handler)));
  if (UPDATES_ACTION.get() == 0) {
    UPDATES_ACTION.set(menu::register_menu_action([] { static_cast<void>(check_for_updates()); }));
  }
  menu::reinstall_app_menu();
}

// Returns false without a log entry when no handler is registered.
bool check_for_updates() {
  const CommandFn handler = UPDATES.get();
  if (!handler) return false;
  (*handler)();
  return true;
}

}  // namespace vesk_core::windows
