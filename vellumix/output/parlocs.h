// The page model of one typeset PDF, read from the paragraph-location file
// ("<job>.parlocs") that the macro package writes during each XeTeX pass:
// paragraph and picture entries, one rectangle per column piece, and the
// maps between page indexes and printed page numbers (folios).  Also the
// queries the preview and the report ask of it: hit testing, the named
// destination that governs a point, the paragraphs of a column.
//
// Units: every position is in PDF points (1/72 in), x from the page's left
// edge and y up from its bottom edge, the frame of the PDF itself.  The
// macro package writes TeX dimensions (TeX points, 1/72.27 in, or scaled
// points); readpts converts them, so named destinations read from the PDF
// land in the rectangles they belong to.  Pages are counted from 1.
//
// Ownership: a Paragraphs owns its entries and their rectangles through
// shared pointers, so a rectangle stays put while the reader and the
// queries hold it.  One thread at a time uses a model.
#pragma once

#include <filesystem>
#include <array>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

class Line;
struct River;
using LinePtr = std::shared_ptr<Line>;

// A TeX dimension text in PDF points: a number and one of the units pt, bp,
// mm, cm, in, pc, dd, cc, sp, em (em only when `em` gives the size of one em
// in PDF points), or a bare number of scaled points.  Trailing glue parts
// ("plus 1fil minus 2pt") are dropped.  A text that is no dimension throws
// InvalidValueError "Not a dimension: '<text>'".
double readpts(std::string_view text, std::optional<double> em = std::nullopt);

// The geometry of one column, in PDF points.
struct ColInfo {
  double height = 0, depth = 0, width = 0, topx = 0, topy = 0;
};

// A named destination placed in a rectangle: name and (x, y).
using RectDest = std::pair<std::string, std::pair<double, double>>;

// One piece of a paragraph or picture in one column of one page.  `xend`
// and `yend` stay 0 until the piece is closed; ystart >= yend once closed.
struct ParRect {
  int pagenum = 0;  // page index from 1
  int col = 0;      // column counter of the page
  double xstart = 0, ystart = 0, xend = 0, yend = 0;
  double tspace = 0;
  int nspace = 0;
  int lines = 0;
  // Not part of the identity: destinations once loaded (load_page), and the
  // report's working counter.
  std::optional<std::vector<RectDest>> dests;
  std::optional<std::vector<LinePtr>> xdvlines;  // analysed lines, once attached
  int nlines = 0;

  bool operator==(const ParRect& o) const;
  // The destination name that governs (x, y): the nearest destination above
  // the point, or, within one baseline above it, the nearest one at or left
  // of x.  Nothing without loaded destinations or without a baseline.
  std::optional<std::string> get_dest(double x, double y, std::optional<double> baseline) const;
};

using RectPtr = std::shared_ptr<ParRect>;

// What paragraphs and pictures share.
struct Entry {
  virtual ~Entry() = default;
  virtual bool isFigure() const = 0;
  std::string ref;
  std::vector<RectPtr> rects;
  int page = 0;  // the page being read when the entry was made (sorts an entry without rectangles)
};

// One paragraph.
struct ParInfo : Entry {
  bool isFigure() const override { return false; }
  std::string partype, mrk;
  double baseline = 0;  // baseline skip, PDF points
  std::string glot = "L";
  int lines = 0;
  double lastwidth = 0.0;  // fraction of the column width filled by the last line
  int badness = 0;
  std::optional<int> parnum;
  std::optional<std::string> lastref;
  // The reference and the paragraph number in brackets ("JON 1.1[2]", "JON 1.1[]").
  std::string pid() const;
};

// One picture.
struct FigInfo : Entry {
  bool isFigure() const override { return true; }
  int pagenum = 0;
  std::string src;
  std::pair<double, double> size{0, 0};
  bool limit = false, wide = false;
  std::optional<std::string> pid;
};

using EntryPtr = std::shared_ptr<Entry>;
using ParaRect = std::pair<std::shared_ptr<ParInfo>, RectPtr>;

// A named destination of the PDF.  Less means higher on the page, or at
// the same height further left.
struct ParDest {
  std::string name;
  int pagenum = 0;
  double x = 0, y = 0;
  bool operator<(const ParDest& o) const { return y > o.y || (y == o.y && x < o.x); }
  bool operator>(const ParDest& o) const { return y < o.y || (y == o.y && x > o.x); }
};

// One over-wide gap of a page: `pos` and `width` in the analysis frame
// (points, y down from the page top), `widthem` in ems.  Ordered by width.
struct BadSpace {
  int pnum = 0;
  LinePtr line;
  std::pair<double, double> pos;
  double width = 0, widthem = 0;
  bool operator<(const BadSpace& o) const { return width < o.width; }
  bool operator>(const BadSpace& o) const { return width > o.width; }
};

// Pages with findings (getstats), each list sorted ascending.
struct PageStats {
  std::vector<int> badspaces, collisions, rivers;
};

// River parameters in ems; absent ones take the tracker's defaults.
struct RiverParams {
  std::optional<double> max_v_gap, min_h, min_overlap, minmax_h, total_width;
};

// The result of findPos: the entry, its rectangle and the governing
// destination, or all empty.
struct PosHit {
  EntryPtr entry;
  RectPtr rect;
  std::optional<std::string> dest;
};

class Paragraphs {
 public:
  Paragraphs() = default;

  // Fills the model from the file (UTF-8, undecodable bytes dropped); a
  // missing file gives an empty model.  A paragraph's records are either
  // the package's short pair, "\@ps{ref}{type}{marker}{line spacing}{y}"
  // and "\@pe{end x}{y}{ref}{number}{lines}{marker}{end ref}" (the end
  // ref empty when it is the ref; the last line's depth .3 of the line
  // spacing), or the three records of files from earlier versions
  // (\@parstart, \@parend, \@parlen), read as they always were.
  // `rtl` reads a right-to-left book: the left column of a page enters the
  // model after the right one.  A record that cannot be read is skipped
  // with a warning naming file and line.
  void readParlocs(const std::filesystem::path& fname, bool rtl = false);

  std::vector<EntryPtr> entries;
  std::vector<std::size_t> pindex;  // per page: entries read before its first record
  std::map<int, int> pnums;         // folio -> first page index with it
  std::vector<int> pnumorder;       // folios in page order
  std::vector<double> pheights;     // page heights, 0 when not given
  std::map<int, std::vector<ParDest>> dests;  // page -> named destinations

  int numPages() const { return static_cast<int>(pindex.size()); }
  // Every (entry, rectangle) of page p, pictures included.
  std::vector<std::pair<EntryPtr, RectPtr>> pageRects(int p) const;
  // The paragraphs of page pnum; with inclast first the last piece of the
  // previous page.
  std::vector<ParaRect> getParas(int pnum, bool inclast = false) const;
  std::vector<ParaRect> getRects() const;
  // Rectangles of page pnum containing height y measured from the page top.
  std::vector<std::pair<EntryPtr, RectPtr>> getyrects(int pnum, double y) const;
  std::vector<ParaRect> getParasByColumnOrParref(std::optional<int> pnum,
                                                 const std::shared_ptr<ParInfo>& parref = nullptr,
                                                 std::optional<int> column = std::nullopt) const;
  std::optional<int> get_folio(std::optional<int> pindex) const;

  // The named destinations of a PDF file; replaces dests.  Throws
  // FileAccessError when the file cannot be read as a PDF.
  void load_dests(const std::filesystem::path& pdf);
  // Destinations given directly (what load_dests reads): page -> list.
  void set_dests(std::map<int, std::vector<ParDest>> d) { dests = std::move(d); }
  // Gives each paragraph rectangle of page pindex its destinations, once.
  void load_page(int pindex);
  // The entry and rectangle at (x, y) of page pnum and the governing
  // destination.  With endx, a rectangle overlapping x..endx also counts.
  PosHit findPos(int pnum, double x, double y, std::optional<double> endx = std::nullopt) const;

  // Attaches an analysed line to a rectangle.
  void addxdvline(LinePtr line, int pindex, const RectPtr& inrect);
  // Every attached line as (line, entry, rectangle), entries in order.
  std::vector<std::tuple<LinePtr, EntryPtr, RectPtr>> allxdvlines() const;
  // The attached lines of the paragraphs of page pnum, in order.
  std::vector<LinePtr> pageLines(int pnum) const;
  // The n widest gaps of the document wider than 1 em, narrowest first
  // (n 0: 4 times the whole square root of the number of entries).  Reads
  // only: calling it twice gives the same gaps.
  std::vector<BadSpace> getnbadspaces(int n = 0) const;
  // Sets each rectangle's `tspace` (sum of squared excess over the natural
  // space) and `nspace` (gap count) from its lines; repeatable.
  void countspaces();
  std::vector<BadSpace> getbadspaces(int pnum, double threshold, double char_threshold) const;
  std::vector<std::array<double, 4>> getcollisions(int pnum) const;
  // The rivers of page pnum, including those that reach its last line.
  std::vector<River> getrivers(int pnum, const RiverParams& params = {}) const;
  // bits of `wanted`: 1 gaps, 2 collisions, 4 rivers.
  PageStats getstats(int wanted, double threshold, double char_threshold) const;

 private:
  std::pair<std::size_t, std::size_t> window(int p) const;
};

// What the JSON lists of the layout findings: the space thresholds in ems
// (wide gaps, letter-spacing runs; 0 tests none) and the river parameters.
struct FindingsOptions {
  double threshold = 3.0;
  double char_threshold = 0;
  RiverParams rivers;
};

// The model as JSON text: per page its folio, height and columns, each
// with its paragraphs and pictures and their rectangles (and destinations
// once loaded).  With `findings`, also the layout findings of the attached
// lines, each with its page and the reference its line began in; their
// positions are turned into the model's frame (y up from the page bottom).
std::string pageModelJson(const Paragraphs& m, const std::optional<FindingsOptions>& findings = std::nullopt);

// A key of a PDF named destination as a reference: "." becomes a blank,
// then ":" becomes "." ("JON.1:1" -> "JON 1.1").
std::string destName(std::string_view key);

}  // namespace vellumix
