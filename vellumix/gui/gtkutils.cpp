/*
 * Wraps GTK calls for starting the toolkit, editing a text buffer and scheduling heap clean-up.
 * Each function stands alone.
 */
#include "vellumix/gui/gtkutils.h"

#include <gtk/gtk.h>

#include "markweft/ustring.h"
#include "vellumix/services/heapreserve.h"
#include "vellumix/windowlogic/editoractions.h"

namespace vellumix {

bool guiAvailable() { return gtk_init_check(nullptr, nullptr); }

bool applyBufferEdit(GtkTextBuffer* b, const std::u32string& before, const EditorText& edited, bool cursorAlways) {
  std::optional<TextChange> change = textChange(before, edited.text);
  GtkTextIter it, other;
  if (change) {
    gtk_text_buffer_begin_user_action(b);
    // `before` must equal the buffer's present text, because the offsets come from it. They count
    // characters, as GTK's do. With from 1, to 3 and insert "X", "abcd" loses "bc" and becomes
    // "aXd".
    gtk_text_buffer_get_iter_at_offset(b, &it, static_cast<int>(change->from));
    gtk_text_buffer_get_iter_at_offset(b, &other, static_cast<int>(change->to));
    gtk_text_buffer_delete(b, &it, &other);
    std::string insert = markweft::toUtf8(change->insert);
    // The deletion leaves `it` valid at the place of the removed text, so the insertion needs no
    // new lookup.
    gtk_text_buffer_insert(b, &it, insert.c_str(), static_cast<int>(insert.size()));
    gtk_text_buffer_end_user_action(b);
  }
  if (change || cursorAlways) {
    gtk_text_buffer_get_iter_at_offset(b, &it, static_cast<int>(edited.cursor));
    gtk_text_buffer_place_cursor(b, &it);
  }
  return change.has_value();
}

void returnFreeHeapWhenIdle() {
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer) -> gboolean {
        returnFreeHeap();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace vellumix
