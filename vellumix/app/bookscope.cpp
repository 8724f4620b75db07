/*
 * Turns what is typed or clicked for the book scope into plain values, without touching any
 * window. Both chapter functions read their fields through chapterNumber, where an empty start
 * counts as 0 and an empty end as 999, and then settle conflicts in favour of the field just left.
 * No state is kept between calls.
 */
#include "vellumix/app/bookscope.h"

#include <algorithm>
#include <cmath>

#include "markweft/numtext.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix {

namespace {

// Works on single bytes: those of a multi-byte UTF-8 character match nothing here, so the whole
// character is dropped.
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

std::string normaliseBookList(std::string_view text) {
  // Decomposed, every character outside the kept ASCII set goes: the
  // non-spacing marks with the rest.
  std::string nfd = unicode::normal_ucd(trim(text), unicode::NormalForm::NFD);
  std::string out;
  // A blank is held back until a kept character follows, so dropped characters cannot leave two in
  // a row: "mat!? (1)" gives "MAT 1".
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

std::vector<std::string> addRecentBookList(std::vector<std::string> recent, const std::string& entry,
                                           std::size_t keep) {
  if (entry.empty() || std::find(recent.begin(), recent.end(), entry) != recent.end()) return recent;
  recent.insert(recent.begin(), entry);
  if (recent.size() > keep) recent.resize(keep);
  return recent;
}

int chapterNumber(std::string_view text, int empty) {
  std::string t = trim(text);
  if (t.empty()) return empty;
  auto v = markweft::parseFloat(t);
  // parseFloat may yield an infinity or NaN, which has no int value, so those count as no number.
  if (!v || !std::isfinite(*v)) return empty;
  return static_cast<int>(std::nearbyint(*v));  // the default rounding: halves to even
}

ChapterRange leaveStartChapter(std::string_view from, std::string_view to, std::optional<int> chapters) {
  ChapterRange r{chapterNumber(from, 0), chapterNumber(to, 999)};
  if (r.from < 1) r.from = 1;
  int highest = 999;
  if (chapters)
    highest = *chapters;
  else
    r.from = 1;
  // The cap comes before the end is compared: from "60" in a 50-chapter book becomes 50, and an
  // end of 20 then rises to 50, not 60.
  if (r.from > highest) r.from = highest;
  if (r.to < r.from) r.to = r.from;
  return r;
}

ChapterRange leaveEndChapter(std::string_view from, std::string_view to, std::optional<int> chapters) {
  ChapterRange r{chapterNumber(from, 0), chapterNumber(to, 999)};
  if (chapters && r.to > *chapters)
    r.to = *chapters;
  else if (r.to < r.from)
    r.from = r.to;
  return r;
}

// Slot 39 lies in neither OT nor NT, and slot 124 is reached only by All. A value outside the enum
// gives the empty range 0-0.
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

bool rangeSwitchesOn(int present, int chosen) { return chosen < present; }

}  // namespace vellumix
