// Book bytes decoded in a named encoding (the converter's --encoding and the
// host project's code page): the first input byte picks the encoding, the rest
// are decoded strictly and with replacement.  A strict failure must name a
// place inside the text, and replacement must give valid UTF-8.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzing.h"
#include "markweft/textdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const encodings[] = {"UTF-8", "windows-1252", "latin1", "1250", "shift_jis", "utf-16le", "klingon"};
  std::string encoding = encodings[data[0] % (sizeof encodings / sizeof *encodings)];
  std::string_view text = fuzzing::bytes(data + 1, size - 1);
  fuzzing::expectErrors([&] {
    std::string replaced = markweft::decodeBytes(text, encoding, markweft::DecodeErrorMode::Replace);
    if (!markweft::isValidUtf8(replaced)) {
      std::fprintf(stderr, "Replacement gave bytes that are not UTF-8\n");
      std::abort();
    }
    (void)markweft::decodeBytes(text, encoding, markweft::DecodeErrorMode::Strict);
  });
  if (auto at = markweft::firstBadUtf8(text); at && *at >= text.size()) {
    std::fprintf(stderr, "A bad byte outside the text\n");
    std::abort();
  }
  return 0;
}
