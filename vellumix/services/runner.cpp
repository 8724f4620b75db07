// Children are started with posix_spawn: the file actions give each child its
// working folder and standard streams, and the environment is built here as
// an explicit array, so no process-wide state changes.  Pipes are made with
// O_CLOEXEC so a child started by another thread never holds them open.
#include "vellumix/services/runner.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "markweft/datadir.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"

extern char** environ;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.runner"); }

std::string describe(const std::vector<std::string>& cmd) { return markweft::join(cmd, " "); }

// The programs started and not yet reaped, by process id (each leads its
// own process group).  A program is added in the same hold of the mutex
// that starts it and removed in the same hold that reaps it, so a stop
// never misses one that is starting and never signals a reused id.
std::mutex childrenMutex;
// Never destroyed: the signal thread may stop children while the program ends.
std::set<pid_t>& children = *new std::set<pid_t>;
std::atomic<int> stopSignalNo{0};

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return status;
}

// The parent's environment, then the language published for children, then
// the caller's overrides, as NAME=value texts.
std::vector<std::string> childEnvironment(const EnvOverrides& overrides) {
  EnvOverrides env;
  for (auto& [k, v] : childLanguageEnvironment()) env.emplace_back(k, v);
  for (auto& kv : overrides) {
    std::erase_if(env, [&](const auto& e) { return e.first == kv.first; });
    env.push_back(kv);
  }
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (auto& [k, v] : env) overridden = overridden || k == name;
    if (!overridden) out.emplace_back(entry);
  }
  for (auto& [k, v] : env)
    if (v) out.push_back(k + "=" + *v);
  return out;
}

// Owns the two ends of a pipe; closes what is left open.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw RunError(std::string("Cannot make a pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

// Sets up one of the child's standard streams (1 or 2).
void directStream(FileActions& fa, int target, Stream mode, const std::string& file, Pipe* pipe) {
  switch (mode) {
    case Stream::Inherit:
      break;
    case Stream::Capture:
      posix_spawn_file_actions_adddup2(&fa.fa, pipe->fd[1], target);
      break;
    case Stream::Null:
      posix_spawn_file_actions_addopen(&fa.fa, target, "/dev/null", O_WRONLY, 0);
      break;
    case Stream::File:
      posix_spawn_file_actions_addopen(&fa.fa, target, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      break;
    case Stream::ToStdout:
      if (target == 2) posix_spawn_file_actions_adddup2(&fa.fa, 1, 2);
      break;
  }
}

pid_t spawn(const std::vector<std::string>& cmd, const RunOptions& opts, Pipe* outPipe, Pipe* errPipe) {
  if (cmd.empty()) throw RunError("Cannot run an empty command");
  FileActions fa;
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, opts.cwd.c_str());
  // Standard input is never the parent's terminal.
  posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  directStream(fa, 1, opts.out, opts.outFile, outPipe);
  directStream(fa, 2, opts.err, opts.errFile, errPipe ? errPipe : outPipe);

  std::vector<char*> argv;
  for (auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText = childEnvironment(opts.env);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A group of its own, and the signals this program takes on a thread of
  // its own unblocked and at their defaults again.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = 0;
  {
    std::lock_guard<std::mutex> hold(childrenMutex);
    if (int sig = stopSignalNo.load()) {
      posix_spawnattr_destroy(&attr);
      throw StoppedError("Not started after signal " + std::to_string(sig) + ": " + cmd[0]);
    }
    rc = posix_spawnp(&pid, argv[0], &fa.fa, &attr, argv.data(), envp.data());
    if (rc == 0) children.insert(pid);
  }
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    throw RunError("Cannot run " + cmd[0] + ": " + std::strerror(rc));
  MW_DEBUG(logger(), "started " + std::to_string(pid) + ": " + describe(cmd));
  return pid;
}

// Reads both pipes to their end (either may be absent) without letting the
// child block on a full pipe.
void drain(int outFd, std::string& out, int errFd, std::string& err) {
  char buf[65536];
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      throw RunError(std::string("Cannot read a program's output: ") + std::strerror(errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      bool isOut = fds[i].fd == outFd;
      if (got <= 0) {
        (isOut ? outFd : errFd) = -1;
        continue;
      }
      (isOut ? out : err).append(buf, static_cast<size_t>(got));
    }
  }
}

// Reaps `pid` once it has ended (waiting for that when `block`): its
// status, or no value while it runs.
std::optional<int> reap(pid_t pid, bool block) {
  siginfo_t info{};
  // Wait without reaping, so the id stays ours until it leaves `children`.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) < 0) {
    if (errno != EINTR) throw RunError(std::string("Cannot wait for a program: ") + std::strerror(errno));
  }
  if (info.si_pid == 0) return std::nullopt;
  std::lock_guard<std::mutex> hold(childrenMutex);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw RunError(std::string("Cannot wait for a program: ") + std::strerror(errno));
  }
  children.erase(pid);
  return decodeStatus(status);
}

int waitFor(pid_t pid) { return *reap(pid, true); }

}  // namespace

CalledProcessError::CalledProcessError(std::vector<std::string> cmd, int returncode, std::string output)
    : RunError("Command '" + describe(cmd) + "' returned non-zero exit status " + std::to_string(returncode) + "."),
      cmd_(std::move(cmd)),
      returncode_(returncode),
      output_(std::move(output)) {}

RunResult run(const std::vector<std::string>& cmd, const RunOptions& opts) {
  bool captureOut = opts.out == Stream::Capture;
  bool captureErr = opts.err == Stream::Capture;
  std::optional<Pipe> outPipe, errPipe;
  if (captureOut) outPipe.emplace();
  if (captureErr) errPipe.emplace();
  pid_t pid = spawn(cmd, opts, outPipe ? &*outPipe : nullptr, errPipe ? &*errPipe : nullptr);
  if (outPipe) outPipe->closeEnd(1);
  if (errPipe) errPipe->closeEnd(1);
  RunResult res;
  std::string err;
  try {
    drain(outPipe ? outPipe->fd[0] : -1, res.output, errPipe ? errPipe->fd[0] : -1, err);
  } catch (...) {
    waitFor(pid);
    throw;
  }
  res.output += err;
  res.returncode = waitFor(pid);
  MW_DEBUG(logger(), "ended " + std::to_string(pid) + " with status " + std::to_string(res.returncode));
  return res;
}

#if defined(__APPLE__)
namespace {
// Stand-in for the files module's tool folder (replace with tool_bindir when
// merging): the TeX and fontconfig programs shipped beside the program.
std::string toolFolder() { return (markweft::executableDir() / "xetex" / "bin" / bindir()).string(); }
}  // namespace
#endif

std::string checkoutput(const std::vector<std::string>& cmd, const std::optional<std::string>& path, RunOptions opts) {
  // Linux takes every program from the search path; `path` only matters for
  // the platforms with their own tool folder.
#if defined(__APPLE__)
  std::vector<std::string> full = toolCommand(cmd, "darwin", toolFolder(), path == "xetex");
#else
  (void)path;
  const std::vector<std::string>& full = cmd;
#endif
  opts.out = Stream::Capture;
  RunResult res = run(full, opts);
  std::string text = markweft::decodeUtf8(res.output, markweft::DecodeErrorMode::Ignore);
  if (res.returncode != 0) throw CalledProcessError(cmd, res.returncode, std::move(text));
  return text;
}

int call(const std::vector<std::string>& cmd, const RunOptions& opts) {
#if defined(__APPLE__)
  RunResult res = run(toolCommand(cmd, "darwin", toolFolder(), true), opts);
#else
  RunResult res = run(cmd, opts);
#endif
  if (!res.output.empty()) MW_DEBUG(logger(), res.output);
  return res.returncode;
}

Process popen(const std::vector<std::string>& cmd, const RunOptions& opts) {
  RunOptions o = opts;
  if (o.out == Stream::Capture || o.out == Stream::ToStdout) o.out = Stream::Inherit;
  if (o.err == Stream::Capture) o.err = Stream::Inherit;
  return Process(spawn(cmd, o, nullptr, nullptr));
}

Process::~Process() {
  try {
    if (pid_ > 0 && !status_) poll();
  } catch (const RunError&) {
    // Nothing to reap.
  }
}

std::optional<int> Process::poll() {
  if (status_ || pid_ <= 0) return status_;
  status_ = reap(pid_, false);
  return status_;
}

int Process::wait() {
  if (!status_) status_ = waitFor(pid_);
  return *status_;
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  if (auto st = poll()) return st;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A descriptor of the process becomes readable when it ends: the wait
  // wakes then, not at the next look.  Without one (an old kernel), look
  // every few milliseconds.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      int slice = static_cast<int>(std::min<long long>(left.count(), 60000));
      if (::poll(&p, 1, slice) < 0 && errno != EINTR) break;
    } else {
      usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 5) * 1000));
    }
    if (auto st = poll()) {
      if (fd >= 0) close(fd);
      return st;
    }
  }
  if (fd >= 0) close(fd);
  return poll();
}

void Process::terminate() {
  if (!poll() && pid_ > 0) killpg(pid_, SIGTERM);
}

void requestStop(int signo) {
  std::lock_guard<std::mutex> hold(childrenMutex);
  stopSignalNo.store(signo);
  for (pid_t pid : children) killpg(pid, SIGTERM);
}

int stopSignal() { return stopSignalNo.load(); }

void throwIfStopped() {
  if (int sig = stopSignalNo.load()) throw StoppedError("Stopped by signal " + std::to_string(sig));
}

void holdForTests(std::string_view step) {
  const char* hold = std::getenv("VELLUMIX_TEST_HOLD");
  if (!hold || step != hold) return;
  const std::string said = "vellumix: holding " + std::string(step) + "\n";
  if (::write(2, said.data(), said.size()) < 0) return;
  for (int i = 0; i < 120; ++i) ::sleep(1);
}

void killChildren() {
  std::lock_guard<std::mutex> hold(childrenMutex);
  for (pid_t pid : children) killpg(pid, SIGKILL);
}

std::string fclist(const std::string& family, const std::string& pattern, const RunOptions& opts) {
  return checkoutput({"fc-list", family + ":style=" + pattern, "file"}, "xetex", opts);
}

std::string bindirFor(const std::string& system, const std::string& machine) {
  return system + "_" + (machine == "arm64" ? "arm64" : "x86_64");
}

std::vector<std::string> toolCommand(std::vector<std::string> cmd, const std::string& system,
                                     const std::string& toolFolder, bool inToolFolder) {
  auto backslashes = [](std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  };
  if (system == "linux" || cmd.empty()) return cmd;
  if (inToolFolder) {
    std::string folder = toolFolder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += "/";
    cmd[0] = folder + cmd[0];
    if (system == "win32") cmd[0] = backslashes(cmd[0] + ".exe");
  } else if (system == "win32") {
    for (auto& a : cmd) a = backslashes(a);
  }
  return cmd;
}

std::string bindir() {
#if defined(_WIN32)
  const char* system = "win32";
#elif defined(__APPLE__)
  const char* system = "darwin";
#else
  const char* system = "linux";
#endif
  utsname u{};
  std::string machine = uname(&u) == 0 ? u.machine : "";
  return bindirFor(system, machine);
}

std::optional<std::string> findProgram(const std::string& prog, const std::optional<std::string>& searchPath) {
  if (prog.find('/') != std::string::npos) return prog;
  if (!searchPath) return std::nullopt;
  std::size_t pos = 0;
  while (pos <= searchPath->size()) {
    std::size_t at = searchPath->find(':', pos);
    std::string dir = searchPath->substr(pos, at == std::string::npos ? std::string::npos : at - pos);
    std::filesystem::path cand = std::filesystem::path(dir.empty() ? "." : dir) / prog;
    if (::access(cand.c_str(), X_OK) == 0) return cand.string();
    if (at == std::string::npos) break;
    pos = at + 1;
  }
  return std::nullopt;
}

}  // namespace vellumix
