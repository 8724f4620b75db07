/*
 * Checks start-up at three levels: single functions called directly, main called in this process,
 * and the built programs run as children. For main, a fixture supplies hooks that replace the
 * environment, the output streams and the view factory, and some tests add a print job or a window
 * that only records its calls. The view factory copies what start-up settled into the fixture,
 * where the test reads it once main has returned. Tests that write settings or projects do so
 * inside a temporary folder, and several start the program repeatedly there, so the order of the
 * starts matters.
 */
#include "vellumix/startup/startup.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "fixtures/hostprojects.h"
#include "support/fakeparts.h"
#include "markweft/logging.h"
#include "support/logcapture.h"
#include "support/nettesting.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/services/version.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// ---- a start with folders of its own ----

// Runs `main` with a home and configuration folder inside a TempDir and an
// environment of the test's choosing; what start-up settled is kept by a
// view factory that a batch run calls.
class StartupTest : public ::testing::Test {
 protected:
  // Only the home folder is made. The configuration folder is left out, so a test that wants a
  // settings file creates confdir() first, and the others see a first start.
  StartupTest() {
    env_["HOME"] = (tmp_ / "home").string();
    env_["XDG_CONFIG_HOME"] = (tmp_ / "config").string();
    fs::create_directories(tmp_ / "home");
  }

  // The lambdas hold `this`, so the hooks must not outlive the fixture. They look at env_ and
  // parts_ when called, which lets a test change either after it has made its hooks.
  MainHooks hooks() {
    MainHooks h;
    h.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      // A name that is not in the map is unset for the program; the real environment of the test
      // run is not consulted.
      return it == env_.end() ? std::nullopt : std::optional(it->second);
    };
    // Results and messages in one stream, in the order they came (the
    // program itself keeps them apart: TheProgram tests).
    h.out = &out_;
    h.err = &out_;
    h.argsline = "";
    // Runs inside main, before its result is known. A run that stops earlier leaves these fields
    // as they were, which is why tests that start more than once reset settled_.
    h.viewClass = [this](const StartState& st) {
      settled_ = st.args;
      // A start without a project list is recorded as having no trees.
      trees_ = st.prjTree ? st.prjTree->treedirs : std::vector<std::string>{};
      saveTrees_ = st.saveTrees;
      lang_ = st.lang;
      view_ = std::make_shared<ViewModel>(st.prjTree, st.userconfig, st.macrosdir, st.sharedArgs(), parts_());
      return view_;
    };
    return h;
  }
  // `argv` with --nofontcache: no test lists the system's fonts.
  MainResult start(std::vector<std::string> argv, const MainHooks& h) {
    // The vector is this function's own copy, so tables of cases can pass theirs again.
    argv.push_back("--nofontcache");
    return main(argv, h);
  }
  // Each call gets fresh hooks, but env_, out_ and the recorded fields carry over from the start
  // before.
  MainResult start(std::vector<std::string> argv) { return start(std::move(argv), hooks()); }
  fs::path confdir() const { return tmp_ / "config" / "vellumix"; }
  fs::path tree(const std::string& name, const std::vector<std::string>& projects = {}) {
    return fixtures::copyHostProjects(tmp_ / name, projects);
  }
  // The newline at the end yields no empty last entry, so back() is the last line printed.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  // Declared first and therefore destroyed last, after the view that works with its folders.
  TempDir tmp_;
  std::map<std::string, std::string> env_;
  // hooks() sends both streams to out_; err_ fills only in a test that points h.err at it.
  std::ostringstream out_, err_;
  std::optional<CommandArgs> settled_;
  std::vector<std::string> trees_;
  bool saveTrees_ = false;
  std::optional<std::string> lang_;
  // A function rather than a value, so that a derived fixture can swap in its own parts before the
  // view is made.
  std::function<ViewParts()> parts_ = [] { return ViewParts::standIns(); };
  std::shared_ptr<ViewModel> view_;  // the batch run's model
};

// ---- command line ----

TEST_F(StartupTest, HelpAndUsageErrors) {
  MainHooks h = hooks();
  // Separate streams show which text goes where: help to out, a usage error to err.
  h.err = &err_;
  EXPECT_EQ(start({"-h"}, h).code, exitcode::Success);
  EXPECT_TRUE(out_.str().starts_with("usage: vellumix [-h]")) << out_.str();
  EXPECT_NE(out_.str().find("-P, --print           Run print operation\n"), std::string::npos);
  out_.str("");
  EXPECT_EQ(start({"--bogus"}, h).code, exitcode::Usage);
  EXPECT_TRUE(err_.str().starts_with("usage: vellumix [-h]"));
  EXPECT_TRUE(err_.str().ends_with("\nvellumix: error: unrecognized arguments: --bogus\n")) << err_.str();
  // out_ was emptied after the help, so this proves that the usage error wrote nothing there.
  EXPECT_EQ(out_.str(), "");
}

// The environment's arguments are read ahead of the command line's, so tree a comes before b,
// while -c X from the environment still counts because the command line gives no configuration.
TEST_F(StartupTest, ArgumentLineFromTheEnvironmentThenTheCommandLine) {
  fs::path a = tree("a"), b = tree("b");
  env_["VELLUMIX_OPTS"] = "-p " + a.string() + " -c X";
  MainHooks h = hooks();
  // With argsline unset, start-up takes the extra arguments from VELLUMIX_OPTS through the env
  // hook.
  h.argsline.reset();
  // The run fails on the project, yet the view was made before that, so the settled arguments can
  // be checked.
  EXPECT_EQ(start({"-A", "allvars", "-p", b.string(), "P"}, h).code, exitcode::Failure);  // P is no project
  ASSERT_TRUE(settled_);
  EXPECT_EQ(settled_->projects, (std::vector<std::string>{a.string(), b.string()}));
  EXPECT_EQ(settled_->config, "X");
  EXPECT_EQ(trees_, settled_->projects);
  // Trees named with -p serve this run only; compare the trees from the environment or the
  // settings, which are marked for saving.
  EXPECT_FALSE(saveTrees_);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Can't find project P in " + markweft::join(settled_->projects, ", "),
                                               "Stopped: the project was not found", "res=1"}));
}

// ---- project trees ----

TEST_F(StartupTest, ProjectTreesInTheirOrder) {
  fs::path env = tree("env"), lumora = tree("lumora"), one = tree("one"), two = tree("two"), ten = tree("ten");
  // Lies under the test's HOME, where start-up looks for the host's projects folder when no other
  // source gives a tree.
  fs::path host = tree("home/Lumora9Projects");
  // Each call starts from a new settings file, an empty output and no recorded arguments, so the
  // result belongs to this start alone.
  auto run = [&](const std::string& settings) {
    fs::create_directories(confdir());
    writeFile(confdir() / "vellumix_user.cfg", settings);
    out_.str("");
    settled_.reset();
    EXPECT_EQ(start({"-A", "allvars"}).code, exitcode::Success) << out_.str();
    return settled_ ? settled_->projects : std::vector<std::string>{};
  };
  // The keys are out of order on purpose: by text 10 would come before 2, by number it comes last.
  // Key 3 names a folder that was not made, and the expected list leaves it out.
  const std::string dirs = "[projectdirs]\n10 = " + ten.string() + "\n2 = " + two.string() + "\n1 = " + one.string() +
                           "\n3 = " + (tmp_ / "gone").string() + "\n";
  // [init] lumora first, then [projectdirs] in the numeric order of their
  // keys (folders that exist), then the host's projects folder.
  EXPECT_EQ(run("[init]\nlumora = " + lumora.string() + "\n" + dirs), (std::vector<std::string>{lumora.string()}));
  EXPECT_NE(out_.str().find("Adding " + lumora.string() + "\n"), std::string::npos);
  EXPECT_EQ(run("[init]\n" + dirs), (std::vector<std::string>{one.string(), two.string(), ten.string()}));
  // With neither source in the settings, the host's folder is what remains.
  EXPECT_EQ(run("[init]\n"), (std::vector<std::string>{host.string()}));
  EXPECT_TRUE(saveTrees_);
  // VELLUMIX_PROJECTSDIR comes before all of them; its trees are remembered.
  env_["VELLUMIX_PROJECTSDIR"] = env.string();
  // lumora is usable here too, so this shows the environment winning over the settings.
  EXPECT_EQ(run("[init]\nlumora = " + lumora.string() + "\n"), (std::vector<std::string>{env.string()}));
  EXPECT_TRUE(saveTrees_);
  // The older form of [projectdirs], whose keys are the folders.
  env_.erase("VELLUMIX_PROJECTSDIR");
  IniDocument old = IniDocument::parse("[projectdirs]\n" + two.string() + " = 1\n" + one.string() + " = 1\n");
  // two stands ahead of one in the file, and that order is kept because these keys are not
  // numbers.
  EXPECT_EQ(userProjectDirs(old), (std::vector<std::string>{two.string(), one.string()}));
}

// Each of these starts ends before a batch result exists, so the message is the whole output and
// no "res=" line follows.
TEST_F(StartupTest, WithoutAUsableTreeARunStops) {
  EXPECT_EQ(start({"-P", "-p", "/nonexistent"}).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "The projects folder /nonexistent does not exist. Quitting\n");
  out_.str("");
  EXPECT_EQ(start({"-P"}).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "No project tree: give one with -p or VELLUMIX_PROJECTSDIR. Quitting\n");
  out_.str("");
  // The tree given with -p is usable; it is the request to ask for a folder that cannot be met in
  // a batch run.
  EXPECT_EQ(start({"-P", "-z", "8", "-p", tree("t").string()}).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "Asking for the projects folder (-z 8) needs the window. Quitting\n");
}

// ---- user settings ----

TEST_F(StartupTest, UserSettingsGiveTheProjectAndLanguage) {
  fs::path t = tree("t");
  fs::create_directories(confdir());
  writeFile(confdir() / "vellumix_user.cfg",
            "[init]\nproject = NOPE\nconfig = Proof\nlang = de\nsyslang = de_DE.UTF-8\n[projects]\nother = Draft\n");
  // Equal to the stored syslang, so the remembered "de" is used and not the system's language.
  env_["LANG"] = "de_DE.UTF-8";
  start({"-A", "allvars", "-p", t.string()});
  ASSERT_TRUE(settled_);
  EXPECT_EQ(lang_, "de");
  // No project stands on the command line, so the one in [init] is looked for, and the failure
  // names it.
  EXPECT_EQ(lines().front(), "Can't find project NOPE in " + t.string());
  // A project given on the command line takes its configuration from
  // [projects].
  start({"-A", "allvars", "-p", t.string(), "other"});
  EXPECT_EQ(settled_->config, "Draft");
  // -z 16: the file is not read.
  settled_.reset();
  out_.str("");
  EXPECT_EQ(start({"-A", "allvars", "-p", t.string(), "-z", "16"}).code, exitcode::Success);
  // The settings would have given NOPE; no id at all shows that the file was skipped.
  EXPECT_EQ(settled_->pid, std::nullopt);
  EXPECT_EQ(lang_, "de_DE.UTF-8");  // nothing remembered: LANG
}

TEST_F(StartupTest, InterfaceLanguageFollowsLang) {
  const struct {
    std::string settings;
    std::optional<std::string> lang;
    // `want` is what the call returns; the other two are what the document holds under "lang" and
    // "syslang" afterwards. In the first two rows the document stays as it was, and in the third
    // both entries take the new LANG.
    std::optional<std::string> want, wantLang, wantSyslang;
  } cases[] = {
      {"[init]\nlang = fr\nsyslang = fr_FR\n", std::nullopt, "fr", "fr", "fr_FR"},      // no LANG
      {"[init]\nlang = fr\nsyslang = fr_FR\n", "fr_FR", "fr", "fr", "fr_FR"},           // unchanged
      {"[init]\nlang = fr\nsyslang = fr_FR\n", "de_DE", "de_DE", "de_DE", "de_DE"},     // changed
      {"", "en_GB", "en_GB", "en_GB", "en_GB"},                                          // [init] made
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings + c.lang.value_or("-"));
    IniDocument cfg = IniDocument::parse(c.settings);
    // Must come before the two checks below, because the call itself changes the document.
    EXPECT_EQ(getnsetlang(cfg, c.lang), c.want);
    EXPECT_EQ(cfg.get("init", "lang"), c.wantLang);
    EXPECT_EQ(cfg.get("init", "syslang"), c.wantSyslang);
  }
}

TEST_F(StartupTest, UserSettingsAreReplacedOnlyWhenRead) {
  fs::path t = tree("t");
  fs::create_directories(confdir());
  const std::string before = "[init]\nproject = WEBT\n[geometry]\nmain_x = 10\n";
  writeFile(confdir() / "vellumix_user.cfg", before);
  // The unread pass goes first: it must leave the file alone, and the second pass then replaces
  // it.
  for (bool read : {false, true}) {
    SCOPED_TRACE(read);
    StartState st;
    st.userconfigDir = confdir();
    // Differs from the file's content, so that a write shows at once.
    st.userconfig = std::make_shared<IniDocument>(IniDocument::parse("[init]\n"));
    st.userconfigRead = read;
    std::ostringstream said;
    ViewModel asker(std::make_shared<ProjectList>(), st.userconfig, "/macros");
    asker.setConsole(said);
    // The return value says whether the file was written, which here depends on `read` alone since
    // the question is answered with no.
    EXPECT_EQ(writeUserSettings(st, asker), read);
    if (read) {
      // Neither project nor geometry survives: the file is replaced as a whole and not merged. The
      // writer ends the section with an empty line.
      EXPECT_EQ(readFile(confdir() / "vellumix_user.cfg"), "[init]\n\n");
      EXPECT_EQ(said.str(), "");
    } else {
      // -z 16 left the file unread: the question's default is no.
      EXPECT_EQ(readFile(confdir() / "vellumix_user.cfg"), before);
      EXPECT_TRUE(said.str().starts_with("Answering \"no\" to: Replace the user settings?")) << said.str();
    }
  }
}

// ---- the positional argument ----

TEST(StartupPositional, ProjectPathOrArchive) {
  const std::string tr = "/data/tree";
  // These paths do not exist on disk, and the rows depend on it. "ABC.zip" cannot be opened to
  // look for a script, so it gives no match. "/data/tree/ABC/shared/vellumix/Proof" has its four
  // parts in place but is no folder, so no configuration is taken from it.
  const struct {
    std::string arg;
    std::optional<std::string> config;  // given with -c
    std::optional<std::string> pid, cfg, archive, firstTree;
    std::string said;
  } cases[] = {
      {"ABC", std::nullopt, "ABC", std::nullopt, std::nullopt, std::nullopt, ""},
      {"ABC", "Proof", "ABC", "Proof", std::nullopt, std::nullopt, ""},
      {"ABC-ProofVellumixArchive.zip", std::nullopt, "ABC", "Proof", "ABC-ProofVellumixArchive.zip", std::nullopt, ""},
      {"/dl/A-B-CVellumixArchive.ZIP", std::nullopt, "A", "B-C", "/dl/A-B-CVellumixArchive.ZIP", std::nullopt, ""},
      {"ABC.zip", std::nullopt, "ABC.zip", std::nullopt, std::nullopt, std::nullopt, "Sorry - no match\n"},
      {"/other/ABC/shared/vellumix/Proof/vellumix.cfg", std::nullopt, "ABC", "Proof", std::nullopt, "/other", ""},
      {"/other/ABC/shared/vellumix/vellumix.cfg", "X", "ABC", "X", std::nullopt, "/other", ""},
      {"/data/tree/ABC/shared/vellumix/Proof/vellumix.cfg", std::nullopt, "ABC", "Proof", std::nullopt, std::nullopt, ""},
      {"/data/tree/ABC/shared/Vellumix/vellumix.cfg", std::nullopt, "ABC", std::nullopt, std::nullopt, std::nullopt, ""},
      {"/data/tree/ABC/shared/vellumix/Proof", std::nullopt, "ABC", std::nullopt, std::nullopt, std::nullopt, ""},
      {"/data/tree/x.cfg", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},  // too short to name a project
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    std::ostringstream out;
    // The first tree is "/data/tree", so rows below it expect no tree in the result, while rows
    // under "/other" expect that folder.
    PositionalTarget t = decodePositional(c.arg, false, tr, c.config, out);
    EXPECT_EQ(t.pid, c.pid);
    EXPECT_EQ(t.config, c.cfg);
    EXPECT_EQ(t.archive, c.archive ? std::optional<fs::path>(*c.archive) : std::nullopt);
    EXPECT_EQ(t.firstTree, c.firstTree);
    EXPECT_EQ(out.str(), c.said);
  }
  // With -Z the positional argument is a project id, whatever its name.
  std::ostringstream out;
  // The same name gave "Sorry - no match" in the table; with the option set the archive branch is
  // skipped, and a name without a slash is an id.
  EXPECT_EQ(decodePositional("ABC.zip", true, tr, std::nullopt, out).pid, "ABC.zip");
  EXPECT_EQ(out.str(), "");
}

TEST_F(StartupTest, ArchivesUnpackIntoTheFirstTreeButNeverOverAProject) {
  fs::path t = tmp_ / "tree";
  fs::create_directories(t);
  // The name alone gives project ABC and configuration Proof, so no rerun script is needed inside.
  fs::path zip = tmp_ / "ABC-ProofVellumixArchive.zip";
  auto makeZip = [](const fs::path& file, const std::map<std::string, std::string>& members) {
    ZipWriter zw(file);
    for (const auto& [name, data] : members) zw.add(name, data);
    // Closed here because the archive is read again right after this helper returns.
    zw.close();
  };
  makeZip(zip, {{"ABC/Settings.xml", "<ScriptureText><Name>ABC</Name></ScriptureText>"},
                {"ABC/shared/vellumix/Proof/vellumix.cfg", "[config]\n"}});
  // (This build has no window: the run ends there, after unpacking.)
  EXPECT_EQ(start({"-p", t.string(), zip.string()}).code, exitcode::Failure);
  EXPECT_TRUE(out_.str().ends_with("The window is not built yet: print with -P, or run an operation with -A\n"));
  EXPECT_EQ(readFile(t / "ABC/shared/vellumix/Proof/vellumix.cfg"), "[config]\n");
  EXPECT_EQ(out_.str().find("args."), std::string::npos) << out_.str();  // no debugging lines
  // A second start with the same archive does not touch the project.
  writeFile(t / "ABC/own.txt", "mine");
  out_.str("");
  // An operation is asked for this time, so the failure comes from the archive that was not
  // unpacked and not from the window.
  EXPECT_EQ(start({"-A", "allvars", "-p", t.string(), zip.string()}).code, exitcode::Failure);
  EXPECT_EQ(readFile(t / "ABC/own.txt"), "mine");
  EXPECT_EQ(readFile(t / "ABC/shared/vellumix/Proof/vellumix.cfg"), "[config]\n");
  EXPECT_NE(out_.str().find("Project folder " + (t / "ABC").string() + " already exists: " + zip.string() +
                            " is not unpacked\n"),
            std::string::npos)
      << out_.str();
}

// An archive written under the default name (or renamed) names its project
// and configuration by the rerun script inside.
TEST_F(StartupTest, ArchivesUnderAnyNameOpenByTheirRerunScript) {
  fs::path t = tmp_ / "tree";
  fs::create_directories(t);
  auto makeZip = [](const fs::path& file, const std::map<std::string, std::string>& members) {
    ZipWriter zw(file);
    for (const auto& [name, data] : members) zw.add(name, data);
    zw.close();
  };
  // The second line is the one that is read: the part after "cd local/vellumix/" makes the
  // configuration "Proof", and the member's folder makes the project "ABC".
  const std::string script = "#!/bin/sh\ncd local/vellumix/Proof\nxetex ABC-Proof.tex";
  // The name starts with a small v, so it does not end in the suffix that archiveName looks for,
  // and the members have to decide.
  makeZip(tmp_ / "vellumixArchive.zip", {{"ABC/runtex.sh", script}, {"ABC/shared/vellumix/Proof/vellumix.cfg", "[c]\n"}});
  // Both scripts are valid by themselves; with two candidates neither is chosen.
  makeZip(tmp_ / "two.zip", {{"ABC/runtex.sh", script}, {"XYZ/runtex.sh", script}});
  makeZip(tmp_ / "none.zip", {{"ABC/Settings.xml", "<ScriptureText/>"}});
  std::ostringstream out;
  PositionalTarget got = decodePositional((tmp_ / "vellumixArchive.zip").string(), false, t.string(), std::nullopt, out);
  EXPECT_EQ(got.pid, "ABC");
  EXPECT_EQ(got.config, "Proof");
  EXPECT_EQ(got.archive, tmp_ / "vellumixArchive.zip");
  EXPECT_EQ(out.str(), "");
  // Three different causes, two scripts, no script and no file, lead to the same message and to no
  // archive.
  for (const char* name : {"two.zip", "none.zip", "missing.zip"}) {
    SCOPED_TRACE(name);
    std::ostringstream said;
    PositionalTarget none = decodePositional((tmp_ / name).string(), false, t.string(), std::nullopt, said);
    EXPECT_EQ(none.archive, std::nullopt);
    EXPECT_EQ(said.str(), "Sorry - no match\n");
  }
}

// A file at the archive's top is not unpacked into the tree (over a file of
// the tree's own); the project folder is.
TEST_F(StartupTest, ArchivesUnpackOnlyTheirProjectFolders) {
  fs::path t = tmp_ / "tree";
  // Has the same name as a member at the archive's top, so unpacking that member would show as
  // changed content.
  writeFile(t / "notes.txt", "the tree's own");
  fs::path zip = tmp_ / "ABC-ProofVellumixArchive.zip";
  ZipWriter zw(zip);
  zw.add("ABC/Settings.xml", "<ScriptureText><Name>ABC</Name></ScriptureText>");
  zw.add("ABC/shared/vellumix/Proof/vellumix.cfg", "[config]\n");
  zw.add("notes.txt", "the archive's");
  zw.add("runme.sh", "#!/bin/sh\n");
  zw.close();
  // The exit code is not looked at, since without a window this start fails in any case; what
  // counts is what reached the tree.
  start({"-p", t.string(), zip.string()});
  EXPECT_EQ(readFile(t / "notes.txt"), "the tree's own");
  EXPECT_FALSE(fs::exists(t / "runme.sh"));
  EXPECT_EQ(readFile(t / "ABC/shared/vellumix/Proof/vellumix.cfg"), "[config]\n");
  // Leaving a file out is not silent: each of the two is reported by its member name.
  for (const char* name : {"notes.txt", "runme.sh"})
    EXPECT_NE(out_.str().find(std::string("Not unpacked: ") + name + " is in no project folder of " + zip.string() +
                              "\n"),
              std::string::npos)
        << out_.str();
}

// ---- batch runs ----

TEST_F(StartupTest, BatchRunsSayWhyTheyDidNotPrint) {
  fs::path t = tree("t");
  // In the last row the print and the operation both run: the operation still answers "false", but
  // the failed print sets the exit code to 1. In the row before it, an unknown operation fails
  // without a project being asked for.
  const struct {
    std::vector<std::string> argv;
    int code;
    std::vector<std::string> said;
  } cases[] = {
      {{"-P"}, 1, {"Not printed: no project is open (name one: vellumix -P -p <projects folder> <project>)", "res=1"}},
      {{"-P", "NOPE"}, 1, {"Can't find project NOPE in " + t.string(), "Stopped: the project was not found", "res=1"}},
      {{"-A", "isCoverTabOpen"}, 0, {"false", "res=0"}},
      {{"-A", "explode"}, 1, {"Action explode failed: Unknown action: explode (vellumix -A help lists them)", "res=1"}},
      {{"-P", "-A", "isCoverTabOpen"},
       1,
       {"Not printed: no project is open (name one: vellumix -P -p <projects folder> <project>)", "false", "res=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    out_.str("");
    // The table's rows are const, so the tree is added to a copy.
    auto argv = c.argv;
    argv.insert(argv.end(), {"-p", t.string()});
    EXPECT_EQ(start(argv).code, c.code);
    EXPECT_EQ(lines(), c.said);
  }
}

TEST_F(StartupTest, BatchSettingsFromTheCommandLine) {
  fs::path t = tree("t");
  MainHooks h = hooks();
  // Makes main hand back the view it set up, so that the settings can be read from it.
  h.retview = true;
  // "t_tocTitle=a=b" is split at the first equals sign only, which leaves "a=b" as the value.
  auto r = start({"-p", t.string(), "-b", "RUT JON", "-D", "c_includeillustrations=false", "-D", "t_tocTitle=a=b", "-F",
                  "last", "--diffpages", "3"},
                 h);
  ASSERT_TRUE(r.view);
  ViewModel& v = *r.view;
  EXPECT_EQ(v.get("ecb_booklist"), SettingValue("RUT JON"));
  // A list of books also switches the choice of books to "multiple"; the list alone would not show
  // that.
  EXPECT_EQ(v.get("r_book"), SettingValue("multiple"));
  EXPECT_EQ(v.get("c_includeillustrations"), SettingValue(false));  // the text "false" is false
  EXPECT_EQ(v.get("t_tocTitle"), SettingValue("a=b"));
  EXPECT_TRUE(v.get("btn_selectDiffPDF", "unset").isNone());
  EXPECT_EQ(v.get("c_onlyDiffs"), SettingValue(true));
  // Three diff pages were asked for, and the number is held as text.
  EXPECT_EQ(v.get("s_diffpages"), SettingValue("3"));
  EXPECT_EQ(v.get("s_keepVersions"), SettingValue("1"));
  EXPECT_TRUE(v.docreatediff);
}

// A print job that ends as it is told and records how it was run.
class FakeJob : public PrintJob {
 public:
  // The log is held by reference and must outlive the job; the fixture's vector does.
  FakeJob(JobOutcome outcome, int result, std::vector<std::string>& log) : outcome_(outcome), result_(result), log_(log) {}
  JobOutcome doit(const JobRunOptions& opts) override {
    // nothreads is read when the job runs, so its place in the log also proves that the callback
    // set it before calling doit.
    log_.push_back(std::string("doit") + (opts.noview ? " noview" : "") + (nothreads ? " nothreads" : ""));
    // Stored so that wait can return the same result after doit has ended.
    res = result_;
    return outcome_;
  }
  int wait() override {
    log_.push_back("wait");
    return res;
  }

 private:
  JobOutcome outcome_;
  int result_;
  std::vector<std::string>& log_;
};

class StartupBatch : public StartupTest {
 protected:
  // The parts are replaced here, before any start, so each view a test makes gets the recording
  // ones.
  StartupBatch() {
    tree_ = tree("t");
    parts_ = [this] { return testsupport::fakeParts(partsLog_); };
  }
  // Hooks whose print job ends with `outcome` and `result`.
  MainHooks printing(JobOutcome::Kind kind, int result) {
    MainHooks h = hooks();
    // kind and result are copied into the lambda because the hooks are used after this function
    // has returned.
    h.doitfn = [this, kind, result](ViewModel& printer, const PrintJobSpec& spec) {
      // Reads the open project, so an entry in the log also shows that the project was opened
      // before the job was made.
      jobLog_.push_back("make " + printer.project->prjid + (spec.args && spec.args->print ? " -P" : ""));
      return std::make_unique<FakeJob>(JobOutcome{kind, result}, result, jobLog_);
    };
    return h;
  }

  fs::path tree_;
  // Shared with the parts of each view, so the calls of several starts gather in one log.
  std::shared_ptr<testsupport::PartsLog> partsLog_ = std::make_shared<testsupport::PartsLog>();
  std::vector<std::string> jobLog_;
};

// What a print of WEBT (Ruth and Jonah, no books chosen) says first.
const std::string printingRuth = "Printing RUT (one book; the project also has JON: -b or bookscope = multiple)";

TEST_F(StartupBatch, RunsAnOperationOnAFixtureProject) {
  EXPECT_EQ(start({"-A", "isCoverTabOpen", "-p", tree_.string(), "WEBT"}).code, exitcode::Success) << out_.str();
  // The whole output: the answer, then the result line, and nothing about the configuration that
  // was opened.
  EXPECT_EQ(lines(), (std::vector<std::string>{"false", "res=0"}));
  // Stops the test here if no project was opened, since the lines below go through both pointers.
  ASSERT_TRUE(view_ && view_->project);
  EXPECT_EQ(view_->project->prjid, "WEBT");
  // No -c was given, so this is the name used when nothing else chooses one.
  EXPECT_EQ(view_->cfgid, "Default");
  EXPECT_TRUE(partsLog_->saw("styles.reset"));  // the configuration was read
  // A project without a "Default" configuration runs on the default settings.
  out_.str("");
  EXPECT_EQ(start({"-A", "isCoverTabOpen", "-p", tree_.string(), "WEBL"}).code, exitcode::Success) << out_.str();
  EXPECT_EQ(lines(), (std::vector<std::string>{"false", "res=0"}));
}

TEST_F(StartupBatch, PrintsWithTheJobsResult) {
  // The print itself finished; the 3 is the job's own result, and it becomes the exit code
  // unchanged.
  EXPECT_EQ(start({"-P", "-p", tree_.string(), "WEBT"}, printing(JobOutcome::Kind::Finished, 3)).code, 3);
  // WEBT holds Ruth and Jonah; its configuration chooses no books.
  EXPECT_EQ(lines(), (std::vector<std::string>{printingRuth, "res=3"}));
  // Order matters: the job is made with the print option, runs without view or threads, and is
  // waited for before the result is taken.
  EXPECT_EQ(jobLog_, (std::vector<std::string>{"make WEBT -P", "doit noview nothreads", "wait"}));
  out_.str("");
  EXPECT_EQ(start({"-P", "-p", tree_.string(), "WEBT"}, printing(JobOutcome::Kind::Finished, 0)).code, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{printingRuth, "res=0"}));
}

TEST_F(StartupBatch, SaysWhyNothingWasPrinted) {
  // A print that did not happen must not look like success: a job that stopped early with result 0
  // gives exit code 1, while its own 4 is passed on.
  const struct {
    JobOutcome::Kind kind;
    int res;
    std::string said;
    int code;
  } cases[] = {
      {JobOutcome::Kind::LockHeld, 0, "Not printed: another print job is running", 1},
      {JobOutcome::Kind::StoppedEarly, 0, "Not printed: the print job stopped before typesetting", 1},
      {JobOutcome::Kind::StoppedEarly, 4, "Not printed: the print job stopped before typesetting", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    out_.str("");
    EXPECT_EQ(start({"-P", "-p", tree_.string(), "WEBT"}, printing(c.kind, c.res)).code, c.code);
    EXPECT_EQ(lines(), (std::vector<std::string>{printingRuth, c.said, "res=" + std::to_string(c.code)}));
  }
  // A job lock held by another job: no job is made.
  FakeJob other(JobOutcome{}, 0, jobLog_);
  ASSERT_TRUE(lockme(&other));
  // Emptied so that the check further down speaks of this start alone: with the lock held, no
  // "make" entry may appear.
  jobLog_.clear();
  out_.str("");
  EXPECT_EQ(start({"-P", "-p", tree_.string(), "WEBT"}, printing(JobOutcome::Kind::Finished, 0)).code, 1);
  // The lock outlasts this test unless released. The checks since it was taken do not end the test
  // early, so this line is reached.
  unlockme();
  EXPECT_EQ(lines(), (std::vector<std::string>{printingRuth, "Not printed: another print job is running", "res=1"}));
  EXPECT_TRUE(jobLog_.empty());
  // Without a job of the test's own: this build cannot print yet.
  out_.str("");
  // Uses the plain hooks, without a job factory, so the job comes from the parts of the view.
  EXPECT_EQ(start({"-P", "-p", tree_.string(), "WEBT"}).code, 1);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{printingRuth, "Not printed: Printing is not available in this build", "res=1"}));
}

TEST_F(StartupBatch, OnlyTheProjectPrintedKeepsTheGuidMadeForIt) {
  // Two projects of book files only: each is given a GUID when found.
  for (std::string id : {"AAA", "BBB"}) fixtures::writeBook(tree_ / id / ("41MAT" + id + ".SFM"), "MAT");
  // The kind is only how the job would end. The row with book XYZ has Finished and still saves
  // nothing, because the unknown book stops the run before printing.
  const struct {
    const char* note;
    std::vector<std::string> extra;
    JobOutcome::Kind kind;
    bool saved;  // AAA's GUID is written into it
  } cases[] = {
      {"printed", {}, JobOutcome::Kind::Finished, true},
      {"a book that does not exist", {"-b", "XYZ"}, JobOutcome::Kind::Finished, false},
      {"stopped before typesetting", {}, JobOutcome::Kind::StoppedEarly, false},
      {"another job holds the lock", {}, JobOutcome::Kind::LockHeld, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::error_code ec;
    // Removes what an earlier case may have written; otherwise the file saved by the first row
    // would make the later ones fail.
    for (const char* id : {"AAA", "BBB"}) fs::remove(tree_ / id / "lmoxSettings.xml", ec);
    std::vector<std::string> argv{"-P", "-p", tree_.string(), "AAA"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    out_.str("");
    // The exit code differs between the rows and is left out; the test is about which files
    // appear.
    start(argv, printing(c.kind, 0));
    EXPECT_EQ(fs::exists(tree_ / "AAA/lmoxSettings.xml"), c.saved) << out_.str();
    // These projects are found in the same tree as AAA, so finding a project must not be enough to
    // write into it.
    for (const char* other : {"BBB", "WEBT", "WEBL"}) {
      EXPECT_FALSE(fs::exists(tree_ / other / "lmoxSettings.xml")) << other;
    }
    if (c.saved && view_ && view_->project) {
      // The saved GUID is the one the model worked with during the print, not another made while
      // saving.
      EXPECT_EQ(LumoraSettings(tree_ / "AAA").get("Guid"), view_->project->guid);
    }
  }
}

TEST_F(StartupBatch, AConfigurationTheProjectLacksIsMadeAndSaidSo) {
  // A print makes the missing configuration, unlike an operation that only asks, which stops
  // instead.
  EXPECT_EQ(start({"-P", "-c", "Proof", "-p", tree_.string(), "WEBT"}, printing(JobOutcome::Kind::Finished, 0)).code,
            0)
      << out_.str();
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"Configuration Proof of project WEBT made as a copy of Default", printingRuth,
                                      "res=0"}));
  EXPECT_EQ(view_->cfgid, "Proof");
  EXPECT_TRUE(fs::exists(tree_ / "WEBT/shared/vellumix/Proof/vellumix.cfg"));
  // A project without a "Default" to copy: made from the initial settings.
  out_.str("");
  // WEBL has no Default to copy, and the message names the other source; the print goes ahead all
  // the same.
  EXPECT_EQ(start({"-P", "-c", "Proof", "-p", tree_.string(), "WEBL"}, printing(JobOutcome::Kind::Finished, 0)).code,
            0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Configuration Proof of project WEBL made from the initial settings",
                                               "Printing FRT (one book; the project also has GLO: -b or bookscope "
                                               "= multiple)",
                                               "res=0"}));
  // A second run finds it.
  out_.str("");
  // The same command as the first one. The line about making the configuration is gone, because
  // its folder now exists.
  EXPECT_EQ(start({"-P", "-c", "Proof", "-p", tree_.string(), "WEBT"}, printing(JobOutcome::Kind::Finished, 0)).code,
            0);
  EXPECT_EQ(lines(), (std::vector<std::string>{printingRuth, "res=0"}));
}

TEST_F(StartupBatch, AConfigurationThatCannotOpenLeavesNoFolderOfTheRunBehind) {
  // WEBL's "Default" (a local one) breaks the rules, so every one of these
  // fails to open: a copy of it cannot be read, and a folder without a file
  // of its own is no configuration.
  writeFile(tree_ / "WEBL/local/vellumix/Default/vellumix.cfg", "[paper]\nmargins\n");
  const fs::path shared = tree_ / "WEBL/shared/vellumix";
  // Ends before the parser's reason, so the test does not depend on its wording.
  const std::string unreadable = "Stopped: configuration Proof of project WEBL cannot be read: " +
                                 (shared / "Proof/vellumix.cfg").string() + ", line 2: ";
  // The rows differ in what exists before the run: nothing shared, the shared folder, or the
  // configuration's own folder. Cleaning up goes only as far as the run itself created folders, so
  // the file "Kept/notes.txt" has to survive in both rows that have it.
  const struct {
    const char* note;
    std::string cfg;
    std::vector<fs::path> before;  // files there before the run
    std::vector<fs::path> after;   // what must be there after it
    std::vector<fs::path> gone;    // what must not
    std::string said;              // how the first line begins
  } cases[] = {
      {"the run made the shared folders", "Proof", {}, {tree_ / "WEBL/local"}, {tree_ / "WEBL/shared"}, unreadable},
      {"the shared folder was there", "Proof", {shared / "Kept/notes.txt"}, {shared / "Kept/notes.txt"},
       {shared / "Proof"}, unreadable},
      {"the configuration's folder was there", "Kept", {shared / "Kept/notes.txt"}, {shared / "Kept/notes.txt"}, {},
       "Stopped: cannot open configuration Kept of project WEBL: its folder " + (shared / "Kept").string() +
           " holds no vellumix.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::error_code ec;
    // Clears what the row before left, so that `before` alone describes the state at the start.
    fs::remove_all(tree_ / "WEBL/shared", ec);
    for (const auto& f : c.before) {
      fs::create_directories(f.parent_path());
      writeFile(f, "mine");
    }
    out_.str("");
    EXPECT_EQ(start({"-P", "-c", c.cfg, "-p", tree_.string(), "WEBL"}, printing(JobOutcome::Kind::Finished, 0)).code,
              1);
    ASSERT_FALSE(lines().empty());
    // The reason is the line just before "res=1"; other messages may come ahead of it.
    EXPECT_TRUE(lines()[lines().size() - 2].starts_with(c.said)) << out_.str();
    EXPECT_EQ(lines().back(), "res=1");
    for (const auto& f : c.after) EXPECT_TRUE(fs::exists(f)) << f;
    for (const auto& f : c.gone) EXPECT_FALSE(fs::exists(f)) << f;
  }
}

TEST_F(StartupBatch, AnOperationThatOnlyAsksSaysWhyItOpensNoMissingConfiguration) {
  EXPECT_EQ(start({"-A", "allvars", "-c", "Missing", "-p", tree_.string(), "WEBT"}).code, exitcode::Failure);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Stopped: cannot open configuration Missing of project WEBT: the "
                                               "project has no such configuration, and an operation that only asks "
                                               "makes none",
                                               "res=1"}));
  // The refusal must come before any folder is made for the configuration.
  EXPECT_FALSE(fs::exists(tree_ / "WEBT/shared/vellumix/Missing"));
}

// A configuration file that cannot be read stops a question as it stops a
// print, with the path and the reason: never an answer from the initial
// settings.
TEST_F(StartupBatch, AConfigurationFileThatCannotBeReadStopsEveryOperation) {
  const fs::path cfg = tree_ / "WEBT/shared/vellumix/Default/vellumix.cfg";
  // Only the folders are made here; each case then puts something that is no regular file in the
  // place of vellumix.cfg.
  fs::create_directories(cfg.parent_path());
  // `make` runs anew for each operation, because the place is cleared every time round the inner
  // loop.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(cfg); }, "a folder, not a file"},
      {"a looping link", [&] { fs::create_symlink("vellumix.cfg", cfg); }, "Too many levels of symbolic links"},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", cfg); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    // A reading, an asking and a writing operation: the last must not replace the broken entry
    // with a new file.
    for (const char* op : {"readConfig", "getBooks", "writeConfig"}) {
      SCOPED_TRACE(std::string(c.what) + " " + op);
      // Handles a folder as well as a link. For a link it removes the link itself, so /dev/zero is
      // not touched.
      fs::remove_all(cfg);
      c.make();
      out_.str("");
      // The link to /dev/zero has no end to read, so this start returns only if the kind of file
      // is checked before its content.
      EXPECT_EQ(start({"-A", op, "-p", tree_.string(), "WEBT"}).code, exitcode::Failure);
      EXPECT_EQ(lines().back(), "res=1");
      EXPECT_NE(out_.str().find("Stopped: configuration Default of project WEBT cannot be read: " + cfg.string() +
                                ": " + c.reason),
                std::string::npos)
          << out_.str();
    }
  }
}

// ---- window and test mode ----

// A window front end that records what start-up asks of it.
class FakeWindow : public WindowFrontEnd {
 public:
  // Called again each time the window is rebuilt, so the log shows the languages in order.
  std::shared_ptr<ViewModel> makeView(const StartState& st, const std::string& lang) override {
    calls.push_back("makeView " + lang);
    return std::make_shared<ViewModel>(st.prjTree, st.userconfig, st.macrosdir, st.sharedArgs());
  }
  std::optional<std::string> getLMODir() override { return std::nullopt; }
  void setNoInternet(ViewModel&) override { calls.push_back("setNoInternet"); }
  void setFallbackProject(ViewModel&) override { calls.push_back("setFallbackProject"); }
  // Takes ownership of the server, which then lives as long as this window.
  void keepServer(ViewModel&, std::unique_ptr<IPCServer> s) override { server = std::move(s); }
  void run(ViewModel&, const PrintCallback&) override { calls.push_back("run"); }
  // Hands out one answer per call. Start-up compares it with the language the window was built in,
  // so {"fr", "fr"} after a start in another language means one rebuild and then an end.
  std::string language(ViewModel&) override {
    if (langs.empty()) return "en";
    std::string l = langs.front();
    langs.erase(langs.begin());
    return l;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> runTest(ViewModel&, const std::string& testfile,
                                                                       bool noclose, const PrintCallback&) override {
    calls.push_back("runTest " + testfile + (noclose ? " noclose" : ""));
    return diffs;
  }
  // Not logged, so an empty list of calls still means that no view was made.
  bool startToolkit(const StartState&) override { return display; }
  bool display = true;  // whether a display can be opened
  std::vector<std::string> calls;
  std::vector<std::string> langs;  // what language() answers, in turn ("en" when none are left)
  std::unique_ptr<IPCServer> server;
  // What runTest returns: each file with its differing lines. A file with no lines counts as
  // equal.
  std::vector<std::pair<std::string, std::vector<std::string>>> diffs;
};

// h.window is not set in these hooks, so both ways that need one stop with a message of their own.
TEST_F(StartupTest, WithoutAWindowWindowAndTestModeSaySo) {
  fs::path t = tree("t");
  EXPECT_EQ(start({"-p", t.string()}).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "The window is not built yet: print with -P, or run an operation with -A\n");
  out_.str("");
  EXPECT_EQ(start({"-p", t.string(), "-t", "x.zip"}).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "Test mode needs the window, which is not built yet\n");
}

TEST_F(StartupTest, WithoutADisplayTheWindowSaysItCanOnlyRunHeadless) {
  fs::path t = tree("t");
  // The test keeps its own pointer, so it can change the window between starts and read its log
  // afterwards.
  auto window = std::make_shared<FakeWindow>();
  window->display = false;
  MainHooks h = hooks();
  h.window = window;
  // Both kinds of start that need a display are covered: the plain window and the test mode with a
  // window.
  for (std::vector<std::string> args : {std::vector<std::string>{"-p", t.string()},
                                        std::vector<std::string>{"-p", t.string(), "-t", "x.zip", "--testwithgui"}}) {
    out_.str("");
    EXPECT_EQ(start(args, h).code, exitcode::Failure);
    EXPECT_EQ(out_.str(),
              "Vellumix is in an environment where it can only run headless. Make sure -P is in the command line "
              "options\n");
  }
  EXPECT_TRUE(window->calls.empty());  // no window was made
  // A start that fails here leaves no settings behind.
  EXPECT_FALSE(fs::exists(confdir() / "vellumix_user.cfg"));
}

TEST_F(StartupTest, TestModeFailsWhenFilesDiffer) {
  fs::path t = tree("t");
  auto window = std::make_shared<FakeWindow>();
  MainHooks h = hooks();
  h.window = window;
  // -N reaches the window as noclose. The log also fixes the order: internet is switched off and
  // the fallback project set before the test runs.
  EXPECT_EQ(start({"-p", t.string(), "-t", "x.zip", "--testwithgui", "-N"}, h).code, exitcode::Success);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"makeView en", "setNoInternet", "setFallbackProject",
                                                     "runTest x.zip noclose"}));
  window->diffs = {{"WEBT/Default/vellumix.cfg", {"- a = 1", "+ a = 2"}}};
  out_.str("");
  // Only the recorded differences changed since the passing start, so they alone cause the
  // failure.
  EXPECT_EQ(start({"-p", t.string(), "-t", "x.zip", "--testwithgui"}, h).code, exitcode::Failure);
  // The first difference stands on the file's own line, and the next one is indented below it.
  EXPECT_EQ(out_.str(), "WEBT/Default/vellumix.cfg: - a = 1\n    + a = 2\n");
}

TEST_F(StartupTest, TestModeReplaysOnlyIntoTreesNamedForItAndFailsWhenItCannotRun) {
  fs::path t = tree("t");
  // One window serves both parts of this test, so its log must still be empty when the first part
  // ends.
  auto window = std::make_shared<FakeWindow>();
  MainHooks h = hooks();
  h.window = window;
  // The trees of the environment are the user's own projects.
  env_["VELLUMIX_PROJECTSDIR"] = t.string();
  // The tree is usable, but it comes from the environment, and test mode accepts only trees given
  // with -p. The refusal comes before a view is made.
  EXPECT_EQ(start({"-t", "x.zip", "--testwithgui"}, h).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "Test mode writes the recorded settings into the projects: name their project trees with -p\n");
  EXPECT_TRUE(window->calls.empty());
  env_.erase("VELLUMIX_PROJECTSDIR");
  // Files compared without differences pass silently.
  window->diffs = {{"WEBT/Default/vellumix.cfg", {}}, {"WEBT/Default/vellumix.sty", {}}};
  out_.str("");
  EXPECT_EQ(start({"-p", t.string(), "-t", "x.zip", "--testwithgui"}, h).code, exitcode::Success);
  EXPECT_EQ(out_.str(), "");
}

// Replaces only runTest, so the start goes the normal way up to the point where the test file is
// opened.
class RefusingWindow : public FakeWindow {
 public:
  std::vector<std::pair<std::string, std::vector<std::string>>> runTest(ViewModel&, const std::string&, bool,
                                                                       const PrintCallback&) override {
    // main must turn the exception into a message and a failing code instead of letting it out.
    throw InvalidValueError("x.zip: Refused member '../x'");
  }
};

TEST_F(StartupTest, ARefusedTestFileFailsTheTest) {
  fs::path t = tree("t");
  MainHooks h = hooks();
  h.window = std::make_shared<RefusingWindow>();
  EXPECT_EQ(start({"-p", t.string(), "-t", "x.zip", "--testwithgui"}, h).code, exitcode::Failure);
  EXPECT_EQ(out_.str(), "Test not run: x.zip: Refused member '../x'\n");
}

TEST_F(StartupTest, TheWindowRunsUntilItsLanguageStays) {
  fs::path t = tree("t");
  auto window = std::make_shared<FakeWindow>();
  MainHooks h = hooks();
  h.window = window;
  // No language at start: the window's becomes the remembered one; the user
  // settings are written with the trees in use.
  env_["VELLUMIX_PROJECTSDIR"] = t.string();
  // langs is empty, so the window answers "en", the language it was built in, and one run is
  // enough.
  EXPECT_EQ(start({"-D", "t_x=1"}, h).code, exitcode::Success) << out_.str();
  EXPECT_EQ(window->calls, (std::vector<std::string>{"makeView en", "setFallbackProject", "run"}));
  IniDocument written = IniDocument::read(confdir() / "vellumix_user.cfg");
  // The remembered form carries the encoding, although the window is told just "en".
  EXPECT_EQ(written.get("init", "lang"), "en.UTF-8");
  // The tree from the environment is written under a numbered key, the layout that userProjectDirs
  // sorts.
  EXPECT_EQ(written.get("projectdirs", "1"), t.string());
  // No start language and a switch in the window: the window is built again
  // in the chosen language rather than the program ending.
  fs::remove(confdir() / "vellumix_user.cfg");
  window->calls.clear();
  // The first "fr" differs from the "en" the window was built in and causes a rebuild; the second
  // matches the new window and ends the loop.
  window->langs = {"fr", "fr"};
  out_.str("");
  EXPECT_EQ(start({}, h).code, exitcode::Success) << out_.str();
  // The fallback project is set again because the rebuilt window has a new view.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"makeView en", "setFallbackProject", "run", "makeView fr",
                                                     "setFallbackProject", "run"}));
  EXPECT_EQ(IniDocument::read(confdir() / "vellumix_user.cfg").get("init", "lang"), "fr.UTF-8");
  // A start language that the user changes in the window: the window is
  // built again in the new language.
  window->calls.clear();
  window->langs = {"fr", "fr"};
  out_.str("");
  EXPECT_EQ(start({"-L", "de"}, h).code, exitcode::Success) << out_.str();
  EXPECT_EQ(window->calls, (std::vector<std::string>{"makeView de", "setFallbackProject", "run", "makeView fr",
                                                     "setFallbackProject", "run"}));
  EXPECT_EQ(out_.str(), "Interface language: fr\n");
  EXPECT_EQ(IniDocument::read(confdir() / "vellumix_user.cfg").get("init", "lang"), "fr.UTF-8");
  // -z 16: the file was not read, and the question's default keeps it.
  std::string before = readFile(confdir() / "vellumix_user.cfg");
  out_.str("");
  // The file still holds the "fr" of the start before, and this run uses another language, so a
  // write would change the content compared below.
  EXPECT_EQ(start({"-z", "16", "-L", "it"}, h).code, exitcode::Success);
  EXPECT_EQ(readFile(confdir() / "vellumix_user.cfg"), before);
  EXPECT_NE(out_.str().find("Answering \"no\" to: Replace the user settings?\n"), std::string::npos) << out_.str();
}

// Records what the single-instance link asks of the running window.
class RecordingView : public ViewModel {
 public:
  using ViewModel::ViewModel;
  // The call may come from another thread than the test's, so the list is changed only under the
  // mutex.
  void setPrjConfig(const std::string& prjid, const std::string&, const std::string& cfgid) override {
    std::lock_guard lk(mu_);
    calls_.push_back(prjid + "|" + cfgid);
    cv_.notify_all();
  }
  std::vector<std::string> waitForCall() {
    std::unique_lock lk(mu_);
    // The condition is checked before waiting, so a call that came earlier is not missed. After
    // ten seconds the wait gives up, and the test then fails on an empty list instead of hanging.
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return !calls_.empty(); });
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

TEST_F(StartupTest, ASecondWindowHandsItsProjectToTheFirst) {
  fs::path t = tree("t");
  auto prjTree = std::make_shared<ProjectList>();
  prjTree->addTreedir(t.string());
  // Declared before the server that calls into it, so the server is destroyed first.
  RecordingView running(prjTree, std::make_shared<IniDocument>(), "/macros");
  int port = testsupport::freeLoopbackPort();
  // tokenDir is the configuration folder that the hooks also give the second start, so both sides
  // look in the same place.
  IPCServer first(running, "127.0.0.1", port, {.tokenDir = confdir()});
  // Without a listening server the rest would test an ordinary start, so the test ends here if it
  // could not be set up.
  ASSERT_TRUE(first.res);

  auto window = std::make_shared<FakeWindow>();
  MainHooks h = hooks();
  h.window = window;
  EXPECT_EQ(start({"-p", t.string(), "-n", std::to_string(port), "WEBT"}, h).code, exitcode::Success);
  // No configuration was named, so the first window is asked for "Default".
  EXPECT_EQ(running.waitForCall(), (std::vector<std::string>{"WEBT|Default"}));
  // The view is made before the link is tried; after the hand-over neither the fallback project is
  // set nor the window run.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"makeView en"}));  // no window of its own
  EXPECT_FALSE(fs::exists(confdir() / "vellumix_user.cfg"));
}

// ---- the program itself ----

TEST(StartupProgram, PrintsItsHelp) {
  TempDir home;
  RunOptions opts;
  // An entry without a value removes the variable, so options set where the tests run cannot
  // change the output.
  opts.env = {{"HOME", home.path().string()}, {"VELLUMIX_OPTS", std::nullopt}};
  std::string help = checkoutput({(testsupport::binaryDir() / "bin" / "vellumix").string(), "-h"}, std::nullopt, opts);
  EXPECT_TRUE(help.starts_with("usage: vellumix [-h] [--version] [-b BOOKS]")) << help;
  EXPECT_NE(help.find("  -A ACTION, --action ACTION\n                        Perform a specific action instead of printing "
                      "(-A help lists them)\n"),
            std::string::npos);
  opts.out = Stream::Capture;
  // Usage errors go to the error stream, so it is joined to the captured output here.
  opts.err = Stream::ToStdout;
  RunResult bad = vellumix::run({(testsupport::binaryDir() / "bin" / "vellumix").string(), "-R", "x"}, opts);
  EXPECT_EQ(bad.returncode, exitcode::Usage);
  EXPECT_TRUE(bad.output.ends_with("vellumix: error: argument -R/--runs: invalid int value: 'x'\n")) << bad.output;
}

// What the real program prints on each stream, run in its own folders.
class TheProgram : public ::testing::Test {
 protected:
  // The code starts at -1, which none of the tests expects, so a default result cannot pass for a
  // real one.
  struct Ran {
    int code = -1;
    std::string out, err;
  };
  Ran vellumix(std::vector<std::string> args, const fs::path& cwd = {}) {
    RunOptions opts;
    opts.env = {{"HOME", (tmp_ / "home").string()},
                {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                {"VELLUMIX_OPTS", std::nullopt},
                {"VELLUMIX_PROJECTSDIR", std::nullopt}};
    // Relative arguments are resolved against this folder, so it is always set explicitly and does
    // not depend on where the tests run.
    opts.cwd = cwd.empty() ? tmp_.path().string() : cwd.string();
    opts.out = Stream::Capture;
    // Sent to a file so that the two streams can be checked apart from each other.
    opts.err = Stream::File;
    opts.errFile = (tmp_ / "stderr.txt").string();
    args.insert(args.begin(), (testsupport::binaryDir() / "bin" / "vellumix").string());
    args.push_back("--nofontcache");
    // Inside this method its own name hides the namespace for ordinary use, but a name in front of
    // :: is looked up among namespaces and types only, so the call is well formed.
    RunResult r = vellumix::run(args, opts);
    return {r.returncode, r.output, readFile(tmp_ / "stderr.txt")};
  }
  // Every file under `dir` with its content.
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Only regular files are collected: a new or changed file shows in a comparison, an added
    // empty folder does not.
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = readFile(e.path());
    return files;
  }

  TempDir tmp_;
  // Uses tmp_ in its initializer, so it has to stay declared after it.
  fs::path tree_ = fixtures::copyHostProjects(tmp_ / "tree");
};

TEST_F(TheProgram, SaysItsVersionAndItsOperations) {
  Ran v = vellumix({"--version"});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out, std::string("vellumix ") + VersionStr + "\n");
  Ran help = vellumix({"-A", "help"});  // no project folder needed
  EXPECT_EQ(help.code, 0) << help.err;
  // The line break and the two characters in front of each name are part of the search, so the
  // mark at the start of the line is checked too.
  for (const char* op : {"\n* writeConfig ", "\n* saveConfig ", "\n  getDialogTitle ", "\n* generateStrongs "})
    EXPECT_NE(help.out.find(op), std::string::npos) << op << help.out;
  Ran unknown = vellumix({"-A", "explode", "-p", tree_.string(), "WEBT"});
  EXPECT_EQ(unknown.code, 1);
  // The reason goes to the error stream, so a script that reads the output sees only the result.
  EXPECT_EQ(unknown.out, "res=1\n");
  EXPECT_NE(unknown.err.find("Action explode failed: Unknown action: explode (vellumix -A help lists them)\n"),
            std::string::npos)
      << unknown.err;
}

TEST_F(TheProgram, WithoutADisplayTheWindowSaysItCanOnlyRunHeadlessAndPrintingStillWorks) {
  RunOptions opts;
  // The three display variables are removed, so the test gives the same result on a desktop as on
  // a machine without one.
  opts.env = {{"HOME", (tmp_ / "home").string()}, {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
              {"VELLUMIX_OPTS", std::nullopt},         {"VELLUMIX_PROJECTSDIR", std::nullopt},
              {"DISPLAY", std::nullopt},               {"WAYLAND_DISPLAY", std::nullopt},
              {"BROADWAY_DISPLAY", std::nullopt}};
  opts.cwd = tmp_.path().string();
  opts.out = Stream::Capture;
  opts.err = Stream::File;
  opts.errFile = (tmp_ / "stderr.txt").string();
  fs::path program = testsupport::binaryDir() / "bin" / "vellumix";
  RunResult r = vellumix::run({program.string(), "--nofontcache", "-p", tree_.string(), "WEBT"}, opts);
  EXPECT_EQ(r.returncode, exitcode::Failure);
  // Nothing was asked and nothing was answered, so standard output stays empty.
  EXPECT_EQ(r.output, "");
  EXPECT_NE(readFile(tmp_ / "stderr.txt")
                .find("Vellumix is in an environment where it can only run headless. Make sure -P is in the command "
                      "line options\n"),
            std::string::npos)
      << readFile(tmp_ / "stderr.txt");
  // A batch run needs no display.
  RunResult asked = vellumix::run({program.string(), "--nofontcache", "-p", tree_.string(), "-A", "isCoverTabOpen", "WEBT"}, opts);
  EXPECT_EQ(asked.returncode, 0) << readFile(tmp_ / "stderr.txt");
}

TEST(ThePrograms, EachSaysItsVersion) {
  for (const char* tool : {"vellumix-pdf", "vellumix-xdv", "vellumix-layout", "vellumix-pdfdiff", "vellumix-changes"}) {
    SCOPED_TRACE(tool);
    RunOptions opts;
    opts.out = Stream::Capture;
    // These tools take only --version here: no project, tree or folder of the test's own is
    // passed.
    RunResult r = vellumix::run({(testsupport::binaryDir() / "bin" / tool).string(), "--version"}, opts);
    EXPECT_EQ(r.returncode, 0) << r.output;
    // Compares only the start, which leaves room for more text after the version.
    EXPECT_TRUE(r.output.starts_with(std::string(tool) + " " + VersionStr)) << r.output;
  }
}

TEST_F(TheProgram, AQuestionWritesNothingAndAnswersOnStandardOutput) {
  // Taken before the first question and compared by content, so a file rewritten with the same
  // bytes does not count as a change.
  auto before = snapshot(tree_);
  // One project with a Default configuration and one without it, since opening the second must not
  // create one either.
  for (const char* prj : {"WEBT", "WEBL"}) {
    SCOPED_TRACE(prj);
    Ran r = vellumix({"-A", "isCoverTabOpen", "-p", tree_.string(), prj});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "false\nres=0\n");
    Ran title = vellumix({"-A", "getDialogTitle", "-p", tree_.string(), prj});
    EXPECT_EQ(title.code, 0) << title.err;
    EXPECT_TRUE(title.out.ends_with("\nres=0\n")) << title.out;
    EXPECT_NE(title.out.find(prj), std::string::npos) << title.out;
  }
  EXPECT_EQ(snapshot(tree_), before);
  // An operation that saves does write.
  Ran saved = vellumix({"-A", "writeConfig", "-p", tree_.string(), "WEBT"});
  // The counterpart to the questions: it runs only after the snapshot was compared, since it may
  // change the tree.
  EXPECT_EQ(saved.code, 0) << saved.err;
  EXPECT_EQ(saved.out, "true\nres=0\n");
}

TEST_F(TheProgram, APathOpensTheProjectItNames) {
  // Folders and settings files, absolute and relative, all lead to the same project. An empty cwd
  // stands for the test's temporary folder.
  const struct {
    std::string arg;
    fs::path cwd;
  } cases[] = {
      {(tree_ / "WEBT").string(), {}},
      {(tree_ / "WEBT" / "").string(), {}},
      {"tree/WEBT", tmp_.path()},  // relative to the caller's folder
      {(tree_ / "WEBT/shared/vellumix/Default/vellumix.cfg").string(), {}},
      {"WEBT/shared/vellumix/Default/vellumix.cfg", tree_},
      {".", tree_ / "WEBT"},  // the folder the caller is in
      {"..", tree_ / "WEBT" / "shared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // No -p and no variable names a tree, so the tree has to come from the path as well.
    Ran r = vellumix({"-A", "getDialogTitle", c.arg}, c.cwd);
    EXPECT_EQ(r.code, 0) << r.err;
    // (The configuration leaves the columns at their initial two: "::".)
    EXPECT_NE(r.out.find(" WEBT::Default "), std::string::npos) << r.out << r.err;
  }
  fs::create_directories(tmp_ / "plain" / "folder");
  // The file is not created: its ending alone makes it a path, and the path has too few parts to
  // hold a project.
  Ran none = vellumix({"-A", "getPDFname", (tmp_ / "plain" / "notes.cfg").string()});
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("names no project"), std::string::npos) << none.err;
  // Exists inside the tree but is empty, which shows that a folder with a matching name is not
  // enough.
  fs::create_directories(tree_ / "EMPTY");
  Ran empty = vellumix({"-A", "getBooks", "-p", tree_.string(), "EMPTY"});
  EXPECT_EQ(empty.code, 1);
  EXPECT_NE(empty.err.find((tree_ / "EMPTY").string() + " is not a project folder"), std::string::npos) << empty.err;
}

TEST_F(TheProgram, AnArchiveItWroteOpensAsWritten) {
  Ran made = vellumix({"-A", "createArchive", "-p", tree_.string(), "WEBT"});
  ASSERT_EQ(made.code, 0) << made.err;
  // The operation answers with the archive's path on the first line, followed by the result line.
  fs::path zip = markweft::rstrip(made.out.substr(0, made.out.find('\n')));
  // Everything after this needs the archive, so the test stops if the path does not lead to a
  // file.
  ASSERT_TRUE(fs::is_regular_file(zip)) << made.out;
  fs::path elsewhere = tmp_ / "elsewhere";
  // A different tree, because the one the archive came from already holds WEBT and would be
  // refused.
  fs::create_directories(elsewhere);
  Ran opened = vellumix({"-A", "getBooks", "-p", elsewhere.string(), zip.string()});
  EXPECT_EQ(opened.code, 0) << opened.err;
  EXPECT_TRUE(fs::is_directory(elsewhere / "WEBT")) << opened.err;
  EXPECT_EQ(opened.err.find("args."), std::string::npos) << opened.err;
  // Shows that the name the program gave its archive can be taken apart again when opening it.
  EXPECT_EQ(opened.err.find("Sorry - no match"), std::string::npos) << opened.err;
}

TEST_F(TheProgram, BadValuesAreRefusedByName) {
  // The codes tell the stages apart: 2 for values refused while reading the arguments, 1 for
  // values refused once the settings or books are looked at, and 0 for a mere warning.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {{"-l", "BOGUS"}, 2, "argument -l/--logging: invalid level 'BOGUS'"},
      {{"-L", "xx-bogus"}, 2, "argument -L/--lang: unknown language code 'xx-bogus'"},
      {{"-m", "/no/such/macros"}, 2, "argument -m/--macros: no such folder '/no/such/macros'"},
      {{"-f", "/no/such/fonts"}, 2, "argument -f/--fontpath: no such folder '/no/such/fonts'"},
      {{"-b", "RUT XYZ"}, 1, "Stopped: -b: XYZ is not a book code"},
      {{"-D", "t_nosuchthing=1"}, 1, "Stopped: -D: t_nosuchthing is not a setting id"},
      {{"-b", "RUT GEN"}, 0, "Warning: project WEBT has no book GEN (-b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    auto args = c.args;
    // The value under test comes first, followed by a command that would otherwise succeed, so the
    // value alone decides the outcome.
    args.insert(args.end(), {"-A", "getBooks", "-p", tree_.string(), "WEBT"});
    Ran r = vellumix(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // -b applies to -A: the answer is the books asked for.
  Ran books = vellumix({"-b", "JON", "-A", "getBooks", "-p", tree_.string(), "WEBT"});
  EXPECT_EQ(books.out, "JON\nres=0\n") << books.err;
  // A code with a region is accepted, in contrast to the unknown one in the table.
  EXPECT_EQ(vellumix({"-L", "pt_BR", "-A", "isCoverTabOpen", "-p", tree_.string(), "WEBT"}).code, 0);
}

// ---- small pieces ----

TEST(StartupPieces, FileSystemFailuresSayWhatAndWhere) {
  // The exception's own text holds the phrase that userMessage looks for; the path and the code
  // are read from their own fields. Permission denied is one of the two codes that add the advice
  // in brackets.
  fs::filesystem_error denied("cannot create directories", fs::path("/x/ABC/shared"),
                              std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(userMessage(denied), "Cannot make the folder /x/ABC/shared: Permission denied (check that you may write "
                                 "there, or work on a copy of the project)");
  // Another phrase and a code without advice, so the message ends after the reason.
  fs::filesystem_error gone("cannot copy", fs::path("/x/a.sty"), std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(userMessage(gone), "Cannot copy /x/a.sty: No such file or directory");
  EXPECT_EQ(userMessage(std::runtime_error("plain")), "plain");
}

TEST(StartupPieces, TestportFindsAListener) {
  int port = testsupport::freeLoopbackPort();
  // Nothing listens yet, and a timeout of 0 keeps the failing case short.
  EXPECT_FALSE(testport("127.0.0.1", port, 0));  // one try
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  // No accept is needed: the system completes the connection from the listen queue, and that is
  // enough for testport.
  EXPECT_TRUE(testport("127.0.0.1", port, 0));
  ::close(fd);
}

TEST(StartupPieces, StreamLoggerLogsLines) {
  testsupport::LogCapture logs(markweft::loglevel::INFO);
  testsupport::LogLevelScope level("vellumix.streamtest", markweft::loglevel::INFO);
  {
    StreamLogger sl(markweft::getLogger("vellumix.streamtest"), markweft::loglevel::INFO);
    std::ostream os(&sl);
    // The flush falls in the middle of a line and must not split it: "second" waits in the buffer
    // until the newline. The two spaces at the end of the first line are dropped.
    os << "first line  \nsecond" << std::flush;
    os << " half\n";
  }
  // Two messages although the text came in two writes of other lengths, so newlines alone divide
  // them.
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"first line", "second half"}));
}

TEST_F(StartupTest, ABrokenLoggingFileIsReportedAndStartGoesOn) {
  fs::create_directories(confdir());
  // Well formed but with an unknown level, so the complaint is about the value and not about
  // reading the file.
  writeFile(confdir() / "vellumix_logging.cfg", "[logging]\nlevel = loud\n");
  fs::path t = tree("t");
  // Success shows that the logging file is not vital: its error is printed first, and the
  // operation still runs.
  EXPECT_EQ(start({"-A", "isCoverTabOpen", "-p", t.string()}).code, exitcode::Success);
  EXPECT_EQ(lines().front(), "Exception " + (confdir() / "vellumix_logging.cfg").string() +
                                 ": [logging] level: not a logging level: loud");
}

}  // namespace
}  // namespace vellumix
