/*
 * Serves HTTPS on the loopback address with a self-signed certificate made at construction. The
 * constructor writes the certificate and binds the socket before it starts the thread, so a client
 * can use both as soon as it returns. That thread takes one connection at a time: serve() accepts
 * it, and answer() does the handshake, notes the path, asks the handler and writes the reply. The
 * handler therefore runs on the server's thread, and the list of paths is shared under a mutex.
 */
#include "support/httpstesting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

struct HttpsServer::Tls {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    // The context holds its own references to certificate and key, so all three are freed here.
    if (ctx) SSL_CTX_free(ctx);
    if (cert) X509_free(cert);
    if (key) EVP_PKEY_free(key);
  }
};

namespace {

void addExt(X509* cert, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  // The certificate is passed as both issuer and subject because it signs itself.
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  // Adds a copy at the end, so ours is freed next.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

HttpsServer::HttpsServer(const std::filesystem::path& certFile, Handler handler)
    : tls_(std::make_unique<Tls>()), handler_(std::move(handler)) {
  // A client that stops reading (an answer too big for it) must not end the
  // test program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  tls_->key = EVP_EC_gen("P-256");
  tls_->cert = X509_new();
  X509* c = tls_->cert;
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
  X509_set_pubkey(c, tls_->key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(c, name);
  addExt(c, NID_basic_constraints, "critical,CA:TRUE");
  addExt(c, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signed last, because the signature covers all the fields and extensions set above.
  X509_sign(c, tls_->key, EVP_sha256());
  if (std::FILE* f = std::fopen(certFile.c_str(), "w")) {
    PEM_write_X509(f, c);
    std::fclose(f);
  }
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(tls_->ctx, c);
  SSL_CTX_use_PrivateKey(tls_->ctx, tls_->key);

  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one; getsockname then reads it back into sa.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    // Makes running() false; no thread is started.
    listenFd_ = -1;
    return;
  }
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  stop_ = true;
  // The thread still polls the socket, so it is joined before the socket is closed.
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::string HttpsServer::base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_ when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void HttpsServer::answer(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string req;
    char buf[4096];
    // Reads up to the blank line that ends the headers; a request body is not waited for.
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string path;
    // "GET /a.zip HTTP/1.1" has spaces at 3 and 10, which gives the six characters "/a.zip".
    if (auto sp = req.find(' '); sp != std::string::npos)
      path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
    }
    // Called without the lock, so a handler may itself call requests().
    HttpsAnswer a = handler_(path);
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + (a.status == 200 ? " OK" : " Error") +
                       "\r\nContent-Length: " + std::to_string(a.claimedLength.value_or(a.body.size())) +
                       "\r\nConnection: close\r\n\r\n";
    std::string all = head + a.body;
    std::size_t off = 0;
    while (off < all.size()) {
      int n = SSL_write(ssl, all.data() + off, static_cast<int>(all.size() - off));
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace testsupport
