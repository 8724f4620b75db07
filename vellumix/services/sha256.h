// SHA-256 (FIPS 180-4) computed in the program itself.
//
// The digests of books, settings and converted files are taken at the start
// of every print; loading and setting up the system's digest library for
// them cost more than the hashing of a reprint.  The compression uses the
// processor's SHA instructions where it has them (x86-64 with SHA, SSSE3
// and SSE4.1) and portable code elsewhere; both give the same digest.
//
// A Sha256 belongs to the thread that uses it; separate objects may be used
// on separate threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumix {

class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;

  Sha256();
  // Adds bytes to the message; may be called any number of times.
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of the bytes added; the object then starts a new message.
  Digest finish();

  // The lower-case hex form of a digest (64 characters).
  static std::string hex(const Digest& digest);

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> block_;  // a partial block waiting for more bytes
  std::size_t held_ = 0;                 // bytes in block_
  std::uint64_t length_ = 0;             // bytes added in all
};

// The SHA-256 of `bytes` in lower-case hex.
std::string sha256HexOf(std::string_view bytes);

namespace detail {

// Which compression the digests use: the processor's SHA instructions, or the
// portable code (for tests, which compare the two).  Not for use while
// another thread takes a digest.
bool sha256UsesCpu();
void sha256UseCpu(bool on);  // on: only where the processor has them

}  // namespace detail

}  // namespace vellumix
