/*
 * Splits radio member ids by their text alone, giving no value for other ids.
 */
#include "vellumix/model/widgetid.h"

namespace vellumix {

std::optional<RadioMember> radioMember(std::string_view wid) {
  if (!wid.starts_with("r_")) return std::nullopt;
  std::string_view rest = wid.substr(2);
  auto cut = rest.rfind('_');
  // A cut at 0 means an empty group, as in "r__x".
  if (cut == std::string_view::npos || cut == 0 || cut + 1 == rest.size()) return std::nullopt;
  return RadioMember{std::string(rest.substr(0, cut)), std::string(rest.substr(cut + 1))};
}

}  // namespace vellumix
