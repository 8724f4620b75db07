// Notes left open in a book's text: the text walked marker by marker, its
// open notes closed, and the result walked again (it must have none left).
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/jobrules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    vellumix::ClosedNotes once = vellumix::closeOpenNotes(text, "GEN");
    vellumix::ClosedNotes twice = vellumix::closeOpenNotes(once.text, "GEN");
    if (!twice.open.empty() || twice.text != once.text) std::abort();
  });
  return 0;
}
