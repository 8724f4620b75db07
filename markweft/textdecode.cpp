/*
 * Turns bytes of a named encoding into UTF-8 and tells where a byte fails to decode. UTF-8 input
 * has its own path: strict mode looks for the first bad byte, then decodeUtf8 does the work. Other
 * encodings go through an ICU converter into UTF-16, which is then recoded as UTF-8. Both paths
 * build their strict errors with one helper, which takes line and column from placeOfByte. A call
 * that needs a converter opens and closes its own, so calls share no state.
 */
#include "markweft/textdecode.h"

#include <algorithm>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include "markweft/errors.h"

namespace markweft {

namespace {

// "65001" has to be caught here, since icuName would turn it into "windows-65001".
bool isUtf8Name(std::string name) {
  for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return name == "utf-8" || name == "utf8" || name == "65001";
}

std::string hexByte(unsigned char b) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// `at` must lie inside `bytes`, because the byte there is read for the message.
std::string badByteMessage(std::string_view bytes, std::size_t at, const std::string& encoding) {
  TextPlace p = placeOfByte(bytes, at);
  return std::to_string(p.line) + ":" + std::to_string(p.column) + ": byte " +
         hexByte(static_cast<unsigned char>(bytes[at])) + " does not decode as " + encoding;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// ICU's name of a Windows code page given as a bare number.
std::string icuName(const std::string& encoding) {
  // "1252" becomes "windows-1252"; a name with any other character, such as "cp1252", passes
  // unchanged.
  if (!encoding.empty() && encoding.find_first_not_of("0123456789") == std::string::npos)
    return "windows-" + encoding;
  return encoding;
}

}  // namespace

TextPlace placeOfByte(std::string_view bytes, std::size_t offset) {
  TextPlace p;
  // An offset past the end counts as the end.
  if (offset > bytes.size()) offset = bytes.size();
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (bytes[i] == '\n') {
      ++p.line;
      lineStart = i + 1;
    }
  std::string_view before = bytes.substr(lineStart, offset - lineStart);
  if (isValidUtf8(before)) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the others counts characters: C3 A9
    // counts once, and a bad byte after it is in column 2.
    for (unsigned char c : before) n += (c & 0xC0) != 0x80;
    p.column = n + 1;
  } else {
    p.column = before.size() + 1;
  }
  return p;
}

std::optional<std::size_t> firstBadUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::nullopt;
  // The longest valid prefix: grow it while it stays valid up to a boundary.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t j = i;
    char32_t cp = nextCodePoint(bytes, j);
    // U+FFFD can mean a failed decode or the character itself, so its own three bytes are checked
    // before the place is called bad.
    bool real = cp != 0xFFFD || bytes.substr(i, 3) == "\xEF\xBF\xBD";
    if (!real) return i;
    i = j;
  }
  return std::nullopt;
}

std::string decodeBytes(std::string_view bytes, const std::string& encoding, DecodeErrorMode errors) {
  if (isUtf8Name(encoding)) {
    if (errors == DecodeErrorMode::Strict)
      if (auto at = firstBadUtf8(bytes)) throw DecodeError(badByteMessage(bytes, *at, "UTF-8"));
    return decodeUtf8(bytes, errors);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(icuName(encoding).c_str(), &status));
  if (U_FAILURE(status) || !conv) throw InvalidValueError("Unknown encoding: " + encoding);
  status = U_ZERO_ERROR;
  // ICU would otherwise substitute bad bytes silently; stopping lets the loop below place, replace
  // or drop them.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string out;
  out.reserve(bytes.size());
  const char* src = bytes.data();
  const char* srcEnd = src + bytes.size();
  const char* lastStop = nullptr;
  for (;;) {
    UChar buf[4096];
    UChar* dst = buf;
    // ICU functions do nothing when handed a failing status, and a full buffer counts as one, so
    // it is cleared each round.
    status = U_ZERO_ERROR;
    // The flush argument is true because all the input is given, which makes a sequence cut short
    // at the end an error.
    ucnv_toUnicode(conv.get(), &dst, buf + 4096, &src, srcEnd, nullptr, true, &status);
    out.append(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(dst - buf));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_SUCCESS(status)) break;
    // The bytes that failed end where the converter stopped.
    char bad[32];
    // Holds the room in `bad` on the way in and the number of failed bytes on the way out.
    int8_t len = sizeof bad;
    UErrorCode st2 = U_ZERO_ERROR;
    ucnv_getInvalidChars(conv.get(), bad, &len, &st2);
    std::size_t stop = static_cast<std::size_t>(src - bytes.data());
    std::size_t badLen = U_SUCCESS(st2) && len > 0 ? static_cast<std::size_t>(len) : 1;
    std::size_t at = stop >= badLen ? stop - badLen : 0;
    if (errors == DecodeErrorMode::Strict) throw DecodeError(badByteMessage(bytes, std::min(at, bytes.size() - 1), encoding));
    if (errors == DecodeErrorMode::Replace) out.push_back(u'\uFFFD');
    ucnv_resetToUnicode(conv.get());
    if (src == lastStop) ++src;  // never stop twice at one place
    lastStop = src;
    if (src >= srcEnd) break;
  }
  std::string utf8;
  std::size_t i = 0;
  while (i < out.size()) {
    char32_t c = out[i++];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i < out.size() && out[i] >= 0xDC00 && out[i] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (out[i++] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;  // a lone surrogate
    appendUtf8(utf8, c);
  }
  return utf8;
}

}  // namespace markweft
