/*
 * Works out what a table of parallel texts shows and allows, from the rows passed in and without
 * keeping any state. Page sides drive most of it: widths are totalled and shared out per side, and
 * the generated layout string lists the codes of side "1" before those of side "2". A layout
 * string is checked against the rows first, and the preview runs that same check before it turns
 * the codes into coloured cells. Only validatePageWidths and distributeWidths change the rows they
 * are given.
 */
#include "vellumix/windowlogic/polyglotlayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

double hundredth(double v) { return std::round(v * 100.0) / 100.0; }

// A translated message whose "{}" stands for a line break.
std::string withBreak(std::string_view text) {
  std::string s = _(text);
  // Only the first "{}" is replaced; a translation without one is returned on a single line.
  if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, 1, '\n');
  return s;
}

// Only one-character codes can match, so a row with an empty or longer code is never found by a
// character of the layout.
bool isRowCode(const std::vector<PolyRow>& rows, char c) {
  return std::any_of(rows.begin(), rows.end(), [c](const PolyRow& r) { return r.code.size() == 1 && r.code[0] == c; });
}

bool isCodeOnSide(const std::vector<PolyRow>& rows, char c, std::string_view pg) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const PolyRow& r) { return r.code.size() == 1 && r.code[0] == c && r.pg == pg; });
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

PolyRow newPolyRow(std::string_view code, bool firstOfEmpty, const PrimaryText& primary) {
  PolyRow r;
  r.code = std::string(code);
  // The condition covers both comparisons: L and R start on side "1", any other code on side "2".
  r.pg.assign(1, code == "L" || code == "R" ? '1' : '2');
  if (firstOfEmpty && code == "L") {
    r.prj = primary.prjid;
    r.prjguid = primary.guid;
    r.cfg = primary.cfgid;
  }
  return r;
}

std::vector<std::string> freeCodes(const std::vector<PolyRow>& rows) {
  std::vector<std::string> out;
  for (std::string_view c : PolyCodes)
    if (!rowOfCode(rows, c)) out.emplace_back(c);
  return out;
}

std::optional<std::size_t> rowOfCode(const std::vector<PolyRow>& rows, std::string_view code) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].code == code) return i;
  return std::nullopt;
}

void validatePageWidths(std::vector<PolyRow>& rows) {
  double left = 0, right = 0;
  // Both totals must be complete before a row can be judged, hence the two passes.
  for (const PolyRow& r : rows) {
    if (r.pg == "1") left += r.fraction;
    if (r.pg == "2") right += r.fraction;
  }
  for (PolyRow& r : rows) {
    // A row on neither side gets a total of 100 and so is never marked.
    double total = r.pg == "1" ? left : r.pg == "2" ? right : 100.0;
    // The tolerance absorbs rounded shares: three rows of 33.33 add up to 99.99 and still count as
    // full.
    bool off = std::abs(total - 100.0) > 0.02;
    r.widcol = off ? "#FF0000" : "#000000";
    r.bold = off ? 700 : 400;
  }
}

void distributeWidths(std::vector<PolyRow>& rows, std::string_view pg) {
  auto n = std::count_if(rows.begin(), rows.end(), [pg](const PolyRow& r) { return r.pg == pg; });
  // Avoids a division by zero when the side has no rows.
  if (n == 0) return;
  double share = hundredth(100.0 / static_cast<double>(n));
  for (PolyRow& r : rows)
    if (r.pg == pg) r.fraction = share;
}

std::optional<double> parsePolyNumber(std::string_view text) {
  std::optional<double> v = markweft::parseFloat(text);
  // Infinity and NaN are refused as well, so they cannot spoil the page totals.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return hundredth(*v);
}

std::string polyNumberText(double v) { return markweft::fixedRepr(v, 2); }

bool duplicateCode(const std::vector<PolyRow>& rows, std::size_t row, std::string_view code) {
  // The row itself is skipped, so entering its own code again is no duplicate.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i != row && rows[i].code == code) return true;
  return false;
}

bool duplicateText(const std::vector<PolyRow>& rows, std::size_t row, std::string_view prj, std::string_view cfg) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i != row && rows[i].prj == prj && rows[i].cfg == cfg) return true;
  return false;
}

std::optional<std::string> hexColour(std::string_view colour) {
  // The view below points into this copy, which has to outlive it.
  const std::string stripped = markweft::strip(colour);
  std::string_view s = stripped;
  int rgb[3] = {0, 0, 0};
  if (s.size() == 7 && s[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      int hi = hexDigit(s[1 + 2 * i]), lo = hexDigit(s[2 + 2 * i]);
      if (hi < 0 || lo < 0) return std::nullopt;
      rgb[i] = hi * 16 + lo;
    }
  } else if (s.starts_with("rgb(") && s.ends_with(")")) {
    // Drops the four characters of "rgb(" and the closing parenthesis. Both tests above passed, so
    // there are at least five characters to drop.
    std::string_view inner = s.substr(4, s.size() - 5);
    for (int i = 0; i < 3; ++i) {
      std::size_t comma = inner.find(',');
      if (i < 2 && comma == std::string_view::npos) return std::nullopt;
      // The third number may have no comma after it; substr then takes all that is left.
      std::optional<double> v = markweft::parseFloat(inner.substr(0, comma));
      if (!v || *v < 0 || *v > 255) return std::nullopt;
      rgb[i] = static_cast<int>(std::lround(*v));
      inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    }
  } else {
    return std::nullopt;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (int c : rgb) {
    // Each value lies between 0 and 255, so both digits stay inside the table: 242 is 15 * 16 + 2
    // and gives "f2".
    out += digits[c / 16];
    out += digits[c % 16];
  }
  return out;
}

std::vector<ComboRow> mergeModes(std::size_t nrows) {
  std::vector<ComboRow> all = {{"doc", _("Document based")},
                               {"simple", _("Chapter Verse")},
                               {"scores", _("Scored")},
                               {"scores-chapter", _("Scored (Chapter)")},
                               {"scores-verse", _("Scored (Verse)")}};
  if (nrows < 3) return all;
  // Three modes remain, "scores" among them, so the fallback of keptMergeMode is on offer for any
  // number of rows.
  std::erase_if(all, [](const ComboRow& r) { return !r.id.starts_with("scores"); });
  return all;
}

std::string keptMergeMode(std::string_view current, std::size_t nrows) {
  // With two texts "doc" is kept; a third text takes it off the list, and the mode becomes
  // "scores".
  for (const ComboRow& r : mergeModes(nrows))
    if (r.id == current) return r.id;
  return "scores";
}

PolyMenuState polyMenuState(std::size_t nrows, std::optional<std::size_t> row) {
  PolyMenuState s;
  s.add = nrows < MaxPolyRows;
  // The first two rows can be neither moved nor removed. With no row under the pointer nothing is
  // fixed, and the settings item stays sensitive too.
  bool fixed = row && *row < 2;
  s.moveUp = s.moveDown = s.remove = !fixed;
  s.editSettings = !(row && *row == 0);
  return s;
}

int projectChoiceColumns(std::size_t nprojects) {
  if (nprojects <= 14) return 1;
  // The division drops the remainder: 15 to 31 projects give two columns, 32 give three.
  return std::max<int>(1, static_cast<int>(nprojects / 16)) + 1;
}

// ---- the layout string ----

std::string generateLayout(const std::vector<PolyRow>& rows) {
  // Codes follow the row order within their side: L on "1" with R and A on "2" gives "L,RA".
  std::string left, right;
  for (const PolyRow& r : rows) {
    if (r.code.empty() || r.pg.empty()) continue;
    if (r.pg == "1") left += r.code;
    if (r.pg == "2") right += r.code;
  }
  if (!left.empty() && !right.empty()) return left + "," + right;
  return left.empty() ? right : left;
}

bool replacesLayout(std::string_view current, std::string_view generated, bool force) {
  // A string of equal length does not replace the entry, so a reordered "L,AR" survives a
  // generated "L,RA".
  return force || generated.size() > current.size();
}

std::pair<bool, std::string> validateLayout(std::string_view text, const std::vector<PolyRow>& rows) {
  // The first check that fails decides the message, so the order of the checks is part of the
  // result.
  if (text.find(' ') != std::string_view::npos) return {false, _("Spaces not allowed")};
  if (text.find_first_of("/\\") != std::string_view::npos) return {false, _("Complex layouts are not yet supported")};
  bool bothSides = std::any_of(rows.begin(), rows.end(), [](const PolyRow& r) { return r.pg == "1"; }) &&
                   std::any_of(rows.begin(), rows.end(), [](const PolyRow& r) { return r.pg == "2"; });
  std::size_t comma = text.find(',');
  if (bothSides && comma == std::string_view::npos) return {false, "Comma required for\nmulti-page spread"};
  // Splits at the first comma only. A second one falls into the right part and is looked up as a
  // code there, so "L,R,A" is refused for the rows L, R and A.
  if (comma != std::string_view::npos) {
    for (char c : text.substr(0, comma))
      if (!isCodeOnSide(rows, c, "1")) return {false, withBreak("Codes on left must {}be assigned to page '1'")};
    for (char c : text.substr(comma + 1))
      if (!isCodeOnSide(rows, c, "2")) return {false, withBreak("Codes on right must {}be assigned to page '2'")};
  }
  std::string codes;
  for (char c : text)
    if (c != ',') codes += c;
  if (codes.find('L') == std::string::npos || codes.find('R') == std::string::npos)
    return {false, _("L or R missing")};
  std::vector<std::string> missing;
  for (const PolyRow& r : rows) {
    // A row whose code is not a single capital letter counts as missing whatever the text says.
    bool present = r.code.size() == 1 && std::isupper(static_cast<unsigned char>(r.code[0])) &&
                   text.find(r.code[0]) != std::string_view::npos;
    if (!present) missing.push_back(r.code);
  }
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    std::string list;
    for (const auto& m : missing) list += (list.empty() ? "" : ",") + m;
    std::string msg = _("Missing: {}");
    // The translated message has to keep its "{}", the place where the sorted list goes.
    msg.replace(msg.find("{}"), 2, list);
    return {false, msg};
  }
  // Two passes give two messages. With L and R both on side "1", "LR?" fails here, while "LR-"
  // gets past this loop and is refused by the next.
  for (char c : text)
    if (!isRowCode(rows, c) && c != ',' && c != '-' && c != '/') return {false, _("Invalid characters")};
  for (char c : text)
    if (c != ',' && !isRowCode(rows, c)) return {false, _("Invalid codes used")};
  return {true, _("Valid layout")};
}

LayoutPreview layoutPreview(std::string_view text, const std::vector<PolyRow>& rows) {
  LayoutPreview out;
  auto [ok, message] = validateLayout(text, rows);
  if (!ok) {
    out.error = message;
    return out;
  }
  std::size_t comma = text.find(',');
  std::string_view left = text.substr(0, comma);
  std::string_view right = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  auto page = [&](std::string_view part, std::string title) {
    LayoutPage p{std::move(title), {}};
    // A code that occurs twice on a page adds its width to the sum once, though it gets a cell
    // each time.
    std::set<char> seen;
    double sum = 0;
    for (char c : part)
      if (seen.insert(c).second)
        if (auto i = rowOfCode(rows, std::string(1, c))) sum += rows[*i].fraction;
    for (char c : part) {
      LayoutCell cell{std::string(1, c), std::string(NoBackground), 0};
      // The first row that has this code and a colour decides; otherwise the cell keeps the "none"
      // background.
      for (const PolyRow& r : rows)
        if (r.code == cell.code && !r.color.empty()) {
          cell.color = r.color;
          break;
        }
      // A sum of zero would mean dividing by zero, so such cells keep the width 0. Otherwise the
      // width is the row's share of 100 pixels, rounded down.
      if (auto i = rowOfCode(rows, cell.code); i && sum > 0)
        cell.width = static_cast<int>(100.0 * (rows[*i].fraction / sum));
      p.cells.push_back(cell);
    }
    return p;
  };
  // Also true for a string that ends in its comma, which then shows one untitled page.
  if (right.empty()) {
    out.pages.push_back(page(left, ""));
  } else {
    out.pages.push_back(page(left, _("Left Page (1)")));
    out.pages.push_back(page(right, _("Right Page (2)")));
  }
  return out;
}

// ---- swatches ----

int swatchOutline(std::string_view swatch, const std::optional<std::string>& current) {
  // Equal lengths also keep the index below within both strings.
  if (!current || current->size() != swatch.size()) return 1;
  for (std::size_t i = 0; i < swatch.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(swatch[i])) != std::tolower(static_cast<unsigned char>((*current)[i])))
      return 1;
  return 3;
}

std::array<double, 3> swatchRgb(std::string_view color) {
  // White is the starting point: text of another form stays white, and a channel with a bad digit
  // stays at 1.
  std::array<double, 3> out{1, 1, 1};
  if (color.size() != 7 || color[0] != '#') return out;
  for (int i = 0; i < 3; ++i) {
    int hi = hexDigit(color[1 + 2 * i]), lo = hexDigit(color[2 + 2 * i]);
    // "#80FF00" gives 128 / 255, about 0.5, then 1 and 0.
    if (hi >= 0 && lo >= 0) out[i] = (hi * 16 + lo) / 255.0;
  }
  return out;
}

}  // namespace vellumix
