#include "vellumix/services/utils_debug.h"

#include <stdexcept>

#include "vellumix/services/errors.h"

#include "support/testsupport.h"

namespace {

// Logs who called it, as the view model's debug lines do.
std::string whoCalls(vellumix::SourceLocation where = vellumix::SourceLocation::current()) {
  return vellumix::getcaller(where);
}

constexpr int kAskLine = __LINE__ + 3;
template <typename T>
struct Holder {
  std::string ask() { return whoCalls(); }
};

// Kept out of line, with work after the call, so that its frame is on the
// stack when getcaller reads it.
[[gnu::noinline]] std::string askTheStack() {
  std::string out = vellumix::getcaller();
  out += "";
  return out;
}

}  // namespace

TEST(UtilsDebug, NamesTheCallerWithFileAndLine) {
  const int line = __LINE__ + 1;
  EXPECT_EQ(whoCalls(), "TestBody(utils_debug_test.cpp:" + std::to_string(line) + ")");
  // A member of a class template: the function's own name.
  EXPECT_EQ((Holder<std::pair<int, int>>().ask()), "ask(utils_debug_test.cpp:" + std::to_string(kAskLine) + ")");
}

TEST(UtilsDebug, ReadsTheCallerFromTheStack) {
  // The executables export their symbols, so the stack names the test body.
  std::string caller = askTheStack();
  EXPECT_NE(caller.find("TestBody"), std::string::npos) << caller;
  EXPECT_NE(vellumix::calledme().find("services_utils_debug_test"), std::string::npos);
}

namespace vellumix {
namespace {

TEST(UtilsDebug, NamesAnExceptionsKindAsTheSourceDoes) {
  EXPECT_EQ(exceptionKind(UnavailableError("x")), "vellumix::UnavailableError");
  EXPECT_EQ(exceptionKind(std::out_of_range("x")), "std::out_of_range");
}

}  // namespace
}  // namespace vellumix
