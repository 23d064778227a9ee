// Localisation costs: parsing a catalog, resolving messages (plain, with arguments, with
// numbers), the formatting operations for code, search matching and number entry.
#include <vesk_localization/bundles.hpp>
#include <vesk_localization/catalog.hpp>
#include <vesk_localization/collate.hpp>
#include <vesk_localization/datetime.hpp>
#include <vesk_localization/decimal.hpp>
#include <vesk_localization/fluent/syntax.hpp>
#include <vesk_localization/localization.hpp>
#include <vesk_localization/number.hpp>
#include <vesk_localization/search.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace vesk_localization;

// Times single calls into the localisation library, handing each result to DoNotOptimize so that
// the compiler cannot drop the call. Fixed inputs, such as the argument lists and the Russian
// bundle map, are built before the loops and stay out of the figures. Where a case changes its
// input, it does so by a fixed step per iteration. The cases share no variables here, so they can
// run alone or in any order.
void BM_ParseCoreCatalog(benchmark::State& state) {
  // Only the first catalog entry is parsed; its length in bytes is what the throughput is worked
  // out from.
  const std::string_view text = core_catalog()[0].ftl;
  for (auto _ : state) benchmark::DoNotOptimize(fluent::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCoreCatalog);

void BM_BuildCoreBundles(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_bundles(core_catalog()));
}
BENCHMARK(BM_BuildCoreBundles);

void BM_FormatPlainKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(format_in("fr", "vesk_cancel"));
}
BENCHMARK(BM_FormatPlainKey);

void BM_FormatWithTextArgument(benchmark::State& state) {
  const ArgList args{{"app", into_farg("Tarnwick")}};
  for (auto _ : state) benchmark::DoNotOptimize(format_in("ja", "vesk_about_app", args));
}
BENCHMARK(BM_FormatWithTextArgument);

void BM_FormatWithNumberArgument(benchmark::State& state) {
  const ArgList args{{"version", into_farg(1234.5)}};
  for (auto _ : state) benchmark::DoNotOptimize(format_in("de", "vesk_about_version", args));
}
BENCHMARK(BM_FormatWithNumberArgument);

void BM_PluralSelection(benchmark::State& state) {
  // A private one-message catalog, so the case does not depend on the core texts. Russian plural
  // rules pick the branch: 1 and 21 take one, 2 takes few, 0, 5 and 11 take the default many.
  static constexpr CatalogEntry kEntries[] = {
      {"ru",
       "files = { $n ->\n [one] { $n } файл\n [few] { $n } файла\n *[many] { $n } файлов\n}\n"}};
  const BundleMap map = build_bundles(kEntries);
  double n = 0;
  for (auto _ : state) {
    // Built anew each time because n changes, so filling the argument set is part of the measured
    // time.
    fluent::FluentArgs args;
    args.set("n", fluent::FluentNumber{n, {}});
    benchmark::DoNotOptimize(message_from(map, "ru", "files", args));
    n += 1;
  }
}
BENCHMARK(BM_PluralSelection);

void BM_FormatDecimal(benchmark::State& state) {
  double n = 1234.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decimal::format_decimal_in("en", 2, n));
    // Steps through 1234.5, 1235.75, 1237 and 1238.25, so both the whole part and the fraction
    // vary between calls.
    n += 1.25;
  }
}
BENCHMARK(BM_FormatDecimal);

void BM_FormatDate(benchmark::State& state) {
  double t = 1709631000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(datetime::format_date_in("en", datetime::DateFields::YearMonthDay, t));
    t += 86400;
  }
}
BENCHMARK(BM_FormatDate);

void BM_Collate(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(collate::compare_in("de", "Ärger im Büro", "Arbeit"));
}
BENCHMARK(BM_Collate);

void BM_MatchSearch(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        search::matches_search_in("de", "Einkaufen in der Hauptstraße 5 am Samstag", "samst"));
  }
}
BENCHMARK(BM_MatchSearch);

void BM_ParseNumberEntry(benchmark::State& state) {
  const number::NumberFormat format{};
  for (auto _ : state) benchmark::DoNotOptimize(format.parse_in("fr", "1 234 567,25"));
}
BENCHMARK(BM_ParseNumberEntry);

}  // namespace
