// The format of the macro package: plain XeTeX with lumora2.tex and the main
// stylesheet already read (data/quillset/lmox-format.tex).  The print job
// makes it in the print folder; a job file whose first line names it
// (`formatLine`) loads it instead of reading the package on every pass, and
// XeTeX reads the package as usual when the file is missing.
//
// Beside the format a key file lists what it was made from: the XeTeX
// program, the environment of the passes, and every file the making read
// (the base format, the macros, the stylesheet and its digest), each with
// its size and modification time.  A format whose key no longer matches is
// made again; one that a file of the same name as a package file in the
// print folder itself could shadow is not used.
//
// Runs on the job's worker thread; nothing else writes these files.
#pragma once

#include <filesystem>
#include <string>

#include "vellumix/services/runner.h"

namespace vellumix {

// The format's name: "<name>.fmt" and "<name>.fmtkey" in the print folder.
inline constexpr const char* kPackageFormat = "lumora2-job";

// "%&lumora2-job": the first line of a job file that loads the format.
std::string formatLine();

// Makes the format in `printdir` when it is missing or out of date, with
// `env` as the passes get it and the package in `macrosdir`; true when the
// print folder holds a format that is current.  Never throws: a format that
// cannot be made leaves none behind, and the passes read the package.
bool ensureFormat(const std::filesystem::path& printdir, const std::filesystem::path& macrosdir,
                  const EnvOverrides& env);

}  // namespace vellumix
