#include "vellumix/job/texescape.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace vellumix {

namespace {

// The code point starting at s[i] (advancing i); U+FFFD for a bad sequence.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  i += len;
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

void appendHex4(std::string& out, unsigned v) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
}

}  // namespace

namespace {

// Ends an escape before s[i]: a blank ends the number and is gone.  TeX
// reads a blank typed next to it as the same blank, so then the escape ends
// with a control space instead, which stands for the typed blank.
void endEscape(std::string_view s, std::size_t& i, std::string& out) {
  auto next = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
  if (i < s.size() && (next <= 0x20 || next == 0x7F)) {
    out += "\\ ";
    ++i;
  } else {
    out += ' ';
  }
}

// The length of the marker that starts at s[i] (a backslash, an optional
// "+", letters, digits and "-", an optional "*") when `keep` accepts its
// name; 0 otherwise.
std::size_t keptMarker(std::string_view s, std::size_t i, const MarkerFilter* keep) {
  if (!keep || s[i] != '\\') return 0;
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '+') ++j;
  std::size_t name = j;
  while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '-')) ++j;
  if (j == name || !(*keep)(s.substr(name, j - name))) return 0;
  if (j < s.size() && s[j] == '*') ++j;
  return j - i;
}

std::string escapeText(std::string_view s, bool usfmMode, const MarkerFilter* keep = nullptr) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::size_t n = keptMarker(s, i, keep)) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    std::size_t start = i;
    char32_t cp = nextCodePoint(s, i);
    if (keep && (cp == '~' || cp == '/' || cp == '|')) {  // USFM's own: kept as markup
      out += static_cast<char>(cp);
      continue;
    }
    switch (cp) {
      case '\\': case '{': case '}': case '$': case '&': case '#': case '^': case '_': case '%': case '~':
      case 0xFDEE: case 0xFDEF:
        out += "\\char`\\";
        out.append(s.substr(start, i - start));
        endEscape(s, i, out);
        continue;
      case '/': case '|':
        if (!usfmMode) break;
        out += "\\char`\\";
        out += static_cast<char>(cp);
        endEscape(s, i, out);
        continue;
      default:
        break;
    }
    if (cp < 0x20 || cp == 0x7F) {
      out += ' ';
      continue;
    }
    if (cp == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
      continue;
    }
    out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string texEscape(std::string_view s) { return escapeText(s, false); }

std::string usfmTextEscape(std::string_view s) { return escapeText(s, true); }

std::string usfmMarkupEscape(std::string_view s, const MarkerFilter& keep) { return escapeText(s, false, &keep); }

namespace {

// Whether TeX may read the byte as part of a control word's name in USFM
// mode (or the byte belongs to a character beyond ASCII, which it may).
bool nameByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || std::isalnum(b) || c == '-' || c == '+' || c == '@';
}

}  // namespace

std::string usfmBookEscape(std::string_view s, const MarkerFilter& known) {
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t bs = s.find('\\', i);
    if (bs == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, bs - i));
    const std::size_t next = bs + 1;
    const char c = next < s.size() ? s[next] : '\0';
    if (c == '\\' || c == '*' || c == '|' || c == '~' || c == '/') {  // "\*" and USFM's escapes
      out.append(s.substr(bs, 2));
      i = next + 1;
      continue;
    }
    std::size_t end = next;
    while (end < s.size() && nameByte(s[end])) ++end;
    std::string_view name = s.substr(next, end - next);
    if (name.starts_with('+')) name.remove_prefix(1);
    if (!name.empty() && known(name)) {
      out.append(s.substr(bs, end - bs));
    } else {
      out += "\\\\";
      out.append(s.substr(next, end - next));
    }
    i = end;
  }
  return out;
}

std::string pdfTextString(std::string_view s) {
  std::string out = "<FEFF";
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = nextCodePoint(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendHex4(out, 0xD800 + static_cast<unsigned>(cp >> 10));
      appendHex4(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
    } else {
      appendHex4(out, static_cast<unsigned>(cp));
    }
  }
  out += ">";
  return out;
}

std::vector<std::string> braceGroups(std::string_view line, std::size_t pos) {
  std::vector<std::string> groups;
  while (pos < line.size() && line[pos] == '{') {
    int depth = 0;
    std::size_t start = pos + 1;
    for (; pos < line.size(); ++pos) {
      if (line[pos] == '\\' && pos + 1 < line.size()) {
        ++pos;
        continue;
      }
      if (line[pos] == '{') ++depth;
      if (line[pos] == '}' && --depth == 0) break;
    }
    if (pos >= line.size()) break;  // unbalanced: the line ends inside a group
    groups.emplace_back(line.substr(start, pos - start));
    ++pos;
  }
  return groups;
}

}  // namespace vellumix
