#include "vellumix/pdf/meshdata.h"

#include <algorithm>
#include <cmath>

namespace vellumix {

namespace {

bool oneOf(int v, std::initializer_list<int> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

std::uint64_t maxValue(int bits) {
  return (std::uint64_t{1} << bits) - 1;
}

// Bits read most significant first.
class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}
  std::size_t bitsLeft() const { return data_.size() * 8 - pos_; }
  std::uint32_t read(int bits) {
    std::uint64_t v = 0;
    for (int i = 0; i < bits; ++i, ++pos_) {
      auto byte = static_cast<unsigned char>(data_[pos_ / 8]);
      v = (v << 1) | ((byte >> (7 - pos_ % 8)) & 1u);
    }
    return static_cast<std::uint32_t>(v);
  }
  void align() { pos_ = (pos_ + 7) / 8 * 8; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

class BitWriter {
 public:
  void write(std::uint64_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) out_ += '\0';
      if ((v >> i) & 1u) out_.back() = static_cast<char>(out_.back() | (0x80 >> (used_ % 8)));
      ++used_;
    }
  }
  std::string result() { return std::move(out_); }

 private:
  std::string out_;
  std::size_t used_ = 0;
};

// Points and colours of a record with `flag`.
std::pair<int, int> recordShape(int type, unsigned flag) {
  switch (type) {
    case 6: return flag == 0 ? std::pair{12, 4} : std::pair{8, 2};
    case 7: return flag == 0 ? std::pair{16, 4} : std::pair{12, 2};
    default: return {1, 1};
  }
}

bool hasFlag(int type) {
  return type != 5;
}

// The width a coordinate is written with and the exact factor from the old
// raw values to the new.
std::pair<int, std::uint64_t> widened(int bits) {
  int to = bits < 8 ? 8 : bits == 12 ? 24 : bits;
  return {to, maxValue(to) / maxValue(bits)};
}

}  // namespace

std::vector<MeshRecord> readMesh(std::string_view data, const MeshLayout& layout) {
  if (layout.type < 4 || layout.type > 7) throw PdfError("shading type " + std::to_string(layout.type) + " is no mesh");
  if (!oneOf(layout.bitsPerCoordinate, {1, 2, 4, 8, 12, 16, 24, 32}) ||
      !oneOf(layout.bitsPerComponent, {1, 2, 4, 8, 12, 16}) ||
      (hasFlag(layout.type) && !oneOf(layout.bitsPerFlag, {2, 4, 8})))
    throw PdfError("the mesh's bit widths are not valid");
  if (layout.components < 1 || layout.components > 32 ||
      layout.decode.size() < 4 + 2 * static_cast<std::size_t>(layout.components))
    throw PdfError("the mesh's /Decode array is too short");
  BitReader in(data);
  std::vector<MeshRecord> records;
  double scale = static_cast<double>(maxValue(layout.bitsPerComponent));
  std::size_t colourBits = static_cast<std::size_t>(layout.bitsPerComponent) * layout.components;
  while (true) {
    std::size_t flagBits = hasFlag(layout.type) ? layout.bitsPerFlag : 0;
    if (in.bitsLeft() < flagBits) break;
    MeshRecord r;
    if (flagBits) r.flag = in.read(layout.bitsPerFlag);
    if (layout.type >= 6 && r.flag > 3) throw PdfError("a patch of the mesh has flag " + std::to_string(r.flag));
    auto [points, colours] = recordShape(layout.type, r.flag);
    std::size_t need = 2 * points * static_cast<std::size_t>(layout.bitsPerCoordinate) + colours * colourBits;
    if (in.bitsLeft() < need) break;
    for (int i = 0; i < 2 * points; ++i) r.coordinates.push_back(in.read(layout.bitsPerCoordinate));
    for (int c = 0; c < colours; ++c) {
      std::vector<double> colour;
      for (int i = 0; i < layout.components; ++i) {
        double lo = layout.decode[4 + 2 * i], hi = layout.decode[5 + 2 * i];
        colour.push_back(lo + in.read(layout.bitsPerComponent) / scale * (hi - lo));
      }
      r.colours.push_back(std::move(colour));
    }
    in.align();
    records.push_back(std::move(r));
  }
  return records;
}

std::string writeMesh(const std::vector<MeshRecord>& records, MeshLayout& layout) {
  auto [coordBits, factor] = widened(layout.bitsPerCoordinate);
  int colourBits = layout.bitsPerComponent > 8 ? 16 : 8;
  double scale = static_cast<double>(maxValue(colourBits));
  BitWriter out;
  for (const auto& r : records) {
    if (hasFlag(layout.type)) out.write(r.flag, 8);
    for (auto c : r.coordinates) out.write(c * factor, coordBits);
    for (const auto& colour : r.colours)
      for (double v : colour)
        out.write(static_cast<std::uint64_t>(std::lround(std::clamp(v, 0.0, 1.0) * scale)), colourBits);
  }
  if (hasFlag(layout.type)) layout.bitsPerFlag = 8;
  layout.bitsPerCoordinate = coordBits;
  layout.bitsPerComponent = colourBits;
  layout.decode.resize(4);
  for (int i = 0; i < layout.components; ++i) {
    layout.decode.push_back(0);
    layout.decode.push_back(1);
  }
  return out.result();
}

}  // namespace vellumix
