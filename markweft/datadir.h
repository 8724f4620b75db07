// Where the program's data files are.  Every module asks here; nothing else
// guesses paths.
//
// The data folder is, in this order: the folder named by VELLUMIX_DATA; the
// folder "data" beside the running executable; "../share/vellumix/data" from
// the executable's folder (an installed copy); the source tree's data folder
// that the build recorded.
#pragma once

#include <filesystem>
#include <string_view>

namespace markweft {

std::filesystem::path dataDir();
// dataDir() / rel.
std::filesystem::path dataPath(std::string_view rel);
// Replaces the data folder for the rest of the process (tests and tools).
void setDataDir(const std::filesystem::path& dir);
// The folder of the running executable.
std::filesystem::path executableDir();

}  // namespace markweft
