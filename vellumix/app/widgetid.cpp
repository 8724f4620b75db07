/*
 * Splits a radio button's widget id at underscores, so "r_a_b" yields "a" and "b"; other ids yield
 * nothing.
 */
#include "vellumix/app/widgetid.h"

#include "markweft/ustring.h"

namespace vellumix {

std::optional<RadioMember> radioMember(std::string_view wid) {
  if (!wid.starts_with("r_")) return std::nullopt;
  auto parts = markweft::split(wid, "_");
  if (parts.size() < 3) return std::nullopt;
  return RadioMember{parts[1], parts[2]};
}

}  // namespace vellumix
