/*
 * Turns the text of marker stylesheets into ordered records and back, and builds from those
 * records the grammar that books are parsed with. Text passes line by line through StyReader,
 * which keeps the current record and category between lines; the records are then either merged
 * and written out again or laid over a Sheets entry by entry. A record's type is inferred on first
 * demand and stored in it as `mrktype`, so layers meant to influence the type must be in place
 * before anything asks for it. The stretch suffix travels separately: LMOXTag turns it into an
 * attribute while parsing, and LMOXEmitter turns the attribute back into a suffix.
 */
#include "vellumix/textprep/stylesheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.stylesheet"); }

// The keys stylesheets use: the standard USFM stylesheet keys, the macro
// package's own and the ones the program writes itself (mrktype, zderived).
// Looked up once per line read: hashed, over views of the words' text, which
// lives as long as the set.
const std::unordered_set<std::string_view>& knownKeys() {
  static const std::vector<std::string> words = markweft::split(
             "marker endmarker name description occursunder rank textproperties texttype styletype fontname "
             "fontsize fontscale regular bold italic underline smallcaps superscript subscript justification "
             "spacebefore spaceafter firstlineindent leftmargin rightmargin color colorname xmltag testylename "
             "attributes linespacing raise baseline callerstyle callerraise notecallerstyle notecallerraise "
             "noteblendinto underchar category endcategory mrktype zderived ztexfontfeatures ztexfontgrspace "
             "fgimage fgimagepos fgimagescale fgimagescaleto bgimage bgimagepos bgimagescale bgimagescaleto "
             "bgimagelow bgimagecolour bgimagecolor bgimagealpha bgimageoversize bgcolour bgcolor borderwidth "
             "borderlinewidth bordercolour bordercolor borderfillcolour borderfillcolor borderpadding "
             "bordervpadding borderhpadding bordertpadding borderbpadding borderlpadding borderrpadding "
             "boxpadding boxtpadding boxbpadding boxlpadding boxrpadding borderpaddinginnerouter "
             "boxpaddinginnerouter boxvpadding boxhpadding borderstyle borderstyleextra borderref "
             "nonjustifiedfill sidebargridding spacebeside verticalalign borderpatternleft borderpatternright "
             "borderpatterntop borderpatternbot ornamentscaleref");
  static const std::unordered_set<std::string_view> keys(words.begin(), words.end());
  return keys;
}

// White space as markweft::isSpace has it, for a byte below 0x80.
constexpr bool asciiSpace(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

// markweft::strip, without decoding where both ends are ASCII.
std::string stripSpace(std::string_view s) {
  // The range [a, b) shrinks from both ends; text that is blank throughout ends with a == b and
  // gives an empty string.
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) < 0x80 && asciiSpace(static_cast<unsigned char>(s[a]))) ++a;
  // A byte of 0x80 or above may begin a space outside ASCII, which only decoding can tell, so the
  // whole text goes to the general routine.
  if (a < b && static_cast<unsigned char>(s[a]) >= 0x80) return markweft::strip(s);
  while (b > a && static_cast<unsigned char>(s[b - 1]) < 0x80 && asciiSpace(static_cast<unsigned char>(s[b - 1]))) --b;
  if (b > a && static_cast<unsigned char>(s[b - 1]) >= 0x80) return markweft::strip(s);
  return std::string(s.substr(a, b - a));
}

// markweft::split (on white space, no limit), without decoding ASCII text.
std::vector<std::string> splitSpace(std::string_view s) {
  // One byte outside ASCII anywhere sends the whole text to the decoding split, because a wide
  // space could separate words at any point.
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return markweft::split(s);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && asciiSpace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !asciiSpace(static_cast<unsigned char>(s[j]))) ++j;
    // After trailing white space i and j both stand at the end, and the test keeps an empty word
    // from being added.
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// One counted line: the key as written and the value.
struct StyLine {
  // A view into the line that was read, so it is valid only as long as that text; the value is a
  // copy of its own.
  std::string_view key;
  std::string value;
};

// The key and value of a line that begins with a backslash; no value for
// any other line.
std::optional<StyLine> readLine(std::string_view line) {
  // Comments, blank lines and lines indented before the backslash all end here.
  if (line.empty() || line.front() != '\\') return std::nullopt;
  std::size_t i = 1;
  while (i < line.size()) {
    // Decoding moves i past the character, so its start is kept: when it proves to be a space, i
    // goes back there and the key ends before it.
    std::size_t at = i;
    const auto ch = static_cast<unsigned char>(line[i]);
    if (ch < 0x80) {
      if (asciiSpace(ch)) break;
      ++i;
    } else if (markweft::isSpace(markweft::nextCodePoint(line, i))) {
      i = at;
      break;
    }
  }
  // For "\Marker p" i stops at 7, giving the key "Marker" and the value "p". A backslash alone or
  // before a space gives an empty key, which the caller has to handle.
  return StyLine{line.substr(1, i - 1), stripSpace(line.substr(i))};
}

std::string where(const StyParseOptions& opts, std::size_t lineno) {
  return (opts.srcname.empty() ? std::string("Stylesheet") : "Stylesheet " + opts.srcname) + " line " +
         std::to_string(lineno);
}

// Reads the lines of `text`; the parse state of simple_parse.
class StyReader {
 public:
  // The options are held by reference and must outlive the reader.
  explicit StyReader(const StyParseOptions& opts) : opts_(opts) {}

  // Takes one line without its newline. The order of the steps matters: category lines are settled
  // first, since they may rewrite the key, then the key field picks the record, and last the entry
  // is stored in it.
  void line(std::string_view text, std::size_t lineno) {
    auto l = readLine(text);
    if (!l) return;
    std::string key = markweft::lowerAscii(l->key);
    // The value is moved out, but l->key stays usable below, where the warnings show the key in
    // the case it was written in.
    std::string value = std::move(l->value);
    if (key.empty()) {
      MW_WARNING(logger(), where(opts_, lineno) + ": a backslash without a key");
      return;
    }
    // A category line is turned into a key-field line for "esb", so the code below opens the
    // category's own record: "\Category People" leads to "cat:People|esb", whose key-field entry
    // is "esb".
    if (opts_.categories && key == "category") {
      category_ = value;
      key = keyfield_;
      value = "esb";
    } else if (key == "endcategory") {
      // Ends the scope and stores nothing; markers named from here on get plain names again.
      category_.reset();
      return;
    }
    if (key == keyfield_) {
      // A name that already carries "cat:" is taken as it is, even inside a category. This lets
      // text written by out_sty, which holds full names and no category lines, be read back to the
      // same records.
      if (value.starts_with("cat:") || !category_) current_ = value;
      else current_ = "cat:" + *category_ + "|" + value;
      // Forces a new lookup below. A marker named a second time finds its existing record, and its
      // entries are added to or replace those already there.
      record_ = nullptr;
    } else if (!knownKeys().contains(key) && warned_.insert(key).second) {
      // Only a warning, given once per key and reader; the entry is still stored.
      MW_WARNING(logger(), where(opts_, lineno) + ": unknown key \\" + std::string(l->key));
    }
    // Also true after a key-field line with an empty value. The entries go to the record with the
    // empty name, which createGrammar passes over.
    if (current_.empty() && !warnedNoMarker_) {
      warnedNoMarker_ = true;
      MW_WARNING(logger(), where(opts_, lineno) + ": \\" + std::string(l->key) + " belongs to no marker");
    }
    // Records are added only here, so the current one stays where it is
    // until the next key-field line.
    if (!record_) record_ = &records_[current_];
    // The key-field line is stored as an entry too, with the value as written: "p" and not
    // "cat:People|p". A repeated key takes the later value.
    record_->set(std::move(key), std::move(value));
  }

  StyRecords take() { return std::move(records_); }

 private:
  const StyParseOptions& opts_;
  // Initialised from opts_, which therefore has to be declared before it.
  const std::string keyfield_ = markweft::lowerAscii(opts_.keyfield);
  StyRecords records_;
  std::string current_;
  StyRecord* record_ = nullptr;  // the record of current_, once looked up
  // Set between a category line and its end; while it has no value, markers get plain names.
  std::optional<std::string> category_;
  std::set<std::string, std::less<>> warned_;
  bool warnedNoMarker_ = false;
};

// ---- marker types ----

struct OccursRule {
  std::string_view type;
  std::vector<std::string_view> markers;
  bool all;  // every marker must be named (else any one)
};

// Tried in order, first match wins, so the narrow note rules stand before the broad ones: a marker
// that occurs under fe, f, efe, ef and p is a "footnotechar", not a "char".
const std::array<OccursRule, 7>& occurstypes() {
  static const std::array<OccursRule, 7> t{{
      {"footnotechar", {"fe", "f", "efe", "ef"}, true},
      {"crossreferencechar", {"ex", "x"}, true},
      {"char", {"p"}, false},
      {"introchar", {"ip"}, false},
      {"listchar", {"li"}, false},
      {"versepara", {"c"}, false},
      {"header", {"id"}, false},
  }};
  return t;
}

// One row of the type table; "-" matches anything.
struct TypeRule {
  // `occurs` is compared with a type name from the first table, not with a marker; `prefix` is
  // compared with the beginning of the marker's name.
  std::string_view type, occurs, styletype, texttype, prefix;
};

// The first row that fits wins. The texttype column separates "list", "otherpara" and
// "sectionpara", which share their occurrence and style type.
const std::array<TypeRule, 8>& typetypes() {
  static const std::array<TypeRule, 8> t{{
      {"footnote", "char", "note", "NoteText", "-"},
      {"introduction", "header", "paragraph", "other", "i"},
      {"list", "versepara", "paragraph", "VerseText", "l"},
      {"milestone", "-", "milestone", "-", "-"},
      {"otherpara", "versepara", "paragraph", "other", "-"},
      {"sectionpara", "versepara", "paragraph", "section", "-"},
      {"title", "header", "paragraph", "other", "m"},
      {"standalone", "-", "Standalone", "-", "-"},
  }};
  return t;
}

bool sameNoCase(std::string_view a, std::string_view b) {
  auto ascii = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  };
  // Text outside ASCII needs the full lower-casing; the byte comparison below would leave such
  // letters unfolded.
  if (!ascii(a) || !ascii(b)) return markweft::lower(a) == markweft::lower(b);
  auto low = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return low(x) == low(y); });
}

std::optional<std::string_view> occurrenceType(const std::vector<std::string>& occurs) {
  auto named = [&](std::string_view m) { return std::find(occurs.begin(), occurs.end(), m) != occurs.end(); };
  for (auto& r : occurstypes()) {
    bool ok = r.all ? std::all_of(r.markers.begin(), r.markers.end(), named)
                    : std::any_of(r.markers.begin(), r.markers.end(), named);
    if (ok) return r.type;
  }
  return std::nullopt;
}

std::optional<std::string> notDash(std::string_view s) {
  if (s == "-") return std::nullopt;
  return std::string(s);
}

// "1.05" for 105: a whole number written with two decimals, from its digits.
std::string twoDecimals(std::string_view digits) {
  std::string d(digits);
  // Leading zeros go first and are then put back up to three digits, so there is always one before
  // the point: "0105" gives "1.05", "5" becomes "005" and gives "0.05".
  auto nz = d.find_first_not_of('0');
  d = nz == std::string::npos ? std::string() : d.substr(nz);
  while (d.size() < 3) d.insert(d.begin(), '0');
  return d.substr(0, d.size() - 2) + "." + d.substr(d.size() - 2);
}

// The suffix of a `stretch` value: the nearest whole number to 100 times it,
// or no value for a value that is no usable number.  A value with at most
// two decimals (all that the reader makes) is shifted as text, so that no
// number of digits is lost.
std::optional<std::string> stretchPercent(std::string_view value) {
  static const markweft::Regex decimal(R"(^([0-9]+)(?:\.([0-9]{0,2}))?$)");
  if (auto m = decimal.match(value)) {
    std::string digits = m->group(1) + m->group(2);
    // Fills the decimals up to two, so that joining the digits multiplies by 100: "1.5" becomes
    // "15", then "150"; "0.95" becomes "095" and, without its leading zero, "95".
    digits.append(2 - m->group(2).size(), '0');
    auto nz = digits.find_first_not_of('0');
    return nz == std::string::npos ? "0" : digits.substr(nz);
  }
  auto v = markweft::parseFloat(value);
  // The limit keeps the product far inside the range of long long, where llround is well defined.
  // A value such as "0.957" comes this way and gives 96.
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e12) return std::nullopt;
  return std::to_string(std::llround(*v * 100.0));
}

}  // namespace

// ---- StyRecords ----

const StyRecord* StyRecords::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

StyRecord* StyRecords::find(std::string_view name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

const StyRecord& StyRecords::at(std::string_view name) const {
  if (auto* r = find(name)) return *r;
  throw MissingKeyError(markweft::messages::unknownKey(name));
}

// The index holds positions in items_, not pointers, so it stays right when the vector grows.
// References and pointers to records do not: adding a name may move them all. Names must not be
// changed through the iterators, or the index no longer matches.
StyRecord& StyRecords::operator[](std::string_view name) {
  if (auto* r = find(name)) return *r;
  // The size before the append is the position the new item gets.
  index_.emplace(std::string(name), items_.size());
  items_.emplace_back(std::string(name), StyRecord{});
  return items_.back().second;
}

// ---- reading, merging, writing ----

StyRecords simple_parse(std::string_view text, const StyParseOptions& opts) {
  StyReader reader(opts);
  std::size_t lineno = 0;
  // A byte order mark ahead of the first backslash would make that line fail the test in readLine
  // and be lost.
  text = stripBom(text);
  while (!text.empty()) {
    auto nl = text.find('\n');
    // Every line is counted, also those that are ignored, so the numbers in warnings match the
    // file. A carriage return before the newline counts as white space and drops out of key and
    // value.
    reader.line(text.substr(0, nl), ++lineno);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return reader.take();
}

StyRecords simple_parse(std::istream& in, const StyParseOptions& opts) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return simple_parse(std::string_view(text), opts);
}

void merge_sty(StyRecords& base, const StyRecords& other, const MergeStyOptions& opts) {
  for (const auto& [name, rec] : other) {
    StyRecord* mine = base.find(name);
    if (!mine || opts.forced) {
      // The exclusions are not looked at here: a record that is new or forced is copied with all
      // its entries.
      base.set(name, rec);
      continue;
    }
    for (const auto& [k, v] : rec)
      if (!opts.excluded.contains(k)) mine->set(k, v);
  }
}

void out_sty(const StyRecords& records, std::ostream& out, std::string_view keyfield) {
  const std::string own = markweft::lowerAscii(keyfield);
  for (const auto& [name, rec] : records) {
    out << "\n\\" << keyfield << ' ' << name << '\n';
    // The name was written above in full, with its category; the record's own entry may hold only
    // the short marker, and writing it would open another record on reading.
    for (const auto& [k, v] : rec)
      if (k != own) out << '\\' << k << ' ' << v << '\n';
  }
}

std::string mergeStyleText(std::string_view target, std::string_view source, bool forced,
                           const std::set<std::string, std::less<>>& excluded) {
  // Both sides need category mode, so that a marker inside a category merges with its counterpart
  // there and not with the plain marker of that name.
  StyRecords base = simple_parse(target, {.categories = true});
  merge_sty(base, simple_parse(source, {.categories = true}), {.forced = forced, .excluded = excluded});
  std::ostringstream out;
  out_sty(base, out);
  return out.str();
}

// ---- marker types ----

std::optional<std::string> inferMarkerType(const std::vector<std::string>& occursunder, std::string_view styletype,
                                           std::string_view texttype, std::string_view marker) {
  // The occurrence type serves twice, as a condition in the table and as the fallback. Occurring
  // under "c" gives "versepara"; with a paragraph style and the text type "section" the table
  // refines it to "sectionpara", while "VerseText" with the marker "p" fits no row and leaves
  // "versepara".
  auto occurs = occurrenceType(occursunder);
  for (auto& r : typetypes()) {
    if (r.occurs != "-" && !(occurs && sameNoCase(r.occurs, *occurs))) continue;
    if (r.styletype != "-" && !sameNoCase(r.styletype, styletype)) continue;
    if (r.texttype != "-" && !sameNoCase(r.texttype, texttype)) continue;
    if (r.prefix != "-" && !marker.starts_with(r.prefix)) continue;
    return std::string(r.type);
  }
  if (occurs) return std::string(*occurs);
  return std::nullopt;
}

std::optional<std::string> mrktype(StyRecord& record, std::string_view marker) {
  // A stored type wins over any inference, even when StyleType or OccursUnder were changed after
  // it was stored.
  if (auto* t = record.getptr("mrktype")) return *t;
  auto text = [&](std::string_view key) {
    auto* v = record.getptr(key);
    return v ? markweft::lower(*v) : std::string();
  };
  auto* occurs = record.getptr("occursunder");
  auto type = inferMarkerType(occurs ? splitSpace(*occurs) : std::vector<std::string>{}, text("styletype"),
                              text("texttype"), marker);
  // Nothing is stored when no rule applies, so a later call tries again with whatever entries the
  // record has by then.
  if (type) record.set("mrktype", *type);
  return type;
}

std::pair<std::optional<std::string>, std::optional<std::string>> typesFromMrk(std::string_view type) {
  const std::string t = markweft::lower(type);
  // Table rows answer first, and a "-" column becomes no value; the types below have no row of
  // their own.
  for (auto& r : typetypes())
    if (r.type == t) return {notDash(r.styletype), notDash(r.texttype)};
  if (t == "footnotechar" || t == "crossreferencechar") return {"Character", "NoteText"};
  if (t == "header") return {"Paragraph", "Other"};
  if (t == "introchar") return {"Character", "Other"};
  if (t == "char" || t == "listchar" || t == "cell") return {"Character", "VerseText"};
  if (t == "versepara") return {"Paragraph", "VerseText"};
  if (t == "crossreference") return {"Note", "NoteText"};
  return {std::nullopt, std::nullopt};
}

// ---- Sheets ----

Sheets::Sheets(const std::vector<std::filesystem::path>& paths, const StyRecords* base) {
  // Assigns only the records; `files` stays empty, as the base's files were not read here.
  if (base) static_cast<StyRecords&>(*this) = *base;
  if (paths.empty()) return;
  for (auto& p : paths)
    if (markweft::isFile(p)) append(p);
  // Runs after the last file because it infers and stores types; done earlier, it would fix a type
  // before a later layer could change the entries it rests on.
  cleanup();
}

void Sheets::append(const std::filesystem::path& path) {
  if (!markweft::isFile(path)) return;
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(path.string()); });
  if (!markweft::isValidUtf8(bytes)) {
    MW_WARNING(logger(), "Stylesheet " + path.string() + ": undecodable bytes dropped");
    bytes = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
  }
  overlay(simple_parse(std::string_view(bytes), {.srcname = path.string()}));
  // Reached only after the file was read and overlaid, so a file that fails to read is not listed.
  files.push_back(path);
}

void Sheets::appendfh(std::istream& in, const std::string& srcname) {
  overlay(simple_parse(in, {.srcname = srcname}));
}

void Sheets::overlay(StyRecords&& recs) {
  for (auto& [name, rec] : recs) {
    // May add a record and move the others, but nothing is added during the inner loop, so the
    // reference holds until the next name.
    StyRecord& mine = (*this)[name];
    for (auto& [k, v] : rec) mine.set(std::move(k), std::move(v));
  }
}

void Sheets::cleanup() {
  // The copies are collected first, since adding records inside the loop could reallocate the
  // items being walked over.
  std::vector<std::pair<std::string, StyRecord>> ends;
  for (auto& [name, rec] : *this) {
    // Asking for the type stores it in the record, so the copy made for the end marker is a
    // "milestone" as well.
    if (vellumix::mrktype(rec, name) != "milestone") continue;
    auto* end = rec.getptr("endmarker");
    if (end && !end->empty() && !contains(*end)) ends.emplace_back(*end, rec);
  }
  // Checked again because two milestones may name the same end marker; the first one supplies the
  // record.
  for (auto& [name, rec] : ends)
    if (!contains(name)) set(name, std::move(rec));
}

std::optional<std::string> Sheets::mrktype(std::string_view name) {
  StyRecord* rec = find(name);
  if (!rec) return std::nullopt;
  return vellumix::mrktype(*rec, name);
}

Sheets Sheets::copy() const {
  Sheets s;
  static_cast<StyRecords&>(s) = *this;
  return s;
}

// ---- the grammar ----

const std::vector<std::string>& texcmds() {
  static const std::vector<std::string> cmds{"doublecolumns", "NoXrefNotes", "onebody", "singlecolumn",
                                             "threebody",     "twobody",     "zBottomRag"};
  return cmds;
}

std::shared_ptr<markweft::Grammar> createGrammar() {
  auto g = std::make_shared<markweft::Grammar>();
  for (auto& c : texcmds()) g->setCategory(c, "standalone");
  return g;
}

std::shared_ptr<markweft::Grammar> createGrammar(Sheets& sheets) {
  auto g = std::make_shared<markweft::Grammar>();
  for (auto& [name, rec] : sheets) {
    // The empty name holds lines that stood before any marker; "cat:" names are records of a
    // category.
    if (name.empty() || name.starts_with("cat:")) continue;  // no marker of a book
    // A marker the grammar already knows keeps its category, whatever the sheet says.
    if (g->category(name).empty())
      if (auto type = mrktype(rec, name)) g->setCategory(name, *type);
    auto* attribs = rec.getptr("attributes");
    if (!attribs || g->attribmap.contains(name)) continue;
    auto words = markweft::split(*attribs);
    if (words.empty()) continue;
    std::string first = words.front();
    // Every question mark in the word goes, wherever it stands: "lemma? strong" makes "lemma" the
    // default attribute.
    std::erase(first, '?');
    g->setDefaultAttribute(name, first);
  }
  // Set after the sheets' markers, so a record with the name of one of these commands cannot give
  // it another category.
  for (auto& c : texcmds()) g->setCategory(c, "standalone");
  return g;
}

// ---- the stretch notation ----

std::string stretchValue(std::string_view digits) { return twoDecimals(digits); }

// The base is first built from the whole text, and each early return leaves that plain token in
// place.
LMOXTag::LMOXTag(std::string_view written, long l, long c, const std::optional<std::string>& xp)
    : Tag(written, l, c, xp) {
  // The whole text must be a name, "^" and digits, optionally followed by a
  // cell's span ("-" and digits: LMOXEmitter writes \tc1^95-2); a "*" or
  // anything else after the digits makes it an ordinary marker.
  auto isDigits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  // The last "^" counts, so the name itself may hold another. One in first place leaves no name,
  // and the text stays an ordinary marker.
  auto hat = written.rfind('^');
  if (hat == std::string_view::npos || hat == 0) return;
  auto digits = written.substr(hat + 1);
  std::string_view span;
  // For "tc1^95-2" the span is "-2" and the digits are "95"; the token becomes "tc1-2" with
  // `stretch` "0.95". In "p^95-" nothing follows the dash, so it stays with the digits and fails
  // the test below.
  if (auto dash = digits.find('-'); dash != std::string_view::npos && isDigits(digits.substr(dash + 1))) {
    span = digits.substr(dash);
    digits = digits.substr(0, dash);
  }
  if (!isDigits(digits)) return;
  // The assignment replaces the whole base token, so the attributes have to be set after it.
  static_cast<Tag&>(*this) = Tag(std::string(written.substr(0, hat)) + std::string(span), l, c, xp);
  attribs = markweft::Attributes{};
  attribs->set("stretch", stretchValue(digits));
}

markweft::Tagger lmoxTagger() {
  return [](std::string_view written, long l, long c, const std::optional<std::string>& xp) -> markweft::Tag {
    // Returned as a plain Tag; LMOXTag adds no fields, so the conversion loses nothing.
    return LMOXTag(written, l, c, xp);
  };
}

void LMOXEmitter::tag(const markweft::ParentElement& e, std::string_view sep) {
  auto style = e.get("style");
  // An element without a style has no marker to write, so not even the separator comes out.
  if (!style || style->empty()) return;
  // A character style inside another keeps its "+" (\+w inside \wj).
  std::string out = "\\" + markerName(e);
  // A value that is no usable number leaves the marker without a suffix. The suffix goes before
  // the span, the order LMOXTag reads: style "tc1" with `stretch` "0.95" begins "\tc1^95".
  if (auto s = e.get("stretch"))
    if (auto pc = stretchPercent(*s)) out += "^" + *pc;
  out += markweft::spanSuffix(e);
  out += sep;
  (*this)(out);
}

}  // namespace vellumix
