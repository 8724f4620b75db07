// UnicodeSet patterns: parsed plain and normalised, expanded, listed.
#include "fuzzing.h"
#include "vellumix/unicode/UnicodeSets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  // Each call gets its own lambda because a throw ends the one it happens in: a pattern that
  // flatten refuses can still reach parse and us2list.
  fuzzing::expectErrors([&] { (void)vellumix::unicode::flatten(text); });
  fuzzing::expectErrors([&] { (void)vellumix::unicode::parse(text, vellumix::unicode::NormalForm::NFC); });
  fuzzing::expectErrors([&] { (void)vellumix::unicode::us2list(text); });
  return 0;
}
