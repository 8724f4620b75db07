// Switching the interface level between 1 and 6, one sensitivity pass over
// every key of both tables and one keystroke of the settings search, in the
// window built from the assembled UI definition (with its expert options).  Run by hand on a display:
// scripts/gui_test.sh build/bench/gui_gtkview_levels_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <sstream>

#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/services/ini.h"
#include "vellumix/windowlogic/settingsearch.h"
#include "vellumix/windowlogic/uilevels.h"

namespace vellumix {
namespace {

// GTK starts before the benchmarks' main.
const bool gtkReady = gtk_init_check(nullptr, nullptr);

std::unique_ptr<GtkViewModel> makeWindow(std::ostream& out) {
  auto v = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  v->setConsole(out);
  v->buildWindow(uiDefinitionFile());
  v->getInitValues();
  v->setupTeXOptions();
  gtk_widget_show(v->mw);
  return v;
}

void BM_LevelSwitchOneAndSix(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = makeWindow(out);
  int level = 1;
  for (auto _ : state) {
    view->set_uiChangeLevel(level);
    level = level == 1 ? 6 : 1;
  }
  state.counters["controls"] = static_cast<double>(view->allControls.size());
}
BENCHMARK(BM_LevelSwitchOneAndSix)->Unit(benchmark::kMillisecond);

void BM_SensitivityPass(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = makeWindow(out);
  for (auto _ : state) {
    for (const auto& r : sensitivities()) benchmark::DoNotOptimize(view->sensiVisible(r.key));
    for (const auto& r : nonsensitivities()) benchmark::DoNotOptimize(view->sensiVisible(r.key));
  }
}
BENCHMARK(BM_SensitivityPass)->Unit(benchmark::kMillisecond);

// Scoring every entry of the search index for a query.
void BM_SearchScoring(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = makeWindow(out);
  for (auto _ : state) benchmark::DoNotOptimize(searchSettings("margin", view->finddata.entries(), view->widgetnames));
  state.counters["entries"] = static_cast<double>(view->finddata.size());
}
BENCHMARK(BM_SearchScoring)->Unit(benchmark::kMillisecond);

// A whole keystroke while typing: the marks of the last search taken away,
// the index scored, the result list filled and drawn.
void BM_SearchKeystroke(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = makeWindow(out);
  int i = 0;
  for (auto _ : state) {
    view->doFind(++i % 2 ? "marg" : "margin");
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumix
