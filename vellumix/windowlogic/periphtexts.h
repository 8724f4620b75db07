// The texts and rules of the Peripherals page that need no window: the
// default colophons, the copyright tidy-up and the credit abbreviation of
// an illustration publisher, the study-question example, the publication
// variables a front matter uses, the marker set of the style filter, the
// book list after a Strong's index is made, and where the reference PDFs
// are found.  Pure functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// The default colophon (`diglot`: the one that credits both texts), each
// line ended by a line break; for an interface language with its own
// picture-credit macro ("fr", "es") every "\zimagecopyrights" gets the
// language code appended.
std::string defaultColophon(bool diglot, std::string_view uilang = "en");

// Tidies a copyright statement: "<p>" and "</p>" go; "(c)", "(r)" and
// "(tm)" in any letter case become "©", "®" and "™".
std::string autoCorrectTidyUp(std::string_view text);

// The illustration publisher whose three-letter credit abbreviation the
// picture credit entry expands (the implementer's choice of made-up names).
struct CreditPublisher {
  std::string abbreviation;
  std::string name;
};
const CreditPublisher& creditPublisher();
// A credit text after tidying: exactly the publisher's abbreviation (any
// case) becomes "© " and the abbreviation in capitals when `sensitive`,
// else "© " and the publisher's name; anything else is only tidied.
std::string tidyCreditText(std::string_view text, bool sensitive);

// The study-question example lines (without a final line break).
std::string kstExample(bool overview, bool numbered, bool refs);

// The names of the publication variables a front matter uses ("\zvar",
// an optional blank, "|", letters, digits and "-", "\*"), in text order,
// each once.
std::vector<std::string> zvarNames(std::string_view frontmatter);
// What a rescan adds: each used name without a variable with its starting
// value ("copiesprinted" gets "50", "toctitle" is left out, any other the
// translated "<Type Value Here>"), in text order.
std::vector<std::pair<std::string, std::string>> zvarsToAdd(std::string_view frontmatter,
                                                            const std::set<std::string>& existing);

// The Strong's index's own variables a configuration lacks, each with the
// text the index prints when it is not set, in the order the index uses
// them: its title, the Hebrew and Greek section titles, the reverse index's
// title.
std::vector<std::pair<std::string, std::string>> strongsVarsToAdd(const std::set<std::string>& existing);

// The style filter's marker set: the markers in use, each alias also with
// "1" appended, each "1" form of an alias also as its stem.
std::set<std::string> widenAliases(const std::set<std::string>& markers, const std::vector<std::string>& aliases);

// The book list after a Strong's index is made into `indexBook`: the books
// in scope, and the index book appended when it is not among them; none
// when the list stays as it is.
std::optional<std::string> bookListWithIndex(const std::vector<std::string>& scope, const std::string& indexBook);

// A reference PDF shipped with the program: "PDFassets/reference/<name>"
// in the data folder, else "docs/documentation/<name>" three folders above
// it.  The first that exists, or none with the last path tried.
struct ReferencePdf {
  std::optional<std::filesystem::path> found;
  std::filesystem::path lastTried;
};
ReferencePdf findReferencePdf(const std::filesystem::path& datadir, std::string_view name);

}  // namespace vellumix
