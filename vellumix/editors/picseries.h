// The illustration series the program knows by their codes: the program's
// data file "picSeries.json" (beside the other data, pycodedir()) names the
// series codes recognised in image file names (`pictureSeriesCodes`), those
// whose rights statements are supplied automatically
// (`autoCreditSeriesCodes`) and the pair of codes whose pictures are credited
// under the second code.
//
// The file's form:
//   {"pictureSeriesCodes": ["va", ...], "autoCreditSeriesCodes": [...],
//    "creditAlias": ["vr", "vs"]}
// Codes are two ASCII letters, kept in lower case.  The program's table is
// read once per process (thread-safe) and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

struct PicSeries {
  std::vector<std::string> pictureSeriesCodes;
  std::vector<std::string> autoCreditSeriesCodes;
  // Pictures of `first` are credited as `second`; none when not given.
  std::optional<std::pair<std::string, std::string>> creditAlias;
};

// Reads the JSON text of a series file; `source` names it in messages.
// InvalidValueError "<source>: <problem>" for text that is no JSON, a missing
// or mistyped list, or a code that is not two ASCII letters.
PicSeries parsePicSeries(std::string_view text, std::string_view source = "<text>");

// The program's table, read from "picSeries.json" in the data folder on first
// use.  MissingFileError when the file is missing; its faults as for
// parsePicSeries.
const PicSeries& pictureSeries();

// The first series id in `name`, case ignored: an optional "_", one of
// `codes`, five digits and an optional variant letter a, b or c; further
// digits may follow (va123456 holds va12345).  The id is the code and the
// digits in lower case; no value when the name holds none.
std::optional<std::string> findSeriesId(std::string_view name, const std::vector<std::string>& codes);

}  // namespace vellumix

