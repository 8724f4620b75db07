/*
 * Checks level inheritance, the line format and file output through the public logging functions.
 * Loggers and handlers are shared by the whole process, so a test that changes them has to put
 * them back for the tests that follow.
 */
#include "markweft/logging.h"

#include <gtest/gtest.h>

#include "markweft/regex.h"
#include "support/logcapture.h"
#include "support/testsupport.h"

using namespace markweft;

TEST(Logging, HierarchyLevelsAndLazyMessages) {
  testsupport::LogCapture log(loglevel::NOTSET);
  Logger& root = getLogger("");
  Logger& app = getLogger("vellumix");
  Logger& mod = getLogger("vellumix.texmodel");
  EXPECT_EQ(&getLogger("vellumix.texmodel"), &mod);
  root.setLevel(loglevel::WARNING);
  app.setLevel(loglevel::DEBUG);
  // mod has no level of its own and takes DEBUG (10) from app, which also rules out TRACE5 (5).
  EXPECT_TRUE(mod.isEnabledFor(loglevel::DEBUG));
  EXPECT_FALSE(mod.isEnabledFor(loglevel::TRACE5));

  int built = 0;
  // Counts how often the message expression is evaluated, to show that MW_LOG skips it for a
  // disabled level.
  auto msg = [&] {
    ++built;
    return std::string("hello");
  };
  MW_LOG(mod, loglevel::TRACE5, msg());
  EXPECT_EQ(built, 0);
  MW_DEBUG(mod, msg());
  EXPECT_EQ(built, 1);
  auto got = log.records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].module, "texmodel");
  EXPECT_EQ(got[0].logger, "vellumix.texmodel");

  // With app back at NOTSET the walk continues to the root, whose WARNING (30) shuts out INFO
  // (20).
  app.setLevel(loglevel::NOTSET);
  EXPECT_FALSE(mod.isEnabledFor(loglevel::INFO));
}

TEST(Logging, LineFormatAndLevelNames) {
  LogRecord r;
  r.level = loglevel::DEBUG;
  r.module = "runjob";
  r.line = 42;
  r.message = "done";
  r.time = std::chrono::system_clock::now();
  auto line = formatRecord(r);
  // A pattern is needed because the date and time vary; the part after them is fixed.
  EXPECT_TRUE(Regex(R"(\d\d/[A-Z][a-z]{2}/\d{4} \d\d:\d\d:\d\d\.\d{3} DEBUG:runjob\(42\) done)").fullmatch(line))
      << line;
  EXPECT_EQ(levelName(5), "Level 5");
  EXPECT_EQ(levelName(40), "ERROR");
  EXPECT_EQ(levelFromName("warn"), 30);
  EXPECT_EQ(levelFromName("Fatal"), 50);
  EXPECT_EQ(levelFromName("loud"), std::nullopt);
}

TEST(Logging, ConfigureWritesTheFile) {
  testsupport::TempDir tmp;
  auto file = tmp / "usfmconv.log";
  configureLogging(loglevel::INFO, file);
  Logger& lg = getLogger("markweft.usfmparser");
  MW_INFO(lg, "parsed");
  MW_DEBUG(lg, "hidden");
  // Drops the handler and with it the stream; the root level needs its own reset, as
  // configureLogging changed that too.
  removeAllLogHandlers();
  getLogger("").setLevel(loglevel::WARNING);
  auto text = testsupport::readFile(file);
  EXPECT_NE(text.find("INFO:usfmparser("), std::string::npos) << text;
  EXPECT_NE(text.find(") parsed\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_THROW(configureLogging(loglevel::INFO, tmp / "no" / "such" / "dir.log"), FileAccessError);
}
