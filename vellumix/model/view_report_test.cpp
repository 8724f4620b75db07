// The view model's Strong's index and HTML report through the parts of
// later subsystems, over the fixture project WEBT.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "markweft/reference.h"
#include "support/testsupport.h"
#include "vellumix/model/standins.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Records the index it is asked to write.
struct FakeStrongs : StrongsData {
  // What getStrongs() gathered from the settings, stored by the factory in fakeParts().
  StrongsSpec spec;
  struct Call {
    std::string bkid;
    int cols;
    fs::path outfile;
    bool onlylocal;
  };
  std::vector<Call> calls;
  // Writes no file, so a test can look only at the arguments, not at a book on disk.
  void generateStrongsIndex(const std::string& bkid, int cols, const fs::path& outfile, bool onlylocal,
                            ViewModel&) override {
    calls.push_back({bkid, cols, outfile, onlylocal});
  }
};

// Records what it gathers and writes.
struct FakeReport : MessageReport {
  // Points into the fixture's reportLog_ and has no initial value, so the factory sets it before
  // handing the report out.
  std::vector<std::string>* log;
  void clear() override { log->push_back("clear"); }
  void run_view(ViewModel& view) override { log->push_back("run_view " + view.project->prjid); }
  // at() throws when a key is missing, so a report without its project id or configuration name
  // fails the test.
  void generate_html(const fs::path& fpath, const std::map<std::string, std::string>& tm) override {
    log->push_back("generate_html " + fpath.string() + " " + tm.at("project/id") + " " + tm.at("config/name"));
  }
};

class ViewModelReportTest : public ::testing::Test {
 protected:
  ViewModelReportTest() {
    fixtures::copyHostProjects(tree_.path());
    fixtures::openProject(model(), tree_.path(), "WEBT");
  }
  ViewModel& model() { return *model_; }
  fs::path prjdir() const { return tree_ / "WEBT"; }
  ViewParts fakeParts() {
    ViewParts parts = ViewParts::standIns();
    parts.strongsData = [this](const StrongsSpec& spec) {
      auto s = std::make_shared<FakeStrongs>();
      s->spec = spec;
      // A second owner keeps each fake alive after the model drops it with strongs.reset(), so its
      // records can still be read.
      made_.push_back(s);
      return s;
    };
    parts.report = [this] {
      auto r = std::make_unique<FakeReport>();
      r->log = &reportLog_;
      return r;
    };
    return parts;
  }

  testsupport::TempDir tree_;
  std::ostringstream out_;
  std::vector<std::shared_ptr<FakeStrongs>> made_;
  std::vector<std::string> reportLog_;
  // Declared last because the factories write to made_ and reportLog_: these have to exist before
  // the model is made and outlive it.
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_, fakeParts());
};

using ViewModelStrongs = ViewModelReportTest;
using ViewModelReport = ViewModelReportTest;

// getStrongs() keeps what it made, so the second call gives the same object and the factory runs
// once.
TEST_F(ViewModelStrongs, MakesTheDataOnceFromTheSettings) {
  auto data = model().getStrongs();
  EXPECT_EQ(model().getStrongs(), data);
  ASSERT_EQ(made_.size(), 1u);
  const StrongsSpec& spec = made_[0]->spec;
  EXPECT_EQ(spec.xrfile, pycodedir() / "xrefs" / "strongs.xml");
  EXPECT_EQ(spec.lmosettings, model().lmosettings);
  // "v" is the fallback for a project that does not set the variable verseident.
  EXPECT_EQ(spec.env->verseid, "v");
  EXPECT_FALSE(spec.localfile);
  EXPECT_FALSE(spec.wanal);
  EXPECT_FALSE(spec.shownums || spec.rtl || spec.shortrefs);

  testsupport::writeFile(prjdir() / "TermRenderings.xml", "<TermRenderingsList/>");
  testsupport::writeFile(prjdir() / "WordAnalyses.xml", "<WordAnalyses/>");
  model().setvar("verseident", "zv");
  model().set("c_strongsShowNums", true);
  model().set("fcb_textDirection", "rtl");
  model().set("c_xoVerseOnly", true);
  // Changed settings count only once the kept data is dropped; without this the old object would
  // come back.
  model().strongs.reset();
  model().getStrongs();
  // The reference stays good when made_ grows, since the vector holds pointers and the fakes
  // themselves do not move.
  const StrongsSpec& again = made_.back()->spec;
  EXPECT_EQ(again.env->verseid, "zv");
  EXPECT_EQ(model().getRefEnv()->verseid, "v");  // the project's environment is not changed
  EXPECT_EQ(again.localfile, prjdir() / "TermRenderings.xml");
  EXPECT_FALSE(again.wanal);  // stems only when the host matches on them
  EXPECT_TRUE(again.shownums && again.rtl && again.shortrefs);

  model().lmosettings->set("MatchBaseOnStems", "T");
  model().strongs.reset();
  model().getStrongs();
  EXPECT_EQ(made_.back()->spec.wanal, prjdir() / "WordAnalyses.xml");
}

TEST_F(ViewModelStrongs, WritesTheIndexIntoTheBooksFile) {
  // One of the two languages has to be on, or generateStrongs() stops before it makes any data.
  model().set("c_strongsHeb", true);
  model().generateStrongs();
  ASSERT_EQ(made_.size(), 1u);
  ASSERT_EQ(made_[0]->calls.size(), 1u);
  const auto& call = made_[0]->calls[0];
  EXPECT_EQ(call.bkid, "XXA");
  EXPECT_EQ(call.cols, 2);
  EXPECT_EQ(call.outfile, prjdir() / *model().getBookFilename("XXA"));  // no file yet: where the host keeps it
  EXPECT_FALSE(call.onlylocal);

  // An index written before is replaced; the data is made afresh each time.
  testsupport::writeFile(prjdir() / *model().getBookFilename("XXS"), "\\id XXS Strong's based terms index\n");
  model().set("fcb_xRefExtListSource", "strongs_proj");
  model().generateStrongs("XXS", 1);
  ASSERT_EQ(made_.size(), 2u);
  ASSERT_EQ(made_[1]->calls.size(), 1u);
  EXPECT_EQ(made_[1]->calls[0].outfile, prjdir() / *model().getBookFilename("XXS"));
  EXPECT_EQ(made_[1]->calls[0].cols, 1);
  EXPECT_TRUE(made_[1]->calls[0].onlylocal);
}

TEST_F(ViewModelStrongs, MakesNoIndexOfNeitherLanguageAndSaysWhy) {
  model().generateStrongs("XXS", 1);
  // Neither box is set, and the check comes before getStrongs(), so not even the data is made.
  EXPECT_TRUE(made_.empty());
  EXPECT_FALSE(fs::exists(prjdir() / *model().getBookFilename("XXS")));
  EXPECT_EQ(out_.str(), "The Strong's index was not made\nBoth of its sections, Hebrew and Greek, are turned off: "
                        "turn one of them on.\n");
}

TEST_F(ViewModelStrongs, AsksBeforeOverwritingAnotherBook) {
  model().set("c_strongsGrk", true);
  model().generateStrongs("RUT", 1);
  // The data is made before the book's file is looked at, so made_ has an entry here. The console
  // answers "no", and only the writing is left out.
  EXPECT_TRUE(made_.back()->calls.empty());
  EXPECT_EQ(out_.str(), "Answering \"no\" to: Overwrite the book?\nThe file " + (prjdir() / "08RUTWEBT.SFM").string() +
                            " holds a book that is not a Strong's index. Replace it with the index?\n");
}

TEST_F(ViewModelStrongs, StandInWritesNoIndex) {
  auto plain = fixtures::makeModel(out_);
  fixtures::openProject(*plain, tree_.path(), "WEBT");
  plain->set("c_strongsHeb", true);
  EXPECT_THROW_MSG(plain->generateStrongs(), UnavailableError,
                   "Writing a Strong's index is not available in this build");
}

TEST_F(ViewModelReport, WritesTheReportBesideThePdfs) {
  // These two settings shape the PDF's name, from which the report takes its own:
  // WEBT_Default_RUT_vlmx.pdf becomes WEBT_Default_RUT_vlmx.html.
  model().set("r_book", "single");
  model().set("ecb_book", "RUT");
  // Drops what was logged while the model was set up, so that only the calls of runReport() are
  // compared.
  reportLog_.clear();
  auto path = model().runReport();
  fs::path want = prjdir() / "local/vellumix/WEBT_Default_RUT_vlmx.html";
  EXPECT_EQ(path, want);
  EXPECT_EQ(reportLog_,
            (std::vector<std::string>{"run_view WEBT", "generate_html " + want.string() + " WEBT Default"}));
  // With no project open there is no folder to write to, and the answer is empty.
  EXPECT_FALSE(fixtures::makeModel(out_, fakeParts())->runReport());

  auto plain = fixtures::makeModel(out_);
  fixtures::openProject(*plain, tree_.path(), "WEBT");
  EXPECT_THROW_MSG(plain->runReport(), UnavailableError, "Gathering the report is not available in this build");
}

}  // namespace
}  // namespace vellumix
