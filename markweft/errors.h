// The failures of the markup library.  Every exception the library throws
// derives from markweft::Error, so a caller can catch the library as a whole
// or one kind of failure.  Messages are part of the interface: tests compare
// them exactly.
#pragma once

#include <stdexcept>
#include <string>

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

// Bytes that are not valid in the encoding they were read as.  The message
// has the form "'utf-8' codec can't decode byte 0xff in position 12: invalid
// start byte" (positions in bytes from 0).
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
};

// A run took longer than its limit.
class TimeLimitError : public Error {
 public:
  using Error::Error;
};

}  // namespace markweft
