// The window's interface levels, sensitivities, page-label colours, lock
// painting and web links (the decisions are in windowlogic/uilevels.h).
//
// A level switch touches every control of the window.  Dialogs are built
// when first used: the switch leaves unbuilt dialogs alone, and a dialog
// gets the current level's visibility when it is built (onDialogBuilt).
#include <gtk/gtk.h>

#include <algorithm>

#include "markweft/logging.h"
#include "vellumix/gui/gtkuiport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// A link is followed only while internet use is allowed; otherwise the
// activation is taken and nothing is opened.
gboolean onWebLinkActivate(GtkLabel*, gchar*, gpointer self) {
  return static_cast<GtkViewModel*>(self)->internetForbidden() ? TRUE : FALSE;
}

// The href of a label's markup, with its position; none without one.
std::optional<std::pair<std::size_t, std::string>> labelHref(std::string_view markup) {
  auto at = markup.find("href=\"");
  if (at == std::string_view::npos) return std::nullopt;
  at += 6;
  auto end = markup.find('"', at);
  if (end == std::string_view::npos) return std::nullopt;
  return std::make_pair(at, std::string(markup.substr(at, end - at)));
}

// After a level switch, what belongs to the controls follows them: a label
// without an id of its own shows when the widget it names (its mnemonic
// widget) shows, and a container without a control id shows when something
// in it (besides a frame's title) shows.  Only what this pass hid is shown
// again, so widgets hidden on purpose stay hidden.
constexpr const char* kTidied = "_level_tidied";

void setTidyVisible(GtkWidget* w, bool on) {
  if (on) {
    if (g_object_get_data(G_OBJECT(w), kTidied)) {
      g_object_set_data(G_OBJECT(w), kTidied, nullptr);
      gtk_widget_show(w);
    }
  } else if (gtk_widget_get_visible(w)) {
    g_object_set_data(G_OBJECT(w), kTidied, GINT_TO_POINTER(1));
    gtk_widget_hide(w);
  }
}

bool hasOwnId(GtkWidget* w, const std::set<std::string_view>& controls) {
  const char* name = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
  return name && controls.contains(name);
}

// The widget a label in a grid is the caption of: the one in the next
// column of its row; null when it stands in no grid or alone.
GtkWidget* captionedWidget(GtkWidget* label) {
  GtkWidget* parent = gtk_widget_get_parent(label);
  if (!parent || !GTK_IS_GRID(parent)) return nullptr;
  gint left = 0, top = 0, width = 1;
  gtk_container_child_get(GTK_CONTAINER(parent), label, "left-attach", &left, "top-attach", &top, "width", &width,
                          nullptr);
  GtkWidget* next = gtk_grid_get_child_at(GTK_GRID(parent), left + width, top);
  return next != label ? next : nullptr;
}

// Whether `w` holds something shown once tidied.
bool tidyContent(GtkWidget* w, const std::set<std::string_view>& controls) {
  if (GTK_IS_LABEL(w)) {
    if (hasOwnId(w, controls)) return gtk_widget_get_visible(w);
    if (GtkWidget* named = gtk_label_get_mnemonic_widget(GTK_LABEL(w))) {
      setTidyVisible(w, gtk_widget_get_visible(named));
    } else if (GtkWidget* figure = captionedWidget(w)) {
      // A caption shows with the field or figure beside it.
      setTidyVisible(w, tidyContent(figure, controls));
    }
    return gtk_widget_get_visible(w);
  }
  if (GTK_IS_NOTEBOOK(w)) {
    // Its pages are controls; what is in them is tidied, and a notebook
    // whose every page is hidden hides (level 1 shows no page at all).
    GList* pages = gtk_container_get_children(GTK_CONTAINER(w));
    bool any = false;
    for (GList* l = pages; l; l = l->next)
      if (tidyContent(GTK_WIDGET(l->data), controls)) any = true;
    if (pages && !hasOwnId(w, controls) && (g_object_get_data(G_OBJECT(w), kTidied) || gtk_widget_get_visible(w)))
      setTidyVisible(w, any);
    g_list_free(pages);
    return gtk_widget_get_visible(w);
  }
  if (!GTK_IS_CONTAINER(w) || GTK_IS_TREE_VIEW(w) || GTK_IS_TEXT_VIEW(w) || GTK_IS_COMBO_BOX(w) || GTK_IS_BUTTON(w) ||
      GTK_IS_ENTRY(w) || GTK_IS_SPIN_BUTTON(w))
    return gtk_widget_get_visible(w);
  GtkWidget* title = GTK_IS_FRAME(w) ? gtk_frame_get_label_widget(GTK_FRAME(w)) : nullptr;
  bool any = false, none = true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = children; l; l = l->next) {
    auto* child = GTK_WIDGET(l->data);
    if (child == title) continue;
    none = false;
    if (tidyContent(child, controls)) any = true;
  }
  g_list_free(children);
  if (!none && !hasOwnId(w, controls) && (g_object_get_data(G_OBJECT(w), kTidied) || gtk_widget_get_visible(w)))
    setTidyVisible(w, any);
  return gtk_widget_get_visible(w);
}

// A dialog the level's lists name no control of is left whole, however
// often the level changes: hiding every control would open it empty.
void keepUnnamedDialogsWhole(LevelSwitch& plan, const std::vector<UiObject>& objects) {
  std::set<std::string_view> dialogs, named, whole;
  for (const auto& o : objects)
    if (o.id == o.toplevel && (o.cls == "GtkDialog" || o.id.starts_with("dlg_"))) dialogs.insert(o.id);
  const std::set<std::string_view> shown(plan.show.begin(), plan.show.end());
  for (const auto& o : objects)
    if (dialogs.contains(o.toplevel) && shown.contains(o.id)) named.insert(o.toplevel);
  for (const auto& o : objects)
    if (dialogs.contains(o.toplevel) && !named.contains(o.toplevel)) whole.insert(o.id);
  std::erase_if(plan.hide, [&](const std::string& id) { return whole.contains(id); });
}

}  // namespace

void GtkViewModel::tidyAfterLevel(GtkWidget* root) {
  if (!root) return;
  std::set<std::string_view> controls(allControls.begin(), allControls.end());
  tidyContent(root, controls);
}

bool GtkViewModel::set_uiChangeLevel(const SettingValue& value) {
  if (loadingConfig) return false;
  popdownMainMenu();
  UiLevelChoice choice = parseUiLevel(value);
  if (choice.warning) MW_WARNING(logger(), *choice.warning);
  uilevel = choice.level;
  if (userconfig) {
    if (!userconfig->has_section("init")) userconfig->add_section("init");
    userconfig->set("init", "userinterface", std::to_string(uilevel));
  }
  ui().set("l_menu_level", _("View Level"));
  initialize_uiLevel_menu();
  applyUiLevel();
  return true;
}

void GtkViewModel::applyUiLevel() {
  if (userconfig && translationService.empty())
    translationService = userconfig->get("init", "translationservice").value_or("");
  // Only what is built: a dialog takes the level when it is built.
  GtkUiPort built([this](std::string_view id) -> GObject* {
    return builder() ? gtk_builder_get_object(builder(), std::string(id).c_str()) : nullptr;
  });
  const int mainPage = built.currentPage("nbk_Main");
  levelApplied_ = true;
  LevelSwitchInput in{.level = uilevel, .controls = allControls};
  in.settingOn = [this](std::string_view k) { return truthy(get(k, false, {.skipmissing = true})); };
  if (args && (args->experimental & experimentalbits::UiExtensions)) in.keepAsTheyAre.insert("tb_Printers");
  LevelSwitch plan = levelSwitch(in);
  keepUnnamedDialogsWhole(plan, uiObjects_);
  // A widget not built yet keeps what the level gives it, answers with it
  // until it is built, and takes it after the level is applied again then
  // (with what was set on it since).
  GtkUiPort keeping([this](std::string_view id) -> GObject* {
    return builder() ? gtk_builder_get_object(builder(), std::string(id).c_str()) : nullptr;
  }, &shelf_);
  applyLevelSwitch(keeping, plan);
  built.setPage("nbk_fnxr", 0);
  built.setPage("nbk_PicList", 0);
  for (const auto& id : smallDialogButtons()) built.setVisible(id, true);
  applyNoInternet(false);
  refreshLayoutPages();
  colorTabs();
  checkUpdates();
  GtkWidget* content = mw ? gtk_bin_get_child(GTK_BIN(mw)) : nullptr;
  if (!content && mainapp) content = gtk_bin_get_child(GTK_BIN(mainapp));
  tidyAfterLevel(content);
  // (And the dialogs built so far, as each was when it was built.)
  for (const auto& o : uiObjects_)
    if (o.id == o.toplevel && !o.id.empty() && !lazyOwner_.contains(o.id))
      if (GObject* dlg = gtk_builder_get_object(builder(), o.id.c_str());
          dlg && GTK_IS_DIALOG(dlg) && GTK_IS_BIN(dlg))
        tidyAfterLevel(gtk_bin_get_child(GTK_BIN(dlg)));
  if (mainPage >= 0) built.setPage("nbk_Main", mainPage);
  showConfigButtons();
  // The status bar is hidden with the controls; a status being shown keeps
  // it (the text tells why Print is greyed).
  built.setVisible("bx_statusMsgBar", !settingText(built.get("l_statusLine")).empty());
}

void GtkViewModel::onDialogBuilt(std::string_view top) {
  std::set<std::string, std::less<>> mine;
  for (const auto& o : uiObjects_)
    if (o.toplevel == top) mine.insert(o.id);
  // The dialog's controls that depend on switches, as the switches stand
  // (nothing outside it: the window may hold other locks of its own).
  auto probe = [this](std::string_view id) { return get(id, {}, {.skipmissing = true}); };
  vellumix::applySensitivitiesOf(ui(), mine, probe, lockState.fixed(), builtWidgets());
  // (A page takes the level once one was applied to the window, as it
  // would have built.)
  if (contentPage_.contains(top) ? !levelApplied_ : !initialised) return;
  LevelSwitchInput in{.level = uilevel, .controls = allControls};
  in.settingOn = [this](std::string_view k) { return truthy(get(k, false, {.skipmissing = true})); };
  LevelSwitch plan = levelSwitch(in);
  auto outside = [&](const std::string& id) { return !mine.contains(id); };
  std::erase_if(plan.hide, outside);
  std::erase_if(plan.show, outside);
  // A dialog the level's lists name no control of is left whole: hiding
  // every control would open it empty.  (A page follows the level.)
  if (plan.show.empty() && !contentPage_.contains(top)) plan.hide.clear();
  applyLevelSwitch(ui(), plan);
  for (const auto& id : smallDialogButtons())
    if (mine.contains(id)) ui().setVisible(id, true);
  if (GObject* dlg = gtk_builder_get_object(builder(), std::string(top).c_str()); dlg && GTK_IS_BIN(dlg))
    tidyAfterLevel(gtk_bin_get_child(GTK_BIN(dlg)));
}

void GtkViewModel::popdownMainMenu() {
  GObject* menu = builder() ? gtk_builder_get_object(builder(), "menu_main") : nullptr;
  if (menu && GTK_IS_POPOVER(menu)) gtk_popover_popdown(GTK_POPOVER(menu));
}

void GtkViewModel::toggleUIdetails(std::string_view w, bool state) { vellumix::toggleUIdetails(ui(), w, state); }

bool GtkViewModel::noInternetClicked(const SignalCall&) {
  applyNoInternet(true);
  return false;
}

void GtkViewModel::applyNoInternet(bool fromToggle) {
  const SettingValue box = get("c_noInternet", {}, {.skipmissing = true});
  bool hide = fromToggle ? truthy(box) || uilevel < 6 : noInt.value_or(true);
  if (!box.isNone()) noInt = truthy(box);
  if (userconfig && noInt) {
    if (!userconfig->has_section("init")) userconfig->add_section("init");
    userconfig->set("init", "nointernet", *noInt ? "true" : "false");
  }
  applyLinkRule(ui(), internetLinkRule(hide, uilevel, !internetForbidden()));
  guardWebLinks();
  i18nizeURIs();
}

void GtkViewModel::guardWebLinks() {
  std::vector<std::string_view> ids(webLinkWidgets().begin(), webLinkWidgets().end());
  for (std::string_view id : {"lb_omitPics", "lb_openBible", "lb_DBLdownloads", "lb_tech_ref", "lb_ornaments_cat"})
    ids.push_back(id);
  // (A link of a dialog not built yet is guarded once it is built.)
  for (std::string_view id : ids)
    whenBuilt(id, [this](GObject* o) {
      if (!GTK_IS_LABEL(o) || g_object_get_data(o, "_weblink_guard")) return;
      g_signal_connect(o, "activate-link", G_CALLBACK(onWebLinkActivate), this);
      g_object_set_data(o, "_weblink_guard", GINT_TO_POINTER(1));
    });
}

void GtkViewModel::i18nizeURIs() {
  ui().set("l_url_usfm", _("More Info..."));
  bool englinks = truthy(get("c_useEngLinks", false, {.skipmissing = true}));
  const auto language = helpLinkLanguage(lang, englinks);
  for (std::string_view id : translatedLinkButtons()) {
    GObject* o = builder() ? gtk_builder_get_object(builder(), std::string(id).c_str()) : nullptr;
    if (!o || !GTK_IS_LABEL(o)) continue;
    std::string markup = gtk_label_get_label(GTK_LABEL(o));
    auto href = labelHref(markup);
    if (!href) continue;
    std::string link = translatedHelpLink(href->second, language, translationService);
    if (link == href->second) continue;
    markup.replace(href->first, href->second.size(), link);
    gtk_label_set_markup(GTK_LABEL(o), markup.c_str());
    rewrittenLinks_.insert(std::string(id));
  }
}

// The widgets built so far: the tables leave a dialog not made yet alone
// (it takes its sensitivities when it is made) rather than make it.
WidgetPresent GtkViewModel::builtWidgets() const {
  return [this](std::string_view id) {
    return builder_ && gtk_builder_get_object(builder_, std::string(id).c_str()) != nullptr;
  };
}

SettingValue GtkViewModel::sensiVisible(std::string_view k, bool focus, std::optional<SettingValue> state) {
  auto probe = [this](std::string_view id) { return get(id, {}, {.skipmissing = true}); };
  SensiResult r = vellumix::sensiVisible(ui(), k, probe, lockState.fixed(),
                                         {.focus = focus, .state = state, .present = builtWidgets()});
  if (r.focus)
    if (GObject* w = object(*r.focus); w && GTK_IS_WIDGET(w)) gtk_widget_grab_focus(GTK_WIDGET(w));
  return r.state;
}

void GtkViewModel::applyAllSensitivities() {
  auto probe = [this](std::string_view id) { return get(id, {}, {.skipmissing = true}); };
  vellumix::applyAllSensitivities(ui(), probe, lockState.fixed(), builtWidgets());
}

void GtkViewModel::colorTabs() {
  auto probe = [this](std::string_view id) { return get(id, {}, {.skipmissing = true}); };
  auto labels = tabLabels(
      probe, [this](std::string_view id) { return ui().exists(id); },
      [this](std::string_view id) { return ui().isVisible(id); }, [](std::string_view t) { return _(t); });
  for (const auto& [id, markup] : labels) ui().setMarkup(id, markup);
}

void GtkViewModel::paintLock(std::string_view wid, bool lock, bool editableOverride) {
  vellumix::paintLock(ui(), lockState, radios, wid, lock, editableOverride);
}

void GtkViewModel::unpaintUnlock() { vellumix::unpaintUnlock(ui(), lockState); }

bool GtkViewModel::onSimpleClicked(const SignalCall& call) {
  const std::string id(call.emitterId);
  sensiVisible(sensitivityKey(id));
  colorTabs();
  if (!_ui_unchanged().contains(id)) changed();
  if (needsProcessing(id)) {
    textsNeedProcessing = true;
    pauseNoUpdate();
  }
  return false;
}

}  // namespace vellumix
