// Copy throughput of the XDV codec (read, write back, pad) over a real XDV
// file: one XeTeX pass of the macro package over the nine WEB books of
// tests/data, made once and kept in build/bench-artefacts/xdv/.  Also the
// colouring filter and the archive scan over the same file.  Aim: copy at
// 200 MB/s or more.
//
// Run by hand: build/bench/output_xdv_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/output/colouring.h"
#include "vellumix/output/getfiles.h"
#include "vellumix/output/xdv.h"

namespace {

namespace fs = std::filesystem;

// The job's XDV file, made on first use.
const fs::path& bigXdv() {
  static const fs::path xdv = [] {
    auto dir = testsupport::binaryDir() / "bench-artefacts" / "xdv";
    fs::path out = dir / "bench.xdv";
    if (fs::exists(out)) return out;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(testsupport::testdataDir() / "web-ebible")) {
      if (e.path().extension() != ".usfm") continue;
      auto name = e.path().stem().string() + "-Default.usfm";
      fs::copy_file(e.path(), dir / name);
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    testsupport::writeFile(dir / "bench.tex",
                           quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                {{"%\\lmoxfile", quillsetjob::bookList(names)},
                                                 {"%\\horiznotespacing", {"\\internoteskip=16pt plus 11pt minus 9pt"}}}));
    if (quillsetjob::runXetex(dir, "bench") != 0) throw std::runtime_error("XeTeX failed; see bench.log");
    return out;
  }();
  return xdv;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(bigXdv())) * state.iterations());
}

void BM_XdvCopy(benchmark::State& state) {
  const fs::path out = bigXdv().parent_path() / "copy.xdv";
  for (auto _ : state) vellumix::copyXdv(bigXdv(), out);
  setBytes(state);
}
BENCHMARK(BM_XdvCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XdvColour(benchmark::State& state) {
  const fs::path out = bigXdv().parent_path() / "colour.xdv";
  for (auto _ : state) vellumix::procxdv(bigXdv(), out);
  setBytes(state);
}
BENCHMARK(BM_XdvColour)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XdvScan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vellumix::procxdv(bigXdv()));
  setBytes(state);
}
BENCHMARK(BM_XdvScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
