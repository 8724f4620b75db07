// The packed vertex data of mesh shadings: the first five bytes choose the
// layout (shading type, flag, coordinate and component widths, components),
// the rest is the data.  What reads is packed again and must read back with
// the same flags, coordinates and colours; then a page painting the mesh as
// an RGB shading goes through the CMYK conversion.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/meshdata.h"

namespace {

// Aborting ends the process at once, so a mismatch cannot be taken for an error thrown while
// reading damaged data inside expectErrors.
void fail(const char* what) {
  std::fprintf(stderr, "Mesh data read back differently: %s\n", what);
  std::abort();
}

// Writing gets its own copy of the layout, and the packed bytes are read with that copy, because
// its widths may then differ from those in `in`. Raw coordinates are therefore compared as
// fractions of each layout's range, and colours as values.
void roundTrip(const std::vector<vellumix::MeshRecord>& records, const vellumix::MeshLayout& in) {
  vellumix::MeshLayout out = in;
  std::string packed = vellumix::writeMesh(records, out);
  auto again = vellumix::readMesh(packed, out);
  if (again.size() != records.size()) fail("record count");
  // Half a step of the written component width, the most that rounding to it can lose: about
  // 0.00196 for 8 bits, and otherwise the step of 16 bits.
  double step = out.bitsPerComponent == 8 ? 0.5 / 255 : 0.5 / 65535;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (again[i].flag != records[i].flag) fail("flag");
    if (again[i].coordinates.size() != records[i].coordinates.size()) fail("coordinates");
    // The largest raw coordinate of each width. The shift is made in 64 bits because a width of 32
    // is allowed, giving 4294967295. The exact comparison below works when both fractions are the
    // same number: 1 of 255 (8 bits) equals 257 of 65535 (16 bits).
    double from = static_cast<double>((std::uint64_t{1} << in.bitsPerCoordinate) - 1);
    double to = static_cast<double>((std::uint64_t{1} << out.bitsPerCoordinate) - 1);
    for (std::size_t k = 0; k < records[i].coordinates.size(); ++k)
      if (records[i].coordinates[k] / from != again[i].coordinates[k] / to) fail("coordinate value");
    for (std::size_t c = 0; c < records[i].colours.size(); ++c)
      for (std::size_t k = 0; k < records[i].colours[c].size(); ++k) {
        // Colours are expected back limited to 0 to 1, so 1.2 would have to return as 1.
        double want = std::fmin(std::fmax(records[i].colours[c][k], 0.0), 1.0);
        if (std::fabs(again[i].colours[c][k] - want) > step + 1e-12) fail("colour");
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Five bytes are needed for the layout; exactly five leave an empty mesh.
  if (size < 5) return 0;
  // The last entry of each table (3, 5 and 7) is a width PDF does not allow, so refusals are tried
  // too. The remainders taken below must match the table lengths.
  static const int flags[] = {2, 4, 8, 3}, coords[] = {1, 2, 4, 8, 12, 16, 24, 32, 5},
                   comps[] = {1, 2, 4, 8, 12, 16, 7};
  vellumix::MeshLayout layout;
  layout.type = 4 + data[0] % 4;
  layout.bitsPerFlag = flags[data[1] % 4];
  layout.bitsPerCoordinate = coords[data[2] % 9];
  layout.bitsPerComponent = comps[data[3] % 7];
  layout.components = 1 + data[4] % 4;
  // Ranges for x and y, then one pair for each component: three components make ten numbers.
  layout.decode = {-5, 105, 0, 200};
  for (int i = 0; i < layout.components; ++i) layout.decode.insert(layout.decode.end(), {0, 1});
  const std::string_view mesh = fuzzing::bytes(data + 5, size - 5);
  fuzzing::expectErrors([&] { roundTrip(vellumix::readMesh(mesh, layout), layout); });
  fuzzing::expectErrors([&] {
    // The colour space is fixed at RGB, so Decode has its ten numbers here whatever
    // layout.components says.
    std::string dict = "<< /ShadingType " + std::to_string(layout.type) +
                       " /ColorSpace /DeviceRGB /BitsPerFlag " + std::to_string(layout.bitsPerFlag) +
                       " /BitsPerCoordinate " + std::to_string(layout.bitsPerCoordinate) + " /BitsPerComponent " +
                       std::to_string(layout.bitsPerComponent) + " /VerticesPerRow 2 /Decode [0 1 0 1 0 1 0 1 0 1]" +
                       " /Length " + std::to_string(mesh.size()) + " >>";
    std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                      "/Resources << /Shading << /Sh0 5 0 R >> >> >> endobj\n"
                      "4 0 obj << /Length 7 >> stream\n/Sh0 sh\nendstream endobj\n"
                      "5 0 obj " + dict + " stream\n" + std::string(mesh) +
                      "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    auto doc = vellumix::PdfDocument::fromBytes(pdf);
    (void)vellumix::fixpdffile(doc, std::nullopt, vellumix::ColourMode::CMYK);
  });
  return 0;
}
