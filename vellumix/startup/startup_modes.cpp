// The three modes after start-up: a batch run (no window, no worker
// thread, no main loop), the window (repeated while its interface language
// changes) and a replayed GUI test.  A batch run that does not do its work
// says why and ends with exitcode::Failure; a print that ran ends with the
// job's result code.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/startup/startup.h"
#include "vellumix/startup/stopsignals.h"
#include "vellumix/startup/testdisplay.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The outermost folder on the way from the project folder to the
// configuration's shared folder that does not exist yet (no value when all
// exist, or when the name is not one plain folder name): the folder that
// opening a new configuration makes.
std::optional<fs::path> folderToBeMade(const Project& prj, const std::string& cfg) {
  if (!isConfigName(cfg)) return std::nullopt;
  fs::path at(prj.path);
  const fs::path shared(prj.shareddir);
  std::vector<fs::path> steps(shared.begin(), shared.end());
  steps.emplace_back(cfg);
  for (const fs::path& step : steps) {
    at /= step;
    std::error_code ec;
    // A link, even a broken one, is something that exists; a step that
    // cannot be looked at is not claimed.
    fs::file_status status = fs::symlink_status(at, ec);
    if (status.type() == fs::file_type::not_found) return at;
    if (ec) return std::nullopt;
  }
  return std::nullopt;
}

// Why the configuration file of `cfg` is there but cannot be read as one
// (a folder, a link that loops or leads to a device, a FIFO); no value when
// it is a regular file or is not there at all.  A run that only asks looks
// no further than the project's list of configurations, which passes such a
// folder over: without this it would answer from the initial settings.
std::optional<std::string> unreadableConfigFile(const Project& prj, const std::string& cfg) {
  if (!isConfigName(cfg)) return std::nullopt;
  const fs::path file = fs::path(prj.path) / prj.shareddir / cfg / ConfigFileName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  const fs::file_status target = fs::status(file, ec);
  if (ec) return file.string() + ": " + ec.message();
  if (fs::is_directory(target)) return file.string() + ": " + _("a folder, not a file");
  if (!fs::is_regular_file(target)) return file.string() + ": " + _("not a regular file");
  return std::nullopt;
}

// Removes what folderToBeMade named, when this run made it.
void removeMade(const std::optional<fs::path>& made) {
  std::error_code ec;
  if (made && fs::exists(fs::symlink_status(*made, ec))) fs::remove_all(*made, ec);
}

// Opens the project without reading a configuration, then the
// configuration.  In a batch run a configuration named on the command line
// that the project lacks is made as a copy of the open one ("Default"), and
// the run says so; it must then open, or the run stops, and the folder the
// copy made (never one that was there before) is removed again.  (The
// window keeps a configuration that failed to open as its current one, and
// so its folder.)  Answers why the project cannot be used, or no value.
std::optional<std::string> openProject(StartState& st, ViewModel& view, bool batch) {
  const Project& prj = *st.project;
  const std::optional<std::string>& named = st.args.config;
  std::string cfg = named.value_or("Default");
  if (view.setPrjid(prj.prjid, prj.guid, {.loadConfig = !batch, .startup = true}) == SwitchOutcome::Failed)
    return "cannot open project " + prj.prjid;
  bool existed = prj.configs.contains(cfg);
  bool asked = named && *named != "Default";
  std::optional<fs::path> made = batch && asked ? folderToBeMade(prj, cfg) : std::nullopt;
  SwitchOutcome opened;
  try {
    opened = view.setConfigId(cfg, {.force = !batch});
  } catch (...) {
    removeMade(made);
    throw;
  }
  std::optional<std::string> unreadable = view.configError;
  if (!unreadable && batch) unreadable = unreadableConfigFile(prj, cfg);
  if (batch && unreadable) {
    removeMade(made);
    return "configuration " + cfg + " of project " + prj.prjid + " cannot be read: " + *unreadable +
           " (mend the file, or move it away to print with the initial settings)";
  }
  if (opened == SwitchOutcome::Failed && asked) {
    removeMade(made);
    // Why: a folder without its file, or none that a run that only asks
    // may make.
    const fs::path folder = fs::path(prj.srcPath()) / cfg;
    std::error_code ec;
    std::string why = "it could not be made";
    if (fs::is_directory(folder, ec))
      why = "its folder " + folder.string() + " holds no " + std::string(ConfigFileName);
    else if (view.readOnly)
      why = "the project has no such configuration, and an operation that only asks makes none";
    return "cannot open configuration " + cfg + " of project " + prj.prjid + ": " + why;
  }
  if (asked && !existed) {
    std::string source = prj.srcPath("Default");
    bool copied = !source.empty() && markweft::isFile(fs::path(source) / ConfigFileName);
    st.console() << "Configuration " << cfg << " of project " << prj.prjid
                 << (copied ? " made as a copy of Default\n" : " made from the initial settings\n");
  }
  return std::nullopt;
}

// Whether the model knows the setting id: the key table binds it (a radio
// member "r_<group>_<member>" by its group), or the model holds a value
// under it.
bool knownSetting(ViewModel& view, const std::string& wid) {
  std::string group = wid;
  if (wid.starts_with("r_"))
    if (auto second = wid.find('_', 2); second != std::string::npos) group = wid.substr(0, second);
  for (const auto& entry : view.keys().entries())
    if (entry.widget && (*entry.widget == wid || *entry.widget == group)) return true;
  static const SettingValue unset("\x01unset");
  return !(view.get(wid, unset) == unset);
}

// The -b books and -D ids, checked against the book table, the project and
// the settings the model knows.  Answers what is wrong (the run stops), and
// warns on the error output about books the project does not have.
std::optional<std::string> checkBatchSettings(StartState& st, ViewModel& view) {
  const CommandArgs& a = st.args;
  if (a.books) {
    auto files = view.getAllBooks();
    for (const auto& bk : markweft::split(*a.books)) {
      std::string code = markweft::upperAscii(bk);
      if (!bookcodes().contains(code))
        return "-b: " + bk + " is not a book code (use codes such as GEN, MAT or REV, separated by blanks)";
      if (view.project && !files.contains(code))
        st.console() << "Warning: project " << view.project->prjid << " has no book " << code << " (-b)\n";
    }
  }
  for (const auto& [wid, value] : a.define) {
    (void)value;
    if (!knownSetting(view, wid))
      return "-D: " + wid + " is not a setting id (ids look like c_includeillustrations or s_fontsize)";
  }
  return std::nullopt;
}

// The -D settings that the configuration file holds, as its lines: each
// configuration key of the setting's id with the text given.  A text that
// does not suit its setting is left out (applyDefines stops the run naming
// it), as are radio members and ids of no key (applyDefines sets them).
std::vector<std::pair<std::string, std::string>> configLines(ViewModel& view, const CommandArgs& a) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [wid, value] : a.define)
    for (const auto& k : view.keys().entries()) {
      if (!k.widget || *k.widget != wid) continue;
      const ModelInfo* info = ModelMap::table().find(k.key);
      if (!info || !info->saved()) continue;
      try {
        info->configValue(value);
      } catch (const Error&) {
        break;
      }
      lines.emplace_back(k.key, value);
    }
  return lines;
}

// Whether the configuration read took the -D setting `wid` as its own line.
bool readWithConfig(ViewModel& view, const std::string& wid) {
  if (!view.commandSettingsRead) return false;
  for (const auto& [key, text] : view.commandSettings)
    if (const SettingKey* k = view.keys().find(key); k && k->widget == wid) return true;
  return false;
}

// Applies the -D settings the configuration read did not take (all of them
// when no configuration file was read).  The regular font goes first, with
// the fonts that follow from it as the window derives them, so that a bold
// or italic font given as well stays as given.  Answers what is wrong with
// a value that does not suit its setting (the run stops), or no value.
std::optional<std::string> applyDefines(ViewModel& view, const CommandArgs& a) {
  try {
    if (const std::string* regular = a.define.getptr("bl_fontR")) {
      view.set("bl_fontR", *regular);
      view.onFontChanged("bl_fontR");
    }
    for (const auto& [wid, value] : a.define)
      if (wid != "bl_fontR" && !readWithConfig(view, wid)) view.set(wid, value);
  } catch (const InvalidSettingError& e) {
    return std::string("-D: ") + e.what();
  }
  return std::nullopt;
}

// The book scope, the -D settings and the difference PDF; what is wrong
// with a -D value, or no value.
std::optional<std::string> applyBatchSettings(ViewModel& view, const CommandArgs& a) {
  if (a.books) {
    view.set("ecb_booklist", markweft::upperAscii(*a.books));
    view.set("r_book", std::string("multiple"));
  } else if (a.module) {
    view.set("r_book", std::string("module"));
    view.setPathField("moduleFile", Path(*a.module));
  }
  if (auto wrong = applyDefines(view, a)) return wrong;
  if (a.difffile) {
    bool last = *a.difffile == "last";
    view.set("btn_selectDiffPDF", last ? SettingValue() : SettingValue(fs::absolute(*a.difffile).string()));
    view.set("c_onlyDiffs", true);
    if (a.diffpages > 0) view.set("s_diffpages", a.diffpages);
    view.docreatediff = true;
    if (last) view.set("s_keepVersions", std::string("1"));
  }
  return std::nullopt;
}

// Whether the font's file is found among the fonts the font cache lists.
bool installed(const FontRef& font) {
  try {
    TTFont::Ptr tt = font.getTtfont();
    return tt && tt->filename;
  } catch (const std::exception&) {
    return false;  // a file that is missing or damaged
  }
}

// The body font styles with the ids that hold them.
constexpr std::pair<std::string_view, std::string_view> bodyFonts[] = {
    {"regular", "bl_fontR"}, {"bold", "bl_fontB"}, {"italic", "bl_fontI"}, {"bolditalic", "bl_fontBI"}};

// What the user is told about a body font that is not installed.
std::string notInstalled(std::string_view style, std::string_view wid, const FontRef& font, ViewModel& view) {
  return "the " + std::string(style) + " font \"" + font.name + "\" of configuration " +
         view.cfgid.value_or("Default") +
         " is not installed: install it (or add its folder with -f), or choose an installed font with -D \"" +
         std::string(wid) + "=<family>\" or in the configuration";
}

// The regular font, when it is set and not installed.  With --nofontcache
// the system's fonts are not listed, so that nothing can be said.
FontRefPtr regularNotInstalled(ViewModel& view, bool nofontcache) {
  if (nofontcache) return nullptr;
  FontRefPtr font = view.getFont("regular");
  return font && !font->name.empty() && !installed(*font) ? font : nullptr;
}

// Without the installed fonts no font is found: say why the listing failed.
void warnFontListing(StartState& st) {
  auto why = initFontCache(st.args.nofontcache).loadError();
  if (!why) return;
  st.console() << "Warning: cannot list the installed fonts: " << *why;
  if (st.args.testsuite)
    st.console() << " (with --testsuite only the folders ./fonts and ../../../shared/fonts of the current folder "
                    "and the -f folders are searched)";
  st.console() << "\n";
}

// The body fonts of the open configuration that are not installed, each
// said on the error output (not known with --nofontcache).  A print checks
// its regular font itself (printBatch).
void warnMissingFonts(StartState& st, ViewModel& view) {
  if (st.args.nofontcache) return;
  for (const auto& [style, wid] : bodyFonts) {
    if (st.args.print && style == "regular") continue;
    FontRefPtr font = view.getFont(style);
    if (!font || font->name.empty() || installed(*font)) continue;
    st.console() << "Warning: " << notInstalled(style, wid, *font, view) << "\n";
  }
}

// What a print adds to a project that lacks the configuration's folders:
// the folders themselves and the style file that saving writes (empty, or
// a comment alone, when no style was changed).  A print that fails takes
// back those it left empty, so that a project that had none is left as it
// was found.
class EmptyLeftovers {
  // Nothing but blank and comment lines ("# This file left intentionally blank").
  static bool holdsNoStyle(const fs::path& sty) {
    std::string text;
    try {
      text = markweft::readFileBytes(sty.string());
    } catch (const std::exception&) {
      return false;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::string t = markweft::strip(line);
      if (!t.empty() && t[0] != '#') return false;
    }
    return true;
  }

 public:
  EmptyLeftovers(const Project& prj, const std::string& cfgid) {
    // A configuration the project does not know yet gets its folder in the
    // shared folder when it is first saved.
    const std::string known = prj.srcPath(cfgid);
    const fs::path cfg = known.empty() ? fs::path(prj.srcPath()) / cfgid : fs::path(known);
    const fs::path print = prj.printPath(cfgid);
    std::error_code ec;
    for (const fs::path& dir : {cfg, print})
      for (fs::path d = dir; !d.empty() && d != prj.path && d.has_relative_path() && d != d.parent_path();
           d = d.parent_path())
        if (!fs::exists(d, ec)) dirs_.push_back(d);
    if (!cfg.empty() && !fs::exists(cfg / "vellumix.sty", ec)) sty_ = cfg / "vellumix.sty";
    // Deepest first, so that a folder is empty by the time it is tried.
    std::sort(dirs_.begin(), dirs_.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    dirs_.erase(std::unique(dirs_.begin(), dirs_.end()), dirs_.end());
  }
  void takeBack() const {
    std::error_code ec;
    if (!sty_.empty() && fs::is_regular_file(sty_, ec) && holdsNoStyle(sty_)) fs::remove(sty_, ec);
    for (const fs::path& d : dirs_)
      if (fs::is_directory(d, ec) && fs::is_empty(d, ec)) fs::remove(d, ec);
  }

 private:
  std::vector<fs::path> dirs_;
  fs::path sty_;
};

// What a print says before it starts: the books it prints and, when the
// project holds more, the others and how to print them ("Printing RUT (one
// book; the project also has JON PHM: -b or bookscope = multiple)").  A
// module is named by its file.  Nothing when the scope yields no book (the
// job says why).
std::optional<std::string> printingMessage(ViewModel& view) {
  std::vector<std::string> books = view.getBooks({.files = true}).value_or(std::vector<std::string>{});
  if (books.empty()) return std::nullopt;
  std::vector<std::string> shown, others;
  for (const std::string& bk : books) shown.push_back(fs::path(bk).filename().string());
  for (const auto& [code, src] : view.getAllBooks())
    if (code != "MOD" && std::find(books.begin(), books.end(), code) == books.end()) others.push_back(code);
  // In the canon's order, whatever order the folder lists the files in.
  std::stable_sort(others.begin(), others.end(),
                   [](const std::string& a, const std::string& b) { return allbkPosition(a) < allbkPosition(b); });
  std::string text = "Printing " + markweft::join(shown, " ");
  if (others.empty()) return text;
  const std::string count = books.size() == 1 ? "one book" : std::to_string(books.size()) + " books";
  return text + " (" + count + "; the project also has " + markweft::join(others, " ") +
         ": -b or bookscope = multiple)";
}

// Saves and prints; the result code.
int printBatch(StartState& st, ViewModel& view) {
  std::ostream& out = st.console();
  if (!view.project) {
    out << "Not printed: no project is open (name one: vellumix -P -p <projects folder> <project>)\n";
    return exitcode::Failure;
  }
  if (FontRefPtr font = regularNotInstalled(view, st.args.nofontcache)) {
    out << "Not printed: " << notInstalled("regular", "bl_fontR", *font, view) << "\n";
    return exitcode::Failure;
  }
  try {
    if (auto printing = printingMessage(view)) out << *printing << "\n";
    view.savePics();
    // (a print with -D keeps the configuration's files as they were: what
    // those settings change in the styles reaches the job through its TeX
    // file)
    if (view.commandSettings.empty()) view.saveStyles();
    auto run = st.printCallback()(view, {.noview = true, .nothreads = true});
    if (!run || run->outcome.kind == JobOutcome::Kind::LockHeld) {
      out << "Not printed: another print job is running\n";
      return exitcode::Failure;
    }
    if (run->outcome.kind == JobOutcome::Kind::StoppedEarly) {
      // (A run a signal stopped says so at its end.)
      if (!stopSignal()) out << "Not printed: the print job stopped before typesetting\n";
      return run->job->res ? run->job->res : exitcode::Failure;
    }
    return run->job->wait();
  } catch (const std::exception& e) {
    out << "Not printed: " << userMessage(e) << "\n";
    return exitcode::Failure;
  }
}

// An operation's answer as a script reads it: booleans as "true" and
// "false", lists one item a line, no value as nothing.
void printAnswer(std::ostream& out, const SettingValue& v) {
  if (v.isNone()) return;
  if (const bool* b = v.boolean()) {
    out << (*b ? "true" : "false") << "\n";
  } else if (const SettingList* l = v.list()) {
    for (const auto& item : *l) out << item << "\n";
  } else {
    out << settingText(v) << "\n";
  }
}

}  // namespace

void printActions(std::ostream& out) {
  const ViewModel::ActionTable& actions = ViewModel::modelActions();
  out << "Operations for vellumix -A <operation> -p <projects folder> <project> [-c <configuration>]\n"
      << "(those marked * write into the project):\n";
  std::size_t width = 0;
  for (const auto& [name, entry] : actions) width = std::max(width, name.size());
  for (const auto& [name, entry] : actions)
    out << (entry.writes ? "* " : "  ") << name << std::string(width - name.size() + 2, ' ') << entry.help << "\n";
}

bool onlyAsks(const CommandArgs& args, bool retview) {
  if (!args.action || args.print || retview) return false;
  const ViewModel::ActionTable& actions = ViewModel::modelActions();
  auto it = actions.find(*args.action);
  return it == actions.end() || !it->second.writes;
}

namespace {

// The operation named by -A; its result is printed.
int actionBatch(StartState& st, ViewModel& view) {
  try {
    SettingValue result = view.runAction(*st.args.action);
    printAnswer(st.results(), result);
    return exitcode::Success;
  } catch (const std::exception& e) {
    st.console() << "Action " << *st.args.action << " failed: " << userMessage(e) << "\n";
    return exitcode::Failure;
  }
}

// A window's model after set-up: offline when asked, then the chosen
// project opened (a failure reported on the console) or the window's
// fallback project.
void openInWindow(StartState& st, ViewModel& view, WindowFrontEnd& window, bool nointernet) {
  if (nointernet) {
    view.set("c_noInternet", true);
    window.setNoInternet(view);
  }
  if (st.project) {
    if (auto why = openProject(st, view, false)) st.console() << *why << "\n";
  } else {
    window.setFallbackProject(view);
  }
}

int finish(StartState& st, int code) {
  st.results() << "res=" << code << "\n";
  return code;
}

}  // namespace

MainResult runBatch(StartState& st) {
  const MainHooks& hooks = *st.hooks;
  const CommandArgs& a = st.args;
  // A print that fails leaves the project's folders as it found them.
  std::optional<EmptyLeftovers> leftovers;
  if (a.print && !hooks.retview && st.project) leftovers.emplace(*st.project, a.config.value_or("Default"));
  auto finish = [&](StartState& state, int code) {
    if (code != exitcode::Success && leftovers) leftovers->takeBack();
    return vellumix::finish(state, code);
  };
  std::ostream& out = st.console();
  std::shared_ptr<ViewModel> view =
      hooks.viewClass ? hooks.viewClass(st)
                      : std::make_shared<ViewModel>(st.prjTree, st.userconfig, st.macrosdir, st.sharedArgs(), hooks.parts());
  view->setConsole(out);
  view->readOnly = hooks.readOnly || onlyAsks(a, hooks.retview);
  view->setup_ini();
  if (st.projectMissing) {
    out << "Stopped: the project was not found\n";
    return {finish(st, exitcode::Failure), nullptr};
  }
  // Made at start-up already, so that fonts looked up while the
  // configuration opens use the cache this run asks for; it is waited for
  // below.
  initFontCache(a.nofontcache);
  // The -D settings that are configuration lines are read with the
  // configuration, as if the file held them.
  view->commandSettings = configLines(*view, a);
  if (st.project) {
    try {
      if (auto why = openProject(st, *view, true)) {
        out << "Stopped: " << *why << "\n";
        return {finish(st, exitcode::Failure), nullptr};
      }
    } catch (const std::exception& e) {
      out << "Stopped: cannot open project " << st.project->prjid << ": " << userMessage(e) << "\n";
      return {finish(st, exitcode::Failure), nullptr};
    }
  }
  initFontCache(a.nofontcache).wait();
  warnFontListing(st);
  if (auto wrong = checkBatchSettings(st, *view)) {
    out << "Stopped: " << *wrong << "\n";
    return {finish(st, exitcode::Failure), nullptr};
  }
  if (auto wrong = applyBatchSettings(*view, a)) {
    out << "Stopped: " << *wrong << "\n";
    return {finish(st, exitcode::Failure), nullptr};
  }
  if (view->project) warnMissingFonts(st, *view);
  if (hooks.retview) return {exitcode::Success, view};
  int code = exitcode::Success;
  if (a.print) code = printBatch(st, *view);
  if (a.action) {
    int acted = actionBatch(st, *view);
    if (code == exitcode::Success) code = acted;
  }
  if (int sig = stopSignal()) {
    out << stoppedMessage(sig) << "\n";
    code = signalExitCode(sig);
  }
  // The font list was waited for above; the print's job and the view model
  // go with this scope.
  const bool settled = a.print && !a.action;
  return {finish(st, code), nullptr, settled};
}

int runWindow(StartState& st) {
  std::ostream& out = st.console();
  const MainHooks& hooks = *st.hooks;
  if (!hooks.window) {
    out << "The window is not built yet: print with -P, or run an operation with -A\n";
    return exitcode::Failure;
  }
  WindowFrontEnd& window = *hooks.window;
  if (!window.startToolkit(st)) {
    out << HeadlessMessage << "\n";
    return exitcode::Failure;
  }
  const CommandArgs& a = st.args;
  std::optional<std::string> startLang = st.lang;
  PrintCallback doit = st.printCallback();
  std::shared_ptr<ViewModel> view;
  for (bool first = true;; first = false) {
    view = window.makeView(st, startLang.value_or("en"));
    view->setConsole(out);
    if (first && a.port) {
      try {
        LinkOptions link = hooks.link;
        link.tokenDir = st.userconfigDir;
        LinkEnd end = make_server(*view, "127.0.0.1", *a.port, link);
        if (!end.isServer()) {
          nlohmann::json params = nlohmann::json::array();
          params.push_back(a.pid ? nlohmann::json(*a.pid) : nlohmann::json(nullptr));
          params.push_back(a.config.value_or("Default"));
          end.client->transmit({{"verb", "project"}, {"params", params}});
          return exitcode::Success;  // the running window opens it; the user settings stay as they are
        }
        window.keepServer(*view, std::move(end.server));
      } catch (const std::exception& e) {
        out << "The single-instance link is not available: " << e.what() << "\n";
      }
    }
    if (!view->setup_ini()) {
      out << "Failed to open project directory\n";
      return exitcode::Failure;
    }
    openInWindow(st, *view, window, a.nointernet);
    // The window opens its project when it starts: the -D settings go on
    // top of the configuration it reads then.
    window.whenOpened(*view, [v = view.get(), &a, &out] {
      if (auto wrong = applyDefines(*v, a)) out << *wrong << "\n";
    });
    window.run(*view, doit);
    std::string endLang = window.language(*view);
    if (startLang && endLang == *startLang) break;
    if (!st.userconfig->has_section("init")) st.userconfig->add_section("init");
    st.userconfig->set("init", "lang", endLang + ".UTF-8");
    // Without a start language the window spoke "en": a switch to another
    // language rebuilds it, it does not end the program.
    if (!startLang && endLang == "en") break;
    startLang = endLang;
    out << "Interface language: " << endLang << "\n";
    if (view->project) {
      st.project = view->project;
      st.args.pid = view->project->prjid;
      st.args.config = view->cfgid;
    }
  }
  writeUserSettings(st, *view);
  return exitcode::Success;
}

int runtest(StartState& st) {
  std::ostream& out = st.console();
  const MainHooks& hooks = *st.hooks;
  st.args.quiet = true;
  if (!hooks.window) {
    out << "Test mode needs the window, which is not built yet\n";
    return exitcode::Failure;
  }
  // A replay overwrites the recorded settings files in the projects it
  // finds: only in trees named for it, never in the user's own projects.
  if (st.saveTrees) {
    out << "Test mode writes the recorded settings into the projects: name their project trees with -p\n";
    return exitcode::Failure;
  }
  std::optional<TestDisplay> display =
      st.args.testwithgui ? std::nullopt : startTestDisplay(hooks.env, out);
  if (!st.args.testwithgui) {
    if (!display) return exitcode::Failure;
    st.toolkitEnv.emplace_back("GDK_BACKEND", "broadway");
    st.toolkitEnv.emplace_back("BROADWAY_DISPLAY", display->display());
  }
  WindowFrontEnd& window = *hooks.window;
  if (!window.startToolkit(st)) {
    out << HeadlessMessage << "\n";
    return exitcode::Failure;
  }
  auto view = window.makeView(st, st.lang.value_or("en"));
  view->setConsole(out);
  view->setup_ini();
  openInWindow(st, *view, window, st.args.nointernet);
  std::vector<std::pair<std::string, std::vector<std::string>>> diffs;
  try {
    diffs = window.runTest(*view, *st.args.test, st.args.testwithgui, st.printCallback());
  } catch (const std::exception& e) {
    out << "Test not run: " << userMessage(e) << "\n";
    return exitcode::Failure;
  }
  bool differs = false;
  for (const auto& [name, lines] : diffs) {
    if (lines.empty()) continue;
    differs = true;
    out << name << ": " << markweft::join(lines, "\n    ") << "\n";
  }
  // Differences are a failed test.
  return differs ? exitcode::Failure : exitcode::Success;
}

}  // namespace vellumix
