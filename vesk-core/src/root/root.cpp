// The thread's root: one group of cells per module, created together on the thread's first
// access and torn down with the thread, group by group in the order they are listed here.
#include <vesk_core/ambient/ambient.hpp>
#include <vesk_core/anim.hpp>
#include <vesk_core/conformance/run_state.hpp>
#include <vesk_core/documents.hpp>
#include <vesk_core/frame.hpp>
#include <vesk_core/gesture.hpp>
#include <vesk_core/image/jobs.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/lifecycle.hpp>
#include <vesk_core/list/section_map.hpp>
#include <vesk_core/menu.hpp>
#include <vesk_core/motion.hpp>
#include <vesk_core/nav/nav.hpp>
#include <vesk_core/piece_ops.hpp>
#include <vesk_core/present.hpp>
#include <vesk_core/root.hpp>
#include <vesk_core/shield.hpp>
#include <vesk_core/shortcuts.hpp>
#include <vesk_core/startup.hpp>
#include <vesk_core/status.hpp>
#include <vesk_core/system_signals.hpp>
#include <vesk_core/text_metrics.hpp>
#include <vesk_core/thread_root.hpp>
#include <vesk_core/toolbar/building.hpp>
#include <vesk_core/tree/cells.hpp>
#include <vesk_core/tree/links.hpp>
#include <vesk_core/undo_bridge.hpp>
#include <vesk_core/urls.hpp>
#include <vesk_core/windows/registry.hpp>

#include <memory>
#include <optional>

namespace vesk_core {

namespace {

// A module adds its group here (one member, in the root's order) and one line below.
struct TlsRoot {
  // The in_place argument builds the group at once; a plain optional would start empty and
  // group_of would dereference nothing. Members are built in declaration order, so layout comes
  // first and documents last.
  std::optional<layout::TlsGroupSlots> layout{std::in_place};
  std::optional<anim::TlsGroupSlots> anim{std::in_place};
  std::optional<gesture::TlsGroupSlots> gesture{std::in_place};
  std::optional<image::TlsGroupSlots> image{std::in_place};
  std::optional<list::TlsGroupSlots> list{std::in_place};
  std::optional<menu::TlsGroupSlots> menu{std::in_place};
  // The group of the enclosing namespace itself, spelled in full to tell it from the module groups
  // around it.
  std::optional<vesk_core::TlsGroupSlots> core{std::in_place};
  std::optional<text_metrics::TlsGroupSlots> text_metrics{std::in_place};
  std::optional<system_signals::TlsGroupSlots> system_signals{std::in_place};
  std::optional<ambient::TlsGroupSlots> ambient{std::in_place};
  std::optional<toolbar::TlsGroupSlots> toolbar{std::in_place};
  // The member shares its name with the namespace, yet later uses of tree:: still work, because
  // lookup of a name before :: ignores data members.
  std::optional<tree::TlsGroupSlots> tree{std::in_place};
  std::optional<windows::TlsGroupSlots> windows{std::in_place};
  std::optional<present::TlsGroupSlots> present{std::in_place};
  std::optional<lifecycle::TlsGroupSlots> lifecycle{std::in_place};
  std::optional<frame::TlsGroupSlots> frame{std::in_place};
  std::optional<startup::TlsGroupSlots> startup{std::in_place};
  std::optional<piece_ops::TlsGroupSlots> piece_ops{std::in_place};
  // Belongs to a namespace nested in tree but is a group of its own, with its own place in the
  // teardown order.
  std::optional<tree::links::TlsGroupSlots> links{std::in_place};
  std::optional<conformance::TlsGroupSlots> conformance{std::in_place};
  std::optional<nav::TlsGroupSlots> nav{std::in_place};
  std::optional<shield::TlsGroupSlots> shield{std::in_place};
  std::optional<bridge::TlsGroupSlots> bridge{std::in_place};
  std::optional<shortcuts::TlsGroupSlots> shortcuts{std::in_place};
  std::optional<status::TlsGroupSlots> status{std::in_place};
  std::optional<urls::TlsGroupSlots> urls{std::in_place};
  std::optional<documents::TlsGroupSlots> documents{std::in_place};

  // Left to itself, C++ would destroy documents first and layout last. The explicit resets turn
  // that round, and the member destructors that run afterwards find empty optionals. A member with
  // no reset here would still be destroyed, but only after all the listed ones, so a new group
  // needs its reset at the matching place.
  ~TlsRoot() {
    // In the listed order, not in reverse member order.
    layout.reset();
    anim.reset();
    gesture.reset();
    image.reset();
    list.reset();
    menu.reset();
    core.reset();
    text_metrics.reset();
    system_signals.reset();
    ambient.reset();
    toolbar.reset();
    // The groups listed further down, such as windows, present and links, still hold their values
    // while the tree group is destroyed.
    tree.reset();
    windows.reset();
    present.reset();
    lifecycle.reset();
    frame.reset();
    startup.reset();
    piece_ops.reset();
    // Runs well after the tree reset, so the links group outlives the tree group.
    links.reset();
    conformance.reset();
    nav.reset();
    shield.reset();
    bridge.reset();
    shortcuts.reset();
    status.reset();
    urls.reset();
    // Last to go, so it is still intact while every other group is destroyed.
    documents.reset();
  }
};

// Every group_of specialization goes through here, so touching any one group creates all of them
// on that thread. The text is the message for an access that comes after teardown.
TlsRoot& root() {
  return thread_root::get<TlsRoot>(
      "vesk-core: the thread's framework state was accessed after its teardown");
}

}  // namespace

namespace root_detail {
// Kept apart from fail_lent so that the message tells whether the open loan was an exclusive one.
void fail_lent_exclusively() {
  vesk::fatal("vesk-core: cell already lent out exclusively");
}
void fail_lent() {
  vesk::fatal("vesk-core: cell already lent out");
}
}  // namespace root_detail

// Asks for the state without going through root(), so code that may run late in a thread's life
// can check before it touches a cell.
bool root_torn_down() {
  return thread_root::state<TlsRoot>() == thread_root::State::TornDown;
}

// Not simply the opposite of root_torn_down(): a thread that has not yet made its root is not torn
// down either.
bool root_alive() {
  return thread_root::state<TlsRoot>() == thread_root::State::Alive;
}

// Defines the accessor that ties a group type to its member. The dereference is unchecked and
// relies on the member being filled from construction until its reset. Two groups can't share a
// type, since each type gets one specialization.
#define VESK_CORE_DEFINE_GROUP(Type, member) \
  template <>                                \
  Type& group_of<Type>() {                   \
    return *root().member;                   \
  }

// The order of these lines has no effect on construction or teardown, which follow the struct;
// shield, for instance, stands last here but not there.
VESK_CORE_DEFINE_GROUP(layout::TlsGroupSlots, layout)
VESK_CORE_DEFINE_GROUP(anim::TlsGroupSlots, anim)
VESK_CORE_DEFINE_GROUP(gesture::TlsGroupSlots, gesture)
VESK_CORE_DEFINE_GROUP(image::TlsGroupSlots, image)
VESK_CORE_DEFINE_GROUP(list::TlsGroupSlots, list)
VESK_CORE_DEFINE_GROUP(menu::TlsGroupSlots, menu)
VESK_CORE_DEFINE_GROUP(vesk_core::TlsGroupSlots, core)
VESK_CORE_DEFINE_GROUP(text_metrics::TlsGroupSlots, text_metrics)
VESK_CORE_DEFINE_GROUP(system_signals::TlsGroupSlots, system_signals)
VESK_CORE_DEFINE_GROUP(ambient::TlsGroupSlots, ambient)
VESK_CORE_DEFINE_GROUP(toolbar::TlsGroupSlots, toolbar)
VESK_CORE_DEFINE_GROUP(tree::TlsGroupSlots, tree)
VESK_CORE_DEFINE_GROUP(windows::TlsGroupSlots, windows)
VESK_CORE_DEFINE_GROUP(present::TlsGroupSlots, present)
VESK_CORE_DEFINE_GROUP(lifecycle::TlsGroupSlots, lifecycle)
VESK_CORE_DEFINE_GROUP(frame::TlsGroupSlots, frame)
VESK_CORE_DEFINE_GROUP(startup::TlsGroupSlots, startup)
VESK_CORE_DEFINE_GROUP(piece_ops::TlsGroupSlots, piece_ops)
VESK_CORE_DEFINE_GROUP(tree::links::TlsGroupSlots, links)
VESK_CORE_DEFINE_GROUP(conformance::TlsGroupSlots, conformance)
VESK_CORE_DEFINE_GROUP(nav::TlsGroupSlots, nav)
VESK_CORE_DEFINE_GROUP(bridge::TlsGroupSlots, bridge)
VESK_CORE_DEFINE_GROUP(shortcuts::TlsGroupSlots, shortcuts)
VESK_CORE_DEFINE_GROUP(status::TlsGroupSlots, status)
VESK_CORE_DEFINE_GROUP(urls::TlsGroupSlots, urls)
VESK_CORE_DEFINE_GROUP(documents::TlsGroupSlots, documents)
VESK_CORE_DEFINE_GROUP(shield::TlsGroupSlots, shield)

#undef VESK_CORE_DEFINE_GROUP

}  // namespace vesk_core
