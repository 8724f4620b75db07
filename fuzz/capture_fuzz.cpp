// GUI capture files (vellumix -t): the input read as a capture archive (its
// member names checked, its events read, every settings file read), and as
// the text of events.json alone, whose events must write back and read
// again as themselves.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/windowlogic/capturefile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    vellumix::CaptureArchive archive(fuzzing::writeScratch("capture.zip", text));
    for (const auto& m : archive.members()) {
      // Checked names stay inside the project folder.
      if (m.inProject().is_absolute() || m.inProject().lexically_normal().string().starts_with("..")) std::abort();
      fuzzing::expectErrors([&] { (void)archive.read(m); });
    }
  });
  fuzzing::expectErrors([&] {
    const auto events = vellumix::parseEvents(text);
    if (vellumix::parseEvents(vellumix::writeEvents(events)) != events) std::abort();
  });
  return 0;
}
