/*
 * Builds the message texts from three private helpers, which quote a path, append a reason and
 * spell a byte in hex; nothing here throws.
 */
#include "markweft/errors.h"

namespace markweft::messages {

namespace {

std::string quoted(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '\'';
  out += path;
  out += '\'';
  return out;
}

// An empty reason adds nothing, not even the colon, so callers can pass it through unchecked.
std::string withReason(std::string text, std::string_view reason) {
  if (!reason.empty()) text += ": " + std::string(reason);
  return text;
}

// Taking the byte unsigned keeps both table indexes within 0 to 15: 0x8d gives 8 and 13.
std::string hexByte(unsigned char b) {
  static constexpr char digits[] = "0123456789abcdef";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

}  // namespace

std::string fileNotFound(std::string_view path) { return "No such file or folder: " + quoted(path); }

std::string cannotRead(std::string_view path, std::string_view reason) {
  return withReason("Cannot read " + quoted(path), reason);
}

std::string cannotWrite(std::string_view path, std::string_view reason) {
  return withReason("Cannot write " + quoted(path), reason);
}

std::string unknownKey(std::string_view key) { return "Unknown key: " + std::string(key); }

std::string cannotDecode(std::string_view codec, std::string_view bytes, std::size_t start, std::size_t length,
                         std::string_view reason) {
  std::string what;
  // A length of 0 also comes here, so the subtraction below never sees it; a start past the end
  // shows as byte 0x00.
  if (length <= 1) {
    unsigned char b = start < bytes.size() ? static_cast<unsigned char>(bytes[start]) : 0;
    what = "byte " + hexByte(b) + " at position " + std::to_string(start);
  } else {
    what = "bytes at positions " + std::to_string(start) + "-" + std::to_string(start + length - 1);
  }
  return withReason("Cannot decode " + what + " as " + std::string(codec), reason);
}

}  // namespace markweft::messages
