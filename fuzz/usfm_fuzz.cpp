// USFM read leniently (errors listed, the parse goes on), then written back
// as USFM, USX and USJ.
#include <nlohmann/json.hpp>

#include "fuzzing.h"
#include "markweft/usxmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    markweft::ReadOptions opts;
    opts.informat = "usfm";
    auto doc = markweft::readFile(markweft::Source::text(std::string(fuzzing::bytes(data, size))), opts);
    if (!doc) return;
    (void)doc->outUsfm();
    (void)doc->outUsj().dump();
    (void)doc->outUsx();
  });
  return 0;
}
