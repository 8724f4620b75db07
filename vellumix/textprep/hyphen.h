// A project's hyphenation list: where its words may be broken.
//
// The host keeps a list of hyphenated words per project
// ("hyphenatedWords.txt" in the project folder: a few header lines, then one
// word a line, "=" at each break point, "-" for a real hyphen, a leading "*"
// on words the user approved).  `Hyphenation::fromLMOXFile` turns it into the
// TeX hyphenation exceptions file "shared/vellumix/hyphen-<project id>.tex"
// that the job's TeX file reads; `fromTeXFile` reads that file back.  The
// in-memory list maps each word's key (the word in lower case without "-")
// to the word as listed ("-" at each break point; a real hyphen is U+2010 or
// U+2011).  `hyphenate` inserts soft hyphens (U+00AD) into running text.
//
// A list is analysed once (its characters and split pattern) and not changed
// afterwards; it may then be read from any thread.  The view model owns the
// one in use.  Lengths count code points.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/regex.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {

class Usfm;

// What generating a list needs of the open project and its job; the view
// model supplies it.
class HyphenationSource {
 public:
  virtual ~HyphenationSource() = default;
  // The parsed books of the job, in job order (books without a parsed form
  // left out).
  virtual std::vector<std::shared_ptr<const Usfm>> jobBooks() = 0;
  // The syllable rules of the project's writing system (empty when its
  // script has none).
  virtual ChangeRules scriptRules() = 0;
};

// How fromLMOXFile builds the list.
struct HyphenationOptions {
  bool inbooks = false;  // keep only words that the job's books use
  bool addsyls = false;  // add words hyphenated by the writing system's syllable rules
  bool strict = false;   // take only the words the user approved
  // Written for a real hyphen: U+2010, or U+2011 for non-breaking hyphens.
  std::string hyphen = "\u2010";
};

class Hyphenation {
 public:
  // The most words a list may hold (what XeTeX accepts).
  static constexpr std::size_t listlimit = 63929;

  Hyphenation() = default;
  // A list of hyphenated words (later words with an equal key win), analysed;
  // a word of nothing but "-" is left out.
  explicit Hyphenation(const std::vector<std::string>& words);

  // The name of a project's TeX file, "hyphen-<prjid>.tex", with the id as
  // TeX can take it in a file name (jobFileStem: blanks, quotes and a
  // leading "-" as "_").
  static std::string texName(const std::string& prjid);
  // The TeX file of a project: texName in the folder "shared/vellumix" of
  // its folder.
  static std::filesystem::path texPath(const std::string& prjid, const std::filesystem::path& prjdir);

  // Generates the list from the host's word list, writes the TeX file and
  // sets `m1` and `m2` for the user; an empty list when the host file is
  // missing or gives no word (then no file is written).
  static Hyphenation fromLMOXFile(HyphenationSource& view, const std::string& prjid,
                                  const std::filesystem::path& prjdir, const HyphenationOptions& opts = {});
  // Reads the TeX file back; an empty list when it does not exist.  A line
  // of nothing but "-" is left out with a warning naming file and line.
  static Hyphenation fromTeXFile(const std::string& prjid, const std::filesystem::path& prjdir);

  // Key (lower case, no "-") to hyphenated word.
  std::map<std::string, std::string> wordlist;
  // A key holds U+2010, the hyphen the list uses for real hyphens.
  bool has2010 = false;
  // The title and text of the last generation's outcome, for the user.
  std::string m1;
  std::string m2;

  std::size_t len() const { return wordlist.size(); }
  explicit operator bool() const { return !wordlist.empty(); }
  bool contains(std::string_view key) const { return wordlist.contains(std::string(key)); }
  std::string get(std::string_view key, std::string_view dflt = "") const;

  // Computes the characters of the keys, the split pattern and `has2010`
  // (nothing for an empty list).
  void analyse();
  // The characters of all keys, sorted.
  const std::set<char32_t>& chars() const { return chars_; }
  // U+2010 when `has2010`, else "-".
  std::string get_hyphen_char() const;
  // Writes the TeX file: two lines making U+200C and U+200D ordinary
  // characters, "\hyphenation{", the words longest first, then in code-point
  // order, one a line, and "}" without a line end.
  void outTeX(const std::filesystem::path& path) const;
  // `text` with each "-" made `hyphenchar` and soft hyphens at the break
  // points of every listed word, in the text's own letter case.
  std::string hyphenate(const std::string& text, const std::string& hyphenchar) const;

 private:
  std::set<char32_t> chars_;
  std::shared_ptr<const markweft::Regex> splitre_;
};

}  // namespace vellumix
