// Settings that cannot work stop a print before anything is written for
// XeTeX, naming the setting; a print folder that cannot be written stops it
// too.  The batch runs print the sample project (they stop before XeTeX).
#include "vellumix/job/settingchecks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "support/mainhooks.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/jobpics.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// A TeX point is 1/72.27 inch, so 148mm comes to 148 * 72.27 / 25.4, about 421.1 pt. A bp is 1/72
// inch, which makes 72bp the same 72.27 pt as one inch, and 65536sp make 1 pt. A leading blank, a
// blank before the unit and either sign are accepted. A bare number, an unknown unit, a unit
// without a number and the empty string all give no length.
TEST(TexLength, TeXUnitsInPoints) {
  const struct {
    std::string text;
    std::optional<double> want;
  } cases[] = {
      {"148mm", 148 * 72.27 / 25.4}, {" 8.5 in", 8.5 * 72.27}, {"-3pt", -3}, {"+2cm", 2 * 72.27 / 2.54},
      {"72bp", 72.27},               {"1pc", 12},             {"65536sp", 1},
      {"148", std::nullopt},          // TeX needs a unit
      {"A4", std::nullopt},           //
      {"148 furlongs", std::nullopt}, //
      {"mm", std::nullopt},           //
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = texLength(c.text);
    // The assertion ends the test on a mismatch, so the expected value below is only read when
    // both sides hold one.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      // The conversion may multiply and divide in another order than the table does, so the
      // results are compared within 1e-9 rather than exactly.
      EXPECT_NEAR(*got, *c.want, 1e-9);
    }
  }
}

// The input holds the awkward forms together: \f* closes \f and counts as the same marker, \ft is
// a marker of its own although it begins like \f, and \q2 keeps its digit. The doubled backslash
// and the lone one at the end have no name after them and add nothing to the set.
TEST(MarkersIn, EachMarkerOnceWithoutItsStarOrBlank) {
  EXPECT_EQ(markersIn("\\id RUT\n\\p\n\\v 1 In\\f + \\ft a\\f* \\\\ \\q2\\"),
            (std::set<std::string>{"f", "ft", "id", "p", "q2", "v"}));
  EXPECT_TRUE(markersIn("no markers").empty());
}

// No value means the folder can be written; otherwise the result is the message for the user. The
// check has side effects that callers rely on: it creates the missing folder with its parents,
// then tries a write in it and removes what it wrote.
TEST(UnwritableFolder, MakesAMissingFolderAndNamesOneThatCannotBe) {
  testsupport::TempDir tmp;
  EXPECT_EQ(unwritableFolder(tmp / "a" / "b"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(tmp / "a" / "b"));
  EXPECT_TRUE(fs::is_empty(tmp / "a" / "b"));  // the probe is gone
  testsupport::writeFile(tmp / "file", "x");
  // A regular file stands where a parent folder is needed, so b cannot be created. The message
  // names the folder asked for, not the file in the way, and ends with the system's own error
  // text.
  EXPECT_EQ(unwritableFolder(tmp / "file" / "b"),
            "Cannot write '" + (tmp / "file" / "b").string() + "': Not a directory");
  if (::geteuid() != 0) {  // permissions do not stop root
    fs::create_directories(tmp / "ro");
    // Read and execute without write let the owner enter the folder but create nothing in it. The
    // folder already exists, so this reaches the failing write and not the failing creation tested
    // above.
    fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(unwritableFolder(tmp / "ro"), "Cannot write '" + (tmp / "ro").string() + "': Permission denied");
    // The check above is an EXPECT, which does not end the test, so the permissions are given back
    // even when it fails.
    fs::permissions(tmp / "ro", fs::perms::owner_all);
  }
}

// GoogleTest builds a new fixture for each test, so each one works on its own copy of the sample
// projects. Edits to the configuration, the lists or the folders in one test cannot reach another,
// but they do last from one print to the next within a test.
class SettingChecks : public ::testing::Test {
 protected:
  SettingChecks() {
    // The settings lie several folders down, as in WEB/shared/vellumix/Default; without the
    // recursive option only the files directly in projects would be copied.
    fs::copy(testsupport::sourceDir() / "data" / "sample" / "projects", tmp_ / "projects", fs::copy_options::recursive);
  }
  // Prints the sample in a batch run with these settings; the exit code.
  int print(const std::vector<std::string>& defines) {
    // Tests call this in a loop with one shared stream. Without the reset, a message left by an
    // earlier case could satisfy a later search, or break a check that some text is absent.
    out_.str("");
    return testsupport::printSampleWith(tmp_.path(), out_, [] { return withPrintJob(withJob()); }, defines);
  }
  // The output folder of project WEB with configuration Default. Tests look here for files that a
  // refused print must not have left.
  fs::path printDir() const { return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "Default"; }

  testsupport::TempDir tmp_;
  std::ostringstream out_;
};

TEST_F(SettingChecks, RefusedBeforeTypesettingNamingTheSetting) {
  // The messages about a missing hook file quote its full path, which depends on the temporary
  // folder, so the expected text is put together at run time.
  const std::string cfgdir = (tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default").string();
  // Widths follow from the sample: a 148 mm page less 2 x 12 mm margins leaves 124 mm, and a gap
  // of 10 pt (3.5 mm) at the 10 pt font leaves two columns of 60.2 mm. A line needs 6 ems, 60 pt
  // or 21.1 mm. The gap grows with the font: at 100 pt it is 35.1 mm, the columns shrink to 44.4
  // mm and 6 ems take 210.9 mm. At 400 pt the gap exceeds the text block, hence the negative
  // column of -8.3 mm.
  const struct {
    // Several defines in one case act together. An indent unit multiplies the stylesheet's
    // indents: with the hang, \q1 takes 0.25 + 0.1875 = 0.4375 in, so a unit of 4 gives 1.75 in
    // (44.5 mm) and leaves 15.8 mm of 60.2 mm. Without the hang, a unit of 10 gives 2.5 in, which
    // is more than the whole column.
    std::vector<std::string> defines;
    // The heights in the messages are checked in points. A top margin of 190 mm and a bottom one
    // of 14 mm leave 6 mm, about 17 pt, where three lines of 12 pt need 36 pt. For the 5000 mm
    // page the block is 14141.02 pt high; that is below the limit of 16383.99 pt, but the two
    // columns together are not. The last case expects both problems from one run, line spacing
    // first, although the defines name the font size first.
    std::string want;
  } cases[] = {
      {{"ecb_pagesize=0mm, 210mm"}, "Page size: width, height and an optional name (paper/pagesize, -D ecb_pagesize): the page width is 0"},
      {{"ecb_pagesize=148mm, -210mm"}, "Page size: width, height and an optional name (paper/pagesize, -D ecb_pagesize): the page height -210mm is negative"},
      {{"ecb_pagesize=20mm, 30mm"}, "Page size: width, height and an optional name (paper/pagesize, -D ecb_pagesize): the page width 20mm is below the smallest page, 25.4 mm"},
      {{"ecb_pagesize=148mm, 6000mm"},
       "Page size: width, height and an optional name (paper/pagesize, -D ecb_pagesize): the page height 6000mm is beyond the longest length XeTeX can set, "
       "16383.99 pt (5758.3 mm)"},
      {{"ecb_pagesize=A4"},
       "Page size: width, height and an optional name (paper/pagesize, -D ecb_pagesize): \"A4\" is not a page size: give a width and a height with units, such as "
       "148mm, 210mm"},
      {{"s_fontsize=0"}, "Body font size (paper/fontfactor, -D s_fontsize): the font size 0 pt is not above 0"},
      {{"s_fontsize=-4"}, "Body font size (paper/fontfactor, -D s_fontsize): the font size -4 pt is not above 0"},
      {{"s_fontsize=0.2"}, "Body font size (paper/fontfactor, -D s_fontsize): the font size 0.2 pt is below 1 pt"},
      {{"s_fontsize=5000"},
       "Body font size (paper/fontfactor, -D s_fontsize): the font size 5000 pt is beyond the largest font XeTeX can set, 2047 pt"},
      {{"s_fontsize=900"}, "Body font size (paper/fontfactor, -D s_fontsize): the font size 900 pt is more than the page height, 597.51 pt"},
      {{"s_fontsize=twelve"}, "Body font size (paper/fontfactor, -D s_fontsize): \"twelve\" is not a number"},
      {{"s_linespacing=0"}, "Line spacing (baseline to baseline) (paragraph/linespacing, -D s_linespacing): the line spacing 0 pt is not above 0"},
      // Lines closer than half the font print over each other.
      {{"s_linespacing=1"},
       "Line spacing (baseline to baseline) (paragraph/linespacing, -D s_linespacing): the line spacing 1 pt is less than 0.5 of the font size 10 pt: its "
       "lines would print over each other"},
      {{"s_topmargin=wide"}, "Top margin (paper/topmargin, -D s_topmargin): \"wide\" is not a number"},
      {{"t_chapfrom=one"}, "First chapter printed when the scope is single (document/chapfrom, -D t_chapfrom): \"one\" is not a number"},
      {{"s_margins=80"},
       "Side margins (paper/margins, -D s_margins): the side margins (2 x 80 mm) leave no text block on the page width 148 mm"},
      {{"s_margins=0"},
       "Side margins (paper/margins, -D s_margins): the side margin is 0 mm: the top and bottom margins and the header and footer "
       "positions are measured in side margins, so the side margin must be above 0: set it in the configuration"},
      {{"s_margins=73", "c_doublecolumn=false"},
       "Side margins (paper/margins, -D s_margins): the side margins (2 x 73 mm) leave a text block of 2 mm, too "
       "narrow for a line of a few words at the font size 10 pt: it needs 6 ems, 21.1 mm"},
      {{"s_margins=55"},
       "Side margins (paper/margins, -D s_margins): the side margins (2 x 55 mm) leave columns of 17.2 mm, too "
       "narrow for a line of a few words at the font size 10 pt: it needs 6 ems, 21.1 mm"},
      // A large font in two columns of an A5 page: each line a word or less.
      {{"s_fontsize=100"},
       "Body font size (paper/fontfactor, -D s_fontsize): the font size 100 pt is too large for the columns (with the gap between them "
       "it makes), 44.4 mm: a line of a few words needs 6 ems, 210.9 mm"},
      // Paragraph indents (the sample's \q1 is 0.25 in, its turned lines
      // 0.1875 in deeper with c_hangpoetry on) that leave a column too
      // little room.
      {{"s_indentUnit=10", "c_hangpoetry=true"},
       "Paragraph indent (document/indentunit, -D s_indentUnit): the indent unit 10 makes the indents of \\q1 (4.38 in) leave no room in "
       "the column's 60.2 mm: a line of a few words needs 6 ems, 21.1 mm"},
      {{"s_indentUnit=4", "c_hangpoetry=true"},
       "Paragraph indent (document/indentunit, -D s_indentUnit): the indent unit 4 makes the indents of \\q1 (1.75 in) leave 15.8 mm of "
       "the column's 60.2 mm: a line of a few words needs 6 ems, 21.1 mm"},
      // Without the hang the turned lines stand at the style's margin.
      {{"s_indentUnit=10"},
       "Paragraph indent (document/indentunit, -D s_indentUnit): the indent unit 10 makes the indents of \\q1 (2.5 in) leave no room in "
       "the column's 60.2 mm: a line of a few words needs 6 ems, 21.1 mm"},
      // A binding gutter that leaves the columns too narrow for them: the
      // gutter is named, not the font that fits without it.
      {{"c_pagegutter=true", "s_pagegutter=60", "c_hangpoetry=true"},
       "Width of the binding gutter (paper/gutter, -D s_pagegutter): the binding gutter of 60 mm narrows the text block too much "
       "for the paragraphs of \\q1, whose indents (0.44 in) leave 19.1 mm of the column's 30.2 mm: a line of a few words needs "
       "6 ems, 21.1 mm"},
      {{"s_colgutterfactor=100"},
       "Gap between the two columns (document/colgutterfactor, -D s_colgutterfactor): the gap between the columns, 87.9 mm at the font size 10 pt, "
       "leaves columns of 18.1 mm: a line of a few words needs 6 ems, 21.1 mm"},
      // A column that holds a line, but not once the stylesheet's own
      // indents are taken from it.
      {{"s_fontsize=26", "s_linespacing=31", "c_hangpoetry=true"},
       "Body font size (paper/fontfactor, -D s_fontsize): the font size 26 pt is too large for the paragraphs of \\q1, whose indents "
       "(0.44 in) leave 46.3 mm of the column's 57.4 mm: a line of a few words needs 6 ems, 54.8 mm"},
      // Lengths XeTeX cannot hold, whatever their section.
      {{"s_fnAboveSpace=100000"},
       "Space above the footnote rule (notes/abovenotespace, -D s_fnAboveSpace): the space above the footnote rule 100000 pt is beyond the longest "
       "length XeTeX can set, 16383.99 pt (5758.3 mm)"},
      {{"s_snBelowSpace=-20000"},
       "Space below the study-note rule (notes/belowstudyrulespace, -D s_snBelowSpace): the space below the study-note rule -20000 pt is beyond the "
       "longest length XeTeX can set, -16383.99 pt (-5758.3 mm)"},
      {{"s_pagegutter=-100000"},  // read by TeX whether the gutter is added or not
       "Width of the binding gutter (paper/gutter, -D s_pagegutter): the width of the binding gutter -100000 mm is beyond the longest length XeTeX "
       "can set, -16383.99 pt (-5758.3 mm)"},
      {{"s_fnIndent=6000"},
       "Indent of the footnote rule (notes/fnruleindent, -D s_fnIndent): the indent of the footnote rule 6000 mm is beyond the longest length XeTeX "
       "can set, 16383.99 pt (5758.3 mm)"},
      {{"c_pagegutter=true", "s_pagegutter=130"},
       "Side margins (paper/margins, -D s_margins): the side margins (2 x 12 mm, and a gutter of 130 mm) leave no text block on the page "
       "width 148 mm"},
      {{"s_topmargin=300"},
       "Top margin (paper/topmargin, -D s_topmargin): the top and bottom margins (300 mm, 14 mm) leave no text block on the page "
       "height 210 mm: room for fewer than 3 lines of 12 pt"},
      {{"s_topmargin=190"},
       "Top margin (paper/topmargin, -D s_topmargin): the top and bottom margins (190 mm, 14 mm) leave 6 mm of the page height 210 "
       "mm: room for fewer than 3 lines of 12 pt"},
      {{"s_linespacing=300"},
       "Line spacing (baseline to baseline) (paragraph/linespacing, -D s_linespacing): the top and bottom margins (16 mm, 14 mm) leave 180 mm of the page "
       "height 210 mm: room for fewer than 3 lines of 300 pt"},
      {{"s_fontsize=400"},
       "Body font size (paper/fontfactor, -D s_fontsize): the font size 400 pt is too large for the columns (with the gap between them "
       "it makes), -8.3 mm: a line of a few words needs 6 ems, 843.5 mm"},
      {{"ecb_pagesize=5000mm, 5000mm"},
       "Page size: width, height and an optional name (paper/pagesize, -D ecb_pagesize): the text block 14141.02 pt high, in 2 columns, is beyond the longest length "
       "XeTeX can set, 16383.99 pt"},
      // A folio off the paper, or in the text.
      {{"ecb_ftrcenter=Page Number", "s_footerposition=50"},
       "Distance of the footer from the text's bottom (paper/footerpos, -D s_footerposition): the footer position 50 pt "
       "puts the top of the footer 50 pt below the text block, and the folio (7 pt high) past the bottom margin of "
       "14 mm (39.83 pt): it prints off the paper; give at most 32 pt or a larger bottom margin"},
      {{"c_pageNumTitlePage=true", "s_footerposition=-50"},
       "Distance of the footer from the text's bottom (paper/footerpos, -D s_footerposition): the footer position -50 pt "
       "puts the top of the footer 50 pt above the foot of the text block: the folio prints over the last lines of "
       "text; give 0 or more"},
      // A centre column of cross-references narrower than their words.
      {{"r_xrpos=centre", "s_centreColWidth=10"},
       "Width of the centre cross-reference column (notes/xrcentrecolwidth, -D s_centreColWidth): the centre column "
       "of 10 pt is narrower than a reference's longer words at the font size 10 pt: they would print over the "
       "text beside it; give at least 30 pt (3 ems)"},
      // A text XeTeX cannot read in one line.
      {{"t_tocTitle=" + std::string(100001, 'x')},
       "Title of the table of contents (document/toctitle, -D t_tocTitle): the text has a line of 100001 bytes, "
       "more than XeTeX reads in one line, 100000"},
      {{"c_useModsTex=true"}, "Reads vellumix-mods.tex of the configuration after the macro package (project/ifusemodstex, -D c_useModsTex): the file " + cfgdir +
                                   "/vellumix-mods.tex is missing: add it or turn the setting off"},
      {{"c_usePreModsTex=true"}, "Reads vellumix-premods.tex of the configuration before the macro package (project/ifusepremodstex, -D c_usePreModsTex): the file " + cfgdir +
                                      "/vellumix-premods.tex is missing: add it or turn the setting off"},
      {{"s_fontsize=0", "s_linespacing=abc"},
       "Line spacing (baseline to baseline) (paragraph/linespacing, -D s_linespacing): \"abc\" is not a number\n"
       "Body font size (paper/fontfactor, -D s_fontsize): the font size 0 pt is not above 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(print(c.defines), jobres::NotTypeset) << out_.str();
    // The added newline makes the message end where the expected text ends, so extra words after
    // it fail the case as well.
    EXPECT_NE(out_.str().find(c.want + "\n"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("\n! "), std::string::npos) << out_.str();  // no TeX trace
    EXPECT_EQ(out_.str().find("In TeXModel"), std::string::npos) << out_.str();
    // The folder is shared by the cases, so a .tex file written by any earlier one would also show
    // up here.
    EXPECT_FALSE(fs::exists(printDir() / "WEB_Default_RUT-JON_vlmx.tex"));
  }
}

// NUL bytes after a value in the file (a file padded by another program)
// are named as such, not passed to TeX.
TEST_F(SettingChecks, NulBytesInAValueAreNamed) {
  const fs::path cfg = tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix.cfg";
  std::string settings = testsupport::readFile(cfg);
  // The 11 is the length of "[document]\n", which is replaced by itself plus the new key, so the
  // key falls in that section. The explicit length of 33 is needed because a string built from a
  // plain literal would stop at the first NUL: 11 for the header, 19 for the key and its value, 2
  // NULs and a newline. If the header were not found, replace would throw and the test would fail.
  settings.replace(settings.find("[document]\n"), 11, std::string("[document]\ntoctitle = Contents\0\0\n", 33));
  testsupport::writeFile(cfg, settings);
  // No defines are given, so the title can only come from the edited file.
  EXPECT_EQ(print({}), jobres::NotTypeset) << out_.str();
  EXPECT_NE(out_.str().find("Title of the table of contents (document/toctitle, -D t_tocTitle): the value holds 2 "
                            "NUL bytes after \"Contents\": remove them from the configuration\n"),
            std::string::npos)
      << out_.str();
}

// A picture's scale and an adjustment list's row that cannot be printed
// stop the print before XeTeX, naming the list and the row.
TEST_F(SettingChecks, PictureScalesAndAdjustmentRowsAreRefusedNamed) {
  const fs::path cfg = tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default";
  fs::create_directories(tmp_ / "projects" / "WEB" / "figures");
  // The picture list written below refers to well.jpg, so a real picture is put in the project's
  // figures folder. That leaves the scale as the fault in the row.
  writeImage(Image::blank(40, 30, Image::Model::RGB, 90), tmp_ / "projects" / "WEB" / "figures" / "well.jpg");
  const fs::path adj = cfg / "AdjLists" / "08RUTWEB-Default.SFM.adj";
  std::string settings = testsupport::readFile(cfg / "vellumix.cfg");
  // Pictures are switched on in the file, directly after the header so that the key belongs to
  // [document].
  settings.replace(settings.find("[document]\n"), 11, "[document]\nifinclfigs = true\n");
  testsupport::writeFile(cfg / "vellumix.cfg", settings);
  // Each case has one fault: the scale cases have an empty adjustment list, and the list cases use
  // the valid scale 1. Row numbers count every line of the file, comments and blanks included, so
  // in the four-line list the faulty "RUT 1.1" is row 4, and the row before it passes with its
  // trailing comment. The byte \xff is not valid UTF-8 and is shown as U+FFFD.
  const struct {
    std::string scale, adjRows, want;
  } cases[] = {
      {"0", "", "WEB-Default.piclist, the picture at RUT 1.1: the scale \"0\" is not a number above 0"},
      {"abc", "", "WEB-Default.piclist, the picture at RUT 1.1: the scale \"abc\" is not a number above 0"},
      {"1e308", "", "WEB-Default.piclist, the picture at RUT 1.1: the scale \"1e308\" is not a number above 0"},
      {"90", "",
       "WEB-Default.piclist, the picture at RUT 1.1: the scale \"90\" makes the picture wider than the longest length "
       "XeTeX can set, 16383.99 pt"},
      {"1", "RUT\n", adj.string() + " row 1: \"RUT\" is not a row of an adjustment list: give the book, the reference "
                                     "and the stretch, such as RUT 1.1 -1"},
      {"1", "% a comment\n\nRUT 1.2 +1 % mrk=p\nRUT 1.1\n",
       adj.string() + " row 4: \"RUT 1.1\" is not a row of an adjustment list: give the book, the reference and the "
                      "stretch, such as RUT 1.1 -1"},
      {"1", "RUT 1.1 99999999999\n", adj.string() + " row 1: the stretch 99999999999 is beyond the numbers XeTeX can count"},
      {"1", "RUT 1.1 \xff\n", adj.string() + " row 1: \"RUT 1.1 \uFFFD\" is not a row of an adjustment list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Both files are rewritten for each case, because a faulty row left by the case before would
    // stop the print with the wrong message.
    testsupport::writeFile(cfg / "WEB-Default.piclist", "RUT 1.1 A well|src=\"well.jpg\" size=\"col\" pgpos=\"t\" scale=\"" +
                                                             c.scale + "\"\n");
    testsupport::writeFile(adj, c.adjRows);
    EXPECT_EQ(print({}), jobres::NotTypeset) << out_.str();
    // No newline is added to the expected text here, since the last case gives only the start of
    // its message.
    EXPECT_NE(out_.str().find(c.want), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("\n! "), std::string::npos) << out_.str();  // no TeX trace
    // Looks for XeTeX's own output and not for the .tex file, so this test only claims that XeTeX
    // did not run.
    EXPECT_FALSE(fs::exists(printDir() / "WEB_Default_RUT-JON_vlmx.xdv"));
  }
}

// Loads one view through main and then calls checkSettings on it directly, changing settings
// between the calls. The changes add up: each check sees all the values set before it, so a new
// step has to start from values that pass.
TEST_F(SettingChecks, SettingsThatWorkAreLeftAlone) {
  testsupport::TempDir home;
  MainHooks h = testsupport::batchHooks(home.path(), out_, out_);
  h.parts = [] { return withPrintJob(withJob()); };
  // These values also cover forms the refusals do not: a page size in inches with x between its
  // sides, and a font size with a fraction.
  MainResult r = main({"-A", "getBooks", "-p", (tmp_ / "projects").string(), "WEB", "-D", "ecb_pagesize=5.5in x 8.5in",
                       "-D", "s_fontsize=10.5", "-D", "s_linespacing=13", "-D", "t_chapfrom=2", "-D",
                       "s_indentUnit=2"},
                      h);
  // The view is dereferenced from here on, so the test has to end if none was loaded.
  ASSERT_TRUE(r.view) << out_.str();
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  // Indents that leave room once the turned lines of poetry do not hang.
  r.view->set("s_indentUnit", std::string("4"));
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  // The hang makes the difference at a unit of 4. The 5.5 in page has columns of about 56 mm; an
  // indent of 1 in leaves some 30.6 mm, above the 22.1 mm that 6 ems take at 10.5 pt. The hang
  // makes the indent 1.75 in, which leaves only about 11.6 mm.
  r.view->set("c_hangpoetry", true);
  EXPECT_EQ(checkSettings(*r.view).size(), 1u);
  // Goes back to values that pass, so that the counts of 0 below depend only on the setting each
  // step changes.
  r.view->set("c_hangpoetry", false);
  r.view->set("s_indentUnit", std::string("2"));
  // A footer position anywhere between the text and the paper's edge, and
  // any position of a footer that prints nothing.
  r.view->set("ecb_ftrcenter", std::string("Page Number"));
  // 0 and 32 are the ends of the accepted range: 0 puts the footer right at the text block, and 32
  // is the most that the refusal message allows with a 14 mm bottom margin.
  for (const char* position : {"0", "0.5", "32"}) {
    r.view->set("s_footerposition", std::string(position));
    EXPECT_EQ(checkSettings(*r.view).size(), 0u) << position;
  }
  r.view->set("ecb_ftrcenter", std::string("-empty-"));
  // The same -50 is refused above when the footer prints a page number.
  r.view->set("s_footerposition", std::string("-50"));
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  r.view->set("ecb_pagesize", SettingValue());  // unset: the default A5
  // An empty text counts as not set, unlike "twelve", which is refused as not a number.
  r.view->set("s_fontsize", std::string(""));
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  // A centre column as wide as its words need, and a narrow one where the
  // cross-references stand elsewhere.
  r.view->set("s_centreColWidth", std::string("10"));
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  r.view->set("r_xrpos", std::string("centre"));
  // The lower limit is 3 ems, 30 pt at a font size of 10 pt, so 36 passes where 10 would now be
  // refused.
  r.view->set("s_centreColWidth", std::string("36"));
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  // A hook file that is there.
  testsupport::writeFile(tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix-mods.tex", "\\relax\n");
  // The file has to be written before this check, since the setting without its file is a problem
  // of its own.
  r.view->set("c_useModsTex", true);
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
}

TEST_F(SettingChecks, APrintFolderThatCannotBeWrittenStopsThePrint) {
  fs::path local = tmp_ / "projects" / "WEB" / "local";
  // The folder has to go first, because a file cannot be written over a folder of the same name.
  fs::remove_all(local);
  testsupport::writeFile(local, "not a folder");
  EXPECT_EQ(print({}), jobres::NotTypeset) << out_.str();
  // The message names the vellumix folder directly under local, not the deeper one that printDir()
  // gives.
  EXPECT_NE(out_.str().find("Cannot write '" + (local / "vellumix").string() + "': Not a directory\n"),
            std::string::npos)
      << out_.str();
}

}  // namespace
}  // namespace vellumix
