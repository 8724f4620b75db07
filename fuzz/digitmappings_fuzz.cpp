// The file names of a project's mapping folder (one per line, in folder
// order) made into the digit-mapping list, then the list refilled from
// itself as the window does when a project is opened again.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzzing.h"
#include "vellumix/windowlogic/viewlists.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> names;
  std::string_view text = fuzzing::bytes(data, size);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    names.emplace_back(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  const auto rows = vellumix::digitRows({}, names);
  const auto again = vellumix::digitRows(rows, names);
  std::set<std::string> own;
  for (std::size_t i = vellumix::allDigits().size(); i < rows.size(); ++i)
    if (rows[i].first.empty() || !own.insert(rows[i].first).second) std::abort();  // each own name once
  if (again != rows) std::abort();
  return 0;
}
