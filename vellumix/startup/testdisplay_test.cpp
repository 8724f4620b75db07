// The display of a replayed GUI test: a given one is used as it is; else a
// Broadway server of the run's own on the first free display, on the
// loopback address, ended with the run.
#include "vellumix/startup/testdisplay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Holds a port on the loopback address, as another server would.
class TakenPort {
 public:
  explicit TakenPort(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd_, 4) == 0;
  }
  ~TakenPort() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

TEST(TestDisplay, AGivenDisplayIsUsedAndNothingStarted) {
  std::ostringstream out;
  auto d = startTestDisplay(envOf({{"BROADWAY_DISPLAY", ":7"}}), out, {.program = "/nonexistent/broadwayd"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->display(), ":7");
  EXPECT_FALSE(d->ownsServer());
  EXPECT_EQ(out.str(), "");
}

TEST(TestDisplay, AServerThatCannotStartIsSaid) {
  std::ostringstream out;
  auto d = startTestDisplay(envOf({}), out, {.first = 71, .tries = 1, .program = "/nonexistent/broadwayd"});
  EXPECT_FALSE(d);
  EXPECT_TRUE(out.str().starts_with("Cannot start the Broadway display server /nonexistent/broadwayd (Debian package "
                                    "libgtk-3-bin): "))
      << out.str();
}

TEST(TestDisplay, ItsOwnServerTakesTheNextFreeDisplayAndEndsWithTheRun) {
  // Displays far above the usual ones, so that other runs are not in the way.
  TakenPort taken(8880 + 73);
  ASSERT_TRUE(taken.ok());
  std::ostringstream out;
  {
    auto d = startTestDisplay(envOf({}), out, {.first = 73, .tries = 3});
    ASSERT_TRUE(d) << out.str();
    EXPECT_EQ(d->display(), ":74");
    EXPECT_TRUE(d->ownsServer());
    EXPECT_TRUE(testport("127.0.0.1", 8880 + 74, 1));
  }
  EXPECT_FALSE(testport("127.0.0.1", 8880 + 74, 0.5));
}

}  // namespace
}  // namespace vellumix
