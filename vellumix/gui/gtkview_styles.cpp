// The Styles page in the window: the page (editors/gui/styleeditorview.h)
// takes the place of the model's style model, and the page's buttons, the
// marker filter and the value resets reach it from here.
#include <gtk/gtk.h>

#include "markweft/errors.h"
#include "vellumix/editors/gui/styleeditorview.h"
#include "vellumix/gui/capture.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

// Replaces the plain style model with the page's view, which is itself a StyleEditor, so code that
// uses styleEditor goes on working. If the view is already in place, or there is no style model,
// nothing happens, which makes a repeated call harmless.
void GtkViewModel::makeStyleEditorView() {
  auto* old = dynamic_cast<StyleEditor*>(styleEditor.get());
  if (!old || dynamic_cast<StyleEditorView*>(old)) return;
  StylePageHost host;
  host.ui = &ui();
  // The hooks capture this window, so they must not be called after it is gone.
  host.object = [this](std::string_view id) { return object(id); };
  host.runDialog = [this](std::string_view dialog) { return runUiDialog(dialog); };
  host.lang = [this] { return lang; };
  host.help = styleHelp;
  if (host.help.translationService.empty()) host.help.translationService = translationService;
  // Returns whether the recorder was already paused, for resumeRecorder to be given later. With no
  // recorder it answers true, which makes the resume do nothing; a nested pause also gets true and
  // so does not end the outer one.
  host.pauseRecorder = [this] {
    if (!testing) return true;
    const bool was = testing->paused();
    testing->pause();
    return was;
  };
  host.resumeRecorder = [this](bool wasPaused) {
    if (testing && !wasPaused) testing->unpause();
  };
  host.whenFontsListed = [this](const std::string& key, std::function<void()> action) {
    whenFontsListed(key, std::move(action));
  };
  auto view = std::make_unique<StyleEditorView>(*this, std::move(host));
  // The old model's state is copied before the assignment to styleEditor below, which destroys the
  // old object and leaves this pointer dangling.
  view->basesheet = old->basesheet;
  view->sheet = old->sheet;
  view->marker = old->marker;
  styleEditor = std::move(view);
  // With a configuration open its stylesheets are read again, so that its
  // own stylesheet is saved back as it was written.
  if (project && cfgid) {
    // Reading the stylesheets is not an edit by the user, so the changed mark is put back to what
    // it was before.
    bool was = isChanged;
    styleEditor->reset(scriptsdir / "usfm_sb.sty");
    styleEditor->load(getStyleSheets({*cfgid}));
    changed(was);
  } else {
    // Without a configuration there is nothing to read again, and the tree is built from the
    // sheets just taken over.
    styleEditorView()->rebuildTree();
  }
}

// Null as long as the plain style model is in place, which is why the handlers below test the
// result.
StyleEditorView* GtkViewModel::styleEditorView() { return dynamic_cast<StyleEditorView*>(styleEditor.get()); }

void GtkViewModel::showStyle(const std::string& marker) {
  if (StyleEditorView* sev = styleEditorView()) {
    if (!sev->selectMarker(marker)) {
      // A marker the tree lacks (or the filter hides) is still shown.
      sev->marker = marker;
      sev->editMarker();
    }
  }
  if (GtkWidget* page = GTK_WIDGET(object("tb_StyleEditor")))
    if (GObject* nb = object("nbk_Main"); nb && GTK_IS_NOTEBOOK(nb)) {
      int n = gtk_notebook_page_num(GTK_NOTEBOOK(nb), page);
      // The page number is -1 when the widget is not a page of this notebook, and GTK would take
      // that as a request for the last page.
      if (n >= 0) gtk_notebook_set_current_page(GTK_NOTEBOOK(nb), n);
    }
}

bool GtkViewModel::onStyleAdd(const SignalCall&) {
  if (StyleEditorView* sev = styleEditorView()) sev->mkrDialog(true);
  return true;
}

bool GtkViewModel::onStyleEdit(const SignalCall&) {
  if (StyleEditorView* sev = styleEditorView()) sev->mkrDialog(false);
  return true;
}

bool GtkViewModel::onStyleDel(const SignalCall&) {
  if (StyleEditorView* sev = styleEditorView()) sev->delKey();
  return true;
}

bool GtkViewModel::onStyleRefresh(const SignalCall&) {
  if (StyleEditorView* sev = styleEditorView()) sev->refreshKey();
  return true;
}

// Switching the toggle off clears the filter; switching it on limits the tree to the markers found
// in the chosen books.
bool GtkViewModel::onStyleFilter(const SignalCall& call) {
  StyleEditorView* sev = styleEditorView();
  if (!sev) return true;
  // An emitter that is missing or is not a toggle button counts as off.
  bool on = call.emitter && GTK_IS_TOGGLE_BUTTON(call.emitter) &&
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter));
  if (!on) {
    sev->add_filter(false, {});
    return true;
  }
  std::set<std::string> used;
  try {
    // No book list is treated as an empty one, and without a collection the set stays empty, yet
    // the filter is still switched on.
    std::vector<std::string> bks = getBooks().value_or(std::vector<std::string>{});
    if (UsfmCollection* books = cachedCollection(get_usfms())) used = books->get_markers(bks);
  } catch (const markweft::ParseError& e) {
    // Books that cannot be parsed give no usable set of markers, so the error is shown and the
    // filter stays as it was. The placeholder is replaced after translation, so a translator may
    // move it within the sentence.
    std::string secondary = _("Syntax error: {}");
    if (auto at = secondary.find("{}"); at != std::string::npos) secondary.replace(at, 2, e.what());
    doError(_("USFM syntax error"), secondary);
    return true;
  }
  sev->add_filter(true, widenAliases(used));
  return true;
}

bool GtkViewModel::onFontStyclicked(const SignalCall&) {
  // When no font is chosen the style is not told of a change.
  if (!chooseFont("bl_font_styFontName")) return true;
  if (StyleEditorView* sev = styleEditorView()) sev->item_changed("bl_font_styFontName", "font");
  return true;
}

bool GtkViewModel::onEditMarkerChanged(const SignalCall& call) {
  if (!call.emitter || !GTK_IS_ENTRY(call.emitter)) return false;
  std::string mkr = cleanMarkerInput(gtk_entry_get_text(GTK_ENTRY(call.emitter)));
  std::string name = heldText(ui().get("t_styName", std::string()));
  std::string renamed = nameWithMarker(name, mkr);
  // Setting the same text again is skipped, so typing that does not alter the name leaves the
  // widget alone.
  if (renamed != name) ui().set("t_styName", renamed);  // the widget only: no configuration change
  return false;
}

bool GtkViewModel::resetParam(const SignalCall& call) {
  StyleEditorView* sev = styleEditorView();
  if (!sev || !call.emitter || !GTK_IS_BIN(call.emitter)) return true;
  // The signal comes from a container around the control, and the id of the control inside it says
  // which value to reset.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(call.emitter));
  if (!child) return true;
  sev->resetParam(getWidgetId(G_OBJECT(child)));
  changed();
  return true;
}

}  // namespace vellumix
