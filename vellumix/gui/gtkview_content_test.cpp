// The content preview in the window after a real print of the sample
// project: the page model of the print, overlays on, Shift clicks that
// expand and then shrink a paragraph through the book's adjustment list,
// and the prints again, whose page models have that paragraph one line
// longer and then one line shorter.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/fixturewindow.h"
#include "markweft/ustring.h"
#include "support/guitesting.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/setting.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/output/outputparts.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

void wait(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    guitesting::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The paragraph most likely to lose a line: several lines, the emptiest last
// line, begun and ended in one verse (the macro package keys a paragraph's
// stretch by the verse it ends in).
std::shared_ptr<ParInfo> loosest(const Paragraphs& m) {
  std::shared_ptr<ParInfo> best;
  for (const EntryPtr& e : m.entries) {
    auto p = std::dynamic_pointer_cast<ParInfo>(e);
    if (!p || p->lines < 4 || p->rects.size() != 1 || p->ref.find('.') == std::string::npos) continue;
    if (p->lastref != p->ref || p->parnum.value_or(1) != 1) continue;
    if (!best || p->lastwidth < best->lastwidth) best = p;
  }
  return best;
}

std::shared_ptr<ParInfo> findPar(const Paragraphs& m, const std::string& ref, int parnum) {
  for (const EntryPtr& e : m.entries)
    if (auto p = std::dynamic_pointer_cast<ParInfo>(e); p && p->ref == ref && p->parnum.value_or(1) == parnum) return p;
  return nullptr;
}

TEST(GtkContentPreview, ClicksChangeAParagraphsLinesInTheNextPrint) {
  fs::path tmp = testsupport::sampleTree("gtkcontent");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->showPDFmode = "preview";
  view->set("c_bkView", false);
  PrintJobSpec spec = testsupport::printSpec();
  view->callback = PrintCallback(spec.scriptsdir, spec.macrosdir, spec.args);
  gtk_widget_show(view->mw);
  gtk_button_clicked(GTK_BUTTON(view->object("b_print")));
  guitesting::pump();
  ASSERT_TRUE(view->pdf_viewer()) << out.str();
  PDFContentViewer& cv = view->pdf_viewer()->content();
  ASSERT_TRUE(cv.hasDocument()) << out.str();
  ASSERT_TRUE(cv.model());
  std::shared_ptr<ParInfo> par = loosest(*cv.model());
  ASSERT_TRUE(par) << "no paragraph of four lines or more";
  const std::string ref = par->ref;
  const int parnum = par->parnum.value_or(1), lines = par->lines, page = par->rects.front()->pagenum;

  cv.setShowParaBoxes(true);
  view->pdf_viewer()->set("showguides", true);
  cv.show_pdf(page);
  cv.set_zoom(1.0);
  wait(100);
  GtkWidget* dlg = GTK_WIDGET(view->object("dlg_preview"));
  guitesting::screenshot(dlg, "content_print_overlays");

  // The layout analysis of the print's XDV: lines attached to the model, the
  // widest spaces chosen (threshold 0) and drawn.
  const std::string spaceEms = settingText(view->get("s_spaceEms"));
  cv.setShowAnalysis(true, 0.0);
  ASSERT_TRUE(cv.model());
  EXPECT_FALSE(cv.model()->allxdvlines().empty());
  EXPECT_NE(settingText(view->get("s_spaceEms")), spaceEms);  // chosen when the analysis loaded
  wait(100);
  guitesting::screenshot(dlg, "content_print_analysis");
  // Drawing the widest spaces writes no setting.
  view->set("s_spaceEms", 9);
  cv.show_pdf(page);
  EXPECT_EQ(settingText(view->get("s_spaceEms")), "9");
  cv.setShowAnalysis(false, 3.0);
  ASSERT_TRUE(cv.model());
  par = findPar(*cv.model(), ref, parnum);
  ASSERT_TRUE(par);

  auto* list = dynamic_cast<AdjList*>(view->get_adjlist(ref.substr(0, 3)));
  ASSERT_TRUE(list);
  // A Shift click in the middle of the paragraph, then the print again from
  // the menu's entry; gives the paragraph in the new page model.
  auto clickAndPrint = [&](unsigned button, const std::shared_ptr<ParInfo>& p) -> std::shared_ptr<ParInfo> {
    const int pg = p->rects.front()->pagenum;
    cv.show_pdf(pg);
    const RectPtr& r = p->rects.front();
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(cv.pageBoxes().at(0))));
    ev->button.button = button;
    ev->button.state = GDK_SHIFT_MASK;
    ev->button.x = (r->xstart + r->xend) / 2 * cv.zoomLevel();
    ev->button.y = (cv.model()->pheights.at(pg - 1) - (r->ystart + r->yend) / 2) * cv.zoomLevel();
    EXPECT_TRUE(cv.on_button_release(&ev->button));
    gdk_event_free(ev);
    wait(50);
    guitesting::screenshot(dlg, button == 1 ? "content_print_shrink_hint" : "content_print_expand_hint");
    adjust::MenuEntry update;
    update.action = "update_pdf";
    cv.activate(update, PDFContentViewer::Hit{p, pg, std::nullopt});
    wait(200);
    return cv.model() ? findPar(*cv.model(), ref, parnum) : nullptr;
  };

  // Shift + right click: one line longer.  TeX may find no shorter setting
  // of a given paragraph, but it can always undo a longer one.
  std::shared_ptr<ParInfo> longer = clickAndPrint(3, par);
  EXPECT_EQ(list->getinfo(adjust::adjRef(ref, parnum))->stretch, "1");
  ASSERT_TRUE(longer) << ref;
  ASSERT_EQ(longer->lines, lines + 1) << ref << " on page " << page;
  // Shift + left click: the next print has it one line shorter again.
  std::shared_ptr<ParInfo> shorter = clickAndPrint(1, longer);
  EXPECT_EQ(list->getinfo(adjust::adjRef(ref, parnum))->stretch, "0");
  ASSERT_TRUE(shorter) << ref;
  EXPECT_EQ(shorter->lines, longer->lines - 1) << ref << " on page " << page << "\n" << out.str();
  EXPECT_TRUE(fs::exists(*list->adjfile));
  wait(100);
  guitesting::screenshot(dlg, "content_print_after_shrink");
}

// The top-level rows of the contents tree: (title without surrounding
// blanks, page index).
std::vector<std::pair<std::string, int>> topRows(GtkTreeView* tv) {
  std::vector<std::pair<std::string, int>> rows;
  GtkTreeModel* model = gtk_tree_view_get_model(tv);
  GtkTreeIter it;
  for (bool ok = model && gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    gchar* title = nullptr;
    int page = 0;
    gtk_tree_model_get(model, &it, 0, &title, 1, &page, -1);
    rows.emplace_back(markweft::strip(title ? title : ""), page);
    g_free(title);
  }
  return rows;
}

TEST(GtkContentPreview, ThePrintsOutlineAndLayoutFindingsReachTheWindow) {
  fs::path tmp = testsupport::sampleTree("gtkoutline");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->showPDFmode = "preview";
  view->set("c_bkView", false);
  view->set("r_book", "multiple");
  view->set("ecb_booklist", "RUT JON");
  gtk_widget_show(view->mw);
  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_TRUE(view->pdf_viewer()) << out.str();
  PDFContentViewer& cv = view->pdf_viewer()->content();
  ASSERT_TRUE(cv.hasDocument()) << out.str();

  // The books of the print, each where its text starts; a click on one
  // shows its page.
  auto* tv = GTK_TREE_VIEW(view->object("tv_pdfContents"));
  std::vector<std::pair<std::string, int>> rows = topRows(tv);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, "Ruth");
  EXPECT_EQ(rows[1].first, "Jonah");
  EXPECT_GE(rows[0].second, 1);
  EXPECT_GT(rows[1].second, rows[0].second);
  cv.show_pdf(1);
  // One click on an entry goes to its page, as the tree's tooltip says.
  EXPECT_TRUE(gtk_tree_view_get_activate_on_single_click(tv));
  GtkTreePath* jonah = gtk_tree_path_new_from_string("1");
  gtk_tree_view_row_activated(tv, jonah, gtk_tree_view_get_column(tv, 0));
  gtk_tree_path_free(jonah);
  wait(100);
  EXPECT_EQ(cv.currentIndex(), rows[1].second);
  wait(100);
  guitesting::screenshot(GTK_WIDGET(view->object("dlg_preview")), "content_print_outline");

  // The report made in the window lists the layout findings of the
  // preview's analysis (any gap wider than a fifth of an em counts here)
  // and the underfilled page the run's log names.
  std::ofstream(view->printPath().value() / (pdf.stem().string() + ".log"), std::ios::app) << "Underfill[A]: [2]\n";
  view->report = withOutput().report();
  view->set("s_spaceEms", 0.2);
  cv.setShowAnalysis(true, 0.2);
  std::optional<fs::path> report = view->runReport();
  ASSERT_TRUE(report);
  const std::string html = testsupport::readFile(*report);
  EXPECT_NE(html.find("Bad spaces [0.2 em] "), std::string::npos);
  EXPECT_NE(html.find("Whitespace rivers [min_verticalgap= "), std::string::npos);
  EXPECT_NE(html.find("Underfilled pages <b>(1)</b>: 2"), std::string::npos);
}


}  // namespace
}  // namespace vellumix
