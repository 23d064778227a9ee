// The text-metrics cache with its two generations, measuring through the thread's tree, and the
// font families of the back end and of the application's own font files.
#include <vesk_core/root.hpp>
#include <vesk_core/text_metrics.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/tree.hpp>

#include <vesk_log/fatal.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>
#include <vesk_spec/window.hpp>
#include <vesk_testing/recording_toolkit.hpp>

#include <fmt/core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../fonts/tests/font_builder.hpp"

namespace vesk_core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using vesk_reactive::testing::on_fresh_thread;
using vesk_spec::CanvasFont;
using vesk_spec::FontFamilyInfo;
using vesk_spec::FontWeight;
using vesk_spec::TextMetrics;

CanvasFont family(std::string name) {
  CanvasFont font;
  font.family = std::move(name);
  return font;
}

// Distinct metrics per number, so that a test sees which entry answered.
TextMetrics metrics_of(int n) {
  TextMetrics metrics;
  metrics.advance = n;
  metrics.line_height = 2.0 * n;
  return metrics;
}

// A recording back end with a first window, installed as the thread's tree while it lives.
struct InstalledTree {
  InstalledTree() {
    auto owned = std::make_unique<vesk_testing::RecordingToolkit>();
    toolkit = owned.get();
    vesk_spec::View root_view = toolkit->open_first_window(vesk_spec::WindowOptions{});
    tree::install_tree(std::make_unique<tree::Tree>(std::move(owned), root_view, 480, 640));
    toolkit->clear_log();
  }
  ~InstalledTree() { tree::uninstall_tree(); }
  InstalledTree(const InstalledTree&) = delete;
  InstalledTree& operator=(const InstalledTree&) = delete;

  vesk_testing::RecordingToolkit* toolkit = nullptr;
};

// ---- Keys ----

struct KeyCase {
  std::string text;
  CanvasFont font;
  double size;
  std::string key;
};

TEST(TextMetricsKey, SpellsSizeBitsWeightItalicFamilyLengthFamilyAndText) {
  CanvasFont bold_italic;
  bold_italic.weight = FontWeight::Bold;
  bold_italic.italic = true;
  CanvasFont thin_named = family("Ünï");
  thin_named.weight = FontWeight::UltraLight;
  const KeyCase cases[] = {
      {"bc", family("A"), 12.0, "4028000000000000:0:0:1:Abc"},
      {"c", family("Ab"), 12.0, "4028000000000000:0:0:2:Abc"},
      {"x", bold_italic, 0.0, "0:700:1:0:x"},
      {"x", bold_italic, -0.0, "8000000000000000:700:1:0:x"},
      {"", thin_named, 1.5, "3ff8000000000000:100:0:5:Ünï"},
      {"a:b", CanvasFont{}, 12.0000001, "40280000035afe53:0:0:0:a:b"},
  };
  TextMetricsCache cache;
  for (const KeyCase& c : cases) {
    cache.build_key(c.text, c.font, c.size);
    EXPECT_EQ(cache.key(), c.key) << c.text << " at " << c.size;
  }
}

TEST(TextMetricsKey, NearAndSignedSizesAndShiftedFamiliesAreDifferentEntries) {
  TextMetricsCache cache;
  const auto store = [&](std::string_view text, const CanvasFont& font, double size, int n) {
    cache.build_key(text, font, size);
    cache.insert(metrics_of(n));
  };
  store("t", CanvasFont{}, 12, 1);
  store("t", CanvasFont{}, 12.0000001, 2);
  store("t", CanvasFont{}, 0.0, 3);
  store("t", CanvasFont{}, -0.0, 4);
  store("bc", family("A"), 12, 5);
  store("c", family("Ab"), 12, 6);
  EXPECT_EQ(cache.stats(), (TextMetricsCacheStats{0, 6, 6}));
  cache.build_key("t", CanvasFont{}, -0.0);
  EXPECT_EQ(cache.lookup(), metrics_of(4));
  cache.build_key("bc", family("A"), 12);
  EXPECT_EQ(cache.lookup(), metrics_of(5));
}

// ---- Generations ----

class TextMetricsGenerations : public ::testing::Test {
 protected:
  void put(int n) {
    cache_.build_key(std::to_string(n), CanvasFont{}, 10);
    cache_.insert(metrics_of(n));
  }
  std::optional<TextMetrics> get(int n) {
    cache_.build_key(std::to_string(n), CanvasFont{}, 10);
    return cache_.lookup();
  }
  TextMetricsCache cache_;
};

TEST_F(TextMetricsGenerations, The513thInsertRetiresTheCurrentGeneration) {
  for (int n = 0; n < 512; ++n) put(n);
  EXPECT_EQ(cache_.stats(), (TextMetricsCacheStats{0, 512, 512}));
  put(512);
  EXPECT_EQ(cache_.stats(), (TextMetricsCacheStats{0, 513, 513}));  // 512 previous, 1 current
  // An early key now lives in the previous generation: a hit that copies it forward.
  EXPECT_EQ(get(0), metrics_of(0));
  EXPECT_EQ(cache_.stats(), (TextMetricsCacheStats{1, 513, 514}));
  EXPECT_EQ(get(0), metrics_of(0));  // now from the current generation: no further copy
  EXPECT_EQ(cache_.stats(), (TextMetricsCacheStats{2, 513, 514}));
}

TEST_F(TextMetricsGenerations, WhatIsHitSurvivesTheNextRetirementAndTheRestIsForgotten) {
  for (int n = 0; n < 513; ++n) put(n);  // 0..511 previous, 512 current
  ASSERT_TRUE(get(7));                   // 7 copied into the current generation
  // Fill the current generation (512, 7 and 510 more) and retire it with one more insertion.
  for (int n = 1000; n < 1510; ++n) put(n);
  EXPECT_EQ(cache_.stats().entries, 512u + 512u);
  put(5000);
  EXPECT_EQ(cache_.stats().entries, 513u);
  EXPECT_EQ(get(7), metrics_of(7));
  EXPECT_EQ(get(512), metrics_of(512));
  const std::uint64_t hits = cache_.stats().hits;
  EXPECT_EQ(get(8), std::nullopt);  // never hit: dropped with its generation
  EXPECT_EQ(cache_.stats().hits, hits);
}

TEST_F(TextMetricsGenerations, ClearingEmptiesBothGenerationsAndKeepsTheCounters) {
  for (int n = 0; n < 600; ++n) put(n);
  ASSERT_TRUE(get(1));
  ASSERT_FALSE(get(-1));
  cache_.clear();
  EXPECT_EQ(cache_.stats(), (TextMetricsCacheStats{1, 600, 0}));
  EXPECT_EQ(get(599), std::nullopt);
  put(3);  // the cache works on after clearing
  EXPECT_EQ(get(3), metrics_of(3));
}

TEST_F(TextMetricsGenerations, InsertingAKeyAgainReplacesItsMetrics) {
  put(1);
  cache_.build_key("1", CanvasFont{}, 10);
  cache_.insert(metrics_of(9));
  EXPECT_EQ(get(1), metrics_of(9));
  EXPECT_EQ(cache_.stats(), (TextMetricsCacheStats{1, 2, 1}));
}

// ---- measure_text ----

TEST(MeasureText, MeasuresOnceThroughTheBackEndThenAnswersFromTheCache) {
  on_fresh_thread([] {
    InstalledTree installed;
    const TextMetrics first = measure_text("Hello", family("Inter"), 14);
    const TextMetrics second = measure_text("Hello", family("Inter"), 14);
    EXPECT_EQ(first, TextMetrics::approximate("Hello", 14));
    EXPECT_EQ(second, first);
    EXPECT_THAT(installed.toolkit->log_of("measure_text"),
                ElementsAre("measure_text Inter 14 Hello"));
    EXPECT_EQ(text_metrics_cache_stats(), (TextMetricsCacheStats{1, 1, 1}));
  });
}

TEST(MeasureText, The513thMeasurementRetiresAGenerationAndEntriesCountBoth) {
  on_fresh_thread([] {
    InstalledTree installed;
    for (int n = 0; n <= 512; ++n) measure_text(fmt::format("row {}", n), CanvasFont{}, 13);
    EXPECT_EQ(text_metrics_cache_stats(), (TextMetricsCacheStats{0, 513, 513}));
    EXPECT_THAT(installed.toolkit->log_of("measure_text"), SizeIs(513));
    installed.toolkit->clear_log();
    measure_text("row 0", CanvasFont{}, 13);  // from the previous generation
    EXPECT_THAT(installed.toolkit->log_of("measure_text"), SizeIs(0));
    EXPECT_EQ(text_metrics_cache_stats(), (TextMetricsCacheStats{1, 513, 514}));
  });
}

TEST(MeasureText, EstimatesWithoutCachingWhenTheBackEndCannotBeAsked) {
  on_fresh_thread([] {
    // No tree installed.
    EXPECT_EQ(measure_text("abc", CanvasFont{}, 10), TextMetrics::approximate("abc", 10));
    EXPECT_EQ(text_metrics_cache_stats(), TextMetricsCacheStats{});

    InstalledTree installed;
    // The tree in use (measuring from inside a tree access, as layout code would).
    tree::with_tree([](tree::TreeOps&) {
      EXPECT_EQ(measure_text("abc", CanvasFont{}, 10), TextMetrics::approximate("abc", 10));
    });
    // The back end answers no metrics.
    installed.toolkit->answers().measures_text = false;
    EXPECT_EQ(measure_text("abc", CanvasFont{}, 10), TextMetrics::approximate("abc", 10));
    EXPECT_EQ(measure_text("abc", CanvasFont{}, 10), TextMetrics::approximate("abc", 10));
    EXPECT_THAT(installed.toolkit->log_of("measure_text"), SizeIs(2));  // asked every time
    EXPECT_EQ(text_metrics_cache_stats(), TextMetricsCacheStats{});

    installed.toolkit->answers().measures_text = true;
    measure_text("abc", CanvasFont{}, 10);
    EXPECT_EQ(text_metrics_cache_stats(), (TextMetricsCacheStats{0, 1, 1}));
  });
}

TEST(MeasureText, ClearingTheThreadsCacheMeasuresAgainAndKeepsTheCounters) {
  on_fresh_thread([] {
    InstalledTree installed;
    measure_text("a", CanvasFont{}, 10);
    measure_text("a", CanvasFont{}, 10);
    clear_text_metrics_cache();
    EXPECT_EQ(text_metrics_cache_stats(), (TextMetricsCacheStats{1, 1, 0}));
    measure_text("a", CanvasFont{}, 10);
    EXPECT_THAT(installed.toolkit->log_of("measure_text"), SizeIs(2));
    EXPECT_EQ(text_metrics_cache_stats(), (TextMetricsCacheStats{1, 2, 1}));
  });
}

TEST(MeasureText, UsingTheCacheFromInsideAUseOfItIsFatal) {
  on_fresh_thread([] {
    EXPECT_THAT(
        [] { TEXT_METRICS.with([](TextMetricsCache&) { measure_text("a", CanvasFont{}, 1); }); },
        ::testing::ThrowsMessage<vesk::FatalError>(HasSubstr("cell already lent out")));
    // The loan ended with the failure: the cache is usable again.
    EXPECT_EQ(measure_text("a", CanvasFont{}, 1), TextMetrics::approximate("a", 1));
  });
}

// ---- Font families ----

FontFamilyInfo listed(std::string name) {
  return FontFamilyInfo{std::move(name), {vesk_spec::FontFace{"Bold", false, FontWeight::Bold}}};
}

std::vector<std::string> names_of(const FontFamilyList& families) {
  std::vector<std::string> names;
  for (const FontFamilyInfo& info : *families) names.push_back(info.name);
  return names;
}

// A font folder named by `VESK_FONT_ROOT` while it lives.
class FontFolder {
 public:
  FontFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-core-fonts-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::setenv("VESK_FONT_ROOT", path_.c_str(), 1);
  }
  ~FontFolder() {
    ::unsetenv("VESK_FONT_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;

  void write(const std::string& file, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(path_ / file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  void add_font(const std::string& file, std::u16string_view family) const {
    write(file, vesk_fonts::testing::font({vesk_fonts::testing::windows(1, family)}));
  }

 private:
  std::filesystem::path path_;
};

TEST(FontFamilies, ListTheBackEndsFamiliesSortedOnceAndWithoutCaseDuplicates) {
  FontFolder empty_folder;
  on_fresh_thread([] {
    InstalledTree installed;
    installed.toolkit->answers().font_families = {listed("beta"), listed("Alpha"), listed("alpha")};
    const FontFamilyList first = font_families();
    EXPECT_THAT(names_of(first), ElementsAre("Alpha", "beta"));
    EXPECT_EQ((*first)[0], listed("Alpha"));  // the back end's faces are kept
    // Kept for the thread: the back end is asked once, and later changes do not show.
    installed.toolkit->answers().font_families = {listed("Gamma")};
    EXPECT_EQ(font_families(), first);
    EXPECT_THAT(installed.toolkit->log_of("font_families"), SizeIs(1));
  });
}

TEST(FontFamilies, SortByFullUnicodeLowerCaseAndMergeOnlyAsciiCase) {
  FontFolder empty_folder;
  on_fresh_thread([] {
    InstalledTree installed;
    // Lower-cased, "Ωmega" sorts after "ωa"; its bytes alone would sort it first. "ωmega" differs
    // from "Ωmega" beyond ASCII case, so both stay, in the back end's order.
    installed.toolkit->answers().font_families = {listed("Zed"), listed("Ωmega"), listed("ωa"),
                                                  listed("ωmega"), listed("zED")};
    EXPECT_THAT(names_of(font_families()), ElementsAre("Zed", "ωa", "Ωmega", "ωmega"));
  });
}

TEST(FontFamilies, AddTheApplicationsOwnFontsUnlessTheirFamilyIsListed) {
  FontFolder folder;
  folder.add_font("a.ttf", u"inter");       // listed by the back end as "Inter"
  folder.add_font("b.otf", u"Brand Sans");  // new
  folder.add_font("c.ttf", u"BRAND SANS");  // a second file of the same family
  folder.write("d.ttf", {1, 2, 3, 4});      // not a font
  folder.add_font("e.txt", u"Ignored");     // not a font file name
  folder.add_font("f.TTC", u"Archivo");
  on_fresh_thread([] {
    InstalledTree installed;
    installed.toolkit->answers().font_families = {listed("Inter"), listed("Mono")};
    const FontFamilyList families = font_families();
    EXPECT_THAT(names_of(families), ElementsAre("Archivo", "Brand Sans", "Inter", "Mono"));
    const FontFamilyInfo regular{"Brand Sans",
                                 {vesk_spec::FontFace{"Regular", false, FontWeight::Regular}}};
    EXPECT_EQ((*families)[1], regular);
    EXPECT_EQ((*families)[2], listed("Inter"));
  });
}

TEST(FontFamilies, WithoutATreeAnswerAnEmptyListAndRememberNothing) {
  FontFolder folder;
  folder.add_font("a.ttf", u"Brand Sans");
  on_fresh_thread([] {
    // No root yet: none is created for the question.
    EXPECT_THAT(*font_families(), SizeIs(0));
    EXPECT_FALSE(root_alive());
    // A root but no tree.
    clear_text_metrics_cache();
    EXPECT_THAT(*font_families(), SizeIs(0));

    InstalledTree installed;
    installed.toolkit->answers().font_families = {listed("Mono")};
    EXPECT_THAT(names_of(font_families()), ElementsAre("Brand Sans", "Mono"));
  });
}

TEST(FontFamilies, ComputingWhileTheTreeIsInUseIsFatalButAKeptListIsAnswered) {
  FontFolder empty_folder;
  on_fresh_thread([] {
    InstalledTree installed;
    installed.toolkit->answers().font_families = {listed("Mono")};
    EXPECT_THAT([] { tree::with_tree([](tree::TreeOps&) { font_families(); }); },
                ::testing::ThrowsMessage<vesk::FatalError>(HasSubstr("cell already lent out")));
    const FontFamilyList kept = font_families();
    tree::with_tree([&](tree::TreeOps&) { EXPECT_EQ(font_families(), kept); });
  });
}

}  // namespace
}  // namespace vesk_core
