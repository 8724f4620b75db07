#include "vellumix/editors/styleditor.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/app/view.h"
#include "vellumix/editors/stylevalues.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"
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

}  // namespace

StyleEditor::StyleEditor(ViewModel& model, const std::optional<std::filesystem::path>& basepath) : model_(model) {
  reset(basepath);
}

void StyleEditor::markChanged() {
  if (!writing_) model_.changed();
}

// ---- reading ----

void StyleEditor::readRecords(std::string_view text, StyleLayer& into) const {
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
  for (std::string_view raw : markweft::textLines(text)) {
    auto kv = styleLine(raw);
    if (!kv) continue;
    auto& [key, value] = *kv;
    std::string k = lowerKey(key);
    if (k == "marker") {
      close();
      current = value;
      into[value];  // continued when it exists
      continue;
    }
    if (!current) continue;
    into[*current].set(k, mapIn(*this, k, value, current));
  }
  close();
}

void StyleEditor::readFile(const std::filesystem::path& path, StyleLayer& into) const {
  if (!markweft::isFile(path)) return;
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(path.string()); });
  if (!markweft::isValidUtf8(bytes)) bytes = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
  readRecords(bytes, into);
}

void StyleEditor::reset(const std::optional<std::filesystem::path>& basepath) {
  StyleLayer fresh;
  if (basepath) readFile(*basepath, fresh);
  basesheet = std::move(fresh);
}

void StyleEditor::load(const std::vector<std::filesystem::path>& sheetfiles) {
  if (sheetfiles.empty()) return;
  for (std::size_t i = 0; i + 1 < sheetfiles.size(); ++i) {
    StyleLayer fresh;
    readFile(sheetfiles[i], fresh);
    for (auto& [mkr, rec] : fresh) {
      StyleValues& mine = basesheet[mkr];
      for (auto& [k, v] : rec) mine.set(k, v);
    }
  }
  test_constraints(basesheet);
  sheet.clear();
  readFile(sheetfiles.back(), sheet);
  test_constraints(sheet);
}

void StyleEditor::loadfh(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!markweft::isValidUtf8(text)) text = markweft::decodeUtf8(text, markweft::DecodeErrorMode::Ignore);
  sheet.clear();
  readRecords(text, sheet);
}

std::unique_ptr<StyleEditor> StyleEditor::copy() const {
  auto se = std::make_unique<StyleEditor>(model_);
  se->basesheet = basesheet;
  se->sheet = sheet;
  se->marker = marker;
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

void StyleEditor::writeMarker(std::ostream& out, const std::string& mkr, const StyleValues& own,
                              const StyleValues* base) const {
  bool headed = false;
  for (const auto& [k, v] : own) {
    if (isInternal(k) || k == "font") continue;
    SettingValue value = k == "name" ? getval(mkr, "name", v) : v;
    SettingValue baseValue = base ? base->get(k, SettingValue()) : SettingValue();
    if (_eq_val(baseValue, value, k, this)) continue;
    if (!headed) out << "\n\\Marker " << mkr << "\n";
    headed = true;
    out << "\\" << normmkr(k) << " " << _str_val(value, k) << "\n";
  }
}

void StyleEditor::output_diffile(std::ostream& out, bool inArchive) {
  for (const auto& mkr : allStyles()) {
    std::string src = isAlias(mkr) ? mkr + "1" : mkr;
    if (holds(basesheet, mkr, "zderived") || holds(sheet, mkr, "zderived")) continue;
    auto own = sheet.find(src);
    if (own == sheet.end()) continue;
    StyleValues values = own->second;  // the record as it stands, for archive mode
    if (values.contains("zderived")) continue;
    if (const SettingValue* f = values.getptr("font"); f && f->font()) {
      writing_ = true;
      try {
        toFont(*this, *f, src);
      } catch (...) {
        writing_ = false;
        throw;
      }
      writing_ = false;
    }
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
    if (const SettingValue* f = own->second.getptr("font"); f && f->font()) {
      writing_ = true;
      try {
        toFont(*this, *f, src);
      } catch (...) {
        writing_ = false;
        throw;
      }
      writing_ = false;
    }
    auto base = baseLayer.find(mkr);
    writeMarker(out, mkr, own->second, base == baseLayer.end() ? nullptr : &base->second);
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
      SettingValue next = newse.getval(mkr, k, {});
      if (opts.force) {
        setval(mkr, k, next, StyleSetOptions{});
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
