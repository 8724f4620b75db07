// The page model as JSON, for the vellumix-layout tool and for anyone who
// wants to look at where TeX put things.
#include <nlohmann/json.hpp>

#include "vellumix/output/parlocs.h"

namespace vellumix {

namespace {

nlohmann::json rectJson(const ParRect& r) {
  nlohmann::json j = {{"x0", r.xstart}, {"y0", r.yend}, {"x1", r.xend}, {"y1", r.ystart}, {"lines", r.lines}};
  if (r.dests) {
    auto& d = j["dests"] = nlohmann::json::array();
    for (auto& [name, xy] : *r.dests) d.push_back({{"name", name}, {"x", xy.first}, {"y", xy.second}});
  }
  return j;
}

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

}  // namespace

std::string pageModelJson(const Paragraphs& m) {
  nlohmann::json pages = nlohmann::json::array();
  for (int p = 1; p <= m.numPages(); ++p) {
    // Columns in the order they appear; pictures sit in the column they were placed in.
    std::vector<std::pair<int, nlohmann::json>> cols;
    auto column = [&cols](int c) -> nlohmann::json& {
      for (auto& [n, j] : cols)
        if (n == c) return j;
      cols.push_back({c, {{"col", c}, {"paragraphs", nlohmann::json::array()}, {"pictures", nlohmann::json::array()}}});
      return cols.back().second;
    };
    for (auto& [e, r] : m.pageRects(p))
      column(r->col)[e->isFigure() ? "pictures" : "paragraphs"].push_back(entryJson(*e, *r));
    nlohmann::json columns = nlohmann::json::array();
    for (auto& c : cols) columns.push_back(std::move(c.second));
    auto folio = m.get_folio(p);
    pages.push_back({{"page", p},
                     {"folio", folio ? nlohmann::json(*folio) : nlohmann::json()},
                     {"height", m.pheights[p - 1]},
                     {"columns", std::move(columns)}});
  }
  return nlohmann::json({{"units", "pt (1/72 in), y up from the page bottom"}, {"pages", std::move(pages)}})
      .dump(1);
}

}  // namespace vellumix
