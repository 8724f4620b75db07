// Start-up, in the order the steps must keep: the command line before
// logging (-l), logging before anything logs, fonts.conf before any font
// program runs, the user settings before the trees they remember, the trees
// before the positional argument (whose path may replace the first tree),
// and the archive unpacked before the project list is built.  The modes are
// in startup_modes.cpp, the pieces of start-up that stand alone in
// startup_pieces.cpp.
#include "vellumix/app/startup.h"

#include <iostream>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/app/ini.h"
#include "vellumix/app/logconfig.h"
#include "vellumix/app/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_hostdir.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix"); }

bool isDir(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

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

std::string orNone(const std::optional<std::string>& v) { return v ? *v : "None"; }

class Startup {
 public:
  Startup(const std::vector<std::string>& argv, const MainHooks& hooks) : argv_(argv), hooks_(hooks) {
    st_.hooks = &hooks_;
    st_.out = hooks.out ? hooks.out : &std::cout;
  }

  MainResult run() {
    if (auto code = parse()) return {*code, nullptr};
    setupLogging();
    MW_INFO(logger(), std::string("git sha: ") + GitVersionStr);
    MW_DEBUG(logger(), st_.args.str());
    writeFontsConf();
    if (st_.args.projects.empty()) {
      if (auto env = hooks_.env("VELLUMIX_PROJECTSDIR"); env && !env->empty()) st_.args.projects.push_back(*env);
      st_.saveTrees = true;
    }
    readUserSettings();
    if (auto code = hostTrees()) return {*code, nullptr};
    st_.lang = st_.args.lang ? st_.args.lang : getnsetlang(*st_.userconfig, hooks_.env("LANG"));
    if (!st_.args.nox11) st_.toolkitEnv.emplace_back("GDK_BACKEND", "x11");
    if (auto code = askForTrees()) return {*code, nullptr};
    positional();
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
  std::ostream& out() { return *st_.out; }

  // The options, from the argument line and the command line.
  std::optional<int> parse() {
    auto parser = commandLineParser({.argsfn = hooks_.argsfn});
    std::optional<std::string> line = hooks_.argsline ? hooks_.argsline : hooks_.env("VELLUMIX_OPTS");
    try {
      ParsedCommandLine parsed = parseCommandLine(parser, line, argv_);
      if (parsed.help) {
        out() << *parsed.help;
        return exitcode::Success;
      }
      st_.args = std::move(parsed.args);
    } catch (const markweft::ArgumentError& e) {
      (hooks_.err ? *hooks_.err : std::cerr) << parser.errorText(e);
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
      if (auto lumora = uc.get("init", "lumora"); lumora && isDir(*lumora)) {
        out() << "Adding " << *lumora << "\n";
        a.projects.push_back(*lumora);
      }
    }
    if (a.projects.empty()) {
      for (const auto& d : userProjectDirs(uc))
        if (isDir(d) && !listed(a.projects, d)) {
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
    } else if (std::none_of(a.projects.begin(), a.projects.end(), isDir)) {
      out() << "Projects directories do not exist in " << markweft::listRepr(a.projects) << ". Quitting\n";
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

  // The positional argument.
  void positional() {
    CommandArgs& a = st_.args;
    if (a.zip) st_.archive = fs::absolute(*a.zip);
    if (!a.pid) return;
    std::optional<std::string> first = a.projects.empty() ? std::nullopt : std::optional(a.projects.front());
    PositionalTarget t = decodePositional(*a.pid, a.zip.has_value(), first, a.config, out());
    a.pid = t.pid;
    a.config = t.config;
    if (t.archive) st_.archive = fs::absolute(*t.archive);
    if (t.firstTree) {
      if (a.projects.empty())
        a.projects.push_back(*t.firstTree);
      else
        a.projects.front() = *t.firstTree;
    }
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
      if (isDir(f)) {
        for (const auto& problem : cachepath(f, st_.args.nofontcache)) MW_WARNING(logger(), problem);
      }
  }

  // A publication archive is unpacked into the first tree.
  std::optional<int> unpack() {
    if (!st_.archive) return std::nullopt;
    const CommandArgs& a = st_.args;
    out() << "args.projects=" << markweft::listRepr(a.projects) << "\n";
    out() << "args.pid=" << orNone(a.pid) << "\n";
    out() << "args.config=" << orNone(a.config) << "\n";
    if (!unpackArchive(*st_.archive, a.projects.front(), out())) return exitcode::Failure;
    return std::nullopt;
  }

  // The project list, and the project and configuration in it.
  void findProject() {
    CommandArgs& a = st_.args;
    st_.prjTree = std::make_shared<ProjectList>();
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
      out() << "Can't find project " << *a.pid << " in " << markweft::listRepr(a.projects) << "\n";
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
