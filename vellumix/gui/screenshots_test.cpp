// Pictures of every page of the window and of the dialogs that hold
// settings, written to <build>/screenshots/ for people to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

// Builds the window from the UI definition and steps through its notebooks, taking a picture after
// each switch, then pictures four dialogs. Widget ids become the file names, and only the main
// pages have their file size checked here. The second test makes a small window of its own and
// reads its pictures back, counting dark pixels where a column title lies, before and after
// scrolling.
TEST(Screenshots, EveryPageAndTheSettingsDialogs) {
  std::ostringstream out;
  GtkViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view.setConsole(out);
  installWindowStyle();
  view.buildWindow(uiDefinitionFile());
  view.getInitValues();
  gtk_window_resize(GTK_WINDOW(view.mw), 1100, 820);
  GtkNotebook* main = GTK_NOTEBOOK(view.object("nbk_Main"));
  int pages = gtk_notebook_get_n_pages(main);
  ASSERT_EQ(pages, 18);
  for (int i = 0; i < pages; ++i) {
    gtk_notebook_set_current_page(main, i);
    std::string id = getWidgetId(G_OBJECT(gtk_notebook_get_nth_page(main, i)));
    auto path = guitesting::screenshot(view.mw, "page_" + id);
    // The one-argument file_size throws when the file is missing, so a picture that was never
    // written also fails the test.
    EXPECT_TRUE(std::filesystem::file_size(path) > 1000) << path;
  }
  for (const char* sub : {"nbk_fnxr", "nbk_PicList", "nbk_Viewer"}) {
    GtkNotebook* nb = GTK_NOTEBOOK(view.object(sub));
    for (int i = 1; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget* page = gtk_notebook_get_nth_page(nb, i);
      // Climbs from the inner page to the ancestor whose parent is nbk_Main, as that is the main
      // page to turn to.
      GtkWidget* top = page;
      while (gtk_widget_get_parent(top) && gtk_widget_get_parent(top) != GTK_WIDGET(main)) top = gtk_widget_get_parent(top);
      gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, top));
      // Both notebooks have to be turned: an inner page is drawn only while the main page around
      // it is showing.
      gtk_notebook_set_current_page(nb, i);
      guitesting::screenshot(view.mw, "page_" + getWidgetId(G_OBJECT(page)));
    }
  }
  for (const char* dlg : {"dlg_importSettings", "dlg_slice4speed", "dlg_preview", "dlg_about"}) {
    GtkWidget* w = GTK_WIDGET(view.object(dlg));
    guitesting::screenshot(w, dlg);
    gtk_widget_hide(w);
  }
}

// A tree view's column titles show in the picture, also when the list
// scrolls.
TEST(Screenshots, TreeViewColumnTitlesAreDrawn) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 360, 160);
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  for (int i = 0; i < 30; ++i) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, "", 1, "", -1);
  }
  GtkWidget* tv = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The tree view holds its own reference, so dropping this one lets the store go together with
  // the view.
  g_object_unref(store);
  for (const char* title : {"MMMMMM", "WWWWWW"})
    gtk_tree_view_append_column(GTK_TREE_VIEW(tv), gtk_tree_view_column_new_with_attributes(
                                                       title, gtk_cell_renderer_text_new(), "text", 0, nullptr));
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroller), tv);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The label pushes the list down, so the title does not start at the window's top and its place
  // has to be translated into window coordinates.
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("above"), FALSE, FALSE, 20);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_widget_show_all(win);
  guitesting::pump();
  GtkWidget* title = gtk_tree_view_column_get_button(gtk_tree_view_get_column(GTK_TREE_VIEW(tv), 0));
  int x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(title, win, 0, 0, &x, &y));
  const int w = gtk_widget_get_allocated_width(title), h = gtk_widget_get_allocated_height(title);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // Pixels darker than the light title background: the title's letters.
  auto darkInTitle = [&](const std::filesystem::path& png) {
    GError* err = nullptr;
    GdkPixbuf* pix = gdk_pixbuf_new_from_file(png.c_str(), &err);
    if (!pix) {
      ADD_FAILURE() << (err ? err->message : "no picture");
      if (err) g_error_free(err);
      return 0;
    }
    // Rows may be padded, so the step from row to row is the stride, not width times channels.
    const int n = gdk_pixbuf_get_n_channels(pix), stride = gdk_pixbuf_get_rowstride(pix);
    const guchar* px = gdk_pixbuf_get_pixels(pix);
    int dark = 0;
    for (int j = y; j < y + h && j < gdk_pixbuf_get_height(pix); ++j)
      for (int i = x; i < x + w && i < gdk_pixbuf_get_width(pix); ++i) {
        const guchar* p = px + j * stride + i * n;
        // The limit is an average of 200 per colour: 190, 190, 190 sums to 570 and counts, 210,
        // 210, 210 sums to 630 and does not. An undrawn pixel can be black with alpha 0, so with
        // four channels only opaque ones count.
        if ((n < 4 || p[3] == 255) && p[0] + p[1] + p[2] < 3 * 200) ++dark;  // drawn, not left empty
      }
    g_object_unref(pix);
    return dark;
  };
  EXPECT_GT(darkInTitle(guitesting::screenshot(win, "treeview_titles")), 0);
  // Scrolled down, the titles stay on top of the list.
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  // GTK clamps the value to the upper bound less the page size, so this lands on the last rows.
  gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
  guitesting::pump();
  // Uses the rectangle measured before scrolling, so titles that moved away with the rows would be
  // missed here.
  EXPECT_GT(darkInTitle(guitesting::screenshot(win, "treeview_titles_scrolled")), 0);
  gtk_widget_destroy(win);
}

}  // namespace
}  // namespace vellumix
