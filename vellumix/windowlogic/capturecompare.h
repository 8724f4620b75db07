// The comparisons of a replayed GUI test: the settings files a replay
// produced against the files its recording kept.  Each comparison takes the
// replay's text first and the recording's second and answers lines for a
// person to read; no lines means no difference.
//
// Differences are reported in both directions: a section, option, marker or
// field that only one side has is named, whichever side that is, so that a
// setting the replay lost is as visible as one it added.  Names in a line
// are sorted (byte order), and so are the sections, options and markers
// the comparisons walk, so the same files always give the same lines.
//
// Plain functions over texts; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/orderedmap.h"

namespace vellumix {

using CompareLines = std::vector<std::string>;

// Two configuration files read as INI (the configuration dialect: no
// interpolation, option names without case).  Lines:
//   "Differences in sections: <names>"                      only in the replay
//   "Differences in sections missing from the replay: <names>"
//   "Differences in options in section <s>: <names>"        only in the replay
//   "Differences in options missing from the replay in section <s>: <names>"
//   "<s>/<o>: <replay's value> -> <recording's value>"
// A text that is no INI is compared as lines (diffcompare) after a line
// that says which side could not be read.
CompareLines compare_cfg(std::string_view replayed, std::string_view recorded);

// A stylesheet as marker to field (lower case) to value.
using MarkerFields = markweft::OrderedMap<std::string, markweft::OrderedMap<std::string, std::string>>;

// Two stylesheets' markers and fields.  Lines:
//   "Different markers: <markers>"                          missing from the replay
//   "Different markers only in the replay: <markers>"
//   "Different fields in marker <m>: <fields>"              missing from the replay
//   "Different fields only in the replay in marker <m>: <fields>"
//   "<m>/<f>: <replay's value> -> <recording's value>"
CompareLines compareMarkers(const MarkerFields& replayed, const MarkerFields& recorded);

// The lines of a context diff of the two texts' lines (without their line
// ends), the replay labelled "test/<filename>" and the recording
// "result/<filename>" ("UNK" when no name is given); no lines when the
// texts have the same lines.
CompareLines diffcompare(std::string_view replayed, std::string_view recorded,
                         const std::optional<std::string>& filename = std::nullopt);

// A context diff of two sequences of lines in the common tools' format:
// "*** <fromfile>", "--- <tofile>", then for each group of changes with
// `context` unchanged lines around it "***************", "*** <from range>
// ****", the first side's lines, "--- <to range> ----", the second side's
// lines; each line marked "  " (unchanged), "- " (removed), "+ " (added) or
// "! " (changed).  A side without changes in a group shows no lines.
CompareLines contextDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                         std::string_view fromfile, std::string_view tofile, std::size_t context = 3);

}  // namespace vellumix
