// The general pasteboard of the process, standing in for the desktop's system pasteboard: a
// list of (type identifier, bytes) entries that is cleared and refilled as a whole. Types are
// uniform type identifiers ("public.utf8-plain-text") or other opaque names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_platform_pasteboard {

// The type under which strings are kept.
inline constexpr std::string_view kStringType = "public.utf8-plain-text";

class Pasteboard {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  Pasteboard() = default;
  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // The process-wide general pasteboard.
  static Pasteboard& general();

  // Removes every entry; returns the new change count.
  std::int64_t clear_contents();

  // Puts bytes under a type, replacing bytes of that type. Refused (false) for an empty type,
  // null bytes, or a type the acceptance rule rejects.
  bool set_data(std::string_view type, Bytes bytes);

  // Puts a string under `kStringType`.
  bool set_string(std::string_view text);

  // The bytes under the type, shared and never changed afterwards; null when there are none.
  Bytes data(std::string_view type) const;

  // The string under `kStringType` when there is one and it is valid UTF-8.
  std::optional<std::string> string() const;

  // The types on the pasteboard, in the order they were put there.
  std::vector<std::string> types() const;

  // Counts every clear; lets readers see that the contents changed.
  std::int64_t change_count() const;

  // Decides which types the pasteboard takes (all when unset). Lets tests play a pasteboard
  // that refuses some or all data.
  void set_acceptance(std::function<bool(std::string_view type)> accepts);

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Bytes>> entries_;
  std::int64_t change_count_ = 0;
  std::function<bool(std::string_view)> accepts_;
};

}  // namespace vesk_platform_pasteboard
