// Lines, gaps, collisions and rivers.  The gap and river tests compare each
// pair of neighbouring clusters; collisions walk two left-to-right lists
// of boxes together, so a line costs about clusters + glyphs, not their product.
#include "vellumix/output/spacing.h"

#include <algorithm>
#include <cmath>

#include "vellumix/output/collision.h"
#include "vellumix/services/font.h"

namespace vellumix {

namespace {
// The tolerance absorbs rounding in computed positions, so a run that starts at 50.0004 after a
// cluster ending at 50 joins it.
constexpr double kClusterJoin = 0.001;  // points: a run starting here continues the cluster
}

// Boxes use y growing downward while font units grow upward, hence the subtractions. The box keeps
// a raw font pointer, valid only while something still holds the font. A missing font or an
// out-of-range gid leaves a zero-size box at the glyph origin.
void GlyphCluster::add(int gid, double x, double y) {
  GlyphBox g{x, y, x, y, gid, font.get(), {x, y}};
  if (font && gid >= 0 && static_cast<std::size_t>(gid) < font->boxes.size() && font->upem > 0) {
    // With 10 points and 1000 units per em, s is 0.01, so a glyph at y 100 whose upper edge is 700
    // units gets top 93.
    double s = font->points / font->upem;
    auto& b = font->boxes[gid];
    g.left = x + b[0] * s;
    g.right = x + b[2] * s;
    g.top = y - b[3] * s;
    g.bottom = y - b[1] * s;
  }
  vmin = std::min(vmin, g.top);
  vmax = std::max(vmax, g.bottom);
  glyphs.push_back(g);
}

Line::Line(std::string r, double v, LineFontPtr font, std::shared_ptr<ParRect> rect)
    : ref(std::move(r)), vstart(v), vmin(v), vmax(v), curr_font(std::move(font)), inrect(std::move(rect)) {}

// Folding the same cluster in twice is harmless, because min and max do not accumulate; add_glyphs
// relies on this when it goes on extending a cluster.
void Line::takeIn(const GlyphCluster& c) {
  vmin = std::min(vmin, c.vmin);
  vmax = std::max(vmax, c.vmax);
}

void Line::change_font(LineFontPtr font) {
  curr_font = std::move(font);
  // An unused cluster is replaced, so repeated font changes without text do not pile up empty
  // clusters.
  if (!glyph_clusters.empty() && glyph_clusters.back().glyphs.empty()) {
    glyph_clusters.back() = GlyphCluster(curr_font, vstart);
    return;
  }
  if (!glyph_clusters.empty()) takeIn(glyph_clusters.back());
  glyph_clusters.emplace_back(curr_font, vstart);
}

void Line::add_glyphs(std::pair<double, double> start, const std::vector<std::pair<double, double>>& offsets,
                      const std::vector<int>& ids) {
  if (glyph_clusters.empty()) {
    glyph_clusters.emplace_back(curr_font, start.second);
  } else if (glyph_clusters.back().glyphs.empty()) {
    glyph_clusters.back() = GlyphCluster(curr_font, start.second);
  } else {
    takeIn(glyph_clusters.back());
    // After change_font the last cluster is empty and an earlier branch is taken, so joining here
    // does not mix fonts.
    if (std::abs(start.first - glyph_clusters.back().right()) > kClusterJoin)
      glyph_clusters.emplace_back(curr_font, vstart);
  }
  // Taken only after the branches above, since emplace_back can move the clusters and leave an
  // earlier reference dangling.
  auto& glyphs = glyph_clusters.back().glyphs;
  glyphs.reserve(glyphs.size() + std::min(ids.size(), offsets.size()));
  for (std::size_t i = 0; i < ids.size() && i < offsets.size(); ++i)
    glyph_clusters.back().add(ids[i], start.first + offsets[i].first, start.second + offsets[i].second);
}

BadSpaceResult Line::has_badspace(double threshold, double char_threshold) const {
  BadSpaceResult out;
  if (glyph_clusters.size() < 2) return out;
  auto sizeOf = [](const GlyphCluster& c) { return c.font ? c.font->points : 10.0; };
  double size = sizeOf(glyph_clusters.front());
  auto& firstFont = glyph_clusters.front().font;
  std::vector<Gap> run;
  std::optional<double> reference;
  for (std::size_t i = 0; i + 1 < glyph_clusters.size(); ++i) {
    auto& l = glyph_clusters[i];
    auto& r = glyph_clusters[i + 1];
    // Each gap is measured against the size of the cluster on its left.
    if (sizeOf(l) != size) size = sizeOf(l);
    double limit = threshold * size;
    double width = std::abs(r.left() - l.right());
    ++out.count;
    if (firstFont && firstFont->spaceWidthEm) out.sqexcess += std::pow(width / size - *firstFont->spaceWidthEm, 2);
    Gap g{{l.right(), vstart}, width, size > 0 ? width / size : 0};
    bool spaced = char_threshold > 0 && width > char_threshold * size;
    // Widths are compared with the gap that opened the run, not with the previous gap, so slow
    // drift ends a run: after 5 and 5.8, a gap of 6.6 differs from 5 by 1.6 and starts anew.
    if (spaced && reference && std::abs(width - *reference) <= 1) {
      run.push_back(g);
    } else {
      // A gap that breaks the run is the reference of the next one.
      run.clear();
      reference = width;
      if (spaced) run.push_back(g);
    }
    if (width > limit) out.gaps.push_back(g);
  }
  // Only the run still open at the last gap survives to this point, so similar gaps count here
  // when they reach the end of the line.
  out.gaps.insert(out.gaps.end(), run.begin(), run.end());
  return out;
}

// Touching edges count as overlap, and the tolerance t widens the test vertically only.
bool overlap(const GlyphBox& a, const GlyphBox& b, double t) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom + t && a.bottom + t >= b.top;
}

// Both lists must run left to right. Returned pairs are indexes into curr and prev, in that order.
std::vector<std::pair<std::size_t, std::size_t>> search_collisions(const std::vector<GlyphBox>& curr,
                                                                   const std::vector<GlyphBox>& prev, double t) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0, j = 0;
  while (i < curr.size() && j < prev.size()) {
    if (overlap(curr[i], prev[j], t)) out.emplace_back(i, j);
    // The box that ends first is finished: if it ends at 10 and the other at 15, later boxes of
    // the other list lie further right.
    if (curr[i].right < prev[j].right) ++i;
    else ++j;
  }
  if (prev.empty() || curr.empty()) return out;
  // One list has run out, but its last box may still touch what remains of the other.
  for (; i < curr.size(); ++i)
    if (overlap(curr[i], prev.back(), t)) out.emplace_back(i, prev.size() - 1);
  for (; j < prev.size(); ++j)
    if (overlap(curr.back(), prev[j], t)) out.emplace_back(curr.size() - 1, j);
  return out;
}

// Refines a box hit using the outlines. Whenever outlines cannot be consulted the answer is true,
// so the box hit stands.
bool glyph_overlap(const GlyphBox& curr, const GlyphBox& prev, double t) {
  if (!curr.font || !prev.font || !curr.font->ttfont || !prev.font->ttfont) return true;
  if (curr.font->upem <= 0 || prev.font->upem <= 0) return true;
  try {
    const OutlineFont& f1 = curr.font->ttfont->loadttfont();
    const OutlineFont& f2 = prev.font->ttfont->loadttfont();
    return glyph_collision(f1, f2, static_cast<unsigned>(curr.gid), static_cast<unsigned>(prev.gid),
                           {curr.pos.first, curr.pos.second}, {prev.pos.first, prev.pos.second},
                           curr.font->points / curr.font->upem, prev.font->points / prev.font->upem, t);
  } catch (const FontError&) {
    return true;
  }
}

void Line::check_line_collisions(const Line& prev, double threshold) {
  // Lines whose extents come within the threshold are tested, so glyphs
  // that nearly touch are found too.
  if (vmin > prev.vmax + threshold) return;
  std::vector<GlyphBox> mine, theirs;
  for (auto& c : glyph_clusters) mine.push_back(c.box());
  for (auto& c : prev.glyph_clusters) theirs.push_back(c.box());
  double s = curr_font ? curr_font->points : 10.0;
  // Cluster boxes are matched first, so glyphs are compared only inside clusters that already
  // meet.
  for (auto [ci, pi] : search_collisions(mine, theirs, threshold)) {
    auto& a = glyph_clusters[ci].glyphs;
    auto& b = prev.glyph_clusters[pi].glyphs;
    for (auto [gi, gj] : search_collisions(a, b, threshold)) {
      auto& g = a[gi];
      auto& p = b[gj];
      if (outlines && !glyph_overlap(g, p, threshold)) continue;
      // The marker scales with the line's font: at 10 points it is an 8 by 8 square, starting 2
      // left of and 3 above the contact point.
      collisions.insert({std::max(g.left, p.left) - 0.2 * s, std::min(g.top, p.bottom) - 0.3 * s, 0.8 * s, 0.8 * s});
    }
  }
}

void River::add(SpaceRect s) {
  if (!spaces.empty()) {
    auto& last = spaces.back();
    // Spaces are x, top, width, height. The vertical gap is shared so that the two meet: a bottom
    // at 100 and a top at 104 both move to 102.
    double g = s[1] - (last[1] + last[3]);
    if (g > 0) {
      last[3] += g / 2;
      s[1] -= g / 2;
      s[3] += g / 2;
    }
  }
  spaces.push_back(s);
  width += s[2];
}

Rivers::Rivers(double max_v_gap, double min_h, double min_overlap, double minmax_h, double total_width)
    : max_v_gap_(max_v_gap),
      min_h_(min_h),
      minoverlap_(min_overlap > 0 ? min_overlap : min_h),
      minmax_h_(minmax_h),
      total_width_(total_width) {}

// A river needs at least three spaces, enough summed width, and one space that is wide by itself;
// limits scale with the font size.
bool Rivers::valid(const River& r, double size) const {
  bool wide = std::any_of(r.spaces.begin(), r.spaces.end(),
                          [&](const SpaceRect& s) { return s[2] > minmax_h_ * size; });
  return r.width > total_width_ * size && r.spaces.size() > 2 && wide;
}

void Rivers::add_line(const Line& line) {
  std::vector<std::pair<SpaceRect, double>> spaces;
  auto& cs = line.glyph_clusters;
  for (std::size_t i = 0; i + 1 < cs.size(); ++i) {
    double s = cs[i].font ? cs[i].font->points : 10.0;
    SpaceRect r{cs[i].right(), line.vmin, cs[i + 1].left() - cs[i].right(), line.vmax - line.vmin};
    if (r[2] > min_h_ * s) spaces.emplace_back(r, s);
  }
  // A line without wide gaps ends no river; the distance test on the next line that has some
  // decides.
  if (spaces.empty()) return;
  double size = line.curr_font ? line.curr_font->points : 10.0;
  lastSize_ = size;
  if (active_.empty()) {
    for (auto& [r, s] : spaces) active_.push_back(River{{}, 0, line.ref}), active_.back().add(r);
    return;
  }
  std::vector<River> still;
  for (auto& river : active_) {
    double dist = river.spaces.empty() ? 100 : line.vmin - (river.spaces.back()[1] + river.spaces.back()[3]);
    if (dist > max_v_gap_ * size) {
      // Rivers too far above to continue are kept if valid and otherwise dropped.
      if (valid(river, size)) final_rivers_.push_back(std::move(river));
    } else {
      still.push_back(std::move(river));
    }
  }
  active_ = std::move(still);
  // New rivers wait here so that later gaps of this same line are not tested against them, and
  // active_ does not grow while being walked.
  std::vector<River> started;
  for (auto& [r, s] : spaces) {
    bool taken = false;
    for (auto& river : active_) {
      bool accept = river.spaces.empty();
      if (!accept) {
        auto& last = river.spaces.back();
        double below = r[1] - (last[1] + last[3]);
        // Shared horizontal extent, negative when the spaces are apart: 100 to 110 against 104 to
        // 120 gives 6.
        double ov = std::min(r[0] + r[2], last[0] + last[2]) - std::max(r[0], last[0]);
        accept = below <= max_v_gap_ * s && ov > minoverlap_ * s;
      }
      if (accept) {
        river.add(r);
        taken = true;
      }
    }
    if (!taken) {
      started.push_back(River{{}, 0, line.ref});
      started.back().add(r);
    }
  }
  for (auto& r : started) active_.push_back(std::move(r));
}

// Call after the last line, since rivers still open are judged only here, with the size of the
// last line that had a wide gap.
void Rivers::finish() {
  for (auto& river : active_)
    if (valid(river, lastSize_)) final_rivers_.push_back(std::move(river));
  active_.clear();
}

}  // namespace vellumix
