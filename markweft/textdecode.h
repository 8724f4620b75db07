// Book text in an encoding other than UTF-8: decoding bytes through the
// platform's converters (ICU), and where a byte that does not decode sits.
// Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "markweft/ustring.h"

namespace markweft {

// A place in a text: line and column from 1, the column counted in
// characters of the line before it (bytes, where the line before it does not
// decode).
struct TextPlace {
  std::size_t line = 1, column = 1;
};
TextPlace placeOfByte(std::string_view bytes, std::size_t offset);

// The byte offset of the first byte that is not well-formed UTF-8; no value
// when all are.
std::optional<std::size_t> firstBadUtf8(std::string_view bytes);

// The UTF-8 text of `bytes` in the encoding `encoding` (a name the platform
// knows: "windows-1252", "latin1", "cp1252", "utf-8"; a bare number is a
// Windows code page, "65001" being UTF-8).  With DecodeErrorMode::Strict a
// byte that does not decode is DecodeError "<line>:<column>: byte 0x.. does
// not decode as <encoding>"; Replace puts U+FFFD in its place.  An unknown
// encoding is InvalidValueError "Unknown encoding: <name>".
std::string decodeBytes(std::string_view bytes, const std::string& encoding, DecodeErrorMode errors);

}  // namespace markweft
