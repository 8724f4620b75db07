// Where every reader of the library takes its input: a path, an open stream
// or the text itself, and the name to use for it in messages; and the file
// helpers both libraries share (predicates, whole-file reads and writes, the
// write-aside-then-rename replacement).  Failures are FileAccessError and
// MissingFileError worded by markweft/errors.h.  Safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markweft/ustring.h"

namespace markweft {

// A source of text.  The caller says what it holds; `guess` keeps the old
// convenience of passing "a path or the text" for callers that really mean
// either (see readsrc).
class Source {
 public:
  enum class Kind { Path, Text, Stream, Guess };

  static Source path(std::string p) { return Source(Kind::Path, std::move(p), nullptr, {}); }
  static Source text(std::string t) { return Source(Kind::Text, std::move(t), nullptr, {}); }
  // The stream must outlive the Source; `name` is used in messages.
  static Source stream(std::istream& s, std::string name = {}) { return Source(Kind::Stream, {}, &s, std::move(name)); }
  // A path when it names an existing file, else text (see readsrc).
  static Source guess(std::string pathOrText) { return Source(Kind::Guess, std::move(pathOrText), nullptr, {}); }

  Kind kind() const { return kind_; }
  const std::string& value() const { return value_; }
  std::istream* istream() const { return stream_; }
  const std::string& streamName() const { return name_; }

 private:
  Source(Kind k, std::string v, std::istream* s, std::string n)
      : kind_(k), value_(std::move(v)), stream_(s), name_(std::move(n)) {}
  Kind kind_;
  std::string value_;
  std::istream* stream_;
  std::string name_;
};

// The text of a source, decoded as UTF-8 with the decode-error mode `errors`:
//  - a path: the file's content (MissingFileError when it does not exist);
//  - text: the text itself (its bytes are decoded like a file's);
//  - a stream: read to its end, the bytes read once and decoded;
//  - a guess: the file's content when it names an existing file; otherwise
//    the text itself when it holds a line feed or is longer than 127 code
//    points; otherwise MissingFileError.
std::string readsrc(const Source& src, DecodeErrorMode errors = DecodeErrorMode::Replace);

// The undecoded bytes of a source, found as readsrc finds them (a stream is
// read to its end once).  For readers that decode twice: strictly first, then
// with replacement, without reading a stream again.
std::string readsrcBytes(const Source& src);

// The name of a source for messages: the stream's name, the path when it is an
// existing file, else "".
std::string getSrcName(const Source& src);

// ---- files ----

// Whether `p` names a regular file, or a folder (links followed).  Never
// throws: a path that cannot be examined is neither.
bool isFile(const std::filesystem::path& p);
bool isDir(const std::filesystem::path& p);
// Whether both paths exist and name the same file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A file's identity, size and times as stat gives them (following links):
// two equal states are one unchanged file.
struct FileState {
  long long dev = 0, ino = 0, size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const FileState&) const = default;
};
// No value when the file cannot be looked at (a missing file).
std::optional<FileState> fileState(const std::filesystem::path& p);

// The files directly in one folder, listed once: asking whether each of
// many names there is a regular file (as isFile(folder / name) answers)
// then costs one read of the folder instead of a look-up per name.  Links,
// entries of unknown kind, names with a folder part and names that differ
// from a listed one only in case (a folder that ignores case finds them)
// are looked up as isFile does.  A folder that cannot be listed has no
// files.
class FolderFiles {
 public:
  explicit FolderFiles(std::filesystem::path folder);
  bool isFile(std::string_view name) const;

 private:
  std::filesystem::path folder_;
  // Each listed name with whether it is a regular file (no value: look it up).
  std::vector<std::pair<std::string, std::optional<bool>>> entries_;  // in name order
  std::vector<std::string> folded_;  // the listed names in lower case, in order
};

// The whole content of a file as bytes; MissingFileError when it does not
// exist, FileAccessError when it cannot be read.
std::string readFileBytes(const std::string& path);

// Writes `content` as the whole file, creating or truncating it;
// FileAccessError when it cannot be written, with the system's reason
// ("Cannot write '<path>': No space left on device"): every write and the
// close are checked.
void writeFileBytes(const std::filesystem::path& path, std::string_view content);
// The same for what `fill` writes to the file's stream (long output need not
// be held whole first).
void writeFileStream(const std::filesystem::path& path, const std::function<void(std::ostream&)>& fill);

// Replaces the file at `path` in one step: `write` fills a temporary file
// beside it (named after it, with ".tmp" and the process id), which is then
// renamed over `path`.  A reader sees the old file or the new one, never part
// of one.  A file that is replaced keeps its permission bits, and while the
// temporary file is written only its owner may read it.  When `write`
// throws, or the rename fails (FileAccessError), the temporary file is
// removed and `path` is left as it was.
void replaceFile(const std::filesystem::path& path, const std::function<void(const std::filesystem::path&)>& write);
// replaceFile with `content` as the new file's bytes.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content);

// For tests: from now on the files written through this header fail as on a
// full disk (ENOSPC) once `bytesLeft` bytes more were written, all files
// together; no value lifts the limit.
void simulateFullDisk(std::optional<std::uint64_t> bytesLeft);

// The current call stack, one frame a line (for debugging).
std::vector<std::string> get_trace();

}  // namespace markweft
