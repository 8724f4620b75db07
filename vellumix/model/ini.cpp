/*
 * Converts setting values to INI text and back, where a boolean comes back as plain text.
 */
#include "vellumix/model/ini.h"

#include <utility>

namespace vellumix {

std::string iniText(const SettingValue& v) {
  if (auto b = v.boolean()) return *b ? "true" : "false";
  return settingText(v);
}

SettingValue fromIniText(std::string text) {
  if (text == "None") return {};
  return SettingValue(std::move(text));
}

}  // namespace vellumix
