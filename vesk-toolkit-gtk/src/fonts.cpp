// Canvas fonts and font families through Pango. Painting threads resolve canvas fonts too, so
// the known families, the interface family and the families already warned about sit behind one
// lock; each thread lists the families through its own font map.
#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <vesk_log/fatal.hpp>
#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "fonts_internal.hpp"
#include "labels_internal.hpp"
#include "vesk_toolkit_gtk/gtk_toolkit.hpp"

namespace vesk_toolkit_gtk {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";

std::string casefold(std::string_view text) {
  gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  std::string out = folded != nullptr ? folded : "";
  g_free(folded);
  return out;
}

struct Fonts {
  std::mutex mutex;
  std::vector<std::string> known;  // case-folded, sorted
  guint serial = 0;
  std::string interface_family = "Sans";
  std::set<std::string> warned;
};

Fonts& fonts() {
  static Fonts the_fonts;
  return the_fonts;
}

// Whether the family is installed (names compare without case, as fontconfig matches them).
// Called with the lock held.
bool installed(Fonts& f, std::string_view family) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  const guint now = pango_font_map_get_serial(map);
  if (f.known.empty() || now != f.serial) {
    f.known.clear();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i)
      f.known.push_back(casefold(pango_font_family_get_name(families[i])));
    g_free(families);
    std::sort(f.known.begin(), f.known.end());
    f.serial = now;
  }
  return std::binary_search(f.known.begin(), f.known.end(), casefold(family));
}

}  // namespace

vesk_platform_drawing::CanvasFace resolve_canvas_face(const vesk_spec::CanvasFont& font) {
  const unsigned weight = font.weight ? font.weight->css() : 400u;
  Fonts& f = fonts();
  const std::lock_guard lock(f.mutex);
  if (!font.family) return {f.interface_family, font.italic, weight};
  if (installed(f, *font.family)) return {*font.family, font.italic, weight};
  // Text is drawn every frame while a canvas animates: one line per family is enough.
  if (f.warned.insert(*font.family).second) {
    vesk_log::warn(kTarget,
                   "unknown font family {:?} \u2014 drawing canvas text in the system font",
                   *font.family);
  }
  return {f.interface_family, false, weight};
}

void install_canvas_fonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      Fonts& f = fonts();
      const std::string family = ui_family();
      const std::lock_guard lock(f.mutex);
      f.interface_family = family;
    }
    vesk_platform_drawing::set_face_resolver(resolve_canvas_face);
  });
}

std::vector<vesk_spec::FontFamilyInfo> GtkToolkit::font_families() {
  if (!is_main_thread()) vesk::fatal("vesk-toolkit-gtk runs on the main thread");
  std::vector<vesk_spec::FontFamilyInfo> out;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  for (int i = 0; i < count; ++i) {
    const char* name = pango_font_family_get_name(families[i]);
    if (name == nullptr || name[0] == '.') continue;
    vesk_spec::FontFamilyInfo family;
    family.name = name;
    PangoFontFace** faces = nullptr;
    int face_count = 0;
    pango_font_family_list_faces(families[i], &faces, &face_count);
    for (int j = 0; j < face_count; ++j) {
      PangoFontDescription* description = pango_font_face_describe(faces[j]);
      vesk_spec::FontFace face;
      face.weight = vesk_spec::FontWeight::from_css(
          static_cast<std::uint16_t>(pango_font_description_get_weight(description)));
      face.italic = pango_font_description_get_style(description) != PANGO_STYLE_NORMAL;
      pango_font_description_free(description);
      const char* face_name = pango_font_face_get_face_name(faces[j]);
      face.name = face_name != nullptr && face_name[0] != '\0'
                      ? std::string(face_name)
                      : vesk_spec::FontFace::synthesized_name(face.weight, face.italic);
      // A family lists each weight and slant once (fontconfig may name one face twice).
      const bool seen = std::any_of(family.faces.begin(), family.faces.end(), [&](const auto& f) {
        return f.weight == face.weight && f.italic == face.italic;
      });
      if (!seen) family.faces.push_back(std::move(face));
    }
    g_free(faces);
    out.push_back(std::move(family));
  }
  g_free(families);
  return out;
}

}  // namespace vesk_toolkit_gtk
