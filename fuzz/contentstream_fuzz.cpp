// The colour rewriter of content streams: the bytes as one page's content
// stream, rewritten in every mode; the result must parse again and convert
// again without a failure, and a whole page holding them (inline images
// included; the same stream also as an annotation's appearance, with an RGB
// space and an uncoloured pattern over RGB among the resources) goes through
// the document pass, which reports and keeps a page it cannot convert.
#include "fuzzing.h"
#include "vellumix/pdf/fixcol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  for (auto mode : {vellumix::ColourMode::CMYK, vellumix::ColourMode::Gray, vellumix::ColourMode::RGBx4,
                    vellumix::ColourMode::Spot}) {
    fuzzing::expectErrors([&] {
      auto doc = vellumix::PdfDocument::empty();
      std::string once = vellumix::parsestream(doc, bytes, mode);
      (void)vellumix::parsestream(doc, once, mode);
    });
  }
  const std::string pdf =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
      "/Resources << /ColorSpace << /Cs1 [/Pattern /DeviceRGB] /Cs2 /DeviceRGB >> /Pattern << /P0 5 0 R >> >> "
      "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 4 0 R >> >>] >> endobj\n"
      "4 0 obj << /Length " + std::to_string(bytes.size()) + " >> stream\n" + std::string(bytes) +
      "\nendstream endobj\n"
      "5 0 obj << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 /Length 12 >> "
      "stream\n0 0 2 2 re f\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  for (auto mode : {vellumix::ColourMode::CMYK, vellumix::ColourMode::Gray, vellumix::ColourMode::RGBx4,
                    vellumix::ColourMode::Spot}) {
    fuzzing::expectErrors([&] {
      auto doc = vellumix::PdfDocument::fromBytes(pdf);
      vellumix::ColourOptions options;
      options.spot = {1, 0, 0};
      (void)vellumix::fixpdffile(doc, std::nullopt, mode, options);
    });
  }
  return 0;
}
