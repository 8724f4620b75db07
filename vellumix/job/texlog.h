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
#include <utility>
#include <vector>

#include "vellumix/job/sourcelines.h"

namespace vellumix {

struct TexLogSummary {
  std::map<std::string, int> counts{{"I", 0}, {"W", 0}, {"E", 0}};
  std::vector<std::string> messages;  // warning and error lines, each followed by its "  Try n. " lines
  std::vector<int> underfilled;       // page numbers, ascending, without repeats
};

// How the summary looks for messages: `Prefiltered` runs a message's
// pattern only where the log holds the pattern's leading literal text;
// `EveryPattern` runs them all (the same result, slower: for tests).
enum class LogScan { Prefiltered, EveryPattern };

// Counts and lists the known messages of a log text.
TexLogSummary summarizeTexLog(std::string_view text, LogScan scan = LogScan::Prefiltered);

// The text every match of a pattern (in the program's regex dialect) begins
// with: its leading characters (after a "^" that anchors it) up to the first
// that is not plain (an escaped punctuation character counts as plain),
// without one that a quantifier may leave out.  Empty when nothing can be said (a pattern that starts with a
// class or a group, has an alternative at the top level or flags that change
// how letters match).
std::string leadingLiteral(std::string_view pattern);

// The summary's message patterns, each with its leading literal.
std::vector<std::pair<std::string_view, std::string>> knownMessagePatterns();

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

// One sentence in the user's terms that leads the report of a failed pass:
// the book and line where XeTeX stopped and why, or the font it could not
// load, from the last lines of its log (as parseLogLines takes them).  With
// `place`, a line of the job's copy of a book is named as the user's file
// has it.  `logAt` says where the user finds the log's last lines ("on
// the log page" in the window, "in <file>" without one).
std::string texFailureLead(const std::vector<std::string>& loglines, const std::string& prjid,
                           const SourcePlace& place = {}, const std::string& logAt = "on the log page");

// Whether a line of parseLogLines' advice repeats what texFailureLead says
// of a font that cannot be loaded: the general help for "! Font" and the
// line that the font, named on the Fonts+Scripts page, was not found.  (The
// line naming the markers whose style uses the font says more, and stays.)
bool repeatsFontLead(const std::string& adviceLine);

}  // namespace vellumix
