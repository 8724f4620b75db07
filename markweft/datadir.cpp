/*
 * Finds the data folder on the first request and keeps it in one mutex-guarded slot, which later
 * lookups reuse until a caller replaces it.
 */
#include "markweft/datadir.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace markweft {

namespace {

std::mutex mu;
std::optional<std::filesystem::path> chosen;

std::filesystem::path findDataDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty variable counts as unset; a named folder is taken without checking that it exists.
  if (const char* env = std::getenv("VELLUMIX_DATA"); env && *env) return fs::path(env);
  fs::path exe = executableDir();
  if (!exe.empty()) {
    // With `ec`, a failed check reads as false instead of throwing, so the next candidate is
    // tried.
    if (fs::is_directory(exe / "data", ec)) return exe / "data";
    if (fs::is_directory(exe / ".." / "share" / "vellumix" / "data", ec))
      return fs::weakly_canonical(exe / ".." / "share" / "vellumix" / "data", ec);
  }
#ifdef VELLUMIX_SOURCE_DATA_DIR
  return fs::path(VELLUMIX_SOURCE_DATA_DIR);
#else
  return fs::path("data");
#endif
}

}  // namespace

std::filesystem::path executableDir() {
  std::error_code ec;
  // Where this link can't be read, the empty result makes findDataDir skip both
  // executable-relative folders.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path dataDir() {
  std::lock_guard lk(mu);
  // The search runs under `mu`, which is not recursive, so findDataDir must not call dataDir.
  if (!chosen) chosen = findDataDir();
  return *chosen;
}

// An absolute `rel` replaces the data folder instead of extending it.
std::filesystem::path dataPath(std::string_view rel) { return dataDir() / std::filesystem::path(rel); }

void setDataDir(const std::filesystem::path& dir) {
  std::lock_guard lk(mu);
  chosen = dir;
}

}  // namespace markweft
