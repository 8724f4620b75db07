// Which command lines the light start answers itself, and the executable:
// it starts without the picture, PDF rendering and window libraries, answers
// -A questions alone, and hands a print to the full program beside it.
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

TEST(LightStart, AnswersTheVersionTheHelpAndQuestionsOnly) {
  const struct {
    std::vector<std::string> argv;
    const char* opts;  // VELLUMIX_OPTS, none when null
    bool light;
  } cases[] = {
      {{"--version"}, nullptr, true},
      {{"-h"}, nullptr, true},
      {{"-A", "help"}, nullptr, true},
      {{"-A", "getBooks", "-p", "/p", "WEB"}, nullptr, true},
      {{"--action", "getPDFname", "WEB"}, nullptr, true},
      {{"--no-such-option"}, nullptr, true},  // the usage error is said here
      {{"WEB", "--version"}, nullptr, true},
      {{}, nullptr, false},                   // the window
      {{"WEB"}, nullptr, false},
      {{"-P", "WEB"}, nullptr, false},
      {{"-A", "getBooks", "-P", "WEB"}, nullptr, false},  // prints, then answers
      {{"-A", "createArchive", "WEB"}, nullptr, false},   // the archive is made by a print
      {{"-A", "getBooks", "-t", "test.txt"}, nullptr, false},
      {{"-A", "getBooks", "WEB"}, "-P", false},  // the argument line is read too
      {{"WEB"}, "--version", true},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.argv) line += a + " ";
    SCOPED_TRACE(line + "| VELLUMIX_OPTS=" + (c.opts ? c.opts : "(none)"));
    EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
      if (name == "VELLUMIX_OPTS" && c.opts) return std::string(c.opts);
      return std::nullopt;
    };
    EXPECT_EQ(runsInLightStart(c.argv, env), c.light);
  }
}

TEST(LightStart, TheExecutableLoadsNoPictureOrPdfLibrary) {
  const fs::path exe = markweft::executableDir() / "vellumix";
  ASSERT_TRUE(fs::exists(exe));
  RunOptions opts;
  opts.out = Stream::Capture;
  // The dynamic loader lists what it maps and stops before the program runs.
  opts.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
  RunResult r = run({exe.string(), "--version"}, opts);
  ASSERT_EQ(r.returncode, 0);
  EXPECT_NE(r.output.find("libstdc++"), std::string::npos) << r.output;
  for (const char* heavy : {"libpoppler", "libvips", "libcairo", "libqpdf", "libgtk", "libgnutls", "libjpeg",
                            "libgobject"})
    EXPECT_EQ(r.output.find(heavy), std::string::npos) << heavy << " in\n" << r.output;
}

TEST(LightStart, AnswersQuestionsAloneAndHandsPrintsToTheFullProgram) {
  // A copy of the light start without the full program beside it.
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
  EXPECT_EQ(printed.output, "vellumix: cannot start " + (tmp / "bin" / "vellumix-full").string() +
                                ": No such file or directory\n");
}

}  // namespace
}  // namespace vellumix
