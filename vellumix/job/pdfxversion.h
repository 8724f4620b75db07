// The PDF version a PDF/X claim fixes for the file that makes it: PDF/X-4
// (and PDF/X-5) files are PDF 1.6, PDF/X-1a:2003 and PDF/X-3:2003 files PDF
// 1.4 (or 1.3), the 2001 and 2002 forms PDF 1.3.  The print job runs
// xdvipdfmx with this version and the PDF writers of finishing write it, so
// the header of every PDF the program writes agrees with what the PDF says
// it conforms to.
//
// Header only and kept to C++17: the PDF modules, compiled as C++17 in the
// fuzzing build, include it too.  Versions are texts "1.N".
#pragma once

#include <string>
#include <string_view>

namespace vellumix {

// The version for a file claiming `claim` (the GTS_PDFXVersion text) when
// `asked` ("1.4") is wanted: the claim's version where it fixes one, else
// `asked`.
inline std::string pdfxHeaderVersion(std::string_view claim, std::string_view asked) {
  auto starts = [&](std::string_view p) { return claim.substr(0, p.size()) == p; };
  if (starts("PDF/X-4") || starts("PDF/X-5")) return "1.6";
  if (claim == "PDF/X-1a:2003" || claim == "PDF/X-3:2003") return asked == "1.3" ? "1.3" : "1.4";
  if (starts("PDF/X-1")  || starts("PDF/X-3")) return "1.3";
  return std::string(asked);
}

}  // namespace vellumix
