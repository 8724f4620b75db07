// How setting values are spelt in INI files.  The INI reader and writer
// itself lives in vellumix/services/ini.h, below every subsystem that reads
// such files.
//
// The text "None" stands for no value (fromIniText), and a setting value is
// written by iniText, booleans as "true" and "false" by every writer.
#pragma once

#include <string>

#include "vellumix/model/setting.h"
#include "vellumix/services/ini.h"

namespace vellumix {

// The text a setting value is written as: no value as "None", booleans as
// "true" and "false", anything else as settingText gives it.
std::string iniText(const SettingValue& v);

// A value read from a file: "None" is no value, any other text itself.
SettingValue fromIniText(std::string text);

}  // namespace vellumix
