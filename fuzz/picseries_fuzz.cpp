// The series table ("picSeries.json"): read, then its codes used to find
// series ids in a few file names.
#include "fuzzing.h"
#include "vellumix/editors/picseries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    auto series = vellumix::parsePicSeries(fuzzing::bytes(data, size), "fuzz");
    for (const char* name : {"va00001.jpg", "pics/_VP12345c.TIF", "a.b.c", ""}) {
      (void)vellumix::findSeriesId(name, series.pictureSeriesCodes);
      (void)vellumix::findSeriesId(name, series.autoCreditSeriesCodes);
    }
  });
  return 0;
}
