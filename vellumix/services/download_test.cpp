// Downloads from a loopback HTTPS server with a certificate made by the test:
// a whole answer is written, a cut-short or oversized one, an error status
// and an untrusted certificate leave nothing behind.
#include "vellumix/services/download.h"

#include <gtest/gtest.h>

#include "support/httpstesting.h"
#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The server picks its answer by path, so each test chooses success or a kind of failure by the
// name it requests.
class Download : public ::testing::Test {
 protected:
  Download()
      : server_(tmp_.path() / "ca.pem", [](const std::string& path) {
          testsupport::HttpsAnswer a;
          if (path == "/whole.zip") {
            a.body = std::string(5000, 'z');
          } else if (path == "/short.zip") {
            a.body = std::string(1000, 's');
            // Claims 4000 bytes for a body of 1000, which makes the answer a cut-short one.
            a.claimedLength = 4000;
          } else if (path == "/big.zip") {
            a.body = std::string(300000, 'b');
          } else if (path == "/latest.json") {
            a.body = R"({"version": "3.1"})";
          } else {
            a.status = 404;
          }
          return a;
        }) {
    opts_.caFile = tmp_.path() / "ca.pem";
    // Lies between the 5000 bytes of whole.zip and the 300000 of big.zip, so only the latter
    // breaks the limit.
    opts_.maxBytes = 100000;
  }
  fs::path target() const { return tmp_.path() / "zips" / "set.zip"; }

  // Must stay declared before server_, whose constructor already uses the folder's path.
  testsupport::TempDir tmp_;
  testsupport::HttpsServer server_;
  DownloadOptions opts_;
};

TEST_F(Download, WholeAnswerIsWritten) {
  ASSERT_TRUE(server_.running());
  EXPECT_EQ(downloadFile(server_.base() + "whole.zip", target(), opts_), 5000u);
  EXPECT_EQ(testsupport::readFile(target()), std::string(5000, 'z'));
  EXPECT_FALSE(fs::exists(tmp_.path() / "zips" / "set.zip.part"));
  EXPECT_EQ(fetchText(server_.base() + "latest.json", opts_), R"({"version": "3.1"})");
}

// The three paths fail in different ways: curl finds the body incomplete, the size limit is
// passed, and the 404 status counts as an error.
TEST_F(Download, FailuresLeaveTheTargetAsItWas) {
  testsupport::writeFile(target(), "old");
  const char* paths[] = {"short.zip", "big.zip", "missing.zip"};
  for (const char* p : paths) {
    EXPECT_THROW(downloadFile(server_.base() + p, target(), opts_), DownloadError) << p;
    EXPECT_EQ(testsupport::readFile(target()), "old") << p;
    EXPECT_FALSE(fs::exists(tmp_.path() / "zips" / "set.zip.part")) << p;
  }
  EXPECT_THROW_MSG(downloadFile(server_.base() + "big.zip", target(), opts_), DownloadError,
                   "The answer from " + server_.base() + "big.zip is larger than 100000 bytes");
}

TEST_F(Download, CertificateIsVerified) {
  DownloadOptions untrusted = opts_;
  untrusted.caFile = tmp_.path() / "other.pem";
  // This server supplies a certificate file that does not vouch for server_; no request is sent to
  // it.
  testsupport::HttpsServer other(tmp_.path() / "other.pem", [](const std::string&) { return testsupport::HttpsAnswer{}; });
  EXPECT_THROW(downloadFile(server_.base() + "whole.zip", target(), untrusted), DownloadError);
  EXPECT_FALSE(fs::exists(target()));
}

// The address is checked before any curl call, so nothing has to listen on that port.
TEST(DownloadAddress, OnlyHttps) {
  EXPECT_THROW_MSG(fetchText("http://127.0.0.1:1/x"), DownloadError, "Only https addresses are fetched: http://127.0.0.1:1/x");
}

}  // namespace
}  // namespace vellumix
