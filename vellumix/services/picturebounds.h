// How large a picture may be: a page can use no more.  An A4 page at 1200
// dpi (line art at the finest resolution a press uses) is 139 million
// pixels, a full A3 page at 1000 dpi 193 million; 200 million pixels decode
// to 800 MB at 8 bits in four bands, which a conversion holds a few times
// over.  A larger picture, or an image in a PDF, is refused from its header
// before it is decoded.
//
// Header only, and C++17, so that every floor can use it (the PDF code is
// compiled as C++17 in the fuzzing build).
#pragma once

#include <cstdint>

namespace vellumix {

inline constexpr std::uint64_t MaxPicturePixels = 200'000'000;
// The most bytes a picture's decoded samples may take (the bound's pixels
// as 16-bit RGBA): fewer pixels in many wide bands are refused too.
inline constexpr std::uint64_t MaxPictureBytes = MaxPicturePixels * 4 * 2;

}  // namespace vellumix
