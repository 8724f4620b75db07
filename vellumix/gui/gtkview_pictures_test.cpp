// The Pictures page's handlers in the window: the sidebar category scan
// and its lists, the credit dialog, the size and position dialog of
// sidebars and maps, the caption refresh, and a map added and printed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/gui/piclistview.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/runner.h"

namespace fs = std::filesystem;

namespace vellumix {
namespace {

std::string text(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

// The pages of a PDF that hold an image (pdfimages -list).
std::vector<int> pagesWithImages(const fs::path& pdf) {
  RunOptions quiet;
  quiet.err = Stream::Null;
  std::istringstream lines(checkoutput({"pdfimages", "-list", pdf.string()}, std::nullopt, quiet));
  std::string line;
  std::vector<int> pages;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    int pg = 0, num = 0;
    std::string type;
    if (f >> pg >> num >> type) pages.push_back(pg);
  }
  return pages;
}

// The text of a PDF (pdftotext).
std::string pdfPlainText(const fs::path& pdf) {
  RunOptions quiet;
  quiet.err = Stream::Null;
  return checkoutput({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"}, std::nullopt, quiet);
}

// A map added through the add-map dialog: in the picture list and the
// editor, its map book written and added to the books, and printed on a
// page of its own after the text.
TEST(WindowMaps, AMapAddedInTheWindowIsListedAndPrinted) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("window-maps");
  fs::path prj = tmp / "projects" / "WEB";
  ASSERT_TRUE(guitesting::writePicture(prj / "figures" / "canaan.png", 400, 300, 0x4a7fb5ff));
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->set("r_book", "single");
  view->set("ecb_book", "JON");
  view->set("c_includeillustrations", true);
  view->set("c_filterPicList", false);
  view->answerFileChooser = [&](const FileChooserRequest& req) -> std::optional<std::vector<fs::path>> {
    EXPECT_EQ(req.title, "Choose Map Image");
    return std::vector<fs::path>{prj / "figures" / "canaan.png"};
  };
  view->answerDialog = [&](std::string_view dlg) {
    EXPECT_EQ(dlg, "dlg_addMap");
    gtk_button_clicked(GTK_BUTTON(view->object("btn_selectMap")));
    EXPECT_EQ(text(view->get("lb_mapFilename")), (prj / "figures" / "canaan.png").string());
    view->ui().set("t_mapCaption", std::string("The land of Canaan"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  gtk_button_clicked(GTK_BUTTON(view->object("btn_addMaps2")));
  guitesting::pump();
  view->answerDialog = nullptr;

  PicList* ed = view->picListView();
  ASSERT_TRUE(ed);
  std::optional<picform::PicRow> row;
  for (const auto& r : ed->rows())
    if (r.anchor == "XXM map01") row = r;
  ASSERT_TRUE(row) << "the map is not in the picture editor";
  EXPECT_EQ(row->src, "canaan.png");
  EXPECT_EQ(row->caption, "The land of Canaan");
  EXPECT_EQ(row->size, "page");
  EXPECT_EQ(row->pgpos, "P");  // "Pc" as the editor shows it: the centre is left out
  EXPECT_TRUE(truthy(view->get("c_inclMaps")));
  EXPECT_EQ(view->getBooks().value_or(std::vector<std::string>{}), (std::vector<std::string>{"JON", "XXM"}));
  auto mapbook = view->getBookSrcPath("XXM");
  ASSERT_TRUE(mapbook);
  EXPECT_EQ(testsupport::readFile(*mapbook),
            "\\id XXM Maps index\n\\h Maps\n\\toc3 Maps\n\\mt1 Maps\n\\pb\n"
            "\\zfiga |id=\"map01\" rem=\"The land of Canaan\"\\*\n");

  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  RunOptions quiet;
  quiet.err = Stream::Null;
  int pages = 0;
  std::istringstream info(checkoutput({"pdfinfo", pdf.string()}, std::nullopt, quiet));
  for (std::string line; std::getline(info, line);)
    if (line.starts_with("Pages:")) pages = std::stoi(line.substr(6));
  EXPECT_EQ(pagesWithImages(pdf), std::vector<int>{pages}) << "the map is not on the last page";
}

// A picture added from a folder outside the project is copied into the
// project's picture folder (beside a different file of the same name, under
// a free name) and printed with its caption.
TEST(WindowPictureAdd, APictureFromAnotherFolderIsCopiedAndPrinted) {
  if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
  fs::path tmp = testsupport::sampleTree("window-picture-add");
  fs::path prj = tmp / "projects" / "WEB";
  const fs::path chosen = tmp / "elsewhere" / "field.png";
  ASSERT_TRUE(guitesting::writePicture(chosen, 300, 200, 0x3c8c5aff));
  ASSERT_TRUE(guitesting::writePicture(prj / "figures" / "field.png", 300, 200, 0xb5403cff));
  const std::string before = testsupport::readFile(prj / "figures" / "field.png");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->set("r_book", "single");
  view->set("ecb_book", "JON");
  view->set("c_includeillustrations", true);
  view->set("c_filterPicList", false);
  view->answerFileChooser = [&](const FileChooserRequest&) -> std::optional<std::vector<fs::path>> {
    return std::vector<fs::path>{chosen};
  };
  gtk_button_clicked(GTK_BUTTON(view->object("btn_plAdd")));
  guitesting::pump();
  EXPECT_EQ(text(view->get("t_plFilename")), "field-2.png");
  EXPECT_EQ(testsupport::readFile(prj / "figures" / "field-2.png"), testsupport::readFile(chosen));
  EXPECT_EQ(testsupport::readFile(prj / "figures" / "field.png"), before);
  EXPECT_NE(text(view->get("l_statusLine")).find("field-2.png"), std::string::npos) << text(view->get("l_statusLine"));
  view->ui().set("t_plAnchor", std::string("jon 1:3"));
  view->ui().set("t_plCaption", std::string("A field far away"));
  view->saveConfig(true);
  view->showContent();
  GtkWidget* window = view->mainapp ? view->mainapp : view->mw;
  guitesting::pump();
  guitesting::screenshot(window, "picture_added_from_elsewhere");

  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  EXPECT_EQ(pagesWithImages(pdf).size(), 1u) << out.str();
  EXPECT_NE(pdfPlainText(pdf).find("A field far away"), std::string::npos);
  EXPECT_TRUE(view->missingPictures.empty());

  // A file name that names no file: the next print says so in the status.
  view->ui().set("t_plFilename", std::string("gone.png"));
  pdf = fixtures::printFromWindow(*view);
  guitesting::pump();
  EXPECT_EQ(view->missingPictures, std::vector<std::string>{"gone.png"});
  EXPECT_NE(text(view->get("l_statusLine")).find("Pictures left out, their files not found: gone.png"),
            std::string::npos)
      << text(view->get("l_statusLine"));
}

class WindowPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!guitesting::displayAvailable()) GTEST_SKIP() << "no display";
    win_ = fixtures::openFixtureWindow(out_, withEditors(ViewParts::standIns()));
  }
  GtkViewModel& view() { return *win_.view; }
  std::vector<std::tuple<std::string, bool, bool>> categories() {
    std::vector<std::tuple<std::string, bool, bool>> out;
    GtkTreeModel* m = GTK_TREE_MODEL(view().object("ls_sbCatList"));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* name = nullptr;
      gboolean a = FALSE, b = FALSE;
      gtk_tree_model_get(m, &it, 0, &name, 1, &a, 2, &b, -1);
      out.emplace_back(name ? name : "", a, b);
      g_free(name);
    }
    return out;
  }
  std::ostringstream out_;
  fixtures::FixtureWindow win_;
};

// A book that is not UTF-8 is named and skipped; the others are still read.
TEST_F(WindowPictures, CategoryRescanSkipsABookThatDoesNotDecode) {
  auto books = view().getAllBooks();
  ASSERT_GE(books.size(), 2u);
  std::vector<fs::path> files;
  for (const auto& [bk, path] : books) files.push_back(path);
  testsupport::writeFile(files[0], std::string("\\id GEN\n\\c 1\n\\esb \\cat Caf\xe9\\cat*\n\\p x\n\\esbe\n"));
  testsupport::writeFile(files[1], "\\id EXO\n\\c 1\n\\esb \\cat People\\cat*\n\\p x\n\\esbe\n"
                                   "\\esb \\cat  Places \\cat*\n\\p y\n\\esbe\n\\esb \\cat People\\cat*\n");
  auto box = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  view().onReScanCatList({});
  using Row = std::tuple<std::string, bool, bool>;
  EXPECT_EQ(categories(), (std::vector<Row>{{"People", true, true}, {"Places", true, true}}));
  EXPECT_TRUE(box->answered);
  EXPECT_NE(box->text.find("could not be read and were skipped: " + files[0].filename().string()),
            std::string::npos)
      << box->text;
  // Toggling a row's flags, adding and keeping the rows.
  GValue path = G_VALUE_INIT;
  g_value_init(&path, G_TYPE_STRING);
  g_value_set_string(&path, "1");
  SignalCall call;
  call.params = &path;
  call.nparams = 1;
  view().onCatEFtoggled(call);
  view().askCategoryName = [] { return std::optional<std::string>("Animals"); };
  view().onCatListAdd({});
  g_value_unset(&path);
  EXPECT_EQ(categories(), (std::vector<Row>{{"People", true, true}, {"Places", false, true}, {"Animals", true, true}}));
  // Ticking the category filter makes the list usable; the list on the screen.
  // (Its switch is served with the picture list's settings, which opening a
  // project sets up.)
  ASSERT_TRUE(view().picListView());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view().object("c_filterCats")), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(view().object("c_filterCats")), TRUE);
  EXPECT_TRUE(view().ui().isSensitive("gr_filterCats"));
  GtkNotebook* main = GTK_NOTEBOOK(view().object("nbk_Main"));
  gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(view().object("tb_NotesRefs"))));
  GtkNotebook* notes = GTK_NOTEBOOK(view().object("nbk_fnxr"));
  gtk_notebook_set_current_page(notes, gtk_notebook_page_num(notes, GTK_WIDGET(view().object("tb_studynotes"))));
  gtk_window_resize(GTK_WINDOW(view().mw), 1100, 820);
  guitesting::pump();
  EXPECT_TRUE(fs::exists(guitesting::screenshot(view().mw, "sidebar_categories")));
}

TEST_F(WindowPictures, CreditDialogOpensAtBottomLeftAndWritesItsChoices) {
  view().set("t_piccreditbox", std::string());
  view().set("l_piccredit", std::string("Drawn by A. Artist"));
  std::string seenV, seenH, seenR, seenS, seenText;
  view().answerDialog = [&](std::string_view dlg) {
    EXPECT_EQ(dlg, "dlg_overlayCredit");
    seenV = text(view().ui().get("fcb_plCreditVpos"));
    seenH = text(view().ui().get("fcb_plCreditHpos"));
    seenR = text(view().ui().get("fcb_plCreditRotate"));
    seenS = text(view().ui().get("ecb_plCreditBoxStyle"));
    seenText = text(view().ui().get("t_plCreditText"));
    view().ui().set("fcb_plCreditVpos", std::string("t"));
    view().ui().set("fcb_plCreditHpos", std::string("r"));
    view().ui().set("fcb_plCreditRotate", std::string("90"));
    view().ui().set("ecb_plCreditBoxStyle", std::string("Frame"));
    view().ui().set("t_plCreditText", std::string("Photo: B. Person"));
    return static_cast<int>(GTK_RESPONSE_OK);
  };
  view().onOverlayCreditClicked({});
  EXPECT_EQ(seenV, "b");
  EXPECT_EQ(seenH, "l");
  EXPECT_EQ(seenR, "0");
  EXPECT_EQ(seenS, "None");
  EXPECT_EQ(seenText, "Drawn by A. Artist");
  EXPECT_EQ(text(view().get("t_piccreditbox")), "tr,90,Frame");
  EXPECT_EQ(text(view().get("l_piccredit")), "Photo: B. Person");
  // Cancel changes nothing.
  view().answerDialog = [&](std::string_view) {
    view().ui().set("t_plCreditText", std::string("Other"));
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  view().onOverlayCreditClicked({});
  EXPECT_EQ(text(view().get("l_piccredit")), "Photo: B. Person");
}

// What the size and position dialog shows.
struct Shown {
  std::string size, pgpos, hpos, code;
  bool countUsable;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.size << "/" << s.pgpos << "/" << s.hpos << " " << s.code << (s.countUsable ? " count" : "");
  }
};

// The size and position dialog as the sidebar panel's and the map dialog's
// buttons open it: what it shows of the stored code, the code its choices
// make, and the sketch of where that lands.
TEST_F(WindowPictures, PositionDialogShowsTheCodeAndStoresTheChoices) {
  const struct {
    const char* button;
    const char* target;
    const char* stored;
    Shown shown;
    // What the user then chooses (empty: leaves it), and the code stored.
    const char *pgpos, *hpos;
    double lines;
    const char* after;
  } cases[] = {
      // A page code reads size letter, horizontal, vertical: unchanged on OK.
      {"btn_sbPosition", "t_sbPgPos", "Plt", {"page", "Pt", "l", "Plt", false}, "", "", 0, "Plt"},
      // No size letter: a column code, though the dialog last showed a page.
      {"btn_sbPosition", "t_sbPgPos", "", {"col", "t", "-", "t", false}, "p", "-", 2, "p2"},
      {"btn_sbPosition", "t_sbPgPos", "p", {"col", "p", "-", "p", true}, "", "", 0, "p"},
      {"btn_mapSizePosition", "t_mapPgPos", "Fcb", {"full", "Fb", "c", "Fcb", false}, "Ft", "r", 0, "Frt"},
      {"btn_mapSizePosition", "t_mapPgPos", "cr3", {"col", "c", "r", "cr3", true}, "", "", 1.5, "cr1.5"},
      {"btn_sbPosition", "t_sbPgPos", "bl", {"col", "b", "l", "bl", false}, "", "", 0, "bl"},
  };
  auto shown = [&] {
    return Shown{text(view().ui().get("fcb_sbSize")), text(view().ui().get("fcb_sbPgPos")),
                 text(view().ui().get("fcb_sbHoriz")), text(view().ui().get("l_sbPosition")),
                 view().ui().isSensitive("s_sbLines")};
  };
  view().set("c_doublecolumn", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.stored);
    view().set(c.target, std::string(c.stored));
    Shown seen;
    bool sketch = false;
    view().answerDialog = [&](std::string_view dlg) {
      EXPECT_EQ(dlg, "dlg_sbPosition");
      seen = shown();
      GtkImage* img = GTK_IMAGE(view().object("img_sbPreview"));
      sketch = gtk_image_get_storage_type(img) == GTK_IMAGE_PIXBUF;
      // The user's choices go through the widgets' own signals.
      if (*c.pgpos) view().ui().set("fcb_sbPgPos", std::string(c.pgpos));
      if (*c.hpos) view().ui().set("fcb_sbHoriz", std::string(c.hpos));
      if (c.lines) view().ui().set("s_sbLines", c.lines);
      return static_cast<int>(GTK_RESPONSE_OK);
    };
    gtk_button_clicked(GTK_BUTTON(view().object(c.button)));
    EXPECT_EQ(seen, c.shown);
    EXPECT_TRUE(sketch) << "no sketch of where it lands";
    EXPECT_EQ(text(view().get(c.target)), c.after);
  }
  // Cancel keeps the stored code.
  view().set("t_sbPgPos", std::string("bl"));
  view().answerDialog = [&](std::string_view) {
    view().ui().set("fcb_sbPgPos", std::string("t"));
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  gtk_button_clicked(GTK_BUTTON(view().object("btn_sbPosition")));
  EXPECT_EQ(text(view().get("t_sbPgPos")), "bl");
  view().answerDialog = nullptr;
}

// The dialog on the screen, as the user sees it.
TEST_F(WindowPictures, PositionDialogScreenshot) {
  view().set("t_sbPgPos", std::string("cr2"));
  view().answerDialog = [&](std::string_view) {
    GtkWidget* dlg = GTK_WIDGET(view().object("dlg_sbPosition"));
    gtk_widget_show(dlg);
    guitesting::pump();
    EXPECT_TRUE(fs::exists(guitesting::screenshot(dlg, "sidebar_position")));
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  gtk_button_clicked(GTK_BUTTON(view().object("btn_sbPosition")));
  view().answerDialog = nullptr;
}

// Refreshing the captions reads the books' captions into their pictures,
// keeps the edits made in the editor, and keeps the pictures the books do
// not hold (one added in the window, a map).
TEST_F(WindowPictures, RefreshCaptionsReadsTheBooksAndKeepsOtherPictures) {
  auto books = view().getAllBooks();
  ASSERT_FALSE(books.empty());
  auto [bk, file] = *books.begin();
  auto book = [&](const std::string& caption) {
    testsupport::writeFile(file, "\\id " + bk + "\n\\c 1\n\\p\n\\v 1 In the beginning.\n\\fig " + caption +
                                     "|src=\"sea.jpg\" size=\"col\" ref=\"1:1\"\\fig*\n\\v 2 And then.\n");
  };
  book("The first caption");
  view().set("c_filterPicList", false);
  view().set("c_includeillustrations", true);
  view().generatePicList();
  PicList* ed = view().picListView();
  ASSERT_TRUE(ed);
  auto row = [&](const std::string& src) -> std::optional<picform::PicRow> {
    for (const auto& r : ed->rows())
      if (r.src == src) return r;
    return std::nullopt;
  };
  ASSERT_TRUE(row("sea.jpg"));
  Picture hand;
  hand.set("anchor", markweft::Value(bk + " 1.2"));
  hand.set("src", markweft::Value("hand.png"));
  hand.set("caption", markweft::Value("Added by hand"));
  ed->add_row(hand);
  Picture map;
  map.set("anchor", markweft::Value("XXM map01"));
  map.set("src", markweft::Value("land.png"));
  ed->add_row(map);
  ed->set_val(*ed->find_row(bk + " 1.1"), {{"scale", "50"}});  // an edit not saved yet

  book("A better caption");
  gtk_button_clicked(GTK_BUTTON(view().object("btn_refreshCaptions")));
  ASSERT_TRUE(row("sea.jpg"));
  EXPECT_EQ(row("sea.jpg")->caption, "A better caption");
  EXPECT_EQ(row("sea.jpg")->scale, "50");
  ASSERT_TRUE(row("hand.png"));
  EXPECT_EQ(row("hand.png")->caption, "Added by hand");
  EXPECT_TRUE(row("land.png"));
  EXPECT_EQ(ed->rows().size(), 3u);
  EXPECT_EQ(text(view().ui().get("l_statusLine")), "Done! Picture Captions have been updated.");
}

// A secondary text's pictures moved to another column code reach the
// editor while pictures are on.
TEST_F(WindowPictures, MovedDiglotPicturesReachTheEditor) {
  view().set("c_filterPicList", false);
  view().set("c_includeillustrations", true);
  view().picinfos = view().parts().pictureList(view(), true);
  auto* list = dynamic_cast<Piclist*>(view().picinfos.get());
  ASSERT_TRUE(list);
  Picture main;
  main.set("anchor", markweft::Value("GEN 1.1"));
  main.set("src", markweft::Value("a.jpg"));
  list->set(main);
  Picture old;
  old.set("anchor", markweft::Value("GENR 2.1"));
  old.set("src", markweft::Value("b.jpg"));
  list->set(old);
  list->setLoaded(true);
  view().updatePicList();
  std::shared_ptr<ViewModel> side = view().createView(*view().project, *view().cfgid);
  ASSERT_TRUE(side);
  side->picinfos = side->parts().pictureList(*side, false);
  Picture theirs;
  theirs.set("anchor", markweft::Value("GEN 3.1"));
  theirs.set("src", markweft::Value("c.jpg"));
  dynamic_cast<Piclist&>(*side->picinfos).set(theirs);
  view().reloadDiglotPics(*side, "R", "S");
  std::vector<std::string> anchors;
  for (const auto& r : view().picListView()->rows()) anchors.push_back(r.anchor);
  EXPECT_EQ(anchors, (std::vector<std::string>{"GEN 1.1", "GENS 3.1"}));
}

// The sidebar panel of the Styles page: its buttons open the position
// dialog on the sidebar's code and the image and border dialogs for the
// marker shown.
TEST_F(WindowPictures, SidebarPanelButtonsOpenTheirDialogs) {
  auto* se = dynamic_cast<StyleEditor*>(view().styleEditor.get());
  ASSERT_TRUE(se);
  se->marker = "cat:boxC|esb";
  view().set("t_sbPgPos", std::string("hr"));
  std::vector<std::string> seen;
  view().answerDialog = [&](std::string_view dialog) {
    std::string what(dialog);
    if (dialog == "dlg_SBimage") what += " " + text(view().ui().get("l_sbFGorBG"));
    if (dialog == "dlg_sbPosition") what += " " + text(view().ui().get("l_sbPosition"));
    seen.push_back(what);
    gtk_widget_hide(GTK_WIDGET(view().object(dialog)));
    return static_cast<int>(GTK_RESPONSE_CANCEL);
  };
  for (const char* b : {"btn_sbPosition", "btn_sbBGIDia", "btn_sbFGIDia", "btn_sbBorder"})
    gtk_button_clicked(GTK_BUTTON(view().object(b)));
  view().answerDialog = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"dlg_sbPosition hr", "dlg_SBimage Sidebar Background",
                                            "dlg_SBimage Sidebar Foreground", "dlg_borders"}));
  // The panel on the screen: its expanders open, scrolled to the sidebar.
  GtkNotebook* main = GTK_NOTEBOOK(view().object("nbk_Main"));
  GtkWidget* page = GTK_WIDGET(view().object("tb_StyleEditor"));
  gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, page));
  GtkWidget* scroller = nullptr;
  for (GtkWidget* w = GTK_WIDGET(view().object("btn_sbBGIDia")); w; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_EXPANDER(w)) gtk_expander_set_expanded(GTK_EXPANDER(w), TRUE);
    if (GTK_IS_SCROLLED_WINDOW(w) && !scroller) scroller = w;
  }
  gtk_window_resize(GTK_WINDOW(view().mw), 1100, 820);
  guitesting::pump();
  if (scroller) {
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
  }
  guitesting::pump();
  EXPECT_TRUE(fs::exists(guitesting::screenshot(view().mw, "styles_sidebar_panel")));
}

}  // namespace
}  // namespace vellumix
