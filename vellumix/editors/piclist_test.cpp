/*
 * Pins the text format of the picture list and the operations on it, with the expected strings
 * written out. A list is typically read from text with readList, changed, and compared through
 * dump, which shows the stored fields in stored order, or through outLines, which shows the
 * written form; the two can differ in field order and in what is left out. Keys are generated, so
 * tests reach a picture through find or by its position. Lists have no model except where the
 * media default of a series matters.
 */
#include "vellumix/editors/piclist.h"

#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/model/view.h"
#include "vellumix/textprep/module.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Each picture as "anchor|caption|name=value ..." (fields other than anchor
// and caption in their order), in list order.
std::vector<std::string> dump(const Piclist& list) {
  std::vector<std::string> res;
  for (const auto* p : list.get_pics()) {
    std::string s = p->get("anchor") + "|" + p->get("caption") + "|";
    bool first = true;
    for (const auto& [k, v] : p->fields) {
      if (k == "anchor" || k == "caption") continue;
      if (!first) s += " ";
      first = false;
      s += k + "=" + p->get(k);
    }
    res.push_back(s);
  }
  return res;
}

Piclist readList(std::string_view text, bool diglot = false) {
  Piclist list(nullptr, diglot);
  list.read_piclist_text(text);
  return list;
}

TEST(Piclist, ImageIds) {
  // getFigureSources by default matches files to pictures by this id, so a change in these results
  // changes which files are found. Signs are replaced one by one and not merged: the blank and the
  // bracket in "Pic (1)" give two underscores.
  const struct {
    std::string_view name, want;
  } cases[] = {
      {"/figs/VX00123a.JPG", "vx00123"},   // series code, variant letter dropped
      {"abc_ok12345.tif", "ok12345"},      // any two letters starting with o, n or k
      {"ng00001b", "ng00001"},             // no extension
      {"zz12345.jpg", "zz12345"},          // not a series: the stem as it is
      {"My Pic (1)+a,b;c:d-e.f.png", "my_pic__1__a_b_c_d_e_f"},
      {"vx1234.jpg", "vx1234"},            // four digits are no series number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newBase(c.name), c.want);
  }
}

TEST(Piclist, ReadsBothLineForms) {
  // The fourth positional part goes to media, pgpos or loc by its value, as paw, tl and right
  // show. col*0.8 splits into size col and scale 0.8, while col*2 stays whole as the size. Empty
  // positional copy and ref are stored as empty fields, unlike an empty value in a pair.
  const struct {
    std::string_view line;
    bool diglot;
    std::string want;
  } cases[] = {
      {R"(GENL 1.1 Caption text|src="a.jpg" size="col")", false, "GEN 1.1|Caption text|src=a.jpg size=col"},
      {R"(GENL 1.1 Caption text|src="a.jpg" size="col")", true, "GENL 1.1|Caption text|src=a.jpg size=col"},
      // six parts: still pairs, taken from the last part only
      {R"(GEN 1.2 x|a|b|c|d|ref = "1:2" media="p")", false, "GEN 1.2|x|ref=1:2 media=p"},
      // seven parts: positional; the caption part replaces the text after the anchor
      {"GEN 1.3 old|a.jpg|col|paw|(c)|New caption|1:3", false,
       "GEN 1.3|New caption|src=a.jpg size=col copy=(c) ref=1:3 media=paw"},
      {"GEN 1.4 |a.jpg|col*0.8|tl||cap|1:4|x|both|2|extra", false,
       "GEN 1.4|cap|src=a.jpg size=col pgpos=tl copy= ref=1:4 x-xetex=x mirror=both scale=0.8 media=p"},
      {"GEN 1.5 |a.jpg|col*2|right|||", false, "GEN 1.5||src=a.jpg size=col*2 copy= ref= loc=right"},
      {R"(GEN 1.6 |src="")", false, "GEN 1.6||"},  // an empty value sets nothing
      {R"(GEN 1.7 |copy="(c=" alt="x")", false, "GEN 1.7||copy=(c= alt=x"},  // a value may end in "="
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(dump(readList(c.line, c.diglot)), std::vector<std::string>{c.want});
  }
}

TEST(Piclist, SkipsCommentsBlankLinesAndLinesWithoutAPlace) {
  // The literal is broken after the byte-order mark because the E of EXO is a hex digit and would
  // be read as part of the last escape. The line with GEN alone has no place and is dropped; the
  // RUT line loses its outer blanks and carriage return.
  Piclist list = readList("% a comment\n\n   \nGEN|src=\"a.jpg\"\nGEN  1.1|src=\"c.jpg\"\n  RUT 1.1 cap|src=\"b.jpg\"  \r\n"
                          "\xEF\xBB\xBF" "EXO 1.2 j|src=\"d.jpg\"\n");
  // Two blanks after the book code are what a person typing means by one;
  // a byte-order mark that opens a line (lists joined from files) is no
  // part of the book code.
  EXPECT_EQ(dump(list),
            (std::vector<std::string>{"GEN 1.1||src=c.jpg", "RUT 1.1|cap|src=b.jpg", "EXO 1.2|j|src=d.jpg"}));
}

TEST(Piclist, TheListsOwnFileKeepsWhatTheUserWrote) {
  testsupport::TempDir dir;
  fs::path file = dir / "P-Default.piclist";
  // The uneven blanks and the line "nonsense" are there to show that what belongs to no changed
  // picture comes back letter for letter.
  const std::string text =
      "% my pictures\n"
      "RUT 1.1 cap|src=\"b.jpg\"   size=\"col\"\n"
      "GEN  1.1 |src=\"c.jpg\"\n"
      "nonsense\n"
      "GEN 3.1 x|src=\"d.jpg\"\n";
  writeFile(file, text);
  Piclist list(nullptr);
  list.read_piclist(file);
  auto before = fs::last_write_time(file);
  list.out(file);
  EXPECT_EQ(readFile(file), text);
  EXPECT_EQ(fs::last_write_time(file), before) << "an unchanged list is not written";

  list.find({{"src", "d.jpg"}}).front()->set("caption", "y");
  list.erase(list.find({{"src", "b.jpg"}}).front()->key());
  Picture pic;
  pic.set("anchor", "GEN 2.1");
  pic.set("caption", "new");
  pic.set("src", "e.jpg");
  list.add_picture(std::move(pic));
  list.out(file);
  // The removed RUT line is gone and the edited line is written anew. The new picture is placed by
  // its reference, between 1.1 and 3.1, not at the end.
  EXPECT_EQ(readFile(file),
            "% my pictures\n"
            "GEN  1.1 |src=\"c.jpg\"\n"
            "nonsense\n"
            "GEN 2.1 new|src=\"e.jpg\"\n"
            "GEN 3.1 y|src=\"d.jpg\"\n");
  // Written elsewhere (a print folder's copy), the list is written whole.
  list.out(dir / "copy.piclist");
  EXPECT_EQ(readFile(dir / "copy.piclist"),
            "GEN 1.1 |src=\"c.jpg\"\nGEN 2.1 new|src=\"e.jpg\"\nGEN 3.1 y|src=\"d.jpg\"\n");
}

TEST(Piclist, ReadingCollapsesTheSamePicture) {
  // Anchor and src together decide; the caption has no part in it, so "two" is lost. The last
  // picture names GEN 1.1 only as its srcref and stays.
  Piclist list = readList(
      "GEN 1.1 one|src=\"a.jpg\"\n"
      "GEN 1.1 two|src=\"a.jpg\"\n"    // same anchor and src: the first stays
      "GEN 1.1 three|src=\"b.jpg\"\n"  // another src stays
      "GEN 1.2 four|src=\"c.jpg\" srcref=\"GEN 1.1\"\n");
  EXPECT_EQ(dump(list), (std::vector<std::string>{"GEN 1.1|one|src=a.jpg", "GEN 1.1|three|src=b.jpg",
                                                  "GEN 1.2|four|src=c.jpg srcref=GEN 1.1"}));
}

TEST(Piclist, WritesPairsInOrderAndLeavesDefaultsOut) {
  Piclist list(nullptr);
  // Scale is compared as a number: 1.000, 1 and 1.0 equal the default and are left out, 0.8 is
  // written, and "big", which is no number, is written as it stands.
  const struct {
    std::string anchor, scale, want;
  } cases[] = {
      {"GEN 1.1", "1.000", R"(GEN 1.1 |src="a.jpg" size="col")"},
      {"GEN 1.2", "1", R"(GEN 1.2 |src="a.jpg" size="col")"},
      {"GEN 1.3", "1.0", R"(GEN 1.3 |src="a.jpg" size="col")"},
      {"GEN 1.4", "0.8", R"(GEN 1.4 |src="a.jpg" size="col" scale="0.8")"},
      {"GEN 1.5", "big", R"(GEN 1.5 |src="a.jpg" size="col" scale="big")"},
  };
  for (const auto& c : cases) {
    Picture p;
    // Only the book and place are written, without the extra words. size is set before src, yet
    // src is written first: the writer has its own order.
    p.set("anchor", c.anchor + " extra words");
    p.set("size", std::string("col"));
    p.set("src", std::string("a.jpg"));
    p.set("scale", c.scale);
    p.set("loc", std::string("right"));  // never written
    p.set("disabled", true);
    list.set(std::move(p));
  }
  auto lines = list.outLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].want);
  EXPECT_TRUE(list.outLines({.skipkey = "disabled"}).empty());
  EXPECT_EQ(list.outLines({.bks = {"EXO"}}).size(), 0u);
}

TEST(Piclist, WritingSortsByReferenceAndUsesDestinationsAndCredits) {
  // Places sort by number, so 2.1 comes before 10.2, which a comparison as text would reverse. GLO
  // and MOD, read first, are written after MAT.
  Piclist list = readList(
      "MOD 001 m|src=\"m.jpg\"\n"
      "GLO k.Aaron g|src=\"g.jpg\"\n"
      "MAT 2.1 b|src=\"b.jpg\" media=\"p\"\n"
      "GEN 10.2 a2|src=\"a2.jpg\"\n"
      "GEN 2.1 a1|src=\"vx00001.jpg\" media=\"aw\"\n");
  for (auto* p : list.get_pics()) p->set("destfile", p->key() + ".jpg");
  // The callback gets the image id, not the file name. The three values are position, rotation and
  // box, and come out as x-creditpos, x-creditrot and x-creditbox.
  PicOutOptions opts{.checks = [](const std::string& id) -> std::optional<PicCredit> {
    if (id == "vx00001") return PicCredit{"(c) Artist", std::array<std::string, 3>{"tr", "90", "true"}};
    return std::nullopt;
  }};
  auto lines = list.outLines(opts);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            R"(GEN 2.1 a1|src="vx00001.jpg" media="aw" x-credit="(c) Artist" x-creditrot="90" x-creditbox="true" x-creditpos="tr")");
  EXPECT_EQ(lines[1], R"(GEN 10.2 a2|src="a2.jpg")");
  EXPECT_EQ(lines[2], R"(MAT 2.1 b|src="b.jpg" media="p")");
  EXPECT_EQ(lines[3], R"(GLO k.Aaron g|src="g.jpg")");
  EXPECT_EQ(lines[4], R"(MOD 001 m|src="m.jpg")");
  // With usedest the destination takes the place of src. The filter drops media "aw" and also the
  // pictures without media, which this list has no model to give a default.
  opts.usedest = true;
  opts.media = 'p';
  auto dest = list.outLines(opts);
  ASSERT_EQ(dest.size(), 1u);  // only MAT has media with p
  // get_pics keeps the reading order after the sorted output, so the MAT picture is still at index
  // 2.
  EXPECT_EQ(dest[0], R"(MAT 2.1 b|src=")" + list.get_pics()[2]->key() + R"(.jpg" media="p")");
}

TEST(Piclist, MediaEqualToTheSeriesDefaultIsNotWritten) {
  std::ostringstream out;
  auto model = fixtures::makeModel(out, withEditors());
  // The default "paw" comes with the model. Media equal to it is left out and "p" is written. The
  // filter for w below passes x.jpg and z.jpg but not y.jpg.
  Piclist list(model.get());
  list.read_piclist_text("GEN 1.1 a|src=\"x.jpg\" media=\"paw\"\nGEN 1.2 b|src=\"y.jpg\" media=\"p\"\nGEN 1.3 c|src=\"z.jpg\"\n");
  EXPECT_EQ(list.outLines(), (std::vector<std::string>{R"(GEN 1.1 a|src="x.jpg")", R"(GEN 1.2 b|src="y.jpg" media="p")",
                                                       R"(GEN 1.3 c|src="z.jpg")"}));
  EXPECT_EQ(list.outLines({.media = 'w'}).size(), 2u);  // z.jpg takes the default "paw"
}

TEST(Piclist, CharactersTheFormatCannotHoldReadBackWithoutShiftingFields) {
  Piclist list(nullptr);
  Picture p;
  p.set("anchor", std::string("GEN 1.1"));
  // Quotes delimit only the values of pairs, so they stay in the caption and become U+201D in
  // copy. A bar would split the line in either place and becomes U+00A6 in both. The line break
  // and its blanks shrink to one blank.
  p.set("caption", std::string("Left|right \"quoted\""));
  p.set("src", std::string("a|b.jpg"));
  p.set("copy", std::string("say \"hi\"\n  again"));
  p.set("ref", std::string("1:1"));
  list.set(std::move(p));
  auto lines = list.outLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "GEN 1.1 Left\u00A6right \"quoted\"|src=\"a\u00A6b.jpg\" ref=\"1:1\" copy=\"say \u201Dhi\u201D again\"");
  Piclist back = readList(lines[0]);
  EXPECT_EQ(dump(back), std::vector<std::string>{"GEN 1.1|Left\u00A6right \"quoted\"|src=a\u00A6b.jpg ref=1:1 "
                                                 "copy=say \u201Dhi\u201D again"});
  EXPECT_EQ(back.outLines(), lines);  // stable from here on
}

TEST(Piclist, BarsOutsideCharacterMarkup) {
  // The numbers are offsets from zero. In the second text the bar at 12 lies inside the \w span
  // and is passed over, while the one at 33 follows \w* and counts. In the note, \f* also ends \fr
  // and \ft, so the bar at 18 is hidden and the one at 25 counts.
  const struct {
    std::string_view text;
    std::vector<std::size_t> want;
  } cases[] = {
      {"cap|src=\"a\"", {3}},
      {R"(The \w river|lemma="x"\w* at dawn|src="a")", {33}},
      {R"(\w a|x="1"\w* \+nd b|y="2"\+nd*|z)", {31}},                 // nested and "+" markers
      {R"(\bd \w a|l="b"\w* c\bd*|src="s")", {23}},                   // markup inside markup
      {R"(Look \em here|src="a")", {13}},                             // never closed: hides nothing
      {R"(\f + \fr 1.1 \ft a|b\f* c|s)", {25}},                       // a note's markers end with it
      {R"(\zms|id="m"\* a|s)", {15}},                                 // a milestone's own bar
      {"a|b|c", {1, 3}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(topLevelBars(c.text), c.want);
  }
}

// A caption with character markup is written as it stands (its bars
// inside the markup too), read back with the pairs after the last bar
// outside the markup, and written again the same.
TEST(Piclist, ACaptionWithCharacterMarkupRoundTrips) {
  // In the second caption the bar inside \+w is kept, but the one in "a|b" stands outside the
  // markup and would end the caption when read, so it is written as U+00A6.
  const struct {
    std::string caption, written;
  } cases[] = {
      {R"(The \w river|lemma="x"\w* at dawn)", R"(The \w river|lemma="x"\w* at dawn)"},
      {R"(\bd Bold\bd* and \+w nested|strong="H1"\+w* a|b)", "\\bd Bold\\bd* and \\+w nested|strong=\"H1\"\\+w* a\u00A6b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    Piclist list(nullptr);
    Picture p;
    p.set("anchor", std::string("GEN 1.1"));
    p.set("caption", c.caption);
    p.set("src", std::string("a.jpg"));
    p.set("size", std::string("col"));
    p.set("ref", std::string("1:1"));
    list.set(std::move(p));
    auto lines = list.outLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "GEN 1.1 " + c.written + "|src=\"a.jpg\" size=\"col\" ref=\"1:1\"");
    Piclist back = readList(lines[0]);
    EXPECT_EQ(dump(back), std::vector<std::string>{"GEN 1.1|" + c.written + "|src=a.jpg size=col ref=1:1"});
    EXPECT_EQ(back.outLines(), lines);
  }
}

TEST(Piclist, WritingAnEmptyListDeletesTheFile) {
  testsupport::TempDir dir;
  fs::path file = dir / "P-Default.piclist";
  Piclist list = readList("GEN 1.1 |src=\"a.jpg\"\n");
  list.out(file);
  EXPECT_EQ(readFile(file), "GEN 1.1 |src=\"a.jpg\"\n");
  // Once the list is empty the file has to go: left behind, it would bring the pictures back at
  // the next reading.
  list.clear_bks({"GEN"});
  list.out(file);
  EXPECT_FALSE(fs::exists(file));
}

TEST(Piclist, MapAccessKeysAndAnchors) {
  Piclist list = readList("MOD 000 |src=\"a.jpg\"\nMOD 002 |src=\"b.jpg\"\nGEN 1.1 |src=\"a.jpg\"\n");
  // The first free number is given: 000 and 002 are taken, so 001. Column R has no MOD pictures
  // yet, so there the count starts at 000.
  EXPECT_EQ(list.emptyAnchor("MOD"), "001");
  EXPECT_EQ(list.emptyAnchor("MOD", "R"), "000");
  EXPECT_EQ(list.getAnchor("a.jpg"), "MOD 000");
  EXPECT_EQ(list.getAnchor("a.jpg", std::string("GEN")), "GEN 1.1");
  EXPECT_EQ(list.getAnchor("c.jpg"), std::nullopt);
  EXPECT_EQ(list.find({{"src", "a.jpg"}}).size(), 2u);

  auto pics = list.get_pics();
  std::string key = pics[1]->key();
  ASSERT_EQ(key.size() >= 4, true);
  EXPECT_EQ(key[0], 'p');
  auto copy = list.copy();
  EXPECT_EQ(dump(*copy), dump(list));
  EXPECT_NE(copy->get_pics()[1]->key(), key);  // copies get new keys
  EXPECT_TRUE(list.pop(key).has_value());
  EXPECT_EQ(list.get(key), nullptr);
  EXPECT_EQ(list.size(), 2u);

  auto& added = list.addpic("R", {{"anchor", std::string("GEN 1.2")}, {"src", std::string("x.jpg")}});
  EXPECT_EQ(added.get("anchor"), "GENR 1.2");
  markweft::OrderedMap<std::string, std::string> attribs{{"style", "fig"}, {"vid", "GEN 1:1"}, {"src", "f.jpg"}};
  auto& fig = list.add_from_fig("MOD", list.emptyAnchor("MOD"), attribs);
  EXPECT_EQ(fig.get("anchor"), "MOD 001");
  EXPECT_EQ(fig.get("media"), "paw");
  EXPECT_FALSE(fig.has("style"));
}

TEST(Piclist, ServesModuleExpansion) {
  Piclist list = readList("MOD 000 |src=\"a.jpg\"\n");
  // The wrapper works on the same list, so the figure added below shows up in it. Unlike
  // Piclist::emptyAnchor, its emptyAnchor returns the book code along with the number.
  auto mod = modulePictures(list);
  EXPECT_EQ(mod->getAnchor("a.jpg", "MOD"), "MOD 000");
  EXPECT_EQ(mod->emptyAnchor("MOD"), "MOD 001");
  auto fig = markweft::ParentElement::make("figure", {{"style", "fig"}, {"src", "old.jpg"}, {"size", "span"}});
  mod->add_from_fig(*fig, "MOD 001", "b.jpg", 2);
  // The given b.jpg replaces old.jpg, the size is kept, and a span picture without a column letter
  // goes to t.
  EXPECT_EQ(dump(list).back(), "MOD 001||src=b.jpg size=span media=paw pgpos=t");
}

TEST(Piclist, Positions) {
  // With one column the side letter falls away: tl becomes t and br becomes b. With two, an
  // existing place stays, and a missing one follows from the size and the column letter.
  const struct {
    int cols;
    std::string suffix, size, pgpos, want;
  } cases[] = {
      {2, "R", "col", "", "tr"},  {2, "R", "span", "", "b"}, {2, "L", "", "", "tl"},
      {2, "", "page", "", "tl"},  {2, "R", "col", "bl", "bl"},  // an existing position stays
      {1, "", "col", "tl", "t"},  {1, "", "col", "br", "b"},  {1, "", "col", "", "t"},
      {1, "", "col", "p", "p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + c.suffix + " " + c.size + " " + c.pgpos);
    Picture p;
    if (!c.size.empty()) p.set("size", c.size);
    if (!c.pgpos.empty()) p.set("pgpos", c.pgpos);
    p.set_position(c.cols, false, c.suffix);
    EXPECT_EQ(p.get("pgpos"), c.want);
  }
  Picture r;
  r.set_position(1, true, "R");
  EXPECT_TRUE(r.get("pgpos") == "t" || r.get("pgpos") == "b");
  // A place drawn at random follows the picture (its anchor and file): a
  // second scan of the same books places each picture as the first did,
  // and the pictures of a book still take more than one place.
  std::set<std::string> places;
  for (int v = 1; v <= 8; ++v) {
    std::string again;
    for (int scan = 0; scan < 2; ++scan) {
      Picture p;
      // Anchor and src have to be set before set_position, because the draw depends on them. The
      // pass with scan 0 stores the place in again, and the pass with scan 1 is compared with it.
      p.set("anchor", "RUT 1." + std::to_string(v));
      p.set("src", "road.png");
      p.set_position(2, true);
      if (scan) {
        EXPECT_EQ(p.get("pgpos"), again) << v;
      }
      again = p.get("pgpos");
    }
    places.insert(again);
  }
  EXPECT_GT(places.size(), 1u);
}

TEST(Piclist, MergesAndUnmergesAColumn) {
  // Read as a diglot list so that GENR keeps its column letter and counts as a picture of column
  // R.
  Piclist main = readList(
      "GEN 1.1 Main one|src=\"vx00001a.jpg\" srcref=\"GEN 1.1\"\n"
      "FRT p001 Front|src=\"f.jpg\"\n"
      "GENR 3.1 Stale|src=\"old.jpg\"\n",
      true);
  Piclist col = readList(
      "GEN 1.1 Column one|src=\"vx00001b.jpg\" ref=\"1:1\"\n"  // same image id
      "FRT p001 Front R|src=\"f.jpg\"\n"                     // captions of FRT are not merged
      "GEN 2.2 Only here|src=\"two.jpg\"\n");
  // The GEN 1.1 pictures share anchor and image id vx00001 and become one with captionR and refR.
  // The predicate refuses FRT, whose picture is added apart as FRTR; GEN 2.2 has no partner and
  // becomes GENR 2.2. GENR 3.1 is absent from the column and is dropped.
  main.merge(col, "R", [](const std::string& bk) { return bk != "FRT"; });
  EXPECT_EQ(dump(main), (std::vector<std::string>{
                            "GEN 1.1|Main one|src=vx00001a.jpg srcref=GEN 1.1 captionR=Column one refR=1:1",
                            "FRT p001|Front|src=f.jpg",
                            "FRTR p001|Front R|src=f.jpg",
                            "GENR 2.2|Only here|src=two.jpg",
                        }));
  auto lines = main.outLines();
  EXPECT_EQ(lines[0], R"(GEN 1.1 Main one|src="vx00001a.jpg" captionR="Column one" refR="1:1" srcref="GEN 1.1")");
  // Takes away the R fields and the pictures of column R; the stale picture dropped by the merge
  // does not return.
  main.unmerge("R");
  EXPECT_EQ(dump(main), (std::vector<std::string>{"GEN 1.1|Main one|src=vx00001a.jpg srcref=GEN 1.1",
                                                  "FRT p001|Front|src=f.jpg"}));
}

TEST(Piclist, MergingWithoutAColumnFollowsARescannedText) {
  Piclist main = readList("GEN 1.1 a|src=\"a.jpg\"\nGEN 1.2 gone|src=\"b.jpg\"\n");
  Piclist scanned = readList("GEN 1.1 a new|src=\"a.jpg\"\n");
  // The picture at GEN 1.2 is missing from the scanned text and is dropped.
  main.merge(scanned, "", [](const std::string&) { return true; }, false);
  // Without a column letter the caption itself is refreshed.
  EXPECT_EQ(dump(main), std::vector<std::string>{"GEN 1.1|a new|src=a.jpg"});
}

TEST(Piclist, MergesChosenFieldsForImport) {
  Piclist mine = readList(
      "GEN 1.1 Mine|src=\"a.jpg\" scale=\"0.5\" mirror=\"odd\"\n"
      "GEN 1.1 Second|src=\"b.jpg\"\n"
      "GEN 5.5 Untouched|src=\"u.jpg\"\n");
  Piclist theirs = readList(
      "GEN 1.1 Theirs|src=\"b.jpg\" size=\"span\"\n"
      "EXO 2.2 New|src=\"n.jpg\"\n");
  Piclist copy = readList("GEN 1.1 Mine|src=\"a.jpg\" scale=\"0.5\" mirror=\"odd\"\nGEN 5.5 Untouched|src=\"u.jpg\"\n");
  // Their GEN 1.1 picture finds its partner by src, b.jpg, so the a.jpg picture at the same anchor
  // is untouched. With both flags false EXO 2.2 is not added and GEN 5.5 stays.
  mine.merge_fields(theirs, {"caption", "size", "scale"}, false, false);
  EXPECT_EQ(dump(mine), (std::vector<std::string>{"GEN 1.1|Mine|src=a.jpg scale=0.5 mirror=odd",
                                                  "GEN 1.1|Theirs|src=b.jpg size=span",
                                                  "GEN 5.5|Untouched|src=u.jpg"}));
  // There is no b.jpg here, so the anchor alone matches and src stays a.jpg. scale and mirror were
  // chosen but theirs has neither, so they are removed; size was not chosen and is not copied.
  // With both flags true EXO 2.2 comes in and GEN 5.5 goes.
  copy.merge_fields(theirs, {"caption", "scale", "mirror"}, true, true);
  EXPECT_EQ(dump(copy), (std::vector<std::string>{"GEN 1.1|Theirs|src=a.jpg", "EXO 2.2|New|src=n.jpg"}));
}

}  // namespace
}  // namespace vellumix
