// The pieces of start-up that stand on their own: the interface language,
// the remembered trees, the positional argument, unpacking an archive,
// writing the user settings, the print callback, the port checks of the GUI
// test display, and the stream that logs.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <set>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/startup/startup.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// An empty key does not count, so "" is false, "7" and "12" are true, and "123" or "/data" is
// false. userProjectDirs uses this to tell numbered keys from keys that are folders.
bool twoDigitsAtMost(const std::string& k) {
  return !k.empty() && k.size() <= 2 && std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept: "/other/ABC" gives "", "other" and "ABC". decodePositional relies on this,
// since an empty first part marks an absolute path.
std::vector<std::string> splitPath(const std::string& p) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto end = p.find('/', start);
    parts.push_back(p.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Joins the first n parts; n must not exceed parts.size(). The parts "" and "other" give "/other"
// for n = 2, and for n = 1 the empty result is turned back into the root "/".
std::string joinPath(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() && n ? "/" : out;
}

// "<project>-<configuration>VellumixArchive": the shortest project id, then
// the configuration; both must have a character at least.
std::optional<std::pair<std::string, std::string>> archiveName(const std::string& stem) {
  // The suffix is compared with its case, unlike the ".zip" ending that the caller has already cut
  // off.
  static constexpr std::string_view suffix = "VellumixArchive";
  if (!stem.ends_with(suffix)) return std::nullopt;
  std::string body = stem.substr(0, stem.size() - suffix.size());
  // Starting at 1 and stopping one short of the end keeps both halves non-empty. "A-B-C" splits at
  // the first hyphen into "A" and "B-C", so a hyphen can stand in the configuration but not in the
  // project id.
  for (std::size_t i = 1; i + 1 < body.size(); ++i)
    if (body[i] == '-') return std::make_pair(body.substr(0, i), body.substr(i + 1));
  return std::nullopt;
}

// An archive renamed (or written under its default name) still names its
// project and configuration inside: the project folder that holds the
// rerun script, and the print folder that script changes to.
std::optional<std::pair<std::string, std::string>> archiveMembersName(const fs::path& archive) {
  // What follows this prefix on the script's line is the configuration, so "cd
  // local/vellumix/Proof" gives "Proof".
  static constexpr std::string_view cdLine = "cd local/vellumix/";
  try {
    ZipFile zf(archive);
    std::optional<std::pair<std::string, std::string>> found;
    for (const auto& name : zf.namelist()) {
      auto slash = name.find('/');
      // Only a script directly inside a top folder counts: "ABC/runtex.sh" passes, while
      // "ABC/sub/runtex.sh" and a bare "runtex.sh" do not.
      if (slash == 0 || slash == std::string::npos || name.substr(slash) != "/runtex.sh") continue;
      if (found) return std::nullopt;  // two projects claim the job
      for (const auto& line : markweft::split(zf.read(name), "\n"))
        if (line.starts_with(cdLine) && line.size() > cdLine.size())
          found = std::make_pair(name.substr(0, slash), markweft::rstrip(line.substr(cdLine.size())));
    }
    return found;
  } catch (const std::exception&) {
    // A missing or unreadable archive ends up the same as one without a script, so the caller
    // reports both as no match.
    return std::nullopt;
  }
}

}  // namespace

// "syslang" holds the system language last seen and "lang" the language in use. The remembered
// choice lasts until the system language changes: with lang fr and syslang fr_FR, a call with
// fr_FR returns fr, and a call with de_DE stores de_DE under both keys and returns it.
std::optional<std::string> getnsetlang(IniDocument& config, const std::optional<std::string>& lang) {
  if (!lang || lang == config.get("init", "syslang")) return config.get("init", "lang");
  if (!config.has_section("init")) config.add_section("init");
  config.set("init", "lang", *lang);
  config.set("init", "syslang", *lang);
  return lang;
}

// Reads two layouts of the section, and the first key decides which one applies to the whole of
// it: numbers with folders as values, or folders as the keys themselves.
std::vector<std::string> userProjectDirs(const IniDocument& config) {
  const IniDocument::Section* sec = config.section("projectdirs");
  if (!sec || sec->empty()) return {};
  // In the layout with folders as keys, their order in the file is the order of the trees.
  if (!twoDigitsAtMost(sec->begin()->first)) return sec->keys();
  std::vector<std::pair<long long, std::string>> numbered;
  for (const auto& [k, v] : *sec) {
    // A key that is no number sorts as 0, ahead of 1, rather than dropping its folder.
    auto n = markweft::parseInteger(k);
    numbered.emplace_back(n ? *n : 0, v);
  }
  // Sorting by number puts 2 before 10, which text order would not. The stable sort keeps folders
  // with equal numbers in file order.
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [n, v] : numbered) out.push_back(v);
  return out;
}

// Tries three readings in turn: an archive, a plain project id, then a path. `config` is the value
// to fall back on, and a configuration found in the argument replaces it. `firstTree` in the
// result is set only when the argument points to a tree other than the one passed in.
PositionalTarget decodePositional(const std::string& arg, bool zipOption, const std::optional<std::string>& firstTree,
                                  const std::optional<std::string>& config, std::ostream& out) {
  PositionalTarget t;
  t.pid = arg;
  t.config = config;
  std::string lowerArg = markweft::lowerAscii(arg);
  if (!zipOption && lowerArg.ends_with(".zip")) {
    std::string name = fs::path(arg).filename().string();
    // The file name is tried first because that needs no access to the archive; its members are
    // read only when the name does not fit.
    auto m = archiveName(name.substr(0, name.size() - 4));
    if (!m) m = archiveMembersName(arg);
    if (m) {
      t.archive = fs::path(arg);
      t.pid = m->first;
      t.config = m->second;
    } else {
      out << "Sorry - no match\n";
    }
    return t;
  }
  // Without a separator or a .cfg ending the argument is an id and is returned unchanged.
  if (arg.find_first_of("/\\") == std::string::npos && !lowerArg.ends_with(".cfg")) return t;
  // A path: relative to the first tree when it lies inside it.
  std::string rel = saferelpath(arg, firstTree.value_or(".")).value_or(arg);
  // A path outside the first tree is made absolute, so that the parts in front of the project can
  // serve as a tree of their own.
  std::string p = (rel.starts_with("..") || rel.starts_with("/")) ? fs::absolute(arg).lexically_normal().string() : rel;
  std::replace(p.begin(), p.end(), '\\', '/');
  std::vector<std::string> comps = splitPath(p);
  auto isVellumix = [](const std::string& c) { return markweft::lowerAscii(c) == "vellumix"; };
  std::size_t n = comps.size();
  std::vector<std::string> kept = comps;
  if (n > 4 && isVellumix(comps[n - 2])) {
    if (n > 4) t.firstTree = joinPath(comps, n - 4);
    kept.assign(comps.end() - 4, comps.end());
  } else if (n > 4 && isVellumix(comps[n - 3])) {
    // With a configuration folder the project part is five from the end. When there are exactly
    // five parts nothing stands in front of the project, so the first tree stays as it was.
    if (n > 5) t.firstTree = joinPath(comps, n - 5);
    kept.assign(comps.end() - 5, comps.end());
  }
  // The argument is a path here, so it must not stay behind as an id when no project can be made
  // out.
  t.pid.reset();
  if (kept.size() == 5) t.config = kept[3];
  // An empty first part means an absolute path that matched neither layout, and so gives no id.
  if (kept.size() > 3 && !kept[0].empty()) t.pid = kept[0];
  // A configuration's folder (<project>/shared/vellumix/<configuration>).
  if (kept.size() == 4 && isVellumix(kept[2]) && markweft::isDir(arg)) t.config = kept[3];
  // A project folder: the folder above it is its tree.
  if (!t.pid && markweft::isDir(arg)) {
    fs::path folder = fs::absolute(arg).lexically_normal();
    // A path that ends in a slash has an empty file name after normalizing; its parent is the
    // folder itself.
    if (!folder.has_filename()) folder = folder.parent_path();
    if (folder.has_parent_path() && folder.filename() != "..") {
      t.pid = folder.filename().string();
      std::string tree = folder.parent_path().string();
      std::optional<std::string> rel = saferelpath(folder.string(), firstTree.value_or("."));
      // True only for a direct child of the first tree, whose relative path has no slash. That
      // tree then already covers the project and is not named again.
      bool insideFirst = firstTree && rel && !rel->starts_with("..") && !rel->starts_with("/") &&
                         rel->find('/') == std::string::npos;
      if (!insideFirst) t.firstTree = tree;
    }
  }
  return t;
}

std::string userMessage(const std::exception& e) {
  const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e);
  // Other exceptions keep their own text.
  if (!fe) return e.what();
  std::string what = fe->what();
  // The operation can only be told from the wording of the library's message. The first entry
  // found in it wins, and "Cannot use" stands when none is.
  static const std::pair<std::string_view, std::string_view> doing[] = {
      {"cannot create directories", "Cannot make the folder"},
      {"cannot create directory", "Cannot make the folder"},
      {"cannot copy", "Cannot copy"},
      {"cannot remove", "Cannot remove"},
      {"cannot rename", "Cannot rename"},
  };
  std::string action = "Cannot use";
  for (const auto& [lib, said] : doing)
    if (what.find(lib) != std::string::npos) {
      action = said;
      break;
    }
  std::string msg = action;
  if (!fe->path1().empty()) msg += " " + fe->path1().string();
  msg += ": " + fe->code().message();
  if (fe->code() == std::errc::permission_denied || fe->code() == std::errc::read_only_file_system)
    msg += " (check that you may write there, or work on a copy of the project)";
  return msg;
}

// Checks all the member names before writing, so an archive with one project folder that exists
// already is refused as a whole.
bool unpackArchive(const fs::path& archive, const fs::path& tree, std::ostream& out) {
  // Only what lies in a project folder is unpacked: a file at the archive's
  // top would land in the tree itself, beside (or over) its projects.
  auto inFolder = [](const fs::path& rel) { return std::distance(rel.begin(), rel.end()) > 1; };
  try {
    ZipFile zf(archive);
    std::set<std::string> tops;
    for (const auto& name : zf.namelist()) {
      auto rel = safeMemberPath(name);
      if (rel && inFolder(*rel))
        tops.insert(rel->begin()->string());
      else if (rel && !name.ends_with('/') && !name.ends_with('\\'))
        out << "Not unpacked: " << name << " is in no project folder of " << archive.string() << "\n";
    }
    for (const auto& top : tops) {
      std::error_code ec;
      // With the error_code form a failed check does not throw; it counts as not existing.
      if (fs::exists(tree / top, ec)) {
        out << "Project folder " << (tree / top).string() << " already exists: " << archive.string()
            << " is not unpacked\n";
        return false;
      }
    }
    // The filter behind the "Not unpacked" messages is passed on, so what was reported and what is
    // left out agree.
    extractZip(archive, tree, {}, inFolder);
    return true;
  } catch (const std::exception& e) {
    out << "Cannot unpack " << archive.string() << ": " << e.what() << "\n";
    return false;
  }
}

bool writeUserSettings(StartState& st, ViewModel& asker) {
  fs::path file = st.userconfigDir / UserSettingsName;
  std::error_code ec;
  // The question comes up only when a file exists that this run did not read. Its default is no,
  // so a run without anyone to answer leaves the file alone.
  if (!st.userconfigRead && fs::exists(file, ec) &&
      !asker.msgQuestion("Replace the user settings?",
                         "Vellumix did not read " + file.string() +
                             " at start. Replace it with the settings of this run (remembered projects, folders "
                             "and window places are lost)?",
                         false))
    return false;
  // Done after the question, so a refusal leaves the settings in memory unchanged too.
  if (st.saveTrees && st.prjTree) st.prjTree->addToConfig(*st.userconfig);
  fs::create_directories(st.userconfigDir, ec);
  st.userconfig->writeFile(file);
  return true;
}

// ---- the print callback ----

PrintCallback::PrintCallback(fs::path scriptsdir, fs::path macrosdir, std::shared_ptr<const CommandArgs> args,
                             JobFactory doitfn)
    : scriptsdir_(std::move(scriptsdir)), macrosdir_(std::move(macrosdir)), args_(std::move(args)),
      doitfn_(std::move(doitfn)) {}

// An empty result means the lock was held and no job was made; a job that was made reports its end
// in the outcome instead.
std::optional<PrintRun> PrintCallback::operator()(ViewModel& printer, const DoitOptions& opts) const {
  if (isLocked()) return std::nullopt;
  std::shared_ptr<const CommandArgs> args = args_;
  if (opts.maxruns > 0) {
    // The arguments are shared and const, so the limit goes into a copy that serves this one
    // print.
    auto limited = std::make_shared<CommandArgs>(args_ ? *args_ : CommandArgs());
    limited->runs = opts.maxruns;
    args = limited;
  }
  PrintJobSpec spec{scriptsdir_, macrosdir_, args, false};
  const JobFactory& make = doitfn_ ? doitfn_ : printer.parts().printJob;
  PrintRun run;
  run.job = make(printer, spec);
  // These must be set before doit, which runs the job with them.
  run.job->nothreads = opts.nothreads;
  run.job->forcedlooseness = opts.forcedlooseness;
  run.outcome = run.job->doit({.noview = opts.noview, .noaction = opts.noaction});
  // The printed project keeps the GUID it was known by, once printing went
  // ahead; no other project is written into.
  if (run.outcome.kind == JobOutcome::Kind::Finished && printer.project && printer.prjTree)
    printer.prjTree->keepGuid(printer.project->path);
  // The job is returned along with its outcome, so the caller can still wait for it.
  return run;
}

// ---- ports ----

bool testport(const std::string& host, int port, double timeout) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  // Takes numeric IPv4 addresses only; a host name gives false.
  if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  // The body runs before the time is checked, so a timeout of 0 still makes one try.
  do {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      // The connection is under way: wait up to 1000 ms for it to settle. The socket also becomes
      // writable when connecting fails, so SO_ERROR has to be read to tell the two apart.
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    if (ok) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Display 5 gets port 8885 and the name ":5". The process is returned only if it was started here
// and its port answers; an empty result covers both a port already in use and a failed start.
std::optional<Process> run_broadway(int wnum) {
  int port = 8880 + wnum;
  if (testport("127.0.0.1", port, 0.5)) return std::nullopt;
  std::string display(1, ':');
  display += std::to_string(wnum);
  Process p = popen({"broadwayd", "-p", std::to_string(port), display});
  if (testport("127.0.0.1", port, 10)) return p;
  // An empty poll result means the process still runs without answering, so it is ended, and the
  // wait collects it.
  if (!p.poll()) {
    p.terminate();
    p.wait();
  }
  return std::nullopt;
}

// ---- a stream that logs ----

StreamLogger::~StreamLogger() {
  // Text without a closing newline is logged at the end instead of being lost.
  if (!line_.empty()) emitLine();
}

void StreamLogger::emitLine() {
  std::string line = markweft::rstrip(line_);
  // Cleared before logging, so the buffer is ready for the next line whatever the logger does.
  line_.clear();
  MW_LOG(logger_, level_, line);
}

int StreamLogger::overflow(int ch) {
  // eof carries no character. Returning something other than eof reports success to the stream.
  if (ch == traits_type::eof()) return traits_type::not_eof(ch);
  if (ch == '\n')
    emitLine();
  else
    line_ += static_cast<char>(ch);
  return ch;
}

std::streamsize StreamLogger::xsputn(const char* s, std::streamsize n) {
  // The cast keeps a byte such as 0xFF from turning into -1, which overflow would take for eof and
  // drop.
  for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
  return n;
}

}  // namespace vellumix
