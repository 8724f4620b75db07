// Marker files (markers.ext): read on their own, then as the grammar of a
// small book that is parsed and written back.
#include <memory>

#include "fuzzing.h"
#include "markweft/extension.h"
#include "markweft/grammar.h"
#include "markweft/usxmodel.h"

namespace {

constexpr const char* book = R"(\id GEN test
\c 1
\p
\v 1 In the \zx beginning\zx* \w word|lemma="a"\w*.
\zq1 A line
\v 2 More\f + \fr 1:2 \ft note\f*
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] { markweft::Extensions ext(markweft::Source::text(text)); });
  fuzzing::expectErrors([&] {
    auto grammar = std::make_shared<markweft::Grammar>();
    grammar->readmrkrs(markweft::Source::text(text));
    markweft::ReadOptions opts;
    opts.informat = "usfm";
    opts.grammar = grammar;
    auto doc = markweft::readFile(markweft::Source::text(book), opts);
    if (doc) (void)doc->outUsfm();
  });
  return 0;
}
