// Margin-note files written by the macro package: placing and rewriting the
// notes must hold on any input.
#include "fuzzing.h"
#include "vellumix/job/marginnotes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto notes = vellumix::MarginNotes::fromText(fuzzing::bytes(data, size), 842, 780, 40);
  notes.processpages();
  bool moved = false;
  (void)notes.outtext(moved);
  return 0;
}
