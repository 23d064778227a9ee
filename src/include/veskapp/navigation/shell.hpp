// The whole content of the planner's main window: a navigation host whose sidebar lists the smart
// views with their counts, the lists under their groups, the tags in use and the tool pages; whose
// content column lists the items of the selected view; whose detail column edits the selected
// item; and, under it, a status line with the text of the last failed edit. Main thread only.
#pragma once

#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>

#include <optional>
#include <string>

namespace vesk_piece_settings {
class Prefs;
}  // namespace vesk_piece_settings

namespace veskapp::navigation {

using vesk_core::build::AnyPiece;

// The sidebar's selection: the scene's view key, as a binding of an optional key
// (vesk_reactive::Binding). Choosing another view, or none, first clears the selected item and
// the search text; choosing the view already shown changes nothing. The three writes land in one
// turn, so reactions see them together. Holds the scene's handles and no value of its own.
class Selection {
 public:
  explicit Selection(scene::Scene scene);

  // The view key without subscribing.
  std::optional<std::string> peek() const;
  // The view key, subscribing the running reaction.
  std::optional<std::string> read() const;
  std::optional<std::string> get() const { return read(); }

  void write(std::optional<std::string> key) const;
  void write_commit(std::optional<std::string> key) const { write(std::move(key)); }
  void write_preview(std::optional<std::string> key) const { write(std::move(key)); }
  // A key offered while the sidebar is torn down is dropped.
  void write_teardown(std::optional<std::string>) const {}

 private:
  scene::Scene scene_;
};

// The main window's content for the scene; `settings` adds the settings row to the tools where
// the settings live inside the application's navigation. Element id "nav" on the host.
AnyPiece shell(const scene::Scene& scene, const vesk_piece_settings::Prefs& settings);

}  // namespace veskapp::navigation
