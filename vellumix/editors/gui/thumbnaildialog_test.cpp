// The image-set picker in the window: an installed set shown as thumbnails,
// narrowed by references, artists and keywords, sorted by place or
// popularity, pictures selected and cleared, the pointer's information,
// an unreadable range reported, and the selection handed back on OK only.
#include "vellumix/editors/gui/thumbnaildialog.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/editors/gui/piclistview.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/gui/gtkview.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The set "Harvest": two series, four pictures, one without references
// or popularity.
void installHarvest() {
  // The pictures are wide, tall and square to cover each way of scaling, and one has its extension
  // in upper case.
  const fs::path dir = imageSetsDir() / "Harvest";
  fs::create_directories(dir / "images");
  markweft::writeFileAtomically(dir / "illustrations.json", R"({"id": "Harvest", "sets": ["cd", "ab"], "images": {
      "AB00001": {"refs": ["RUT 1:1"], "pop": 5},
      "AB00002": {"refs": ["RUT 2:3", "RUT 2:4"], "pop": 1},
      "CD00003": {"refs": ["JON 1:0"], "pop": 9},
      "CD00004": {}}})");
  markweft::writeFileAtomically(dir / "lang_en.json", R"({
      "AB00001": {"title": "Moving to Moab", "kwds": ["journey", "famine"]},
      "AB00002": {"title": "Gleaning in the Field", "kwds": ["harvest"]},
      "CD00003": {"title": "The Storm", "kwds": ["sea"]},
      "CD00004": {"title": "Shepherd", "kwds": ["Sheep"]}})");
  ASSERT_TRUE(guitesting::writePicture(dir / "images" / "AB00001.jpg", 120, 80, 0xc0392bff, "jpeg"));
  ASSERT_TRUE(guitesting::writePicture(dir / "images" / "AB00002.jpg", 60, 90, 0x27ae60ff, "jpeg"));
  ASSERT_TRUE(guitesting::writePicture(dir / "images" / "CD00003.jpg", 90, 90, 0x2980b9ff, "jpeg"));
  ASSERT_TRUE(guitesting::writePicture(dir / "images" / "CD00004.JPG", 100, 50, 0xf39c12ff, "jpeg"));
}

// Opens a fixture window with the set installed and drives the picker through its real widgets, so
// that the signal handlers are tested too.
class ThumbnailPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
    // The set has to be on disk before a picker runs, which would otherwise ask for one to be
    // installed.
    installHarvest();
    w_ = fixtures::openFixtureWindow(out_);
    v().ui().setRows("ecb_artPictureSet", {{"Harvest", "Harvest"}});
    // With a set chosen here, run() takes this name and fills the range entry from the view's
    // books, which is why tests that need every picture empty the range first.
    v().ui().set("ecb_artPictureSet", std::string("Harvest"));
  }
  GtkViewModel& v() { return *w_.view; }
  std::string text(std::string_view id) { return settingText(v().ui().get(id, std::string())); }
  void type(std::string_view id, const std::string& t) {
    gtk_entry_set_text(GTK_ENTRY(v().object(id)), t.c_str());
  }
  void click(std::string_view id) { gtk_button_clicked(GTK_BUTTON(v().object(id))); }
  // Emits the renderer's signal as a click on the check box would; the picker's handler flips the
  // row itself.
  void toggleArtist(const char* path) {
    g_signal_emit_by_name(v().object("cr_imgArtistShown"), "toggled", path);
  }
  using Ids = std::vector<std::string>;

  // Declared before w_, so it is destroyed after the window that was opened with it.
  std::ostringstream out_;
  fixtures::FixtureWindow w_;
};

TEST_F(ThumbnailPicker, NarrowsSortsSelectsAndAnswersOnOk) {
  auto result = [&] {
    // Called in place of the modal loop while the picker is alive; what it returns counts as the
    // dialog's response.
    v().answerImagePicker = [&](ThumbnailDialog& p) {
      type("t_artRefRange", "");
      click("btn_imgRefresh");
      // Sorted by place: Ruth comes before Jonah in book order, and the picture without references
      // comes last.
      EXPECT_EQ(p.shownIds(), (Ids{"AB00001", "AB00002", "CD00003", "CD00004"}));
      EXPECT_FALSE(v().ui().isSensitive("btn_imgRefresh"));
      // The artist list: each series with its code in upper case.
      GtkTreeModel* artists = GTK_TREE_MODEL(v().object("ls_artists"));
      EXPECT_EQ(gtk_tree_model_iter_n_children(artists, nullptr), 2);
      GtkTreeIter first;
      gtk_tree_model_get_iter_first(artists, &first);
      gchar* code = nullptr;
      gtk_tree_model_get(artists, &first, 1, &code, -1);
      EXPECT_STREQ(code, "AB");
      g_free(code);

      type("t_artRefRange", "RUT 2");
      EXPECT_TRUE(v().ui().isSensitive("btn_imgRefresh"));  // waits for Refresh
      // Typing alone leaves the grid as it was.
      EXPECT_EQ(p.shownIds().size(), 4u);
      click("btn_imgRefresh");
      // Only AB00002 has references in Ruth 2; the picture without references drops out as soon as
      // there is a range.
      EXPECT_EQ(p.shownIds(), (Ids{"AB00002"}));

      type("t_artRefRange", "");
      type("t_artSearch", "shepherd moab");
      click("btn_imgRefresh");
      // One matching word is enough, and titles count: "moab" finds AB00001 and "shepherd" finds
      // CD00004.
      EXPECT_EQ(p.shownIds(), (Ids{"AB00001", "CD00004"}));
      type("t_artSearch", "");
      toggleArtist("1");  // the second row: series CD
      // The check mark refreshes at once and also applies the emptied search; with the old words
      // only CD00004 would be left.
      EXPECT_EQ(p.shownIds(), (Ids{"CD00003", "CD00004"}));
      // Unchecking the row takes the series out of the filter, so all four pictures are back for
      // the sorting check.
      toggleArtist("1");
      v().ui().set("r_imgSort_pop", true);
      // The lowest number comes first, and a picture without one comes before them all: none, 1,
      // 5, 9.
      EXPECT_EQ(p.shownIds(), (Ids{"CD00004", "AB00002", "AB00001", "CD00003"}));
      v().ui().set("r_imgSort_ref", true);

      // Selected in the reverse of the expected order, to show that the status line and the result
      // do not follow the order of the clicks.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.tile("AB00002")), TRUE);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.tile("AB00001")), TRUE);
      EXPECT_EQ(text("l_artStatusLine"), "AB00001, AB00002 (2 images selected)");
      // Called directly, in place of moving the pointer onto the tile.
      p.showInfo("AB00002");
      EXPECT_EQ(text("l_imgDesc"), "Gleaning in the Field");
      EXPECT_EQ(text("l_imgKeywords"), "harvest");
      EXPECT_EQ(text("l_imgRefs"), "RUT 2:3; RUT 2:4");

      GtkWidget* dlg = GTK_WIDGET(v().object("dlg_imagePicker"));
      // Shown just for the screenshot, which also gives run() a visible dialog to hide; that is
      // checked at the end.
      gtk_widget_show(dlg);
      guitesting::pump();
      guitesting::screenshot(dlg, "image_picker");
      return GTK_RESPONSE_OK;
    };
    return v().runImagePicker();
  }();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].id, "AB00001");
  // The reference comes from the set's data and is optional, as a picture may have none.
  EXPECT_EQ((*result)[0].ref, std::optional<std::string>("RUT 1:1"));
  EXPECT_EQ((*result)[1].title, "Gleaning in the Field");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(v().object("dlg_imagePicker"))));
}

TEST_F(ThumbnailPicker, ClearCancelAndAnUnreadableRange) {
  v().answerImagePicker = [&](ThumbnailDialog& p) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.tile("CD00003")), TRUE);
    EXPECT_EQ(text("l_artStatusLine"), "CD00003 (1 images selected)");
    click("btn_imgClearSelection");
    // The selection, the button and the status line are checked apart, because clear() resets each
    // of them by itself.
    EXPECT_TRUE(p.selection().empty());
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p.tile("CD00003"))));
    EXPECT_EQ(text("l_artStatusLine"), "(0 images selected)");

    // Must be set up before the click, since the message opens and has to be answered while the
    // click is still being handled.
    auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
    type("t_artRefRange", "Ruth one");
    click("btn_imgRefresh");
    EXPECT_TRUE(seen->answered);
    EXPECT_EQ(seen->text, "References must only use 3 letter book codes, etc.");
    EXPECT_EQ(p.shownIds().size(), 4u);  // taken as no range
    // Leaves a picture selected, so that cancelling has something to discard and the second picker
    // something it must not inherit.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.tile("CD00003")), TRUE);
    return GTK_RESPONSE_CANCEL;
  };
  EXPECT_FALSE(v().runImagePicker().has_value());
  // A second picker on the same dialog starts afresh.
  v().answerImagePicker = [&](ThumbnailDialog& p) {
    EXPECT_TRUE(p.selection().empty());
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(p.tile("CD00003"))));
    return GTK_RESPONSE_OK;
  };
  auto none = v().runImagePicker();
  // OK with nothing selected gives an empty list, unlike the missing value after a cancel.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The Pictures page's image-set button: the chosen images become column
// pictures at their references; one without a reference is named, not added.
TEST_F(ThumbnailPicker, ChosenImagesBecomePicturesAtTheirReferences) {
  v().set("c_filterPicList", false);
  v().picinfos = std::make_unique<Piclist>(&v());
  v().answerImagePicker = [&](ThumbnailDialog& p) {
    type("t_artRefRange", "");
    click("btn_imgRefresh");
    // Covers a picture with two references, one whose reference is verse 0 and one with no
    // reference at all.
    for (const char* id : {"AB00002", "CD00003", "CD00004"})
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.tile(id)), TRUE);
    return GTK_RESPONSE_OK;
  };
  click("btn_getPictures");
  PicList* ed = v().picListView();
  ASSERT_TRUE(ed);
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : ed->rows()) rows.push_back({r.anchor, r.src, r.ref, r.alt, r.size, r.pgpos});
  // AB00002 has two references but gets one row, at the first of them.
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                      {"RUT 2.3", "AB00002.jpg", "2:3", "Gleaning in the Field", "col", "tl"},
                      {"JON 1.1", "CD00003.jpg", "1:1", "The Storm", "col", "tl"},  // verse 0: the first verse
                  }));
  EXPECT_EQ(text("l_statusLine"), "These pictures have no scripture reference and were not added: CD00004");
  // Cancelled: nothing more.
  v().answerImagePicker = [&](ThumbnailDialog&) { return GTK_RESPONSE_CANCEL; };
  click("btn_getPictures");
  // Still the two rows from the first round, so cancelling neither adds nor removes any.
  EXPECT_EQ(ed->rows().size(), 2u);
}

}  // namespace
}  // namespace vellumix
