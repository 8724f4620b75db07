#include "vellumix/model/viewparts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "markweft/reference.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/standins.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

TEST(ViewPartsSettingKeyTable, FindsKeysWithOptionsInAnyCase) {
  SettingKeyTable table({{"cover/makeseparatePDF", "c_coverSeparatePDF", "cover"},
                         {"paper/ifgrid", std::nullopt, std::nullopt},
                         {"L_", "c_diglot", std::nullopt}});
  // ASSERT stops the test on a null result, which the next line would dereference.
  ASSERT_NE(table.find("cover/makeseparatepdf"), nullptr);
  EXPECT_EQ(table.find("cover/makeseparatepdf")->widget, "c_coverSeparatePDF");
  // Comparing pointers shows that both spellings reach one and the same entry, not two entries
  // with equal content.
  EXPECT_EQ(table.find("cover/MAKESEPARATEPDF"), table.find("cover/makeseparatePDF"));
  EXPECT_EQ(table.find("Cover/makeseparatepdf"), nullptr);  // sections compare exactly
  EXPECT_EQ(table.find("l_"), nullptr);                     // a name without section too
  EXPECT_NE(table.find("L_"), nullptr);
  EXPECT_EQ(table.entries().size(), 3u);
  EXPECT_TRUE(SettingKeyTable().entries().empty());
}

// Every stand-in answers only what needs no work and refuses the rest.
class StandIns : public ::testing::Test {
 protected:
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
};

TEST_F(StandIns, RefuseWorkTheyCannotDo) {
  // Each refusal must name the refused work in front of this shared ending, so the message is
  // checked as well as the exception type.
  const std::string tail = " is not available in this build";
  StandInStyleModel style("/macros/usfm_sb.sty");
  // The constructor accepted this same path without throwing; only the request to read it is
  // refused.
  EXPECT_THROW_MSG(style.reset("/macros/usfm_sb.sty"), UnavailableError, "Reading a stylesheet" + tail);
  EXPECT_THROW_MSG(style.load({"a.sty"}), UnavailableError, "Reading a stylesheet" + tail);
  EXPECT_THROW_MSG(style.merge(style, style), UnavailableError, "Merging styles" + tail);
  std::ostringstream sty;
  EXPECT_THROW_MSG(style.output_diffile(sty, false), UnavailableError, "Writing a stylesheet" + tail);
  StandInPictureChecks checks;
  EXPECT_THROW_MSG(checks.init("/prj/shared/vellumix"), UnavailableError, "Reading picture checks" + tail);
  StandInPictureList pics;
  EXPECT_THROW_MSG(pics.out("/prj/x.piclist"), UnavailableError, "Writing a picture list" + tail);
  EXPECT_THROW_MSG(pics.read_books({"MAT"}, {}, {}), UnavailableError, "Reading pictures from books" + tail);
  EXPECT_THROW_MSG(pics.merge(pics, "R", [](const std::string&) { return true; }), UnavailableError,
                   "Merging picture lists" + tail);
  EXPECT_THROW_MSG(pics.read_piclist_text("GEN 1.1 |src=\"a.jpg\""), UnavailableError, "Reading a picture list" + tail);
  EXPECT_THROW_MSG(pics.merge_fields(pics, {"caption"}), UnavailableError, "Merging picture fields" + tail);
  EXPECT_THROW_MSG(pics.figureFiles({}, false), UnavailableError, "Finding picture files" + tail);
  EXPECT_TRUE(pics.empty());
  pics.unmerge("R");  // nothing to remove
  AdjListSpec adjSpec;
  adjSpec.file = "/prj/a.adj";
  StandInAdjustmentList adj(adjSpec);
  EXPECT_THROW_MSG(adj.readAdjlist("/prj/a.adj"), UnavailableError, "Reading an adjustment list" + tail);
  EXPECT_THROW_MSG(adj.save(), UnavailableError, "Saving an adjustment list" + tail);
  BookCacheSpec bookSpec;
  // The book must have a path here: with no path the cache answers null instead of throwing.
  bookSpec.bookPath = [](const std::string&) { return std::filesystem::path("/prj/41MAT.SFM"); };
  StandInBookCache books(bookSpec);
  EXPECT_THROW_MSG(books.get("MAT"), UnavailableError, "Reading a book" + tail);
  // One key in [texpert] is enough to make loading refuse; with the section empty the call passes.
  IniDocument cfg = IniDocument::parse("[texpert]\nfontsize = 11\n");
  EXPECT_THROW_MSG(StandInExpertOptions().loadConfig(cfg, model_, ExpertLoad::All), UnavailableError,
                   "Reading expert options" + tail);
  StandInPrintJob job;
  EXPECT_THROW_MSG(job.doit({}), UnavailableError, "Printing" + tail);
  // The refused print must not leave the job lock held behind its exception.
  EXPECT_FALSE(isLocked());
  EXPECT_THROW_MSG(job.wait(), UnavailableError, "Printing" + tail);
  StandInReport report;
  EXPECT_THROW_MSG(report.run_view(model_), UnavailableError, "Gathering the report" + tail);
  EXPECT_THROW_MSG(report.generate_html("/prj/r.html", {}), UnavailableError, "Writing the report" + tail);
  StandInStrongsData strongs({.xrfile = "/data/xrefs/strongs.xml"});
  EXPECT_EQ(strongs.spec().xrfile, std::filesystem::path("/data/xrefs/strongs.xml"));
  EXPECT_THROW_MSG(strongs.generateStrongsIndex("XXS", 2, "/prj/XXS.SFM", false, model_), UnavailableError,
                   "Writing a Strong's index" + tail);
}

TEST_F(StandIns, AnswerWhatNeedsNoWork) {
  StandInStyleModel style("/macros/usfm_sb.sty");
  EXPECT_EQ(style.basesheet(), std::filesystem::path("/macros/usfm_sb.sty"));
  style.reset(std::nullopt);
  EXPECT_EQ(style.basesheet(), std::nullopt);
  style.load({});
  EXPECT_TRUE(style.sheetMarkers().empty());  // holds no styles
  StandInPictureChecks checks;
  checks.init(std::nullopt);
  EXPECT_FALSE(checks.writeCfg("/prj/shared/vellumix", "Default"));  // holds no settings
  StandInPictureList standInPics;
  PictureList& pics = standInPics;
  EXPECT_FALSE(pics.loaded());
  EXPECT_FALSE(pics.load_files(model_));  // the model has no project
  EXPECT_FALSE(StandInAdjustmentList({}).save());  // no file
  BookCacheSpec bookSpec;
  bookSpec.bookPath = [](const std::string&) -> std::optional<std::filesystem::path> { return std::nullopt; };
  StandInBookCache books(bookSpec);
  EXPECT_EQ(books.get("MAT"), nullptr);  // the book has no file
  EXPECT_TRUE(books.sheetFiles().empty());
  // [texpert] exists but is empty, and the key under [paper] must not count as an expert option.
  IniDocument cfg = IniDocument::parse("[texpert]\n[paper]\nmargins = 12\n");
  StandInExpertOptions().loadConfig(cfg, model_, ExpertLoad::All);
  StandInExpertOptions().saveConfig(cfg, model_);
  EXPECT_FALSE(cfg.section("texpert")->size());
}

TEST_F(StandIns, KnowNoWritingSystemButTheGenericOne) {
  // A script code with no class gives null, not the generic class, which is built directly below.
  ViewParts parts = ViewParts::standIns();
  EXPECT_EQ(parts.scriptClass("arab"), nullptr);
  GenericScriptClass generic;
  EXPECT_EQ(generic.name(), "ScriptSnippet");
  EXPECT_EQ(generic.getrefenv(model_)->cvsep, ":");  // a plain environment
}

TEST_F(StandIns, PrintJobLeavesAHeldLockAlone) {
  StandInPrintJob holder, job;
  ASSERT_TRUE(lockme(&holder));
  // With the lock held by another job, doit reports LockHeld as a normal outcome; with the lock
  // free the same call throws UnavailableError. The lock is therefore looked at before printing is
  // refused.
  JobOutcome out = job.doit({});
  EXPECT_EQ(out.kind, JobOutcome::Kind::LockHeld);
  EXPECT_TRUE(isLocked());
  // Releases what holder took, so that other tests in this process that expect isLocked() to be
  // false still pass.
  unlockme();
}

}  // namespace
}  // namespace vellumix
