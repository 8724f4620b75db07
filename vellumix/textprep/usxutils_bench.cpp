// Loading the book cache of a whole bible, estimated from the World English
// Bible books of tests/data: each iteration reads the shipped stylesheets,
// builds the cache and asks it for every book once, as the first print of a
// configuration does.  The counter "bible_s" scales the time by verses to
// the 31102 verses of a 66-book bible; run on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/testsupport.h"
#include "vellumix/textprep/usxutils.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBibleVerses = 31102;

// Book code to file: "02-GENeng-web.usfm" is GEN.
const std::map<std::string, fs::path>& webBooks() {
  static const std::map<std::string, fs::path> books = [] {
    std::map<std::string, fs::path> m;
    for (auto& e : fs::directory_iterator(testsupport::testdataDir() / "web-ebible")) {
      std::string name = e.path().filename().string();
      auto dash = name.find('-');
      if (e.path().extension() == ".usfm" && dash != std::string::npos) m[name.substr(dash + 1, 3)] = e.path();
    }
    return m;
  }();
  return books;
}

void BM_CacheLoadWebBooks(benchmark::State& state) {
  const auto quillset = testsupport::sourceDir() / "data" / "quillset";
  vellumix::BookPathFinder finder = [](const std::string& bk) -> std::optional<fs::path> {
    auto it = webBooks().find(bk);
    if (it == webBooks().end()) return std::nullopt;
    return it->second;
  };
  std::size_t verses = 0;
  std::chrono::duration<double> spent{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    vellumix::UsfmCollection cache(finder, testsupport::sourceDir(),
                                   vellumix::Sheets({quillset / "usfm_sb.sty", quillset / "quillset.sty"}));
    for (auto& [bk, path] : webBooks()) benchmark::DoNotOptimize(cache.get(bk));
    spent += std::chrono::steady_clock::now() - start;
    if (verses == 0)
      for (auto& [bk, path] : webBooks())
        for (auto& v : cache.get(bk)->getroot()->iter("verse")) verses += v->has("number") ? 1 : 0;
  }
  state.counters["books"] = static_cast<double>(webBooks().size());
  state.counters["verses"] = static_cast<double>(verses);
  state.counters["bible_s"] = spent.count() / static_cast<double>(state.iterations()) * kBibleVerses /
                              static_cast<double>(verses);
}
BENCHMARK(BM_CacheLoadWebBooks)->Unit(benchmark::kMillisecond);

}  // namespace
