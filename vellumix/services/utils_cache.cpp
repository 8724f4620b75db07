// The per-user cache of parsed data files.  A cache records the source it
// was made from (whole path, size, modification time); anything that does
// not match, or does not read, is rebuilt.
#include "vellumix/services/utils_cache.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

namespace fs = std::filesystem;
namespace messages = markweft::messages;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.utils"); }


// substr stops at the end of s, so a name shorter than the prefix simply compares unequal.
bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// 64-bit FNV-1a of the source path, which gives files of the same name in different directories
// different cache names. A collision is harmless, since the record also holds the full path.
std::string fnv1a64(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char buf[17];
  auto r = std::to_chars(buf, buf + 16, h, 16);
  std::string out(buf, r.ptr);
  // to_chars writes no leading zeros; padding keeps the hash at 16 digits, so "1f" gets 14 zeros
  // in front.
  return std::string(16 - out.size(), '0') + out;
}

std::string gunzipFile(const fs::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  if (!f) throw FileAccessError(messages::cannotRead(p.string()));
  // zlib passes a file without a gzip header through unchanged, so plain data has to be refused
  // explicitly.
  if (gzdirect(f)) {
    gzclose(f);
    throw FileAccessError(messages::cannotRead(p.string(), "not compressed"));
  }
  std::string out;
  std::array<char, 65536> buf;
  int n;
  while ((n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0) out.append(buf.data(), n);
  int rc = gzclose(f);
  // gzclose reports a stream that ends too early, which gzread alone may not. Both results are
  // tested after the close, so the handle is released on failure too.
  if (n < 0 || rc != Z_OK) throw FileAccessError(messages::cannotRead(p.string(), "damaged compressed data"));
  return out;
}

void gzipFile(const fs::path& p, std::string_view data) {
  gzFile f = gzopen(p.c_str(), "wb");
  if (!f) throw FileAccessError(messages::cannotWrite(p.string()));
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size() && ok) {
    // gzwrite takes an unsigned length and returns an int, so the data goes out in pieces of at
    // most 1 MiB: 2.5 MiB takes three calls.
    unsigned part = static_cast<unsigned>(std::min<std::size_t>(data.size() - done, 1u << 20));
    ok = gzwrite(f, data.data() + done, part) == static_cast<int>(part);
    done += part;
  }
  // Closing flushes the remaining data and can itself fail. It stands first in the condition so
  // that it also runs after a failed write.
  if (gzclose(f) != Z_OK || !ok) throw FileAccessError(messages::cannotWrite(p.string()));
}

}  // namespace

nlohmann::json cachedData(const fs::path& filepath, const std::function<nlohmann::json(std::istream&)>& fn,
                          const fs::path& cacheDir) {
  std::error_code ec;
  if (!fs::is_regular_file(filepath, ec)) throw MissingFileError(messages::fileNotFound(filepath.string()));
  // Makes different relative spellings of one path share a cache; symbolic links are not resolved.
  fs::path src = fs::absolute(filepath).lexically_normal();
  // What the cache must have been made from; taken before reading, so a file
  // changed meanwhile is parsed again next time.
  auto size = static_cast<std::uint64_t>(fs::file_size(src));
  auto mtime = static_cast<std::int64_t>(fs::last_write_time(src).time_since_epoch().count());
  std::string base = src.filename().string();
  // The version is added only to cacheFile, so this stem also finds caches of other versions in
  // the clean-up below.
  std::string stem = base + "." + fnv1a64(src.string()) + ".pickle";
  fs::path cacheFile = cacheDir / (stem + "_" + std::to_string(DataVersion) + ".gz");

  if (fs::exists(cacheFile, ec)) {
    try {
      nlohmann::json rec = nlohmann::json::from_cbor(gunzipFile(cacheFile));
      // A field of the wrong type throws and ends in the catch below, so a malformed record leads
      // to a rebuild like a stale one.
      if (rec.is_object() && rec.value("source", "") == src.string() && rec.value("size", std::uint64_t(0)) == size &&
          rec.value("mtime", std::int64_t(0)) == mtime && rec.contains("data"))
        return rec["data"];
      MW_DEBUG(logger(), "Cache is stale: " + cacheFile.string());
    } catch (const std::exception& e) {
      MW_DEBUG(logger(), "Cache unreadable, rebuilding: " + cacheFile.string() + ": " + e.what());
    }
  }

  fs::create_directories(cacheDir, ec);
  // Older caches of this source (any version) and caches named by the base
  // name alone, as older releases wrote them.
  std::vector<fs::path> old;
  // Paths are collected first and removed afterwards, so the directory does not change under the
  // iterator.
  for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (hasPrefix(name, stem) || hasPrefix(name, base + ".pickle")) old.push_back(it->path());
  }
  for (const auto& p : old) fs::remove(p, ec);

  // Errors from reading, decoding or fn reach the caller, and no cache is written then.
  std::istringstream text(decodeText(ownErrors([&] { return markweft::readFileBytes(src.string()); }), "utf-8"));
  nlohmann::json data = fn(text);
  nlohmann::json rec = {{"source", src.string()}, {"size", size}, {"mtime", mtime}, {"data", data}};
  // Written aside and renamed, so a reader never sees half a cache.
  try {
    std::vector<std::uint8_t> cbor = nlohmann::json::to_cbor(rec);
    markweft::replaceFile(cacheFile, [&](const fs::path& tmp) {
      gzipFile(tmp, std::string_view(reinterpret_cast<const char*>(cbor.data()), cbor.size()));
    });
  } catch (const std::exception& e) {
    // A failed write costs only another parse next time; the caller still gets the data.
    MW_WARNING(logger(), "Cannot write the cache " + cacheFile.string() + ": " + e.what());
  }
  return data;
}

nlohmann::json cachedData(const fs::path& filepath, const std::function<nlohmann::json(std::istream&)>& fn) {
  return cachedData(filepath, fn, userCacheDir());
}

}  // namespace vellumix
