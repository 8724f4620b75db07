// The publication archive over the fixture project WEBT, with a print job
// that only writes its TeX file.
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "fixtures/fakestyles.h"
#include "fixtures/openproject.h"
#include "support/fakeparts.h"
#include "support/testfont.h"
#include "support/testsupport.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Writes the job's TeX file into the print folder and names it.
class ArchiveJob : public PrintJob {
 public:
  // The model is held by reference, so it must outlive the job. `archive` is kept only for the
  // check in doit.
  ArchiveJob(ViewModel& m, bool archive) : model_(m), archive_(archive) {}
  JobOutcome doit(const JobRunOptions&) override {
    // Fails the running test without stopping the job when the spec did not have inArchive set.
    EXPECT_TRUE(archive_);
    // value() throws when the model has no print path, so a project must be open before the job
    // runs.
    fs::path dir = model_.printPath().value();
    fs::create_directories(dir);
    // The file name is fixed and not built from the book choice, so a test that looks for this
    // member has to print RUT from WEBT in the configuration Default.
    writeFile(dir / "WEBT_Default_RUT_vlmx.tex", "\\input quillset");
    model_.tempFiles.push_back("WEBT_Default_RUT_vlmx.tex");
    // The XDV file of an earlier print (too short to name fonts), and its
    // PDF in the folder above.
    writeFile(dir / "WEBT_Default_RUT_vlmx.xdv", "xdv");
    // The PDF is not entered in tempFiles, yet the round trip test expects it in the archive under
    // local/vellumix. That check therefore does not rest on the job's list of files.
    writeFile(dir.parent_path() / "WEBT_Default_RUT_vlmx.pdf", "%PDF");
    model_.tempFiles.push_back("WEBT_Default_RUT_vlmx.xdv");
    return {};
  }
  // doit has written its files before it returns, so there is no process to wait for.
  int wait() override { return 0; }

 private:
  ViewModel& model_;
  bool archive_;
};

// Takes the fake parts and replaces only the print job factory. The static log is made on the
// first call and shared by all models built from these parts, so it lives on from one test to the
// next; no test here reads it.
ViewParts archiveParts() {
  static auto log = std::make_shared<testsupport::PartsLog>();
  auto parts = testsupport::fakeParts(log);
  // The model is handed in at each call and not captured, so a secondary view built with the same
  // parts gets a job bound to itself.
  parts.printJob = [](ViewModel& m, const PrintJobSpec& spec) { return std::make_unique<ArchiveJob>(m, spec.inArchive); };
  return parts;
}

TEST(ViewModelArchive, RuntexScripts) {
  // The script changes into the job's folder, three levels below the project, so `../../../` leads
  // back to the fonts.conf and src that the archive holds at the project's top.
  EXPECT_EQ(runtexShell("Default", {"ABC_Default_GEN_vlmx.tex"}),
            "#!/bin/sh\ncd local/vellumix/Default\nhyph_size=32749 stack_size=32768 "
            "FONTCONFIG_FILE=`pwd`/../../../fonts.conf TEXINPUTS=../../../src:. xetex ABC_Default_GEN_vlmx.tex");
  std::string bat = runtexBatch("Default", {"ABC_Default_GEN_vlmx.tex"});
  // The command runs only if %truetex% names an existing file, and the last line goes back up the
  // three levels that the first `cd` went down.
  EXPECT_TRUE(bat.ends_with("\nif exist \"%truetex%\" \"%truetex%\" ABC_Default_GEN_vlmx.tex\ncd ..\\..\\..")) << bat;
  // After C++ escaping the batch text has two backslashes between the folders here, but single
  // ones in the closing `cd`.
  EXPECT_NE(bat.find("\ncd local\\\\vellumix\\\\Default\n"), std::string::npos);
}

// A round trip: settings are pointed at files inside and outside the project, the archive is made
// and unpacked into an empty folder, and a second model opens the result. The archive must carry
// rewritten paths while the first model keeps its own.
TEST(ViewModelArchive, UnpacksIntoAFreshTreeAndReopensAlike) {
  initFontCache(true);  // the project's fonts only, not the system's
  // Declared first and so destroyed last: the folders outlive both models.
  testsupport::TempDir tree, fresh, macros, outside;
  writeFile(macros / "quillset.tex", "% macros");
  // Counterpart to quillset.tex: both lie in the macro folder, but this one is expected to stay
  // out of the archive's src folder.
  writeFile(macros / "usfm.sty", "x");
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  const fs::path prjdir = tree / "WEBT";
  std::ostringstream out;
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path(), nullptr,
                  archiveParts());
  model.setConsole(out);
  fixtures::openProject(model, tree.path(), "WEBT");
  const fs::path cfgdir = prjdir / "shared/vellumix/Default";
  model.set("c_verticalrule", true);
  model.set("r_book", "single");
  // RUT is also the book in the print job's fixed file names, so the book file and the job's files
  // in the table below belong together.
  model.set("ecb_book", "RUT");
  // Files of this machine, outside the project, that the settings name.
  writeFile(outside / "fix.sh", "echo");
  model.setPathField("customScript", Path((outside / "fix.sh").generic_string()));
  writeFile(outside / "xr.xml", "<xrefs/>");
  model.setPathField("customXRfile", Path((outside / "xr.xml").generic_string()));
  writeFile(outside / "border.pdf", "%PDF");
  model.set("c_inclPageBorder", true);
  model.setPathField("pageborder", Path((outside / "border.pdf").generic_string()));
  model.set("c_useCustomFolder", true);
  // The folder pics is never created. Only the setting matters: the archive's configuration must
  // name ${prjdir}/figures instead, while the model still holds this path.
  model.setPathField("customFigFolder", Path((outside / "pics").generic_string()));
  writeFile(outside / "bg.png", "png");
  // The cast to a reference throws if the style editor is of another type, which ends the test
  // here and not at a puzzling later check.
  auto& styles = dynamic_cast<fixtures::FakeStyleModel&>(*model.styleEditor);
  styles.setOwn("p", "bgimage", (outside / "bg.png").string());
  // Project files that settings switch on, or that are always taken.
  writeFile(prjdir / "custom.sty", "\\Marker q");
  model.set("c_useCustomSty", true);
  model.set("c_interlinear", true);
  model.set("t_interlinearLang", "en");
  // Language and book in this path match t_interlinearLang and ecb_book; the file is expected in
  // the archive under the same path.
  writeFile(prjdir / "Interlinear_en/Interlinear_en_RUT.xml", "<i/>");
  writeFile(prjdir / "Lexicon.xml", "<l/>");
  writeFile(prjdir / "TermRenderings.xml", "<t/>");  // Strong's in the text is off
  writeFile(prjdir / "shared/fonts/mappings/a.map", "m");
  // Lies beside a.map but must not be archived, so the two rows together show that the mappings
  // folder is not taken whole.
  writeFile(prjdir / "shared/fonts/mappings/.uuid", "u");
  // A text no generated stylesheet would hold: it tells the project's own file, which must stay as
  // it is, from the one written into the archive.
  writeFile(cfgdir / "vellumix.sty", "mine");
  writeFile(cfgdir / "AdjLists/x.adj", "adj");
  model.writeConfig();

  // The name is given without an extension, and the file must come out as out.zip.
  auto zip = model.createArchive(tree / "out");
  // Stops the test on failure, as the lines below dereference the optional.
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->filename(), "out.zip");
  // The model keeps its own settings, and its stylesheet stays.
  EXPECT_EQ(std::get<Path>(model.pathField("customScript")).path(), outside / "fix.sh");
  EXPECT_EQ(std::get<Path>(model.pathField("customFigFolder")).path(), outside / "pics");
  // The archive's configuration says customfiglocn = false, so this shows that the switch was
  // turned off for the archive alone.
  EXPECT_TRUE(truthy(model.get("c_useCustomFolder")));
  EXPECT_EQ(readFile(cfgdir / "vellumix.sty"), "mine");

  extractZip(*zip, fresh.path());
  // Rows with `false` matter as much as the others: they catch a file that is taken though it
  // should not be. The .html row names a file the job does not write.
  const struct {
    std::string member;
    bool present;
  } members[] = {
      {"src/quillset.tex", true},
      {"08RUTWEBT.SFM", true},
      {"src/usfm.sty", false},
      {"local/vellumix/Default/WEBT_Default_RUT_vlmx.tex", true},
      {"local/vellumix/Default/WEBT_Default_RUT_vlmx.xdv", true},
      {"local/vellumix/WEBT_Default_RUT_vlmx.pdf", true},
      {"local/vellumix/WEBT_Default_RUT_vlmx.html", false},
      {"fix.sh", true},
      {"xr.xml", true},
      {"shared/vellumix/border.pdf", true},
      {"figures/bg.png", true},
      {"custom.sty", true},
      {"Interlinear_en/Interlinear_en_RUT.xml", true},
      {"Lexicon.xml", true},
      {"TermRenderings.xml", false},
      {"shared/fonts/mappings/a.map", true},
      {"shared/fonts/mappings/.uuid", false},
      {"shared/vellumix/Default/AdjLists/x.adj", true},
      {"fonts.conf", true},
      {"runtex.sh", true},
      {"runtex.txt", true},
  };
  for (const auto& m : members) EXPECT_EQ(fs::exists(fresh / "WEBT" / m.member), m.present) << m.member;
  // The stylesheet holds just the one property set on `p`, and nothing of "mine". From
  // shared/vellumix/Default three steps up reach the project folder, and figures/bg.png is the
  // copy of the outside image.
  EXPECT_EQ(readFile(fresh / "WEBT/shared/vellumix/Default/vellumix.sty"),
            "\n\\Marker p\n\\bgimage ../../../figures/bg.png\n");
  std::string cfg = readFile(fresh / "WEBT/shared/vellumix/Default/vellumix.cfg");
  // ${prjdir} stands in for the project folder, so the settings stay right wherever the archive is
  // unpacked.
  for (const char* line : {"selectscript = ${prjdir}/fix.sh", "selectxrfile = ${prjdir}/xr.xml",
                           "customfigfolder = ${prjdir}/figures", "customfiglocn = false"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line << "\n" << cfg;
  // Finding the new line does not prove the old one gone, so the outside path is looked for as
  // well.
  EXPECT_EQ(cfg.find(outside.path().string() + "/fix"), std::string::npos) << cfg;

  // A new project list and new user settings: what this model knows of the project has to come
  // from the unpacked tree.
  ViewModel reopened(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path());
  reopened.setConsole(out);
  fixtures::openProject(reopened, fresh.path(), "WEBT");
  reopened.readConfig();
  EXPECT_TRUE(truthy(reopened.get("c_verticalrule")));
  EXPECT_TRUE(truthy(reopened.get("c_interlinear")));
  EXPECT_FALSE(truthy(reopened.get("c_useCustomFolder")));
  // ${prjdir} is resolved against the folder the project was opened from, so the path now lies in
  // `fresh`.
  EXPECT_EQ(std::get<Path>(reopened.pathField("customScript")).path(), fresh / "WEBT/fix.sh");
  EXPECT_EQ(std::get<Path>(reopened.pathField("customXRfile")).path(), fresh / "WEBT/xr.xml");
  EXPECT_EQ(reopened.createConfig().get("paper", "ifverticalrule"), model.createConfig().get("paper", "ifverticalrule"));
}

// Each case fails for another reason of the file system. createArchive must then return an empty
// optional and print the reason, with the full name of the file it tried to write.
TEST(ViewModelArchive, UnwritableFileIsReported) {
  testsupport::TempDir tree, macros;
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  std::ostringstream out;
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path(), nullptr,
                  archiveParts());
  model.setConsole(out);
  fixtures::openProject(model, tree.path(), "WEBT");
  // The names lack the .zip that is added before writing: the first has no parent folder, the
  // second meets a folder, and the third has a plain file, Settings.xml, as its parent.
  const struct {
    fs::path file;
    std::string reason;
  } cases[] = {
      {tree / "no/such/folder/a", "No such file or directory"},
      {tree / "WEBT/shared", "Is a directory"},
      {tree / "WEBT/Settings.xml/a", "Not a directory"},
  };
  // The file tried for the second case is shared.zip, not shared, so a folder of exactly that name
  // is needed to get "Is a directory".
  fs::create_directories(tree / "WEBT/shared.zip");
  for (const auto& c : cases) {
    // The whole console text is compared below, so the message of the case before must be gone.
    out.str("");
    EXPECT_FALSE(model.createArchive(c.file));
    fs::path shown = c.file;
    // `+=` appends to the last name, giving a.zip; `/=` would give a/.zip.
    shown += ".zip";
    EXPECT_EQ(out.str(), "Error: Cannot create Archive!\nCannot write '" + shown.string() + "': " + c.reason + "\n");
  }
}

TEST(ViewModelArchive, SecondaryViewsAddTheirProjects) {
  initFontCache(true);
  testsupport::TempDir tree, fresh, macros;
  fixtures::copyHostProjects(tree.path(), {"WEBT", "WEBL"});
  std::ostringstream out;
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path(), nullptr,
                  archiveParts());
  model.setConsole(out);
  fixtures::openProject(model, tree.path(), "WEBT");
  // The second view shares the project list and user settings of the main one, but opens its own
  // project and has its own book choice.
  auto column = std::make_shared<ViewModel>(model.prjTree, model.userconfig, macros.path(), nullptr, archiveParts());
  column->setConsole(out);
  fixtures::openProject(*column, tree.path(), "WEBL");
  column->set("r_book", "single");
  column->set("ecb_book", "GLO");
  model.polyglots.set("R", std::make_shared<PolyglotConfig>());
  model.diglotViews.set("R", column);
  // Lies in the print folder but is expected at the top of WEBT in the archive, so its place
  // changes on the way.
  writeFile(model.printPath().value() / "diglotR.sty", "\\Marker p");

  // Without an argument the archive goes into the print folder under a fixed name.
  auto zip = model.createArchive();
  ASSERT_TRUE(zip);
  EXPECT_EQ(*zip, model.printPath().value() / "vellumixArchive.zip");
  extractZip(*zip, fresh.path());
  // One archive holds both projects, each in a folder of its own and with its own configuration.
  for (const char* member : {"WEBL/Settings.xml", "WEBL/shared/vellumix/Default/vellumix.cfg", "WEBT/diglotR.sty",
                             "WEBT/shared/vellumix/Default/vellumix.cfg"})
    EXPECT_TRUE(fs::exists(fresh / member)) << member;
}

// With the scope "module", getBooks gives the module's path only when asked for files. The module
// lies outside the project, so the archive must bring it to the project's top unaltered and
// rewrite the setting, while the model keeps its path.
TEST(ViewModelArchive, ModuleIsArchivedBesideTheBooks) {
  initFontCache(true);
  testsupport::TempDir tree, fresh, macros, outside;
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  std::ostringstream out;
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path(), nullptr,
                  archiveParts());
  model.setConsole(out);
  fixtures::openProject(model, tree.path(), "WEBT");
  writeFile(outside / "readings.sfm", "\\id XXA\n\\ref RUT 1:1\n");
  model.set("r_book", "module");
  model.setPathField("moduleFile", Path((outside / "readings.sfm").generic_string()));
  auto zip = model.createArchive(tree / "a.zip");
  ASSERT_TRUE(zip);
  EXPECT_EQ(std::get<Path>(model.pathField("moduleFile")).path(), outside / "readings.sfm");
  extractZip(*zip, fresh.path());
  EXPECT_EQ(readFile(fresh / "WEBT/readings.sfm"), "\\id XXA\n\\ref RUT 1:1\n");
  std::string cfg = readFile(fresh / "WEBT/shared/vellumix/Default/vellumix.cfg");
  EXPECT_NE(cfg.find("modulefile = ${prjdir}/readings.sfm"), std::string::npos) << cfg;
}

TEST(ViewModelArchive, FontsGoIntoTheJobsFontsFolder) {
  initFontCache(true);
  testsupport::TempDir tree, fresh, macros, fonts;
  testfonts::writeFont(fonts, "body.ttf", testfonts::testFont("Archive Body", "Regular", false));
  testfonts::writeFont(fonts, "code.ttf", testfonts::testFont("Source Code Pro", "Regular", false));
  // Puts the folder into the font cache, so that "Archive Body" can be found by name when the
  // archive is made.
  ASSERT_TRUE(cachepath(fonts.path().string()).empty());
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  std::ostringstream out;
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path(), nullptr,
                  archiveParts());
  model.setConsole(out);
  fixtures::openProject(model, tree.path(), "WEBT");
  model.set("bl_fontR", FontRef("Archive Body", "Regular"));
  auto zip = model.createArchive(tree / "a.zip");
  // Comes before the assertion on purpose: ASSERT_TRUE leaves the test at once, and the folder
  // would stay in the font cache for later tests.
  cacheremovepath(fonts.path().string());
  ASSERT_TRUE(zip);
  extractZip(*zip, fresh.path());
  EXPECT_TRUE(fs::exists(fresh / "WEBT/local/vellumix/Default/fonts/body.ttf"));
  // No setting in this test names Source Code Pro, yet its file is expected, and in shared/fonts,
  // not in the job's folder.
  EXPECT_TRUE(fs::exists(fresh / "WEBT/shared/fonts/code.ttf"));
}

TEST(ViewModelArchive, TheFirstSourceOfAMemberWins) {
  testsupport::TempDir dir;
  writeFile(dir / "a.txt", "first");
  writeFile(dir / "b.txt", "second");
  ZipWriter zw;
  EXPECT_TRUE(ViewModel::_writearchive(zw, dir / "a.txt", "P/x.txt"));
  // A member name already taken is refused and reported by `false`; the first content stays.
  EXPECT_FALSE(ViewModel::_writearchive(zw, dir / "b.txt", "P/x.txt"));
  // A missing source also gives `false` and no exception.
  EXPECT_FALSE(ViewModel::_writearchive(zw, dir / "missing.txt", "P/y.txt"));
  // The zip has to be closed before it is read, as its directory is written at the end.
  ZipBytes back(zw.closeToBytes());
  // Exactly one name: neither refused call left an entry behind.
  EXPECT_EQ(back.namelist(), std::vector<std::string>{"P/x.txt"});
  EXPECT_EQ(back.read("P/x.txt"), "first");
}

}  // namespace
}  // namespace vellumix
