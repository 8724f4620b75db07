/*
 * Exercises the book cache on real files: the tests write small books, stylesheets and change
 * files into a temporary folder and ask a collection built on it. Whether a book was parsed again
 * is judged by comparing the shared pointers that get returns, so the former parse is kept in a
 * variable while the next is fetched. The later tests start a reading ahead, disturb the files or
 * the collection, and look at what is handed over.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::TempDir;

// A project folder whose books are "<code>.SFM".
class UsxUtilsCache : public ::testing::Test {
 protected:
  // Made anew for each test, since googletest builds a fresh fixture object every time.
  TempDir dir;

  BookPathFinder finder() {
    // The folder's path is copied into the finder, so it does not depend on the fixture. The file
    // is looked for at each call, so a book without one gives null from get and not an exception.
    return [d = dir.path()](const std::string& bk) -> std::optional<fs::path> {
      auto p = d / (bk + ".SFM");
      if (fs::exists(p)) return p;
      return std::nullopt;
    };
  }
  void book(const std::string& bk, const std::string& text) { testsupport::writeFile(dir / (bk + ".SFM"), text); }
  // The collection holds a once_flag and can be neither copied nor moved; it is built directly in
  // the caller's variable.
  UsfmCollection cache(std::optional<fs::path> changes = std::nullopt) {
    return UsfmCollection(finder(), dir.path(), Sheets(), std::move(changes));
  }
  // Moves the file's modification time by `secs` seconds.
  void touch(const std::string& bk, int secs) {
    auto p = dir / (bk + ".SFM");
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(secs));
  }
};

// An equal pointer from the second get shows that nothing was parsed again, and a book without a
// file gives null.
TEST_F(UsxUtilsCache, KeepsABookWhileItsFileIsUnchanged) {
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 a\n");
  auto c = cache();
  auto first = c.get("GEN");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->book, "GEN");
  EXPECT_EQ(first->grammar, c.grammar());
  EXPECT_EQ(c.get("GEN"), first);
  EXPECT_EQ(c.get("EXO"), nullptr);
}

// Each step alters one part of the stamp, or removes it, and expects a new parse.
TEST_F(UsxUtilsCache, ReadsAgainWhenTheFileChanges) {
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 a\n");
  auto c = cache();
  auto doc = c.get("GEN");

  touch("GEN", 10);  // newer
  auto newer = c.get("GEN");
  EXPECT_NE(newer, doc);
  EXPECT_EQ(c.get("GEN"), newer);

  // 100 seconds back from 10 ahead is 90 before the first time, so this stamp matches neither of
  // the earlier ones.
  touch("GEN", -100);  // an older copy put back
  auto older = c.get("GEN");
  EXPECT_NE(older, newer);

  // The time is put back after writing, so only the size, one byte more, tells the files apart.
  auto when = fs::last_write_time(dir / "GEN.SFM");
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 ab\n");  // same time, another size
  fs::last_write_time(dir / "GEN.SFM", when);
  auto resized = c.get("GEN");
  EXPECT_NE(resized, older);
  EXPECT_EQ(resized->getroot()->iter("verse").front()->tail, "ab");

  // The file is unchanged here; the parse is repeated only because clear dropped the stamp.
  // `resized` still holds the former parse, so the new one cannot share its address.
  c.clear("GEN");
  EXPECT_NE(c.get("GEN"), resized);
}

// The marker zq exists only in the custom sheet, so a clean parse with a para shows that the sheet
// reached the grammar. The "^90" after the marker comes out as the stretch "0.90".
TEST_F(UsxUtilsCache, ParsesWithTheSheetsGrammar) {
  book("GEN", "\\id GEN\n\\c 1\n\\zq^90\n\\v 1 a\n");
  testsupport::writeFile(dir / "custom.sty", "\\Marker zq\n\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText\n");
  UsfmCollection c(finder(), dir.path(), Sheets({dir / "custom.sty"}));
  auto doc = c.get("GEN");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xml.errors->empty());
  EXPECT_EQ(c.grammar()->category("zq"), "versepara");
  EXPECT_EQ(doc->getroot()->iter("para").front()->get("stretch"), "0.90");
}

// Given the stylesheets' paths, the collection lists the files at once but
// reads them only when the grammar is first needed, and then parses as one
// given the sheets read beforehand.
TEST_F(UsxUtilsCache, ReadsTheSheetsGivenByPathOnFirstNeed) {
  book("GEN", "\\id GEN\n\\c 1\n\\zq^90\n\\v 1 a\n");
  const fs::path sty = dir / "custom.sty";
  // First written as a character style, which would give no "versepara"; the checks below
  // therefore fail if the sheet were read during construction.
  testsupport::writeFile(sty, "\\Marker zq\n\\OccursUnder c\n\\StyleType Character\n\\TextType VerseText\n");
  UsfmCollection c(finder(), dir.path(), std::vector<fs::path>{dir / "missing.sty", sty});
  // The missing sheet is dropped from the list, though its path was given.
  EXPECT_EQ(c.sheetFiles(), std::vector<fs::path>{sty});
  // Changed before anything needed it: the file as it is at first need counts.
  testsupport::writeFile(sty, "\\Marker zq\n\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText\n");
  auto doc = c.get("GEN");
  ASSERT_TRUE(doc);
  // Reads its sheets on the spot and serves as the yardstick: both ways must give the same file
  // lists and the same text.
  UsfmCollection eager(finder(), dir.path(), Sheets({dir / "missing.sty", sty}));
  auto same = eager.get("GEN");
  ASSERT_TRUE(same);
  EXPECT_EQ(c.grammar()->category("zq"), "versepara");
  EXPECT_EQ(doc->getroot()->iter("para").front()->get("stretch"), "0.90");
  EXPECT_EQ(c.sheets().files, eager.sheets().files);
  EXPECT_EQ(c.sheetFiles(), eager.sheetFiles());
  EXPECT_EQ(doc->xml.outUsfm(), same->xml.outUsfm());
}

// A change file is read with the grammar: it is made for it.
TEST_F(UsxUtilsCache, ASheetGivenByPathServesTheChangeFile) {
  book("GEN", "\\id GEN\n\\c 1\n\\zq^90\n\\v 1 old\n");
  const fs::path sty = dir / "custom.sty";
  testsupport::writeFile(sty, "\\Marker zq\n\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText\n");
  testsupport::writeFile(dir / "changes.txt", "sections(initial)\n\"old\" > \"new\"\n");
  // The change file exists, so the constructor needs the grammar and reads the sheet right away.
  UsfmCollection c(finder(), dir.path(), std::vector<fs::path>{sty}, dir / "changes.txt");
  ASSERT_TRUE(c.changes());
  EXPECT_EQ(c.changes()->size(), 1u);
  auto doc = c.get("GEN");
  ASSERT_TRUE(doc);
  // The style shows the sheet at work and the verse text shows the rule, both in one parse.
  EXPECT_EQ(doc->getroot()->iter("para").front()->get("style"), "zq");
  EXPECT_EQ(doc->getroot()->iter("verse").front()->tail, "new");
}

// The sets of both books are joined: "w" comes from GEN only and "q1" from RUT only. XYZ has no
// file, so it costs one warning and does not stop the gathering.
TEST_F(UsxUtilsCache, GathersMarkers) {
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 a \\w b\\w*\n");
  book("RUT", "\\id RUT\n\\c 1\n\\q1\n\\v 1 a\n");
  auto c = cache();
  LogCapture logs;
  EXPECT_EQ(c.get_markers({"GEN", "XYZ", "RUT"}), (std::set<std::string>{"id", "c", "v", "p", "w", "q1"}));
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"XYZ usfm not found to extract markers"});
}

// The books get_markers parses (several at once) are the parses get hands
// out afterwards; a book parsed before and unchanged keeps its parse, one
// changed since is parsed again.
TEST_F(UsxUtilsCache, KeepsTheBooksItGathersMarkersFrom) {
  const std::vector<std::string> bks = {"GEN", "EXO", "LEV", "RUT", "JON"};
  for (const auto& bk : bks) book(bk, "\\id " + bk + "\n\\c 1\n\\p\n\\v 1 a\n");
  auto c = cache();
  // GEN is fresh and RUT is made stale, so get_markers has four books to parse: EXO, LEV, RUT and
  // JON. On a single core get parses them in turn, with the same outcome.
  auto gen = c.get("GEN");
  auto rut = c.get("RUT");
  touch("RUT", 10);
  EXPECT_EQ(c.get_markers(bks), (std::set<std::string>{"id", "c", "v", "p"}));
  EXPECT_EQ(c.get("GEN"), gen);
  auto newer = c.get("RUT");
  EXPECT_NE(newer, rut);
  for (const auto& bk : bks) {
    auto doc = c.get(bk);
    ASSERT_TRUE(doc) << bk;
    EXPECT_EQ(doc->book, bk);
    EXPECT_EQ(doc->grammar, c.grammar());
  }
  // A second gathering over unchanged files must leave each of the five parses in place.
  std::vector<std::shared_ptr<Usfm>> kept;
  for (const auto& bk : bks) kept.push_back(c.get(bk));
  c.get_markers(bks);
  for (std::size_t i = 0; i < bks.size(); ++i) EXPECT_EQ(c.get(bks[i]), kept[i]) << bks[i];
}

TEST_F(UsxUtilsCache, ReadsBookNamesOnce) {
  testsupport::writeFile(dir / "BookNames.xml",
                         "<BookNames><book code=\"GEN\" abbr=\"Gn\" short=\"Genèse\" long=\"La Genèse\"/></BookNames>");
  auto c = cache();
  EXPECT_FALSE(c.booknames());
  c.makeBookNames();
  ASSERT_TRUE(c.booknames());
  auto env = c.booknames();
  // With the file gone, a second reading could not give these names; the same pointer shows that
  // the call returned early.
  fs::remove(dir / "BookNames.xml");
  c.makeBookNames();
  EXPECT_EQ(c.booknames(), env);
  EXPECT_EQ(env->localbook("GEN", 2), "La Genèse");  // levels: 0 abbreviation, 1 short, 2 long
  EXPECT_EQ(env->localbook("GEN", 0), "Gn");
}

// MAT has its \toc1 after the chapter line, so it adds no name and the book code is used at all
// levels. In GEN the second \toc1 must not replace the first for the same reason.
TEST_F(UsxUtilsCache, TakesBookNamesFromTocLines) {
  book("GEN", "\\id GEN\n\\toc1 The First Book\n\\toc2 Genesis\n\\toc3 Gen\n\\c 1\n\\toc1 Not this\n");
  book("RUT", "\\id RUT\n\\toc3 Ru\n\\c 1\n\\p\n\\v 1 a\n");  // the levels above take the one below
  book("JON", "\\id JON\n\\toc2 Jonah\n");                    // no chapter line: read to the end
  book("MAT", "\\id MAT\n\\c 1\n\\toc1 Too late\n");
  auto c = cache();
  c.makeBookNames();
  auto& env = *c.booknames();
  const struct {
    std::string bk;
    // The underscores are needed because long and short are C++ keywords.
    std::string long_, short_, abbr;
  } cases[] = {
      {"GEN", "The First Book", "Genesis", "Gen"},
      {"RUT", "Ru", "Ru", "Ru"},
      {"JON", "Jonah", "Jonah", "JON"},  // no abbreviation: the code
      {"MAT", "MAT", "MAT", "MAT"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.bk);
    EXPECT_EQ(env.localbook(k.bk, 2), k.long_);
    EXPECT_EQ(env.localbook(k.bk, 1), k.short_);
    EXPECT_EQ(env.localbook(k.bk, 0), k.abbr);
  }
}

// The broken XML makes the reading throw; that costs one warning, and the names then come from the
// \toc lines.
TEST_F(UsxUtilsCache, FallsBackToTocLinesForABrokenNamesFile) {
  testsupport::writeFile(dir / "BookNames.xml", "<BookNames><book");
  book("GEN", "\\id GEN\n\\toc1 Genesis\n\\c 1\n");
  auto c = cache();
  LogCapture logs;
  c.makeBookNames();
  EXPECT_EQ(c.booknames()->localbook("GEN", 2), "Genesis");
  ASSERT_EQ(logs.messages().size(), 1u);
  EXPECT_NE(logs.messages()[0].find("the book names come from the books' \\toc lines"), std::string::npos);
}

// A change file that is named but absent leaves the rules unset, and the book parses as it stands.
TEST_F(UsxUtilsCache, NeedsNoChangeFile) {
  book("GEN", "\\id GEN\n\\c 1\n\\q\n\\v 1 a\n");
  auto c = cache(dir / "changes.txt");  // named, but not there
  EXPECT_FALSE(c.changes());
  EXPECT_EQ(c.get("GEN")->getroot()->iter("para").front()->get("style"), "q");
}

TEST_F(UsxUtilsCache, AppliesTheInitialChangesBeforeParsing) {
  book("GEN", "\\id GEN\n\\c 1\n\\q\n\\v 1 caf\xe9 a\n");  // Windows-1252, not UTF-8
  // Without the C++ escapes the file reads "\\q\b" > "\\p": a pattern for the marker \q that stops
  // at a word boundary.
  testsupport::writeFile(dir / "changes.txt",
                         "sections(initial)\n\"\\\\q\\b\" > \"\\\\p\"\n"
                         "sections(default)\n\"a\" > \"b\"\n");
  auto c = cache(dir / "changes.txt");
  ASSERT_TRUE(c.changes());
  // Of the two rules in the file only the one under "initial" is kept.
  EXPECT_EQ(c.changes()->size(), 1u);
  auto doc = c.get("GEN");
  ASSERT_TRUE(doc);
  auto para = doc->getroot()->iter("para").front();
  EXPECT_EQ(para->get("style"), "p");
  EXPECT_EQ(para->iter("verse").front()->tail, "caf\u00e9 a");  // only the initial pass runs
}

// A file with rules for another pass only leaves changes() empty, so the \q paragraph keeps its
// style.
TEST_F(UsxUtilsCache, HasNoInitialChangesWithoutThatPass) {
  book("GEN", "\\id GEN\n\\c 1\n\\q\n\\v 1 a\n");
  testsupport::writeFile(dir / "changes.txt", "sections(default)\n\"\\\\q\\b\" > \"\\\\p\"\n");
  auto c = cache(dir / "changes.txt");
  EXPECT_FALSE(c.changes());
  EXPECT_EQ(c.get("GEN")->getroot()->iter("para").front()->get("style"), "q");
}

TEST_F(UsxUtilsCache, LogsProblemsOfTheChangeFile) {
  testsupport::writeFile(dir / "changes.txt", "sections(initial)\nnot a rule\n\"x\" > \"y\"\n");
  LogCapture logs;
  auto c = cache(dir / "changes.txt");
  EXPECT_TRUE(c.changes());  // the good rule stays
  ASSERT_FALSE(logs.messages().empty());
  for (auto& m : logs.messages())
    EXPECT_EQ(m, "Faulty change line found in " + (dir / "changes.txt").string() + " at line 2:\nnot a rule");
}

// Goes through the BookCache interface that the view model uses, with neither change file nor code
// page given.
TEST_F(UsxUtilsCache, ServesTheViewModel) {
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 In the beginning\n");
  testsupport::writeFile(dir / "a.sty", "\\Marker zq\n\\StyleType Paragraph\n\\OccursUnder c\n");
  BookCacheSpec spec;
  spec.bookPath = finder();
  spec.basedir = dir.path();
  spec.stylesheets = {dir / "a.sty", dir / "missing.sty"};
  auto books = makeBookCache(spec);
  EXPECT_EQ(books->sheetFiles(), std::vector<fs::path>{dir / "a.sty"});
  auto gen = books->get("GEN");
  ASSERT_TRUE(gen);
  EXPECT_EQ(gen->findScript(), "Latn");
  // The wrapper is the same object while the parse is, and a new one after clear.
  EXPECT_EQ(books->get("GEN"), gen);
  books->clear("GEN");
  EXPECT_NE(books->get("GEN"), gen);
  EXPECT_EQ(books->get("EXO"), nullptr);
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// A book in the project's own code page reads as its text; bytes that do not
// fit the declared code page are reported.
TEST_F(UsxUtilsCache, ReadsBooksInTheProjectsCodePage) {
  // The escape ends before the "s", which is no hexadecimal digit, so exactly one byte 0x92 is
  // written.
  book("RUT", "\\id RUT\n\\c 1\n\\p\n\\v 1 Naomi\x92s husband\n");  // a right quote in Windows-1252
  const struct {
    std::string cp;
    bool clean;
  } cases[] = {{"1252", true}, {"65001", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    UsfmCollection books = cache();
    books.setEncoding(c.cp);
    auto rut = books.get("RUT");
    ASSERT_TRUE(rut);
    // The error list may be absent altogether, which counts as no errors.
    const bool clean = !rut->xml.errors || rut->xml.errors->empty();
    EXPECT_EQ(clean, c.clean);
    if (c.clean) {
      EXPECT_NE(rut->asUsfm().find("Naomi\u2019s husband"), std::string::npos) << rut->asUsfm();
    }
  }
}

// What is read ahead is what get, the checks, getmarkers and findScript give
// for the books; their parses are neither kept in the reading nor become
// the collection's.
TEST_F(UsxUtilsCache, ReadsBooksAheadAsGetWould) {
  // The three books differ on purpose: GEN parses but fails a check, RUT has neither trouble nor
  // notes, and JON has parse errors, so its checks are not run.
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 In the beginning \\f \\ft no caller\\f*\n");
  book("RUT", "\\id RUT\n\\c 1\n\\q1\n\\v 1 a \\w b\\w*\n");
  book("JON", "\\id JON\n\\c 1\n\\p\n\\v 1 a \\xyz*\n");  // a parse with errors
  auto c = cache();
  // Five names give three readings: XYZ has no file and the second GEN is skipped.
  c.readAhead({"GEN", "RUT", "JON", "XYZ", "GEN"});
  std::map<std::string, BookReading> got = c.takeReadAhead();
  ASSERT_EQ(got.size(), 3u);
  // A separate collection does the ordinary parsing, so the comparison leaves the first one
  // without parses of its own.
  auto fresh = cache();
  for (const auto& [bk, r] : got) {
    SCOPED_TRACE(bk);
    EXPECT_FALSE(r.doc);
    EXPECT_TRUE(r.complete);
    auto doc = fresh.get(bk);
    ASSERT_TRUE(doc);
    EXPECT_EQ(r.markers, doc->getmarkers());
    EXPECT_EQ(r.script, doc->findScript());
    const bool errors = doc->xml.errors && !doc->xml.errors->empty();
    // Errors and check problems are compared as reference plus message, in order.
    std::vector<std::string> wantErrors, haveErrors;
    if (errors)
      for (const auto& e : *doc->xml.errors) wantErrors.push_back(e.ref.value_or("") + " " + e.message);
    for (const auto& e : r.errors) haveErrors.push_back(e.ref.value_or("") + " " + e.message);
    EXPECT_EQ(haveErrors, wantErrors);
    // A reading has checks exactly when its parse had no errors.
    ASSERT_EQ(r.checks.has_value(), !errors);
    if (!errors) {
      std::vector<std::string> want, have;
      for (const BookProblem& p : doc->runchecks()) want.push_back((p.ref ? p.ref->str() : "") + " " + p.message);
      for (const BookProblem& p : *r.checks) have.push_back((p.ref ? p.ref->str() : "") + " " + p.message);
      EXPECT_EQ(have, want);
    }
  }
  EXPECT_FALSE(got["GEN"].checks->empty());
  EXPECT_FALSE(got["JON"].errors.empty());
  EXPECT_TRUE(c.takeReadAhead().empty());  // taken once
  // The collection parses what was read ahead when asked for it.
  c.readAhead({"RUT"});
  got = c.takeReadAhead();
  ASSERT_TRUE(got.contains("RUT"));
  auto rut = c.get("RUT");
  ASSERT_TRUE(rut);
  EXPECT_EQ(rut->getmarkers(), got["RUT"].markers);
  c.readAhead({"RUT"});  // now parsed: not read ahead
  EXPECT_TRUE(c.takeReadAhead().empty());
}

// A reading is given only for a book whose file is as it was read and that
// the collection has not parsed since; a book it holds a fresh parse of is
// not read at all.
TEST_F(UsxUtilsCache, GivesOnlyReadingsOfTheFilesItWouldParse) {
  // `before` runs ahead of readAhead and `between` runs after it, although the fields stand the
  // other way round.
  struct Case {
    const char* name;
    std::function<void(UsfmCollection&)> between;  // after the reading starts
    std::function<void(UsfmCollection&)> before;   // before it starts
    bool given;
  };
  const Case cases[] = {
      {"unchanged", [](UsfmCollection&) {}, [](UsfmCollection&) {}, true},
      {"file newer", [this](UsfmCollection&) { touch("GEN", 10); }, [](UsfmCollection&) {}, false},
      {"file rewritten",
       [this](UsfmCollection&) {
         // Keeping the old time leaves the size as the only sign of the rewriting.
         auto when = fs::last_write_time(dir / "GEN.SFM");
         book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 ab\n");
         fs::last_write_time(dir / "GEN.SFM", when);
       },
       [](UsfmCollection&) {}, false},
      {"file gone", [this](UsfmCollection&) { fs::remove(dir / "GEN.SFM"); }, [](UsfmCollection&) {}, false},
      {"parsed since", [](UsfmCollection& c) { c.get("GEN"); }, [](UsfmCollection&) {}, false},
      {"code page changed", [](UsfmCollection& c) { c.setEncoding("1252"); }, [](UsfmCollection&) {}, false},
      {"parsed before", [](UsfmCollection&) {}, [](UsfmCollection& c) { c.get("GEN"); }, false},
      {"stale before", [](UsfmCollection&) {}, [this](UsfmCollection& c) { c.get("GEN"); touch("GEN", 10); }, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 a\n");
    auto c = cache();
    t.before(c);
    // A reading may already be finished or still be under way when `between` runs; the result must
    // be the same, since the file is compared again when the reading is taken.
    c.readAhead({"GEN"});
    t.between(c);
    std::map<std::string, BookReading> got = c.takeReadAhead();
    EXPECT_EQ(got.contains("GEN"), t.given);
    if (got.contains("GEN")) {
      EXPECT_FALSE(got["GEN"].doc);
    }
    // A refused reading must not harm the ordinary way: get gives the file's present text, which
    // is "ab" only where the file was rewritten. The removed file has nothing to parse and is left
    // out.
    if (!t.given && fs::exists(dir / "GEN.SFM")) {
      auto doc = c.get("GEN");
      ASSERT_TRUE(doc);
      EXPECT_EQ(doc->getroot()->iter("verse").front()->tail,
                std::string(t.name) == "file rewritten" ? "ab" : "a");
    }
  }
}

// A collection that goes while it reads ahead waits for the reading.
TEST_F(UsxUtilsCache, EndsAReadingItDoesNotTake) {
  for (const char* bk : {"GEN", "EXO", "LEV", "NUM"}) book(bk, std::string("\\id ") + bk + "\n\\c 1\n\\p\n\\v 1 a\n");
  {
    // The collection goes out of scope at the end of this block, possibly with books still in
    // work. Its destructor has to stop and join the threads; a hang or a crash here is the failure
    // this looks for.
    auto c = cache();
    c.readAhead({"GEN", "EXO", "LEV", "NUM"});
  }
  auto c = cache();
  c.readAhead({"GEN"});
  c.readAhead({"EXO"});  // drops the first
  // Only EXO comes back, for the second call threw away the reading of GEN and did not add to it.
  std::map<std::string, BookReading> got = c.takeReadAhead();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(got.contains("EXO"));
}

TEST_F(UsxUtilsCache, GivesMarkersByBook) {
  book("GEN", "\\id GEN\n\\c 1\n\\p\n\\v 1 a \\w b\\w*\n");
  book("RUT", "\\id RUT\n\\c 1\n\\q1\n\\v 1 a\n");
  auto c = cache();
  LogCapture logs;
  std::map<std::string, BookReading> got = c.markersByBook({"GEN", "XYZ", "RUT"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got["GEN"].markers, (std::set<std::string>{"id", "c", "v", "p", "w"}));
  EXPECT_EQ(got["RUT"].markers, (std::set<std::string>{"id", "c", "v", "q1"}));
  // Unlike a reading ahead, this hands out the parse the cache keeps, and get returns that same
  // pointer.
  EXPECT_EQ(got["GEN"].doc, c.get("GEN"));
  // Only the markers and the parse were filled in, so the entry must not pass for a full reading.
  EXPECT_FALSE(got["GEN"].complete);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"XYZ usfm not found to extract markers"});
}

}  // namespace
}  // namespace vellumix
