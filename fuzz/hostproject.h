// A host project folder for the harnesses of the host's settings readers:
// emptied and filled with the given files before each input.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace fuzzing {

// scratchDir()/"project", holding exactly `files` (name, content).
std::filesystem::path hostProject(std::initializer_list<std::pair<const char*, std::string_view>> files);

// Reads the folder as the program does and uses what it found: settings by
// name, LDML names, the index list, the collation rules and the reference
// environment (book names parsed and written), and saves the settings.
void useHostProject(const std::filesystem::path& dir);

}  // namespace fuzzing
