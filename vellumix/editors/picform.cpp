/*
 * Converts between the compact text stored for pictures, credits and sidebars and the separate
 * choices a form shows, and settles related questions of file names, anchors and map text. Several
 * functions come in pairs that must agree on the text form: splitPgpos with composePgpos, rowOf
 * with applyRow, parseCreditBox with creditBoxText, parseSbPosition with sbPositionCode. For the
 * page sketch, a position code passes through previewKey or getLocnKey to a key, through locCell
 * to a grid cell and through locCellRect to pixels. The functions keep no state between calls
 * beyond constant tables and compiled patterns. Only the category scan and the picture folder
 * functions touch the disk.
 */
#include "vellumix/editors/picform.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "markweft/errors.h"
#include "markweft/numtext.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/textdecode.h"
#include "markweft/usfmgenerate.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/picselect.h"
#include "vellumix/editors/picseries.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix::picform {
namespace {

using markweft::Regex;

// Case matters: a capital P is a page code, while a small p is the after-paragraph position.
bool isPageCode(std::string_view code) { return !code.empty() && (code[0] == 'P' || code[0] == 'F'); }
bool pageSized(std::string_view size) { return size == "page" || size == "full"; }

// "Number of" labels are shown untranslated, as the count field always was.
constexpr const char* ParagraphsLabel = "Number of\nparagraphs:";
constexpr const char* LinesLabel = "Number of\nlines:";

// The vertical positions of col and span pictures, in order (label, id).
const std::vector<ComboRow>& pgposTable() {
  // The order is also the order of the list on screen, and Top must stay first because
  // pgposOptions preselects entry 0 for col and span.
  static const std::vector<ComboRow> t = {{"t", "Top"},           {"b", "Bottom"},         {"B", "Below Notes"},
                                          {"h", "Before Verse"},  {"p", "After Paragraph"}, {"c", "Cutout"}};
  return t;
}

const std::vector<ComboRow>& horizTable() {
  // keptHoriz falls back to the first entry offered, so Left standing first makes it the fallback
  // choice.
  static const std::vector<ComboRow> t = {{"l", "Left"},  {"c", "Center"}, {"r", "Right"},
                                          {"i", "Inner"}, {"o", "Outer"},  {"-", "-"}};
  return t;
}

std::string countText(double n) { return f2s(n); }

}  // namespace

// ---- position codes ----

PgposForm splitPgpos(std::string_view codeIn, std::string_view rowSize) {
  // For example "pl3" gives vertical "p", horizontal "l", count 3 and size "col"; "Pt" gives "Pt",
  // "c", 0 and "page".
  std::string code(codeIn);
  PgposForm f;
  if (isPageCode(code)) {
    // Letter, then an optional horizontal and an optional vertical letter:
    // "Pct", "Pt" (centre left out), "Pl" (vertical centre left out), "P".
    // What follows them is no part of the position ("Ptc": the vertical t).
    static const Regex page(R"(([PF])([lcrio]?)([tcfb]?))");
    const auto m = page.match(code);  // (it always matches: the code opens with P or F)
    const std::string h = m->group(2), v = m->group(3);
    // The size letter stays in front of the vertical one so that the result equals an id of
    // pgposOptions: "Pl" gives "Pc" with horizontal "l".
    f.pgpos = m->group(1) + (v.empty() ? "c" : v);
    f.hpos = h.empty() ? "c" : h;
    f.size = code[0] == 'P' ? "page" : "full";
  } else {
    // A dash is the empty choice, which the form composes as no letter: the
    // default top, as an empty code.
    f.pgpos = code.empty() || code[0] == '-' ? "t" : code.substr(0, 1);
    // The horizontal choice is the letters after the vertical one; a count
    // after them is the count's, not part of the choice.
    std::size_t end = 1;
    while (end < code.size() && std::string_view("lcrio").find(code[end]) != std::string_view::npos) ++end;
    // The length test keeps substr(1) away from an empty code, where it would throw.
    f.hpos = code.size() > 1 ? code.substr(1, end - 1) : "";
    bool sideways = code.find_first_of("lr") != std::string::npos;
    f.size = sideways ? "col" : "span";
  }
  // This goes by the row's own size, not the size implied by the code, and overrides whatever
  // horizontal letter was read above.
  if (rowSize == "span") f.hpos = "-";
  // The count: what is left after the leading letters, cut to two decimals.
  std::size_t start = code.find_first_of("0123456789-.");
  if (start != std::string::npos) {
    auto n = markweft::parseFloat(code.substr(start));
    // Cut as the digits read (4.52 * 100 is 451.99… in binary); no count
    // reaches 100,000 lines, and beyond it two decimals are not kept exactly.
    if (n && std::isfinite(*n)) {
      const double v = std::clamp(*n, -99999.0, 99999.0);
      // The tiny nudge takes the sign of the value, so it always pushes away from zero: 451.99…
      // becomes 452 and gives 4.52, and -4.52 works the same way. A true third decimal is still
      // cut, 4.529 giving 4.52.
      f.nlines = std::trunc(v * 100 + std::copysign(1e-7, v)) / 100;
    }
  }
  return f;
}

// The steps depend on their order: dashes go first so that the page pattern can match, and centres
// are dropped only once the letters are reordered. "Pt" with "c" becomes "Ptc", then "Pct"; "Pc"
// with "l" becomes "Pcl", then "Plc", then "Pl".
std::string composePgpos(std::string_view vertical, std::string_view horizontal, double nlines) {
  std::string code = std::string(vertical) + std::string(horizontal);
  code.erase(std::remove(code.begin(), code.end(), '-'), code.end());
  static const Regex page(R"(([PF])([tcbf])([lcrio]))");
  if (auto m = page.fullmatch(code)) code = m->group(1) + m->group(3) + m->group(2);
  // Only page codes lose a trailing c; in a column code it may be the cutout itself or a centre
  // that has to stay, as in "pc". The size letter is never removed, so "Pcc" ends as "P".
  if (isPageCode(code))
    while (code.size() > 1 && code.back() == 'c') code.pop_back();
  // The comparison is with small letters, so a page code starting with P never receives a count.
  if (nlines != 0 && !code.empty() && (code[0] == 'p' || code[0] == 'c')) code += countText(nlines);
  return code;
}

// Rewrites "columns-size-code" step by step until it is one of the keys of locCell. With one
// column, "col" and "tl" run "1-col-tl", "1-tl", "1-t"; with two columns, "col" and "pl3" run
// "2-col-pl3", "2-col-p3", "2-col-p".
std::string getLocnKey(int columns, std::string_view size, std::string_view code) {
  std::string key = std::to_string(columns) + "-" + std::string(size) + "-" + std::string(code);
  // A page or full picture has one sketch whatever its letters and the column count, so the key
  // shrinks to the size word: "2-page-Pct" becomes "page".
  static const Regex pageKey(R"(^\d-(page|full)-.+)");
  if (auto m = pageKey.match(key)) key = m->group(1);
  static const Regex oneCol(R"(^1-(?:col|span)-)");
  key = oneCol.sub(key, "1-", 1);
  // Inner is sketched as left and outer as right. A single digit after the letter is put back by
  // the replacement, so that the count step below can remove it.
  static const Regex inner(R"(i(\d?)$)"), outer(R"(o(\d?)$)");
  key = inner.sub(key, "l\\1", 1);
  key = outer.sub(key, "r\\1", 1);
  static const Regex oneTb(R"(^1-([tb])[lcrio]$)");
  key = oneTb.sub(key, "1-\\1", 1);
  static const Regex afterPara(R"(^(1-p|2-col-p)[lcrio])");
  key = afterPara.sub(key, "\\1", 1);
  if (key == "2-col-h") key = "2-col-hc";
  else if (key == "2-col-c") key = "2-col-cl";
  else if (key == "1-c") key = "1-cl";
  // Takes the count off the end, with its sign and decimals: "2-col-cr1.5" becomes "2-col-cr". The
  // column number in front survives because the pattern is tied to the end.
  static const Regex count(R"(-?\d+(?:\.\d*)?$)");
  if (key.size() > 1) key = count.sub(key, "", 1);
  // Below Notes shares the sketch of Bottom: "2-span-B" becomes "2-span-b".
  std::replace(key.begin(), key.end(), 'B', 'b');
  return key;
}

std::pair<int, int> locCell(std::string_view key) {
  // The cells follow the sorted keys, eight to a row: the key at index n sits at column n % 8, row
  // n / 8. "2-span-b" has index 24 and so lies at (0, 3). The transparent comparator lets a
  // string_view be looked up without building a string.
  static const std::map<std::string, std::pair<int, int>, std::less<>> grid = {
      {"1", {0, 0}},        {"1-b", {1, 0}},      {"1-cl", {2, 0}},     {"1-cr", {3, 0}},     {"1-hc", {4, 0}},
      {"1-hl", {5, 0}},     {"1-hr", {6, 0}},     {"1-p", {7, 0}},      {"1-pa", {0, 1}},     {"1-pb", {1, 1}},
      {"1-t", {2, 1}},      {"2", {3, 1}},        {"2-col-bl", {4, 1}}, {"2-col-br", {5, 1}}, {"2-col-cl", {6, 1}},
      {"2-col-cr", {7, 1}}, {"2-col-hc", {0, 2}}, {"2-col-hl", {1, 2}}, {"2-col-hr", {2, 2}}, {"2-col-p", {3, 2}},
      {"2-col-pa", {4, 2}}, {"2-col-pb", {5, 2}}, {"2-col-tl", {6, 2}}, {"2-col-tr", {7, 2}}, {"2-span-b", {0, 3}},
      {"2-span-t", {1, 3}}, {"full", {2, 3}},     {"page", {3, 3}}};
  auto it = grid.find(key);
  return it == grid.end() ? std::make_pair(7, 3) : it->second;
}

CellRect locCellRect(std::pair<int, int> cell) {
  // Cells repeat every 212 pixels across and 201 down, starting at (14, 10). Cell (2, 3) begins at
  // x = 14 + 424 = 438 and y = 10 + 603 = 613.
  return {14 + 212 * cell.first, 10 + 201 * cell.second, 130, 180};
}

std::string previewKey(int columns, bool printed, std::string_view size, std::string_view code) {
  // Any column count other than 2 gets the one-column sketch.
  if (!printed) return columns == 2 ? "2" : "1";
  return getLocnKey(columns, size, code);
}

// ---- option lists ----

PgposChoices pgposOptions(std::string_view size, bool sidebar) {
  PgposChoices c;
  if (pageSized(size)) {
    std::vector<std::string> labels = {"Top", "Center", "Bottom"};
    if (sidebar) labels = {"Top", "Center", "Fill", "Bottom"};
    // The ids are the capital first letter of the size plus the small first letter of the English
    // label, "Pt" or "Ff". They are built before translation, so the interface language can't
    // change them.
    std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(size[0]))));
    for (const auto& l : labels)
      c.rows.push_back({letter + static_cast<char>(std::tolower(static_cast<unsigned char>(l[0]))), _(l)});
    // Center is at index 1 in both lists, with or without Fill.
    c.select = 1;
    return c;
  }
  for (const auto& r : pgposTable()) {
    // A span picture may only stand at the top, at the bottom or below the notes; the other sizes
    // get all positions except below the notes.
    bool offered = size == "span" ? (r.id == "t" || r.id == "b" || r.id == "B") : r.id != "B";
    if (offered) c.rows.push_back({r.id, _(r.text)});
  }
  return c;
}

std::vector<ComboRow> horizOptions(std::string_view size, std::string_view pgpos) {
  bool centre = pageSized(size) || pgpos == "h" || pgpos == "p";
  std::vector<ComboRow> rows;
  for (const auto& r : horizTable())
    if (r.id != "c" || centre) rows.push_back({r.id, r.id == "-" ? r.text : _(r.text)});
  return rows;
}

// When a change of size or vertical position withdraws the current choice, the first entry takes
// over: a "c" kept from a page picture becomes "l" for a column picture at the top.
std::string keptHoriz(const std::vector<ComboRow>& rows, const std::string& current) {
  for (const auto& r : rows)
    if (r.id == current) return current;
  return rows.empty() ? std::string() : rows.front().id;
}

CountField countField(std::string_view pgpos) {
  CountField f;
  if (pgpos == "p") {
    // The values are usable, label, decimals, step and page step, in the order of the CountField
    // members. Any position other than p and c leaves the field unusable and unlabelled.
    f = {true, ParagraphsLabel, 0, 1, 2};
  } else if (pgpos == "c") {
    f = {true, LinesLabel, 2, 0.1, 1};
  }
  return f;
}

// ---- the picture form ----

std::string normaliseAnchor(std::string_view text) {
  // The first four characters (code points) in capitals.
  std::size_t cut = 0;
  // Counts characters, not bytes: each pass takes one lead byte and then its UTF-8 continuation
  // bytes (10xxxxxx), so a character is never split.
  for (int n = 0; n < 4 && cut < text.size(); ++n) {
    ++cut;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  static const Regex cv(R"((\d+):(\d+))");
  // Only the text after the first four characters has its colon changed: "mat 3:16" becomes "MAT
  // 3.16".
  std::string s = markweft::upper(text.substr(0, cut)) + cv.sub(text.substr(cut), "\\1.\\2");
  // The first five characters stay as they are; the rest loses its blanks.
  std::size_t five = 0;
  // Five characters cover the blank after a four-character book code, as in "MATL 3.16", which
  // would be lost if blanks were removed everywhere.
  for (int n = 0; n < 5 && five < s.size(); ++n) {
    ++five;
    while (five < s.size() && (static_cast<unsigned char>(s[five]) & 0xC0) == 0x80) ++five;
  }
  std::string rest = s.substr(five);
  rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
  s = s.substr(0, five) + rest;
  static const Regex marker(R"(\\\+?[a-z0-9\-]+\*? )");
  return marker.sub(s, "");
}

std::string mediaLetters(bool p, bool a, bool w) {
  std::string m = std::string(p ? "p" : "") + (a ? "a" : "") + (w ? "w" : "");
  // The "x" keeps "no box ticked" apart from an empty text, which maskMedia reads as the series'
  // default.
  return m.empty() ? "x" : m;
}

MediaMask maskMedia(const std::string& seriesCode, const SeriesMedia& entry, const std::string& rowMedia) {
  MediaMask m;
  // The English tip is compared because the translated one need not read "Default".
  if (entry.tipEnglish == "Default")
    m.tooltip = _("Media permissions unknown\nfor this illustration");
  else
    m.tooltip = f_("Permission for {code} series:\n{tip}", {{"code", markweft::upperAscii(seriesCode)}, {"tip", entry.tip}});
  const std::string& shown = rowMedia.empty() ? entry.dflt : rowMedia;
  const char letters[3] = {'p', 'a', 'w'};
  for (int i = 0; i < 3; ++i) {
    // The limit decides whether a box can be changed and the shown letters whether it is ticked,
    // independently: with limit "pa" and media "pw", the w box is ticked but locked.
    m.sensitive[i] = entry.limit.find(letters[i]) != std::string::npos;
    m.on[i] = shown.find(letters[i]) != std::string::npos;
  }
  return m;
}

bool hasAutoCredit(std::string_view fname, const std::vector<std::string>& autoCreditCodes) {
  return findSeriesId(fname, autoCreditCodes).has_value();
}

// ---- editor rows ----

const std::vector<std::string>& rowFields() {
  // The order must match enum Column. The names also serve as the picture's field names in rowOf
  // and applyRow, so they can't be changed on this side alone.
  static const std::vector<std::string> f = {"anchor", "caption",  "src",       "size", "scale", "pgpos",
                                             "ref",    "alt",      "copy",      "mirror", "captionR", "disabled",
                                             "cleardest", "key",   "media",     "x-xetex"};
  return f;
}

// Returns a pointer into the row, so callers can read and write the column. applyRow dereferences
// the result unchecked: a name added to rowFields needs a line here or a skip there.
std::string* PicRow::text(std::string_view field) {
  if (field == "anchor") return &anchor;
  if (field == "caption") return &caption;
  if (field == "src") return &src;
  if (field == "size") return &size;
  if (field == "scale") return &scale;
  if (field == "pgpos") return &pgpos;
  if (field == "ref") return &ref;
  if (field == "alt") return &alt;
  if (field == "copy") return &copy;
  if (field == "mirror") return &mirror;
  if (field == "captionR") return &captionR;
  if (field == "key") return &key;
  if (field == "media") return &media;
  if (field == "x-xetex") return &xetex;
  return nullptr;
}

PicRow rowOf(const Picture& pic, const std::string& use, const std::string& allowed) {
  PicRow r;
  // Copies every text column as stored; the assignments below then replace those that the row
  // shows in another form.
  for (const auto& name : rowFields())
    if (std::string* t = r.text(name)) *t = pic.get(name);
  r.key = pic.key();
  auto scale = markweft::parseFloat(pic.get("scale"));
  // The picture stores a factor and the row shows percent: "0.5" becomes "50".
  r.scale = scale ? f2s(*scale * 100) : "100";
  r.cleardest = false;
  r.disabled = pic.flag("disabled");
  r.captionR = pic.get("captionR", pic.get("captionL"));
  std::string media = pic.get("media");
  if (media.empty()) {
    r.media = use;
  } else {
    r.media.clear();
    // Letters outside `allowed` are dropped in place: "paw" with "pa" allowed becomes "pa". The
    // result may be empty.
    for (char c : media)
      if (allowed.find(c) != std::string::npos) r.media += c;
  }
  return r;
}

void applyRow(const PicRow& row, Picture& pic) {
  // text() is not const, so the columns are read from a copy while the row passed in stays
  // untouched.
  PicRow copy = row;
  for (const auto& name : rowFields()) {
    if (name == "key" || name == "cleardest") continue;
    if (name == "disabled") {
      // A false flag is written only over an existing one, so an enabled picture does not gain a
      // "disabled" field.
      if (row.disabled || pic.has("disabled")) pic.set("disabled", markweft::Value(row.disabled));
      continue;
    }
    std::string value = *copy.text(name);
    if (name == "scale") {
      auto pct = markweft::parseFloat(value);
      // Undoes rowOf: "50" becomes 0.5, and a text that is no number counts as full size.
      value = f2s(pct ? *pct / 100 : 1.0);
    }
    // A field the picture never had stays absent while the row leaves it empty.
    if (value.empty() && !pic.has(name)) continue;
    // Emptying a field the picture already has stores the empty text instead of removing the
    // field.
    pic.set(name, markweft::Value(value));
  }
  if (row.cleardest) pic.erase("destfile");
}

// Selects the row that moved into the first deleted position, or the new last row if the end was
// deleted. Of 5 rows without 3 and 4, three are left and min(3, 2) selects row 2. The positions
// must be distinct, since their number is subtracted from the count.
std::optional<int> rowAfterDelete(int count, const std::vector<int>& deleted) {
  int left = count - static_cast<int>(deleted.size());
  if (left <= 0) return std::nullopt;
  if (deleted.empty()) return 0;
  int first = *std::min_element(deleted.begin(), deleted.end());
  return std::min(first, left - 1);
}

// ---- credits, sidebars and maps ----

std::optional<CreditBox> parseCreditBox(std::string_view textIn) {
  std::string text = textIn.empty() ? std::string("bl,0,None") : std::string(textIn);
  // Both commas are required, while the part before, between or after them may be empty.
  // "tr,90,None" splits into "t", "r", "90" and "None".
  static const Regex box(R"(([tcb]?)([lcrio]?),(-?9?0?|None),(\w*))");
  auto m = box.fullmatch(text);
  if (!m) return std::nullopt;
  return CreditBox{m->group(1), m->group(2), m->group(3), m->group(4)};
}

std::string creditBoxText(const CreditBox& b) {
  // Only an empty rotation turns into "0"; the word "None" is written back as it is.
  return b.vpos + b.hpos + "," + (b.rotation.empty() ? std::string("0") : b.rotation) + "," + b.style;
}

std::optional<SbPosition> parseSbPosition(std::string_view codeIn) {
  std::string code = codeIn.empty() ? std::string("t") : std::string(codeIn);
  SbPosition p;
  // The vertical letter is required here, unlike in splitPgpos, and sbPositionCode duly writes it
  // even for a centre. In "Pc" the optional horizontal group gives the c back, so it is read as
  // the vertical one and horizontal stays "-".
  static const Regex page(R"(([PF])([lcrio]?)([tcfb]))");
  if (auto m = page.fullmatch(code)) {
    p.size = m->group(1) == "F" ? "full" : "page";
    p.pgpos = m->group(1) + m->group(3);
    if (!m->group(2).empty()) p.hpos = m->group(2);
    return p;
  }
  static const Regex column(R"(([tbBhpc])([lcrio]?)(\d*(?:\.\d*)?))");
  auto m = column.fullmatch(code);
  if (!m) return std::nullopt;
  p.pgpos = m->group(1);
  if (!m->group(2).empty()) p.hpos = m->group(2);
  if (auto n = markweft::parseFloat(m->group(3))) p.count = *n;
  // The size stays unset, since a column code can't tell col from span; sbDialogSize settles it.
  return p;
}

std::string sbPositionCode(std::string_view pgposIn, std::string_view hpos, double count, bool countUsed) {
  std::string pgpos = pgposIn.empty() ? std::string("c") : std::string(pgposIn);
  std::string h = hpos == "-" ? std::string() : std::string(hpos);
  // Puts the horizontal letter between the two letters of the choice: "Pt" with "l" becomes "Plt".
  if (isPageCode(pgpos)) return pgpos.substr(0, 1) + h + pgpos.substr(1);
  return pgpos + h + (countUsed && count != 0 ? countText(count) : std::string());
}

std::string nextMapAnchor(const std::string& book, const std::function<bool(const std::string&)>& taken) {
  // The loop has no upper limit and ends only when `taken` answers false. Numbers run "01", "02"
  // and on to "100" without being cut.
  for (int n = 1;; ++n) {
    std::string num = std::to_string(n);
    if (num.size() < 2) num = "0" + num;
    std::string anchor = book + " map" + num;
    if (!taken(anchor)) return anchor;
  }
}

std::vector<std::string> mapUsfmLines(const std::string& anchor, const std::string& caption) {
  // The id is what follows the first blank, "map01" from "FRT map01". An anchor without a blank
  // gives an empty id; it is tested for because npos + 1 wraps to 0 and would take the whole
  // anchor.
  std::string id = anchor.substr(std::min(anchor.size(), anchor.find(' ') == std::string::npos
                                                            ? anchor.size()
                                                            : anchor.find(' ') + 1));
  // A line break would end the milestone's line: attribute values hold none.
  std::string rem = caption;
  std::replace_if(rem.begin(), rem.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return {"\\pb", "\\zfiga |id=\"" + markweft::attribescaped(id) + "\" rem=\"" + markweft::attribescaped(rem) + "\"\\*"};
}

std::string mapBookText(const std::optional<std::string>& existing, const std::string& book,
                        const std::vector<std::string>& lines) {
  std::string body = markweft::join(lines, "\n");
  // A present but empty text still counts as an existing book and gets no header. The break in
  // front starts the new lines on a line of their own even if the text doesn't end with one.
  if (existing) return *existing + "\n" + body + "\n";
  return "\\id " + book + " Maps index\n\\h Maps\n\\toc3 Maps\n\\mt1 Maps\n" + body + "\n";
}

std::string removeBookFromList(std::string_view list, std::string_view book) {
  Regex one("\\s?" + Regex::escape(book) + "\\s?");
  // The blank put in keeps the neighbours apart: "GEN EXO LEV" without EXO becomes "GEN LEV". At
  // either end of the list it is stripped below.
  std::string s = one.sub(list, " ");
  return std::string(markweft::strip(s));
}

CategoryScan scanCategories(const std::vector<std::filesystem::path>& files) {
  CategoryScan scan;
  std::set<std::string> names;
  static const Regex cat(R"(\\cat\s+(.*?)\\cat\*)");
  for (const auto& f : files) {
    std::string bytes;
    try {
      bytes = markweft::readFileBytes(f.string());
    } catch (const std::exception& e) {
      scan.problems.emplace_back(f, e.what());
      continue;
    }
    // The whole file is checked before anything is matched, so a file with one bad byte
    // contributes no names at all.
    if (auto bad = markweft::firstBadUtf8(bytes)) {
      auto at = markweft::placeOfByte(bytes, *bad);
      scan.problems.emplace_back(f, f_("line {l}, column {c}: not UTF-8",
                                       {{"l", std::to_string(at.line)}, {"c", std::to_string(at.column)}}));
      continue;
    }
    // The split by lines keeps a category on one line; the white space in the pattern could
    // otherwise match a line break.
    for (const auto& line : markweft::split(bytes, "\n"))
      for (const auto& m : cat.findall(line)) {
        std::string name(markweft::strip(m.group(1)));
        if (!name.empty()) names.insert(name);
      }
  }
  scan.names.assign(names.begin(), names.end());
  return scan;
}

std::string sbDialogSize(const std::optional<std::string>& codeSize, const std::string& shown) {
  if (codeSize) return *codeSize;
  return shown == "col" || shown == "span" ? shown : std::string("col");
}

// ---- pictures from an image set and the caption refresh ----

std::optional<FieldList> pickedPicture(const std::string& id, const std::optional<std::string>& ref,
                                       const std::string& title, const markweft::EnvPtr& refEnv) {
  if (!ref) return std::nullopt;
  std::shared_ptr<TagableRef> r;
  try {
    markweft::RefList list(*ref, tagableOptions());
    if (list.empty()) return std::nullopt;
    auto first = list.first();
    if (!first) return std::nullopt;
    // Works on a copy, since the verse may be filled in below.
    r = std::make_shared<TagableRef>(*first);
  } catch (const markweft::Error&) {
    return std::nullopt;
  }
  if (!r->book || !r->chapter) return std::nullopt;
  if (!r->verse || *r->verse == 0) {
    int n = r->numverses();
    // With a whole chapter of 31 verses this gives 31 / 2 + 1 = 16, about the middle. The subverse
    // is cleared because it belonged to the verse being replaced.
    r->verse = n / 2 + 1;
    r->subverse.reset();
  }
  // Written after the verse is settled, so the text names the same verse as the anchor.
  std::string refText = refEnv ? r->str({.env = refEnv}) : r->str();
  return FieldList{{"anchor", *r->book + " " + std::to_string(*r->chapter) + "." + std::to_string(*r->verse)},
                   {"src", id + ".jpg"},
                   {"ref", refText},
                   {"alt", title},
                   {"size", "col"},
                   {"pgpos", "tl"}};
}

std::string refreshKey(const Picture& pic) {
  std::string anchor = pic.get("anchor");
  std::size_t blank = anchor.find(' ');
  std::string place = blank == std::string::npos ? std::string() : anchor.substr(blank + 1);
  // Three characters of the anchor drop a column letter, so "GENL 1.5" and "GEN 1.5" with the same
  // image give one key.
  return anchor.substr(0, 3) + " " + place + "|" + newBase(pic.get("src"));
}

int keepUnmatched(const std::vector<const Picture*>& before, Piclist& after) {
  std::set<std::string> known;
  for (const Picture* p : std::as_const(after).get_pics()) known.insert(refreshKey(*p));
  int added = 0;
  for (const Picture* p : before) {
    // insert both tests and records the key, so of several pictures in `before` with the same key
    // only the first is added. Null entries are passed over.
    if (!p || !known.insert(refreshKey(*p)).second) continue;
    after.set(p->copy());
    ++added;
  }
  return added;
}

// ---- a picture file chosen from anywhere ----

std::filesystem::path projectPictureFolder(const std::filesystem::path& prjdir) {
  for (const char* sub : {"figures", "Figures", "FIGURES"})
    if (markweft::isDir(prjdir / sub)) return prjdir / sub;
  return prjdir / "figures";
}

namespace {

// Whether two existing files hold the same bytes (one file counts too).
bool sameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The cheap tests come first, and the contents are read only if the sizes agree. Any error
  // counts as "different", so an unreadable file is never taken for a match.
  if (markweft::sameFile(a, b)) return true;
  std::error_code ec;
  auto sa = std::filesystem::file_size(a, ec);
  if (ec) return false;
  auto sb = std::filesystem::file_size(b, ec);
  if (ec || sa != sb) return false;
  try {
    return markweft::readFileBytes(a.string()) == markweft::readFileBytes(b.string());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// A name is accepted only if `finds` leads to a file with the same bytes as the chosen one, since
// being in the folder does not make a file the one the search prefers. `copy` is set only when
// this call made the file, and `problem` only on failure.
AdoptedPicture adoptPictureFile(
    const std::filesystem::path& chosen, const std::filesystem::path& folder,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& finds) {
  namespace fs = std::filesystem;
  const std::string own = chosen.filename().string();
  auto takes = [&](const std::string& name, const fs::path& file) {
    std::optional<fs::path> found = finds(name);
    return found && sameBytes(*found, file);
  };
  if (takes(own, chosen)) return {own};
  const std::string stem = chosen.stem().string(), ext = chosen.extension().string();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The folder's existence decides, not the error code, which serves only to explain a failure.
  if (!markweft::isDir(folder))
    return {own, std::nullopt, "the folder " + folder.string() + " cannot be made" + (ec ? ": " + ec.message() : "")};
  std::string why;
  for (int n = 1; n < 100; ++n) {
    // The first try uses the file's own name, then "map.jpg" becomes "map-2.jpg" and so on up to
    // "map-99.jpg".
    const std::string name = n == 1 ? own : stem + "-" + std::to_string(n) + ext;
    const fs::path target = folder / name;
    // exists() follows links and is false for a broken one, so links are tested separately to keep
    // such a name from counting as free.
    if (fs::exists(target, ec) || fs::is_symlink(target, ec)) {
      // An identical file already in the folder is reused, so choosing the same picture again
      // makes no second copy.
      if (sameBytes(target, chosen) && takes(name, target)) return {name};
      continue;
    }
    fs::copy_file(chosen, target, ec);
    if (ec) return {own, std::nullopt, "it cannot be copied to " + target.string() + ": " + ec.message()};
    if (takes(name, target)) return {name, target};
    // Another file of the same picture name is preferred over the copy.
    fs::remove(target, ec);
  }
  return {own, std::nullopt, "no free file name for it in " + folder.string()};
}

}  // namespace vellumix::picform
