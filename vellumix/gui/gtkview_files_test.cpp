// The window's file choices: settings imported from an archive show in the
// window, an archive with a member leading out of its folder or one too big
// is refused with nothing written, the PDF pickers fill their labels, the
// module chooser's cancel falls back to one book, the archive chooser
// proposes its name, and the print working folders are deleted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Each test gets a new window on a fixture project tree. Two hooks stand in for the dialogs that
// would otherwise wait for a user, so a test sets its answers first and then calls a handler or
// clicks a widget. The hooks read the answers when a dialog is asked for, not when they are
// installed, so a test can change them between clicks.
class WindowFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = fixtures::openFixtureWindow(out_, withJob());
    // The request is kept before the answer goes back, so a test can check the title, folder and
    // proposed name even when the answer is a cancel.
    v().answerFileChooser = [this](const FileChooserRequest& req) {
      asked_.push_back(req);
      return answer_;
    };
    // The callback runs once the handler has asked for its dialog and before OK is returned.
    // Widget values set there therefore come after the handler's own preparation, as a user's
    // choices would. An empty callback accepts the dialog as it stands.
    v().answerDialog = [this](std::string_view dialog) {
      dialogs_.push_back(std::string(dialog));
      if (fillDialog_) fillDialog_();
      return GTK_RESPONSE_OK;
    };
  }
  GtkViewModel& v() { return *w_.view; }
  fs::path tree() const { return w_.tree->path(); }
  std::string text(std::string_view id) { return settingText(v().ui().get(id, std::string())); }
  // Member names reach the writer unaltered, so a test can store one such as "../evil". The writer
  // is closed before the path is returned, so the handlers read a finished archive.
  fs::path zipOf(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
    ZipWriter zw(tree() / name);
    for (const auto& [n, d] : members) zw.add(n, d);
    zw.close();
    return tree() / name;
  }
  // The answer serves every file chooser until the next call replaces it; nullopt stands for a
  // cancelled chooser.
  void choose(std::optional<std::vector<fs::path>> a) { answer_ = std::move(a); }

  // Declared before the window that is given this stream, so it is destroyed after it; keep this
  // order.
  std::ostringstream out_;
  fixtures::FixtureWindow w_;
  std::optional<std::vector<fs::path>> answer_;
  std::vector<FileChooserRequest> asked_;
  std::vector<std::string> dialogs_;
  std::function<void()> fillDialog_;
};

TEST_F(WindowFiles, SettingsFromAnArchiveShowInTheWindow) {
  // The rule must start off, or its being on at the end would prove nothing about the import.
  ASSERT_FALSE(widgetBoolean(v().get("c_verticalrule", false)));
  // The archive holds settings of project WEBX while the window has WEBT open, so the import has
  // to carry them from one project to another.
  fs::path zip = zipOf("WEBX-DefaultVellumixArchive.zip",
                       {{"WEBX/shared/vellumix/Default/vellumix.cfg", "[paper]\nifverticalrule = True\n"},
                        {"WEBX/41MATWEBX.SFM", "\\id MAT\n"}});
  choose(std::vector<fs::path>{zip});
  v().onSelectPDForZIPfileToImport({});
  // A zip shows its whole path, and the source is now the file.
  EXPECT_EQ(text("lb_impSource_pdf"), zip.string());
  EXPECT_TRUE(widgetBoolean(v().get("r_impSource_pdf", false)));
  // A fatal check, because the next line indexes the first request.
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].title, "Select a PDF (or ZIP archive) to import the settings from");

  fillDialog_ = [this] {
    v().set("c_impLayout", true);
    v().set("r_impTarget_prjcfg", true);
  };
  v().onImportClicked({});
  guitesting::pump();
  EXPECT_EQ(dialogs_, std::vector<std::string>{"dlg_importSettings"});
  EXPECT_EQ(text("l_statusLine"), "Imported Settings into: WEBT::Default");
  EXPECT_TRUE(widgetBoolean(v().get("c_verticalrule", false)));
  // The window alone could be right without a save, so the file on disk is searched too. Only the
  // key is looked for, not its value.
  EXPECT_NE(testsupport::readFile(tree() / "WEBT/shared/vellumix/Default/vellumix.cfg").find("ifverticalrule"),
            std::string::npos);
  v().set("nbk_Import", 0, {.mod = false});
  guitesting::screenshot(GTK_WIDGET(v().object("dlg_importSettings")), "import_settings_dialog");
}

TEST_F(WindowFiles, UnsafeArchivesAreRefusedAndNothingIsWritten) {
  const fs::path out = tree() / "exported";
  // The first member of each case is an ordinary settings file, so the picker finds something to
  // import and the refusal has to come from the import itself. The large member is 40 << 20 =
  // 41,943,040 bytes of one letter, which compresses to very little.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> members;
  };
  // A member that leads out of the target, and one that unpacks far
  // beyond its size in the archive.
  const Case cases[] = {
      {"evil.zip", {{"WEBX/shared/vellumix/Default/vellumix.cfg", "[config]\n"}, {"../evil", "gotcha"}}},
      {"bomb.zip",
       {{"WEBX/shared/vellumix/Default/vellumix.cfg", "[config]\n"}, {"big.txt", std::string(40u << 20, 'a')}}},
  };
  for (const auto& c : cases) {
    fs::path zip = zipOf(c.name, c.members);
    choose(std::vector<fs::path>{zip});
    v().onSelectPDForZIPfileToImport({});
    choose(std::vector<fs::path>{out});
    v().onSelectTargetFolderClicked({});
    fillDialog_ = [this] { v().set("r_impTarget_folder", true); };
    // Set up before the click, because the error message can come up while the import call is
    // still running.
    auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
    v().onImportClicked({});
    guitesting::pump();
    EXPECT_TRUE(seen->answered) << c.name;
    EXPECT_EQ(seen->text, "The settings could not be imported") << c.name;
    // From the target "exported", the member "../evil" resolves to "evil" directly under the tree,
    // so that is where an escaped file would land.
    EXPECT_FALSE(fs::exists(tree() / "evil")) << c.name;
    // An empty target folder is accepted as well as none. Both cases share the folder, so anything
    // left by the first would also fail the second.
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << c.name;
  }
}

TEST_F(WindowFiles, ExportToAFolderTakesEverything) {
  fs::path zip = zipOf("set.zip", {{"WEBX/shared/vellumix/Default/vellumix.cfg", "[config]\n"}});
  choose(std::vector<fs::path>{zip});
  v().onSelectPDForZIPfileToImport({});
  choose(std::vector<fs::path>{tree() / "out"});
  v().onSelectTargetFolderClicked({});
  // The test never ticks "everything" itself: choosing a folder target has to tick it and lock the
  // single categories. The sensitivity handler is called directly here, before any dialog is
  // opened.
  v().set("r_impTarget_folder", true);
  v().onImportOkSensitivity({});
  EXPECT_TRUE(widgetBoolean(v().get("c_impEverything", false)));
  EXPECT_FALSE(v().ui().isSensitive("c_impLayout"));
  // Opening the dialog names the open layout as the target; the user then picks the folder again.
  fillDialog_ = [this] { v().set("r_impTarget_folder", true); };
  v().onImportClicked({});
  // The member keeps its whole path below the chosen folder, including the leading project name.
  EXPECT_TRUE(fs::exists(tree() / "out/WEBX/shared/vellumix/Default/vellumix.cfg"));
  EXPECT_EQ(text("l_statusLine"), "Exported Settings to: " + (tree() / "out").string());
}

// Ticking "everything" in the import dialog greys out the categories it
// takes in; unticking it gives them back.
TEST_F(WindowFiles, TickingEverythingGreysOutTheCategories) {
  // A project target is chosen first because a folder target ticks "everything" by itself, as the
  // export test shows.
  v().set("r_impTarget_prjcfg", true);
  GtkToggleButton* everything = GTK_TOGGLE_BUTTON(v().object("c_impEverything"));
  ASSERT_TRUE(everything);
  // GTK sends "toggled" only when the state really changes. Whatever the box showed at first, the
  // last three rounds are real changes: on to off, off to on, on to off. The second pair also
  // shows that the greying does not stick.
  for (bool on : {true, false, true, false}) {
    SCOPED_TRACE(on);
    gtk_toggle_button_set_active(everything, on);
    guitesting::pump();
    for (const char* id : {"c_impPictures", "c_impLayout", "c_impFontsScript", "c_impStyles", "c_impOther"})
      EXPECT_EQ(v().ui().isSensitive(id), !on) << id;
    // The box must stay usable while ticked, or the user could not untick it.
    EXPECT_TRUE(v().ui().isSensitive("c_impEverything"));
  }
}

TEST_F(WindowFiles, AFileWithoutSettingsIsReported) {
  testsupport::writeFile(tree() / "plain.pdf", "%PDF-1.4\nnot really\n");
  choose(std::vector<fs::path>{tree() / "plain.pdf"});
  // The picker reports the problem itself, before any import is started, so the answer has to be
  // ready before it is called.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onSelectPDForZIPfileToImport({});
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "PDF/ZIP Import Config Error");
  EXPECT_EQ(seen->secondary,
            "Cannot find any settings to import from the selected file.\n\nIf importing from a PDF (created with "
            "Vellumix version 2.3 or later) check if it was created with 'Include Config Settings Within PDF' "
            "option enabled.");
  // A rejected file must not be named as the source.
  EXPECT_EQ(text("lb_impSource_pdf"), "");
}

TEST_F(WindowFiles, PickersFillTheirLabels) {
  choose(std::vector<fs::path>{"/data/x/compare.pdf"});
  // This test opens several choosers in turn, so each check looks at the latest request.
  v().onSelectDiffPDFclicked({});
  EXPECT_EQ(asked_.back().title, "Select a PDF file to compare with");
  EXPECT_EQ(asked_.back().basedir, fs::path(v().project->printPath(std::nullopt)));
  EXPECT_EQ(v().ui().tooltip("btn_selectDiffPDF"), "/data/x/compare.pdf");
  EXPECT_TRUE(v().ui().hasClass("l_selectDiffPDF", "changed"));
  v().resetComparePDFfileToPrevious({});
  EXPECT_FALSE(v().ui().hasClass("l_selectDiffPDF", "changed"));

  // The module choice is switched on before the cancel so that the fall back to a single book is a
  // visible change.
  choose(std::nullopt);
  v().set("r_book_module", true);
  v().onSelectModuleClicked({});
  EXPECT_TRUE(widgetBoolean(v().get("r_book_single", false)));
  EXPECT_EQ(asked_.back().title, "Select a Lumora Module");

  choose(std::vector<fs::path>{tree() / "WEBT/print/run.sh"});
  v().onSelectScriptClicked({});
  EXPECT_TRUE(widgetBoolean(v().get("c_processScript", false)));
  // The edit button is checked only where the window has one.
  EXPECT_TRUE(v().ui().isSensitive("btn_editScript") || !v().ui().exists("btn_editScript"));
  // Cancelling after a script was picked switches script processing off again; the earlier pick
  // does not keep it on.
  choose(std::nullopt);
  v().onSelectScriptClicked({});
  EXPECT_FALSE(widgetBoolean(v().get("c_processScript", false)));
}

// The watermark's file name shows beside its button in the window, where
// the report also reads it.
TEST_F(WindowFiles, TheWatermarkPickerNamesItsFileBesideTheButton) {
  GObject* label = v().object("lb_applyWatermark");
  ASSERT_TRUE(label && GTK_IS_LABEL(label));
  choose(std::vector<fs::path>{"/data/marks/draft.pdf"});
  // Clicking the real button also tests that its signal is connected, which calling the handler
  // directly would not. The label then shows only the file name, while the tooltip holds the full
  // path.
  gtk_button_clicked(GTK_BUTTON(v().object("btn_selectWatermarkPDF")));
  EXPECT_EQ(asked_.back().title, "Select Watermark PDF file");
  EXPECT_TRUE(widgetBoolean(v().get("c_applyWatermark", false)));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "draft.pdf");
  EXPECT_EQ(v().ui().tooltip("btn_selectWatermarkPDF"), "/data/marks/draft.pdf");
}

// In the import dialog each choice makes its own controls usable and the
// other choice's not.
TEST_F(WindowFiles, ImportChoicesMakeTheirOwnControlsUsable) {
  const std::vector<std::string> pdf = {"btn_impSource_pdf", "lb_impSource_pdf"};
  const std::vector<std::string> config = {"fcb_impProject", "ecb_impConfig", "l_impProject", "l_impConfig"};
  const std::vector<std::string> folder = {"btn_tgtFolder", "lb_tgtFolder"};
  const std::vector<std::string> prjcfg = {"ecb_targetProject", "ecb_targetConfig", "l_tgtProject", "l_tgtConfig"};
  // The cases run in order on one window, so each starts from the state the last one left. Turning
  // on a radio button turns off the others in its group, so those need only "on" rows; the check
  // boxes need both.
  const struct {
    const char* toggle;
    bool on;
    std::vector<std::string> usable, unusable;
  } cases[] = {
      {"r_impSource_pdf", true, pdf, config},
      {"r_impSource_config", true, config, pdf},
      {"r_impTarget_folder", true, folder, prjcfg},
      {"r_impTarget_prjcfg", true, prjcfg, folder},
      {"r_impPics_elements", true, {"gr_picElements"}, {}},
      {"r_impPics_entire", true, {}, {"gr_picElements"}},
      {"c_impPictures", true, {"tb_impPictures"}, {}},
      {"c_impPictures", false, {}, {"tb_impPictures"}},
      {"c_impOther", true, {"gr_impOther"}, {}},
      {"c_impOther", false, {}, {"gr_impOther"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.toggle) + (c.on ? " on" : " off"));
    GObject* o = v().object(c.toggle);
    ASSERT_TRUE(o && GTK_IS_TOGGLE_BUTTON(o));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(o), c.on);
    guitesting::pump();
    for (const auto& id : c.usable) EXPECT_TRUE(v().ui().isSensitive(id)) << id;
    for (const auto& id : c.unusable) EXPECT_FALSE(v().ui().isSensitive(id)) << id;
  }
}

// The import dialog offers the projects, never the project list's
// "Import..." row.
TEST_F(WindowFiles, ImportListsLeaveOutTheImportRow) {
  resetProjectsList(v());
  // Reads the identifier in column 1 of each row a combo offers. GTK hands out a copy of the
  // string, which has to be freed, and a null one counts as empty.
  auto names = [&](std::string_view combo) {
    std::vector<std::string> out;
    GtkTreeModel* m = gtk_combo_box_get_model(GTK_COMBO_BOX(v().object(combo)));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* guid = nullptr;
      gtk_tree_model_get(m, &it, 1, &guid, -1);
      out.emplace_back(guid ? guid : "");
      g_free(guid);
    }
    return out;
  };
  GtkTreeModel* all = GTK_TREE_MODEL(v().object("ls_projects"));
  const int rows = gtk_tree_model_iter_n_children(all, nullptr);
  // The combos are read while the dialog is being answered. The callback refers to locals of this
  // test, so it must not run after the test body ends.
  fillDialog_ = [&] {
    for (const char* combo : {"fcb_impProject", "ecb_targetProject"}) {
      auto guids = names(combo);
      // The exact count matters as well as the missing row: with five rows in the project list,
      // four must be offered, so an empty or shortened list fails too.
      EXPECT_EQ(static_cast<int>(guids.size()), rows - 1) << combo;
      EXPECT_EQ(std::count(guids.begin(), guids.end(), std::string(kImportRowGuid)), 0) << combo;
    }
  };
  v().onImportClicked({});
  // Shows that the dialog was really asked for; otherwise the checks in the callback would be
  // skipped unnoticed.
  ASSERT_EQ(dialogs_, std::vector<std::string>{"dlg_importSettings"});
}

TEST_F(WindowFiles, ArchiveChooserProposesItsName) {
  // A cancel is enough here: the proposed name is in the request, and the status line must then
  // say that nothing was made.
  choose(std::nullopt);
  v().onCreateZipArchiveClicked({});
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(asked_[0].save);
  EXPECT_EQ(asked_[0].defaultSaveName, "WEBT-DefaultVellumixArchive.zip");
  EXPECT_EQ(text("l_statusLine"), "No Archive File Created");
}

TEST_F(WindowFiles, DeletingTemporaryFoldersKeepsThePdfs) {
  const fs::path print = v().project->printPath(std::nullopt);
  // The configuration's working folder gets a file so that the deletion has to cope with a folder
  // that is not empty. The PDF goes one level up, in the shared print folder.
  testsupport::writeFile(fs::path(v().project->printPath("Default")) / "job.tex", "x");
  testsupport::writeFile(print / "WEBT_Default_RUT.pdf", "%PDF");
  v().onDeleteTempFolders({});
  EXPECT_FALSE(fs::exists(v().project->printPath("Default")));
  EXPECT_TRUE(fs::exists(print / "WEBT_Default_RUT.pdf"));
}

TEST_F(WindowFiles, TheSettingsFilesAreOnTheBasicPage) {
  GtkWidget* main = v().mw;
  gtk_window_resize(GTK_WINDOW(main), 1100, 820);
  gtk_widget_show(main);
  guitesting::pump();
  GObject* nbkMain = v().object("nbk_Main");
  GObject* basic = v().object("tb_Basic");
  ASSERT_TRUE(nbkMain && basic);
  // The page number is looked up from the page widget, so reordering the tabs does not break the
  // test.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(nbkMain), gtk_notebook_page_num(GTK_NOTEBOOK(nbkMain), GTK_WIDGET(basic)));
  EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(v().object("btn_importSettings")), GTK_WIDGET(basic)));
  // (The settings files lie at the end of the page, below the fold.)
  GtkWidget* button = GTK_WIDGET(v().object("btn_unpackPDFsettings"));
  // Taking the focus brings the button into view, and the pump lets that happen before the picture
  // is taken.
  gtk_widget_grab_focus(button);
  guitesting::pump();
  EXPECT_TRUE(fs::exists(guitesting::screenshot(main, "settings_files_page")));
}

}  // namespace
}  // namespace vellumix
