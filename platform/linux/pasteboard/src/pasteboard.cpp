#include <vesk_platform_pasteboard/pasteboard.hpp>

#include <algorithm>

namespace vesk_platform_pasteboard {
namespace {

bool valid_utf8(const std::vector<std::uint8_t>& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint8_t lead = bytes[at];
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (bytes.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((bytes[at + i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (bytes[at + i] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

}  // namespace

Pasteboard& Pasteboard::general() {
  static Pasteboard* board = new Pasteboard();  // lives until the process ends
  return *board;
}

std::int64_t Pasteboard::clear_contents() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  return ++change_count_;
}

bool Pasteboard::set_data(std::string_view type, Bytes bytes) {
  std::lock_guard lock(mutex_);
  if (type.empty() || !bytes || (accepts_ && !accepts_(type))) return false;
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return entry.first == type; });
  if (it != entries_.end()) {
    it->second = std::move(bytes);
  } else {
    entries_.emplace_back(std::string(type), std::move(bytes));
  }
  return true;
}

bool Pasteboard::set_string(std::string_view text) {
  return set_data(kStringType,
                  std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
}

Pasteboard::Bytes Pasteboard::data(std::string_view type) const {
  std::lock_guard lock(mutex_);
  for (const auto& [entry_type, bytes] : entries_) {
    if (entry_type == type) return bytes;
  }
  return nullptr;
}

std::optional<std::string> Pasteboard::string() const {
  Bytes bytes = data(kStringType);
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string> Pasteboard::types() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& entry : entries_) result.push_back(entry.first);
  return result;
}

std::int64_t Pasteboard::change_count() const {
  std::lock_guard lock(mutex_);
  return change_count_;
}

void Pasteboard::set_acceptance(std::function<bool(std::string_view type)> accepts) {
  std::lock_guard lock(mutex_);
  accepts_ = std::move(accepts);
}

}  // namespace vesk_platform_pasteboard
