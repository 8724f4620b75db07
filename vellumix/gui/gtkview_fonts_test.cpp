// The Fonts and scripts page under the virtual display: the font chooser,
// its feature dialog, the script and hyphenation handlers, and a print
// with the font chosen in the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/services/font.h"
#include "vellumix/services/runner.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/windowlogic/fontfeatures.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Returns null both when the setting holds something other than a font and when it holds an empty
// font pointer, so tests can assert on the result before reading its fields. An unset value,
// SettingValue(), gives null as well.
FontRefPtr fontIn(const SettingValue& v) {
  auto p = std::get_if<FontRefPtr>(&v.variant());
  return p ? *p : nullptr;
}

// Each test gets its own window. out_ is declared before w_ because members are destroyed in
// reverse order, so the stream handed to the window is still there while the window goes away.
class FontPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp makes gtest leave out the test body too. That matters because w_.view is
    // still empty at this point, and v() would dereference it.
    if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
    // The chooser tests look for given families and faces, so the installed fonts must have been
    // read before the window opens.
    getfontcache().wait();
    w_ = fixtures::openFixtureWindow(out_);
    setupDigits(*w_.view);
  }
  // Valid only while w_.view is set. A test that resets the view must not call this afterwards.
  GtkViewModel& v() { return *w_.view; }
  std::ostringstream out_;
  fixtures::FixtureWindow w_;
};

// The events are pumped between showing and capturing, so that GTK has drawn the dialog by the
// time the picture is taken. Callers use it from inside an answerDialog callback, where the dialog
// is already filled in.
void shoot(GtkViewModel& v, std::string_view dialog, const std::string& name) {
  GtkWidget* dlg = GTK_WIDGET(v.object(dialog));
  gtk_widget_show_all(dlg);
  guitesting::pump();
  guitesting::screenshot(dlg, name);
}

// Three passes over one button: OK with Bold Italic writes the font, Cancel leaves that font in
// place, and OK with artificial styling writes the features. Each pass starts from what the one
// before left in bl_fontExtraR, so their order matters.
TEST_F(FontPage, ChooserStartsOnTheRegularFamilyAndWritesTheChosenFace) {
  v().set("bl_fontR", FontRef("TeX Gyre Pagella"));
  std::vector<std::string> seen;
  // Takes the user's place: it runs during chooseFont, and its return value is the dialog's
  // response. The controls are checked in here because this is when they hold the chooser's
  // starting values.
  v().answerDialog = [&](std::string_view dialog) {
    seen.emplace_back(dialog);
    // Only bl_fontR was given a font, while the button being changed is bl_fontExtraR, so this
    // selection has to come from the regular font.
    EXPECT_EQ(v()._getSelectedFont().first, "TeX Gyre Pagella");
    // A family with all four faces is shown bold.
    GtkTreeModel* m = nullptr;
    GtkTreeIter it;
    int weight = 0;
    // Column 1 of the family list holds the weight. With no row selected, weight stays 0 and the
    // expectation below fails instead of reading an unset iterator.
    if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(v().object("tv_fontFamily"))), &m,
                                        &it))
      gtk_tree_model_get(m, &it, 1, &weight, -1);
    EXPECT_EQ(weight, 700);
    EXPECT_EQ(settingText(v().ui().get("fcb_fontdigits")), "Default");
    EXPECT_EQ(settingText(v().ui().get("s_fontExtend")), "1");
    EXPECT_FALSE(truthy(v().ui().get("c_fontFake")));
    EXPECT_FALSE(v().ui().isSensitive("s_fontBold"));
    EXPECT_EQ(settingText(v().ui().get("fcb_fontFaces")), "Regular");  // the first face
    shoot(v(), dialog, "font-chooser");
    // A face other than the starting one is picked, so the bold and italic flags checked later can
    // only come from this choice.
    v().ui().set("fcb_fontFaces", std::string("Bold Italic"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  ASSERT_TRUE(v().chooseFont("bl_fontExtraR"));
  EXPECT_EQ(seen, std::vector<std::string>{"dlg_fontChooser"});
  FontRefPtr f = fontIn(v().get("bl_fontExtraR"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "TeX Gyre Pagella");
  EXPECT_TRUE(f->isBold);
  EXPECT_TRUE(f->isItalic);

  // Cancel writes nothing; fake bold 0 and slant 0.2 keep only the slant.
  v().answerDialog = [&](std::string_view) { return static_cast<int>(GTK_RESPONSE_CANCEL); };
  EXPECT_FALSE(v().chooseFont("bl_fontExtraR"));
  // Still bold from the first pass, which shows that the cancelled chooser did not touch the
  // setting.
  EXPECT_TRUE(fontIn(v().get("bl_fontExtraR"))->isBold);
  v().answerDialog = [&](std::string_view) {
    // The font being changed is Bold Italic by now, so the face is put back to Regular; the empty
    // style expected at the end depends on it.
    v().ui().set("fcb_fontFaces", std::string("Regular"));
    v().ui().set("c_fontFake", true);
    v().ui().set("s_fontBold", std::string("0"));
    v().ui().set("s_fontItalic", std::string("0.2"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  ASSERT_TRUE(v().chooseFont("bl_fontExtraR"));
  f = fontIn(v().get("bl_fontExtraR"));
  // A strength of 0 adds no embolden feature at all, rather than one with the value 0. The same
  // goes for extend, which this pass leaves alone: only slant is present.
  EXPECT_FALSE(f->feats.get("embolden"));
  ASSERT_TRUE(f->feats.get("slant"));
  EXPECT_EQ(featValueText(*f->feats.get("slant")), "0.2");
  EXPECT_FALSE(f->feats.get("extend"));
  // A missing style and an empty one both count as regular here.
  EXPECT_EQ(f->style.value_or(""), "");
}

// The chooser opens on the face of the font it changes: the regular face
// (whatever the family calls it) for a font without a style.
TEST_F(FontPage, ChooserOpensOnTheFaceOfTheFontItChanges) {
  // The first two rows show why the face can't be matched by a fixed name: DejaVu Serif calls its
  // regular face Book, TeX Gyre Pagella calls it Regular. The third has a style of its own, which
  // must win.
  const struct {
    const char* button;
    FontRef font;
    const char* face;
  } cases[] = {
      {"bl_fontR", FontRef("DejaVu Serif"), "Book"},
      {"bl_fontR", FontRef("TeX Gyre Pagella"), "Regular"},
      {"bl_fontB", FontRef("DejaVu Serif", std::string("Bold")), "Bold"},
  };
  for (const auto& c : cases) {
    v().set(c.button, c.font);
    // Starts empty for each case, so a chooser that never asked for an answer fails the comparison
    // instead of passing on the previous case's face.
    std::string shown;
    v().answerDialog = [&](std::string_view) {
      shown = settingText(v().ui().get("fcb_fontFaces"));
      return static_cast<int>(GTK_RESPONSE_CANCEL);
    };
    // The result is ignored because the callback cancels; only the face on show when the dialog
    // opened counts.
    v().chooseFont(c.button);
    EXPECT_EQ(shown, c.face) << c.font.name;
  }
}

TEST_F(FontPage, RefreshFillsTheFamilyListFromAWorker) {
  GtkTreeModel* store = GTK_TREE_MODEL(v().object("ls_font"));
  // Emptied first, so any rows found at the end were put there by the refresh and not by the
  // window's start.
  gtk_list_store_clear(GTK_LIST_STORE(store));
  gtk_button_clicked(GTK_BUTTON(v().object("btn_refreshFonts")));
  // The handler returned at once; the worker reports back through the idle queue.
  for (int i = 0; i < 600 && v().fontListPending(); ++i) {
    guitesting::pump();
    g_usleep(50000);
  }
  guitesting::pump();
  EXPECT_FALSE(v().fontListPending());
  EXPECT_GT(gtk_tree_model_iter_n_children(store, nullptr), 0);
}

// Passing means getting to the end without a crash: there is no window left to query. The rounds
// below give the worker about 5 seconds (100 times 50 ms) to finish and report.
TEST_F(FontPage, AWindowClosedWhileTheListIsReadLetsTheWorkerEndQuietly) {
  gtk_button_clicked(GTK_BUTTON(v().object("btn_refreshFonts")));
  // Makes sure the worker was still pending when the window goes; otherwise the test would not
  // exercise the late report.
  EXPECT_TRUE(v().fontListPending());
  w_.view.reset();
  // The worker finds no window to report to; nothing runs on a window that is gone.
  for (int i = 0; i < 100; ++i) {
    guitesting::pump();
    g_usleep(50000);
  }
  SUCCEED();
}

TEST_F(FontPage, ScriptSetsTheLineBreakLocale) {
  // The rows are set here so that the codes used below exist whatever list the fixture window
  // starts with.
  v().ui().setRows("fcb_script", {{"Hang", "Hangul"}, {"Jpan", "Japanese"}, {"Kore", "Korean"}, {"Latn", "Latin"},
                                  {"Mymr", "Myanmar"}});
  const struct {
    std::string script, locale;
    bool on;
  } cases[] = {{"Hang", "zh", true}, {"Jpan", "ja", true}, {"Kore", "ko", true}, {"Latn", "", false}};
  // Latn comes last on purpose: it leaves the locale empty, and the loadingConfig check after the
  // loop relies on that starting value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    v().set("fcb_script", c.script);
    v().onScriptChanged({});
    EXPECT_EQ(settingText(v().get("t_linebreaklocale")), c.locale);
    EXPECT_EQ(truthy(v().get("c_linebreakon")), c.on);
  }
  // While a configuration is loading, the handler must not replace the locale. Hang would
  // otherwise fill it in, so a locale that is still empty shows the guard at work.
  v().loadingConfig = true;
  v().set("fcb_script", std::string("Hang"));
  v().onScriptChanged({});
  EXPECT_EQ(settingText(v().get("t_linebreaklocale")), "");
  v().loadingConfig = false;
  // Only a script with its own settings makes the settings button usable.
  v().set("fcb_script", std::string("Latn"));
  v().onScriptChanged({});
  EXPECT_FALSE(v().ui().isSensitive("btn_scrsettings"));
  v().set("fcb_script", std::string("Mymr"));
  v().onScriptChanged({});
  EXPECT_TRUE(v().ui().isSensitive("btn_scrsettings"));
  // Set up before the handler is called, since the dialog has to be answered while that call is
  // still running. The returned record is read afterwards.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_CANCEL);
  v().onScrSettingsClicked({});
  EXPECT_TRUE(seen->answered);
  EXPECT_EQ(seen->title, "Mymr Script Settings");
}

// The rule works in one direction, at the moment hyphenation goes on. Letter spacing turned back
// on later stays on when hyphenation goes off.
TEST_F(FontPage, HyphenationTurnsLetterSpacingOff) {
  v().set("c_hyphenate", false);
  v().set("c_letterSpacing", true);
  v().set("c_hyphenate", true);  // the check's own handler runs
  guitesting::pump();
  EXPECT_FALSE(truthy(v().get("c_letterSpacing")));
  v().set("c_letterSpacing", true);
  v().set("c_hyphenate", false);
  EXPECT_TRUE(truthy(v().get("c_letterSpacing")));
}

TEST_F(FontPage, HyphenationDialogWithoutSyllableRulesKeepsThatBoxOff) {
  v().set("fcb_script", std::string("Latn"), {.skipmissing = true});
  // Turned on beforehand, so the final check proves that the box was cleared. The dialog is
  // cancelled, so the clearing does not depend on pressing OK.
  v().set("c_addSyllableBasedHyphens", true);
  v().answerDialog = [&](std::string_view dialog) {
    EXPECT_EQ(dialog, "dlg_createHyphenList");
    EXPECT_FALSE(v().ui().isSensitive("c_addSyllableBasedHyphens"));
    shoot(v(), dialog, "hyphenation-dialog");
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  v().onGenerateHyphenationListClicked({});
  EXPECT_FALSE(truthy(v().get("c_addSyllableBasedHyphens")));
}

TEST_F(FontPage, HyphenationListReplacedAndReportedEvenWithoutHostList) {
  // The fixture host project has no hyphenated-word list.
  v().hyphenation = std::make_shared<Hyphenation>(std::vector<std::string>{"to-geth-er"});
  v().answerDialog = [&](std::string_view) { return static_cast<int>(GTK_RESPONSE_OK); };
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onGenerateHyphenationListClicked({});
  EXPECT_TRUE(seen->answered);
  EXPECT_FALSE(seen->text.empty());
  ASSERT_TRUE(v().hyphenation);
  EXPECT_EQ(v().hyphenation->len(), 0u);
}

TEST_F(FontPage, FailedSwitchAsksForFonts) {
  v().labelFontButtonsUnset();
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(v().object("bl_fontBI"))), "Select font...");
}

TEST_F(FontPage, EntryBoxFontFollowsTheRegularFont) {
  v().set("bl_fontR", SettingValue());
  // Without a regular font there is no description at all, rather than one naming just the
  // fallback family.
  EXPECT_FALSE(v().entryBoxFontDescription());
  v().set("bl_fontR", FontRef("DejaVu Serif"));
  v().set("s_viewEditFontSize", std::string("14"));
  auto d = v().entryBoxFontDescription();
  ASSERT_TRUE(d);
  EXPECT_NE(d->find("DejaVu Serif"), std::string::npos) << *d;
  EXPECT_NE(d->find(std::string(EntryFallbackFamily)), std::string::npos) << *d;
  EXPECT_NE(d->find("14"), std::string::npos) << *d;
  v().setEntryBoxFont();  // applies without complaint
}

// The second half starts with the fallback on, as the first half left it, so finding it off at the
// end is the work of the second call.
TEST_F(FontPage, MissingCharactersSwitchTheFallbackFont) {
  v().set("bl_fontR", FontRef("TeX Gyre Pagella"));
  v().set("r_book", std::string("single"), {.skipmissing = true});
  // The glossary brackets are not in the face: the fallback goes on, silently.
  v().set("fcb_glossaryMarkupStyle", std::string("fb"));
  v().set("c_useFallbackFont", false);
  std::vector<std::string> missing = v().onFindMissingCharsClicked();
  EXPECT_FALSE(missing.empty());
  EXPECT_TRUE(truthy(v().get("c_useFallbackFont")));
  EXPECT_NE(v().ui().tooltip("t_missingChars").find("\\u2e24 \\u2e25"), std::string::npos)
      << v().ui().tooltip("t_missingChars");
  // Everything covered: the fallback goes off and the user is told.
  v().set("fcb_glossaryMarkupStyle", std::string("ai"));
  v().set("bl_fontR", FontRef("Noto Serif"));
  // Only the second call gets a dialog answer prepared, because only the case where nothing is
  // missing speaks to the user.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  missing = v().onFindMissingCharsClicked();
  EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
  EXPECT_FALSE(truthy(v().get("c_useFallbackFont")));
  EXPECT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "FYI: The Regular font already supports all the characters in the text.");
  EXPECT_EQ(seen->secondary, "A fallback font is not required so\nthe 'Use Fallback Font' option will be disabled.");
}

TEST_F(FontPage, ProjectWithoutRegularFontGetsTheHostDefault) {
  v().set("bl_fontR", SettingValue());
  v().updateFonts();
  FontRefPtr f = fontIn(v().get("bl_fontR"));
  ASSERT_TRUE(f);
  // The host's default font: its language data names DejaVu Serif the default.
  EXPECT_EQ(f->name, v()._getLmoSettings()->get("DefaultFont").value_or(""));
  EXPECT_EQ(f->name, "DejaVu Serif");
  // A regular font already set stays.
  v().set("bl_fontR", FontRef("TeX Gyre Pagella"));
  v().updateFonts();
  EXPECT_EQ(fontIn(v().get("bl_fontR"))->name, "TeX Gyre Pagella");
}

TEST_F(FontPage, RadioButtonSetsItsGroup) {
  GObject* multiple = v().object("r_book_multiple");
  ASSERT_TRUE(multiple);
  // Turned on, moved away with the group set to single, then turned on again, so the button is
  // active whichever choice the fixture began with.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(multiple), TRUE);
  v().set("r_book", std::string("single"), {.skipmissing = true});
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(multiple), TRUE);
  SignalCall call;
  call.emitter = multiple;
  call.emitterId = "r_book_multiple";
  // The flag is cleared after the toggles above, which may have set it themselves. What isChanged
  // shows at the end is then due to the direct handler call.
  v().changed(false);
  v().onRadioChanged(call);
  // The group and its value both come from the emitter's id: r_book_multiple sets r_book to
  // multiple.
  EXPECT_EQ(settingText(v().get("r_book")), "multiple");
  EXPECT_TRUE(v().isChanged);
}

// Clicking a radio button of a setting runs the radio handler from the UI
// definition: its group's dependent controls follow, and the configuration
// is marked changed.
TEST_F(FontPage, RadioButtonsOfTheWindowRunTheRadioHandler) {
  const struct {
    const char* before;
    const char* click;
    const char* dependant;  // sensitive exactly while `click` is on
  } cases[] = {
      {"r_border_page", "r_border_pdf", "btn_selectPageBorderPDF"},
      {"r_decorator_file", "r_decorator_ayah", "c_decorator_endayah"},
      {"r_sectHead_dynamic", "r_sectHead_legacy", "btn_selectSectionHeaderPDF"},
      {"r_hdrLeft_Pri", "r_hdrLeft_Sec", nullptr},
      {"r_when2processScript_before", "r_when2processScript_after", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.click);
    ASSERT_TRUE(v().object(c.click));
    // Going to the clicked button and back to the other one makes the second step a real change
    // even if the fixture had it active already. For the first case: r_border_pdf on,
    // r_border_page on, and btn_selectPageBorderPDF must be insensitive.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object(c.click)), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object(c.before)), TRUE);
    guitesting::pump();
    if (c.dependant) {
      EXPECT_FALSE(v().ui().isSensitive(c.dependant));
    }
    // Cleared only after the preparation, so the flag checked below comes from the one click that
    // follows.
    v().changed(false);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object(c.click)), TRUE);
    guitesting::pump();
    if (c.dependant) {
      EXPECT_TRUE(v().ui().isSensitive(c.dependant));
    }
    EXPECT_TRUE(v().isChanged);
  }
}

// A font chosen while the installed fonts are still being listed: the fonts
// that follow it come when the list is there, and not for a configuration
// opened meanwhile.
TEST_F(FontPage, FontsThatFollowTheRegularOneWaitForTheFontList) {
  bool listed = false;
  // Decides in place of the real font list whether listing is done. It refers to a local variable
  // while the window outlives the test body, which is why it is reset on the last line.
  v().fontsListedProbe = [&] { return listed; };
  v().set("bl_fontR", FontRef("TeX Gyre Pagella"));
  v().set("bl_fontB", SettingValue());
  v().onFontChanged("bl_fontR");
  EXPECT_EQ(v().fontActionsWaiting(), 1u);
  EXPECT_FALSE(fontIn(v().get("bl_fontB")));
  // Running the queue too early must keep the action, not drop it or carry it out.
  v().runFontActions();
  EXPECT_EQ(v().fontActionsWaiting(), 1u) << "still listing";
  listed = true;
  v().runFontActions();
  EXPECT_EQ(v().fontActionsWaiting(), 0u);
  FontRefPtr bold = fontIn(v().get("bl_fontB"));
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->name, "TeX Gyre Pagella");
  EXPECT_TRUE(bold->isBold);

  listed = false;
  v().set("bl_fontB", SettingValue());
  v().onFontChanged("bl_fontR");
  // The action was queued under this configuration id. Changing the id before the queue runs makes
  // the action stale: it leaves the queue, so the count is 0, but sets no bold font. The id is
  // restored before the checks.
  const auto open = v().cfgid;
  v().cfgid = "Another";
  listed = true;
  v().runFontActions();
  v().cfgid = open;
  EXPECT_EQ(v().fontActionsWaiting(), 0u);
  EXPECT_FALSE(fontIn(v().get("bl_fontB"))) << "dropped: another configuration was open";
  v().fontsListedProbe = nullptr;
}

// The text direction offers its three choices, starts left to right, and
// a change to right to left binds the book on the right.
TEST_F(FontPage, TextDirectionListAndBinding) {
  std::vector<std::string> ids;
  for (const auto& row : v().ui().rows("fcb_textDirection")) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"ltr", "rtl", "ttb"}));
  EXPECT_EQ(settingText(v().get("fcb_textDirection")), "ltr");
  // Turned off first, so the check being on after the switch to rtl is the direction's doing.
  // Going back to ltr must clear it again.
  v().set("c_RTLbookBinding", false);
  v().set("fcb_textDirection", std::string("rtl"));
  guitesting::pump();
  EXPECT_TRUE(truthy(v().get("c_RTLbookBinding")));
  v().set("fcb_textDirection", std::string("ltr"));
  guitesting::pump();
  EXPECT_FALSE(truthy(v().get("c_RTLbookBinding")));
}

TEST_F(FontPage, PageScreenshot) {
  GtkWidget* page = GTK_WIDGET(v().object("tb_Font"));
  ASSERT_TRUE(page);
  GtkWidget* top = gtk_widget_get_toplevel(page);
  GtkWidget* nb = gtk_widget_get_parent(page);
  // Brings the page to the front when its parent is a notebook, since the capture is of the whole
  // toplevel window.
  if (GTK_IS_NOTEBOOK(nb)) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), gtk_notebook_page_num(GTK_NOTEBOOK(nb), page));
  gtk_widget_show_all(top);
  guitesting::pump();
  guitesting::screenshot(top, "font-page");
}

// A user chooses a font and one of its features in the window; the print
// uses that font and the feature reaches the job.
TEST(FontPrint, ChosenFontAndFeatureReachThePdf) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  getfontcache().wait();
  fs::path tmp = testsupport::sampleTree("gtkfonts-print");
  // Declared before the view so that it is destroyed after it.
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  std::string feature;
  view->answerDialog = [&](std::string_view dialog) -> int {
    if (dialog == "dlg_fontChooser") {
      // Pick the family in the list as a user would.
      GtkTreeView* tv = GTK_TREE_VIEW(view->object("tv_fontFamily"));
      GtkTreeModel* m = gtk_tree_view_get_model(tv);
      GtkTreeIter it;
      int row = 0;
      // Row counts along with the iterator. If the family is missing, row ends up one past the
      // last row, nothing gets selected, and the check of the selected font fails.
      for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it), ++row) {
        gchar* name = nullptr;
        gtk_tree_model_get(m, &it, 0, &name, -1);
        bool match = name && std::string(name) == "TeX Gyre Pagella";
        // gtk_tree_model_get hands out a copy of the string, which the caller has to free; the
        // comparison is done before that.
        g_free(name);
        if (match) break;
      }
      GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
      gtk_tree_selection_select_path(gtk_tree_view_get_selection(tv), path);
      // Selecting by path does not take the path over, so it is freed here.
      gtk_tree_path_free(path);
      EXPECT_EQ(view->_getSelectedFont().first, "TeX Gyre Pagella");
      view->onFontFeaturesClicked({});
      return GTK_RESPONSE_OK;
    }
    if (dialog == "dlg_features") {
      // Old-style figures when the face has them, else its first switch.
      TTFont::Ptr tt = TTFont::get(std::string("TeX Gyre Pagella"), "");
      // The first check box is taken, and onum replaces it if it turns up. With check boxes liga,
      // onum, smcp in that order, feature goes liga, onum, and stays onum.
      for (const auto& row : featureRows(featureTables(*tt, false), {}))
        if (row.control == FeatureControl::Check && (feature.empty() || row.id == "onum")) feature = row.id;
      EXPECT_FALSE(feature.empty());
      if (GtkWidget* c = view->featureControl(feature)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c), TRUE);
      shoot(*view, dialog, "font-features");
      return GTK_RESPONSE_OK;
    }
    // Any other dialog that asks through this hook is declined, so it can't hold up the run.
    return GTK_RESPONSE_CANCEL;
  };
  gtk_button_clicked(GTK_BUTTON(view->object("bl_fontR")));
  guitesting::pump();
  FontRefPtr regular = fontIn(view->get("bl_fontR"));
  ASSERT_TRUE(regular);
  EXPECT_EQ(regular->name, "TeX Gyre Pagella");
  ASSERT_FALSE(feature.empty());
  // An exact match: the chosen feature is there and no other came along with it.
  EXPECT_EQ(regular->asFeatStr(), feature + "=1");
  // The bold and italic fonts follow the regular one.
  FontRefPtr bold = fontIn(view->get("bl_fontB"));
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->name, "TeX Gyre Pagella");

  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  // pdffonts names the fonts in the finished PDF. The name is searched for, not compared whole,
  // because the output is a table and embedded subsets carry a prefix.
  std::string fonts = checkoutput({"pdffonts", pdf.string()});
  EXPECT_NE(fonts.find("TeXGyrePagella-Regular"), std::string::npos) << fonts;
  // A PDF's font list does not tell which features were on, so the feature is looked for in the
  // TeX source, which has the PDF's stem and lies in the print folder.
  fs::path tex = view->printPath().value() / (pdf.stem().string() + ".tex");
  std::ifstream in(tex);
  std::stringstream texText;
  texText << in.rdbuf();
  EXPECT_NE(texText.str().find(feature + "=1"), std::string::npos) << tex;
}

}  // namespace
}  // namespace vellumix
