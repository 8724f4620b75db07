// Which command lines the light start answers itself and which program it
// hands the others to, and the executables: the light start loads no
// picture, PDF rendering or window library, the batch program no window
// library; the light start answers -A questions alone and hands a print to
// the batch program beside it.
#include "vellumix/app/lightstart.h"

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
  EXPECT_NE(r.output.find("libstdc++"), std::string::npos) << r.output;
  return r.output;
}

TEST(LightStart, TheExecutableLoadsNoPictureOrPdfLibrary) {
  const fs::path exe = markweft::executableDir() / "vellumix";
  ASSERT_TRUE(fs::exists(exe));
  const std::string libs = loadedLibraries(exe);
  for (const char* heavy : {"libpoppler", "libvips", "libcairo", "libqpdf", "libgtk", "libgnutls", "libjpeg",
                            "libgobject", "libcrypto"})
    EXPECT_EQ(libs.find(heavy), std::string::npos) << heavy << " in\n" << libs;
}

TEST(LightStart, TheBatchProgramLoadsNoWindowLibrary) {
  const fs::path exe = markweft::executableDir() / BatchProgramName;
  ASSERT_TRUE(fs::exists(exe));
  const std::string libs = loadedLibraries(exe);
  for (const char* window : {"libgtk", "libgdk-3", "libgtkmm", "libgtksourceview", "libatk"})
    EXPECT_EQ(libs.find(window), std::string::npos) << window << " in\n" << libs;
  // It prints with qpdf linked in, which loads GnuTLS and libjpeg only when
  // it first needs them.
  for (const char* late : {"libqpdf", "libgnutls", "libjpeg", "libnettle", "libp11-kit"})
    EXPECT_EQ(libs.find(late), std::string::npos) << late << " in\n" << libs;
}

TEST(LightStart, AnswersQuestionsAloneAndHandsPrintsToTheBatchProgram) {
  // A copy of the light start without the programs beside it.
  const fs::path tmp = testsupport::sampleTree("lightstart");
  fs::create_directories(tmp / "bin");
  const fs::path exe = tmp / "bin" / "vellumix";
  fs::copy_file(markweft::executableDir() / "vellumix", exe, fs::copy_options::overwrite_existing);
  RunOptions opts;
  opts.out = Stream::Capture;
  opts.err = Stream::ToStdout;
  opts.env = {{"HOME", (tmp / "home").string()}, {"XDG_CONFIG_HOME", (tmp / "home" / ".config").string()},
              {"VELLUMIX_OPTS", std::nullopt}};
  RunResult asked = run({exe.string(), "-A", "getBooks", "-p", (tmp / "projects").string(), "WEB"}, opts);
  EXPECT_EQ(asked.returncode, 0) << asked.output;
  EXPECT_NE(asked.output.find("RUT\nJON\n"), std::string::npos) << asked.output;
  RunResult printed = run({exe.string(), "-P", "-p", (tmp / "projects").string(), "WEB"}, opts);
  EXPECT_EQ(printed.returncode, 1);
  EXPECT_EQ(printed.output, "vellumix: cannot start " + (tmp / "bin" / "vellumix-batch").string() +
                                ": No such file or directory\n");
  RunResult window = run({exe.string(), "-p", (tmp / "projects").string(), "WEB"}, opts);
  EXPECT_EQ(window.returncode, 1);
  EXPECT_EQ(window.output, "vellumix: cannot start " + (tmp / "bin" / "vellumix-full").string() +
                               ": No such file or directory\n");
}

}  // namespace
}  // namespace vellumix
