// The content preview's speed over a real print: the nine WEB books of
// tests/data set by the macro package (build/bench-artefacts/layout/, made
// once; its PDF by xdvipdfmx).  BM_ShowPage draws one page (all pages in
// turn) without overlays and with every overlay on, the analysis's included:
// the difference is what the overlays add (aim: under 10 ms).  BM_LoadAnalysis
// loads the print with its layout analysis, as switching the analysis on
// does (aim: under 1 s), and reports the longest stall of the main loop
// meanwhile (aim: under 50 ms).
// Run by hand on a display: scripts/gui_test.sh build/bench/gui_pdfcontentviewer_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <map>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/output/gui/pdfcontentviewer.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

const bool gtkReady = gtk_init_check(nullptr, nullptr);

const fs::path& printDir() {
  static const fs::path dir = [] {
    fs::path d = quillsetjob::webBooksPrint(testsupport::binaryDir() / "bench-artefacts" / "layout", "web");
    if (!fs::exists(d / "web.pdf")) {
      std::string cmd = "cd '" + d.string() + "' && xdvipdfmx -q -C 16 -o web.pdf web.xdv";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("xdvipdfmx failed in " + d.string());
    }
    return d;
  }();
  return dir;
}

class Host : public PreviewHost {
 public:
  void status(const std::string&) override {}
  std::string value(std::string_view id) override { return values[std::string(id)]; }
  void setValue(std::string_view id, const std::string& text) override { values[std::string(id)] = text; }
  void setSensitive(std::string_view, bool) override {}
  void previewPages(std::optional<int>, const std::string&, std::tuple<int, int, int>) override {}
  std::string language() override { return "en"; }
  IniDocument* userSettings() override { return nullptr; }
  GtkWidget* dialogParent() override { return nullptr; }
  std::map<std::string, std::string> values;
};

class Content : public ContentHost {
 public:
  std::optional<std::string> setting(std::string_view id) override {
    auto it = settings.find(std::string(id));
    return it == settings.end() ? std::nullopt : std::optional(it->second);
  }
  void writeSetting(std::string_view id, const std::string& text) override { settings[std::string(id)] = text; }
  AdjList* adjlist(const std::string&) override { return &list; }
  std::vector<int> underfilledPages() override { return {}; }
  std::pair<double, double> header() override { return {8, 10}; }
  fs::path configFolder() override { return {}; }
  void setTooltip(std::string_view, const std::string&) override {}
  std::string tooltip(std::string_view) override { return {}; }
  void print() override {}
  bool markerKnown(const std::string&) override { return true; }
  void editStyle(const std::string&, const std::optional<std::string>&) override {}
  void speedSlice(const std::string&) override {}
  bool hasPictureList() override { return false; }
  std::optional<PicFields> picture(const std::string&) override { return std::nullopt; }
  void setPictureField(const std::string&, const std::string&, const std::string&) override {}
  std::optional<std::string> askAnchor(const std::string&) override { return std::nullopt; }
  void showPictureDetails(const std::string&) override {}
  std::map<std::string, std::string> settings{{"c_bkView", "False"},         {"c_doublecolumn", "True"},
                                              {"fcb_gridOffset", "page"},    {"s_linespacing", "12"},
                                              {"c_layoutAnalysis", "True"},  {"c_findCollisions", "True"},
                                              {"c_findWhitespace", "True"},  {"c_findRivers", "True"}};
  AdjList list{AdjListSpec{}};
};

// A window with the content tab, the print loaded.
struct Preview {
  Preview() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 900);
    nb = GTK_NOTEBOOK(gtk_notebook_new());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* vp = gtk_viewport_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(vp), box);
    GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(sw), vp);
    gtk_notebook_append_page(nb, sw, gtk_label_new("Content"));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(nb));
    gtk_widget_show_all(window);
    viewer = std::make_unique<PDFViewer>(host, nb, std::vector<GtkWidget*>{box});
    viewer->content().attach(&content, nullptr);
    // Every paragraph of the first book adjusted, so that hints show.
    for (int c = 1; c <= 4; ++c)
      for (int v = 1; v <= 30; ++v) content.list.setval("RUT", std::to_string(c) + "." + std::to_string(v), 1, "-1");
  }
  ~Preview() {
    viewer.reset();
    gtk_widget_destroy(window);
  }
  void load() {
    LoadOptions o;
    o.parlocs = printDir() / "web.parlocs";
    viewer->loadnshow(printDir() / "web.pdf", std::nullopt, {}, o);
    viewer->content().set_zoom(1.0);
  }
  Host host;
  Content content;
  GtkWidget* window;
  GtkNotebook* nb;
  std::unique_ptr<PDFViewer> viewer;
};

void BM_ShowPage(benchmark::State& state) {
  printDir();
  Preview p;
  PDFContentViewer& v = p.viewer->content();
  v.showAnalysis = state.range(0) != 0;
  p.load();
  if (state.range(0)) {
    v.showguides = v.showgrid = v.showParaBoxes = v.showAdjOverlay = true;
  } else {
    v.showguides = v.showgrid = v.showParaBoxes = v.showAdjOverlay = false;
  }
  int page = 1;
  for (auto _ : state) {
    v.show_pdf(page);
    page = page % v.numpages() + 1;
  }
  state.counters["pages"] = v.numpages();
}
BENCHMARK(BM_ShowPage)->Arg(0)->Arg(1)->ArgName("overlays")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadAnalysis(benchmark::State& state) {
  printDir();
  Preview p;
  PDFContentViewer& v = p.viewer->content();
  // A 1 ms tick of the main loop: the longest gap between ticks is the stall.
  struct Tick {
    gint64 last = 0, worst = 0;
  } tick;
  for (auto _ : state) {
    state.PauseTiming();
    v.showAnalysis = false;
    p.load();
    tick.last = g_get_monotonic_time();
    tick.worst = 0;
    guint id = g_timeout_add(1, +[](gpointer t) -> gboolean {
      auto* k = static_cast<Tick*>(t);
      gint64 now = g_get_monotonic_time();
      k->worst = std::max(k->worst, now - k->last);
      k->last = now;
      return G_SOURCE_CONTINUE;
    }, &tick);
    state.ResumeTiming();
    v.setShowAnalysis(true, 3.0);
    state.PauseTiming();
    g_source_remove(id);
    state.ResumeTiming();
  }
  state.counters["stall_ms"] = static_cast<double>(tick.worst) / 1000.0;
  state.counters["issue_pages"] = static_cast<double>(v.issuePages().size());
}
BENCHMARK(BM_LoadAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace vellumix
