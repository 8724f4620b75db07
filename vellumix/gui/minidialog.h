// A mini dialog built from its description (windowlogic/minidialog.h): Cancel and
// OK, a vertical content area with a margin of 6 pixels, the nested lists
// as boxes across their parents.  GUI thread only.
#pragma once

#include <string>

#include "vellumix/windowlogic/minidialog.h"

typedef struct _GtkWidget GtkWidget;

namespace vellumix {

class ViewModel;

class MiniDialog {
 public:
  // Builds and shows the dialog; each check button takes the value of its
  // setting (no value: unticked).
  MiniDialog(ViewModel& parent, MiniStructure structure, const std::string& title = "Mini Dialog");
  ~MiniDialog();
  MiniDialog(const MiniDialog&) = delete;
  MiniDialog& operator=(const MiniDialog&) = delete;

  // Runs the dialog modally; on OK every element writes its state back to
  // the view as a boolean.  The response.
  int run();
  GtkWidget* dialog() const { return dialog_; }
  // The check button of an element (depth first, as miniElements).
  GtkWidget* button(std::size_t i) const { return buttons_.at(i); }

 private:
  void addTo(GtkWidget* box, const MiniStructure& s, bool vertical);

  ViewModel& parent_;
  MiniStructure structure_;
  GtkWidget* dialog_ = nullptr;
  std::vector<GtkWidget*> buttons_;
};

}  // namespace vellumix
