// The settings search over typed text: a query, lower-cased as the window
// does, scored against an index of setting names and tooltips; the result
// list must hold each widget once, only widgets with a display name, and at
// least one row.
#include <cstdlib>
#include <set>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/windowlogic/settingsearch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    static const std::vector<vellumix::SearchIndexEntry> index = {
        {"top margin", {"s_topmargin", 4}},
        {"the margin above the margin line", {"s_headerposition", 1}},
        {"mirror odd and even pages", {"c_mirrorpages", 4}},
        {"réglage é\xcc\x81", {"c_accents", 4}},
        {"", {"c_empty", 1}},
    };
    static const std::map<std::string, std::string, std::less<>> names = {
        {"s_topmargin", "Top margin"}, {"c_mirrorpages", "Mirror"}, {"c_accents", "Accents"}, {"c_empty", "Empty"}};
    const std::string query = markweft::lower(text);
    auto found = vellumix::searchSettings(query, index, names);
    std::set<std::string> once(found.begin(), found.end());
    if (once.size() != found.size()) std::abort();
    for (const auto& id : found)
      if (!names.contains(id)) std::abort();
    if (vellumix::findRows(found, names, "none").empty()) std::abort();
    if (vellumix::countOccurrences(query, query) != 1 && !query.empty()) std::abort();
  });
  return 0;
}
