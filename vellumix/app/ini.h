// How setting values are spelt in INI files.  The INI reader and writer
// itself lives in vellumix/services/ini.h, below every subsystem that reads
// such files.
//
// The text "None" stands for no value (fromIniText), and a setting value is
// written by iniText: booleans as "True"/"False" for the settings of the key
// map, as "true"/"false" for the other writers.
#pragma once

#include <string>

#include "vellumix/app/setting.h"
#include "vellumix/services/ini.h"

namespace vellumix {

// How a writer spells booleans.
enum class IniBooleans {
  Capitalised,  // "True", "False": the settings of the key map
  LowerCase,    // "true", "false": the upgrade, polyglot columns, expert options
};

// The text a setting value is written as: no value as "None", booleans as
// `booleans` asks, anything else as settingText gives it.
std::string iniText(const SettingValue& v, IniBooleans booleans);

// A value read from a file: "None" is no value, any other text itself.
SettingValue fromIniText(std::string text);

}  // namespace vellumix
