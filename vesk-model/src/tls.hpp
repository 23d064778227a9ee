// The per-thread state of the model library: the node interner, the trigger map, the change
// sinks, the recorder and the switches, in one record per thread. Each cell is borrowed for one
// operation, shared for reads and exclusively for writes; a conflicting borrow is fatal.
#pragma once

#include <vesk_model/change.hpp>
#include <vesk_model/path.hpp>

#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/trigger.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_model::detail {

[[noreturn]] void fatal_cell_borrowed(const char* cell);

template <typename T>
class Cell {
 public:
  template <typename... Args>
  explicit Cell(const char* name, Args&&... args)
      : name_(name), value_(std::forward<Args>(args)...) {}

  class Read {
   public:
    explicit Read(Cell& cell) : cell_(cell) {
      if (cell.state_ < 0) fatal_cell_borrowed(cell.name_);
      ++cell.state_;
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { --cell_.state_; }
    const T& operator*() const { return cell_.value_; }
    const T* operator->() const { return &cell_.value_; }

   private:
    Cell& cell_;
  };

  class Write {
   public:
    explicit Write(Cell& cell) : cell_(cell) {
      if (cell.state_ != 0) fatal_cell_borrowed(cell.name_);
      cell.state_ = -1;
    }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write() { cell_.state_ = 0; }
    T& operator*() const { return cell_.value_; }
    T* operator->() const { return &cell_.value_; }

   private:
    Cell& cell_;
  };

  Read read() { return Read(*this); }
  Write write() { return Write(*this); }

 private:
  const char* name_;
  T value_;
  int state_ = 0;  // readers, or -1 while written
};

struct Slot {
  Path path;
  std::uint32_t generation = 0;
  std::uint32_t children = 0;
  std::uint32_t observed = 0;
  bool live = false;
  bool fixed = false;
};

struct Interner {
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free;
  std::unordered_map<Path, NodeId> map;

  Interner() {
    Slot root;
    root.live = true;
    root.fixed = true;
    slots.push_back(root);
  }
  bool is_current(NodeId id) const {
    return id.index < slots.size() && slots[id.index].live &&
           slots[id.index].generation == id.generation;
  }
};

struct TriggerEntry {
  std::vector<vesk_reactive::NodeKey> runs;
  vesk_reactive::Trigger trigger;
  vesk_reactive::Scope scope;
};

using TriggerMap = std::unordered_map<Path, TriggerEntry>;
// The sinks in installation order. The list is replaced, never changed in place, so that an
// announcement takes a snapshot with one reference count.
using SinkList = std::vector<std::pair<SinkId, ChangeSink>>;
using SinkSnapshot = std::shared_ptr<const SinkList>;

struct TlsGroupSlots {
  Cell<Interner> nodes{"the model node interner"};
  Cell<TriggerMap> triggers{"the model trigger map"};
  Cell<SinkSnapshot> sinks{"the change sink list", std::make_shared<const SinkList>()};
  Cell<std::optional<std::vector<Change>>> recorder{"the change recorder"};
  SinkId next_sink = 1;
  std::optional<std::string_view> current_author;
  bool want_values = false;
  std::uint32_t want_values_standing = 0;
  bool preview_write = false;
};

// The thread's record, created on first use. Use while the thread's storage is being destroyed
// is fatal.
TlsGroupSlots& tls();
// The thread's record, or null once it has been destroyed with the thread.
TlsGroupSlots* tls_if_alive();

// Frees nodes starting with `id`, then its parents while they become unused.
void free_nodes(Interner& interner, NodeId id);

// The path an announcement of `components` (not empty) names: walks the interned nodes from the
// root without creating any.
Path resolve(const Interner& interner, std::span<const std::uint64_t> components);

// Test inspection of a slot.
struct SlotView {
  bool live = false;
  bool fixed = false;
  std::uint32_t generation = 0;
  std::uint32_t children = 0;
  std::uint32_t observed = 0;
};
SlotView slot_view(NodeId id);

}  // namespace vesk_model::detail
