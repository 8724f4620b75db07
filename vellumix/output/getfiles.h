// The archive scan: the native font files and the picture files an XDV file
// uses, for the publication archive.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "vellumix/output/xdv.h"

namespace vellumix {

// The file names as the XDV file writes them (fonts with their full path;
// pictures as given to XeTeX, relative to the folder XeTeX ran in unless
// absolute).
struct XdvFiles {
  std::set<std::string> fonts;
  std::set<std::string> pics;
  friend bool operator==(const XdvFiles&, const XdvFiles&) = default;
};

// Reads a whole XDV file, gathering the font file of every native font
// definition and the file of every "pdf:image ... (file)" special.
class XDVFileReader : public XDViReader {
 public:
  explicit XDVFileReader(std::filesystem::path fname) : XDViReader(std::move(fname)) {}
  void scan();

  std::set<std::string> allfonts;
  std::set<std::string> pics;
};

// The fonts and pictures of the XDV file; two empty sets (and a warning in
// the log) when the file is truncated or corrupt.  MissingFileError when it
// does not exist.
XdvFiles procxdv(const std::filesystem::path& inxdv);

// The picture file named by a special's text: the text between the first
// "(" after "pdf:image" and the ")" that ends it; no value for any other
// special.
std::optional<std::string> pdfImageFile(std::string_view special);

}  // namespace vellumix
