// The layout findings of the page model: over-wide gaps, collisions and
// rivers of the analysed lines attached to its rectangles.
#include <algorithm>
#include <cmath>
#include <queue>

#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing.h"

namespace vellumix {

void Paragraphs::addxdvline(LinePtr line, int /*pindex*/, const RectPtr& inrect) {
  // A line with no rectangle to hold it is dropped silently.
  if (!inrect) return;
  // The list is made with the first line, so an unset xdvlines means that nothing was ever
  // attached, which countspaces relies on.
  if (!inrect->xdvlines) inrect->xdvlines.emplace();
  inrect->xdvlines->push_back(std::move(line));
}

std::vector<std::tuple<LinePtr, EntryPtr, RectPtr>> Paragraphs::allxdvlines() const {
  std::vector<std::tuple<LinePtr, EntryPtr, RectPtr>> out;
  for (auto& e : entries)
    for (auto& r : e->rects)
      if (r->xdvlines)
        for (auto& l : *r->xdvlines) out.emplace_back(l, e, r);
  return out;
}

std::vector<LinePtr> Paragraphs::pageLines(int pnum) const {
  std::vector<LinePtr> out;
  for (auto& [p, r] : getParas(pnum))
    if (r->xdvlines) out.insert(out.end(), r->xdvlines->begin(), r->xdvlines->end());
  return out;
}

// Keeps the n widest gaps in a min-heap whose top is the narrowest one kept, so each new gap is
// compared with that one alone. With n 0 and 10 entries the limit is 4 * 3 = 12, because the root
// is cut to a whole number before the multiplication.
std::vector<BadSpace> Paragraphs::getnbadspaces(int n) const {
  if (n <= 0) n = 4 * static_cast<int>(std::sqrt(static_cast<double>(entries.size())));
  std::priority_queue<BadSpace, std::vector<BadSpace>, std::greater<BadSpace>> heap;
  for (auto& [line, e, r] : allxdvlines()) {
    auto found = line->has_badspace(1).gaps;
    std::sort(found.begin(), found.end(), [](const Gap& a, const Gap& b) { return a.width > b.width; });
    for (auto& g : found) {
      BadSpace b{r->pagenum, line, g.pos, g.width, g.widthem};
      // Once the heap is full, a gap must be strictly wider than the narrowest kept to replace it;
      // of equal gaps the earlier stays.
      if (static_cast<int>(heap.size()) < n) heap.push(b);
      else if (!heap.empty() && b.width > heap.top().width) heap.pop(), heap.push(b);
    }
  }
  std::vector<BadSpace> out;
  // Popping a min-heap yields the narrowest first, which gives the promised ascending order.
  for (; !heap.empty(); heap.pop()) out.push_back(heap.top());
  return out;
}

void Paragraphs::countspaces() {
  for (auto& e : entries)
    for (auto& r : e->rects) {
      if (!r->xdvlines) continue;
      // Starting again from zero makes a second call give the same sums; a rectangle without
      // attached lines keeps the values it had.
      r->tspace = 0;
      r->nspace = 0;
      for (auto& l : *r->xdvlines) {
        auto res = l->has_badspace(1);
        r->tspace += res.sqexcess;
        r->nspace += res.count;
      }
    }
}

std::vector<BadSpace> Paragraphs::getbadspaces(int pnum, double threshold, double char_threshold) const {
  std::vector<BadSpace> out;
  for (auto& l : pageLines(pnum))
    for (auto& g : l->has_badspace(threshold, char_threshold).gaps) out.push_back({pnum, l, g.pos, g.width, g.widthem});
  return out;
}

std::vector<std::array<double, 4>> Paragraphs::getcollisions(int pnum) const {
  std::vector<std::array<double, 4>> out;
  for (auto& l : pageLines(pnum))
    for (auto& c : l->has_collisions()) out.push_back(c);
  return out;
}

std::vector<River> Paragraphs::getrivers(int pnum, const RiverParams& p) const {
  // value_or replaces only absent parameters, so an explicit 0 reaches the tracker as 0. The
  // tracker is new for each call, so no river runs on from one page to the next.
  Rivers rivers(p.max_v_gap.value_or(0.7), p.min_h.value_or(0.4), p.min_overlap.value_or(0), p.minmax_h.value_or(1),
                p.total_width.value_or(3));
  for (auto& l : pageLines(pnum)) rivers.add_line(*l);
  // Must come after the last add_line and before all_rivers, or rivers that reach the page's last
  // line would be missing.
  rivers.finish();
  return rivers.all_rivers();
}

PageStats Paragraphs::getstats(int wanted, double threshold, double char_threshold) const {
  PageStats out;
  for (int p = 1; p <= numPages(); ++p) {
    // A test that is not wanted counts as already settled. With wanted 4 both flags start true, no
    // line is tested for gaps or collisions, and the loop stops at its first line. Setting a flag
    // at the first finding also keeps a page from being listed twice.
    bool gaps = !(wanted & 1), coll = !(wanted & 2);
    for (auto& l : pageLines(p)) {
      if (!gaps && !l->has_badspace(threshold, char_threshold).gaps.empty()) gaps = true, out.badspaces.push_back(p);
      if (!coll && !l->has_collisions().empty()) coll = true, out.collisions.push_back(p);
      if (gaps && coll) break;
    }
    if ((wanted & 4) && !getrivers(p).empty()) out.rivers.push_back(p);
  }
  return out;
}

}  // namespace vellumix
