// The built-in symbols: named icons with their platform symbol names and, for most of them, an
// outline of their own (SVG path data on a 24 by 24 grid, filled with the even-odd rule) for back
// ends without platform symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_spec {

// The 58 symbols, in this order (one byte each).
enum class Symbol : std::uint8_t {
  Add,
  Remove,
  Delete,
  Edit,
  New,
  Open,
  Save,
  Print,
  Refresh,
  Search,
  Share,
  Settings,
  Info,
  Star,
  Bookmark,
  Back,
  Forward,
  Up,
  Down,
  Home,
  Sidebar,
  Filter,
  Sort,
  More,
  Play,
  Pause,
  Stop,
  Camera,
  Code,
  Light,
  Dark,
  Auto,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Undo,
  Redo,
  Copy,
  Cut,
  Paste,
  Mail,
  Folder,
  Document,
  Check,
  Close,
  Warning,
  Rectangle,
  Oval,
  Circle,
  CircleFilled,
  Line,
  Group,
  Ungroup,
  Text,
  Location,
  Tabs,
  Book,
  History,
};

inline constexpr std::size_t kSymbolCount = 58;

// The symbol for its one-byte code, or none past the last symbol.
std::optional<Symbol> symbol_from_code(std::uint8_t code);

// The debug text: the symbol's name ("Add").
std::string_view to_string(Symbol symbol);

// The platform symbol name ("plus").
std::string_view sf_symbol_name(Symbol symbol);

// The outline's SVG path data; none for Tabs, Book and History. Text's outline is empty.
std::optional<std::string_view> outline_path(Symbol symbol);

// One line of SVG with the outline as a single even-odd path in a 0 0 24 24 view box; none for
// symbols without an outline.
std::optional<std::string> outline_svg(Symbol symbol);

// Makes the outline available as "{name}.svg" in this user's private folder "vesk-symbols-<uid>"
// of the system temporary folder (mode 0700; a folder that is a link, someone else's or open to
// others is refused). An existing file is kept; a new one appears in one step, never half
// written. None for symbols without an outline and on any failure.
std::optional<std::filesystem::path> stage_symbol_svg(Symbol symbol);

}  // namespace vesk_spec
