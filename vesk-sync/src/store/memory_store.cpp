// The in-memory store: one lock over an ordered map of folders, each an ordered map of objects.
// Every asynchronous operation finishes the first time it runs.
#include <vesk_sync/memory_store.hpp>
#include <vesk_sync/wire.hpp>

namespace vesk_sync::store {

namespace {
// Holds folders and objects in memory, and each operation takes the mutex for its map access
// without awaiting anything under it. Folders come from ensure_directory alone: list, put and
// create fail with not_found until the folder exists, while get, deletion and objects treat a
// missing folder like a missing object. Contents are handed out as copies, so results stay valid
// when the store changes later.
StoreError missing_folder() {
  return StoreError::of(StoreErrorKind::not_found);
}
}  // namespace

// A fresh id for each instance gives two stores in one process different endpoints.
MemoryStore::MemoryStore() : id_(wire::new_id()) {}

std::string MemoryStore::endpoint() const {
  return "memory:" + id_;
}

StoreFuture<void> MemoryStore::ensure_directory(FolderPath path) {
  {
    std::lock_guard lock(mutex_);
    FolderPath prefix;
    for (std::string& segment : path) {
      prefix.push_back(std::move(segment));
      // For a/b/c this adds a, a/b and a/b/c, so a folder never lacks its parents, and list relies
      // on that. try_emplace keeps the objects of a folder that is already there. An empty path
      // adds nothing.
      folders_.try_emplace(prefix);
    }
  }
  co_return StoreResult<void>();
}

StoreFuture<std::vector<std::string>> MemoryStore::list(FolderPath path) {
  std::vector<std::string> names;
  {
    std::lock_guard lock(mutex_);
    auto folder = folders_.find(path);
    if (folder == folders_.end()) co_return std::unexpected(missing_folder());
    for (const auto& [name, bytes] : folder->second) names.push_back(name);
    // Direct sub-folders follow their parent in the map's order, each run of deeper folders
    // sorting after the sub-folder it lies in.
    for (auto it = std::next(folder); it != folders_.end(); ++it) {
      const FolderPath& other = it->first;
      // Listing a over the keys a, a/b, a/b/c, a/d, e yields b and d, skips a/b/c as too deep, and
      // stops at e.
      if (other.size() <= path.size() || !std::equal(path.begin(), path.end(), other.begin()))
        break;
      if (other.size() == path.size() + 1) names.push_back(other.back());
    }
  }
  co_return names;
}

StoreFuture<std::optional<Bytes>> MemoryStore::get(FolderPath path, std::string name) {
  std::optional<Bytes> found;
  {
    std::lock_guard lock(mutex_);
    auto folder = folders_.find(path);
    if (folder != folders_.end()) {
      auto object = folder->second.find(name);
      if (object != folder->second.end()) found = object->second;
    }
  }
  co_return found;
}

StoreFuture<void> MemoryStore::put(FolderPath path, std::string name, Bytes bytes) {
  {
    std::lock_guard lock(mutex_);
    auto folder = folders_.find(path);
    if (folder == folders_.end()) co_return std::unexpected(missing_folder());
    folder->second.insert_or_assign(std::move(name), std::move(bytes));
  }
  co_return StoreResult<void>();
}

// Yields true when the name was already taken, in which case the stored bytes stay as they were;
// put overwrites them instead.
StoreFuture<bool> MemoryStore::create(FolderPath path, std::string name, Bytes bytes) {
  bool existed;
  {
    std::lock_guard lock(mutex_);
    auto folder = folders_.find(path);
    if (folder == folders_.end()) co_return std::unexpected(missing_folder());
    existed = !folder->second.try_emplace(std::move(name), std::move(bytes)).second;
  }
  co_return existed;
}

StoreFuture<bool> MemoryStore::delete_object(FolderPath path, std::string name) {
  co_return lose(path, name);
}

// True only if an object was really removed, so a second call for the same name gives false.
bool MemoryStore::lose(const FolderPath& path, const std::string& name) {
  std::lock_guard lock(mutex_);
  auto folder = folders_.find(path);
  return folder != folders_.end() && folder->second.erase(name) > 0;
}

// Stores the bytes even when the name is new. False therefore means either a missing folder or an
// object that was absent until now.
bool MemoryStore::corrupt(const FolderPath& path, const std::string& name, Bytes bytes) {
  std::lock_guard lock(mutex_);
  auto folder = folders_.find(path);
  if (folder == folders_.end()) return false;
  auto [it, inserted] = folder->second.insert_or_assign(name, std::move(bytes));
  return !inserted;
}

std::map<std::string, Bytes> MemoryStore::objects(const FolderPath& path) const {
  std::lock_guard lock(mutex_);
  auto folder = folders_.find(path);
  return folder == folders_.end() ? std::map<std::string, Bytes>() : folder->second;
}

}  // namespace vesk_sync::store
