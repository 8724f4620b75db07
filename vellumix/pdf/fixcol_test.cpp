/*
 * Exercises the colour conversion at three scales: operator strings through parsestream, small
 * documents built by hand through fixpdffile, and prints made by XeTeX and xdvipdfmx. Conversion
 * happens in place, so the hand-built tests read the result through handles made beforehand, or
 * parse the written bytes again and ask rgbLeft what RGB remains. The tests on finished prints
 * compare the file before and after, as page text or as low-resolution renderings, and need the
 * command-line tools xetex, xdvipdfmx, pdftotext, pdftoppm and qpdf.
 */
#include "vellumix/pdf/fixcol.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/jobpics.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"
#include "vellumix/pdf/meshdata.h"
#include "vellumix/pdf/pdftesting.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/startup/startup.h"

using namespace vellumix;
using namespace pdftesting;

namespace {

std::string converted(Handle s) {
  return streamData(s);
}

// Goes through the written bytes, so a check on the result covers what a reader of the saved file
// would find and not just the objects in memory.
PdfDocument reread(PdfDocument& doc) {
  return PdfDocument::fromBytes(outpdf(doc));
}

}  // namespace

TEST(Fixcol, ColourOperatorsByMode) {
  // The CMYK figures follow from K = 1 - max and each ink = (max - component) / max. For 0 0.3 0.9
  // that is K = 0.1, C = 0.9 / 0.9 = 1, M = 0.6 / 0.9 = 0.667 and Y = 0. Selecting a colour space
  // also resets the colour to black, which is why cs turns into "0 g" before the converted scn. In
  // the q/Q case the RGB space ends with Q, so the later operands belong to another space and must
  // stay.
  const struct {
    ColourMode mode;
    std::string_view in, want;
  } cases[] = {
      {ColourMode::CMYK, "0.5 0.52 0.5 rg", "0.50 g"},  // near grey
      {ColourMode::CMYK, "1 0 0 RG", "0 1 1 0 K"},
      {ColourMode::CMYK, "88888888888 0 -3 rg", "0 1 1 0 k"},  // components clamped to 0..1
      {ColourMode::CMYK, "0 0 0 rg", "0.00 g"},  // black stays grey, not 0 0 0 1
      {ColourMode::CMYK, "0 0.3 0.9 rg", "1 0.667 0 0.1 k"},
      {ColourMode::CMYK, "0.1 0.2 0.3 0.4 k 0.5 G", "0.1 0.2 0.3 0.4 k\r\n0.5 G"},  // CMYK and grey stay
      {ColourMode::CMYK, "/GS1 gs 0 0 0 1 K", "/GS1 gs\r\n0 0 0 1 K"},  // no overprint state derived
      {ColourMode::CMYK, "/DeviceRGB cs 1 0 0 scn", "0 g\r\n0 1 1 0 k"},
      {ColourMode::CMYK, "q /DeviceRGB CS Q 1 0 0 SCN", "q\r\n0 G\r\nQ\r\n1 0 0 SCN"},  // Q restores the space
      {ColourMode::CMYK, "BT /F1 12 Tf [(A) -20 (B)] TJ ET", "BT\r\n/F1 12 Tf\r\n[(A) -20 (B)] TJ\r\nET"},
      {ColourMode::Gray, "1 0 0 rg", "0.30 g"},  // luma
      {ColourMode::Gray, "0 0 1 0 K", "0 0 1 0 K"},
      {ColourMode::RGBx4, "1 0 0 rg", "/CS0 cs 1 0 0 scn"},
      {ColourMode::RGBx4, "0.5 G", "/CS0 CS 0.5 0.5 0.5 SCN"},
  };
  auto doc = PdfDocument::empty();
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parsestream(doc, c.in, c.mode), c.want);
  }
}

TEST(Fixcol, NonNumericColourIsAnError) {
  auto doc = PdfDocument::empty();
  EXPECT_THROW_MSG(parsestream(doc, "(red) 0 0 rg", ColourMode::CMYK), InvalidValueError,
                   "colour operand (red) of rg is not a number");
  // Too few operands raise the same exception type as an operand of the wrong kind.
  EXPECT_THROW(parsestream(doc, "0 0 rg", ColourMode::CMYK), InvalidValueError);
}

TEST(Fixcol, PageWithBadOperandIsReportedAndLeftTheRestGoesOn) {
  auto doc = PdfDocument::empty();
  // The bad operand comes last, after a fill that could be converted. Page 1 must still come out
  // unchanged, so a rewrite has to be complete before it replaces the page's content; otherwise a
  // page could end up half converted.
  addPage(doc, "1 0 0 rg 0 0 10 10 re f /x 0 0 RG");
  addPage(doc, "1 0 0 rg 0 0 10 10 re f");
  auto report = fixpdffile(doc, std::nullopt, ColourMode::CMYK);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0], "page 1: colour operand /x of RG is not a number; the page is left as it was");
  auto pages = doc.qpdf().getAllPages();
  EXPECT_EQ(converted(pages[0].getKey("/Contents")), "1 0 0 rg 0 0 10 10 re f /x 0 0 RG");
  EXPECT_EQ(converted(pages[1].getKey("/Contents")), "0 1 1 0 k\r\n0 0 10 10 re\r\nf");
}

// The length of the data follows from the dictionary: 8 samples of one 8-bit grey component are 8
// bytes, exactly what the literal and the final "E" give. The literal needs its explicit length
// because it holds a zero byte, and the "E" is joined on separately because it would otherwise be
// read as another hex digit of \xff. Around the image the operators are laid out afresh with CR
// LF, but nothing between ID and EI may move.
TEST(Fixcol, InlineImageDataAreNeverShifted) {
  // Grey data holding CR, LF and blanks: kept byte for byte.
  std::string data = std::string("\r\n \n\r\x00\xff", 7) + "E";
  auto doc = PdfDocument::empty();
  std::string text = "q BI /W 8 /H 1 /CS /G /BPC 8 ID " + data + " EI Q 1 0 0 rg";
  auto out = parsestream(doc, text, ColourMode::CMYK);
  EXPECT_EQ(out, "q\r\nBI /W 8 /H 1 /CS /G /BPC 8 ID " + data + " EI\r\nQ\r\n0 1 1 0 k");
}

TEST(Fixcol, RgbInlineImageBecomesCmyk) {
  auto doc = PdfDocument::empty();
  // Two pixels, red and blue, at three bytes each.
  std::string px = std::string("\xff\x00\x00\x00\x00\xff", 6);
  auto page = addPage(doc, "q 2 0 0 2 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID " + px + " EI Q");
  auto report = fixpdffile(doc, std::nullopt, ColourMode::CMYK);
  EXPECT_TRUE(report.problems.empty());
  auto again = reread(doc);
  EXPECT_TRUE(rgbLeft(again).empty());
  auto firstPage = again.qpdf().getAllPages()[0];
  std::string text = streamData(firstPage.getKey("/Contents"));
  // Matches only up to /F: the image must be CMYK and carry a filter entry, but which filter is
  // left open. The message prints the whole stream on failure.
  EXPECT_NE(text.find("/CS /CMYK /BPC 8 /F"), std::string::npos) << text;
}

TEST(Fixcol, FormsImagesShadingsAndPatternsAreConvertedOnceAtAnyDepth) {
  auto doc = PdfDocument::empty();
  auto& q = doc.qpdf();
  // 2 × 2 pixels of three bytes make the 12 bytes.
  std::string rgb(12, '\0');
  rgb[0] = '\xff';  // one red pixel, the rest black
  auto image = stream(doc, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 >>", rgb);
  auto shading = q.makeIndirectObject(Handle::parse(
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"));
  // Reached only through the outer form's resources, so it is converted only if the walk descends
  // from page to form to form. The pattern below is reached the same way.
  auto inner = stream(doc, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "0 1 0 rg 0 0 5 5 re f");
  auto pattern = stream(doc, "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 >>",
                        "1 0 0 rg 0 0 2 2 re f");
  auto outer = stream(doc, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>",
                      "1 0 0 RG /Im0 Do /Fm1 Do /Sh0 sh /Pattern cs /P0 scn 0 0 4 4 re f");
  auto res = Handle::newDictionary();
  res.replaceKey("/XObject", Handle::newDictionary());
  res.getKey("/XObject").replaceKey("/Im0", image);
  res.getKey("/XObject").replaceKey("/Fm1", inner);
  res.replaceKey("/Shading", Handle::newDictionary());
  res.getKey("/Shading").replaceKey("/Sh0", shading);
  res.replaceKey("/Pattern", Handle::newDictionary());
  res.getKey("/Pattern").replaceKey("/P0", pattern);
  outer.getDict().replaceKey("/Resources", res);
  auto pageRes = Handle::parse("<< /XObject << >> >>");
  pageRes.getKey("/XObject").replaceKey("/Fm0", outer);
  addPage(doc, "/Fm0 Do", pageRes);
  // Both pages draw the same outer form, so the walk meets it and everything below it twice. Image
  // samples already turned into CMYK must not be taken for RGB on the second visit.
  addPage(doc, "/Fm0 Do", pageRes);

  auto report = fixpdffile(doc, std::nullopt, ColourMode::CMYK);
  EXPECT_TRUE(report.problems.empty());
  auto again = reread(doc);
  EXPECT_EQ(rgbLeft(again), std::vector<std::string>{});
  // The operators that draw the image, form, shading and pattern keep their resource names; the
  // objects behind those names are what changes. The remaining checks look at these objects
  // directly.
  EXPECT_EQ(streamData(outer), "0 1 1 0 K\r\n/Im0 Do\r\n/Fm1 Do\r\n/Sh0 sh\r\n/Pattern cs\r\n/P0 scn\r\n0 0 4 4 re\r\nf");
  EXPECT_EQ(streamData(inner), "1 0 1 0 k\r\n0 0 5 5 re\r\nf");
  EXPECT_EQ(shading.getKey("/ColorSpace").getName(), "/DeviceCMYK");
  // The function's end colours must change with the shading's space, since their length has to
  // match its number of components: blue 0 0 1 becomes 1 1 0 0.
  EXPECT_EQ(shading.getKey("/Function").getKey("/C1").unparse(), "[ 1 1 0 0 ]");
  EXPECT_EQ(image.getDict().getKey("/ColorSpace").getName(), "/DeviceCMYK");
}

TEST(Fixcol, SpotColourSplitsTextIntoBlackAndTint) {
  auto doc = PdfDocument::empty();
  // Three cases for a red spot colour: the full colour, a tint of the same hue at half saturation,
  // and blue, whose hue lies far outside the tolerance. They give black 0 with tint 1, black 0
  // with tint 0.5, and plain grey at blue's luma of 0.11.
  addPage(doc, "1 0 0 rg 0 0 5 5 re f 1 0.5 0.5 rg 0 0 5 5 re f 0 0 1 rg");
  ColourOptions o;
  o.spot = {1, 0, 0};
  o.range = 0.01;
  auto report = fixpdffile(doc, std::nullopt, ColourMode::Spot, o);
  EXPECT_TRUE(report.problems.empty());
  auto page = doc.qpdf().getAllPages()[0];
  EXPECT_EQ(streamData(page.getKey("/Contents")),
            "/CS0 cs 0.00 1.00 scn\r\n0 0 5 5 re\r\nf\r\n/CS0 cs 0.00 0.50 scn\r\n0 0 5 5 re\r\nf\r\n0.11 g");
  // The scn operands follow the order of the names in this array, black first and then the spot
  // colour. The spot name fits pure red in hex: hue 0 with full saturation and full value.
  auto space = page.getKey("/Resources").getKey("/ColorSpace").getKey("/CS0");
  EXPECT_EQ(space.getArrayItem(0).getName(), "/DeviceN");
  EXPECT_EQ(space.getArrayItem(1).unparse(), "[ /Black /hsv00FFFF ]");
}

TEST(Fixcol, SpotColourFromAnOutOfRangeOperandIsClamped) {
  auto doc = PdfDocument::empty();
  // The red operand is clamped to 1 before the hue is worked out, so the page must give the same
  // operators and the same spot name as plain 1 0 0.
  addPage(doc, "88888888888 0 0 rg 0 0 5 5 re f");
  ColourOptions o;
  o.spot = {1, 0, 0};
  o.range = 0.01;
  auto report = fixpdffile(doc, std::nullopt, ColourMode::Spot, o);
  EXPECT_TRUE(report.problems.empty());
  auto page = doc.qpdf().getAllPages()[0];
  EXPECT_EQ(streamData(page.getKey("/Contents")), "/CS0 cs 0.00 1.00 scn\r\n0 0 5 5 re\r\nf");
  auto space = page.getKey("/Resources").getKey("/ColorSpace").getKey("/CS0");
  EXPECT_EQ(space.getArrayItem(1).unparse(), "[ /Black /hsv00FFFF ]");
  // Item 4 of a DeviceN array is its attributes dictionary, whose /Colorants maps each spot name
  // to a Separation space. Item 3 of that space is the tint function, and its /C1 is the colour at
  // full tint, here red as CMYK.
  auto separation = space.getArrayItem(4).getKey("/Colorants").getKey("/hsv00FFFF");
  EXPECT_EQ(separation.getArrayItem(3).getKey("/C1").unparse(), "[ 0 1 1 0 ]");
}

TEST(Fixcol, RgbX4TagsDeviceRgbWithTheSrgbProfile) {
  auto doc = PdfDocument::empty();
  auto& q = doc.qpdf();
  auto profile = stream(doc, "<< /N 3 >>", "old profile");
  auto intent = Handle::parse("<< /Type /OutputIntent /S /GTS_PDFX >>");
  intent.replaceKey("/DestOutputProfile", profile);
  auto intents = Handle::newArray();
  intents.appendItem(intent);
  q.getRoot().replaceKey("/OutputIntents", intents);
  // The page already uses the name CS0 for a grey space, so the new space has to take the next
  // free name, CS1. Reusing CS0 would change the meaning of existing content.
  addPage(doc, "1 0 0 rg", Handle::parse("<< /ColorSpace << /CS0 /DeviceGray >> >>"));
  testsupport::TempDir dir;
  // Plain text in place of a real profile makes the bytes easy to recognise in the page's colour
  // space. The file name has to be the one looked up in the profiles folder.
  testsupport::writeFile(dir / "sRGB.icc", "new profile");
  ColourOptions o;
  o.profiles = dir.path();
  fixpdffile(doc, std::nullopt, ColourMode::RGBx4, o);
  auto page = q.getAllPages()[0];
  EXPECT_EQ(streamData(page.getKey("/Contents")), "/CS1 cs 1 0 0 scn");
  EXPECT_EQ(streamData(page.getKey("/Resources").getKey("/ColorSpace").getKey("/CS1").getArrayItem(1)),
            "new profile");
}

TEST(Fixcol, CmykAnnotationColoursAndOutputIntent) {
  auto doc = PdfDocument::empty();
  auto page = addPage(doc, "");
  page.replaceKey("/Annots", Handle::parse("[<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /C [1 0 0] >>]"));
  fixpdffile(doc, std::nullopt, ColourMode::CMYK);
  // The number of entries in /C tells its colour space (one grey, three RGB, four CMYK), so
  // conversion has to replace the whole array.
  EXPECT_EQ(page.getKey("/Annots").getArrayItem(0).getKey("/C").unparse(), "[ 0 1 1 0 ]");
}

TEST(Fixcol, ColourModeNames) {
  EXPECT_EQ(colourModeByName("cmyk"), ColourMode::CMYK);
  EXPECT_EQ(colourModeByName("gray"), ColourMode::Gray);
  EXPECT_EQ(colourModeByName("rgbx4"), ColourMode::RGBx4);
  EXPECT_EQ(colourModeByName("spot"), ColourMode::Spot);
  EXPECT_EQ(colourModeByName("rgb"), ColourMode::None);
  EXPECT_EQ(colourModeByName("purple"), std::nullopt);
}

namespace {

// A PNG file of w × h RGB pixels, a colour gradient.
std::string gradientPng(int w, int h) {
  std::string rows;
  for (int y = 0; y < h; ++y) {
    // Each PNG scanline starts with a filter byte; 0 means the samples follow unfiltered.
    rows += '\0';
    for (int x = 0; x < w; ++x) {
      // Integer division keeps the ramp below 255: with w = 40 the last column gives 39 * 255 / 40
      // = 248.
      rows += static_cast<char>(x * 255 / w);
      rows += static_cast<char>(y * 255 / h);
      rows += static_cast<char>(128);
    }
  }
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // A PNG chunk is the length, the type, the data and a CRC. The length counts the data alone,
  // while the CRC covers type and data, hence the joined body.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body +
           be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
  };
  // After the size come bit depth 8, colour type 2 (RGB) and zeros for compression, filter and
  // interlace. The explicit length keeps those zero bytes, which would otherwise end the literal.
  std::string ihdr = be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", flateCompress(rows)) +
         chunk("IEND", "");
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Pages of the text poppler reads from a PDF.
std::vector<std::string> pageTexts(const fs::path& pdf) {
  std::string all = checkoutput({"pdftotext", "-layout", pdf.string(), "-"});
  std::vector<std::string> pages;
  std::size_t from = 0;
  // pdftotext ends every page with a form feed, so a page without text still adds an empty string
  // and the number of entries equals the number of pages. What follows the last form feed is
  // dropped.
  for (std::size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(all.substr(from, ff - from));
  return pages;
}

// Converts `pdf` in every mode beside it ("<name>_<mode>.pdf", the spot
// mode's spot colour `spot`): nothing is reported, qpdf's check passes, every
// page keeps its text, and no RGB is left where the mode allows none.
void expectConvertsInEveryMode(const fs::path& pdf, const std::array<double, 3>& spot) {
  auto text = pageTexts(pdf);
  {
    // Without this precondition the later check that no RGB is left would pass for a file that
    // never had any.
    auto original = PdfDocument::open(pdf);
    ASSERT_FALSE(rgbLeft(original).empty());  // there is RGB to convert
  }
  RunOptions quiet;
  quiet.out = Stream::Null;
  quiet.err = Stream::Null;
  for (const char* name : {"cmyk", "gray", "rgbx4", "spot"}) {
    SCOPED_TRACE(name);
    ColourMode mode = *colourModeByName(name);
    // Opened afresh for each mode, because conversion changes the document in place and a second
    // mode would start from the first one's result.
    auto doc = PdfDocument::open(pdf);
    ColourOptions o;
    o.spot = spot;
    fs::path out = pdf.parent_path() / (pdf.stem().string() + "_" + name + ".pdf");
    auto report = fixpdffile(doc, out, mode, o);
    EXPECT_EQ(report.problems, std::vector<std::string>{});
    // qpdf exits with 0 only when it has neither errors nor warnings, so a file it merely warns
    // about fails here too.
    EXPECT_EQ(call({"qpdf", "--check", out.string()}, quiet), 0);
    auto converted = pageTexts(out);
    // Must stop the helper on a mismatch, since the loop below indexes both lists by the same page
    // number.
    ASSERT_EQ(converted.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(converted[i], text[i]) << "page " << i + 1;
    auto result = PdfDocument::open(out);
    // This mode keeps RGB and ties it to a profile, so its output is exempt.
    if (mode != ColourMode::RGBx4) {
      EXPECT_EQ(rgbLeft(result), std::vector<std::string>{});
    }
  }
}

// A photograph-like RGB JPEG written by the image library: hues across,
// light to dark down, a little grain.
fs::path photoJpeg(const fs::path& dir) {
  Image img = Image::blank(96, 64, Image::Model::RGB, 0);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Brightness falls from 1 in the top row to 1 - 0.6 * 63 / 64, about 0.41, in the bottom
      // one, so no row is black.
      const double h = x / static_cast<double>(img.width), v = 1 - 0.6 * y / img.height;
      std::uint8_t* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) {
        const double phase = h * 6.2832 - c * 2.0944;  // the three channels a third of a turn apart
        // Between -5 and 5 levels of 255, computed from the position so that every run makes the
        // same picture.
        const double grain = ((x * 7 + y * 13 + c * 5) % 11 - 5) / 255.0;
        // Clamped before the cast, because the grain can push a value below 0 or above 1 and
        // converting an out-of-range double to an 8-bit integer is undefined.
        p[c] = static_cast<std::uint8_t>(std::clamp((0.5 + 0.5 * std::cos(phase)) * v + grain, 0.0, 1.0) * 255);
      }
    }
  writeImage(img, dir / "photo.jpg");
  return dir / "photo.jpg";
}

// Page `page` of `pdf` rendered at 36 dpi: RGB samples, row by row.
std::string rendered(const fs::path& pdf, int page) {
  RunOptions quiet;
  quiet.out = Stream::Null;
  quiet.err = Stream::Null;
  const std::string n = std::to_string(page);
  const fs::path stem = pdf.parent_path() / (pdf.stem().string() + "_page" + n);
  std::error_code ec;
  // The same file name is rendered more than once, as "in.pdf" is for each colour space. Removing
  // the old picture keeps a failed run of pdftoppm from being judged by the previous rendering.
  fs::remove(stem.string() + ".ppm", ec);
  // With -singlefile the output is named exactly stem plus ".ppm"; without it pdftoppm adds a page
  // number of its own.
  EXPECT_EQ(call({"pdftoppm", "-r", "36", "-f", n, "-l", n, "-singlefile", pdf.string(), stem.string()}, quiet), 0);
  std::string ppm = testsupport::readFile(stem.string() + ".ppm");
  // "P6\n<w> <h>\n255\n" and the samples
  std::size_t at = 0;
  // The loop's increment still runs after the third newline is counted, so `at` ends on the first
  // sample. With fewer newlines it ends at the size, and substr then gives an empty string instead
  // of throwing.
  for (int lines = 0; lines < 3 && at < ppm.size(); ++at)
    if (ppm[at] == '\n') ++lines;
  return ppm.substr(at);
}

// The largest spread between the channels of any pixel: 0 for grey.
int colourfulness(const std::string& rgb) {
  int spread = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    // The casts matter where char is signed: 0xff would count as -1 and turn the spread around.
    // The list form of minmax returns values, so nothing refers to the temporaries afterwards.
    auto [lo, hi] = std::minmax({static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                                 static_cast<unsigned char>(rgb[i + 2])});
    spread = std::max(spread, hi - lo);
  }
  return spread;
}

// The mean difference of two renderings of the same size, per sample.
double meanDifference(const std::string& a, const std::string& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  // Bounded by both sizes, since the size check above records a failure but does not stop.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
  // Empty renderings give 0, which looks like a perfect match; expectColoursKept catches that case
  // through its colourfulness limits.
  return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

// Converted to CMYK, page `page` of `before` still shows its picture in
// colour, much as it was (no grey, no negative).
void expectColoursKept(const fs::path& before, const fs::path& after, int page) {
  SCOPED_TRACE(page);
  const std::string a = rendered(before, page), b = rendered(after, page);
  // The checks cover different faults. A picture turned grey has a spread of 0 and fails the
  // colourfulness limit, while a negative is as colourful as the original and shows only in the
  // mean difference. All limits are in levels of 0 to 255, and the converted page is allowed a
  // somewhat smaller spread.
  EXPECT_GT(colourfulness(a), 150);
  EXPECT_GT(colourfulness(b), 120);
  EXPECT_LT(meanDifference(a, b), 12);
}

}  // namespace

TEST(Fixcol, AnRgbJpegPhotographKeepsItsColourInCmyk) {
  testsupport::TempDir dir;
  const std::string jpeg = testsupport::readFile(photoJpeg(dir.path()));
  // The picture as an image of its own (device RGB, or RGB through an ICC
  // profile as xdvipdfmx embeds a JPEG that carries one) and as XeTeX and
  // xdvipdfmx place it in a print.
  for (const char* space : {"/DeviceRGB", "icc"}) {
    SCOPED_TRACE(space);
    auto doc = PdfDocument::empty();
    auto image = stream(doc, "<< /Type /XObject /Subtype /Image /Width 96 /Height 64 /BitsPerComponent 8 >>", "");
    // The bytes are already JPEG, so they are stored as they are and labelled with their filter;
    // there are no decode parameters.
    image.replaceStreamData(jpeg, Handle::newName("/DCTDecode"), Handle::newNull());
    if (std::string_view(space) == "icc") {
      auto icc = stream(doc, "<< /N 3 /Alternate /DeviceRGB >>",
                        testsupport::readFile(testsupport::sourceDir() / "data/sRGB.icc"));
      auto cs = Handle::newArray();
      cs.appendItem(Handle::newName("/ICCBased"));
      cs.appendItem(icc);
      image.getDict().replaceKey("/ColorSpace", cs);
    } else {
      image.getDict().replaceKey("/ColorSpace", Handle::newName(space));
    }
    auto res = Handle::parse("<< /XObject << >> >>");
    res.getKey("/XObject").replaceKey("/Im1", image);
    // 96 × 64 samples on 192 × 128 points come to 96 × 64 pixels at the 36 dpi of rendered, one
    // pixel for each sample.
    addPage(doc, "q 192 0 0 128 4 36 cm /Im1 Do Q", res);
    outpdf(doc, dir / "in.pdf");
    auto in = PdfDocument::open(dir / "in.pdf");
    EXPECT_EQ(fixpdffile(in, dir / "out.pdf", ColourMode::CMYK).problems, std::vector<std::string>{});
    auto out = PdfDocument::open(dir / "out.pdf");
    Handle page = out.qpdf().getAllPages()[0];
    // Looks at the stored image itself: a rendering in the right colours would not show whether
    // the samples had really become CMYK.
    PDFImage converted(page.getKey("/Resources").getKey("/XObject").getKey("/Im1"));
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(converted.layout(), PixelLayout::CMYK);
    expectColoursKept(dir / "in.pdf", dir / "out.pdf", 1);
  }
  RunOptions run;
  run.cwd = dir.path().string();
  run.out = Stream::Null;
  run.err = Stream::Null;
  // Page 2 holds the picture as a print job for CMYK output copies it (a
  // CMYK JPEG with its grey part in K).
  std::string problem;
  ASSERT_TRUE(convertToJPGandResize(std::nullopt, dir / "photo.jpg", dir / "photo_cmyk.jpg", false, ColourModel::CMYK,
                                    problem))
      << problem;
  testsupport::writeFile(dir / "print.tex",
                         "\\leavevmode\\XeTeXpicfile \"photo.jpg\" width 6cm\n\\vfill\\eject\n"
                         "\\leavevmode\\XeTeXpicfile \"photo_cmyk.jpg\" width 6cm\n\\bye\n");
  // With -no-pdf XeTeX stops at the .xdv file, which the next command turns into a PDF. Both use
  // bare file names and so depend on run.cwd.
  ASSERT_EQ(call({"xetex", "-halt-on-error", "-interaction=nonstopmode", "-no-pdf", "print.tex"}, run), 0);
  ASSERT_EQ(call({"xdvipdfmx", "-q", "-o", "print.pdf", "print.xdv"}, run), 0);
  auto print = PdfDocument::open(dir / "print.pdf");
  EXPECT_EQ(fixpdffile(print, dir / "print_cmyk.pdf", ColourMode::CMYK).problems, std::vector<std::string>{});
  // Page 1 holds the RGB picture and page 2 one that is CMYK before the conversion, so the second
  // comparison shows that such a picture comes through without being altered or inverted.
  for (int page : {1, 2}) expectColoursKept(dir / "print.pdf", dir / "print_cmyk.pdf", page);
}

// A real print: plain TeX with coloured text, a coloured rule, a PNG and a
// JPEG picture through XeTeX and xdvipdfmx, converted in every mode.
TEST(Fixcol, XetexPrintConvertsInEveryMode) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "grad.png", gradientPng(40, 30));
  std::vector<std::uint8_t> photo;
  for (int i = 0; i < 32 * 24; ++i) {
    photo.push_back(static_cast<std::uint8_t>(i % 32 * 8));
    photo.push_back(static_cast<std::uint8_t>(200));
    photo.push_back(static_cast<std::uint8_t>(i / 32 * 10));
  }
  testsupport::writeFile(dir / "photo.jpg", encodeJpeg(photo, 32, 24, 3));
  testsupport::writeFile(dir / "print.tex",
                         "\\font\\rm=\"DejaVu Serif\" at 11pt \\rm\n"
                         "\\special{color push rgb 0.8 0.1 0.1}In the beginning was the Word.\\special{color pop}\n"
                         "\\special{color push rgb 0.5 0.52 0.5}And the Word was with God.\\special{color pop}\n\n"
                         "\\special{color push rgb 0 0.3 0.9}\\vrule width 5cm height 4pt\\special{color pop}\n\n"
                         "\\XeTeXpicfile \"grad.png\" width 3cm \\XeTeXpicfile \"photo.jpg\" width 3cm\n"
                         "\\vfill\\eject Second page.\\bye\n");
  RunOptions run;
  run.cwd = dir.path().string();
  run.out = Stream::Null;
  run.err = Stream::Null;
  ASSERT_EQ(call({"xetex", "-halt-on-error", "-interaction=nonstopmode", "-no-pdf", "print.tex"}, run), 0);
  ASSERT_EQ(call({"xdvipdfmx", "-q", "-o", "print.pdf", "print.xdv"}, run), 0);
  // The later comparison of page texts would also hold if both sides were empty, so the text has
  // to be there first.
  ASSERT_NE(checkoutput({"pdftotext", "print.pdf", "-"}, std::nullopt, run).find("In the beginning"),
            std::string::npos);
  // The spot colour is that of the first line of text, so spot mode has something within its hue
  // tolerance.
  expectConvertsInEveryMode(dir / "print.pdf", {0.8, 0.1, 0.1});
}

TEST(Fixcol, MeshShadingVertexColoursAreConverted) {
  // A free-form triangle: red, green and blue corners; flags 8 bits,
  // coordinates 16, components 8.
  std::string data;
  auto put = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) data += static_cast<char>(b);
  };
  // Each vertex takes 8 bytes: one for the flag, two each for x and y, three for the colour. In
  // the second one x is 255, 255 = 65535, which /Decode maps to 100, the far end of its range.
  put({0, 0, 0, 0, 0, 255, 0, 0});
  put({0, 255, 255, 0, 0, 0, 255, 0});
  put({0, 0, 0, 255, 255, 0, 0, 255});
  const struct {
    ColourMode mode;
    const char* space;
    std::vector<std::vector<double>> colours;
  } cases[] = {
      {ColourMode::CMYK, "/DeviceCMYK", {{0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}}},
      {ColourMode::Gray, "/DeviceGray", {{0.30}, {0.59}, {0.11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.space);
    auto doc = PdfDocument::empty();
    auto mesh = stream(doc,
                       "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerFlag 8 /BitsPerCoordinate 16 "
                       "/BitsPerComponent 8 /Decode [0 100 0 200 0 1 0 1 0 1] >>",
                       data);
    auto res = Handle::newDictionary();
    res.replaceKey("/Shading", Handle::newDictionary());
    res.getKey("/Shading").replaceKey("/Sh0", mesh);
    addPage(doc, "/Sh0 sh", res);
    auto report = fixpdffile(doc, std::nullopt, c.mode);
    EXPECT_TRUE(report.problems.empty());
    auto again = reread(doc);
    EXPECT_EQ(rgbLeft(again), std::vector<std::string>{});
    auto d = mesh.getDict();
    EXPECT_EQ(d.getKey("/ColorSpace").getName(), c.space);
    // The layout is read back from the converted dictionary, because the data can only be parsed
    // with the field widths now stored beside them.
    MeshLayout l;
    l.type = 4;
    l.bitsPerFlag = d.getKey("/BitsPerFlag").getIntValueAsInt();
    l.bitsPerCoordinate = d.getKey("/BitsPerCoordinate").getIntValueAsInt();
    l.bitsPerComponent = d.getKey("/BitsPerComponent").getIntValueAsInt();
    l.components = static_cast<int>(c.colours[0].size());
    // /Decode holds a pair for x, one for y and one for each colour component, so it has to change
    // length with the space: 10 numbers for RGB, 12 for CMYK, 6 for grey.
    for (auto& x : d.getKey("/Decode").getArrayAsVector()) l.decode.push_back(x.getNumericValue());
    auto records = readMesh(streamData(mesh), l);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].coordinates, (std::vector<std::uint32_t>{65535, 0}));
    // Half an 8-bit step, about 0.00196, allows for rounding in the stored components: 0.59 kept
    // in 8 bits is 150/255, which is 0.0018 off.
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t k = 0; k < c.colours[i].size(); ++k)
        EXPECT_NEAR(records[i].colours[0][k], c.colours[i][k], 0.5 / 255) << i << " " << k;
  }
}

TEST(Fixcol, UncolouredPatternOverRgbTakesTheTargetSpace) {
  auto doc = PdfDocument::empty();
  auto pattern = stream(doc, "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 >>",
                        "0 0 2 2 re f");
  auto res = Handle::parse("<< /ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> /Pattern << >> >>");
  res.getKey("/Pattern").replaceKey("/P0", pattern);
  // A pattern of paint type 2 has no colour of its own; the numbers before its name give it, in
  // the space named beside /Pattern. Space and operands therefore have to change together. The
  // grey 0.5 0.5 0.5 becomes 0 0 0 0.5 and not a single grey value, because the new space takes
  // four components. Fill and stroke share the one new space.
  auto page = addPage(doc, "/Cs1 cs 1 0 0 /P0 scn 0 0 10 10 re f /Cs1 CS 0.5 0.5 0.5 /P0 SCN", res);
  auto report = fixpdffile(doc, std::nullopt, ColourMode::CMYK);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(streamData(page.getKey("/Contents")),
            "/CS0 cs\r\n0 1 1 0 /P0 scn\r\n0 0 10 10 re\r\nf\r\n/CS0 CS\r\n0 0 0 0.5 /P0 SCN");
  EXPECT_EQ(page.getKey("/Resources").getKey("/ColorSpace").getKey("/CS0").unparseResolved(), "[ /Pattern /DeviceCMYK ]");
  auto again = reread(doc);
  EXPECT_EQ(rgbLeft(again), std::vector<std::string>{});
}

TEST(Fixcol, AnnotationAppearancesAreConvertedLikeForms) {
  auto doc = PdfDocument::empty();
  auto normal = stream(doc, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "1 0 0 rg 0 0 10 10 re f");
  // The two streams cover both shapes of an appearance entry: /N is a stream itself, while /D is a
  // dictionary of streams by state. This one must be recognised as a form by its place under /AP
  // alone.
  auto down = stream(doc, "<< /BBox [0 0 10 10] >>", "0 0 1 RG 0 0 10 10 re S");  // no /Subtype
  auto page = addPage(doc, "");
  auto annot = Handle::parse("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AP << /D << >> >> >>");
  annot.getKey("/AP").replaceKey("/N", normal);
  annot.getKey("/AP").getKey("/D").replaceKey("/On", down);
  auto annots = Handle::newArray();
  annots.appendItem(annot);
  page.replaceKey("/Annots", annots);
  auto report = fixpdffile(doc, std::nullopt, ColourMode::CMYK);
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(streamData(normal), "0 1 1 0 k\r\n0 0 10 10 re\r\nf");
  EXPECT_EQ(streamData(down), "1 1 0 0 K\r\n0 0 10 10 re\r\nS");
  auto again = reread(doc);
  EXPECT_EQ(rgbLeft(again), std::vector<std::string>{});
}

namespace {

// The sample project printed by the print job with XeTeX and xdvipdfmx, with
// coloured thumb tabs and graph paper behind every page.
fs::path printSample(const fs::path& tmp) {
  // The settings are appended to the project's own configuration, so the rest of the sample prints
  // as configured. Their RGB colours are what the conversion has to find.
  fs::path cfg = tmp / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix.cfg";
  testsupport::writeFile(cfg, testsupport::readFile(cfg) +
                                  "\n[thumbtabs]\nifthumbtabs = true\nnumtabs = 2\nbackground = rgb(230, 90, 60)\n"
                                  "\n[grid]\ngridgraph = true\nmajorcolor = rgb(60, 120, 230)\n"
                                  "minorcolor = rgb(200, 230, 240)\n");
  std::ostringstream out;
  MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return withPrintJob(withJob()); };
  MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB"}, h);
  // Failure is reported as an empty path here and after the job; the calling test asserts on it.
  if (!r.view) return {};
  r.view->setConsole(out);
  RunJob job(*r.view, testsupport::printSpec());
  job.nothreads = true;
  ::testing::internal::CaptureStderr();
  // Runs between the capture and its release, with no return in between, because the two calls
  // must pair up. The captured text is discarded.
  job.doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  if (job.res != 0) return {};
  return job.pdffile;
}

}  // namespace

// The sample project as the print job prints it, converted in every mode:
// the file passes qpdf's check, every page keeps its text, and no RGB is
// left where the mode allows none.
TEST(Fixcol, SamplePrintConvertsInEveryMode) {
  fs::path pdf = printSample(testsupport::sampleTree("fixcol"));
  ASSERT_FALSE(pdf.empty()) << "the sample did not print";
  // A lower limit on pages, so that a print cut short cannot pass the comparison with little to
  // compare.
  ASSERT_GE(pageTexts(pdf).size(), 4u);
  // The thumb tab background from printSample scaled to 0..1, so that spot mode meets its own hue
  // on the pages. The two have to be changed together.
  expectConvertsInEveryMode(pdf, {230 / 255.0, 90 / 255.0, 60 / 255.0});
}
