// Switching configuration in the window: the open one saved, the other read
// and every widget refreshed, between two configurations that set every key.
// Run by hand on a display: scripts/gui_test.sh build/bench/gui_gtkview_project_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <sstream>

#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/services/ini.h"
#include "vellumix/startup/commandargs.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

const bool gtkReady = gtk_init_check(nullptr, nullptr);

void pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(false);
}

void BM_SwitchConfiguration(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  testsupport::TempDir tmp;
  fs::copy(testsupport::fixturesDir() / "projects" / "WEBT", tmp / "WEBT", fs::copy_options::recursive);
  auto prjs = std::make_shared<ProjectList>();
  prjs->addTreedir(tmp.path().string());
  std::ostringstream out;
  auto args = std::make_shared<CommandArgs>();
  args->quiet = true;  // no splash screen
  auto view = std::make_unique<GtkViewModel>(prjs, std::make_shared<IniDocument>(),
                                             testsupport::sourceDir() / "data" / "quillset", args, withJob());
  view->setConsole(out);
  if (!view->setup_ini()) return state.SkipWithError("the window could not be set up");
  view->initialised = true;
  std::string guid;
  for (const auto& p : prjs->projectList()) guid = p.guid;
  view->setPrjid("WEBT", guid, {.startup = true});
  // Two configurations whose files set every key (a save writes them all).
  for (const char* name : {"BenchA", "BenchB"}) {
    view->set("ecb_savedConfig", std::string(name));
    view->saveCurrentConfig();
    view->set("t_configNotes", std::string("notes of ") + name);
    view->saveCurrentConfig();
  }
  pump();
  bool a = true;
  for (auto _ : state) {
    view->saveCurrentConfig();
    view->set("ecb_savedConfig", std::string(a ? "BenchA" : "BenchB"));
    pump();
    a = !a;
  }
  IniDocument saved = IniDocument::read(fs::path(view->project->srcPath("BenchA")) / "vellumix.cfg");
  std::size_t keys = 0;
  for (const auto& section : saved.sections()) keys += saved.options(section).size();
  state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_SwitchConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumix
