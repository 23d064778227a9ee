// Reading the planner's file ahead of opening it: a worker thread reads and decodes every stored
// document through a connection of its own while the program starts its window, and the first
// open takes the items when the file has not changed since. Used by the root only.
#pragma once

#include <veskapp/scene/scene.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace veskapp::detail {

class Reading {
 public:
  // Starts reading the planner file at `path` on a worker thread; a reading still pending is
  // dropped. Nothing is created or written: a missing file, one that is not a planner file, a
  // stored row that does not decode or a busy file leave the reading without items. The items
  // come with the sidebar's counts for the date `today` (YYYY-MM-DD, as the scene will show it).
  // Main thread.
  static void start(std::filesystem::path path, std::string today);

  // The pending reading, waited for, when it is of `path`; none otherwise (a pending reading of
  // another place is dropped). Main thread.
  static std::optional<Reading> take(const std::optional<std::filesystem::path>& path);

  // The items read, when the file is still the one read and no connection has committed to it
  // since (for the planner's own open, which writes nothing to an existing file, it is so); none
  // otherwise. Call after the database is open.
  std::optional<scene::Preload> still_current() &&;

  struct Snapshot;
  explicit Reading(std::unique_ptr<Snapshot> snapshot);
  Reading(Reading&&) noexcept;
  Reading& operator=(Reading&&) noexcept;
  ~Reading();

 private:
  std::unique_ptr<Snapshot> snapshot_;
};

}  // namespace veskapp::detail
