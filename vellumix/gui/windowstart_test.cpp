// The projects-folder prompt and the widgets' default direction.
#include "vellumix/gui/windowstart.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support/guitesting.h"
#include "support/testsupport.h"

namespace vellumix {
namespace {

// Answers the folder chooser, once shown, with `folder` chosen (none: Cancel).
struct ChooserAnswer {
  std::optional<std::string> folder;
  std::string title;
  int width = 0, height = 0;
  bool selected = false;
  bool done = false;
};

// Runs as a timeout source in the main loop while getLMODir waits for its dialogs. Each tick
// either asks to be called again or answers the chooser and removes itself. Choosing a folder
// takes at least two ticks: one selects it, and a later one sees the selection and presses OK.
gboolean answerChooser(gpointer data) {
  auto* a = static_cast<ChooserAnswer*>(data);
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* chooser = nullptr;
  for (GList* l = tops; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) chooser = GTK_WIDGET(l->data);
  // Frees only the list's cells; the windows belong to GTK, so `chooser` stays usable.
  g_list_free(tops);
  if (!chooser) return G_SOURCE_CONTINUE;
  a->title = gtk_window_get_title(GTK_WINDOW(chooser));
  gtk_window_get_default_size(GTK_WINDOW(chooser), &a->width, &a->height);
  if (!a->folder) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    a->done = true;
    return G_SOURCE_REMOVE;
  }
  // Selects once, then gives control back to the loop: the chooser takes the selection up
  // asynchronously, so an immediate OK could miss it. `selected` keeps later ticks from starting
  // the selection over.
  if (!a->selected) {
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), a->folder->c_str());
    a->selected = true;
    return G_SOURCE_CONTINUE;
  }
  gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  // The name is null while nothing is chosen, and it must be compared before g_free releases it.
  const bool ready = now && *a->folder == now;
  g_free(now);
  if (!ready) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
  a->done = true;
  return G_SOURCE_REMOVE;
}

TEST(ProjectsFolderPrompt, CancelInTheMessageBoxGivesNothing) {
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_CANCEL);
  EXPECT_EQ(getLMODir(), std::nullopt);
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text,
            "Please locate the base directory in which one or more\n"
            "Scripture project directories are located (or will be stored).\n\n"
            "This message indicates that a 'My Lumora Projects' folder was \n"
            "not located but Vellumix can still run without it, so click OK \n"
            "to choose an alternative base directory (or Cancel to Quit)");
}

TEST(ProjectsFolderPrompt, ChosenFolderEndsInASlash) {
  testsupport::TempDir tmp;
  std::filesystem::create_directories(tmp / "Projects");
  for (bool choose : {false, true}) {
    ChooserAnswer answer;
    if (choose) answer.folder = (tmp / "Projects").string();
    // Both answers are set up before the call, because getLMODir returns only once its dialogs are
    // answered.
    guitesting::answerNextDialog(GTK_RESPONSE_OK);
    g_timeout_add(50, answerChooser, &answer);
    auto dir = getLMODir();
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.title, "Base Projects Directory");
    EXPECT_EQ(answer.width, 400);
    EXPECT_EQ(answer.height, 300);
    if (choose)
      EXPECT_EQ(dir, (tmp / "Projects").string() + "/");
    else
      EXPECT_EQ(dir, std::nullopt);
  }
}

TEST(WidgetDirection, FollowsTheLocale) {
  // Starts from right to left so that, in a left-to-right locale, a reset that did nothing would
  // fail.
  gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  reset_gtk_direction();
  EXPECT_EQ(gtk_widget_get_default_direction(), gtk_get_locale_direction());
}

}  // namespace
}  // namespace vellumix
