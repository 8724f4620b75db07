/*
 * Carries the settings of one column between a configuration section, the job settings and the
 * view model. One table, configmap, drives it all: a row ties an option name to a member pointer
 * and up to two job setting keys, and the reading, writing and updating methods each walk the rows
 * in table order. Except when reading, they fetch a field through value(), which turns an empty
 * optional into a none value for the caller to skip or replace.
 */
#include "vellumix/model/polyglot.h"

#include <cmath>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.polyglot"); }

using PC = PolyglotConfig;
using Feed = PC::Feed;

// A boolean as the column sections have always held it: any other text,
// and no text, is false.
bool columnBoolean(std::string_view text) {
  std::string t = markweft::lowerAscii(markweft::strip(text));
  return t == "true" || t == "1" || t == "yes" || t == "on";
}

void warnNotANumber(std::string_view sect, std::string_view option, const std::string& text) {
  std::string msg(1, '[');
  msg.append(sect).append("] ").append(option).append(": \"").append(text);
  msg.append("\" is not a number; left without a value");
  MW_WARNING(logger(), msg);
}

}  // namespace

// Row order is visible outside: str() prints in it and writeConfig sets options in it, so moving a
// row changes both. The backcolor row feeds two keys from the same value.
const std::array<PC::Row, 11> PC::configmap = {{
    {"code", &PC::code},
    {"projectid", &PC::prj},
    {"projectguid", &PC::prjguid},
    {"config", &PC::cfg},
    {"page", &PC::pg},
    {"fraction", &PC::fraction, {{{"poly/fraction"}}}},
    {"weight", &PC::weight},
    {"fontsize", &PC::fontsize, {{{"paper/fontfactor"}}}},
    {"baseline", &PC::baseline, {{{"paragraph/linespacing"}}}},
    {"captions", &PC::captions, {{{"document/iffigshowcaptions", Feed::Negated}}}},
    {"backcolor", &PC::color, {{{"document/diglotcolour"}, {"document/ifdiglotcolour"}}}},
}};

SettingValue PolyglotConfig::value(const Row& row) const {
  return std::visit(
      [this](auto member) -> SettingValue {
        const auto& field = this->*member;
        return field ? SettingValue(*field) : SettingValue();
      },
      row.field);
}

void PolyglotConfig::readConfig(const IniDocument& config, std::string_view sect) {
  if (!config.has_section(sect)) return;
  for (const auto& row : configmap) {
    auto text = config.get(sect, row.option);
    // type() is the index of the row's variant, so the std::get index in each case must match the
    // order of both FieldType and Field.
    switch (row.type()) {
      case FieldType::Text:
        if (text) this->*std::get<0>(row.field) = *text;
        break;
      case FieldType::Number: {
        if (!text) break;
        auto n = markweft::parseFloat(*text);
        // The finite check also turns away text that parses to a NaN or an infinity. The reset
        // then clears an earlier value: a weight of 50 followed by "nan" ends up empty.
        if (!n || !std::isfinite(*n)) {
          warnNotANumber(sect, row.option, *text);
          n.reset();
        }
        this->*std::get<1>(row.field) = n;
        break;
      }
      case FieldType::Boolean: this->*std::get<2>(row.field) = columnBoolean(text.value_or("false")); break;
    }
  }
}

void PolyglotConfig::writeConfig(IniDocument& config, std::string_view sect, const IniDocument* diff) const {
  for (const auto& row : configmap) {
    SettingValue v = value(row);
    if (v.isNone()) continue;
    std::string text =
        row.type() == FieldType::Number ? f2s(std::get<double>(v.variant())) : iniText(v);
    // The comparison is between texts, not numbers: 50.0 is written as "50", so a base holding
    // "50.0" counts as different. Passing over a value leaves any option already in config as it
    // was.
    if (diff && diff->get(sect, row.option) == text) continue;
    if (!config.has_section(sect)) config.add_section(std::string(sect));
    config.set(sect, row.option, std::move(text));
  }
}

void PolyglotConfig::updateTM(JobSettings& texmodel) const {
  const auto& keymap = ModelMap::table();
  ConversionContext ctx{nullptr, &texmodel};
  for (const auto& row : configmap) {
    SettingValue v = value(row);
    if (v.isNone()) continue;
    for (const auto& tk : row.texkeys) {
      if (tk.key.empty()) continue;
      SettingValue in = tk.feed == Feed::Negated ? SettingValue(!truthy(v)) : v;
      // A key the map doesn't know gets the value unconverted, without any report.
      const ModelInfo* info = keymap.find(tk.key);
      texmodel.dict.set(std::string(tk.key), info ? info->process(ctx, in) : in);
    }
  }
}

void PolyglotConfig::updateView(ViewModel& view) const {
  for (const auto& row : configmap) {
    SettingValue v = value(row);
    std::string text = !v.isNone() ? settingText(v) : row.option == "fraction" ? "0" : "None";
    view.set("poly" + std::string(row.option) + "_", text, {.skipmissing = true});
  }
}

std::string PolyglotConfig::str() const {
  std::string out = "polyglot config (";
  for (std::size_t i = 0; i < configmap.size(); ++i) {
    if (i) out += ", ";
    out += settingText(value(configmap[i]));
  }
  return out + ")";
}

}  // namespace vellumix
