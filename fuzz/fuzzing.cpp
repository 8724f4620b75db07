/*
 * Keeps one scratch folder per process, which writeScratch() fills for readers that need a path,
 * and cuts one input into pieces.
 */
#include "fuzzing.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace fuzzing {

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path dir;
  Scratch() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // The process id keeps harnesses running side by side out of each other's files.
    dir = base / ("vellumix-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    // With an error code, a filesystem failure in remove_all does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

const fs::path& scratchDir() {
  static Scratch s;
  return s.dir;
}

fs::path writeScratch(const std::string& name, std::string_view data) {
  fs::path p = scratchDir() / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) std::abort();
  return p;
}

std::pair<std::string_view, std::string_view> splitAt(std::string_view in, std::string_view sep) {
  auto at = in.find(sep);
  if (at == std::string_view::npos) return {in, {}};
  return {in.substr(0, at), in.substr(at + sep.size())};
}

}  // namespace fuzzing
