/*
 * Pins down the row, width, colour and layout rules of the polyglot table as free functions, with
 * no view model or window behind them. Many cases build their rows through `table`, which fills in
 * a code, a side and perhaps a width and leaves the other fields as `PolyRow` initialises them.
 * Some of the functions answer a value, such as a layout string or the verdict on one;
 * `validatePageWidths` and `distributeWidths` rewrite the rows in place, so their tests read the
 * rows back.
 */
#include "vellumix/windowlogic/polyglotlayout.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

// Rows "code:side:width", in table order.
std::vector<PolyRow> table(std::initializer_list<std::string_view> spec) {
  std::vector<PolyRow> rows;
  for (std::string_view s : spec) {
    PolyRow r;
    // The fields sit at fixed offsets, so code and side are one character each: "A:2:99.99" gives
    // A, 2 and 99.99. "L:1" is three characters long and keeps the default width, since std::stod
    // would throw on empty text.
    r.code = std::string(s.substr(0, 1));
    r.pg = std::string(s.substr(2, 1));
    if (s.size() > 4) r.fraction = std::stod(std::string(s.substr(4)));
    rows.push_back(r);
  }
  return rows;
}

TEST(PolyglotLayout, NewRowDefaults) {
  PrimaryText prim{"WEB", "GUID1", "Default"};
  PolyRow l = newPolyRow("L", true, prim);
  EXPECT_EQ(l.pg, "1");
  EXPECT_EQ(l.prj, "WEB");
  EXPECT_EQ(l.prjguid, "GUID1");
  EXPECT_EQ(l.cfg, "Default");
  EXPECT_FALSE(l.captions);
  EXPECT_EQ(l.fontsize, 11.0);
  EXPECT_EQ(l.baseline, 14.0);
  EXPECT_EQ(l.fraction, 50.0);
  EXPECT_EQ(l.weight, 50.0);
  EXPECT_EQ(l.color, "#FFFFFE");
  EXPECT_EQ(l.widcol, "#000000");
  EXPECT_EQ(l.bold, 400);
  // L and R start on side 1 and A on side 2. The "(Select)" placeholder comes with an empty
  // configuration, and that is what keeps `findOrCreateRow` from saving such a row.
  PolyRow r = newPolyRow("R", false, prim);
  EXPECT_EQ(r.pg, "1");
  EXPECT_EQ(r.prj, "(Select)");
  EXPECT_EQ(r.cfg, "");
  EXPECT_EQ(newPolyRow("A", false, prim).pg, "2");
  // Only the first row of an empty table takes the primary text.
  EXPECT_EQ(newPolyRow("L", false, prim).prj, "(Select)");
}

TEST(PolyglotLayout, PageTotals) {
  // Widths are summed per side, and a wrong total marks each row of that side: 60 + 50 = 110 turns
  // both red, while A's 90 on side 2 leaves L and R black.
  const struct {
    std::vector<PolyRow> rows;
    std::vector<std::string> colours;
  } cases[] = {
      {table({"L:1:60", "R:1:50"}), {"#FF0000", "#FF0000"}},
      {table({"L:1:60", "R:1:40"}), {"#000000", "#000000"}},
      {table({"L:1:60", "R:1:40", "A:2:99.99"}), {"#000000", "#000000", "#000000"}},  // within 0.02
      {table({"L:1:60", "R:1:40", "A:2:90"}), {"#000000", "#000000", "#FF0000"}},
  };
  // Copied, since the cases are const and the check writes its colours into the rows.
  for (auto c : cases) {
    validatePageWidths(c.rows);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      SCOPED_TRACE(c.rows[i].code);
      EXPECT_EQ(c.rows[i].widcol, c.colours[i]);
      EXPECT_EQ(c.rows[i].bold, c.colours[i] == "#FF0000" ? 700 : 400);
    }
  }
}

TEST(PolyglotLayout, DistributeAndNumbers) {
  auto rows = table({"L:1:60", "R:1:40", "A:2:10", "B:2:10", "C:2:10"});
  distributeWidths(rows, "2");
  EXPECT_EQ(rows[0].fraction, 60);
  // 100 / 3 is kept to two decimals, so the three shares add up to 99.99, which the 0.02 tolerance
  // of the page check accepts. L, on the other side, keeps its 60.
  for (std::size_t i = 2; i < 5; ++i) EXPECT_DOUBLE_EQ(rows[i].fraction, 33.33);
  EXPECT_EQ(parsePolyNumber("12.345"), 12.35);
  EXPECT_EQ(parsePolyNumber(" 9 "), 9.0);
  EXPECT_EQ(parsePolyNumber("abc"), std::nullopt);
  EXPECT_EQ(parsePolyNumber(""), std::nullopt);
  EXPECT_EQ(polyNumberText(11), "11.00");
}

TEST(PolyglotLayout, DuplicatesAndCodes) {
  auto rows = table({"L:1", "R:1", "A:2"});
  rows[1].prj = "ULT";
  rows[1].cfg = "Default";
  // The index is the row being edited; it is left out of the search, so that choosing its present
  // value again is no clash.
  EXPECT_TRUE(duplicateText(rows, 2, "ULT", "Default"));
  EXPECT_FALSE(duplicateText(rows, 1, "ULT", "Default"));  // its own row
  EXPECT_TRUE(duplicateCode(rows, 2, "R"));
  EXPECT_FALSE(duplicateCode(rows, 2, "B"));
  EXPECT_EQ(freeCodes(rows), (std::vector<std::string>{"B", "C", "D", "E", "F", "G"}));
}

TEST(PolyglotLayout, Colours) {
  EXPECT_EQ(hexColour("rgb(255,240,200)"), "#fff0c8");
  EXPECT_EQ(hexColour("#E6F3FA"), "#e6f3fa");
  EXPECT_EQ(hexColour("rgb(1, 2, 3)"), "#010203");
  EXPECT_EQ(hexColour("blue"), std::nullopt);
  EXPECT_EQ(hexColour("#12345"), std::nullopt);
  EXPECT_EQ(swatchOutline("#E6F3FA", std::string("#e6f3fa")), 3);  // Baby Blue in lower case
  // No swatch counts as chosen for "#FFFFFE", the colour of a new row, although white is only one
  // step away at "#FFFFFF".
  for (const Swatch& s : PREDEFINED_COLORS) EXPECT_EQ(swatchOutline(s.color, std::string("#FFFFFE")), 1) << s.name;
  EXPECT_EQ(swatchOutline("#FFFFFF", std::nullopt), 1);
  EXPECT_EQ(PREDEFINED_COLORS[14].name, "Baby Blue");
  EXPECT_EQ(PREDEFINED_COLORS[15].color, "#FFFFFF");
  auto rgb = swatchRgb("#FF8000");
  EXPECT_DOUBLE_EQ(rgb[0], 1.0);
  EXPECT_NEAR(rgb[1], 128 / 255.0, 1e-12);
  EXPECT_DOUBLE_EQ(rgb[2], 0.0);
}

TEST(PolyglotLayout, MergeModesAndMenu) {
  EXPECT_EQ(mergeModes(2).size(), 5u);
  std::vector<ComboRow> poly = mergeModes(4);
  ASSERT_EQ(poly.size(), 3u);
  EXPECT_EQ(poly[0].id, "scores");
  EXPECT_EQ(poly[2].id, "scores-verse");
  // A mode that is not offered for the number of columns falls back to "scores", as "doc" does
  // with four.
  EXPECT_EQ(keptMergeMode("doc", 4), "scores");
  EXPECT_EQ(keptMergeMode("doc", 2), "doc");
  EXPECT_EQ(keptMergeMode("scores-chapter", 3), "scores-chapter");
  EXPECT_EQ(keptMergeMode("", 2), "scores");

  // The arguments are the row count and the row's index. Nine rows are the maximum, so nothing can
  // be added; row 0 can be neither moved nor removed, and row 1 can be edited but not removed.
  PolyMenuState full = polyMenuState(9, 4);
  EXPECT_FALSE(full.add);
  EXPECT_TRUE(full.moveUp && full.moveDown && full.remove && full.editSettings);
  PolyMenuState first = polyMenuState(3, 0);
  EXPECT_TRUE(first.add);
  EXPECT_FALSE(first.moveUp || first.moveDown || first.remove || first.editSettings);
  PolyMenuState second = polyMenuState(3, 1);
  EXPECT_FALSE(second.remove);
  EXPECT_TRUE(second.editSettings);
  EXPECT_EQ(projectChoiceColumns(14), 1);
  EXPECT_EQ(projectChoiceColumns(15), 2);
  EXPECT_EQ(projectChoiceColumns(40), 3);
}

TEST(PolyglotLayout, GenerateLayout) {
  EXPECT_EQ(generateLayout(table({"L:1", "R:1"})), "LR");
  EXPECT_EQ(generateLayout(table({"L:1", "R:1", "A:2"})), "LR,A");
  // The comma separates two filled sides; rows that share one side need none, even when it is side
  // 2.
  EXPECT_EQ(generateLayout(table({"L:2", "R:2"})), "LR");
  EXPECT_EQ(generateLayout({}), "");
  // A user's reordering of the same length stays.
  EXPECT_FALSE(replacesLayout("RL", "LR", false));
  EXPECT_TRUE(replacesLayout("RL", "LR", true));
  EXPECT_TRUE(replacesLayout("LR", "LR,A", false));
}

TEST(PolyglotLayout, ValidateLayout) {
  const auto lr = table({"L:1", "R:1"});
  const auto lra = table({"L:1", "R:1", "A:2"});
  const struct {
    std::string_view text;
    // A reference may bind to the table built inside the list below: brace initialisation of the
    // aggregate extends that temporary's life to the life of `cases`.
    const std::vector<PolyRow>& rows;
    bool ok;
    std::string_view message;
  } cases[] = {
      {"LR", lr, true, "Valid layout"},
      {"LR,A", lra, true, "Valid layout"},
      {"RL", lr, true, "Valid layout"},
      {"L R", lr, false, "Spaces not allowed"},
      {"L/R", lr, false, "Complex layouts are not yet supported"},
      {"L\\R", lr, false, "Complex layouts are not yet supported"},
      {"LR", lra, false, "Comma required for\nmulti-page spread"},
      {"LA,R", lra, false, "Codes on left must \nbe assigned to page '1'"},
      {"LR,A,", lra, false, "Codes on right must \nbe assigned to page '2'"},
      {"LR-", lr, false, "Invalid codes used"},
      {"LR,", lr, true, "Valid layout"},
      {"L", lr, false, "L or R missing"},
      {"LR", table({"L:1", "R:1", "B:1", "A:1"}), false, "Missing: A,B"},
      {"LRx", lr, false, "Invalid characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [ok, msg] = validateLayout(c.text, c.rows);
    EXPECT_EQ(ok, c.ok);
    // The wording is compared exactly, line breaks included. Missing codes are named in sorted
    // order: the rows have B before A, the message says "A,B".
    EXPECT_EQ(msg, c.message);
  }
}

TEST(PolyglotLayout, PreviewCells) {
  auto rows = table({"L:1:60", "R:1:40"});
  rows[1].color = "#e6f3fa";
  LayoutPreview p = layoutPreview("LR", rows);
  ASSERT_FALSE(p.error);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].title, "");
  EXPECT_EQ(p.pages[0].cells,
            (std::vector<LayoutCell>{{"L", "#FFFFFE", 60}, {"R", "#e6f3fa", 40}}));

  auto three = table({"L:1:50", "R:1:50", "A:2:100"});
  p = layoutPreview("LR,A", three);
  ASSERT_EQ(p.pages.size(), 2u);
  EXPECT_EQ(p.pages[0].title, "Left Page (1)");
  EXPECT_EQ(p.pages[1].title, "Right Page (2)");
  EXPECT_EQ(p.pages[1].cells, (std::vector<LayoutCell>{{"A", "#FFFFFE", 100}}));

  // A code written twice counts once in the sum and is drawn twice.
  p = layoutPreview("LRL", rows);
  ASSERT_EQ(p.pages[0].cells.size(), 3u);
  // Counting L twice would make the sum 160 and its share 37.5 instead of 60.
  EXPECT_EQ(p.pages[0].cells[2].width, 60);

  p = layoutPreview("LR,", rows);  // every row on side 1: one untitled page
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].title, "");

  p = layoutPreview("L R", rows);
  EXPECT_TRUE(p.pages.empty());
  EXPECT_EQ(p.error, "Spaces not allowed");
}

}  // namespace
}  // namespace vellumix
