/*
 * Exercises reading, indexing, counting, checking and editing of a book through Usfm, mostly on
 * short USFM strings. The tests call one or two methods and then look at the tree, the written
 * USFM or the captured log. References and chapter positions exist only after addorncv has run, so
 * the tests that look at them call it first. The last group reads the books in the test data
 * folder with the shipped style sheets and checks that writing and reading again gives the same
 * tree.
 */
#include "vellumix/textprep/usxutils.h"

#include <gtest/gtest.h>

#include "markweft/usxmilestones.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

using markweft::ElementPtr;
using markweft::Source;
using testsupport::LogCapture;
using testsupport::TempDir;

// Text has no file extension to tell its format by, so the format is named here. No sheet is
// given, so a marker known only from a sheet counts as an error.
Usfm parse(const std::string& text) {
  auto doc = Usfm::readfile(Source::text(text), {.informat = "usfm"});
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// The reference an element was given by addorncv, as text.
std::string refOf(const markweft::ParentElement& e) {
  // The cast gives null both for an element without a position and for a position of another type;
  // these and a position without a reference come out as "-".
  auto* rp = dynamic_cast<const markweft::RefPos*>(e.pos.get());
  return rp && rp->ref ? rp->ref->str() : "-";
}

// Counts from 0 among paragraphs of this style alone: nth goes down only when the style matches.
// Headings and headers such as s1 and h are para elements too. Gives null when there are too few.
ElementPtr findPara(const Usfm& doc, std::string_view style, int nth = 0) {
  for (auto& e : doc.getroot()->iter("para"))
    if (e->get("style") == style && nth-- == 0) return e;
  return nullptr;
}

// The number after ^ is a percentage kept as a decimal, so ^29 is "0.29". ^100 must stay apart
// from no suffix at all: the fourth \p has "1.00" and is written back as \p^100, while the fifth
// has no stretch attribute.
TEST(UsxUtils, KeepsStretchSuffixes) {
  auto doc = parse(
      "\\id GEN\n\\c 1\n\\p^29\n\\v 1 a\n\\q^57 b\n\\q^58 c\n\\p^113 d\n\\p^116 e\n\\p^100 f\n\\p g\n");
  EXPECT_EQ(doc.book, "GEN");
  EXPECT_EQ(findPara(doc, "p", 0)->get("stretch"), "0.29");
  EXPECT_EQ(findPara(doc, "p", 3)->get("stretch"), "1.00");
  EXPECT_FALSE(findPara(doc, "p", 4)->has("stretch"));
  auto out = doc.asUsfm();
  for (auto m : {"\\p^29 \\v 1 a", "\\q^57 b", "\\q^58 c", "\\p^113 d", "\\p^116 e", "\\p^100 f", "\\p g"})
    EXPECT_NE(out.find(m), std::string::npos) << m << " in\n" << out;
  EXPECT_TRUE(doc.xml.errors && doc.xml.errors->empty());
  EXPECT_TRUE(doc.parser);
}

// What the writer gives the reader takes back, however often: a stretched
// spanning cell, and a stretch too long for a floating-point number.
TEST(UsxUtils, StretchSuffixesSurviveRounds) {
  // In \tc1^95-2 the stretch stands before the column range, and the cell covers columns 1 to 2,
  // hence colspan 2. The long stretch has 20 digits, more than a double can hold; putting the
  // point before the last two digits as text keeps them.
  const std::string body = "\\c 1\n\\tr \\tc1^95-2 a \\tc3 b\n\\p^12345678901234567890\n\\v 1 c\n";
  std::string text = "\\id GEN\n" + body;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto doc = parse(text);
    auto cell = doc.getroot()->findall(".//cell")[0];
    EXPECT_EQ(cell->get("style"), "tc1");
    EXPECT_EQ(cell->get("colspan"), "2");
    EXPECT_EQ(cell->get("stretch"), "0.95");
    EXPECT_EQ(findPara(doc, "p")->get("stretch"), "123456789012345678.90");
    // The output becomes the next round's input, so a small change in writing would add up or show
    // as a parse difference.
    text = doc.asUsfm();
    EXPECT_NE(text.find("\\tc1^95-2 a"), std::string::npos) << text;
    EXPECT_NE(text.find("\\p^12345678901234567890"), std::string::npos) << text;
  }
}

TEST(UsxUtils, WritesNoBreakSpacesAsTheyAre) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\u00a0b\n");
  EXPECT_NE(doc.asUsfm().find("a\u00a0b"), std::string::npos);
}

// An upper-case extension and an unknown one both read as USFM, while .usx reads as XML. The book
// code comes out the same for the three files.
TEST(UsxUtils, ReadsByFileExtension) {
  TempDir dir;
  const std::string usfm = "\\id RUT\n\\c 1\n\\p\n\\v 1 a\n";
  testsupport::writeFile(dir / "08RUTxx.SFM", usfm);
  testsupport::writeFile(dir / "book.abc", usfm);
  testsupport::writeFile(dir / "rut.usx", "<usx version=\"3.0\"><book code=\"RUT\" style=\"id\"/></usx>");
  for (auto name : {"08RUTxx.SFM", "book.abc", "rut.usx"}) {
    SCOPED_TRACE(name);
    auto doc = Usfm::readfile(Source::path((dir / name).string()));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->book, "RUT");
  }
  // Text with no format named gives an empty result, whereas a missing path throws.
  EXPECT_FALSE(Usfm::readfile(Source::text(usfm)));  // text without a format
  EXPECT_THROW_MSG(Usfm::readfile(Source::path((dir / "none.usfm").string())), MissingFileError,
                   "No such file or folder: '" + (dir / "none.usfm").string() + "'");
}

// The marker zq is made known by the sheet alone. Its paragraph style type and verse text type
// together give the category "versepara", and the same book read without the sheet reports errors.
TEST(UsxUtils, ReadsWithTheSheetsGrammar) {
  Sheets sheets;
  std::istringstream in("\\Marker zq\n\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText\n");
  sheets.appendfh(in);
  auto doc = Usfm::readfile(Source::text("\\id GEN\n\\c 1\n\\zq\n\\v 1 a\n"), {.sheet = &sheets, .informat = "usfm"});
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xml.errors->empty()) << doc->xml.errors->front().str();
  EXPECT_EQ(doc->grammar->category("zq"), "versepara");
  auto plain = parse("\\id GEN\n\\c 1\n\\zq\n\\v 1 a\n");
  EXPECT_FALSE(plain.xml.errors->empty());
}

// The vector is indexed by chapter number and holds positions among the root's children. Chapter 2
// is absent and its slot repeats chapter 1's position, and there is a slot 4 after the last
// chapter. So a slot being there does not mean that the chapter is, and hasChapter must answer no
// for 0, 2 and 4.
TEST(UsxUtils, IndexesChapters) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\c 3\n\\p\n\\v 1 b\n");
  doc.addorncv();
  EXPECT_TRUE(doc.cvaddorned);
  // Root children: book, chapter 1, p, chapter 3, p.
  EXPECT_EQ(doc.chapters, (std::vector<long>{0, 1, 1, 3, 4}));
  EXPECT_EQ(refOf(*findPara(doc, "p", 1)), "GEN 3:1");
  for (long c : {0, 2, 4}) EXPECT_FALSE(doc.hasChapter(c)) << c;
  for (long c : {1, 3}) EXPECT_TRUE(doc.hasChapter(c)) << c;
}

// A heading looks forward: the one before \v 5 gets 1:5 though verse 4 is still open. If the next
// paragraph opens with text, as "f" does, the verse in hand counts, so that heading gets 1:5 and
// not 1:6. The last heading has nothing after it and keeps 1:20.
TEST(UsxUtils, GivesHeadingsTheNextParagraphsReference) {
  auto doc = parse(
      "\\id GEN\n\\c 1\n\\s1 Title\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3 c\n\\v 4 d\n\\s1 Between\n\\p\n\\v 5 e\n"
      "\\s1 Inside\n\\p f\n\\v 6 g\n\\p\n\\v 12a h\n\\v 13-15 i\n\\v 16-250 j\n\\p\n\\v abc k\n\\q\n\\v 20 l \\w w\\w*\n"
      "\\s1 Last\n");
  doc.addorncv();
  EXPECT_EQ(refOf(*findPara(doc, "s1", 0)), "GEN 1:1");
  EXPECT_EQ(refOf(*findPara(doc, "s1", 1)), "GEN 1:5");
  EXPECT_EQ(refOf(*findPara(doc, "s1", 2)), "GEN 1:5");  // the next paragraph starts with text
  EXPECT_EQ(refOf(*findPara(doc, "s1", 3)), "GEN 1:20");
  EXPECT_EQ(refOf(*findPara(doc, "p", 3)), "GEN 1:12a");
  EXPECT_EQ(refOf(*findPara(doc, "p", 4)), "GEN 1:0");  // a verse number of letters only
  auto q = findPara(doc, "q");
  EXPECT_EQ(refOf(*q), "GEN 1:20");
  EXPECT_EQ(refOf(*q->iter("char").front()), "GEN 1:20");

  // Only 13-15 is recorded, as one entry for each of its verses that leads to the whole range. The
  // overlong 16-250 adds none.
  EXPECT_EQ(doc.bridges.size(), 3u);
  for (int v : {13, 14, 15}) {
    markweft::Ref r;
    r.book = "GEN";
    r.chapter = 1;
    r.verse = v;
    ASSERT_TRUE(doc.bridges.count(r)) << v;
    EXPECT_EQ(doc.bridges.at(r)->str(), "GEN 1:13-15");
  }
}

// The second call does nothing, so a chapter added after the first is not in the index. Code that
// changes the tree's chapters cannot count on addorncv to bring the positions up to date.
TEST(UsxUtils, IndexesOnce) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n");
  doc.addorncv();
  auto before = doc.chapters;
  doc.getroot()->append(markweft::ParentElement::make("chapter", {{"number", "2"}}));
  doc.addorncv();
  EXPECT_EQ(doc.chapters, before);

  // A root without children is logged and the flag stays false, so the book does not pass for an
  // indexed one.
  Usfm empty(markweft::USX(markweft::ParentElement::make("usx")));
  LogCapture logs;
  empty.addorncv();
  EXPECT_FALSE(empty.cvaddorned);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"root is empty!"});
}

TEST(UsxUtils, CountsMarkers) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a \\w word\\w*\n");
  EXPECT_EQ(doc.getmarkers(), (std::set<std::string>{"id", "c", "v", "p", "w"}));
  auto withNote = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\\f + \\fr 1:1 \\ft x\\f*\n");
  // Given an element, the count covers that element and what it holds, so id and c are missing
  // here.
  EXPECT_EQ(withNote.getmarkers(findPara(withNote, "p")), (std::set<std::string>{"p", "v", "f", "fr", "ft"}));
  // Markers already found are kept; a styled element without a style counts
  // as the empty marker, once however often it comes.
  auto p = findPara(withNote, "p");
  p->append(markweft::ParentElement::make("char", {}, p));
  p->append(markweft::ParentElement::make("char", {{"style", std::nullopt}}, p));
  EXPECT_EQ(withNote.getmarkers(p, {"q", "v"}), (std::set<std::string>{"", "q", "p", "v", "f", "fr", "ft"}));
}

// The apostrophe and the hyphen part words, but a zero-width joiner stays inside one. The header
// and \toc1 texts are not counted.
TEST(UsxUtils, CountsWords) {
  auto doc = parse(
      "\\id GEN\n\\h Header words\n\\toc1 More\n\\c 1\n\\p\n\\v 1 The man’s well-known a\u200Db The\n");
  auto words = doc.getwords();
  EXPECT_EQ(words, (std::map<std::string, long>{
                       {"The", 2}, {"man", 1}, {"s", 1}, {"well", 1}, {"known", 1}, {"a\u200Db", 1}}));
  std::set<std::string> allowed{"the", "man"};
  // The counts start from those passed in, and words are put in lower case before the allowed set
  // is asked: 5 plus two times "The" gives 7. The words s, well and known are not allowed and drop
  // out.
  EXPECT_EQ(doc.getwords({{"the", 5}}, &allowed, true), (std::map<std::string, long>{{"the", 7}, {"man", 1}}));
}

TEST(UsxUtils, FindsTheDominantScript) {
  // The 101 Latin letters are followed by five Greek alphabets of 24, which makes 120. A plain
  // majority would give Grek, so Latn shows that a long enough lead at the start settles the
  // script.
  std::string latin(101, 'a');
  auto early = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 " + latin + " αβγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμνξοπρστυφχψω"
                     "αβγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμνξοπρστυφχψωαβγδεζηθικλμνξοπρστυφχψω\n");
  EXPECT_EQ(early.findScript(), "Latn");
  auto most = parse("\\id GEN\n\\s1 aaaaaaaaaaaaaaaaaaaa\n\\c 1\n\\s1 bbbbbbbbbbbbbbb\n\\p\n\\v 1 αβγ 123 abc \\w δε\\w*\n");
  EXPECT_EQ(most.findScript(), "Grek");  // 5 Greek to 3 Latin: the heading is not counted
  // Text before the first chapter does not count, and digits have no script, so neither of these
  // books has an answer.
  EXPECT_EQ(parse("\\id GEN\n\\p abc\n").findScript(), std::nullopt);
  EXPECT_EQ(parse("\\id GEN\n\\c 1\n\\p\n\\v 1 123\n").findScript(), std::nullopt);
}

// An empty caller counts as a missing one. The finding for an empty book has no reference, while
// the one for a note carries the verse it stands in.
TEST(UsxUtils, ChecksForEmptyBooksAndCallers) {
  auto empty = parse("\\id GEN\n\\c 1\n");
  auto problems = empty.runchecks();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message, "Empty file");
  EXPECT_FALSE(problems[0].ref);

  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\\f + \\ft x\\f*\n");
  doc.getroot()->iter("note").front()->set("caller", "");
  problems = doc.runchecks();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].message, "Missing note caller");
  ASSERT_TRUE(problems[0].ref);
  EXPECT_EQ(problems[0].ref->first().verse, 1);

  EXPECT_TRUE(parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n").runchecks().empty());

  // Books with and without a note to report come to the same findings.
  const struct {
    const char* usfm;
    bool dropCaller;
    const char* found;  // message@verse, joined by "|"
  } cases[] = {
      {"\\id GEN\n\\mt Title\n\\c 1\n\\s Heading\n", false, "Empty file@"},
      {"\\id GEN\n\\mt Title\n\\c 1\n\\s Heading\\f + \\ft x\\f*\n", true, "Missing note caller@0"},
      {"\\id GEN\n\\ip Intro\n", false, ""},
      {"\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\\f + \\ft x\\f*\n", true, "Missing note caller@2"},
      {"\\id GEN\n\\c 1\n\\s H\\f + \\ft x\\f*\n\\p\n\\v 1 a\n", true, "Missing note caller@1"},
  };
  // A note in a heading with no verse after it is reported at verse 0, and the book is then not
  // called empty. A heading's note before \v 1 is reported at verse 1, since headings take the
  // next paragraph's reference. A book with only an introduction paragraph gives no finding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usfm);
    auto book = parse(c.usfm);
    if (c.dropCaller) book.getroot()->iter("note").front()->set("caller", "");
    // Nothing after the @ means a finding without a reference; -1 would mean a reference without a
    // verse.
    std::string found;
    for (const auto& p : book.runchecks())
      found += (found.empty() ? "" : "|") + p.message + "@" + (p.ref ? std::to_string(p.ref->first().verse.value_or(-1)) : "");
    EXPECT_EQ(found, c.found);
  }
}

TEST(UsxUtils, TransformsText) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a \\w a\\w* a\n");
  auto re = std::make_shared<markweft::Regex>("a");
  doc.transform_text({{[](const markweft::ParentElement& e) { return e.tag == "char"; }, re, "b"}});
  // Inside the character style and in its tail (the tail's carrier is the
  // character element), not in the text before it.
  EXPECT_EQ(testsupport::xml(findPara(doc, "p")),
            "<para style=\"p\"><verse style=\"v\" number=\"1\" />a <char style=\"w\">b</char> b</para>");

  // A null filter lets each carrier through, and the second argument limits the change to this
  // paragraph and its content. The only "a" left in it is in the verse's tail.
  doc.transform_text({{nullptr, re, "c"}}, {findPara(doc, "p")});
  EXPECT_EQ(testsupport::xml(findPara(doc, "p")),
            "<para style=\"p\"><verse style=\"v\" number=\"1\" />c <char style=\"w\">b</char> b</para>");
}

TEST(UsxUtils, WalksText) {
  auto doc = parse("\\id GEN head\n\\c 1\n\\p\n\\v 1 a \\w b\\w* c\n\\esb\n\\p d\n\\esbe\n");
  std::string seen;
  // The flag tells an element's tail from its own text, shown as "+" and ":". Pieces of white
  // space only are skipped.
  iterText(doc.getroot(), [&](const std::string& t, const ElementPtr& el, bool tail) {
    if (!markweft::isempty(std::string_view(t))) seen += el->tag + (tail ? "+" : ":") + markweft::strip(t) + " ";
  }, {Usfm::nonvernacular()});
  EXPECT_EQ(seen, "book:head verse+a char:b char+c para:d ");

  std::vector<std::string> tags;
  // The walk goes into the sidebar and gives its paragraph, but not the sidebar element itself.
  for (auto& e : iterParas(doc.getroot()->children())) tags.push_back(e->tag + "/" + e->get("style", ""));
  EXPECT_EQ(tags, (std::vector<std::string>{"book/id", "chapter/c", "para/p", "para/p"}));

  // Each call gets the value that the call before it returned, so adding one per element counts
  // the tree.
  int count = doc.visitall([](const ElementPtr&, int n) { return n + 1; }, doc.getroot(), 0);
  EXPECT_EQ(count, static_cast<int>(doc.getroot()->iter().size()));
}

// A hyphenation list with one word.
struct OneWordList {
  // There is no common base class: the document needs just these two methods. An "=" in the text
  // marks a break point and is replaced by the hyphen passed in.
  std::string get_hyphen_char() const { return "-"; }
  std::string hyphenate(const std::string& text, const std::string& hyphen) const {
    std::string out;
    for (char c : text) out += c == '=' ? hyphen : std::string(1, c);
    return out;
  }
};

TEST(UsxUtils, HyphenatesVernacularText) {
  auto doc = parse("\\id GEN\n\\h a=b\n\\c 1\n\\p\n\\v 1 c=d\n");
  doc.hyphenate(OneWordList(), true);
  // With the flag set, the non-breaking hyphen U+2011 is used in place of the list's own "-". The
  // header is not vernacular text and keeps its "=".
  EXPECT_EQ(findPara(doc, "p")->iter("verse").front()->tail, "c\u2011d");
  EXPECT_EQ(findPara(doc, "h")->text, "a=b");
  doc.hyphenate(OneWordList(), false);
}

// The cut book shares the grammar and parser of the whole one, but its book code is left unset.
TEST(UsxUtils, CutsSubBooks) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\c 2\n\\p\n\\v 1 b\n\\c 3\n\\p\n\\v 1 c\n");
  auto sub = doc.getsubbook(markweft::RefList("GEN 2"));
  EXPECT_EQ(sub.grammar, doc.grammar);
  EXPECT_EQ(sub.parser, doc.parser);
  EXPECT_FALSE(sub.book);
  std::string out = sub.asUsfm();
  EXPECT_EQ(out.find("\\v 1 a"), std::string::npos) << out;
  EXPECT_NE(out.find("\\v 1 b"), std::string::npos) << out;
  doc.reversify(nullptr, nullptr);  // nothing to do
  // Three chapters also show that cutting the sub-book took nothing out of the source document.
  EXPECT_EQ(doc.getroot()->iter("chapter").size(), 3u);
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

Sheets shippedSheets() {
  auto dir = testsupport::sourceDir() / "data" / "quillset";
  return Sheets({dir / "usfm_sb.sty", dir / "quillset.sty"});
}

// The directory iterator gives files in no set order, so sorting keeps runs alike. The extension
// must match ".usfm" exactly, case included.
std::vector<std::filesystem::path> realBooks() {
  std::vector<std::filesystem::path> books;
  for (auto& e : std::filesystem::recursive_directory_iterator(testsupport::testdataDir()))
    if (e.path().extension() == ".usfm") books.push_back(e.path());
  std::sort(books.begin(), books.end());
  return books;
}

TEST(UsxUtilsRealBooks, ShippedSheetsHaveEveryStandardMarker) {
  LogCapture logs;
  Sheets sheets = shippedSheets();
  // The streamed part is evaluated only when the check fails, so front() is never asked of an
  // empty list.
  EXPECT_TRUE(logs.messages().empty()) << logs.messages().front();
  EXPECT_EQ(sheets.files.size(), 2u);
  std::vector<std::string> missing;
  for (auto& [marker, cat] : markweft::Grammar::default_marker_categories())
    if (!sheets.contains(marker)) missing.push_back(marker);
  // Missing markers are gathered and sorted first, so one failure names them together in a steady
  // order.
  std::sort(missing.begin(), missing.end());
  EXPECT_TRUE(missing.empty()) << markweft::join(missing, " ");
}

TEST(UsxUtilsRealBooks, ParseAndWriteBackUnchanged) {
  Sheets sheets = shippedSheets();
  auto grammar = createGrammar(sheets);
  auto books = realBooks();
  // Without this lower bound, an empty test data folder would let the loop below pass with nothing
  // compared.
  ASSERT_GE(books.size(), 12u);
  for (auto& path : books) {
    SCOPED_TRACE(path.filename().string());
    auto doc = Usfm::readfile(Source::path(path.string()), {.grammar = grammar});
    ASSERT_TRUE(doc);
    // Other parse errors are let through; only a marker that the shipped sheets do not know fails
    // the test.
    for (auto& e : *doc->xml.errors) EXPECT_EQ(e.message.find("Unknown tag"), std::string::npos) << e.str();
    auto again = Usfm::readfile(Source::text(doc->asUsfm()), {.grammar = grammar, .informat = "usfm"});
    ASSERT_TRUE(again);
    // White space at line ends is not kept by the writer: compare normal forms.
    doc->xml.canonicalise();
    again->xml.canonicalise();
    std::string x1 = testsupport::xml(doc->getroot()), x2 = testsupport::xml(again->getroot());
    // This form of mismatch stops at the end of the shorter string, so the two may differ in
    // length. The message starts up to 200 bytes before the first difference: at 250 it shows 300
    // bytes from 50 on.
    std::size_t at = std::mismatch(x1.begin(), x1.end(), x2.begin(), x2.end()).first - x1.begin();
    EXPECT_TRUE(x1 == x2) << "differs at " << at << ":\n" << x1.substr(at > 200 ? at - 200 : 0, 300) << "\n----\n"
                          << x2.substr(at > 200 ? at - 200 : 0, 300);
  }
}

}  // namespace
}  // namespace vellumix
