/*
 * Checks that a scripture book can be read, changed and written through the document type, first
 * on short literal texts and at the end on real books from the test data. Texts held in memory go
 * in through `readText` or `readFile` with a named format; files are written to a `TempDir` local
 * to the test. The tests share no state that changes, only the constant `kBook`, so they can run
 * in any order. The schema-road tests set `altparser` and measure its trees against those of the
 * default parser, with `same` reporting the differences.
 */
#include "markweft/usxmodel.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <streambuf>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markweft/errors.h"
#include "markweft/usfmcleanup.h"
#include "support/testsupport.h"

using namespace markweft;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Holds two chapters and three verses (1:1, 1:2 and 2:1), with one attributed word in 1:1. Later
// tests count on these numbers and quote the verse texts, so a change here has to be carried
// through to them.
const std::string kBook = R"(\id GEN Test book
\h Genesis
\mt1 Genesis
\c 1
\s1 The start
\p \v 1 In the beginning \w God|strong="H430"\w* created.
\v 2 The earth was empty.
\c 2
\p \v 1 The heavens were finished.
)";

// A stream that hands out its bytes once and cannot be rewound.
class OnceBuf : public std::streambuf {
 public:
  // The whole text is the get area from the start. When it is used up, the inherited underflow
  // reports end of file, so there is no second pass. The get pointers point into `data_`, which
  // must therefore stay in place and unchanged while the buffer is read.
  explicit OnceBuf(std::string s) : data_(std::move(s)) { setg(data_.data(), data_.data(), data_.data() + data_.size()); }

 protected:
  // A position of -1 is how a stream buffer reports failure, so `tellg` gives -1 and `seekg` sets
  // the stream's failbit. Code that tries to go back to the start cannot succeed unnoticed.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }

 private:
  std::string data_;
};

// Literal text has no file name whose extension could pick the format, so tests that read from
// memory have to name it.
ReadOptions withFormat(const std::string& format) {
  ReadOptions o;
  o.informat = format;
  return o;
}

// Throws instead of using an ASSERT macro, because those return without a value and so work only
// in void functions. An unknown format thus ends the calling test here, not at a later use of an
// empty optional.
USX readText(const std::string& text, const std::string& format = "usfm") {
  auto doc = readFile(Source::text(text), withFormat(format));
  if (!doc) throw Error("no document");
  return std::move(*doc);
}

// Each text that `etCmp` prints becomes a test failure of its own, so a mismatch shows where the
// trees differ and not just that the result was false.
bool same(const ParentElement& a, const ParentElement& b) {
  return etCmp(a, b, {.verbose = true, .print = [](const std::string& d) { ADD_FAILURE() << d; }});
}

}  // namespace

// The unknown names hold the same good USFM as the accepted ones. Their rejection therefore rests
// on the extension alone and not on the content.
TEST(UsxModel, FormatByExtensionWhenReading) {
  TempDir dir;
  const std::string usx = "<usx version=\"3.0\"><book style=\"id\" code=\"GEN\" /></usx>";
  const struct {
    std::string name, content;
    bool read;
  } cases[] = {
      {"a.SFM", kBook, true},   // usfm3.0, any case
      {"b.txt", kBook, true},
      {"c.usfm", kBook, true},
      {"d.XML", usx, true},
      {"e.usx", usx, true},
      {"f.doc", kBook, false},  // unknown: no document
      {"noext", kBook, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / c.name, c.content);
    // No options are passed, which leaves the extension as the only clue to the format.
    auto doc = readFile(Source::path((dir / c.name).string()));
    ASSERT_EQ(doc.has_value(), c.read);
    if (doc) {
      EXPECT_EQ(doc->book(), "GEN");
    }
  }
  EXPECT_EQ(formatOfName("x.JSON"), "usj");
  EXPECT_EQ(formatOfName("x.sfm"), "usfm3.0");
  EXPECT_EQ(formatOfName("x.pdf"), std::nullopt);
  // An unknown format named by the caller gives no document either.
  ReadOptions o = withFormat("pdf");
  // The text itself is readable USFM. An unknown format is answered with an empty optional and not
  // with an exception, so callers have to test the result.
  EXPECT_FALSE(readFile(Source::text(kBook), o));
}

TEST(UsxModel, SaveAsPicksTheFormatByExtension) {
  TempDir dir;
  auto doc = readText(kBook);
  const struct {
    std::string name;
    bool written;
    std::string starts;
  } cases[] = {
      {"x.USFM", true, "\\id GEN"},
      {"x.sfm", true, "\\id GEN"},
      {"x.usx", true, "<?xml"},
      {"x.json", true, "{\n  \"type\": \"USJ\""},
      {"x.pdf", false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir / c.name;
    EXPECT_EQ(doc.saveAs(Sink::path(path.string())), c.written);
    // For `x.pdf` this demands that no file appears at all, so the format has to be settled before
    // the output file is created.
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (c.written) {
      EXPECT_TRUE(testsupport::readFile(path).starts_with(c.starts));
    }
  }
  // A named format wins over the extension; a stream takes it too.
  std::ostringstream out;
  SaveOptions so;
  so.outformat = "usj";
  so.ensure_ascii = true;
  // The accented letter is put into the tree directly. With `ensure_ascii` it has to come out as
  // the six ASCII characters of its JSON escape, which the search below spells with a doubled
  // backslash.
  doc.xml->find(".//para")->text = "caf\u00e9";
  EXPECT_TRUE(doc.saveAs(Sink::stream(out), so));
  EXPECT_NE(out.str().find("caf\\u00e9"), std::string::npos);
}

TEST(UsxModel, VersionAndBook) {
  auto doc = USX(parseXmlText("<usx version=\"3.1\"><book code=\"GEN\" style=\"id\"/></usx>"));
  EXPECT_EQ(doc.version(), (Version{3, 1}));
  doc.setVersion(Version{3, 0});
  // The minor number is written even when it is zero: {3, 0} becomes "3.0" and not "3".
  EXPECT_EQ(doc.xml->get("version"), "3.0");
  doc.setVersion("3.1");
  EXPECT_EQ(doc.version(), (Version{3, 1}));
  EXPECT_EQ(doc.book(), "GEN");
  doc.setBook("EXO");
  EXPECT_EQ(doc.book(), "EXO");

  auto bare = USX(parseXmlText("<usx><para style=\"p\"/></usx>"));
  EXPECT_EQ(bare.version(), std::nullopt);
  EXPECT_EQ(bare.book(), std::nullopt);
  bare.setBook("EXO");  // no book element: nothing changes
  EXPECT_EQ(bare.book(), std::nullopt);
  // Comparing the whole text proves that the calls above left no trace: no version attribute, no
  // new `book` element and no added white space.
  EXPECT_EQ(writexml(*bare.xml), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<usx><para style=\"p\" /></usx>\n");
}

TEST(UsxModel, MissingFileAndBadXmlAreDifferentErrors) {
  TempDir dir;
  auto missing = (dir / "none.usx").string();
  EXPECT_THROW_MSG(readFile(Source::path(missing)), MissingFileError,
                   "No such file or folder: '" + missing + "'");
  auto bad = dir / "bad.usx";
  writeFile(bad, "<usx><para></usx>");
  // Columns count from 0. `<usx>` fills 0 to 4 and `<para>` 5 to 10, the closing `</` stands at 11
  // and 12, so column 13 is the name in the closing tag that does not match.
  EXPECT_THROW_MSG(readFile(Source::path(bad.string())), InvalidValueError,
                   bad.string() + ": mismatched tag: line 1, column 13");
  // Literal text is parsed as XML even when a file of that name exists.
  writeFile(dir / "GEN.usx", "<usx><book code=\"GEN\" style=\"id\"/></usx>");
  // The path is itself the text to parse. Its first character cannot begin an XML document, hence
  // the error at column 0.
  EXPECT_THROW_MSG(readFile(Source::text((dir / "GEN.usx").string()), withFormat("usx")), InvalidValueError,
                   "not well-formed (invalid token): line 1, column 0");
  EXPECT_THROW(readFile(Source::text("{not json"), withFormat("usj")), InvalidValueError);
  // A guess reads an existing file, and takes other text as the XML itself.
  EXPECT_EQ(readFile(Source::guess((dir / "GEN.usx").string()))->book(), "GEN");
  // This text names no file, so there is no extension to go by and the format must be given.
  EXPECT_EQ(readFile(Source::guess("<usx><book code=\"EXO\"/></usx>"), withFormat("usx"))->book(), "EXO");
}

TEST(UsxModel, UsxKeepsPositionsInCodePoints) {
  auto doc = readText("<usx version=\"3.0\">\n<para style=\"p\">\u00e9\u00e9<char style=\"w\">x</char></para></usx>", "usx");
  auto ch = doc.xml->find(".//char");
  ASSERT_TRUE(ch && ch->pos);
  // Both numbers count from 0, so the second line is 1. The `para` tag takes 16 characters and the
  // two letters make 18, where `<char` begins. A count in bytes would give 20.
  EXPECT_EQ(ch->pos->l, 1);
  EXPECT_EQ(ch->pos->c, 18);  // two letters of two bytes each count as two
}

TEST(UsxModel, UndecodableBytesAreReplacedAndReported) {
  // The literal is split after `\xff` because a hex escape takes in every hex digit that follows,
  // and `c` and `d` are hex digits. The bad byte is at offset 23: 8 bytes for the first line, 5
  // for the second and 10 from `\p` to `ab`.
  std::string text = "\\id GEN\n\\c 1\n\\p \\v 1 ab\xff" "cd\n";
  TempDir dir;
  auto path = dir / "bad.usfm";
  writeFile(path, text);
  auto doc = readFile(Source::path(path.string()));
  ASSERT_TRUE(doc && doc->errors && !doc->errors->empty());
  const ErrorEntry& first = doc->errors->front();
  EXPECT_EQ(first.message, "In file " + path.string() +
                               ": Cannot decode byte 0xff at position 23 as utf-8: invalid start byte");
  // A decoding problem belongs to the whole file and has no position, so `str()` must give the
  // bare message without a reference in front.
  EXPECT_FALSE(first.pos);
  EXPECT_EQ(first.str(), first.message);
  EXPECT_NE(writexml(*doc->xml).find("ab\uFFFDcd"), std::string::npos);

  // A stream that cannot be rewound is read once and still gives every byte.
  OnceBuf buf(text);
  std::istream in(&buf);
  ReadOptions o = withFormat("usfm");
  // Both the error and the repaired text are expected from a single pass, so a reader that finds
  // the bad byte must still have the earlier bytes at hand. The name "pipe" has no extension and
  // serves only for the message.
  auto fromStream = readFile(Source::stream(in, "pipe"), o);
  ASSERT_TRUE(fromStream);
  EXPECT_EQ(fromStream->errors->front().message,
            "In file pipe: Cannot decode byte 0xff at position 23 as utf-8: invalid start byte");
  EXPECT_NE(writexml(*fromStream->xml).find("ab\uFFFDcd"), std::string::npos);
}

TEST(UsxModel, ByteOrderMarkIsNoText) {
  auto doc = readText("\xEF\xBB\xBF" + kBook);
  EXPECT_EQ(doc.book(), "GEN");
  EXPECT_EQ(writexml(*doc.xml).find("\xEF\xBB\xBF"), std::string::npos);
  // The list is present but empty: the mark must not be reported as a problem either.
  EXPECT_TRUE(doc.errors && doc.errors->empty());
  // USX and USJ may begin with one too.
  EXPECT_EQ(readText("\xEF\xBB\xBF<usx><book style=\"id\" code=\"GEN\"/></usx>", "usx").book(), "GEN");
  EXPECT_EQ(readText("\xEF\xBB\xBF{\"type\":\"USJ\",\"content\":[{\"type\":\"book\",\"marker\":\"id\",\"code\":\"GEN\"}]}",
                     "usj")
                .book(),
            "GEN");
}

TEST(UsxModel, ParseProblemsStrictAndKeptParser) {
  ReadOptions o = withFormat("usfm");
  o.keepparser = true;
  auto doc = readFile(Source::text("\\id GEN\n\\c 1\n\\p \\v 1 text \\nd* more\n"), o);
  ASSERT_TRUE(doc && doc->errors);
  ASSERT_EQ(doc->errors->size(), 2u);
  // Line and column count from 1 here. The closing marker starts at column 14 of the third line,
  // while the reported column 19 is the `m` of `more`, after the marker and its space.
  EXPECT_EQ(doc->errors->front().str(), "GEN 1:1 (3:19): Closing 'nd' with no corresponding opening");
  EXPECT_TRUE(doc->parser);
  EXPECT_FALSE(doc->parser->lengths().empty());
  auto c = doc->copy();
  EXPECT_FALSE(c.parser);
  EXPECT_FALSE(c.errors);
  EXPECT_EQ(c.grammar, doc->grammar);
  // The child pointers themselves are equal, so changing a child through a shallow copy changes
  // the original too. The deep copy on the next line must have different child objects.
  EXPECT_EQ(c.xml->children(), doc->xml->children());  // shallow: the same children
  EXPECT_NE(doc->copy(true).xml->children().front(), doc->xml->children().front());

  // The same faulty text that gave two collected errors must now raise at once, so no document
  // comes back.
  o.strict = true;
  EXPECT_THROW(readFile(Source::text("\\id GEN\n\\c 1\n\\p \\v 1 text \\nd* more\n"), o), ParseError);
}

TEST(UsxModel, MarkerFileBesideTheBookExtendsTheGrammar) {
  TempDir dir;
  writeFile(dir / "markers.ext", "\\marker zmine\n\\category char\n");
  writeFile(dir / "GEN.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 a \\zmine b\\zmine*\n");
  auto doc = readFile(Source::path((dir / "GEN.usfm").string()));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->grammar->category("zmine"), "char");
  EXPECT_TRUE(doc->xml->find(".//char"));
  // A ready grammar is used as it is.
  ReadOptions o;
  o.grammar = std::make_shared<Grammar>();
  auto plain = readFile(Source::path((dir / "GEN.usfm").string()), o);
  // The pointers are compared, so the caller's own object must be in use. The marker file still
  // lies beside the book, yet `zmine` stays unknown, which `category` shows as an empty string.
  EXPECT_EQ(plain->grammar, o.grammar);
  EXPECT_EQ(plain->grammar->category("zmine"), "");
}

TEST(UsxModel, OutputsAndWritingFailures) {
  auto doc = readText(kBook);
  auto first = doc.outUsx();
  ASSERT_TRUE(first);
  // The first call has already indented the tree in place, so the second one meets its own white
  // space and must not add to it.
  EXPECT_EQ(doc.outUsx(), first);  // indenting again changes nothing
  EXPECT_NE(first->find("\n  <para style=\"h\">Genesis</para>"), std::string::npos);
  EXPECT_TRUE(doc.outUsfm().starts_with("\\id GEN Test book\n"));
  EXPECT_EQ(doc.outUsj()["content"][0]["code"], "GEN");

  TempDir dir;
  // The parent folders do not exist. Saving must report this and not create them.
  EXPECT_THROW(doc.saveAs(Sink::path((dir / "no" / "such" / "x.usx").string())), FileAccessError);
  std::ostringstream broken;
  // With the bad bit set beforehand no write can succeed, so the failure has to surface as an
  // exception instead of output lost in silence.
  broken.setstate(std::ios::badbit);
  EXPECT_THROW_MSG(doc.outUsfm(Sink::stream(broken)), FileAccessError, "cannot write to the output stream");
}

TEST(UsxModel, CanonicaliseAndRegularise) {
  auto doc = readText("\\id GEN\n\\c 1\n\\p a   b\n\\v 1 c\n");
  doc.canonicalise("3.1");
  EXPECT_EQ(doc.version(), (Version{3, 1}));
  EXPECT_NE(writexml(*doc.xml).find("a b"), std::string::npos);
  auto ch = readText("\\id GEN\n\\c 1\n\\p \\nd x \\v 1 y\\nd*\n");
  ch.regularise();
  // The path `.//char/verse` finds only a verse that is a direct child of a character style, which
  // is how the text above nests them.
  EXPECT_EQ(ch.xml->find(".//char/verse"), nullptr);  // the verse is lifted out of the character style
}

TEST(UsxModel, PassagesWalksAndMilestones) {
  auto doc = readText(kBook);
  // The second reference names another book and must be passed over without an error. The checks
  // below also make sure that the verses before and after 1:2 stay out.
  RefList refs("GEN 1:2; EXO 1:1");
  auto part = doc.getrefs(refs);
  EXPECT_EQ(part.grammar, doc.grammar);
  std::string xml = writexml(*part.xml);
  EXPECT_NE(xml.find("The earth was empty."), std::string::npos);
  EXPECT_EQ(xml.find("In the beginning"), std::string::npos);
  EXPECT_EQ(xml.find("heavens"), std::string::npos);
  // No reference of this book: the root alone.
  auto none = doc.getrefs(RefList("EXO 1:1"));
  EXPECT_EQ(none.xml->tag, "usx");
  EXPECT_EQ(none.xml->attrib, doc.xml->attrib);
  EXPECT_EQ(none.xml->size(), 0u);
  EXPECT_EQ(doc.gettext(RefList("GEN 2:1").items()), "The heavens were finished.");

  int verses = 0;
  for (auto& v : doc.iterusx())
    if (v.isin && v.el->tag == "verse") ++verses;
  EXPECT_EQ(verses, 3);

  doc.addesids();
  EXPECT_EQ(doc.xml->find(".//verse")->get("sid"), "GEN 1:1");
  doc.addorncv();
  EXPECT_TRUE(doc.addorned);
  doc.addindexes();
  // The book has chapters 1 and 2, so at least three entries are needed for index 2 to be valid.
  EXPECT_GE(doc.chapters.size(), 3u);
}

TEST(UsxModel, ReversifyNeedsAVersification) {
  auto doc = readText(kBook);
  EXPECT_THROW_MSG(doc.reversify(nullptr, nullptr), InvalidValueError,
                   "Renumbering needs a source or a target versification");
}

TEST(UsxModelSchemaRoad, ReadsTheSameTreeAsTheDefaultParser) {
  ReadOptions o = withFormat("usfm");
  o.altparser = true;
  auto doc = readFile(Source::text(kBook), o);
  ASSERT_TRUE(doc);
  // This road stops at text that does not fit instead of collecting problems, so `errors` has no
  // value at all, unlike the empty list of a faultless default reading.
  EXPECT_FALSE(doc->errors);
  EXPECT_FALSE(doc->parser);
  EXPECT_TRUE(same(*readText(kBook).xml, *doc->xml));
  EXPECT_EQ(doc->xml->find(".//char")->get("strong"), "H430");
}

TEST(UsxModelSchemaRoad, TextThatDoesNotFitRaises) {
  ReadOptions o = withFormat("usfm");
  o.altparser = true;
  // A book without a chapter does not fit the grammar of scripture books.
  EXPECT_THROW_MSG(readFile(Source::text("\\id GEN\n\\p text\n"), o), NoParseError,
                   "String ([\t\n\r ]*\\\\(c)[\t ]*) not found: \\p text");
  // A text that fits only in part names the last thing that failed.
  try {
    // The pattern inside this message is left open and only its two ends are checked, so the
    // exception is caught by hand. The failure on the next line covers the case where nothing is
    // thrown.
    readFile(Source::text("\\id GEN\n\\c 1\n\\p \\v 1 text \\zz more\n"), o);
    ADD_FAILURE() << "no error";
  } catch (const NoParseError& e) {
    std::string m = e.what();
    EXPECT_TRUE(m.starts_with("String (") && m.ends_with(") not found: \\zz more")) << m;
  }
}

TEST(UsxModelSchemaRoad, WritesUsfmThroughTheGrammar) {
  auto doc = readText(kBook);
  UsfmOutOptions uo;
  uo.altparser = true;
  std::string out = doc.outUsfm(uo);
  EXPECT_TRUE(out.starts_with("\\id GEN Test book\n\\usfm 3.0\n\\h Genesis\n")) << out;
  // Attributes after the word, the form every USFM 3 reader reads.
  EXPECT_NE(out.find("\\v 1 In the beginning \\w God|strong=\"H430\"\\w* created."), std::string::npos) << out;
  ReadOptions o = withFormat("usfm");
  o.altparser = true;
  EXPECT_TRUE(same(*doc.xml, *readFile(Source::text(out), o)->xml));
  EXPECT_TRUE(same(*doc.xml, *readText(out).xml));

  // A tree that does not fit writes nothing.
  auto odd = readText("\\id GEN\n\\c 1\n\\p \\v 1 text\n");
  // The style is changed in the tree after reading, so the misfit is met only by the writer.
  odd.xml->find(".//para")->set("style", "zz");
  TempDir dir;
  SaveOptions so;
  so.outformat = "usfm";
  so.usfm = uo;
  EXPECT_THROW(odd.saveAs(Sink::path((dir / "x.usfm").string()), so), NoParseError);
  // The whole tree must have been matched before the file is created, or an empty or half-written
  // file would be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.usfm"));
}

TEST(UsxModelSchemaRoad, RealBooksReadAndWrittenThroughTheGrammar) {
  // Jonah carries a Strong's number on most words; the ULT books are aligned
  // (\zaln-s milestones, a \ts\* before \c 1).
  ReadOptions alt = withFormat("usfm");
  alt.altparser = true;
  UsfmOutOptions uo;
  uo.altparser = true;
  for (auto name : {"web-ebible/33-JONeng-web.usfm", "ult/08-RUT.usfm", "ult/65-3JN.usfm"}) {
    SCOPED_TRACE(name);
    auto path = (testsupport::testdataDir() / name).string();
    auto doc = readFile(Source::path(path));
    ASSERT_TRUE(doc);
    // Only the `ult` books are compared between the two readers on the source text. Jonah is held
    // to the round trips below.
    if (std::string(name).starts_with("ult/")) {
      EXPECT_TRUE(same(*doc->xml, *readFile(Source::path(path), alt)->xml));
    }
    // What the grammar writes reads back the same with both readers.
    std::string out = doc->outUsfm(uo);
    EXPECT_TRUE(same(*doc->xml, *readText(out).xml));
    EXPECT_TRUE(same(*doc->xml, *readFile(Source::text(out), alt)->xml));
  }
}

TEST(UsxModel, RealBooksThroughEveryFormat) {
  // Each book read from its file, saved as USX, USJ and USFM, and each saved
  // file read back holds the same content.
  std::vector<std::filesystem::path> books;
  for (auto d : {"web-ebible", "ult"})
    for (auto& f : std::filesystem::directory_iterator(testsupport::testdataDir() / d))
      if (f.path().extension() == ".usfm") books.push_back(f.path());
  // A directory iterator gives its entries in no fixed order, so sorting keeps the order of the
  // books the same from run to run.
  std::sort(books.begin(), books.end());
  // Without a lower limit, empty data folders would let the loop run zero times and the test pass
  // with nothing checked.
  ASSERT_GE(books.size(), 12u);
  TempDir dir;
  for (auto& b : books) {
    SCOPED_TRACE(b.filename().string());
    auto doc = readFile(Source::path(b.string()));
    ASSERT_TRUE(doc);
    for (auto ext : {".usx", ".json", ".usfm"}) {
      SCOPED_TRACE(ext);
      // The output keeps the book's stem but goes to the temporary folder, so the `.usfm` copy
      // does not overwrite the source book.
      auto out = (dir / (b.stem().string() + ext)).string();
      ASSERT_TRUE(doc->saveAs(Sink::path(out)));
      auto back = readFile(Source::path(out));
      ASSERT_TRUE(back);
      EXPECT_EQ(back->book(), doc->book());
      EXPECT_TRUE(same(*doc->xml, *back->xml));
    }
  }
}
