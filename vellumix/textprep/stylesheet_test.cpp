/*
 * Runs stylesheet text through its whole course: parsed into records keyed by marker, merged,
 * written out again, layered from several files, and used to infer marker types and extend a
 * parser grammar. The last tests cover the stretch suffix on a marker, first as the tag reader
 * splits it and then as the emitter writes it. Most checks flatten a record to one string with the
 * two helpers below, so a missing, extra or moved key fails the comparison. Tests that expect
 * warnings create their log capture before the call that logs, and files on disk live in a
 * temporary directory.
 */
#include "vellumix/textprep/stylesheet.h"

#include <sstream>

#include <gtest/gtest.h>

#include "markweft/usfmgenerate.h"
#include "markweft/usfmparser.h"
#include "support/logcapture.h"
#include "support/testsupport.h"

namespace vellumix {
namespace {

using testsupport::LogCapture;
using testsupport::TempDir;

// Flattens a record in its iteration order, which the expected strings show to be the order in
// which keys were first set: a later value replaces the earlier one in its old place.
std::string keys(const StyRecord& r) {
  std::string out;
  for (auto& [k, v] : r) out += k + "=" + v + ";";
  return out;
}

// Gives the record names in the map's own order. The record for keys that precede any marker has
// an empty name and shows up as a lone ";".
std::string names(const StyRecords& rs) {
  std::string out;
  for (auto& [n, r] : rs) out += n + ";";
  return out;
}

// Key names are folded to lower case, so \FontSize 12 and \fontsize 11 set the same key and the
// later 11 stays. The line that starts with a blank and the one that starts with "#" are passed
// over, yet a "#" further along is text: the second marker is named "p # body text". A key without
// a value is stored with an empty one.
TEST(Stylesheet, ReadsCountedLinesOnly) {
  auto recs = simple_parse(
      "\\Marker p\n\\FontSize 12\n\\fontsize 11\n"
      " \\FontSize 10\n"
      "# \\Marker q\n"
      "\\Marker p # body text\n\\Bold\n");
  EXPECT_EQ(names(recs), "p;p # body text;");
  EXPECT_EQ(keys(recs.at("p")), "marker=p;fontsize=11;");
  EXPECT_EQ(keys(recs.at("p # body text")), "marker=p # body text;bold=;");
}

TEST(Stylesheet, WhiteSpaceEndsKeysAndIsStrippedBeyondAscii) {
  // Any Unicode white space ends a key and is stripped from a value's ends,
  // the ASCII information separators too; other characters are text.
  const struct {
    std::string_view line, key, value;
  } cases[] = {
      {"\\Name\xC2\xA0p\xC2\xA0", "name", "p"},                  // no-break spaces
      {"\\Name\x1Fp q\x1C", "name", "p q"},                      // information separators
      {"\\Name \xE2\x80\x83\xC3\xA9t\xC3\xA9\xE2\x80\x83 ", "name", "\xC3\xA9t\xC3\xA9"},  // em spaces
      {"\\Name \xC3\xA9", "name", "\xC3\xA9"},
      {"\\Name\t\v \r", "name", ""},
      {"\\N\xC3\xA4me x", "n\xC3\xA4me", "x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Keeps warnings of the parse out of the test's output; this test compares values and does not
    // look at the messages.
    LogCapture log;
    auto recs = simple_parse("\\Marker p\n" + std::string(c.line) + "\n");
    auto* v = recs.at("p").getptr(std::string(c.key));
    // Must be an ASSERT, since the next line dereferences the pointer. On failure the printed
    // record shows under which key the value went instead.
    ASSERT_NE(v, nullptr) << keys(recs.at("p"));
    EXPECT_EQ(*v, c.value);
  }
}

TEST(Stylesheet, AByteOrderMarkIsNoText) {
  // Saved by an editor that marks UTF-8: the first record is still read.
  auto recs = simple_parse("\xEF\xBB\xBF\\Marker p\n\\FontSize 12\n\\Marker q\n\\Bold\n");
  // With the mark left in place the first line would not begin with a backslash, and no record
  // named p would be opened for \FontSize 12.
  EXPECT_EQ(names(recs), "p;q;");
  EXPECT_EQ(keys(recs.at("p")), "marker=p;fontsize=12;");
}

// Without force the source's values win but keys found just in the target stay; an excluded key
// keeps the target's value, here 10 instead of 12. With force the target's \Bold disappears,
// because the source record lacks it. The record q is new to the target and arrives with its
// fontsize even when that key is excluded.
TEST(Stylesheet, MergesStylesheetTexts) {
  const std::string target = "\\Marker p\n\\FontSize 10\n\\Bold\n";
  const std::string source = "\\Marker p\n\\FontSize 12\n\\Italic\n\\Marker q\n\\FontSize 9\n";
  const struct {
    bool forced;
    std::set<std::string, std::less<>> excluded;
    std::string want;
  } cases[] = {
      {false, {"fontsize"}, "\n\\Marker p\n\\fontsize 10\n\\bold \n\\italic \n\n\\Marker q\n\\fontsize 9\n"},
      {false, {}, "\n\\Marker p\n\\fontsize 12\n\\bold \n\\italic \n\n\\Marker q\n\\fontsize 9\n"},
      {true, {}, "\n\\Marker p\n\\fontsize 12\n\\italic \n\n\\Marker q\n\\fontsize 9\n"},
  };
  for (const auto& c : cases) {
    // The first two cases both trace as false; they differ in the excluded set.
    SCOPED_TRACE(c.forced);
    EXPECT_EQ(mergeStyleText(target, source, c.forced, c.excluded), c.want);
  }
}

// In category mode \Category opens a record for esb under the category, and markers up to
// \EndCategory get the "cat:headingsbox|" prefix, so the two \Marker s lines fill separate
// records. In plain mode they share the name s and the later fontsize 12 remains, while \Category
// is a key like any other that stands before the first marker.
TEST(Stylesheet, ReadsCategoriesInCategoryModeOnly) {
  const std::string text =
      "\\Category headingsbox\n\\Marker s\n\\FontSize 10\n\\EndCategory\n\\Marker s\n\\FontSize 12\n";
  LogCapture logs;
  auto cat = simple_parse(text, {.categories = true});
  EXPECT_EQ(names(cat), "cat:headingsbox|esb;cat:headingsbox|s;s;");
  EXPECT_EQ(keys(cat.at("cat:headingsbox|esb")), "marker=esb;");
  EXPECT_EQ(keys(cat.at("cat:headingsbox|s")), "marker=s;fontsize=10;");
  EXPECT_EQ(keys(cat.at("s")), "marker=s;fontsize=12;");

  auto plain = simple_parse(text);
  EXPECT_EQ(names(plain), ";s;");
  EXPECT_EQ(keys(plain.at("")), "category=headingsbox;");
  EXPECT_EQ(keys(plain.at("s")), "marker=s;fontsize=12;");
  // The capture spans both parses, so this also proves that category mode logged nothing for the
  // same text.
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"Stylesheet line 1: \\Category belongs to no marker"});

  std::ostringstream out;
  out_sty(cat, out);
  // Read back without category mode on purpose: the written text has to carry the prefixed names
  // by itself.
  auto back = simple_parse(out.str());
  EXPECT_EQ(names(back), "cat:headingsbox|esb;cat:headingsbox|s;s;");
  EXPECT_EQ(back.at("cat:headingsbox|s").get("fontsize"), "10");
  EXPECT_EQ(back.at("s").get("fontsize"), "12");
}

// Pins the exact layout: an empty line before the record, the marker line first, keys in lower
// case, and a space after a key even when its value is empty.
TEST(Stylesheet, WritesRecords) {
  auto recs = simple_parse("\\Marker p\n\\FontSize 12\n\\Bold\n");
  std::ostringstream out;
  out_sty(recs, out);
  EXPECT_EQ(out.str(), "\n\\Marker p\n\\fontsize 12\n\\bold \n");
}

TEST(Stylesheet, WarnsAndKeepsTheRest) {
  LogCapture logs;
  auto recs = simple_parse("\\Name orphan\n\\Marker p\n\\Frobnicate 3\n\\FontSize 12\n\\Marker q\n\\Frobnicate 4\n",
                           {.srcname = "my.sty"});
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"Stylesheet my.sty line 1: \\Name belongs to no marker",
                                                       "Stylesheet my.sty line 3: unknown key \\Frobnicate"}));
  EXPECT_EQ(keys(recs.at("")), "name=orphan;");
  EXPECT_EQ(keys(recs.at("p")), "marker=p;frobnicate=3;fontsize=12;");
  EXPECT_EQ(keys(recs.at("q")), "marker=q;frobnicate=4;");
}

TEST(Stylesheet, MergesRecords) {
  auto base = simple_parse("\\Marker p\n\\FontSize 12\n\\Bold\n");
  auto other = simple_parse("\\Marker p\n\\FontSize 10\n\\Italic\n\\Marker q\n\\FontSize 9\n");

  // merge_sty changes its first argument, so each variant works on its own copy of base.
  auto kept = base;
  merge_sty(kept, other, {.excluded = {"fontsize"}});
  EXPECT_EQ(keys(kept.at("p")), "marker=p;fontsize=12;bold=;italic=;");
  EXPECT_EQ(keys(kept.at("q")), "marker=q;fontsize=9;");  // a new record comes whole

  auto forced = base;
  // Force outranks the exclusion: fontsize becomes 10 although it is listed as excluded, and bold
  // goes because the other record has none.
  merge_sty(forced, other, {.forced = true, .excluded = {"fontsize"}});
  EXPECT_EQ(keys(forced.at("p")), "marker=p;fontsize=10;italic=;");
}

TEST(Stylesheet, InfersMarkerTypes) {
  const struct {
    std::string_view marker, sty;
    // An empty optional means that no type can be inferred from the marker and its keys.
    std::optional<std::string> want;
  } cases[] = {
      {"s9", "\\OccursUnder c\n\\StyleType Paragraph\n\\TextType Section", "sectionpara"},
      {"lx", "\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText", "list"},
      {"px", "\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText", "versepara"},
      {"fz", "\\OccursUnder p q\n\\StyleType Note\n\\TextType NoteText", "footnote"},
      {"zz", "\\StyleType Standalone", "standalone"},
      {"zm", "\\OccursUnder c\n\\StyleType Milestone", "milestone"},
      {"fk2", "\\OccursUnder ef fe f efe\n\\StyleType Character", "footnotechar"},
      {"xk2", "\\OccursUnder f\n\\StyleType Character", std::nullopt},  // f alone: no occurrence type
      {"mt9", "\\OccursUnder id\n\\StyleType paragraph\n\\TextType other", "title"},
      {"imt9", "\\OccursUnder id\n\\StyleType paragraph\n\\TextType other", "introduction"},
      {"qq", "\\OccursUnder li\n\\StyleType Character", "listchar"},
      {"nothing", "\\FontSize 12", std::nullopt},
      {"given", "\\MrkType cell\n\\StyleType Standalone", "cell"},
      {"qn", "\\OccursUnder x\xC2\xA0p\n\\StyleType Character", "char"},  // a no-break space parts names
      {"qs", "\\OccursUnder x\x1Cli\n\\StyleType Character", "listchar"},
      {"qe", "\\OccursUnder x\xC3\xA9p\n\\StyleType Character", std::nullopt},
      {"s8", "\\OccursUnder c\n\\StyleType PARAGRAPH\n\\TextType sEcTiOn", "sectionpara"},
      {"s7", "\\OccursUnder c\n\\StyleType Paragraph\n\\TextType S\xC3\x89" "CTION", "versepara"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.marker);
    auto recs = simple_parse("\\Marker " + std::string(c.marker) + "\n" + std::string(c.sty) + "\n");
    // Held by reference because mrktype writes an inferred type back into the record, which the
    // last check of the loop reads. A type given by \MrkType outranks inference, as the "given"
    // row shows with cell against Standalone.
    StyRecord& rec = recs[c.marker];
    EXPECT_EQ(mrktype(rec, c.marker), c.want);
    EXPECT_EQ(rec.get("mrktype"), c.want);  // cached, or nothing stored
  }
}

// Goes the opposite way to mrktype, from a marker type to a style type and a text type. Either
// half may be empty, and for attribute both are. Capitals are part of the expectation: footnote
// gives "note" while crossreference gives "Note".
TEST(Stylesheet, TypesFromMarkerType) {
  using P = std::pair<std::optional<std::string>, std::optional<std::string>>;
  const struct {
    std::string_view type;
    P want;
  } cases[] = {
      {"footnote", {"note", "NoteText"}},
      {"Standalone", {"Standalone", std::nullopt}},
      {"milestone", {"milestone", std::nullopt}},
      {"sectionpara", {"paragraph", "section"}},
      {"versepara", {"Paragraph", "VerseText"}},
      {"footnotechar", {"Character", "NoteText"}},
      {"header", {"Paragraph", "Other"}},
      {"introchar", {"Character", "Other"}},
      {"cell", {"Character", "VerseText"}},
      {"crossreference", {"Note", "NoteText"}},
      {"attribute", {std::nullopt, std::nullopt}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(typesFromMrk(c.type), c.want);
  }
}

TEST(Stylesheet, LayersFilesInOrder) {
  TempDir dir;
  testsupport::writeFile(dir / "a.sty", "\\Marker p\n\\FontSize 12\n\\Bold\n\\Marker zq\n\\FontSize 9\n");
  testsupport::writeFile(dir / "c.sty", "\\Marker p\n\\FontSize 10\n");
  // b.sty is never written, so it must be skipped without an error and be absent from the file
  // list. c.sty is laid over a.sty key by key: fontsize turns from 12 to 10 and bold survives.
  Sheets sheets({dir / "a.sty", dir / "b.sty", dir / "c.sty"});
  EXPECT_EQ(sheets.files, (std::vector<std::filesystem::path>{dir / "a.sty", dir / "c.sty"}));
  EXPECT_EQ(keys(sheets.at("p")), "marker=p;fontsize=10;bold=;");
  EXPECT_EQ(keys(sheets.at("zq")), "marker=zq;fontsize=9;");

  // A copy carries the records but no file list, and setting fontsize to 8 in it must leave the
  // source at 10.
  Sheets copy = sheets.copy();
  EXPECT_TRUE(copy.files.empty());
  copy["p"].set("fontsize", "8");
  EXPECT_EQ(sheets.at("p").get("fontsize"), "10");

  // c.sty has no zq, so that record can come from the base sheet alone.
  Sheets layered({dir / "c.sty"}, &sheets);
  EXPECT_EQ(keys(layered.at("zq")), "marker=zq;fontsize=9;");
}

// The two bytes cannot occur in UTF-8. They vanish without splitting the value, so "Para" and
// "graph" join up, and one warning covers both.
TEST(Stylesheet, DropsUndecodableBytesWithAWarning) {
  TempDir dir;
  testsupport::writeFile(dir / "bad.sty", "\\Marker p\n\\Name p - Para\xff\xfegraph\n\\FontSize 12\n");
  LogCapture logs;
  Sheets sheets({dir / "bad.sty"});
  EXPECT_EQ(logs.messages(),
            std::vector<std::string>{"Stylesheet " + (dir / "bad.sty").string() + ": undecodable bytes dropped"});
  EXPECT_EQ(keys(sheets.at("p")), "marker=p;name=p - Paragraph;fontsize=12;");
}

TEST(Stylesheet, CopiesMilestoneRecordsToMissingEndMarkers) {
  TempDir dir;
  testsupport::writeFile(dir / "m.sty",
                         "\\Marker qt-s\n\\OccursUnder c\n\\StyleType Milestone\n\\Endmarker qt-e\n"
                         "\\Marker ts-s\n\\OccursUnder c\n\\StyleType Milestone\n\\Endmarker ts-e\n"
                         "\\Marker ts-e\n\\Name own\n");
  Sheets sheets({dir / "m.sty"});
  // The copied record keeps marker=qt-s, the name of the opening marker, and already holds the
  // inferred type. The record for ts-e exists in the file, so it is left as it stands, without a
  // type.
  EXPECT_EQ(keys(sheets.at("qt-e")), "marker=qt-s;occursunder=c;styletype=Milestone;endmarker=qt-e;mrktype=milestone;");
  EXPECT_EQ(keys(sheets.at("ts-e")), "marker=ts-e;name=own;");
  EXPECT_EQ(sheets.mrktype("nosuch"), std::nullopt);
}

TEST(Stylesheet, GrammarAddsOnlyUnknownMarkers) {
  auto standard = createGrammar();
  // The library's own grammar serves as the baseline for whatever must stay unchanged.
  markweft::Grammar plain;
  for (auto& c : texcmds()) EXPECT_EQ(standard->category(c), "standalone") << c;
  EXPECT_EQ(standard->category("p"), plain.category("p"));
  EXPECT_EQ(standard->attribmap.size(), plain.attribmap.size());

  Sheets sheets;
  sheets.append("/nonexistent/none.sty");  // passed over
  std::istringstream in(
      "\\Marker zlink\n\\OccursUnder p\n\\StyleType Character\n\\Attributes ?link-href id\n"
      "\\Marker znone\n\\OccursUnder p\n\\StyleType Character\n\\Attributes\n"
      "\\Marker p\n\\StyleType Character\n\\OccursUnder p\n"
      "\\Marker w\n\\Attributes gloss\n"
      "\\Marker onebody\n\\StyleType Paragraph\n\\OccursUnder c\n");
  // zlink and znone are new markers, whereas p and w are known to the baseline and must keep their
  // category and default attribute despite what the sheet says. For zlink the first listed
  // attribute becomes the default, less its "?"; an empty \Attributes line makes no entry at all.
  sheets.appendfh(in);
  auto g = createGrammar(sheets);
  EXPECT_EQ(g->category("zlink"), "char");
  EXPECT_EQ(g->defaultAttribute("zlink"), "link-href");
  EXPECT_FALSE(g->attribmap.contains("znone"));
  EXPECT_EQ(g->category("p"), plain.category("p"));
  EXPECT_EQ(g->defaultAttribute("w"), plain.defaultAttribute("w"));
  EXPECT_EQ(g->category("onebody"), "standalone");
  EXPECT_EQ(sheets.at("zlink").get("mrktype"), "char");
}

// The digits after the last caret are hundredths: 95 reads as 0.95, 5 as 0.05 and 100 as 1.00.
// They must end the marker or be followed by "-" and digits, in which case the span stays in the
// name. A closing tag is not split, so p^95* keeps its caret.
TEST(Stylesheet, TagReadsStretchSuffix) {
  const struct {
    std::string_view written, name;
    bool isplus, isend;
    std::optional<std::string> stretch;
  } cases[] = {
      {"p^95", "p", false, false, "0.95"},    {"q1^103", "q1", false, false, "1.03"},
      {"p^5", "p", false, false, "0.05"},     {"p^100", "p", false, false, "1.00"},
      {"+w^7", "w", true, false, "0.07"},     {"p^95*", "p^95", false, true, std::nullopt},
      {"p", "p", false, false, std::nullopt}, {"q^1^2", "q^1", false, false, "0.02"},
      {"p^", "p^", false, false, std::nullopt}, {"p^9a", "p^9a", false, false, std::nullopt},
      {"tc1^95-2", "tc1-2", false, false, "0.95"},  // as the emitter writes a stretched spanning cell
      {"tc1^95-", "tc1^95-", false, false, std::nullopt}, {"tc1^-2", "tc1^-2", false, false, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.written);
    LMOXTag t(c.written, 3, 4);
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.isplus, c.isplus);
    EXPECT_EQ(t.isend, c.isend);
    EXPECT_EQ(t.pos.l, 3);
    EXPECT_EQ(t.pos.c, 4);
    if (c.stretch) {
      ASSERT_TRUE(t.attribs);
      // get returns an optional of an optional, telling a missing key from a key without a value,
      // so the expected value is wrapped to match.
      EXPECT_EQ(t.attribs->get("stretch"), std::optional<std::optional<std::string>>(c.stretch));
    } else {
      EXPECT_FALSE(t.attribs);
    }
  }
  // Twenty-one digits exceed a 64-bit integer, so the decimal point has to be placed by working on
  // the text.
  EXPECT_EQ(stretchValue("123456789012345678901"), "1234567890123456789.01");
}

// The reverse of the suffix reading: 0.95 becomes ^95 and 0.05 becomes ^5. The last column is
// first + colspan - 1, so tc2 with a span of 2 gives tc2-3. A stretch that is not a number is left
// out, and an element without a style writes nothing.
TEST(Stylesheet, EmitterWritesStretchAndSpan) {
  const struct {
    std::string_view style;
    std::optional<std::string> stretch, colspan;
    std::string_view want;
  } cases[] = {
      {"tc1", "0.95", "2", "\\tc1^95-2 "},
      {"p", "0.29", std::nullopt, "\\p^29 "},
      {"p", "1.00", std::nullopt, "\\p^100 "},
      {"tc2", std::nullopt, "2", "\\tc2-3 "},  // the span names the last column
      {"p", "lots", std::nullopt, "\\p "},
      {"p", "0.05", std::nullopt, "\\p^5 "},
      {"p", "0.953", std::nullopt, "\\p^95 "},
      {"p", "123456789012345678.90", std::nullopt, "\\p^12345678901234567890 "},  // every digit kept
      {"", "0.95", std::nullopt, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto e = markweft::ParentElement::make("para", {{"style", std::string(c.style)}});
    if (c.stretch) e->set("stretch", *c.stretch);
    if (c.colspan) e->set("colspan", *c.colspan);
    std::ostringstream out;
    LMOXEmitter emit(out);
    emit.tag(*e);
    EXPECT_EQ(out.str(), c.want);
  }
}

// Words of a Strong's-tagged gospel sit inside \wj: the opening marker keeps
// its "+" like the closing one, or TeX reads the rest of the book as the word.
TEST(Stylesheet, EmitterKeepsThePlusOfNestedCharacterStyles) {
  auto wj = markweft::ParentElement::make("char", {{"style", "wj"}});
  // Passing wj as the parent is what makes w nested; wj itself has no character style around it
  // and gets no plus.
  auto w = markweft::ParentElement::make("char", {{"style", "w"}}, wj);
  std::ostringstream out;
  LMOXEmitter emit(out);
  emit.plusnested = true;
  emit.tag(*wj);
  emit.tag(*w);
  EXPECT_EQ(out.str(), "\\wj \\+w ");
}

}  // namespace
}  // namespace vellumix
