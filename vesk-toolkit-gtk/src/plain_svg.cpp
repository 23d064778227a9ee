// Plain vector files drawn with cairo (see plain_svg.hpp). The reader is strict: anything it
// does not know makes it give up, so that what it draws is what the general loader would draw.
#include "plain_svg.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk_toolkit_gtk {

namespace plain_svg_detail {

// Upper bound frame() puts on a file's own width and height. With no requested size the surface
// takes the file's size, so this also limits the memory one file can ask for.
constexpr double kLargestSide = 16384.0;

// These four are the white space of XML. std::isspace would also accept vertical tab and form feed
// and would depend on the locale.
bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && space(text[at])) ++at;
}

// An SVG number at `at` (sign, digits, fraction, exponent); none when there is none.
std::optional<double> number(std::string_view text, std::size_t& at) {
  // The scan moves a copy, and `at` advances only on success, so a caller that gets none still
  // stands where the number should have been.
  std::size_t end = at;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const std::size_t digits_from = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  bool any = end > digits_from;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fraction_from = ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Digits on either side of the point are enough: "5." and ".5" pass, a lone "." or "-" does
    // not.
    any = any || end > fraction_from;
  }
  if (!any) return std::nullopt;
  // The "e" belongs to the number only when digits follow it. "2e3" reads as 2000, while "1em"
  // reads as 1 and leaves "em" for the caller to refuse.
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t exponent_digits = exponent;
    while (exponent < text.size() && text[exponent] >= '0' && text[exponent] <= '9') ++exponent;
    if (exponent > exponent_digits) end = exponent;
  }
  std::size_t from = at;
  // std::from_chars takes a leading minus but not a plus, so the plus is stepped over first.
  if (text[from] == '+') ++from;
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data() + from, text.data() + end, value);
  // A value outside the range of double, such as 1e999, is reported as an error here and refused.
  if (error != std::errc() || stop != text.data() + end || !std::isfinite(value)) {
    return std::nullopt;
  }
  at = end;
  return value;
}

// A whole attribute value that is one number, optionally in "px".
std::optional<double> length(std::string_view value) {
  std::size_t at = 0;
  skip_space(value, at);
  auto read = number(value, at);
  if (!read) return std::nullopt;
  // The unit must touch the number: "12px" passes, but "12 px" and "12em" leave text over and fail
  // the check for the end of the value.
  if (value.substr(at).starts_with("px")) at += 2;
  skip_space(value, at);
  if (at != value.size()) return std::nullopt;
  return read;
}

// Channels run from 0 to 1, as cairo takes them. The default is black, which is also what SVG
// fills with when no fill is given.
struct Colour {
  double r = 0, g = 0, b = 0;
  bool none = false;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes three lower-case keywords and the "#rgb" and "#rrggbb" forms. Other names and functions
// such as rgb() give none, which makes the whole file be refused.
std::optional<Colour> colour(std::string_view value) {
  if (value == "none") return Colour{0, 0, 0, true};
  if (value == "black") return Colour{};
  if (value == "white") return Colour{1, 1, 1, false};
  if (!value.starts_with('#') || (value.size() != 4 && value.size() != 7)) return std::nullopt;
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (value.size() == 4) {
      const int digit = hex_digit(value[1 + i]);
      if (digit < 0) return std::nullopt;
      // A short digit stands for itself twice, and d * 16 + d is d * 17: in "#f80" the parts
      // become 255, 136 and 0.
      parts[i] = digit * 17;
    } else {
      const int high = hex_digit(value[1 + 2 * i]);
      const int low = hex_digit(value[2 + 2 * i]);
      if (high < 0 || low < 0) return std::nullopt;
      parts[i] = high * 16 + low;
    }
  }
  return Colour{parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, false};
}

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

std::optional<std::string_view> attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes) {
    if (key == name) return value;
  }
  return std::nullopt;
}

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

// The attributes of a start tag up to its ">" or "/>"; `empty` tells which. None on any
// departure from plain attributes (no entities, no "<" in values, no repeats).
std::optional<Attributes> attributes(std::string_view text, std::size_t& at, bool& empty) {
  // Names and values are views into `text`, so they are valid only while the caller's buffer is.
  Attributes read;
  while (true) {
    const std::size_t before = at;
    skip_space(text, at);
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '>') {
      ++at;
      empty = false;
      return read;
    }
    if (text.substr(at).starts_with("/>")) {
      at += 2;
      empty = true;
      return read;
    }
    if (at == before) return std::nullopt;  // attributes are separated by white space
    const std::size_t name_from = at;
    while (at < text.size() && name_character(text[at])) ++at;
    const std::string_view name = text.substr(name_from, at - name_from);
    if (name.empty()) return std::nullopt;
    skip_space(text, at);
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    ++at;
    skip_space(text, at);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    const char quote = text[at++];
    const std::size_t close = text.find(quote, at);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(at, close - at);
    if (value.find_first_of("&<") != std::string_view::npos) return std::nullopt;
    // XML forbids repeated attributes, and attribute() would find only the first of them while the
    // loops over the list would see both.
    if (attribute(read, name)) return std::nullopt;
    read.emplace_back(name, value);
    at = close + 1;
  }
}

// Skips white space, comments and (once, first) the XML declaration; false on a comment that
// does not end.
bool skip_misc(std::string_view text, std::size_t& at, bool declaration_allowed) {
  // Loops because comments and white space may alternate in any number. It also returns true at
  // the end of the text or at something it does not know, so the caller must check what stands at
  // `at`.
  while (true) {
    skip_space(text, at);
    if (declaration_allowed && text.substr(at).starts_with("<?xml")) {
      const std::size_t end = text.find("?>", at);
      if (end == std::string_view::npos) return false;
      at = end + 2;
      declaration_allowed = false;
      continue;
    }
    if (text.substr(at).starts_with("<!--")) {
      // The search starts behind the four characters of the opener, so that its own dashes cannot
      // count as part of the end mark.
      const std::size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    return true;
  }
}

struct Paint {
  Colour fill;
  double alpha = 1;
  cairo_fill_rule_t rule = CAIRO_FILL_RULE_WINDING;
};

// The attributes every shape may carry besides its geometry.
constexpr std::array<std::string_view, 5> kPaintAttributes = {"fill", "fill-rule", "opacity",
                                                              "fill-opacity", "id"};

bool paint_attribute(std::string_view name) {
  return std::find(kPaintAttributes.begin(), kPaintAttributes.end(), name) !=
         kPaintAttributes.end();
}

// Reads the paint attributes and passes over names it does not know. Refusing those is left to
// draw_shape() and read_geometry(), which know the geometry names of each element.
std::optional<Paint> paint(const Attributes& attributes) {
  Paint made;
  for (const auto& [name, value] : attributes) {
    if (name == "fill") {
      auto read = colour(value);
      if (!read) return std::nullopt;
      made.fill = *read;
    } else if (name == "fill-rule") {
      if (value == "evenodd") {
        made.rule = CAIRO_FILL_RULE_EVEN_ODD;
      } else if (value != "nonzero") {
        return std::nullopt;
      }
    } else if (name == "opacity" || name == "fill-opacity") {
      auto read = length(value);
      // length() accepts a "px" suffix, which has no meaning for an opacity.
      if (!read || value.ends_with("px")) return std::nullopt;
      // Both opacities multiply into one alpha: 0.5 and 0.5 give 0.25. This holds because a shape
      // here has a fill and nothing else; with a stroke, "opacity" would have to apply to the two
      // together.
      made.alpha *= std::clamp(*read, 0.0, 1.0);
    }
  }
  return made;
}

// Builds the path data on the context; false on anything malformed (as the general loader
// draws nothing past an error, a malformed path is left to it).
class PathReader {
 public:
  PathReader(cairo_t* cr, std::string_view data) : cr_(cr), data_(data) {}

  // Runs one command per turn. Numbers without a new letter repeat the last command, except that a
  // repeated move becomes a line: "M0 0 10 0 10 10" moves to (0,0), then draws lines to (10,0) and
  // (10,10).
  bool read() {
    char command = 0;
    bool first = true;
    while (true) {
      separators();
      // Data that ends before any command counts as malformed, so an empty "d" returns false.
      if (at_ >= data_.size()) return !first;
      const char c = data_[at_];
      if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
        command = c;
        ++at_;
      } else if (command == 0 || command == 'z' || command == 'Z') {
        return false;
      } else if (command == 'M') {
        command = 'L';
      } else if (command == 'm') {
        command = 'l';
      }
      // Path data has to open with a move. A relative one works too, since the current point
      // starts at (0,0).
      if (first && command != 'M' && command != 'm') return false;
      first = false;
      if (!step(command)) return false;
    }
  }

 private:
  void separators() {
    while (at_ < data_.size() && (space(data_[at_]) || data_[at_] == ',')) ++at_;
  }

  bool value(double& out) {
    separators();
    // Numbers need no separator where the next one cannot continue the last: "10-5" gives 10 and
    // -5, and "1.5.5" gives 1.5 and .5.
    auto read = number(data_, at_);
    if (!read) return false;
    out = *read;
    return true;
  }

  // A flag is exactly one character, so it may run into what follows: "0110" after the rotation is
  // flag 0, flag 1 and the number 10. number() would read it as 110.
  bool flag(bool& out) {
    separators();
    if (at_ >= data_.size() || (data_[at_] != '0' && data_[at_] != '1')) return false;
    out = data_[at_++] == '1';
    return true;
  }

  template <std::size_t N>
  bool values(std::array<double, N>& out) {
    for (double& v : out) {
      if (!value(v)) return false;
    }
    return true;
  }

  void line(double x, double y) {
    cairo_line_to(cr_, x, y);
    x_ = x;
    y_ = y;
  }

  // Adds a cubic curve in absolute coordinates and keeps its second control point, which a
  // following S mirrors. Quadratic curves come through here as well, after conversion.
  void curve(double x1, double y1, double x2, double y2, double x, double y) {
    cairo_curve_to(cr_, x1, y1, x2, y2, x, y);
    control_x_ = x2;
    control_y_ = y2;
    x_ = x;
    y_ = y;
  }

  // Converts SVG's arc, given by its two end points, into the centre and angles cairo needs. (x,
  // y) is absolute; the start is the current point.
  void arc(double rx, double ry, double degrees, bool large, bool sweep, double x, double y) {
    const double x1 = x_;
    const double y1 = y_;
    // The current point moves before the early returns, so a skipped or straightened arc still
    // leaves it at the end point.
    x_ = x;
    y_ = y;
    if (x1 == x && y1 == y) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
      cairo_line_to(cr_, x, y);
      return;
    }
    const double phi = degrees * std::numbers::pi / 180.0;
    // Half the vector from end to start, turned into the ellipse's own axes, where the remaining
    // steps can ignore the rotation.
    const double cos_phi = std::cos(phi);
    const double sin_phi = std::sin(phi);
    const double dx = (x1 - x) / 2;
    const double dy = (y1 - y) / 2;
    const double x1p = cos_phi * dx + sin_phi * dy;
    const double y1p = -sin_phi * dx + cos_phi * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Above 1 the ellipse is too small to reach both points, and it grows just enough. With radii
    // 5 from (0,0) to (20,0), lambda is 4 and both radii become 10.
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After that growth the numerator should be zero but rounding can push it slightly below, and
    // the square root would then give NaN.
    double coefficient = denominator == 0 ? 0 : std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses pass through both points, and the sign picks the centre. From (10,0) to (0,10)
    // with radii 10, large 0 and sweep 1, the coefficient stays 1 and the centre comes out at
    // (0,0).
    if (large == sweep) coefficient = -coefficient;
    const double cxp = coefficient * rx * y1p / ry;
    const double cyp = -coefficient * ry * x1p / rx;
    const double cx = cos_phi * cxp - sin_phi * cyp + (x1 + x) / 2;
    const double cy = sin_phi * cxp + cos_phi * cyp + (y1 + y) / 2;
    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    const double theta = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // atan2 gives the shorter turn, so a full turn is added or taken off when its direction
    // disagrees with the sweep flag. A quarter turn of pi/2 with sweep 0 becomes -3 pi/2.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    // Cairo transforms points as they join the path, so a unit circle under this matrix becomes
    // the ellipse. The matrix must be put back before the next point, which is in the shape's
    // coordinates again.
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    cairo_translate(cr_, cx, cy);
    cairo_rotate(cr_, phi);
    cairo_scale(cr_, rx, ry);
    // cairo_arc raises an end angle that lies below the start by full turns, so a negative turn
    // needs the other call to run backwards.
    if (delta > 0) {
      cairo_arc(cr_, 0, 0, 1, theta, theta + delta);
    } else {
      cairo_arc_negative(cr_, 0, 0, 1, theta, theta + delta);
    }
    cairo_set_matrix(cr_, &saved);
  }

  // Reads the numbers of one command and adds it to the path. Relative commands differ only in the
  // offset (ox, oy), which is taken from the current point before it changes.
  bool step(char command) {
    const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
    const double ox = relative ? x_ : 0;
    const double oy = relative ? y_ : 0;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    // Swapped before the switch, so that S and T see the command before them while this one is
    // already stored for the next.
    const char previous = std::exchange(previous_, upper);
    switch (upper) {
      case 'M': {
        std::array<double, 2> v{};
        if (!values(v)) return false;
        // The start of the subpath is kept because a later Z brings the current point back to it.
        x_ = start_x_ = ox + v[0];
        y_ = start_y_ = oy + v[1];
        cairo_move_to(cr_, x_, y_);
        return true;
      }
      case 'L': {
        std::array<double, 2> v{};
        if (!values(v)) return false;
        line(ox + v[0], oy + v[1]);
        return true;
      }
      case 'H': {
        double v = 0;
        if (!value(v)) return false;
        line(ox + v, y_);
        return true;
      }
      case 'V': {
        double v = 0;
        if (!value(v)) return false;
        line(x_, oy + v);
        return true;
      }
      case 'C': {
        std::array<double, 6> v{};
        if (!values(v)) return false;
        curve(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
        return true;
      }
      case 'S': {
        std::array<double, 4> v{};
        if (!values(v)) return false;
        // The first control point mirrors the last one only after another cubic: at (10,10) with
        // the last control at (8,14) it is (12,6). After any other command it is the current
        // point.
        const bool after_curve = previous == 'C' || previous == 'S';
        const double x1 = after_curve ? 2 * x_ - control_x_ : x_;
        const double y1 = after_curve ? 2 * y_ - control_y_ : y_;
        curve(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        return true;
      }
      case 'Q':
      case 'T': {
        double qx = 0;
        double qy = 0;
        double x = 0;
        double y = 0;
        if (upper == 'Q') {
          std::array<double, 4> v{};
          if (!values(v)) return false;
          qx = ox + v[0];
          qy = oy + v[1];
          x = ox + v[2];
          y = oy + v[3];
        } else {
          std::array<double, 2> v{};
          if (!values(v)) return false;
          const bool after_quad = previous == 'Q' || previous == 'T';
          qx = after_quad ? 2 * x_ - quad_x_ : x_;
          qy = after_quad ? 2 * y_ - quad_y_ : y_;
          x = ox + v[0];
          y = oy + v[1];
        }
        // Stored for T as well, so a chain of T commands mirrors each derived control point in
        // turn.
        quad_x_ = qx;
        quad_y_ = qy;
        // Cairo has only cubic curves. The same quadratic results when each cubic control point
        // lies two thirds of the way from its end point to the quadratic one.
        curve(x_ + 2.0 / 3.0 * (qx - x_), y_ + 2.0 / 3.0 * (qy - y_), x + 2.0 / 3.0 * (qx - x),
              y + 2.0 / 3.0 * (qy - y), x, y);
        return true;
      }
      case 'A': {
        std::array<double, 3> radii{};
        bool large = false;
        bool sweep = false;
        std::array<double, 2> end{};
        // The offset applies to the end point alone; radii and rotation are the same in both forms
        // of the command.
        if (!values(radii) || !flag(large) || !flag(sweep) || !values(end)) return false;
        arc(radii[0], radii[1], radii[2], large, sweep, ox + end[0], oy + end[1]);
        return true;
      }
      case 'Z':
        cairo_close_path(cr_);
        x_ = start_x_;
        y_ = start_y_;
        return true;
      // read() lets any letter through as a command, and unknown ones are refused here.
      default:
        return false;
    }
  }

  cairo_t* cr_;
  std::string_view data_;
  std::size_t at_ = 0;
  double x_ = 0, y_ = 0;
  double start_x_ = 0, start_y_ = 0;
  // Meaningful only straight after a command of the same family; `previous_` decides whether it
  // may be used.
  double control_x_ = 0, control_y_ = 0;
  double quad_x_ = 0, quad_y_ = 0;
  char previous_ = 0;
};

// One shape, drawn; false when it is not a plain shape.
// Reads a shape's geometry: each attribute named in `names` into the same place of `values`
// (unset ones stay 0); any other attribute must be a paint attribute. False when one is not, or
// when a geometry value is not a length.
template <std::size_t N>
bool read_geometry(const Attributes& attributes, const std::array<std::string_view, N>& names,
                   std::array<double, N>& values) {
  for (const auto& [name, value] : attributes) {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) {
      if (!paint_attribute(name)) return false;
      continue;
    }
    auto read = length(value);
    if (!read) return false;
    // The position in `names` is the position in `values`: for a circle, "r" is third and lands in
    // values[2].
    values[static_cast<std::size_t>(found - names.begin())] = *read;
  }
  return true;
}

// Checks and paints one shape in the coordinates set by the caller. False may come after part of a
// path is built, or after earlier shapes are painted, so the caller has to drop the whole image.
bool draw_shape(cairo_t* cr, std::string_view element, const Attributes& attributes) {
  auto made = paint(attributes);
  if (!made) return false;
  cairo_new_path(cr);
  if (element == "path") {
    for (const auto& [name, value] : attributes) {
      if (name != "d" && !paint_attribute(name)) return false;
    }
    const auto data = attribute(attributes, "d");
    if (!data) return false;
    if (!PathReader(cr, *data).read()) return false;
  } else if (element == "circle") {
    std::array<double, 3> v{};
    if (!read_geometry(attributes, {"cx", "cy", "r"}, v)) return false;
    // A negative size is refused, while a zero size is valid and draws nothing.
    if (v[2] < 0) return false;
    if (v[2] > 0) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, v[0], v[1], v[2], 0, 2 * std::numbers::pi);
      cairo_close_path(cr);
    }
  } else if (element == "rect") {
    std::array<double, 4> v{};
    if (!read_geometry(attributes, {"x", "y", "width", "height"}, v)) return false;
    if (v[2] < 0 || v[3] < 0) return false;
    if (v[2] > 0 && v[3] > 0) cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
  } else {
    return false;
  }
  // Tested only after the geometry is read, so an invisible shape with malformed data still makes
  // the file be refused.
  if (made->fill.none || made->alpha <= 0) {
    cairo_new_path(cr);
    return true;
  }
  cairo_set_fill_rule(cr, made->rule);
  cairo_set_source_rgba(cr, made->fill.r, made->fill.g, made->fill.b, made->alpha);
  cairo_fill(cr);
  return true;
}

// The file's own size and the rectangle of drawing coordinates it shows. frame() returns one only
// with whole sides of at least 1 and a box of positive width and height, so later divisions and
// casts to int hold.
struct Frame {
  double width = 0, height = 0;  // the file's own size
  double box_x = 0, box_y = 0, box_width = 0, box_height = 0;
};

std::optional<Frame> frame(const Attributes& attributes) {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::array<double, 4>> box;
  for (const auto& [name, value] : attributes) {
    if (name == "width" || name == "height") {
      auto read = length(value);
      if (!read) return std::nullopt;
      (name == "width" ? width : height) = *read;
    } else if (name == "viewBox") {
      std::array<double, 4> v{};
      std::size_t at = 0;
      for (double& part : v) {
        while (at < value.size() && (space(value[at]) || value[at] == ',')) ++at;
        auto read = number(value, at);
        if (!read) return std::nullopt;
        part = *read;
      }
      skip_space(value, at);
      // The box size later divides the image size to give the scale, so zero and negative sizes
      // are refused.
      if (at != value.size() || v[2] <= 0 || v[3] <= 0) return std::nullopt;
      box = v;
    } else if (name == "xmlns") {
      if (value != "http://www.w3.org/2000/svg") return std::nullopt;
    } else if (name != "version" && name != "id") {
      return std::nullopt;
    }
  }
  if (width.has_value() != height.has_value()) return std::nullopt;
  if (!width && !box) return std::nullopt;
  Frame made;
  // Without width and height the view box gives the size: "0 0 24 24" makes a 24 by 24 file.
  made.width = width ? *width : (*box)[2];
  made.height = height ? *height : (*box)[3];
  // Whole pixels only: the general loader's rounding of other sizes is left to it.
  for (const double side : {made.width, made.height}) {
    if (side < 1 || side > kLargestSide || side != std::floor(side)) return std::nullopt;
  }
  const std::array<double, 4> v = box ? *box : std::array{0.0, 0.0, made.width, made.height};
  made.box_x = v[0];
  made.box_y = v[1];
  made.box_width = v[2];
  made.box_height = v[3];
  return made;
}

// The size the general loader gives a file of this size asked to fit a square of `pixels`.
std::pair<int, int> fitted(int width, int height, int pixels) {
  if (pixels <= 0) return {width, height};
  int w = pixels;
  int h = pixels;
  // The longer side gets `pixels` and the other follows, rounded: 40 by 20 at 16 gives 16 by 8. A
  // very thin file could round to 0, hence the minimum of 1 below.
  if (static_cast<double>(height) * pixels > static_cast<double>(width) * pixels) {
    w = static_cast<int>(0.5 + static_cast<double>(width) * pixels / height);
  } else {
    h = static_cast<int>(0.5 + static_cast<double>(height) * pixels / width);
  }
  return {std::max(w, 1), std::max(h, 1)};
}

// Copies the surface into a new pixbuf, which the caller owns. Cairo keeps 32-bit words with
// colours multiplied by alpha; a pixbuf wants separate R, G, B, A bytes with plain colours.
GdkPixbuf* pixbuf_of(cairo_surface_t* surface) {
  // Cairo requires a flush before its pixels are read directly, as drawing may still be pending.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* source = cairo_image_surface_get_data(surface);
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  if (pixbuf == nullptr) return nullptr;
  guchar* target = gdk_pixbuf_get_pixels(pixbuf);
  const int target_stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    // Each library pads its rows in its own way, so the two strides are applied separately.
    const auto* in = reinterpret_cast<const std::uint32_t*>(source + static_cast<std::ptrdiff_t>(y) * stride);
    guchar* out = target + static_cast<std::ptrdiff_t>(y) * target_stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = in[x];
      const std::uint32_t a = p >> 24U;
      const auto unpremultiply = [a](std::uint32_t c) {
        // Adding a / 2 rounds to nearest: alpha 128 with a stored 64 gives (16320 + 64) / 128 =
        // 128. Fully transparent pixels have no colour to recover and would divide by zero.
        return static_cast<guchar>(a == 0 ? 0 : (c * 255 + a / 2) / a);
      };
      out[4 * x + 0] = unpremultiply((p >> 16U) & 0xFFU);
      out[4 * x + 1] = unpremultiply((p >> 8U) & 0xFFU);
      out[4 * x + 2] = unpremultiply(p & 0xFFU);
      out[4 * x + 3] = static_cast<guchar>(a);
    }
  }
  return pixbuf;
}

struct Shape {
  std::string_view element;
  Attributes attributes;
};

}  // namespace plain_svg_detail

// Parses the whole text first and creates a surface only when its structure is accepted; colours
// and geometry are checked while drawing. Returns a new pixbuf that the caller must unref, or null
// as soon as something is refused.
GdkPixbuf* plain_svg_image(std::string_view text, int pixels) {
  using namespace plain_svg_detail;
  std::size_t at = 0;
  if (!skip_misc(text, at, true)) return nullptr;
  // The white space is required so that a longer name beginning with "svg" does not match.
  if (!text.substr(at).starts_with("<svg") || at + 4 >= text.size() || !space(text[at + 4])) {
    return nullptr;
  }
  at += 4;
  bool empty = false;
  auto root = attributes(text, at, empty);
  if (!root || empty) return nullptr;
  const auto own = frame(*root);
  if (!own) return nullptr;
  std::vector<Shape> shapes;
  while (true) {
    if (!skip_misc(text, at, false)) return nullptr;
    if (text.substr(at).starts_with("</svg")) {
      at += 5;
      skip_space(text, at);
      if (at >= text.size() || text[at] != '>') return nullptr;
      ++at;
      break;
    }
    // Character data between elements ends the reading here, since only a tag may follow.
    if (at >= text.size() || text[at] != '<') return nullptr;
    ++at;
    const std::size_t name_from = at;
    while (at < text.size() && name_character(text[at])) ++at;
    const std::string_view element = text.substr(name_from, at - name_from);
    if (element != "path" && element != "circle" && element != "rect") return nullptr;
    auto read = attributes(text, at, empty);
    if (!read) return nullptr;
    // The long form with an end tag may hold only white space and comments, so a shape with child
    // elements is refused.
    if (!empty) {
      if (!skip_misc(text, at, false)) return nullptr;
      const std::string close = "</" + std::string(element);
      if (!text.substr(at).starts_with(close)) return nullptr;
      at += close.size();
      skip_space(text, at);
      if (at >= text.size() || text[at] != '>') return nullptr;
      ++at;
    }
    shapes.push_back(Shape{element, std::move(*read)});
  }
  // Nothing but comments and white space may follow the root element.
  if (!skip_misc(text, at, false) || at != text.size()) return nullptr;

  const auto [width, height] =
      fitted(static_cast<int>(own->width), static_cast<int>(own->height), pixels);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo returns an error surface rather than null, so the status is what tells, and even that
  // surface is destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  // The view box (the file's own size when it has none) centred in the image at one scale for
  // both axes (the default "xMidYMid meet"), as the general loader draws at any size.
  const double scale = std::min(width / own->box_width, height / own->box_height);
  // Calls made later act on points first: the box origin is taken off, the result is scaled, then
  // the margin is added. Another order would scale the margin or shift by the wrong amount.
  cairo_translate(cr, (width - own->box_width * scale) / 2, (height - own->box_height * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -own->box_x, -own->box_y);
  bool drawn = true;
  // Document order matters, since later shapes paint over earlier ones.
  for (const Shape& shape : shapes) {
    if (!draw_shape(cr, shape.element, shape.attributes)) {
      drawn = false;
      break;
    }
  }
  // An error on a cairo context sticks, so one test covers all the drawing. It has to come before
  // the context is destroyed.
  const bool failed = cairo_status(cr) != CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // The surface outlives the context and is released only after its pixels have been copied.
  GdkPixbuf* pixbuf = drawn && !failed ? pixbuf_of(surface) : nullptr;
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace vesk_toolkit_gtk
