// A file shown on a viewer page: its bytes as the page's text, on the log
// page (cut by characters) and on the others.  The text must be UTF-8, the
// log page's no longer than its limit and its note, and a file that is
// UTF-8 must be shown unchanged.
#include <cstdio>
#include <cstdlib>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/windowlogic/viewerpages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    for (bool log : {false, true}) {
      vellumix::PageText t = vellumix::pageTextOf(in, "page.txt", log);
      if (!markweft::isValidUtf8(t.text)) {
        std::fprintf(stderr, "A page's text is not UTF-8\n");
        std::abort();
      }
      bool valid = markweft::isValidUtf8(in);
      if (valid == t.problem.has_value()) {
        std::fprintf(stderr, "A page's problem does not match its bytes\n");
        std::abort();
      }
      if (!log && valid && t.text != in) {
        std::fprintf(stderr, "A UTF-8 file was shown changed\n");
        std::abort();
      }
      if (log && markweft::toU32(t.text).size() > vellumix::LogShownChars + markweft::toU32(vellumix::truncationNote()).size()) {
        std::fprintf(stderr, "The log page shows more than its limit\n");
        std::abort();
      }
    }
  });
  return 0;
}
