#include "vellumix/editors/styleditor.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <tuple>
#include <unordered_map>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/stylevalues.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/textprep/stylesheet.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.styleditor"); }

bool isInternal(std::string_view key) { return !key.empty() && key[0] == ' '; }

std::string lowerKey(std::string_view key) { return markweft::lower(key); }

// The value of a key in a layer's record, or no value.
SettingValue valueIn(const StyleLayer& layer, std::string_view marker, std::string_view key) {
  auto rec = layer.find(marker);
  if (rec == layer.end()) return {};
  auto p = rec->second.getptr(key);
  return p ? *p : SettingValue();
}

bool holds(const StyleLayer& layer, std::string_view marker, std::string_view key) {
  auto rec = layer.find(marker);
  return rec != layer.end() && rec->second.contains(key);
}

// What a cleared key holds in the own layer.
SettingValue clearedForm(std::string_view key) {
  switch (fieldFor(key)) {
    case StyleField::Bool:
      return false;
    case StyleField::Tri:
      return 0LL;
    case StyleField::Set:
      return SettingList{};
    default:
      return std::string();
  }
}

// First letter upper case, the rest lower case ("VerseText" -> "Versetext").
std::string capitalised(std::string_view s) {
  std::string out = markweft::lower(s);
  if (!out.empty()) out[0] = static_cast<char>(markweft::upperAscii(out.substr(0, 1))[0]);
  return out;
}

// The words of a TextProperties value, or no value when there is none.
std::optional<std::vector<std::string>> wordsOf(const SettingValue& v) {
  if (v.isNone()) return std::nullopt;
  if (auto l = v.list()) return *l;
  return markweft::split(v.text() ? *v.text() : settingText(v));
}

bool hasWordNoCase(const std::vector<std::string>& words, std::string_view w) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& x) { return markweft::lower(x) == w; });
}

// A stylesheet line: optional blanks, a backslash, the key (non-blanks),
// blanks and the value up to the end without trailing blanks.
std::optional<std::pair<std::string, std::string>> styleLine(std::string_view line) {
  // A line of ASCII (nearly every line of a stylesheet) is cut in place.
  if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    static const auto blanks = [] {
      std::array<bool, 128> t{};
      for (char32_t c = 0; c < 128; ++c) t[c] = markweft::isSpace(c);
      return t;
    }();
    auto blank = [](char c) { return blanks[static_cast<unsigned char>(c)]; };
    std::size_t b = 0;
    while (b < line.size() && blank(line[b])) ++b;
    if (line.size() - b < 2 || line[b] != '\\' || blank(line[b + 1])) return std::nullopt;
    std::size_t k = b + 1;
    while (k < line.size() && !blank(line[k])) ++k;
    std::size_t v = k, e = line.size();
    while (v < e && blank(line[v])) ++v;
    while (e > v && blank(line[e - 1])) --e;
    return std::pair{std::string(line.substr(b + 1, k - b - 1)), std::string(line.substr(v, e - v))};
  }
  std::string l = markweft::lstrip(line);
  if (l.size() < 2 || l[0] != '\\') return std::nullopt;
  std::string_view rest = std::string_view(l).substr(1);
  std::size_t i = 0;
  if (markweft::isSpace(markweft::nextCodePoint(rest, i))) return std::nullopt;
  auto parts = markweft::split(rest, 1);
  if (parts.empty()) return std::nullopt;
  std::string value = parts.size() > 1 ? markweft::rstrip(parts[1]) : std::string();
  return std::pair{parts[0], value};
}

// Values written under an alias ("\Marker q") mean its "1" record, which
// the editor edits: they become the "1" record's where it has none.
void foldAliases(StyleLayer& layer) {
  for (const auto& alias : aliases()) {
    auto rec = layer.find(alias);
    if (rec == layer.end()) continue;
    StyleValues values = rec->second;
    StyleValues& numbered = layer[alias + "1"];
    for (const auto& [k, v] : values)
      if (!isInternal(k) && !numbered.contains(k)) numbered.set(k, v);
  }
}

// A warning about a stylesheet's line; `srcname` names the file, if any.
void sheetWarning(const std::string& srcname, std::size_t lineno, const std::string& what) {
  MW_WARNING(logger(), (srcname.empty() ? std::string("Stylesheet") : srcname) + " line " + std::to_string(lineno) +
                           ": " + what);
}

// Walks a stylesheet's lines: `marker(value)` at each \\Marker line,
// `key(lineno, key as written, key in lower case, value)` at each other line
// of a marker's record; lines before the first marker and values that cannot
// be read are told to `warn(lineno, what)` (a value that cannot be read is
// still handed on).
template <class OnMarker, class OnKey, class Warn>
void walkStyleSheet(std::string_view text, OnMarker&& marker, OnKey&& key, Warn&& warn) {
  std::size_t lineno = 0;
  bool inRecord = false;
  for (std::string_view raw : markweft::textLines(stripBom(text))) {
    ++lineno;
    auto kv = styleLine(raw);
    if (!kv) continue;
    const auto& [name, value] = *kv;
    std::string k = lowerKey(name);
    if (k == "marker") {
      marker(value);
      inRecord = true;
      continue;
    }
    if (!inRecord) {
      warn(lineno, "\\" + name + " belongs to no marker; it is kept in the file but not used");
      continue;
    }
    if (auto why = unreadableValue(k, value))
      warn(lineno, "\\" + name + " " + value + ": " + *why + "; the line is kept as written");
    key(lineno, name, k, value);
  }
}

// The end of the warning for a value that fails its key's constraint (an
// empty text is never tested), or no value.
std::optional<std::string> constraintFailure(std::string_view key, const SettingValue& value) {
  const StyleConstraint* c = constraintFor(key);
  if (!c || (value.text() && value.text()->empty()) || c->test(value)) return std::nullopt;
  return ": fails the constraint " + c->text() + "; the line is kept but not used";
}

}  // namespace

StyleEditor::StyleEditor(ViewModel& model, const std::optional<std::filesystem::path>& basepath) : model_(model) {
  reset(basepath);
}

void StyleEditor::markChanged() {
  if (!writing_) model_.changed();
}

// ---- reading ----

void StyleEditor::readRecords(std::string_view text, StyleLayer& into, const std::string& srcname) const {
  std::optional<std::string> current;
  // A named record that closes gets the font its keys describe, looked up in
  // the layers as they stand (so only a record read into a layer sees its
  // own font keys).
  auto close = [&] {
    if (!current || current->empty()) return;
    auto rec = into.find(*current);
    if (rec == into.end() || rec->second.empty()) return;
    SettingValue font = fromFont(*this, *current);
    if (!font.isNone()) into[*current].set("font", font);
  };
  auto warn = [&](std::size_t lineno, const std::string& what) { sheetWarning(srcname, lineno, what); };
  StyleValues* record = nullptr;  // the current marker's record (a map's elements stay where they are)
  walkStyleSheet(
      text,
      [&](const std::string& marker) {
        close();
        current = marker;
        record = &into[marker];  // continued when it exists
      },
      [&](std::size_t lineno, const std::string& key, const std::string& k, const std::string& value) {
        SettingValue mapped = mapIn(*this, k, value, current);
        if (auto why = constraintFailure(k, mapped)) warn(lineno, "\\" + key + " " + value + *why);
        record->set(k, std::move(mapped));
      },
      warn);
  close();
}

namespace {

// A stylesheet file's text as UTF-8 (bytes that do not decode dropped), or
// no value when there is no file.
std::optional<std::string> sheetText(const std::filesystem::path& path) {
  if (!markweft::isFile(path)) return std::nullopt;
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(path.string()); });
  if (!markweft::isValidUtf8(bytes)) bytes = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
  return bytes;
}

// Keys whose values are read through the style model: lengths (in em or ex
// they depend on the marker's font size) and fonts.
bool readThroughModel(std::string_view key) {
  StyleField f = fieldFor(key);
  return f == StyleField::Points || f == StyleField::Font;
}

}  // namespace

// A stylesheet read into a layer that is none of the model's (a base
// stylesheet), as far as the reading does not consult the model, and what
// the reading still does with the model at hand.  Since the model's layers
// do not change while such a file is read, every value read through the
// model depends only on the model, and so does the font each record takes
// when it closes: applying the reading to a model gives the layer, and the
// warnings, that readRecords gives with that model.
struct StyleSheetReading {
  // A value read through the model: its marker, key and text as written.
  struct Consulted {
    std::string marker, key, text;
  };
  // Where a marker's record takes the font its keys describe, when they
  // describe one: the place "font" has, or would be added at, when the
  // record first closes with values.
  struct FontPlace {
    std::string marker;
    std::size_t index;
  };
  // A warning as given, or the constraint test of a value read through the
  // model (`check`), whose warning begins with `text`.
  struct Warning {
    std::size_t lineno;
    std::string text;
    std::optional<Consulted> check;
  };
  std::string srcname;
  StyleLayer records;                // a value read through the model holds no value here
  std::vector<Consulted> consulted;  // in order: a later one of a key replaces an earlier
  std::vector<FontPlace> fonts;
  std::vector<Warning> warnings;
};

std::shared_ptr<const StyleSheetReading> StyleEditor::readSheet(std::string_view text,
                                                                const std::string& srcname) const {
  auto r = std::make_shared<StyleSheetReading>();
  r->srcname = srcname;
  std::optional<std::string> current;
  std::set<std::string, std::less<>> placed;  // markers whose font place is known
  std::unordered_map<std::string, SettingValue> lists;  // a list's text as read
  auto close = [&] {
    if (!current || current->empty() || placed.contains(*current)) return;
    auto rec = r->records.find(*current);
    if (rec == r->records.end() || rec->second.empty()) return;
    placed.insert(*current);
    const StyleValues& values = rec->second;
    r->fonts.push_back({*current, static_cast<std::size_t>(values.find("font") - values.begin())});
  };
  auto warn = [&](std::size_t lineno, std::string what) { r->warnings.push_back({lineno, std::move(what), {}}); };
  StyleValues* record = nullptr;
  walkStyleSheet(
      text,
      [&](const std::string& marker) {
        close();
        current = marker;
        record = &r->records[marker];
      },
      [&](std::size_t lineno, const std::string& key, const std::string& k, const std::string& value) {
        if (readThroughModel(k)) {
          StyleSheetReading::Consulted c{*current, k, value};
          if (constraintFor(k)) r->warnings.push_back({lineno, "\\" + key + " " + value, c});
          r->consulted.push_back(std::move(c));
          record->set(k, SettingValue());
          return;
        }
        // The other keys' converters never consult the model.  A list's
        // words depend only on its text, and a sheet repeats a few lists
        // (\\OccursUnder) hundreds of times: each is cut once.
        if (fieldFor(k) == StyleField::Set) {
          auto [it, fresh] = lists.try_emplace(value);
          if (fresh) it->second = mapIn(*this, k, value, current);
          if (auto why = constraintFailure(k, it->second)) warn(lineno, "\\" + key + " " + value + *why);
          record->set(k, it->second);
          return;
        }
        SettingValue mapped = mapIn(*this, k, value, current);
        if (auto why = constraintFailure(k, mapped)) warn(lineno, "\\" + key + " " + value + *why);
        record->set(k, std::move(mapped));
      },
      warn);
  close();
  return r;
}

StyleLayer StyleEditor::applyReading(const StyleSheetReading& r) const {
  for (const auto& w : r.warnings) {
    if (!w.check) {
      sheetWarning(r.srcname, w.lineno, w.text);
      continue;
    }
    SettingValue mapped = mapIn(*this, w.check->key, w.check->text, w.check->marker);
    if (auto why = constraintFailure(w.check->key, mapped)) sheetWarning(r.srcname, w.lineno, w.text + *why);
  }
  StyleLayer out = r.records;
  for (const auto& v : r.consulted) out.find(v.marker)->second.set(v.key, mapIn(*this, v.key, v.text, v.marker));
  for (const auto& place : r.fonts) {
    SettingValue font = fromFont(*this, place.marker);
    if (font.isNone()) continue;
    StyleValues& rec = out.find(place.marker)->second;
    StyleValues placed;
    placed.reserve(rec.size() + 1);
    std::size_t i = 0;
    for (auto& [k, v] : rec) {
      if (i++ == place.index) placed.emplace_back("font", font);
      if (k != "font") placed.emplace_back(std::move(k), std::move(v));
    }
    if (place.index >= i) placed.emplace_back("font", std::move(font));
    rec = std::move(placed);
  }
  return out;
}

namespace {

// What tells one state of a file from another.
using SheetFileState = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;

std::optional<SheetFileState> sheetFileState(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return SheetFileState{st.st_dev,          st.st_ino,          st.st_size,         st.st_mtim.tv_sec,
                        st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Base stylesheets as read, by path, for the rest of the process.
struct SheetMemo {
  static constexpr std::size_t most = 16;
  std::mutex lock;
  bool keep = true;
  long settled = 3;  // seconds that a file's last change must lie behind
  struct Entry {
    SheetFileState state;
    std::shared_ptr<const StyleSheetReading> reading;
    std::uint64_t used = 0;
  };
  std::map<std::string, Entry, std::less<>> byPath;
  std::uint64_t ticks = 0;
};

SheetMemo& sheetMemo() {
  static SheetMemo memo;
  return memo;
}

}  // namespace

void keepStyleSheetReadings(bool on, std::chrono::seconds settled) {
  SheetMemo& memo = sheetMemo();
  std::lock_guard<std::mutex> hold(memo.lock);
  memo.keep = on;
  memo.settled = static_cast<long>(settled.count());
  memo.byPath.clear();
}

StyleLayer StyleEditor::readBaseSheet(const std::filesystem::path& path) const {
  SheetMemo& memo = sheetMemo();
  bool keep = true;
  long settled = 0;
  {
    std::lock_guard<std::mutex> hold(memo.lock);
    keep = memo.keep;
    settled = memo.settled;
  }
  StyleLayer fresh;
  if (!keep) {
    readFile(path, fresh);
    return fresh;
  }
  const std::string name = path.string();
  const std::optional<SheetFileState> before = sheetFileState(path);
  std::shared_ptr<const StyleSheetReading> reading;
  if (before) {
    std::lock_guard<std::mutex> hold(memo.lock);
    if (auto it = memo.byPath.find(name); it != memo.byPath.end() && it->second.state == *before) {
      reading = it->second.reading;
      it->second.used = ++memo.ticks;
    }
  }
  if (!reading) {
    std::optional<std::string> text = sheetText(path);
    if (!text) return fresh;
    reading = readSheet(*text, name);
    // Kept only when the file did not change while it was read and its last
    // change lies far enough behind that a change within the resolution of
    // the file times cannot follow unseen.
    const std::optional<SheetFileState> after = sheetFileState(path);
    const long now = static_cast<long>(std::time(nullptr));
    if (before && after == before && now - std::get<3>(*after) >= settled && now - std::get<5>(*after) >= settled) {
      std::lock_guard<std::mutex> hold(memo.lock);
      if (memo.byPath.size() >= SheetMemo::most && !memo.byPath.contains(name)) {
        auto oldest = std::min_element(memo.byPath.begin(), memo.byPath.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        memo.byPath.erase(oldest);
      }
      memo.byPath[name] = {*after, reading, ++memo.ticks};
    }
  }
  return applyReading(*reading);
}

void StyleEditor::readFile(const std::filesystem::path& path, StyleLayer& into) const {
  if (auto text = sheetText(path)) readRecords(*text, into, path.string());
}

void StyleEditor::reset(const std::optional<std::filesystem::path>& basepath) {
  StyleLayer fresh;
  if (basepath) fresh = readBaseSheet(*basepath);
  basesheet = std::move(fresh);
}

void StyleEditor::load(const std::vector<std::filesystem::path>& sheetfiles) {
  if (sheetfiles.empty()) return;
  for (std::size_t i = 0; i + 1 < sheetfiles.size(); ++i) {
    StyleLayer fresh = readBaseSheet(sheetfiles[i]);
    for (auto& [mkr, rec] : fresh) {
      StyleValues& mine = basesheet[mkr];
      for (auto& [k, v] : rec) mine.set(k, v);
    }
  }
  test_constraints(basesheet);
  sheet.clear();
  ownFile_.reset();
  auto text = sheetText(sheetfiles.back());
  if (!text) return;
  readRecords(*text, sheet, sheetfiles.back().string());
  test_constraints(sheet);
  foldAliases(sheet);
  OwnFile own;
  own.text = *text;
  std::string_view rest = stripBom(*text);
  own.eol = rest.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    std::size_t next = end == std::string_view::npos ? rest.size() : end + 1;
    if (end != std::string_view::npos && rest[end] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
    own.lines.emplace_back(rest.substr(0, std::min(end, rest.size())));
    own.ends.emplace_back(rest.substr(own.lines.back().size(), next - own.lines.back().size()));
    rest.remove_prefix(next);
  }
  own.asRead = sheet;
  ownFile_ = std::move(own);
}

void StyleEditor::loadfh(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!markweft::isValidUtf8(text)) text = markweft::decodeUtf8(text, markweft::DecodeErrorMode::Ignore);
  sheet.clear();
  ownFile_.reset();
  readRecords(text, sheet, "");
}

std::unique_ptr<StyleEditor> StyleEditor::copy() const {
  auto se = std::make_unique<StyleEditor>(model_);
  se->basesheet = basesheet;
  se->sheet = sheet;
  se->marker = marker;
  se->ownFile_ = ownFile_;
  return se;
}

// ---- asking ----

std::vector<std::string> StyleEditor::allStyles() const {
  std::set<std::string> names;
  for (const auto& [m, rec] : basesheet) names.insert(m);
  for (const auto& [m, rec] : sheet) names.insert(m);
  return {names.begin(), names.end()};
}

std::vector<std::string> StyleEditor::sheetMarkers() const {
  std::vector<std::string> names;
  for (const auto& [m, rec] : sheet) names.push_back(m);
  return names;
}

std::set<std::string> StyleEditor::allValueKeys(std::string_view mkr) const {
  std::set<std::string> keys;
  for (const StyleLayer* layer : {&basesheet, &sheet})
    if (auto rec = layer->find(mkr); rec != layer->end())
      for (const auto& [k, v] : rec->second) keys.insert(k);
  return keys;
}

StyleValues StyleEditor::asStyle(std::string_view mkr) const {
  StyleValues out;
  for (const StyleLayer* layer : {&basesheet, &sheet})
    if (auto rec = layer->find(mkr); rec != layer->end())
      for (const auto& [k, v] : rec->second) out.set(k, v);
  return out;
}

StyleLayer StyleEditor::asStyle() const {
  StyleLayer out;
  for (const auto& m : allStyles()) out.emplace(m, asStyle(m));
  return out;
}

SettingValue StyleEditor::getval(std::string_view mkr, std::string_view key, const SettingValue& dflt,
                                 const StyleGetOptions& opts) const {
  std::string k = lowerKey(key);
  auto own = sheet.find(mkr);
  if (!opts.includebase && own == sheet.end()) return dflt;
  if (!opts.baseonly && own != sheet.end())
    if (auto p = own->second.getptr(k); p && !p->isNone()) return *p;
  auto base = basesheet.find(mkr);
  if (base == basesheet.end()) return dflt;
  auto p = base->second.getptr(k);
  return p && !p->isNone() ? *p : dflt;
}

SettingValue StyleEditor::getval(std::string_view mkr, std::string_view key) const {
  return getval(mkr, key, {}, {.includebase = true});
}

bool StyleEditor::haskey(std::string_view mkr, std::string_view key) const {
  std::string k = lowerKey(key);
  return holds(sheet, mkr, k) || holds(basesheet, mkr, k);
}

std::vector<std::string> StyleEditor::haschanged(std::string_view mkr, bool styleonly) const {
  static const std::set<std::string, std::less<>> notStyle = {"name", "description", "occursunder", "rank",
                                                              "textproperties"};
  std::vector<std::string> keys;
  auto own = sheet.find(mkr);
  if (own == sheet.end()) return keys;
  for (const auto& [k, v] : own->second) {
    if (isInternal(k) || v.isNone() || (styleonly && notStyle.contains(k))) continue;
    if (!(v == valueIn(basesheet, mkr, k))) keys.push_back(k);
  }
  return keys;
}

bool StyleEditor::publishable(std::string_view mkr) const {
  auto baseWords = wordsOf(valueIn(basesheet, mkr, "textproperties"));
  bool baseFlag = !baseWords || !hasWordNoCase(*baseWords, "nonpublishable");
  auto ownWords = wordsOf(valueIn(sheet, mkr, "textproperties"));
  return ownWords ? !hasWordNoCase(*ownWords, "nonpublishable") : baseFlag;
}

// ---- changing ----

void StyleEditor::setval(std::string_view mkr, std::string_view key, const SettingValue& value,
                         const StyleSetOptions& opts) {
  std::string k = lowerKey(key);
  SettingValue base = valueIn(basesheet, mkr, k);
  if (opts.ifunchanged && !sameValue(base, valueIn(sheet, mkr, k))) return;
  SettingValue val = opts.mapin && !value.isNone() ? mapIn(*this, k, value, std::string(mkr)) : value;
  auto own = sheet.find(mkr);
  bool ownHas = own != sheet.end() && own->second.contains(k);
  if (ownHas && (val.isNone() || sameValue(val, base))) {
    own->second.erase(k);
    markChanged();
    return;
  }
  if (!val.isNone() && !sameValue(val, base)) {
    StyleValues& rec = sheet[std::string(mkr)];
    const SettingValue* old = rec.getptr(k);
    bool differs = !old || !sameValue(*old, val);
    rec.set(k, val);
    if (differs) markChanged();
    return;
  }
  if (val.isNone() && !ownHas && holds(basesheet, mkr, k)) {
    // The base stylesheets cannot lose a key, so clearing one is an own value
    // that hides it; internal keys and the derived font are never written,
    // so for them the base layer in memory is all there is to change.
    if (isInternal(k) || k == "font")
      basesheet.find(mkr)->second.erase(k);
    else
      sheet[std::string(mkr)].set(k, clearedForm(k));
    markChanged();
  }
}

void StyleEditor::setval(std::string_view mkr, std::string_view key, const SettingValue& val, bool mapin) {
  setval(mkr, key, val, StyleSetOptions{.mapin = mapin});
}

void StyleEditor::addMarker(const std::string& mkr, const std::string& name) {
  StyleValues rec;
  rec.set(" deletable", true);
  rec.set("name", name);
  sheet[mkr] = std::move(rec);
  markChanged();
}

bool StyleEditor::delMarker(std::string_view mkr) {
  auto own = sheet.find(mkr);
  if (own == sheet.end()) return false;
  const SettingValue* flag = own->second.getptr(" deletable");
  if (!(flag && truthy(*flag)) && basesheet.contains(mkr)) return false;
  sheet.erase(own);
  markChanged();
  return true;
}

void StyleEditor::moveMarker(std::string_view from, const std::string& to) {
  if (from == to) return;
  for (StyleLayer* layer : {&basesheet, &sheet}) {
    auto rec = layer->find(from);
    if (rec == layer->end()) continue;
    StyleValues values = std::move(rec->second);
    layer->erase(rec);
    (*layer)[to] = std::move(values);
    if (layer == &sheet) markChanged();
  }
}

void StyleEditor::setPublishable(std::string_view mkr, bool on) {
  SettingValue old = valueIn(sheet, mkr, "textproperties");
  auto words = wordsOf(old);
  if (!words) words = wordsOf(valueIn(basesheet, mkr, "textproperties"));
  std::set<std::string> next;
  for (const auto& w : words.value_or(std::vector<std::string>{})) {
    std::string l = markweft::lower(w);
    if (l != "publishable" && l != "nonpublishable") next.insert(w);
  }
  next.insert(on ? "publishable" : "nonpublishable");
  SettingValue val = SettingList(next.begin(), next.end());
  if (old == val) return;
  sheet[std::string(mkr)].set("textproperties", val);
  markChanged();
}

void StyleEditor::set_legacy_types(const std::string& mkr) {
  SettingValue mt = getval(mkr, "mrktype", {});
  if (mt.isNone()) return;
  auto [style, text] = typesFromMrk(markweft::lower(settingText(mt)));
  if (style) setval(mkr, "StyleType", capitalised(*style), StyleSetOptions{});
  if (text) setval(mkr, "TextType", capitalised(*text), StyleSetOptions{});
}

void StyleEditor::test_constraints(StyleLayer& layer) const {
  for (auto& [mkr, rec] : layer) {
    std::vector<std::string> failed;
    for (const auto& [k, v] : rec) {
      const StyleConstraint* c = constraintFor(k);
      if (!c || (v.text() && v.text()->empty()) || c->test(v)) continue;
      MW_INFO(logger(), "Failed constraint: " + mkr + "/" + k + " = " + settingText(v) + " constraint: " + c->text());
      failed.push_back(k);
    }
    for (const auto& k : failed) rec.erase(k);
  }
}

SettingValue StyleEditor::_convertabs(std::string_view key, const SettingValue& value) const {
  std::string k = lowerKey(key);
  if (k != "baseline" && k != "linespacing") return value;
  if (!value.isNumber() && !value.text()) return value;
  double v = value.isNumber() ? asfloat(*value.toValue(), 0.0) : markweft::parseFloat(*value.text()).value_or(0.0);
  double spacing = 1.0;
  if (auto ls = model_.get("s_linespacing").toValue()) spacing = asfloat(*ls, 1.0);
  if (spacing == 0) spacing = 1.0;
  return k == "baseline" ? v * spacing : v / spacing;
}

// ---- writing ----

std::vector<std::string> StyleEditor::keyLines(const std::string& mkr, const StyleValues& own,
                                               const StyleValues* base) const {
  std::vector<std::string> lines;
  for (const auto& [k, v] : own) {
    if (isInternal(k) || k == "font") continue;
    SettingValue value = k == "name" ? getval(mkr, "name", v) : v;
    SettingValue baseValue = base ? base->get(k, SettingValue()) : SettingValue();
    if (_eq_val(baseValue, value, k, this)) continue;
    lines.push_back("\\" + normmkr(k) + " " + _str_val(value, k));
  }
  return lines;
}

void StyleEditor::writeMarker(std::ostream& out, const std::string& mkr, const StyleValues& own,
                              const StyleValues* base) const {
  std::vector<std::string> lines = keyLines(mkr, own, base);
  if (lines.empty()) return;
  out << "\n\\Marker " << mkr << "\n";
  for (const auto& l : lines) out << l << "\n";
}

void StyleEditor::writeFontBack(const std::string& mkr, const SettingValue& font) {
  writing_ = true;
  try {
    toFont(*this, font, mkr);
  } catch (...) {
    writing_ = false;
    throw;
  }
  writing_ = false;
}

void StyleEditor::output_diffile(std::ostream& out, bool inArchive) {
  for (const auto& mkr : allStyles()) {
    std::string src = isAlias(mkr) ? mkr + "1" : mkr;
    if (holds(basesheet, mkr, "zderived") || holds(sheet, mkr, "zderived")) continue;
    auto own = sheet.find(src);
    if (own == sheet.end()) continue;
    StyleValues values = own->second;  // the record as it stands, for archive mode
    if (values.contains("zderived")) continue;
    if (const SettingValue* f = values.getptr("font"); f && f->font()) writeFontBack(src, *f);
    auto base = basesheet.find(mkr);
    const StyleValues* baseValues = base == basesheet.end() ? nullptr : &base->second;
    own = sheet.find(src);
    writeMarker(out, mkr, inArchive || own == sheet.end() ? values : own->second, baseValues);
  }
}

void StyleEditor::output_diffile(std::ostream& out, const StyleLayer& ownLayer, const StyleLayer& baseLayer,
                                 bool /*inArchive: the values are already a copy*/) {
  for (const auto& mkr : allStyles()) {
    std::string src = isAlias(mkr) ? mkr + "1" : mkr;
    if (holds(baseLayer, mkr, "zderived") || holds(ownLayer, mkr, "zderived")) continue;
    auto own = ownLayer.find(src);
    if (own == ownLayer.end() || own->second.contains("zderived")) continue;
    if (const SettingValue* f = own->second.getptr("font"); f && f->font()) writeFontBack(src, *f);
    auto base = baseLayer.find(mkr);
    writeMarker(out, mkr, own->second, base == baseLayer.end() ? nullptr : &base->second);
  }
}

namespace {

// One line of the own stylesheet as read: a marker line, a key line of the
// block it stands in, or any other line (kept as it is).
struct SheetLine {
  enum class Kind { Other, Marker, Key } kind = Kind::Other;
  std::string marker;  // the block's marker (Marker and Key lines)
  std::string key;     // lower case (Key lines)
  std::string keyText; // as written (Key lines)
};

std::vector<SheetLine> classify(const std::vector<std::string>& lines) {
  std::vector<SheetLine> out;
  std::optional<std::string> current;
  for (const auto& raw : lines) {
    SheetLine sl;
    if (auto kv = styleLine(raw)) {
      std::string k = lowerKey(kv->first);
      if (k == "marker") {
        current = kv->second;
        sl = {SheetLine::Kind::Marker, *current, "", ""};
      } else if (current) {
        sl = {SheetLine::Kind::Key, *current, k, kv->first};
      }
    }
    out.push_back(std::move(sl));
  }
  return out;
}

const SettingValue* valuePtr(const StyleLayer& layer, std::string_view marker, std::string_view key) {
  auto rec = layer.find(marker);
  return rec == layer.end() ? nullptr : rec->second.getptr(key);
}

// Whether a value changed between reading and now (either may be missing).
bool changedSince(const SettingValue* then, const SettingValue* now) {
  if (!then || !now) return then != now;
  return !sameValue(*then, *now);
}

}  // namespace

void StyleEditor::output_ownfile(std::ostream& out) {
  if (!ownFile_) {
    output_diffile(out);
    return;
  }
  const OwnFile& file = *ownFile_;
  // Fonts that changed are written back as their keys first.
  for (auto& [mkr, rec] : sheet) {
    const SettingValue* f = rec.getptr("font");
    if (f && f->font() && changedSince(valuePtr(file.asRead, mkr, "font"), f)) writeFontBack(mkr, SettingValue(*f));
  }
  auto srcOf = [](const std::string& mkr) { return isAlias(mkr) ? mkr + "1" : mkr; };
  auto skipped = [](const std::string& k) { return isInternal(k) || k == "font"; };
  std::vector<SheetLine> kinds = classify(file.lines);

  // The last line of each key in each marker's blocks, and where each
  // marker's last block ends (after its last marker or key line).
  std::map<std::pair<std::string, std::string>, std::size_t> lastKeyLine;
  std::map<std::string, std::size_t> blockEnd;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const SheetLine& sl = kinds[i];
    if (sl.kind == SheetLine::Kind::Other) continue;
    if (sl.kind == SheetLine::Kind::Key) lastKeyLine[{sl.marker, sl.key}] = i;
    blockEnd[sl.marker] = i;
  }

  // Values of a marker that are new or changed since reading, and that no
  // line of its blocks holds: added to its last block, or as a new block.
  auto additions = [&](const std::string& mkr) {
    std::vector<std::string> lines;
    std::string src = srcOf(mkr);
    auto own = sheet.find(src);
    if (own == sheet.end() || own->second.contains("zderived") || holds(basesheet, mkr, "zderived")) return lines;
    StyleValues fresh;
    for (const auto& [k, v] : own->second) {
      if (skipped(k) || lastKeyLine.contains({mkr, k})) continue;
      if (changedSince(valuePtr(file.asRead, src, k), &v)) fresh.set(k, v);
    }
    auto base = basesheet.find(mkr);
    return keyLines(mkr, fresh, base == basesheet.end() ? nullptr : &base->second);
  };

  // Each line with its end: a kept line keeps its own, a rewritten line
  // takes the one it replaces, an added line the file's usual one.
  std::vector<std::pair<std::string, std::string>> lines;
  bool changed = false;
  auto add = [&](std::string line) {
    lines.emplace_back(std::move(line), file.eol);
    changed = true;
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const SheetLine& sl = kinds[i];
    if (sl.kind == SheetLine::Kind::Other) {
      lines.emplace_back(file.lines[i], file.ends[i]);
      continue;
    }
    std::string src = srcOf(sl.marker);
    bool gone = file.asRead.contains(src) && !sheet.contains(src);  // a deleted or renamed marker
    std::optional<std::string> line = file.lines[i];
    if (gone) line.reset();
    if (sl.kind == SheetLine::Kind::Key && !gone && !skipped(sl.key)) {
      const SettingValue* then = valuePtr(file.asRead, src, sl.key);
      const SettingValue* now = valuePtr(sheet, src, sl.key);
      // A changed value is written in the key's last line; earlier lines of
      // the key give way to it, and a value gone back to the base goes.
      if (changedSince(then, now))
        line = now && lastKeyLine[{sl.marker, sl.key}] == i
                   ? std::optional("\\" + sl.keyText + " " + _str_val(*now, sl.key))
                   : std::nullopt;
    }
    changed = changed || !line || *line != file.lines[i];
    if (line) lines.emplace_back(std::move(*line), file.ends[i]);
    if (blockEnd[sl.marker] == i && !gone)
      for (auto& l : additions(sl.marker)) add(std::move(l));
  }
  // Markers without a block in the file, in sorted order.
  for (const auto& mkr : allStyles()) {
    if (blockEnd.contains(mkr)) continue;
    std::vector<std::string> more = additions(mkr);
    if (more.empty()) continue;
    add("");
    add("\\Marker " + mkr);
    for (auto& l : more) add(std::move(l));
  }
  if (!changed) {
    out << file.text;
    return;
  }
  if (file.text.starts_with("\xEF\xBB\xBF")) out << "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& [text, end] = lines[i];
    // A last line without an end that now has lines after it gets one.
    out << text << (end.empty() && i + 1 < lines.size() ? file.eol : end);
  }
}

// ---- merging ----

void StyleEditor::merge(const StyleEditor& basese, const StyleEditor& newse) {
  for (const auto& [mkr, rec] : newse.sheet) {
    std::set<std::string> keys = allValueKeys(mkr);
    for (const StyleEditor* se : {&basese, &newse}) keys.merge(se->allValueKeys(mkr));
    for (const auto& k : keys) {
      SettingValue next = newse.getval(mkr, k, {}), old = basese.getval(mkr, k, {}), mine = getval(mkr, k, {});
      if (!sameValue(mine, old)) continue;
      if (!sameValue(next, old)) setval(mkr, k, next, StyleSetOptions{});
    }
  }
}

void StyleEditor::merge(const StyleModel& basese, const StyleModel& newse) {
  auto base = dynamic_cast<const StyleEditor*>(&basese);
  auto next = dynamic_cast<const StyleEditor*>(&newse);
  if (!base || !next) throw WrongTypeError("Styles can only be merged from other style models of the same kind");
  merge(*base, *next);
}

void StyleEditor::mergein(const StyleEditor& newse, const StyleMergeInOptions& opts) {
  for (const auto& [mkr, rec] : newse.sheet) {
    if (!sheet.contains(mkr) && !basesheet.contains(mkr)) {
      SettingValue name = newse.getval(mkr, "name", {});
      addMarker(mkr, name.isNone() ? "" : settingText(name));
    }
    std::set<std::string> keys = allValueKeys(mkr);
    keys.merge(newse.allValueKeys(mkr));
    for (const auto& k : keys) {
      if (opts.exclfields.contains(k)) continue;
      // Only what the imported sheet itself sets is imported: its base layer
      // (another stylesheet stack) is not the import, and a key it leaves
      // unset never clears a value of this model's base.
      const SettingValue* given = valuePtr(newse.sheet, mkr, k);
      SettingValue next = given ? *given : SettingValue();
      if (opts.force) {
        if (!next.isNone() || holds(sheet, mkr, k)) setval(mkr, k, next, StyleSetOptions{});
        continue;
      }
      SettingValue base = getval(mkr, k, {}, {.baseonly = true}), mine = getval(mkr, k, {});
      if (!sameValue(mine, base)) continue;
      if (!next.isNone() && !sameValue(next, base)) setval(mkr, k, next, StyleSetOptions{});
    }
  }
}

void StyleEditor::mergein(const StyleModel& newse, const StyleMergeInOptions& opts) {
  auto next = dynamic_cast<const StyleEditor*>(&newse);
  if (!next) throw WrongTypeError("Styles can only be merged from other style models of the same kind");
  mergein(*next, opts);
}

}  // namespace vellumix
