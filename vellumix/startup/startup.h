// Start-up (vellumix/startup/): the command line, batch runs, the single-instance link, signals.
//
// The program's entry: `main` reads the command line, sets up logging and
// fonts, reads the user settings file, chooses the project trees and the
// project, and then runs one of three modes: a replayed GUI test (-t), a
// batch run without a window (-P, -A, or a caller that asks for the model
// back), or the window.  It also makes the print callback through which
// every print goes, and at the end of a window run writes the user settings.
//
// Batch runs never make a GTK object and need no display.  The window and
// the GUI test replayer belong to the window's subsystem, which hands them
// in as a WindowFrontEnd; a build without one says so and ends with
// exitcode::Failure.
//
// Results (the help and version texts, an operation's answer, "res=<code>")
// go to MainHooks::out (the standard output); every message of start-up and
// of the model goes to MainHooks::err (the error output), so that a script
// can read the results alone.  The environment is read through
// MainHooks::env, so tests pass their own folders.  `main` runs on the program's main thread; it changes process-wide
// state (logging, the interface language) and must not run twice at once.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/cmdline.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/project.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/startup/ipcserver.h"

namespace markweft {
class Logger;
}

namespace vellumix {

class IniDocument;
class ViewModel;

// How the program ends.
namespace exitcode {
inline constexpr int Success = 0;
// Start-up failed, or a batch run did not do its work (no project, project
// or configuration not found, the job lock held, printing not available, a
// failed action).  A print that ran ends with the job's result code.
inline constexpr int Failure = 1;
// The command line does not fit the options.
inline constexpr int Usage = 2;
}  // namespace exitcode

// What a start that wants the window says when no display can be opened.
inline constexpr std::string_view HeadlessMessage =
    "Vellumix is in an environment where it can only run headless. Make sure -P is in the command line options";

// The user settings file in the per-user configuration folder.
inline constexpr std::string_view UserSettingsName = "vellumix_user.cfg";

// ---- the print callback ----

struct DoitOptions {
  int maxruns = 0;  // above 0: the job's XeTeX passes for this call (the command line's -R)
  bool noview = false;     // do not show the finished PDF
  bool noaction = false;   // prepare the job without running XeTeX
  bool nothreads = false;  // run the job on the calling thread
  std::optional<int> forcedlooseness = std::nullopt;
};

// Makes the print job of a model (ViewParts::printJob has the same form).
using JobFactory = std::function<std::unique_ptr<PrintJob>(ViewModel& printer, const PrintJobSpec& spec)>;

// A job that was started, and how its `doit` ended.
struct PrintRun {
  std::unique_ptr<PrintJob> job;
  JobOutcome outcome;
};

// The print callback handed to the window and used by batch runs.  Holds
// the macro folders and the command line; may be called from the thread
// that owns the model.
class PrintCallback {
 public:
  // `doitfn` replaces making the job (tests); without it the model's parts
  // make it.
  PrintCallback(std::filesystem::path scriptsdir, std::filesystem::path macrosdir,
                std::shared_ptr<const CommandArgs> args, JobFactory doitfn = {});
  // No value when another job holds the job lock; otherwise makes a job
  // (with the command line's `runs` replaced by `maxruns` when that is above
  // 0), sets its `nothreads` and `forcedlooseness`, and runs its `doit`.
  std::optional<PrintRun> operator()(ViewModel& printer, const DoitOptions& opts = {}) const;

 private:
  std::filesystem::path scriptsdir_, macrosdir_;
  std::shared_ptr<const CommandArgs> args_;
  JobFactory doitfn_;
};

// ---- what start-up found ----

struct StartState;

// The window's subsystem, as start-up uses it: the window itself, its
// projects-folder question and the GUI test replayer.
class WindowFrontEnd {
 public:
  virtual ~WindowFrontEnd() = default;
  // Starts the toolkit with the process settings `st.toolkitEnv` (once;
  // later calls answer as the first did); false when no display can be
  // opened.
  virtual bool startToolkit(const StartState& st) {
    (void)st;
    return true;
  }
  // Sets up translation and text direction for `lang` and makes the
  // window's model.
  virtual std::shared_ptr<ViewModel> makeView(const StartState& st, const std::string& lang) = 0;
  // Asks the user for a base folder of projects; no value when cancelled.
  virtual std::optional<std::string> getLMODir() = 0;
  // Sets the window's no-internet flag (-N).
  virtual void setNoInternet(ViewModel& view) = 0;
  // Opens the project whose unique.id is newest, or the sample project.
  virtual void setFallbackProject(ViewModel& view) = 0;
  // Keeps the single-instance server for the life of the window.
  virtual void keepServer(ViewModel& view, std::unique_ptr<IPCServer> server) = 0;
  // Runs the main loop until the window closes.
  virtual void run(ViewModel& view, const PrintCallback& doit) = 0;
  // Runs `fn` once the window has opened the project and configuration it
  // was asked for, which it does when it starts to run (here: at once), so
  // that what `fn` sets goes over the configuration read.
  virtual void whenOpened(ViewModel& view, std::function<void()> fn) {
    (void)view;
    fn();
  }
  // The window's interface language now.
  virtual std::string language(ViewModel& view) = 0;
  // Replays the test file on the main loop (keeping the window open when
  // `noclose`) and answers, per changed file ("<project>/<configuration>/
  // <file>"), its difference lines.
  virtual std::vector<std::pair<std::string, std::vector<std::string>>> runTest(ViewModel& view,
                                                                               const std::string& testfile,
                                                                               bool noclose, const PrintCallback& doit) = 0;
};

// Makes a batch run's model in place of a plain ViewModel.
using ViewFactory = std::function<std::shared_ptr<ViewModel>(const StartState& st)>;

// What a caller of `main` may replace; everything has a default.
struct MainHooks {
  // Replaces making the print job.
  JobFactory doitfn;
  // Replaces the argument line of VELLUMIX_OPTS.
  std::optional<std::string> argsline;
  // A batch run returns the prepared model (MainResult::view) instead of
  // printing.
  bool retview = false;
  // The run writes nothing into the projects (an output tool reading a
  // configuration): the model is read-only, as for a run that only asks.
  bool readOnly = false;
  // Makes the batch run's model; default: a plain ViewModel with `parts`.
  ViewFactory viewClass;
  // Adds options to the parser before parsing.
  std::function<void(markweft::ArgumentParser&)> argsfn;
  // How a plain ViewModel makes its parts.
  std::function<ViewParts()> parts = [] { return ViewParts::standIns(); };
  // The window's subsystem; none in a build without a window.
  std::shared_ptr<WindowFrontEnd> window;
  // The environment start-up reads (VELLUMIX_OPTS, VELLUMIX_PROJECTSDIR,
  // LANG, HOME, XDG_CONFIG_HOME).
  EnvLookup env = processEnv();
  // Where results go; null: the standard output.
  std::ostream* out = nullptr;
  // Where messages and usage errors go; null: the error output.
  std::ostream* err = nullptr;
  // The single-instance link's time-outs and limits (the token folder is the
  // user configuration folder).
  LinkOptions link;
};

// What start-up found, handed to the mode that runs.
struct StartState {
  const MainHooks* hooks = nullptr;
  std::ostream* out = nullptr;  // results
  std::ostream* msg = nullptr;  // messages
  // The command line as start-up settled it: the trees in use (`projects`),
  // the project (`pid`) and configuration (`config`).
  CommandArgs args;
  std::filesystem::path userconfigDir;
  std::shared_ptr<IniDocument> userconfig;
  bool userconfigRead = false;  // an existing file was read
  bool saveTrees = false;       // the trees came from no -p: they are remembered at the end
  std::optional<std::string> lang;  // the interface language
  std::optional<std::filesystem::path> archive;  // to unpack into the first tree
  std::filesystem::path scriptsdir, macrosdir;
  std::shared_ptr<ProjectList> prjTree;
  std::optional<Project> project;
  bool projectMissing = false;  // a project was named but not found
  // For the window: environment settings of the process ("FONTCONFIG_FILE",
  // "GDK_BACKEND", "BROADWAY_DISPLAY") to apply before the toolkit starts.
  // (Child programs get FONTCONFIG_FILE through the runner already.)
  std::vector<std::pair<std::string, std::string>> toolkitEnv;

  // Where messages go.
  std::ostream& console() const { return *msg; }
  // Where results go.
  std::ostream& results() const { return *out; }
  std::shared_ptr<const CommandArgs> sharedArgs() const { return std::make_shared<const CommandArgs>(args); }
  PrintCallback printCallback() const;
};

struct MainResult {
  int code = exitcode::Success;
  std::shared_ptr<ViewModel> view;  // a batch run's model, with MainHooks::retview
  // A batch print ended with every thread it started joined and every file
  // it wrote closed: what the process still holds are its caches, and it may
  // end without taking them down (main.cpp).
  bool settled = false;
};

// The program: `argv` without the program's name.
MainResult main(const std::vector<std::string>& argv, const MainHooks& hooks = {});

// The three modes, after start-up.
MainResult runBatch(StartState& st);
int runWindow(StartState& st);
int runtest(StartState& st);

// ---- pieces of start-up ----

// The text a user reads for a failure: a file-system failure says which
// folder or file, what could not be done and why, without the library's
// wording ("filesystem error: ..."); others give their own message.
std::string userMessage(const std::exception& e);

// Prints the operations that -A runs, one a line with its help
// (`vellumix -A help`).
void printActions(std::ostream& out);

// Whether the run only asks a question: -A of an operation that writes
// nothing, without printing.  Such a run writes nothing into the projects.
bool onlyAsks(const CommandArgs& args, bool retview);

// The interface language from the user settings: when `lang` (the process's
// LANG) is unset or equals [init] syslang, [init] lang (no value when
// absent); otherwise [init] lang and syslang both become `lang` (the
// section is made when missing) and it is returned.
std::optional<std::string> getnsetlang(IniDocument& config, const std::optional<std::string>& lang);

// The trees remembered in [projectdirs]: the values in the numeric order of
// their keys ("1", "2", ..., "10"); when the first key is not one or two
// digits (an older form), the key names themselves.
std::vector<std::string> userProjectDirs(const IniDocument& config);

// What the positional argument names.
struct PositionalTarget {
  std::optional<std::string> pid;
  std::optional<std::string> config;
  std::optional<std::filesystem::path> archive;  // a publication archive to unpack
  std::optional<std::string> firstTree;          // replaces the first project tree
};

// Decodes the positional argument: an archive "<project>-<configuration>
// VellumixArchive.zip" (unless `zipOption`; otherwise "Sorry - no match" is
// printed for another ".zip" name and the argument kept as it is), a path
// to a vellumix.cfg or its folder (relative to `firstTree`), or a project
// id.  `config` is the configuration given so far.
PositionalTarget decodePositional(const std::string& arg, bool zipOption, const std::optional<std::string>& firstTree,
                                  const std::optional<std::string>& config, std::ostream& out);

// Unpacks a publication archive's project folders into `tree` (extractZip);
// a file member outside any folder is not unpacked, and each is named in a
// printed line.  Refuses, printing why and answering false, when a project
// folder the archive would write into already exists there (opening an
// archive never replaces a project), when a member would land outside the
// tree or is larger than the unpacking limits allow, or when the archive
// cannot be read.
bool unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& tree, std::ostream& out);

// Writes the user settings file at the end of a window run.  The trees in
// use replace [projectdirs] when `st.saveTrees`.  A file that exists but was
// not read (-z 16) is replaced only when the user agrees (`asker`'s
// msgQuestion, whose default is no).  Returns whether it was written.
bool writeUserSettings(StartState& st, ViewModel& asker);

// Tries to connect to host and port, each try limited to 1 second and the
// next one started at once, until one succeeds (true) or `timeout` seconds
// have passed (false; at least one try is made).
bool testport(const std::string& host, int port, double timeout = 10);

// The GTK Broadway display server for display `wnum` on port 8880 + wnum:
// no value when one already answers there; otherwise starts "broadwayd"
// and returns it once the port answers (within 10 seconds; else it is
// stopped and the answer is no value).
std::optional<Process> run_broadway(int wnum);

// A text stream that logs each line written to it at `level` (trailing
// blanks removed, an empty last line dropped); flushing does nothing.
class StreamLogger : public std::streambuf {
 public:
  StreamLogger(markweft::Logger& logger, int level) : logger_(logger), level_(level) {}
  ~StreamLogger() override;

 protected:
  int overflow(int ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void emitLine();
  markweft::Logger& logger_;
  int level_;
  std::string line_;
};

}  // namespace vellumix
