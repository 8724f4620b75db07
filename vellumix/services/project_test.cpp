/*
 * Runs ProjectList and Project against real folders laid out in a temporary directory, then checks
 * the records, the returned paths and the files left on disk. The list tests build a tree, scan it
 * with addTreedir and look projects up by folder or id, because a GUID made during a scan cannot
 * be known beforehand. Where a GUID must last, a fresh ProjectList scans the same tree again: it
 * shares only the disk with the first, so equal GUIDs show that lmoxSettings.xml was written and
 * read back. The Project tests skip the scan and start from a hand-made ProjectDir.
 */
#include "vellumix/services/project.h"

#include <unordered_set>

#include "fixtures/hostprojects.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"

namespace fs = std::filesystem;
using fixtures::addConfig;
using fixtures::copyHostProjects;
using fixtures::writeBook;
using fixtures::writeSettings;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using vellumix::LumoraSettings;
using vellumix::Project;
using vellumix::ProjectDir;
using vellumix::ProjectList;

namespace {

// Takes its order from projectList (lower-case id, then path, then GUID), so expected lists are
// written in that order and not in the order of scanning.
std::vector<std::string> ids(const ProjectList& pl) {
  std::vector<std::string> out;
  for (const auto& p : pl.projectList()) out.push_back(p.prjid);
  return out;
}

// Searches by path because the map's key is the very GUID wanted. The folder must be spelled as
// absPath stores it: absolute, normalised, without a trailing separator. A folder that was not
// listed gives "", so two unlisted folders would compare equal; callers check the list's contents
// or size as well.
std::string guidOf(const ProjectList& pl, const fs::path& folder) {
  for (const auto& [g, p] : pl.projects)
    if (p.path == folder.string()) return g;
  return "";
}

// A settings file stand-in with the calls addToConfig makes.
struct FakeConfig {
  std::map<std::string, std::map<std::string, std::string>> sections;
  bool has_section(const std::string& s) const { return sections.count(s) > 0; }
  void remove_section(const std::string& s) { sections.erase(s); }
  void add_section(const std::string& s) { sections[s]; }
  // Uses at(), which throws when the section does not exist, so addToConfig has to call
  // add_section before its first set.
  void set(const std::string& s, const std::string& o, const std::string& v) { sections.at(s)[o] = v; }
};

}  // namespace

TEST(ProjectList, ScansFixtureTree) {
  TempDir tmp;
  auto tree = copyHostProjects(tmp / "Projects");
  ProjectList pl;
  EXPECT_TRUE(pl.addTreedir(tree.string()));
  // absPath drops the trailing separator, so the text equals the stored tree and the call ends
  // before anything is scanned twice.
  EXPECT_FALSE(pl.addTreedir(tree.string() + "/"));  // the same tree
  EXPECT_FALSE(pl.addTreedir((tmp / "missing").string()));
  EXPECT_EQ(pl.treedirs, std::vector<std::string>{tree.string()});
  EXPECT_EQ(ids(pl), (std::vector<std::string>{"WEBL", "WEBT"}));
  EXPECT_EQ(pl.size(), 2u);
  EXPECT_FALSE(fs::exists(tree / "WEBT" / "lmoxSettings.xml"));  // the host's GUID serves

  auto webt = pl.findProject("WEBT");
  ASSERT_TRUE(webt);
  EXPECT_EQ(webt->guid, "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061");
  EXPECT_EQ(webt->str(), "WEBT [5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061] " + (tree / "WEBT").string());
  EXPECT_EQ(webt->srcPath("Default"), (tree / "WEBT/shared/vellumix/Default").string());
  EXPECT_EQ(webt->srcPath(), (tree / "WEBT/shared/vellumix").string());
  auto webl = pl.getProject("A1B2C3D4E5F60718293A4B5C6D7E8F90");
  ASSERT_TRUE(webl);
  EXPECT_EQ(webl->prjid, "WEBL");
  EXPECT_EQ(webl->srcPath("Draft"), (tree / "WEBL/local/vellumix/Draft").string());
  // An unknown GUID falls back to the folder name; without a name, as in the next check, there is
  // nothing left to search by.
  EXPECT_EQ(pl.getProject("nope", "WEBT")->prjid, "WEBT");
  EXPECT_EQ(pl.getProject("nope"), std::nullopt);
  EXPECT_EQ(pl.findProject(""), std::nullopt);

  // Each lookup builds a new Project, so WEBT goes in as two separate objects. The hash uses the
  // GUID and equality the GUID and path, which makes them one element: three inserted, two kept.
  std::unordered_set<Project> set{*webt, *webl, *pl.findProject("WEBT")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ProjectList, WhatCountsAsAProject) {
  TempDir tmp;
  fs::path tree = tmp / "T";
  writeSettings(tree / "ABC.old", {{"Guid", "AAA"}});
  writeSettings(tree / "CN1", {{"TranslationInfo", "ConsultantNotes:x:y"}, {"Guid", "CCC"}});
  // Unlike CN1 this folder has no GUID, so scanProjectFolder goes on to look for a file whose
  // lower-cased name ends in "sfm". The book written next is what gets CN2 listed.
  writeSettings(tree / "CN2", {{"TranslationInfo", "StudyBibleAdditions:x:y"}});
  writeBook(tree / "CN2/41MATCN2.SFM", "MAT");
  writeBook(tree / "Bare/41MATxyz.SFM", "MAT");
  fs::create_directories(tree / "Empty");
  writeFile(tree / "Empty/notes.txt", "x");
  // The scan handles _projectById as a tree of its own after the outer tree's entries, so P1 is
  // listed while _projectById itself, with neither settings nor books, is not.
  writeSettings(tree / "_projectById/P1", {{"Guid", "PPP"}});
  ProjectList pl;
  ASSERT_TRUE(pl.addTreedir(tree.string()));
  EXPECT_EQ(ids(pl), (std::vector<std::string>{"ABC", "Bare", "CN2", "P1"}));
  EXPECT_EQ(pl.treedirs, (std::vector<std::string>{tree.string(), (tree / "_projectById").string()}));
  // The id stops at the first "."; lookups by id want a folder of that name.
  EXPECT_EQ(pl.projects.at("AAA").path, (tree / "ABC.old").string());
  EXPECT_EQ(pl.findProject("ABC"), std::nullopt);
  EXPECT_TRUE(pl.findProject("P1"));
  // A folder with book files only gets a GUID of its own, kept in lmoxSettings.xml.
  std::string bare = guidOf(pl, tree / "Bare");
  ASSERT_FALSE(bare.empty());
  EXPECT_EQ(LumoraSettings(tree / "Bare").get("Guid"), bare);
  ProjectList again;
  again.addTreedir(tree.string());
  EXPECT_EQ(guidOf(again, tree / "Bare"), bare);
  // CN2 now has an lmoxSettings.xml, which counts as a project whatever kind it states. If only
  // the host's rule applied, a folder listed once through its books could drop out at the next
  // scan.
  EXPECT_EQ(guidOf(again, tree / "CN2"), guidOf(pl, tree / "CN2"));
}

TEST(ProjectList, CopiesOfOneProjectGetTheirOwnGuids) {
  TempDir tmp;
  auto tree = copyHostProjects(tmp / "T", {"WEBT"});
  // The copy carries the same host GUID. Entries are scanned by name, so WEBT claims it first and
  // WEBT2 meets the clash.
  fs::copy(tree / "WEBT", tree / "WEBT2", fs::copy_options::recursive);
  ProjectList pl;
  pl.addTreedir(tree.string());
  ASSERT_EQ(pl.size(), 2u);
  std::string first = guidOf(pl, tree / "WEBT"), second = guidOf(pl, tree / "WEBT2");
  EXPECT_EQ(first, "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061");  // the first by name keeps the host's
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::exists(tree / "WEBT2/lmoxSettings.xml"));
  EXPECT_EQ(LumoraSettings(tree / "WEBT2").get("Guid"), second);
  // WEBT2's own file is read after Settings.xml and its GUID wins, so no clash arises any more.
  // The second round shows that a rescan does not itself change the GUIDs.
  for (int i = 0; i < 2; ++i) {
    ProjectList again;
    again.addTreedir(tree.string());
    EXPECT_EQ(guidOf(again, tree / "WEBT"), first);
    EXPECT_EQ(guidOf(again, tree / "WEBT2"), second);
  }
  // Recording a folder again under its own GUID replaces the record.
  pl.addProject("WEBT", (tree / "WEBT").string(), first);
  EXPECT_EQ(pl.size(), 2u);
}

TEST(ProjectList, HostSettingsWithoutGuidGetAStableOne) {
  TempDir tmp;
  fs::path tree = tmp / "T";
  writeSettings(tree / "NOGUID", {{"FullName", "No GUID"}, {"FileNameBookNameForm", "41MAT"}});
  std::string settingsBefore = readFile(tree / "NOGUID/Settings.xml");
  ProjectList pl;
  pl.addTreedir(tree.string());
  std::string guid = guidOf(pl, tree / "NOGUID");
  ASSERT_FALSE(guid.empty());
  EXPECT_EQ(readFile(tree / "NOGUID/Settings.xml"), settingsBefore);  // the host's file is never written
  EXPECT_EQ(LumoraSettings(tree / "NOGUID").get("Guid"), guid);
  ProjectList again;
  again.addTreedir(tree.string());
  EXPECT_EQ(guidOf(again, tree / "NOGUID"), guid);

  // A folder picked by hand gets the same treatment.
  writeBook(tmp / "Hand/41MATHand.SFM", "MAT");
  ProjectDir hand = pl.addProject("Hand", (tmp / "Hand").string());
  EXPECT_EQ(LumoraSettings(tmp / "Hand").get("Guid"), hand.guid);
}

TEST(ProjectList, GuidsKeptInMemoryAreSavedOnlyForTheProjectAsked) {
  TempDir tmp;
  auto tree = copyHostProjects(tmp / "T", {"WEBT"});
  fs::copy(tree / "WEBT", tree / "WEBT2", fs::copy_options::recursive);  // its GUID clashes
  writeBook(tree / "Bare/41MATBare.SFM", "MAT");
  writeBook(tree / "Other/41MATOther.SFM", "MAT");
  ProjectList pl;
  // Must be set before addTreedir, since the scan is what would write the files.
  pl.saveGuids = false;
  pl.addTreedir(tree.string());
  ASSERT_EQ(pl.size(), 4u);
  for (const char* folder : {"WEBT", "WEBT2", "Bare", "Other"})
    EXPECT_FALSE(fs::exists(tree / folder / "lmoxSettings.xml")) << folder;
  const struct {
    const char* folder;
    bool saved;  // this list made its GUID
  } cases[] = {{"WEBT", false}, {"WEBT2", true}, {"Bare", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::string guid = guidOf(pl, tree / c.folder);
    // WEBT uses the host's GUID, so nothing was remembered for it and keepGuid returns false. For
    // the others it writes the file and forgets the entry, which is why the second call returns
    // false.
    EXPECT_EQ(pl.keepGuid((tree / c.folder).string()), c.saved);
    EXPECT_FALSE(pl.keepGuid((tree / c.folder).string()));  // once
    EXPECT_EQ(fs::exists(tree / c.folder / "lmoxSettings.xml"), c.saved);
    // The next scan knows the folder by the GUID this one used.
    ProjectList again;
    // With saving on, this scan would write lmoxSettings.xml into Other too, and the last check of
    // the test would fail.
    again.saveGuids = false;
    again.addTreedir(tree.string());
    EXPECT_EQ(guidOf(again, tree / c.folder), guid);
  }
  EXPECT_FALSE(fs::exists(tree / "Other/lmoxSettings.xml"));
}

TEST(ProjectList, BrokenFilesDoNotStopTheScan) {
  TempDir tmp;
  auto tree = copyHostProjects(tmp / "T");
  writeFile(tree / "BAD/Settings.xml", "<ScriptureText><Name>BAD</ScriptureText>");  // no GUID: must be parsed
  writeFile(tree / "BADLINE/Settings.xml", "<ScriptureText><Guid>BBB</Guid>");          // a GUID line serves
  // WEBT is recorded by its host GUID without its full settings being loaded, so this broken file
  // adds no second warning.
  writeFile(tree / "WEBT/en.ldml", "<ldml>");
  testsupport::LogCapture log;
  ProjectList pl;
  EXPECT_TRUE(pl.addTreedir(tree.string()));
  log.stop();
  auto warnings = log.messages();
  EXPECT_EQ(ids(pl), (std::vector<std::string>{"BADLINE", "WEBL", "WEBT"}));
  ASSERT_EQ(warnings.size(), 1u);
  // rfind with position 0 tests for a prefix; the parser's own message after it is left open.
  EXPECT_EQ(warnings[0].rfind("Skipping the project folder " + (tree / "BAD").string() + ": ", 0), 0u) << warnings[0];
  EXPECT_FALSE(fs::exists(tree / "BAD/lmoxSettings.xml"));
}

// Names unpacked from an archive made elsewhere need not be UTF-8: the
// folder is a project, its books are found, and nothing warns.
TEST(ProjectList, NamesThatAreNotUtf8AreProjects) {
  TempDir tmp;
  const fs::path tree = tmp / "T";
  // The literal is split because a hex escape takes in every hex digit that follows, and "B" is
  // one.
  const std::string name = "W\xe9" "B";
  writeFile(tree / name / ("08RUT" + name + ".SFM"), "\\id RUT\n\\c 1\n\\p \\v 1 In the days\n");
  testsupport::LogCapture log;
  ProjectList pl;
  EXPECT_TRUE(pl.addTreedir(tree.string()));
  log.stop();
  EXPECT_EQ(log.messages(), std::vector<std::string>{});
  EXPECT_EQ(ids(pl), std::vector<std::string>{name});
  LumoraSettings settings(tree / name);
  // The book file is "08RUT" + name + ".SFM"; what follows the number and book code is the post
  // part, byte for byte. The form below is given as 41MAT although the only book here is RUT.
  EXPECT_EQ(settings.get("FileNamePostPart"), name + ".SFM");
  EXPECT_EQ(settings.get("FileNameBookNameForm"), "41MAT");
}

TEST(Project, ConfigurationsAndPaths) {
  TempDir tmp;
  fs::path prj = tmp / "P";
  addConfig(prj, "shared/vellumix", "A");
  addConfig(prj, "local/vellumix", "A");
  addConfig(prj, "local/vellumix", "B");
  writeFile(prj / "local/vellumix/B/picinfo.txt", "pictures");
  fs::create_directories(prj / "shared/vellumix/NoCfg");
  Project p(ProjectDir{"P", "G", prj.string()});
  // A counts once, since the shared folder is read first and emplace keeps the first entry. NoCfg
  // holds no vellumix.cfg and is left out: A and B make 2.
  EXPECT_EQ(p.configs.size(), 2u);
  EXPECT_EQ(p.srcPath("A"), (prj / "shared/vellumix/A").string());  // shared wins
  EXPECT_EQ(p.srcPath("B"), (prj / "local/vellumix/B").string());
  EXPECT_EQ(p.srcPath("NoCfg"), "");
  EXPECT_EQ(p.srcPath("Nope"), "");
  // printPath does not consult configs, so an unknown name still gets a path, where srcPath gives
  // "".
  EXPECT_EQ(p.printPath("Nope"), (prj / "local/vellumix/Nope").string());
  EXPECT_EQ(p.printPath("A"), (prj / "local/vellumix/A").string());
  EXPECT_EQ(p.printPath(std::nullopt), (prj / "local/vellumix").string());
  EXPECT_EQ(p.printPath("A", "x"), (prj / "local/vellumix/A/x").string());
  EXPECT_EQ(p.printPath("A", "x", true), (prj / "local/vellumix/A").string());
  Project withExt(ProjectDir{"P", "G", prj.string()}, "sub");
  EXPECT_EQ(withExt.printPath("A"), (prj / "local/vellumix/A/sub").string());

  // The first save of a local-only configuration moves it to the shared
  // folder, and its files go with it.
  bool created = false;
  EXPECT_EQ(p.createConfigDir("B", true, &created), (prj / "shared/vellumix/B").string());
  EXPECT_TRUE(created);
  EXPECT_EQ(p.srcPath("B"), (prj / "shared/vellumix/B").string());
  EXPECT_EQ(readFile(prj / "shared/vellumix/B/picinfo.txt"), "pictures");
  // B is now recorded and its target exists, so the call returns early without copying again.
  EXPECT_EQ(p.createConfigDir("B", true, &created), (prj / "shared/vellumix/B").string());
  EXPECT_FALSE(created);
  EXPECT_EQ(p.createConfigDir("New"), (prj / "shared/vellumix/New").string());
  EXPECT_TRUE(fs::is_directory(prj / "shared/vellumix/New"));
  EXPECT_EQ(p.srcPath("New"), (prj / "shared/vellumix/New").string());

  EXPECT_FALSE(p.shareConfig("Nope"));
  EXPECT_FALSE(p.shareConfig("A"));
  // This copies over the existing local A and changes only this object's record. The shared A
  // stays on disk, so a newly made Project would find the shared one again.
  EXPECT_TRUE(p.shareConfig("A", false));
  EXPECT_EQ(p.srcPath("A"), (prj / "local/vellumix/A").string());
}

TEST(Project, ConfigurationNamesStayInsideTheProject) {
  TempDir tmp;
  Project p(ProjectDir{"P", "G", (tmp / "P").string()});
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../../outside", "a/b", "a\\b", std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(vellumix::isConfigName(bad));
    EXPECT_THROW_MSG(p.createConfigDir(bad), vellumix::InvalidValueError,
                     std::string(("Not a configuration name: " + bad).c_str()));  // what() ends at a NUL
  }
  EXPECT_FALSE(fs::exists(tmp / "outside"));
  // Dots and spaces within a name are allowed; only the exact names "." and ".." are refused.
  EXPECT_TRUE(vellumix::isConfigName("Proof 2..final"));
}

TEST(Project, OlderCapitalisedSharedFolder) {
  TempDir tmp;
  // The older name is used only when shared/vellumix does not exist, so this test needs a file
  // system that tells the two spellings apart.
  addConfig(tmp.path(), "shared/Vellumix", "Old");
  Project p(ProjectDir{"P", "G", tmp.path().string()});
  EXPECT_EQ(p.shareddir, "shared/Vellumix");
  EXPECT_EQ(p.srcPath("Old"), (tmp / "shared/Vellumix/Old").string());
}

TEST(ProjectList, FindWriteableAndFiles) {
  TempDir tmp;
  fs::create_directories(tmp / "T1");
  fs::create_directories(tmp / "T2");
  writeFile(tmp / "T2/localUsers.txt", "Reviewer\n");
  ProjectList pl;
  pl.addTreedir((tmp / "T1").string());
  pl.addTreedir((tmp / "T2").string());
  EXPECT_EQ(pl.findFile("localUsers.txt"), (tmp / "T2/localUsers.txt").string());
  EXPECT_EQ(pl.findFile("nothing.txt"), std::nullopt);

  std::string w = (tmp / "T1/_Vellumix").string();
  // Neither tree's path holds "_Vellumix", so the folder is made in T1, the first tree, and
  // appended to treedirs after T2.
  EXPECT_EQ(pl.findWriteable(), w);
  EXPECT_EQ(pl.treedirs, (std::vector<std::string>{(tmp / "T1").string(), (tmp / "T2").string(), w}));
  EXPECT_EQ(readFile(tmp / "T1/_Vellumix/ReadMe.txt"), std::string(vellumix::vellumixReadMe));
  EXPECT_EQ(std::count(vellumix::vellumixReadMe.begin(), vellumix::vellumixReadMe.end(), '\n'), 6);
  writeFile(tmp / "T1/_Vellumix/ReadMe.txt", "mine");
  // This time the first loop finds the tree by its path and returns it without making another
  // folder.
  EXPECT_EQ(pl.findWriteable(), w);
  EXPECT_EQ(readFile(tmp / "T1/_Vellumix/ReadMe.txt"), "mine");  // never replaced

  ProjectList none;
  EXPECT_EQ(none.findWriteable(), std::nullopt);
}

TEST(ProjectList, AddToConfigListsTrees) {
  TempDir tmp;
  ProjectList pl;
  for (const char* t : {"A", "B"}) {
    fs::create_directories(tmp / t);
    pl.addTreedir((tmp / t).string());
  }
  FakeConfig cfg;
  // Five old entries against two trees: 3 to 5 disappear only if the whole section is removed, not
  // just overwritten.
  for (int i = 1; i <= 5; ++i) cfg.sections["projectdirs"][std::to_string(i)] = "old";
  cfg.sections["init"]["x"] = "y";
  pl.addToConfig(cfg);
  EXPECT_EQ(cfg.sections["projectdirs"], (std::map<std::string, std::string>{{"1", (tmp / "A").string()},
                                                                             {"2", (tmp / "B").string()}}));
  EXPECT_EQ(cfg.sections["init"].size(), 1u);
}
