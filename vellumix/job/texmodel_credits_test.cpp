// Picture credit texts from the picture pages of a previous print.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vellumix/job/texmodel.h"

namespace vellumix {
namespace {

// Credits data of our own, in the shape the program's file has.
const nlohmann::json& data() {
  // Parsed on the first call and then shared by reference. Series bb has no French text, which
  // lets a test see the English one used in its place.
  static const nlohmann::json d = nlohmann::json::parse(R"({
    "copyrights": {
      "aa": {"copyright": {"en": "Drawings by_A.", "fr": "Dessins de A."}},
      "bb": {"copyright": {"en": "Prints by B."}, "sensitive": {"en": "Prints."}}
    },
    "templates": {
      "imageCopyright": {"en": {"1": "Picture on page {0}", "mult": "Pictures on pages {0}"}},
      "imageExceptions": {"en": {"1": "except page {0}", "mult": "except pages {0}"}},
      "allIllustrations": {"en": "All pictures {0}{1}."},
      "exceptIllustrations": {"en": "All other pictures {0}{1}."},
      "standardXrefs": {"en": "Cross_references."}
    },
    "rtl": ["ar"],
    "plurals": {"en": {"2": "{0} and {1}", "end": "{0} and {1}", "middle": "{0}, {1}"}}
  })");
  return d;
}

// Ends with a newline so that records can be joined with +. With an empty credit, the series can
// only come from the file name.
std::string rec(const std::string& page, const std::string& file, const std::string& credit = "") {
  return "\\figonpage{" + page + "}{1}{tmpPics/" + file + "}{x}{" + credit + "}{y}\n";
}

// The model is built on null pointers, so a test puts in by hand the settings it needs. The style
// pc comes back as the \pc that opens an English credit line.
struct Credits : ::testing::Test {
  TexModel m{nullptr, nullptr};
  void SetUp() override { m.imageCopyrightLangs.set("en", "pc"); }
  std::string credits(const std::string& pages) { return imageCreditText(m, data(), pages); }
};

// Capitals, a leading underscore and a letter after the number do not split the series: all three
// files count as aa. With no other series, pages 3, 5 and 9 go unnamed.
TEST_F(Credits, OneSeriesGetsOnlyTheSummaryLine) {
  EXPECT_EQ(credits(rec("3", "aa00001.jpg") + rec("5", "AA00002.jpg") + rec("9", "_aa00003b.jpg")),
            "\\def\\zimagecopyrightsen{%\n\\pc All pictures Drawings by\u00A0A..\n}\n"
            "\\let\\zimagecopyrights=\\zimagecopyrightsen\n");
}

TEST_F(Credits, SmallerSeriesFirstThenTheOthers) {
  // Series aa has four pages and bb two, so bb is listed by page and aa takes the closing line.
  // Two pages use the plural form "2", hence "6 and 8".
  std::string pages = rec("1", "aa00001.jpg") + rec("2", "aa00002.jpg") + rec("3", "aa00003.jpg") +
                      rec("4", "aa00004.jpg") + rec("6", "bb00001.jpg") + rec("8", "bb00002.jpg");
  EXPECT_EQ(credits(pages),
            "\\def\\zimagecopyrightsen{%\n\\pc Pictures on pages 6 and 8 Prints by B.\n"
            "\\pc All other pictures Drawings by\u00A0A..\n}\n\\let\\zimagecopyrights=\\zimagecopyrightsen\n");
  // Only bb has a sensitive text; it replaces "Prints by B." and leaves the page list alone.
  m.set("document/sensitive", true);
  EXPECT_NE(credits(pages).find("6 and 8 Prints.\n"), std::string::npos);
}

TEST_F(Credits, UncreditedPagesAndOwnCredits) {
  // Page 7 has neither a known series nor a credit and becomes the exception in the summary line.
  // Page 11 says None, so it is neither credited nor reported. Bob has no statement, which puts a
  // TeX message into the result instead of failing.
  std::string pages = rec("2", "aa00001.jpg") + rec("7", "photo.jpg") + rec("9", "other.png", "Photo_by C. Smith") +
                      rec("", "aa00002.jpg") + rec("11", "x.jpg", "None") + rec("12", "y.jpg", "Bob");
  EXPECT_EQ(credits(pages),
            "\\def\\zimagecopyrightsen{%\n\\pc Picture on page 9 Photo\u00A0by C. Smith\n"
            "\\message{Warning: No copyright statement found for: Bob on pages 12}\n"
            "\\pc All other pictures Drawings by\u00A0A. except page 7.\n}\n"
            "\\let\\zimagecopyrights=\\zimagecopyrightsen\n");
  // The keys follow the order of the records, not the alphabet.
  ImageArtists t = readPicturePages(pages, {"aa", "bb"}, std::nullopt);
  EXPECT_EQ(t.uncredited, std::vector<std::string>{"7"});
  EXPECT_EQ(t.artists.keys(), (std::vector<std::string>{"aa", "zz", "Photo_by C. Smith", "Bob"}));
}

TEST_F(Credits, EveryArtistSeparatelyAndDirections) {
  m.set("texpert/allpicredits", true);
  m.set("document/ifrtl", "true");
  // The templates exist in English only, so the French lines borrow them. Neither language is in
  // the rtl list, so their lines open with \beginL in a right-to-left document.
  m.imageCopyrightLangs.set("fr", "p");
  std::string out = credits(rec("3", "aa00001.jpg") + rec("4", "bb00001.jpg"));
  EXPECT_EQ(out,
            "\\def\\zimagecopyrightsen{%\n\\pc\\beginL Picture on page 3 Drawings by\u00A0A.\n"
            "\\pc\\beginL Picture on page 4 Prints by B.\n}\n"
            "\\def\\zimagecopyrightsfr{%\n\\p\\beginL Picture on page 3 Dessins de A.\n"
            "\\p\\beginL Picture on page 4 Prints by B.\n}\n\\let\\zimagecopyrights=\\zimagecopyrightsen\n");
}

TEST_F(Credits, WithoutPicturePagesOnlyTheCrossReferenceCredit) {
  EXPECT_EQ(imageCreditText(m, data(), std::nullopt), "");
  m.set("notes/ifxrexternalist", "");
  EXPECT_EQ(imageCreditText(m, data(), std::nullopt), "");
  // This switch is inverted: "%" means the external list is used, the empty value above that it is
  // not.
  m.set("notes/ifxrexternalist", "%");
  m.set("notes/xrlistsource", "standard");
  EXPECT_EQ(imageCreditText(m, data(), std::nullopt),
            "\\def\\zimagecopyrightsen{%\n\\pc Cross\u00A0references.\n}\n\\let\\zimagecopyrights=\\zimagecopyrightsen\n");
}

TEST(CreditBlock, ReplacedBetweenPasses) {
  std::string tex = "a\n" + imageCreditBlock("") + "\nb\n";
  // Each suffix yields one guard: an undefined name compares equal to \relax and is set to \empty,
  // so using it prints nothing.
  std::string block = imageCreditBlock("\\def\\x{}\n", {"", "en"});
  EXPECT_EQ(block, "% picture credits\n\\def\\x{}\n"
                   "\\expandafter\\ifx\\csname zimagecopyrights\\endcsname\\relax"
                   "\\expandafter\\let\\csname zimagecopyrights\\endcsname\\empty\\fi\n"
                   "\\expandafter\\ifx\\csname zimagecopyrightsen\\endcsname\\relax"
                   "\\expandafter\\let\\csname zimagecopyrightsen\\endcsname\\empty\\fi\n"
                   "% end of picture credits");
  auto again = replaceImageCredits(tex, block);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "a\n" + block + "\nb\n");
  // Without a block the result is no value, not the unchanged text.
  EXPECT_EQ(replaceImageCredits("no block", "x"), std::nullopt);
}

}  // namespace
}  // namespace vellumix
