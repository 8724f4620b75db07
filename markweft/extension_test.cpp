/*
 * Checks the parsing of marker files through in-memory text and the merging of markers into a
 * small schema. The earlier tests look at the records that SFMFile and Extensions keep and at a
 * file that does not exist. The last one runs applyto and compares the enumerations, including a
 * second run on the same tree.
 */
#include "markweft/extension.h"

#include <gtest/gtest.h>

#include <sstream>

#include "markweft/errors.h"
#include "markweft/validating/usfmgrammar.h"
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
  // A single entry shows that neither the early \category line nor the \defattrib line without a
  // value left a key behind.
  EXPECT_EQ(zz.size(), 1u);
  EXPECT_EQ(zz.at("category"), "Char   ");
  // The second \attributes line replaces the first instead of extending it.
  EXPECT_EQ(f.markers.at("yy").at("attributes"), "c");
}

TEST(Extension, LowerCasesCategories) {
  std::istringstream in("\\marker zz\n\\category Char\n\\attributes A\n");
  Extensions e(Source::stream(in));
  EXPECT_EQ(e.markers.at("zz").at("category"), "char");
  // Only category values change case.
  EXPECT_EQ(e.markers.at("zz").at("attributes"), "A");
  EXPECT_EQ(*Extensions::categories().getptr("footnotechar"), "FootnoteChar.char");
}

TEST(ExtensionSFMFile, MissingFileIsAnError) {
  testsupport::TempDir d;
  EXPECT_THROW(SFMFile(Source::path((d / "markers.ext").string())), MissingFileError);
}

TEST(Extension, AddsMarkersToTheSchemaEnumerations) {
  // A function rather than a value, because applyto changes the tree and the last check needs an
  // untouched one.
  auto schema = [] {
    return validating::readGrammarDoc(Source::text(
        R"(<grammar xmlns="http://relaxng.org/ns/structure/1.0">
             <define name="Milestone.style.enum"><choice><value>ts</value></choice></define>
             <define name="Char.char.style.enum"><choice><value>w</value><value>nd</value></choice></define>
           </grammar>)"));
  };
  auto values = [](const ElementPtr& doc, const std::string& define) {
    std::vector<std::string> out;
    for (auto& d : doc->children())
      if (d->get("name") == define)
        for (auto& v : d->children().front()->children()) out.push_back(v->text.value_or(""));
    return out;
  };
  auto doc = schema();
  // The markers cover a category in mixed case, a marker the schema lists already (w), a second
  // category word (zz), a category without a define (qq) and a record without a category (nn).
  Extensions ext(Source::text("\\marker zaln-s\n\\category Milestone\n\\marker zaln-e\n\\category milestone\n"
                              "\\marker w\n\\category char\n\\marker zz\n\\category char extra\n"
                              "\\marker qq\n\\category footnote\n\\marker nn\n\\defattrib x\n"));
  EXPECT_TRUE(ext.applyto(doc));
  // New values go in front, so the last marker of the file comes first.
  EXPECT_EQ(values(doc, "Milestone.style.enum"), (std::vector<std::string>{"zaln-e", "zaln-s", "ts"}));
  EXPECT_EQ(values(doc, "Char.char.style.enum"), (std::vector<std::string>{"zz", "w", "nd"}));
  EXPECT_EQ(doc->children()[0]->children()[0]->children()[0]->tag, "{http://relaxng.org/ns/structure/1.0}value");
  // A second time everything is there already.
  EXPECT_FALSE(ext.applyto(doc));
  // Here w is in the schema from the start, so nothing is added and the result is false.
  auto fresh = schema();
  EXPECT_FALSE(Extensions(Source::text("\\marker w\n\\category char\n")).applyto(fresh));
  EXPECT_EQ(values(fresh, "Char.char.style.enum"), (std::vector<std::string>{"w", "nd"}));
}
