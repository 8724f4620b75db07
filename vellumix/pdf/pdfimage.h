// One image object of a PDF decoded into 8-bit samples, its colour
// conversions, and the new image object made from the converted samples.
//
// Decoding undoes the filters (Flate and the other generic ones through
// qpdf, JPEG through libjpeg, JPEG 2000 through OpenJPEG), expands 1, 2, 4
// and 16 bit samples to 8 bits, applies /Decode, and resolves palette and
// calibrated spaces, so that `samples` always hold device grey, RGB or CMYK
// values (0 no light / no ink as the space reads them).  The new object keeps
// /SMask, /Mask (a colour-key mask becomes a soft mask), /Intent and
// /Interpolate, and stays lossless when the original was: only a JPEG source
// is written as JPEG again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace vellumix {

enum class PixelLayout { Gray, RGB, CMYK, Lab, Indexed, Unknown };

// The layout a colour space gives its samples (Indexed and ICCBased resolved
// to their base; a name unknown holds "rgb" → RGB, else CMYK).
PixelLayout layoutOf(QPDFObjectHandle colourspace);

class PDFImage {
 public:
  // Decodes `image` (an image XObject, or an inline image made into a stream
  // of the same keys).  Never throws: an image that cannot be decoded, an
  // image mask, and an unsupported kind give `ok()` false and stay unchanged.
  explicit PDFImage(QPDFObjectHandle image);

  bool ok() const { return ok_; }
  // Why the image was not decoded (empty when it was).
  const std::string& problem() const { return problem_; }
  PixelLayout layout() const { return layout_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool lossy() const { return lossy_; }
  const std::vector<std::uint8_t>& samples() const { return samples_; }

  // Conversions; each changes the samples and the colour space.
  bool rgb_black();          // an all-grey RGB image becomes grey
  void rgb_cmyk();           // RGB to CMYK
  bool cmyk_black();         // a CMYK image without colour becomes grey
  void to_gray();            // any colour to its luma
  void cmyk_rgb();           // CMYK to RGB
  // Largest saturation and value of pixels whose hue lies within `hrange` of
  // `hue`; no value when none does.
  std::optional<std::pair<double, double>> analyse(double hue, double hrange) const;
  // Splits into black ink and spot tint (two samples a pixel) when a pixel is
  // near the spot's hue; else makes a grey image.  True when the spot is used.
  bool duotone(bool hashue, double spotH, double spotS, double spotV, double hrange,
               QPDFObjectHandle spotcspace);

  // The colour space the new object will name (a device name unless set).
  void setColourSpace(QPDFObjectHandle cs) { colourspace_ = cs; }

  // A new image stream in `qpdf` holding the current samples.
  QPDFObjectHandle asXobj(QPDF& qpdf) const;

 private:
  void decode(QPDFObjectHandle image);
  void setSamples(std::vector<std::uint8_t> s, PixelLayout l);
  bool ok_ = false;
  std::string problem_;
  mutable QPDFObjectHandle original_;
  QPDFObjectHandle colourspace_;
  PixelLayout layout_ = PixelLayout::Unknown;
  int width_ = 0, height_ = 0;
  int channels_ = 0;     // of layout_, 2 after duotone
  bool lossy_ = false;   // the source was JPEG or JPEG 2000
  std::vector<std::uint8_t> samples_;
  std::vector<std::uint8_t> keyMask_;  // opacity from a colour-key /Mask
};

// Bytes of a JPEG file with the given 8-bit samples (1, 3 or 4 channels).
std::string encodeJpeg(const std::vector<std::uint8_t>& samples, int width, int height, int channels, int quality = 75);

}  // namespace vellumix
