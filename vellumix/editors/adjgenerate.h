// Adjustment lists made from measured prints: the job is typeset three
// times, at looseness -1, 0 and +1, and every paragraph's length in lines
// (the length records of the paragraph-location file) is compared.  A
// paragraph that gets shorter when set tighter is marked "-", one that gets
// longer when set looser "+"; the row's stretch is that mark and "0".
//
// The driver runs over a host (the window, or a test's fake) that starts the
// passes, asks the user and hands out the books' lists.  Every pass must
// succeed before a list changes: a failed pass stops the generation with a
// message and leaves every list as it was.  GUI thread of the host's model.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

class AdjList;

// One paragraph's measured lengths in lines, at looseness -1, 0 and +1.
struct ParLengths {
  int before = 0;  // -1
  int at = 0;      // 0
  int after = 0;   // +1
  std::string marker;
  friend bool operator==(const ParLengths&, const ParLengths&) = default;
};
// Paragraph reference text ("RUT 1.1") and its number in that reference.
using ParLenKey = std::pair<std::string, int>;
using ParLenRecords = std::map<ParLenKey, ParLengths>;

// Adds the paragraph lengths of a paragraph-location file's text to `recs`
// as pass `pass` (0: looseness -1, 1: 0, 2: +1): its "\@pe{end x}{y}{ref}
// {number}{lines}{marker}{end ref}" lines, and the "\@parlen{ref}{number}
// {lines}{marker}" lines of files written by earlier versions.  A line with
// too few brace groups, or whose number or lines are no whole number, is
// passed over.  A paragraph is keyed by the reference it starts in (of its
// "\@pe" record, or of the "\@parstart" record before an "\@parlen") when
// that names the same book as the one it ends in.
void readParlens(std::string_view parlocs, int pass, ParLenRecords& recs);

// The stretch of a paragraph of `b`, `v` and `a` lines at looseness -1, 0
// and +1: "0", "-0", "+0" or "+-0".
std::string stretchSign(int b, int v, int a);

// A row the measurement gives one book's list.
struct GeneratedRow {
  std::string book;  // book code and glot letter
  std::string cv;    // "1.1", or a key outside numbered verses
  int para = 1;
  std::string stretch;
  std::string marker;
  friend bool operator==(const GeneratedRow&, const GeneratedRow&) = default;
};
// The rows of book `book` (its code) in reference order.  A reference
// without chapter and verse keeps its key text ("RUT intro" gives "intro",
// "RUT 0.0", a title before chapter 1, gives "0.0").
std::vector<GeneratedRow> generatedRows(const ParLenRecords& recs, std::string_view book);

// The names shown in the question about existing lists: all of them, or
// with more than 13 the first 6, "..." and the last 6.
std::vector<std::string> shownListNames(const std::vector<std::string>& names);
// The question's primary and secondary texts.
std::string existingListsText();
std::string existingListsQuestion(const std::vector<std::string>& names);

enum class OverwriteChoice { Wipe, Merge, Cancel };

// How one measuring pass went.
struct MeasureResult {
  bool ok = false;
  std::string parlocs;  // the paragraph-location file's text after the pass
  std::string problem;  // why the pass failed
};

// What the generation needs of the window.
class AdjGenerationHost {
 public:
  virtual ~AdjGenerationHost() = default;
  // The book's list file (none when the book has no file name) and list.
  virtual std::optional<std::filesystem::path> adjListFile(const std::string& book) = 0;
  virtual AdjList* adjList(const std::string& book) = 0;
  // The question about existing lists (`secondary` names them).
  virtual OverwriteChoice askOverwrite(const std::string& primary, const std::string& secondary) = 0;
  // Typesets the job once at `looseness` without showing it.
  virtual MeasureResult measure(int looseness) = 0;
  virtual void error(const std::string& text, const std::string& secondary) = 0;
};

enum class GenerationEnd {
  NoBooks,    // nothing to generate
  Cancelled,  // the user kept the lists as they are
  Failed,     // a pass failed (the user was told); no list changed
  Generated,
};

// Generates the lists of `books`.  Each list is fetched, cleared when the
// user chose to wipe, given the measured rows (replacing the rows of the
// same paragraphs when wiping, else merged), its file named when it had
// none, sorted and marked changed; the lists' folder is made.
GenerationEnd generateAdjLists(const std::vector<std::string>& books, AdjGenerationHost& host);

}  // namespace vellumix
