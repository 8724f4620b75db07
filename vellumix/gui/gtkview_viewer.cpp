// The viewer pages: loading each page's file when it is shown, tracking and
// saving edits, focus and cursor, and showing a file on an editor page.
//
// The decisions are plain functions (windowlogic/viewerpages.h).  The print job's
// worker asks for its log through editFile_delayed, which posts the work to
// the GUI thread.
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <system_error>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "vellumix/editors/gui/adjlistview.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/syntax.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/editoractions.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

// Fills the viewer's pages from their files, notices edits and writes them back. loadViewerPage
// works out which file a page shows, showViewerFile reads it and setViewerText puts it into the
// buffer, while uneditedText keeps a copy that later comparisons use to detect edits; saveEdits
// writes the page and renews that copy. The per-page lists (buf, fileViews, uneditedText,
// rawBytePages, cursors) share the page number as index, and prepareViewerPages has to run first,
// since loading and saving do nothing until buf has its full length. A label's tooltip holds the
// path of the page's file, so it is state and not just decoration. Long view-only files arrive in
// pieces from an idle callback, and viewerText finishes such a load before it reads.
markweft::Logger& logger() { return markweft::getLogger("vellumix.viewer"); }

// The signal's argument `i` (after the emitter).
const GValue* param(const SignalCall& call, unsigned i) {
  // The parameters come as an untyped pointer to an array of GValue. An index past the end gives
  // null, which the handlers test before they look at the type.
  return i < call.nparams ? static_cast<const GValue*>(call.params) + i : nullptr;
}

// A page's file as bytes; none when it cannot be read.
std::optional<std::string> readBytes(const fs::path& path) {
  // A missing file or a folder is an ordinary case and passes silently. Only a file that is there
  // but fails to read is logged, and both give none.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    return markweft::readFileBytes(path.string());
  } catch (const std::exception& e) {
    MW_WARNING(logger(), path.string() + ": " + e.what());
    return std::nullopt;
  }
}

// What a focus signal of a page's text view carries.
struct FocusLink {
  GtkViewModel* view;
  int page;
};

// Sets `noUpdate` for the life of a page load.
struct NoUpdateGuard {
  // The end of the load sets the flag to false whatever it was before, so two of these must not be
  // nested on the same flag.
  explicit NoUpdateGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~NoUpdateGuard() { flag_ = false; }
  bool& flag_;
};

}  // namespace

// ---- the pages' text ----

void GtkViewModel::prepareViewerPages() {
  // The buffers are made once; a repeated call finds the full count and keeps them.
  if (buf.size() != static_cast<std::size_t>(viewerpage::Count)) makeViewerPages();
  makeAdjListView();
  // Built now, with its views (the window's start leaves it for its first
  // showing).
  object("nbk_Viewer");
  ensureViewerLists();
}

void GtkViewModel::ensureViewerLists() {
  uneditedText.resize(viewerpage::Count);
  rawBytePages.resize(viewerpage::Count, false);
  cursors.resize(viewerpage::Count, {0, 0});
}

// The rest of a long file still to go into a view-only page.
struct GtkViewModel::ChunkedLoad {
  // Borrowed from buf, without a reference of its own.
  GtkSourceBuffer* buffer = nullptr;
  std::string text;
  // The number of bytes of text already in the buffer. It stands just after a line break or at the
  // end of the text, because pieceEnd chooses it.
  std::size_t pos = 0;
  // The id of the idle callback, or 0 when there is none left to remove.
  guint source = 0;
};

namespace {

// The first piece of a long file shown at once: a few screens.
constexpr std::size_t FirstChunk = 32 * 1024;
// Each idle moment puts in this much more.
constexpr std::size_t LaterChunk = 256 * 1024;

// Where a piece that starts at `from` and holds about `size` bytes ends:
// after a line break, else at the end.
std::size_t pieceEnd(const std::string& text, std::size_t from, std::size_t size) {
  // The subtraction is unsigned, so from must not lie beyond the end of the text.
  if (text.size() - from <= size) return text.size();
  std::size_t nl = text.find('\n', from + size);
  // Cutting just after a line break never splits a UTF-8 character, which GTK would not accept.
  // With size 32768 and the next break at byte 32800 the piece ends at 32801. If no break follows,
  // the whole rest becomes one piece, however long it is.
  return nl == std::string::npos ? text.size() : nl + 1;
}

void appendPiece(GtkSourceBuffer* b, const std::string& text, std::size_t from, std::size_t to) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(GTK_TEXT_BUFFER(b), &end);
  // Keeps the piece out of the undo history, so that undoing cannot take parts of the file away
  // again.
  gtk_source_buffer_begin_not_undoable_action(b);
  gtk_text_buffer_insert(GTK_TEXT_BUFFER(b), &end, text.data() + from, static_cast<int>(to - from));
  gtk_source_buffer_end_not_undoable_action(b);
}

}  // namespace

void GtkViewModel::finishChunkedLoad(int page) const {
  auto it = chunkedLoads_.find(page);
  if (it == chunkedLoads_.end()) return;
  // This copy keeps the load alive after its entry is erased on the next line, since the map holds
  // the lasting reference to it.
  std::shared_ptr<ChunkedLoad> load = it->second;
  chunkedLoads_.erase(it);
  // The callback is removed before the rest goes in, otherwise it could append the same text a
  // second time.
  if (load->source) g_source_remove(load->source);
  load->source = 0;
  if (load->pos < load->text.size()) appendPiece(load->buffer, load->text, load->pos, load->text.size());
}

std::string GtkViewModel::viewerText(int page) const {
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return {};
  // Callers compare or save what they get, so a page that is still filling is completed first.
  // This is why a method that only reads can change the buffer.
  finishChunkedLoad(page);
  GtkTextBuffer* b = GTK_TEXT_BUFFER(buf[page]);
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  gchar* t = gtk_text_buffer_get_text(b, &start, &end, TRUE);
  std::string out = t ? t : "";
  g_free(t);
  return out;
}

void GtkViewModel::setViewerText(int page, const std::string& text, bool readOnly) {
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return;
  ensureViewerLists();
  // A load still going on for the page is dropped.
  if (auto it = chunkedLoads_.find(page); it != chunkedLoads_.end()) {
    // Without this the rest of the previous file would be appended to the new text at the next
    // idle moment.
    if (it->second->source) g_source_remove(it->second->source);
    chunkedLoads_.erase(it);
  }
  // A long file on a page the user does not edit shows its first screens at
  // once: laying out the whole text before the first drawing takes seconds.
  std::size_t first = isViewOnlyViewerPage(page) ? pieceEnd(text, 0, FirstChunk) : text.size();
  // Replacing the text fires the buffer's "changed" signal. The handler connected in
  // connectViewerPage checks this flag, so a load is not taken for the user's typing.
  loadingViewer_ = true;
  // A loaded file is where undoing stops.
  gtk_source_buffer_begin_not_undoable_action(buf[page]);
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buf[page]), text.c_str(), static_cast<int>(first));
  gtk_source_buffer_end_not_undoable_action(buf[page]);
  loadingViewer_ = false;
  if (first < text.size()) {
    auto load = std::make_shared<ChunkedLoad>();
    load->buffer = buf[page];
    load->text = text;
    load->pos = first;
    chunkedLoads_[page] = load;
    // The callback holds the load only weakly. Once the entry in chunkedLoads_ is gone, a callback
    // that still runs finds nothing and ends, and GLib deletes the Tick when the source is
    // removed.
    struct Tick {
      const GtkViewModel* view;
      int page;
      std::weak_ptr<ChunkedLoad> load;
    };
    // The low priority lets drawing and input go first. A file of 1 MB shows about 32 KB at once
    // and gets the rest in four calls of up to roughly 256 KB. The id is stored before the
    // callback can run, because it has to wait for the main loop.
    load->source = g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer p) -> gboolean {
          auto* t = static_cast<Tick*>(p);
          std::shared_ptr<ChunkedLoad> l = t->load.lock();
          if (!l) return G_SOURCE_REMOVE;
          std::size_t to = pieceEnd(l->text, l->pos, LaterChunk);
          appendPiece(l->buffer, l->text, l->pos, to);
          l->pos = to;
          if (l->pos < l->text.size()) return G_SOURCE_CONTINUE;
          // Returning G_SOURCE_REMOVE ends the source, so its id is cleared here to keep it from
          // being removed twice. The local pointer keeps the load alive while its map entry is
          // erased.
          l->source = 0;
          t->view->chunkedLoads_.erase(t->page);
          return G_SOURCE_REMOVE;
        },
        new Tick{this, page, load}, [](gpointer p) { delete static_cast<Tick*>(p); });
  }
  // Remembers that the page does not hold its file faithfully. viewerFocusOut then offers no save,
  // and saveEdits passes the mark on to saveStep.
  rawBytePages[page] = readOnly;
  if (GtkSourceView* v = fileViews[page].second)
    gtk_text_view_set_editable(GTK_TEXT_VIEW(v), isEditableViewerPage(page) && !readOnly);
}

// Each connection gets a FocusLink of its own, because GTK deletes it together with that
// connection. One link shared by the four would be freed more than once.
void GtkViewModel::connectViewerPage(int page, GtkSourceView* sv) {
  auto destroy = [](gpointer p, GClosure*) { delete static_cast<FocusLink*>(p); };
  g_signal_connect_data(sv, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                          auto* l = static_cast<FocusLink*>(p);
                          l->view->viewerFocusIn(l->page);
                          return FALSE;
                        }),
                        new FocusLink{this, page}, destroy, GConnectFlags(0));
  g_signal_connect_data(sv, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                          auto* l = static_cast<FocusLink*>(p);
                          l->view->viewerFocusOut(l->page);
                          return FALSE;
                        }),
                        new FocusLink{this, page}, destroy, GConnectFlags(0));
  // Unlike the focus handlers, which return FALSE so that GTK goes on with its own work, this one
  // passes on the answer: true stops the key before the text view acts on it.
  g_signal_connect_data(sv, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* ev, gpointer p) -> gboolean {
                          auto* l = static_cast<FocusLink*>(p);
                          return l->view->onTextEditKeypress(l->page, ev->state, ev->keyval);
                        }),
                        new FocusLink{this, page}, destroy, GConnectFlags(0));
  // The other pages need the focus and key handlers but have no edits to track.
  if (!isEditableViewerPage(page)) return;
  // Every change the user makes (keys, deletions, cut and paste) reaches
  // the edit tracker; loads by the window do not.
  g_signal_connect_data(gtk_text_view_get_buffer(GTK_TEXT_VIEW(sv)), "changed",
                        G_CALLBACK(+[](GtkTextBuffer*, gpointer p) {
                          auto* l = static_cast<FocusLink*>(p);
                          if (!l->view->viewerLoading()) l->view->trackViewerEdits(l->page);
                        }),
                        new FocusLink{this, page}, destroy, GConnectFlags(0));
}

// ---- loading a page ----

std::optional<fs::path> GtkViewModel::_locFile(const std::string& file2edit, const std::string& loc) {
  ViewerFolders folders;
  folders.work = printPath();
  folders.project = projectPath();
  // The configuration's folder is filled in only when a project and a configuration are open and
  // the path is not empty. Otherwise it stays unset, and locFile has to do without it.
  if (project && cfgid) {
    std::string cfgdir = project->srcPath(cfgid);
    if (!cfgdir.empty()) folders.config = fs::path(cfgdir);
  }
  return locFile(file2edit, loc, folders);
}

bool GtkViewModel::onViewerChangePage(const SignalCall& call) {
  // switch-page hands over the page widget and its number.
  const GValue* num = param(call, 1);
  // g_value_get_uint is meant for values of that type alone, so the type is checked first.
  if (!num || !G_VALUE_HOLDS_UINT(num)) return false;
  // Not forced, so a front matter page that already holds text keeps it, unsaved edits included.
  loadViewerPage(static_cast<int>(g_value_get_uint(num)));
  return false;
}

bool GtkViewModel::onChangedMainTab(const SignalCall& call) {
  const GValue* page = param(call, 0);
  if (!page || !G_VALUE_HOLDS_OBJECT(page)) return false;
  // The tabs are told apart by their widget and not by their number, so reordering them does not
  // matter here.
  GObject* shown = static_cast<GObject*>(g_value_get_object(page));
  // (The other tabs' refreshes come with their pages.)
  if (shown && shown == object("tb_Viewer")) loadViewerPage(ui().currentPage("nbk_Viewer"), true);
  if (shown && shown == object("tb_TabsBorders")) refreshThumbSamples();
  if (shown && shown == object("tb_Pictures")) onPLpageChanged(-1);
  if (shown && shown == object("tb_Printers")) {
    // The plug-in whose page the printers' notebook shows gets ready.
    GObject* nb = object("nbk_printers");
    if (!nb || !GTK_IS_NOTEBOOK(nb)) return false;
    GtkNotebook* printersNb = GTK_NOTEBOOK(nb);
    // The way to the plug-in leads from the page shown to its tab label, from the label's id to a
    // key, and from the key to the entry in printers. Any step may come up empty, and then nothing
    // is prepared.
    GtkWidget* pg = gtk_notebook_get_nth_page(printersNb, gtk_notebook_get_current_page(printersNb));
    GtkWidget* tab = pg ? gtk_notebook_get_tab_label(printersNb, pg) : nullptr;
    const char* labelId = tab ? gtk_buildable_get_name(GTK_BUILDABLE(tab)) : nullptr;
    if (std::optional<std::string> key = labelId ? printer_from_label(labelId) : std::nullopt)
      if (auto plugin = printers.getptr(*key); plugin && *plugin) (*plugin)->prepare();
  }
  return false;
}

bool GtkViewModel::onRefreshViewerTextClicked(const SignalCall&) {
  // Forced, so that the front matter is read again as well, in place of whatever the page holds.
  loadViewerPage(ui().currentPage("nbk_Viewer"), true);
  return false;
}

void GtkViewModel::clearEditableBuffers() {
  ensureViewerLists();
  // The text and its unedited copy are emptied together, so the page does not count as edited. The
  // empty page also makes the next unforced load read the front matter file again.
  setViewerText(viewerpage::FrontMatter, "");
  uneditedText[viewerpage::FrontMatter].clear();
}

void GtkViewModel::showViewerFile(int page, const fs::path& path) {
  std::string label = viewerLabelId(page);
  std::optional<std::string> bytes = readBytes(path);
  if (!bytes) {
    // With no readable file, a view-only page gets an empty tooltip, which the rest of the code
    // takes as "no file". In both branches the message becomes the unedited text too, so that it
    // is not mistaken for an edit.
    if (isViewOnlyViewerPage(page)) {
      ui().setTooltip(label, "");
      uneditedText[page] = missingFileMessage();
      setViewerText(page, uneditedText[page]);
    } else {
      // An editor page keeps its file's path, so Save can create the file.
      ui().setTooltip(label, path.string());
      uneditedText[page] = newEditorFileText();
      setViewerText(page, uneditedText[page]);
    }
    return;
  }
  ui().setTooltip(label, path.string());
  PageText shown = pageTextOf(*bytes, path.filename().string(), page == viewerpage::XeTeXlog);
  // The comparison copy is the text as shown, which need not be the bytes of the file, because
  // viewerText is compared with it later.
  uneditedText[page] = shown.text;
  setViewerText(page, shown.text, shown.problem.has_value());
  // A problem has already locked the page through the last argument of setViewerText; here the
  // user is told why.
  if (shown.problem) doStatus(*shown.problem);
  if (page >= viewerpage::Settings1 && buf[page]) highlightAs(buf[page], path.filename().string());
  // Replacing the text loses the cursor, so the remembered position is put back and scrolled into
  // view.
  viewerFocusIn(page);
}

void GtkViewModel::setViewEditLabel(const std::string& text) {
  // (Its value, written by set, is its tooltip: the label is the button's own.)
  whenBuilt("btn_viewEdit", [text](GObject* b) {
    if (GTK_IS_BUTTON(b)) gtk_button_set_label(GTK_BUTTON(b), text.c_str());
  });
}

// Sets the buttons to a common state first and then lets each page adjust them. Only the front
// matter page looks at forced; the other pages that have a file read it again on every call, so
// unsaved edits there have to be dealt with before.
void GtkViewModel::loadViewerPage(int pgnum, bool forced) {
  if (pgnum < 0 || pgnum >= viewerpage::Count || buf.size() != static_cast<std::size_t>(viewerpage::Count)) return;
  ensureViewerLists();
  UiPort& u = ui();
  // Switched on for each page first, since the page shown before may have switched some of them
  // off.
  for (const char* id :
       {"gr_editableButtons", "l_examineBook", "ecb_examineBook", "c_autoSave", "btn_refreshViewerText", "btn_viewEdit"})
    u.setSensitive(id, true);
  setViewEditLabel(_("View/Edit..."));
  u.setSensitive("btn_infoViewEdit", false);
  u.setTooltip("btn_infoViewEdit", "");
  u.setSensitive("btn_Generate", false);
  u.setVisible("btn_editZvars", false);
  if (!project) return;

  // Set before a book may be written into ecb_examineBook below, so that this change is not
  // followed while the page loads. It is released on each way out, the early returns included.
  NoUpdateGuard guard(noUpdate);
  std::string examined = heldText(u.get("ecb_examineBook"));
  // With no book chosen, the first of the current books is taken and also shown in the box, so
  // that the page and the box agree.
  if (examined.empty()) {
    if (auto books = getBooks(); books && !books->empty()) {
      examined = books->front();
      u.set("ecb_examineBook", examined);
    }
  }
  // A module is not tied to one examined book, so the book box is switched off for it even on the
  // two pages that go by book.
  bool moduleScope = heldText(get("r_book", {}, {.skipmissing = true})) == "module";
  bool bookPage = pgnum == viewerpage::AdjList || pgnum == viewerpage::FinalSFM;
  u.setSensitive("l_examineBook", !moduleScope && bookPage);
  u.setSensitive("ecb_examineBook", !moduleScope && bookPage);
  std::string label = viewerLabelId(pgnum);

  std::optional<fs::path> path;
  switch (pgnum) {
    case viewerpage::FrontMatter: {
      u.setSensitive("btn_infoViewEdit", true);
      u.setTooltip("btn_infoViewEdit", frtMatterTooltip);
      std::optional<fs::path> frt = configFRT();
      if (!frt) return;
      // Text already on the page is kept unless the load is forced, so moving to another page and
      // back does not lose front matter edits.
      if (forced || viewerText(pgnum).empty()) {
        std::error_code ec;
        if (fs::is_regular_file(*frt, ec)) {
          showViewerFile(pgnum, *frt);
        } else {
          uneditedText[pgnum] = frontMatterInvitation();
          setViewerText(pgnum, uneditedText[pgnum]);
        }
      }
      enableCodelets(pgnum, *frt);
      // Set even when the file does not exist yet, because viewerFocusOut offers to save only if
      // the tooltip names a path.
      u.setTooltip(label, frt->string());
      if (!configLocked()) {
        u.setSensitive("btn_Generate", true);
        u.setVisible("btn_editZvars", true);
      } else {
        u.setSensitive("c_autoSave", false);
        u.set("c_autoSave", false);
      }
      // Needed although nothing may have been loaded: the page may have kept edited text, and the
      // label has to show that.
      trackViewerEdits(pgnum);
      return;
    }
    case viewerpage::AdjList:
      enableCodelets(pgnum, {});
      u.setSensitive("btn_Generate", true);
      for (const char* id : {"l_codeSnippets", "box_codelets", "lb_snippets"}) u.setVisible(id, false);
      // The table shows the examined book's list (also when the book was
      // chosen above, while book changes are not followed).
      showAdjList(examined);
      return;
    case viewerpage::FinalSFM: {
      std::optional<fs::path> work = printPath();
      // With no examined book there is no file name to build on. The path then stays empty and the
      // page shows the message for a missing file.
      std::optional<std::string> bookFile = examined.empty() ? std::nullopt : getBookFilename(examined);
      if (work && bookFile) {
        FinalSfmInputs in{*work, *bookFile, cfgid.value_or(""), truthy(get("c_diglot", false, {.skipmissing = true})),
                          moduleScope, {}};
        if (const auto* module = std::get_if<Path>(&pathField("moduleFile"))) in.moduleFile = fs::path(module->str());
        path = finalSfmPath(in);
      }
      u.setSensitive("btn_Generate", true);
      break;
    }
    case viewerpage::TeXfile:
    case viewerpage::XeTeXlog: {
      std::optional<fs::path> work = printPath();
      // The first name decides the file. If jobFileStem gives "Book", the two pages show Book.tex
      // and Book.log in the print folder.
      std::vector<std::string> bases = baseTeXPDFnames();
      if (work && !bases.empty() && !bases.front().empty())
        path = *work / (jobFileStem(bases.front()) + (pgnum == viewerpage::TeXfile ? ".tex" : ".log"));
      break;
    }
    default: {  // editor pages
      // An editor page has no fixed file: editFile left the path in the label's tooltip, and an
      // empty tooltip means that nothing has been opened there.
      std::string tip = u.tooltip(label);
      if (tip.empty()) {
        uneditedText[pgnum] = noSettingsFileText();
        setViewerText(pgnum, uneditedText[pgnum]);
        u.set(label, _("Settings"));
        enableCodelets(pgnum, {});
        return;
      }
      path = fs::path(tip);
    }
  }
  // Comes after the switch, so it overrides the common state set at the top for the pages the user
  // cannot edit.
  if (isViewOnlyViewerPage(pgnum)) {
    u.setSensitive("c_autoSave", false);
    u.setSensitive("btn_refreshViewerText", false);
    setViewEditLabel(_("View Only..."));
  }
  if (path) {
    showViewerFile(pgnum, *path);
  } else {
    // No book or print folder to name a file by.
    u.setTooltip(label, "");
    uneditedText[pgnum] = missingFileMessage();
    setViewerText(pgnum, uneditedText[pgnum]);
  }
  enableCodelets(pgnum, path.value_or(fs::path()));
  trackViewerEdits(pgnum);
}

bool GtkViewModel::onOpenInSystemEditor(const SignalCall&) {
  // The tooltip is the path of the page's file. A page without a file has none, and then nothing
  // is started.
  std::string path = ui().tooltip(viewerLabelId(ui().currentPage("nbk_Viewer")));
  if (!path.empty()) startfile(path);
  return false;
}

// ---- edits, focus and saving ----

bool GtkViewModel::onViewEdited(const SignalCall&) {
  trackViewerEdits(ui().currentPage("nbk_Viewer"));
  return false;
}

void GtkViewModel::trackViewerEdits(int page) {
  // The adjustment list is shown in a table and not in a text buffer, so there is no text to
  // compare.
  if (page < 0 || page >= viewerpage::Count || page == viewerpage::AdjList) return;
  ensureViewerLists();
  GObject* o = object(viewerLabelId(page));
  if (!o || !GTK_IS_LABEL(o)) return;
  // Reads the label without its markup, so the colour set last time is not wrapped into the new
  // one.
  std::string text = gtk_label_get_text(GTK_LABEL(o));
  // A view-only page holds its file as read (and may still be filling).
  bool edited = !isViewOnlyViewerPage(page) && viewerText(page) != uneditedText[page];
  // The escaping keeps a file name such as "a&b.sty" from being read as broken markup.
  gchar* markup = g_markup_printf_escaped(edited ? "<span color=\"crimson\">%s</span>" : "<span>%s</span>",
                                          text.c_str());
  gtk_label_set_markup(GTK_LABEL(o), markup);
  g_free(markup);
  // The next print must prepare the texts again.
  if (edited) pauseNoUpdate();
}

void GtkViewModel::viewerFocusIn(int page) {
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return;
  ensureViewerLists();
  GtkTextBuffer* b = GTK_TEXT_BUFFER(buf[page]);
  GtkTextIter it;
  // The start of the line is fetched first, only to measure the line, before the remembered offset
  // is applied.
  gtk_text_buffer_get_iter_at_line_offset(b, &it, cursors[page].first, 0);
  // An offset past the line's end stays at the end.
  int chars = gtk_text_iter_get_chars_in_line(&it);
  // The count of characters includes the line break. For a line "abc" with its break it is 4, so a
  // remembered offset of 12 becomes 3, just before the break.
  int offset = std::min(cursors[page].second, std::max(0, chars - (gtk_text_iter_ends_line(&it) ? 0 : 1)));
  gtk_text_buffer_get_iter_at_line_offset(b, &it, cursors[page].first, offset);
  gtk_text_buffer_place_cursor(b, &it);
  GtkSourceView* sv = fileViews[page].second;
  if (!sv) return;
  GtkTextMark* mark = gtk_text_buffer_get_insert(b);
  GtkTextView* tv = GTK_TEXT_VIEW(sv);
  g_object_ref(tv);
  // The scrolling waits for an idle moment, because the view may not have laid out new text yet.
  // The reference taken above keeps the view alive until then, and g_object_unref gives it back
  // when the source ends.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        GtkTextView* v = GTK_TEXT_VIEW(p);
        gtk_text_view_scroll_mark_onscreen(v, gtk_text_buffer_get_insert(gtk_text_view_get_buffer(v)));
        return G_SOURCE_REMOVE;
      },
      tv, g_object_unref);
  (void)mark;
}

void GtkViewModel::rememberCursor(int page) {
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return;
  GtkTextBuffer* b = GTK_TEXT_BUFFER(buf[page]);
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(b, &it, gtk_text_buffer_get_insert(b));
  // The offset counts characters and not bytes, as viewerFocusIn expects when it goes back to this
  // place.
  cursors[page] = {gtk_text_iter_get_line(&it), gtk_text_iter_get_line_offset(&it)};
}

void GtkViewModel::viewerFocusOut(int page) {
  if (page < 0 || page >= viewerpage::Count) return;
  ensureViewerLists();
  // Done before any saving or reloading, since a reload puts the cursor back from this record.
  rememberCursor(page);
  std::string path = ui().tooltip(viewerLabelId(page));
  // All four conditions are needed before the user is asked: an editable page, a known file, text
  // that shows the file faithfully, and a real difference. The full comparison stands last because
  // it is the costly one.
  if (isEditableViewerPage(page) && !path.empty() && !rawBytePages[page] && viewerText(page) != uneditedText[page]) {
    if (truthy(get("c_autoSave", false, {.skipmissing = true})) ||
        msgQuestion(_("Save changes?"), _("Do you wish to save the changes you made?") + "\n\n" + _("File: ") + path)) {
      saveEdits(viewerPageSpecs()[page].id);
    } else {
      // When the user declines, the edits are dropped by reading the file again. It has to be
      // forced, or the front matter page would keep its edited text.
      loadViewerPage(page, true);
    }
  }
  trackViewerEdits(page);
}

bool GtkViewModel::onSaveEdits(const SignalCall&) {
  saveEdits();
  return false;
}

void GtkViewModel::saveEdits(std::string_view pgid) {
  if (buf.size() != static_cast<std::size_t>(viewerpage::Count)) return;
  ensureViewerLists();
  // An empty id means the page now shown, which is how the Save button calls this.
  int page = pgid.empty() ? ui().currentPage("nbk_Viewer") : viewerPageIndex(pgid);
  std::optional<fs::path> path;
  if (page == viewerpage::FrontMatter)
    path = configFRT();
  else if (std::string tip = ui().tooltip(viewerLabelId(page)); !tip.empty())
    path = fs::path(tip);
  std::string text = viewerText(page);
  // saveStep decides from the page, the path, the lock and the text, and the code after the switch
  // uses the path without another check. The range test keeps an unknown page from indexing the
  // list.
  switch (saveStep(page, path.has_value(), page >= 0 && page < viewerpage::Count && rawBytePages[page], text)) {
    case SaveStep::Nothing:
      return;
    case SaveStep::AdjList:
      // The list writes itself, so neither the page's text nor a path is used.
      if (AdjList* shown = shownAdjList()) shown->save();
      return;
    case SaveStep::AskEmpty:
      rememberCursor(page);
      // If the answer is no, the file keeps its content and the page still counts as edited.
      if (!msgQuestion(_("Empty the file?"), _("The page is empty. Do you wish to save it and so empty the file?") +
                                               "\n\n" + _("File: ") + path->string()))
        return;
      break;
    case SaveStep::Write:
      rememberCursor(page);
      break;
  }
  // The write comes before the new comparison copy. If it throws, the lines below do not run and
  // the page stays marked as edited.
  markweft::writeFileAtomically(*path, text);
  uneditedText[page] = text;
  trackViewerEdits(page);
}

// ---- editing keys ----

bool GtkViewModel::onTextEditKeypress(int page, unsigned state, unsigned keyval) {
  // Only combinations with Control or Alt are looked up, so plain typing goes straight on to the
  // text view.
  if (!(state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) return false;
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return false;
  const char* name = gdk_keyval_name(keyval);
  std::optional<EditorBinding> binding = name ? editorBinding(page, name) : std::nullopt;
  if (!binding) return false;
  if (binding->action == EditorAction::ShrinkText || binding->action == EditorAction::GrowText) {
    // The size applies to the pages together and moves by one point a press, for instance from 12
    // to 13.
    double size = widgetNumber(get("s_viewEditFontSize", 12.0, {.skipmissing = true}));
    set("s_viewEditFontSize", size + (binding->action == EditorAction::GrowText ? 1 : -1), {.skipmissing = true});
    applyViewerFontSize();
    return true;
  }
  GtkTextBuffer* b = GTK_TEXT_BUFFER(buf[page]);
  EditorText t;
  // The text is turned into one unit per character so that its indexes match GTK's offsets. In
  // UTF-8 an "é" takes two bytes but counts as one offset.
  t.text = markweft::toU32(viewerText(page));
  GtkTextIter it, other;
  gtk_text_buffer_get_iter_at_mark(b, &it, gtk_text_buffer_get_insert(b));
  t.cursor = static_cast<std::size_t>(gtk_text_iter_get_offset(&it));
  // The cursor had to be read before this, because the same iterator is used again here. Without a
  // selection the call returns false and t.selection stays unset.
  if (gtk_text_buffer_get_selection_bounds(b, &it, &other))
    t.selection = std::make_pair(static_cast<std::size_t>(gtk_text_iter_get_offset(&it)),
                                 static_cast<std::size_t>(gtk_text_iter_get_offset(&other)));
  // The actions change t in place, so the old text is kept for applyBufferEdit, which is given
  // both.
  std::u32string before = t.text;
  switch (binding->action) {
    case EditorAction::ShowUnicodeValues:
      // Shown, and the key goes no further: Control+X must not cut.
      if (std::optional<std::string> codes = unicodeValues(t)) {
        doStatus(*codes);
        return true;
      }
      // Without any codes to show, the key goes on to the text view and has its usual effect.
      return false;
    case EditorAction::CommentOut: commentOut(t, binding->mark); break;
    case EditorAction::Tatweel: insertTatweel(t); break;
    case EditorAction::DuplicateLine: duplicateLine(t); break;
    case EditorAction::MoveLinesUp: moveLines(t, false); break;
    case EditorAction::MoveLinesDown: moveLines(t, true); break;
    case EditorAction::RemoveLine: removeLine(t); break;
    default: return false;
  }
  applyBufferEdit(b, before, t, true);
  // The view's own bindings of these keys (moving by paragraph, ...) would
  // undo what the action did to the cursor.
  return true;
}

void GtkViewModel::applyViewerFontSize() {
  double size = widgetNumber(get("s_viewEditFontSize", 12.0, {.skipmissing = true}));
  // Repeated shrinking could bring the size down to zero, so such a value leaves the style as it
  // is.
  if (size <= 0) return;
  std::string css = "textview { font-size: " + f2s(size) + "pt; }";
  for (auto& [buffer, sv] : fileViews) {
    if (!sv) continue;
    // The style provider is kept on the view under this name, so later changes reload the same one
    // instead of adding another for each key press.
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(sv), "fontsize"));
    if (!provider) {
      provider = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(sv)), GTK_STYLE_PROVIDER(provider),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      // The view takes over the reference from gtk_css_provider_new and releases it when it is
      // destroyed, so there is nothing to free here.
      g_object_set_data_full(G_OBJECT(sv), "fontsize", provider, g_object_unref);
    }
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  }
}

// ---- showing a file on a page ----

void GtkViewModel::editFile(const std::string& file2edit, const std::string& loc, const std::string& pgid,
                            std::optional<bool> sw) {
  if (buf.size() != static_cast<std::size_t>(viewerpage::Count)) return;
  ensureViewerLists();
  // When the caller does not say, only a request for the first editor page brings the viewer to
  // the front. Such a request may also end up on another of the three editor pages.
  bool switching = sw.value_or(pgid == "tb_Settings1");
  std::optional<fs::path> path = _locFile(file2edit, loc);
  if (!path) return;
  int page = viewerPageIndex(pgid);
  if (switching) {
    std::array<std::string, 3> tips;
    for (int i = 0; i < 3; ++i) tips[i] = ui().tooltip(viewerLabelId(viewerpage::Settings1 + i));
    // The choice rests on the paths in the three tooltips: it names the page to use and says
    // whether the files already open have to move along.
    EditorTarget target = editorTarget(tips, path->string());
    page = viewerpage::Settings1 + target.page;
    if (target.rotate) {
      // The state of all three pages is copied before any of them is written, since each page is
      // about to take over another's text.
      std::array<EditorPageState, 3> pages;
      for (int i = 0; i < 3; ++i) {
        int p = viewerpage::Settings1 + i;
        GObject* l = object(viewerLabelId(p));
        pages[i] = {viewerText(p), l && GTK_IS_LABEL(l) ? gtk_label_get_text(GTK_LABEL(l)) : "", tips[i],
                    uneditedText[p], rawBytePages[p]};
      }
      rotateEditorPages(pages);
      // Starts at the second page, because the first is filled with the requested file further
      // down.
      for (int i = 1; i < 3; ++i) {
        int p = viewerpage::Settings1 + i;
        setViewerText(p, pages[i].text, pages[i].readOnly);
        ui().set(viewerLabelId(p), pages[i].label);
        ui().setTooltip(viewerLabelId(p), pages[i].tooltip);
        // The comparison copy moves together with its text, before trackViewerEdits looks at it,
        // so unsaved edits are still marked on their new page.
        uneditedText[p] = pages[i].unedited;
        cursors[p] = cursors[p - 1];
        if (!pages[i].tooltip.empty()) highlightAs(buf[p], fs::path(pages[i].tooltip).filename().string());
        trackViewerEdits(p);
      }
    }
    ui().set(viewerLabelId(page), file2edit);
  }
  if (page < 0 || !buf[page]) return;
  ui().setTooltip(viewerLabelId(page), path->string());
  if (std::optional<std::string> bytes = readBytes(*path)) {
    PageText shown = pageTextOf(*bytes, path->filename().string(), page == viewerpage::XeTeXlog);
    setViewerText(page, shown.text, shown.problem.has_value());
    if (shown.problem) doStatus(*shown.problem);
    viewerFocusIn(page);
  } else {
    setViewerText(page, newEditorFileText());
  }
  if (page >= viewerpage::Settings1) highlightAs(buf[page], path->filename().string());
  if (switching) {
    // The main window has to turn to the Viewer tab as well, otherwise the chosen page would
    // change out of sight.
    GObject* main = object("nbk_Main");
    GObject* tab = object("tb_Viewer");
    if (main && tab && GTK_IS_NOTEBOOK(main))
      gtk_notebook_set_current_page(GTK_NOTEBOOK(main), gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(tab)));
    ui().setPage("nbk_Viewer", page);
  }
}

void GtkViewModel::_editProcFile(const std::string& fname, const std::string& loc, const std::string& intro) {
  // An existing file is never overwritten by the introduction. A missing one is created with it
  // first, so that editFile finds something to show.
  if (!intro.empty()) {
    std::error_code ec;
    if (std::optional<fs::path> path = _locFile(fname, loc); path && !fs::exists(*path, ec))
      markweft::writeFileAtomically(*path, intro);
  }
  editFile(fname, loc);
}

bool GtkViewModel::onEditChangesFile(const SignalCall& call) {
  // From its button, the project-wide rules come too (on page 2 at the end).
  std::error_code ec;
  std::optional<fs::path> prj = projectPath();
  // An empty emitter id means that the call did not come from a button, and then only the
  // configuration's own file is opened.
  if (!call.emitterId.empty() && prj && fs::exists(*prj / "FolioproofChanges.txt", ec))
    editFile("FolioproofChanges.txt", "prj");
  // Opened second on purpose, so that this file ends up on the page in front.
  editFile("changes.txt", "cfg");
  // The load after editFile records the shown text as unedited and sets the buttons for the page.
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onEditModsTeX(const SignalCall&) {
  std::string prjid = project ? project->prjid : "";
  // The last argument is what tells this introduction from that of the file read before the job,
  // where it is true.
  _editProcFile("vellumix-mods.tex", "cfg", modsTexIntro(prjid, cfgid.value_or(""), false));
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onEditPreModsTeX(const SignalCall&) {
  std::string prjid = project ? project->prjid : "";
  _editProcFile("vellumix-premods.tex", "cfg", modsTexIntro(prjid, cfgid.value_or(""), true));
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onEditCustomSty(const SignalCall&) {
  // Looked up in the project's folder ("prj"), while the style file in onEditModsSty belongs to
  // the configuration ("cfg").
  _editProcFile("custom.sty", "prj", _("# This file is currently empty") + "\n");
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

bool GtkViewModel::onEditModsSty(const SignalCall&) {
  _editProcFile("vellumix-mods.sty", "cfg", _("# This file is currently empty") + "\n");
  loadViewerPage(ui().currentPage("nbk_Viewer"));
  return false;
}

// The strings are captured by value, because the worker's own may be gone by the time the GUI
// thread gets to them.
void GtkViewModel::editFile_delayed(const std::string& file, const std::string& folder, const std::string& tabid,
                                    bool flag) {
  // Called from the print job's worker: the page changes on the GUI thread.
  onIdle([this, file, folder, tabid, flag] {
    editFile(file, folder, tabid, flag);
    int page = viewerPageIndex(tabid);
    // Only the page on display is loaded at once. Any other page is loaded by onViewerChangePage
    // when the user turns to it.
    if (page >= 0 && ui().currentPage("nbk_Viewer") == page) loadViewerPage(page);
  });
}

}  // namespace vellumix
