// Lines from glyph runs.  A run continues the current line while it starts
// within 0.7 of the font size of both the cursor's height and the line's
// start height and lies in the same rectangle; otherwise the line is
// finished and a new one begins.  A line is finished at the end of its page
// too, so the last line of a page and of the document is analysed.
#include "vellumix/output/spacing_oddities.h"

#include <cmath>

#include "vellumix/services/font.h"

namespace vellumix {

// The line-break distance comes from the size given here, not from the font in use: size 10 gives
// 7 points for every run.
SpacingOddities::SpacingOddities(std::filesystem::path fname, Paragraphs& p, double collision, double size,
                                 bool withOutlines)
    : XDViPositionedReader(std::move(fname)),
      parent(p),
      fontsize(size),
      v_threshold(0.7 * size),
      collision_threshold(collision),
      outlines(withOutlines) {}

// Order matters here. A glyph run's start is taken before the base class moves h and v past it,
// and a page's last line is finished before the base class handles the new page. The other
// commands go to the base class first, because their handlers read the state it leaves, such as
// currfont.
void SpacingOddities::handled(Command& c) {
  const OpcodeRow& row = opcodes[c.opcode];
  switch (row.family) {
    case Family::xglyphs: {
      const std::pair<double, double> start{h, v};
      XDViPositionedReader::handled(c);
      onGlyphs(start, std::get<XGlyphs>(c.record));
      return;
    }
    case Family::bop:
      onPage();
      XDViPositionedReader::handled(c);
      return;
    default: break;
  }
  XDViPositionedReader::handled(c);
  switch (row.family) {
    case Family::xxx: {
      const std::string& text = std::get<Xxx>(c.record).text;
      if (text.find("pdf:dest") == std::string::npos) break;
      auto open = text.find('(');
      // A missing "(" carries npos through to close, so ref keeps its earlier value. "pdf:dest
      // (JON.1:1) [..." gives JON.1:1, which lines begun from now on carry.
      auto close = open == std::string::npos ? open : text.find(')', open + 1);
      if (close != std::string::npos) ref = text.substr(open + 1, close - open - 1);
      break;
    }
    case Family::font: onFont(); break;
    case Family::xfontdef: onFontDef(std::get<XFontDef>(c.record)); break;
    case Family::multiparm:
      if (row.param == Param::post) finishLine();  // the document's last line
      break;
    default: break;
  }
}

RectPtr SpacingOddities::get_rect(double x, double y) const {
  if (parent.pheights.empty() || pageRects_.empty()) return nullptr;
  const double height = page_index >= 1 && page_index <= static_cast<int>(parent.pheights.size())
                            ? parent.pheights[page_index - 1]
                            : parent.pheights.back();
  // Turns y to count up from the page bottom, so ystart is the larger edge: on an 800 point page y
  // 200 becomes 600, inside 700..100.
  const double yy = height - y;
  const double size = curr_font ? curr_font->points : fontsize;
  for (auto& [e, r] : pageRects_) {
    if (!(r->ystart >= yy && yy >= r->yend)) continue;
    // Only the left edge has slack: with xstart 50 and size 10, x 45 is accepted, while anything
    // past xend is not.
    if ((r->xstart <= x && x <= r->xend) || (std::abs(r->xstart - x) < size && x <= r->xend)) return r;
  }
  return nullptr;
}

void SpacingOddities::newLine(double vstart, const RectPtr& rect) {
  line = std::make_shared<Line>(ref, vstart, curr_font, rect);
  line->outlines = outlines;
}

void SpacingOddities::finishLine() {
  if (!line) return;
  // Moving the line out leaves the member null, so a second call returns at once.
  auto l = std::move(line);
  line.reset();
  auto& cs = l->glyph_clusters;
  // An empty cluster reports 0 for both its edges, so it must not stay as the line's end.
  if (!cs.empty() && cs.back().glyphs.empty()) cs.pop_back();
  if (cs.empty()) return;  // nothing was set on it: dropped
  // Must precede the collision check, so that the extent covers the last cluster too.
  l->takeIn(cs.back());
  if (prev_line && !prev_line->is_empty()) l->check_line_collisions(*prev_line, collision_threshold);
  parent.addxdvline(l, page_index, l->inrect.lock());
  prev_line = std::move(l);
}

void SpacingOddities::update_lines(std::pair<double, double> start, const RectPtr& rect) {
  if (!line || line->is_empty()) {
    newLine(start.second, rect);
    return;
  }
  // Both height tests measure from the cursor. With a threshold of 7, a cursor at 206.9 and a run
  // at 214 differ by 7.1, so a new line begins. A run at the same height in another rectangle also
  // begins one.
  if (std::abs(cursor.second - start.second) < v_threshold && std::abs(cursor.second - line->vstart) < v_threshold &&
      rect == line->inrect.lock())
    return;
  finishLine();
  newLine(start.second, rect);
}

void SpacingOddities::onGlyphs(std::pair<double, double> start, const XGlyphs& g) {
  RectPtr rect = get_rect(start.first, start.second);
  // A run outside every rectangle leaves the open line and the cursor as they were.
  if (!rect) return;
  update_lines(start, rect);
  offsets_.resize(g.positions.size());
  for (std::size_t i = 0; i < offsets_.size(); ++i) offsets_[i] = {topt(g.positions[i].x), topt(g.positions[i].y)};
  ids_.assign(g.glyphs.begin(), g.glyphs.end());
  line->add_glyphs(start, offsets_, ids_);
  cursor = {h, v};
}

void SpacingOddities::onFont() {
  // Set even when no rectangle is found, and before get_rect, which uses its size as the slack.
  curr_font = fontFor(currfont);
  RectPtr rect = get_rect(h, v);
  if (!rect) return;
  update_lines({h, v}, rect);
  line->change_font(curr_font);
  cursor = {h, v};
}

void SpacingOddities::onFontDef(const XFontDef& d) {
  const std::pair<std::string, std::int32_t> file{d.font.name, d.font.ident};
  auto& facts = facts_[file];
  if (!facts) {
    auto f = TTFont::get(std::nullopt, "", d.font.name, d.font.ident);
    f->readfont(true);
    // Stored only after readfont succeeds, so a failed read leaves no half-read facts behind.
    facts = std::move(f);
  }
  auto& sized = sized_[{d.font.name, d.font.ident, d.font.rawsize}];
  if (!sized) {
    auto lf = std::make_shared<LineFont>();
    lf->points = d.font.points;
    lf->upem = facts->upem;
    lf->boxes = facts->glyphs;
    lf->spaceWidthEm = facts->space_width;
    lf->ttfont = facts;
    sized = std::move(lf);
  }
  lineFonts_[d.number] = sized;
}

LineFontPtr SpacingOddities::fontFor(std::uint32_t number) const {
  if (auto it = lineFonts_.find(number); it != lineFonts_.end()) return it->second;
  // A TeX font (no native definition): its size only, no glyph boxes.
  static const LineFontPtr plain = std::make_shared<LineFont>();
  return plain;
}

void SpacingOddities::onPage() {
  // Must run before page_index moves on, since the line is attached to the page it was set on.
  finishLine();
  cursor = {h, v};
  ++page_index;
  line.reset();
  // A page's first line has no line above it to collide with.
  prev_line.reset();
  pageRects_ = parent.pageRects(page_index);
}

void analyseLayout(const std::filesystem::path& xdv, Paragraphs& model, double collision_threshold, double fontsize,
                   bool outlines) {
  SpacingOddities(xdv, model, collision_threshold, fontsize, outlines).run();
}

}  // namespace vellumix
