/*
 * Checks the conversion of a book's USFM source into the SFM file given to TeX. Plain tests call
 * the text helpers on literal strings: output names, word attributes, line breaking, nesting and
 * paragraph limits. The fixture builds a temporary project of real books and opens it in a view
 * model; a test changes settings there, makes a job from it, calls convertBook or convertBooks,
 * and reads back the file named by the returned string. Messages land in one shared stream, so a
 * test that compares them clears it first. A second fixture adds conversion scripts.
 */
#include "vellumix/job/convertbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "fixtures/openproject.h"
#include "markweft/usxmodel.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usxutils.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;
using vellumix::TexModel;

TEST(ConvertBook, OutputNames) {
  // The third argument is how often the book was already written in this job: 0 adds nothing and 1
  // puts a 1 after the suffix. The suffix goes in front of the extension, and a name with no
  // extension comes back unchanged, without the suffix.
  EXPECT_EQ(vellumix::outputName("41MATabc.SFM", "-Default", 0), "41MATabc-Default.SFM");
  EXPECT_EQ(vellumix::outputName("41MATabc.SFM", "-Default", 1), "41MATabc-Default1.SFM");
  EXPECT_EQ(vellumix::outputName("41MATabc-conv.SFM", "-Default", 0), "41MATabc-conv-Default.SFM");
  EXPECT_EQ(vellumix::outputName("noext", "-Default", 0), "noext");
  // The -conv part comes out wherever it stands, and the suffix is put in where it is absent. Each
  // of the three inputs therefore gives 41MATabc-Default.SFM, so the final name does not show
  // whether or when a script ran.
  const struct {
    const char* in;
    const char* want;
  } folds[] = {
      {"41MATabc-conv-Default.SFM", "41MATabc-Default.SFM"},  // script run before
      {"41MATabc-Default-conv.SFM", "41MATabc-Default.SFM"},  // script run after
      {"41MATabc-conv.SFM", "41MATabc-Default.SFM"},
  };
  for (const auto& f : folds) EXPECT_EQ(vellumix::foldConvName(f.in, "-Default"), f.want) << f.in;
}

// Either sign is enough. a.PY counts by its extension, in capitals and with a first line that says
// nothing of Python; b and c have no extension and count by their #! line, in c after a byte order
// mark. The interpreter's name has to match as python with an optional version: python3 does,
// pythonic does not.
TEST(ConvertBook, PythonScriptsAreKnownByNameOrFirstLine) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    const char* first;
    bool python;
  } cases[] = {
      {"a.PY", "echo", true},
      {"b", "#!/usr/bin/python3\n", true},
      {"c", "\xEF\xBB\xBF#!/usr/bin/env python\n", true},
      {"d", "#!/bin/sh\n", false},
      {"e", "#!/usr/bin/pythonic\n", false},
  };
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.first);
    EXPECT_EQ(vellumix::isPythonScript(dir / c.name), c.python) << c.name;
  }
}

// What TeX is given of a \w span: the text before its attributes, the
// span's markers and everything outside spans as they were.
TEST(ConvertBook, WordAttributesAreDroppedForTex) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // The bar belongs to the nearest marker still open. In \w \xts|strongs="1"\*word\w* it is the
  // milestone's and stays, while a second bar after \* is the word's and goes. Attributes that
  // can't be read to their end, as with a line end or an escaped quote inside, leave the span as
  // it was. Where a new marker comes before any \w*, as in \w a|b \p, that span keeps its bar and
  // the next one is still handled.
  const std::vector<Case> cases = {
      {"pairs", R"(\v 1 \w In|strong="H1" lemma="x"\w* the)", R"(\v 1 \w In\w* the)"},
      {"bare value and empty value", R"(\w grace|grace\w* \w x|\w*)", R"(\w grace\w* \w x\w*)"},
      {"nested", R"(\nd \+w Lord|strong="H3068"\+w*\nd*)", R"(\nd \+w Lord\+w*\nd*)"},
      {"a bar inside a value", R"(\w a|b="c|d"\w*)", R"(\w a\w*)"},
      {"after a closed marker", R"(\w \+nd Lord\+nd*|x="1"\w*)", R"(\w \+nd Lord\+nd*\w*)"},
      {"a milestone's attributes stay", R"(\w \xts|strongs="1"\*word\w*)", R"(\w \xts|strongs="1"\*word\w*)"},
      {"after a milestone", R"(\w \xts|strongs="1"\*word|lemma\w*)", R"(\w \xts|strongs="1"\*word\w*)"},
      {"no attributes", "\\w word\\w*, \\w over\nlines\\w*", "\\w word\\w*, \\w over\nlines\\w*"},
      {"attributes over a line end stay", "\\w a|b=\"c\nd\"\\w*", "\\w a|b=\"c\nd\"\\w*"},
      {"an escaped quote stays", R"(\w a|b="c\"d"\w*)", R"(\w a|b="c\"d"\w*)"},
      {"a marker left open stays", R"(\w a \+nd b|c\w*)", R"(\w a \+nd b|c\w*)"},
      {"no end marker", R"(\w a|b \p \w c|d\w*)", R"(\w a|b \p \w c\w*)"},
      {"other markers", R"(\wj Jesus|x\wj* \wg a|b\wg* \rb x|y\rb*)", R"(\wj Jesus|x\wj* \wg a|b\wg* \rb x|y\rb*)"},
      {"pictures", R"(\fig The \w river|lemma="x"\w* at dawn|src="a.jpg"\fig* \w b|c\w*)",
       R"(\fig The \w river|lemma="x"\w* at dawn|src="a.jpg"\fig* \w b\w*)"},
      {"text with no markers", "plain | text", "plain | text"},
      {"a word span within a word span", R"(\+w \w a|x\w*|y\+w*)", R"(\+w \w a\w*\+w*)"},
  };
  // Each expected text is also the whole output, so blanks, line ends and the end markers are
  // checked along with the attributes.
  for (const auto& c : cases) EXPECT_EQ(vellumix::dropWordAttributes(c.in), c.out) << c.what;
}

// The markers of a \w or \+w span are left out where the package would set
// its text as it stands; where a character style or note may be open
// before an unnested \w, or the span's text is not plain, they stay.
TEST(ConvertBook, LongLinesBreakAtABlankBeforeAMarker) {
  // The second case shows which blank is preferred. With limit 16, "\q1 \v 1 aa bb" is 14
  // characters and the next marker would make it 18, so the line ends there. The following line
  // could run to 16 characters, up to the blank after \v, but is cut at 13, before \v, which keeps
  // the verse marker with its number. With no marker to break at, limit 14 cuts after "\p aaaa
  // bbbb", 12 characters. A word over the limit gets a line of its own and is not split.
  const struct {
    std::string in, out;
    std::size_t limit;
    const char* what;
  } cases[] = {
      {"\\p \\v 1 one two\n", "\\p \\v 1 one two\n", 40, "short lines stay"},
      {"\\q1 \\v 1 aa bb \\q2 cc dd \\q1 \\v 2 ee", "\\q1 \\v 1 aa bb\n\\q2 cc dd \\q1\n\\v 2 ee", 16,
       "before a marker"},
      {"\\p aaaa bbbb cccc dddd", "\\p aaaa bbbb\ncccc dddd", 14, "at a blank where no marker follows one"},
      {"\\p x abcdefghijklmnopqrstuvwxyz y", "\\p x\nabcdefghijklmnopqrstuvwxyz\ny", 6, "a word longer than the limit"},
      {"abcdefghijklmnopqrstuvwxyz\n\\p a b", "abcdefghijklmnopqrstuvwxyz\n\\p a b", 8, "no blank: whole"},
  };
  for (const auto& c : cases) EXPECT_EQ(vellumix::breakLongLines(c.in, c.limit), c.out) << c.what;
  // A Psalter on one line keeps every character but the blanks it breaks at.
  std::string psalms;
  // The text has no line end of its own. That is what lets the comparison below turn every line
  // end back into a blank and expect the source again.
  for (int v = 1; v < 20000; ++v) psalms += "\\q1 \\v " + std::to_string(v) + " Praise him, \\q2 all you peoples. ";
  const std::string broken = vellumix::breakLongLines(psalms);
  std::size_t longest = 0, at = 0;
  // The last line has no line end, so find gives npos; using the size of the text instead measures
  // that line too, and then moves the start past the end, which stops the loop.
  for (std::size_t nl = broken.find('\n'); at < broken.size(); nl = broken.find('\n', at)) {
    if (nl == std::string::npos) nl = broken.size();
    longest = std::max(longest, nl - at);
    at = nl + 1;
  }
  EXPECT_LE(longest, vellumix::MaxConvertedLine);
  std::string again = broken;
  // Holds only if each break replaces exactly one blank: a break that was inserted, or that
  // swallowed two blanks, would change the length and fail here.
  std::replace(again.begin(), again.end(), '\n', ' ');
  EXPECT_EQ(again, psalms);
}

TEST(ConvertBook, NestingDeeperThanXeTeXHoldsIsNamed) {
  auto nested = [](int n) {
    std::string s = "\\id JON\n\\c 1\n\\p \\v 1 ";
    for (int i = 0; i < n; ++i) s += "\\+it a ";
    for (int i = 0; i < n; ++i) s += "\\+it*";
    return s + "\n";
  };
  // The limit itself is still allowed; only a deeper nesting is reported.
  EXPECT_FALSE(vellumix::nestingProblem(nested(vellumix::MaxNestedStyles)));
  EXPECT_EQ(vellumix::nestingProblem(nested(20000)),
            "character styles are nested more than 100 deep at line 3, more than XeTeX can hold: close them "
            "(\\+<marker>*) where they end");
  // Styles opened and closed in turn, or left open before other markers,
  // are no nesting.
  std::string turns = "\\p ";
  // Each round leaves a \+bd open, 500 in all and far over the limit, so the test passes only if
  // the \v after it ends the count. The \+w spans are closed at once and add no depth.
  for (int i = 0; i < 500; ++i) turns += "\\+w a\\+w* \\+bd b \\v " + std::to_string(i) + " ";
  EXPECT_FALSE(vellumix::nestingProblem(turns));
}

TEST(ConvertBook, ParagraphTooLongToSetIsNamed) {
  // One verse is 30 characters with a one-digit number and 31 with two digits, counting the blank
  // at its end. Verses 1 to 40 are thus 9 * 30 + 31 * 31 = 1231, which the sizes in the messages
  // below build on.
  auto verses = [](int from, int to) {
    std::string s;
    for (int v = from; v <= to; ++v) s += "\\v " + std::to_string(v) + " and the people went out. ";
    return s;
  };
  // The size counts the paragraph's own marker and the line end that closes it. In the second case
  // 3 for "\p" and its line end, 1231 for the verses and 1 for the last line end make 1235. In the
  // third the \q1 starts a new paragraph: 4 + 1081 for verses 6 to 40, less nothing for the five
  // before it. It is named from 3:5 because verse 5 is still the current one where \q1 stands.
  const struct {
    std::string usfm;
    std::optional<std::string> why;
    const char* what;
  } cases[] = {
      {"\\id RUT\n\\c 1\n\\p\n" + verses(1, 20) + "\n\\p " + verses(21, 40), std::nullopt, "paragraphs that fit"},
      {"\\id RUT\n\\c 1\n\\s Title\n\\p\n" + verses(1, 40) + "\n\\c 2\n\\p " + verses(1, 2),
       "RUT: the paragraph from 1:1 to 1:40 holds 1235 characters, more than the 1000 that XeTeX can set as one "
       "paragraph: split it into paragraphs (\\p or another paragraph marker)",
       "ended by a chapter"},
      {"\\id PSA\n\\c 3\n\\p\n" + verses(1, 5) + "\\q1 " + verses(6, 40) + "\\nb\n",
       "PSA: the paragraph from 3:5 to 3:40 holds 1085 characters, more than the 1000 that XeTeX can set as one "
       "paragraph: split it into paragraphs (\\p or another paragraph marker)",
       "a numbered marker ends a paragraph; from where it begins"},
      {"\\id RUT\n\\c 1\n\\q1 " + verses(1, 20) + "\\q2 \\w people|x\\w* \\f + \\ft note\\f*" + verses(21, 30) +
           "\\b\n\\q1 " + verses(31, 60),
       std::nullopt, "character styles and notes do not"},
  };
  // The book code is cut from the text itself, the three characters after "\id ", and the limit is
  // given as 1000 to keep the cases short.
  for (const auto& c : cases) EXPECT_EQ(vellumix::paragraphProblem(c.usfm, c.usfm.substr(4, 3), 1000), c.why) << c.what;
  // The whole of a one-line Psalter fits, each of its lines a paragraph.
  std::string psalms = "\\id PSA \\c 1 ";
  // Here no limit is passed, so the function's own applies. Each \q1 and \q2 starts a paragraph,
  // so none grows beyond one line of verse although the text has no line end.
  for (int v = 1; v < 20000; ++v) psalms += "\\q1 \\v " + std::to_string(v) + " Praise him, \\q2 all you peoples. ";
  EXPECT_FALSE(vellumix::paragraphProblem(psalms, "PSA"));
}

// Dropping markers is allowed only where the set text can't change, so whatever is doubtful keeps
// them. An unnested \w closes a character style that is open, which is why it stays after \bd,
// even after \bd*, until the next paragraph marker clears the state. A nested \+w closes nothing
// and may go inside a style.
TEST(ConvertBook, PlainWordMarkersAreLeftOutWhereNothingIsOpen) {
  // The first set holds markers that begin a paragraph, the second those that open a note. \fp is
  // in the first, yet inside \f it does not clear the state: the spans stay until \f* ends the
  // note, and then the state from before the note counts again.
  const vellumix::PlainWordMarkers markers{{"p", "q1", "fp"}, {"f", "x"}};
  struct Case {
    const char* what;
    std::string in, out;
  };
  // The spans' own text has to be plain as well. Attributes, markup inside, a line end, a second
  // blank after the marker, a leading * or no text at all each keep the markers. Such a kept span
  // does not hold back the next: in "\w a|x\w* \w b\w*" the second still becomes b.
  const std::vector<Case> cases = {
      {"after a paragraph and verses", "\\p\n\\v 1 The \\w grace\\w* of \\v 2 \\w God\\w*.",
       "\\p\n\\v 1 The grace of \\v 2 God."},
      {"a new paragraph closes what was open", "\\p \\bd a\\bd*\n\\q1 \\w b\\w*", "\\p \\bd a\\bd*\n\\q1 b"},
      {"nested spans inside a style", "\\p \\bd a \\+w b\\+w* c\\bd*", "\\p \\bd a b c\\bd*"},
      {"a span that would close a style", "\\p \\bd a \\w b\\w* c\\bd*", "\\p \\bd a \\w b\\w* c\\bd*"},
      {"after a closed style", "\\p \\bd a\\bd* \\w b\\w*", "\\p \\bd a\\bd* \\w b\\w*"},
      {"in a note, even after its paragraph", "\\p x\\f + \\fp \\w b\\w*\\f*", "\\p x\\f + \\fp \\w b\\w*\\f*"},
      {"after a note", "\\p x\\f + \\ft n\\f* \\w b\\w*", "\\p x\\f + \\ft n\\f* b"},
      {"after a note in an open style", "\\p \\bd a\\f + \\ft n\\f* \\w b\\w*\\bd*",
       "\\p \\bd a\\f + \\ft n\\f* \\w b\\w*\\bd*"},
      {"after a picture", "\\p \\fig \\w a\\w*|src=\"x\"\\fig* \\w b\\w*",
       "\\p \\fig \\w a\\w*|src=\"x\"\\fig* \\w b\\w*"},
      {"before any paragraph", "\\c 1\n\\w a\\w*", "\\c 1\n\\w a\\w*"},
      {"two blanks", "\\p \\w  b\\w*", "\\p \\w  b\\w*"},
      {"text starting with *", "\\p \\w *b\\w*", "\\p \\w *b\\w*"},
      {"empty", "\\p \\w \\w*", "\\p \\w \\w*"},
      {"over a line end", "\\p \\w a\nb\\w*", "\\p \\w a\nb\\w*"},
      {"with attributes", "\\p \\w a|x\\w*", "\\p \\w a|x\\w*"},
      {"with markup inside", "\\p \\w a \\+nd b\\+nd*\\w*", "\\p \\w a \\+nd b\\+nd*\\w*"},
      {"not ended", "\\p \\w a", "\\p \\w a"},
      {"other styles named w...", "\\p \\wj a\\wj* \\wg b\\wg*", "\\p \\wj a\\wj* \\wg b\\wg*"},
      {"a kept span keeps what follows", "\\p \\w a|x\\w* \\w b\\w*", "\\p \\w a|x\\w* b"},
  };
  for (const auto& c : cases) EXPECT_EQ(vellumix::dropPlainWordMarkers(c.in, markers), c.out) << c.what;
}

// A host project holding the WEB and ULT books of tests/data, open in a
// view model with the parts of text preparation.
class ConvertProject : public ::testing::Test {
 protected:
  // Runs before each test, so every test has its own copy of the project and may edit books and
  // settings freely.
  void SetUp() override {
    fixtures::copyHostProjects(tree_.path(), {"WEBT"});
    prjdir_ = tree_ / "WEBT";
    const fs::path data = testsupport::testdataDir();
    // Each book is stored under its number, its code and the project's name, as in 08RUTWEBT.SFM,
    // the name that the project looks for. Overwriting is asked for because copy_file fails by
    // default where the target exists.
    for (const auto& [src, bk] : std::vector<std::pair<std::string, std::string>>{
             {"web-ebible/02-GENeng-web.usfm", "GEN"}, {"web-ebible/09-RUTeng-web.usfm", "RUT"},
             {"web-ebible/20-PSAeng-web.usfm", "PSA"}, {"web-ebible/33-JONeng-web.usfm", "JON"},
             {"web-ebible/70-MATeng-web.usfm", "MAT"}, {"web-ebible/75-ROMeng-web.usfm", "ROM"},
             {"web-ebible/96-REVeng-web.usfm", "REV"}, {"web-ebible/00-FRTeng-web.usfm", "FRT"},
             {"web-ebible/106-GLOeng-web.usfm", "GLO"}, {"ult/57-TIT.usfm", "TIT"}, {"ult/65-3JN.usfm", "3JN"}})
      fs::copy_file(data / src, prjdir_ / (vellumix::bookcodes().at(bk) + bk + "WEBT.SFM"),
                    fs::copy_options::overwrite_existing);
    // The model writes its messages to out_, which is how tests see what a conversion reported.
    view_ = fixtures::makeModel(out_, vellumix::withJob());
    fixtures::openProject(*view_, tree_.path(), "WEBT");
    // What a new configuration starts with in the window, and more.
    for (const char* wid : {"c_mainBodyText", "c_sectionHeads", "c_parallelRefs", "c_includeFootnotes",
                            "c_includeXrefs", "c_sidebars"})
      view_->set(wid, true);
    for (const char* wid : {"fcb_fnHorizPosn", "fcb_xrHorizPosn", "fcb_snHorizPosn"}) view_->set(wid, "1");
    outdir_ = prjdir_ / "local/vellumix/Default";
  }

  // Makes a new job from the view's present settings, so a test sets the view first and calls this
  // afterwards. The counts that number repeated outputs belong to the job: a new one starts again
  // at the plain name. The view is handed over as a raw pointer, so a job must not be used after
  // the fixture is gone.
  std::unique_ptr<TexModel> job() {
    return std::make_unique<TexModel>(view_.get(), view_->lmosettings, std::string("WEBT"));
  }

  testsupport::TempDir tree_;
  fs::path prjdir_, outdir_;
  // Declared before view_ and so destroyed after it, which keeps the stream alive as long as the
  // model that writes to it.
  std::ostringstream out_;
  std::unique_ptr<vellumix::ViewModel> view_;
};

TEST_F(ConvertProject, EveryRealBookConvertsTheSameTwiceAndStillParses) {
  // The same stylesheets are used to read the source and the converted text, so a difference in
  // unknown markers comes from the conversion and not from the grammar.
  auto sheets = vellumix::Sheets(view_->getStyleSheets());
  for (const char* bk : {"GEN", "RUT", "PSA", "JON", "MAT", "ROM", "REV", "FRT", "GLO", "TIT", "3JN"}) {
    SCOPED_TRACE(bk);
    auto tm = job();
    std::string name = vellumix::convertBook(*tm, bk, std::nullopt, outdir_, prjdir_);
    std::string first = readFile(outdir_ / name);
    // A second job is needed here: with the first one the name would get a number and the
    // comparison of names would fail.
    auto tm2 = job();
    std::string name2 = vellumix::convertBook(*tm2, bk, std::nullopt, outdir_, prjdir_);
    EXPECT_EQ(name2, name);
    EXPECT_EQ(readFile(outdir_ / name2), first);
    EXPECT_NE(first.find("\\id " + std::string(bk)), std::string::npos);
    // The converted book reads with the stylesheets' grammar without an
    // unknown marker the source did not have (the aligned ULT books carry
    // alignment milestones that no stylesheet defines).
    auto unknown = [&](const markweft::Source& src) {
      auto doc = vellumix::Usfm::readfile(src, {.sheet = &sheets, .informat = "usfm"});
      EXPECT_TRUE(doc);
      std::set<std::string> tags;
      if (doc && doc->xml.errors) {
        // Only the part before " in " is kept. What follows can differ between source and output
        // for the same marker, and would make the sets impossible to compare.
        for (const auto& e : *doc->xml.errors)
          if (e.message.starts_with("Unknown")) tags.insert(e.message.substr(0, e.message.find(" in ")));
      }
      return tags;
    };
    auto src = view_->getBookSrcPath(bk);
    ASSERT_TRUE(src);
    auto before = unknown(markweft::Source::path(src->string()));
    // The special characters are written as the TeX macros' own names
    // ("2%" becomes "2\\percent\\space "), which no stylesheet holds.
    const std::set<std::string> texNames = {"Unknown tag 'asterisk'", "Unknown tag 'percent'", "Unknown tag 'hash'",
                                            "Unknown tag 'dollar'",   "Unknown tag 'ampersand'", "Unknown tag 'circumflex'",
                                            "Unknown tag 'space'"};
    // The check goes one way. A conversion may remove an unknown marker of the source, but may not
    // bring in one beyond the TeX names above.
    for (const auto& t : unknown(markweft::Source::text(first)))
      if (!texNames.contains(t)) {
        EXPECT_TRUE(before.contains(t)) << t;
      }
  }
}

// The converted book holds its \w spans without their attributes (here
// with a "w" style that changes the print, so that the spans stay).
TEST_F(ConvertProject, ConvertedBooksHoldWordSpansWithoutAttributes) {
  view_->styleEditor->setval("w", "FontSize", vellumix::SettingValue("12"), false);
  auto tm = job();
  std::string text = readFile(outdir_ / vellumix::convertBook(*tm, "MAT", std::nullopt, outdir_, prjdir_));
  // This comes first for a reason: it shows that the spans are still there, so that the missing
  // |strong= below means dropped attributes and not dropped spans.
  EXPECT_NE(text.find(R"(\w genealogy\w*)"), std::string::npos);
  EXPECT_EQ(text.find("|strong="), std::string::npos);
}

// With a "w" style that changes nothing the markers of the spans go; a
// style that gives the words a look, or a user's TeX file, keeps them.
TEST_F(ConvertProject, PlainWordSpansAreWrittenAsTheirText) {
  // The package's stylesheets (the fixture's view model has none), the
  // configuration's own last.
  const fs::path macros = testsupport::sourceDir() / "data/quillset";
  // The first two entries are replaced in place and the rest keep their order, so the list has to
  // hold at least two paths.
  std::vector<fs::path> sheets = view_->getStyleSheets();
  sheets.front() = macros / "usfm_sb.sty";
  sheets[1] = macros / "quillset.sty";
  view_->styleEditor->load(sheets);
  // Each call gets a new job and a folder of its own, so neither a numbered name nor an earlier
  // conversion can affect the result.
  auto convert = [&](const fs::path& outdir) {
    auto tm = job();
    return readFile(outdir / vellumix::convertBook(*tm, "MAT", std::nullopt, outdir, prjdir_));
  };
  const std::string plain = convert(outdir_ / "plain");
  EXPECT_NE(plain.find("The book of the genealogy of Jesus Christ"), std::string::npos);
  EXPECT_EQ(plain.find("\\w genealogy\\w*"), std::string::npos);
  view_->set("c_useModsTex", true);
  EXPECT_NE(convert(outdir_ / "mods").find("\\w genealogy\\w*"), std::string::npos);
  // Switched off again so that the font size alone is what keeps the markers in the last
  // conversion.
  view_->set("c_useModsTex", false);
  view_->styleEditor->setval("w", "FontSize", vellumix::SettingValue("12"), false);
  EXPECT_NE(convert(outdir_ / "sized").find("\\w genealogy\\w*"), std::string::npos);
}

// The count is kept per book within one job, and the second conversion gets its own file instead
// of replacing the first.
TEST_F(ConvertProject, UseCountsNumberASecondConversion) {
  auto tm = job();
  EXPECT_EQ(vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_), "08RUTWEBT-Default.SFM");
  EXPECT_EQ(vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_), "08RUTWEBT-Default1.SFM");
  // noaction with an existing output converts nothing.
  writeFile(outdir_ / "08RUTWEBT-Default.SFM", "kept");
  // With a new job the name is the unnumbered one again, which is the file just overwritten with
  // "kept". Finding that text afterwards proves that the book was not written.
  auto tm2 = job();
  vellumix::ConvertOptions o;
  o.noaction = true;
  EXPECT_EQ(vellumix::convertBook(*tm2, "RUT", std::nullopt, outdir_, prjdir_, o), "08RUTWEBT-Default.SFM");
  EXPECT_EQ(readFile(outdir_ / "08RUTWEBT-Default.SFM"), "kept");
}

// A book converted once is reused, byte for byte what a fresh conversion
// writes, until something the conversion reads changes.
TEST_F(ConvertProject, AConversionIsReusedUntilWhatItReadsChanges) {
  view_->set("c_useFolioproofChanges", true);
  const fs::path changes = prjdir_ / "shared/vellumix/Default/changes.txt";
  // The rule replaces a name by itself: the rules file exists and is read, but the text stays that
  // of the source, until a later case writes another rule.
  writeFile(changes, "\"Naomi\" > \"Naomi\"\n");
  const fs::path src = *view_->getBookSrcPath("RUT");
  struct Result {
    bool reused;
    std::string text;
  };
  // Converts RUT with a new job, as a later print would, so reuse can only come from what lies in
  // outdir. The adjustment is made before the conversion because it changes the job and not the
  // view.
  auto convert = [&](const std::function<void(TexModel&)>& adjust, const fs::path& outdir) {
    auto tm = job();
    if (adjust) adjust(*tm);
    bool reused = false;
    vellumix::ConvertOptions o;
    o.reused = &reused;
    std::string name = vellumix::convertBook(*tm, "RUT", std::nullopt, outdir, prjdir_, o);
    return Result{reused, readFile(outdir / name)};
  };
  const std::function<void(TexModel&)> none;
  Result first = convert(none, outdir_);
  EXPECT_FALSE(first.reused);
  Result second = convert(none, outdir_);
  EXPECT_TRUE(second.reused);
  EXPECT_EQ(second.text, first.text);
  // An empty folder has nothing to reuse, so this is a true conversion to hold the reused text
  // against.
  testsupport::TempDir fresh;
  EXPECT_EQ(convert(none, fresh.path()).text, second.text);

  // A case acts through one of two functions, and the other is empty. An empty expect means that
  // only the reuse is checked, as the change need not show in the text.
  const struct {
    const char* what;
    std::function<void()> change;           // on disk or in the view
    std::function<void(TexModel&)> adjust;  // in the job's settings
    std::string expect;                     // in the new conversion
  } cases[] = {
      {"source edit", [&] {
         std::string t = readFile(src);
         t.replace(t.find("Naomi"), 5, "Naomy");
         writeFile(src, t);
       }, none, "Naomy"},
      {"a setting the conversion reads", nullptr,
       [](TexModel& m) { m.set("document/hidemptyverses", true); }, ""},
      {"a change rule", [&] { writeFile(changes, "\"Boaz\" > \"BOAZ\"\n"); }, none, "BOAZ"},
      {"the program's version", nullptr, [](TexModel& m) { m.VersionStr += ".1"; }, ""},
      {"the converted file edited", [&] { writeFile(outdir_ / "08RUTWEBT-Default.SFM", "edited"); }, none, "\\id RUT"},
  };
  // Changes to files last by themselves, but a job's settings go with the job. They are therefore
  // collected here and applied again to each new job; otherwise the next case would differ from
  // the stored conversion in two things at once.
  std::function<void(TexModel&)> kept = none;  // settings changed so far
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.change) c.change();
    if (c.adjust) {
      // The earlier function is copied into the new one. Captured by reference, kept would call
      // itself without end.
      kept = [before = kept, adjust = c.adjust](TexModel& m) {
        if (before) before(m);
        adjust(m);
      };
    }
    // Each case converts three times: the change must prevent reuse, the same state again must be
    // reused, and an empty folder must give the same text.
    Result r = convert(kept, outdir_);
    EXPECT_FALSE(r.reused);
    if (!c.expect.empty()) {
      EXPECT_NE(r.text.find(c.expect), std::string::npos);
    }
    Result again = convert(kept, outdir_);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.text, r.text);
    testsupport::TempDir other;
    EXPECT_EQ(convert(kept, other.path()).text, r.text);
  }
}

// Books converted on threads give the files and the messages that one by
// one conversion gives, the messages in book order.
TEST_F(ConvertProject, BooksConvertedOnThreadsAsOneByOne) {
  for (const char* bk : {"RUT", "MAT"}) {  // an \id line naming another book is reported
    const fs::path src = *view_->getBookSrcPath(bk);
    std::string t = readFile(src);
    // Replaces the first place where the code occurs, which has to be the one in the \id line for
    // the mismatch to be reported.
    t.replace(t.find(bk), 3, "XYZ");
    writeFile(src, t);
  }
  // EXO has no file in the project, so the run also covers a book that fails in the midst of
  // others.
  const std::vector<std::string> bks{"GEN", "RUT", "PSA", "EXO", "JON", "MAT", "ROM", "REV", "GLO"};
  testsupport::TempDir oneByOne;
  auto seq = job();
  std::vector<std::string> names;
  // Cleared after the job is made, so that the text compared later holds only what the conversions
  // say.
  out_.str("");
  for (std::size_t i = 0; i < bks.size(); ++i) {
    try {
      names.push_back(vellumix::convertBook(*seq, bks[i], std::nullopt, oneByOne.path(), prjdir_,
                                            {.bkindex = static_cast<int>(i)}));
    } catch (const vellumix::MissingFileError&) {
      // An empty name holds the place of the failed book, so that the index still matches bks and
      // the results of the threaded run.
      names.emplace_back();
    }
  }
  const std::string said = out_.str();
  EXPECT_NE(said.find("The book file of MAT names another book"), std::string::npos) << said;

  // The second run needs a new job, or its files would be numbered as second conversions, and it
  // writes to another folder, so nothing of the first run is reused.
  auto par = job();
  std::vector<vellumix::BookRequest> reqs;
  for (std::size_t i = 0; i < bks.size(); ++i) reqs.push_back({bks[i], std::nullopt, {.bkindex = static_cast<int>(i)}});
  std::vector<std::size_t> started;
  out_.str("");
  std::vector<vellumix::BookResult> got =
      vellumix::convertBooks(*par, reqs, outdir_, prjdir_, 4, [&](std::size_t i) { started.push_back(i); });
  EXPECT_EQ(out_.str(), said);
  // The callback is given the books in request order, whatever order the threads finish in.
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(got.size(), bks.size());
  for (std::size_t i = 0; i < bks.size(); ++i) {
    SCOPED_TRACE(bks[i]);
    if (names[i].empty()) {
      EXPECT_FALSE(got[i].name);
      // A failure does not leave convertBooks as an exception: it is stored with its book, and the
      // books after it are still converted.
      EXPECT_THROW(std::rethrow_exception(got[i].error), vellumix::MissingFileError);
      continue;
    }
    ASSERT_TRUE(got[i].name);
    EXPECT_EQ(*got[i].name, names[i]);
    EXPECT_EQ(readFile(outdir_ / *got[i].name), readFile(oneByOne / names[i]));
  }
  // Those that reported something are not kept for reuse; the others are.
  EXPECT_FALSE(fs::exists(outdir_ / (names[5] + ".digest")));
  EXPECT_TRUE(fs::exists(outdir_ / (names[0] + ".digest")));
}

// The books of one run share the parts of their conversion keys that are
// the same for all, and give the keys one by one conversion gives, also
// when the job's settings change between books.
TEST_F(ConvertProject, BooksOfARunAreKeyedAsOneByOne) {
  const std::vector<std::string> bks{"GEN", "RUT", "PSA", "JON", "MAT", "ROM", "REV", "GLO"};
  // The job keeps each value for the books after it: JON and MAT have "one", ROM has 0.0, REV and
  // GLO have -0.0. The two zeros are equal under == though their bits differ, so a check for
  // changed settings made that way would miss the last step.
  auto adjust = [](TexModel& m, std::size_t i) {
    if (i == 3) m.set("test/extra", "one");
    if (i == 5) m.set("test/extra", 0.0);
    if (i == 6) m.set("test/extra", -0.0);
  };
  testsupport::TempDir oneByOne;
  auto seq = job();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < bks.size(); ++i) {
    adjust(*seq, i);
    names.push_back(vellumix::convertBook(*seq, bks[i], std::nullopt, oneByOne.path(), prjdir_,
                                          {.bkindex = static_cast<int>(i)}));
  }
  auto par = job();
  std::vector<vellumix::BookRequest> reqs;
  for (std::size_t i = 0; i < bks.size(); ++i) reqs.push_back({bks[i], std::nullopt, {.bkindex = static_cast<int>(i)}});
  // The callback changes the settings as a book starts. The records can match only if each book is
  // keyed with the settings of its own turn, not with those that the job ends up with.
  std::vector<vellumix::BookResult> got =
      vellumix::convertBooks(*par, reqs, outdir_, prjdir_, 4, [&](std::size_t i) { adjust(*par, i); });
  ASSERT_EQ(got.size(), bks.size());
  std::set<std::string> keys;
  for (std::size_t i = 0; i < bks.size(); ++i) {
    SCOPED_TRACE(bks[i]);
    ASSERT_TRUE(got[i].name);
    ASSERT_EQ(*got[i].name, names[i]);
    const std::string record = readFile(oneByOne / (names[i] + ".digest"));
    EXPECT_EQ(readFile(outdir_ / (names[i] + ".digest")), record);
    // The first line of a record is the key. Gathering the keys in a set shows below that no two
    // books share one, as they would if the shared parts were all that counted.
    keys.insert(record.substr(0, record.find('\n')));
  }
  EXPECT_EQ(keys.size(), bks.size());
}

// The result lists positions in the input, not sizes, and equal sizes keep their input order: for
// 5, 9, 5, 9, 0 the two nines at 1 and 3 come first, then the fives at 0 and 2, then 4.
TEST(ConvertBooks, LargestBooksStartFirst) {
  using Order = std::vector<std::size_t>;
  EXPECT_EQ(vellumix::largestFirst({}), Order{});
  EXPECT_EQ(vellumix::largestFirst({881281, 61060, 927751, 30210, 621410, 18991}), (Order{2, 0, 4, 1, 3, 5}));
  EXPECT_EQ(vellumix::largestFirst({5, 9, 5, 9, 0}), (Order{1, 3, 0, 2, 4}));
}

TEST_F(ConvertProject, ChapterRanges) {
  auto tm = job();
  markweft::RefList whole("JON 1-4");
  std::string a = readFile(outdir_ / vellumix::convertBook(*tm, "JON", whole, outdir_, prjdir_));
  EXPECT_NE(a.find("\\c 4"), std::string::npos);
  EXPECT_NE(a.find("\\c 1"), std::string::npos);
  markweft::RefList part("JON 2-3");
  // The same job converts JON a second time, so this goes to a numbered file. Reading by the
  // returned name is what keeps the two apart.
  std::string b = readFile(outdir_ / vellumix::convertBook(*tm, "JON", part, outdir_, prjdir_));
  EXPECT_EQ(b.find("\\c 1\n"), std::string::npos);
  EXPECT_EQ(b.find("\\c 4"), std::string::npos);
  EXPECT_NE(b.find("\\c 2"), std::string::npos);
}

TEST_F(ConvertProject, MissingBook) {
  auto tm = job();
  EXPECT_THROW_MSG(vellumix::convertBook(*tm, "EXO", std::nullopt, outdir_, prjdir_), vellumix::MissingFileError,
                   "Can't find file for EXO");
}

TEST_F(ConvertProject, FaultyRulesAreReportedForTheFirstBookOnly) {
  view_->set("c_useFolioproofChanges", true);
  // The first rule's replacement refers to a group that its pattern does not have. The second is
  // sound and must still be applied, so one bad rule does not stop the others.
  writeFile(prjdir_ / "shared/vellumix/Default/changes.txt",
            "\"(?<name>a)\" > \"\\g<nosuch>\"\n\"Naomi\" > \"NAOMI\"\n");
  auto tm = job();
  out_.str("");
  std::string a = readFile(outdir_ / vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_));
  EXPECT_NE(a.find("NAOMI"), std::string::npos);
  const std::string reported = out_.str();
  EXPECT_NE(reported.find("nosuch"), std::string::npos) << reported;
  out_.str("");
  vellumix::ConvertOptions second;
  // The index tells the conversion that this is not the first book of the run, which is what keeps
  // the same fault from being reported again.
  second.bkindex = 1;
  vellumix::convertBook(*tm, "JON", std::nullopt, outdir_, prjdir_, second);
  EXPECT_EQ(out_.str().find("nosuch"), std::string::npos) << out_.str();
}

// Adds a conversion script to the project. Scripts normally go in own_, outside the project
// folder, since one inside it is not run without consent.
class ScriptProject : public ConvertProject {
 protected:
  // Writes the script and points the view at it; when is "before" or "after". The file has to
  // exist before its permissions are set, and the execute right lets a shell script run through
  // its #! line. Call this before job(), which takes the settings from the view.
  void useScript(const fs::path& script, const std::string& text, const std::string& when) {
    writeFile(script, text);
    fs::permissions(script, fs::perms::owner_all);
    view_->set("c_processScript", true);
    view_->set("r_when2processScript", when);
    view_->setPathField("customScript", vellumix::Path(script.generic_string()));
    view_->set("btn_selectScript", script.generic_string());
  }
  testsupport::TempDir own_;
};

TEST_F(ScriptProject, ScriptsRunBeforeOrAfterWithFoldedNames) {
  // A script gets the file to read as its first argument and the file to write as its second.
  const std::string sed = "#!/bin/sh\nsed 's/Naomi/NAOMI/' \"$1\" > \"$2\"\n";
  for (const char* when : {"before", "after"}) {
    SCOPED_TRACE(when);
    useScript(own_ / "conv.sh", sed, when);
    auto tm = job();
    std::string name = vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_);
    EXPECT_EQ(name, "08RUTWEBT-Default.SFM");
    EXPECT_NE(readFile(outdir_ / name).find("NAOMI"), std::string::npos);
    // Neither of the names with -conv may remain, whichever side of the conversion the script ran
    // on.
    EXPECT_FALSE(fs::exists(outdir_ / "08RUTWEBT-Default-conv.SFM"));
    EXPECT_FALSE(fs::exists(outdir_ / "08RUTWEBT-conv-Default.SFM"));
  }
  // A Python script runs as python3 with its two arguments.
  useScript(own_ / "conv.py", "import sys\nopen(sys.argv[2], 'w').write(open(sys.argv[1]).read().replace('Boaz', 'BOAZ'))\n",
            "after");
  auto tm = job();
  EXPECT_NE(readFile(outdir_ / vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_)).find("BOAZ"),
            std::string::npos);
}

TEST_F(ScriptProject, AFailingScriptFailsTheBookAndLeavesNoConvertedFile) {
  // The script writes some output before it fails, so that there is a partial file to be cleared
  // away.
  useScript(own_ / "bad.sh", "#!/bin/sh\necho partial > \"$2\"\nexit 3\n", "after");
  auto tm = job();
  // Caught by hand because the book and the stage carried by the exception are checked too.
  try {
    vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_);
    ADD_FAILURE() << "expected a failure";
  } catch (const vellumix::ConversionError& e) {
    EXPECT_EQ(e.book(), "RUT");
    EXPECT_EQ(e.stage(), "conversion script");
  }
  EXPECT_FALSE(fs::exists(outdir_ / "08RUTWEBT-Default-conv.SFM"));
}

TEST_F(ScriptProject, AScriptInTheProjectFolderNeedsConsent) {
  // As an archive or a settings import leaves it; the plain model answers "no".
  const fs::path marker = own_ / "ran";
  // If it were run, the script would leave the marker and pass the book on unchanged. The missing
  // marker therefore shows that the refusal came before the script started, not after.
  useScript(prjdir_ / "conv.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\ncp \"$1\" \"$2\"\n", "before");
  auto tm = job();
  EXPECT_THROW(vellumix::convertBook(*tm, "RUT", std::nullopt, outdir_, prjdir_), vellumix::ScriptRefusedError);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(out_.str().find("Answering \"no\" to: Run the conversion script?"), std::string::npos) << out_.str();
}

}  // namespace
