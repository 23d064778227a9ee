#include <vesk_core/text_metrics.hpp>
#include <vesk_core/tree/access.hpp>

#include <vesk_fonts/font_files.hpp>
#include <vesk_fonts/font_names.hpp>

#include <fmt/compile.h>
#include <fmt/core.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>
#include <vesk_process/ascii.hpp>

#include <vesk_core/siphash.hpp>

namespace vesk_core {

namespace {

std::uint64_t sip_hash(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
  SipHasher13 hasher(k0, k1);
  hasher.write(text);
  return hasher.finish();
}

// ---- Font families ----

using vesk_process::ascii::lower;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Full Unicode lower-casing of UTF-8 text in the root locale; ASCII lower-casing when the text
// cannot be mapped.
std::string unicode_lower(std::string_view text) {
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) {
    lowered.assign(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  }
  return lowered;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The back end's families with the application's fonts added, sorted and without duplicates.
std::vector<vesk_spec::FontFamilyInfo> collect_families() {
  std::vector<vesk_spec::FontFamilyInfo> families =
      tree::with_tree([](tree::TreeOps& tree) { return tree.font_families(); });

  for (const std::filesystem::path& file : vesk_fonts::bundled_fonts()) {
    std::optional<std::vector<std::uint8_t>> bytes = read_whole_file(file);
    if (!bytes) continue;
    std::optional<vesk_fonts::FontNames> names = vesk_fonts::parse_font_names(*bytes);
    if (!names || names->family.empty()) continue;
    const bool listed =
        std::any_of(families.begin(), families.end(), [&](const vesk_spec::FontFamilyInfo& known) {
          return equals_ignoring_ascii_case(known.name, names->family);
        });
    if (listed) continue;
    families.push_back(vesk_spec::FontFamilyInfo{
        std::move(names->family),
        {vesk_spec::FontFace{"Regular", false, vesk_spec::FontWeight::Regular}}});
  }

  std::vector<std::pair<std::string, vesk_spec::FontFamilyInfo>> keyed;
  keyed.reserve(families.size());
  for (vesk_spec::FontFamilyInfo& family : families) {
    std::string key = unicode_lower(family.name);
    keyed.emplace_back(std::move(key), std::move(family));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<vesk_spec::FontFamilyInfo> sorted;
  sorted.reserve(keyed.size());
  for (auto& [key, family] : keyed) {
    if (!sorted.empty() && equals_ignoring_ascii_case(sorted.back().name, family.name)) continue;
    sorted.push_back(std::move(family));
  }
  return sorted;
}

}  // namespace

// ---- The cache ----

SeededTextHash::SeededTextHash() {
  std::random_device source;
  k0 = (std::uint64_t{source()} << 32) | source();
  k1 = (std::uint64_t{source()} << 32) | source();
}

std::size_t SeededTextHash::operator()(const std::string& text) const {
  return static_cast<std::size_t>(sip_hash(k0, k1, text));
}

void TextMetricsCache::build_key(std::string_view text, const vesk_spec::CanvasFont& font,
                                 double size) {
  key_.clear();
  const std::string_view family = font.family ? std::string_view(*font.family) : std::string_view();
  fmt::format_to(std::back_inserter(key_), FMT_COMPILE("{:x}:{}:{}:{}:"),
                 std::bit_cast<std::uint64_t>(size), font.css_weight(), font.italic ? 1 : 0,
                 family.size());
  key_.append(family);
  key_.append(text);
}

std::optional<vesk_spec::TextMetrics> TextMetricsCache::lookup() {
  if (auto found = current_.find(key_); found != current_.end()) {
    ++hits_;
    return found->second;
  }
  if (auto found = previous_.find(key_); found != previous_.end()) {
    ++hits_;
    const vesk_spec::TextMetrics metrics = found->second;
    current_.insert_or_assign(key_, metrics);
    return metrics;
  }
  return std::nullopt;
}

void TextMetricsCache::insert(const vesk_spec::TextMetrics& metrics) {
  ++misses_;
  if (current_.size() >= kGenerationCapacity) {
    previous_ = std::move(current_);
    current_ = Generation(0, hash_);
  }
  current_.insert_or_assign(key_, metrics);
}

void TextMetricsCache::clear() {
  current_.clear();
  previous_.clear();
}

TextMetricsCacheStats TextMetricsCache::stats() const {
  return TextMetricsCacheStats{hits_, misses_, current_.size() + previous_.size()};
}

// ---- Thread-wide operations ----

vesk_spec::TextMetrics measure_text(std::string_view text, const vesk_spec::CanvasFont& font,
                                    double size) {
  std::optional<vesk_spec::TextMetrics> cached = TEXT_METRICS.with([&](TextMetricsCache& cache) {
    cache.build_key(text, font, size);
    return cache.lookup();
  });
  if (cached) return *cached;

  // The cache is given back while the tree measures: the catch-up after the access may run code
  // that measures text too.
  std::optional<std::optional<vesk_spec::TextMetrics>> measured =
      tree::try_with_tree([&](tree::TreeOps& tree) { return tree.measure_text(text, font, size); });
  if (!measured || !*measured) return vesk_spec::TextMetrics::approximate(text, size);

  const vesk_spec::TextMetrics metrics = **measured;
  TEXT_METRICS.with([&](TextMetricsCache& cache) {
    cache.build_key(text, font, size);
    cache.insert(metrics);
  });
  return metrics;
}

void clear_text_metrics_cache() {
  TEXT_METRICS.with([](TextMetricsCache& cache) { cache.clear(); });
}

TextMetricsCacheStats text_metrics_cache_stats() {
  return TEXT_METRICS.with_shared([](const TextMetricsCache& cache) { return cache.stats(); });
}

FontFamilyList font_families() {
  if (!root_alive() || tree::tree_absent()) {
    return std::make_shared<const std::vector<vesk_spec::FontFamilyInfo>>();
  }
  if (FontFamilyList known = FONT_FAMILIES.get()) return known;
  FontFamilyList computed =
      std::make_shared<const std::vector<vesk_spec::FontFamilyInfo>>(collect_families());
  // Work caught up after the tree access may have computed the list already; that one stays.
  if (FontFamilyList known = FONT_FAMILIES.get()) return known;
  FONT_FAMILIES.set(computed);
  return computed;
}

}  // namespace vesk_core
