// Whether two placed glyphs come within a tolerance of each other, judged
// on their outlines: each glyph becomes the convex hull of points that
// bound its outline, and the separating-axis test decides whether the two
// hulls come closer than the tolerance.
//
// Units: points; x to the right and y DOWN (the frame of the layout
// analysis).  A glyph is placed by its origin (its pen position) and a
// scale in points per font unit.  Pure functions; any thread.
#pragma once

#include <utility>
#include <vector>

#include "vellumix/services/font.h"

namespace vellumix {

struct HullPoint {
  double x = 0, y = 0;
  bool operator==(const HullPoint&) const = default;
  auto operator<=>(const HullPoint&) const = default;
};
using Hull = std::vector<HullPoint>;

// Collects the points that bound a glyph's outline, scaled to points and
// flipped so that y grows downwards: every on-curve point, for a quadratic
// segment the midpoints of its two control legs, for a cubic segment its
// control points (each curve lies in the hull of what is kept).
class PointExtractorPen : public GlyphPen {
 public:
  PointExtractorPen(HullPoint origin, double size) : origin_(origin), size_(size) {}
  void moveTo(double x, double y) override { store(x, y); }
  void lineTo(double x, double y) override { store(x, y); }
  void qCurveTo(double cx, double cy, double x, double y) override;
  void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override;

  std::vector<HullPoint> points;

 private:
  void store(double x, double y);
  HullPoint origin_;
  double size_;
  double lastx_ = 0, lasty_ = 0;  // the last outline point, font units
};

// The convex hull (Andrew's monotone chain), collinear points dropped; two
// points or fewer come back as they are.
Hull get_convex_hull(std::vector<HullPoint> points);
// The unit normals of the polygon's edges (last point joined to the first);
// zero-length edges give none.
std::vector<HullPoint> get_axes(const Hull& polygon);
// The smallest and largest dot product of the polygon's points with axis.
std::pair<double, double> project(const Hull& polygon, HullPoint axis);
// True when no axis separates the hulls by more than t.  An empty hull
// collides with nothing.  For a hull of one or two points (no polygon) the
// segment's direction and the line joining the two hulls' centres are tried
// as well, so a point or a segment is tested as the shape it is.
bool hulls_collide(const Hull& hull1, const Hull& hull2, double t);

// The hull of glyph gid of `font` drawn at origin p with scale s.
Hull get_glyph_hull(const OutlineFont& font, unsigned gid, HullPoint p, double s);
// Whether glyph gid1 of font1 at p1 (scale s1) and glyph gid2 of font2 at
// p2 (scale s2) come within `threshold` points of each other.
bool glyph_collision(const OutlineFont& font1, const OutlineFont& font2, unsigned gid1, unsigned gid2, HullPoint p1,
                     HullPoint p2, double s1, double s2, double threshold);

}  // namespace vellumix
