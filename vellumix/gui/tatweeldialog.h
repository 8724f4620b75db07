// The tatweel rule dialog: while it is open it takes a word copied to the
// clipboard (checked once a second), the user puts tatweels into it with
// Control+`, and it shows the change rule that lengthens the word at the
// reference.  The window's Insert button puts the rule into the page shown
// in the viewer.  The rules are plain functions (windowlogic/tatweelrule.h).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkClipboard GtkClipboard;

namespace vellumix {

class TatweelDialog {
 public:
  // Takes the dialog and its widgets from `builder` (dlg_makeTatweelRule),
  // sets `font` (a family) at 14 points on the word and rule entries, starts
  // the clipboard polling and shows the dialog.
  TatweelDialog(GtkBuilder* builder, const std::optional<std::string>& font);
  ~TatweelDialog();
  TatweelDialog(const TatweelDialog&) = delete;
  TatweelDialog& operator=(const TatweelDialog&) = delete;

  // Shows the dialog again (the polling starts again).
  void show();
  // Stops the polling and hides the dialog.
  void on_close_dialog();
  bool polling() const { return pollTimer_ != 0; }

  // One tick of the polling: asks the clipboard for its text.
  void check_clipboard();
  void on_clipboard_text_received(const char* text);
  // Control+` in the word entry inserts tatweels (the key goes no further).
  bool on_key_press(unsigned state, unsigned keyval);
  void insert_tatweel();
  void update_preview();
  // The rule shown.
  std::string rule() const;
  // The focused reference the host family shares; none on this system.
  static std::optional<std::string> read_scripture_reference();

  GtkWidget* dialog = nullptr;

 private:
  void startPolling();
  GtkClipboard* clipboard_ = nullptr;
  GtkWidget* ref_ = nullptr;
  GtkWidget* text_ = nullptr;
  GtkWidget* length_ = nullptr;
  GtkWidget* preview_ = nullptr;
  GtkWidget* close_ = nullptr;
  std::string lastClipboardText_;
  std::size_t lastCursorPos_ = 0;
  unsigned pollTimer_ = 0;
  std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
};

}  // namespace vellumix
