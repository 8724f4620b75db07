// The PDF plumbing the output passes share: one parsed document, the number
// and colour formulas, stream data in and out, the stream-compression rule of
// the writer, the output-intent profile and the page fixes.
//
// A PdfDocument owns its parsed file (qpdf) and is used by one thread at a
// time.  Stream data are bytes throughout: images, profiles and zips are never
// treated as text.  Coordinates are PDF units (1/72 in), y up from the page
// bottom.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vellumix/services/errors.h"

class QPDF;
class QPDFObjectHandle;

namespace vellumix {

// A PDF that could not be read, or written.
class PdfError : public Error {
 public:
  using Error::Error;
};

// Runs `f`, turning what qpdf (or the standard library under it) throws on a
// damaged file (no /Root, a page tree that loops, a kid that is no page)
// into PdfError, its message after `what`; the program's own errors pass as
// they are.  Every public operation of the PDF modules that walks a
// document goes through it, so callers see only the program's errors.
template <typename F>
auto ownPdfErrors(std::string_view what, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfError(std::string(what) + e.what());
  }
}

// A parsed PDF with its page list.
class PdfDocument {
 public:
  // Reads the file whole (the file may be replaced afterwards).  PdfError
  // when it is no readable PDF; MissingFileError when it does not exist.
  static PdfDocument open(const std::filesystem::path& path);
  // Reads a PDF held in memory; `description` names it in messages.
  static PdfDocument fromBytes(std::string bytes, const std::string& description = "memory");
  // An empty document (no pages), for building files in code.
  static PdfDocument empty();
  // An empty document that keeps `source` alive: the streams copied into it
  // from `source` read their data from there when they are written.
  static PdfDocument derived(const PdfDocument& source);

  QPDF& qpdf() const { return *qpdf_; }
  int pageCount() const;

 private:
  explicit PdfDocument(std::shared_ptr<QPDF> q, std::shared_ptr<std::string> bytes = {});
  // (destroyed in reverse order: the document, then what it reads from)
  std::shared_ptr<std::string> bytes_;  // the file's bytes while qpdf reads them
  std::shared_ptr<QPDF> source_;        // the document this one copies streams from
  std::shared_ptr<QPDF> qpdf_;
};

// Flate compression of stream data; a hook so that tests can stand in.
using Compressor = std::function<std::string(std::string_view)>;
std::string flateCompress(std::string_view data);

// The writers' stream rule: a stream with a /Filter keeps it (an empty /Filter
// array is removed first); any other stream is Flate-compressed when the
// compressed data are shorter than the plain data plus 30 bytes.
void compress(PdfDocument& doc, const Compressor& compressor = flateCompress);

// What `outpdf` does to the document before writing it: `compress`, with the
// catalogue's /Metadata kept uncompressed.
void readyForOutput(PdfDocument& doc);

// The PDF/X version the document claims: its /Info /GTS_PDFXVersion, else
// the one its XMP packet names; empty when it claims none.
std::string pdfxClaim(PdfDocument& doc);

// Writes the document as PDF 1.4, or in the version its PDF/X claim needs
// (1.6 for PDF/X-4: see pdfxversion.h), with `compress` applied; the
// catalogue's /Metadata stays uncompressed.  A PDF protected by an owner
// password is written without the protection, and a warning says so.
// Returns the file's bytes; writes them to `outfile` when given.
std::string outpdf(PdfDocument& doc, const std::optional<std::filesystem::path>& outfile = std::nullopt);
// outpdf straight into the file `outfile` (whole or not at all), without
// holding the bytes: a large PDF is not kept in memory twice.
void savepdf(PdfDocument& doc, const std::filesystem::path& outfile);
// Objects to add to a written PDF or to replace in it, by number: the text
// between "obj" and "endobj".
using PdfUpdate = std::map<int, std::string>;
// savepdf, with the objects `update` gives added to the file written (its
// cross-reference table written anew).  `update` is given the object
// numbers in the file (a function of the document's own) and the first free
// number.
void savepdf(PdfDocument& doc, const std::filesystem::path& outfile,
             const std::function<PdfUpdate(const std::function<int(int obj, int gen)>& numberOf, int firstFree)>& update);

// A number with at most three decimals, trailing zeros and point removed
// ("0.5", "1", "0.333").
std::string simplefloat(double x);
// A number with exactly `decimals` decimals ("0.50").
std::string fixedfloat(double x, int decimals);

// Colour formulas over values 0..1.
std::array<double, 4> rgb_to_cmyk(double r, double g, double b);
std::array<double, 3> cmyk_to_rgb(double c, double m, double y, double k);
// The one grey level used for vector colours and images: 0.30 R + 0.59 G + 0.11 B.
double luma(double r, double g, double b);
// Hue, saturation, value (hexcone; hue a fraction of a turn, red at 0).
std::array<double, 3> rgb_to_hsv(double r, double g, double b);

// Puts the profile file's bytes into the first output intent's profile and
// sets its /N (unless n is 0).  With `copy` the output intents are copied
// first, so other documents sharing them are not changed.  No output intents:
// nothing happens and no value is returned.  A missing profile file keeps the
// old data (/N is still set).  Returns the profile data now in place.
std::optional<std::string> pushICC(PdfDocument& doc, const std::filesystem::path& profile, int n, bool copy = false);

// The inherited /CropBox (else /MediaBox) of page `pagenum` counted from 1;
// 0 counts as 1, a number past the end gives the last page.
std::array<double, 4> pagebbox(const std::filesystem::path& path, int pagenum);

// Gives every page without /Contents an empty content stream; true when any
// page changed.
bool ensure_contents(PdfDocument& doc);

// Reads the file, calls ensure_contents and, when something changed or
// `forced`, writes the document to `opath` when given.  True when something
// changed.
bool sanitise(const std::filesystem::path& path, const std::optional<std::filesystem::path>& opath = std::nullopt,
              bool forced = true);
bool sanitise(PdfDocument& doc, const std::optional<std::filesystem::path>& opath = std::nullopt,
              bool forced = true);

// The decoded data of a stream (every filter qpdf can undo but image codecs);
// PdfError when a filter cannot be undone.
std::string streamData(QPDFObjectHandle stream);
// The stream's data as stored (still encoded).
std::string rawStreamData(QPDFObjectHandle stream);
// Replaces a stream's data with plain bytes: /Filter and /DecodeParms go.
void replaceStreamData(QPDFObjectHandle stream, std::string data);

}  // namespace vellumix
