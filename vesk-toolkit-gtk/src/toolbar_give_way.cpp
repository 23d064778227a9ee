/*
 * Registers a GTK widget type that reports a minimum width of zero for its one child and decides
 * at allocation whether the child still fits. The measure and size_allocate handlers work as a
 * pair: the first keeps the child's least width from the parent, the second asks the child for it
 * again and shows or hides the child by it. give_way_new wraps a widget and give_way_child looks
 * through the wrapping.
 */
#include "toolbar_give_way_internal.hpp"

#include <algorithm>

#include "vesk_process/ffi_guard.hpp"

extern "C" {

typedef struct _VeskGiveWay {
  GtkWidget parent_instance;
} VeskGiveWay;

typedef struct _VeskGiveWayClass {
  GtkWidgetClass parent_class;
} VeskGiveWayClass;

G_DEFINE_TYPE(VeskGiveWay, vesk_give_way, GTK_TYPE_WIDGET)

static void vesk_give_way_dispose(GObject* object) {
  // Unparenting takes the child off the list, so the loop ends, and a repeated dispose finds
  // nothing to do.
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) {
    gtk_widget_unparent(child);
  }
  G_OBJECT_CLASS(vesk_give_way_parent_class)->dispose(object);
}

static void vesk_give_way_init(VeskGiveWay*) {}

static void vesk_give_way_class_init(VeskGiveWayClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = vesk_give_way_dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = [](GtkWidget* widget, GtkOrientation orientation, int for_size,
                             int* minimum, int* natural, int* minimum_baseline,
                             int* natural_baseline) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    GtkWidget* child = gtk_widget_get_first_child(widget);
    // Without a visible child the box keeps the zero size and the -1 baselines, which mean none.
    if (child == nullptr || !gtk_widget_get_visible(child)) return;
    vesk_process::ffi_guard::contain([&] {
      gtk_widget_measure(child, orientation,
                         orientation == GTK_ORIENTATION_HORIZONTAL ? -1 : for_size, minimum,
                         natural, minimum_baseline, natural_baseline);
      // Across the bar the child's own height stands; along it nothing is asked for.
      if (orientation == GTK_ORIENTATION_HORIZONTAL) *minimum = 0;
    });
  };
  widget_class->size_allocate = [](GtkWidget* widget, int width, int height, int baseline) {
    GtkWidget* child = gtk_widget_get_first_child(widget);
    if (child == nullptr) return;
    vesk_process::ffi_guard::contain([&] {
      int least = 0, natural = 0;
      gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &least, &natural, nullptr, nullptr);
      // A child whose least width is 120 shows at 120 and hides at 119. Child visibility is
      // separate from the child's own visible flag, which stays as its owner set it.
      const bool fits = width >= least;
      gtk_widget_set_child_visible(child, fits);
      if (fits) gtk_widget_allocate(child, width, height, baseline, nullptr);
    });
  };
  gtk_widget_class_set_css_name(widget_class, "vesk-give-way");
}

}  // extern "C"

namespace vesk_toolkit_gtk::toolbar {

GtkWidget* give_way_new(GtkWidget* child) {
  GtkWidget* box = GTK_WIDGET(g_object_new(vesk_give_way_get_type(), nullptr));
  // The child must have no parent yet; the box now holds its reference.
  gtk_widget_set_parent(child, box);
  return box;
}

GtkWidget* give_way_child(GtkWidget* widget) {
  if (widget == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_give_way_get_type())) {
    return widget;
  }
  return gtk_widget_get_first_child(widget);
}

}  // namespace vesk_toolkit_gtk::toolbar
