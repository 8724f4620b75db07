// The check a print makes of the stylesheets its job reads, before it
// writes anything for XeTeX: the macro package turns a marker's name into a
// command and reads the values of its keys, so a record that could put TeX
// of its own into the job is refused here, by file, line and marker.
//
// Pure functions; any thread may call them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// The problems of one stylesheet's text, each "<name>, line <n>: <what>":
//  - a \Marker or \Endmarker whose name holds anything but ASCII letters,
//    digits and "-" (an end marker may end in "*"; a category's record
//    "cat:<category>|<marker>" names its marker so);
//  - a key's line, but for \Name and \Description (which the package never
//    reads), that holds a second backslash or a brace.
// Lines that do not start with a backslash are not records and pass.
std::vector<std::string> stylesheetProblems(std::string_view text, const std::string& name);

// The same for the files, in order; a file that does not exist or cannot be
// read has none (the job goes on without it, as TeX does).
std::vector<std::string> stylesheetFileProblems(const std::vector<std::filesystem::path>& sheets);

}  // namespace vellumix
