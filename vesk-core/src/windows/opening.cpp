// Opening, adopting, completing, closing, tearing down and quitting windows.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/frame.hpp>
#include <vesk_core/frames.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/opening.hpp>

#include <vesk_reactive/posting.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_spec/event.hpp>
#include <vesk_spec/list_props.hpp>

#include <utility>

namespace vesk_core::windows {

namespace {

using vesk_spec::Event;

// A copy of what teardown and frame saving need of a record.
struct Snapshot {
  // Present only when the window's frame is to be remembered; teardown then saves it, provided the
  // window is native.
  std::optional<std::string> frame_name;
  bool native = false;
  bool cover = false;
  // Secondary windows do not keep the application running, and closing one does not start a quit.
  bool secondary = false;
  vesk_reactive::Scope scope;
  vesk_reactive::Signal<WindowState> state;
  // Shared with the record, so the callbacks can still run after the record is gone.
  std::shared_ptr<std::vector<std::function<void()>>> on_close;
};

Snapshot snapshot_of(const WindowRecord& record) {
  return Snapshot{
      .frame_name = record.frame_name,
      .native = std::holds_alternative<Tier::Native>(record.tier),
      .cover = std::holds_alternative<Tier::Cover>(record.tier),
      .secondary = record.secondary,
      .scope = record.scope,
      .state = record.state,
      .on_close = record.on_close,
  };
}

// Saves the frame of a native window under its frame name, unless it is minimized or full
// screen or has no native frame.
void save_frame(RNode node, const std::string& name, vesk_reactive::Signal<WindowState> state) {
  // Read untracked, so that a reactive computation which happens to save a frame does not come to
  // depend on the window state.
  const WindowState now = vesk_reactive::untrack([&] { return state.get_untracked(); });
  if (now == WindowState::Minimized || now == WindowState::Fullscreen) return;
  const std::optional<vesk_geometry::Rect> native =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.native_window_frame(node); });
  if (!native) return;
  const std::optional<vesk_geometry::Rect> content =
      tree::with_tree([&](tree::TreeOps& tree) { return tree.node_frame(node); });
  // The position comes from the native frame, the size from the content where known. A native
  // frame at 100, 80 of 800 by 628 around content of 800 by 600 is saved as 100, 80, 800 by 600.
  const vesk_geometry::Rect rect{native->origin, content ? content->size : native->size};
  frames::save(name, rect, now == WindowState::Maximized);
}

// Copies the handles, so that callers can tear windows down, which erases records, while they
// loop.
std::vector<WindowHandle> all_handles() {
  return WINDOWS.with_shared([](const std::vector<WindowRecord>& records) {
    std::vector<WindowHandle> handles;
    for (const WindowRecord& record : records) handles.push_back(record.handle);
    return handles;
  });
}

// Runs the builder inside the window's scope, so that what it creates there ends when teardown
// disposes the scope.
void build_content(RNode node, vesk_reactive::Scope scope,
                   std::move_only_function<build::AnyPiece()>& make) {
  scope.enter([&] {
    toolbar::with_window(node, [&] {
      build::AnyPiece piece = make();
      build::BuildCx cx{node};
      static_cast<void>(std::move(piece).build(cx));
    });
  });
}

// Returns a shared copy, so the callback runs outside the access to WINDOWS and outlives a change
// to the record.
std::shared_ptr<const std::function<void()>> read_close_request(WindowHandle handle) {
  return WINDOWS.with_shared([&](const std::vector<WindowRecord>& records)
                                 -> std::shared_ptr<const std::function<void()>> {
    for (const WindowRecord& record : records) {
      if (record.handle == handle) return record.close_request;
    }
    return nullptr;
  });
}

void lay_out() {
  tree::with_tree([](tree::TreeOps& tree) {
    tree.mark_layout_dirty();
    tree.layout_if_needed();
  });
}

}  // namespace

// A key that is already open reuses that window: `content` and the other options are ignored. A
// cover on its way out is revived before it gets the focus.
WindowHandle open_window_with(vesk_spec::WindowOptions options, ContentFn content) {
  std::optional<std::string> key = std::exchange(options.key, std::nullopt);
  if (key) {
    if (const std::optional<WindowHandle> found = window_by_key(*key)) {
      revive_if_dismissing(*found);
      found->focus();
      return *found;
    }
  }
  return open_procedure(std::move(key), std::move(options), std::move(content));
}

// Opens a window in one of three ways, as the tree replies. An opened root is built and laid out
// at once, a deferred one waits for finish_window_open, and any other reply leads to a cover.
WindowHandle open_procedure(std::optional<std::string> key, vesk_spec::WindowOptions options,
                            ContentFn content) {
  options.key.reset();
  options.title = decorate_window_title(options.title);
  const WindowKind kind = options.kind;
  // The scope is a child of the root scope, not of the caller's, so the window survives the end of
  // the code that opened it.
  const vesk_reactive::Scope scope =
      vesk_reactive::Scope::root().enter([] { return vesk_reactive::Scope::child(); });
  const tree::WindowRootReply reply = tree::with_tree([&](tree::TreeOps& tree) {
    return tree.open_window_root(options, kind != WindowKind::Primary);
  });
  std::move_only_function<build::AnyPiece()> make = [content] { return (*content)(); };

  if (const auto* opened = std::get_if<tree::WindowRootReply::Opened>(&reply)) {
    const RNode node = opened->root;
    const WindowHandle handle(node);
    // The record exists and events are wired before the content is built, so the builder can
    // already use the window's handle.
    register_window(handle, std::move(key), kind, scope, Tier::Native{});
    wire_window_events(node);
    if (options.frame_name) remember_frame(handle, *options.frame_name);
    build_content(node, scope, make);
    lay_out();
    // Only ever shrinks the window. With a height of 600, a first child ending at 420 fits the
    // window to 420, while one ending at 700 changes nothing.
    if (options.fit_content != 0) {
      const double bottom = tree::with_tree([&](tree::TreeOps& tree) {
        const std::optional<RNode> child = tree.first_child(node);
        if (!child) return 0.0;
        const std::optional<vesk_geometry::Rect> frame = tree.node_frame(*child);
        // A missing child or frame gives 0, which the check below treats as nothing to fit.
        return frame ? frame->origin.y + frame->size.height : 0.0;
      });
      if (bottom > 0 && bottom < options.height) {
        tree::with_tree([&](tree::TreeOps& tree) {
          tree.fit_window(node, vesk_geometry::Size{options.width, bottom});
        });
        // The root's size has changed, so the content is laid out again.
        lay_out();
      }
    }
    bump_focus_revision();
    return handle;
  }
  if (const auto* deferred = std::get_if<tree::WindowRootReply::Deferred>(&reply)) {
    const RNode node = deferred->root;
    // The builder and title wait in the record, because no native window exists to receive them
    // yet.
    register_window(WindowHandle(node), std::move(key), kind, scope,
                    Tier::Pending{.title = options.title, .build = std::move(make)});
    wire_window_events(node);
    return WindowHandle(node);
  }
  return open_as_cover(std::move(key), kind, scope, std::move(make));
}

// Registers a window that is already open; building its content and laying it out are not done
// here.
void adopt_initial_window(RNode node, vesk_reactive::Scope scope) {
  const WindowHandle handle(node);
  register_window(handle, std::nullopt, WindowKind::Primary, scope, Tier::Native{});
  wire_window_events(node);
  INITIAL_WINDOW.set(std::optional(node));
  if (const std::optional<vesk_spec::WindowOptions> options = launch_options();
      options && options->frame_name) {
    remember_frame(handle, *options->frame_name);
  }
}

// Completes a deferred window once its native side exists. Returns false if there is no pending
// record for it or the tree does not adopt it.
bool finish_window_open(vesk_spec::NodeId window, void* native, double width, double height) {
  const RNode node = tree::from_node_id(window);
  std::move_only_function<build::AnyPiece()> make;
  std::string title;
  std::optional<vesk_reactive::Scope> scope;
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (WindowRecord& record : records) {
      if (record.handle.node() != node) continue;
      auto* pending = std::get_if<Tier::Pending>(&record.tier);
      if (pending == nullptr) return;
      // The builder is moved out and the tier changed in one access, so a second call for the same
      // window finds nothing pending and builds nothing twice.
      make = std::move(pending->build);
      title = pending->title;
      scope = record.scope;
      record.tier = Tier::Native{};
      return;
    }
  });
  if (!scope) return false;
  const bool adopted = tree::with_tree([&](tree::TreeOps& tree) {
    return tree.adopt_window_root(node, native, vesk_geometry::Size{width, height});
  });
  if (!adopted) {
    // A record left native without a window would never close and, as a primary window, would
    // keep the application from quitting after its last real window.
    make = nullptr;
    teardown(node);
    return false;
  }
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_native_window_title(node, title); });
  // Size and size class are recorded before the content is built, so the builder reads this
  // window's real values.
  ambient::note_window_size(node, vesk_geometry::Size{width, height});
  ambient::set_window_size_class(node, ambient::size_class_for(width, height));
  if (make) build_content(node, *scope, make);
  lay_out();
  toolbar::chrome_changed();
  bump_focus_revision();
  return true;
}

// Connects a native window's events to the records. It needs a registered window, since teardown
// and the focus and state reports look it up by node.
void wire_window_events(RNode node) {
  auto handler =
      std::make_shared<const std::function<void(const Event&)>>([node](const Event& event) {
        if (const auto* resized = std::get_if<Event::WindowResized>(&event)) {
          const vesk_geometry::Size size = resized->size;
          // The root's size is set before the ambient values change, so code reacting to those
          // finds the tree already resized.
          tree::with_tree([&](tree::TreeOps& tree) { tree.set_root_size(node, size); });
          ambient::note_window_size(node, size);
          ambient::set_window_size_class(
              node, ambient::resized_size_class(node, size.width, size.height));
        } else if (std::holds_alternative<Event::WindowClosing>(event)) {
          // Posted, so that teardown does not remove the node while its own event handler is still
          // running.
          vesk_reactive::on_main([node] { teardown(node); });
        } else if (const auto* key = std::get_if<Event::WindowKeyChanged>(&event)) {
          window_focus_changed(WindowHandle(node), key->key);
        } else if (const auto* state = std::get_if<Event::WindowStateChanged>(&event)) {
          window_state_reported(WindowHandle(node), state->state);
        }
      });
  tree::with_tree([&](tree::TreeOps& tree) { tree.on_event(node, std::move(handler)); });
}

// The action is chosen while the record is accessed but carried out afterwards, because teardown
// accesses WINDOWS itself. A window that is already closing or being dismissed gives Ignore, so
// repeated calls send nothing twice.
void WindowHandle::close() const {
  CloseAction action = CloseAction::Ignore;
  std::optional<RNode> cover;
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (WindowRecord& record : records) {
      if (record.handle != *this) continue;
      if (auto* native = std::get_if<Tier::Native>(&record.tier)) {
        if (!native->closing) {
          // The record stays for now; teardown follows when the native window reports that it is
          // closing.
          native->closing = true;
          action = CloseAction::CloseNative;
        }
      } else if (std::holds_alternative<Tier::Pending>(record.tier)) {
        // A pending window has no native side that could report its closing, so it is torn down
        // directly.
        action = CloseAction::Teardown;
      } else if (auto* shown = std::get_if<Tier::Cover>(&record.tier)) {
        if (!*shown->dismissing) {
          *shown->dismissing = true;
          // Only the dismissal starts here; the cover is torn down once it reports being
          // dismissed.
          action = CloseAction::Dismiss;
          cover = shown->node;
        }
      }
      return;
    }
  });
  bump_focus_revision();
  switch (action) {
    case CloseAction::CloseNative:
      tree::with_tree([&](tree::TreeOps& tree) { tree.close_native_window(node_); });
      break;
    case CloseAction::Teardown:
      teardown(node_);
      break;
    case CloseAction::Dismiss:
      tree::with_tree([&](tree::TreeOps& tree) {
        tree.patch(*cover, vesk_spec::props::CoverPatch(vesk_spec::props::CoverPatch::Dismiss{}),
                   false);
      });
      break;
    case CloseAction::Ignore:
      break;
  }
}

// Returns true to let the native close go on when there is no close handler. Otherwise it returns
// false to hold the window open and leaves the decision to the handler.
bool native_close_requested(vesk_spec::NodeId window) {
  const WindowHandle handle(tree::from_node_id(window));
  const std::shared_ptr<const std::function<void()>> handler = read_close_request(handle);
  if (!handler) return true;
  vesk_reactive::on_main([handle] {
    // Read again because the window or its handler may be gone by the time the posted call runs.
    if (const auto again = read_close_request(handle)) (*again)();
  });
  return false;
}

// Removes a window and all that belongs to it, and may end the application. A second call for the
// same node finds no record and does nothing.
void teardown(RNode node) {
  std::optional<Snapshot> gone;
  std::optional<WindowRecord> removed;
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (it->handle.node() != node) continue;
      // The snapshot must come before the move, which leaves the record's contents unspecified.
      gone = snapshot_of(*it);
      // Moved out rather than destroyed in place, so that closures it holds are not destroyed
      // during the access to WINDOWS.
      removed = std::move(*it);
      records.erase(it);
      return;
    }
  });
  if (!gone) return;
  bump_focus_revision();
  // Must come before the root is removed, since it reads the window's native and content frames
  // from the tree.
  if (gone->frame_name && gone->native) save_frame(node, *gone->frame_name, gone->state);
  frame::forget_window(node);
  toolbar::forget_window(node);
  // Reactive work of the window ends while its nodes still exist, so cleanups can still reach
  // them.
  gone->scope.dispose();
  ambient::forget_window(node);
  // A cover is an extra layout root inside the tree and goes as one subtree; a native window first
  // loses its children, then its root.
  if (gone->cover) {
    tree::with_tree([&](tree::TreeOps& tree) {
      tree.drop_extra_layout_root(node);
      tree.remove_subtree(node);
    });
  } else {
    tree::with_tree([&](tree::TreeOps& tree) {
      while (const std::optional<RNode> child = tree.first_child(node)) tree.remove_subtree(*child);
      tree.remove_window_root(node);
    });
  }
  lay_out();
  // The record (and the closures it holds) goes before application callbacks run.
  removed.reset();
  for (const std::function<void()>& callback : *gone->on_close) callback();
  if (gone->secondary) return;
  const bool primary_left = WINDOWS.with_shared([](const std::vector<WindowRecord>& records) {
    for (const WindowRecord& record : records) {
      if (!record.secondary) return true;
    }
    return false;
  });
  // During quit this stops each teardown from ending the application itself.
  if (primary_left || QUITTING.get()) return;
  // With any other policy the application goes on running without a primary window.
  if (status::keep_running_policy() != status::KeepRunning::Never) return;
  // Only secondary windows are left at this point, so these nested calls return at the check above
  // and do not quit a second time.
  for (const WindowHandle& handle : all_handles()) teardown(handle.node());
  lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::WillTerminate);
  tree::with_tree([](tree::TreeOps& tree) { tree.quit_app(); });
}

// Tears down every window, then announces termination and quits once.
void quit() {
  for (const WindowHandle& handle : all_handles()) {
    // Set around each teardown, so that losing the last primary window does not trigger the quit
    // path inside it as well.
    QUITTING.set(true);
    teardown(handle.node());
    QUITTING.set(false);
  }
  lifecycle::dispatch_lifecycle(vesk_spec::Lifecycle::WillTerminate);
  tree::with_tree([](tree::TreeOps& tree) { tree.quit_app(); });
}

// Saves frames without closing anything. Covers and pending windows are skipped, as they have no
// native frame of their own.
void save_remembered_frames() {
  struct Named {
    RNode node;
    std::string name;
    vesk_reactive::Signal<WindowState> state;
  };
  // Names, nodes and states are copied first, so saving, which calls into the tree, happens after
  // the access to WINDOWS has ended.
  const std::vector<Named> named =
      WINDOWS.with_shared([](const std::vector<WindowRecord>& records) {
        std::vector<Named> list;
        for (const WindowRecord& record : records) {
          if (record.frame_name && std::holds_alternative<Tier::Native>(record.tier)) {
            list.push_back(Named{record.handle.node(), *record.frame_name, record.state});
          }
        }
        return list;
      });
  for (const Named& window : named) save_frame(window.node, window.name, window.state);
}

}  // namespace vesk_core::windows
