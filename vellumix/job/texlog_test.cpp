#include "vellumix/job/texlog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "markweft/regex.h"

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
      // A cover setting the macro package held within the cover.
      {"quillset: the cover's bleed of 400mm is more than the cover can hold (it may be from 0.0mm to 74.0mm): "
       "74.0mm is used instead\n",
       {{"I", 0}, {"W", 1}, {"E", 0}},
       {"Warning: quillset: the cover's bleed of 400mm is more than the cover can hold (it may be from 0.0mm to "
        "74.0mm): 74.0mm is used instead",
        "  Try 1. Configuration environment (including vellumix-mods.tex, file locations, etc)"}},
      // A table too wide for its column, named by its reference.
      {"quillset: RUT 4:22: a table of 8 columns is too wide for its column by 279.22546pt and is printed at "
       "0.38037 of its size\n",
       {{"I", 0}, {"W", 1}, {"E", 0}},
       {"Warning: quillset: RUT 4:22: a table of 8 columns is too wide for its column by 279.22546pt and is "
        "printed at 0.38037 of its size",
        "  Try 1. Fix usfm"}},
      // A page's cross-references taller than the text beside their column.
      {"quillset: the cross-references of page 3 are taller than the text beside them: the last run past its "
       "foot (a wider centre column or a smaller size of the cross-references makes room)\n",
       {{"I", 0}, {"W", 1}, {"E", 0}},
       {"Warning: quillset: the cross-references of page 3 are taller than the text beside them: the last run past "
        "its foot (a wider centre column or a smaller size of the cross-references makes room)",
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

TEST(LeadingLiteral, StopsWhereThePatternStopsBeingPlainText) {
  const struct {
    std::string pattern, literal;
  } cases[] = {
      {R"(Forcing page break)", "Forcing page break"},
      {R"(Setting .+? drop-cap size to .+)", "Setting "},
      {R"(\*\*\* Figures have changed\. It)", "*** Figures have changed. It"},
      {R"(\\[a-z1-9]+ unknown style type)", "\\"},
      {R"(Pagecount \(\d+\) has)", "Pagecount ("},
      {R"(Rotating spine\s(anti clockwise|clockwise))", "Rotating spine"},
      {R"((?s)Illegal unit.+?Paper(Height|Width))", "Illegal unit"},
      {R"(.+? is already a diglot column)", ""},
      {R"((a|b) c)", ""},
      {R"(Baselines? set)", "Baseline"},      // the "s" may be absent
      {R"(Colou*r)", "Colo"},                  //
      {R"(Ab{0,2}c)", "A"},                    //
      {R"(Lines+ here)", "Lines"},             // at least one "s"
      {R"(Warn one|Warn two)", ""},            // an alternative at the top level
      {R"(Warn [|] (x|y))", "Warn "},          // not at the top level
      {R"(Line\d)", "Line"},                   //
      {R"(Éé? x)", "É"},                       // a quantified character of two bytes
      {R"(Case (?i)insensitive)", ""},         // flags for the whole pattern
      {R"(^! (.*)$)", "! "},                   // anchored at the start
      {R"(^Underfull \\([hv])box)", "Underfull \\"},
      {R"(^\s*\\id)", ""},                     //
      {R"(x^y)", "x"},                         // "^" elsewhere ends the literal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(leadingLiteral(c.pattern), c.literal);
  }
}

// One text that the pattern matches, for the plain constructs the message
// patterns use: each atom once, the first alternative of a group.
std::string sampleOf(std::string_view p, std::size_t& i, bool inGroup) {
  std::string out;
  while (i < p.size()) {
    char c = p[i];
    if (c == ')' && inGroup) return out;
    if (c == '|') {  // skip the other alternatives
      int depth = 0;
      for (; i < p.size(); ++i) {
        if (p[i] == '\\') { ++i; continue; }
        if (p[i] == '(') ++depth;
        if (p[i] == ')' && depth-- == 0) break;
      }
      return out;
    }
    std::string atom;
    if (c == '\\') {
      char n = p[i + 1];
      atom = n == 'd' ? "1" : n == 's' ? " " : (n == 'S' || n == 'w') ? "x" : std::string(1, n);
      i += 2;
    } else if (c == '.') {
      atom = "x";
      ++i;
    } else if (c == '[') {
      atom = std::string(1, p[i + 1]);
      i = p.find(']', i + 2) + 1;
    } else if (c == '(') {
      i += 1;
      if (p.substr(i).starts_with("?s)")) { i += 3; continue; }
      if (p.substr(i).starts_with("?:")) i += 2;
      atom = sampleOf(p, i, true);
      ++i;  // the ")"
    } else {
      atom = std::string(1, c);
      ++i;
    }
    if (i < p.size() && (p[i] == '+' || p[i] == '*' || p[i] == '?')) {
      ++i;
      if (i < p.size() && p[i] == '?') ++i;  // lazy
    } else if (i < p.size() && p[i] == '{') {
      i = p.find('}', i) + 1;
    }
    out += atom;
  }
  return out;
}

TEST(SummarizeTexLog, EachPatternsMatchStartsWithItsLiteral) {
  std::string log = "This is XeTeX, a sample log\n";
  int withoutLiteral = 0;
  for (const auto& [pattern, literal] : knownMessagePatterns()) {
    SCOPED_TRACE(std::string(pattern));
    std::size_t i = 0;
    std::string sample = sampleOf(pattern, i, false);
    markweft::Regex re(pattern);
    auto m = re.search(sample);
    ASSERT_TRUE(m) << sample;
    EXPECT_TRUE(sample.substr(m->bstart()).starts_with(literal)) << sample;
    if (literal.empty()) ++withoutLiteral;
    log += "l.12 " + sample + "\n";
    // A near miss: the text without its first character.
    log += sample.substr(1) + "\n";
  }
  // The look-up only pays when nearly every pattern has a literal.
  EXPECT_LE(withoutLiteral, 3);
  TexLogSummary fast = summarizeTexLog(log), full = summarizeTexLog(log, LogScan::EveryPattern);
  EXPECT_EQ(fast.counts, full.counts);
  EXPECT_EQ(fast.messages, full.messages);
  EXPECT_GE(fast.counts["W"] + fast.counts["E"] + fast.counts["I"], 100);
}

// The patterns are compiled when a log first needs them: summaries made on
// several threads at once agree with one made alone.
TEST(SummarizeTexLog, ThreadsAtOnceAgree) {
  std::string log;
  for (const auto& [pattern, literal] : knownMessagePatterns()) {
    std::size_t i = 0;
    log += sampleOf(pattern, i, false) + "\n";
  }
  std::vector<TexLogSummary> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&log, &g] { g = summarizeTexLog(log); });
  for (auto& t : threads) t.join();
  const TexLogSummary alone = summarizeTexLog(log, LogScan::EveryPattern);
  for (const auto& g : got) {
    EXPECT_EQ(g.counts, alone.counts);
    EXPECT_EQ(g.messages, alone.messages);
  }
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

// A failed pass is reported first in one sentence in the user's terms.
TEST(TexFailureLead, SaysWhereAndWhyInOneSentence) {
  const struct {
    Lines log;
    std::string want;
  } cases[] = {
      {{"(./41MATWEB-Default.SFM", "! Undefined control sequence.", "l.42 \\zzz", ""},
       "XeTeX stopped in MAT, at line 42: Undefined control sequence \\zzz."},
      {{"! Missing $ inserted.", "l.9 \\StartJob"}, "XeTeX stopped at line 9 of the job: Missing $ inserted."},
      // a file the configuration adds, opened by the job's file
      {{"(./WEB_Default_vlmx.tex (/data/quillset/lumora2.tex)", "Overfull \\hbox (2.5pt too wide)",
        "(../../../shared/vellumix/hyphen-WEB.tex) snippet 1 (../../../shared/vellumix/Default/vellumix-mods.tex",
        "! Undefined control sequence.", "l.3 \\relax\\undefinedmacroXYZ", ""},
       "XeTeX stopped at line 3 of vellumix-mods.tex: Undefined control sequence \\undefinedmacroXYZ."},
      {{"! Font \\x=\"Foo Sans:script=latn\" at 12pt not loadable", "l.9 \\StartJob"},
       "The font \"Foo Sans\" that the layout uses is not installed or cannot be loaded: install it, or choose "
       "another on the Fonts+Scripts page or in the style of the markers that name it."},
      {{"line 1", "line 2"}, "XeTeX stopped without saying why: its last lines are on the log page."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(texFailureLead(withEnds(c.log), "WEB"), c.want);
  }
}

// The failure dialog says a font that cannot be loaded once: its lead says
// it, and of the advice only the line naming the markers that use the font
// is kept.
TEST(TexFailureLead, TheFontAdviceThatRepeatsTheLeadIsKnown) {
  const Lines log = {"! Font \\x=\"Foo Sans:script=latn\" at 12pt not loadable", "l.9 \\StartJob"};
  for (const Lines& users : {Lines{}, Lines{"\\s1"}}) {
    Lines kept;
    for (const std::string& line : parseLogLines(withEnds(log), "WEB", [&](const std::string&) { return users; }))
      if (!repeatsFontLead(line)) kept.push_back(line);
    std::string all;
    for (const auto& l : kept) all += l;
    SCOPED_TRACE(all);
    EXPECT_EQ(all.find("Cannot find the Font specified"), std::string::npos);
    EXPECT_EQ(all.find("specified in Fonts+Scripts"), std::string::npos);
    EXPECT_EQ(all.find("was found in Style settings for marker(s): \\s1") != std::string::npos, !users.empty());
  }
  EXPECT_FALSE(repeatsFontLead("Fallback Font issue - set a font on the Fonts+Scripts tab.\n"));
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

  // A log that ends with no error line is read whole: its banner's version,
  // date and time are no references.
  got = parseLogLines(withEnds({"This is XeTeX, Version 3.141592653-2.6-0.999995 (TeX Live 2022/Debian) "
                                "(preloaded format=xetex 2026.12.17)  17 DEC 2026 21:34",
                                "entering extended mode", "(./41MATWEB-Default.SFM", "l.4 \\v 26:12 x", "end"}),
                      "WEB");
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.starts_with("References"); }), 1);
  EXPECT_NE(std::find(got.begin(), got.end(), "References to check in MAT: 26:12 \n"), got.end());
}

}  // namespace
}  // namespace vellumix
