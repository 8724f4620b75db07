// Hulls and the separating-axis test.  Nothing is cached: the layout
// analysis asks only for pairs whose boxes already come close.
#include "vellumix/output/collision.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumix {

namespace {

// Twice the signed area of the triangle o, a, b; zero when the three lie on one line. For (0,0),
// (2,0), (2,2) it is 4, and swapping a and b changes the sign.
double cross(const HullPoint& o, const HullPoint& a, const HullPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Gives nothing for a zero vector, which has no direction and would divide by zero.
std::optional<HullPoint> unit(double dx, double dy) {
  double len = std::hypot(dx, dy);
  if (len == 0) return std::nullopt;
  return HullPoint{dx / len, dy / len};
}

// The mean of the corner points. h must not be empty; hulls_collide returns before calling this if
// either hull is.
HullPoint centre(const Hull& h) {
  HullPoint c;
  for (auto& p : h) c.x += p.x, c.y += p.y;
  c.x /= static_cast<double>(h.size());
  c.y /= static_cast<double>(h.size());
  return c;
}

}  // namespace

void PointExtractorPen::store(double x, double y) {
  points.push_back({x * size_ + origin_.x, origin_.y - y * size_});
  // Kept in unscaled font units, because qCurveTo averages it with coordinates that are still in
  // font units.
  lastx_ = x;
  lasty_ = y;
}

void PointExtractorPen::qCurveTo(double cx, double cy, double x, double y) {
  // The start must be copied first: each store below overwrites lastx_ and lasty_.
  const double x0 = lastx_, y0 = lasty_;
  store((x0 + cx) / 2, (y0 + cy) / 2);
  store((cx + x) / 2, (cy + y) / 2);
  store(x, y);
}

void PointExtractorPen::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  store(c1x, c1y);
  store(c2x, c2y);
  store(x, y);
}

Hull get_convex_hull(std::vector<HullPoint> pts) {
  if (pts.size() <= 2) return pts;
  // Orders by x, then y, as the chains need; it also brings equal points together for unique.
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  // Tested again because duplicates are gone now. With a single point left, both chains would lose
  // it below and the hull would come out empty.
  if (pts.size() <= 2) return pts;
  auto chain = [](auto begin, auto end) {
    Hull c;
    for (auto it = begin; it != end; ++it) {
      while (c.size() >= 2 && cross(c[c.size() - 2], c.back(), *it) <= 0) c.pop_back();
      c.push_back(*it);
    }
    return c;
  };
  Hull lower = chain(pts.begin(), pts.end());
  Hull upper = chain(pts.rbegin(), pts.rend());
  // Each chain ends where the other begins, so its last point is dropped to keep the two extreme
  // points from appearing twice.
  lower.pop_back();
  upper.pop_back();
  lower.insert(lower.end(), upper.begin(), upper.end());
  return lower;
}

std::vector<HullPoint> get_axes(const Hull& polygon) {
  std::vector<HullPoint> axes;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const HullPoint& a = polygon[i];
    const HullPoint& b = polygon[(i + 1) % polygon.size()];
    // A two-point hull yields two opposite normals, as its edge is walked both ways; a single
    // point yields none.
    if (auto n = unit(-(b.y - a.y), b.x - a.x)) axes.push_back(*n);
  }
  return axes;
}

std::pair<double, double> project(const Hull& polygon, HullPoint axis) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (auto& p : polygon) {
    double d = p.x * axis.x + p.y * axis.y;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  return {lo, hi};
}

bool hulls_collide(const Hull& hull1, const Hull& hull2, double t) {
  // Glyphs without an outline, such as a space, end here.
  if (hull1.empty() || hull2.empty()) return false;
  std::vector<HullPoint> axes = get_axes(hull1);
  auto more = get_axes(hull2);
  axes.insert(axes.end(), more.begin(), more.end());
  // A point or a segment is no polygon: its own direction and the line
  // between the shapes' centres may be the separating ones.
  for (const Hull* h : {&hull1, &hull2})
    if (h->size() == 2)
      if (auto d = unit((*h)[1].x - (*h)[0].x, (*h)[1].y - (*h)[0].y)) axes.push_back(*d);
  // Two single points have no edges and so no axes, and would count as colliding at any distance.
  // For (0,0) and (3,4) the centre line gives the projections 0 and 5, which a tolerance of 4
  // separates.
  if (hull1.size() < 3 || hull2.size() < 3) {
    HullPoint c1 = centre(hull1), c2 = centre(hull2);
    if (auto d = unit(c2.x - c1.x, c2.y - c1.y)) axes.push_back(*d);
  }
  for (auto& axis : axes) {
    auto [min1, max1] = project(hull1, axis);
    auto [min2, max2] = project(hull2, axis);
    // One separating axis is enough. The comparison is strict, so a gap of exactly t still counts
    // as a collision.
    if (max1 + t < min2 || max2 + t < min1) return false;
  }
  return true;
}

Hull get_glyph_hull(const OutlineFont& font, unsigned gid, HullPoint p, double s) {
  PointExtractorPen pen(p, s);
  font.drawGlyph(gid, pen);
  return get_convex_hull(std::move(pen.points));
}

bool glyph_collision(const OutlineFont& font1, const OutlineFont& font2, unsigned gid1, unsigned gid2, HullPoint p1,
                     HullPoint p2, double s1, double s2, double threshold) {
  return hulls_collide(get_glyph_hull(font1, gid1, p1, s1), get_glyph_hull(font2, gid2, p2, s2), threshold);
}

}  // namespace vellumix
