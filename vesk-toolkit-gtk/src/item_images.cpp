// Item images from the icon theme, symbol outlines and resource files.
#include "item_images_internal.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "paintables_internal.hpp"
#include "plain_svg.hpp"
#include "vesk_spec/resource.hpp"

namespace vesk_toolkit_gtk {

using vesk_spec::Symbol;

// Turns an icon into a GdkPixbuf, paintable or image widget by trying its sources in a fixed
// order. A symbol is mapped to a theme icon name by this table, looked up by `themed`, and drawn
// from its outline when that gives null; a named resource is resolved to a file and decoded by
// `file_image`. Decoding goes through two process-wide `DecodedImages` caches, one of them emptied
// when the theme changes, so a pixbuf handed out may be shared and the caller owns one reference
// to it, not its pixels. The caches take no lock, so callers must stay on one thread.
std::string_view symbol_icon_name(Symbol symbol) {
  switch (symbol) {
    case Symbol::Add:
      return "list-add-symbolic";
    case Symbol::Remove:
      return "list-remove-symbolic";
    case Symbol::Delete:
      return "user-trash-symbolic";
    case Symbol::Edit:
      return "document-edit-symbolic";
    case Symbol::New:
      return "document-new-symbolic";
    case Symbol::Open:
      return "document-open-symbolic";
    case Symbol::Save:
      return "document-save-symbolic";
    case Symbol::Print:
      return "document-print-symbolic";
    case Symbol::Refresh:
      return "view-refresh-symbolic";
    case Symbol::Search:
      return "system-search-symbolic";
    case Symbol::Share:
      return "send-to-symbolic";
    case Symbol::Settings:
      return "emblem-system-symbolic";
    case Symbol::Info:
      return "dialog-information-symbolic";
    case Symbol::Star:
      return "starred-symbolic";
    case Symbol::Bookmark:
      return "user-bookmarks-symbolic";
    case Symbol::Back:
      return "go-previous-symbolic";
    case Symbol::Forward:
      return "go-next-symbolic";
    case Symbol::Up:
      return "go-up-symbolic";
    case Symbol::Down:
      return "go-down-symbolic";
    case Symbol::Home:
      return "go-home-symbolic";
    case Symbol::Sidebar:
      return "sidebar-show-symbolic";
    case Symbol::Sort:
      return "view-sort-ascending-symbolic";
    case Symbol::More:
      return "view-more-horizontal-symbolic";
    case Symbol::Play:
      return "media-playback-start-symbolic";
    case Symbol::Pause:
      return "media-playback-pause-symbolic";
    case Symbol::Stop:
      return "media-playback-stop-symbolic";
    case Symbol::Camera:
      return "camera-photo-symbolic";
    case Symbol::Light:
      return "weather-clear-symbolic";
    case Symbol::Dark:
      return "weather-clear-night-symbolic";
    case Symbol::Auto:
      return "display-brightness-symbolic";
    case Symbol::ZoomIn:
      return "zoom-in-symbolic";
    case Symbol::ZoomOut:
      return "zoom-out-symbolic";
    case Symbol::ZoomReset:
      return "zoom-original-symbolic";
    case Symbol::Undo:
      return "edit-undo-symbolic";
    case Symbol::Redo:
      return "edit-redo-symbolic";
    case Symbol::Copy:
      return "edit-copy-symbolic";
    case Symbol::Cut:
      return "edit-cut-symbolic";
    case Symbol::Paste:
      return "edit-paste-symbolic";
    case Symbol::Mail:
      return "mail-unread-symbolic";
    case Symbol::Folder:
      return "folder-symbolic";
    case Symbol::Document:
      return "text-x-generic-symbolic";
    case Symbol::Check:
      return "object-select-symbolic";
    case Symbol::Close:
      return "window-close-symbolic";
    case Symbol::Warning:
      return "dialog-warning-symbolic";
    case Symbol::CircleFilled:
      return "media-record-symbolic";
    case Symbol::Text:
      return "insert-text-symbolic";
    case Symbol::Location:
      return "mark-location-symbolic";
    case Symbol::Tabs:
      return "view-paged-symbolic";
    case Symbol::Book:
      return "accessories-dictionary-symbolic";
    case Symbol::History:
      return "document-open-recent-symbolic";
    // Drawn from their own outline.
    case Symbol::Filter:
    case Symbol::Code:
    case Symbol::Rectangle:
    case Symbol::Oval:
    case Symbol::Circle:
    case Symbol::Line:
    case Symbol::Group:
    case Symbol::Ungroup:
      break;
  }
  // The empty name is what makes `themed` give null, and so sends `image_for` on to the outline. A
  // symbol added without a case here ends the same way.
  return {};
}

// Works without a display too: the answer is then empty, as for a symbol that has no theme name.
// The name is copied into a string because GTK needs it null-terminated, which a string_view does
// not promise.
std::string themed_symbol_name(Symbol symbol) {
  const std::string name(symbol_icon_name(symbol));
  GdkDisplay* display = gdk_display_get_default();
  if (name.empty() || display == nullptr) return {};
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  return gtk_icon_theme_has_icon(theme, name.c_str()) ? name : std::string();
}

namespace {

// Decoded images by source and size. Rows of a list show the same few images over and over;
// decoding their vector files again for every row cost more than the rest of the row. The cache
// holds one reference per image; it is emptied once it holds many images, so that images shown
// once and never again do not pile up.
class DecodedImages {
 public:
  // Part of the key, so that equal names from different sources stay apart: a file named "5" and
  // the outline of the symbol numbered 5 are two entries.
  enum class Source : std::uint8_t { file, outline, themed };

  DecodedImages() = default;
  // A copy would hold the same pointers without references of its own, and both destructors would
  // then release them.
  DecodedImages(const DecodedImages&) = delete;
  DecodedImages& operator=(const DecodedImages&) = delete;
  ~DecodedImages() { clear(); }

  // The image kept for the key (a new reference), else `decode()`'s, kept when not null.
  template <typename Decode>
  GdkPixbuf* get(Source source, std::string name, int pixels, Decode&& decode) {
    Key key{source, std::move(name), pixels};
    if (const auto found = images_.find(key); found != images_.end()) {
      return GDK_PIXBUF(g_object_ref(found->second));
    }
    GdkPixbuf* decoded = decode();
    // A failure is not kept, so the next call for the key decodes again and finds an icon or file
    // that has turned up since.
    if (decoded == nullptr) return nullptr;
    // Only icon-sized images are kept: photographs are shown once and are large.
    if (static_cast<std::int64_t>(gdk_pixbuf_get_width(decoded)) *
            gdk_pixbuf_get_height(decoded) >
        kLargestKeptPixels) {
      return decoded;
    }
    // The whole cache goes at once, with no order of use to keep: the 257th image empties it and
    // is then its only entry. Images still shown survive, since only the cache's own references
    // are dropped.
    if (images_.size() >= kMostImages) clear();
    // The extra reference is the cache's; the one that came from `decode` passes to the caller.
    images_.emplace(std::move(key), GDK_PIXBUF(g_object_ref(decoded)));
    return decoded;
  }

  void clear() {
    for (auto& [key, image] : images_) g_object_unref(image);
    images_.clear();
  }

 private:
  static constexpr std::size_t kMostImages = 256;
  // 16384 pixels, counted by area and not by side: 128 by 128 is still kept, 129 by 128 (16512) is
  // not.
  static constexpr std::int64_t kLargestKeptPixels = 128 * 128;
  using Key = std::tuple<Source, std::string, int>;

  // Owns one reference to each image, released only in `clear`.
  std::map<Key, GdkPixbuf*> images_;
};

// Holds images by file path or symbol number, which do not depend on the theme, so a theme change
// leaves them alone.
DecodedImages& decoded_images() {
  static auto* images = new DecodedImages;  // lives as long as the process
  return *images;
}

// Themed icons as the theme last gave them; forgotten when the theme changes or goes.
DecodedImages& themed_images() {
  static auto* images = new DecodedImages;  // lives as long as the process
  return *images;
}

// Keeps `themed_images` true to one theme at a time. Its keys do not name the theme, so the images
// must go when another theme is used, when this one changes and when it is destroyed.
void watch_theme(GtkIconTheme* theme) {
  static GtkIconTheme* watched = nullptr;
  if (watched == theme) return;
  themed_images().clear();
  watched = theme;
  g_signal_connect(theme, "changed",
                   G_CALLBACK(+[](GtkIconTheme*, gpointer) { themed_images().clear(); }), nullptr);
  // A weak reference does not keep the theme alive. Resetting `watched` when it goes matters
  // because a later theme could be allocated at the same address and would pass for one already
  // watched.
  g_object_weak_ref(
      G_OBJECT(theme),
      +[](gpointer, GObject* gone) {
        // A theme that was replaced earlier may be destroyed later; the images of the current one
        // must then stay.
        if (G_OBJECT(watched) != gone) return;
        themed_images().clear();
        watched = nullptr;
      },
      nullptr);
}

GdkPixbuf* lookup_themed(GtkIconTheme* theme, std::string_view name, int pixels);

GdkPixbuf* themed(std::string_view name, int pixels) {
  GdkDisplay* display = gdk_display_get_default();
  if (name.empty() || display == nullptr) return nullptr;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  // Must come before the cache is asked, or an image of the previous theme could be returned.
  watch_theme(theme);
  return themed_images().get(DecodedImages::Source::themed, std::string(name), pixels,
                             [&] { return lookup_themed(theme, name, pixels); });
}

GdkPixbuf* lookup_themed(GtkIconTheme* theme, std::string_view name, int pixels) {
  const std::string owned(name);
  // Asked first because the lookup itself answers an unknown name with GTK's "missing image" icon,
  // not with null, and the fall back to the outline would never happen.
  if (!gtk_icon_theme_has_icon(theme, owned.c_str())) return nullptr;
  GtkIconPaintable* icon = gtk_icon_theme_lookup_icon(
      theme, owned.c_str(), nullptr, pixels, 1, GTK_TEXT_DIR_NONE, GTK_ICON_LOOKUP_FORCE_SYMBOLIC);
  if (icon == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (GFile* file = gtk_icon_paintable_get_file(icon)) {
    // Null when the icon's file has no local path, as for one inside a GResource; the result is
    // then null and the symbol's outline is used.
    if (char* path = g_file_get_path(file)) {
      // Goes through the file cache, so a small image is held by both caches and a theme change
      // frees only the themed reference.
      pixbuf = file_image(path, pixels);
      g_free(path);
    }
    g_object_unref(file);
  }
  g_object_unref(icon);
  return pixbuf;
}

GdkPixbuf* decode_outline(Symbol symbol, int pixels) {
  const auto svg = vesk_spec::outline_svg(symbol);
  if (!svg) return nullptr;
  // Outlines are square, so fitting them to the square is sizing them to it.
  if (GdkPixbuf* plain = plain_svg_image(*svg, pixels)) return plain;
  GError* error = nullptr;
  // Fails when gdk-pixbuf has no SVG loader installed; the symbol then has no image.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", &error);
  if (loader == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  // The size counts only if it is set before the loader has read the image's own size, hence
  // before the first write.
  gdk_pixbuf_loader_set_size(loader, pixels, pixels);
  GdkPixbuf* pixbuf = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->data()),
                                               svg->size(), nullptr);
  // Closing stands first in the condition so that it runs even after a failed write: a loader must
  // be closed before its last reference is dropped.
  if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The pixbuf belongs to the loader, so it needs a reference of its own before the loader is
    // released.
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

GdkPixbuf* outline(Symbol symbol, int pixels) {
  return decoded_images().get(DecodedImages::Source::outline,
                              std::to_string(static_cast<int>(symbol)), pixels,
                              [&] { return decode_outline(symbol, pixels); });
}

// A plain vector file drawn without the general loader (which brings a whole SVG library into
// the process); null for other files.
GdkPixbuf* plain_vector_file(const std::filesystem::path& path, int pixels) {
  constexpr gsize kLargestPlainFile = 1 << 20;
  // The match is exact: a file ending in ".SVG" goes to the general loader.
  if (path.extension() != ".svg") return nullptr;
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return nullptr;
  // The limit is 1048576 bytes, inclusive, and is checked after the file has been read. Null here
  // is no failure yet, as `file_image` then tries the general loader.
  GdkPixbuf* pixbuf =
      size <= kLargestPlainFile ? plain_svg_image(std::string_view(contents, size), pixels) : nullptr;
  g_free(contents);
  return pixbuf;
}

}  // namespace

// Each size is an entry of its own, 0 standing for the file's own size. Scaling fits the image
// inside the square and keeps its aspect: 200 by 100 at 16 becomes 16 by 8. Errors are not
// reported beyond the null result.
GdkPixbuf* file_image(const std::filesystem::path& path, int pixels) {
  return decoded_images().get(DecodedImages::Source::file, path.native(), pixels, [&] {
    if (GdkPixbuf* plain = plain_vector_file(path, pixels)) return plain;
    return pixels > 0 ? gdk_pixbuf_new_from_file_at_size(path.c_str(), pixels, pixels, nullptr)
                      : gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  });
}

GdkPixbuf* image_for(const vesk_spec::Icon& icon, int symbol_pixels) {
  // Zero or less falls back to 16, since a symbol has no size of its own to use instead.
  const int pixels = symbol_pixels > 0 ? symbol_pixels : 16;
  if (const Symbol* symbol = icon.symbol()) {
    if (GdkPixbuf* pixbuf = themed(symbol_icon_name(*symbol), pixels)) return pixbuf;
    return outline(*symbol, pixels);
  }
  // An icon that is not a symbol is taken to have a name; the pointer is not checked.
  const std::string& name = *icon.name();
  auto file = vesk_spec::resource::resolve_vector_svg(vesk_spec::resource::VectorName(name));
  if (!file) file = vesk_spec::resource::resolve_image_file(name);
  if (!file) return nullptr;
  return file_image(*file);
}

GdkPixbuf* image_at(const vesk_spec::Icon& icon, int pixels) {
  // Without this, 0 would mean the file's own size to `file_image` and 16 to `image_for`.
  pixels = std::max(pixels, 1);
  if (icon.symbol() != nullptr) return image_for(icon, pixels);
  const std::string& name = *icon.name();
  auto file = vesk_spec::resource::resolve_vector_svg(vesk_spec::resource::VectorName(name));
  if (!file) file = vesk_spec::resource::resolve_image_file(name);
  return file ? file_image(*file, pixels) : nullptr;
}

GdkPaintable* symbolic_icon(const vesk_spec::Icon& icon, int pixels) {
  pixels = std::max(pixels, 1);
  const int scale = display_scale();
  // Asks for device pixels, while the paintable is sized in points: 16 points at scale 2 need a
  // shape 32 pixels wide.
  GdkPixbuf* shape = image_at(icon, pixels * scale);
  if (shape == nullptr) return nullptr;
  // A shape that is not square keeps its aspect inside the square.
  const int width = std::max(1, (gdk_pixbuf_get_width(shape) + scale - 1) / scale);
  // Rounds up, so a partly filled point still counts: at scale 2 a shape 32 by 15 pixels becomes
  // 16 by 8 points.
  const int height = std::max(1, (gdk_pixbuf_get_height(shape) + scale - 1) / scale);
  GdkPaintable* paintable = symbolic_image_new(shape, width, height);
  g_object_unref(shape);
  return paintable;
}

GtkWidget* symbolic_icon_image(const vesk_spec::Icon& icon, int pixels) {
  GdkPaintable* paintable = symbolic_icon(icon, pixels);
  if (paintable == nullptr) return nullptr;
  GtkWidget* image = gtk_image_new_from_paintable(paintable);
  // Clamped again because `symbolic_icon` clamps only its own copy of `pixels`; both must agree on
  // the size.
  gtk_image_set_pixel_size(GTK_IMAGE(image), std::max(pixels, 1));
  // The image widget holds its own reference to the paintable, so this one is given up.
  g_object_unref(paintable);
  return image;
}

}  // namespace vesk_toolkit_gtk
