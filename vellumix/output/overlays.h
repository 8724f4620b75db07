// The layers the content preview draws over a rendered page: layout guides,
// a measuring grid, adjustment hints beside adjusted paragraphs, paragraph
// boxes, and the layout analysis's wide spaces, glyph collisions and
// whitespace rivers.
//
// Units: every geometry here is in PDF points (1/72 in), x from the page's
// left edge, y DOWN from the page's top edge, the frame of a cairo context
// scaled to page points.  Settings held in millimetres or TeX points are
// turned into PDF points once, by the caller, with mmToPt and texPtToPt.
//
// The shapes are computed as plain lists of rectangles (testable without
// drawing) and painted by the draw* functions on any cairo context; none
// of them keeps state.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing.h"

typedef struct _cairo cairo_t;

namespace vellumix::overlays {

constexpr double mmToPt(double mm) { return mm * 72.0 / 25.4; }
constexpr double texPtToPt(double texpt) { return texpt * 72.0 / 72.27; }

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour given as hue, saturation and value (each 0 to 1).
Rgba fromHsv(double h, double s, double v, double alpha);

// A filled rectangle.
struct FillRect {
  double x = 0, y = 0, w = 0, h = 0;
  Rgba colour;
};

// ---- margins ----

// Left and right margin of a page: `margin` on both sides, and `gutter`
// (0: none) on the binding side, which the folio's parity, the book
// direction and whether the gutter is on the outer edge choose.
struct SideMargins {
  double left = 0, right = 0;
};
SideMargins pageMargins(double margin, double gutter, int folio, bool rtl, bool outerGutter);

// What the grid and the guides share: the page and its text block.
struct PageGeometry {
  double width = 0, height = 0;
  bool cropmarks = false;  // every edge distance grows by 36 points
  double top = 0, bottom = 0, left = 0, right = 0;  // edge distances before crop marks
  // With crop marks added.
  double textTop() const { return top + (cropmarks ? 36 : 0); }
  double bottomDist() const { return bottom + (cropmarks ? 36 : 0); }
  double leftDist() const { return left + (cropmarks ? 36 : 0); }
  double rightDist() const { return right + (cropmarks ? 36 : 0); }
};

// ---- guides ----

inline constexpr Rgba GuideMinor{0.68, 0.85, 0.68, 1};
inline constexpr Rgba GuideMajor{0.8, 0.6, 0.6, 1};

struct GuideSettings {
  PageGeometry page;
  double headerPos = 0, headerFontSize = 0;  // header position from the top edge, and its font size
  double lineSpacing = 0;                    // baseline grid step
  double footerPos = 0, fontSize = 0;        // footer below the text bottom, body font size
  bool doubleColumn = false;
  double colGutter = 0;  // the whole gap between the columns
  bool xrCentre = false;  // cross-references in a centre column
  double centreColWidth = 0, xrGutterWidth = 0;
  bool marginalVerses = false;
  double columnShift = 0;
  std::string marginVrsPosn;  // "left", "right", "inner", "outer"
};
std::vector<FillRect> guideLines(const GuideSettings& s);

// ---- grid ----

struct GridSettings {
  PageGeometry page;
  Rgba major, minor;
  double majorThick = 0.5, minorThick = 0.2;
  int divisions = 5;        // minor lines per major step; below 1 none
  bool inches = false;      // major step one inch, else 10 mm
  std::string offset;       // "page", "text" or "margin"; anything else draws no grid
};
std::vector<FillRect> gridLines(const GridSettings& s);

// ---- adjustment hints ----

inline constexpr double LineBarHue = 173.0 / 255.0;
inline constexpr double TextBarHue = 0.0;

// The bars beside a paragraph piece whose adjustment is `stretch` lines and
// `percent` text size: `top`, `bottom`, `left`, `right` bound the piece,
// `baseline` gives the dash length (two thirds of it).
struct HintBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  double baseline = 12;
};
std::vector<FillRect> hintBars(const HintBox& box, int stretch, int percent);

// ---- painters ----

void fill(cairo_t* cr, const std::vector<FillRect>& rects);
void drawGuides(cairo_t* cr, const GuideSettings& s);
void drawGrid(cairo_t* cr, const GridSettings& s);
// One paragraph's hints.
void drawHints(cairo_t* cr, const HintBox& box, int stretch, int percent);
// The paragraph rectangles of a page of height `pageHeight` (the model's y
// runs up from the bottom).
void drawParaBoxes(cairo_t* cr, const std::vector<RectPtr>& rects, double pageHeight);
// Wide spaces: each a bar 6 points high ending at its line's start height.
void drawSpaces(cairo_t* cr, const std::vector<BadSpace>& spaces);
void drawCollisions(cairo_t* cr, const std::vector<std::array<double, 4>>& marks);
void drawRivers(cairo_t* cr, const std::vector<River>& rivers);

}  // namespace vellumix::overlays
