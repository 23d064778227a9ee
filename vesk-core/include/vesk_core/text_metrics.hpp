// Text measurement with a per-thread cache in front of the back end (an estimate when no back end
// can measure), and the font families a font picker offers: the back end's together with the
// application's own font files, sorted and without duplicates, computed once per thread.
#pragma once

#include <vesk_core/root.hpp>

#include <vesk_spec/font.hpp>
#include <vesk_spec/text_metrics.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk_core {

// The cache's counters: hits and misses since the thread began, and the entries of both
// generations together (an entry carried from the previous generation counts twice).
struct TextMetricsCacheStats {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t entries = 0;

  bool operator==(const TextMetricsCacheStats&) const = default;
};

// A text hash keyed with random bits drawn when the cache is made, so that the order and the
// collisions of its maps differ from run to run.
struct SeededTextHash {
  SeededTextHash();
  std::size_t operator()(const std::string& text) const;

  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// Measured text by key, in two generations: the current one takes new entries until it holds
// `kGenerationCapacity`; the next insertion retires it to the previous generation (dropping the
// one before). A hit in the previous generation copies the entry into the current one, so what
// is still used survives retirement. Lookups and insertions work on the key of the last
// `build_key`, kept in a buffer that is reused for every key.
class TextMetricsCache {
 public:
  static constexpr std::size_t kGenerationCapacity = 512;

  // Writes the key of measuring `text` in `font` at `size` into the key buffer: the size's bit
  // pattern in lower-case hexadecimal, the font's CSS weight, its italic flag (0 or 1) and the
  // byte length of its family, each followed by ":", then the family and the text.
  void build_key(std::string_view text, const vesk_spec::CanvasFont& font, double size);
  // The key buffer.
  std::string_view key() const { return key_; }

  // The metrics under the buffer's key; a hit counts and, found in the previous generation, is
  // copied into the current one. None (counting nothing) when neither generation holds the key.
  std::optional<vesk_spec::TextMetrics> lookup();
  // Counts a miss and stores the metrics under the buffer's key, retiring a full current
  // generation first.
  void insert(const vesk_spec::TextMetrics& metrics);
  // Empties both generations; the counters keep their values.
  void clear();
  TextMetricsCacheStats stats() const;

 private:
  using Generation = std::unordered_map<std::string, vesk_spec::TextMetrics, SeededTextHash>;

  std::string key_;
  SeededTextHash hash_;
  Generation current_{0, hash_};
  Generation previous_{0, hash_};
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// The immutable, shared list of font families.
using FontFamilyList = std::shared_ptr<const std::vector<vesk_spec::FontFamilyInfo>>;

namespace text_metrics {

// This module's group of the per-thread root.
struct TlsGroupSlots {
  // The text-metrics cache, empty at first.
  LoanedCell<TextMetricsCache> text_metrics;
  // The thread's font families once computed; null before.
  PlainCell<FontFamilyList> font_families;
};

}  // namespace text_metrics

}  // namespace vesk_core

VESK_CORE_ROOT_GROUP(vesk_core::text_metrics::TlsGroupSlots)

namespace vesk_core {

inline constexpr CellName<text_metrics::TlsGroupSlots, &text_metrics::TlsGroupSlots::text_metrics>
    TEXT_METRICS{};
inline constexpr CellName<text_metrics::TlsGroupSlots, &text_metrics::TlsGroupSlots::font_families>
    FONT_FAMILIES{};

// The metrics of `text` in `font` at `size` points: from the cache, else measured by the back
// end through the thread's tree (and cached), else — without a tree, while the tree is in use,
// or when the back end cannot measure — the estimate of `TextMetrics::approximate`, which is
// neither cached nor counted. Never fails. Main thread.
vesk_spec::TextMetrics measure_text(std::string_view text, const vesk_spec::CanvasFont& font,
                                    double size);

// Empties the cache of this thread; the hit and miss counters keep their values.
void clear_text_metrics_cache();

TextMetricsCacheStats text_metrics_cache_stats();

// The font families of the back end and of the application's own font files, sorted by their
// lower-cased names, one per name regardless of ASCII case; computed on first use and then kept
// for the thread. A new empty list (nothing kept) when the thread has no framework root or no
// tree installed. Computing it while the tree is in use stops with the tree's loan failure.
FontFamilyList font_families();

}  // namespace vesk_core
