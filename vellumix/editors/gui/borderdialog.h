// The border dialog (dlg_borders) of a sidebar or the page border: shows a
// BorderStyle in the dialog's widgets, keeps its preview and the widgets a
// border type allows in step while the user changes values, and reads the
// answer back.  One object lives while the dialog runs; the window forwards
// the dialog's change handlers to it.  GUI thread only.
#pragma once

#include <functional>
#include <string_view>

#include "vellumix/editors/borderstyle.h"

typedef struct _GtkWidget GtkWidget;

namespace vellumix {

class UiPort;

class BorderDialog {
 public:
  // `ui` reaches the dialog's widgets by id, `widget` the preview's widgets.
  BorderDialog(UiPort& ui, std::function<GtkWidget*(std::string_view)> widget, BorderStyle style = {});

  BorderStyle style;

  // Shows the style, runs the dialog through `runDialog` (its response) and
  // on OK reads the answer back into `style`; true for OK.
  bool run(const std::function<int()>& runDialog);
  // The live update: the widgets the type allows, uniform paddings copied
  // from the top value, the preview redrawn.
  void onSettingsChanged();
  // A uniform-padding box changed (`box`: the box paddings, else the border
  // paddings): with it on, the top value goes to the other three sides.
  void paddingUniform(bool box);

  // Pixels per point in the preview.
  static constexpr double previewScale = 2;

 private:
  void copyTopPadding(std::string_view prefix);
  void drawPreview(const BorderPreviewInput& in);
  UiPort& ui_;
  std::function<GtkWidget*(std::string_view)> widget_;
  bool updating_ = false;
};

}  // namespace vellumix
