// Where the lines of a converted book come from, so that a message about a
// line of the print folder's copy names the user's file and its line.
//
// The converter writes beside each book it writes a side table,
// "<converted book>.lines": the book's file as the project folder names it,
// then for each run of lines whose source lines follow one another the
// first converted line and its source line ("12 13").  The conversion keeps
// lines mostly as they were (markers between words go, lines it drops or
// adds are few), so the lines are matched by the marker that opens them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// A line of a book's file as the user has it.
struct SourceLine {
  std::string file;  // as in the project folder
  int line = 0;      // from 1
};

// For each line of `converted` (index 0 is line 1), the line of `source`
// (from 1) it comes from: lines matched in order by the marker that opens
// them (with the number of a chapter or verse), a line without a match
// taken as the one after the last matched.
std::vector<int> alignLines(std::string_view source, std::string_view converted);

// The side table of a converted book.
std::filesystem::path sourceLinesFile(const std::filesystem::path& converted);

// The side table's text for the book's file named `file`.  Empty when the
// name cannot be written in it (a line end).
std::string sourceLinesText(const std::string& file, std::string_view source, std::string_view converted);

// A side table as read: the file and the runs (converted line -> source
// line of the run's first line).  None when the text is no such table.
struct SourceLinesTable {
  std::string file;
  std::map<int, int> runs;
  std::optional<SourceLine> place(int line) const;
};
std::optional<SourceLinesTable> parseSourceLines(std::string_view text);

// A converted book's line as its file has it, or none.
using SourcePlace = std::function<std::optional<SourceLine>(const std::string& converted, int line)>;

// `text` with each "(<converted book>) line <n>" that `place` knows as
// "(<file>) line <m>".
std::string inSource(std::string_view text, const SourcePlace& place);

// The side tables of a print folder, each read once when first asked for;
// only files inside the folder are read.  One thread at a time.
class SourcePlaces {
 public:
  explicit SourcePlaces(std::filesystem::path printdir) : dir_(std::move(printdir)) {}
  std::optional<SourceLine> place(const std::string& converted, int line);
  SourcePlace callback() {
    return [this](const std::string& converted, int line) { return place(converted, line); };
  }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::optional<SourceLinesTable>> tables_;
};

}  // namespace vellumix
