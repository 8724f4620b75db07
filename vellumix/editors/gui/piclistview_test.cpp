// The picture list editor in the window: rows from the list and back, the
// form, the row being left, the option lists, approvals in both stores, and
// a picture added in the window that reaches the print on its page.
#include "vellumix/editors/gui/piclistview.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/startup.h"

namespace fs = std::filesystem;

namespace vellumix {
namespace {

// A setting that is none reads as the empty string, so a check can compare with plain text whether
// a widget has no value or an empty one.
std::string text(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

// Each test starts with a window on the fixture project and four pictures loaded, row 0 selected.
// The editor gets a bare pointer to the list, so the fixture keeps the list itself in `list_`,
// where the tests also read back what the editor wrote.
class PicListView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, and gtest then does not run the test body, so
    // `win_.view` and `list_` are not touched when they were never set.
    if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
    win_ = fixtures::openFixtureWindow(out_, withEditors(ViewParts::standIns()));
    view().set("c_includeillustrations", true);
    list_ = std::make_unique<Piclist>(&view());
    // The anchors are in book order, so row indexes 0 to 3 follow this text. The rows differ in
    // size and kind of position code, and only the first gives a scale, which lets the tests tell
    // a stored value from a default.
    list_->read_piclist_text(
        "GEN 1.1 Creation|src=\"a.jpg\" size=\"col\" pgpos=\"tl\" scale=\"0.8\"\n"
        "GEN 2.4 The garden|src=\"b.jpg\" size=\"span\" pgpos=\"b\"\n"
        "GEN 3.1 The serpent|src=\"c.jpg\" size=\"col\" pgpos=\"pl2\"\n"
        "GEN 4.1 Two brothers|src=\"d.jpg\" size=\"page\" pgpos=\"Pct\"\n");
    list_->setLoaded(true);
    ASSERT_TRUE(view().picListView());
    view().picListView()->load(list_.get());
    guitesting::pump();
  }
  GtkViewModel& view() { return *win_.view; }
  PicList& editor() { return *view().picListView(); }
  std::string ui(const char* id) { return text(view().ui().get(id, std::string())); }
  // The anchor must be in the list: `front()` on an empty result is undefined, not a failed check.
  const Picture& pic(const std::string& anchor) { return *list_->find({{"anchor", anchor}}).front(); }

  std::ostringstream out_;
  fixtures::FixtureWindow win_;
  std::unique_ptr<Piclist> list_;
};

// Follows the values from the list text into the rows, on into the form, and back through
// `updateinfo`.
TEST_F(PicListView, RowsShowTheListAndGoBack) {
  std::vector<picform::PicRow> rows = editor().rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].anchor, "GEN 1.1");
  // The list holds the scale as a factor and the row holds it as a percentage: 0.8 becomes "80"
  // here and must be "0.8" again after `updateinfo`.
  EXPECT_EQ(rows[0].scale, "80");
  EXPECT_EQ(rows[1].scale, "100");
  EXPECT_STREQ(gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(view().object("col_anchor"))), "Anchor");
  // The first row is selected and shown in the form.
  EXPECT_EQ(editor().selectedIndexes(), std::vector<int>{0});
  EXPECT_EQ(ui("t_plAnchor"), "GEN 1.1");
  EXPECT_EQ(ui("fcb_plSize"), "col");
  // The form splits the code "tl" over two option lists, "t" for the position and "l" for the
  // side.
  EXPECT_EQ(ui("fcb_plPgPos"), "t");
  EXPECT_EQ(ui("fcb_plHoriz"), "l");
  EXPECT_EQ(text(editor().get("scale")), "80");
  editor().updateinfo(*list_);
  EXPECT_EQ(pic("GEN 1.1").get("scale"), "0.8");
  // The default "1" lets this pass whether `updateinfo` writes a scale of 1 or leaves the key out.
  EXPECT_EQ(pic("GEN 2.4").get("scale", "1"), "1");
  EXPECT_EQ(pic("GEN 1.1").get("pgpos"), "tl");
  EXPECT_EQ(pic("GEN 4.1").get("pgpos"), "Pct");
}

// Starting from row 0, this order leaves every row at least once, going forwards, backwards and
// over a gap. The rows differ in their fields, so a form value stored too late would show up in
// the wrong row.
TEST_F(PicListView, FillingTheFormNeverWritesIntoTheRowBeingLeft) {
  std::vector<picform::PicRow> before = editor().rows();
  for (int i : {1, 2, 3, 0, 3, 1}) {
    editor().select_row(i);
    guitesting::pump();
  }
  std::vector<picform::PicRow> after = editor().rows();
  // The loop below indexes `before` by the size of `after`, so a wrong count has to end the test
  // here.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(before[i].anchor);
    EXPECT_EQ(after[i].anchor, before[i].anchor);
    EXPECT_EQ(after[i].caption, before[i].caption);
    EXPECT_EQ(after[i].src, before[i].src);
    EXPECT_EQ(after[i].scale, before[i].scale);
    EXPECT_EQ(after[i].pgpos, before[i].pgpos);
  }
  // The page picture shows its vertical and horizontal choices.
  editor().select_row(3);
  EXPECT_EQ(ui("fcb_plSize"), "page");
  // The "P" of a page picture stays with the vertical part, so "Pct" splits into "Pt" and "c".
  EXPECT_EQ(ui("fcb_plPgPos"), "Pt");
  EXPECT_EQ(ui("fcb_plHoriz"), "c");
  // Two rows selected: the second keeps its own anchor and caption.
  GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view().object("tv_picListEdit")));
  // Goes back to a single selected row first, since `gtk_tree_selection_select_path` adds to the
  // selection instead of replacing it.
  editor().select_row(0);
  GtkTreePath* second = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_selection_select_path(sel, second);
  // The selection does not take over the path, so the caller frees it.
  gtk_tree_path_free(second);
  guitesting::pump();
  EXPECT_EQ(editor().selectedIndexes(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(view().ui().isSensitive("t_plAnchor"));
  EXPECT_EQ(editor().rows()[2].anchor, "GEN 3.1");
  EXPECT_EQ(editor().rows()[2].caption, "The serpent");
  // A change of a shared field goes into both.
  view().ui().set("s_plScale", 50.0);
  EXPECT_EQ(editor().rows()[0].scale, "50");
  EXPECT_EQ(editor().rows()[2].scale, "50");
  // Row 1 lies between the two selected rows but is not selected, so this catches a change written
  // to the whole range.
  EXPECT_EQ(editor().rows()[1].scale, "100");
}

// The form's change handling runs inside each `set`, which is why the rows can be read straight
// afterwards without `pump`.
TEST_F(PicListView, FormEditsReachTheSelectedRow) {
  editor().select_row(0);
  // Unticking all media stores "x".
  for (const char* id : {"c_plMediaP", "c_plMediaA", "c_plMediaW"}) view().ui().set(id, false);
  EXPECT_EQ(editor().rows()[0].media, "x");
  // A new file name asks for the job copy to be made again (saving the
  // rows answers the request).
  editor().updateinfo(*list_);
  // The flag must be off before the name changes, or finding it on afterwards would prove nothing.
  EXPECT_FALSE(editor().rows()[0].cleardest);
  view().ui().set("t_plFilename", std::string("z.jpg"));
  EXPECT_TRUE(editor().rows()[0].cleardest);
  EXPECT_EQ(editor().rows()[0].src, "z.jpg");
  // p with a count: "pl3"; the mirror "None" is stored empty.
  view().ui().set("fcb_plPgPos", std::string("p"));
  view().ui().set("fcb_plHoriz", std::string("l"));
  view().ui().set("s_plLines", 3.0);
  EXPECT_EQ(editor().rows()[0].pgpos, "pl3");
  // A real value goes in first, so the empty text found later comes from choosing "None" and is
  // not just the row's starting value.
  view().ui().set("fcb_plMirror", std::string("both"));
  EXPECT_EQ(editor().rows()[0].mirror, "both");
  view().ui().set("fcb_plMirror", std::string("None"));
  EXPECT_EQ(editor().rows()[0].mirror, "");
  // The anchor is tidied as it is typed.
  view().ui().set("t_plAnchor", std::string("gen 3:16 "));
  // Three things are tidied: the book code goes to capitals, the colon becomes a dot and the
  // trailing blank is dropped. The entry itself is rewritten, not only the row.
  EXPECT_EQ(ui("t_plAnchor"), "GEN 3.16");
  EXPECT_EQ(editor().rows()[0].anchor, "GEN 3.16");
}

TEST_F(PicListView, SizeAndPositionListsFollowEachOther) {
  editor().select_row(0);
  view().ui().set("fcb_plSize", std::string("span"));
  // A picture across the span has no side to choose, so the list falls back to "-" and is disabled
  // until the size is "col" again.
  EXPECT_EQ(ui("fcb_plHoriz"), "-");
  EXPECT_FALSE(view().ui().isSensitive("fcb_plHoriz"));
  view().ui().set("fcb_plSize", std::string("col"));
  EXPECT_EQ(ui("fcb_plHoriz"), "l");
  EXPECT_TRUE(view().ui().isSensitive("fcb_plHoriz"));
  // col + t offers no Center.
  view().ui().set("fcb_plPgPos", std::string("t"));
  std::vector<std::string> ids;
  for (const auto& r : view().ui().rows("fcb_plHoriz")) ids.push_back(r.id);
  // The vectors are compared whole, so the order of the choices counts as well as their ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"l", "r", "i", "o", "-"}));
  // p makes the count whole and steps by 1; c by 0.1.
  view().ui().set("fcb_plPgPos", std::string("c"));
  view().ui().set("s_plLines", 2.6);
  view().ui().set("fcb_plPgPos", std::string("p"));
  // The count is cut, not rounded: 2.6 becomes 2, where rounding would give 3.
  EXPECT_EQ(ui("s_plLines"), "2");
  EXPECT_EQ(ui("l_plOffsetNum"), "Number of\nparagraphs:");
  double step = 0;
  gtk_spin_button_get_increments(GTK_SPIN_BUTTON(view().object("s_plLines")), &step, nullptr);
  EXPECT_DOUBLE_EQ(step, 1);
  view().ui().set("fcb_plPgPos", std::string("c"));
  gtk_spin_button_get_increments(GTK_SPIN_BUTTON(view().object("s_plLines")), &step, nullptr);
  EXPECT_DOUBLE_EQ(step, 0.1);
  view().ui().set("fcb_plPgPos", std::string("t"));
  EXPECT_FALSE(view().ui().isSensitive("s_plLines"));
}

// Rows 2 and 3 are deleted together, so the old index 2 no longer exists and the selection has to
// fall back to index 1, the last of the two rows left.
TEST_F(PicListView, DeletingTheLastTwoSelectsTheNewLast) {
  GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view().object("tv_picListEdit")));
  editor().select_row(2);
  GtkTreePath* last = gtk_tree_path_new_from_indices(3, -1);
  gtk_tree_selection_select_path(sel, last);
  gtk_tree_path_free(last);
  editor().del_row();
  EXPECT_EQ(editor().rows().size(), 2u);
  // The pictures leave the list at once, without a call of `updateinfo`.
  EXPECT_EQ(list_->size(), 2u);
  EXPECT_EQ(editor().selectedIndexes(), std::vector<int>{1});
  EXPECT_EQ(ui("t_plAnchor"), "GEN 2.4");
}

TEST_F(PicListView, ARowWithoutAnchorCannotBeLeft) {
  editor().select_row(1);
  view().ui().set("t_plAnchor", std::string());
  // The answer is set up before the selection moves, because the message comes up as the row is
  // left and would otherwise wait for a user.
  auto answer = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  editor().select_row(2);
  guitesting::pump();
  EXPECT_EQ(editor().selectedIndexes(), std::vector<int>{1});
  EXPECT_TRUE(view().ui().hasClass("t_plAnchor", "highlighted"));
  // The empty anchor still in the form must not have gone into the row that was briefly chosen.
  EXPECT_EQ(editor().rows()[2].anchor, "GEN 3.1");
}

TEST_F(PicListView, EditedRowHiddenByTheFilterIsStillSaved) {
  editor().select_row(0);
  view().ui().set("t_plCaption", std::string("Light"));
  // Level 3 shows only approved pictures: none is.
  view().ui().set("fcb_chklstFilter", std::string("3"));
  // The edited row is now out of the view, so the caption can only reach the list if `updateinfo`
  // reads the store and not the filtered rows.
  EXPECT_TRUE(editor().shownRows().empty());
  editor().updateinfo(*list_);
  EXPECT_EQ(pic("GEN 1.1").get("caption"), "Light");
  // Inverted, all four show again.
  view().ui().set("c_picCheckInvFilter", true);
  EXPECT_EQ(editor().shownRows().size(), 4u);
}

TEST_F(PicListView, LocationSketchFollowsTheForm) {
  view().ui().set("r_image_location", true);
  view().set("c_doublecolumn", true);
  editor().select_row(0);
  view().ui().set("fcb_plPgPos", std::string("b"));
  view().ui().set("fcb_plHoriz", std::string("r"));
  // The key joins the number of columns, the size and the position code: two columns, "col", and
  // "b" with "r" give "2-col-br".
  EXPECT_EQ(editor().previewKey(), "2-col-br");
  EXPECT_TRUE(editor().hasPreview());
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view().object("tb_Pictures")));
  ASSERT_TRUE(top);
  GtkWidget* mainNb = GTK_WIDGET(view().object("nbk_Main"));
  // A GTK notebook refuses to switch to a page whose child is not visible, so everything is shown
  // before the page is set.
  gtk_widget_show_all(top);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(mainNb),
                                gtk_notebook_page_num(GTK_NOTEBOOK(mainNb), GTK_WIDGET(view().object("tb_Pictures"))));
  view().ui().setPage("nbk_PicList", 1);
  // Leaving the row and coming back fills the form again now that its page is showing. The
  // screenshots are for looking at; nothing here checks their content.
  editor().select_row(1);
  editor().select_row(0);
  guitesting::pump();
  guitesting::screenshot(top, "piclist_details");
  view().ui().setPage("nbk_PicList", 2);
  guitesting::pump();
  guitesting::screenshot(top, "piclist_checklist");
}

// Approving a picture in the window writes the approval into the store of
// its scope and "false" into the other; showing the image again reads it back.
TEST(PicListViewChecks, ApprovalReachesBothStores) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  std::ostringstream out;
  auto w = fixtures::openFixtureWindow(out, withEditors(ViewParts::standIns()));
  GtkViewModel& v = *w.view;
  v.set("c_includeillustrations", true);
  // `list` does not own the picture list, the window's `picinfos` does; it is therefore fetched
  // again after `picinfos` is replaced.
  auto* list = dynamic_cast<Piclist*>(v.picinfos.get());
  if (!list) {
    v.picinfos = v.parts().pictureList(v, false);
    list = dynamic_cast<Piclist*>(v.picinfos.get());
  }
  ASSERT_TRUE(list);
  list->read_piclist_text("GEN 1.1 Creation|src=\"va00123.jpg\" size=\"col\" pgpos=\"tl\"\n"
                          "GEN 2.4 The garden|src=\"b.jpg\" size=\"span\" pgpos=\"b\"\n");
  list->setLoaded(true);
  v.picChecksView->init(fs::path(v.project->srcPath()));
  v.updatePicList();
  PicList& ed = *v.picListView();
  ed.select_row(0);
  v.ui().set("c_pubApproved", true);
  v.ui().set("t_pubInits", std::string("AB"));
  v.ui().set("t_pubApprDate", std::string("2026-12-16"));
  v.ui().set("r_pubapprove_scopeAny", true);
  v.ui().set("r_picclear_cleared", true);
  ed.select_row(1);  // stores the checks of the row left
  ASSERT_TRUE(v.savePics(true));
  // The shared store lies in the project's own folder, the other one in the folder of this
  // configuration. Both are read from disk, so the checks cover what was really saved.
  IniDocument shared = IniDocument::read(fs::path(v.project->srcPath()) / "picInfo.txt");
  IniDocument own = IniDocument::read(fs::path(v.project->srcPath()) / *v.cfgid / "picChecks.txt");
  // The section is the file name without its extension: "va00123.jpg" is found under "va00123".
  EXPECT_EQ(shared.get("va00123", "approved"), "true");
  EXPECT_EQ(shared.get("va00123", "approved_by"), "AB");
  EXPECT_EQ(shared.get("va00123", "approval_date"), "2026-12-16");
  EXPECT_EQ(shared.get("va00123", "picclear"), "cleared");
  EXPECT_EQ(own.get("va00123", "approved"), "false");
  // Shown again: the scope and the date come back.
  v.ui().set("r_pubapprove_scopeProject", true);
  v.ui().set("t_pubApprDate", std::string());
  ed.select_row(0);
  EXPECT_TRUE(widgetBoolean(v.ui().get("r_pubapprove_scopeAny", false)));
  EXPECT_EQ(text(v.ui().get("t_pubApprDate", std::string())), "2026-12-16");
  EXPECT_TRUE(widgetBoolean(v.ui().get("c_pubApproved", false)));
  // Level 3 of the checklist filter shows only the approved picture.
  v.ui().set("fcb_chklstFilter", std::string("3"));
  // The picture passes on the approval in the shared store, although the configuration's own store
  // says "false".
  ASSERT_EQ(ed.shownRows().size(), 1u);
  EXPECT_EQ(ed.shownRows()[0].anchor, "GEN 1.1");
}

// The whole path: a picture added in the window to Jonah, sized to
// a column and moved to the top, printed; the page model places it at the
// top of a page and the PDF has the image on that page.
TEST(PicListViewPrint, APictureAddedInTheWindowIsPrintedWhereThePageModelSays) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("piclistview-print");
  fs::path prj = tmp / "projects" / "WEB";
  // The picture is put into the project's figures folder, so the search can find it later by its
  // bare file name.
  ASSERT_TRUE(guitesting::writePicture(prj / "figures" / "fish.png", 300, 200, 0x3c8c5aff));
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->set("r_book", "single");
  view->set("ecb_book", "JON");
  view->set("c_includeillustrations", true);
  // Stands in for the file dialog, so it must be set before the button is clicked. It holds `prj`
  // by reference, which must stay in scope as long as the view may ask for a file.
  view->answerFileChooser = [&](const FileChooserRequest& req) -> std::optional<std::vector<fs::path>> {
    EXPECT_EQ(req.title, "Choose Image");
    return std::vector<fs::path>{prj / "figures" / "fish.png"};
  };
  gtk_button_clicked(GTK_BUTTON(view->object("btn_plAdd")));
  guitesting::pump();
  PicList* ed = view->picListView();
  ASSERT_TRUE(ed);
  EXPECT_EQ(view->ui().currentPage("nbk_PicList"), 1);
  view->ui().set("t_plAnchor", std::string("jon 1:3"));
  view->ui().set("t_plCaption", std::string("Jonah flees"));
  // The size is set before the position because the position choices depend on it.
  view->ui().set("fcb_plSize", std::string("col"));
  view->ui().set("fcb_plPgPos", std::string("t"));
  ASSERT_EQ(ed->rows().size(), 1u);
  picform::PicRow row = ed->rows()[0];
  EXPECT_EQ(row.anchor, "JON 1.3");
  EXPECT_EQ(row.src, "fish.png");
  EXPECT_EQ(row.size, "col");
  // No side was chosen above; the form supplies "l" by itself, which makes "t" into "tl".
  EXPECT_EQ(row.pgpos, "tl");
  view->saveConfig(true);
  std::string piclist = testsupport::readFile(fs::path(view->project->srcPath(view->cfgid)) /
                                              (view->project->prjid + "-" + *view->cfgid + ".piclist"));
  EXPECT_NE(piclist.find("JON 1.3 Jonah flees|src=\"fish.png\" size=\"col\" pgpos=\"tl\""), std::string::npos)
      << piclist;

  // The print follows the save, so the row typed in the window has already reached the picture
  // list file.
  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();

  Paragraphs model;
  model.readParlocs(view->printPath().value() / (pdf.stem().string() + ".parlocs"));
  std::shared_ptr<FigInfo> fig;
  for (const auto& e : model.entries) {
    // The cast is sound only because `isFigure` was asked first. A later figure would replace an
    // earlier one, but this list has a single picture.
    if (e->isFigure()) fig = std::static_pointer_cast<FigInfo>(e);
  }
  ASSERT_TRUE(fig) << "no picture in the page model";
  ASSERT_FALSE(fig->rects.empty());
  int page = fig->rects.front()->pagenum;
  // At the top of its column: nothing of the text stands above it.
  for (const auto& [para, rect] : model.getParas(page)) {
    // Only rectangles in the picture's own column count, and its own rectangle is left out by
    // comparing pointers.
    if (rect->col == fig->rects.front()->col && rect != fig->rects.front()) {
      // Heights grow up the page, so a larger `ystart` is higher. The 1 allows for rounding: with
      // the picture at 700, text starting at 700.5 passes and text at 702 fails.
      EXPECT_LE(rect->ystart, fig->rects.front()->ystart + 1) << para->ref;
    }
  }

  RunOptions quiet;
  quiet.err = Stream::Null;
  std::string listing = checkoutput({"pdfimages", "-list", pdf.string()}, std::nullopt, quiet);
  std::istringstream lines(listing);
  std::string line;
  std::vector<int> pagesWithImages;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    int pg = 0, num = 0;
    std::string type;
    // The header lines of `pdfimages -list` do not begin with a number, so reading `pg` fails and
    // they are skipped. `num` is read only to get to the type.
    if (f >> pg >> num >> type) pagesWithImages.push_back(pg);
  }
  // Comparing the whole vector demands exactly one image in the PDF, on the page the model names;
  // a second entry, even on the same page, fails.
  EXPECT_EQ(pagesWithImages, std::vector<int>{page}) << listing;
}

}  // namespace
}  // namespace vellumix
