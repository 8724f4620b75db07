// The Fonts and scripts page: the font chooser and its feature dialog, the
// font of the text boxes that show project text, the script and radio
// handlers, hyphenation list generation, missing characters and the script
// settings dialog.
//
// The chooser's family list comes from the process-wide font cache.  While
// the cache still loads (fc-list runs on the cache's own thread), the list
// shows what is there and a worker waits for the load and posts a refill
// to the GUI thread; the GUI thread itself never waits for the cache.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "markweft/ustring.h"
#include "vellumix/gui/gtkuiport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/minidialog.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/job/scriptsnippets.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/worker.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/textprep/usxutils.h"
#include "vellumix/windowlogic/fontfeatures.h"
#include "vellumix/windowlogic/minidialog.h"
#include "vellumix/windowlogic/windowtables.h"

namespace vellumix {

// Links a worker waiting for the font cache to the window while both live:
// the window's end clears `view` under the lock, so a late worker posts
// nothing.
struct GtkViewModel::FontWatch {
  std::mutex lock;
  GtkViewModel* view = nullptr;
  bool pending = false;
};

GtkViewModel::FontWatchGuard::~FontWatchGuard() {
  if (!watch) return;
  std::lock_guard<std::mutex> g(watch->lock);
  watch->view = nullptr;
}

// One style sheet for the text boxes that show project text, attached to
// each once and rewritten when the font changes.
struct GtkViewModel::EntryFontCss {
  GtkCssProvider* provider = gtk_css_provider_new();
  std::set<GtkWidget*> attached;
  ~EntryFontCss() { g_object_unref(provider); }
};

namespace {

FontRefPtr fontIn(const SettingValue& v) {
  auto p = std::get_if<FontRefPtr>(&v.variant());
  return p ? *p : nullptr;
}

GtkTreeView* treeView(GObject* o) { return o && GTK_IS_TREE_VIEW(o) ? GTK_TREE_VIEW(o) : nullptr; }

// The CSS of a Pango font description, for one class of widgets.
std::string cssOf(const std::string& pango) {
  PangoFontDescription* d = pango_font_description_from_string(pango.c_str());
  std::string families;
  for (const auto& f : markweft::split(pango_font_description_get_family(d) ? pango_font_description_get_family(d) : "", ","))
    if (!markweft::strip(f).empty()) families += (families.empty() ? "\"" : ", \"") + markweft::strip(f) + "\"";
  std::string css = "* { font-family: " + (families.empty() ? std::string("sans") : families) + ";";
  if (pango_font_description_get_set_fields(d) & PANGO_FONT_MASK_SIZE) {
    double pt = pango_font_description_get_size(d) / static_cast<double>(PANGO_SCALE);
    css += " font-size: " + f2s(pt) + "pt;";
  }
  css += " font-weight: " + std::to_string(static_cast<int>(pango_font_description_get_weight(d))) + ";";
  PangoStyle st = pango_font_description_get_style(d);
  css += std::string(" font-style: ") + (st == PANGO_STYLE_ITALIC ? "italic" : st == PANGO_STYLE_OBLIQUE ? "oblique" : "normal") + "; }";
  pango_font_description_free(d);
  return css;
}

// Attaches a control to row `row` of the feature grid.
void attachRow(GtkWidget* grid, int row, GtkWidget* label, GtkWidget* control) {
  gtk_grid_insert_row(GTK_GRID(grid), row);
  gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), control, 1, row, 1, 1);
  gtk_widget_show(label);
  gtk_widget_show(control);
}

// What a feature control shows.
int featureShown(GtkWidget* w, FeatureControl kind) {
  switch (kind) {
    case FeatureControl::Check:
      return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0;
    case FeatureControl::Spin:
      return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w));
    case FeatureControl::List: {
      const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(w));
      auto n = id ? markweft::parseInt(id) : std::nullopt;
      return n ? static_cast<int>(*n) : 0;
    }
  }
  return 0;
}

void showFeature(GtkWidget* w, FeatureControl kind, int value) {
  switch (kind) {
    case FeatureControl::Check:
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), value != 0);
      break;
    case FeatureControl::Spin:
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), value);
      break;
    case FeatureControl::List:
      gtk_combo_box_set_active_id(GTK_COMBO_BOX(w), std::to_string(value).c_str());
      break;
  }
}

// The view model's side of hyphenation list generation: the job's parsed
// books and the writing system's syllable rules.
class ViewHyphenationSource : public HyphenationSource {
 public:
  explicit ViewHyphenationSource(ViewModel& view) : view_(view) {}
  std::vector<std::shared_ptr<const Usfm>> jobBooks() override {
    std::vector<std::shared_ptr<const Usfm>> out;
    for (const auto& bk : view_.getBooks().value_or(std::vector<std::string>{}))
      if (auto u = cachedUsfm(view_.get_usfm(bk, true))) out.push_back(u);
    return out;
  }
  ChangeRules scriptRules() override {
    auto snippet = scriptSnippet(markweft::lower(settingText(view_.get("fcb_script", std::string()))));
    return snippet ? snippet->regexes(view_) : ChangeRules{};
  }

 private:
  ViewModel& view_;
};

std::shared_ptr<const ScriptSnippet> projectScript(ViewModel& view) {
  return scriptSnippet(markweft::lower(settingText(view.get("fcb_script", std::string()))));
}

}  // namespace

// ---- the family list ----

void GtkViewModel::setSpinRange(std::string_view id, double lo, double hi, double step) {
  GObject* o = object(id);
  if (!o || !GTK_IS_SPIN_BUTTON(o)) return;
  gtk_spin_button_set_range(GTK_SPIN_BUTTON(o), lo, hi);
  gtk_spin_button_set_increments(GTK_SPIN_BUTTON(o), step, step * 10);
}

bool GtkViewModel::fontListPending() const {
  if (!fontWatch_) return false;
  std::lock_guard<std::mutex> g(fontWatch_->lock);
  return fontWatch_->pending;
}

void GtkViewModel::fillFontFamilies() {
  GObject* store = object("ls_font");
  if (!store || !GTK_IS_LIST_STORE(store)) return;
  // (The chooser not built yet has no family chosen.)
  const bool shown = builder() && gtk_builder_get_object(builder(), "tv_fontFamily");
  const std::string selected = shown ? _getSelectedFont().first : std::string();
  FontMap families = getfontcache().cache();
  fillingFontList_ = true;
  gtk_list_store_clear(GTK_LIST_STORE(store));
  for (const auto& [family, styles] : families) {
    const bool complete =
        styles.count("Regular") && styles.count("Bold") && styles.count("Italic") && styles.count("Bold Italic");
    GtkTreeIter it;
    gtk_list_store_append(GTK_LIST_STORE(store), &it);
    gtk_list_store_set(GTK_LIST_STORE(store), &it, 0, family.c_str(), 1, complete ? 700 : 400, -1);
  }
  // A refill keeps the family chosen so far, without emptying its faces
  // and features.
  if (!selected.empty()) selectFontFamily(selected);
  fillingFontList_ = false;
}

void GtkViewModel::watchFontCache(bool refresh) {
  TTFontCache& cache = getfontcache();
  if (!refresh && !cache.busy()) return;
  if (!fontWatch_) {
    fontWatch_ = std::make_shared<FontWatch>();
    fontWatch_->view = this;
    fontWatchGuard_.watch = fontWatch_;
  }
  {
    std::lock_guard<std::mutex> g(fontWatch_->lock);
    if (fontWatch_->pending) return;
    fontWatch_->pending = true;
  }
  std::weak_ptr<FontWatch> weak = fontWatch_;
  startWorker([weak, &cache, refresh] {
    std::optional<std::string> failure;
    try {
      if (refresh)
        cache.runFcCache();
      else
        cache.wait();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    auto watch = weak.lock();
    if (!watch) return;
    std::lock_guard<std::mutex> g(watch->lock);
    if (!watch->view) return;
    GtkViewModel* view = watch->view;
    view->onIdle([view, failure] {
      {
        std::lock_guard<std::mutex> lk(view->fontWatch_->lock);
        view->fontWatch_->pending = false;
      }
      view->fillFontFamilies();
      view->runFontActions();
      if (failure) view->doError(_("The font list could not be read again"), *failure);
    });
  }).detach();
}

void GtkViewModel::selectFontFamily(const std::string& family) {
  GtkTreeView* tv = treeView(object("tv_fontFamily"));
  GObject* store = object("ls_font");
  if (!tv || !store) return;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  int row = 0, found = -1;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it), ++row) {
    gchar* name = nullptr;
    gtk_tree_model_get(model, &it, 0, &name, -1);
    const bool match = name && family == name;
    g_free(name);
    if (match) {
      found = row;
      break;
    }
  }
  if (found < 0) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(found, -1);
  gtk_tree_view_set_cursor(tv, path, nullptr, FALSE);
  gtk_tree_view_scroll_to_cell(tv, path, nullptr, FALSE, 0, 0);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(tv), path);
  gtk_tree_path_free(path);
}

namespace {

// Whether a face name is what fonts call their regular face.
bool isRegularFace(std::string_view face) {
  const std::string f = markweft::lower(face);
  return f == "regular" || f == "book" || f == "roman" || f == "normal";
}

}  // namespace

void GtkViewModel::selectFontFace(const std::string& style) {
  GObject* combo = object("fcb_fontFaces");
  if (!combo || !GTK_IS_COMBO_BOX(combo)) return;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  if (!model) return;
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    gchar* name = nullptr;
    gtk_tree_model_get(model, &it, 0, &name, -1);
    const std::string face = name ? name : "";
    g_free(name);
    if (style.empty() ? isRegularFace(face) : markweft::lower(face) == markweft::lower(style)) {
      ui().set("fcb_fontFaces", face);
      return;
    }
  }
}

std::pair<std::string, std::string> GtkViewModel::_getSelectedFont(const std::string& fallback) {
  GtkTreeView* tv = treeView(object("tv_fontFamily"));
  if (!tv) return {fallback, ""};
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(tv), &model, &it)) return {fallback, ""};
  gchar* name = nullptr;
  gtk_tree_model_get(model, &it, 0, &name, -1);
  std::string family = name ? name : "";
  g_free(name);
  if (family.empty()) family = fallback;
  std::string style = settingText(ui().get("fcb_fontFaces", std::string()));
  if (markweft::lower(style) == "regular") style.clear();
  return {family, style};
}

void GtkViewModel::onFontRowSelected() {
  if (fillingFontList_) return;
  const std::string family = _getSelectedFont().first;
  if (family.empty()) return;
  std::vector<ComboRow> faces;
  struct Faces : RowList {
    std::vector<ComboRow>& out;
    explicit Faces(std::vector<ComboRow>& o) : out(o) {}
    void clear() override { out.clear(); }
    void append(const std::vector<markweft::Value>& row) override {
      const std::string* t = row.empty() ? nullptr : markweft::asText(row[0]);
      if (t) out.push_back({*t, *t});
    }
  } sink(faces);
  getfontcache().fill_cbstore(family, sink);
  ui().setRows("fcb_fontFaces", faces);
  if (!faces.empty()) ui().set("fcb_fontFaces", faces.front().id);
  ui().set("t_fontFeatures", std::string());
}

bool GtkViewModel::onRefreshFontsclicked(const SignalCall&) {
  // fc-cache and fc-list run on a worker; the list fills when they are done.
  watchFontCache(true);
  return false;
}

bool GtkViewModel::onFontFakeClicked(const SignalCall&) {
  const bool fake = truthy(ui().get("c_fontFake", false));
  for (const char* id : {"s_fontBold", "s_fontItalic", "l_fontBold", "l_fontItalic"}) ui().setSensitive(id, fake);
  return false;
}

// ---- the chooser ----

bool GtkViewModel::chooseFont(std::string_view btnid, const FontChoice& how) {
  GObject* dlg = object("dlg_fontChooser");
  if (!dlg) return false;
  GtkTreeView* tv = treeView(object("tv_fontFamily"));
  if (tv && !fontRowSignal_) {
    fontRowSignal_ = g_signal_connect_swapped(gtk_tree_view_get_selection(tv), "changed",
                                              G_CALLBACK(+[](GtkViewModel* v) {
                                                try {
                                                  v->onFontRowSelected();
                                                } catch (const std::exception& e) {
                                                  v->doSysError(e);
                                                }
                                              }),
                                              this);
  }
  setupFontFamilyTree();
  setSpinRange("s_fontBold", 0, 5, 0.1);
  setSpinRange("s_fontItalic", -1, 1, 0.05);
  setSpinRange("s_fontExtend", 0.5, 2, 0.01);
  FontRefPtr current = btnid.empty() ? nullptr : fontIn(get(btnid));
  // 1. The family list: what the cache holds now, the rest when it has loaded.
  if (tv) gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(tv));
  fillFontFamilies();
  watchFontCache();
  // 2. Starting values.
  std::string family;
  bool graphite = false, ctxt = false;
  std::string feats;
  std::optional<std::string> bold, italic;
  std::string extend = "1.0", digits = "Default";
  if (current) {
    family = current->name;
    graphite = current->isGraphite;
    ctxt = current->isCtxtSpace;
    feats = current->asFeatStr();
    bold = current->getFake("embolden");
    italic = current->getFake("slant");
    extend = current->getFake("extend").value_or("1.0");
    digits = current->getMapping();
  } else if (FontRefPtr regular = fontIn(get("bl_fontR"))) {
    family = regular->name;
  }
  const bool fake = bold || italic;
  // 3. The family row; selecting it fills the faces and empties the features.
  if (tv) {
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(tv, first, nullptr, FALSE);
    gtk_tree_path_free(first);
  }
  if (!family.empty()) selectFontFamily(family);
  std::string face = current && current->style ? *current->style : std::string();
  if (face.empty() && current && (current->isBold || current->isItalic))
    face = current->isBold ? (current->isItalic ? "Bold Italic" : "Bold") : "Italic";
  selectFontFace(face);
  // 4. The other fields.
  ui().set("t_fontSearch", std::string());
  ui().setSensitive("fcb_fontFaces", !how.noStyles);
  ui().set("t_fontFeatures", feats);
  ui().setSensitive("t_fontFeatures", !how.noFeats);
  ui().set("c_fontGraphite", graphite);
  ui().set("c_fontCtxtSpaces", ctxt);
  ui().set("c_fontFake", fake);
  ui().set("s_fontBold", bold.value_or("0"));
  ui().set("s_fontItalic", italic.value_or("0"));
  ui().set("s_fontExtend", extend);
  ui().set("fcb_fontdigits", digits);
  ui().setSensitive("s_fontBold", fake);
  ui().setSensitive("s_fontItalic", fake);
  // 5. Run it.
  if (!how.highlightWid.empty()) ui().addClass(how.highlightWid, "highlighted");
  const int response = runUiDialog("dlg_fontChooser");
  if (!how.highlightWid.empty()) ui().removeClass(how.highlightWid, "highlighted");
  if (response != GTK_RESPONSE_OK) return false;
  // 6. The new font.
  auto [name, style] = _getSelectedFont(family);
  FontDialogValues values;
  values.name = name;
  values.style = style;
  values.isGraphite = truthy(ui().get("c_fontGraphite", false));
  values.isCtxtSpace = truthy(ui().get("c_fontCtxtSpaces", false));
  values.featstring = settingText(ui().get("t_fontFeatures", std::string()));
  if (truthy(ui().get("c_fontFake", false)))
    values.bi = std::make_pair(settingText(ui().get("s_fontBold", std::string("0"))),
                               settingText(ui().get("s_fontItalic", std::string("0"))));
  values.fontextend = settingText(ui().get("s_fontExtend", std::string("1")));
  values.fontdigits = settingText(ui().get("fcb_fontdigits", std::string("Default")));
  if (!btnid.empty()) set(btnid, FontRef::fromDialog(values));
  return true;
}

bool GtkViewModel::chooseFont(std::string_view btnid) { return chooseFont(btnid, FontChoice{}); }

void GtkViewModel::getFontNameFace(std::string_view btnid) { chooseFont(btnid); }

bool GtkViewModel::onFontRclicked(const SignalCall&) {
  if (chooseFont("bl_fontR")) onFontChanged("bl_fontR");
  checkFontsMissing();
  return false;
}

bool GtkViewModel::onFontBclicked(const SignalCall&) {
  chooseFont("bl_fontB");
  checkFontsMissing();
  return false;
}

bool GtkViewModel::onFontIclicked(const SignalCall&) {
  chooseFont("bl_fontI");
  checkFontsMissing();
  return false;
}

bool GtkViewModel::onFontBIclicked(const SignalCall&) {
  chooseFont("bl_fontBI");
  checkFontsMissing();
  return false;
}

bool GtkViewModel::onFontExtraRbutton(const SignalCall&) {
  onFontExtraRclicked();
  return false;
}

bool GtkViewModel::onLocateDigitMappingClicked(const SignalCall&) {
  if (chooseFont("bl_fontR", {.highlightWid = "fcb_fontdigits"})) onFontChanged("bl_fontR");
  checkFontsMissing();
  return false;
}

bool GtkViewModel::onFontIsGraphiteClicked(const SignalCall& call) {
  onSimpleClicked(call);
  // The two technologies name their features differently.
  set("t_fontFeatures", std::string(), {.skipmissing = true, .mod = false});
  return false;
}

// ---- the feature dialog ----

GtkWidget* GtkViewModel::featureControl(const std::string& id) const {
  auto it = featureControls_.find(id);
  return it == featureControls_.end() ? nullptr : it->second;
}

bool GtkViewModel::onFontFeaturesClicked(const SignalCall&) {
  auto [family, style] = _getSelectedFont();
  if (family.empty()) return false;
  // Reading the face's tables would wait for the font list: say so instead.
  if (getfontcache().busy()) {
    doStatus(_("The installed fonts are still being listed; please try again in a moment."));
    watchFontCache();
    return false;
  }
  GObject* gridObj = object("box_featsFeatures");
  GObject* langs = object("fcb_featsLangs");
  if (!gridObj || !GTK_IS_GRID(gridObj) || !langs) return false;
  GtkWidget* grid = GTK_WIDGET(gridObj);
  TTFont::Ptr tt = TTFont::get(family, style);
  const bool graphite = truthy(ui().get("c_fontGraphite", false));
  const FeatureTables tables = featureTables(*tt, graphite);
  const FeatureSelection sel = readFeatureText(settingText(ui().get("t_fontFeatures", std::string())), tables);
  std::vector<FeatureRow> rows = featureRows(tables, sel.values);

  featureControls_.clear();
  int r = 0;
  for (const auto& row : rows) {
    GtkWidget* label = gtk_label_new(row.label.c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    if (!row.tooltip.empty()) gtk_widget_set_tooltip_markup(label, row.tooltip.c_str());
    GtkWidget* control = nullptr;
    switch (row.control) {
      case FeatureControl::Check:
        control = gtk_check_button_new();
        if (!row.checkTooltip.empty()) gtk_widget_set_tooltip_text(control, row.checkTooltip.c_str());
        break;
      case FeatureControl::List:
        control = gtk_combo_box_text_new();
        for (const auto& [v, name] : row.entries)
          gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(control), std::to_string(v).c_str(), name.c_str());
        break;
      case FeatureControl::Spin:
        control = makeSpinButton(0, 100, 0, 1, 1);
        break;
    }
    gtk_widget_set_halign(control, GTK_ALIGN_START);
    showFeature(control, row.control, row.shown);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
    AtkObject* acc = gtk_widget_get_accessible(control);
    if (acc) atk_object_set_name(acc, row.label.substr(0, row.label.size() - 1).c_str());
    attachRow(grid, r++, label, control);
    featureControls_[row.id] = control;
  }

  std::vector<ComboRow> langRows;
  for (const auto& [tag, label] : tables.langs) langRows.push_back({tag, label});
  GtkListStore* langStore = GTK_LIST_STORE(object("ls_featsLangs"));
  if (langStore) {
    gtk_list_store_clear(langStore);
    for (const auto& [tag, label] : tables.langs) {
      GtkTreeIter it;
      gtk_list_store_append(langStore, &it);
      gtk_list_store_set(langStore, &it, 0, label.c_str(), 1, tag.c_str(), -1);
    }
  }
  if (sel.lang) gtk_combo_box_set_active_id(GTK_COMBO_BOX(langs), sel.lang->c_str());

  // While open, a language brings its defaults to the controls that still
  // show the current ones.
  struct LangState {
    GtkViewModel* view;
    const FeatureTables* tables;
    const std::vector<FeatureRow>* rows;
    std::map<std::string, int> defaults;
    // A language chosen: the controls still at their defaults take its own.
    static void changed(LangState* s, GtkComboBox* combo) {
      const gchar* tag = gtk_combo_box_get_active_id(combo);
      if (!tag) return;
      std::map<std::string, int> shown;
      for (const auto& row : *s->rows)
        if (GtkWidget* w = s->view->featureControl(row.id)) shown[row.id] = featureShown(w, row.control);
      auto changes = vellumix::switchLanguage(*s->tables, *s->rows, shown, tag, s->defaults);
      for (const auto& row : *s->rows)
        if (auto c = changes.find(row.id); c != changes.end())
          if (GtkWidget* w = s->view->featureControl(row.id)) showFeature(w, row.control, c->second);
    }
  } state{this, &tables, &rows, tables.defaults};
  if (sel.lang)
    if (auto it = tables.langDefaults.find(*sel.lang); it != tables.langDefaults.end()) state.defaults = it->second;
  auto shownNow = [this, &rows] {
    std::map<std::string, int> shown;
    for (const auto& row : rows)
      if (GtkWidget* w = featureControl(row.id)) shown[row.id] = featureShown(w, row.control);
    return shown;
  };
  const gulong langSignal = g_signal_connect_swapped(langs, "changed", G_CALLBACK(&LangState::changed), &state);

  const int response = runUiDialog("dlg_features");
  if (response == GTK_RESPONSE_OK) {
    const gchar* tag = gtk_combo_box_get_active_id(GTK_COMBO_BOX(langs));
    std::optional<std::string> lang = tag ? std::optional<std::string>(tag) : std::nullopt;
    set("t_fontFeatures", rebuildFeatureText(tables, rows, shownNow(), lang, state.defaults),
        {.skipmissing = true, .mod = false});
  }
  g_signal_handler_disconnect(langs, langSignal);
  for (int i = r - 1; i >= 0; --i) gtk_grid_remove_row(GTK_GRID(grid), i);
  featureControls_.clear();
  return false;
}

// ---- fonts in the window ----

namespace {

// Font work that waited for the font list, done once it is there: it marks
// nothing changed, and the print button follows the fonts now set while a
// message shown meanwhile (an import, a save) stays; only the fonts' own
// message goes.
template <class Work>
void settleFontsOnceListed(GtkViewModel& v, const Work& work) {
  const bool was = v.isChanged;
  work();
  v.changed(was);
  const std::string shown = settingText(v.ui().get("l_statusLine", std::string()));
  v.checkFontsMissing();
  if (shown != _("Font(s) not set")) v.doStatus(shown);
}

}  // namespace


void GtkViewModel::onFontChanged(std::string_view fbtn) {
  // Completing the regular font and deriving the others look their faces
  // up, which waits for the font list: while it loads, that part comes
  // when the list is there.
  if (!loadingConfig && !fontsListed()) {
    std::string btn(fbtn);
    whenFontsListed("onFontChanged",
                    [this, btn] { settleFontsOnceListed(*this, [this, &btn] { ViewModel::onFontChanged(btn); }); });
  } else {
    ViewModel::onFontChanged(fbtn);
  }
  setEntryBoxFont();
  changed();
}

bool GtkViewModel::onChangeViewEditFontSize(const SignalCall&) {
  setEntryBoxFont();
  return false;
}

std::optional<std::string> GtkViewModel::entryBoxFontDescription() {
  FontRefPtr regular = fontIn(get("bl_fontR"));
  if (!regular) return std::nullopt;
  std::string size = settingText(get("s_viewEditFontSize", std::string()));
  if (size.empty()) size = "12";
  std::vector<std::string> fallbacks{std::string(EntryFallbackFamily)};
  for (const auto& [key, view] : diglotViews)
    if (view)
      if (FontRefPtr f = fontIn(view->get("bl_fontR"))) fallbacks.push_back(f->name);
  return regular->asPango(fallbacks, size);
}

void GtkViewModel::setEntryBoxFont() {
  std::optional<std::string> desc = entryBoxFontDescription();
  if (!desc) return;
  if (!entryFontCss_) entryFontCss_ = std::make_shared<EntryFontCss>();
  gtk_css_provider_load_from_data(entryFontCss_->provider, cssOf(*desc).c_str(), -1, nullptr);
  auto attach = [this](GtkWidget* w) {
    if (!w || entryFontCss_->attached.count(w)) return;
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(entryFontCss_->provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    entryFontCss_->attached.insert(w);
  };
  static const char* const ids[] = {"t_clHeading",   "t_tocTitle",    "t_configNotes",      "tb_FinalSFM",
                                    "tb_AdjList",    "tb_FrontMatter", "tb_Settings1",      "tb_Settings2",
                                    "tb_Settings3",  "ecb_ftrcenter", "ecb_hdrleft",        "ecb_hdrcenter",
                                    "ecb_hdrright",  "t_fncallers",   "t_xrcallers",        "l_projectFullName",
                                    "t_plCaption",   "t_plRef",       "t_plAltText",        "t_plCopyright",
                                    "textv_colophon"};
  // (Widgets of a dialog or page not built yet take the font once it is built.)
  for (const char* id : ids)
    whenBuilt(id, [attach](GObject* o) {
      if (!GTK_IS_WIDGET(o)) return;
      GtkWidget* w = GTK_WIDGET(o);
      attach(w);
      if (GTK_IS_BIN(w))
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w))) attach(child);
    });
  // The text view inside the final text's page (inside its viewport when
  // it has one).
  whenBuilt("tb_FinalSFM", [attach](GObject* page) {
    if (!GTK_IS_BIN(page)) return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(page));
    if (child && GTK_IS_VIEWPORT(child)) child = gtk_bin_get_child(GTK_BIN(child));
    attach(child);
  });
  for (const char* id : {"cr_zvar_value", "cr_strvar_value"})
    whenBuilt(id, [font = *desc](GObject* cell) {
      if (GTK_IS_CELL_RENDERER_TEXT(cell)) g_object_set(cell, "font", font.c_str(), nullptr);
    });
}

void GtkViewModel::updateFonts() {
  if (fontIn(get("bl_fontR")) || !_getLmoSettings()) return;
  setDefaultRegularFont();
}

void GtkViewModel::setDefaultRegularFont() {
  // The note of a stand-in font is shown once the project or configuration
  // being opened has settled the status line.
  // A message the user's action put there meanwhile (a reset's) stays
  // first: the note follows it.
  auto choose = [this] {
    if (auto note = chooseDefaultRegularFont()) noteOnceOpened(*note);
  };
  if (fontsListed()) {
    choose();
    return;
  }
  // Whether the host's font is installed is known once the fonts are
  // listed; the button shows it meanwhile.
  set("bl_fontR", FontRef(hostDefaultFont()));
  // (The font it settles on is the window's, not the user's: a save writes
  // the fonts as the file has them, as it would before the list came.)
  whenFontsListed("onFontChanged", [this, choose] { settleFontsOnceListed(*this, [&] { asOpened(choose); }); });
}

void GtkViewModel::noteOnceOpened(const std::string& text) {
  onIdle([this, text, serial = statusSerial_] {
    const std::string now = settingText(ui().get("l_statusLine", std::string()));
    if (statusSerial_ != serial && !now.empty() && now != text && ui().isVisible("bx_statusMsgBar"))
      doStatus(now + "\n" + text);
    else
      doStatus(text);
  });
}

void GtkViewModel::fillUnsetBodyFaces() {
  // The faces are looked up in the font list; what they settle on is the
  // window's, as for a stand-in regular font: a save keeps the file's lines.
  // Then the fonts the configuration names that are not installed are
  // shown on their buttons and said once.
  whenFontsListed("fillUnsetBodyFaces", [this] {
    settleFontsOnceListed(*this, [this] { asOpened([this] { ViewModel::fillUnsetBodyFaces(); }); });
    showMissingFonts();
  });
}

void GtkViewModel::showMissingFonts() {
  // Buttons built before the font list came are labelled again; those built
  // later are labelled so when they get their font.
  for (const char* id : {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI", "bl_fontExtraR"})
    if (GObject* b = gtk_builder_get_object(builder(), id); b && GTK_IS_BUTTON(b))
      setFontButton(b, get(id, SettingValue(), {.skipmissing = true}));
  if (auto note = missingFontsNote([](const std::string& family) {
        return !fontKnownMissing(FontRef(family));
      }))
    noteOnceOpened(*note);
}

void GtkViewModel::labelFontButtonsUnset() {
  for (const char* id : {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI", "bl_fontExtraR"})
    if (GObject* b = object(id); b && GTK_IS_BUTTON(b)) gtk_button_set_label(GTK_BUTTON(b), _("Select font...").c_str());
}

// ---- waiting for the font list ----

bool GtkViewModel::fontsListed() const {
  if (fontsListedProbe) return fontsListedProbe();
  return !getfontcache().busy();
}

std::string GtkViewModel::openConfigKey() const {
  return (project ? project->prjid : std::string()) + "\n" + cfgid.value_or("");
}

void GtkViewModel::whenFontsListed(const std::string& key, std::function<void()> action) {
  if (fontsListed()) {
    action();
    return;
  }
  fontActions_[key] = FontAction{openConfigKey(), std::move(action)};
  watchFontCache();
  // The list may have come between the question and the watch.
  if (!fontListPending()) runFontActions();
}

void GtkViewModel::runFontActions() {
  if (fontActions_.empty() || !fontsListed()) return;
  std::map<std::string, FontAction> due;
  due.swap(fontActions_);
  const std::string open = openConfigKey();
  for (auto& [key, a] : due)
    if (a.config == open) a.run();
}

// ---- script and radio buttons ----

bool GtkViewModel::onScriptChanged(const SignalCall&) {
  const std::string code = settingText(get("fcb_script", std::string()));
  for (const auto& row : ui().rows("fcb_fontdigits"))
    if (row.id == code) {
      ui().set("fcb_fontdigits", code);
      break;
    }
  auto snippet = scriptSnippet(markweft::lower(code));
  const bool settings = snippet && !snippet->dialogstruct().empty();
  ui().setSensitive("l_complexScript", settings);
  ui().setSensitive("btn_scrsettings", settings);
  if (!loadingConfig) {
    if (auto lang = cjkLanguage(code)) {
      set("t_linebreaklocale", std::string(*lang));
      set("c_linebreakon", true);
    } else {
      set("t_linebreaklocale", std::string());
      set("c_linebreakon", false);
    }
  }
  return false;
}

bool GtkViewModel::onRadioChanged(const SignalCall& call) {
  auto parts = radioMember(call.emitterId);
  if (!parts) return false;
  // (Without its widget: a button of a dialog not built yet, read where it is kept.)
  const bool active = call.emitter ? GTK_IS_TOGGLE_BUTTON(call.emitter) &&
                                         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter))
                                   : widgetBoolean(ui().get(call.emitterId, false));
  if (active) set(parts->groupId(), parts->member);
  sensiVisible(parts->groupId());
  if (parts->group == "book" && settingText(get("r_book", std::string())) != "module") {
    onBookSelectorChange(call);
    updateExamineBook();
    updateWindowTitle();
  }
  if (!_ui_unchanged().contains(call.emitterId)) changed();
  return false;
}

// ---- hyphenation, missing characters, script settings ----

bool GtkViewModel::onGenerateHyphenationListClicked(const SignalCall&) {
  auto snippet = projectScript(*this);
  std::vector<std::string> books;
  try {
    books = getBooks().value_or(std::vector<std::string>{});
  } catch (const std::exception&) {
  }
  ui().set("l_createHyphenList_booklist", markweft::join(books, " "));
  const bool syllables = snippet && snippet->isSyllableBreaking(*this);
  if (!syllables) set("c_addSyllableBasedHyphens", false, {.skipmissing = true, .mod = false});
  ui().setSensitive("c_addSyllableBasedHyphens", syllables);
  if (runUiDialog("dlg_createHyphenList") != GTK_RESPONSE_OK || !project) return false;
  ViewHyphenationSource source(*this);
  HyphenationOptions opts;
  opts.inbooks = truthy(get("c_hyphenLimitBooks", false));
  opts.addsyls = truthy(get("c_addSyllableBasedHyphens", false));
  opts.strict = truthy(get("c_hyphenApprovedWords", false));
  opts.hyphen = truthy(get("c_nonBreakingHyphens", false)) ? "\u2011" : "\u2010";
  auto list = std::make_shared<Hyphenation>(Hyphenation::fromLMOXFile(source, project->prjid, project->path, opts));
  hyphenation = list;
  doError(list->m1, list->m2);
  return false;
}

bool GtkViewModel::onHyphenateClicked(const SignalCall& call) {
  if (loadingConfig) return false;
  const bool on = call.emitter && GTK_IS_TOGGLE_BUTTON(call.emitter) &&
                  gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(call.emitter));
  if (on && truthy(get("c_letterSpacing", false))) {
    set("c_letterSpacing", false);
    highlightwidget("c_letterSpacing");
    doStatus(_("The Between Letters Spacing Adjustments have been disabled due to Hyphenate being enabled."));
  }
  return false;
}

std::vector<std::string> GtkViewModel::onFindMissingCharsClicked(std::string_view btn) {
  std::vector<std::string> missing = ViewModel::onFindMissingCharsClicked(btn);
  ui().setTooltip("t_missingChars", escapeCodes(missing));
  if (!missing.empty()) {
    set("c_useFallbackFont", true);
  } else {
    set("c_useFallbackFont", false);
    doError(_("FYI: The Regular font already supports all the characters in the text."),
            _("A fallback font is not required so") + "\n" + _("the 'Use Fallback Font' option will be disabled."));
  }
  sensiVisible("c_useFallbackFont");
  return missing;
}

bool GtkViewModel::onFindMissingCharsButton(const SignalCall&) {
  onFindMissingCharsClicked();
  return false;
}

bool GtkViewModel::onScrSettingsClicked(const SignalCall&) {
  const std::string code = settingText(get("fcb_script", std::string()));
  auto snippet = scriptSnippet(markweft::lower(code));
  if (!snippet) return false;
  MiniStructure structure;
  for (const auto& opt : snippet->dialogstruct()) {
    MiniCheckButton b{std::string(opt.widget), std::string(opt.label), std::nullopt};
    if (!opt.tip.empty()) b.tip = std::string(opt.tip);
    structure.push_back({b});
  }
  if (structure.empty()) return false;
  MiniDialog dialog(*this, std::move(structure), f_("{script} Script Settings", {{"script", code}}));
  dialog.run();
  return false;
}

}  // namespace vellumix
