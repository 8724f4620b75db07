// Picture files of a job: the header, the check that the data decode to
// their end, decoding, border cropping and the colour models must hold on
// any input (a header claiming more pixels than a page can use is never
// decoded).  The image library is quietened and made ready
// before the first input (see quietImageLibrary), with leak checking on.
#include "fuzzing.h"
#include "vellumix/job/jobpics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quietImageLibrary();
  const std::string bytes(fuzzing::bytes(data, size));
  if (auto header = vellumix::imageHeader(bytes); header && !vellumix::oversizeProblem("fuzz", *header)) {
    std::string why;
    (void)vellumix::decodesWhole(bytes, why);
  }
  auto img = vellumix::decodeImage(bytes);
  if (!img || static_cast<long long>(img->width) * img->height > 4'000'000) return 0;
  vellumix::Image cut = vellumix::cropBorder(*img);
  vellumix::Image cmyk = vellumix::convertImage(cut, vellumix::Image::Model::CMYK);
  vellumix::cmytocmyk(cmyk);
  (void)vellumix::convertImage(cmyk, vellumix::Image::Model::RGB);
  return 0;
}
