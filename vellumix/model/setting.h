// The value of one setting: what the view model stores under a widget id,
// what the key map converts for TeX and what the job settings hold.
//
// It extends the program's one variant, markweft::Value (no value, boolean,
// integer, number, text), by the two kinds that only the application holds:
// a font choice (FontRef) and a list of texts.  A markweft::Value converts to
// a SettingValue without loss, and back for the five shared kinds.
//
// Truth and text follow one rule each (truthy, settingText) so that every
// module tests and writes a value the same way:
//   truth: no value, false, 0, 0.0, the empty text and the empty list are
//          false; everything else is true, so the texts "0" and "False" are
//          true (a check box setting turns such texts into booleans when it is
//          set, see ViewModel::set);
//   text:  "None", "True"/"False", whole numbers in decimal, other numbers in
//          their shortest round-trip form ("12.0", "0.25", "1e-05"), texts as
//          they are, a font as its configuration text, a list as its items
//          one per line (the form in which lists travel in settings files).
//
// A SettingValue is a plain value; a font is held through a shared pointer
// to an immutable FontRef, so copies are cheap and the header stays light.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markweft/value.h"

namespace vellumix {

class FontRef;

using SettingList = std::vector<std::string>;
using FontRefPtr = std::shared_ptr<const FontRef>;

class SettingValue {
 public:
  // The first five kinds are those of markweft::Value, in its order.
  using Variant = std::variant<std::monostate, bool, long long, double, std::string, FontRefPtr, SettingList>;

  SettingValue() = default;
  SettingValue(std::monostate) {}
  SettingValue(const markweft::Value& v);  // NOLINT: a shared value is a setting value
  SettingValue(bool b) : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  SettingValue(I i) : v_(static_cast<long long>(i)) {}
  SettingValue(double d) : v_(d) {}
  SettingValue(std::string s) : v_(std::move(s)) {}
  SettingValue(std::string_view s) : v_(std::string(s)) {}
  SettingValue(const char* s) : v_(std::string(s)) {}
  SettingValue(const FontRef& font);
  SettingValue(FontRefPtr font);  // a null pointer is no value
  SettingValue(SettingList list) : v_(std::move(list)) {}

  const Variant& variant() const { return v_; }

  bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  // The font, or null when the value is no font.
  const FontRef* font() const;
  const SettingList* list() const { return std::get_if<SettingList>(&v_); }
  // A whole or decimal number (not a boolean, not a number written as text).
  bool isNumber() const { return std::holds_alternative<long long>(v_) || std::holds_alternative<double>(v_); }

  // The value as the program's shared variant; no value for a font or a list.
  std::optional<markweft::Value> toValue() const;

  // Same kind and equal content; fonts compare as FontRef does, a whole
  // number never equals a decimal one.
  friend bool operator==(const SettingValue& a, const SettingValue& b);

 private:
  Variant v_;
};

// The truth of a value (see the file comment).
bool truthy(const SettingValue& v);

// The text of a value (see the file comment).
std::string settingText(const SettingValue& v);

// The string a value holds; empty when it holds none or another kind.
inline std::string heldText(const SettingValue& v) {
  const std::string* s = v.text();
  return s ? *s : std::string();
}

}  // namespace vellumix
