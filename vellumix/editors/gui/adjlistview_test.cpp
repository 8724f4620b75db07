// The adjustment list editor on a display: the row store the list keeps in
// GTK, binding with and without saving, cell edits, deleting rows by key
// and by the pop-up menu.
#include "vellumix/editors/gui/adjlistview.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The text is written to disk and then read back, so the tests can later compare the file with the
// rows in memory and see whether a save took place.
std::unique_ptr<AdjList> gtkList(const fs::path& file, const std::string& text) {
  markweft::writeFileAtomically(file, text);
  AdjListSpec spec;
  spec.file = file;
  auto l = std::make_unique<AdjList>(spec, std::make_unique<GtkAdjRowStore>());
  l->readAdjlist(file);
  return l;
}

// Rows are compared as the text lines genline() makes of them, which covers all their fields in
// one string.
std::vector<std::string> lines(const AdjList& l) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < l.size(); ++i) out.push_back(genline(l.liststore().row(i), l.centre));
  return out;
}

TEST(GtkAdjRowStore, KeepsRowsHandlesAndOrderAsTheListAsksForThem) {
  GtkAdjRowStore s;
  AdjRowHandle b = s.append({"RUT", "1.2", 1, "-1", "p", 95, "c"});
  // Inserting at 0 pushes the first row down to position 1, while its handle `b` still finds it
  // there.
  AdjRowHandle a = s.insert(0, {"RUT", "1.1", 2, "0", "q", 100, ""});
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.row(1), (AdjRow{"RUT", "1.2", 1, "-1", "p", 95, "c"}));
  EXPECT_EQ(s.position(b), 1u);
  // Position 0 now takes the row that was at 1, so `b` is found at 0 and `a` at 1.
  s.reorder({1, 0});
  EXPECT_EQ(s.position(b), 0u);
  EXPECT_EQ(s.handle(1), a);
  s.erase(0);
  EXPECT_EQ(s.position(b), std::nullopt);
  s.setRow(0, {"JON", "2.1", 1, "+1", "", 100, ""});
  EXPECT_EQ(s.row(0).book, "JON");
  s.clear();
  EXPECT_EQ(s.size(), 0u);
}

// Each test gets a fresh window with the editor inside and two lists on disk, one of five rows and
// one of a single row. Neither list is bound in SetUp, so a test picks its own starting state.
class AdjListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 700, 300);
    gtk_container_add(GTK_CONTAINER(window), editor.widget());
    gtk_widget_show_all(window);
    rut = gtkList(dir.path() / "RUT.adj",
                  "RUT 1.1 -1 % mrk=p\nRUT 1.2 0 % mrk=p\nRUT 1.3 +1 % mrk=q1\nRUT 1.4 0 % mrk=p\nRUT 1.5 0 % mrk=p\n");
    jon = gtkList(dir.path() / "JON.adj", "JON 1.1 0 % mrk=p\n");
  }
  // The window goes before the editor member does. The editor's own reference keeps the view
  // object valid until its destructor has run.
  void TearDown() override { gtk_widget_destroy(window); }
  // Starts from an empty selection, so the given rows are the whole selection afterwards.
  void select(std::initializer_list<int> rows) {
    GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(editor.widget()));
    gtk_tree_selection_unselect_all(sel);
    for (int r : rows) {
      GtkTreePath* p = gtk_tree_path_new_from_indices(r, -1);
      gtk_tree_selection_select_path(sel, p);
      gtk_tree_path_free(p);
    }
  }
  int selectedCount() {
    return gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(editor.widget())));
  }
  // Where row `r` is drawn, in the view's bin window.
  std::pair<double, double> rowPoint(int r) {
    GtkTreePath* p = gtk_tree_path_new_from_indices(r, -1);
    GdkRectangle rect;
    // No column is given, so x and width come back as 0 and only the vertical values are of use;
    // the added 10 moves the point into the first column.
    gtk_tree_view_get_cell_area(GTK_TREE_VIEW(editor.widget()), p, nullptr, &rect);
    gtk_tree_path_free(p);
    return {rect.x + 10.0, rect.y + rect.height / 2.0};
  }

  testsupport::TempDir dir;
  AdjListView editor;
  GtkWidget* window = nullptr;
  std::unique_ptr<AdjList> rut, jon;
};

TEST_F(AdjListViewTest, BindingAnotherListSavesTheOneShownUnlessTold) {
  EXPECT_EQ(AdjListView::headers(), (std::vector<std::string>{"Book", "C.V", "Para", "Stretch", "Marker", "Expand",
                                                              "Comment"}));
  GtkTreeViewColumn* first = gtk_tree_view_get_column(GTK_TREE_VIEW(editor.widget()), 0);
  EXPECT_STREQ(gtk_tree_view_column_get_title(first), "Book");
  EXPECT_TRUE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(editor.widget())));
  editor.set_model(rut.get());
  EXPECT_TRUE(rut->changed);
  EXPECT_EQ(gtk_tree_view_get_model(GTK_TREE_VIEW(editor.widget())),
            GTK_TREE_MODEL(dynamic_cast<GtkAdjRowStore&>(rut->liststore()).store()));
  editor.edit("0", "+-1", 3);  // a marked stretch is stored as typed
  // Unbinding without a save leaves the edit in the store while the file keeps the old stretch.
  // The 19 characters compared next are the first line with its line end.
  editor.set_model(jon.get(), false);
  EXPECT_EQ(markweft::readFileBytes((dir.path() / "RUT.adj").string()).substr(0, 19), "RUT 1.1 -1 % mrk=p\n");
  editor.set_model(rut.get(), false);
  // The same edit now reaches the file, because saving is the default. The line is one character
  // longer, hence 20.
  editor.set_model(jon.get());
  EXPECT_EQ(markweft::readFileBytes((dir.path() / "RUT.adj").string()).substr(0, 20), "RUT 1.1 +-1 % mrk=p\n");
  editor.set_model(nullptr, false);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(editor.widget())), nullptr), 0);
  editor.on_key_press(GDK_KEY_Delete);  // nothing bound: nothing to remove
}

// The cases run in order on the same row, so each expected line contains the results of those
// before it. "x" and "9.5" are refused and must leave the 3 and the 95 of the preceding case in
// place.
TEST_F(AdjListViewTest, CellEditsTakeTextAndWholeNumbers) {
  editor.set_model(rut.get());
  // Binding set the flag, so it is cleared here; the last check then shows that the edits did not
  // set it.
  rut->changed = false;
  struct Case {
    int col;
    const char* text;
    const char* line;
  };
  for (const Case& c : {Case{2, "3", "RUT 1.1 -1[3] % mrk=p"}, Case{2, "x", "RUT 1.1 -1[3] % mrk=p"},
                        Case{5, " 95 ", "RUT 1.1 -1[3] % mrk=p expand=95"},
                        Case{5, "9.5", "RUT 1.1 -1[3] % mrk=p expand=95"},
                        Case{6, "tight", "RUT 1.1 -1[3] % mrk=p expand=95 tight"},
                        Case{4, "q2", "RUT 1.1 -1[3] % mrk=q2 expand=95 tight"}}) {
    editor.edit("0", c.text, c.col);
    EXPECT_EQ(lines(*rut)[0], c.line) << c.col << " " << c.text;
  }
  EXPECT_FALSE(rut->changed);  // edits go to the store alone
}

TEST_F(AdjListViewTest, DeleteRemovesTheSelectedRowsAndTheRestKeepTheirOrder) {
  editor.set_model(rut.get());
  // The gap between 0 and 2 matters: it shows that paths of separate selected rows stay right as
  // rows disappear.
  select({0, 2, 3});
  EXPECT_TRUE(editor.on_key_press(GDK_KEY_Delete));
  EXPECT_EQ(lines(*rut), (std::vector<std::string>{"RUT 1.2 0 % mrk=p", "RUT 1.5 0 % mrk=p"}));
  EXPECT_FALSE(editor.on_key_press(GDK_KEY_a));
}

TEST_F(AdjListViewTest, ARightClickAddsTheRowToTheSelectionAndTheMenuDeletesThem) {
  editor.set_model(rut.get());
  // Pending events are run before rowPoint() asks for coordinates, since a cell's area is known
  // only once the view has been laid out.
  guitesting::pump();
  select({0});
  auto [x, y] = rowPoint(3);
  EXPECT_TRUE(editor.on_right_click(3, x, y));
  EXPECT_EQ(selectedCount(), 2);
  guitesting::pump();
  guitesting::screenshot(window, "adjlist-menu");
  gtk_menu_item_activate(GTK_MENU_ITEM(editor.menuItem()));
  // Activating the item from code does not close the menu, so it is closed by hand; otherwise the
  // later check that no menu is shown would see this one.
  gtk_menu_popdown(GTK_MENU(gtk_widget_get_parent(editor.menuItem())));
  EXPECT_EQ(lines(*rut),
            (std::vector<std::string>{"RUT 1.2 0 % mrk=p", "RUT 1.3 +1 % mrk=q1", "RUT 1.5 0 % mrk=p"}));
  // Below the last row: handled, no menu, the selection stays.
  select({1});
  // The window is 300 high and three rows are left, so y = 280 lies inside the view but under its
  // last row.
  EXPECT_TRUE(editor.on_right_click(3, 10, 280));
  EXPECT_FALSE(editor.menuShown());
  EXPECT_EQ(selectedCount(), 1);
  EXPECT_FALSE(editor.on_right_click(1, x, y));  // other buttons go to the view
}

}  // namespace
}  // namespace vellumix
