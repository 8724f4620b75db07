// The facts kept of a parsed book: their file's text, the digest they are
// kept under (what changes it and what does not), merging, and the script
// that opening a project takes from them.
#include "vellumix/job/bookfacts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "markweft/grammar.h"

#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/startup/startup.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(BookFacts, TextReadsBackUnderItsKeyOnly) {
  // The markup characters in "<b>&" must come back unescaped, since escaping is left to whoever
  // shows the findings.
  BookFacts all{std::vector<std::string>{"RUT 1:1 - odd", "<b>&"}, std::set<std::string>{"p", "v"},
                std::optional<std::string>("Latn")};
  BookFacts none;
  BookFacts noScript;
  // The outer value is set and the inner one is empty: the script was looked for and there is
  // none. It is written as JSON null, while an unknown script leaves the entry out, and reading
  // must keep the two apart.
  noScript.script = std::optional<std::string>();
  for (const BookFacts& f : {all, none, noScript}) {
    EXPECT_EQ(parseBookFacts(bookFactsText("k1", f), "k1"), f);
    EXPECT_EQ(parseBookFacts(bookFactsText("k1", f), "k2"), std::nullopt);
  }
}

TEST(BookFacts, TextsThatAreNoFactsGiveNone) {
  const struct {
    const char* text;
    bool read;  // read as facts under key "k" (what is malformed in them dropped)
  } cases[] = {
      {"", false},
      {"[]", false},
      {"{\"key\": 3}", false},
      {"{\"problems\": []}", false},
      {"{\"key\": \"k\"", false},
      {"{\"key\": \"k\"}", true},
      {"{\"key\": \"k\", \"problems\": [1], \"markers\": \"p\", \"script\": 4}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<BookFacts> f = parseBookFacts(c.text, "k");
    ASSERT_EQ(f.has_value(), c.read);
    if (f) {
      // Under the right key, malformed entries are dropped one by one and do not reject the file.
      // In the last case [1] holds a non-string, "p" is not an array and 4 is neither string nor
      // null, so all three facts stay unknown.
      EXPECT_EQ(*f, BookFacts{});
    }
  }
}

// Holds one book, one stylesheet and one file of initial change rules, the files whose contents go
// into the digest. Tests rewrite them in place and ask for the key again.
class BookFactsKey : public ::testing::Test {
 protected:
  BookFactsKey() {
    testsupport::writeFile(dir / "08RUTXX.SFM", "\\id RUT\n\\c 1\n\\p\n\\v 1 In the days\n");
    testsupport::writeFile(dir / "a.sty", "\\Marker zq\n\\StyleType Paragraph\n\\OccursUnder c\n");
    testsupport::writeFile(dir / "changes.txt", "sections(initial)\n\"days\" > \"time\"\n");
  }
  // Builds a new cache at each call, so that a key reflects the files as they are now and not what
  // an earlier cache had read. Whatever book code is asked for, the path is that of the one book.
  std::unique_ptr<BookCache> cache() const {
    BookCacheSpec spec;
    spec.bookPath = [this](const std::string&) { return std::optional<fs::path>(dir / "08RUTXX.SFM"); };
    spec.basedir = dir.path();
    spec.stylesheets = {dir / "a.sty"};
    spec.changes = dir / "changes.txt";
    return makeBookCache(spec);
  }
  std::optional<std::string> key(const std::string& encoding = "65001") const {
    // The temporary cache lives until the end of the full expression, so the reference passed to
    // bookParseKey stays valid throughout the call.
    return bookParseKey(*cache(), dir / "08RUTXX.SFM", encoding);
  }
  testsupport::TempDir dir;
};

TEST_F(BookFactsKey, ChangesWithWhatTheParseReads) {
  const std::optional<std::string> first = key();
  ASSERT_TRUE(first);
  EXPECT_EQ(key(), first);  // the same inputs, the same digest
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"book", [&] { testsupport::writeFile(dir / "08RUTXX.SFM", "\\id RUT\n\\c 1\n\\p\n\\v 1 In the day\n"); }},
      {"stylesheet", [&] { testsupport::writeFile(dir / "a.sty", "\\Marker zq\n\\StyleType Character\n"); }},
      {"change rule", [&] { testsupport::writeFile(dir / "changes.txt", "sections(initial)\n\"days\" > \"x\"\n"); }},
  };
  // The changes pile up, as no case restores what the one before it wrote. Each new digest must
  // therefore differ from all the earlier ones, not just from the first.
  std::set<std::string> seen{*first};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    std::optional<std::string> k = key();
    ASSERT_TRUE(k);
    EXPECT_TRUE(seen.insert(*k).second);
  }
  // Both keys are made from the files as the last case left them, so only the code page can tell
  // them apart.
  EXPECT_NE(key("1252"), key());
  EXPECT_EQ(bookParseKey(*cache(), dir / "missing.SFM", "65001"), std::nullopt);
}

TEST_F(BookFactsKey, StoringAddsToWhatIsKeptUnderTheSameKey) {
  const fs::path file = bookFactsPath(dir.path(), dir / "08RUTXX.SFM");
  EXPECT_EQ(file, dir / "08RUTXX.SFM.facts");
  BookFacts script;
  script.script = std::optional<std::string>("Latn");
  storeBookFacts(file, "k", script);
  BookFacts found;
  // An empty list is a known fact, that the report found nothing wrong, and is stored as such; no
  // value would mean the findings are not known yet.
  found.problems = std::vector<std::string>{};
  found.markers = std::set<std::string>{"p"};
  storeBookFacts(file, "k", found);
  // The second store knew no script, so the one kept by the first must have survived the merge.
  found.script = script.script;
  EXPECT_EQ(loadBookFacts(file, "k"), found);
  storeBookFacts(file, "other", script);  // another key drops the rest
  EXPECT_EQ(loadBookFacts(file, "other"), script);
  // A facts file holds a single key, so storing under "other" has replaced what "k" had.
  EXPECT_EQ(loadBookFacts(file, "k"), BookFacts{});
  storeBookFacts(dir / "none" / "x.facts", "k", script);  // no folder: nothing written
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// Opening a project takes the script of its first book from the facts a
// report kept, while they are kept under the book's present digest.
TEST(BookFactsOpen, TheProjectScriptComesFromKeptFacts) {
  const fs::path tmp = testsupport::sampleTree("bookfacts");
  const fs::path prj = tmp / "projects" / "WEB";
  const fs::path printdir = prj / "local" / "vellumix" / "Default";
  std::ostringstream out;
  // Opens the sample project in a batch run. Everything kept from one call to the next lies on
  // disk, which is how the facts stored below reach the next opening.
  auto open = [&] {
    MainHooks h = testsupport::batchHooks(tmp, out, out);
    h.parts = [] { return withPrintJob(withOutput()); };
    MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB"}, h);
    EXPECT_TRUE(r.view) << out.str();
    return r.view;
  };
  auto view = open();
  ASSERT_TRUE(view);
  const std::string found = settingText(view->get("fcb_script"));
  ASSERT_EQ(found, "Latn");  // the sample's text, when nothing is kept
  auto settings = view->_getLmoSettings();
  const std::optional<std::string> first = settings->getABook();
  ASSERT_TRUE(first);
  const std::optional<fs::path> source = view->getBookSrcPath(*first);
  ASSERT_TRUE(source);
  // The key must come out as the opening computes it, or the stored facts would be ignored: same
  // source path, same code page with the same default, same stylesheets and rules.
  std::optional<std::string> key =
      bookParseKey(view->get_usfms(), *source, settings->get("Encoding").value_or("65001"));
  ASSERT_TRUE(key);
  // storeBookFacts writes nothing when the folder does not exist, so the folder has to be there
  // first.
  fs::create_directories(printdir);
  BookFacts kept;
  // Deliberately not the script of the text: seeing "Grek" after the next opening shows that it
  // came from the facts and not from the book.
  kept.script = std::optional<std::string>("Grek");
  storeBookFacts(bookFactsPath(printdir, *source), *key, kept);
  view.reset();
  view = open();
  ASSERT_TRUE(view);
  EXPECT_EQ(settingText(view->get("fcb_script")), "Grek");
  // The book changes: its facts no longer count.
  testsupport::writeFile(*source, testsupport::readFile(*source) + "\n");
  view.reset();
  view = open();
  ASSERT_TRUE(view);
  // The added newline changes the book's SHA-256 and with it the key. The file still says "Grek"
  // but under the old digest, so the script is taken from the text again.
  EXPECT_EQ(settingText(view->get("fcb_script")), "Latn");
}

// The script a scan of a book's text tells without parsing it: where the scan
// is sure, it is the script the parsed book gives.
std::optional<std::string> parsedScript(const std::string& text) {
  auto doc = Usfm::readfile(markweft::Source::text(text), {.informat = "usfm"});
  if (!doc) return std::nullopt;
  return doc->findScript();
}

// No text here has more than 100 letters of a script, so a sure answer comes only from reading to
// the end: letters of one script alone, some of them in a verse paragraph. "abc" beside the 15
// Greek letters makes two scripts and gives no value. The seven letters of "Heading" are met but
// not certainly counted, so that case gives none either.
TEST(BookScriptScan, IsSureOnlyWhereTheParseAgrees) {
  const std::string greek = "αβγδε ζηθικ λμνξο";
  const struct {
    const char* what;
    std::string text;
    // No value means that the scan must give up and leave the answer to the parse, even where the
    // parse would find a script.
    std::optional<std::string> scanned;
  } cases[] = {
      {"verse text", "\\id GEN x\n\\c 1\n\\p\n\\v 1 In the beginning\n", "Latn"},
      {"character style", "\\id GEN\n\\c 1\n\\q1\n\\v 1 \\w In|strong=\"H1\"\\w* the\n", "Latn"},
      {"intro in another script", "\\id GEN\n\\ip abc def\n\\c 1\n\\p\n\\v 1 " + greek + "\n", "Grek"},
      {"attributes of another script", "\\id GEN\n\\c 1\n\\p\n\\v 1 \\w " + greek + "|lemma=\"abc\"\\w*\n", "Grek"},
      {"note and nested style", "\\id GEN\n\\c 1\n\\p\n\\v 1 a\\f + \\fr 1:1 \\ft b \\+w c\\+w*\\f* d\n", "Latn"},
      {"two scripts", "\\id GEN\n\\c 1\n\\p\n\\v 1 abc " + greek + "\n", std::nullopt},
      {"heading only", "\\id GEN\n\\c 1\n\\s1 Heading\n\\v 1 123\n", std::nullopt},
      {"verse outside a verse paragraph", "\\id GEN\n\\c 1\n\\s1\n\\v 1 abc\n", std::nullopt},
      {"no chapter", "\\id GEN\n\\p\n\\v 1 abc\n", std::nullopt},
      {"chapter inside a line", "\\id GEN \\c 1\n\\p\n\\v 1 abc\n", std::nullopt},
      {"unknown marker", "\\id GEN\n\\c 1\n\\p\n\\v 1 abc \\zzq def\n", std::nullopt},
      {"escaped backslash", "\\id GEN\n\\c 1\n\\p\n\\v 1 abc \\\\ def\n", std::nullopt},
      {"closing marker never opened", "\\id GEN\n\\c 1\n\\p\n\\v 1 abc\\w*\n", std::nullopt},
      {"milestone", "\\id GEN\n\\c 1\n\\p\n\\v 1 abc \\qt-s\\*\n", std::nullopt},
      {"not UTF-8", "\\id GEN\n\\c 1\n\\p\n\\v 1 abc \xff\n", std::nullopt},
      {"a quoted value open over a marker", "\\id GEN\n\\c 1\n\\p\n\\v 1 \\w a|g=\"\\x b\" \\w* c\n", std::nullopt},
      {"a bar in a verse number", "\\id GEN\n\\c 1\n\\p\n\\v 2//|st,//e in the land\n", std::nullopt},
      {"a note's caller is no text", "\\id GEN\n\\c 1\n\\p\n\\v 1 123 \\x a\\x*\n", std::nullopt},
      {"a quoted attribute before the chapter hides it", "|g=\"\n\\c 1\n\\p\n\\v 1 abc\"\n", std::nullopt},
  };
  const markweft::Grammar grammar;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> scanned = scanBookScript(c.text, grammar);
    EXPECT_EQ(scanned, c.scanned);
    // Only a sure answer is held against the parse; an unsure one claims nothing that could be
    // wrong.
    if (scanned) {
      EXPECT_EQ(scanned, parsedScript(c.text));
    }
  }
}

TEST(BookScriptScan, AgreesWithTheParseOnTheTestTexts) {
  const markweft::Grammar grammar;
  int sure = 0, books = 0;
  for (const char* folder : {"web-ebible", "ult"})
    for (const auto& entry : fs::directory_iterator(testsupport::sourceDir() / "tests" / "data" / folder)) {
      if (entry.path().extension() != ".usfm") continue;
      SCOPED_TRACE(entry.path().string());
      const std::string text = testsupport::readFile(entry.path());
      ++books;
      // An unsure scan is allowed here and counts only towards `books`; a sure one has to match
      // the parse.
      if (std::optional<std::string> scanned = scanBookScript(text, grammar)) {
        ++sure;
        EXPECT_EQ(scanned, parsedScript(text));
      }
      // The books of this folder, apart from those with FRT or GLO in their names, must also get a
      // sure answer, so a scan that became too cautious fails here although it is never wrong.
      if (std::string(folder) == "web-ebible" && entry.path().filename().string().find("FRT") == std::string::npos &&
          entry.path().filename().string().find("GLO") == std::string::npos) {
        EXPECT_TRUE(scanBookScript(text, grammar).has_value());  // the scan spares their parse
      }
    }
  // These floors keep the test from passing emptily, with hardly any texts found or with a scan
  // that is sure of almost none.
  EXPECT_GE(books, 12);
  EXPECT_GE(sure, 7);
}

}  // namespace
}  // namespace vellumix
