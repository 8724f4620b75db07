// The preview's custom menu entries (UIExtensions.json): read, then made
// into the paragraph menu as the preview makes it.
#include "fuzzing.h"
#include "vellumix/output/adjactions.h"
#include "vellumix/output/uiextensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    vellumix::UIExtensionsRead r = vellumix::parseUIExtensions(fuzzing::bytes(data, size));
    vellumix::adjust::ParaMenuInput in{.ref = "GEN 1.1", .marker = "p"};
    in.custom = r.entries;
    for (const auto& e : r.entries) in.triggers.push_back(e.content);
    (void)vellumix::adjust::paragraphMenu(in);
  });
  return 0;
}
