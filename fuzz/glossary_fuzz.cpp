// Glossary footnotes: a host glossary book's text read into one footnote
// rule per entry line (its keyword used as literal text in a pattern and a
// template), and the rules run over a book that uses glossary words.
#include "fuzzing.h"
#include "vellumix/job/jobrules.h"

namespace {

constexpr const char* book = "\\id GEN\n\\p \\w Aaron\\w* and \\w x|a(b\\w* and \\w Holy Spirit \\w*\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    vellumix::ChangeRules rules = vellumix::glossaryFootnoteRules(text);
    vellumix::ChangeRun run(rules, std::string(book), std::string("GEN"));
  });
  return 0;
}
