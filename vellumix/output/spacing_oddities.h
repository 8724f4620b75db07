// The layout analysis of a print: reads the job's XDV file with the
// positioned reader and rebuilds the typeset lines of every paragraph
// rectangle of the page model, each a row of glyph clusters; every finished
// line is attached to its rectangle (Paragraphs::addxdvline), where the
// findings queries (wide gaps, collisions, rivers) read it.
//
// Units: PDF points; x from the page's left edge, y DOWN from the page top
// (page origin 72, 72, the reader's frame); the page model's rectangles are
// found by turning y into the model's height with the page height.  Glyph
// runs outside every rectangle (running heads, footers) make no lines.
//
// One analysis belongs to one thread; it changes the page model it is given.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing.h"
#include "vellumix/output/xdv.h"

namespace vellumix {

class SpacingOddities : public XDViPositionedReader {
 public:
  // `collision_threshold` in points; `fontsize` in points (lines break at
  // 0.7 of it vertically); `outlines` confirms collisions on outlines.
  SpacingOddities(std::filesystem::path fname, Paragraphs& parent, double collision_threshold = 0.5,
                  double fontsize = 10, bool outlines = false);

  // Reads the whole file and attaches the lines.  Throws XdvError for a bad
  // file and the font reader's errors for a font file it cannot read.
  void run() { parse([](Command&) {}); }

  // The rectangle of the current page at (x, y): among those holding height
  // y, the first whose x range holds x or whose left edge lies less than
  // the current font size right of x.
  RectPtr get_rect(double x, double y) const;
  // Continues the current line with a run at `start` in `rect`, or finishes
  // it (attaching it to the page model) and begins a new one.
  void update_lines(std::pair<double, double> start, const RectPtr& rect);

  Paragraphs& parent;
  std::string ref;  // the destination named last (pdf:dest)
  std::pair<double, double> cursor{0, 0};
  int page_index = 0;
  LineFontPtr curr_font;
  std::shared_ptr<Line> line, prev_line;
  double fontsize, v_threshold, collision_threshold;
  bool outlines;

 protected:
  void handled(Command& c) override;

 private:
  void newLine(double v, const RectPtr& rect);
  void finishLine();
  void onGlyphs(std::pair<double, double> start, const XGlyphs& g);
  void onFont();
  void onFontDef(const XFontDef& d);
  void onPage();
  LineFontPtr fontFor(std::uint32_t number) const;

  std::map<std::uint32_t, LineFontPtr> lineFonts_;
  // Font facts by (file, face), and line fonts by (file, face, size): the
  // postamble repeats every definition.
  std::map<std::pair<std::string, std::int32_t>, std::shared_ptr<TTFont>> facts_;
  std::map<std::tuple<std::string, std::int32_t, std::int64_t>, LineFontPtr> sized_;
  std::vector<std::pair<EntryPtr, RectPtr>> pageRects_;  // of page_index
  std::vector<std::pair<double, double>> offsets_;  // of the run being added
  std::vector<int> ids_;
};

// Runs the analysis of `xdv` over `model` (see SpacingOddities).
void analyseLayout(const std::filesystem::path& xdv, Paragraphs& model, double collision_threshold = 0.5,
                   double fontsize = 10, bool outlines = false);

}  // namespace vellumix
