/*
 * Drives a view model through loading, building, writing and reading its configuration, with a
 * project copied into a temporary folder for each test. Text travels from a parsed document
 * through loadConfig into settings held by widget id, and back through createConfig and
 * writeConfig into vellumix.cfg. A recording subclass of the model catches locks, variable options
 * and list refreshes, and the model's console is a string stream whose text many tests compare
 * whole. Further fixtures swap in the larger key map for files of older versions, or a two-sheet
 * style model for the style upgrades. A changed configuration folder must be followed by reopening
 * the project, which writeCfg does.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "fixtures/hostprojects.h"
#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/config.h"
#include "vellumix/model/expertoptions.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// A small key table in place of the program's key map.
std::shared_ptr<SettingKeyTable> testKeys() {
  // Each row holds the key as section/option, the widget id that carries its value, and the
  // category an import can select by. A key may lack a widget or a category. r_book_multiple is
  // one member of the radio group r_book: loading "True" into it makes r_book read "multiple".
  return std::make_shared<SettingKeyTable>(std::vector<SettingKey>{
      {"config/version", "_version", std::nullopt},
      {"config/gitversion", "_gitversion", std::nullopt},
      {"config/name", "_cfgid", std::nullopt},
      {"config/pwd", "t_invisiblePassword", std::nullopt},
      {"config/updatePDF", "c_updatePDF", "finish"},
      {"cover/makeseparatePDF", "c_coverSeparatePDF", "cover"},
      {"project/id", "_prjid", std::nullopt},
      {"project/bookscope", "r_book", "meta"},
      {"project/multiplebooks", "r_book_multiple", "meta"},
      {"project/booklist", "ecb_booklist", "meta"},
      {"project/book", "ecb_book", "meta"},
      {"project/colophontext", "txbf_colophon", "front"},
      {"project/frontincludes", "btn_inclFrontMatter", "front"},
      {"project/selectscript", "btn_selectScript", "advanced"},
      {"paper/margins", "s_margins", "layout"},
      {"paper/pagesize", "ecb_pagesize", "layout"},
      {"paper/ifgrid", std::nullopt, "layout"},
      {"document/title", std::nullopt, "meta"},
      {"document/ifshowchapternums", "c_chapterNumber", "body"},
      {"document/fontregular", "bl_fontR", "fontscript"},
      {"document/fontbold", "bl_fontB", "fontscript"},
      {"notes/xrcallers", "t_xrcallers", "noteref"},
      {"notes/fncallers", "t_fncallers", "noteref"},
      {"header/hdrleft", "ecb_hdrleft", "headfoot"},
      {"header/chvseparator", "fcb_chvseparator", "headfoot"},
      {"import/config", "fcb_impConfig", std::nullopt},
      {"import/project", "fcb_impProject", std::nullopt},
      {"L_", std::nullopt, std::nullopt},
  });
}

// The type of the default decides the widget prefix: the number gives s_bottomrag, the boolean
// c_showadjpoints and the text fcb_bookstartpage. The default is also what a save leaves out and
// what an unreadable value falls back to.
std::shared_ptr<ExpertOptionTable> testExperts() {
  return std::make_shared<ExpertOptionTable>(std::vector<ExpertOption>{
      {"bottomrag", 3.0},
      {"showadjpoints", false},
      {"bookstartpage", std::string("page")},
  });
}

// Both tables are replaced by the small ones above, so the expected texts depend on those rows. A
// row added to testKeys whose setting has an initial value would also appear in the full text that
// the building test compares.
ViewParts testParts() {
  ViewParts parts = ViewParts::standIns();
  parts.keys = testKeys();
  parts.expertOptions = testExperts();
  return parts;
}

// A model that records what the window would show.
class RecordingModel : public ViewModel {
 public:
  using ViewModel::ViewModel;

  // One call of paintLock. The defaulted comparison lets a test compare a whole vector of these
  // with the expected list.
  struct Lock {
    std::string wid;
    bool lock, editable;
    friend bool operator==(const Lock&, const Lock&) = default;
  };
  // Grows in call order and is never emptied here, so a test that loads twice clears it in
  // between.
  std::vector<Lock> locks;
  // Holds the options of the latest setvar for each name; an earlier call's options are
  // overwritten.
  std::map<std::string, VarOptions> varOptions;
  int importListRefreshes = 0;

  // Records only and does not call the base class, so a test sees the lock through this list
  // alone.
  void paintLock(std::string_view wid, bool lock, bool editable) override {
    locks.push_back({std::string(wid), lock, editable});
  }
  // Notes the options, then passes the call on, so that the value is really stored and getvar can
  // answer. The note is made before the base class judges the name, so a refused name also gets an
  // entry in varOptions.
  void setvar(std::string_view k, std::string v, VarSet dest = VarSet::Publication,
              const VarOptions& opts = {}) override {
    varOptions[std::string(k)] = opts;
    ViewModel::setvar(k, std::move(v), dest, opts);
  }
  // Counts the request in place of carrying it out.
  void updateimpProjectConfigList() override { ++importListRefreshes; }
};

constexpr const char* webtGuid = "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061";

// googletest builds a fresh object for each test, so neither the project copy nor the model
// carries anything from one test to the next.
class ViewConfig : public ::testing::Test {
 protected:
  // Fonts are looked up without listing the system's (their bold and
  // italic faces are derived from the regular one: view_fonts_test).
  static void SetUpTestSuite() { initFontCache(true); }

  // The parts are a parameter so that a derived fixture can bring another key map; they are moved
  // into the model when it is built and cannot be exchanged through this fixture later.
  explicit ViewConfig(ViewParts parts = testParts())
      : model_(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros", nullptr, std::move(parts)) {
    // The console is set before the project is opened, so that messages from the later steps
    // already land in out_.
    model_.setConsole(out_);
    openProject();
    model_.cfgid = "Default";
    // These settings are read from the project's folder and supply the host's values that tests
    // rely on, such as the footnote callers "a,b,c,d,e,f" and DefaultFont.
    model_.lmosettings = std::make_shared<LumoraSettings>(prjdir_);
  }

  // (Re)reads the project, so that new configuration folders are found.
  void openProject() { model_.project = Project(ProjectDir{"WEBT", webtGuid, prjdir_.string()}); }
  // The configuration's folder inside the project. Its parent, shared/vellumix, is where the
  // project-wide override file goes.
  fs::path cfgdir(const std::string& cfg = "Default") const { return prjdir_ / "shared/vellumix" / cfg; }
  // Replaces the configuration file and reopens the project. Without the reopening, a folder that
  // was just created would not be known to the model.
  void writeCfg(std::string_view text, const std::string& cfg = "Default") {
    fs::create_directories(cfgdir(cfg));
    testsupport::writeFile(cfgdir(cfg) / "vellumix.cfg", text);
    openProject();
  }
  std::string readCfg(const std::string& cfg = "Default") const {
    return testsupport::readFile(cfgdir(cfg) / "vellumix.cfg");
  }
  SettingValue get(std::string_view wid) { return model_.get(wid); }
  // Goes straight to loadConfig with parsed text: no file is read and nothing is written, so only
  // the loading step is under test.
  void loadText(std::string_view text, const LoadConfigOptions& opts = {}) {
    model_.loadConfig(IniDocument::parse(text), opts);
  }

  // The order of these members matters. The project copy needs tmp_ to exist, and the model comes
  // last so that it is destroyed first, while its console stream and its folder are still there.
  testsupport::TempDir tmp_;
  fs::path prjdir_ = fixtures::copyHostProjects(tmp_ / "tree", {"WEBT"}) / "WEBT";
  std::ostringstream out_;
  RecordingModel model_;
};

// ---- loading ----

using ViewConfigLoad = ViewConfig;

// The rows run on one model without a reset, so their order counts: the pagesize row with "None"
// expects the A5 set beforehand and must stay ahead of the row that loads A4. Empty and "None"
// mean false for a c_ setting and 0 for an s_ setting, while "12.50" comes back as "12.5".
TEST_F(ViewConfigLoad, ReadsValuesByTheirWidgetIdsPrefix) {
  model_.set("ecb_pagesize", "A5");
  const struct {
    const char* wid;
    const char* option;  // in its section
    const char* text;
    SettingValue want;
  } cases[] = {
      {"c_chapterNumber", "document/ifshowchapternums", "yes", true},
      {"c_chapterNumber", "document/ifshowchapternums", "ON", true},
      {"c_chapterNumber", "document/ifshowchapternums", "0", false},
      {"c_chapterNumber", "document/ifshowchapternums", "None", false},
      {"c_chapterNumber", "document/ifshowchapternums", "", false},
      {"s_margins", "paper/margins", "12.50", "12.5"},
      {"s_margins", "paper/margins", "None", "0"},
      {"s_margins", "paper/margins", "", "0"},
      {"ecb_pagesize", "paper/pagesize", "None", "A5"},  // a text setting keeps its value
      {"ecb_pagesize", "paper/pagesize", "A4", "A4"},
      {"c_coverSeparatePDF", "cover/makeseparatePDF", "True", true},  // option compared without case
      {"r_book", "project/multiplebooks", "True", "multiple"},        // a single radio member
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " = " + c.text);
    // Cuts the key at its slash: "paper/margins" gives the section paper and the option margins.
    auto [section, option] = splitConfigKey(c.option);
    loadText("[" + section + "]\n" + option + " = " + c.text + "\n");
    EXPECT_EQ(get(c.wid), c.want);
  }
}

// The settings start with known values, so that keeping the old value can be told from storing a
// fallback: c_updatePDF starts true, and reading "yes please" as false would show.
TEST_F(ViewConfigLoad, PassesOverValuesThatDoNotSuitTheirSettingAndNamesThem) {
  model_.set("s_margins", 10);
  model_.set("c_chapterNumber", false);
  model_.set("c_updatePDF", true);
  model_.set("bl_fontR", FontRef("DejaVu Serif"));
  testsupport::LogCapture log;
  // The second argument of parse is the name the messages quote. Counting the lines of the text
  // gives margins on 2, ifshowchapternums on 4, fontregular on 5 and updatePDF on 7, the section
  // headings taking 1, 3 and 6.
  model_.loadConfig(IniDocument::parse("[paper]\nmargins = wide\n[document]\nifshowchapternums = flase\n"
                                       "fontregular = Imaginary Sans\n[config]\nupdatePDF = yes please\n",
                                       "/p/vellumix.cfg"),
                    {});
  EXPECT_EQ(get("s_margins"), SettingValue("10"));
  EXPECT_EQ(get("c_chapterNumber"), SettingValue(false));  // a misspelt boolean is never read as true
  EXPECT_EQ(get("c_updatePDF"), SettingValue(true));
  EXPECT_EQ(get("bl_fontR").font()->name, "DejaVu Serif");
  // The list follows the file and not the key table: config/updatePDF stands near the top of
  // testKeys but is reported last.
  const std::vector<std::string> problems = {
      "/p/vellumix.cfg, line 2: paper/margins (s_margins): Not a number: wide",
      "/p/vellumix.cfg, line 4: document/ifshowchapternums (c_chapterNumber): Not a boolean: flase",
      "/p/vellumix.cfg, line 5: document/fontregular (bl_fontR): Cannot read the font setting: Imaginary Sans",
      "/p/vellumix.cfg, line 7: config/updatePDF (c_updatePDF): Not a boolean: yes please",
  };
  // The user is told once, each setting by the file and line that hold it,
  // and that the rest of the configuration is read.
  EXPECT_EQ(out_.str(),
            "Settings whose values do not suit them were passed over and keep the values they had; the rest of the "
            "configuration is read\n" +
                markweft::join(problems, "\n") + "\n");
  // The console has already told the user, so the same problems must not turn up in the log as
  // well.
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(ViewConfigLoad, QuotesAHugeValueByItsFirstLineOnly) {
  // A 10 MB value that suits no number setting is quoted cut, once.
  const std::string huge(10'000'000, '7');
  // The leading x is what makes the value unreadable; the digits alone could be taken for a
  // number.
  loadText("[paper]\nmargins = x" + huge + "\n");
  EXPECT_LT(out_.str().size(), 400u);
  // A failing check prints only the first 400 characters, so that it cannot flood the test output
  // with the whole value.
  EXPECT_NE(out_.str().find("Not a number: x777"), std::string::npos) << out_.str().substr(0, 400);
}

// ${prjdir} is replaced by the project's folder, and the line that begins with a tab continues the
// value, so frontincludes yields two paths. The label shows the file in the project's pdfs folder
// by its name alone and the one in /tmp in full.
TEST_F(ViewConfigLoad, SetsPathFieldsAndTheirLabels) {
  loadText(
      "[project]\nfrontincludes = ${prjdir}/pdfs/title.pdf\n\t/tmp/notes.txt\nselectscript = ${prjdir}/script.py\n");
  auto front = std::get<std::vector<Path>>(model_.pathField("FrontPDFs"));
  // Stops the test here when the count is wrong, as the next check indexes the list.
  ASSERT_EQ(front.size(), 2u);
  EXPECT_EQ(front[0].str(), (prjdir_ / "pdfs/title.pdf").generic_string());
  EXPECT_EQ(get("lb_inclFrontMatter"), SettingValue("title.pdf, /tmp/notes.txt"));
  EXPECT_EQ(std::get<Path>(model_.pathField("customScript")).str(), (prjdir_ / "script.py").generic_string());
  EXPECT_EQ(get("btn_selectScript"), SettingValue((prjdir_ / "script.py").generic_string()));
}

TEST_F(ViewConfigLoad, ReadsLegacyFontSections) {
  IniDocument config = IniDocument::read(testsupport::fixturesDir() / "configs" / "v0.8.cfg");
  model_.loadConfig(config);
  const FontRef* regular = get("bl_fontR").font();
  // font() answers a pointer that may be null, so the test must stop before it reads through it.
  ASSERT_NE(regular, nullptr);
  EXPECT_EQ(regular->name, "TeX Gyre Pagella");  // the size is cut off
  EXPECT_TRUE(regular->isGraphite);
  ASSERT_NE(get("bl_fontB").font(), nullptr);
  EXPECT_TRUE(get("bl_fontB").font()->isBold);
}

// A star before an option leaves the locked value editable and is not part of the name: "*margins"
// sets s_margins and paints it locked and editable, while plain "margins" paints it locked and not
// editable. For variables the star also brings the colour.
TEST_F(ViewConfigLoad, LocksValuesOfAnOverrideFile) {
  model_.set("s_margins", 12);
  loadText("[paper]\n*margins = 15\n[vars]\n*title = T\nauthor = A\n",
           {.updatebklist = false, .lock = true, .clearvars = false});
  EXPECT_EQ(get("s_margins"), SettingValue("15"));
  EXPECT_EQ(model_.locks, (std::vector<RecordingModel::Lock>{{"s_margins", true, true}}));
  EXPECT_TRUE(model_.varOptions["title"].editable);
  EXPECT_EQ(model_.varOptions["title"].colour, "#FFDAB9");
  EXPECT_FALSE(model_.varOptions["author"].editable);
  EXPECT_EQ(model_.varOptions["author"].colour, std::nullopt);
  EXPECT_EQ(model_.getvar("title"), "T");

  // Empties the record of the first load, or the next comparison would find two entries.
  model_.locks.clear();
  loadText("[paper]\nmargins = 16\n", {.updatebklist = false, .lock = true, .clearvars = false});
  EXPECT_EQ(model_.locks, (std::vector<RecordingModel::Lock>{{"s_margins", true, false}}));
}

// The first load is a full one and fills in the host's footnote callers, though the text does not
// name them. The second is an override and must not do that again, or the "*" set in between would
// be lost. The expert option, the colophon and the variable must likewise outlive it.
TEST_F(ViewConfigLoad, AnOverrideChangesOnlyWhatItNames) {
  loadText("[project]\ncolophontext = Made by us\n[vars]\ntitle = Ruth\n[texpert]\nbottomrag = 5\n");
  EXPECT_EQ(get("t_fncallers"), SettingValue("a,b,c,d,e,f"));  // the host's callers
  model_.set("t_fncallers", "*");
  loadText("[paper]\nmargins = 15\n", {.updatebklist = false, .lock = true, .clearvars = false});
  EXPECT_EQ(get("s_margins"), SettingValue("15"));
  EXPECT_EQ(get("s_bottomrag"), SettingValue("5"));
  EXPECT_EQ(get("t_fncallers"), SettingValue("*"));
  EXPECT_EQ(get("txbf_colophon"), SettingValue("Made by us"));
  EXPECT_EQ(model_.getvar("title"), "Ruth");
}

// Only keys of the chosen category are taken: paper/margins is in "layout" and changes to 20,
// project/booklist is in "meta" and stays RUT. The [vars] section is not taken either, so the
// title stays Ruth.
TEST_F(ViewConfigLoad, KeepsWhatAnImportDoesNotTake) {
  model_.setvar("title", "Ruth");
  model_.set("ecb_booklist", "RUT");
  loadText("[paper]\nmargins = 20\n[project]\nbooklist = JON\n[vars]\ntitle = Jonah\n",
           {.updatebklist = false, .categories = std::set<std::string, std::less<>>{"layout"}});
  EXPECT_EQ(get("s_margins"), SettingValue("20"));
  EXPECT_EQ(get("ecb_booklist"), SettingValue("RUT"));
  EXPECT_EQ(model_.getvar("title"), "Ruth");
}

// The same text is loaded twice. With updatebklist off the book list keeps RUT; with the default
// options it becomes JON, which shows that the flag made the difference.
TEST_F(ViewConfigLoad, LeavesTheBookScopeAloneWhenAsked) {
  model_.set("ecb_booklist", "RUT");
  loadText("[project]\nbooklist = JON\n", {.updatebklist = false});
  EXPECT_EQ(get("ecb_booklist"), SettingValue("RUT"));
  loadText("[project]\nbooklist = JON\n");
  EXPECT_EQ(get("ecb_booklist"), SettingValue("JON"));
}

// The text sets two import keys, yet the list is refreshed once: setting the project triggers the
// refresh, and the configuration name adds no second one.
TEST_F(ViewConfigLoad, RunsTheOperationOfAnActiveKey) {
  loadText("[import]\nproject = WEBL\nconfig = Draft\n");
  EXPECT_EQ(model_.importListRefreshes, 1);
  EXPECT_EQ(get("fcb_impProject"), SettingValue("WEBL"));
}

// Expert options follow stricter rules than ordinary settings. An unreadable value puts back the
// default and not the previous value, so "lots" turns 1.5 into 3, and an option the text leaves
// out, like bookstartpage, gets its default too.
TEST_F(ViewConfigLoad, SetsExpertOptionsAndTheirDefaults) {
  loadText("[texpert]\nbottomrag = 1.5\nshowadjpoints = TRUE\n");
  EXPECT_EQ(get("s_bottomrag"), SettingValue("1.5"));
  EXPECT_EQ(get("c_showadjpoints"), SettingValue(true));
  EXPECT_EQ(get("fcb_bookstartpage"), SettingValue("page"));
  loadText("[texpert]\nbottomrag = lots\nshowadjpoints = yes\n");  // not a number; "yes" is no true word here
  EXPECT_EQ(get("s_bottomrag"), SettingValue("3"));
  EXPECT_EQ(get("c_showadjpoints"), SettingValue(false));
}

// ---- building ----

using ViewConfigCreate = ViewConfig;

// The active key import/project leads, the other keyed sections follow in alphabetical order, and
// [vars] and [texpert] close the file. Option names come out in lower case, so updatePDF is
// written as updatepdf. A false boolean is still a value and is written, unlike an empty text.
TEST_F(ViewConfigCreate, WritesTheStoreInKeyOrderWithTheActiveKeyFirst) {
  model_.set("fcb_impProject", "WEBL");
  model_.set("s_margins", 12.5);
  model_.set("c_updatePDF", true);
  model_.set("c_coverSeparatePDF", false);
  model_.set("ecb_hdrleft", "-empty-");
  model_.set("t_fncallers", "a,b,c,d,e,f");  // the host's: not written
  model_.set("t_xrcallers", "");             // empty: not written
  model_.setvar("title", "Ruth");
  model_.set("s_bottomrag", 3);         // the default: not written
  model_.set("c_showadjpoints", true);  // written "true"
  // This key has no widget, and its value does not appear in the expected text.
  model_.set("L_", "x");
  IniDocument config = model_.createConfig();
  EXPECT_EQ(config.write(),
            "[import]\nproject = WEBL\n\n"
            "[config]\ngitversion = " +
                std::string(GitVersionStr) +
                "\nname = Default\nupdatepdf = true\nversion = 3.01\n\n"
                "[cover]\nmakeseparatepdf = false\n\n"
                // initial values the test's keys hold
                "[document]\nifshowchapternums = true\n\n"
                "[header]\nhdrleft = -empty-\n\n"
                "[paper]\nmargins = 12.5\npagesize = 148mm, 210mm (A5)\n\n"
                "[project]\nid = WEBT\n\n"
                "[vars]\ntitle = Ruth\n\n"
                "[texpert]\nshowadjpoints = true\n\n");
}

// Building the configuration also changes the model: the clear password in the setting is replaced
// by its digest. A second build must recognise the digest and leave it, since digesting it again
// would give a text that "hunter2" no longer matches.
TEST_F(ViewConfigCreate, NeverWritesALockPasswordInClear) {
  model_.set("t_invisiblePassword", "hunter2");
  IniDocument config = model_.createConfig();
  std::string pwd = *config.get("config", "pwd");
  EXPECT_TRUE(configLockMatches(pwd, "hunter2"));
  EXPECT_EQ(get("t_invisiblePassword"), SettingValue(pwd));
  EXPECT_EQ(*model_.createConfig().get("config", "pwd"), pwd);  // a digest stays as it is
}

TEST_F(ViewConfigCreate, WritesPathsWithVariablesAndFontsAsTheirText) {
  // One path lies inside the project and one outside: the first is written relative to ${prjdir},
  // so that it still holds when the project moves, the second as it stands. The two are joined by
  // a line break.
  model_.setPathField("FrontPDFs", std::vector<Path>{Path((prjdir_ / "a.pdf").string()), Path("/tmp/b.pdf")});
  model_.set("bl_fontR", FontRef("Noto Serif"));
  IniDocument config = model_.createConfig();
  EXPECT_EQ(config.get("project", "frontincludes"), "${prjdir}/a.pdf\n/tmp/b.pdf");
  EXPECT_EQ(config.get("document", "fontregular"), FontRef("Noto Serif").asConfig());
}

TEST_F(ViewConfigCreate, WritesAMultiLineTextAsAContinuedValue) {
  model_.set("txbf_colophon", "a\n  b");
  model_.writeConfig();
  // The writer puts a tab before the second line to mark it as a continuation, in front of the two
  // blanks the text had.
  EXPECT_NE(readCfg().find("colophontext = a\n\t  b\n"), std::string::npos);
  // Emptied so that the value checked below must have come from the file.
  model_.set("txbf_colophon", "");
  model_.readConfig();
  EXPECT_EQ(get("txbf_colophon"), SettingValue("a\nb"));  // leading blanks of further lines are not kept
}

// Inside a continued value, a line that begins with "#" or ";" is text and not a comment. If it
// were read as a comment, two of these three lines would vanish on reading.
TEST_F(ViewConfigCreate, ColophonLinesThatLookLikeCommentsReadBack) {
  const std::string colophon = "Printed 2024\n# for the society\n; second printing";
  model_.set("txbf_colophon", colophon);
  model_.writeConfig();
  model_.set("txbf_colophon", "");
  model_.readConfig();
  EXPECT_EQ(get("txbf_colophon"), SettingValue(colophon));
}

// A variable whose name a configuration file cannot hold as an option is
// refused with a message; the others are written and read back.
TEST_F(ViewConfigCreate, RefusesVariableNamesTheFileCannotHold) {
  // Each name would be read back as something else: "a:b" would end at the colon, and "[x]" would
  // look like a section heading. A name of blanks alone counts as empty.
  const struct {
    std::string name, why;
  } refused[] = {
      {"a:b", "it holds \"=\" or \":\""},
      {"x=y", "it holds \"=\" or \":\""},
      {"[x]", "it begins with \"[\", \"#\" or \";\""},
      {"#note", "it begins with \"[\", \"#\" or \";\""},
      {" ", "it is empty"},
      {"two\nlines", "it holds a line break"},
  };
  model_.setvar("title", "Ruth");
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    // The message is compared whole, so the previous row's text has to go first.
    out_.str("");
    model_.setvar(r.name, "value");
    EXPECT_EQ(out_.str(), "The variable is not set\nThe name \"" + r.name +
                              "\" cannot be kept in a configuration file: " + r.why + ".\n");
  }
  // The refused names were not stored at all, so a later save has nothing to leave out.
  EXPECT_EQ(model_.allvars(), std::vector<std::string>{"title"});
  model_.writeConfig();
  IniDocument saved = IniDocument::parse(readCfg());
  EXPECT_EQ(saved.options("vars"), std::vector<std::string>{"title"});
  // Had "[x]" been written as an option line, it could have opened a section x.
  EXPECT_FALSE(saved.has_section("x"));
}

// ---- writing ----

using ViewConfigWrite = ViewConfig;

// A password in the setting locks the configuration. The plain write answers false and leaves the
// file unchanged to the byte; the second argument forces it. The nullopt stands for the current
// configuration's name.
TEST_F(ViewConfigWrite, WritesALockedConfigurationOnlyWhenForced) {
  writeCfg("[paper]\nmargins = 10\n");
  model_.set("t_invisiblePassword", configLockDigest("pw"));
  model_.set("s_margins", 20);
  EXPECT_TRUE(model_.configLocked());
  EXPECT_FALSE(model_.writeConfig());
  EXPECT_EQ(readCfg(), "[paper]\nmargins = 10\n");
  EXPECT_TRUE(model_.writeConfig(std::nullopt, true));
  EXPECT_NE(readCfg().find("margins = 20"), std::string::npos);
}

TEST_F(ViewConfigWrite, KeepsWhatTheStoreDoesNotProduce) {
  // The appended sections may not occur in the fixture already, since a section that occurs twice
  // makes the file unreadable.
  writeCfg(testsupport::readFile(testsupport::fixturesDir() / "configs" / "v3.05.cfg") +
           "[fontregular]\nname = Imaginary Sans\n\n"
           "[texpert]\nbottomrag = 5\nnewexpert = 2\n\n"
           "[diglot_R]\nprojectid = WEBL\n\n"
           "[vars]\nold = gone\n");
  model_.readConfig();
  model_.set("s_bottomrag", 3);  // back to its default: dropped
  // Empties the variables after the read, so the store produces none. The old [vars] section must
  // then go, and not be kept as something the store does not know.
  model_.clearvars();
  model_.writeConfig();
  IniDocument saved = IniDocument::parse(readCfg());
  EXPECT_EQ(saved.get("paper", "margins"), "14");
  // Options and sections that no key covers are carried over from the file on disk. This differs
  // from bottomrag below, which is known and equals its default, and so is dropped.
  EXPECT_EQ(saved.get("paper", "newoption"), "kept");
  EXPECT_EQ(saved.get("future", "setting"), "also kept");
  EXPECT_EQ(saved.get("texpert", "newexpert"), "2");
  EXPECT_EQ(saved.get("texpert", "bottomrag"), std::nullopt);
  EXPECT_EQ(saved.get("diglot_R", "projectid"), "WEBL");  // columns not loaded: kept
  EXPECT_FALSE(saved.has_section("fontregular"));         // now in document/fontregular
  EXPECT_FALSE(saved.has_section("vars"));
  // The file is newer than the 3.01 this program writes, and saving does not lower its version.
  EXPECT_EQ(saved.get("config", "version"), "3.05");
}

// Lists the folder after the save: the configuration file must be its only entry, with no working
// or backup copy beside it.
TEST_F(ViewConfigWrite, ReplacesTheFileWhole) {
  writeCfg("[paper]\nmargins = 10\n");
  model_.set("s_margins", 11);
  model_.writeConfig();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cfgdir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"vellumix.cfg"});
}

// The file is replaced and not rewritten in place, so its permissions have to be carried over to
// the new one. Otherwise a file only its owner may read could become readable by others after a
// save.
TEST_F(ViewConfigWrite, KeepsTheFilesMode) {
  writeCfg("[paper]\nmargins = 10\n");
  fs::permissions(cfgdir() / "vellumix.cfg", fs::perms::owner_read | fs::perms::owner_write);
  model_.set("t_invisiblePassword", configLockDigest("pw"));
  EXPECT_TRUE(model_.writeConfig(std::nullopt, true));
  EXPECT_EQ(fs::status(cfgdir() / "vellumix.cfg").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ViewConfigWrite, RefusesToReplaceAFileItCannotRead) {
  writeCfg("[paper]\nmargins = 10\nmargins = 11\n");
  model_.set("s_margins", 12);
  EXPECT_FALSE(model_.writeConfig());
  EXPECT_EQ(readCfg(), "[paper]\nmargins = 10\nmargins = 11\n");
  EXPECT_EQ(out_.str(), "The configuration was not saved\n" + (cfgdir() / "vellumix.cfg").string() +
                            ", line 3: option margins occurs twice in section [paper]\n"
                            "Saving would lose what the file holds: mend it or remove it, then save again.\n");
}

// The flag asks for a single writing of unique.id: without it no such file appears, and the save
// that honours it clears it. The same save shows that a configuration name given to writeConfig
// gets its own folder.
TEST_F(ViewConfigWrite, WritesTheProjectsUniqueIdWhenAsked) {
  model_.writeConfig();
  EXPECT_FALSE(fs::exists(prjdir_ / "unique.id"));
  model_.triggervcs = true;
  model_.writeConfig("Proof");
  EXPECT_TRUE(fs::exists(cfgdir("Proof") / "vellumix.cfg"));
  EXPECT_FALSE(model_.triggervcs);
  // Anchored at both ends, so the file may hold nothing beside the identifier: a date, a time and
  // six digits of a second's fraction.
  static const markweft::Regex form(R"(^vellumix-\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}$)");
  std::string id = testsupport::readFile(prjdir_ / "unique.id");
  EXPECT_TRUE(form.search(id).has_value()) << id;
}

// ---- reading ----

using ViewConfigRead = ViewConfig;

// Three different lacks give the same answer: an unknown configuration name, a missing file, and
// no open project. Callers can therefore test for -1 without asking about the project first.
TEST_F(ViewConfigRead, AnswersMinusOneWithoutAFile) {
  EXPECT_EQ(model_.readConfig("Nothing"), -1);
  fs::remove(cfgdir() / "vellumix.cfg");
  EXPECT_EQ(model_.readConfig(), -1);
  model_.project.reset();
  EXPECT_EQ(model_.readConfig(), -1);
}

// The cases rely on the copied project already having its Default folder, because neither
// create_directory nor create_symlink makes missing parents. The link targets are relative and
// resolve from that folder.
TEST_F(ViewConfigRead, RefusesAConfigurationThatIsNoFileWithItsReason) {
  const fs::path file = cfgdir() / "vellumix.cfg";
  const struct {
    const char* note;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(file); }, "a folder, not a file"},
      {"a link to itself", [&] { fs::create_symlink("vellumix.cfg", file); }, "Too many levels of symbolic links"},
      {"a link to nothing", [&] { fs::create_symlink("gone.cfg", file); }, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Clears what the previous case made. A symbolic link is removed itself and not followed, so
    // the looping link does no harm here.
    fs::remove_all(file);
    c.make();
    out_.str("");
    EXPECT_EQ(model_.readConfig(), -1);
    const std::string why = file.string() + ": " + c.reason;
    EXPECT_EQ(model_.configError, why);  // the print stops on it
    EXPECT_EQ(out_.str(), "The configuration cannot be opened\n" + why + "\n");
  }
}

// A broken main file gives -1 and leaves the settings alone, so s_margins stays 7. A broken
// override file does not stop the reading: the answer is a version, and configError alone tells
// the caller about it.
TEST_F(ViewConfigRead, ReportsAFileThatBreaksTheRules) {
  writeCfg("[paper]\nmargins = 10\n[paper]\nmargins = 12\n");
  model_.set("s_margins", 7);
  EXPECT_EQ(model_.readConfig(), -1);
  EXPECT_EQ(get("s_margins"), SettingValue("7"));
  const std::string why = (cfgdir() / "vellumix.cfg").string() + ", line 3: section [paper] occurs twice";
  EXPECT_EQ(out_.str(), "The configuration cannot be opened\n" + why + "\n");
  EXPECT_EQ(model_.configError, why);  // kept for the caller, who may stop
  // An override file that breaks the rules is kept the same way; a good read
  // forgets the error.
  writeCfg("[paper]\nmargins = 10\n");
  testsupport::writeFile(cfgdir() / "vellumix_override.cfg", "[paper]\nmargins\n");
  EXPECT_GE(model_.readConfig(), 0);
  EXPECT_EQ(model_.configError, (cfgdir() / "vellumix_override.cfg").string() +
                                    ", line 2: not a section, an option or a comment");
  // With the broken file gone, the next read must start with a clear error and find no new one.
  fs::remove(cfgdir() / "vellumix_override.cfg");
  EXPECT_GE(model_.readConfig(), 0);
  EXPECT_FALSE(model_.configError);
}

// A version that cannot be parsed counts as the current one, so the answer is 3.01 and no upgrade
// step runs on the file.
TEST_F(ViewConfigRead, OpensAFileWhoseVersionIsNoNumber) {
  writeCfg("[config]\nversion = 2.x\n[paper]\nmargins = 10\n");
  EXPECT_EQ(model_.readConfig(), 3.01);
  EXPECT_EQ(get("s_margins"), SettingValue("10"));
  EXPECT_EQ(out_.str(), "The configuration's version is not a number\n" + cfgdir().string() +
                            ": [config] version \"2.x\" is not a number; the file was read as a file of the "
                            "current version, without upgrading it.\n");
}

// The cases differ in what is wrong: the option, nothing similar at all, the section, a right
// option in the wrong section, and both names. A suggestion names the section only when it differs
// from the one in the file. Any name is allowed under [vars], so "anything" draws no message.
TEST_F(ViewConfigRead, NamesEachLineThatSetsNothingWithWhatWasMeant) {
  writeCfg(
      "[paper]\nmargins = 10\nmargns = 11\nzzzzzz = 1\n"
      "[papr]\npagesize = A4\n"
      "[document]\nmargins = 9\n"
      "[docment]\nfontregulr = X\n"
      "[texpert]\nbottomrag = 2\nbotomrag = 2\n"
      "[vars]\nanything = 1\n");
  // A version of 0 or more means the file was read; the messages would mean nothing after a failed
  // read.
  ASSERT_GE(model_.readConfig(), 0);
  EXPECT_EQ(get("s_margins"), SettingValue("10"));  // the rest is read, the lines stay ignored
  const std::string file = (cfgdir() / "vellumix.cfg").string();
  EXPECT_EQ(out_.str(),
            "Status: " + file + ", line 3: [paper] margns: no such setting; did you mean margins?\n"
            "Status: " + file + ", line 4: [paper] zzzzzz: no such setting\n"
            "Status: " + file + ", line 6: [papr] pagesize: no such setting; did you mean [paper] pagesize?\n"
            "Status: " + file + ", line 8: [document] margins: no such setting; did you mean [paper] margins?\n"
            "Status: " + file + ", line 10: [docment] fontregulr: no such setting; did you mean [document] fontregular?\n"
            "Status: " + file + ", line 13: [texpert] botomrag: no such setting; did you mean bottomrag?\n");
}

// The three files are laid over one another in a fixed order: margins goes from 10 to 11 to 12,
// while pagesize goes from A5 to A4 and stays there, as the last file does not name it.
TEST_F(ViewConfigRead, LaysBothOverrideFilesOverTheConfiguration) {
  writeCfg("[paper]\nmargins = 10\npagesize = A5\n");
  testsupport::writeFile(cfgdir() / "vellumix_override.cfg", "[paper]\nmargins = 11\npagesize = A4\n");
  testsupport::writeFile(cfgdir().parent_path() / "vellumix_project.cfg", "[paper]\nmargins = 12\n");
  model_.readConfig();
  EXPECT_EQ(get("s_margins"), SettingValue("12"));  // the project-wide file wins
  EXPECT_EQ(get("ecb_pagesize"), SettingValue("A4"));
  // The flag is down again once the overrides are in, so later changes are not taken for part of a
  // load.
  EXPECT_FALSE(model_.loadingConfig);
}

TEST_F(ViewConfigRead, ChoosesTheProjectsFirstBookWhenTheFileNamesNone) {
  const struct {
    std::string file, want;
  } cases[] = {
      {"[paper]\nmargins = 10\n", "RUT"},  // WEBT holds RUT and JON
      {"[project]\nbook = \n", "RUT"},
      {"[project]\nbook = JON\n", "JON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Without the reset, the book chosen in one case would still be set in the next and hide a
    // missing choice.
    model_.resetToInitValues();
    writeCfg(c.file);
    ASSERT_GE(model_.readConfig(), 0);
    EXPECT_EQ(get("ecb_book"), SettingValue(c.want));
  }
}

TEST_F(ViewConfigRead, GivesTheHostsFontWhenTheFileHasNone) {
  model_.readConfig();
  ASSERT_NE(get("bl_fontR").font(), nullptr);
  EXPECT_EQ(get("bl_fontR").font()->name, *model_.lmosettings->get("DefaultFont"));
  model_.lmosettings.reset();
  // Takes away the font found by the first read; it would otherwise remain, and the fallback would
  // not be tried.
  model_.set("bl_fontR", SettingValue());
  model_.readConfig();
  // The host names none: the fallback, or an installed stand-in for it.
  EXPECT_EQ(get("bl_fontR").font()->name,
            installedDefaultFont(std::string(HostFallbackFont),
                                 [](const std::string& f) { return getfontcache().get(f).has_value(); }));
}

// The setting holds the label in the interface language, the file holds it in English. The file
// can thus be opened under another language and still be understood.
TEST_F(ViewConfigRead, LoadsHeaderLabelsInTheInterfaceLanguageAndWritesThemInEnglish) {
  writeCfg("[header]\nhdrleft = Reference Range\n");
  model_.readConfig();
  EXPECT_EQ(get("ecb_hdrleft"), SettingValue(global2localhdr("Reference Range")));
  model_.writeConfig();
  EXPECT_NE(readCfg().find("hdrleft = Reference Range\n"), std::string::npos);
}

// ---- configurations of every era ----

// The program's key map, and expert options of the kinds the era files use.
ViewParts keyMapParts() {
  // Only the expert options are replaced here; unlike testParts, the key table stays the one
  // standIns brings.
  ViewParts parts = ViewParts::standIns();
  parts.expertOptions = std::make_shared<ExpertOptionTable>(std::vector<ExpertOption>{
      {"bottomrag", 3.0},
      {"showadjpoints", false},
      {"showusfmcodes", false},
      {"showhboxerrorbars", false},
      {"bookstartpage", std::string("page")},
  });
  return parts;
}

// Runs the same fixture over the full key map, so that whole configuration files of older versions
// can be opened and saved.
class ViewConfigEra : public ViewConfig {
 protected:
  ViewConfigEra() : ViewConfig(keyMapParts()) {}

  // Opens the fixture as the configuration Default; the file as saved.
  IniDocument openAndSave(const std::string& fixture) {
    // Reads, upgrades and saves in one go. The write is forced so that a fixture with a lock
    // password would be saved too, and the result is parsed from the disk, not taken from the
    // model.
    writeCfg(testsupport::readFile(testsupport::fixturesDir() / "configs" / fixture));
    version_ = model_.readConfig();
    model_.writeConfig(std::nullopt, true);
    return IniDocument::parse(readCfg());
  }
  // What readConfig answered: the version the file had before the upgrade, not the one it is saved
  // with.
  double version_ = 0;
};

// Each row checks a few telling entries of the saved file, not its whole content. The v1.9 row
// shows both sides of an upgrade: readConfig answers 1.9, while the saved file says 3.01. A file
// without a version counts as current.
TEST_F(ViewConfigEra, EachEraOpensUpgradesAndSaves) {
  const struct {
    const char* file;
    double version;
    std::map<std::string, std::string> want;  // section/option in the saved file
  } cases[] = {
      {"v0.8.cfg",
       0.8,
       {{"document/ifshowchapternums", "false"}, {"paper/margins", "12"}, {"header/chvseparator", "period"}}},
      {"v1.5.cfg", 1.5, {{"config/name", "Default"}, {"paper/margins", "15"}}},
      {"v1.9.cfg", 1.9, {{"config/version", "3.01"}}},
      {"v2.1.cfg", 2.1, {{"texpert/bookstartpage", "multi"}, {"fancy/sectionborder", "legacy"}}},
      {"v2.2.cfg",
       2.2,
       {{"header/chvseparator", "colon"},
        {"project/colophontext", "\\zcopyright{} \\zimagecopyrights{}\n\\zlicense"},
        {"snippets/diglot", "true"},
        {"document/diglotlayout", "RL"},
        {"diglot_R/projectid", "WEBL"},  // the columns, loaded and written again
        {"diglot_R/fraction", "40"},
        {"diglot_L/captions", "true"}}},
      {"v3.0.cfg", 3.0, {{"texpert/vhyphenmode", "bottom"}}},
      {"noversion.cfg", 3.01, {{"document/ifomitchapternum", "True"}, {"config/version", "3.01"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    IniDocument saved = openAndSave(c.file);
    EXPECT_EQ(version_, c.version);
    for (const auto& [key, value] : c.want) {
      auto [section, option] = splitConfigKey(key);
      // get answers an optional, so a missing option fails the comparison and does not crash the
      // test.
      EXPECT_EQ(saved.get(section, option), value) << key;
    }
  }
}

// Two saves are needed here. The first still has the columns in the model; after the read with the
// diglot off the model holds none, so the second save can keep diglot_R and diglot_L only by
// carrying them over from the file.
TEST_F(ViewConfigEra, KeepsTheColumnsOfADiglotThatIsSwitchedOff) {
  openAndSave("v2.2.cfg");
  ASSERT_EQ(model_.polyglots.keys(), (std::vector<std::string>{"R", "L"}));  // in file order
  EXPECT_EQ(model_.polyglots.get("R").value()->prj, "WEBL");
  model_.set("c_diglot", false);
  model_.writeConfig();
  model_.readConfig();
  EXPECT_TRUE(model_.polyglots.empty());
  model_.writeConfig();
  IniDocument saved = IniDocument::parse(readCfg());
  EXPECT_EQ(saved.get("snippets", "diglot"), "false");
  EXPECT_EQ(saved.get("diglot_R", "projectid"), "WEBL");
  EXPECT_EQ(saved.get("diglot_L", "fraction"), "60");
}

// readConfig itself rewrites the file, with no call of writeConfig. The first read answers 2.0,
// the file's own version; the rewritten file says 3.01, so the second read finds nothing to
// upgrade and leaves it the same to the byte.
TEST_F(ViewConfigEra, APasswordInClearIsRewrittenAtOnceAsADigest) {
  writeCfg(testsupport::readFile(testsupport::fixturesDir() / "configs" / "v2.0.cfg"));
  testsupport::LogLevelScope levels("vellumix", markweft::loglevel::DEBUG);
  // Captures down to debug level, because the clear password must not show up in the most detailed
  // messages either.
  testsupport::LogCapture log(markweft::loglevel::DEBUG);
  EXPECT_EQ(model_.readConfig(), 2.0);
  std::string file = readCfg();
  EXPECT_EQ(file.find("secret"), std::string::npos);
  std::string pwd = *IniDocument::parse(file).get("config", "pwd");
  EXPECT_TRUE(configLockMatches(pwd, "secret"));
  EXPECT_TRUE(model_.configLocked());
  for (const auto& m : log.messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
  EXPECT_EQ(out_.str().find("secret"), std::string::npos);

  EXPECT_EQ(model_.readConfig(), 3.01);  // opening it again changes nothing
  EXPECT_EQ(readCfg(), file);
}

TEST_F(ViewConfigEra, CompatibilitySettingsAreSwitchedOffWithAWarning) {
  writeCfg(testsupport::readFile(testsupport::fixturesDir() / "configs" / "v1.96.cfg"));
  model_.readConfig();
  // Only the start of the message is compared: its title and the two settings that were on.
  EXPECT_TRUE(
      out_.str().starts_with("Warning: Compatibility Settings Changed\nWe noticed the following setting(s) "
                             "were turned ON:\n   * Legacy 1/14 LineSpacing\n   * Use glyph metrics\n"))
      << out_.str();
  IniDocument saved = IniDocument::parse(readCfg());  // written back at once
  EXPECT_EQ(saved.get("paragraph", "linespacebase"), "false");
  EXPECT_EQ(saved.get("config", "version"), "3.01");
}

// Nothing saves the upgraded configuration here, so the file stays at 2.1 and each of the three
// reads runs the upgrade again. The step must therefore notice that the rule is already in
// changes.txt and not append it a second time.
TEST_F(ViewConfigEra, TheChangesRuleIsAddedOnceHoweverOftenAnUnsavedFileOpens) {
  writeCfg(testsupport::readFile(testsupport::fixturesDir() / "configs" / "v2.1.cfg"));
  std::string rules = testsupport::readFile(testsupport::fixturesDir() / "configs" / "changes-2.1.txt");
  testsupport::writeFile(cfgdir() / "changes.txt", rules);
  for (int i = 0; i < 3; ++i) model_.readConfig();
  EXPECT_EQ(testsupport::readFile(cfgdir() / "changes.txt"), rules + std::string(underscoreMarkerRule) + "\n");
}

// ---- bringing the styles forward ----

// Two sheets of marker -> key (lower case) -> text.
class SheetStyles : public StyleModel {
 public:
  using Sheet = std::map<std::string, std::map<std::string, std::string>>;
  // own lies over base: reading looks in own first, writing goes to own, and removing a value
  // clears it from both. Markers may occur in either sheet or in both.
  Sheet base, own;
  std::vector<std::string> unmappedKeys;  // keys set without the input conversion

  // Loading, merging and writing sheets do nothing here, because the tests fill base and own
  // directly.
  void reset(const std::optional<fs::path>&) override {}
  void load(const std::vector<fs::path>&) override {}
  void merge(const StyleModel&, const StyleModel&) override {}
  void output_diffile(std::ostream&, bool) override {}
  void loadfh(std::istream&) override {}
  std::set<std::string> allValueKeys(std::string_view) const override { return {}; }
  void addMarker(const std::string&, const std::string&) override {}
  void mergein(const StyleModel&, const StyleMergeInOptions&) override {}
  std::unique_ptr<StyleModel> clone() const override { return std::make_unique<SheetStyles>(*this); }
  // The set removes markers that occur in both sheets and sorts the rest, which the tests rely on
  // when they compare the list.
  std::vector<std::string> allStyles() const override {
    std::set<std::string> all;
    for (const auto* sheet : {&base, &own})
      for (const auto& [m, rec] : *sheet) all.insert(m);
    return {all.begin(), all.end()};
  }
  // Markers of the own sheet only, unlike allStyles.
  std::vector<std::string> sheetMarkers() const override {
    std::vector<std::string> markers;
    for (const auto& [m, rec] : own) markers.push_back(m);
    return markers;
  }
  // Looks the key up in lower case, so "FontSize" finds "fontsize". A marker that own holds
  // without this key falls through to base, and a key found in neither gives an empty value. A
  // font size is answered as a share of 12: "9" gives 0.75. Its text must therefore be a number.
  SettingValue getval(std::string_view marker, std::string_view key) const override {
    std::string k = markweft::lowerAscii(key);
    for (const auto* sheet : {&own, &base}) {
      auto m = sheet->find(std::string(marker));
      if (m == sheet->end() || !m->second.contains(k)) continue;
      const std::string& v = m->second.at(k);
      if (k == "fontsize") return *markweft::parseFloat(v) / 12;
      return v;
    }
    return {};
  }
  // An empty value removes the key from both sheets, since one left in base would show through on
  // the next getval. Other values go to own and leave base as it was. The key is noted whenever
  // mapin is false, for removals too.
  void setval(std::string_view marker, std::string_view key, const SettingValue& val, bool mapin) override {
    std::string k = markweft::lowerAscii(key);
    if (!mapin) unmappedKeys.push_back(k);
    if (val.isNone()) {
      for (auto* sheet : {&own, &base})
        if (sheet->contains(std::string(marker))) (*sheet)[std::string(marker)].erase(k);
    } else {
      own[std::string(marker)][k] = settingText(val);
    }
  }
  // Renames the marker in each sheet that has it, moving its whole record without copying. If the
  // new name is already taken in that sheet, the record there stays and the moved one is dropped.
  void moveMarker(std::string_view from, const std::string& to) override {
    for (auto* sheet : {&base, &own}) {
      auto node = sheet->extract(std::string(from));
      if (!node.empty()) {
        node.key() = to;
        sheet->insert(std::move(node));
      }
    }
  }
};

class ViewConfigStyles : public ViewConfig {
 protected:
  // The plain pointer is taken before the model receives ownership of the sheets, since the
  // unique_ptr is empty after the move.
  ViewConfigStyles() {
    auto sheets = std::make_unique<SheetStyles>();
    styles_ = sheets.get();
    // The first credit marker stands in both sheets, so a rename that reached only one of them
    // would be noticed.
    styles_->base = {{"p", {{"justification", "Left"}}},
                     {"q", {{"justification", "Right"}}},
                     {"fk", {{"fontsize", "9"}}},
                     {"x", {{"noteblendinto", "f"}}},
                     {"x-credit:box=t1|fig", {{"fontsize", "6"}}},
                     {"x-credit:box=t2", {}},
                     {"x-credit:plain", {}}};
    styles_->own = {{"x-credit:box=t1|fig", {{"bold", "-"}}}};
    model_.styleEditor = std::move(sheets);
  }
  // Not owned: it stays good only as long as the model keeps this style editor.
  SheetStyles* styles_;
};

// Both directions are checked, because replacing Left by Right and then Right by Left would leave
// the two markers alike.
TEST_F(ViewConfigStyles, SwapsJustificationOfRightToLeftConfigurationsBefore1601) {
  model_.set("fcb_textDirection", "rtl");
  model_.updateStyles(1.5);
  EXPECT_EQ(settingText(styles_->getval("p", "Justification")), "Right");
  EXPECT_EQ(settingText(styles_->getval("q", "Justification")), "Left");
  EXPECT_EQ(styles_->getval("fk", "FontSize"), SettingValue(0.75));  // the later steps do not run
  EXPECT_TRUE(styles_->own.contains("x-credit:box=t1|fig"));
  EXPECT_TRUE(styles_->getval("x", "NoteBlendInto").isNone());  // r_xrpos is not "blend"
}

// The note marker's size of 9 reads as 9 / 12 = 0.75 and becomes its scale. The recorded keys show
// the order, size removed first and scale set after, and that both calls skip the input
// conversion.
TEST_F(ViewConfigStyles, TurnsNoteFontSizesIntoScalesBefore1602) {
  model_.updateStyles(1.601);
  EXPECT_TRUE(styles_->getval("fk", "FontSize").isNone());
  EXPECT_EQ(settingText(styles_->getval("fk", "FontScale")), "0.75");
  EXPECT_EQ(styles_->unmappedKeys, (std::vector<std::string>{"fontsize", "fontscale"}));
}

// The name after "box=" moves to the front and a part such as "|fig" is dropped:
// "x-credit:box=t1|fig" becomes "t1|x-credit". Without a box the whole old name is kept in front,
// as in "x-credit:plain|x-credit". The plain marker x is untouched.
TEST_F(ViewConfigStyles, RenamesCreditMarkersBefore211) {
  model_.updateStyles(2.1);
  EXPECT_EQ(styles_->allStyles(),
            (std::vector<std::string>{"fk", "p", "q", "t1|x-credit", "t2|x-credit", "x", "x-credit:plain|x-credit"}));
  EXPECT_EQ(styles_->own.at("t1|x-credit").at("bold"), "-");
  EXPECT_EQ(styles_->base.at("t1|x-credit").at("fontsize"), "6");
}

// Only Left becomes LeftBal; Right stays. The blending follows r_xrpos and not the version: with
// 3.01, where no older step applies, switching it to "page" still removes the value from x.
TEST_F(ViewConfigStyles, BalancesLeftJustificationBefore216AndBlendsCrossReferences) {
  model_.set("r_xrpos", "blend");
  model_.updateStyles(2.12);
  EXPECT_EQ(settingText(styles_->getval("p", "Justification")), "LeftBal");
  EXPECT_EQ(settingText(styles_->getval("q", "Justification")), "Right");
  EXPECT_EQ(settingText(styles_->getval("x", "NoteBlendInto")), "f");
  model_.set("r_xrpos", "page");
  model_.updateStyles(3.01);
  EXPECT_TRUE(styles_->getval("x", "NoteBlendInto").isNone());
}

// -1 is what readConfig answers when it read nothing. As a number it lies below each version
// limit, so it has to be caught first, or the upgrade steps would run on styles without a
// configuration. An entry for x in own would show that the blending had run.
TEST_F(ViewConfigStyles, DoesNothingWithoutAConfiguration) {
  model_.set("r_xrpos", "blend");
  model_.updateStyles(-1);
  EXPECT_TRUE(styles_->own.contains("x-credit:box=t1|fig"));
  EXPECT_FALSE(styles_->own.contains("x"));
}

}  // namespace
}  // namespace vellumix
