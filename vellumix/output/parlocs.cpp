// Reading the paragraph-location file is one pass of a state machine over
// its records (readParlocs); every record's fields are read and checked
// before the model is touched, so a record that fails leaves the model as
// it was and is skipped with a warning.  Rectangles are shared between the
// open-rectangle cursor and their entry, hence the shared pointers.
#include "vellumix/output/parlocs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <limits>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_books.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.output.parlocs"); }

// An inch holds 72.27 TeX points but 72 PDF points, so 1pt is about 0.9963 of the unit used
// throughout the model.
constexpr double kBpPerPt = 72.0 / 72.27;
// The depth of a paragraph's last line as a part of its line spacing, in
// the short end record.
constexpr double kLastLineDepth = 0.3;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The result is a view into the caller's text and is valid no longer than that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Size of one unit in PDF points; nullopt for a word that is no unit.
std::optional<double> unitSize(std::string_view u) {
  static const std::pair<std::string_view, double> units[] = {
      {"pt", kBpPerPt},
      {"bp", 1.0},
      {"in", 72.0},
      {"mm", 72.0 / 25.4},
      {"cm", 72.0 / 2.54},
      {"pc", 12 * kBpPerPt},
      {"dd", 1238.0 / 1157 * kBpPerPt},
      {"cc", 12 * 1238.0 / 1157 * kBpPerPt},
      {"sp", kBpPerPt / 65536},
  };
  for (auto& [name, size] : units)
    if (name == u) return size;
  return std::nullopt;
}

// Being noreturn, it lets readpts call it in a branch that sets no result without leaving a path
// on which the result is unset.
[[noreturn]] void notDimension(std::string_view text) {
  throw InvalidValueError("Not a dimension: '" + std::string(text) + "'");
}

bool startsWithGlue(std::string_view s) { return s.rfind("plus", 0) == 0 || s.rfind("minus", 0) == 0; }

// A whole integer with optional sign and surrounding blanks.
int toInt(std::string_view text) {
  auto s = trim(text);
  // std::from_chars takes a minus sign but refuses a plus, so the plus has to go first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, so "12a" fails as a whole instead of giving
  // 12. A number too large for an int fails through the error code.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size())
    throw InvalidValueError("Not an integer: '" + std::string(text) + "'");
  return v;
}

// One record of the file: name (without the backslash) and fields.
struct Record {
  std::string name;
  std::vector<std::string> fields;
  const std::string& at(std::size_t i) const {
    // A short record surfaces as the same exception as a malformed number, so readParlocs skips
    // both in one place.
    if (i >= fields.size())
      throw InvalidValueError("\\" + name + " needs at least " + std::to_string(i + 1) + " fields");
    return fields[i];
  }
  double dim(std::size_t i) const { return readpts(at(i)); }
  int integer(std::size_t i) const { return toInt(at(i)); }
};

// A record line: "\@" name "{" ... last "}" then only blanks.
std::optional<Record> parseRecord(std::string_view line) {
  if (line.size() < 3 || line[0] != '\\' || line[1] != '@') return std::nullopt;
  // Starting at 1 drops the backslash but keeps the "@", which is why apply compares with names
  // such as "@pgstart".
  std::size_t i = 1;
  while (i < line.size() && (isAlpha(line[i]) || line[i] == '@')) ++i;
  Record r{std::string(line.substr(1, i - 1)), {}};
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '{') return std::nullopt;
  // Taking the last closing brace leaves braces inside a field alone. The check that follows
  // allows a carriage return after it, since the file is read in binary mode.
  auto close = line.rfind('}');
  if (close == std::string_view::npos || close < i) return std::nullopt;
  for (auto c : line.substr(close + 1))
    if (c != ' ' && c != '\r') return std::nullopt;
  auto body = line.substr(i + 1, close - i - 1);
  std::size_t start = 0;
  // Cuts at each "}{" and keeps empty fields: "{a}{}{b}" gives "a", "" and "b". The piece after
  // the last cut is added below, so a record has at least one field.
  for (;;) {
    auto sep = body.find("}{", start);
    if (sep == std::string_view::npos) break;
    r.fields.emplace_back(body.substr(start, sep - start));
    start = sep + 2;
  }
  r.fields.emplace_back(body.substr(start));
  return r;
}

// The file's lines with their numbers, and a store of held-back lines that
// is delivered first once replay starts (right-to-left column order).
class ParlocLinesIterator {
 public:
  struct Line {
    std::string text;
    int number = 0;
    bool replayed = false;
  };
  // Reads the whole file at once, which lets collectuntil run ahead of the reader. A file that
  // cannot be opened gives no lines and no error.
  explicit ParlocLinesIterator(const std::filesystem::path& fname) {
    std::ifstream in(fname, std::ios::binary);
    std::string s;
    int n = 0;
    // UTF-8 as XeTeX writes it; a byte that decodes to nothing is dropped.
    while (std::getline(in, s)) lines_.push_back({markweft::decodeUtf8(s, markweft::DecodeErrorMode::Ignore), ++n, false});
  }
  // Held-back lines come first while a replay runs; the file then goes on from where collectuntil
  // stopped. Replay ends with the last held line.
  std::optional<Line> next() {
    if (replaying_ && !store_.empty()) {
      auto l = store_.front();
      store_.pop_front();
      if (store_.empty()) replaying_ = false;
      // The mark keeps colstart from holding the same column back again, which would repeat
      // without end. The original line number stays, so warnings still point into the file.
      l.replayed = true;
      return l;
    }
    replaying_ = false;
    if (pos_ >= lines_.size()) return std::nullopt;
    return lines_[pos_++];
  }
  // Moves file lines into the store after `first`, up to and including the
  // first line that begins with `limit`.
  void collectuntil(std::string_view limit, const Line& first) {
    // The column's own start line goes in first, because the replay has to open the column again.
    // If no line begins with the limit, the rest of the file is held.
    store_ = {first};
    while (pos_ < lines_.size()) {
      auto& l = lines_[pos_++];
      store_.push_back(l);
      if (l.text.rfind(limit, 0) == 0) break;
    }
  }
  void startreplay() {
    if (!store_.empty()) replaying_ = true;
  }

 private:
  std::vector<Line> lines_;
  std::size_t pos_ = 0;
  std::deque<Line> store_;
  bool replaying_ = false;
};

// The reader's state between records.
struct Reader {
  Reader(Paragraphs& m, bool r) : model(m), rtl(r) {}
  Paragraphs& model;
  bool rtl;
  // The open paragraph of each column code. A null entry means that none is open, and a paragraph
  // stays here across column and page breaks until its length record arrives.
  std::map<std::string, std::shared_ptr<ParInfo>> currps{{"L", nullptr}};
  // The rectangle being filled. Its entry holds the same object, so writing the end coordinates
  // here completes the entry's rectangle too.
  RectPtr currr;
  std::shared_ptr<FigInfo> currfig;
  // The paragraph last started or ended under whichever code; picstop uses it to resume text below
  // a picture.
  std::shared_ptr<ParInfo> currp;
  std::string polycol = "L";
  std::map<std::string, int> colcount{{"L", -1}};
  std::map<std::string, ColInfo> colinfos;
  int page = 0;
  double pagewidth = 0;
  // Bottom of the last paragraph ended in this column, as a ceiling for the next one. 0 means
  // there is no ceiling, so each new column or picture resets it.
  double lastyend = 0;
  bool endpar = true;
  bool inpage = false;

  // Null between a column's stop and the next start, when no width is known; callers have to
  // handle that.
  const ColInfo* geometry() const {
    auto it = colinfos.find(polycol);
    return it == colinfos.end() ? nullptr : &it->second;
  }
  std::shared_ptr<ParInfo> current() const {
    auto it = currps.find(polycol);
    return it == currps.end() ? nullptr : it->second;
  }
  RectPtr newRect(double x, double y) {
    auto r = std::make_shared<ParRect>();
    r->pagenum = page;
    r->col = colcount[polycol];
    r->xstart = x;
    r->ystart = y;
    return r;
  }
  // The lines of a rectangle; 0 when the count is no whole number an int
  // holds (a damaged record: a height of many pages over a tiny skip).
  static int linesOf(const ParRect& r, double baseline) {
    // Written as a negated comparison so that a NaN is turned away along with zero and negative
    // spacings.
    if (!(baseline > 0)) return 0;
    // The y axis points up, so the top is the larger value: from 700 down to 640 at a spacing of
    // 12 gives 5 lines. A fraction is cut off.
    const double n = (r.ystart - r.yend) / baseline;
    return std::abs(n) < std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
  }
  static ColInfo readCol(const Record& r) {
    return {r.dim(0), r.dim(1), r.dim(2), r.dim(3), r.dim(4)};
  }

  void pgstart(const Record& r) {
    int folio = r.integer(0);
    double w = 0, h = 0;
    if (r.fields.size() >= 4) w = r.dim(2), h = r.dim(3);
    ++page;
    // emplace leaves an existing key alone, so a repeated folio keeps its first page, while
    // pnumorder gets one item per page.
    model.pnums.emplace(folio, page);
    model.pnumorder.push_back(folio);
    pagewidth = w;
    // The number of entries read so far is the place of the page's first entry in reading order.
    // window depends on one item per page here.
    model.pindex.push_back(model.entries.size());
    model.pheights.push_back(h);
    inpage = true;
    lastyend = 0;
    // One below zero, so that the increment at a column start makes a known code's first column on
    // the page number 0.
    for (auto& [code, n] : colcount) n = -1;
  }

  // False when the column is held back for replay.
  bool colstart(const Record& r, const ParlocLinesIterator::Line& line, ParlocLinesIterator& it) {
    if (r.fields.size() != 5) throw InvalidValueError("\\@colstart needs exactly 5 fields");
    auto g = readCol(r);
    // In a right-to-left book a column wholly in the left half waits until the other one is read.
    // At page width 600, a column from 50 to 250 is held, as 500 is less than 600.
    if (rtl && !line.replayed &&
        ((pagewidth == 0 && g.topx > g.width) || 2 * (g.topx + g.width) < pagewidth)) {
      it.collectuntil("\\@colstop", line);
      return false;
    }
    colinfos[polycol] = g;
    auto c = colcount.find(polycol);
    colcount[polycol] = (c == colcount.end() ? 0 : c->second) + 1;
    if (auto p = current()) {
      // An end of 0 marks a rectangle that was opened but not closed. It is dropped, since the
      // paragraph goes on in the rectangle made for this column.
      if (currr && currr->yend == 0 && !p->rects.empty()) p->rects.pop_back();
      currr = newRect(g.topx, g.topy);
      p->rects.push_back(currr);
    }
    lastyend = 0;
    return true;
  }

  void colstop(const Record& r, ParlocLinesIterator& it) {
    double x = r.dim(0), y = r.dim(1);
    if (currr) {
      auto g = geometry();
      currr->xend = g ? g->topx + g->width : x;
      currr->yend = y;
      if (auto p = current()) currr->lines = linesOf(*currr, p->baseline);
      // Only the cursor is cleared. The paragraph stays current, so the next column start gives it
      // a further rectangle.
      currr = nullptr;
    }
    colinfos.erase(polycol);
    // Releases a column held back by colstart now that its neighbour is complete; without held
    // lines it has no effect.
    it.startreplay();
    lastyend = 0;
  }

  void parstart(Record r) {
    // The five-field form lacks the leading reference. An empty one moves the rest into place, so
    // spacing and height are at 3 and 5 in both forms.
    if (r.fields.size() == 5) r.fields.insert(r.fields.begin(), "");
    double baseline = r.dim(3), y = r.dim(5);
    auto g = geometry();
    if (currr) {
      if (g) currr->xend = g->topx;
      currr->yend = y;
      currr = nullptr;
    }
    auto p = std::make_shared<ParInfo>();
    p->ref = r.at(0);
    p->partype = r.at(1);
    p->mrk = r.at(2);
    p->baseline = baseline;
    p->glot = polycol;
    p->page = page;
    if (g) {
      // The top is one line spacing above the baseline, but not above the bottom of the paragraph
      // before: for y 500, spacing 14 and a last bottom of 510 it is 510, not 514. Without a last
      // bottom the huge number lifts the limit.
      currr = newRect(g->topx, std::min(y + baseline, lastyend == 0 ? 1000000.0 : lastyend));
      p->rects.push_back(currr);
    }
    currps[polycol] = p;
    currp = p;
    model.entries.push_back(p);
  }

  // The short start record: the start record without its unread field.
  void shortParstart(Record r) {
    // Checked before the insertion: a shorter record would otherwise grow to five fields and be
    // taken by parstart for the form without a reference.
    if (r.fields.size() < 5) throw InvalidValueError("\\@ps needs at least 5 fields");
    r.fields.insert(r.fields.begin() + 4, "0");
    parstart(std::move(r));
  }

  void parend(const Record& r) {
    auto p = current();
    if (!p || p->rects.empty()) return;
    std::optional<int> badness;
    double endx, bottom;
    // Two fields are end x and bottom; from three on a badness comes first. A fourth is a depth
    // below the given height: 300 with depth 3 ends at 297.
    if (r.fields.size() >= 3) {
      badness = r.integer(0);
      endx = r.dim(1);
      bottom = r.dim(2);
      if (r.fields.size() >= 4) bottom -= r.dim(3);
    } else {
      endx = r.dim(0);
      bottom = r.dim(1);
    }
    endParagraph(*p, endx, bottom, badness);
  }

  // The last line of paragraph p (the code's current one, with rectangles)
  // ends at endx, its bottom at `bottom`.
  void endParagraph(ParInfo& p, double endx, double bottom, std::optional<int> badness) {
    // After a column stop the cursor is empty, so the end goes to the paragraph's last rectangle.
    if (!currr) currr = p.rects.back();
    auto g = geometry();
    if (!g) return;
    currr->xend = g->topx + g->width;
    if (badness) p.badness = *badness;
    currr->yend = bottom;
    // The share of the column width that the last line fills: ending at 150 in a column from 50
    // that is 200 wide gives 0.5. The rectangle itself still spans the full width.
    p.lastwidth = g->width > 0 ? (endx - g->topx) / g->width : 0.0;
    lastyend = bottom;
    currr->lines = linesOf(*currr, p.baseline);
    // Lets the length record through: endedParagraph gives nothing until an end has been seen, and
    // lengthOf clears the flag again.
    endpar = true;
  }

  // The paragraph that a length record is for: the current one, when a
  // paragraph has just ended on a page (without one, the end is forgotten).
  std::shared_ptr<ParInfo> endedParagraph() {
    if (!(endpar && inpage)) return nullptr;
    auto p = current();
    if (!p) {
      endpar = false;
      currp = nullptr;
    }
    return p;
  }

  void parlen(const Record& r) {
    auto p = endedParagraph();
    if (!p) return;
    const auto& ref = r.at(0);
    int num = r.integer(1), nlines = r.integer(2);
    lengthOf(p, ref, num, nlines);
  }

  // The current paragraph p ends in `ref`, number num, nlines lines long.
  void lengthOf(const std::shared_ptr<ParInfo>& p, std::string ref, int num, int nlines) {
    endpar = false;
    currp = p;
    // This has to come before the numbering, because the search below compares the reference set
    // here.
    if (ref.find("k.") != std::string::npos) p->ref = ref;
    p->lastref = std::move(ref);
    p->parnum = num;
    auto self = std::find(model.entries.rbegin(), model.entries.rend(), p);
    // Goes back from p to the nearest earlier paragraph of the same column code, passing over
    // figures and other codes. If it has the same reference, p takes its number plus one instead
    // of the record's: after number 1 comes 2. Only that one neighbour counts.
    for (auto it = self == model.entries.rend() ? self : std::next(self); it != model.entries.rend(); ++it) {
      auto q = std::dynamic_pointer_cast<ParInfo>(*it);
      if (!q || q->glot != p->glot) continue;
      if (q->ref == p->ref) p->parnum = q->parnum.value_or(0) + 1;
      break;
    }
    p->lines = nlines;
    // With no current paragraph, the next column start adds no stray rectangle to the finished
    // one.
    currps[polycol] = nullptr;
    currr = nullptr;
  }

  // The short end record, the end and the length record in one: {end x}
  // {y}{ref it started in}{number}{lines}{marker}{ref it ends in, empty
  // when the same}.  The bottom of the last line lies .3 of the line
  // spacing below its baseline, the depth the package allows a column's
  // last line.
  void shortParend(const Record& r) {
    double endx = r.dim(0), y = r.dim(1);
    int num = r.integer(3), nlines = r.integer(4);
    std::string endref = r.fields.size() > 6 ? r.fields[6] : std::string();
    // Must run before endedParagraph, which tests the flag set here. With y 500 and a spacing of
    // 12 the bottom is 496.4. This record has no badness, so the paragraph's value is left as it
    // is.
    if (auto p = current(); p && !p->rects.empty()) endParagraph(*p, endx, y - kLastLineDepth * p->baseline, std::nullopt);
    auto p = endedParagraph();
    if (!p) return;
    lengthOf(p, endref.empty() ? p->ref : std::move(endref), num, nlines);
  }

  void polyColstart(const Record& r) {
    auto g = readCol(r);
    const auto& code = r.at(5);
    // From here on geometry, current paragraph and column count are those of this code, until
    // another such record switches it.
    polycol = code;
    colinfos[code] = g;
    auto c = colcount.find(code);
    colcount[code] = (c == colcount.end() ? 0 : c->second) + 1;
    currps.try_emplace(code, nullptr);
    if (auto p = current()) {
      currr = newRect(g.topx, g.topy);
      p->rects.push_back(currr);
    }
  }

  void picstart(const Record& r) {
    auto g = geometry();
    double x = g ? g->topx : r.dim(2);
    double top = r.dim(3);
    // Text above the picture ends at the picture's top; the cursor then moves to the figure's own
    // rectangle.
    if (currr) {
      currr->yend = top;
      currr->xend = x;
    }
    auto f = std::make_shared<FigInfo>();
    f->ref = r.at(0);
    f->src = r.at(1);
    f->pagenum = page;
    f->page = page;
    currr = newRect(x, top);
    f->rects.push_back(currr);
    currfig = f;
    model.entries.push_back(f);
    lastyend = 0;
  }

  void picstop(const Record& r) {
    double w = r.dim(2), h = r.dim(3);
    currfig = nullptr;
    if (!currr) return;
    currr->xend = currr->xstart + w;
    currr->yend = currr->ystart - h;
    if (currp) {
      // Text goes on below the picture. An end x above 0 means the paragraph's last rectangle is
      // closed, so a new one starts at the picture's bottom; otherwise the open one is moved
      // there, which avoids an empty rectangle above the picture.
      if (currp->rects.empty() || currp->rects.back()->xend > 0) {
        auto nr = newRect(currr->xstart, currr->yend);
        currp->rects.push_back(nr);
        currr = nr;
      } else {
        auto& last = currp->rects.back();
        last->xstart = currr->xstart;
        last->ystart = currr->yend;
        currr = last;
      }
    } else {
      currr = nullptr;
    }
    lastyend = 0;
  }

  void picsize(const Record& r) {
    // Takes effect only between a picture's start and stop, since picstop forgets the figure.
    if (r.fields.size() < 4 || !currfig) return;
    currfig->size = {r.dim(2), r.dim(3)};
    currfig->wide = r.fields[0] == "width";
    currfig->limit = r.fields[1] == "heightlimit";
  }

  void apply(const Record& r, const ParlocLinesIterator::Line& line, ParlocLinesIterator& it) {
    // A record with another name passes without effect or warning, so the file may hold records
    // this reader does not use.
    const auto& n = r.name;
    if (n == "@pgstart") pgstart(r);
    else if (n == "@parpageend") inpage = false;
    else if (n == "@colstart") colstart(r, line, it);
    else if (n == "@colstop" || n == "@Poly@colstop") colstop(r, it);
    else if (n == "@Poly@colstart") polyColstart(r);
    else if (n == "@parstart") parstart(r);
    else if (n == "@parend") parend(r);
    else if (n == "@parlen") parlen(r);
    else if (n == "@ps") shortParstart(r);
    else if (n == "@pe") shortParend(r);
    else if (n == "@parpicstart") picstart(r);
    else if (n == "@parpicstop") picstop(r);
    else if (n == "@parpicsize") picsize(r);
  }
};

using SortKey = std::tuple<int, RefKey, int>;

SortKey sortKey(const Entry& e) {
  // The page of the last rectangle counts, so a paragraph that runs from page 3 to 4 sorts with
  // page 4. An entry without rectangles falls back on the page it started on.
  int page = e.rects.empty() ? e.page : e.rects.back()->pagenum;
  int num = 0;
  if (auto p = dynamic_cast<const ParInfo*>(&e)) num = p->parnum.value_or(0);
  return {page, refSort(e.ref), num};
}

}  // namespace

double readpts(std::string_view text, std::optional<double> em) {
  auto s = trim(text);
  std::string_view num = s;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digitsStart = i;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  // Without a digit or point after the sign there is no number. Past this check the text is not
  // empty, so reading its first character for the sign is sound.
  if (i == digitsStart) notDimension(text);
  num = s.substr(digitsStart, i - digitsStart);
  double v = 0;
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  // The scan lets several points through, but the conversion stops at the second, so "1.2.3" is
  // refused here.
  if (ec != std::errc() || p != num.data() + num.size()) notDimension(text);
  if (s[0] == '-') v = -v;
  auto rest = s.substr(i);
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  double result;
  if (rest.empty() || startsWithGlue(rest)) {
    // 65536 scaled points make one TeX point, so a bare 65536 gives about 0.9963.
    result = v / 65536 * kBpPerPt;  // a bare number counts scaled points
  } else {
    if (rest.size() < 2) notDimension(text);
    auto unit = rest.substr(0, 2);
    rest.remove_prefix(2);
    // A unit is exactly two letters: "12ptx" is refused, while "12ptplus 1pt" passes because
    // stretch may follow directly. The stretch is not added to the result.
    if (!rest.empty() && isAlpha(rest.front()) && !startsWithGlue(rest)) notDimension(text);
    if (unit == "em") {
      // The size of an em depends on the font, so the caller must supply it. Record::dim does not,
      // and a record measured in em is skipped.
      if (!em) notDimension(text);
      result = v * *em;
    } else if (auto size = unitSize(unit)) {
      result = v * *size;
    } else {
      notDimension(text);
    }
  }
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && !startsWithGlue(rest)) notDimension(text);
  return result;
}

// Destinations are not compared, so a rectangle stays equal to its copy after load_page has filled
// them in.
bool ParRect::operator==(const ParRect& o) const {
  return pagenum == o.pagenum && col == o.col && xstart == o.xstart && ystart == o.ystart && xend == o.xend &&
         yend == o.yend && tspace == o.tspace && nspace == o.nspace && lines == o.lines;
}

std::string ParInfo::pid() const { return ref + "[" + (parnum ? std::to_string(*parnum) : "") + "]"; }

void Paragraphs::readParlocs(const std::filesystem::path& fname, bool rtl) {
  // All lists are emptied first, destinations included, so an empty path leaves an empty model
  // rather than the previous one.
  entries.clear();
  pindex.clear();
  pnums.clear();
  pnumorder.clear();
  pheights.clear();
  dests.clear();
  if (fname.empty()) return;
  ParlocLinesIterator lines(fname);
  Reader reader(*this, rtl);
  while (auto line = lines.next()) {
    auto rec = parseRecord(line->text);
    if (!rec) continue;
    MW_LOG(logger(), 5, "parloc " + line->text);
    try {
      reader.apply(*rec, *line, lines);
    } catch (const InvalidValueError& e) {
      MW_WARNING(logger(), fname.string() + ":" + std::to_string(line->number) + ": record skipped: " + e.what());
    }
  }
  // Each key is made once: a reference's sort key costs a pattern match.
  std::vector<std::pair<SortKey, EntryPtr>> keyed;
  keyed.reserve(entries.size());
  // std::move on its own moves nothing, so the key is made from a live entry before the pointer is
  // taken over.
  for (auto& e : entries) keyed.emplace_back(sortKey(*e), std::move(e));
  // Compares keys alone: entries with equal keys stay in reading order, and the pointers have no
  // say in it.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
  MW_LOG(logger(), 7, "parlocs: " + std::to_string(entries.size()) + " entries on " +
                          std::to_string(numPages()) + " pages");
}

std::pair<std::size_t, std::size_t> Paragraphs::window(int p) const {
  // The page starts were counted in reading order, before the sort. Two entries more on each side
  // also take in neighbours such as a paragraph that began on the page before. The page must be in
  // range, which pageRects checks.
  std::size_t lo = pindex[p - 1] >= 2 ? pindex[p - 1] - 2 : 0;
  std::size_t hi = p < numPages() ? std::min(pindex[p] + 2, entries.size()) : entries.size();
  return {std::min(lo, entries.size()), hi};
}

std::vector<std::pair<EntryPtr, RectPtr>> Paragraphs::pageRects(int p) const {
  std::vector<std::pair<EntryPtr, RectPtr>> out;
  if (p < 1 || p > numPages()) return out;
  auto [lo, hi] = window(p);
  for (auto i = lo; i < hi; ++i)
    for (auto& r : entries[i]->rects)
      if (r->pagenum == p) out.emplace_back(entries[i], r);
  return out;
}

std::vector<ParaRect> Paragraphs::getParas(int pnum, bool inclast) const {
  std::vector<ParaRect> out;
  if (pnum < 1 || pnum > numPages()) return out;
  if (inclast && pnum > 1 && !entries.empty()) {
    auto start = std::min(pindex[pnum - 1], entries.size() - 1);
    // Walks back from this page's start to the nearest paragraph with a rectangle on the page
    // before, and takes its last one there. load_page relies on it coming first in the result.
    for (auto i = static_cast<std::ptrdiff_t>(start); i >= 0; --i) {
      auto p = std::dynamic_pointer_cast<ParInfo>(entries[i]);
      if (!p) continue;
      RectPtr last;
      for (auto& r : p->rects)
        if (r->pagenum == pnum - 1) last = r;
      if (last) {
        out.emplace_back(p, last);
        break;
      }
    }
  }
  for (auto& [e, r] : pageRects(pnum))
    if (auto p = std::dynamic_pointer_cast<ParInfo>(e)) out.emplace_back(p, r);
  return out;
}

std::vector<ParaRect> Paragraphs::getRects() const {
  std::vector<ParaRect> out;
  for (auto& e : entries)
    if (auto p = std::dynamic_pointer_cast<ParInfo>(e))
      for (auto& r : p->rects) out.emplace_back(p, r);
  return out;
}

std::vector<std::pair<EntryPtr, RectPtr>> Paragraphs::getyrects(int pnum, double y) const {
  std::vector<std::pair<EntryPtr, RectPtr>> out;
  if (pheights.empty()) return out;
  double h = pnum >= 1 && pnum <= static_cast<int>(pheights.size()) ? pheights[pnum - 1] : pheights.back();
  // The y passed in counts down from the page's top, while rectangles count up from the bottom:
  // 100 on a page 800 high is 700.
  double yy = h - y;
  for (auto& er : pageRects(pnum))
    if (er.second->ystart >= yy && yy >= er.second->yend) out.push_back(er);
  return out;
}

std::vector<ParaRect> Paragraphs::getParasByColumnOrParref(std::optional<int> pnum,
                                                           const std::shared_ptr<ParInfo>& parref,
                                                           std::optional<int> column) const {
  if (parref) {
    if (parref->rects.empty()) return {};
    pnum = parref->rects.front()->pagenum;
  }
  if (!pnum || *pnum < 1 || *pnum > numPages()) return {};
  auto paras = getParas(*pnum);
  if (paras.empty()) return {};
  double lo = paras.front().second->xstart, hi = lo;
  for (auto& [p, r] : paras) lo = std::min(lo, r->xstart), hi = std::max(hi, r->xstart);
  // Halfway between the leftmost and rightmost starts: columns at 50 and 300 split at 175. Later
  // lines compare a rectangle's start with it, not its extent.
  double split = (lo + hi) / 2;
  if (parref && !column) column = parref->rects.front()->xstart < split ? 1 : 2;
  int col = column.value_or(1);
  std::vector<ParaRect> out;
  for (auto& pr : paras)
    if ((col == 1) == (pr.second->xstart < split)) out.push_back(pr);
  return out;
}

std::optional<int> Paragraphs::get_folio(std::optional<int> pi) const {
  if (!pi) return std::nullopt;
  if (pnumorder.empty()) return pi;
  if (*pi < 1 || *pi > static_cast<int>(pnumorder.size())) return std::nullopt;
  return pnumorder[*pi - 1];
}

std::string destName(std::string_view key) {
  std::string s(key);
  // Points must go first. In the other order the points made from colons would become spaces too;
  // "a.1:2" has to give "a 1.2".
  std::replace(s.begin(), s.end(), '.', ' ');
  std::replace(s.begin(), s.end(), ':', '.');
  return s;
}

void Paragraphs::load_page(int pi) {
  std::optional<ParDest> currlast;
  auto paras = getParas(pi, true);
  auto pageDests = dests.find(pi);
  for (auto& [p, r] : paras) {
    if (r->pagenum == pi - 1) {
      // The page before must be loaded first, because its last destination may still apply at the
      // top of this one. The calls go back until they meet a loaded page or page 1.
      if (!r->dests) load_page(pi - 1);
      currlast.reset();
      for (auto& [name, xy] : r->dests.value_or(std::vector<RectDest>{})) {
        ParDest d{name, pi - 1, xy.first, xy.second};
        if (!currlast || d > *currlast) currlast = d;
      }
      continue;
    }
    // A filled list, even an empty one, marks the rectangle as done, so loading a page twice adds
    // no duplicates.
    if (r->dests) continue;
    r->dests.emplace();
    // The destination still in force is repeated at the rectangle's top left corner, so a
    // rectangle in which none starts can still name one.
    if (currlast) r->dests->push_back({currlast->name, {r->xstart, r->ystart}});
    if (pageDests == dests.end()) continue;
    for (auto& d : pageDests->second) {
      if (!(r->xstart <= d.x && d.x <= r->xend && r->yend <= d.y && d.y <= r->ystart)) continue;
      r->dests->push_back({d.name, {d.x, d.y}});
      if (!currlast || d > *currlast) currlast = d;
    }
  }
}

std::optional<std::string> ParRect::get_dest(double x, double y, std::optional<double> baseline) const {
  // No list means the page has not been through load_page, which differs from an empty list but
  // gives the same answer.
  if (!dests || !baseline) return std::nullopt;
  const RectDest* cand = nullptr;
  std::optional<double> hdiff, xdist;
  for (auto& d : *dests) {
    double dx = d.second.first, dy = d.second.second;
    // Heights grow upwards, so only destinations above the point count, and the nearest in height
    // leads.
    if (dy > y && (!hdiff || dy - y < *hdiff)) {
      hdiff = dy - y;
      cand = &d;
    }
    if (hdiff && *hdiff < *baseline && dy > y && dx <= x && (!xdist || x - dx < *xdist)) {
      xdist = x - dx;
      cand = &d;
    }
  }
  if (!cand) return std::nullopt;
  return cand->first;
}

PosHit Paragraphs::findPos(int pnum, double x, double y, std::optional<double> endx) const {
  for (auto& [e, r] : pageRects(pnum)) {
    if (!(r->ystart >= y && y >= r->yend)) continue;
    // Three ways to hit: x lies inside, the end of the range lies inside, or the range covers the
    // whole width. The first rectangle hit in entry order is the answer.
    bool hit = (r->xstart <= x && x <= r->xend) || (endx && r->xstart <= *endx && *endx <= r->xend) ||
               (endx && x <= r->xstart && r->xend <= *endx);
    if (!hit) continue;
    std::optional<std::string> dest;
    // A destination needs a line spacing to tell lines apart, so it is looked up for paragraphs
    // and stays empty for figures.
    if (auto p = std::dynamic_pointer_cast<ParInfo>(e)) dest = r->get_dest(x, y, p->baseline);
    return {e, r, dest};
  }
  return {};
}

}  // namespace vellumix
