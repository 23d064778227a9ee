#include "vesk_spec/record.hpp"

#include <mutex>
#include <set>

#include <vesk_log/log.hpp>

namespace vesk_spec::placeholder {

namespace {

// The kinds reported so far. A failure while the lock is held marks the table poisoned: from
// then on nothing is recorded or logged and `seen` answers nothing.
struct Table {
  std::mutex mutex;
  std::set<std::string, std::less<>> keys;
  bool poisoned = false;
};

Table& table() {
  static Table* instance = new Table();  // lives for the whole process
  return *instance;
}

}  // namespace

void report(std::string_view key, std::string_view reason) {
  Table& state = table();
  bool first = false;
  {
    std::lock_guard lock(state.mutex);
    if (state.poisoned) return;
    try {
      first = state.keys.emplace(key).second;
    } catch (...) {
      state.poisoned = true;
      return;
    }
  }
  if (first) {
    vesk_log::warn("vesk_spec::placeholder",
                   "no renderer for piece kind \"{}\" on {} — is the piece's {} feature enabled? "
                   "(rendering a placeholder)",
                   key, reason, reason);
  }
}

std::vector<std::string> seen() {
  Table& state = table();
  std::lock_guard lock(state.mutex);
  if (state.poisoned) return {};
  return {state.keys.begin(), state.keys.end()};
}

}  // namespace vesk_spec::placeholder
