// The view model's book cache, window title, picture copyright data, front
// matter file and lock, over the fixture projects WEBT and WEBL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "markweft/errors.h"
#include "markweft/reference.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/version.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// A book whose script is given.
struct ScriptBook : CachedBook {
  std::optional<std::string> script;
  std::optional<std::string> findScript() const override { return script; }
};

// A book cache whose books the test sets; it records what it was made from
// and which books it was told to read again.
struct FakeCache : BookCache {
  BookCacheSpec spec;
  std::map<std::string, std::optional<std::string>> scripts;  // book to script
  std::set<std::string> broken;                               // books that do not parse
  std::vector<std::string> cleared;

  // Gives the three answers the model must handle: a throw for a broken book, null for an unknown
  // one, and a book, which may lack a script. broken is checked first, so it wins over scripts.
  std::shared_ptr<const CachedBook> get(const std::string& bk) override {
    if (broken.count(bk)) throw markweft::ParseError(bk + " 1:1 (0:3): Unknown marker \\zz");
    auto it = scripts.find(bk);
    if (it == scripts.end()) return nullptr;
    auto b = std::make_shared<ScriptBook>();
    b->script = it->second;
    return b;
  }
  // Only the order of calls is recorded; nothing is removed, so a later get still answers the
  // same.
  void clear(const std::string& bk) override { cleared.push_back(bk); }
  std::vector<fs::path> sheetFiles() const override { return {"/macros/usfm_sb.sty", "/cfg/vellumix.sty"}; }
  std::set<std::string> moduleBookRefs(const fs::path&) override { return {}; }
};

// Fixture with a model opened on a copy of WEBT. Members are built in the order declared and
// model_ comes last, since making it needs out_ and its parts refer to cache_ and made_; it is
// also destroyed first, while these still exist.
class ViewModelTextsTest : public ::testing::Test {
 protected:
  ViewModelTextsTest() {
    fixtures::copyHostProjects(tree_.path());
    fixtures::openProject(model(), tree_.path(), "WEBT");
  }
  ViewModel& model() { return *model_; }
  fs::path prjdir() const { return tree_ / "WEBT"; }
  ViewParts cacheParts() {
    ViewParts parts = ViewParts::standIns();
    // The cache is copied from cache_ when the model first asks for one, so a test must fill
    // cache_ before that call; later changes do not reach the cache made. made_ only borrows the
    // pointer, which the model owns, and follows the latest cache made by any model with these
    // parts.
    parts.bookCache = [this](const BookCacheSpec& spec) {
      auto c = std::make_unique<FakeCache>(cache_);
      c->spec = spec;
      made_ = c.get();
      return c;
    };
    return parts;
  }

  testsupport::TempDir tree_;
  std::ostringstream out_;
  FakeCache cache_;            // what the next cache made holds
  FakeCache* made_ = nullptr;  // the cache the model made
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_, cacheParts());
};

using ViewModelTexts = ViewModelTextsTest;

// ---- the book cache ----

TEST_F(ViewModelTexts, MakesTheBookCacheOnce) {
  // Set before the first get_usfms, since the stylesheet list is taken then.
  model().set("c_useModsSty", false);
  BookCache& cache = model().get_usfms();
  ASSERT_TRUE(made_);
  EXPECT_EQ(&cache, made_);
  EXPECT_EQ(&model().get_usfms(), made_);
  const BookCacheSpec& spec = made_->spec;
  EXPECT_EQ(spec.basedir, prjdir());
  EXPECT_EQ(spec.bookPath("RUT"), prjdir() / "08RUTWEBT.SFM");
  EXPECT_FALSE(spec.bookPath("GEN"));
  EXPECT_EQ(spec.stylesheets, (std::vector<fs::path>{"/macros/usfm_sb.sty", "/macros/quillset.sty",
                                                     prjdir() / "shared/vellumix/Default/vellumix.sty"}));
  EXPECT_EQ(spec.changes, prjdir() / "shared/vellumix/Default/changes.txt");
}

TEST_F(ViewModelTexts, ReportsABookThatDoesNotParse) {
  cache_.broken = {"RUT"};
  cache_.scripts = {{"JON", "Latn"}};
  testsupport::LogCapture log(markweft::loglevel::DEBUG);
  // The logger is opened to debug messages for this one call and then set back to NOTSET, so later
  // tests see no change.
  markweft::getLogger("vellumix.view").setLevel(markweft::loglevel::DEBUG);
  EXPECT_FALSE(model().get_usfm("RUT"));
  markweft::getLogger("vellumix.view").setLevel(markweft::loglevel::NOTSET);
  EXPECT_EQ(out_.str(), "Syntax Error Warning\nRUT 1:1 (0:3): Unknown marker \\zz\n");
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "Syntax Error in the context of stylesheets: /macros/usfm_sb.sty, /cfg/vellumix.sty"});
  // Emptied so that the check below sees only what the quiet call prints.
  out_.str("");
  EXPECT_FALSE(model().get_usfm("RUT", true));  // quiet
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(model().get_usfm("JON"));
  // GEN is in neither set: the cache's null comes through as it is, with no error.
  EXPECT_FALSE(model().get_usfm("GEN"));
}

TEST_F(ViewModelTexts, MakesBooksBeReadAgain) {
  model().wipe_usfms(std::vector<std::string>{"RUT"});  // no cache yet: nothing to do
  EXPECT_FALSE(made_);
  model().get_usfms();
  // No list means no book, not all of them: the record below starts with RUT.
  model().wipe_usfms(std::nullopt);
  model().wipe_usfms(std::vector<std::string>{"RUT", "JON"});
  // Only the book of a reference counts, so the chapters and the verse leave no trace.
  model().wipe_usfms(markweft::RefList("EXO 3:4; LEV 2"));
  EXPECT_EQ(made_->cleared, (std::vector<std::string>{"RUT", "JON", "EXO", "LEV"}));
}

TEST_F(ViewModelTexts, TakesTheScriptOfTheFirstBookThatHasOne) {
  // RUT parses but names no script, so the search has to go on to JON.
  cache_.scripts = {{"RUT", std::nullopt}, {"JON", "Latn"}};
  EXPECT_EQ(model().analyse_script(), "Latn");
  // A second model is needed because the first one already holds its copy of the cache. This one
  // makes its cache only at its own analyse_script, so the scripts set next still reach it.
  auto none = fixtures::makeModel(out_, cacheParts());
  fixtures::openProject(*none, tree_.path(), "WEBT");
  cache_.scripts = {{"RUT", std::nullopt}};
  EXPECT_EQ(fixtures::makeModel(out_)->analyse_script(), std::nullopt);  // no project
  EXPECT_EQ(none->analyse_script(), std::nullopt);

  cache_.broken = {"RUT"};  // a book that does not parse gives none
  cache_.scripts = {{"JON", "Grek"}};
  auto broken = fixtures::makeModel(out_, cacheParts());
  fixtures::openProject(*broken, tree_.path(), "WEBT");
  EXPECT_EQ(broken->analyse_script(), "Grek");
}

// ---- the window title ----

TEST_F(ViewModelTexts, TitlesTheWindowWithProjectConfigurationAndBooks) {
  const std::string version = VersionStr;
  EXPECT_EQ(fixtures::makeModel(out_)->getDialogTitle(), "Vellumix " + version + " - Scripture typesetting for print");

  // Four and five books stand on either side of the limit where the title is shortened; LEV is the
  // one left out.
  const struct {
    std::string_view booklist, books;
  } cases[] = {
      {"GEN EXO LEV NUM DEU", "GEN,EXO...NUM,DEU"},
      {"GEN EXO LEV NUM", "GEN,EXO,LEV,NUM"},
      {"GEN EXO", "GEN,EXO"},
      {"RUT", "RUT"},
      {"", ""},
  };
  model().set("r_book", "multiple");
  model().set("c_doublecolumn", false);  // a fresh configuration has two columns
  for (const auto& c : cases) {
    SCOPED_TRACE(c.booklist);
    model().bookrefs.reset();
    model().set("ecb_booklist", c.booklist);
    EXPECT_EQ(model().getDialogTitle(), "Vellumix " + version + "  -  WEBT:Default  (" + std::string(c.books) + ")");
  }
  // The book list is still empty from the last case, hence the empty brackets; only the colon
  // changes.
  model().set("c_doublecolumn", true);
  EXPECT_EQ(model().getDialogTitle(), "Vellumix " + version + "  -  WEBT::Default  ()");
}

TEST_F(ViewModelTexts, TitlesADiglotWithItsSecondaryViews) {
  auto second = fixtures::makeModel(out_);
  fixtures::openProject(*second, tree_.path(), "WEBL", "Draft");
  model().set("c_diglot", true);
  model().set("c_doublecolumn", true);  // only a single text shows "::"
  model().diglotViews.set("R", std::shared_ptr<ViewModel>(std::move(second)));
  model().diglotViews.set("S", nullptr);
  const std::string version = VersionStr;
  EXPECT_EQ(model().getDialogTitle(), "Vellumix " + version + "  -  [WEBT:Default | WEBL:Draft | ???]  ()");

  // Longer than 100 characters: the configuration names go.
  for (int i = 0; i < 10; ++i) {
    auto view = fixtures::makeModel(out_);
    fixtures::openProject(*view, tree_.path(), "WEBL", "Draft");
    model().diglotViews.set("T" + std::to_string(i), std::shared_ptr<ViewModel>(std::move(view)));
  }
  // Twelve views now: eleven of 10 characters, one of 3 and eleven separators of 3 make 146, over
  // the limit of 100. The title's own WEBT:Default is not shortened.
  std::string title = model().getDialogTitle();
  EXPECT_TRUE(title.starts_with("Vellumix " + version + "  -  [WEBT:Default | WEBL | ??? | WEBL | WEBL")) << title;
  EXPECT_TRUE(title.ends_with(" | WEBL]  ()")) << title;
}

// ---- picture copyright data ----

TEST_F(ViewModelTexts, ReadsTheProgramsCopyrightDataAndTheProjectsOver) {
  const nlohmann::json& data = model().readCopyrights();
  EXPECT_EQ(data["copyrights"]["vp"]["media"]["limit"], "pa");
  EXPECT_EQ(model().getPicRe(), "_?(va|vp|vs)(\\d+)([^.]*)");

  // The project's file replaces whole top-level members.
  testsupport::writeFile(prjdir() / "shared/vellumix/picCopyrights.json",
                         R"({"copyrights": {"ab": {"media": {"default": "w", "limit": "aw"}}, "abc": {}, "xy": 5}})");
  EXPECT_EQ(model().getPicRe(), "_?(va|vp|vs)(\\d+)([^.]*)");  // read once
  model().readCopyrights(true);
  EXPECT_EQ(model().getPicRe(), "_?(abc|ab|xy)(\\d+)([^.]*)");
  EXPECT_EQ(model().picMedia("AB0012_x.jpg"), (PicMedia{"w", "aw"}));
  EXPECT_EQ(model().picMedia("abc0012.jpg"), (PicMedia{"paw", "paw"}));  // a series without media
  EXPECT_EQ(model().picMedia("xy0012.jpg"), (PicMedia{"paw", "paw"}));   // nor a record
}

TEST_F(ViewModelTexts, ReportsABrokenProjectCopyrightFile) {
  fs::path file = prjdir() / "shared/vellumix/picCopyrights.json";
  // The colon after the key is left out. In the third line four blanks, four characters of the
  // quoted key and one blank come first, so 12 fills columns 10 and 11, and the parser has read up
  // to 11.
  testsupport::writeFile(file, "{\n  \"copyrights\": {\n    \"ab\" 12}\n}\n");
  const nlohmann::json& data = model().readCopyrights();
  EXPECT_TRUE(data["copyrights"].contains("va"));  // the program's data stays
  EXPECT_EQ(out_.str(), "Json parsing error in " + file.string() +
                            "\nsyntax error while parsing object separator - unexpected number literal; "
                            "expected ':' at line 3 col 11\n");  // where the parser stopped
}

TEST_F(ViewModelTexts, ReportsANumberOutOfRangeInTheProjectCopyrightFile) {
  fs::path file = prjdir() / "shared/vellumix/picCopyrights.json";
  // This is well-formed JSON whose number fits no double, so the library throws out_of_range and
  // not parse_error; the message therefore keeps its prefix and has no line or column.
  testsupport::writeFile(file, R"({"copyrights": {"ab": {"pop": 22E2420}}})");
  const nlohmann::json& data = model().readCopyrights();
  EXPECT_TRUE(data["copyrights"].contains("va"));  // the program's data stays
  EXPECT_EQ(out_.str(), "Json parsing error in " + file.string() +
                            "\n[json.exception.out_of_range.406] number overflow parsing '22E2420'\n");
}

TEST_F(ViewModelTexts, GivesThePicturesMedia) {
  // Each want holds the media to use first, then the media allowed; loc is the request, which can
  // narrow the use but leaves the allowed media alone.
  const struct {
    std::string_view src;
    std::optional<std::string> loc;
    PicMedia want;
  } cases[] = {
      {"zz0001.jpg", std::nullopt, {"paw", "paw"}},  // a series not in the data
      {"zz0001.jpg", "pw", {"pw", "paw"}},
      {"zz0001.jpg", "px", {"paw", "paw"}},  // a media text with another letter is ignored
      {"zz0001.jpg", "", {"paw", "paw"}},
      {"vp00001.jpg", std::nullopt, {"p", "pa"}},
      {"_VP00001b.tif", "wap", {"ap", "pa"}},  // in the order asked, only what is allowed
      {"vs12.jpg", "aw", {"", "p"}},
      {"va12.jpg", "w", {"w", "paw"}},
      {"vp.jpg", std::nullopt, {"paw", "paw"}},  // no digits: no picture id
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " " + c.loc.value_or("-"));
    EXPECT_EQ(model().picMedia(c.src, c.loc), c.want);
  }
}

// ---- front matter file and lock ----

TEST_F(ViewModelTexts, NamesTheFrontMatterFileOfTheConfiguration) {
  EXPECT_EQ(model().configFRT(), prjdir() / "shared/vellumix/Default/FRTlocal.sfm");
  // Set directly, without opening it, so srcPath has no folder to give.
  model().cfgid = "Missing";  // a configuration without a folder
  EXPECT_FALSE(model().configFRT());
  model().cfgid.reset();
  EXPECT_FALSE(model().configFRT());
  EXPECT_FALSE(fixtures::makeModel(out_)->configFRT());
}

TEST_F(ViewModelTexts, IsLockedByAPassword) {
  // Neither a missing nor an empty password locks the configuration.
  EXPECT_FALSE(model().configLocked());
  model().set("t_invisiblePassword", "");
  EXPECT_FALSE(model().configLocked());
  model().set("t_invisiblePassword", "X04CY1muQyGdumbhnZBRoM==");
  EXPECT_TRUE(model().configLocked());
}

}  // namespace
}  // namespace vellumix
