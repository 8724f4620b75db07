// What a print takes from the configuration it opens.  A setting given on
// the command line (-D id=text) is read as the same line of the
// configuration file is: for every setting of the key map, the job's TeX
// file and the picture list the model read while it opened are the same
// either way.  A style changed in the style editor is the one printed: the
// job reads the stylesheets in the editor's order.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/hostprojects.h"
#include "markweft/regex.h"
#include "support/mainhooks.h"
#include "support/testsupport.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/job/textemplate.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/startup/startup.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// WEBT with a configuration of its own lines and a picture list of one
// picture, opened by a batch run as a print opens it.
class DefinesAsLines : public ::testing::Test {
 protected:
  fs::path cfgDir() const { return tree_ / "WEBT" / "shared" / "vellumix" / "Default"; }

  // A fresh copy of the project with this configuration, opened.
  std::shared_ptr<ViewModel> open(const std::vector<std::string>& defines, const std::string& cfg) {
    fs::remove_all(tree_);
    fixtures::copyHostProjects(tree_, {"WEBT"});
    testsupport::writeFile(cfgDir() / "WEBT-Default.piclist", "RUT 1.1 A caption|src=\"pic.jpg\" size=\"col\"\n");
    testsupport::writeFile(cfgDir() / "vellumix.cfg", cfg);
    out_.str("");
    MainHooks h = testsupport::batchHooks(tmp_.path(), out_, out_);
    h.parts = [] { return withJob(); };
    std::vector<std::string> argv{"-p", tree_.string(), "WEBT", "--nofontcache"};
    for (const std::string& d : defines) argv.insert(argv.end(), {"-D", d});
    return main(argv, h).view;
  }

  // What the job would print: the pictures read and the job's TeX file (or
  // why it cannot be made).
  std::string printed(const std::vector<std::string>& defines, const std::string& cfg) {
    std::shared_ptr<ViewModel> view = open(defines, cfg);
    if (!view) return "not opened: " + out_.str();
    auto* pics = dynamic_cast<Piclist*>(view->picinfos.get());
    std::string said = "pictures: " + std::to_string(pics ? pics->size() : 0) + "\n";
    try {
      TexModel m(view.get(), view->lmosettings);
      m.set("project/bookids", SettingList{"RUT"});
      m.set("project/books", SettingList{"08RUTWEBT-Default.SFM"});
      m.set("pdfdate_", "20260101120000Z");  // not the time of the run
      m.set("xmpdate_", "2026-01-01T12:00:00Z");
      // Each job file carries a fresh document id.
      said += markweft::Regex("uuid:[0-9a-f-]+").sub(asTex(m), "uuid:x");
    } catch (const std::exception& e) {
      said += std::string("not made: ") + e.what();
    }
    return said;
  }

  testsupport::TempDir tmp_;
  fs::path tree_ = tmp_ / "tree";
  std::ostringstream out_;
};

// A text for the setting that differs from the one it holds.
std::string otherText(ViewModel& view, const std::string& wid) {
  const SettingValue now = view.get(wid);
  const bool radioMember = wid.starts_with("r_") && wid.find('_', 2) != std::string::npos;
  if (wid.starts_with("c_") || radioMember) return truthy(now) ? "false" : "true";
  if (wid.starts_with("s_")) return f2s(widgetNumber(now) + 1);
  if (wid.starts_with("col_")) return "rgb(10,20,30)";
  if (wid.starts_with("bl_")) return "DejaVu Sans|Bold|false|false|";
  return settingText(now) + "7";
}

// The first line in which two texts differ, with its number.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    bool ga = bool(std::getline(ia, la)), gb = bool(std::getline(ib, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb) return "line " + std::to_string(n) + ": -D gives \"" + la + "\", the file \"" + lb + "\"";
  }
}

TEST_F(DefinesAsLines, EverySettingGivenWithMinusDPrintsAsItsLineInTheFile) {
  // The regular font given on the command line brings its bold and italic
  // faces, as choosing it in the window does; a line of the file does not.
  const std::set<std::string> derives = {"bl_fontR"};
  const std::string head = "[config]\n";
  std::shared_ptr<ViewModel> plain = open({}, head);
  ASSERT_TRUE(plain) << out_.str();
  std::set<std::string> seen;
  int compared = 0;
  for (const ModelInfo& k : ModelMap::table().entries()) {
    if (!k.widget || !k.saved()) continue;
    const std::string wid(*k.widget);
    if (!seen.insert(wid).second || derives.contains(wid)) continue;
    const std::string text = otherText(*plain, wid);
    if (text.find('\n') != std::string::npos) continue;
    SCOPED_TRACE(wid + "=" + text + " (" + std::string(k.texname) + ")");
    const std::string line = k.option() + " = " + text + "\n";
    const std::string cfg = k.section() == "config" ? head + line : head + "[" + std::string(k.section()) + "]\n" + line;
    EXPECT_EQ(firstDifference(printed({wid + "=" + text}, head), printed({}, cfg)), "");
    ++compared;
  }
  EXPECT_GT(compared, 300);
}

// The picture list's pictures print when pictures are turned on with -D.
TEST_F(DefinesAsLines, PicturesTurnedOnWithMinusDAreRead) {
  for (const auto& [defines, cfg] :
       {std::pair<std::vector<std::string>, std::string>{{"c_includeillustrations=true"}, "[config]\n"},
        {{}, "[config]\n[document]\nifinclfigs = true\n"}}) {
    std::shared_ptr<ViewModel> view = open(defines, cfg);
    ASSERT_TRUE(view) << out_.str();
    auto* pics = dynamic_cast<Piclist*>(view->picinfos.get());
    ASSERT_TRUE(pics);
    EXPECT_EQ(pics->size(), 1u) << cfg;
  }
}

// The style editor keeps its changes in vellumix.sty, on top of the
// stylesheets it stacks (vellumix-mods.sty below it): the job reads them in
// that order, so that the change is the one printed.
TEST_F(DefinesAsLines, ThePrintReadsTheStylesheetsInTheStyleEditorsOrder) {
  std::shared_ptr<ViewModel> view = open({"c_useModsSty=true"}, "[config]\n");
  ASSERT_TRUE(view) << out_.str();
  testsupport::writeFile(cfgDir() / "vellumix-mods.sty", "\\Marker p\n\\FirstLineIndent .125\n");
  view->styleEditor->load(view->getStyleSheets());
  view->styleEditor->setval("p", "FirstLineIndent", SettingValue("0.5"));
  view->saveStyles();
  EXPECT_NE(testsupport::readFile(cfgDir() / "vellumix.sty").find("\\FirstLineIndent 0.5"), std::string::npos);
  TexModel job(view.get(), view->lmosettings);
  job.set("project/bookids", SettingList{"RUT"});
  job.set("project/books", SettingList{"08RUTWEBT-Default.SFM"});
  std::vector<std::string> read, stacked;
  static const markweft::Regex sheet(R"(^\\stylesheet\{([^}]*)\})");
  std::istringstream tex(asTex(job));
  for (std::string line; std::getline(tex, line);)
    if (auto found = sheet.search(line)) read.push_back(fs::path(found->group(1)).filename().string());
  for (const fs::path& p : view->getStyleSheets()) stacked.push_back(p.filename().string());
  EXPECT_EQ(read, stacked);
  EXPECT_EQ(stacked.back(), "vellumix.sty");
}

}  // namespace
}  // namespace vellumix
