// A small modal dialog offering sixteen pale background colours as
// swatches (polyglotlayout.h: PREDEFINED_COLORS) and a button to the
// toolkit's full colour chooser.  The swatch of the current colour has a
// wide outline.  A click on a swatch chooses it and answers OK at once.
//
// Built in code and destroyed with the object; GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace vellumix {

class ColorPickerDialog {
 public:
  // Builds the dialog over `parent` (may be null); `current_color` may be
  // absent.
  ColorPickerDialog(GtkWindow* parent, std::optional<std::string> current_color);
  ~ColorPickerDialog();
  ColorPickerDialog(const ColorPickerDialog&) = delete;
  ColorPickerDialog& operator=(const ColorPickerDialog&) = delete;

  // Runs the dialog modally; the response (GTK_RESPONSE_OK after a choice).
  int run();
  GtkWidget* dialog() const { return dialog_; }
  // The swatch drawing areas in display order (for tests).
  GtkWidget* swatch(int i) const;

  // A swatch's colour was chosen: answers OK.
  void chooseSwatch(int i);
  // "Custom...": the toolkit's chooser; its colour in text form on OK.
  void chooseCustom();
  // Tests answer the custom chooser here (none: cancelled); when not set,
  // the chooser runs.
  std::function<std::optional<std::string>()> answerCustom;

  std::optional<std::string> current_color;
  std::optional<std::string> selected_color;

 private:
  GtkWidget* dialog_ = nullptr;
  GtkWidget* swatches_[16] = {};
};

}  // namespace vellumix
