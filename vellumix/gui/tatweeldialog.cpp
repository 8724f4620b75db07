/*
 * Runs the dialog that turns a copied word and its edited form into a change rule. A timer asks
 * the clipboard for its text, and the answer arrives later in a callback; an accepted word goes
 * into the word entry and is also kept unedited in lastClipboardText_. Edits to the word, the
 * reference or the length refresh the preview, which shows what rule() builds from the reference,
 * the kept word and the edited one. Closing only hides the window and stops the timer, so show()
 * can bring it back. A widget the builder lacks stays null, and the code that uses it is skipped.
 */
#include "vellumix/gui/tatweeldialog.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "vellumix/windowlogic/tatweelrule.h"

namespace vellumix {

namespace {

// Takes a reference of its own, so the widget stays valid after the builder is released; the
// destructor gives it back. An id that is absent or names something other than a widget gives
// null.
GtkWidget* widget(GtkBuilder* b, const char* id) {
  GObject* o = gtk_builder_get_object(b, id);
  return o && GTK_IS_WIDGET(o) ? GTK_WIDGET(g_object_ref(o)) : nullptr;
}

void setFont(GtkWidget* w, const std::string& family) {
  if (!w) return;
  GtkCssProvider* css = gtk_css_provider_new();
  // The family quoted as CSS wants it.
  std::string quoted;
  for (char c : family) {
    // A quote or backslash in the name would end or alter the CSS string, so each gets a backslash
    // before it: A"B becomes A\"B.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string text = "entry { font-family: \"" + quoted + "\"; font-size: 14pt; }";
  gtk_css_provider_load_from_data(css, text.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider, so the font stays in force.
  g_object_unref(css);
}

}  // namespace

TatweelDialog::TatweelDialog(GtkBuilder* builder, const std::optional<std::string>& font) {
  dialog = widget(builder, "dlg_makeTatweelRule");
  ref_ = widget(builder, "t_tatweelRef");
  text_ = widget(builder, "t_tatweelText");
  length_ = widget(builder, "s_tatweelLength");
  preview_ = widget(builder, "t_tatweelPreview");
  close_ = widget(builder, "btn_tatweel_close");
  clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // An adjustment left at its default upper bound of 0 allows no count at all, so it gets a range
  // here; one whose upper bound is 1 or more keeps the range of the UI definition.
  if (length_ && gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(length_)) &&
      gtk_adjustment_get_upper(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(length_))) < 1) {
    // 1 to 20 tatweels at a time, 1 to start with.
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(length_), 1, 20);
    gtk_spin_button_set_increments(GTK_SPIN_BUTTON(length_), 1, 5);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(length_), 1);
  }
  if (font && !font->empty()) {
    setFont(text_, *font);
    setFont(preview_, *font);
  }
  if (text_) {
    g_signal_connect(text_, "notify::cursor-position", G_CALLBACK(+[](GObject* e, GParamSpec*, gpointer self) {
                       static_cast<TatweelDialog*>(self)->lastCursorPos_ =
                           static_cast<std::size_t>(gtk_editable_get_position(GTK_EDITABLE(e)));
                     }),
                     this);
    // This handler runs before the entry's own key handling, and returning true ends the event
    // there, so the grave character is not typed as well.
    g_signal_connect(text_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* ev, gpointer self) -> gboolean {
                       return static_cast<TatweelDialog*>(self)->on_key_press(ev->state, ev->keyval);
                     }),
                     this);
    g_signal_connect(text_, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
                       static_cast<TatweelDialog*>(self)->update_preview();
                     }),
                     this);
  }
  if (ref_)
    g_signal_connect(ref_, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
                       static_cast<TatweelDialog*>(self)->update_preview();
                     }),
                     this);
  if (length_)
    g_signal_connect(length_, "value-changed", G_CALLBACK(+[](GtkSpinButton*, gpointer self) {
                       static_cast<TatweelDialog*>(self)->update_preview();
                     }),
                     this);
  if (close_)
    g_signal_connect(close_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<TatweelDialog*>(self)->on_close_dialog();
                     }),
                     this);
  if (dialog)
    g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<TatweelDialog*>(self)->on_close_dialog();
                       return TRUE;  // hidden, kept for the next opening
                     }),
                     this);
  show();
}

TatweelDialog::~TatweelDialog() {
  *token_ = false;  // a clipboard answer still on its way finds nobody
  // The timer holds a bare pointer to this object and must not fire again.
  if (pollTimer_) g_source_remove(pollTimer_);
  for (GtkWidget* w : {dialog, ref_, text_, length_, preview_, close_}) {
    if (!w) continue;
    // Others may still hold the widgets, and the handlers carry a bare `this`, so they are
    // disconnected before the reference is given up.
    g_signal_handlers_disconnect_by_data(w, this);
    g_object_unref(w);
  }
}

void TatweelDialog::startPolling() {
  // Keeps to one timer: show() may be called while the dialog is open, and a second timer would
  // overwrite the id needed to stop the first.
  if (pollTimer_) return;
  pollTimer_ = g_timeout_add(1000, [](gpointer self) -> gboolean {
    static_cast<TatweelDialog*>(self)->check_clipboard();
    return G_SOURCE_CONTINUE;
  }, this);
}

void TatweelDialog::show() {
  // Polling again on every opening: a word copied meanwhile is taken.
  startPolling();
  update_preview();
  if (dialog) gtk_widget_show(dialog);
}

void TatweelDialog::on_close_dialog() {
  if (pollTimer_) {
    g_source_remove(pollTimer_);
    // Zero means not polling; startPolling() would otherwise refuse to start at the next opening.
    pollTimer_ = 0;
  }
  if (dialog) gtk_widget_hide(dialog);
}

void TatweelDialog::check_clipboard() {
  // The answer comes later; a dialog gone by then is not touched.
  struct Request {
    // A shared copy of token_, so the flag can still be read after the dialog is destroyed.
    std::shared_ptr<bool> alive;
    TatweelDialog* self;
  };
  gtk_clipboard_request_text(
      clipboard_,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        // Takes ownership of the request, which is thus freed whether or not the dialog is still
        // there.
        std::unique_ptr<Request> r(static_cast<Request*>(data));
        if (*r->alive) r->self->on_clipboard_text_received(text);
      },
      new Request{token_, this});
}

void TatweelDialog::on_clipboard_text_received(const char* text) {
  std::string t = text ? text : "";
  if (takesClipboardWord(t, lastClipboardText_)) {
    // Stored before the entry is filled, because setting the text fires "changed" and the preview
    // then built already reads this word.
    lastClipboardText_ = t;
    if (text_) gtk_entry_set_text(GTK_ENTRY(text_), t.c_str());
    if (std::optional<std::string> r = read_scripture_reference(); r && ref_) gtk_entry_set_text(GTK_ENTRY(ref_), r->c_str());
  }
  update_preview();
}

bool TatweelDialog::on_key_press(unsigned state, unsigned keyval) {
  // Only Control is tested, so other modifiers held with it do not matter.
  if (!(state & GDK_CONTROL_MASK) || keyval != GDK_KEY_grave) return false;
  insert_tatweel();
  return true;
}

void TatweelDialog::insert_tatweel() {
  if (!text_) return;
  int count = length_ ? static_cast<int>(std::lround(gtk_spin_button_get_value(GTK_SPIN_BUTTON(length_)))) : 1;
  // Works from the remembered cursor position, counted in characters, and from the rounded spin
  // value, or 1 without a spin button.
  TatweelEdit e = insertTatweels(gtk_entry_get_text(GTK_ENTRY(text_)), lastCursorPos_, count);
  gtk_entry_set_text(GTK_ENTRY(text_), e.text.c_str());
  // Must follow the new text, since replacing the text moves the cursor and the position has to
  // lie within the text.
  gtk_editable_set_position(GTK_EDITABLE(text_), static_cast<int>(e.cursor));
  lastCursorPos_ = e.cursor;
  update_preview();
}

std::string TatweelDialog::rule() const {
  // A missing entry counts as empty text. The middle argument is the word as copied, so edits in
  // the entry change only the last one.
  return tatweelRule(ref_ ? gtk_entry_get_text(GTK_ENTRY(ref_)) : "", lastClipboardText_,
                     text_ ? gtk_entry_get_text(GTK_ENTRY(text_)) : "");
}

void TatweelDialog::update_preview() {
  if (preview_) gtk_entry_set_text(GTK_ENTRY(preview_), rule().c_str());
}

std::optional<std::string> TatweelDialog::read_scripture_reference() {
  // The host family shares it through the Windows registry only.
  return std::nullopt;
}

}  // namespace vellumix
