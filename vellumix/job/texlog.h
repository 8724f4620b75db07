// The XeTeX log of a print job, read twice: after a run that made its PDF,
// the summary (`summarizeTexLog`) counts the messages of the macro package
// that it knows, lists warnings and errors once each with numbered advice and
// collects the underfilled pages; after a failed pass, the advice
// (`parseLogLines`) cuts the failing stretch out of the end of the log and
// adds a help text chosen by the TeX error line and the hints in it.
//
// Pure functions over text; any thread may call them.  The message texts
// searched for are the ones XeTeX and data/quillset print.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

struct TexLogSummary {
  std::map<std::string, int> counts{{"I", 0}, {"W", 0}, {"E", 0}};
  std::vector<std::string> messages;  // warning and error lines, each followed by its "  Try n. " lines
  std::vector<int> underfilled;       // page numbers, ascending, without repeats
};

// Counts and lists the known messages of a log text.
TexLogSummary summarizeTexLog(std::string_view text);

// "3-5, 9, 11-12" for 3, 4, 5, 9, 11, 12: runs of consecutive numbers as
// first and last joined by "-".  `numbers` ascending.
std::string shorten_ranges(const std::vector<int>& numbers);

// The markers whose style uses a font of that name (sorted), for the advice
// on a font that XeTeX could not load.
using FontUsers = std::function<std::vector<std::string>(const std::string& font)>;

// The advice lines for a failed pass from the last lines of its log (each
// with its line end), the project id and the markers that use a font.
// Every line given ends with a line end.
std::vector<std::string> parseLogLines(const std::vector<std::string>& loglines, const std::string& prjid,
                                       const FontUsers& fontUsers = {});

}  // namespace vellumix
