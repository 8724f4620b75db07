// Signature imposition and the insert split over a PDF read from the bytes:
// insert pages are taken out, the rest imposed two, four and eight a side
// (with crop marks, right to left, fold first), and the result written and
// read again.  A damaged page tree (loops, missing boxes, kids that are no
// pages) is a PdfError, never a crash.  The bytes are also imposed as a file
// (impose_file), whose named destinations are read from their text.
#include "fuzzing.h"
#include <qpdf/QPDFObjectHandle.hh>

#include "vellumix/pdf/pdfsig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzzing::bytes(data, size));
  for (int perside : {2, 4, 8}) {
    fuzzing::expectErrors([&] {
      auto doc = vellumix::PdfDocument::fromBytes(bytes);
      (void)vellumix::split_pages(doc);
      vellumix::ImposeOptions opts;
      opts.sheetw = 841.89;
      opts.sheeth = 1190.55;
      opts.perside = perside;
      opts.sigsheets = perside / 2;
      opts.fold = 5;
      opts.crops = true;
      opts.rtl = perside == 4;
      opts.foldfirst = perside == 8;
      vellumix::make_signatures(doc, opts);
      auto again = vellumix::PdfDocument::fromBytes(vellumix::outpdf(doc));
      (void)again.pageCount();
    });
  }
  fuzzing::expectErrors([&] {
    const auto in = fuzzing::writeScratch("in.pdf", bytes);
    vellumix::ImposeOptions opts;
    opts.sheetw = 841.89;
    opts.sheeth = 1190.55;
    vellumix::impose_file(in, fuzzing::scratchDir() / "out.pdf", opts);
    (void)vellumix::PdfDocument::open(fuzzing::scratchDir() / "out.pdf").pageCount();
  });
  return 0;
}
