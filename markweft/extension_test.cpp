#include "markweft/extension.h"

#include <gtest/gtest.h>

#include <sstream>

#include "markweft/errors.h"
#include "support/testsupport.h"

using namespace markweft;

TEST(ExtensionSFMFile, ReadsRecordsAndSkipsFaultyLines) {
  std::istringstream in(
      "# a project's markers\n"
      "\\category char\n"            // before any marker: skipped
      "  \\marker zz  \n"
      "\\Category Char   # comment\n"  // key compared in lower case; blanks before '#' stay
      "\\defattrib\n"                // no value: skipped
      "text without a backslash\n"
      "\\marker yy\n\\attributes a b\n\\attributes c\n");
  SFMFile f(Source::stream(in, "markers.ext"));
  EXPECT_EQ(f.fname, "markers.ext");
  ASSERT_EQ(f.markers.size(), 2u);
  EXPECT_EQ(f.markers.keys(), (std::vector<std::string>{"zz", "yy"}));
  auto& zz = f.markers.at("zz");
  EXPECT_EQ(zz.size(), 1u);
  EXPECT_EQ(zz.at("category"), "Char   ");
  EXPECT_EQ(f.markers.at("yy").at("attributes"), "c");
}

TEST(Extension, LowerCasesCategories) {
  std::istringstream in("\\marker zz\n\\category Char\n\\attributes A\n");
  Extensions e(Source::stream(in));
  EXPECT_EQ(e.markers.at("zz").at("category"), "char");
  EXPECT_EQ(e.markers.at("zz").at("attributes"), "A");
  EXPECT_EQ(*Extensions::categories().getptr("footnotechar"), "FootnoteChar.char");
}

TEST(ExtensionSFMFile, MissingFileIsAnError) {
  testsupport::TempDir d;
  EXPECT_THROW(SFMFile(Source::path((d / "markers.ext").string())), MissingFileError);
}
