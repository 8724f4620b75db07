// Host text in code pages: the first byte picks the code page, the rest is
// decoded strictly and through the opening with fall-backs.
#include <iterator>

#include "fuzzing.h"
#include "vellumix/services/utils_files.h"

namespace {

constexpr const char* codePages[] = {
    "65001", "1252", "1250", "1251", "1253", "1254", "1255", "1256", "1257", "1258", "874",   "437",
    "720",   "737",  "775",  "850",  "852",  "855",  "857",  "858",  "860",  "861",  "862",  "863",
    "864",   "865",  "866",  "869",  "1125", "1006", "1026", "037",  "500",  "932",  "936",  "949",
    "950",   "951",  "20932", "954", "20866", "20936", "10000", "10002", "10006", "10007", "10008",
    "10029", "10079", "10081", "1200", "1201", "12000", "12001", "65000", "28592", "28595", "28606",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* cp = codePages[data[0] % std::size(codePages)];
  const std::string_view text = fuzzing::bytes(data + 1, size - 1);
  fuzzing::expectErrors([&] { (void)vellumix::decodeText(text, std::string("cp") + cp); });
  auto path = fuzzing::writeScratch("in.txt", text);
  fuzzing::expectErrors([&] { (void)vellumix::universalopen(path, false, cp); });
  return 0;
}
