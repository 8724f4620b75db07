// The page digests of the difference PDF over a PDF read from the bytes:
// every page's boxes, contents, resources and annotations taken by content.
// A damaged file (no /Root, a page tree that loops, a kid that is no page) is
// the program's own error; objects that refer to themselves (a form that
// draws itself) end the walk.  The digests of one file read twice are equal.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/output/pdfdiff_pages.h"
#include "vellumix/pdf/pdfdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    const std::vector<std::string> first = vellumix::pageDigests(vellumix::PdfDocument::fromBytes(bytes));
    const std::vector<std::string> again = vellumix::pageDigests(vellumix::PdfDocument::fromBytes(bytes));
    if (first != again) std::abort();
  });
  return 0;
}
