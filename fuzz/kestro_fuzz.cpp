// The host plug-in's checking questions of a book, turned into study notes
// and written as the book's trigger file text, with and without the parsed
// book's bridges.
#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/usxutils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  for (bool withBook : {false, true}) {
    fuzzing::expectErrors([&] {
      auto doc = vellumix::Usfm::readfile(markweft::Source::text("\\id RUT\n\\c 1\n\\p\n\\v 1 a\n\\v 2-3 b\n"),
                                          {.informat = "usfm"});
      vellumix::Triggers triggers;
      vellumix::kestroText(triggers, "RUT", bytes,
                           {.rtl = withBook, .overview = withBook, .numberedQs = true, .showRefs = withBook},
                           withBook && doc ? &*doc : nullptr);
      (void)vellumix::triggersText(triggers, "RUT");
    });
  }
  return 0;
}
