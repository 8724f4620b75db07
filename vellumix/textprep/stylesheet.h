// Stylesheets (".sty" files) as text preparation reads them: the records of
// the USFM markers the typesetter knows, layered file over file (`Sheets`);
// the marker type of a record, inferred from where it occurs and what kind
// of style it is; the marker grammar a book is parsed with, extended from the
// sheets (`createGrammar`); and the paragraph-stretch notation, "^" and a
// whole number after a marker name (\p^95), which `LMOXTag` reads into the
// attribute `stretch` and `LMOXEmitter` writes back.
//
// The line format: a line counts only when it begins with a backslash; its
// key is the run of non-blank characters after the backslash (stored in
// lower case), its value the rest of the line without surrounding white
// space.  A "\Marker" line (the key field, any case) opens the record of the
// marker it names; the lines that follow fill it.  Values stay text here;
// the style model converts them.
//
// Records and sheets are plain values owned by their holder, for one thread
// at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/orderedmap.h"
#include "markweft/usfmgenerate.h"
#include "markweft/usfmparser.h"

namespace vellumix {

// One stylesheet record: lower-case key to text value, in the order the keys
// were first set.
using StyRecord = markweft::OrderedMap<std::string, std::string>;

// Record name to record, in the order the names were first met, looked up by
// name in constant time.
class StyRecords {
 public:
  using value_type = std::pair<std::string, StyRecord>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = std::vector<value_type>::iterator;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }

  // The record of that name, or null.
  const StyRecord* find(std::string_view name) const;
  StyRecord* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The record of that name; MissingKeyError "Unknown key: <name>" when absent.
  const StyRecord& at(std::string_view name) const;
  // The record of that name, added empty (at the end) when absent.
  StyRecord& operator[](std::string_view name);
  // Sets the record of that name; an existing name keeps its place.
  void set(std::string_view name, StyRecord rec) { (*this)[name] = std::move(rec); }

  friend bool operator==(const StyRecords& a, const StyRecords& b) { return a.items_ == b.items_; }

 private:
  std::vector<value_type> items_;
  markweft::StringMap<std::size_t> index_;
};

// How simple_parse reads.
struct StyParseOptions {
  // "\Category <name>" ... "\EndCategory" scope the markers between them to
  // that category: records "cat:<name>|<marker>", and "cat:<name>|esb" for
  // the category itself.  Off: "category" is an ordinary key.
  bool categories = false;
  // The key that opens a record, compared without regard to case.
  std::string keyfield = "Marker";
  // Names the input in the warnings ("Stylesheet <srcname> line <n>: ...").
  std::string srcname{};
};

// Reads stylesheet text into records.  A key that stylesheets do not have and
// lines before the first key-field line (they fill the record with the empty
// name) are kept and logged as warnings.
StyRecords simple_parse(std::istream& in, const StyParseOptions& opts = {});
StyRecords simple_parse(std::string_view text, const StyParseOptions& opts = {});

// How merge_sty overlays.
struct MergeStyOptions {
  // Replace a record of the base whole by the other's copy.
  bool forced = false;
  // Keys (lower case) that an entry-by-entry overlay leaves as the base has
  // them.
  std::set<std::string, std::less<>> excluded;
};

// Overlays `other` on `base` in place, record by record in `other`'s order:
// a record the base lacks, or every record when forced, becomes a copy of
// the other's; otherwise each entry of the other's record is copied into the
// base's record unless its key is excluded.
void merge_sty(StyRecords& base, const StyRecords& other, const MergeStyOptions& opts = {});

// Writes records in the line format: per record a blank line, "\<keyfield>
// <name>", then "\<key> <value>" per entry in stored order (the record's own
// `marker` entry is not written again).
void out_sty(const StyRecords& records, std::ostream& out, std::string_view keyfield = "Marker");

// The stylesheet text `source` overlaid on `target` (both read with
// categories, merge_sty with `forced` and `excluded`), written back by
// out_sty.
std::string mergeStyleText(std::string_view target, std::string_view source, bool forced,
                           const std::set<std::string, std::less<>>& excluded);

// The marker type of a record: the category of the markup grammar that the
// marker belongs to ("sectionpara", "footnotechar", ...), or no value.  An
// entry `mrktype` is returned as it stands; otherwise the type is inferred
// from OccursUnder, StyleType, TextType and the marker name and, when found,
// stored in the record as `mrktype`.
std::optional<std::string> mrktype(StyRecord& record, std::string_view marker);
// The inference itself, for records whose OccursUnder is already a list of
// marker names (the style model's): no value when no rule applies.
std::optional<std::string> inferMarkerType(const std::vector<std::string>& occursunder, std::string_view styletype,
                                           std::string_view texttype, std::string_view marker);

// The StyleType and TextType a marker type stands for ("footnote" gives
// ("note", "NoteText")); either may be no value.
std::pair<std::optional<std::string>, std::optional<std::string>> typesFromMrk(std::string_view mrktype);

// The layered stylesheets of a configuration: each file read overlays the
// records before it, entry by entry.
class Sheets : public StyRecords {
 public:
  // The paths of the files read, in order (for messages).
  std::vector<std::filesystem::path> files;

  Sheets() = default;
  // Starts from a copy of `base`, then appends each path that exists (missing
  // ones are passed over in silence) and, when any path was given, ends with
  // cleanup().
  explicit Sheets(const std::vector<std::filesystem::path>& paths, const StyRecords* base = nullptr);

  // Overlays the file when it exists and records its path in `files`.  The
  // file is read as UTF-8; undecodable bytes are dropped with a warning.
  // FileAccessError when it exists but cannot be read.
  void append(const std::filesystem::path& path);
  // Overlays the records read from the stream (category mode off).
  void appendfh(std::istream& in, const std::string& srcname = {});
  // Gives the end marker of each milestone that names one (`endmarker`) and
  // has no record a copy of the start marker's record.
  void cleanup();
  // The marker type of the record of that name; no value without a record.
  std::optional<std::string> mrktype(std::string_view name);
  // A copy of every record, with `files` empty.
  Sheets copy() const;

 private:
  void overlay(StyRecords&& recs);
};

// The seven TeX commands that may stand in prepared text like markers.
const std::vector<std::string>& texcmds();

// A marker grammar for books of these sheets: the standard grammar, plus a
// category (the marker type) and a default attribute (the first word of
// `attributes`, "?" removed) for each marker the standard tables do not
// have; the seven `texcmds` are "standalone".  Working out the types caches
// them in the records.
std::shared_ptr<markweft::Grammar> createGrammar(Sheets& sheets);
// The standard grammar with the TeX commands.
std::shared_ptr<markweft::Grammar> createGrammar();

// A marker token that reads a stretch suffix: a marker written as a
// non-empty name, "^" and decimal digits (p^95, +q1^103) is the token of the
// name, and its attributes hold `stretch`, the number divided by 100 with two
// decimals ("0.95").  Any other marker text is read as the plain token does.
struct LMOXTag : markweft::Tag {
  LMOXTag(std::string_view written, long l, long c, const std::optional<std::string>& xp = std::nullopt);
};
// The tagger that makes LMOXTags, for the parser's options.
markweft::Tagger lmoxTagger();

// The value `stretch` holds for a suffix of decimal digits ("95" gives
// "0.95", "5" gives "0.05").
std::string stretchValue(std::string_view digits);

// Writes opening markers with their stretch suffix: "\", the style, "^" and
// the nearest whole number to `stretch` times 100, the cell span
// (spanSuffix), then the separator.
class LMOXEmitter : public markweft::Emitter {
 public:
  using Emitter::Emitter;
  void tag(const markweft::ParentElement& e, std::string_view sep = " ") override;
};

}  // namespace vellumix
