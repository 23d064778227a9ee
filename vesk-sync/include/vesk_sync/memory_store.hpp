// A store kept in process memory, with direct operations that lose, corrupt or show objects
// behind the back of code that works through the Store interface.
#pragma once

#include <vesk_sync/store.hpp>

#include <map>
#include <mutex>
#include <string>

namespace vesk_sync::store {

class MemoryStore final : public Store {
 public:
  // A new empty store with a random id.
  MemoryStore();

  // "memory:" followed by the store's id.
  std::string endpoint() const override;
  StoreFuture<void> ensure_directory(FolderPath path) override;
  StoreFuture<std::vector<std::string>> list(FolderPath path) override;
  StoreFuture<std::optional<Bytes>> get(FolderPath path, std::string name) override;
  StoreFuture<void> put(FolderPath path, std::string name, Bytes bytes) override;
  StoreFuture<bool> create(FolderPath path, std::string name, Bytes bytes) override;
  StoreFuture<bool> delete_object(FolderPath path, std::string name) override;

  // Removes the object: true when there was one.
  bool lose(const FolderPath& path, const std::string& name);
  // When the folder exists, stores `bytes` under the name: true when an object was replaced.
  bool corrupt(const FolderPath& path, const std::string& name, Bytes bytes);
  // A copy of the folder's objects; empty when the folder does not exist.
  std::map<std::string, Bytes> objects(const FolderPath& path) const;

 private:
  std::string id_;
  mutable std::mutex mutex_;
  std::map<FolderPath, std::map<std::string, Bytes>> folders_;
};

}  // namespace vesk_sync::store
