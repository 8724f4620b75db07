/*
 * Checks hyphenation lists from the host's word file through to text with soft hyphens in it. The
 * generation tests set up a project folder in a temporary directory, run the generator with a fake
 * source of books and rules, and compare the messages, the map and the written TeX file. Other
 * tests build a list straight from words and see how it treats plain text, a parsed book or its
 * own file read back. Messages are compared as exact text, so new wording in the generator has to
 * be repeated here.
 */
#include "vellumix/textprep/hyphen.h"

#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::TempDir;

const std::string kShy = "\u00AD";
const std::string kTexHead = "\\catcode\"200C=12\n\\catcode\"200D=12\n\\hyphenation{\n";

// The job's books and script rules as the view model would give them.
class FakeSource : public HyphenationSource {
 public:
  // Tests fill these before the call, since the overrides return copies of the present state. Left
  // empty, they stand for a job without books and a script without rules.
  std::vector<std::shared_ptr<const Usfm>> books;
  ChangeRules rules;
  std::vector<std::shared_ptr<const Usfm>> jobBooks() override { return books; }
  ChangeRules scriptRules() override { return rules; }

  void addBook(const std::string& usfm) {
    auto doc = Usfm::readfile(markweft::Source::text(usfm), {.informat = "usfm"});
    books.push_back(std::make_shared<const Usfm>(std::move(*doc)));
  }
};

// A project folder holding the fixture word list (or `words` after a
// one-line header).
fs::path project(const fs::path& dir, const std::optional<std::string>& words = std::nullopt) {
  // The folder name is fixed, so two projects in one test need different parent folders.
  fs::path prj = dir / "XYZ";
  fs::create_directories(prj);
  // The "#" keeps the header from being a word line, so reading begins with the given words.
  if (words) testsupport::writeFile(prj / "hyphenatedWords.txt", "#header\n" + *words);
  else fs::copy_file(testsupport::fixturesDir() / "hyphen" / "hyphenatedWords.txt", prj / "hyphenatedWords.txt");
  return prj;
}

TEST(Hyphen, GeneratesTheTeXFileFromTheHostList) {
  TempDir dir;
  auto prj = project(dir.path());
  FakeSource src;
  auto h = Hyphenation::fromLMOXFile(src, "XYZ", prj);
  EXPECT_EQ(h.m1, "Hyphenation List Generated");
  EXPECT_EQ(h.m2,
            "6 words were gathered from Lumora's hyphenation word list.\n\nNote: 1 words containing non-Letters and "
            "non-Marks\n(ZWJ, ZWNJ, etc.) have not been included in the hyphenation list.");
  EXPECT_EQ(h.len(), 6u);
  EXPECT_EQ(h.get("hyphenated"), "hy-phen-at-ed");
  // The host's "-" became U+2010 and stays in the key, while the break points leave no trace
  // there.
  EXPECT_EQ(h.get("co\u2010operate"), "co\u2010op-er-ate");
  EXPECT_EQ(h.get("jerusalems"), "Je-ru-sa-lems");  // the apostrophe goes
  EXPECT_FALSE(h.contains("abcd"));                  // five characters or fewer
  EXPECT_FALSE(h.contains("leading"));               // begins with a break
  EXPECT_TRUE(h.has2010);
  EXPECT_EQ(h.get_hyphen_char(), "\u2010");
  // Three words count 13 characters with their "-" signs and follow in byte order, "J" before "h"
  // before "u"; then come 12, 11 and 7.
  EXPECT_EQ(testsupport::readFile(prj / "shared/vellumix/hyphen-XYZ.tex"),
            kTexHead +
                "Je-ru-sa-lems\nhy-phen-at-ed\nun-hyphenated\nco\u2010op-er-ate\nbeau-ti-ful\nhy-phen\n}");
}

TEST(Hyphen, StrictTakesApprovedWordsOnly) {
  TempDir dir;
  auto prj = project(dir.path());
  FakeSource src;
  auto h = Hyphenation::fromLMOXFile(src, "XYZ", prj, {.strict = true, .hyphen = "\u2011"});
  EXPECT_EQ(h.len(), 2u);
  EXPECT_TRUE(h.contains("hyphenated"));
  EXPECT_TRUE(h.contains("beautiful"));
  // Neither of the two approved words holds a real hyphen, so the getter falls back to "-".
  EXPECT_FALSE(h.has2010);
  EXPECT_EQ(h.get_hyphen_char(), "-");

  // No entry has a "*", so strict reading finds nothing and generation ends before a TeX file is
  // written.
  auto prj2 = project(dir / "two", "hy=phen\nco=op=er=ate\n");
  auto none = Hyphenation::fromLMOXFile(src, "XYZ", prj2, {.strict = true});
  EXPECT_FALSE(none);
  EXPECT_EQ(none.m1, "Hyphenation List Empty");
  EXPECT_EQ(none.m2, "XYZ Lumora Project's Hyphenation file does not contain any approved entries:\n" +
                         (prj2 / "hyphenatedWords.txt").string() +
                         "\nThe option 'Only Use Approved Hyphenation Words' was enabled. Try disabling that option "
                         "and try again.");
  EXPECT_FALSE(fs::exists(Hyphenation::texPath("XYZ", prj2)));
}

TEST(Hyphen, ReportsAMissingHostFile) {
  TempDir dir;
  FakeSource src;
  // The temporary folder itself serves as the project folder and holds no word file.
  auto h = Hyphenation::fromLMOXFile(src, "XYZ", dir.path());
  EXPECT_FALSE(h);
  EXPECT_EQ(h.m1, "Failed to Generate Hyphenation List");
  EXPECT_EQ(h.m2, "XYZ Lumora Project's Hyphenation file not found:\n" + (dir / "hyphenatedWords.txt").string());
}

TEST(Hyphen, HeaderEndsWhereTheWordsBegin) {
  // The wanted value is the size of the list, so a word swallowed by the header would lower it.
  // The title in the last case has no "#" and is told from a word by its blanks.
  const struct {
    std::string file;
    std::size_t want;
  } cases[] = {
      {"*hy=phen=at=ed\nbeau=ti=ful\n", 2},                    // no header at all
      {"#Hyphenated words\n\nbeau=ti=ful\n", 1},               // a short header
      {"#1\n#2\n#3\n#4\n#5\n#6\n#7\n#8\n#9\n#10\nbeau=ti=ful\n", 1},  // a long one
      {"Word list of project XYZ\r\n*beau=ti=ful\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    // Written without the project helper, which would add a header line of its own.
    testsupport::writeFile(dir / "hyphenatedWords.txt", c.file);
    FakeSource src;
    EXPECT_EQ(Hyphenation::fromLMOXFile(src, "XYZ", dir.path()).len(), c.want);
  }
}

TEST(Hyphen, HyphenatesInTheTextsOwnCase) {
  // The text is split at characters that no key holds. No key has an "s", so "hyphenatedness" is
  // looked up as "hyphenatedne" and stays whole. U+2011 is in no key either, so that text falls
  // into "co" and "operate", neither of them listed.
  Hyphenation h({"hy-phen-at-ed", "co\u2010op-er-ate", "beau-ti-ful"});
  const struct {
    std::string text, hyphen, want;
  } cases[] = {
      {"Hyphenated", "-", "Hy" + kShy + "phen" + kShy + "at" + kShy + "ed"},
      {"hyphenated words", "-", "hy" + kShy + "phen" + kShy + "at" + kShy + "ed words"},
      {"BEAUTIFUL, beautiful!", "-", "BEAU" + kShy + "TI" + kShy + "FUL, beau" + kShy + "ti" + kShy + "ful!"},
      {"co-operate", "\u2010", "co\u2010op" + kShy + "er" + kShy + "ate"},
      {"co-operate", "\u2011", "co\u2011operate"},  // not the listed word any more
      {"unlisted hyphenatedness", "-", "unlisted hyphenatedness"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(h.hyphenate(c.text, c.hyphen), c.want);
  }
  // A list without words has no split pattern, yet the "-" is still replaced.
  EXPECT_EQ(Hyphenation().hyphenate("a-b", "\u2011"), "a\u2011b");
}

TEST(Hyphen, HyphenatesABooksVernacularText) {
  // The "-" of the verse has to become U+2010 before the lookup, or "co-operate" would not match
  // its key.
  Hyphenation h({"hy-phen-at-ed", "co\u2010op-er-ate"});
  auto doc = Usfm::readfile(markweft::Source::text("\\id GEN test\n\\c 1\n\\p\n\\v 1 Hyphenated co-operate.\n"),
                            {.informat = "usfm"});
  ASSERT_TRUE(doc);
  doc->hyphenate(h, false);
  EXPECT_EQ(doc->asUsfm(), "\\id GEN test\n\n\\c 1\n\\p \\v 1 Hy" + kShy + "phen" + kShy + "at" + kShy +
                               "ed co\u2010op" + kShy + "er" + kShy + "ate.\n");
}

TEST(Hyphen, ReadsTheTeXFileBack) {
  TempDir dir;
  // The middle word has characters with a meaning inside a character class. It begins with a
  // letter, because a line beginning with a backslash would be skipped as part of the frame.
  Hyphenation h({"hy-phen-at-ed", "a]b-c\\d^e", "co\u2010op-er-ate"});
  h.outTeX(Hyphenation::texPath("P", dir.path()));
  auto back = Hyphenation::fromTeXFile("P", dir.path());
  EXPECT_EQ(back.wordlist, h.wordlist);
  EXPECT_TRUE(back.has2010);
  // Characters that mean something in a pattern are taken as themselves.
  EXPECT_EQ(back.hyphenate("A]BC\\D^E", "-"), "A]B" + kShy + "C\\D^E");
  // Nothing was written for "Q"; reading it gives an empty list, not an error.
  EXPECT_FALSE(Hyphenation::fromTeXFile("Q", dir.path()));
}

TEST(Hyphen, LeavesOutAWordOfHyphensOnly) {
  TempDir dir;
  const fs::path path = Hyphenation::texPath("P", dir.path());
  // The first text leaves a list with no words and no pattern, the second a good word beside the
  // bad one. Both must warn exactly once.
  for (std::string words : {"-\n", "-\nhy-phen-at-ed\n"}) {
    SCOPED_TRACE(words);
    testsupport::writeFile(path, kTexHead + words + "}");
    LogCapture log;
    auto back = Hyphenation::fromTeXFile("P", dir.path());
    // The first text is two bytes long, so a greater size marks the one that also lists
    // "hyphenated".
    const bool one = words.size() > 2;
    EXPECT_EQ(back.len(), one ? 1u : 0u);
    EXPECT_EQ(back.hyphenate("hyphenated - text", "-"),
              one ? "hy" + kShy + "phen" + kShy + "at" + kShy + "ed - text" : "hyphenated - text");
    EXPECT_EQ(log.messages(), std::vector<std::string>{path.string() + " line 4: '-' is no word; left out"});
  }
  // The constructor drops such words by itself, without the reader's check and warning.
  EXPECT_EQ(Hyphenation({"-", "--"}).len(), 0u);
}

TEST(Hyphen, KeepsOnlyTheBooksWords) {
  TempDir dir;
  auto prj = project(dir.path());
  FakeSource src;
  // Of the six fixture words the book uses two. "Hyphenated" counts despite its capital, as words
  // are compared in lower case.
  src.addBook("\\id GEN\n\\c 1\n\\p\n\\v 1 Hyphenated and beautiful words.\n");
  auto h = Hyphenation::fromLMOXFile(src, "XYZ", prj, {.inbooks = true});
  EXPECT_EQ(h.len(), 2u);
  // Compares the first line only, because the note on excluded words follows it.
  EXPECT_EQ(h.m2.substr(0, h.m2.find('\n')), "2 words were gathered from Lumora's hyphenation word list.");

  // Without books the filter removes every word. The project folder is the same as before, so the
  // file of the first run must be replaced by a bare frame.
  FakeSource nowords;
  auto none = Hyphenation::fromLMOXFile(nowords, "XYZ", prj, {.inbooks = true});
  EXPECT_EQ(none.m1, "Hyphenation List was NOT Generated");
  EXPECT_EQ(none.m2, "No valid words were found in Lumora's Hyphenation List");
  EXPECT_EQ(testsupport::readFile(Hyphenation::texPath("XYZ", prj)), kTexHead + "}");
}

TEST(Hyphen, AddsWordsBySyllableRules) {
  TempDir dir;
  auto prj = project(dir.path(), "hy=phen=at=ed\n");
  FakeSource src;
  src.addBook(
      "\\id GEN\n\\c 1\n\\p\n\\v 1 Bananas bananas hyphenated short tomatoes zw\u200Djoiners.\n");
  // A break after a vowel that a consonant and a vowel follow.
  ChangeRule rule;
  // Matches an empty place, so the replacement only inserts. In "tomatoes" that is after "to" and
  // after "toma", but not after the second "o", where a vowel follows.
  rule.pattern = std::make_shared<const markweft::Regex>("(?<=[aeiou])(?=[^aeiou][aeiou])");
  rule.replacement = markweft::Template("\u00AD");
  src.rules.push_back(std::make_shared<const ChangeRule>(rule));
  auto h = Hyphenation::fromLMOXFile(src, "XYZ", prj, {.addsyls = true});
  EXPECT_EQ(h.get("bananas"), "ba-na-nas");
  EXPECT_EQ(h.get("tomatoes"), "to-ma-toes");
  EXPECT_FALSE(h.contains("short"));  // shorter than 7
  EXPECT_EQ(h.get("hyphenated"), "hy-phen-at-ed");  // the listed form stays
  // One listed and two added words make three. The word with U+200D is long enough to be
  // considered and is the one excluded.
  EXPECT_EQ(h.m2,
            "1 words were gathered from Lumora's hyphenation word list.\n2 additional words were added using "
            "syllable-based rules.\nResulting in a total of 3 words in the hyphenation list.\n\nNote: 1 words "
            "containing non-Letters and non-Marks\n(ZWJ, ZWNJ, etc.) have not been included in the hyphenation "
            "list.");
}

// A word of letters only made from a number; as the host writes it, with a
// break after the "x".
std::string word(int n, bool hyphenated) {
  // Writes six decimal digits as "a" to "j", the lowest first, so numbers below 1000000 give
  // different words: 693 gives "xdjgaaa".
  std::string s = hyphenated ? "x=" : "x";
  for (int i = 0; i < 6; ++i, n /= 10) s.push_back(static_cast<char>('a' + n % 10));
  return s;
}

TEST(Hyphen, LimitsLongLists) {
  TempDir dir;
  std::string file;
  // 70000 different words are more than the limit of 63929, which forces the cut below.
  for (int i = 0; i < 70000; ++i) file.append(word(i, true)).append("\n");
  auto prj = project(dir.path(), file);

  FakeSource used;  // the books use 100 of the words
  std::string text;
  // Takes every seventh number from 0 to 693.
  for (int i = 0; i < 100; ++i) text.append(word(i * 7, false)).append(" ");
  used.addBook("\\id GEN\n\\c 1\n\\p\n\\v 1 " + text + "\n");
  auto kept = Hyphenation::fromLMOXFile(used, "XYZ", prj, {.inbooks = true});
  // The filter leaves 100 words before the limit is tested, so the message says nothing of a cut.
  EXPECT_EQ(kept.len(), 100u);
  EXPECT_EQ(kept.m2, "100 words were gathered from Lumora's hyphenation word list.");

  auto cut = Hyphenation::fromLMOXFile(used, "XYZ", prj);
  // The words are equally long, so the 100 used ones lead and the first 63829 others follow in
  // file order.
  EXPECT_EQ(cut.len(), Hyphenation::listlimit);
  EXPECT_TRUE(cut.contains(word(7 * 99, false)));  // used words come first
  EXPECT_EQ(cut.m2,
            "70000 words were gathered from Lumora's hyphenation word list.\n\nThat is too many for XeTeX! List "
            "truncated to longest 63929 words found in the active sources.");
}

}  // namespace
}  // namespace vellumix
