// For tests that print: a fresh copy of the sample projects in a folder of
// the test's own, and the print job's folders in the build tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/runner.h"

namespace testsupport {

// "<build>/test-artefacts/<area>/<current test's name>", emptied, holding a
// "home" folder and a copy of the sample projects in "projects".
inline std::filesystem::path sampleTree(const std::string& area) {
  namespace fs = std::filesystem;
  fs::path dir = artefactDir(area, ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::create_directories(dir / "home");
  fs::copy(sourceDir() / "data" / "sample" / "projects", dir / "projects", fs::copy_options::recursive);
  return dir;
}

// The environment for running the built program over `sampleTree(...)`'s
// folder `tree`: its own home, configuration and caches, no options from the
// caller's environment, and the print job tests' stand-ins for XeTeX and
// xdvipdfmx first on the search path.
inline vellumix::EnvOverrides sampleTreeEnv(const std::filesystem::path& tree) {
  const char* path = std::getenv("PATH");
  return {{"HOME", (tree / "home").string()},
          {"XDG_CONFIG_HOME", (tree / "home" / ".config").string()},
          {"XDG_CACHE_HOME", (tree / "home" / ".cache").string()},
          {"VELLUMIX_OPTS", std::nullopt},
          {"VELLUMIX_PROJECTSDIR", std::nullopt},
          {"PATH", (fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
}

// A print job's spec with the build tree's data and the repository's macros.
inline vellumix::PrintJobSpec printSpec(std::shared_ptr<const vellumix::CommandArgs> args =
                                            std::make_shared<vellumix::CommandArgs>()) {
  return vellumix::PrintJobSpec{binaryDir() / "bin" / "data", sourceDir() / "data" / "quillset", std::move(args),
                                false};
}

}  // namespace testsupport
