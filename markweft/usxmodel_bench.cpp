// End-to-end speed of the document type on a large real book (Psalms, about
// 0.9 MB): the file read through readFile and written out as USX text, and
// USX text read back.  Bytes processed count the USFM input.
#include <benchmark/benchmark.h>

#include "markweft/usxmodel.h"
#include "support/testsupport.h"

namespace {

std::string psalmsPath() { return (testsupport::testdataDir() / "web-ebible" / "20-PSAeng-web.usfm").string(); }

void BM_ReadFileToUsx(benchmark::State& state) {
  const std::string path = psalmsPath();
  const auto size = static_cast<int64_t>(testsupport::readFile(path).size());
  for (auto _ : state) {
    auto doc = markweft::readFile(markweft::Source::path(path));
    auto text = doc->outUsx();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadFileToUsx)->Unit(benchmark::kMillisecond);

void BM_ReadUsxText(benchmark::State& state) {
  auto usx = *markweft::readFile(markweft::Source::path(psalmsPath()))->outUsx();
  markweft::ReadOptions o;
  o.informat = "usx";
  for (auto _ : state) {
    auto doc = markweft::readFile(markweft::Source::text(usx), o);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(usx.size()));
}
BENCHMARK(BM_ReadUsxText)->Unit(benchmark::kMillisecond);

}  // namespace
