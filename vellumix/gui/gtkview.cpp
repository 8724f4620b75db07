#include "vellumix/gui/gtkview.h"

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/utils.h"
#include "vellumix/editors/gui/adjlistview.h"
#include "vellumix/gui/errorbox.h"
#include "vellumix/gui/gtkuiport.h"
#include "vellumix/gui/tatweeldialog.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/job/texpert.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"
#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// An id without its column suffix "[n]", and n (-1 without one).
std::pair<std::string_view, int> splitColumn(std::string_view wid, int sub) {
  if (!wid.ends_with(']')) return {wid, sub};
  auto open = wid.rfind('[');
  if (open == std::string_view::npos) return {wid, sub};
  int n = 0;
  auto digits = wid.substr(open + 1, wid.size() - open - 2);
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return {wid, sub};
  return {wid.substr(0, open), n};
}

// Columns of the variable lists.
enum VarColumn { VarName = 0, VarValue = 1, VarEditable = 2, VarColour = 3 };

}  // namespace

void startupMark(std::string_view what) {
  static const bool on = [] {
    const char* env = std::getenv("VELLUMIX_STARTUP_TIMES");
    return env && *env;
  }();
  if (!on) return;
  // The process's start in clock ticks since boot (field 22 of its stat).
  static const double startMs = [] {
    std::string stat = markweft::readFileBytes("/proc/self/stat");
    auto close = stat.rfind(')');
    std::istringstream in(close == std::string::npos ? std::string() : stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && in >> field; ++i) {
    }
    return std::strtod(field.c_str(), nullptr) * 1000.0 / double(sysconf(_SC_CLK_TCK));
  }();
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  const double now = double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
  std::cerr << long(now - startMs) << " ms " << what << std::endl;
}

GtkViewModel::GtkViewModel(std::shared_ptr<ProjectList> prjTree, std::shared_ptr<IniDocument> userconfig,
                           std::filesystem::path scriptsdir, std::shared_ptr<const CommandArgs> args,
                           ViewParts parts)
    : ViewModel(std::move(prjTree), std::move(userconfig), std::move(scriptsdir), std::move(args),
                withGtkAdjLists(std::move(parts))),
      ui_(std::make_unique<GtkUiPort>([this](std::string_view id) { return object(id); }, &shelf_)) {}

GtkViewModel::~GtkViewModel() {
  {
    // A worker may still hand work over until its watch lets go of this
    // model: none of it may run on a model that is gone.
    std::lock_guard lock(queueMutex_);
    closing_ = true;
    if (queueSource_) g_source_remove(queueSource_);
    queueSource_ = 0;
    queue_.clear();
  }
  if (laterSource_) g_source_remove(laterSource_);
  dropPreview();
  // Windows are owned by the toolkit once built; destroying them frees their
  // widgets before the builder lets go of the rest.
  if (builder_) {
    for (GtkWidget* w : {mw, mainapp})
      if (w) gtk_widget_destroy(w);
    GSList* all = gtk_builder_get_objects(builder_);
    for (GSList* l = all; l; l = l->next)
      if (GTK_IS_WINDOW(l->data) && l->data != mw && l->data != mainapp) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_slist_free(all);
    g_object_unref(builder_);
  }
  for (GtkSourceBuffer* b : buf)
    if (b) g_object_unref(b);
  if (application) g_object_unref(application);
}

UiPort& GtkViewModel::ui() { return *ui_; }

GObject* GtkViewModel::object(std::string_view id) const {
  if (!builder_ || id.empty()) return nullptr;
  std::string key(id);
  if (GObject* o = gtk_builder_get_object(builder_, key.c_str())) return o;
  if (expertWaiting(id)) {
    // The expert options are built with their page.
    startupMark("asked for " + key);
    const_cast<GtkViewModel*>(this)->setupTeXOptions();
    return gtk_builder_get_object(builder_, key.c_str());
  }
  auto owner = lazyOwner_.find(id);
  if (owner == lazyOwner_.end()) return nullptr;
  // Building a dialog on demand changes no value the caller can see.  (A
  // copy of the name: building forgets the entry it comes from.)
  startupMark("asked for " + key);
  const_cast<GtkViewModel*>(this)->buildDialog(std::string(owner->second));
  return gtk_builder_get_object(builder_, key.c_str());
}

GtkWidget* GtkViewModel::widgetOf(std::string_view id) const {
  GObject* o = object(id);
  return o && GTK_IS_WIDGET(o) ? GTK_WIDGET(o) : nullptr;
}

namespace {

// Dialogs are most of the definition's objects and none shows at start.
bool builtOnDemand(const UiObject& o) { return o.id == o.toplevel && o.cls.ends_with("Dialog"); }

// Parts of a main page that sit below its first screen and cost much to
// build (a file chooser button makes a whole file dialog): each a top-level
// object of the definition and the box of the page it goes into.  Built
// a moment after the window's first frame is drawn, or when first asked for.
const std::vector<std::pair<std::string, std::string>>& laterParts() {
  static const std::vector<std::pair<std::string, std::string>> parts = {{"bx_settingsFiles", "bx_basicFiles"}};
  return parts;
}

// The page content `content`, built apart, goes into its page `page`.
void putInPage(GtkBuilder* builder, const std::string& content, const std::string& page) {
  GObject* holder = gtk_builder_get_object(builder, page.c_str());
  GObject* c = gtk_builder_get_object(builder, content.c_str());
  if (holder && c && GTK_IS_CONTAINER(holder) && GTK_IS_WIDGET(c)) gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(c));
}

}  // namespace

void GtkViewModel::buildDialog(std::string top) {
  // A page's contents are built together, in their order in the page.
  std::vector<std::string> tops{top};
  if (auto page = contentPage_.find(top); page != contentPage_.end()) {
    tops.clear();
    for (const auto& c : pageContents_[page->second])
      if (lazyOwner_.contains(c)) tops.push_back(c);
  }
  // A part goes into a page that may wait too.
  if (auto page = contentPage_.find(top); page != contentPage_.end())
    if (auto holder = lazyOwner_.find(page->second); holder != lazyOwner_.end()) buildDialog(std::string(holder->second));
  startupMark("build " + markweft::join(tops, " "));
  // Forget the objects first: a failed build is not tried again.
  std::set<std::string, std::less<>> building(tops.begin(), tops.end());
  for (auto it = lazyOwner_.begin(); it != lazyOwner_.end();)
    it = building.contains(it->second) ? lazyOwner_.erase(it) : std::next(it);
  std::vector<const char*> ids;
  for (const auto& t : tops) ids.push_back(t.c_str());
  ids.push_back(nullptr);
  // Only their own text is parsed, not the whole definition again.
  const std::string part = uiXml_.definitionOf(tops);
  GError* err = nullptr;
  if (!gtk_builder_add_objects_from_string(builder_, part.c_str(), part.size(), const_cast<gchar**>(ids.data()),
                                           &err)) {
    std::string why = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    throw InvalidValueError("Cannot build " + top + ": " + why);
  }
  startupMark("built objects");
  for (const auto& t : tops)
    if (auto page = contentPage_.find(t); page != contentPage_.end()) putInPage(builder_, t, page->second);
  // Its widgets take what was kept for them before any handler listens:
  // rows, values, then how they look.
  GtkUiPort plain([this](std::string_view id) { return gtk_builder_get_object(builder_, std::string(id).c_str()); });
  std::vector<std::pair<std::string, WidgetShelf::Look>> looks;
  for (const auto& o : uiObjects_) {
    if (!building.contains(o.toplevel) || o.id.empty()) continue;
    auto look = shelf_.takeLook(o.id);
    if (!look) continue;
    if (look->rows) plain.setRows(o.id, *look->rows);
    looks.emplace_back(o.id, std::move(*look));
  }
  for (const auto& o : uiObjects_)
    if (building.contains(o.toplevel) && !o.id.empty())
      shelf_.handOver(o.id, gtk_builder_get_object(builder_, o.id.c_str()));
  connectSignals();
  for (const auto& t : tops) {
    nameForAssistiveTools(uiObjects_, t);
    if (auto waiting = afterBuild_.extract(t))
      for (auto& fn : waiting.mapped()) fn();
    onDialogBuilt(t);
  }
  // What was set on them came after the level and the switches' tables
  // they just took (a level switch forgets what it overrides).
  for (const auto& [id, look] : looks) WidgetShelf::applyLook(plain, id, look);
  startupMark("looks applied");
}

void GtkViewModel::buildPage(GtkWidget* page) {
  const char* id = page ? gtk_buildable_get_name(GTK_BUILDABLE(page)) : nullptr;
  if (!id) return;
  auto contents = pageContents_.find(std::string_view(id));
  if (contents == pageContents_.end()) return;
  for (const auto& c : contents->second)
    if (lazyOwner_.contains(c)) {
      buildDialog(c);
      return;
    }
}

void GtkViewModel::buildLaterParts() {
  for (const auto& [part, holder] : laterParts()) {
    if (!lazyOwner_.contains(part)) continue;
    if (gtk_builder_get_object(builder_, holder.c_str())) {
      startupMark("after the first frame");
      buildDialog(part);
    } else {
      // Its page waits too: the part follows it.
      whenBuilt(holder, [this](GObject*) { buildLaterPartsSoon(); });
    }
  }
}

void GtkViewModel::whenBuilt(std::string_view id, std::function<void(GObject*)> fn) {
  if (auto owner = lazyOwner_.find(id); owner != lazyOwner_.end()) {
    afterBuild_[owner->second].push_back([this, key = std::string(id), fn = std::move(fn)] {
      if (GObject* o = gtk_builder_get_object(builder_, key.c_str())) fn(o);
    });
    return;
  }
  if (GObject* o = object(id)) fn(o);
}

namespace {

// A number typed into a spin button: text that is no number is refused and
// one outside the range is brought into it, each said on the status line
// with the range, so that nothing changes silently.
gint onSpinInput(GtkSpinButton* spin, gdouble* value, gpointer self) {
  const std::string text = markweft::strip(gtk_entry_get_text(GTK_ENTRY(spin)));
  double lo = 0, hi = 0;
  gtk_spin_button_get_range(spin, &lo, &hi);
  AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(spin));
  const char* shown = acc ? atk_object_get_name(acc) : nullptr;
  const char* id = gtk_buildable_get_name(GTK_BUILDABLE(spin));
  const std::map<std::string, std::string, std::less<>> vars = {
      {"name", shown && *shown ? shown : (id ? id : "")}, {"text", text}, {"lo", f2s(lo)}, {"hi", f2s(hi)}};
  auto* view = static_cast<GtkViewModel*>(self);
  std::string number = text;
  std::replace(number.begin(), number.end(), ',', '.');  // a decimal comma as typed in many languages
  std::optional<double> n = markweft::parseFloat(number);
  if (!n || !std::isfinite(*n)) {
    // (A spin button for numbers only drops letters as they are typed:
    // what is left may be nothing at all.)
    view->doStatus(text.empty() ? f_("{name} takes a number from {lo} to {hi}.", vars)
                                : f_("\"{text}\" is not a number: {name} takes a number from {lo} to {hi}.", vars));
    return GTK_INPUT_ERROR;
  }
  *value = std::clamp(*n, lo, hi);
  if (*value != *n) {
    auto said = vars;
    said["now"] = f2s(*value);
    view->doStatus(f_("{name} takes a number from {lo} to {hi}: {text} became {now}.", said));
  }
  return TRUE;
}

}  // namespace

// Every widget is found by its id, by scripts and assistive tools alike;
// a control without a label of its own is named by its display name.
void GtkViewModel::nameForAssistiveTools(const std::vector<UiObject>& objects, std::string_view top) {
  for (const auto& o : objects) {
    if (o.id.empty() || (!top.empty() && o.toplevel != top) || lazyOwner_.contains(o.id)) continue;
    GObject* obj = gtk_builder_get_object(builder_, o.id.c_str());
    if (!obj || !GTK_IS_WIDGET(obj)) continue;
    AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(obj));
    if (!acc) continue;
    atk_object_set_accessible_id(acc, o.id.c_str());
    auto shown = widgetnames.find(o.id);
    const char* accName = atk_object_get_name(acc);
    if (shown != widgetnames.end() && (!accName || !*accName)) atk_object_set_name(acc, shown->second.c_str());
    if (GTK_IS_SPIN_BUTTON(obj) && !g_object_get_data(obj, "_typed_number_guard")) {
      g_signal_connect(obj, "input", G_CALLBACK(onSpinInput), this);
      // Text refused keeps the value (the toolkit would otherwise set 0).
      gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(obj), GTK_UPDATE_IF_VALID);
      g_object_set_data(obj, "_typed_number_guard", GINT_TO_POINTER(1));
    }
  }
}

void GtkViewModel::buildWindow(const std::filesystem::path& uifile) {
  std::string text = markweft::readFileBytes(uifile.string());
  buildWindowFromText(text, uifile.filename().string());
}

void GtkViewModel::buildWindowFromText(std::string_view xml, std::string_view name) {
  UiRewriteOptions opts;
  opts.translate = [](std::string_view s) { return _(s); };
  opts.codeFolder = pycodedir();
  opts.detachPagesOf = "nbk_Main";
  // The style editor is set up with the window: its page is built at once.
  opts.keepPagesWhole = {"tb_StyleEditor"};
  for (const auto& k : keys().entries())
    if (k.widget && k.widget->starts_with("btn_")) opts.settingButtons.insert(*k.widget);
  radios.clear();
  allControls.clear();
  btnControls.clear();
  finddata.clear();
  widgetnames.clear();
  // Handlers may name plug-ins, so they exist before the builder does.
  printerFailures.clear();
  printers = init_printers(*this, &printerFailures);
  // The builder makes these classes by name.
  g_type_ensure(GTK_SOURCE_TYPE_VIEW);
  g_type_ensure(GTK_SOURCE_TYPE_BUFFER);

  UiDefinition def = rewriteUiDefinition(xml, opts, name);
  for (const auto& sig : def.signals)
    if (!findHandler(sig.handler)) throw UnknownNameError(missingHandlerMessage(sig.handler, sig.name));

  // Everything but the dialogs now; each dialog when it is first asked for.
  // (A top-level object without an id cannot be asked for by name: such a
  // definition is built whole.)
  std::set<std::string, std::less<>> onDemand;
  bool anonymous = false;
  for (const auto& o : def.objects) {
    if (builtOnDemand(o)) onDemand.insert(o.id);
    anonymous = anonymous || (o.toplevel.empty() && o.id.empty());
  }
  // The pages of the main notebook, each when first shown, and the parts
  // that go into them later.
  std::vector<std::pair<std::string, std::string>> contents = def.detached;
  for (const auto& part : laterParts())
    if (std::any_of(def.objects.begin(), def.objects.end(), [&](const UiObject& o) { return o.id == part.first && o.toplevel == o.id; }))
      contents.push_back(part);
  for (const auto& [content, page] : contents) onDemand.insert(content);
  if (anonymous) onDemand.clear();
  std::vector<std::string> now;
  std::map<std::string, std::string, std::less<>> lazy;
  for (const auto& o : def.objects) {
    if (o.id == o.toplevel && !onDemand.contains(o.id)) now.push_back(o.id);
    if (!o.id.empty() && onDemand.contains(o.toplevel)) lazy.emplace(o.id, o.toplevel);
  }
  std::vector<const char*> nowIds;
  for (const auto& id : now) nowIds.push_back(id.c_str());
  nowIds.push_back(nullptr);
  GtkBuilder* builder = gtk_builder_new();
  GError* err = nullptr;
  bool built = anonymous ? gtk_builder_add_from_string(builder, def.xml.c_str(), def.xml.size(), &err)
                         : gtk_builder_add_objects_from_string(builder, def.xml.c_str(), def.xml.size(),
                                                               const_cast<gchar**>(nowIds.data()), &err);
  if (!built) {
    std::string why = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    g_object_unref(builder);
    throw InvalidValueError(std::string(name) + ": " + why);
  }
  if (builder_) g_object_unref(builder_);
  builder_ = builder;
  radios = std::move(def.radios);
  allControls = std::move(def.allControls);
  btnControls = std::move(def.btnControls);
  finddata = std::move(def.finddata);
  widgetnames = std::move(def.widgetnames);
  uiXml_ = UiFragments(std::move(def.xml));
  uiObjects_ = std::move(def.objects);
  lazyOwner_ = std::move(lazy);
  afterBuild_.clear();
  pageContents_.clear();
  contentPage_.clear();
  for (const auto& [content, page] : contents) {
    pageContents_[page].push_back(content);
    contentPage_[content] = page;
  }
  keepValuesOfUnbuiltWidgets(def.signals);
  connectSignals();
  nameForAssistiveTools(uiObjects_);
  if (anonymous) {
    // Built whole: each page takes its contents now.
    for (const auto& [content, page] : contents) putInPage(builder_, content, page);
  } else if (GObject* nb = gtk_builder_get_object(builder_, "nbk_Main"); nb && GTK_IS_NOTEBOOK(nb)) {
    // A page is built before it shows: the current one when the notebook
    // is mapped, another when it is switched to on the screen.  (Pages
    // the level hides and shows while the window is being set up are
    // passed over on the way, not shown.)
    g_signal_connect(nb, "switch-page", G_CALLBACK(+[](GtkNotebook* book, GtkWidget* page, guint, gpointer self) {
                       auto* view = static_cast<GtkViewModel*>(self);
                       if (gtk_widget_get_mapped(GTK_WIDGET(book))) view->runGuarded([view, page] { view->buildPage(page); });
                     }),
                     this);
    g_signal_connect(nb, "map", G_CALLBACK(+[](GtkWidget* book, gpointer self) {
                       auto* view = static_cast<GtkViewModel*>(self);
                       GtkNotebook* nbk = GTK_NOTEBOOK(book);
                       GtkWidget* page = gtk_notebook_get_nth_page(nbk, gtk_notebook_get_current_page(nbk));
                       view->runGuarded([view, page] { view->buildPage(page); });
                     }),
                     this);
  }
  GObject* w = object("vellumix");
  mw = w && GTK_IS_WIDGET(w) ? GTK_WIDGET(w) : nullptr;
  GObject* app = object("mainapp_win");
  mainapp = app && GTK_IS_WIDGET(app) ? GTK_WIDGET(app) : nullptr;
  initialised = true;
}

void GtkViewModel::keepValuesOfUnbuiltWidgets(const std::vector<UiSignal>& signals) {
  shelf_.clear();
  // A capture records what the widgets emit: every widget is there to emit.
  if (args && args->capture) {
    shelf_.setWaiting({});
    return;
  }
  shelf_.setWaiting([this](std::string_view id) { return lazyOwner_.contains(id); });
  // A kept widget whose handlers need no widget (portHandlers) has them
  // run on a write that changes its value, as its change signal would run
  // them; a plain button's click handlers do not see its value (the path in
  // its tooltip).  A widget with other handlers is built when its value
  // changes.
  std::map<std::string, const UiObject*, std::less<>> byId;
  for (const auto& o : uiObjects_)
    if (!o.id.empty()) byId.emplace(o.id, &o);
  auto handlers = std::make_shared<std::map<std::string, std::vector<std::string>, std::less<>>>();
  std::set<std::string, std::less<>> other;
  for (const auto& sig : signals) {
    auto o = byId.find(sig.object);
    const std::string cls = o == byId.end() ? std::string() : o->second->cls;
    // (Input events, such as keys and the focus leaving, never come from
    // a write: their handlers do not see it.)
    if (sig.name.ends_with("-event")) continue;
    if (portHandlers().contains(sig.handler) && changeSignal(cls) == sig.name)
      (*handlers)[sig.object].push_back(sig.handler);
    else if (sig.name != "clicked" || cls != "GtkButton")
      other.insert(sig.object);
  }
  // (The plain change handler connected by connectSimpleClicked, which
  // listens once that has run: named apart.)
  static const std::string processing = "onSimpleClicked/processing";
  for (std::string_view id : processingNeeded()) (*handlers)[std::string(id)].push_back(processing);
  auto watch = [&](const UiObject& o) {
    using Watch = WidgetShelf::Watch;
    if (other.contains(o.id)) return Watch::Other;
    return handlers->contains(o.id) ? Watch::Reported : Watch::Unwatched;
  };
  auto built = [this](std::string_view id) { return gtk_builder_get_object(builder_, std::string(id).c_str()); };
  // (An object without an id waits with the others of its top-level object.)
  std::set<std::string_view> lazyTops;
  for (const auto& [id, top] : lazyOwner_) lazyTops.insert(top);
  auto wanted = [&](const UiObject& o) {
    return o.id.empty() ? lazyTops.contains(o.toplevel) : lazyOwner_.contains(o.id);
  };
  shelf_.fill(
      uiObjects_, wanted, built, watch,
      [this, handlers](std::string_view id) {
        auto names = handlers->find(id);
        if (names == handlers->end()) return;
        for (std::string name : names->second) {
          if (name == processing) {
            if (!simpleChangesConnected_) continue;
            name = "onSimpleClicked";
          }
          if (auto handler = findHandler(name)) {
            SignalCall call;
            call.emitterId = id;
            call.signal = "changed";
            runHandler(*handler, call, name);
          }
        }
      });
}

// ---- settings by widget ----

const std::set<std::string, std::less<>>& GtkViewModel::_ui_unchanged() {
  static const std::set<std::string, std::less<>> ids = {
      "r_book",      "t_chapto",     "t_chapfrom",        "ecb_booklist",  "ecb_savedConfig", "l_statusLine",
      "c_bkView",    "s_pdfZoomLevel", "t_pgNum",         "b_reprint",     "fcb_project",     "l_menu_level",
      "btn_prvOpenFolder", "btn_prvSaveAs", "btn_prvOpen", "btn_prvPrint"};
  return ids;
}

SettingValue GtkViewModel::get(std::string_view wid, const SettingValue& dflt, const GetOptions& opts) {
  auto [id, sub] = splitColumn(wid, opts.sub);
  if (shelf_.holds(id)) return shelf_.get(id, dflt, sub);
  // (An expert option's value is the model's until its page is built.)
  GObject* w = expertWaiting(id) ? nullptr : object(id);
  if (!w) {
    // No "+" setting has an operation of its own to compute it yet, so each
    // is read from the store.
    GetOptions plain = opts;
    plain.sub = -1;
    SettingValue v = ViewModel::get(id, dflt, plain);
    if (!opts.skipmissing && !id.starts_with("_") && !id.starts_with("r_"))
      MW_DEBUG(logger(), "Can't get " + std::string(id) + " in the model. Returning " + settingText(v));
    return v;
  }
  if (id.starts_with("r_")) {
    if (radioMember(id)) return ui_->get(id, dflt);
    return ViewModel::get(id, dflt, opts);
  }
  return getWidgetVal(id, w, dflt, sub);
}

void GtkViewModel::set(std::string_view wid, SettingValue value, const SetOptions& opts) {
  auto [id, sub] = splitColumn(wid, opts.sub);
  if (id == "l_statusLine") ui_->setVisible("bx_statusMsgBar", !settingText(value).empty() && !value.isNone());
  // Kept while its dialog waits, unless only the built widget can take it.
  const bool kept = shelf_.holds(id) && !(opts.useMarkup && id.starts_with("l_")) && shelf_.set(id, value, sub);
  GObject* w = kept || expertWaiting(id) ? nullptr : object(id);
  if (!w && !kept) {
    SetOptions plain = opts;
    plain.sub = -1;
    if (id.starts_with("+")) {
      // The one computed setting with an operation of its own.
      if (id == "+uiChangeLevel" && !set_uiChangeLevel(value)) return;
      ViewModel::set(id.substr(1), std::move(value), plain);
      return;
    }
    if (id.starts_with("r_")) {
      std::string groupId(id);
      if (auto radio = radioMember(id)) {
        if (!truthy(value)) {
          ViewModel::set(id, std::move(value), plain);
          return;
        }
        groupId = radio->groupId();
        value = radio->member;
      }
      ViewModel::set(groupId, value, plain);
      if (auto member = value.text()) ui_->set(groupId + "_" + *member, true);
      return;
    }
    bool quiet = id.starts_with("c_") || (id.starts_with("s_") && TeXpert::hasopt(id.substr(2))) ||
                 opts.skipmissing || id.starts_with("_");
    if (!quiet) console() << f_("Can't set {id} in the model", {{"id", std::string(id)}}) << '\n';
    ViewModel::set(id, std::move(value), plain);
    return;
  }
  if (!kept) {
    // (A write that marks nothing is not the user's change either.)
    if (!opts.mod) ++quietWrites_;
    try {
      if (id.starts_with("r_"))
        ui_->set(id, value);
      else
        setWidgetVal(id, w, value, opts.useMarkup, sub);
    } catch (...) {
      if (!opts.mod) --quietWrites_;
      throw;
    }
    if (!opts.mod) --quietWrites_;
  }
  if (opts.mod && !_ui_unchanged().contains(id) && !id.starts_with("lb_") && !id.starts_with("nbk_")) changed();
}

// ---- variables ----

GObject* GtkViewModel::varStore(VarSet dest) const {
  GObject* o = object(dest == VarSet::Strongs ? "ls_strvarList" : "ls_zvarList");
  return o && GTK_IS_LIST_STORE(o) ? o : nullptr;
}

namespace {

// The row named `k`; whether there is one.
bool findVar(GtkTreeModel* model, std::string_view k, GtkTreeIter* iter) {
  for (bool ok = gtk_tree_model_get_iter_first(model, iter); ok; ok = gtk_tree_model_iter_next(model, iter)) {
    gchar* name = nullptr;
    gtk_tree_model_get(model, iter, VarName, &name, -1);
    bool same = name && k == name;
    g_free(name);
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string GtkViewModel::getvar(std::string_view k, const std::string& dflt, VarSet dest) {
  GObject* store = varStore(dest);
  if (!store) return ViewModel::getvar(k, dflt, dest);
  GtkTreeIter iter;
  if (!findVar(GTK_TREE_MODEL(store), k, &iter)) return dflt;
  gchar* v = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, VarValue, &v, -1);
  std::string out = v ? v : "";
  g_free(v);
  return out;
}

void GtkViewModel::setvar(std::string_view k, std::string v, VarSet dest, const VarOptions& opts) {
  GObject* store = varStore(dest);
  // A name a configuration file cannot keep is refused as the model does.
  if (!store || iniOptionNameProblem(k)) {
    ViewModel::setvar(k, std::move(v), dest, opts);
    return;
  }
  GtkListStore* ls = GTK_LIST_STORE(store);
  GtkTreeIter iter;
  if (!findVar(GTK_TREE_MODEL(store), k, &iter)) {
    gtk_list_store_append(ls, &iter);
    gtk_list_store_set(ls, &iter, VarName, std::string(k).c_str(), -1);
  }
  gtk_list_store_set(ls, &iter, VarValue, v.c_str(), VarEditable, gboolean(opts.editable), -1);
  if (opts.colour) gtk_list_store_set(ls, &iter, VarColour, opts.colour->c_str(), -1);
}

std::vector<std::string> GtkViewModel::allvars(VarSet dest) {
  GObject* store = varStore(dest);
  if (!store) return ViewModel::allvars(dest);
  std::vector<std::string> out;
  GtkTreeIter iter;
  GtkTreeModel* model = GTK_TREE_MODEL(store);
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* name = nullptr;
    gtk_tree_model_get(model, &iter, VarName, &name, -1);
    out.emplace_back(name ? name : "");
    g_free(name);
  }
  return out;
}

void GtkViewModel::clearvars() { clearvars(VarSet::Publication); }

void GtkViewModel::clearvars(VarSet dest) {
  if (GObject* store = varStore(dest)) gtk_list_store_clear(GTK_LIST_STORE(store));
  if (dest == VarSet::Publication) ViewModel::clearvars();
}

// ---- starting values ----

void GtkViewModel::getInitValues(bool addtooltips) {
  initValues_.clear();
  std::vector<std::pair<std::string, std::string>> bound;  // widget id, name
  for (const auto& k : keys().entries())
    if (k.widget) bound.emplace_back(*k.widget, k.key);
  for (const auto& b : btnControls) bound.emplace_back(b, "");
  for (const auto& [wid, name] : bound) {
    // A file setting keeps its path in its tooltip: the note would become
    // part of the path, so such buttons are left without it.
    bool valueInTooltip = !name.empty() && wid.starts_with("btn_");
    if (addtooltips && !name.ends_with("_") && !valueInTooltip) {
      GObject* o = object(wid);
      if (o && GTK_IS_WIDGET(o)) {
        std::string tip = ui_->tooltip(wid);
        std::string mark = name.empty() ? "(" + wid + ")" : name + " (" + wid + ")";
        ui_->setTooltip(wid, tip.empty() ? mark : tip + "\n" + mark);
      } else if (o) {
        continue;
      }
    }
    if (!name.empty() && !wid.starts_with("r_") && !initValues_.contains(wid))
      initValues_[wid] = get(wid, {}, {.skipmissing = true});
  }
  for (const auto& [group, members] : radios) {
    for (const auto& m : members) {
      if (widgetBoolean(ui_->get("r_" + group + "_" + m, false))) {
        initValues_["r_" + group] = m;
        break;
      }
    }
  }
  resetToInitValues();
}

void GtkViewModel::resetToInitValues(bool updatebklist) {
  loadingConfig = true;
  ViewModel::resetToInitValues(updatebklist);
  releasePolyglotTable();
  clearvars(VarSet::Publication);
  auto kept = [&](std::string_view id) {
    return !updatebklist && std::find(_nonresetcontrols.begin(), _nonresetcontrols.end(), id) != _nonresetcontrols.end();
  };
  for (const auto& [id, value] : initValues_) {
    if (kept(id)) continue;
    if (value.isNone() && !id.starts_with("bl_")) continue;
    set(id, value, {.skipmissing = true});
  }
  // The starting values must not undo what the model's reset said about the
  // host project's writing direction.
  if (lmosettings && lmosettings->dir == "right") set("fcb_textDirection", "rtl", {.skipmissing = true});
  loadingConfig = false;
}

// ---- user-interface operations ----

void GtkViewModel::doError(const std::string& txt, const std::optional<std::string>& secondary,
                           const ErrorOptions& opts) {
  doError(txt, secondary, opts, {});
}

void GtkViewModel::doError(const std::string& txt, const std::optional<std::string>& secondary,
                           const ErrorOptions& opts, const ErrorBoxOptions& box) {
  // A report from another thread waits for the main loop, asked so or not.
  if (opts.threaded || std::this_thread::get_id() != guiThread_) {
    ErrorOptions later = opts;
    later.threaded = false;
    deferError({txt, secondary, later, box});
    return;
  }
  MW_ERROR(logger(), txt);
  if (secondary && !secondary->empty()) MW_ERROR(logger(), *secondary);
  std::string recipient = box.who2email.value_or(SupportAddress);
  std::optional<std::string> shown = secondary;
  if (opts.copy2clip) {
    ErrorLetter letter = errorLetter(txt, secondary, opts.title, recipient, GitVersionStr);
    copyToClipboard(letter.clipboard);
    shown = letter.secondary;
  }
  if (opts.show) {
    runErrorBox(txt, shown, errorBoxTitle(opts.title, recipient));
  } else {
    console() << txt << '\n';
    if (shown) console() << *shown << '\n';
  }
  if (box.debuglog) MW_DEBUG(logger(), "Error reported from " + getcaller(1));
  // After an error the next print prepares its texts again.
  pauseNoUpdate();
}

void GtkViewModel::deferError(PendingError err) {
  std::lock_guard lock(pendingMutex_);
  pendingerror_.push_back(std::move(err));
}

std::vector<PendingError> GtkViewModel::takePendingErrors() {
  std::lock_guard lock(pendingMutex_);
  return std::exchange(pendingerror_, {});
}

void GtkViewModel::setSensitive(std::string_view wid, bool sensitive) { ui_->setSensitive(wid, sensitive); }

void GtkViewModel::onIdle(std::function<void()> fn) {
  std::lock_guard lock(queueMutex_);
  if (closing_) return;
  queue_.push_back(std::move(fn));
  // One source at a time runs all that waits; any thread may add it.  (At
  // the priority of events, as work handed over from another thread is.)
  if (!queueSource_)
    queueSource_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<GtkViewModel*>(self)->runQueued();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkViewModel::runQueued() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(queueMutex_);
    work.swap(queue_);
    queueSource_ = 0;
  }
  for (auto& fn : work) runGuarded(fn);
}

void GtkViewModel::runGuarded(const std::function<void()>& fn) {
  // Nothing thrown may cross the toolkit's C frames: it is shown instead.
  try {
    fn();
  } catch (const std::exception& e) {
    doSysError(e);
  } catch (...) {
    doSysError(std::runtime_error(_("An unknown error reached the main loop")));
  }
}

}  // namespace vellumix
