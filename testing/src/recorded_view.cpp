#include "vesk_testing/recorded_view.hpp"

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

namespace vesk_testing {

namespace {

// The state a view reports before anything was written, or around a text shown alone.
vesk_spec::NativeState reported() {
  return vesk_spec::NativeState{.reported = true};
}

}  // namespace

const vesk_spec::AnyRecord RecordedView::kNoProps{};
const std::vector<vesk_spec::AnyRecord> RecordedView::kNoPatches{};
const RecordedView::Looks RecordedView::kNoLooks{};
const RecordedView::Input RecordedView::kNoInput{};
const RecordedView::Rows RecordedView::kNoRows{};

vesk_spec::NativeState RecordedView::native() const {
  return shown_.read();
}

std::string_view RecordedView::intern_kind(std::string_view name) {
  static std::mutex lock;
  // Never freed: a view may outlive the process's statics.
  static auto* names = new std::set<std::string, std::less<>>();
  const std::scoped_lock held(lock);
  auto found = names->find(name);
  if (found == names->end()) found = names->emplace(name).first;
  return *found;
}

std::vector<vesk_spec::NodeId> RecordedView::child_nodes() const {
  std::vector<vesk_spec::NodeId> nodes;
  for (const auto& child : children) {
    if (const auto* recorded = child.as<RecordedView>()) nodes.push_back(recorded->node);
  }
  return nodes;
}

// ---- What a view shows ----
//
// A text block is the text's size (a std::size_t) followed by its bytes, in one allocation
// aligned for the size; its address is even, which leaves the lowest bit for the mark.

RecordedView::Shown::Shown(const Shown& other) {
  if (other.holds_text()) {
    set_text(other.text());
  } else if (const vesk_spec::NativeState* state = other.full()) {
    bits_ = reinterpret_cast<std::uintptr_t>(new vesk_spec::NativeState(*state));
  }
}

RecordedView::Shown& RecordedView::Shown::operator=(const Shown& other) {
  if (this != &other) {
    Shown copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RecordedView::Shown& RecordedView::Shown::operator=(Shown&& other) noexcept {
  if (this != &other) {
    clear();
    bits_ = std::exchange(other.bits_, 0);
  }
  return *this;
}

std::string_view RecordedView::Shown::text() const {
  const char* block = text_block();
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  return {block + sizeof size, size};
}

void RecordedView::Shown::clear() {
  if (holds_text()) {
    ::operator delete(const_cast<char*>(text_block()));
  } else {
    delete full();
  }
  bits_ = 0;
}

vesk_spec::NativeState RecordedView::Shown::read() const {
  if (const vesk_spec::NativeState* state = full()) return *state;
  vesk_spec::NativeState shown = reported();
  if (holds_text()) shown.text = std::string(text());
  return shown;
}

vesk_spec::NativeState& RecordedView::Shown::state() {
  if (vesk_spec::NativeState* state = full()) return *state;
  auto made = std::make_unique<vesk_spec::NativeState>(read());
  clear();
  bits_ = reinterpret_cast<std::uintptr_t>(made.release());
  return *full();
}

void RecordedView::Shown::set_text(std::string_view text) {
  if (vesk_spec::NativeState* state = full()) {
    state->text = std::string(text);
    return;
  }
  const std::size_t size = text.size();
  auto* block = static_cast<char*>(::operator new(sizeof size + size));
  std::memcpy(block, &size, sizeof size);
  if (size != 0) std::memcpy(block + sizeof size, text.data(), size);
  clear();
  bits_ = reinterpret_cast<std::uintptr_t>(block) | kText;
}

}  // namespace vesk_testing
