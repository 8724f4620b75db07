// Parsing speed of a large real book (Psalms, about 0.9 MB) into a clean tree,
// and of all test books one after another.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "markweft/detail/usfmparser_impl.h"
#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "markweft/utils.h"
#include "support/testsupport.h"

namespace {

const std::string& psalms() {
  static const std::string text = markweft::readsrc(
      markweft::Source::path((testsupport::testdataDir() / "web-ebible" / "20-PSAeng-web.usfm").string()));
  return text;
}

void BM_ParsePsalms(benchmark::State& state) {
  const std::string& text = psalms();
  for (auto _ : state) {
    markweft::USFMParser p(text);
    auto root = p.parse();
    markweft::cleanup(root);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePsalms)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_LexPsalms(benchmark::State& state) {
  const std::string& text = psalms();
  markweft::detail::ParserImpl p(text, {});  // (built once: setting up a parser is no part of lexing)
  for (auto _ : state) {
    p.lexer.reset();
    std::size_t n = 0;
    while (auto t = p.lexer.next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexPsalms)->Unit(benchmark::kMillisecond);
void BM_ParseOnly(benchmark::State& state) {
  const std::string& text = psalms();
  for (auto _ : state) {
    markweft::USFMParser p(text);
    auto root = p.parse();
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {
// The twelve test books one after another, each with a parser of its own, as
// a whole-bible run reads them: shows the cost each book carries besides its
// text.  Bytes processed count all twelve texts.
const std::vector<std::string>& allBooks() {
  static const std::vector<std::string> books = [] {
    std::vector<std::string> v;
    for (const char* dir : {"web-ebible", "ult"})
      for (auto& e : std::filesystem::directory_iterator(testsupport::testdataDir() / dir))
        if (e.path().extension() == ".usfm")
          v.push_back(markweft::readsrc(markweft::Source::path(e.path().string())));
    return v;
  }();
  return books;
}

void BM_ParseAllBooks(benchmark::State& state) {
  const auto& books = allBooks();
  std::size_t bytes = 0;
  for (auto& b : books) bytes += b.size();
  for (auto _ : state) {
    for (auto& b : books) {
      markweft::USFMParser p(b);
      auto root = p.parse();
      markweft::cleanup(root);
      benchmark::DoNotOptimize(root);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseAllBooks)->Unit(benchmark::kMillisecond);
}  // namespace
