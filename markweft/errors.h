// The failures of the markup library, and the texts of the failures that both
// libraries report.  Every exception the library throws derives from
// markweft::Error, so a caller can catch the library as a whole or one kind of
// failure.  Messages are part of the interface: tests compare them exactly.
// The application throws its own kinds (vellumix/services/errors.h) but words
// the shared failures through the functions at the end of this file.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace markweft {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bad syntax in a reference, a marker file or a USFM text.
class ParseError : public Error {
 public:
  using Error::Error;
};

// A value of the right kind but an unacceptable content.
class InvalidValueError : public Error {
 public:
  using Error::Error;
};

// Bytes that are not valid in the encoding they were read as (the message is
// messages::cannotDecode).
class DecodeError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// A named file does not exist.
class MissingFileError : public Error {
 public:
  using Error::Error;
};

// Reading or writing a file failed for another reason than its absence.
class FileAccessError : public Error {
 public:
  using Error::Error;
};

// A field that an object does not have.
class UnknownFieldError : public Error {
 public:
  using Error::Error;
};

// A position or name outside a table ("<name> not in grammar").
class OutOfRangeError : public Error {
 public:
  using Error::Error;
};

// A missing key in a record.
class MissingKeyError : public Error {
 public:
  using Error::Error;
};

// A value of the wrong type.
class WrongTypeError : public Error {
 public:
  using Error::Error;
};

// The schema-driven parser found no parse.
class NoParseError : public Error {
 public:
  using Error::Error;
  // Where in the text the parse failed (a byte offset), when known.
  std::optional<std::size_t> offset;
};

// A run took longer than its limit.
class TimeLimitError : public Error {
 public:
  using Error::Error;
};

// The texts of the failures that every reader and writer of files reports, in
// one place so that both libraries word them alike.  Paths are quoted as given.
namespace messages {

// "No such file or folder: '<path>'"
std::string fileNotFound(std::string_view path);
// "Cannot read '<path>'", or with a reason "Cannot read '<path>': <reason>"
std::string cannotRead(std::string_view path, std::string_view reason = {});
// "Cannot write '<path>'", or with a reason "Cannot write '<path>': <reason>"
std::string cannotWrite(std::string_view path, std::string_view reason = {});
// "Unknown key: <key>", for a name that a record or a table does not hold.
std::string unknownKey(std::string_view key);
// Undecodable bytes `bytes[start, start + length)` of a text read as `codec`:
// "Cannot decode byte 0xff at position 12 as utf-8: invalid start byte", or
// for a run "Cannot decode bytes at positions 2-3 as utf-8: <reason>"
// (positions in bytes from 0).
std::string cannotDecode(std::string_view codec, std::string_view bytes, std::size_t start, std::size_t length,
                         std::string_view reason);

}  // namespace messages

}  // namespace markweft
