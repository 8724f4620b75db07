#include "markweft/utils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "markweft/errors.h"
#include "markweft/ustring.h"

namespace markweft {

namespace fs = std::filesystem;

namespace {

// The reason of the last failed system call, for messages.
std::string lastSystemError() { return std::generic_category().message(errno); }

}  // namespace

bool isFile(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool isDir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

std::optional<FileState> fileState(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileState{static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                   static_cast<long long>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

FolderFiles::FolderFiles(fs::path folder) : folder_(std::move(folder)) {
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    const fs::file_type type = it->symlink_status(kind).type();
    std::optional<bool> regular;
    if (!kind && type != fs::file_type::symlink && type != fs::file_type::unknown && type != fs::file_type::none)
      regular = type == fs::file_type::regular;
    entries_.emplace_back(it->path().filename().string(), regular);
  }
  std::sort(entries_.begin(), entries_.end());
  folded_.reserve(entries_.size());
  for (const auto& e : entries_) folded_.push_back(lowerAscii(e.first));
  std::sort(folded_.begin(), folded_.end());
}

bool FolderFiles::isFile(std::string_view name) const {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return markweft::isFile(folder_ / std::string(name));
  auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const auto& e, std::string_view n) { return e.first < n; });
  if (at != entries_.end() && at->first == name)
    return at->second ? *at->second : markweft::isFile(folder_ / at->first);
  if (std::binary_search(folded_.begin(), folded_.end(), lowerAscii(std::string(name))))
    return markweft::isFile(folder_ / std::string(name));
  return false;
}

std::string readFileBytes(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw MissingFileError(messages::fileNotFound(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileAccessError(messages::cannotRead(path, lastSystemError()));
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
  if (in.bad()) throw FileAccessError(messages::cannotRead(path));
  return out;
}

namespace {

// Bytes that writes may still take before failing as a full disk would;
// negative: no limit (see simulateFullDisk).
std::atomic<long long> bytesLeftForTests{-1};

// ::write of the whole of `data`, the budget above taken into account;
// false with errno set when the system (or the budget) refuses.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t take = size;
    for (long long left = bytesLeftForTests.load(); left >= 0;) {
      if (left == 0) {
        errno = ENOSPC;
        return false;
      }
      const long long t = std::min(left, static_cast<long long>(size));
      if (bytesLeftForTests.compare_exchange_weak(left, left - t)) {
        take = static_cast<std::size_t>(t);
        break;
      }
    }
    const ssize_t n = ::write(fd, data, take);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A stream buffer over a file descriptor that keeps the system's reason of
// the first failed write (a std::ofstream forgets it).
class FdWriter : public std::streambuf {
 public:
  explicit FdWriter(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  // The errno of the first failure, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n < static_cast<std::streamsize>(sizeof buf_)) return std::streambuf::xsputn(s, n);
    if (!drain() || !put(s, static_cast<std::size_t>(n))) return 0;
    return n;
  }

 private:
  bool drain() {
    const bool ok = put(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buf_, buf_ + sizeof buf_);
    return ok;
  }
  bool put(const char* data, std::size_t size) {
    if (error_) return false;
    if (writeAll(fd_, data, size)) return true;
    error_ = errno;
    return false;
  }

  int fd_;
  int error_ = 0;
  char buf_[1 << 16];
};

// Writes what `fill` puts on the stream as the file `file`, checking every
// write and the close; failures name `shown`, the file the caller asked
// for, with the system's reason ("No space left on device").
void writeStream(const fs::path& file, const std::function<void(std::ostream&)>& fill, const fs::path& shown) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FileAccessError(messages::cannotWrite(shown.string(), lastSystemError()));
  int failure = 0;
  {
    FdWriter buf(fd);
    std::ostream out(&buf);
    try {
      fill(out);
      out.flush();
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (!out) failure = buf.error() ? buf.error() : EIO;
  }
  if (::close(fd) != 0 && !failure) failure = errno;
  if (failure) throw FileAccessError(messages::cannotWrite(shown.string(), std::generic_category().message(failure)));
}

void writeBytes(const fs::path& file, std::string_view content, const fs::path& shown) {
  writeStream(file, [content](std::ostream& out) { out.write(content.data(), static_cast<std::streamsize>(content.size())); },
              shown);
}

}  // namespace

void simulateFullDisk(std::optional<std::uint64_t> bytesLeft) {
  bytesLeftForTests.store(bytesLeft ? static_cast<long long>(*bytesLeft) : -1);
}

void writeFileBytes(const fs::path& path, std::string_view content) { writeBytes(path, content, path); }

void writeFileStream(const fs::path& path, const std::function<void(std::ostream&)>& fill) {
  writeStream(path, fill, path);
}

namespace {

// The permission bits of an existing file, or no value.
std::optional<fs::perms> permissionsOf(const fs::path& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  return st.permissions() & fs::perms::mask;
}

// Makes `tmp` empty and readable by its owner alone, so that what is written
// into it in place of a file others may not read is never open to them.
void makeOwnerOnly(const fs::path& tmp) {
  std::error_code ec;
  fs::remove(tmp, ec);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) ::close(fd);
}

}  // namespace

void replaceFile(const fs::path& path, const std::function<void(const fs::path&)>& write) {
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid());
  std::error_code ec;
  // The new file gets the mode of the one it replaces.
  std::optional<fs::perms> mode = permissionsOf(path);
  try {
    if (mode) makeOwnerOnly(tmp);
    write(tmp);
    // (Should that fail, the file stays readable by its owner alone.)
    if (mode) fs::permissions(tmp, *mode, fs::perm_options::replace, ec);
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::string reason = ec.message();
    fs::remove(tmp, ec);
    throw FileAccessError(messages::cannotWrite(path.string(), reason));
  }
}

void writeFileAtomically(const fs::path& path, std::string_view content) {
  replaceFile(path, [&](const fs::path& tmp) { writeBytes(tmp, content, path); });
}

namespace {

// Whether a guessed source names a file; when it does not, it must be text
// (holding a line feed or longer than 127 code points), else it is a missing
// file.
bool guessIsFile(const std::string& v) {
  if (v.find('\n') == std::string::npos && v.size() < 1024 && isFile(v)) return true;
  if (v.find('\n') != std::string::npos || cpLength(v) > 127) return false;
  throw MissingFileError(messages::fileNotFound(v));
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

std::string readsrc(const Source& src, DecodeErrorMode errors) {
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

// The trace starts at the caller's frame, found by its return address: a
// sanitizer's backtrace puts a frame of its own in front of ours.
[[gnu::noinline]] std::vector<std::string> get_trace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::vector<std::string> out;
  char** syms = backtrace_symbols(frames, n);
  if (!syms) return out;
  const void* caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n; ++i)
    if (frames[i] == caller) {
      first = i;
      break;
    }
  for (int i = first; i < n; ++i) out.emplace_back(syms[i]);
  std::free(syms);
  return out;
}

}  // namespace markweft
