/*
 * Runs the split search against a scripted host, so no print is made and each trial's page count
 * comes from a function of the split. The fake records the splits tried, the final prints and the
 * messages, which lets a test check both what was decided and what the host was asked to do. Real
 * files in a temporary folder come in only where the backup is tested, and there the host
 * overwrites them during each trial.
 */
#include "vellumix/windowlogic/diglotadjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/testsupport.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {
namespace fs = std::filesystem;

// A host whose trials score by a function of the split.
class FakeHost : public DiglotAdjustHost {
 public:
  // Must be set before a search: calling an empty std::function throws, and the search catches
  // only its own stop.
  std::function<DiglotTrial(double)> scorer;
  // Holds the starting split and then whatever the search set last. A trial takes no argument and
  // scores this value, so the search must set the split before each trial.
  double f = 0.5;
  std::vector<double> tried;
  int finals = 0;
  std::vector<std::string> messages;
  // Optional; runs before the scorer, so even a trial that then fails has already touched the
  // files.
  std::function<void()> duringTrial;

  std::optional<double> fraction() override { return f; }
  void setFraction(double x) override { f = x; }
  DiglotTrial trial() override {
    tried.push_back(f);
    if (duringTrial) duringTrial();
    return scorer(f);
  }
  void finalPrint() override { ++finals; }
  void stopped(const std::string& m) override { messages.push_back(m); }
};

TEST(DiglotAdjust, FindsTheSplitOfFewestPages) {
  FakeHost host;
  host.f = 0.5;
  // A parabola with its least page count at 0.37.
  host.scorer = [](double x) { return DiglotTrial{100 + 400 * (x - 0.37) * (x - 0.37), ""}; };
  DiglotAdjustEnd end = runDiglotAdjust(host);
  ASSERT_TRUE(end.found);
  EXPECT_NEAR(end.fraction, 0.37, 0.01);
  // The last split tried need not be the best one, so the search has to set the best again before
  // the final print.
  EXPECT_NEAR(host.f, end.fraction, 1e-12);  // the split found is set
  EXPECT_EQ(host.finals, 1);
  EXPECT_LE(end.trials, 21);
  EXPECT_EQ(host.tried.front(), 0.5);  // the current split is scored first
  for (double x : host.tried) {
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 1.0);
  }
}

TEST(DiglotAdjust, StepCountsLikeRealPagesStayInsideTheInterval) {
  FakeHost host;
  host.f = 0.5;
  // Rounding down makes flat steps: every split within about 0.033 of 0.6 gives 40 pages. On such
  // a step no split is better than another, so the test asks only for a result inside the range
  // and a bounded number of trials.
  host.scorer = [](double x) { return DiglotTrial{std::floor(40 + 30 * std::abs(x - 0.6)), ""}; };
  DiglotAdjustEnd end = runDiglotAdjust(host);
  ASSERT_TRUE(end.found);
  EXPECT_GE(end.fraction, 0.0);
  EXPECT_LE(end.fraction, 1.0);
  EXPECT_LE(end.trials, 21);
}

// Project names a user may choose: the print folder's files go by the
// name's file stem (jobFileStem), the PDF by the name itself.
TEST(DiglotAdjust, AFailedTrialStopsAndPutsTheSplitAndFilesBack) {
  for (const std::string base : {"WEB_Default_RUT_vlmx", "My Proj_Default_RUT_vlmx", "-Dash_Default_RUT_vlmx",
                                 "Jo's \"Bible\"_Default_RUT_vlmx"}) {
    SCOPED_TRACE(base);
    testsupport::TempDir tmp;
    // The PDF folder is the parent of the print folder. The backup lists each folder without going
    // into its subfolders, so no file is saved twice.
    fs::path work = tmp.path() / "Default", pdfs = tmp.path();
    fs::create_directories(work);
    const std::string stem = jobFileStem(base);
    testsupport::writeFile(work / (stem + ".xdv"), "old xdv");
    testsupport::writeFile(pdfs / (base + ".pdf"), "old pdf");
    testsupport::writeFile(work / "other.txt", "not the job's");
    // Only constructed here; the search itself takes the snapshot before its first trial.
    PrintFilesBackup backup({work, pdfs}, base);

    FakeHost host;
    host.f = 0.42;
    int calls = 0;
    host.duringTrial = [&] {
      // Each trial overwrites the job's files and makes new ones.
      testsupport::writeFile(work / (stem + ".xdv"), "trial xdv");
      testsupport::writeFile(pdfs / (base + ".pdf"), "trial pdf");
      // This file did not exist at the snapshot, so putting things back means deleting it, while
      // the two above are copied back.
      testsupport::writeFile(work / (stem + ".parlocs"), "trial parlocs");
    };
    host.scorer = [&](double) {
      // Two trials succeed first, so the split has moved and the files are overwritten by the time
      // the third fails. The failed trial counts as well, hence 3 below.
      if (++calls == 3) return DiglotTrial{std::nullopt, "the print ended with result 1"};
      return DiglotTrial{50, ""};
    };
    DiglotAdjustEnd end = runDiglotAdjust(host, &backup);
    EXPECT_FALSE(end.found);
    EXPECT_EQ(end.trials, 3);
    EXPECT_EQ(host.finals, 0);
    EXPECT_EQ(host.f, 0.42);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "The column widths were not adjusted: a trial print failed (the print ended with result 1). The widths "
              "and the print files are as they were.");
    EXPECT_EQ(testsupport::readFile(work / (stem + ".xdv")), "old xdv");
    EXPECT_EQ(testsupport::readFile(pdfs / (base + ".pdf")), "old pdf");
    EXPECT_FALSE(fs::exists(work / (stem + ".parlocs")));
    // Its name begins with neither the base name nor the stem, so the backup neither copies nor
    // removes it.
    EXPECT_EQ(testsupport::readFile(work / "other.txt"), "not the job's");
  }
}

// No backup is passed here, so stopping must also work without one: the split is still put back.
TEST(DiglotAdjust, APrintThatCannotStartStopsAtOnce) {
  FakeHost host;
  host.scorer = [](double) { return DiglotTrial{std::nullopt, "another print is running"}; };
  DiglotAdjustEnd end = runDiglotAdjust(host);
  EXPECT_FALSE(end.found);
  EXPECT_EQ(end.trials, 1);
  EXPECT_EQ(host.finals, 0);
  EXPECT_EQ(host.f, 0.5);
}

// A trial whose file holds no page of the book (only the cover) measures
// nothing: the search stops there instead of taking 0 pages as the best.
TEST(DiglotAdjust, ATrialWithNoPagesStopsTheSearch) {
  // 1 fails on the starting split, before there is anything to compare; 4 fails in the middle of
  // the search. The other trials give 60 pages or more, so a 0 taken as a count would win.
  for (int zeroAt : {1, 4}) {
    SCOPED_TRACE(zeroAt);
    FakeHost host;
    host.f = 0.45;
    int calls = 0;
    host.scorer = [&](double x) { return DiglotTrial{++calls == zeroAt ? 0.0 : 60 + 10 * x, ""}; };
    DiglotAdjustEnd end = runDiglotAdjust(host);
    EXPECT_FALSE(end.found);
    EXPECT_EQ(end.trials, zeroAt);
    EXPECT_EQ(host.finals, 0);
    EXPECT_EQ(host.f, 0.45);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("the trial print holds no page of the book"), std::string::npos);
  }
}

// The inner block ends the backup's life, and its destructor removes the folder of copies but not
// the original. That folder lies inside the one being saved, yet the count stays 1 because
// directories are skipped.
TEST(DiglotAdjust, BackupGoesWithItsObject) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp.path() / "job.tex", "x");
  {
    PrintFilesBackup backup({tmp.path()}, "job");
    ASSERT_TRUE(backup.snapshot());
    EXPECT_EQ(backup.fileCount(), 1u);
    EXPECT_TRUE(fs::exists(tmp.path() / ".diglot-adjust-backup"));
  }
  EXPECT_FALSE(fs::exists(tmp.path() / ".diglot-adjust-backup"));
  EXPECT_EQ(testsupport::readFile(tmp.path() / "job.tex"), "x");
}

}  // namespace
}  // namespace vellumix
