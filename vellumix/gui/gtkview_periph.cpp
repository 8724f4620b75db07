// The Peripherals page: the front matter's variables in an editable table
// (Tab moves the edit to the next row), their rescan from the front matter,
// the copyright statement and the colophon, the study-question example, the
// Strong's index and the reference PDFs.  The rules are plain functions in
// windowlogic/periphtexts.h; this file reads and writes the widgets.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/periphtexts.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace fs = std::filesystem;
namespace {

// Turns GTK signals into changes of the window's settings and variables. Handlers take their
// arguments from a SignalCall through paramObject and paramText, and give up quietly when one is
// absent or unusable. Names and values of variables live in the list store of a VarSet and are
// written through setvar. The running cell edit is shared state: _on_var_editing_started records
// its entry and path, and on_variables_keypress uses them to end the edit and queue the move to
// another row. rescanFRTvars is the common step behind both buttons that read variables from the
// front matter.
markweft::Logger& log() { return markweft::getLogger("vellumix.gtkview_periph"); }

// The signal's argument `i` (after the emitter) as a pointer or text.
template <typename T>
T* paramObject(const SignalCall& call, unsigned i) {
  // The bound is checked before the pointer arithmetic, because params is a bare array of nparams
  // GValues.
  if (i >= call.nparams) return nullptr;
  const GValue* v = static_cast<const GValue*>(call.params) + i;
  // The cast to T is unchecked, so the caller must know the signal's argument type. The pointer is
  // borrowed from the GValue and must not be freed or kept past the signal on that account.
  if (G_VALUE_HOLDS_POINTER(v)) return static_cast<T*>(g_value_get_pointer(v));
  if (G_VALUE_HOLDS_OBJECT(v)) return static_cast<T*>(g_value_get_object(v));
  if (G_VALUE_HOLDS_BOXED(v)) return static_cast<T*>(g_value_get_boxed(v));
  return nullptr;
}

// Copies the text, so the result outlives the signal's GValue. A missing argument, a value of
// another type and a null string all give empty text.
std::string paramText(const SignalCall& call, unsigned i) {
  if (i >= call.nparams) return {};
  const GValue* v = static_cast<const GValue*>(call.params) + i;
  if (!G_VALUE_HOLDS_STRING(v)) return {};
  const char* s = g_value_get_string(v);
  return s ? s : "";
}

// The main notebook shows the page with that id.
void showMainPage(GtkViewModel& view, std::string_view id) {
  // The id must name a direct child of nbk_Main: for other widgets gtk_notebook_page_num gives -1,
  // which gtk_notebook_set_current_page takes as the last page.
  GObject* main = view.object("nbk_Main");
  GObject* tab = view.object(id);
  if (main && tab && GTK_IS_NOTEBOOK(main) && GTK_IS_WIDGET(tab))
    gtk_notebook_set_current_page(GTK_NOTEBOOK(main), gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(tab)));
}

GtkTreeView* zvarTable(GtkViewModel& view) {
  GObject* o = view.object("tv_zvarEdit");
  return o && GTK_IS_TREE_VIEW(o) ? GTK_TREE_VIEW(o) : nullptr;
}

// Key presses of the value being edited go to on_variables_keypress.
gboolean varEntryKeyPress(GtkWidget* w, GdkEvent* ev, gpointer self) {
  auto* view = static_cast<GtkViewModel*>(self);
  // The event is wrapped as a GValue so that a key press in the entry reaches the handler in the
  // same form as one from the table. g_value_set_boxed copies the event, and g_value_unset frees
  // that copy, so the unset has to follow runHandler.
  GValue arg = G_VALUE_INIT;
  g_value_init(&arg, GDK_TYPE_EVENT);
  g_value_set_boxed(&arg, ev);
  SignalCall c;
  c.emitter = w;
  c.signal = "key-press-event";
  c.params = &arg;
  c.nparams = 1;
  bool done = view->runHandler([view](const SignalCall& sc) { return view->on_variables_keypress(sc); }, c,
                               "on_variables_keypress");
  // The handler's answer is already held in done; returning true stops GTK from also using Tab to
  // move the focus.
  g_value_unset(&arg);
  return done;
}

}  // namespace

// ---- front-matter variables ----

bool GtkViewModel::_on_var_editing_started(const SignalCall& call) {
  // Argument 0 is the editing widget and argument 1 the row's tree path as text, such as "3".
  GtkCellEditable* editable = paramObject<GtkCellEditable>(call, 0);
  varEditPath_ = paramText(call, 1);
  varEditEntry_ = editable && GTK_IS_WIDGET(editable) ? GTK_WIDGET(editable) : nullptr;
  if (varEditEntry_) {
    // GtkCellRendererText makes a new entry for an edit, so the key handler is connected here each
    // time and goes away with the entry.
    g_signal_connect(varEditEntry_, "key-press-event", G_CALLBACK(varEntryKeyPress), this);
  }
  return false;
}

// Forgets the abandoned edit; otherwise the next Tab would count from its row and try to finish an
// entry that is gone.
bool GtkViewModel::_on_var_editing_canceled(const SignalCall&) {
  varEditEntry_ = nullptr;
  varEditPath_.clear();
  return false;
}

// Finds the current row, ends the running edit and queues the move. Returning true consumes the
// key; false leaves it to GTK, as for keys other than Tab.
bool GtkViewModel::on_variables_keypress(const SignalCall& call) {
  auto* ev = paramObject<GdkEvent>(call, 0);
  if (!ev || ev->type != GDK_KEY_PRESS) return false;
  guint key = ev->key.keyval;
  // Shift+Tab can arrive as its own key symbol or as Tab with the Shift state, so both count as
  // going back.
  bool back = key == GDK_KEY_ISO_Left_Tab || (key == GDK_KEY_Tab && (ev->key.state & GDK_SHIFT_MASK));
  if (key != GDK_KEY_Tab && key != GDK_KEY_ISO_Left_Tab) return false;
  GtkTreeView* tv = nullptr;
  // When the entry is the emitter, the table has to be looked up instead.
  if (call.emitter && GTK_IS_TREE_VIEW(call.emitter) && call.emitter != varEditEntry_)
    tv = GTK_TREE_VIEW(call.emitter);
  else
    tv = zvarTable(*this);
  if (!tv) return false;
  GtkTreeModel* model = gtk_tree_view_get_model(tv);
  if (!model) return false;
  int rows = gtk_tree_model_iter_n_children(model, nullptr);
  // With no rows there is nowhere to go, but Tab is still consumed.
  if (rows == 0) return true;
  GtkTreePath* cursor = nullptr;
  GtkTreeViewColumn* column = nullptr;
  gtk_tree_view_get_cursor(tv, &cursor, &column);
  // The path of the running edit wins over the cursor. The table is flat, so the first index is
  // the row; -1 means that neither gave one.
  int row = -1;
  if (!varEditPath_.empty()) {
    row = std::atoi(varEditPath_.c_str());
  } else if (cursor) {
    row = gtk_tree_path_get_indices(cursor)[0];
  }
  // gtk_tree_view_get_cursor hands over a new path, which must be freed on the ways out below too.
  if (cursor) gtk_tree_path_free(cursor);
  if (row < 0) return true;
  if (!column) column = gtk_tree_view_get_column(tv, 1);
  // Finish the running edit so that its value stays.
  if (varEditEntry_ && GTK_IS_CELL_EDITABLE(varEditEntry_)) {
    // The member is cleared first, so that handlers run while the edit ends no longer see this
    // entry. editing_done makes the renderer report the text, which onvarEdit stores; only then
    // may remove_widget take the entry away.
    GtkCellEditable* e = GTK_CELL_EDITABLE(varEditEntry_);
    varEditEntry_ = nullptr;
    gtk_cell_editable_editing_done(e);
    gtk_cell_editable_remove_widget(e);
  }
  varEditPath_.clear();
  // Wraps at both ends: with 4 rows, Tab on row 3 gives (3 + 1) % 4 = 0 and Shift+Tab on row 0
  // gives (0 + 4 - 1) % 4 = 3. Adding rows keeps the left side from going negative.
  int next = back ? (row + rows - 1) % rows : (row + 1) % rows;
  // Carries the target to the idle callback. The pointers are borrowed: the table and its column
  // must outlive the wait.
  struct Move {
    GtkTreeView* tv;
    GtkTreeViewColumn* col;
    int row;
  };
  // The move waits for the main loop, so that the old edit is fully closed before a new one
  // starts.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer p) -> gboolean {
        auto* m = static_cast<Move*>(p);
        GtkTreePath* path = gtk_tree_path_new_from_indices(m->row, -1);
        // TRUE starts editing the cell at once, rather than only moving the cursor to it.
        gtk_tree_view_set_cursor(m->tv, path, m->col, TRUE);
        gtk_tree_path_free(path);
        return G_SOURCE_REMOVE;
      },
      new Move{tv, column, next}, +[](gpointer p) { delete static_cast<Move*>(p); });
  return true;
}

// Stores an edited cell. The text is stripped before the comparison, so adding only outer spaces
// to a value changes nothing and does not mark the configuration as changed.
bool GtkViewModel::onvarEdit(const SignalCall& call) {
  std::string path = paramText(call, 0);
  std::string text = markweft::strip(paramText(call, 1));
  // The Strong's index dialog's table edits the Strong's variables.  (A
  // cell renderer carries no buildable id: it is told by its object.)
  bool strongs = call.emitter && gtk_builder_get_object(builder(), "cr_strvar_value") == call.emitter;
  VarSet dest = strongs ? VarSet::Strongs : VarSet::Publication;
  GObject* store = varStore(dest);
  if (!store) return false;
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &iter, path.c_str())) return false;
  gchar* name = nullptr;
  gchar* value = nullptr;
  // gtk_tree_model_get returns copies of both strings, hence the two g_free calls. Column 0 is the
  // name, column 1 the value.
  gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 0, &name, 1, &value, -1);
  std::string n = name ? name : "", v = value ? value : "";
  g_free(name);
  g_free(value);
  if (text != v) {
    setvar(n, text, dest);
    changed();
  }
  return false;
}

// Adds a variable with an empty value. askVariableName, when set, supplies the name in place of
// the dialog.
bool GtkViewModel::onzvarAdd(const SignalCall&) {
  std::optional<std::string> name;
  if (askVariableName) {
    name = askVariableName();
  } else {
    GtkWidget* dlg = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                            "%s", _("Variable Name").c_str());
    GtkWidget* entry = gtk_entry_new();
    // Together with the default response below, this lets Enter in the entry accept the dialog.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), entry, FALSE, FALSE, 0);
    gtk_widget_show_all(dlg);
    // The entry owns its text, so it is copied into name before the dialog is destroyed.
    if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_OK) name = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_widget_destroy(dlg);
  }
  if (!name || markweft::strip(*name).empty()) return false;
  std::string n = markweft::strip(*name);
  std::vector<std::string> names = allvars();
  // A name already in the list is refused, since setvar would replace its value with empty text.
  if (std::find(names.begin(), names.end(), n) != names.end()) return false;
  setvar(n, "");
  changed();
  return false;
}

bool GtkViewModel::onzvarDel(const SignalCall&) {
  GtkTreeView* tv = zvarTable(*this);
  if (!tv) return false;
  GtkTreeModel* model = nullptr;
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tv), &model);
  std::vector<int> picked;
  for (GList* r = rows; r; r = r->next) picked.push_back(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(r->data))[0]);
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  // Rows are removed from the highest down, because a removal shifts the rows after it. With rows
  // 1 and 3 picked, removing 1 first would make 3 point at the former row 4.
  std::sort(picked.rbegin(), picked.rend());
  for (int i : picked) {
    GtkTreeIter iter;
    if (gtk_tree_model_iter_nth_child(model, &iter, nullptr, i)) {
      gtk_list_store_remove(GTK_LIST_STORE(model), &iter);
      changed();
    }
  }
  return false;
}

// Adds the variables that the front matter uses and the list lacks. With autosave the edits in the
// viewer are saved first, because the text is read from the file.
void GtkViewModel::rescanFRTvars(bool autosave) {
  if (autosave) saveEdits("tb_FrontMatter");
  std::optional<fs::path> frt = configFRT();
  std::error_code ec;
  if (!frt || !fs::exists(*frt, ec)) return;
  std::optional<std::string> text = universalopen(*frt);
  if (!text) return;
  // The names already present are passed along so that their values are not replaced.
  std::vector<std::string> names = allvars();
  for (const auto& [name, value] : zvarsToAdd(*text, std::set<std::string>(names.begin(), names.end())))
    setvar(name, value);
}

bool GtkViewModel::rescanFRTvarsClicked(const SignalCall&) {
  rescanFRTvars(true);
  return false;
}

bool GtkViewModel::editZvarsClicked(const SignalCall&) {
  rescanFRTvars(true);
  showMainPage(*this, "tb_Peripherals");
  set("c_frontmatter", true);
  return false;
}

bool GtkViewModel::editFrontMatterClicked(const SignalCall&) {
  showMainPage(*this, "tb_Viewer");
  ui().setPage("nbk_Viewer", viewerpage::FrontMatter);
  return false;
}

// ---- colophon and copyright ----

void GtkViewModel::localizeDefColophon() {
  set("txbf_colophon", defaultColophon(truthy(get("c_diglot", false)), lang));
}

bool GtkViewModel::onColophonClicked(const SignalCall& call) {
  onSimpleClicked(call);
  // While a configuration loads, the box is being set from it, and a default text must not be
  // filled in.
  if (loadingConfig) return false;
  // Only an empty colophon gets the default; text the user wrote stays.
  if (truthy(get("c_colophon", false)) && heldText(get("txbf_colophon", std::string())).empty()) localizeDefColophon();
  return false;
}

bool GtkViewModel::onColophonResetClicked(const SignalCall&) {
  localizeDefColophon();
  return false;
}

// Both failures report in the status line and leave the present statement as it was.
void GtkViewModel::fillCopyrightDetails() {
  std::shared_ptr<LumoraSettings> settings = _getLmoSettings();
  if (!settings) {
    doStatus(_("Lumora settings not found!"));
    return;
  }
  std::string copyright = settings->get("Copyright").value_or("");
  if (copyright.empty()) {
    doStatus(_("No copyright statement found in Lumora settings!"));
    return;
  }
  set("txbf_copyright", autoCorrectTidyUp(copyright));
}

bool GtkViewModel::onResetCopyrightClicked(const SignalCall&) {
  fillCopyrightDetails();
  return false;
}

// Setting the tidied text fires this handler again; the second pass ends because tidying then
// finds nothing to change.
bool GtkViewModel::copyrightTextBufferChanged(const SignalCall&) {
  std::string text = heldText(get("txbf_copyright", std::string()));
  std::string tidied = autoCorrectTidyUp(text);
  if (tidied != text) {
    set("txbf_copyright", tidied);
    changed();
  }
  return false;
}

bool GtkViewModel::onCopyrightStatementChanged(const SignalCall& call) {
  if (call.emitterId.empty() || !call.emitter || !GTK_IS_ENTRY(call.emitter)) return false;
  std::string text = gtk_entry_get_text(GTK_ENTRY(call.emitter));
  // The picture credit has its own tidying rule, which also depends on c_sensitive; other entries
  // get the general one.
  std::string tidied = call.emitterId == "t_plCreditText"
                           ? tidyCreditText(text, truthy(get("c_sensitive", false, {.skipmissing = true})))
                           : autoCorrectTidyUp(text);
  if (tidied != text) {
    gtk_entry_set_text(GTK_ENTRY(call.emitter), tidied.c_str());
    changed();
  }
  return false;
}

// ---- study questions, Strong's index, reference PDFs ----

bool GtkViewModel::onKstOptionsChanged(const SignalCall&) {
  ui().set("l_kstExample", kstExample(widgetBoolean(ui().get("c_kstQuestionsOverview", false)),
                                      widgetBoolean(ui().get("c_kstQuestionsNumbered", false)),
                                      widgetBoolean(ui().get("c_kstQuestionsRefs", false))));
  return false;
}

bool GtkViewModel::onGenerateStrongsClicked(const SignalCall&) {
  // The index's titles are listed with what they print as, for editing.
  std::vector<std::string> have = allvars(VarSet::Strongs);
  for (const auto& [name, value] : strongsVarsToAdd(std::set<std::string>(have.begin(), have.end())))
    setvar(name, value, VarSet::Strongs);
  showDialogControls("dlg_strongsGenerate");
  // Cancelling skips the generation, but the titles added above and edits made to them remain.
  if (runUiDialog("dlg_strongsGenerate") != GTK_RESPONSE_OK) return false;
  std::string book = heldText(get("fcb_strongsNdxBookId", std::string()));
  if (book.empty()) book = "XXS";
  int cols = truthy(get("c_strongs2cols", false)) ? 2 : 1;
  generateStrongs(book, cols);
  std::vector<std::string> scope = getBooks().value_or(std::vector<std::string>{});
  set("r_book", "multiple");
  // Without a list from bookListWithIndex the present book list is left alone.
  if (std::optional<std::string> list = bookListWithIndex(scope, book)) set("ecb_booklist", *list);
  doStatus(f_("Strong's Index generated in: {}", {{"", book}}));
  if (truthy(get("c_strongsOpenIndex", false)))
    if (std::optional<fs::path> src = getBookSrcPath(book)) openWithDesktop(*src);
  return false;
}

// Returns true on every path, even when the file is missing, so that GTK does not try to open the
// link itself.
bool GtkViewModel::onCatalogClicked(const SignalCall& call) {
  ReferencePdf pdf = findReferencePdf(pycodedir(), "OrnamentsCatalogue.pdf");
  if (!pdf.found) {
    MW_WARNING(log(), "Ornaments Catalogue not found: " + pdf.lastTried.string());
    return true;
  }
  // The link with this id goes to the desktop whatever the mode; other callers do so only when
  // there is no preview to show it in.
  if (call.emitterId == "lb_openOrnamentsCatalog" || showPDFmode != "preview" || !pdf_viewer()) {
    openWithDesktop(*pdf.found);
    return true;
  }
  pdf_viewer()->loadnshow(*pdf.found, std::string("manual"));
  set("c_bkView", false, {.skipmissing = true, .mod = false});
  return true;
}

// Works as onCatalogClicked does, except that it has no link that forces the desktop and turns
// c_bkView on instead of off.
bool GtkViewModel::onTechRefClicked(const SignalCall&) {
  ReferencePdf pdf = findReferencePdf(pycodedir(), "VellumixTechRef.pdf");
  if (!pdf.found) {
    MW_WARNING(log(), "Technical Reference not found: " + pdf.lastTried.string());
    return true;
  }
  if (showPDFmode != "preview" || !pdf_viewer()) {
    openWithDesktop(*pdf.found);
    return true;
  }
  pdf_viewer()->loadnshow(*pdf.found, std::string("manual"));
  set("c_bkView", true, {.skipmissing = true, .mod = false});
  return true;
}

}  // namespace vellumix
