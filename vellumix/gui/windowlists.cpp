/*
 * Fills the window's list stores and installs its style sheet. For projects, resetProjectsList
 * turns the project tree's directories into lists, and fillProjectStores writes them to the stores
 * and sets up the choosers that show them. For digits, setupDigits reads the present rows,
 * combines them with the project's mapping files and writes the result back. Stores are looked up
 * by id on each use, and one that is absent is skipped. The style sheet goes to the whole screen
 * once, while styleSheetErrors only parses a sheet and reports what GTK objects to.
 */
#include "vellumix/gui/windowlists.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "vellumix/gui/gtkview.h"

namespace vellumix {

namespace {

// `data` is the vector that styleSheetErrors passes on connecting. GTK counts lines from 0, so an
// error on the first line reads "1: " and the message; without a section the line is "?".
void onParsingError(GtkCssProvider*, GtkCssSection* section, GError* error, gpointer data) {
  auto* errors = static_cast<std::vector<std::string>*>(data);
  std::string line = section ? std::to_string(gtk_css_section_get_start_line(section) + 1) : std::string("?");
  errors->push_back(line + ": " + (error ? error->message : "unknown error"));
}

// GTK's built-in Adwaita draws the marks of checked, mixed and chosen check
// and radio buttons from SVG images first, which loads the SVG image loader
// (librsvg, about 7 MB) into a window full of check boxes.  The theme keeps
// the same marks prerendered as PNG beside them: those are drawn at scale 1,
// the SVG ones on finer screens.  (A mixed button is also checked: its
// rules come after the checked ones, as in the theme.)
constexpr std::string_view kAdwaitaMarksCss = R"css(
check:checked { -gtk-icon-source: -gtk-scaled(-gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.symbolic.png")), -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.svg"))); }
radio:checked { -gtk-icon-source: -gtk-scaled(-gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/bullet-symbolic.symbolic.png")), -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/bullet-symbolic.svg"))); }
check:indeterminate, radio:indeterminate { -gtk-icon-source: -gtk-scaled(-gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/dash-symbolic.symbolic.png")), -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/dash-symbolic.svg"))); }
)css";

// (GTK_THEME, "name" or "name:variant", overrides the setting.)
bool builtinAdwaita() {
  const auto isAdwaita = [](std::string_view name) { return name == "Adwaita" || name == "Adwaita-dark"; };
  if (const char* env = std::getenv("GTK_THEME"); env && *env) {
    const std::string_view theme(env);
    // "Adwaita:dark" is cut to "Adwaita"; without a colon find gives npos and substr keeps the
    // whole name. A variable that is set decides alone, and the setting below is not asked.
    return isAdwaita(theme.substr(0, theme.find(':')));
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gchar* name = nullptr;
  // g_object_get hands over a copy of the string, freed below.
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const bool adwaita = name && isAdwaita(name);
  g_free(name);
  return adwaita;
}

// Null when the object is absent or is no list store; callers then leave that list alone.
GtkListStore* store(GtkViewModel& view, std::string_view id) {
  GObject* o = view.object(id);
  return o && GTK_IS_LIST_STORE(o) ? GTK_LIST_STORE(o) : nullptr;
}

}  // namespace

std::vector<std::string> styleSheetErrors(std::string_view css) {
  std::vector<std::string> errors;
  GtkCssProvider* provider = gtk_css_provider_new();
  // The handler writes to the local vector, which is sound because the provider is released before
  // this function returns.
  g_signal_connect(provider, "parsing-error", G_CALLBACK(onParsingError), &errors);
  GError* err = nullptr;
  // The returned error is used only if the signal reported nothing, so one fault is not listed
  // twice. It carries no line here, hence the "?".
  if (!gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), &err) && err &&
      errors.empty())
    errors.push_back(std::string("?: ") + err->message);
  if (err) g_error_free(err);
  g_object_unref(provider);
  return errors;
}

void installWindowStyle() {
  static bool installed = false;
  GdkScreen* screen = gdk_screen_get_default();
  // Without a screen `installed` stays false, so a later call can still do the work.
  if (installed || !screen) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  std::string css(windowCss());
  // These rules point into Adwaita's own images and would replace the marks of any other theme.
  if (builtinAdwaita()) css += kAdwaitaMarksCss;
  gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), nullptr);
  // Application priority ranks above the theme's, which lets the added rules win over the theme's
  // own.
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);  // the screen keeps it
  installed = true;
}

void fillProjectStores(GtkViewModel& view, const ProjectLists& lists) {
  if (GtkListStore* s = store(view, "ls_projects")) {
    gtk_list_store_clear(s);
    for (const auto& row : lists.projects) {
      GtkTreeIter it;
      gtk_list_store_append(s, &it);
      // The column order is a contract with the store: id, guid, weight, colour. The chooser's
      // attributes below refer to columns 0, 2 and 3 by number, so both have to change together.
      // The -1 ends the list.
      gtk_list_store_set(s, &it, 0, row.prjid.c_str(), 1, row.guid.c_str(), 2, row.weight, 3, row.colour.c_str(), -1);
    }
  }
  // These two stores take only the id and the guid, in columns 0 and 1.
  const auto fillPairs = [&](std::string_view id, const std::vector<ProjectDir>& rows) {
    GtkListStore* s = store(view, id);
    if (!s) return;
    gtk_list_store_clear(s);
    for (const auto& p : rows) {
      GtkTreeIter it;
      gtk_list_store_append(s, &it);
      gtk_list_store_set(s, &it, 0, p.prjid.c_str(), 1, p.guid.c_str(), -1);
    }
  };
  fillPairs("ls_digprojects", lists.digprojects);
  fillPairs("ls_strongsfallbackprojects", lists.strongs);

  // The chooser shows recent projects in bold and each in its colour.
  if (GObject* o = view.object("fcb_project"); o && GTK_IS_CELL_LAYOUT(o)) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(o));
    // Only the first renderer is set up, and only if it draws text. Setting the attributes drops
    // those it had before.
    if (cells && GTK_IS_CELL_RENDERER_TEXT(cells->data))
      gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(o), GTK_CELL_RENDERER(cells->data), "text", 0, "weight", 2,
                                     "foreground", 3, nullptr);
    // The list belongs to the caller, the renderers in it do not.
    g_list_free(cells);
  }
  for (const char* id : {"fcb_project", "fcb_impProject", "fcb_strongsFallbackProj"})
    view.whenBuilt(id, [columns = lists.columns](GObject* o) {
      // `columns` is captured by value because `lists` is a local of resetProjectsList and would
      // be gone if this ran later. The popup is laid out as a grid that many columns wide.
      if (GTK_IS_COMBO_BOX(o)) gtk_combo_box_set_wrap_width(GTK_COMBO_BOX(o), columns);
    });
}

// Without a project tree the stores are refilled from an empty set of directories. The fallback
// project is only handed back; choosing it is left to the caller.
std::optional<ProjectDir> resetProjectsList(GtkViewModel& view) {
  std::vector<ProjectDir> dirs;
  if (view.prjTree) dirs = view.prjTree->projectList();
  const ProjectLists lists = projectLists(projectEntries(dirs));
  fillProjectStores(view, lists);
  return lists.fallback;
}

void setupDigits(GtkViewModel& view) {
  std::vector<std::string> files;
  if (view.project && !view.project->prjid.empty()) files = mappingFiles(view.project->path);
  // The old rows are read out as copies before fillDigitStore clears the store, so they survive
  // into the new list. Without a project, or with an empty id, `files` is empty.
  fillDigitStore(view, digitRows(digitStoreRows(view), files));
}

// Gives the rows in the order of the store, with null cells as empty text.
std::vector<DigitRow> digitStoreRows(GtkViewModel& view) {
  std::vector<DigitRow> out;
  GtkListStore* s = store(view, "ls_digits");
  if (!s) return out;
  GtkTreeModel* m = GTK_TREE_MODEL(s);
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
    gchar* name = nullptr;
    gchar* value = nullptr;
    // Both strings are copies that have to be freed for each row.
    gtk_tree_model_get(m, &it, 0, &name, 1, &value, -1);
    out.emplace_back(name ? name : "", value ? value : "");
    g_free(name);
    g_free(value);
  }
  return out;
}

// Replaces all rows. Name and value go to columns 0 and 1, the same ones digitStoreRows reads, so
// what is written here comes back unchanged.
void fillDigitStore(GtkViewModel& view, const std::vector<DigitRow>& rows) {
  GtkListStore* s = store(view, "ls_digits");
  if (!s) return;
  gtk_list_store_clear(s);
  for (const auto& [name, value] : rows) {
    GtkTreeIter it;
    gtk_list_store_append(s, &it);
    gtk_list_store_set(s, &it, 0, name.c_str(), 1, value.c_str(), -1);
  }
}

}  // namespace vellumix
