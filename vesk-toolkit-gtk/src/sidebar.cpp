// The sidebar: a GtkListView with the "navigation-sidebar" style class over a plain row model
// inside a GtkScrolledWindow (the node's handle). Rows come from the items and their sections;
// each cell shows a header title, or an item's icon (with a progress ring drawn over it), title,
// badge and accessory glyph. Selections made here are quiet; the user's are reported with the
// item's index. Items are moved by dragging within the same sidebar only.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <vector>

#include <pango/pangocairo.h>

#include <vesk_log/log.hpp>

#include "backend.hpp"
#include "colours_internal.hpp"
#include "drag_source_internal.hpp"
#include "images_internal.hpp"
#include "input_internal.hpp"
#include "item_images_internal.hpp"
#include "list_internal.hpp"
#include "list_keys_internal.hpp"
#include "menus_internal.hpp"
#include "panes_internal.hpp"
#include "sidebar_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_process/storage.hpp"
#include "vesk_spec/event.hpp"

namespace vesk_toolkit_gtk::sidebar {

namespace props = vesk_spec::props;
using vesk_spec::Event;

namespace {

using Pixbuf = std::shared_ptr<GdkPixbuf>;

// Takes over the caller's reference: the last copy of the returned pointer drops it. Copies are
// shared between the item's entry in the sidebar data and the cell showing it, so an icon replaced
// in the data stays alive until the cell lets go of it too. Null gives an empty pointer.
Pixbuf hold(GdkPixbuf* owned) {
  if (owned == nullptr) return nullptr;
  return Pixbuf(owned, [](GdkPixbuf* p) { g_object_unref(p); });
}

// Keyed by item, not by row, so section headings do not shift it. An entry without a fraction asks
// for a spinning ring; an item without an entry has no ring.
struct RingEntry {
  std::size_t item = 0;
  std::optional<double> fraction;
};

// The ring request of an item: none, spinning (no fraction) or a fraction.
struct Request {
  bool spinning = false;
  std::optional<double> fraction;
  // set_progress compares the old and new request of an item with this and leaves equal ones
  // alone.
  bool operator==(const Request&) const = default;
};

// The state of one sidebar. Signal handlers and key callbacks reach it through weak pointers, so
// they must cope with it being gone. Two numberings meet here: list positions index `rows`, while
// the columns of titles, icons, badges and the like are indexed by item, and a row's `item` leads
// from the first to the second.
struct SidebarData {
  vesk_spec::NodeId node;
  GtkWidget* scrolled = nullptr;           // the handle; owned by its view
  GtkWidget* view = nullptr;               // the GtkListView
  GListModel* model = nullptr;             // owned
  GtkSelectionModel* selection = nullptr;  // owned

  // From here the columns run parallel, one entry per item. Some may be shorter than the titles,
  // so cells read the optional ones through entry(), which answers null past the end.
  std::vector<std::string> titles;
  std::vector<Pixbuf> icons;
  std::vector<double> fills;
  std::vector<std::optional<vesk_spec::ink::Ink>> icon_tints;
  std::vector<std::optional<std::string>> badges;
  std::vector<Pixbuf> accessories;
  std::vector<std::optional<vesk_spec::ink::Ink>> accessory_tints;
  std::vector<std::vector<vesk_spec::MenuItem>> menus;
  std::vector<bool> movable;
  std::vector<bool> keeps_order;
  bool regroup = false;
  std::vector<RingEntry> progress;
  // The rows in the order shown, headings included. It must agree with the model's row count,
  // which reload_all restores after set_items has rebuilt this.
  std::vector<MenuRow> rows;
  // True while code rather than the user changes the selection or the model. on_selection_changed
  // then still notes the chosen item but emits no event. Setters save the former value and put it
  // back, so muted calls can nest.
  bool echo_muted = false;
  // The item selected last, kept when the selection is cleared (as going back up a stack does).
  std::optional<std::size_t> last_chosen;

  // The cells between bind and unbind. The pointers are borrowed: on_unbind has to erase a cell,
  // or later refreshes would write to one that shows another row or no longer exists.
  std::unordered_map<GtkWidget*, GtkListItem*> bound;
  // Counts the runs of reload_all and is read through probe; realize sets it back to zero after
  // the first fill.
  std::uint64_t reloads = 0;
  std::vector<std::size_t> reloaded_rows;

  // A drag under way from this sidebar, what it carries, and the row showing the gap.
  GdkDrag* drag = nullptr;
  std::string drag_text;
  // Holds a reference of its own, taken by show_gap and dropped when the mark moves or the data is
  // destroyed.
  GtkWidget* gap_widget = nullptr;

  // Drops the references this struct took for itself. The selection and the list view were handed
  // separate ones in realize, so they may outlive this struct.
  ~SidebarData() {
    if (gap_widget != nullptr) g_object_unref(gap_widget);
    if (selection != nullptr) g_object_unref(selection);
    if (model != nullptr) g_object_unref(model);
  }
};

using Link = std::weak_ptr<SidebarData>;

// Maps a sidebar's scrolled window to its data. realize adds the entry and forget removes it; in
// between, this table is what keeps the data alive. Being thread-local, it looks empty from any
// other thread.
std::unordered_map<GtkWidget*, std::shared_ptr<SidebarData>>& sidebars() {
  thread_local std::unordered_map<GtkWidget*, std::shared_ptr<SidebarData>> table;
  return table;
}

// Null for a null handle, for widgets that are not sidebars and for a sidebar already forgotten,
// which is how the public functions tell that there is nothing to do. The returned pointer keeps
// the data alive for the caller even if the entry is erased meanwhile.
std::shared_ptr<SidebarData> data_of(GtkWidget* handle) {
  if (handle == nullptr) return nullptr;
  const auto found = sidebars().find(handle);
  return found == sidebars().end() ? nullptr : found->second;
}

std::function<void(GtkWidget*)>& hook() {
  thread_local std::function<void(GtkWidget*)> the_hook;
  return the_hook;
}

// Gives the connection a weak pointer on the heap, deleted with the closure. It has to be weak:
// the data owns the selection, the selection owns its closures, and a strong pointer in one of
// them would close a cycle that never frees.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<SidebarData>& data) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new Link(data),
      [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
      static_cast<GConnectFlags>(0));
}

// Null once the data is gone, which can happen while widgets still emit signals, so handlers test
// the result before using it.
std::shared_ptr<SidebarData> lock(gpointer link) {
  return static_cast<Link*>(link)->lock();
}

// The pointer goes straight into the vector, so it must not be kept across set_items or a resize.
template <typename T>
const T* entry(const std::vector<T>& list, std::size_t item) {
  return item < list.size() ? &list[item] : nullptr;
}

// ---- Icons ----

// Fills by icon name, computed from the first image loaded under that name.
std::unordered_map<std::string, double>& fill_cache() {
  thread_local std::unordered_map<std::string, double> cache;
  return cache;
}

// The fill of an image scaled into a square, read from a copy of the whole square.
double fill_of_whole_square(GdkPixbuf* image) {
  // The slow path: scales the image to the square in one go. A failed allocation answers 1.0, the
  // same value an item without an icon gets.
  GdkPixbuf* square = gdk_pixbuf_scale_simple(image, kFillSquare, kFillSquare, GDK_INTERP_BILINEAR);
  if (square == nullptr) return 1.0;
  // Returns a new pixbuf with four channels whether or not the source had alpha, so the pixel
  // reader sees one layout and the scaled copy can be released at once.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(square, FALSE, 0, 0, 0);
  g_object_unref(square);
  if (rgba == nullptr) return 1.0;
  // The image's own size goes along because scaling to a square has lost its proportions.
  const double fill = icon_fill(gdk_pixbuf_read_pixels(rgba), gdk_pixbuf_get_width(rgba),
                                gdk_pixbuf_get_height(rgba), gdk_pixbuf_get_rowstride(rgba),
                                {static_cast<double>(gdk_pixbuf_get_width(image)),
                                 static_cast<double>(gdk_pixbuf_get_height(image))});
  g_object_unref(rgba);
  return fill;
}

}  // namespace

// The image must not be null; icon_fills skips empty entries before calling. An image with no
// opaque pixel answers 1.0.
double image_fill(GdkPixbuf* image) {
  // Images without alpha, or in another layout, are read from a copy of the whole square.
  if (!gdk_pixbuf_get_has_alpha(image) || gdk_pixbuf_get_n_channels(image) != 4 ||
      gdk_pixbuf_get_bits_per_sample(image) != 8 || gdk_pixbuf_get_width(image) < 1 ||
      gdk_pixbuf_get_height(image) < 1) {
    return fill_of_whole_square(image);
  }
  // The fill depends only on the box of the square's opaque pixels, so only bands along its
  // edges are scaled, from the outside in, until each side of the box is found: a region of the
  // square is scaled to the pixels the whole square has there. Icons leave a thin margin, so this
  // scales about half of the square.
  constexpr int kSide = kFillSquare;
  constexpr int kBand = 8;
  // gdk_pixbuf_new does not clear its buffer, so a pixel may be tested only after scale_region has
  // written it. The searches below keep to that order: scale a band, then read it.
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSide, kSide);
  if (square == nullptr) return 1.0;
  // The two scales differ for an image that is not square: a 48 by 24 image is stretched to fill
  // the square, and box_fill gets the real size at the end to allow for that.
  const double scale_x = static_cast<double>(kSide) / gdk_pixbuf_get_width(image);
  const double scale_y = static_cast<double>(kSide) / gdk_pixbuf_get_height(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(square);
  const int stride = gdk_pixbuf_get_rowstride(square);
  const auto scale_region = [&](int x, int y, int width, int height) {
    // The offsets stay zero for any region, so x and y merely choose which part of the one full
    // scaling is written. That is what makes a band identical to the same pixels of the whole
    // square.
    gdk_pixbuf_scale(image, square, x, y, width, height, 0, 0, scale_x, scale_y,
                     GDK_INTERP_BILINEAR);
  };
  const auto opaque = [&](int x, int y) {
    // Four bytes per pixel, alpha last. The row offset uses the stride because rows may be padded.
    return pixels[static_cast<std::ptrdiff_t>(y) * stride + 4 * x + 3] >= kOpaqueAlpha;
  };
  const auto row_opaque = [&](int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      if (opaque(x, y)) return true;
    }
    return false;
  };
  const auto column_opaque = [&](int x, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      if (opaque(x, y)) return true;
    }
    return false;
  };
  // The top: the first row with an opaque pixel.
  int top = kSide;
  // `top == kSide` means that nothing has been found yet. It ends the loop after the band that
  // holds the first opaque row, so the bands below are not scaled here.
  for (int band = 0; band < kSide && top == kSide; band += kBand) {
    const int end = std::min(band + kBand, kSide);
    scale_region(0, band, kSide, end - band);
    for (int y = band; y < end; ++y) {
      if (row_opaque(y, 0, kSide)) {
        top = y;
        break;
      }
    }
  }
  // No opaque pixel anywhere: there is no box to measure, and the searches below rely on a valid
  // top row.
  if (top == kSide) {
    g_object_unref(square);
    return 1.0;
  }
  // The bottom: the last such row, at or below the top (the top's band is scaled already).
  const int top_band_end = std::min((top / kBand + 1) * kBand, kSide);
  // Exclusive, as is `right` later. The start value covers the top row alone, which is known to be
  // opaque.
  int bottom = top + 1;
  for (int band_end = kSide; band_end > top; band_end -= kBand) {
    // Never reaches above the top, as those rows are known to be clear.
    const int start = std::max(band_end - kBand, top);
    // Skips bands the first search has scaled already. With the top at row 13, that search has
    // written rows 0 to 15 and top_band_end is 16: a band ending at 24 is scaled before it is
    // read, one ending at 16 is read as it stands.
    if (band_end > top_band_end) scale_region(0, start, kSide, band_end - start);
    int found = -1;
    for (int y = band_end - 1; y >= start; --y) {
      if (row_opaque(y, 0, kSide)) {
        found = y;
        break;
      }
    }
    if (found >= 0) {
      bottom = found + 1;
      break;
    }
  }
  // The sides, within the rows of the box.
  int left = kSide;
  for (int band = 0; band < kSide && left == kSide; band += kBand) {
    const int end = std::min(band + kBand, kSide);
    // Rows between the top and bottom bands may not have been written so far, so the columns are
    // scaled over the full height of the box, not just where the earlier searches stopped.
    scale_region(band, top, end - band, bottom - top);
    for (int x = band; x < end; ++x) {
      if (column_opaque(x, top, bottom)) {
        left = x;
        break;
      }
    }
  }
  int right = left + 1;
  const int left_band_end = std::min((left / kBand + 1) * kBand, kSide);
  for (int band_end = kSide; band_end > left; band_end -= kBand) {
    const int start = std::max(band_end - kBand, left);
    // The same saving as for the bottom: the columns up to left_band_end were written while
    // looking for the left side.
    if (band_end > left_band_end) scale_region(start, top, band_end - start, bottom - top);
    int found = -1;
    for (int x = band_end - 1; x >= start; --x) {
      if (column_opaque(x, top, bottom)) {
        found = x;
        break;
      }
    }
    if (found >= 0) {
      right = found + 1;
      break;
    }
  }
  g_object_unref(square);
  // The box is passed with exclusive right and bottom edges, along with the image's own size to
  // undo the stretch.
  return box_fill(left, top, right, bottom, kSide, kSide,
                  {static_cast<double>(gdk_pixbuf_get_width(image)),
                   static_cast<double>(gdk_pixbuf_get_height(image))});
}

namespace {

// Keeps one entry per name, null where the name is absent or empty, because callers index the
// result by item. Leaving gaps out would move the later icons to the wrong items.
std::vector<Pixbuf> resolve_icons(const std::vector<std::optional<std::string>>& names) {
  std::vector<Pixbuf> images;
  images.reserve(names.size());
  for (const auto& name : names) {
    images.push_back(name && !name->empty() ? hold(image_for(vesk_spec::Icon(*name))) : nullptr);
  }
  return images;
}

// Measuring an image is costly, so it happens once per name and is remembered. An image that is
// missing leaves the fill at 1.0 and caches nothing, so the name is measured if it loads later.
std::vector<double> icon_fills(const std::vector<std::optional<std::string>>& names,
                               const std::vector<Pixbuf>& images) {
  std::vector<double> fills(images.size(), 1.0);
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!images[i] || i >= names.size() || !names[i]) continue;
    auto& cache = fill_cache();
    const auto found = cache.find(*names[i]);
    fills[i] = found != cache.end()
                   ? found->second
                   : cache.emplace(*names[i], image_fill(images[i].get())).first->second;
  }
  return fills;
}

// Replaces the columns and rebuilds the rows, but touches neither widgets nor model. Callers must
// set `movable` and `keeps_order` themselves and then refresh the cells with reload_all or
// reload_row, since until then the list still shows the former rows.
void set_items(SidebarData& data, const props::NavMenuRows& rows) {
  data.titles = rows.titles;
  data.icons = resolve_icons(rows.icons);
  data.fills = icon_fills(rows.icons, data.icons);
  data.icon_tints = rows.icon_tints;
  data.menus = rows.menus;
  data.badges = rows.badges;
  data.accessories = resolve_icons(rows.trailing_icons);
  data.accessory_tints = rows.trailing_icon_tints;
  // Rings are keyed by item index, and an index may now stand for another item. New rings come
  // with a later progress patch.
  data.progress.clear();
  data.rows = menu_rows(data.titles.size(), rows.section_titles);
}

// ---- Cells ----

// The parts of one cell, kept on the cell widget.
struct CellParts {
  GtkWidget* holder = nullptr;  // GtkOverlay around the icon
  GtkWidget* icon = nullptr;    // GtkImage
  GtkWidget* ring = nullptr;    // GtkDrawingArea over the icon, while the row has a ring
  // An item's title, and a section's heading in a label of its own: the title's font is always
  // an item's, so the icon and badge measured from it are right from the moment a cell that
  // showed a heading is bound to an item (GTK restyles a label whose classes change only at its
  // next frame).
  GtkWidget* title = nullptr;
  GtkWidget* heading = nullptr;
  GtkWidget* trailing = nullptr;  // box of badge and accessory
  GtkWidget* badge = nullptr;
  GtkWidget* accessory = nullptr;
  // Borrowed from GTK. Its position changes as the cell is reused, so the row is asked for through
  // position_of and not stored.
  GtkListItem* item = nullptr;
  Link link;
  bool header = false;
  // Kept so that recolour can tint the untouched image again; tinting the shown one would build on
  // the last colour. Empty for headings and items without an icon, which set_progress takes as "no
  // ring".
  Pixbuf icon_source;  // the item's icon before colouring
  double fill = 1.0;
  int icon_side = 0;
  // The size last applied to the badge. Zero matches no wanted size, so setting it to zero makes
  // the next fit() build the attributes again.
  double badge_points = 0;
  double title_points = 0;
};

// Attached to the ring's drawing area and deleted with it, so it lasts exactly as long as the
// widget that draws it.
struct RingState {
  Request request;
  // The id of the running tick callback, zero for none. spin_tick and update_ring both keep it
  // true, as a stale id would stop a new spin from starting.
  guint tick = 0;
  double angle = 0;  // the spin's turn, radians
  std::uint64_t draws = 0;
  // The colours of the last drawing, empty before the first one; cell_probe hands them out.
  std::optional<GdkRGBA> stroke;
  std::optional<GdkRGBA> fill;
};

GQuark parts_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-sidebar-cell");
  return quark;
}

GQuark ring_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-sidebar-ring");
  return quark;
}

// Null for any widget that on_setup did not build, so a caller can pass whatever cell it was given
// and test the answer.
CellParts* parts_of(GtkWidget* cell) {
  return cell == nullptr
             ? nullptr
             : static_cast<CellParts*>(g_object_get_qdata(G_OBJECT(cell), parts_quark()));
}

RingState* ring_state(GtkWidget* ring) {
  return ring == nullptr
             ? nullptr
             : static_cast<RingState*>(g_object_get_qdata(G_OBJECT(ring), ring_quark()));
}

// The row, not the item, or -1 while the cell is bound to none. Asked afresh because insertions
// and removals above a cell shift its position without binding it again.
std::int64_t position_of(const CellParts& parts) {
  if (parts.item == nullptr) return -1;
  const guint position = gtk_list_item_get_position(parts.item);
  return position == GTK_INVALID_LIST_POSITION ? -1 : static_cast<std::int64_t>(position);
}

double ring_extent_of(const Request& request) {
  return ring_extent(request.spinning ? std::nullopt : request.fraction);
}

void draw_ring(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer) {
  vesk_process::ffi_guard::contain([&] {
    RingState* state = ring_state(GTK_WIDGET(area));
    if (state == nullptr) return;
    const double side = std::max(std::min(width, height), 0);
    if (side <= 0) return;
    // Leaves room for the stroke, which is 2 wide and reaches 1 beyond the radius. On a side of 16
    // the radius is 8 - 1.5 = 6.5 and the outer edge lies at 7.5, inside the area. Below a side of
    // 3 the radius becomes zero and not negative.
    const double inset = std::min(side / 2, 1.5);
    const double radius = side / 2 - inset;
    const double cx = width / 2.0, cy = height / 2.0;
    // A veil in the window's background colour, outlined by an arc in the text colour.
    vesk_geometry::Color background = role_colour(vesk_spec::ink::SystemColor::Background);
    background.a = 0.82;
    const GdkRGBA fill = to_rgba(background);
    const GdkRGBA stroke = to_rgba(role_colour(vesk_spec::ink::SystemColor::Label));
    state->fill = fill;
    state->stroke = stroke;
    ++state->draws;
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, std::max(radius, 0.0), 0, 2 * std::numbers::pi);
    gdk_cairo_set_source_rgba(cr, &fill);
    cairo_fill(cr);
    const double extent = ring_extent_of(state->request);
    // Nothing done yet: the veil alone is shown.
    if (extent <= 0) return;
    // Cairo's angles start at three o'clock and grow clockwise with y pointing down, so minus a
    // quarter turn starts the arc at the top. An extent of 0.25 then ends at three o'clock.
    const double start = -std::numbers::pi / 2 + (state->request.spinning ? state->angle : 0);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, std::max(radius, 0.0), start, start + extent * 2 * std::numbers::pi);
    cairo_set_line_width(cr, 2);
    gdk_cairo_set_source_rgba(cr, &stroke);
    cairo_stroke(cr);
  });
}

// One turn every 0.9 seconds on the frame clock.
gboolean spin_tick(GtkWidget* ring, GdkFrameClock* clock, gpointer) {
  return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
    RingState* state = ring_state(ring);
    if (state == nullptr || !state->request.spinning) {
      // Returning G_SOURCE_REMOVE ends the callback, so the id is cleared with it; update_ring
      // would otherwise take the ring for one that still spins.
      if (state != nullptr) state->tick = 0;
      return G_SOURCE_REMOVE;
    }
    constexpr std::int64_t kTurn = 900'000;  // µs
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    // Taken from the clock's time and not added up frame by frame, so late frames do not slow the
    // turn and rings on the same clock stay in step. At 225,000 µs into a turn the angle is
    // 225,000 / 900,000 of a circle, a quarter.
    state->angle = static_cast<double>(now % kTurn) / kTurn * 2 * std::numbers::pi;
    gtk_widget_queue_draw(ring);
    return G_SOURCE_CONTINUE;
  });
}

// Shows, changes or removes the ring over a cell's icon.
void update_ring(CellParts& parts, std::optional<Request> request) {
  // The icon's own visible flag decides, so callers must set it before calling. Taking the overlay
  // away releases the drawing area and with it the RingState and any tick callback; the pointer is
  // cleared because nothing else keeps the widget.
  if (!request || parts.icon == nullptr || !gtk_widget_get_visible(parts.icon)) {
    if (parts.ring != nullptr) {
      gtk_overlay_remove_overlay(GTK_OVERLAY(parts.holder), parts.ring);
      parts.ring = nullptr;
    }
    return;
  }
  if (parts.ring == nullptr) {
    GtkWidget* ring = gtk_drawing_area_new();
    g_object_set_qdata_full(G_OBJECT(ring), ring_quark(), new RingState,
                            [](gpointer p) { delete static_cast<RingState*>(p); });
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(ring), draw_ring, nullptr, nullptr);
    // Lets the pointer through to the cell below, so clicks and drags that begin on the icon still
    // work.
    gtk_widget_set_can_target(ring, FALSE);
    gtk_widget_set_name(ring, "vesk.nav.icon-progress");
    gtk_overlay_add_overlay(GTK_OVERLAY(parts.holder), ring);
    parts.ring = ring;
  }
  RingState* state = ring_state(parts.ring);
  state->request = *request;
  if (request->spinning) {
    // A ring that spins already keeps its turn.
    if (state->tick == 0) {
      state->tick = gtk_widget_add_tick_callback(parts.ring, spin_tick, nullptr, nullptr);
    }
  } else if (state->tick != 0) {
    // A change from spinning to a fraction: the callback has to go, or the ring would be redrawn
    // on every frame for nothing.
    gtk_widget_remove_tick_callback(parts.ring, state->tick);
    state->tick = 0;
    state->angle = 0;
  }
  gtk_widget_queue_draw(parts.ring);
}

// The first entry wins if an item is listed twice. The missing fraction is turned into the
// spinning flag here.
std::optional<Request> request_of(const SidebarData& data, std::size_t item) {
  for (const RingEntry& ring : data.progress) {
    if (ring.item == item) return Request{!ring.fraction.has_value(), ring.fraction};
  }
  return std::nullopt;
}

// Gives logical pixels. An 11 point font at a resolution of 96 is 11 * 96 / 72, about 14.7; a size
// that is already absolute is returned unconverted. Without a font description the answer is 0,
// for which fit() has a fallback.
double font_points(GtkWidget* label) {
  PangoContext* context = gtk_widget_get_pango_context(label);
  const PangoFontDescription* font = pango_context_get_font_description(context);
  if (font == nullptr) return 0;
  // Points of this framework are the toolkit's logical pixels; a size in typographic points is
  // converted at the desktop's font resolution (96 dots per inch at its usual text size).
  const double size = static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
  const double resolution = pango_cairo_context_get_resolution(context);
  return pango_font_description_get_size_is_absolute(font)
             ? size
             : size * (resolution > 0 ? resolution : 96.0) / 72.0;
}

// Font heights by what decides them (font, font options, resolution, language), for the font
// map's current fonts. Every row's title asks for its font's height, and Pango shapes a sample
// text each time it is asked for a font's metrics. Main thread only, as the sidebar is.
class FontHeights {
 public:
  // Copying is ruled out below because the entries hold raw pointers that clear() frees; a copy
  // would free them twice.
  FontHeights() = default;
  FontHeights(const FontHeights&) = delete;
  FontHeights& operator=(const FontHeights&) = delete;
  ~FontHeights() { clear(); }

  // Looks for an entry made under the same conditions and measures only when there is none. The
  // result is in pixels, and 0 when Pango gives no metrics.
  double of(PangoContext* context) {
    const PangoFontDescription* font = pango_context_get_font_description(context);
    // A transformed context measures otherwise; such contexts are not kept.
    if (font == nullptr || pango_context_get_matrix(context) != nullptr) return measure(context);
    // Pango changes the serial when the font map changes, after which the same description may
    // resolve to another font. The remembered heights are then dropped together.
    const guint serial = pango_font_map_get_serial(pango_context_get_font_map(context));
    if (serial != serial_) {
      clear();
      serial_ = serial;
    }
    const cairo_font_options_t* options = pango_cairo_context_get_font_options(context);
    const double resolution = pango_cairo_context_get_resolution(context);
    PangoLanguage* language = pango_context_get_language(context);
    for (const Known& known : known_) {
      // Languages can be compared by pointer because Pango keeps one object per language tag.
      if (known.resolution == resolution && known.language == language &&
          pango_font_description_equal(known.font, font) && same_options(known.options, options)) {
        return known.height;
      }
    }
    const double height = measure(context);
    // Emptied outright when full instead of dropping the oldest entry. The few fonts in use are
    // measured once more and the list stays short enough to search from end to end.
    if (known_.size() >= kMostFonts) clear();
    // Copies, because the description and options belong to the context and may change or go away
    // with it.
    known_.push_back({pango_font_description_copy(font),
                      options != nullptr ? cairo_font_options_copy(options) : nullptr, resolution,
                      language, height});
    return height;
  }

 private:
  struct Known {
    PangoFontDescription* font;
    cairo_font_options_t* options;
    double resolution;
    PangoLanguage* language;
    double height;
  };
  static constexpr std::size_t kMostFonts = 16;

  static bool same_options(const cairo_font_options_t* a, const cairo_font_options_t* b) {
    // Two contexts without options match; one with and one without do not.
    if (a == nullptr || b == nullptr) return a == b;
    return cairo_font_options_equal(a, b) != 0;
  }

  static double measure(PangoContext* context) {
    PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
    if (metrics == nullptr) return 0;
    const double height = static_cast<double>(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    return height;
  }

  void clear() {
    for (Known& known : known_) {
      pango_font_description_free(known.font);
      if (known.options != nullptr) cairo_font_options_destroy(known.options);
    }
    known_.clear();
  }

  // Pango's serials are never zero, so the first lookup always takes over the real one.
  guint serial_ = 0;
  std::vector<Known> known_;
};

// One cache serves the labels of all sidebars, since the height depends on the font and not on the
// widget.
double font_height(GtkWidget* label) {
  static FontHeights heights;
  return heights.of(gtk_widget_get_pango_context(label));
}

vesk_geometry::Color text_colour(GtkWidget* widget) {
  GdkRGBA rgba{0, 0, 0, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {rgba.red, rgba.green, rgba.blue, rgba.alpha};
}

// Shows a template image in the tint, else in the text colour.
void show_image(GtkWidget* image, GdkPixbuf* source,
                const std::optional<vesk_spec::ink::Ink>* tint) {
  if (source == nullptr) {
    gtk_image_clear(GTK_IMAGE(image));
    return;
  }
  // The tint can be missing in two ways: a null pointer when the column is shorter than the items,
  // or an empty optional when the item has none. Both fall back to the text colour.
  const vesk_geometry::Color colour =
      tint != nullptr && tint->has_value() ? ink_colour(**tint) : text_colour(image);
  GdkPixbuf* coloured = template_of(source, colour);
  // When no coloured copy can be made the source is shown in its own colours, so the icon does not
  // vanish.
  GdkTexture* texture = gdk_texture_new_for_pixbuf(coloured != nullptr ? coloured : source);
  gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE(texture));
  // The image holds its own reference to the texture, so the local one is released.
  g_object_unref(texture);
  if (coloured != nullptr) g_object_unref(coloured);
}

// The badge and the icon follow the title's font: the badge two points smaller (at least 9),
// the icon sized so that its artwork spans about the font's height, never enlarged.
void fit(CellParts& parts) {
  // Depends on what the caller has set up: the badge and icon must have their visible flags, and
  // icon_source must be in place, as hidden or empty parts are passed over. The title's font is
  // read even when there is neither.
  parts.title_points = font_points(parts.title);
  if (gtk_widget_get_visible(parts.badge)) {
    // 11 stands in when the title's font size is not known.
    const double wanted = badge_point_size(parts.title_points > 0 ? parts.title_points : 11.0);
    // Skips building the attribute list when the size is unchanged.
    if (wanted != parts.badge_points) {
      parts.badge_points = wanted;
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_size_new_absolute(
                                             static_cast<int>(std::lround(wanted * PANGO_SCALE))));
      // Figures of equal width, so a count does not shift sideways as its digits change.
      pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
      gtk_label_set_attributes(GTK_LABEL(parts.badge), attributes);
      pango_attr_list_unref(attributes);
    }
  }
  if (parts.icon_source && gtk_widget_get_visible(parts.icon)) {
    // GtkImage takes a single pixel size for both directions, so the longer side is used and the
    // artwork keeps its proportions.
    const int natural = std::max(gdk_pixbuf_get_width(parts.icon_source.get()),
                                 gdk_pixbuf_get_height(parts.icon_source.get()));
    int side = natural;
    // Without a wanted side or a fitted frame the icon stays at its natural size.
    if (const auto wanted = icon_side(font_height(parts.title), parts.fill)) {
      const vesk_geometry::Rect frame{{0, 0},
                                      {static_cast<double>(natural), static_cast<double>(natural)}};
      if (const auto fitted = fitted_icon_frame(frame, *wanted)) {
        side = static_cast<int>(std::lround(fitted->size.width));
      }
    }
    parts.icon_side = std::max(side, 1);
    gtk_image_set_pixel_size(GTK_IMAGE(parts.icon), parts.icon_side);
  }
}

// Puts a cell into the state of one row. Cells are reused for headings and items alike, so each
// branch has to undo what the other may have left behind: visible parts, texts, the row's class
// and whether it can be selected. A row of -1 or one past the end shows as an empty heading.
void fill_cell(const SidebarData& data, CellParts& parts, std::int64_t row) {
  const MenuRow* menu_row =
      row >= 0 && static_cast<std::size_t>(row) < data.rows.size() ? &data.rows[row] : nullptr;
  parts.header = menu_row == nullptr || menu_row->header();
  // Two steps up: the holder's parent is the cell, and the cell's parent is the row widget GTK
  // makes. The style class belongs on the latter, as the style rules select `row`.
  GtkWidget* row_widget = parts.holder != nullptr ? gtk_widget_get_parent(parts.holder) : nullptr;
  if (row_widget != nullptr) row_widget = gtk_widget_get_parent(row_widget);
  // Cleared before the branch so that a cell turned into a heading does not keep the former item's
  // icon alive.
  parts.icon_source.reset();
  if (parts.header) {
    gtk_label_set_text(GTK_LABEL(parts.heading),
                       menu_row != nullptr ? menu_row->label.c_str() : "");
    gtk_widget_set_visible(parts.heading, TRUE);
    gtk_widget_set_visible(parts.title, FALSE);
    gtk_widget_set_visible(parts.holder, FALSE);
    gtk_widget_set_visible(parts.trailing, FALSE);
    update_ring(parts, std::nullopt);
    // A heading is neither chosen nor lit under the pointer.
    if (parts.item != nullptr) {
      gtk_list_item_set_selectable(parts.item, FALSE);
      gtk_list_item_set_activatable(parts.item, FALSE);
    }
    if (row_widget != nullptr) gtk_widget_add_css_class(row_widget, "vesk-sidebar-header");
    return;
  }
  // Rows that reach this point are not headings, so they carry an item.
  const std::size_t item = *menu_row->item;
  if (parts.item != nullptr) {
    gtk_list_item_set_selectable(parts.item, TRUE);
    gtk_list_item_set_activatable(parts.item, TRUE);
  }
  if (row_widget != nullptr) gtk_widget_remove_css_class(row_widget, "vesk-sidebar-header");
  gtk_widget_set_visible(parts.heading, FALSE);
  gtk_label_set_text(GTK_LABEL(parts.heading), "");
  gtk_widget_set_visible(parts.title, TRUE);
  gtk_label_set_text(GTK_LABEL(parts.title),
                     item < data.titles.size() ? data.titles[item].c_str() : "");
  const auto* badge = entry(data.badges, item);
  const bool has_badge = badge != nullptr && badge->has_value();
  gtk_label_set_text(GTK_LABEL(parts.badge), has_badge ? (*badge)->c_str() : "");
  gtk_widget_set_visible(parts.badge, has_badge);
  const auto* accessory = entry(data.accessories, item);
  const bool has_accessory = accessory != nullptr && *accessory;
  show_image(parts.accessory, has_accessory ? accessory->get() : nullptr,
             entry(data.accessory_tints, item));
  gtk_widget_set_visible(parts.accessory, has_accessory);
  // The box is hidden when both of its parts are, so that its margin and the spacing before it do
  // not shorten the title.
  gtk_widget_set_visible(parts.trailing, has_badge || has_accessory);

  const auto* icon = entry(data.icons, item);
  const bool has_icon = icon != nullptr && *icon;
  gtk_widget_set_visible(parts.holder, has_icon);
  gtk_widget_set_visible(parts.icon, has_icon);
  if (has_icon) {
    parts.icon_source = *icon;
    const auto* fill = entry(data.fills, item);
    parts.fill = fill != nullptr ? *fill : 1.0;
    show_image(parts.icon, icon->get(), entry(data.icon_tints, item));
  } else {
    gtk_image_clear(GTK_IMAGE(parts.icon));
  }
  // The steps from here run in a fixed order. Zeroing the size makes fit() set the badge anew,
  // fit() needs the visible flags and icon set above, and update_ring needs the icon's final
  // visibility.
  parts.badge_points = 0;
  fit(parts);
  update_ring(parts, has_icon ? request_of(data, item) : std::nullopt);
}

// Colours that follow the theme: template images and rings.
void recolour(GtkWidget* view) {
  // The table is keyed by the scrolled window while the callback gets the list view. Before
  // realize has registered the sidebar the lookup finds nothing, and the first fill picks the
  // right colours anyway.
  GtkWidget* handle = gtk_widget_get_ancestor(view, GTK_TYPE_SCROLLED_WINDOW);
  const auto data = data_of(handle);
  if (!data) return;
  for (const auto& [cell, item] : data->bound) {
    CellParts* parts = parts_of(cell);
    if (parts == nullptr || parts->header) continue;
    const std::int64_t row = position_of(*parts);
    if (row < 0 || static_cast<std::size_t>(row) >= data->rows.size()) continue;
    const std::size_t index = *data->rows[row].item;
    if (parts->icon_source) {
      // Starts from the uncoloured icon, so repeated theme changes do not pile up tints.
      show_image(parts->icon, parts->icon_source.get(), entry(data->icon_tints, index));
    }
    if (const auto* accessory = entry(data->accessories, index); accessory && *accessory) {
      show_image(parts->accessory, accessory->get(), entry(data->accessory_tints, index));
    }
    if (parts->ring != nullptr) gtk_widget_queue_draw(parts->ring);
  }
}

// ---- Drag and drop ----

void show_gap(SidebarData& data, std::optional<std::size_t> gap) {
  // The old mark goes first, so at most one row is marked and a call without a gap simply clears
  // it.
  if (data.gap_widget != nullptr) {
    gtk_widget_remove_css_class(data.gap_widget, "vesk-drop-above");
    gtk_widget_remove_css_class(data.gap_widget, "vesk-drop-below");
    g_object_unref(data.gap_widget);
    data.gap_widget = nullptr;
  }
  if (!gap) return;
  GtkWidget* best = nullptr;
  bool above = false;
  for (const auto& [cell, item] : data.bound) {
    const CellParts* parts = parts_of(cell);
    const std::int64_t row = parts != nullptr ? position_of(*parts) : -1;
    if (row < 0) continue;
    // Gap n lies above row n, so row n's upper edge is preferred and ends the search. Otherwise
    // the lower edge of row n - 1 serves: with five rows, gap 5 has no row 5 and is drawn below
    // row 4.
    if (static_cast<std::size_t>(row) == *gap) {
      best = gtk_widget_get_parent(cell);
      above = true;
      break;
    }
    if (static_cast<std::size_t>(row) + 1 == *gap) best = gtk_widget_get_parent(cell);
  }
  if (best == nullptr) return;
  gtk_widget_add_css_class(best, above ? "vesk-drop-above" : "vesk-drop-below");
  // The reference keeps the widget valid until the mark is removed, even if the list discards the
  // row during the drag.
  data.gap_widget = GTK_WIDGET(g_object_ref(best));
}

bool own_drop(const SidebarData& data, GdkDrop* drop) {
  // The null test matters: GDK gives no drag for a drop from another application, and with no drag
  // under way here the two nulls would compare equal.
  return data.drag != nullptr && gdk_drop_get_drag(drop) == data.drag;
}

void install_drop_target(const std::shared_ptr<SidebarData>& data) {
  const std::string type = row_drag_type();
  const char* types[] = {type.c_str(), nullptr};
  GdkContentFormats* formats = gdk_content_formats_new(types, 1);
  GtkDropTargetAsync* target = gtk_drop_target_async_new(formats, GDK_ACTION_MOVE);
  connect(
      target, "accept",
      +[](GtkDropTargetAsync*, GdkDrop* drop, gpointer link) -> gboolean {
        const auto data = lock(link);
        return data && own_drop(*data, drop);
      },
      data);
  // Serves both entering and moving. The answer tells GDK whether a drop is possible at this
  // point, and the gap is shown or cleared to match, so the mark never promises a place that is
  // refused.
  auto motion =
      +[](GtkDropTargetAsync*, GdkDrop* drop, double, double y, gpointer link) -> GdkDragAction {
    return vesk_process::ffi_guard::contain(static_cast<GdkDragAction>(0), [&]() -> GdkDragAction {
      const auto data = lock(link);
      if (!data) return static_cast<GdkDragAction>(0);
      const DropDecision decision = decide(data->scrolled, own_drop(*data, drop), data->drag_text,
                                           proposal_at(data->scrolled, y));
      if (decision.kind == DropDecision::Kind::refuse) {
        show_gap(*data, std::nullopt);
        return static_cast<GdkDragAction>(0);
      }
      show_gap(*data, decision.gap);
      return GDK_ACTION_MOVE;
    });
  };
  connect(target, "drag-enter", motion, data);
  connect(target, "drag-motion", motion, data);
  connect(
      target, "drag-leave",
      +[](GtkDropTargetAsync*, GdkDrop*, gpointer link) {
        if (const auto data = lock(link)) show_gap(*data, std::nullopt);
      },
      data);
  connect(
      target, "drop",
      +[](GtkDropTargetAsync*, GdkDrop* drop, double, double y, gpointer link) -> gboolean {
        return vesk_process::ffi_guard::contain(false, [&] {
          const auto data = lock(link);
          if (!data) return false;
          show_gap(*data, std::nullopt);
          // Copied, because accept_drop takes a view of the text and emits an event, and what that
          // event sets off may change the data.
          const std::string text = data->drag_text;
          const bool done = accept_drop(data->scrolled, own_drop(*data, drop), text,
                                        proposal_at(data->scrolled, y));
          // An accepted drop must be finished. An action of zero tells the source that nothing was
          // moved.
          gdk_drop_finish(drop, done ? GDK_ACTION_MOVE : static_cast<GdkDragAction>(0));
          return done;
        });
      },
      data);
  gtk_widget_add_controller(data->view, GTK_EVENT_CONTROLLER(target));
}

// The text a drag of `cell`'s row carries: none when the row is not one of the source's.
std::optional<std::string> drag_text_of(SidebarData& data, GtkWidget* cell) {
  const CellParts* parts = parts_of(cell);
  const std::int64_t row = parts != nullptr ? position_of(*parts) : -1;
  if (row < 0) return std::nullopt;
  return drag_payload(data.scrolled, static_cast<std::size_t>(row));
}

void end_drag(SidebarData& data) {
  show_gap(data, std::nullopt);
}

// The shared list helper does the drag handling; it is given this sidebar's functions for the
// text, the type and the clean-up at the end.
void add_drag_source(GtkWidget* cell, const std::shared_ptr<SidebarData>& data) {
  list::add_row_drag_source<SidebarData, drag_text_of, row_drag_type, end_drag>(cell, data);
}

// ---- The factory ----

void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  // Builds the widgets of a cell once; on_bind then fills them for each row the cell comes to
  // show. Nothing here may depend on a particular row.
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    auto* parts = new CellParts;
    parts->item = item;
    if (data) parts->link = data;
    GtkWidget* cell = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_add_css_class(cell, "vesk-sidebar-cell");
    parts->holder = gtk_overlay_new();
    parts->icon = gtk_image_new();
    gtk_overlay_set_child(GTK_OVERLAY(parts->holder), parts->icon);
    gtk_widget_set_valign(parts->holder, GTK_ALIGN_CENTER);
    parts->title = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(parts->title), 0);
    gtk_label_set_ellipsize(GTK_LABEL(parts->title), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(parts->title, TRUE);
    parts->heading = gtk_label_new("");
    gtk_widget_add_css_class(parts->heading, "heading");
    gtk_widget_add_css_class(parts->heading, "dim-label");
    gtk_label_set_xalign(GTK_LABEL(parts->heading), 0);
    gtk_label_set_ellipsize(GTK_LABEL(parts->heading), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(parts->heading, TRUE);
    // Title and heading share the same place in the box, and fill_cell shows one of the two.
    gtk_widget_set_visible(parts->heading, FALSE);
    parts->trailing = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_margin_end(parts->trailing, 6);
    parts->badge = gtk_label_new("");
    gtk_widget_add_css_class(parts->badge, "numeric");
    gtk_widget_add_css_class(parts->badge, "dim-label");
    gtk_label_set_xalign(GTK_LABEL(parts->badge), 1);
    parts->accessory = gtk_image_new();
    gtk_box_append(GTK_BOX(parts->trailing), parts->badge);
    gtk_box_append(GTK_BOX(parts->trailing), parts->accessory);
    gtk_box_append(GTK_BOX(cell), parts->holder);
    gtk_box_append(GTK_BOX(cell), parts->title);
    gtk_box_append(GTK_BOX(cell), parts->heading);
    gtk_box_append(GTK_BOX(cell), parts->trailing);
    // From here the cell owns the parts and deletes them when it is destroyed.
    g_object_set_qdata_full(G_OBJECT(cell), parts_quark(), parts,
                            [](gpointer p) { delete static_cast<CellParts*>(p); });
    list::set_item_cell(item, cell);
    // The cell is complete by now; without the data it merely gets no dragging and no menu.
    if (!data) return;
    add_drag_source(cell, data);
    // A secondary click shows the row's menu.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    connect(
        click, "pressed",
        +[](GtkGestureClick* gesture, int, double x, double y, gpointer link) {
          vesk_process::ffi_guard::contain([&] {
            const auto data = lock(link);
            GtkWidget* cell = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
            const CellParts* parts = parts_of(cell);
            // The row is looked up at the time of the click, as the cell may have been bound to
            // others since it was built.
            const std::int64_t row = parts != nullptr ? position_of(*parts) : -1;
            if (!data || row < 0) return;
            const auto menu = row_menu_model(data->scrolled, static_cast<std::size_t>(row));
            if (!menu) return;
            // Claimed only once there is a menu to show, so a secondary click on a heading or an
            // item without one is left to other handlers.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            input::show_menu_model(cell, {x, y}, G_MENU_MODEL(*menu), nullptr, nullptr);
            // row_menu_model hands over a reference, which ends here.
            g_object_unref(*menu);
          });
        },
        data);
    gtk_widget_add_controller(cell, GTK_EVENT_CONTROLLER(click));
  });
}

void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    GtkWidget* cell = gtk_list_item_get_child(item);
    CellParts* parts = parts_of(cell);
    if (!data || parts == nullptr) return;
    // Recorded while bound so that patches, theme changes and drags can find the visible rows.
    // Rows out of sight have no cell and are filled from the data when they are bound.
    data->bound[cell] = item;
    fill_cell(*data, *parts, position_of(*parts));
  });
}

void on_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    GtkWidget* cell = list::cell_of_item(item);
    // Done even when the data is gone: removing the ring also stops its tick callback, which would
    // otherwise go on for a cell out of use.
    if (CellParts* parts = parts_of(cell)) update_ring(*parts, std::nullopt);
    if (data) data->bound.erase(cell);
  });
}

// ---- Selection ----

std::optional<std::size_t> selected_row(const SidebarData& data) {
  const guint row = gtk_single_selection_get_selected(GTK_SINGLE_SELECTION(data.selection));
  if (row == GTK_INVALID_LIST_POSITION) return std::nullopt;
  return row;
}

std::optional<std::size_t> selected_item(const SidebarData& data) {
  const auto row = selected_row(data);
  // The row can lie outside `rows` while the two are out of step, between set_items and
  // reload_all. A heading has no item and so gives none as well.
  if (!row || *row >= data.rows.size()) return std::nullopt;
  return data.rows[*row].item;
}

// Selects the item's row, or nothing, without reporting it.
void select_item(SidebarData& data, std::optional<std::size_t> item) {
  // The selection model signals during the call below, so the flag is raised around it. Restoring
  // the former value instead of clearing it keeps an outer muted section, such as the one in
  // apply_patch, muted.
  const bool was_muted = std::exchange(data.echo_muted, true);
  // An item that has no row clears the selection, just as no item does.
  const auto row = item ? row_of_item(data.rows, *item) : std::nullopt;
  gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(data.selection),
                                    row ? static_cast<guint>(*row) : GTK_INVALID_LIST_POSITION);
  data.echo_muted = was_muted;
}

void on_selection_changed(GtkSelectionModel*, guint, guint, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data) return;
    const auto row = selected_row(*data);
    if (row && *row < data->rows.size() && data->rows[*row].item) {
      // Noted even when muted, so that focus_chosen_row also knows selections made by code. An
      // empty selection leaves the former value.
      data->last_chosen = data->rows[*row].item;
    }
    if (data->echo_muted) return;
    if (!row || *row >= data->rows.size()) return;
    // A header reports nothing.
    if (const auto item = data->rows[*row].item) {
      emit(data->node, Event(Event::Selected{static_cast<std::uint64_t>(*item)}));
    }
  });
}

// The rows as the keyboard sees them: items may be chosen, headers not. Choosing reports the
// item as a click does; the arrows and typed letters choose too, unless choosing opens another
// level of a stack.
list::RowKeys row_keys(const std::shared_ptr<SidebarData>& data) {
  // The callbacks live on with the widget's key handling, so they hold a weak pointer and answer
  // with "nothing" once the sidebar is forgotten.
  const std::weak_ptr<SidebarData> weak = data;
  list::RowKeys keys;
  keys.count = [weak]() -> std::uint64_t {
    const auto data = weak.lock();
    return data ? data->rows.size() : 0;
  };
  keys.choosable = [weak](std::uint64_t row) {
    const auto data = weak.lock();
    return data && row < data->rows.size() && data->rows[row].item.has_value();
  };
  keys.position = [](GtkWidget* cell) -> std::int64_t {
    const CellParts* parts = parts_of(cell);
    return parts != nullptr ? position_of(*parts) : -1;
  };
  keys.cells = list::bound_cells_of(weak);
  keys.selected = [weak]() -> std::optional<std::uint64_t> {
    const auto data = weak.lock();
    if (!data) return std::nullopt;
    const auto row = selected_row(*data);
    if (!row) return std::nullopt;
    return *row;
  };
  keys.choose = [weak](std::uint64_t row) {
    const auto data = weak.lock();
    if (!data || row >= data->rows.size() || !data->rows[row].item) return;
    // Selecting the selected row again changes nothing in the model and sends no signal, so the
    // event is emitted directly.
    if (selected_row(*data) == row) {
      // Chosen already (the views may have been left since): reported again.
      emit(data->node, Event(Event::Selected{static_cast<std::uint64_t>(*data->rows[row].item)}));
      return;
    }
    // No event is emitted here: the change comes back through on_selection_changed, which reports
    // it once.
    gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(data->selection),
                                      static_cast<guint>(row));
  };
  keys.mode = [weak] {
    const auto data = weak.lock();
    if (!data) return list::ArrowMode::Gtk;
    // Where choosing opens another level, arrows that choose would leave the list at the first key
    // press, so they only move the focus there.
    return panes::opens_level(data->scrolled) ? list::ArrowMode::Focus : list::ArrowMode::Choose;
  };
  // Typing finds an item by its title, as in an outline (a sidebar with sections is one).
  keys.type_text = [weak](std::uint64_t row) -> std::string {
    const auto data = weak.lock();
    if (!data || row >= data->rows.size() || !data->rows[row].item) return {};
    const std::size_t item = *data->rows[row].item;
    return item < data->titles.size() ? data->titles[item] : std::string();
  };
  return keys;
}

// ---- Reloads ----

void fill_bound(SidebarData& data) {
  for (const auto& [cell, item] : data.bound) {
    if (CellParts* parts = parts_of(cell)) fill_cell(data, *parts, position_of(*parts));
  }
}

// Shows the rows again: the row objects are placeholders, so rows that stay are refilled where
// they are bound and only a difference in number changes the model (a large one resets it).
void reload_all(SidebarData& data) {
  // Removing or resetting rows can move or clear the selection, which is not the user's doing.
  // Callers set the wanted selection afterwards with select_item.
  const bool was_muted = std::exchange(data.echo_muted, true);
  const guint old = list::row_model_count(data.model);
  const guint now = static_cast<guint>(data.rows.size());
  constexpr guint kStepwise = 64;
  // From 10 rows to 12 the difference is 2 and two rows are inserted; from 10 to 100 it is 90,
  // above 64, and the model is reset. The larger count always comes first in the subtraction
  // because guint would wrap below zero.
  if (old == 0 || (now > old ? now - old : old - now) > kStepwise) {
    list::row_model_reset(data.model, now);
  } else {
    // Works from the end, so the positions still to be removed stay valid.
    for (guint row = old; row > now; --row) list::row_model_remove(data.model, row - 1);
    for (guint row = old; row < now; ++row) list::row_model_insert(data.model, row);
    // Rows that stay are not bound again, so their cells would go on showing the former items.
    // After a reset the list binds its cells anew and this is not needed.
    fill_bound(data);
  }
  ++data.reloads;
  data.echo_muted = was_muted;
}

// Refreshes the bound cell of one row (rows not shown are filled when they are bound).
void reload_row(SidebarData& data, std::size_t row) {
  data.reloaded_rows.push_back(row);
  for (const auto& [cell, item] : data.bound) {
    CellParts* parts = parts_of(cell);
    if (parts != nullptr && position_of(*parts) == static_cast<std::int64_t>(row)) {
      fill_cell(data, *parts, static_cast<std::int64_t>(row));
    }
  }
}

void set_progress(SidebarData& data, const std::vector<props::NavMenuPatch::RowProgress>& rows) {
  // The requests have to be read before the list is replaced, as they are what the new ones are
  // compared with.
  std::vector<std::optional<Request>> old;
  old.reserve(data.titles.size());
  for (std::size_t item = 0; item < data.titles.size(); ++item) {
    old.push_back(request_of(data, item));
  }
  data.progress.clear();
  for (const auto& ring : rows) {
    data.progress.push_back({static_cast<std::size_t>(ring.row), ring.fraction});
  }
  // Only rings that changed are touched, and only in cells that are bound.
  for (const auto& [cell, item] : data.bound) {
    CellParts* parts = parts_of(cell);
    if (parts == nullptr || parts->header) continue;
    const std::int64_t row = position_of(*parts);
    if (row < 0 || static_cast<std::size_t>(row) >= data.rows.size()) continue;
    const std::size_t index = *data.rows[row].item;
    const auto now = request_of(data, index);
    // An item still at 0.4 is left alone, one that goes from 0.4 to 0.5 is redrawn.
    if (index < old.size() && old[index] == now) continue;
    // An item without an icon gets no ring, as there is nothing to draw it over.
    update_ring(*parts, parts->icon_source ? now : std::nullopt);
  }
}

void install_css() {
  static bool installed = false;
  // Without a display the flag stays unset, so a later sidebar tries again. After the first
  // success the style applies to the whole display and must not be added twice.
  if (installed || gdk_display_get_default() == nullptr) return;
  installed = true;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider,
                                  "listview.vesk-sidebar > row.vesk-drop-above { box-shadow: inset "
                                  "0 2px @accent_color; }\n"
                                  "listview.vesk-sidebar > row.vesk-drop-below { box-shadow: inset "
                                  "0 -2px @accent_color; }\n"
                                  // A section's heading is no row to choose: never lit.
                                  "listview.vesk-sidebar > row.vesk-sidebar-header,\n"
                                  "listview.vesk-sidebar > row.vesk-sidebar-header:hover,\n"
                                  "listview.vesk-sidebar > row.vesk-sidebar-header:active {\n"
                                  "  background: none; }\n",
                                  -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace

// Includes the application's identifier, so rows dragged in one application do not match the type
// another one accepts.
std::string row_drag_type() {
  return std::string(vesk_process::storage::bundle_identifier()) + ".vesk.nav-row";
}

// Builds the widgets and ties them to the data. The order matters: handlers are connected before
// the first reload fills the model, `scrolled` is set before the key callbacks that use it, and
// the data enters the table last, which is when the public functions start to recognise the
// handle.
GtkWidget* realize(vesk_spec::NodeId node, const props::NavMenuProps& p) {
  install_css();
  auto data = std::make_shared<SidebarData>();
  data->node = node;
  set_items(*data, p.rows);
  data->movable = p.rows.movable;
  data->keeps_order = p.rows.sorted;
  data->regroup = p.regroup;
  data->model = list::row_model_new();
  // The selection takes over the reference it is given, so an extra one is made and the data keeps
  // its own. The list view is treated the same way below; the factory is handed over entirely.
  GtkSingleSelection* single = gtk_single_selection_new(G_LIST_MODEL(g_object_ref(data->model)));
  // Otherwise GTK would select the first row by itself. Together with the next call this allows a
  // sidebar with nothing chosen.
  gtk_single_selection_set_autoselect(single, FALSE);
  gtk_single_selection_set_can_unselect(single, TRUE);
  data->selection = GTK_SELECTION_MODEL(single);

  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  connect(factory, "setup", on_setup, data);
  connect(factory, "bind", on_bind, data);
  connect(factory, "unbind", on_unbind, data);
  GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(g_object_ref(data->selection)), factory);
  gtk_widget_add_css_class(view, "navigation-sidebar");
  gtk_widget_add_css_class(view, "vesk-sidebar");
  data->view = view;
  connect(data->selection, "selection-changed", on_selection_changed, data);
  install_drop_target(data);
  follow_appearance(view, recolour);

  GtkWidget* scrolled = gtk_scrolled_window_new();
  // No sideways scrolling: the list is held to the window's width, and long titles are shortened
  // with an ellipsis.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  gtk_widget_add_css_class(scrolled, "vesk-sidebar-scroll");
  data->scrolled = scrolled;
  list::attach_row_keys(scrolled, view, row_keys(data));

  reload_all(*data);
  // The first fill is not counted as a reload.
  data->reloads = 0;
  if (p.selected) select_item(*data, static_cast<std::size_t>(*p.selected));
  // The table takes over the pointer, so `data` is empty from here on.
  sidebars()[scrolled] = std::move(data);
  // Badges and icons follow the titles when the desktop's text size changes.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    // Bound to the scrolled window because the settings object outlives it; the connection ends
    // when the window is finalised.
    g_signal_connect_object(
        settings, "notify::gtk-xft-dpi", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer handle) {
          vesk_process::ffi_guard::contain([&] {
            for (GtkWidget* cell : bound_widgets(static_cast<GtkWidget*>(handle))) {
              refit_cell(cell);
            }
          });
        }),
        scrolled, static_cast<GConnectFlags>(0));
  }
  return scrolled;
}

bool is_sidebar(GtkWidget* handle) {
  return data_of(handle) != nullptr;
}

GtkWidget* list_view_of(GtkWidget* handle) {
  const auto data = data_of(handle);
  return data ? data->view : nullptr;
}

void apply_patch(GtkWidget* handle, const props::NavMenuPatch& patch) {
  const auto data = data_of(handle);
  if (!data) return;
  if (const auto* columns = std::get_if<props::NavMenuPatch::Columns>(&patch)) {
    data->movable = columns->rows.movable;
    data->keeps_order = columns->rows.sorted;
    set_items(*data, columns->rows);
    // Covers both branches, including the calls inside that raise and restore the flag themselves.
    const bool was_muted = std::exchange(data->echo_muted, true);
    // This path does not touch the model, so it suits patches that keep the number and order of
    // rows. Otherwise the model would no longer match the rows.
    if (columns->changed_rows) {
      // Only the named items' rows are refreshed; the selection stays.
      for (const std::uint64_t item : *columns->changed_rows) {
        if (const auto row = row_of_item(data->rows, static_cast<std::size_t>(item))) {
          reload_row(*data, *row);
        }
      }
    } else {
      reload_all(*data);
      select_item(
          *data, columns->selected ? std::optional<std::size_t>(*columns->selected) : std::nullopt);
    }
    data->echo_muted = was_muted;
    items_changed(handle);
  } else if (const auto* rows = std::get_if<props::NavMenuPatch::Rows>(&patch)) {
    // Read before set_items replaces the rows, as the selected position is translated through
    // them. It is kept as an item: if a new heading moves item 2 from row 3 to row 4, item 2 is
    // still the one selected.
    const auto kept = selected_item(*data);
    data->movable = rows->rows.movable;
    data->keeps_order = rows->rows.sorted;
    set_items(*data, rows->rows);
    reload_all(*data);
    select_item(*data, kept);
    items_changed(handle);
  } else if (const auto* icon = std::get_if<props::NavMenuPatch::RowIcon>(&patch)) {
    const std::size_t item = static_cast<std::size_t>(icon->row);
    // An icon for an item that does not exist is ignored. For one that does, the columns below may
    // be too short and are extended first.
    if (item >= data->titles.size()) return;
    if (data->icons.size() <= item) data->icons.resize(item + 1);
    if (data->fills.size() <= item) data->fills.resize(item + 1, 1.0);
    std::vector<std::optional<std::string>> names{icon->icon};
    const std::vector<Pixbuf> images = resolve_icons(names);
    data->icons[item] = images.front();
    // Goes through the same cache as a full update, so an icon switched back and forth is measured
    // once per name.
    data->fills[item] = icon_fills(names, images).front();
    if (const auto row = row_of_item(data->rows, item)) reload_row(*data, *row);
  } else if (const auto* select = std::get_if<props::NavMenuPatch::Select>(&patch)) {
    select_item(*data, select->row ? std::optional<std::size_t>(*select->row) : std::nullopt);
    // A stack titles the level of the chosen item.
    items_changed(handle);
  } else if (const auto* progress = std::get_if<props::NavMenuPatch::Progress>(&patch)) {
    set_progress(*data, progress->rows);
  }
}

vesk_geometry::Size measure(GtkWidget*, const vesk_spec::SizeProposal& proposal) {
  return menu_size(proposal.width, proposal.height);
}

// After this the handle is no longer a sidebar to the public functions, and the handlers still
// connected find their weak pointers expired. The local pointer keeps the data until the function
// returns, so the table is not being changed while it is destroyed.
void forget(GtkWidget* handle) {
  const auto data = data_of(handle);
  if (!data) return;
  show_gap(*data, std::nullopt);
  sidebars().erase(handle);
}

// Accepts the sidebar itself or a widget around it and answers for the first one found, depth
// first. The titles are a copy.
std::optional<std::pair<std::vector<std::string>, vesk_spec::NodeId>> menu_titles(GtkWidget* view) {
  if (view == nullptr) return std::nullopt;
  if (const auto data = data_of(view)) return std::pair(data->titles, data->node);
  for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (auto found = menu_titles(child)) return found;
  }
  return std::nullopt;
}

namespace {

// The data of the first sidebar from `view` down, depth first.
std::shared_ptr<SidebarData> first_below(GtkWidget* view) {
  if (view == nullptr) return nullptr;
  if (auto data = data_of(view)) return data;
  for (GtkWidget* child = gtk_widget_get_first_child(view); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (auto data = first_below(child)) return data;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> selected_title(GtkWidget* view) {
  const auto data = first_below(view);
  if (!data) return std::nullopt;
  const std::optional<std::size_t> item = selected_item(*data);
  if (!item || *item >= data->titles.size()) return std::nullopt;
  return data->titles[*item];
}

void set_items_hook(std::function<void(GtkWidget*)> the_hook) {
  hook() = std::move(the_hook);
}

void items_changed(GtkWidget* handle) {
  if (!is_sidebar(handle) || !hook()) return;
  // Runs a copy, so a hook that replaces itself while running does not destroy the function being
  // executed.
  const auto run = hook();
  vesk_process::ffi_guard::contain([&] { run(handle); });
}

std::optional<Probe> probe(GtkWidget* handle) {
  const auto data = data_of(handle);
  if (!data) return std::nullopt;
  return Probe{data->rows, selected_row(*data), data->reloads, data->reloaded_rows};
}

// Focus usually sits on a row widget and not on the list view, hence the test for descendants.
bool holds(GtkWidget* view, GtkWidget* focus) {
  const auto data = first_below(view);
  return data != nullptr && focus != nullptr &&
         (focus == data->view || gtk_widget_is_ancestor(focus, data->view));
}

bool focus_chosen_row(GtkWidget* view) {
  const auto data = first_below(view);
  if (data == nullptr) return false;
  auto row = selected_row(*data);
  // With nothing selected the item chosen last is used, translated through the current rows
  // because its row may have moved. This returns the keyboard to where it was after going back up
  // a stack.
  if (!row && data->last_chosen) row = row_of_item(data->rows, *data->last_chosen);
  if (!row) return false;
  for (const auto& [cell, item] : data->bound) {
    if (gtk_list_item_get_position(item) != *row) continue;
    // The row widget around the cell takes the focus (the cell itself is not focusable).
    GtkWidget* row_widget = gtk_widget_get_parent(cell);
    // Only a row that is visible and mapped can take the focus. A row scrolled out of sight has no
    // bound cell, so the function then answers false without scrolling to it.
    return row_widget != nullptr && gtk_widget_is_drawable(row_widget) &&
           gtk_widget_grab_focus(row_widget);
  }
  return false;
}

GtkListItem* item_of_cell(GtkWidget* cell) {
  const CellParts* parts = parts_of(cell);
  return parts != nullptr ? parts->item : nullptr;
}

// A copy, so that callers may change cells without walking the live table. The order is arbitrary;
// bound_cells gives them sorted by row.
std::vector<GtkWidget*> bound_widgets(GtkWidget* handle) {
  std::vector<GtkWidget*> cells;
  if (const auto data = data_of(handle)) {
    for (const auto& [cell, item] : data->bound) cells.push_back(cell);
  }
  return cells;
}

std::vector<std::pair<std::size_t, GtkWidget*>> bound_cells(GtkWidget* handle) {
  std::vector<std::pair<std::size_t, GtkWidget*>> cells;
  if (const auto data = data_of(handle)) {
    for (const auto& [cell, item] : data->bound) {
      const CellParts* parts = parts_of(cell);
      const std::int64_t row = parts != nullptr ? position_of(*parts) : -1;
      if (row >= 0) cells.emplace_back(static_cast<std::size_t>(row), cell);
    }
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

std::optional<CellProbe> cell_probe(GtkWidget* cell) {
  const CellParts* parts = parts_of(cell);
  if (parts == nullptr) return std::nullopt;
  CellProbe seen;
  seen.header = parts->header;
  // Reads whichever label the cell is using, as the other may hold an old text.
  seen.title = gtk_label_get_text(GTK_LABEL(parts->header ? parts->heading : parts->title));
  if (gtk_widget_get_visible(parts->badge))
    seen.badge = gtk_label_get_text(GTK_LABEL(parts->badge));
  seen.badge_points = parts->badge_points;
  seen.title_points = parts->title_points;
  seen.icon = parts->icon_source != nullptr && gtk_widget_get_visible(parts->icon);
  seen.icon_side = seen.icon ? parts->icon_side : 0;
  seen.accessory = gtk_widget_get_visible(parts->accessory);
  seen.ring_widget = parts->ring;
  if (const RingState* state = ring_state(parts->ring)) {
    seen.ring = RingProbe{ring_extent_of(state->request),
                          state->request.spinning,
                          state->tick != 0,
                          state->draws,
                          state->stroke,
                          state->fill};
  }
  return seen;
}

void refit_cell(GtkWidget* cell) {
  if (CellParts* parts = parts_of(cell)) {
    // Forces the badge's attributes to be built again, even when the computed size comes out the
    // same.
    parts->badge_points = 0;
    fit(*parts);
  }
}

std::optional<std::string> drag_payload(GtkWidget* handle, std::size_t row) {
  const auto data = data_of(handle);
  if (!data) return std::nullopt;
  return sidebar::drag_payload(data->rows, data->movable, row);
}

// Changes nothing, so the drag handler can call it on every movement. accept_drop uses the same
// rules, and a drop therefore does what the gap showed.
DropDecision decide(GtkWidget* handle, bool from_this_sidebar,
                    std::optional<std::string_view> payload, DropProposal proposal) {
  const auto data = data_of(handle);
  if (!data) return {};
  const DropContext context{data->rows, data->movable, data->keeps_order, data->regroup};
  return decide_drop(context, from_this_sidebar, payload, proposal);
}

// Moves no rows itself. It emits an event with the decision, and the list changes when a patch
// with the new order arrives. The result says whether the drop counts as taken.
bool accept_drop(GtkWidget* handle, bool from_this_sidebar, std::optional<std::string_view> payload,
                 DropProposal proposal) {
  const auto data = data_of(handle);
  if (!data) return false;
  const DropDecision decision = decide(handle, from_this_sidebar, payload, proposal);
  switch (decision.kind) {
    case DropDecision::Kind::refuse:
      return false;
    case DropDecision::Kind::no_change:
      // Taken, but with nothing to report: the row is back where it was.
      return true;
    case DropDecision::Kind::reorder:
      emit(data->node, Event(Event::RowMoved{decision.from, decision.to}));
      return true;
    case DropDecision::Kind::regroup: {
      std::optional<std::uint64_t> before;
      if (decision.before) before = *decision.before;
      emit(data->node, Event(Event::RowDropped{before, decision.from, decision.to}));
      return true;
    }
  }
  return false;
}

// Takes y in the list view's coordinates and answers either "onto a heading" with its row or
// "between rows" with a gap. Take row 3 at y 100 with a height of 40. For an item, y 115 is in the
// upper half and gives gap 3, y 125 gives gap 4. For a heading, y from 110 up to 130 means onto
// it, and its outer quarters act as gaps.
DropProposal proposal_at(GtkWidget* handle, double y) {
  const auto data = data_of(handle);
  if (!data) return {false, -1};
  for (const auto& [cell, item] : data->bound) {
    const CellParts* parts = parts_of(cell);
    const std::int64_t row = parts != nullptr ? position_of(*parts) : -1;
    GtkWidget* row_widget = gtk_widget_get_parent(cell);
    graphene_rect_t bounds;
    if (row < 0 || row_widget == nullptr ||
        !gtk_widget_compute_bounds(row_widget, data->view, &bounds)) {
      continue;
    }
    const double top = bounds.origin.y, height = bounds.size.height;
    // The lower edge is excluded, so a point on the border of two rows belongs to the lower one.
    if (y < top || y >= top + height) continue;
    const double inside = y - top;
    if (parts->header && inside >= height / 4 && inside < height * 3 / 4) return {true, row};
    return {false, inside < height / 2 ? row : row + 1};
  }
  // No bound row lies under the pointer, as in the empty space below the last one. What becomes of
  // that is left to decide().
  return {false, -1};
}

// The caller owns the returned menu and must release it. Headings and items without entries give
// none, so no empty menu opens.
std::optional<GMenu*> row_menu_model(GtkWidget* handle, std::size_t row) {
  const auto data = data_of(handle);
  if (!data || row >= data->rows.size() || data->rows[row].header()) return std::nullopt;
  const auto* menu = entry(data->menus, *data->rows[row].item);
  if (menu == nullptr || menu->empty()) return std::nullopt;
  return build_menu(*menu, nullptr);
}

}  // namespace vesk_toolkit_gtk::sidebar
