// TeX font metric (TFM) files, as far as a DVI reader needs them: the width
// of each character, so that set_char moves right by it.  Fonts that
// XeTeX defines natively never need one; a DVI font (fnt_def) does.
//
// The format: twelve 16-bit lengths (lf, lh, bc, ec, nw, nh, nd, ni, nl,
// nk, ne, np), lf 32-bit words in all; the header (checksum, design size),
// one char_info word per character bc..ec whose first byte indexes the
// width table, then the width table of fix_words (signed 32-bit numbers,
// 20 bits of fraction, in units of the font's size).  Big-endian.  The
// reader is bounds-checked: a short or inconsistent file is a TfmError
// naming the file, never a read past its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

class TfmError : public Error {
 public:
  using Error::Error;
};

struct TfmFont {
  std::uint32_t checksum = 0;
  double designsize = 0;  // TeX points
  int bc = 1, ec = 0;     // the character codes present lie in bc..ec
  std::vector<std::optional<double>> widths;  // per code bc..ec, in units of the font's size

  // The width of `code` in units of the font's size; none when the font has
  // no such character.
  std::optional<double> width(std::int64_t code) const {
    if (code < bc || code > ec) return std::nullopt;
    return widths[static_cast<std::size_t>(code - bc)];
  }
};

// Reads the bytes of a TFM file; `name` names it in errors.
TfmFont readTfm(std::string_view bytes, const std::string& name);
// Reads a TFM file.  MissingFileError, FileAccessError or TfmError.
TfmFont readTfmFile(const std::filesystem::path& path);
// The TFM file of a TeX font name ("cmr10"), as TeX finds it (kpsewhich);
// none when it cannot be found.
std::optional<std::filesystem::path> findTfm(const std::string& fontname);

}  // namespace vellumix
