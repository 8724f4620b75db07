// Versification (.vrs) files: read, then a reference mapped through them.
#include <memory>

#include "fuzzing.h"
#include "markweft/reference.h"
#include "markweft/versification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    auto vrs = std::make_shared<markweft::Versification>();
    // A throw here leaves the lambda, so the mapping below runs only on input that was read
    // without one.
    vrs->readFile(markweft::Source::text(std::string(fuzzing::bytes(data, size))));
    // The references are fixed, one a verse range, so only the versification varies between
    // inputs.
    markweft::RefList refs("GEN 1:1-3;PSA 3:1;MAL 4:5");
    for (const auto& item : refs.items()) {
      (void)vrs->remap(*item);
      (void)vrs->remap(*item, nullptr, true);
    }
  });
  return 0;
}
