// Exclusive-borrow cells of the container's state: a value that one operation at a time may
// change, or several may read. A borrow that conflicts with one already held is a programming
// error that stops the program, never a wait.
#pragma once

#include <vesk_log/fatal.hpp>

#include <string>
#include <utility>

namespace vesk_persistence {

template <typename T>
class BorrowCell {
 public:
  BorrowCell() = default;
  explicit BorrowCell(T value, const char* what = "a container cell")
      : value_(std::move(value)), what_(what) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  void set_name(const char* what) { what_ = what; }

  // An exclusive borrow, released when the lease goes.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (cell_) cell_->state_ = 0;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Lease(BorrowCell* cell) : cell_(cell) {}
    BorrowCell* cell_;
  };

  // A shared read borrow.
  class ReadLease {
   public:
    ReadLease(ReadLease&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    ReadLease& operator=(ReadLease&&) = delete;
    ~ReadLease() {
      if (cell_) --cell_->state_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit ReadLease(BorrowCell* cell) : cell_(cell) {}
    BorrowCell* cell_;
  };

  Lease borrow_mut() {
    if (state_ != 0) {
      vesk::fatal(std::string("vesk-persistence: ") + what_ + " is already borrowed");
    }
    state_ = -1;
    return Lease(this);
  }
  ReadLease borrow() {
    if (state_ < 0) {
      vesk::fatal(std::string("vesk-persistence: ") + what_ + " is already borrowed exclusively");
    }
    ++state_;
    return ReadLease(this);
  }
  bool is_borrowed() const { return state_ != 0; }

 private:
  T value_{};
  const char* what_ = "a container cell";
  // -1: borrowed exclusively; n > 0: n readers.
  int state_ = 0;
};

}  // namespace vesk_persistence
