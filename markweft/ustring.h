// Text helpers over UTF-8 std::string.  Wherever the library counts
// "characters" (columns, lengths, offsets) it counts Unicode code points; these
// helpers convert between code-point and byte positions and give the common
// text operations the meaning they have for scripture text: whitespace is
// Unicode whitespace, title case is word-initial capitals, integers are read
// the way a user writes them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace markweft {

// ---- decoding and encoding ----

// Appends the UTF-8 form of `cp` (an out-of-range value becomes U+FFFD).
void appendUtf8(std::string& out, char32_t cp);
std::string toUtf8(char32_t cp);
std::string toUtf8(std::u32string_view s);

// What decoding does with bytes that are not UTF-8: Strict throws DecodeError
// at the first, Replace puts one U+FFFD for each maximal invalid subsequence,
// Ignore drops them.
enum class DecodeErrorMode { Strict, Replace, Ignore };

// Decodes UTF-8 bytes, bad bytes treated as `errors` says.  Valid input is
// returned unchanged.
std::string decodeUtf8(std::string_view bytes, DecodeErrorMode errors = DecodeErrorMode::Replace);
// Whether `bytes` is well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Code points of a UTF-8 text; invalid bytes become U+FFFD.
std::u32string toU32(std::string_view s);

// Decodes the code point starting at byte `i` and advances `i` past it.
// Invalid bytes yield U+FFFD and advance by one.
char32_t nextCodePoint(std::string_view s, std::size_t& i);

// ---- code-point positions ----

// Number of code points.
std::size_t cpLength(std::string_view s);
// Byte offset of the code point at `cp` (the text's size when past the end).
std::size_t cpToByte(std::string_view s, std::size_t cp);
// Number of code points in the first `byte` bytes.
std::size_t byteToCp(std::string_view s, std::size_t byte);
// Slice by code points with the usual rules: negative positions count from the
// end, positions past the end are clamped, an empty range gives "".
std::string cpSlice(std::string_view s, long start, std::optional<long> end = std::nullopt);

// ---- character classes ----

// Unicode whitespace: general category Zs or bidirectional class WS, B or S
// (so U+00A0 and U+001C..U+001F count; U+200B does not).
bool isSpace(char32_t c);
// ASCII "0".."9".
inline bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Decimal digit of any script (general category Nd); its value or -1.
int digitValue(char32_t c);
bool isAlpha(char32_t c);
bool isAlnum(char32_t c);

// ---- whitespace ----

std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// Strip any of the code points in `chars`.
std::string strip(std::string_view s, std::string_view chars);
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);
// Splits at runs of whitespace, dropping empty pieces (at most `maxsplit`
// splits when it is not negative; the rest keeps its inner whitespace).
std::vector<std::string> split(std::string_view s, int maxsplit = -1);
// Splits at every `sep` (which must not be empty), keeping empty pieces.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);
// Splits from the right at every `sep`.
std::vector<std::string> rsplit(std::string_view s, std::string_view sep, int maxsplit = -1);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// The lines of a text, each ended by "\n", "\r\n" or "\r" (the ends are not
// kept; a last line without an end is kept, an empty text has no lines).
std::vector<std::string_view> textLines(std::string_view text);
// Whether the text is empty or all whitespace.
bool isBlank(std::string_view s);
// A text as a message quotes it: its first line, cut after `maxChars` code
// points; "…" marks a cut or further lines.  A long value read from a file
// is never repeated whole in a message.
std::string excerpt(std::string_view s, std::size_t maxChars = 60);

// ---- case ----

std::string lowerAscii(std::string_view s);
std::string upperAscii(std::string_view s);
// Unicode case mappings (full mappings, root locale).
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// Word-initial title case: a cased letter that follows a cased letter is
// lowered, any other is title-cased ("1CO" -> "1Co", "S3Y" -> "S3Y").
std::string title(std::string_view s);

// ---- numbers ----

// An integer as a person writes it: surrounding whitespace, an optional sign,
// decimal digits of any script with single "_" between digits.  No value when
// the text is not such a number or does not fit.
std::optional<long long> parseInt(std::string_view s);
// Only an optional "-" or "+" and ASCII digits, nothing around them.
std::optional<long long> parseAsciiInt(std::string_view s);
// Leading ASCII digits of `s` (no sign), or no value when it starts otherwise.
std::optional<long long> leadingInt(std::string_view s, std::size_t* used = nullptr);

}  // namespace markweft
