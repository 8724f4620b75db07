// Prints docs/settings.md as data/PDFassets/reference/VellumixTechRef.pdf,
// the technical reference the Help page opens: A4 pages with the page's
// headings (also as PDF bookmarks), paragraphs, lists, example blocks and
// its tables as ruled tables whose header row repeats on each page.
//
// Reads the small part of Markdown that page uses: "#", "##" and "###"
// headings, paragraphs, "- " lists, blocks indented by four blanks,
// "|" tables and `code` spans.  HTML comments are left out.
//
// Built and run by mktechref.sh; the output is committed.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double PageW = 595.28, PageH = 841.89;  // A4 in points
constexpr double Left = 50, Right = 50, Top = 56, Bottom = 60;
constexpr double TextW = PageW - Left - Right;
constexpr double Ink[3] = {0.10, 0.12, 0.20};
constexpr double HeadInk[3] = {0.16, 0.20, 0.36};

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Markdown inline text to Pango markup: `code` spans in the mono face.
std::string inlineMarkup(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t tick = s.find('`', i);
    if (tick == std::string::npos) {
      out += escape(s.substr(i));
      break;
    }
    size_t end = s.find('`', tick + 1);
    if (end == std::string::npos) {
      out += escape(s.substr(i));
      break;
    }
    out += escape(s.substr(i, tick - i));
    out += "<span font_family=\"DejaVu Sans Mono\" size=\"92%\">" + escape(s.substr(tick + 1, end - tick - 1)) + "</span>";
    i = end + 1;
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Splits a table line into its cells; a "|" inside a `code` span or after
// a backslash stays in its cell.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool code = false;
  std::string t = trim(line);
  for (size_t i = 1; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
      cur += '|';
      ++i;
    } else if (c == '`') {
      code = !code;
      cur += c;
    } else if (c == '|' && !code) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty()) out.push_back(trim(cur));
  return out;
}

class Printer {
 public:
  explicit Printer(const char* path) {
    surface_ = cairo_pdf_surface_create(path, PageW, PageH);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, "Vellumix technical reference: settings");
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Vellumix mktechref");
    // SOURCE_DATE_EPOCH fixes the creation date, so a reprint of the same
    // page gives the same file.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
      std::time_t t = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
      char date[32];
      if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t)))
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, date);
    }
    cr_ = cairo_create(surface_);
    y_ = Top;
  }
  ~Printer() {
    footer();
    cairo_destroy(cr_);
    cairo_surface_finish(surface_);
    cairo_status_t st = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    if (st != CAIRO_STATUS_SUCCESS) std::cerr << "cairo: " << cairo_status_to_string(st) << "\n";
  }

  PangoLayout* layout(const std::string& markup, const char* font, double width) {
    PangoLayout* l = pango_cairo_create_layout(cr_);
    PangoFontDescription* fd = pango_font_description_from_string(font);
    pango_layout_set_font_description(l, fd);
    pango_font_description_free(fd);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    if (width > 0) pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_markup(l, markup.c_str(), -1);
    return l;
  }
  static double height(PangoLayout* l) {
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }
  static double width(PangoLayout* l) {
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    return static_cast<double>(w) / PANGO_SCALE;
  }

  void newPage() {
    footer();
    cairo_show_page(cr_);
    ++page_;
    y_ = Top;
  }
  void need(double h) {
    if (y_ + h > PageH - Bottom && y_ > Top) newPage();
  }
  void draw(PangoLayout* l, double x, const double* col = Ink) {
    cairo_set_source_rgb(cr_, col[0], col[1], col[2]);
    cairo_move_to(cr_, x, y_);
    pango_cairo_show_layout(cr_, l);
  }

  void heading(int level, const std::string& text) {
    const char* font = level == 1 ? "DejaVu Sans Bold 20" : level == 2 ? "DejaVu Sans Bold 13.5" : "DejaVu Sans Bold 11";
    double before = level == 1 ? 0 : level == 2 ? 16 : 11;
    PangoLayout* l = layout(inlineMarkup(text), font, TextW);
    double h = height(l);
    if (y_ > Top) y_ += before;
    need(h + 40);  // keep a heading with what follows it
    draw(l, Left, HeadInk);
    std::string dest = "page=" + std::to_string(page_) + " pos=[" + std::to_string(Left) + " " + std::to_string(y_) + "]";
    int parent = level == 1 ? CAIRO_PDF_OUTLINE_ROOT : level == 2 ? outline1_ : outline2_;
    std::string plain;  // bookmarks show the text without markup
    for (char c : text)
      if (c != '`') plain += c;
    int id = cairo_pdf_surface_add_outline(surface_, parent, plain.c_str(), dest.c_str(),
                                           level < 3 ? CAIRO_PDF_OUTLINE_FLAG_OPEN : static_cast<cairo_pdf_outline_flags_t>(0));
    if (level == 1) outline1_ = outline2_ = id;
    if (level == 2) outline2_ = id;
    y_ += h + (level == 1 ? 10 : 5);
    if (level == 1) {
      cairo_set_source_rgb(cr_, HeadInk[0], HeadInk[1], HeadInk[2]);
      cairo_set_line_width(cr_, 1);
      cairo_move_to(cr_, Left, y_ - 4);
      cairo_line_to(cr_, PageW - Right, y_ - 4);
      cairo_stroke(cr_);
      y_ += 4;
    }
    g_object_unref(l);
  }

  // A paragraph or list item; a long one breaks across pages at its lines.
  void text(const std::string& markup, const char* font, double indent, const std::string& bullet = "") {
    PangoLayout* l = layout(markup, font, TextW - indent);
    need(std::min(height(l), 30.0));
    if (!bullet.empty()) {
      PangoLayout* b = layout(bullet, font, 0);
      draw(b, Left + indent - 10);
      g_object_unref(b);
    }
    PangoLayoutIter* it = pango_layout_get_iter(l);
    double base = y_;  // page y of the layout's top
    do {
      PangoRectangle r;
      pango_layout_iter_get_line_extents(it, nullptr, &r);
      double top = base + static_cast<double>(r.y) / PANGO_SCALE;
      double h = static_cast<double>(r.height) / PANGO_SCALE;
      if (top + h > PageH - Bottom) {
        newPage();
        base = Top - static_cast<double>(r.y) / PANGO_SCALE;
        top = Top;
      }
      int baseline = pango_layout_iter_get_baseline(it);
      cairo_set_source_rgb(cr_, Ink[0], Ink[1], Ink[2]);
      cairo_move_to(cr_, Left + indent + static_cast<double>(r.x) / PANGO_SCALE,
                    base + static_cast<double>(baseline) / PANGO_SCALE);
      pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(it));
      y_ = top + h;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    g_object_unref(l);
    y_ += 5;
  }

  void codeBlock(const std::vector<std::string>& lines) {
    std::string body;
    for (size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + escape(lines[i]);
    PangoLayout* l = layout(body, "DejaVu Sans Mono 8", TextW - 16);
    double h = height(l);
    need(h + 8);
    cairo_set_source_rgb(cr_, 0.94, 0.95, 0.97);
    cairo_rectangle(cr_, Left, y_, TextW, h + 8);
    cairo_fill(cr_);
    y_ += 4;
    draw(l, Left + 8);
    y_ += h + 4 + 6;
    g_object_unref(l);
  }

  void table(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    size_t n = 0;
    for (const auto& r : rows) n = std::max(n, r.size());
    const char* font = n >= 5 ? "DejaVu Sans 7" : "DejaVu Sans 7.5";
    const char* headFont = n >= 5 ? "DejaVu Sans Bold 7" : "DejaVu Sans Bold 7.5";
    constexpr double Pad = 3;
    // Column widths: each column's widest unbroken text, then the room
    // left shared out by how long its texts run.
    std::vector<double> natural(n, 0), longest(n, 0);
    for (size_t ri = 0; ri < rows.size(); ++ri)
      for (size_t c = 0; c < rows[ri].size(); ++c) {
        PangoLayout* l = layout(inlineMarkup(rows[ri][c]), ri == 0 ? headFont : font, 0);
        natural[c] = std::max(natural[c], width(l) + 2 * Pad);
        g_object_unref(l);
        std::istringstream words(rows[ri][c]);
        for (std::string w; words >> w;) {
          PangoLayout* lw = layout(inlineMarkup(w), ri == 0 ? headFont : font, 0);
          longest[c] = std::max(longest[c], std::min(width(lw) + 2 * Pad, TextW / 3));
          g_object_unref(lw);
        }
      }
    std::vector<double> widths(n);
    double sumNatural = 0, sumLongest = 0;
    for (size_t c = 0; c < n; ++c) sumNatural += natural[c], sumLongest += longest[c];
    if (sumNatural <= TextW) {
      widths = natural;
      widths[n - 1] += TextW - sumNatural;
    } else {
      double spare = TextW - sumLongest, extra = sumNatural - sumLongest;
      for (size_t c = 0; c < n; ++c) widths[c] = longest[c] + std::max(0.0, spare) * (natural[c] - longest[c]) / extra;
    }
    auto rowLayouts = [&](size_t ri) {
      std::vector<PangoLayout*> ls;
      for (size_t c = 0; c < n; ++c)
        ls.push_back(layout(inlineMarkup(c < rows[ri].size() ? rows[ri][c] : ""), ri == 0 ? headFont : font,
                            widths[c] - 2 * Pad));
      return ls;
    };
    auto rowHeight = [&](const std::vector<PangoLayout*>& ls) {
      double h = 0;
      for (PangoLayout* l : ls) h = std::max(h, height(l));
      return h + 2 * Pad;
    };
    auto drawRow = [&](const std::vector<PangoLayout*>& ls, bool head) {
      double h = rowHeight(ls);
      if (head) {
        cairo_set_source_rgb(cr_, 0.88, 0.90, 0.95);
        cairo_rectangle(cr_, Left, y_, TextW, h);
        cairo_fill(cr_);
      }
      double x = Left;
      double top = y_;
      for (size_t c = 0; c < n; ++c) {
        y_ = top + Pad;
        draw(ls[c], x + Pad);
        x += widths[c];
      }
      y_ = top + h;
      cairo_set_source_rgb(cr_, 0.70, 0.72, 0.80);
      cairo_set_line_width(cr_, 0.4);
      cairo_move_to(cr_, Left, y_);
      cairo_line_to(cr_, Left + TextW, y_);
      cairo_stroke(cr_);
      for (PangoLayout* l : ls) g_object_unref(l);
    };
    std::vector<PangoLayout*> head = rowLayouts(0);
    double headH = rowHeight(head);
    for (PangoLayout* l : head) g_object_unref(l);
    bool headDrawn = false;
    for (size_t ri = 1; ri < rows.size(); ++ri) {
      std::vector<PangoLayout*> ls = rowLayouts(ri);
      double h = rowHeight(ls);
      if (!headDrawn || y_ + h > PageH - Bottom) {
        if (y_ + headH + h > PageH - Bottom) newPage();
        drawRow(rowLayouts(0), true);
        headDrawn = true;
      }
      drawRow(ls, false);
    }
    y_ += 8;
  }

 private:
  void footer() {
    if (footed_ == page_) return;
    footed_ = page_;
    std::string t = "Vellumix technical reference: settings \xE2\x80\x94 page " + std::to_string(page_);
    PangoLayout* l = layout(escape(t), "DejaVu Sans 7.5", TextW);
    pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
    double y = y_;
    y_ = PageH - Bottom + 22;
    draw(l, Left, HeadInk);
    y_ = y;
    g_object_unref(l);
  }

  cairo_surface_t* surface_;
  cairo_t* cr_;
  double y_;
  int page_ = 1, footed_ = 0;
  int outline1_ = CAIRO_PDF_OUTLINE_ROOT, outline2_ = CAIRO_PDF_OUTLINE_ROOT;
};

int run(const char* in, const char* out) {
  std::ifstream f(in);
  if (!f) {
    std::cerr << "cannot read " << in << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  bool comment = false;
  for (std::string line; std::getline(f, line);) {
    // HTML comments are notes for the page's editors, not for readers.
    if (comment) {
      if (line.find("-->") != std::string::npos) comment = false;
      continue;
    }
    if (line.rfind("<!--", 0) == 0) {
      comment = line.find("-->") == std::string::npos;
      continue;
    }
    lines.push_back(line);
  }
  Printer p(out);
  const char* body = "DejaVu Serif 9";
  size_t i = 0;
  while (i < lines.size()) {
    const std::string& line = lines[i];
    if (trim(line).empty()) {
      ++i;
    } else if (line.rfind("#", 0) == 0) {
      size_t level = line.find_first_not_of('#');
      p.heading(static_cast<int>(level), trim(line.substr(level)));
      ++i;
    } else if (line.rfind("    ", 0) == 0) {
      std::vector<std::string> block;
      while (i < lines.size() && (lines[i].rfind("    ", 0) == 0 || trim(lines[i]).empty())) {
        block.push_back(lines[i].size() >= 4 ? lines[i].substr(4) : "");
        ++i;
      }
      while (!block.empty() && trim(block.back()).empty()) block.pop_back();
      p.codeBlock(block);
    } else if (trim(line).rfind("|", 0) == 0) {
      std::vector<std::vector<std::string>> rows;
      for (; i < lines.size() && trim(lines[i]).rfind("|", 0) == 0; ++i) {
        std::vector<std::string> r = cells(lines[i]);
        bool rule = !r.empty() && std::all_of(r.begin(), r.end(), [](const std::string& c) {
          return !c.empty() && c.find_first_not_of("-: ") == std::string::npos;
        });
        if (!rule) rows.push_back(r);
      }
      p.table(rows);
    } else if (line.rfind("- ", 0) == 0) {
      std::string item = trim(line.substr(2));
      for (++i; i < lines.size() && lines[i].rfind("  ", 0) == 0 && !trim(lines[i]).empty() &&
                lines[i].rfind("    ", 0) != 0;
           ++i)
        item += " " + trim(lines[i]);
      p.text(inlineMarkup(item), body, 14, "\xE2\x80\xA2");
    } else {
      std::string para = trim(line);
      for (++i; i < lines.size() && !trim(lines[i]).empty() && lines[i].rfind("#", 0) != 0 &&
                lines[i].rfind("- ", 0) != 0 && trim(lines[i]).rfind("|", 0) != 0 &&
                lines[i].rfind("    ", 0) != 0;
           ++i)
        para += " " + trim(lines[i]);
      p.text(inlineMarkup(para), body, 0);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mktechref settings.md out.pdf\n";
    return 2;
  }
  return run(argv[1], argv[2]);
}
