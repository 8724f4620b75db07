// Facts read from the typesetting output without parsing it whole: the
// number of the last page of an XDV file (XeTeX's extended DVI), the
// settings zip embedded in a finished PDF and whether a PDF ends whole.  (The XDV reader itself, and the
// scan for the files an XDV file uses, are output/xdv.h and getfiles.h.)
//
// Every read is bounds-checked: a short, damaged or hostile file gives the
// answer for "too short" below or an Error, never undefined behaviour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vellumix {

// The \count0 of the XDV file's last page (the number TeX gave it, not a
// page total), as an unsigned 32-bit number; 0 when the file is too short at
// any step.  MissingFileError when the file does not exist.
std::uint32_t xdvigetpages(const std::filesystem::path& xdv);
// The number of the book's pages: the pages that are not the cover spread
// (a page tagged as an insert page of the category "cover"), counted (front
// pages numbered apart count too); 0 when there is none or the file is too
// short at any step.
std::uint32_t xdvibookpages(const std::filesystem::path& xdv);

// The bytes of a settings zip: the whole file when its name ends ".zip" in
// any case, otherwise the data of the stream /Root /PieceInfo /vellumix
// /Private of the PDF (decompressed when it is Flate-encoded); no value when
// the PDF has no such stream.  MissingFileError when the file does not
// exist; Error when it is no readable PDF.
std::optional<std::string> getPDFconfig(const std::filesystem::path& fname);

// Whether the XDV file ends as a whole one does: four or more padding bytes
// after post_post, whose pointer leads to the postamble.  A file cut short
// fails; so does a missing one.
bool xdvEndsWhole(const std::filesystem::path& xdv);

// Whether the PDF file is whole as far as its ends tell: it starts with
// "%PDF-", its last kilobyte holds "startxref", the offset of its last
// cross-reference section and "%%EOF" (nothing but blanks after it), and at
// that offset an "xref" table or an object ("12 0 obj") starts.  A file cut
// short, as a full disk leaves it, fails; so does a missing one.
bool pdfEndsWhole(const std::filesystem::path& pdf);

}  // namespace vellumix
