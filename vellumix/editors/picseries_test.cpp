#include "vellumix/editors/picseries.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markweft/utils.h"

#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace {

// Kept in lower case, because findSeriesId lowers the letters of the name but not the codes it is
// given.
const std::vector<std::string> codes = {"va", "vp"};

TEST(PicSeries, FindsTheFirstSeriesId) {
  // In "va1234.jpg" the five characters after the code are "1234.", so the dot fails the digit
  // test.
  const struct {
    std::string_view name;
    std::optional<std::string> want;
  } cases[] = {
      {"VA10023.jpg", "va10023"},
      {"x_vp00001a_va20000.jpg", "vp00001"},  // the first place
      {"va123456.jpg", "va12345"},            // the first five digits
      {"va1234.jpg", std::nullopt},           // too few digits
      {"vb12345.jpg", std::nullopt},          // not a listed code
      {"ok12345.jpg", std::nullopt},          // o, n, k count for image ids only
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findSeriesId(c.name, codes), c.want);
  }
}

TEST(PicSeries, ReadsTheSeriesFile) {
  auto s = parsePicSeries(R"({"pictureSeriesCodes": ["VA", "vp"], "autoCreditSeriesCodes": ["va"],
                             "creditAlias": ["vp", "va"]})");
  EXPECT_EQ(s.pictureSeriesCodes, (std::vector<std::string>{"va", "vp"}));
  EXPECT_EQ(s.autoCreditSeriesCodes, (std::vector<std::string>{"va"}));
  EXPECT_EQ(s.creditAlias, std::make_pair(std::string("vp"), std::string("va")));

  // The cases follow the parser's checks in order, each getting past the earlier ones: "[]" is
  // valid JSON but no object, and "{}" is an object without the required list.
  const struct {
    std::string_view text, msg;
  } bad[] = {
      {"{", "f.json: not a JSON text"},
      {"[]", "f.json: not a JSON object"},
      {"{}", "f.json: no list \"pictureSeriesCodes\""},
      {R"({"pictureSeriesCodes": "va"})", "f.json: \"pictureSeriesCodes\" is not a list"},
      {R"({"pictureSeriesCodes": [1]})", "f.json: a code in \"pictureSeriesCodes\" is not a text"},
      {R"({"pictureSeriesCodes": ["v1"]})", "f.json: \"v1\" is not a series code of two letters"},
      {R"({"pictureSeriesCodes": [], "creditAlias": ["va"]})", "f.json: \"creditAlias\" must name two codes"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(parsePicSeries(c.text, "f.json"), InvalidValueError, std::string(c.msg));
  }
}

TEST(PicSeries, TheProgramsTable) {
  const auto& s = pictureSeries();
  // The counts are tied to the data file, so adding a series there means changing them here.
  EXPECT_EQ(s.pictureSeriesCodes.size(), 15u);
  EXPECT_EQ(s.autoCreditSeriesCodes.size(), 14u);  // all less one
  for (const auto& c : s.autoCreditSeriesCodes)
    EXPECT_NE(std::find(s.pictureSeriesCodes.begin(), s.pictureSeriesCodes.end(), c), s.pictureSeriesCodes.end()) << c;
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// The program's picture data holds what its readers look for.
TEST(PicSeries, TheProgramsPictureData) {
  // Not const on purpose: operator[] on a mutable object adds a null for an absent key, so a
  // missing entry fails its type check below instead of being undefined behaviour.
  nlohmann::json data = nlohmann::json::parse(markweft::readFileBytes((pycodedir() / "picCopyrights.json").string()));
  const auto& codes = pictureSeries().pictureSeriesCodes;
  for (const auto& [code, rec] : data["copyrights"].items()) {
    SCOPED_TRACE(code);
    EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end());
    EXPECT_TRUE(rec["artist"].is_string());
    EXPECT_TRUE(rec["copyright"]["en"].is_string());
    for (const char* k : {"default", "limit"}) EXPECT_TRUE(rec["media"][k].is_string()) << k;
    EXPECT_TRUE(rec["media"]["tip"]["en"].is_string());
  }
  for (const char* t : {"imageCopyright", "imageExceptions", "allIllustrations", "exceptIllustrations"})
    EXPECT_TRUE(data["templates"][t].contains("en")) << t;
  EXPECT_TRUE(data["plurals"].contains("en"));
  EXPECT_TRUE(data["rtl"].is_array());

  // The location sketches: a grid of 8 by 4 cells of 130 by 180 pixels, the
  // last at (14 + 212 * 7, 10 + 201 * 3).
  std::string png = markweft::readFileBytes((pycodedir() / "picLocationPreviews.png").string());
  // A PNG begins with an 8 byte signature, then the length and type of the header chunk, so the
  // width stands at byte 16 and the height at byte 20. Reading both needs 24 bytes.
  ASSERT_GE(png.size(), 24u);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  // The bytes are made unsigned before shifting, since a negative char would spread its sign over
  // the higher bits.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // The far edges of the last cell are 14 + 1484 + 130 = 1628 and 10 + 603 + 180 = 793, so a
  // smaller picture would cut it off.
  EXPECT_GE(be32(16), 14u + 212 * 7 + 130);
  EXPECT_GE(be32(20), 10u + 201 * 3 + 180);
}

}  // namespace
}  // namespace vellumix
