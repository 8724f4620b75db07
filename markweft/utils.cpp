#include "markweft/utils.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <execinfo.h>

#include "markweft/errors.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

bool isFile(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

std::string notFound(const std::string& p) { return "[Errno 2] No such file or directory: '" + p + "'"; }

}  // namespace

std::string readFileBytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw MissingFileError(notFound(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileAccessError("[Errno " + std::to_string(errno) + "] " + std::strerror(errno) + ": '" + path + "'");
  // Read in one go when the size is known (a regular file), else by pieces.
  std::string out;
  auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
  if (!ec && size > 0) {
    out.resize(size);
    in.read(out.data(), static_cast<std::streamsize>(size));
    out.resize(static_cast<std::size_t>(in.gcount()));
  }
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) out.append(buf, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw FileAccessError("cannot read '" + path + "'");
  return out;
}

namespace {

// Whether a guessed source names a file; when it does not, it must be text
// (holding a line feed or longer than 127 code points), else it is a missing
// file.
bool guessIsFile(const std::string& v) {
  if (v.find('\n') == std::string::npos && v.size() < 1024 && isFile(v)) return true;
  if (v.find('\n') != std::string::npos || cpLength(v) > 127) return false;
  throw MissingFileError(notFound(v));
}

}  // namespace

std::string readsrcBytes(const Source& src) {
  switch (src.kind()) {
    case Source::Kind::Path:
      return readFileBytes(src.value());
    case Source::Kind::Text:
      return src.value();
    case Source::Kind::Stream:
      return std::string{std::istreambuf_iterator<char>(*src.istream()), std::istreambuf_iterator<char>()};
    case Source::Kind::Guess:
      break;
  }
  return guessIsFile(src.value()) ? readFileBytes(src.value()) : src.value();
}

std::string readsrc(const Source& src, std::string_view errors) {
  // Text given directly is checked like a file's bytes: a reader never sees
  // invalid UTF-8, whichever way its input came.
  if (src.kind() == Source::Kind::Text) return decodeUtf8(src.value(), errors);
  if (src.kind() == Source::Kind::Guess && !guessIsFile(src.value())) return decodeUtf8(src.value(), errors);
  return decodeUtf8(readsrcBytes(src), errors);
}

std::string getSrcName(const Source& src) {
  switch (src.kind()) {
    case Source::Kind::Stream:
      return src.streamName();
    case Source::Kind::Path:
    case Source::Kind::Guess:
      return isFile(src.value()) ? src.value() : std::string();
    case Source::Kind::Text:
      return {};
  }
  return {};
}

std::vector<std::string> get_trace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::vector<std::string> out;
  char** syms = backtrace_symbols(frames, n);
  if (!syms) return out;
  for (int i = 1; i < n; ++i) out.emplace_back(syms[i]);
  std::free(syms);
  return out;
}

}  // namespace markweft
