// Collation tailoring rules applied to the default table, then sort keys.
#include "fuzzing.h"
#include "vellumix/unicode/ducet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vellumix::unicode::DUCET& base = vellumix::unicode::defaultDucet();
  fuzzing::expectErrors([&] {
    auto table = base.tailored(fuzzing::bytes(data, size));
    for (const char* word : {"abc", "ch", "\u00E9a", "\u05D0\u05D1", "Zz"}) {
      (void)table.sortkey(word);
      (void)table.getces(word);
    }
  });
  return 0;
}
