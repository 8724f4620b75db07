// Note lines (\doNoteLines): lines for the reader's own notes in the
// gutter beside the text, one at each baseline of the body, found on the
// rendered page by their colour; on the outer edge of odd and even pages of
// a book bound on the left or on the right, and on no page without them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pagepixels.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

constexpr double mmBp = 72 / 25.4;
constexpr double ptBp = 72 / 72.27;

// WEB Ruth in two columns with a 30mm gutter at the outer edge, note lines
// in blue when asked for; the PDF.
fs::path printRuth(const std::string& name, bool lines, bool boundRight) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm", dir / "RUT.usfm");
  auto keys = quillsetjob::defaultKeys();
  keys["paper/ifaddgutter"] = "true";
  keys["paper/ifoutergutter"] = "true";
  keys["paper/gutter"] = "30";
  keys["paper/notelines"] = lines ? "\\doNoteLines" : "";
  keys["majornlcolor_"] = "0 0 1";
  keys["cover/rtlbookbinding"] = boundRight ? "true" : "false";
  quillsetjob::printJob(dir, keys, quillsetjob::bookDirectives({"RUT.usfm"}));
  auto log = testsupport::readFile(dir / "job.log");
  EXPECT_EQ(log.find("not supported yet"), std::string::npos);
  return dir / "job.pdf";
}

// The blue of a page rendered at 144 dpi: for each run of rows that hold
// blue pixels, its middle (bp from the top) and the left and right ends of
// its blue (bp).
struct Line {
  double y, left, right;
};
std::vector<Line> blueLines(const fs::path& pdf, int page) {
  auto p = pagepixels::render(pdf, page, 144, false, pdf.parent_path() / ("rgb-" + std::to_string(page)));
  auto blue = [&](int x, int y) {
    const auto* px = reinterpret_cast<const unsigned char*>(p.pixels.data()) + (std::size_t(y) * p.width + x) * 3;
    return px[2] > 150 && px[0] + 60 < px[2] && px[1] + 60 < px[2];
  };
  std::vector<Line> lines;
  int first = -1;
  double left = 1e9, right = -1;
  for (int y = 0; y <= p.height; ++y) {
    bool any = false;
    if (y < p.height)
      for (int x = 0; x < p.width; ++x)
        if (blue(x, y)) {
          any = true;
          left = std::min(left, x / 2.0);
          right = std::max(right, (x + 1) / 2.0);
        }
    if (any && first < 0) first = y;
    if (!any && first >= 0) {
      lines.push_back({(first + y) / 4.0, left, right});
      first = -1, left = 1e9, right = -1;
    }
  }
  return lines;
}

TEST(QuillsetNoteLines, LinesInTheOuterGutterOnEveryBaseline) {
  const double pageW = 148 * mmBp, margin = 12 * mmBp, gutter = 30 * mmBp;
  const double gap = 12 * 0.83333333 * ptBp;                 // the gap between columns
  const double text = pageW - 2 * margin - gutter;           // the text block's width
  const double firstBase = 1.33 * 12 * mmBp + 10 * ptBp;     // its top and the first line's height
  const double lineStep = 12 * ptBp;
  for (bool boundRight : {false, true}) {
    SCOPED_TRACE(boundRight ? "bound on the right" : "bound on the left");
    auto pdf = printRuth(boundRight ? "notelines-right" : "notelines-left", true, boundRight);
    for (int page : {1, 2}) {
      SCOPED_TRACE("page " + std::to_string(page));
      auto lines = blueLines(pdf, page);
      ASSERT_GE(lines.size(), 40u);
      // The outer edge: the right one of odd pages bound on the left.
      bool outerRight = (page % 2 == 1) != boundRight;
      double left = outerRight ? margin + text + gap : margin + gap;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].left, left, 1);
        EXPECT_NEAR(lines[i].right, left + gutter - 2 * gap, 1);
        EXPECT_NEAR(lines[i].y, firstBase + double(i) * lineStep, 1) << "line " << i;
      }
    }
  }
}

TEST(QuillsetNoteLines, NoneUnlessAskedFor) {
  auto pdf = printRuth("notelines-off", false, false);
  EXPECT_TRUE(blueLines(pdf, 1).empty());
}

}  // namespace
