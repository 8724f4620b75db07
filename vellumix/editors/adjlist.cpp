/*
 * Reads, sorts, edits and writes a list of paragraph adjustments. Lines go through parseline into
 * rows held by a row store and come back out through genline; calckey gives the order of the rows.
 * Edits that name a paragraph by text or handle go through changeval, which finds the row and
 * passes its position to an action. Its search needs the rows in key order, so sort() has to
 * follow when setval has added rows. save() writes the list and the trigger file, which is built
 * from expand values and the "trig=" names in comments.
 */
#include "vellumix/editors/adjlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

markweft::Logger& logger() { return markweft::getLogger("vellumix.adjlist"); }

std::string decimal(long long n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, res.ptr);
}

// A whole number (decimal digits of any script) that fits an int.
std::optional<int> smallInt(std::string_view digits) {
  auto v = markweft::parseInt(digits);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*v);
}

int clampedSum(long long a, long long b) {
  // Added as long long, so two int values cannot overflow before the clamp: the largest int plus 5
  // stays the largest int.
  long long s = a + b;
  return static_cast<int>(std::clamp<long long>(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The row part of an ".adj" line: book, column, reference, stretch and
// paragraph; anything after it is ignored.
const markweft::Regex& lineRe() {
  static const markweft::Regex re(R"(^(\S{3})([A-Z])?\s*(\d+[.:]\d+(?:[+-]*\d+)?|\S+)\s+(\+?-?\d+)(?:\[(\d+)\])?)");
  return re;
}
// The comment part: marker, expand value, the rest.
const markweft::Regex& commentRe() {
  // A bare number also counts as the expand value: "mrk=p 105 note" gives marker "p", expand 105
  // and the rest " note", whose leading blank genline strips.
  static const markweft::Regex re(R"(^\s*(?:(?:mrk=|\\)(\S+)\s*)?(?:expand=(-?\d+)|(\d+))?(.*)$)", markweft::Regex::DotAll);
  return re;
}
// A paragraph reference: book, column, reference and paragraph.
const markweft::Regex& paraRefRe() {
  // The reference part is lazy so that a "[2]" at the end goes to the paragraph group; a greedy
  // one would swallow it, since that group is optional.
  static const markweft::Regex re(R"(^(\S{3})([A-Z])?\s*(\S+?)(?:\[(\d+)\])?\s*$)");
  return re;
}
// A trigger token: "trig=" and its name, at the start or after a blank.
const markweft::Regex& triggerRe() {
  static const markweft::Regex re(R"((?<!\S)trig=(\S+))");
  return re;
}
// The same with the blank before it, for taking tokens out.
const markweft::Regex& triggerCutRe() {
  static const markweft::Regex re(R"((?:^|\s)trig=\S+)");
  return re;
}

// Whether the comment part's reader would take the start of `comment` for a
// marker or an expand value.
bool readsAsMarkerOrExpand(std::string_view comment) {
  // Without this check a comment "3 lines short" would be written as it is and come back as expand
  // value 3 with the text " lines short".
  if (comment.empty()) return false;
  std::size_t i = 0;
  return markweft::digitValue(markweft::nextCodePoint(comment, i)) >= 0 || comment[0] == '\\' ||
         comment.starts_with("mrk=") || comment.starts_with("expand=");
}

std::vector<std::string> triggerNames(std::string_view comment) {
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos <= comment.size();) {
    auto m = triggerRe().search(comment, pos);
    if (!m) break;
    names.push_back(m->group(1));
    pos = m->bend() > pos ? m->bend() : pos + 1;
  }
  return names;
}

// Deletes the file when it exists; a file that cannot be deleted stays, with
// a warning.
void removeFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  if (!fs::remove(path, ec) && ec)
    MW_WARNING(logger(), f_("Warning! File: {path} is locked. Could not be deleted.", {{"path", path.string()}}));
}

void writeText(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
  }
  ownErrors([&] { markweft::writeFileAtomically(path, text); });
}

}  // namespace

// ---- the row store in memory ----

AdjRowHandle Liststore::insert(std::size_t pos, AdjRow row) {
  // The id moves with its row, so a handle still finds the row after inserts and sorting shift its
  // position. A position past the end means the end.
  std::uint64_t id = next_++;
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, rows_.size())), {id, std::move(row)});
  return {id};
}

void Liststore::erase(std::size_t pos) { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos)); }

void Liststore::reorder(const std::vector<std::size_t>& order) {
  std::vector<std::pair<std::uint64_t, AdjRow>> rows;
  rows.reserve(order.size());
  // `order[i]` is the old position of the row that goes to place i: {2, 0, 1} puts the third row
  // first. It must name each row exactly once, because the rows are moved out and one left out is
  // lost.
  for (std::size_t from : order) rows.push_back(std::move(rows_.at(from)));
  rows_ = std::move(rows);
}

std::optional<std::size_t> Liststore::position(AdjRowHandle h) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].first == h.id) return i;
  return std::nullopt;
}

// ---- lines and keys ----

namespace {

// The c.v as the file holds it: ":" as ".", without blanks.
std::string writtenCv(std::string_view cv) {
  std::string out;
  for (char c : cv) {
    if (c == ':')
      out += '.';
    else if (c != ' ' && c != '\t')
      out += c;
  }
  return out;
}

}  // namespace

AdjKey calckey(std::string_view book, std::string_view cv, int para) {
  std::string text(book);
  text += ' ';
  // Colons and blanks are evened out first, so "1:1" and "1.1" give one key and count as the same
  // reference.
  text += writtenCv(cv);
  auto [slot, chapter, verse, column, info, extra, rest] = refKey(text);
  return {slot, chapter, verse, extra, para, column, info, rest};
}

std::string genline(const AdjRow& row, int centre) {
  std::string line = row.book + " " + writtenCv(row.cv) + " " + row.stretch;
  // Paragraph 1 is implied when there is no bracket. With centre 100, paragraph 2 of RUT 1:1 with
  // stretch "+-0", marker "p", expand 105 and comment "note" becomes "RUT 1.1 +-0[2] % mrk=p
  // expand=105 note".
  if (row.para > 1) line += "[" + decimal(row.para) + "]";
  std::string comment = row.comment;
  std::replace(comment.begin(), comment.end(), '\n', ' ');
  std::replace(comment.begin(), comment.end(), '\r', ' ');
  comment = markweft::strip(comment);
  std::vector<std::string> parts;
  if (!row.marker.empty()) parts.push_back("mrk=" + row.marker);
  // A comment that would read as a marker or an expand value follows an
  // explicit expand value, after which the reader takes the rest as it is.
  if (row.expand != centre || readsAsMarkerOrExpand(comment)) parts.push_back("expand=" + decimal(row.expand));
  if (!comment.empty()) parts.push_back(comment);
  if (!parts.empty()) line += " % " + markweft::join(parts, " ");
  return line;
}

std::optional<AdjRow> parseline(std::string_view line, int centre) {
  std::string rowPart(line), commentPart;
  if (auto pct = line.find('%'); pct != std::string_view::npos) {
    commentPart = markweft::strip(line.substr(pct + 1));
    rowPart.resize(pct);
  }
  auto m = lineRe().match(rowPart);
  if (!m) return std::nullopt;
  AdjRow row;
  row.book = m->group(1) + m->group(2);
  row.cv = m->group(3);
  row.stretch = m->group(4);
  if (m->matched(5)) {
    auto para = smallInt(m->group(5));
    if (!para) return std::nullopt;
    row.para = *para;
  }
  row.expand = centre;
  auto c = commentRe().match(commentPart);
  if (!c) return row;  // cannot happen: every part of the pattern is optional
  row.marker = c->group(1);
  if (c->matched(2) || c->matched(3)) {
    auto expand = smallInt(c->matched(2) ? c->group(2) : c->group(3));
    if (!expand) return std::nullopt;
    row.expand = *expand;
  }
  row.comment = c->group(4);
  return row;
}

// ---- the list ----

AdjList::AdjList(const AdjListSpec& spec, std::unique_ptr<AdjRowStore> store)
    : centre(static_cast<int>(std::lround(spec.centre))),
      adjfile(spec.file),
      trigfile(spec.triggerFile),
      store_(store ? std::move(store) : std::make_unique<Liststore>()) {}

// Computes the key of each row once and sorts positions instead of rows, so the store is asked for
// a single reorder() and rows with equal keys keep their order.
void AdjList::sort() {
  std::vector<AdjKey> keys;
  for (std::size_t i = 0; i < store_->size(); ++i) {
    AdjRow r = store_->row(i);
    keys.push_back(calckey(r.book, r.cv, r.para));
  }
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  store_->reorder(order);
}

namespace {

// A paragraph's stretch when its list is generated again: the marks of the
// new layout runs (a "+" in front when a looser run gained a line, "-0" when
// a tighter one lost one) with the number of lines the user set, which the
// list exists to keep.
std::string regeneratedStretch(const std::string& user, const std::string& generated) {
  // A user's "-1" with a generated "+-0" gives "+-1"; "+2" with "-0" gives "2", since the old plus
  // is dropped and a minus here is the sign of the count. A user value of 0, or one that is no
  // number, holds no count to keep, so the generated mark is taken.
  std::string digits;
  for (char c : user)
    if (c != '+') digits += c;
  auto lines = markweft::parseInt(digits);
  if (!lines || *lines == 0) return generated;
  return (generated.starts_with('+') ? "+" : "") + decimal(*lines);
}

}  // namespace

void AdjList::setval(const std::string& book, const std::string& cv, int para, const std::string& stretch,
                     const std::string& marker, const AdjSetOptions& opts) {
  // An expand value of 0 counts as none and becomes the centre.
  int expandValue = opts.expand && *opts.expand != 0 ? *opts.expand : centre;
  AdjRow row{book, cv, para, stretch, marker, expandValue, opts.comment.value_or("")};
  AdjKey key = calckey(book, cv, para);
  for (std::size_t i = 0; i < store_->size(); ++i) {
    AdjRow old = store_->row(i);
    // Keys are compared, not texts, so a row stored as "1:1" is found by "1.1", but the book must
    // match letter for letter. The first match ends the search.
    if (old.book != book || calckey(old.book, old.cv, old.para) != key) continue;
    // Without `force` the old row keeps its marker, expand value and comment unless the caller
    // gives new ones; with it the new row replaces the old one whole. `changed` is left to the
    // caller in both cases.
    if (!opts.force) {
      old.stretch = regeneratedStretch(old.stretch, stretch);
      if (!marker.empty()) old.marker = marker;
      if (opts.expand) old.expand = expandValue;
      if (opts.comment) old.comment = *opts.comment;
      row = std::move(old);
    }
    store_->setRow(i, row);
    return;
  }
  if (opts.append) {
    store_->append(std::move(row));
    return;
  }
  std::size_t pos = 0;
  for (; pos < store_->size(); ++pos) {
    AdjRow r = store_->row(pos);
    if (r.cv > cv || (r.cv == cv && r.para > para)) break;
  }
  store_->insert(pos, std::move(row));
}

void AdjList::readAdjlist(const std::filesystem::path& fname) {
  adjfile = fname;
  store_->clear();
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(fname.string()); });
  std::string text = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Replace);
  std::vector<AdjRow> rows;
  std::size_t n = 0;
  for (std::string_view line : markweft::textLines(text)) {
    ++n;
    auto row = parseline(line, centre);
    if (!row) continue;
    MW_LOG(logger(), markweft::loglevel::TRACE7, "Adjlist line " + decimal(static_cast<long long>(n)) + ": " + genline(*row, centre));
    rows.push_back(std::move(*row));
  }
  // changeval relies on key order, and nothing makes a file keep it. Sorting before the rows enter
  // the store saves a reorder there.
  std::stable_sort(rows.begin(), rows.end(), [](const AdjRow& a, const AdjRow& b) {
    return calckey(a.book, a.cv, a.para) < calckey(b.book, b.cv, b.para);
  });
  for (auto& r : rows) store_->append(std::move(r));
}

void AdjList::createAdjlist(const std::optional<std::filesystem::path>& path) {
  auto target = path ? path : adjfile;
  if (!target) return;
  // An empty list is stored as no file at all; an old file left in place would bring its rows back
  // at the next read.
  if (store_->size() == 0) {
    removeFile(*target);
    return;
  }
  std::string text;
  for (std::size_t i = 0; i < store_->size(); ++i) text += genline(store_->row(i), centre) + "\n";
  writeText(*target, text);
}

void AdjList::createTriggerlist(const std::optional<std::filesystem::path>& path) {
  auto target = path ? path : trigfile;
  if (!target) return;
  if (store_->size() == 0) {
    removeFile(*target);
    return;
  }
  std::string text;
  for (std::size_t i = 0; i < store_->size(); ++i) {
    AdjRow row = store_->row(i);
    std::vector<std::string> names = triggerNames(row.comment);
    // Rows at the centre without trigger names need no block. If that holds for all rows of a list
    // that is not empty, an empty file is written.
    if (row.expand == centre && names.empty()) continue;
    // Each block starts with a line break and ends without one. With centre 100, paragraph 2 of
    // RUT 1.1 with expand 105 and "trig=foo" gives the lines \AddTrigger RUT1.1=2, \zexp 105\*,
    // \foo and \EndTrigger.
    std::vector<std::string> lines = {"", "\\AddTrigger " + row.book + row.cv + "=" + decimal(row.para)};
    if (row.expand != centre) lines.push_back("\\zexp " + decimal(row.expand) + "\\*");
    for (const auto& name : names) lines.push_back(name.starts_with('\\') ? name : "\\" + name);
    lines.push_back("\\EndTrigger");
    text += markweft::join(lines, "\n");
  }
  writeText(*target, text);
}

bool AdjList::save() {
  if (!adjfile) return false;
  createAdjlist();
  createTriggerlist();
  // The result tells whether changes were pending; the files are written either way. The flag is
  // cleared after the writes, so an error thrown by one of them leaves it set.
  bool was = changed;
  changed = false;
  return was;
}

// ---- finding and editing a paragraph ----

bool AdjList::changeval(const ParaRef& ref, const std::function<void(std::size_t pos)>& action, bool insert) {
  // A handle skips the key search. When its row is gone nothing is done, yet the result is still
  // true; false means a reference text that cannot be read.
  if (auto h = std::get_if<AdjRowHandle>(&ref)) {
    if (auto pos = store_->position(*h)) action(*pos);
    return true;
  }
  const std::string& text = std::get<std::string>(ref);
  auto m = paraRefRe().match(text);
  if (!m) return false;
  std::string book = m->group(1) + m->group(2), cv = m->group(3);
  int para = 1;
  if (m->matched(4)) {
    auto p = smallInt(m->group(4));
    if (!p) return false;
    para = *p;
  }
  AdjKey key = calckey(book, cv, para);
  std::size_t pos = 0;
  std::optional<AdjKey> found;
  for (; pos < store_->size(); ++pos) {
    AdjRow r = store_->row(pos);
    AdjKey k = calckey(r.book, r.cv, r.para);
    // The first row whose key is not smaller is either the paragraph itself or the one to insert
    // before. On unsorted rows the loop could stop too early and, with `insert`, add a second row
    // for the same paragraph.
    if (k >= key) {
      found = std::move(k);
      break;
    }
  }
  if (!found) {
    // Past the last row: anything before chapter 200, verse 200 goes at the end.
    if (key >= calckey(book, "200.200", 1)) return true;
  } else if (*found == key) {
    action(pos);
    return true;
  }
  if (!insert) return true;
  store_->insert(pos, AdjRow{book, cv, para, "0", "", centre, ""});
  // Set before the action runs, so even a query through getinfo marks the list as changed when it
  // adds a row.
  changed = true;
  action(pos);
  return true;
}

void AdjList::increment(const ParaRef& ref, int offset, const std::optional<std::string>& marker) {
  changeval(ref, [&](std::size_t pos) {
    AdjRow row = store_->row(pos);
    bool mark = row.stretch.find('+') != std::string::npos;
    std::string digits;
    for (char c : row.stretch)
      if (c != '+') digits += c;
    auto old = markweft::parseInt(digits);
    if (!old || *old > std::numeric_limits<int>::max() || *old < std::numeric_limits<int>::min())
      throw InvalidValueError("Not a number of lines: '" + row.stretch + "'");
    // The plus mark is held apart from the count: "+2" less 3 is "+-1". At zero a minus stays when
    // the count came from below, so "+-1" plus 1 is "+-0", while "1" less 1 is "0".
    long long next = *old + offset;
    if (next != 0)
      row.stretch = (mark ? "+" : "") + decimal(next);
    else
      row.stretch = std::string(mark ? "+" : "") + (*old < 0 ? "-" : "") + "0";
    if (marker && row.marker.empty()) row.marker = *marker;
    store_->setRow(pos, row);
    changed = true;
  });
}

void AdjList::expand(const ParaRef& ref, int offset, const std::optional<std::string>& marker) {
  changeval(ref, [&](std::size_t pos) {
    AdjRow row = store_->row(pos);
    row.expand = clampedSum(row.expand, offset);
    if (marker && row.marker.empty()) row.marker = *marker;
    store_->setRow(pos, row);
    changed = true;
  });
}

std::optional<AdjInfo> AdjList::getinfo(const ParaRef& ref, bool insert) {
  std::optional<AdjInfo> info;
  changeval(
      ref,
      [&](std::size_t pos) {
        AdjRow row = store_->row(pos);
        // The handle lets later calls reach this row even after it has moved.
        info = AdjInfo{row.stretch, row.expand, store_->handle(pos)};
      },
      insert);
  return info;
}

std::vector<std::string> AdjList::getTriggers(const ParaRef& ref) {
  std::vector<std::string> names;
  changeval(ref, [&](std::size_t pos) { names = triggerNames(store_->row(pos).comment); });
  return names;
}

void AdjList::addTrigger(const ParaRef& ref, const std::optional<std::string>& name, bool enabled, bool insert) {
  changeval(
      ref,
      [&](std::size_t pos) {
        AdjRow row = store_->row(pos);
        std::vector<std::string> found = triggerNames(row.comment);
        std::set<std::string> names(found.begin(), found.end());
        if (!name)
          names.clear();
        else if (enabled)
          names.insert(*name);
        else
          names.erase(*name);
        std::vector<std::string> parts;
        std::string rest = markweft::strip(triggerCutRe().sub(row.comment, ""));
        if (!rest.empty()) parts.push_back(rest);
        // The set has dropped doubles and put the names in text order, behind the other text:
        // "check trig=b" with "a" added becomes "check trig=a trig=b".
        for (const auto& n : names) parts.push_back("trig=" + n);
        std::string comment = markweft::join(parts, " ");
        // A call that alters nothing returns here and leaves `changed` as it was.
        if (comment == row.comment) return;
        row.comment = comment;
        store_->setRow(pos, row);
        changed = true;
      },
      insert);
}

}  // namespace vellumix
