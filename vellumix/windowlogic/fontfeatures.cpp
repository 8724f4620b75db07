/*
 * Turns a font's feature tables and a feature text into the rows of the feature dialog, and the
 * dialog's controls back into text. featureTables gathers the tables, readFeatureText overlays the
 * text on the defaults, and featureRows picks a control for each feature. While the dialog is
 * open, switchLanguage moves controls still at their default; rebuildFeatureText then writes what
 * differs from the defaults. The caller holds the rows, shown values and current defaults between
 * calls. escapeCodes stands apart and formats characters.
 */
#include "vellumix/windowlogic/fontfeatures.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "markweft/ustring.h"
#include "vellumix/services/font.h"

namespace vellumix {
namespace {

// Text is stripped and parsed, and a fraction is cut toward zero, so 2.7 gives 2. No value is not
// the same as 0: readFeatureText then drops the feature.
std::optional<int> wholeNumber(const markweft::Value& v) {
  if (auto n = std::get_if<long long>(&v)) return static_cast<int>(*n);
  if (auto b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (auto d = std::get_if<double>(&v)) return static_cast<int>(*d);
  if (auto s = std::get_if<std::string>(&v))
    if (auto n = markweft::parseInt(markweft::strip(*s))) return static_cast<int>(*n);
  return std::nullopt;
}

FontFeats asFeats(const std::map<std::string, int>& m) {
  FontFeats out;
  for (const auto& [k, v] : m) out.set(k, static_cast<long long>(v));
  return out;
}

std::optional<int> lookup(const std::map<std::string, int>& m, const std::string& k) {
  auto it = m.find(k);
  return it == m.end() ? std::nullopt : std::optional<int>(it->second);
}

// to_chars writes no prefix and no leading zeros, so zeros are put in front: U+0E01 with four
// digits goes from "e01" to "0e01". A longer number is never cut.
std::string hex(char32_t c, int digits) {
  std::array<char, 16> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<unsigned long>(c), 16);
  std::string h(buf.data(), end);
  if (static_cast<int>(h.size()) < digits) h.insert(0, static_cast<std::size_t>(digits) - h.size(), '0');
  return h;
}

}  // namespace

FeatureTables featureTables(const TTFont& font, bool graphite) {
  FeatureTables t;
  if (graphite) {
    for (const auto& [id, label] : font.feats) t.feats[id] = label;
    // The entry in values is created inside the inner loop, so a feature with an empty value list
    // gets none, and featureRows counts it as having no named values.
    for (const auto& [id, vals] : font.featvals)
      for (const auto& [v, name] : vals) t.values[id].emplace_back(v, name);
    t.langs = font.grLangs;
    t.defaults = font.featdefaults;
    for (const auto& [tag, feats] : font.langfeats)
      for (const auto& [id, v] : feats) t.langDefaults[tag][id] = v;
    return t;
  }
  for (const auto& [id, label] : font.otFeats) t.feats[id] = label;
  for (const auto& [id, vals] : font.otVals)
    for (const auto& [v, name] : vals) t.values[id].emplace_back(v, name);
  t.langs = font.otLangs;
  t.tooltips = font.tipFeats;
  return t;
}

FeatureSelection readFeatureText(std::string_view text, const FeatureTables& tables) {
  std::map<std::string, FontFeats> langfeats;
  for (const auto& [tag, m] : tables.langDefaults) langfeats[tag] = asFeats(m);
  auto [lang, feats] = parseFeatString(std::string(text), asFeats(tables.defaults), langfeats);
  FeatureSelection sel{lang, {}};
  for (const auto& [k, v] : feats)
    if (auto n = wholeNumber(v)) sel.values[k] = *n;
  return sel;
}

std::vector<FeatureRow> featureRows(const FeatureTables& tables, const std::map<std::string, int>& current) {
  std::vector<FeatureRow> rows;
  for (const auto& [id, label] : tables.feats) {
    FeatureRow row;
    row.id = id;
    row.label = label + ":";
    if (auto tip = tables.tooltips.find(id); tip != tables.tooltips.end()) row.tooltip = tip->second;
    const std::optional<int> value = lookup(current, id);
    auto vals = tables.values.find(id);
    const std::size_t n = vals == tables.values.end() ? 0 : vals->second.size();
    // Three or more named values make a list; fewer make a check, except an "aalt" without any,
    // which gets a spin.
    if (n >= 3) {
      row.control = FeatureControl::List;
      row.entries = vals->second;
      // Sorted by value so that the front entry is the lowest, whatever the font's order; it is
      // shown when the current value is missing or matches no entry.
      std::sort(row.entries.begin(), row.entries.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      row.shown = row.entries.front().first;
      if (value && std::any_of(row.entries.begin(), row.entries.end(), [&](auto& e) { return e.first == *value; }))
        row.shown = *value;
    } else if (n == 0 && id == "aalt") {
      row.control = FeatureControl::Spin;
      row.shown = value.value_or(0);
    } else {
      row.control = FeatureControl::Check;
      // A feature that neither the text nor the defaults name is off.
      row.shown = value.value_or(0) != 0 ? 1 : 0;
      if (n > 1)
        for (const auto& [v, name] : vals->second)
          if (v == 1) row.checkTooltip = name;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<int> controlValue(FeatureControl control, int shown) {
  if (control == FeatureControl::Check) return shown != 0 ? std::optional<int>(1) : std::nullopt;
  return shown != 0 ? std::optional<int>(shown) : std::nullopt;
}

std::map<std::string, int> switchLanguage(const FeatureTables& tables, const std::vector<FeatureRow>& rows,
                                          const std::map<std::string, int>& shown, const std::string& tag,
                                          std::map<std::string, int>& currentDefaults) {
  auto langIt = tables.langDefaults.find(tag);
  // A copy, because the loop still reads currentDefaults as the old side of the comparison before
  // it is overwritten. A language without settings compares the defaults with themselves and
  // changes nothing.
  const std::map<std::string, int> newDefaults = langIt != tables.langDefaults.end() ? langIt->second : currentDefaults;
  std::map<std::string, int> changes;
  for (const auto& row : rows) {
    const int oldDef = lookup(currentDefaults, row.id).value_or(0);
    const int newDef = lookup(newDefaults, row.id).value_or(0);
    if (oldDef == newDef) continue;
    auto s = shown.find(row.id);
    if (s == shown.end()) continue;
    if (row.control == FeatureControl::Check) {
      // A check shows only on or off, so an old default of 2 matches a shown 1. A control showing
      // anything but its old default holds a choice of its own and stays.
      if (s->second != (oldDef != 0 ? 1 : 0)) continue;
      changes[row.id] = newDef == 1 ? 1 : 0;
    } else {
      if (s->second != oldDef) continue;
      changes[row.id] = newDef;
    }
  }
  currentDefaults = newDefaults;
  return changes;
}

std::string rebuildFeatureText(const FeatureTables& tables, const std::vector<FeatureRow>& rows,
                               const std::map<std::string, int>& shown, const std::optional<std::string>& lang,
                               std::map<std::string, int> currentDefaults) {
  std::vector<std::string> parts;
  if (lang && !lang->empty()) {
    parts.push_back("language=" + *lang);
    if (auto it = tables.langDefaults.find(*lang); it != tables.langDefaults.end()) currentDefaults = it->second;
  }
  for (const auto& row : rows) {
    auto s = shown.find(row.id);
    if (s == shown.end()) continue;
    std::optional<int> value = controlValue(row.control, s->second);
    if (!value) continue;
    std::optional<int> def = lookup(currentDefaults, row.id);
    // A value without a default is written. With "dotl" on, a default of 1 writes nothing, but
    // under a language whose default is 0 the text gets "dotl=1".
    if (def && std::to_string(*def) == std::to_string(*value)) continue;
    parts.push_back(row.id + "=" + std::to_string(*value));
  }
  return markweft::join(parts, ", ");
}

std::string escapeCodes(const std::vector<std::string>& chars) {
  std::vector<std::string> out;
  for (const auto& ch : chars) {
    std::u32string cps = markweft::toU32(ch);
    if (cps.empty()) continue;
    // Only the first code point of an item is used. The ranges are tested from the top down, so
    // U+FFFF takes four digits and U+10000 eight.
    char32_t c = cps.front();
    if (c > 0xFFFF)
      out.push_back("\\U" + hex(c, 8));
    else if (c >= 0x100)
      out.push_back("\\u" + hex(c, 4));
    else if (c >= 0x80)
      out.push_back("\\x" + hex(c, 2));
    else
      out.push_back(markweft::toUtf8(c));
  }
  return markweft::join(out, " ");
}


}  // namespace vellumix
