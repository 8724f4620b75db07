// Building the window and filling it from the user settings.
#include <gtk/gtk.h>

#include <chrono>
#include <iostream>

#include "markweft/datadir.h"
#include "markweft/logging.h"
#include "vellumix/editors/picselect.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/viewlists.h"
#include "vellumix/windowlogic/windowsetup.h"
#include "vellumix/windowlogic/windowtables.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// The combo boxes that show store column 0 through a text renderer, with the
// factor of the renderer's fixed width.
struct TextCombo {
  std::string_view id;
  double widthFactor = 1.0;
};
constexpr TextCombo kTextCombos[] = {
    {"fcb_project"},          {"fcb_fontdigits"},       {"fcb_script"},        {"fcb_textDirection"},
    {"fcb_glossaryMarkupStyle"}, {"fcb_fontFaces"},     {"fcb_featsLangs"},    {"fcb_leaderStyle"},
    {"fcb_picaccept"},        {"fcb_pubusage"},         {"fcb_pubaccept"},     {"fcb_chklstFilter", 0.75},
    {"fcb_gridUnits"},        {"fcb_gridOffset"},       {"fcb_fnHorizPosn"},   {"fcb_xrHorizPosn"},
    {"fcb_snHorizPosn"},      {"fcb_filterXrefs"},      {"fcb_colXRside"},     {"fcb_outputFormat"},
    {"fcb_stytcVpos"},        {"fcb_strongsMajorLg"},   {"fcb_strongswildcards"}, {"fcb_strongsNdxBookId"},
    {"fcb_xRefExtListSource"}, {"fcb_sbBorderStyle"},   {"fcb_lmoxMapBook"}};

// The rows of a two-column list store (label, value), the value as text.
std::vector<MenuRow> menuRows(GObject* store) {
  std::vector<MenuRow> rows;
  if (!store || !GTK_IS_TREE_MODEL(store)) return rows;
  GtkTreeModel* m = GTK_TREE_MODEL(store);
  const bool numeric = gtk_tree_model_get_column_type(m, 1) == G_TYPE_INT;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
    gchar* label = nullptr;
    MenuRow row;
    gtk_tree_model_get(m, &it, 0, &label, -1);
    row.label = label ? label : "";
    g_free(label);
    if (numeric) {
      int n = 0;
      gtk_tree_model_get(m, &it, 1, &n, -1);
      row.value = std::to_string(n);
    } else {
      gchar* value = nullptr;
      gtk_tree_model_get(m, &it, 1, &value, -1);
      row.value = value ? value : "";
      g_free(value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Puts a new pop-up menu of `items` on the menu button `button`; activating
// an item calls `choose` with its value.
void setPopupMenu(GObject* button, const std::vector<MenuItem>& items, std::function<void(const std::string&)> choose) {
  if (!button || !GTK_IS_MENU_BUTTON(button)) return;
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* mi = gtk_menu_item_new_with_label("");
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(mi));
    gtk_label_set_markup(GTK_LABEL(label), item.markup.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    auto* call = new std::function<void()>([choose, value = item.value] { choose(value); });
    g_signal_connect_data(
        mi, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }),
        call, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    gtk_widget_show(mi);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);
}

// A release of the mouse button with Control held marks the control with the
// user's own yellow marker (and takes the event); other releases pass on.
gboolean onControlRelease(GtkWidget* w, GdkEventButton* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  GtkStyleContext* ctx = gtk_widget_get_style_context(w);
  if (gtk_style_context_has_class(ctx, "yellowlighted"))
    gtk_style_context_remove_class(ctx, "yellowlighted");
  else
    gtk_style_context_add_class(ctx, "yellowlighted");
  return TRUE;
}

void onSimpleChange(GObject* w, gpointer data) {
  auto* view = static_cast<GtkViewModel*>(data);
  const std::string id = getWidgetId(w);
  SignalCall call;
  call.emitter = w;
  call.emitterId = id;
  const GSignalInvocationHint* hint = g_signal_get_invocation_hint(w);
  call.signal = hint ? g_signal_name(hint->signal_id) : "";
  view->runHandler([view](const SignalCall& c) { return view->onSimpleClicked(c); }, call, "onSimpleClicked");
}

// A widget of a setting changed: the change mark sees it.
void onUserChange(GObject* w, gpointer data) {
  static_cast<GtkViewModel*>(data)->markUserChange(getWidgetId(w));
}

// The signal by which a setting's widget of this kind says its value
// changed; none for the widgets whose value only the window writes (font
// and file buttons, labels: their handlers write through set, which marks).
const char* changeMarkSignal(GObject* w) {
  if (GTK_IS_SPIN_BUTTON(w)) return "value-changed";
  if (GTK_IS_ENTRY(w) || GTK_IS_TEXT_BUFFER(w) || GTK_IS_COMBO_BOX(w)) return "changed";
  if (GTK_IS_COLOR_BUTTON(w)) return "color-set";
  if (GTK_IS_TOGGLE_BUTTON(w)) return "toggled";
  return nullptr;
}

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The splash program while it runs; ended when the window model goes, so no
// failure of the start leaves it on the screen.
struct GtkViewModel::SplashChild {
  explicit SplashChild(Process p) : proc(std::move(p)) {}
  ~SplashChild() { end(); }
  void end() {
    if (proc.poll()) return;
    proc.terminate();
    proc.wait();
  }
  Process proc;
};

bool GtkViewModel::setup_ini() {
  // 1. Per-monitor resolution awareness is a Windows matter: nothing to do here.
  // 2. The splash screen, unless -q.
  if (!(args && args->quiet) && !splash_) {
    try {
      RunOptions opts;
      opts.err = Stream::Null;
      splash_ = std::make_shared<SplashChild>(
          popen(splashCommand(markweft::executableDir(), markweft::dataPath("splash.glade")), opts));
    } catch (const std::exception& e) {
      MW_WARNING(logger(), std::string("No splash screen: ") + e.what());
    }
  }
  // 3.-5. The style rules, then the window from the installed UI definition
  // (the plug-ins are made inside).  The book buttons' colour rules come with
  // the book chooser.
  startupMark("setup");
  installWindowStyle();
  radios.clear();
  g_set_prgname("vellumix");
  buildWindow(uiDefinitionFile());
  startupMark("window built");
  // 6. The application object is made by `run`.
  // 7.-9. Times, the [init] choices and the remaining fields.
  startedtime = nowSeconds();
  lastUpdatetime = startedtime - 3600;
  isDisplay = true;
  ViewModel::setup_ini();  // the dates and an empty report
  const InitChoices init = readInitChoices(userconfig.get());
  uilevel = init.uilevel;
  const SetOptions quiet{.skipmissing = true, .mod = false};
  set("c_quickRun", init.quickrun, quiet);
  set("c_updatePDF", init.updatepdf, quiet);
  set("c_bkView", init.bkview, quiet);
  showPDFmode = init.showPDFmode;
  pendingPid.reset();
  pendingConfig.reset();
  otherDiglot.reset();
  printReason = 0;
  // 10.-12. The pop-up menus.
  initialize_uiLevel_menu();
  updateShowPDFmenu();
  mruBookList = init.mruBooks;
  buildLanguageMenu();
  // 13. The page ids of the recorded notebooks.
  notebooks.clear();
  for (auto name : recordedNotebooks()) {
    std::vector<std::string> pages;
    const std::string id = "nbk_" + std::string(name);
    if (lazyOwner_.contains(id)) {
      // A notebook of a dialog not built yet: its pages as the definition
      // lists them (the dialog waits until it is used).
      for (const auto& o : uiObjects_)
        if (o.parent == id && o.childType.empty()) pages.push_back(o.id);
    } else if (GObject* nb = object(id); nb && GTK_IS_NOTEBOOK(nb)) {
      for (int i = 0, n = gtk_notebook_get_n_pages(GTK_NOTEBOOK(nb)); i < n; ++i)
        pages.push_back(getWidgetId(G_OBJECT(gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), i))));
    }
    notebooks[std::string(name)] = std::move(pages);
  }
  // 14. The no-internet choice; never made, the box shows internet use
  // forbidden (it is allowed only once the user allows it).
  noInt = init.noInt;
  set("c_noInternet", noInt.value_or(true), quiet);
  // 15.-16. Text renderers for the combo boxes that show store column 0.
  comboFields.clear();
  for (const auto& combo : kTextCombos) {
    whenBuilt(combo.id, [this, combo](GObject* o) {
      if (!GTK_IS_COMBO_BOX(o)) return;
      GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(o));
      const bool hasRenderer = cells != nullptr;
      g_list_free(cells);
      if (!hasRenderer) {
        GtkCellRenderer* cell = gtk_cell_renderer_text_new();
        int w = 0;
        gtk_cell_renderer_get_fixed_size(cell, &w, nullptr);
        // A renderer without a fixed width keeps its natural one.
        if (combo.widthFactor != 1.0 && w > 0)
          gtk_cell_renderer_set_fixed_size(cell, static_cast<int>(w * combo.widthFactor), -1);
        gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(o), cell, TRUE);
        gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(o), cell, "text", 0);
      }
      comboFields[std::string(combo.id)] = GTK_WIDGET(o);
    });
  }
  GObject* saved = object("ecb_savedConfig");
  cb_savedConfig = saved && GTK_IS_WIDGET(saved) ? GTK_WIDGET(saved) : nullptr;
  // 17. Style classes.
  addObjectClasses(ui(), [this](std::string_view wid, std::string_view cls) {
    if (!lazyOwner_.contains(wid)) return false;
    whenBuilt(wid, [this, id = std::string(wid), cls = std::string(cls)](GObject*) { ui().addClass(id, cls); });
    return true;
  });
  // 18. The script chooser.
  if (GObject* s = object("ls_scripts"); s && GTK_IS_LIST_STORE(s)) {
    gtk_list_store_clear(GTK_LIST_STORE(s));
    for (const auto& row : allScripts()) {
      const std::string name(row.name), code(row.code);
      GtkTreeIter it;
      gtk_list_store_append(GTK_LIST_STORE(s), &it);
      gtk_list_store_set(GTK_LIST_STORE(s), &it, 0, name.c_str(), 1, code.c_str(), -1);
    }
  }
  ui().set("fcb_script", std::string("Zyyy"));
  // The header and footer lists offer the header table's choices.
  std::vector<ComboRow> choices;
  for (const std::string& label : headerChoices()) choices.push_back({label, label});
  for (const std::string& id : headerChoiceLists()) ui().setRows(id, choices);
  // 19. Digit mappings.
  setupDigits(*this);
  ui().set("fcb_fontdigits", std::string("Default"));
  // 20. Recently used book lists.
  std::vector<ComboRow> recent;
  for (const auto& line : mruBookList) recent.push_back({line, line});
  ui().setRows("ecb_booklist", recent);
  // 21. Installed image sets.
  ui().setRows("ecb_artPictureSet", {});
  if (auto sets = getImageSets(); sets && !sets->empty()) {
    std::vector<ComboRow> rows;
    for (const auto& name : *sets) rows.push_back({name, name});
    ui().setRows("ecb_artPictureSet", rows);
    ui().set("ecb_artPictureSet", sets->front());
  }
  // 22. The viewer pages' texts (`run` makes the pages).
  uneditedText.assign(viewerPages().size(), std::string());
  // 23. The default colophon text comes with the peripherals page's handlers.
  // 24.
  frtMatterTooltip = ui().tooltip("btn_infoViewEdit");
  // 25. The picture-list editor and the preview notebook have no window
  // halves yet: the model's stand-ins serve.  The Styles page takes the
  // place of the model's style model.
  makeStyleEditorView();
  // 26.
  pubvarlist = object("ls_zvarList");
  sbcatlist = object("ls_sbCatList");
  strongsvarlist = object("ls_strvarList");
  // 27. The user's own yellow marker on options, spin buttons, entries and radios.
  for (const auto& id : allControls) {
    if (!(id.starts_with("c_") || id.starts_with("s_") || id.starts_with("t_") || id.starts_with("r_"))) continue;
    whenBuilt(id, [](GObject* w) {
      if (!GTK_IS_WIDGET(w)) return;
      gtk_widget_add_events(GTK_WIDGET(w), GDK_BUTTON_RELEASE_MASK);
      g_signal_connect(w, "button-release-event", G_CALLBACK(onControlRelease), nullptr);
    });
  }
  // 28.
  connectSimpleClicked();
  connectChangeMarks();
  // 29. The variables tree's keys and value editing come with the peripherals page.
  // 30. The project lists (their weights and colours are the chooser's cell attributes).
  if (auto fallback = resetProjectsList(*this)) fallbackPrj = fallback;
  // 31.
  for (const char* id : {"s_coverShadingAlpha", "s_coverImageAlpha"})
    whenBuilt(id, [](GObject* w) {
      if (GTK_IS_WIDGET(w)) gtk_widget_set_size_request(GTK_WIDGET(w), 50, -1);
    });
  ui().setVisible("scr_previewPDF", false);
  // 32. Starting values, with -I also in the tooltips.
  startupMark("setting up");
  getInitValues(args && args->identify);
  startupMark("starting values");
  // 33.
  ui().set("l_updateDelay", updateDelayText(widgetNumber(get("s_autoupdatedelay", 3.0, {.skipmissing = true}))));
  // 34. The font-to-baseline ratio and the thumb-tab preview labels come with
  // the thumb-tab handlers.
  // 35.
  if (args && (args->experimental & experimentalbits::UiExtensions)) ui().setVisible("tb_Printers", true);
  // Building the window leaves it marked ready; `run` does that.
  initialised = false;
  return true;
}

void GtkViewModel::endSplash() {
  if (!splash_) return;
  splash_->end();
  splash_.reset();
}

std::optional<int> GtkViewModel::splashPid() const {
  if (!splash_ || splash_->proc.poll()) return std::nullopt;
  return splash_->proc.pid();
}

void GtkViewModel::setFallbackProject() {
  if (!fallbackPrj) {
    // Installing the sample project comes with the project import.
    MW_INFO(logger(), "No project to open");
    return;
  }
  if (!initialised) {
    pendingPid = std::make_pair(fallbackPrj->prjid, fallbackPrj->guid);
    return;
  }
  setPrjid(fallbackPrj->prjid, fallbackPrj->guid);
}

void GtkViewModel::connectSimpleClicked() {
  simpleChangesConnected_ = true;
  std::ostream& out = console();
  for (std::string_view id : processingNeeded()) {
    if (!lazyOwner_.contains(id) && !object(id)) {
      out << "Failed to connect: " << id << " (the window has no such widget)\n";
      continue;
    }
    // (A widget of a dialog or page not built yet is connected once it is built.)
    whenBuilt(id, [this](GObject* w) { connectSimpleChange(w); });
  }
}

void GtkViewModel::connectChangeMarks() {
  for (const auto& k : keys().entries()) {
    if (!k.widget) continue;
    const std::string& id = *k.widget;
    // (Radio groups have no widget of their own: their members' handler
    // marks; so does the plain change handler of connectSimpleClicked's.)
    if (id.starts_with("_") || id.starts_with("+") || id.starts_with("r_") || id.starts_with("lb_") ||
        id.starts_with("nbk_") || _ui_unchanged().contains(id) || needsProcessing(id))
      continue;
    if (!lazyOwner_.contains(id) && !object(id)) continue;
    whenBuilt(id, [this](GObject* w) { connectChangeMark(w); });
  }
}

void GtkViewModel::connectChangeMark(GObject* w) {
  const char* signal = changeMarkSignal(w);
  if (!signal || g_object_get_data(w, "_change_mark")) return;
  g_signal_connect(w, signal, G_CALLBACK(onUserChange), this);
  g_object_set_data(w, "_change_mark", GINT_TO_POINTER(1));
}

void GtkViewModel::markUserChange(std::string_view id) {
  if (loadingConfig || quietWrites_ > 0 || _ui_unchanged().contains(id)) return;
  changed();
}

void GtkViewModel::connectSimpleChange(GObject* w) {
  std::ostream& out = console();
  const std::string kind = G_OBJECT_TYPE_NAME(w);
  const std::string name = GTK_IS_WIDGET(w) ? gtk_widget_get_name(GTK_WIDGET(w)) : "";
  const char* built = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
  const std::string id = built ? built : "";
  auto signal = changeSignal(kind);
  if (!signal) {
    out << ">>> Skipping (unsupported type): " << kind << " " << id << " " << name << "\n";
    return;
  }
  const std::string key = "_simple_hid_" + std::string(*signal);
  auto hid = static_cast<gulong>(reinterpret_cast<guintptr>(g_object_get_data(w, key.c_str())));
  if (hid && g_signal_handler_is_connected(w, hid)) return;
  hid = g_signal_connect(w, std::string(*signal).c_str(), G_CALLBACK(onSimpleChange), this);
  if (!hid) {
    out << "Failed to connect: " << kind << " " << id << " " << name << " (no such signal)\n";
    return;
  }
  g_object_set_data(w, key.c_str(), reinterpret_cast<gpointer>(static_cast<guintptr>(hid)));
}

void GtkViewModel::initialize_uiLevel_menu() {
  setPopupMenu(object("btn_menu_level"), levelMenu(menuRows(object("ls_uiLevel")), uilevel),
               [this](const std::string& level) {
                 // The menu is rebuilt by the switch: not while its item runs.
                 onIdle([this, level] { set_uiChangeLevel(level); });
               });
}

void GtkViewModel::updateShowPDFmenu() {
  showPDFmode = readInitChoices(userconfig.get()).showPDFmode;
  setPopupMenu(object("btn_menu_showPDF"), showPDFMenu(menuRows(object("ls_showPDF")), showPDFmode),
               [this](const std::string& mode) {
                 if (userconfig) {
                   if (!userconfig->has_section("init")) userconfig->add_section("init");
                   userconfig->set("init", "showPDFmode", mode);
                 }
                 showPDFmode = mode;
                 onIdle([this] {
                   updateShowPDFmenu();
                   onShowPDF();
                 });
               });
}

void GtkViewModel::buildLanguageMenu() {
  const auto items = languageMenu(menuRows(object("ls_interfaceLang")), lang);
  setPopupMenu(object("btn_menu_lang"), items, [this](const std::string& code) { onIdle([this, code] { changeInterfaceLang(code); }); });
  for (const auto& item : items)
    if (item.current) ui().set("l_menu_uilang", _("Language"));
}

void GtkViewModel::setupFontFamilyTree() {
  GObject* tree = object("tv_fontFamily");
  if (!tree || !GTK_IS_TREE_VIEW(tree)) return;
  GtkTreeView* tv = GTK_TREE_VIEW(tree);
  if (gtk_tree_view_get_n_columns(tv) == 0) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* col =
        gtk_tree_view_column_new_with_attributes(_("Family").c_str(), cell, "text", 0, "weight", 1, nullptr);
    gtk_tree_view_append_column(tv, col);
  }
  if (GObject* entry = object("t_fontSearch"); entry && GTK_IS_ENTRY(entry))
    gtk_tree_view_set_search_entry(tv, GTK_ENTRY(entry));
}

void GtkViewModel::emptyFontFamilyStore() {
  GObject* store = object("ls_font");
  if (!store || !GTK_IS_LIST_STORE(store)) return;
  // (The font chooser not built yet shows no list.)
  GObject* tree = builder() ? gtk_builder_get_object(builder(), "tv_fontFamily") : nullptr;
  GtkTreeView* tv = tree && GTK_IS_TREE_VIEW(tree) ? GTK_TREE_VIEW(tree) : nullptr;
  if (tv) gtk_tree_view_set_model(tv, nullptr);
  gtk_list_store_clear(GTK_LIST_STORE(store));
  if (tv) gtk_tree_view_set_model(tv, GTK_TREE_MODEL(store));
}

}  // namespace vellumix
