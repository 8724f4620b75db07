// Finishing of a print's PDF (`procpdf`): after xdvipdfmx the print job
// hands the PDF over, and finishing takes tagged insert pages and the cover
// out into PDFs of their own, converts the colours for the output format,
// imposes the pages onto printing sheets, embeds the configuration as a
// settings zip, and writes the finished PDF.
//
// Steps, in this order, each only when asked for; the first step that names
// a suffix for the finished PDF wins ("_cmyk", "_2up", "" for settings only):
//   inserts and cover  "<pdf stem>_<category>.pdf" each (CMYK unless "Screen")
//   colour             "Spot", "Digital" (rgbx4), "CMYK", "Transparent", "Gray";
//                      without one, highlight and background pieces that the
//                      paragraph locations record are still merged and
//                      painted ("")
//   imposition         pages a side above 1, on the sheet size asked for,
//                      with the sheet's crop marks when asked for
//   crop marks         asked for on pages that are not imposed: each page
//                      grows by 36 pt a side, marks at its corners ("")
//   settings           the zip under the catalogue's /PieceInfo /vellumix
// The finished PDF is "<pdf stem><suffix>.pdf"; with an empty suffix it
// replaces the job's PDF, whose unfinished form moves to "<job
// stem>.prepress.pdf" in the print folder.  Names change only the file's
// extension, never a folder's.
//
// Every file is written beside its target and renamed over it, so a reader
// never sees half a PDF, and a failure leaves the files that were there
// before.  A failure (a setting that does not read, a colour that cannot be
// converted, a sheet too small for the fold margin, a PDF or file that
// cannot be read or written) gives a result with `failure` and no files.
// Runs on the print job's worker thread; touches nothing but its files and
// the request's callbacks.  Units are PDF points; a millimetre is 72/25.4.
#pragma once

#include <filesystem>
#include <memory>

#include "vellumix/model/viewparts.h"

namespace vellumix {

FinishingResult procpdf(const FinishingRequest& req);

// Starts looking through the paragraph locations of the job `outfname` (its
// TeX file) for a stretch to merge (marksStretches) on a thread of its own:
// procpdf takes the answer when the file still has the identity and times
// (device, inode, size, modification and change times) it had throughout
// the look, and looks again itself otherwise.
std::shared_ptr<FinishingAhead> finishingAhead(const std::filesystem::path& outfname);
// Waits until the look `ahead` is done (tests).
void waitForFinishingAhead(FinishingAhead& ahead);

// Moves `infile` to `outfile` in one step (across file systems: copied beside
// `outfile`, renamed over it, then `infile` removed).  MissingFileError when
// `infile` does not exist, FileAccessError when the move fails; `outfile` is
// then as it was.
void safeRename(const std::filesystem::path& infile, const std::filesystem::path& outfile);

// A sheet size text ("210mm, 297mm (A4)"): width and height in points; a
// part that is no number with "mm", "in" or "pt" gives 0.
std::pair<double, double> sheetSize(std::string_view text);

}  // namespace vellumix
