// Internal to the library: scanning text for bytes eight (or, with SSE2,
// sixteen) at a time.  The USFM lexer, the UTF-8 checks and the XML writer
// share these.
//
// Text is UTF-8, and every byte these helpers look for is ASCII, so a match
// never falls inside a multi-byte character.  A word is eight bytes read from
// any address (memcpy, so no alignment is needed).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace markweft::detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `p` as one word.
inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Whether all eight bytes of `w` are ASCII (below 0x80).
inline bool allAscii(std::uint64_t w) { return (w & kHighs) == 0; }

// Not zero exactly when some byte of `w` equals `c`.  (The bits set say no
// more than that: a borrow may mark bytes above the first match.)
inline std::uint64_t matchMask(std::uint64_t w, char c) {
  std::uint64_t t = w ^ (kOnes * static_cast<unsigned char>(c));
  return (t - kOnes) & ~t & kHighs;
}

inline bool hasByte(std::uint64_t w, char c) { return matchMask(w, c) != 0; }

// Whether some byte of `w` is one of `Cs`.
template <char... Cs>
inline bool hasAnyOf(std::uint64_t w) {
  return (matchMask(w, Cs) | ...) != 0;
}

// A table with true at each of the bytes `Cs`.
template <char... Cs>
inline constexpr std::array<bool, 256> kByteSet = [] {
  std::array<bool, 256> t{};
  ((t[static_cast<unsigned char>(Cs)] = true), ...);
  return t;
}();

// The index of the first of the bytes `Cs` in `s` at or after `i`, or the
// size of `s` when there is none.
template <char... Cs>
inline std::size_t findAnyOf(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the vector compares.
  for (; i + 16 <= s.size(); i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Cs)))), ...);
    if (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
#endif
  for (; i + 8 <= s.size(); i += 8)
    if (hasAnyOf<Cs...>(load8(s.data() + i))) break;
  while (i < s.size() && !kByteSet<Cs...>[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// The index of the first byte from 0x80 on in `s` at or after `i`, or the
// size of `s`: the end of a run of ASCII.
inline std::size_t skipAscii(std::string_view s, std::size_t i) {
  while (i + 8 <= s.size() && allAscii(load8(s.data() + i))) i += 8;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The code points in the `n` bytes of UTF-8 at `p`: the bytes that are not
// continuation bytes (10xxxxxx), counted eight at a time.
inline long countCodePoints(const char* p, std::size_t n) {
  std::size_t i = 0;
  std::uint64_t cont = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w = load8(p + i);
    if (allAscii(w)) continue;
    // Bit 7 of each byte that has bit 7 set and bit 6 clear, moved to bit 0
    // and summed by the multiply into the top byte.
    std::uint64_t m = (w & ~(w << 1) & kHighs) >> 7;
    cont += (m * kOnes) >> 56;
  }
  for (; i < n; ++i) cont += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
  return static_cast<long>(n - cont);
}

// The end of the ASCII run at `from`, looked for up to the first line end:
// the index of the first byte from 0x80 on, or the index after the line end
// (CR or LF) or the end of the text when there is none before it.
inline std::size_t asciiRunEnd(std::string_view s, std::size_t from) {
  const std::size_t n = s.size();
  std::size_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w = load8(s.data() + i);
    if (!allAscii(w) || hasByte(w, '\n') || hasByte(w, '\r')) break;
  }
  for (; i < n; ++i) {
    char c = s[i];
    if (c & 0x80) return i;
    if (c == '\n' || c == '\r') return i + 1;
  }
  return n;
}

}  // namespace markweft::detail
