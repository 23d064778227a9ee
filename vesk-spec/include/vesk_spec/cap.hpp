// Names of the features a back end may or may not support natively. The element tree asks the
// back end for its support of each; conformance cases tag what they prove as "cap:" + name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk_spec {

// 104 capabilities. The enumerator's value is its declaration position; `ordinal` is the stable
// number that identifies it outside the process, a permutation of 0 to 103.
struct Cap {
  enum Value : std::uint8_t {
    SearchField,
    ComboBox,
    Stepper,
    DateTimePicker,
    ColorPicker,
    PullRefresh,
    Pager,
    PullRefreshGesture,
    DragDrop,
    DragExternalImport,
    DragExternalExport,
    DragMultipleItems,
    DragFileReferences,
    DragDeferredReceipt,
    DragFilePromises,
    DragExternalMove,
    ListRecycling,
    UndoBridge,
    EditBridge,
    ListReorder,
    NavReorder,
    ListDelete,
    ListSwipeActions,
    ListEditing,
    ListItem,
    Tree,
    TreeMove,
    TreeSections,
    BaselineAlignment,
    TextRuns,
    TextLinks,
    Lottie,
    NativeSymbols,
    Snapshot,
    NavSplit,
    NavTabs,
    NavTabsAdaptive,
    NavRepresent,
    NavContentList,
    NavHeader,
    Appearance,
    AppMenu,
    Dialogs,
    FileDialogs,
    FolderDialog,
    Animation,
    Cover,
    CoverSheet,
    StatusBarHidden,
    TextEditable,
    TextSelectable,
    LabelSelection,
    TextSpellCheck,
    MultiWindow,
    AppBadgeCount,
    AppBadgeText,
    AppBadgeDot,
    Toolbar,
    ToolbarSearch,
    Inspector,
    Split,
    Cursor,
    FontList,
    ReduceMotion,
    Announce,
    ImageDecode,
    ImageEncode,
    ImageProperties,
    CanvasBitmap,
    CanvasPdf,
    WindowStates,
    WindowFullscreen,
    ContentProtection,
    WindowTabbing,
    DockMenu,
    WindowGeometry,
    WindowPosition,
    WindowLevel,
    WindowAppearance,
    RequestAttention,
    FramelessWindow,
    OverlayTitleBar,
    TransparentWindow,
    WindowMaterial,
    DragRegion,
    StatusItem,
    AppProgress,
    DockVisibility,
    Monitors,
    DynamicShortcuts,
    ListSections,
    ShareActions,
    ScrollOffset,
    ScrollPhases,
    ScrollSnap,
    ScrollZoom,
    ScrollKeyboardDismiss,
    PagerProgress,
    ListViewport,
    ListReaderScroll,
    ListScrollAlign,
    Focusable,
    KeyPhases,
    HitSlop,
  };

  static constexpr std::size_t kCount = 104;

  Value value = SearchField;

  constexpr Cap() = default;
  constexpr Cap(Value v) : value(v) {}

  // The capability at a declaration position 0 to 103.
  static constexpr Cap at(std::size_t position) { return Cap(static_cast<Value>(position)); }

  constexpr std::size_t position() const { return value; }
  // The stable ordinal: SearchField is 80, DragDrop 0, ListReaderScroll 103.
  std::uint8_t ordinal() const;
  // The name, such as "SearchField"; also the capability's text form.
  std::string_view name() const;

  constexpr bool operator==(const Cap&) const = default;
};

inline std::string_view to_string(Cap cap) {
  return cap.name();
}

}  // namespace vesk_spec
