// Test helpers for setting values: a failure shows the value's text and kind.
#pragma once

#include <ostream>

#include "vellumix/model/setting.h"

namespace vellumix {

inline void PrintTo(const SettingValue& v, std::ostream* os) {
  const char* kind = v.isNone() ? "none" : v.boolean() ? "bool" : v.isNumber() ? "number" : v.text() ? "text"
                     : v.list() ? "list" : "font";
  *os << kind << "<" << settingText(v) << ">";
}

}  // namespace vellumix
