#include "vellumix/editors/picform.h"

#include <gtest/gtest.h>

#include "markweft/reference.h"
#include "support/testsupport.h"
#include "vellumix/editors/piclist.h"

namespace vellumix::picform {
namespace {

TEST(PicForm, PositionCodesReadIntoTheForm) {
  const struct {
    const char* code;
    const char* rowSize;
    PgposForm want;
  } cases[] = {
      {"Pct", "page", {"Pt", "c", 0, "page"}},  // page code: horizontal c, vertical t
      {"Ptc", "page", {"Pt", "c", 0, "page"}},  // t is no horizontal letter: vertical first
      {"Pt", "page", {"Pt", "c", 0, "page"}},   // centre left out
      {"P", "page", {"Pc", "c", 0, "page"}},
      {"Flb", "full", {"Fb", "l", 0, "full"}},
      {"Fo\x01", "full", {"Fc", "o", 0, "full"}},  // a stray byte after the letters
      {"tl", "col", {"t", "l", 0, "col"}},
      {"", "col", {"t", "", 0, "span"}},
      {"-", "col", {"t", "", 0, "span"}},       // the empty vertical choice
      {"t", "span", {"t", "-", 0, "span"}},
      {"pl3", "col", {"p", "l", 3, "col"}},     // the count is not part of the horizontal choice
      {"cr1.257", "col", {"c", "r", 1.25, "col"}},  // cut to two decimals
      {"c4.522", "col", {"c", "", 4.52, "span"}},   // not 4.51: 4.52 is no exact binary number
      {"c321077901561.299", "col", {"c", "", 99999, "span"}},  // held where two decimals still hold
      {"hc", "col", {"h", "c", 0, "span"}},
      {"br", "col", {"b", "r", 0, "col"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    PgposForm f = splitPgpos(c.code, c.rowSize);
    EXPECT_EQ(f.pgpos, c.want.pgpos);
    EXPECT_EQ(f.hpos, c.want.hpos);
    EXPECT_DOUBLE_EQ(f.nlines, c.want.nlines);
    EXPECT_EQ(f.size, c.want.size);
  }
}

TEST(PicForm, FormComposesPositionCodes) {
  const struct {
    const char *v, *h;
    double n;
    const char* want;
  } cases[] = {
      {"p", "l", 3, "pl3"},    // count after p
      {"t", "l", 3, "tl"},     // no count after t
      {"c", "r", 1.5, "cr1.5"},
      {"p", "-", 2, "p2"},
      {"p", "-", 0, "p"},
      {"Pt", "c", 0, "Pct"},   // page: letter, horizontal, vertical
      {"Pc", "c", 0, "P"},     // a centre leaves the end
      {"Pb", "l", 0, "Plb"},
      {"b", "", 0, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.v) + "/" + c.h);
    EXPECT_EQ(composePgpos(c.v, c.h, c.n), c.want);
  }
}

TEST(PicForm, CodesSurviveTheFormUnchanged) {
  for (const char* code : {"Pct", "P", "Plb", "tl", "pl3", "cr1.5", "br", "hc"}) {
    SCOPED_TRACE(code);
    PgposForm f = splitPgpos(code, "col");
    EXPECT_EQ(composePgpos(f.pgpos, f.hpos, f.nlines), code);
  }
}

TEST(PicForm, LocationKeys) {
  const struct {
    int cols;
    const char *size, *code, *want;
  } cases[] = {
      {2, "col", "tl", "2-col-tl"}, {2, "col", "ti", "2-col-tl"}, {1, "col", "tl", "1-t"},
      {2, "col", "bo", "2-col-br"}, {1, "span", "b", "1-b"},      {2, "page", "Pct", "page"},
      {1, "full", "F", "full"},     {2, "col", "h", "2-col-hc"},  {2, "col", "c", "2-col-cl"},
      {1, "col", "c", "1-cl"},      {2, "col", "pl3", "2-col-p"}, {1, "col", "pr2", "1-p"},
      {2, "span", "B", "2-span-b"}, {2, "col", "cr1.5", "2-col-cr"}, {2, "span", "t", "2-span-t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.code);
    EXPECT_EQ(getLocnKey(c.cols, c.size, c.code), c.want);
  }
  EXPECT_EQ(previewKey(2, false, "col", "tl"), "2");
  EXPECT_EQ(previewKey(1, false, "col", "tl"), "1");
}

TEST(PicForm, SketchCells) {
  EXPECT_EQ(locCell("2-col-tl"), std::make_pair(6, 2));
  EXPECT_EQ(locCell("page"), std::make_pair(3, 3));
  EXPECT_EQ(locCell("1"), std::make_pair(0, 0));
  EXPECT_EQ(locCell("nothing"), std::make_pair(7, 3));
  CellRect r = locCellRect({6, 2});
  EXPECT_EQ(r.x, 14 + 212 * 6);
  EXPECT_EQ(r.y, 10 + 201 * 2);
  EXPECT_EQ(r.w, 130);
  EXPECT_EQ(r.h, 180);
}

std::vector<std::string> ids(const std::vector<ComboRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST(PicForm, OptionListsFollowTheSize) {
  using V = std::vector<std::string>;
  PgposChoices page = pgposOptions("page", false);
  EXPECT_EQ(ids(page.rows), (V{"Pt", "Pc", "Pb"}));
  EXPECT_EQ(page.select, 1);
  EXPECT_EQ(ids(pgposOptions("full", true).rows), (V{"Ft", "Fc", "Ff", "Fb"}));
  EXPECT_EQ(ids(pgposOptions("span", false).rows), (V{"t", "b", "B"}));
  EXPECT_EQ(ids(pgposOptions("col", false).rows), (V{"t", "b", "h", "p", "c"}));
  EXPECT_EQ(pgposOptions("col", false).select, 0);
  // Center only for page-sized pictures and before the verse or after the paragraph.
  EXPECT_EQ(ids(horizOptions("col", "t")), (V{"l", "r", "i", "o", "-"}));
  EXPECT_EQ(ids(horizOptions("col", "p")), (V{"l", "c", "r", "i", "o", "-"}));
  EXPECT_EQ(ids(horizOptions("page", "Pt")), (V{"l", "c", "r", "i", "o", "-"}));
  // "col" + "t": a horizontal "c" falls back to the first entry, Left.
  EXPECT_EQ(keptHoriz(horizOptions("col", "t"), "c"), "l");
  EXPECT_EQ(keptHoriz(horizOptions("col", "t"), "r"), "r");
}

TEST(PicForm, CountFieldByPosition) {
  CountField p = countField("p");
  EXPECT_TRUE(p.sensitive);
  EXPECT_EQ(p.label, "Number of\nparagraphs:");
  EXPECT_EQ(p.digits, 0);
  EXPECT_DOUBLE_EQ(p.step, 1);
  EXPECT_DOUBLE_EQ(p.page, 2);
  CountField c = countField("c");
  EXPECT_EQ(c.label, "Number of\nlines:");
  EXPECT_EQ(c.digits, 2);
  EXPECT_DOUBLE_EQ(c.step, 0.1);
  EXPECT_FALSE(countField("t").sensitive);
}

TEST(PicForm, AnchorsAreTidied) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"gen 3:16 ", "GEN 3.16"},
      {"jhn 3:16", "JHN 3.16"},
      {"GENR 1:1", "GENR 1.1"},
      {"mat 5 : 3", "MAT 5:3"},   // only digits joined by ":" become "."
      {"rut 1.2", "RUT 1.2"},
      {"frt p001", "FRT p001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normaliseAnchor(c.in), c.want);
  }
}

TEST(PicForm, MediaBoxes) {
  EXPECT_EQ(mediaLetters(false, false, false), "x");
  EXPECT_EQ(mediaLetters(true, false, true), "pw");
  SeriesMedia unknown;
  MediaMask m = maskMedia("zz", unknown, "");
  EXPECT_EQ(m.tooltip, "Media permissions unknown\nfor this illustration");
  EXPECT_TRUE(m.on[0] && m.on[1] && m.on[2]);
  SeriesMedia limited{"p", "pa", "Print and apps only", "Print and apps only"};
  m = maskMedia("va", limited, "");
  EXPECT_EQ(m.tooltip, "Permission for VA series:\nPrint and apps only");
  EXPECT_TRUE(m.sensitive[0]);
  EXPECT_TRUE(m.sensitive[1]);
  EXPECT_FALSE(m.sensitive[2]);
  EXPECT_TRUE(m.on[0]);
  EXPECT_FALSE(m.on[1]);  // the default when the row has none
  m = maskMedia("va", limited, "a");
  EXPECT_FALSE(m.on[0]);
  EXPECT_TRUE(m.on[1]);
}

TEST(PicForm, RowsAndPictures) {
  Picture pic;
  pic.set("anchor", markweft::Value("GEN 1.1"));
  pic.set("src", markweft::Value("a.jpg"));
  pic.set("scale", markweft::Value("0.8"));
  pic.set("destfile", markweft::Value("tmpPics/a.jpg"));
  PicRow row = rowOf(pic, "paw", "paw");
  EXPECT_EQ(row.scale, "80");
  EXPECT_EQ(row.key, pic.key());
  EXPECT_EQ(row.media, "paw");
  applyRow(row, pic);
  EXPECT_EQ(pic.get("scale"), "0.8");
  EXPECT_EQ(pic.get("destfile"), "tmpPics/a.jpg");
  EXPECT_FALSE(pic.has("caption"));  // an empty column adds no field
  row.scale = "100";
  row.cleardest = true;
  applyRow(row, pic);
  EXPECT_EQ(pic.get("scale"), "1");
  EXPECT_FALSE(pic.has("destfile"));
  // Scale that is no number shows 100; media cut to the series' letters.
  Picture odd;
  odd.set("scale", markweft::Value("big"));
  odd.set("media", markweft::Value("paw"));
  PicRow r2 = rowOf(odd, "p", "pa");
  EXPECT_EQ(r2.scale, "100");
  EXPECT_EQ(r2.media, "pa");
}

TEST(PicForm, SelectionAfterDelete) {
  EXPECT_EQ(rowAfterDelete(5, {3, 4}), 2);  // the last two: the new last row
  EXPECT_EQ(rowAfterDelete(5, {1}), 1);
  EXPECT_EQ(rowAfterDelete(2, {0, 1}), std::nullopt);
  EXPECT_EQ(rowAfterDelete(3, {}), 0);
}

TEST(PicForm, CreditBoxes) {
  const struct {
    const char* in;
    std::optional<CreditBox> want;
  } cases[] = {
      {"", CreditBox{"b", "l", "0", "None"}},
      {"bl,0,None", CreditBox{"b", "l", "0", "None"}},
      {"tr,,Frame", CreditBox{"t", "r", "", "Frame"}},
      {"c,-90,x", CreditBox{"c", "", "-90", "x"}},
      {"top,90,x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parseCreditBox(c.in), c.want);
  }
  EXPECT_EQ(creditBoxText({"t", "r", "", "Frame"}), "tr,0,Frame");
  EXPECT_EQ(creditBoxText({"", "", "90", "None"}), ",90,None");
}

TEST(PicForm, SidebarPositions) {
  auto p = parseSbPosition("Plt");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size, "page");
  EXPECT_EQ(p->pgpos, "Pt");
  EXPECT_EQ(p->hpos, "l");
  EXPECT_EQ(sbPositionCode(p->pgpos, p->hpos, 0, false), "Plt");  // OK without changes: the same code
  p = parseSbPosition("Pc");
  EXPECT_EQ(p->pgpos, "Pc");
  EXPECT_EQ(p->hpos, "-");
  p = parseSbPosition("");
  EXPECT_EQ(p->pgpos, "t");
  EXPECT_EQ(p->size, std::nullopt);
  p = parseSbPosition("p2");
  EXPECT_EQ(p->pgpos, "p");
  EXPECT_DOUBLE_EQ(p->count, 2);
  EXPECT_EQ(sbPositionCode("p", "-", 2, true), "p2");
  EXPECT_EQ(sbPositionCode("p", "-", 0, true), "p");
  EXPECT_EQ(sbPositionCode("p", "l", 2, false), "pl");
  EXPECT_EQ(sbPositionCode("", "-", 0, false), "c");
  EXPECT_FALSE(parseSbPosition("zz"));
}

// A code without a size letter is a column or span code: the dialog never
// opens it with a page size left from before.
TEST(PicForm, PositionDialogSize) {
  const struct {
    std::optional<std::string> code;
    const char *shown, *want;
  } cases[] = {
      {"page", "col", "page"}, {"full", "", "full"},  {std::nullopt, "span", "span"},
      {std::nullopt, "col", "col"}, {std::nullopt, "page", "col"}, {std::nullopt, "", "col"},
  };
  for (const auto& c : cases) EXPECT_EQ(sbDialogSize(c.code, c.shown), c.want) << c.code.value_or("-") << " " << c.shown;
}

TEST(PicForm, Maps) {
  std::set<std::string> held = {"XXM map01"};
  auto taken = [&](const std::string& a) { return held.contains(a); };
  std::string a = nextMapAnchor("XXM", taken);
  EXPECT_EQ(a, "XXM map02");
  held.insert(a);
  EXPECT_EQ(nextMapAnchor("XXM", taken), "XXM map03");
  EXPECT_EQ(mapUsfmLines("XXM map02", "The journeys"),
            (std::vector<std::string>{"\\pb", "\\zfiga |id=\"map02\" rem=\"The journeys\"\\*"}));
  EXPECT_EQ(mapBookText(std::nullopt, "XXM", {"\\pb"}), "\\id XXM Maps index\n\\h Maps\n\\toc3 Maps\n\\mt1 Maps\n\\pb\n");
  EXPECT_EQ(mapBookText(std::string("\\id XXM\n"), "XXM", {"\\pb", "x"}), "\\id XXM\n\n\\pb\nx\n");
  EXPECT_EQ(removeBookFromList("GEN XXM EXO", "XXM"), "GEN EXO");
  EXPECT_EQ(removeBookFromList("GEN EXO XXM", "XXM"), "GEN EXO");
}

// A caption with quotes, backslashes, bars or line breaks keeps the map's
// milestone whole on its line.
TEST(PicForm, MapCaptionsAreEscapedInTheMapBook) {
  const struct {
    const char *caption, *line;
  } cases[] = {
      {"The \"Great\" Sea", "\\zfiga |id=\"map01\" rem=\"The \\\"Great\\\" Sea\"\\*"},
      {"C:\\maps\\", "\\zfiga |id=\"map01\" rem=\"C:\\\\maps\\\\\"\\*"},
      {"a|b", "\\zfiga |id=\"map01\" rem=\"a\\|b\"\\*"},
      {"two\nlines\r\n", "\\zfiga |id=\"map01\" rem=\"two lines  \"\\*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    auto lines = mapUsfmLines("XXM map01", c.caption);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.line);
  }
}

TEST(PicForm, CategoryScanSkipsFilesThatDoNotDecode) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.path() / "a.SFM", "\\id GEN\n\\esb \\cat People\\cat*\n\\p x \\cat  Places \\cat*\n");
  testsupport::writeFile(dir.path() / "b.SFM", std::string("\\id EXO\n\\cat Caf\xe9\\cat*\n"));
  testsupport::writeFile(dir.path() / "c.SFM", "\\id LEV\n\\esb \\cat Animals\\cat*\n\\cat People\\cat*\n");
  CategoryScan scan = scanCategories({dir.path() / "a.SFM", dir.path() / "b.SFM", dir.path() / "c.SFM"});
  EXPECT_EQ(scan.names, (std::vector<std::string>{"Animals", "People", "Places"}));
  ASSERT_EQ(scan.problems.size(), 1u);
  EXPECT_EQ(scan.problems[0].first, dir.path() / "b.SFM");
  EXPECT_EQ(scan.problems[0].second, "line 2, column 9: not UTF-8");
}

// An image chosen in the picker becomes a column picture at its reference;
// a whole chapter or verse 0 is anchored within it.
TEST(PicForm, PickedImagesBecomePictures) {
  auto env = std::make_shared<markweft::Environment>();
  env->nobook = true;
  const struct {
    std::optional<std::string> ref;
    std::optional<std::string> anchor, refText;
  } cases[] = {
      {"GEN 3:16", "GEN 3.16", "3:16"},
      {"GEN 1:0", "GEN 1.1", "1:1"},     // verse 0 counts as one verse
      {"JHN 3", "JHN 3.19", "3:19"},     // 36 verses: the middle one
      {"GEN 2:4-6", "GEN 2.4", "2:4"},   // a range: its first end
      {"LUK 2:1; LUK 3:1", "LUK 2.1", "2:1"},
      {"GEN", std::nullopt, std::nullopt},  // no chapter
      {"not a ref", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref.value_or("(none)"));
    auto fields = pickedPicture("ab01234", c.ref, "The title", env);
    ASSERT_EQ(fields.has_value(), c.anchor.has_value());
    if (!fields) continue;
    EXPECT_EQ(*fields, (FieldList{{"anchor", *c.anchor}, {"src", "ab01234.jpg"}, {"ref", *c.refText},
                                  {"alt", "The title"}, {"size", "col"}, {"pgpos", "tl"}}));
  }
}

// A caption refresh keeps what the books cannot know; a picture it knows
// again (column letter or not) is not doubled.
TEST(PicForm, RefreshKeepsPicturesTheBooksDoNotHold) {
  auto pic = [](std::string anchor, std::string src) {
    Picture p;
    p.set("anchor", markweft::Value(anchor));
    p.set("src", markweft::Value(src));
    return p;
  };
  Piclist before(nullptr), after(nullptr);
  before.set(pic("GEN 1.1", "a.jpg"));
  before.set(pic("XXM map01", "map.png"));
  before.set(pic("GEN 2.3", "hand.png"));
  after.set(pic("GENL 1.1", "a.jpg"));  // the same picture, now in column L
  after.set(pic("EXO 1.1", "new.jpg"));
  EXPECT_EQ(keepUnmatched(std::as_const(before).get_pics(), after), 2);
  std::vector<std::string> anchors;
  for (const Picture* p : std::as_const(after).get_pics()) anchors.push_back(p->get("anchor") + " " + p->get("src"));
  EXPECT_EQ(anchors, (std::vector<std::string>{"GENL 1.1 a.jpg", "EXO 1.1 new.jpg", "XXM map01 map.png",
                                               "GEN 2.3 hand.png"}));
}


// A picture chosen from anywhere prints: a file the search finds keeps its
// name; any other is copied into the project's picture folder, under a free
// name when its own names a different file there or the search prefers
// another file of that name.
TEST(PicForm, AChosenPictureFileIsMadeFindable) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> present;  // files (under the tree) before
    const char* chosen;                                       // under the tree
    const char* wantName;
    const char* wantCopy;  // under the tree; "" for none
  } cases[] = {
      {"already in the picture folder", {{"figures/field.png", "A"}}, "figures/field.png", "field.png", ""},
      {"elsewhere, no picture folder yet", {{"home/field.png", "A"}}, "home/field.png", "field.png",
       "figures/field.png"},
      {"elsewhere, another file of its name there",
       {{"home/field.png", "A"}, {"figures/field.png", "B"}},
       "home/field.png", "field-2.png", "figures/field-2.png"},
      {"elsewhere, the same file there", {{"home/field.png", "A"}, {"figures/field.png", "A"}}, "home/field.png",
       "field.png", ""},
      {"elsewhere, the search prefers another folder's file",
       {{"home/field.png", "A"}, {"sets/field.png", "C"}},
       "home/field.png", "field-2.png", "figures/field-2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir tmp;
    for (const auto& [name, bytes] : c.present) {
      std::filesystem::create_directories((tmp.path() / name).parent_path());
      testsupport::writeFile(tmp.path() / name, bytes);
    }
    // The search: the image sets first, then the picture folder.
    auto finds = [&](const std::string& name) -> std::optional<std::filesystem::path> {
      for (const char* dir : {"sets", "figures"})
        if (std::filesystem::exists(tmp.path() / dir / name)) return tmp.path() / dir / name;
      return std::nullopt;
    };
    AdoptedPicture got = adoptPictureFile(tmp.path() / c.chosen, tmp.path() / "figures", finds);
    EXPECT_EQ(got.name, c.wantName);
    EXPECT_EQ(got.problem, "");
    if (*c.wantCopy) {
      ASSERT_TRUE(got.copy);
      EXPECT_EQ(*got.copy, tmp.path() / c.wantCopy);
      EXPECT_EQ(testsupport::readFile(*got.copy), "A");
    } else {
      EXPECT_FALSE(got.copy);
    }
    // Nothing that was there is changed.
    for (const auto& [name, bytes] : c.present) EXPECT_EQ(testsupport::readFile(tmp.path() / name), bytes) << name;
  }
  EXPECT_EQ(projectPictureFolder("/nowhere/prj"), std::filesystem::path("/nowhere/prj/figures"));
}

}  // namespace
}  // namespace vellumix::picform
