/*
 * Converts, compares, tests and prints setting values by visiting the variant. The visitors choose
 * a branch by the held type at compile time, and their last else relies on the remaining kinds
 * sharing an operation, so a new kind in the variant needs a look at each of them.
 */
#include "vellumix/model/setting.h"

#include <charconv>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/services/font.h"

namespace vellumix {
namespace {

std::string wholeText(long long x) {
  char buf[24];
  // The longest value, -9223372036854775808, takes 20 characters, so 24 suffice. No terminator is
  // written, so the end comes from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

}  // namespace

SettingValue::SettingValue(const markweft::Value& v) {
  std::visit([this](const auto& x) { v_ = x; }, v);
}

SettingValue::SettingValue(const FontRef& font) : v_(std::make_shared<const FontRef>(font)) {}

SettingValue::SettingValue(FontRefPtr font) {
  // A null pointer leaves the variant at its default, no value, so truthy and settingText need no
  // null test for fonts.
  if (font) v_ = std::move(font);
}

const FontRef* SettingValue::font() const {
  auto p = std::get_if<FontRefPtr>(&v_);
  return p ? p->get() : nullptr;
}

std::optional<markweft::Value> SettingValue::toValue() const {
  return std::visit(
      [](const auto& x) -> std::optional<markweft::Value> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, FontRefPtr> || std::is_same_v<T, SettingList>)
          return std::nullopt;
        else
          return markweft::Value(x);
      },
      v_);
}

bool operator==(const SettingValue& a, const SettingValue& b) {
  if (a.v_.index() != b.v_.index()) return false;
  // The kinds already match, so b holds a font too. The fonts themselves are compared, because
  // comparing the variants would compare pointers and find equal fonts in separate allocations
  // different.
  if (auto fa = a.font()) return *fa == *b.font();
  return a.v_ == b.v_;
}

bool truthy(const SettingValue& v) {
  return std::visit(
      [](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return false;
        else if constexpr (std::is_same_v<T, bool>)
          return x;
        else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, double>)
          return x != 0;  // NaN is true
        else if constexpr (std::is_same_v<T, FontRefPtr>)
          return true;
        else
          return !x.empty();
      },
      v.variant());
}

std::string settingText(const SettingValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return "None";
        else if constexpr (std::is_same_v<T, bool>)
          return x ? "True" : "False";
        else if constexpr (std::is_same_v<T, long long>)
          return wholeText(x);
        else if constexpr (std::is_same_v<T, double>)
          return markweft::floatRepr(x);
        else if constexpr (std::is_same_v<T, std::string>)
          return x;
        else if constexpr (std::is_same_v<T, FontRefPtr>)
          return x->asConfig();
        else
          return markweft::join(x, "\n");
      },
      v.variant());
}

}  // namespace vellumix
