#include "vellumix/startup/ipcserver.h"

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/hostprojects.h"
#include "support/nettesting.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using testsupport::LoopbackPeer;
using testsupport::TempDir;

// ---- packets ----

std::string packet(std::string_view payload) { return framePacket(payload); }

TEST(IpcServerPackets, ReaderCutsPacketsAndRefusesBadOnes) {
  std::string one = packet(R"({"verb": "project"})");
  std::string two = packet("[1]");
  {
    PacketReader r(100);
    EXPECT_EQ(r.feed(one + two), (std::vector<std::string>{R"({"verb": "project"})", "[1]"}));
    EXPECT_FALSE(r.midPacket());
  }
  {
    PacketReader r(100);  // a packet in pieces
    EXPECT_TRUE(r.feed(one.substr(0, 3)).empty());
    EXPECT_TRUE(r.feed(one.substr(3, 7)).empty());
    EXPECT_TRUE(r.midPacket());
    EXPECT_EQ(r.feed(one.substr(10)), (std::vector<std::string>{R"({"verb": "project"})"}));
  }
  const struct {
    std::string bytes;
    std::string msg;
  } bad[] = {
      {"XXXX" + one.substr(4), "Bad packet magic"},  // read by length no more
      {"jx", "Bad packet magic"},                    // known wrong before the rest arrives
      {packet(std::string(101, ' ')), "Packet too long: 101 bytes"},
      {std::string("js01\xFF\xFF\xFF\xFF", 8), "Packet too long: 4294967295 bytes"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.msg);
    PacketReader r(100);
    EXPECT_THROW_MSG(r.feed(c.bytes), LinkProtocolError, c.msg);
    EXPECT_THROW_MSG(r.feed(one), LinkProtocolError, c.msg);  // spent
  }
  EXPECT_EQ(PacketReader(100).feed(packet(std::string(100, ' '))).size(), 1u);  // the limit itself is allowed
}

TEST(IpcServerPackets, PayloadsAndRequests) {
  EXPECT_EQ(_make_packet(json{{"verb", "project"}, {"params", {"ÀBC", nullptr}}}),
            R"({"params":["ÀBC",null],"verb":"project"})");
  EXPECT_EQ(_make_packet(json("\xFF")), "\"\xEF\xBF\xBD\"");  // bad UTF-8 is replaced
  EXPECT_EQ(packet("ab"), std::string("js01\x02\x00\x00\x00" "ab", 10));
  EXPECT_EQ(_unpacket("[1]\r\n\n"), json::array({1}));
  EXPECT_THROW(_unpacket("{"), LinkProtocolError);

  LinkRequest r = parseRequest(_unpacket(R"({"verb": "Project", "params": ["A", "B", 3], "token": "t"})"));
  EXPECT_EQ(r.verb, "project");
  EXPECT_EQ(r.params.size(), 3u);
  EXPECT_EQ(r.token, "t");
  EXPECT_TRUE(parseRequest(json{{"verb", "x"}}).params.empty());
  for (const char* bad : {R"([1])", R"({"params": []})", R"({"verb": 1})", R"({"verb": "x", "params": 3})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW_MSG(parseRequest(_unpacket(bad)), LinkProtocolError, "Not a request");
  }
}

// ---- over the loopback interface ----

// Records what the link asks of the window.  onIdle runs at once here, on
// the connection's thread, so the record is guarded.
class RecordingView : public ViewModel {
 public:
  using ViewModel::ViewModel;
  void setPrjConfig(const std::string& prjid, const std::string& guid, const std::string& cfgid) override {
    std::lock_guard lk(mu_);
    calls_.push_back(prjid + "|" + guid + "|" + cfgid);
    cv_.notify_all();
  }
  // The calls once there are `n` of them (at most 10 seconds of waiting).
  std::vector<std::string> waitForCalls(std::size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, 10s, [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

class IpcServerLink : public ::testing::Test {
 protected:
  IpcServerLink() {
    fixtures::copyHostProjects(tmp_ / "tree");
    tree_->addTreedir((tmp_ / "tree").string());
    opts_.tokenDir = tmp_ / "config";
    port_ = testsupport::freeLoopbackPort();
  }
  std::string guidOf(const std::string& prjid) { return tree_->findProject(prjid)->guid; }
  std::string request(const json& params, const std::string& verb = "project") {
    json req{{"verb", verb}, {"params", params}, {"token", token()}};
    return packet(_make_packet(req));
  }
  std::string token() { return testsupport::readFile(linkTokenFile(opts_.tokenDir, port_)); }

  TempDir tmp_;
  std::shared_ptr<ProjectList> tree_ = std::make_shared<ProjectList>();
  RecordingView view_{tree_, std::make_shared<IniDocument>(), "/macros"};
  LinkOptions opts_;
  int port_ = 0;
};

TEST_F(IpcServerLink, OpensTheProjectOfARequest) {
  IPCServer server(view_, "127.0.0.1", port_, opts_);
  ASSERT_TRUE(server.res);
  struct stat st{};
  ASSERT_EQ(::stat(linkTokenFile(opts_.tokenDir, port_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's alone

  LoopbackPeer peer(port_);
  ASSERT_TRUE(peer.connected());
  // "Project" is "project"; a request without parameters, or for a project
  // not in the tree, opens nothing; two requests on one connection both
  // count, in order; a line feed after the payload is accepted.
  json withoutParams{{"verb", "project"}, {"token", token()}};
  ASSERT_TRUE(peer.send(packet(_make_packet(withoutParams)) + request({"NOPE", "Default"}) +
                        request({"WEBT", "Default"}, "Project") +
                        packet(_make_packet(json{{"verb", "project"}, {"params", {"WEBL", "Draft"}}, {"token", token()}}) +
                               "\n") +
                        request({"WEBT", "Default"}, "unknownverb")));
  auto calls = view_.waitForCalls(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"WEBT|" + guidOf("WEBT") + "|Default", "WEBL|" + guidOf("WEBL") + "|Draft"}));
}

TEST_F(IpcServerLink, DropsPeersThatBreakTheRules) {
  opts_.maxPayload = 1000;
  IPCServer server(view_, "127.0.0.1", port_, opts_);
  ASSERT_TRUE(server.res);
  json noToken{{"verb", "project"}, {"params", {"WEBT", "Default"}}};
  json wrongToken{{"verb", "project"}, {"params", {"WEBT", "Default"}}, {"token", std::string(64, '0')}};
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"XXXX" + request({"WEBT", "Default"}).substr(4), "bad magic"},
      {packet(std::string(1001, ' ')), "too long"},
      {std::string("js01\xFF\xFF\xFF\x7F", 8), "a length far too long"},
      {packet(_make_packet(noToken)), "no token"},
      {packet(_make_packet(wrongToken)), "a wrong token"},
      {packet("not json"), "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    LoopbackPeer peer(port_);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(c.bytes));
    EXPECT_TRUE(peer.closedByPeer());
  }
  // The server goes on serving well-behaved peers; none of the above opened
  // anything.
  LoopbackPeer good(port_);
  ASSERT_TRUE(good.send(request({"WEBT", "Default"})));
  EXPECT_EQ(view_.waitForCalls(1), (std::vector<std::string>{"WEBT|" + guidOf("WEBT") + "|Default"}));
}

TEST_F(IpcServerLink, SilentPeersTimeOutAndFinishedConnectionsAreFreed) {
  opts_.readTimeout = 200ms;
  IPCServer server(view_, "127.0.0.1", port_, opts_);
  ASSERT_TRUE(server.res);
  {
    // Four silent peers take every slot; they are closed after the time-out,
    // and the next peer is served after them.
    std::vector<std::unique_ptr<LoopbackPeer>> silent;
    for (int i = 0; i < IPCServer::max_threads; ++i) silent.push_back(std::make_unique<LoopbackPeer>(port_));
    LoopbackPeer late(port_);
    ASSERT_TRUE(late.send(request({"WEBT", "Default"})));
    for (auto& s : silent) EXPECT_TRUE(s->closedByPeer());
    EXPECT_EQ(view_.waitForCalls(1).size(), 1u);
  }
  // More connections, one after the other, than there are slots: each is
  // served, so each finished one was freed.
  for (int i = 0; i < 2 * IPCServer::max_threads; ++i) {
    LoopbackPeer peer(port_);
    ASSERT_TRUE(peer.send(request({"WEBL", "Draft"})));
    peer.close();
    ASSERT_EQ(view_.waitForCalls(2 + i).size(), std::size_t(2 + i));
  }
}

TEST_F(IpcServerLink, ASecondStartBecomesAClient) {
  LinkEnd first = make_server(view_, "127.0.0.1", port_, opts_);
  ASSERT_TRUE(first.isServer());
  LinkEnd second = make_server(view_, "127.0.0.1", port_, opts_);
  ASSERT_FALSE(second.isServer());
  second.client->transmit(json{{"verb", "project"}, {"params", {"WEBL", "Draft"}}});
  EXPECT_EQ(view_.waitForCalls(1), (std::vector<std::string>{"WEBL|" + guidOf("WEBL") + "|Draft"}));
  // The token file goes with the server.
  first.server.reset();
  EXPECT_FALSE(fs::exists(linkTokenFile(opts_.tokenDir, port_)));
}

TEST_F(IpcServerLink, OnlyTheLoopbackInterface) {
  EXPECT_THROW_MSG(IPCServer(view_, "0.0.0.0", port_, opts_), InvalidValueError,
                   "The single-instance link uses only the loopback interface, not 0.0.0.0");
  EXPECT_THROW_MSG(IPCServer(view_, "127.0.0.1", 70000, opts_), InvalidValueError, "Not a port number: 70000");
  // A client without the server's token file cannot start.
  EXPECT_THROW(IPCClient("127.0.0.1", port_, opts_), MissingFileError);
}

}  // namespace
}  // namespace vellumix
