/*
 * Draws a page-margin diagram as separate transparent layers and decides which of them apply to a
 * set of page options; it also holds the fixed data for ornament border styles. The
 * setting-to-stem table in marginArrows feeds the id list, the shown list and the pointer lookup,
 * while painters maps each full id to the function that draws it. The two sides meet only through
 * the spelling of the ids, so a new image needs an entry in both. These tables are built on first
 * use and only read afterwards, and each drawing gets its own cairo surface.
 */
#include "vellumix/windowlogic/margindiagram.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "vellumix/services/lazylib.h"

namespace vellumix::layout {
namespace {

// ---- the drawing ----
//
// All images share one frame of marginImageWidth x marginImageHeight pixels.
// The page stands at x kPageLeft..kPageRight; arrows stand in the free band
// right of it, each at its own x.  Top images show the page's upper edge at
// y kTopEdge; bottom images its lower edge at y kBottomEdge.

constexpr double kPageLeft = 10, kPageRight = 118, kSide = 14;
constexpr double kTopEdge = 8, kHeader = 22, kHeadRule = 31, kTextTop = 44;
constexpr double kBottomEdge = 102, kTextBottom = 62, kFooter = 84;
// With no ink in the margin the footer stands inside the text block.
constexpr double kNiTextBottom = 50, kNiFooter = 64;
// Distance between text bars. From 6 to kTextBottom it gives eight bars, the last exactly on 62;
// up to kNiTextBottom it gives six, the last at 46.
constexpr double kLineStep = 8;

// Channels run from 0 to 1, as cairo takes them; 0.85 comes out as byte 0xd9 in an opaque pixel.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kOrange{0.93, 0.50, 0.05}, kRed{0.85, 0.10, 0.10}, kPurple{0.55, 0.20, 0.70},
    kGreen{0.10, 0.60, 0.20}, kBlue{0.10, 0.35, 0.85};
constexpr Rgb kPageLine{0.45, 0.45, 0.45}, kText{0.62, 0.62, 0.62}, kRunning{0.35, 0.35, 0.35};

using Painter = void (*)(cairo_t*);

void colour(cairo_t* cr, Rgb c) { VX_CAIRO(cairo_set_source_rgb)(cr, c.r, c.g, c.b); }

// A double-headed arrow between two points, in colour `c`.
void arrow(cairo_t* cr, double x1, double y1, double x2, double y2, Rgb c) {
  // Colour and line width stay set on the context between calls, so each helper sets its own
  // instead of relying on what ran before.
  colour(cr, c);
  VX_CAIRO(cairo_set_line_width)(cr, 2);
  VX_CAIRO(cairo_move_to)(cr, x1, y1);
  VX_CAIRO(cairo_line_to)(cr, x2, y2);
  VX_CAIRO(cairo_stroke)(cr);
  // The head is a triangle with its tip on the end point, 4 deep and 6 wide. For the tip (10, 76)
  // and direction (1, 0) the other corners are (14, 79) and (14, 73).
  auto head = [&](double x, double y, double dx, double dy) {
    // (dx, dy): unit vector pointing into the arrow's shaft.
    VX_CAIRO(cairo_move_to)(cr, x, y);
    VX_CAIRO(cairo_line_to)(cr, x + 4 * dx - 3 * dy, y + 4 * dy + 3 * dx);
    VX_CAIRO(cairo_line_to)(cr, x + 4 * dx + 3 * dy, y + 4 * dy - 3 * dx);
    VX_CAIRO(cairo_close_path)(cr);
    VX_CAIRO(cairo_fill)(cr);
  };
  // Only upright and level arrows work: anything whose x values differ is treated as level. The
  // exact comparison holds because callers pass the same constant for both ends.
  bool vertical = x1 == x2;
  // The sign turns each head towards the other end, so the end points may come in either order.
  // Two heads take 8 pixels, which the shortest arrow, 22 to 31, just has room for.
  double sign = (vertical ? y2 > y1 : x2 > x1) ? 1 : -1;
  head(x1, y1, vertical ? 0 : sign, vertical ? sign : 0);
  head(x2, y2, vertical ? 0 : -sign, vertical ? -sign : 0);
  // Short guides where the arrow meets the page.
  VX_CAIRO(cairo_set_line_width)(cr, 1);
  if (vertical) {
    for (double y : {y1, y2}) {
      VX_CAIRO(cairo_move_to)(cr, x1 - 5, y);
      VX_CAIRO(cairo_line_to)(cr, x1 + 5, y);
    }
  } else {
    for (double x : {x1, x2}) {
      VX_CAIRO(cairo_move_to)(cr, x, y1 - 5);
      VX_CAIRO(cairo_line_to)(cr, x, y1 + 5);
    }
  }
  VX_CAIRO(cairo_stroke)(cr);
}

// The page with its running head (top) or foot (bottom).
void pageTop(cairo_t* cr) {
  // The white fill is opaque and comes first, so the outline and running head stay visible on it.
  // It also means a grid has to lie beneath the text, rules and arrows that touch the page.
  VX_CAIRO(cairo_set_source_rgb)(cr, 1, 1, 1);
  VX_CAIRO(cairo_rectangle)(cr, kPageLeft, kTopEdge, kPageRight - kPageLeft, marginImageHeight - kTopEdge);
  VX_CAIRO(cairo_fill)(cr);
  colour(cr, kPageLine);
  VX_CAIRO(cairo_set_line_width)(cr, 1.5);
  // The outline is left open at the image's lower border, because the page goes on beyond the
  // picture.
  VX_CAIRO(cairo_move_to)(cr, kPageLeft, marginImageHeight);
  VX_CAIRO(cairo_line_to)(cr, kPageLeft, kTopEdge);
  VX_CAIRO(cairo_line_to)(cr, kPageRight, kTopEdge);
  VX_CAIRO(cairo_line_to)(cr, kPageRight, marginImageHeight);
  VX_CAIRO(cairo_stroke)(cr);
  colour(cr, kRunning);
  VX_CAIRO(cairo_rectangle)(cr, kPageLeft + kSide, kHeader - 4, 18, 4);           // folio
  VX_CAIRO(cairo_rectangle)(cr, (kPageLeft + kPageRight) / 2 - 16, kHeader - 4, 32, 4);  // title
  VX_CAIRO(cairo_fill)(cr);
}

// `footer` is the lower edge of the page number bar, which is 4 high: kFooter puts it at y 80 to
// 84, kNiFooter at 60 to 64.
void pageBottom(cairo_t* cr, double footer) {
  VX_CAIRO(cairo_set_source_rgb)(cr, 1, 1, 1);
  VX_CAIRO(cairo_rectangle)(cr, kPageLeft, 0, kPageRight - kPageLeft, kBottomEdge);
  VX_CAIRO(cairo_fill)(cr);
  colour(cr, kPageLine);
  VX_CAIRO(cairo_set_line_width)(cr, 1.5);
  VX_CAIRO(cairo_move_to)(cr, kPageLeft, 0);
  VX_CAIRO(cairo_line_to)(cr, kPageLeft, kBottomEdge);
  VX_CAIRO(cairo_line_to)(cr, kPageRight, kBottomEdge);
  VX_CAIRO(cairo_line_to)(cr, kPageRight, 0);
  VX_CAIRO(cairo_stroke)(cr);
  colour(cr, kRunning);
  VX_CAIRO(cairo_rectangle)(cr, (kPageLeft + kPageRight) / 2 - 6, footer - 4, 12, 4);
  VX_CAIRO(cairo_fill)(cr);
}

// Lines of text from y0 to y1 in one or two columns.
void textLines(cairo_t* cr, double y0, double y1, int columns) {
  colour(cr, kText);
  double left = kPageLeft + kSide, right = kPageRight - kSide, gutter = 8;
  // The text block is 80 wide, from x 24 to 104. Two columns get (80 - 8) / 2 = 36 each, starting
  // at 24 and 68; a single column has no gutter and takes all 80.
  double width = (right - left - (columns - 1) * gutter) / columns;
  for (int c = 0; c < columns; ++c) {
    double x = left + c * (width + gutter);
    // The 0.01 keeps a last line that falls exactly on y1 from being lost to rounding.
    for (double y = y0; y <= y1 + 0.01; y += kLineStep) VX_CAIRO(cairo_rectangle)(cr, x, y - 2, width, 3);
  }
  VX_CAIRO(cairo_fill)(cr);
}

// The rule stands at x 64, the middle of the gutter that textLines leaves between 60 and 68, so it
// touches neither column.
void verticalRule(cairo_t* cr, double y0, double y1) {
  colour(cr, kPageLine);
  VX_CAIRO(cairo_set_line_width)(cr, 1);
  double mid = (kPageLeft + kPageRight) / 2;
  VX_CAIRO(cairo_move_to)(cr, mid, y0);
  VX_CAIRO(cairo_line_to)(cr, mid, y1);
  VX_CAIRO(cairo_stroke)(cr);
}

// The end guides reach 5 to either side, so arrows need 10 between them to stay apart. The first
// guide starts at 121, clear of the page edge at 118, and the last ends at 160, the image's width.
constexpr double kArrowX[] = {126, 136, 146, 155};

// The transparent comparator lets find take a string_view without building a string. The lambdas
// capture nothing, which is what allows them to be stored as plain function pointers.
const std::map<std::string, Painter, std::less<>>& painters() {
  static const std::map<std::string, Painter, std::less<>> table = {
      {"img_topgrid", [](cairo_t* cr) { pageTop(cr); }},
      {"img_top1col", [](cairo_t* cr) { textLines(cr, kTextTop, marginImageHeight - 4, 1); }},
      {"img_top2col", [](cairo_t* cr) { textLines(cr, kTextTop, marginImageHeight - 4, 2); }},
      {"img_topvrule", [](cairo_t* cr) { verticalRule(cr, kTextTop - 3, marginImageHeight); }},
      {"img_tophrule",
       [](cairo_t* cr) {
         colour(cr, kRunning);
         VX_CAIRO(cairo_set_line_width)(cr, 1.2);
         VX_CAIRO(cairo_move_to)(cr, kPageLeft + kSide, kHeadRule);
         VX_CAIRO(cairo_line_to)(cr, kPageRight - kSide, kHeadRule);
         VX_CAIRO(cairo_stroke)(cr);
       }},
      {"img_botgrid", [](cairo_t* cr) { pageBottom(cr, kFooter); }},
      {"img_bot1col", [](cairo_t* cr) { textLines(cr, 6, kTextBottom, 1); }},
      {"img_bot2col", [](cairo_t* cr) { textLines(cr, 6, kTextBottom, 2); }},
      {"img_botvrule", [](cairo_t* cr) { verticalRule(cr, 0, kTextBottom + 2); }},
      {"img_nibotgrid", [](cairo_t* cr) { pageBottom(cr, kNiFooter); }},
      {"img_nibot1col", [](cairo_t* cr) { textLines(cr, 6, kNiTextBottom, 1); }},
      {"img_nibot2col", [](cairo_t* cr) { textLines(cr, 6, kNiTextBottom, 2); }},
      {"img_nibotvrule", [](cairo_t* cr) { verticalRule(cr, 0, kNiTextBottom + 2); }},
      // Arrows of the page head.
      {"img_toporange", [](cairo_t* cr) { arrow(cr, kPageLeft, 76, kPageLeft + kSide, 76, kOrange); }},
      {"img_topred", [](cairo_t* cr) { arrow(cr, kArrowX[0], kTopEdge, kArrowX[0], kTextTop - 2, kRed); }},
      {"img_toppurple", [](cairo_t* cr) { arrow(cr, kArrowX[1], kTopEdge, kArrowX[1], kHeader, kPurple); }},
      {"img_topgreen", [](cairo_t* cr) { arrow(cr, kArrowX[2], kHeader, kArrowX[2], kHeadRule, kGreen); }},
      {"img_topblue", [](cairo_t* cr) { arrow(cr, kArrowX[3], kHeader, kArrowX[3], kTextTop - 2, kBlue); }},
      // Arrows of the page foot.
      {"img_botred", [](cairo_t* cr) { arrow(cr, kArrowX[0], kTextBottom + 2, kArrowX[0], kBottomEdge, kRed); }},
      {"img_botpurple", [](cairo_t* cr) { arrow(cr, kArrowX[1], kFooter, kArrowX[1], kBottomEdge, kPurple); }},
      {"img_botblue", [](cairo_t* cr) { arrow(cr, kArrowX[2], kTextBottom + 2, kArrowX[2], kFooter, kBlue); }},
      {"img_nibotred",
       [](cairo_t* cr) { arrow(cr, kArrowX[0], kNiFooter + 2, kArrowX[0], kBottomEdge, kRed); }},
      {"img_nibotpurple",
       [](cairo_t* cr) { arrow(cr, kArrowX[1], kNiFooter, kArrowX[1], kBottomEdge, kPurple); }},
      {"img_nibotblue",
       [](cairo_t* cr) { arrow(cr, kArrowX[2], kNiTextBottom + 2, kArrowX[2], kNiFooter, kBlue); }},
  };
  return table;
}

}  // namespace

std::string_view borderStyleMarker(BorderStyle which) {
  switch (which) {
    case BorderStyle::Text: return "textborder";
    case BorderStyle::Section: return "cat:headingsbox|esb";
    case BorderStyle::Title: return "cat:titlebox|esb";
  }
  // Reached only by a value outside the enumerators; the result is then an empty view.
  return {};
}

std::vector<std::string_view> borderConditions(BorderStyle which) {
  switch (which) {
    case BorderStyle::Text: return {"c_useOrnaments", "c_inclPageBorder", "r_border_text"};
    case BorderStyle::Section: return {"c_useOrnaments", "c_inclSectionHeader", "r_sectHead_dynamic"};
    case BorderStyle::Title: return {"c_useOrnaments", "c_inclTitleBorders"};
  }
  return {};
}

// The setting names carry no widget prefix. Row order decides the order of arrows in
// marginImageIds and marginImagesShown, and a stem starting with "bot" must also have a "nibot"
// painter.
const std::vector<std::pair<std::string_view, std::string_view>>& marginArrows() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"margins", "toporange"},       {"topmargin", "topred"},          {"headerposition", "toppurple"},
      {"rhruleposition", "topgreen"}, {"margin2header", "topblue"},     {"bottommargin", "botred"},
      {"footerposition", "botpurple"}, {"footer2edge", "botblue"},
  };
  return table;
}

// The view returned refers to a string literal, so it stays valid after the call.
std::optional<std::string_view> marginArrowStem(std::string_view setting) {
  for (auto [name, stem] : marginArrows())
    if (name == setting) return stem;
  return std::nullopt;
}

// Three stems by four kinds give 12 ids, the head rule makes 13, eight arrows 21, and the "ni"
// forms of the three foot arrows 24.
const std::vector<std::string>& marginImageIds() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (std::string stem : {"top", "bot", "nibot"})
      for (std::string kind : {"grid", "vrule", "1col", "2col"}) out.push_back("img_" + stem + kind);
    out.emplace_back("img_tophrule");
    for (auto [name, stem] : marginArrows()) out.push_back("img_" + std::string(stem));
    for (auto [name, stem] : marginArrows())
      if (stem.starts_with("bot")) out.push_back("img_ni" + std::string(stem));
    return out;
  }();
  return ids;
}

std::vector<std::string> marginImagesShown(const MarginDiagramState& s) {
  std::vector<std::string> out;
  const std::string cols = s.twoColumns ? "2col" : "1col";
  // A rule between columns has no place in a single column, so the option is dropped there.
  const bool vrule = s.verticalRule && s.twoColumns;
  for (std::string stem : {std::string("top"), std::string(s.noInkInMargin ? "nibot" : "bot")}) {
    out.push_back("img_" + stem + "grid");
    out.push_back("img_" + stem + cols);
    if (vrule) out.push_back("img_" + stem + "vrule");
  }
  if (s.headRule) out.emplace_back("img_tophrule");
  for (auto [name, stem] : marginArrows()) {
    // Only the foot arrows change with the option; "botred" becomes "img_nibotred", while "topred"
    // stays "img_topred".
    if (stem.starts_with("bot") && s.noInkInMargin)
      out.push_back("img_ni" + std::string(stem));
    else
      out.push_back("img_" + std::string(stem));
  }
  return out;
}

std::optional<std::string> marginArrowFor(std::string_view id, bool noInkInMargin) {
  // substr(2) would throw on a shorter id. An id of exactly two characters leaves an empty name,
  // which matches no row.
  if (id.size() < 2) return std::nullopt;
  auto stem = marginArrowStem(id.substr(2));
  if (!stem) return std::nullopt;
  // The prefix itself is not checked: "s_bottommargin" and "l_bottommargin" both give
  // "img_botred", or "img_nibotred" without ink in the margin.
  return (stem->starts_with("bot") && noInkInMargin ? "img_ni" : "img_") + std::string(*stem);
}

std::vector<std::uint32_t> drawMarginImage(std::string_view id) {
  // Looked up before any cairo call, so an unknown id costs nothing and gives an empty vector.
  auto it = painters().find(id);
  if (it == painters().end()) return {};
  // A new ARGB32 surface starts fully transparent, so whatever the painter leaves untouched lets
  // the layers below show through.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      VX_CAIRO(cairo_image_surface_create)(CAIRO_FORMAT_ARGB32, marginImageWidth, marginImageHeight),
      VX_CAIRO(cairo_surface_destroy));
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(VX_CAIRO(cairo_create)(surface.get()), VX_CAIRO(cairo_destroy));
  it->second(cr.get());
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached the memory.
  VX_CAIRO(cairo_surface_flush)(surface.get());
  std::vector<std::uint32_t> out(static_cast<std::size_t>(marginImageWidth) * marginImageHeight);
  const unsigned char* data = VX_CAIRO(cairo_image_surface_get_data)(surface.get());
  const int stride = VX_CAIRO(cairo_image_surface_get_stride)(surface.get());
  // Copied row by row because cairo chooses the stride, which may exceed the 640 bytes of 160
  // pixels; the result has no padding.
  for (int y = 0; y < marginImageHeight; ++y)
    std::memcpy(out.data() + static_cast<std::size_t>(y) * marginImageWidth, data + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(marginImageWidth) * 4);
  return out;
}

}  // namespace vellumix::layout
