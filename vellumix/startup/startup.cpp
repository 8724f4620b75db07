// Start-up, in the order the steps must keep: the command line before
// logging (-l), logging before anything logs, fonts.conf before any font
// program runs, the user settings before the trees they remember, the trees
// before the positional argument (whose path may replace the first tree),
// and the archive unpacked before the project list is built.  The modes are
// in startup_modes.cpp, the pieces of start-up that stand alone in
// startup_pieces.cpp.
#include "vellumix/startup/startup.h"

#include <iostream>
#include <sstream>

#include <unicode/uloc.h>

#include "markweft/cmdline.h"
#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_hostdir.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"
#include "vellumix/startup/logconfig.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix"); }

bool listed(const std::vector<std::string>& trees, const std::string& t) {
  return std::find(trees.begin(), trees.end(), t) != trees.end();
}

// "/a/b/" as "/a/b", "C:\x" as "C:/x", a relative path made absolute.
std::string normalTree(const std::string& t) {
  std::string s = fs::absolute(t).lexically_normal().string();
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Whether the positional argument is a path rather than a project id.
bool isPathArgument(const std::string& arg) {
  return arg == "." || arg == ".." || arg.find_first_of("/\\") != std::string::npos ||
         markweft::lowerAscii(arg).ends_with(".cfg");
}

// A language code as the interface takes it: a language the platform knows
// ("en", "fr", "swh"), optionally with a region ("pt_BR", "pt-BR") and an
// encoding or modifier ("en_US.UTF-8").
bool isLanguageCode(const std::string& code) {
  std::string base = code.substr(0, code.find_first_of(".@"));
  std::replace(base.begin(), base.end(), '-', '_');
  auto parts = markweft::split(base, "_");
  if (parts.empty() || parts.size() > 2) return false;
  auto letters = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  };
  if (parts[0].size() < 2 || parts[0].size() > 3 || !letters(parts[0])) return false;
  if (std::string(uloc_getISO3Language(markweft::lowerAscii(parts[0]).c_str())).empty()) return false;
  if (parts.size() == 2) {
    const std::string& region = parts[1];
    bool digits = region.size() == 3 && std::all_of(region.begin(), region.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits && (region.size() != 2 || !letters(region))) return false;
    if (!digits && std::string(uloc_getISO3Country(("und_" + markweft::upperAscii(region)).c_str())).empty()) return false;
  }
  return true;
}

std::string orNone(const std::optional<std::string>& v) { return v ? *v : "None"; }

class Startup {
 public:
  Startup(const std::vector<std::string>& argv, const MainHooks& hooks) : argv_(argv), hooks_(hooks) {
    st_.hooks = &hooks_;
    st_.out = hooks.out ? hooks.out : &std::cout;
    st_.msg = hooks.err ? hooks.err : &std::cerr;
  }

  MainResult run() {
    if (auto code = parse()) return {*code, nullptr};
    if (st_.args.action == "help") {
      printActions(st_.results());
      return {exitcode::Success, nullptr};
    }
    setupLogging();
    MW_INFO(logger(), std::string("git sha: ") + GitVersionStr);
    MW_DEBUG(logger(), st_.args.str());
    writeFontsConf();
    // A run without a window lists the installed fonts on a worker from
    // here on (fc-list reads the fonts.conf just written) and waits for the
    // list only once its project is open.
    if (!st_.args.test && (st_.args.print || st_.args.action || hooks_.retview)) initFontCache(st_.args.nofontcache);
    if (st_.args.projects.empty()) {
      if (auto env = hooks_.env("VELLUMIX_PROJECTSDIR"); env && !env->empty()) st_.args.projects.push_back(*env);
      st_.saveTrees = true;
    }
    readUserSettings();
    if (auto code = treeOfPositionalPath()) return {*code, nullptr};
    if (auto code = hostTrees()) return {*code, nullptr};
    st_.lang = st_.args.lang ? st_.args.lang : getnsetlang(*st_.userconfig, hooks_.env("LANG"));
    if (!st_.args.nox11) st_.toolkitEnv.emplace_back("GDK_BACKEND", "x11");
    if (auto code = askForTrees()) return {*code, nullptr};
    if (auto code = positional()) return {*code, nullptr};
    st_.args.directory = fs::absolute(st_.args.directory.value_or(fs::current_path().string())).string();
    MW_DEBUG(logger(), "Temporary files folder: " + *st_.args.directory);
    macroFolders();
    addFontFolders();
    if (auto code = unpack()) return {*code, nullptr};
    findProject();
    if (st_.args.test) return {runtest(st_), nullptr};
    if (st_.args.print || st_.args.action || hooks_.retview) return runBatch(st_);
    return {runWindow(st_), nullptr};
  }

 private:
  // Where messages go (results go to st_.results()).
  std::ostream& out() { return *st_.msg; }

  // The options, from the argument line and the command line.
  std::optional<int> parse() {
    auto parser = commandLineParser({.argsfn = hooks_.argsfn});
    std::optional<std::string> line = hooks_.argsline ? hooks_.argsline : hooks_.env("VELLUMIX_OPTS");
    try {
      ParsedCommandLine parsed = parseCommandLine(parser, line, argv_);
      if (parsed.help) {
        st_.results() << *parsed.help;
        return exitcode::Success;
      }
      if (parsed.version) {
        st_.results() << parser.versionText();
        return exitcode::Success;
      }
      st_.args = std::move(parsed.args);
      checkValues(st_.args);
    } catch (const markweft::ArgumentError& e) {
      out() << parser.errorText(e);
      return exitcode::Usage;
    }
    st_.userconfigDir = userConfigDir(hooks_.env);
    return std::nullopt;
  }

  // The logging configuration file wins over -l.
  void setupLogging() {
    fs::path cfg = st_.userconfigDir / LoggingConfigName;
    std::error_code ec;
    try {
      if (fs::is_regular_file(cfg, ec))
        configureLoggingFromFile(cfg);
      else
        configureLoggingFromArgs(st_.args.logging, st_.args.logfile);
    } catch (const std::exception& e) {
      out() << "Exception " << e.what() << "\n";
    }
  }

  // The private fonts.conf, for this process's font programs.
  void writeFontsConf() {
    try {
      std::string file = writefontsconf({.extras = st_.args.fontpath,
                                         .testsuite = st_.args.testsuite,
                                         .confdir = st_.userconfigDir});
      putenv("FONTCONFIG_FILE", file);
      st_.toolkitEnv.emplace_back("FONTCONFIG_FILE", file);
    } catch (const std::exception& e) {
      MW_WARNING(logger(), std::string("Cannot write fonts.conf: ") + e.what());
    }
  }

  // The user settings file, and the project and trees it remembers.
  void readUserSettings() {
    fs::path file = st_.userconfigDir / UserSettingsName;
    std::error_code ec;
    st_.userconfig = std::make_shared<IniDocument>();
    if (!(st_.args.extras & extrasbits::NoUserSettings) && fs::is_regular_file(file, ec)) {
      try {
        *st_.userconfig = IniDocument::read(file);
        st_.userconfigRead = true;
      } catch (const std::exception& e) {
        out() << "Cannot read the user settings: " << e.what() << "\n";
      }
    }
    if (!st_.userconfigRead) {
      fs::create_directories(st_.userconfigDir, ec);
      *st_.userconfig = IniDocument();
      st_.userconfig->add_section("init");
      st_.userconfig->add_section("projects");
      return;
    }
    IniDocument& uc = *st_.userconfig;
    CommandArgs& a = st_.args;
    if (!a.pid) {
      a.pid = uc.get("init", "project");
      if (!a.config) a.config = uc.get("init", "config");
    } else if (!a.config) {
      a.config = uc.get("projects", *a.pid);
    }
    if (a.projects.empty()) {
      if (auto lumora = uc.get("init", "lumora"); lumora && markweft::isDir(*lumora)) {
        out() << "Adding " << *lumora << "\n";
        a.projects.push_back(*lumora);
      }
    }
    if (a.projects.empty()) {
      for (const auto& d : userProjectDirs(uc))
        if (markweft::isDir(d) && !listed(a.projects, d)) {
          out() << "Adding " << d << "\n";
          a.projects.push_back(d);
        }
    }
  }

  // The host's projects folder; trees that were given must exist.
  std::optional<int> hostTrees() {
    CommandArgs& a = st_.args;
    if (a.projects.empty()) {
      std::optional<std::string> host;
      try {
        host = get_lmosettings(HostEnv::withHome(homeDir(hooks_.env)));
      } catch (const std::exception& e) {
        MW_WARNING(logger(), std::string("Cannot look for the host's projects folder: ") + e.what());
      }
      if (host && !host->empty()) {
        out() << "Adding " << *host << "\n";
        a.projects.push_back(*host);
      }
    } else if (std::none_of(a.projects.begin(), a.projects.end(), [](const std::string& t) { return markweft::isDir(t); })) {
      out() << (a.projects.size() == 1 ? "The projects folder " : "None of the projects folders ")
            << markweft::join(a.projects, ", ") << (a.projects.size() == 1 ? " does not exist" : " exists")
            << ". Quitting\n";
      return exitcode::Failure;
    }
    return std::nullopt;
  }

  // Without a tree (or with -z 8) the window asks; a run without a
  // window cannot.  Then the trees take their normal form and replace
  // [projectdirs].
  std::optional<int> askForTrees() {
    CommandArgs& a = st_.args;
    bool ask = (a.extras & extrasbits::AskProjectsFolder) || a.projects.empty();
    if (ask) {
      bool batch = a.print || a.action || hooks_.retview || a.test;
      if (batch || !hooks_.window) {
        if (a.projects.empty())
          out() << "No project tree: give one with -p or VELLUMIX_PROJECTSDIR. Quitting\n";
        else
          out() << "Asking for the projects folder (-z 8) needs the window. Quitting\n";
        return exitcode::Failure;
      }
      auto dir = hooks_.window->getLMODir();
      if (!dir) return exitcode::Failure;
      a.projects = {*dir};
    }
    for (auto& t : a.projects) t = normalTree(t);
    IniDocument& uc = *st_.userconfig;
    uc.remove_section("projectdirs");
    uc.add_section("projectdirs");
    for (std::size_t i = 0; i < a.projects.size(); ++i) uc.set("projectdirs", std::to_string(i + 1), a.projects[i]);
    return std::nullopt;
  }

  // A positional path to a project folder or a vellumix.cfg names its tree
  // when no tree was given: the path is all a user needs to name.
  std::optional<int> treeOfPositionalPath() {
    CommandArgs& a = st_.args;
    if (!a.pid || a.zip || !isPathArgument(*a.pid) || markweft::lowerAscii(*a.pid).ends_with(".zip"))
      return std::nullopt;
    // Relative to the caller's folder.
    a.pid = fs::absolute(*a.pid).string();
    if (!a.projects.empty()) return std::nullopt;
    if (auto tree = treeOfPath(*a.pid); tree && markweft::isDir(*tree)) {
      a.projects.push_back(tree->string());
      return std::nullopt;
    }
    sayNoProject(*a.pid);
    return exitcode::Failure;
  }

  // The projects folder of a path into a project: the folder above the one
  // that holds "shared/vellumix", else above the folder the path names.
  static std::optional<fs::path> treeOfPath(const std::string& arg) {
    fs::path p = fs::absolute(arg).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    std::vector<fs::path> comps(p.begin(), p.end());
    for (std::size_t i = comps.size(); i-- > 2;)
      if (markweft::lowerAscii(comps[i].string()) == "vellumix" && comps[i - 1] == "shared") {
        fs::path project;
        for (std::size_t k = 0; k + 1 < i; ++k) project /= comps[k];
        return project.parent_path();
      }
    if (markweft::isDir(p)) return p.parent_path();
    return std::nullopt;
  }

  void sayNoProject(const std::string& arg) {
    out() << arg << " names no project: give a project folder (one that holds the host's Settings.xml or "
          << "book files), a project's configuration file (<project>/shared/vellumix/<configuration>/"
          << "vellumix.cfg) or a project id with -p <projects folder>\n";
  }

  // The positional argument.  A path that names no project stops the run.
  std::optional<int> positional() {
    CommandArgs& a = st_.args;
    if (a.zip) st_.archive = fs::absolute(*a.zip);
    if (!a.pid) return std::nullopt;
    std::optional<std::string> first = a.projects.empty() ? std::nullopt : std::optional(a.projects.front());
    PositionalTarget t = decodePositional(*a.pid, a.zip.has_value(), first, a.config, out());
    if (!t.pid && !t.archive) {
      sayNoProject(*a.pid);
      return exitcode::Failure;
    }
    a.pid = t.pid;
    a.config = t.config;
    if (t.archive) st_.archive = fs::absolute(*t.archive);
    if (t.firstTree) {
      if (a.projects.empty())
        a.projects.push_back(*t.firstTree);
      else
        a.projects.front() = *t.firstTree;
    }
    return std::nullopt;
  }

  // Values the parser takes as text but that must name something: a logging
  // level (-l), a language code (-L) and the folders of -m and -f.
  static void checkValues(const CommandArgs& a) {
    auto folder = [](std::string_view option, const std::string& path) {
      if (!markweft::isDir(path))
        throw markweft::ArgumentError("argument " + std::string(option) + ": no such folder '" + path + "'");
    };
    if (a.macros) folder("-m/--macros", *a.macros);
    for (const auto& f : a.fontpath) folder("-f/--fontpath", f);
    if (a.logging && !markweft::parseInteger(*a.logging) && !markweft::levelFromName(*a.logging))
      throw markweft::ArgumentError("argument -l/--logging: invalid level '" + *a.logging +
                                    "' (give DEBUG, INFO, WARN, ERROR, CRITICAL or a number)");
    if (a.lang && !isLanguageCode(*a.lang))
      throw markweft::ArgumentError("argument -L/--lang: unknown language code '" + *a.lang +
                                    "' (give one such as en, fr or pt_BR)");
  }

  // The program's code folder and the macro package folder.
  void macroFolders() {
    st_.scriptsdir = pycodedir();
    std::error_code ec;
    if (st_.args.macros) {
      st_.macrosdir = fs::absolute(*st_.args.macros);
    } else {
      st_.macrosdir = st_.scriptsdir / "quillset";
      if (!fs::exists(st_.macrosdir, ec) && fs::exists("/usr/share/quillset", ec)) {
        st_.scriptsdir = "/usr/share/quillset";
        st_.macrosdir = "/usr/share/quillset/texmacros";
      }
    }
  }

  // Font folders of -f that exist join the font cache.
  void addFontFolders() {
    for (const auto& f : st_.args.fontpath)
      if (markweft::isDir(f)) {
        for (const auto& problem : cachepath(f, st_.args.nofontcache)) MW_WARNING(logger(), problem);
      }
  }

  // A publication archive is unpacked into the first tree.
  std::optional<int> unpack() {
    if (!st_.archive) return std::nullopt;
    const CommandArgs& a = st_.args;
    MW_DEBUG(logger(), "args.projects=" + markweft::listRepr(a.projects));
    MW_DEBUG(logger(), "args.pid=" + orNone(a.pid));
    MW_DEBUG(logger(), "args.config=" + orNone(a.config));
    if (!unpackArchive(*st_.archive, a.projects.front(), out())) return exitcode::Failure;
    return std::nullopt;
  }

  // The project list, and the project and configuration in it.
  void findProject() {
    CommandArgs& a = st_.args;
    st_.prjTree = std::make_shared<ProjectList>();
    // The scan writes nothing into the projects: a GUID made for a folder is
    // saved only when that project is printed (PrintCallback).
    st_.prjTree->saveGuids = false;
    for (const auto& t : a.projects) {
      MW_INFO(logger(), "Adding project tree: " + t);
      try {
        st_.prjTree->addTreedir(t);
      } catch (const std::exception& e) {
        out() << "Cannot read the project tree " << t << ": " << e.what() << "\n";
      }
    }
    if (!a.pid) return;
    st_.project = st_.prjTree->findProject(a.pid);
    if (!st_.project) {
      for (const auto& t : a.projects)
        if (markweft::isDir(fs::path(t) / *a.pid)) {
          std::error_code ec;
          if (fs::exists(fs::symlink_status(fs::path(t) / *a.pid / "Settings.xml", ec)))
            out() << (fs::path(t) / *a.pid).string() << " cannot be opened: its Settings.xml cannot be read "
                  << "(said above); mend or remove it\n";
          else
            out() << (fs::path(t) / *a.pid).string() << " is not a project folder: it holds neither the host's "
                  << "Settings.xml nor any book file (*.SFM, *.usfm); put the project's books there\n";
          st_.projectMissing = true;
          return;
        }
      out() << "Can't find project " << *a.pid << " in " << markweft::join(a.projects, ", ") << "\n";
      st_.projectMissing = true;
      return;
    }
    // A batch run makes a configuration the project lacks (and says so);
    // the window opens the project's "Default" instead, and says so.
    bool batch = a.print || a.action || hooks_.retview;
    if (a.config && !st_.project->configs.contains(*a.config) && !batch) {
      out() << "Project " << *a.pid << " has no configuration " << *a.config << ": opening Default\n";
      a.config.reset();
    }
  }

  const std::vector<std::string>& argv_;
  const MainHooks& hooks_;
  StartState st_;
};

}  // namespace

PrintCallback StartState::printCallback() const {
  return PrintCallback(scriptsdir, macrosdir, sharedArgs(), hooks ? hooks->doitfn : JobFactory());
}

MainResult main(const std::vector<std::string>& argv, const MainHooks& hooks) {
  return Startup(argv, hooks).run();
}

}  // namespace vellumix
