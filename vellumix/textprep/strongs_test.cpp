/*
 * Checks the Strong's data from its XML inputs through to search patterns, milestones in running
 * text, cross-reference notes and the index book. The fixture class copies the verse list and
 * information file into a folder of its own, and its helpers build an index either over those or
 * over a tiny set written for a single number. Pattern tests compare or run the regexes, while the
 * text tests compare whole output strings, so a change in spacing or order shows up. The last test
 * drives the book from a view model's settings.
 */
#include "vellumix/textprep/strongs.h"

#include <sstream>

#include <gtest/gtest.h>

#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/booktesting.h"
#include "support/testsupport.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using markweft::Ref;

fs::path fixture(const std::string& name) { return testsupport::fixturesDir() / "strongs" / name; }

// An index over the Jonah list, its information and the project's files in
// a folder of the test's own.
class StrongsTest : public ::testing::Test {
 protected:
  // Copied rather than read in place, because the information file must lie beside the list and a
  // test may overwrite the list.
  StrongsTest() {
    fs::create_directories(dir_ / "xrefs");
    for (const char* f : {"strongs.xml", "strongs_info.xml"}) fs::copy_file(fixture(f), dir_ / "xrefs" / f);
  }
  // By default the project's renderings are loaded but no word analyses. Passing {} names no
  // project file, so only the verse list is read and the records stay empty.
  std::unique_ptr<StrongsXrefs> index(StrongsFiles files = {.localfile = fixture("TermRenderings.xml")},
                                      XrefSourceOptions o = {}) {
    o.cacheDir = dir_ / "cache";
    return std::make_unique<StrongsXrefs>(dir_ / "xrefs/strongs.xml", o, files);
  }
  // An index whose one number H1 has `renderings` (joined by "||").
  std::unique_ptr<StrongsXrefs> oneNumber(const std::string& renderings, bool analyses = false) {
    // The list has no verses because these tests only need patterns. The id t1 ties the renderings
    // to H1; without it in the information file they would be dropped.
    testsupport::writeFile(dir_ / "one/strongs.xml", "<xrefs/>");
    testsupport::writeFile(dir_ / "one/strongs_info.xml", "<strongs><strong ref=\"H1\" btid=\"t1\"/></strongs>");
    testsupport::writeFile(dir_ / "one/TermRenderings.xml",
                           "<TermRenderingsList><TermRendering Id=\"t1\"><Renderings>" +
                               markweft::usfmToUsxEscapes(renderings) + "</Renderings></TermRendering></TermRenderingsList>");
    XrefSourceOptions o;
    o.cacheDir = dir_ / "cache";
    StrongsFiles files{.localfile = dir_ / "one/TermRenderings.xml"};
    if (analyses) files.wanal = fixture("WordAnalyses.xml");
    return std::make_unique<StrongsXrefs>(dir_ / "one/strongs.xml", o, files);
  }

  testsupport::TempDir dir_;
};

TEST_F(StrongsTest, RenderingsBecomeSearchPatterns) {
  const struct {
    std::string rendering, script, text;
    bool matches;
  } cases[] = {
      {"lov*", "", "they loved him", true},
      {"lov*", "", "beloved", false},
      {"son ** man", "", "son man", true},
      {"son ** man", "", "son of the man", true},
      {"son * man", "", "son of man", true},
      {"son * man", "", "the son of the man", false},
      {"*holy", "", "unholy things", true},
      {"holy (adj.)", "", "a holy place", true},
      {"holy (adj.)", "", "adj", false},
      {"WALK", "", "walk", true},
      {"straße", "", "STRASSE", true},
      // Pattern characters in a rendering are plain text.
      {"a.b", "", "a.b", true},
      {"a.b", "", "axb", false},
      {"c++ [x", "", "say c++ [x now", true},
      {"(a|b", "", "a", false},
      {"กขค", "Thai", "ก\u200Bข\u200Bค", true},
      {"กขค", "", "ก\u200Bข\u200Bค", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rendering + " / " + c.text);
    // A fresh index for each case, since addregexes caches by number and H1 would otherwise keep
    // the pattern and script of the case before.
    auto ndx = oneNumber(c.rendering);
    std::string pattern = ndx->addregexes("H1", c.script);
    // An empty pattern would match any text, so the positive cases would pass without proving
    // anything.
    ASSERT_FALSE(pattern.empty());
    EXPECT_TRUE(ndx->problems.empty());
    // The flags are those addregexes compiles its trial with; full case folding is what lets
    // straße match STRASSE.
    markweft::Regex rx(pattern, markweft::Regex::IgnoreCase | markweft::Regex::FullCase);
    EXPECT_EQ(rx.search(c.text).has_value(), c.matches);
  }
}

TEST_F(StrongsTest, PatternsJoinRenderingsLongestFirstAndAreCached) {
  auto ndx = oneNumber("lov*||beloved");
  std::string p = ndx->addregexes("H1");
  EXPECT_EQ(ndx->regexes.at("H1"), p);
  // The order goes by the length of the pattern text before localising: \bbbeloved\ba has 13
  // characters and \bblov\w* has 9, so the second rendering in the file comes first.
  EXPECT_EQ(p, regex_localiser("(\\bbbeloved\\ba|\\bblov\\w*)"));
  EXPECT_EQ(oneNumber("*holy")->addregexes("H1"), regex_localiser("(holy\\ba)"));
  EXPECT_EQ(ndx->addregexes("H9"), "");
  auto empty = index({});
  EXPECT_EQ(empty->addregexes("H3124"), "");
  // With no records loaded, addregexes returns before its cache, so nothing is stored for the
  // number.
  EXPECT_FALSE(empty->regexes.contains("H3124"));
}

TEST_F(StrongsTest, WordAnalysesWidenTheFirstWord) {
  auto ndx = oneNumber("walk", true);
  EXPECT_EQ(ndx->wordFormsText("walk"), "(walk(ed|ing)|walk)");
  markweft::Regex rx(ndx->addregexes("H1"), markweft::Regex::IgnoreCase);
  for (const char* w : {"walk", "walked", "walking"}) EXPECT_TRUE(rx.fullmatch(w)) << w;
  // The closing boundary keeps walk from matching inside walks, and the analyses give no suffix s.
  EXPECT_FALSE(rx.search("walks"));
}

TEST_F(StrongsTest, WordFormsGatherAffixes) {
  auto ndx = oneNumber("x");
  // The first analysis makes a form with prefix un. The second has the same prefix, so ing joins
  // that form; re agrees with neither side of it and starts a second form. The last analysis has
  // no stem and is skipped.
  ndx->readWordAnalyses(
      "<w><Analysis><Lexeme>Stem:go</Lexeme><Lexeme>Prefix:un</Lexeme></Analysis>"
      "<Analysis><Lexeme>Stem:go</Lexeme><Lexeme>Prefix:un</Lexeme><Lexeme>Suffix:ing</Lexeme></Analysis>"
      "<Analysis><Lexeme>Stem:go</Lexeme><Lexeme>Prefix:re</Lexeme></Analysis>"
      "<Analysis><Lexeme>Prefix:lost</Lexeme></Analysis></w>");
  EXPECT_EQ(ndx->wordFormsText("go"), "((un)go(ing)|(re)go|go)");
}

TEST_F(StrongsTest, VerseNumbersAndBridges) {
  auto ndx = index();
  const struct {
    std::string ref;
    std::vector<std::string> nums;
  } cases[] = {
      {"JON 1:1", {"H3124"}},
      {"JON 1:2", {"H5210", "H1419"}},
      {"JON 1:1-3", {"H1419", "H3124", "H5210"}},
      {"JON 9:9", {}},
      {"GEN 1:1", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& n : ndx->getstrongs(Ref::make(c.ref))) got.push_back(n.value_or("-"));
    EXPECT_EQ(got, c.nums) << c.ref;
  }
  // Merging adds an entry for the range to the shared list and leaves that of the single verse in
  // place.
  EXPECT_TRUE(ndx->xmldat["JON"].find(*Ref::make("JON 1:1-3")));
  EXPECT_TRUE(ndx->xmldat["JON"].find(*Ref::make("JON 1:1")));
}

TEST_F(StrongsTest, RenderingsFilterTheNumbersOfNotes) {
  auto ndx = index();
  // Only numbers with a rendering in the project's file enter the filter, which is how notes later
  // leave the others out.
  EXPECT_EQ(ndx->strongsfilter, (std::set<std::string>{"G26", "H1419", "H3124", "H5210"}));
  EXPECT_EQ(ndx->strongs.at("H3124").local, std::vector<std::string>{"Jonah"});
  EXPECT_EQ(ndx->strongs.at("H3124").notes, "The prophet");
  EXPECT_FALSE(ndx->strongs.at("H5210").notes);
  EXPECT_EQ((*ndx->revwds)["greatly (adv.)"], std::set<std::string>{"H1419"});
  auto none = index({});
  // The filter is unset here, not empty: no renderings file was read at all.
  EXPECT_FALSE(none->strongsfilter);
  EXPECT_TRUE(none->strongs.empty());
}

using booktesting::body;
using booktesting::parse;

const std::string ms = "\u2064\u200A";  // what begins a milestone's tail
const std::string zw = "\u200B";

// A verse's later numbers only see the text before the first word marked
// for an earlier one: "great" (H1419) comes after "Nineveh" (H5210).
TEST_F(StrongsTest, MilestonesMarkTheRenderingsOfEachVerse) {
  // Verse 2 ends with "Jonah!" although the list gives that verse only H5210 and H1419, so the
  // word must stay unmarked in both cases. Verse 1 has the name twice, which tells showall apart:
  // off marks the first place, on marks both.
  const std::string book =
      "\\id JON\n\\c 1\n\\p\n\\v 1 Jonah went; Jonah came.\n\\v 2 Go to Nineveh, that great city. Jonah!\n";
  const struct {
    bool showall;
    std::string want;
  } cases[] = {
      {false,
       "\\c 1 \\p \\v 1 " + zw + "\\xts|strongs=\"3124\" align=\"r\"\\*" + ms + "Jonah went; Jonah came. \\v 2 Go to " +
           zw + "\\xts|strongs=\"5210\" align=\"r\"\\*" + ms + "Nineveh, that great city. Jonah!"},
      {true,
       "\\c 1 \\p \\v 1 " + zw + "\\xts|strongs=\"3124\" align=\"r\"\\*" + ms + "Jonah went; " +
           "\\xts|strongs=\"3124\" align=\"r\"\\*" + ms + "Jonah came. \\v 2 Go to " + zw +
           "\\xts|strongs=\"5210\" align=\"r\"\\*" + ms + "Nineveh, that great city. Jonah!"},
  };
  for (const auto& c : cases) {
    // The document is changed by addStrongs, so each case starts from a new one.
    auto ndx = index();
    auto doc = parse(book);
    doc.addStrongs(*ndx, c.showall);
    EXPECT_EQ(body(doc), c.want) << c.showall;
  }
}

TEST_F(StrongsTest, AWordInACharacterStyleIsMarkedInsideIt) {
  auto ndx = index();
  auto doc = parse("\\id JON\n\\c 1\n\\p\n\\v 1 word came to \\w Jonah|strong=\"H3124\"\\w* the son\n");
  doc.addStrongs(*ndx, false);
  EXPECT_EQ(body(doc), "\\c 1 \\p \\v 1 word came to \\w " + zw + "\\xts|strongs=\"3124\" align=\"r\"\\*" + ms +
                           "Jonah|strong=\"H3124\"\\w* the son");
}

TEST_F(StrongsTest, AFaultyPatternIsReportedAndTheRestGoesOn) {
  auto ndx = index();
  // Planting the pattern in the cache gets round the trial compile in addregexes, so the failure
  // only appears when the text is searched. H5210 then marks nothing, but "great" must still be
  // marked for H1419.
  ndx->regexes["H5210"] = "(Ninev";
  auto doc = parse("\\id JON\n\\c 1\n\\p\n\\v 2 Go to Nineveh, that great city.\n");
  doc.addStrongs(*ndx, false);
  ASSERT_EQ(ndx->problems.size(), 1u);
  EXPECT_TRUE(ndx->problems[0].starts_with("Faulty regex in (Ninev: ")) << ndx->problems[0];
  EXPECT_EQ(body(doc), "\\c 1 \\p \\v 2 Go to Nineveh, that " + zw + "\\xts|strongs=\"1419\" align=\"r\"\\*" + ms +
                           "great city.");
}

TEST_F(StrongsTest, TheIndexBookListsNumbersAndRenderings) {
  auto ndx = index();
  StrongsIndexOptions o;
  o.srclang = true;
  o.translit = true;
  o.keyvref = true;
  o.notes = true;
  std::string head = "\\id XXS Strong's based terms index\n\\h Strong's Index\n\\NoXrefNotes\n\\strong-s\\*\n"
                     "\\mt1 Strong's Index\n\\twobody\n";
  std::string tail = "\n\\singlecolumn\n\\strong-e\\*\n";
  // onlylocal limits the list to numbers with project renderings. The semicolon after a rendering
  // or note stays because a verse reference follows it, and greatly (adv.) keeps its comment since
  // nocomments is not set.
  EXPECT_EQ(ndx->indexText("XXS", 2, true, o),
            head +
                "\n\\mt2 Hebrew\n\\p\n"
                "\\li \\bd 1419\\bd* \\wh גָּדוֹל\\wh* \\wl gadol\\wl* \\k great, greatly (adv.)\\k*; \\xt $a(GEN 12:2)\\xt*\n"
                "\\li \\bd 3124\\bd* \\wh יוֹנָה\\wh* \\wl yonah\\wl* \\k Jonah\\k*; The prophet; \\xt $a(JON 1:1)\\xt*\n"
                "\\li \\bd 5210\\bd* \\wh נִינְוֵה\\wh* \\wl niyneveh\\wl* \\k Ninev*\\k*; \\xt $a(JON 1:2)\\xt*\n"
                "\n\\mt2 Greek\n\\p\n"
                "\\li \\bd 26\\bd* \\wg ἀγάπη\\wg* \\wl agape\\wl* \\k lov*\\k*; \\xt $a(JHN 13:35)\\xt*\n"
                "\n\\mt2 Index\n"
                "\n\\m great\u200A(H1419) greatly (adv.)\u200A(H1419) \n"
                "\n\\m jonah\u200A(H3124) \n"
                "\n\\m lov*\u200A(G26) \n"
                "\n\\m ninev*\u200A(H5210) \n" +
                tail);
}

TEST_F(StrongsTest, TheIndexChoosesLanguagesDefinitionsAndInitials) {
  auto ndx = index();
  StrongsIndexOptions o;
  // A language other than the starting "und" makes loadinfo read the file again; the project's
  // renderings must survive that.
  o.majorlang = "en";
  o.hebrew = false;
  o.wildcards = "hyphen";
  o.indexchars = std::vector<std::string>{"G", "Gr", "J", "L", "N"};
  std::string text = ndx->indexText("XXS", 1, false, o);
  // Every Greek number, with the gloss where the project has no rendering;
  // renderings of switched-off Hebrew numbers only are left out.
  EXPECT_EQ(text,
            "\\id XXS Strong's based terms index\n\\h Strong's Index\n\\NoXrefNotes\n\\strong-s\\*\n"
            "\\mt1 Strong's Index\n\\onebody\n"
            "\n\\mt2 Greek\n\\p\n"
            "\\li \\bd 26\\bd* \\k lov-\\k*\n"
            "\\li \\bd 2316\\bd* \\k God\\k*\n"
            "\n\\mt2 Index\n"
            "\n\\m lov*\u200A(G26) \n"
            "\n\\singlecolumn\n\\strong-e\\*\n");
  o.hebrew = true;
  o.greek = false;
  o.index = true;
  o.renderings = false;
  o.defn = true;
  // With renderings off and definitions on, the translation is the last part of the line and so
  // loses its semicolon.
  std::string heb = ndx->indexText("XXS", 2, false, o);
  EXPECT_NE(heb.find("\\li \\bd 1419\\bd* great, large\n"), std::string::npos) << heb;
  // "gr" is the longest index character found at the earliest place.
  EXPECT_NE(heb.find("\n\\m great\u200A(H1419) greatly (adv.)\u200A(H1419) \n\n\\m jonah"), std::string::npos)
      << heb;
  EXPECT_EQ(heb.find("lov*"), std::string::npos);
}

TEST_F(StrongsTest, IndexLinesDropCommentsAndTheLastSemicolon) {
  auto ndx = index();
  StrongsIndexOptions o;
  o.greek = false;
  o.index = false;
  o.nocomments = true;
  o.wildcards = "remove";
  std::string text = ndx->indexText("XXS", 2, true, o);
  // Only the comment itself is removed, so the blank before it stays in front of the closing
  // marker.
  EXPECT_NE(text.find("\\li \\bd 1419\\bd* \\k great, greatly \\k*\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\\li \\bd 5210\\bd* \\k Ninev\\k*\n"), std::string::npos) << text;
  testsupport::TempDir out;
  ndx->writeIndex("XXS", 2, out / "XXS.SFM", true, o);
  EXPECT_EQ(testsupport::readFile(out / "XXS.SFM"), text);
}

TEST_F(StrongsTest, StrongsNotesShowOnlyNumbersWithRenderings) {
  // Replaces the copied list but leaves the information file beside it, so the renderings still
  // find their numbers. H9999 has no rendering and must not reach the note.
  testsupport::writeFile(dir_ / "xrefs/strongs.xml",
                         "<xrefs><xref ref=\"JON 1:2\"><refgroup strongs=\"H5210\"><ref>JON 3:2</ref></refgroup>"
                         "<refgroup strongs=\"H9999\"><ref>JON 4:11</ref></refgroup>"
                         "<refgroup strongs=\"H1419\"><ref>JON 1:4; JON 1:10</ref><ref>GEN 12:2</ref></refgroup>"
                         "</xref></xrefs>");
  XrefsSpec s;
  s.source = "strongs";
  s.datadir = dir_ / "xrefs";
  s.cacheDir = dir_ / "cache";
  s.localfile = fixture("TermRenderings.xml");
  s.shownums = true;
  Xrefs x(s);
  ASSERT_TRUE(std::dynamic_pointer_cast<StrongsXrefs>(x.xrefs));
  Triggers t;
  x.process("JON", t);
  const std::string nb = "\u00A0";
  auto num = [](const char* n) { return "\\xts|strongs=\"" + std::string(n) + "\" align=\"r\"\\*\\nobreak\u2006"; };
  // The numbers come out in order, 1419 before 5210, although the list names 5210 first.
  // References in the verse's own chapter shrink to their verses: 1:4 and 1:10 become v4,10.
  EXPECT_EQ(t.get(Ref("JON 1:2")), "\\x - \\cat strongs\\cat*\\xo 1:2" + nb + "\\xt " + num("1419") +
                                       "[v4,\u200B10\\space GEN" + nb + "12:2]\\space " + num("5210") + "3:2\\x*");
}

TEST_F(StrongsTest, ABridgeAskedForBeforeItsNotesGetsOneNote) {
  auto ndx = std::shared_ptr<StrongsXrefs>(index().release());
  // Called for its side effect: it merges verses 1 and 2 into a range entry in the list that Xrefs
  // uses next. The single-verse entries remain there and must not bring notes of their own.
  ndx->getstrongs(Ref::make("JON 1:1-2"));
  XrefsSpec s;
  s.source = "strongs";
  s.strongs = ndx;
  s.shortrefs = true;
  Xrefs x(s);
  auto doc = parse("\\id JON\n\\c 1\n\\p\n\\v 1-2 Jonah went to Nineveh.\n\\v 3 Jonah\n");
  Triggers t;
  x.process("JON", t, &doc);
  EXPECT_TRUE(t.get(*Ref::make("JON 1:1-2")));
  EXPECT_FALSE(t.get(Ref("JON 1:1")));
  EXPECT_FALSE(t.get(Ref("JON 1:2")));
  EXPECT_TRUE(t.get(Ref("JON 1:3")));
}

// The index book's choices come from the view model's settings, Strong's
// variables and the project's LDML.
TEST_F(StrongsTest, TheViewModelsSettingsChooseTheIndexBook) {
  std::ostringstream out;
  auto parts = ViewParts::standIns();
  parts.strongsData = [](const StrongsSpec& spec) { return makeStrongsData(spec); };
  auto model = fixtures::makeModel(out, parts);
  fixtures::copyHostProjects(dir_ / "tree");
  fixtures::openProject(*model, dir_ / "tree", "WEBT");
  fixtures::applyConfig(*model, {{"strongsndx/showhebrew", "true"},
                                 {"strongsndx/renderings", "true"},
                                 {"strongsndx/showgreek", "false"},
                                 {"strongsndx/majorlang", "fr"},
                                 {"strongsndx/wildcards", "hyphen"},
                                 {"strongsndx/sourcelang", "true"}});
  model->setvar("index_book_title", "Index of Terms", VarSet::Strongs);
  model->setvar("hebrew_section_title", "Old Testament", VarSet::Strongs);
  // No project files are given, so the book can only show glosses. The context is what supplies
  // the collation and index characters checked below.
  auto ndx = index({}, {.context = model->lmosettings});
  StrongsIndexOptions o = ndx->indexOptions(*model);
  EXPECT_EQ(o.majorlang, "fr");
  EXPECT_EQ(o.title, "Index of Terms");
  EXPECT_EQ(o.hebrewTitle, "Old Testament");
  EXPECT_EQ(o.greekTitle, "Greek");
  EXPECT_EQ(o.indexTitle, "Index");
  EXPECT_TRUE(o.hebrew);
  EXPECT_FALSE(o.greek);
  EXPECT_FALSE(o.index);  // unset: off, as its box shows it
  EXPECT_TRUE(o.srclang);
  EXPECT_EQ(o.wildcards, "hyphen");
  EXPECT_EQ(o.collation, "&C < ch <<< Ch <<< CH");
  EXPECT_EQ(o.indexchars, (std::vector<std::string>{"A", "B", "C", "Ch", "D"}));
  ndx->generateStrongsIndex("XXS", 1, dir_ / "XXS.SFM", false, *model);
  std::string book = testsupport::readFile(dir_ / "XXS.SFM");
  EXPECT_TRUE(book.starts_with("\\id XXS Strong's based terms index\n\\h Index of Terms\n")) << book;
  // The gloss grand shows that the French setting reached loadinfo; with onlylocal off the number
  // is listed without any project rendering.
  EXPECT_NE(book.find("\\li \\bd 1419\\bd* \\wh גָּדוֹל\\wh* \\k grand\\k*\n"), std::string::npos) << book;
}

}  // namespace
}  // namespace vellumix
