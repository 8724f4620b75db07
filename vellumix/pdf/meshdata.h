// The packed vertex data of mesh shadings (PDF shading types 4 to 7:
// free-form and lattice triangle meshes, Coons and tensor-product patches),
// read into records and written back, so that the colours of the vertices can
// be converted while the geometry stays exactly as it was.
//
// Reading takes the widths and ranges of the shading's dictionary
// (/BitsPerFlag, /BitsPerCoordinate, /BitsPerComponent, /Decode).  Each record
// (a vertex of a triangle mesh, a patch) starts on a byte boundary, as common
// readers take it.  A record cut short at the end of the data is dropped.
// Writing keeps flags and coordinates bit for bit (widths of 1, 2 and 4 bits
// become 8, 12 become 24, with the raw values scaled exactly), so every
// written record fills whole bytes and reads the same however a reader aligns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/pdf/pdfdoc.h"

namespace vellumix {

struct MeshLayout {
  int type = 4;               // shading type, 4 to 7
  int bitsPerFlag = 8;        // not used by type 5
  int bitsPerCoordinate = 8;  // 1, 2, 4, 8, 12, 16, 24 or 32
  int bitsPerComponent = 8;   // 1, 2, 4, 8, 12 or 16
  int components = 1;         // colour components of one vertex colour
  // xmin xmax ymin ymax, then min and max of each colour component.
  std::vector<double> decode;
};

// One vertex (types 4, 5) or patch (types 6, 7).
struct MeshRecord {
  unsigned flag = 0;
  std::vector<std::uint32_t> coordinates;    // raw values, x and y in turn
  std::vector<std::vector<double>> colours;  // decoded through /Decode
};

// Reads the records of `data`; PdfError when the layout is not one PDF allows
// (widths, a /Decode array too short) or a patch's flag is not 0 to 3.
std::vector<MeshRecord> readMesh(std::string_view data, const MeshLayout& layout);

// Packs `records` whose colours have `layout.components` components each
// (0 to 1).  Widths are updated as described above; colour components get 8
// bits (16 when the layout had more than 8) and the /Decode range 0 to 1.
std::string writeMesh(const std::vector<MeshRecord>& records, MeshLayout& layout);

}  // namespace vellumix
