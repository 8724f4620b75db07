// The converter's table of where a converted book's lines come from, as the
// job reads it back from the print folder, and the rewriting of messages it
// serves: any text is a table or none, and any message comes back whole.
// The input's second half, after a NUL, is also aligned with its first as a
// book and its converted copy.
#include "fuzzing.h"
#include "vellumix/job/sourcelines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzzing::bytes(data, size);
  const std::size_t nul = in.find('\0');
  const std::string_view first = in.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
  const std::optional<vellumix::SourceLinesTable> table = vellumix::parseSourceLines(first);
  vellumix::SourcePlace place = [&](const std::string&, int line) {
    return table ? table->place(line) : std::nullopt;
  };
  (void)vellumix::inSource(second, place);
  const std::string written = vellumix::sourceLinesText("book.SFM", first, second);
  if (!second.empty() && !vellumix::parseSourceLines(written)) __builtin_trap();
  return 0;
}
