/*
 * Reads and checks the JSON table of picture series codes and finds series ids in file names.
 * Parsing brings codes to lower case, and the search lowers the name's letters to match, so the
 * two sides compare directly. The program's own table goes through the same parser and is then
 * shared by its callers.
 */
#include "vellumix/editors/picseries.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void fault(std::string_view source, const std::string& problem) {
  throw InvalidValueError(std::string(source) + ": " + problem);
}

// An absent optional list and an empty one give the same result, so an empty "creditAlias" means
// no alias. Order and duplicates are kept, and the first bad entry ends the reading.
std::vector<std::string> codeList(const nlohmann::json& doc, const char* key, std::string_view source,
                                  bool required) {
  std::vector<std::string> res;
  auto it = doc.find(key);
  if (it == doc.end()) {
    if (required) fault(source, std::string("no list \"") + key + "\"");
    return res;
  }
  if (!it->is_array()) fault(source, std::string("\"") + key + "\" is not a list");
  for (const auto& v : *it) {
    if (!v.is_string()) fault(source, std::string("a code in \"") + key + "\" is not a text");
    const auto& code = v.get_ref<const std::string&>();
    if (code.size() != 2 || !isAsciiLetter(code[0]) || !isAsciiLetter(code[1]))
      fault(source, "\"" + code + "\" is not a series code of two letters");
    res.push_back(markweft::lowerAscii(code));
  }
  return res;
}

}  // namespace

PicSeries parsePicSeries(std::string_view text, std::string_view source) {
  // With exceptions turned off, malformed text comes back as a discarded value, which is tested
  // first to get its own message.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) fault(source, "not a JSON text");
  if (!doc.is_object()) fault(source, "not a JSON object");
  PicSeries res;
  res.pictureSeriesCodes = codeList(doc, "pictureSeriesCodes", source, true);
  res.autoCreditSeriesCodes = codeList(doc, "autoCreditSeriesCodes", source, false);
  auto alias = codeList(doc, "creditAlias", source, false);
  if (alias.size() == 2) res.creditAlias = std::make_pair(alias[0], alias[1]);
  else if (!alias.empty()) fault(source, "\"creditAlias\" must name two codes");
  return res;
}

const PicSeries& pictureSeries() {
  static std::once_flag once;
  static PicSeries table;
  // When the reading throws, the flag stays unset and the next call tries again; the table is
  // assigned only after a successful parse.
  std::call_once(once, [] {
    auto file = pycodedir() / "picSeries.json";
    if (!markweft::isFile(file)) throw MissingFileError(markweft::messages::fileNotFound(file.string()));
    table = parsePicSeries(markweft::readFileBytes(file.string()), file.string());
  });
  return table;
}

std::optional<std::string> findSeriesId(std::string_view name, const std::vector<std::string>& codes) {
  // Written as i + 7 because size() - 7 would wrap around for names shorter than seven characters.
  for (std::size_t i = 0; i + 7 <= name.size(); ++i) {
    if (!isAsciiLetter(name[i]) || !isAsciiLetter(name[i + 1])) continue;
    std::string code = markweft::lowerAscii(name.substr(i, 2));
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
    std::string_view digits = name.substr(i + 2, 5);
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) continue;
    return code + std::string(digits);
  }
  return std::nullopt;
}

}  // namespace vellumix

