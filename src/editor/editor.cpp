// The item editor: the empty panel, the keyed form of the selected item and its sections, the
// list, group and colour pickers, the versions section, and the step and tag rows.
#include <veskapp/editor/editor.hpp>
#include <veskapp/editor/element_ids.hpp>
#include <veskapp/res/str.hpp>

#include <vesk_pieces/containers/column.hpp>
#include <vesk_pieces/containers/row.hpp>
#include <vesk_pieces/containers/scroll.hpp>
#include <vesk_pieces/controls/button.hpp>
#include <vesk_pieces/controls/date_picker.hpp>
#include <vesk_pieces/controls/picker.hpp>
#include <vesk_pieces/controls/text_area.hpp>
#include <vesk_pieces/controls/text_field.hpp>
#include <vesk_pieces/controls/toggle.hpp>
#include <vesk_pieces/decorators/decorated.hpp>
#include <vesk_pieces/forms/forms.hpp>
#include <vesk_pieces/image/image.hpp>
#include <vesk_pieces/leaves/label.hpp>
#include <vesk_pieces/leaves/leaves.hpp>
#include <vesk_pieces/structure/each.hpp>
#include <vesk_pieces/structure/items.hpp>
#include <vesk_pieces/structure/keyed.hpp>
#include <vesk_pieces/structure/when.hpp>

#include <vesk_core/element_id.hpp>
#include <vesk_core/layout.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/node.hpp>
#include <vesk_core/tree/tree_ops.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/posting.hpp>
#include <vesk_spec/a11y.hpp>
#include <vesk_spec/controls/datetime.hpp>
#include <vesk_spec/resource.hpp>
#include <vesk_spec/symbol.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <tuple>
#include <utility>

namespace veskapp::editor {

namespace {

namespace str = res::str;
using model::Kind;
using scene::DocumentHandle;
using scene::ItemMap;
using scene::Scene;
using vesk_core::build::BuildCx;
using vesk_core::build::PieceFn;
using vesk_core::build::RNode;
using vesk_core::element_id::ElementId;
using vesk_core::layout::Dimension;
using vesk_pieces::decorators::A11yBuilder;
using vesk_pieces::decorators::decorate;
using vesk_reactive::Signal;
using vesk_spec::controls::datetime::VeskDate;
namespace containers = vesk_pieces::containers;
namespace forms = vesk_pieces::forms;
namespace inputs = vesk_pieces::inputs;
namespace leaves = vesk_pieces::leaves;
namespace structure = vesk_pieces::structure;

// The ASCII white space that trimmed cuts. Other blanks, such as a no-break space (two bytes in
// UTF-8), are not in it and stay in the text.
constexpr std::string_view kBlank = " \t\n\r\f\v";

// Cuts blanks at both ends and keeps those inside: "  Buy milk \n" has first 2 and last 9, so 8
// characters remain, "Buy milk".
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  // Empty or all-blank text has no character to keep. Going on with npos would make substr throw
  // std::out_of_range.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

// The handle is returned by value, so it can still be used after the map access that produced it
// has ended. An unknown id gives a null handle, which the callers test before they look inside.
DocumentHandle find(const ItemMap& items, std::string_view id) {
  const auto found = items.find(id);
  return found == items.end() ? DocumentHandle() : found->second;
}

// The item's document without subscribing; null when it is missing.
DocumentHandle peek_item(const Scene& scene, std::string_view id) {
  // For button actions and for choices made once while a form is built, where a subscription would
  // serve nothing.
  return scene.items.with_untracked([&](const ItemMap& items) { return find(items, id); });
}

// The item's document, subscribing to the item map; null when it is missing.
DocumentHandle read_item(const Scene& scene, std::string_view id) {
  // For the closures that compute labels, rows and visibility, which have to run again when an
  // item changes.
  return scene.items.with([&](const ItemMap& items) { return find(items, id); });
}

// Pads with zeros to the stored form, so 7 March 2024 gives "2024-03-07", which parse_iso in the
// due binding reads back.
std::string iso_text(const VeskDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, static_cast<unsigned>(date.month),
                     static_cast<unsigned>(date.day));
}

A11yBuilder heading(A11yBuilder builder) {
  return std::move(builder).role(vesk_spec::Role::heading(1));
}

// The empty panel shown while no item is selected.
AnyPiece empty_panel() {
  return decorate(containers::column(leaves::spacer(),
                                     decorate(vesk_pieces::image::vector(
                                                  vesk_spec::resource::VectorName("planner_mark")))
                                         .frame(84.0, 84.0),
                                     decorate(leaves::label(str::choose_item())).a11y(&heading),
                                     leaves::label(str::empty_detail()), leaves::spacer())
                      .spacing(12.0)
                      .alignment(1))
      .padding(24.0)
      .grow(Dimension::Both)
      .any();
}

// The item's step ids as `step_ids` orders them, from the item's children alone (tracked like
// `items`), so that no edit makes a pass over every item.
std::vector<std::string> shown_step_ids(const Scene& scene, std::string_view item_id) {
  // A small map of the children alone is handed to step_ids, so the rules for which steps count
  // and how they are sorted stay in one place. Children of another kind and trashed steps are
  // dropped there.
  ItemMap steps;
  for (DocumentHandle& document : scene.children(item_id)) {
    // The key is a copy of its own, taken while the handle is still held, since the next line
    // gives the handle away.
    std::string id = document->id;
    steps.emplace(std::move(id), std::move(document));
  }
  return step_ids(steps, item_id);
}

// The position of the step among the item's steps (tracked); 0 once it is gone.
std::size_t step_position(const Scene& scene, std::string_view item_id, std::string_view step) {
  // The list is worked out anew on each call, so the place follows removals: with steps a, b and
  // c, trashing a moves b from 1 to 0. As 0 is also the first step's place, the result does not
  // tell a missing step from the first one.
  const std::vector<std::string> ids = shown_step_ids(scene, item_id);
  const auto found = std::find(ids.begin(), ids.end(), step);
  return found == ids.end() ? 0 : static_cast<std::size_t>(found - ids.begin());
}

// The toggle and the title are bound to the step's own id, while its element ids use its position.
// Removing sets the step's trash flag instead of erasing it; step_ids then leaves it out and the
// row goes.
AnyPiece step_row(const Scene& scene, const std::string& item_id, const std::string& step) {
  return containers::row(
             decorate(leaves::toggle(scene.flag(step, "done")))
                 .a11y([](A11yBuilder b) { return std::move(b).label(str::done()); })
                 .id_of([scene, item_id, step] {
                   // Computed in a closure, not once at build, because the position changes when
                   // an earlier step is removed while this row stays.
                   return ElementId::with_key(ids::STEP_DONE, step_position(scene, item_id, step));
                 }),
             decorate(leaves::text_field(field_text(scene, step, "title")))
                 .grow(Dimension::Width)
                 .id_of([scene, item_id, step] {
                   return ElementId::with_key(ids::STEP_TITLE, step_position(scene, item_id, step));
                 }),
             // Its symbol alone (the title is its name to assistive technology and its
             // tooltip), so that the step's title keeps the row's room at narrow widths.
             leaves::button(str::remove_step())
                 .icon(vesk_spec::Symbol::Remove)
                 .icon_only()
                 .action([scene, step] { scene.edit(step, "trash", "1"); }))
      .spacing(8.0)
      .alignment(1);
}

// Where the form's scroll view goes next: the input that added a step or a tag, whose new row
// above it pushed it down, comes back into view.
using Reveal = Signal<std::optional<vesk_core::tree::ScrollTarget>>;

// The target is the input's family alone, without a key, because each form has one such input. The
// signal is the one form_for binds to the scroll view, so setting it is what asks for the scroll.
void reveal_input(const Reveal& reveal, const vesk_core::element_id::Declaration& input) {
  reveal.set(vesk_core::tree::ScrollTarget::Id{std::string(input.family)});
}

AnyPiece steps_section(const Scene& scene, const Signal<std::string>& item, const Reveal& reveal) {
  // The row list uses this copy of the id and the add action reads the signal. They agree because
  // form_for creates the signal with the item's id and nothing sets it afterwards.
  const std::string item_id = item.get_untracked();
  const Signal<std::string> input(std::string{});
  // One closure serves both the field's submit and the button, so the two ways of adding behave
  // alike.
  auto add = [scene, item, input, reveal] {
    std::string title = trimmed(input.get_untracked());
    // A title of blanks creates no step, and the field is left as typed.
    if (title.empty()) return;
    // The input is cleared and scrolled to only when the step was created. After a failure the
    // typed text stays, ready for another try.
    if (scene.create(Kind::step, std::move(title), item.get_untracked())) {
      input.set(std::string{});
      reveal_input(reveal, ids::STEP_INPUT);
    }
  };
  std::vector<AnyPiece> rows;
  // The ids serve as their own keys, so editing a step's title changes neither the keys nor their
  // order.
  rows.push_back(AnyPiece::from(
      structure::each(structure::items([scene, item_id] { return shown_step_ids(scene, item_id); },
                                       [](const std::string& step) { return step; }),
                      [scene, item_id](structure::ItemSlot<std::string, std::string> slot) {
                        // A row stands for one step for as long as it exists, so its key is read
                        // once, without subscribing.
                        return step_row(scene, item_id, slot.key.get_untracked());
                      })));
  // The button goes below the field where both would not fit beside each other (large text in
  // a narrow column), so that the field keeps room for what is typed.
  rows.push_back(
      containers::row(
          decorate(leaves::text_field(input).placeholder(str::step_hint()).on_submit(add))
              .grow(Dimension::Width)
              .id(ids::STEP_INPUT),
          decorate(leaves::button(str::add_step()).action(add)).id(ids::ADD_STEP))
          .spacing(8.0)
          .alignment(1)
          .wrap(8.0));
  return forms::section(std::move(rows)).title(str::steps());
}

AnyPiece tags_section(const Scene& scene, const Signal<std::string>& item, const Reveal& reveal) {
  const std::string item_id = item.get_untracked();
  const Signal<std::string> input(std::string{});
  auto add = [scene, item, input, reveal] {
    // The tag is stored under the name tag_name returns, not under the raw text. Input that leaves
    // no name adds nothing.
    const std::string name = model::tag_name(input.get_untracked());
    if (name.empty()) return;
    // A tag is a field of the item whose name is the prefix followed by the tag's name: "1" sets
    // it, and the remove button below writes "0" to the same field.
    scene.edit(item.get_untracked(), std::string(model::kTagPrefix) + name, "1");
    // The edit's outcome is read from the scene's status: only an empty one clears the input, so
    // text whose edit left a status there is not lost.
    if (scene.status.get_untracked().empty()) {
      input.set(std::string{});
      reveal_input(reveal, ids::TAG_INPUT);
    }
  };
  std::vector<AnyPiece> rows;
  rows.push_back(AnyPiece::from(structure::each(
      structure::items(
          [scene, item_id] {
            // A tracked read, so the buttons follow the item as tags are set and unset. An item
            // that is gone shows no tags.
            const DocumentHandle document = read_item(scene, item_id);
            return document ? document->tags() : std::vector<std::string>{};
          },
          [](const std::string& name) { return name; }),
      [scene, item](structure::ItemSlot<std::string, std::string> slot) {
        // Copied into the button's action, which runs long after this slot was read.
        const std::string name = slot.key.get_untracked();
        return leaves::button(str::remove_tag(name)).action([scene, item, name] {
          scene.edit(item.get_untracked(), std::string(model::kTagPrefix) + name, "0");
        });
      })));
  rows.push_back(containers::row(
                     decorate(leaves::text_field(input).placeholder(str::tag_hint()).on_submit(add))
                         .grow(Dimension::Width)
                         .id(ids::TAG_INPUT),
                     decorate(leaves::button(str::add_tag()).action(add)).id(ids::ADD_TAG))
                     .spacing(8.0)
                     .alignment(1)
                     .wrap(8.0));
  return forms::section(std::move(rows)).title(str::tags());
}

// The label and the action look the flag up separately: the label through a tracked read, so that
// it changes with the flag, and the action at the press, so that it flips the state of that
// moment.
AnyPiece trash_button(const Scene& scene, const Signal<std::string>& item) {
  const std::string item_id = item.get_untracked();
  return decorate(leaves::button([scene, item_id] {
                    const DocumentHandle document = read_item(scene, item_id);
                    const bool trashed = document && document->flag("trash");
                    return trashed ? str::restore().format() : str::move_trash().format();
                  }).action([scene, item] {
           const std::string id = item.get_untracked();
           const DocumentHandle document = peek_item(scene, id);
           // A missing document counts as not trashed, here and in the label, so both then speak
           // of moving to the trash.
           const bool trashed = document && document->flag("trash");
           scene.edit(id, "trash", trashed ? "0" : "1");
           // Both trashing and restoring end the selection, which brings back the empty panel. If
           // the status holds text, the item stays selected and its form stays open.
           if (scene.status.get_untracked().empty()) scene.selected.set(std::nullopt);
         }))
      .id(ids::ITEM_TRASH)
      .any();
}

// The Title field of the item's form. An item New task or New note just made gives it the
// keyboard once the form is built and shown, so that what is typed next is its title.
AnyPiece title_field(const Scene& scene, const std::string& id, AnyPiece field) {
  // The wrapper is there to get hold of the node, which exists only once the field is built. The
  // field is moved out by that build, so the closure must not be run a second time.
  return AnyPiece(PieceFn{[scene, id, field = std::move(field)](BuildCx& cx) mutable -> RNode {
    const RNode node = std::move(field).build(cx);
    // An empty fresh equals no id, so a form opened by plain selection leaves the keyboard where
    // it is.
    if (scene.fresh.get_untracked() == id) {
      // Cleared at once, so that coming back to the same item later does not take the keyboard
      // again.
      scene.fresh.set(std::nullopt);
      // Posted instead of done here, because this node is returned to the form only after this
      // function ends. The closure holds the node by value, as the local one is gone by then.
      vesk_reactive::on_main([node] {
        vesk_core::tree::with_tree(
            [&](vesk_core::tree::TreeOps& tree) { tree.focus_node(node, true); });
      });
    }
    return node;
  }});
}

// Only a task gets the Done row; the remaining rows are the same for each kind of item.
AnyPiece details_section(const Scene& scene, const std::string& id, bool task) {
  std::vector<AnyPiece> rows;
  if (task) {
    rows.push_back(AnyPiece::from(forms::labeled(
        str::done(), decorate(leaves::toggle(scene.flag(id, "done"))).id(ids::ITEM_DONE))));
  }
  rows.push_back(AnyPiece::from(forms::labeled(
      str::star(), decorate(leaves::toggle(scene.flag(id, "star"))).id(ids::ITEM_STAR))));
  // My Day matches the exact date, so an item put there yesterday shows as off today without any
  // write to clear it.
  rows.push_back(AnyPiece::from(forms::labeled(
      str::my_day(), decorate(leaves::toggle(DateToggle{scene.field(id, "day"), scene.today, true}))
                         .id(ids::ITEM_TODAY))));
  // Schedule is on for any due date at all. Switching it on stores today's date, and switching it
  // off empties the field.
  rows.push_back(AnyPiece::from(forms::labeled(
      str::schedule(),
      decorate(leaves::toggle(DateToggle{scene.field(id, "due"), scene.today, false}))
          .id(ids::SCHEDULE))));
  // The picker exists only while a due date is stored. Switching Schedule on therefore makes it
  // appear already set to today, and switching it off takes it away.
  rows.push_back(AnyPiece::from(structure::when(
      [scene, id] {
        const DocumentHandle document = read_item(scene, id);
        return document && !document->get("due").empty();
      },
      [scene, id] {
        // Stored text that is not an ISO date is shown as a default VeskDate. That fallback
        // affects the display alone; the stored text is not rewritten by being read.
        auto due = scene.binding(
            id, "due",
            [](std::string_view text) { return VeskDate::parse_iso(text).value_or(VeskDate{}); },
            [](VeskDate date) { return iso_text(date); });
        return forms::labeled(
            str::due(),
            decorate(vesk_pieces::datetime::date_picker(std::move(due))).id(ids::ITEM_DUE));
      })));
  rows.push_back(parent(scene, id, Kind::list));
  rows.push_back(palette(scene, id));
  return forms::section(std::move(rows)).title(str::details());
}

}  // namespace

// An empty refused_ means that the control shows the stored value. It holds a text only between a
// refused write and the reset posted for it.
FieldText::FieldText(scene::Field<std::string> field)
    : field_(std::move(field)), refused_(std::optional<std::string>()) {}

std::string FieldText::peek() const {
  std::optional<std::string> refused = refused_.get_untracked();
  return refused ? std::move(*refused) : field_.peek();
}

// While a refused text is held, the field itself is not read and the reader depends on refused_
// alone. Its reset makes the reader run again and pick up the stored value.
std::string FieldText::read() const {
  std::optional<std::string> refused = refused_.get();
  return refused ? std::move(*refused) : field_.read();
}

void FieldText::write(std::string text) const {
  // Passes a copy, because the text is still needed for the comparison and perhaps for refused_.
  field_.write(text);
  // A refusal is found by reading back: if "abc" was written and the field still gives "ab", the
  // write did not take. A field that stores a changed form of the text counts as refusing it too.
  if (field_.peek() == text) {
    // Tested first, so that an ordinary keystroke does not set a signal that is already empty.
    if (refused_.get_untracked()) refused_.set(std::nullopt);
    return;
  }
  // Refused: the control sees its own text at the end of this turn and the stored one on the
  // next (a write after the form is gone is dropped).
  refused_.set(std::move(text));
  // Captures the signal and not this object, so the FieldText may be destroyed before the closure
  // runs.
  vesk_reactive::on_main([refused = refused_] { refused.set(std::nullopt); });
}

FieldText field_text(const Scene& scene, std::string_view id, std::string_view field_name) {
  return FieldText(scene.field(id, field_name));
}

// With "2024-05-01" stored and "2024-05-02" as today, the toggle is off when match_today is set
// and on when it is not.
bool DateToggle::state(std::string_view stored, std::string_view today_text) const {
  return match_today ? stored == today_text : !stored.empty();
}

bool DateToggle::peek() const {
  const std::string stored = field.peek();
  return state(stored, today.get_untracked());
}

// Subscribes to today as well as to the field, so that a toggle left on screen past midnight
// changes when the scene's date does.
bool DateToggle::read() const {
  const std::string stored = field.read();
  return state(stored, today.get());
}

// Off is stored as empty text, which state reads as off in the any-date form. The date is taken at
// the moment of the write.
void DateToggle::write(bool on) const {
  field.write(on ? today.get_untracked() : std::string());
}

// Reads a whole unsigned decimal number: "42" and "+42" give 42. Empty text, "-5", "42x" and
// numbers beyond 64 bits give 0, so a bad value affects the order of steps but raises no error.
std::uint64_t created_number(std::string_view text) {
  // std::from_chars does not accept a plus sign, so one is removed by hand. A second one, as in
  // "++7", still makes the text invalid.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check is what refuses trailing characters: for "12a" the conversion itself succeeds
  // with 12 and stops at the "a".
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// Goes through the whole map it is given, so its cost grows with that map and not with the item's
// steps.
std::vector<std::string> step_ids(const ItemMap& items, std::string_view item_id) {
  std::vector<std::pair<std::uint64_t, std::string>> steps;
  for (const auto& [id, document] : items) {
    if (document->kind != Kind::step || document->get("parent") != item_id ||
        document->flag("trash")) {
      continue;
    }
    steps.emplace_back(created_number(document->get("created")), id);
  }
  // Pairs compare by number and then by id. Creation 9 comes before 10, which sorting as text
  // would reverse, and steps with equal or unreadable numbers (taken as 0) still get a fixed
  // order.
  std::sort(steps.begin(), steps.end());
  std::vector<std::string> ids;
  ids.reserve(steps.size());
  for (auto& [created, id] : steps) ids.push_back(std::move(id));
  return ids;
}

// Serves both levels: an item choosing its list and, with Kind::group, the choice of a group. Both
// store the chosen id in the same "parent" field.
AnyPiece parent(const Scene& scene, std::string_view id, Kind kind) {
  const bool group = kind == Kind::group;
  auto options = [scene, kind, group] {
    // The name comes first in the pair so that the sort goes by name, with the id settling equal
    // names. The comparison is by bytes, so "Zoo" comes before "apple".
    std::vector<std::pair<std::string, std::string>> found;
    for (const DocumentHandle& document : scene.containers(kind)) {
      if (!document->flag("trash")) found.emplace_back(scene::name(*document), document->id);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::string, std::string>> list;
    list.reserve(found.size() + 1);
    // Added after the sort, so that it stays on top whatever the names are. Its empty id is what
    // gets stored when no container is chosen.
    list.emplace_back(std::string(), group ? str::no_group().format() : str::inbox().format());
    // Turns each pair round, as the picker takes the value to store first and the text to show
    // second.
    for (auto& [title, item_id] : found) list.emplace_back(std::move(item_id), std::move(title));
    return list;
  };
  auto picker = decorate(inputs::picker<std::string>(scene.field(id, "parent"), std::move(options)))
                    .id(ids::PARENT_PICKER);
  if (group) return AnyPiece::from(forms::labeled(str::group(), std::move(picker)));
  return AnyPiece::from(forms::labeled(str::list(), std::move(picker)));
}

AnyPiece palette(const Scene& scene, std::string_view id) {
  using vesk_localization_ui::LocalizedText;
  // The first strings are what is stored in the item, so renaming one would leave existing items
  // with a colour that is not in the list. The localised labels can change freely.
  const std::vector<std::pair<std::string, LocalizedText>> colours{
      {"iris", str::iris()},   {"mint", str::mint()}, {"rose", str::rose()},
      {"amber", str::amber()}, {"blue", str::blue()}, {"slate", str::slate()}};
  // An item without a colour shows as iris, with nothing stored until one is picked. Other stored
  // text is passed through as it is.
  auto binding = scene.binding(
      id, "color",
      [](std::string_view text) { return text.empty() ? std::string("iris") : std::string(text); },
      [](std::string value) { return value; });
  return AnyPiece::from(forms::labeled(
      str::color(),
      decorate(inputs::picker<std::string>(std::move(binding), colours)).id(ids::ITEM_COLOR)));
}

// Lets the user settle a field that holds several values at once, by writing the chosen one back
// as an ordinary edit.
AnyPiece versions(const Scene& scene, std::string_view id, std::string_view field_name) {
  const std::string item_id(id);
  const std::string field(field_name);
  return AnyPiece::from(structure::keyed(
      [scene, item_id, field]() -> std::optional<std::vector<std::string>> {
        const DocumentHandle document = read_item(scene, item_id);
        if (!document) return std::nullopt;
        std::vector<std::string> values = document->alternatives(field);
        // A single value leaves nothing to choose, so the section appears only from two up.
        if (values.size() < 2) return std::nullopt;
        return values;
      },
      [scene, item_id, field](const std::vector<std::string>& values) {
        std::vector<AnyPiece> rows;
        for (std::size_t i = 0; i < values.size(); ++i) {
          // The title and body sections can be in one form together; the field name in the key
          // ("title.0", "body.0") keeps their element ids apart.
          const std::string key = fmt::format("{}.{}", field, i);
          // A copy for the button's action, which outlives the list passed to this call.
          const std::string value = values[i];
          rows.push_back(
              containers::column(
                  decorate(leaves::label(value)).id(ElementId::with_key(ids::VERSION_TEXT, key)),
                  decorate(
                      leaves::button(str::use_version()).action([scene, item_id, field, value] {
                        scene.edit(item_id, field, value);
                      }))
                      .id(ElementId::with_key(ids::USE_VERSION, key)))
                  .spacing(4.0)
                  .alignment(0));
        }
        return forms::section(std::move(rows)).title(str::alternate_versions());
      }));
}

AnyPiece form_for(const Scene& scene, std::string_view id) {
  // The id is copied, because the view may no longer be valid when the form is built. Signals and
  // sections are made inside the build, so each form starts with empty inputs.
  return AnyPiece::from(PieceFn{[scene, initial = std::string(id)](BuildCx& cx) -> RNode {
    const Signal<std::string> item(initial);
    // The kind is looked up once, without subscribing, so that edits to the item do not rebuild
    // the form under the user's cursor. A missing item gets the form of a note.
    const DocumentHandle document = peek_item(scene, initial);
    const bool task = document && document->kind == Kind::task;

    std::vector<AnyPiece> first;
    first.push_back(AnyPiece::from(forms::labeled(
        str::title(), title_field(scene, initial,
                                  decorate(leaves::text_field(field_text(scene, initial, "title")))
                                      .id(ids::ITEM_TITLE)
                                      .any()))));
    first.push_back(
        decorate(
            inputs::text_area(field_text(scene, initial, "body")).placeholder(str::body_hint()))
            .a11y([](A11yBuilder b) { return std::move(b).label(str::body()); })
            .id(ids::ITEM_BODY)
            .any());
    first.push_back(versions(scene, initial, "title"));
    first.push_back(versions(scene, initial, "body"));
    auto opening = task ? forms::section(std::move(first)).title(str::task())
                        : forms::section(std::move(first)).title(str::note());

    // Shared by the scroll view below and the two sections that add rows. It starts empty, so a
    // new form asks for no scroll.
    const Reveal reveal(std::nullopt);
    std::vector<AnyPiece> sections;
    sections.push_back(AnyPiece::from(std::move(opening)));
    sections.push_back(details_section(scene, initial, task));
    sections.push_back(steps_section(scene, item, reveal));
    sections.push_back(tags_section(scene, item, reveal));
    std::vector<AnyPiece> last;
    last.push_back(trash_button(scene, item));
    sections.push_back(AnyPiece::from(forms::section(std::move(last))));
    // The form scrolls on its own inside the detail column, however short the window.
    return containers::Scroll(decorate(forms::form(std::move(sections))).padding(12.0))
        .scroll_to(vesk_reactive::AnyBinding<std::optional<vesk_core::tree::ScrollTarget>>(reveal))
        .build(cx);
  }});
}

AnyPiece editor(const Scene& scene) {
  // The two children exclude each other: with no selection the first shows the empty panel and the
  // second has no key. The form is keyed by the item's id, so selecting another item builds a new
  // form, and text typed but not yet added as a step or tag is not carried over.
  return decorate(
             containers::column(
                 structure::when(
                     [scene] {
                       return scene.selected.with(
                           [](const std::optional<std::string>& id) { return !id.has_value(); });
                     },
                     [] { return empty_panel(); }),
                 structure::keyed([scene] { return scene.selected.get(); },
                                  [scene](const std::string& id) { return form_for(scene, id); }))
                 .alignment(0))
      .grow(Dimension::Both)
      .any();
}

}  // namespace veskapp::editor
