// Merge configuration files ("merge-<sync>.cfg"): read for a primary and a
// secondary column, with and without a variety and column sections; the
// scores must be numbers, and a default file written with the flags the
// input set must read back without changing them.
#include <cmath>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/textprep/usfmerge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  const struct {
    std::optional<std::string> colkey;
    std::string variety;
  } readers[] = {{"L", ""}, {"R", "x"}, {std::nullopt, ""}};
  for (const auto& r : readers) {
    fuzzing::expectErrors([&] {
      vellumix::MergeFlags flags = vellumix::MergeFlags::defaults();
      auto scores = vellumix::ReadSyncPointsText(text, "fuzz", r.colkey, r.variety, "Default", flags);
      if (scores.size() != vellumix::chunkTypeCount - 1) std::abort();
      const std::string written =
          vellumix::SyncPointsText(r.variety, "Default", vellumix::SyncMode::Verse, "verse", flags);
      vellumix::MergeFlags again = flags;
      auto back = vellumix::ReadSyncPointsText(written, "written", r.colkey, r.variety, "Default", again);
      if (!(again == flags)) std::abort();
      if (back.at(vellumix::ChunkType::VERSE) != 51) std::abort();
    });
  }
  fuzzing::expectErrors([&] {
    vellumix::MergeFlags flags;
    (void)vellumix::ReadSyncPoints(fuzzing::writeScratch("merge-normal.cfg", text), "R", "", "Default", flags);
  });
  return 0;
}
