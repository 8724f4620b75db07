/*
 * Checks the paragraph and picture menus, the mouse clicks, the edits they make to an adjustment
 * list, and the delayed reprint. Menus are built from plain input structs and come back as trees
 * of entries, which two helpers search by action at any depth or by label at the top level. Edits
 * run on a newly made AdjList. Resets first collect pairs of reference and paragraph number from a
 * small parlocs file, then remove the matching rows. Time is simulated: Reprint gets its clock,
 * timer start, timer cancel and print as callbacks, so nothing really waits.
 */
#include "vellumix/output/adjactions.h"

#include <gtest/gtest.h>

#include <map>

#include "support/testsupport.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/output/parlocs.h"

namespace vellumix::adjust {
namespace {

// Depth-first search: an entry is compared before its children, and its whole submenu before its
// next sibling, so the first match in menu order wins when an action repeats. The result points
// into m and is valid only as long as m is; null means the entry is absent.
const MenuEntry* find(const std::vector<MenuEntry>& m, std::string_view action) {
  for (const MenuEntry& e : m) {
    if (e.action == action) return &e;
    if (const MenuEntry* c = find(e.children, action)) return c;
  }
  return nullptr;
}

// Looks at the top level only and needs the whole label to match, markup included. Submenus are
// reached through the children of the entry it returns.
const MenuEntry* findLabel(const std::vector<MenuEntry>& m, std::string_view label) {
  for (const MenuEntry& e : m)
    if (e.label == label) return &e;
  return nullptr;
}

AdjList newList() { return AdjList(AdjListSpec{}); }

TEST(AdjActions, ReferencesAndStretches) {
  // A space ends the book, so "GEN 1.1" has no column letter. Without the space, a letter after
  // the three-character book is the column and stays part of book; if there is none, column reads
  // "L" while hasColumn is false.
  EXPECT_EQ(splitRef("GEN 1.1").book, "GEN");
  EXPECT_EQ(splitRef("GEN 1.1").rest, "1.1");
  EXPECT_EQ(splitRef("GENR1.1").book, "GENR");
  EXPECT_EQ(splitRef("GENR1.1").column, "R");
  EXPECT_EQ(splitRef("GEN1.1").column, "L");
  EXPECT_FALSE(splitRef("GEN1.1").hasColumn);
  // The first paragraph of a verse carries no index; later ones get it in brackets.
  EXPECT_EQ(adjRef("GEN 1.1", 1), "GEN 1.1");
  EXPECT_EQ(adjRef("GEN 1.1", 2), "GEN 1.1[2]");
  // A stretch may carry a plus before its sign, so "+-1" must read as -1 and "-0" as plain 0.
  for (auto [text, n] : std::map<std::string, int>{{"0", 0}, {"-0", 0}, {"+1", 1}, {"-2", -2}, {"+-1", -1}, {"3", 3}})
    EXPECT_EQ(stretchLines(text), n) << text;
}

TEST(AdjActions, BothAmountsStayWithinTheLimits) {
  // As the menu tests show, these are the shrink step, the expand step, and the lowest and highest
  // percentage.
  const Limits l;  // 2, 3, 90, 110
  struct Case {
    int p, shrink, expand;
  } cases[] = {
      {100, -5, 5},  // half the way to the limit
      {91, -1, 9},   // less than a step left: all of it
      {90, 0, 10},
      {108, -9, 2},
      {110, -10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(shrinkBothAmt(c.p, l), c.shrink);
    EXPECT_EQ(expandBothAmt(c.p, l), c.expand);
  }
}

TEST(AdjActions, ParagraphMenuAtOneHundredPercent) {
  // With 7 lines, a step of one line offers 6 or 8. At 100% the text entries move by the steps 2
  // and 3, while the entries for both move by half the distance to the limit, which is 5.
  ParaMenuInput in{.ref = "GEN 1.1", .marker = "p", .stretch = "0", .percent = 100, .lines = 7};
  auto m = paragraphMenu(in);
  EXPECT_EQ(m[0].label, "GEN 1.1 \\p +0 100%");
  EXPECT_FALSE(m[0].sensitive);
  EXPECT_EQ(m[1].kind, MenuEntry::Kind::Separator);
  const std::string lineBar(LineBar), textBar(TextBar);
  EXPECT_EQ(find(m, "shrink_paragraph")->label, lineBar + "    Try Shrink -1 line (6)");
  EXPECT_EQ(find(m, "shrink_paragraph")->tooltip, "Shift + Left-Click");
  EXPECT_EQ(find(m, "shrink_text")->label, textBar + "    Shrink Text (98%)");
  EXPECT_EQ(find(m, "shrink_both")->label, lineBar + textBar + " Shrink Both (95%)");
  EXPECT_EQ(find(m, "expand_paragraph")->label, "Expand +1 line (8)       " + lineBar);
  EXPECT_EQ(find(m, "expand_text")->label, "Expand Text (103%)       " + textBar);
  EXPECT_EQ(find(m, "expand_both")->label, "Expand Both (105%)   " + textBar + lineBar);
  EXPECT_EQ(find(m, "expand_both")->tooltip, "Ctrl + Shift + Right-Click");
  // Nothing to reset; column on, spread off.
  EXPECT_FALSE(find(m, "reset")->sensitive);
  const MenuEntry* resets = findLabel(m, "Reset Adjustments");
  ASSERT_TRUE(resets);
  // An assertion rather than an expectation, because the indexing below would read past the end of
  // a shorter list.
  ASSERT_EQ(resets->children.size(), 3u);
  EXPECT_EQ(resets->children[1].arg, "col");
  EXPECT_TRUE(find(m, "speed_slice"));
  EXPECT_EQ(find(m, "edit_style")->label, "Edit Style \\p");
  EXPECT_EQ(find(m, "fit")->label, "Zoom to Fit (Ctrl + F)");
  EXPECT_TRUE(find(m, "update_pdf"));
  EXPECT_FALSE(find(m, "broadcast"));
  EXPECT_FALSE(findLabel(m, "Custom"));
}

TEST(AdjActions, ParagraphMenuLimitsAndLabels) {
  struct Case {
    // Passed as text, as in the list; the number of lines already taken decides how the shrink
    // label is worded.
    std::string stretch;
    int percent;
    std::string shrinkLine, shrinkText, shrinkBoth;
    bool shrinkOn;
  } cases[] = {
      {"0", 91, "Try Shrink -1 line", "Shrink Text (90%)", "Shrink Both (90%)", true},
      {"0", 90, "Try Shrink -1 line", "Shrink Text (90%)", "Shrink Both (90%)", false},
      {"-2", 100, "Yes! Shrink -1 line", "Shrink Text (98%)", "Shrink Both (95%)", true},
      {"-1", 100, "Try Shrink -1 line", "Shrink Text (98%)", "Shrink Both (95%)", true},
  };
  // From 91% a full step of 2 would give 89, so the label stops at 90. At 90% the label stays the
  // same but both text entries are disabled. A stretch of -1 still reads "Try"; at -2 it reads
  // "Yes!".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stretch + " " + std::to_string(c.percent));
    auto m = paragraphMenu({.ref = "GEN 1.1", .marker = "q", .stretch = c.stretch, .percent = c.percent, .lines = 3});
    EXPECT_NE(find(m, "shrink_paragraph")->label.find(c.shrinkLine), std::string::npos);
    EXPECT_NE(find(m, "shrink_text")->label.find(c.shrinkText), std::string::npos);
    EXPECT_NE(find(m, "shrink_both")->label.find(c.shrinkBoth), std::string::npos);
    EXPECT_EQ(find(m, "shrink_text")->sensitive, c.shrinkOn);
    EXPECT_EQ(find(m, "shrink_both")->sensitive, c.shrinkOn);
    EXPECT_FALSE(find(m, "speed_slice"));  // only for \p and \m
  }
  // The upper limit mirrors the lower one: at 110% neither entry that enlarges text can be chosen.
  auto top = paragraphMenu({.ref = "GEN 1.1", .marker = "p", .percent = 110});
  EXPECT_FALSE(find(top, "expand_text")->sensitive);
  EXPECT_FALSE(find(top, "expand_both")->sensitive);
}

TEST(AdjActions, ParagraphMenuOptionalEntries) {
  // The ampersand in the marker checks escaping: labels are markup, so it must appear as &amp; in
  // the heading.
  ParaMenuInput in{.ref = "GENR1.1", .parnum = 2, .marker = "p&q", .stretch = "+1", .percent = 95};
  in.custom = {{"a", "trigger", "Drop cap", "Big first letter", "dropcap"}, {"b", "action", "Hello", "", ""}};
  // Matches the last field of the first custom item, which is why that item comes out checked; the
  // second is of another kind and becomes an ordinary "extension" entry.
  in.triggers = {"dropcap"};
  in.doubleColumn = false;
  in.spreadReset = true;
  in.diglot = true;
  in.broadcast = true;
  in.autoUpdate = true;
  auto m = paragraphMenu(in);
  EXPECT_EQ(m[0].label, "GENR 1.1[2] \\p&amp;q +1 95%");
  const MenuEntry* custom = findLabel(m, "<b>Custom</b>");
  ASSERT_TRUE(custom);
  ASSERT_EQ(custom->children.size(), 2u);
  EXPECT_EQ(custom->children[0].kind, MenuEntry::Kind::Check);
  EXPECT_TRUE(custom->children[0].checked);
  EXPECT_EQ(custom->children[0].tooltip, "Big first letter");
  EXPECT_EQ(custom->children[1].action, "extension");
  const MenuEntry* resets = findLabel(m, "Reset Adjustments");
  // Still three entries, since switching off double columns removes one and the spread adds one.
  // The checks by position therefore also prove which entry changed.
  ASSERT_EQ(resets->children.size(), 3u);  // no column, a spread
  EXPECT_EQ(resets->children[2].arg, "sprd");
  // A stretch of +1 and a size of 95% leave something to reset, unlike the menu at 100%.
  EXPECT_TRUE(resets->children[0].sensitive);
  EXPECT_FALSE(find(m, "speed_slice"));
  // The argument keeps the reference as it was passed in, without the space and the [2] that the
  // heading adds.
  EXPECT_EQ(find(m, "broadcast")->arg, "GENR1.1");
  EXPECT_FALSE(find(m, "update_pdf"));
}

TEST(AdjActions, ClicksMapToActions) {
  struct Case {
    unsigned button;
    bool ctrl, shift;
    Click what;
    // Counts only in rows whose result is Click::Action; the other rows need some value to fill
    // the field.
    ParaAction action;
  } cases[] = {
      {1, true, true, Click::Action, ParaAction::ShrinkBoth}, {3, true, true, Click::Action, ParaAction::ExpandBoth},
      {1, false, true, Click::Action, ParaAction::ShrinkLine}, {3, false, true, Click::Action, ParaAction::ExpandLine},
      {1, true, false, Click::Action, ParaAction::ShrinkText}, {3, true, false, Click::Action, ParaAction::ExpandText},
      {3, false, false, Click::Menu, ParaAction::ShrinkLine},  {1, false, false, Click::None, ParaAction::ShrinkLine},
      {2, true, false, Click::ResetPara, ParaAction::ShrinkLine}, {2, false, false, Click::None, ParaAction::ShrinkLine},
  };
  // Button 1 shrinks and button 3 expands. Ctrl selects the text size, Shift the lines, and both
  // keys together change both. Without a key, button 3 opens the menu, and button 2 resets only
  // with Ctrl.
  for (const Case& c : cases) {
    ClickResult r = clickAction(c.button, c.ctrl, c.shift);
    EXPECT_EQ(r.what, c.what) << c.button << c.ctrl << c.shift;
    if (r.what == Click::Action) {
      EXPECT_EQ(r.action, c.action);
    }
  }
}

TEST(AdjActions, ShrinkAndExpandWriteTheList) {
  const Limits l;
  struct Case {
    ParaAction a;
    std::string stretch;
    int percent;
  } cases[] = {
      {ParaAction::ShrinkBoth, "-1", 95}, {ParaAction::ExpandBoth, "1", 105}, {ParaAction::ShrinkLine, "-1", 100},
      {ParaAction::ExpandLine, "1", 100}, {ParaAction::ShrinkText, "0", 98}, {ParaAction::ExpandText, "0", 103},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty list, so the expected values are one step from a stretch of 0
    // and 100%; a shared list would add the steps up.
    AdjList list = newList();
    ASSERT_TRUE(applyParaAction(list, "GEN 1.1", "p", c.a, l));
    auto info = list.getinfo("GEN 1.1");
    ASSERT_TRUE(info);
    // The enum is cast to int so that a failure message can print which action was applied.
    EXPECT_EQ(info->stretch, c.stretch) << int(c.a);
    EXPECT_EQ(info->expand, c.percent) << int(c.a);
    EXPECT_TRUE(list.changed);
    if (c.a == ParaAction::ShrinkText) {
      EXPECT_EQ(list.liststore().row(0).marker, "p");
    }
  }
  // At the lowest size Shrink Both changes only the lines; a shrunk paragraph keeps its stretch.
  AdjList list = newList();
  // Starts at both ends of the range: two lines taken and the lowest size. Neither action may go
  // further, so the stretch stays at -2 and the size at 90.
  list.setval("GEN", "1.1", 1, "-2", "", {.expand = 90});
  applyParaAction(list, "GEN 1.1", "p", ParaAction::ShrinkBoth, l);
  EXPECT_EQ(list.getinfo("GEN 1.1")->stretch, "-2");
  EXPECT_EQ(list.getinfo("GEN 1.1")->expand, 90);
  applyParaAction(list, "GEN 1.1", "p", ParaAction::ShrinkText, l);
  EXPECT_EQ(list.getinfo("GEN 1.1")->expand, 90);
}

// Page 1: RUT 1.1 begins; page 2: RUT 1.1 goes on, RUT 1.3 and RUT 1.4 (twice).
Paragraphs twoPages() {
  testsupport::TempDir dir;
  auto path = dir / "reset.parlocs";
  // RUT 1.1 has its parstart on page 1 but its parend and parlen after the second pgstart, which
  // makes it run over the page break. The number after the reference in parlen tells the two RUT
  // 1.4 paragraphs apart.
  testsupport::writeFile(path,
                         "\\@pgstart{1}{1}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n"
                         "\\@parstart{RUT 1.1}{x}{p}{10bp}{0}{200bp}\n"
                         "\\@colstop{50bp}{100bp}\n\\@parpageend{0}{0}{0}\n"
                         "\\@pgstart{2}{2}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n"
                         "\\@parend{0}{80bp}{650bp}\n\\@parlen{RUT 1.1}{1}{13}{p}\n"
                         "\\@parstart{RUT 1.3}{x}{p}{10bp}{0}{620bp}\n"
                         "\\@parend{0}{80bp}{600bp}\n\\@parlen{RUT 1.3}{1}{1}{p}\n"
                         "\\@parstart{RUT 1.4}{x}{p}{10bp}{0}{580bp}\n"
                         "\\@parend{0}{80bp}{560bp}\n\\@parlen{RUT 1.4}{1}{1}{p}\n"
                         "\\@parstart{RUT 1.4}{x}{p}{10bp}{0}{540bp}\n"
                         "\\@parend{0}{80bp}{520bp}\n\\@parlen{RUT 1.4}{2}{1}{p}\n");
  Paragraphs m;
  m.readParlocs(path);
  return m;
}

TEST(AdjActions, ResetsTakeTheirScope) {
  Paragraphs m = twoPages();
  // Entry 1 is RUT 1.3, the second paragraph to begin. The entries are held through a common base,
  // and the cast would give null for one that is not a ParInfo.
  auto p13 = std::dynamic_pointer_cast<ParInfo>(m.entries.at(1));
  using Pairs = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(resetPairs(m, "para", 2, {2, 3}, p13), (Pairs{{"RUT 1.3", 1}}));
  // The paragraph carried over from page 1 keeps its row.
  EXPECT_EQ(resetPairs(m, "page", 2, {2, 3}, p13), (Pairs{{"RUT 1.3", 1}, {"RUT 1.4", 1}, {"RUT 1.4", 2}}));
  EXPECT_EQ(resetPairs(m, "page", 1, {1}, p13), (Pairs{{"RUT 1.1", 1}}));
  // The spread scope takes its pages from the list argument; with page 1 alone in it, the result
  // equals the page scope.
  EXPECT_EQ(resetPairs(m, "sprd", 1, {1}, p13), (Pairs{{"RUT 1.1", 1}}));

  AdjList list = newList();
  // The page 2 scope names three pairs, but RUT 1.4 paragraph 1 has no row here, so two rows go.
  // 1.5 stays because it is not in the layout, and 1.1 because it begins on page 1.
  for (auto [cv, n] : Pairs{{"1.1", 1}, {"1.3", 1}, {"1.4", 2}, {"1.5", 1}}) list.setval("RUT", cv, n, "-1");
  EXPECT_EQ(removeRows(list, resetPairs(m, "page", 2, {2, 3}, p13)), 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.liststore().row(0).cv, "1.1");
  EXPECT_EQ(list.liststore().row(1).cv, "1.5");
  EXPECT_TRUE(list.changed);
}

TEST(AdjActions, PicturePositions) {
  struct Case {
    std::string frame, pgpos, v, h;
  } cases[] = {
      {"page", "Plt", "t", "l"}, {"page", "Pb", "b", "-"}, {"full", "F", "c", "c"},
      {"col", "tl", "t", "l"},   {"col", "br", "b", "r"},  {"span", "t", "t", "-"},
  };
  // Page codes start with P and put the horizontal letter before the vertical one, as in "Plt";
  // column codes put the vertical letter first, as in "tl". A dash stands for a letter the code
  // lacks.
  for (const Case& c : cases) {
    Position p = currentPosition(c.frame, c.pgpos);
    EXPECT_EQ(p.v, c.v) << c.pgpos;
    EXPECT_EQ(p.h, c.h) << c.pgpos;
  }
  // Each setter replaces one letter and keeps the other in the order of its frame; a dash removes
  // the letter.
  EXPECT_EQ(withVpos("page", "Plt", "b"), "Plb");
  EXPECT_EQ(withHpos("page", "Plt", "c"), "Pct");
  EXPECT_EQ(withVpos("page", "Plt", "-"), "Pl");
  EXPECT_EQ(withVpos("col", "tl", "b"), "bl");
  EXPECT_EQ(withHpos("col", "tl", "-"), "t");
  EXPECT_EQ(withHpos("span", "t", "r"), "tr");
  EXPECT_EQ(framePosition("page"), "P");
  EXPECT_EQ(framePosition("col"), "tl");
  EXPECT_EQ(codeOf(vposOptions(), "Below Notes"), "B");
  EXPECT_EQ(codeOf(mirrorOptions(), "Never"), "");
  // An unknown label gives no value at all, which callers can tell from a label whose code is
  // empty.
  EXPECT_EQ(codeOf(mirrorOptions(), "Sometimes"), std::nullopt);
  // The suffix from the dash on is dropped and a space goes in after three characters. Splitting
  // at the first digit would fail for books such as 1SA.
  EXPECT_EQ(pictureRef("GEN1.1-preverse"), "GEN 1.1");
  EXPECT_EQ(pictureRef("1SA3.4"), "1SA 3.4");
  EXPECT_EQ(pictureRef("GEN 1.1"), "GEN 1.1");
}

TEST(AdjActions, PictureSizeSteps) {
  // Adding 12 to a size of 120 makes the picture 1.1 times as large. A size of 0 has no such ratio
  // and gives nothing.
  EXPECT_EQ(grownScale(1, 120, 12), std::pair(std::string("1.1"), 110));
  EXPECT_EQ(grownScale(1.95, 120, 12), std::nullopt);  // beyond 2.0
  EXPECT_EQ(grownScale(1, 0, 12), std::nullopt);
  EXPECT_EQ(grownScale(0.06, 12, -12), std::nullopt);  // down to 0
  // 1.15 is 115 percent, not 114.
  EXPECT_EQ(grownScale(1.0, 100, 15), std::pair(std::string("1.15"), 115));
}

TEST(AdjActions, PictureMenuMarksTheCurrentChoices) {
  auto m = pictureMenu({.ref = "GEN 1.1", .found = true, .frame = "page", .pgpos = "Plt", .mirror = "odd"});
  EXPECT_EQ(m[0].label, "Anchored at: GEN 1.1");
  EXPECT_FALSE(m[0].sensitive);
  const MenuEntry* v = findLabel(m, "Vertical Position");
  ASSERT_TRUE(v);
  // The choices depend on the frame: a page picture may be centred vertically, while the spanning
  // picture below has a third entry of a different kind.
  ASSERT_EQ(v->children.size(), 3u);  // t - b
  EXPECT_EQ(v->children[0].label, "\u25CF Top");
  // The current choice carries the dot and is disabled, since choosing it again would change
  // nothing.
  EXPECT_FALSE(v->children[0].sensitive);
  EXPECT_EQ(v->children[1].label, " Center");
  const MenuEntry* h = findLabel(m, "Horizontal Position");
  ASSERT_EQ(h->children.size(), 6u);
  EXPECT_EQ(h->children[0].label, "\u25CF Left");
  EXPECT_EQ(findLabel(m, "Mirror Picture")->children[2].label, "\u25CF If on odd page");
  EXPECT_EQ(findLabel(m, "Frame Size")->children[2].label, "\u25CF Page");
  EXPECT_EQ(find(m, "edit_fig_style")->label, "Edit Caption Style \\fig");
  EXPECT_TRUE(find(m, "update_pdf"));

  auto span = pictureMenu({.ref = "GEN 1.1", .found = true, .frame = "span", .pgpos = "t", .autoUpdate = true});
  EXPECT_FALSE(findLabel(span, "Horizontal Position"));
  EXPECT_EQ(findLabel(span, "Vertical Position")->children.size(), 3u);  // t b B
  EXPECT_FALSE(find(span, "update_pdf"));

  // Without an anchor the menu shrinks to one line that says so; with no list loaded there is no
  // menu at all.
  auto none = pictureMenu({.ref = "GEN 1.1"});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].label, "Image Anchor Not Found");
  EXPECT_TRUE(pictureMenu({.ref = "GEN 1.1", .listLoaded = false}).empty());
}

// A clock and a one-shot timer driven by the test.
struct FakeLoop {
  double now = 0;
  // Timer id to its due time in seconds and its callback.
  std::map<unsigned, std::pair<double, std::function<void()>>> timers;
  unsigned next = 1;
  // Runs the timers due by t in order of time. The search starts over after each callback, because
  // a callback may add or remove timers and so invalidate what was found.
  void advanceTo(double t) {
    while (true) {
      auto due = timers.end();
      // The strict comparison lets the lowest id win when two timers are due at the same time.
      for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->second.first <= t && (due == timers.end() || it->second.first < due->second.first)) due = it;
      if (due == timers.end()) break;
      // The clock stops at the due time before the callback runs, so a print due at 4 is recorded
      // as 4 even when the test jumps to 10.
      now = due->second.first;
      // The callback is copied out and its timer erased before the call: a timer fires once, and
      // the function must not be destroyed while it runs.
      auto f = due->second.second;
      timers.erase(due);
      f();
    }
    now = t;
  }
};

TEST(AdjActions, ReprintWaitsForAQuietDelay) {
  // loop and prints are declared before r because its callbacks refer to them; they are destroyed
  // after it.
  FakeLoop loop;
  std::vector<double> prints;
  Reprint r([&] { return loop.now; },
            [&](unsigned ms, std::function<void()> f) {
              // Dividing by 1000.0 keeps fractions of a second, which integer division would lose.
              loop.timers[loop.next] = {loop.now + ms / 1000.0, std::move(f)};
              return loop.next++;
            },
            [&](unsigned id) { loop.timers.erase(id); }, [&] { prints.push_back(loop.now); });
  r.hit(3, true);
  loop.advanceTo(1);
  // The second hit at 1 moves the print from 3 to 1 + 3 = 4, and the two hits give a single print.
  r.hit(3, true);
  loop.advanceTo(10);
  EXPECT_EQ(prints, std::vector<double>{4});

  // A menu opened during the pause: the timer's print is dropped.
  prints.clear();
  r.hit(3, true);
  loop.advanceTo(12);
  // The print was due at 10 + 3 = 13; touching at 12 cancels it rather than putting it off, so
  // nothing has happened by 20.
  r.touch();
  loop.advanceTo(20);
  EXPECT_TRUE(prints.empty());
  EXPECT_FALSE(r.pending());
  // Automatic update off: nothing starts.
  r.hit(3, false);
  EXPECT_FALSE(r.pending());
}

}  // namespace
}  // namespace vellumix::adjust
