// Converted books as the report reads them to name the reference of the
// lines a XeTeX log reports: any text gives a reference or none for any
// pair of lines, never a failure.
#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/output/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      markweft::decodeUtf8(fuzzing::bytes(data, size), markweft::DecodeErrorMode::Replace);
  vellumix::BookLines lines(text);
  const int n = static_cast<int>(size % 97);
  for (int first : {0, 1, 2, n})
    for (int last : {first, first + 1, first + 3, n}) (void)lines.reference(first, last);
  return 0;
}
