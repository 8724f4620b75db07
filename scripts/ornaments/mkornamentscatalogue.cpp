// Draws data/PDFassets/reference/OrnamentsCatalogue.pdf: one A5 page that
// shows each ornament set the border dialog offers (its "Ornaments" list,
// stored in a style's BorderRef) as a sample box, with the name shown in the
// list and the value the stylesheet keeps.  The designs are our own.
//
// Built and run by mkornamentscatalogue.sh; the output is committed.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double PageW = 419.53, PageH = 595.28;  // A5 in points
constexpr double Margin = 42;
constexpr double BoxW = PageW - 2 * Margin, BoxH = 118;
constexpr double Ink[3] = {0.16, 0.20, 0.36};

struct Ornament {
  const char* id;     // the list's id: what BorderRef holds
  const char* label;  // what the list shows
  void (*draw)(cairo_t*, double x, double y, double w, double h);
};

void ink(cairo_t* cr) { cairo_set_source_rgb(cr, Ink[0], Ink[1], Ink[2]); }

void rect(cairo_t* cr, double x, double y, double w, double h, double width) {
  cairo_set_line_width(cr, width);
  cairo_rectangle(cr, x, y, w, h);
  cairo_stroke(cr);
}

// A filled diamond centred on (cx, cy).
void diamond(cairo_t* cr, double cx, double cy, double r) {
  cairo_move_to(cr, cx, cy - r);
  cairo_line_to(cr, cx + r, cy);
  cairo_line_to(cr, cx, cy + r);
  cairo_line_to(cr, cx - r, cy);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The eight places of a box's ornaments: corners, then side middles.
std::vector<std::pair<double, double>> eightPlaces(double x, double y, double w, double h) {
  return {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}, {x + w / 2, y}, {x + w / 2, y + h}, {x, y + h / 2}, {x + w, y + h / 2}};
}

// Two rules, a diamond on each corner and in each side's middle, the inner
// rule broken around the middle diamonds.
void drawDouble(cairo_t* cr, double x, double y, double w, double h) {
  ink(cr);
  rect(cr, x, y, w, h, 1.4);
  rect(cr, x + 5, y + 5, w - 10, h - 10, 0.6);
  for (auto [cx, cy] : eightPlaces(x, y, w, h)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    diamond(cr, cx, cy, 7.5);
    ink(cr);
    diamond(cr, cx, cy, 5.5);
  }
}

// One rule with a ring on each corner and a small diamond between two dots
// in each side's middle.
void drawSingle(cairo_t* cr, double x, double y, double w, double h) {
  ink(cr);
  rect(cr, x, y, w, h, 1.0);
  for (auto [cx, cy] : eightPlaces(x, y, w, h)) {
    bool corner = (cx == x || cx == x + w) && (cy == y || cy == y + h);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, cx, cy, corner ? 5.5 : 10, 0, 2 * M_PI);
    cairo_fill(cr);
    ink(cr);
    if (corner) {
      cairo_set_line_width(cr, 1.2);
      cairo_arc(cr, cx, cy, 4, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, cx, cy, 1.5, 0, 2 * M_PI);
      cairo_fill(cr);
    } else {
      bool across = cy == y || cy == y + h;
      diamond(cr, cx, cy, 3.5);
      for (int s : {-1, 1}) {
        cairo_arc(cr, cx + (across ? s * 7.5 : 0), cy + (across ? 0 : s * 7.5), 1.3, 0, 2 * M_PI);
        cairo_fill(cr);
      }
    }
  }
}

// A thin rule whose corners carry a scroll: two curls that leave the corner
// along both sides, with a leaf between them.
void drawOrnate(cairo_t* cr, double x, double y, double w, double h) {
  ink(cr);
  const double in = 6;
  rect(cr, x + in, y + in, w - 2 * in, h - 2 * in, 0.7);
  struct Corner {
    double cx, cy, sx, sy;  // the corner and the directions into the box
  };
  for (Corner c : {Corner{x, y, 1, 1}, Corner{x + w, y, -1, 1}, Corner{x, y + h, 1, -1}, Corner{x + w, y + h, -1, -1}}) {
    cairo_save(cr);
    cairo_translate(cr, c.cx, c.cy);
    cairo_scale(cr, c.sx, c.sy);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, in - 1, in - 1, 26, 26);
    cairo_fill(cr);
    ink(cr);
    cairo_set_line_width(cr, 1.1);
    // Along the top side: out from the corner, curling back.
    cairo_move_to(cr, in, in);
    cairo_curve_to(cr, 14, 0, 26, 2, 30, in);
    cairo_curve_to(cr, 33, 10, 28, 14, 24, 11);
    cairo_stroke(cr);
    // Along the left side, the mirror image.
    cairo_move_to(cr, in, in);
    cairo_curve_to(cr, 0, 14, 2, 26, in, 30);
    cairo_curve_to(cr, 10, 33, 14, 28, 11, 24);
    cairo_stroke(cr);
    // The leaf on the diagonal.
    cairo_move_to(cr, in, in);
    cairo_curve_to(cr, 14, 8, 20, 14, 22, 22);
    cairo_curve_to(cr, 14, 20, 8, 14, in, in);
    cairo_fill(cr);
    cairo_arc(cr, 2, 2, 2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

const std::vector<Ornament>& ornaments() {
  static const std::vector<Ornament> list = {
      {"Double", "Double rule ornaments", drawDouble},
      {"Single", "Single rule ornaments", drawSingle},
      {"Ornate", "Ornate corners", drawOrnate},
  };
  return list;
}

void text(cairo_t* cr, double x, double y, const char* family, double size, bool bold, const std::string& s) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
    return 2;
  }
  cairo_surface_t* pdf = cairo_pdf_surface_create(argv[1], PageW, PageH);
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, "Ornaments Catalogue");
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATOR, "scripts/ornaments/mkornamentscatalogue");
  cairo_t* cr = cairo_create(pdf);
  ink(cr);
  text(cr, Margin, 58, "DejaVu Serif", 20, true, "Ornaments Catalogue");
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text(cr, Margin, 78, "DejaVu Sans", 8.5, false,
       "The ornament sets of the border dialog (border type \"Ornaments\").");
  text(cr, Margin, 90, "DejaVu Sans", 8.5, false,
       "Each box shows one set; its stylesheet value is given as \\BorderRef.");
  double y = 112;
  for (const Ornament& o : ornaments()) {
    o.draw(cr, Margin + 10, y + 10, BoxW - 20, BoxH - 38);
    ink(cr);
    text(cr, Margin + 34, y + 52, "DejaVu Serif", 13, true, o.label);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    text(cr, Margin + 34, y + 68, "DejaVu Sans Mono", 9, false, std::string("\\BorderRef ") + o.id);
    y += BoxH + 22;
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_status_t status = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
