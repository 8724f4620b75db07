// Pictures of every page of the window and of the dialogs that hold
// settings, written to <build>/screenshots/ for people to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/ini.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"

namespace vellumix {
namespace {

TEST(Screenshots, EveryPageAndTheSettingsDialogs) {
  std::ostringstream out;
  GtkViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view.setConsole(out);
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
    EXPECT_TRUE(std::filesystem::file_size(path) > 1000) << path;
  }
  for (const char* sub : {"nbk_fnxr", "nbk_PicList", "nbk_Viewer"}) {
    GtkNotebook* nb = GTK_NOTEBOOK(view.object(sub));
    for (int i = 1; i < gtk_notebook_get_n_pages(nb); ++i) {
      GtkWidget* page = gtk_notebook_get_nth_page(nb, i);
      GtkWidget* top = page;
      while (gtk_widget_get_parent(top) && gtk_widget_get_parent(top) != GTK_WIDGET(main)) top = gtk_widget_get_parent(top);
      gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, top));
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

}  // namespace
}  // namespace vellumix
