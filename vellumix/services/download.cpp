/*
 * Transfers one HTTPS address through libcurl into a file or a string. Both public functions fill
 * a Sink and hand it to fetch, which configures a handle and runs the transfer; curl passes the
 * received blocks to onData, which notes in the Sink why it stopped. fetch turns those notes and
 * curl's result code into a DownloadError, and downloadFile then removes its partial file.
 */
#include "vellumix/services/download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include "vellumix/services/lazylib.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Concurrent first downloads wait here until libcurl's global set-up has finished, so no handle is
// made before it.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { VX_CURL(curl_global_init)(CURL_GLOBAL_DEFAULT); });
}

// Callers set either file or text; fetch sets maxBytes, whose initial 0 would refuse any non-empty
// block.
struct Sink {
  std::FILE* file = nullptr;
  std::string* text = nullptr;
  std::uint64_t written = 0;
  std::uint64_t maxBytes = 0;
  bool tooLarge = false;
  bool writeFailed = false;
};

size_t onData(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t len = size * n;
  // Checked before storing, so the sink never exceeds the limit even when the server declares no
  // length: with maxBytes 100000 and 98304 written, 1696 more bytes pass and 1697 are refused.
  if (s->written + len > s->maxBytes) {
    s->tooLarge = true;
    return 0;  // stops the transfer
  }
  if (s->file) {
    if (std::fwrite(data, 1, len, s->file) != len) {
      s->writeFailed = true;
      return 0;
    }
  } else if (s->text) {
    s->text->append(data, len);
  }
  s->written += len;
  return len;
}

void fetch(const std::string& url, Sink& sink, const DownloadOptions& opts) {
  if (!url.starts_with("https://")) throw DownloadError("Only https addresses are fetched: " + url);
  globalInit();
  std::unique_ptr<CURL, void (*)(CURL*)> h(VX_CURL(curl_easy_init)(), VX_CURL(curl_easy_cleanup));
  if (!h) throw DownloadError("Cannot start a download of " + url);
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  VX_CURL(curl_easy_setopt)(c, CURLOPT_URL, url.c_str());
  VX_CURL(curl_easy_setopt)(c, CURLOPT_ERRORBUFFER, errbuf);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_PROTOCOLS_STR, "https");
  VX_CURL(curl_easy_setopt)(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  VX_CURL(curl_easy_setopt)(c, CURLOPT_FOLLOWLOCATION, 1L);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_MAXREDIRS, 5L);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_SSL_VERIFYPEER, 1L);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (opts.caFile) VX_CURL(curl_easy_setopt)(c, CURLOPT_CAINFO, opts.caFile->c_str());
  // Keeps libcurl from using signals for timeouts, which would not suit calls from several
  // threads.
  VX_CURL(curl_easy_setopt)(c, CURLOPT_NOSIGNAL, 1L);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_CONNECTTIMEOUT, opts.connectTimeoutSeconds);
  // Fails a transfer that stays below 1 byte per second for lowSpeedSeconds; there is no limit on
  // the total time.
  VX_CURL(curl_easy_setopt)(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_LOW_SPEED_TIME, opts.lowSpeedSeconds);
  // Makes a status of 400 or above an error; otherwise the error page would be stored as the
  // answer.
  VX_CURL(curl_easy_setopt)(c, CURLOPT_FAILONERROR, 1L);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts.maxBytes));
  VX_CURL(curl_easy_setopt)(c, CURLOPT_WRITEFUNCTION, onData);
  VX_CURL(curl_easy_setopt)(c, CURLOPT_WRITEDATA, &sink);
  sink.maxBytes = opts.maxBytes;
  CURLcode rc = VX_CURL(curl_easy_perform)(c);
  // The sink's flags are tested before rc, because a stop by onData reaches curl only as a general
  // write error.
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    throw DownloadError("The answer from " + url + " is larger than " + std::to_string(opts.maxBytes) + " bytes");
  if (sink.writeFailed) throw DownloadError("Cannot write what " + url + " sent");
  if (rc != CURLE_OK)
    throw DownloadError("Downloading " + url + " failed: " + (errbuf[0] ? errbuf : VX_CURL(curl_easy_strerror)(rc)));
}

}  // namespace

std::uint64_t downloadFile(const std::string& url, const fs::path& target, const DownloadOptions& opts) {
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  fs::path part = target;
  part += ".part";
  Sink sink;
  sink.file = std::fopen(part.c_str(), "wb");
  if (!sink.file) throw DownloadError("Cannot write " + part.string());
  try {
    fetch(url, sink, opts);
  } catch (...) {
    std::fclose(sink.file);
    fs::remove(part, ec);
    throw;
  }
  // Closing flushes buffered bytes, so a full disk may show only here; the rename must wait for
  // it.
  if (std::fclose(sink.file) != 0) {
    fs::remove(part, ec);
    throw DownloadError("Cannot write " + part.string());
  }
  fs::rename(part, target, ec);
  if (ec) {
    fs::remove(part, ec);
    throw DownloadError("Cannot write " + target.string());
  }
  return sink.written;
}

std::string fetchText(const std::string& url, const DownloadOptions& opts) {
  std::string out;
  Sink sink;
  sink.text = &out;
  fetch(url, sink, opts);
  return out;
}

}  // namespace vellumix
