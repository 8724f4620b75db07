// The page model and the whole layout analysis of a real print: the nine
// WEB books of tests/data set by the macro package (one XeTeX pass, kept in
// build/bench-artefacts/layout/): reading the .parlocs file, rebuilding the
// lines from the XDV file, and every finding the preview and the report ask
// for (statistics of all pages, the widest gaps, the space tallies, the
// gaps, collisions and rivers of each page).  Aim: under 1 s in all.
//
// Run by hand: build/bench/output_spacing_oddities_bench
#include <benchmark/benchmark.h>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing.h"
#include "vellumix/output/spacing_oddities.h"

namespace {

namespace fs = std::filesystem;

const fs::path& printDir() {
  static const fs::path dir = quillsetjob::webBooksPrint(testsupport::binaryDir() / "bench-artefacts" / "layout", "web");
  return dir;
}

void findings(vellumix::Paragraphs& m) {
  benchmark::DoNotOptimize(m.getstats(7, 4, 0));
  benchmark::DoNotOptimize(m.getnbadspaces());
  m.countspaces();
  for (int p = 1; p <= m.numPages(); ++p) {
    benchmark::DoNotOptimize(m.getbadspaces(p, 3, 0));
    benchmark::DoNotOptimize(m.getcollisions(p));
    benchmark::DoNotOptimize(m.getrivers(p));
  }
}

void BM_PageModel(benchmark::State& state) {
  printDir();  // the print is made before the clock runs
  for (auto _ : state) {
    vellumix::Paragraphs m;
    m.readParlocs(printDir() / "web.parlocs");
    benchmark::DoNotOptimize(m.numPages());
  }
}
BENCHMARK(BM_PageModel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lines(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    vellumix::Paragraphs m;
    m.readParlocs(printDir() / "web.parlocs");
    state.ResumeTiming();
    vellumix::analyseLayout(printDir() / "web.xdv", m, 0.5, 10, state.range(0) != 0);
  }
}
BENCHMARK(BM_Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Findings(benchmark::State& state) {
  vellumix::Paragraphs m;
  m.readParlocs(printDir() / "web.parlocs");
  vellumix::analyseLayout(printDir() / "web.xdv", m);
  for (auto _ : state) findings(m);
}
BENCHMARK(BM_Findings)->Unit(benchmark::kMillisecond)->UseRealTime();

// Everything together, as the preview does it for a finished print.
void BM_Everything(benchmark::State& state) {
  for (auto _ : state) {
    vellumix::Paragraphs m;
    m.readParlocs(printDir() / "web.parlocs");
    vellumix::analyseLayout(printDir() / "web.xdv", m);
    findings(m);
  }
}
BENCHMARK(BM_Everything)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
