#include "vellumix/windowlogic/periphtexts.h"

#include <algorithm>
#include <sstream>

#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;

std::string defaultColophon(bool diglot, std::string_view uilang) {
  std::string out = diglot ? "\\usediglot\\empty\\pc \\zcopyright\n"
                             "\\pc \\zlicense\n"
                             "\\usediglot R \\pc \\zcopyrightR\\usediglot\\empty\n"
                             "\\b \n"
                             "\\pc \\zimagecopyrights\n"
                           : "\\pc \\zcopyright\n"
                             "\\pc \\zlicense\n"
                             "\\b \n"
                             "\\pc \\zimagecopyrights\n";
  if (uilang != "fr" && uilang != "es") return out;
  // Each line's picture-credit macro gets the language code appended.
  const std::string_view macro = "\\zimagecopyrights";
  std::ostringstream localized;
  // A view into out, which therefore must not change while the loop runs. Cutting it off behind
  // each match keeps the search from finding the same macro again.
  std::string_view rest = out;
  for (std::size_t at = rest.find(macro); at != std::string_view::npos; at = rest.find(macro)) {
    localized << rest.substr(0, at + macro.size()) << uilang;
    rest.remove_prefix(at + macro.size());
  }
  localized << rest;
  return localized.str();
}

std::string autoCorrectTidyUp(std::string_view text) {
  static const markweft::Regex paraTags("</?p>");
  static const markweft::Regex copyright(R"(\([cC]\))");
  static const markweft::Regex registered(R"(\([rR]\))");
  static const markweft::Regex trademark(R"(\([tT][mM]\))");
  // The tags go first, so a sign split by one is still found: "(<p>c)" becomes "(c)" and then "©".
  std::string out = paraTags.sub(text, "");
  out = copyright.sub(out, "©");
  out = registered.sub(out, "®");
  return trademark.sub(out, "™");
}

const CreditPublisher& creditPublisher() {
  static const CreditPublisher pub{"ZPA", "Zephyr Picture Archive"};
  return pub;
}

std::string tidyCreditText(std::string_view text, bool sensitive) {
  std::string out = autoCorrectTidyUp(text);
  const CreditPublisher& pub = creditPublisher();
  // The 3 counts bytes and has to agree with the abbreviation's length. The text compared is the
  // tidied one, so "<p>zpa</p>" matches, while "zpa " with a trailing blank does not.
  if (out.size() == 3 && markweft::lower(out) == markweft::lower(pub.abbreviation))
    out = "© " + (sensitive ? markweft::upper(pub.abbreviation) : pub.name);
  return out;
}

std::string kstExample(bool overview, bool numbered, bool refs) {
  const std::string o = _("What did Mary say that God had done?");
  const std::string t1 = _("What does it means to bless someone?");
  const std::string t2 = _("What do you know about the high priest?");
  std::string first, second, over;
  // A reference stands in parentheses only when a number precedes it.
  if (numbered && refs) {
    over = "12. (1:46-56) " + o, first = "13. (3:25) " + t1, second = "14. (4:6) " + t2;
  } else if (numbered) {
    over = "12. " + o, first = "13. " + t1, second = "14. " + t2;
  } else if (refs) {
    over = "1:46-56 " + o, first = "3:25 " + t1, second = "4:6 " + t2;
  } else {
    over = o, first = t1, second = t2;
  }
  // Leaving out the overview does not renumber the rest: the questions still start at 13.
  return (overview ? over + "\n" : std::string()) + first + "\n" + second;
}

std::vector<std::string> zvarNames(std::string_view frontmatter) {
  // The name may not contain a blank, so "\zvar|bad name\*" gives no match at all, not a shortened
  // name.
  static const markweft::Regex zvar(R"(\\zvar ?\|([A-Za-z0-9-]+)\\\*)");
  std::vector<std::string> names;
  for (const markweft::Match& m : zvar.findall(frontmatter)) {
    std::string name = m.group(1);
    // Searching the vector keeps the order of first use, which a sorted set would lose.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> zvarsToAdd(std::string_view frontmatter,
                                                            const std::set<std::string>& existing) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : zvarNames(frontmatter)) {
    if (name == "toctitle" || existing.contains(name)) continue;
    out.emplace_back(name, name == "copiesprinted" ? std::string("50") : _("<Type Value Here>"));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> strongsVarsToAdd(const std::set<std::string>& existing) {
  // The index prints the options' own defaults for a variable not set.
  const StrongsIndexOptions printed;
  std::vector<std::pair<std::string, std::string>> out;
  // The order of this list is the order of the result.
  for (auto [name, value] : {std::pair{"index_book_title", printed.title},
                             std::pair{"hebrew_section_title", printed.hebrewTitle},
                             std::pair{"greek_section_title", printed.greekTitle},
                             std::pair{"reverse_index_title", printed.indexTitle}})
    if (!existing.contains(name)) out.emplace_back(name, value);
  return out;
}

std::set<std::string> widenAliases(const std::set<std::string>& markers, const std::vector<std::string>& aliases) {
  auto isAlias = [&](std::string_view m) { return std::find(aliases.begin(), aliases.end(), m) != aliases.end(); };
  std::set<std::string> out = markers;
  // Walks the original set, not the growing one. Otherwise, with "q" and "q1" both aliases, the
  // added "q1" would be visited in turn and bring in "q11".
  for (const std::string& m : markers) {
    if (isAlias(m)) out.insert(m + "1");
    // "mt1" adds "mt", but "mt2" adds nothing. The size test keeps a bare "1" from being cut to an
    // empty stem.
    if (m.size() > 1 && m.back() == '1' && isAlias(std::string_view(m).substr(0, m.size() - 1)))
      out.insert(m.substr(0, m.size() - 1));
  }
  return out;
}

std::optional<std::string> bookListWithIndex(const std::vector<std::string>& scope, const std::string& indexBook) {
  if (std::find(scope.begin(), scope.end(), indexBook) != scope.end()) return std::nullopt;
  std::string out;
  // The blank after each book also separates the last one from the index book; an empty scope
  // gives the index book alone.
  for (const std::string& bk : scope) out += bk + " ";
  return out + indexBook;
}

ReferencePdf findReferencePdf(const fs::path& datadir, std::string_view name) {
  ReferencePdf out;
  const fs::path candidates[] = {datadir / "PDFassets" / "reference" / name,
                                 datadir / ".." / ".." / ".." / "docs" / "documentation" / name};
  for (const fs::path& p : candidates) {
    // Set before the test, so that a failed search still reports the fallback path.
    out.lastTried = p;
    std::error_code ec;
    // With the error code passed in, a path that cannot be examined counts as not found instead of
    // throwing.
    if (fs::is_regular_file(p, ec)) {
      out.found = p;
      break;
    }
  }
  return out;
}

}  // namespace vellumix
