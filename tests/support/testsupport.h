// Helpers shared by every test executable.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Checks that `statement` throws `exc` whose what() is exactly `msg`.
#define EXPECT_THROW_MSG(statement, exc, msg)                                    \
  do {                                                                           \
    try {                                                                        \
      statement;                                                                 \
      ADD_FAILURE() << "expected " #exc " with message \"" << (msg) << "\"";    \
    } catch (const exc& e_) {                                                    \
      EXPECT_EQ(std::string(e_.what()), std::string(msg));                       \
    }                                                                            \
  } while (false)

namespace testsupport {

// Real texts written by nobody on the project, with their credits (tests/data).
std::filesystem::path testdataDir();
// Small sample projects and books shared by tests (tests/fixtures).
std::filesystem::path fixturesDir();
// The source tree's root and the build tree's root.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
// "<build>/test-artefacts/<area>/<name>", emptied and made: a test's files,
// kept after it for looking at.
std::filesystem::path artefactDir(const std::string& area, const std::string& name);

// Whole file as bytes (no decoding).
std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, std::string_view content);

// A fresh folder removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
