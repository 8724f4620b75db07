// The one-per-process loads on the way to the first print: the character
// database (first use, so it runs once and first) and the collation table
// (read from the data file each iteration).  Aim: each under 100 ms.
//
// Run by hand: build/bench/unicode_ducet_bench
#include <benchmark/benchmark.h>

#include "vellumix/unicode/ducet.h"
#include "vellumix/unicode/ucd.h"

using namespace vellumix::unicode;

static void BM_UcdFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    const UCD& db = ucd();
    benchmark::DoNotOptimize(db.nfd("\u00C5\uAC01"));
    benchmark::DoNotOptimize(get_ucd(0x41, "sc"));
  }
}
BENCHMARK(BM_UcdFirstUse)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_DucetLoad(benchmark::State& state) {
  for (auto _ : state) {
    DUCET table;
    benchmark::DoNotOptimize(table.contains(U"a"));
  }
}
BENCHMARK(BM_DucetLoad)->Unit(benchmark::kMillisecond);

static void BM_SortKeyShiftTrim(benchmark::State& state) {
  const DUCET& table = defaultDucet();
  for (auto _ : state) benchmark::DoNotOptimize(table.sortkey("Deuteronomy 12 \u00C5ngstr\u00F6m", 0, SHIFTTRIM));
}
BENCHMARK(BM_SortKeyShiftTrim)->Unit(benchmark::kMicrosecond);

static void BM_Tailor(benchmark::State& state) {
  const DUCET& table = defaultDucet();
  for (auto _ : state) benchmark::DoNotOptimize(table.tailored("&C<cs<<<cS<<<Cs<<<CS&cs<<<ccs/cs"));
}
BENCHMARK(BM_Tailor)->Unit(benchmark::kMicrosecond);
