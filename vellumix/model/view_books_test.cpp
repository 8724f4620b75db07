// The view model's book scope and output names, over the fixture projects
// WEBT (Ruth 08RUTWEBT.SFM and Jonah 32JONWEBT.SFM, configuration Default)
// and WEBL (front matter in Windows-1252, local configuration Draft).
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "markweft/reference.h"
#include "support/testsupport.h"
#include "vellumix/model/standins.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using Books = std::vector<std::string>;

// Gives each test a fresh copy of the host projects with WEBT open. model_ is built with out_, so
// out_ must be declared before it; on the way out the model goes first, then the stream and the
// folder it used.
class ViewModelBooksTest : public ::testing::Test {
 protected:
  // Runs after the member initialisers, so model_ exists by now; the projects must be copied
  // before one can be opened.
  ViewModelBooksTest() {
    fixtures::copyHostProjects(tree_.path());
    fixtures::openProject(model(), tree_.path(), "WEBT");
  }
  ViewModel& model() { return *model_; }
  fs::path prjdir() const { return tree_ / "WEBT"; }
  // How often the console shows `text`.
  std::size_t shown(const std::string& text) const {
    std::string out = out_.str();
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches would count too.
    for (auto pos = out.find(text); pos != std::string::npos; pos = out.find(text, pos + 1)) ++n;
    return n;
  }

  testsupport::TempDir tree_;
  std::ostringstream out_;
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_);
};

// ---- getBooks ----

using ViewModelBooks = ViewModelBooksTest;

TEST_F(ViewModelBooks, ListsTheBooksOfAMultipleScopeInPrintingOrder) {
  // A book returns after another one ("RUT JON RUT") because _bookrefsBooks compares a book only
  // with the last one listed. Rows with FRT also run switchFRTsettings, whose report goes to the
  // console and is not checked here.
  const struct {
    std::string_view booklist;
    bool sectIntros;
    Books want;
  } cases[] = {
      {"RUT JON RUT", false, {"RUT", "JON", "RUT"}},  // the order of the list is the order of printing
      {"RUT RUT", false, {"RUT"}},                    // a book named twice in a row counts once
      {"RUT 1 RUT 3", false, {"RUT"}},
      {" JON, RUT ", false, {"JON", "RUT"}},
      // A range over several books gives every book from the first to the last.
      {"RUT-JON", false, {"RUT", "1SA", "2SA", "1KI", "2KI", "1CH", "2CH", "EZR", "NEH", "EST", "JOB", "PSA", "PRO",
                          "ECC", "SNG", "ISA", "JER", "LAM", "EZK", "DAN", "HOS", "JOL", "AMO", "OBA", "JON"}},
      {"RUT INT", false, {"RUT", "INT"}},
      {"RUT INT", true, {"RUT"}},  // section introductions come with their books
      // FRT and INT are left out alone, never with the books next to them in
      // book order.
      {"FRT GEN EXO", false, {"GEN", "EXO"}},
      {"FRT GEN INT", false, {"GEN", "INT"}},
      {"FRT GEN INT", true, {"GEN"}},
      {"INT CNC GLO", true, {"CNC", "GLO"}},
      {"XXG FRT BAK", false, {"XXG", "BAK"}},
      {"", false, {"JON"}},        // an empty list prints the single book
  };
  model().set("r_book", "multiple");
  // Used by the row with the empty list alone: getBooks then falls back to the single book, which
  // must have a file in the project.
  model().set("ecb_book", "JON");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.booklist);
    // Without this each row after the first would get the answer of the first, since getBooks
    // returns the remembered list before it reads ecb_booklist.
    model().bookrefs.reset();
    model().set("ecb_booklist", c.booklist);
    model().set("c_useSectIntros", c.sectIntros);
    EXPECT_EQ(model().getBooks(), c.want);
  }
}

TEST_F(ViewModelBooks, TakesOneBookWithItsChapterRange) {
  // "5" to "3" cannot form a range, so chapterRange catches the error and builds 3:0 to 3:200.
  // "1.5" and "2.5" both round to 2. Empty fields give 0 and 200.
  const struct {
    std::string_view from, to;
    int first, last;
  } cases[] = {
      {"", "", 0, 200},
      {"2", "3", 2, 3},
      {"5", "3", 3, 3},      // the last chapter alone
      {"1.5", "2.5", 2, 2},  // halves go to the even chapter
  };
  model().set("r_book", "single");
  model().set("ecb_book", "RUT");
  // Must have no effect: the single scope does not look at the list unless ecb_book is all it has.
  model().set("ecb_booklist", "JON");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + std::string(c.to));
    model().set("t_chapfrom", c.from);
    model().set("t_chapto", c.to);
    // bookrefs needs no reset here, because the single scope works out its range afresh on each
    // call and overwrites the remembered one.
    EXPECT_EQ(model().getBooks(), Books{"RUT"});
    ASSERT_TRUE(model().bookrefs);
    // Stops before the index below is used on an empty list.
    ASSERT_EQ(model().bookrefs->size(), 1u);
    const auto& range = *(*model().bookrefs)[0];
    EXPECT_EQ(range.first().book, "RUT");
    EXPECT_EQ(range.first().chapter, c.first);
    EXPECT_EQ(range.first().verse, 0);
    EXPECT_EQ(range.last().chapter, c.last);
    EXPECT_EQ(range.last().verse, 200);
  }
  // parseFloat finds no number, and chapterOf throws; t_chapfrom is read first, so the value left
  // in t_chapto plays no part.
  model().set("t_chapfrom", "three");
  EXPECT_THROW_MSG(model().getBooks(), InvalidSettingError, "Not a chapter number: 'three'");
}

TEST_F(ViewModelBooks, GivesNoBooksWithoutAFileOrAProject) {
  model().set("r_book", "single");
  model().set("ecb_book", "GEN");  // WEBT has no Genesis
  // A book without a file gives an empty list, not an empty optional; that answer is kept for a
  // model without a project.
  EXPECT_EQ(model().getBooks(), Books{});
  // No books still give one name, the empty one, so getPDFname can take the first and comes out as
  // a bare ".pdf".
  EXPECT_EQ(model().baseTeXPDFnames(), Books{""});
  EXPECT_EQ(model().getPDFname(), ".pdf");
  model().set("r_book", "unknown");
  model().set("ecb_book", "RUT");
  // The list has to be filled: with an empty one, even an unknown scope would take the single
  // book, RUT, and the answer would not be empty.
  model().set("ecb_booklist", "JON");
  EXPECT_EQ(model().getBooks(), Books{});

  // Made without opening a project, so getBooks returns no value at all.
  auto bare = fixtures::makeModel(out_);
  EXPECT_FALSE(bare->getBooks());
}

TEST_F(ViewModelBooks, RemembersTheScopeUnlessAskedLocally) {
  model().set("r_book", "multiple");
  model().set("ecb_booklist", "RUT JON");
  EXPECT_EQ(model().getBooks(), (Books{"RUT", "JON"}));
  // Keeps the pointer itself, so that the later comparison shows whether the list was replaced,
  // not merely whether it is equal.
  auto remembered = model().bookrefs;
  ASSERT_TRUE(remembered);

  // The remembered list answers until the window forgets it.
  model().set("ecb_booklist", "JON");
  EXPECT_EQ(model().getBooks(), (Books{"RUT", "JON"}));
  // A local query skips the remembered list, reads the setting anew and leaves bookrefs alone.
  EXPECT_EQ(model().getBooks({.local = true}), Books{"JON"});
  EXPECT_EQ(model().bookrefs, remembered);
  model().bookrefs.reset();
  EXPECT_EQ(model().getBooks(), Books{"JON"});
}

TEST_F(ViewModelBooks, GivesTheModuleFileOnlyAsAFile) {
  model().set("r_book", "module");
  // No module is chosen yet, which gives an empty list and no error.
  EXPECT_EQ(model().getBooks({.files = true}), Books{});
  model().setPathField("moduleFile", Path("/x/y/intro.sfm"));
  // The file need not exist: getBooks hands on the path as written.
  EXPECT_EQ(model().getBooks({.files = true}), Books{"/x/y/intro.sfm"});
  EXPECT_EQ(model().getBooks(), Books{});
  // baseTeXPDFnames asks for files itself. The "." in the entry marks it as a file, and the stem
  // "intro" goes into the name.
  EXPECT_EQ(model().baseTeXPDFnames(), Books{"WEBT_Default_intro_vlmx"});
}

TEST_F(ViewModelBooks, ReportsAMissingFrontMatterOnceAndCopiesTheHostsFrontMatter) {
  model().set("r_book", "multiple");
  model().set("ecb_booklist", "FRT RUT INT");
  for (int i = 0; i < 3; ++i) {  // title refreshes ask again and again
    // Needed to reach switchFRTsettings each time; a remembered list would answer at once, and a
    // single report would prove nothing.
    model().bookrefs.reset();
    EXPECT_EQ(model().getBooks(), (Books{"RUT", "INT"}));
  }
  // The first pass reports, fails to make the front matter and remembers its path in frtReported_;
  // the other two passes find that path and return early.
  EXPECT_EQ(shown("FRT must not be included in the list of books"), 1u);
  EXPECT_EQ(model().get("c_frontmatter"), SettingValue(false));  // WEBT has no FRT book
  EXPECT_FALSE(fs::exists(prjdir() / "shared/vellumix/Default/FRTlocal.sfm"));

  // WEBL has one, in Windows-1252: its front matter is copied as UTF-8.
  fixtures::openProject(model(), tree_.path(), "WEBL", "Draft");
  model().bookrefs.reset();
  EXPECT_EQ(model().getBooks(), (Books{"RUT", "INT"}));  // a list is not checked for files
  // The remembered key is the path of the front matter, and WEBL's differs from WEBT's, so a
  // second report is due.
  EXPECT_EQ(shown("FRT must not be included in the list of books"), 2u);
  EXPECT_EQ(model().get("c_frontmatter"), SettingValue(true));
  std::string frt = testsupport::readFile(tree_ / "WEBL/local/vellumix/Draft/FRTlocal.sfm");
  EXPECT_TRUE(frt.starts_with("\\id FRT Preface to the World English Bible"));
  // The quotation mark and the dash are one byte each in Windows-1252 but three in UTF-8, so they
  // are found only if the text was converted.
  EXPECT_NE(frt.find("God\u2019s heart\u2014a Father\u2019s heart"), std::string::npos);

  // An existing front matter is left alone and nothing is reported.
  testsupport::writeFile(tree_ / "WEBL/local/vellumix/Draft/FRTlocal.sfm", "\\id FRT mine\n");
  // The successful copy cleared frtReported_, so it is the file's content alone that prevents a
  // third report here.
  model().bookrefs.reset();
  model().getBooks();
  EXPECT_EQ(shown("FRT must not be included"), 2u);
  EXPECT_EQ(testsupport::readFile(tree_ / "WEBL/local/vellumix/Draft/FRTlocal.sfm"), "\\id FRT mine\n");
}

// ---- books and their files ----

TEST_F(ViewModelBooks, FindsTheBooksOfTheProject) {
  auto all = model().getAllBooks();
  EXPECT_EQ(all.keys(), (Books{"RUT", "JON"}));
  EXPECT_EQ(all.at("RUT"), prjdir() / "08RUTWEBT.SFM");

  testsupport::writeFile(tree_ / "intro.sfm", "\\id XXA\n");
  model().setPathField("moduleFile", Path((tree_ / "intro.sfm").string()));
  // The module comes last under the key MOD, and only because the file exists; getBooks makes no
  // such check.
  EXPECT_EQ(model().getAllBooks().keys(), (Books{"RUT", "JON", "MOD"}));

  // A project without an id counts as none here, although its folder still holds the books.
  model().project->prjid.clear();
  EXPECT_TRUE(model().getAllBooks().empty());
}

TEST_F(ViewModelBooks, PrefersTheConfigurationsCopyOfABook) {
  EXPECT_EQ(model().getBookSrcPath("RUT"), prjdir() / "08RUTWEBT.SFM");
  // The same file name in the configuration's folder is enough; getBookSrcPath looks there before
  // the project folder.
  fixtures::writeBook(prjdir() / "shared/vellumix/Default/08RUTWEBT.SFM", "RUT");
  EXPECT_EQ(model().getBookSrcPath("RUT"), prjdir() / "shared/vellumix/Default/08RUTWEBT.SFM");
  EXPECT_FALSE(model().getBookSrcPath("GEN"));
  // An empty code, or one with ".", "/" or "\", is turned down before any settings are asked, so a
  // path cannot pass for a book code.
  for (std::string_view bad : {"", "R.T", "R/T", "R\\T"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(model().getBookFilename(std::string(bad)));
    EXPECT_FALSE(model().getBookSrcPath(std::string(bad)));
  }
}

TEST_F(ViewModelBooks, ReadsTheSettingsOfAnotherProject) {
  auto own = model()._getLmoSettings();
  // The settings are made once and cached in the model; the project's own id leads to the same
  // object.
  EXPECT_EQ(own, model().lmosettings);
  EXPECT_EQ(model()._getLmoSettings("WEBT"), own);
  EXPECT_EQ(model()._getLmoSettings("WEBL")->get("Encoding"), "1252");
  // An unknown project falls back to the settings of the open one.
  EXPECT_EQ(model()._getLmoSettings("NOPE"), own);
  // Only the name is formed, by WEBL's naming rule; no file is looked up.
  EXPECT_EQ(model().getBookFilename("FRT", "WEBL"), "A0FRTWEBL.SFM");

  model().lmosettings.reset();  // made again on first use
  EXPECT_EQ(model()._getLmoSettings()->get("Encoding"), "65001");
}

TEST_F(ViewModelBooks, FindsBooksNewerThanTheirWorkingCopies) {
  model().set("r_book", "multiple");
  model().set("ecb_booklist", "RUT JON");
  // A missing copy counts as the oldest possible time, so each book with a source is newer.
  EXPECT_EQ(model().getNewBooks(), (std::set<std::string>{"RUT", "JON"}));  // no copies yet

  fs::path printdir = prjdir() / "local/vellumix/Default";
  fs::create_directories(printdir);
  testsupport::writeFile(printdir / "08RUTWEBT-Default.SFM", "copy");
  testsupport::writeFile(printdir / "32JONWEBT-Default.SFM", "copy");
  // Times are set relative to the source's own, so the test does not hang on the clock or on how
  // fast the files were written.
  auto now = fs::last_write_time(prjdir() / "08RUTWEBT.SFM");
  // RUT's copy is 10 seconds newer than its source and JON's 10 seconds older, so JON alone is
  // reported.
  fs::last_write_time(printdir / "08RUTWEBT-Default.SFM", now + std::chrono::seconds(10));
  fs::last_write_time(printdir / "32JONWEBT-Default.SFM", now - std::chrono::seconds(10));
  fs::last_write_time(prjdir() / "32JONWEBT.SFM", now);
  EXPECT_EQ(model().getNewBooks(), std::set<std::string>{"JON"});
}

// ---- output names ----

TEST_F(ViewModelBooks, NamesTheJobsFiles) {
  // The books are passed in, so the scope settings and the files of WEBT, which has none of these
  // three, play no part.
  const Books three{"GEN", "EXO", "REV"};
  EXPECT_EQ(model().baseTeXPDFnames(three), Books{"WEBT_Default_GEN-REV_vlmx"});
  EXPECT_EQ(model().baseTeXPDFnames(three, true),
            (Books{"WEBT_Default_GEN-REV_vlmx", "WEBT_Default_GEN-REV_vlmx_diff"}));
  EXPECT_EQ(model().baseTeXPDFnames(Books{"RUT"}), Books{"WEBT_Default_RUT_vlmx"});

  // The format picks the suffix in _outputPDFtypes; a name not found there, like "Other", gets
  // none.
  const struct {
    std::string_view format, pdf;
  } cases[] = {
      {"Screen", "WEBT_Default_GEN-REV_vlmx.pdf"},
      {"Digital", "WEBT_Default_GEN-REV_vlmx_RGB.pdf"},
      {"Transparent", "WEBT_Default_GEN-REV_vlmx_CMYK-Transparent.pdf"},
      {"CMYK", "WEBT_Default_GEN-REV_vlmx_CMYK.pdf"},
      {"Gray", "WEBT_Default_GEN-REV_vlmx_BW.pdf"},
      {"Spot", "WEBT_Default_GEN-REV_vlmx_Spot.pdf"},
      {"Other", "WEBT_Default_GEN-REV_vlmx.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    model().set("fcb_outputFormat", c.format);
    EXPECT_EQ(model().getPDFname(three), c.pdf);
    // The second argument drops the format's suffix; ".pdf" stays.
    EXPECT_EQ(model().getPDFname(three, true), "WEBT_Default_GEN-REV_vlmx.pdf");
  }

  // Without a configuration its part of the name is left out, whereas draft names fall back to
  // "Default".
  model().cfgid.reset();  // no configuration open
  EXPECT_EQ(model().baseTeXPDFnames(Books{"RUT"}), Books{"WEBT_RUT_vlmx"});
}

TEST_F(ViewModelBooks, NamesTheConfigurationsFilesOfABook) {
  EXPECT_EQ(model().getDraftFilename("RUT"), "08RUTWEBT-Default.SFM.piclist");
  EXPECT_EQ(model().getDraftFilename("RUT", ""), "08RUTWEBT-Default.SFM");
  EXPECT_EQ(model().getAdjListFilename("RUT"), "08RUTWEBT-Default.SFM.adj");
  EXPECT_EQ(model().getLocalTriggerFilename("RUT"), "08RUTWEBT-Default.SFM-1.triggers");
  EXPECT_FALSE(model().getDraftFilename("R/T"));

  // The switch changes the adjustment list's name alone; the trigger file's name depends on
  // whether there are secondary views.
  model().set("c_diglot", true);
  EXPECT_EQ(model().getAdjListFilename("RUT"), "08RUTWEBT-Default-diglot.SFM.adj");
  EXPECT_EQ(model().getLocalTriggerFilename("RUT"), "08RUTWEBT-Default.SFM-1.triggers");
  // A null view will do, since only the emptiness of the map is asked.
  model().diglotViews.set("R", nullptr);  // a secondary view
  // "-diglot" goes before the first ".", so the "-1.triggers" at the end stays whole.
  EXPECT_EQ(model().getLocalTriggerFilename("RUT"), "08RUTWEBT-Default-diglot.SFM-1.triggers");

  model().cfgid.reset();
  EXPECT_EQ(model().getDraftFilename("RUT"), "08RUTWEBT-Default.SFM.piclist");

  // Book files named without an extension, or with a "." first.
  const struct {
    std::string pre, post, want;
  } names[] = {
      {"", ".SFM", "RUT-Default.SFM.piclist"},
      {"", "", "RUT-Default.piclist"},
      {".", "", ".RUT-Default.piclist"},
  };
  int n = 0;
  for (const auto& c : names) {
    SCOPED_TRACE(c.want);
    // A folder of its own for each case: X1, X2, X3.
    fs::path dir = tree_ / ("X" + std::to_string(++n));
    fixtures::writeSettings(
        dir, {{"FileNamePrePart", c.pre}, {"FileNameBookNameForm", "MAT"}, {"FileNamePostPart", c.post}});
    // Replacing the cached settings is enough to change the naming; the open project stays WEBT.
    model().lmosettings = std::make_shared<LumoraSettings>(dir);
    // The suffix goes before the last "."; without one, or with the only one in front as in
    // ".RUT", it goes at the end.
    EXPECT_EQ(model().getDraftFilename("RUT"), c.want);
  }
}

TEST_F(ViewModelBooks, AnswersBatchActions) {
  model().set("r_book", "multiple");
  model().set("ecb_booklist", "RUT JON");
  // Actions called by name must give what the methods give, turned into setting values: a list of
  // books becomes a SettingList.
  EXPECT_EQ(model().runAction("getBooks"), SettingValue(SettingList{"RUT", "JON"}));
  EXPECT_EQ(model().runAction("getPDFname"), SettingValue("WEBT_Default_RUT-JON_vlmx.pdf"));
  EXPECT_EQ(model().runAction("getDialogTitle"), SettingValue(model().getDialogTitle()));
}

// ---- reference environment and writing system ----

class ArabicScript : public ScriptClass {
 public:
  std::string_view name() const override { return "arab"; }
  std::shared_ptr<markweft::Environment> getrefenv(ViewModel&) const override {
    auto env = std::make_shared<markweft::Environment>();
    // The Arabic comma, chosen to differ from the ":" expected of the generic script below.
    env->cvsep = "\u060C";
    return env;
  }
};

TEST_F(ViewModelBooks, TakesTheReferenceEnvironmentOfTheHostElseOfTheScript) {
  auto env = model().getRefEnv();
  // The same object, not an equal one: without extra settings the host's environment is handed out
  // as it is.
  EXPECT_EQ(env, model().lmosettings->getRefEnvironment());
  // With settings a copy is changed, so the environment shared with the host settings keeps its
  // "v".
  auto copy = model().getRefEnv({{"verseid", markweft::Value("zv")}});
  EXPECT_EQ(copy->verseid, "zv");
  EXPECT_EQ(env->verseid, "v");

  EXPECT_EQ(model().getScriptSnippet()->name(), "ScriptSnippet");
  ViewParts parts = ViewParts::standIns();
  // Knows the lower-case name alone: getScriptSnippet lowers "Arab" before it asks. A null answer
  // leads to the generic script class.
  parts.scriptClass = [](std::string_view name) -> std::shared_ptr<const ScriptClass> {
    if (name == "arab") return std::make_shared<ArabicScript>();
    return nullptr;
  };
  // No project is opened, so there are no host settings and getRefEnv has to ask the script.
  auto arabic = fixtures::makeModel(out_, parts);
  arabic->set("fcb_script", "Arab");
  EXPECT_EQ(arabic->getScriptSnippet()->name(), "arab");
  EXPECT_EQ(arabic->getRefEnv()->cvsep, "\u060C");  // no host settings: the script's
  arabic->set("fcb_script", "Latn");
  EXPECT_EQ(arabic->getRefEnv()->cvsep, ":");
}

}  // namespace
}  // namespace vellumix
