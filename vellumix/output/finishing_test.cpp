/*
 * Checks PDF finishing at two levels. The first tests call procpdf on small four-page PDFs in a
 * temporary folder, mostly by tables of cases: each case writes a fresh PDF, changes a basic
 * request, runs it and compares the files named, the page counts and the bytes left on disk. Two
 * short tests then take safeRename and sheetSize alone. The last group prints a sample project
 * through a whole batch run and looks at the exit code, the messages and the PDFs it leaves. Cases
 * of one table share their fixture, so folders or messages are reset where a case could see
 * another's.
 */
#include "vellumix/output/finishing.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageObjectHelper.hh>

#include "support/testsupport.h"
#include "vellumix/pdf/pdfsig.h"
#include "vellumix/pdf/pdftesting.h"
#include "vellumix/services/utils_zip.h"

#include <sstream>

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using Handle = QPDFObjectHandle;
using testsupport::readFile;
using testsupport::writeFile;

// A job's folders: the PDF in `dir`, the print folder below it.
class FinishingTest : public ::testing::Test {
 protected:
  // Makes the folder of the PDF as well, since the print folder lies in it.
  FinishingTest() { fs::create_directories(printdir()); }

  // A suffix put in by looking for ".pdf" in the whole path would land in this folder's name, and
  // the expected files would not match.
  fs::path dir() const { return tmp_.path() / "my.pdfs"; }  // a folder name with ".pdf" in it
  fs::path printdir() const { return dir() / "Default.tex"; }
  fs::path pdf() const { return dir() / "job.pdf"; }

  // Four pages; the second is tagged as the cover when `coverTag`.
  void writePdf(bool coverTag = true, const std::string& pieceInfo = "") {
    auto doc = PdfDocument::empty();
    for (int i = 1; i <= 4; ++i) {
      // The red fill is there for the colour checks: rgbLeft finds it until a page has been
      // converted. The page number makes the contents differ.
      auto page = pdftesting::addPage(doc, "1 0 0 rg 0 0 10 10 re f BT ET % page " + std::to_string(i));
      // The tag sits on a page in the middle, so taking the cover out must close the gap between
      // pages 1 and 3.
      if (i == 2 && coverTag) page.replaceKey("/PieceInfo", Handle::parse("<< /vellumix << /Private << /Insertion /cover >> >> >>"));
    }
    // This one goes on the catalogue, not on a page: it stands for data that embedding the
    // settings must keep.
    if (!pieceInfo.empty()) doc.qpdf().getRoot().replaceKey("/PieceInfo", Handle::parse(pieceInfo));
    outpdf(doc, pdf());
  }

  // The least a run needs; a case sets further fields on top. Left as it is, the request asks for
  // no step and procpdf writes nothing. The callback holds the fixture's address, so the request
  // must not outlive the test.
  FinishingRequest request() {
    FinishingRequest r;
    r.outfname = printdir() / "job.tex";
    r.pdffile = pdf();
    r.date = "20260101120000Z";
    r.doError = [this](const std::string& t, const std::string& s, const std::string& title) {
      errors_.push_back(t + " | " + s + " | " + title);
    };
    return r;
  }

  // Paths are given relative to the temporary folder, so the expected texts do not depend on where
  // that folder is. The space before Original and Finished is part of the label.
  std::vector<std::string> labels(const FinishingResult& r) {
    std::vector<std::string> out;
    for (auto& [label, file] : r.files) out.push_back(label + "=" + file.lexically_relative(tmp_.path()).string());
    return out;
  }

  testsupport::TempDir tmp_;
  // Grows with each call of doError, so a table of cases must clear it between runs.
  std::vector<std::string> errors_;
};

TEST_F(FinishingTest, StepsNameTheirFiles) {
  const struct {
    std::string name;
    std::function<void(FinishingRequest&)> set;
    std::vector<std::string> files;
    // The four pages become three when the cover goes to a file of its own, and two sides when
    // they are imposed two a side.
    int pages;  // of the finished PDF
  } cases[] = {
      {"Screen, nothing asked", [](FinishingRequest&) {}, {}, 4},
      {"cover on Screen",
       [](FinishingRequest& r) { r.cover = true; },
       {"cover=my.pdfs/job_cover.pdf", " Original=my.pdfs/Default.tex/job.prepress.pdf"},
       3},
      {"CMYK, two a side: the colour names the file",
       [](FinishingRequest& r) {
         // Both the colour and the imposition could name the file; _cmyk is expected, not _2up.
         // The cover is not asked for, so it stays in and four pages fill two sides.
         r.ispdfxa = "CMYK";
         r.pgsperspread = "2";
       },
       {" Finished=my.pdfs/job_cmyk.pdf"},
       2},
      {"cover on CMYK: the cover is converted too",
       [](FinishingRequest& r) {
         r.cover = true;
         r.burst = true;
         r.ispdfxa = "CMYK";
       },
       {"cover=my.pdfs/job_cover.pdf", " Finished=my.pdfs/job_cmyk.pdf"},
       3},
      {"two a side on Screen", [](FinishingRequest& r) { r.pgsperspread = " 2 "; }, {" Finished=my.pdfs/job_2up.pdf"}, 2},
      {"cover left in when neither cover nor inserts are asked",
       [](FinishingRequest& r) { r.ispdfxa = "Gray"; },
       {" Finished=my.pdfs/job_gray.pdf"},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePdf();
    // Kept as bytes, since a PDF written again could have the same pages and still differ.
    std::string before = readFile(pdf());
    FinishingRequest req = request();
    c.set(req);
    FinishingResult r = procpdf(req);
    ASSERT_FALSE(r.failure) << *r.failure;
    EXPECT_EQ(labels(r), c.files);
    // The files named before the PDF is read (which a new print removes
    // first) are those written under names of their own.
    std::vector<fs::path> own, named = req.ownFiles();
    for (auto& [label, file] : r.files)
      if (label != " Original") own.push_back(file);
    // Sorted on both sides because only the set of names matters, not the order in which the steps
    // ran.
    std::sort(own.begin(), own.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, own);
    // The finished PDF is the last entry, unless that entry is Original: then the unfinished PDF
    // was moved to the print folder and the finished one took its name, job.pdf. With no files at
    // all job.pdf is untouched.
    fs::path finished = r.files.empty() ? pdf() : r.files.back().first == " Original" ? pdf() : r.files.back().second;
    EXPECT_EQ(PdfDocument::open(finished).pageCount(), c.pages);
    if (c.files.empty()) {
      EXPECT_EQ(readFile(pdf()), before);  // nothing written
    }
    for (auto& [label, file] : r.files)
      if (label == "cover") {
        auto cover = PdfDocument::open(file);
        EXPECT_EQ(cover.pageCount(), 1);
        // The red fill must be gone from the cover when a colour format was asked and still be
        // there on Screen, so a cover split off before the conversion and then forgotten would
        // show.
        EXPECT_EQ(pdftesting::rgbLeft(cover).empty(), req.ispdfxa != "Screen");
      }
    // Files of one case must not be taken for those of the next. The constructor runs once per
    // test, not per case, so the print folder is made again here.
    fs::remove_all(dir());
    fs::create_directories(printdir());
  }
}

// The look for stretches to merge made while xdvipdfmx runs answers for the
// paragraph locations only while they are the file it looked through: one
// written or removed since is looked through again.
TEST_F(FinishingTest, StretchesFoundAheadCountOnlyForTheFileAsItWas) {
  const std::string none = "\\@pgstart{1}{0}{1pt}{1pt}\n\\parpageend{1}\n";
  // The \startannot line is what counts as a stretch here: merged is true in just those cases
  // whose file holds it when procpdf runs, whatever the look saw.
  const std::string one = "\\startannot{h1}{7864320}{45875200}{1}\n";
  const fs::path parlocs = printdir() / "job.parlocs";
  const struct {
    std::string name;
    std::optional<std::string> looked;  // the file during the look (none: missing)
    std::optional<std::string> later;   // and when finishing runs
    bool merged;                        // the PDF was finished
  } cases[] = {
      {"no stretch, unchanged", none, none, false},
      {"a stretch, unchanged", one, one, true},
      {"a stretch written after the look", none, one, true},
      {"the stretch gone after the look", one, none, false},
      {"the file removed after the look", one, std::nullopt, false},
      {"the file made after the look", std::nullopt, one, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePdf();
    // Removing a file that is not there is no error, so this also serves the first case.
    fs::remove(parlocs);
    if (c.looked) writeFile(parlocs, *c.looked);
    FinishingRequest req = request();
    // Must come after the file is set up and before it is changed below, or the look would see the
    // later state.
    req.ahead = finishingAhead(req.outfname);
    // The unchanged cases go on without waiting, so procpdf may be called while the look is still
    // under way.
    if (c.later != c.looked) {
      // Written (or removed) once the look is over.
      waitForFinishingAhead(*req.ahead);
      fs::remove(parlocs);
      if (c.later) writeFile(parlocs, *c.later);
    }
    FinishingResult r = procpdf(req);
    ASSERT_FALSE(r.failure) << *r.failure;
    // A merge shows by the unfinished PDF having been moved aside; without one no step had work
    // and no file is named.
    EXPECT_EQ(labels(r), c.merged ? std::vector<std::string>{" Original=my.pdfs/Default.tex/job.prepress.pdf"}
                                  : std::vector<std::string>{});
    fs::remove_all(dir());
    fs::create_directories(printdir());
  }
}

// Crop marks on pages that are not imposed: each page grows by 36 pt a
// side, keeps its former box as its trim box and gets a mark at each
// corner, drawn after its contents in a clean graphics state.  The finished
// PDF takes the job PDF's name unless a colour step names it.
TEST_F(FinishingTest, CropMarksAroundPagesThatAreNotImposed) {
  for (std::string format : {"Screen", "Gray"}) {
    SCOPED_TRACE(format);
    // No cover tag, so the four pages are alike.
    writePdf(false);
    FinishingRequest req = request();
    req.cropmarks = true;
    req.ispdfxa = format;
    FinishingResult r = procpdf(req);
    ASSERT_FALSE(r.failure) << *r.failure;
    // On Screen no step gives the file a name, so the marked PDF replaces job.pdf.
    fs::path finished = format == "Screen" ? pdf() : dir() / "job_gray.pdf";
    EXPECT_EQ(labels(r), (std::vector<std::string>{format == "Screen" ? " Original=my.pdfs/Default.tex/job.prepress.pdf"
                                                                      : " Finished=my.pdfs/job_gray.pdf"}));
    auto doc = PdfDocument::open(finished);
    ASSERT_EQ(doc.pageCount(), 4);
    for (QPDFObjectHandle page : doc.qpdf().getAllPages()) {
      auto media = page.getKey("/MediaBox").getArrayAsRectangle();
      auto trim = page.getKey("/TrimBox").getArrayAsRectangle();
      // The test pages are 200 pt square from the origin: 0 - 36 = -36 and 200 + 36 = 236.
      EXPECT_EQ((std::array<double, 4>{media.llx, media.lly, media.urx, media.ury}),
                (std::array<double, 4>{-36, -36, 236, 236}));
      EXPECT_EQ((std::array<double, 4>{trim.llx, trim.lly, trim.urx, trim.ury}), (std::array<double, 4>{0, 0, 200, 200}));
      std::string content;
      // The streams are joined in the order they are drawn, so positions in the text tell what
      // comes before what.
      for (auto& stream : QPDFPageObjectHelper(page).getPageContents()) content += streamData(stream) + "\n";
      EXPECT_TRUE(content.starts_with("q\n")) << content;
      std::size_t marks = 0;
      // Each search starts one character after the last hit, so every mark is counted once.
      for (std::size_t at = 0; (at = content.find(std::string(cropstr), at)) != std::string::npos; ++at) ++marks;
      EXPECT_EQ(marks, 4u);
      // The first mark must follow a Q, which ends the state the page's own contents were drawn
      // in.
      EXPECT_LT(content.find("Q\n"), content.find(std::string(cropstr)));
      // Corner 4 is the lower right, at 200 0 in the former box; the size is 18, half of the 36 pt
      // of room.
      EXPECT_NE(content.find(cropmark({200, 0}, 4, 18)), std::string::npos) << content;
    }
    fs::remove_all(dir());
    fs::create_directories(printdir());
  }
}

TEST_F(FinishingTest, SettingsAreEmbedded) {
  // The entry of another program must come through the embedding unchanged.
  writePdf(false, "<< /Other << /Private (kept) >> >>");
  std::string before = readFile(pdf());
  FinishingRequest req = request();
  req.inclsettings = true;
  ZipWriter zw;
  zw.add("vellumix.cfg", "[config]\nname = Default\n");
  std::string zip = zw.closeToBytes();
  req.settingsZip = [&] { return zip; };
  FinishingResult r = procpdf(req);
  ASSERT_FALSE(r.failure) << *r.failure;
  EXPECT_EQ(labels(r), (std::vector<std::string>{" Original=my.pdfs/Default.tex/job.prepress.pdf"}));
  // The unfinished PDF is moved as it is, so its bytes must match those from before the run.
  EXPECT_EQ(readFile(printdir() / "job.prepress.pdf"), before);
  auto doc = PdfDocument::open(pdf());
  auto info = doc.qpdf().getRoot().getKey("/PieceInfo");
  EXPECT_EQ(info.getKey("/Other").getKey("/Private").getStringValue(), "kept");
  auto entry = info.getKey("/vellumix");
  EXPECT_EQ(entry.getKey("/LastModified").getStringValue(), "D:20260101120000Z");
  EXPECT_EQ(streamData(entry.getKey("/Private")), zip);

  // A callback that writes nothing: nothing to embed, nothing written.
  fs::remove(printdir() / "job.prepress.pdf");
  // Read again, because job.pdf is now the finished PDF of the first run, with its settings
  // inside.
  before = readFile(pdf());
  req.settingsZip = [] { return std::string(); };
  r = procpdf(req);
  EXPECT_FALSE(r.failure);
  EXPECT_TRUE(r.files.empty());
  EXPECT_EQ(readFile(pdf()), before);
  EXPECT_FALSE(fs::exists(printdir() / "job.prepress.pdf"));
}

TEST_F(FinishingTest, FailuresAreReportedAndLeaveThePdf) {
  const struct {
    std::string name;
    std::function<void(FinishingRequest&)> set;
    std::string failure;
    std::vector<std::string> errors;
  } cases[] = {
      {"pages a side that are no whole number",
       [](FinishingRequest& r) { r.pgsperspread = "2.5"; },
       "Bad setting finishing/pgsperspread: '2.5' is not a whole number",
       {}},
      {"pages a side without a layout",
       [](FinishingRequest& r) { r.pgsperspread = "3"; },
       "Bad setting finishing/pgsperspread: '3' has no layout: use 2, 4 or 8 pages",
       {}},
      {"a sheet size that does not read",
       [](FinishingRequest& r) {
         r.pgsperspread = "2";
         r.sheetsize = "A4";
       },
       "Bad setting finishing/sheetsize: 'A4' gives no width and height (such as 210mm, 297mm)",
       {}},
      {"a fold margin that is no whole number",
       [](FinishingRequest& r) {
         r.pgsperspread = "4";
         r.foldcutmargin = "1.5";
       },
       "Bad setting finishing/foldcutmargin: '1.5' is not a whole number",
       {}},
      {"a sheet too small for the fold margin",
       [](FinishingRequest& r) {
         // The test pages are 200 pt, or 70.6 mm, square and the sheet 283.46 pt. Two across leave
         // 283.46 - 400 = -116.54 pt: half of that is the -58.27 in the message and a quarter the
         // -29.13. The least height is 2 x 70.6 + 4 x 5 = 161.2 mm, and the 5 mm fold margin is
         // 14.17 pt.
         r.pgsperspread = "4";
         r.sheetsize = "100mm, 100mm (small)";
         r.foldcutmargin = "5";
         // The cover is written before the imposition fails, which is why the listing below allows
         // for a third name.
         r.cover = true;
       },
       // Said once, by the job (no message of finishing's own).
       "The sheet is too small for the pages imposed on it. Margin (-58.27 pt x -29.13 pt) less than folding margin "
       "14.17 pt: 4 pages a side "
       "of 70.6 x 70.6 mm need a sheet of at least 141.2 x 161.2 mm",
       {}},
      {"the print folder is gone: the unfinished PDF cannot move",
       [this](FinishingRequest& r) {
         r.inclsettings = true;
         // The bytes need not be a real zip, only not empty, so that there is something to embed
         // and the move is tried.
         r.settingsZip = [] { return std::string("PK zip"); };
         // The place for the unfinished PDF follows from this path, so its folder is missing when
         // the move comes.
         r.outfname = tmp_.path() / "gone" / "job.tex";
       },
       "Cannot move '" + pdf().string() + "' to '" + (tmp_.path() / "gone" / "job.prepress.pdf").string() +
           "': No such file or directory",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePdf();
    std::string before = readFile(pdf());
    errors_.clear();
    FinishingRequest req = request();
    c.set(req);
    FinishingResult r = procpdf(req);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(*r.failure, c.failure);
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(errors_, c.errors);
    EXPECT_EQ(readFile(pdf()), before);
    // The folder is not emptied between cases, so the cover from the small sheet's case is still
    // there in the last one. Sorting by bytes puts Default.tex first, for its capital, and job.pdf
    // before job_cover.pdf, since a dot comes before an underscore.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only the cover, written before the imposition failed, may stay.
    if (left.size() == 3) {
      EXPECT_EQ(left[2], "job_cover.pdf");
    }
    EXPECT_EQ(left[0], "Default.tex");
    EXPECT_EQ(left[1], "job.pdf");
  }
}

TEST(SafeRename, MovesInOneStepOrSaysWhy) {
  testsupport::TempDir tmp;
  writeFile(tmp / "a.pdf", "new");
  writeFile(tmp / "b.pdf", "old");
  // The target exists already and must be replaced, not refused.
  safeRename(tmp / "a.pdf", tmp / "b.pdf");
  EXPECT_EQ(readFile(tmp / "b.pdf"), "new");
  EXPECT_FALSE(fs::exists(tmp / "a.pdf"));
  // The first move took a.pdf away, so now the source is what is missing; this has an error type
  // of its own, apart from the missing target folder below.
  EXPECT_THROW_MSG(safeRename(tmp / "a.pdf", tmp / "c.pdf"), MissingFileError,
                   "No such file or folder: '" + (tmp / "a.pdf").string() + "'");
  EXPECT_THROW(safeRename(tmp / "b.pdf", tmp / "none" / "c.pdf"), FileAccessError);
  // A failed move must leave the source where it was, with its contents.
  EXPECT_EQ(readFile(tmp / "b.pdf"), "new");
}

TEST(SheetSize, PointsFromMillimetresInchesAndPoints) {
  const struct {
    std::string text;
    // Each length is read by itself: 210 mm is 210 x 72 / 25.4 = 595.28 pt and 8.5 in is 612 pt.
    // One that is missing or has an unknown unit gives 0 and leaves the other as read, so 3mm
    // still gives 8.5 after the furlongs.
    double w, h;
  } cases[] = {
      {"210mm, 297mm (A4)", 595.28, 841.89},
      {"8.5in, 11in (Letter)", 612, 792},
      {" 100pt ,200pt", 100, 200},
      {"A4", 0, 0},
      {"210mm", 595.28, 0},
      {"210 furlongs, 3mm", 0, 8.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [w, h] = sheetSize(c.text);
    EXPECT_NEAR(w, c.w, 0.005);
    EXPECT_NEAR(h, c.h, 0.005);
  }
}

}  // namespace
}  // namespace vellumix

// ---- the print job with finishing ----

#include "support/mainhooks.h"
#include "vellumix/job/runjob.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

// Runs the whole print job, so these tests see finishing as a user does: by exit code, messages
// and files. The programs it calls, XeTeX and xdvipdfmx among them, must be there.
class FinishedPrint : public ::testing::Test {
 protected:
  FinishedPrint() {
    // The print writes below the project, so it works on a copy and the sample itself stays
    // unchanged.
    fs::copy(testsupport::sourceDir() / "data" / "sample" / "projects", tmp_ / "projects", fs::copy_options::recursive);
  }
  // Prints the sample in a batch run with these settings; the exit code.
  int print(const std::vector<std::string>& defines) {
    return testsupport::printSampleWith(tmp_.path(), out_, [] { return withPrintJob(withOutput()); }, defines);
  }
  fs::path pdf(const std::string& suffix = "") const {
    return tmp_ / "projects" / "WEB" / "local" / "vellumix" / ("WEB_Default_RUT-JON_vlmx" + suffix + ".pdf");
  }

  testsupport::TempDir tmp_;
  // Collects what the run says; the checks print it when they fail, to show why.
  std::ostringstream out_;
};

// The sample printed by XeTeX for press: CMYK, two pages a side on A3 with
// crop marks, the settings embedded.
TEST_F(FinishedPrint, CmykImposedWithSettings) {
  ASSERT_EQ(print({"fcb_outputFormat=CMYK", "fcb_pagesPerSpread=2", "ecb_sheetSize=297mm, 420mm (A3)",
                   "c_cropmarks=True", "c_inclSettingsInPDF=True"}),
            0)
      << out_.str();
  ASSERT_TRUE(fs::exists(pdf("_cmyk"))) << out_.str();
  EXPECT_NE(out_.str().find(pdf("_cmyk").string() + "\n"), std::string::npos) << out_.str();
  RunOptions ro;
  ro.out = Stream::Capture;
  ro.err = Stream::ToStdout;
  RunResult check = run({"qpdf", "--check", pdf("_cmyk").string()}, ro);
  // qpdf gives 0 only when it has neither errors nor warnings, so a file that merely opens is not
  // enough.
  EXPECT_EQ(check.returncode, 0) << check.output;
  // The colour step wrote to a name of its own, so the PDF as typeset is still there to count.
  int typeset = PdfDocument::open(pdf()).pageCount();
  auto doc = PdfDocument::open(pdf("_cmyk"));
  // A sheet takes four pages, two on each side, and a sheet begun counts with both its sides: 5
  // pages give (5 + 3) / 4 = 2 sheets, so 4 sides.
  EXPECT_EQ(doc.pageCount(), (typeset + 3) / 4 * 2);
  for (QPDFObjectHandle page : doc.qpdf().getAllPages()) {
    auto box = page.getKey("/MediaBox").getArrayAsRectangle();
    // The sheet is A3 upright: 297 mm is 841.89 pt and 420 mm is 1190.55 pt.
    EXPECT_NEAR(box.urx, 841.89, 0.005);
    EXPECT_NEAR(box.ury, 1190.55, 0.005);
  }
  EXPECT_EQ(pdftesting::rgbLeft(doc), std::vector<std::string>{});
  auto entry = doc.qpdf().getRoot().getKey("/PieceInfo").getKey("/vellumix");
  ASSERT_TRUE(entry.isDictionary());
  EXPECT_TRUE(entry.getKey("/LastModified").getStringValue().starts_with("D:20"));
  // Written out first because the zip is opened here by its path.
  testsupport::writeFile(tmp_ / "settings.zip", streamData(entry.getKey("/Private")));
  ZipFile zip(tmp_ / "settings.zip");
  auto names = zip.namelist();
  EXPECT_NE(std::find(names.begin(), names.end(), "vellumix.cfg"), names.end());
  EXPECT_NE(zip.read("_runinfo.txt").find("XeTeX"), std::string::npos);
  EXPECT_NE(zip.read("vellumix.cfg").find("[config]"), std::string::npos);
}

// The diacritic colouring filters the XDV file before xdvipdfmx.
TEST_F(FinishedPrint, ColouredXdv) {
  ASSERT_EQ(print({"c_extraxdvproc=True"}), 0) << out_.str();
  fs::path printdir = tmp_ / "projects" / "WEB" / "local" / "vellumix" / "Default";
  EXPECT_TRUE(fs::exists(printdir / "WEB_Default_RUT-JON_vlmx_proc.xdv"));
  // The filtered file alone would only show that the filter ran; the log shows that xdvipdfmx was
  // given it.
  EXPECT_NE(testsupport::readFile(printdir / "WEB_Default_RUT-JON_vlmx.xdvi_log").find("_proc.xdv"), std::string::npos);
}

// A sheet too small for the fold margin: the batch run ends with 3 and says
// why once, naming the smallest sheet; the unfinished PDF is left as
// xdvipdfmx wrote it.
TEST_F(FinishedPrint, SheetTooSmallEndsTheRunWithItsReason) {
  // The sheet named in the message below follows from A5 pages: 2 x 148 = 296 mm across and 2 x
  // 210 + 4 x 20 = 500 mm down.
  EXPECT_EQ(print({"fcb_pagesPerSpread=4", "ecb_sheetSize=100mm, 100mm", "s_foldCutMargin=20"}), 3);
  const std::string said = "PDF finishing failed: The sheet is too small for the pages imposed on it. Margin (";
  auto at = out_.str().find(said);
  ASSERT_NE(at, std::string::npos) << out_.str();
  // Searching on from one character after the first hit finds a second message, if the reason was
  // given twice.
  EXPECT_EQ(out_.str().find(said, at + 1), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("4 pages a side of 148 x 210 mm need a sheet of at least 296 x 500 mm"), std::string::npos)
      << out_.str();
  EXPECT_EQ(out_.str().find("Try adjusting"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("res=3"), std::string::npos) << out_.str();
  EXPECT_TRUE(fs::exists(pdf()));
  EXPECT_FALSE(fs::exists(pdf("_4up")));
}

// Four A5 pages a side on A3 fill the sheet exactly: the print is imposed
// (no marks fit beside the pages).
TEST_F(FinishedPrint, ASheetExactlyLargeEnoughIsImposed) {
  // Two A5 pages down take 2 x 210 = 420 mm, the whole height of the sheet, and two across take
  // 296 of its 297 mm. A check that asked for room to spare would refuse this.
  ASSERT_EQ(print({"fcb_pagesPerSpread=4", "ecb_sheetSize=297mm, 420mm (A3)", "c_cropmarks=true"}), 0) << out_.str();
  auto doc = PdfDocument::open(pdf("_4up"));
  // Four a side makes eight pages a sheet, rounded up to whole sheets: 9 pages give 2 sheets and 4
  // sides.
  EXPECT_EQ(doc.pageCount(), (PdfDocument::open(pdf()).pageCount() + 7) / 8 * 2);
}

// The press settings of docs/settings.md: CMYK, A5 pages four a side on
// SRA3 with crop marks on the sheet.
TEST_F(FinishedPrint, PressSettingsGiveACmykImposedPdfWithCropMarks) {
  ASSERT_EQ(print({"fcb_outputFormat=CMYK", "fcb_pagesPerSpread=4", "ecb_sheetSize=320mm, 450mm (SRA3)",
                   "c_cropmarks=true"}),
            0)
      << out_.str();
  auto doc = PdfDocument::open(pdf("_cmyk"));
  EXPECT_EQ(pdftesting::rgbLeft(doc), std::vector<std::string>{});
  QPDFObjectHandle side = doc.qpdf().getAllPages().front();
  auto box = side.getKey("/MediaBox").getArrayAsRectangle();
  EXPECT_NEAR(box.urx, 320 * 72 / 25.4, 0.01);
  EXPECT_NEAR(box.ury, 450 * 72 / 25.4, 0.01);
  std::string forms;
  // The marks are looked for in the XObjects the side draws, not in the side's own content stream.
  for (const auto& key : side.getKey("/Resources").getKey("/XObject").getKeys())
    forms += streamData(side.getKey("/Resources").getKey("/XObject").getKey(key));
  EXPECT_NE(forms.find(std::string(cropstr)), std::string::npos);
}

// Crop marks on a print that is not imposed: every page of the PDF grows by
// 36 pt a side around its trim box.
TEST_F(FinishedPrint, CropMarksOnAPrintThatIsNotImposed) {
  ASSERT_EQ(print({"c_cropmarks=true"}), 0) << out_.str();
  // No colour step and no imposition give the file a name, so the marked PDF is the one under the
  // plain name.
  auto doc = PdfDocument::open(pdf());
  for (QPDFObjectHandle page : doc.qpdf().getAllPages()) {
    auto media = page.getKey("/MediaBox").getArrayAsRectangle();
    auto trim = page.getKey("/TrimBox").getArrayAsRectangle();
    // The 72 pt are the 36 on the left and the 36 on the right. The trim width shows that the page
    // itself kept the 148 mm of A5.
    EXPECT_NEAR(media.urx - media.llx, trim.urx - trim.llx + 72, 0.01);
    EXPECT_NEAR(trim.urx - trim.llx, 148 * 72 / 25.4, 0.05);
  }
}

}  // namespace
}  // namespace vellumix
