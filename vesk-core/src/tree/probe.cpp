// Property patches and probe state: mirroring creation records and patches into the node's
// automation mirror, choosing the animation of a change, keeping controls inside disabled
// subtrees disabled, and the reads of what native views show.
#include "tree_internal.hpp"

#include <vesk_core/anim.hpp>
#include <vesk_core/motion.hpp>
#include <vesk_core/tree/patches.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/log.hpp>
#include <vesk_spec/list_props.hpp>
#include <vesk_spec/props.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace vesk_core::tree {

namespace props = vesk_spec::props;
using vesk_spec::patch_of;

namespace detail {

namespace {

// A negative selection counts as index 0 and an index past the end gives empty text. With options
// "A" and "B", selected 1 gives "B", -1 gives "A" and 2 gives an empty string.
void picker_text(NodeProbe& probe) {
  const std::size_t index = probe.selected < 0 ? 0 : static_cast<std::size_t>(probe.selected);
  probe.text = index < probe.options.size() ? probe.options[index] : std::string();
}

// No selection is stored as -1, and the numeric value follows the index: 2 gives selected 2 and
// value 2.0, an empty index gives -1 and -1.0.
void set_selected(NodeProbe& probe, std::optional<std::int64_t> index) {
  probe.selected = index.value_or(-1);
  probe.value = static_cast<double>(probe.selected);
}

std::optional<std::int64_t> as_index(std::optional<std::uint64_t> index) {
  if (!index) return std::nullopt;
  return static_cast<std::int64_t>(*index);
}

}  // namespace

// Masking masked text changes nothing, because a bullet is itself one lead byte and two
// continuation bytes. `Tree::patch` relies on this when it masks the mirrored text again after
// every patch of a secure field.
std::string masked(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // One bullet per UTF-8 lead byte.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += "\u2022";
  }
  return out;
}

// The record's type picks one branch, and a type without a branch leaves the probe as it was.
// Values are copied as given; masking of secure text is up to the caller.
void mirror_props(NodeProbe& probe, const vesk_spec::AnyRecord& record) {
  if (const auto* label = patch_of<props::LabelProps>(record)) {
    // Having a style is what lets `StoredProbe::assign` keep this probe in the compact label form.
    probe.style = label->paragraph();
    probe.text = label->text;
    return;
  }
  if (const auto* menu = patch_of<props::NavMenuProps>(record)) {
    set_selected(probe, as_index(menu->selected));
  } else if (const auto* button = patch_of<props::ButtonProps>(record)) {
    probe.text = button->title;
    probe.enabled = button->enabled;
    probe.on_state = button->selected;
  } else if (const auto* toggle = patch_of<props::ToggleProps>(record)) {
    probe.on_state = toggle->on;
    probe.enabled = toggle->enabled;
  } else if (const auto* slider = patch_of<props::SliderProps>(record)) {
    probe.value = slider->value;
    probe.enabled = slider->enabled;
  } else if (const auto* field = patch_of<props::TextFieldProps>(record)) {
    probe.text = field->text;
    probe.enabled = field->enabled;
  } else if (const auto* progress = patch_of<props::ProgressProps>(record)) {
    const std::optional<double> value = progress->value();
    // Progress without a value is mirrored as on with value 0, and progress with a value as off.
    // `mirror_patch` must keep the same encoding.
    probe.on_state = !value.has_value();
    probe.value = value.value_or(0);
  } else if (const auto* picker = patch_of<props::PickerProps>(record)) {
    probe.options = picker->options;
    set_selected(probe, static_cast<std::int64_t>(picker->selected));
    probe.text = picker->selected < picker->options.size() ? picker->options[picker->selected]
                                                           : std::string();
    probe.enabled = picker->enabled;
  } else if (const auto* area = patch_of<props::TextAreaProps>(record)) {
    probe.text = area->text;
  }
}

// A patch carries one alternative, so only the fields that alternative covers are written and the
// rest keep their earlier values. An alternative without a branch here leaves the mirror
// unchanged.
void mirror_patch(NodeProbe& probe, const vesk_spec::AnyRecord& record) {
  if (const auto* label = patch_of<props::LabelPatch>(record)) {
    if (const auto* text = std::get_if<props::LabelPatch::Text>(label)) probe.text = text->text;
    if (const auto* styled = std::get_if<props::LabelPatch::Styled>(label)) {
      probe.text = styled->text;
    }
    if (const auto* paragraph = std::get_if<props::LabelPatch::Paragraph>(label)) {
      probe.style = paragraph->paragraph;
    }
    return;
  }
  if (const auto* button = patch_of<props::ButtonPatch>(record)) {
    if (const auto* title = std::get_if<props::ButtonPatch::Title>(button)) {
      probe.text = title->title;
    } else if (const auto* content = std::get_if<props::ButtonPatch::Content>(button)) {
      probe.text = content->title;
    } else if (const auto* enabled = std::get_if<props::ButtonPatch::Enabled>(button)) {
      probe.enabled = enabled->enabled;
    } else if (const auto* selected = std::get_if<props::ButtonPatch::Selected>(button)) {
      probe.on_state = selected->selected;
    }
  } else if (const auto* toggle = patch_of<props::TogglePatch>(record)) {
    if (const auto* on = std::get_if<props::TogglePatch::On>(toggle)) probe.on_state = on->on;
    if (const auto* enabled = std::get_if<props::TogglePatch::Enabled>(toggle)) {
      probe.enabled = enabled->enabled;
    }
  } else if (const auto* slider = patch_of<props::SliderPatch>(record)) {
    if (const auto* value = std::get_if<props::SliderPatch::Value>(slider)) {
      probe.value = value->value;
    }
    if (const auto* enabled = std::get_if<props::SliderPatch::Enabled>(slider)) {
      probe.enabled = enabled->enabled;
    }
  } else if (const auto* picker = patch_of<props::PickerPatch>(record)) {
    if (const auto* selected = std::get_if<props::PickerPatch::Selected>(picker)) {
      set_selected(probe, static_cast<std::int64_t>(selected->index));
    } else if (const auto* options = std::get_if<props::PickerPatch::Options>(picker)) {
      probe.options = options->options;
    } else if (const auto* enabled = std::get_if<props::PickerPatch::Enabled>(picker)) {
      probe.enabled = enabled->enabled;
    }
    // Worked out again after each picker patch, since either the index or the options may have
    // changed. If selected is 2 and the new options number two, the text becomes empty while
    // selected stays 2.
    picker_text(probe);
  } else if (const auto* area = patch_of<props::TextAreaPatch>(record)) {
    if (const auto* text = std::get_if<props::TextAreaPatch::Text>(area)) probe.text = text->text;
  } else if (const auto* progress = patch_of<props::ProgressPatch>(record)) {
    if (std::holds_alternative<props::ProgressPatch::Indeterminate>(*progress)) {
      probe.on_state = true;
      probe.value = 0;
    } else if (const auto* value = std::get_if<props::ProgressPatch::Value>(progress)) {
      probe.on_state = false;
      probe.value = value->value;
    }
  } else if (const auto* field = patch_of<props::TextFieldPatch>(record)) {
    if (const auto* text = std::get_if<props::TextFieldPatch::Text>(field)) probe.text = text->text;
    if (const auto* enabled = std::get_if<props::TextFieldPatch::Enabled>(field)) {
      probe.enabled = enabled->enabled;
    }
  } else if (const auto* menu = patch_of<props::NavMenuPatch>(record)) {
    if (const auto* select = std::get_if<props::NavMenuPatch::Select>(menu)) {
      // A selection without a row clears the mirrored one to -1.
      set_selected(probe, as_index(select->row));
    } else if (const auto* columns = std::get_if<props::NavMenuPatch::Columns>(menu)) {
      set_selected(probe, as_index(columns->selected));
    }
  }
}

}  // namespace detail

// ---- The stored probe ----

// A label's probe: its text's size and paragraph settings, then the letter spacing and line
// height when either is set (most labels leave both at 0), then the text's bytes.
struct StoredProbe::LabelBlock {
  // A count of bytes, not characters. The text follows the header in the same allocation and has
  // no terminator.
  std::uint32_t size = 0;
  std::uint32_t max_lines = 1;
  props::Truncation truncation = props::Truncation::End;
  bool spaced = false;  // the two spacing values follow, at kSpacingAt

  static constexpr std::size_t kSpacingAt = 16;  // past the header, aligned for a double
  // With 8-byte doubles the text of a spaced block starts at 16 + 16 = 32. An unspaced block has
  // its text directly after the header.
  static constexpr std::size_t kTextAt = kSpacingAt + 2 * sizeof(double);

  const char* bytes() const { return reinterpret_cast<const char*>(this); }
  std::size_t text_at() const { return spaced ? kTextAt : sizeof(LabelBlock); }
  // The view points into the block, so it must not be used after `clear` has freed it.
  std::string_view text() const { return {bytes() + text_at(), size}; }
  props::LabelParagraph style() const {
    props::LabelParagraph style;
    style.max_lines = max_lines;
    style.truncation = truncation;
    // Without the flag no spacing bytes exist at that offset, so they must not be read: text may
    // be there instead. The style then keeps its default spacing.
    if (spaced) {
      std::memcpy(&style.tracking, bytes() + kSpacingAt, sizeof(double));
      std::memcpy(&style.line_height, bytes() + kSpacingAt + sizeof(double), sizeof(double));
    }
    return style;
  }
  // Whether a text of this size fits the block's count.
  static bool fits(std::string_view text) {
    return text.size() <= std::numeric_limits<std::uint32_t>::max();
  }
  // The caller must have checked `fits`, since the size is narrowed to 32 bits here. It owns the
  // returned block, which has to be freed with `::operator delete` as `clear` does.
  static LabelBlock* make(const props::LabelParagraph& style, std::string_view text) {
    // A larger header would overlap the spacing values written at that fixed offset.
    static_assert(sizeof(LabelBlock) <= kSpacingAt);
    // Spacing of -0.0 or a NaN is kept as it came: only two zeros of the usual sign are left out.
    const auto is_zero = [](double value) { return value == 0 && !std::signbit(value); };
    // One value other than plain zero stores both: tracking 0 with line height 1.5 gives a spaced
    // block, and a 5-byte text then takes 32 + 5 = 37 bytes.
    const bool spaced = !is_zero(style.tracking) || !is_zero(style.line_height);
    const std::size_t text_at = spaced ? kTextAt : sizeof(LabelBlock);
    void* memory = ::operator new(text_at + text.size());
    auto* block = new (memory) LabelBlock{static_cast<std::uint32_t>(text.size()), style.max_lines,
                                          style.truncation, spaced};
    char* bytes = static_cast<char*>(memory);
    if (spaced) {
      std::memcpy(bytes + kSpacingAt, &style.tracking, sizeof(double));
      std::memcpy(bytes + kSpacingAt + sizeof(double), &style.line_height, sizeof(double));
    }
    // An empty view may hold a null pointer, which `memcpy` does not accept even for zero bytes.
    if (!text.empty()) std::memcpy(bytes + text_at, text.data(), text.size());
    return block;
  }
};
// A deep copy in the same form as the source. An empty source takes neither branch and allocates
// nothing.
StoredProbe::StoredProbe(const StoredProbe& other) {
  if (const LabelBlock* block = other.label()) {
    bits_ =
        reinterpret_cast<std::uintptr_t>(LabelBlock::make(block->style(), block->text())) | kLabel;
  } else if (const NodeProbe* probe = other.whole()) {
    bits_ = reinterpret_cast<std::uintptr_t>(new NodeProbe(*probe));
  }
}

StoredProbe& StoredProbe::operator=(const StoredProbe& other) {
  // The copy is complete before the old contents are dropped, so a failed allocation leaves this
  // object as it was.
  if (this != &other) *this = StoredProbe(other);
  return *this;
}

StoredProbe& StoredProbe::operator=(StoredProbe&& other) noexcept {
  // On self-assignment `clear` would free the very block about to be taken. Otherwise the source
  // is left with zero bits, which is the empty state, so the block has one owner.
  if (this != &other) {
    clear();
    bits_ = std::exchange(other.bits_, 0);
  }
  return *this;
}

const StoredProbe::LabelBlock* StoredProbe::label() const {
  // The tag is or-ed into the pointer and must be masked off before use. This works because the
  // allocation's alignment leaves that bit zero.
  return holds_label() ? reinterpret_cast<const LabelBlock*>(bits_ & ~kLabel) : nullptr;
}

// Null means either a label block or nothing at all. Callers that need to tell the two apart ask
// `label` as well.
NodeProbe* StoredProbe::whole() const {
  return holds_label() ? nullptr : reinterpret_cast<NodeProbe*>(bits_);
}

void StoredProbe::clear() {
  // The two forms are allocated differently and must be freed to match: a label block is raw
  // memory with trailing bytes, a whole probe comes from `new`. In the empty state the delete gets
  // a null pointer, which has no effect.
  if (const LabelBlock* block = label()) {
    ::operator delete(const_cast<LabelBlock*>(block));  // trivially destructible
  } else {
    delete whole();
  }
  bits_ = 0;
}

// Returns a copy. A label block supplies only style and text; the other fields come from a default
// `NodeProbe`, as does the whole answer when nothing is stored.
NodeProbe StoredProbe::read() const {
  if (const NodeProbe* probe = whole()) return *probe;
  NodeProbe probe;
  if (const LabelBlock* block = label()) {
    probe.style = block->style();
    probe.text = std::string(block->text());
  }
  return probe;
}

// Changes a label or empty state into a whole probe, since only that form can be written in place.
// It isn't packed again until the next `assign`, and the reference lasts until the contents are
// replaced or cleared.
NodeProbe& StoredProbe::edit() {
  if (NodeProbe* probe = whole()) return *probe;
  // Built before `clear`, because the label's text lives in the block that is about to be freed.
  auto made = std::make_unique<NodeProbe>(read());
  clear();
  bits_ = reinterpret_cast<std::uintptr_t>(made.release());
  return *whole();
}

// Picks the smallest form that loses nothing: a label block, nothing at all for a default probe,
// or a whole `NodeProbe`.
void StoredProbe::assign(NodeProbe probe) {
  static const NodeProbe none;
  // Each field a label block cannot hold must have its default value, since `read` fills those in
  // from a default probe. A field added to `NodeProbe` needs a test here, or its value would be
  // lost for labels.
  const bool label_only = probe.style && LabelBlock::fits(probe.text) && probe.options.empty() &&
                          !probe.tooltip && probe.value == none.value &&
                          probe.selected == none.selected && probe.on_state == none.on_state &&
                          probe.enabled == none.enabled && probe.focused == none.focused;
  if (label_only) {
    // Allocated first, so that a failure leaves the old contents in place.
    LabelBlock* block = LabelBlock::make(*probe.style, probe.text);
    clear();
    bits_ = reinterpret_cast<std::uintptr_t>(block) | kLabel;
  } else if (probe == none) {
    clear();
  } else if (NodeProbe* held = whole()) {
    *held = std::move(probe);
  } else {
    auto made = std::make_unique<NodeProbe>(std::move(probe));
    clear();
    bits_ = reinterpret_cast<std::uintptr_t>(made.release());
  }
}

// Answered without building a probe. Label and empty forms hold no flag and count as enabled,
// which matches `assign` storing them only when the flag has its default.
bool StoredProbe::enabled() const {
  const NodeProbe* probe = whole();
  return probe == nullptr || probe->enabled;
}

bool StoredProbe::focused() const {
  // As for `enabled`, a form without a whole probe stands for the default, here not focused.
  const NodeProbe* probe = whole();
  return probe != nullptr && probe->focused;
}

// ---- Free functions ----

std::optional<vesk_spec::AnyRecord> enabled_patch(std::string_view kind, bool enabled) {
  // The kinds listed are those whose patches have an enabled alternative. Any other kind gets no
  // patch, and callers must handle that.
  if (kind == "vesk.text_field")
    return props::TextFieldPatch(props::TextFieldPatch::Enabled{enabled});
  if (kind == "vesk.button") return props::ButtonPatch(props::ButtonPatch::Enabled{enabled});
  if (kind == "vesk.toggle") return props::TogglePatch(props::TogglePatch::Enabled{enabled});
  if (kind == "vesk.slider") return props::SliderPatch(props::SliderPatch::Enabled{enabled});
  if (kind == "vesk.picker") return props::PickerPatch(props::PickerPatch::Enabled{enabled});
  return std::nullopt;
}

// True only for a patch that switches a control on. One that switches it off gives false, so
// `Tree::patch` passes it through as it is.
bool is_enable_patch(const vesk_spec::AnyRecord& patch) {
  auto enables = [](const auto* typed, auto tag) {
    using Enabled = decltype(tag);
    // The record is of another control's patch type, so the next type is tried.
    if (typed == nullptr) return false;
    const auto* enabled = std::get_if<Enabled>(typed);
    return enabled != nullptr && enabled->enabled;
  };
  return enables(patch_of<props::ButtonPatch>(patch), props::ButtonPatch::Enabled{}) ||
         enables(patch_of<props::TogglePatch>(patch), props::TogglePatch::Enabled{}) ||
         enables(patch_of<props::SliderPatch>(patch), props::SliderPatch::Enabled{}) ||
         enables(patch_of<props::PickerPatch>(patch), props::PickerPatch::Enabled{}) ||
         enables(patch_of<props::TextFieldPatch>(patch), props::TextFieldPatch::Enabled{});
}

// ---- Patches ----

std::optional<vesk_spec::AnimSpec> Tree::resolve_anim(RNode node) const {
  // The order sets the priority: reduced motion suppresses every animation, then an explicit
  // animation in effect wins, and only then does the nearest implicit one on the node or an
  // ancestor count.
  if (reduce_motion_now()) return std::nullopt;
  if (auto explicit_anim = anim::current_anim()) return explicit_anim;
  // The count of nodes with an implicit animation spares the walk to the root when there are none.
  if (implicit_anims_ == 0) return std::nullopt;
  for (RNode current = node;;) {
    const NodeData* data = node_data(current);
    if (data == nullptr) break;
    if (data->implicit_anim) return data->implicit_anim;
    // The walk ends at a node with no parent, or one that names itself as parent, which would
    // otherwise loop forever.
    if (data->parent.is_null() || data->parent == current) break;
    current = data->parent;
  }
  return std::nullopt;
}

// The mirror is updated first, then the native view if there is one, so a view-less node still has
// a current probe. A stale node is ignored. The caller decides through `remeasure` whether the
// change can affect sizes.
void Tree::patch(RNode node, vesk_spec::AnyRecord patch, bool remeasure) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  {
    const NodeProbe before = data->probe();
    NodeProbe mirrored = before;
    detail::mirror_patch(mirrored, patch);
    // Masked before the comparison, so that the plain text is never stored and a patch giving the
    // same number of bullets counts as no change.
    if (data->secure_text) mirrored.text = detail::masked(mirrored.text);
    if (mirrored != before) data->set_probe(std::move(mirrored));
  }
  if (data->has_view()) {
    const std::optional<vesk_spec::AnimSpec> animation = resolve_anim(node);
    // An enabling patch inside a disabled subtree goes to the native view as a disabling one. The
    // mirror above has already recorded enabled, so the control's own setting is not lost while
    // the subtree is disabled.
    if (!disabled_subtrees_.empty() && is_enable_patch(patch) && subtree_disabled(node)) {
      if (auto disabling = enabled_patch(data->kind, false)) patch = std::move(*disabling);
    }
    const vesk_spec::View view = data->view;
    const std::string_view kind = data->kind;
    toolkit_->update(view, kind, patch, animation);
    // Looked up again instead of reusing `data`, so that a node gone after the toolkit call is
    // skipped. A button whose tooltip was set gets it sent again after each patch, as an empty
    // string if the probe has none.
    if (const NodeData* after = node_data(node);
        after != nullptr && kind == "vesk.button" && after->tooltip_set) {
      const std::string tooltip = after->probe().tooltip.value_or(std::string());
      toolkit_->set_tooltip(view, tooltip);
    }
  }
  if (remeasure) {
    // Drops cached measurements up to the nearest measure boundary and marks the ancestors for
    // layout; the flag below then tells the tree that layout is due.
    invalidate_upward(node);
    layout_dirty_ = true;
  }
}

void Tree::replay(RNode node, std::vector<vesk_spec::DrawOp> ops) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  // A node that hasn't been placed yet has no frame, and its drawing is replayed at size 0 by 0.
  const double width = data->frame ? data->frame->size.width : 0;
  const double height = data->frame ? data->frame->size.height : 0;
  const vesk_spec::View view = data->view;
  toolkit_->replay(view, ops, width, height);
}

vesk_spec::FrameCancel Tree::request_frame(RNode node, vesk_spec::FrameCallback callback) {
  const NodeData* data = node_data(node);
  // A cancel that does nothing, so the caller can call the result without a check. The callback is
  // dropped and never runs.
  if (data == nullptr || !data->has_view()) return [] {};
  const vesk_spec::View view = data->view;
  return toolkit_->request_frame(view, std::move(callback));
}

// Changes the mirror only and sends nothing to the native view. Secure text is masked here too, so
// callers pass the plain text.
void Tree::set_probe_value(RNode node, std::string text, double value) {
  NodeData* data = node_data(node);
  if (data == nullptr) return;
  NodeProbe& probe = data->edit_probe();
  probe.text = data->secure_text ? detail::masked(text) : std::move(text);
  probe.value = value;
}

void Tree::set_probe_selected(RNode node, std::optional<std::int64_t> index) {
  if (NodeData* data = node_data(node)) {
    NodeProbe& probe = data->edit_probe();
    // The same encoding as in `set_selected`: -1 for no selection, with the value following the
    // index. A picker's text is not recomputed here.
    probe.selected = index.value_or(-1);
    probe.value = static_cast<double>(probe.selected);
  }
}

void Tree::note_node_tweaked(RNode node) {
  // Read by `set_node_input_traits`, which warns when a replaced widget loses such changes.
  if (NodeData* data = node_data(node)) data->tweaked = true;
}

bool Tree::node_secure_text(RNode node) const {
  const NodeData* data = node_data(node);
  return data != nullptr && data->secure_text;
}

std::optional<NodeProbe> Tree::node_probe(RNode node) const {
  const NodeData* data = node_data(node);
  if (data == nullptr) return std::nullopt;
  NodeProbe probe = data->probe();
  // The stored flag is the control's own setting; the answer also takes disabled ancestors into
  // account. Only the returned copy is changed.
  if (probe.enabled && subtree_disabled(node)) probe.enabled = false;
  return probe;
}

std::optional<vesk_spec::NativeState> Tree::read_native(RNode node) {
  const NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return std::nullopt;
  const vesk_spec::View view = data->view;
  return toolkit_->read_native(view);
}

// Combines what the views show from the node up to the root: opacities multiply, translations add
// up and the nearest clip wins. A node at 0.5 inside a parent at 0.8 reads as 0.4. Nodes without a
// view contribute nothing, and a stale node gives no answer.
std::optional<DisplayedState> Tree::read_displayed(RNode node) {
  if (node_data(node) == nullptr) return std::nullopt;
  DisplayedState state;
  bool clip_found = false;
  for (RNode current = node;;) {
    const NodeData* data = node_data(current);
    if (data == nullptr) break;
    if (data->has_view()) {
      const vesk_spec::View view = data->view;
      const vesk_spec::Displayed shown = toolkit_->read_displayed(view);
      // Frame and background are the node's own, so they stay empty for a view-less node even
      // though its ancestors still supply opacity, translation and clip.
      if (current == node) {
        state.frame = shown.frame;
        state.background = shown.background;
      }
      state.opacity = state.opacity.value_or(1.0) * shown.opacity;
      if (shown.translation) {
        vesk_geometry::Point sum = state.translation.value_or(vesk_geometry::Point{});
        sum.x += shown.translation->x;
        sum.y += shown.translation->y;
        state.translation = sum;
      }
      // The walk goes outwards, so the first clip met is the innermost; those further out are
      // ignored.
      if (shown.clip && !clip_found) {
        state.clip = shown.clip;
        clip_found = true;
      }
    }
    // Fetched again because the toolkit was called since the last lookup; the walk stops if the
    // node is gone.
    const NodeData* here = node_data(current);
    if (here == nullptr || here->parent.is_null() || here->parent == current) break;
    current = here->parent;
  }
  return state;
}

void Tree::set_node_input_traits(RNode node, const vesk_spec::InputTraits& traits) {
  NodeData* data = node_data(node);
  if (data == nullptr || !data->has_view()) return;
  // Set before anything else, since `patch` and `set_probe_value` consult it to decide on masking.
  // Text already mirrored is masked at once below.
  data->secure_text = traits.secure;
  if (traits.secure && !data->probe().text.empty()) {
    data->edit_probe().text = detail::masked(data->probe().text);
  }
  const vesk_spec::View view = data->view;
  std::optional<vesk_spec::View> replacement = toolkit_->set_input_traits(view, traits);
  // No replacement means the back end kept the same widget, so view, tooltip and layout stay as
  // they are.
  if (!replacement) return;
  NodeData& after = live(node);
  if (after.tweaked) {
    vesk_log::warn(detail::kTarget,
                   "a text field's `.secure()` rebuilt this widget as a different native class, "
                   "discarding an earlier tweak's changes (docs/tweaks.md).");
  }
  // The replacement is a new widget and starts without the old one's tooltip, so it is sent again
  // from the probe.
  if (after.tooltip_set) {
    toolkit_->set_tooltip(*replacement, after.probe().tooltip.value_or(std::string()));
  }
  // The back end put the replacement in the old view's place; the tree only lets the old go.
  set_view(node, std::move(*replacement));
  // The stored frame belonged to the old view. Clearing it and asking for a new measurement makes
  // layout treat the replacement as not yet placed.
  live(node).frame.reset();
  mark_needs_measure(node);
}

}  // namespace vesk_core::tree
