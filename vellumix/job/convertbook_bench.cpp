// Converting the nine World English Bible books of tests/data with a new
// configuration's settings, as the first print of a job does: each
// iteration makes a new job model (so the change rules and fixed rules are
// built again) and converts every book into the print folder.  The
// counters give each stage's share (seconds per iteration); run on one core.
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>

#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/job/convertbook.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/utils_books.h"

namespace {

namespace fs = std::filesystem;

void BM_ConvertWebBooks(benchmark::State& state) {
  testsupport::TempDir tree;
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  const fs::path prjdir = tree / "WEBT";
  std::vector<std::string> books;
  for (auto& e : fs::directory_iterator(testsupport::testdataDir() / "web-ebible")) {
    std::string name = e.path().filename().string();
    auto dash = name.find('-');
    if (e.path().extension() != ".usfm" || dash == std::string::npos) continue;
    std::string bk = name.substr(dash + 1, 3);
    fs::copy_file(e.path(), prjdir / (vellumix::bookcodes().at(bk) + bk + "WEBT.SFM"),
                  fs::copy_options::overwrite_existing);
    books.push_back(bk);
  }
  std::ostringstream out;
  auto view = fixtures::makeModel(out, vellumix::withJob());
  fixtures::openProject(*view, tree.path(), "WEBT");
  for (const char* wid : {"c_mainBodyText", "c_sectionHeads", "c_parallelRefs", "c_includeFootnotes",
                          "c_includeXrefs", "c_sidebars"})
    view->set(wid, true);
  for (const char* wid : {"fcb_fnHorizPosn", "fcb_xrHorizPosn", "fcb_snHorizPosn"}) view->set(wid, "1");
  const fs::path outdir = prjdir / "local/vellumix/Default";
  for (const auto& bk : books) view->get_usfm(bk, true);  // the cache is warm, as in a window
  std::map<std::string, double> timings;
  for (auto _ : state) {
    vellumix::TexModel tm(view.get(), view->lmosettings, std::string("WEBT"));
    vellumix::ConvertOptions o;
    o.timings = &timings;
    for (std::size_t i = 0; i < books.size(); ++i) {
      o.bkindex = static_cast<int>(i);
      benchmark::DoNotOptimize(vellumix::convertBook(tm, books[i], std::nullopt, outdir, prjdir, o));
    }
  }
  for (const auto& [name, secs] : timings)
    state.counters[name] = benchmark::Counter(secs / static_cast<double>(state.iterations()));
  state.counters["books"] = static_cast<double>(books.size());
}
BENCHMARK(BM_ConvertWebBooks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
