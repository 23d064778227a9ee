// The window registry: records, handles, focus, lookups, the state binding, reactive titles, the
// launch options and the reset.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/toolbar/toolbar.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/windows/registry.hpp>

#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/runtime.hpp>

#include <utility>

namespace vesk_core {

// Keeps one record per window in WINDOWS and turns calls on a handle into a lookup by handle, then
// a request to the element tree. The record's tier decides whether a call reaches the native
// window, is kept in the record or is dropped. Calls into the tree and writes to signals come
// after the registry loan has ended, on values copied out of the record. The records are plain
// data, so focus_revision stands in as the signal that scope readers track, and changes to focus
// or content scope bump it. state_rail ties a window's state signal to its native window in both
// directions.
std::string decorate_window_title(std::string_view title) {
  return std::string(title);
}

}  // namespace vesk_core

namespace vesk_core::windows {

namespace {

using vesk_spec::WindowRequest;

// Runs `f` on the record of the handle under an exclusive loan; answers whether there was one.
template <typename F>
bool with_record(WindowHandle handle, F&& f) {
  // The callback runs inside the exclusive loan, so it must not reach code that takes WINDOWS
  // again. Callers copy out what they need and act after this returns.
  return WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (WindowRecord& record : records) {
      if (record.handle == handle) {
        f(record);
        return true;
      }
    }
    return false;
  });
}

// What `f` answers about the record of the handle (read under a shared loan), or none.
template <typename F>
auto read_record(WindowHandle handle, F&& f) {
  using R = std::invoke_result_t<F, const WindowRecord&>;
  // The answer is held by value in the optional, so nothing refers into the vector once the loan
  // ends.
  return WINDOWS.with_shared([&](const std::vector<WindowRecord>& records) -> std::optional<R> {
    for (const WindowRecord& record : records) {
      if (record.handle == handle) return f(record);
    }
    return std::nullopt;
  });
}

bool is_native_tier(const WindowRecord& record) {
  return std::holds_alternative<Tier::Native>(record.tier);
}

// Only a native record can answer true here. A cover that is being dismissed answers false,
// although alive() is false for it as well.
bool is_closing_native(const WindowRecord& record) {
  const auto* native = std::get_if<Tier::Native>(&record.tier);
  return native != nullptr && native->closing;
}

RNode tree_root() {
  return tree::with_tree([](tree::TreeOps& tree) { return tree.root_node(); });
}

// The content scope wins once set_content_scope has stored one; until then the scope given at
// registration stands in.
vesk_reactive::Scope preferred_scope(const WindowRecord& record) {
  return record.content_scope.value_or(record.scope);
}

}  // namespace

// A native window is alive until it starts closing, a pending one for as long as its record
// exists, and any other form until its dismissing flag is set. The focus lookups use this to pass
// over a record that is still listed but on its way out.
bool WindowRecord::alive() const {
  return std::visit(
      [](const auto& form) {
        using T = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<T, Tier::Native>) {
          return !form.closing;
        } else if constexpr (std::is_same_v<T, Tier::Pending>) {
          return true;
        } else {
          return !*form.dismissing;
        }
      },
      static_cast<const Tier::variant&>(tier));
}

// ---- Handles ----

void WindowHandle::apply(const WindowRequest& change) const {
  // The tier is read and the loan given back before the tree is entered, so a registry call made
  // during the request meets no open loan. A handle that is pending, a cover or not registered
  // drops the change silently.
  const bool native = read_record(*this, is_native_tier).value_or(false);
  if (!native) return;
  tree::with_tree([&](tree::TreeOps& tree) { tree.apply_window(node_, change); });
}

vesk_reactive::Signal<WindowState> WindowHandle::state() const {
  if (auto state = read_record(*this, [](const WindowRecord& record) { return record.state; })) {
    return *state;
  }
  // Without a record the caller gets a fresh signal that no window is bound to: it reads Normal,
  // and writes to it reach nothing.
  return vesk_reactive::Signal<WindowState>(WindowState::Normal);
}

// Writes the signal only. The reaction made in state_rail notices the change and sends the request
// to the window.
void WindowHandle::set_state(WindowState state) const {
  this->state().set(state);
}

void WindowHandle::set_content_protected(bool on) const {
  apply(WindowRequest{.content_protected = on});
}

// An absent origin or size stays absent in the request, so a window can be moved without naming a
// size, or resized without naming a position.
void WindowHandle::set_frame(std::optional<vesk_geometry::Point> origin,
                             std::optional<vesk_geometry::Size> size) const {
  apply(WindowRequest{.size = size, .position = origin});
}

void WindowHandle::set_limits(std::optional<vesk_geometry::Size> minimum,
                              std::optional<vesk_geometry::Size> maximum) const {
  apply(WindowRequest{.limits = vesk_spec::WindowLimits{minimum, maximum}});
}

void WindowHandle::set_level(vesk_spec::WindowLevel level) const {
  apply(WindowRequest{.level = level});
}

void WindowHandle::set_on_all_workspaces(bool on) const {
  apply(WindowRequest{.on_all_workspaces = on});
}

void WindowHandle::set_skip_taskbar(bool on) const {
  apply(WindowRequest{.skip_taskbar = on});
}

void WindowHandle::set_resizable(bool on) const {
  apply(WindowRequest{.resizable = on});
}

void WindowHandle::set_minimizable(bool on) const {
  apply(WindowRequest{.minimizable = on});
}

void WindowHandle::set_maximizable(bool on) const {
  apply(WindowRequest{.maximizable = on});
}

void WindowHandle::set_closable(bool on) const {
  apply(WindowRequest{.closable = on});
}

void WindowHandle::set_visible(bool on) const {
  apply(WindowRequest{.visible = on});
}

void WindowHandle::set_appearance(vesk_spec::Appearance appearance) const {
  apply(WindowRequest{.appearance = appearance});
}

void WindowHandle::request_attention(bool critical) const {
  apply(WindowRequest{.attention = critical});
}

std::optional<vesk_geometry::Rect> WindowHandle::frame() const {
  if (!is_native()) return std::nullopt;
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.native_window_frame(node_); });
}

void WindowHandle::set_title(std::string_view title) const {
  // The flag carries the tier out of the loan, so the tree is called only after the registry is
  // free. A pending window has its title kept in the record as an owned copy, because the view may
  // not outlive the call; a cover ignores it.
  bool native = false;
  with_record(*this, [&](WindowRecord& record) {
    if (is_native_tier(record)) {
      native = true;
    } else if (auto* pending = std::get_if<Tier::Pending>(&record.tier)) {
      pending->title = std::string(title);
    }
  });
  if (!native) return;
  tree::with_tree([&](tree::TreeOps& tree) { tree.set_native_window_title(node_, title); });
}

// Any record counts, whatever its tier, including a native window that is already closing.
bool WindowHandle::is_open() const {
  return read_record(*this, [](const WindowRecord&) { return true; }).value_or(false);
}

bool WindowHandle::is_native() const {
  return read_record(*this, is_native_tier).value_or(false);
}

vesk_geometry::Insets WindowHandle::safe_area() const {
  return ambient::window_safe_area(node_);
}

void WindowHandle::set_content_scope(vesk_reactive::Scope scope) const {
  with_record(*this, [&](WindowRecord& record) { record.content_scope = scope; });
  // Readers of focused_scope and focused_scope_chain track only the revision, so without this bump
  // they would keep the scope they saw before.
  bump_focus_revision();
}

void WindowHandle::focus() const {
  // The target is judged in a first pass and the flags are written in a second, so a refused call
  // changes nothing.
  bool focusable = false;
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (const WindowRecord& record : records) {
      if (record.handle == *this) {
        focusable = is_native_tier(record) && !is_closing_native(record);
        break;
      }
    }
    // An unknown, pending, cover or closing target leaves the present focus in place instead of
    // clearing it.
    if (!focusable) return;
    for (WindowRecord& record : records) record.focused = record.handle == *this;
  });
  if (!focusable) return;
  // The bump waits until the loan is over, since code that tracks the revision goes on to read the
  // registry.
  bump_focus_revision();
  tree::with_tree([&](tree::TreeOps& tree) { tree.focus_native_window(node_); });
}

// Callbacks add up in the order they were given. With no record for the handle, the callback is
// discarded.
void WindowHandle::add_on_close(std::function<void()> callback) const {
  with_record(*this,
              [&](WindowRecord& record) { record.on_close->push_back(std::move(callback)); });
}

void WindowHandle::set_close_request(std::function<void()> handler) const {
  auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
  // Declared outside the loan so that the old handler is destroyed when this function returns. Its
  // captures may run destructors of their own, and those must not run while the registry is held.
  std::shared_ptr<const std::function<void()>> replaced;
  with_record(*this, [&](WindowRecord& record) {
    replaced = std::exchange(record.close_request, std::move(shared));
  });
}

// ---- Registering and focus ----

void register_window(WindowHandle handle, std::optional<std::string> key, WindowKind kind,
                     vesk_reactive::Scope scope, Tier tier) {
  // The binding is made before the registry is taken: its reaction runs once at creation.
  auto [state, reported] = state_rail(handle, scope);
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    // The newest window takes the focus whatever its tier or kind; clearing the others first keeps
    // a single record focused.
    for (WindowRecord& record : records) record.focused = false;
    records.push_back(WindowRecord{
        .key = std::move(key),
        .frame_name = std::nullopt,
        .tier = std::move(tier),
        .handle = handle,
        .scope = scope,
        .on_close = std::make_shared<std::vector<std::function<void()>>>(),
        .state = state,
        .reported_state = reported,
        .content_scope = std::nullopt,
        .close_request = nullptr,
        .secondary = kind != WindowKind::Primary,
        .focused = true,
        .kind = kind,
    });
  });
  bump_focus_revision();
}

vesk_reactive::Signal<std::uint64_t> focus_revision() {
  // A runtime made again (after the thread's runtime was reset) has lost the old signal.
  const auto alive = [](const vesk_reactive::Signal<std::uint64_t>& signal) {
    // Probes whether the stored signal still exists. The read is untracked, so asking for the
    // revision does not by itself subscribe the caller.
    return vesk_reactive::untrack([&] { return signal.try_with([](std::uint64_t) {}); });
  };
  if (auto revision = FOCUS_REVISION.get(); revision && alive(*revision)) return *revision;
  auto made = vesk_reactive::Signal<std::uint64_t>::global(0);
  FOCUS_REVISION.set(std::optional(made));
  return made;
}

// The number itself carries no meaning; readers only need to see that it changed.
void bump_focus_revision() {
  focus_revision().update([](std::uint64_t& value) { ++value; });
}

// Gaining focus rewrites every record, while losing it clears only the window's own flag, so the
// two reports may arrive in either order. If B reports its gain before A reports its loss, B stays
// focused, because A's loss touches A alone.
void window_focus_changed(WindowHandle handle, bool focused) {
  WINDOWS.with([&](std::vector<WindowRecord>& records) {
    for (WindowRecord& record : records) {
      if (focused) {
        record.focused = record.handle == handle;
      } else if (record.handle == handle) {
        record.focused = false;
      }
    }
  });
  bump_focus_revision();
}

void window_state_reported(WindowHandle handle, WindowState state) {
  struct Rail {
    vesk_reactive::Signal<WindowState> state;
    std::shared_ptr<WindowState> reported;
  };
  // The signal and the shared reported value are copied out, so the write below can run reactions
  // with the registry free.
  const std::optional<Rail> rail = read_record(handle, [](const WindowRecord& record) {
    return Rail{record.state, record.reported_state};
  });
  if (!rail) return;
  *rail->reported = state;
  // The reported value is stored before the signal changes. The reaction in state_rail then finds
  // the new state equal to the reported one and does not send it back to the window.
  rail->state.set_if_changed(state);
}

std::pair<vesk_reactive::Signal<WindowState>, std::shared_ptr<WindowState>> state_rail(
    WindowHandle handle, vesk_reactive::Scope scope) {
  auto reported = std::make_shared<WindowState>(WindowState::Normal);
  // Entering the window's scope makes it the owner of the signal and the reaction, whichever scope
  // the caller is in.
  return scope.enter([&] {
    vesk_reactive::Signal<WindowState> state(WindowState::Normal);
    // Sends a state to the window only when the program asked for it. Say set_state writes S: S
    // differs from both the last and the reported Normal, so a request goes out. When the window
    // then reports S, the signal already holds it and nothing runs. If the user restores the
    // window, Normal is reported first, so the reaction only updates last.
    vesk_reactive::create_reaction(
        [state, reported, handle, last = WindowState::Normal]() mutable {
          const WindowState now = state.get();
          // Covers the first run at creation and a repeated write of the same state.
          if (now == last) return;
          // Keeps the state signal as the reaction's only dependency, whatever apply reads on the
          // way.
          vesk_reactive::untrack([&] {
            if (now != *reported) handle.apply(WindowRequest{.state = now});
          });
          last = now;
        },
        vesk_reactive::kEffectPriority);
    return std::pair{state, reported};
  });
}

void window_title(WindowHandle handle, std::function<std::string()> title) {
  // The text is computed again when a signal it reads changes. It goes to the tree by node, past
  // the registry and the tier check, and through decorate_window_title, which set_title does not
  // use.
  vesk_reactive::bind([title = std::move(title)] { return title(); },
                      [](tree::TreeOps& tree, RNode node, const std::string& text) {
                        tree.set_native_window_title(node, decorate_window_title(text));
                      },
                      handle.node());
}

// ---- Lookups ----

std::optional<WindowHandle> window_by_key(std::string_view key) {
  return WINDOWS.with_shared([&](const std::vector<WindowRecord>& records) {
    for (const WindowRecord& record : records) {
      // A native window that is closing no longer holds its key, so another window can be found
      // under the same key meanwhile. A record without a key matches nothing, not even an empty
      // string.
      if (record.key == key && !is_closing_native(record)) {
        return std::optional<WindowHandle>(record.handle);
      }
    }
    return std::optional<WindowHandle>();
  });
}

std::optional<RNode> window_root_by_key(std::string_view key) {
  struct Found {
    RNode node;
    bool cover;
  };
  const std::optional<Found> found =
      WINDOWS.with_shared([&](const std::vector<WindowRecord>& records) -> std::optional<Found> {
        for (const WindowRecord& record : records) {
          if (record.key == key && !is_closing_native(record)) {
            return Found{record.handle.node(), std::holds_alternative<Tier::Cover>(record.tier)};
          }
        }
        return std::nullopt;
      });
  if (!found) return std::nullopt;
  // A cover is answered with the root of the tree instead of its own node. The tree is asked here,
  // after the lookup, so it is not entered during the registry loan.
  if (found->cover) return tree_root();
  return found->node;
}

std::optional<WindowKind> window_kind_of(WindowHandle handle) {
  return read_record(handle, [](const WindowRecord& record) { return record.kind; });
}

std::optional<WindowHandle> focused_window() {
  return WINDOWS.with_shared([](const std::vector<WindowRecord>& records) {
    for (const WindowRecord& record : records) {
      if (record.focused && record.alive()) return std::optional<WindowHandle>(record.handle);
    }
    return std::optional<WindowHandle>();
  });
}

std::optional<WindowHandle> initial_window() {
  const std::optional<RNode> initial = INITIAL_WINDOW.get();
  if (!initial) return std::nullopt;
  const WindowHandle handle(*initial);
  // The remembered node can outlive its record, so it counts only while a record still exists.
  if (!handle.is_open()) return std::nullopt;
  return handle;
}

std::optional<WindowHandle> current_window() {
  std::optional<RNode> candidate = toolbar::building_window();
  if (!candidate) {
    // Takes the tree only if it is free, so a call made from inside a tree operation moves on to
    // the focused window.
    candidate = tree::with_tree_if_free([](tree::TreeOps& tree) { return tree.root_node(); });
  }
  // A candidate without a record is passed over: first the focused window is tried, then the
  // initial one.
  if (candidate && WindowHandle(*candidate).is_open()) return WindowHandle(*candidate);
  if (auto focused = focused_window()) return focused;
  return initial_window();
}

RNode focused_root() {
  if (auto focused = focused_window()) return focused->node();
  return tree_root();
}

std::optional<vesk_reactive::Scope> focused_scope() {
  // Tracked before the lookup, so a reader that gets no scope now still runs again once a window
  // takes the focus.
  focus_revision().track();
  const std::optional<RNode> initial = INITIAL_WINDOW.get();
  return WINDOWS.with_shared(
      [&](const std::vector<WindowRecord>& records) -> std::optional<vesk_reactive::Scope> {
        for (const WindowRecord& record : records) {
          if (record.focused && record.alive()) return preferred_scope(record);
        }
        if (!initial) return std::nullopt;
        for (const WindowRecord& record : records) {
          if (record.handle.node() == *initial) return preferred_scope(record);
        }
        return std::nullopt;
      });
}

std::vector<vesk_reactive::Scope> focused_scope_chain() {
  focus_revision().track();
  const std::optional<RNode> initial = INITIAL_WINDOW.get();
  return WINDOWS.with_shared([&](const std::vector<WindowRecord>& records) {
    // Points into the records and is valid only during this loan; the chain holds copies of the
    // scopes.
    const WindowRecord* initial_record = nullptr;
    if (initial) {
      for (const WindowRecord& record : records) {
        if (record.handle.node() == *initial) {
          initial_record = &record;
          break;
        }
      }
    }
    std::vector<vesk_reactive::Scope> chain;
    for (const WindowRecord& record : records) {
      if (!record.focused || !record.alive()) continue;
      chain.push_back(preferred_scope(record));
      // Only a cover lets the window behind it join. A focused cover with scope C over an initial
      // window with scope A gives C, A; a focused native window with scope B gives B alone; with
      // nothing focused the chain is A, or empty without an initial record.
      if (std::holds_alternative<Tier::Cover>(record.tier) && initial_record != nullptr) {
        const vesk_reactive::Scope behind = preferred_scope(*initial_record);
        // Avoids listing one scope twice when the cover and the initial window share it.
        if (behind != chain.front()) chain.push_back(behind);
      }
      return chain;
    }
    if (initial_record != nullptr) chain.push_back(preferred_scope(*initial_record));
    return chain;
  });
}

// Counts records in any tier, so pending windows, covers and closing windows are included.
std::size_t open_window_count() {
  return WINDOWS.with_shared(
      [](const std::vector<WindowRecord>& records) { return records.size(); });
}

std::size_t primary_window_count() {
  return WINDOWS.with_shared([](const std::vector<WindowRecord>& records) {
    std::size_t count = 0;
    for (const WindowRecord& record : records) {
      if (record.kind == WindowKind::Primary) ++count;
    }
    return count;
  });
}

// ---- Launch options and command ids ----

void set_launch_options(const vesk_spec::WindowOptions& options) {
  LAUNCH_OPTIONS.set(std::optional(options));
}

std::optional<vesk_spec::WindowOptions> launch_options() {
  return LAUNCH_OPTIONS.get();
}

std::uint64_t new_window_action_id() {
  return NEW_WINDOW_ACTION.get();
}

std::uint64_t preferences_action_id() {
  return PREFS_ACTION.get();
}

std::uint64_t about_action_id() {
  return ABOUT_ACTION.get();
}

std::uint64_t check_for_updates_action_id() {
  return UPDATES_ACTION.get();
}

// ---- Reset ----

void reset_windows() {
  // The records are dropped once the registry is free; their scopes stay as they are.
  auto dropped =
      WINDOWS.with([](std::vector<WindowRecord>& records) { return std::exchange(records, {}); });
  INITIAL_WINDOW.set(std::optional<RNode>());
  toolbar::reset_toolbars();
  // The old values move into locals and are destroyed at the end of the function, after each store
  // has its new value. Destructors of captured objects thus find the stores already reset.
  auto prefs = PREFS.replace(std::nullopt);
  auto about = ABOUT.replace(nullptr);
  auto updates = UPDATES.replace(nullptr);
  auto new_window = NEW_WINDOW.replace(nullptr);
  auto groups = GROUP_WINDOWS.with([](auto& list) { return std::exchange(list, {}); });
}

}  // namespace vesk_core::windows
