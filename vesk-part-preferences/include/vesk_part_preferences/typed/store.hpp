// Where typed preferences are read from and written to: the Store interface, the store over the
// plain preferences, an in-memory store, and the per-thread store slot that chooses between them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_preferences::typed {

class Store {
 public:
  virtual ~Store() = default;
  // The stored text, or nothing.
  virtual std::optional<std::string> get(std::string_view key) = 0;
  // Stores the text; true when the store accepted the write.
  virtual bool set(std::string_view key, std::string_view value) = 0;
  // Deletes the value; true when a value was removed.
  virtual bool remove(std::string_view key) = 0;
};

// The store over the plain preferences; `set` answers whether the write-out succeeded.
class NativeStore final : public Store {
 public:
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  bool remove(std::string_view key) override;
};

// A store over a map in memory: `set` always succeeds, `remove` answers whether a value was
// there.
class MemoryStore final : public Store {
 public:
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  bool remove(std::string_view key) override;

  const std::map<std::string, std::string, std::less<>>& values() const { return values_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Fills this thread's store slot (null empties it) and returns what it held. While the slot
// holds a store, every typed read and write of the thread goes to it; while it is empty they
// go to the NativeStore. Fatal while the slot is in use (from inside a store operation).
std::shared_ptr<Store> install_store(std::shared_ptr<Store> store);

// The store that typed reads and writes of this thread use now.
std::shared_ptr<Store> current_store();

}  // namespace vesk_part_preferences::typed
