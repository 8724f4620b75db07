// Pictures and the picture list: keys, fields, the ".piclist" reader and
// writer, positions and merging.  Invariant: every picture is stored in
// `pics_` under its own key, and `order_` holds each key once, in the order
// the pictures were added; only set(), erase() and pop() change the two.
#include "vellumix/editors/piclist.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <cstdint>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/textprep/module.h"

namespace fs = std::filesystem;

namespace vellumix {

const std::array<std::string_view, 10> posparms = {"alt", "src",     "size",    "pgpos",  "copy",
                                                   "caption", "ref", "x-xetex", "mirror", "scale"};
const std::array<std::string_view, 17> pos3parms = {
    "src",      "size",     "pgpos",       "ref",         "copy",        "alt",      "x-xetex", "mirror", "scale",
    "media",    "x-credit", "x-creditrot", "x-creditbox", "x-creditpos", "captionR", "refR",    "srcref"};

namespace {

// Starts at 1 and only counts up. It is atomic so that pictures made on different threads still
// draw different numbers.
std::atomic<long> keycount{1};

// Three digits are a minimum, not a limit: the first key is "p001" and number 1000 gives "p1000",
// so text order stops matching creation order there.
std::string nextKey() {
  long n = keycount.fetch_add(1);
  char buf[32];
  std::snprintf(buf, sizeof buf, "p%03ld", n);
  return buf;
}

std::mutex seriesMutex;
std::vector<std::string>& seriesCodes() {
  static std::vector<std::string> codes = {"va", "vb", "vc", "vd", "ve", "vf", "vg", "vh",
                                           "vi", "vj", "vk", "vl", "vm", "vn", "vx"};
  return codes;
}

// Default page positions by column letter: {col row, span row}.
struct PosRows {
  // The order within a row matters: pick() returns the first place when it is not drawing one, so
  // column R defaults to "tr" in a column and to "b" across a span. A row must never be empty.
  std::vector<std::string_view> col, span;
};
const PosRows& picposns(std::string_view letter) {
  static const std::map<std::string_view, PosRows> table = {
      {"", {{"tl", "tr", "bl", "br"}, {"t", "b"}}},
      {"L", {{"tl", "bl"}, {"t", "b"}}},
      {"R", {{"tr", "br"}, {"b", "t"}}},
      {"B", {{"tl", "tr", "bl", "br"}, {"t", "b"}}},
  };
  auto it = table.find(letter);
  // An unknown column letter gets the same rows as no letter at all.
  return it == table.end() ? table.at("") : it->second;
}

// A position "at random" is drawn from the picture itself (its anchor and
// file): the pictures of a book spread over the row's places, and scanning
// the same books again (a fresh copy of a project, a print after the list
// was lost) places every picture where it stood, so a print repeats.
std::string_view pick(const std::vector<std::string_view>& row, bool randomize, const Picture& pic) {
  if (!randomize || row.size() < 2) return row.front();
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a, its bits mixed after
  // The zero byte between the two parts keeps their border in the hash, so anchor "ab" with file
  // "c" does not run together with anchor "a" with file "bc".
  for (const std::string& part : {pic.get("anchor"), std::string(1, '\0'), pic.get("src")})
    for (unsigned char c : part) h = (h ^ c) * 0x100000001b3ULL;
  // The rows have two or four places, so the remainder looks only at the lowest bits. Multiplying
  // by an odd number leaves the lowest bit a mere parity of the input bytes; these shifts bring
  // the high bits down so that they count too.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return row[h % row.size()];
}

// Gives a field of any stored type as text. A value that is none of the four types handled here,
// such as none itself, gives an empty string, which is why get() and getOpt() test for none first.
std::string valueText(const markweft::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return markweft::floatRepr(*d);
  return "";
}

// Inserts a column letter after the anchor's book code.
std::string withColumn(std::string_view anchor, std::string_view suffix) {
  // "GEN 1.1" with suffix "L" becomes "GENL 1.1". An anchor too short to hold a book code is
  // returned as it came.
  if (suffix.empty() || anchor.size() < 3) return std::string(anchor);
  return std::string(anchor.substr(0, 3)) + std::string(suffix) + std::string(anchor.substr(3));
}

}  // namespace

const std::vector<std::string>& pictureSeriesCodes() {
  std::lock_guard lock(seriesMutex);
  return seriesCodes();
}

void setPictureSeriesCodes(std::vector<std::string> codes) {
  std::lock_guard lock(seriesMutex);
  seriesCodes() = std::move(codes);
}

// Reduces a file path to a lower-case name for comparing pictures. A recognised series number
// loses whatever stands before it and its variant letter: "pics/_KO01234b.jpg" gives "ko01234".
// Any other stem is kept whole with its punctuation flattened: "My Map (1).png" gives
// "my_map__1_".
std::string newBase(std::string_view fpath) {
  std::string name(fpath);
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  // [_]<code><5 digits>[abc] at the end of the stem, case ignored.
  std::string low = markweft::lower(name);
  std::size_t n = low.size();
  std::size_t end = n;
  // A final a, b or c is taken for a variant letter only after a digit and only if seven
  // characters remain for the code and number. From here on, `end` is the position just past the
  // five digits.
  if (end > 0 && (low[end - 1] == 'a' || low[end - 1] == 'b' || low[end - 1] == 'c') && end >= 8 &&
      std::isdigit(static_cast<unsigned char>(low[end - 2])))
    --end;
  if (end >= 7) {
    bool digits = true;
    for (std::size_t i = end - 5; i < end; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(low[i]));
    std::string code = low.substr(end - 7, 2);
    // Two letters starting with o, n or k pass without a lookup; other codes must be in the series
    // list, compared without regard to case.
    bool known = code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z' &&
                 (code[0] == 'o' || code[0] == 'n' || code[0] == 'k');
    if (!known)
      for (const auto& c : pictureSeriesCodes()) known = known || markweft::lower(c) == code;
    if (digits && known) return code + low.substr(end - 5, 5);
  }
  std::string res = low;
  for (char& c : res)
    if (std::string_view("()&+,.;: -").find(c) != std::string_view::npos) c = '_';
  return res;
}

namespace {

// A line break, with the blanks around it, becomes one blank.
std::string oneLine(std::string_view value) {
  static const markweft::Regex breaks("[ \\t]*[\\r\\n]+[ \\t\\r\\n]*");
  // Text without a line break is returned untouched, so runs of blanks inside a line survive; only
  // those next to a break are swallowed.
  return value.find_first_of("\r\n") == std::string_view::npos ? std::string(value) : breaks.sub(value, " ");
}

}  // namespace

// Makes a value fit on one line: each "|" becomes a broken bar, so "a|b" is stored as "a¦b".
// Double quotes are replaced only when the value is to stand in quotes.
std::string storableValue(std::string_view value, bool quoted) {
  std::string res = oneLine(value);
  std::string out;
  out.reserve(res.size());
  for (char c : res) {
    if (c == '|')
      out += "\u00A6";
    else if (quoted && c == '"')
      out += "\u201D";
    else
      out += c;
  }
  return out;
}

// Unlike storableValue(), leaves bars within closed markup alone, since there they belong to the
// marker's own attributes. It relies on topLevelBars() giving the positions in ascending order.
std::string storableCaption(std::string_view caption) {
  std::vector<std::size_t> top = topLevelBars(caption);
  std::string out;
  out.reserve(caption.size());
  std::size_t from = 0;
  for (std::size_t at : top) {
    out.append(caption.substr(from, at - from)).append("\u00A6");
    from = at + 1;
  }
  out.append(caption.substr(from));
  return oneLine(out);
}

// Finds the bars that lie outside every closed marker pair, in two passes: first the spans from
// each opening backslash to the closing star, then the bars tested against them. In "a|\w b|c\w*"
// the span runs from 2 to 10, so only the bar at 1 is returned and the one at 6 is not.
std::vector<std::size_t> topLevelBars(std::string_view text) {
  auto nameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-';
  };
  struct Open {
    std::string_view name;
    std::size_t at;
  };
  // A stack of markers not yet closed, innermost last. The names are views into `text`.
  std::vector<Open> open;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // of markup, closed
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    std::size_t j = i + 1;
    while (j < text.size() && nameChar(text[j])) ++j;
    std::string_view name = text.substr(i + 1, j - i - 1);
    // The nesting plus is dropped from opening and closing markers alike, so both forms pair up by
    // the bare name.
    if (!name.empty() && name.front() == '+') name.remove_prefix(1);
    if (j < text.size() && text[j] == '*') {
      // `k` becomes the index of the marker being closed, and open.size() stands for no match. A
      // bare "\*" closes the innermost one; a named closer searches from the innermost outwards.
      std::size_t k = open.size();
      if (name.empty()) {
        k = open.empty() ? open.size() : open.size() - 1;
      } else {
        while (k > 0 && open[k - 1].name != name) --k;
        k = k == 0 ? open.size() : k - 1;
      }
      if (k < open.size()) {
        spans.emplace_back(open[k].at, j);
        // Drops the matched marker and also those opened inside it and never closed; their bars
        // already lie within the outer span.
        open.resize(k);
      }
      i = j;
    } else if (!name.empty()) {
      open.push_back({name, i});
      i = j - 1;
    }
  }
  std::vector<std::size_t> bars;
  for (std::size_t i = text.find('|'); i != std::string_view::npos; i = text.find('|', i + 1)) {
    // A marker that was never closed has no span, so the bars after it still count as top level.
    bool inside = std::any_of(spans.begin(), spans.end(), [i](const auto& s) { return s.first < i && i < s.second; });
    if (!inside) bars.push_back(i);
  }
  return bars;
}

// ---- Picture ----

Picture::Picture() : key_(nextKey()) {}

// Takes the fields but always draws a new key, so pictures with equal fields remain separate
// entries in a list.
Picture::Picture(Fields f) : fields(std::move(f)), key_(nextKey()) {}

// The default stands in for a missing field and for one holding none, but not for an empty string,
// which is returned as it is.
std::string Picture::get(std::string_view name, std::string_view dflt) const {
  const markweft::Value* v = fields.getptr(name);
  if (!v || markweft::isNone(*v)) return std::string(dflt);
  return valueText(*v);
}

std::optional<std::string> Picture::getOpt(std::string_view name) const {
  const markweft::Value* v = fields.getptr(name);
  if (!v || markweft::isNone(*v)) return std::nullopt;
  return valueText(*v);
}

// A string is true unless it is empty or exactly "false"; "0" therefore counts as true, while a
// number 0 does not.
bool Picture::flag(std::string_view name) const {
  const markweft::Value* v = fields.getptr(name);
  if (!v) return false;
  if (auto* b = std::get_if<bool>(v)) return *b;
  if (auto* s = std::get_if<std::string>(v)) return !s->empty() && *s != "false";
  if (auto* i = std::get_if<long long>(v)) return *i != 0;
  if (auto* d = std::get_if<double>(v)) return *d != 0;
  return false;
}

// Goes through the fields constructor, so the copy has a key of its own and can stand in a list
// beside the original.
Picture Picture::copy() const { return Picture(fields); }

// Tells whether both are the same picture, by place and file, and if so takes over the other's
// caption for column `suffix`. With "R", `captionR` is filled from the other's `captionR`, or else
// from its plain caption. True means matched, even when there was no caption to take.
bool Picture::sync(const Picture& other, const std::string& suffix) {
  // A source reference, where present, outranks the anchor, so pictures whose anchors differ by a
  // column letter can still match.
  std::string mine = getOpt("srcref").value_or(get("anchor"));
  std::string theirs = other.getOpt("srcref").value_or(other.get("anchor"));
  if (mine != theirs || get("src") != other.get("src")) return false;
  if (!suffix.empty()) {
    auto cap = other.getOpt("caption" + suffix);
    if (!cap) cap = other.getOpt("caption");
    if (cap) set("caption" + suffix, *cap);
  }
  return true;
}

void Picture::set_position(int cols, bool randomize, const std::string& suffix) {
  const PosRows& rows = picposns(suffix);
  auto pgpos = getOpt("pgpos");
  // One column has no left or right, so an existing "tl" is cut to "t" and "br" to "b". Codes with
  // other vertical letters, such as "pl3", are left as they are.
  if (cols == 1) {
    if (pgpos && !pgpos->empty()) {
      static const markweft::Regex side("([tb])[lr]");
      set("pgpos", side.sub(*pgpos, "\\1"));
    } else {
      set("pgpos", std::string(randomize ? pick(rows.span, true, *this) : "t"));
    }
    return;
  }
  // With several columns a position already set is kept, so running this again moves nothing.
  if (pgpos && !pgpos->empty()) return;
  const auto& row = get("size", "col") == "span" ? rows.span : rows.col;
  set("pgpos", std::string(pick(row, randomize, *this)));
}

// Sorts out fields whose text may carry something else: `pgpos` may hold media letters or a free
// location, and `size` may carry a scale factor.
void Picture::_fixPicinfo() {
  if (auto pgpos = getOpt("pgpos")) {
    static const markweft::Regex mediaRe("[apw]*");
    static const markweft::Regex posRe("[tbhpc][lrc]?\\d?");
    // Tested before the position pattern, so a bare "p", which fits both, is taken as media. The
    // pattern also fits an empty value, which then moves to `media` as well.
    if (mediaRe.fullmatch(*pgpos)) {
      set("media", *pgpos);
      erase("pgpos");
    } else if (posRe.fullmatch(*pgpos)) {
      set("media", std::string("p"));
    } else {
      set("loc", *pgpos);
      erase("pgpos");
    }
  }
  if (auto size = getOpt("size")) {
    // "col*0.8" is split into size "col" and scale "0.8". The factor needs a decimal point:
    // "col*1" does not match and stays whole. Without a factor an existing scale is not touched.
    static const markweft::Regex sizeRe("(col|span|page|full)(?:\\*(\\d*\\.\\d+|\\d+\\.))?");
    if (auto m = sizeRe.fullmatch(*size)) {
      set("size", m->group(1));
      if (m->matched(2)) set("scale", m->group(2));
    }
  }
}

void Picture::clear_src_paths() {
  erase("srcpath");
  erase("destpath");
  erase("destfile");
}

// Three characters leave out a column letter, so "GENL 1.1" and "GEN 1.1" both belong to GEN.
std::string Picture::book() const { return get("anchor").substr(0, 3); }

std::string Picture::str() const {
  std::string res = key_ + ":";
  for (const auto& [k, v] : fields) res += " " + k + "=\"" + valueText(v) + "\"";
  return res;
}

// ---- Piclist: binding ----

Piclist::Piclist(ViewModel* model, bool diglot) : isdiglot_(diglot) { bind(model); }

// Project and configuration ids are taken over only from a model with a project; otherwise those
// held before stay, though `model_` itself is replaced. A list built on a null model has no ids,
// and so no list file.
void Piclist::bind(ViewModel* model) {
  model_ = model;
  if (model && model->project) {
    prjid_ = model->project->prjid;
    prjdir_ = model->project->path;
    cfgid_ = model->cfgid.value_or("");
  }
}

void Piclist::clear(ViewModel& model) { clear(&model); }

// Leaves the pictures in place. What goes is the loaded mark, so that the next load_files() reads
// again, and the search list.
void Piclist::clear(ViewModel* model) {
  bind(model);
  loaded_ = false;
  srchlist_.clear();
}

std::string Piclist::encoding() const {
  if (model_ && model_->lmosettings) return model_->lmosettings->get("Encoding").value_or("65001");
  return "65001";
}

std::optional<PicMedia> Piclist::mediaOf(std::string_view src) const {
  if (!model_) return std::nullopt;
  return model_->picMedia(src);
}

// For project "PRJ" and configuration "Main" the name is "PRJ-Main.piclist", or
// "PRJ-Main-diglot.piclist" for a diglot. There is no file until project, configuration and folder
// are all known.
std::optional<fs::path> Piclist::listFile() const {
  if (prjid_.empty() || cfgid_.empty() || prjdir_.empty()) return std::nullopt;
  return prjdir_ / "shared" / "vellumix" / cfgid_ /
         (prjid_ + "-" + cfgid_ + (isdiglot_ ? "-diglot" : "") + ".piclist");
}

// Keeps the order and mode, but each picture is given a new key: a key from this list finds
// nothing in the copy.
std::unique_ptr<Piclist> Piclist::copy() const {
  auto res = std::make_unique<Piclist>(model_, isdiglot_);
  res->mode_ = mode_;
  for (const auto* p : get_pics()) res->set(p->copy());
  return res;
}

// True means the list was already loaded or has been read from its file. False means there is no
// place for a file, or that the books are being scanned instead; once a scan has been started
// here, later calls without `force` return true.
bool Piclist::load_files(ViewModel& parent, bool force, const PictureList*) {
  if (loaded_ && !force) return true;
  // Since a scan sets the loaded mark early, this stops the calls that get past that mark, by
  // `force` or after clear(), from starting a second scan.
  if (inthread_) return false;
  auto file = listFile();
  if (!file) return false;
  if (markweft::isFile(*file)) {
    read_piclist(*file);
    loaded_ = true;
    return true;
  }
  inthread_ = true;
  // Counted as loaded before the scan asks the model to save, so that the
  // scanned list is written.
  loaded_ = true;
  threadUsfms(&parent);
  return false;
}

// ---- map access ----

Picture* Piclist::get(std::string_view key) {
  auto it = pics_.find(std::string(key));
  return it == pics_.end() ? nullptr : &it->second;
}

const Picture* Piclist::get(std::string_view key) const {
  auto it = pics_.find(std::string(key));
  return it == pics_.end() ? nullptr : &it->second;
}

Picture& Piclist::set(Picture pic) {
  // Copied out first, because the picture is moved from in the next statement. A key already
  // present replaces its picture but keeps its place in the order.
  std::string key = pic.key();
  auto [it, added] = pics_.insert_or_assign(key, std::move(pic));
  if (added) order_.push_back(key);
  return it->second;
}

bool Piclist::erase(std::string_view keyview) {
  // A copy: the key may be the picture's own (remove), which goes with it.
  std::string key(keyview);
  auto it = pics_.find(key);
  if (it == pics_.end()) return false;
  pics_.erase(it);
  // The search result is used unchecked: a key found in `pics_` must be in `order_` too.
  order_.erase(std::find(order_.begin(), order_.end(), key));
  return true;
}

std::optional<Picture> Piclist::pop(std::string_view keyview) {
  std::string key(keyview);
  auto it = pics_.find(key);
  if (it == pics_.end()) return std::nullopt;
  Picture p = std::move(it->second);
  // The entry still exists, though moved from, so erase() finds it and removes the key from both
  // containers.
  erase(key);
  return p;
}

// Pictures come in the order they were added. at() throws if a key in `order_` has no picture, so
// the two must never drift apart.
std::vector<Picture*> Piclist::get_pics() {
  std::vector<Picture*> res;
  res.reserve(order_.size());
  for (const auto& k : order_) res.push_back(&pics_.at(k));
  return res;
}

std::vector<const Picture*> Piclist::get_pics() const {
  std::vector<const Picture*> res;
  res.reserve(order_.size());
  for (const auto& k : order_) res.push_back(&pics_.at(k));
  return res;
}

void Piclist::clear_bks(const std::vector<std::string>& bks) {
  std::set<std::string> books(bks.begin(), bks.end());
  std::vector<std::string> gone;
  for (const auto* p : get_pics())
    if (books.count(p->book())) gone.push_back(p->key());
  for (const auto& k : gone) erase(k);
}

// Unless `sync` is set, a picture already in the list that matches takes the caption and is
// returned, and the new one is dropped. With `sync` set, the new picture is stored without looking
// for a match.
Picture& Piclist::add_picture(Picture pic, const std::string& suffix, bool sync) {
  if (!sync)
    for (auto* p : get_pics())
      if (p->sync(pic, suffix)) return *p;
  return set(std::move(pic));
}

Picture& Piclist::addpic(const std::string& suffix, Picture::Fields fields) {
  Picture pic(std::move(fields));
  // The column letter goes in before the matching, so a picture for "L" at "GEN 1.1" is compared
  // as "GENL 1.1".
  if (auto anchor = pic.getOpt("anchor")) pic.set("anchor", withColumn(*anchor, suffix));
  return add_picture(std::move(pic), suffix);
}

// Stores a new picture without looking for a match, so the same figure added twice stands in the
// list twice until rmdups() runs.
Picture& Piclist::add_from_fig(const std::string& book, const std::string& number,
                               const markweft::OrderedMap<std::string, std::string>& attribs) {
  Picture pic;
  pic.set("anchor", book + " " + number);
  for (const auto& [k, v] : attribs)
    if (k != "style" && k != "vid") pic.set(k, v);
  if (!pic.has("media")) pic.set("media", std::string("paw"));
  return set(std::move(pic));
}

// A picture must agree in all the fields given. A missing field does not equal an empty string,
// and an empty list of fields matches every picture.
std::vector<Picture*> Piclist::find(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<Picture*> res;
  for (auto* p : get_pics()) {
    bool all = true;
    for (const auto& [k, v] : fields) all = all && p->getOpt(k) == v;
    if (all) res.push_back(p);
  }
  return res;
}

// Returns the anchor of the first match in list order. `book` is compared as a prefix: "GEN" also
// accepts "GENL 1.1", while "GENL" accepts that column alone.
std::optional<std::string> Piclist::getAnchor(std::string_view src, const std::optional<std::string>& book) const {
  for (const auto* p : get_pics()) {
    if (p->getOpt("src") != src) continue;
    std::string anchor = p->get("anchor");
    if (book && anchor.compare(0, book->size(), *book) != 0) continue;
    return anchor;
  }
  return std::nullopt;
}

// Returns just the number, without the book: with "XXM 000" and "XXM 001" taken, the answer for
// XXM is "002". Gaps are filled first, as counting starts at 0 each time.
std::string Piclist::emptyAnchor(const std::string& book, const std::string& suffix) const {
  std::set<std::string> anchors;
  for (const auto* p : get_pics()) anchors.insert(p->get("anchor"));
  for (long i = 0;; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03ld", i);
    if (!anchors.count(book + suffix + " " + buf)) return buf;
  }
}

// Of several pictures with the same anchor and file, the one added first stays. Different files at
// one anchor are all kept, as are pictures lacking an anchor or a file, which cannot be compared.
void Piclist::rmdups() {
  std::map<std::string, std::set<std::string>> seen;  // anchor to the srcs kept
  std::vector<std::string> gone;
  for (const auto* p : get_pics()) {
    std::string anchor = p->get("anchor");
    auto src = p->getOpt("src");
    if (anchor.empty() || !src) continue;
    if (!seen[anchor].insert(*src).second) gone.push_back(p->key());
  }
  for (const auto& k : gone) erase(k);
}

void Piclist::set_positions(int cols, bool randomize, const std::string& suffix) {
  for (auto* p : get_pics()) p->set_position(cols, randomize, suffix);
}

namespace {

// Lets module code work on a picture list through the ModulePictures interface. It holds only a
// reference, so the list must outlive it.
class ModulePictureList : public ModulePictures {
 public:
  explicit ModulePictureList(Piclist& list) : list_(list) {}
  std::optional<std::string> getAnchor(const std::string& src, const std::string& prefix) const override {
    return list_.getAnchor(src, prefix);
  }
  // Here the caller gets the whole anchor, such as "XXM 002", where the list itself returns the
  // number alone.
  std::string emptyAnchor(const std::string& prefix) const override {
    return prefix + " " + list_.emptyAnchor(prefix);
  }
  void add_from_fig(const markweft::ParentElement& fig, const std::string& anchor, const std::string& src,
                    int columns) override {
    markweft::OrderedMap<std::string, std::string> attribs;
    for (const auto& [k, v] : fig.attrib)
      if (v) attribs.set(k, *v);
    auto sp = anchor.find(' ');
    Picture& pic = sp == std::string::npos ? list_.add_from_fig(anchor, "", attribs)
                                           : list_.add_from_fig(anchor.substr(0, sp), anchor.substr(sp + 1), attribs);
    // `pic` refers to the stored picture, so these changes reach the list. The file name replaces
    // any `src` copied from the figure, and the position comes last because it depends on the size
    // and position among the copied attributes.
    pic.set("src", src);
    pic.set_position(columns);
  }

 private:
  Piclist& list_;
};

}  // namespace

std::unique_ptr<ModulePictures> modulePictures(Piclist& list) { return std::make_unique<ModulePictureList>(list); }

std::string Piclist::str() const {
  std::string res;
  for (const auto* p : get_pics()) res += p->str() + "\n";
  return res;
}

}  // namespace vellumix
