// The cover, typeset by the macro package from the cover divisions of the
// front matter: one page of the spread's size (two pages, the spine and the
// bleed), tagged for the finishing step to take out, with the front, the
// back and the turned spine in their places; and the cover divisions never
// among the book's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/regex.h"
#include "support/mainhooks.h"
#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/pngfile.h"
#include "support/printjob.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/texlog.h"
#include "vellumix/model/view.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/startup.h"
#include "vellumix/windowlogic/coverlayout.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// The four cover divisions as the window's cover generator writes them,
// after a title page.
std::string coverFrontMatter() {
  std::string text = "\\id FRT\n\\periph Title Page|id=\"title\"\n\\mt1 The Book of Jonah\n";
  for (const auto& [id, periph] : vellumix::coverPeriphs("")) text += periph + "\n";
  return text;
}

// A fresh print folder `dir` holding the cover's front matter and Jonah,
// and the job's keys that print the front matter.
quillsetjob::Keys coverFolder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  testsupport::writeFile(dir / "FRT.SFM", coverFrontMatter());
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", dir / "JON.usfm");
  auto keys = quillsetjob::defaultKeys();
  keys["project/iffrontmatter"] = "";
  keys["project/frontfile"] = "FRT.SFM";
  return keys;
}

struct Page {
  double width = 0, height = 0;
};

// The pages' sizes in bp, as pdftotext gives them.
std::vector<Page> pageSizes(const fs::path& pdf) {
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  std::string html = vellumix::checkoutput({"pdftotext", "-bbox", pdf.string(), "-"}, std::nullopt, o);
  static const markweft::Regex page(R"~(<page width="([\d.]+)" height="([\d.]+)")~");
  std::vector<Page> pages;
  for (const auto& m : page.findall(html)) pages.push_back({std::stod(m.group(1)), std::stod(m.group(2))});
  return pages;
}

std::vector<Word> wordsOn(const std::vector<Word>& words, int page, const std::string& text) {
  std::vector<Word> out;
  for (const auto& w : words)
    if (w.page == page && w.text == text) out.push_back(w);
  return out;
}

constexpr double kMm = 72 / 25.4;

TEST(QuillsetCover, ASpreadOfBackSpineAndFrontWithTheBleed) {
  const struct {
    const char* name;
    bool cover;
    bool rightBinding;
    int turn;
    const char* isbn;
  } cases[] = {
      {"bound on the left, spine from the foot up", true, false, 90, "978-0-306-40615-7"},
      {"bound on the right, spine from the head down", true, true, 270, "978030640615"},
      {"spine upright, no ISBN", true, false, 0, ""},
      {"no cover", false, false, 90, "978-0-306-40615-7"},
  };
  const double spine = 15, bleed = 3;
  const double pageW = 148 * kMm, pageH = 210 * kMm;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = testsupport::artefactDir("quillset", std::string("cover-") + std::to_string(&c - cases));
    auto keys = coverFolder(dir);
    keys["cover/ifmakecover_"] = c.cover ? "true" : "false";
    keys["cover/spinewidth_"] = "15.000";
    keys["cover/bleed_"] = "3";
    keys["cover/rotatespine_"] = std::to_string(c.turn);
    keys["cover/rtlbookbinding"] = c.rightBinding ? "true" : "false";
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
    d["%\\defzvar"] = {"\\defzvar{maintitle}{Jonah Book}", "\\defzvar{subtitle}{A Sample}",
                       std::string("\\defzvar{isbn}{") + c.isbn + "}"};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);

    auto sizes = pageSizes(dir / "job.pdf");
    auto words = pdftext::pdfWords(dir / "job.pdf");
    int coverPage = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i)
      if (std::abs(sizes[i].width - pageW) > 0.5 || std::abs(sizes[i].height - pageH) > 0.5) {
        EXPECT_EQ(coverPage, 0) << "one page of another size";
        coverPage = static_cast<int>(i) + 1;
      }
    // The title page of the front matter is printed; the cover's texts are
    // on no page of the book.
    bool titlePage = false;
    for (const auto& w : words) {
      if (w.page == coverPage) continue;
      EXPECT_NE(w.text, "Sample") << "page " << w.page;
      titlePage |= w.text == "Jonah" && w.page == 1;
    }
    EXPECT_TRUE(titlePage);
    std::string objects =
        vellumix::checkoutput({"qpdf", "--qdf", "--object-streams=disable", (dir / "job.pdf").string(), "-"});
    static const markweft::Regex tag(R"(/Insertion /cover)");
    if (!c.cover) {
      EXPECT_EQ(coverPage, 0);
      EXPECT_TRUE(tag.findall(objects).empty());
      continue;
    }
    ASSERT_NE(coverPage, 0);
    EXPECT_EQ(tag.findall(objects).size(), 1u);
    const Page& cover = sizes[coverPage - 1];
    EXPECT_NEAR(cover.width, 2 * pageW + (spine + 2 * bleed) * kMm, 0.1);
    EXPECT_NEAR(cover.height, pageH + 2 * bleed * kMm, 0.1);

    // Panels from the left: back, spine, front (front, spine, back when
    // bound on the right).
    const double b = bleed * kMm, s = spine * kMm;
    const double leftX0 = b, spineX0 = b + pageW, rightX0 = spineX0 + s;
    const double frontX0 = c.rightBinding ? leftX0 : rightX0, backX0 = c.rightBinding ? rightX0 : leftX0;
    auto title = wordsOn(words, coverPage, "Jonah"), book = wordsOn(words, coverPage, "Book");
    ASSERT_EQ(title.size(), 2u) << "on the front and the spine";
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(wordsOn(words, coverPage, "-").size(), 1u) << "the spine's separator before the subtitle";
    // Front: in its panel, near the top, centred.
    const Word* front = nullptr;
    const Word* onSpine = nullptr;
    for (const auto& w : title) (w.x0 >= frontX0 && w.x1 <= frontX0 + pageW ? front : onSpine) = &w;
    ASSERT_TRUE(front && onSpine) << title[0].x0 << " " << title[1].x0;
    EXPECT_LT(front->y0, cover.height / 3);
    EXPECT_LT(front->x0, frontX0 + pageW / 2);
    EXPECT_GT(front->x1 + 20, frontX0 + pageW / 2);
    // Spine: inside it, the words in reading order along it.
    const Word* bookOnSpine = book[0].x0 >= spineX0 - 1 && book[0].x1 <= rightX0 + 1 ? &book[0] : &book[1];
    for (const Word* w : {onSpine, bookOnSpine}) {
      EXPECT_GE(w->x0, spineX0 - 0.5) << w->text;
      EXPECT_LE(w->x1, rightX0 + 0.5) << w->text;
    }
    if (c.turn == 90) {
      EXPECT_GT(onSpine->y0, bookOnSpine->y1) << "read from the foot up";
      EXPECT_GT(onSpine->y1 - onSpine->y0, onSpine->x1 - onSpine->x0) << "turned";
      EXPECT_NEAR((onSpine->x0 + onSpine->x1) / 2, spineX0 + s / 2, 3) << "centred across the spine";
    } else if (c.turn == 270) {
      EXPECT_LT(onSpine->y1, bookOnSpine->y0) << "read from the head down";
      EXPECT_NEAR((onSpine->x0 + onSpine->x1) / 2, spineX0 + s / 2, 3);
    } else {
      EXPECT_LT(onSpine->y1, bookOnSpine->y0) << "upright, one word under the other";
      EXPECT_GT(onSpine->x1 - onSpine->x0, onSpine->y1 - onSpine->y0);
    }
    // Back: the ISBN's digits under its bar code, low on the back; the
    // check digit worked out when it is not given.
    auto digits = wordsOn(words, coverPage, "406157");
    if (*c.isbn == 0) {
      EXPECT_TRUE(digits.empty());
    } else {
      ASSERT_EQ(digits.size(), 1u);
      EXPECT_GE(digits[0].x0, backX0);
      EXPECT_LE(digits[0].x1, backX0 + pageW);
      EXPECT_GT(digits[0].y0, cover.height * 2 / 3);
    }
  }
}

// The cover's own styles, as the cover generator writes them: a background
// colour given to the whole cover's box style fills the spread, bleed
// included; the front's title takes its size and colour from the front's
// title style, its other values from the ordinary title style.
TEST(QuillsetCover, TheCoverStylesColourTheSpreadAndSizeTheTitle) {
  fs::path dir = testsupport::artefactDir("quillset", "cover-colour");
  auto keys = coverFolder(dir);
  testsupport::writeFile(dir / "vellumix.sty",
                         "\\Category coverwhole\n\\Marker esb\n\\BgColor x336699\n\\EndCategory\n"
                         "\\Category coverfront\n\\Marker mt1\n\\FontSize 30\n\\Color x993300\n\\EndCategory\n");
  keys["cover/ifmakecover_"] = "true";
  keys["cover/spinewidth_"] = "10";
  keys["cover/bleed_"] = "3";
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
  d["%\\defzvar"] = {"\\defzvar{maintitle}{Jonah}", "\\defzvar{subtitle}{}", "\\defzvar{isbn}{}"};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  std::string objects =
      vellumix::checkoutput({"qpdf", "--qdf", "--object-streams=disable", (dir / "job.pdf").string(), "-"});
  // 0x33/255, 0x66/255, 0x99/255 with three decimals.
  EXPECT_NE(objects.find("0.2 0.4 0.6 rg"), std::string::npos);
  EXPECT_NE(objects.find("0.6 0.2 0 rg"), std::string::npos);
  // "Jonah": the title page's title (mt1 at 20) and the front's (at 30).
  const Word* titlePage = nullptr;
  const Word* front = nullptr;
  const auto words = pdftext::pdfWords(dir / "job.pdf");
  for (const auto& w : words) {
    if (w.text != "Jonah") continue;
    if (w.page == 1) titlePage = &w;
    if (w.pageWidth > 500 && w.x0 > w.pageWidth / 2 + 10 * kMm) front = &w;  // right of the spine
  }
  ASSERT_TRUE(titlePage && front);
  EXPECT_NEAR((front->y1 - front->y0) / (titlePage->y1 - titlePage->y0), 1.5, 0.05);
  // No subtitle: the spine has the title alone, no separator after it.
  for (const auto& w : words) EXPECT_NE(w.text, "-") << "page " << w.page;
}

// The sample (WEB Jonah) opened for a print, with front matter that holds
// a title page and the cover generator's sections.
vellumix::MainResult openWithCoverSections(const fs::path& tmp, std::ostringstream& out) {
  vellumix::MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return vellumix::withPrintJob(vellumix::withOutput()); };
  vellumix::MainResult r = vellumix::main({"-P", "-p", (tmp / "projects").string(), "WEB", "-b", "JON"}, h);
  if (!r.view) return r;
  r.view->setConsole(out);
  std::string frt = "\\id FRT\n\\periph Title Page|id=\"title\"\n\\mt1 Jonah\n";
  for (const auto& [id, text] : vellumix::coverPeriphs()) frt += text + "\n";
  testsupport::writeFile(tmp / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "FRTlocal.sfm", frt);
  return r;
}

// Prints the open view with the cover's title, subtitle and ISBN; the job's
// result code.
int printWithCoverTitles(vellumix::ViewModel& view) {
  view.setvar("maintitle", "Jonah Sample");
  view.setvar("subtitle", "Cover");
  view.setvar("isbn", "978-0-306-40615-7");
  auto job = std::make_unique<vellumix::RunJob>(view, testsupport::printSpec());
  job->nothreads = true;
  ::testing::internal::CaptureStderr();
  job->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  return job->res;
}

// The cover from a print of the sample: the window's cover settings and
// the generator's cover sections in the front matter give a cover PDF of
// one page of the spread's size, beside a book whose pages keep theirs.
TEST(QuillsetCover, APrintOfTheSampleMakesItsCoverPdf) {
  fs::path tmp = testsupport::sampleTree("quillset_cover");
  std::ostringstream out;
  vellumix::MainResult r = openWithCoverSections(tmp, out);
  ASSERT_TRUE(r.view) << out.str();
  vellumix::ViewModel& view = *r.view;
  view.set("c_frontmatter", true);
  view.set("c_makeCoverPage", true);
  view.set("c_inclSpine", true);
  view.set("l_spineWidth", "12.000mm");
  view.set("c_coverCropMarks", true);
  view.set("s_coverBleed", 3);
  view.set("fcb_rotateSpineText", "270");
  ASSERT_EQ(printWithCoverTitles(view), 0) << out.str();

  fs::path pdfs = tmp / "projects" / "WEB" / "local" / "vellumix";
  fs::path coverPdf = pdfs / "WEB_Default_JON_vlmx_cover.pdf";
  ASSERT_TRUE(fs::exists(coverPdf)) << out.str();
  auto cover = pageSizes(coverPdf);
  auto book = pageSizes(pdfs / "WEB_Default_JON_vlmx.pdf");
  ASSERT_EQ(cover.size(), 1u);
  ASSERT_FALSE(book.empty());
  const double pageW = 148 * kMm, pageH = 210 * kMm;
  for (const auto& p : book) {
    EXPECT_NEAR(p.width, pageW, 0.5);
    EXPECT_NEAR(p.height, pageH, 0.5);
  }
  EXPECT_NEAR(cover[0].width, 2 * pageW + (12 + 6) * kMm, 0.1);
  EXPECT_NEAR(cover[0].height, pageH + 6 * kMm, 0.1);
  auto words = pdftext::pdfWords(coverPdf);
  const double spineX0 = 3 * kMm + pageW, frontX0 = spineX0 + 12 * kMm;
  int front = 0, spine = 0;
  for (const auto& w : words) {
    if (w.text != "Sample") continue;
    if (w.x0 >= frontX0) ++front;
    if (w.x0 >= spineX0 && w.x1 <= frontX0) ++spine;
  }
  EXPECT_EQ(front, 1);
  EXPECT_EQ(spine, 1);
  EXPECT_EQ(wordsOn(words, 1, "406157").size(), 1u);
  for (const auto& w : pdftext::pdfWords(pdfs / "WEB_Default_JON_vlmx.pdf")) EXPECT_NE(w.text, "Sample");
}

}  // namespace

namespace {

// A cover of A5 pages with a 10 mm spine and 5 mm of bleed, from the
// generator's cover sections, with `sty` as the configuration's stylesheet
// and `keys` over the job's; gives the PDF and sets `coverPage` (from 1).
fs::path printCover(const std::string& name, const std::string& sty, const quillsetjob::Keys& keys, int& coverPage,
                    const std::function<void(const fs::path&)>& extra = {}) {
  fs::path dir = testsupport::artefactDir("quillset", "cover-" + name);
  testsupport::writeFile(dir / "FRT.SFM", coverFrontMatter());
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", dir / "JON.usfm");
  testsupport::writeFile(dir / "vellumix.sty", sty);
  if (extra) extra(dir);
  auto all = quillsetjob::defaultKeys();
  all["project/iffrontmatter"] = "";
  all["project/frontfile"] = "FRT.SFM";
  all["cover/ifmakecover_"] = "true";
  all["cover/spinewidth_"] = "10";
  all["cover/bleed_"] = "5";
  for (const auto& [k, v] : keys) all[k] = v;
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
  d["%\\defzvar"] = {"\\defzvar{maintitle}{Jonah}", "\\defzvar{subtitle}{}", "\\defzvar{isbn}{}"};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(all, d));
  coverPage = 0;
  if (quillsetjob::runXetex(dir, "job") != 0 || quillsetjob::runXdvipdfmx(dir, "job") != 0) {
    ADD_FAILURE() << testsupport::readFile(dir / "job.log");
    return {};
  }
  auto sizes = pageSizes(dir / "job.pdf");
  for (std::size_t i = 0; i < sizes.size(); ++i)
    if (sizes[i].width > 600) coverPage = static_cast<int>(i) + 1;
  EXPECT_NE(coverPage, 0);
  return dir / "job.pdf";
}

// The cover page rendered at 150 dpi; colours read at millimetres from its
// top left corner.
struct CoverPixels {
  static constexpr int kDpi = 150;
  pagepixels::Page page;
  CoverPixels(const fs::path& pdf, int coverPage) {
    if (coverPage > 0) page = pagepixels::render(pdf, coverPage, kDpi, false, pdf.parent_path() / "cover");
  }
  std::array<int, 3> at(double xmm, double ymm) const {
    int x = static_cast<int>(xmm / 25.4 * kDpi), y = static_cast<int>(ymm / 25.4 * kDpi);
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return {-1, -1, -1};
    std::size_t i = (static_cast<std::size_t>(y) * page.width + x) * 3;
    return {static_cast<unsigned char>(page.pixels[i]), static_cast<unsigned char>(page.pixels[i + 1]),
            static_cast<unsigned char>(page.pixels[i + 2])};
  }
  // The darkest grey (mean of the channels) within half a millimetre.
  int darkest(double xmm, double ymm) const {
    int best = 255;
    for (double dx = -0.5; dx <= 0.5; dx += 0.1)
      for (double dy = -0.5; dy <= 0.5; dy += 0.1) {
        auto c = at(xmm + dx, ymm + dy);
        if (c[0] >= 0) best = std::min(best, (c[0] + c[1] + c[2]) / 3);
      }
    return best;
  }
};

::testing::AssertionResult near(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance)
      return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2] << " instead of " << want[0]
                                           << "," << want[1] << "," << want[2];
  return ::testing::AssertionSuccess();
}

constexpr std::array<int, 3> kWhite{255, 255, 255};

// Bound on the left: the back from 5 to 153 mm, the spine to 163, the
// front to 311; the cut 5 mm in from the paper's edges.  The art runs 3 mm
// past the cut; the back's 4 mm onto the spine, the front's stops 2 mm
// short of it, where the whole cover's art shows.  The front's colour is
// half opaque.  Crop marks run in the bleed at the corners and the folds,
// and stop short of the art.
TEST(QuillsetCover, TheArtBleedsPastTheCutAndRunsOntoTheSpine) {
  const std::string sty =
      "\\Category coverwhole\n\\Marker esb\n\\BgColor xFF0000\n\\EndCategory\n"
      "\\Category coverspine\n\\Marker esb\n\\BgColor x0000FF\n\\EndCategory\n"
      "\\Category coverback\n\\Marker esb\n\\BgColor x00FF00\n\\EndCategory\n"
      "\\Category coverfront\n\\Marker esb\n\\BgColor x000000\n\\Alpha 0.5\n\\EndCategory\n";
  for (bool marks : {true, false}) {
    SCOPED_TRACE(marks ? "crop marks" : "no crop marks");
    int page = 0;
    fs::path pdf = printCover(marks ? "art-marks" : "art", sty,
                              {{"cover/artbleed_", "3"},
                               {"cover/spineoverlapback_", "4"},
                               {"cover/spineoverlapfront_", "-2"},
                               {"cover/cropmarks_", marks ? "true" : "false"}},
                              page);
    CoverPixels px(pdf, page);
    ASSERT_GT(px.page.width, 0);
    const std::array<int, 3> green{0, 255, 0}, blue{0, 0, 255}, red{255, 0, 0}, halfRed{128, 0, 0};
    const struct {
      double x, y;
      std::array<int, 3> want;
      const char* what;
    } points[] = {
        {1, 150, kWhite, "left of the art"},
        {3, 150, green, "the back's art past the cut"},
        {20, 1, kWhite, "above the art"},
        {20, 3, green, "the back's art above the cut"},
        {20, 217, green, "the back's art below the cut"},
        {20, 219.5, kWhite, "below the art"},
        {155, 150, green, "the back's art on the spine"},
        {160, 150, blue, "the spine"},
        {164, 150, red, "the whole cover's art where the front's stops short"},
        {200, 150, halfRed, "the front's half opaque black over red"},
        {313, 150, halfRed, "the front's art past the cut"},
        {315.5, 150, kWhite, "right of the art"},
    };
    for (const auto& p : points) EXPECT_TRUE(near(px.at(p.x, p.y), p.want)) << p.what;
    // Marks at the corners of the cut and at the folds, in the bleed.
    for (auto [x, y] : {std::pair{0.8, 5.0}, {315.2, 5.0}, {0.8, 215.0}, {5.0, 0.8}, {311.0, 219.2}, {153.0, 0.8},
                        {163.0, 0.8}, {153.0, 219.2}}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      if (marks)
        EXPECT_LT(px.darkest(x, y), 170);
      else
        EXPECT_GT(px.darkest(x, y), 250);
    }
    EXPECT_GT(px.darkest(0.8, 10), 250) << "no mark away from the cut";
  }
}

// A picture on the front fitted to the width, the height or both, cut at
// the edges of the art (never onto the spine), made smaller or squeezed to
// fit, and half opaque; a picture that cannot be found is named in the
// log.  The picture (200 x 100 pixels) is red with a pale middle; the front
// is 148 x 210 mm from 163 mm and 5 mm.
TEST(QuillsetCover, APictureFillsItsPartAsItsStyleSays) {
  const std::array<int, 3> red{200, 40, 40}, paleRed{228, 148, 148}, middle{155, 235, 235};
  const struct {
    const char* name;
    const char* style;
    std::array<int, 3> top;  // at 170 mm, 20 mm: near the front's top left
    std::array<int, 3> middle;  // at 170 mm, 85 mm: above the middle of its height
  } cases[] = {
      {"width", "\\BgImageScaleTo width\n", kWhite, red},
      {"height", "\\BgImageScaleTo height\n", red, middle},
      {"both", "", red, middle},
      {"shrink", "\\BgImageScaleTo both\n\\BgImageOversize shrink\n", kWhite, red},
      {"height-shrink", "\\BgImageScaleTo height\n\\BgImageOversize shrink\n", kWhite, red},
      {"distort", "\\BgImageOversize distort\n", red, red},
      {"alpha", "\\BgImageOversize distort\n\\BgImageAlpha 0.5\n", paleRed, paleRed},
      {"stretch", "\\BgImageScaleTo width\n\\BgImageScale 1x3\n", red, red},
      {"missing", "\\BgImage gone.png\n", kWhite, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int page = 0;
    const std::string sty =
        std::string("\\Category coverfront\n\\Marker esb\n\\BgImage \"art pic.png\"\n") + c.style + "\\EndCategory\n";
    fs::path pdf = printCover(std::string("picture-") + c.name, sty, {}, page, [](const fs::path& dir) {
      pngfile::write(dir / "art pic.png", 200, 100, 200, 40, 40);
    });
    CoverPixels px(pdf, page);
    ASSERT_GT(px.page.width, 0);
    EXPECT_TRUE(near(px.at(170, 20), c.top)) << "top";
    EXPECT_TRUE(near(px.at(170, 85), c.middle)) << "middle";
    EXPECT_TRUE(near(px.at(158, 20), kWhite)) << "the spine";
    EXPECT_TRUE(near(px.at(313, 20), kWhite)) << "past the cut";
    if (std::string_view(c.name) == "missing") {
      EXPECT_NE(testsupport::readFile(pdf.parent_path() / "job.log")
                    .find("quillset: the cover's picture \"gone.png\" cannot be found"),
                std::string::npos);
    }
  }
}

// Borders on the sides their styles name, half the side margin (6 mm) in
// from the cut: all round the front; on the back's outer side only, which
// is its left bound on the left and its right bound on the right.
TEST(QuillsetCover, BordersStandOnTheSidesTheirStylesName) {
  const std::string sty =
      "\\Category coverfront\n\\Marker esb\n\\Border All\n\\BorderStyle plain\n\\BorderWidth 3\n"
      "\\BorderColor x0000FF\n\\EndCategory\n"
      "\\Category coverback\n\\Marker esb\n\\Border Outer\n\\BorderStyle double\n\\BorderWidth 3\n\\EndCategory\n"
      "\\Category coverwhole\n\\Marker esb\n\\Border All\n\\BorderStyle wavy\n\\BoxTPadding 1\n\\BoxBPadding 1\n"
      "\\BoxLPadding 1\n\\BoxRPadding 1\n\\BorderColor xFF0000\n\\EndCategory\n";
  const std::array<int, 3> blue{0, 0, 255}, black{0, 0, 0};
  for (bool right : {false, true}) {
    SCOPED_TRACE(right ? "bound on the right" : "bound on the left");
    int page = 0;
    fs::path pdf = printCover(right ? "borders-rtl" : "borders", sty,
                              {{"cover/rtlbookbinding", right ? "true" : "false"}}, page);
    CoverPixels px(pdf, page);
    ASSERT_GT(px.page.width, 0);
    const double left = 5 + 6, inLeft = 153 - 6, inRight = 163 + 6, rightEdge = 311 - 6;
    const double frontL = right ? left : inRight, frontR = right ? inLeft : rightEdge;
    for (auto [x, y] : {std::pair{frontL, 150.0}, {frontR, 150.0}, {(frontL + frontR) / 2, 11.0},
                        {(frontL + frontR) / 2, 209.0}})
      EXPECT_TRUE(near(px.at(x, y), blue)) << "front at " << x << "," << y;
    const double backOuter = right ? rightEdge : left, backInner = right ? inRight : inLeft;
    EXPECT_TRUE(near(px.at(backOuter, 150), black)) << "the back's outer side";
    EXPECT_TRUE(near(px.at(backInner, 150), kWhite)) << "the back's inner side";
    EXPECT_TRUE(near(px.at(right ? 240 : 80, 11), kWhite)) << "the back's head";
    // An unknown border style is named in the log and drawn plain.
    EXPECT_TRUE(near(px.at(5 + 0.35, 150), {255, 0, 0}, 40)) << "the whole cover's border";
    EXPECT_NE(testsupport::readFile(pdf.parent_path() / "job.log")
                  .find("! Unknown borderstyle 'wavy'. Known styles: none, plain, double, ornaments"),
              std::string::npos);
  }
}

// Ornament borders round the front (its frame 6 mm in from the cut: 169 to
// 305 mm across, 11 to 209 mm down): every set puts an ornament in the
// middle of each side, where a plain rule has none; the fill colour lies
// between the two rules of a double border; the picture's own colour
// shows where the picture (a PDF whose right half is empty) has no ink.
TEST(QuillsetCover, OrnamentSetsFillAndPictureColours) {
  // Pixels darker than light grey in a square 4 mm wide about (x, y).
  auto ink = [](const CoverPixels& px, double x, double y) {
    int n = 0;
    for (double dx = -2; dx <= 2; dx += 0.1)
      for (double dy = -2; dy <= 2; dy += 0.1)
        if (auto c = px.at(x + dx, y + dy); c[0] >= 0 && c[0] + c[1] + c[2] < 3 * 200) ++n;
    return n;
  };
  for (const char* set : {"Single", "Double", "Ornate"}) {
    SCOPED_TRACE(set);
    int page = 0;
    fs::path pdf = printCover(std::string("ornaments-") + set,
                              std::string("\\Category coverfront\n\\Marker esb\n\\Border All\n"
                                          "\\BorderStyle ornaments\n\\BorderRef ") +
                                  set + "\n\\BorderColor x0000FF\n\\EndCategory\n" +
                                  "\\Marker textborder\n\\TextProperties publishable verse\n\\Border All\n"
                                  "\\BorderStyle ornaments\n\\BorderRef " + set + "\n",
                              {}, page);
    CoverPixels px(pdf, page);
    ASSERT_GT(px.page.width, 0);
    const double midX = (169 + 305) / 2.0, quarterX = 169 + (305 - 169) / 4.0, midY = (11 + 209) / 2.0;
    EXPECT_GT(ink(px, midX, 11), 2 * ink(px, quarterX, 11)) << "the head's middle";
    EXPECT_GT(ink(px, 305, midY), 2 * ink(px, 305, 60)) << "the outer side's middle";
    // The last page of the book: its text block (12 mm from the left, 16 mm
    // from the top) framed 12 points out at the sides and 4 above, ornaments
    // on the frame's corners.
    CoverPixels body(pdf, static_cast<int>(pageSizes(pdf).size()));
    ASSERT_GT(body.page.width, 0);
    const double frameL = 12 - 12 * 25.4 / 72.27, frameT = 16 - 4 * 25.4 / 72.27;
    EXPECT_GT(ink(body, frameL, 60), 0) << "the frame's left side";
    EXPECT_GT(ink(body, frameL, frameT), 3 * ink(body, frameL, 60)) << "the frame's top left corner";
  }
  int page = 0;
  fs::path pdf = printCover("fill-and-picture",
                            "\\Category coverfront\n\\Marker esb\n\\Border All\n\\BorderStyle double\n"
                            "\\BorderWidth 3\n\\BorderFillColor x00FF00\n\\EndCategory\n"
                            "\\Category coverback\n\\Marker esb\n\\BgImage half.pdf\n\\BgImageScaleTo width\n"
                            "\\BgImageColor xFFFF00\n\\EndCategory\n",
                            {}, page, [](const fs::path& dir) {
                              // 200 by 100 points, the left half red.
                              const std::string content = "1 0 0 rg 0 0 100 100 re f";
                              std::string pdf = "%PDF-1.4\n";
                              std::vector<std::size_t> at;
                              auto obj = [&](const std::string& body) {
                                at.push_back(pdf.size());
                                pdf += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
                              };
                              obj("<< /Type /Catalog /Pages 2 0 R >>");
                              obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
                              obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << >> /Contents 4 0 R >>");
                              obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                  "\nendstream");
                              const std::size_t xref = pdf.size();
                              pdf += "xref\n0 5\n0000000000 65535 f \n";
                              for (std::size_t a : at) {
                                std::string n = std::to_string(a);
                                pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
                              }
                              pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
                                     "\n%%EOF\n";
                              testsupport::writeFile(dir / "half.pdf", pdf);
                            });
  CoverPixels px(pdf, page);
  ASSERT_GT(px.page.width, 0);
  EXPECT_TRUE(near(px.at(169 + 1.0, 110), {0, 255, 0}, 40)) << "between the rules";
  EXPECT_TRUE(near(px.at(169 + 4.0, 110), kWhite)) << "inside the border";
  // The back: 148 mm wide from 5 mm, the picture 74 mm high about its middle.
  EXPECT_TRUE(near(px.at(40, 110), {255, 0, 0}, 40)) << "the picture's ink";
  EXPECT_TRUE(near(px.at(120, 110), {255, 255, 0}, 40)) << "the picture's own colour";
  EXPECT_TRUE(near(px.at(120, 30), kWhite)) << "above the picture";
}

}  // namespace

namespace {

// The florettes on the corners of the Single and Double sets have a white
// heart: the rules stop under the florettes, so that their corner does not
// show through it.
TEST(QuillsetCover, FlorettesHideTheRulesCorner) {
  for (const char* set : {"Single", "Double"}) {
    SCOPED_TRACE(set);
    int page = 0;
    fs::path pdf = printCover(std::string("florettes-") + set,
                              std::string("\\Category coverfront\n\\Marker esb\n\\Border All\n"
                                          "\\BorderStyle ornaments\n\\BorderRef ") +
                                  set + "\n\\EndCategory\n",
                              {}, page);
    CoverPixels px(pdf, page);
    ASSERT_GT(px.page.width, 0);
    // The frame's top left corner (169 mm, 11 mm): the darkest pixel within
    // a quarter of a millimetre of it.
    int darkest = 3 * 255;
    for (double dx = -0.25; dx <= 0.25; dx += 0.05)
      for (double dy = -0.25; dy <= 0.25; dy += 0.05)
        if (auto c = px.at(169 + dx, 11 + dy); c[0] >= 0) darkest = std::min(darkest, c[0] + c[1] + c[2]);
    EXPECT_GT(darkest, 3 * 200) << "the florette's heart is white";
    int petals = 0;
    for (double dx = -2; dx <= 2; dx += 0.1)
      if (auto c = px.at(169 + dx, 11 - 1.6); c[0] >= 0 && c[0] + c[1] + c[2] < 3 * 128) ++petals;
    EXPECT_GT(petals, 0) << "a florette on the corner";
  }
}

}  // namespace

namespace {

// Without transparency (the expert option) a half opaque colour is mixed
// with white instead, and the PDF has no graphics state with an opacity.
TEST(QuillsetCover, WithoutTransparencyColoursAreMixedWithWhite) {
  const std::string sty =
      "\\Category coverwhole\n\\Marker esb\n\\BgColor xFF0000\n\\EndCategory\n"
      "\\Category coverfront\n\\Marker esb\n\\BgColor x000000\n\\Alpha 0.5\n\\EndCategory\n";
  int page = 0;
  fs::path pdf = printCover("no-transparency", sty, {{"project/ifusemodstex", ""}}, page, [](const fs::path& dir) {
    testsupport::writeFile(dir / "vellumix-mods.tex", "\\NoTransparencytrue\n");
  });
  CoverPixels px(pdf, page);
  ASSERT_GT(px.page.width, 0);
  EXPECT_TRUE(near(px.at(200, 150), {128, 128, 128})) << "the front";
  EXPECT_TRUE(near(px.at(100, 150), {255, 0, 0})) << "the back";
  std::string objects = vellumix::checkoutput({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"});
  EXPECT_EQ(objects.find("/ca "), std::string::npos);
}

}  // namespace

namespace {

// A print of the sample after the cover generator: its shading, its
// picture on the front (fitted to the whole front, 0.8 opaque) and its
// border, with the window's crop marks and art bleed.  The art fills the
// bleed (as wide as it), and the crop marks then run through its outer half.
TEST(QuillsetCover, TheGeneratorsCoverPrintsWithItsArt) {
  fs::path tmp = testsupport::sampleTree("quillset_cover_art");
  std::ostringstream out;
  vellumix::MainResult r = openWithCoverSections(tmp, out);
  ASSERT_TRUE(r.view) << out.str();
  vellumix::ViewModel& view = *r.view;
  pngfile::write(tmp / "cover art.png", 200, 100, 200, 40, 40);
  vellumix::CoverGenerator gen;
  gen.useImage = true;
  gen.imageFile = "\"" + (tmp / "cover art.png").generic_string() + "\"";
  gen.imageFront = true;
  gen.imageSize = "both";
  gen.imageAlpha = 0.8;
  gen.useBorder = true;
  gen.borderRef = "Ornate";
  gen.borderColor = "rgb(255,204,0)";
  gen.useShading = true;
  gen.shadingColor = "rgb(51,102,153)";
  gen.shadingAlpha = 1;
  gen.textColor = "rgb(255,255,255)";
  ASSERT_TRUE(view.styleEditor);
  vellumix::writeCoverStyles(*view.styleEditor, gen);
  view.saveStyles(true);
  view.set("c_frontmatter", true);
  view.set("c_makeCoverPage", true);
  view.set("c_inclSpine", true);
  view.set("l_spineWidth", "12.000mm");
  view.set("c_coverCropMarks", true);
  view.set("s_coverBleed", 5);
  view.set("s_coverArtBleed", 5);
  view.set("fcb_rotateSpineText", "90");
  ASSERT_EQ(printWithCoverTitles(view), 0) << out.str();

  fs::path coverPdf = tmp / "projects" / "WEB" / "local" / "vellumix" / "WEB_Default_JON_vlmx_cover.pdf";
  ASSERT_TRUE(fs::exists(coverPdf)) << out.str();
  CoverPixels px(coverPdf, 1);
  ASSERT_GT(px.page.width, 0);
  const std::array<int, 3> shade{51, 102, 153};
  EXPECT_TRUE(near(px.at(50, 150), shade)) << "the back";
  EXPECT_TRUE(near(px.at(0.5, 150), shade)) << "the bleed";
  // The picture's red edge, 0.8 over the shading, near the front's head.
  EXPECT_TRUE(near(px.at(200, 20), {170, 52, 63})) << "the front";
  EXPECT_LT(px.darkest(1, 5), px.darkest(1, 12) - 20) << "a crop mark";
  // The bar code stands on white, its digits too.
  auto digits = wordsOn(pdftext::pdfWords(coverPdf), 1, "406157");
  ASSERT_EQ(digits.size(), 1u);
  EXPECT_TRUE(near(px.at(digits[0].x0 / kMm - 1.4, (digits[0].y0 + digits[0].y1) / 2 / kMm), kWhite))
      << "between the digits";
  EXPECT_TRUE(near(px.at(digits[0].x1 / kMm + 2.5, digits[0].y1 / kMm - 0.5), kWhite)) << "right of the digits";
  fs::copy_file(coverPdf, testsupport::artefactDir("quillset", "cover-generated") / "cover.pdf");
}

// The generator's "no shading" (white, all but transparent) paints nothing
// and so needs no graphics state.
TEST(QuillsetCover, AWhiteWholeCoverPaintsNothing) {
  int page = 0;
  fs::path pdf = printCover(
      "white", "\\Category coverwhole\n\\Marker esb\n\\BgColor 1 1 1\n\\Alpha 0.001\n\\EndCategory\n", {}, page);
  ASSERT_NE(page, 0);
  std::string objects = vellumix::checkoutput({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"});
  EXPECT_EQ(objects.find("/ExtGState"), std::string::npos);
  EXPECT_EQ(objects.find("1 1 1 rg"), std::string::npos);
}

// A spine's text wider (across the spine) than a thin spine is made smaller
// to fit it, turned either way or upright; it stays whole and in the spine.
// Turned, its line fills the spine's width, centred across it: only the
// text's own extent is fitted (before, the space above the title's line
// and under it counted too, and the title came out less than half as big
// as the spine could hold).
TEST(QuillsetCover, TheSpineTextFitsAThinSpine) {
  const struct {
    const char* name;
    const char* turn;
    double spine;
  } cases[] = {{"from the foot up", "90", 2}, {"from the head down", "270", 2}, {"upright", "0", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int page = 0;
    fs::path pdf = printCover(std::string("thin-spine-") + c.turn, "",
                              {{"cover/rotatespine_", c.turn}, {"cover/spinewidth_", std::to_string(c.spine)}}, page);
    ASSERT_NE(page, 0);
    const double x0 = (5 + 148) * kMm, x1 = x0 + c.spine * kMm;  // the spine, in bp
    int onSpine = 0;
    for (const auto& w : pdftext::pdfWords(pdf)) {
      if (w.page != page || (w.x0 + w.x1) / 2 < x0 - 10 || (w.x0 + w.x1) / 2 > x1 + 10) continue;
      EXPECT_GE(w.x0, x0 - 0.3) << w.text;
      EXPECT_LE(w.x1, x1 + 0.3) << w.text;
      if (w.text != "Jonah") continue;
      ++onSpine;
      if (std::string(c.turn) != "0") {
        EXPECT_GT(w.x1 - w.x0, 0.9 * (x1 - x0)) << "across the spine";
        EXPECT_NEAR((w.x0 + w.x1) / 2, (x0 + x1) / 2, 0.3) << "centred";
      }
    }
    EXPECT_EQ(onSpine, 1);
  }
}

// A spine or bleed the cover cannot hold is held within it, and the log
// names the value given and the one used: the covers overlap at most
// wholly, a spine is at most a cover wide, a bleed at most half the
// paper's shorter side (A5: 148 by 210 mm).  The log's summary carries the
// message.
TEST(QuillsetCover, SpineAndBleedOutsideTheCoverAreHeldWithinIt) {
  const struct {
    const char *spine, *bleed;
    double width, height;  // of the spread, in mm
    const char* said;
  } cases[] = {
      {"8000", "3", 3 * 148 + 6, 210 + 6, "spine width of 8000mm is more than the cover can hold (it may be from "
                                          "-148.0mm to 148.0mm): 148.0mm is used instead"},
      {"-300", "3", 148 + 6, 210 + 6, "spine width of -300mm is more than the cover can hold (it may be from "
                                      "-148.0mm to 148.0mm): -148.0mm is used instead"},
      {"10", "400", 2 * 148 + 10 + 148, 210 + 148, "bleed of 400mm is more than the cover can hold (it may be from "
                                                   "0.0mm to 74.0mm): 74.0mm is used instead"},
      {"10", "3000", 2 * 148 + 10 + 148, 210 + 148, "bleed of 3000mm"},
      {"148", "74", 3 * 148 + 148, 210 + 148, nullptr},  // at the limits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("spine ") + c.spine + ", bleed " + c.bleed);
    fs::path dir = testsupport::artefactDir("quillset", std::string("cover-range-") + c.spine + "-" + c.bleed);
    auto keys = coverFolder(dir);
    keys["cover/ifmakecover_"] = "true";
    keys["cover/spinewidth_"] = c.spine;
    keys["cover/bleed_"] = c.bleed;
    keys["cover/rotatespine_"] = "90";
    keys["cover/cropmarks_"] = "true";
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
    d["%\\defzvar"] = {"\\defzvar{maintitle}{Jonah}", "\\defzvar{subtitle}{}", "\\defzvar{isbn}{}"};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    quillsetjob::passOk(dir, "job");
    std::vector<Page> covers;
    for (const auto& p : pageSizes(dir / "job.pdf"))
      if (std::abs(p.width - 148 * kMm) > 0.5 || std::abs(p.height - 210 * kMm) > 0.5) covers.push_back(p);
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_NEAR(covers[0].width, c.width * kMm, 0.2);
    EXPECT_NEAR(covers[0].height, c.height * kMm, 0.2);
    std::string log = testsupport::readFile(dir / "job.log");
    // (the log's summary, which the user reads, says it too)
    std::string summary;
    for (const auto& m : vellumix::summarizeTexLog(log).messages) summary += m + "\n";
    if (c.said) {
      EXPECT_NE(log.find(std::string("quillset: the cover's ") + c.said), std::string::npos) << log;
      EXPECT_NE(summary.find(std::string("Warning: quillset: the cover's ") + c.said), std::string::npos) << summary;
    } else {
      EXPECT_EQ(log.find("more than the cover can hold"), std::string::npos);
      EXPECT_EQ(summary.find("the cover's"), std::string::npos) << summary;
    }
  }
}

}  // namespace
