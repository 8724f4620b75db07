// The difference PDF over small PDFs drawn with cairo and over two real
// prints of the sample project that differ in one verse; the tool's exit
// codes.  The real prints also write the HTML report, which must parse.
#include "vellumix/output/pdfdiff.h"

#include <gtest/gtest.h>

#include <sstream>

#include "markweft/datadir.h"
#include "markweft/xmlutils.h"
#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// A PDF from its objects, numbered from 1 in the given order;
// the catalogue is object `root`.
void writeObjects(const fs::path& out, const std::vector<std::string>& objs, int root) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    std::string n = std::to_string(o);
    pdf += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root " + std::to_string(root) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  testsupport::writeFile(out, pdf);
}

// A PDF of pages `w` by `h` points, page i with a black 30-point box whose
// top left corner is at (boxes[i], 20) from the page's top left (none when
// negative).  Written by hand: an object per page and its contents.
void drawPdf(const fs::path& out, const std::vector<double>& boxes, double w = 200, double h = 100) {
  std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (double x : boxes) {
    const int page = static_cast<int>(objs.size()) + 1;
    std::string content = x >= 0 ? "0 g " + std::to_string(x) + " " + std::to_string(h - 50) + " 30 30 re f" : "";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                   "] /Contents " + std::to_string(page + 1) + " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    kids += std::to_string(page) + " 0 R ";
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(boxes.size()) + " >>";
  writeObjects(out, objs, 1);
}

// The colour at (x, y) in points of page `index` of a PDF rendered at 72 dpi.
std::array<int, 3> colourAt(const fs::path& pdf, int index, double x, double y) {
  std::optional<PageImage> img = PdfPages(pdf, 72).render(index);
  const std::size_t o = (static_cast<std::size_t>(y) * img->width + static_cast<std::size_t>(x)) * 3;
  return {img->rgb[o], img->rgb[o + 1], img->rgb[o + 2]};
}

TEST(DiffPdf, MarksWhatEachSideHasInItsColourAtThePagesSize) {
  TempDir dir;
  drawPdf(dir / "old.pdf", {10, 10, 10});
  drawPdf(dir / "new.pdf", {10, 100, 10, 10});  // page 2 moved; a fourth page the base lacks
  DiffPdfResult r = createDiff(dir / "new.pdf", dir / "old.pdf", dir / "diff.pdf");
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.pages, (std::vector<int>{2, 4}));  // the fourth page only the new PDF has
  EXPECT_TRUE(isDiffPdf(dir / "diff.pdf"));
  PdfPages out(dir / "diff.pdf", 72);
  ASSERT_EQ(out.size(), 2);
  std::optional<PageImage> page = out.render(0);
  EXPECT_EQ(page->width, 200);  // the compared page's size, not three times it
  EXPECT_EQ(page->height, 100);
  std::array<int, 3> baseOnly = colourAt(dir / "diff.pdf", 0, 25, 35), newOnly = colourAt(dir / "diff.pdf", 0, 115, 35);
  EXPECT_GT(baseOnly[0], 200);  // red: what only the base has
  EXPECT_LT(baseOnly[2], 60);
  EXPECT_GT(newOnly[2], 200);  // blue: what only the new PDF has
  EXPECT_LT(newOnly[0], 60);

  // The same PDF twice: no differences, and an old output goes.
  DiffPdfResult same = createDiff(dir / "old.pdf", dir / "old.pdf", dir / "diff.pdf", {.onlydiffs = false});
  EXPECT_FALSE(same.written);
  EXPECT_EQ(same.code, 0);
  EXPECT_FALSE(fs::exists(dir / "diff.pdf"));
  EXPECT_EQ(createDiff(dir / "new.pdf", dir / "none.pdf", dir / "diff.pdf").code, 2);

  // A limit caps the pages; without onlydiffs the unchanged pages come too.
  drawPdf(dir / "five.pdf", {100, 100, 100, 100, 100});
  drawPdf(dir / "fiveold.pdf", {10, 10, 10, 10, 10});
  EXPECT_EQ(PdfPages(*createDiff(dir / "five.pdf", dir / "fiveold.pdf", dir / "d.pdf", {.limit = 2}).written, 72).size(), 2);
  EXPECT_EQ(PdfPages(*createDiff(dir / "new.pdf", dir / "old.pdf", dir / "d.pdf", {.onlydiffs = false}).written, 72).size(), 4);

  // A smaller base page cannot be compared.
  drawPdf(dir / "small.pdf", {10, 10, 10}, 150, 100);
  std::string said;
  DiffPdfResult sizes = createDiff(dir / "new.pdf", dir / "small.pdf", dir / "d2.pdf", {},
                                   [&](const std::string& text, const std::string& title) { said = title + ": " + text; });
  EXPECT_EQ(sizes.code, 3);
  EXPECT_EQ(said, "Difference Error: Page sizes differ between output and base. Cannot create a difference.");
}

TEST(DiffPdf, APageOnlyOnePdfHasIsADifference) {
  TempDir dir;
  drawPdf(dir / "two.pdf", {10, 10});
  const struct {
    const char* name;
    std::vector<double> now, base;
    std::vector<int> pages;
    double x;                  // where the extra page's box is, in points
    std::array<int, 3> colour;  // what it is painted in on the difference page
  } cases[] = {
      {"the new PDF has a page more", {10, 10, 100}, {10, 10}, {3}, 115, {0, 0, 240}},
      {"the base has a page more", {10, 10}, {10, 10, 100}, {3}, 115, {240, 0, 0}},
      {"a blank page more", {10, 10, -1}, {10, 10}, {3}, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drawPdf(dir / "now.pdf", c.now);
    drawPdf(dir / "base.pdf", c.base);
    DiffPdfResult r = createDiff(dir / "now.pdf", dir / "base.pdf", dir / "diff.pdf");
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.pages, c.pages);
    ASSERT_EQ(PdfPages(dir / "diff.pdf", 72).size(), 1);
    if (c.x >= 0) {
      EXPECT_EQ(colourAt(dir / "diff.pdf", 0, c.x, 35), c.colour);
    }
  }
}

std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page showing text in a font with a subset tag, with a text map, a
// link and an image, written with the objects in one order or reversed.
struct OnePage {
  std::string tag = "ABCDEF", text = "(Hi) Tj", image = "\\377\\000", link = "/Dest [3 0 R /Fit]";
  std::string tounicode = "map";
  std::string box = "0 0 200 100";

  void write(const fs::path& out, bool reversed = false) const {
    std::vector<std::string> objs{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents 4 0 R /Annots [6 0 R]"
        " /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 7 0 R >> >> >>",
        streamObject("", "BT /F1 12 Tf 10 50 Td " + text + " ET q 10 0 0 10 0 0 cm /Im1 Do Q"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + tag + "+Made-Up-Serif /ToUnicode 8 0 R >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] " + link + " >>",
        streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     image),
        streamObject("", tounicode)};
    if (!reversed) return writeObjects(out, objs, 1);
    // The same objects numbered the other way round.
    const int n = static_cast<int>(objs.size());
    std::vector<std::string> rev(objs.rbegin(), objs.rend());
    for (std::string& o : rev)
      for (std::size_t at = 0; (at = o.find(" 0 R", at)) != std::string::npos; at += 4) {
        std::size_t from = o.find_last_not_of("0123456789", at - 1) + 1;
        const std::string num = std::to_string(n + 1 - std::stoi(o.substr(from, at - from)));
        o.replace(from, at - from, num);
        at = from + num.size();
      }
    writeObjects(out, rev, n);
  }
};

TEST(DiffPdf, PagesThatDrawTheSameHaveEqualDigests) {
  TempDir dir;
  const OnePage base;
  base.write(dir / "base.pdf");
  const std::string baseDigest = pageDigests(PdfDocument::open(dir / "base.pdf")).at(0);
  const struct {
    const char* name;
    std::function<void(OnePage&)> change;
    bool reversed;
    bool same;
  } cases[] = {
      {"the same file", [](OnePage&) {}, false, true},
      {"other object numbers", [](OnePage&) {}, true, true},
      {"another subset tag", [](OnePage& p) { p.tag = "QWERTY"; }, false, true},
      {"another text map", [](OnePage& p) { p.tounicode = "other map"; }, false, true},
      {"another link target", [](OnePage& p) { p.link = "/A << /S /URI /URI (x) >>"; }, false, true},
      {"other text", [](OnePage& p) { p.text = "(Ho) Tj"; }, false, false},
      {"another image", [](OnePage& p) { p.image = "\\000\\377"; }, true, false},
      {"another page size", [](OnePage& p) { p.box = "0 0 200 101"; }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnePage page;
    c.change(page);
    page.write(dir / "page.pdf", c.reversed);
    const std::vector<std::string> digests = pageDigests(PdfDocument::open(dir / "page.pdf"));
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(digests[0] == baseDigest, c.same);
  }
}

TEST(DiffPdf, PagesWithEqualDigestsAreNotRendered) {
  TempDir dir;
  drawPdf(dir / "old.pdf", {10, 10, 10});
  drawPdf(dir / "new.pdf", {10, 100, 10, 10});
  DiffStats stats;
  DiffPdfResult r = createDiff(dir / "new.pdf", dir / "old.pdf", dir / "diff.pdf", {}, {}, stats);
  EXPECT_EQ(r.pages, (std::vector<int>{2, 4}));
  EXPECT_EQ(stats.passed, 2);    // pages 1 and 3
  EXPECT_EQ(stats.rendered, 3);  // page 2 of both, page 4 of the new PDF
  // Every page goes into the output with --all-pages, so every page is drawn.
  DiffStats all;
  r = createDiff(dir / "new.pdf", dir / "old.pdf", dir / "diff.pdf", {.onlydiffs = false}, {}, all);
  EXPECT_EQ(r.pages, (std::vector<int>{2, 4}));
  EXPECT_EQ(all.passed, 0);
  EXPECT_EQ(all.rendered, 7);
  EXPECT_EQ(PdfPages(dir / "diff.pdf", 72).size(), 4);
}

TEST(DiffPdf, WithoutDifferencesRemovesOnlyItsOwnOldOutput) {
  TempDir dir;
  drawPdf(dir / "a.pdf", {10, 10});
  drawPdf(dir / "b.pdf", {10, 100});
  drawPdf(dir / "other.pdf", {50});
  const fs::path out = dir / "out.pdf";
  const struct {
    const char* name;
    std::function<void()> prepare;
    bool stays;
  } cases[] = {
      {"nothing there", [] {}, false},
      {"an old difference PDF", [&] { ASSERT_TRUE(createDiff(dir / "b.pdf", dir / "a.pdf", out).written); }, false},
      {"a PDF of the user's", [&] { fs::copy_file(dir / "other.pdf", out); }, true},
      {"a text of the user's", [&] { testsupport::writeFile(out, "notes"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(out, ec);
    c.prepare();
    const std::string before = fs::exists(out) ? testsupport::readFile(out) : "";
    DiffPdfResult r = createDiff(dir / "a.pdf", dir / "a.pdf", out);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(fs::exists(out), c.stays);
    if (c.stays) {
      EXPECT_EQ(testsupport::readFile(out), before);
    }
  }
  // The output path naming one of the inputs is refused, whatever they hold.
  for (const char* in : {"a.pdf", "b.pdf"})
    EXPECT_THROW_MSG(createDiff(dir / "b.pdf", dir / "a.pdf", dir / in), InvalidValueError,
                     "The difference PDF cannot be written over its input " + (dir / in).string());
  EXPECT_TRUE(fs::exists(dir / "a.pdf"));
  EXPECT_TRUE(fs::exists(dir / "b.pdf"));
}

RunResult pdfdiffTool(const std::vector<std::string>& args) {
  std::vector<std::string> cmd{(markweft::executableDir() / "vellumix-pdfdiff").string()};
  cmd.insert(cmd.end(), args.begin(), args.end());
  RunOptions opts;
  opts.out = Stream::Capture;
  opts.err = Stream::ToStdout;
  return run(cmd, opts);
}

TEST(DiffPdfTool, ExitCodesAndColours) {
  TempDir dir;
  drawPdf(dir / "old.pdf", {10});
  drawPdf(dir / "new.pdf", {100});
  const std::string o = (dir / "old.pdf").string(), n = (dir / "new.pdf").string(), d = (dir / "d.pdf").string();
  RunResult same = pdfdiffTool({o, o, d});
  EXPECT_EQ(same.returncode, 0);
  EXPECT_EQ(same.output, "no differences\n");
  EXPECT_FALSE(fs::exists(d));
  // A file of the user's at OUT stays, and the tool says so.
  testsupport::writeFile(d, "keep me");
  same = pdfdiffTool({o, o, d});
  EXPECT_EQ(same.returncode, 0);
  EXPECT_EQ(same.output, "no differences\nvellumix-pdfdiff: " + d +
                              " was left as it is: it is not a difference PDF written by vellumix-pdfdiff\n");
  EXPECT_EQ(testsupport::readFile(d), "keep me");
  fs::remove(d);
  EXPECT_EQ(pdfdiffTool({o, n, d, "--old-colour", "00FF00", "--new-colour", "FF00FF", "--only-diffs"}).returncode, 1);
  EXPECT_EQ(colourAt(d, 0, 25, 35), (std::array<int, 3>{0, 255, 0}));    // only in OLD
  EXPECT_EQ(colourAt(d, 0, 115, 35), (std::array<int, 3>{255, 0, 255}));  // only in NEW
  EXPECT_EQ(pdfdiffTool({o, (dir / "none.pdf").string(), d}).returncode, 2);
  EXPECT_EQ(pdfdiffTool({o, n, d, "--old-colour", "red"}).returncode, 2);
  testsupport::writeFile(dir / "junk.pdf", "not a pdf");
  EXPECT_EQ(pdfdiffTool({o, (dir / "junk.pdf").string(), d}).returncode, 2);
  EXPECT_EQ(pdfdiffTool({o}).returncode, 2);

  // An old difference PDF goes when the PDFs are the same, and that is said.
  same = pdfdiffTool({o, o, d});
  EXPECT_EQ(same.output, "no differences\nremoved the old difference PDF " + d + "\n");
  EXPECT_FALSE(fs::exists(d));

  // Only the differing pages by default, every page with --all-pages.
  drawPdf(dir / "old3.pdf", {10, 10, 10});
  drawPdf(dir / "new3.pdf", {10, 100, 10});
  const std::string o3 = (dir / "old3.pdf").string(), n3 = (dir / "new3.pdf").string();
  EXPECT_EQ(pdfdiffTool({o3, n3, d}).returncode, 1);
  EXPECT_EQ(PdfPages(d, 72).size(), 1);
  EXPECT_EQ(pdfdiffTool({o3, n3, d, "--all-pages"}).returncode, 1);
  EXPECT_EQ(PdfPages(d, 72).size(), 3);
}

// ---- two real prints ----

class DiffPrintTest : public ::testing::Test {
 protected:
  DiffPrintTest() {
    tmp_ = testsupport::sampleTree("pdfdiff");
  }

  // Prints the sample with XeTeX; the job's result code.
  int print(std::vector<std::string> extra = {}) {
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.parts = [] { return withPrintJob(withOutput()); };
    std::vector<std::string> argv{"-P", "-p", (tmp_ / "projects").string(), "WEB"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    MainResult r = main(argv, h);
    EXPECT_TRUE(r.view) << out_.str();
    if (!r.view) return -1;
    r.view->setConsole(out_);
    if (std::find(extra.begin(), extra.end(), "-F") != extra.end()) {
      EXPECT_TRUE(r.view->docreatediff);
    }
    RunJob job(*r.view, testsupport::printSpec());
    job.nothreads = true;
    ::testing::internal::CaptureStderr();
    job.doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    return job.res;
  }

  fs::path pdf() const { return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "WEB_Default_RUT-JON_vlmx.pdf"; }
  fs::path html() const {
    return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "Default" / "WEB_Default_RUT-JON_vlmx.html";
  }

  fs::path tmp_;
  std::ostringstream out_;
};

TEST_F(DiffPrintTest, OneChangedVerseMarksItsPageAndTheReportParses) {
  ASSERT_EQ(print(), 0) << out_.str();
  // The report of the print: well-formed, with the sections of a print.
  ASSERT_TRUE(fs::exists(html()));
  markweft::ElementPtr page = markweft::parseXmlText(testsupport::readFile(html()));
  std::string headings;
  std::function<void(const markweft::ElementPtr&)> walk = [&](const markweft::ElementPtr& e) {
    if (e->tag == "h1" || e->tag == "h2") headings += e->tag + ":" + e->text.value_or("") + "\n";
    for (const auto& c : e->children()) walk(c);
  };
  walk(page);
  for (const char* h : {"h1:2. Layout\n", "h2: Page Spread Preview\n", "h1:3. USFM\n", "h2:Markers\n",
                        "h2:Checks\n", "h1:4. Fonts\n", "h2:Usage\n", "h1:5. Writing System\n",
                        "h1:Log File Analysis\n", "h2:A. Summary\n", "h2:B. Critical Errors\n",
                        "h2:H. Other Information\n"})
    EXPECT_NE(headings.find(h), std::string::npos) << h << headings;
  const std::string text = testsupport::readFile(html());
  // The sample's narrow columns leave loose lines, which TeX reports: the
  // books have not passed, and each box is listed with its page and verses.
  EXPECT_EQ(text.find("Books passed:"), std::string::npos);
  EXPECT_NE(text.find("<h3>RUT</h3>"), std::string::npos);
  EXPECT_NE(text.find("Typesetting reported "), std::string::npos);
  EXPECT_NE(text.find("Underfull \\hbox (badness "), std::string::npos);
  EXPECT_NE(text.find(" on page 1 at RUT 1:"), std::string::npos);
  EXPECT_NE(text.find("<b>TeX Engine:</b> XeTeX Version"), std::string::npos);

  // The print claims PDF/X-4 (the "Screen" format), and its header has the
  // version that needs.
  {
    PdfDocument printed = PdfDocument::open(pdf());
    EXPECT_EQ(pdfxClaim(printed), "PDF/X-4");
    EXPECT_EQ(testsupport::readFile(pdf()).substr(0, 8), "%PDF-1.6");
  }
  fs::copy_file(pdf(), tmp_ / "first.pdf");
  const int pages = PdfPages(pdf(), 72).size();
  // The last verse of Jonah with one word changed: only the last page differs.
  fs::path jonah = tmp_ / "projects" / "WEB" / "32JONWEB.SFM";
  std::string usfm = testsupport::readFile(jonah);
  const std::string from = "\\w Nineveh|strong=\"H5210\"\\w*, \\w that";
  ASSERT_NE(usfm.find(from), std::string::npos);
  usfm.replace(usfm.rfind(from), from.size(), "\\w Ninevah|strong=\"H5210\"\\w*, \\w that");
  testsupport::writeFile(jonah, usfm);
  ASSERT_EQ(print({"-F", (tmp_ / "first.pdf").string()}), 0) << out_.str();
  const fs::path diff = tmp_ / "projects" / "WEB" / "local" / "vellumix" / "WEB_Default_RUT-JON_vlmx_diff.pdf";
  ASSERT_TRUE(fs::exists(diff)) << out_.str();
  DiffStats stats;
  DiffPdfResult again = createDiff(pdf(), tmp_ / "first.pdf", tmp_ / "again.pdf", {}, {}, stats);
  EXPECT_EQ(again.pages, std::vector<int>{pages});
  // The two prints were written separately (font subset tags are new each
  // time), yet only the changed page was rendered, on both sides.
  EXPECT_EQ(stats.passed, pages - 1);
  EXPECT_EQ(stats.rendered, 2);
  PdfPages made(diff, 72);
  EXPECT_EQ(made.size(), 1);
  std::optional<PageImage> a = made.render(0), b = PdfPages(pdf(), 72).render(pages - 1);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  // A base that does not exist: the PDF is made, the job's result says so.
  EXPECT_EQ(print({"-F", (tmp_ / "none.pdf").string()}), jobres::NoDiffBase);
  EXPECT_TRUE(fs::exists(pdf()));
  // The same PDF twice looks the same.
  EXPECT_EQ(pdfdiffTool({pdf().string(), pdf().string(), (tmp_ / "same.pdf").string()}).returncode, 0);
  // A print the same as its base writes nothing, and a file of the user's
  // at the asked output path stays.
  fs::copy_file(pdf(), tmp_ / "same-base.pdf");
  testsupport::writeFile(tmp_ / "mine.pdf", "mine");
  ASSERT_EQ(print({"-F", (tmp_ / "same-base.pdf").string(), "--diffoutfile", (tmp_ / "mine.pdf").string()}), 0)
      << out_.str();
  EXPECT_EQ(testsupport::readFile(tmp_ / "mine.pdf"), "mine");
}

}  // namespace
}  // namespace vellumix
