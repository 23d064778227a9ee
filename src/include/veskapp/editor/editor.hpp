// The item editor: the detail column that shows the form of the selected task or note (title,
// notes, flags, dates, list, colour, steps, tags, other devices' versions and trash) or, with
// nothing selected, a panel asking to choose an item. Every control is bound to one field of one
// item through the scene, so each change is one scene edit. Main thread only.
#pragma once

#include <veskapp/model/document.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>
#include <vesk_reactive/signal.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veskapp::editor {

using vesk_core::build::AnyPiece;

// A switch over a date field: on when the field holds today's date (`match_today`) or any date
// (otherwise). Switching on stores today, switching off the empty text.
struct DateToggle {
  scene::Field<std::string> field;
  vesk_reactive::Signal<std::string> today;
  bool match_today = false;

  // The state without subscribing.
  bool peek() const;
  // The state, subscribing to the item map and today.
  bool read() const;
  // One scene edit of the field: today when on, the empty text when off.
  void write(bool on) const;
  void write_preview(bool on) const { write(on); }
  void write_commit(bool on) const { write(on); }
  // A value offered while the switch is torn down is dropped.
  void write_teardown(bool) const {}

 private:
  bool state(std::string_view stored, std::string_view today_text) const;
};

// The binding of a text field or text area to one text field of one item. An edit the scene
// refuses leaves the stored text as it was; the control is then told the refused text for the
// rest of the turn (which it takes as the echo of its own edit) and the stored text again on the
// next turn, so that it shows the old value again. Accepted edits reach the control only as
// echoes, which leave the typing undisturbed. Main thread only.
class FieldText {
 public:
  explicit FieldText(scene::Field<std::string> field);

  std::string peek() const;
  std::string read() const;
  void write(std::string text) const;
  void write_preview(std::string text) const { write(std::move(text)); }
  void write_commit(std::string text) const { write(std::move(text)); }
  // Text offered while the control is torn down is dropped.
  void write_teardown(std::string) const {}

 private:
  scene::Field<std::string> field_;
  // The text of the refused edit until the control has taken it; owned by the scope current
  // when the binding was made.
  vesk_reactive::Signal<std::optional<std::string>> refused_;
};

// A FieldText of the item's field.
FieldText field_text(const scene::Scene& scene, std::string_view id, std::string_view field_name);

// The detail column: the empty panel while nothing is selected, else the selected item's form,
// rebuilt whenever the selection changes.
AnyPiece editor(const scene::Scene& scene);

// The form of one item. Whether it is a task (its title and "done" switch) is decided once, when
// the form is built; a missing item counts as a note.
AnyPiece form_for(const scene::Scene& scene, std::string_view id);

// A labelled picker of the item's "parent": the empty value first ("inbox" for lists, "no_group"
// for groups), then every list or group of `kind` not in the trash, by name and then id.
AnyPiece parent(const scene::Scene& scene, std::string_view id, model::Kind kind);

// A labelled picker of the item's "color" among the six colour names; an empty value shows
// "iris".
AnyPiece palette(const scene::Scene& scene, std::string_view id);

// A section of the field's concurrent values, each with a button that keeps it; present only
// while the field has more than one.
AnyPiece versions(const scene::Scene& scene, std::string_view id, std::string_view field_name);

// The number of a step's "created" text: an unsigned 64-bit decimal with an optional leading
// "+"; 0 for an empty, invalid or overflowing text.
std::uint64_t created_number(std::string_view text);

// The ids of the item's steps not in the trash, by created number and then id.
std::vector<std::string> step_ids(const scene::ItemMap& items, std::string_view item_id);

}  // namespace veskapp::editor
