/*
 * Pins down the plain data and small decisions behind the window's main loop by comparing them
 * with tables written out here. The viewer pages are the delicate part: viewerPageSpecs() and
 * viewerPages() are separate lists that share one page index, so both are walked together against
 * the same expected rows. The rest covers the quit item of the menu, the step taken on closing and
 * the layout of an error text.
 */
#include "vellumix/windowlogic/windowrun.h"

#include "vellumix/windowlogic/windowtables.h"

#include <set>

#include "support/testsupport.h"

namespace vellumix {
namespace {

TEST(WindowRun, TheViewerPagesInPageOrderWithHowEachIsShown) {
  struct Row {
    const char* id;
    bool adjList, editable, lineNumbers;
    const char* styleClass;
  };
  const Row expected[] = {
      {"tb_FrontMatter", false, true, false, "backsettingsfrt"}, {"tb_AdjList", true, false, true, ""},
      {"tb_FinalSFM", false, false, true, ""},                   {"tb_TeXfile", false, false, true, ""},
      {"tb_XeTeXlog", false, false, true, ""},                   {"tb_Settings1", false, true, true, "backsettings1"},
      {"tb_Settings2", false, true, true, "backsettings2"},      {"tb_Settings3", false, true, true, "backsettings3"},
  };
  // Both sizes are asserted before the loop, since it indexes the two lists up to the expected
  // length.
  ASSERT_EQ(viewerPageSpecs().size(), std::size(expected));
  ASSERT_EQ(viewerPages().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Adds the page id to a failure message, as the comparisons below do not say which row they
    // belong to.
    SCOPED_TRACE(expected[i].id);
    const ViewerPageSpec& p = viewerPageSpecs()[i];
    EXPECT_EQ(p.id, expected[i].id);
    EXPECT_EQ(viewerPages()[i], expected[i].id);
    EXPECT_EQ(p.adjList, expected[i].adjList);
    EXPECT_EQ(p.editable, expected[i].editable);
    EXPECT_EQ(p.lineNumbers, expected[i].lineNumbers);
    EXPECT_EQ(p.styleClass, expected[i].styleClass);
  }
}

TEST(WindowRun, TheApplicationMenuQuitsAsClosingTheWindowDoes) {
  // The size must hold before the first entry is taken by reference.
  ASSERT_EQ(applicationMenu().size(), 1u);
  const MenuEntry& top = applicationMenu()[0];
  EXPECT_EQ(top.label, "Vellumix");
  ASSERT_EQ(top.submenu.size(), 1u);
  EXPECT_EQ(top.submenu[0].label, "Quit");
  EXPECT_EQ(top.submenu[0].action, "onMainAppWinDeleted");
}

TEST(WindowRun, ClosingAsksOnlyAboutChangesThatCanBeSaved) {
  const struct {
    bool changed, locked, autosave;
    CloseStep want;
  } cases[] = {
      {false, false, false, CloseStep::Close}, {false, false, true, CloseStep::Close},
      {true, false, false, CloseStep::Ask},    {true, false, true, CloseStep::Save},
      {true, true, false, CloseStep::Close},   // a locked configuration is never saved
  };
  // A failure prints the three flags as digits, so "101" means changed, not locked, autosave on.
  for (const auto& c : cases)
    EXPECT_EQ(closingStep(c.changed, c.locked, c.autosave), c.want) << c.changed << c.locked << c.autosave;
}

TEST(WindowRun, AnEscapedErrorSaysWhereThenItsKindAndMessage) {
  EXPECT_EQ(escapedErrorText("In the main loop", "vellumix::SyntaxError", "bad marker"),
            "In the main loop\nvellumix::SyntaxError: bad marker");
}

}  // namespace
}  // namespace vellumix
