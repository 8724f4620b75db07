// The viewer's code snippets: a column of category buttons per snippet set
// (built once from the program's "codelets.json"), the set of the page
// shown, and a chosen snippet applied to the current page.
#include <gtk/gtk.h>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/codelets.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

// Offers code snippets beside the viewer's pages and applies the one picked to the current page.
// When a page is shown, enableCodelets hides the previous column, asks codeletSetFor which set
// suits the page and shows that set's column. The first page that has a set makes it call
// loadCodelets, which builds a hidden column per set, with a button and a popup menu per category.
// Activating a menu item hands its snippet to insertCodelet, which edits the page's buffer or runs
// a handler instead. The columns are shared through codeletVboxes, and currCodeletVbox is the one
// on show, or null.
struct SnippetLink {
  GtkViewModel* view;
  // A copy, because the sets read by loadCodelets are local to it and gone by the time an item is
  // activated.
  Codelet snippet;
};

}  // namespace

// Without the box it returns with codeletVboxes still empty, so the next page that has a set tries
// again. A set "A" with a category "B" gives the ids "vb_A" and "btn_A_B".
void GtkViewModel::loadCodelets() {
  GObject* column = object("box_codelets");
  if (!column || !GTK_IS_BOX(column)) return;
  fs::path file = pycodedir() / "codelets.json";
  std::vector<CodeletSet> sets = readCodelets(markweft::readFileBytes(file.string()), file.string());
  for (const CodeletSet& set : sets) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_buildable_set_name(GTK_BUILDABLE(box), ("vb_" + set.name).c_str());
    gtk_builder_expose_object(builder(), ("vb_" + set.name).c_str(), G_OBJECT(box));
    gtk_box_pack_start(GTK_BOX(column), box, TRUE, FALSE, 6);
    for (const CodeletCategory& cat : set.categories) {
      std::string id = "btn_" + set.name + "_" + cat.name;
      GtkWidget* button = gtk_button_new_with_label(cat.name.c_str());
      gtk_buildable_set_name(GTK_BUILDABLE(button), id.c_str());
      gtk_builder_expose_object(builder(), id.c_str(), G_OBJECT(button));
      allControls.push_back(id);
      widgetnames[id] = _("Insert Codelet ") + set.name + " " + cat.name;
      gtk_widget_set_focus_on_click(button, FALSE);
      gtk_widget_set_halign(button, GTK_ALIGN_START);
      gtk_widget_set_size_request(button, 100, -1);
      gtk_box_pack_start(GTK_BOX(box), button, TRUE, FALSE, 6);
      GtkWidget* menu = gtk_menu_new();
      for (const Codelet& c : cat.snippets) {
        GtkWidget* item = gtk_menu_item_new_with_label(c.label.c_str());
        gtk_widget_set_tooltip_text(item, c.description.c_str());
        g_signal_connect_data(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                                auto* l = static_cast<SnippetLink*>(p);
                                l->view->insertCodelet(l->snippet);
                              }),
                              new SnippetLink{this, c},
                              [](gpointer p, GClosure*) { delete static_cast<SnippetLink*>(p); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        std::string key = c.label;
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Keys are lower-cased labels, so "Abc" is filed under "abc"; of two labels that differ
        // only in case, the later one replaces the earlier.
        finddata[key] = FindEntry{id, 1};
      }
      gtk_widget_show_all(menu);
      // The menu goes with its button.
      g_object_set_data_full(G_OBJECT(button), "menu", g_object_ref_sink(menu), [](gpointer m) {
        gtk_widget_destroy(GTK_WIDGET(m));
        g_object_unref(m);
      });
      g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
                         auto* m = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(b), "menu"));
                         if (m) gtk_menu_popup_at_pointer(GTK_MENU(m), nullptr);
                       }),
                       nullptr);
    }
    // Keeps a show_all on a parent from revealing every set at once.
    gtk_widget_set_no_show_all(box, TRUE);
    gtk_widget_hide(box);
    codeletVboxes[set.name] = box;
  }
}

// While a configuration loads nothing is touched, so the column on show stays.
void GtkViewModel::enableCodelets(int pgnum, const fs::path& fpath) {
  if (loadingConfig) return;
  if (currCodeletVbox) {
    gtk_widget_hide(currCodeletVbox);
    gtk_widget_set_no_show_all(currCodeletVbox, TRUE);
    currCodeletVbox = nullptr;
  }
  std::optional<std::string> set = codeletSetFor(pgnum, fpath);
  if (!set) return;
  for (const char* id : {"l_codeSnippets", "box_codelets", "lb_snippets"}) ui().setVisible(id, true);
  if (codeletVboxes.empty()) {
    try {
      loadCodelets();
    } catch (const std::exception& e) {
      // Once: the column stays empty and the status line says why.
      codeletVboxes[""] = nullptr;
      doStatus(e.what());
    }
  }
  auto it = codeletVboxes.find(*set);
  // A set the file doesn't have, or a failed load, leaves no column on show.
  if (it == codeletVboxes.end() || !it->second) return;
  currCodeletVbox = it->second;
  // The flag must be cleared first: show_all does nothing on a widget that still has it set.
  gtk_widget_set_no_show_all(currCodeletVbox, FALSE);
  gtk_widget_show_all(currCodeletVbox);
}

void GtkViewModel::insertCodelet(const Codelet& snippet) {
  int page = ui().currentPage("nbk_Viewer");
  if (page < 0 || page >= static_cast<int>(buf.size()) || !buf[page]) return;
  if (configLocked()) return;
  GtkTextBuffer* b = GTK_TEXT_BUFFER(buf[page]);
  EditorText t;
  t.text = markweft::toU32(viewerText(page));
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(b, &it, gtk_text_buffer_get_insert(b));
  // GTK counts this offset in characters, not bytes, which suits the UTF-32 text: after a single
  // "é" it is 1, though UTF-8 takes two bytes.
  t.cursor = static_cast<std::size_t>(gtk_text_iter_get_offset(&it));
  std::u32string before = t.text;
  CodeletOutcome out = applyCodelet(t, snippet);
  // A problem is only reported; the steps below still run.
  if (out.problem) doStatus(*out.problem);
  if (out.method) {
    if (auto handler = findHandler(*out.method)) {
      SignalCall call;
      call.signal = "activate";
      runHandler(*handler, call, *out.method);
    }
    // Returns even when no handler is found, so a snippet with a method never reaches the buffer
    // edit or the changed mark below.
    return;
  }
  applyBufferEdit(b, before, t, false);
  if (out.markChanged) changed();
}

}  // namespace vellumix
