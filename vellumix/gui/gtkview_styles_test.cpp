// The Styles page in the window made as start-up makes it: it is the
// model's style model, a preview's "Edit Style" shows its marker, and a
// change of \p made in its panel (font size and space before) is saved into
// the configuration's stylesheet and reaches the print.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/pdftext.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/gui/styleeditorview.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/runjob.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

struct PageText {
  double wordHeight = 0;  // the median height of the words
  int wideGaps = 0;       // gaps between lines wider than 1.4 times the usual one
  int pages = 0;
};

PageText measure(const fs::path& pdf) {
  PageText t;
  std::vector<double> heights;
  std::map<int, std::vector<double>> lineTops;  // page to its lines' tops
  for (const auto& w : pdftext::pdfWords(pdf)) {
    heights.push_back(w.y1 - w.y0);
    t.pages = std::max(t.pages, w.page);
    auto& tops = lineTops[w.page];
    if (std::none_of(tops.begin(), tops.end(), [&](double y) { return std::fabs(y - w.y0) < 2; }))
      tops.push_back(w.y0);
  }
  if (heights.empty()) return t;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  t.wordHeight = heights[heights.size() / 2];
  std::vector<double> gaps;
  for (auto& [page, tops] : lineTops) {
    std::sort(tops.begin(), tops.end());
    for (std::size_t i = 1; i < tops.size(); ++i) gaps.push_back(tops[i] - tops[i - 1]);
  }
  if (gaps.empty()) return t;
  std::vector<double> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  double usual = sorted[sorted.size() / 2];
  for (double g : gaps)
    if (g > 1.4 * usual && g < 6 * usual) ++t.wideGaps;
  return t;
}

TEST(GtkStylePage, PanelChangesOfPReachTheStylesheetAndThePrint) {
  fs::path tmp = testsupport::sampleTree("gtkstyles");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  StyleEditorView* page = view->styleEditorView();
  ASSERT_TRUE(page) << "the window's style model is its Styles page";
  EXPECT_EQ(view->styleEditor.get(), page);
  gtk_widget_show(view->mw);
  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  PageText before = measure(pdf);
  ASSERT_GT(before.wordHeight, 0);
  fs::remove(pdf);

  // The preview's "Edit Style" shows the marker on the Styles page.
  view->showStyle("p");
  EXPECT_EQ(page->marker, "p");
  ASSERT_TRUE(page->selectedRow());
  EXPECT_EQ(page->selectedRow()->first, "p");
  // p's size is the body's, so its field stays locked; other pages set it
  // through the page, which shows it.  Space before is typed in the panel.
  EXPECT_FALSE(view->ui().isSensitive("s_styFontSize"));
  page->setval("p", "FontSize", SettingValue("18"));
  EXPECT_EQ(settingText(view->ui().get("s_styFontSize")), "1.5");
  EXPECT_TRUE(view->ui().hasClass("l_styFontSize", "changed"));
  view->ui().set("s_stySpaceBefore", 1.0);
  EXPECT_TRUE(view->ui().hasClass("l_stySpaceBefore", "changed"));
  GtkWidget* styles = GTK_WIDGET(view->object("tb_StyleEditor"));
  if (GObject* nb = view->object("nbk_Main"); nb && GTK_IS_NOTEBOOK(nb))
    gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), gtk_notebook_page_num(GTK_NOTEBOOK(nb), styles));
  guitesting::pump();
  guitesting::screenshot(view->mw, "stylepage_window_p");

  view->saveCurrentConfig();
  std::string sheet = markweft::readFileBytes((fs::path(view->project->srcPath(view->cfgid)) / "vellumix.sty").string());
  EXPECT_NE(sheet.find("\\Marker p\n"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("\\FontSize 18\n"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("\\SpaceBefore 12\n"), std::string::npos) << sheet;

  gtk_button_clicked(GTK_BUTTON(view->object("b_print")));
  guitesting::pump();
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  PageText after = measure(pdf);
  // The body's words are half as tall again, and paragraphs stand apart.
  EXPECT_NEAR(after.wordHeight / before.wordHeight, 1.5, 0.2) << before.wordHeight << " " << after.wordHeight;
  EXPECT_GT(after.wideGaps, before.wideGaps + 3) << before.wideGaps << " " << after.wideGaps;
  EXPECT_GT(after.pages, before.pages);
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  fs::path png = fs::path(testsupport::binaryDir()) / "screenshots" / "stylepage_print";
  checkoutput({"pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "2", pdf.string(), png.string()}, std::nullopt, o);
}

TEST(GtkStylePage, FontButtonGivesTheStyleTheChosenFont) {
  getfontcache().wait();
  fs::path tmp = testsupport::sampleTree("gtkstylefont");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  StyleEditorView* page = view->styleEditorView();
  ASSERT_TRUE(page);
  // The chooser starts on the body font for a style without its own.
  view->set("bl_fontR", FontRef("TeX Gyre Pagella"));
  view->showStyle("s1");
  ASSERT_EQ(page->marker, "s1");
  std::vector<std::string> seen;
  view->answerDialog = [&](std::string_view dialog) {
    seen.emplace_back(dialog);
    view->ui().set("fcb_fontFaces", std::string("Bold"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  gtk_button_clicked(GTK_BUTTON(view->object("bl_font_styFontName")));
  EXPECT_EQ(seen, std::vector<std::string>{"dlg_fontChooser"});
  const FontRef* f = page->getval("s1", "font").font();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "TeX Gyre Pagella");

  // Cancelled, the style keeps its font.
  view->set("bl_fontR", FontRef("DejaVu Sans"));
  view->answerDialog = [&](std::string_view) { return static_cast<int>(GTK_RESPONSE_CANCEL); };
  gtk_button_clicked(GTK_BUTTON(view->object("bl_font_styFontName")));
  ASSERT_TRUE(page->getval("s1", "font").font());
  EXPECT_EQ(page->getval("s1", "font").font()->name, "TeX Gyre Pagella");
}


// The font label of the Styles page reads the font's metrics only once the
// installed fonts are listed; until then the lookup waits.
TEST(GtkStylePage, FontLabelWaitsForTheFontList) {
  fs::path tmp = testsupport::sampleTree("gtkstylefontwait");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  StyleEditorView* page = view->styleEditorView();
  ASSERT_TRUE(page);
  getfontcache().wait();
  view->set("bl_fontR", FontRef("TeX Gyre Pagella"));
  view->showStyle("s1");
  view->answerDialog = [&](std::string_view) {
    view->ui().set("fcb_fontFaces", std::string("Bold"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  gtk_button_clicked(GTK_BUTTON(view->object("bl_font_styFontName")));
  view->answerDialog = nullptr;
  ASSERT_TRUE(page->getval("s1", "font").font());
  view->showStyle("p");
  bool listed = false;
  view->fontsListedProbe = [&] { return listed; };
  view->showStyle("s1");
  ASSERT_EQ(page->marker, "s1");
  EXPECT_EQ(view->fontActionsWaiting(), 1u);
  EXPECT_EQ(settingText(view->ui().get("l_styActualFontSize")).find("↑"), std::string::npos);
  listed = true;
  getfontcache().wait();
  view->runFontActions();
  EXPECT_EQ(view->fontActionsWaiting(), 0u);
  EXPECT_NE(settingText(view->ui().get("l_styActualFontSize")).find("↑"), std::string::npos);
  view->fontsListedProbe = nullptr;
}

// The style editor's size line shows the size \p prints at: the body font
// size, followed when it is typed, without choosing the marker again.
TEST(WindowStyleSize, TheSizeLineFollowsTheBodyFontSize) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  std::ostringstream out;
  fs::path tree = testsupport::sampleTree("gtkstylesize");
  getfontcache().wait();
  auto view = fixtures::startSampleWindow(tree, out);
  ASSERT_TRUE(view) << out.str();
  auto sizeLine = [&] {
    view->runFontActions();
    guitesting::pump();
    std::string t = settingText(view->ui().get("l_styActualFontSize"));
    return t.substr(0, t.find('\n'));
  };
  view->showStyle("p");
  EXPECT_EQ(sizeLine(), "10.0pt");  // the sample's body size
  view->ui().set("s_fontsize", 12);
  guitesting::pump();
  EXPECT_EQ(sizeLine(), "12.0pt");
  {
    GtkWidget* page = GTK_WIDGET(view->object("tb_StyleEditor"));
    GtkWidget* nb = gtk_widget_get_parent(page);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), gtk_notebook_page_num(GTK_NOTEBOOK(nb), page));
    gtk_widget_show_all(gtk_widget_get_toplevel(page));
    guitesting::pump();
    guitesting::screenshot(gtk_widget_get_toplevel(page), "style_size_line_12pt");
  }
  // A marker with its own size prints at its share of the body size.
  view->showStyle("s1");
  const double factor = widgetNumber(view->styleEditorView()->getval("s1", "fontsize", SettingValue(1.0)));
  view->ui().set("s_fontsize", 11);
  guitesting::pump();
  std::string want = f2s(factor * 11, 1);
  if (want.find('.') == std::string::npos) want += ".0";
  EXPECT_EQ(sizeLine(), want + "pt");
  // A configuration opened with another body size shows its size.
  const fs::path cfgs = tree / "projects" / "WEB" / "shared" / "vellumix";
  std::string text = testsupport::readFile(cfgs / "Default" / "vellumix.cfg");
  text.replace(text.find("fontfactor = 10"), 15, "fontfactor = 14");
  testsupport::writeFile(cfgs / "Big" / "vellumix.cfg", text);
  view->showStyle("p");
  view->set("ecb_savedConfig", "Big");
  guitesting::pump();
  ASSERT_EQ(view->cfgid, "Big");
  ASSERT_EQ(settingText(view->get("s_fontsize")), "14");
  EXPECT_EQ(sizeLine(), "14.0pt");
}

}  // namespace
}  // namespace vellumix
