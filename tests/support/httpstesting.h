// A loopback HTTPS server for tests of downloads: its own certificate (for
// 127.0.0.1 and localhost) is made when it starts and written as a PEM file
// the client is told to trust.  Each request is answered by the test's
// function; an answer may claim a longer body than it sends (a cut-short
// answer).  The server runs on a thread of its own until it is destroyed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpsAnswer {
  int status = 200;
  std::string body;
  std::optional<std::size_t> claimedLength;  // Content-Length when it differs from the body's
};

class HttpsServer {
 public:
  using Handler = std::function<HttpsAnswer(const std::string& path)>;
  // Starts on a free port of 127.0.0.1; the certificate goes to `certFile`.
  HttpsServer(const std::filesystem::path& certFile, Handler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool running() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  // "https://127.0.0.1:<port>/"
  std::string base() const;
  // The paths asked for, in order.
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(int fd);
  struct Tls;
  std::unique_ptr<Tls> tls_;
  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
