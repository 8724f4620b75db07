// The page model as JSON, for the vellumix-layout tool and for anyone who
// wants to look at where TeX put things.
#include <nlohmann/json.hpp>

#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing.h"

namespace vellumix {

namespace {

nlohmann::json rectJson(const ParRect& r) {
  // With y running up, yend is the lower edge and so becomes y0, while ystart becomes y1. A piece
  // that was never closed still has xend and yend 0.
  nlohmann::json j = {{"x0", r.xstart}, {"y0", r.yend}, {"x1", r.xend}, {"y1", r.ystart}, {"lines", r.lines}};
  // The key is left out until destinations are loaded; an empty array means they were loaded and
  // none fell to this rectangle.
  if (r.dests) {
    auto& d = j["dests"] = nlohmann::json::array();
    for (auto& [name, xy] : *r.dests) d.push_back({{"name", name}, {"x", xy.first}, {"y", xy.second}});
  }
  return j;
}

// Describes one rectangle together with its entry, so a paragraph in two pieces yields two objects
// with the same pid. Its "lines" is the count for the whole paragraph, while the one inside "rect"
// belongs to the piece; "pieces" tells how many objects to expect.
nlohmann::json entryJson(const Entry& e, const ParRect& r) {
  nlohmann::json j = {{"ref", e.ref}, {"rect", rectJson(r)}};
  if (auto p = dynamic_cast<const ParInfo*>(&e)) {
    j["pid"] = p->pid();
    j["marker"] = p->mrk;
    j["type"] = p->partype;
    j["glot"] = p->glot;
    j["lines"] = p->lines;
    j["lastwidth"] = p->lastwidth;
    j["pieces"] = p->rects.size();
  } else if (auto f = dynamic_cast<const FigInfo*>(&e)) {
    j["src"] = f->src;
    j["size"] = {f->size.first, f->size.second};
    j["wide"] = f->wide;
    j["limit"] = f->limit;
  }
  return j;
}

// A rectangle of the analysis frame (x, y down, width, height) on a page
// of height h, in the model's frame.
nlohmann::json boxJson(const std::array<double, 4>& r, double h) {
  // On a page 800 high, a box at y 100 with height 20 gets y0 = 800 - 120 = 680 and y1 = 700. If
  // the height was not given, h is 0 and the results are negative: -120 and -100.
  return {{"x0", r[0]}, {"y0", h - (r[1] + r[3])}, {"x1", r[0] + r[2]}, {"y1", h - r[1]}};
}

std::string lineRef(const std::string& ref) { return destName(ref); }

nlohmann::json findingsJson(const Paragraphs& m, const FindingsOptions& o) {
  nlohmann::json spaces = nlohmann::json::array(), collisions = nlohmann::json::array(),
                 rivers = nlohmann::json::array();
  for (int p = 1; p <= m.numPages(); ++p) {
    // Pages count from 1 but pheights from 0; it must hold an entry for every page, as the index
    // is not checked.
    const double h = m.pheights[p - 1];
    for (auto& b : m.getbadspaces(p, o.threshold, o.char_threshold))
      spaces.push_back({{"page", p},
                        {"ref", lineRef(b.line->ref)},
                        {"x", b.pos.first},
                        {"y", h - b.pos.second},
                        {"width", b.width},
                        {"ems", b.widthem}});
    for (auto& l : m.pageLines(p))
      for (auto& c : l->has_collisions())
        collisions.push_back({{"page", p}, {"ref", lineRef(l->ref)}, {"box", boxJson(c, h)}});
    for (auto& r : m.getrivers(p, o.rivers)) {
      nlohmann::json sp = nlohmann::json::array();
      // Each gap of the river is turned on its own, so the boxes keep the order the tracker gave
      // them.
      for (auto& s : r.spaces) sp.push_back(boxJson(s, h));
      rivers.push_back({{"page", p}, {"ref", lineRef(r.ref)}, {"width", r.width}, {"spaces", std::move(sp)}});
    }
  }
  // 7 is 1 + 2 + 4: gaps, collisions and rivers together.
  auto stats = m.getstats(7, o.threshold, o.char_threshold);
  return {{"space_ems", o.threshold},
          {"lines", m.allxdvlines().size()},
          {"wide_spaces", std::move(spaces)},
          {"collisions", std::move(collisions)},
          {"rivers", std::move(rivers)},
          {"pages", {{"wide_spaces", stats.badspaces}, {"collisions", stats.collisions}, {"rivers", stats.rivers}}}};
}

}  // namespace

std::string pageModelJson(const Paragraphs& m, const std::optional<FindingsOptions>& findings) {
  nlohmann::json pages = nlohmann::json::array();
  for (int p = 1; p <= m.numPages(); ++p) {
    // Columns in the order they appear; pictures sit in the column they were placed in.
    std::vector<std::pair<int, nlohmann::json>> cols;
    // Finds the column's object or appends an empty one. The reference points into cols and is
    // good only until the next append, so it is used at once and not kept.
    auto column = [&cols](int c) -> nlohmann::json& {
      for (auto& [n, j] : cols)
        if (n == c) return j;
      cols.push_back({c, {{"col", c}, {"paragraphs", nlohmann::json::array()}, {"pictures", nlohmann::json::array()}}});
      return cols.back().second;
    };
    for (auto& [e, r] : m.pageRects(p))
      column(r->col)[e->isFigure() ? "pictures" : "paragraphs"].push_back(entryJson(*e, *r));
    nlohmann::json columns = nlohmann::json::array();
    // The objects are moved out, so cols must not be read after this loop.
    for (auto& c : cols) columns.push_back(std::move(c.second));
    auto folio = m.get_folio(p);
    pages.push_back({{"page", p},
                     {"folio", folio ? nlohmann::json(*folio) : nlohmann::json()},
                     {"height", m.pheights[p - 1]},
                     {"columns", std::move(columns)}});
  }
  nlohmann::json out = {{"units", "pt (1/72 in), y up from the page bottom"}, {"pages", std::move(pages)}};
  // Without options the key is absent, which differs from findings that are present but empty.
  if (findings) out["findings"] = findingsJson(m, *findings);
  // Indents by one blank per level. The library throws here if a string is not valid UTF-8, so
  // every text put into the model has to be.
  return out.dump(1);
}

}  // namespace vellumix
