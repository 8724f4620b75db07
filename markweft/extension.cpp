/*
 * Parses marker files line by line into ordered records and merges the markers into the style
 * enumerations of a schema tree. SFMFile::read does the parsing and hands each key and value to
 * the virtual preproc before storing them, which is where Extensions lower-cases categories. That
 * casing matters later, because applyto looks category words up in categories(), whose keys are
 * lower case, to find the define to extend. applyto leaves the records alone and changes only the
 * tree it is given.
 */
#include "markweft/extension.h"

#include <algorithm>
#include <optional>
#include <set>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/validating/usfmgrammar.h"

namespace markweft {

namespace {

Logger& logger() { return getLogger("markweft.extension"); }

constexpr std::string_view kWS = " \t\r\n";

}  // namespace

SFMFile::SFMFile(const Source& src) { read(src); }

void SFMFile::read(const Source& src) {
  fname = getSrcName(src);
  std::string txt = readsrc(src);
  std::optional<std::string> current;  // the marker whose record is open
  long lineno = 0;
  for (auto& raw : split(txt, "\n")) {
    ++lineno;
    // Stripping comes before the comment is cut, so blanks in front of a '#' stay in the value:
    // "\key a  # b" stores "a  ". It also drops the carriage return where a line ends in CR LF.
    std::string line = strip(raw, kWS);
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.empty() || line[0] != '\\') continue;
    std::string_view rest = std::string_view(line).substr(1);
    auto keyEnd = rest.find_first_of(kWS);
    std::string key = lowerAscii(rest.substr(0, keyEnd));
    std::string value;
    if (keyEnd != std::string_view::npos) {
      // A key followed only by blanks, as in "\key   # note", leaves value empty and leads to the
      // warning below.
      auto valStart = rest.find_first_not_of(kWS, keyEnd);
      if (valStart != std::string_view::npos) value = std::string(rest.substr(valStart));
    }
    auto where = [&] { return (fname.empty() ? std::string("marker file") : fname) + " line " + std::to_string(lineno); };
    if (value.empty()) {
      MW_WARNING(logger(), where() + ": \\" + key + " has no value; line ignored");
      continue;
    }
    auto kv = preproc({std::move(key), std::move(value)});
    if (kv.first == "marker") {
      // A marker opened again starts a fresh record in its first place.
      current = strip(kv.second, kWS);
      markers.set(*current, Record{});
    } else if (!current) {
      MW_WARNING(logger(), where() + ": \\" + kv.first + " before any \\marker line; line ignored");
    } else {
      markers[*current].set(kv.first, kv.second);
    }
  }
}

// Reading happens in this body, after the base was built empty, because a virtual call made from a
// base constructor would reach the base preproc and leave categories as written.
Extensions::Extensions(const Source& src) { read(src); }

std::pair<std::string, std::string> Extensions::preproc(std::pair<std::string, std::string> b) {
  if (b.first == "category") b.second = lowerAscii(b.second);
  return b;
}

namespace {

// The first word of a record's category, or "".
std::string firstWord(const SFMFile::Record& r) {
  auto c = r.get("category");
  if (!c) return {};
  auto words = split(*c);
  return words.empty() ? std::string() : words.front();
}

// The `choice` of the rng define `name`, or null.
ElementPtr enumChoice(const ElementPtr& rdoc, const std::string& name) {
  using namespace validating;
  // The first define of that name decides: if it has no direct choice child the answer is null,
  // and later ones are not tried.
  for (auto& e : rdoc->iter()) {
    if (localName(e->tag) != "define" || namespaceOf(e->tag) != rngNamespace || e->get("name") != name) continue;
    for (auto& c : e->children())
      if (localName(c->tag) == "choice" && namespaceOf(c->tag) == rngNamespace) return c;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

bool Extensions::applyto(const ElementPtr& rdoc, const ElementFactory& factory) const {
  ElementFactory make = factory ? factory : ParentElement::factory();
  std::vector<std::string> cats;
  for (auto& [marker, rec] : markers) {
    std::string c = firstWord(rec);
    if (!c.empty() && std::find(cats.begin(), cats.end(), c) == cats.end()) cats.push_back(c);
  }
  bool added = false;
  for (auto& cat : cats) {
    auto stem = categories().get(cat);
    if (!stem) continue;
    ElementPtr choice = enumChoice(rdoc, *stem + ".style.enum");
    if (!choice) continue;
    // Holds the values already in the schema, so that none is entered twice and a second run on
    // the same tree adds nothing.
    std::set<std::string> known;
    for (auto& v : choice->children())
      if (validating::localName(v->tag) == "value") known.insert(v->text.value_or(""));
    for (auto& [marker, rec] : markers) {
      auto c = rec.get("category");
      if (!c) continue;
      auto words = split(*c);
      if (std::find(words.begin(), words.end(), cat) == words.end() || known.contains(marker)) continue;
      ElementPtr v = make(validating::qualified(validating::rngNamespace, "value"), {}, choice, nullptr);
      v->text = marker;
      // Inserting at the front reverses the file order: markers a then b, put before an existing
      // ts, end up as b, a, ts.
      choice->insert(0, v);
      v->setParent(choice);
      known.insert(marker);
      added = true;
    }
  }
  return added;
}

const OrderedMap<std::string, std::string>& Extensions::categories() {
  static const OrderedMap<std::string, std::string> m{
      {"char", "Char.char"},
      {"crossreference", "CrossReference"},
      {"crossreferencechar", "CrossReferenceChar.char"},
      {"footnote", "Footnote"},
      {"footnotechar", "FootnoteChar.char"},
      {"header", "Header.para"},
      {"internal", "Internal"},
      {"introchar", "IntroChar.char"},
      {"introduction", "Introduction.para"},
      {"list", "List.para"},
      {"listchar", "ListChar.char"},
      {"milestone", "Milestone"},
      {"otherpara", "OtherPara.para"},
      {"sectionpara", "SectionPara.para"},
      {"title", "Title.para"},
      {"versepara", "VersePara.para"},
  };
  return m;
}

}  // namespace markweft
