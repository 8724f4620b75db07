/*
 * Gives tests their folders and whole-file reading and writing. The fixed folders come from macros
 * that the build must define. Artefact folders are emptied before use and stay afterwards, while a
 * TempDir goes with its object. Files that cannot be opened throw std::runtime_error.
 */
#include "testsupport.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

std::filesystem::path testdataDir() { return VELLUMIX_TESTDATA_DIR; }
std::filesystem::path fixturesDir() { return VELLUMIX_FIXTURES_DIR; }
std::filesystem::path sourceDir() { return VELLUMIX_SOURCE_DIR; }
std::filesystem::path binaryDir() { return VELLUMIX_BINARY_DIR; }

std::filesystem::path artefactDir(const std::string& area, const std::string& name) {
  std::filesystem::path dir = binaryDir() / "test-artefacts" / area / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::filesystem::path& p, std::string_view content) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto name = "vellumix-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(rd() % 100000);
    path_ = base / name;
    // create_directory gives false for an existing folder, so a taken name leads to another try
    // and the destructor removes only a folder this object made.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the program.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
