// USFM read by the schema-driven parser with the shipped USX grammar, then
// written back as USFM through the grammar and as USX.  Each input gets a
// time budget of two seconds and the parser's own step limit: a text that
// runs into either is refused with TimeLimitError, which is an expected
// failure; a hang past the budget is a finding.
#include <memory>

#include "fuzzing.h"
#include "markweft/usxmodel.h"

namespace {

const std::shared_ptr<const markweft::validating::CompiledGrammar>& schema() {
  static const auto grammar = markweft::schemaGrammar(std::nullopt, {});
  return grammar;
}

const markweft::ElementPtr& schemaDoc() {
  static const auto doc = markweft::_grammarDoc(markweft::Source::path(markweft::defaultGrammarFile()));
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    markweft::ReadOptions opts;
    opts.informat = "usfm";
    opts.altparser = true;
    opts.schema = schema();
    opts.timeout = 2.0;
    auto doc = markweft::readFile(markweft::Source::text(std::string(fuzzing::bytes(data, size))), opts);
    if (!doc) return;
    (void)doc->outUsx();
    markweft::UsfmOutOptions uo;
    uo.altparser = true;
    uo.schemaDoc = schemaDoc();
    (void)doc->outUsfm(uo);
  });
  return 0;
}
