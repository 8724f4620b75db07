/*
 * Compares the text and rule functions with literal expected results, so a changed wording, order
 * or default shows up here. The search for reference PDFs is tried twice over: in a temporary
 * folder tree that is filled step by step, and against the documents in the source tree. Those
 * documents are turned into text by running pdftotext, which must be installed for these two tests
 * to pass.
 */
#include "vellumix/windowlogic/periphtexts.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

TEST(PeriphTexts, Colophons) {
  EXPECT_EQ(defaultColophon(false), "\\pc \\zcopyright\n\\pc \\zlicense\n\\b \n\\pc \\zimagecopyrights\n");
  EXPECT_EQ(defaultColophon(true, "es"),
            "\\usediglot\\empty\\pc \\zcopyright\n\\pc \\zlicense\n\\usediglot R \\pc \\zcopyrightR\\usediglot\\empty\n"
            "\\b \n\\pc \\zimagecopyrightses\n");
  // A French interface: the last line calls the French picture-credit macro.
  EXPECT_TRUE(defaultColophon(false, "fr").ends_with("\\pc \\zimagecopyrightsfr\n"));
  // A language without a macro of its own gets the plain one.
  EXPECT_TRUE(defaultColophon(false, "de").ends_with("\\pc \\zimagecopyrights\n"));
}

TEST(PeriphTexts, CopyrightTidyUp) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"(C) 2020 (tm)", "© 2020 ™"},
      {"<p>Text (c) Someone (R) (Tm)</p>", "Text © Someone ® ™"},
      {"(cc) (t m)", "(cc) (t m)"},  // nothing else changes
  };
  for (const auto& c : cases) EXPECT_EQ(autoCorrectTidyUp(c.in), c.want) << c.in;
  const std::string abbr = creditPublisher().abbreviation;
  // Lower-case input shows both that the comparison ignores case and that the sensitive form puts
  // the capitals back.
  EXPECT_EQ(tidyCreditText(markweft::lower(abbr), true), "© " + abbr);
  EXPECT_EQ(tidyCreditText(abbr, false), "© " + creditPublisher().name);
  // One character more than the abbreviation, so the text is only tidied.
  EXPECT_EQ(tidyCreditText(abbr + "x", false), abbr + "x");
}

TEST(PeriphTexts, StudyQuestionExample) {
  // These have to equal the messages in kstExample to the letter, and the test relies on their
  // coming back untranslated.
  const std::string o = "What did Mary say that God had done?", t1 = "What does it means to bless someone?",
                    t2 = "What do you know about the high priest?";
  const struct {
    bool overview, numbered, refs;
    std::string want;
  } cases[] = {
      {false, true, true, "13. (3:25) " + t1 + "\n14. (4:6) " + t2},
      {true, true, true, "12. (1:46-56) " + o + "\n13. (3:25) " + t1 + "\n14. (4:6) " + t2},
      {true, true, false, "12. " + o + "\n13. " + t1 + "\n14. " + t2},
      {true, false, true, "1:46-56 " + o + "\n3:25 " + t1 + "\n4:6 " + t2},
      {false, false, false, t1 + "\n" + t2},
  };
  for (const auto& c : cases) EXPECT_EQ(kstExample(c.overview, c.numbered, c.refs), c.want);
}

TEST(PeriphTexts, FrontMatterVariables) {
  // Holds the awkward cases together: a blank before the bar, a name used twice and a name with a
  // blank in it, which is no variable.
  const std::string frt = "\\periph title\n\\mt \\zvar|maintitle\\*\n\\pc \\zvar|copiesprinted\\* copies"
                          " \\zvar |toctitle\\* \\zvar|isbn\\* \\zvar|maintitle\\* \\zvar|bad name\\*";
  EXPECT_EQ(zvarNames(frt), (std::vector<std::string>{"maintitle", "copiesprinted", "toctitle", "isbn"}));
  // "maintitle" already exists and "toctitle" is left out by rule, so two of the four names
  // remain.
  auto add = zvarsToAdd(frt, {"maintitle"});
  EXPECT_EQ(add, (std::vector<std::pair<std::string, std::string>>{{"copiesprinted", "50"},
                                                                     {"isbn", "<Type Value Here>"}}));
}

TEST(PeriphTexts, AliasWidening) {
  const std::vector<std::string> aliases = {"q", "s", "mt"};
  // "q1" brings in its stem "q" and "s" brings in "s1", while "p" is no alias and adds nothing.
  EXPECT_EQ(widenAliases({"q1", "s", "p"}, aliases), (std::set<std::string>{"p", "q", "q1", "s", "s1"}));
  // "mt2" does not end in "1", and the stem of "x1" is not an alias, so the set stays the same.
  EXPECT_EQ(widenAliases({"mt2", "x1"}, aliases), (std::set<std::string>{"mt2", "x1"}));
}

TEST(PeriphTexts, StrongsIndexBookList) {
  EXPECT_EQ(bookListWithIndex({"RUT"}, "XXS"), "RUT XXS");
  EXPECT_EQ(bookListWithIndex({"RUT", "JON"}, "XXA"), "RUT JON XXA");
  EXPECT_EQ(bookListWithIndex({"RUT", "XXS"}, "XXS"), std::nullopt);  // the list stays
}

TEST(PeriphTexts, StrongsVariablesComeWithWhatTheIndexPrints) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  // With nothing set, all four come back, which also pins the default titles in
  // StrongsIndexOptions.
  EXPECT_EQ(strongsVarsToAdd({}), (Vars{{"index_book_title", "Strong's Index"},
                                        {"hebrew_section_title", "Hebrew"},
                                        {"greek_section_title", "Greek"},
                                        {"reverse_index_title", "Index"}}));
  // The unrelated name "other" has no effect, and the remaining two keep their order.
  EXPECT_EQ(strongsVarsToAdd({"index_book_title", "greek_section_title", "other"}),
            (Vars{{"hebrew_section_title", "Hebrew"}, {"reverse_index_title", "Index"}}));
}

TEST(PeriphTexts, TheOrnamentsCatalogueIsShippedAndNamesEachSet) {
  auto pdf = findReferencePdf(testsupport::sourceDir() / "data", "OrnamentsCatalogue.pdf");
  // An assertion that ends the test, because the path is dereferenced below.
  ASSERT_TRUE(pdf.found) << pdf.lastTried;
  RunOptions o;
  o.err = Stream::Null;
  // The last "-" sends the extracted text to standard output, from where checkoutput returns it.
  std::string text = checkoutput({"pdftotext", "-enc", "UTF-8", pdf.found->string(), "-"}, std::nullopt, o);
  for (std::string_view line : {"Double rule ornaments", "\\BorderRef Double", "Single rule ornaments",
                                "\\BorderRef Single", "Ornate corners", "\\BorderRef Ornate"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(PeriphTexts, TheTechnicalReferenceIsShippedAndListsTheSettings) {
  auto pdf = findReferencePdf(testsupport::sourceDir() / "data", "VellumixTechRef.pdf");
  ASSERT_TRUE(pdf.found) << pdf.lastTried;
  RunOptions o;
  o.err = Stream::Null;
  std::string text = checkoutput({"pdftotext", "-enc", "UTF-8", pdf.found->string(), "-"}, std::nullopt, o);
  for (std::string_view name : {"Where the settings live and how to change one", "Every setting", "fontfactor",
                                "s_fontsize", "ecb_pagesize", "pgsperspread", "fcb_outputFormat"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  // Each section of a configuration has its heading: a reprint after the
  // settings page gained a section keeps the two together.
  std::ifstream page(testsupport::sourceDir() / "docs" / "settings.md");
  int sections = 0;
  for (std::string line; std::getline(page, line);)
    if (line.rfind("### [", 0) == 0) {
      ++sections;
      EXPECT_NE(text.find(line.substr(4)), std::string::npos) << line;
    }
  // If the page could not be opened, the loop would check nothing and pass; this count makes that
  // case fail.
  EXPECT_GT(sections, 10);
}

TEST(PeriphTexts, ReferencePdfs) {
  testsupport::TempDir dir;
  // Three folders up from here is "a", so the fallback looks in "a/docs/documentation".
  auto data = dir / "a" / "b" / "c" / "data";
  std::filesystem::create_directories(data / "PDFassets" / "reference");
  // Neither place has the file yet, so the last path tried must be the fallback.
  auto none = findReferencePdf(data, "Guide.pdf");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.lastTried.filename(), "Guide.pdf");
  EXPECT_NE(none.lastTried.string().find("documentation"), std::string::npos);
  std::filesystem::create_directories(dir / "a" / "docs" / "documentation");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next search.
  std::ofstream(dir / "a" / "docs" / "documentation" / "Guide.pdf") << "%PDF";
  EXPECT_TRUE(findReferencePdf(data, "Guide.pdf").found);
  // Now both places have the file, and the one in the data folder must win.
  std::ofstream(data / "PDFassets" / "reference" / "Guide.pdf") << "%PDF";
  EXPECT_EQ(*findReferencePdf(data, "Guide.pdf").found, data / "PDFassets" / "reference" / "Guide.pdf");
}

}  // namespace
}  // namespace vellumix
