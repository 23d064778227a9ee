// The native view of the recording back end: everything the framework told the back end about
// one view — its kind, node and creation record, the patches it received, where it sits, its
// geometry and input settings, its data sources and menus — kept for tests to inspect.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk_geometry/geometry.hpp"
#include "vesk_geometry/layout_direction.hpp"
#include "vesk_geometry/transform.hpp"
#include "vesk_spec/a11y.hpp"
#include "vesk_spec/boxed.hpp"
#include "vesk_spec/cursor.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/input_traits.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/list_scroll.hpp"
#include "vesk_spec/menu.hpp"
#include "vesk_spec/native_state.hpp"
#include "vesk_spec/node_id.hpp"
#include "vesk_spec/pointer.hpp"
#include "vesk_spec/record.hpp"
#include "vesk_spec/toolkit.hpp"
#include "vesk_spec/transfer.hpp"
#include "vesk_spec/view.hpp"

namespace vesk_testing {

using vesk_spec::Boxed;

class RecordedView : public vesk_spec::NativeView {
 public:
  // The kind's name, kept once for the process (see `intern_kind`).
  std::string_view kind;
  vesk_spec::NodeId node = vesk_spec::NodeId::invalid();

  // The creation record as it arrived (a copy), and the patches of the right type, in the order
  // they arrived: kept when the back end keeps its history (and then read by tests), made when
  // one is first kept; reading them before answers an empty record and no patches.
  const vesk_spec::AnyRecord& props() const {
    return groups_ && groups_->records ? groups_->records->props : kNoProps;
  }
  vesk_spec::AnyRecord& edit_props() { return edit_records().props; }
  const std::vector<vesk_spec::AnyRecord>& patches() const {
    return groups_ && groups_->records ? groups_->records->patches : kNoPatches;
  }
  std::vector<vesk_spec::AnyRecord>& edit_patches() { return edit_records().patches; }

  // Structure: the children in subview order, and the view this one is a subview of.
  std::vector<vesk_spec::View> children;
  std::weak_ptr<vesk_spec::NativeView> parent;

  // Geometry most views get.
  vesk_geometry::Rect frame;
  // The opacity last set (1 until one is).
  double opacity() const { return looks().opacity; }

  std::uint32_t serial = 0;  // numbers views in the order they were made
  // Patches ignored because their type did not match the kind.
  std::uint32_t ignored_patches = 0;
  // How often a patch actually changed what the native view shows (redundant writes are skipped).
  std::uint32_t native_writes = 0;
  bool placeholder = false;  // the view stands in as a placeholder for a kind without renderer
  bool released = false;
  bool presented = true;

  // What the native view shows now, as `read_native` answers it: a reported state with nothing
  // shown until something is written (containers and other views that show no value of their
  // own never hold one).
  vesk_spec::NativeState native() const;
  vesk_spec::NativeState& edit_native() { return shown_.state(); }
  // Shows `text` as the view's text or title, and nothing else changes: a view that shows a text
  // alone (a label) keeps it in one block, without a whole native state.
  void show_text(std::string_view text) { shown_.set_text(text); }

  // Appearance, geometry and drawing only some views get.
  struct Looks {
    double opacity = 1;
    vesk_geometry::Transform transform;
    vesk_geometry::Size transform_frame;  // the frame size handed over with the last transform
    std::optional<vesk_geometry::LayoutDirection> layout_direction;
    std::optional<vesk_geometry::Size> scroll_content;
    vesk_geometry::Point scroll_offset;
    vesk_geometry::Insets hit_slop;
    // Drawing list of a canvas and the size it was replayed at.
    std::vector<vesk_spec::DrawOp> ops;
    vesk_geometry::Size canvas_size;
    // The fill `read_displayed` reports (a test sets it).
    std::optional<vesk_geometry::Color> background;
  };

  // Input, interaction, accessibility and menus.
  struct Input {
    std::string tooltip;
    vesk_spec::Cursor cursor;
    bool focusable = false;
    bool focused = false;
    bool selectable = false;
    vesk_spec::InputTraits input_traits;
    std::set<vesk_spec::GestureKind> gestures;
    bool drags_window = false;
    bool subtree_enabled = true;
    vesk_spec::DragSource drag_source;
    Boxed<vesk_spec::transfer::Target> drop_target;  // shares its `inside` cell
    std::optional<vesk_spec::NodeId> refresh_node;
    Boxed<vesk_spec::A11yProps> a11y;
    std::vector<vesk_spec::MenuItem> context_menu;
    vesk_spec::MenuProvider context_menu_fn;
    vesk_spec::MenuProvider button_menu;
  };

  // Data sources, the rows a list shows, a picker's options and a list item's record.
  struct Rows {
    Boxed<vesk_spec::ListSource> list_source;
    Boxed<vesk_spec::TreeSource> tree_source;
    std::uint64_t shown_rows = 0;
    std::vector<std::uint64_t> selected_rows;  // a list's rows or an outline's items
    std::set<std::uint64_t> expanded_items;
    std::optional<std::uint64_t> scrolled_to_row;  // the last row a list scrolled to
    // Every `list_scroll` request, in order.
    std::vector<vesk_spec::ListScrollRequest> scroll_requests;
    std::size_t reloads = 0;  // whole-list reloads, including splice fallbacks
    // The cells a list shows (`RecordingToolkit::show_rows`): each shown row's cell, the cells
    // put aside for reuse, the cells of removed rows waiting to be recycled, and whether every
    // shown row must be bound again (after a reload).
    std::map<std::uint64_t, void*> row_cells;
    std::vector<void*> spare_cells;
    std::vector<void*> cells_to_recycle;
    bool rebind_shown = false;
    std::vector<std::string> options;                  // a picker's options
    Boxed<vesk_spec::props::ListItemProps> list_item;  // a list item's current record
  };

  // Each group is made when something first sets one of its fields (a document's worth of rows
  // of plain text leaves all three empty); reading an unset group answers its defaults.
  const Looks& looks() const { return groups_ && groups_->looks ? *groups_->looks : kNoLooks; }
  Looks& edit_looks() { return edit_group(&Groups::looks); }
  const Input& input() const { return groups_ && groups_->input ? *groups_->input : kNoInput; }
  Input& edit_input() { return edit_group(&Groups::input); }
  const Rows& rows() const { return groups_ && groups_->rows ? *groups_->rows : kNoRows; }
  Rows& edit_rows() { return edit_group(&Groups::rows); }

  // The creation record as T, or null when it has another type.
  template <typename T>
  const T* props_as() const {
    return std::any_cast<T>(&props());
  }
  // The patches of type T, in order.
  template <typename T>
  std::vector<T> patches_of() const {
    std::vector<T> found;
    for (const auto& patch : patches()) {
      if (const T* typed = std::any_cast<T>(&patch)) found.push_back(*typed);
    }
    return found;
  }
  // The last patch, when it has type T.
  template <typename T>
  const T* last_patch() const {
    const std::vector<vesk_spec::AnyRecord>& kept = patches();
    return kept.empty() ? nullptr : std::any_cast<T>(&kept.back());
  }
  // The children's node ids, in subview order.
  std::vector<vesk_spec::NodeId> child_nodes() const;

  // The process's one copy of a kind's name, for `kind`: a view refers to it instead of holding
  // a string of its own. Names are few and kept until the process ends.
  static std::string_view intern_kind(std::string_view name);

 private:
  // What the view shows: nothing written yet, a text alone, or a whole native state. One word:
  // a text block (its size, then its bytes) is marked by the lowest bit.
  class Shown {
   public:
    Shown() = default;
    Shown(const Shown& other);
    Shown(Shown&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    Shown& operator=(const Shown& other);
    Shown& operator=(Shown&& other) noexcept;
    ~Shown() { clear(); }

    vesk_spec::NativeState read() const;
    vesk_spec::NativeState& state();
    void set_text(std::string_view text);

   private:
    static constexpr std::uintptr_t kText = 1;
    bool holds_text() const { return (bits_ & kText) != 0; }
    const char* text_block() const { return reinterpret_cast<const char*>(bits_ & ~kText); }
    std::string_view text() const;
    vesk_spec::NativeState* full() const {
      return holds_text() ? nullptr : reinterpret_cast<vesk_spec::NativeState*>(bits_);
    }
    void clear();

    std::uintptr_t bits_ = 0;
  };

  // The creation record and the patches, in one block made when either is first kept.
  struct Records {
    vesk_spec::AnyRecord props;
    std::vector<vesk_spec::AnyRecord> patches;
  };

  // The groups set so far and the records, behind one pointer for all four: most views set none
  // and a back end without its history keeps no records, and a view is one of many (a
  // document's worth of rows makes a few per row).
  struct Groups {
    Boxed<Looks> looks;
    Boxed<Input> input;
    Boxed<Rows> rows;
    Boxed<Records> records;
  };

  template <typename Group>
  Group& edit_group(Boxed<Group> Groups::*member) {
    Groups& groups = groups_ ? *groups_ : groups_.emplace();
    Boxed<Group>& group = groups.*member;
    return group ? *group : group.emplace();
  }

  Records& edit_records() { return edit_group(&Groups::records); }

  static const vesk_spec::AnyRecord kNoProps;
  static const std::vector<vesk_spec::AnyRecord> kNoPatches;
  static const Looks kNoLooks;
  static const Input kNoInput;
  static const Rows kNoRows;

  Shown shown_;
  Boxed<Groups> groups_;
};

}  // namespace vesk_testing
