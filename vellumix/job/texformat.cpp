#include "vellumix/job/texformat.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "markweft/logging.h"
#include "markweft/utils.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.texformat"); }

// "<path> <size> <modification time in ns>", or "<path> missing".
std::string identity(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return p.string() + " missing";
  long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return p.string() + " " + std::to_string(st.st_size) + " " + std::to_string(ns);
}

// The search path of the children: the environment's PATH when it sets one.
std::optional<std::string> childPath(const EnvOverrides& env) {
  for (const auto& [k, v] : env)
    if (k == "PATH") return v;
  if (const char* p = std::getenv("PATH")) return std::string(p);
  return std::nullopt;
}

// The key of a format: program, environment, then the files, one a line.
std::string makeKey(const EnvOverrides& env, const std::vector<fs::path>& files) {
  std::string key = "program " + identity(findProgram("xetex", childPath(env)).value_or("xetex")) + "\n";
  for (const auto& [k, v] : env) key += "env " + k + (v ? "=" + *v : std::string(" unset")) + "\n";
  for (const fs::path& f : files) key += "file " + identity(f) + "\n";
  return key;
}

// The files a key lists, in order.
std::vector<fs::path> keyFiles(const std::string& key) {
  std::vector<fs::path> files;
  std::istringstream in(key);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("file ")) continue;
    line.erase(0, 5);
    // The identity ends in " <size> <time>" or " missing".
    auto cut = [&](std::string& s) {
      auto at = s.rfind(' ');
      if (at != std::string::npos) s.resize(at);
    };
    if (line.ends_with(" missing")) {
      line.resize(line.size() - 8);
    } else {
      cut(line);
      cut(line);
    }
    files.emplace_back(line);
  }
  return files;
}

// The files XeTeX read, from its recorder file ("PWD <folder>" and
// "INPUT <file>" lines), each once, in order.
std::vector<fs::path> recordedInputs(const fs::path& fls) {
  std::vector<fs::path> files;
  std::set<std::string> seen;
  fs::path pwd;
  std::istringstream in(markweft::readFileBytes(fls.string()));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("PWD ")) pwd = line.substr(4);
    if (!line.starts_with("INPUT ")) continue;
    fs::path f = line.substr(6);
    if (f.is_relative()) f = pwd / f;
    f = f.lexically_normal();
    if (seen.insert(f.string()).second) files.push_back(f);
  }
  return files;
}

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Whether a file in the print folder bears the name of one of the package's
// files: XeTeX would read it in place of the package's own.
bool shadowed(const fs::path& printdir, const fs::path& macrosdir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(macrosdir, ec))
    if (e.is_regular_file(ec) && fs::exists(printdir / e.path().filename(), ec)) return true;
  return false;
}

}  // namespace

std::string formatLine() { return std::string("%&") + kPackageFormat; }

bool ensureFormat(const fs::path& printdir, const fs::path& macrosdir, const EnvOverrides& env) {
  const std::string name = kPackageFormat;
  const fs::path fmt = printdir / (name + ".fmt"), keyfile = printdir / (name + ".fmtkey");
  try {
    if (shadowed(printdir, macrosdir)) {
      removeQuietly(fmt);
      removeQuietly(keyfile);
      return false;
    }
    if (fs::exists(fmt) && fs::exists(keyfile)) {
      std::string key = markweft::readFileBytes(keyfile.string());
      if (key == makeKey(env, keyFiles(key))) return true;
    }
    removeQuietly(fmt);
    removeQuietly(keyfile);
    // Made in a folder of its own under its final name (which XeTeX writes
    // into it), then moved beside the job.
    const fs::path work = printdir / (name + ".build");
    fs::remove_all(work);
    fs::create_directories(work);
    RunOptions ro{.cwd = printdir.string(), .env = env, .out = Stream::Null, .err = Stream::Null};
    int rc = call({"xetex", "-ini", "-interaction=batchmode", "-halt-on-error", "-recorder",
                   "-output-directory=" + work.filename().string(), "-jobname=" + name, "&xetex", "lmox-format.tex"},
                  ro);
    const fs::path made = work / (name + ".fmt");
    bool ok = rc == 0 && fs::exists(made);
    if (ok) {
      std::vector<fs::path> files = recordedInputs(work / (name + ".fls"));
      ok = !files.empty();
      if (ok) {
        markweft::writeFileAtomically(work / (name + ".fmtkey"), makeKey(env, files));
        fs::rename(made, fmt);
        fs::rename(work / (name + ".fmtkey"), keyfile);
      }
    }
    if (ok) {
      fs::remove_all(work);
    } else {
      MW_INFO(logger(), "The macro package's format could not be made (see " + (work / (name + ".log")).string() +
                            "); the passes read the package");
      removeQuietly(made);
    }
    return ok;
  } catch (const std::exception& e) {
    MW_INFO(logger(), std::string("The macro package's format could not be made: ") + e.what());
    removeQuietly(fmt);
    removeQuietly(keyfile);
    return false;
  }
}

}  // namespace vellumix
