// The single-instance link: the first window started with a port number
// listens on that port of the loopback interface; a later start with the
// same port connects to it, asks it to open the project and configuration of
// its own command line, and ends.
//
// Packets (both directions), byte by byte:
//   0  4       the ASCII letters "js01"
//   4  4       length of the payload in bytes, unsigned, little-endian
//   8  length  one JSON value in UTF-8 (non-ASCII characters unescaped)
// A request is a JSON object: "verb" (compared without regard to case),
// "params" (a list; absent: empty) and "token".  The one verb is "project"
// with the parameters project id (null for none) and configuration name.
//
// Only a process of the same user may drive a window: the server writes a
// random token into a file of the user's configuration folder that only the
// user may read ("vellumix_link_<port>.token", mode 0600), and handles only
// requests that carry it.  The server reads nothing but the magic, refuses a
// payload longer than LinkOptions::maxPayload, closes a connection that stays
// silent for LinkOptions::readTimeout, serves at most `max_threads`
// connections at a time (later ones wait in the listen queue) and forgets a
// connection when it ends.
//
// Threads: the server accepts on a thread of its own and reads each
// connection on a thread of its own; those threads reach the view model only
// through its `onIdle`.  The server must be destroyed before its view model;
// destroying it stops listening, closes every connection and joins every
// thread.  A client belongs to the thread that made it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vellumix/services/errors.h"

namespace vellumix {

class ViewModel;

// A peer that breaks the packet rules (wrong magic, payload too long, cut
// short, silent too long), or a request that is not one.
class LinkProtocolError : public Error {
 public:
  using Error::Error;
};

inline constexpr std::string_view PacketMagic = "js01";

struct LinkOptions {
  // The folder of the token file (the user's configuration folder).
  std::filesystem::path tokenDir;
  // The longest payload a peer may send, in bytes.
  std::size_t maxPayload = 64 * 1024;
  // How long a peer may stay silent in the middle of a connection.
  std::chrono::milliseconds readTimeout{10000};
};

// The token file of a port in `tokenDir`.
std::filesystem::path linkTokenFile(const std::filesystem::path& tokenDir, int port);

// The payload of an object: its JSON text in UTF-8, non-ASCII characters
// written as themselves (invalid UTF-8 in a text is replaced by U+FFFD).
std::string _make_packet(const nlohmann::json& obj);
// A whole packet: the magic, the length and the payload.
std::string framePacket(std::string_view payload);
// The JSON value of a payload, after dropping line breaks at its end.
// LinkProtocolError "Not a JSON payload: <parser's message>" when it is none.
nlohmann::json _unpacket(std::string_view payload);

// Cuts packets out of the bytes of one connection as they arrive.  Not
// synchronised.
class PacketReader {
 public:
  explicit PacketReader(std::size_t maxPayload) : maxPayload_(maxPayload) {}
  // Adds bytes and returns the payloads they complete, in order.
  // LinkProtocolError "Bad packet magic" when a packet does not begin with
  // "js01", "Packet too long: <n> bytes" when its length is above the limit.
  // After an error the reader is spent (every later call throws again).
  std::vector<std::string> feed(std::string_view bytes);
  // Whether bytes of an unfinished packet are waiting.
  bool midPacket() const { return !buf_.empty(); }

 private:
  std::size_t maxPayload_;
  std::string buf_;
  std::optional<std::string> error_;
};

// One request of a payload's JSON value.
struct LinkRequest {
  std::string verb;            // in lower case
  std::vector<nlohmann::json> params;
  std::optional<std::string> token;
};
// LinkProtocolError "Not a request" for a value that is no object with a
// text "verb", or whose "params" is no list.
LinkRequest parseRequest(const nlohmann::json& value);

// One accepted connection: its socket and the keys it registered for.  Owned
// by the server; its socket is written by `output` from any thread.
class _IPCConnection {
 public:
  explicit _IPCConnection(int fd) : fd_(fd) {}
  ~_IPCConnection();
  _IPCConnection(const _IPCConnection&) = delete;
  _IPCConnection& operator=(const _IPCConnection&) = delete;

  // Writes one packet in one write; a failure is logged at debug level
  // ("-->Failed: " and the error) and otherwise ignored.
  void output(const nlohmann::json& obj);
  int fd() const { return fd_; }

  std::set<std::string> registrations;

 private:
  std::mutex writeMu_;
  int fd_;
};

class IPCServer {
 public:
  // Listens on `address` (a loopback IPv4 address; InvalidValueError for
  // any other) and `port` (1 to 65535; InvalidValueError otherwise).  `res`
  // tells whether it listens; when the port is taken it is false and nothing
  // runs.  Writes the token file (FileAccessError when it cannot).
  IPCServer(ViewModel& view, const std::string& address, int port, LinkOptions opts);
  ~IPCServer();
  IPCServer(const IPCServer&) = delete;
  IPCServer& operator=(const IPCServer&) = delete;

  // Whether the server listens.
  bool res = false;
  // Connections served at a time.
  static constexpr int max_threads = 4;

  // Sends the object on every connection whose registrations hold `regkey`,
  // or on every connection when no key is given.
  void transmit(const std::optional<std::string>& regkey, const nlohmann::json& obj);
  // The connections being served now.
  std::size_t connectionCount() const;

  // Handles one request of a connection (what the connection threads call).
  void dispatch(_IPCConnection& conn, const LinkRequest& req);
  // Posts to the view's main loop: look the project up in the view's
  // project list and open it with the configuration (setPrjConfig); an id
  // that is not found opens nothing.  Fewer than two parameters, or a
  // configuration that is no text, open nothing.
  void verb_project(_IPCConnection& conn, const std::vector<nlohmann::json>& params);

 private:
  struct Served {
    std::shared_ptr<_IPCConnection> conn;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void acceptLoop();
  void do_run(Served& served);
  void reapFinished();
  bool waitReadable(int fd, std::chrono::milliseconds limit);

  ViewModel& view_;
  LinkOptions opts_;
  std::string token_;
  std::filesystem::path tokenFile_;
  int listenFd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;  // guards connections
  std::list<Served> connections;
  std::thread acceptThread_;
};

class IPCClient {
 public:
  // Connects to address and port (waiting at most `opts.readTimeout`) and
  // reads the server's token file.  Error when it cannot connect,
  // MissingFileError when there is no token file.
  IPCClient(const std::string& addr, int port, LinkOptions opts);
  ~IPCClient();
  IPCClient(const IPCClient&) = delete;
  IPCClient& operator=(const IPCClient&) = delete;

  // Sends one request object, with the token added.  Error when the write
  // fails.
  void transmit(nlohmann::json obj);
  // Reads the next packet and decodes it, waiting at most the read time-out
  // (LinkProtocolError when nothing whole arrives, or the peer closes).
  nlohmann::json expect();

 private:
  LinkOptions opts_;
  int fd_ = -1;
  std::string token_;
  std::optional<PacketReader> reader_;
  std::vector<std::string> pending_;
};

// What make_server made: a listening server, or a client of the instance
// that holds the port.
struct LinkEnd {
  std::unique_ptr<IPCServer> server;
  std::unique_ptr<IPCClient> client;
  bool isServer() const { return server != nullptr; }
};

// A server when it can listen; otherwise a client connected to the
// instance that holds the port (its errors reach the caller).
LinkEnd make_server(ViewModel& view, const std::string& address, int port, const LinkOptions& opts);

}  // namespace vellumix
