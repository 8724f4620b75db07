// Typeset lines rebuilt from glyph positions and what is wrong with them:
// over-wide gaps between words, runs of evenly wide gaps that betray
// letter-spacing, glyphs that touch the line above, and chains of wide gaps
// that line up over several lines (whitespace rivers).
//
// Units: PDF points; x from the page's left edge, y DOWN from the page top
// (the frame of the XDV reader).  Thresholds are in ems of the font size
// in use.  Objects are plain values used by one thread at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vellumix {

struct ParRect;
class TTFont;

// What the analysis needs of a font: its size, its glyph ink boxes
// (x-min, y-min, x-max, y-max in font units, indexed by glyph id), its
// natural space width in ems (from the glyph of U+0020), when known, and
// the font-file facts whose outlines the precise collision test draws.
struct LineFont {
  double points = 10;
  int upem = 1000;
  std::vector<std::array<int, 4>> boxes;
  std::optional<double> spaceWidthEm;
  std::shared_ptr<TTFont> ttfont;
};
using LineFontPtr = std::shared_ptr<const LineFont>;

// One glyph placed on the page: its ink box, id, font (kept alive by its
// cluster) and position.
struct GlyphBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  int gid = 0;
  const LineFont* font = nullptr;
  std::pair<double, double> pos;
};

// A word-like run of glyphs of one font.
struct GlyphCluster {
  GlyphCluster(LineFontPtr f, double v) : font(std::move(f)), vmin(v), vmax(v) {}
  LineFontPtr font;
  std::vector<GlyphBox> glyphs;
  double vmin, vmax;
  void add(int gid, double x, double y);
  double left() const { return glyphs.empty() ? 0 : glyphs.front().left; }
  double right() const { return glyphs.empty() ? 0 : glyphs.back().right; }
  GlyphBox box() const { return {left(), vmin, right(), vmax, 0, font.get(), {}}; }
};

// An over-wide gap: its left end (x, line start height), width in points and in ems.
struct Gap {
  std::pair<double, double> pos;
  double width = 0, widthem = 0;
};

struct BadSpaceResult {
  std::vector<Gap> gaps;  // wide gaps, then the letter-spacing run open at the line's end
  int count = 0;          // gaps between clusters
  double sqexcess = 0;    // sum of (gap in ems - natural space width) squared
};

using CollisionMark = std::array<double, 4>;  // x, y, width, height

class Line {
 public:
  Line(std::string ref, double vstart, LineFontPtr font, std::shared_ptr<ParRect> inrect = nullptr);
  std::string ref;
  double vstart, vmin, vmax;
  LineFontPtr curr_font;
  std::vector<GlyphCluster> glyph_clusters;
  std::set<CollisionMark> collisions;
  // The rectangle that holds the line (its `xdvlines` own the line): not owned.
  std::weak_ptr<ParRect> inrect;
  bool outlines = false;  // confirm close boxes on the glyphs' outlines

  void change_font(LineFontPtr font);
  // Glyphs at (start + offset); each run starts a cluster.
  void add_glyphs(std::pair<double, double> start, const std::vector<std::pair<double, double>>& offsets,
                  const std::vector<int>& ids);
  BadSpaceResult has_badspace(double threshold = 4, double char_threshold = 0) const;
  // Marks where this line's glyphs come within `threshold` of the line
  // above; with `outlines` a pair of close boxes counts only when the
  // glyphs' outlines come that close too.
  void check_line_collisions(const Line& prev, double threshold);
  const std::set<CollisionMark>& has_collisions() const { return collisions; }
  bool is_empty() const { return glyph_clusters.empty(); }
  // Takes the last cluster into the line's extent.
  void takeIn(const GlyphCluster& c);
};

bool overlap(const GlyphBox& a, const GlyphBox& b, double t);
// Whether two placed glyphs come within t on their outlines; true when
// either font has no outlines to draw (the boxes' verdict stands).
bool glyph_overlap(const GlyphBox& curr, const GlyphBox& prev, double t);
std::vector<std::pair<std::size_t, std::size_t>> search_collisions(const std::vector<GlyphBox>& curr,
                                                                   const std::vector<GlyphBox>& prev, double t);

using SpaceRect = std::array<double, 4>;  // x, y, width, height

struct River {
  std::vector<SpaceRect> spaces;
  double width = 0;
  std::string ref;
  void add(SpaceRect s);
};

// Tracks rivers over the lines of one page, top to bottom; parameters in ems.
class Rivers {
 public:
  explicit Rivers(double max_v_gap = 0.7, double min_h = 0.4, double min_overlap = 0, double minmax_h = 1,
                  double total_width = 3);
  void add_line(const Line& line);
  // Ends the page: the rivers still open that are valid are finished too,
  // so a river reaching the page's last line is reported.
  void finish();
  const std::vector<River>& all_rivers() const { return final_rivers_; }

 private:
  bool valid(const River& r, double size) const;
  double max_v_gap_, min_h_, minoverlap_, minmax_h_, total_width_;
  double lastSize_ = 10;
  std::vector<River> active_, final_rivers_;
};

}  // namespace vellumix
