// A failed pass's log as the job reads it for the user: any log gives one
// sentence ending in a full stop and the advice lines, never a failure
// (parentheses that close more than they open, lines that are cut, bytes
// that are no UTF-8).
#include <cstdlib>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/texlog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  // The job reads the log as UTF-8, replacing what is not.
  const std::string text = markweft::decodeUtf8(fuzzing::bytes(data, size), markweft::DecodeErrorMode::Replace);
  for (std::string& l : markweft::split(text, "\n")) lines.push_back(l + "\n");
  const std::string lead = vellumix::texFailureLead(lines, "WEB");
  if (lead.empty() || lead.back() != '.') std::abort();
  (void)vellumix::parseLogLines(lines, "WEB");
  return 0;
}
