// The pane container widget, pages that report their size, and the toolkit's entry points for
// the containers that place their own children (splits, inspectors, navigation hosts).
#include <algorithm>
#include <cmath>
#include <memory>

#include "backend.hpp"
#include "motion_internal.hpp"
#include "panes_internal.hpp"
#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk::panes {

// An allocation of the pane container first runs `before_allocate`, then either hands the placing
// of children to `layout` or, when that is empty, gives each visible child the rectangle of its
// slot. Slots and page states hang on the child widgets as object data, so containers keep no list
// of their children. Pages report their size to their node when they are resized. The entry points
// at the end route by kind or by the state found on a widget, and answer false or nothing for
// widgets that belong elsewhere.
struct PanesState {
  std::function<void(int, int)> before_allocate;
  std::function<void(int, int)> layout;
};

namespace {

GQuark slot_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-pane-slot");
  return quark;
}

}  // namespace

}  // namespace vesk_toolkit_gtk::panes

extern "C" {

typedef struct _VeskPanes {
  GtkWidget parent_instance;
  // GObject allocates the instance as raw zeroed memory and runs no C++ constructors, so the hooks
  // live behind a pointer made in init and deleted in finalize.
  vesk_toolkit_gtk::panes::PanesState* state;
} VeskPanes;

typedef struct _VeskPanesClass {
  GtkWidgetClass parent_class;
} VeskPanesClass;

G_DEFINE_TYPE(VeskPanes, vesk_panes, GTK_TYPE_WIDGET)

}  // extern "C"

namespace vesk_toolkit_gtk::panes {

namespace {

// Null and widgets of other types give null, which lets the setters below ignore them instead of
// casting wrongly.
VeskPanes* as_panes(GtkWidget* widget) {
  return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_panes_get_type())
             ? reinterpret_cast<VeskPanes*>(widget)
             : nullptr;
}

// A length in whole pixels, halves rounded up: 119.5 gives 120. Negative, NaN and infinite lengths
// give 0, and the cap of 1e6 is applied before rounding so that the result fits an int.
int pixels(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  return static_cast<int>(std::lround(std::min(value, 1e6)));
}

}  // namespace

// The measured sizes are thrown away: the rectangle decides, even when it is smaller than the
// child's minimum. Only the size is clamped to zero or more; the origin may be negative, which
// places the child partly outside the container.
void allocate_child(GtkWidget* child, const vesk_geometry::Rect& rect) {
  int minimum = 0, natural = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  GtkAllocation allocation{static_cast<int>(std::lround(rect.origin.x)),
                           static_cast<int>(std::lround(rect.origin.y)), pixels(rect.size.width),
                           pixels(rect.size.height)};
  gtk_widget_size_allocate(child, &allocation, -1);
}

namespace {

void panes_size_allocate(GtkWidget* widget, int width, int height) {
  VeskPanes* self = as_panes(widget);
  if (self == nullptr) return;
  count_allocation(widget);
  // This runs before any slot is read, so a hook that changes what the children get for the new
  // size takes effect in this same pass.
  if (self->state->before_allocate) self->state->before_allocate(width, height);
  if (self->state->layout) {
    // A layout hook takes over completely: the slots are not consulted, and it has to allocate the
    // children itself.
    self->state->layout(width, height);
    return;
  }
  const vesk_geometry::Size size{static_cast<double>(width), static_cast<double>(height)};
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    // Hidden children get no allocation, and natives such as popovers have a surface of their own
    // that is not placed by slots.
    if (!gtk_widget_get_visible(child) || GTK_IS_NATIVE(child)) continue;
    allocate_child(child, slot_frame(slot_of(child), size));
  }
}

}  // namespace

}  // namespace vesk_toolkit_gtk::panes

extern "C" {

// GTK expects a widget to unparent its children before it is finalized. Dispose may run more than
// once; a second run finds no child and goes straight to the parent class.
static void vesk_panes_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  G_OBJECT_CLASS(vesk_panes_parent_class)->dispose(object);
}

// The state goes here rather than in dispose, because finalize runs once and the hooks stay
// readable while the children are being unparented.
static void vesk_panes_finalize(GObject* object) {
  delete reinterpret_cast<VeskPanes*>(object)->state;
  G_OBJECT_CLASS(vesk_panes_parent_class)->finalize(object);
}

static void vesk_panes_init(VeskPanes* panes) {
  panes->state = new vesk_toolkit_gtk::panes::PanesState();
  // Children may be given frames that reach past the container, so whatever lies outside its
  // bounds is clipped.
  gtk_widget_set_overflow(GTK_WIDGET(panes), GTK_OVERFLOW_HIDDEN);
}

static void vesk_panes_class_init(VeskPanesClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = vesk_panes_dispose;
  G_OBJECT_CLASS(klass)->finalize = vesk_panes_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  // The framework sizes these containers: they ask for nothing, so a paned may shrink them.
  widget_class->measure = [](GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                             int* minimum_baseline, int* natural_baseline) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
  };
  // The hooks are C++ code called from GTK's C frames, through which an exception must not unwind,
  // so the whole allocation runs inside the guard.
  widget_class->size_allocate = [](GtkWidget* widget, int width, int height, int) {
    vesk_process::ffi_guard::contain(
        [&] { vesk_toolkit_gtk::panes::panes_size_allocate(widget, width, height); });
  };
  gtk_widget_class_set_css_name(widget_class, "vesk-panes");
}

}  // extern "C"

namespace vesk_toolkit_gtk::panes {

// As with any new widget, the reference is floating until a parent takes it.
GtkWidget* panes_new() {
  return GTK_WIDGET(g_object_new(vesk_panes_get_type(), nullptr));
}

bool is_panes(GtkWidget* widget) {
  return as_panes(widget) != nullptr;
}

// Stores a copy of the slot; replacing an earlier one frees it through the destroy function. A
// child without a parent just keeps the slot until it is added, while a placed one has a new
// allocation of its parent queued.
void set_slot(GtkWidget* child, const Slot& slot) {
  g_object_set_qdata_full(G_OBJECT(child), slot_quark(), new Slot(slot),
                          [](gpointer data) { delete static_cast<Slot*>(data); });
  if (GtkWidget* parent = gtk_widget_get_parent(child)) queue_allocate_landing(parent);
}

// A child that was never given a slot gets the default one, with no insets and no height, and so
// fills the container. The copy stays valid when the slot is replaced later.
Slot slot_of(GtkWidget* child) {
  const auto* slot = static_cast<const Slot*>(g_object_get_qdata(G_OBJECT(child), slot_quark()));
  return slot != nullptr ? *slot : Slot{};
}

// In a container of 300 × 200, insets of top 40, left 10, right 20 and bottom 30 give a rectangle
// at (10, 40) of 270 × 130. With a fixed height the bottom inset is ignored and the height is cut
// at the container's end: 500 becomes 160 there. Insets larger than the container give zero, not a
// negative size.
vesk_geometry::Rect slot_frame(const Slot& slot, vesk_geometry::Size size) {
  const double width = std::max(size.width - slot.left - slot.right, 0.0);
  const double below = std::max(size.height - slot.top, 0.0);
  const double height =
      slot.height ? std::min(*slot.height, below) : std::max(below - slot.bottom, 0.0);
  return {{slot.left, slot.top}, {width, height}};
}

// Replaces any earlier hook, and an empty function removes it. Nothing is queued here, so it first
// runs at the next allocation.
void panes_before_allocate(GtkWidget* panes, std::function<void(int, int)> hook) {
  if (VeskPanes* self = as_panes(panes)) self->state->before_allocate = std::move(hook);
}

void panes_layout(GtkWidget* panes, std::function<void(int, int)> layout) {
  if (VeskPanes* self = as_panes(panes)) self->state->layout = std::move(layout);
}

void panes_add(GtkWidget* panes, GtkWidget* child) {
  if (gtk_widget_get_parent(child) == panes) return;
  // The old parent may hold the only reference, and unparenting would then destroy the child. This
  // reference keeps it alive until the new parent has its own.
  g_object_ref(child);
  if (gtk_widget_get_parent(child) != nullptr) gtk_widget_unparent(child);
  gtk_widget_set_parent(child, panes);
  g_object_unref(child);
}

// ---- Pages ----

namespace {

// Shared between the page widget and its resize report, so either may outlive the other.
struct PageState {
  vesk_spec::NodeId node;
  double top_inset = 0;
  std::optional<vesk_spec::props::Pane> pane;
  bool second = false;  // a split's second pane, or an inspector's inspector side
};

GQuark page_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-page");
  return quark;
}

// Hands out a share of the state, or null for a widget that is not a page; the other page
// functions rely on that null to tell the two apart.
std::shared_ptr<PageState> page_state(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  const auto* held =
      static_cast<std::shared_ptr<PageState>*>(g_object_get_qdata(G_OBJECT(widget), page_quark()));
  return held != nullptr ? *held : nullptr;
}

GtkWidget* make_page(vesk_spec::NodeId node, std::shared_ptr<PageState> state) {
  GtkWidget* box = vesk_box_new();
  state->node = node;
  g_object_set_qdata_full(
      G_OBJECT(box), page_quark(), new std::shared_ptr<PageState>(state),
      [](gpointer data) { delete static_cast<std::shared_ptr<PageState>*>(data); });
  // The report holds the page's state, never the widget: it may run after the page is gone.
  box_on_resize(box, [state](int width, int height) {
    // The inset is read when the report runs, so a changed inset shows from the next resize on. A
    // page 600 high with an inset of 46 reports 554, and one lower than its inset reports 0.
    emit(state->node, vesk_spec::Event(vesk_spec::Event::Resized{
                          {static_cast<double>(width),
                           std::max(static_cast<double>(height) - state->top_inset, 0.0)}}));
  });
  return box;
}

// False for widgets that are not pages, so `insert` puts those on the first or main side.
bool is_second(GtkWidget* page) {
  const auto state = page_state(page);
  return state != nullptr && state->second;
}

}  // namespace

bool is_page(GtkWidget* widget) {
  return page_state(widget) != nullptr;
}

std::optional<vesk_spec::props::Pane> page_pane(GtkWidget* page) {
  const auto state = page_state(page);
  return state != nullptr ? state->pane : std::nullopt;
}

void forget_page_pane(GtkWidget* page) {
  if (const auto state = page_state(page)) state->pane.reset();
}

void set_page_top_inset(GtkWidget* page, double inset) {
  if (const auto state = page_state(page)) state->top_inset = inset;
}

// ---- Entry points ----

std::optional<vesk_spec::View> realize(std::string_view kind, const vesk_spec::AnyRecord& props,
                                       vesk_spec::NodeId node) {
  namespace p = vesk_spec::props;
  auto view = [&](GtkWidget* widget) {
    return vesk_spec::View::make<GtkView>(widget, std::string(kind), node);
  };
  if (kind == "vesk.nav") return view(make_nav(node, props));
  if (kind == "vesk.nav_page") {
    auto state = std::make_shared<PageState>();
    // The cast gives null for props of another type, and the page then asks for no pane, which
    // means the content area.
    if (const auto* page = std::any_cast<p::NavPageProps>(&props)) state->pane = page->pane;
    return view(make_page(node, std::move(state)));
  }
  if (kind == "vesk.split") return view(make_split(node, props));
  if (kind == "vesk.inspector") return view(make_inspector(props));
  if (kind == "vesk.split_pane" || kind == "vesk.inspector_pane") {
    auto state = std::make_shared<PageState>();
    // The record holds one type, so at most one of these two casts succeeds. If neither does, the
    // page counts as the first or main side.
    if (const auto* pane = std::any_cast<p::SplitPaneProps>(&props)) state->second = pane->second;
    if (const auto* pane = std::any_cast<p::InspectorPaneProps>(&props)) {
      state->second = pane->inspector;
    }
    return view(make_page(node, std::move(state)));
  }
  return std::nullopt;
}

// The kind alone decides the answer: a patch of another type is dropped but still returns true.
// Page kinds take no patches here and return false.
bool update(GtkWidget* widget, std::string_view kind, const vesk_spec::AnyRecord& patch) {
  namespace p = vesk_spec::props;
  if (kind == "vesk.nav") {
    if (const auto* nav = vesk_spec::patch_of<p::NavPatch>(patch)) update_nav(widget, *nav);
    return true;
  }
  if (kind == "vesk.split") {
    if (const auto* split = vesk_spec::patch_of<p::SplitPatch>(patch)) update_split(widget, *split);
    return true;
  }
  if (kind == "vesk.inspector") {
    if (const auto* inspector = vesk_spec::patch_of<p::InspectorPatch>(patch)) {
      update_inspector(widget, *inspector);
    }
    return true;
  }
  return false;
}

// Tries each kind of host in turn. Splits and inspectors choose the side by the flag the page was
// created with, not by the order of insertion.
bool insert(GtkWidget* parent, GtkWidget* child) {
  if (nav_insert(parent, child)) return true;
  if (SplitState* split = split_state(parent)) {
    panes_add(is_second(child) ? split->second : split->first, child);
    return true;
  }
  if (InspectorState* inspector = inspector_state(parent)) {
    panes_add(is_second(child) ? inspector->inspector : inspector->main, child);
    return true;
  }
  return false;
}

// The answer is read from the child's parent afterwards, so it is also true for a child that had
// no parent to begin with.
bool remove(GtkWidget* parent, GtkWidget* child) {
  // A page taken out of its host forgets the pane it asked for.
  forget_page_pane(child);
  nav_remove(parent, child);
  // What the host did not take out, the caller takes out of its parent.
  return gtk_widget_get_parent(child) == nullptr;
}

bool set_frame(GtkWidget* widget, const vesk_geometry::Rect& frame) {
  // Pages keep what their container gives them.
  if (is_page(widget)) return true;
  if (nav_state(widget) != nullptr || inspector_state(widget) != nullptr) {
    // Framed at once: these containers never animate. GTK's window content never starts above
    // its top edge, so the container needs no reach into a title bar.
    motion::forget(widget);
    set_child_frame(widget, frame);
    // The columns are fitted after the frame is set, to the same width. Splits are not handled in
    // this function and return false.
    nav_placed(widget, frame.size.width);
    return true;
  }
  return false;
}

void release(GtkWidget* widget) {
  // A tab page leaves through its notebook, which keeps its own record of it.
  if (GtkWidget* notebook = gtk_widget_get_ancestor(widget, GTK_TYPE_NOTEBOOK)) {
    const int at = gtk_notebook_page_num(GTK_NOTEBOOK(notebook), widget);
    // The check matters: the lookup gives -1 for a widget that only lies somewhere inside a tab,
    // and GTK takes -1 as the last page, so an unrelated tab would be removed.
    if (at >= 0) gtk_notebook_remove_page(GTK_NOTEBOOK(notebook), at);
  }
  release_nav(widget);
}

}  // namespace vesk_toolkit_gtk::panes
