// The difference PDF of two typeset PDFs: each pair of pages at the same
// position is compared pixel by pixel (a page only one of them has counts as
// changed), and every page with differences becomes one page of the output:
// the new page washed out, with the marks that only the base has painted in
// `color` and those that only the new PDF has in `oldcolor`.  Output pages
// have the size of the compared pages; their images keep the rendering
// resolution.
//
// Pages are rendered (poppler-glib on cairo image surfaces) only when they
// may differ: when only differing pages are wanted, a pair whose page
// digests (pageDigests) are equal draws the same and is passed over
// unrendered.  Only one pair of pages is in memory at a time; output pages
// go to the file as they are made.  Any thread; touches no window state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vellumix/model/viewparts.h"
#include "vellumix/output/pdfdiff_pages.h"

namespace vellumix {

class PdfDocument;

// One rendered page: 8-bit RGB, row by row.
struct PageImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
  double ptWidth = 0, ptHeight = 0;  // the page's size in points
};

// The pages of a PDF rendered on white, one at a time.
class PdfPages {
 public:
  // InvalidValueError when the file cannot be read as a PDF.
  PdfPages(const std::filesystem::path& pdf, int dpi);
  int size() const;
  // Page `index` (from 0) at the resolution; no value for a missing page;
  // std::bad_alloc when memory runs out; InvalidValueError for a page too
  // large to render at that resolution.
  std::optional<PageImage> render(int index) const;

 private:
  std::shared_ptr<void> doc_;
  double scale_;
};

// Renders the pages of `pdf` in order at `dpi` (0: 216, three times the
// PDF's size), handing each to `page` (page index from 0) until it answers
// false.  Ends early when memory runs out.  Error when the file cannot be
// read as a PDF.
void pdfimages(const std::filesystem::path& pdf, int dpi,
               const std::function<bool(int index, PageImage&& img)>& page);

// What a comparison did.
struct DiffStats {
  int rendered = 0;  // pages rendered, of both PDFs
  int passed = 0;    // pairs of pages passed over unrendered: equal digests
};

// The /Creator of every difference PDF this program writes: the mark by
// which a later run knows a file at its output path as its own.
inline constexpr const char* DiffPdfCreator = "Vellumix difference PDF";

// Whether `pdf` is a difference PDF this program wrote (by its /Creator).
bool isDiffPdf(const std::filesystem::path& pdf);

// Compares `pdfname` (the new PDF) with `othername` (the base) and writes
// `outname` when pages differ (see viewparts.h for the result).  Pages are
// paired by position; a page that only one PDF has (one ends earlier) is a
// difference, drawn against a blank page of its size.  Without differences
// nothing is written, and a file at `outname` is removed only when it is a
// difference PDF of ours (isDiffPdf); any other file stays, with a warning.
// `doError` hears of pages whose sizes differ; may be empty.  Error when a
// PDF cannot be read, and InvalidValueError when `outname` is one of the
// two PDFs compared.
DiffPdfResult createDiff(const std::filesystem::path& pdfname, const std::filesystem::path& othername,
                         const std::filesystem::path& outname, const DiffPdfOptions& opts = {},
                         const DiffErrorReporter& doError = {});
// The same, telling in `stats` how many pages were rendered and passed over.
DiffPdfResult createDiff(const std::filesystem::path& pdfname, const std::filesystem::path& othername,
                         const std::filesystem::path& outname, const DiffPdfOptions& opts,
                         const DiffErrorReporter& doError, DiffStats& stats);

// The difference maker as the view model's part.
ViewParts withDiffPdf(ViewParts parts);

// "RRGGBB" (six hexadecimal digits) as three channels; no value otherwise.
std::optional<std::array<int, 3>> hexColour(std::string_view s);

}  // namespace vellumix
