// The job's look through the log after a pass and its comparison of the
// files a pass writes, both made piece by piece: any bytes give kept lines
// and a request or none, a file holds its own bytes and not others, never a
// failure.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/runjob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzzing::bytes(data, size);
  const std::filesystem::path log = fuzzing::writeScratch("job.log", in);
  for (std::size_t keep : {std::size_t{1}, std::size_t{3}, std::size_t{300}}) {
    auto [lines, rerun] = vellumix::parseJobLog(log, keep);
    if (lines.size() > keep) std::abort();
    (void)rerun;
  }
  if (!vellumix::fileHoldsBytes(log, in)) std::abort();
  if (vellumix::fileHoldsBytes(log, std::string(in) + "x")) std::abort();
  return 0;
}
