// Speed of a run of typical change rules (tests/fixtures/changes/typical.txt,
// about thirty rules, compiled once) over Psalms (about 0.9 MB), the largest
// book in tests/data.  Run by hand from build/bench/.
#include <benchmark/benchmark.h>

#include <string>

#include "markweft/grammar.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/textprep/changes.h"

namespace {

const std::string& psalms() {
  static const std::string text = markweft::decodeUtf8(markweft::readFileBytes(
      (testsupport::testdataDir() / "web-ebible/20-PSAeng-web.usfm").string()));
  return text;
}

const vellumix::ChangeSet& typicalRules() {
  static const vellumix::ChangeSet set = [] {
    markweft::Grammar grammar;
    return vellumix::readChanges(testsupport::fixturesDir() / "changes/typical.txt", std::nullopt,
                                 vellumix::printError, &grammar);
  }();
  return set;
}

// The three book passes one after another, as the per-book conversion runs them.
void BM_TypicalRulesOverPsalms(benchmark::State& state) {
  const std::string& text = psalms();
  const auto& set = typicalRules();
  std::size_t rules = 0;
  for (const char* pass : {"initial", "default", "final"}) rules += set.getptr(pass)->size();
  for (auto _ : state) {
    std::optional<std::string> out = text;
    for (const char* pass : {"initial", "default", "final"}) out = vellumix::runChanges(*set.getptr(pass), "PSA", out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["rules"] = static_cast<double>(rules);
}
BENCHMARK(BM_TypicalRulesOverPsalms)->Unit(benchmark::kMillisecond);

// Reading and compiling the rule file.
void BM_ReadTypicalRules(benchmark::State& state) {
  markweft::Grammar grammar;
  for (auto _ : state) {
    auto set = vellumix::readChanges(testsupport::fixturesDir() / "changes/typical.txt", std::nullopt,
                                     vellumix::printError, &grammar);
    benchmark::DoNotOptimize(set);
  }
}
BENCHMARK(BM_ReadTypicalRules)->Unit(benchmark::kMillisecond);

}  // namespace
