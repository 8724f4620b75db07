// The diglot and polyglot merge: the prepared USFM files of one book, one per
// column, set side by side.
//
// Each column's parsed book is cut into chunks (runs of elements that belong
// together: a heading, a paragraph, a verse) by a `Collector`, which types
// and places every chunk (chapter, verse, count since the verse began) and
// then tidies the list (`reorder`).  The columns' chunks are lined up in one
// of three modes (`alignChunks`, `alignSimple`, `alignScores`) and written as
// blocks of "\polyglotcolumn <code>" texts, each block ended by
// "\polyglotendcols" (`usfmerge2`).
//
// The merge flags (`MergeFlags`) travel with each merge: a merge starts from
// the defaults, changes them for its mode and by its merge configuration
// file ("merge-<sync>.cfg"), and leaves nothing behind for the next one;
// so does the debug switch, which holds for the merge that asks for it.
//
// Chunks hold the very elements of their column's tree (shared pointers);
// folding one chunk into another moves element pointers, never copies them.
// A collector, its chunks and the alignments belong to one thread.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "markweft/xmlutils.h"

namespace markweft {
class Grammar;
}

namespace vellumix {

class ChangeRules;
class Sheets;
class Usfm;

// ---- flags ----

enum class MergeF : unsigned {
  ChunkOnVerses = 1,     // every verse starts a chunk of its own
  NoSplitNB = 2,         // a no-break paragraph stays with the chapter before it
  HeadWithText = 4,      // score alignment keeps a heading or chapter with the text after it
  SwapChapterHead = 8,   // a chapter head after a chapter number moves in front of it
  HeadWithChapter = 16,  // a chapter head after a chapter number joins the chapter's chunk
  CLwithChapter = 32,    // a \cl after a chapter number is typed CHAPTER, not CHAPTERHEAD
};

// Every flag with its name, in the order of their values.
const std::array<std::pair<MergeF, std::string_view>, 6>& mergeFlagNames();

// A set of merge flags; a plain value.
class MergeFlags {
 public:
  constexpr MergeFlags() = default;
  // NoSplitNB and HeadWithChapter: where every merge starts.
  static constexpr MergeFlags defaults() {
    MergeFlags f;
    f.bits_ = static_cast<unsigned>(MergeF::NoSplitNB) | static_cast<unsigned>(MergeF::HeadWithChapter);
    return f;
  }
  bool has(MergeF f) const { return (bits_ & static_cast<unsigned>(f)) != 0; }
  void set(MergeF f, bool on = true) {
    if (on)
      bits_ |= static_cast<unsigned>(f);
    else
      bits_ &= ~static_cast<unsigned>(f);
  }
  unsigned bits() const { return bits_; }
  friend bool operator==(MergeFlags, MergeFlags) = default;

 private:
  unsigned bits_ = 0;
};

// ---- chunk kinds ----

enum class ChunkType {
  DEFSCORE = 0,  // no kind: the default score's slot in score tables
  CHAPTER,
  HEADING,
  HEADER,
  TITLE,
  INTRO,
  BODY,
  ID,
  TABLE,
  VERSE,
  PARVERSE,
  MIDVERSEPAR,
  PREVERSEPAR,
  NOVERSEPAR,
  NPARA,
  NB,
  NBCHAPTER,
  CHAPTERPAR,
  CHAPTERHEAD,
  CHAPTERDESC,
  PREVERSEHEAD,
  USERSYNC,
  PARUSERSYNC,
};
inline constexpr int chunkTypeCount = 23;

// The kind's name ("PREVERSEPAR").
std::string_view chunkTypeName(ChunkType t);
// The kind of that name (exact), or no value.
std::optional<ChunkType> chunkTypeOf(std::string_view name);
// The class used by labels and alignment: the name of the kind it belongs to
// (PARVERSE is a VERSE, NBCHAPTER a CHAPTER); "" for DEFSCORE.
std::string_view chunkClass(ChunkType t);
// Its order inside one verse, 9 for kinds without one.
int chunkOrder(ChunkType t);
// The description written into default merge configuration files; empty for
// CHAPTERDESC and DEFSCORE.
std::string_view chunkDescription(ChunkType t);

// The synchronisation tables by name.
enum class SyncMode { Chapter, Normal, Verse, Custom };
// "chapter", "normal", "verse" or "custom" (exactly); UnknownNameError
// "Synchronise method '<name>' not recognised." otherwise.
SyncMode syncModeOf(std::string_view name);
// The kind's weight (0 or 1) under a synchronisation name; no value when its
// table does not name the kind.
std::optional<int> syncWeight(SyncMode mode, ChunkType t);

// Score of each kind.
using ChunkScores = std::map<ChunkType, double>;
// A column's scores as given: one number for every synchronised kind, or a
// score per kind.
using ScoreSpec = std::variant<double, ChunkScores>;

// ---- chunks ----

// Where a chunk stands, the key of score alignment: chapter, verse, order of
// the kind, sync label, count, kind name.  A position made for a group of
// positions has no kind name and sorts before the full positions sharing its
// fields; the end mark (999, 999, 999) has only the first three.
struct Position {
  int chapter = 0;
  int verse = 0;
  int order = 0;
  std::optional<std::string> syncp;
  std::optional<int> pnum;
  std::optional<std::string> type;

  // The same position without its kind name.
  Position fiveFields() const { return {chapter, verse, order, syncp, pnum, std::nullopt}; }
  static Position endMark() { return {999, 999, 999, std::nullopt, std::nullopt, std::nullopt}; }
  friend auto operator<=>(const Position&, const Position&) = default;
  friend bool operator==(const Position&, const Position&) = default;
};

class Chunk;
using ChunkPtr = std::shared_ptr<Chunk>;

// A run of one column's elements that belong together (a heading, a
// paragraph, a verse), with its kind and its place in the text.
class Chunk {
 public:
  explicit Chunk(std::vector<markweft::ElementPtr> elements = {}, ChunkType type = ChunkType::DEFSCORE,
                 std::string book = {}, int chapter = 0, int verse = 0, int pnum = 0, std::string syncp = "~");

  std::vector<markweft::ElementPtr> elements;
  ChunkType type;
  ChunkType otype;  // the kind it was made with
  std::string book;
  int chapter;
  int verse;
  int end;   // the last verse of its verse range
  int pnum;  // chunks since the last verse start
  std::string syncp;  // "~" until labelled, "" when a verse labelled it
  bool verseText;     // made as MIDVERSEPAR, VERSE or PARVERSE
  bool labelled = false;
  bool deleteme = false;  // folded into another chunk while reordering
  // The chunk that took this one's elements; null while it has its own.
  Chunk* foldedInto = nullptr;
  // Text that stood before the column's first marker, written ahead of the
  // elements (only the column's first chunk has any).
  std::string lead;
  double score = 0;

  // Places the chunk once: a later call only takes the new end and a
  // non-empty sync label.  A sync label "|p<n>" names paragraph n of the
  // verse: count n-1, label "~", kind MIDVERSEPAR.
  void label(int chapter, int verse, int end, int count, const std::string& syncp);
  Position position() const;
  // Class, chapter and verse; ("", 0, 0) for a chunk without elements.
  std::tuple<std::string, int, int> ident() const;
  // The ident joined by "_" ("BODY_3_5"): the key of the label alignments.
  std::string labelText() const;
  // The chunk as USFM: its `lead`, then paragraphs as a line break, their marker and their
  // leading text (their attributes are not written), every other element
  // by the markup library's writer (default grammar, USFM 3.1, no-break
  // spaces kept); a line break ends the text.
  std::string astext() const;
  // Appends the other chunk's elements and marks it for removal.  A chunk
  // folded already passes what it is given on to the chunk that took it,
  // and gives nothing a second time: an element is never lost or doubled.
  void fold(Chunk& other);
  // Puts the other chunk's elements in front of this one's and marks it
  // for removal.
  void foldFront(Chunk& other);
};

// ---- the collector ----

// What a collector is made with, besides its document.
struct CollectorOptions {
  bool primary = true;
  bool fsecondary = false;  // figures go to the secondary columns, not the primary
  const Sheets* stylesheet = nullptr;
  std::string colkey = "L";
  std::optional<ScoreSpec> scores;  // required
  std::optional<std::string> synchronise;  // "normal" when none
  std::map<std::string, double> protect;  // marker to amount taken off its chunks' scores
  MergeFlags flags = MergeFlags::defaults();
};

// One column cut into chunks.
class Collector {
 public:
  // Builds the score table; with a root, collects it and reorders the
  // chunks.  Figures the column does not keep are removed from the tree.
  // InvalidValueError without scores, UnknownNameError for an unknown
  // synchronisation name.
  explicit Collector(const markweft::ElementPtr& root, CollectorOptions opts);

  std::vector<ChunkPtr> acc;
  std::string colkey;
  ChunkScores scores;  // every kind, DEFSCORE included
  MergeFlags flags;

  // Words of the marker's TextProperties in the column stylesheet.
  std::vector<std::string> text_properties(const markweft::ParentElement& e) const;
  // The marker's TextType in the column stylesheet, or `dflt`.
  std::string texttype(const markweft::ParentElement& e, const std::string& dflt = {}) const;
  // Counts one more chunk of that kind since the verse start; the count of all.
  int pnum(ChunkType kind);
  ChunkPtr makeChunk(const markweft::ElementPtr& e);
  void collect(const markweft::ElementPtr& root, int depth = 0);
  // Folds and retypes chunks by their neighbours, drops folded ones.
  void reorder();
  // Gives the text before the root's first element to the first chunk (a
  // warning when there is no chunk to take it).
  void keepLeadingText(const markweft::ParentElement& root);
  // Scores each chunk, records where each position is and adds the scores
  // to `totals`, which is returned.
  std::map<Position, double> score(std::map<Position, double> totals);
  // The index where the chunk at `pos` (or the first after it) stands.
  std::size_t getofs(const Position& pos);

 private:
  ChunkType modeOf(const markweft::ParentElement& e) const;

  bool primary_;
  bool fsecondary_;
  const Sheets* stylesheet_;
  std::map<std::string, double> protect_;
  int chapter_ = 0, verse_ = 0, end_ = 0;
  std::string book_;
  bool waspar_ = false, waschap_ = false;
  std::map<ChunkType, int> counts_;
  int countAll_ = 0;
  ChunkPtr currChunk_;
  ChunkType mode_ = ChunkType::INTRO;
  std::string syncp_;
  std::map<Position, std::size_t> loc_;
  std::size_t lastloc_ = 0;
};

// ---- alignment ----

// One column handed to an alignment: its collector and its chunks' labels.
struct MergeColumn {
  Collector* collector;
  std::vector<std::string> labels;
};

// A row of the merged text: per column, in column order, its chunks (none:
// the column has nothing in the row).
using MergeRow = std::vector<std::vector<ChunkPtr>>;

// The columns matched by their labels, one after the other against the rows
// of those before it; each row holds at most one chunk per column.
// InvalidValueError for fewer than two columns.
std::vector<MergeRow> alignChunks(const std::vector<MergeColumn>& cols);
// Every column matched against the primary (the first) by labels; one row
// per (joined) primary chunk, each cell one chunk or none.
std::vector<MergeRow> alignSimple(const std::vector<MergeColumn>& cols);
// Rows cut where the columns' summed scores reach 100.
std::vector<MergeRow> alignScores(const std::vector<MergeColumn>& cols, MergeFlags flags);

// ---- the merge ----

enum class MergeMode { Doc, Simple, Scores };
// "doc", "simple" or "scores"; InvalidValueError "Unknown merge mode '<text>'".
MergeMode mergeModeOf(std::string_view text);

// Scores given to the merge: none, per column code, or in column order.
using MergeScores = std::variant<std::monostate, std::map<std::string, int>, std::vector<int>>;

struct MergeOptions {
  std::vector<std::string> keys;  // column codes; "L", "R" when empty
  std::optional<std::filesystem::path> outpath;  // standard output when none
  std::map<std::string, std::vector<std::filesystem::path>> stylesheets;  // per column code
  bool fsecondary = false;
  MergeMode mode = MergeMode::Doc;
  bool debug = false;  // a file "<outpath>-<code>" per column with its chunks, this merge only
  MergeScores scores;
  std::string synchronise = "normal";  // one name, or one per column joined by ","
  std::map<std::string, double> protect;
  const ChangeRules* changes = nullptr;  // applied to the whole merged text
  std::optional<std::string> book;       // given to the change rules
};

// Reads one column of a merge: the file as USFM with `grammar`, which its
// parser reads as it is (shared, never copied per parse; the parser is not
// kept).  The merge makes one grammar for each stylesheet list and reads
// every column of that list with it.
Usfm readMergeColumn(const std::filesystem::path& file, const std::shared_ptr<markweft::Grammar>& grammar);

// Merges the columns' files into the output.  Each merge starts from the
// default flags.  Failures of the arguments, the files and the merge
// configuration files are thrown (vellumix kinds).
void usfmerge2(const std::vector<std::filesystem::path>& files, const MergeOptions& opts);

// The same merge of columns already collected, written as text.
std::string mergeText(std::vector<MergeColumn>& cols, MergeMode mode, MergeFlags flags,
                      std::vector<std::string>* debugTexts = nullptr);

// Reads a merge configuration file: its [FLAGS] switch `flags`; the first
// section present of the search order gives a score per kind (values from
// -2 to 2 times WEIGHT, others as they stand).  `colkey` is the column
// code when the file's column sections count for the column.
ChunkScores ReadSyncPoints(const std::filesystem::path& file, const std::optional<std::string>& colkey,
                           const std::string& variety, const std::string& cfgname, MergeFlags& flags,
                           double weight = 51.0);
// The same for the text of such a file (`source` names it in messages).
ChunkScores ReadSyncPointsText(std::string_view text, std::string_view source,
                               const std::optional<std::string>& colkey, const std::string& variety,
                               const std::string& cfgname, MergeFlags& flags, double weight = 51.0);
// The text of a default configuration file for `sync`, weights by `mode`.
std::string SyncPointsText(const std::string& variety, const std::string& cfgname, SyncMode mode,
                           const std::string& sync, MergeFlags flags);
// Writes that text to `file`.  FileAccessError when it cannot.
void WriteSyncPoints(const std::filesystem::path& file, const std::string& variety, const std::string& cfgname,
                     SyncMode mode, const std::string& sync, MergeFlags flags);

}  // namespace vellumix
