// The initial values of a configuration: the value each setting starts with
// in a fresh configuration, before any file is read.  They are data
// (data/initialvalues.json): a JSON object of widget id to the text a
// configuration file holds for that setting, in the order the model applies
// them.  Settings the table does not name start unset.
//
// The table is read once per process on first use and never changes; any
// thread may read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/setting.h"

namespace vellumix {

struct InitialValue {
  std::string widget;  // a widget id of the key map
  std::string text;    // the configuration file's text for it
  SettingValue value;  // the text read as the configuration reader reads it
};

// Reads a table.  InvalidValueError "<source>: <problem>" for a text that is
// no JSON object, a value that is no text, an id that no key map entry has
// as its widget, or a text the setting does not take.
std::vector<InitialValue> parseInitialValues(std::string_view json, std::string_view source);

// The program's table, data/initialvalues.json; a missing or damaged file
// is thrown again to every caller.
const std::vector<InitialValue>& initialValues();

}  // namespace vellumix
