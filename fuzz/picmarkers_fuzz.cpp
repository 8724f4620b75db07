// Picture markers in books: a book's text (its code chosen by the first
// byte) scanned for \fig markers of both forms; the pictures are written as
// a picture list, which must read back to the same lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/editors/piclist.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const books[] = {"GEN", "FRT", "GLO", "MAT"};
  if (size == 0) return 0;
  std::string bk = books[data[0] % 4];
  std::string text = markweft::decodeUtf8(fuzzing::bytes(data + 1, size - 1));
  fuzzing::expectErrors([&] {
    vellumix::Piclist list(nullptr);
    list.read_sfm_text(bk, text, nullptr);
    list.set_positions(2, false);
    std::string first = joined(list.outLines());
    vellumix::Piclist back(nullptr);
    back.read_piclist_text(first);
    std::string second = joined(back.outLines());
    if (first != second) {
      std::fprintf(stderr, "Scanned pictures read back differently:\n");
      std::fwrite(first.data(), 1, first.size(), stderr);
      std::fputs("----\n", stderr);
      std::fwrite(second.data(), 1, second.size(), stderr);
      std::abort();
    }
  });
  return 0;
}
