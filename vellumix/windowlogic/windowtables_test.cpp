/*
 * Pins the contents of the lookup tables and the results of the small helper functions that the
 * window logic draws on. Long tables are checked by size, end rows and a few picked entries, short
 * ones in full. The helpers are run over lists of inputs paired with expected results, and each
 * failure message prints the input. The tests share no state and can run in any order.
 */
#include "vellumix/windowlogic/windowtables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vellumix {
namespace {

TEST(WindowTables, ScriptChooserRows) {
  const auto& rows = allScripts();
  // Stops the test on a wrong size, so front() and back() are never called on an empty table.
  ASSERT_EQ(rows.size(), 154u);
  EXPECT_EQ(rows.front().code, "Zyyy");
  EXPECT_EQ(rows.front().name, "Default");
  EXPECT_EQ(rows.back().code, "Zzzz");
  EXPECT_EQ(rows.back().name, "Uncoded script");
  // After the first row, in order of their codes, each once.
  EXPECT_TRUE(std::is_sorted(rows.begin() + 1, rows.end(), [](auto& a, auto& b) { return a.code < b.code; }));
  std::set<std::string_view> codes;
  for (const auto& r : rows) {
    EXPECT_EQ(r.code.size(), 4u) << r.code;
    EXPECT_FALSE(r.name.empty()) << r.code;
    codes.insert(r.code);
  }
  // The sort check accepts equal neighbours, so a repeated code shows up only here, as a set
  // smaller than the table.
  EXPECT_EQ(codes.size(), 154u);
  const std::pair<std::string_view, std::string_view> named[] = {
      {"Hans", "Han (Simplified)"},     {"Hant", "Han (Traditional)"},
      {"Dsrt", "Deseret (Mormon)"},     {"Geor", "Georgian (Mkhedruli)"},
      {"Ethi", "Ethiopic (Geʻez)"},     {"Newa", "New (Newar, Newari)"},
      {"Nkoo", "N’Ko"},                 {"Olck", "Ol Chiki (Ol Cemet’, Santali)"},
      {"Tfng", "Tifinagh (Berber)"},    {"Latn", "Latin"},
      {"Arab", "Arabic"}};
  for (const auto& [code, name] : named) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.code == code; });
    // Must be an ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(it, rows.end()) << code;
    EXPECT_EQ(it->name, name) << code;
  }
}

TEST(WindowTables, LineBreakingLanguages) {
  EXPECT_EQ(cjkLangs().size(), 9u);
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Hang", "zh"}, {"Hani", "zh"}, {"Hans", "zh"}, {"Jamo", "ja"}, {"Jpan", "ja"}, {"Kore", "ko"}, {"Hrkt", "ja"}};
  for (const auto& [code, lang] : cases) EXPECT_EQ(cjkLanguage(code), lang) << code;
  // Codes outside the table give nullopt rather than an empty string, and "hang" against "Hang"
  // above shows that case matters.
  for (auto code : {"Latn", "Zyyy", "", "hang"}) EXPECT_EQ(cjkLanguage(code), std::nullopt) << code;
}

TEST(WindowTables, PagesNotebooksAndMenus) {
  // Compared as a vector, so order counts as well as content.
  EXPECT_EQ(recordedNotebooks(),
            (std::vector<std::string_view>{"Main", "Viewer", "PicList", "fnxr", "Import", "Advanced"}));
  EXPECT_EQ(viewerPages().size(), 8u);
  EXPECT_EQ(viewerPages().front(), "tb_FrontMatter");
  EXPECT_EQ(viewerPages().back(), "tb_Settings3");
  EXPECT_EQ(untilProjectChosen().size(), 17u);
  EXPECT_EQ(untilProjectChosen().front(), "fr_savedLayout");
  EXPECT_EQ(untilProjectChosen().back(), "tb_Printers");
  EXPECT_EQ(marginColours().size(), 8u);
  EXPECT_EQ(marginColours()[0], (std::pair<std::string_view, std::string_view>{"margins", "toporange"}));
  EXPECT_EQ(marginColours()[7], (std::pair<std::string_view, std::string_view>{"footer2edge", "botblue"}));
  // The set folds repeated signals together, so rows may share a signal, but a new or dropped
  // signal name fails.
  std::set<std::string_view> signals;
  for (const auto& s : capturedSignals()) signals.insert(s.signal);
  EXPECT_EQ(signals, (std::set<std::string_view>{"clicked", "changed", "color-set", "change-current-page",
                                                 "value-changed", "row-activated"}));
}

TEST(WindowTables, StretchSign) {
  struct Case {
    int b, v, a;
    const char* sign;
  };
  // In these cases "+" appears when a exceeds v, and "-" when b is above zero but below v. So 3,
  // 4, 5 gives "+-", while b of 0 or -1 gives no "-".
  const Case cases[] = {{3, 4, 5, "+-"}, {0, 4, 5, "+"}, {3, 4, 4, "-"}, {4, 4, 4, ""},
                        {5, 4, 3, ""},   {-1, 4, 4, ""}, {1, 2, 3, "+-"}};
  for (const auto& c : cases) EXPECT_EQ(getsign(c.b, c.v, c.a), c.sign) << c.b << "," << c.v << "," << c.a;
}

TEST(WindowTables, PdfShownByItsName) {
  // Either slash ends a folder, and the last one of either kind counts. A path comes back whole
  // when it has no .pdf ending or nothing before it, as with "/a/.pdf".
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c.pdf", "c.pdf"},   {"C:\\x\\y\\out.pdf", "out.pdf"}, {"rel/dir\\mixed.pdf", "mixed.pdf"},
      {"c.pdf", "c.pdf"},        {"/a/b/", "/a/b/"},               {"/a/notes.txt", "/a/notes.txt"},
      {"/a/.pdf", "/a/.pdf"},    {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(pdfName(in), out) << in;
}

}  // namespace
}  // namespace vellumix
