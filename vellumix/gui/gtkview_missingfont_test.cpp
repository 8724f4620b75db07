// A configuration that names a font that is not installed, in the window:
// its button shows it as missing and says why in its tooltip, the status
// says it once when the configuration opens (after a message the user's
// action wrote meanwhile), and a print that stops on it says so once, with
// the preview's page count left empty.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/font.h"

namespace vellumix {
namespace {
namespace fs = std::filesystem;

constexpr const char* MissingNote =
    "The regular font Made Up Serif is not installed: nothing stands in for it, so a print stops at it. Install it, "
    "or choose an installed font on the Fonts+Scripts page.";

// The sample's window, its configuration naming `regular` as its regular
// font, once the font list is there and the opening has settled.
std::shared_ptr<GtkViewModel> sampleWindowWith(const std::string& name, const std::string& regular,
                                               std::ostream& out) {
  fs::path tree = testsupport::sampleTree(name);
  fs::path cfg = tree / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix.cfg";
  std::string text = testsupport::readFile(cfg);
  const std::string line = "fontregular = DejaVu Serif";
  text.replace(text.find(line), line.size(), "fontregular = " + regular);
  testsupport::writeFile(cfg, text);
  getfontcache().wait();
  auto view = fixtures::startSampleWindow(tree, out);
  if (!view) return view;
  guitesting::pump();
  view->runFontActions();
  guitesting::pump();
  return view;
}

// Renders the window with the page `pageId` shown.
void shotOfPage(GtkViewModel& v, const char* pageId, const std::string& name) {
  GtkWidget* page = GTK_WIDGET(v.object(pageId));
  if (!page) return;
  GtkWidget* nb = gtk_widget_get_parent(page);
  if (GTK_IS_NOTEBOOK(nb)) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), gtk_notebook_page_num(GTK_NOTEBOOK(nb), page));
  GtkWidget* top = gtk_widget_get_toplevel(page);
  gtk_widget_show_all(top);
  guitesting::pump();
  guitesting::screenshot(top, name);
}

std::string status(GtkViewModel& v) { return settingText(v.ui().get("l_statusLine", std::string())); }

TEST(WindowMissingFont, AFontNotInstalledIsShownSaidOnceAndItsFailedPrintSaysItOnce) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  std::ostringstream out;
  auto view = sampleWindowWith("gtkmissingfont", "Made Up Serif", out);
  ASSERT_TRUE(view) << out.str();
  // Said once as the configuration opens.
  EXPECT_EQ(status(*view), MissingNote);
  EXPECT_TRUE(view->ui().isVisible("bx_statusMsgBar"));

  // The Fonts+Scripts page: the regular font's button shows it missing.
  view->ui().setPage("nbk_Main",
                     gtk_notebook_page_num(GTK_NOTEBOOK(view->object("nbk_Main")), GTK_WIDGET(view->object("tb_Font"))));
  guitesting::pump();
  GtkWidget* regular = GTK_WIDGET(view->object("bl_fontR"));
  ASSERT_TRUE(regular);
  EXPECT_STREQ(atk_object_get_accessible_id(gtk_widget_get_accessible(regular)), "bl_fontR");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(regular)), "Made Up Serif (missing)\n");
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(regular), "missing-font"));
  EXPECT_TRUE(gtk_button_get_image(GTK_BUTTON(regular)));
  const std::string tip = view->ui().tooltip("bl_fontR");
  EXPECT_EQ(tip.find(missingFontTip("Made Up Serif")), 0u) << tip;
  EXPECT_NE(tip.find("Body font (regular)"), std::string::npos) << tip;  // its own tooltip follows
  // The faces that are installed read as chosen.
  GtkWidget* bold = GTK_WIDGET(view->object("bl_fontB"));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(bold)), "DejaVu Serif\nBold");
  EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(bold), "missing-font"));
  shotOfPage(*view, "tb_Font", "missing_font_fonts_page");

  // The print stops on the font, and the dialog says so once.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK, "missing_font_print_failed");
  fixtures::printFromWindow(*view);
  guitesting::pump();
  ASSERT_TRUE(seen->answered) << out.str();
  const std::string said = seen->text + "\n" + seen->secondary;
  std::size_t times = 0;
  for (std::size_t at = said.find("Made Up Serif"); at != std::string::npos; at = said.find("Made Up Serif", at + 1))
    ++times;
  EXPECT_EQ(times, 1u) << said;
  EXPECT_NE(said.find("is not installed or cannot be loaded"), std::string::npos) << said;
  EXPECT_EQ(said.find("Cannot find the Font specified"), std::string::npos) << said;
  // The preview holds no pages, and its count says none.
  EXPECT_EQ(settingText(view->ui().get("l_pdfPgCount", std::string())), "");

  // An installed font chosen instead reads as chosen again.
  view->set("bl_fontR", FontRef("DejaVu Serif"));
  guitesting::pump();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(regular)), "DejaVu Serif\n");
  EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(regular), "missing-font"));
  EXPECT_EQ(view->ui().tooltip("bl_fontR").find("not installed"), std::string::npos);
}

// A message the user's action wrote while the configuration opened stays
// first; the missing font's note follows it.
TEST(WindowMissingFont, AMessageOfTheUsersActionStaysFirst) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  std::ostringstream out;
  auto view = sampleWindowWith("gtkmissingfontreset", "Made Up Serif", out);
  ASSERT_TRUE(view) << out.str();
  view->showMissingFonts();
  view->doStatus("The 'Default' config settings have been reset.");
  guitesting::pump();
  EXPECT_EQ(status(*view), std::string("The 'Default' config settings have been reset.\n") + MissingNote);
}

// Installed fonts make no note and no mark.
TEST(WindowMissingFont, InstalledFontsAreNotMarked) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  std::ostringstream out;
  auto view = sampleWindowWith("gtkmissingfontnone", "DejaVu Serif", out);
  ASSERT_TRUE(view) << out.str();
  EXPECT_EQ(status(*view).find("not installed"), std::string::npos) << status(*view);
  GtkWidget* regular = GTK_WIDGET(view->object("bl_fontR"));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(regular)), "DejaVu Serif\n");
  EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(regular), "missing-font"));
}

}  // namespace
}  // namespace vellumix
