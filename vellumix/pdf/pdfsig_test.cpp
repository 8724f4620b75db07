/*
 * Tests where source pages land on printing sheets, first by arithmetic alone and then in real
 * PDFs. placeOf turns a source page number into side, cell and inversion through pagenum and
 * layouts, and later tests take its answers as the expected places once the tables have pinned it
 * down. The document tests build numbered pages, impose them, and read the result back with qpdf's
 * objects and with the text boxes pdftotext prints, so the programs qpdf and pdftotext must be
 * installed. The last two tests check the page tree: how it is built, and how insert pages are
 * taken out.
 */
#include "vellumix/pdf/pdfsig.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <map>

#include "markweft/regex.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "vellumix/pdf/pdftesting.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using Handle = QPDFObjectHandle;

// Where each source page (from 1) goes: sheet side (from 0), cell, inverted.
struct Want {
  int page, side, x, y;
  // Defaults to upright, so the tables below write the fifth value for upside-down pages and leave
  // it out elsewhere.
  bool inverted = false;
};

// Page n of `count` placed by a signature: its side, cell and inversion.
Want placeOf(const Signature& sig, int n, int count, bool rtl, bool cutfirst) {
  // Page numbers here start at 1 but pagenum counts from 0, hence n - 1. The total matters as well
  // as the page: right to left, page 1 of 4 gets the cell that page 4 has left to right.
  PagePlace at = sig.pagenum(n - 1, count, rtl, cutfirst);
  // The index runs over both sides of one sheet, so the table is chosen by sig.pages and not by
  // the pages a side. The side reported is at.outpage, which counts through the whole document,
  // while the layout entry's own side is just 0 or 1.
  const PL& p = layouts(sig.pages)[at.index];
  return {n, at.outpage, p.x, p.y, p.invert != 0};
}

// The expected cells are written out by hand. In the last case one sheet of 2 a side makes a
// signature of 4 pages, so page 5 opens the second signature: side 2, in the same cell (0, 1) that
// page 1 has on side 0.
TEST(PdfSig, PlacementTables) {
  const struct {
    std::string name;
    int perside, sigsheets, count;
    bool rtl, foldfirst;
    std::vector<Want> want;
  } cases[] = {
      {"2 a side, 1 sheet, 4 pages", 2, 1, 4, false, false, {{1, 0, 0, 1}, {4, 0, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 1}}},
      {"2 a side, 2 sheets, 8 pages",
       2, 2, 8, false, false,
       {{1, 0, 0, 1}, {8, 0, 0, 0}, {2, 1, 0, 0}, {7, 1, 0, 1}, {3, 2, 0, 1}, {6, 2, 0, 0}, {4, 3, 0, 0}, {5, 3, 0, 1}}},
      {"4 a side, 1 sheet, 8 pages",
       4, 1, 8, false, false,
       {{1, 0, 1, 0}, {4, 0, 1, 1, true}, {5, 0, 0, 1, true}, {8, 0, 0, 0},
        {2, 1, 0, 0}, {3, 1, 0, 1, true}, {6, 1, 1, 1, true}, {7, 1, 1, 0}}},
      {"8 a side, 16 pages",
       8, 1, 16, false, false,
       {{1, 0, 1, 3}, {4, 0, 1, 0}, {5, 0, 0, 0, true}, {8, 0, 0, 3, true}, {9, 0, 0, 2, true},
        {12, 0, 0, 1, true}, {13, 0, 1, 1}, {16, 0, 1, 2}}},
      {"right to left, 2 a side, 4 pages", 2, 1, 4, true, false, {{1, 0, 0, 0}, {4, 0, 0, 1}}},
      {"2 a side, 5 pages: the fifth on a second sheet", 2, 1, 5, false, false, {{5, 2, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sheet is ten times the page in both directions, so even 8 a side fits and the size check
    // can't interfere with a test of places.
    Signature sig({100, 100}, {1000, 1000}, c.perside, c.sigsheets, 0, false);
    for (const Want& w : c.want) {
      SCOPED_TRACE(w.page);
      // The tables say foldfirst, as ImposeOptions does, while pagenum takes the opposite,
      // cutfirst.
      Want got = placeOf(sig, w.page, c.count, c.rtl, !c.foldfirst);
      EXPECT_EQ(got.side, w.side);
      EXPECT_EQ(got.x, w.x);
      EXPECT_EQ(got.y, w.y);
      EXPECT_EQ(got.inverted, w.inverted);
    }
  }
}

// Both orders put 16 pages on the same two sheets but share them out differently. Folding first
// nests whole sheets, so the outer one holds pages 1 to 4 and 13 to 16. Cutting first gives four
// half sheets to nest, and sheet 0 supplies the outermost (1, 2, 15, 16) and the innermost (7 to
// 10).
TEST(PdfSig, CutFirstAndFoldFirstSheets) {
  Signature sig({100, 100}, {1000, 1000}, 4, 2, 0, false);
  auto sheetPages = [&](bool cutfirst) {
    std::map<int, std::vector<int>> sheets;
    // A sheet has two sides, so outpage / 2 is the sheet: sides 0 and 1 give 0, sides 2 and 3 give
    // 1. Pages are added in rising order, which is why the lists can be compared without sorting.
    for (int n = 1; n <= 16; ++n) sheets[sig.pagenum(n - 1, 16, false, cutfirst).outpage / 2].push_back(n);
    return sheets;
  };
  auto cut = sheetPages(true), fold = sheetPages(false);
  EXPECT_EQ(cut[0], (std::vector<int>{1, 2, 7, 8, 9, 10, 15, 16}));
  EXPECT_EQ(cut[1], (std::vector<int>{3, 4, 5, 6, 11, 12, 13, 14}));
  EXPECT_EQ(fold[0], (std::vector<int>{1, 2, 3, 4, 13, 14, 15, 16}));
  EXPECT_EQ(fold[1], (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(PdfSig, GeometryAndMarks) {
  // A5 pages two a side on A4: the cell is half the sheet's height.
  Signature two({419.53, 595.28}, {595.28, 841.89}, 2, 0, 0, true);
  EXPECT_TRUE(two.rotate);
  // The cell is measured as the page is turned: its width is half the sheet's height, 841.89 / 2 =
  // 420.945, and its height is the sheet's width, 595.28. That leaves 1.415 pt spare in width and
  // nothing in height, and the smaller margin sets the mark size.
  EXPECT_NEAR(two.cell.w, 420.945, 1e-9);
  EXPECT_NEAR(two.cell.h, 595.28, 1e-9);
  EXPECT_EQ(two.markScale(), 0);  // no room beside the page height: no marks
  EXPECT_TRUE(two.cm(0).crops.empty());
  Signature four({200, 300}, {595.28, 841.89}, 4, 0, 0, true);
  EXPECT_FALSE(four.rotate);
  // The cell is 297.64 x 420.945, so the margins are 97.64 wide and (420.945 - 300) / 2 = 60.47
  // high; both exceed 18, so the cap decides.
  EXPECT_EQ(four.markScale(), 18);
  // Kind 4 is the figure enlarged 18 times, given a quarter turn and moved to the corner (200, 0).
  // The line width is scaled by the same matrix when the path is stroked, so 0.01 comes out as
  // 0.18 pt.
  EXPECT_EQ(four.docropmark({200, 0}, 4),
            " q 0.01 w 0.00 -18.00 18.00 0.00 200.00 0.00  cm " + std::string(cropstr) + " Q");
  // Four Bézier curves form a circle of radius 0.7, and two strokes from -1 to 1 form a cross that
  // reaches beyond it. The text is compared exactly, so a change in number format fails here too.
  EXPECT_EQ(cropstr,
            "-0.70 0.00 m -0.70 0.39 -0.39 0.70 0.00 0.70 c 0.39 0.70 0.70 0.39 0.70 0.00 c 0.70 -0.39 0.39 -0.70 "
            "0.00 -0.70 c S -1 0 m 1 0 l S 0 1 m 0 -1 l S");
  EXPECT_EQ(four.cm(0).crops.size(), 2u);
  // Even indices bind on the left: the spare width lies beyond the page.
  Matrix m = four.cm(7).matrix;  // place 0,0 front, not inverted
  // An odd index has its spare width before the page: 97.64 + 200 = 297.64, so the right edge
  // meets the fold in the middle of the sheet. In height the page is centred, because margin.h is
  // half of what the cell has left over.
  EXPECT_EQ(m, (Matrix{1, 0, 0, 1, four.margin.w, four.margin.h}));
  // Traced by hand: x = 0·3 - 1·4 + 10 = 6 and y = 1·3 + 0·4 + 20 = 23. With b and c swapped the
  // result would differ, so the order of the six numbers is checked.
  EXPECT_EQ(applycm({0, 1, -1, 0, 10, 20}, {3, 4}), (std::array<double, 2>{6, 23}));
}

TEST(PdfSig, SheetTooSmallForTheFold) {
  // The fold margin is 10 mm and is needed above and below the pages: 2 x (141.11 + 20) = 322.22
  // mm in height, but just 2 x 102.31 = 204.61 mm in width. The sheet size in the message is
  // rounded up to tenths, 204.7 x 322.3, so that a sheet cut to the printed figures still fits;
  // the page size is rounded to the nearest tenth.
  EXPECT_THROW_MSG(Signature({290, 400}, {595.28, 841.89}, 4, 0, 2 * 2.834645669 * 5, false), SheetTooSmallError,
                   "The sheet is too small for the pages imposed on it. Margin (7.64 pt x 10.47 pt) less than folding "
                   "margin 28.35 pt: 4 pages a side of 102.3 x 141.1 mm "
                   "need a sheet of at least 204.7 x 322.3 mm");
  // The sheet has ample room here, so the refusal comes from the count of 3 and not from the size.
  EXPECT_THROW(Signature({100, 100}, {1000, 1000}, 3, 0, 0, false), InvalidValueError);
}

// Sheets that hold their pages exactly are imposed (sizes given in
// millimetres fall a hair short); sheets that do not are refused in every
// layout, naming the smallest sheet that would do.
TEST(PdfSig, ExactSheetsFitAndSmallerOnesAreRefused) {
  // Points in a millimetre. Sizes computed this way are inexact in binary, which is what brings
  // the exact fits below up against SheetTolerance.
  const double mm = 72 / 25.4;
  const Size a5{148 * mm, 210 * mm}, a4{210 * mm, 297 * mm}, a3{297 * mm, 420 * mm};
  const struct {
    std::string name;
    Size src, tgt;
    int perside;
    double fold;
    std::string error;  // empty: fits
  } cases[] = {
      {"four A5 a side on A3", a5, a3, 4, 0, ""},
      {"two A5 a side on A4", a5, a4, 2, 0, ""},
      {"eight A6 a side on A3", {105 * mm, 148 * mm}, a3, 8, 0, ""},
      {"four A5 a side on A3 with a fold margin", a5, a3, 4, 5 * mm,
       "folding margin 14.17 pt: 4 pages a side of 148 x 210 mm need a sheet of at least 296 x 440 mm"},
      {"two A5 a side on a sheet too narrow", a5, {200 * mm, 297 * mm}, 2, 0,
       "The sheet is too small for the pages imposed on it. Margin (1.42 pt x -14.17 pt) less than folding margin "
       "0.00 pt: 2 pages a side of 148 x 210 mm need a sheet of "
       "at least 210 x 296 mm"},
      {"four A5 a side on A4", a5, a4, 4, 0,
       "The sheet is too small for the pages imposed on it. Margin (-121.89 pt x -87.17 pt) less than folding margin "
       "0.00 pt: 4 pages a side of 148 x 210 mm need a sheet "
       "of at least 296 x 420 mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      Signature sig(c.src, c.tgt, c.perside, 0, c.fold, true);
      // Compared with 0 itself and not with a tolerance: a margin that rounding pushed a hair
      // below 0 must have been set to 0. Four A5 pages on A3 have this exact fit in height, 2 x
      // 210 = 420 mm.
      EXPECT_GE(sig.margin.w, 0);
      EXPECT_GE(sig.margin.h, 0);
    } else {
      try {
        Signature(c.src, c.tgt, c.perside, 0, c.fold, true);
        // Reached when the constructor returns normally; without it a sheet wrongly accepted would
        // pass unnoticed.
        ADD_FAILURE() << "no SheetTooSmallError";
      } catch (const SheetTooSmallError& e) {
        // Just the end of the message is compared, so a case may leave out the margin figures, as
        // the one with the fold margin does. Its height is 2 x (210 + 2 x 5) = 440 mm.
        EXPECT_TRUE(std::string(e.what()).ends_with(c.error)) << e.what();
      }
    }
  }
  // The smallest sheet follows from the pages and the fold margin, not from the sheet given: 2 x
  // 148 = 296 mm, although A3 is 297 mm wide.
  EXPECT_NEAR(Signature(a5, a3, 4, 0, 0, false).smallestSheet().w, 296 * mm, 1e-9);
}

// ---- documents ----

// A PDF of `count` pages of 200 × 280 pt; page n shows "Tn" near its top and
// "Bn" near its bottom, and has a named destination "p<n>".
PdfDocument numberedPdf(int count) {
  // The words must differ from page to page, because shownWords keys its boxes by the word's text.
  // Both lines start at x = 30, which the upright check relies on.
  auto doc = PdfDocument::empty();
  auto& q = doc.qpdf();
  auto font = q.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  auto names = Handle::newArray();
  for (int n = 1; n <= count; ++n) {
    std::string text = "BT /F1 14 Tf 30 250 Td (T" + std::to_string(n) + ") Tj ET BT /F1 14 Tf 30 20 Td (B" +
                       std::to_string(n) + ") Tj ET";
    auto res = Handle::newDictionary();
    res.replaceKey("/Font", Handle::newDictionary());
    res.getKey("/Font").replaceKey("/F1", font);
    auto page = pdftesting::addPage(doc, text, res);
    page.replaceKey("/MediaBox", Handle::parse("[0 0 200 280]"));
  }
  std::vector<std::string> sorted;
  for (int n = 1; n <= count; ++n) sorted.push_back("p" + std::to_string(n));
  // A name tree must be in byte order, not number order: p1, p10, p11, then p2. The page is
  // therefore found from the digits in the name, so p10 gives pages[9], and not from the position
  // in the list.
  std::sort(sorted.begin(), sorted.end());
  auto pages = q.getAllPages();
  for (const auto& name : sorted) {
    names.appendItem(Handle::newString(name));
    // The parsed text can't refer to a page object of this document, so null holds the place until
    // the next statement puts the page in.
    auto dest = Handle::parse("[null /XYZ 30 250 null]");
    dest.setArrayItem(0, pages[std::stoi(name.substr(1)) - 1]);
    names.appendItem(dest);
  }
  auto tree = Handle::newDictionary();
  tree.replaceKey("/Names", names);
  q.getRoot().replaceKey("/Names", Handle::newDictionary());
  q.getRoot().getKey("/Names").replaceKey("/Dests", q.makeIndirectObject(tree));
  return doc;
}

struct Word {
  int page;  // from 1
  double xmin, ymin, xmax, ymax;
};

// The words of a PDF with their boxes as pdftotext shows the pages (rotation
// applied, y down from the top), and each page's shown size.
struct Shown {
  // Keyed by text, so a word that appears twice keeps just its last box.
  std::map<std::string, Word> words;
  std::vector<std::pair<double, double>> pages;
};

Shown shownWords(const fs::path& pdf) {
  RunOptions ro;
  ro.out = Stream::Capture;
  RunResult r = run({"pdftotext", "-bbox", pdf.string(), "-"}, ro);
  EXPECT_EQ(r.returncode, 0);
  Shown s;
  markweft::Regex page(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  markweft::Regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    // Page tags come before the words they contain, so the number of pages seen so far is also the
    // current page's number, counted from 1.
    if (auto m = page.search(line)) s.pages.emplace_back(std::stod(m->group(1)), std::stod(m->group(2)));
    if (auto m = word.search(line))
      s.words[m->group(5)] = {static_cast<int>(s.pages.size()), std::stod(m->group(1)), std::stod(m->group(2)),
                              std::stod(m->group(3)), std::stod(m->group(4))};
  }
  return s;
}

// Serves to look up a page's side on the A3 sheet used below, where no fold margin is needed for
// the lookup.
Signature sig0(int perside, int sigsheets) { return Signature({200, 280}, {841.89, 1190.55}, perside, sigsheets, 0, true); }

// The signatures hold 4, 16, 32 or 64 pages, and each of these divides 64, so no sheet is left
// partly blank and the number of sides is exactly 64 / perside.
TEST(PdfSig, SixtyFourPagesInEverySignatureForm) {
  testsupport::TempDir tmp;
  const double A3w = 841.89, A3h = 1190.55;
  const double fold = 10 * 72 / 25.4;
  const struct {
    std::string name;
    int perside, sigsheets;
    bool rtl, foldfirst;
  } cases[] = {
      {"2 a side, one signature", 2, 0, false, false},  {"2 a side, 4 sheets", 2, 4, false, false},
      {"2 a side, right to left", 2, 1, true, false},   {"4 a side, 2 sheets, cut first", 4, 2, false, false},
      {"4 a side, 2 sheets, fold first", 4, 2, false, true}, {"8 a side", 8, 1, false, false},
      {"8 a side, 2 sheets, right to left, fold first", 8, 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = numberedPdf(64);
    make_signatures(doc, {.sheetw = A3w, .sheeth = A3h, .perside = c.perside, .sigsheets = c.sigsheets,
                          .fold = fold, .crops = true, .rtl = c.rtl, .foldfirst = c.foldfirst});
    fs::path out = tmp.path() / "imposed.pdf";
    outpdf(doc, out);
    RunOptions ro;
    ro.out = Stream::Capture;
    // Errors join the captured output, so a failed check shows qpdf's own words in the test's
    // message.
    ro.err = Stream::ToStdout;
    RunResult check = run({"qpdf", "--check", out.string()}, ro);
    // qpdf exits with 3 for mere warnings and 2 for errors, so a file that is only slightly
    // damaged fails as well.
    EXPECT_EQ(check.returncode, 0) << check.output;

    const int sides = 64 / c.perside;
    auto reread = PdfDocument::open(out);
    ASSERT_EQ(reread.pageCount(), sides);
    for (Handle page : reread.qpdf().getAllPages()) {
      auto box = page.getKey("/MediaBox").getArrayAsRectangle();
      EXPECT_EQ(box.urx, A3w);
      EXPECT_EQ(box.ury, A3h);
    }
    // The marks are drawn by a form of their own around the page, after it
    // and in a clean graphics state.
    Handle first = reread.qpdf().getAllPages()[placeOf(sig0(c.perside, c.sigsheets), 1, 64, c.rtl, !c.foldfirst).side];
    // Forms are named after the source page, so /P1 is looked up on the side where page 1 belongs.
    // With marks it is a wrapper that draws the page itself as /Pg.
    std::string marks = streamData(first.getKey("/Resources").getKey("/XObject").getKey("/P1"));
    EXPECT_TRUE(marks.starts_with("q /Pg Do Q\n q 0.01 w ")) << marks;
    Shown shown = shownWords(out);
    ASSERT_EQ(static_cast<int>(shown.pages.size()), sides);
    Signature sig({200, 280}, {A3w, A3h}, c.perside, c.sigsheets, fold, true);
    // These are cells of the unrotated sheet: 8 a side has 2 columns of 420.945 pt and 4 rows of
    // about 297.64 pt.
    const double colw = A3w / sig.numx, rowh = A3h / sig.numy;
    for (int n = 1; n <= 64; ++n) {
      SCOPED_TRACE("page " + std::to_string(n));
      Want w = placeOf(sig, n, 64, c.rtl, !c.foldfirst);
      ASSERT_TRUE(shown.words.contains("T" + std::to_string(n)));
      const Word& top = shown.words.at("T" + std::to_string(n));
      const Word& bottom = shown.words.at("B" + std::to_string(n));
      EXPECT_EQ(top.page, w.side + 1);
      EXPECT_EQ(bottom.page, w.side + 1);
      // Back to the sheet's own space: x from the left, y up from the bottom.
      double cx = (top.xmin + top.xmax) / 2, cy = (top.ymin + top.ymax) / 2;
      // Under /Rotate 90 the sheet's lower left corner is shown at the upper left. Distance down
      // the shown page is then the sheet's x and distance across is its y, with no flip; an
      // unrotated sheet needs y turned over.
      double X = sig.rotate ? cy : cx, Y = sig.rotate ? cx : A3h - cy;
      // Dividing and cutting off the fraction gives the cell: x = 500 lies in column 1, since 500
      // / 420.945 is about 1.19.
      EXPECT_EQ(static_cast<int>(X / colw), w.x);
      EXPECT_EQ(static_cast<int>(Y / rowh), w.y);
      // Shown upright unless inverted: the top line above the bottom line,
      // both starting at the same place.
      EXPECT_EQ(top.ymax < bottom.ymin, !w.inverted);
      // A line turned upside down starts at its right edge, so xmax is compared there. The other
      // edges may differ, because T and B are not equally wide.
      EXPECT_NEAR(w.inverted ? top.xmax : top.xmin, w.inverted ? bottom.xmax : bottom.xmin, 1);
    }
    // Named destinations now point at the sheets.
    auto dests = reread.qpdf().getRoot().getKey("/Names").getKey("/Dests").getKey("/Names");
    auto sheetOf = [&](const Handle& p) {
      auto all = reread.qpdf().getAllPages();
      for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].getObjGen() == p.getObjGen()) return static_cast<int>(i);
      // No side has the number -1, so a destination still pointing at a source page fails the
      // comparison.
      return -1;
    };
    for (int i = 0; i < dests.getArrayNItems(); i += 2) {
      int n = std::stoi(dests.getArrayItem(i).getUTF8Value().substr(1));
      EXPECT_EQ(sheetOf(dests.getArrayItem(i + 1).getArrayItem(0)), placeOf(sig, n, 64, c.rtl, !c.foldfirst).side);
    }
  }
}

// A page's content goes onto its sheet as stored: one stream, also alone in
// an array (as xdvipdfmx writes it), keeps its encoded data; several are
// decoded and joined.
TEST(PdfSig, PageContentIsPlacedAsStored) {
  auto doc = PdfDocument::empty();
  const std::string one = flateCompress("BT /F1 9 Tf (one) Tj ET");
  const std::string two = flateCompress("BT /F1 9 Tf (two) Tj ET");
  pdftesting::addPage(doc, "");
  pdftesting::addPage(doc, "");
  pdftesting::addPage(doc, "");
  std::vector<Handle> pages = doc.qpdf().getAllPages();
  pages[0].replaceKey("/Contents", pdftesting::stream(doc, "<< /Filter /FlateDecode >>", one));
  pages[1].replaceKey("/Contents", Handle::newArray(std::vector<Handle>{pdftesting::stream(doc, "<< /Filter /FlateDecode >>", two)}));
  pages[2].replaceKey("/Contents", Handle::newArray(std::vector<Handle>{pdftesting::stream(doc, "<< /Filter /FlateDecode >>", one),
                                                                        pdftesting::stream(doc, "<< /Filter /FlateDecode >>", two)}));
  // Crops stay off, so /P1 to /P3 hold the page contents themselves and not a wrapper around them.
  // Three pages on a sheet of four places also leave one place empty.
  make_signatures(doc, {.sheetw = 400, .sheeth = 400, .perside = 2, .sigsheets = 0});
  // Collected over both sides by name; two pages sharing a name would leave fewer than three
  // entries and stop the test at the count.
  std::map<std::string, Handle> forms;
  for (Handle side : doc.qpdf().getAllPages())
    for (auto& [name, form] : side.getKey("/Resources").getKey("/XObject").ditems()) forms[name] = form;
  ASSERT_EQ(forms.size(), 3u);
  EXPECT_TRUE(forms["/P1"].getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  // Equal encoded bytes show that the stream was carried over and not decoded and compressed
  // again, which the filter name alone would not prove.
  EXPECT_EQ(rawStreamData(forms["/P1"]), one);
  EXPECT_TRUE(forms["/P2"].getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  EXPECT_EQ(rawStreamData(forms["/P2"]), two);
  // A line break follows each part, the last included, so the end of one stream can't run into the
  // first token of the next.
  EXPECT_EQ(streamData(forms["/P3"]), "BT /F1 9 Tf (one) Tj ET\nBT /F1 9 Tf (two) Tj ET\n");
}

// The named destinations of a document in tree order, each as its name, the
// index of its page and its other items; then the first outline item's.
std::vector<std::string> destinations(PdfDocument& doc) {
  std::map<QPDFObjGen, int> index;
  auto pages = doc.qpdf().getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) index[pages[i].getObjGen()] = static_cast<int>(i);
  // Marks a dictionary with "D " and tells three kinds of page apart: a number for a page in the
  // tree, "null" for one that is gone, and "other" for an object outside the page tree.
  auto dest = [&](Handle d) {
    std::string t = d.isDictionary() ? "D " : "";
    if (d.isDictionary()) d = d.getKey("/D");
    Handle page = d.getArrayItem(0);
    auto at = index.find(page.getObjGen());
    t += page.isNull() ? "null" : at == index.end() ? "other" : std::to_string(at->second);
    for (int i = 1; i < d.getArrayNItems(); ++i) {
      t += ' ';
      t += d.getArrayItem(i).unparse();
    }
    return t;
  };
  std::vector<std::string> out;
  std::vector<Handle> todo{doc.qpdf().getRoot().getKey("/Names").getKey("/Dests")};
  while (!todo.empty()) {
    Handle node = todo.back();
    todo.pop_back();
    // Kids go onto the stack last first, so the first is taken off next and the names come out in
    // tree order.
    if (auto kids = node.getKey("/Kids"); kids.isArray())
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i) todo.push_back(kids.getArrayItem(i));
    if (auto names = node.getKey("/Names"); names.isArray())
      for (int i = 0; i + 1 < names.getArrayNItems(); i += 2)
        out.push_back(names.getArrayItem(i).getStringValue() + " -> " + dest(names.getArrayItem(i + 1)));
  }
  out.push_back("outline -> " + dest(doc.qpdf().getRoot().getKey("/Outlines").getKey("/First").getKey("/Dest")));
  return out;
}

// A file imposed whole gives what make_signatures gives: the same sheets and
// the same destinations, read here from object streams and a tree of kids
// (names with escapes and bytes beyond ASCII, a page no longer there), also
// with a destination that is a dictionary (and crop marks, right to left).
TEST(PdfSig, ImposingAFileKeepsItsDestinations) {
  for (const bool withDictionary : {false, true}) {
    SCOPED_TRACE(withDictionary ? "with a dictionary" : "arrays only");
    testsupport::TempDir tmp;
    {
      auto doc = numberedPdf(20);
      auto& q = doc.qpdf();
      auto flat = q.getRoot().getKey("/Names").getKey("/Dests").getKey("/Names").getArrayAsVector();
      flat.insert(flat.begin(), {Handle::newString("(a\\b)\n\xc3\xa9"), Handle::parse("[null /XYZ 1.5 -2 null]")});
      // The length is given because the name starts with a zero byte, which would otherwise end
      // the string at once. Being put in front last, it sorts before the name starting with a
      // bracket, which sorts before p1, so the tree stays in order.
      flat.insert(flat.begin(), {Handle::newString(std::string("\0\x01", 2)), Handle::parse("[null /Fit]")});
      flat[1].setArrayItem(0, q.getAllPages()[3]);
      // A reference to a null object stands for a page that has been removed; destinations reports
      // it as "null".
      flat[3].setArrayItem(0, q.makeIndirectObject(Handle::newNull()));
      if (withDictionary) {
        flat[5] = Handle::newDictionary();
        flat[5].replaceKey("/D", Handle::parse("[null /Fit]"));
        flat[5].getKey("/D").setArrayItem(0, q.getAllPages()[1]);
      }
      auto kids = Handle::newArray();
      // Six items are three names with their destinations. The 22 names make 44 items, so there
      // are eight leaves and the last holds a single pair.
      for (std::size_t from = 0; from < flat.size(); from += 6) {
        auto names = Handle::newArray();
        for (std::size_t i = from; i < std::min(flat.size(), from + 6); i += 2) {
          names.appendItem(flat[i]);
          // As objects of their own the destinations can be packed into object streams when the
          // file is written, which is how impose_file is to meet them.
          names.appendItem(q.makeIndirectObject(flat[i + 1]));
        }
        auto leaf = Handle::newDictionary();
        leaf.replaceKey("/Names", names);
        // Index of the leaf's last name, one pair back from its end. For the final leaf that is 44
        // - 2 = 42, the same as from, so both limits are the same name.
        const std::size_t last = std::min(flat.size(), from + 6) - 2;
        leaf.replaceKey("/Limits", Handle::newArray(std::vector<Handle>{flat[from], flat[last]}));
        kids.appendItem(q.makeIndirectObject(leaf));
      }
      q.getRoot().getKey("/Names").getKey("/Dests").replaceKey("/Kids", kids);
      q.getRoot().getKey("/Names").getKey("/Dests").removeKey("/Names");
      auto item = q.makeIndirectObject(Handle::parse("<< /Title (p7) /Dest [null /XYZ 30 250 null] >>"));
      item.getKey("/Dest").setArrayItem(0, q.getAllPages()[6]);
      auto outlines = q.makeIndirectObject(Handle::parse("<< /Type /Outlines /Count 1 >>"));
      outlines.replaceKey("/First", item);
      outlines.replaceKey("/Last", item);
      item.replaceKey("/Parent", outlines);
      q.getRoot().replaceKey("/Outlines", outlines);
      QPDFWriter w(q, (tmp.path() / "in.pdf").c_str());
      w.setObjectStreamMode(qpdf_o_generate);
      w.write();
    }
    // Both forms fit 600 x 600. With 4 a side the pages need 400 x 560, leaving 10 pt above and
    // below each page, so the marks are 10 pt in size.
    const ImposeOptions opts =
        withDictionary ? ImposeOptions{.sheetw = 600, .sheeth = 600, .perside = 4, .sigsheets = 1, .crops = true, .rtl = true}
                       : ImposeOptions{.sheetw = 600, .sheeth = 600, .perside = 2, .sigsheets = 0};
    auto expected = PdfDocument::open(tmp.path() / "in.pdf");
    make_signatures(expected, opts);
    impose_file(tmp.path() / "in.pdf", tmp.path() / "out.pdf", opts);
    auto imposed = PdfDocument::open(tmp.path() / "out.pdf");
    auto want = destinations(expected);
    // The 20 numbered names, the two added ones and the outline item.
    ASSERT_EQ(want.size(), 23u);
    std::string first("\0\x01", 2);
    // The name points at page 4. In one signature of 2 a side that is the back of the second
    // sheet, side 3. With 8 pages a signature the 20 pages take three sheets, and right to left
    // page 4 falls on the front of the last, side 4.
    first += withDictionary ? " -> 4 /Fit" : " -> 3 /Fit";
    EXPECT_EQ(want[0], first);
    EXPECT_EQ(destinations(imposed), want);
    auto sides = imposed.qpdf().getAllPages(), wantSides = expected.qpdf().getAllPages();
    ASSERT_EQ(sides.size(), wantSides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
      // Decoded contents are compared, so the two ways may compress their streams differently.
      EXPECT_EQ(streamData(sides[i].getKey("/Contents")), streamData(wantSides[i].getKey("/Contents")));
      for (auto& [name, form] : wantSides[i].getKey("/Resources").getKey("/XObject").ditems())
        EXPECT_EQ(streamData(sides[i].getKey("/Resources").getKey("/XObject").getKey(name)), streamData(form)) << name;
    }
    if (withDictionary) {
      // Entry 2 is p1, the name given a dictionary. Its page is an object outside the imposed page
      // tree, and both ways of imposing must agree on that.
      EXPECT_EQ(want[2].substr(want[2].find(" -> ")), " -> D other /Fit");
    }
    // Plain arrays are written as text into the file qpdf wrote, which keeps
    // one cross-reference table; the stand-in for their tree stays behind.
    const std::string bytes = markweft::readFileBytes((tmp.path() / "out.pdf").string());
    int tables = 0;
    // An update appended to a finished file would bring a second startxref, so counting the word
    // shows whether the file was written in one piece.
    for (auto at = bytes.find("startxref"); at != std::string::npos; at = bytes.find("startxref", at + 1)) ++tables;
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(bytes.find("obj\n<< >>\nendobj") != std::string::npos, !withDictionary);
  }
}

TEST(PdfSig, PagesTreeFanOut) {
  auto doc = PdfDocument::empty();
  std::vector<Handle> pages;
  for (int i = 0; i < 9; ++i)
    pages.push_back(doc.qpdf().makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 10 10] >>")));
  Handle root = buildPagesTree(doc.qpdf(), pages, 8);
  EXPECT_EQ(root.getKey("/Count").getIntValue(), 9);
  auto kids = root.getKey("/Kids");
  ASSERT_EQ(kids.getArrayNItems(), 8);
  std::vector<int> counts;
  for (auto& k : kids.getArrayAsVector()) {
    counts.push_back(static_cast<int>(k.getKey("/Count").getIntValue()));
    EXPECT_EQ(k.getKey("/Parent").getObjGen(), root.getObjGen());
  }
  // Nine pages over eight kids are dealt out two at a time, 9 / 8 rounded up, so the fifth kid
  // gets the ninth page and the last three stay empty with a count of 0.
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 2, 1, 0, 0, 0}));
  EXPECT_EQ(pages[8].getKey("/Parent").getObjGen(), kids.getArrayItem(4).getObjGen());
}

TEST(PdfSig, SplitPagesTakesInsertsOutOfTheTree) {
  // root -> [node A -> [p1, cover], node B -> [node C -> [insert "map"]], p4]
  auto doc = PdfDocument::empty();
  auto& q = doc.qpdf();
  auto page = [&](const std::string& tag) {
    // An empty tag makes an ordinary page. The pages carry no /MediaBox of their own, so the one
    // on the root reaches them by inheritance.
    std::string extra = tag.empty() ? "" : "/PieceInfo << /vellumix << /Private << /Insertion /" + tag + " >> >> >>";
    return q.makeIndirectObject(Handle::parse("<< /Type /Page " + extra + " >>"));
  };
  auto p1 = page(""), cover = page("cover"), map = page("map"), p4 = page("");
  auto C = buildPagesTree(q, {map}, 8);
  auto B = q.makeIndirectObject(Handle::parse("<< /Type /Pages /Count 1 >>"));
  B.replaceKey("/Kids", Handle::newArray(std::vector<Handle>{C}));
  C.replaceKey("/Parent", B);
  auto A = buildPagesTree(q, {p1, cover}, 8);
  auto root = q.makeIndirectObject(Handle::parse("<< /Type /Pages /Count 4 /MediaBox [0 0 300 400] >>"));
  root.replaceKey("/Kids", Handle::newArray(std::vector<Handle>{A, B, p4}));
  for (Handle k : {A, B, p4}) k.replaceKey("/Parent", root);
  q.getRoot().replaceKey("/Pages", root);
  // The tree was replaced behind qpdf's back, and qpdf keeps a list of pages; it has to be read
  // anew before the pages are counted or split.
  q.updateAllPagesCache();
  ASSERT_EQ(doc.pageCount(), 4);

  auto cats = split_pages(doc);
  ASSERT_EQ(cats.size(), 2u);
  // The cover comes before the map in the document, which settles the order of the categories.
  EXPECT_EQ(cats[0].first, "cover");
  EXPECT_EQ(cats[1].first, "map");
  EXPECT_EQ(doc.pageCount(), 2);
  // Both removals count at the root, 4 - 2 = 2, while node A loses just the cover and goes from 2
  // to 1.
  EXPECT_EQ(root.getKey("/Count").getIntValue(), 2);
  EXPECT_EQ(A.getKey("/Count").getIntValue(), 1);
  // B lost its only kid C, which lost its only page: B is gone from the root.
  EXPECT_EQ(root.getKey("/Kids").getArrayNItems(), 2);
  // The taken page keeps what it inherited.
  EXPECT_EQ(cover.getKey("/MediaBox").unparse(), "[ 0 0 300 400 ]");
}

}  // namespace
}  // namespace vellumix
