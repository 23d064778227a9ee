#include "text_heights.hpp"

#include <algorithm>
#include <utility>

#include "vesk_process/ffi_guard.hpp"

namespace vesk_toolkit_gtk {

namespace {

// Widths whose line heights are kept: the area's own and the few the layout proposes beside it.
constexpr std::size_t kWidthsKept = 3;

int line_of(const GtkTextIter* at) {
  return gtk_text_iter_get_line(at);
}

}  // namespace

// An edit is seen three times: before GTK makes it (its first and last line in the text as it
// is), at the buffer's "changed" (the text is the new one; whoever measures on "changed" must get
// the new height, so this handler is connected before theirs) and after it (in case no "changed"
// came). Between the first and the second the kept heights still describe the text as it is.
TextHeights::TextHeights(GtkTextBuffer* buffer) : buffer_(GTK_TEXT_BUFFER(g_object_ref(buffer))) {
  handlers_[0] =
      g_signal_connect(buffer_, "insert-text",
                       G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter* at, char*, int, gpointer self) {
                         vesk_process::ffi_guard::contain([&] {
                           static_cast<TextHeights*>(self)->edit_begins(line_of(at), line_of(at));
                         });
                       }),
                       this);
  handlers_[1] = g_signal_connect(
      buffer_, "delete-range",
      G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer self) {
        vesk_process::ffi_guard::contain([&] {
          static_cast<TextHeights*>(self)->edit_begins(std::min(line_of(start), line_of(end)),
                                                       std::max(line_of(start), line_of(end)));
        });
      }),
      this);
  // Swapped: the handler is given only the data, whatever the signal's arguments.
  const auto ended = +[](gpointer self) {
    vesk_process::ffi_guard::contain([&] { static_cast<TextHeights*>(self)->edit_ended(); });
  };
  handlers_[2] = g_signal_connect_swapped(buffer_, "changed", G_CALLBACK(ended), this);
  handlers_[3] = g_signal_connect_data(buffer_, "insert-text", G_CALLBACK(ended), this, nullptr,
                                       GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
  handlers_[4] = g_signal_connect_data(buffer_, "delete-range", G_CALLBACK(ended), this, nullptr,
                                       GConnectFlags(G_CONNECT_SWAPPED | G_CONNECT_AFTER));
}

TextHeights::~TextHeights() {
  for (const gulong handler : handlers_) g_signal_handler_disconnect(buffer_, handler);
  forget_all();
  g_object_unref(buffer_);
}

void TextHeights::edit_begins(int first, int last) {
  // An edit made from inside another one's handlers: the two cannot be told apart.
  if (edit_) confused_ = true;
  edit_ = Edit{first, last, gtk_text_buffer_get_line_count(buffer_)};
}

void TextHeights::edit_ended() {
  if (!edit_) return;
  const Edit edit = *edit_;
  edit_.reset();
  if (confused_) {
    confused_ = false;
    forget_all();
    return;
  }
  // GTK splits and joins lines only inside an edit: the lines before its first and after its last
  // are the same lines, with the same text, as before it; what lies between is new.
  const int lines_now = gtk_text_buffer_get_line_count(buffer_);
  const int kept_after = edit.lines_before - 1 - edit.last;
  const int count = edit.last - edit.first + 1;
  const int with = lines_now - edit.first - kept_after;
  if (with < 0 || kept_after < 0) {
    forget_all();
    return;
  }
  for (AtWidth& at : widths_) {
    if (static_cast<int>(at.lines.size()) != edit.lines_before) {
      at.lines.assign(static_cast<std::size_t>(lines_now), kUnknown);
      at.known = 0;
      continue;
    }
    replace_lines(at, edit.first, count, with);
  }
}

void TextHeights::replace_lines(AtWidth& at, int first, int count, int with) {
  const auto from = at.lines.begin() + first;
  for (auto line = from; line != from + count; ++line) {
    if (*line != kUnknown) at.known -= *line;
  }
  if (with <= count) {
    std::fill(from, from + with, kUnknown);
    at.lines.erase(from + with, from + count);
  } else {
    std::fill(from, from + count, kUnknown);
    at.lines.insert(from + count, static_cast<std::size_t>(with - count), kUnknown);
  }
}

void TextHeights::forget_all() {
  for (AtWidth& at : widths_) pango_font_description_free(at.font);
  widths_.clear();
}

int TextHeights::height(GtkWidget* widget, const PangoFontDescription* font, double width) {
  laid_out_ = 0;
  const int pango_width = static_cast<int>(std::clamp(width, 1.0, 1e6) * PANGO_SCALE);
  PangoContext* context = gtk_widget_get_pango_context(widget);
  const guint serial = pango_context_get_serial(context);
  const auto found = std::find_if(widths_.begin(), widths_.end(), [&](const AtWidth& at) {
    return at.width == pango_width && at.context_serial == serial &&
           pango_font_description_equal(at.font, font);
  });
  if (found == widths_.end()) {
    if (widths_.size() >= kWidthsKept) {
      pango_font_description_free(widths_.back().font);
      widths_.pop_back();
    }
    widths_.insert(widths_.begin(),
                   AtWidth{pango_width, serial, pango_font_description_copy(font), {}, 0});
  } else {
    std::rotate(widths_.begin(), found, found + 1);
  }
  AtWidth& at = widths_.front();
  const int lines = gtk_text_buffer_get_line_count(buffer_);
  if (static_cast<int>(at.lines.size()) != lines) {
    at.lines.assign(static_cast<std::size_t>(lines), kUnknown);
    at.known = 0;
  }
  PangoLayout* layout = nullptr;
  for (int line = 0; line < lines; ++line) {
    std::int32_t& height = at.lines[static_cast<std::size_t>(line)];
    if (height != kUnknown) continue;
    if (layout == nullptr) {
      layout = pango_layout_new(context);
      pango_layout_set_font_description(layout, font);
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_width(layout, pango_width);
    }
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_line(buffer_, &start, line);
    GtkTextIter end = start;
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    char* text = gtk_text_iter_get_visible_text(&start, &end);
    pango_layout_set_text(layout, text, -1);
    g_free(text);
    int pango_height = 0;
    pango_layout_get_size(layout, nullptr, &pango_height);
    height = std::max(pango_height, 0);
    at.known += height;
    ++laid_out_;
  }
  if (layout != nullptr) g_object_unref(layout);
  // Whole pixels, rounded up, as Pango gives the height of the text laid out at once.
  return static_cast<int>((at.known + PANGO_SCALE - 1) / PANGO_SCALE);
}

}  // namespace vesk_toolkit_gtk
