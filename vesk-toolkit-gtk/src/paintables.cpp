// The symbolic image (a shape drawn in the colour GTK gives it) and the vector image (a file drawn
// again at the size and scale it is shown).
#include "paintables_internal.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "images_internal.hpp"
#include "item_images_internal.hpp"

namespace vesk_toolkit_gtk {

// Provides two GdkPaintable types, their constructors, and the highest scale factor among the
// monitors. A symbolic image keeps one texture made at construction and recolours it each time GTK
// asks for a symbolic snapshot. A vector image keeps the file's path and makes its texture on the
// first snapshot, then makes another when the needed pixel size changes. Setting a new scale on a
// vector image only invalidates it, and the drawing follows in the next snapshot.
int display_scale() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return 1;
  // Starting at 1 covers an empty monitor list. Monitors with scales 1 and 2 give 2, so an image
  // drawn for the result is sharp on both.
  int scale = 1;
  GListModel* monitors = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    scale = std::max(scale, gdk_monitor_get_scale_factor(monitor));
    // g_list_model_get_item hands over a reference, which has to be released for each monitor.
    g_object_unref(monitor);
  }
  return scale;
}

}  // namespace vesk_toolkit_gtk

extern "C" {

// ---- Symbolic images ----

typedef struct _VeskSymbolicImage {
  // The parent instance must come first: the casts between GObject, GdkPaintable and this struct
  // rely on both sharing one address.
  GObject parent_instance;
  // An owned reference, set by symbolic_image_new and released in finalize.
  GdkTexture* shape;
  int width;
  int height;
} VeskSymbolicImage;

typedef struct _VeskSymbolicImageClass {
  GObjectClass parent_class;
} VeskSymbolicImageClass;

// The type definition below names these two functions, so they are declared ahead of their bodies.
static void vesk_symbolic_image_paintable_init(GdkPaintableInterface* iface);
static void vesk_symbolic_image_symbolic_init(GtkSymbolicPaintableInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VeskSymbolicImage, vesk_symbolic_image, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE,
                                              vesk_symbolic_image_paintable_init)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_SYMBOLIC_PAINTABLE,
                                                  vesk_symbolic_image_symbolic_init))

static void vesk_symbolic_image_snapshot(GdkPaintable* paintable, GdkSnapshot* snapshot,
                                         double width, double height) {
  auto* self = reinterpret_cast<VeskSymbolicImage*>(paintable);
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  // The texture is stretched over the whole area, so keeping its aspect is up to whoever chooses
  // the width and height.
  gtk_snapshot_append_texture(GTK_SNAPSHOT(snapshot), self->shape, &bounds);
}

// The shape's opacity in the first colour (the foreground).
static void vesk_symbolic_image_snapshot_symbolic(GtkSymbolicPaintable* paintable,
                                                  GdkSnapshot* snapshot, double width,
                                                  double height, const GdkRGBA* colors,
                                                  gsize n_colors) {
  // Without any colour there is no ink to apply, and the shape is drawn with the colours of its
  // own texture.
  if (n_colors == 0) {
    vesk_symbolic_image_snapshot(GDK_PAINTABLE(paintable), snapshot, width, height);
    return;
  }
  const GdkRGBA& ink = colors[0];
  // Colour matrices act on unpremultiplied colours: the colour comes from the offset, the
  // opacity is the shape's scaled by the ink's.
  graphene_matrix_t matrix;
  // Only the alpha-to-alpha factor is non-zero, so the shape's own red, green and blue drop out. A
  // pixel of opacity 0.8 under an ink of alpha 0.5 comes out in the ink's colour with opacity 0.4.
  graphene_matrix_init_from_float(
      &matrix, std::array<float, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ink.alpha}.data());
  graphene_vec4_t offset;
  graphene_vec4_init(&offset, ink.red, ink.green, ink.blue, 0);
  // The matrix applies to everything appended until the matching pop, so the two calls must stay
  // paired around the drawing.
  gtk_snapshot_push_color_matrix(GTK_SNAPSHOT(snapshot), &matrix, &offset);
  vesk_symbolic_image_snapshot(GDK_PAINTABLE(paintable), snapshot, width, height);
  gtk_snapshot_pop(GTK_SNAPSHOT(snapshot));
}

static int vesk_symbolic_image_width(GdkPaintable* paintable) {
  return reinterpret_cast<VeskSymbolicImage*>(paintable)->width;
}

static int vesk_symbolic_image_height(GdkPaintable* paintable) {
  return reinterpret_cast<VeskSymbolicImage*>(paintable)->height;
}

static GdkPaintableFlags vesk_symbolic_image_flags(GdkPaintable*) {
  // These flags promise GTK that neither size nor contents change. That holds because nothing
  // writes the fields once symbolic_image_new has returned; a setter added later would need other
  // flags and an invalidation.
  return static_cast<GdkPaintableFlags>(GDK_PAINTABLE_STATIC_SIZE | GDK_PAINTABLE_STATIC_CONTENTS);
}

static void vesk_symbolic_image_paintable_init(GdkPaintableInterface* iface) {
  iface->snapshot = vesk_symbolic_image_snapshot;
  iface->get_intrinsic_width = vesk_symbolic_image_width;
  iface->get_intrinsic_height = vesk_symbolic_image_height;
  iface->get_flags = vesk_symbolic_image_flags;
}

static void vesk_symbolic_image_symbolic_init(GtkSymbolicPaintableInterface* iface) {
  iface->snapshot_symbolic = vesk_symbolic_image_snapshot_symbolic;
}

// The parent's finalize comes last because it ends the life of the instance. g_clear_object
// accepts a shape that was never set.
static void vesk_symbolic_image_finalize(GObject* object) {
  auto* self = reinterpret_cast<VeskSymbolicImage*>(object);
  g_clear_object(&self->shape);
  G_OBJECT_CLASS(vesk_symbolic_image_parent_class)->finalize(object);
}

static void vesk_symbolic_image_init(VeskSymbolicImage*) {}

static void vesk_symbolic_image_class_init(VeskSymbolicImageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vesk_symbolic_image_finalize;
}

// ---- Vector images ----

typedef struct _VeskVectorImage {
  GObject parent_instance;
  // A pointer, because GObject allocates the instance as zeroed memory and runs no C++
  // constructors. The init function creates the string and finalize deletes it.
  std::string* file;
  bool coloured;
  vesk_geometry::Color colour;
  int width;  // the file's own size
  int height;
  // Screen pixels for each unit of the shown size, kept at 1 or more by vector_image_set_scale.
  int scale;
  int drawn_pixels;  // the size of `drawn`'s longer side, 0 before the first drawing
  GdkTexture* drawn;
} VeskVectorImage;

typedef struct _VeskVectorImageClass {
  GObjectClass parent_class;
} VeskVectorImageClass;

static void vesk_vector_image_paintable_init(GdkPaintableInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VeskVectorImage, vesk_vector_image, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE,
                                              vesk_vector_image_paintable_init))

// The file drawn to fit a square of `pixels` (its aspect kept), in the colour when there is one.
static GdkTexture* vesk_vector_image_draw(const VeskVectorImage* self, int pixels) {
  // A file that can no longer be read gives null here, which the snapshot handles by keeping its
  // earlier texture.
  GdkPixbuf* image = vesk_toolkit_gtk::file_image(*self->file, pixels);
  if (image == nullptr) return nullptr;
  // When no coloured copy results, the texture is made from the plain image instead.
  GdkPixbuf* coloured =
      self->coloured ? vesk_toolkit_gtk::template_of(image, self->colour) : nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkTexture* texture = gdk_texture_new_for_pixbuf(coloured != nullptr ? coloured : image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (coloured != nullptr) g_object_unref(coloured);
  g_object_unref(image);
  return texture;
}

static void vesk_vector_image_snapshot(GdkPaintable* paintable, GdkSnapshot* snapshot,
                                       double width, double height) {
  auto* self = reinterpret_cast<VeskVectorImage*>(paintable);
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) return;
  // Whole screen pixels of the longer side, at most a large icon's worth of memory.
  const double wanted = std::ceil(std::max(width, height) * self->scale);
  // Shown at 24 by 16 with scale 2, the image is drawn for 48 pixels. At 3000 by 100 with scale 2
  // the wanted 6000 is limited to 4096, and the texture is stretched to fill the area.
  const int pixels = static_cast<int>(std::clamp(wanted, 1.0, 4096.0));
  // Repeated snapshots at the same size reuse the texture. The size compared already includes the
  // scale, so a change of scale leads to a new drawing as well.
  if (pixels != self->drawn_pixels || self->drawn == nullptr) {
    GdkTexture* drawn = vesk_vector_image_draw(self, pixels);
    // A failed drawing leaves both the old texture and its recorded size alone, so the image stays
    // on screen and the next snapshot at the new size tries again.
    if (drawn != nullptr) {
      g_clear_object(&self->drawn);
      self->drawn = drawn;
      self->drawn_pixels = pixels;
    }
  }
  if (self->drawn == nullptr) return;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  gtk_snapshot_append_texture(GTK_SNAPSHOT(snapshot), self->drawn, &bounds);
}

// The intrinsic size stays that of the file, whatever scale or pixel size the texture was drawn
// at, so layout does not shift when the scale changes.
static int vesk_vector_image_width(GdkPaintable* paintable) {
  return reinterpret_cast<VeskVectorImage*>(paintable)->width;
}

static int vesk_vector_image_height(GdkPaintable* paintable) {
  return reinterpret_cast<VeskVectorImage*>(paintable)->height;
}

static GdkPaintableFlags vesk_vector_image_flags(GdkPaintable*) {
  // The contents are not declared static, since vector_image_set_scale can invalidate them.
  return GDK_PAINTABLE_STATIC_SIZE;
}

static void vesk_vector_image_paintable_init(GdkPaintableInterface* iface) {
  iface->snapshot = vesk_vector_image_snapshot;
  iface->get_intrinsic_width = vesk_vector_image_width;
  iface->get_intrinsic_height = vesk_vector_image_height;
  iface->get_flags = vesk_vector_image_flags;
}

static void vesk_vector_image_finalize(GObject* object) {
  auto* self = reinterpret_cast<VeskVectorImage*>(object);
  g_clear_object(&self->drawn);
  // The string exists for every instance, because the init function allocates it before anyone
  // else sees the object.
  delete self->file;
  G_OBJECT_CLASS(vesk_vector_image_parent_class)->finalize(object);
}

static void vesk_vector_image_init(VeskVectorImage* self) {
  self->file = new std::string();
  self->coloured = false;
  self->colour = {};
  self->width = 0;
  self->height = 0;
  self->scale = 1;
  self->drawn_pixels = 0;
  self->drawn = nullptr;
}

static void vesk_vector_image_class_init(VeskVectorImageClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vesk_vector_image_finalize;
}

}  // extern "C"

namespace vesk_toolkit_gtk {

// The caller owns the returned object and keeps its own reference to the pixbuf. The size is given
// separately from the pixbuf's pixels, so a 32-pixel shape can measure 16 and stay sharp at scale
// 2.
GdkPaintable* symbolic_image_new(GdkPixbuf* shape, int width, int height) {
  auto* self = static_cast<VeskSymbolicImage*>(g_object_new(vesk_symbolic_image_get_type(), nullptr));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  self->shape = gdk_texture_new_for_pixbuf(shape);
  G_GNUC_END_IGNORE_DEPRECATIONS
  self->width = std::max(width, 1);
  // At least 1, because an intrinsic size of 0 tells GTK that the paintable has no preferred size.
  self->height = std::max(height, 1);
  return GDK_PAINTABLE(self);
}

bool is_symbolic_image(GdkPaintable* paintable) {
  return paintable != nullptr &&
         G_TYPE_CHECK_INSTANCE_TYPE(paintable, vesk_symbolic_image_get_type());
}

GdkPaintable* vector_image_new(const std::filesystem::path& file,
                               std::optional<vesk_geometry::Color> colour) {
  // The file's own size is the image's size, as a picture of it measures.
  GdkPixbuf* own = file_image(file);
  // An unreadable file is refused before any object is created, so the caller gets null and has
  // nothing to release.
  if (own == nullptr) return nullptr;
  auto* self = static_cast<VeskVectorImage*>(g_object_new(vesk_vector_image_get_type(), nullptr));
  *self->file = file.native();
  self->width = gdk_pixbuf_get_width(own);
  self->height = gdk_pixbuf_get_height(own);
  // This first image serves only for measuring. The texture that is shown is made in the first
  // snapshot, when the size is known.
  g_object_unref(own);
  self->coloured = colour.has_value();
  if (colour) self->colour = *colour;
  return GDK_PAINTABLE(self);
}

void vector_image_set_scale(GdkPaintable* paintable, int scale) {
  // Null and other kinds of paintable are ignored, so a caller need not check the type first.
  if (!is_vector_image(paintable)) return;
  auto* self = reinterpret_cast<VeskVectorImage*>(paintable);
  scale = std::max(scale, 1);
  // An unchanged scale returns early, which avoids a needless repaint.
  if (self->scale == scale) return;
  self->scale = scale;
  // Asks GTK for a new snapshot, where the larger or smaller texture is made: 24 units going from
  // scale 1 to 2 go from 24 to 48 pixels.
  gdk_paintable_invalidate_contents(paintable);
}

bool is_vector_image(GdkPaintable* paintable) {
  return paintable != nullptr &&
         G_TYPE_CHECK_INSTANCE_TYPE(paintable, vesk_vector_image_get_type());
}

}  // namespace vesk_toolkit_gtk
