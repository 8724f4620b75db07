// The sidebar border and image dialogs as the window runs them for the
// style editor's current marker, and the handlers of their widgets.  The
// dialogs' logic is in editors/borderstyle.h and editors/imagestyle.h, their
// GTK halves in editors/gui/.
#include <gtk/gtk.h>

#include "vellumix/editors/gui/borderdialog.h"
#include "vellumix/editors/gui/sbimagedialog.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

// The cast gives null both when styleEditor is empty and when it holds another kind of editor, so
// callers need only one test.
StyleEditor* styleEditorOf(GtkViewModel& view) { return dynamic_cast<StyleEditor*>(view.styleEditor.get()); }

}  // namespace

// Returns true only when the dialog was accepted and its style written. Without a StyleEditor or a
// current marker it gives false before a widget is touched.
bool GtkViewModel::sidebarBorderDialog() {
  StyleEditor* se = styleEditorOf(*this);
  if (!se || !se->marker) return false;
  // A copy, so the result goes to the style it was read from even if the editor's marker changes
  // while the dialog is open.
  const std::string marker = *se->marker;
  std::optional<BorderStyle> found = borderStyleFromStyle(*se, marker);
  // Held in a member because the settings handlers below reach the dialog through it during run().
  // When no border is found for the marker, the dialog starts from a default BorderStyle.
  borderDialog_ = std::make_shared<BorderDialog>(
      ui(),
      [this](std::string_view id) -> GtkWidget* {
        GObject* o = object(id);
        return o && GTK_IS_WIDGET(o) ? GTK_WIDGET(o) : nullptr;
      },
      found.value_or(BorderStyle{}));
  showDialogControls("dlg_borders");
  GObject* dlg = object("dlg_borders");
  if (dlg && GTK_IS_WINDOW(dlg)) gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  bool ok = borderDialog_->run([this] { return runUiDialog("dlg_borders"); });
  if (dlg && GTK_IS_WINDOW(dlg)) gtk_window_set_keep_above(GTK_WINDOW(dlg), FALSE);
  // Must come before the reset, since the edited style lives inside the dialog object.
  if (ok) borderDialog_->style.toStyle(*se, marker);
  borderDialog_.reset();
  return ok;
}

// True means the dialog was accepted, even if that removed the image. No editor, no marker, an
// invalid stored value and a dialog not accepted all give false.
bool GtkViewModel::sidebarImageDialog(bool isbg) {
  StyleEditor* se = styleEditorOf(*this);
  if (!se || !se->marker) return false;
  const std::string marker = *se->marker;
  std::optional<ImageStyle> found;
  // An invalid stored value is reported before the dialog opens, and the style stays as it is.
  try {
    found = imageStyleFromStyle(*se, marker, isbg);
  } catch (const InvalidValueError& e) {
    doError(e.what());
    return false;
  }
  ImageStyle style = found.value_or(ImageStyle(isbg));
  showDialogControls("dlg_SBimage");
  // The position choice makes the controls of the chosen position usable,
  // as the dialog opens and whenever it changes.
  auto positions = [this] { sensiVisible("r_sbiPosn"); };
  // Connected for this run only. Each handler id is kept with its object for the disconnecting
  // below, as otherwise every opening would add another set of handlers.
  std::vector<std::pair<GObject*, gulong>> watched;
  for (const char* id : {"r_sbiPosn_above", "r_sbiPosn_beside", "r_sbiPosn_cutout"})
    if (GObject* o = object(id); o && GTK_IS_TOGGLE_BUTTON(o))
      watched.emplace_back(o, g_signal_connect_swapped(o, "toggled", G_CALLBACK(+[](GtkViewModel* v) {
                                                         v->sensiVisible("r_sbiPosn");
                                                       }),
                                                       this));
  // The explicit positions() call is needed because a toggle button emits "toggled" only when its
  // state changes, so a position that is already chosen would not trigger the handlers.
  const bool ok = runImageDialog(ui(), style, [&] {
    positions();
    return runUiDialog("dlg_SBimage");
  });
  // Done ahead of the early return, so a cancelled dialog drops its handlers too.
  for (auto [o, id] : watched) g_signal_handler_disconnect(o, id);
  if (!ok) return false;
  // Accepting with the file name absent or empty is how an image is taken off the style.
  if (style.filename && !style.filename->empty())
    style.toStyle(*se, marker);
  else
    style.removeStyle(*se, marker);
  return true;
}

bool GtkViewModel::onSBborderClicked(const SignalCall&) {
  sidebarBorderDialog();
  return false;
}

bool GtkViewModel::onSBimageClicked(const SignalCall& call) {
  // Emptied first, so a name left from an earlier run is gone before the dialog is prepared.
  ui().set("lb_sbFilename", std::string());
  // One handler serves more than one button: btn_sbBGIDia passes true for isbg, any other emitter
  // passes false.
  sidebarImageDialog(call.emitterId == "btn_sbBGIDia");
  return false;
}

bool GtkViewModel::onSBborderSettingsChanged(const SignalCall&) {
  // The pointer is null outside a run of sidebarBorderDialog and while the BorderDialog is still
  // being constructed, so signals arriving then change nothing.
  if (borderDialog_) borderDialog_->onSettingsChanged();
  return false;
}

bool GtkViewModel::boxPaddingUniformClicked(const SignalCall&) {
  sensiVisible("c_boxPadSymmetrical");
  // The flag tells the shared paddingUniform which button was clicked: true here, false from
  // bdrPaddingUniformClicked.
  if (borderDialog_) borderDialog_->paddingUniform(true);
  return false;
}

bool GtkViewModel::bdrPaddingUniformClicked(const SignalCall&) {
  sensiVisible("c_bdrPadSymmetrical");
  if (borderDialog_) borderDialog_->paddingUniform(false);
  return false;
}

// Keeps the inn/out pair and the lhs/rhs pair from being on together. Switching on c_sbBorder_lhs
// clears inn and out but leaves rhs alone; switching a button off clears nothing.
bool GtkViewModel::onBorderLineClicked(const SignalCall& call) {
  if (sideBoxesWriting_ || !call.emitter || !GTK_IS_TOGGLE_BUTTON(call.emitter)) return false;
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter))) {
    bool pageSide = call.emitterId == "c_sbBorder_inn" || call.emitterId == "c_sbBorder_out";
    bool lr = call.emitterId == "c_sbBorder_lhs" || call.emitterId == "c_sbBorder_rhs";
    bool saved = sideBoxesWriting_;
    // Setting a button can emit its signal and re-enter this handler. The flag makes the nested
    // call return at the top, so onSettingsChanged runs once, after the pairs agree.
    sideBoxesWriting_ = true;
    if (pageSide) ui().set("c_sbBorder_lhs", false), ui().set("c_sbBorder_rhs", false);
    if (lr) ui().set("c_sbBorder_inn", false), ui().set("c_sbBorder_out", false);
    sideBoxesWriting_ = saved;
  }
  if (borderDialog_) borderDialog_->onSettingsChanged();
  return false;
}

bool GtkViewModel::onSBimageFileChooser(const SignalCall&) {
  FileChooserRequest req;
  req.title = "Choose Image";
  req.filters = {FileFilter{"Images", {"*.jpg", "*.png", "*.pdf"}, {"application/image"}, true}};
  req.multiple = false;
  req.basedir = projectPath();
  req.preview = true;
  auto chosen = fileChooser(req);
  // No choice, or an empty one, clears the label instead of keeping the former name.
  ui().set("lb_sbFilename", chosen && !chosen->empty() ? chosen->front().string() : std::string());
  changed();
  return false;
}

bool GtkViewModel::btn_RemoveSBimage(const SignalCall&) {
  // Only the label is emptied here; the style itself is written when sidebarImageDialog ends
  // accepted.
  ui().set("lb_sbFilename", std::string());
  changed();
  return false;
}

}  // namespace vellumix
