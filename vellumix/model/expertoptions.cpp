/*
 * Moves the expert options between the view model and the [texpert] section by walking the table
 * in order. The type held by an option's default picks the widget prefix, the comparison on saving
 * and the conversion on loading, through std::visit on two small visitors. A new kind of default
 * therefore needs an overload in both visitors and a prefix in widgetId.
 */
#include "vellumix/model/expertoptions.h"

#include "markweft/numtext.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

constexpr std::string_view Section = "texpert";

// Whether the view's value equals the option's default (see saveConfig).
struct IsDefault {
  const SettingValue& value;
  bool operator()(bool dflt) const { return value.isNone() || truthy(value) == dflt; }
  bool operator()(double dflt) const {
    if (value.isNone()) return true;
    std::string text = settingText(value);
    auto number = markweft::parseFloat(text);
    // With a default of 3, the text "3.0" parses to the same number and counts as unchanged; text
    // that is no number is compared with the default's written form.
    return number ? *number == dflt : text == f2s(dflt);
  }
  bool operator()(const std::string& dflt) const { return value.isNone() || settingText(value) == dflt; }
};

// The value to set for the option's text, or for its default when the file
// has no text.
struct LoadedValue {
  const std::optional<std::string>& text;
  SettingValue operator()(bool dflt) const { return text ? strtobool(*text) : dflt; }
  SettingValue operator()(double dflt) const { return text ? asfloat(*text, dflt) : dflt; }
  SettingValue operator()(const std::string& dflt) const { return text ? *text : dflt; }
};

}  // namespace

std::string ExpertOption::widgetId() const {
  std::string_view prefix = std::holds_alternative<bool>(dflt)     ? "c_"
                            : std::holds_alternative<double>(dflt) ? "s_"
                                                                   : "fcb_";
  return std::string(prefix) + ident;
}

void ExpertOptionTable::saveConfig(IniDocument& config, ViewModel& view) const {
  for (const auto& opt : options_) {
    SettingValue value = view.get(opt.widgetId());
    // Skipping writes nothing and also removes nothing, so text already in config for this option
    // stays.
    if (std::visit(IsDefault{value}, opt.dflt)) continue;
    // A check box is written as the boolean it is.
    if (std::holds_alternative<bool>(opt.dflt)) value = truthy(value);
    _configset(config, std::string(Section) + "/" + opt.ident, value);
  }
}

void ExpertOptionTable::loadConfig(const IniDocument& config, ViewModel& view, ExpertLoad which) const {
  for (const auto& opt : options_) {
    auto text = config.get(Section, opt.ident);
    // Leaves the view's present value alone, so a partial file overrides just what it names.
    if (!text && which == ExpertLoad::Named) continue;
    view.set(opt.widgetId(), std::visit(LoadedValue{text}, opt.dflt), {.skipmissing = true});
  }
}

std::vector<std::string> ExpertOptionTable::idents() const {
  std::vector<std::string> out;
  for (const auto& opt : options_) out.push_back(iniOptionName(opt.ident));
  return out;
}

bool ExpertOptionTable::hasOption(std::string_view ident) const {
  // Both sides pass through iniOptionName, so "BottomRag" finds "bottomrag".
  std::string wanted = iniOptionName(ident);
  for (const auto& opt : options_)
    if (iniOptionName(opt.ident) == wanted) return true;
  return false;
}

}  // namespace vellumix
