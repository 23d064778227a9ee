// Which planner items a view of the sidebar shows: the smart views ("inbox", "today", "planned",
// "starred", "all", "notes", "completed", "trash"), tag views ("tag:" and a tag name) and the
// views of one list or group (its item id; the empty key holds the items without a parent).
#pragma once

#include <veskapp/model/document.hpp>

#include <string_view>

namespace veskapp::model {

// Item id to document.
using ItemMap = TextMap<Document>;

// True when the item belongs to the view with that key; `items` resolves the item's list,
// `today` is today's date as YYYY-MM-DD.
bool in_scope(const Document& document, std::string_view view, const ItemMap& items,
              std::string_view today);

}  // namespace veskapp::model
