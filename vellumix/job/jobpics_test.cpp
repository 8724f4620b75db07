// Job pictures: pixel work, conversions and copies into tmpPics, with
// pictures drawn in the test.
#include "vellumix/job/jobpics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "markweft/utils.h"
#include "support/pngfile.h"
#include "support/testsupport.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/texmodel.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// A w x h RGB picture of one colour with an optional frame of `frame` pixels
// in grey `framegrey`.
Image drawn(int w, int h, std::uint8_t colour, int frame = 0, std::uint8_t framegrey = 0) {
  // The whole area starts in the main colour and the loop repaints only pixels closer than frame
  // to an edge, so frame 0 paints none. With w 40 and frame 5 the columns 0 to 4 and 35 to 39 are
  // repainted.
  Image img = Image::blank(w, h, Image::Model::RGB, colour);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x < frame || y < frame || x >= w - frame || y >= h - frame) {
        std::uint8_t* p = img.at(x, y);
        p[0] = p[1] = p[2] = framegrey;
      }
  return img;
}

// A JPEG of `w` x `h` pixels of noise (so that its data take room).
std::string noiseJpeg(const fs::path& at, int w, int h) {
  Image img = Image::blank(w, h, Image::Model::RGB, 0);
  std::uint32_t seed = 7;
  // A fixed seed gives the same noise on each run. Bits 16 to 23 of the generator are used because
  // its lowest bits repeat after very few steps, which would compress well and leave a short file.
  for (auto& v : img.pixels) v = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  writeImage(img, at);
  return markweft::readFileBytes(at.string());
}

Image readBack(const fs::path& p) {
  auto img = decodeImage(markweft::readFileBytes(p.string()));
  // The failure is recorded without ending the test, and the caller then gets a 0 x 0 image, so
  // its own size checks fail too.
  EXPECT_TRUE(img.has_value()) << p;
  return img.value_or(Image{});
}

TEST(JobPics, GreyComponentReplacement) {
  // The amount moved is the smallest of C, M and Y, but no more than K can still take. In the
  // first case that is 255 - 200 = 55, not 100, so 200, 150, 100 become 145, 95, 45. In the second
  // all 50 fit, which empties C and brings K to 60.
  const struct { std::array<std::uint8_t, 4> in, want; } cases[] = {
      {{200, 150, 100, 200}, {145, 95, 45, 255}},
      {{50, 60, 70, 10}, {0, 10, 20, 60}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Image img{1, 1, Image::Model::CMYK, {c.in.begin(), c.in.end()}};
    cmytocmyk(img);
    EXPECT_EQ(img.pixels, std::vector<std::uint8_t>(c.want.begin(), c.want.end()));
  }
}

// Hidden references: a chapter and verse reference goes, of any column; a
// reference in words stays.
TEST(JobPics, HiddenReferencesAreTheVerseReferences) {
  // The whole value has to be one reference: a book name in front or a second reference after a
  // comma keeps the field. A caption stays even when it looks like a reference, because it is not
  // a reference field.
  const struct {
    const char *field, *value;
    bool dropped;
  } cases[] = {
      {"ref", "1:5", true},        {"ref", "2.4-6", true},   {"ref", "3:1\u20135", true},
      {"refR", "12:10", true},     {"ref", "Ruth 1:5", false}, {"ref", "1:5, 7:2", false},
      {"caption", "1:5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    Picture p;
    p.set(c.field, std::string(c.value));
    dropVerseRefs(p);
    EXPECT_EQ(!p.has(c.field), c.dropped);
  }
}

TEST(JobPics, CropRemovesADarkFrameOnly) {
  // Grey values 1..8 in the frame count as dark.
  Image framed = drawn(40, 30, 200, 5, 8);
  // The frame's top row sums to 40 x 8 = 320, which is exactly 8 times its length and so still
  // counts as dark. Five lines go on each side: 40 - 10 = 30 and 30 - 10 = 20.
  Image cut = cropBorder(framed);
  EXPECT_EQ(cut.width, 30);
  EXPECT_EQ(cut.height, 20);
  EXPECT_EQ(cut.at(0, 0)[0], 200);
  Image plain = drawn(40, 30, 200);
  EXPECT_EQ(cropBorder(plain).width, 40);
  Image black = drawn(10, 10, 0);
  EXPECT_EQ(cropBorder(black).width, 10);  // nothing would be left: unchanged
  // Unlike black, grey 3 is not 0, so here every pixel lies inside the bounding box and only the
  // mean grey of the lines is dark. The result must be the same unchanged image.
  Image dim = drawn(10, 10, 3);
  EXPECT_EQ(cropBorder(dim).width, 10);
}

TEST(JobPics, BorderScanBothWays) {
  // With length 10 a sum must exceed 80, so only indexes 2 and 3 count as bright. Scanning up
  // finds 2 and scanning down finds 3. The last call stops before index 2 and sees only 0 and 5.
  std::vector<long> sums{0, 5, 100, 100, 0};
  auto read = [&](int i) { return sums[i]; };
  EXPECT_EQ(getBorder(0, 5, 10, read), 2);
  EXPECT_EQ(getBorder(4, -1, 10, read), 3);
  EXPECT_EQ(getBorder(0, 2, 10, read), std::nullopt);
}

struct CopyCase : ::testing::Test {
  testsupport::TempDir tmp;
  // Built from tmp, so tmp must stay declared above it: members are initialised in the order of
  // their declaration.
  fs::path pics = tmp / "tmpPics";
  void SetUp() override { fs::create_directories(pics); }
};

TEST_F(CopyCase, NarrowJpegIsWidenedWithWhite) {
  // A height of 400 at ratio 0.5 needs a width of 200, so the 100 black columns get 50 white ones
  // on each side. The probes at x 10 and 190 lie in the margins and x 100 in the picture; the
  // limits 240 and 20 leave room for JPEG loss.
  writeImage(drawn(100, 400, 0), tmp / "narrow.jpg");
  std::string problem;
  auto name = carefulCopy(0.5, tmp / "narrow.jpg", pics, "narrow.jpg", false, ColourModel::RGB, problem);
  ASSERT_EQ(name, "narrow.jpg") << problem;
  Image out = readBack(pics / "narrow.jpg");
  EXPECT_EQ(out.width, 200);
  EXPECT_EQ(out.height, 400);
  EXPECT_GT(out.at(10, 200)[0], 240);   // white margin
  EXPECT_LT(out.at(100, 200)[0], 20);   // the picture
  EXPECT_GT(out.at(190, 200)[0], 240);

  // Not bound to the text block shape ("tl"): copied as it is.
  std::string before = markweft::readFileBytes((tmp / "narrow.jpg").string());
  name = carefulCopy(std::nullopt, tmp / "narrow.jpg", pics, "cut.jpg", false, ColourModel::RGB, problem);
  EXPECT_EQ(name, "cut.jpg");
  // Comparing bytes, not pixels, shows that the file was not encoded a second time.
  EXPECT_EQ(markweft::readFileBytes((pics / "cut.jpg").string()), before);
}

TEST_F(CopyCase, PngBecomesJpegOfTheSameSize) {
  // 120 / 80 is 1.5, already wider than the required 0.5, so no white is added and only the format
  // changes.
  writeImage(drawn(120, 80, 90), tmp / "wide.png");
  std::string problem;
  auto name = carefulCopy(0.5, tmp / "wide.png", pics, "wide.png", false, ColourModel::RGB, problem);
  ASSERT_EQ(name, "wide.jpg") << problem;
  Image out = readBack(pics / "wide.jpg");
  EXPECT_EQ(out.width, 120);
  EXPECT_EQ(out.height, 80);
  EXPECT_EQ(out.model, Image::Model::RGB);
}

TEST_F(CopyCase, CmykOutputGetsCmykPictures) {
  // Grey 128 becomes C = M = Y = 255 - 128 = 127 with K 0, and moving the grey part leaves 0, 0,
  // 0, 127. The checks allow a few steps of JPEG loss.
  writeImage(drawn(20, 20, 128), tmp / "grey.tif");
  std::string problem;
  auto name = carefulCopy(std::nullopt, tmp / "grey.tif", pics, "grey.tif", false, ColourModel::CMYK, problem);
  ASSERT_EQ(name, "grey.jpg") << problem;
  Image out = readBack(pics / "grey.jpg");
  // This must end the test on failure, since p[3] below exists only in a four-band picture.
  ASSERT_EQ(out.model, Image::Model::CMYK);
  const std::uint8_t* p = out.at(10, 10);
  EXPECT_LT(p[0], 5);  // the grey has moved into K
  EXPECT_NEAR(p[3], 127, 4);
}

TEST_F(CopyCase, UnreadablePictureIsReportedAndNotCopied) {
  testsupport::writeFile(tmp / "broken.jpg", "not a picture");
  std::string problem;
  EXPECT_EQ(carefulCopy(std::nullopt, tmp / "broken.jpg", pics, "broken.jpg", false, ColourModel::RGB, problem),
            std::nullopt);
  EXPECT_EQ(problem, "Failed to get size of (image) file: " + (tmp / "broken.jpg").string());
  EXPECT_FALSE(fs::exists(pics / "broken.jpg"));
  // No such file was written, so this covers a PDF copy that fails at the source. Only the start
  // of the message is compared, up to the path.
  EXPECT_EQ(carefulCopy(std::nullopt, tmp / "gone.pdf", pics, "gone.pdf", false, ColourModel::RGB, problem),
            std::nullopt);
  EXPECT_TRUE(problem.starts_with("Error: Unable to copy " + (tmp / "gone.pdf").string())) << problem;
}

TEST_F(CopyCase, APictureLargerThanAPageCanUseIsRefusedFromItsHeader) {
  const std::string bomb = pngfile::claiming(50000, 50000);
  ASSERT_LT(bomb.size(), 1000u);
  testsupport::writeFile(tmp / "bomb.png", bomb);
  auto header = imageHeader(bomb);
  ASSERT_TRUE(header);
  // 2,500 million does not fit a signed 32-bit int; the count is right because pixels() widens
  // both sides to 64 bits before multiplying.
  EXPECT_EQ(header->pixels(), 2'500'000'000u);
  EXPECT_EQ(decodeImage(bomb), std::nullopt);  // never decoded
  std::string problem;
  EXPECT_EQ(carefulCopy(std::nullopt, tmp / "bomb.png", pics, "bomb.png", false, ColourModel::RGB, problem),
            std::nullopt);
  EXPECT_EQ(problem, "Picture " + (tmp / "bomb.png").string() +
                         " is left out: 50000 x 50000 pixels (2500 million) are more than a page can use (at most "
                         "200 million pixels)");
  EXPECT_TRUE(fs::is_empty(pics));

  // Within the bound, but not once widened to the text block's shape.
  testsupport::writeFile(tmp / "tall.png", pngfile::claiming(1000, 100000));
  // 1000 x 100000 is 100 million pixels, within the bound of 200 million. Ratio 0.5 asks for a
  // width of 50000, which makes 5000 million, so the check has to use the widened size.
  EXPECT_EQ(carefulCopy(0.5, tmp / "tall.png", pics, "tall.png", false, ColourModel::RGB, problem), std::nullopt);
  EXPECT_EQ(problem, "Picture " + (tmp / "tall.png").string() +
                         " is left out: 1000 x 100000 pixels widened to the shape of the text block are 5000 million, "
                         "more than a page can use (at most 200 million pixels)");
  EXPECT_TRUE(fs::is_empty(pics));

  // The bounds themselves, by pixels and by decoded bytes.
  const struct { ImageHeader h; bool refused; } cases[] = {
      {{14142, 14142, 3, 1}, false},   // 199.99 million pixels
      {{20000, 10001, 3, 1}, true},    // 200.02 million
      {{10000, 10000, 4, 2}, false},   // 800 MB
      {{10000, 10000, 9, 2}, true},    // 1800 MB in few pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.h.width) + "x" + std::to_string(c.h.height) + "x" + std::to_string(c.h.bands));
    // The verdict rests on the header values; the test writes no file of this name, which serves
    // the message only.
    EXPECT_EQ(oversizeProblem("p.tif", c.h).has_value(), c.refused);
  }
}

TEST_F(CopyCase, APictureCutShortIsRefusedNotCopied) {
  // Noise hardly compresses, so half of the file's bytes ends well inside the picture data rather
  // than in the header. The header therefore still reads, and only decoding to the end reveals the
  // cut.
  const std::string whole = noiseJpeg(tmp / "whole.jpg", 160, 160);
  std::string why;
  EXPECT_TRUE(decodesWhole(whole, why)) << why;
  // Copied as it is (no conversion) and converted (crop asked for): both
  // refuse the file cut short, naming it.
  testsupport::writeFile(tmp / "cut.jpg", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(decodesWhole(whole.substr(0, whole.size() / 2), why));
  for (bool crop : {false, true}) {
    SCOPED_TRACE(crop ? "converted" : "copied");
    std::string problem;
    EXPECT_EQ(carefulCopy(std::nullopt, tmp / "cut.jpg", pics, "cut.jpg", crop, ColourModel::RGB, problem),
              std::nullopt);
    EXPECT_TRUE(problem.starts_with("Picture " + (tmp / "cut.jpg").string() +
                                    " is left out: it cannot be read to its end"))
        << problem;
    EXPECT_TRUE(fs::is_empty(pics));
  }
  // The uncut file passes through the same call, which shows that the refusals above come from the
  // cut and not from the noise picture itself.
  std::string problem;
  EXPECT_EQ(carefulCopy(std::nullopt, tmp / "whole.jpg", pics, "whole.jpg", false, ColourModel::RGB, problem),
            "whole.jpg");
}

TEST_F(CopyCase, ATargetNameNeverLeadsOutOfThePictureFolder) {
  writeImage(drawn(40, 40, 90), tmp / "pic.jpg");
  writeImage(drawn(40, 40, 90), tmp / "pic.png");
  // This is no complete PDF, yet the expected message speaks of the name alone, so the name has to
  // be refused before the contents matter.
  testsupport::writeFile(tmp / "pic.pdf", "%PDF-1.4");
  // The folder exists, so a copy to sub/pic.jpg could succeed; its refusal must come from the name
  // and not from a missing folder.
  fs::create_directories(pics / "sub");
  const struct {
    const char* note;
    std::string source;
    std::string name;
  } cases[] = {
      {"a copy one folder up", "pic.jpg", "../escape.jpg"},
      {"a conversion one folder up", "pic.png", "../escape.png"},
      {"a PDF one folder up", "pic.pdf", "../escape.pdf"},
      {"an absolute path", "pic.jpg", (tmp / "escape.jpg").string()},
      {"into a folder", "pic.jpg", "sub/pic.jpg"},
      {"the folder above", "pic.jpg", ".."},
      {"no name", "pic.jpg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::string problem;
    EXPECT_EQ(carefulCopy(std::nullopt, tmp / c.source, pics, c.name, false, ColourModel::RGB, problem), std::nullopt);
    // Joining pics with an absolute path gives that absolute path alone, so the expected text
    // holds for that case as well.
    EXPECT_EQ(problem, "Error: Unable to copy " + (tmp / c.source).string() + "\n       image to " +
                           (pics / c.name).string() + " in tmpPics folder (not a plain file name: " + c.name + ")");
  }
  // Everything below the temporary folder is listed, which would show an escaped file next to
  // tmpPics as well as one inside it. Sorting is needed because directory iteration has no fixed
  // order.
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
    written.push_back(fs::relative(e.path(), tmp.path()).string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"pic.jpg", "pic.pdf", "pic.png", "tmpPics", "tmpPics/sub"}));
}

TEST(JobPics, UsablePageRatios) {
  TexModel m(nullptr, nullptr);
  m.set("paper/height", "210mm");
  m.set("paper/width", "148mm");
  m.set("paper/margins", "12mm");
  m.set("paper/topmarginfactor", "1");
  m.set("paper/bottommarginfactor", "1");
  m.set("paper/columns", "1");
  m.set("document/colgutterfactor", "15");
  // The width is 148 less two margins of 12, which is 124. Of the height 46 mm are not usable: 210
  // - 46 = 164, and the 40 mm page further down gives the -6 of the message.
  PageRatios r = usablePageRatios(m);
  EXPECT_DOUBLE_EQ(r.span, 124.0 / 164);
  EXPECT_DOUBLE_EQ(r.column, 124.0 / 164);
  m.set("paper/columns", "2");
  // For two columns 5 mm come off besides the 24 mm of margins, and the remaining 119 is halved
  // after truncation, so a column is 59.5 mm wide.
  EXPECT_DOUBLE_EQ(usablePageRatios(m).column, std::trunc(148 - 5 - 24) / 2 / 164);
  m.set("paper/height", "40mm");
  EXPECT_THROW_MSG(usablePageRatios(m), Error,
                   "The page leaves no height for pictures (-6 mm): check the paper height, the margins and the "
                   "margin factors");
}

TEST(JobPics, RatioByPositionAndSize) {
  // The two ratios differ, so a result tells which one was taken. A code counts when it is a
  // contiguous part of "tbhp", which the empty code is as well, while "tl" and "br" are not.
  PageRatios r{2.0, 0.5};
  const struct { const char* pgpos; const char* size; std::optional<double> want; } cases[] = {
      {"t", "col", 0.5}, {"b", "span", 2.0}, {"tb", "col", 0.5}, {"", "col", 0.5}, {"p", "span", 2.0},
      {"tl", "col", std::nullopt}, {"br", "col", std::nullopt}, {nullptr, "col", std::nullopt},
  };
  for (const auto& c : cases) {
    Picture pic;
    // A null entry leaves the field unset, which is a different case from the empty code: unset
    // counts as "N" and gives no ratio.
    if (c.pgpos) pic.set("pgpos", std::string(c.pgpos));
    pic.set("size", std::string(c.size));
    SCOPED_TRACE(c.pgpos ? c.pgpos : "(none)");
    EXPECT_EQ(pictureRatio(pic, r), c.want);
  }
}

TEST(JobPics, ColourModelOfOutput) {
  TexModel m(nullptr, nullptr);
  m.set("snippets/pdfoutput", "Digital");
  EXPECT_EQ(pictureColourModel(m), ColourModel::RGB);
  m.set("snippets/pdfoutput", "CMYK");
  // CMYK needs both settings: the output format stays CMYK from here on, and only switching the
  // placeholders on brings the result back to RGB.
  m.set("document/iffigplaceholders", "false");
  EXPECT_EQ(pictureColourModel(m), ColourModel::CMYK);
  m.set("document/iffigplaceholders", "true");
  EXPECT_EQ(pictureColourModel(m), ColourModel::RGB);
}

}  // namespace
}  // namespace vellumix
