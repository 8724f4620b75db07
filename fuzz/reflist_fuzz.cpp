// Reference lists: parsed leniently and strictly, simplified (sorted and
// merged) and written back.
#include "fuzzing.h"
#include "markweft/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::bytes(data, size));
  for (bool strict : {false, true}) {
    fuzzing::expectErrors([&] {
      markweft::ParseOptions opts;
      opts.strict = strict;
      markweft::RefList refs(text, opts);
      (void)refs.str();
      refs.simplify();
      (void)refs.str();
    });
  }
  return 0;
}
