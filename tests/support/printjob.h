// For tests that print: a fresh copy of the sample projects in a folder of
// the test's own, and the print job's folders in the build tree.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/app/commandargs.h"
#include "vellumix/app/viewparts.h"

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

// A print job's spec with the build tree's data and the repository's macros.
inline vellumix::PrintJobSpec printSpec(std::shared_ptr<const vellumix::CommandArgs> args =
                                            std::make_shared<vellumix::CommandArgs>()) {
  return vellumix::PrintJobSpec{binaryDir() / "bin" / "data", sourceDir() / "data" / "quillset", std::move(args),
                                false};
}

}  // namespace testsupport
