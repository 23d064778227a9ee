// The content column of the planner: for the view chosen in the sidebar, a header with the view's
// title and item count, a quick-capture field for new tasks, a sort picker and the list of the
// view's items, with the window's search field and the new task and new note buttons. Also the
// pieces of it the sidebar and tests use: the table of smart views, the title of a view, a row's
// summary line and the completion toggle. Main thread only.
#pragma once

#include <veskapp/model/document.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>
#include <vesk_geometry/color.hpp>
#include <vesk_localization_ui/localized_text.hpp>
#include <vesk_spec/resource.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace veskapp::navigation {

using vesk_core::build::AnyPiece;

// One smart view of the sidebar: its title, icon and the icon's tint (opaque).
struct SmartView {
  vesk_localization_ui::LocalizedText title;
  vesk_spec::resource::VectorName icon;
  vesk_geometry::Color tint;
};

// The smart view of a key; every key that is not a smart view's counts as the Inbox.
SmartView smart(std::string_view key);

// The display name of the item whose id is the key, or none when there is no such item.
std::optional<std::string> scope_title(const scene::ItemMap& items, std::string_view key);

// The title of a view key: the Inbox's for no view, the tag name for "tag:" keys, the name of
// the item under the key, else the smart view's title.
std::string view_title(const scene::ItemMap& items, const std::optional<std::string>& view);

// The one-line summary of a row (may be empty): the due date (overdue while open and before
// today), else the item's tags, else the first line of its body cut to 120 characters.
std::string summary(const model::Document& document, const scene::Scene& scene);

// Toggles the item's "done" field with one scene edit: "0" after "1", "1" after anything else.
void change_done(const scene::Scene& scene, const model::Document& document);

// The content column of the scene's current view.
AnyPiece middle(const scene::Scene& scene);

}  // namespace veskapp::navigation
