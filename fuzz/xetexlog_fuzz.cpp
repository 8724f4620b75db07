// XeTeX logs as the report analyses them: any log gives findings, and the
// page written from them stays well-formed (every text from the log is
// escaped before it meets markup).
#include "fuzzing.h"
#include "markweft/xmlutils.h"
#include "vellumix/output/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vellumix::Report report;
  report.clear();
  report.get_log_analysis(fuzzing::bytes(data, size));
  std::string page = report.html({{"project/id", "P"}, {"config/name", "C"}}, "t");
  (void)markweft::parseXmlText(page);  // throws, and so fails, on a page that is not well-formed
  return 0;
}
