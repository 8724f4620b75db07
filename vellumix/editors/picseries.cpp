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
  std::call_once(once, [] {
    auto file = pycodedir() / "picSeries.json";
    if (!markweft::isFile(file)) throw MissingFileError(markweft::messages::fileNotFound(file.string()));
    table = parsePicSeries(markweft::readFileBytes(file.string()), file.string());
  });
  return table;
}

std::optional<std::string> findSeriesId(std::string_view name, const std::vector<std::string>& codes) {
  for (std::size_t i = 0; i + 7 <= name.size(); ++i) {
    if (!isAsciiLetter(name[i]) || !isAsciiLetter(name[i + 1])) continue;
    std::string code = markweft::lowerAscii(name.substr(i, 2));
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
    std::string_view digits = name.substr(i + 2, 5);
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) continue;
    if (i + 7 < name.size() && isDigit(name[i + 7])) continue;  // exactly five digits
    return code + std::string(digits);
  }
  return std::nullopt;
}

}  // namespace vellumix

namespace vellumix {

std::string imageIdOf(std::string_view fname, const std::vector<std::string>& codes) {
  std::size_t slash = fname.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? fname : fname.substr(slash + 1);
  // Leading dots belong to the name (".jpg" has no extension).
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find_first_not_of('.') > dot) dot = std::string_view::npos;
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);

  // Series code and number at the end, with an optional variant letter.
  std::string_view body = stem;
  if (!body.empty() && std::string_view("abcABC").find(body.back()) != std::string_view::npos) body.remove_suffix(1);
  auto endsInSeries = [&](std::string_view s) -> std::optional<std::string> {
    if (s.size() < 7) return std::nullopt;
    std::string_view digits = s.substr(s.size() - 5);
    std::string_view code = s.substr(s.size() - 7, 2);
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    if (!isAsciiLetter(code[0]) || !isAsciiLetter(code[1])) return std::nullopt;
    std::string lc = markweft::lowerAscii(code);
    bool known = std::find(codes.begin(), codes.end(), lc) != codes.end() || lc[0] == 'o' || lc[0] == 'n' ||
                 lc[0] == 'k';
    if (!known) return std::nullopt;
    return lc + std::string(digits);
  };
  if (auto id = endsInSeries(stem)) return *id;
  if (body.size() != stem.size())
    if (auto id = endsInSeries(body)) return *id;

  std::string res = markweft::lower(stem);
  for (char& c : res)
    if (std::string_view("()&+,.;: -").find(c) != std::string_view::npos) c = '_';
  return res;
}

}  // namespace vellumix
