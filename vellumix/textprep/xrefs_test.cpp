/*
 * Tests that cross-reference lists turn into the expected trigger notes. Most tests write a small
 * list into a temporary folder, build an `Xrefs` over it, let it fill a `Triggers`, and compare
 * the text verse by verse or as the whole trigger file. A few go below that path and use the list
 * source, the remapper or the entry merging directly. The list must be on disk before the `Xrefs`
 * or source object is made, because loading happens during construction. Expected notes are
 * spelled out to the character, including no-break and zero-width spaces, so a change of
 * separators in the generator shows up here.
 */
#include "vellumix/textprep/xrefs.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using markweft::Ref;

const std::string nb = "\u00A0";

// A note as the generator writes it.
std::string note(const std::string& label, const std::string& refs) {
  return "\\x - \\cat strongs\\cat*\\xo " + label + nb + "\\xt " + refs + "\\x*";
}

Usfm parse(const std::string& text) {
  auto doc = Usfm::readfile(markweft::Source::text(text), {.informat = "usfm"});
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// Googletest makes a new fixture object for each test, so lists and cached parse results of one
// test do not reach another. Within a test the cache folder is shared by the sources it makes,
// which the test of edited lists relies on.
class XrefsTest : public ::testing::Test {
 protected:
  // Writes a list into the data folder.
  fs::path list(const std::string& name, const std::string& text) {
    fs::path p = data_ / name;
    testsupport::writeFile(p, text);
    return p;
  }
  // Both folders are set explicitly because empty ones would mean the program's own list folder
  // and the user's real cache.
  XrefsSpec spec(std::string source = "standard") {
    XrefsSpec s;
    s.source = std::move(source);
    s.datadir = data_;
    s.cacheDir = dir_ / "cache";
    s.prjdir = dir_ / "project";
    return s;
  }
  // For tests that construct a list source themselves instead of going through `Xrefs`; it points
  // at the same cache folder as `spec`.
  XrefSourceOptions sourceOpts() {
    XrefSourceOptions o;
    o.cacheDir = dir_ / "cache";
    return o;
  }
  // The notes of one book as its trigger file would hold them.
  std::string notes(Xrefs& x, const std::string& bk, Usfm* usfm = nullptr) {
    Triggers t;
    x.process(bk, t, usfm);
    return triggersText(t, bk);
  }

  // Must stay declared before `data_`, whose initialiser uses it: members are initialised in order
  // of declaration.
  testsupport::TempDir dir_;
  fs::path data_ = dir_ / "xrefs";
};

TEST_F(XrefsTest, TheSourceNameTriesTheKnownExtensionsInOrder) {
  const struct {
    std::vector<std::string> present;
    std::string want;  // the extension of the list read, "" for none
  } cases[] = {
      {{".xre", ".xml", ".xrf"}, ".xre"},
      {{".xml", ".xrf"}, ".xml"},
      {{".xrf"}, ".xrf"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Clears the lists of the case before. Otherwise the ".xre" file of the first case would still
    // be there and win in the later ones.
    fs::remove_all(data_);
    // Each format names another verse, so the note tells which was read.
    const std::map<std::string, std::string> texts = {
        {".xre", "GEN 1:1|JHN 1:1\n"},
        {".xml", "<xrefs><xref ref=\"GEN 1:2\"><ref>JHN 1:2</ref></xref></xrefs>"},
        {".xrf", "GEN.1:3 JHN.1:3\n"}};
    for (const auto& e : c.present) list("standard" + e, texts.at(e));
    Xrefs x(spec());
    Triggers t;
    x.process("GEN", t);
    // The key verse alone identifies the format: 1:1 for ".xre", 1:2 for ".xml", 1:3 for ".xrf".
    // With no list the triggers stay empty, which is compared as "".
    std::string got = t.empty() ? "" : t.entries()[0].ref->str();
    EXPECT_EQ(got, c.want == ".xre" ? "GEN 1:1" : c.want == ".xml" ? "GEN 1:2" : c.want == ".xrf" ? "GEN 1:3" : "")
        << c.want;
  }
}

TEST_F(XrefsTest, ACustomListOfAnotherKindGivesNoNotes) {
  auto s = spec();
  s.custom = list("mine.txt", "GEN.1:1 JHN.1:1\n");
  Xrefs x(s);
  EXPECT_FALSE(x.xrefs);
  EXPECT_EQ(notes(x, "GEN"), "");
  // `Xrefs` takes its spec by value, so changing `s` here does not affect `x`. Only the extension
  // differs from the list above, which shows that the extension decides.
  s.custom = list("mine.xrf", "GEN.1:1 JHN.1:1\n");
  Xrefs y(s);
  EXPECT_EQ(notes(y, "GEN"), "\n\\AddTrigger GEN1.1\n" + note("1:1", "JHN" + nb + "1:1") + "\n\\EndTrigger\n");
}

// The size limit picks groups in file order, and the chosen ones are then shown in Bible book
// order. With size 3 the groups JHN, HEB and PSA are taken and printed as PSA, JHN, HEB; ISA, the
// fourth, appears only with size 9. Sizes 0 and 1 both give the first group.
TEST_F(XrefsTest, StandardListsShowAsManyGroupsAsAsked) {
  // The blank line and the line whose first field is no reference must add nothing, hence the
  // single trigger expected below.
  list("standard.xre", "GEN 1:1|JHN 1:1|HEB 11:3|PSA 33:6|ISA 42:5\n\nnot a reference|GEN 2:1\n");
  const struct {
    int size;
    std::string refs;
  } cases[] = {
      {1, "JHN" + nb + "1:1"},
      {0, "JHN" + nb + "1:1"},
      {3, "PSA" + nb + "33:6; JHN" + nb + "1:1; HEB" + nb + "11:3"},
      {9, "PSA" + nb + "33:6; ISA" + nb + "42:5; JHN" + nb + "1:1; HEB" + nb + "11:3"},
  };
  for (const auto& c : cases) {
    auto s = spec();
    s.listsize = c.size;
    Xrefs x(s);
    Triggers t;
    x.process("GEN", t);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", c.refs)) << c.size;
  }
}

TEST_F(XrefsTest, FileListsShowAsManyReferencesAsAsked) {
  list("standard.xrf", "GEN.1:1 PSA.33:6 JHN.1:1 HEB.11:3\n");
  const struct {
    int size;
    std::string refs;
  } cases[] = {
      {0, "PSA" + nb + "33:6"},
      {1, "PSA" + nb + "33:6"},
      {2, "PSA" + nb + "33:6; JHN" + nb + "1:1"},
      {5, "PSA" + nb + "33:6; JHN" + nb + "1:1; HEB" + nb + "11:3"},
  };
  for (const auto& c : cases) {
    auto s = spec();
    s.listsize = c.size;
    Xrefs x(s);
    Triggers t;
    x.process("GEN", t);
    EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", c.refs)) << c.size;
  }
}

TEST_F(XrefsTest, FileListLinesAreReadLeniently) {
  list("standard.xrf",
       "version = 2\n"
       "{GEN.1:1} JHN.1:1 nonsense JHN.1:2-3\n"
       "GEN.2:1 HEB.4:4 HEB.4:9 HEB.5:1\n"
       "garbage\n");
  auto s = spec();
  // Larger than the number of references on any line, so that whatever is absent from the notes
  // was dropped by the reader and not by the limit.
  s.listsize = 9;
  Xrefs x(s);
  Triggers t;
  x.process("GEN", t);
  // The unreadable token is skipped without losing those after it, and 1:1 joins 1:2-3 into one
  // range.
  EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", "JHN" + nb + "1:1-3"));
  // Within a book, verses of one chapter are parted by a comma and chapters by a semicolon, each
  // followed by a zero-width space (U+200B). Between books a semicolon and an ordinary space are
  // used.
  EXPECT_EQ(t.get(Ref("GEN 2:1")), note("2:1", "HEB" + nb + "4:4,\u200B9;\u200B5:1"));
  EXPECT_EQ(t.size(), 2u);
}

TEST_F(XrefsTest, AKeyRangeStaysOneKey) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"standard.xrf", "GEN.3:1-2 ROM.5:12\n"},
      {"standard.xre", "GEN 3:1-2|ROM 5:12\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Only the file of the current case may exist, since ".xre" is tried before ".xrf" and would
    // hide it.
    fs::remove(data_ / "standard.xrf");
    fs::remove(data_ / "standard.xre");
    list(c.file, c.text);
    Xrefs x(spec());
    Triggers t;
    x.process("GEN", t);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.entries()[0].ref->str(), "GEN 3:1-2");
    EXPECT_EQ(t.entries()[0].text, note("3:1-2", "ROM" + nb + "5:12"));
  }
}

// Output joins JHN 1:1-2 and JHN 1:3 into 1:1-3. That joining must work on a copy: a second run
// has to give the same note, and the stored first entry must still read 1:1-2.
TEST_F(XrefsTest, MakingNotesLeavesTheLoadedListAsItWas) {
  list("standard.xrf", "GEN.1:1 JHN.1:1-2 JHN.1:3\n");
  auto s = spec();
  s.listsize = 2;
  Xrefs x(s);
  for (int run = 0; run < 2; ++run) {
    Triggers t;
    x.process("GEN", t);
    EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", "JHN" + nb + "1:1-3"));
  }
  // The cast to a reference throws if another kind of source was chosen. Indexing the map creates
  // an empty book when it is absent, which the size check then catches.
  auto& data = dynamic_cast<XrefFileXrefs&>(*x.xrefs).xrefdat["GEN"];
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data.slots()[0].value[0].str(), "JHN 1:1-2");
}

TEST_F(XrefsTest, TheBookFilterDropsReferencesAndEmptyNotes) {
  list("standard.xrf", "GEN.1:1 JHN.1:1 HEB.11:3\nGEN.1:2 PSA.33:6\n");
  auto s = spec();
  s.listsize = 9;
  s.filters = std::set<std::string>{"GEN", "JHN", "HEB"};
  // Leaves GEN and JHN. GEN 1:1 thus loses only HEB 11:3, while GEN 1:2 loses its sole reference
  // and must get no trigger at all.
  s.filters->erase("HEB");
  Xrefs x(s);
  Triggers t;
  x.process("GEN", t);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", "JHN" + nb + "1:1"));
}

// GEN 1:1 loses its whole group and gets no note. GEN 1:2 loses its group but keeps JHN 1:1, with
// no leftover separator or bracket from the emptied group.
TEST_F(XrefsTest, AGroupLeftEmptyByTheBookFilterShowsNothing) {
  list("standard.xml",
       "<xrefs>\n"
       " <xref ref=\"GEN 1:1\"><refgroup strongs=\"H1\"><ref>HEB 11:3</ref><ref>PSA 33:6</ref></refgroup></xref>\n"
       " <xref ref=\"GEN 1:2\"><refgroup strongs=\"H1\"><ref>HEB 11:3</ref></refgroup><ref>JHN 1:1</ref></xref>\n"
       "</xrefs>\n");
  auto s = spec();
  s.filters = std::set<std::string>{"GEN", "JHN"};
  Xrefs x(s);
  Triggers t;
  x.process("GEN", t);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.get(Ref("GEN 1:2")), note("1:2", "JHN" + nb + "1:1"));
}

// The list size is 1, but it counts per verse: 4, 5 and 6 each give one reference to the bridge's
// note. JHN 1:4 and 1:5 then join into 1:4-5, followed by HEB 1:6. Verse 7 lies outside the bridge
// and keeps its own note.
TEST_F(XrefsTest, ABridgeGathersTheNotesOfItsVerses) {
  list("standard.xrf", "GEN.1:4 JHN.1:4\nGEN.1:5 JHN.1:5\nGEN.1:6 HEB.1:6\nGEN.1:7 HEB.1:7\n");
  auto book = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3 c\n\\v 4-6 d\n\\v 7 e\n");
  for (bool shortrefs : {true, false}) {
    auto s = spec();
    s.shortrefs = shortrefs;
    Xrefs x(s);
    Triggers t;
    x.process("GEN", t, &book);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.entries()[0].text,
              note(shortrefs ? "4-6" : "1:4-6", "JHN" + nb + "1:4-5; HEB" + nb + "1:6"));
    EXPECT_EQ(t.get(Ref("GEN 1:7")), note(shortrefs ? "7" : "1:7", "HEB" + nb + "1:7"));
  }
}

TEST_F(XrefsTest, RightToLeftNotesSeparateBooksWithTheArabicSemicolon) {
  list("standard.xrf", "GEN.1:1 JHN.1:1 HEB.11:3\n");
  auto s = spec();
  s.rtl = true;
  s.listsize = 2;
  Xrefs x(s);
  Triggers t;
  x.process("GEN", t);
  EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", "JHN" + nb + "1:1\u061B HEB" + nb + "11:3"));
}

TEST_F(XrefsTest, NotesAreAppendedToThoseAlreadyThere) {
  list("standard.xrf", "GEN.1:1 JHN.1:1\n");
  Xrefs x(spec());
  Triggers t;
  // Text already held for the verse stays in front, and the note follows it with no separator.
  t.add(Ref::make("GEN 1:1"), "first");
  x.process("GEN", t);
  EXPECT_EQ(t.get(Ref("GEN 1:1")), "first" + note("1:1", "JHN" + nb + "1:1"));
}

// Covers sorting and shortening together. H430 comes before H7307 although the file has them the
// other way round, and only the group with several references is bracketed. Seen from GEN 1:2, GEN
// 1:3 shrinks to "v3" and GEN 8:1 to "8:1", while PSA keeps its book name. The verse with an
// unknown element and the one with an unreadable key give nothing, so two triggers remain.
TEST_F(XrefsTest, XmlListsWrapStylesGroupsAndNumbers) {
  list("standard.xml",
       "<xrefs>\n"
       " <xref ref=\"GEN 1:1\"><ref style=\"crossref\">JHN 1:1</ref><ref>GEN 2:4</ref></xref>\n"
       " <xref ref=\"GEN 1:2\"><refgroup strongs=\"H7307\"><ref>GEN 8:1</ref><ref>PSA 104:30</ref></refgroup>"
       "<refgroup strongs=\"H430\"><ref>GEN 1:3</ref></refgroup></xref>\n"
       " <xref ref=\"GEN 1:3\"><other/></xref>\n"
       " <xref ref=\"nowhere\"><ref>GEN 1:1</ref></xref>\n"
       "</xrefs>\n");
  for (bool shownums : {false, true}) {
    auto s = spec();
    s.shownums = shownums;
    Xrefs x(s);
    Triggers t;
    x.process("GEN", t);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.get(Ref("GEN 1:1")), note("1:1", "\\+xti 2:4; JHN" + nb + "1:1\\+xti*"));
    // The milestone carries the number without its letter, so H430 becomes "430". With `shownums`
    // off it vanishes together with the spacing after it.
    std::string n430 = shownums ? "\\xts|strongs=\"430\" align=\"r\"\\*\\nobreak\u2006" : "";
    std::string n7307 = shownums ? "\\xts|strongs=\"7307\" align=\"r\"\\*\\nobreak\u2006" : "";
    EXPECT_EQ(t.get(Ref("GEN 1:2")),
              note("1:2", n430 + "v3\\space " + n7307 + "[8:1\\space PSA" + nb + "104:30]"));
  }
}

// The bridge covers 4 to 6, but the list has only 4 and 6; the missing verse 5 must not disturb
// the merge.
TEST_F(XrefsTest, XmlBridgesAreLabelledAndKeyedOnce) {
  list("standard.xml",
       "<xrefs><xref ref=\"GEN 1:4\"><ref>JHN 1:4</ref></xref><xref ref=\"GEN 1:6\"><ref>HEB 1:6</ref></xref>"
       "<xref ref=\"GEN 1:7\"><ref>HEB 1:7</ref></xref></xrefs>");
  auto book = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 4-6 d\n\\v 7 e\n");
  auto s = spec();
  s.shortrefs = true;
  Xrefs x(s);
  for (int run = 0; run < 2; ++run) {  // the merged data stays right for a second book of the job
    Triggers t;
    x.process("GEN", t, &book);
    ASSERT_EQ(t.size(), 2u);
    // Verse 7 comes first because merging puts the bridge under a new key at the end of the list
    // and removes the keys of its single verses.
    EXPECT_EQ(t.entries()[0].ref->str(), "GEN 1:7");
    EXPECT_EQ(t.entries()[1].text, note("4-6", "JHN" + nb + "1:4; HEB" + nb + "1:6"));
  }
}

TEST_F(XrefsTest, AnEditedListIsReadAgain) {
  fs::path p = list("standard.xrf", "GEN.1:1 JHN.1:1\n");
  EXPECT_EQ(XrefFileXrefs(p, sourceOpts()).xrefdat["GEN"].size(), 1u);
  // The new text is longer, so the file size changes even if both writes fall within one tick of
  // the file system's clock.
  testsupport::writeFile(p, "GEN.1:1 JHN.1:1\nGEN.1:2 JHN.1:2\n");
  EXPECT_EQ(XrefFileXrefs(p, sourceOpts()).xrefdat["GEN"].size(), 2u);
  // Another list of the same name elsewhere is not served from the first's cache.
  fs::path other = dir_ / "elsewhere" / "standard.xrf";
  testsupport::writeFile(other, "EXO.1:1 JHN.1:1\n");
  XrefFileXrefs o(other, sourceOpts());
  // `contains` is used because indexing would itself create the book.
  EXPECT_FALSE(o.xrefdat.contains("GEN"));
  EXPECT_EQ(o.xrefdat["EXO"].size(), 1u);
}

TEST_F(XrefsTest, ReferencesAreRemappedThroughTheProjectsVersification) {
  // A project numbered as the base versification, without mappings of its own.
  fs::path vrs = dir_ / "project/plain.vrs";
  // Each pair gives a chapter and its last verse, so chapter 1 ends at verse 16. English numbering
  // has 17 verses there, which is why JON 2:1 becomes JON 1:17 below while JON 3:1 stays.
  testsupport::writeFile(vrs, "JON 1:16 2:11 3:10 4:11\n");
  XrefRemapper remap(vrs);
  EXPECT_EQ(remap(Ref::make("JON 2:1"))->str(), "JON 1:17");
  EXPECT_EQ(remap(Ref::make("JON 3:1"))->str(), "JON 3:1");
  XrefRemapper none(std::nullopt);
  EXPECT_EQ(none(Ref::make("JON 2:1"))->str(), "JON 2:1");
  XrefRemapper missing(dir_ / "project/none.vrs");
  EXPECT_EQ(missing(Ref::make("JON 2:1"))->str(), "JON 2:1");
}

// Two of the four added entries find a partner: H2 joins H2, and the unnumbered one joins the
// unnumbered one. G1 is new, and the H2 group cannot join the H2 reference list because their
// kinds differ, so 2 + 2 = 4 entries result. Sorting then puts the unnumbered entry first and G
// before H.
TEST_F(XrefsTest, EntriesMergeByStrongsNumber) {
  auto refs = [](const char* t) {
    XrefEntry e;
    e.refs = markweft::RefList(t);
    return e;
  };
  auto numbered = [&](const char* n, const char* t) {
    XrefEntry e = refs(t);
    e.strongs = n;
    return e;
  };
  XrefEntries list = {numbered("H2", "GEN 1:1"), refs("GEN 1:2")};
  XrefEntry group;
  group.isgroup = true;
  group.strongs = "H2";
  mergeEntries(list, {numbered("H2", "GEN 1:3"), refs("GEN 1:4"), numbered("G1", "MAT 1:1"), group});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].refs.str(), "GEN 1:1,3");
  EXPECT_EQ(list[1].refs.str(), "GEN 1:2,4");
  EXPECT_EQ(*list[2].strongs, "G1");
  EXPECT_TRUE(list[3].isgroup);
  sortEntries(list);
  EXPECT_FALSE(list[0].strongs);
  EXPECT_EQ(*list[1].strongs, "G1");
  EXPECT_EQ(*list[2].strongs, "H2");
}

// The sample lists the program ships are read as their formats say.
TEST(XrefsSamples, TheShippedListsGiveNotes) {
  testsupport::TempDir dir;
  const fs::path data = testsupport::sourceDir() / "data/xrefs";
  for (const char* name : {"sample.xrf", "sample.xre", "sample.xml", "strongs.xml"}) {
    XrefsSpec s;
    s.custom = data / name;
    // One cache folder serves all the lists, three of which differ only in their extension.
    s.cacheDir = dir / "cache";
    Xrefs x(s);
    ASSERT_TRUE(x.xrefs) << name;
    Triggers t;
    x.process("JON", t);
    EXPECT_FALSE(t.empty()) << name;
  }
}

// A real book with notes from a list and from checking questions.
TEST(XrefsJonah, TheTriggerFileOfABookHoldsListNotesAndQuestions) {
  // Follows a book through the whole chain. List notes and questions go into the same `Triggers`,
  // list first, so at JON 1:17 the cross-reference note stands before the question.
  testsupport::TempDir dir;
  auto book = Usfm::readfile(markweft::Source::path((testsupport::testdataDir() / "web-ebible/33-JONeng-web.usfm").string()));
  ASSERT_TRUE(book);
  XrefsSpec s;
  s.custom = testsupport::fixturesDir() / "xrefs/jonah.xrf";
  s.listsize = 2;
  s.cacheDir = dir / "cache";
  Xrefs x(s);
  Triggers t;
  x.process("JON", t, &*book);
  fs::path prj = dir / "project";
  // The questions must be at the path `kestroFile` gives before `kestro` runs.
  testsupport::writeFile(kestroFile(prj, "JON"), testsupport::readFile(testsupport::fixturesDir() / "xrefs/jonah-questions.xml"));
  kestro(t, "JON", prj, {.numberedQs = true, .showRefs = true}, &*book);
  outtriggers(t, "JON", dir / "JON.usfm.triggers");
  // JON 3:4 has only a question and was added after the list's notes, yet it stands before 3:5:
  // the file is in verse order, not in order of adding.
  EXPECT_EQ(testsupport::readFile(dir / "JON.usfm.triggers"),
            "\n\\AddTrigger JON1.1\n" + note("1:1", "2KI" + nb + "14:25") + "\n\\EndTrigger\n"
            "\n\\AddTrigger JON1.17\n" + note("1:17", "MAT" + nb + "12:40") +
            "\\ef - \\fr 1. (1:17) \\ft What swallowed Jonah?\\ef*\n\\EndTrigger\n"
            "\n\\AddTrigger JON2.9\n" + note("2:9", "PSA" + nb + "3:8") + "\n\\EndTrigger\n"
            "\n\\AddTrigger JON3.4\n\\ef - \\fr 2. (3:4) \\ft What did the people of Nineveh do?\\ef*\n\\EndTrigger\n"
            "\n\\AddTrigger JON3.5\n" + note("3:5", "MAT" + nb + "12:41; LUK" + nb + "11:32") + "\n\\EndTrigger\n"
            "\n\\AddTrigger JON4.2\n" + note("4:2", "EXO" + nb + "34:6; JOL" + nb + "2:13") + "\n\\EndTrigger\n");
}

}  // namespace
}  // namespace vellumix
