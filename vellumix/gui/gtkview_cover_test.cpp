// The cover from the window: the cover generator run on the sample, the
// Cover page's spine and bleed, and a print from the Print button give a
// PDF whose cover page has the spread's size, with the front title on the
// front and the pages of the book at their own size.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/regex.h"
#include "support/guitesting.h"
#include "support/pdftext.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/model/setting.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(GtkCover, AGeneratedCoverPrintsOnAPageOfTheSpreadsSize) {
  fs::path tmp = testsupport::sampleTree("gtkview_cover");
  std::ostringstream out;
  // The sample's window as start-up makes it, with PDF finishing, which
  // takes the cover out of the book.
  MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return withPrintJob(withOutput()); };
  std::shared_ptr<GtkViewModel> view;
  h.viewClass = [&](const StartState& st) {
    view = std::make_shared<GtkViewModel>(st.prjTree, st.userconfig, st.macrosdir, st.sharedArgs(),
                                          withPrintJob(withOutput()));
    view->setConsole(out);
    return view;
  };
  MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB"}, h);
  ASSERT_TRUE(view && r.view == view);
  view->initialised = true;
  view->openPendingProject();
  view->set("r_book", "single");
  view->set("ecb_book", "JON");
  view->setvar("maintitle", "Jonah Sample");
  view->setvar("subtitle", "Cover");
  view->setvar("isbn", "978-0-306-40615-7");
  view->set("c_makeCoverPage", true);
  std::shared_ptr<guitesting::DialogSeen> warning;
  view->answerDialog = [&](std::string_view dialog) {
    EXPECT_EQ(dialog, "dlg_generateCover");
    gtk_widget_hide(GTK_WIDGET(view->object("dlg_generateCover")));
    warning = guitesting::answerNextDialog(GTK_RESPONSE_OK);  // the variables it lacks get placeholders
    return int(GTK_RESPONSE_OK);
  };
  view->onGenerateCoverClicked({});
  view->answerDialog = nullptr;
  view->set("c_inclSpine", true);
  view->set("c_coverCropMarks", true);
  view->set("s_coverBleed", 3);
  view->set("fcb_rotateSpineText", "90");
  view->set("c_overridePageCount", true);
  view->set("s_totalPages", 120);
  view->set("s_paperWidthOrThick", 100);  // micrometres a sheet: 6 mm of paper
  view->onCoverSettingsChanged({});
  double spine = std::stod(heldText(view->get("l_spineWidth")));
  ASSERT_GT(spine, 6);  // and what the sample adds to it

  fs::path book = fixtures::printFromWindow(*view);
  ASSERT_TRUE(fs::exists(book)) << out.str();
  fs::path pdf = book.parent_path() / (book.stem().string() + "_cover.pdf");
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  std::string html = vellumix::checkoutput({"pdftotext", "-bbox", pdf.string(), "-"}, std::nullopt, o);
  static const markweft::Regex page(R"~(<page width="([\d.]+)" height="([\d.]+)")~");
  const double mm = 72 / 25.4, pageW = 148 * mm, pageH = 210 * mm;
  int covers = 0, coverPage = 0, n = 0;
  for (const auto& m : page.findall(html)) {
    ++n;
    double w = std::stod(m.group(1)), h = std::stod(m.group(2));
    if (std::abs(w - pageW) < 0.5 && std::abs(h - pageH) < 0.5) continue;
    ++covers;
    coverPage = n;
    EXPECT_NEAR(w, 2 * pageW + (spine + 6) * mm, 0.2);
    EXPECT_NEAR(h, pageH + 6 * mm, 0.1);
  }
  ASSERT_EQ(covers, 1);
  int front = 0;
  for (const auto& w : pdftext::pdfWords(pdf))
    if (w.page == coverPage && w.text == "Sample" && w.x0 > 3 * mm + pageW + spine * mm) ++front;
  EXPECT_EQ(front, 1) << "the title on the front";

  // The spine is computed from the book's pages: the cover spread the
  // print added after them is not one of them.
  int bookPages = 0;
  std::istringstream info(vellumix::checkoutput({"pdfinfo", book.string()}, std::nullopt, o));
  for (std::string line; std::getline(info, line);)
    if (line.starts_with("Pages:")) bookPages = std::stoi(line.substr(6));
  CoverPageCount count = view->getPageCount();
  EXPECT_FALSE(count.estimate);
  EXPECT_EQ(count.pages, bookPages);
}

// At the window's default size the Cover page shows every row, the style
// links under the preview included, without scrolling.
TEST(GtkCover, ThePageShowsAllItsRowsAtTheDefaultSize) {
  std::ostringstream out;
  fixtures::FixtureWindow w = fixtures::openFixtureWindow(out);
  GtkViewModel& v = *w.view;
  v.set("c_makeCoverPage", true);
  v.set("c_inclSpine", true);
  GtkNotebook* main = GTK_NOTEBOOK(v.object("nbk_Main"));
  GtkWidget* page = GTK_WIDGET(v.object("tb_Cover"));
  gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, page));
  guitesting::screenshot(v.mw, "cover_default_size");
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(v.mw), &width, &height);
  EXPECT_EQ(height, 820);
  const int shown = gtk_widget_get_allocated_height(page);
  for (const char* id : {"c_makeCoverPage", "btn_generateCover", "vp_coverBack", "vp_spine", "vp_coverFront",
                         "lb_style_cat:coverback|esb", "lb_style_cat:coverwhole|esb"}) {
    SCOPED_TRACE(id);
    GtkWidget* row = GTK_WIDGET(v.object(id));
    ASSERT_TRUE(row && gtk_widget_get_mapped(row));
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(row, page, 0, gtk_widget_get_allocated_height(row), &x, &y));
    EXPECT_LE(y, shown);
  }
}

}  // namespace
}  // namespace vellumix
