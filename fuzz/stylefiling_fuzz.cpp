// The Styles page's readers of outside text: a stylesheet's Name value filed
// into its category and shown as a row, the marker typed in the marker
// dialog, the search entry's text, and the help link of what was typed.
// The input's first line is the marker, the rest the Name (or typed text).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzing.h"
#include "vellumix/editors/stylefiling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string in(fuzzing::bytes(data, size));
  auto nl = in.find('\n');
  std::string marker = in.substr(0, nl);
  std::string name = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  fuzzing::expectErrors([&] {
    (void)vellumix::categoryOfName(name, marker);
    (void)vellumix::displayName(marker, name);
    std::string typed = vellumix::cleanMarkerInput(marker);
    if (typed.find('\\') != std::string::npos) {
      std::fprintf(stderr, "A typed marker kept a backslash: %s\n", typed.c_str());
      std::abort();
    }
    (void)vellumix::nameWithMarker(name, typed);
    std::string key = vellumix::searchKey(name);
    (void)vellumix::rowMatches(marker, name, key);
    std::vector<vellumix::StyleNode> level;
    vellumix::triefit(level, typed);
    vellumix::triefit(level, typed + "1");
    (void)vellumix::helpLink(typed, name, "fr", false, {"https://docs.example.org/", "https://m.example.org/", "t.example"});
  });
  return 0;
}
