// A data file of the program (a table in data/) read and parsed once per
// process.  Callers on any thread may ask; the first reads under the
// function-local static's guard.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

#include "markweft/errors.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"

namespace vellumix {

// The table `parse(text, path)` makes of `file`, read once per call site (the
// lambda's type makes each site its own).  A missing file or a failed parse
// (an Error) is kept and thrown again at every call, so every caller hears of it.
template <class Parse>
const auto& dataTableOnce(const std::filesystem::path& file, Parse parse) {
  using Table = std::decay_t<decltype(parse(std::string(), std::string()))>;
  struct Loaded {
    std::optional<Table> table;
    std::exception_ptr error;
  };
  static const Loaded loaded = [&] {
    Loaded res;
    try {
      if (!markweft::isFile(file)) throw MissingFileError(markweft::messages::fileNotFound(file.string()));
      res.table.emplace(parse(markweft::readFileBytes(file.string()), file.string()));
    } catch (const Error&) {
      res.error = std::current_exception();
    }
    return res;
  }();
  if (loaded.error) std::rethrow_exception(loaded.error);
  return *loaded.table;
}

}  // namespace vellumix
