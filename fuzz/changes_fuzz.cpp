// Change files (changes.txt): read with the standard marker grammar, then
// the "default" pass run over a small book.  The same bytes are also taken
// as one user pattern in the program's regex dialect, searched for and
// substituted in a short text.
#include "fuzzing.h"
#include "markweft/regex.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/stylesheet.h"

namespace {

constexpr const char* book = R"(\id GEN test
\c 1
\p
\v 1 In the beginning God created the heavens and the earth.
\v 2 “Now” the earth was formless\f + \fr 1:2 \ft note\f*.
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  static const auto grammar = vellumix::createGrammar();
  fuzzing::expectErrors([&] {
    const auto file = fuzzing::writeScratch("changes.txt", text);
    // Includes stay inside the scratch folder.
    const auto set = vellumix::readChanges(file, std::string("GEN"), [](const std::string&) {}, grammar.get(),
                                           fuzzing::scratchDir());
    if (const auto* rules = set.getptr(std::string("default"))) {
      vellumix::ChangeRun run(*rules, std::string(book), std::string("GEN"), [](const std::string&) {});
      (void)run.res;
    }
  });
  fuzzing::expectErrors([&] {
    const markweft::Regex re(text);
    const std::string subject = "In the beginning \\v 1 Gén “x” 12:3";
    (void)re.search(subject);
    (void)re.sub(subject, "[\\g<0>]", 2);
  });
  return 0;
}
