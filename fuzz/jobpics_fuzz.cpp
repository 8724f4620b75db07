// Picture files of a job: decoding, border cropping and the colour models
// must hold on any input.  The image library is quietened and made ready
// before the first input (see quietImageLibrary), with leak checking on.
#include "fuzzing.h"
#include "vellumix/job/jobpics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::quietImageLibrary();
  auto img = vellumix::decodeImage(std::string(fuzzing::bytes(data, size)));
  if (!img || static_cast<long long>(img->width) * img->height > 4'000'000) return 0;
  vellumix::Image cut = vellumix::cropBorder(*img);
  vellumix::Image cmyk = vellumix::convertImage(cut, vellumix::Image::Model::CMYK);
  vellumix::cmytocmyk(cmyk);
  (void)vellumix::convertImage(cmyk, vellumix::Image::Model::RGB);
  return 0;
}
