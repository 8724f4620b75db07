// Font files: every table the reader knows, the glyph metrics and boxes, and
// the character map and glyph ids through the outline library.
#include "fuzzing.h"
#include "vellumix/services/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto path = fuzzing::writeScratch("in.ttf", fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    // Made directly, not through the table of instances, which would keep
    // every input's facts for the life of the process.
    vellumix::TTFont font("", "", path.string());
    font.readfont(true);
    (void)font.testcmap("Ab\u00E9\u0915");
    (void)font.getgids({U'A', U'b'}, {"A", ".notdef"}, {0, 1});
  });
  return 0;
}
