// The program's version texts.
#pragma once

namespace vellumix {

// The program version shown in titles and written into TeX and PDF metadata.
extern const char* const VersionStr;
// The configuration format version written into every configuration file.
extern const char* const ConfigVersion;
// The source revision the program was built from ("unknown" outside git).
extern const char* const GitVersionStr;

}  // namespace vellumix
