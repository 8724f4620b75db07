/*
 * Works out where page navigation can go and what its tooltips say. Pages are counted by index
 * from 1, folios are the numbers shown for them, and PageNumbers maps between the two.
 * issueIndexes merges the problem pages into one ascending list, which seek walks, seekSensitivity
 * checks for its ends and seekTooltip spells out. The list must stay sorted, as seek runs binary
 * searches on it.
 */
#include "vellumix/output/pagenav.h"

#include <algorithm>
#include <cstdlib>

#include "vellumix/services/utils_i18n.h"

namespace vellumix::pagenav {

std::vector<int> get_spread(int index, int numpages, bool rtl) {
  if (index <= 1) return {1};
  // From page 2 on, an even index pairs with the odd one after it: 4 and 5 both give pages 4 and
  // 5. With 6 pages, index 6 becomes 7 and page 6 stands alone.
  if (index % 2 == 0) ++index;
  if (index > numpages) return {numpages};
  if (rtl) return {index, index - 1};
  return {index - 1, index};
}

PageNumbers::PageNumbers(std::vector<int> folios) : folios_(std::move(folios)) {
  for (std::size_t i = 0; i < folios_.size(); ++i) {
    int f = folios_[i];
    // A repeated folio keeps its first page: folios 1, 2, 1, 2 store folio 1 at index 1 and folio
    // 2 at index 2.
    if (std::none_of(firsts_.begin(), firsts_.end(), [f](const auto& p) { return p.first == f; }))
      firsts_.emplace_back(f, static_cast<int>(i) + 1);
  }
}

std::optional<int> PageNumbers::indexOf(int folio) const {
  for (const auto& [f, i] : firsts_)
    if (f == folio) return i;
  return std::nullopt;
}

int PageNumbers::folioOf(int index) const {
  if (index >= 1 && std::size_t(index) <= folios_.size()) return folios_[index - 1];
  return index;
}

std::tuple<int, int, int> PageNumbers::minmax(int numpages) const {
  if (firsts_.empty()) return {0, numpages, numpages};
  int lowest = firsts_.front().first;
  for (const auto& [f, i] : firsts_) lowest = std::min(lowest, f);
  return {lowest, firsts_.back().first, static_cast<int>(firsts_.size())};
}

int PageNumbers::closest(int pg) const {
  if (firsts_.empty()) return pg;
  int best = firsts_.front().first;
  // The strict comparison leaves a tie with the folio seen first.
  for (const auto& [f, i] : firsts_)
    if (std::abs(f - pg) < std::abs(best - pg)) best = f;
  return best;
}

std::vector<int> issueIndexes(const IssueSources& src, const IssueSwitches& on, const PageNumbers& pn) {
  std::set<int> all;
  // Underfilled pages count whenever layout analysis is off; with it on they need their own
  // switch.
  if (!on.layoutAnalysis || on.unbalanced)
    for (int folio : src.underfilled) {
      // Underfilled pages come as folios, the other sources as indexes. A folio unknown to pn is
      // dropped, unless pn is empty, when it is taken as an index.
      if (std::optional<int> i = pn.indexOf(folio))
        all.insert(*i);
      else if (pn.empty())
        all.insert(folio);
    }
  if (on.layoutAnalysis) {
    if (on.collisions) all.insert(src.collisions.begin(), src.collisions.end());
    if (on.whitespace) all.insert(src.spaces.begin(), src.spaces.end());
    if (on.rivers) all.insert(src.rivers.begin(), src.rivers.end());
  }
  return {all.begin(), all.end()};
}

std::optional<int> seek(const std::vector<int>& issues, int current, bool forward, int& pos) {
  if (issues.empty()) return std::nullopt;
  // pos comes from the caller and may not fit this list; unclamped, it could index outside it.
  pos = std::clamp(pos, 0, static_cast<int>(issues.size()) - 1);
  if (forward) {
    // The search is strict: with issues 3, 7, 12 and current 7, forward finds 12 and backward 3.
    // With nothing further that way, pos stays and its issue is returned.
    auto it = std::upper_bound(issues.begin(), issues.end(), current);
    if (it != issues.end()) pos = static_cast<int>(it - issues.begin());
  } else {
    auto it = std::lower_bound(issues.begin(), issues.end(), current);
    if (it != issues.begin()) pos = static_cast<int>(it - issues.begin()) - 1;
  }
  return issues[pos];
}

// With issues 3 and 7, ten pages and current 3, the result is {false, true}; mirrored swaps it to
// {true, false}.
std::pair<bool, bool> seekSensitivity(const std::vector<int>& issues, int current, int numpages, bool mirrored) {
  if (issues.empty()) return {false, false};
  bool lowEnd = current <= issues.front() || current == 1;
  bool highEnd = current >= issues.back() || current == numpages;
  if (mirrored) return {!highEnd, !lowEnd};
  return {!lowEnd, !highEnd};
}

namespace {

std::string entryFor(int index, const TooltipData& d, const PageNumbers& pn) {
  std::string p = std::to_string(pn.folioOf(index));
  bool sp = d.spaces.count(index), rv = d.rivers.count(index);
  std::string colour;
  if (d.collisions.count(index))
    colour = "red";
  else if (sp && rv)
    colour = "lightgreen";
  else if (sp)
    colour = "lightblue";
  else if (rv)
    colour = "yellow";
  std::string out = colour.empty() ? "<b>" + p + "</b>" : "<span foreground='" + colour + "'><b>" + p + "</b></span>";
  if (index == d.current) out = "&lt;" + out + "&gt;";
  return out;
}

}  // namespace

std::string seekTooltip(std::string_view action, const TooltipData& d, const PageNumbers& pn) {
  static const std::vector<int> none;
  const std::vector<int>& issues = d.issues ? *d.issues : none;
  std::string head = f_("Locate {action} issue page.", {{"action", std::string(action)}});
  if (issues.empty()) return head + "\n" + _("(None identified)");
  std::size_t first = 0, last = issues.size();  // [first, last)
  std::string suffix;
  bool before = false, after = false;
  if (issues.size() > 12) {
    auto it = std::find(issues.begin(), issues.end(), d.current);
    // The window holds up to five issues on either side of the current one: position 9 of 20 shows
    // 4 to 14. A current page without an issue counts as position 0.
    std::size_t at = it == issues.end() ? 0 : static_cast<std::size_t>(it - issues.begin());
    first = at >= 5 ? at - 5 : 0;
    last = std::min(issues.size(), at + 6);
    before = first > 0;
    after = last < issues.size();
    suffix = f_(" (of {total_count})", {{"total_count", std::to_string(issues.size())}});
  }
  std::vector<std::string> entries;
  if (before) entries.emplace_back("...");
  for (std::size_t i = first; i < last; ++i) entries.push_back(entryFor(issues[i], d, pn));
  if (after) entries.emplace_back("...");
  // Reversing after the dots are added moves them along with the end they stand for.
  if (d.reversed) std::reverse(entries.begin(), entries.end());
  std::string joined;
  for (const std::string& e : entries) joined += (joined.empty() ? "" : "  ") + e;
  return head + "\n" + joined + suffix;
}

namespace {

std::string titleCase(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

std::string mirroredTooltip(std::string_view tooltip, std::string_view action, std::string_view mirroredAction) {
  std::string from = titleCase(action), to = titleCase(mirroredAction);
  std::string out(tooltip);
  if (from == to || from.empty()) return out;
  // The search resumes behind the inserted text, so a replacement that contains the old word is
  // not replaced again.
  for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
    out.replace(at, from.size(), to);
  return out;
}

}  // namespace vellumix::pagenav
