// Bundles, the sample project and image sets in the window: a bundle's
// proposed id avoids taken ones and the bundle becomes the open project, a
// faulty one is reported and the previous project stays, the sample
// project installs and prints, image sets install from a file and from a
// loopback server, terms refused remove the set, and the no-internet choice
// stops the download.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>
#include <utility>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/httpstesting.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/gui/piclistview.h"
#include "vellumix/editors/gui/thumbnaildialog.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/picselect.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/joblock.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

fs::path bundleFixture(const std::string& name) { return testsupport::fixturesDir() / "bundle" / name; }

class WindowBundles : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = fixtures::openFixtureWindow(out_, withPrintJob(withJob()));
    v().answerFileChooser = [this](const FileChooserRequest&) { return answer_; };
    v().answerDialog = [this](std::string_view) {
      if (fillDialog_) fillDialog_();
      return response_;
    };
  }
  GtkViewModel& v() { return *w_.view; }
  fs::path tree() const { return w_.tree->path(); }
  std::string text(std::string_view id) { return settingText(v().ui().get(id, std::string())); }
  fs::path zipOf(const std::string& name, std::vector<std::pair<std::string, std::string>> members,
                 const std::optional<fs::path>& folder = std::nullopt) {
    if (folder)
      for (const auto& e : fs::recursive_directory_iterator(*folder))
        if (e.is_regular_file())
          members.emplace_back(e.path().lexically_relative(*folder).generic_string(), testsupport::readFile(e.path()));
    ZipWriter zw(tree() / name);
    for (const auto& [n, d] : members) zw.add(n, d);
    zw.close();
    return tree() / name;
  }
  std::vector<std::string> storeIds(std::string_view store) {
    std::vector<std::string> out;
    GtkTreeModel* m = GTK_TREE_MODEL(v().object(store));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* id = nullptr;
      gtk_tree_model_get(m, &it, 0, &id, -1);
      out.emplace_back(id ? id : "");
      g_free(id);
    }
    return out;
  }

  std::ostringstream out_;
  fixtures::FixtureWindow w_;
  std::optional<std::vector<fs::path>> answer_;
  int response_ = GTK_RESPONSE_OK;
  std::function<void()> fillDialog_;
};

TEST_F(WindowBundles, ABundleBecomesTheOpenProject) {
  // A project of the proposed id exists already.
  fs::copy(tree() / "WEBT", tree() / "enXYZ", fs::copy_options::recursive);
  v().prjTree->addProject("enXYZ", (tree() / "enXYZ").string());
  fs::path zip = zipOf("dbl.zip", {}, bundleFixture("dbl"));
  answer_ = std::vector<fs::path>{zip};
  v().onLocateDBLbundleClicked({});
  EXPECT_EQ(text("lb_DBLbundleFilename"), "dbl.zip");
  EXPECT_EQ(text("t_DBLprojName"), "enXYZ1");
  guitesting::screenshot(GTK_WIDGET(v().object("dlg_DBLbundle")), "dbl_bundle_dialog");

  std::optional<bool> done = v().onImportProject();
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(*done);
  ASSERT_TRUE(v().project);
  EXPECT_EQ(v().project->prjid, "enXYZ1");
  EXPECT_TRUE(fs::exists(tree() / "_Vellumix" / "enXYZ1" / "41MATenXYZ1.USFM"));
  auto ids = storeIds("ls_projects");
  EXPECT_NE(std::find(ids.begin(), ids.end(), "enXYZ1"), ids.end());
  // Sorted without regard to case, and only once.
  v()._selectProject("enXYZ1", tree() / "_Vellumix");
  auto again = storeIds("ls_projects");
  EXPECT_EQ(std::count(again.begin(), again.end(), "enXYZ1"), 1);
}

TEST_F(WindowBundles, AFaultyBundleKeepsThePreviousProject) {
  fs::path zip = zipOf("bad.zip", {{"oldmetadata.xml", "<x/>"}});
  answer_ = std::vector<fs::path>{zip};
  v().onLocateDBLbundleClicked({});
  v().set("t_DBLprojName", std::string("NEWP"));
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  std::optional<bool> done = v().onImportProject();
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Faulty Scripture Text Bundle");
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(*done);
  EXPECT_EQ(v().project->prjid, "WEBT");
  EXPECT_FALSE(fs::exists(tree() / "_Vellumix" / "NEWP"));
  // OK without a name answers nothing; Cancel answers false.
  v().set("t_DBLprojName", std::string());
  EXPECT_FALSE(v().onImportProject().has_value());
  response_ = GTK_RESPONSE_CANCEL;
  EXPECT_EQ(v().onImportProject(), std::optional<bool>(false));
}

// The project list's last row, "Import...", runs the bundle dialog: a
// bundle installed becomes the chosen project; cancelled, the open project
// stays chosen.
TEST_F(WindowBundles, TheProjectListsImportRowImportsABundle) {
  v().initialised = true;
  auto chooseImportRow = [&] {
    GtkComboBox* combo = GTK_COMBO_BOX(v().object("fcb_project"));
    GtkTreeModel* m = gtk_combo_box_get_model(combo);
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* guid = nullptr;
      gtk_tree_model_get(m, &it, 1, &guid, -1);
      const bool importRow = guid && std::string_view(guid) == kImportRowGuid;
      g_free(guid);
      if (importRow) {
        gtk_combo_box_set_active_iter(combo, &it);
        return true;
      }
    }
    return false;
  };
  resetProjectsList(v());
  v().showProjectChoice();
  response_ = GTK_RESPONSE_CANCEL;
  ASSERT_TRUE(chooseImportRow());
  EXPECT_EQ(v().project->prjid, "WEBT");
  EXPECT_EQ(text("fcb_project"), "WEBT");

  response_ = GTK_RESPONSE_OK;
  answer_ = std::vector<fs::path>{zipOf("dbl.zip", {}, bundleFixture("dbl"))};
  fillDialog_ = [this] {
    v().onLocateDBLbundleClicked({});
    v().set("t_DBLprojName", std::string("NEWB"));
  };
  ASSERT_TRUE(chooseImportRow());
  ASSERT_TRUE(v().project);
  EXPECT_EQ(v().project->prjid, "NEWB");
  EXPECT_EQ(text("fcb_project"), "NEWB");
  // The "Import..." row stays last.
  EXPECT_EQ(storeIds("ls_projects").back(), "Import...");
}

TEST_F(WindowBundles, TheSampleProjectInstallsAndPrints) {
  // The build packs the sample project into its resources folder.
  v().downloads.resourcesDir = testsupport::binaryDir() / "bin" / "resources";
  ASSERT_TRUE(fs::exists(*v().downloads.resourcesDir / v().downloads.sampleZip));
  v().onInstallSampleClicked({});
  guitesting::pump();
  ASSERT_TRUE(v().project);
  EXPECT_EQ(v().project->prjid, "WEB");
  v().initialised = true;
  PrintJobSpec spec = testsupport::printSpec();
  v().callback = PrintCallback(spec.scriptsdir, spec.macrosdir, spec.args);
  v().set("r_book", std::string("multiple"));
  v().set("ecb_booklist", std::string("RUT JON"));
  std::vector<std::string> names = v().baseTeXPDFnames();
  ASSERT_EQ(names.size(), 1u);
  fs::path pdf = v().printPath().value().parent_path() / (names[0] + ".pdf");
  gtk_button_clicked(GTK_BUTTON(v().object("b_print")));
  guitesting::pump();
  EXPECT_TRUE(fs::exists(pdf)) << out_.str();
  EXPECT_FALSE(isLocked());
}

// An image set zip: set data, terms and one picture.
std::vector<std::pair<std::string, std::string>> imageSet(const std::string& id, bool terms = true) {
  std::vector<std::pair<std::string, std::string>> m = {
      {"illustrations.json", R"({"id": ")" + id + R"(", "sets": ["ab"], "images": {"AB00001": {"refs": ["RUT 1:1"]}}})"},
      {"lang_en.json", R"({"AB00001": {"title": "Harvest", "kwds": ["field"]}})"},
      {"images/AB00001.jpg", "not really a jpeg"}};
  if (terms) m.emplace_back("readme.txt", "Use these pictures kindly.");
  return m;
}

// tmp/alpha.zip: the members of an image set with its picture made a real
// JPEG of the colour (0xRRGGBBAA), so that it prints; false when the
// picture cannot be made.
bool writePrintableImageSet(const fs::path& tmp, unsigned colour,
                            std::vector<std::pair<std::string, std::string>> members) {
  if (!guitesting::writePicture(tmp / "tile.jpg", 240, 160, colour, "jpeg")) return false;
  for (auto& [name, bytes] : members)
    if (name == "images/AB00001.jpg") bytes = testsupport::readFile(tmp / "tile.jpg");
  ZipWriter zw(tmp / "alpha.zip");
  for (const auto& [n, d] : members) zw.add(n, d);
  zw.close();
  return true;
}

class WindowImageSets : public WindowBundles {
 protected:
  void SetUp() override {
    WindowBundles::SetUp();
    v().confirmTerms = [this](const std::string& title, const std::string& text) {
      terms_.push_back(title + "|" + text);
      return agree_;
    };
    // An installed set opens the picture picker; the user cancels it.
    v().answerImagePicker = [this](ThumbnailDialog&) {
      ++pickerRuns_;
      return static_cast<int>(GTK_RESPONSE_CANCEL);
    };
  }
  std::vector<std::string> comboTexts() {
    std::vector<std::string> out;
    for (const auto& r : v().ui().rows("ecb_artPictureSet")) out.push_back(r.text);
    return out;
  }
  void installFile(const fs::path& zip) {
    answer_ = std::vector<fs::path>{zip};
    v().onLocateImageSetClicked({});
    fillDialog_ = [this] { v().set("c_downloadImages", false); };
    v().onImageSetClicked({});
  }
  std::vector<std::string> terms_;
  bool agree_ = true;
  int pickerRuns_ = 0;
};

TEST_F(WindowImageSets, FromAFileSortedIntoTheCombo) {
  for (const char* id : {"beta", "Alpha", "gamma"}) installFile(zipOf(std::string(id) + ".zip", imageSet(id)));
  if (v().ui().exists("ecb_artPictureSet")) {
    EXPECT_EQ(comboTexts(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  }
  EXPECT_EQ(text("l_statusLine"), "Installed the downloaded Image Set: gamma");
  ASSERT_EQ(terms_.size(), 3u);
  EXPECT_EQ(terms_[0],
            "Do you agree to the terms and conditions of use?|\nImage Set: beta\n\nUse these pictures kindly.");
  EXPECT_TRUE(fs::exists(imageSetsDir() / "gamma" / "images" / "AB00001.jpg"));
  EXPECT_EQ(pickerRuns_, 3);
}

TEST_F(WindowImageSets, RefusedTermsRemoveTheSet) {
  agree_ = false;
  installFile(zipOf("delta.zip", imageSet("delta")));
  EXPECT_FALSE(fs::exists(imageSetsDir() / "delta"));
  EXPECT_EQ(text("l_statusLine"), "Image Set 'delta' removed due to not agreeing to terms and conditions of use.");
  agree_ = true;
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  installFile(zipOf("eps.zip", imageSet("eps", false)));
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Error: readme.txt not found.");
  EXPECT_FALSE(fs::exists(imageSetsDir() / "eps"));
}

TEST_F(WindowImageSets, PlainPicturesGoToTheProject) {
  installFile(zipOf("pics.zip", {{"a.PNG", "x"}, {"b.PNG", "y"}}));
  EXPECT_TRUE(terms_.empty());
  const fs::path figures = fs::path(v().project->path) / "local" / "figures";
  EXPECT_TRUE(fs::exists(figures / "a.PNG"));
  EXPECT_EQ(text("l_statusLine"), "Unzipped images to " + figures.string());
}

// A picture chosen in the picker joins the picture list at its reference,
// and Save writes it.
TEST_F(WindowImageSets, AChosenPictureJoinsThePictureListAndIsSaved) {
  installFile(zipOf("alpha.zip", imageSet("alpha")));
  v().answerImagePicker = [](ThumbnailDialog& picker) {
    picker.onTileToggled("AB00001", true);
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  v().onGetPicturesClicked({});
  auto* list = dynamic_cast<Piclist*>(v().picinfos.get());
  ASSERT_TRUE(list);
  std::vector<std::string> anchors;
  for (const Picture* p : std::as_const(*list).get_pics())
    if (p->get("src") == "AB00001.jpg") anchors.push_back(p->get("anchor"));
  EXPECT_EQ(anchors, std::vector<std::string>{"RUT 1.1"});
  v().saveCurrentConfig();
  const fs::path saved = fs::path(v().project->srcPath(v().cfgid)) / (v().project->prjid + "-" + *v().cfgid + ".piclist");
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_NE(testsupport::readFile(saved).find("AB00001.jpg"), std::string::npos) << testsupport::readFile(saved);
}

// A print from the window holds a picture, and none of its pictures was
// missing (`out`: what the window wrote, shown on failure).
void expectPrintsThePicture(GtkViewModel& v, const std::ostringstream& out) {
  fs::path pdf = fixtures::printFromWindow(v);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  RunOptions quiet;
  quiet.err = Stream::Null;
  const std::string images = checkoutput({"pdfimages", "-list", pdf.string()}, std::nullopt, quiet);
  EXPECT_NE(images.find(" image "), std::string::npos) << images << out.str();
  EXPECT_TRUE(v.missingPictures.empty());
}

// While the picker's own dialog runs: its tile clicked, then OK (Cancel
// when the tile does not show).
struct PickerClicks {
  GtkViewModel* view = nullptr;
  std::string tile;
  int tries = 0;
  bool clicked = false;
};
gboolean clickTileThenOk(gpointer data) {
  auto* c = static_cast<PickerClicks*>(data);
  GtkWidget* dlg = GTK_WIDGET(c->view->object("dlg_imagePicker"));
  if (!dlg || !gtk_widget_get_mapped(dlg)) return ++c->tries < 400 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  GtkWidget* tile = c->view->thumbnails ? c->view->thumbnails->tile(c->tile) : nullptr;
  if (!tile || !gtk_widget_get_mapped(tile)) {
    if (++c->tries < 400) return G_SOURCE_CONTINUE;
    gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  guitesting::screenshot(dlg, "image_picker_tile");
  gtk_button_clicked(GTK_BUTTON(tile));
  c->clicked = true;
  gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  return G_SOURCE_REMOVE;
}

// The first button of that name at or below `w`.
GtkWidget* buttonNamed(GtkWidget* w, std::string_view name) {
  if (GTK_IS_BUTTON(w) && name == gtk_widget_get_name(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget* found = nullptr;
  for (GList* k = kids; k && !found; k = k->next) found = buttonNamed(GTK_WIDGET(k->data), name);
  g_list_free(kids);
  return found;
}

// The user's path in the window start-up makes: the set installed at level
// 6 with the Basic page's button, the picker's own dialog run and its tile
// clicked, OK; then the Pictures page shown for the first time, Save
// clicked, pictures turned on and Ruth printed.  The picture is a row of
// the picture list, the list is written and the PDF holds the picture.
TEST(WindowImageSetsStarted, APictureChosenByItsTileIsListedSavedAndPrinted) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("imageset-user-path");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  GtkViewModel& v = *view;
  v.set("r_book", std::string("single"));
  v.set("ecb_book", std::string("RUT"));
  v.set_uiChangeLevel(6);
  guitesting::pump();

  // A set whose picture is a real JPEG, so that it prints.
  ASSERT_TRUE(writePrintableImageSet(tmp, 0x8c6a3cff, imageSet("alpha")));
  v.answerFileChooser = [&](const FileChooserRequest&) -> std::optional<std::vector<fs::path>> {
    return std::vector<fs::path>{tmp / "alpha.zip"};
  };
  v.answerDialog = [&](std::string_view) {
    gtk_button_clicked(GTK_BUTTON(v.object("btn_locateImageSet")));
    v.set("c_downloadImages", false);
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  v.confirmTerms = [](const std::string&, const std::string&) { return true; };
  PickerClicks clicks{&v, "AB00001"};
  g_timeout_add(20, clickTileThenOk, &clicks);
  GtkWidget* install = buttonNamed(GTK_WIDGET(v.object("bx_settingsFiles")), "Install an Image Set");
  ASSERT_TRUE(install);
  gtk_button_clicked(GTK_BUTTON(install));
  guitesting::pump();
  v.answerDialog = nullptr;
  ASSERT_TRUE(clicks.clicked) << "the tile did not show";

  GtkNotebook* main = GTK_NOTEBOOK(v.object("nbk_Main"));
  int pictures = -1;
  for (int i = 0; i < gtk_notebook_get_n_pages(main); ++i) {
    const char* name = gtk_buildable_get_name(GTK_BUILDABLE(gtk_notebook_get_nth_page(main, i)));
    if (name && std::string_view(name) == "tb_Pictures") pictures = i;
  }
  ASSERT_GE(pictures, 0);
  gtk_notebook_set_current_page(main, pictures);
  guitesting::pump();
  PicList* ed = v.picListView();
  ASSERT_TRUE(ed);
  std::vector<std::string> srcs;
  for (const auto& r : ed->rows()) srcs.push_back(r.src);
  EXPECT_NE(std::find(srcs.begin(), srcs.end(), "AB00001.jpg"), srcs.end());

  gtk_button_clicked(GTK_BUTTON(v.object("btn_saveConfig")));
  guitesting::pump();
  const fs::path saved = fs::path(v.project->srcPath(v.cfgid)) / (v.project->prjid + "-" + *v.cfgid + ".piclist");
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_NE(testsupport::readFile(saved).find("AB00001.jpg"), std::string::npos) << testsupport::readFile(saved);

  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.object("c_includeillustrations")), TRUE);
  guitesting::pump();
  expectPrintsThePicture(v, out);
}

// The first mapped widget of a mapped modal dialog whose accessible id is
// `id` (null while none shows).
GtkWidget* shownById(std::string_view id) {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next)
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
      GtkWidget* w = guitesting::findByAccessibleId(GTK_WIDGET(l->data), id);
      if (w && gtk_widget_get_mapped(w)) found = w;
    }
  g_list_free(tops);
  return found;
}

// The "Yes" of the message box that shows (the terms of an image set).
GtkWidget* shownYes() {
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* yes = nullptr;
  for (GList* l = tops; l && !yes; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(l->data), GTK_RESPONSE_YES);
  g_list_free(tops);
  return yes && gtk_widget_get_mapped(yes) ? yes : nullptr;
}

// The path a user takes, driven as an assistive tool drives the window:
// every control found by its accessible id and clicked by its action, the
// dialogs run by the window itself.  Level 6; "Install an Image Set...";
// the sample download unticked, the zip chosen, OK; the terms agreed; the
// picture's tile clicked, OK; the Pictures tab; Save.  The picture is a
// row of the picture list, the list is written, and Ruth prints with it.
TEST(WindowImageSetsByAssistiveTool, ATileChosenIsListedSavedAndPrinted) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("imageset-assistive");
  ASSERT_TRUE(writePrintableImageSet(tmp, 0x3c6a8cff, imageSet("alpha")));
  auto click = [](std::string_view id) {
    return [id] { return guitesting::clickAccessibly(shownById(id)); };
  };
  std::ostringstream out;
  fixtures::runStartedWindow(tmp, out, [&](GtkViewModel& v) {
    v.answerFileChooser = [&](const FileChooserRequest&) -> std::optional<std::vector<fs::path>> {
      return std::vector<fs::path>{tmp / "alpha.zip"};
    };
    v.set("r_book", std::string("single"));
    v.set("ecb_book", std::string("RUT"));
    v.set_uiChangeLevel(6);
    GtkNotebook* main = GTK_NOTEBOOK(v.object("nbk_Main"));
    auto pageOf = [&](std::string_view id) {
      for (int i = 0; i < gtk_notebook_get_n_pages(main); ++i) {
        const char* name = gtk_buildable_get_name(GTK_BUILDABLE(gtk_notebook_get_nth_page(main, i)));
        if (name && id == name) return i;
      }
      return -1;
    };
    ASSERT_TRUE(guitesting::selectTabAccessibly(GTK_WIDGET(main), pageOf("tb_Basic")));
    GtkWidget* tile = nullptr;
    std::string pickerStatus;
    guitesting::UserSteps steps({
        click("btn_installImageSet"),
        [] {
          GtkWidget* box = shownById("c_downloadImages");
          if (!box) return false;
          if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box))) guitesting::clickAccessibly(box);
          return true;
        },
        [] { return !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shownById("c_downloadImages"))); },
        click("btn_locateImageSet"),
        [&] { return settingText(v.ui().get("lb_imageSetFilename", std::string())) == "alpha.zip"; },
        click("ok_dlg_getImageSet"),
        [] { return guitesting::clickAccessibly(shownYes()); },
        [&] {
          tile = shownById("tile_AB00001");
          if (!tile) return false;
          guitesting::screenshot(GTK_WIDGET(v.object("dlg_imagePicker")), "image_picker_assistive");
          return guitesting::clickAccessibly(tile);
        },
        [&] { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(tile)); },
        [&] {
          pickerStatus = settingText(v.ui().get("l_artStatusLine", std::string()));
          return guitesting::clickAccessibly(shownById("ok_dlg_imagePicker"));
        },
        [&] { return !gtk_widget_get_mapped(GTK_WIDGET(v.object("dlg_imagePicker"))); },
    });
    ASSERT_TRUE(steps.run()) << "stopped after step " << steps.done() << "\n" << out.str();
    EXPECT_EQ(pickerStatus, "AB00001 (1 images selected)");

    ASSERT_TRUE(guitesting::selectTabAccessibly(GTK_WIDGET(main), pageOf("tb_Pictures")));
    guitesting::pump();
    guitesting::screenshot(GTK_WIDGET(v.mainapp), "image_picker_pictures_page");
    // Pictures are off in the sample: the user turns them on to see it.
    if (!truthy(v.get("c_includeillustrations", false))) {
      guitesting::UserSteps on({click("c_includeillustrations")});
      ASSERT_TRUE(on.run());
    }
    GtkNotebook* pics = GTK_NOTEBOOK(v.object("nbk_PicList"));
    ASSERT_TRUE(pics);
    ASSERT_TRUE(guitesting::selectTabAccessibly(GTK_WIDGET(pics), 1));
    guitesting::pump();
    guitesting::screenshot(GTK_WIDGET(v.mainapp), "image_picker_pictures_list");
    PicList* ed = v.picListView();
    ASSERT_TRUE(ed);
    std::vector<std::string> srcs;
    for (const auto& r : ed->rows()) srcs.push_back(r.src);
    EXPECT_NE(std::find(srcs.begin(), srcs.end(), "AB00001.jpg"), srcs.end());

    guitesting::UserSteps save({click("btn_saveConfig")});
    ASSERT_TRUE(save.run());
    const fs::path saved =
        fs::path(v.project->srcPath(v.cfgid)) / (v.project->prjid + "-" + *v.cfgid + ".piclist");
    ASSERT_TRUE(fs::exists(saved)) << settingText(v.ui().get("l_statusLine", std::string()));
    EXPECT_NE(testsupport::readFile(saved).find("AB00001.jpg"), std::string::npos) << testsupport::readFile(saved);

    expectPrintsThePicture(v, out);
    guitesting::UserSteps saveAgain({click("btn_saveConfig")});
    saveAgain.run();
  });
}

TEST_F(WindowImageSets, AnUnsafeSetIsRefusedWithNothingWritten) {
  auto members = imageSet("zeta");
  members.emplace_back("../../evil.txt", "gotcha");
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  installFile(zipOf("zeta.zip", members));
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Faulty Image Set");
  EXPECT_FALSE(fs::exists(imageSetsDir() / "zeta"));
  EXPECT_FALSE(fs::exists(imageSetsDir().parent_path() / "evil.txt"));
}

TEST_F(WindowImageSets, DownloadedFromTheServer) {
  std::string zipBytes;
  {
    ZipWriter zw;
    for (const auto& [n, d] : imageSet("omega")) zw.add(n, d);
    zipBytes = zw.closeToBytes();
  }
  testsupport::HttpsServer server(tree() / "ca.pem", [&](const std::string& path) {
    testsupport::HttpsAnswer a;
    if (path == "/downloads/r/vellumix/Sample.zip") {
      a.body = zipBytes;
    } else if (path == "/downloads/r/vellumix/Short.zip") {
      a.body = zipBytes.substr(0, 10);
      a.claimedLength = zipBytes.size();
    } else {
      a.status = 404;
    }
    return a;
  });
  ASSERT_TRUE(server.running());
  v().downloads.server = server.base();
  v().downloads.options.caFile = tree() / "ca.pem";
  fillDialog_ = [this] { v().set("c_downloadImages", true); };

  // Not while the user forbids the internet.
  v().noInt = true;
  v().downloads.imageSetZip = "Sample.zip";
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onImageSetClicked({});
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text, "Internet Access Disabled");
  EXPECT_TRUE(server.requests().empty());

  v().noInt = false;
  v().downloads.imageSetZip = "Short.zip";
  v().onImageSetClicked({});
  EXPECT_EQ(text("l_statusLine"), "ERROR: Downloading Image Set failed. Check internet connection and try again.");
  EXPECT_FALSE(fs::exists(userDataDir() / "zips" / "Short.zip"));

  v().downloads.imageSetZip = "Sample.zip";
  v().onImageSetClicked({});
  EXPECT_EQ(text("l_statusLine"), "Installed the downloaded Image Set: omega");
  EXPECT_TRUE(fs::exists(userDataDir() / "zips" / "Sample.zip"));
  EXPECT_TRUE(fs::exists(imageSetsDir() / "omega" / "readme.txt"));
}

}  // namespace
}  // namespace vellumix
