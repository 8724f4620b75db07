/*
 * Decodes a PDF image into 8-bit samples, changes their colours and writes them back as a new
 * image stream. The constructor runs `decode`, which chooses JPEG, JPEG 2000 or plain samples by
 * the filter, applies /Decode, palette and calibration, and stores the result through
 * `setSamples`. The colour methods then work on that one buffer, whose layout, channel count and
 * colour space must change together. Standard exceptions do not leave the constructor: a failure
 * ends as text in `problem_`. `asXobj` comes last and joins the current samples with entries kept
 * from the original dictionary.
 */
#include "vellumix/pdf/pdfimage.h"

#include <jpeglib.h>
#include <openjpeg.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <iostream>

#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/services/picturebounds.h"
#include "vellumix/services/lazylib.h"

namespace vellumix {

namespace {

// Bytes per pixel in the sample buffer. Indexed counts 1 because its sample is a palette number.
// Unknown gives 0, so `decode` rules it out before sizing plain sample data with this.
int channelsOf(PixelLayout l) {
  switch (l) {
    case PixelLayout::Gray: return 1;
    case PixelLayout::RGB: return 3;
    case PixelLayout::Lab: return 3;
    case PixelLayout::CMYK: return 4;
    case PixelLayout::Indexed: return 1;
    case PixelLayout::Unknown: return 0;
  }
  return 0;
}

// setSamples is called here with Gray, RGB or CMYK only, so in practice the default branch stands
// for RGB.
const char* deviceName(PixelLayout l) {
  switch (l) {
    case PixelLayout::Gray: return "/DeviceGray";
    case PixelLayout::CMYK: return "/DeviceCMYK";
    default: return "/DeviceRGB";
  }
}

std::string lower(std::string s) {
  // tolower is undefined for negative arguments, which a plain char above 127 can be; hence the
  // cast to unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Clamping comes before the cast, since converting a double that does not fit is undefined. Adding
// 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
std::uint8_t to8(double v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

// --- JPEG -------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg holds a pointer to `mgr` alone, and `jpegFail` casts it
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to the setjmp in decodeJpeg or encodeJpeg, whose frame must still be active.
void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Decodes a JPEG file; returns channels (0 on failure).  `adobe` tells
// whether the file carries Adobe's marker (inverted CMYK).
int decodeJpeg(const std::string& data, std::vector<std::uint8_t>& out, int& w, int& h, bool& adobe) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  // A libjpeg error lands here. longjmp runs no destructors, so no local object that owns memory
  // may be created between this line and the last libjpeg call. `out`, `w` and `h` may already be
  // filled when 0 is returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg converts YCCK to CMYK but not to RGB, so four-channel files stay CMYK. Whatever is
  // neither that nor greyscale is requested as RGB, which leaves 1, 3 or 4 channels.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
    cinfo.out_color_space = JCS_CMYK;
  else if (cinfo.jpeg_color_space == JCS_GRAYSCALE)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else
    cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  w = static_cast<int>(cinfo.output_width);
  h = static_cast<int>(cinfo.output_height);
  int n = cinfo.output_components;
  out.assign(static_cast<std::size_t>(w) * h * n, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + static_cast<std::size_t>(cinfo.output_scanline) * w * n;
    // The call advances output_scanline itself; that places the next row and ends the loop.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  adobe = cinfo.saw_Adobe_marker;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return n;
}

// --- JPEG 2000 --------------------------------------------------------------

struct MemReader {
  // Borrowed, so the string must outlive the stream. `pos` never passes its size, because the
  // read, skip and seek functions each check it; the unsigned difference of size and `pos`
  // therefore cannot wrap.
  const std::string* data;
  std::size_t pos = 0;
};

OPJ_SIZE_T jpxRead(void* buf, OPJ_SIZE_T n, void* user) {
  auto* r = static_cast<MemReader*>(user);
  // OpenJPEG takes -1, not 0, as the end of the data.
  if (r->pos >= r->data->size()) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min<OPJ_SIZE_T>(n, r->data->size() - r->pos);
  std::memcpy(buf, r->data->data() + r->pos, n);
  r->pos += n;
  return n;
}

OPJ_OFF_T jpxSkip(OPJ_OFF_T n, void* user) {
  auto* r = static_cast<MemReader*>(user);
  if (n < 0 || static_cast<std::size_t>(n) > r->data->size() - r->pos) return -1;
  r->pos += static_cast<std::size_t>(n);
  return n;
}

OPJ_BOOL jpxSeek(OPJ_OFF_T n, void* user) {
  auto* r = static_cast<MemReader*>(user);
  if (n < 0 || static_cast<std::size_t>(n) > r->data->size()) return OPJ_FALSE;
  r->pos = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}

// Returns 1, 3 or 4 channels, or 0 on failure, as decodeJpeg does. A bare codestream, known by its
// first bytes FF 4F, needs another codec than one wrapped in a JP2 file.
int decodeJpx(const std::string& data, std::vector<std::uint8_t>& out, int& w, int& h) {
  if (data.size() < 12) return 0;
  bool codestream = static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0x4F;
  opj_codec_t* codec = VX_OPENJP2(opj_create_decompress)(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_dparameters_t params;
  VX_OPENJP2(opj_set_default_decoder_parameters)(&params);
  opj_image_t* image = nullptr;
  MemReader reader{&data};
  opj_stream_t* stream = VX_OPENJP2(opj_stream_create)(1 << 16, OPJ_TRUE);
  VX_OPENJP2(opj_stream_set_user_data)(stream, &reader, nullptr);
  // OpenJPEG works out how many bytes are left from this length. The null in the call above means
  // there is nothing to free: the reader lives on this stack frame.
  VX_OPENJP2(opj_stream_set_user_data_length)(stream, data.size());
  VX_OPENJP2(opj_stream_set_read_function)(stream, jpxRead);
  VX_OPENJP2(opj_stream_set_skip_function)(stream, jpxSkip);
  VX_OPENJP2(opj_stream_set_seek_function)(stream, jpxSeek);
  int n = 0;
  // The order is fixed: the header read creates `image`, which decoding then fills. The first step
  // that fails leaves `n` at 0, and the clean-up below still runs.
  if (VX_OPENJP2(opj_setup_decoder)(codec, &params) && VX_OPENJP2(opj_read_header)(stream, codec, &image) &&
      VX_OPENJP2(opj_decode)(codec, stream, image) && VX_OPENJP2(opj_end_decompress)(codec, stream) && image->numcomps >= 1) {
    n = std::min<int>(static_cast<int>(image->numcomps), 4);
    if (n == 2) n = 1;  // grey with alpha: the alpha is dropped
    w = static_cast<int>(image->comps[0].w);
    h = static_cast<int>(image->comps[0].h);
    // The loops below use one width and height for all components, so a subsampled component would
    // be read past its end. Such an image is refused; setting `n` to 0 also ends this loop.
    for (int c = 0; c < n; ++c)
      if (static_cast<int>(image->comps[c].w) != w || static_cast<int>(image->comps[c].h) != h) n = 0;
    if (n) {
      out.assign(static_cast<std::size_t>(w) * h * n, 0);
      for (int c = 0; c < n; ++c) {
        const auto& comp = image->comps[c];
        // Stretches any depth to 0..255: with 12 bits the factor is 255 / 4095, so sample 4095
        // becomes 255.
        double scale = 255.0 / ((1u << std::min<OPJ_UINT32>(comp.prec, 31)) - 1);
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
          // Signed samples are moved up to start at 0: with 8 bits, -128 becomes 0 and 127 becomes
          // 255.
          double v = comp.data[i] + (comp.sgnd ? (1 << (comp.prec - 1)) : 0);
          out[i * n + c] = static_cast<std::uint8_t>(std::clamp(v * scale + 0.5, 0.0, 255.0));
        }
      }
    }
  }
  if (image) VX_OPENJP2(opj_image_destroy)(image);
  VX_OPENJP2(opj_stream_destroy)(stream);
  VX_OPENJP2(opj_destroy_codec)(codec);
  return n;
}

// --- calibrated spaces --------------------------------------------------------

const double xyz2rgb[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                              {-0.969266, 1.8760108, 0.041556},
                              {0.0556434, -0.2040259, 1.0572252}};

// Linear light to the sRGB curve. The clamp comes first because pow of a negative base with this
// exponent is not a number. Linear 0.5 gives about 0.7354, which to8 makes 188.
double srgbEncode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The fallback also sets the expected length: an array of another length is ignored as a whole,
// while a single entry that is no number counts as 0.
std::vector<double> numbers(QPDFObjectHandle a, std::vector<double> fallback) {
  if (!a.isArray()) return fallback;
  std::vector<double> v;
  for (auto& x : a.getArrayAsVector()) v.push_back(x.isNumber() ? x.getNumericValue() : 0);
  return v.size() == fallback.size() ? v : fallback;
}

// Converts calibrated samples (CalRGB or CalGray) to device RGB in place.
void calibratedToRgb(QPDFObjectHandle params, bool gray, std::vector<std::uint8_t>& s) {
  auto white = numbers(params.getKey("/WhitePoint"), {0.9505, 1.0, 1.089});
  // Scales each of X, Y and Z so that the file's white lands on the white of sRGB (0.9505, 1,
  // 1.089). The lower bound keeps a zero in /WhitePoint from dividing by zero.
  double adapt[3] = {0.9505 / std::max(white[0], 1e-6), 1.0 / std::max(white[1], 1e-6),
                     1.089 / std::max(white[2], 1e-6)};
  std::vector<double> gamma =
      gray ? std::vector<double>{params.getKey("/Gamma").isNumber() ? params.getKey("/Gamma").getNumericValue() : 1.0}
           : numbers(params.getKey("/Gamma"), {1, 1, 1});
  auto m = numbers(params.getKey("/Matrix"), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  std::size_t pixels = gray ? s.size() : s.size() / 3;
  std::vector<std::uint8_t> out(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    double xyz[3];
    if (gray) {
      double a = std::pow(s[p] / 255.0, gamma[0]);
      // Grey is a fraction of the white point, so after the scaling below it comes out neutral:
      // sample 255 gives the sRGB white and thus 255 in all three channels.
      for (int c = 0; c < 3; ++c) xyz[c] = white[c] * a;
    } else {
      double abc[3];
      for (int c = 0; c < 3; ++c) abc[c] = std::pow(s[p * 3 + c] / 255.0, gamma[c]);
      // /Matrix lists X, Y, Z for the first component, then for the second and the third, so the
      // factors of one output value lie three entries apart.
      for (int c = 0; c < 3; ++c) xyz[c] = m[c] * abc[0] + m[3 + c] * abc[1] + m[6 + c] * abc[2];
    }
    for (int c = 0; c < 3; ++c) xyz[c] *= adapt[c];
    for (int r = 0; r < 3; ++r)
      out[p * 3 + r] = to8(srgbEncode(xyz2rgb[r][0] * xyz[0] + xyz2rgb[r][1] * xyz[1] + xyz2rgb[r][2] * xyz[2]));
  }
  // CalGray input leaves three times as long as it came. Callers must follow with setSamples for
  // RGB, or the layout and channel count no longer fit the buffer.
  s = std::move(out);
}

// A one-element array counts as the plain name. A chain ending in an image codec gets a "+", so
// [/FlateDecode /DCTDecode] gives "/DCTDecode+", which `decode` refuses. Other chains and a
// missing filter give an empty string and go on to streamData.
std::string filterName(QPDFObjectHandle f) {
  if (f.isName()) return f.getName();
  if (f.isArray() && f.getArrayNItems() == 1 && f.getArrayItem(0).isName()) return f.getArrayItem(0).getName();
  if (f.isArray() && f.getArrayNItems() > 1) {
    auto last = f.getArrayItem(f.getArrayNItems() - 1);
    if (last.isName() && (last.getName() == "/DCTDecode" || last.getName() == "/JPXDecode" ||
                          last.getName() == "/CCITTFaxDecode" || last.getName() == "/JBIG2Decode"))
      return last.getName() + "+";
  }
  return {};
}

}  // namespace

// Judges by the family name alone, whether the space is a name or an array. Calibrated spaces
// count as their device counterparts here; `decode` looks at the array again to apply the
// calibration.
PixelLayout layoutOf(QPDFObjectHandle cs) {
  std::string family;
  if (cs.isName()) family = cs.getName();
  else if (cs.isArray() && cs.getArrayNItems() > 0 && cs.getArrayItem(0).isName())
    family = cs.getArrayItem(0).getName();
  else
    return PixelLayout::Unknown;
  if (family == "/DeviceRGB" || family == "/DefaultRGB" || family == "/CalRGB" || family == "/RGB")
    return PixelLayout::RGB;
  if (family == "/DeviceCMYK" || family == "/DefaultCMYK" || family == "/CalCMYK" || family == "/CMYK")
    return PixelLayout::CMYK;
  if (family == "/DeviceGray" || family == "/DefaultGray" || family == "/CalGray" || family == "/G")
    return PixelLayout::Gray;
  if (family == "/Lab") return PixelLayout::Lab;
  if (family == "/Indexed" || family == "/I") return PixelLayout::Indexed;
  // An ICC profile is not read: the component count /N in its stream dictionary decides. A missing
  // stream, or a count other than 1, 3 or 4, gives Unknown.
  if (family == "/ICCBased") {
    auto icc = cs.getArrayNItems() > 1 ? cs.getArrayItem(1) : QPDFObjectHandle::newNull();
    auto n = icc.isStream() ? icc.getDict().getKey("/N") : QPDFObjectHandle::newNull();
    int comps = n.isInteger() ? n.getIntValueAsInt() : 0;
    return comps == 1 ? PixelLayout::Gray : comps == 3 ? PixelLayout::RGB : comps == 4 ? PixelLayout::CMYK
                                                                                  : PixelLayout::Unknown;
  }
  if (family == "/Separation" || family == "/DeviceN" || family == "/Pattern") return PixelLayout::Unknown;
  // Any other name is sorted by its spelling: "/MyRGB" contains "rgb" once lowered and counts as
  // RGB, while a name without it counts as CMYK.
  return lower(family).find("rgb") != std::string::npos ? PixelLayout::RGB : PixelLayout::CMYK;
}

// The original handle is kept because asXobj takes the mask and other entries from it. An
// exception thrown while decoding becomes `problem_`, so callers have to look at `ok_`.
PDFImage::PDFImage(QPDFObjectHandle image) : original_(image) {
  try {
    decode(image);
  } catch (const std::exception& e) {
    ok_ = false;
    problem_ = e.what();
  }
}

// Changes samples, layout, channel count and colour space in one step. `s` is taken by value, so
// handing over samples_ itself with std::move works: the data pass through the parameter and back.
void PDFImage::setSamples(std::vector<std::uint8_t> s, PixelLayout l) {
  samples_ = std::move(s);
  layout_ = l;
  channels_ = channelsOf(l);
  colourspace_ = QPDFObjectHandle::newName(deviceName(l));
}

// Each early return leaves a reason in `problem_`; `ok_` becomes true only at the two ends, after
// samples and layout are complete. The checks run from cheap to costly: dictionary entries first,
// then the data.
void PDFImage::decode(QPDFObjectHandle image) {
  auto dict = image.getDict();
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) {
    problem_ = "an image mask has no colour";
    return;
  }
  auto w = dict.getKey("/Width"), h = dict.getKey("/Height");
  // With each side at most 100000, both fit an int and their product, at most 10^10, fits the
  // 64-bit arithmetic below.
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0 ||
      w.getIntValue() > 100000 || h.getIntValue() > 100000) {
    problem_ = "the image has no usable size";
    return;
  }
  // Refused from its dictionary, before its data are decoded.
  if (static_cast<std::uint64_t>(w.getIntValue()) * static_cast<std::uint64_t>(h.getIntValue()) > MaxPicturePixels) {
    problem_ = "the image of " + std::to_string(w.getIntValue()) + " x " + std::to_string(h.getIntValue()) +
               " pixels is larger than a page can use (at most " + std::to_string(MaxPicturePixels / 1000000) +
               " million pixels)";
    return;
  }
  width_ = w.getIntValueAsInt();
  height_ = h.getIntValueAsInt();
  std::size_t pixels = static_cast<std::size_t>(width_) * height_;
  auto cs = dict.getKey("/ColorSpace");
  PixelLayout declared = layoutOf(cs);
  std::string filter = filterName(dict.getKey("/Filter"));
  auto decodeArr = dict.getKey("/Decode");

  if (filter == "/CCITTFaxDecode" || filter == "/JBIG2Decode" || (!filter.empty() && filter.back() == '+')) {
    problem_ = filter == "/CCITTFaxDecode" ? "No CCITTFaxDecode support yet" : "unsupported image filter";
    return;
  }
  if (filter == "/DCTDecode" || filter == "/JPXDecode") {
    std::vector<std::uint8_t> px;
    int iw = 0, ih = 0, n;
    bool adobe = false;
    // The stored bytes are wanted here, since the image codec is undone by the decoders above and
    // not by qpdf.
    std::string data = rawStreamData(image);
    n = filter == "/DCTDecode" ? decodeJpeg(data, px, iw, ih, adobe) : decodeJpx(data, px, iw, ih);
    // asXobj writes the width and height of the dictionary, so data of another size would no
    // longer match them.
    if (n == 0 || iw != width_ || ih != height_) {
      problem_ = "the image data cannot be decoded";
      return;
    }
    lossy_ = true;
    // The decoded channel count decides the layout; of the declared space only Lab and the
    // calibrated ones still matter.
    PixelLayout l = n == 1 ? PixelLayout::Gray : n == 3 ? PixelLayout::RGB : PixelLayout::CMYK;
    if (n == 3 && declared == PixelLayout::Lab) {
      problem_ = "Lab images stay as they are";
      return;
    }
    bool decodeGiven = decodeArr.isArray() && static_cast<int>(decodeArr.getArrayNItems()) == 2 * n;
    // Adobe's CMYK files store inverted values, so 255 becomes 0. A /Decode array such as [1 0 1 0
    // 1 0 1 0] already states the inversion, and doing both would cancel it out.
    if (n == 4 && adobe && !decodeGiven)
      for (auto& v : px) v = static_cast<std::uint8_t>(255 - v);
    if (decodeGiven) {
      auto d = numbers(decodeArr, std::vector<double>(2 * n, 0));
      for (std::size_t i = 0; i < px.size(); ++i) {
        int c = static_cast<int>(i % n);
        px[i] = to8(d[2 * c] + px[i] / 255.0 * (d[2 * c + 1] - d[2 * c]));
      }
    }
    setSamples(std::move(px), l);
    if (cs.isArray() && cs.getArrayNItems() > 0 && cs.getArrayItem(0).isName() &&
        (cs.getArrayItem(0).getName() == "/CalRGB" || cs.getArrayItem(0).getName() == "/CalGray") &&
        cs.getArrayNItems() > 1) {
      bool gray = l == PixelLayout::Gray;
      calibratedToRgb(cs.getArrayItem(1), gray, samples_);
      // The samples are three per pixel now, for CalGray as well, so the layout has to be set
      // again.
      setSamples(std::move(samples_), PixelLayout::RGB);
    }
    ok_ = true;
    return;
  }
  // An array passes whatever it names, because filterName gives an empty string for longer chains.
  // If qpdf cannot undo one of its filters, streamData throws and the constructor records the
  // message.
  if (!filter.empty() && filter != "/FlateDecode" && filter != "/LZWDecode" && filter != "/ASCIIHexDecode" &&
      filter != "/ASCII85Decode" && filter != "/RunLengthDecode" && filter != "/Fl" && filter != "/AHx" &&
      filter != "/A85" && filter != "/LZW" && filter != "/RL" && !dict.getKey("/Filter").isArray()) {
    problem_ = "unsupported image filter";
    return;
  }
  if (declared == PixelLayout::Unknown || declared == PixelLayout::Lab) {
    problem_ = "the image's colour space stays as it is";
    return;
  }
  auto bpcObj = dict.getKey("/BitsPerComponent");
  int bpc = bpcObj.isInteger() ? bpcObj.getIntValueAsInt() : 8;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    problem_ = "unsupported sample depth";
    return;
  }
  std::string data = streamData(image);
  int n = channelsOf(declared);
  // Rows start on a byte boundary: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes, the last 6 bits
  // being padding.
  std::size_t rowBytes = (static_cast<std::size_t>(width_) * n * bpc + 7) / 8;
  if (data.size() < rowBytes * height_) {
    problem_ = "the image data are too short";
    return;
  }
  // The largest raw sample, 15 at 4 bits. The default /Decode for Indexed runs from 0 to this
  // value, which leaves palette numbers unchanged.
  double maxv = static_cast<double>((1u << bpc) - 1);
  std::vector<double> d;
  if (declared == PixelLayout::Indexed)
    d = numbers(decodeArr, {0, maxv});
  else {
    d.clear();
    for (int c = 0; c < n; ++c) {
      d.push_back(0.0);
      d.push_back(1.0);
    }
    d = numbers(decodeArr, d);
  }
  // Colour-key mask: ranges of raw sample values that are not painted.
  auto mask = dict.getKey("/Mask");
  std::vector<long long> key;
  if (mask.isArray() && static_cast<int>(mask.getArrayNItems()) == 2 * n)
    for (auto& x : mask.getArrayAsVector()) key.push_back(x.isInteger() ? x.getIntValue() : 0);
  // 255 means painted. The mask stays empty without colour-key ranges, and asXobj relies on that
  // to tell the cases apart.
  if (!key.empty()) keyMask_.assign(pixels, 255);

  std::vector<std::uint8_t> raw(pixels * n);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* row = bytes + rowBytes * y;
    for (int x = 0; x < width_; ++x) {
      // Starts as masked and is cleared by the first component outside its range, so a pixel is
      // left unpainted only when all its components match.
      bool masked = !key.empty();
      for (int c = 0; c < n; ++c) {
        std::size_t idx = static_cast<std::size_t>(x) * n + c;
        unsigned v;
        if (bpc == 8) v = row[idx];
        else if (bpc == 16) v = (row[idx * 2] << 8) | row[idx * 2 + 1];
        else {
          std::size_t bit = idx * bpc;
          // Samples are packed from the high bit down. At 4 bits, sample 2 starts at bit 8 and is
          // shifted by 4, the upper half of byte 1; sample 3 starts at bit 12 and is shifted by 0,
          // the lower half.
          v = (row[bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
        }
        // Compares the raw value, before /Decode and before the palette, as the key ranges are
        // given in those units.
        if (masked && (static_cast<long long>(v) < key[2 * c] || static_cast<long long>(v) > key[2 * c + 1]))
          masked = false;
        // Maps 0..maxv onto the /Decode range. A 4-bit sample 3 gives 3 / 15 = 0.2 with [0 1],
        // stored as 51, and 0.8 with [1 0], stored as 204.
        double val = d[2 * c] + v * (d[2 * c + 1] - d[2 * c]) / maxv;
        std::size_t out = (static_cast<std::size_t>(y) * width_ + x) * n + c;
        // A palette number is kept as a number and not scaled to 0..255, since it is used as an
        // index below.
        raw[out] = declared == PixelLayout::Indexed ? static_cast<std::uint8_t>(std::clamp(std::lround(val), 0L, 255L))
                                                    : to8(val);
      }
      if (masked) keyMask_[static_cast<std::size_t>(y) * width_ + x] = 0;
    }
  }
  if (declared == PixelLayout::Indexed) {
    if (cs.getArrayNItems() < 4) {
      problem_ = "the palette is incomplete";
      return;
    }
    auto base = cs.getArrayItem(1);
    PixelLayout bl = layoutOf(base);
    int bn = channelsOf(bl);
    if (bl == PixelLayout::Unknown || bl == PixelLayout::Lab || bl == PixelLayout::Indexed) {
      problem_ = "the palette's base space stays as it is";
      return;
    }
    auto lookup = cs.getArrayItem(3);
    std::string table = lookup.isStream() ? streamData(lookup) : lookup.isString() ? lookup.getStringValue() : "";
    std::vector<std::uint8_t> px(pixels * bn, 0);
    for (std::size_t p = 0; p < pixels; ++p)
      for (int c = 0; c < bn; ++c) {
        // Palette entries lie one after another: with an RGB base, number 2 uses bytes 6 to 8. A
        // number beyond the table gives 0 instead of reading past its end.
        std::size_t at = static_cast<std::size_t>(raw[p]) * bn + c;
        px[p * bn + c] = at < table.size() ? static_cast<std::uint8_t>(table[at]) : 0;
      }
    setSamples(std::move(px), bl);
    if (base.isArray() && base.getArrayNItems() > 1 && base.getArrayItem(0).isName() &&
        (base.getArrayItem(0).getName() == "/CalRGB" || base.getArrayItem(0).getName() == "/CalGray")) {
      calibratedToRgb(base.getArrayItem(1), bl == PixelLayout::Gray, samples_);
      setSamples(std::move(samples_), PixelLayout::RGB);
    }
  } else {
    setSamples(std::move(raw), declared);
    if (cs.isArray() && cs.getArrayNItems() > 1 && cs.getArrayItem(0).isName() &&
        (cs.getArrayItem(0).getName() == "/CalRGB" || cs.getArrayItem(0).getName() == "/CalGray")) {
      calibratedToRgb(cs.getArrayItem(1), declared == PixelLayout::Gray, samples_);
      setSamples(std::move(samples_), PixelLayout::RGB);
    }
  }
  ok_ = true;
}

// Turns an RGB image to grey only if every pixel is neutral within 2 levels; one coloured pixel
// leaves it untouched. The blue value becomes the grey: (100, 102, 99) passes with differences 2
// and 1 and gives 99.
bool PDFImage::rgb_black() {
  if (layout_ != PixelLayout::RGB) return false;
  for (std::size_t i = 0; i + 2 < samples_.size(); i += 3)
    if (std::abs(samples_[i] - samples_[i + 1]) > 2 || std::abs(samples_[i] - samples_[i + 2]) > 2) return false;
  std::vector<std::uint8_t> g(samples_.size() / 3);
  for (std::size_t p = 0; p < g.size(); ++p) g[p] = samples_[p * 3 + 2];
  setSamples(std::move(g), PixelLayout::Gray);
  return true;
}

void PDFImage::rgb_cmyk() {
  if (layout_ != PixelLayout::RGB) return;
  std::size_t pixels = samples_.size() / 3;
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t p = 0; p < pixels; ++p) {
    double r = samples_[p * 3] / 255.0, g = samples_[p * 3 + 1] / 255.0, b = samples_[p * 3 + 2] / 255.0;
    double o = std::max({r, g, b});
    // Almost black pixels get black ink only; their other three inks stay 0 from the vector's
    // construction.
    if (o > 0.01) {
      // Black takes what the brightest channel lacks, and the other inks the distance to that
      // channel. RGB (51, 102, 204) has o = 0.8 and gives 191, 127, 0 and black 51.
      out[p * 4] = to8((o - r) / (o + 0.001));
      out[p * 4 + 1] = to8((o - g) / (o + 0.001));
      out[p * 4 + 2] = to8((o - b) / (o + 0.001));
    }
    out[p * 4 + 3] = to8(1 - o);
  }
  setSamples(std::move(out), PixelLayout::CMYK);
}

// Accepts only images whose C, M and Y agree within 2 levels and whose K is at most 2 throughout;
// the conversion itself is left to to_gray.
bool PDFImage::cmyk_black() {
  if (layout_ != PixelLayout::CMYK) return false;
  for (std::size_t i = 0; i + 3 < samples_.size(); i += 4)
    if (std::abs(samples_[i] - samples_[i + 1]) > 2 || std::abs(samples_[i] - samples_[i + 2]) > 2 ||
        samples_[i + 3] > 2)
      return false;
  to_gray();
  return true;
}

void PDFImage::to_gray() {
  if (layout_ == PixelLayout::Gray) return;
  std::size_t pixels = samples_.size() / channels_;
  std::vector<std::uint8_t> g(pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* s = samples_.data() + p * channels_;
    if (layout_ == PixelLayout::CMYK) {
      auto rgb = cmyk_to_rgb(s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, s[3] / 255.0);
      g[p] = to8(luma(rgb[0], rgb[1], rgb[2]));
    } else {
      g[p] = to8(luma(s[0] / 255.0, s[1] / 255.0, s[2] / 255.0));
    }
  }
  setSamples(std::move(g), PixelLayout::Gray);
}

// Does nothing for other layouts. Samples (0, 255, 255, 0) become (255, 0, 0).
void PDFImage::cmyk_rgb() {
  if (layout_ != PixelLayout::CMYK) return;
  std::size_t pixels = samples_.size() / 4;
  std::vector<std::uint8_t> out(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* s = samples_.data() + p * 4;
    auto rgb = cmyk_to_rgb(s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, s[3] / 255.0);
    for (int c = 0; c < 3; ++c) out[p * 3 + c] = to8(rgb[c]);
  }
  setSamples(std::move(out), PixelLayout::RGB);
}

namespace {

bool withinHue(double h, double t, double hrange) {
  // The small term widens the range in proportion to the target, by 0.000005 for a hue of 0.5, so
  // rounding does not drop a hue lying just on the edge.
  return std::abs(h - t) <= hrange + 0.00001 * std::abs(t);
}

std::array<double, 3> pixelRgb(const std::uint8_t* s, PixelLayout l) {
  if (l == PixelLayout::CMYK) return cmyk_to_rgb(s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, s[3] / 255.0);
  if (l == PixelLayout::Gray) return {s[0] / 255.0, s[0] / 255.0, s[0] / 255.0};
  return {s[0] / 255.0, s[1] / 255.0, s[2] / 255.0};
}

}  // namespace

// Returns the highest saturation and the highest value among pixels near the hue. The two maxima
// are independent: pixels (0.9, 0.4) and (0.5, 0.8) give (0.9, 0.8), a pair no pixel has. Pixels
// without saturation are skipped, as their hue means nothing; no value comes back when nothing
// matches.
std::optional<std::pair<double, double>> PDFImage::analyse(double hue, double hrange) const {
  if (!ok_ || channels_ == 0) return std::nullopt;
  std::optional<std::pair<double, double>> best;
  for (std::size_t i = 0; i + channels_ <= samples_.size(); i += channels_) {
    auto rgb = pixelRgb(samples_.data() + i, layout_);
    auto hsv = rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
    if (hsv[1] <= 0 || !withinHue(hsv[0], hue, hrange)) continue;
    if (!best) best = std::make_pair(0.0, 0.0);
    best->first = std::max(best->first, hsv[1]);
    best->second = std::max(best->second, hsv[2]);
  }
  return best;
}

// The first pass computes hue and grey for each pixel and looks for one near the spot hue; only
// then is it decided what to build. Returns false when the image became plain grey, true when it
// became two inks in `spotcspace`.
bool PDFImage::duotone(bool hashue, double spotH, double spotS, double spotV, double hrange,
                       QPDFObjectHandle spotcspace) {
  std::size_t pixels = samples_.size() / std::max(channels_, 1);
  std::vector<std::array<double, 3>> hsv(pixels);
  std::vector<double> grey(pixels);
  bool anyNear = false;
  for (std::size_t p = 0; p < pixels; ++p) {
    auto rgb = pixelRgb(samples_.data() + p * channels_, layout_);
    hsv[p] = rgb_to_hsv(rgb[0], rgb[1], rgb[2]);
    grey[p] = luma(rgb[0], rgb[1], rgb[2]);
    if (hashue && hsv[p][1] > 0.01 && withinHue(hsv[p][0], spotH, hrange)) anyNear = true;
  }
  // Ruling out a spotS of 0 here also protects the division in the loop below.
  if (!hashue || !anyNear || spotS <= 0) {
    std::vector<std::uint8_t> g(pixels);
    for (std::size_t p = 0; p < pixels; ++p) g[p] = to8(grey[p]);
    setSamples(std::move(g), PixelLayout::Gray);
    return false;
  }
  // Two inks a pixel, amounts 0 (none) to 1 (full): black, then the spot.
  std::vector<std::uint8_t> out(pixels * 2);
  for (std::size_t p = 0; p < pixels; ++p) {
    bool near = hsv[p][1] > 0.01 && withinHue(hsv[p][0], spotH, hrange);
    // Near the spot hue, black covers what the pixel is darker than the spot. With spotS 0.8 and
    // spotV 0.9, a pixel of saturation 0.4 and value 0.7 gets black 0.2 (51) and spot 0.5 (128).
    // Other pixels get black only, 1 - grey, because samples count light and inks count cover.
    out[p * 2] = to8(near ? spotV - hsv[p][2] : 1 - grey[p]);
    out[p * 2 + 1] = to8(near ? hsv[p][1] / spotS : 0);
  }
  samples_ = std::move(out);
  // setSamples cannot be used, as it derives a device space from the layout. Unknown makes
  // rgb_black, rgb_cmyk, cmyk_black and cmyk_rgb leave the two-ink samples alone.
  layout_ = PixelLayout::Unknown;
  channels_ = 2;
  colourspace_ = spotcspace;
  return true;
}

// `samples` must hold width * height * channels bytes, rows without padding. A libjpeg error comes
// back through the setjmp and leaves as PdfError.
std::string encodeJpeg(const std::vector<std::uint8_t>& samples, int width, int height, int channels, int quality) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(mem);
    throw PdfError("JPEG encoding failed");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_CMYK;
  // Derives its settings from in_color_space, so that has to be set before; the quality comes
  // after, or the defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* row = const_cast<JSAMPROW>(samples.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(mem), size);
  jpeg_destroy_compress(&cinfo);
  // The output buffer was allocated by libjpeg but belongs to the caller; destroying the
  // compressor does not release it.
  free(mem);
  return out;
}

// Builds a new dictionary instead of changing the old one. /Decode is left out because the samples
// already have it applied. Entries taken over may refer to other objects, so `qpdf` must be the
// document the original image belongs to.
QPDFObjectHandle PDFImage::asXobj(QPDF& qpdf) const {
  auto dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width_));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height_));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/ColorSpace", colourspace_);
  auto old = original_.getDict();
  for (const char* key : {"/SMask", "/Intent", "/Interpolate", "/OC", "/Metadata", "/SMaskInData"})
    if (old.hasKey(key)) dict.replaceKey(key, old.getKey(key));
  auto mask = old.getKey("/Mask");
  // Only a stencil stream is carried over. Colour-key ranges refer to the old raw samples and
  // would be wrong for the new ones; `keyMask_` replaces them as a soft mask, unless the image
  // already had an /SMask.
  if (mask.isStream()) dict.replaceKey("/Mask", mask);
  if (!keyMask_.empty() && !old.hasKey("/SMask")) {
    auto smask = QPDFObjectHandle::newStream(&qpdf, std::string(keyMask_.begin(), keyMask_.end()));
    auto sd = smask.getDict();
    sd.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    sd.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    sd.replaceKey("/Width", QPDFObjectHandle::newInteger(width_));
    sd.replaceKey("/Height", QPDFObjectHandle::newInteger(height_));
    sd.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    sd.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dict.replaceKey("/SMask", qpdf.makeIndirectObject(smask));
  }
  std::string data(samples_.begin(), samples_.end());
  // Only images that came from a lossy codec are stored as JPEG again, and only as grey or RGB.
  // CMYK and two-ink samples stay plain, and `compress` can Flate them when the document is
  // written.
  bool jpeg = lossy_ && (channels_ == 1 || channels_ == 3);
  if (jpeg) data = encodeJpeg(samples_, width_, height_, channels_);
  auto stream = QPDFObjectHandle::newStream(&qpdf, data);
  auto sd = stream.getDict();
  for (auto& key : dict.getKeys()) sd.replaceKey(key, dict.getKey(key));
  if (jpeg) {
    // The data are already JPEG: the stream keeps them as they are.
    stream.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  }
  return qpdf.makeIndirectObject(stream);
}

}  // namespace vellumix
