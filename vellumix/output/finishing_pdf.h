// The steps of PDF finishing that work on qpdf's objects: a category of
// pages written as a PDF of its own, and the settings zip embedded in the
// finished PDF.  Kept apart from finishing.cpp because files that include
// qpdf are compiled as C++17 in the fuzzing build: this header and its .cpp
// use nothing newer.  Called by finish() only, on its thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdfdoc.h"

namespace vellumix::detail {

// `pdf` with `suffix` put before ".pdf", in the same folder.
std::filesystem::path withSuffix(const std::filesystem::path& pdf, const std::string& suffix);

// The first five problems of a colour conversion, and how many more.
std::string joinProblems(const ColourReport& r);

// Writes each category of the pages of `doc` (the categories of
// split_pages) that `wanted` accepts as a PDF of its own named `base` with
// "_<category>", converted to CMYK with `colour` when `convert`; gives
// (category, file written) for each.  `doc` is left as it was.
std::vector<std::pair<std::string, std::filesystem::path>> writeCategories(
    PdfDocument& doc, const std::filesystem::path& base, const std::function<bool(const std::string&)>& wanted,
    bool convert, const ColourOptions& colour);

// Crop marks for pages that are not imposed: every page's media box grows
// by `room` points on each side, its former box becomes its /TrimBox (when
// it has none), and a crop mark (pdfsig's figure, half the room large, at
// most 18 pt) is drawn at each corner of the trim box over the page's
// contents, which are wrapped in q/Q so that the marks start from a clean
// graphics state.
void addCropMarks(PdfDocument& doc, double room);

// Puts `zip` into `doc` as /Root /PieceInfo /vellumix /Private, stamped
// with `date` ("D:" is put before it).
void embedSettings(PdfDocument& doc, std::string zip, const std::string& date);

}  // namespace vellumix::detail
