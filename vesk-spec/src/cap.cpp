/*
 * Looks up the name and ordinal of a capability in a constant table. The enumerator's value is the
 * row index, while the ordinal is a separate number stored in the row, so the two must not be
 * mixed up: row 0 has ordinal 80 and row 8 has ordinal 0. Values past the table give an empty name
 * or 0xFF.
 */
#include "vesk_spec/cap.hpp"

namespace vesk_spec {

namespace {

// One table row. The ordinal is written out instead of derived from the position, so a row can be
// inserted without renumbering the others: ordinal 76 stands between 14 and 77.
struct CapEntry {
  std::string_view name;
  std::uint8_t ordinal;
};

// In declaration order.
constexpr CapEntry kCaps[Cap::kCount] = {
    {"SearchField", 80},
    {"ComboBox", 81},
    {"Stepper", 82},
    {"DateTimePicker", 83},
    {"ColorPicker", 84},
    {"PullRefresh", 85},
    {"Pager", 86},
    {"PullRefreshGesture", 87},
    {"DragDrop", 0},
    {"DragExternalImport", 1},
    {"DragExternalExport", 2},
    {"DragMultipleItems", 3},
    {"DragFileReferences", 4},
    {"DragDeferredReceipt", 5},
    {"DragFilePromises", 6},
    {"DragExternalMove", 7},
    {"ListRecycling", 8},
    {"UndoBridge", 9},
    {"EditBridge", 10},
    {"ListReorder", 11},
    {"NavReorder", 12},
    {"ListDelete", 13},
    {"ListSwipeActions", 14},
    {"ListEditing", 76},
    {"ListItem", 77},
    {"Tree", 15},
    {"TreeMove", 16},
    {"TreeSections", 74},
    {"BaselineAlignment", 17},
    {"TextRuns", 18},
    {"TextLinks", 19},
    {"Lottie", 20},
    {"NativeSymbols", 21},
    {"Snapshot", 22},
    {"NavSplit", 23},
    {"NavTabs", 24},
    {"NavTabsAdaptive", 25},
    {"NavRepresent", 26},
    {"NavContentList", 27},
    {"NavHeader", 28},
    {"Appearance", 29},
    {"AppMenu", 30},
    {"Dialogs", 31},
    {"FileDialogs", 32},
    {"FolderDialog", 88},
    {"Animation", 33},
    {"Cover", 34},
    {"CoverSheet", 75},
    {"StatusBarHidden", 35},
    {"TextEditable", 36},
    {"TextSelectable", 37},
    {"LabelSelection", 102},
    {"TextSpellCheck", 38},
    {"MultiWindow", 39},
    {"AppBadgeCount", 40},
    {"AppBadgeText", 41},
    {"AppBadgeDot", 42},
    {"Toolbar", 43},
    {"ToolbarSearch", 44},
    {"Inspector", 45},
    {"Split", 73},
    {"Cursor", 46},
    {"FontList", 47},
    {"ReduceMotion", 48},
    {"Announce", 49},
    {"ImageDecode", 50},
    {"ImageEncode", 51},
    {"ImageProperties", 52},
    {"CanvasBitmap", 78},
    {"CanvasPdf", 79},
    {"WindowStates", 53},
    {"WindowFullscreen", 54},
    {"ContentProtection", 55},
    {"WindowTabbing", 56},
    {"DockMenu", 57},
    {"WindowGeometry", 58},
    {"WindowPosition", 59},
    {"WindowLevel", 60},
    {"WindowAppearance", 61},
    {"RequestAttention", 62},
    {"FramelessWindow", 63},
    {"OverlayTitleBar", 64},
    {"TransparentWindow", 65},
    {"WindowMaterial", 66},
    {"DragRegion", 67},
    {"StatusItem", 68},
    {"AppProgress", 69},
    {"DockVisibility", 70},
    {"Monitors", 71},
    {"DynamicShortcuts", 72},
    {"ListSections", 89},
    {"ShareActions", 90},
    {"ScrollOffset", 91},
    {"ScrollPhases", 92},
    {"ScrollSnap", 93},
    {"ScrollZoom", 94},
    {"ScrollKeyboardDismiss", 95},
    {"PagerProgress", 96},
    {"ListViewport", 97},
    {"ListReaderScroll", 103},
    {"ListScrollAlign", 98},
    {"Focusable", 99},
    {"KeyPhases", 100},
    {"HitSlop", 101},
};

// Stops the build when an enumerator is added after HitSlop, as a reminder to extend the table. It
// does not compare rows with enumerators: too few rows would still compile and leave empty names
// with ordinal 0 at the end.
static_assert(Cap::HitSlop + 1 == Cap::kCount);

}  // namespace

// 0xFF cannot be mistaken for a listed capability, as the highest ordinal in the table is 103.
std::uint8_t Cap::ordinal() const {
  return value < kCount ? kCaps[value].ordinal : 0xFF;
}

std::string_view Cap::name() const {
  return value < kCount ? kCaps[value].name : std::string_view();
}

}  // namespace vesk_spec
