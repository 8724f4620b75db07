// Internal to the USFM reader: the character classes and white-space helpers
// that its lexer, nodes and parser share.  White space is blank, tab, carriage
// return and line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "markweft/grammar.h"
#include "markweft/xmlutils.h"

namespace markweft::detail {

inline constexpr std::string_view kWS = " \t\r\n";

inline bool isWS(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigitC(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigitC(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// (Plain loops: find_first_not_of searches the set once per character.)
inline std::string_view lstripWS(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isWS(s[i])) ++i;
  return s.substr(i);
}
inline std::string_view rstripWS(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && isWS(s[n - 1])) --n;
  return s.substr(0, n);
}
inline std::string_view stripWS(std::string_view s) { return rstripWS(lstripWS(s)); }
inline bool blankWS(std::string_view s) { return lstripWS(s).empty(); }
inline bool emptyText(const std::optional<std::string>& s) { return !s || s->empty(); }

// The position reached from `p` after the text `consumed` (line ends: LF,
// CR LF or a lone CR).
Pos advancePos(const Pos& p, std::string_view consumed);

// A paragraph's text without its trailing white space, except a line end
// escaped by a backslash (kept for the clean-up to turn into a newline).
std::string trimParaEnd(std::string_view s);

// The first version with character escapes, attribute-list ends and remarks.
inline const Version kV32{3, 2};

}  // namespace markweft::detail
