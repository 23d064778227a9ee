// View membership of planner items.
#include <veskapp/model/views.hpp>

namespace veskapp::model {

namespace {

// An item shows in the inbox when its list is missing, is no list, or is in the trash.
bool in_inbox(const Document& document, const ItemMap& items) {
  const auto parent = items.find(document.get("parent"));
  if (parent == items.end()) return true;
  const Document& list = parent->second;
  return list.kind != Kind::list || list.flag("trash");
}

}  // namespace

bool in_scope(const Document& document, std::string_view view, const ItemMap& items,
              std::string_view today) {
  if (document.kind >= Kind::list) return false;
  const bool trashed = document.flag("trash");
  if (view == "trash") return trashed;
  if (trashed) return false;
  const bool done = document.flag("done");
  if (view == "completed") return done;
  if (done) return false;
  if (view == "planned") return !document.get("due").empty();
  if (view == "starred") return document.flag("star");
  if (view == "inbox") return in_inbox(document, items);
  if (view == "today") {
    const std::string_view due = document.get("due");
    return document.get("day") == today || (!due.empty() && due <= today);
  }
  if (view == "notes") return document.kind == Kind::note;
  if (view == "all") return true;
  if (view.starts_with(kTagPrefix)) return document.flag(view);
  return document.get("parent") == view;
}

}  // namespace veskapp::model
