// The window's UI definition as the window reads it: rewritten in memory,
// and the rewritten text read again, which must give the same text and the
// same collected ids; with a notebook's page contents moved apart, read
// again without an error.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/windowlogic/uidef.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    vellumix::UiRewriteOptions opts;
    opts.translate = [](std::string_view s) { return std::string(s); };
    opts.codeFolder = "/code";
    auto def = vellumix::rewriteUiDefinition(text, opts);
    for (const auto& s : def.signals) (void)vellumix::routeHandler(s.handler);
    auto again = vellumix::rewriteUiDefinition(def.xml, opts);
    if (again.allControls != def.allControls || again.radios != def.radios || again.finddata != def.finddata)
      std::abort();
    // With the pages of a notebook moved apart, the text stays well formed.
    opts.detachPagesOf = "nbk_Main";
    auto apart = vellumix::rewriteUiDefinition(text, opts);
    (void)vellumix::rewriteUiDefinition(apart.xml, {});
  });
  return 0;
}
