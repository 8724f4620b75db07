/*
 * Turns setting values into INI text and back; a boolean comes back as the text it was written as,
 * not as a boolean.
 */
#include "vellumix/app/ini.h"

#include <utility>

namespace vellumix {

std::string iniText(const SettingValue& v, IniBooleans booleans) {
  if (auto b = v.boolean()) {
    if (booleans == IniBooleans::LowerCase) return *b ? "true" : "false";
    return *b ? "True" : "False";
  }
  return settingText(v);
}

SettingValue fromIniText(std::string text) {
  if (text == "None") return {};
  return SettingValue(std::move(text));
}

}  // namespace vellumix
