// The preview's speed: one A5 page rendered at 100 % and 200 %, and a
// finished PDF shown in the preview (open, first page rendered and drawn)
// from the moment the file is written.  A 600-page PDF is shown too, to see
// that showing it costs no more than a short one.
// Run by hand on a display: scripts/gui_test.sh build/bench/gui_pdfviewer_bench
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <unistd.h>

#include <fstream>
#include <map>

#include "support/testsupport.h"
#include "vellumix/output/gui/pdfviewer.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

const bool gtkReady = gtk_init_check(nullptr, nullptr);

// The process's resident memory, in MB.
double residentMB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

// An A5 PDF whose pages carry a column of text lines, as a typeset page does.
fs::path writeBook(const fs::path& file, int pages) {
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 419.53, 595.28);
  cairo_t* cr = cairo_create(s);
  cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9);
  for (int p = 0; p < pages; ++p) {
    for (int line = 0; line < 48; ++line) {
      cairo_move_to(cr, 36, 50 + line * 10.5);
      cairo_show_text(cr, "In the beginning the words were set in two columns and a line of text.");
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return file;
}

const testsupport::TempDir& dir() {
  static testsupport::TempDir d;
  return d;
}

void BM_RenderA5Page(benchmark::State& state) {
  static fs::path file = writeBook(dir().path() / "one.pdf", 1);
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  PopplerPage* page = poppler_document_get_page(doc, 0);
  double zoom = state.range(0) / 100.0;
  for (auto _ : state) benchmark::DoNotOptimize(renderPageRgba(page, zoom));
  g_object_unref(page);
  g_object_unref(doc);
}
BENCHMARK(BM_RenderA5Page)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

class NoHost : public PreviewHost {
 public:
  void status(const std::string&) override {}
  std::string value(std::string_view) override { return {}; }
  void setValue(std::string_view, const std::string&) override {}
  void setSensitive(std::string_view, bool) override {}
  void previewPages(std::optional<int>, const std::string&, std::tuple<int, int, int>) override {}
  std::string language() override { return "en"; }
  IniDocument* userSettings() override { return nullptr; }
  GtkWidget* dialogParent() override { return nullptr; }
};

// From a written PDF to its first page drawn on screen in the preview.
void BM_ShowFinishedPdf(benchmark::State& state) {
  if (!gtkReady) return state.SkipWithError("no display: run it through scripts/gui_test.sh");
  fs::path file = writeBook(dir().path() / ("book" + std::to_string(state.range(0)) + ".pdf"), int(state.range(0)));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 700, 900);
  GtkNotebook* nb = GTK_NOTEBOOK(gtk_notebook_new());
  std::vector<GtkWidget*> boxes;
  for (int i = 0; i < 4; ++i) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* vp = gtk_viewport_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(vp), box);
    GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(sw), vp);
    gtk_notebook_append_page(nb, sw, nullptr);
    boxes.push_back(box);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(nb));
  gtk_widget_show_all(window);
  NoHost host;
  double before = residentMB();
  auto viewer = std::make_unique<PDFViewer>(host, nb, boxes);
  for (auto _ : state) {
    viewer->loadnshow(file);
    // Drawn: the main loop has laid out and painted the new page.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  // What the preview holds with the PDF shown (document and page bitmap).
  state.counters["preview_MB"] = residentMB() - before;
  viewer.reset();
  gtk_widget_destroy(window);
}
BENCHMARK(BM_ShowFinishedPdf)->Arg(10)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumix
