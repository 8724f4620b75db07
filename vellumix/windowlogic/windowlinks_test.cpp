// Version comparison and the update button's colour, pre-filled addresses,
// the request letter, bundle ids, sorted insertion and folder deletion.
#include "vellumix/windowlogic/windowlinks.h"

#include <gtest/gtest.h>

#include <set>

#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Ages and clock readings in these tests are in seconds, so 200 * Day is 17280000.
constexpr double Day = 86400;

TEST(WindowLinks, CompareVersions) {
  EXPECT_EQ(compareVersions("3.0.18.0", "3.0.18"), 0);
  EXPECT_EQ(compareVersions("3.1", "3.0.18"), 1);
  EXPECT_EQ(compareVersions("3.0.9", "3.0.18"), -1);
  EXPECT_FALSE(compareVersions("3.0.x", "3.0.18"));
  EXPECT_FALSE(compareVersions("", "3.0.18"));
}

// The part of the version that changed picks the scale, and the age in days picks the step on it.
// A minor change (3.1) is orange at 1 day and at 400 alike, while a major change goes blue,
// orange, red at 30, 100 and 200 days, and a patch does so at 10, 70 and 200.
TEST(WindowLinks, UpdateColours) {
  struct Case {
    const char* available;
    double days;
    bool newer;
    const char* colour;
    const char* message;
  };
  const Case cases[] = {
      {"3.0.18.0", 400, false, "", ""},
      {"3.1", 1, true, "orange", "You are using an outdated version!"},
      {"3.1", 400, true, "orange", "You are using an outdated version!"},
      {"4.0", 100, true, "orange", "You are using an outdated version!"},
      {"4.0", 200, true, "red", "WARNING: This is a very old version!"},
      {"4.0", 30, true, "blue", "Recent major version change."},
      {"3.0.19", 200, true, "red", "WARNING: This is a very old version!"},
      {"3.0.19", 70, true, "orange", "You are using an outdated version!"},
      {"3.0.19", 10, true, "blue", "FYI: Minor patch version change."},
  };
  for (const auto& c : cases) {
    auto n = updateNotice(c.available, "3.0.18", c.days * Day);
    // Stops the test when there is no notice, because the next lines dereference it.
    ASSERT_TRUE(n) << c.available;
    EXPECT_EQ(n->newer, c.newer) << c.available << " " << c.days;
    EXPECT_EQ(n->colour, c.colour) << c.available << " " << c.days;
    EXPECT_EQ(n->message, c.message) << c.available << " " << c.days;
  }
  auto n = updateNotice("3.0.19", "3.0.18", 0);
  EXPECT_EQ(n->tooltip,
            "FYI: Minor patch version change.\nA newer version of Vellumix (3.0.19) is available.\n"
            "Click to visit download page on the website.");
  // An available version that cannot be read gives no notice at all, unlike an equal version,
  // which gives one with newer false and empty texts.
  EXPECT_FALSE(updateNotice("three", "3.0.18", 0));
}

// The arguments are the present time, the start time and the last check, with 0 for no check yet.
// 200 seconds after the start is too early and 300 is enough; in the third case 172800 - 86410
// leaves 86390 seconds, ten short of a day.
TEST(WindowLinks, UpdateCheckDue) {
  EXPECT_FALSE(updateCheckDue(1000, 800, 0));       // too soon after start
  EXPECT_TRUE(updateCheckDue(1100, 800, 0));        // never checked
  EXPECT_FALSE(updateCheckDue(2 * Day, 0, Day + 10));  // checked less than a day ago
  EXPECT_TRUE(updateCheckDue(3 * Day, 0, Day));
}

// Blanks become "+" in the base address as well as in the values, while a comma or plus sign
// already in a value passes through unchanged.
TEST(WindowLinks, PrefilledAddressHasNoBlanks) {
  std::string url = prefilledUrl("https://forms.example.test/f?usp=pp url",
                                 {{"entry.1", "Full Name"}, {"entry.2", "a b,+c"}});
  EXPECT_EQ(url, "https://forms.example.test/f?usp=pp+url&entry.1=Full+Name&entry.2=a+b,+c");
  EXPECT_EQ(url.find(' '), std::string::npos);
}

// A picture counts when the book code that begins its reference is in the list. Its file name
// loses the trailing blank and the extension and is put in lower case, so "AB01234.jpg " gives
// "ab01234".
TEST(WindowLinks, PicturesOfTheConfiguration) {
  std::vector<std::pair<std::string, std::string>> pics = {
      {"RUT 1.1", "AB01234.jpg "}, {"JON 2.3", "CD00001.tif "}, {"GEN 1.1", "EF00002.jpg "}, {"RU", "x.jpg"}};
  EXPECT_EQ(picsInConfig(pics, {"RUT", "JON"}), (std::vector<std::string>{"ab01234", "cd00001"}));
  EXPECT_TRUE(picsInConfig(pics, {"MAT"}).empty());
}

TEST(WindowLinks, PermissionLetter) {
  PermissionLetter in{"Permissions Office\nSomewhere", "Ann", {"RUT", "JON"}, {"ab01234", "cd00001"}, true};
  std::string letter = permissionLetter(in, [](std::string_view k) { return std::string("<").append(k).append(">"); });
  EXPECT_TRUE(letter.starts_with("\nTO: Permissions Office\nSomewhere\n\nI am writing to request permission"));
  EXPECT_NE(letter.find("4. The kind of book:\n\t<pubtype> (RUT JON)\n\n"), std::string::npos);
  EXPECT_NE(letter.find("5. The number of books to be printed:\n\t<copiesprinted> copies\n\n"), std::string::npos);
  EXPECT_NE(letter.find("\t2 illustrations:\nab01234, cd00001\n"), std::string::npos);
  EXPECT_NE(letter.find("regional sensitivities"), std::string::npos);
  EXPECT_TRUE(letter.ends_with("Thank you,\nAnn\n<pubentity>"));
}

TEST(WindowLinks, UniqueProjectIds) {
  std::set<std::string> taken = {"enABC", "enABC1", "x9", "x10", "x11"};
  // The set is captured by reference, so the reassignment further down changes what this lambda
  // reports.
  auto exists = [&](const std::string& id) { return taken.contains(id); };
  // An id without a final number tries 1 first; one that ends in a number counts on from it, the
  // whole number being raised: x9 passes the taken x10 and x11 and becomes x12, not x91.
  EXPECT_EQ(uniqueProjectId("enABC", exists), "enABC2");
  EXPECT_EQ(uniqueProjectId("x9", exists), "x12");
  EXPECT_EQ(uniqueProjectId("fresh", exists), "fresh");
  taken = {"a7"};
  EXPECT_EQ(uniqueProjectId("a7", exists), "a8");
}

TEST(WindowLinks, SortedInsertion) {
  std::vector<std::string> combo;
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    // The index refers to the list before the insertion: beta gets 0, Alpha 0 and gamma 2. Index 0
    // is a valid answer, so the check is for the presence of a result, not its value.
    auto at = sortedInsertIndex(combo, name);
    ASSERT_TRUE(at);
    combo.insert(combo.begin() + static_cast<long>(*at), name);
  }
  EXPECT_EQ(combo, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // Names that differ only in case are duplicates and get no index.
  EXPECT_FALSE(sortedInsertIndex(combo, "ALPHA"));
}

TEST(WindowLinks, TermsText) {
  EXPECT_EQ(imageSetTermsText("Sample", "Use kindly."), "\nImage Set: Sample\n\nUse kindly.");
}

TEST(WindowLinks, DeleteFoldersLeavesOthers) {
  testsupport::TempDir tmp;
  fs::path print = tmp.path() / "local" / "vellumix";
  testsupport::writeFile(print / "Default" / "a.tex", "x");
  testsupport::writeFile(print / "Draft" / "sub" / "b.log", "y");
  testsupport::writeFile(print / "WEB_Default.pdf", "%PDF");
  // The folder "Never" was not created, and a folder that is absent must not be reported as
  // failed.
  auto failed = deleteFolders({print / "Default", print / "Draft", print / "Never"});
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(fs::exists(print / "Default"));
  EXPECT_FALSE(fs::exists(print / "Draft"));
  EXPECT_TRUE(fs::exists(print / "WEB_Default.pdf"));
}

}  // namespace
}  // namespace vellumix
