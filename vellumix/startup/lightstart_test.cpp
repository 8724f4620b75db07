// Which command lines `vellumix` runs itself and which it hands to the
// full program, and the executable: it loads no picture, PDF rendering,
// TLS, digest or window library at start, answers questions and prints
// alone, and hands the window to the full program beside it.
#include "vellumix/startup/lightstart.h"

#include <gtest/gtest.h>

#include <map>

#include "markweft/datadir.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(LightStart, AnswersTheVersionTheHelpAndQuestionsAndHandsOnTheRest) {
  using enum StartProgram;
  const struct {
    std::vector<std::string> argv;
    const char* opts;  // VELLUMIX_OPTS, none when null
    StartProgram program;
  } cases[] = {
      {{"--version"}, nullptr, Light},
      {{"-h"}, nullptr, Light},
      {{"-A", "help"}, nullptr, Light},
      {{"-A", "getBooks", "-p", "/p", "WEB"}, nullptr, Light},
      {{"--action", "getPDFname", "WEB"}, nullptr, Light},
      {{"--no-such-option"}, nullptr, Light},  // the usage error is said here
      {{"WEB", "--version"}, nullptr, Light},
      {{}, nullptr, Window},
      {{"WEB"}, nullptr, Window},
      {{"-P", "WEB"}, nullptr, Batch},
      {{"-A", "getBooks", "-P", "WEB"}, nullptr, Batch},  // prints, then answers
      {{"-A", "createArchive", "WEB"}, nullptr, Batch},   // the archive is made by a print
      {{"-A", "getBooks", "-t", "test.txt"}, nullptr, Window},
      {{"-P", "-t", "test.txt"}, nullptr, Window},  // a replayed test runs the window
      {{"-A", "getBooks", "WEB"}, "-P", Batch},      // the argument line is read too
      {{"WEB"}, "--version", Light},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    SCOPED_TRACE(line + "| VELLUMIX_OPTS=" + (c.opts ? c.opts : "(none)"));
    EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
      if (name == "VELLUMIX_OPTS" && c.opts) return std::string(c.opts);
      return std::nullopt;
    };
    EXPECT_EQ(programFor(c.argv, env), c.program);
  }
}

// The libraries the dynamic loader maps for `exe`; it lists them and stops
// before the program runs.
std::string loadedLibraries(const fs::path& exe) {
  RunOptions opts;
  opts.out = Stream::Capture;
  opts.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
  RunResult r = run({exe.string(), "--version"}, opts);
  EXPECT_EQ(r.returncode, 0);
  EXPECT_NE(r.output.find("libc.so"), std::string::npos) << r.output;
  return r.output;
}

TEST(LightStart, TheExecutableLoadsNoPicturePdfTlsDigestOrWindowLibrary) {
  const fs::path exe = markweft::executableDir() / "vellumix";
  ASSERT_TRUE(fs::exists(exe));
  const std::string libs = loadedLibraries(exe);
  for (const char* heavy : {"libpoppler", "libvips", "libcairo", "libqpdf", "libgtk", "libgnutls", "libjpeg",
                            "libgobject", "libcrypto", "libssl", "libcurl", "libnettle", "libp11-kit", "libgdk-3",
                            "libgtkmm", "libgtksourceview", "libatk"})
    EXPECT_EQ(libs.find(heavy), std::string::npos) << heavy << " in\n" << libs;
}

TEST(LightStart, AnswersQuestionsAndPrintsAloneAndHandsTheWindowToTheFullProgram) {
  // A copy of the executable without the full program beside it.
  const fs::path tmp = testsupport::sampleTree("lightstart");
  fs::create_directories(tmp / "bin");
  const fs::path exe = tmp / "bin" / "vellumix";
  fs::copy_file(markweft::executableDir() / "vellumix", exe, fs::copy_options::overwrite_existing);
  // XeTeX and xdvipdfmx are the print job tests' stand-ins.
  RunOptions opts;
  opts.out = Stream::Capture;
  opts.err = Stream::ToStdout;
  opts.cwd = tmp.string();
  opts.env = testsupport::sampleTreeEnv(tmp);
  RunResult asked = run({exe.string(), "-A", "getBooks", "-p", (tmp / "projects").string(), "WEB"}, opts);
  EXPECT_EQ(asked.returncode, 0) << asked.output;
  EXPECT_NE(asked.output.find("RUT\nJON\n"), std::string::npos) << asked.output;
  const fs::path printdir = tmp / "projects" / "WEB" / "local" / "vellumix" / "Default";
  RunResult printed = run({exe.string(), "-P", "-p", (tmp / "projects").string(), "WEB", "--nofontcache"}, opts);
  EXPECT_EQ(printed.returncode, 0) << printed.output;
  EXPECT_NE(printed.output.find("XeTeX pass 1 of at most 5\n"), std::string::npos) << printed.output;
  EXPECT_NE(printed.output.find("res=0\n"), std::string::npos) << printed.output;
  EXPECT_TRUE(fs::exists(printdir / "xetex.calls")) << printed.output;
  EXPECT_TRUE(testsupport::readFile(printdir.parent_path() / "WEB_Default_RUT-JON_vlmx.pdf").starts_with("%PDF-1.4 fake\n"));
  RunResult window = run({exe.string(), "-p", (tmp / "projects").string(), "WEB"}, opts);
  EXPECT_EQ(window.returncode, 1);
  EXPECT_EQ(window.output, "vellumix: cannot start " + (tmp / "bin" / "vellumix-full").string() +
                               ": No such file or directory\n");
  RunResult replay = run({exe.string(), "-P", "-t", (tmp / "test.txt").string()}, opts);
  EXPECT_EQ(replay.returncode, 1);
  EXPECT_EQ(replay.output, "vellumix: cannot start " + (tmp / "bin" / "vellumix-full").string() +
                               ": No such file or directory\n");
}

}  // namespace
}  // namespace vellumix
