// INI files (configuration and settings): read, written back, and the
// written text read again, which must give the same sections and options.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/model/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    const auto doc = vellumix::IniDocument::parse(text, "fuzz");
    for (const auto& name : doc.sections()) {
      for (const auto& opt : doc.options(name)) (void)doc.get(name, opt);
    }
    const auto again = vellumix::IniDocument::parse(doc.write(), "written");
    // DEFAULT is never written, so the sections' own options are what must
    // come back.
    if (again.sections() != doc.sections()) std::abort();
    for (const auto& name : doc.sections()) {
      if (!(*again.section(name) == *doc.section(name))) std::abort();
    }
  });
  fuzzing::expectErrors([&] { (void)vellumix::IniDocument::read(fuzzing::writeScratch("fuzz.cfg", text)); });
  return 0;
}
