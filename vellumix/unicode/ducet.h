// Collation: the Unicode Collation Algorithm over the default collation
// element table ("unicode/allkeys.txt" in the data folder), with tailoring by
// rules in the LDML collation syntax ("&a < b <<< B").
//
// A table maps a key (one character or a contraction, in NFD) to its entry:
// its collation elements as 6-byte strings (primary, secondary, tertiary as
// big-endian 16-bit weights) and whether it is variable (punctuation and
// symbols marked "*" in the source).  Texts are collated after canonical
// decomposition, by longest contiguous match.
//
// For a text, each matched key yields 10-byte units per element: the element's
// three weights and two more levels set by the variable-weighting option.  A
// sort key holds, level by level, the non-zero 16-bit weights of all units in
// text order, levels separated by two zero bytes; sort keys compare as byte
// strings.
//
// Characters that the table does not list get implicit weights by the
// algorithm's rules: Han ideographs and all other such characters sort by
// code point, so two different characters never share a key.
//
// Ownership and threads: the default table of the process (defaultDucet()) is
// read once on first use under a function-local static and never changed.  A
// tailored table shares the default table's entries read-only and holds its
// own additions, so tailoring is cheap and the base is never modified.  A
// const table may be read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markweft/orderedmap.h"
#include "vellumix/services/errors.h"

namespace vellumix::unicode {

// A malformed collation table file.
class CollationError : public vellumix::Error {
 public:
  using vellumix::Error::Error;
};

// Variable-weighting options.
enum Variable { NONIGNORE = 0, BLANK = 1, SHIFT = 2, SHIFTTRIM = 3 };

struct CollationEntry {
  std::string ces;        // 6-byte elements
  bool variable = false;  // the key is variable ("*" in the source)
  bool operator==(const CollationEntry&) const = default;
};

class DUCET {
 public:
  using Table = std::unordered_map<std::u32string, CollationEntry>;
  using Weights = std::array<std::uint16_t, 3>;

  // The table read from "unicode/allkeys.txt" in the data folder.
  // MissingFileError when it is missing, CollationError when a line is bad.
  DUCET();
  // The table read from `localfile`.
  explicit DUCET(const std::filesystem::path& localfile);
  // A table holding exactly `basedict`, with fresh anchors and settings.
  explicit DUCET(Table basedict);

  // The entry of `key` as listed (no implicit entry).
  std::optional<CollationEntry> find(std::u32string_view key) const;
  // The entry of `key`; a single character that is not listed gets its
  // implicit entry.  MissingKeyError for an unknown contraction.
  CollationEntry operator[](std::u32string_view key) const;
  // Whether `key` is a key of the table (contractions included).
  bool contains(std::u32string_view key) const;

  // The collation elements of a text, one byte string per matched key, in
  // text order; the empty text gives none.
  std::vector<std::string> getces(std::string_view txt, Variable variable = NONIGNORE) const;
  // The sort key of a text with the first `level` levels (0: all five); the
  // empty text gives the empty key.
  std::string sortkey(std::string_view txt, int level = 0, Variable variable = NONIGNORE) const;

  // A copy of this table with the rules of `tailoring` applied.
  DUCET tailored(std::string_view tailoring) const;

  // The named anchors of the rule syntax ("first primary ignorable", ...)
  // with their three weights.
  const markweft::OrderedMap<std::string, Weights>& specials() const { return specials_; }
  // Collation settings set by rules ("strength", "alternate", ...); recorded
  // only, no sort reads them.
  const markweft::OrderedMap<std::string, std::string>& parameters() const { return parameters_; }

 private:
  struct ImplicitRange {
    char32_t first, last;
    std::uint16_t base;
  };
  struct Data {
    Table table;
    std::vector<ImplicitRange> ranges;
  };

  void initSettings();
  void load(std::string_view text, const std::string& name, Data& data);
  void noteAnchors(const Weights& first, bool variable);
  const CollationEntry* lookup(std::u32string_view key) const;
  std::optional<CollationEntry> rangeEntry(char32_t cp) const;
  std::vector<std::u32string> matchKeys(std::u32string_view nfdText) const;
  std::string elementsOf(std::u32string_view nfdText) const;
  void applyRule(std::string_view expression);
  void addEntry(const std::u32string& key, std::string ces);

  std::shared_ptr<const Data> base_;  // shared, never changed after loading
  Table own_;                         // entries added by tailoring
  markweft::OrderedMap<std::string, Weights> specials_;
  markweft::OrderedMap<std::string, std::string> parameters_;
};

// The default table of the process, read on first use.
const DUCET& defaultDucet();

// A copy of `ducet` (the default table when null) with `tailoring` applied.
DUCET tailored(std::string_view tailoring, const DUCET* ducet = nullptr);
// Sort key and collation elements under `ducet` (the default table when null).
std::string get_sortkey(std::string_view s, int level = 0, Variable variable = NONIGNORE, const DUCET* ducet = nullptr);
std::vector<std::string> get_ces(std::string_view s, Variable variable = NONIGNORE, const DUCET* ducet = nullptr);
// The index letter of a word: the bytes of its first collation element
// (no variable weighting) before the first zero byte; "" for the empty word.
std::string get_index_letter(std::string_view word, const DUCET* ducet = nullptr);

// A key or element string as its 16-bit units in four upper-case hexadecimal
// digits joined by "." (for messages and tests).
std::string strkey(std::string_view key);

}  // namespace vellumix::unicode
