// A PDF read from the bytes through the finishing passes: the colour pass in
// every mode (written and read again), sanitising, and the whole finishing
// driver (inserts and cover out, CMYK, two a side, settings embedded).  A
// damaged file (no /Root, a page tree that loops, a kid that is no page) is
// the program's own error, never qpdf's exception or a crash; the driver
// reports it as a failure.
#include "fuzzing.h"
#include "vellumix/output/finishing.h"
#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdfdoc.h"

namespace {

using vellumix::ColourMode;
using vellumix::PdfDocument;

void colour(const std::string& bytes, ColourMode mode) {
  fuzzing::expectErrors([&] {
    auto doc = PdfDocument::fromBytes(bytes);
    vellumix::ColourOptions opts;
    opts.spot = {0.8, 0.1, 0.1};
    opts.range = 0.05;
    (void)vellumix::fixpdffile(doc, std::nullopt, mode, opts);
    auto again = PdfDocument::fromBytes(vellumix::outpdf(doc));
    (void)again.pageCount();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzzing::bytes(data, size));
  for (ColourMode mode : {ColourMode::None, ColourMode::CMYK, ColourMode::Gray, ColourMode::RGBx4, ColourMode::Spot})
    colour(bytes, mode);
  fuzzing::expectErrors([&] {
    auto doc = PdfDocument::fromBytes(bytes);
    (void)vellumix::sanitise(doc, fuzzing::scratchDir() / "sanitised.pdf", false);
  });
  const auto pdf = fuzzing::writeScratch("in.pdf", bytes);
  fuzzing::expectErrors([&] { (void)vellumix::sanitise(pdf, fuzzing::scratchDir() / "sanitised.pdf"); });

  vellumix::FinishingRequest req;
  req.outfname = fuzzing::scratchDir() / "job.tex";
  req.pdffile = pdf;
  req.output = fuzzing::scratchDir() / "finished.pdf";
  req.ispdfxa = std::string("CMYK");
  req.burst = true;
  req.cover = true;
  req.pgsperspread = std::string("2");
  req.inclsettings = true;
  req.date = std::string("20260101120000Z");
  req.settingsZip = [] {
    std::string emptyZip(22, '\0');  // a zip without members: its end record
    emptyZip.replace(0, 4, "PK\x05\x06");
    return emptyZip;
  };
  (void)vellumix::procpdf(req);  // every failure comes back in the result
  return 0;
}
