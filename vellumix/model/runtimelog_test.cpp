/*
 * Logs through the real handler and compares the echoed text with what each sink filed. The
 * fixture points the echo at its own string stream and resets it after each test, because the echo
 * is process-wide and would otherwise refer to a destroyed stream.
 */
#include "vellumix/model/runtimelog.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellumix {
namespace {

struct Sink : RuntimeLogSink {
  std::vector<std::string> filed;
  void fileRuntimeRecord(const markweft::LogRecord& rec) override { filed.push_back(rec.message); }
};

// A sink that logs while it files.
struct NoisySink : Sink {
  void fileRuntimeRecord(const markweft::LogRecord& rec) override {
    Sink::fileRuntimeRecord(rec);
    MW_WARNING(markweft::getLogger("vellumix.runtimelogtest"), "noise");
  }
};

class RuntimeLog : public ::testing::Test {
 protected:
  void SetUp() override {
    setRuntimeLogEcho(&echo_);
    // Lets DEBUG records through the logger, so that the handler's INFO level is what holds them
    // back.
    log_.setLevel(markweft::loglevel::DEBUG);
  }
  void TearDown() override { setRuntimeLogEcho(nullptr); }

  std::ostringstream echo_;
  markweft::Logger& log_ = markweft::getLogger("vellumix.runtimelogtest");
};

TEST_F(RuntimeLog, PrintsOnceAndFilesWithEverySink) {
  Sink a, b;
  auto ra = std::make_unique<RuntimeLogRegistration>(a);
  RuntimeLogRegistration rb(b);
  MW_INFO(log_, "Built the job");
  MW_DEBUG(log_, "below the handler's level");
  EXPECT_EQ(echo_.str(), "Built the job\n");
  EXPECT_EQ(a.filed, std::vector<std::string>{"Built the job"});
  EXPECT_EQ(b.filed, std::vector<std::string>{"Built the job"});

  // Dropping one of two registrations keeps the handler: b files "Second" while a stays at one
  // message.
  ra.reset();
  MW_WARNING(log_, "Second");
  EXPECT_EQ(echo_.str(), "Built the job\nSecond\n");
  EXPECT_EQ(a.filed.size(), 1u);
  EXPECT_EQ(b.filed, (std::vector<std::string>{"Built the job", "Second"}));
}

TEST_F(RuntimeLog, IsGoneWithTheLastSink) {
  {
    Sink s;
    RuntimeLogRegistration r(s);
  }
  MW_INFO(log_, "nobody listens");
  EXPECT_EQ(echo_.str(), "");
}

TEST_F(RuntimeLog, ASinkDoesNotReceiveWhatItLogsWhileFiling) {
  NoisySink s;
  RuntimeLogRegistration r(s);
  MW_INFO(log_, "one");
  // The nested "noise" returns early from dispatch, so it is neither filed nor echoed.
  EXPECT_EQ(s.filed, std::vector<std::string>{"one"});
  EXPECT_EQ(echo_.str(), "one\n");
}

}  // namespace
}  // namespace vellumix
