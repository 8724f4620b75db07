/*
 * Builds tiny images of a few known pixels in memory and checks their samples, colour space and
 * kept keys after decoding or conversion. Some tests use PDFImage directly. Others put the image
 * on a page and run the whole document through fixpdffile, so they also depend on page resources
 * and content being found. Expected bytes are exact, so a change of rounding or luma weights shows
 * up here.
 */
#include "vellumix/pdf/pdfimage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdftesting.h"

using namespace vellumix;
using namespace pdftesting;

namespace {

std::string bytes(std::initializer_list<int> v) {
  // Taking int lets values above 127 stand in the braces without a narrowing error, and appending
  // byte by byte keeps zeros that a C string would end at.
  std::string s;
  for (int x : v) s += static_cast<char>(x);
  return s;
}

// One page drawing the image `im`, converted in `mode`; the image afterwards.
Handle convertOnPage(PdfDocument& doc, Handle im, ColourMode mode) {
  auto res = Handle::parse("<< /XObject << >> >>");
  // The image is reached only through the page's resources and the Do operator, so the name must
  // match the one in the content string.
  res.getKey("/XObject").replaceKey("/Im0", im);
  addPage(doc, "/Im0 Do", res);
  auto report = fixpdffile(doc, std::nullopt, mode);
  EXPECT_TRUE(report.problems.empty());
  // The caller gets back the handle it passed in, so checks made on it hold only if the conversion
  // changes that same object in place.
  return im;
}

}  // namespace

TEST(PdfImage, DecodesAndConvertsByKind) {
  const struct {
    std::string note, dict, data;
    ColourMode mode;
    // Left empty, either string skips its check: the 1-bit case gives no filter, and the RGBx4
    // case gives neither.
    std::string wantSpace, wantFilter;
    int wantBits;
    std::string wantSamples;  // decoded samples after conversion, empty: not checked
  } cases[] = {
      {"near-grey RGB becomes grey from its blue channel", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
       bytes({10, 11, 12, 200, 200, 201}), ColourMode::CMYK, "/DeviceGray", "/FlateDecode", 8, bytes({12, 201})},
      {"coloured RGB becomes CMYK, black stays K", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
       bytes({255, 0, 0, 0, 0, 0}), ColourMode::CMYK, "/DeviceCMYK", "/FlateDecode", 8,
       bytes({0, 255, 255, 0, 0, 0, 0, 255})},
      {"Decode is applied", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
       bytes({0, 255, 255, 255, 255, 255}), ColourMode::CMYK, "/DeviceCMYK", "/FlateDecode", 8,
       bytes({0, 255, 255, 0, 0, 0, 0, 255})},
      {"CMYK without colour becomes grey, white stays white", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
       bytes({0, 0, 0, 0, 255, 255, 255, 0}), ColourMode::CMYK, "/DeviceGray", "/FlateDecode", 8, bytes({255, 0})},
      {"grey mode uses luma", "/ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({255, 0, 0, 0, 0, 255}),
       ColourMode::Gray, "/DeviceGray", "/FlateDecode", 8, bytes({77, 28})},
      {"1-bit grey stays 1-bit", "/ColorSpace /DeviceGray /BitsPerComponent 1", bytes({0x80}), ColourMode::CMYK,
       "/DeviceGray", "", 1, ""},
      {"4-bit RGB", "/ColorSpace /DeviceRGB /BitsPerComponent 4", bytes({0xF0, 0x00, 0x00}), ColourMode::CMYK,
       "/DeviceCMYK", "/FlateDecode", 8, bytes({0, 255, 255, 0, 0, 0, 0, 255})},
      {"ICCBased RGB counts as RGB", "/BitsPerComponent 8", bytes({0, 0, 255, 0, 0, 255}), ColourMode::CMYK,
       "/DeviceCMYK", "/FlateDecode", 8, bytes({255, 255, 0, 0, 255, 255, 0, 0})},
      {"CMYK to RGB in rgbx4", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", bytes({255, 0, 0, 0, 0, 0, 0, 255}),
       ColourMode::RGBx4, "", "", 8, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.note);
    auto doc = PdfDocument::empty();
    // The data must fill the row exactly: two RGB pixels take 6 bytes at 8 bits but 3 at 4 bits,
    // where F0 00 00 reads as F,0,0 and 0,0,0. The 1-bit case has one pixel, the top bit of 0x80;
    // the rest is padding.
    int w = c.wantBits == 1 ? 1 : 2;
    auto im = stream(doc, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height 1 " + c.dict +
                              " /Interpolate true /Intent /Perceptual >>",
                     c.data);
    // The profile is a stream of this document, so the table's text cannot name it. The case is
    // picked by the start of its note; rewording that note would leave the image without a colour
    // space. The profile bytes are a dummy, so only /N 3 can tell that it is RGB.
    if (c.note.starts_with("ICCBased")) {
      auto icc = stream(doc, "<< /N 3 >>", "profile");
      auto cs = Handle::newArray();
      cs.appendItem(Handle::newName("/ICCBased"));
      cs.appendItem(icc);
      im.getDict().replaceKey("/ColorSpace", cs);
    }
    auto smask = stream(doc, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 >>", bytes({255, 0}));
    im.getDict().replaceKey("/SMask", smask);
    convertOnPage(doc, im, c.mode);
    // Writing the document and reading it back makes the checks below see what the file holds, not
    // the objects in memory.
    auto again = PdfDocument::fromBytes(outpdf(doc));
    auto page = again.qpdf().getAllPages()[0];
    auto out = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
    auto d = out.getDict();
    if (!c.wantSpace.empty()) {
      EXPECT_EQ(d.getKey("/ColorSpace").unparse(), c.wantSpace);
    }
    EXPECT_EQ(d.getKey("/BitsPerComponent").getIntValue(), c.wantBits);
    if (!c.wantFilter.empty()) {
      EXPECT_EQ(d.getKey("/Filter").unparse(), c.wantFilter);
    }
    EXPECT_TRUE(d.getKey("/SMask").isStream());
    EXPECT_TRUE(d.getKey("/Interpolate").isBool());
    EXPECT_EQ(d.getKey("/Intent").unparse(), "/Perceptual");
    // Eight-bit results carry samples with /Decode already applied; a kept [1 0 ...] array would
    // make a reader invert them a second time.
    EXPECT_FALSE(d.hasKey("/Decode") && c.wantBits == 8);
    if (!c.wantSamples.empty()) {
      EXPECT_EQ(streamData(out), c.wantSamples);
    }
  }
}

// Only the palette is converted: two RGB entries of 3 bytes become two CMYK entries of 4. 0xAA is
// the indexes 1,0,1,0 and so on, so the entries must also keep their order.
TEST(PdfImage, PaletteImageKeepsItsIndexesAndDepth) {
  auto doc = PdfDocument::empty();
  auto im = stream(doc, "<< /Type /XObject /Subtype /Image /Width 8 /Height 1 /BitsPerComponent 1 "
                        "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000000000>] >>",
                   bytes({0xAA}));
  convertOnPage(doc, im, ColourMode::CMYK);
  auto d = im.getDict();
  EXPECT_EQ(d.getKey("/BitsPerComponent").getIntValue(), 1);
  EXPECT_EQ(d.getKey("/ColorSpace").getArrayItem(1).getName(), "/DeviceCMYK");
  EXPECT_EQ(d.getKey("/ColorSpace").getArrayItem(3).getStringValue(), bytes({0, 255, 255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(streamData(im), bytes({0xAA}));
}

// /Mask holds a low and high bound for each component. Pixel 255,0,0 lies within 250-255, 0-5 and
// 0-5, so its opacity is 0; in 0,0,255 the red is already outside, so it stays opaque at 255.
TEST(PdfImage, ColourKeyMaskBecomesSoftMask) {
  auto doc = PdfDocument::empty();
  auto im = stream(doc, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                        "/ColorSpace /DeviceRGB /Mask [250 255 0 5 0 5] >>",
                   bytes({255, 0, 0, 0, 0, 255}));
  convertOnPage(doc, im, ColourMode::CMYK);
  auto smask = im.getDict().getKey("/SMask");
  ASSERT_TRUE(smask.isStream());
  EXPECT_EQ(streamData(smask), bytes({0, 255}));
}

TEST(PdfImage, JpegStaysJpegAndLosslessStaysLossless) {
  // 128 is the midpoint JPEG shifts to zero, so a flat image of it loses nothing in quantisation
  // and its channels stay equal after decoding.
  std::vector<std::uint8_t> grey(16 * 16 * 3, 128);
  auto jpeg = encodeJpeg(grey, 16, 16, 3);
  auto doc = PdfDocument::empty();
  auto im = stream(doc, "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
                        "/ColorSpace /DeviceRGB /Filter /DCTDecode >>", "");
  im.replaceStreamData(jpeg, Handle::newName("/DCTDecode"), Handle::newNull());
  // Examined before the conversion, while the object still holds three channels: decoding alone
  // must report RGB, and grey comes only from the later step.
  PDFImage img(im);
  ASSERT_TRUE(img.ok());
  EXPECT_TRUE(img.lossy());
  EXPECT_EQ(img.layout(), PixelLayout::RGB);
  convertOnPage(doc, im, ColourMode::CMYK);
  EXPECT_EQ(im.getDict().getKey("/Filter").unparse(), "/DCTDecode");
  EXPECT_EQ(im.getDict().getKey("/ColorSpace").unparse(), "/DeviceGray");
}

TEST(PdfImage, UndecodableImagesStayAsTheyAre) {
  auto doc = PdfDocument::empty();
  // Each entry fails for its own reason: two bytes that are no JPEG, 2 bytes where 4 x 4 x 3 = 48
  // are needed, an image mask, and a fax filter that decoding does not undo.
  const std::string dicts[] = {
      "<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
      "<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",  // too short
      "<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 1 /ImageMask true >>",
      "<< /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode >>",
  };
  for (auto& d : dicts) {
    SCOPED_TRACE(d);
    PDFImage img(stream(doc, d, "xx"));
    EXPECT_FALSE(img.ok());
    EXPECT_FALSE(img.problem().empty());
  }
}

// An image whose dictionary claims more pixels than a page can use is left
// as it is, named, before its data are decoded (a few hundred compressed
// bytes would grow to gigabytes).
TEST(PdfImage, AnImageLargerThanAPageCanUseIsNeverDecoded) {
  auto doc = PdfDocument::empty();
  const std::string zeros(1 << 20, '\0');
  uLongf size = compressBound(zeros.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  // compress() has set size to the bytes really written; the unused rest of the bound is cut off.
  packed.resize(size);
  PDFImage img(stream(doc,
                      "<< /Subtype /Image /Width 50000 /Height 50000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                      "/Filter /FlateDecode >>",
                      packed));
  EXPECT_FALSE(img.ok());
  // The exact text matters: the data unpack to 1 MiB, far short of the 7.5 GB claimed, so a
  // failure alone could also mean too little data. The 2.5 billion pixels also exceed a 32-bit
  // int, so the limit has to be compared in a wider type.
  EXPECT_EQ(img.problem(),
            "the image of 50000 x 50000 pixels is larger than a page can use (at most 200 million pixels)");
}

TEST(PdfImage, AnalyseAndDuotone) {
  auto doc = PdfDocument::empty();
  auto im = stream(doc, "<< /Subtype /Image /Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
                   bytes({255, 0, 0, 255, 128, 128, 0, 0, 255}));
  PDFImage img(im);
  // Hues run from 0 to 1. Both reds have hue 0 and full red gives the largest saturation and
  // value, 1 and 1; blue, at 2/3, is out of range here and also for the 0.5 asked below.
  auto found = img.analyse(0.0, 0.01);
  ASSERT_TRUE(found);
  EXPECT_DOUBLE_EQ(found->first, 1.0);
  EXPECT_DOUBLE_EQ(found->second, 1.0);
  EXPECT_FALSE(img.analyse(0.5, 0.01));
  // Comes after the analyse calls because it replaces the RGB samples with two a pixel. The tint
  // follows saturation: 255,128,128 gives 255 - 128 = 127. Blue has luma 28, as in the grey mode
  // case, hence 255 - 28 = 227 of black.
  EXPECT_TRUE(img.duotone(true, 0.0, 1.0, 1.0, 0.01, Handle::newName("/Spot")));
  // black then tint: full red, half red, and blue as black ink 1 - luma.
  EXPECT_EQ(std::string(img.samples().begin(), img.samples().end()), bytes({0, 255, 0, 127, 227, 0}));
}
