/*
 * Turns what is typed or clicked in a book and chapter chooser into normalised text, ranges,
 * button classes and style rules. Each result is returned to the caller and no state is kept
 * between calls. Slot numbers are positions in allbooks(), shared by bookRangeSlots() and
 * toggleRange(), and bookToggleCss() writes the rules for the class names that bookToggleClass()
 * gives out.
 */
#include "vellumix/windowlogic/bookscope.h"

#include <algorithm>
#include <cmath>

#include "markweft/numtext.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix {

namespace {

bool keptInBookList(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// For example " jhn 3,  gén-end " becomes "JHN 3, GEN-end": the é splits into e and a mark, and
// the mark is dropped.
std::string normaliseBookList(std::string_view text) {
  // Decomposed, every character outside the kept ASCII set goes: the
  // non-spacing marks with the rest.
  std::string nfd = unicode::normal_ucd(trim(text), unicode::NormalForm::NFD);
  std::string out;
  // A blank is only remembered, then written before the next kept character, so runs shrink to one
  // and none is left at either end.
  bool space = false;
  for (char c : nfd) {
    if (!keptInBookList(c)) continue;
    if (isSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (std::size_t at = out.find("-END"); at != std::string::npos; at = out.find("-END", at + 4))
    out.replace(at, 4, "-end");
  return out;
}

// Newest first; an entry already listed keeps its place instead of moving to the front.
std::vector<std::string> addRecentBookList(std::vector<std::string> recent, const std::string& entry,
                                           std::size_t keep) {
  if (entry.empty() || std::find(recent.begin(), recent.end(), entry) != recent.end()) return recent;
  recent.insert(recent.begin(), entry);
  if (recent.size() > keep) recent.resize(keep);
  return recent;
}

// Blank, unreadable and non-finite texts all give `empty`, so the caller chooses what a missing
// number means. 2.5 gives 2 and 3.5 gives 4.
int chapterNumber(std::string_view text, int empty) {
  std::string t = trim(text);
  if (t.empty()) return empty;
  auto v = markweft::parseFloat(t);
  if (!v || !std::isfinite(*v)) return empty;
  // No book has a billion chapters: beyond that a number only has to stay a
  // number (an int cannot hold every value typed).
  return static_cast<int>(std::nearbyint(std::clamp(*v, -1e9, 1e9)));  // the default rounding: halves to even
}

// The start field wins: an end below it is raised, so 5 to 3 in a book of 50 chapters becomes 5 to
// 5. Without a chapter count the start goes back to 1.
ChapterRange leaveStartChapter(std::string_view from, std::string_view to, std::optional<int> chapters) {
  ChapterRange r{chapterNumber(from, 0), chapterNumber(to, 999)};
  if (r.from < 1) r.from = 1;
  int highest = 999;
  if (chapters)
    highest = *chapters;
  else
    r.from = 1;
  if (r.from > highest) r.from = highest;
  if (r.to < r.from) r.to = r.from;
  return r;
}

// Here the end field wins: 8 to 3 in a book of 50 chapters becomes 3 to 3.
ChapterRange leaveEndChapter(std::string_view from, std::string_view to, std::optional<int> chapters) {
  ChapterRange r{chapterNumber(from, 0), chapterNumber(to, 999)};
  if (chapters && r.to > *chapters)
    r.to = *chapters;
  else if (r.to < r.from)
    r.from = r.to;
  return r;
}

// Ranges are half-open: {40, 67} covers slots 40 to 66, so slot 67 belongs to DC and not to NT.
SlotRange bookRangeSlots(BookRange r) {
  switch (r) {
    case BookRange::All:
      return {0, 125};
    case BookRange::OT:
      return {0, 39};
    case BookRange::NT:
      return {40, 67};
    case BookRange::DC:
      return {67, 85};
    case BookRange::Extra:
      return {85, 124};
  }
  return {};
}

// One click completes a partly chosen range and clears a full one: 12 of 39 gives true, 39 of 39
// false, and a range with no book present also false.
bool rangeSwitchesOn(int present, int chosen) { return chosen < present; }

RangeToggle toggleRange(SlotRange range, std::string_view present,
                        const std::vector<std::pair<std::string, bool>>& toggles) {
  const auto& slots = allbooks();
  auto inRange = [&](const std::string& code) {
    auto it = std::find(slots.begin(), slots.end(), code);
    if (it == slots.end()) return false;
    const int at = static_cast<int>(it - slots.begin());
    return at >= range.start && at < range.end;
  };
  int have = 0;
  for (int i = range.start; i < range.end && i < static_cast<int>(present.size()); ++i)
    if (present[i] == '1') ++have;
  RangeToggle out;
  int chosen = 0;
  for (const auto& [code, active] : toggles) {
    if (!inRange(code)) continue;
    out.books.push_back(code);
    if (active) ++chosen;
  }
  out.on = rangeSwitchesOn(have, chosen);
  return out;
}

// Cut at the first point, then reduced to digits: "12.5" gives "12" and ".5" the empty text.
std::string chapterDigits(std::string_view text) {
  std::string t = trim(text);
  if (auto dot = t.find('.'); dot != std::string::npos) t.resize(dot);
  std::string out;
  for (char c : t)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

GridCell chooserCell(std::size_t index) {
  return {static_cast<int>(index / kChooserRows), static_cast<int>(index % kChooserRows)};
}

// The spelling must match the selectors built in bookToggleCss(), or the rules miss the button: a
// group NT_X would give category-nt-x-button.
std::string bookToggleClass(std::string_view code) {
  std::string group = bookCategory(code);
  for (char& c : group) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return "category-" + group + "-button";
}

// Channels are lowered as fractions of 255 and stop at 0: #FFFFFF by 0.05 gives 0.95 * 255 =
// 242.25, rounded to 242, so #F2F2F2. `by` must not be negative, as only the lower bound is held.
std::optional<std::string> darkerColour(std::string_view colour, double by) {
  if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (int i = 1; i < 7; i += 2) {
    const int hi = hex(colour[i]), lo = hex(colour[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const double v = std::max(0.0, (hi * 16 + lo) / 255.0 - by);
    const int n = static_cast<int>(std::lround(v * 255));
    out += digits[n / 16];
    out += digits[n % 16];
  }
  return out;
}

std::string bookToggleCss() {
  std::string css;
  for (const auto& [group, colours] : _categoryColors()) {
    std::string cls = group;
    for (char& c : cls) {
      if (c == '_') c = '-';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string sel = ".book-toggle-button.category-" + cls + "-button";
    css += sel + " { background-image: none; background-color: " + colours.normal + "; color: " + colours.text +
           "; border: 1px solid #D0D0D0; border-radius: 3px; }\n";
    css += sel + ":hover { background-color: " + darkerColour(colours.normal, 0.05).value_or(colours.normal) +
           "; }\n";
    // This has the same specificity as the hover rule, so coming later lets the checked colour win
    // under the pointer.
    css += sel + ":checked { background-color: " + colours.checked +
           "; font-weight: bold; border-color: #909090; }\n";
  }
  return css;
}

std::string chosenBookList(const std::vector<std::string>& codes) {
  std::vector<std::string> ordered = codes;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return allbkPosition(a) < allbkPosition(b); });
  std::string out;
  for (const auto& c : ordered) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

TocChoice tocChoice(bool toc1, bool toc2, bool toc3, bool autoToC, bool thumbtabs) {
  TocChoice out;
  out.switchOnToc1 = !toc1 && !toc2 && !toc3;
  // With both switches on, the thumb choice is open only when toc3 is set; otherwise the text
  // becomes zthumbtab. With autoToC on but thumbtabs off, both thumb fields keep the defaults of
  // TocChoice.
  if (autoToC && thumbtabs) {
    if (!toc3) out.thumbText = "zthumbtab";
    out.thumbChoiceSensitive = toc3;
  } else if (!autoToC) {
    out.thumbChoiceSensitive = true;
  }
  return out;
}

}  // namespace vellumix
