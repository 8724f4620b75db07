// The failures of the application.  Every exception the application throws
// derives from vellumix::Error; the markup library's own failures derive from
// markweft::Error.
#pragma once

#include <stdexcept>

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

}  // namespace vellumix
