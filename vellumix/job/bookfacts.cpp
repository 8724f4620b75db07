#include "vellumix/job/bookfacts.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/model/view.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/version.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/usxutils.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.bookfacts"); }

}  // namespace

std::optional<std::string> bookParseKey(BookCache& cache, const fs::path& source, const std::string& encoding) {
  UsfmCollection* books = cachedCollection(cache);
  if (!books) return std::nullopt;
  std::optional<std::string> digest = fileSha256(source);
  if (!digest) return std::nullopt;
  ConversionKey key;
  key.add("format", "1");
  key.add("version", VersionStr);
  key.add("revision", GitVersionStr);
  key.add("source", source.string() + " sha256 " + *digest);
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

namespace {

// What keptBookFacts looks the facts up for; no print folder when there
// is none to look in.
KeptBooks keptBooksLookup(ViewModel& view) {
  KeptBooks out;
  if (!view.project || !view.cfgid) return out;
  fs::path printdir = view.project->printPath(view.cfgid);
  std::error_code ec;
  if (printdir.empty() || !fs::is_directory(printdir, ec)) return out;
  auto bks = view.getBooks();
  if (!bks) return out;
  out.printdir = std::move(printdir);
  std::shared_ptr<LumoraSettings> settings = view._getLmoSettings();
  out.encoding = settings ? settings->get("Encoding").value_or("65001") : "65001";
  for (const std::string& bk : *bks) out.sources.emplace_back(bk, view.getBookSrcPath(bk));
  return out;
}

}  // namespace

bool KeptBooks::sameLookup(ViewModel& view) const {
  KeptBooks now = keptBooksLookup(view);
  return now.printdir == printdir && now.encoding == encoding && now.sources == sources;
}

KeptBooks keptBookFacts(ViewModel& view) {
  KeptBooks out = keptBooksLookup(view);
  if (out.printdir.empty()) return out;
  for (const auto& [bk, source] : out.sources) {
    if (out.byBook.contains(bk) || !source) continue;
    std::optional<std::string> key = bookParseKey(view.get_usfms(), *source, out.encoding);
    if (!key) continue;
    fs::path file = bookFactsPath(out.printdir, *source);
    BookFacts facts = loadBookFacts(file, *key);
    out.byBook.emplace(bk, KeptBookFacts{std::move(file), std::move(*key), std::move(facts)});
  }
  return out;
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

std::optional<std::string> scanBookScript(std::string_view text, const markweft::Grammar& grammar) {
  if (!markweft::isValidUtf8(text)) return std::nullopt;
  // Letters per script: all met (`met`), and those certainly counted
  // (`sure`: text in a verse paragraph, outside markers and attributes).
  // findScript names the first script to pass 100 letters, else the most
  // frequent one.
  std::map<std::string, long> met, sure;
  std::vector<std::string> open;  // the character styles and notes open
  std::string_view para;          // the category of the paragraph the text is in
  bool chapter = false;           // the first chapter has begun
  bool lineStart = true;          // only blanks since the line began
  std::optional<std::string> found;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Takes one letter; false once the scan cannot be sure.
  const auto letter = [&](char32_t cp, bool counted) {
    std::string sc;
    if (cp < 0x80) {
      if ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') sc = "Latn";
    } else {
      sc = unicode::get_ucd(cp, "sc");
      if (sc == "Zyyy" || sc == "Zinh") sc.clear();
    }
    if (sc.empty()) return true;
    const long all = ++met[sc];
    if (counted && ++sure[sc] > 100) {
      // The first script the parse finds 100 letters of, unless another
      // may have got there before.
      for (const auto& [other, n] : met)
        if (other != sc && n > 100) return false;
      found = sc;
      return false;
    }
    if (all > 100)  // two scripts past 100 letters: which the parse counts first is not known
      for (const auto& [other, n] : met)
        if (other != sc && n > 100) return false;
    return true;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\\') {
      if (c == '\n') lineStart = true;
      else if (c != ' ' && c != '\t' && c != '\r') lineStart = false;
      if (c == '|') {
        // Attributes, never text, up to the marker that closes them; before
        // the first chapter too, where a quoted value may hide the marker
        // that would begin it.
        const std::size_t bar = i;
        i = text.find_first_of("\\\r\n", i);
        if (i == std::string_view::npos || text[i] != '\\') return std::nullopt;
        // A quoted value left open runs on over markers for the parse.
        if (std::count(text.begin() + bar, text.begin() + i, '"') % 2 != 0) return std::nullopt;
        continue;
      }
      if (!chapter || isBlank(c)) {
        ++i;
        continue;
      }
      if (!letter(markweft::nextCodePoint(text, i), para == "versepara")) return found;
      continue;
    }
    // A marker: "\\", an optional "+", the name, an optional "*".
    const bool atLineStart = lineStart;
    lineStart = false;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '+') ++j;
    const std::size_t nameStart = j;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '-' ||
                               text[j] == '_' || text[j] == '^'))
      ++j;
    const std::string name(text.substr(nameStart, j - nameStart));
    const bool closing = j < text.size() && text[j] == '*';
    if (closing) ++j;
    if (name.empty()) return std::nullopt;
    i = j;
    if (!chapter) {
      if (name != "c" || closing) continue;
      if (!atLineStart) return std::nullopt;
      chapter = true;
    }
    const std::string_view category = grammar.category(markweft::Grammar::parsetag(name));
    if (category.empty() || markweft::Grammar::attribtags().contains(name)) return std::nullopt;
    if (closing) {
      auto at = std::find(open.rbegin(), open.rend(), name);
      if (at == open.rend()) return std::nullopt;
      open.erase(std::prev(at.base()), open.end());
      continue;
    }
    if (name == "c" || name == "v") {
      open.clear();
      if (name == "c") para = {};
      // The number is no text.  (A bar in it may open attributes, which the
      // parse reads its own way.)
      while (i < text.size() && isBlank(text[i])) ++i;
      while (i < text.size() && !isBlank(text[i]) && text[i] != '\\') {
        if (text[i] == '|') return std::nullopt;
        if (!letter(markweft::nextCodePoint(text, i), false)) return found;
      }
      continue;
    }
    auto tag = markweft::Grammar::marker_tags().find(category);
    if (tag == markweft::Grammar::marker_tags().end()) return std::nullopt;
    if (tag->second == "para") {
      open.clear();
      para = category;
    } else if (tag->second == "char") {
      open.push_back(name);
    } else if (tag->second == "note") {
      open.push_back(name);
      // The caller ("+", "-" or a typed one) is no text either.
      while (i < text.size() && isBlank(text[i])) ++i;
      while (i < text.size() && !isBlank(text[i]) && text[i] != '\\')
        if (!letter(markweft::nextCodePoint(text, i), false)) return found;
    } else {
      return std::nullopt;
    }
  }
  // The whole text: sure when it has letters of one script only and the
  // parse counts some of them.
  if (met.size() == 1 && !sure.empty()) return met.begin()->first;
  return std::nullopt;
}

}  // namespace vellumix
