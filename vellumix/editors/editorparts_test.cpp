/*
 * Checks that a view model made with withEditors gets the real style, picture, adjustment,
 * hyphenation, Strong's and book cache parts, and that they work together through the model. Most
 * tests open a project copied into a temporary tree, edit or import something, and then look at
 * the saved files or at a second model opened on the same tree. Parts that withEditors leaves
 * alone come from the test fakes in those project tests.
 */
#include "vellumix/editors/editorparts.h"

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "support/fakeparts.h"
#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "markweft/ustring.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

using testsupport::writeFile;

TEST(EditorParts, TheViewModelHoldsTheRealParts) {
  testsupport::TempDir dir;
  writeFile(dir / "usfm_sb.sty", "\\Marker fk\n\\FontSize 12\n\\Marker x\n\\FontSize 9\n");
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), dir.path(), nullptr,
                  withEditors());
  auto* styles = dynamic_cast<StyleEditor*>(model.styleEditor.get());
  ASSERT_NE(styles, nullptr);
  // Sizes are held as a fraction of 12, so the sheet's 12 reads as 1.0 and a size of 10 would read
  // as 10/12.
  EXPECT_EQ(styles->getval("fk", "FontSize"), SettingValue(1.0));  // the base sheet, read when the model was made

  // The configuration upgrade moves the note markers' sizes to FontScale, and
  // the cleared FontSize is kept in the configuration's stylesheet.
  model.updateStyles(1.6015);
  EXPECT_TRUE(model.isChanged);
  std::ostringstream sty;
  // The diff holds changed markers only, so x is absent. The blank FontSize has to be written,
  // because leaving the line out would let the base sheet's 12 apply again.
  styles->output_diffile(sty);
  EXPECT_EQ(sty.str(), "\n\\Marker fk\n\\FontSize \n\\Fontscale 1\n");

  auto adj = model.parts().adjustmentList(AdjListSpec{.file = dir / "GEN.adj", .triggerFile = dir / "GEN.triggers"});
  ASSERT_NE(dynamic_cast<AdjList*>(adj.get()), nullptr);
  // The reference cast throws if the type is wrong, and the marker given last comes out in the
  // row's trailing comment as mrk=p.
  dynamic_cast<AdjList&>(*adj).setval("GEN", "1.1", 1, "-1", "p");
  adj->save();
  EXPECT_EQ(testsupport::readFile(dir / "GEN.adj"), "GEN 1.1 -1 % mrk=p\n");
}

TEST(EditorParts, TheStrongsIndexIsTheRealOne) {
  testsupport::TempDir dir;
  writeFile(dir / "xrefs/strongs.xml", "<xrefs><xref ref=\"RUT 1:1\"><refgroup strongs=\"H430\"><ref>RUT 1:2</ref></refgroup></xref></xrefs>");
  auto data = withEditors().strongsData(StrongsSpec{.xrfile = dir / "xrefs/strongs.xml", .cacheDir = dir / "cache"});
  // The cast proves the class and the lookup below proves that the XML was read: verse 1:1 has one
  // group, so one number is returned.
  auto* index = dynamic_cast<StrongsXrefs*>(data.get());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->getstrongs(markweft::Ref::make("RUT 1:1")), std::vector<std::optional<std::string>>{"H430"});
}

// A configuration's styles and adjustments, edited, saved with the
// configuration and opened again by another model.
class EditorPartsProject : public ::testing::Test {
 protected:
  // The fixtures are copied because the tests save configurations and overwrite books; the tree is
  // registered only once it is in place.
  EditorPartsProject() {
    fixtures::copyHostProjects(tmp_ / "tree");
    std::filesystem::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
  }
  // Each call builds a new model with an empty IniDocument over the same tree, so an edit reaches
  // the next model only through the files on disk.
  std::unique_ptr<ViewModel> opened() {
    // The other parts are the tests' working fakes.
    auto m = std::make_unique<ViewModel>(trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr,
                                         withEditors(testsupport::fakeParts(log_)));
    m->setConsole(out_);
    // EXPECT is used because ASSERT returns without a value, which a function returning a pointer
    // cannot do.
    EXPECT_EQ(m->setPrjid("WEBT", "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061", {.startup = true}), SwitchOutcome::Opened);
    return m;
  }

  // The models are locals of the tests, so the directory, the console stream and the project list
  // outlive them.
  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
};

TEST_F(EditorPartsProject, EditsSurviveSavingAndOpeningAgain) {
  auto model = opened();
  auto& styles = dynamic_cast<StyleEditor&>(*model->styleEditor);
  EXPECT_EQ(styles.getval("p", "FontSize"), SettingValue(11.0 / 12));  // quillset.sty over usfm_sb.sty
  EXPECT_FALSE(model->isChanged);
  styles.setval("p", "FontSize", "10", true);
  // Clearing an inherited value has to be stored as an explicit blank; if it were just dropped,
  // the base sheet's indent would be back after opening again.
  styles.setval("p", "FirstLineIndent", {}, false);  // only the base sheets have it
  EXPECT_TRUE(model->isChanged);
  auto* adj = dynamic_cast<AdjList*>(model->get_adjlist("RUT"));
  ASSERT_NE(adj, nullptr);
  // The second argument asks for the row to be made if it is missing, since the result is used
  // without a check. One step of -1 from there is saved as stretch "-1".
  adj->increment(adj->getinfo("RUT 1:2", true)->handle, -1, "p");
  model->saveConfig();

  auto again = opened();
  auto& back = dynamic_cast<StyleEditor&>(*again->styleEditor);
  EXPECT_EQ(back.getval("p", "FontSize"), SettingValue(10.0 / 12));
  EXPECT_EQ(back.getval("p", "FirstLineIndent"), SettingValue(""));
  // Loading the saved edits must not itself count as a change.
  EXPECT_FALSE(again->isChanged);
  auto* list = dynamic_cast<AdjList*>(again->get_adjlist("RUT"));
  ASSERT_NE(list, nullptr);
  // The row was made with "1:2" and is found with "1.2", so both separators name the same verse.
  ASSERT_TRUE(list->getinfo("RUT 1.2"));
  EXPECT_EQ(list->getinfo("RUT 1.2")->stretch, "-1");
}

TEST_F(EditorPartsProject, HandWrittenFilesAreKeptAsWritten) {
  namespace fs = std::filesystem;
  const fs::path cfg = tmp_ / "tree/WEBT/shared/vellumix/Default";
  const std::string sty =
      "# My styles\n\\Marker s1\n\\Bold\n\n\\Marker zmine\n\\TextType Paragraph\n\\Name zmine - mine\n";
  const std::string pics = "% pictures of Ruth\nRUT  1.1 Naomi|src=\"lb00123.jpg\" size=\"col\"\n";
  writeFile(cfg / "vellumix.sty", sty);
  writeFile(cfg / "WEBT-Default.piclist", pics);
  // The files are dated an hour back so that a rewrite shows in the time stamp even when the bytes
  // come out the same.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"vellumix.sty", "WEBT-Default.piclist"}) fs::last_write_time(cfg / name, old);

  auto model = opened();
  // The picture list must really be loaded before the save, otherwise an untouched file would
  // prove nothing.
  model->set("c_includeillustrations", true);
  model->loadPics({.mustLoad = false});
  ASSERT_TRUE(model->picinfos && model->picinfos->loaded());
  model->saveConfig();
  EXPECT_EQ(testsupport::readFile(cfg / "vellumix.sty"), sty);
  EXPECT_EQ(testsupport::readFile(cfg / "WEBT-Default.piclist"), pics);
  for (const char* name : {"vellumix.sty", "WEBT-Default.piclist"})
    EXPECT_EQ(fs::last_write_time(cfg / name), old) << name << " was written";

  // An edit changes the file where it must and nowhere else.
  dynamic_cast<StyleEditor&>(*model->styleEditor).setval("zmine", "FontSize", "9", true);
  model->saveConfig();
  EXPECT_EQ(testsupport::readFile(cfg / "vellumix.sty"), sty + "\\FontSize 9\n");
}

// Styles imported without "fonts and script" leave the target's fonts as
// they were: the style model keeps a style's font twice (its FontName and the
// font made from it), and neither comes in.
TEST_F(EditorPartsProject, ImportedStylesBringFontsOnlyWithFontsAndScript) {
  // The turn without fonts runs first: both turns open the same tree, so a font stored by the
  // other turn could otherwise be found here.
  for (bool fonts : {false, true}) {
    SCOPED_TRACE(fonts);
    auto model = opened();
    model->set("c_impStyles", true);
    model->set("c_impFontsScript", fonts);
    ZipWriter zw;
    zw.add("vellumix.sty", "\\Marker p\n\\FontName DejaVu Serif\n\\FontSize 10\n");
    ZipBytes zip(zw.closeToBytes(), "a.zip");
    model->importConfig(zip, std::nullopt, *model->project, "Default");

    auto& styles = dynamic_cast<StyleEditor&>(*model->styleEditor);
    // The size comes in on both turns, which shows that the style itself was imported and only the
    // font was held back.
    EXPECT_EQ(styles.getval("p", "FontSize"), SettingValue(10.0 / 12));
    SettingValue font = styles.getval("p", "font");
    EXPECT_EQ(font.font() && font.font()->name == "DejaVu Serif", fonts);
    if (!fonts) {
      EXPECT_EQ(settingText(styles.getval("p", "fontname")).find("DejaVu"), std::string::npos);
      EXPECT_EQ(testsupport::readFile(tmp_ / "tree/WEBT/shared/vellumix/Default/vellumix.sty").find("DejaVu"),
                std::string::npos);
    }
  }
}

TEST_F(EditorPartsProject, HyphenationListIsReadOnceWhenSwitchedOn) {
  const auto hyphfile = tmp_ / "tree/WEBT/shared/vellumix/hyphen-WEBT.tex";
  const struct {
    bool hyphenate;
    bool file;
    std::size_t words;  // 0: no list
  } cases[] = {
      {false, true, 0},
      {true, false, 0},
      {true, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hyphenate << c.file);
    // The cases share one tree, so the file of an earlier case has to go before the model is
    // opened.
    std::filesystem::remove(hyphfile);
    if (c.file) writeFile(hyphfile, "\\catcode\"200C=12\n\\catcode\"200D=12\n\\hyphenation{\nwil-der-ness\nbeth-le-hem\n}");
    auto model = opened();
    model->set("c_hyphenate", c.hyphenate);
    model->loadHyphenation();
    // A missing list counts as 0 words. The catcode lines ahead of the list must not be counted,
    // so the file gives 2.
    EXPECT_EQ(model->hyphenation ? model->hyphenation->len() : 0, c.words);
    if (!c.words) continue;
    EXPECT_EQ(model->hyphenation->get("wilderness"), "wil-der-ness");
    // A list that holds words is not read again.
    auto held = model->hyphenation;
    std::filesystem::remove(hyphfile);
    model->loadHyphenation();
    EXPECT_EQ(model->hyphenation, held);
  }
}

TEST_F(EditorPartsProject, BooksAreParsedByTheRealBookCache) {
  auto model = opened();
  auto book = model->get_usfm("RUT");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(model->analyse_script(), "Latn");
  // A damaged book does not stop the project from opening.
  const std::string damaged[] = {"\\c 1\n\\v 1 no id line", "\\id RUT\n\\c x\n\\v 1 \\f + open", "\xff\xfe\x00\\"};
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    // Overwrites the Ruth book on disk and opens a fresh model on it; the model made at the top of
    // the test is kept for the module check at the end.
    writeFile(tmp_ / "tree/WEBT/08RUTWEBT.SFM", text);
    EXPECT_NO_THROW(opened());
  }
  writeFile(tmp_ / "tree/WEBT/readings.sfm", "\\id XXA\n\\ref RUT 1:1-3\n\\refnp GEN 1:1\n");
  // Both reference markers count, and a verse range is reduced to its book, so "RUT 1:1-3" gives
  // RUT. The set is sorted, hence GEN comes first.
  EXPECT_EQ(model->get_usfms().moduleBookRefs(tmp_ / "tree/WEBT/readings.sfm"), (std::set<std::string>{"GEN", "RUT"}));
}

// The picture list of a project whose Genesis holds pictures of both marker
// forms, through the view model: opened, read from the book, saved, copied
// with its configuration and merged with a second column.
class EditorPartsPictures : public ::testing::Test {
 protected:
  EditorPartsPictures() {
    std::filesystem::copy(testsupport::fixturesDir() / "picproject", tmp_ / "tree",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
  }
  // A print job that prepares nothing and succeeds (an archive's job).
  struct IdleJob : PrintJob {
    JobOutcome doit(const JobRunOptions&) override { return {}; }
    int wait() override { return 0; }
  };
  std::unique_ptr<ViewModel> opened(const std::string& cfg = "Default") {
    auto parts = withEditors(testsupport::fakeParts(log_));
    // Set after withEditors, which does not touch the print job, so this idle one is what the
    // model uses.
    parts.printJob = [](ViewModel&, const PrintJobSpec&) { return std::make_unique<IdleJob>(); };
    auto m = std::make_unique<ViewModel>(trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr, parts);
    m->setConsole(out_);
    EXPECT_EQ(m->setPrjid("GENP", "7C1D2E3F40516273849AABBCCDDEEFF0", {.startup = true}), SwitchOutcome::Opened);
    // The project opens on Default, so only another configuration needs the second switch.
    if (cfg != "Default") {
      EXPECT_EQ(m->setConfigId(cfg), SwitchOutcome::Opened);
    }
    return m;
  }
  std::filesystem::path cfgdir(const std::string& cfg) const { return tmp_ / "tree" / "GENP" / "shared" / "vellumix" / cfg; }

  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
};

TEST_F(EditorPartsPictures, ReadFromBooksSavedCopiedAndMerged) {
  auto model = opened();
  auto* pics = dynamic_cast<Piclist*>(model->picinfos.get());
  ASSERT_NE(pics, nullptr);
  EXPECT_TRUE(pics->loaded());
  std::filesystem::path file = cfgdir("Default") / "GENP-Default.piclist";
  // Opening found no list, so the book was read and the list saved.
  std::string scanned = testsupport::readFile(file);
  // The trailing line end is stripped first, otherwise the split would give an empty sixth entry.
  std::vector<std::string> lines = markweft::split(markweft::rstrip(scanned), "\n");
  ASSERT_EQ(lines.size(), 5u) << scanned;
  // The line is cut at pgpos to compare just the leading fields; without a pgpos the whole line is
  // compared and the check fails.
  EXPECT_EQ(lines[0].substr(0, lines[0].find("pgpos")),
            R"(GEN 1.0 The heavens and the earth|src="vx00123a.jpg" size="span" )");
  EXPECT_EQ(lines[1].substr(0, lines[1].find("pgpos")), R"(GEN 1.3 Let there be light|src="light.png" size="col" )");
  EXPECT_NE(lines[1].find(R"(ref="1:3" copy="Public domain" alt="Light over dark water" media="p" srcref="GEN 1.3")"),
            std::string::npos);
  EXPECT_NE(lines[2].find(R"(GEN 2.2 The seventh day|src="rest.jpg")"), std::string::npos);
  EXPECT_NE(lines[2].find(R"(media="aw")"), std::string::npos);
  EXPECT_NE(lines[3].find(R"(GEN 2.3 God blessed the day|src="blessing.jpg")"), std::string::npos);
  EXPECT_NE(lines[4].find(R"(GEN 2.3 A garden eastward|src="garden.jpg" size="page" pgpos="br" ref="2:8")"),
            std::string::npos);

  // The file reads back into the same list.
  Piclist back(model.get());
  back.read_piclist(file);
  EXPECT_EQ(back.outLines(), lines);

  // Reading the book again in protected mode keeps the list as it is.
  model->set("c_protectPicList", true);
  model->generatePicList(std::vector<std::string>{"GEN"});
  EXPECT_EQ(pics->outLines(), lines);

  // An edited caption is saved and copied with the configuration.
  pics->find({{"src", "light.png"}}).at(0)->set("caption", std::string("Light!"));
  // The edit is saved before the configuration is copied, so that the copy's file can carry the
  // new caption.
  ASSERT_TRUE(model->savePics());
  ASSERT_TRUE(model->applyConfig("Default", "Proof2"));
  EXPECT_EQ(testsupport::readFile(cfgdir("Proof2") / "GENP-Proof2.piclist"), testsupport::readFile(file));
  EXPECT_NE(testsupport::readFile(file).find("GEN 1.3 Light!|"), std::string::npos);

  // A second column, opened on the copy, whose list is read from its file.
  auto column = opened("Proof2");
  auto* colpics = dynamic_cast<Piclist*>(column->picinfos.get());
  ASSERT_NE(colpics, nullptr);
  EXPECT_EQ(colpics->outLines(), pics->outLines());
  // This caption is changed in the column's memory and not saved, so its arrival in the main list
  // shows that the merge takes the column's live list.
  colpics->find({{"src", "rest.jpg"}}).at(0)->set("caption", std::string("Day seven"));
  model->reloadDiglotPics(*column, "", "R");
  // Pictures are matched across the columns, and the column's caption is put beside the main one
  // under the key with its suffix R.
  auto rest = pics->find({{"src", "rest.jpg"}});
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]->get("captionR"), "Day seven");
  EXPECT_EQ(pics->size(), 5u);  // every picture matched one of the column
  ASSERT_TRUE(model->savePics());
  EXPECT_NE(testsupport::readFile(file).find(R"(captionR="Day seven")"), std::string::npos);

  model->removeDiglotView("R");
  // The pointer found before the removal is used again, so the entry itself must stay in the list
  // and lose only its R fields.
  EXPECT_FALSE(rest[0]->has("captionR"));
}

TEST_F(EditorPartsPictures, ImportTakesTheTickedPictureFields) {
  const std::string imported =
      "GEN 1.3 Imported caption|src=\"light.png\" size=\"page\" srcref=\"GEN 1.3\"\n"
      "EXO 1.1 New|src=\"x.jpg\"\n";
  // Only captions are ticked, so a merge takes the caption of light.png but keeps its size "col";
  // "entire" ignores the ticks and both flags and brings "page". Adding and deleting apply to
  // pictures found on one side only.
  const struct {
    std::string mode;  // r_impPics
    bool addNew, delOld;
    std::vector<std::string> want;  // anchor, caption and size of each picture
  } cases[] = {
      {"merge", false, false,
       {"GEN 1.0|The heavens and the earth|span", "GEN 1.3|Imported caption|col", "GEN 2.2|The seventh day|col",
        "GEN 2.3|God blessed the day|col", "GEN 2.3|A garden eastward|page"}},
      {"merge", true, true, {"GEN 1.3|Imported caption|col", "EXO 1.1|New|"}},
      {"entire", false, false, {"GEN 1.3|Imported caption|page", "EXO 1.1|New|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + (c.addNew ? " add" : "") + (c.delOld ? " del" : ""));
    // Without a list file, opening reads the pictures from the book again, so each case starts
    // from the same five.
    std::filesystem::remove(cfgdir("Default") / "GENP-Default.piclist");
    auto model = opened();
    for (const char* box : {"c_impPictures", "c_pic_Captions"}) model->set(box, true);
    model->set("r_impPics", c.mode);
    model->set("c_impPicsAddNew", c.addNew);
    model->set("c_impPicsDelOld", c.delOld);
    ZipWriter zw;
    // The id and name given here are the ones in the list's file name, SRC-C.piclist.
    zw.add("vellumix.cfg", "[project]\nid = SRC\n[config]\nname = C\n");
    zw.add("SRC-C.piclist", imported);
    ZipBytes zip(zw.closeToBytes(), "a.zip");
    model->importConfig(zip, std::nullopt, *model->project, "Default");

    // The result is read from disk, so this also checks that the import saved the list without a
    // further call.
    Piclist back(model.get());
    back.read_piclist(cfgdir("Default") / "GENP-Default.piclist");
    std::vector<std::string> got;
    for (const auto* p : back.get_pics()) got.push_back(p->get("anchor") + "|" + p->get("caption") + "|" + p->get("size"));
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(EditorPartsPictures, ArchiveHoldsThePicturesFound) {
  initFontCache(true);
  // Only light.png is named by a picture in Genesis; unused.png lies in the same folder to show
  // that the archive follows the list and not the directory.
  testsupport::writeFile(tmp_ / "tree/GENP/figures/light.png", "png");
  testsupport::writeFile(tmp_ / "tree/GENP/figures/unused.png", "png");
  auto model = opened();
  // The archive covers the selected books, so Genesis is chosen before it is made.
  model->set("r_book", "single");
  model->set("ecb_book", "GEN");
  auto zip = model->createArchive(tmp_ / "a.zip");
  ASSERT_TRUE(zip);
  ZipFile back(*zip);
  auto names = back.namelist();
  EXPECT_TRUE(std::count(names.begin(), names.end(), "GENP/local/figures/light.png")) << markweft::join(names, "\n");
  EXPECT_FALSE(std::count(names.begin(), names.end(), "GENP/local/figures/unused.png"));
  EXPECT_TRUE(std::count(names.begin(), names.end(), "GENP/01GENGENP.SFM"));
}

}  // namespace
}  // namespace vellumix
