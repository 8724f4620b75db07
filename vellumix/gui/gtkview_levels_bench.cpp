// Switching the interface level between 1 and 6 and one sensitivity pass
// over every key of both tables, in the window built from the assembled UI
// definition.  Run by hand on a display:
// scripts/gui_test.sh build/bench/gui_gtkview_levels_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <sstream>

#include "vellumix/app/uilevels.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

// GTK starts before the benchmarks' main.
const bool gtkReady = gtk_init_check(nullptr, nullptr);

std::unique_ptr<GtkViewModel> makeWindow(std::ostream& out) {
  auto v = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  v->setConsole(out);
  v->buildWindow(uiDefinitionFile());
  v->getInitValues();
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

}  // namespace
}  // namespace vellumix
