// A PNG picture written byte by byte for the tests: one colour with a
// lighter square in its middle (so that a picture's middle and edges can be
// told apart on a rendered page).
//
// Header only; include it in executables that link zlib (vellumix_core does).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace pngfile {

// The bytes of a PNG of w x h 8-bit RGB pixels whose compressed data are
// `raw` (filter bytes and samples).
inline std::string bytes(std::uint32_t w, std::uint32_t h, const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  z.resize(size);
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string td = type + data;
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(td.data()), td.size());
    return be32(static_cast<std::uint32_t>(data.size())) + td + be32(static_cast<std::uint32_t>(crc));
  };
  std::string ihdr = be32(w) + be32(h) + std::string{8, 2, 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

// Writes `path`: w x h pixels of r, g, b, the middle half (in each
// direction) 255 - r/2, 255 - g/2, 255 - b/2.
inline void write(const std::filesystem::path& path, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      bool inner = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
      raw += static_cast<char>(inner ? 255 - r / 2 : r);
      raw += static_cast<char>(inner ? 255 - g / 2 : g);
      raw += static_cast<char>(inner ? 255 - b / 2 : b);
    }
  }
  testsupport::writeFile(path, bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), raw));
}

// A PNG whose header claims w x h pixels over a few hundred bytes of data
// (a picture that would take gigabytes once decoded).
inline std::string claiming(std::uint32_t w, std::uint32_t h) { return bytes(w, h, std::string(4096, '\0')); }

}  // namespace pngfile
