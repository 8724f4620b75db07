/*
 * Asks the user for a base projects folder through two modal dialogs, an explanation and then a
 * folder chooser, and separately sets the toolkit's default text direction from the locale.
 */
#include "vellumix/gui/windowstart.h"

#include <gtk/gtk.h>

#include "vellumix/services/utils_i18n.h"

namespace vellumix {

// Gives nothing when either dialog is cancelled or closed, so the caller sees one result for every
// refusal.
std::optional<std::string> getLMODir() {
  const std::string text = _("Please locate the base directory in which one or more") + "\n" +
                           _("Scripture project directories are located (or will be stored).") + "\n\n" +
                           _("This message indicates that a 'My Lumora Projects' folder was ") + "\n" +
                           _("not located but Vellumix can still run without it, so click OK ") + "\n" +
                           _("to choose an alternative base directory (or Cancel to Quit)");
  // The text is passed through "%s" so that a percent sign in a translation is not read as a
  // format.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK_CANCEL, "%s",
                                          text.c_str());
  const int answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (answer != GTK_RESPONSE_OK) return std::nullopt;

  const std::string cancel = _("Cancel"), select = _("Select");
  GtkWidget* chooser = gtk_file_chooser_dialog_new(_("Base Projects Directory").c_str(), nullptr,
                                                   GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, cancel.c_str(),
                                                   GTK_RESPONSE_CANCEL, select.c_str(), GTK_RESPONSE_OK, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(chooser), 400, 300);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
  std::optional<std::string> dir;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_OK) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      // The result ends in a slash, so "/data/projects" becomes "/data/projects/". A choice
      // without a local file name leaves the result empty.
      dir = std::string(name) + "/";
      g_free(name);
    }
  }
  gtk_widget_destroy(chooser);
  return dir;
}

// The default direction applies to widgets that have no direction of their own set.
void reset_gtk_direction() {
  // The toolkit reads the direction from its own translation of "default:LTR".
  gtk_widget_set_default_direction(gtk_get_locale_direction());
}

}  // namespace vellumix
