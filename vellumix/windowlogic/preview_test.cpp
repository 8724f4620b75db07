/*
 * Checks the preview's decision functions against expected values written out by hand, mostly as
 * tables of cases run through one loop. Functions that work on plain values are called directly.
 * Those that read or write widgets get a fresh MemoryUiPort, to which the test first adds the
 * widget ids it needs, sets their starting values, and reads them back after the call. No state is
 * shared between the tests, so they can run in any order.
 */
#include "vellumix/windowlogic/preview.h"

#include <gtest/gtest.h>

#include <array>

#include "vellumix/windowlogic/uiport.h"

namespace vellumix::preview {
namespace {

TEST(PreviewZoom, StepsInAndOut) {
  struct Case {
    double from;
    bool in;
    double to;
  };
  // The steps widen as the zoom grows: 1.9 goes in by a factor of 1.2 to 2.28, but 4.8 by 1.5 to
  // 7.2. Stepping out is not the exact reverse, since 1.0 goes in to 1.2 and out to 0.8. The cases
  // near 0.3 and 8.0 check that a step stops at the limit.
  for (const Case& c : {Case{1.0, true, 1.2}, Case{1.9, true, 2.28}, Case{4.8, true, 7.2}, Case{7.0, true, 8.0},
                        Case{8.0, true, 8.0}, Case{0.35, false, 0.3}, Case{6.0, false, 5.0}, Case{0.3, false, 0.3},
                        Case{3.0, false, 1.5}, Case{1.0, false, 0.8}, Case{8.0, false, 5.0}}) {
    EXPECT_NEAR(c.in ? zoomIn(c.from) : zoomOut(c.from), c.to, 1e-9) << c.from << (c.in ? " in" : " out");
  }
  EXPECT_NEAR(wheelZoom(1.0, true), 1.1, 1e-9);
  // The tenth is taken from the current zoom: 7.5 × 1.1 = 8.25 is cut to 8.0, and below, 0.31 ×
  // 0.9 = 0.279 is raised to 0.3.
  EXPECT_NEAR(wheelZoom(7.5, true), 8.0, 1e-9);
  EXPECT_NEAR(wheelZoom(1.0, false), 0.9, 1e-9);
  EXPECT_NEAR(wheelZoom(0.31, false), 0.3, 1e-9);
  EXPECT_FALSE(zoomChanges(1.0, 1.005));
  EXPECT_TRUE(zoomChanges(1.0, 1.01));
}

TEST(PreviewZoom, FieldTextIsClampedToWholePercent) {
  struct Case {
    const char* text;
    std::optional<int> pct;
  };
  // A fraction is cut off, not rounded, so 150.75 gives 150. An empty field counts as 100, while a
  // text that is no number gives none.
  for (const Case& c : {Case{"10", 30}, Case{"1000", 800}, Case{"", 100}, Case{" 150.75 ", 150}, Case{"abc", {}},
                        Case{"30", 30}, Case{"800", 800}})
    EXPECT_EQ(zoomPercent(c.text), c.pct) << c.text;
}

TEST(PreviewZoom, BitmapsStayWithinMemory) {
  // An A5 page at 100 % and the largest zoom stays as asked.
  EXPECT_EQ(pagePixels(419.53, 595.28, 1.0), std::make_pair(419, 595));
  // The page comes to 3356 × 4762 pixels at 4 bytes each, 63,925,088 bytes, which is just under
  // the budget of 67,108,864. A smaller budget would make this check fail.
  EXPECT_DOUBLE_EQ(zoomWithinMemory(419.53, 595.28, 8.0), 8.0);
  // A very large page is held to the byte budget and the side limit.
  double z = zoomWithinMemory(14400, 14400, 8.0);
  auto [w, h] = pagePixels(14400, 14400, z);
  // The budget holds 4096 × 4096 pixels, so this square page ends near a zoom of 0.284: the memory
  // limit goes below MinZoom. The cast makes the product a std::size_t, as an int could overflow
  // if the page were not held back.
  EXPECT_LE(std::size_t(w) * h * 4, MaxBitmapBytes);
  // On a narrow strip the side limit decides: with the long side at 32767 pixels the short one has
  // about 45, which takes only some 6 million bytes.
  double zs = zoomWithinMemory(14400, 20, 8.0);
  EXPECT_LE(pagePixels(14400, 20, zs).first, MaxBitmapSide);
}

TEST(PreviewZoom, FitAndZoomAtAPoint) {
  // The smaller ratio wins: 600/300 = 2 across and 900/600 = 1.5 down give 1.5. In spread mode two
  // pages share the width, so 600/(2 × 300) = 1.0 decides.
  EXPECT_NEAR(*fitZoom(600, 900, 300, 600, false), 1.5, 1e-9);
  EXPECT_NEAR(*fitZoom(600, 900, 300, 600, true), 1.0, 1e-9);
  EXPECT_FALSE(fitZoom(600, 900, 9, 600, false));
  EXPECT_FALSE(fitZoom(0, 900, 300, 600, false));
  EXPECT_FALSE(fitZoom(1, 1, 300, 600, false));  // not laid out yet
  ScrollAfterZoom s = zoomAtPoint(1.1, 100, 200, 1, 400, 50, 60, 1000, 2000);
  // The pointer is 100 into the second page, so 400 + 100 = 500 from the left. That point moves to
  // 550 and the scroll value from 50 to 100, which leaves it 450 from the edge of the view, as
  // before.
  EXPECT_NEAR(s.x, 0.1 * 500 + 50, 1e-9);
  EXPECT_NEAR(s.y, 0.1 * 200 + 60, 1e-9);
  EXPECT_NEAR(s.upperx, 1100, 1e-9);
  EXPECT_NEAR(s.uppery, 2200, 1e-9);
}

TEST(PreviewNavigation, ActionsInPageOrderAndMirrored) {
  struct Case {
    const char* action;
    int index;
    bool spread;
    int current;
    bool rtl;
    const char* lang;
    std::optional<int> to;
  };
  // Each case runs in a document of ten pages, and results stay within 1 to 10. An empty `to`
  // stands for an action word that is not known.
  for (const Case& c : {
           Case{"next", 3, false, 3, false, "en", 4}, Case{"previous", 3, false, 3, false, "en", 2},
           Case{"first", 3, false, 3, false, "en", 1}, Case{"last", 3, false, 3, false, "en", 10},
           Case{"next", 10, false, 10, false, "en", 10}, Case{"previous", 1, false, 1, false, "en", 1},
           Case{"next", 3, true, 3, false, "en", 5},     // spread on an odd page: two pages
           Case{"next", 4, true, 4, false, "en", 5},     // on an even page: one
           Case{"next", 3, false, 3, true, "en", 2},     // the mirrored button goes back
           Case{"first", 3, false, 3, true, "en", 10},
           Case{"next", 3, false, 3, true, "ar_SA", 4},  // a mirrored interface mirrors nothing more
           Case{"sideways", 3, false, 3, false, "en", {}},
           Case{"next", 12, false, 12, false, "en", 10},  // an index past the end counts from the last page
       })
    EXPECT_EQ(pageAfter(c.action, c.index, 10, c.spread, c.current, c.rtl, c.lang), c.to)
        << c.action << " from " << c.index << (c.rtl ? " rtl " : " ") << c.lang;
  // Keys pass their action already mirrored, so they always move in page order.
  EXPECT_EQ(pageAfter(swap4rtl("next", true, "en"), 3, 10, false, 3, true, "en"), 4);
  EXPECT_EQ(swap4rtl("zoom", true, "en"), "zoom");
}

TEST(PreviewNavigation, ButtonSensitivity) {
  // Without an index only the forward pair is on, as if the preview stood before its first page.
  EXPECT_EQ(navButtons(std::nullopt, 5, false, "en"), (NavButtons{false, false, true, true}));
  EXPECT_EQ(navButtons(3, 5, false, "en"), (NavButtons{true, true, true, true}));
  EXPECT_EQ(navButtons(5, 5, false, "en"), (NavButtons{true, true, false, false}));
  // In a mirrored book "first" and "previous" lead forward, so on page 1 they are the pair that is
  // on.
  EXPECT_EQ(navButtons(1, 5, true, "en"), (NavButtons{true, true, false, false}));  // "next" only above page 1
  EXPECT_EQ(navButtons(5, 5, true, "en"), (NavButtons{false, false, true, true}));
  EXPECT_EQ(navButtons(1, 5, true, "ar_SA"), (NavButtons{false, false, true, true}));
  // With no pages all four buttons are off, whatever the index says.
  EXPECT_EQ(navButtons(1, 0, false, "en"), (NavButtons{}));
}

TEST(PreviewNavigation, PageCountLabelAndTypedPages) {
  EXPECT_EQ(pageCountText(std::nullopt, 1, 10, 10), "");
  EXPECT_EQ(pageCountText(10, 1, 10, 10), "10");
  // Pages -1 and 0 come before page 1, hence 1 - (-1) = 2 in the brackets and the highest number,
  // 8, after them.
  EXPECT_EQ(pageCountText(10, -1, 8, 10), "(2)+8");
  EXPECT_EQ(pageCountText(4, 1, 10, 10), "4");
  EXPECT_EQ(pageCountText(1, 0, 0, 0), "");  // nothing shown after a failed print, not "(1)+0"
  EXPECT_EQ(typedPage(" 123 "), 123);
  EXPECT_EQ(typedPage("abc"), std::nullopt);
  EXPECT_EQ(typedPage("12a"), std::nullopt);
  EXPECT_EQ(typedPage(""), std::nullopt);
  EXPECT_EQ(typedPageIndex(123, 40), 40);
  EXPECT_EQ(typedPageIndex(0, 40), 1);
  // With no pages the lower bound still holds, so the index does not drop to 0.
  EXPECT_EQ(typedPageIndex(5, 0), 1);
}

TEST(PreviewFiles, CoverAndDifferenceLeadToTheMainPdf) {
  EXPECT_EQ(previewFile("/p/A_B_RUT_vlmx_cover.pdf").pdf, "/p/A_B_RUT_vlmx.pdf");
  EXPECT_FALSE(previewFile("/p/A_B_RUT_vlmx_cover.pdf").withParlocs);
  EXPECT_EQ(previewFile("/p/A_B_RUT_vlmx_diff.pdf").pdf, "/p/A_B_RUT_vlmx.pdf");
  EXPECT_TRUE(previewFile("/p/A_B_RUT_vlmx.pdf").withParlocs);
  EXPECT_EQ(mainTabFiles("/p/x.pdf"),
            (std::vector<std::filesystem::path>{"/p/x.pdf", "/p/x_cover.pdf", "/p/x_diff.pdf"}));
  // The order is that of the labels as given, blanks included: " Finished" sorts before " intro "
  // because capitals come before small letters.
  auto tabs = extraTabs({{" Original", "/p/a.pdf"}, {" intro ", "/p/b.pdf"}, {" Finished", "/p/c.pdf"}});
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].first, "Finished");
  EXPECT_EQ(tabs[1].first, "intro");
  EXPECT_EQ(tabs[1].second, "/p/b.pdf");
}

TEST(PreviewFiles, SaveAsAppendsTheExtensionOnce) {
  EXPECT_EQ(saveAsName("out"), "out.pdf");
  EXPECT_EQ(saveAsName("OUT.PDF"), "OUT.PDF");
  EXPECT_EQ(saveAsName("a.Pdf"), "a.Pdf");
  // Only the end of the name counts, so a ".pdf" in the middle does not stop the extension from
  // being added.
  EXPECT_EQ(saveAsName("notes.pdf.txt"), "notes.pdf.txt.pdf");
}

TEST(PreviewAnchor, Pattern) {
  struct Case {
    const char* text;
    const char* rewritten;
    bool valid;
  };
  // GENL passes and GENX does not, so a book code may have a fourth character, but not just any
  // letter. Small letters are refused in the book code, and a "k." key ends at a blank.
  for (const Case& c : {Case{"GEN 1:1", "GEN 1.1", true}, Case{"GENX 1.1", "GENX 1.1", false},
                        Case{"GEN1.1", "GEN1.1", false}, Case{"GENL 1.1", "GENL 1.1", true},
                        Case{"GEN 1.1-3", "GEN 1.1-3", true}, Case{"GLO k.abc", "GLO k.abc", true},
                        Case{"GLO k.a b", "GLO k.a b", false}, Case{"1CO 13.4-7-9", "1CO 13.4-7-9", true},
                        Case{"gen 1.1", "gen 1.1", false}}) {
    AnchorCheck a = checkAnchor(c.text);
    EXPECT_EQ(a.text, c.rewritten);
    EXPECT_EQ(a.valid, c.valid) << c.text;
  }
}

TEST(PreviewAnchor, KeyReleaseInTheDialog) {
  struct Case {
    const char* typed;
    const char* shown;  // the entry's text afterwards
    const char* message;
    bool ok;
  };
  const char* invalid = "Invalid Anchor; use format: JHN 3.16";
  const char* taken = "There is a picture at that verse.\nChoose a different verse as anchor.";
  // An invalid text stays in the entry as typed, colon included, so "GEN1:1" is not rewritten. A
  // taken anchor is valid and is therefore written back with its full stop.
  for (const Case& c : {Case{"GEN 1:1", "GEN 1.1", "", true}, Case{"GEN1:1", "GEN1:1", invalid, false},
                        Case{"RUT 2:3", "RUT 2.3", taken, false}, Case{"GLO k.abc", "GLO k.abc", "", true}}) {
    MemoryUiPort ui;
    for (const char* id : {"t_newAnchor", "l_newAnchorMsg", "btn_anc_ok"}) ui.add(id);
    ui.set("t_newAnchor", c.typed);
    // The old message is there so that the valid cases prove it is cleared.
    ui.set("l_newAnchorMsg", "old");
    std::vector<std::string> asked;
    anchorKeyRelease(ui, [&](const std::string& a) {
      asked.push_back(a);
      return a == "RUT 2.3";
    });
    EXPECT_EQ(settingText(ui.get("t_newAnchor")), c.shown) << c.typed;
    EXPECT_EQ(settingText(ui.get("l_newAnchorMsg")), c.message) << c.typed;
    EXPECT_EQ(ui.isSensitive("btn_anc_ok"), c.ok) << c.typed;
    // Only a valid anchor is looked up, in its rewritten form.
    EXPECT_EQ(asked.size(), c.message == invalid ? 0u : 1u) << c.typed;
  }
}

TEST(PreviewGrid, DefaultsGoIntoTheDialog) {
  MemoryUiPort ui;
  for (const auto& [id, v] : gridDefaults()) ui.add(id);
  ui.addCombo("fcb_gridUnits", {{"cm", "cm"}, {"mm", "mm"}, {"in", "in"}});
  ui.addCombo("fcb_gridOffset", {{"page", "Page"}, {"text", "Text"}, {"margin", "Margin"}});
  // These three values differ from the defaults, so the checks below show that set values are
  // overwritten and not just empty ones filled.
  ui.set("fcb_gridUnits", "in");
  ui.set("s_gridMinorDivisions", 9);
  ui.set("col_gridMajor", "rgb(1,2,3)");
  applyGridDefaults(ui);
  EXPECT_EQ(settingText(ui.get("fcb_gridUnits")), "cm");
  EXPECT_EQ(settingText(ui.get("s_gridMinorDivisions")), "5");
  EXPECT_EQ(settingText(ui.get("fcb_gridOffset")), "page");
  EXPECT_EQ(settingText(ui.get("s_gridMajorThick")), "0.2");
  EXPECT_EQ(settingText(ui.get("col_gridMajor")), "rgb(204,0,0)");
  EXPECT_EQ(settingText(ui.get("s_gridMinorThick")), "0.2");
  EXPECT_EQ(settingText(ui.get("col_gridMinor")), "rgb(98,160,234)");
}

TEST(PreviewLinks, FirstHrefOfALabel) {
  struct Case {
    const char* markup;
    std::optional<std::string> href;
  };
  // Either kind of quote is accepted, and the first link wins. Decimal and hexadecimal references
  // are decoded (233 is é, 41 in hexadecimal is A), while an unknown entity stays as it stands.
  for (const Case& c : {Case{"<a href=\"/home/u/Projects\">/home/u/Projects</a>", "/home/u/Projects"},
                        Case{"<a href='/a&amp;b'>x</a> <a href=\"/second\">y</a>", "/a&b"},
                        Case{"<a href=\"/t&#233;&#x41;&lt;\">z</a>", "/t\u00e9A<"},
                        Case{"<a href=\"/odd&unknown;\">z</a>", "/odd&unknown;"},
                        Case{"no link here", std::nullopt}, Case{"<a title=\"x\">z</a>", std::nullopt}})
    EXPECT_EQ(firstHref(c.markup), c.href) << c.markup;
}

TEST(PreviewLayoutOnly, TurningItOnTurnsTheColophonOff) {
  struct Case {
    bool noupdate, colophon;
    bool colophonAfter;
    bool status;
  };
  // Only the first case, with both boxes on, changes anything and gives a status. With layout-only
  // off the colophon is left alone.
  for (const Case& c : {Case{true, true, false, true}, Case{true, false, false, false}, Case{false, true, true, false}}) {
    MemoryUiPort ui;
    ui.add("c_noupdate");
    ui.add("c_colophon");
    ui.set("c_noupdate", c.noupdate);
    ui.set("c_colophon", c.colophon);
    std::optional<std::string> status = layoutOnlyClicked(ui);
    EXPECT_EQ(widgetBoolean(ui.get("c_colophon")), c.colophonAfter);
    EXPECT_EQ(status.has_value(), c.status);
    if (status) {
      EXPECT_EQ(*status, "Colophon updates have also been disabled in 'Layout Only' mode");
    }
  }
}

TEST(PreviewRender, ArgbToRgba) {
  // Two pixels, so that the step of four bytes from one to the next is checked as well.
  std::array<std::uint8_t, 8> little{1, 2, 3, 255, 10, 20, 30, 255};
  argbToRgba(little.data(), little.size(), false);
  EXPECT_EQ(little, (std::array<std::uint8_t, 8>{3, 2, 1, 255, 30, 20, 10, 255}));
  std::array<std::uint8_t, 4> big{255, 1, 2, 3};
  argbToRgba(big.data(), big.size(), true);
  EXPECT_EQ(big, (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
}

}  // namespace
}  // namespace vellumix::preview
