// The snippet table: selection and order, the fragments that are computed
// (diglot sides, decorations, thumb tabs) and the per-book refresh.
#include "vellumix/job/snippets.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/errors.h"

namespace {

using namespace vellumix;

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x;
  return s;
}

// The settings the PDF fragment reads.
void pdfKeys(TexModel& m) {
  // The leading std::pair fixes the element type for the bare braces after it, so every value in
  // such a list has to be a string; tests set booleans and numbers by separate calls.
  for (auto [k, v] : {std::pair{"document/title", "T"}, {"document/subject", "JON"}, {"document/author", "A"},
                      {"config/name", "Default"}, {"pdfdate_", "20260101120000Z"}, {"xmpdate_", "2026-01-01T12:00:00Z"},
                      {"/vellumix_gitversion", "abc"}, {"/lmoxdocpath", ""}})
    m.set(k, v);
}

// The full list is compared, so a new fragment or a changed `order` has to be entered here too.
// The colophon comes after the graph paper and the margin labels.
TEST(Snippets, OutputOrderPutsTheColophonLast) {
  std::vector<std::string> names;
  for (const SnippetRow* row : snippetsInOrder()) names.emplace_back(row->snippet->name);
  EXPECT_EQ(names, (std::vector<std::string>{"FancyIntro", "PDFx1aOutput", "Diglot", "FancyBorders", "ThumbTabs",
                                             "Grid", "ParaLabelling", "Colophon"}));
}

TEST(Snippets, NoSnippetOnStillWritesThePdfMetadata) {
  TexModel m(nullptr, nullptr);
  pdfKeys(m);
  // Each switch is stored as "false" because one that the job lacks would be looked up in a view
  // model, and this test opens none. The PDF row is skipped since it is selected whatever its key
  // holds.
  for (const SnippetRow& row : _snippets)
    if (!row.alwaysOn) m.set(row.key, "false");
  auto frags = snippetFragments(m);
  ASSERT_EQ(frags.size(), 1u);
  EXPECT_NE(frags[0].find("\\special{pdf:docinfo<<"), std::string::npos);
}

TEST(Snippets, SelectedFragmentsAreFilled) {
  TexModel m(nullptr, nullptr);
  pdfKeys(m);
  for (auto [k, v] : {std::pair{"snippets/fancyintro", "true"}, {"snippets/grid", "true"}, {"snippets/colophon", "true"},
                      {"texpert/showusfmcodes", "true"}, {"grid/xyadvance", "0.25"}, {"grid/units", "mm"},
                      {"grid/xoffset_", "0.0"}, {"grid/yoffset_", "1.5"}, {"grid/divisions", "10"},
                      {"grid/majorthickness", "0.8"}, {"grid/minorthickness", "0.4"}, {"majorcolor_", "0.8 0.8 0.8"},
                      {"minorcolor_", "0.8 1.0 1.0"}, {"project/colophontext", "\\pc Made {here}"}})
    m.set(k, v);
  auto frags = snippetFragments(m);
  // The five are the introduction leaders, the PDF metadata, the graph paper, the margin labels
  // and the colophon, at indexes 0 to 4. The metadata sits at 1 although no key set here selects
  // it, and "texpert/showusfmcodes" selects the margin labels.
  ASSERT_EQ(frags.size(), 5u);
  EXPECT_EQ(frags[0], "\n\\sethook{before}{ior}{\\leaders\\hbox to 0.8em{\\hss.\\hss}\\hfill}\n\n");
  // The one advance of 0.25 serves both directions, and "grid/units" is joined to each number, as
  // it is to the offset of 1.5 below.
  EXPECT_NE(frags[2].find("\\def\\GraphPaperX{0.25mm}\n\\def\\GraphPaperY{0.25mm}\n"), std::string::npos) << frags[2];
  EXPECT_NE(frags[2].find("\\def\\GraphPaperYoffset{1.5mm}"), std::string::npos);
  EXPECT_EQ(frags[3], "\n\\catcode`\\@=11\n\\deactiv@tecustomch@rs\n\\input marginnotes.tex\n"
                      "\\addtoeveryparhooks{\\parmkr}\n\\activ@tecustomch@rs\n");
  // The braces of the colophon text have to arrive unchanged: "{here}" is part of a filled-in
  // value and is not read as a key in its turn. U+FDEE and U+FDEF get the category codes of an
  // opening and a closing brace and enclose the definition.
  EXPECT_EQ(frags[4], "\n\\catcode\"FDEE=1 \\catcode\"FDEF=2\n\\prepusfm\n\\def\\zcolophon\uFDEE\\esb\\cat colophon\\cat*\n"
                      "\\bigskip\n\\pc Made {here}\n\\esbe \uFDEF\n\\unprepusfm\n\n");
}

// A view model with the fixture project WEBT open and a model over it that
// has not read the view (so the test sets the keys it needs).
struct WithView : ::testing::Test {
  // The order of the members matters, as they are destroyed in reverse: the model goes before the
  // view it points to, and the view before the stream it was made with.
  testsupport::TempDir tmp;
  std::ostringstream out;
  std::unique_ptr<ViewModel> view = fixtures::makeModel(out);
  TexModel m{nullptr, nullptr};
  void SetUp() override {
    fixtures::openProject(*view, fixtures::copyHostProjects(tmp / "tree", {"WEBT"}), "WEBT");
    // Only a plain pointer is stored; the fixture keeps ownership of the view.
    m.printer = view.get();
    pdfKeys(m);
  }
};

using SnippetsView = WithView;

// A job that converted no book text never ran the per-book refresh: the
// switches that only it writes are read from the view model instead.
TEST_F(SnippetsView, SwitchesMissingFromTheJobAreReadFromTheView) {
  view->set("c_colophon", true);
  view->set("c_gridLines", true);
  view->set("c_thumbtabs", true);
  // Only the switches are left out of the job. The values that the fragments are filled from still
  // have to be in its settings.
  for (auto [k, v] : {std::pair{"grid/xyadvance", "0.25"}, {"grid/units", "mm"}, {"grid/xoffset_", "0.0"},
                      {"grid/yoffset_", "0.0"}, {"grid/divisions", "10"}, {"grid/majorthickness", "0.8"},
                      {"grid/minorthickness", "0.4"}, {"majorcolor_", "0 0 0"}, {"minorcolor_", "0 0 0"},
                      {"project/colophontext", "x"}, {"thumbtabs/background", "rgb(204,204,204)"}})
    m.set(k, v);
  std::string all = joined(snippetFragments(m));
  EXPECT_NE(all.find("\\NumTabs="), std::string::npos);
  EXPECT_NE(all.find("\\def\\GraphPaperX"), std::string::npos);
  EXPECT_NE(all.find("\\def\\zcolophon"), std::string::npos);
  // Reading a switch from the view also stores it in the job, as "true" or "false", so a switch
  // that is off leaves a key behind as well.
  EXPECT_EQ(m.text("snippets/colophon"), "true");
  EXPECT_EQ(m.text("snippets/fancyintro"), "false");
}

TEST_F(SnippetsView, RefreshStoresEverySwitch) {
  view->set("c_gridLines", true);
  view->set("fcb_outputFormat", "CMYK");
  // The answer is empty although the graph paper is selected, because no fragment brings change
  // rules.
  EXPECT_TRUE(refreshSnippets(m, *view, "JON").empty());
  EXPECT_EQ(m.text("snippets/grid"), "true");
  EXPECT_EQ(m.text("snippets/thumbtabs"), "false");
  // The PDF row stores the chosen output format itself where the other rows store a switch.
  EXPECT_EQ(m.text("snippets/pdfoutput"), "CMYK");
}

// Keeps the lines that give a book its tab number, in output order and without their line breaks,
// so that a case can list just these.
std::vector<std::string> tabLines(const std::string& frag) {
  std::vector<std::string> out;
  std::istringstream in(frag);
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("\\setthumbtab")) out.push_back(l);
  return out;
}

// Each case gives a book list and the tab numbers expected from it. With 3 tabs the fourth book,
// NUM, wraps round to 1. GLO and XXA get no tab and use up no number, so REV follows GEN with 2.
TEST_F(SnippetsView, ThumbTabNumbers) {
  const struct {
    const char* books;
    const char* numtabs;
    // Semicolons divide the groups and blanks the books within one. The books of a group share a
    // number: "GEN EXO;LEV NUM" gives 1, 1, 2, 2. When empty, each book counts for itself.
    const char* groups;
    // When set, the count begins again at MAT, so GEN, EXO, MAT, MRK get 1, 2, 1, 2 although 9
    // tabs would have room for all four.
    bool restart;
    std::vector<std::string> want;
  } cases[] = {
      {"GEN EXO LEV NUM", "3", "", false,
       {"\\setthumbtab{GEN}{1}", "\\setthumbtab{EXO}{2}", "\\setthumbtab{LEV}{3}", "\\setthumbtab{NUM}{1}"}},
      {"GEN EXO LEV NUM", "3", "GEN EXO;LEV NUM", false,
       {"\\setthumbtab{GEN}{1}", "\\setthumbtab{EXO}{1}", "\\setthumbtab{LEV}{2}", "\\setthumbtab{NUM}{2}"}},
      {"GEN EXO", "0", "", false, {"\\setthumbtab{GEN}{1}", "\\setthumbtab{EXO}{1}"}},  // no tabs: all 1
      {"GEN EXO MAT MRK", "9", "", true,
       {"\\setthumbtab{GEN}{1}", "\\setthumbtab{EXO}{2}", "\\setthumbtab{MAT}{1}", "\\setthumbtab{MRK}{2}"}},
      {"GEN GLO XXA REV", "9", "", false, {"\\setthumbtab{GEN}{1}", "\\setthumbtab{REV}{2}"}},  // 1..85 only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.books);
    // One view serves all the cases, so the book references it holds from the case before are
    // dropped before the new list is set.
    view->bookrefs.reset();
    view->set("ecb_booklist", c.books);
    m.set("thumbtabs/numtabs", c.numtabs);
    m.set("thumbtabs/groups", c.groups);
    m.set("thumbtabs/restart", c.restart);
    m.set("thumbtabs/background", "rgb(255,0,128)");
    // Neither "x" nor an empty text reads as a number, so the sizes expected below are the
    // fallbacks, a height of 8.00mm and a width of 15.00mm.
    m.set("thumbtabs/height", "x");
    m.set("thumbtabs/length", "");
    m.set("thumbtabs/rotate", false);
    m.set("thumbtabs/tabsoddonly", false);
    // The generator is called directly, so no selection key is needed and the fragment comes
    // without the others.
    std::string frag = ThumbTabs.generateTex(true, m);
    EXPECT_EQ(tabLines(frag), c.want);
    EXPECT_NE(frag.find("\\def\\tabBoxCol{1.000 0.000 0.502}\n\\TabAutoRotatefalse\n\\TabRotationNormaltrue\n"
                        "\\TabsOddOnlyfalse\n\\tabheight=8.00mm\n\\tabwidth=15.00mm\n"),
              std::string::npos)
        << frag;
  }
}

// The rotate type, 1 to 4, decides separately for odd and even pages whether the top of the tab is
// turned to the edge; the four types cover the four combinations.
TEST(Snippets, RotatedThumbTabs) {
  const struct {
    const char* type;
    const char* odd;
    const char* even;
  } cases[] = {{"1", "false", "false"}, {"2", "true", "true"}, {"3", "false", "true"}, {"4", "true", "false"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TexModel m(nullptr, nullptr);
    // A fraction is cut off, not rounded: "5.7" gives 5 tabs.
    m.set("thumbtabs/numtabs", "5.7");
    m.set("thumbtabs/background", "rgb(0,0,0)");
    m.set("thumbtabs/height", "10");
    // The length is stored as a number and the height as a text, so both forms have to be
    // accepted.
    m.set("thumbtabs/length", 20.5);
    m.set("thumbtabs/rotate", true);
    m.set("thumbtabs/rotatetype", c.type);
    std::string frag = ThumbTabs.generateTex(true, m);
    // Rotation swaps the sizes: the height of 10 becomes \tabwidth and the length of 20.5 becomes
    // \tabheight. Comparing the whole fragment also shows that no \setthumbtab line is written for
    // a model without a view.
    EXPECT_EQ(frag, std::string("\\NumTabs=5\n\\def\\tabBoxCol{0.000 0.000 0.000}\n\\TabAutoRotatefalse\n"
                                "\\TabRotationNormalfalse\n\\TabsOddOnlyfalse\n\\TabTopToEdgeOdd") +
                        c.odd + "\n\\TabTopToEdgeEven" + c.even + "\n\\tabwidth=10.00mm\n\\tabheight=20.50mm\n");
  }
}

TEST(Snippets, Parsecol) {
  EXPECT_EQ(parsecol("rgb(255,0,128)"), "1.000 0.000 0.502");
  // Blanks around the numbers are allowed; 51, 102 and 204 divided by 255 are 0.2, 0.4 and 0.8.
  EXPECT_EQ(parsecol("rgb( 51 , 102,204)"), "0.200 0.400 0.800");
  EXPECT_THROW_MSG(parsecol("#ff0080"), InvalidValueError, "Not a colour: '#ff0080'");
  EXPECT_THROW_MSG(parsecol("rgb(1,2)"), InvalidValueError, "Not a colour: 'rgb(1,2)'");
}

// The settings of a diglot side that the per-side lines read.
std::shared_ptr<TexModel> side(const std::string& font) {
  auto s = std::make_shared<TexModel>(nullptr, nullptr);
  // A value of "%" is written in front of a TeX line and turns it into a comment, while an empty
  // value leaves the line active. The keys named with "if" and the notes switches work this way,
  // except for "document/ifrtl", which completes \RTLtrue or \RTLfalse.
  for (auto [k, v] : {std::pair{"project/ifusecustomsty", "%"}, {"/lmoxpath", "../../.."}, {"/cfgrpath", "."},
                      {"project/ifusemodssty", "%"}, {"poly/fraction", "0.5"}, {"document/ifrtl", "false"},
                      {"document/fontbold", "B"}, {"document/fontitalic", "I"}, {"document/fontbolditalic", "BI"},
                      {"document/script", ""}, {"paper/fontfactor", "1"}, {"paragraph/linespacingfactor", "1"},
                      {"texpert/afterchapterspace", "3"}, {"texpert/afterversespace", "1.8"},
                      {"document/indentunit", "0.5"}, {"document/letterspace", "0"}, {"project/interlinear", "%"},
                      {"project/ruby", "t"}, {"document/ifdiglotcolour", "%"}, {"document/diglotcolour", "1 1 1"},
                      {"notes/includefootnotes", "%"}, {"notes/includexrefs", "%"},
                      {"paragraph/ifhavehyphenate", "%"}, {"paragraph/ifhyphenate", ""}, {"/lmoxrpath", "../../../../S"},
                      {"project/id", "SIDE"}, {"/hyphenfile", "hyphen-SIDE.tex"}, {"project/copyright", "C"},
                      {"project/license", "L"}})
    s->set(k, v);
  s->set("document/fontregular", font);
  // Stored as numbers because the fragment writes them with four decimals: 0.05 becomes
  // "0.0500em".
  s->set("document/letterstretch", 0.05);
  s->set("document/lettershrink", 0.01);
  return s;
}

TexModel& diglotPrimary(TexModel& m) {
  // The settings of the primary text, side L. The layout is left empty so that the generator has
  // to work it out from the sides.
  for (auto [k, v] : {std::pair{"poly/fraction", "0.5"}, {"document/ifrtl", "false"}, {"notes/includefootnotes", "%"},
                      {"notes/includexrefs", ""}, {"document/diglotlayout", ""}, {"diglotcaptions_", "R"},
                      {"document/diglotsepnotes", "true"}, {"document/diglotnotesrule", "true"},
                      {"document/diglotjoinvrule", "false"}, {"document/diglotheaders", "True"}})
    m.set(k, v);
  return m;
}

TEST(Snippets, DiglotWithoutSidesIsEmpty) {
  TexModel m(nullptr, nullptr);
  diglotPrimary(m);
  // Being selected is not enough: with no side in `diglots` the fragment is an empty text.
  EXPECT_EQ(Diglot.generateTex(true, m), "");
}

TEST(Snippets, DiglotSidesEachReadTheirOwnSettings) {
  TexModel m(nullptr, nullptr);
  diglotPrimary(m);
  m.diglots.set("R", side("Right Font"));
  m.diglots.set("A", side("Third Font"));
  std::string frag = Diglot.generateTex(true, m);
  // The generator writes the layout back into the primary model: L first, then R and A, which here
  // is the order they were added in and not that of the alphabet.
  EXPECT_EQ(m.text("document/diglotlayout"), "LRA");
  EXPECT_NE(frag.find("\\polyglotpages{LRA}"), std::string::npos);
  // The notes, their rules and the heads of the texts, as the settings say.
  EXPECT_NE(frag.find("\\DiglotSeparateNotes{true}\n\\DiglotNotesRule{true}\n\\DiglotJoinVrule{false}\n"
                      "\\DiglotHeaders{True}\n"),
            std::string::npos)
      << frag;
  EXPECT_NE(frag.find("\\addToSideHooks{L}{\\RTLfalse}\n%\\expandafter\\def\\csname fL:properties"), std::string::npos);
  EXPECT_NE(frag.find("\\def\\regularR{\"Right Font\"}"), std::string::npos);
  EXPECT_NE(frag.find("\\def\\regularA{\"Third Font\"}"), std::string::npos);
  EXPECT_NE(frag.find("\\intercharskipR=0pt plus 0.0500em minus 0.0100em"), std::string::npos);
  // The side's hyphenation list is named where its switch looks for it.
  EXPECT_NE(frag.find("%\\bgroup\\liter@lspecials\\input \"../../../../S/shared/vellumix/hyphen-SIDE.tex\" \\egroup"),
            std::string::npos)
      << frag;
  // The generator also writes into each side's own model. The "%" comments out, for side R alone,
  // the lines that are meant for further sides.
  EXPECT_EQ(m.diglots.getptr("R")->get()->text("isNotR_"), "%");
  EXPECT_EQ(m.diglots.getptr("A")->get()->text("isNotR_"), "");
}

TEST(Snippets, DiglotFragmentNamingAMissingSideKeyStopsTheJob) {
  TexModel m(nullptr, nullptr);
  diglotPrimary(m);
  auto s = side("F");
  // One missing key is enough to stop the fragment with an error instead of leaving a gap. The
  // message puts the key inside "diglot[...]" to show that a side's settings lack it, not the
  // primary's.
  s->dict.erase("project/license");
  m.diglots.set("R", s);
  EXPECT_THROW_MSG(Diglot.generateTex(true, m), FillInKeyError, "Unknown key: diglot[project/license]");
}

void borderKeys(TexModel& m, const std::string& pdf, const std::string& shift) {
  for (auto [k, v] : {std::pair{"fancy/pageborders", ""}, {"fancy/pageborder", ""}, {"fancy/pagebordertype", "pdf"},
                      {"fancy/pageborderfullpage", ""},
                      {"fancy/pagebordernfullpage_", "%"}, {"paper/width", "148mm"}, {"paper/height", "210mm"},
                      {"paper/pagegutter", "140mm"}, {"fancy/endofbook", "%"}, {"fancy/endofbookpdf", "e.pdf"},
                      {"fancy/sectionheader", ""}, {"fancy/sectionborder", ""}, {"fancy/sectionheaderscale", "1000"},
                      {"fancy/versedecoratorisfile", "%"}, {"fancy/versedecoratorpdf", "v.pdf"},
                      {"fancy/versedecoratorscale", "500"}, {"fancy/versedecoratorshift", "0"},
                      {"fancy/versedecoratorisayah", "%"}})
    m.set(k, v);
  // The page border gets a prefix and the section heading the bare name, so an expected line shows
  // which of the two files it came from.
  m.set("fancy/pageborderpdf", "border-" + pdf);
  m.set("fancy/sectionheaderpdf", pdf);
  m.set("fancy/sectionheadershift", shift);
}

TEST(Snippets, BordersOfEachDiglotSideUseItsSettingsAndNames) {
  TexModel m(nullptr, nullptr);
  borderKeys(m, "left.pdf", "1");
  // This key makes the generator add the side's code to its TeX names; the test for a single text
  // leaves it out and expects none.
  m.set("_isDiglot", true);
  auto r = std::make_shared<TexModel>(nullptr, nullptr);
  borderKeys(*r, "right.pdf", "2");
  r->set("fancy/pageborder", "%");
  m.diglots.set("R", r);
  std::string frag = FancyBorders.generateTex(true, m);
  // The border spans the paper size, 148mm by 210mm, and not the 140mm of "paper/pagegutter", as
  // the two full-page switches are set to opposite values.
  EXPECT_NE(frag.find("\\def\\PageBorder{\"border-left.pdf\" width 148mm height 210mm}"), std::string::npos) << frag;
  EXPECT_NE(frag.find("\\global\\setbox\\sectionheadboxL=\\hbox to \\hsize{\\hss \\XeTeXpdffile \"left.pdf\""),
            std::string::npos);
  // The shift of "1" becomes "\kern 1pt" for the left side; the right side's "2" has to show up as
  // 2pt in its own box.
  EXPECT_NE(frag.find("{\\kern-\\ht\\sectionheadboxL \\kern 1pt \\box\\sectionheadboxL \\vss}"), std::string::npos);
  EXPECT_NE(frag.find("\\vadjust{\\copy\\sectionheadboxL}%"), std::string::npos);
  EXPECT_NE(frag.find("\\sethook{start}{s1L}{\\placesectionheadboxL}"), std::string::npos);
  EXPECT_NE(frag.find("\\global\\setbox\\sectionheadboxR=\\hbox to \\hsize{\\hss \\XeTeXpdffile \"right.pdf\""),
            std::string::npos);
  EXPECT_NE(frag.find("\\kern 2pt \\box\\sectionheadboxR"), std::string::npos);
  EXPECT_NE(frag.find("\\sethook{start}{s2R}{\\placesectionheadboxR}"), std::string::npos);
}

TEST(Snippets, BordersOfASingleTextHaveNoSuffix) {
  TexModel m(nullptr, nullptr);
  borderKeys(m, "s.pdf", "0");
  std::string frag = FancyBorders.generateTex(true, m);
  EXPECT_NE(frag.find("\\newbox\\sectionheadbox\n"), std::string::npos);
  // A single text hooks the plain marker "s", where the sides of a diglot hook numbered ones with
  // their code, such as "s1L".
  EXPECT_NE(frag.find("\\sethook{start}{s}{\\placesectionheadbox}"), std::string::npos);
  // "fancy/versedecoratorisfile" is "%", so the box for the verse decoration is written but
  // commented out.
  EXPECT_NE(frag.find("%\\newbox\\decorationbox"), std::string::npos);
}

}  // namespace
