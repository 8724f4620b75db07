// Hooks for running the program in-process as a batch run: the environment
// holds only a home and a user configuration folder below `dir`, messages go
// to `out` and `err`, no VELLUMIX_OPTS line is read and the run's model is
// returned.  The caller sets `parts`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellumix/startup/startup.h"

namespace testsupport {

inline vellumix::MainHooks batchHooks(const std::filesystem::path& dir, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::string> env = {{"HOME", (dir / "home").string()},
                                            {"XDG_CONFIG_HOME", (dir / "config").string()}};
  vellumix::MainHooks hooks;
  hooks.env = [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  hooks.out = &out;
  hooks.err = &err;
  hooks.argsline = "";
  hooks.retview = true;
  return hooks;
}

// Prints the sample project WEB of `dir/projects` in an in-process batch run
// with these `-D` settings and parts; the exit code.  Messages go to `out`;
// what the run writes straight to the error output is swallowed.
inline int printSampleWith(const std::filesystem::path& dir, std::ostream& out,
                           std::function<vellumix::ViewParts()> parts, const std::vector<std::string>& defines) {
  vellumix::MainHooks h = batchHooks(dir, out, out);
  h.retview = false;
  h.parts = std::move(parts);
  std::vector<std::string> argv{"-P", "-p", (dir / "projects").string(), "WEB"};
  for (const auto& d : defines) argv.insert(argv.end(), {"-D", d});
  ::testing::internal::CaptureStderr();
  vellumix::MainResult r = vellumix::main(argv, h);
  ::testing::internal::GetCapturedStderr();
  return r.code;
}

}  // namespace testsupport
