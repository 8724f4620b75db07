// The window built from the assembled UI definition (rewrite, builder,
// connections), and every key-map widget written and read back through it.
// Run by hand on a display: scripts/gui_test.sh build/bench/gui_gtkview_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <sstream>

#include "markweft/utils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/ini.h"
#include "vellumix/windowlogic/uidef.h"

namespace vellumix {
namespace {

// GTK starts before the benchmarks' main.
const bool gtkReady = gtk_init_check(nullptr, nullptr);

// The view starts with an empty project list and empty user settings, so no benchmark here depends
// on a real configuration. Console text goes to the caller's stream.
std::unique_ptr<GtkViewModel> makeView(std::ostream& out) {
  auto v = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  v->setConsole(out);
  return v;
}

// The definition is read once before the loop. Each timed round covers making the model, building
// its window and destroying both, since view goes out of scope at the end of the round.
void BM_BuildWindow(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::string text = markweft::readFileBytes(uiDefinitionFile().string());
  std::ostringstream out;
  for (auto _ : state) {
    auto view = makeView(out);
    view->buildWindowFromText(text);
    benchmark::DoNotOptimize(view->mw);
  }
}
BENCHMARK(BM_BuildWindow)->Unit(benchmark::kMillisecond);

void BM_RewriteOnly(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::string text = markweft::readFileBytes(uiDefinitionFile().string());
  // Using the size of the result keeps the compiler from dropping the call.
  for (auto _ : state) benchmark::DoNotOptimize(rewriteUiDefinition(text, {}).xml.size());
}
BENCHMARK(BM_RewriteOnly)->Unit(benchmark::kMillisecond);

// The toolkit's share: the builder alone on the rewritten text.
void BM_BuilderOnly(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  // Rewriting happens before timing starts, so the loop measures GTK's parsing and teardown alone.
  std::string text = rewriteUiDefinition(markweft::readFileBytes(uiDefinitionFile().string()), {}).xml;
  for (auto _ : state) {
    GtkBuilder* b = gtk_builder_new();
    gtk_builder_add_from_string(b, text.c_str(), text.size(), nullptr);
    // The list belongs to the caller, but its objects do not. The builder still holds references
    // to them, so the windows are destroyed before the builder is released. GTK itself owns
    // top-level windows, and dropping the builder alone would leave them alive and piling up each
    // round.
    GSList* all = gtk_builder_get_objects(b);
    for (GSList* l = all; l; l = l->next)
      if (GTK_IS_WINDOW(l->data)) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_slist_free(all);
    g_object_unref(b);
  }
}
BENCHMARK(BM_BuilderOnly)->Unit(benchmark::kMillisecond);

void BM_SetAndGetEveryKeyMapWidget(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = makeView(out);
  view->buildWindow(uiDefinitionFile());
  view->getInitValues();
  std::vector<std::pair<std::string, SettingValue>> values;
  for (const auto& e : ModelMap::table()) {
    // Entries without a widget name, widgets absent from the window and single members of a radio
    // group are left out.
    if (!e.widget || !view->object(*e.widget) || radioMember(*e.widget)) continue;
    values.emplace_back(std::string(*e.widget), view->get(*e.widget));
  }
  for (auto _ : state) {
    // Each value read at the start is written back, then all are read again, so every round begins
    // from the same state.
    for (const auto& [wid, v] : values) view->set(wid, v);
    for (const auto& [wid, v] : values) benchmark::DoNotOptimize(view->get(wid));
  }
  // The time reported is for this whole number of widgets, not for one.
  state.counters["widgets"] = static_cast<double>(values.size());
}
BENCHMARK(BM_SetAndGetEveryKeyMapWidget)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumix

