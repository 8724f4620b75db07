// The page model: dimensions, the record reader over small hand-written
// files (positions given in bp so the figures stay exact), the queries, and
// the model of a real XeTeX run of the macro package checked against the
// PDF's named destinations.
#include "vellumix/output/parlocs.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "support/logcapture.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using vellumix::FigInfo;
using vellumix::ParInfo;
using vellumix::Paragraphs;
using vellumix::readpts;

constexpr double kPt = 72.0 / 72.27;  // one TeX point in PDF points

Paragraphs readText(const std::string& text, bool rtl = false) {
  testsupport::TempDir dir;
  auto path = dir.path() / "job.parlocs";
  testsupport::writeFile(path, text);
  Paragraphs m;
  m.readParlocs(path, rtl);
  return m;
}

std::shared_ptr<ParInfo> para(const Paragraphs& m, std::size_t i) {
  return std::dynamic_pointer_cast<ParInfo>(m.entries.at(i));
}

TEST(Readpts, EveryUnitInPdfPoints) {
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"12.5pt plus 1pt minus 2pt", 12.5 * kPt},
      {"1in", 72},
      {"65536sp", kPt},
      {"65536", kPt},  // a bare number counts scaled points
      {"10bp", 10},
      {"25.4mm", 72},
      {"2.54cm", 72},
      {"1pc", 12 * kPt},
      {"1157dd", 1238 * kPt},
      {"1157cc", 12 * 1238 * kPt},
      {"-1.5bp", -1.5},
      {" 4bp ", 4},
      {"3pt plus 1fil", 3 * kPt},                  // glue of any order is dropped
      {"3pt minus 2fill plus 1filll", 3 * kPt},
      {"3 pt plus -1.5 fil", 3 * kPt},
      {"0pt", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(readpts(c.text), c.want, 1e-9);
  }
  EXPECT_DOUBLE_EQ(readpts("2em", 10.0), 20);
}

TEST(Readpts, TextThatIsNoDimensionIsAnError) {
  for (auto text : {"abc", "", "pt", "3xx", "3pt junk", "2em", "1.2.3pt", "3ptx"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(readpts(text), vellumix::InvalidValueError);
  }
  EXPECT_THROW_MSG(readpts("abc"), vellumix::InvalidValueError, "Not a dimension: 'abc'");
}

// One page of one column 100bp wide at x 50, top 700, bottom 100.
const std::string kPage = "\\@pgstart{7}{1}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n";

TEST(Parlocs, FoliosAndPageHeights) {
  auto m = readText("\\@pgstart{7}{1}{400bp}{800bp}\n\\@pgstart{7}{2}{400bp}{600bp}\n\\@pgstart{3}{0}\n");
  EXPECT_EQ(m.numPages(), 3);
  EXPECT_EQ(m.pnums, (std::map<int, int>{{7, 1}, {3, 3}}));
  EXPECT_EQ(m.pnumorder, (std::vector<int>{7, 7, 3}));
  EXPECT_EQ(m.pheights, (std::vector<double>{800, 600, 0}));
  EXPECT_EQ(m.get_folio(2), 7);
  EXPECT_EQ(m.get_folio(4), std::nullopt);
  EXPECT_EQ(m.get_folio(std::nullopt), std::nullopt);
  Paragraphs none;
  EXPECT_EQ(none.get_folio(1), 1);
}

TEST(Parlocs, ParagraphsOfOneColumn) {
  auto m = readText(kPage +
                    "\\@parstart{JON 1.1}{x}{p}{12bp}{0}{688bp}\n"
                    "\\@parend{0}{120bp}{640bp}{4bp}\n"
                    "\\@parlen{JON 1.3}{1}{5}{p}\n"
                    "\\@parstart{JON 1.3}{x}{p}{12bp}{0}{620bp}\n"
                    "\\@parend{0}{150bp}{500bp}\n"
                    "\\@parlen{JON 1.3}{1}{11}{p}\n"
                    "\\@colstop{150bp}{100bp}\n\\@parpageend{0}{0}{0}\n");
  ASSERT_EQ(m.entries.size(), 2u);
  auto a = para(m, 0), b = para(m, 1);
  EXPECT_EQ(a->pid(), "JON 1.1[1]");
  EXPECT_EQ(a->lastref, "JON 1.3");
  EXPECT_EQ(b->pid(), "JON 1.3[1]");  // the one before has another reference
  auto& r = *a->rects.at(0);
  EXPECT_EQ(r.pagenum, 1);
  EXPECT_DOUBLE_EQ(r.xstart, 50);
  EXPECT_DOUBLE_EQ(r.ystart, 700);  // the column top is lower than y + baseline skip
  EXPECT_DOUBLE_EQ(r.xend, 150);
  EXPECT_DOUBLE_EQ(r.yend, 636);
  EXPECT_EQ(r.lines, 5);
  EXPECT_DOUBLE_EQ(a->lastwidth, 0.7);
  EXPECT_DOUBLE_EQ(b->rects.at(0)->ystart, 632);  // y + baseline skip
  EXPECT_EQ(a->lines, 5);
}

TEST(Parlocs, UndecodableBytesAreDropped) {
  auto m = readText(kPage +
                    "\\@parstart{JON\xff 1.1}{x}{p}{12bp}{0}{688bp}\n"
                    "\\@parend{0}{120bp}{640bp}{4bp}\n"
                    "\\@parstart{JON 1.\xfe" "3}{x}{p}{12bp}{0}{620bp}\n"
                    "\\@parend{0}{150bp}{500bp}\n"
                    "\\@colstop{150bp}{100bp}\n\\@parpageend{0}{0}{0}\n");
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(para(m, 0)->ref, "JON 1.1");
  EXPECT_EQ(para(m, 1)->ref, "JON 1.3");
}

TEST(Parlocs, LinesBeyondCountingAreNone) {
  // A paragraph far taller than any page over a skip of 1sp.
  auto m = readText("\\@pgstart{1}{1}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{160bp}{20bp}{700bp}\n"
                    "\\@parstart{GEN 1.1}{x}{p}{1sp}{0}{100000pt}\n\\@parend{0}{260bp}{-100000pt}\n");
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(para(m, 0)->rects.at(0)->lines, 0);
}

TEST(Parlocs, SameReferenceInARowCountsOn) {
  std::string text = kPage;
  for (int i = 0; i < 3; ++i)
    text += "\\@parstart{JON 2.1}{x}{p}{12bp}{0}{" + std::to_string(680 - 100 * i) + "bp}\n\\@parend{0}{60bp}{" +
            std::to_string(640 - 100 * i) + "bp}\n\\@parlen{JON 2.1}{1}{3}{p}\n";
  auto m = readText(text);
  ASSERT_EQ(m.entries.size(), 3u);
  EXPECT_EQ(para(m, 0)->parnum, 1);
  EXPECT_EQ(para(m, 1)->parnum, 2);
  EXPECT_EQ(para(m, 2)->parnum, 3);
}

TEST(Parlocs, ParlenOutsideItsPlaceChangesNothing) {
  auto m = readText(kPage +
                    "\\@parstart{JON 1.1}{x}{p}{12bp}{0}{688bp}\n"
                    "\\@parend{0}{120bp}{640bp}\n"
                    "\\@parlen{JON 1.1}{4}{5}{p}\n"
                    "\\@parlen{JON 1.1}{9}{9}{p}\n"  // a second one without a \@parend
                    "\\@parstart{JON 1.2}{x}{p}{12bp}{0}{620bp}\n"
                    "\\@parend{0}{150bp}{500bp}\n"
                    "\\@parpageend{0}{0}{0}\n"
                    "\\@parlen{JON 1.2}{7}{8}{p}\n");  // after the page's end
  EXPECT_EQ(para(m, 0)->parnum, 4);
  EXPECT_EQ(para(m, 0)->lines, 5);
  EXPECT_EQ(para(m, 1)->parnum, std::nullopt);
  EXPECT_EQ(para(m, 1)->pid(), "JON 1.2[]");
}

TEST(Parlocs, ParagraphAcrossColumnsAndPages) {
  auto m = readText("\\@pgstart{1}{1}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n"
                    "\\@parstart{RUT 1.1}{x}{p}{10bp}{0}{200bp}\n"
                    "\\@colstop{50bp}{100bp}\n\\@parpageend{0}{0}{0}\n"
                    "\\@pgstart{2}{2}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n"
                    "\\@parend{0}{80bp}{650bp}\n\\@parlen{RUT 1.2}{1}{13}{p}\n"
                    "\\@parstart{RUT 1.3}{x}{p}{10bp}{0}{620bp}\n"
                    "\\@parend{0}{80bp}{600bp}\n\\@parlen{RUT 1.3}{1}{1}{p}\n");
  ASSERT_EQ(m.entries.size(), 2u);
  auto p = para(m, 0);
  ASSERT_EQ(p->rects.size(), 2u);
  EXPECT_EQ(p->rects[0]->pagenum, 1);
  EXPECT_DOUBLE_EQ(p->rects[0]->yend, 100);
  EXPECT_EQ(p->rects[0]->lines, 11);  // from y + baseline skip, 210, down to 100
  EXPECT_EQ(p->rects[1]->pagenum, 2);
  EXPECT_DOUBLE_EQ(p->rects[1]->ystart, 700);
  EXPECT_DOUBLE_EQ(p->rects[1]->yend, 650);
  // Page 2 sees the piece from page 1 first when asked to.
  auto withLast = m.getParas(2, true);
  ASSERT_EQ(withLast.size(), 3u);
  EXPECT_EQ(withLast[0].second, p->rects[0]);
  EXPECT_EQ(m.getParas(2).size(), 2u);
  EXPECT_EQ(m.getParas(3).size(), 0u);
  EXPECT_EQ(m.getParas(0).size(), 0u);
}

// Everything the reader gives the paragraphs of a model, numbers to a
// millionth of a point.
std::string describe(const Paragraphs& m) {
  auto num = [](double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
  };
  std::string out = std::to_string(m.numPages()) + " pages\n";
  for (auto& e : m.entries) {
    auto p = std::dynamic_pointer_cast<ParInfo>(e);
    if (!p) continue;
    out += p->pid() + " " + p->partype + " " + p->mrk + " " + p->glot + " " + num(p->baseline) + " lastref " +
           p->lastref.value_or("-") + " lines " + std::to_string(p->lines) + " last " + num(p->lastwidth) +
           " badness " + std::to_string(p->badness) + "\n";
    for (auto& r : p->rects)
      out += "  page " + std::to_string(r->pagenum) + " col " + std::to_string(r->col) + " " + num(r->xstart) + " " +
             num(r->ystart) + " " + num(r->xend) + " " + num(r->yend) + " lines " + std::to_string(r->lines) + "\n";
  }
  return out;
}

// One paragraph's records in both forms: the short ones the package writes
// and the three of files written by earlier versions.  Positions in bp,
// line spacing 10bp (the old end record's depth, 3bp, is .3 of it).
struct ParRecs {
  std::string shortStart, shortEnd, oldStart, oldEnd;
};
ParRecs parRecs(const std::string& ref, const std::string& endRef, int num, int lines, const std::string& y,
                const std::string& endx, const std::string& endy) {
  const std::string counts = "{" + std::to_string(num) + "}{" + std::to_string(lines) + "}{p}";
  return {"\\@ps{" + ref + "}{versetext}{p}{10bp}{" + y + "}\n",
          "\\@pe{" + endx + "}{" + endy + "}{" + ref + "}" + counts + "{" + (endRef == ref ? "" : endRef) + "}\n",
          "\\@parstart{" + ref + "}{versetext}{p}{10bp}{0}{" + y + "}\n",
          "\\@parend{0}{" + endx + "}{" + endy + "}{3bp}\n\\@parlen{" + endRef + "}" + counts + "\n"};
}

TEST(Parlocs, ShortRecordsReadAsTheLongOnes) {
  const std::map<char, ParRecs> pars = {
      {'a', parRecs("GEN 1.1", "GEN 1.1", 1, 3, "690bp", "60bp", "670bp")},
      {'b', parRecs("GEN 1.2", "GEN 1.4", 1, 12, "650bp", "180bp", "530bp")},
      {'c', parRecs("GEN 1.4", "GEN 1.4", 2, 2, "510bp", "90bp", "500bp")},     // counts on from b
      {'d', parRecs("GEN 1.5", "GEN 1.7", 1, 14, "200bp", "130bp", "600bp")},   // across columns
      {'k', parRecs("GEN 0.0", "GENk.intro", 1, 2, "480bp", "90bp", "470bp")},  // a key takes over
  };
  const std::string page1 = "\\@pgstart{1}{1}{400bp}{800bp}\n", page2 = "\\@pgstart{2}{2}{400bp}{800bp}\n";
  const std::string left = "\\@colstart{600bp}{0pt}{160bp}{20bp}{700bp}\n", leftStop = "\\@colstop{20bp}{100bp}\n";
  const std::string right = "\\@colstart{600bp}{0pt}{160bp}{220bp}{700bp}\n";
  const std::string rightStop = "\\@colstop{220bp}{100bp}\n", pageEnd = "\\@parpageend{0}{0}{0}\n";
  // Each case: a text in which "<as>" and "<ae>" stand for the start and
  // the end records of paragraph a, and so on.
  const struct {
    const char* name;
    std::string text;
    bool rtl;
  } cases[] = {
      {"one column", page1 + left + "<as><ae><bs><be><cs><ce><ks><ke>" + leftStop + pageEnd, false},
      {"across columns and pages",
       page1 + left + "<as><ae><ds>" + leftStop + pageEnd + page2 + left + "<de><bs><be>" + leftStop + pageEnd, false},
      {"right to left: from the right column's foot to the left column's head",
       page1 + left + "<de>" + leftStop + right + "<as><ae><ds>" + rightStop + pageEnd, true},
      {"an end after the page's end gives no length", page1 + left + "<as>" + leftStop + pageEnd + "<ae>", false},
      {"an end without its start", page1 + left + "<ae><bs><be>" + leftStop + pageEnd, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shortText, oldText;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      if (c.text[i] == '<') {
        auto& r = pars.at(c.text[i + 1]);
        bool start = c.text[i + 2] == 's';
        shortText += start ? r.shortStart : r.shortEnd;
        oldText += start ? r.oldStart : r.oldEnd;
        i += 3;
      } else {
        shortText += c.text[i];
        oldText += c.text[i];
      }
    }
    ASSERT_EQ(shortText.find("@parstart"), std::string::npos);
    ASSERT_EQ(oldText.find("@ps{"), std::string::npos);
    auto fromShort = readText(shortText, c.rtl), fromOld = readText(oldText, c.rtl);
    EXPECT_FALSE(fromShort.entries.empty());
    EXPECT_EQ(describe(fromShort), describe(fromOld)) << shortText;
  }
  // What the short records give, spelt out.
  auto m = readText(page1 + left + pars.at('b').shortStart + pars.at('b').shortEnd + pars.at('k').shortStart +
                    pars.at('k').shortEnd + leftStop + pageEnd);
  ASSERT_EQ(m.entries.size(), 2u);
  auto b = para(m, 0), k = para(m, 1);
  if (b->lastref == "GENk.intro") std::swap(b, k);
  EXPECT_EQ(k->pid(), "GENk.intro[1]");  // a key it ends in names it
  EXPECT_EQ(b->pid(), "GEN 1.2[1]");
  EXPECT_EQ(b->lastref, "GEN 1.4");
  EXPECT_EQ(b->mrk, "p");
  EXPECT_EQ(b->partype, "versetext");
  EXPECT_EQ(b->lines, 12);
  EXPECT_DOUBLE_EQ(b->rects.at(0)->ystart, 660);  // y + line spacing
  EXPECT_DOUBLE_EQ(b->rects.at(0)->yend, 527);    // the last baseline less .3 of the line spacing
  EXPECT_DOUBLE_EQ(b->lastwidth, 1.0);
}

TEST(Parlocs, ShortRecordsWithTooFewFieldsAreSkipped) {
  testsupport::LogCapture log;
  auto m = readText(kPage +
                    "\\@ps{JON 1.1}{x}{p}{12bp}\n"                 // line 3: no y
                    "\\@ps{JON 1.2}{x}{p}{12bp}{688bp}\n"
                    "\\@pe{120bp}{640bp}{JON 1.2}{1}\n"            // line 5: no lines
                    "\\@pe{120bp}{640bp}{JON 1.2}{1}{x}{p}{}\n"    // line 6: lines no number
                    "\\@pe{120bp}{640bp}{JON 1.2}{1}{5}{p}\n"      // no end ref: the start's
                    "\\@colstop{150bp}{100bp}\n\\@parpageend{0}{0}{0}\n");
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(para(m, 0)->pid(), "JON 1.2[1]");
  EXPECT_EQ(para(m, 0)->lastref, "JON 1.2");
  EXPECT_EQ(para(m, 0)->lines, 5);
  auto msgs = log.messages();
  ASSERT_EQ(msgs.size(), 3u) << testing::PrintToString(msgs);
  for (auto [i, line] : {std::pair{0, 3}, {1, 5}, {2, 6}})
    EXPECT_NE(msgs[i].find("job.parlocs:" + std::to_string(line) + ": record skipped"), std::string::npos) << msgs[i];
}

// Two columns: left at x 20, right at x 220, each 160 wide, page 400 wide.
std::string twoColumns(const std::string& leftPar, const std::string& rightPar) {
  return "\\@pgstart{1}{1}{400bp}{800bp}\n"
         "\\@colstart{600bp}{0pt}{160bp}{220bp}{700bp}\n" +
         rightPar + "\\@colstop{220bp}{100bp}\n"
                    "\\@colstart{600bp}{0pt}{160bp}{20bp}{700bp}\n" +
         leftPar + "\\@colstop{20bp}{100bp}\n\\@parpageend{0}{0}{0}\n";
}

TEST(Parlocs, RightToLeftTakesTheRightColumnFirst) {
  // Written as a left-to-right book would: left column first.
  std::string text =
      "\\@pgstart{1}{1}{400bp}{800bp}\n"
      "\\@colstart{600bp}{0pt}{160bp}{20bp}{700bp}\n"
      "\\@parstart{GEN 1.1}{x}{p}{10bp}{0}{690bp}\n\\@parend{0}{60bp}{300bp}\n\\@parlen{GEN 1.1}{1}{3}{p}\n"
      "\\@parstart{GEN 1.2}{x}{p}{10bp}{0}{200bp}\n"
      "\\@colstop{20bp}{100bp}\n"
      "\\@colstart{600bp}{0pt}{160bp}{220bp}{700bp}\n"
      "\\@parend{0}{260bp}{600bp}\n\\@parlen{GEN 1.2}{1}{12}{p}\n"
      "\\@colstop{220bp}{100bp}\n\\@parpageend{0}{0}{0}\n";
  auto ltr = readText(text);
  ASSERT_EQ(ltr.entries.size(), 2u);
  EXPECT_DOUBLE_EQ(para(ltr, 1)->rects.at(0)->xstart, 20);

  // Written right to left: the paragraph runs from the foot of the right
  // column to the head of the left one; the reader replays the held-back
  // left column after the right one.
  std::string rtlText =
      "\\@pgstart{1}{1}{400bp}{800bp}\n"
      "\\@colstart{600bp}{0pt}{160bp}{20bp}{700bp}\n"
      "\\@parend{0}{60bp}{650bp}\n\\@parlen{GEN 1.2}{1}{12}{p}\n"
      "\\@colstop{20bp}{100bp}\n"
      "\\@colstart{600bp}{0pt}{160bp}{220bp}{700bp}\n"
      "\\@parstart{GEN 1.1}{x}{p}{10bp}{0}{690bp}\n\\@parend{0}{260bp}{300bp}\n\\@parlen{GEN 1.1}{1}{3}{p}\n"
      "\\@parstart{GEN 1.2}{x}{p}{10bp}{0}{200bp}\n"
      "\\@colstop{220bp}{100bp}\n\\@parpageend{0}{0}{0}\n";
  auto m = readText(rtlText, true);
  ASSERT_EQ(m.entries.size(), 2u);
  auto p = para(m, 1);
  EXPECT_EQ(p->ref, "GEN 1.2");
  ASSERT_EQ(p->rects.size(), 2u);
  EXPECT_DOUBLE_EQ(p->rects[0]->xstart, 220);  // the right column's piece first
  EXPECT_DOUBLE_EQ(p->rects[1]->xstart, 20);
  EXPECT_DOUBLE_EQ(p->rects[1]->yend, 650);
}

TEST(Parlocs, ColumnsOfAPage) {
  auto m = readText(twoColumns("\\@parstart{GEN 1.3}{x}{p}{10bp}{0}{690bp}\n\\@parend{0}{60bp}{300bp}\n"
                               "\\@parlen{GEN 1.3}{1}{3}{p}\n",
                               "\\@parstart{GEN 1.1}{x}{p}{10bp}{0}{690bp}\n\\@parend{0}{260bp}{500bp}\n"
                               "\\@parlen{GEN 1.1}{1}{3}{p}\n"
                               "\\@parstart{GEN 1.2}{x}{p}{10bp}{0}{490bp}\n\\@parend{0}{260bp}{300bp}\n"
                               "\\@parlen{GEN 1.2}{1}{3}{p}\n"));
  ASSERT_EQ(m.entries.size(), 3u);
  auto left = m.getParasByColumnOrParref(1, nullptr, 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first->ref, "GEN 1.3");
  auto right = m.getParasByColumnOrParref(std::nullopt, para(m, 0));  // last page, its column
  ASSERT_EQ(right.size(), 2u);
  EXPECT_EQ(right[1].first->ref, "GEN 1.2");
  EXPECT_TRUE(m.getParasByColumnOrParref(2, nullptr, 1).empty());
  EXPECT_TRUE(m.getParasByColumnOrParref(std::nullopt).empty());
  // Height from the page top: 800 - 400 = 400 lies in GEN 1.2 and GEN 1.3.
  EXPECT_EQ(m.getyrects(1, 400).size(), 2u);
  EXPECT_TRUE(Paragraphs().getyrects(1, 400).empty());
}

TEST(Parlocs, Pictures) {
  auto m = readText(kPage +
                    "\\@parstart{JON 1.1}{x}{p}{12bp}{0}{688bp}\n"
                    "\\@parpicstart{JON 1.1}{fig.jpg}{0bp}{600bp}\n"
                    "\\@parpicsize{width}{heightlimit}{100bp}{80bp}\n"
                    "\\@parpicstop{0}{0}{100bp}{80bp}\n"
                    "\\@parend{0}{120bp}{400bp}\n\\@parlen{JON 1.1}{1}{8}{p}\n");
  ASSERT_EQ(m.entries.size(), 2u);
  // Same page and reference: the picture (number 0) sorts first.
  auto fig = std::dynamic_pointer_cast<FigInfo>(m.entries.at(0));
  ASSERT_TRUE(fig);
  EXPECT_EQ(fig->src, "fig.jpg");
  EXPECT_TRUE(fig->wide);
  EXPECT_TRUE(fig->limit);
  EXPECT_DOUBLE_EQ(fig->rects.at(0)->yend, 520);
  auto p = para(m, 1);
  ASSERT_EQ(p->rects.size(), 2u);  // the paragraph goes on below the picture
  EXPECT_DOUBLE_EQ(p->rects[0]->yend, 600);
  EXPECT_DOUBLE_EQ(p->rects[1]->ystart, 520);
  EXPECT_DOUBLE_EQ(p->rects[1]->yend, 400);
  auto hit = m.findPos(1, 100, 560);
  EXPECT_EQ(hit.entry, fig);
  EXPECT_EQ(hit.dest, std::nullopt);
}

TEST(Parlocs, MalformedRecordsAreSkippedWithTheirLine) {
  testsupport::LogCapture log;
  auto m = readText(kPage +
                    "\\@parstart{JON 1.2}{x}{p}{12bp}{0}{400bp}\n"
                    "\\@parend{0}{120bp}{380bp}\n\\@parlen{JON 1.2}{1}{1}{p}\n"
                    "\\@parstart{JON 1.1}{x}{p}{12bp}{0}{688bp}\n"
                    "\\@parend{0}{120bp}{xyz}\n"                // line 7: no dimension
                    "\\@parend{0}{120bp}{600bp}\n"
                    "\\@parlen{JON 1.1}{one}{5}{p}\n"           // line 9: no integer
                    "\\@parstart{JON 1.1}\n"                     // line 10: too few fields
                    "\\@colstart{1pt}{2pt}\n"                    // line 11: wrong count
                    "\\@pgstart{x}\n"                            // line 12
                    "not a record\n\\@unknown{1}\n");
  auto msgs = log.messages();
  ASSERT_EQ(msgs.size(), 5u);
  for (auto [i, line] : {std::pair{0, 7}, {1, 9}, {2, 10}, {3, 11}, {4, 12}})
    EXPECT_NE(msgs[i].find("job.parlocs:" + std::to_string(line) + ": record skipped: "), std::string::npos)
        << msgs[i];
  EXPECT_NE(msgs[0].find("Not a dimension: 'xyz'"), std::string::npos);
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0]->ref, "JON 1.1");  // still sorted
  EXPECT_EQ(m.numPages(), 1);
  EXPECT_EQ(m.getParas(1).size(), 2u);
}

TEST(Parlocs, MissingFileGivesAnEmptyModel) {
  Paragraphs m;
  m.readParlocs("/nonexistent/job.parlocs");
  EXPECT_EQ(m.numPages(), 0);
  EXPECT_TRUE(m.entries.empty());
}

// ---- destinations and hit testing ----

TEST(Dests, KeysBecomeReferences) {
  EXPECT_EQ(vellumix::destName("GEN.1:1"), "GEN 1.1");
  EXPECT_EQ(vellumix::destName("INTRO.x"), "INTRO x");
  testsupport::TempDir dir;
  testsupport::writeFile(dir.path() / "bad.pdf", "%PDF-1.4 nothing");
  EXPECT_THROW(Paragraphs().load_dests(dir.path() / "bad.pdf"), vellumix::FileAccessError);
}

// Two pages, one paragraph each, the second going on from page 1.
Paragraphs twoPages() {
  auto m = readText("\\@pgstart{1}{1}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n"
                    "\\@parstart{JON 1.1}{x}{p}{12bp}{0}{688bp}\n\\@parend{0}{80bp}{400bp}\n"
                    "\\@parlen{JON 1.2}{1}{25}{p}\n"
                    "\\@parstart{JON 1.3}{x}{p}{12bp}{0}{388bp}\n"
                    "\\@colstop{50bp}{100bp}\n\\@parpageend{0}{0}{0}\n"
                    "\\@pgstart{2}{2}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{100bp}{50bp}{700bp}\n"
                    "\\@parend{0}{80bp}{500bp}\n\\@parlen{JON 1.4}{1}{17}{p}\n"
                    "\\@colstop{50bp}{100bp}\n\\@parpageend{0}{0}{0}\n");
  m.set_dests({{1, {{"JON 1.1", 1, 50, 690}, {"JON 1.2", 1, 90, 500}, {"JON 1.3", 1, 50, 390},
                    {"JON 1.4", 1, 70, 200}}},
               {2, {{"JON 1.5", 2, 80, 600}, {"JON 1.6", 2, 120, 600}}}});
  return m;
}

TEST(Dests, WhichReferenceGovernsAPoint) {
  auto m = twoPages();
  m.load_page(2);  // loads page 1 first
  auto p2 = m.getParas(2).at(0).second;
  ASSERT_TRUE(p2->dests);
  EXPECT_EQ(p2->dests->size(), 3u);
  EXPECT_EQ(p2->dests->at(0).first, "JON 1.4");  // carried over from the foot of page 1
  auto before = *p2->dests;
  m.load_page(2);
  m.load_page(1);
  EXPECT_EQ(*p2->dests, before);  // loading twice changes nothing

  const struct {
    int page;
    double x, y;
    std::optional<std::string> want;
  } cases[] = {
      {2, 60, 650, "JON 1.4"},  // above the page's first destination
      {2, 100, 595, "JON 1.5"},  // on the line of 1.5 and 1.6, right of 1.5
      {2, 130, 595, "JON 1.6"},
      {1, 60, 695, std::nullopt},  // above the first destination of the book
      {1, 60, 690, std::nullopt},  // at its very height: not above
      {1, 60, 600, "JON 1.1"},     // the only one above
      {1, 60, 450, "JON 1.2"},     // the nearest of two above
      {1, 300, 500, std::nullopt}, // outside every rectangle
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + ": " + std::to_string(c.x) + ", " + std::to_string(c.y));
    auto hit = m.findPos(c.page, c.x, c.y);
    EXPECT_EQ(hit.dest, c.want);
  }
  EXPECT_EQ(m.findPos(1, 300, 500).entry, nullptr);
  EXPECT_NE(m.findPos(1, 10, 500, 60.0).entry, nullptr);  // overlapping x..endx
}

TEST(Parlocs, ModelAsJson) {
  auto m = twoPages();
  m.load_page(1);
  auto j = vellumix::pageModelJson(m);
  EXPECT_NE(j.find("\"page\": 2"), std::string::npos) << j;
  EXPECT_NE(j.find("\"pid\": \"JON 1.3[1]\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"name\": \"JON 1.2\""), std::string::npos) << j;
  EXPECT_NE(vellumix::pageModelJson(Paragraphs()).find("\"pages\": []"), std::string::npos);
}

// ---- a real print ----

TEST(ParlocsPrint, NamedDestinationsFallInTheirParagraphs) {
  const std::string stem = "WEB_Default_JON_vlmx";
  auto dir = quillsetjob::webPrint(testsupport::binaryDir() / "test-artefacts" / "parlocs" / "jonah", stem,
                                   {"33-JONeng-web.usfm"});
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, stem), 0);

  Paragraphs m;
  m.readParlocs(dir / (stem + ".parlocs"));
  m.load_dests(dir / (stem + ".pdf"));
  ASSERT_GT(m.numPages(), 1);
  int checked = 0;
  std::vector<std::string> misses;
  for (int p = 1; p <= m.numPages(); ++p) m.load_page(p);
  for (auto& [page, list] : m.dests) {
    for (auto& d : list) {
      if (d.name.find(' ') == std::string::npos || d.name.find('.') == std::string::npos) continue;
      ++checked;
      // Just right of and below the verse's anchor: the paragraph that holds
      // the verse, and the verse governs the point.
      auto hit = m.findPos(page, d.x + 1, d.y - 1);
      if (!hit.entry || hit.dest != d.name)
        misses.push_back(d.name + " at " + std::to_string(d.x) + "," + std::to_string(d.y) + " -> " +
                         (hit.entry ? hit.entry->ref + " " + std::to_string(hit.rect->ystart) + " " +
                                          hit.dest.value_or("-")
                                    : "none"));
    }
  }
  EXPECT_GT(checked, 40);  // Jonah has 48 verses
  EXPECT_TRUE(misses.empty()) << misses.size() << " misses: " << testing::PrintToString(misses);
}

}  // namespace
