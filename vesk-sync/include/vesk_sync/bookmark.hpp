// The built-in record model: replicated bookmarks kept as rows of "sync_bookmarks", and the
// staging of a change so that the journal records it.
#pragma once

#include <vesk_sync/records.hpp>

#include <vesk_model/key.hpp>
#include <vesk_model/value.hpp>
#include <vesk_persistence/container.hpp>
#include <vesk_persistence/model.hpp>
#include <vesk_persistence/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_sync {

struct Bookmark {
  std::string id;
  std::string url;
  std::string title;

  vesk_model::Key key() const { return vesk_model::Key::text(id); }
  std::uint64_t handle() const { return key().handle(); }
  // A copy of "id", "url" or "title"; nothing for another name.
  vesk_model::AnyValue read_field(std::string_view name) const;
  // Replaces the named field with a text; false, with nothing changed, for another name or a
  // value that is not a text.
  bool apply_field(std::string_view name, const vesk_model::AnyValue& value);

  static vesk_persistence::ModelSchema schema();
  static std::vector<vesk_persistence::Value> default_row();
  std::vector<vesk_persistence::Value> to_row() const;
  // A NULL column reads as the empty text; any other non-text value is a Decode error.
  static vesk_persistence::DbResult<Bookmark> from_row(const vesk_persistence::Row& row);

  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// Puts the change into the container's bookmark store and saves it in one local write that
// also marks the object for the journal, so the journal records it even when its row does not
// change. A failure leaves no mark and drops the staged edit.
vesk_persistence::DbResult<void> stage_change(const vesk_persistence::ModelContainer& container,
                                              Change change);

}  // namespace vesk_sync
