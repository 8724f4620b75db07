// Message catalogues (.mo), then a few look-ups.
#include "fuzzing.h"
#include "vellumix/services/utils_i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    // An exception from parse leaves the lambda, so the look-ups run only on a catalogue that was
    // read whole.
    auto cat = vellumix::MessageCatalogue::parse(fuzzing::bytes(data, size), "fuzz.mo");
    for (const char* id : {"", "Print", "File", "a"}) (void)cat.find(id);
  });
  return 0;
}
