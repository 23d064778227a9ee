// Image views. A picture keeps the decoded image it was given (a vector file is drawn again at the
// size and scale it is shown); a template image shows that image's shape in one colour (its tint,
// else the theme's text colour), made anew from the kept image whenever the tint or the theme's
// variant changes.
#include "images_internal.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <filesystem>
#include <cstdint>
#include <map>
#include <optional>

#include "colours_internal.hpp"
#include "item_images_internal.hpp"
#include "paintables_internal.hpp"
#include "registry_internal.hpp"
#include "vesk_spec/image.hpp"
#include "vesk_spec/resource.hpp"

namespace vesk_toolkit_gtk {

namespace props = vesk_spec::props;

namespace {

struct ImageState {
  GdkPixbuf* original = nullptr;  // owned reference, or none
  // The vector file the image came from: drawn again at the size it is shown.
  std::optional<std::filesystem::path> vector;
  bool template_image = false;
  bool follows_scale = false;
  std::optional<vesk_spec::ink::Ink> tint;

  ImageState() = default;
  ImageState(const ImageState&) = delete;
  ImageState& operator=(const ImageState&) = delete;
  ~ImageState() {
    if (original != nullptr) g_object_unref(original);
  }
  bool renders_as_template() const { return template_image || tint.has_value(); }
};

GQuark image_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-image-state");
  return quark;
}

ImageState* state_of(GtkWidget* widget) {
  return static_cast<ImageState*>(g_object_get_qdata(G_OBJECT(widget), image_quark()));
}

GdkPixbuf* decode_bytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The decoded image of a source: a named image's vector file first (its path goes to `vector`),
// then its image file; encoded bytes; a bitmap of the image registry.
GdkPixbuf* load(const vesk_spec::ImageSource& source,
                std::optional<std::filesystem::path>& vector) {
  vector.reset();
  if (const auto* named = std::get_if<vesk_spec::ImageSource::Named>(&source.value)) {
    if (auto svg =
            vesk_spec::resource::resolve_vector_svg(vesk_spec::resource::VectorName(named->name))) {
      GdkPixbuf* own = file_image(*svg);
      if (own != nullptr) vector = std::move(*svg);
      return own;
    }
    const auto file = vesk_spec::resource::resolve_image_file(named->name);
    if (!file) return nullptr;
    return file_image(*file);
  }
  if (const auto* bytes = std::get_if<vesk_spec::ImageSource::Bytes>(&source.value)) {
    return bytes->bytes ? decode_bytes(*bytes->bytes) : nullptr;
  }
  return pixbuf_of_bitmap(std::get<vesk_spec::ImageSource::Decoded>(source.value).id);
}

// A vector image draws for the scale of the screen its picture is on.
void follow_scale(GtkWidget* widget, ImageState& state) {
  if (state.follows_scale) return;
  state.follows_scale = true;
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(+[](GObject* picture, GParamSpec*,
                                                                 gpointer) {
                     GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(picture));
                     vector_image_set_scale(paintable,
                                            gtk_widget_get_scale_factor(GTK_WIDGET(picture)));
                   }),
                   nullptr);
}

void show(GtkWidget* widget, ImageState& state) {
  if (state.original == nullptr) {
    gtk_picture_set_paintable(GTK_PICTURE(widget), nullptr);
    return;
  }
  std::optional<vesk_geometry::Color> colour;
  if (state.renders_as_template()) {
    colour = state.tint ? ink_colour(*state.tint)
                        : ink_colour(vesk_spec::ink::System{vesk_spec::ink::SystemColor::Label});
  }
  if (state.vector) {
    if (GdkPaintable* drawn = vector_image_new(*state.vector, colour)) {
      vector_image_set_scale(drawn, gtk_widget_get_scale_factor(widget));
      gtk_picture_set_paintable(GTK_PICTURE(widget), drawn);
      g_object_unref(drawn);
      follow_scale(widget, state);
      return;
    }
  }
  GdkTexture* texture = texture_of(state.original, colour);
  gtk_picture_set_paintable(GTK_PICTURE(widget), GDK_PAINTABLE(texture));
  g_object_unref(texture);
}

void reapply_image(GtkWidget* widget) {
  if (ImageState* state = state_of(widget); state != nullptr && state->renders_as_template()) {
    show(widget, *state);
  }
}

void follow_if_needed(GtkWidget* widget, const ImageState& state) {
  // A template without a tint takes the text colour, which follows the variant too.
  if (state.renders_as_template() && !(state.tint && state.tint->is_fixed())) {
    follow_appearance(widget, reapply_image);
  }
}

// Textures by image and colour. A list shows the same image in the same colour on every row;
// each entry holds a reference to its image, so an image's address is not reused while an
// entry names it. Emptied once it holds many textures.
class Textures {
 public:
  Textures() = default;
  Textures(const Textures&) = delete;
  Textures& operator=(const Textures&) = delete;
  ~Textures() { clear(); }

  GdkTexture* get(GdkPixbuf* image, const std::optional<vesk_geometry::Color>& colour) {
    Key key{image, colour.has_value(), {}};
    if (colour) key.colour = {colour->r, colour->g, colour->b, colour->a};
    if (const auto found = entries_.find(key); found != entries_.end()) {
      return GDK_TEXTURE(g_object_ref(found->second));
    }
    GdkPixbuf* coloured = colour ? template_of(image, *colour) : nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkTexture* texture = gdk_texture_new_for_pixbuf(coloured != nullptr ? coloured : image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (coloured != nullptr) g_object_unref(coloured);
    // Only icon-sized images are kept: a kept entry keeps its image alive too.
    if (static_cast<std::int64_t>(gdk_pixbuf_get_width(image)) * gdk_pixbuf_get_height(image) >
        kLargestKeptPixels) {
      return texture;
    }
    if (entries_.size() >= kMostTextures) clear();
    g_object_ref(image);
    entries_.emplace(key, GDK_TEXTURE(g_object_ref(texture)));
    return texture;
  }

 private:
  static constexpr std::size_t kMostTextures = 512;
  static constexpr std::int64_t kLargestKeptPixels = 128 * 128;
  struct Key {
    GdkPixbuf* image;
    bool coloured;
    std::array<double, 4> colour;
    auto operator<=>(const Key&) const = default;
  };

  void clear() {
    for (auto& [key, texture] : entries_) {
      g_object_unref(texture);
      g_object_unref(key.image);
    }
    entries_.clear();
  }

  std::map<Key, GdkTexture*> entries_;
};

Textures& textures() {
  static auto* kept = new Textures;  // lives as long as the process
  return *kept;
}

GtkContentFit content_fit(props::ImageFit fit) {
  switch (fit) {
    case props::ImageFit::Fill:
      return GTK_CONTENT_FIT_COVER;
    case props::ImageFit::Stretch:
      return GTK_CONTENT_FIT_FILL;
    case props::ImageFit::Fit:
      break;
  }
  return GTK_CONTENT_FIT_CONTAIN;
}

}  // namespace

GdkPixbuf* template_of(GdkPixbuf* original, const vesk_geometry::Color& colour) {
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(original, FALSE, 0, 0, 0);
  if (with_alpha == nullptr) return nullptr;
  const int width = gdk_pixbuf_get_width(with_alpha);
  const int height = gdk_pixbuf_get_height(with_alpha);
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  guchar* pixels = gdk_pixbuf_get_pixels(with_alpha);
  auto byte = [](double v) {
    return static_cast<guchar>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
  };
  const guchar r = byte(colour.r), g = byte(colour.g), b = byte(colour.b);
  const double a = std::clamp(std::isfinite(colour.a) ? colour.a : 1.0, 0.0, 1.0);
  for (int y = 0; y < height; ++y) {
    guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      guchar* pixel = row + x * 4;
      pixel[0] = r;
      pixel[1] = g;
      pixel[2] = b;
      pixel[3] = static_cast<guchar>(std::lround(pixel[3] * a));
    }
  }
  return with_alpha;
}

GdkTexture* texture_of(GdkPixbuf* image, const std::optional<vesk_geometry::Color>& colour) {
  return textures().get(image, colour);
}

GtkWidget* make_image(const props::ImageProps& p) {
  GtkWidget* picture = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(picture), content_fit(p.fit));
  auto* state = new ImageState;
  state->template_image = p.template_image;
  state->tint = p.tint;
  state->original = load(p.source, state->vector);
  g_object_set_qdata_full(G_OBJECT(picture), image_quark(), state,
                          [](gpointer data) { delete static_cast<ImageState*>(data); });
  show(picture, *state);
  follow_if_needed(picture, *state);
  return picture;
}

void update_image(GtkWidget* widget, const props::ImagePatch& patch) {
  ImageState* state = state_of(widget);
  if (state == nullptr || !GTK_IS_PICTURE(widget)) return;
  if (const auto* source = std::get_if<props::ImagePatch::Source>(&patch)) {
    std::optional<std::filesystem::path> vector;
    GdkPixbuf* loaded = load(source->source, vector);
    // A source that gives no image leaves the current one.
    if (loaded == nullptr) return;
    if (state->original != nullptr) g_object_unref(state->original);
    state->original = loaded;
    state->vector = std::move(vector);
    show(widget, *state);
  } else if (const auto* tint = std::get_if<props::ImagePatch::Tint>(&patch)) {
    state->tint = tint->tint;
    show(widget, *state);
    follow_if_needed(widget, *state);
  }
}

}  // namespace vesk_toolkit_gtk
