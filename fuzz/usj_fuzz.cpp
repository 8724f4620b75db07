// USJ read, then written as USFM, USX and USJ again.
#include <nlohmann/json.hpp>

#include "fuzzing.h"
#include "markweft/usxmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    markweft::ReadOptions opts;
    opts.informat = "usj";
    auto doc = markweft::readFile(markweft::Source::text(std::string(fuzzing::bytes(data, size))), opts);
    if (!doc) return;
    (void)doc->outUsfm();
    (void)doc->outUsx();
    (void)doc->outUsj().dump();
  });
  return 0;
}
