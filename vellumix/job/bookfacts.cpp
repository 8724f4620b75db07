#include "vellumix/job/bookfacts.h"

#include <nlohmann/json.hpp>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/app/viewparts.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/services/version.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.bookfacts"); }

}  // namespace

std::optional<std::string> bookParseKey(BookCache& cache, const fs::path& source, const std::string& encoding) {
  UsfmCollection* books = cachedCollection(cache);
  if (!books) return std::nullopt;
  std::optional<std::string> bytes = fileBytesIfReadable(source);
  if (!bytes) return std::nullopt;
  ConversionKey key;
  key.add("format", "1");
  key.add("version", VersionStr);
  key.add("revision", GitVersionStr);
  key.add("source", source.string() + " sha256 " + sha256Hex(*bytes));
  key.add("encoding", encoding);
  for (const fs::path& sheet : cache.sheetFiles()) key.addFile("stylesheet", sheet);
  if (const auto& rules = books->changes()) {
    std::set<std::string> files;
    for (const ChangeRulePtr& r : *rules) {
      key.add("rule", r->describe());
      if (auto at = r->location.rfind(" line "); at != std::string::npos) files.insert(r->location.substr(0, at));
    }
    for (const std::string& f : files) key.addFile("rules file", f);
  }
  return key.digest();
}

fs::path bookFactsPath(const fs::path& printdir, const fs::path& source) {
  return printdir / (source.filename().string() + ".facts");
}

std::string bookFactsText(const std::string& key, const BookFacts& facts) {
  json j = json::object();
  j["key"] = key;
  if (facts.problems) j["problems"] = *facts.problems;
  if (facts.markers) j["markers"] = *facts.markers;
  if (facts.script) j["script"] = *facts.script ? json(**facts.script) : json(nullptr);
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<BookFacts> parseBookFacts(std::string_view text, const std::string& key) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto k = j.find("key");
  if (k == j.end() || !k->is_string() || k->get_ref<const std::string&>() != key) return std::nullopt;
  auto texts = [&](const char* name) -> std::optional<std::vector<std::string>> {
    auto it = j.find(name);
    if (it == j.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const json& v : *it) {
      if (!v.is_string()) return std::nullopt;
      out.push_back(v.get<std::string>());
    }
    return out;
  };
  BookFacts facts;
  facts.problems = texts("problems");
  if (auto m = texts("markers")) facts.markers = std::set<std::string>(m->begin(), m->end());
  if (auto s = j.find("script"); s != j.end()) {
    if (s->is_string())
      facts.script = std::optional<std::string>(s->get<std::string>());
    else if (s->is_null())
      facts.script = std::optional<std::string>();
  }
  return facts;
}

BookFacts loadBookFacts(const fs::path& file, const std::string& key) {
  std::optional<std::string> text = fileBytesIfReadable(file);
  if (!text) return {};
  return parseBookFacts(*text, key).value_or(BookFacts{});
}

void storeBookFacts(const fs::path& file, const std::string& key, const BookFacts& facts) {
  std::error_code ec;
  if (!fs::is_directory(file.parent_path(), ec)) return;
  BookFacts all = loadBookFacts(file, key);
  if (facts.problems) all.problems = facts.problems;
  if (facts.markers) all.markers = facts.markers;
  if (facts.script) all.script = facts.script;
  try {
    markweft::writeFileAtomically(file, bookFactsText(key, all));
  } catch (const std::exception& e) {
    MW_DEBUG(logger(), std::string("Book facts not kept: ") + e.what());
  }
}

}  // namespace vellumix
