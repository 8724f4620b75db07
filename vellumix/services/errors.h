// The failures of the application.  Every exception the application throws
// derives from vellumix::Error; the markup library's own failures derive from
// markweft::Error.  The kinds are named by their role, like the library's, and
// the failures both libraries report (a missing file, a file that cannot be
// read or written, bytes that do not decode) are worded by the functions in
// markweft::messages.
//
// Where a call into the library can fail in a way the application's own
// callers tell apart (a reader whose caller skips missing files, say), the
// application wraps the call in ownErrors, so that its callers see one family
// of kinds.
#pragma once

#include <stdexcept>
#include <utility>

#include "markweft/errors.h"

namespace vellumix {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name (of an encoding, a path variable) that is not known.
class UnknownNameError : public Error {
 public:
  using Error::Error;
};

// A value of the right kind but an unacceptable content (a book file code, a
// measure, a message catalogue, a settings file that is not XML).
class InvalidValueError : public Error {
 public:
  using Error::Error;
};

// Bytes that are not valid in the encoding they were read as.
class DecodeError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// Bad syntax in text read from outside (a reference in a module or an
// interlinear file).
class SyntaxError : public Error {
 public:
  using Error::Error;
};

// A value of the wrong type.
class WrongTypeError : public Error {
 public:
  using Error::Error;
};

// A missing key in a record or a table.
class MissingKeyError : public Error {
 public:
  using Error::Error;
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

// A settings or configuration file that breaks the rules of the INI dialect
// (an option before any section, a line that is neither section nor option, a
// repeated section or option).
class IniFormatError : public Error {
 public:
  using Error::Error;
};

// A section or option that a parsed settings file does not have.
class MissingOptionError : public Error {
 public:
  using Error::Error;
};

// A setting's text that does not suit its kind (a boolean that is none of
// the boolean words).
class InvalidSettingError : public Error {
 public:
  using Error::Error;
};

// An operation of a part that this build holds only as a stand-in: the work
// was not done, and the caller must not take it as done.
class UnavailableError : public Error {
 public:
  using Error::Error;
};

// Throws the application's kind of the same role as `e`, with its message;
// rethrows the current exception when no kind matches.  Call it only inside
// a handler that caught `e`.
[[noreturn]] void rethrowAsOwn(const markweft::Error& e);

// Calls `f` and gives its result; a library failure comes out as the
// application's kind of the same role (rethrowAsOwn).
template <class F>
decltype(auto) ownErrors(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const markweft::Error& e) {
    rethrowAsOwn(e);
  }
}

}  // namespace vellumix
