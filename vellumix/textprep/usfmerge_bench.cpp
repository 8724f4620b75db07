// Merging one book of a diglot: the World English Bible's Ruth beside the
// unfoldingWord Literal Text's (every word aligned, so about five times the
// markup), read, collected, aligned and written, in each mode.  The counter
// "bible_s" scales the time by verses to the 31102 verses of a 66-book
// bible; run on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "support/testsupport.h"
#include "vellumix/textprep/usfmerge.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBibleVerses = 31102;
constexpr double kRuthVerses = 85;

void BM_MergeRuth(benchmark::State& state) {
  const auto mode = static_cast<vellumix::MergeMode>(state.range(0));
  testsupport::TempDir tmp;
  const fs::path print = tmp / "prj/local/vellumix/Default";
  fs::create_directories(print);
  fs::copy_file(testsupport::testdataDir() / "web-ebible/09-RUTeng-web.usfm", print / "L.usfm");
  fs::copy_file(testsupport::testdataDir() / "ult/08-RUT.usfm", print / "R.usfm");
  vellumix::MergeOptions opts;
  opts.mode = mode;
  opts.outpath = print / "RUT-diglot.usfm";
  for (const char* k : {"L", "R"}) opts.stylesheets[k] = {testsupport::sourceDir() / "data/quillset/usfm_sb.sty"};
  std::chrono::duration<double> spent{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    vellumix::usfmerge2({print / "L.usfm", print / "R.usfm"}, opts);
    spent += std::chrono::steady_clock::now() - start;
  }
  state.counters["bible_s"] = spent.count() / static_cast<double>(state.iterations()) * kBibleVerses / kRuthVerses;
}
BENCHMARK(BM_MergeRuth)
    ->Arg(static_cast<int>(vellumix::MergeMode::Doc))
    ->Arg(static_cast<int>(vellumix::MergeMode::Simple))
    ->Arg(static_cast<int>(vellumix::MergeMode::Scores))
    ->Unit(benchmark::kMillisecond);

}  // namespace
