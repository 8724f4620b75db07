/*
 * Checks how level and file texts are read, then sets logging up from arguments and from a file
 * and looks at the lines that reach the log. Logging is state of the whole process, so a shared
 * fixture sets known levels before each test and removes the handlers after it.
 */
#include "vellumix/startup/logconfig.h"

#include <gtest/gtest.h>

#include "markweft/logging.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using vellumix::logLevelFromText;

namespace {

// Gives logging back as the tests found it: no configured handler, root at
// WARNING.
class LogConfig : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the handlers go first and the level scopes
  // end after them.
  ~LogConfig() override { markweft::removeAllLogHandlers(); }
  testsupport::LogLevelScope root_{"", markweft::loglevel::WARNING};
  // NOTSET gives this logger no level of its own, so the root's level decides until a test
  // configures one.
  testsupport::LogLevelScope ipc_{"vellumix.logconfigtest", markweft::loglevel::NOTSET};
};

}  // namespace

// "-1" is a number but out of range, and the empty text is neither number nor name; both give no
// value, as "foo" does.
TEST_F(LogConfig, LevelsByNameOrNumber) {
  const struct {
    std::string_view text;
    std::optional<int> want;
  } cases[] = {
      {"DEBUG", 10}, {"debug", 10},   {"Info", 20},  {"WARN", 30}, {"warning", 30}, {"ERROR", 40},
      {"fatal", 50}, {"CRITICAL", 50}, {"NOTSET", 0}, {"5", 5},     {"25", 25},      {"foo", std::nullopt},
      {"-1", std::nullopt}, {"", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(logLevelFromText(c.text), c.want);
  }
  EXPECT_EQ(vellumix::logFileFromText("NONE"), std::nullopt);
  EXPECT_EQ(vellumix::logFileFromText("x.log"), fs::path("x.log"));
}

TEST_F(LogConfig, CommandLineLevelAndFile) {
  TempDir tmp;
  // A name that is no level leaves logging alone and creates no file.
  EXPECT_FALSE(vellumix::configureLoggingFromArgs("foo", (tmp / "a.log").string()));
  EXPECT_FALSE(fs::exists(tmp / "a.log"));
  EXPECT_FALSE(vellumix::configureLoggingFromArgs(std::nullopt, (tmp / "a.log").string()));
  ASSERT_TRUE(vellumix::configureLoggingFromArgs("5", (tmp / "a.log").string()));
  // The logger has no level of its own here, so the root's 5 lets both lines through.
  auto& lg = markweft::getLogger("vellumix.logconfigtest");
  MW_LOG(lg, markweft::loglevel::TRACE5, "finest");
  MW_DEBUG(lg, "debugging");
  // Read while the handler is still installed, so the lines must have reached the file by now.
  std::string text = testsupport::readFile(tmp / "a.log");
  // Level 5 has no name and is written as a number; of the logger's dotted name only the last part
  // appears.
  EXPECT_NE(text.find(" Level 5:logconfigtest("), std::string::npos) << text;
  EXPECT_NE(text.find(" DEBUG:logconfigtest("), std::string::npos) << text;
  EXPECT_NE(text.find(") debugging\n"), std::string::npos) << text;
  // The level is good, so the failure comes from opening a file in a folder that does not exist.
  EXPECT_THROW(vellumix::configureLoggingFromArgs("DEBUG", (tmp / "no/such/folder/x.log").string()),
               vellumix::FileAccessError);
}

TEST_F(LogConfig, ReadsTheFileFormat) {
  auto s = vellumix::parseLoggingConfig("[logging]\nlevel = 7\nfile = NoNe\n[loggers]\na.b = error\nc = 15\n", "x.cfg");
  EXPECT_EQ(s.level, 7);
  EXPECT_EQ(s.file, std::nullopt);
  // The pairs keep the order of the file, with "error" turned into 40.
  EXPECT_EQ(s.loggers, (std::vector<std::pair<std::string, int>>{{"a.b", 40}, {"c", 15}}));
  auto d = vellumix::parseLoggingConfig("", "x.cfg");  // every default
  EXPECT_EQ(d.level, 30);
  EXPECT_EQ(d.file, fs::path("vellumix.log"));
  EXPECT_TRUE(d.loggers.empty());
  EXPECT_THROW_MSG(vellumix::parseLoggingConfig("[loggers]\nx = often\n", "x.cfg"), vellumix::InvalidValueError,
                   "x.cfg: [loggers] x: not a logging level: often");
}

TEST_F(LogConfig, FromTheConfigurationFile) {
  TempDir tmp;
  testsupport::writeFile(tmp / "vellumix_logging.cfg", "[logging]\nlevel = warn\nfile = " + (tmp / "b.log").string() +
                                                           "\n[loggers]\nvellumix.logconfigtest = info\n");
  vellumix::configureLoggingFromFile(tmp / "vellumix_logging.cfg");
  auto& lg = markweft::getLogger("vellumix.logconfigtest");
  // The root is at 30 and this logger at 20: its INFO (20) is written although it is below the
  // root level, and its DEBUG (10) is not. The other logger has no level of its own, so the root's
  // 30 stops its INFO.
  MW_INFO(lg, "shown");
  MW_DEBUG(lg, "hidden");
  MW_INFO(markweft::getLogger("vellumix.other"), "below the root level");
  std::string text = testsupport::readFile(tmp / "b.log");
  EXPECT_NE(text.find(" INFO:logconfigtest("), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
  EXPECT_EQ(text.find("below the root level"), std::string::npos) << text;

  testsupport::writeFile(tmp / "bad.cfg", "[logging]\nlevel = loud\n");
  EXPECT_THROW_MSG(vellumix::configureLoggingFromFile(tmp / "bad.cfg"), vellumix::InvalidValueError,
                   (tmp / "bad.cfg").string() + ": [logging] level: not a logging level: loud");
  // An option before the first section header breaks the INI rules, so this fails in parsing,
  // before a level is looked at.
  testsupport::writeFile(tmp / "bad2.cfg", "level = DEBUG\n");
  EXPECT_THROW(vellumix::configureLoggingFromFile(tmp / "bad2.cfg"), vellumix::IniFormatError);
}
