/*
 * Decides whether an output made earlier still holds, by comparing a small text record with the
 * current key and output digest. File digests go through one memo for the process, guarded by its
 * mutex: a path leads to the state the file was read under and its digest, and a differing state
 * means reading the file again. The optional kept file fills that memo when it is named and then
 * gains a line for each digest stored, so keepFileDigestsIn must run before the lookups it is
 * meant to speed up.
 */
#include "vellumix/job/convertcache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "markweft/utils.h"
#include "vellumix/services/sha256.h"

namespace vellumix {

namespace fs = std::filesystem;

std::optional<std::string> fileBytesIfReadable(const fs::path& p) {
  try {
    return markweft::readFileBytes(p.string());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// What tells one state of a file from another.
using FileState = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;

// The nanosecond parts tell apart two changes within one second that leave the size as it was.
FileState stateOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

struct DigestMemo {
  std::mutex lock;
  std::map<std::string, std::pair<FileState, std::string>> byPath;
  std::optional<fs::path> keptIn;  // the file that keeps digests across runs
};

// One digest line of the kept file: the state's seven numbers, the digest
// and the path (to the line's end).
std::string digestLine(const std::string& path, const FileState& st, const std::string& digest) {
  const auto& [dev, ino, size, ms, mns, cs, cns] = st;
  std::string line = "d";
  for (long long v : {static_cast<long long>(dev), static_cast<long long>(ino), static_cast<long long>(size),
                      static_cast<long long>(ms), static_cast<long long>(mns), static_cast<long long>(cs),
                      static_cast<long long>(cns)})
    line.append(1, ' ').append(std::to_string(v));
  line.append(1, ' ').append(digest).append(1, ' ').append(path).append(1, '\n');
  return line;
}

// Parses one line of the kept file; false for anything else.
bool parseDigestLine(std::string_view line, std::string& path, FileState& st, std::string& digest) {
  if (!line.starts_with("d ")) return false;
  line.remove_prefix(2);
  long long v[7];
  for (long long& n : v) {
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    // The end is tested before it is read, since a number may run to the end of the view. For "d 1
    // 2 three" the third round finds no digit at "three" and the line is refused.
    if (ec != std::errc() || end == line.data() + line.size() || *end != ' ') return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  }
  // A digest of 64 characters, a blank and a path of at least one character make 66. The path
  // comes last and takes the whole rest, so it may contain blanks.
  if (line.size() < 66 || line[64] != ' ') return false;
  digest = std::string(line.substr(0, 64));
  if (digest.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  path = std::string(line.substr(65));
  st = {static_cast<dev_t>(v[0]), static_cast<ino_t>(v[1]), static_cast<off_t>(v[2]), static_cast<long>(v[3]),
        static_cast<long>(v[4]), static_cast<long>(v[5]), static_cast<long>(v[6])};
  return !path.empty();
}

// Adds a line to the kept file in one write, so that lines of programs
// running at once never mix.
void appendDigestLine(const fs::path& file, const std::string& line) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // The digest is already in the memo, so a failure here only costs a later run another reading of
  // the file.
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

DigestMemo& digestMemo() {
  static DigestMemo memo;
  return memo;
}

// Closes the descriptor on every way out of fileSha256. Do not copy one: both copies would close
// the same descriptor.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string sha256Hex(std::string_view bytes) { return sha256HexOf(bytes); }

std::optional<std::string> fileSha256(const fs::path& p) {
  Fd file{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat before {};
  // The state is asked of the open descriptor, not of the path, so it belongs to the file being
  // read even when another is renamed over the path meanwhile.
  if (::fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    // Not a plain file (a pipe, a device): read as it comes, never remembered.
    std::optional<std::string> bytes = fileBytesIfReadable(p);
    if (!bytes) return std::nullopt;
    return sha256Hex(*bytes);
  }
  const std::string path = p.string();
  DigestMemo& memo = digestMemo();
  {
    // The lock is dropped before the file is read, so threads can digest files side by side. Two
    // of them may digest the same file, and the later one then replaces the entry.
    std::lock_guard<std::mutex> hold(memo.lock);
    auto it = memo.byPath.find(path);
    if (it != memo.byPath.end() && it->second.first == stateOf(before)) return it->second.second;
  }
  Sha256 sha;
  std::string buf(1 << 16, '\0');
  for (;;) {
    ssize_t n = ::read(file.fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal can interrupt a read before any byte arrives; that is no failure of the file.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    sha.update(buf.data(), static_cast<std::size_t>(n));
  }
  std::string digest = Sha256::hex(sha.finish());
  // Remembered only when the file did not change while it was read and its
  // last change is far enough behind.
  struct stat after {};
  struct timespec now {};
  // Whole seconds are compared, so a difference of 3 means that more than 2 seconds have passed:
  // 100.9 to 103.0 is enough, 100.0 to 102.9 is not.
  if (::fstat(file.fd, &after) == 0 && stateOf(after) == stateOf(before) &&
      ::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec - after.st_mtim.tv_sec >= 3 &&
      now.tv_sec - after.st_ctim.tv_sec >= 3) {
    std::lock_guard<std::mutex> hold(memo.lock);
    memo.byPath[path] = {stateOf(after), digest};
    // A newline in the path would split its line in the kept file, so such a path is remembered in
    // memory only.
    if (memo.keptIn && path.find('\n') == std::string::npos)
      appendDigestLine(*memo.keptIn, digestLine(path, stateOf(after), digest));
  }
  return digest;
}

void keepFileDigestsIn(const std::optional<fs::path>& file) {
  DigestMemo& memo = digestMemo();
  // Held to the end of the function. The mutex is not recursive, so nothing called from here may
  // go through fileSha256.
  std::lock_guard<std::mutex> hold(memo.lock);
  // Set before the file is read, so that a file that does not exist yet still receives the new
  // digests.
  memo.keptIn = file;
  if (!file) return;
  std::optional<std::string> text = fileBytesIfReadable(*file);
  if (!text) return;
  std::size_t lines = 0;
  std::map<std::string, std::pair<FileState, std::string>> kept;
  for (std::size_t pos = 0; pos < text->size();) {
    std::size_t nl = text->find('\n', pos);
    if (nl == std::string::npos) break;  // a line still being written
    std::string path, digest;
    FileState st;
    ++lines;
    if (parseDigestLine(std::string_view(*text).substr(pos, nl - pos), path, st, digest))
      kept[path] = {st, std::move(digest)};  // a later line wins
    pos = nl + 1;
  }
  // emplace leaves entries already in the memo alone, so a digest stored by this process wins over
  // a kept one.
  for (auto& [path, entry] : kept) memo.byPath.emplace(path, entry);
  // A file that has grown well past what it holds is written anew, one line
  // a path that still exists, aside and renamed into place.
  if (lines > 2 * kept.size() + 64) {
    std::string compact;
    std::error_code ec;
    for (const auto& [path, entry] : kept)
      if (fs::exists(path, ec)) compact += digestLine(path, entry.first, entry.second);
    // The process number in the name keeps programs running at once from writing to the same part
    // file.
    fs::path part = *file;
    part += std::string(".").append(std::to_string(::getpid())).append(".part");
    try {
      markweft::writeFileBytes(part, compact);
      fs::rename(part, *file, ec);
    } catch (const std::exception&) {
    }
    // After a successful rename nothing is left under this name; after a failure this clears the
    // remains.
    fs::remove(part, ec);
  }
}

// add("a", "xy") appends "a 2:xy" and a newline. The length says where the value ends, so a value
// with newlines or text that looks like another part stays one value.
void ConversionKey::add(std::string_view name, std::string_view value) {
  text_ += name;
  text_ += ' ';
  text_ += std::to_string(value.size());
  text_ += ':';
  text_ += value;
  text_ += '\n';
}

// The path is part of the value, so the same bytes under another path give another key, as does a
// file that appears or vanishes.
void ConversionKey::addFile(std::string_view name, const fs::path& file) {
  std::optional<std::string> digest = fileSha256(file);
  add(name, file.string() + (digest ? " sha256 " + *digest : std::string(" missing")));
}

fs::path digestPath(const fs::path& converted) {
  fs::path p = converted;
  p += ".digest";
  return p;
}

namespace {

// Writers and checkers share this text and compare it whole, so changing its form makes existing
// records fail to match.
std::string recordText(const std::string& key, const std::string& outputDigest) {
  return "key " + key + "\noutput " + outputDigest + "\n";
}

}  // namespace

bool outputRecorded(const fs::path& record, const std::string& key, std::string_view output) {
  std::optional<std::string> text = fileBytesIfReadable(record);
  return text && *text == recordText(key, sha256Hex(output));
}

void recordOutput(const fs::path& record, const std::string& key, std::string_view output) {
  markweft::writeFileAtomically(record, recordText(key, sha256Hex(output)));
}

bool conversionReusable(const fs::path& converted, const std::string& key) {
  std::optional<std::string> record = fileBytesIfReadable(digestPath(converted));
  // Tested first, so that without a record the converted file is not read at all.
  if (!record) return false;
  std::optional<std::string> out = fileSha256(converted);
  return out && *record == recordText(key, *out);
}

void recordConversion(const fs::path& converted, const std::string& key) {
  std::optional<std::string> out = fileSha256(converted);
  if (!out) return;
  markweft::writeFileAtomically(digestPath(converted), recordText(key, *out));
}

void forgetConversion(const fs::path& converted) {
  std::error_code ec;
  fs::remove(digestPath(converted), ec);
}

}  // namespace vellumix
