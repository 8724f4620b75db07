// PDF pictures copied through qpdf (copyPdf of jobpics.h).  Kept apart
// from jobpics.cpp because files that include qpdf are compiled as C++17 in
// the fuzzing build, where jobpics.h (C++20) cannot be included.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>

namespace vellumix {

void copyPdf(const std::filesystem::path& source, const std::filesystem::path& target) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);  // this document only
  pdf.processFile(source.c_str());
  QPDFWriter w(pdf, target.c_str());
  w.write();
}

}  // namespace vellumix
