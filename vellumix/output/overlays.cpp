/*
 * Turns settings and layout findings into coloured rectangles and paints them on a cairo context.
 * guideLines, gridLines and hintBars compute a list without touching cairo, and the matching draw
 * functions pass it to fill; spaces, collisions and rivers build theirs on the spot. Paragraph
 * boxes are stroked as outlines instead. List order is paint order.
 */
#include "vellumix/output/overlays.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vellumix/services/lazylib.h"

namespace vellumix::overlays {

// The hue circle is cut into six sectors: i picks one and f is the position inside it. LineBarHue
// times 6 is about 4.07, so sector 4 gives roughly (0.07, 0, 1) at full saturation and value.
Rgba fromHsv(double h, double s, double v, double alpha) {
  if (s <= 0) return {v, v, v, alpha};
  double hh = h * 6.0;
  int i = static_cast<int>(std::floor(hh));
  double f = hh - i;
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  // The double remainder brings i into 0 to 5 even for a negative hue; hue 1 wraps to red like hue
  // 0.
  switch (((i % 6) + 6) % 6) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
  }
}

SideMargins pageMargins(double margin, double gutter, int folio, bool rtl, bool outerGutter) {
  SideMargins m{margin, margin};
  bool odd = folio % 2 != 0;
  // An odd page of a left-to-right book is bound on its left.
  bool boundLeft = odd != rtl;
  // Both != tests act as exclusive or. Folio 7, left to right, is bound left; an outer gutter
  // flips that, so margin 10 and gutter 5 give left 10, right 15.
  bool gutterLeft = boundLeft != outerGutter;
  (gutterLeft ? m.left : m.right) += gutter;
  return m;
}

// ---- guides ----

std::vector<FillRect> guideLines(const GuideSettings& s) {
  const PageGeometry& g = s.page;
  const double W = g.width, H = g.height;
  const double left = g.leftDist(), right = g.rightDist(), top = g.textTop(), bottom = g.bottomDist();
  const double textWidth = W - right - left;
  const double crop = g.cropmarks ? 36 : 0;
  std::vector<FillRect> out;
  auto line = [&](double x, double y, double w, double h, Rgba c) { out.push_back({x, y, w, h, c}); };

  line(left, s.headerPos + crop, textWidth, 0.5, GuideMinor);
  line(left, s.headerPos + crop + s.headerFontSize, textWidth, 0.5, GuideMinor);
  line(0, top - 0.4, W, 0.8, GuideMajor);
  // A step of zero or less would not reach the bottom, so it draws no baselines.
  if (s.lineSpacing > 0)
    for (double y = top; y < H - bottom;) {
      // Stepping before drawing leaves out the text top and lets the last line pass the bottom:
      // from 40 in steps of 100, with the text ending at 565, lines fall at 140 to 640.
      y += s.lineSpacing;
      line(0, y, W, 0.5, GuideMinor);
    }
  line(0, H - bottom, W, 0.8, GuideMajor);
  line(left, H - bottom + s.footerPos, textWidth, 0.5, GuideMinor);
  line(left, H - bottom + s.footerPos + s.fontSize, textWidth, 0.5, GuideMinor);
  line(left - 0.4, 0, 0.8, H, GuideMajor);
  line(W - right - 0.4, 0, 0.8, H, GuideMajor);

  if (s.doubleColumn) {
    const double centre = (left + W - right) / 2;
    const double innerHeight = H - top - bottom;
    line(centre - 0.4, 0, 0.8, H, GuideMajor);
    double half = s.colGutter / 2;
    // With colGutter 20, centreColWidth 30 and xrGutterWidth 10, each side of the centre gets 10 +
    // 20 = 30.
    if (s.xrCentre) half += (s.centreColWidth + s.xrGutterWidth) / 2;
    double lgap = half, rgap = half;
    if (s.marginalVerses) {
      const std::string& mode = s.marginVrsPosn;
      if (mode == "left" || mode == "inner") rgap += s.columnShift;
      if (mode == "left" || mode == "outer") line(left + s.columnShift - 0.25, top, 0.5, innerHeight, GuideMinor);
      if (mode == "right" || mode == "inner") lgap += s.columnShift;
      if (mode == "right" || mode == "outer") line(W - right - 0.25, top, 0.5, innerHeight, GuideMinor);
    }
    line(centre - lgap - 0.25, top, 0.5, innerHeight, GuideMinor);
    line(centre + rgap - 0.25, top, 0.5, innerHeight, GuideMinor);
  }
  return out;
}

// ---- grid ----

namespace {

struct Region {
  double x0, y0, x1, y1;
};

// The lines of one region: majors from the region's edge (none on the edge
// itself), minors between them.
void regionLines(const Region& r, const GridSettings& s, double major, std::vector<FillRect>& out) {
  // With a major step of zero or less, pos would not reach the region's end and the loop below
  // would not stop.
  if (major <= 0 || r.x1 <= r.x0 || r.y1 <= r.y0) return;
  const double minor = s.divisions >= 1 ? major / s.divisions : 0;
  auto across = [&](double from, double to, auto&& at) {
    for (int k = 0;; ++k) {
      double pos = from + k * major;
      if (pos >= to) break;
      if (k > 0) at(pos, s.majorThick, s.major);
      if (minor <= 0) continue;
      // Minors stop at the next major or the region's end: with majors every 72, four divisions
      // and an end at 150, the one at 162 is dropped.
      double stop = std::min(pos + major, to);
      for (int j = 1; j < s.divisions; ++j) {
        double m = pos + j * minor;
        if (m >= stop) break;
        at(m, s.minorThick, s.minor);
      }
    }
  };
  across(r.y0, r.y1, [&](double y, double t, Rgba c) { out.push_back({r.x0, y, r.x1 - r.x0, t, c}); });
  across(r.x0, r.x1, [&](double x, double t, Rgba c) { out.push_back({x, r.y0, t, r.y1 - r.y0, c}); });
}

}  // namespace

std::vector<FillRect> gridLines(const GridSettings& s) {
  const PageGeometry& g = s.page;
  const double W = g.width, H = g.height;
  const double left = g.leftDist(), right = g.rightDist(), top = g.textTop(), bottom = g.bottomDist();
  const double major = s.inches ? 72.0 : mmToPt(10);
  std::vector<Region> regions;
  if (s.offset == "page") {
    regions.push_back({0, 0, W, H});
  } else if (s.offset == "text") {
    regions.push_back({left, top, W - right, H - bottom});
  } else if (s.offset == "margin") {
    // The top and bottom bands take the full width and the side bands just the height between, so
    // corners are not drawn twice.
    regions.push_back({0, 0, W, top});
    regions.push_back({0, H - bottom, W, H});
    regions.push_back({0, top, left, H - bottom});
    regions.push_back({W - right, top, W, H - bottom});
  }
  std::vector<FillRect> out;
  for (const Region& r : regions) regionLines(r, s, major, out);
  return out;
}

// ---- hints ----

namespace {

// A bar over the box's height: a positive width from the left edge, a
// negative one ending at the right edge; dashed bars are pieces of `dash`
// every two dashes from the top (shifted down by `offset`).
void bar(const HintBox& b, double width, Rgba c, std::optional<double> dash, double offset,
         std::vector<FillRect>& out) {
  if (width == 0) return;
  // A negative width is added to the right edge: 300 and -6 give x = 294.
  double x = width > 0 ? b.left : b.right + width;
  double w = std::abs(width);
  // A dash of zero or less would keep the loop below from advancing, so the bar is solid.
  if (!dash || *dash <= 0) {
    out.push_back({x, b.top, w, b.bottom - b.top, c});
    return;
  }
  for (double y = b.top + offset; y < b.bottom; y += 2 * *dash)
    out.push_back({x, y, w, std::min(*dash, b.bottom - y), c});
}

}  // namespace

std::vector<FillRect> hintBars(const HintBox& box, int stretch, int percent) {
  const Rgba lineColour = fromHsv(LineBarHue, 1, 1, 0.4);
  const Rgba textColour = fromHsv(TextBarHue, 1, 1, 0.4);
  // The signs choose the edge: added lines or text over 100 give a negative width, at the right;
  // removed lines or smaller text a positive one, at the left.
  const double lineWidth = -3.0 * stretch, textWidth = 100.0 - percent;
  const double dash = box.baseline * 2 / 3;
  std::vector<FillRect> out;
  // Both bars lie on the same edge here, so they are dashed and the second starts one dash lower,
  // in the first one's gaps.
  if ((stretch < 0 && percent < 100) || (stretch > 0 && percent > 100)) {
    bar(box, lineWidth, lineColour, dash, 0, out);
    bar(box, textWidth, textColour, dash, dash, out);
  } else if (stretch != 0) {
    bar(box, lineWidth, lineColour, std::nullopt, 0, out);
    if (percent != 100) bar(box, textWidth, textColour, std::nullopt, 0, out);
  } else if (percent != 100) {
    bar(box, textWidth, textColour, std::nullopt, 0, out);
  }
  return out;
}

// ---- painters ----

void fill(cairo_t* cr, const std::vector<FillRect>& rects) {
  for (const FillRect& r : rects) {
    VX_CAIRO(cairo_set_source_rgba)(cr, r.colour.r, r.colour.g, r.colour.b, r.colour.a);
    VX_CAIRO(cairo_rectangle)(cr, r.x, r.y, r.w, r.h);
    VX_CAIRO(cairo_fill)(cr);
  }
}

void drawGuides(cairo_t* cr, const GuideSettings& s) { fill(cr, guideLines(s)); }
void drawGrid(cairo_t* cr, const GridSettings& s) { fill(cr, gridLines(s)); }
void drawHints(cairo_t* cr, const HintBox& box, int stretch, int percent) { fill(cr, hintBars(box, stretch, percent)); }

void drawParaBoxes(cairo_t* cr, const std::vector<RectPtr>& rects, double pageHeight) {
  VX_CAIRO(cairo_set_line_width)(cr, 1);
  VX_CAIRO(cairo_set_source_rgba)(cr, 0.2, 0.2, 0.8, 0.4);
  for (const RectPtr& r : rects) {
    if (!r) continue;
    // The model's y runs upwards, so ystart is the upper edge: page height 200, ystart 180 and
    // yend 100 give a box starting 20 down and 80 high.
    VX_CAIRO(cairo_rectangle)(cr, r->xstart, pageHeight - r->ystart, r->xend - r->xstart, r->ystart - r->yend);
    VX_CAIRO(cairo_stroke)(cr);
  }
}

void drawSpaces(cairo_t* cr, const std::vector<BadSpace>& spaces) {
  std::vector<FillRect> rects;
  for (const BadSpace& s : spaces) rects.push_back({s.pos.first, s.pos.second - 6, s.width, 6, {0.2, 0.7, 0.8, 0.5}});
  fill(cr, rects);
}

void drawCollisions(cairo_t* cr, const std::vector<std::array<double, 4>>& marks) {
  std::vector<FillRect> rects;
  for (const auto& m : marks) rects.push_back({m[0], m[1], m[2], m[3], {1.0, 0, 0.2, 0.6}});
  fill(cr, rects);
}

void drawRivers(cairo_t* cr, const std::vector<River>& rivers) {
  std::vector<FillRect> rects;
  // The colour is translucent, so the tint deepens where spaces of a river overlap.
  for (const River& r : rivers)
    for (const SpaceRect& s : r.spaces) rects.push_back({s[0], s[1], s[2], s[3], {1, 1, 0.1, 0.4}});
  fill(cr, rects);
}

}  // namespace vellumix::overlays
