// Helpers shared by the font module's source files only.
#pragma once

#include <string>
#include <string_view>

namespace vellumix::detail {

// Text escaped for XML element text and attribute values (also Pango markup).
std::string xmlEscape(std::string_view s);

}  // namespace vellumix::detail
