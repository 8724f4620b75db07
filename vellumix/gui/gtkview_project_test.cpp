// Choosing projects and configurations in the window: switching between two
// fixture projects and their configurations shows each one's settings,
// refused switches keep the previous choice, saving under a new name and
// deleting round-trip, "Default" is reset only after asking, a locked
// configuration refuses Save.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/model/config.h"
#include "vellumix/windowlogic/printaction.h"
#include "vellumix/windowlogic/viewerpages.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

class WindowProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = fixtures::copyHostProjects(tmp_ / "tree", {"WEBT", "WEBL"});
    // WEBT: "Default" and "Draft", told apart by their notes.
    testsupport::writeFile(cfgFile("WEBT", "Default"), "[config]\nnotes = webt default\n");
    testsupport::writeFile(cfgFile("WEBT", "Draft"), "[config]\nnotes = webt draft\n");
    testsupport::writeFile(cfgFile("WEBL", "Draft", "local"), "[config]\nnotes = webl draft\n");
    auto prjs = std::make_shared<ProjectList>();
    prjs->addTreedir(tree_.string());
    // The user last used WEBL's "Draft".
    auto uc = std::make_shared<IniDocument>(IniDocument::parse("[projects]\nWEBL = Draft\n"));
    view_ = std::make_unique<GtkViewModel>(prjs, uc, testsupport::sourceDir() / "data" / "quillset",
                                           std::make_shared<CommandArgs>(), withJob());
    view_->setConsole(out_);
    ASSERT_TRUE(view_->setup_ini());
    view_->initialised = true;
    view_->confirmDelete = [this](const std::string& q) {
      questions_.push_back(q);
      return agree_;
    };
    open("WEBT");
  }

  fs::path cfgFile(const std::string& prj, const std::string& cfg, const std::string& where = "shared") const {
    return tree_ / prj / where / "vellumix" / cfg / ConfigFileName;
  }
  std::string guidOf(const std::string& prjid) const {
    auto p = view_->prjTree->findProject(prjid);
    return p ? p->guid : "";
  }
  void open(const std::string& prjid) {
    view_->setPrjid(prjid, guidOf(prjid), {.startup = true});
    guitesting::pump();
  }
  // What the user does: picks a row of the project list, a configuration.
  void chooseProject(const std::string& prjid) {
    view_->set("fcb_project", guidOf(prjid), {.sub = 1});
    guitesting::pump();
  }
  void typeConfig(const std::string& name) {
    view_->set("ecb_savedConfig", name);
    guitesting::pump();
  }
  std::string text(std::string_view id) { return settingText(view_->get(id, std::string())); }
  std::vector<std::string> configRows() {
    std::vector<std::string> out;
    for (const auto& r : view_->ui().rows("ecb_savedConfig")) out.push_back(r.text);
    return out;
  }

  testsupport::TempDir tmp_;
  fs::path tree_;
  std::ostringstream out_;
  std::unique_ptr<GtkViewModel> view_;
  std::vector<std::string> questions_;
  bool agree_ = true;
};

TEST_F(WindowProjects, SwitchingProjectsAndConfigurationsShowsEachOnesSettings) {
  EXPECT_EQ(view_->project->prjid, "WEBT");
  EXPECT_EQ(text("ecb_savedConfig"), "Default");
  EXPECT_EQ(configRows(), (std::vector<std::string>{"Default", "Draft"}));
  EXPECT_EQ(text("t_configNotes"), "webt default");
  EXPECT_FALSE(view_->ui().isVisible("btn_deleteConfig"));
  EXPECT_TRUE(view_->ui().isVisible("btn_resetDefaults"));

  typeConfig("Draft");
  EXPECT_EQ(view_->cfgid, "Draft");
  EXPECT_EQ(text("t_configNotes"), "webt draft");
  EXPECT_TRUE(view_->ui().isVisible("btn_deleteConfig"));
  EXPECT_FALSE(view_->ui().isVisible("btn_resetDefaults"));
  EXPECT_EQ(view_->userconfig->get("projects", "WEBT"), "Draft");

  // WEBL opens with the configuration the user used last there.
  chooseProject("WEBL");
  ASSERT_TRUE(view_->project);
  EXPECT_EQ(view_->project->prjid, "WEBL");
  EXPECT_EQ(view_->cfgid, "Draft");
  EXPECT_EQ(text("ecb_savedConfig"), "Draft");
  EXPECT_EQ(configRows(), (std::vector<std::string>{"Draft"}));
  EXPECT_EQ(text("t_configNotes"), "webl draft");
  EXPECT_EQ(view_->userconfig->get("init", "project"), "WEBL");

  chooseProject("WEBT");
  EXPECT_EQ(view_->project->prjid, "WEBT");
  EXPECT_EQ(view_->cfgid, "Draft");
  EXPECT_EQ(text("t_configNotes"), "webt draft");
}

TEST_F(WindowProjects, AConfigurationWithItsChangesFileOnShowsThatFile) {
  testsupport::writeFile(cfgFile("WEBT", "Draft"), "[config]\nnotes = webt draft\n[project]\nusechangesfile = true\n");
  testsupport::writeFile(cfgFile("WEBT", "Draft").parent_path() / "changes.txt", "\"Naomi\" > \"Noemi\"\n");
  view_->prepareViewerPages();
  typeConfig("Draft");
  EXPECT_TRUE(truthy(view_->get("c_useFolioproofChanges")));
  EXPECT_EQ(view_->cfgid, "Draft");
  EXPECT_EQ(view_->viewerText(viewerpage::Settings1), "\"Naomi\" > \"Noemi\"\n");
}

// Opening a configuration sets every control that depends on a switch as
// toggling the switches would, in whatever order its file names them (a
// control under two switches needs both, a radio group's member decides
// its own), and lifts the locks that the override file of the
// configuration open before set.
TEST_F(WindowProjects, OpeningAConfigurationSetsItsDependantsAndLiftsTheLocksBefore) {
  testsupport::writeFile(cfgFile("WEBT", "Draft"),
                         "[config]\nnotes = webt draft\n[notes]\nincludefootnotes = false\niffnautocallers = true\n"
                         "xrpos = blend\n");
  testsupport::writeFile(cfgFile("WEBT", "Draft").parent_path() / OverrideFileName,
                         "[paragraph]\nifhyphenate = true\n");
  testsupport::writeFile(cfgFile("WEBT", "Default"),
                         "[config]\nnotes = webt default\n[notes]\nincludefootnotes = true\niffnautocallers = true\n"
                         "xrpos = centre\n");
  const struct {
    const char* config;
    bool footnotes, internote, hyphenate;
  } cases[] = {{"Draft", false, false, false}, {"Default", true, true, true}, {"Draft", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    typeConfig(c.config);
    ASSERT_EQ(view_->cfgid, c.config);
    EXPECT_EQ(truthy(view_->get("c_includeFootnotes")), c.footnotes);
    EXPECT_TRUE(truthy(view_->get("c_fnautocallers")));
    for (const char* id : {"c_fneachnewline", "c_fnautocallers", "t_fncallers"})
      EXPECT_EQ(view_->ui().isSensitive(id), c.footnotes) << id;
    EXPECT_EQ(view_->ui().isSensitive("s_internote"), c.internote);
    EXPECT_EQ(view_->ui().isSensitive("c_hyphenate"), c.hyphenate) << "the override file's lock";
  }
}

TEST_F(WindowProjects, AConfigurationThatCannotBeReadLeavesThePreviousOneChosen) {
  typeConfig("Draft");
  ASSERT_EQ(view_->cfgid, "Draft");
  testsupport::writeFile(cfgFile("WEBT", "Default"), "no section here\n");
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  typeConfig("Default");
  EXPECT_EQ(view_->cfgid, "Draft");
  EXPECT_EQ(text("ecb_savedConfig"), "Draft");
  EXPECT_EQ(text("t_configNotes"), "webt draft");
  ASSERT_TRUE(seen->answered);
  EXPECT_NE((seen->text + seen->secondary)
                .find("The settings of configuration Default cannot be read; the configuration stays as it was."),
            std::string::npos)
      << seen->text;
}

TEST_F(WindowProjects, AProjectThatIsGoneLeavesThePreviousOneChosen) {
  std::string webl = guidOf("WEBL");
  fs::remove_all(tree_ / "WEBL");
  view_->set("fcb_project", webl, {.sub = 1});
  guitesting::pump();
  ASSERT_TRUE(view_->project);
  EXPECT_EQ(view_->project->prjid, "WEBT");
  EXPECT_EQ(text("fcb_project"), "WEBT");
  EXPECT_EQ(view_->cfgid, "Default");
  EXPECT_EQ(text("l_statusLine"), "Project WEBL is not in the project folders any more; it stays as it was.");
}

TEST_F(WindowProjects, SavingUnderANewNameMakesACopyAndDeletingRemovesIt) {
  typeConfig("My Copy!");
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveConfig")));
  guitesting::pump();
  EXPECT_EQ(view_->cfgid, "MyCopy");
  EXPECT_EQ(text("ecb_savedConfig"), "MyCopy");
  ASSERT_TRUE(fs::exists(cfgFile("WEBT", "MyCopy")));
  EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "MyCopy")).get("config", "notes"), "webt default");
  EXPECT_EQ(configRows(), (std::vector<std::string>{"Default", "Draft", "MyCopy"}));
  // Its print folder goes with it; the other configurations' stay.
  testsupport::writeFile(tree_ / "WEBT" / "local" / "vellumix" / "MyCopy" / "x.pdf", "%PDF");
  testsupport::writeFile(tree_ / "WEBT" / "local" / "vellumix" / "Draft" / "y.pdf", "%PDF");

  agree_ = false;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_deleteConfig")));
  EXPECT_TRUE(fs::exists(cfgFile("WEBT", "MyCopy")));
  agree_ = true;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_deleteConfig")));
  guitesting::pump();
  EXPECT_EQ(questions_, (std::vector<std::string>(2, "Delete the configuration MyCopy?")));
  EXPECT_FALSE(fs::exists(tree_ / "WEBT" / "shared" / "vellumix" / "MyCopy"));
  EXPECT_FALSE(fs::exists(tree_ / "WEBT" / "local" / "vellumix" / "MyCopy"));
  EXPECT_TRUE(fs::exists(tree_ / "WEBT" / "local" / "vellumix" / "Draft" / "y.pdf"));
  EXPECT_EQ(view_->cfgid, "Default");
  EXPECT_EQ(configRows(), (std::vector<std::string>{"Default", "Draft"}));
  EXPECT_EQ(text("l_statusLine"), "Deleted config: MyCopy");
}

TEST_F(WindowProjects, DefaultIsResetOnlyAfterTheUserAgrees) {
  testsupport::writeFile(tree_ / "WEBT" / "shared" / "vellumix" / "Default" / "changes.txt", "# mine\n");
  agree_ = false;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_resetDefaults")));
  EXPECT_EQ(questions_, (std::vector<std::string>{"Reset the configuration 'Default' to its initial settings?"}));
  EXPECT_TRUE(fs::exists(tree_ / "WEBT" / "shared" / "vellumix" / "Default" / "changes.txt"));
  EXPECT_EQ(text("t_configNotes"), "webt default");

  agree_ = true;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_resetDefaults")));
  guitesting::pump();
  EXPECT_FALSE(fs::exists(tree_ / "WEBT" / "shared" / "vellumix" / "Default" / "changes.txt"));
  EXPECT_TRUE(fs::exists(cfgFile("WEBT", "Default")));
  EXPECT_EQ(view_->cfgid, "Default");
  EXPECT_EQ(text("t_configNotes"), "");
  EXPECT_EQ(text("l_statusLine"), "The 'Default' config settings have been reset.");
}

// The host names a default font that is not installed: after a reset the
// status still says that the reset was done, with the stand-in's note after.
TEST_F(WindowProjects, AResetSaysSoWhenTheDefaultFontStandsIn) {
  getfontcache().wait();
  // The host's language data names the default font.
  const fs::path ldml = tree_ / "WEBT" / "en.ldml";
  std::string xml = testsupport::readFile(ldml);
  xml.replace(xml.find("\"DejaVu Serif\" type"), 14, "\"Imaginary Serif\"");
  testsupport::writeFile(ldml, xml);
  chooseProject("WEBL");
  chooseProject("WEBT");
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_resetDefaults")));
  guitesting::pump();
  const FontRef* font = view_->get("bl_fontR").font();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, "Noto Serif");
  EXPECT_EQ(text("l_statusLine"),
            "The 'Default' config settings have been reset.\n"
            "The default font Imaginary Serif is not installed: Noto Serif is used instead.");
  EXPECT_TRUE(view_->ui().isVisible("bx_statusMsgBar"));
}

TEST_F(WindowProjects, ALockedConfigurationRefusesSaveAndItsButtonsAreInsensitive) {
  testsupport::writeFile(cfgFile("WEBT", "Draft"),
                         "[config]\nnotes = webt draft\npwd = " + legacyLockDigest("secret") + "\n");
  typeConfig("Draft");
  ASSERT_TRUE(view_->configLocked());
  EXPECT_FALSE(view_->ui().isSensitive("btn_saveConfig"));
  EXPECT_FALSE(view_->ui().isSensitive("btn_deleteConfig"));
  const std::string before = testsupport::readFile(cfgFile("WEBT", "Draft"));
  view_->set("t_configNotes", "a change");
  view_->saveCurrentConfig();
  EXPECT_EQ(testsupport::readFile(cfgFile("WEBT", "Draft")), before);
}


TEST_F(WindowProjects, LockingAndUnlockingWithThePasswordDialog) {
  typeConfig("Draft");
  std::pair<PasswordResponse, std::string> answer;
  view_->askPassword = [&] { return answer; };
  auto press = [&](PasswordResponse r, std::string pw) {
    answer = {r, std::move(pw)};
    gtk_button_clicked(GTK_BUTTON(view_->object("btn_lockunlock")));
    guitesting::pump();
  };
  // Cancel, and OK without a password, lock nothing.
  press(PasswordResponse::Cancel, "");
  EXPECT_FALSE(view_->configLocked());
  press(PasswordResponse::Ok, "");
  EXPECT_FALSE(view_->configLocked());
  EXPECT_TRUE(view_->ui().isSensitive("btn_saveConfig"));

  press(PasswordResponse::Ok, "secret");
  ASSERT_TRUE(view_->configLocked());
  // The lock is in the file at once.
  auto stored = IniDocument::read(cfgFile("WEBT", "Draft")).get("config", "pwd");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(configLockMatches(*stored, "secret"));
  EXPECT_FALSE(view_->ui().isSensitive("btn_saveConfig"));
  EXPECT_FALSE(view_->ui().isSensitive("btn_deleteConfig"));
  EXPECT_FALSE(view_->ui().isSensitive("t_configNotes"));
  guitesting::screenshot(view_->mw, "projects-locked");

  press(PasswordResponse::Ok, "wrong");
  EXPECT_TRUE(view_->configLocked());
  press(PasswordResponse::Cancel, "secret");
  EXPECT_TRUE(view_->configLocked());
  press(PasswordResponse::Ok, "secret");
  EXPECT_FALSE(view_->configLocked());
  EXPECT_TRUE(view_->ui().isSensitive("btn_saveConfig"));
  // Unlocking saves nothing: until the next save the file stays locked.
  EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "Draft")).get("config", "pwd"), stored);
  view_->saveCurrentConfig();
  EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "Draft")).get("config", "pwd").value_or(""), "");
}

// The lock field of the Basic page only shows the lock: typing there would
// lock the configuration with a value no password opens.
TEST_F(WindowProjects, TheLockIsSetOnlyThroughThePadlock) {
  typeConfig("Draft");
  GObject* field = view_->object("t_invisiblePassword");
  ASSERT_TRUE(field && GTK_IS_EDITABLE(field));
  EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(field)));
}

TEST_F(WindowProjects, AProjectOpenedWithoutAConfigurationOpensTheRememberedOne) {
  ASSERT_EQ(view_->userconfig->get("projects", "WEBL"), "Draft");
  view_->setPrjid("WEBL", guidOf("WEBL"));
  ASSERT_TRUE(view_->project);
  EXPECT_EQ(view_->project->prjid, "WEBL");
  EXPECT_EQ(view_->cfgid, "Draft");
  EXPECT_EQ(text("t_configNotes"), "webl draft");
  // Remembered but gone: "Default".
  view_->userconfig->set("projects", "WEBT", "Gone");
  view_->setPrjid("WEBT", guidOf("WEBT"));
  EXPECT_EQ(view_->cfgid, "Default");
}

// The single-instance link, an import into another project and a bundle
// import change the project as the project list does: saving first.
TEST_F(WindowProjects, AProjectChangeAskedFromOutsideSavesTheOpenConfigurationFirst) {
  view_->set("t_configNotes", std::string("edited before leaving"));
  view_->setPrjConfig("WEBL", guidOf("WEBL"), "Draft");
  ASSERT_TRUE(view_->project);
  EXPECT_EQ(view_->project->prjid, "WEBL");
  EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "Default")).get("config", "notes"), "edited before leaving");
}

TEST_F(WindowProjects, ClosingWithUnsavedChangesAsksFirst) {
  EXPECT_FALSE(view_->isChanged) << "an opened configuration has no changes to ask about";
  const struct {
    int response;  // the user's answer; none when not asked
    bool autosave, closes, saved;
  } cases[] = {
      {GTK_RESPONSE_ACCEPT, false, true, true},          // Save
      {GTK_RESPONSE_REJECT, false, true, false},         // Discard
      {GTK_RESPONSE_CANCEL, false, false, false},        // Cancel
      {GTK_RESPONSE_DELETE_EVENT, false, false, false},  // the question closed
      {GTK_RESPONSE_NONE, true, true, true},             // "Save automatically": nothing asked
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(++n);
    view_->set("c_autoSave", c.autosave);
    const std::string note = "change " + std::to_string(n);
    view_->set("t_configNotes", note);
    ASSERT_TRUE(view_->isChanged);
    std::shared_ptr<guitesting::DialogSeen> seen;
    if (c.response != GTK_RESPONSE_NONE) seen = guitesting::answerNextDialog(c.response, n == 1 ? "unsaved-question" : "");
    EXPECT_EQ(view_->settleUnsavedChanges(), c.closes);
    if (seen) {
      EXPECT_TRUE(seen->answered);
      EXPECT_EQ(seen->text, "Save the changes to the configuration Default of WEBT before closing?");
    }
    EXPECT_EQ(IniDocument::read(cfgFile("WEBT", "Default")).get("config", "notes") == note, c.saved);
    view_->changed(false);
  }
  // Cancel keeps the window open.
  view_->set("c_autoSave", false);
  view_->set("t_configNotes", std::string("kept open"));
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(view_->onMainAppWinDeleted({}));
  EXPECT_TRUE(seen->answered);
  EXPECT_NE(view_->mainapp, nullptr);
}

TEST_F(WindowProjects, DefaultIsNeverLocked) {
  bool asked = false;
  view_->askPassword = [&] {
    asked = true;
    return std::make_pair(PasswordResponse::Ok, std::string("secret"));
  };
  EXPECT_FALSE(view_->ui().isSensitive("btn_lockunlock"));
  view_->onLockUnlockSavedConfig({});
  EXPECT_FALSE(asked);
  EXPECT_FALSE(view_->configLocked());
}

TEST_F(WindowProjects, SaveAsAsksForAUsableNewName) {
  std::vector<std::pair<std::string, bool>> seen;  // the dialog's message and OK as each name was typed
  std::vector<std::string> typed = {"My Config!", "", "Draft", "Copy2"};
  int response = GTK_RESPONSE_OK;
  view_->answerConfigName = [&] {
    for (const auto& t : typed) {
      view_->set("t_configName", t, {.mod = false});
      guitesting::pump();
      seen.emplace_back(text("l_configNameMsg"), view_->ui().isSensitive("btn_cfg_ok"));
    }
    return response;
  };
  response = GTK_RESPONSE_CANCEL;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveAsConfig")));
  EXPECT_FALSE(fs::exists(cfgFile("WEBT", "Copy2")));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"Do not use spaces or special characters", false},
                      {"", false},
                      {"That Configuration already exists.\nUse another name.", false},
                      {"", true}}));
  response = GTK_RESPONSE_OK;
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveAsConfig")));
  guitesting::pump();
  EXPECT_TRUE(fs::exists(cfgFile("WEBT", "Copy2")));
  EXPECT_EQ(view_->cfgid, "Copy2");
  EXPECT_EQ(text("ecb_savedConfig"), "Copy2");
  // A name that is refused is not saved, even when OK comes by Enter.
  typed = {"Bad Name"};
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveAsConfig")));
  EXPECT_EQ(view_->cfgid, "Copy2");
  EXPECT_FALSE(fs::exists(tree_ / "WEBT" / "shared" / "vellumix" / "BadName"));
}

// A project never set up (no configuration at all) opens chosen, with the
// initial values and a book of its own, ready to print; its configuration
// is written when saved.
TEST_F(WindowProjects, AProjectWithoutAConfigurationOpensReadyToPrint) {
  fs::remove_all(tree_ / "WEBL" / "local" / "vellumix");
  view_->userconfig->remove_option("projects", "WEBL");
  view_->setPrintBtnStatus(1, "No project set");  // as the window starts
  open("WEBL");
  ASSERT_TRUE(view_->project);
  EXPECT_EQ(view_->project->prjid, "WEBL");
  EXPECT_EQ(text("fcb_project"), "WEBL");
  EXPECT_EQ(view_->cfgid, "Default");
  EXPECT_EQ(text("ecb_savedConfig"), "Default");
  EXPECT_FALSE(text("ecb_book").empty());
  EXPECT_FALSE(view_->printReason & 1);
  EXPECT_NE(text("l_statusLine"), "No project set");
  EXPECT_FALSE(fs::exists(cfgFile("WEBL", "Default")));  // nothing written by opening
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveConfig")));
  guitesting::pump();
  EXPECT_TRUE(fs::exists(cfgFile("WEBL", "Default")));
}

// A new project whose host names a default font that is not installed
// opens with an installed font standing in, says so, and can print at once;
// also when the fonts are still being listed as it opens.
TEST_F(WindowProjects, ABareProjectWhoseDefaultFontIsMissingOpensWithAnInstalledOne) {
  getfontcache().wait();
  // The host's language data names the default font.
  std::string ldml = testsupport::readFile(tree_ / "WEBL" / "fr-CA.ldml");
  ldml.replace(ldml.find("TeX Gyre Heros"), 14, "Imaginary Serif");
  testsupport::writeFile(tree_ / "WEBL" / "fr-CA.ldml", ldml);
  for (bool listedAtOpen : {true, false}) {
    SCOPED_TRACE(listedAtOpen ? "fonts listed" : "fonts listed after the project opened");
    open("WEBT");
    fs::remove_all(tree_ / "WEBL" / "local" / "vellumix");
    fs::remove_all(tree_ / "WEBL" / "shared" / "vellumix");
    view_->userconfig->remove_option("projects", "WEBL");
    bool listed = listedAtOpen;
    view_->fontsListedProbe = [&] { return listed; };
    open("WEBL");
    listed = true;
    view_->runFontActions();
    guitesting::pump();
    view_->fontsListedProbe = nullptr;
    for (std::string_view id : {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI"}) {
      const FontRef* font = view_->get(id).font();
      ASSERT_TRUE(font) << id;
      EXPECT_EQ(font->name, "Noto Serif") << id;
    }
    EXPECT_FALSE(view_->printReason & printreason::FontsNotSet);
    EXPECT_TRUE(view_->ui().isSensitive("b_print"));
    EXPECT_EQ(text("l_statusLine"), "The default font Imaginary Serif is not installed: Noto Serif is used instead.");
    EXPECT_TRUE(view_->ui().isVisible("bx_statusMsgBar"));
    EXPECT_FALSE(view_->isChanged);
    // The fonts are the window's choice, not the user's: a save writes
    // none of them, whether the list came before or after the opening (a
    // print without the window chooses the same).
    gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveConfig")));
    guitesting::pump();
    const IniDocument saved = IniDocument::read(cfgFile("WEBL", "Default"));
    for (const char* option : {"fontregular", "fontbold", "fontitalic", "fontbolditalic"})
      EXPECT_FALSE(saved.get("document", option)) << option;
  }
  guitesting::screenshot(view_->mw, "bare_project_stand_in_font");
}

// The delete question names the configuration in the dialog itself.
TEST_F(WindowProjects, TheDeleteQuestionNamesTheConfiguration) {
  typeConfig("Draft");
  ASSERT_EQ(view_->cfgid, "Draft");
  view_->confirmDelete = nullptr;  // the window's own dialog
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_CANCEL);
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_deleteConfig")));
  guitesting::pump();
  ASSERT_TRUE(seen->answered);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(view_->object("msg_confirmDelete"))), "Delete the configuration Draft?");
  EXPECT_TRUE(fs::exists(cfgFile("WEBT", "Draft")));  // cancelled
}

// A Save the folder refuses says which configuration and folder in words,
// with what the system said below it.
TEST_F(WindowProjects, ASaveThatCannotWriteNamesTheConfigurationAndItsFolder) {
  fs::remove(cfgFile("WEBT", "Default"));
  fs::create_directory(cfgFile("WEBT", "Default"));  // the file cannot be replaced
  view_->set("t_configNotes", std::string("changed"));
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  gtk_button_clicked(GTK_BUTTON(view_->object("btn_saveConfig")));
  guitesting::pump();
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Cannot save the configuration Default in the folder " +
                            (tree_ / "WEBT" / "shared" / "vellumix" / "Default").string() +
                            ". Check that you can write to that folder.");
  EXPECT_FALSE(seen->secondary.empty());
}

}  // namespace
}  // namespace vellumix
