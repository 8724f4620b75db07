// Reading a host project folder.  Everything is read by the constructor; the
// inference steps fill in what the host's settings leave out, so that every
// later reader finds a naming pattern, an encoding, the books present and a
// GUID.  Folder listings are sorted by name: which file decides the naming
// pattern, and which of two files of one book is mapped, must not depend on
// the file system's order.
#include "vellumix/services/lmosettings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/unicode/UnicodeSets.h"

namespace fs = std::filesystem;
using markweft::ElementPtr;
using markweft::ParentElement;
using markweft::isFile;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.lmosettings"); }

constexpr std::array<std::string_view, 7> vrsNames = {"", "", "lxx", "vul", "eng", "rsc", "rso"};
constexpr std::array<std::string_view, 12> monthKeys = {"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};

// The names of the plain files of a folder, sorted; empty for a folder that
// cannot be listed.
std::vector<std::string> listFiles(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_regular_file(ec2)) out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool endsWithSfm(std::string_view name) { return markweft::lowerAscii(name).ends_with("sfm"); }

// Text of an element as the settings read it: no value when empty.
std::optional<std::string> elementText(const ParentElement& e) {
  if (!e.text || e.text->empty()) return std::nullopt;
  return e.text;
}

// Reads a host XML file: decoded with the usual fallbacks, then parsed.
// InvalidValueError naming the file when it is not well-formed.
ElementPtr readHostXml(const fs::path& fname) {
  auto text = universalopen(fname);
  if (!text) throw InvalidValueError(fname.string() + ": cannot be decoded");
  markweft::XmlParseOptions opts;
  opts.srcname = fname.string();
  return ownErrors([&] { return markweft::parseXmlText(*text, opts); });
}

// ---- namespaces and paths in LDML ----

std::string_view localName(std::string_view tag) {
  auto colon = tag.find(':');
  return colon == std::string_view::npos ? tag : tag.substr(colon + 1);
}

// The namespace URI of an element, from the xmlns declarations in scope.
std::optional<std::string> namespaceOf(const ParentElement& e) {
  std::string_view tag = e.tag;
  auto colon = tag.find(':');
  std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(tag.substr(0, colon));
  for (const ParentElement* cur = &e; cur;) {
    if (auto v = cur->get(attr)) return v;
    auto parent = cur->getparent();
    cur = parent.get();
  }
  return std::nullopt;
}

// Whether `e` is the host's extension element `local`: LDML's own elements
// are in no namespace, so an element in a namespace is an extension, in the
// one namespace `pinned` when that is given.
bool isExtension(const ParentElement& e, std::string_view local, const std::optional<std::string>& pinned) {
  if (localName(e.tag) != local) return false;
  auto ns = namespaceOf(e);
  if (!ns || ns->empty()) return false;
  return !pinned || *ns == *pinned;
}

// Whether `font` is an extension font of the list `resources`
// (external-resources): both extension elements, in one namespace.
bool isExtensionFont(const ParentElement& font, const ParentElement& resources,
                     const std::optional<std::string>& pinned) {
  return isExtension(resources, "external-resources", pinned) && isExtension(font, "font", namespaceOf(resources));
}

// One step of a path: a tag and attribute conditions ([@name="value"]).
struct PathStep {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> conds;
};

std::vector<PathStep> parsePath(std::string_view path) {
  static const markweft::Regex cond(R"(\[@([^=\]]+)=["']([^"']*)["']\])");
  std::vector<PathStep> steps;
  std::size_t i = 0;
  while (i <= path.size()) {
    // A "/" inside a condition's value does not end the step.
    std::size_t j = i;
    bool inq = false;
    while (j < path.size() && (inq || path[j] != '/')) {
      if (path[j] == '"' || path[j] == '\'') inq = !inq;
      ++j;
    }
    std::string_view step = path.substr(i, j - i);
    i = j + 1;
    if (step.empty() || step == ".") continue;
    PathStep s;
    auto bracket = step.find('[');
    s.tag = std::string(step.substr(0, bracket));
    if (bracket != std::string_view::npos)
      for (const auto& m : cond.findall(step.substr(bracket))) s.conds.emplace_back(m.group(1), m.group(2));
    steps.push_back(std::move(s));
  }
  return steps;
}

ElementPtr findPath(const ElementPtr& root, std::string_view path) {
  if (!root) return nullptr;
  std::vector<ElementPtr> current{root};
  for (const auto& step : parsePath(path)) {
    std::vector<ElementPtr> next;
    for (const auto& e : current)
      for (const auto& c : e->children()) {
        if (c->tag != step.tag) continue;
        bool ok = true;
        for (const auto& [name, value] : step.conds) ok = ok && c->get(name) == value;
        if (ok) next.push_back(c);
      }
    if (next.empty()) return nullptr;
    current = std::move(next);
  }
  return current.front();
}

std::string widthOf(std::string_view length) {
  if (length == "a") return "short";
  if (length == "l") return "wide";
  return "abbreviated";
}

template <std::size_t N>
std::optional<std::size_t> indexIn(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == key) return i;
  return std::nullopt;
}


// ---- book file names ----

// A book's file name by the pattern: prefix, form with "MAT" -> code and
// "41" -> file code, suffix.
std::string fillPattern(const LumoraSettings& s, const std::string& bk, const std::string& code) {
  std::string form = s.get("FileNameBookNameForm").value_or("");
  auto replace = [&form](std::string_view from, const std::string& to) {
    auto at = form.find(from);
    if (at != std::string::npos) form.replace(at, from.size(), to);
  };
  replace("MAT", bk);
  replace("41", code);
  return s.get("FileNamePrePart").value_or("") + form + s.get("FileNamePostPart").value_or("");
}

struct NamePattern {
  std::string pre, form, post;
};

// The naming pattern of one book file name, or no value when the name shows
// no book.  Positions are bytes of the name; book codes are ASCII.
std::optional<NamePattern> patternOf(const std::string& name) {
  const auto& books = allbooks();
  std::string low = markweft::lowerAscii(name);
  std::optional<std::size_t> numpos;
  std::size_t numlen = 0;
  std::string book;
  // (Bytes, not a pattern: a file name need not be UTF-8.)
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t two = 0;
  while (two + 1 < name.size() && !(digit(name[two]) && digit(name[two + 1]))) ++two;
  if (two + 1 < name.size()) {
    const int n = (name[two] - '0') * 10 + (name[two + 1] - '0');
    if (n < 1 || n > static_cast<int>(books.size())) return std::nullopt;
    book = books[static_cast<std::size_t>(n - 1)];
    numpos = two;
    numlen = 2;
  } else {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string stem = markweft::upperAscii(name.substr(0, dot));
    for (std::size_t i = 0; i + 3 <= stem.size() && book.empty(); ++i) {
      std::string cand = stem.substr(i, 3);
      if (cand != "ZZZ" && std::find(books.begin(), books.end(), cand) != books.end()) book = cand;
    }
    if (book.empty()) return std::nullopt;
  }
  auto codepos = low.find(markweft::lowerAscii(book));
  if (codepos == std::string::npos || book == "ZZZ") return std::nullopt;
  std::size_t start = numpos ? std::min(codepos, *numpos) : codepos;
  std::size_t end = numpos ? std::max(codepos + 3, *numpos + numlen) : codepos + 3;
  std::string middle = name.substr(start, end - start);
  if (numpos) middle.replace(*numpos - start, numlen, "41");
  middle.replace(codepos - start, 3, "MAT");
  return NamePattern{name.substr(0, start), middle, name.substr(end)};
}

// The book code of a book file's first line ("\id GEN ..."), or no value.
std::optional<std::string> idLineBook(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  static const markweft::Regex idline(R"(^\x{FEFF}?\\id\s+(\S{3}))");
  std::string text = markweft::decodeUtf8(line, markweft::DecodeErrorMode::Ignore);
  auto m = idline.search(text);
  if (!m) return std::nullopt;
  return markweft::upper(m->group(1));
}

}  // namespace

// ---- GUIDs ----

std::string makeGuid() {
  // A version 1 UUID: 60-bit count of 100 ns intervals since 1582-10-15, a
  // random clock sequence and a random node id with the multicast bit set
  // (as for hosts without a usable hardware address).  Counts are kept
  // strictly rising within the process so that two calls never collide.
  static std::mutex mtx;
  static std::uint64_t last = 0;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mtx);
  constexpr std::uint64_t gregorianOffset = 0x01B21DD213814000ULL;
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::uint64_t ts = static_cast<std::uint64_t>(now / 100) + gregorianOffset;
  if (ts <= last) ts = last + 1;
  last = ts;
  std::uint64_t rnd = rng();
  std::uint64_t hi = ((ts & 0xFFFFFFFFULL) << 32) | (((ts >> 32) & 0xFFFFULL) << 16) |
                     (((ts >> 48) & 0x0FFFULL) | 0x1000ULL);
  std::uint64_t clockseq = ((rnd >> 48) & 0x3FFFULL) | 0x8000ULL;
  std::uint64_t node = (rnd & 0xFFFFFFFFFFFFULL) | 0x010000000000ULL;
  std::uint64_t lo = (clockseq << 48) | node;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 15; i >= 0; --i) out += hex[(hi >> (4 * i)) & 0xF];
  for (int i = 15; i >= 0; --i) out += hex[(lo >> (4 * i)) & 0xF];
  auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

std::optional<SettingsScan> scanSettingsFile(const fs::path& fname) {
  std::optional<std::string> text;
  try {
    text = universalopen(fname);
  } catch (const std::exception& e) {
    MW_WARNING(logger(), "Cannot read " + fname.string() + ": " + e.what());
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  SettingsScan out;
  for (const auto& line : markweft::split(*text, "\n")) {
    if (line.find("<TranslationInfo>") != std::string::npos &&
        (line.find("ConsultantNotes:") != std::string::npos || line.find("StudyBibleAdditions:") != std::string::npos))
      out.skip = true;
    auto at = line.find("<Guid>");
    if (at == std::string::npos) continue;
    auto from = at + 6;
    // The element's own end where the line has one (a file written on one
    // line ends with other elements' tags), else the line's last tag.
    auto to = line.find("</Guid>", from);
    if (to == std::string::npos) to = line.rfind('<');
    std::string guid = to != std::string::npos && to >= from ? line.substr(from, to - from) : "";
    out.guid = guid.empty() ? std::nullopt : std::optional(guid);
  }
  return out;
}

std::string ldmlLangId(std::string_view isocode) {
  std::string s(isocode);
  std::replace(s.begin(), s.end(), ':', '-');
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '-' && (i + 1 == s.size() || s[i + 1] == '-')) continue;
    out += s[i];
  }
  return out;
}

// ---- LMOEnvironment ----

void LMOEnvironment::setBookNames(std::shared_ptr<BookNameTable> names, std::shared_ptr<BookStringTable> strings) {
  booknames = names ? std::move(names) : std::make_shared<BookNameTable>();
  bookstrings = strings ? std::move(strings) : std::make_shared<BookStringTable>();
}

std::string LMOEnvironment::localbook(const std::string& bk, int lvl) const {
  return tableName(bk, lvl).value_or(bk);
}

std::shared_ptr<markweft::Environment> LMOEnvironment::newInstance() const {
  return std::make_shared<LMOEnvironment>();
}

void LMOEnvironment::readBookNames(const std::string& fpath) {
  if (auto root = readHostXml(fpath)) addBookNames(*root);
}

// ---- LumoraSettings: reading ----

LumoraSettings::LumoraSettings(fs::path dir, SettingsReadOptions options)
    : prjdir(std::move(dir)), options_(std::move(options)) {
  readSettingsFile();
  inferValues();
  readBookNames();
  collation_.reset();
  refenv_.reset();
  setVersification();
}

void LumoraSettings::readSettingsFile() {
  fs::path host = prjdir / "Settings.xml";
  fs::path own = prjdir / "lmoxSettings.xml";
  fs::path fname = isFile(host) ? host : own;
  if (!isFile(fname)) return;
  auto root = readHostXml(fname);
  if (root)
    for (const auto& c : root->children()) dict[c->tag] = elementText(*c);
  // A GUID this program wrote beside the host's settings (a made GUID, or one
  // that clashed with another folder's) takes the place of the host's, as it
  // does in the project scan; so both see one identity for the folder.
  if (fname == host && isFile(own))
    if (auto scan = scanSettingsFile(own); scan && scan->guid) dict["Guid"] = scan->guid;
  langid = ldmlLangId(get("LanguageIsoCode", "unk").value_or("unk"));
  calcbookspresent();
  readLdml();
}

void LumoraSettings::readLdml() {
  if (!langid) return;
  fs::path fname = prjdir / (*langid + ".ldml");
  if (!isFile(fname)) return;
  try {
    ldml = readHostXml(fname);
  } catch (const std::exception& e) {
    MW_WARNING(logger(), std::string("Ignoring the language file: ") + e.what());
    ldml = nullptr;
    return;
  }
  if (!ldml) return;
  static const markweft::Regex opening(R"(^\[\s*)");
  static const markweft::Regex closing(R"(\s*\])");
  for (std::string_view kind : {"footnotes", "crossrefs"})
    for (const auto& e : ldml->iter()) {
      if (!isExtension(*e, "exemplarCharacters", options_.ldmlExtensionNamespace) || e->get("type") != std::string(kind)) continue;
      auto parent = e->getparent();
      auto grand = parent ? parent->getparent() : nullptr;
      if (!parent || localName(parent->tag) != "special" || !grand || grand->tag != "characters") continue;
      std::string text = closing.sub(opening.sub(e->text.value_or(""), "", 1), "", 1);
      dict[std::string(kind)] = markweft::join(markweft::split(text), ",");
      break;
    }
  // Untyped fonts first, then "default" ones: a default font wins, and the
  // last of one kind wins.
  std::vector<ElementPtr> fonts;
  for (const auto& e : ldml->iter()) {
    auto parent = e->getparent();
    auto grand = parent ? parent->getparent() : nullptr;
    if (parent && isExtensionFont(*e, *parent, options_.ldmlExtensionNamespace) && grand &&
        localName(grand->tag) == "special")
      fonts.push_back(e);
  }
  for (const auto& f : fonts)
    if (!f->get("type")) dict["DefaultFont"] = f->get("name").value_or("");
  for (const auto& f : fonts)
    if (f->get("type") == std::string("default")) dict["DefaultFont"] = f->get("name").value_or("");
  auto order = findPath(ldml, "layout/orientation/characterOrder");
  if (order && markweft::lower(order->text.value_or("")) == "right-to-left") dir = "right";
}

void LumoraSettings::readBookNames() {
  fs::path fname = prjdir / "BookNames.xml";
  bookStrs_->clear();
  bkNames_->clear();
  if (isFile(fname)) {
    try {
      auto root = readHostXml(fname);
      // No value: shared by two books.  Prefixes keep their case, so "L" of
      // one book and "l" of another are both kept.
      std::map<std::string, std::optional<std::string>> prefixes;
      for (const auto& e : root->iter("book")) {
        auto code = e->get("code");
        if (!code) continue;
        std::string lng = e->get("long").value_or(""), shrt = e->get("short").value_or("");
        std::string abbr = e->get("abbr").value_or("");
        if (shrt.empty()) shrt = abbr;
        if (lng.empty()) lng = shrt;
        (*bookStrs_)[*code] = {lng, shrt, abbr};
        for (const auto& name : {lng, shrt, abbr})
          for (auto& p : markweft::bookNamePrefixes(name)) {
            auto [it, fresh] = prefixes.emplace(p, *code);
            if (!fresh && it->second != *code) it->second = std::nullopt;
          }
      }
      for (auto& [p, code] : prefixes)
        if (code) (*bkNames_)[p] = *code;
      hasLocalBookNames = true;
      return;
    } catch (const std::exception& e) {
      MW_WARNING(logger(), std::string("Ignoring the book names file: ") + e.what());
      bookStrs_->clear();
      bkNames_->clear();
    }
  }
  hasLocalBookNames = false;
  for (const auto& [bk, count] : chaps()) {
    auto n = markweft::parseAsciiInt(count);
    if (!n || *n < 1 || *n > 998) continue;
    (*bkNames_)[bk] = bk;
    (*bookStrs_)[bk] = {bk, bk, bk};
  }
}

void LumoraSettings::setVersification() {
  versification.reset();
  auto v = get("Versification");
  if (v && v->size() == 1 && (*v)[0] >= '0' && (*v)[0] <= '6') {
    std::string name = std::string(vrsNames[static_cast<std::size_t>((*v)[0] - '0')]) + ".vrs";
    if (isFile(prjdir / name)) versification = name;
  } else if (v) {
    versification = *v;
  }
  if (!versification && isFile(prjdir / "custom.vrs")) versification = "custom.vrs";
}

std::vector<std::string> LumoraSettings::sfmFiles() const {
  std::vector<std::string> out;
  for (auto& f : listFiles(prjdir))
    if (endsWithSfm(f)) out.push_back(std::move(f));
  return out;
}

void LumoraSettings::inferValues(bool forced) {
  if (forced || (!get("FileNameBookNameForm") && markweft::isDir(prjdir))) {
    for (const auto& name : sfmFiles()) {
      auto pat = patternOf(name);
      if (!pat) continue;
      dict["FileNamePrePart"] = pat->pre;
      dict["FileNameBookNameForm"] = pat->form;
      dict["FileNamePostPart"] = pat->post;
      break;
    }
  }
  if (!get("DefaultFont")) dict["DefaultFont"] = "";
  if (!get("Encoding")) dict["Encoding"] = "65001";
  if (!get("BooksPresent")) calcbookspresent({.inferred = forced, .forced = forced});
  if (!get("Guid")) createGuid();
  setVersification();
}

void LumoraSettings::calcbookspresent(BookScan scan) {
  bookmap.clear();
  std::string flags(125, '0');
  auto flag = [&flags](const std::string& code) {
    if (code.empty() || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    auto n = markweft::parseAsciiInt(code);
    if (n && *n >= 1 && *n <= static_cast<long long>(flags.size())) flags[static_cast<std::size_t>(*n - 1)] = '1';
  };
  if (!scan.inferred && get("FileNameBookNameForm")) {
    const markweft::FolderFiles files(prjdir);
    for (const auto& [bk, idx] : books()) {
      (void)idx;
      const std::string* code = bookcodes().getptr(bk);
      std::string fname = fillPattern(*this, bk, code ? *code : "0");
      if (!files.isFile(fname)) continue;
      bookmap[bk] = fname;
      if (code) flag(*code);
    }
    if (bookmap.empty() && !scan.forced) {
      inferValues(true);
      calcbookspresent({.forced = true});
      return;
    }
  } else {
    for (const auto& name : sfmFiles()) {
      if (markweft::lowerAscii(name).starts_with("regexbackup")) continue;
      auto bk = idLineBook(prjdir / name);
      if (!bk) continue;
      bookmap[*bk] = name;
      const std::string* code = bookcodes().getptr(*bk);
      if (code) flag(*code);
    }
  }
  dict["BooksPresent"] = flags;
}

std::string LumoraSettings::createGuid() {
  std::string guid = makeGuid();
  dict["Guid"] = guid;
  saveme = true;
  return guid;
}

// ---- LumoraSettings: queries ----

std::optional<std::string> LumoraSettings::get(std::string_view key, std::optional<std::string> dflt) const {
  auto it = dict.find(key);
  if (it == dict.end() || !it->second) return dflt;
  return it->second;
}

const std::optional<std::string>& LumoraSettings::operator[](std::string_view key) const {
  auto it = dict.find(key);
  if (it == dict.end()) throw MissingKeyError(markweft::messages::unknownKey(key));
  return it->second;
}

std::string LumoraSettings::getBookFilename(const std::string& bk) const {
  if (auto it = bookmap.find(bk); it != bookmap.end()) return it->second;
  const std::string* code = bookcodes().getptr(bk);
  return fillPattern(*this, bk, code ? *code : "0");
}

std::optional<std::string> LumoraSettings::getABook(const std::optional<std::string>& bk) const {
  const auto& all = allbooks();
  auto start = bk ? std::find(all.begin(), all.end(), *bk) : all.end();
  start = start == all.end() ? all.begin() : start + 1;
  for (auto it = start; it != all.end(); ++it)
    if (*it != "ZZZ" && isFile(prjdir / getBookFilename(*it))) return *it;
  return std::nullopt;
}

std::string LumoraSettings::getLocalBook(const std::string& s, int level) const {
  auto it = bookStrs_->find(s);
  if (it == bookStrs_->end() || level < 0 || static_cast<std::size_t>(level) >= it->second.size() ||
      it->second[static_cast<std::size_t>(level)].empty())
    return s;
  return it->second[static_cast<std::size_t>(level)];
}

std::string LumoraSettings::get_ldml(std::string_view length, std::string_view key) const {
  static const markweft::Regex seps(R"([.:])");
  std::vector<std::string> parts;
  for (auto& p : seps.split(key)) parts.push_back(markweft::strip(p));
  // A key of fewer than three parts answers its last part.
  if (parts.size() < 3) return parts.empty() ? std::string() : parts.back();
  std::string kind = markweft::lower(parts[1]);
  if (parts[0] != "ldml" || !ldml || (kind != "day" && kind != "month")) return parts[2];
  std::string width = widthOf(length);
  std::string want = markweft::lower(parts[2]);
  std::string path;
  if (kind == "month") {
    auto n = indexIn(monthKeys, want);
    if (!n) return parts[2];
    path = "dates/calendars/calendar[@type=\"gregorian\"]/months/monthContext[@type=\"format\"]/monthWidth[@type=\"" +
           width + "\"]/month[@type=\"" + std::to_string(*n + 1) + "\"]";
  } else {
    path = "dates/calendars/calendar[@type=\"gregorian\"]/days/dayContext[@type=\"format\"]/dayWidth[@type=\"" +
           width + "\"]/day[@type=\"" + want + "\"]";
  }
  auto e = findPath(ldml, path);
  if (e && e->text && !e->text->empty()) return *e->text;
  return parts[2];
}

ElementPtr LumoraSettings::find_ldml(std::string_view path) const { return findPath(ldml, path); }

ElementPtr LumoraSettings::findLdmlFont(std::string_view family) const {
  auto special = findPath(ldml, "special");
  if (!special) return nullptr;
  for (const auto& res : special->children())
    for (const auto& font : res->children())
      if (isExtensionFont(*font, *res, options_.ldmlExtensionNamespace) && font->get("name") == std::string(family))
        return font;
  return nullptr;
}

ElementPtr LumoraSettings::getCollation() const {
  if (!collation_) collation_ = find_ldml("collations/collation[@type=\"standard\"]/cr");
  return *collation_;
}

std::optional<std::vector<std::string>> LumoraSettings::getIndexList() const {
  auto e = find_ldml("characters/exemplarCharacters[@type=\"index\"]");
  if (!e || !e->text) return std::nullopt;
  return unicode::flatten(*e->text);
}

std::shared_ptr<LMOEnvironment> LumoraSettings::getRefEnvironment() const {
  if (refenv_) return refenv_;
  auto env = std::make_shared<LMOEnvironment>();
  env->setBookNames(bookStrs_, bkNames_);
  for (const auto& [field, setting] : lmorefsepvals) {
    auto v = get(setting);
    if (!v) continue;
    env->set(std::string(field), markweft::Value(v->substr(0, v->find('|'))));
  }
  if (get("NoSpaceBetweenBookAndChapter") == std::string("True")) env->bookspace = "";
  refenv_ = env;
  return refenv_;
}

std::map<std::string, std::string> LumoraSettings::getArchiveFiles() const {
  std::vector<std::string> names = {"Settings.xml", "BookNames.xml", "lmoxSettings.xml"};
  if (langid) names.push_back(*langid + ".ldml");
  std::map<std::string, std::string> out;
  for (const auto& n : names)
    if (isFile(prjdir / n)) out[(prjdir / n).string()] = n;
  return out;
}

void LumoraSettings::saveAs(const fs::path& fname) const {
  std::string out = "<ScriptureText>";
  for (const auto& [name, value] : dict) {
    out += "\n    <" + name;
    // Empty text and no value both read back as no value.
    out += value && !value->empty() ? ">" + markweft::usfmToUsxEscapes(*value) + "</" + name + ">" : " />";
  }
  out += "\n</ScriptureText>\n";
  ownErrors([&] { markweft::writeFileAtomically(fname, out); });
}

}  // namespace vellumix
