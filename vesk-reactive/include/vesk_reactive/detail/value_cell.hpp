// The single-threaded, reference-counted cells behind the runtime: the value cell of a signal or
// memo (with its borrow flag) and the shared closures of effects and memos. One heap block each.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_reactive::detail {

// Run-time identity of a stored value type, without RTTI: the address of a per-type variable.
using TypeTag = const void*;
template <typename T>
inline constexpr char type_tag_storage = 0;
template <typename T>
constexpr TypeTag type_tag() {
  return &type_tag_storage<std::remove_cvref_t<T>>;
}

// Base of everything the runtime shares by reference count. Counting is not atomic: a runtime and
// all its cells live on one thread.
class RcObject {
 public:
  RcObject() = default;
  RcObject(const RcObject&) = delete;
  RcObject& operator=(const RcObject&) = delete;
  virtual ~RcObject() = default;

  void retain() noexcept { ++refs_; }
  // Drops one reference; destroys the object when it was the last.
  void release() noexcept {
    if (--refs_ == 0) delete this;
  }
  std::uint32_t refs() const noexcept { return refs_; }
  // True when this is the only reference and nothing borrows the object, in one test.
  bool sole_and_free() const noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(RcObject, borrow) == offsetof(RcObject, refs_) + sizeof refs_ &&
                  offsetof(Counts, borrow) == sizeof(std::uint32_t));
#pragma GCC diagnostic pop
    std::uint64_t both;
    std::memcpy(&both, &refs_, sizeof both);
    return both == std::bit_cast<std::uint64_t>(Counts{1, 0});
  }

 private:
  struct Counts {
    std::uint32_t refs;
    std::int32_t borrow;
  };
  std::uint32_t refs_ = 1;

 public:
  // For a value cell: 0 while free, n > 0 while n reads are in flight, -1 while a write holds
  // the value. Kept next to the count so that sole_and_free is one test; other objects leave it
  // at 0.
  std::int32_t borrow = 0;
};

// An owning pointer to an RcObject; copying takes another reference.
template <typename T>
class Rc {
 public:
  Rc() = default;
  // Adopts a pointer that already carries one reference (a fresh object).
  static Rc adopt(T* object) noexcept {
    Rc rc;
    rc.ptr_ = object;
    return rc;
  }
  static Rc share(T* object) noexcept {
    if (object) object->retain();
    return adopt(object);
  }
  Rc(const Rc& other) noexcept : ptr_(other.ptr_) {
    if (ptr_) ptr_->retain();
  }
  Rc(Rc&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Rc& operator=(Rc other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Rc() {
    if (ptr_) ptr_->release();
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  T* leak() noexcept { return std::exchange(ptr_, nullptr); }

 private:
  T* ptr_ = nullptr;
};

// The value cell of a signal or memo, with its borrow state (see RcObject::borrow).
class ValueCell : public RcObject {
 public:
  void* data() const noexcept { return data_; }
  TypeTag type() const noexcept { return type_; }

 protected:
  ValueCell(void* data, TypeTag type) : data_(data), type_(type) {}

 private:
  void* data_;
  TypeTag type_;
};

template <typename T>
class TypedCell final : public ValueCell {
 public:
  template <typename... Args>
  explicit TypedCell(std::in_place_t, Args&&... args)
      : ValueCell(static_cast<void*>(std::addressof(value)), type_tag<T>()),
        value(std::forward<Args>(args)...) {}
  T value;
};

// The body of an effect: a shared closure without arguments or result.
class ReactionBody : public RcObject {
 public:
  virtual void run() = 0;
};

template <typename F>
class ReactionBodyOf final : public ReactionBody {
 public:
  explicit ReactionBodyOf(F f) : f_(std::move(f)) {}
  void run() override { f_(); }

 private:
  F f_;
};

// What a memo computation answers: whether the value changed and, when the result could not be
// moved into the memo's cell in place, a fresh cell holding it (one reference, taken over by
// the caller). One word (the cell's address with the lowest bit for "changed"), so that it comes
// back in one register.
class Computed {
 public:
  static Computed unchanged() noexcept { return Computed{0}; }
  static Computed changed_in_place() noexcept { return Computed{1}; }
  static Computed changed_into(ValueCell* fresh) noexcept {
    static_assert(alignof(ValueCell) > 1);
    return Computed{reinterpret_cast<std::uintptr_t>(fresh) | 1};
  }
  bool changed() const noexcept { return (word_ & 1) != 0; }
  bool has_fresh() const noexcept { return word_ > 1; }
  ValueCell* fresh() const noexcept {
    return reinterpret_cast<ValueCell*>(word_ & ~std::uintptr_t{1});
  }

 private:
  explicit Computed(std::uintptr_t word) noexcept : word_(word) {}
  std::uintptr_t word_;
};

// The computation of a memo, comparing before it allocates. `compute` runs the closure and
// compares the result with the value in `cell` (the memo's cell, or null before its first run;
// it stays alive for the call). An equal result (for types with equality) is dropped: not
// changed. Otherwise the result is moved into `cell` in place when nobody else holds the cell,
// or else into a fresh cell.
class MemoBody : public RcObject {
 public:
  virtual Computed compute(ValueCell* cell) = 0;
};

template <typename T, typename F>
class MemoBodyOf final : public MemoBody {
 public:
  explicit MemoBodyOf(F f) : f_(std::move(f)) {}
  // `cell` is the memo's own cell, which only this body fills: it holds a T.
  Computed compute(ValueCell* cell) override {
    T next(f_());
    if (cell != nullptr) [[likely]] {
      T& stored = static_cast<TypedCell<T>*>(cell)->value;
      if constexpr (std::equality_comparable<T>) {
        if (stored == next) return Computed::unchanged();
      }
      if constexpr (std::is_move_assignable_v<T>) {
        if (cell->sole_and_free()) {
          stored = std::move(next);
          return Computed::changed_in_place();
        }
      }
    }
    return Computed::changed_into(fresh_cell(std::move(next)));
  }

 private:
  // A new cell holding `value`, out of line so that the comparison above stays small.
  [[gnu::noinline, gnu::cold]] static ValueCell* fresh_cell(T value) {
    return new TypedCell<T>(std::in_place, std::move(value));
  }

  F f_;
};

// Equality of two cells holding the same type T.
using CellEqual = bool (*)(const ValueCell&, const ValueCell&);
template <typename T>
bool cell_equal(const ValueCell& a, const ValueCell& b) {
  return static_cast<const TypedCell<T>&>(a).value == static_cast<const TypedCell<T>&>(b).value;
}

}  // namespace vesk_reactive::detail
