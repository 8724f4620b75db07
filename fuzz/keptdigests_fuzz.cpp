// The file of kept digests (the per-user cache "vellumix/file-digests.txt"),
// which any program or person may have written: it is read without failing,
// and a digest it holds is given only for a file in the very state the line
// names (a file just written here never is: the digest is its own).
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/convertcache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumix;
  const std::string_view text = fuzzing::bytes(data, size);
  const std::filesystem::path kept = fuzzing::writeScratch("file-digests.txt", text);
  const std::filesystem::path book = fuzzing::writeScratch("book.SFM", "\\id RUT fuzz\n");
  keepFileDigestsIn(kept);
  if (fileSha256(book) != sha256Hex("\\id RUT fuzz\n")) std::abort();
  keepFileDigestsIn(std::nullopt);
  return 0;
}
