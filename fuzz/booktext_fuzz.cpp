// A book's text as the conversion checks it before writing it for TeX: the
// nesting of character styles, the size of each paragraph, and the breaking
// of long lines.  Any text gives a reason or none, never a failure, and the
// broken text differs from the text only where a blank became a line end.
#include <cstdlib>
#include <string>

#include "fuzzing.h"
#include "vellumix/job/convertbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  (void)vellumix::nestingProblem(text);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, size % 61 + 2, vellumix::MaxParagraphChars})
    if (auto why = vellumix::paragraphProblem(text, "RUT", limit); why && why->find("split it") == std::string::npos)
      std::abort();
  const std::size_t limit = size % 37 + 1;
  const std::string broken = vellumix::breakLongLines(std::string(text), limit);
  if (broken.size() != text.size()) std::abort();
  for (std::size_t i = 0; i < text.size(); ++i)
    if (broken[i] != text[i] && !(text[i] == ' ' && broken[i] == '\n')) std::abort();
  return 0;
}
