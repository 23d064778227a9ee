// The single-threaded, reference-counted cells behind the runtime: the value cell of a signal or
// memo (with its borrow flag) and the shared closures of effects and memos. One heap block each.
#pragma once

#include <concepts>
#include <cstdint>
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

 private:
  std::uint32_t refs_ = 1;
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

// The value cell of a signal or memo. `borrow` is 0 while free, n > 0 while n reads are in
// flight, -1 while a write holds the value.
class ValueCell : public RcObject {
 public:
  void* data() const noexcept { return data_; }
  TypeTag type() const noexcept { return type_; }
  std::intptr_t borrow = 0;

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

// The computation of a memo, in two steps so that an unchanged value costs no allocation:
// `compute` runs the closure and keeps the result aside; `store` then compares it with the value
// in `slot` (when the type has equality) and, when it differs, moves it into the cell in place
// (when nobody else holds the cell) or into a fresh cell. Returns whether the value changed.
class MemoBody : public RcObject {
 public:
  virtual void compute() = 0;
  virtual bool store(Rc<ValueCell>& slot) = 0;
  // Drops a computed value that will not be stored.
  virtual void discard() noexcept = 0;
};

template <typename T, typename F>
class MemoBodyOf final : public MemoBody {
 public:
  explicit MemoBodyOf(F f) : f_(std::move(f)) {}
  void compute() override { pending_.emplace(f_()); }
  bool store(Rc<ValueCell>& slot) override {
    struct Reset {
      std::optional<T>& pending;
      ~Reset() { pending.reset(); }
    } reset{pending_};
    if (slot && slot->type() == type_tag<T>()) {
      T& stored = *static_cast<T*>(slot->data());
      if constexpr (std::equality_comparable<T>) {
        if (stored == *pending_) return false;
      }
      if constexpr (std::is_move_assignable_v<T>) {
        if (slot->refs() == 1 && slot->borrow == 0) {
          stored = std::move(*pending_);
          return true;
        }
      }
    }
    slot = Rc<ValueCell>::adopt(new TypedCell<T>(std::in_place, std::move(*pending_)));
    return true;
  }
  void discard() noexcept override { pending_.reset(); }

 private:
  F f_;
  std::optional<T> pending_;
};

// Equality of two cells holding the same type T.
using CellEqual = bool (*)(const ValueCell&, const ValueCell&);
template <typename T>
bool cell_equal(const ValueCell& a, const ValueCell& b) {
  return *static_cast<const T*>(a.data()) == *static_cast<const T*>(b.data());
}

}  // namespace vesk_reactive::detail
