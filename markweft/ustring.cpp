/*
 * Text helpers for UTF-8 held as bytes: decoding and checking, positions by code point, trimming,
 * splitting, case mapping and integer parsing. Code that needs characters steps through the bytes
 * with one scanner, mostly by way of nextCodePoint, which reads a malformed sequence as U+FFFD and
 * moves on by at least one byte, so such loops end on any input. Offsets are in bytes unless a
 * function takes or returns code point counts, and cpToByte and byteToCp translate between the
 * two. ASCII is handled directly, with ICU consulted for the properties and case of other
 * characters. The integer parsers report bad input as an empty optional, while strict decoding and
 * empty separators throw.
 */
#include "markweft/ustring.h"

#include <charconv>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "markweft/detail/bytescan.h"
#include "markweft/errors.h"

namespace markweft {

// The lead byte carries the top bits and each following byte six more. U+00E9, for instance, gives
// 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9. Values past U+10FFFF are written as U+FFFD.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string toUtf8(char32_t cp) {
  std::string s;
  appendUtf8(s, cp);
  return s;
}

std::string toUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

namespace {

// Result of looking at one sequence that starts at a given byte.
struct Scan {
  std::size_t len;      // bytes consumed (>= 1)
  char32_t cp;          // the code point when ok
  bool ok;
  const char* reason;   // why it failed
};

// Scans one UTF-8 sequence with the well-formedness table of Unicode: on
// failure `len` is the maximal subpart that was a valid prefix (at least 1).
Scan scanOne(std::string_view s, std::size_t i) {
  // The cast matters where `char` is signed: bytes from 0x80 up would otherwise compare as
  // negative numbers.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  if (c0 < 0x80) return {1, c0, true, nullptr};
  int need;
  // Bounds for the first continuation byte only; later ones may span 0x80 to 0xBF. Raising `lo`
  // after E0 and F0 shuts out overlong forms, lowering `hi` after ED shuts out surrogates, and
  // lowering it after F4 keeps the value within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2;
    cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3;
    cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    // Reached by stray continuation bytes, by C0 and C1, which could only begin overlong forms,
    // and by F5 and above, which would exceed U+10FFFF.
    return {1, 0xFFFD, false, "invalid start byte"};
  }
  std::size_t k = i + 1;
  for (int n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) return {k - i, 0xFFFD, false, "unexpected end of data"};
    unsigned char c = b(k);
    unsigned char l = n == 0 ? lo : 0x80, h = n == 0 ? hi : 0xBF;
    // The offending byte is not counted in the length, so it is scanned afresh as a possible
    // start. In E2 82 41 the failure has length 2 and the "A" survives.
    if (c < l || c > h) return {k - i, 0xFFFD, false, "invalid continuation byte"};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {k - i, cp, true, nullptr};
}

std::string decodeMessage(std::string_view s, std::size_t start, const Scan& sc) {
  return messages::cannotDecode("utf-8", s, start, sc.len, sc.reason);
}

}  // namespace

// `i` must be below the size of `s`, as the scanner reads that byte without a check. A caller
// cannot tell a genuine U+FFFD in the text from a malformed sequence.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  Scan sc = scanOne(s, i);
  i += sc.len;
  return sc.ok ? sc.cp : 0xFFFD;
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i = detail::skipAscii(s, i);
    // The ASCII skip may reach the end, where there is no byte left for the scanner to read.
    if (i >= s.size()) break;
    Scan sc = scanOne(s, i);
    if (!sc.ok) return false;
    i += sc.len;
  }
  return true;
}

// Well-formed input is copied whole; only malformed input takes the second, piecewise pass. With
// the bytes E2 82 41, Replace gives U+FFFD and "A", Ignore gives "A", and the remaining mode
// throws at the first bad sequence.
std::string decodeUtf8(std::string_view bytes, DecodeErrorMode errors) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    Scan sc = scanOne(bytes, i);
    if (sc.ok) {
      out.append(bytes.substr(i, sc.len));
    } else if (errors == DecodeErrorMode::Replace) {
      appendUtf8(out, 0xFFFD);
    } else if (errors == DecodeErrorMode::Ignore) {
      // dropped
    } else {
      throw DecodeError(decodeMessage(bytes, i, sc));
    }
    i += sc.len;
  }
  return out;
}

std::u32string toU32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(nextCodePoint(s, i));
  return out;
}

// A malformed sequence counts as one, so the result equals the length of what toU32 returns.
std::size_t cpLength(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    nextCodePoint(s, i);
    ++n;
  }
  return n;
}

// A count beyond the text gives its byte size, so the result can be used as a substr position.
std::size_t cpToByte(std::string_view s, std::size_t cp) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < cp && i < s.size(); ++n) nextCodePoint(s, i);
  return i;
}

// An offset inside a character counts that character in full: byte 1 of a two-byte character gives
// 1.
std::size_t byteToCp(std::string_view s, std::size_t byte) {
  if (byte > s.size()) byte = s.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < byte; ++n) nextCodePoint(s, i);
  return n;
}

// Negative positions count from the end, and positions still out of range are clamped. For "héllo"
// with start -3 and no end, `a` is 2 and `b` is 5, which become bytes 3 and 6 and give "llo". An
// end at or before the start gives an empty string.
std::string cpSlice(std::string_view s, long start, std::optional<long> end) {
  long len = static_cast<long>(cpLength(s));
  auto norm = [len](long v) {
    if (v < 0) v += len;
    if (v < 0) v = 0;
    if (v > len) v = len;
    return v;
  };
  long a = norm(start);
  long b = end ? norm(*end) : len;
  if (b <= a) return {};
  std::size_t ba = cpToByte(s, static_cast<std::size_t>(a));
  // The end is sought from the start already found, so the front of the text is not walked again.
  std::size_t bb = ba + cpToByte(s.substr(ba), static_cast<std::size_t>(b - a));
  return std::string(s.substr(ba, bb - ba));
}

bool isSpace(char32_t c) {
  // The fixed set of code points with category Zs or bidi class WS, B or S.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Returns -1 for anything outside the decimal digit category, so a superscript two is no digit,
// while the Arabic-Indic digit three gives 3.
int digitValue(char32_t c) {
  if (c < 0x80) return isAsciiDigit(c) ? static_cast<int>(c - '0') : -1;
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

bool isAlpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalpha(static_cast<UChar32>(c));
}

bool isAlnum(char32_t c) { return isAlpha(c) || digitValue(c) >= 0; }

namespace {

bool inChars(char32_t c, std::string_view chars) {
  for (std::size_t i = 0; i < chars.size();)
    if (nextCodePoint(chars, i) == c) return true;
  return false;
}

// Byte offset of the first character that `pred` rejects, or the size when it accepts them all.
// `j` runs ahead and `i` follows only on acceptance, so the result falls on a sequence boundary.
template <typename Pred>
std::size_t leftEnd(std::string_view s, Pred pred) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!pred(nextCodePoint(s, j))) break;
    i = j;
  }
  return i;
}

// Mirror of leftEnd: steps back over continuation bytes to a possible start, then decodes forward
// from there.
template <typename Pred>
std::size_t rightEnd(std::string_view s, Pred pred) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    // The decoded character must end exactly at `end`. For a blank followed by a stray 0x80 the
    // step back lands on the blank, which decodes to one byte of two; without this test the stray
    // byte would be trimmed along with it.
    if (!pred(nextCodePoint(s, j)) || j != end) break;
    end = start;
  }
  return end;
}

auto spacePred = [](char32_t c) { return isSpace(c); };

}  // namespace

std::string lstrip(std::string_view s) { return std::string(s.substr(leftEnd(s, spacePred))); }
std::string rstrip(std::string_view s) { return std::string(s.substr(0, rightEnd(s, spacePred))); }
std::string strip(std::string_view s) {
  std::size_t a = leftEnd(s, spacePred);
  return rstrip(s.substr(a));
}

std::string lstrip(std::string_view s, std::string_view chars) {
  return std::string(s.substr(leftEnd(s, [&](char32_t c) { return inChars(c, chars); })));
}
std::string rstrip(std::string_view s, std::string_view chars) {
  return std::string(s.substr(0, rightEnd(s, [&](char32_t c) { return inChars(c, chars); })));
}
// The inner call's temporary lives until the whole expression is done, so the view taken of it
// stays valid while the outer call copies its result.
std::string strip(std::string_view s, std::string_view chars) { return rstrip(lstrip(s, chars), chars); }

// An empty text counts as blank.
bool isBlank(std::string_view s) { return leftEnd(s, spacePred) == s.size(); }

// Splits at runs of white space and gives no empty pieces; a blank text gives an empty list. A
// negative `maxsplit` means no limit. Otherwise the rest after that many words is one piece with
// its inner spacing kept: " a  b c " with a limit of 1 gives "a" and "b c".
std::vector<std::string> split(std::string_view s, int maxsplit) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    // skip whitespace
    while (i < s.size()) {
      std::size_t j = i;
      if (!isSpace(nextCodePoint(s, j))) break;
      i = j;
    }
    if (i >= s.size()) break;
    if (maxsplit >= 0 && static_cast<int>(out.size()) == maxsplit) {
      out.push_back(rstrip(s.substr(i)));
      break;
    }
    std::size_t start = i;
    while (i < s.size()) {
      std::size_t j = i;
      if (isSpace(nextCodePoint(s, j))) break;
      i = j;
    }
    out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Unlike the white space form, this keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty piece.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
  std::vector<std::string> out;
  // An empty separator would be found at `start` again and again without moving it, and the loop
  // would not end.
  if (sep.empty()) throw InvalidValueError("empty separator");
  std::size_t start = 0;
  while (maxsplit < 0 || static_cast<int>(out.size()) < maxsplit) {
    std::size_t k = s.find(sep, start);
    if (k == std::string_view::npos) break;
    out.emplace_back(s.substr(start, k - start));
    start = k + sep.size();
  }
  out.emplace_back(s.substr(start));
  return out;
}

// Takes separators from the right, so a limit leaves the unsplit part in front: "a.b.c" with a
// limit of 1 gives "a.b" and "c".
std::vector<std::string> rsplit(std::string_view s, std::string_view sep, int maxsplit) {
  if (sep.empty()) throw InvalidValueError("empty separator");
  std::vector<std::string> out;
  std::size_t end = s.size();
  int n = 0;
  while (maxsplit < 0 || n < maxsplit) {
    // Keeps the unsigned subtraction on the next line from wrapping. That search limit makes a
    // match lie wholly before `end`, so it cannot overlap the one taken before.
    if (end < sep.size()) break;
    std::size_t k = s.rfind(sep, end - sep.size());
    if (k == std::string_view::npos) break;
    out.emplace_back(s.substr(k + sep.size(), end - k - sep.size()));
    end = k;
    ++n;
  }
  out.emplace_back(s.substr(0, end));
  // Pieces were gathered last to first; reversing restores the order of the text.
  return {out.rbegin(), out.rend()};
}

// The first line, cut to at most `maxChars` code points. An ellipsis, not counted in that limit,
// marks that something was left out, be it characters or just a line end: "ab\ncd" with a limit of
// 10 gives "ab" and the ellipsis.
std::string excerpt(std::string_view s, std::size_t maxChars) {
  const std::size_t end = s.find_first_of("\r\n");
  std::string_view line = s.substr(0, end);
  bool cut = end != std::string_view::npos;
  std::size_t i = 0, count = 0;
  while (i < line.size() && count < maxChars) {
    nextCodePoint(line, i);
    ++count;
  }
  if (i < line.size()) {
    line = line.substr(0, i);
    cut = true;
  }
  std::string out(line);
  if (cut) out += "\u2026";
  return out;
}

// The views point into `text`, whose bytes must outlive them. "\n", "\r\n" and a lone "\r" each
// end a line and are not part of it. A final line end opens no further line, so "a\r\nb\r" gives
// "a" and "b".
std::vector<std::string_view> textLines(std::string_view text) {
  // Line ends are found with memchr: the next "\n" is kept until a line
  // passes it, so a text of "\r" ends alone is still read once.
  std::vector<std::string_view> lines;
  const char* const base = text.data();
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t nl = 0;  // the first "\n" at or after `start`, or n
  bool nlKnown = false;
  while (start < n) {
    if (!nlKnown || nl < start) {
      const void* p = std::memchr(base + start, '\n', n - start);
      nl = p ? static_cast<std::size_t>(static_cast<const char*>(p) - base) : n;
      nlKnown = true;
    }
    // Looking no further than the next "\n" is enough, because a "\r" beyond it belongs to a later
    // line.
    const void* q = std::memchr(base + start, '\r', nl - start);
    if (!q) {
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
      if (nl == n) break;
      continue;
    }
    const std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(q) - base);
    lines.push_back(text.substr(start, cr - start));
    // A "\r\n" pair is passed as one line end, which moves `start` beyond `nl` and forces a new
    // search. After a lone "\r" the known `nl` still holds. The size test comes first so that a
    // "\r" at the very end reads nothing past the text.
    start = cr + 1 < n && base[cr + 1] == '\n' ? cr + 2 : cr + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Bytes of multi-byte sequences lie outside A to Z and pass through unchanged, so the byte length
// stays the same.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string fromIcu(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

// The root locale keeps the result independent of the process's default locale; under Turkish
// rules, for one, "I" would map to a dotless i.
std::string lower(std::string_view s) {
  if (isAscii(s)) return lowerAscii(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  return fromIcu(u);
}

// The byte length may change, as full case mapping can turn one character into several: "ß"
// becomes "SS".
std::string upper(std::string_view s) {
  if (isAscii(s)) return upperAscii(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  return fromIcu(u);
}

// A character is title-cased unless the one before it has case, in which case it is lowered. The
// apostrophe has none, so "they're" becomes "They'Re". The mappings used here are one to one,
// unlike those in upper.
std::string title(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool previousCased = false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = nextCodePoint(s, i);
    auto uc = static_cast<UChar32>(c);
    char32_t mapped = previousCased ? static_cast<char32_t>(u_tolower(uc)) : static_cast<char32_t>(u_totitle(uc));
    appendUtf8(out, mapped);
    previousCased = u_hasBinaryProperty(uc, UCHAR_CASED);
  }
  return out;
}

// Accepts surrounding white space, one sign, decimal digits of any script and single underscores
// between digits. "1_000" gives 1000, while "1__0", "_1" and "1_" give nothing, and so does a
// value outside the range of long long.
std::optional<long long> parseInt(std::string_view text) {
  std::string s = strip(text);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return std::nullopt;
  unsigned long long v = 0;
  bool lastUnderscore = true;  // a leading "_" is not allowed
  bool any = false;
  // The negative range reaches one further than the positive, so the allowed magnitude depends on
  // the sign.
  const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (neg ? 1 : 0);
  while (i < s.size()) {
    if (s[i] == '_') {
      if (lastUnderscore) return std::nullopt;
      lastUnderscore = true;
      ++i;
      continue;
    }
    int d = digitValue(nextCodePoint(s, i));
    if (d < 0) return std::nullopt;
    // Tested before multiplying, so `v` cannot overflow. For positive numbers 922337203685477580
    // may still take a 7, but with an 8 the quotient drops to 922337203685477579 and the text is
    // refused.
    if (v > (limit - static_cast<unsigned>(d)) / 10) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(d);
    lastUnderscore = false;
    any = true;
  }
  if (!any || lastUnderscore) return std::nullopt;
  // The magnitude of the smallest value does not fit in long long, so it is returned directly and
  // not by negation.
  if (neg) return v == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(v);
  return static_cast<long long>(v);
}

std::optional<long long> parseAsciiInt(std::string_view s) {
  // from_chars takes a minus sign but no plus, so a leading plus is removed here.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || (s[0] == '-' && s.size() == 1)) return std::nullopt;
  if (s[0] == '+' ) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, which refuses "12x"; the error code covers
  // missing digits and values out of range.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Reads only the digits at the front: "12ab" gives 12 with `*used` set to 2. `*used` is set before
// parsing, so when the number is too large it still holds the length of the digit run, whereas 0
// means there was no digit.
std::optional<long long> leadingInt(std::string_view s, std::size_t* used) {
  std::size_t n = 0;
  while (n < s.size() && isAsciiDigit(static_cast<unsigned char>(s[n]))) ++n;
  if (used) *used = n;
  if (n == 0) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + n, v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace markweft
