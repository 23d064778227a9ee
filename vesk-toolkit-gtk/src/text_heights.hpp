// The height of a text buffer's text laid out at a width, line by line as the text view lays it
// out (the sum is what one Pango layout of the whole text gives), kept per line: an edit has only
// the lines it touched laid out again, so that a key typed into a long note costs one paragraph's
// layout rather than the whole note's. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vesk_toolkit_gtk {

class TextHeights {
 public:
  // Follows the buffer's edits from now on (holding a reference to it).
  explicit TextHeights(GtkTextBuffer* buffer);
  ~TextHeights();
  TextHeights(const TextHeights&) = delete;
  TextHeights& operator=(const TextHeights&) = delete;

  // The height in pixels of the buffer's visible text in `font`, through `widget`'s Pango
  // context, wrapped at words (or characters, where a word is wider) at `width` pixels (at least
  // one). The heights of a few widths are kept; a change of the font or of the context (the
  // desktop's resolution, font options) lays everything out again.
  int height(GtkWidget* widget, const PangoFontDescription* font, double width);
  // How many lines the last call of `height` laid out (for tests).
  std::size_t lines_laid_out() const { return laid_out_; }

 private:
  // The line heights at one width, in Pango units; kUnknown where a line is still to be laid out.
  struct AtWidth {
    int width = 0;
    guint context_serial = 0;
    PangoFontDescription* font = nullptr;
    std::vector<std::int32_t> lines;
    std::int64_t known = 0;  // the sum of the heights not kUnknown
  };
  // The lines an edit is about to touch, from its first line to its last, in the text before it.
  struct Edit {
    int first = 0;
    int last = 0;
    int lines_before = 0;
  };
  static constexpr std::int32_t kUnknown = -1;

  void edit_begins(int first, int last);
  void edit_ended();
  void forget_all();
  static void replace_lines(AtWidth& at, int first, int count, int with);

  GtkTextBuffer* buffer_;
  gulong handlers_[5] = {};
  std::vector<AtWidth> widths_;  // the last one used first
  std::optional<Edit> edit_;
  bool confused_ = false;  // an edit began inside another: everything is laid out again
  std::size_t laid_out_ = 0;
};

}  // namespace vesk_toolkit_gtk
