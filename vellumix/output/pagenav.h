// Page numbers, spreads and issue navigation of the content preview, as
// plain functions over plain data.
//
// A typeset PDF is addressed two ways: by page index (1 to the page count,
// the PDF's own order) and by printed page number (the folio the macro
// package printed, which may start anywhere, repeat or lie below 1).  The
// two are kept apart here: every issue list holds page indexes; folios
// appear only in what the user reads (the tooltips) and in the page field.
// Underfilled pages come from the run's log as folios and are turned into
// indexes once, when the issue list is made.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vellumix::pagenav {

// The page indexes shown together with `index` in a document of `numpages`:
// 1 alone, then 2-3, 4-5, ..., a last even page alone; in right-to-left
// order the higher page first.
std::vector<int> get_spread(int index, int numpages, bool rtl);

// The folios of a document, one per page index in page order.
class PageNumbers {
 public:
  PageNumbers() = default;
  explicit PageNumbers(std::vector<int> folios);

  bool empty() const { return folios_.empty(); }
  // The first page index that carries `folio`.
  std::optional<int> indexOf(int folio) const;
  // The folio of a page index; the index itself beyond the list.
  int folioOf(int index) const;
  // (lowest folio, last folio in order of first appearance, count of
  // distinct folios); without folios (0, numpages, numpages).
  std::tuple<int, int, int> minmax(int numpages) const;
  // `pg` when it is a folio of the document, else the nearest folio (the
  // first in order of first appearance among equally near ones); `pg`
  // without folios.
  int closest(int pg) const;

 private:
  std::vector<int> folios_;
  std::vector<std::pair<int, int>> firsts_;  // folio -> first index, in order of first appearance
};

// What makes a page an issue page, each a list of page indexes.
struct IssueSources {
  std::vector<int> underfilled;  // folios, as the run's log names them
  std::vector<int> spaces, collisions, rivers;
};

// Which sources are listed (the window's locate switches).
struct IssueSwitches {
  bool layoutAnalysis = false;  // c_layoutAnalysis: off lists only underfilled pages
  bool unbalanced = false, collisions = false, whitespace = false, rivers = false;
};

// The sorted issue list as page indexes.  Underfilled folios go through the
// page map; one the map lacks is taken as an index when the document has no
// folios and dropped otherwise.
std::vector<int> issueIndexes(const IssueSources& src, const IssueSwitches& on, const PageNumbers& pn);

// A seek through the issue list.  `pos` is the place reached by the last
// seek; it is clamped to the list first.  Forward: the first issue above
// `current` becomes the place, when there is one; backward the last below
// it.  Gives the page index at the place (none for an empty list).
std::optional<int> seek(const std::vector<int>& issues, int current, bool forward, int& pos);

// Sensitivity of the previous and next seek buttons for the page index
// `current` of `numpages`; `mirrored` when the page actions are mirrored
// (a right-to-left book in a left-to-right interface).
std::pair<bool, bool> seekSensitivity(const std::vector<int>& issues, int current, int numpages, bool mirrored);

// The tooltip of a seek button whose action word is `action` ("next",
// "previous", already mirrored): "Locate <action> issue page." and a line,
// then the issue pages by folio, at most 11 around the current page when
// there are more than 12 ("..." where the list goes on, and " (of N)").
// A collision page is red, a page with wide spaces and rivers lightgreen,
// with wide spaces lightblue, with rivers yellow; the current page is
// wrapped in "<" ">"; `reversed` lists them the other way round.
struct TooltipData {
  const std::vector<int>* issues = nullptr;  // page indexes, sorted
  std::set<int> spaces{}, collisions{}, rivers{};  // page indexes
  int current = 1;                           // page index
  bool reversed = false;
};
std::string seekTooltip(std::string_view action, const TooltipData& d, const PageNumbers& pn);

// A page button's tooltip with its action word (in title case) replaced by
// the mirrored action's word: "First page" becomes "Last page".
std::string mirroredTooltip(std::string_view tooltip, std::string_view action, std::string_view mirroredAction);

}  // namespace vellumix::pagenav
