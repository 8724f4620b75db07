// The Peripherals and Cover pages and the sidebar dialogs under the window:
// the spine computed from paper and pages (and said to rest on an estimate
// when the books were never typeset), the cover generator writing its
// styles, sections and variables, the front matter's variables rescanned and
// edited with Tab, the copyright tidied as it is typed, and the border and
// image dialogs writing into the current marker's style.
#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "fixtures/fixturewindow.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/pdftext.h"
#include "support/testsupport.h"
#include "support/xdvtesting.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/services/font.h"
#include "vellumix/services/runner.h"
#include "vellumix/windowlogic/fileimport.h"
#include "vellumix/windowlogic/periphtexts.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Drives the real widgets and handlers of one fixture window that the whole suite shares. SetUp
// resets only the book choice, the dialog hook and the captured output, so other settings carry
// over and a test must set what it depends on and undo what could disturb the next. Dialogs are
// answered by the answerDialog hook, whose body plays the user and checks the dialog's widgets
// before it returns a response; file choosers and desktop opening have hooks of the same kind.
// Results are read back from settings, the style editor, variables and files. The closing test on
// included PDFs uses a window of its own.
class GtkPeripherals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_, withPrintJob(withJob())));
    // The tests below that look for links on the Peripherals page need this level to find them
    // visible.
    v().set_uiChangeLevel(6);
    gtk_window_resize(GTK_WINDOW(v().mw), 1000, 760);
    gtk_widget_show(v().mw);
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    v().set("r_book", "single");
    v().set("ecb_book", "RUT");
    // The hooks capture locals of a test by reference, so one left behind would dangle in the next
    // test.
    v().answerDialog = nullptr;
    out_.str("");
  }
  static GtkViewModel& v() { return *window_->view; }
  // The reference cast throws std::bad_cast if the window holds another kind of style editor,
  // rather than giving a null to trip over later.
  static StyleEditor& se() { return dynamic_cast<StyleEditor&>(*v().styleEditor); }
  static fs::path cfgDir() { return fs::path(v().project->srcPath(v().cfgid)); }
  // Pumps the main loop after the switch, so that whatever the page change set off has run before
  // the caller goes on.
  static void showPage(std::string_view id) {
    GtkNotebook* main = GTK_NOTEBOOK(v().object("nbk_Main"));
    gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(v().object(id))));
    guitesting::pump();
  }
  static void picture(GtkWidget* w, const std::string& name) {
    // Five rounds with 20 ms between them give delayed redraws at least 100 ms to arrive before
    // the picture is taken.
    for (int i = 0; i < 5; ++i) {
      guitesting::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    guitesting::screenshot(w, name);
  }
  static std::string styleValue(std::string_view mkr, std::string_view key) {
    // The empty SettingValue is the fallback when the marker has no such key.
    return settingText(se().getval(mkr, key, SettingValue()));
  }
  // Reads the requested width, not the allocated one, so the result does not depend on the size
  // the layout gives the widget.
  static int widthRequest(std::string_view id) {
    int w = 0, h = 0;
    gtk_widget_get_size_request(GTK_WIDGET(v().object(id)), &w, &h);
    return w;
  }

  // A pointer, because the window can only be opened once the suite is set up; TearDownTestSuite
  // deletes it.
  static inline fixtures::FixtureWindow* window_ = nullptr;
  static inline std::ostringstream out_;
};

TEST_F(GtkPeripherals, TheSpineFollowsPaperAndPagesAndSaysWhenThePageCountIsAGuess) {
  v().set("c_makeCoverPage", true);
  v().set("c_inclSpine", true);
  v().set("ecb_pagesize", "148mm, 210mm (A5)");
  // With this choice the next value is read as the thickness of a sheet in µm, and an adjustment
  // of 0 leaves the spine to paper and pages alone.
  v().set("r_paperCalc", "thickness");
  v().set("s_paperWidthOrThick", 100);
  v().set("s_coverAdjust", 0);
  showPage("tb_Cover");
  // Ruth was never typeset here: the count is 99, and the page says so.
  v().set("c_overridePageCount", false);
  v().onGotCoverFocus({});
  EXPECT_EQ(settingText(v().get("s_totalPages")), "99");
  EXPECT_NE(heldText(v().ui().get("l_coverPageCountNote")).find("estimated 99 pages"), std::string::npos);
  // Two pages share a leaf: 99 / 2 = 49.5 leaves of 0.1 mm make 4.95 mm.
  EXPECT_EQ(heldText(v().get("l_spineWidth")), "4.950mm");
  // A typed count: 300 pages of 100 µm paper make a 15 mm spine, 18 px wide
  // beside 180 px pages of 148 mm.
  v().set("c_overridePageCount", true);
  v().onOverridePageCountClicked({});
  v().set("s_totalPages", 300);
  v().onCoverSettingsChanged({});
  // 300 pages are 150 leaves of 0.1 mm.
  EXPECT_EQ(heldText(v().get("l_spineWidth")), "15.000mm");
  // The note belongs to the estimate, so it must go once the count is typed.
  EXPECT_EQ(heldText(v().ui().get("l_coverPageCountNote")), "");
  // Scaled like the pages: 15 mm × 180 px / 148 mm is 18.2, cut to 18.
  EXPECT_EQ(widthRequest("vp_spine"), 18);
  EXPECT_TRUE(truthy(v().get("c_frontmatter")));  // a cover needs local front matter
  // Turned spine text; no spine: crop marks off and the spine hidden.
  v().set("fcb_rotateSpineText", "90");
  v().onCoverSettingsChanged({});
  // An angle of 90 in the combo box is stored in the style as the letter l.
  EXPECT_EQ(styleValue("cat:coverspine|esb", "Rotation"), "l");
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(v().object("lb_spineTitle")))), "Main Title   -   Subtitle");
  picture(v().mw, "cover_page");
  v().set("c_inclSpine", false);
  v().onCoverSettingsChanged({});
  // The handler has to clear this itself; the test switched off only the spine.
  EXPECT_FALSE(truthy(v().get("c_coverCropMarks")));
  EXPECT_FALSE(v().ui().isVisible("vp_spine"));
  v().set("c_inclSpine", true);
  v().onCoverSettingsChanged({});
  // Right-hand binding puts the front on the left.
  v().set("c_RTLbookBinding", true);
  v().onCoverSettingsChanged({});
  GList* kids = gtk_container_get_children(GTK_CONTAINER(v().object("bx_coverPreview")));
  // The preview box holds front, spine and back; the order of the children is the order on screen,
  // so the first one is the leftmost.
  ASSERT_EQ(g_list_length(kids), 3u);
  EXPECT_EQ(GTK_WIDGET(kids->data), GTK_WIDGET(v().object("vp_coverFront")));
  // Frees only the list; the widgets still belong to the container.
  g_list_free(kids);
  // The window is shared, so the binding is put back for the tests that follow.
  v().set("c_RTLbookBinding", false);
  v().onCoverSettingsChanged({});
}

// A typeset file that holds only the cover spread has no page of the
// books: the spine is reckoned from the estimate, never from 0 pages.
TEST_F(GtkPeripherals, AFileOfOnlyTheCoverGivesTheEstimatedSpine) {
  // The settings are repeated here so that this test does not depend on the one before it.
  v().set("c_makeCoverPage", true);
  v().set("c_inclSpine", true);
  v().set("r_paperCalc", "thickness");
  v().set("s_paperWidthOrThick", 100);
  v().set("s_coverAdjust", 0);
  v().set("c_overridePageCount", false);
  testsupport::TempDir tmp;
  // Makes a one-page file whose page carries the mark of an inserted cover. The empty box is there
  // because TeX ships no page without material on it.
  fs::path made = xdvtesting::xetexXdv(
      tmp.path(), "cover",
      "\\special{pdf:put @thispage << /PieceInfo << /vellumix << /Private << /Insertion /cover >> >> >> >>}"
      "\\hbox{}\\bye\n");
  // The file must have the name and folder that the window derives for its own job, or it would
  // not be found when pages are counted.
  fs::path xdv = *v().printPath() / (v().baseTeXPDFnames()[0] + ".xdv");
  fs::create_directories(xdv.parent_path());
  fs::copy_file(made, xdv, fs::copy_options::overwrite_existing);
  showPage("tb_Cover");
  v().onGotCoverFocus({});
  // Removed before the checks, so that later tests do not find a typeset file for Ruth.
  fs::remove(xdv);
  EXPECT_EQ(settingText(v().get("s_totalPages")), "99");
  EXPECT_NE(heldText(v().ui().get("l_coverPageCountNote")).find("estimated 99 pages"), std::string::npos);
  // The same 99 pages of 0.1 mm paper as without any file; a count of 0 would have given no
  // thickness.
  EXPECT_EQ(heldText(v().get("l_spineWidth")), "4.950mm");
}

TEST_F(GtkPeripherals, TheCoverGeneratorWritesStylesSectionsAndAsksForTheMissingVariables) {
  fs::path frt = cfgDir() / "FRTlocal.sfm";
  fs::create_directories(frt.parent_path());
  // The file has a title section but no cover section: the generator must add its own and leave
  // this one in place.
  markweft::writeFileAtomically(frt, "\\id FRT\n\\periph title|id=\"title\"\n\\mt1 \\zvar|maintitle\\*\n");
  v().clearvars();
  // One cover variable is filled beforehand, to show that the generator does not replace it.
  v().setvar("maintitle", "Ruth");
  std::string label;
  std::shared_ptr<guitesting::DialogSeen> warning;
  // Runs where the dialog would wait for the user, so the checks see the dialog as prepared and
  // the settings made here are the user's answer.
  v().answerDialog = [&](std::string_view dialog) {
    EXPECT_EQ(dialog, "dlg_generateCover");
    label = gtk_button_get_label(GTK_BUTTON(v().object("c_coverOverwritePeriphs")));
    // With no cover sections in the file there is nothing to overwrite.
    EXPECT_FALSE(v().ui().isSensitive("c_coverOverwritePeriphs"));
    v().set("c_coverShading", true);
    v().set("col_coverShading", "rgb(0,128,0)");
    v().set("s_coverShadingAlpha", 0.4);
    v().set("c_coverSelectImage", true);
    // The name is given in quotes, and the style checked below must hold it without them.
    v().set("lb_coverImageFilename", "\"art.jpg\"");
    v().set("c_coverImageFront", true);
    v().set("s_coverImageAlpha", 0.3);
    picture(GTK_WIDGET(v().object("dlg_generateCover")), "cover_generator");
    // No real dialog loop runs here to close the window, so the hook hides it itself.
    gtk_widget_hide(GTK_WIDGET(v().object("dlg_generateCover")));
    // Armed only now, after the generator's dialog is hidden, so that it catches the box that
    // follows.
    warning = guitesting::answerNextDialog(GTK_RESPONSE_OK);  // the missing-variables box
    return int(GTK_RESPONSE_OK);
  };
  // A first cover, local front matter still off: the cover stays on.
  v().set("c_frontmatter", false);
  // Switched on after the front matter is switched off, which gives the state the generator has to
  // cope with.
  v().set("c_makeCoverPage", true);
  // Switched on only so that the check below can see it being turned off.
  v().set("c_colophon", true);
  v().onGenerateCoverClicked({});
  EXPECT_EQ(label, "Create \\periphs in Front Matter");
  EXPECT_TRUE(truthy(v().get("c_makeCoverPage")));
  EXPECT_FALSE(truthy(v().get("c_colophon")));  // the sections ran the front matter's own handler
  std::string text = markweft::readFileBytes(frt.string());
  for (std::string_view id : {"coverfront", "coverspine", "coverback", "coverwhole"})
    EXPECT_NE(text.find("id=\"" + std::string(id) + "\""), std::string::npos) << id << "\n" << text;
  EXPECT_NE(text.find("\\periph title"), std::string::npos);
  EXPECT_TRUE(truthy(v().get("c_frontmatter")));
  EXPECT_TRUE(truthy(v().get("c_sidebars")));
  // The style keeps the colour in hexadecimal: rgb(0,128,0) becomes 00, 80, 00, as 128 is 80 in
  // base 16.
  EXPECT_EQ(styleValue("cat:coverwhole|esb", "BgColor"), "x008000");
  EXPECT_EQ(styleValue("cat:coverfront|esb", "BgImage"), "art.jpg");
  EXPECT_EQ(styleValue("cat:coverfront|esb", "BgImageAlpha"), "0.3");
  EXPECT_EQ(styleValue("cat:coverwhole|esb", "BgImageAlpha"), "0.701");
  // The cover's variables that were missing come with placeholders, once.
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->answered);
  EXPECT_EQ(warning->text, "Missing details for cover page");
  EXPECT_EQ(v().getvar("maintitle"), "Ruth");
  // A missing variable gets its placeholder, while the title set above keeps its value.
  EXPECT_EQ(v().getvar("subtitle"), "<Subtitle>");
  // The fallback "none" tells an empty variable from an absent one: isbn was added, with no text.
  EXPECT_EQ(v().getvar("isbn", "none"), "");
  // A second run: the sections are there, so they are offered for overwriting.
  v().answerDialog = [&](std::string_view) {
    label = gtk_button_get_label(GTK_BUTTON(v().object("c_coverOverwritePeriphs")));
    EXPECT_TRUE(v().ui().isSensitive("c_coverOverwritePeriphs"));
    // Overwriting is offered but not preselected, so existing sections are not lost by just
    // pressing OK.
    EXPECT_FALSE(truthy(v().get("c_coverOverwritePeriphs")));
    EXPECT_TRUE(truthy(v().get("c_coverShading")));  // read back from the styles
    // The second run is cancelled; only the state in which the dialog opens matters.
    return int(GTK_RESPONSE_CANCEL);
  };
  v().onGenerateCoverClicked({});
  EXPECT_EQ(label, "Overwrite \\periphs in Front Matter");
}

TEST_F(GtkPeripherals, VariablesAreRescannedAddedAndEditedRowByRowWithTab) {
  fs::path frt = cfgDir() / "FRTlocal.sfm";
  // Mixes the cases: names not yet listed, one that already has a value, and toctitle written with
  // a space before the bar.
  markweft::writeFileAtomically(
      frt, "\\id FRT\n\\pc \\zvar|copiesprinted\\* \\zvar |toctitle\\* \\zvar|isbn\\* \\zvar|maintitle\\*\n");
  v().clearvars();
  v().setvar("maintitle", "Ruth");
  // Without autosave, the viewer's text is not written over the file just made.
  v().rescanFRTvars(false);
  // The present variable stays first, the new ones follow in the order of the text, and toctitle
  // is not taken.
  EXPECT_EQ(v().allvars(), (std::vector<std::string>{"maintitle", "copiesprinted", "isbn"}));
  // This name has a ready-made value; isbn has none and gets the general placeholder.
  EXPECT_EQ(v().getvar("copiesprinted"), "50");
  EXPECT_EQ(v().getvar("isbn"), "<Type Value Here>");
  v().askVariableName = [] { return std::optional<std::string>("publisher"); };
  v().onzvarAdd({});
  v().onzvarAdd({});  // not twice
  // Three from the rescan and one added by hand; the second call found the name taken.
  EXPECT_EQ(v().allvars().size(), 4u);
  showPage("tb_Peripherals");
  // Edit the last value, Tab: the value stays and the first row is edited.
  GtkTreeView* tv = GTK_TREE_VIEW(v().object("tv_zvarEdit"));
  // Row 3 is the last of the four, the publisher just added.
  GtkTreePath* last = gtk_tree_path_new_from_indices(3, -1);
  // TRUE opens the cell for editing, which creates the entry fetched below from the window's
  // focus.
  gtk_tree_view_set_cursor(tv, last, gtk_tree_view_get_column(tv, 1), TRUE);
  gtk_tree_path_free(last);
  guitesting::pump();
  GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(tv))));
  ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
  // The outer spaces check that the value is stripped on its way into the variable.
  gtk_entry_set_text(GTK_ENTRY(entry), "  Zephyr Press ");
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(entry)));
  key->key.keyval = GDK_KEY_Tab;
  // GTK 3 expects a key event to carry the device it came from, which gdk_event_new leaves unset.
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Delivered straight to the entry, where varEntryKeyPress passes it to on_variables_keypress.
  gtk_widget_event(entry, key);
  gdk_event_free(key);
  // The move to the next row waits in an idle callback, so the loop must run before the cursor is
  // read.
  guitesting::pump();
  EXPECT_EQ(v().getvar("publisher"), "Zephyr Press");
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(tv, &cursor, nullptr);
  ASSERT_TRUE(cursor);
  // From row 3 of 4 the move wraps to (3 + 1) % 4 = 0.
  EXPECT_EQ(gtk_tree_path_get_indices(cursor)[0], 0);
  gtk_tree_path_free(cursor);
  picture(v().mw, "peripherals_page");
}

TEST_F(GtkPeripherals, CopyrightIsTidiedAsTypedAndTheColophonHasADefault) {
  // Setting the value changes the text buffer, so the tidying handler runs as it would on typing:
  // tags go, and (C) and (tm) become signs.
  v().set("txbf_copyright", "<p>(C) 2026 Someone (tm)</p>");
  EXPECT_EQ(heldText(v().get("txbf_copyright")), "© 2026 Someone ™");
  v().set("txbf_colophon", "");
  // The box starts off so that activating it below is a real change and emits the signal; the
  // emptied text is what makes the handler fill in the default.
  v().set("c_colophon", false);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object("c_colophon")), TRUE);
  EXPECT_EQ(heldText(v().get("txbf_colophon")), "\\pc \\zcopyright\n\\pc \\zlicense\n\\b \n\\pc \\zimagecopyrights\n");
}

TEST_F(GtkPeripherals, StudyQuestionBoxesAndTheCreditEntryRunTheirHandlers) {
  v().set("c_kstQuestionsOverview", false);
  v().set("c_kstQuestionsRefs", false);
  // Off first, then on: the second call is sure to be a change, whatever state an earlier test
  // left.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object("c_kstQuestionsNumbered")), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object("c_kstQuestionsNumbered")), TRUE);
  EXPECT_EQ(heldText(v().ui().get("l_kstExample")), kstExample(false, true, false));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object("c_kstQuestionsRefs")), TRUE);
  EXPECT_EQ(heldText(v().ui().get("l_kstExample")), kstExample(false, true, true));
  // Emits the entry's change signal, so the handler replaces the text before the next line reads
  // it.
  gtk_entry_set_text(GTK_ENTRY(v().object("t_plCreditText")), "(C) 2026 Someone");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(v().object("t_plCreditText"))), "© 2026 Someone");
}

TEST_F(GtkPeripherals, TheBorderDialogShowsTheMarkersBorderAndWritesTheAnswer) {
  const std::string mkr = "cat:boxA|esb";
  // The single word All must come back in the dialog as four ticked sides.
  se().setval(mkr, "Border", "All");
  se().setval(mkr, "BorderStyle", "plain");
  se().setval(mkr, "BorderWidth", "1");
  // The dialog works on the editor's current marker, so it has to be set before the dialog is
  // opened.
  se().marker = mkr;
  v().answerDialog = [&](std::string_view dialog) {
    EXPECT_EQ(dialog, "dlg_borders");
    for (std::string_view side : {"c_sbBorder_top", "c_sbBorder_bot", "c_sbBorder_lhs", "c_sbBorder_rhs"})
      EXPECT_TRUE(widgetBoolean(v().ui().get(side))) << side;
    EXPECT_FALSE(v().ui().isSensitive("s_sbBorderLineWidth"));  // a plain line has one width
    EXPECT_TRUE(v().ui().isSensitive("s_sbBorderWidth"));
    // A negative box padding overhangs; inner clears left and right.
    v().ui().set("s_sbBoxPadT", -3);
    int w = 0, h = 0;
    gtk_widget_get_size_request(GTK_WIDGET(v().object("xT")), &w, &h);
    EXPECT_EQ(h, 4);  // 2 pt at 2 px per pt
    // Set through the widget, so its handler runs and the two sides are already cleared on the
    // next line.
    v().ui().set("c_sbBorder_inn", true);
    EXPECT_FALSE(widgetBoolean(v().ui().get("c_sbBorder_lhs")));
    EXPECT_FALSE(widgetBoolean(v().ui().get("c_sbBorder_rhs")));
    v().ui().set("c_boxPadSymmetrical", true);
    // With symmetrical padding the left side takes over the -3 typed for the top.
    EXPECT_EQ(settingText(v().ui().get("s_sbBoxPadL")), "-3");
    v().ui().set("fcb_sbBorderStyle", "double");
    EXPECT_TRUE(v().ui().isSensitive("s_sbBorderLineWidth"));
    picture(GTK_WIDGET(v().object("dlg_borders")), "sidebar_border_dialog");
    gtk_widget_hide(GTK_WIDGET(v().object("dlg_borders")));
    return int(GTK_RESPONSE_OK);
  };
  EXPECT_TRUE(v().sidebarBorderDialog());
  // All less left and right, plus inner, written out as words because it is no longer the full
  // frame.
  EXPECT_EQ(styleValue(mkr, "Border"), "Top Bottom Inner");
  EXPECT_EQ(styleValue(mkr, "BorderStyle"), "double");
  EXPECT_EQ(styleValue(mkr, "BoxLPadding"), "-3");
  // Cancel changes nothing.
  v().answerDialog = [](std::string_view) { return int(GTK_RESPONSE_CANCEL); };
  EXPECT_FALSE(v().sidebarBorderDialog());
  // The value from the accepted run is still there.
  EXPECT_EQ(styleValue(mkr, "Border"), "Top Bottom Inner");
}

TEST_F(GtkPeripherals, TheImageDialogWritesAndRemovesTheImage) {
  const std::string mkr = "cat:boxB|esb";
  se().marker = mkr;
  v().answerDialog = [&](std::string_view) {
    // The argument false selects the foreground image, and the background's frame is hidden with
    // it.
    EXPECT_EQ(heldText(v().ui().get("l_sbFGorBG")), "Sidebar Foreground");
    EXPECT_FALSE(v().ui().isVisible("fr_sbBackground"));
    v().ui().set("lb_sbFilename", "leaf.png");
    v().ui().set("r_sbiPosn_cutout", true);
    v().ui().set("fcb_sbi_posn_cutout", "cl");
    v().ui().set("s_sbiCutoutLines", 3);
    v().ui().set("s_sbi_scaleWidth", 0.5);
    v().ui().set("c_sbi_lockRatio", true);
    picture(GTK_WIDGET(v().object("dlg_SBimage")), "sidebar_image_dialog");
    gtk_widget_hide(GTK_WIDGET(v().object("dlg_SBimage")));
    return int(GTK_RESPONSE_OK);
  };
  EXPECT_TRUE(v().sidebarImageDialog(false));
  EXPECT_EQ(styleValue(mkr, "FgImage"), "leaf.png");
  // The chosen position cl and the 3 cutout lines are joined into one value.
  EXPECT_EQ(styleValue(mkr, "FgImagePos"), "cl3");
  // Only the width was set; the locked ratio gives the height the same factor.
  EXPECT_EQ(styleValue(mkr, "FgImageScale"), "0.5x0.5");
  // OK without a file removes the image.
  v().answerDialog = [&](std::string_view) {
    // The dialog opens with the stored image, which shows that the first answer is read back from
    // the style.
    EXPECT_EQ(heldText(v().ui().get("lb_sbFilename")), "leaf.png");
    v().btn_RemoveSBimage({});
    return int(GTK_RESPONSE_OK);
  };
  EXPECT_TRUE(v().sidebarImageDialog(false));
  // The key must be gone, not merely hold empty text, and the scale has to go with the image.
  EXPECT_TRUE(se().getval(mkr, "FgImage", SettingValue()).isNone());
  EXPECT_TRUE(se().getval(mkr, "FgImageScale", SettingValue()).isNone());
}

TEST_F(GtkPeripherals, TheSidebarButtonsAndTheTextBorderLinkOpenTheirDialogs) {
  se().marker = "cat:boxC|esb";
  std::vector<std::string> seen;
  v().answerDialog = [&](std::string_view dialog) {
    // Records dialog, image label and marker together, so the one comparison at the end checks all
    // three and the order of opening.
    seen.push_back(std::string(dialog) + " " + settingText(v().ui().get("l_sbFGorBG")) + " " +
                   se().marker.value_or(""));
    gtk_widget_hide(GTK_WIDGET(v().object(dialog)));
    return int(GTK_RESPONSE_CANCEL);
  };
  // The handler tells background from foreground by the emitter's id alone, so no widget is needed
  // here.
  v().onSBimageClicked(SignalCall{nullptr, "btn_sbBGIDia", "clicked"});
  v().onSBimageClicked(SignalCall{nullptr, "btn_sbFGIDia", "clicked"});
  v().onSBborderClicked(SignalCall{nullptr, "", "clicked"});
  // The page border link selects the text border's style, then edits its border.
  gboolean stop = FALSE;
  g_signal_emit_by_name(v().object("lb_style_textborder"), "activate-link", "textborder", &stop);
  // A true result tells GTK that the link is handled, so it does not try to open "textborder" as
  // an address.
  EXPECT_TRUE(stop);
  // The border dialog does not touch the image label, so the last two entries still show the text
  // of the foreground dialog before them. Only the last has the marker that the link selected.
  EXPECT_EQ(seen, (std::vector<std::string>{"dlg_SBimage Sidebar Background cat:boxC|esb",
                                            "dlg_SBimage Sidebar Foreground cat:boxC|esb",
                                            "dlg_borders Sidebar Foreground cat:boxC|esb",
                                            "dlg_borders Sidebar Foreground textborder"}));
}

// ---- the viewer's variables button, the included PDFs, the Strong's titles and the catalogue ----

TEST_F(GtkPeripherals, TheVariablesButtonShowsOnAnUnlockedFrontMatterAndFillsTheTable) {
  fs::path frt = cfgDir() / "FRTlocal.sfm";
  fs::create_directories(frt.parent_path());
  markweft::writeFileAtomically(frt, "\\id FRT\n\\mt1 \\zvar|maintitle\\*\n\\pc \\zvar|printer\\*\n");
  v().clearvars();
  // Off at first, so that the check after the click shows the button turning it on.
  v().set("c_frontmatter", false);
  // The viewer's text buffers have to exist before a page can be loaded into them.
  if (v().buf.empty()) v().prepareViewerPages();
  struct Case {
    int page;
    bool locked;
    bool shown;
  };
  // Front matter is tried unlocked and locked, then two other pages unlocked: the button needs
  // both the right page and no lock.
  for (Case c : {Case{viewerpage::FrontMatter, false, true}, Case{viewerpage::FrontMatter, true, false},
                 Case{viewerpage::AdjList, false, false}, Case{viewerpage::XeTeXlog, false, false}}) {
    v().set("t_invisiblePassword", c.locked ? "1B0C2L2PlpHlcYnY0EgItt==" : "");
    v().loadViewerPage(c.page, true);
    EXPECT_EQ(v().ui().isVisible("btn_editZvars"), c.shown) << c.page << " locked " << c.locked;
  }
  // The lock is lifted again, for the click below and for the tests that follow.
  v().set("t_invisiblePassword", "");
  showPage("tb_Viewer");
  v().loadViewerPage(viewerpage::FrontMatter, true);
  ASSERT_TRUE(gtk_widget_get_visible(GTK_WIDGET(v().object("btn_editZvars"))));
  picture(v().mw, "viewer_front_matter_buttons");
  // The click runs editZvarsClicked: it rescans the front matter, switches to the Peripherals page
  // and turns c_frontmatter on.
  gtk_button_clicked(GTK_BUTTON(v().object("btn_editZvars")));
  guitesting::pump();
  EXPECT_EQ(v().allvars(), (std::vector<std::string>{"maintitle", "printer"}));
  EXPECT_EQ(v().getvar("printer"), "<Type Value Here>");
  EXPECT_TRUE(truthy(v().get("c_frontmatter")));
  GtkNotebook* main = GTK_NOTEBOOK(v().object("nbk_Main"));
  EXPECT_EQ(gtk_notebook_get_nth_page(main, gtk_notebook_get_current_page(main)),
            GTK_WIDGET(v().object("tb_Peripherals")));
}

TEST_F(GtkPeripherals, PdfsBeforeAndAfterTheTextArePickedOnThePeripheralsPage) {
  GtkWidget* page = GTK_WIDGET(v().object("tb_Peripherals"));
  for (auto [grid, button, label] : {std::tuple{"gr_importFrontPDF", "btn_selectFrontPDFs", "lb_inclFrontMatter"},
                                     std::tuple{"gr_importBackPDF", "btn_selectBackPDFs", "lb_inclBackMatter"}}) {
    GtkWidget* g = GTK_WIDGET(v().object(grid));
    ASSERT_TRUE(g && GTK_IS_GRID(g)) << grid;
    // The lookup by id works wherever a widget sits, so its place on the page is checked
    // separately.
    EXPECT_TRUE(gtk_widget_is_ancestor(g, page)) << grid;
    EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(v().object(button)), g)) << button;
    EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(v().object(label)), g)) << label;
    EXPECT_TRUE(v().ui().isVisible(grid)) << grid;
  }
  // The boxes make their pickers usable.
  for (auto [box, button] : {std::pair{"c_inclFrontMatter", "btn_selectFrontPDFs"},
                             std::pair{"c_inclBackMatter", "btn_selectBackPDFs"}}) {
    for (bool on : {true, false}) {
      // Toggled through the widget so that its handler runs. The loop ends with the box off, which
      // the check after the file choice below builds on.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object(box)), on);
      EXPECT_EQ(v().ui().isSensitive(button), on) << box << " " << on;
    }
  }
  // Choosing the files turns the box on and names them.
  fs::path front = cfgDir() / "front.pdf";
  fs::copy_file(testsupport::sourceDir() / "data/PDFassets/reference/OrnamentsCatalogue.pdf", front,
                fs::copy_options::overwrite_existing);
  std::vector<std::string> titles;
  // Gives the same file for both choosers and keeps their titles, which tell the two requests
  // apart.
  v().answerFileChooser = [&](const FileChooserRequest& req) -> std::optional<std::vector<fs::path>> {
    titles.push_back(req.title);
    return std::vector<fs::path>{front};
  };
  gtk_button_clicked(GTK_BUTTON(v().object("btn_selectFrontPDFs")));
  gtk_button_clicked(GTK_BUTTON(v().object("btn_selectBackPDFs")));
  v().answerFileChooser = nullptr;
  EXPECT_EQ(titles, (std::vector<std::string>{"Select one or more PDF(s) for FRONT matter",
                                              "Select one or more PDF(s) for BACK matter"}));
  for (std::string_view id : {"c_inclFrontMatter", "c_inclBackMatter"}) EXPECT_TRUE(truthy(v().get(id))) << id;
  EXPECT_EQ(heldText(v().ui().get("lb_inclFrontMatter")), "front.pdf");
  EXPECT_EQ(heldText(v().ui().get("lb_inclBackMatter")), "front.pdf");
  // The tab's title turns to this colour through markup. get_label returns the markup, whereas
  // get_text would leave it out.
  EXPECT_NE(std::string(gtk_label_get_label(GTK_LABEL(v().object("lb_Peripherals")))).find("#0000CD"),
            std::string::npos);
  showPage("tb_Peripherals");
  picture(v().mw, "peripherals_included_pdfs");
  // Switched off again, so that the shared window does not go on including these files.
  for (std::string_view id : {"c_inclFrontMatter", "c_inclBackMatter"}) v().set(id, false);
}

TEST_F(GtkPeripherals, TheStrongsDialogListsTheIndexTitlesForEditing) {
  // Set before the dialog opens, to show that the titles added there do not replace a value
  // already chosen.
  v().setvar("greek_section_title", "Grec", VarSet::Strongs);
  v().answerDialog = [&](std::string_view dialog) {
    EXPECT_EQ(dialog, "dlg_strongsGenerate");
    // Each title with what it prints as; one already set keeps its value.
    EXPECT_EQ(v().allvars(VarSet::Strongs), (std::vector<std::string>{"greek_section_title", "index_book_title",
                                                                      "hebrew_section_title", "reverse_index_title"}));
    EXPECT_EQ(v().getvar("greek_section_title", "", VarSet::Strongs), "Grec");
    EXPECT_EQ(v().getvar("index_book_title", "", VarSet::Strongs), "Strong's Index");
    // Editing a value cell changes that variable, never a front-matter one.
    gtk_widget_show(GTK_WIDGET(v().object("dlg_strongsGenerate")));
    GObject* cell = v().object("cr_strvar_value");
    EXPECT_TRUE(GTK_IS_CELL_RENDERER_TEXT(cell));
    // Path "1" is the second row, index_book_title. The signal comes from the renderer itself,
    // which is how onvarEdit knows to write to the Strong's variables.
    g_signal_emit_by_name(cell, "edited", "1", "  Index of Words ");
    picture(GTK_WIDGET(v().object("dlg_strongsGenerate")), "strongs_dialog");
    gtk_widget_hide(GTK_WIDGET(v().object("dlg_strongsGenerate")));
    return int(GTK_RESPONSE_CANCEL);
  };
  // Empties the front matter's variables, so that one written there by mistake would show in the
  // check below.
  v().clearvars();
  v().onGenerateStrongsClicked({});
  // The edit was written as it was made, so cancelling the dialog does not take it back.
  EXPECT_EQ(v().getvar("index_book_title", "", VarSet::Strongs), "Index of Words");
  EXPECT_TRUE(v().allvars().empty());
  // The table must show the very store that the variables are kept in, or edits would not reach
  // them.
  EXPECT_EQ(GTK_TREE_MODEL(v().object("ls_strvarList")),
            gtk_tree_view_get_model(GTK_TREE_VIEW(v().object("tv_strvarEdit"))));
  // Its values are shown in the text boxes' font, as the front matter's are.
  v().set("bl_fontR", FontRef("DejaVu Serif"));
  v().set("s_viewEditFontSize", 14);
  v().setEntryBoxFont();
  auto font = [](std::string_view id) {
    // g_object_get returns a copy of the string, which is freed after it has been put into out.
    gchar* f = nullptr;
    g_object_get(v().object(id), "font", &f, nullptr);
    std::string out = f ? f : "";
    g_free(f);
    return out;
  };
  EXPECT_NE(font("cr_strvar_value").find("DejaVu Serif"), std::string::npos) << font("cr_strvar_value");
  EXPECT_NE(font("cr_strvar_value").find("14"), std::string::npos) << font("cr_strvar_value");
  EXPECT_EQ(font("cr_strvar_value"), font("cr_zvar_value"));
}

TEST_F(GtkPeripherals, TheOrnamentsCatalogueOpensInThePreviewOrOnTheDesktop) {
  showPage("tb_Peripherals");
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(v().object("tb_Peripherals")));
  // Scrolls to the bottom of the page, so that the links are in the picture.
  gtk_adjustment_set_value(down, gtk_adjustment_get_upper(down));
  EXPECT_TRUE(v().ui().isVisible("lb_ornaments_cat"));  // level 6
  picture(v().mw, "peripherals_links");
  std::vector<fs::path> opened;
  v().desktopOpener = [&](const fs::path& p) { opened.push_back(p); };
  // The Peripherals page's link shows it in the preview's manual tab.
  std::string mode = v().showPDFmode;
  v().showPDFmode = "preview";
  gboolean stop = FALSE;
  g_signal_emit_by_name(v().object("lb_ornaments_cat"), "activate-link", "ornaments", &stop);
  // True means the handler took the link, so GTK opens nothing by itself.
  EXPECT_TRUE(stop);
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(v().pdf_viewer());
  EXPECT_TRUE(v().pdf_viewer()->tabVisible("manual"));
  ASSERT_TRUE(v().pdf_viewer()->viewer("manual"));
  EXPECT_EQ(v().pdf_viewer()->viewer("manual")->fname().filename(), "OrnamentsCatalogue.pdf");
  // The border dialog's link, or a window that shows no preview, opens it on the desktop.
  stop = FALSE;
  g_signal_emit_by_name(v().object("lb_openOrnamentsCatalog"), "activate-link", "ornaments", &stop);
  v().showPDFmode = "sysviewer";
  g_signal_emit_by_name(v().object("lb_ornaments_cat"), "activate-link", "ornaments", &stop);
  // One comes from the dialog's link, although the mode was still preview, and one from the page's
  // link after the mode changed.
  ASSERT_EQ(opened.size(), 2u);
  for (const fs::path& p : opened) EXPECT_EQ(p.filename(), "OrnamentsCatalogue.pdf");
  // Every set the border dialog offers is in the catalogue.
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  // The final "-" sends the text to standard output, where it is captured; messages on the error
  // stream are dropped.
  std::string text = checkoutput({"pdftotext", "-enc", "UTF-8", opened[0].string(), "-"}, std::nullopt, o);
  GtkTreeModel* sets = gtk_combo_box_get_model(GTK_COMBO_BOX(v().object("fcb_sbBorderOrnament")));
  int n = 0;
  GtkTreeIter it;
  int idColumn = gtk_combo_box_get_id_column(GTK_COMBO_BOX(v().object("fcb_sbBorderOrnament")));
  // Walks the combo box's own model, so a set added there without an entry in the catalogue fails
  // here.
  for (bool ok = gtk_tree_model_get_iter_first(sets, &it); ok; ok = gtk_tree_model_iter_next(sets, &it), ++n) {
    gchar* id = nullptr;
    gtk_tree_model_get(sets, &it, idColumn, &id, -1);
    EXPECT_NE(text.find(std::string("\\BorderRef ") + id), std::string::npos) << id;
    g_free(id);
  }
  // Also guards the loop: with an empty model it would have checked nothing and passed.
  EXPECT_EQ(n, 3);
  v().showPDFmode = mode;
  v().desktopOpener = nullptr;
}

TEST_F(GtkPeripherals, TheTechnicalReferenceOpensInThePreviewOrOnTheDesktop) {
  showPage("tb_Peripherals");
  EXPECT_TRUE(v().ui().isVisible("lb_tech_ref"));
  std::vector<fs::path> opened;
  v().desktopOpener = [&](const fs::path& p) { opened.push_back(p); };
  // With the preview shown it opens in the preview's manual tab, as spreads.
  std::string mode = v().showPDFmode;
  v().showPDFmode = "preview";
  gboolean stop = FALSE;
  g_signal_emit_by_name(v().object("lb_tech_ref"), "activate-link", "techref", &stop);
  EXPECT_TRUE(stop);
  EXPECT_TRUE(opened.empty());
  ASSERT_TRUE(v().pdf_viewer());
  EXPECT_TRUE(v().pdf_viewer()->tabVisible("manual"));
  ASSERT_TRUE(v().pdf_viewer()->viewer("manual"));
  EXPECT_EQ(v().pdf_viewer()->viewer("manual")->fname().filename(), "VellumixTechRef.pdf");
  // The catalogue turns this setting off, the reference turns it on.
  EXPECT_TRUE(truthy(v().get("c_bkView", false)));
  // A window that shows no preview opens it on the desktop.
  v().showPDFmode = "sysviewer";
  stop = FALSE;
  g_signal_emit_by_name(v().object("lb_tech_ref"), "activate-link", "techref", &stop);
  EXPECT_TRUE(stop);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].filename(), "VellumixTechRef.pdf");
  EXPECT_TRUE(fs::is_regular_file(opened[0])) << opened[0];
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  std::string text = checkoutput({"pdftotext", "-enc", "UTF-8", opened[0].string(), "-"}, std::nullopt, o);
  // Shows that the file has readable text, not just the right name.
  EXPECT_NE(text.find("Every setting"), std::string::npos);
  v().showPDFmode = mode;
  v().desktopOpener = nullptr;
}

// The sample project printed with the same pages chosen before and after
// the text: the print begins and ends with them.
TEST(GtkIncludedPdfs, ThePagesChosenBeforeAndAfterTheTextArePrinted) {
  // A project tree and window of its own keep this print apart from the shared window.
  fs::path tmp = testsupport::sampleTree("gtkinclpdfs");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->set("r_book", "single");
  view->set("ecb_book", "JON");
  fs::path front = fs::path(view->project->srcPath(view->cfgid)) / "front.pdf";
  // The configuration's folder may not exist yet, and the copy would then fail.
  fs::create_directories(front.parent_path());
  fs::copy_file(testsupport::sourceDir() / "data/PDFassets/reference/OrnamentsCatalogue.pdf", front,
                fs::copy_options::overwrite_existing);
  // Both pickers get the same file, so the same word can be looked for at both ends of the print.
  view->answerFileChooser = [&](const FileChooserRequest&) -> std::optional<std::vector<fs::path>> {
    return std::vector<fs::path>{front};
  };
  gtk_button_clicked(GTK_BUTTON(view->object("btn_selectFrontPDFs")));
  gtk_button_clicked(GTK_BUTTON(view->object("btn_selectBackPDFs")));
  view->answerFileChooser = nullptr;
  fs::path pdf = fixtures::printFromWindow(*view);
  // An empty path means that the print gave no file, so the checks below would have nothing to
  // read.
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  std::vector<pdftext::Word> words = pdftext::pdfWords(pdf);
  ASSERT_FALSE(words.empty());
  // The words come in page order, so the last one is on the last page that has text.
  int last = words.back().page;
  auto onPage = [&](int page, std::string_view text) {
    return std::any_of(words.begin(), words.end(), [&](const auto& w) { return w.page == page && w.text == text; });
  };
  EXPECT_TRUE(onPage(1, "Catalogue"));
  EXPECT_TRUE(onPage(last, "Catalogue"));
  // Only one page was put in front; without this check a word that runs through the whole print
  // would pass the two above.
  EXPECT_FALSE(onPage(2, "Catalogue"));
  // The book's text may begin on either page after the inserted one.
  EXPECT_TRUE(onPage(2, "Jonah") || onPage(3, "Jonah"));
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  // Writes page images for looking at by eye; their content is not checked here.
  checkoutput({"pdftoppm", "-r", "60", "-png", pdf.string(),
               (fs::path(testsupport::binaryDir()) / "screenshots" / "included_pdfs_print").string()},
              std::nullopt, o);
}

}  // namespace
}  // namespace vellumix
