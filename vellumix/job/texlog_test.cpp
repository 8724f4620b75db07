#include "vellumix/job/texlog.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

using Lines = std::vector<std::string>;

TEST(ShortenRanges, JoinsRuns) {
  EXPECT_EQ(shorten_ranges({3, 4, 5, 9, 11, 12}), "3-5, 9, 11-12");
  EXPECT_EQ(shorten_ranges({7}), "7");
}

TEST(SummarizeTexLog, CountsAndListsOnce) {
  const struct {
    std::string text;
    std::map<std::string, int> counts;
    Lines messages;
  } cases[] = {
      // The same warning twice: counted twice, listed once with its advice.
      {"Unknown picture location \"x\"\nUnknown picture location \"x\"\n",
       {{"I", 0}, {"W", 2}, {"E", 0}},
       {"Warning: Unknown picture location \"x\"", "  Try 1. Fix piclist or relevant figure definition"}},
      // An Info row counts and gives no line.
      {"Forcing page break\n", {{"I", 1}, {"W", 0}, {"E", 0}}, {}},
      // A "WS" row: both matches listed, only the first with its advice.
      {"Thumb tab contents \"A\" too wide for tab width\nThumb tab contents \"B\" too wide for tab width\n",
       {{"I", 0}, {"W", 2}, {"E", 0}},
       {"Warning: Thumb tab contents \"A\" too wide for tab width",
        "  Try 1. Configuration environment (including vellumix-mods.tex, file locations, etc)", "  Try 2. Fix usfm",
        "Warning: Thumb tab contents \"B\" too wide for tab width"}},
      // Underfilled pages: one warning for all of them.
      {"Underfill[A]: [12] 3pt\nUnderfill[A]: [12]\nUnderfill[B]:[13]\n",
       {{"I", 0}, {"W", 1}, {"E", 0}},
       {"2 underfilled pages: 12-13"}},
      // Row 100 reads across lines.
      {"! Illegal unit of measure (pt inserted).\nx\\PaperHeight\n",
       {{"I", 0}, {"W", 0}, {"E", 1}},
       {"Error: Illegal unit of measure (pt inserted).\nx\\PaperHeight",
        "  Try 1. Configuration environment (including vellumix-mods.tex, file locations, etc)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TexLogSummary s = summarizeTexLog(c.text);
    EXPECT_EQ(s.counts, c.counts);
    EXPECT_EQ(s.messages, c.messages);
  }
  EXPECT_EQ(summarizeTexLog("Underfill[A]: [12]\nUnderfill[B]:[13]").underfilled, (std::vector<int>{12, 13}));
}

Lines withEnds(const Lines& lines) {
  Lines out;
  for (const auto& l : lines) out.push_back(l + "\n");
  return out;
}

TEST(ParseLogLines, StretchWithoutErrorLineIsTheLinesBeforeTheLast) {
  Lines log;
  for (int i = 0; i < 300; ++i) log.push_back("line " + std::to_string(i) + "\n");
  Lines got = parseLogLines(log, "WEB");
  ASSERT_GE(got.size(), 41u);
  EXPECT_EQ(got.front(), "line 260\n");
  EXPECT_EQ(got[38], "line 298\n");
  EXPECT_EQ(got[39], std::string(90, '-') + "\n");
  EXPECT_TRUE(got[40].starts_with("Oops! Something unexpected happened")) << got[40];
}

TEST(ParseLogLines, HelpTextsByErrorLine) {
  const struct {
    Lines log;
    Lines users;
    std::string help;      // start of the help line
    std::string fontline;  // the font line, when there is one
  } cases[] = {
      {{"(./41MATWEB-Default.SFM", "! Font \\extrafont=\"Foo\" at 10pt not loadable", "l.4 \\MAT 5:3 x", "",
        "Here is how much of TeX's memory you used:", "end"},
       {},
       "Fallback Font issue",
       ""},
      {{"! Font \\x=\"Foo Sans:script=latn\" at 12pt not loadable", "l.9 \\StartJob"},
       {},
       "Cannot find the Font specified.",
       "\nFont: 'Foo Sans' specified in Fonts+Scripts was not found\n"},
      {{"! Font \\x=\"Foo Sans:script=latn\" at 12pt not loadable", "l.9 \\StartJob"},
       {"\\p", "\\q"},
       "Cannot find the Font specified.",
       "\nFont: 'Foo Sans' was found in Style settings for marker(s): \\p, \\q\n"},
      {{"! Undefined control sequence.", "l.5 \\zzz"}, {}, "This might be related to a USFM marker error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.front());
    Lines users = c.users;
    Lines got = parseLogLines(withEnds(c.log), "WEB", [&](const std::string&) { return users; });
    auto sep = std::find(got.begin(), got.end(), std::string(90, '-') + "\n");
    ASSERT_NE(sep, got.end());
    ASSERT_NE(sep + 1, got.end());
    EXPECT_TRUE(sep[1].starts_with(c.help)) << sep[1];
    if (!c.fontline.empty()) {
      ASSERT_NE(sep + 2, got.end());
      EXPECT_EQ(sep[2], c.fontline);
    }
  }
  // The book and references of the failing stretch.
  // (The stretch runs from the error line to the line before the last.)
  Lines got = parseLogLines(withEnds({"(./41MATWEB-Default.SFM", "! Undefined control sequence.",
                                      "l.4 \\v 5:3 x (./41MATWEB-Default.SFM", "see pic.jpg", "end"}),
                            "WEB");
  EXPECT_NE(std::find(got.begin(), got.end(), "References to check in MAT: 5:3 \n"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "File(s) to check: pic.jpg\n"), got.end());
}

}  // namespace
}  // namespace vellumix
