#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdftesting.h"

using namespace vellumix;
using namespace pdftesting;

namespace {

Handle piece(const std::string& subtype, const std::string& rect, const std::string& extra) {
  return Handle::parse("<< /Type /Annot /Subtype /" + subtype + " /Rect [" + rect + "] " + extra + " >>");
}

}  // namespace

TEST(Highlights, BackgroundStretchIsPaintedUnderThePage) {
  auto doc = PdfDocument::empty();
  auto page = addPage(doc, "BT ET");
  auto annots = Handle::newArray();
  annots.appendItem(piece("Background", "100 700 300 712", "/Ref (bg1) /C [1 0.9 0.8] /Margin 2"));
  annots.appendItem(piece("Background", "50 686 200 698", "/Ref (bg1) /C [1 0.9 0.8] /Margin 2"));
  page.replaceKey("/Annots", annots);
  fixhighlights(doc, std::nullopt);
  auto contents = page.getKey("/Contents");
  ASSERT_TRUE(contents.isArray());
  ASSERT_EQ(contents.getArrayNItems(), 2);
  EXPECT_EQ(streamData(contents.getArrayItem(0)),
            "q\n1 0.9 0.8 rg\n302 712 m\n302 700 l\n202 700 l\n202 686 l\n48 686 l\n48 698 l\n98 698 l\n98 712 l\nh f\nQ");
  EXPECT_FALSE(page.hasKey("/Annots"));
}

TEST(Highlights, HighlightStretchIsTrimmedToItsRecordedEnds) {
  testsupport::TempDir dir;
  // start on page 1 at x 120 (in sp), end on page 1 at x 150; another on page 2.
  testsupport::writeFile(dir / "job.parlocs",
                         "\\@pgstart{1}{0}{1pt}{1pt}\n"
                         "\\startannot{h1}{7864320}{45875200}{1}\n"
                         "\\endannot{h1}{9830400}{45088768}{1}\n"
                         "\\startannot{h2}{7864320}{45875200}{2}\n");
  auto doc = PdfDocument::empty();
  auto page = addPage(doc, "");
  auto annots = Handle::newArray();
  annots.appendItem(piece("Link", "0 0 10 10", ""));
  annots.appendItem(piece("Highlight", "100 696 300 708", "/Ref (h1) /C [1 1 0]"));
  annots.appendItem(piece("Highlight", "50 684 200 696", "/Ref (h1) /C [1 1 0]"));
  annots.appendItem(piece("Highlight", "100 696 300 708", "/Ref (h2)"));  // start on another page
  annots.appendItem(piece("Highlight", "1 1 2 2", ""));                     // no /Ref: dropped
  page.replaceKey("/Annots", annots);
  fixhighlights(doc, dir / "job.parlocs");
  auto kept = page.getKey("/Annots");
  ASSERT_EQ(kept.getArrayNItems(), 3);
  EXPECT_TRUE(kept.getArrayItem(0).getKey("/Subtype").isNameAndEquals("/Link"));
  auto h1 = kept.getArrayItem(1);
  EXPECT_EQ(h1.getKey("/QuadPoints").unparse(),
            "[ 120 696 300 696 120 708 300 708 50 684 150 684 50 696 150 696 ]");
  EXPECT_EQ(h1.getKey("/Rect").unparse(), "[ 50 684 300 708 ]");
  EXPECT_FALSE(h1.hasKey("/Ref"));
  EXPECT_EQ(kept.getArrayItem(2).getKey("/QuadPoints").unparse(), "[ 100 696 300 696 100 708 300 708 ]");
}

TEST(Highlights, MarksStretchesOnlyWhereALineStartsOne) {
  testsupport::TempDir dir;
  struct Case {
    const char* text;
    bool marks;
  } cases[] = {
      {"", false},
      {"\\@pgstart{1}{0}{1pt}{1pt}\n\\parpageend{1}\n", false},
      {"\\endannot{h1}{9830400}{45088768}{1}\n", false},                   // an end without its start
      {"\\parpageend{1} \\startannot{h1}{1}{2}{1}\n", false},             // not at a line's start
      {"\\startannot{h1}{1}{2}\n", false},                                 // a field short
      {"\\startannot{h1}{x}{2}{1}\n", false},                              // not a number
      {"\\@pgstart{1}{0}{1pt}{1pt}\n\\startannot{h1}{1}{2}{1}", true},      // last line without its end
      {"\\startannot{h1}{7864320}{45875200}{1}\r\n", true},
      {"\\endannot{h1}{1}{2}{1}\n\\startannot{h2}{ 1 }{2}{1}\n", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto file = dir / ("job" + std::to_string(n++) + ".parlocs");
    testsupport::writeFile(file, c.text);
    EXPECT_EQ(marksStretches(file), c.marks) << c.text;
  }
  EXPECT_FALSE(marksStretches(dir / "none.parlocs"));
}
