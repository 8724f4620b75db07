// The final text of Psalms (about 1 MB of USFM) opened on its viewer page
// with syntax colours, timed to the first drawing of the page's text view.
// Run by hand on a display: scripts/gui_test.sh build/bench/gui_gtkview_viewer_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <sstream>

#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/services/ini.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

const bool gtkReady = gtk_init_check(nullptr, nullptr);

// A window with its viewer pages made, without a project.
std::unique_ptr<GtkViewModel> viewerWindow(std::ostream& out) {
  auto view = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view->setConsole(out);
  view->buildWindow(uiDefinitionFile());
  view->prepareViewerPages();
  return view;
}

// Shows the window on its final-text page, drawn.
void showFinalTextPage(GtkViewModel& view) {
  gtk_window_resize(GTK_WINDOW(view.mw), 1100, 800);
  gtk_widget_show(view.mw);
  GtkNotebook* main = GTK_NOTEBOOK(view.object("nbk_Main"));
  gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(view.object("tb_Viewer"))));
  gtk_notebook_set_current_page(GTK_NOTEBOOK(view.object("nbk_Viewer")), viewerpage::FinalSFM);
  while (gtk_events_pending()) gtk_main_iteration();
}

std::string psalmsFile() { return (testsupport::sourceDir() / "tests/data/web-ebible/20-PSAeng-web.usfm").string(); }

// Arguments: highlighting on (1) or off (0), wrapping at characters (1) or
// none (0), to see which costs the first drawing.
void BM_OpenPsalmsOnTheFinalTextPage(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = viewerWindow(out);
  showFinalTextPage(*view);
  std::string psalms = psalmsFile();
  GtkWidget* tv = GTK_WIDGET(view->fileViews[viewerpage::FinalSFM].second);
  gtk_source_buffer_set_highlight_syntax(view->buf[viewerpage::FinalSFM], state.range(0) != 0);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(tv), state.range(1) ? GTK_WRAP_CHAR : GTK_WRAP_NONE);
  bool drawn = false;
  gulong hook = g_signal_connect_after(tv, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer p) -> gboolean {
                                         *static_cast<bool*>(p) = true;
                                         return FALSE;
                                       }),
                                       &drawn);
  for (auto _ : state) {
    state.PauseTiming();
    view->editFile("empty.usfm", "/nowhere", "tb_FinalSFM", false);
    while (gtk_events_pending()) gtk_main_iteration();
    drawn = false;
    state.ResumeTiming();
    view->editFile(psalms, "wrk", "tb_FinalSFM", false);
    gtk_widget_queue_draw(tv);
    while (!drawn) gtk_main_iteration_do(FALSE);
  }
  g_signal_handler_disconnect(tv, hook);
  // What the first drawing had in the page (the rest comes at idle moments).
  state.counters["chars_drawn"] =
      static_cast<double>(gtk_text_buffer_get_char_count(GTK_TEXT_BUFFER(view->buf[viewerpage::FinalSFM])));
  state.counters["chars"] = static_cast<double>(markweft::toU32(view->viewerText(viewerpage::FinalSFM)).size());
}
BENCHMARK(BM_OpenPsalmsOnTheFinalTextPage)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// The share of putting the text into the page, without drawing.
void BM_LoadPsalmsTextOnly(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = viewerWindow(out);
  std::string psalms = psalmsFile();
  for (auto _ : state) view->editFile(psalms, "wrk", "tb_FinalSFM", false);
}
BENCHMARK(BM_LoadPsalmsTextOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

// Until the whole of Psalms is in the page shown (the window stays live
// meanwhile: the rest goes in at idle moments).
void BM_PsalmsWholeTextInThePage(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  auto view = viewerWindow(out);
  showFinalTextPage(*view);
  std::string psalms = psalmsFile();
  GtkTextBuffer* b = GTK_TEXT_BUFFER(view->buf[viewerpage::FinalSFM]);
  for (auto _ : state) {
    state.PauseTiming();
    view->editFile("empty.usfm", "/nowhere", "tb_FinalSFM", false);
    while (gtk_events_pending()) gtk_main_iteration();
    state.ResumeTiming();
    view->editFile(psalms, "wrk", "tb_FinalSFM", false);
    while (gtk_text_buffer_get_char_count(b) < 926000) gtk_main_iteration_do(FALSE);
  }
}
BENCHMARK(BM_PsalmsWholeTextInThePage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vellumix
