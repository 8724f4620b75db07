/*
 * Tests the picture checks against real INI files in a temporary folder, with a view model
 * standing in for the window. A typical test writes or omits the files, makes a PicChecks through
 * the fixture, sets values by widget id, and compares the files or the values shown. Making a
 * second PicChecks on the same folder plays the part of opening the project again. The last test
 * starts the whole program to see that the checks are read on opening a project.
 */
#include "vellumix/editors/picchecks.h"

#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "support/fakeparts.h"
#include "support/mainhooks.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/project.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// A view model that remembers which controls were made insensitive.
class CheckWindow : public ViewModel {
 public:
  CheckWindow()
      : ViewModel(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros") {
    // The stream is a member and so exists before the constructor body runs; messages such as a
    // failed read land in it and can be searched.
    setConsole(out);
    // init takes the configuration's folder from this id, so it must be set before make is called.
    cfgid = "Default";
  }
  void setSensitive(std::string_view wid, bool sensitive) override {
    // Only the present state is kept: a control made sensitive again leaves the set.
    if (sensitive) insensitive.erase(std::string(wid));
    else insensitive.insert(std::string(wid));
  }
  std::string text(std::string_view wid) { return settingText(get(wid)); }

  std::set<std::string> insensitive;
  std::ostringstream out;
};

class PicChecksTest : public ::testing::Test {
 protected:
  // The configuration folder has to exist, because writeStore passes over a file whose folder is
  // missing.
  PicChecksTest() { fs::create_directories(dir_ / "Default"); }
  // Fixed series codes keep the tests independent of the program's own list. The result refers to
  // the window, which must outlive it. Files have to be written before this call, since init reads
  // them here.
  std::unique_ptr<PicChecks> make(CheckWindow& w) {
    auto c = std::make_unique<PicChecks>(w, PicChecksOptions{.seriesCodes = std::vector<std::string>{"va", "vp"}});
    c->init(dir_.path());
    return c;
  }
  fs::path picInfo() const { return dir_ / "picInfo.txt"; }
  fs::path picChecks() const { return dir_ / "Default/picChecks.txt"; }

  testsupport::TempDir dir_;
  CheckWindow win_;
};

// The expected start of a written picInfo.txt. It follows the order and default texts of
// picCheckFields, so a change in that table has to be repeated here.
const std::string sharedDefaults =
    "[DEFAULT]\npicclear = unknown\npicaccept = Unknown\npicreverse = OK\npiccreditbox = \npiccredit = \n\n";
// The same for picChecks.txt, with the checks of the configuration store.
const std::string cfgDefaults =
    "[DEFAULT]\npubusage = Unknown\npubclear = unchecked\npubnoise = unchecked\npubaccept = Unknown\n\n";

TEST_F(PicChecksTest, ApprovalForAnyConfigurationIsSharedAndShownAgain) {
  auto checks = make(win_);
  checks->loadpic("pics/VA00012b.jpg");
  // The id drops the folder, the extension and the letter after the number, and is in lower case.
  EXPECT_EQ(checks->src(), "va00012");
  EXPECT_EQ(win_.text("r_picclear"), "unknown");  // defaults shown
  EXPECT_EQ(win_.text("fcb_pubaccept"), "Unknown");
  // Showing an image must not mark the project as changed, which is why loadpic sets the values
  // with mod off.
  EXPECT_FALSE(win_.isChanged);
  win_.set("r_picclear", "cleared");
  win_.set("fcb_pubusage", "Cover");
  win_.set("r_pubapprove", "scopeAny");
  win_.set("c_pubApproved", true);
  win_.set("t_pubInits", "JS");
  win_.set("t_pubApprDate", "2026-12-14");
  win_.set("txbf_picNotes", "Line one\nline two");
  // There is no call to savepic before this, as writeCfg collects the shown image's values itself.
  EXPECT_TRUE(checks->writeCfg(dir_.path(), "Default"));
  EXPECT_FALSE(checks->writeCfg(dir_.path(), "Default"));  // nothing changed since

  // The accept and reverse checks are missing since they equal their defaults; the approval
  // options have no default and stay.
  EXPECT_EQ(readFile(picInfo()), sharedDefaults +
                                     "[va00012]\npicclear = cleared\napproved_by = JS\n"
                                     "approval_date = 2026-12-14\napproved = true\n\n");
  // The scope is "any", so this store gets "approved = false". The second line of the notes is
  // written as an indented continuation.
  EXPECT_EQ(readFile(picChecks()), cfgDefaults +
                                       "[va00012]\npubusage = Cover\napproved = false\n"
                                       "notes = Line one\n\tline two\n\n");

  // A fresh window holds none of the values set above, so what it shows must come from the files.
  CheckWindow again;
  auto back = make(again);
  // Another extension and upper case still lead to the same id and section.
  back->loadpic("VA00012.tif");
  EXPECT_EQ(again.text("r_picclear"), "cleared");
  EXPECT_EQ(again.text("fcb_pubusage"), "Cover");
  EXPECT_EQ(again.text("r_pubapprove"), "scopeAny");
  EXPECT_EQ(again.text("t_pubApprDate"), "2026-12-14");
  EXPECT_EQ(again.get("c_pubApproved"), SettingValue(true));
  EXPECT_EQ(again.text("txbf_picNotes"), "Line one\nline two");
}

TEST_F(PicChecksTest, ApprovalForOneConfigurationStaysWithIt) {
  auto checks = make(win_);
  checks->loadpic("vp00001.jpg");
  win_.set("r_pubapprove", "scopeProject");
  win_.set("c_pubApproved", true);
  win_.set("t_pubInits", "AB");
  checks->writeCfg(dir_.path(), "Default");
  // The shared section holds nothing but the refusal, which has no default and therefore keeps the
  // section from being dropped.
  EXPECT_EQ(readFile(picInfo()), sharedDefaults + "[vp00001]\napproved = false\n\n");
  // The date and the notes were never set, and are stored as empty texts rather than left out.
  EXPECT_EQ(readFile(picChecks()), cfgDefaults +
                                       "[vp00001]\napproved_by = AB\napproval_date = \napproved = true\n"
                                       "notes = \n\n");
  CheckWindow again;
  auto back = make(again);
  back->loadpic("vp00001.jpg");
  EXPECT_EQ(again.text("r_pubapprove"), "scopeProject");
  EXPECT_EQ(again.text("t_pubInits"), "AB");
  // Level 3 also accepts an approval that only the configuration store holds.
  EXPECT_TRUE(back->filter("vp00001", 3));
}

TEST_F(PicChecksTest, WritesNothingWithoutImagesOrConfiguration) {
  auto checks = make(win_);
  // Nothing is shown and the shared store has no sections, so writeCfg stops before writing.
  EXPECT_FALSE(checks->writeCfg(dir_.path(), "Default"));  // no image section
  checks->loadpic("va00001.jpg");
  win_.set("r_picclear", "cleared");
  // Returns before savepic, so the change to picclear is still waiting for the later call, which
  // then reports it.
  EXPECT_FALSE(checks->writeCfg(dir_.path(), std::nullopt));  // no configuration
  EXPECT_FALSE(fs::exists(picInfo()));
  // A missing configuration folder is passed over; the shared file is written.
  EXPECT_TRUE(checks->writeCfg(dir_.path(), "Missing"));
  EXPECT_TRUE(fs::exists(picInfo()));
  EXPECT_FALSE(fs::exists(dir_ / "Missing"));
}

TEST_F(PicChecksTest, NamesThatCannotNameASectionShowNothing) {
  auto checks = make(win_);
  // The first name ends in a folder and leaves an empty id; the second carries a line break, which
  // a section name cannot hold.
  for (std::string_view name : {"pics/", "bad\nname.jpg"}) {
    checks->loadpic(name);
    EXPECT_FALSE(checks->src()) << name;
  }
  // The model image is a proper one, so it is the name in the list that is passed over here.
  checks->setMultiCreditOverlays({"va10001\n.jpg"}, "By B", "", "va10002.jpg");
  EXPECT_TRUE(checks->cfgShared().sections().empty());
}

TEST_F(PicChecksTest, DropsDefaultsAndEmptySections) {
  // One section with defaults only, one with a default beside a real answer, and one with an
  // option that has no default.
  writeFile(picInfo(),
            "[DEFAULT]\npicclear = unknown\n\n[va00001]\npicclear = unknown\npicaccept = Unknown\n\n"
            "[va00002]\npicaccept = Yes\npicreverse = OK\n\n[va00003]\nextra = kept\n\n");
  auto checks = make(win_);
  // False, because no image is shown and nothing was changed; the file is trimmed and written all
  // the same.
  EXPECT_TRUE(checks->writeCfg(dir_.path(), "Default") == false);
  // The DEFAULT section comes out complete although the file named only one default, since
  // readStore sets the rest.
  EXPECT_EQ(readFile(picInfo()), sharedDefaults + "[va00002]\npicaccept = Yes\n\n[va00003]\nextra = kept\n\n");
}

TEST_F(PicChecksTest, AnUnreadableFileIsReportedAndKept) {
  // The option given twice in one section makes the read fail.
  const std::string broken = "[va00001]\npicclear = cleared\npicclear = twice\n";
  writeFile(picInfo(), broken);
  auto checks = make(win_);
  // The message is already there after make, because init does the reading.
  EXPECT_NE(win_.out.str().find("The picture checks file could not be read: " + picInfo().string()),
            std::string::npos)
      << win_.out.str();
  checks->loadpic("va00001.jpg");
  checks->savepic();
  checks->writeCfg(dir_.path(), "Default");
  // Saving filled the store in memory, yet the file must keep its exact text.
  EXPECT_EQ(readFile(picInfo()), broken);
  EXPECT_TRUE(fs::exists(picChecks()));  // the other store is written
}

TEST_F(PicChecksTest, ReversalPermissionFixesTheMirrorChoice) {
  // For each stored permission: the value shown, the mirror choice after loading, and whether that
  // choice is locked.
  const struct {
    std::string stored, shown, mirror;
    bool insensitive;
  } cases[] = {
      {"unknown", "OK", "keep", false},  // shows as OK
      {"OK", "OK", "keep", false},
      {"always", "always", "both", true},
      {"never", "never", "None", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    writeFile(picInfo(), "[va00001]\npicreverse = " + c.stored + "\n");
    // A new window for each case, so that a lock or a mirror value from the case before cannot
    // carry over.
    CheckWindow w;
    // Set before loading, so that "keep" surviving proves the choice was left alone.
    w.set("fcb_plMirror", "keep");
    auto checks = make(w);
    checks->loadpic("va00001.jpg");
    EXPECT_EQ(w.text("r_picreverse"), c.shown);
    EXPECT_EQ(w.text("fcb_plMirror"), c.mirror);
    EXPECT_EQ(w.insensitive.contains("fcb_plMirror"), c.insensitive);
  }
}

TEST_F(PicChecksTest, FiltersByCheckState) {
  // The third image differs from the default in each shared check; the file below does the same
  // for its configuration checks.
  writeFile(picInfo(),
            "[va00001]\napproved = false\n\n[va00002]\npicclear = cleared\n\n"
            "[va00003]\npicclear = cleared\npicaccept = Yes\npicreverse = never\npiccreditbox = bl,0,None\n"
            "piccredit = Me\napproved = true\n\n");
  writeFile(picChecks(),
            "[va00003]\npubusage = Cover\npubclear = ok\npubnoise = ok\npubaccept = Yes\n\n"
            "[va00004]\napproved = true\n");
  auto checks = make(win_);
  // l0 to l3 are the expected answers for levels 0 to 3. The first image passes level 1 despite
  // its section, because "approved" is not one of the check fields.
  const struct {
    std::string id;
    bool l0, l1, l2, l3;
  } cases[] = {
      {"va00001", true, true, true, false},   // nothing checked yet
      {"va00002", true, false, true, false},  // one check differs
      {"va00003", true, false, false, true},  // fully checked and approved
      {"va00004", true, true, true, true},    // approved in the configuration only
      {"zz", true, true, true, false},        // no section at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(checks->filter(c.id, 0), c.l0);
    EXPECT_EQ(checks->filter(c.id, 1), c.l1);
    EXPECT_EQ(checks->filter(c.id, 2), c.l2);
    EXPECT_EQ(checks->filter(c.id, 3), c.l3);
    // A level without a case of its own lets the image through, as level 0 does.
    EXPECT_TRUE(checks->filter(c.id, 7));
  }
}

TEST_F(PicChecksTest, CreditOfAnImage) {
  using Box = std::array<std::string, 3>;
  // No value in "want" means the text does not fit the box pattern: "top" has a letter too many,
  // 45 is no accepted rotation, and "bl,0" lacks its second comma.
  const struct {
    std::string box;
    std::optional<Box> want;
  } cases[] = {
      {"bl,0,None", Box{"bl", "0", "None"}},
      {"tr,,Frame", Box{"tr", "0", "Frame"}},  // empty rotation is 0
      {"c,None,", Box{"c", "0", ""}},
      {",-90,x", Box{"", "-90", "x"}},
      {"ti,90,plain", Box{"ti", "90", "plain"}},
      {"top,90,x", std::nullopt},
      {"bl,45,x", std::nullopt},
      {"bl,0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    // The file is written anew for each case and read by a new PicChecks; the credit text must
    // come back even when the box does not fit.
    writeFile(picInfo(), "[va00001]\npiccredit = Drawn by A\npiccreditbox = " + c.box + "\n");
    auto checks = make(win_);
    EXPECT_EQ(checks->getCreditInfo("va00001"), (CreditInfo{"Drawn by A", c.want}));
  }
  writeFile(picInfo(), "[va00001]\npicclear = cleared\n");
  auto checks = make(win_);
  EXPECT_EQ(checks->getCreditInfo("va00001"), (CreditInfo{"", std::nullopt}));  // a section without credit
  EXPECT_EQ(checks->getCreditInfo("va00002"), CreditInfo{});                    // no section
}

TEST_F(PicChecksTest, CopiesACreditToTheImagesOfASeries) {
  // One image starts with its own credit, to show what the overwrite setting does.
  writeFile(picInfo(), "[va10002]\npiccredit = Own credit\n");
  // Upper case, another extension, a gap, another first digit, another series, and a name of no
  // series.
  const std::vector<std::optional<std::string>> names = {
      "VA10001.jpg", "va10002.tif", std::nullopt, "va20001.jpg", "vp10001.jpg", "other.png"};
  // Both passes start from the same file, since the copied credits stay in memory and writeCfg is
  // not called.
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    CheckWindow w;
    w.set("c_plCreditOverwrite", overwrite);
    auto checks = make(w);
    // The model's series part is "va1", so only the first two names qualify.
    checks->setMultiCreditOverlays(names, "By B", "bl,0,None", "pics/va10023.jpg");
    EXPECT_TRUE(checks->changed());
    EXPECT_EQ(checks->getCreditInfo("va10001").text, "By B");
    EXPECT_EQ(checks->getCreditInfo("va10002").text, overwrite ? "By B" : "Own credit");
    EXPECT_FALSE(checks->cfgShared().has_section("va20001"));  // another first digit
    EXPECT_FALSE(checks->cfgShared().has_section("vp10001"));  // another series
    EXPECT_FALSE(checks->cfgShared().has_section("other"));
  }
  // A model image of no series changes nothing.
  auto checks = make(win_);
  checks->setMultiCreditOverlays(names, "By B", "bl,0,None", "cover.jpg");
  // The call returns as soon as the model has no series, before the change flag is set.
  EXPECT_FALSE(checks->changed());
  EXPECT_FALSE(checks->cfgShared().has_section("va10001"));
}

// The program opens a project with its picture checks read.
TEST(PicChecksStartup, OpeningAProjectReadsThePictureChecks) {
  testsupport::TempDir tmp;
  // Works on a copy, so the test can add its own settings file to the project.
  fixtures::copyHostProjects(tmp / "tree");
  writeFile(tmp / "tree/WEBT/shared/vellumix/picInfo.txt", "[va00001]\npiccredit = Drawn by A\n");
  std::ostringstream out, err;
  auto log = std::make_shared<testsupport::PartsLog>();
  MainHooks hooks = testsupport::batchHooks(tmp.path(), out, err);
  // Puts the real editors over the fake parts, so that the picture checks are the real class.
  hooks.parts = [log] { return withEditors(testsupport::fakeParts(log)); };
  auto res = vellumix::main({"--nofontcache", "-A", "isCoverTabOpen", "-p", (tmp / "tree").string(), "WEBT"}, hooks);
  ASSERT_EQ(res.code, exitcode::Success) << out.str() << err.str();
  ASSERT_TRUE(res.view);
  // The view holds the checks through a more general type; the cast also proves that the real
  // class was installed.
  auto* checks = dynamic_cast<PicChecks*>(res.view->picChecksView.get());
  ASSERT_NE(checks, nullptr);
  EXPECT_EQ(checks->getCreditInfo("va00001").text, "Drawn by A");
}

}  // namespace
}  // namespace vellumix
