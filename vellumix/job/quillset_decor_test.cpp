// The macro package's decorations, typeset by XeTeX and xdvipdfmx: a
// highlighted and a shaded stretch (annotation pieces with their /Ref and
// the exact ends in the paragraph locations), an insert page tag and a page
// border.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "markweft/regex.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;

TEST(QuillsetDecor, HighlightsBackgroundsInsertTagsAndBorders) {
  fs::path dir = testsupport::artefactDir("quillset", "decor");
  // A one-page PDF for the border: a frame drawn by XeTeX itself.
  testsupport::writeFile(dir / "frame.tex",
                         "\\pdfpagewidth=148mm \\pdfpageheight=210mm \\hoffset=-1in \\voffset=-1in\n"
                         "\\shipout\\vbox{\\kern5mm\\moveright5mm\\vbox{\\hrule width138mm\\hbox{\\vrule height200mm"
                         "\\kern137.2mm\\vrule}\\hrule}}\\end\n");
  ASSERT_EQ(vellumix::call({"xetex", "-interaction=nonstopmode", "frame.tex"}, quillsetjob::passOptions(dir)), 0);

  // Bold text is highlighted, italic text shaded; the title's page is an
  // insert page of category "test".
  testsupport::writeFile(dir / "JON.usfm",
                         "\\id JON\n\\mt1 Jonah\n\\c 1\n\\p\n\\v 1 Now \\bd the word of Yahweh came to Jonah the son "
                         "of Amittai, saying, rise up and go to Nineveh, that great city\\bd* and preach. "
                         "\\v 2 For \\it their wickedness has come up before me\\it* said Yahweh.\n");
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
  d["%\\snippets"] = {"\\sethook{start}{bd}{\\HighlightStart{1 1 0}}", "\\sethook{end}{bd}{\\HighlightEnd}",
                      "\\sethook{start}{it}{\\BackgroundStart{0.8 0.9 1}{2}}", "\\sethook{end}{it}{\\BackgroundEnd}",
                      "\\sethook{start}{mt1}{\\InsertTag{test}}",
                      "\\def\\PageBorder{\"frame.pdf\" width 148mm height 210mm}"};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);

  std::string objects =
      vellumix::checkoutput({"qpdf", "--qdf", "--object-streams=disable", (dir / "job.pdf").string(), "-"});
  static const markweft::Regex highlight(R"(/Ref \(annot1\)[\s\S]*?/Subtype /Highlight)"),
      background(R"(/Ref \(annot2\)[\s\S]*?/Subtype /Background)"), tag(R"(/Insertion /test)"),
      border(R"(/Subtype /Form)");
  EXPECT_GE(highlight.findall(objects).size(), 2u) << "a piece per line of the stretch";
  EXPECT_GE(background.findall(objects).size(), 1u);
  EXPECT_EQ(tag.findall(objects).size(), 1u);
  EXPECT_FALSE(border.findall(objects).empty());
  EXPECT_NE(objects.find("/Margin 2"), std::string::npos);

  // Both ends of each stretch, on page 1, as the finishing reads them.
  std::string parlocs = testsupport::readFile(dir / "job.parlocs");
  static const markweft::Regex ends(R"(\\(start|end)annot\{(annot[12])\}\{(\d+)\}\{(\d+)\}\{1\})");
  auto found = ends.findall(parlocs);
  ASSERT_EQ(found.size(), 4u) << parlocs;
  EXPECT_EQ(found[0].group(1) + found[0].group(2), "startannot1");
  EXPECT_EQ(found[1].group(1) + found[1].group(2), "endannot1");
  // The highlight runs over more than one line: its end lies lower.
  EXPECT_LT(std::stol(found[1].group(4)), std::stol(found[0].group(4)));
}

}  // namespace
