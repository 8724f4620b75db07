// The book scope in the window: the typed book list, the multi-book
// chooser and its range buttons, the chapter fields, the book change, the
// contents-table options; then the project side: copying a configuration
// into another project, the import dialog's lists, the projects folder, the
// buttons of "Default" at start, and saving under a new name with unsaved
// changes.  A real print of books chosen in the chooser ends it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "fixtures/hostprojects.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/model/config.h"
#include "vellumix/startup/commandargs.h"
#include "support/printjob.h"
#include "vellumix/job/runjob.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Each test gets its own window on a temporary copy of two projects, opened on WEBT. The answer
// hooks stand in for modal dialogs, so a click on a button runs the whole handler without a person
// at the screen.
class WindowBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = fixtures::copyHostProjects(tmp_ / "tree", {"WEBT", "WEBL"});
    // WEBT gets two configurations with different notes, so a test can tell from the notes which
    // one was read or copied.
    testsupport::writeFile(cfgFile("WEBT", "Default"), "[config]\nnotes = webt default\n");
    testsupport::writeFile(cfgFile("WEBT", "Draft"), "[config]\nnotes = webt draft\n");
    auto prjs = std::make_shared<ProjectList>();
    prjs->addTreedir(tree_.string());
    auto uc = std::make_shared<IniDocument>();
    view_ = std::make_unique<GtkViewModel>(prjs, uc, testsupport::sourceDir() / "data" / "quillset",
                                           std::make_shared<CommandArgs>(), withJob());
    view_->setConsole(out_);
    // A failed assertion here ends SetUp, and the test body does not run.
    ASSERT_TRUE(view_->setup_ini());
    view_->initialised = true;
    view_->setPrjid("WEBT", guidOf("WEBT"), {.startup = true});
    // Handles the events queued by opening the project, so tests start from a settled window.
    guitesting::pump();
  }

  fs::path cfgFile(const std::string& prj, const std::string& cfg) const {
    return tree_ / prj / "shared" / "vellumix" / cfg / ConfigFileName;
  }
  // An unknown project gives an empty string rather than a failure.
  std::string guidOf(const std::string& prjid) const {
    auto p = view_->prjTree->findProject(prjid);
    return p ? p->guid : "";
  }
  std::string text(std::string_view id) { return settingText(view_->get(id, std::string())); }
  // Finds a toggle only while the chooser is open, because bookToggles is emptied when its handler
  // ends. Call it from inside answerBookChooser.
  GtkToggleButton* toggleOf(const std::string& bk) {
    for (const auto& [code, w] : view_->bookToggles())
      if (code == bk) return GTK_TOGGLE_BUTTON(w);
    return nullptr;
  }
  std::vector<std::string> activeBooks() {
    std::vector<std::string> out;
    for (const auto& [code, w] : view_->bookToggles())
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) out.push_back(code);
    return out;
  }
  void click(std::string_view id) {
    // The clicked signal is emitted at once, so a dialog's handler has finished when this returns.
    // Pumping then runs what it left for later.
    gtk_button_clicked(GTK_BUTTON(view_->object(id)));
    guitesting::pump();
  }

  // Members are destroyed in reverse order: the window goes first, then the stream it writes to,
  // and the temporary folder last.
  testsupport::TempDir tmp_;
  fs::path tree_;
  std::ostringstream out_;
  std::unique_ptr<GtkViewModel> view_;
};

TEST_F(WindowBooks, TheProjectsBooksFillTheBookLists) {
  std::vector<std::string> rows;
  for (const auto& r : view_->ui().rows("ecb_book")) rows.push_back(r.id);
  // The order of the rows matters as well, since the chooser places its toggles in the order of
  // this list.
  EXPECT_EQ(rows, (std::vector<std::string>{"RUT", "JON"}));
  EXPECT_EQ(view_->ui().rows("ecb_examineBook").size(), 2u);
}

TEST_F(WindowBooks, ATypedBookListIsTidiedAndRemembered) {
  // Mixes lower case, spare blanks and an accented letter, so the tidying has something to change
  // in each respect.
  view_->set("ecb_booklist", std::string("  rut ; jón 1-3 "));
  // Setting a value produces no key or focus events, so both handlers are called directly, in the
  // order a user would cause them.
  view_->onBkLstKeyPressed({});
  EXPECT_EQ(text("r_book"), "multiple");
  view_->onBkLstFocusOutEvent({});
  EXPECT_EQ(text("ecb_booklist"), "RUT ; JON 1-3");
  EXPECT_EQ(view_->mruBookList, std::vector<std::string>{"RUT ; JON 1-3"});
  EXPECT_EQ(view_->userconfig->get("init", "mruBooks"), "RUT ; JON 1-3");
  view_->set("ecb_booklist", std::string("jon"));
  view_->onBkLstFocusOutEvent({});
  // The newer list comes first, and the older one stays behind it.
  EXPECT_EQ(view_->userconfig->get("init", "mruBooks"), "JON\nRUT ; JON 1-3");
  std::vector<std::string> rows;
  for (const auto& r : view_->ui().rows("ecb_booklist")) rows.push_back(r.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"JON", "RUT ; JON 1-3"}));
  // The rows of this combo were just replaced; its text must survive that.
  EXPECT_EQ(text("ecb_booklist"), "JON");
  EXPECT_EQ(text("ecb_examineBook"), "JON");
}

// The steps inside the hook record the active books after each button, because the toggles are
// gone once the click returns. The records are compared afterwards.
TEST_F(WindowBooks, TheChooserTogglesGroupsAndRangesAndSetsTheList) {
  // JON in the typed list must appear as the one active toggle when the chooser opens.
  view_->set("ecb_booklist", std::string("JON"));
  view_->set("r_book", std::string("multiple"));
  std::vector<std::string> before, afterNone, afterAll, afterOT, afterOT2;
  view_->answerBookChooser = [&] {
    before = activeBooks();
    GtkWidget* dlg = GTK_WIDGET(view_->object("dlg_multiBookSelector"));
    gtk_widget_show_all(dlg);
    guitesting::pump();
    guitesting::screenshot(dlg, "book-chooser");
    GtkStyleContext* sc = gtk_widget_get_style_context(GTK_WIDGET(toggleOf("RUT")));
    EXPECT_TRUE(gtk_style_context_has_class(sc, "book-toggle-button"));
    EXPECT_TRUE(gtk_style_context_has_class(sc, "category-ot-historical-button"));
    click("btn_mbs_none");
    afterNone = activeBooks();
    click("btn_mbs_all");
    afterAll = activeBooks();
    click("btn_mbs_OT");  // all present OT books chosen: the button clears them
    afterOT = activeBooks();
    // Now no OT book is active, so the same button turns them on again.
    click("btn_mbs_OT");
    afterOT2 = activeBooks();
    // Leaves RUT alone at OK, so the resulting list differs from the one at the start.
    gtk_toggle_button_set_active(toggleOf("JON"), FALSE);
    return GTK_RESPONSE_OK;
  };
  // The fixture's host settings say which books it has.
  view_->lmosettings->set("BooksPresent", std::string(7, '0') + "1" + std::string(23, '0') + "1" +
                                              std::string(93, '0'));
  // BooksPresent has to be set before this click, as the range buttons read it while the chooser
  // is open. Its 125 marks hold a 1 at places 7 and 31 counted from 0: 7 zeros, the first 1, 23
  // zeros, the second 1, for the fixture's RUT and JON.
  click("btn_chooseBooks");
  EXPECT_EQ(before, std::vector<std::string>{"JON"});
  EXPECT_EQ(afterNone, std::vector<std::string>{});
  EXPECT_EQ(afterAll, (std::vector<std::string>{"RUT", "JON"}));
  // Both books belong to the Old Testament, so its button clears the same two that "all" had
  // chosen.
  EXPECT_EQ(afterOT, std::vector<std::string>{});
  EXPECT_EQ(afterOT2, (std::vector<std::string>{"RUT", "JON"}));
  EXPECT_EQ(text("ecb_booklist"), "RUT");
  EXPECT_EQ(text("r_book"), "multiple");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(view_->object("dlg_multiBookSelector"))));
  // Cancel chooses the single book.
  view_->answerBookChooser = [] { return GTK_RESPONSE_CANCEL; };
  // The scope was "multiple" before, so the change to "single" comes from Cancel. The list keeps
  // the "RUT" of the earlier OK.
  click("btn_chooseBooks");
  EXPECT_EQ(text("r_book"), "single");
  EXPECT_EQ(text("ecb_booklist"), "RUT");
}

TEST_F(WindowBooks, ChapterFieldsAndTheBookChange) {
  view_->set("ecb_book", std::string("RUT"));
  guitesting::pump();
  EXPECT_EQ(text("t_chapfrom"), "1");
  // RUT has 4 chapters, and choosing the book fills in its whole range.
  EXPECT_EQ(text("t_chapto"), "4");
  EXPECT_EQ(text("r_book"), "single");
  // Set away from "single" so that the check below shows the filter itself switching the scope.
  view_->set("r_book", std::string("multiple"));
  view_->set("t_chapfrom", std::string("2.5x"));  // typed: each key's release filters the field
  SignalCall typed;
  // filter_numbers ignores calls that do not name one of the chapter fields.
  typed.emitterId = "t_chapfrom";
  view_->filter_numbers(typed);
  EXPECT_EQ(text("t_chapfrom"), "2");
  EXPECT_EQ(text("r_book"), "single");
  // Beyond the last chapter, so leaving the field brings it back to 4.
  view_->set("t_chapfrom", std::string("60"));
  view_->fromChapChange({});
  EXPECT_EQ(text("t_chapfrom"), "4");
  // The start is 4 at this point. An end of 0 pulls it down to 0 as well, so the range never runs
  // backwards.
  view_->set("t_chapto", std::string("0"));
  view_->toChapChange({});
  EXPECT_EQ(text("t_chapfrom"), "0");
  EXPECT_EQ(text("t_chapto"), "0");
  // The book change handler turns this choice into an empty one.
  view_->set("ecb_book", std::string("NON"));
  guitesting::pump();
  EXPECT_EQ(text("ecb_book"), "");
}

TEST_F(WindowBooks, ContentsTableOptions) {
  // The other two tables go off first, so that switching off the first one would leave none
  // chosen.
  for (const char* id : {"c_usetoc3", "c_usetoc2"}) view_->set(id, false);
  view_->set("c_usetoc1", true);
  view_->set("c_usetoc1", false);  // the last one chosen
  // The handler cannot switch the option back on inside its own change, so it queues that for idle
  // time. Without pumping, the next check would still see it off.
  guitesting::pump();
  EXPECT_TRUE(truthy(view_->get("c_usetoc1")));  // one stays chosen
  view_->set("c_autoToC", true);
  view_->set("c_thumbtabs", true);
  // With automatic contents and thumb tabs on, the second table fixes the thumb text, so both of
  // its options are disabled.
  view_->set("c_usetoc2", true);
  EXPECT_EQ(text("r_thumbText"), "zthumbtab");
  EXPECT_FALSE(view_->ui().isSensitive("r_thumbText_toc3"));
  EXPECT_FALSE(view_->ui().isSensitive("r_thumbText_zthumbtab"));
  // The third table gives the choice back.
  view_->set("c_usetoc3", true);
  EXPECT_TRUE(view_->ui().isSensitive("r_thumbText_toc3"));
}

// Clicks the copy button three times: no copy in the target yet, a differing one there, and the
// same again with overwriting chosen. The notes in the target file show which text won.
TEST_F(WindowBooks, CopyingTheConfigurationIntoAnotherProject) {
  view_->set("ecb_savedConfig", std::string("Draft"));
  guitesting::pump();
  ASSERT_EQ(view_->cfgid, "Draft");
  int columns = -1;
  // The hook stays set for all three clicks and chooses the one offered project, WEBL, each time.
  view_->answerProjectChooser = [&] {
    EXPECT_EQ(view_->projectToggles().size(), 1u);  // the open project is a label
    GtkWidget* dlg = GTK_WIDGET(view_->object("dlg_multiProjSelector"));
    gtk_widget_show_all(dlg);
    guitesting::pump();
    guitesting::screenshot(dlg, "project-chooser");
    gtk_container_child_get(GTK_CONTAINER(view_->object("mps_grid")), view_->projectToggles()[0].second,
                            "left-attach", &columns, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view_->projectToggles()[0].second), TRUE);
    return GTK_RESPONSE_OK;
  };
  click("btn_chooseTargetProjects");
  // Read from disk and not from the window, which still shows WEBT.
  EXPECT_EQ(IniDocument::read(cfgFile("WEBL", "Draft")).get("config", "notes"), "webt draft");
  std::string id = testsupport::readFile(tree_ / "WEBL" / "unique.id");
  EXPECT_TRUE(id.starts_with("vellumix-")) << id;
  // Not replaced without asking for it.
  testsupport::writeFile(cfgFile("WEBL", "Draft"), "[config]\nnotes = webl own\n");
  // The file was just given other notes, so a copy that replaced it would show.
  click("btn_chooseTargetProjects");
  EXPECT_EQ(IniDocument::read(cfgFile("WEBL", "Draft")).get("config", "notes"), "webl own");
  // Only this option changes between the second click and the third.
  view_->set("r_copyConfig", std::string("overwrite"));
  click("btn_chooseTargetProjects");
  EXPECT_EQ(IniDocument::read(cfgFile("WEBL", "Draft")).get("config", "notes"), "webt draft");
}

TEST_F(WindowBooks, TheImportDialogListsTheChosenProjectsConfigurations) {
  view_->object("dlg_importSettings");  // built
  // Choosing the project fills the list of configurations, so the window is pumped before the rows
  // are read.
  view_->set("fcb_impProject", std::string("WEBT"));
  guitesting::pump();
  std::vector<std::string> rows;
  for (const auto& r : view_->ui().rows("ecb_impConfig")) rows.push_back(r.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"Default", "Draft"}));
  // Nothing in the test picks a configuration, so this one is selected by the dialog itself.
  EXPECT_EQ(text("ecb_impConfig"), "Default");
  EXPECT_EQ(text("r_impSource"), "config");
  // With front matter off, the cover alone keeps the overwrite option available. It is ticked
  // first and the cover then switched off, which must both disable the option and untick it.
  view_->set("c_oth_FrontMatter", false);
  view_->set("c_oth_Cover", true);
  view_->set("c_oth_OverwriteFrtMatter", true);
  view_->set("c_oth_Cover", false);
  EXPECT_FALSE(view_->ui().isSensitive("c_oth_OverwriteFrtMatter"));
  EXPECT_FALSE(truthy(view_->get("c_oth_OverwriteFrtMatter")));
}

TEST_F(WindowBooks, FolderLinksAndANewProjectsFolder) {
  view_->set("ecb_savedConfig", std::string("Draft"));
  guitesting::pump();
  const std::string settings = gtk_label_get_text(GTK_LABEL(view_->object("lb_settings_dir")));
  // Compared as paths, so a doubled separator in the label would make no difference.
  EXPECT_EQ(fs::path(settings), tree_ / "WEBT" / "shared" / "vellumix" / "Draft");
  const std::string working = gtk_label_get_text(GTK_LABEL(view_->object("lb_working_dir")));
  // The empty last part makes the expected path end in a separator. Path comparison counts that,
  // so the label must end in one too.
  EXPECT_EQ(fs::path(working), tree_ / "WEBT" / "local" / "vellumix" / "");
  fs::path other = tmp_ / "other";
  // The second tree holds WEBL alone, so the project count after the switch shows which tree is in
  // use.
  fs::create_directories(other);
  fs::copy(tree_ / "WEBL", other / "WEBL", fs::copy_options::recursive);
  view_->chooseProjectTree = [&] { return std::optional<std::string>(other.string()); };
  click("btn_changeProjectTree");
  // Changing the folder closes the open project, and the window asks for a new choice.
  EXPECT_FALSE(view_->project);
  EXPECT_EQ(text("l_projectFullName"), "<<< Select a project to get started");
  EXPECT_EQ(fs::path(gtk_label_get_text(GTK_LABEL(view_->object("lb_projects_dir")))), other);
  EXPECT_EQ(view_->prjTree->projectList().size(), 1u);
  // The user settings remember the new folder for the next start.
  EXPECT_EQ(userProjectDirs(*view_->userconfig), std::vector<std::string>{other.string()});
}

TEST_F(WindowBooks, AboutShowsTheVersionAndCloses) {
  // Arranged before the dialog opens, because onAboutClicked does not return until it has been
  // answered.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_CLOSE);
  view_->onAboutClicked({});
  EXPECT_TRUE(seen->answered);
  EXPECT_TRUE(text("l_aboutVersion").starts_with("Vellumix 3.")) << text("l_aboutVersion");
  GtkWidget* dlg = GTK_WIDGET(view_->object("dlg_about"));
  EXPECT_FALSE(gtk_widget_get_visible(dlg));
  // Shown again just for the screenshot and the check of its close button, then hidden.
  gtk_widget_show_all(dlg);
  guitesting::pump();
  guitesting::screenshot(dlg, "about");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view_->object("btn_about_close"))));
  gtk_widget_hide(dlg);
}

TEST_F(WindowBooks, SavingUnderANewNameKeepsUnsavedChanges) {
  // Exists only in the window, not in any file, when the save button is pressed.
  view_->set("t_configNotes", std::string("changed, not saved"));
  view_->answerConfigName = [&] {
    // Types the new name while the dialog would be open. It is set with mod off, so the name alone
    // does not count as a change to the configuration.
    view_->set("t_configName", std::string("Fresh"), {.mod = false});
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  click("btn_saveAsConfig");
  ASSERT_EQ(view_->cfgid, "Fresh");
  EXPECT_EQ(text("t_configNotes"), "changed, not saved");
  EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "Fresh")).get("config", "notes"), "changed, not saved");
  // The old configuration's file keeps its own notes: the unsaved text goes only to the new name.
  EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "Default")).get("config", "notes"), "webt default");
}

TEST(WindowBooksStart, DefaultShowsResetAndHidesDeleteAfterTheWindowShows) {
  fs::path tmp = testsupport::sampleTree("gtkbooks-start");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  ASSERT_EQ(view->cfgid, "Default");
  view->showContent();
  view->applyUiLevel();
  // Showing a window this way also shows its children, which could bring back a button hidden
  // earlier. The checks therefore come after it and the pumping.
  gtk_widget_show_all(view->mw);
  guitesting::pump();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(view->object("btn_deleteConfig"))));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view->object("btn_resetDefaults"))));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(view->object("btn_resetDefaults"))));
}

TEST(WindowBooksPrint, BooksChosenInTheChooserAreExactlyThosePrinted) {
  fs::path tmp = testsupport::sampleTree("gtkbooks-print");
  // A third book beside the sample's two.
  fs::path prj = tmp / "projects" / "WEB";
  // Written before the window starts, so the project already has the file when its books are
  // looked up.
  testsupport::writeFile(prj / "58PHMWEB.SFM",
                         "\\id PHM\n\\h Philemon\n\\mt Philemon\n\\c 1\n\\p\n\\v 1 Paul, a prisoner of Christ "
                         "Jesus, and Timothy our brother, to Philemon, our beloved fellow worker,\n\\v 2 to the "
                         "beloved Apphia, to Archippus, our fellow soldier, and to the assembly in your house:\n");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  // Refills the store from which the chooser makes its toggles.
  view->updateBookList();
  view->answerBookChooser = [&] {
    // Turns on every toggle directly, so the result does not depend on the range buttons or
    // BooksPresent.
    for (const auto& [bk, w] : view->bookToggles()) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  gtk_button_clicked(GTK_BUTTON(view->object("btn_chooseBooks")));
  guitesting::pump();
  EXPECT_EQ(settingText(view->get("ecb_booklist")), "RUT JON PHM");
  EXPECT_EQ(settingText(view->get("r_book")), "multiple");
  // The books of the scope must match the text of the list before anything is printed.
  EXPECT_EQ(view->getBooks(), (std::vector<std::string>{"RUT", "JON", "PHM"}));
  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  // Collects the converted book files in the print folder, whichever case their extension has.
  // Other output is passed over.
  std::vector<std::string> converted;
  for (const auto& e : fs::directory_iterator(view->printPath().value()))
    if (e.path().extension() == ".SFM" || e.path().extension() == ".sfm") converted.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are checked by
  // position.
  std::sort(converted.begin(), converted.end());
  // Exactly three: a book too many fails here, as does a missing one, before the names are indexed
  // below.
  ASSERT_EQ(converted.size(), 3u) << ::testing::PrintToString(converted);
  EXPECT_NE(converted[0].find("RUT"), std::string::npos);
  EXPECT_NE(converted[1].find("JON"), std::string::npos);
  EXPECT_NE(converted[2].find("PHM"), std::string::npos);
}

}  // namespace
}  // namespace vellumix
