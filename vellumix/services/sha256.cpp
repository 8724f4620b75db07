/*
 * Computes SHA-256 digests of data that may arrive in pieces. update collects bytes into 64-byte
 * blocks and hands them to compress, which picks the portable code or the processor's SHA
 * instructions by a process-wide flag. finish adds the padding through update, writes the state
 * out as bytes and resets the object for a new message. Both compressors read and leave the same
 * eight state words, so the flag may change between calls without changing a digest.
 */
#include "vellumix/services/sha256.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define VELLUMIX_SHA_NI 1
#endif

namespace vellumix {

namespace {

// The 16-byte alignment is required by compressCpu, which loads four constants at a time with an
// aligned load.
alignas(16) constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie in 1 to 31: a count of 0 would shift left by 32, which is undefined for a 32-bit
// value.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t loadBigEndian(const unsigned char* p) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not run
  // into the sign bit of int. Bytes 12 34 56 78 give 0x12345678 on a host of either byte order.
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Compresses `blocks` 64-byte blocks into the state.
void compressPortable(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = loadBigEndian(data + 4 * t);
    // The block supplies 16 words and the other 48 are derived from earlier ones: w[16] uses w[0],
    // w[1], w[9] and w[14]. The sums rely on unsigned wrap-around modulo 2^32.
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                               roundConstants[t] + w[t];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The words move down one place, starting from h so that each is read before it is
      // overwritten; e needs the old d, and so comes before d = c.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The working words are added to the state and do not replace it, which chains this block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef VELLUMIX_SHA_NI

// All three features are needed, as compressCpu also uses SSSE3 byte shuffles and SSE4.1 blends. A
// processor that lacks one of the queried leaves counts as having no support.
bool cpuHasSha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// The same compression with the SHA instructions: each sha256rnds2 does two
// rounds on the state held as ABEF and CDGH; the message schedule is kept
// as four groups of four words, each group replaced, once its rounds are
// done, by the group sixteen words later.
__attribute__((target("sha,ssse3,sse4.1"))) void compressCpu(std::uint32_t* state, const unsigned char* data,
                                                              std::size_t blocks) {
  // Reverses the bytes within each 32-bit lane, doing for four words what loadBigEndian does for
  // one.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Names list the lanes from highest to lowest. The state loads as dcba and hgfe, and these four
  // steps regroup it into the abef and cdgh order that the round instruction expects.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    for (int g = 0; g < 16; ++g) {
      __m128i wk = _mm_add_epi32(msg[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * g)));
      // The instruction returns the new ABEF, and the old ABEF becomes the new CDGH. The two
      // variables therefore swap roles here, and the second call swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      // Only the low two words of wk are read, so the upper two are moved down for the next two
      // rounds.
      wk = _mm_shuffle_epi32(wk, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
      // Twelve new groups and the first four make 64 words, so the last four passes derive none.
      if (g < 12) {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for t = 4g+16 .. 4g+19.
        __m128i next = _mm_sha256msg1_epu32(msg[g & 3], msg[(g + 1) & 3]);
        // Picks the words seven back across two groups: for g = 0 it takes W[9] to W[12], for
        // W[16] to W[19].
        next = _mm_add_epi32(next, _mm_alignr_epi8(msg[(g + 3) & 3], msg[(g + 2) & 3], 4));
        msg[g & 3] = _mm_sha256msg2_epu32(next, msg[(g + 3) & 3]);
      }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the regrouping, so the state is back in the plain order a to h that compressPortable
  // uses.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#else

bool cpuHasSha() { return false; }
// Lets compress build unchanged on this branch; with cpuHasSha false the flag is never set.
void compressCpu(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  compressPortable(state, data, blocks);
}

#endif

// The processor is queried once, on first use, and initialising a local static is thread-safe.
std::atomic<bool>& usingCpu() {
  static std::atomic<bool> on{cpuHasSha()};
  return on;
}

void compress(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  // Relaxed order is enough, since the flag guards no other data and either path gives the same
  // state.
  if (usingCpu().load(std::memory_order_relaxed))
    compressCpu(state, data, blocks);
  else
    compressPortable(state, data, blocks);
}

}  // namespace

Sha256::Sha256() : state_(initialState), block_{} {}

void Sha256::update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += size;
  // held_ stays below 64 between calls. With 10 bytes held and 100 arriving, 54 complete the
  // block, which is compressed, and the other 46 are kept for later.
  if (held_ > 0) {
    const std::size_t take = std::min(size, block_.size() - held_);
    std::memcpy(block_.data() + held_, p, take);
    held_ += take;
    p += take;
    size -= take;
    if (held_ < block_.size()) return;
    compress(state_.data(), block_.data(), 1);
    held_ = 0;
  }
  // Whole blocks are compressed straight from the caller's memory, without a copy through block_.
  if (const std::size_t whole = size / 64) {
    compress(state_.data(), p, whole);
    p += whole * 64;
    size -= whole * 64;
  }
  if (size > 0) {
    std::memcpy(block_.data(), p, size);
    held_ = size;
  }
}

Sha256::Digest Sha256::finish() {
  // Taken before the padding goes through update, which adds to length_.
  const std::uint64_t bits = length_ * 8;
  // The padding: a one bit, zeros up to 56 bytes into a block, the length.
  unsigned char pad[72] = {0x80};
  // The count includes the leading 0x80 byte. With 3 bytes held it is 53, and 3 + 53 + 8 = 64
  // fills one block. With 56 held the length no longer fits, so it is 64 and the padding runs into
  // a second block, using all 72 bytes of pad.
  const std::size_t zeros = (held_ < 56 ? 56 - held_ : 120 - held_);
  for (int i = 0; i < 8; ++i) pad[zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(pad, zeros + 8);
  Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<unsigned char>(state_[i] >> 24);
    out[4 * i + 1] = static_cast<unsigned char>(state_[i] >> 16);
    out[4 * i + 2] = static_cast<unsigned char>(state_[i] >> 8);
    out[4 * i + 3] = static_cast<unsigned char>(state_[i]);
  }
  *this = Sha256();
  return out;
}

std::string Sha256::hex(const Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '\0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  return out;
}

std::string sha256HexOf(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return Sha256::hex(sha.finish());
}

namespace detail {

bool sha256UsesCpu() { return usingCpu().load(); }

// Asking for the instructions on a processor without them leaves the portable code in use. The
// setting applies to every Sha256 in the process.
void sha256UseCpu(bool on) { usingCpu().store(on && cpuHasSha()); }

}  // namespace detail

}  // namespace vellumix
