#include "vellumix/pdf/meshdata.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace vellumix;

namespace {

// Bits written most significant first, each record padded to a byte.
std::string bits(const std::vector<std::pair<std::uint32_t, int>>& fields) {
  std::string out;
  int used = 0;
  for (auto [v, n] : fields)
    for (int i = n - 1; i >= 0; --i) {
      if (used % 8 == 0) out += '\0';
      if ((v >> i) & 1u) out.back() = static_cast<char>(out.back() | (0x80 >> (used % 8)));
      ++used;
    }
  return out;
}

MeshLayout layout(int type, int flag, int coord, int comp, int n = 3) {
  MeshLayout l;
  l.type = type;
  l.bitsPerFlag = flag;
  l.bitsPerCoordinate = coord;
  l.bitsPerComponent = comp;
  l.components = n;
  l.decode = {0, 100, 0, 200};
  for (int i = 0; i < n; ++i) l.decode.insert(l.decode.end(), {0, 1});
  return l;
}

// The coordinates of the records in PDF units.
std::vector<double> points(const std::vector<MeshRecord>& rs, const MeshLayout& l) {
  std::vector<double> out;
  double max = static_cast<double>((std::uint64_t{1} << l.bitsPerCoordinate) - 1);
  for (const auto& r : rs)
    for (std::size_t i = 0; i < r.coordinates.size(); ++i)
      out.push_back(l.decode[i % 2 * 2] + r.coordinates[i] / max * (l.decode[i % 2 * 2 + 1] - l.decode[i % 2 * 2]));
  return out;
}

}  // namespace

TEST(MeshData, TrianglesReadAndWriteBackWithTheSameGeometry) {
  const struct {
    const char* name;
    MeshLayout in;
    std::string data;
    std::size_t records;
    int coordBitsOut;
  } cases[] = {
      // Free-form mesh: flag 8, coordinates 16, components 8; three vertices.
      {"type 4, byte widths", layout(4, 8, 16, 8),
       bits({{0, 8}, {0, 16}, {0, 16}, {255, 8}, {0, 8}, {0, 8}}) +
           bits({{0, 8}, {65535, 16}, {0, 16}, {0, 8}, {255, 8}, {0, 8}}) +
           bits({{0, 8}, {0, 16}, {65535, 16}, {0, 8}, {0, 8}, {255, 8}}),
       3, 16},
      // Narrow widths: flag 2, coordinates 4 (to 8), components 4; each
      // vertex padded to a byte, the last one cut short and dropped.
      {"type 4, narrow widths", layout(4, 2, 4, 4),
       bits({{1, 2}, {15, 4}, {5, 4}, {15, 4}, {0, 4}, {7, 4}}) +
           bits({{2, 2}, {3, 4}, {12, 4}, {0, 4}, {15, 4}, {0, 4}}) + std::string(1, '\x40'),
       2, 8},
      // Lattice: no flag, coordinates 12 (to 24).
      {"type 5, 12-bit coordinates", layout(5, 0, 12, 16),
       bits({{4095, 12}, {1, 12}, {65535, 16}, {0, 16}, {32768, 16}}) +
           bits({{2048, 12}, {4094, 12}, {1, 16}, {2, 16}, {3, 16}}),
       2, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto records = readMesh(c.data, c.in);
    ASSERT_EQ(records.size(), c.records);
    auto before = points(records, c.in);
    MeshLayout out = c.in;
    std::string packed = writeMesh(records, out);
    EXPECT_EQ(out.bitsPerCoordinate, c.coordBitsOut);
    if (c.in.type != 5) {
      EXPECT_EQ(out.bitsPerFlag, 8);
    }
    EXPECT_EQ(out.decode, (std::vector<double>{0, 100, 0, 200, 0, 1, 0, 1, 0, 1}));
    auto again = readMesh(packed, out);
    ASSERT_EQ(again.size(), records.size());
    auto after = points(again, out);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_DOUBLE_EQ(after[i], before[i]) << i;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(again[i].flag, records[i].flag);
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(again[i].colours[0][k], records[i].colours[0][k], out.bitsPerComponent == 8 ? 0.5 / 255 : 1e-5);
    }
  }
}

TEST(MeshData, PatchesTakeTheirShapeFromTheFlag) {
  // A Coons patch with flag 0 (12 points, 4 colours), then one with flag 1
  // (8 points, 2 colours); coordinates 8 bits, one grey component 8 bits.
  std::vector<std::pair<std::uint32_t, int>> first{{0, 8}}, second{{1, 8}};
  for (int i = 0; i < 24; ++i) first.push_back({static_cast<std::uint32_t>(i * 10), 8});
  for (int i = 0; i < 4; ++i) first.push_back({static_cast<std::uint32_t>(i * 60), 8});
  for (int i = 0; i < 16; ++i) second.push_back({static_cast<std::uint32_t>(i), 8});
  for (int i = 0; i < 2; ++i) second.push_back({255, 8});
  auto l = layout(6, 8, 8, 8, 1);
  auto records = readMesh(bits(first) + bits(second), l);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].coordinates.size(), 24u);
  EXPECT_EQ(records[0].colours.size(), 4u);
  EXPECT_DOUBLE_EQ(records[0].colours[3][0], 180.0 / 255);
  EXPECT_EQ(records[1].coordinates.size(), 16u);
  EXPECT_EQ(records[1].colours.size(), 2u);
  // A tensor patch with flag 0 has 16 points.
  std::vector<std::pair<std::uint32_t, int>> tensor{{0, 8}};
  for (int i = 0; i < 32 + 4; ++i) tensor.push_back({7, 8});
  EXPECT_EQ(readMesh(bits(tensor), layout(7, 8, 8, 8, 1))[0].coordinates.size(), 32u);
}

TEST(MeshData, InvalidLayoutsAreErrors) {
  auto badFlag = layout(6, 8, 8, 8, 1);
  EXPECT_THROW_MSG(readMesh(bits({{4, 8}}) + std::string(40, '\0'), badFlag), PdfError,
                   "a patch of the mesh has flag 4");
  auto widths = layout(4, 8, 7, 8);
  EXPECT_THROW_MSG(readMesh("", widths), PdfError, "the mesh's bit widths are not valid");
  auto decode = layout(4, 8, 8, 8);
  decode.decode.resize(8);
  EXPECT_THROW_MSG(readMesh("", decode), PdfError, "the mesh's /Decode array is too short");
  auto type = layout(2, 8, 8, 8);
  EXPECT_THROW_MSG(readMesh("", type), PdfError, "shading type 2 is no mesh");
}
