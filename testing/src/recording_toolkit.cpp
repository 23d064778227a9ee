/*
 * Plays a desktop back end without a screen: requests are logged as lines, and their effects are
 * kept in view and window records that a test reads back. make_view makes the views, by_node_
 * finds them by node, and children with a weak parent link form the tree. What a real system would
 * decide comes from answers_, and what it would report goes through emit to the sink, which must
 * be set first or the event is dropped. Frames, presentations and bitmap renders without an image
 * engine wait until the test answers them.
 */
#include "vesk_testing/recording_toolkit.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include <vesk_log/fatal.hpp>

#include "vesk_spec/builtin.hpp"
#include "vesk_spec/image.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/sidetable.hpp"

namespace vesk_testing {

using vesk_process::Support;
using vesk_spec::Builtin;
using vesk_spec::NodeId;
using vesk_spec::View;
namespace props = vesk_spec::props;

namespace {

// How the back end treats the records of one built-in kind.
struct KindRecords {
  const std::type_info* props = nullptr;  // null: the record is not read at creation
  bool defaults_on_mismatch = false;      // a record of another type builds the default view
  const std::type_info* patch = nullptr;  // null: every patch is ignored
};

// Canvas gets an empty answer: realize then makes the view without reading a record, and update
// counts its patches as ignored. ListCell does not get this far, because realize and update send
// it to the registry first. A true second member, as for Divider, means that a record of the wrong
// type still gives a view; for the others with a record type it gives a placeholder.
KindRecords records_of(Builtin kind) {
  switch (kind.value) {
    case Builtin::Container:
      return {&typeid(props::ContainerProps), false, &typeid(props::ContainerPatch)};
    case Builtin::Label:
      return {&typeid(props::LabelProps), false, &typeid(props::LabelPatch)};
    case Builtin::Button:
      return {&typeid(props::ButtonProps), false, &typeid(props::ButtonPatch)};
    case Builtin::Toggle:
      return {&typeid(props::ToggleProps), false, &typeid(props::TogglePatch)};
    case Builtin::Slider:
      return {&typeid(props::SliderProps), false, &typeid(props::SliderPatch)};
    case Builtin::TextField:
      return {&typeid(props::TextFieldProps), false, &typeid(props::TextFieldPatch)};
    case Builtin::TextArea:
      return {&typeid(props::TextAreaProps), false, &typeid(props::TextAreaPatch)};
    case Builtin::Picker:
      return {&typeid(props::PickerProps), false, &typeid(props::PickerPatch)};
    case Builtin::Divider:
      return {&typeid(props::DividerProps), true, nullptr};
    case Builtin::Scroll:
      return {&typeid(props::ScrollProps), false, &typeid(props::ScrollPatch)};
    case Builtin::Image:
      return {&typeid(props::ImageProps), false, &typeid(props::ImagePatch)};
    case Builtin::Progress:
      return {&typeid(props::ProgressProps), false, &typeid(props::ProgressPatch)};
    case Builtin::Canvas:
      return {};
    case Builtin::Nav:
      return {&typeid(props::NavProps), true, &typeid(props::NavPatch)};
    case Builtin::NavPage:
      return {&typeid(props::NavPageProps), true, nullptr};
    case Builtin::NavMenu:
      return {&typeid(props::NavMenuProps), false, &typeid(props::NavMenuPatch)};
    case Builtin::List:
      return {&typeid(props::ListProps), false, &typeid(props::ListPatch)};
    case Builtin::ListCell:
      return {};
    case Builtin::Tree:
      return {&typeid(props::TreeProps), false, &typeid(props::TreePatch)};
    case Builtin::Cover:
      return {&typeid(props::CoverProps), false, &typeid(props::CoverPatch)};
    case Builtin::Inspector:
      return {&typeid(props::InspectorProps), true, &typeid(props::InspectorPatch)};
    case Builtin::InspectorPane:
      return {&typeid(props::InspectorPaneProps), true, nullptr};
    case Builtin::Split:
      return {&typeid(props::SplitProps), true, &typeid(props::SplitPatch)};
    case Builtin::SplitPane:
      return {&typeid(props::SplitPaneProps), true, nullptr};
    case Builtin::ListItem:
      return {&typeid(props::ListItemProps), false, &typeid(props::ListItemPatch)};
  }
  return {};
}

// The state a native control shows right after it was made from its record.
void dress_from_record(RecordedView& view, Builtin kind, const vesk_spec::AnyRecord& record) {
  // Made only by the kinds that show something.
  const auto native = [&view]() -> vesk_spec::NativeState& { return view.edit_native(); };
  // The casts throw std::bad_any_cast on a record of another type, so the caller must have
  // compared the types, as realize does. Kinds that are not listed get no native state here.
  switch (kind.value) {
    case Builtin::Label:
      view.show_text(std::any_cast<const props::LabelProps&>(record).text);
      break;
    case Builtin::Button: {
      const auto& button = std::any_cast<const props::ButtonProps&>(record);
      native().text = button.title;
      native().enabled = button.enabled;
      native().on = button.selected;
      break;
    }
    case Builtin::Toggle: {
      const auto& toggle = std::any_cast<const props::ToggleProps&>(record);
      native().on = toggle.on;
      native().enabled = toggle.enabled;
      break;
    }
    case Builtin::Slider: {
      const auto& slider = std::any_cast<const props::SliderProps&>(record);
      native().value = slider.value;
      native().enabled = slider.enabled;
      break;
    }
    case Builtin::TextField: {
      const auto& field = std::any_cast<const props::TextFieldProps&>(record);
      native().text = field.text;
      native().enabled = field.enabled;
      break;
    }
    case Builtin::TextArea: {
      const auto& area = std::any_cast<const props::TextAreaProps&>(record);
      native().text = area.text;
      native().enabled = area.editable;
      break;
    }
    case Builtin::Picker: {
      const auto& picker = std::any_cast<const props::PickerProps&>(record);
      view.edit_rows().options = picker.options;
      // An index past the options means that nothing is chosen. With 3 options, selected 2 gives
      // value 2 and the third option's text, while selected 3 leaves both unset.
      if (picker.selected < picker.options.size()) {
        native().value = static_cast<double>(picker.selected);
        native().text = picker.options[picker.selected];
      }
      break;
    }
    case Builtin::Progress: {
      const auto& progress = std::any_cast<const props::ProgressProps&>(record);
      native().value = progress.value();
      // A progress record without a value stands for work of unknown length, so value stays empty
      // and this flag is set; the two do not occur together.
      native().indeterminate = !progress.value().has_value();
      break;
    }
    case Builtin::ListItem: {
      const auto& item = std::any_cast<const props::ListItemProps&>(record);
      // The whole item is kept because later patches change parts of it, and the shown text and
      // label are then worked out again from the result.
      view.edit_rows().list_item = item;
      native().text = item.title;
      native().a11y_label = item.accessibility_label();
      break;
    }
    default:
      break;
  }
}

// Counts the changes a native control would have been given, so that a test can tell a needed
// write from a repeated one.
void note_write(RecordedView& view) {
  ++view.native_writes;
}

// Accepts a scheme, a colon and at least one more character, which is enough to tell a URL from a
// path or plain words. "mailto:a" passes; "/tmp/x" has no colon, "x:" has nothing after it and
// "1a:b" starts with a digit, so these fail. The scheme follows the usual rule: a letter, then
// letters, digits, plus, minus or dot.
bool looks_like_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// Searches the view itself first and then its children, depth first, and stops at the first match.
// A view that is not a RecordedView ends the search on its branch.
bool has_descendant_of_kind(const View& view, std::string_view kind) {
  const auto* recorded = view.as<RecordedView>();
  if (recorded == nullptr) return false;
  if (recorded->kind == kind) return true;
  return std::any_of(recorded->children.begin(), recorded->children.end(),
                     [&](const View& child) { return has_descendant_of_kind(child, kind); });
}

}  // namespace

// Capabilities, gestures and lifecycle events that are not listed below count as supported:
// capability and gesture_support answer Native for a missing key, and supports_lifecycle answers
// true. The lists therefore hold exceptions, and a test changes them through the setters. frames_
// sits behind a shared pointer because the cancel functions from request_frame keep weak
// references to it.
RecordingToolkit::RecordingToolkit(std::string toolkit_key, History history)
    : toolkit_key_(std::move(toolkit_key)),
      history_(history),
      frames_(std::make_shared<std::map<std::uint64_t, vesk_spec::FrameCallback>>()) {
  // The desktop back end's fixed answers.
  for (auto cap :
       {vesk_spec::Cap::PullRefresh, vesk_spec::Cap::Pager, vesk_spec::Cap::PullRefreshGesture,
        vesk_spec::Cap::Cover, vesk_spec::Cap::ScrollSnap}) {
    capabilities_[static_cast<std::uint8_t>(cap)] = Support::Emulated;
  }
  for (auto cap :
       {vesk_spec::Cap::DragDeferredReceipt, vesk_spec::Cap::DragFilePromises,
        vesk_spec::Cap::DragExternalMove, vesk_spec::Cap::ListDelete, vesk_spec::Cap::ListEditing,
        vesk_spec::Cap::Lottie, vesk_spec::Cap::NavTabsAdaptive, vesk_spec::Cap::NavHeader,
        vesk_spec::Cap::StatusBarHidden, vesk_spec::Cap::ScrollKeyboardDismiss,
        vesk_spec::Cap::PagerProgress}) {
    capabilities_[static_cast<std::uint8_t>(cap)] = Support::Unsupported;
  }
  gestures_[vesk_spec::GestureKind::Touches] = Support::Unsupported;
  for (auto event :
       {vesk_spec::Lifecycle::WillEnterForeground, vesk_spec::Lifecycle::DidEnterBackground,
        vesk_spec::Lifecycle::DidReceiveMemoryWarning}) {
    lifecycle_[event] = false;
  }
  // The one monitor a test starts with. open_window, for auxiliary windows, and fit_window centre
  // in the front monitor's visible_frame, and use a screen of 1440 by 900 when the list is empty.
  answers_.monitors.push_back(vesk_spec::Monitor{
      "1", "Built-in Display", {{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}, 2});
}

RecordingToolkit::~RecordingToolkit() = default;

// ---- Test driving ----

bool RecordingToolkit::emit(NodeId node, const vesk_spec::Event& event) {
  // Without a sink the event is lost but counted, so a test can tell that nobody was listening.
  // The sink runs before emit returns and may call back into this object, so callers bring their
  // own state up to date before they emit.
  if (!sink_) {
    ++dropped_events_;
    return false;
  }
  sink_(node, event);
  return true;
}

// Takes the waiting callbacks out before it runs the first, so a callback that calls request_frame
// again waits for the next frame instead of joining this one. With ids 4 and 7 waiting, they run
// in that order and the result is 2, even if both ask for another frame. The clear is needed
// because a moved-from map has no guaranteed content.
std::size_t RecordingToolkit::deliver_frame(const vesk_spec::FrameStamp& stamp) {
  auto due = std::move(*frames_);
  frames_->clear();
  for (auto& [id, callback] : due) callback(stamp);
  return due.size();
}

// Returns false for an id that is not open: one never presented, already answered, or taken back
// by dismiss. The entry goes before the event is sent, so a sink that presents again under the
// same id does not lose the new entry. True means that the id was open, not that a sink heard the
// answer.
bool RecordingToolkit::answer_presentation(std::uint64_t id,
                                           const vesk_spec::present::PresentResult& result) {
  if (presentations_.erase(id) == 0) return false;
  emit(NodeId::invalid(), vesk_spec::Event::PresentationAnswered{id, result});
  return true;
}

// Plays the user closing a popover, so its node is told; close_popover is the application's own
// way to close one and sends no event. The node is copied out first because erasing the entry ends
// the object it is read from.
bool RecordingToolkit::dismiss_popover(const View& content) {
  auto it = std::find_if(popovers_.begin(), popovers_.end(), [&](const RecordedPopover& popover) {
    return popover.content == content;
  });
  if (it == popovers_.end()) return false;
  const NodeId node = it->node;
  popovers_.erase(it);
  emit(node, vesk_spec::Event::PopoverDismissed{});
  return true;
}

// cells_ holds a strong reference, so the bare pointer handed to a list source stays good until
// release drops the entry, and adopt can turn it back into a view. A cell has no node, so by_node_
// does not know it and the log names it by serial number.
void* RecordingToolkit::make_cell(std::string_view kind) {
  View cell = make_view(kind, NodeId::invalid());
  void* pointer = cell.get();
  cells_[pointer] = cell;
  return pointer;
}

// Plays a list scrolled to count rows from first, and returns their cells in row order. Cells are
// reused: rows that leave the range are recycled into spare_cells, and a new row takes a spare
// cell before another is made. A row that stays in range keeps its cell, and is bound again only
// when rebind_shown asks for it.
std::vector<void*> RecordingToolkit::show_rows(const View& list, std::uint64_t first,
                                               std::uint64_t count) {
  auto& shown = recorded(list).edit_rows();
  // A list without a complete source shows nothing, and cells waiting to be recycled go on
  // waiting.
  if (!shown.list_source || !shown.list_source->is_complete()) return {};
  // A copy, so the functions in use stay alive if one of them attaches another source to this
  // list.
  const vesk_spec::ListSource source = *shown.list_source;
  // Cells of rows that a splice removed are recycled first, so that this same pass can use them
  // again.
  for (void* cell : std::exchange(shown.cells_to_recycle, {})) {
    source.recycle(cell);
    shown.spare_cells.push_back(cell);
  }
  const std::uint64_t rows = source.row_count();
  const std::uint64_t begin = std::min(first, rows);
  // Both ends stay within the data. With 12 rows, first 8 and count 10 give rows 8 to 11, and
  // first 20 gives an empty range. The minimum is taken before the sum, so a very large count,
  // used to mean all rows, cannot overflow.
  const std::uint64_t end = std::min(rows, begin + std::min(count, rows - begin));
  for (auto it = shown.row_cells.begin(); it != shown.row_cells.end();) {
    if (it->first >= begin && it->first < end) {
      ++it;
      continue;
    }
    source.recycle(it->second);
    shown.spare_cells.push_back(it->second);
    it = shown.row_cells.erase(it);
  }
  // Read and reset in one step, so one reload binds each remaining row once. New rows are bound
  // whatever this says.
  const bool rebind = std::exchange(shown.rebind_shown, false);
  std::vector<void*> cells;
  for (std::uint64_t row = begin; row < end; ++row) {
    auto at = shown.row_cells.find(row);
    if (at == shown.row_cells.end()) {
      void* cell = nullptr;
      // The cell recycled last is used first. It is put into row_cells before bind runs, so the
      // row and its cell are already joined when the source fills it.
      if (!shown.spare_cells.empty()) {
        cell = shown.spare_cells.back();
        shown.spare_cells.pop_back();
      } else {
        cell = make_cell();
      }
      at = shown.row_cells.emplace(row, cell).first;
      source.bind(row, cell);
    } else if (rebind) {
      source.bind(row, at->second);
    }
    cells.push_back(at->second);
  }
  return cells;
}

// The spare cells are taken out of the list before release is called, so a callback that comes
// back here finds none to release twice. Without a release function the list only forgets them,
// and they are still counted in the result.
std::size_t RecordingToolkit::discard_spare_cells(const View& list) {
  auto& shown = recorded(list).edit_rows();
  std::vector<void*> spare = std::exchange(shown.spare_cells, {});
  if (shown.list_source && shown.list_source->release) {
    for (void* cell : spare) shown.list_source->release(cell);
  }
  return spare.size();
}

// Lets a test have a bitmap without decoding one; image_info, image_properties and encode_image
// then find it under this id.
void RecordingToolkit::add_bitmap(vesk_spec::BitmapId id, const vesk_spec::BitmapInfo& info) {
  bitmaps_[id] = info;
}

// Answers a render_bitmap call that no image engine served. Only a success is stored in bitmaps_,
// and it is stored before the event so that the sink can already ask image_info for it. The copy
// into bitmaps_ must also come first because the event takes the result by move. A second answer
// to the same request returns false.
bool RecordingToolkit::finish_render(
    std::uint64_t request, std::expected<vesk_spec::BitmapInfo, vesk_spec::ExportError> result) {
  auto it = unanswered_renders_.find(request);
  if (it == unanswered_renders_.end()) return false;
  const vesk_spec::BitmapId bitmap = it->second;
  unanswered_renders_.erase(it);
  if (result) bitmaps_[bitmap] = *result;
  emit(NodeId::invalid(), vesk_spec::Event::BitmapRendered{request, std::move(result)});
  return true;
}

void RecordingToolkit::set_capability(vesk_spec::Cap cap, Support support) {
  capabilities_[static_cast<std::uint8_t>(cap.value)] = support;
}

void RecordingToolkit::set_gesture_support(vesk_spec::GestureKind kind, Support support) {
  gestures_[kind] = support;
}

void RecordingToolkit::set_lifecycle_support(vesk_spec::Lifecycle event, bool supported) {
  lifecycle_[event] = supported;
}

// ---- Reading ----

const std::vector<std::string>& RecordingToolkit::log() const {
  for (std::size_t index = log_lines_.size(); index < log_ends_.size(); ++index) {
    const std::size_t begin = index == 0 ? 0 : log_ends_[index - 1];
    const auto first = log_text_.begin() + static_cast<std::ptrdiff_t>(begin);
    log_lines_.emplace_back(first, first + static_cast<std::ptrdiff_t>(log_ends_[index] - begin));
  }
  return log_lines_;
}

// The three must be emptied together. log starts at log_lines_.size(), so lines left behind here
// would hide the next ones recorded. A reference obtained from log earlier sees its lines go too.
void RecordingToolkit::clear_log() {
  log_text_.clear();
  log_ends_.clear();
  log_lines_.clear();
}

// Works on the raw text and makes strings for matching lines only. The operation must be followed
// by a space or the end of the line: "release" finds "release view#5" but not "release_piece x
// view#5", where an underscore comes next.
std::vector<std::string> RecordingToolkit::log_of(std::string_view op) const {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (const std::size_t end : log_ends_) {
    const auto first = log_text_.begin() + static_cast<std::ptrdiff_t>(begin);
    const std::size_t size = end - begin;
    begin = end;
    if (size < op.size() || !std::equal(op.begin(), op.end(), first)) continue;
    if (size == op.size() || first[static_cast<std::ptrdiff_t>(op.size())] == ' ') {
      lines.emplace_back(first, first + static_cast<std::ptrdiff_t>(size));
    }
  }
  return lines;
}

// Null when nothing is filed under the node, as after its view was released. Once set_selectable
// or set_input_traits has rebuilt a view, this gives the replacement.
RecordedView* RecordingToolkit::view_of(NodeId node) const {
  const View* found = by_node_.find(node.value);
  return found == nullptr ? nullptr : found->as<RecordedView>();
}

// Stops the program instead of returning null, so the many callers need no check of their own.
// Code that can do with a foreign view, such as name_of, asks view.as directly.
RecordedView& RecordingToolkit::recorded(const View& view) {
  auto* recorded = view.as<RecordedView>();
  if (recorded == nullptr) vesk::fatal("vesk-testing: a view the recording back end did not make");
  return *recorded;
}

// Finds open windows only. close_window leaves the entry in windows_ with open set to false, and
// from then on requests for that root find nothing. The pointer leads into windows_, so callers
// look the window up again for each request instead of keeping it.
RecordedWindow* RecordingToolkit::window_of(const View& root) {
  for (auto& window : windows_) {
    if (window.open && window.root == root) return &window;
  }
  return nullptr;
}

// The root gets no node, so by_node_ does not hold it and the log names it by serial number.
// RecordingPlatform::run calls this before it starts the application.
View RecordingToolkit::open_first_window(const vesk_spec::WindowOptions& options) {
  auto opened = open_window(NodeId::invalid(), options, false);
  return opened.root;
}

// ---- Views by node ----

std::uint64_t RecordingToolkit::ByNode::key(const View& view) {
  // The table keeps no keys beside its views; a key is read from the view whenever it is needed. A
  // filed view's node must therefore not change, which is why realize erases a view before giving
  // it another node. The cast is not checked, so only RecordedView objects may be filed, and the
  // view must not be empty.
  return static_cast<const RecordedView*>(view.get())->node.value;
}

// Gives the slot where the search for a node starts. Masking with size - 1 gives a slot inside the
// table only if the size is not zero, and reaches every slot only if it is a power of two; grow
// keeps it one. The upper half of the product is used because its bits depend on more of the
// node's bits than the lowest ones do.
std::size_t RecordingToolkit::ByNode::home(std::uint64_t node) const {
  // Fibonacci hashing: element-tree node values differ mostly in their low half.
  const std::uint64_t mixed = node * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> 32) & (entries_.size() - 1);
}

const View* RecordingToolkit::ByNode::find(std::uint64_t node) const {
  if (entries_.empty()) return nullptr;
  const std::size_t mask = entries_.size() - 1;
  // Walks on from the home slot, wrapping at the end of the table, until the node or a free slot
  // turns up. There is no other way out of the loop, so it relies on set leaving a slot free.
  for (std::size_t at = home(node);; at = (at + 1) & mask) {
    const View& entry = entries_[at];
    if (!entry) return nullptr;
    if (key(entry) == node) return &entry;
  }
}

// Files a view, or puts it in place of the one already filed under its node, so a node has at most
// one entry. The first check is needed because searches read the node from the view itself: a view
// filed under another number would not be found there.
void RecordingToolkit::ByNode::set(std::uint64_t node, const View& view) {
  if (key(view) != node) {
    vesk::fatal(
        fmt::format("vesk-testing: a view of node {} filed under node {}", key(view), node));
  }
  // At most seven eighths full, so that a search always meets a free entry.
  if ((used_ + 1) * 8 > entries_.size() * 7) grow();
  // The mask is worked out after the table may have grown, since it depends on the size. With 16
  // slots, the fourteenth entry still fits (14 * 8 = 112 = 16 * 7) and the fifteenth makes the
  // table grow (120 > 112). An empty table grows for its first entry.
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t at = home(node);; at = (at + 1) & mask) {
    View& entry = entries_[at];
    if (!entry) {
      entry = view;
      ++used_;
      return;
    }
    if (key(entry) == node) {
      entry = view;
      return;
    }
  }
}

void RecordingToolkit::ByNode::erase(std::uint64_t node, const View& view) {
  if (entries_.empty()) return;
  const std::size_t mask = entries_.size() - 1;
  std::size_t at = home(node);
  for (;; at = (at + 1) & mask) {
    if (!entries_[at]) return;
    if (key(entries_[at]) == node) break;
  }
  // The node may have passed to another view: a rebuilt label or field replaces the old one under
  // the same node. Releasing the old view must leave the replacement filed, so only this very view
  // is removed.
  if (entries_[at] != view) return;
  // Backward shift: later entries of the run that may sit in the hole move up, so that no
  // search for them stops at it.
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & mask; entries_[next]; next = (next + 1) & mask) {
    // In a table of 16 with the hole at slot 14, an entry at slot 1 has wrapped round. If its home
    // is 15 it stays, since a search from 15 does not pass the hole. If its home is 14 it moves
    // into the hole, and slot 1 becomes the next hole to fill.
    const std::size_t wanted = home(key(entries_[next]));
    // The entry stays when its home lies cyclically within (hole, next].
    const bool stays = hole <= next ? (hole < wanted && wanted <= next)
                                    : (hole < wanted || wanted <= next);
    if (stays) continue;
    entries_[hole] = std::move(entries_[next]);
    hole = next;
  }
  // Earlier holes were filled by the moves, so a single slot is left to free, and it is the one
  // that ends the search for entries before it.
  entries_[hole] = View();
  --used_;
}

// Sizes run 16, 32, 64 and so on, which keeps them the powers of two that home needs. Entries are
// filed anew because their home slots depend on the size. used_ starts from 0 because set counts
// them again, and set does not come back here, since the old entries fill less than half of the
// doubled table.
void RecordingToolkit::ByNode::grow() {
  const std::size_t size = std::max<std::size_t>(16, entries_.size() * 2);
  std::vector<View> old = std::exchange(entries_, std::vector<View>(size));
  used_ = 0;
  for (View& entry : old) {
    if (entry) set(key(entry), entry);
  }
}

// ---- Helpers ----

View RecordingToolkit::make_view(std::string_view kind, NodeId node) {
  auto native = std::make_shared<RecordedView>();
  // The name is interned so that the record does not depend on characters owned by the caller.
  native->kind = RecordedView::intern_kind(kind);
  native->node = node;
  native->serial = static_cast<std::uint32_t>(next_serial_++);
  View view(native);
  // With History::Kept the toolkit holds on to the view, so a test can look at it even after its
  // release. Otherwise the view lives as long as a parent, a table or a caller holds it.
  if (history_ == History::Kept) views_.push_back(view);
  if (node != NodeId::invalid()) by_node_.set(node.value, view);
  return view;
}

// Shows a kind that cannot be built as its name between two Unicode marks, first strong isolate
// and pop directional isolate, which keep the name's writing direction from affecting text around
// it. For built-in kinds, update sees the placeholder flag and leaves the view as it is.
View RecordingToolkit::placeholder_view(std::string_view kind, NodeId node) {
  View view = make_view(kind, node);
  auto& recorded = RecordingToolkit::recorded(view);
  recorded.placeholder = true;
  recorded.show_text("\u2068" + std::string(kind) + "\u2069");
  return view;
}

std::string RecordingToolkit::name_of(const View& view) const {
  const auto* recorded = view.as<RecordedView>();
  return recorded == nullptr ? "none" : name_of(*recorded);
}

// A view is named by its node if it has one, else as view# with its serial number. A replacement
// made by a rebuild has the same node, so it goes on under the old view's name in the log.
std::string RecordingToolkit::name_of(const RecordedView& view) const {
  if (view.node != NodeId::invalid()) return vesk_spec::to_string(view.node);
  return fmt::format("view#{}", view.serial);
}

// With History::Dropped nothing is stored, so log and log_of stay empty and a long run gathers no
// text. The end is added after the text, so the last entry of log_ends_ equals the size of
// log_text_.
void RecordingToolkit::record(std::string line) {
  if (history_ == History::Dropped) return;
  log_text_.insert(log_text_.end(), line.begin(), line.end());
  log_ends_.push_back(log_text_.size());
}

// Undoes both halves of the link, the entry among the parent's children and the weak reference
// upwards. If the parent is gone or was never set, only the reference is cleared. The child keeps
// its own children.
void RecordingToolkit::detach(const View& child) {
  auto& recorded = RecordingToolkit::recorded(child);
  if (auto parent = recorded.parent.lock()) {
    auto& siblings = static_cast<RecordedView&>(*parent).children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  recorded.parent.reset();
}

// ---- Nodes and structure ----

View RecordingToolkit::realize(std::string_view kind, const vesk_spec::AnyRecord& props,
                               NodeId node) {
  // Built-in kinds other than ListCell are made here from their record; other kinds are made by
  // the renderer registered for them. A kind without a renderer, or a record of the wrong type
  // where one is required, is reported and becomes a placeholder, so the caller still gets a view
  // to put into the tree.
  record(fmt::format("realize {} {}", kind, vesk_spec::to_string(node)));
  const auto builtin = Builtin::from_key(kind);
  if (!builtin || builtin->value == Builtin::ListCell) {
    if (const auto* renderer = registry_.find(kind); renderer && renderer->realize) {
      View view = renderer->realize(*this, props, node);
      // A renderer may have made its view through this toolkit, under this node, another one or
      // none, so the node, the kind and the filing are settled here for all of these cases.
      if (auto* recorded = view.as<RecordedView>()) {
        // A view handed out again for another node is filed under the new one only.
        if (recorded->node != node && recorded->node != NodeId::invalid()) {
          // This must come before the node is changed below. by_node_ reads the key from the view,
          // so afterwards the entry under the old node could not be found.
          by_node_.erase(recorded->node.value, view);
        }
        recorded->node = node;
        if (recorded->kind.empty()) recorded->kind = RecordedView::intern_kind(kind);
        // Keep the creation record as for built-in kinds, so tests can read what a renderer
        // of an extension kind was asked to show.
        if (!recorded->props().has_value()) recorded->edit_props() = props;
        if (node != NodeId::invalid()) by_node_.set(node.value, view);
      }
      return view;
    }
    vesk_spec::placeholder::report(kind, toolkit_key_);
    View view = placeholder_view(kind, node);
    if (auto* recorded = view.as<RecordedView>()) recorded->edit_props() = props;
    return view;
  }
  const KindRecords records = records_of(*builtin);
  // Three outcomes follow. A fitting record fills the view in; a record of the wrong type gives a
  // placeholder; and where defaults_on_mismatch is set, or the kind reads no record at all, the
  // view is made with nothing taken from the record.
  const bool matches = records.props != nullptr && props.type() == *records.props;
  if (records.props != nullptr && !matches && !records.defaults_on_mismatch) {
    vesk_spec::placeholder::report(kind, toolkit_key_);
    return placeholder_view(kind, node);
  }
  View view = make_view(kind, node);
  auto& recorded = RecordingToolkit::recorded(view);
  if (matches) {
    // The record itself is kept only with history, while the state that read_native reports is set
    // by the next line in both cases.
    if (history_ == History::Kept) recorded.edit_props() = props;
    dress_from_record(recorded, *builtin, props);
  }
  if (builtin->value == Builtin::Split) {
    const auto* split = matches ? std::any_cast<props::SplitProps>(&props) : nullptr;
    // A split without a fitting record starts at one half. The fraction goes through
    // clamp_fraction here and again in later patches, so the stored value follows one rule.
    recorded.edit_native().value = props::clamp_fraction(split ? split->fraction : 0.5);
  }
  return view;
}

// A patch for a built-in kind takes effect only if the view is no placeholder and the patch has
// the type listed for the kind; otherwise ignored_patches goes up and the shown state stays.
// Extension kinds are left to their renderer, and without an update function only the log line
// remains. An animation is just noted in the log: the new state holds at once.
void RecordingToolkit::update(const View& view, std::string_view kind,
                              const vesk_spec::AnyRecord& patch,
                              const std::optional<vesk_spec::AnimSpec>& anim) {
  record(fmt::format("update {} {}{}", name_of(view), kind, anim ? " animated" : ""));
  auto& recorded = RecordingToolkit::recorded(view);
  const auto builtin = Builtin::from_key(kind);
  if (!builtin || builtin->value == Builtin::ListCell) {
    if (const auto* renderer = registry_.find(kind); renderer && renderer->update) {
      renderer->update(*this, view, patch);
      if (history_ == History::Kept) recorded.edit_patches().push_back(patch);
    }
    return;
  }
  const KindRecords records = records_of(*builtin);
  // The navigation menu also hears whether a refresh runs; kept as sent.
  if (!recorded.placeholder && builtin->value == Builtin::NavMenu &&
      patch.type() == typeid(props::RefreshPatch)) {
    // RefreshPatch is not the patch type listed for NavMenu, so this case has to come before the
    // general check, which would count it as ignored.
    if (history_ == History::Kept) recorded.edit_patches().push_back(patch);
    return;
  }
  if (recorded.placeholder || records.patch == nullptr || patch.type() != *records.patch) {
    ++recorded.ignored_patches;
    return;
  }
  if (history_ == History::Kept) recorded.edit_patches().push_back(patch);
  apply_builtin_patch(recorded, patch);
}

// Brings the shown state up to date and counts native writes. Toggles, sliders, text controls and
// progress values compare first, so a patch that changes nothing adds no write. Label texts,
// button patches, list items and valid picker choices add one each time. Lists and trees keep
// their results in the rows record and add none.
void RecordingToolkit::apply_builtin_patch(RecordedView& view, const vesk_spec::AnyRecord& patch) {
  // A label's text changes alone: a label that shows nothing else keeps only its text.
  if (const auto* label = std::any_cast<props::LabelPatch>(&patch)) {
    if (const auto* text = std::get_if<props::LabelPatch::Text>(label)) {
      view.show_text(text->text);
      note_write(view);
    } else if (const auto* styled = std::get_if<props::LabelPatch::Styled>(label)) {
      view.show_text(styled->text);
      note_write(view);
    }
    return;
  }
  // Made by the first write: a container's or a scroll view's patches leave it unmade.
  const auto native = [&view]() -> vesk_spec::NativeState& { return view.edit_native(); };
  // Enabling what is already enabled stores the same value and counts no write. The comparison
  // must come before the store, which overwrites the old value. Button patches do not go through
  // here and are counted even when nothing changes.
  const auto set_enabled = [&](bool enabled) {
    if (native().enabled != enabled) note_write(view);
    native().enabled = enabled;
  };
  if (const auto* toggle = std::any_cast<props::TogglePatch>(&patch)) {
    if (const auto* on = std::get_if<props::TogglePatch::On>(toggle)) {
      if (native().on != on->on) {
        native().on = on->on;
        note_write(view);
      }
    } else {
      // Reached by whatever is not On, and std::get throws std::bad_variant_access unless that is
      // Enabled. A new kind of toggle patch therefore needs a branch before this one. The slider,
      // progress and picker branches end in the same way.
      set_enabled(std::get<props::TogglePatch::Enabled>(*toggle).enabled);
    }
  } else if (const auto* slider = std::any_cast<props::SliderPatch>(&patch)) {
    if (const auto* value = std::get_if<props::SliderPatch::Value>(slider)) {
      // A value within kSliderEpsilon of the shown one is neither stored nor counted, so rounding
      // differences do not look like writes. The comparison is with the last value stored, so
      // small steps add up until one passes the limit.
      if (!native().value || std::abs(*native().value - value->value) > props::kSliderEpsilon) {
        native().value = value->value;
        note_write(view);
      }
    } else {
      set_enabled(std::get<props::SliderPatch::Enabled>(*slider).enabled);
    }
  } else if (const auto* progress = std::any_cast<props::ProgressPatch>(&patch)) {
    if (std::holds_alternative<props::ProgressPatch::Indeterminate>(*progress)) {
      native().indeterminate = true;
      // The old number goes when the length becomes unknown, or read_native would report a value
      // and an indeterminate state at once.
      native().value.reset();
      note_write(view);
    } else if (const auto* value = std::get_if<props::ProgressPatch::Value>(progress)) {
      if (native().indeterminate || !native().value ||
          std::abs(*native().value - value->value) > props::kProgressEpsilon) {
        native().indeterminate = false;
        native().value = value->value;
        note_write(view);
      }
    } else {
      native().on = std::get<props::ProgressPatch::Spinning>(*progress).spinning;
      note_write(view);
    }
  } else if (const auto* field = std::any_cast<props::TextFieldPatch>(&patch)) {
    if (const auto* text = std::get_if<props::TextFieldPatch::Text>(field)) {
      // With suppress set the field keeps the text it shows and no write is counted. update has
      // already dealt with the patch itself, so with history kept a test can still see that it
      // arrived.
      if (!text->suppress && native().text != text->text) {
        native().text = text->text;
        note_write(view);
      }
    } else if (const auto* enabled = std::get_if<props::TextFieldPatch::Enabled>(field)) {
      set_enabled(enabled->enabled);
    }
  } else if (const auto* area = std::any_cast<props::TextAreaPatch>(&patch)) {
    if (const auto* text = std::get_if<props::TextAreaPatch::Text>(area)) {
      if (native().text != text->text) {
        native().text = text->text;
        note_write(view);
      }
    } else if (const auto* editable = std::get_if<props::TextAreaPatch::Editable>(area)) {
      set_enabled(editable->editable);
    }
  } else if (const auto* picker = std::any_cast<props::PickerPatch>(&patch)) {
    if (const auto* selected = std::get_if<props::PickerPatch::Selected>(picker)) {
      // An index past the options is passed over, and the earlier choice stays shown.
      if (selected->index < view.rows().options.size()) {
        native().value = static_cast<double>(selected->index);
        native().text = view.rows().options[selected->index];
        note_write(view);
      }
    } else if (const auto* options = std::get_if<props::PickerPatch::Options>(picker)) {
      std::vector<std::string>& shown = view.edit_rows().options;
      shown = options->options;
      // A choice is kept by position, not by its text. With index 3 chosen and a new list of 2
      // options, min(3, 1) gives index 1 and that option's text. An empty list clears both, and is
      // handled apart because size() - 1 would wrap there. A picker without a choice stays without
      // one.
      if (native().value) {
        if (shown.empty()) {
          native().value.reset();
          native().text.reset();
        } else {
          const auto index = std::min(static_cast<std::size_t>(*native().value), shown.size() - 1);
          native().value = static_cast<double>(index);
          native().text = shown[index];
        }
      }
      note_write(view);
    } else {
      set_enabled(std::get<props::PickerPatch::Enabled>(*picker).enabled);
    }
  } else if (const auto* button = std::any_cast<props::ButtonPatch>(&patch)) {
    if (const auto* title = std::get_if<props::ButtonPatch::Title>(button)) {
      native().text = title->title;
    } else if (const auto* content = std::get_if<props::ButtonPatch::Content>(button)) {
      native().text = content->title;
    } else if (const auto* enabled = std::get_if<props::ButtonPatch::Enabled>(button)) {
      native().enabled = enabled->enabled;
    } else if (const auto* selected = std::get_if<props::ButtonPatch::Selected>(button)) {
      native().on = selected->selected;
    }
    note_write(view);
  } else if (const auto* item = std::any_cast<props::ListItemPatch>(&patch)) {
    auto& shown = view.edit_rows().list_item;
    // A row without an item starts from an empty one. After the patch, text and label are both set
    // again from the whole item, whichever part changed, so a label given earlier by set_a11y is
    // replaced.
    if (!shown) shown.emplace();
    item->apply(*shown);
    native().text = shown->title;
    native().a11y_label = shown->accessibility_label();
    note_write(view);
  } else if (const auto* list = std::any_cast<props::ListPatch>(&patch)) {
    apply_list_patch(view, *list);
  } else if (const auto* tree = std::any_cast<props::TreePatch>(&patch)) {
    if (std::holds_alternative<props::TreePatch::Reload>(*tree)) {
      // A reload is only counted. Expanding an item twice leaves the same state as once,
      // collapsing one that is not expanded does nothing, and Select replaces the whole selection
      // instead of adding to it.
      ++view.edit_rows().reloads;
    } else if (const auto* expanded = std::get_if<props::TreePatch::SetExpanded>(tree)) {
      if (expanded->expanded) {
        view.edit_rows().expanded_items.insert(expanded->item);
      } else {
        view.edit_rows().expanded_items.erase(expanded->item);
      }
    } else if (const auto* select = std::get_if<props::TreePatch::Select>(tree)) {
      view.edit_rows().selected_rows = select->items;
    }
  } else if (const auto* split = std::any_cast<props::SplitPatch>(&patch)) {
    if (const auto* fraction = std::get_if<props::SplitPatch::Fraction>(split)) {
      native().value = props::clamp_fraction(fraction->fraction);
      note_write(view);
    }
  }
}

// rows.shown_rows is the number of rows the list last knew of, and source_rows is what the source
// has now, so the source must already hold the new data when a patch arrives. No cell is bound
// here: a reload sets rebind_shown, a splice moves cells to their new rows, and the next show_rows
// call acts on both.
void RecordingToolkit::apply_list_patch(RecordedView& view, const props::ListPatch& patch) {
  RecordedView::Rows& rows = view.edit_rows();
  const std::uint64_t source_rows =
      rows.list_source && rows.list_source->row_count ? rows.list_source->row_count() : 0;
  if (std::holds_alternative<props::ListPatch::Reload>(patch)) {
    ++rows.reloads;
    rows.shown_rows = source_rows;
    rows.rebind_shown = true;
  } else if (const auto* splice = std::get_if<props::ListPatch::Splice>(&patch)) {
    // The deltas are checked against the old and the new row count. If they do not fit, the list
    // reloads instead and the log gets an extra splice-reload line, by which a test can notice it.
    if (!props::splice_fits(splice->deltas, rows.shown_rows, source_rows)) {
      record(fmt::format("splice-reload {} {} {}", name_of(view), splice->deltas.size(),
                         rows.shown_rows));
      ++rows.reloads;
      rows.rebind_shown = true;
    } else {
      move_row_cells(view, splice->deltas);
    }
    // Set after the check and the log line above, which both need the old count.
    rows.shown_rows = source_rows;
  } else if (std::holds_alternative<props::ListPatch::ScrollToEnd>(patch)) {
    // Rows count from 0, so the last of 10 is row 9. In an empty list there is no row to scroll
    // to, and the subtraction would wrap.
    if (rows.shown_rows > 0) rows.scrolled_to_row = rows.shown_rows - 1;
  } else if (const auto* scroll = std::get_if<props::ListPatch::ScrollTo>(&patch)) {
    if (auto row = props::ListPatch::scroll_row(scroll->row, rows.shown_rows)) {
      rows.scrolled_to_row = row;
    }
  } else if (const auto* select = std::get_if<props::ListPatch::Select>(&patch)) {
    rows.selected_rows = select->rows;
  }
}

// The shown rows' cells follow a splice: rows after an insertion move down, rows after a
// removal move up, and a removed row's cell waits to be recycled.
void RecordingToolkit::move_row_cells(RecordedView& view, std::span<const props::RowDelta> deltas) {
  RecordedView::Rows& rows = view.edit_rows();
  // Renumbers the rows from a given one on. Map keys cannot be changed in place, so a new map is
  // built: cells at rows 2, 3 and 5 are at 2, 4 and 6 after shift(3, 1). The sum is done in signed
  // numbers because the step can be -1.
  auto shift = [&](std::uint64_t from, std::int64_t by) {
    std::map<std::uint64_t, void*> moved;
    for (const auto& [row, cell] : rows.row_cells) {
      moved.emplace(
          row >= from ? static_cast<std::uint64_t>(static_cast<std::int64_t>(row) + by) : row,
          cell);
    }
    rows.row_cells = std::move(moved);
  };
  // Takes a row out and closes the gap it leaves. The rows after it move up even if this one had
  // no cell, since removing a row that is out of sight still renumbers the visible ones below it.
  // Null means that the row had no cell.
  auto take = [&](std::uint64_t row) -> void* {
    void* cell = nullptr;
    if (auto at = rows.row_cells.find(row); at != rows.row_cells.end()) {
      cell = at->second;
      rows.row_cells.erase(at);
    }
    shift(row + 1, -1);
    return cell;
  };
  // Deltas are applied one after another, each to the rows that the earlier ones left, so their
  // order matters.
  for (const props::RowDelta& delta : deltas) {
    if (const auto* insert = std::get_if<props::RowDelta::Insert>(&delta)) {
      shift(insert->row, 1);
    } else if (const auto* remove = std::get_if<props::RowDelta::Remove>(&delta)) {
      // The source is not called while the patch is applied; the cell waits for the next
      // show_rows, which recycles it.
      if (void* cell = take(remove->row)) rows.cells_to_recycle.push_back(cell);
    } else if (const auto* move = std::get_if<props::RowDelta::Move>(&delta)) {
      // The target row counts in the list without the moved row. With cells A, B, C and D at rows
      // 0 to 3, a move from 0 to 2 first leaves B, C, D, then makes room at row 2 and ends as B,
      // C, A, D. The moved cell keeps its content and is not bound again.
      void* cell = take(move->from);
      shift(move->to, 1);
      if (cell != nullptr) rows.row_cells[move->to] = cell;
    }
  }
}

// The child leaves its old parent first, so the index counts without it even when the parent stays
// the same: inserting A at 2 into A, B, C gives B, C, A. An index past the end appends. The upward
// link is weak, so parent and child do not keep each other alive.
void RecordingToolkit::insert(const View& parent, const View& child, std::size_t index) {
  record(fmt::format("insert {} {} {}", name_of(parent), name_of(child), index));
  detach(child);
  auto& children = recorded(parent).children;
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(index, children.size())),
                  child);
  recorded(child).parent = parent.shared();
}

// Does nothing but log when the child belongs to another parent, so a late remove cannot pull a
// view out of the place it has moved to.
void RecordingToolkit::remove(const View& parent, const View& child) {
  record(fmt::format("remove {} {}", name_of(parent), name_of(child)));
  auto& recorded_child = recorded(child);
  if (recorded_child.parent.lock() == parent.shared()) detach(child);
}

void RecordingToolkit::move_child(const View& parent, const View& child, std::size_t index) {
  record(fmt::format("move_child {} {} {}", name_of(parent), name_of(child), index));
  detach(child);
  recorded(parent).children.push_back(child);
  recorded(child).parent = parent.shared();
}

// The name is logged and the node read before the links go. The record is marked and taken out of
// its parent, side-table entries for the node are swept, and the node and cell tables let go of
// it. Its children are not released along with it. The object lives on while something else holds
// it, such as views_ with history kept.
void RecordingToolkit::release(const View& view) {
  record(fmt::format("release {}", name_of(view)));
  auto& released = recorded(view);
  released.released = true;
  detach(view);
  if (released.node != NodeId::invalid()) {
    vesk_spec::sidetable::sweep(static_cast<vesk_spec::sidetable::Key>(released.node.value));
    by_node_.erase(released.node.value, view);
  }
  cells_.erase(view.get());
}

// Lets an extension's renderer free what it made; built-in kinds have nothing to free here.
// ListCell counts with the extension kinds, as it does in realize and update. The view itself
// stays in the tables until release.
void RecordingToolkit::release_piece(std::string_view kind, const View& view) {
  record(fmt::format("release_piece {} {}", kind, name_of(view)));
  const auto builtin = Builtin::from_key(kind);
  if (builtin && builtin->value != Builtin::ListCell) return;
  if (const auto* renderer = registry_.find(kind); renderer && renderer->release) {
    renderer->release(*this, view);
  }
}

// Accepts only pointers that make_cell handed out and release has not taken back; anything else
// stops the program, because no view could be given for it.
View RecordingToolkit::adopt(void* native) {
  if (native == nullptr) vesk::fatal(vesk_spec::kAdoptNullMessage);
  auto it = cells_.find(native);
  if (it == cells_.end()) {
    vesk::fatal("vesk-testing: adopt of a pointer the recording back end never handed out");
  }
  record(fmt::format("adopt {}", name_of(it->second)));
  return it->second;
}

// Replaces the whole drawing, so the record holds the operations of the last replay and not a
// history. The operations are copied, as the span belongs to the caller.
void RecordingToolkit::replay(const View& view, std::span<const vesk_spec::DrawOp> ops,
                              double width, double height) {
  record(fmt::format("replay {} {}", name_of(view), ops.size()));
  auto& canvas = recorded(view);
  canvas.edit_looks().ops.assign(ops.begin(), ops.end());
  canvas.edit_looks().canvas_size = {width, height};
}

void RecordingToolkit::set_event_sink(vesk_spec::EventSink sink) {
  record("set_event_sink");
  sink_ = std::move(sink);
}

// The callback runs once, at the next deliver_frame, unless the returned function is called first.
// That function holds the frame table weakly, so calling it after the toolkit is gone does
// nothing. Ids are not reused, so a late cancel cannot hit another request.
vesk_spec::FrameCancel RecordingToolkit::request_frame(const View& view,
                                                       vesk_spec::FrameCallback callback) {
  record(fmt::format("request_frame {}", name_of(view)));
  const std::uint64_t id = next_frame_++;
  frames_->emplace(id, std::move(callback));
  std::weak_ptr<std::map<std::uint64_t, vesk_spec::FrameCallback>> weak = frames_;
  return [weak, id] {
    if (auto frames = weak.lock()) frames->erase(id);
  };
}

// ---- Geometry ----

vesk_geometry::Size RecordingToolkit::measure(const View& view, std::string_view kind,
                                              const vesk_spec::SizeProposal& proposal) {
  // Answers are tried from the most particular to the most general: the kind's renderer, a
  // function set for the node, a size set for the node, a size set for the kind. With none of them
  // the view takes what it is offered, so a proposal of width 200 and no height gives 200 by 0.
  record(fmt::format("measure {} {}", name_of(view), kind));
  if (const auto* renderer = registry_.find(kind); renderer && renderer->measure) {
    return renderer->measure(*this, view, proposal);
  }
  if (auto it = answers_.node_measures.find(recorded(view).node.value);
      it != answers_.node_measures.end() && it->second) {
    return it->second(proposal);
  }
  if (auto it = answers_.node_sizes.find(recorded(view).node.value);
      it != answers_.node_sizes.end()) {
    return it->second;
  }
  if (auto it = answers_.measured.find(kind); it != answers_.measured.end()) return it->second;
  return {proposal.width.value_or(0), proposal.height.value_or(0)};
}

std::optional<double> RecordingToolkit::first_baseline(const View& view, std::string_view kind,
                                                       double width, double height) {
  record(fmt::format("first_baseline {} {}", name_of(view), kind));
  (void)width;
  // An answer set for the node wins even for a kind that normally has no baseline. Without one set
  // for the kind either, the baseline lies at 0.8 of the height, so 16 for a height of 20. The
  // width plays no part.
  if (auto it = answers_.node_baselines.find(recorded(view).node.value);
      it != answers_.node_baselines.end()) {
    return it->second;
  }
  if (!vesk_spec::kind_has_baseline(kind)) return std::nullopt;
  if (auto it = answers_.baselines.find(kind); it != answers_.baselines.end()) return it->second;
  return 0.8 * height;
}

std::optional<vesk_spec::TextMetrics> RecordingToolkit::measure_text(
    std::string_view text, const vesk_spec::CanvasFont& font, double size) {
  record(fmt::format("measure_text {} {} {}", font.family.value_or("-"), size, text));
  // Tests can switch text measuring off to see what the caller does when the back end has no
  // answer; otherwise the size is an estimate that needs no font.
  if (!answers_.measures_text) return std::nullopt;
  return vesk_spec::TextMetrics::approximate(text, size);
}

// The final frame is stored at once even for an animated change, so read_displayed gives where a
// view will end up and not a position on the way.
void RecordingToolkit::set_frame(const View& view, const vesk_geometry::Rect& frame,
                                 const std::optional<vesk_spec::AnimSpec>& anim) {
  record(fmt::format("set_frame {} {}{}", name_of(view), vesk_geometry::to_string(frame),
                     anim ? " animated" : ""));
  recorded(view).frame = frame;
}

void RecordingToolkit::set_transform(const View& view, const vesk_geometry::Transform& transform,
                                     const std::optional<vesk_spec::AnimSpec>& anim,
                                     double anchor_x, double anchor_y) {
  record(fmt::format("set_transform {}{}", name_of(view), anim ? " animated" : ""));
  recorded(view).edit_looks().transform = transform;
  recorded(view).edit_looks().transform_frame = vesk_geometry::Size{anchor_x, anchor_y};
}

void RecordingToolkit::set_opacity(const View& view, const std::optional<vesk_spec::AnimSpec>& anim,
                                   double opacity) {
  record(fmt::format("set_opacity {} {}{}", name_of(view), opacity, anim ? " animated" : ""));
  RecordedView& target = recorded(view);
  // A view never given another opacity keeps no block for it.
  if (opacity != 1 || target.opacity() != 1) target.edit_looks().opacity = opacity;
}

void RecordingToolkit::set_layout_direction(const View& view, std::string_view kind,
                                            vesk_geometry::LayoutDirection direction) {
  record(fmt::format("set_layout_direction {} {} {}", name_of(view), kind,
                     vesk_geometry::to_string(direction)));
  recorded(view).edit_looks().layout_direction = direction;
}

void RecordingToolkit::set_scroll_content(const View& view, double width, double height) {
  record(fmt::format("set_scroll_content {} {} {}", name_of(view), width, height));
  recorded(view).edit_looks().scroll_content = vesk_geometry::Size{width, height};
}

vesk_geometry::Point RecordingToolkit::scroll_offset(const View& view) {
  return recorded(view).looks().scroll_offset;
}

// Has no effect on a view that is not a scroll view, or before set_scroll_content has given it a
// content size. The offset becomes the target's origin as it is, even if the target was already in
// view.
void RecordingToolkit::scroll_to(const View& view, const vesk_geometry::Rect& target,
                                 bool animated) {
  record(fmt::format("scroll_to {} {}{}", name_of(view), vesk_geometry::to_string(target),
                     animated ? " animated" : ""));
  auto& scroll = recorded(view);
  if (scroll.kind != vesk_spec::kind::kScroll || !scroll.looks().scroll_content) return;
  scroll.edit_looks().scroll_offset = target.origin;
}

// Keeps the request in the record whatever comes of it. False tells the caller that the list did
// not scroll by itself, because the view is no list or the test has switched that off. With 10
// rows, a request for row 25 ends at row 9, as does one for the end; an empty list returns true
// without a row to go to.
bool RecordingToolkit::list_scroll(const View& view, const vesk_spec::ListScrollRequest& request) {
  record(fmt::format("list_scroll {}", name_of(view)));
  auto& list = recorded(view);
  auto& rows = list.edit_rows();
  rows.scroll_requests.push_back(request);
  if (list.kind != vesk_spec::kind::kList || !answers_.lists_scroll_themselves) return false;
  if (rows.shown_rows > 0) {
    rows.scrolled_to_row = request.target == vesk_spec::ListScrollRequest::Target::End
                               ? rows.shown_rows - 1
                               : std::min(request.row, rows.shown_rows - 1);
  }
  return true;
}

void RecordingToolkit::set_hit_slop(const View& view, const vesk_geometry::Insets& slop) {
  record(fmt::format("set_hit_slop {}", name_of(view)));
  recorded(view).edit_looks().hit_slop = slop;
}

// Puts together what would be on screen now from the stored frame, opacity, background and
// transform. Translation is left unset when both parts are zero, so a view that was not moved
// differs from one that was.
vesk_spec::Displayed RecordingToolkit::read_displayed(const View& view) {
  const auto& shown = recorded(view);
  vesk_spec::Displayed displayed;
  displayed.frame = shown.frame;
  displayed.opacity = shown.opacity();
  const RecordedView::Looks& looks = shown.looks();
  displayed.background = looks.background;
  if (looks.transform.translate_x != 0 || looks.transform.translate_y != 0) {
    displayed.translation =
        vesk_geometry::Point{looks.transform.translate_x, looks.transform.translate_y};
  }
  return displayed;
}

// ---- Input ----

void RecordingToolkit::set_tooltip(const View& view, std::string_view text) {
  record(fmt::format("set_tooltip {}", name_of(view)));
  recorded(view).edit_input().tooltip = std::string(text);
}

void RecordingToolkit::set_cursor(const View& view, const vesk_spec::Cursor& cursor) {
  record(fmt::format("set_cursor {}", name_of(view)));
  recorded(view).edit_input().cursor = cursor;
}

void RecordingToolkit::set_focusable(const View& view, NodeId node, bool focusable) {
  record(
      fmt::format("set_focusable {} {} {}", name_of(view), vesk_spec::to_string(node), focusable));
  recorded(view).edit_input().focusable = focusable;
}

void RecordingToolkit::focus(const View& view, NodeId node, bool focused) {
  record(fmt::format("focus {} {} {}", name_of(view), vesk_spec::to_string(node), focused));
  recorded(view).edit_input().focused = focused;
}

// Plays back ends where a label must be built anew to become selectable. That happens only if the
// test asks for it, the view is a label and the value really changes; otherwise the flag is stored
// and nullopt says that the view is still good. When a new view is returned, the caller must use
// it instead of the old one.
std::optional<View> RecordingToolkit::set_selectable(const View& view, bool selectable) {
  record(fmt::format("set_selectable {} {}", name_of(view), selectable));
  auto& label = recorded(view);
  const bool rebuild = answers_.selectable_rebuilds && label.kind == vesk_spec::kind::kLabel &&
                       label.input().selectable != selectable;
  if (!rebuild) {
    label.edit_input().selectable = selectable;
    return std::nullopt;
  }
  // The copy carries over what the label shows and how it looks. The serial number, children and
  // parent do not belong to the new view, so they are set afresh.
  auto replacement = std::make_shared<RecordedView>(label);
  replacement->serial = static_cast<std::uint32_t>(next_serial_++);
  replacement->children.clear();
  replacement->parent.reset();
  replacement->edit_input().selectable = selectable;
  View view_replacement(replacement);
  views_.push_back(view_replacement);
  // The node is the same, so this overwrites the old view's entry. A later release of the old view
  // leaves the new one filed, as by_node_ compares views before erasing.
  if (label.node != NodeId::invalid()) by_node_.set(label.node.value, view_replacement);
  if (auto parent = label.parent.lock()) {
    auto& siblings = static_cast<RecordedView&>(*parent).children;
    // The new view takes the old one's position among its siblings. The old view then loses its
    // parent link, so releasing it later does not touch the tree.
    std::replace(siblings.begin(), siblings.end(), view, view_replacement);
    replacement->parent = parent;
    label.parent.reset();
  }
  return view_replacement;
}

// Only a change of secure on a text field needs a new view, which the caller must then use in
// place of the old one. Other traits are stored in place and nullopt is returned.
std::optional<View> RecordingToolkit::set_input_traits(const View& view,
                                                       const vesk_spec::InputTraits& traits) {
  record(fmt::format("set_input_traits {}", name_of(view)));
  auto& field = recorded(view);
  const bool rebuild = field.kind == vesk_spec::kind::kTextField &&
                       field.input().input_traits.secure != traits.secure;
  if (!rebuild) {
    field.edit_input().input_traits = traits;
    return std::nullopt;
  }
  // Secure entry switches the native class: a new view carries the field's state over.
  auto replacement = std::make_shared<RecordedView>(field);
  replacement->serial = static_cast<std::uint32_t>(next_serial_++);
  replacement->children.clear();
  replacement->parent.reset();
  replacement->edit_input().input_traits = traits;
  replacement->edit_native().secure = traits.secure;
  View view_replacement(replacement);
  views_.push_back(view_replacement);
  if (field.node != NodeId::invalid()) by_node_.set(field.node.value, view_replacement);
  if (auto parent = field.parent.lock()) {
    auto& siblings = static_cast<RecordedView&>(*parent).children;
    std::replace(siblings.begin(), siblings.end(), view, view_replacement);
    replacement->parent = parent;
    field.parent.reset();
  }
  return view_replacement;
}

void RecordingToolkit::enable_gesture(const View& view, NodeId node, vesk_spec::GestureKind kind) {
  record(fmt::format("enable_gesture {} {} {}", name_of(view), vesk_spec::to_string(node),
                     vesk_spec::to_string(kind)));
  recorded(view).edit_input().gestures.insert(kind);
}

void RecordingToolkit::set_drag_region(const View& view, bool drags_window) {
  record(fmt::format("set_drag_region {} {}", name_of(view), drags_window));
  recorded(view).edit_input().drags_window = drags_window;
}

void RecordingToolkit::set_subtree_enabled(const View& view, bool enabled) {
  record(fmt::format("set_subtree_enabled {} {}", name_of(view), enabled));
  recorded(view).edit_input().subtree_enabled = enabled;
}

void RecordingToolkit::set_drag_source(const View& view, vesk_spec::DragSource source) {
  record(fmt::format("set_drag_source {}", name_of(view)));
  recorded(view).edit_input().drag_source = std::move(source);
}

void RecordingToolkit::set_drop_target(const View& view,
                                       const vesk_spec::transfer::Target& target) {
  record(fmt::format("set_drop_target {}", name_of(view)));
  recorded(view).edit_input().drop_target = target;
}

// Views that are not scroll views keep no refresh node, though the request still appears in the
// log.
void RecordingToolkit::attach_refresh(const View& view, NodeId node) {
  record(fmt::format("attach_refresh {} {}", name_of(view), vesk_spec::to_string(node)));
  auto& scroll = recorded(view);
  if (scroll.kind == vesk_spec::kind::kScroll) scroll.edit_input().refresh_node = node;
}

// ---- Accessibility ----

void RecordingToolkit::set_a11y(const View& view, const vesk_spec::A11yProps& props) {
  record(fmt::format("set_a11y {}", name_of(view)));
  auto& target = recorded(view);
  target.edit_input().a11y = props;
  vesk_spec::NativeState& native = target.edit_native();
  native.a11y_label = props.label;
  native.a11y_value = props.value;
  native.a11y_identifier = props.identifier;
  const auto role = props.resolved_role(target.kind);
  native.a11y_role =
      role == vesk_spec::Role() ? std::nullopt : std::optional(vesk_spec::to_string(role));
}

void RecordingToolkit::announce(std::string_view text, bool assertive) {
  record(fmt::format("announce {}", assertive ? "assertive" : "polite"));
  announcements_.emplace_back(std::string(text), assertive);
}

vesk_spec::NativeState RecordingToolkit::read_native(const View& view) {
  return recorded(view).native();
}

// ---- Lists ----

void RecordingToolkit::attach_list(const View& view, const vesk_spec::ListSource& source) {
  // The row count taken here is the starting point for splices, which are checked against it.
  // Without a row_count function the list starts with no rows.
  record(fmt::format("attach_list {}", name_of(view)));
  auto& list = recorded(view);
  list.edit_rows().list_source = source;
  list.edit_rows().shown_rows = source.row_count ? source.row_count() : 0;
}

void RecordingToolkit::attach_tree(const View& view, const vesk_spec::TreeSource& source) {
  record(fmt::format("attach_tree {}", name_of(view)));
  recorded(view).edit_rows().tree_source = source;
}

// ---- Capabilities ----

Support RecordingToolkit::capability(vesk_spec::Cap cap) const {
  // A missing entry means Native, so the table has to name just the exceptions.
  auto it = capabilities_.find(static_cast<std::uint8_t>(cap.value));
  return it == capabilities_.end() ? Support::Native : it->second;
}

Support RecordingToolkit::gesture_support(vesk_spec::GestureKind kind) const {
  auto it = gestures_.find(kind);
  return it == gestures_.end() ? Support::Native : it->second;
}

bool RecordingToolkit::supports_lifecycle(vesk_spec::Lifecycle event) const {
  auto it = lifecycle_.find(event);
  return it == lifecycle_.end() || it->second;
}

void RecordingToolkit::set_system_back(bool enabled) {
  record(fmt::format("set_system_back {}", enabled));
}

void RecordingToolkit::set_route(std::string_view route) {
  record(fmt::format("set_route {}", route));
  route_ = std::string(route);
}

void RecordingToolkit::defer_system_gestures(const vesk_spec::Edges& edges) {
  record(fmt::format("defer_system_gestures {}", edges.bits));
}

void RecordingToolkit::set_launcher_shortcuts(
    std::span<const vesk_spec::LauncherShortcut> shortcuts) {
  record(fmt::format("set_launcher_shortcuts {}", shortcuts.size()));
  launcher_shortcuts_.assign(shortcuts.begin(), shortcuts.end());
}

void RecordingToolkit::set_status_bar_hidden(bool hidden) {
  record(fmt::format("set_status_bar_hidden {}", hidden));
}

// ---- Windows ----

vesk_spec::OpenedWindow RecordingToolkit::open_window(NodeId root,
                                                      const vesk_spec::WindowOptions& options,
                                                      bool auxiliary) {
  // A test can make the back end refuse: the answer is then either that a window will come later
  // or that there are no windows, and neither a view nor a window record is made.
  if (answers_.open_window != vesk_spec::OpenedWindow::Kind::Ready) {
    const bool later = answers_.open_window == vesk_spec::OpenedWindow::Kind::Later;
    record(fmt::format("open_window {} {}", vesk_spec::to_string(root),
                       later ? "later" : "unsupported"));
    return later ? vesk_spec::OpenedWindow::later() : vesk_spec::OpenedWindow::no_windows();
  }
  // The view is made before the log line, because a root without a node is named by the serial
  // number it gets here.
  View view = make_view(vesk_spec::kind::kContainer, root);
  record(fmt::format("open_window {}{}", name_of(view), auxiliary ? " auxiliary" : ""));
  RecordedWindow window;
  window.root = view;
  window.options = options;
  window.title = options.title;
  window.auxiliary = auxiliary;
  window.resizable = options.resizable;
  const vesk_geometry::Size size{options.width, options.height};
  if (auxiliary) {
    const auto& screen = answers_.monitors.empty() ? vesk_geometry::Rect{{0, 0}, {1440, 900}}
                                                   : answers_.monitors.front().visible_frame;
    // Auxiliary windows are centred in the visible frame. On a screen of 1440 by 900, a window of
    // 400 by 300 gets x = (1440 - 400) / 2 = 520 and y = (900 - 300) / 2 = 300.
    window.frame = {{screen.origin.x + (screen.size.width - size.width) / 2,
                     screen.origin.y + (screen.size.height - size.height) / 2},
                    size};
  } else {
    vesk_geometry::Point origin{100, 100};
    // Main windows cascade from the latest one still open. The first opens at 100, 100 and the
    // next at 122, 122; if that one is closed, the one after it gets 122, 122 again. Auxiliary
    // windows are passed over.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (it->open && !it->auxiliary) {
        origin = {it->frame.origin.x + 22, it->frame.origin.y + 22};
        break;
      }
    }
    window.frame = {origin, size};
  }
  window.focused = !options.start_hidden;
  windows_.push_back(std::move(window));
  return vesk_spec::OpenedWindow::ready(view);
}

// Only the fields present in the request change the window; the rest stay as they were. limits is
// one field, so it replaces the smallest and the largest size together. The request is also kept
// whole, for tests that look at what was asked. A root without an open window changes nothing.
void RecordingToolkit::apply_window(const View& root, const vesk_spec::WindowRequest& request) {
  record(fmt::format("apply_window {}", name_of(root)));
  auto* window = window_of(root);
  if (window == nullptr) return;
  window->requests.push_back(request);
  if (request.state) window->state = *request.state;
  if (request.title) window->title = *request.title;
  if (request.size) window->frame.size = *request.size;
  if (request.position) window->frame.origin = *request.position;
  if (request.resizable) window->resizable = *request.resizable;
  if (request.limits) {
    window->min_size = request.limits->min_size;
    window->max_size = request.limits->max_size;
  }
}

void RecordingToolkit::close_window(const View& root) {
  record(fmt::format("close_window {}", name_of(root)));
  // The entry stays in windows_, marked as closed, so a test can still read it and
  // snapshot_window_of can tell a closed window's root from a loose view.
  if (auto* window = window_of(root)) window->open = false;
}

void RecordingToolkit::focus_window(const View& root) {
  record(fmt::format("focus_window {}", name_of(root)));
  auto* target = window_of(root);
  // A root without an open window leaves the focus where it is. Otherwise the flag is cleared on
  // the others first, so that one window has it afterwards.
  if (target == nullptr) return;
  for (auto& window : windows_) window.focused = false;
  target->focused = true;
}

// Gives the window the size of its content, centres it as open_window does for auxiliary windows,
// and stops the user from resizing it.
void RecordingToolkit::fit_window(const View& root, double width, double height) {
  record(fmt::format("fit_window {} {} {}", name_of(root), width, height));
  auto* window = window_of(root);
  if (window == nullptr) return;
  const auto& screen = answers_.monitors.empty() ? vesk_geometry::Rect{{0, 0}, {1440, 900}}
                                                 : answers_.monitors.front().visible_frame;
  window->resizable = false;
  window->frame = {{screen.origin.x + (screen.size.width - width) / 2,
                    screen.origin.y + (screen.size.height - height) / 2},
                   {width, height}};
}

std::optional<vesk_geometry::Rect> RecordingToolkit::window_frame(const View& root) {
  auto* window = window_of(root);
  if (window == nullptr) return std::nullopt;
  return window->frame;
}

void RecordingToolkit::set_window_title(const View& root, std::string_view title) {
  record(fmt::format("set_window_title {} {}", name_of(root), title));
  if (auto* window = window_of(root)) window->title = std::string(title);
}

// Roots without an open window are left out. The second loop runs once the group is complete, so
// each member stores the same full list in the same order, itself included.
void RecordingToolkit::group_windows(std::span<const View> roots) {
  record(fmt::format("group_windows {}", roots.size()));
  std::vector<View> group;
  for (const auto& root : roots) {
    if (window_of(root) != nullptr) group.push_back(root);
  }
  for (const auto& root : group) window_of(root)->tab_group = group;
}

// Leaves out members that were closed since they were grouped. A window that belongs to no group
// is reported as a group of its own, and a root without an open window gives an empty list.
std::vector<View> RecordingToolkit::window_tab_order(const View& root) {
  auto* window = window_of(root);
  if (window == nullptr) return {};
  std::vector<View> order;
  for (const auto& member : window->tab_group) {
    if (window_of(member) != nullptr) order.push_back(member);
  }
  if (order.empty()) order.push_back(root);
  return order;
}

bool RecordingToolkit::toggle_sidebar(const View& root) {
  record(fmt::format("toggle_sidebar {}", name_of(root)));
  auto* window = window_of(root);
  // A sidebar belongs to a navigation view, so a window without one anywhere in its tree answers
  // false and keeps its state.
  if (window == nullptr || !has_descendant_of_kind(root, vesk_spec::kind::kNav)) return false;
  window->sidebar_shown = !window->sidebar_shown;
  return true;
}

// ---- Menus and toolbars ----

void RecordingToolkit::set_app_menu(std::span<const vesk_spec::MenuItem> items) {
  record(fmt::format("set_app_menu {}", items.size()));
  app_menu_.assign(items.begin(), items.end());
}

void RecordingToolkit::set_dock_menu(std::span<const vesk_spec::MenuItem> items) {
  record(fmt::format("set_dock_menu {}", items.size()));
  dock_menu_.assign(items.begin(), items.end());
}

void RecordingToolkit::set_context_menu(const View& view, NodeId node,
                                        std::span<const vesk_spec::MenuItem> items) {
  record(fmt::format("set_context_menu {} {} {}", name_of(view), vesk_spec::to_string(node),
                     items.size()));
  recorded(view).edit_input().context_menu.assign(items.begin(), items.end());
}

void RecordingToolkit::set_context_menu_fn(const View& view, NodeId node,
                                           vesk_spec::MenuProvider provider) {
  record(fmt::format("set_context_menu_fn {} {}", name_of(view), vesk_spec::to_string(node)));
  recorded(view).edit_input().context_menu_fn = std::move(provider);
}

void RecordingToolkit::set_button_menu(const View& view, NodeId node,
                                       vesk_spec::MenuProvider provider) {
  record(fmt::format("set_button_menu {} {}", name_of(view), vesk_spec::to_string(node)));
  // Only buttons keep the provider; for other kinds the call just leaves its log line.
  auto& button = recorded(view);
  if (button.kind == vesk_spec::kind::kButton) {
    button.edit_input().button_menu = std::move(provider);
  }
}

// Operations are added to those from earlier calls, so the record shows the whole sequence. False,
// when no window is open for the root or the test has switched editing off, means that nothing was
// applied.
bool RecordingToolkit::edit_toolbar(const View& root, std::span<const vesk_spec::ToolbarOp> ops) {
  record(fmt::format("edit_toolbar {} {}", name_of(root), ops.size()));
  auto* window = window_of(root);
  if (window == nullptr || !answers_.toolbars_edit) return false;
  window->toolbar_ops.insert(window->toolbar_ops.end(), ops.begin(), ops.end());
  return true;
}

void RecordingToolkit::update_toolbar(const View& root, const vesk_spec::ToolbarPatch& patch) {
  record(fmt::format("update_toolbar {}", name_of(root)));
  if (auto* window = window_of(root)) window->toolbar_patches.push_back(patch);
}

// ---- Overlays ----

bool RecordingToolkit::open_popover(const View& anchor, const View& content, NodeId node,
                                    double width, double height) {
  record(fmt::format("open_popover {} {}", name_of(anchor), name_of(content)));
  // A refused popover is not recorded, so dismiss_popover has nothing to close for it later.
  if (!answers_.popovers_open) return false;
  popovers_.push_back({anchor, content, node, {width, height}});
  return true;
}

void RecordingToolkit::resize_popover(const View& content, double width, double height) {
  record(fmt::format("resize_popover {} {} {}", name_of(content), width, height));
  for (auto& popover : popovers_) {
    if (popover.content == content) popover.size = {width, height};
  }
}

// The application closes the popover itself here, so no PopoverDismissed event follows, and a
// later dismiss_popover for this content returns false.
void RecordingToolkit::close_popover(const View& content) {
  record(fmt::format("close_popover {}", name_of(content)));
  std::erase_if(popovers_,
                [&](const RecordedPopover& popover) { return popover.content == content; });
}

// A toast is also entered as a polite announcement, so tests of spoken messages find it among the
// rest.
void RecordingToolkit::show_toast(const View& anchor, std::string_view text) {
  record(fmt::format("show_toast {}", name_of(anchor)));
  toasts_.emplace_back(text);
  announcements_.emplace_back(std::string(text), false);
}

// Stays open until answer_presentation or dismiss ends it. Presenting again under an open id
// replaces the earlier spec.
void RecordingToolkit::present(std::uint64_t id, const vesk_spec::present::PresentSpec& spec) {
  record(fmt::format("present {}", id));
  presentations_.insert_or_assign(id, spec);
}

// Taken back by the application, so no answer event is sent, and a later answer_presentation for
// the id returns false.
void RecordingToolkit::dismiss(std::uint64_t id) {
  record(fmt::format("dismiss {}", id));
  presentations_.erase(id);
}

void RecordingToolkit::set_presented(const View& view, bool presented) {
  record(fmt::format("set_presented {} {}", name_of(view), presented));
  recorded(view).presented = presented;
}

bool RecordingToolkit::share(const vesk_spec::share::ShareSpec& spec, const View& anchor) {
  record(fmt::format("share {} {}", spec.item, name_of(anchor)));
  // Kept even when the answer is false, so a test of a failed share can still see what was
  // offered.
  shares_.push_back(spec);
  return answers_.share_opens;
}

void RecordingToolkit::open_url(std::string_view url) {
  record(fmt::format("open_url {}", url));
  // The log has every address asked for, while opened_urls_ has those that looks_like_url accepts.
  if (looks_like_url(url)) opened_urls_.emplace_back(url);
}

void RecordingToolkit::open_url_with_application(std::string_view url, std::string_view application,
                                                 vesk_spec::ApplicationCompletion completion) {
  record(fmt::format("open_url_with_application {} {}", url, application));
  // The address counts as opened only if the test's answer is a success. The completion runs
  // before this method returns and is told the same outcome.
  if (answers_.open_with_outcome) opened_urls_.emplace_back(url);
  if (completion) completion(answers_.open_with_outcome);
}

std::expected<vesk_spec::applications::ApplicationHandlers,
              vesk_spec::applications::ApplicationError>
RecordingToolkit::application_handlers(const vesk_spec::applications::ApplicationQuery& query) {
  record("application_handlers");
  // A malformed query gives an empty set of handlers, not an error, and leaves the answer prepared
  // by the test unused.
  if (!query.is_well_formed()) return vesk_spec::applications::ApplicationHandlers{};
  return answers_.application_handlers;
}

// ---- Appearance ----

vesk_geometry::Color RecordingToolkit::system_color(vesk_spec::ink::SystemColor color) {
  return vesk_spec::ink::Palette::fallback(answers_.dark_mode)[color];
}

// dark_mode decides which palette system_color uses. Light and Dark override the system's setting,
// and System copies system_dark at the time of the call, so a test that changes system_dark later
// has to set the appearance again.
void RecordingToolkit::set_appearance(vesk_spec::Appearance appearance) {
  record(fmt::format("set_appearance {}", static_cast<int>(appearance)));
  appearance_ = appearance;
  switch (appearance) {
    case vesk_spec::Appearance::Light:
      answers_.dark_mode = false;
      break;
    case vesk_spec::Appearance::Dark:
      answers_.dark_mode = true;
      break;
    case vesk_spec::Appearance::System:
      answers_.dark_mode = answers_.system_dark;
      break;
  }
}

// ---- Images ----

void RecordingToolkit::decode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                                    std::span<const std::uint8_t> bytes) {
  // Answers with one ImageDecoded event before it returns. An image engine decodes if the test
  // gave one; without it only the format and size are read from the bytes, and data where either
  // is not found is reported as Undecodable. A success is stored in bitmaps_ before the event, so
  // the sink can ask for it at once.
  record(fmt::format("decode_image {} {}", request, bitmap));
  if (answers_.image_engine) {
    auto result = answers_.image_engine->decode(bitmap, bytes);
    if (result) bitmaps_[bitmap] = *result;
    emit(NodeId::invalid(), vesk_spec::Event::ImageDecoded{request, std::move(result)});
    return;
  }
  const auto format = vesk_spec::sniff_image_format(bytes);
  const auto dimensions = vesk_spec::image_dimensions(bytes);
  if (!format || !dimensions) {
    emit(NodeId::invalid(), vesk_spec::Event::ImageDecoded{
                                request, std::unexpected(vesk_spec::ImageError::Undecodable)});
    return;
  }
  vesk_spec::BitmapInfo info;
  // The size is known from the header alone, so the pixels are not decoded or kept. The alpha
  // check below reads byte 25 of a PNG: 8 bytes of signature, 8 of chunk length and type, 8 of
  // width and height and 1 of bit depth come before the colour type.
  info.pixels = {static_cast<double>(dimensions->width), static_cast<double>(dimensions->height)};
  info.scale = 1;
  info.format = format;
  // A PNG says in its header whether it has alpha (colour types 4 and 6).
  info.has_alpha = *format == vesk_spec::ImageFormat::Png && bytes.size() > 25 &&
                   (bytes[25] == 4 || bytes[25] == 6);
  bitmaps_[bitmap] = info;
  emit(NodeId::invalid(), vesk_spec::Event::ImageDecoded{request, info});
}

std::optional<vesk_spec::BitmapInfo> RecordingToolkit::image_info(vesk_spec::BitmapId bitmap) {
  auto it = bitmaps_.find(bitmap);
  if (it == bitmaps_.end()) return std::nullopt;
  return it->second;
}

std::optional<vesk_spec::ImageProperties> RecordingToolkit::image_properties(
    vesk_spec::BitmapId bitmap) {
  auto it = bitmaps_.find(bitmap);
  if (it == bitmaps_.end()) return std::nullopt;
  return vesk_spec::ImageProperties{vesk_spec::to_string(it->second)};
}

void RecordingToolkit::encode_image(std::uint64_t request, vesk_spec::BitmapId bitmap,
                                    const vesk_spec::EncodeRequest& encode) {
  record(
      fmt::format("encode_image {} {} {}", request, bitmap, vesk_spec::to_string(encode.format)));
  // An engine's answer is passed on as it is, so the two switches for plain answers below do not
  // apply to it.
  if (answers_.image_engine) {
    emit(NodeId::invalid(),
         vesk_spec::Event::ImageEncoded{request, answers_.image_engine->encode(bitmap, encode)});
    return;
  }
  // With this off the request gets no event, which lets a test see how the application behaves
  // while a job is still running.
  if (!answers_.answers_image_jobs) return;
  std::expected<std::vector<std::uint8_t>, vesk_spec::ImageError> result;
  const auto held = bitmaps_.find(bitmap);
  // The bitmap is checked before the format, so a released bitmap is reported as Released even if
  // the format could not be encoded either. On success the bytes are a short text with the format
  // and pixel size, not an image, which is enough for a test to see what was encoded.
  if (held == bitmaps_.end()) {
    result = std::unexpected(vesk_spec::ImageError::Released);
  } else if (std::find(answers_.encode_formats.begin(), answers_.encode_formats.end(),
                       encode.format) == answers_.encode_formats.end()) {
    result = std::unexpected(vesk_spec::ImageError::CannotEncode);
  } else {
    const std::string text = fmt::format("{} {}x{}", vesk_spec::to_string(encode.format),
                                         held->second.pixels.width, held->second.pixels.height);
    result = std::vector<std::uint8_t>(text.begin(), text.end());
  }
  emit(NodeId::invalid(), vesk_spec::Event::ImageEncoded{request, std::move(result)});
}

// The engine is told as well, since it keeps bitmaps under the same ids.
void RecordingToolkit::release_image(vesk_spec::BitmapId bitmap) {
  record(fmt::format("release_image {}", bitmap));
  bitmaps_.erase(bitmap);
  if (answers_.image_engine) answers_.image_engine->release(bitmap);
}

void RecordingToolkit::render_bitmap(std::uint64_t request, vesk_spec::BitmapId bitmap,
                                     std::span<const vesk_spec::DrawOp> ops,
                                     vesk_geometry::Size size, double scale) {
  record(fmt::format("render_bitmap {} {} {} {} {} {}", request, bitmap, ops.size(), size.width,
                     size.height, scale));
  // With an engine the answer comes before this method returns. Without one the request waits in
  // unanswered_renders_, and the bitmap does not exist until a test calls finish_render with a
  // success.
  if (answers_.image_engine) {
    auto result = answers_.image_engine->render_bitmap(bitmap, ops, size, scale);
    if (result) bitmaps_[bitmap] = *result;
    emit(NodeId::invalid(), vesk_spec::Event::BitmapRendered{request, std::move(result)});
    return;
  }
  unanswered_renders_[request] = bitmap;
}

void RecordingToolkit::render_pdf(std::uint64_t request, std::span<const vesk_spec::PdfPage> pages,
                                  const vesk_spec::PdfInfo& info) {
  (void)info;
  record(fmt::format("render_pdf {} {}", request, pages.size()));
  if (answers_.image_engine) {
    emit(NodeId::invalid(),
         vesk_spec::Event::PdfRendered{request, answers_.image_engine->render_pdf(pages, info)});
    return;
  }
  // Answers in the same way as encode_image: no event when the test has switched image jobs off,
  // else a short text with the page count in place of a real document.
  if (!answers_.answers_image_jobs) return;
  const std::string text = fmt::format("%PDF-1.4 pages {}", pages.size());
  emit(NodeId::invalid(),
       vesk_spec::Event::PdfRendered{request, std::vector<std::uint8_t>(text.begin(), text.end())});
}

// Every window snapshot ends here. A missing window is reported before the error set by the test,
// and the picture is the test's own bytes, whatever the window shows. Sizes are held at zero or
// more because converting a negative number to an unsigned one is undefined, and fractions are cut
// off.
std::expected<vesk_spec::NativeSnapshot, std::string> RecordingToolkit::snapshot_of(
    const RecordedWindow* window) {
  if (window == nullptr) return std::unexpected(std::string(vesk_spec::kNoWindowContent));
  if (answers_.snapshot_error) return std::unexpected(*answers_.snapshot_error);
  vesk_spec::NativeSnapshot snapshot;
  snapshot.png = answers_.snapshot_png;
  snapshot.width = static_cast<std::uint32_t>(std::max(0.0, window->frame.size.width));
  snapshot.height = static_cast<std::uint32_t>(std::max(0.0, window->frame.size.height));
  return snapshot;
}

std::expected<vesk_spec::NativeSnapshot, std::string> RecordingToolkit::snapshot_window() {
  record("snapshot_window");
  // Windows are kept in the order they were opened, so this takes the oldest main window still
  // open, whether or not it has the focus.
  for (const auto& window : windows_) {
    if (window.open && !window.auxiliary) return snapshot_of(&window);
  }
  return snapshot_of(nullptr);
}

std::expected<vesk_spec::NativeSnapshot, std::string> RecordingToolkit::snapshot_window_of(
    const View& root) {
  record(fmt::format("snapshot_window_of {}", name_of(root)));
  if (RecordedWindow* window = window_of(root)) return snapshot_of(window);
  // A view that is no window's content is drawn alone, at its frame's size; the content view of
  // a closed window has nothing to show.
  const bool closed_window = std::any_of(windows_.begin(), windows_.end(),
                                         [&](const RecordedWindow& w) { return w.root == root; });
  // An empty view is turned away here, before recorded would stop the program on it.
  if (!root || closed_window) return snapshot_of(nullptr);
  if (answers_.snapshot_error) return std::unexpected(*answers_.snapshot_error);
  const RecordedView& view = recorded(root);
  vesk_spec::NativeSnapshot snapshot;
  snapshot.png = answers_.snapshot_png;
  snapshot.width = static_cast<std::uint32_t>(std::max(0.0, view.frame.size.width));
  snapshot.height = static_cast<std::uint32_t>(std::max(0.0, view.frame.size.height));
  return snapshot;
}

std::expected<vesk_spec::NativeSnapshot, std::string> RecordingToolkit::snapshot_window_chrome() {
  record("snapshot_window_chrome");
  // Gives the same picture and size as snapshot_window, as the records have no window frame of
  // their own to draw.
  for (const auto& window : windows_) {
    if (window.open && !window.auxiliary) return snapshot_of(&window);
  }
  return snapshot_of(nullptr);
}

std::expected<vesk_spec::capture::Readiness, std::string> RecordingToolkit::prepare_snapshot(
    const std::optional<View>& /*root*/, std::uint32_t step) {
  // Leaves no log line; the steps are kept in a list of their own, so a test can see how often the
  // caller asked before it was told that the view was ready.
  snapshot_steps_.push_back(step);
  return answers_.snapshot_readiness;
}

// ---- Application ----

void RecordingToolkit::set_app_badge(const vesk_spec::AppBadge& badge) {
  record(fmt::format("set_app_badge {}", badge.label()));
  badge_ = badge;
}

void RecordingToolkit::set_app_progress(std::optional<double> fraction) {
  record("set_app_progress");
  app_progress_ = fraction;
}

void RecordingToolkit::set_dock_visible(bool visible) {
  record(fmt::format("set_dock_visible {}", visible));
  dock_visible_ = visible;
}

void RecordingToolkit::set_keep_running(bool keep_running) {
  record(fmt::format("set_keep_running {}", keep_running));
  keep_running_ = keep_running;
}

void RecordingToolkit::set_status_items(std::span<const vesk_spec::StatusItemSpec> items) {
  record(fmt::format("set_status_items {}", items.size()));
  status_items_.assign(items.begin(), items.end());
}

void RecordingToolkit::set_undo_state(const vesk_spec::UndoState& state) {
  record("set_undo_state");
  undo_state_ = state;
}

void RecordingToolkit::set_edit_state(vesk_spec::EditState state) {
  record(fmt::format("set_edit_state {}", state.bits));
  edit_state_ = state;
}

void RecordingToolkit::quit_app() {
  record("quit_app");
  ++quit_requests_;
  // The counter goes up before the callback, so a quit is seen even when none is set.
  // RecordingPlatform::run sets one that ends its loop.
  if (on_quit_) on_quit_();
}

}  // namespace vesk_testing
