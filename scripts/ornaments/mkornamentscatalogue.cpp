// Draws data/PDFassets/reference/OrnamentsCatalogue.pdf: one A5 page that
// shows each ornament set the border dialog offers (its "Ornaments" list,
// stored in a style's BorderRef) as a sample box, with the name shown in the
// list and the value the stylesheet keeps.  The ornaments are the glyphs of
// Noto Sans Symbols2 that the macro package draws (lmox-decor.tex).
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

// One glyph of the ornament font centred on (cx, cy), turned `angle`
// degrees anticlockwise, `size` points high: as the macro package places
// them (data/quillset/lmox-decor.tex).
void glyph(cairo_t* cr, double cx, double cy, double angle, double size, const char* utf8) {
  cairo_save(cr);
  cairo_select_font_face(cr, "Noto Sans Symbols2", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, utf8, &e);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, -angle * M_PI / 180);
  cairo_move_to(cr, -e.x_advance / 2, -(e.y_bearing + e.height / 2));
  cairo_show_text(cr, utf8);
  cairo_restore(cr);
}

// The corners (top left, top right, bottom left, bottom right) and the
// middles of the sides, each middle turned to face out of its side.
void corners(cairo_t* cr, double x, double y, double w, double h, double size, const char* tl, const char* tr,
             const char* bl, const char* br) {
  glyph(cr, x, y, 0, size, tl);
  glyph(cr, x + w, y, 0, size, tr);
  glyph(cr, x, y + h, 0, size, bl);
  glyph(cr, x + w, y + h, 0, size, br);
}
void middles(cairo_t* cr, double x, double y, double w, double h, double size, const char* g) {
  glyph(cr, x + w / 2, y, 0, size, g);
  glyph(cr, x + w / 2, y + h, 180, size, g);
  glyph(cr, x, y + h / 2, 90, size, g);
  glyph(cr, x + w, y + h / 2, -90, size, g);
}

constexpr double Size = 24;  // a 1 point border's ornaments

// Two rules (the inner one 2.5 border widths in), black florettes on the
// corners and diamonds in the middles.
void drawDouble(cairo_t* cr, double x, double y, double w, double h) {
  ink(cr);
  rect(cr, x, y, w, h, 1.0);
  rect(cr, x + 2.5, y + 2.5, w - 5, h - 5, 0.5);
  corners(cr, x, y, w, h, Size, "\u273F", "\u273F", "\u273F", "\u273F");
  middles(cr, x, y, w, h, Size, "\u2756");
}

// One rule, florettes on the corners and floral hearts in the middles.
void drawSingle(cairo_t* cr, double x, double y, double w, double h) {
  ink(cr);
  rect(cr, x, y, w, h, 1.0);
  corners(cr, x, y, w, h, Size, "\u2741", "\u2741", "\u2741", "\u2741");
  middles(cr, x, y, w, h, Size, "\u2766");
}

// One rule, leaves pointing out of the corners and turned floral hearts in
// the middles.
void drawOrnate(cairo_t* cr, double x, double y, double w, double h) {
  ink(cr);
  rect(cr, x, y, w, h, 1.0);
  corners(cr, x, y, w, h, Size, "\U0001F650", "\U0001F652", "\U0001F651", "\U0001F653");
  middles(cr, x, y, w, h, Size, "\u2767");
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
