// What a widget id says about itself.  The view model's store, the key map,
// the UI definition reader and the window read ids through these helpers, so
// that every part agrees on what a radio member is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellumix {

// A radio member id "r_<group>_<member>": the member is the text after the
// last "_", the group everything between "r_" and that "_" (so a group name
// may itself hold "_": "r_a_b_c" is member "c" of group "a_b").  The group's
// value is kept under "r_<group>".
struct RadioMember {
  std::string group;
  std::string member;

  // "r_" and the group.
  std::string groupId() const { return "r_" + group; }
};

// The group and member of a radio member id; no value for any other id
// (a radio group's own id "r_<group>" among them, and ids whose group or
// member would be empty).
std::optional<RadioMember> radioMember(std::string_view wid);

}  // namespace vellumix
