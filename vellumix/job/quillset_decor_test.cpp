// The macro package's decorations, typeset by XeTeX and xdvipdfmx: a
// highlighted and a shaded stretch (annotation pieces with their /Ref and
// the exact ends in the paragraph locations), an insert page tag and a page
// border.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "markweft/regex.h"
#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/job/snippets.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;

// The keys the job's border and ornament lines read, on an A5 page with
// every border, ornament and decoration off, then `on` over them.
void setBorderKeys(vellumix::TexModel& m, const std::map<std::string, std::string>& on) {
  std::map<std::string, std::string> keys = {
      {"fancy/pageborders", "%"},         {"fancy/pageborder", "%"},          {"fancy/pagebordertype", "page"},
      {"fancy/pageborderfullpage", "%"},  {"fancy/pagebordernfullpage_", "%"}, {"paper/width", "148mm"},
      {"paper/height", "210mm"},          {"paper/pagegutter", "148mm"},      {"fancy/endofbook", "%"},
      {"fancy/endofbookpdf", ""},         {"fancy/pageborderpdf", ""},        {"fancy/sectionheader", "%"},
      {"fancy/sectionborder", "%"},       {"fancy/sectionheaderscale", "1000"}, {"fancy/sectionheadershift", "0"},
      {"fancy/sectionheaderpdf", ""},     {"fancy/versedecoratorisfile", "%"}, {"fancy/versedecoratorpdf", ""},
      {"fancy/versedecoratorscale", "1000"}, {"fancy/versedecoratorshift", "0"}, {"fancy/versedecoratorisayah", "%"}};
  for (const auto& [k, v] : on) keys[k] = v;
  for (const auto& [k, v] : keys) m.set(k, v);
}

// "JON.usfm" in dir printed in one column with the job's border and
// ornament lines `fancy` (both passes must succeed).
void printJonahInOneColumn(const fs::path& dir, const std::string& fancy) {
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  quillsetjob::printJob(dir, keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}, {"%\\snippets", {fancy}}});
}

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

// The shipped section ornament, placed over each section heading as the
// job's decoration lines place it (the box's foot where the heading's
// first line ends), stands in the space above the heading: at 10 and 12 pt
// type, over a heading with letters below the line and one without, no
// ink of it comes within a point of the letters of the heading or of the
// line above.
TEST(QuillsetDecor, SectionOrnamentStandsClearAboveItsHeading) {
  const fs::path ornament = quillsetjob::dataDir() / "A5 section head border.pdf";
  const std::string usfm =
      "\\id JON\n\\c 1\n\\p\n\\v 1 Now the word of Yahweh came to Jonah the son of Amittai, saying, rise up and go "
      "to Nineveh, that great city, and preach against it, for their wickedness has come up before me.\n"
      "\\s1 Jonah Flees by Sea\n\\p\n\\v 2 But Jonah rose up to flee to Tarshish from the presence of Yahweh, and "
      "went down to Joppa, and found a ship going to Tarshish.\n\\s1 THE LORD SENT A WIND\n\\p\n\\v 3 So he paid "
      "its fare, and went down into it, to go with them to Tarshish from the presence of Yahweh.\n";
  // The job's lines for the ornament, drawing `ornament`.
  auto placing = [](const fs::path& ornament) -> std::vector<std::string> {
    return {"\\newbox\\sectionheadbox",
            "\\def\\placesectionheadbox{%",
            "  \\ifvoid\\sectionheadbox",
            "    \\global\\setbox\\sectionheadbox=\\hbox to \\hsize{\\hss \\XeTeXpdffile \"" + ornament.string() +
                "\" scaled 1000 \\relax\\hss}%",
            "    \\global\\setbox\\sectionheadbox=\\vbox to 0pt",
            "        {\\kern-\\ht\\sectionheadbox \\kern 0pt \\box\\sectionheadbox \\vss}",
            "  \\fi",
            "  \\vadjust{\\copy\\sectionheadbox}%",
            "}",
            "\\sethook{start}{s1}{\\placesectionheadbox}"};
  };
  constexpr int dpi = 200;
  const double px = dpi / 72.0;  // pixels a big point
  for (const char* factor : {"0.83333333", "1.0"}) {
    SCOPED_TRACE(std::string("font factor ") + factor);
    fs::path dir = testsupport::artefactDir("quillset", std::string("sectionornament-") + factor);
    testsupport::writeFile(dir / "JON.usfm", usfm);
    // The print to compare with places a blank page of the ornament's size
    // the same way.
    quillsetjob::writeBlankPage(dir, "50mm", "18pt");
    pagepixels::Page pages[2];
    for (int with = 0; with < 2; ++with) {
      auto keys = quillsetjob::defaultKeys();
      keys["paper/columns"] = "1";
      keys["paper/fontfactor"] = factor;
      quillsetjob::Directives d;
      d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
      d["%\\snippets"] = placing(with ? ornament : dir / "blank.pdf");
      std::string stem = with ? "with" : "without";
      testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(keys, d));
      ASSERT_EQ(quillsetjob::runXetex(dir, stem), 0) << testsupport::readFile(dir / (stem + ".log"));
      ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, stem), 0);
      pages[with] = pagepixels::render(dir / (stem + ".pdf"), 1, dpi, true, dir / stem);
      ASSERT_GT(pages[with].width, 0);
    }
    const auto& plain = pages[0];
    const auto& decorated = pages[1];
    ASSERT_EQ(plain.width, decorated.width);
    ASSERT_EQ(plain.height, decorated.height);
    auto ink = [](const pagepixels::Page& p, int x, int y) {
      return static_cast<unsigned char>(p.pixels[y * p.width + x]) < 160;
    };
    // The ornament's ink: dark with it, white with the blank page; the two
    // headings' ornaments, one band each.
    const int reach = static_cast<int>(std::ceil(px));  // a point
    int ornamentPixels = 0, near = 0, bands = 0;
    bool inBand = false;
    for (int y = 0; y < plain.height; ++y) {
      bool row = false;
      for (int x = 0; x < plain.width; ++x) {
        if (!ink(decorated, x, y) || ink(plain, x, y)) continue;
        row = true;
        ++ornamentPixels;
        bool touches = false;
        for (int dy = -reach; dy <= reach && !touches; ++dy)
          for (int dx = -reach; dx <= reach && !touches; ++dx) {
            int xx = x + dx, yy = y + dy;
            touches = xx >= 0 && yy >= 0 && xx < plain.width && yy < plain.height && ink(plain, xx, yy);
          }
        near += touches;
      }
      if (row && !inBand) ++bands;
      inBand = row;
    }
    EXPECT_GT(ornamentPixels, 100) << "the ornament prints";
    EXPECT_EQ(bands, 2) << "one ornament a heading";
    EXPECT_EQ(near, 0) << "ornament pixels within a point of the text";
    // The words of the two prints stand alike.
    auto without = pdftext::pdfWords(dir / "without.pdf"), with = pdftext::pdfWords(dir / "with.pdf");
    ASSERT_EQ(without.size(), with.size());
    for (std::size_t i = 0; i < with.size(); ++i) EXPECT_NEAR(with[i].y0, without[i].y0, 0.01) << with[i].text;
  }
}

// The shipped verse star, drawn after its number as the job's decoration
// lines draw it, leaves the number's figures as dark as without it: it
// shades only the paper round them.
TEST(QuillsetDecor, VerseStarLeavesItsNumberDark) {
  const fs::path star = quillsetjob::dataDir() / "Verse number star.pdf";
  fs::path dir = testsupport::artefactDir("quillset", "versestar");
  testsupport::writeFile(dir / "JON.usfm",
                         "\\id JON\n\\c 1\n\\p\n\\v 1 Now the word of Yahweh came to Jonah the son of Amittai, "
                         "saying, \\v 2 rise up and go to Nineveh, that great city, and preach against it, \\v 3 for "
                         "their wickedness has come up before me. \\v 48 But Jonah rose up to flee to Tarshish.\n");
  // The print to compare with draws a blank page of the star's size.
  quillsetjob::writeBlankPage(dir, "10pt", "10pt");
  pagepixels::Page pages[2];
  for (int with = 0; with < 2; ++with) {
    auto keys = quillsetjob::defaultKeys();
    keys["paper/columns"] = "1";
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
    d["%\\snippets"] = {"\\newbox\\versestarbox",
                        "\\setbox\\versestarbox=\\hbox{\\XeTeXpdffile \"" +
                            (with ? star : dir / "blank.pdf").string() + "\" scaled 1000 \\relax}",
                        "\\def\\AdornVerseNumber#1{\\beginL\\rlap{\\hbox to \\wd\\versestarbox{\\hfil #1\\hfil}}%",
                        "    \\raise 0pt\\copy\\versestarbox\\endL}"};
    std::string stem = with ? "with" : "without";
    testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, stem), 0) << testsupport::readFile(dir / (stem + ".log"));
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, stem), 0);
    pages[with] = pagepixels::render(dir / (stem + ".pdf"), 1, 300, true, dir / stem);
    ASSERT_GT(pages[with].width, 0);
  }
  ASSERT_EQ(pages[0].pixels.size(), pages[1].pixels.size());
  // Dark pixels (of the figures) that the star makes light, and pixels of
  // paper that it shades.
  int lightened = 0, shaded = 0;
  for (std::size_t i = 0; i < pages[0].pixels.size(); ++i) {
    const int plain = static_cast<unsigned char>(pages[0].pixels[i]);
    const int starred = static_cast<unsigned char>(pages[1].pixels[i]);
    lightened += plain < 110 && starred >= 110;
    shaded += plain > 250 && starred < 230;
  }
  EXPECT_GT(shaded, 200) << "the stars print";
  EXPECT_EQ(lightened, 0);
}

// A verse decoration takes no room of its own: two columns of poetry
// lines that each start with a verse end level, with the star standing
// over each number (taller than the number: it lowered the right
// column's first line by 4 pt) and with it moved 50 pt below.
TEST(QuillsetDecor, VerseDecorationMovedDownKeepsTheColumnsLevel) {
  const fs::path star = quillsetjob::dataDir() / "Verse number star.pdf";
  fs::path dir = testsupport::artefactDir("quillset", "versestar-moved");
  std::string usfm = "\\id PSA\n\\c 1\n";
  for (int v = 1; v <= 32; ++v) usfm += "\\q1 \\v " + std::to_string(v) + " Blessed is the man who walks\n";
  testsupport::writeFile(dir / "PSA.usfm", usfm);
  for (const char* shift : {"-50", "0"}) {
    SCOPED_TRACE(std::string("shift ") + shift);
    auto keys = quillsetjob::defaultKeys();
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList({"PSA.usfm"});
    d["%\\snippets"] = {"\\newbox\\versestarbox",
                        "\\setbox\\versestarbox=\\hbox{\\XeTeXpdffile \"" + star.string() + "\" scaled 1000 \\relax}",
                        "\\def\\AdornVerseNumber#1{\\beginL\\rlap{\\hbox to \\wd\\versestarbox{\\hfil #1\\hfil}}%",
                        std::string("    \\raise ") + shift + "pt\\copy\\versestarbox\\endL}"};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    // The lowest foot of a line of text (a word of the body size) in each
    // column of page 1.
    double feet[2] = {0, 0};
    for (const auto& w : pdftext::pdfWords(dir / "job.pdf"))
      if (w.page == 1 && std::abs(w.y1 - w.y0 - pdftext::pagella(10).boxHeight) < 0.1) {
        double& foot = feet[w.x0 > w.pageWidth / 2];
        foot = std::max(foot, w.y1);
      }
    EXPECT_GT(feet[0], 0);
    EXPECT_NEAR(feet[0], feet[1], 0.5);
  }
}

// The job's own lines for the section ornament (its border fragment, no
// page border) place the ornament over each heading and nothing else: the
// first heading, where the ornament's box is made, stands where the second
// of the same words stands, centred in the column (a space the lines left
// shifted it by half a space).
TEST(QuillsetDecor, SectionOrnamentLeavesTheFirstHeadingWhereTheOthersStand) {
  const fs::path ornament = quillsetjob::dataDir() / "A5 section head border.pdf";
  fs::path dir = testsupport::artefactDir("quillset", "sectionornament-first");
  testsupport::writeFile(dir / "JON.usfm",
                         "\\id JON\n\\c 1\n\\s1 Jonah Flees\n\\p\n\\v 1 Now the word of Yahweh came to Jonah the son "
                         "of Amittai, saying, rise up and go to Nineveh, that great city, and preach against it, for their "
                         "wickedness has come up before me.\n\\s1 Jonah Flees\n\\p\n\\v 2 rise up and go to Nineveh, that great city.\n");
  vellumix::TexModel m(nullptr, nullptr);
  setBorderKeys(m, {{"fancy/sectionheader", ""}, {"fancy/sectionborder", ""},
                    {"fancy/sectionheaderpdf", ornament.string()}});
  ASSERT_NO_FATAL_FAILURE(printJonahInOneColumn(dir, vellumix::FancyBorders.generateTex(true, m)));
  std::vector<pdftext::Word> heads;
  for (const auto& w : pdftext::pdfWords(dir / "job.pdf"))
    if (w.text == "Flees") heads.push_back(w);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NEAR(heads[0].x0, heads[1].x0, 0.05);
}

// The text border chosen by the settings alone (ornaments and page border
// on, the border around the text: a print with -D r_border=text) in a
// configuration whose stylesheets hold no "textborder" record: the job's
// border lines frame the text block with a plain rule all round, in the
// margins clear of the text.  Chosen around the page, no frame.
TEST(QuillsetDecor, TextBorderChosenBySettingsAloneFramesTheText) {
  fs::path dir = testsupport::artefactDir("quillset", "textborder-chosen");
  testsupport::writeFile(dir / "JON.usfm",
                         "\\id JON\n\\c 1\n\\p\n\\v 1 Now the word of Yahweh came to Jonah the son of Amittai, "
                         "saying, rise up and go to Nineveh, that great city, and preach against it.\n");
  for (const std::string type : {"page", "text"}) {
    SCOPED_TRACE(type);
    vellumix::TexModel m(nullptr, nullptr);
    setBorderKeys(m, {{"fancy/pageborders", ""}, {"fancy/pagebordertype", type}});
    ASSERT_NO_FATAL_FAILURE(printJonahInOneColumn(dir, vellumix::FancyBorders.generateTex(true, m)));
    const int dpi = 100;
    pagepixels::Page page = pagepixels::render(dir / "job.pdf", 1, dpi, true, dir / type);
    ASSERT_GT(page.width, 0);
    // Rows (columns) of the left margin (the right margin), 1 to 30 pt out
    // from the 12 mm text block, halfway down the page, with ink.
    const double mm = 72 / 25.4, pageW = 148 * mm;
    auto px = [&](double pt) { return static_cast<int>(pt * dpi / 72); };
    auto inked = [&](double x0, double x1) {
      int n = 0;
      for (int x = px(x0); x < px(x1); ++x)
        n += static_cast<unsigned char>(page.pixels[static_cast<std::size_t>(px(105 * mm)) * page.width + x]) < 128;
      return n;
    };
    const int left = inked(12 * mm - 30, 12 * mm - 1), right = inked(pageW - 12 * mm + 1, pageW - 12 * mm + 30);
    if (type == "text") {
      EXPECT_GT(left, 0) << "a rule in the left margin";
      EXPECT_GT(right, 0) << "a rule in the right margin";
    } else {
      EXPECT_EQ(left + right, 0);
    }
  }
}

// A verse star five times its size, hung before the poetry lines that
// start with a verse, hangs no further than the line's indent: nothing of
// it prints in the left margin nor in the gap between the columns (it hung
// 24 pt out, its number over the other column's words).  The text block's
// left edge: the 12 mm side margin; the right column's: as far right of it
// as the right column's filled lines end right of the left column's.
TEST(QuillsetDecor, LargeVerseStarHungBeforePoetryStaysInItsColumn) {
  const fs::path star = quillsetjob::dataDir() / "Verse number star.pdf";
  fs::path dir = testsupport::artefactDir("quillset", "versestar-large");
  std::string usfm = "\\id PSA\n\\c 1\n";
  for (int v = 1; v <= 24; ++v)
    usfm += "\\q1 \\v " + std::to_string(v) +
            " Blessed is the man who doesn't walk in the counsel of the wicked, nor stand on the path of sinners\n";
  testsupport::writeFile(dir / "PSA.usfm", usfm);
  auto keys = quillsetjob::defaultKeys();
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList({"PSA.usfm"});
  d["%\\snippets"] = {"\\newbox\\versestarbox",
                      "\\setbox\\versestarbox=\\hbox{\\XeTeXpdffile \"" + star.string() + "\" scaled 5000 \\relax}",
                      "\\def\\AdornVerseNumber#1{\\beginL\\rlap{\\hbox to \\wd\\versestarbox{\\hfil #1\\hfil}}%",
                      "    \\raise 0pt\\copy\\versestarbox\\endL}"};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  const double mm = 72 / 25.4, left = 12 * mm;
  double ends[2] = {0, 0}, top = 1e9, bottom = 0;
  for (const auto& w : pdftext::pdfWords(dir / "job.pdf"))
    if (w.page == 1 && std::abs(w.y1 - w.y0 - pdftext::pagella(10).boxHeight) < 0.1) {
      double& end = ends[w.x0 > w.pageWidth / 2];
      end = std::max(end, w.x1);
      top = std::min(top, w.y0), bottom = std::max(bottom, w.y1);
    }
  ASSERT_GT(ends[0], 0);
  ASSERT_GT(ends[1], ends[0]);
  const double rightColLeft = left + ends[1] - ends[0];
  const int dpi = 100;
  pagepixels::Page page = pagepixels::render(dir / "job.pdf", 1, dpi, true, dir / "page");
  ASSERT_GT(page.width, 0);
  // The darkest pixel of a strip of the page, from x0 to x1 (bp), over the
  // lines of text.
  auto darkest = [&](double x0, double x1) {
    int least = 255;
    for (int y = static_cast<int>(top * dpi / 72); y < static_cast<int>(bottom * dpi / 72); ++y)
      for (int x = std::max(0, static_cast<int>(x0 * dpi / 72)); x < static_cast<int>(x1 * dpi / 72); ++x)
        least = std::min(least, static_cast<int>(static_cast<unsigned char>(page.pixels[y * page.width + x])));
    return least;
  };
  EXPECT_GT(darkest(0, left - 1), 240) << "the left margin";
  EXPECT_GT(darkest(ends[0] + 1, rightColLeft - 1), 240) << "the gap between the columns";
  EXPECT_LT(darkest(rightColLeft, ends[1]), 100) << "the right column prints";
}

}  // namespace
