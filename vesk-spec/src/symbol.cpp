/*
 * Holds the fixed table behind the symbol set and answers every query from it, using the symbol's
 * value as an index. The plain getters hand out views of string literals, so their results stay
 * valid for the whole run. Two further steps build on them: the outline is wrapped into an SVG
 * document in memory, and that document is then written to a file named after the symbol. A symbol
 * without an outline gives an empty optional at each of these stages, so callers can use one
 * fallback for it.
 */
#include "vesk_spec/symbol.hpp"

#include <array>

#include "private_dir.hpp"

namespace vesk_spec {
namespace {

// One row of the table. A row's position is its key, so a new symbol needs its row at the position
// of its enum value. Missing rows at the end would still compile, as rows with blank names and no
// outline, while too many rows would be rejected.
struct SymbolInfo {
  std::string_view name;
  // Not unique: Open and Folder both use folder, and Group and Tabs both use square.on.square, so
  // this name cannot be mapped back to one symbol.
  std::string_view platform_name;
  // Absent for Tabs, Book and History, which have a platform name but no drawing here.
  std::optional<std::string_view> outline;
};

// Name, platform symbol name and outline of every symbol, in symbol order. The outlines are drawn
// on a 24 by 24 grid and filled with the even-odd rule, so inner contours cut holes.
constexpr std::array<SymbolInfo, kSymbolCount> kSymbols = {{
    {"Add", "plus", "M11 5h2v6h6v2h-6v6h-2v-6H5v-2h6z"},
    {"Remove", "minus", "M5 11h14v2H5z"},
    {"Delete", "trash", "M9 3h6v2h5v2H4V5h5zM6 8h12l-1 13H7zM9.5 10v8H11v-8zM13 10v8h1.5v-8z"},
    {"Edit", "pencil", "M4 16L14 6l4 4L8 20l-5 1zM15.5 4.5L17 3l4 4-1.5 1.5z"},
    {"New", "square.and.pencil", "M4 6h9v2H6v10h10v-5h2v7H4zM11 13l8-8 2 2-8 8-3 1z"},
    {"Open", "folder", "M2 5h7l2 2h9v2H5.5L2 17zM6.5 11H23l-4.5 9H2z"},
    {"Save", "square.and.arrow.down",
     "M4 12h2v7h12v-7h2v9H4zM11 3h2v9l3-3 1.4 1.4-5.4 5.4-5.4-5.4L8 9l3 3z"},
    {"Print", "printer",
     "M7 3h10v4h-2V5H9v2H7zM3 8h18v9h-2v-4H5v4H3zM17 10h2v1.5h-2zM7 15h10v6H7zM9 17v2h6v-2z"},
    {"Refresh", "arrow.clockwise", "M12 5a8 8 0 1 0 6.93 4l-1.73 1A6 6 0 1 1 12 7v3l4-4-4-4z"},
    {"Search", "magnifyingglass",
     "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.7 14.3l6 6-1.4 "
     "1.4-6-6z"},
    {"Share", "square.and.arrow.up",
     "M4 10h4v2H6v7h12v-7h-2v-2h4v11H4zM11 17V6.2l-3 3-1.4-1.4L12 2.4l5.4 5.4-1.4 1.4-3-3V17z"},
    {"Settings", "gearshape",
     "M10.2 4.2l.2-2.6h3.2l.2 2.6 2.4 1 2-1.7 2.3 2.3-1.7 2 1 2.4 2.6.2v3.2l-2.6.2-1 2.4 1.7 2-2.3 "
     "2.3-2-1.7-2.4 1-.2 2.6h-3.2l-.2-2.6-2.4-1-2 1.7-2.3-2.3 1.7-2-1-2.4-2.6-.2v-3.2l2.6-.2 "
     "1-2.4-1.7-2 2.3-2.3 2 1.7zM12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 1 0 0-7z"},
    {"Info", "info.circle",
     "M12 2a10 10 0 1 0 0 20 10 10 0 1 0 0-20zm0 1.5a8.5 8.5 0 1 1 0 17 8.5 8.5 0 1 1 0-17zM11 "
     "10.5h2V17h-2zm1-4.2a1.2 1.2 0 1 0 0 2.4 1.2 1.2 0 1 0 0-2.4z"},
    {"Star", "star", "M12 2.3l2.7 6.8 7.3.5-5.6 4.6 1.8 7.1-6.2-3.9-6.2 3.9 1.8-7.1L2 9.6l7.3-.5z"},
    {"Bookmark", "bookmark", "M6 2h12v20l-6-4-6 4z"},
    {"Back", "chevron.backward", "M15.4 4.6L8 12l7.4 7.4-1.4 1.4L5.2 12 14 3.2z"},
    {"Forward", "chevron.forward", "M8.6 4.6L16 12l-7.4 7.4 1.4 1.4 8.8-8.8L10 3.2z"},
    {"Up", "chevron.up", "M4.6 15.4L12 8l7.4 7.4 1.4-1.4L12 5.2 3.2 14z"},
    {"Down", "chevron.down", "M4.6 8.6L12 16l7.4-7.4 1.4 1.4-8.8 8.8L3.2 10z"},
    {"Home", "house", "M12 3l9 8h-2v10h-5v-6h-4v6H5V11H3z"},
    {"Sidebar", "sidebar.leading", "M3 4h18v16H3zM5 6v12h4V6zM11 6v12h8V6z"},
    {"Filter", "line.3.horizontal.decrease", "M3 6h18v2H3zM6 11h12v2H6zM9 16h6v2H9z"},
    {"Sort", "arrow.up.arrow.down",
     "M8 3l4.5 4.5-1.4 1.4L9 6.8V20H7V6.8L4.9 8.9 3.5 7.5zM16 21l-4.5-4.5 1.4-1.4 2.1 "
     "2.1V4h2v13.2l2.1-2.1 1.4 1.4z"},
    {"More", "ellipsis",
     "M5 10a2 2 0 1 0 0 4 2 2 0 1 0 0-4zm7 0a2 2 0 1 0 0 4 2 2 0 1 0 0-4zm7 0a2 2 0 1 0 0 4 2 2 0 "
     "1 0 0-4z"},
    {"Play", "play.fill", "M8 5l11 7-11 7z"},
    {"Pause", "pause.fill", "M7 5h3.5v14H7zM13.5 5H17v14h-3.5z"},
    {"Stop", "stop.fill", "M6 6h12v12H6z"},
    {"Camera", "camera",
     "M3 7h4l2-3h6l2 3h4v13H3zM12 9a4.5 4.5 0 1 0 0 9 4.5 4.5 0 1 0 0-9zm0 2a2.5 2.5 0 1 0 0 5 2.5 "
     "2.5 0 1 0 0-5z"},
    {"Code", "chevron.left.forwardslash.chevron.right",
     "M8.4 6.6L3 12l5.4 5.4 1.4-1.4-4-4 4-4zM15.6 6.6L21 12l-5.4 5.4-1.4-1.4 4-4-4-4zM13.1 "
     "4h1.8l-4 16H9.1z"},
    {"Light", "sun.max",
     "M12 7.8a4.2 4.2 0 1 0 0 8.4 4.2 4.2 0 1 0 0-8.4zM18.5 11H22v2h-3.5zM17.3 15.9l2.5 2.5-1.4 "
     "1.4-2.5-2.5zM11 18.5h2V22h-2zM6.7 15.9l1.4 1.4-2.5 2.5-1.4-1.4zM2 11h3.5v2H2zM5.6 4.2l2.5 "
     "2.5-1.4 1.4-2.5-2.5zM11 2h2v3.5h-2zM18.4 4.2l1.4 1.4-2.5 2.5-1.4-1.4z"},
    {"Dark", "moon", "M9.83 3.58a9 9 0 1 0 10.09 10.09A7.5 7.5 0 0 1 9.83 3.58z"},
    {"Auto", "circle.lefthalf.filled",
     "M12 2a10 10 0 1 0 0 20 10 10 0 1 0 0-20zm0 1.5a8.5 8.5 0 1 1 0 17 8.5 8.5 0 1 1 0-17zM12 5a7 "
     "7 0 0 0 0 14z"},
    {"ZoomIn", "plus.magnifyingglass",
     "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.7 14.3l6 6-1.4 "
     "1.4-6-6zM9 7h2v2h2v2h-2v2H9v-2H7V9h2z"},
    {"ZoomOut", "minus.magnifyingglass",
     "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.7 14.3l6 6-1.4 "
     "1.4-6-6zM7 9h6v2H7z"},
    {"ZoomReset", "1.magnifyingglass",
     "M10 3a7 7 0 1 0 0 14 7 7 0 1 0 0-14zm0 2a5 5 0 1 1 0 10 5 5 0 1 1 0-10zM15.7 14.3l6 6-1.4 "
     "1.4-6-6zM9.2 7.2l1.8-.9h.8V14h-1.6V8.5l-1 .4z"},
    {"Undo", "arrow.uturn.backward", "M3 9l5-5v4h6a6 6 0 0 1 0 12H9v-2h5a4 4 0 0 0 0-8H8v4z"},
    {"Redo", "arrow.uturn.forward", "M21 9l-5-5v4h-6a6 6 0 0 0 0 12h5v-2h-5a4 4 0 0 1 0-8h6v4z"},
    {"Copy", "doc.on.doc", "M8 2h12v14h-2V4H8zM4 7h12v15H4zM6 9v11h8V9z"},
    {"Cut", "scissors",
     "M6 14.8a3.2 3.2 0 1 0 0 6.4 3.2 3.2 0 1 0 0-6.4zm0 1.5a1.7 1.7 0 1 1 0 3.4 1.7 1.7 0 1 1 "
     "0-3.4zM18 14.8a3.2 3.2 0 1 0 0 6.4 3.2 3.2 0 1 0 0-6.4zm0 1.5a1.7 1.7 0 1 1 0 3.4 1.7 1.7 0 "
     "1 1 0-3.4zM7.2 14.7l8.1-12.2 1.4.9-8.2 12.2zM16.8 14.7L8.7 2.5l-1.4.9 8.2 12.2z"},
    {"Paste", "doc.on.clipboard", "M5 4h4v2h6V4h4v18H5zM7 8v12h10V8zM9.5 2h5v4h-5z"},
    {"Mail", "envelope", "M2 5h20v14H2zM5.5 7l6.5 4.9L18.5 7zM4 8.3V17h16V8.3l-8 6z"},
    {"Folder", "folder", "M2 5h7l2 2h11v13H2zM4 9v9h16V9z"},
    {"Document", "doc", "M5 2h9l5 5v15H5zM7 4v16h10V9h-5V4z"},
    {"Check", "checkmark", "M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z"},
    {"Close", "xmark",
     "M6.4 5l5.6 5.6L17.6 5 19 6.4 13.4 12l5.6 5.6-1.4 1.4-5.6-5.6L6.4 19 5 17.6l5.6-5.6L5 6.4z"},
    {"Warning", "exclamationmark.triangle",
     "M12 2l11 19H1zM12 6L4.5 19h15zM11 10h2v5h-2zM11 16h2v2h-2z"},
    {"Rectangle", "rectangle", "M3 5h18v14H3zM5 7v10h14V7z"},
    {"Oval", "oval", "M12 5a10 7 0 1 0 0 14 10 7 0 1 0 0-14zm0 2a8 5 0 1 1 0 10 8 5 0 1 1 0-10z"},
    {"Circle", "circle",
     "M12 2a10 10 0 1 0 0 20 10 10 0 1 0 0-20zm0 2a8 8 0 1 1 0 16 8 8 0 1 1 0-16z"},
    {"CircleFilled", "circle.fill", "M12 2a10 10 0 1 0 0 20 10 10 0 1 0 0-20z"},
    {"Line", "line.diagonal", "M4.4 18.2L18.2 4.4l1.4 1.4L5.8 19.6z"},
    {"Group", "square.on.square", "M8 3h13v13h-2V5H8zM3 8h13v13H3zM5 10v9h9v-9z"},
    {"Ungroup", "square.on.square.dashed",
     "M8 3h3v2H8zM13 3h3v2h-3zM18 3h3v3h-2V5h-1zM19 8h2v3h-2zM19 13h2v3h-2zM3 8h13v13H3zM5 "
     "10v9h9v-9z"},
    {"Text", "textformat", ""},
    {"Location", "location", "M21 3L3 10.5l7.5 3 3 7.5zM17.66 6.34l-9.9 4.13 4.12 1.65 1.65 4.12z"},
    {"Tabs", "square.on.square", std::nullopt},
    {"Book", "book", std::nullopt},
    {"History", "clock.arrow.circlepath", std::nullopt},
}};

// Unchecked lookup shared by the getters. The symbol must be one of the kSymbolCount values, so a
// raw number has to pass through symbol_from_code first.
const SymbolInfo& info(Symbol symbol) {
  return kSymbols[static_cast<std::size_t>(symbol)];
}

}  // namespace

// Accepts codes from 0 to kSymbolCount - 1. Code 0 gives the symbol of the first row, Add, while
// kSymbolCount itself is already one past the last row and gives no value.
std::optional<Symbol> symbol_from_code(std::uint8_t code) {
  if (code >= kSymbolCount) return std::nullopt;
  return static_cast<Symbol>(code);
}

// This name also becomes the file name in stage_symbol_svg. The names in the table are distinct
// and made of letters only, so each symbol gets its own file.
std::string_view to_string(Symbol symbol) {
  return info(symbol).name;
}

std::string_view sf_symbol_name(Symbol symbol) {
  return info(symbol).platform_name;
}

std::optional<std::string_view> outline_path(Symbol symbol) {
  return info(symbol).outline;
}

// Builds a complete SVG document around the outline. The view box matches the table's grid, so
// path numbers go in unscaled: for Stop, M6 6h12v12H6z fills the square from 6 to 18 on both axes.
std::optional<std::string> outline_svg(Symbol symbol) {
  const auto path = outline_path(symbol);
  if (!path) return std::nullopt;
  // The fill rule has to be named because SVG defaults to nonzero, which would fill inner contours
  // that run in the same direction as the outer one. The outlines contain no quotes or markup
  // characters, so they are inserted without escaping.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<path fill-rule=\"evenodd\" d=\"" +
         std::string(*path) + "\"/></svg>";
}

// Writes the symbol's SVG to a file and returns its path, which for Stop ends in Stop.svg. A
// missing outline, a missing folder and a failed write all give the same empty result, so the
// caller cannot tell them apart.
std::optional<std::filesystem::path> stage_symbol_svg(Symbol symbol) {
  // Built before the folder is requested, so a symbol without an outline leaves before any file
  // work.
  const auto svg = outline_svg(symbol);
  if (!svg) return std::nullopt;
  const auto folder = detail::private_user_dir("vesk-symbols");
  if (!folder) return std::nullopt;
  auto target = *folder / (std::string(to_string(symbol)) + ".svg");
  if (!detail::write_new_file(target, *svg)) return std::nullopt;
  return target;
}

}  // namespace vesk_spec
