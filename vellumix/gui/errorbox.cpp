/*
 * Composes the text of an error report, shows it in a modal box and puts text on the clipboard.
 * `errorLetter` and `errorBoxTitle` only compute strings, while the other two functions touch the
 * toolkit. Both text functions compare the recipient with `SupportAddress` to choose between the
 * support wording and a letter the user sends to someone else.
 */
#include "vellumix/gui/errorbox.h"

#include <gtk/gtk.h>

#include <vector>

#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"

namespace vellumix {

ErrorLetter errorLetter(const std::string& text, const std::optional<std::string>& secondary,
                        const std::optional<std::string>& title, const std::string& recipient,
                        const std::string& version) {
  bool toSupport = recipient == SupportAddress;
  std::optional<std::string> second = secondary;
  std::vector<std::string> lines;
  if (toSupport) {
    // The version is appended only to a secondary text that is present. An absent one stays
    // absent, which later selects the branch where the note stands alone.
    if (second) *second += f_("\nVellumix Version {v}", {{"v", version}});
    lines.push_back(title.value_or(""));
  } else {
    // For another recipient the title is left out and an empty line separates the address from the
    // text: "Mailto: <who>", a blank line, then the error.
    lines.emplace_back();
  }
  if (!text.empty()) lines.push_back(text);
  if (second && !second->empty()) lines.push_back(*second);
  ErrorLetter out;
  out.clipboard = f_("Mailto: <{who}>", {{"who", recipient}});
  for (const auto& l : lines) out.clipboard += "\n" + l;
  const std::string note = std::string(18, ' ') + "[" + _("This message has been copied to the clipboard.") + "]";
  if (!second) {
    out.secondary = note;
  } else if (toSupport) {
    out.secondary = *second + "\n\n" + note;
  } else {
    out.secondary = *second + "\n" + _("The letter above has been copied to the clipboard.") + "\n" +
                    f_("Send it by e-mail to: {who}", {{"who", recipient}});
  }
  return out;
}

std::optional<std::string> errorBoxTitle(const std::optional<std::string>& title, const std::string& recipient) {
  // A given title wins even when it is an empty string.
  if (title) return title;
  if (recipient == SupportAddress) return std::string("Vellumix Version ") + VersionStr;
  return std::nullopt;
}

void runErrorBox(const std::string& text, const std::optional<std::string>& secondary,
                 const std::optional<std::string>& title) {
  // The text goes through "%s" so that a percent sign in a message is not read as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  if (secondary)
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary->c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void copyToClipboard(const std::string& text) {
  GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The length is in bytes, as GTK expects, not in characters.
  gtk_clipboard_set_text(clip, text.c_str(), static_cast<int>(text.size()));
  gtk_clipboard_store(clip);
}

}  // namespace vellumix
