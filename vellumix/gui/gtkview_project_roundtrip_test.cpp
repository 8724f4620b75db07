// Opening a configuration in the window and saving it without a change
// changes nothing the job reads: a batch print's TeX file is the same before
// and after, and the window itself (what its Print hands the job) gives the
// same file.  Checked for the sample's configuration, a bare project, a
// diglot and a configuration holding a value of its own for every setting.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <sstream>

#include "fixtures/openproject.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/job/textemplate.h"
#include "vellumix/model/config.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The job's TeX file for the model as it stands, its dates fixed.
std::string texOf(ViewModel& m) {
  for (const char* id : {"_date", "_pdfdate", "_xmpdate"}) m.set(id, std::string("20260101120000Z"));
  TexModel info(&m, m.lmosettings, m.project->prjid);
  AsTexOptions opts;
  opts.jobname = "job";
  return asTex(info, opts);
}

// The lines one text has and the other lacks ("-" and "+"), each once; the
// PDF's dates and document id, which every job makes anew, and the digest of
// the configuration's files, which a save rewrites, left out.
std::string differences(const std::string& a, const std::string& b) {
  std::map<std::string, int> count;
  auto made = [](const std::string& l) {
    return l.find("Date") != std::string::npos || l.find("DocumentID") != std::string::npos ||
           l.starts_with("% The hook files as they were:");
  };
  for (const auto& l : markweft::split(a, "\n"))
    if (!made(l)) ++count[l];
  for (const auto& l : markweft::split(b, "\n"))
    if (!made(l)) --count[l];
  std::string out;
  for (const auto& [line, n] : count)
    if (n != 0) out += (n > 0 ? "- " : "+ ") + line + "\n";
  return out;
}

class WindowKeeps : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = tmp_.path() / "projects";
    fs::copy(testsupport::sourceDir() / "data" / "sample" / "projects", tree_, fs::copy_options::recursive);
  }
  fs::path cfgFile(const std::string& cfg) const {
    return tree_ / "WEB" / "shared" / "vellumix" / cfg / ConfigFileName;
  }

  // A batch print's TeX file for the configuration.
  std::string batchTex(const std::string& cfg) {
    std::ostringstream out;
    auto m = fixtures::makeModel(out, withJob());
    m->prjTree->addTreedir(tree_.string());
    auto prj = m->prjTree->findProject("WEB");
    EXPECT_TRUE(prj);
    m->setup_ini();
    m->setPrjid("WEB", prj->guid, {.loadConfig = false, .startup = true});
    m->setConfigId(cfg, {.force = false});
    return texOf(*m);
  }

  // Opens the configuration in the window and presses Save (as Print does
  // first); answers the TeX file of the window itself.
  std::string openAndSave(const std::string& cfg) {
    auto prjs = std::make_shared<ProjectList>();
    prjs->addTreedir(tree_.string());
    GtkViewModel view(prjs, std::make_shared<IniDocument>(), testsupport::sourceDir() / "data" / "quillset",
                      std::make_shared<CommandArgs>(), withJob());
    std::ostringstream out;
    view.setConsole(out);
    EXPECT_TRUE(view.setup_ini());
    view.initialised = true;
    view.setPrjid("WEB", prjs->findProject("WEB")->guid, {.startup = true, .configName = cfg});
    guitesting::pump();
    EXPECT_EQ(view.cfgid, cfg);
    scope_ = settingText(view.get("r_book", std::string()));
    gtk_button_clicked(GTK_BUTTON(view.object("btn_saveConfig")));
    guitesting::pump();
    return texOf(view);
  }

  void expectKept(const std::string& cfg) {
    const std::string before = batchTex(cfg);
    const std::string window = openAndSave(cfg);
    EXPECT_TRUE(fs::exists(cfgFile(cfg)));
    const std::string after = batchTex(cfg);
    EXPECT_EQ(differences(before, window), "") << "the window's own TeX file";
    EXPECT_EQ(differences(before, after), "") << "a batch print after the window saved";
  }

  testsupport::TempDir tmp_;
  fs::path tree_;
  std::string scope_;  // the window's book scope once opened
};

// The sample chooses two books with no single book named: it opens, prints
// and is saved as such.
TEST_F(WindowKeeps, TheSamplesConfiguration) {
  expectKept("Default");
  EXPECT_EQ(scope_, "multiple");
  IniDocument saved = IniDocument::read(cfgFile("Default"));
  EXPECT_EQ(saved.get("project", "bookscope"), "multiple");
  EXPECT_EQ(saved.get("project", "booklist"), "RUT JON");
  EXPECT_FALSE(saved.get("project", "book"));
}

// A project without a configuration: the window, a batch print before and
// after its Save take the same script and fonts.
TEST_F(WindowKeeps, ABareProject) {
  fs::remove_all(cfgFile("Default").parent_path());
  expectKept("Default");
}

TEST_F(WindowKeeps, ADiglot) {
  fs::copy(cfgFile("Default").parent_path(), cfgFile("Second").parent_path(), fs::copy_options::recursive);
  std::string text = testsupport::readFile(cfgFile("Default"));
  text += "\n[diglot_L]\ncode = L\nprojectid = WEB\nconfig = Default\nfraction = 0.55\n"
          "\n[diglot_R]\ncode = R\nprojectid = WEB\nconfig = Second\nfraction = 0.45\n";
  text.replace(text.find("[document]\n"), 11, "[document]\nifdiglot = true\n");
  testsupport::writeFile(cfgFile("Default"), text);
  // (The window heads the secondary side's pages as a single text does; a
  // batch print gives it running heads of its own.)
  expectKept("Default");
}

// A number its control cannot show (a note rule longer than the page) is
// printed as the file has it.
TEST_F(WindowKeeps, ANumberOutsideItsControlsRange) {
  std::string text = testsupport::readFile(cfgFile("Default"));
  const auto at = text.find("[notes]\n");
  if (at == std::string::npos)
    text += "\n[notes]\nfnrulelength = 150\n";
  else
    text.insert(at + 8, "fnrulelength = 150\n");
  testsupport::writeFile(cfgFile("Default"), text);
  expectKept("Default");
}

// Every setting of the key map with a value of its own (written by a model
// without a window), so that no starting value of the window can stand in.
TEST_F(WindowKeeps, AConfigurationWithAValueOfItsOwnForEverySetting) {
  {
    std::ostringstream out;
    auto m = fixtures::makeModel(out, withJob());
    m->prjTree->addTreedir(tree_.string());
    m->setPrjid("WEB", m->prjTree->findProject("WEB")->guid, {.loadConfig = false, .startup = true});
    m->setConfigId("Default", {.force = false});
    int n = 0;
    for (const auto& k : m->keys().entries()) {
      if (!k.widget || k.widget->starts_with("_") || k.widget->starts_with("r_") || k.widget->starts_with("btn_"))
        continue;
      const std::string& wid = *k.widget;
      const std::string kind(idPrefix(wid));
      ++n;
      SettingValue now = m->get(wid);
      if (kind == "c") m->set(wid, !truthy(now));
      if (kind == "s") m->set(wid, (now.isNone() ? 0 : widgetNumber(now)) + 1 + 0.25 * (n % 4));
      if (kind == "t" || kind == "txbf")
        m->set(wid, wid.starts_with("t_chap") ? std::to_string(n % 3 + 1) : "Own " + std::to_string(n));
      if (kind == "col") m->set(wid, std::string("rgb(10,20,30)"));
      if (kind == "bl" && now.isNone()) m->set(wid, FontRef("DejaVu Sans", "Bold"));
    }
    ASSERT_TRUE(m->writeConfig(std::nullopt, true));
  }
  // (Among them values worked out from others: the number of thumb tabs,
  // the margins from the font size, the diglot's centring from its columns.)
  expectKept("Default");
}

}  // namespace
}  // namespace vellumix
