// Starting outside programs: fontconfig's tools, XeTeX and xdvipdfmx, a user's
// conversion script, the display server of the GUI tests.
//
// Each program runs in a process group of its own, with no signal blocked,
// and the runner knows every one that has not been waited for: on SIGINT or
// SIGTERM the program ends them all with their children (requestStop), so
// no XeTeX goes on writing the print folder after the program has ended.
//
// A command is always a list of arguments handed to the program as they are;
// nothing here builds a command line for a shell, so a font name with quotes,
// blanks or a semicolon reaches the program as one argument.  Each child gets
// its working folder and environment explicitly: nothing here calls chdir or
// setenv, so any thread may start programs while others do the same.
//
// All functions may be called from any thread; they keep no state.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

// A program could not be started (not found, not executable, bad folder).
class RunError : public Error {
 public:
  using Error::Error;
};

// No program is started once a stop was requested (requestStop).
class StoppedError : public RunError {
 public:
  using RunError::RunError;
};

// A program ended with a non-zero status where success was required.  Carries
// the status and whatever standard output was captured.
class CalledProcessError : public RunError {
 public:
  CalledProcessError(std::vector<std::string> cmd, int returncode, std::string output);
  const std::vector<std::string>& cmd() const { return cmd_; }
  // The exit status; minus the signal number when a signal ended the program.
  int returncode() const { return returncode_; }
  const std::string& output() const { return output_; }

 private:
  std::vector<std::string> cmd_;
  int returncode_;
  std::string output_;
};

// Where a child's standard output or error goes.
enum class Stream {
  Inherit,   // the parent's
  Capture,   // into the result's output text
  Null,      // /dev/null
  File,      // the file named in RunOptions (created anew)
  ToStdout,  // standard error only: joined to standard output
};

// Environment overrides for a child: each NAME is set to its value, or removed
// when the value is absent; everything else is the parent's environment.
using EnvOverrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct RunOptions {
  // The child's working folder; the parent's when empty.
  std::string cwd;
  EnvOverrides env;
  Stream out = Stream::Inherit;
  Stream err = Stream::Inherit;
  std::string outFile{};  // for out == Stream::File
  std::string errFile{};  // for err == Stream::File
};

struct RunResult {
  int returncode = 0;  // as CalledProcessError::returncode
  std::string output;  // captured bytes (standard output, and error when joined)
};

// Runs `cmd` and waits; the first element is looked up on the search path
// when it holds no "/".  Throws RunError when the program cannot be started.
RunResult run(const std::vector<std::string>& cmd, const RunOptions& opts = {});

// Runs `cmd`, waits, and returns its standard output decoded as UTF-8 with
// undecodable bytes dropped.  `path` "xetex" names the tool folder of the
// platforms that carry their own TeX and fontconfig programs; on Linux the
// program comes from the search path and `path` is ignored.  Standard output
// is always captured (opts.out is ignored).  Throws RunError when the program
// cannot be started and CalledProcessError when it ends with a non-zero status.
std::string checkoutput(const std::vector<std::string>& cmd, const std::optional<std::string>& path = std::nullopt,
                        RunOptions opts = {});

// The executable file that a program name without "/" names on `searchPath`
// (folders separated by ":", an empty one the current folder), or nothing;
// a name with "/" is returned as it is.
std::optional<std::string> findProgram(const std::string& prog, const std::optional<std::string>& searchPath);

// Runs `cmd` and waits; returns the exit status.  A failing program is
// reported only by its status; a program that cannot be started throws
// RunError.
int call(const std::vector<std::string>& cmd, const RunOptions& opts = {});

// A started program that nobody has waited for yet.  Owned by one thread.
// The destructor does not stop the program; it reaps it when it has ended.
class Process {
 public:
  explicit Process(pid_t pid) : pid_(pid) {}
  Process(Process&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // The exit status when the program has ended, else no value.
  std::optional<int> poll();
  // Waits for the end; returns the exit status.
  int wait();
  // Waits for the end at most `limit`; the exit status, or no value when
  // the program still runs.  Wakes as soon as the program ends.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Sends SIGTERM to the program's process group (nothing when the program
  // has ended).
  void terminate();

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// Starts `cmd` without waiting.  Output options Capture and ToStdout for
// standard output are taken as Inherit.  Throws RunError when the program
// cannot be started.
Process popen(const std::vector<std::string>& cmd, const RunOptions& opts = {});

// Ends every program started here that has not been waited for (SIGTERM to
// its process group), and refuses to start any other from now on
// (StoppedError).  `signo` is the signal that asked for it.  Any thread;
// async-signal-unsafe: call it from a thread that takes the signal with
// sigwait, never from a signal handler.
void requestStop(int signo);
// The signal given to requestStop, or 0.
int stopSignal();
// Throws StoppedError once a stop was requested: long work calls it
// between its pieces (a book, a picture, a step of finishing), so that a
// stopped run ends at the next piece.
void throwIfStopped();
// Test hook: when the environment's VELLUMIX_TEST_HOLD names `step`, says
// "vellumix: holding <step>" on the error output and then waits two
// minutes without looking at any stop, as a piece of work that cannot be
// cut short would, so that tests can signal a run in that step.
void holdForTests(std::string_view step);
// SIGKILL to the process group of every program not yet waited for.
void killChildren();

// The output of fc-list for one family and style: the arguments
// "<family>:style=<pattern>" and "file".
std::string fclist(const std::string& family, const std::string& pattern, const RunOptions& opts = {});

// The platform's tool sub-folder name: "<system>_<arch>" where system is
// "linux", "darwin" or "win32" and arch is "arm64" when the machine reports
// exactly that, else "x86_64" (Windows on Arm reports "ARM64" and so runs the
// x86_64 tools).
std::string bindirFor(const std::string& system, const std::string& machine);
std::string bindir();

// A command as it is run on `system` ("linux", "darwin" or "win32").  On the
// two platforms with their own tool folder, a program of that folder
// (`inToolFolder`) becomes "<toolFolder>/<name>" (Windows: "<name>.exe" and
// backslashes); on Windows any other command has every "/" in its elements
// turned into "\\".  Linux runs every command unchanged.
std::vector<std::string> toolCommand(std::vector<std::string> cmd, const std::string& system,
                                     const std::string& toolFolder, bool inToolFolder);

}  // namespace vellumix
