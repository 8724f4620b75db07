// The Strong's number index: which Hebrew and Greek source words (by their
// Strong's numbers) each verse holds, what the numbers mean, and how the
// project renders them.
//
// `StrongsXrefs` joins the program's Strong's list ("strongs.xml", an XML
// cross-reference list whose entries carry numbers), its information file
// beside it ("strongs_info.xml": per number its `btid` term id, `lemma`,
// `head` verse, `translit` and per language a `trans` child with a `gloss`
// attribute and a translation as text), and the host project's term
// renderings ("TermRenderings.xml": `TermRendering` elements with an `Id`,
// `Renderings` separated by "||" and `Notes`) and word analyses
// ("WordAnalyses.xml": `Analysis` elements with "Stem:", "Prefix:" and
// "Suffix:" `Lexeme`s).  It serves Strong's cross-reference notes (as a list
// source), the numbers and search patterns of the running-text pass
// (Usfm::addStrongs) and the index book (generateStrongsIndex).
//
// Renderings are the host's data: in a search pattern their text is literal
// and only "*" is a wildcard (inside or at the end of a word any further
// letters, at its start no word boundary before it, alone one optional
// word, "**" any number of words).  One thread at a time; loaded data and the pattern cache live
// as long as the object.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vellumix/model/viewparts.h"
#include "vellumix/textprep/xrefs.h"

namespace vellumix {

namespace unicode {
class DUCET;
}

// What is known of one Strong's number.
struct StrongsRecord {
  std::optional<std::string> btid, lemma, head, translit;
  // The gloss in the major language (a fall-back project's renderings when
  // the index is made with one).
  std::optional<std::vector<std::string>> def;
  std::string trans;                // the translation in the major language
  std::vector<std::string> local;   // the project's renderings, in file order
  std::optional<std::string> notes;  // the project's note on the term
};

// One word form of a stem: optional sets of prefixes and suffixes.
struct WordForm {
  std::optional<std::set<std::string>> prefixes, suffixes;
};

// The project's files a Strong's index reads besides the program's lists.
struct StrongsFiles {
  std::optional<std::filesystem::path> localfile = std::nullopt;  // TermRenderings.xml
  std::optional<std::filesystem::path> wanal = std::nullopt;      // WordAnalyses.xml
};

class StrongsXrefs : public XMLXrefs, public StrongsData {
 public:
  // Loads the list `path` (entries kept as they are) and, when a renderings
  // or word-analysis file is given, the local data with filtering.  The
  // information file is "strongs_info.xml" beside the list.  A missing list
  // gives an index without verses.
  StrongsXrefs(const std::filesystem::path& path, XrefSourceOptions opts, StrongsFiles files = {});

  std::filesystem::path infofile;
  std::map<std::string, StrongsRecord> strongs;        // number to record
  std::map<std::string, std::string> btmap;            // term id to number
  std::optional<std::map<std::string, std::set<std::string>>> revwds;  // rendering (lower case) to numbers
  std::string lang = "und";
  std::map<std::string, std::vector<WordForm>> wfi;    // stem to its forms
  std::map<std::string, std::string> regexes;          // number to search pattern
  // Renderings whose pattern could not be made, with the reason, for the
  // job to report; the other renderings of the number are still used.
  std::vector<std::string> problems;

  // The numbers of a verse (of all verses of a range, merged under it).
  std::vector<std::optional<std::string>> getstrongs(const markweft::ItemPtr& ref);
  // The search pattern of a number ("" when it has no renderings), cached.
  std::string addregexes(const std::string& num, const std::string& script = "");
  void loadinfo(const std::string& lang = "");
  void loadlocal(const std::optional<std::filesystem::path>& localfile, bool filtering,
                 const std::optional<std::filesystem::path>& wanal);
  // Reads renderings into each record's `local` (or `def` when `intoDef`),
  // with the filter and the reverse index when asked.
  void readRenderings(std::string_view xml, bool intoDef, bool filtering, bool reverse);
  void readWordAnalyses(std::string_view xml);
  // The text of a stem's word forms, "(<form>|...|<stem>)".
  std::string wordFormsText(const std::string& stem) const;

  // Writes the index book.
  void writeIndex(const std::string& bkid, int cols, const std::filesystem::path& outpath, bool onlylocal,
                  const StrongsIndexOptions& o);
  std::string indexText(const std::string& bkid, int cols, bool onlylocal, const StrongsIndexOptions& o);
  // StrongsData: the index book with the choices of `view`.
  void generateStrongsIndex(const std::string& bkid, int cols, const std::filesystem::path& outfile, bool onlylocal,
                            ViewModel& view) override;
  // The choices of `view` for an index book.
  StrongsIndexOptions indexOptions(ViewModel& view);
};

// The Strong's data the view model asks for, made from its spec.
std::shared_ptr<StrongsData> makeStrongsData(const StrongsSpec& spec);

}  // namespace vellumix
