// The least PDF version a PDF/X claim needs in the file that makes it:
// PDF/X-4 (and PDF/X-5) files are PDF 1.6, PDF/X-1a:2003 and PDF/X-3:2003
// files PDF 1.4, the 2001 and 2002 forms PDF 1.3.  The print job runs
// xdvipdfmx with at least this version and the PDF writers of finishing
// write at least it, so that no PDF says it conforms to a standard its
// header is too old for.
//
// Header only and kept to C++17: the PDF modules, compiled as C++17 in the
// fuzzing build, include it too.  Versions are texts "1.N".
#pragma once

#include <string>
#include <string_view>

namespace vellumix {

// The version for a file claiming `claim` (the GTS_PDFXVersion text) when
// `asked` ("1.4") is wanted: `asked`, raised to what the claim needs.
inline std::string pdfxHeaderVersion(std::string_view claim, std::string_view asked) {
  auto starts = [&](std::string_view p) { return claim.substr(0, p.size()) == p; };
  std::string_view needs = "1.0";
  if (starts("PDF/X-4") || starts("PDF/X-5"))
    needs = "1.6";
  else if (claim == "PDF/X-1a:2003" || claim == "PDF/X-3:2003")
    needs = "1.4";
  else if (starts("PDF/X-1") || starts("PDF/X-3"))
    needs = "1.3";
  if (needs == "1.0") return std::string(asked);
  // "1.N" texts of one digit each compare as text.
  return std::string(asked.size() == 3 && asked > needs ? asked : needs);
}

}  // namespace vellumix
