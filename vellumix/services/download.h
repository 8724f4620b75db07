// Files and small documents fetched over HTTPS (libcurl).  Only "https:"
// addresses are fetched, the server's certificate is always verified (the
// system's authorities, or `caFile` when given), and an answer may not pass
// `maxBytes`.  A file is streamed into "<target>.part" beside the target and
// renamed over it only when the answer is whole and within the limit; after
// any failure the partial file is removed and the target is as it was.
//
// Callers decide whether the internet may be used at all; nothing here
// looks at the user's no-internet choice.  Any thread may call these (each
// call has its own handle).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vellumix/services/errors.h"

namespace vellumix {

// A fetch that failed: the network, the certificate, the server's status,
// a cut-short or oversized answer.  what() says which, with the address.
class DownloadError : public Error {
 public:
  using Error::Error;
};

struct DownloadOptions {
  std::optional<std::filesystem::path> caFile;  // trusted authorities (PEM); none: the system's
  std::uint64_t maxBytes = std::uint64_t{512} << 20;
  long connectTimeoutSeconds = 30;
  long lowSpeedSeconds = 60;  // an answer that stalls this long fails
};

// Fetches `url` into `target` (its folder is created); the bytes written.
std::uint64_t downloadFile(const std::string& url, const std::filesystem::path& target,
                           const DownloadOptions& opts = {});
// Fetches `url` into memory (for small documents: set maxBytes low).
std::string fetchText(const std::string& url, const DownloadOptions& opts = {});

}  // namespace vellumix
