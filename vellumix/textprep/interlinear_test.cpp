/*
 * Runs Interlinear over a fixture project and over small projects written into temporary folders,
 * then checks the changed book, the fails and notApplied lists and the log. A test builds an
 * Interlinear for one language, gives convertBk a parsed book and reads the paragraphs back
 * through a helper that flattens spans and verse markers into plain text. Since convertBk edits
 * the book in place, each test parses its own. In the files written here, a VerseData whose Hash
 * is empty or absent stands for an unapproved verse.
 */
#include "vellumix/textprep/interlinear.h"

#include <gtest/gtest.h>

#include "support/booktesting.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::TempDir;

fs::path fixture() { return testsupport::fixturesDir() / "interlinear"; }

Usfm genesis() {
  auto doc = Usfm::readfile(markweft::Source::path((fixture() / "GEN.usfm").string()));
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// The paragraph's children as "text" and "[gloss:text]" pieces.
std::string glossed(const markweft::ParentElement& para) {
  // Text before the first child is the paragraph's own text, and text after a child is that
  // child's tail; both are needed to rebuild the line in reading order.
  std::string out = para.text.value_or("");
  for (const auto& c : para.children()) {
    // A span without a gloss attribute shows as "?", while an empty gloss leaves nothing before
    // the colon, as in "[:In]".
    if (c->tag == "char") out.append("[").append(c->get("gloss", "?")).append(":").append(c->text.value_or("")).append("]");
    else if (c->tag == "verse") out.append("|").append(c->get("number", "")).append("|");
    out.append(c->tail.value_or(""));
  }
  return out;
}

std::vector<std::string> failTexts(const Interlinear& il) {
  std::vector<std::string> out;
  for (const auto& r : il.fails) out.push_back(r->str());
  return out;
}

TEST(Interlinear, ReadsTheLexiconForOneLanguage) {
  Interlinear en("en", fixture());
  EXPECT_EQ(en.lexicon.at("Word:beginning").at("beg2"), "origin");
  EXPECT_EQ(en.lexicon.at("Word:In").at("in1"), "in");
  Interlinear fr("fr", fixture());
  // The English lexicon also holds "Word:beginning", so a size of 1 shows that a lexeme without a
  // French gloss gets no key at all.
  EXPECT_EQ(fr.lexicon.size(), 1u);
  EXPECT_EQ(fr.lexicon.at("Word:In").at("in1"), "dans");
}

TEST(Interlinear, GlossesApprovedVerses) {
  Interlinear il("en", fixture());
  auto doc = genesis();
  il.convertBk("GEN", doc);
  auto paras = doc.getroot()->findall(".//para");
  ASSERT_EQ(paras.size(), 3u);
  EXPECT_EQ(glossed(*paras[0]), "[making:Creation]");  // verse 0 of chapter 1 counts from the book's start
  EXPECT_EQ(glossed(*paras[1]),
            "|1|[in:In] the [origin:beginning] [God:God] created[.:.]\n"
            "|2|[the:The] earth was empty,\n[and:and] dark.\n"
            "|3|Light came.");
  EXPECT_EQ(glossed(*paras[2]), "|1|Heavens finished.\n|2|Rest.");
  // Child 0 is the marker of verse 1, so child 1 is the span around "In".
  EXPECT_EQ(paras[1]->child(1)->get("style"), "rb");
  // Verses 3 and 4 of chapter 2 are reported from the analysis, although the last paragraph has
  // markers only for verses 1 and 2.
  EXPECT_EQ(failTexts(il), (std::vector<std::string>{"GEN 1:3", "GEN 2:1", "GEN 2:3", "GEN 2:4"}));
}

TEST(Interlinear, PassesOverPunctuationWhenAsked) {
  Interlinear il("en", fixture());
  auto doc = genesis();
  il.convertBk("GEN", doc, {.mrk = "w", .keep_punct = false});
  auto para = doc.getroot()->findall(".//para")[1];
  EXPECT_EQ(para->child(1)->get("style"), "w");
  // Cutting at the first newline leaves verse 1. Its full stop is plain text here, where the
  // default options wrap it as "[.:.]".
  EXPECT_EQ(glossed(*para).substr(0, glossed(*para).find('\n')),
            "|1|[in:In] the [origin:beginning] [God:God] created.");
}

TEST(Interlinear, GlossesAreEmptyWithoutALexicon) {
  TempDir dir;
  // Without options, fs::copy takes the files directly inside the folder, which is where the book
  // files lie. Lexicon.xml stays behind, so the lexicon is empty.
  fs::copy(fixture() / "Interlinear_en", dir / "Interlinear_en");
  Interlinear il("en", dir.path());
  EXPECT_TRUE(il.lexicon.empty());
  auto doc = genesis();
  il.convertBk("GEN", doc);
  auto para = doc.getroot()->findall(".//para")[1];
  // The full stop keeps its gloss because punctuation does not depend on the lexicon.
  EXPECT_EQ(glossed(*para).substr(0, glossed(*para).find('\n')), "|1|[:In] the [:beginning] [:God] created[.:.]");
}

TEST(Interlinear, BooksWithoutAFileStayAsTheyAre) {
  Interlinear il("en", fixture());
  auto doc = genesis();
  const std::string before = doc.asUsfm();
  // Three ways to have no file: a book with none, a book code that leaves the folder and, below, a
  // language that does. The language is fixed at construction, so that case needs its own object.
  il.convertBk("EXO", doc);
  il.convertBk("../GEN", doc);
  Interlinear odd("../en", fixture());
  odd.convertBk("GEN", doc);
  EXPECT_EQ(doc.asUsfm(), before);
  EXPECT_TRUE(il.fails.empty());
}

TEST(Interlinear, RefusesABadReference) {
  TempDir dir;
  fs::create_directories(dir / "Interlinear_en");
  testsupport::writeFile(dir / "Interlinear_en/Interlinear_en_GEN.xml",
                         "<InterlinearData><item><string>Genesis one</string><VerseData Hash=\"1\" /></item>"
                         "</InterlinearData>");
  Interlinear il("en", dir.path());
  auto doc = genesis();
  EXPECT_THROW_MSG(il.convertBk("GEN", doc), SyntaxError, "Bad Reference Genesis one");
}

// A book with chapters 1 and 3 and an interlinear file for chapters 1 to 4.
struct GappedBook {
  TempDir dir;
  Usfm doc = booktesting::parse("\\id GEN Test\n\\c 1\n\\p\n\\v 1 In the beginning.\n"
                                "\\c 3\n\\p\n\\v 1 Far away.\n\\v 2 Near.\n");
  GappedBook() {
    auto verse = [](std::string ref, std::string hash, std::string word = "") {
      // In "\v 1 Far away." the backslash is offset 0 and the text starts at offset 5, so index 5
      // with length 2 covers "Fa". The span follows the range, not the lexeme's form "Far".
      std::string lex = word.empty() ? "" : "<Range Index=\"5\" Length=\"2\" /><Lexeme Id=\"Word:" + word + "\" />";
      return "<item><string>" + ref + "</string><VerseData Hash=\"" + hash + "\">" + lex + "</VerseData></item>";
    };
    fs::create_directories(dir / "Interlinear_en");
    // Chapter 1 is approved without lexemes, 2:1 is approved in a chapter the book lacks, 3:1 and
    // 3:2 are a mixed chapter, and 4:1 is unapproved. No lexicon is written, so glosses come out
    // empty.
    testsupport::writeFile(dir / "Interlinear_en/Interlinear_en_GEN.xml",
                           "<InterlinearData>" + verse("GEN 1:1", "1") + verse("GEN 2:1", "2", "In") +
                               verse("GEN 3:1", "3", "Far") + verse("GEN 3:2", "") + verse("GEN 4:1", "") +
                               "</InterlinearData>");
  }
};

TEST(Interlinear, GlossesOfMissingChaptersAreNotApplied) {
  GappedBook book;
  Interlinear il("en", book.dir.path());
  LogCapture log;
  il.convertBk("GEN", book.doc);
  auto paras = book.doc.getroot()->findall(".//para");
  EXPECT_EQ(glossed(*paras[0]), "|1|In the beginning.");  // not chapter 2's "In"
  EXPECT_EQ(glossed(*paras[1]), "|1|[:Fa]r away.\n|2|Near.");
  // GEN 4:1 lies in an absent chapter too, but being unapproved it goes to fails instead.
  EXPECT_EQ(il.notApplied, std::vector<std::string>{"GEN 2:1"});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Interlinear glosses of GEN 2:1 not applied: the book has no chapter 2"});
}

TEST(Interlinear, ASingleUnapprovedVerseAsksForItsChaptersOpening) {
  GappedBook book;
  Interlinear il("en", book.dir.path());
  il.convertBk("GEN", book.doc);
  // Chapter 3 has an approved single verse, so its opening is done;
  // chapter 4 has none.
  EXPECT_EQ(failTexts(il), (std::vector<std::string>{"GEN 3:2", "GEN 4:0", "GEN 4:1"}));
}

TEST(Interlinear, ReadsFilesWithBadBytes) {
  TempDir dir;
  fs::create_directories(dir / "Interlinear_en");
  testsupport::writeFile(dir / "Interlinear_en/Interlinear_en_GEN.xml",
                         "<InterlinearData><item><string>GEN 1:3\xff</string><VerseData /></item>"
                         "</InterlinearData>");
  Interlinear il("en", dir.path());
  auto doc = genesis();
  il.convertBk("GEN", doc);
  // The stray byte is dropped, leaving "GEN 1:3". That unapproved verse is the file's only item,
  // so chapter 1 has no approved verse and GEN 1:0 comes first.
  EXPECT_EQ(failTexts(il), (std::vector<std::string>{"GEN 1:0", "GEN 1:3"}));
}

}  // namespace
}  // namespace vellumix
