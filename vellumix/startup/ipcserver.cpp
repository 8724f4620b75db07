// The single-instance link over POSIX sockets.  Invariant: every socket and
// pipe the server opens is closed by the thread that owns it (the accept
// thread its connections' threads, a connection's thread its socket through
// the connection object), and the destructor joins every thread, so nothing
// outlives the server.
#include "vellumix/startup/ipcserver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lazylib.h"

namespace vellumix {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.ipcserver"); }

std::string errnoText() { return std::strerror(errno); }

sockaddr_in loopbackAddress(const std::string& address, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
    throw InvalidValueError("The single-instance link uses only the loopback interface, not " + address);
  if (port < 1 || port > 65535) throw InvalidValueError("Not a port number: " + std::to_string(port));
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  return sa;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // by default end the whole program. send may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Two hex digits for each of the 32 random bytes give 64 characters; a byte 0xA7 becomes "a7".
std::string newToken() {
  unsigned char raw[32];
  if (VX_CRYPTO(RAND_bytes)(raw, sizeof raw) != 1) throw Error("Cannot make a token for the single-instance link");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// The counterpart of sendAll for the token file: send works on sockets only, so a file needs
// write.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the token readable by the user alone: the file is made anew with
// mode 0600 (an older file, or a link in its place, is removed first).
void writeTokenFile(const fs::path& file, const std::string& token) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  ::unlink(file.c_str());
  // O_EXCL makes the open fail if something has taken the name again since the unlink, so the
  // token never goes into a file that this call did not create.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw FileAccessError(markweft::messages::cannotWrite(file.string(), errnoText()));
  // The process's umask can take bits away from the mode given to open. fchmod sets exactly 0600,
  // and does so before the first byte of the token is written.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, token);
  ::close(fd);
  if (!ok) throw FileAccessError(markweft::messages::cannotWrite(file.string(), errnoText()));
}

// The sizes are compared first because CRYPTO_memcmp reads token.size() bytes from both sides. Its
// running time does not depend on where the texts differ. A request without a token never matches.
bool sameToken(const std::optional<std::string>& given, const std::string& token) {
  return given && given->size() == token.size() &&
         VX_CRYPTO(CRYPTO_memcmp)(given->data(), token.data(), token.size()) == 0;
}

// Waits until `fd` can be read or `wake` is signalled; false on time-out,
// on a signal of `wake`, or on an error.
bool pollReadable(int fd, int wake, std::chrono::milliseconds limit) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    // With no wake descriptor (-1) only the first entry is handed to poll.
    int n = ::poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(limit.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The wake signal wins even when fd has data too, so a stopping server reads no further.
    if (wake >= 0 && fds[1].revents) return false;
    // A hang-up or an error also sets revents and counts as readable; the accept or recv that
    // follows then reports it.
    return fds[0].revents != 0;
  }
}

}  // namespace

fs::path linkTokenFile(const fs::path& tokenDir, int port) {
  return tokenDir / ("vellumix_link_" + std::to_string(port) + ".token");
}

// ---- packets ----

std::string _make_packet(const json& obj) { return obj.dump(-1, ' ', false, json::error_handler_t::replace); }

// The length goes out lowest byte first, whatever the machine's own byte order: a payload of 300
// bytes (0x12C) gets the length bytes 2C 01 00 00.
std::string framePacket(std::string_view payload) {
  std::string out(PacketMagic);
  auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out.append(payload);
  return out;
}

json _unpacket(std::string_view payload) {
  while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r')) payload.remove_suffix(1);
  // A payload that held only line breaks is empty by now, and the parser refuses it like any other
  // bad text.
  try {
    return json::parse(payload);
  } catch (const json::exception& e) {
    throw LinkProtocolError(std::string("Not a JSON payload: ") + e.what());
  }
}

// Bytes collect in buf_ until a packet is whole, so a packet may arrive over many calls and one
// call may complete several. do_run and IPCClient::expect both rely on this.
std::vector<std::string> PacketReader::feed(std::string_view bytes) {
  if (error_) throw LinkProtocolError(*error_);
  buf_.append(bytes);
  std::vector<std::string> out;
  for (;;) {
    // Compares as much of the magic as has arrived, so a wrong first byte is refused without
    // waiting for four. An empty buffer compares zero characters and passes.
    std::size_t magic = std::min(buf_.size(), PacketMagic.size());
    if (buf_.compare(0, magic, PacketMagic.substr(0, magic)) != 0) error_ = "Bad packet magic";
    if (!error_ && buf_.size() >= 8) {
      std::uint32_t n = 0;
      // The cast to unsigned char matters where char is signed: a byte 0xC8 would otherwise widen
      // to 0xFFFFFFC8 and spoil the higher bytes of the length.
      for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(buf_[4 + i])) << (8 * i);
      // Tested as soon as the length is known, before waiting for the payload, so an oversized
      // packet is not gathered first.
      if (n > maxPayload_) error_ = "Packet too long: " + std::to_string(n) + " bytes";
      // The buffer holds at least 8 bytes here, so the subtraction cannot wrap. A length of 0 is
      // complete at once and yields an empty payload.
      if (!error_ && buf_.size() - 8 >= n) {
        out.push_back(buf_.substr(8, n));
        buf_.erase(0, 8 + std::size_t(n));
        continue;
      }
    }
    break;
  }
  // Payloads already cut in this call are dropped with the error. error_ stays set, which is what
  // makes later calls throw.
  if (error_) {
    buf_.clear();
    throw LinkProtocolError(*error_);
  }
  return out;
}

LinkRequest parseRequest(const json& value) {
  if (!value.is_object()) throw LinkProtocolError("Not a request");
  auto verb = value.find("verb");
  if (verb == value.end() || !verb->is_string()) throw LinkProtocolError("Not a request");
  LinkRequest req;
  // Lowers ASCII letters only, independent of the locale, so "PROJECT" matches the "project" that
  // dispatch compares with.
  for (char c : verb->get<std::string>()) req.verb += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (auto params = value.find("params"); params != value.end()) {
    // Only an absent "params" means an empty list; a null is refused like any other value that is
    // no list.
    if (!params->is_array()) throw LinkProtocolError("Not a request");
    req.params.assign(params->begin(), params->end());
  }
  // A token that is not a text is treated as absent, and sameToken then refuses the request.
  if (auto token = value.find("token"); token != value.end() && token->is_string()) req.token = token->get<std::string>();
  return req;
}

// ---- connection ----

_IPCConnection::~_IPCConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void _IPCConnection::output(const json& obj) {
  std::string payload = _make_packet(obj);
  // A packet may need several send calls; the lock keeps packets written by two threads from
  // mixing on the socket.
  std::lock_guard lk(writeMu_);
  if (!sendAll(fd_, framePacket(payload))) {
    MW_DEBUG(logger(), "-->Failed: " + errnoText());
    return;
  }
  MW_DEBUG(logger(), "-->: " + payload);
}

// ---- server ----

IPCServer::IPCServer(ViewModel& view, const std::string& address, int port, LinkOptions opts)
    : view_(view), opts_(std::move(opts)) {
  sockaddr_in sa = loopbackAddress(address, port);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw Error("Cannot make a socket: " + errnoText());
  // Lets a restarted program bind the port while connections of the earlier run are still winding
  // down.
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Failing here is an expected outcome, not an exception: res stays false and make_server turns
  // to the client side.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 16) != 0) {
    MW_DEBUG(logger(), "Cannot listen on " + address + ":" + std::to_string(port) + ": " + errnoText());
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  // Made only once the port is held, so a later start that finds the port taken does not replace
  // the running server's token file.
  token_ = newToken();
  tokenFile_ = linkTokenFile(opts_.tokenDir, port);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw Error("Cannot make a pipe: " + errnoText());
  }
  wakeRead_ = pipefd[0];
  wakeWrite_ = pipefd[1];
  // The destructor does not run for an object whose constructor throws, so the descriptors opened
  // so far are closed by hand.
  try {
    writeTokenFile(tokenFile_, token_);
  } catch (...) {
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    throw;
  }
  res = true;
  // Started last, because the thread reads the descriptors, the options and the token without a
  // lock; they are not changed after this point.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

IPCServer::~IPCServer() {
  // Without res there is no thread, and no descriptor is left open.
  if (!res) return;
  // Set before the wake byte is written, so a thread woken by it finds the flag already up. The
  // byte is never read back, so the pipe stays readable and wakes every thread that polls it.
  stopping_ = true;
  (void)!::write(wakeWrite_, "x", 1);
  // The accept thread goes first: it alone adds and reaps connections, so the list stays fixed for
  // the steps below.
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard lk(mu_);
    // Shutting the sockets down ends a recv or send that a connection thread is blocked in, so the
    // joins below can finish.
    for (auto& s : connections)
      if (s.conn) ::shutdown(s.conn->fd(), SHUT_RDWR);
  }
  for (auto& s : connections)
    if (s.thread.joinable()) s.thread.join();
  connections.clear();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  // The token file goes with the server, unless another server wrote its own.
  std::error_code ec;
  if (fs::exists(tokenFile_, ec)) {
    try {
      // The content is compared because a server started later on the same port may have replaced
      // the file; only this server's own token is removed.
      if (markweft::readFileBytes(tokenFile_.string()) == token_) fs::remove(tokenFile_, ec);
    } catch (const std::exception&) {
    }
  }
}

// Moves finished entries to a local list under the lock and joins them after releasing it, so
// nobody waits for mu_ during a join. Destroying the local list drops the connections, which
// closes their sockets.
void IPCServer::reapFinished() {
  std::list<Served> finished;
  {
    std::lock_guard lk(mu_);
    for (auto it = connections.begin(); it != connections.end();) {
      // Taken before the splice, after which the iterator belongs to the other list.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections, it);
      it = next;
    }
  }
  for (auto& s : finished) s.thread.join();
}

// Finished entries not yet reaped are left out, so a place is free as soon as do_run sets done.
std::size_t IPCServer::connectionCount() const {
  std::lock_guard lk(mu_);
  return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(),
                                                [](const Served& s) { return !s.done; }));
}

void IPCServer::acceptLoop() {
  while (!stopping_) {
    reapFinished();
    // At most max_threads connections at a time; later peers wait in the
    // listen queue until one ends.
    if (connectionCount() >= static_cast<std::size_t>(max_threads)) {
      // Waits on the wake pipe alone, so a full server looks for a free place every 50 ms and
      // still stops at once.
      pollReadable(wakeRead_, -1, std::chrono::milliseconds(50));
      continue;
    }
    // The one-second limit also brings the loop round to reapFinished when no new peer arrives.
    if (!pollReadable(listenFd_, wakeRead_, std::chrono::milliseconds(1000))) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the entry is complete, so transmit, which takes the same lock, cannot meet one
    // whose conn is still null.
    std::lock_guard lk(mu_);
    // List nodes do not move when others are added or spliced away, so the reference given to the
    // thread stays valid until the entry is destroyed, after the join.
    Served& s = connections.emplace_back();
    s.conn = std::make_shared<_IPCConnection>(fd);
    s.thread = std::thread([this, &s] { do_run(s); });
  }
}

void IPCServer::do_run(Served& served) {
  _IPCConnection& conn = *served.conn;
  PacketReader reader(opts_.maxPayload);
  try {
    char buf[4096];
    while (!stopping_) {
      // The limit starts afresh with each wait, so it bounds one silence, not the life of the
      // connection.
      if (!pollReadable(conn.fd(), wakeRead_, opts_.readTimeout)) {
        if (!stopping_) MW_DEBUG(logger(), "Closing a connection that stayed silent");
        break;
      }
      ssize_t n = ::recv(conn.fd(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (auto& payload : reader.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        MW_DEBUG(logger(), "--<: " + payload);
        LinkRequest req = parseRequest(_unpacket(payload));
        // Checked for each request, not once per connection, and before dispatch. The exception
        // leaves the read loop and so ends the connection.
        if (!sameToken(req.token, token_)) throw LinkProtocolError("Request without the user's token");
        dispatch(conn, req);
      }
    }
  } catch (const std::exception& e) {
    // A peer that breaks the rules loses its connection; others go on.
    MW_WARNING(logger(), std::string("Single-instance link: ") + e.what());
  }
  ::shutdown(conn.fd(), SHUT_RDWR);
  // The last step on purpose: once it is set, the accept thread may take the entry and join this
  // thread. The shutdown above has already told the peer; the descriptor itself is closed when the
  // entry is destroyed.
  served.done = true;
}

void IPCServer::dispatch(_IPCConnection& conn, const LinkRequest& req) {
  if (req.verb == "project") verb_project(conn, req.params);
  // A verb without an operation is ignored.
}

void IPCServer::verb_project(_IPCConnection&, const std::vector<json>& params) {
  // params[0] is the project id and params[1] the configuration name.
  if (params.size() < 2 || !params[1].is_string()) return;
  std::optional<std::string> prjid;
  // A first parameter that is not a text, such as null, leaves the id empty and is passed on to
  // findProject that way.
  if (params[0].is_string()) prjid = params[0].get<std::string>();
  std::string cfgid = params[1].get<std::string>();
  // The posted function holds the view's pointer and copies of the texts, and neither the server
  // nor the connection, as it may run after both have gone.
  ViewModel* view = &view_;
  // The project list belongs to the view's thread: the look-up runs there.
  view_.onIdle([view, prjid, cfgid] {
    auto prj = view->prjTree ? view->prjTree->findProject(prjid) : std::nullopt;
    if (prj) view->setPrjConfig(prj->prjid, prj->guid, cfgid);
  });
}

void IPCServer::transmit(const std::optional<std::string>& regkey, const json& obj) {
  // Held while sending, so that no entry is reaped and destroyed under the loop.
  std::lock_guard lk(mu_);
  for (auto& s : connections)
    if (!s.done && (!regkey || s.conn->registrations.contains(*regkey))) s.conn->output(obj);
}

// ---- client ----

IPCClient::IPCClient(const std::string& addr, int port, LinkOptions opts) : opts_(std::move(opts)) {
  sockaddr_in sa = loopbackAddress(addr, port);
  fs::path tokenFile = linkTokenFile(opts_.tokenDir, port);
  std::error_code ec;
  // Looked for before the socket is made, so a missing token file leaves nothing open.
  if (!fs::is_regular_file(tokenFile, ec)) throw MissingFileError(markweft::messages::fileNotFound(tokenFile.string()));
  token_ = markweft::readFileBytes(tokenFile.string());
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw Error("Cannot make a socket: " + errnoText());
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // Kept before close, which may overwrite errno.
    std::string why = errnoText();
    ::close(fd_);
    fd_ = -1;
    throw Error("Cannot connect to " + addr + ":" + std::to_string(port) + ": " + why);
  }
}

IPCClient::~IPCClient() {
  if (fd_ >= 0) ::close(fd_);
}

void IPCClient::transmit(json obj) {
  // obj is a copy, so the token does not appear in the caller's object.
  obj["token"] = token_;
  std::string payload = _make_packet(obj);
  if (!sendAll(fd_, framePacket(payload))) throw Error("Cannot send to the running instance: " + errnoText());
  MW_DEBUG(logger(), "-->: " + payload);
}

json IPCClient::expect() {
  // Made on first use and then kept, because it may hold the beginning of the next packet between
  // calls.
  if (!reader_) reader_.emplace(opts_.maxPayload);
  char buf[4096];
  // One read may complete several packets. If three arrive together, this call returns the first
  // and the next two calls take theirs from pending_ without touching the socket.
  while (pending_.empty()) {
    if (!pollReadable(fd_, -1, opts_.readTimeout)) throw LinkProtocolError("No packet from the running instance");
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw LinkProtocolError("The running instance closed the connection");
    auto got = reader_->feed(std::string_view(buf, static_cast<std::size_t>(n)));
    pending_.insert(pending_.end(), got.begin(), got.end());
  }
  std::string payload = std::move(pending_.front());
  pending_.erase(pending_.begin());
  MW_DEBUG(logger(), "--<: " + payload);
  return _unpacket(payload);
}

LinkEnd make_server(ViewModel& view, const std::string& address, int port, const LinkOptions& opts) {
  LinkEnd out;
  auto server = std::make_unique<IPCServer>(view, address, port, opts);
  // Only a port that cannot be listened on leads to the client. A bad address or port, or a token
  // file that cannot be written, throws from the constructor above and reaches the caller.
  if (server->res) {
    out.server = std::move(server);
    return out;
  }
  out.client = std::make_unique<IPCClient>(address, port, opts);
  return out;
}

}  // namespace vellumix
