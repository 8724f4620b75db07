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

}  // namespace vellumix
