// The bookmark model and staged changes.
#include <vesk_sync/bookmark.hpp>

#include <utility>

namespace vesk_sync {

namespace vp = vesk_persistence;

namespace {

// A NULL column reads as an empty string. The text is copied into a string of its own because the
// local value ends with the call.
vp::DbResult<std::string> text_column(const vp::Row& row, std::size_t index) {
  const vp::Value value = row.get(index);
  if (value.is_null()) return std::string();
  auto text = value.as_text();
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

}  // namespace

// An unknown name gives an empty AnyValue, not an error.
vesk_model::AnyValue Bookmark::read_field(std::string_view name) const {
  if (name == "id") return vesk_model::AnyValue::of(id);
  if (name == "url") return vesk_model::AnyValue::of(url);
  if (name == "title") return vesk_model::AnyValue::of(title);
  return {};
}

// Finds the field first and checks the value's type before writing, so an unknown name or a value
// that isn't a string returns false and leaves the bookmark as it was.
bool Bookmark::apply_field(std::string_view name, const vesk_model::AnyValue& value) {
  std::string* field = nullptr;
  if (name == "title") {
    field = &title;
  } else if (name == "url") {
    field = &url;
  } else if (name == "id") {
    field = &id;
  } else {
    return false;
  }
  const auto* text = value.get<std::string>();
  if (!text) return false;
  *field = *text;
  return true;
}

// The column order id, url, title is shared with to_row and from_row; from_row reads by position,
// so a new or moved column must change in all three.
vp::ModelSchema Bookmark::schema() {
  return {"sync_bookmarks",
          {{"id", "id", "TEXT", true, true}, {"url", "url", "TEXT"}, {"title", "title", "TEXT"}}};
}

std::vector<vp::Value> Bookmark::default_row() {
  return Bookmark{}.to_row();
}

std::vector<vp::Value> Bookmark::to_row() const {
  return {vp::Value::text(id), vp::Value::text(url), vp::Value::text(title)};
}

vp::DbResult<Bookmark> Bookmark::from_row(const vp::Row& row) {
  Bookmark out;
  std::string* fields[] = {&out.id, &out.url, &out.title};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = text_column(row, i);
    if (!text) return std::unexpected(std::move(text.error()));
    *fields[i] = std::move(*text);
  }
  return out;
}

vp::DbResult<void> stage_change(const vp::ModelContainer& container, Change change) {
  // The edit and its mark go into one transaction: the container saves the edit inside it and
  // the journal records the marked object before it commits. A failure rolls back both.
  auto written = container.worker_write([&]() -> vp::DbResult<bool> {
    // A change without a value is a deletion. It is marked below just like an edit.
    if (!change.value) {
      if (auto deleted = vp::delete_row<Bookmark>(container, change.id); !deleted) {
        return std::unexpected(std::move(deleted.error()));
      }
    } else {
      // Only a failing read stops the change; whether a row was found makes no difference, as the
      // insert follows in both cases.
      if (auto found = vp::try_get<Bookmark>(container, change.id); !found) {
        return std::unexpected(std::move(found.error()));
      }
      vp::insert<Bookmark>(container, Bookmark{change.id, change.value->url, change.value->title});
    }
    auto lease = container.conn();
    // An object edited again before its mark is cleared keeps its one mark, and the conflict is no
    // error.
    auto marked =
        lease->execute("INSERT INTO _vesk_sync_dirty(object) VALUES(?) ON CONFLICT DO NOTHING",
                       {vp::Value::text(change.id)});
    if (!marked) return std::unexpected(std::move(marked.error()));
    return true;
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace vesk_sync
