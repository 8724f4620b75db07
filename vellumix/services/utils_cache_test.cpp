/*
 * Takes one cache folder through a single long scenario: first parse, repeat, edited source,
 * damaged cache and missing source. The parse callback counts its own runs in `calls`, so a step
 * can tell a served result from a fresh parse. The count and the folder contents carry over, so
 * the steps depend on their order.
 */
#include "vellumix/services/utils_cache.h"

#include <chrono>
#include <iterator>

#include <nlohmann/json.hpp>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

// ---- cache ----

TEST(UtilsCache, ServesRefreshesAndKeysByWholePath) {
  TempDir tmp;
  fs::path cache = tmp / "cache";
  fs::path a = tmp / "one" / "x.xml", b = tmp / "two" / "x.xml";
  writeFile(a, "alpha");
  writeFile(b, "beta");
  int calls = 0;
  auto parse = [&](std::istream& in) {
    ++calls;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json{{"text", s}, {"n", {1, 2.5, "three"}}};
  };
  writeFile(cache / "x.xml.pickle_6.gz", "an old cache by base name");

  EXPECT_EQ(vellumix::cachedData(a, parse, cache)["text"], "alpha");
  EXPECT_FALSE(fs::exists(cache / "x.xml.pickle_6.gz"));
  EXPECT_EQ(vellumix::cachedData(b, parse, cache)["text"], "beta");  // same base name, own cache
  EXPECT_EQ(calls, 2);
  auto again = vellumix::cachedData(a, parse, cache);
  EXPECT_EQ(again, (nlohmann::json{{"text", "alpha"}, {"n", {1, 2.5, "three"}}}));
  EXPECT_EQ(vellumix::cachedData(b, parse, cache)["text"], "beta");
  EXPECT_EQ(calls, 2);

  // An edited source is parsed again.
  writeFile(a, "gamma");
  // Both texts are five bytes long, so only the modification time tells them apart; moving it on
  // by five seconds keeps a coarse file clock from hiding the edit.
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
  EXPECT_EQ(vellumix::cachedData(a, parse, cache)["text"], "gamma");
  EXPECT_EQ(calls, 3);

  // A damaged cache file is rebuilt silently.
  int files = 0;
  for (const auto& e : fs::directory_iterator(cache)) {
    ++files;
    writeFile(e.path(), "garbage");
  }
  // One file for each source: the edit of `a` left no second one.
  EXPECT_EQ(files, 2);
  EXPECT_EQ(vellumix::cachedData(b, parse, cache)["text"], "beta");
  EXPECT_EQ(calls, 4);
  EXPECT_THROW(vellumix::cachedData(tmp / "missing.xml", parse, cache), vellumix::MissingFileError);
}

