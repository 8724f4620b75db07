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
  static const fs::path xdv =
      quillsetjob::webBooksPrint(testsupport::binaryDir() / "bench-artefacts" / "xdv", "bench") / "bench.xdv";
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
