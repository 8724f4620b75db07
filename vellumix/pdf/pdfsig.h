// Signature imposition: the pages of a finished PDF placed onto printing
// sheets for folding, 2, 4 or 8 pages on each side of a sheet, grouped into
// signatures of a chosen number of sheets, bound left or right, cut before or
// after folding, with optional crop marks; and the page-tree helpers the
// finishing driver shares (a balanced page tree, insert pages taken out).
//
// Units are PDF points (1/72 in) throughout; a sheet's size is its unrotated
// media box.  Cells of a sheet are counted from its lower left corner in its
// unrotated space: column x from the left, row y from the bottom.  With 2 and
// 8 pages a side the sheet carries /Rotate 90 and the pages are placed turned,
// so that they read upright as the sheet is shown.
//
// The documents are changed in place and used by one thread at a time.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/pdf/pdfdoc.h"

class QPDF;
class QPDFObjectHandle;

namespace vellumix {

// The sheet leaves less room beside the pages than the fold-and-cut margin
// needs.
class SheetTooSmallError : public Error {
 public:
  using Error::Error;
};

struct Size {
  double w = 0, h = 0;
  void swap() { std::swap(w, h); }
};

// One page's place on a sheet: cell column and row, side (0 front, 1 back)
// and whether it is turned upside down.
struct PL {
  int x = 0, y = 0;
  int page = 0;
  int invert = 0;
};

// The places of a sheet's pages by index within the sheet, for 4, 8 and 16
// pages a sheet (both sides); InvalidValueError for other counts.
const std::vector<PL>& layouts(int pages);

// A PDF matrix [a b c d e f].
using Matrix = std::array<double, 6>;
// (a·x + c·y + e, b·x + d·y + f).
std::array<double, 2> applycm(const Matrix& m, std::array<double, 2> p);

// The crop-mark figure, in units of the mark's size.
extern const std::string_view cropstr;

// One crop mark at `p` of kind `n` (1 to 4: the page corner it marks,
// lower left, upper left, upper right, lower right) and size `scale`: the
// figure's cross lies on the page's edges and its circle outside the page.
// Empty when `scale` is 0 or less.
std::string cropmark(std::array<double, 2> p, int n, double scale);

// How far a sheet may fall short of an exact fit of its pages, in points:
// more than rounding a size in millimetres can lose, far less than anyone
// could see.
inline constexpr double SheetTolerance = 0.01;

// Where a source page goes: its signature, its output page (sheet side,
// counted from 0) and its index in the sheet's layout.
struct PagePlace {
  int signature = 0;
  int outpage = 0;
  int index = 0;
};

// The geometry of one layout.
class Signature {
 public:
  // SheetTooSmallError when the sheet does not hold its pages, or the
  // margins beside them are narrower than `fold` where the sheet is folded or
  // cut (both with SheetTolerance); its message names the smallest sheet
  // that would do.  InvalidValueError for a page count a side other than 2,
  // 4 or 8.  A margin within the tolerance below 0 counts as 0.
  Signature(Size src, Size tgt, int perside, int sigsheets, double fold, bool crops);

  // The smallest sheet (unrotated, points) that holds the pages with the
  // fold margin.
  Size smallestSheet() const;

  // Source page `i` (from 0) of `maxpages`.
  PagePlace pagenum(int i, int maxpages, bool rtl, bool cutfirst) const;

  struct Placement {
    Matrix matrix{};
    std::vector<std::string> crops;  // the crop-mark operators of the page, when wanted
  };
  // The placement of layout index `i`.
  Placement cm(int i) const;
  // The size of a crop mark: the smaller margin, at most 18 pt; 0 or less
  // means no marks.
  double markScale() const;
  // One crop mark at `p` (page space) of kind `n` (1 to 4: the corner).
  std::string docropmark(std::array<double, 2> p, int n) const;

  Size src, tgt;
  int pages = 0;      // pages a sheet, both sides
  int sigsheets = 0;  // sheets a signature; 0: one signature for the document
  bool rotate = false;
  double fold = 0;
  int numx = 0, numy = 0;
  Size cell, margin;
  bool hascrops = false;
};

// The pages a sheet side can hold: the layouts there are (4, 8 and 16 pages
// a sheet).
inline constexpr std::array<int, 3> PagesPerSide = {2, 4, 8};

struct ImposeOptions {
  double sheetw = 0, sheeth = 0;  // the sheet, points
  int perside = 2;                // pages a side: 2, 4 or 8
  int sigsheets = 0;              // sheets a signature, 0 for one signature
  double fold = 0;                // fold-and-cut margin, points
  bool crops = false;
  bool rtl = false;
  bool foldfirst = false;
};

// Imposes the document's pages onto sheet sides (in place): each source page
// becomes a form drawn on its side; named destinations and outline
// destinations move onto the sheets.  SheetTooSmallError before anything
// changes when the sheet is too small for the fold margin.
void make_signatures(PdfDocument& doc, const ImposeOptions& opts);

// Imposes the PDF file `in` as make_signatures does and writes the result to
// `out` (whole or not at all, as savepdf).  A file with a tree of named
// destinations has only what the imposed file keeps copied into a new
// document: the pages' contents and resources, the catalogue's other entries
// and the document information; the named destinations are read straight
// from the file's object streams and written as text into the file written,
// without building qpdf's objects for them (those that are not plain arrays
// still go through qpdf's objects).  Other files, and protected ones, go
// through make_signatures and savepdf.
void impose_file(const std::filesystem::path& in, const std::filesystem::path& out, const ImposeOptions& opts);

// A balanced page tree with fan-out `n` over `pages` (each page's /Parent is
// set); the root node, indirect.
QPDFObjectHandle buildPagesTree(QPDF& q, const std::vector<QPDFObjectHandle>& pages, int n = 8);

// Takes every insert page (one whose /PieceInfo /vellumix /Private
// /Insertion names a category) out of the document's page tree and returns
// them by category, categories in order of first appearance and pages in
// document order.  Each ancestor's /Count drops by one; a node left without
// kids is taken out of its parent.  The pages keep the attributes they
// inherited.
std::vector<std::pair<std::string, std::vector<QPDFObjectHandle>>> split_pages(PdfDocument& doc);

}  // namespace vellumix
