// Recording the window's events and replaying them as a test.
#include "vellumix/gui/capture.h"

#include <gtk/gtk.h>

#include <charconv>
#include <cstdint>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/windowlogic/windowtables.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.capture"); }

const ZipEntryOptions kPacked{.bzip2 = true};

// The line of a configuration comparison about the build that saved it.
constexpr std::string_view kBuildKey = "config/gitversion: ";

// Monotonic microseconds as seconds: a change of the system clock does not disturb it, but only
// differences between two readings mean anything.
double nowSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// An object without a builder name gives no value. Its events are still recorded, and replayOne
// passes over them because it has no name to find the widget by.
std::optional<std::string> widgetId(GObject* obj) {
  if (!obj || !GTK_IS_BUILDABLE(obj)) return std::nullopt;
  const char* name = gtk_buildable_get_name(GTK_BUILDABLE(obj));
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

// to_chars ignores the locale and writes the shortest decimal that reads back as the same number,
// so from_chars in valueFromText recovers it. The buffer is ample for the number types used here,
// hence no check of the result.
template <class T>
std::string numberText(T v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// A signal argument as text: numbers in decimal, booleans "True"/"False",
// an enumeration by its number, a tree path as "0:1", anything else as
// GLib describes it.
std::string argText(const GValue* v) {
  // Reduces a derived type to its base, so that every registered enumeration lands on the one
  // G_TYPE_ENUM case.
  GType t = G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(v));
  switch (t) {
    case G_TYPE_STRING: {
      const char* s = g_value_get_string(v);
      return s ? s : "";
    }
    case G_TYPE_BOOLEAN:
      return g_value_get_boolean(v) ? "True" : "False";
    case G_TYPE_INT:
      return numberText(g_value_get_int(v));
    case G_TYPE_UINT:
      return numberText(g_value_get_uint(v));
    case G_TYPE_LONG:
      return numberText(g_value_get_long(v));
    case G_TYPE_ULONG:
      return numberText(g_value_get_ulong(v));
    case G_TYPE_INT64:
      return numberText(g_value_get_int64(v));
    case G_TYPE_UINT64:
      return numberText(g_value_get_uint64(v));
    case G_TYPE_DOUBLE:
      return numberText(g_value_get_double(v));
    case G_TYPE_FLOAT:
      return numberText(g_value_get_float(v));
    case G_TYPE_ENUM:
      return numberText(g_value_get_enum(v));
    default:
      break;
  }
  if (G_VALUE_HOLDS(v, GTK_TYPE_TREE_PATH)) {
    auto* path = static_cast<GtkTreePath*>(g_value_get_boxed(v));
    if (!path) return "";
    gchar* s = gtk_tree_path_to_string(path);
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }
  // Meant for reading only: valueFromText refuses the types that get this far, so a replay notes a
  // problem instead of emitting the signal with such an argument.
  gchar* s = g_strdup_value_contents(v);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// The column's position among the tree view's columns, or -1.
int columnIndex(GtkTreeView* tv, GtkTreeViewColumn* col) {
  // The returned list is the caller's to free, but the columns in it still belong to the tree
  // view.
  GList* cols = gtk_tree_view_get_columns(tv);
  int idx = g_list_index(cols, col);
  g_list_free(cols);
  return idx;
}

// Sets `out` (initialised to `type`) from the recorded text; false when the
// type has no text form here or the text does not read as one.
bool valueFromText(GValue* out, GType type, const std::string& text) {
  // Done before the text is looked at, so `out` is initialised even when the result is false and
  // the caller has to unset it either way.
  g_value_init(out, type);
  // The number must use up the whole text: "12" reads, while "12px", " 12" and the empty text do
  // not.
  auto whole = [&](auto& n) {
    auto res = std::from_chars(text.data(), text.data() + text.size(), n);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
  };
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_STRING:
      g_value_set_string(out, text.c_str());
      return true;
    case G_TYPE_BOOLEAN:
      if (text != "True" && text != "False") return false;
      g_value_set_boolean(out, text == "True");
      return true;
    case G_TYPE_INT:
    case G_TYPE_ENUM: {
      int n = 0;
      if (!whole(n)) return false;
      if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_ENUM)
        g_value_set_enum(out, n);
      else
        g_value_set_int(out, n);
      return true;
    }
    case G_TYPE_UINT: {
      unsigned n = 0;
      if (!whole(n)) return false;
      g_value_set_uint(out, n);
      return true;
    }
    case G_TYPE_LONG: {
      long n = 0;
      if (!whole(n)) return false;
      g_value_set_long(out, n);
      return true;
    }
    case G_TYPE_INT64: {
      std::int64_t n = 0;
      if (!whole(n)) return false;
      g_value_set_int64(out, n);
      return true;
    }
    case G_TYPE_DOUBLE: {
      double n = 0;
      if (!whole(n)) return false;
      g_value_set_double(out, n);
      return true;
    }
    default:
      return false;
  }
}

// The emission hook of every watched signal: the event goes to the
// recorder.  It stays installed until the window's capture ends.
gboolean emission_hook(GSignalInvocationHint* hint, guint nparams, const GValue* params, gpointer data) {
  auto* view = static_cast<GtkViewModel*>(data);
  GtkTester* tester = view->testing.get();
  // The first parameter is the object that emits; the signal's own arguments start at index 1.
  // TRUE keeps the hook installed, so pausing only skips events.
  if (!tester || tester->paused() || nparams < 1 || !G_VALUE_HOLDS_OBJECT(&params[0])) return TRUE;
  GObject* obj = G_OBJECT(g_value_get_object(&params[0]));
  std::optional<std::string> id = widgetId(obj);
  const std::string signal = g_signal_name(hint->signal_id);
  SettingValue value;
  if (id && *id != "button") value = view->get(*id, {}, {.skipmissing = true});
  std::vector<std::string> args;
  // The column argument is an object, which has no text a replay could read, so its position is
  // stored instead; rowactivated looks the column up again by that number.
  if (signal == "row-activated" && nparams >= 3 && GTK_IS_TREE_VIEW(obj)) {
    args.push_back(argText(&params[1]));
    auto* col = GTK_TREE_VIEW_COLUMN(g_value_get_object(&params[2]));
    args.push_back(std::to_string(columnIndex(GTK_TREE_VIEW(obj), col)));
  } else {
    for (guint i = 1; i < nparams; ++i) args.push_back(argText(&params[i]));
  }
  // addEvent may create the archive and copy files into it, which can throw, and an exception must
  // not travel out through GLib's C code.
  try {
    tester->addEvent(id, signal, nowSeconds() - view->starttime, value, args);
  } catch (const std::exception& e) {
    // A recording that cannot store a file must not stop the window.
    MW_ERROR(logger(), std::string("Recording stopped: ") + e.what());
    tester->pause();
  }
  return TRUE;
}

// The emission hooks of the window, removed when it goes.
struct EmissionHooks {
  // The hooks carry a bare pointer to the view, so this object must be released before the view is
  // gone.
  std::vector<std::pair<guint, gulong>> hooks;  // signal id, hook id
  ~EmissionHooks() {
    for (auto [sid, hid] : hooks) g_signal_remove_emission_hook(sid, hid);
  }
};

}  // namespace

// ---- the tester ----

GtkTester::GtkTester(std::optional<fs::path> fname, GtkViewModel& view) : fname_(std::move(fname)), view_(view) {}

// Both sources hold a bare pointer to this tester and would fire after its end. Their callbacks
// set the id to 0 before they finish, so a source that is already gone is not removed again.
GtkTester::~GtkTester() {
  if (waitSource_) g_source_remove(waitSource_);
  if (stepSource_) g_source_remove(stepSource_);
}

// Turns one emission into one event. A widget with a value becomes "set" with that value, whatever
// the signal was; a "btn_" widget keeps its signal, since the click is what counts. Row
// activations get their own kind, and the rest are stored as "signal" with the signal's name as
// first argument, where replayOne expects it.
void GtkTester::addEvent(const std::optional<std::string>& id, std::string_view signal, double time,
                         const SettingValue& value, const std::vector<std::string>& args) {
  (void)time;  // events keep their order, not their times
  if (paused_ || id == "button") return;
  if (!value.isNone() && id && !id->starts_with("btn_")) {
    // The first value set under a project and configuration stores their files as they are on disk
    // at that moment. The pair is marked as used only after addid returns, so its files are
    // gathered once.
    if (currid_ && !usedids_.contains(*currid_)) {
      addid();
      usedids_.insert(*currid_);
    }
    events_.push_back({id, "set", value, {}});
    return;
  }
  if (signal == "row-activated") {
    events_.push_back({id, "rowactivated", {}, args});
    return;
  }
  CaptureEvent ev{id, "signal", {}, {std::string(signal)}};
  ev.args.insert(ev.args.end(), args.begin(), args.end());
  events_.push_back(std::move(ev));
}

// Names the pair whose files the next "set" event stores. Without a configuration, or when the
// project is not the one the view has open, there is no pair, and events are recorded without
// files.
void GtkTester::setid(const std::optional<std::string>& project, const std::optional<std::string>& cfgid) {
  if (!project || !cfgid || !view_.project || view_.project->prjid != *project) {
    currid_.reset();
    return;
  }
  const Project& prj = *view_.project;
  std::string src = prj.srcPath(*cfgid);
  currid_ = Pair{*project, *cfgid, fs::path(prj.path), src.empty() ? fs::path(prj.path) / prj.shareddir / *cfgid : fs::path(src)};
}

// Returns false without an archive, for a member already stored and for a path that is no regular
// file; the error code keeps a failed file query from throwing. Stored names go to zipFiles_,
// which finalise later walks.
bool GtkTester::storeFile(const std::string& member, const fs::path& file) {
  std::error_code ec;
  if (!zip_ || zip_->contains(member) || !fs::is_regular_file(file, ec)) return false;
  zip_->addFile(member, file, kPacked);
  zipFiles_.push_back(member);
  return true;
}

// Creates the archive on first need. A session that never sets a value under a known pair
// therefore leaves no capture file, and finalise has nothing to write.
void GtkTester::addid() {
  if (!zip_ && fname_) {
    zip_ = std::make_unique<ZipWriter>(*fname_);
    zip_->add("before/", "", kPacked);
  }
  if (!zip_ || !currid_) return;
  const Pair& p = *currid_;
  // The host settings, under the name the project has them.
  for (const char* name : {"Settings.xml", "LMOXSettings.xml", "lmoxSettings.xml"})
    if (storeFile("before/" + p.project + "/" + name, p.projectDir / name)) break;
  for (const char* name : {"vellumix.cfg", "vellumix.sty"})
    storeFile("before/" + p.project + "/" + p.config + "/" + name, p.configDir / name);
  projects_[p.project] = p.projectDir;
}

void GtkTester::finalise() {
  if (!zip_) {
    paused_ = true;
    return;
  }
  zip_->add("after/", "", kPacked);
  // A copy, because storeFile below appends to zipFiles_ while this loop runs.
  const std::vector<std::string> stored = zipFiles_;
  for (const std::string& member : stored) {
    std::vector<std::string> parts = markweft::split(member, "/");
    // Only configuration files have four parts, as in before/ABC/Main/vellumix.cfg; a settings
    // file, before/ABC/Settings.xml, has three and gets no "after" counterpart.
    if (parts.size() != 4 || parts[0] != "before") continue;
    const std::string& prj = parts[1];
    const std::string& cfg = parts[2];
    auto used = std::find_if(usedids_.begin(), usedids_.end(),
                             [&](const Pair& p) { return p.project == prj && p.config == cfg; });
    if (used == usedids_.end()) continue;
    zip_->add("after/" + prj + "/", "", kPacked);
    zip_->add("after/" + prj + "/" + cfg + "/", "", kPacked);
    storeFile("after/" + prj + "/" + cfg + "/" + parts[3], used->configDir / parts[3]);
  }
  zip_->add("events.json", writeEvents(events_), kPacked);
  // Moved out first, so that if close throws, the recorder is already paused without an archive,
  // and a second finalise returns at once.
  std::unique_ptr<ZipWriter> zip = std::move(zip_);
  paused_ = true;
  zip->close();
}

// ---- the test run ----

fs::path GtkTester::projectFile(const CaptureMember& m) const {
  std::optional<Project> prj = view_.prjTree ? view_.prjTree->findProject(m.project) : std::nullopt;
  if (!prj)
    throw CaptureFileError(runzip_->file().string() + ": project " + m.project + " is not in the project trees");
  // Links are resolved in both paths before they are compared; the weak form is needed because the
  // target, or its folder, may not exist yet.
  const fs::path base = fs::weakly_canonical(prj->path);
  const fs::path target = fs::weakly_canonical(fs::path(prj->path) / m.inProject(prj->shareddir));
  // A folder of the project that is a link leading elsewhere is not
  // followed.
  const fs::path rel = target.lexically_relative(base);
  // Compares by path parts, not by characters: seen from /p/ABC, /p/ABC/x gives "x" and passes,
  // while /p/ABCD/x gives "../ABCD/x" and is refused. An empty result means the two have no
  // relative path.
  if (rel.empty() || *rel.begin() == "..")
    throw CaptureFileError(runzip_->file().string() + ": " + m.name + " would be written outside project " +
                           m.project);
  return target;
}

// Puts the recorded "before" files into the projects and rewinds the event list. Recording is
// paused first, so that the replay does not record itself.
void GtkTester::setuprun(const fs::path& fname) {
  paused_ = true;
  runzip_ = std::make_unique<CaptureArchive>(fname);
  // Every target is checked before the first is written.
  std::vector<std::pair<const CaptureMember*, fs::path>> targets;
  for (const CaptureMember& m : runzip_->members())
    if (m.before) targets.emplace_back(&m, projectFile(m));
  for (const auto& [m, target] : targets) {
    std::string bytes = runzip_->read(*m);
    fs::create_directories(target.parent_path());
    markweft::writeFileBytes(target, bytes);
  }
  runeventidx_ = 0;
}

void GtkTester::startReplay(bool noclose) {
  noclose_ = noclose;
  // Waits for the window to be up (the application shows it), then replays.
  waitSource_ = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<GtkTester*>(data);
        GtkViewModel& view = t->view_;
        if (!view.application || !view.mainapp || !gtk_widget_get_visible(view.mainapp)) return G_SOURCE_CONTINUE;
        // Cleared before the replay starts, since this source ends with the return below and the
        // destructor must not remove it by an old id.
        t->waitSource_ = 0;
        t->replaySteps(t->noclose_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkTester::replaySteps(bool noclose) {
  noclose_ = noclose;
  // One step per idle turn of the main loop.  A step whose signal opens a
  // modal dialog runs the dialog's own loop inside the step; the source may
  // recurse, so that loop goes on with the events recorded in the dialog
  // (its values and the button that answers it).
  stepSource_ = g_idle_add(
      [](gpointer d) -> gboolean {
        auto* tester = static_cast<GtkTester*>(d);
        if (tester->run_action(tester->noclose_)) return G_SOURCE_CONTINUE;
        // A nested call of this callback, run by a dialog's loop, may have replayed the last
        // event, cleared the id and closed the window. The outer call then only ends and does not
        // close a second time.
        if (!tester->stepSource_) return G_SOURCE_REMOVE;  // ended inside a dialog's loop
        tester->stepSource_ = 0;
        if (!tester->noclose_ && tester->view_.mainapp) tester->view_.onCancel(SignalCall{});
        return G_SOURCE_REMOVE;
      },
      this);
  // GLib does not dispatch a source again while it is still running, unless it may recurse;
  // without this a modal dialog would wait forever for the step that answers it.
  g_source_set_can_recurse(g_main_context_find_source_by_id(nullptr, stepSource_), TRUE);
}

// Replays events up to and including the next one that needs a turn of the main loop, and tells
// whether more remain. For set, set, signal, set the first call handles three events and the
// second call the last one.
bool GtkTester::run_action(bool noclose) {
  (void)noclose;
  if (!runzip_) return false;
  const auto& events = runzip_->events();
  while (runeventidx_ < events.size()) {
    // The index moves on before the event is replayed, so a nested call from a dialog's loop takes
    // the next event and not this one again.
    const CaptureEvent& ev = events[runeventidx_++];
    // Only a signal gives the main loop a turn before the next event.
    if (replayOne(ev)) break;
  }
  return runeventidx_ < events.size();
}

// Returns true when the main loop should run before the next event. An event that cannot be
// replayed is noted in problems_ and returns false, so one missing widget does not stop the run.
bool GtkTester::replayOne(const CaptureEvent& ev) {
  if (!ev.id) return false;  // a widget made in code: nothing to find it by
  if (ev.kind == "set") {
    view_.set(*ev.id, ev.value);
    return false;
  }
  if (ev.kind == "rowactivated") return rowactivated(ev);
  if (ev.kind != "signal" || ev.args.empty()) {
    problems_.push_back("Event of " + *ev.id + ": no replay for \"" + ev.kind + "\"");
    return false;
  }
  // The recorded window closed here; the replay closes it after the last
  // event.
  if (ev.args[0] == "clicked" && *ev.id == "b_close") return false;
  GObject* obj = view_.object(*ev.id);
  if (!obj) {
    problems_.push_back("Event of " + *ev.id + ": the window has no such widget");
    return false;
  }
  return emitRecorded(obj, ev.args[0], {ev.args.begin() + 1, ev.args.end()});
}

bool GtkTester::emitRecorded(GObject* obj, const std::string& signal, const std::vector<std::string>& args) {
  guint sid = g_signal_lookup(signal.c_str(), G_OBJECT_TYPE(obj));
  if (!sid) {
    problems_.push_back("Event of " + widgetId(obj).value_or("?") + ": no signal " + signal);
    return false;
  }
  GSignalQuery q;
  g_signal_query(sid, &q);
  // n_params leaves out the emitting object, which is why the value array below has one slot more,
  // with the object in slot 0.
  if (q.n_params != args.size()) {
    problems_.push_back("Event of " + widgetId(obj).value_or("?") + ": " + signal + " takes " +
                        std::to_string(q.n_params) + " arguments");
    return false;
  }
  std::vector<GValue> values(q.n_params + 1, G_VALUE_INIT);
  g_value_init(&values[0], G_OBJECT_TYPE(obj));
  g_value_set_object(&values[0], obj);
  bool ok = true;
  guint set = 0;
  // `set` also advances after an argument that fails, so it ends as that argument's number counted
  // from 1. If the second of two does not read, it is 2, and the cleanup below unsets slots 0 to
  // 2. The mask strips a flag that GLib may keep in a parameter's type.
  for (guint i = 0; i < q.n_params && ok; ++i, ++set)
    ok = valueFromText(&values[i + 1], q.param_types[i] & ~G_SIGNAL_TYPE_STATIC_SCOPE, args[i]);
  if (ok) {
    GValue ret = G_VALUE_INIT;
    GType rtype = q.return_type & ~G_SIGNAL_TYPE_STATIC_SCOPE;
    if (rtype != G_TYPE_NONE) g_value_init(&ret, rtype);
    // A signal with a return type needs somewhere to put its result, even though the replay
    // discards it.
    g_signal_emitv(values.data(), sid, 0, rtype != G_TYPE_NONE ? &ret : nullptr);
    if (rtype != G_TYPE_NONE) g_value_unset(&ret);
  } else {
    problems_.push_back("Event of " + widgetId(obj).value_or("?") + ": " + signal + " argument " +
                        std::to_string(set) + " does not read");
  }
  for (guint i = 0; i <= set && i < values.size(); ++i)
    if (G_IS_VALUE(&values[i])) g_value_unset(&values[i]);
  return ok;
}

bool GtkTester::rowactivated(const CaptureEvent& ev) {
  GObject* obj = view_.object(*ev.id);
  if (!obj || !GTK_IS_TREE_VIEW(obj) || ev.args.size() != 2) {
    problems_.push_back("Event of " + *ev.id + ": no tree view to activate a row in");
    return false;
  }
  GtkTreeView* tv = GTK_TREE_VIEW(obj);
  GtkTreePath* path = gtk_tree_path_new_from_string(ev.args[0].c_str());
  if (!path) {
    problems_.push_back("Event of " + *ev.id + ": no tree path " + ev.args[0]);
    return false;
  }
  // Selecting a row that is already selected changes nothing and need not signal, so "changed" is
  // emitted explicitly to make its handlers run in any case.
  if (*ev.id == "tv_Styles") {
    GtkTreeSelection* sel = gtk_tree_view_get_selection(tv);
    gtk_tree_selection_select_path(sel, path);
    g_signal_emit_by_name(sel, "changed");
  } else {
    int idx = -1;
    std::from_chars(ev.args[1].data(), ev.args[1].data() + ev.args[1].size(), idx);
    GtkTreeViewColumn* col = idx >= 0 ? gtk_tree_view_get_column(tv, idx) : nullptr;
    if (col)
      gtk_tree_view_row_activated(tv, path, col);
    else
      problems_.push_back("Event of " + *ev.id + ": no column " + ev.args[1]);
  }
  gtk_tree_path_free(path);
  return true;
}

// Compares each recorded "after" file of a configuration with the file the replay left in the
// project. Each such file gets an entry, with no lines when nothing differs.
CaptureDiffs GtkTester::run_finalise() {
  CaptureDiffs out;
  if (!runzip_) return out;
  for (const CaptureMember& m : runzip_->members()) {
    if (m.before || !m.config) continue;
    std::string now;
    try {
      now = markweft::readFileBytes(projectFile(m).string());
    } catch (const std::exception& e) {
      // A file the replay did not leave compares as empty.
      MW_DEBUG(logger(), std::string("Reading the replayed file: ") + e.what());
    }
    const std::string recorded = runzip_->read(m);
    std::string ext = markweft::lowerAscii(fs::path(m.file).extension().string());
    CompareLines lines = ext == ".cfg"   ? compare_cfg(now, recorded)
                         : ext == ".sty" ? compare_sty(now, recorded)
                                         : diffcompare(now, recorded, m.file);
    // The build that saved a configuration is no setting: a recording stays
    // valid in later builds.
    if (ext == ".cfg")
      std::erase_if(lines, [](const std::string& l) { return l.starts_with(kBuildKey); });
    out.emplace_back(m.project + "/" + *m.config + "/" + m.file, std::move(lines));
  }
  return out;
}

// Compares markers and their keys instead of lines of text. A marker without keys still gets an
// entry, so its absence on one side can be seen.
CompareLines compare_sty(std::string_view replayed, std::string_view recorded) {
  auto fields = [](std::string_view text) {
    MarkerFields out;
    for (const auto& [marker, rec] : simple_parse(text)) {
      auto& f = out[marker];
      for (const auto& [k, v] : rec) f[k] = v;
    }
    return out;
  };
  return compareMarkers(fields(replayed), fields(recorded));
}

// ---- the window's side ----

void GtkViewModel::startCapture() {
  if (!args || !args->capture || testing) return;
  testing = std::make_shared<GtkTester>(fs::path(*args->capture), *this);
  starttime = nowSeconds();
  if (project) testing->setid(project->prjid, cfgid);
  auto hooks = std::make_shared<EmissionHooks>();
  for (const CapturedSignal& s : capturedSignals()) {
    // A type that is not registered by this time is passed over, and its signals go unrecorded.
    GType type = g_type_from_name(std::string(s.widgetClass).c_str());
    if (!type) continue;
    gpointer klass = g_type_class_ref(type);  // the class must exist to hook it
    guint sid = g_signal_lookup(std::string(s.signal).c_str(), type);
    // The hook belongs to the signal, not to one widget: it runs for every object that emits it,
    // and emission_hook has to work out which one it was.
    if (sid) hooks->hooks.emplace_back(sid, g_signal_add_emission_hook(sid, 0, emission_hook, this, nullptr));
    g_type_class_unref(klass);
  }
  captureHooks_ = hooks;
}

void GtkViewModel::finishCapture() {
  // The hooks go first, so no event can arrive while the archive is being completed. A tester that
  // is not there to capture is left alone by the check that follows.
  captureHooks_.reset();
  if (!testing || !args || !args->capture) return;
  try {
    testing->finalise();
  } catch (const std::exception& e) {
    doError(_("The capture file could not be written"), e.what());
  }
}

// Pauses recording until the last copy of the returned pointer is gone. The pointer holds null,
// but a shared_ptr built with a deleter still calls it. An inner pause finds recording already
// paused and leaves it so, which lets pauses nest. The deleter uses the view, so the pointer must
// not outlive it.
std::shared_ptr<void> GtkViewModel::pauseCapture() {
  if (!testing) return nullptr;
  const bool was = testing->paused();
  testing->pause();
  return std::shared_ptr<void>(nullptr, [this, was](void*) {
    if (!testing) return;
    // The project or configuration may have changed during the pause, so the pair is set anew
    // before events count again.
    testing->setid(project ? std::optional<std::string>(project->prjid) : std::nullopt, cfgid);
    if (!was) testing->unpause();
  });
}

}  // namespace vellumix
