// Draws data/picLocationPreviews.png: the sketches of where a picture sits
// on the page, which the picture editor crops one cell at a time.  The sheet
// is a grid 8 cells wide and 4 high; cell (x, y) is the 130 by 180 pixel
// rectangle whose top left corner is at (14 + 212x, 10 + 201y), and its
// location key is written below it.  Cell (7, 3) stands for any other key.
//
// Built and run by mkpicpreviews.sh; the output is committed.
#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int CellW = 130, CellH = 180;
constexpr double Margin = 10, Top = 12, Bottom = 12, Gutter = 6;

struct Rect {
  double x, y, w, h;  // fractions of the text block
};

// Where the picture of a location key lies: the text columns (1 or 2), the
// column the picture belongs to (-1: across the columns), its rectangle in
// that column or across, and whether it is a full-page picture.
struct Sketch {
  const char* key;
  int cols;
  int col;
  std::vector<Rect> pics;
  bool bleed = false;
  bool unknown = false;
};

const std::vector<Sketch>& sketches() {
  static const std::vector<Sketch> s = {
      // row 0
      {"1", 1, 0, {}}, {"1-b", 1, 0, {{0, 0.68, 1, 0.32}}}, {"1-cl", 1, 0, {{0, 0.3, 0.45, 0.25}}},
      {"1-cr", 1, 0, {{0.55, 0.3, 0.45, 0.25}}}, {"1-hc", 1, 0, {{0.2, 0.35, 0.6, 0.25}}},
      {"1-hl", 1, 0, {{0, 0.35, 0.55, 0.25}}}, {"1-hr", 1, 0, {{0.45, 0.35, 0.55, 0.25}}},
      {"1-p", 1, 0, {{0, 0.42, 1, 0.26}}},
      // row 1
      {"1-pa", 1, 0, {{0, 0.2, 1, 0.26}}}, {"1-pb", 1, 0, {{0, 0.62, 1, 0.26}}}, {"1-t", 1, 0, {{0, 0, 1, 0.32}}},
      {"2", 2, 0, {}}, {"2-col-bl", 2, 0, {{0, 0.72, 1, 0.28}}}, {"2-col-br", 2, 1, {{0, 0.72, 1, 0.28}}},
      {"2-col-cl", 2, 0, {{0, 0.3, 0.55, 0.2}}}, {"2-col-cr", 2, 1, {{0.45, 0.3, 0.55, 0.2}}},
      // row 2
      {"2-col-hc", 2, 0, {{0.1, 0.35, 0.8, 0.22}}}, {"2-col-hl", 2, 0, {{0, 0.35, 0.7, 0.22}}},
      {"2-col-hr", 2, 0, {{0.3, 0.35, 0.7, 0.22}}}, {"2-col-p", 2, 0, {{0, 0.42, 1, 0.24}}},
      {"2-col-pa", 2, 0, {{0, 0.2, 1, 0.24}}}, {"2-col-pb", 2, 0, {{0, 0.62, 1, 0.24}}},
      {"2-col-tl", 2, 0, {{0, 0, 1, 0.28}}}, {"2-col-tr", 2, 1, {{0, 0, 1, 0.28}}},
      // row 3
      {"2-span-b", 2, -1, {{0, 0.7, 1, 0.3}}}, {"2-span-t", 2, -1, {{0, 0, 1, 0.3}}},
      {"full", 1, -1, {{0, 0, 1, 1}}, true}, {"page", 1, -1, {{0, 0, 1, 1}}},
      {"", 1, 0, {}}, {"", 1, 0, {}}, {"", 1, 0, {}}, {"?", 1, 0, {}, false, true},
  };
  return s;
}

void fillRect(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// A picture: a framed landscape with a sun, so that it reads as an image.
void drawPicture(cairo_t* cr, double x, double y, double w, double h) {
  fillRect(cr, x - 2, y - 2, w + 4, h + 4, 1, 1, 1);  // the text keeps clear of it
  fillRect(cr, x, y, w, h, 0.55, 0.75, 0.92);
  cairo_set_source_rgb(cr, 0.35, 0.6, 0.3);
  cairo_move_to(cr, x, y + h);
  cairo_line_to(cr, x + w * 0.35, y + h * 0.45);
  cairo_line_to(cr, x + w * 0.6, y + h * 0.75);
  cairo_line_to(cr, x + w * 0.8, y + h * 0.55);
  cairo_line_to(cr, x + w, y + h * 0.8);
  cairo_line_to(cr, x + w, y + h);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.95, 0.8, 0.2);
  double rad = std::min(w, h) * 0.12;
  cairo_arc(cr, x + w * 0.78, y + h * 0.28, rad, 0, 6.2832);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.3, 0.5);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
}

void drawCell(cairo_t* cr, double ox, double oy, const Sketch& s) {
  // The page.
  fillRect(cr, ox, oy, CellW, CellH, 1, 1, 1);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, ox + 0.5, oy + 0.5, CellW - 1, CellH - 1);
  cairo_stroke(cr);
  if (s.unknown) {
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 72);
    cairo_move_to(cr, ox + 42, oy + 115);
    cairo_show_text(cr, "?");
    return;
  }
  if (s.key[0] == '\0') return;  // an unused cell: a blank page

  // The text block and its columns; text lines every 7 pixels.
  double bx = ox + Margin, by = oy + Top, bw = CellW - 2 * Margin, bh = CellH - Top - Bottom;
  double colw = s.cols == 1 ? bw : (bw - Gutter) / 2;
  for (int c = 0; c < s.cols; ++c) {
    double cx = bx + c * (colw + Gutter);
    for (double y = by; y + 3 <= by + bh; y += 7) fillRect(cr, cx, y, colw, 3, 0.72, 0.72, 0.72);
  }
  for (const auto& r : s.pics) {
    if (s.bleed) {
      drawPicture(cr, ox + 2, oy + 2, CellW - 4, CellH - 4);
    } else if (s.col < 0) {
      drawPicture(cr, bx + r.x * bw, by + r.y * bh, r.w * bw, r.h * bh);
    } else {
      double cx = bx + s.col * (colw + Gutter);
      drawPicture(cr, cx + r.x * colw, by + r.y * bh, r.w * colw, r.h * bh);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : "picLocationPreviews.png";
  const int width = 14 + 212 * 7 + CellW + 14, height = 10 + 201 * 3 + CellH + 20;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  fillRect(cr, 0, 0, width, height, 0.93, 0.93, 0.93);
  const auto& all = sketches();
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    int x = i % 8, y = i / 8;
    double ox = 14 + 212 * x, oy = 10 + 201 * y;
    drawCell(cr, ox, oy, all[i]);
    // The key below the cell (outside what the editor crops).
    std::string label = all[i].unknown ? "(other)" : all[i].key;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, ox, oy + CellH + 14);
    cairo_show_text(cr, label.c_str());
  }
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(surface, out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "mkpicpreviews: cannot write %s: %s\n", out, cairo_status_to_string(st));
    return 1;
  }
  return 0;
}
