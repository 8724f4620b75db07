// The program's own SHA-256: the published test vectors, and the same digest
// as the system's digest library for every length around the block edges,
// whole or fed in pieces, with the processor's SHA instructions and without.
#include "vellumix/services/sha256.h"

#include <openssl/evp.h>

#include <string>

#include <gtest/gtest.h>

#include "vellumix/services/lazylib.h"

namespace vellumix {
namespace {

// Runs the test body once with each compression the machine has.
class Sha256Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    was_ = detail::sha256UsesCpu();
    detail::sha256UseCpu(GetParam());
    if (GetParam() && !detail::sha256UsesCpu()) GTEST_SKIP() << "no SHA instructions on this processor";
  }
  void TearDown() override { detail::sha256UseCpu(was_); }

 private:
  bool was_ = false;
};

std::string libraryDigest(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(VX_CRYPTO(EVP_Digest)(bytes.data(), bytes.size(), md, &len, VX_CRYPTO(EVP_sha256)(), nullptr), 1);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out.append(1, digits[md[i] >> 4]).append(1, digits[md[i] & 15]);
  return out;
}

// Bytes that differ from place to place and from length to length.
std::string bytesOf(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 0x9e3779b9u ^ static_cast<std::uint32_t>(n);
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

TEST_P(Sha256Test, GivesThePublishedDigests) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: the length needs a block of its own
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
       "tnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(sha256HexOf(c.text), c.want);
  }
}

TEST_P(Sha256Test, AgreesWithTheDigestLibraryForEveryLengthAndEverySplit) {
  for (std::size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    const std::string bytes = bytesOf(n);
    const std::string want = libraryDigest(bytes);
    ASSERT_EQ(sha256HexOf(bytes), want);
    for (std::size_t cut : {std::size_t{1}, std::size_t{55}, std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
      if (cut > n) break;
      Sha256 sha;
      sha.update(bytes.substr(0, cut));
      sha.update(bytes.substr(cut));
      ASSERT_EQ(Sha256::hex(sha.finish()), want) << "cut at " << cut;
    }
  }
  // Larger pieces of odd sizes, as a file is read.
  const std::string big = bytesOf(200000);
  Sha256 sha;
  for (std::size_t at = 0, step = 1; at < big.size(); at += step, step = step * 3 + 7)
    sha.update(std::string_view(big).substr(at, step));
  EXPECT_EQ(Sha256::hex(sha.finish()), libraryDigest(big));
}

TEST_P(Sha256Test, StartsANewMessageAfterFinishing) {
  Sha256 sha;
  sha.update("something before");
  sha.finish();
  sha.update("abc");
  EXPECT_EQ(Sha256::hex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

INSTANTIATE_TEST_SUITE_P(Compression, Sha256Test, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ProcessorSha" : "Portable"; });

}  // namespace
}  // namespace vellumix
