// A value that can be absent, a boolean, an integer, a number or a text: the
// one variant type shared by the whole program for settings and records whose
// values are not all of one kind.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace markweft {

using Value = std::variant<std::monostate, bool, long long, double, std::string>;

inline bool isNone(const Value& v) { return std::holds_alternative<std::monostate>(v); }
inline const std::string* asText(const Value& v) { return std::get_if<std::string>(&v); }

}  // namespace markweft
