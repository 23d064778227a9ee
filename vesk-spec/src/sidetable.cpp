#include "vesk_spec/sidetable.hpp"

#include <vector>

#include <vesk_log/fatal.hpp>

namespace vesk_spec::sidetable {

namespace detail {

BorrowFlag::Shared::Shared(BorrowFlag& flag) : flag_(flag) {
  if (flag.state_ < 0) vesk::fatal("vesk-spec: side table already borrowed exclusively");
  ++flag.state_;
}

BorrowFlag::Exclusive::Exclusive(BorrowFlag& flag) : flag_(flag) {
  if (flag.state_ != 0) vesk::fatal("vesk-spec: side table already borrowed");
  flag.state_ = -1;
}

namespace {

// Set when the thread's sweeper list is being destroyed; trivially destructible, so it can be
// read during the destruction of other thread-local state.
thread_local bool t_sweepers_gone = false;

struct Sweepers {
  BorrowFlag flag;
  std::vector<Sweeper> list;
  ~Sweepers() { t_sweepers_gone = true; }
};

Sweepers& sweepers() {
  if (t_sweepers_gone) {
    vesk::fatal("vesk-spec: side tables used after this thread's state was destroyed");
  }
  thread_local Sweepers instance;
  return instance;
}

}  // namespace

void register_sweeper(Sweeper sweeper) {
  Sweepers& state = sweepers();
  BorrowFlag::Exclusive borrow(state.flag);
  state.list.push_back(std::move(sweeper));
}

}  // namespace detail

void sweep(Key key) {
  detail::Sweepers& state = detail::sweepers();
  std::vector<detail::Sweeper> copy;
  {
    detail::BorrowFlag::Shared borrow(state.flag);
    copy = state.list;
  }
  for (detail::Sweeper& sweeper : copy) {
    (*sweeper)(key);
    sweeper.reset();
  }
}

}  // namespace vesk_spec::sidetable
