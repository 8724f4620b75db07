/*
 * Translates a library exception by testing its dynamic type against one kind after another and
 * throwing the application's counterpart with the same message.
 */
#include "vellumix/services/errors.h"

namespace vellumix {

void rethrowAsOwn(const markweft::Error& e) {
  // The most derived kinds first.
  if (dynamic_cast<const markweft::DecodeError*>(&e)) throw DecodeError(e.what());
  if (dynamic_cast<const markweft::InvalidValueError*>(&e)) throw InvalidValueError(e.what());
  if (dynamic_cast<const markweft::MissingFileError*>(&e)) throw MissingFileError(e.what());
  if (dynamic_cast<const markweft::FileAccessError*>(&e)) throw FileAccessError(e.what());
  if (dynamic_cast<const markweft::WrongTypeError*>(&e)) throw WrongTypeError(e.what());
  if (dynamic_cast<const markweft::MissingKeyError*>(&e)) throw MissingKeyError(e.what());
  // Rethrows the original object with its type intact, as for ParseError; with no exception being
  // handled it would terminate the program.
  throw;
}

}  // namespace vellumix
