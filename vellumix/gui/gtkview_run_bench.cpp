// The window's start-up and its main loop under a print.
//   BM_StartToFirstFrame: from making the window's model to the first frame
//     the application window draws, on a project of 66 books.
//   BM_LongestStallWhilePrinting: the longest gap between two ticks of a
//     10 ms timer while a print job's worker runs (a stand-in job whose
//     worker sleeps; the window waits for it as for a real one).
// Run by hand on a display: scripts/gui_test.sh build/bench/gui_gtkview_run_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixtures/hostprojects.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/job/runjob.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/worker.h"

namespace vellumix {
namespace {

using Clock = std::chrono::steady_clock;

const bool gtkReady = gtk_init_check(nullptr, nullptr);

// A project tree holding one project with the 66 books of the Old and New
// Testaments.
struct SixtySixBooks {
  testsupport::TempDir tmp;
  std::filesystem::path tree = fixtures::copyHostProjects(tmp / "tree", {"WEBT"});
  SixtySixBooks() {
    int made = 0;
    for (const auto& [code, num] : bookcodes()) {
      if (made == 66) break;
      if (code == "FRT" || code == "INT") continue;
      fixtures::writeBook(tree / "WEBT" / (num + code + "WEBT.SFM"), code);
      ++made;
    }
  }
};

std::unique_ptr<GtkViewModel> makeWindow(const std::filesystem::path& tree, std::ostream& out) {
  auto prjTree = std::make_shared<ProjectList>();
  prjTree->addTreedir(tree.string());
  auto view = std::make_unique<GtkViewModel>(prjTree, std::make_shared<IniDocument>(),
                                             testsupport::sourceDir() / "data" / "quillset", nullptr,
                                             withPrintJob(withOutput()));
  view->setConsole(out);
  return view;
}

PrintCallback noPrinting() { return PrintCallback("/scripts", "/macros", nullptr); }

void BM_StartToFirstFrame(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  SixtySixBooks project;
  std::ostringstream out;
  for (auto _ : state) {
    Clock::time_point start = Clock::now(), drawn;
    auto view = makeWindow(project.tree, out);
    view->setup_ini();
    if (!view->mw) view->buildWindow(uiDefinitionFile());
    view->pendingPid = std::make_pair(std::string("WEBT"), std::string("5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061"));
    struct Seen {
      GtkViewModel* view;
      Clock::time_point* drawn;
      bool done = false;
    } seen{view.get(), &drawn};
    // The first frame of the application window, which holds the content.
    g_signal_connect_after(view->mainapp ? view->mainapp : view->mw, "draw", G_CALLBACK(+[](GtkWidget*, void*, gpointer p) -> gboolean {
                             auto* s = static_cast<Seen*>(p);
                             if (s->done) return FALSE;
                             s->done = true;
                             *s->drawn = Clock::now();
                             g_idle_add(
                                 [](gpointer v) -> gboolean {
                                   static_cast<GtkViewModel*>(v)->onDestroy({});
                                   return G_SOURCE_REMOVE;
                                 },
                                 s->view);
                             return FALSE;
                           }),
                     &seen);
    view->run(noPrinting());
    state.SetIterationTime(std::chrono::duration<double>(drawn - start).count());
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LongestStallWhilePrinting(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  std::ostringstream out;
  SixtySixBooks project;
  auto view = makeWindow(project.tree, out);
  view->buildWindow(uiDefinitionFile());
  gtk_widget_show_all(view->mw);
  double longest = 0;
  for (auto _ : state) {
    struct Ticks {
      Clock::time_point last = Clock::now();
      double longest = 0;
    } ticks;
    unsigned timer = g_timeout_add(
        10,
        [](gpointer p) -> gboolean {
          auto* t = static_cast<Ticks*>(p);
          auto now = Clock::now();
          t->longest = std::max(t->longest, std::chrono::duration<double>(now - t->last).count());
          t->last = now;
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    // A print's worker: XeTeX's two seconds, with the progress posted back
    // to the window as the job does.
    std::thread worker = startWorker([&] {
      for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        view->onIdle([v = view.get(), i] { v->set("t_find", "page " + std::to_string(i)); });
      }
    });
    view->waitThread(worker);
    g_source_remove(timer);
    longest = std::max(longest, ticks.longest);
    state.SetIterationTime(ticks.longest);
  }
  state.counters["longest_stall_ms"] = longest * 1000;
}
BENCHMARK(BM_LongestStallWhilePrinting)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vellumix
