// Page digests of a PDF.  Kept apart from pdfdiff.h (which reaches the
// settings): the file that computes them includes qpdf, and the fuzzing
// build compiles such files as C++17.
#pragma once

#include <string>
#include <vector>

namespace vellumix {

class PdfDocument;

// One digest per page of `doc`, in page order, over everything that decides
// what the page draws, each object taken by content: two pages with equal
// digests draw the same, also across two files written separately (object
// numbers and font subset tags do not count).  Different digests say only
// that the pages may differ.  PdfError for a damaged page tree.
std::vector<std::string> pageDigests(const PdfDocument& doc);

}  // namespace vellumix
