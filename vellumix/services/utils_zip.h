// Zip archives and the folders that answer like them.  Settings archives
// are read alike whether they are zip files or folders (ZipSource: a
// member's bytes or UTF-8 text by name; the folder form also lists, copies
// and extracts its files); archives are written to a file or into memory,
// read from memory, and unpacked by the one routine extractZip.
//
// Every unpacking in the program goes through extractZip: an archive comes
// from outside (a publication archive, a settings zip, a PDF's embedded
// zip), so no member may land outside the target folder.  A ZipFile,
// ZipBytes or ZipWriter belongs to one thread at a time; an UnzipDir holds
// only its folder's name and may be shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

// ---- limits ----

// How much an archive may give: it comes from outside, and a small archive
// can stand for an enormous file.  A member is refused (InvalidValueError,
// naming it) when it gives more than the most it may, when it gives more
// than `ratioFloor` bytes and more than `maxRatio` times its own size in the
// archive, and when the archive as a whole gives more than `maxTotal` bytes,
// or more than `ratioFloor` bytes and `maxRatio` times its own size.
struct ZipLimits {
  std::uint64_t maxTotal = std::uint64_t{4} << 30;  // bytes unpacked by one extractZip
  std::uint64_t maxRead = std::uint64_t{256} << 20;  // bytes of one member read into memory
  double maxRatio = 200;                             // bytes given per byte in the archive
  std::uint64_t ratioFloor = std::uint64_t{16} << 20;  // bytes any member or archive may give whatever its ratio
};

// ---- archives: zip files and folders read alike ----

// What settings import reads from: a zip archive or a folder.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  // The archive's path (also used in messages).
  virtual const std::string& filename() const = 0;
  // Every member, sorted by name.
  virtual std::vector<std::string> namelist() const = 0;
  // The bytes of a member; MissingFileError when there is none of that name.
  virtual std::string read(const std::string& name) const = 0;
};

// A zip archive opened for reading (libzip).  A member is read within the
// limits (maxRead, the ratios).  Not synchronised: one thread at a time.
class ZipFile : public ZipSource {
 public:
  // MissingFileError when the file does not exist, FileAccessError when it is no
  // readable zip archive.
  explicit ZipFile(const std::filesystem::path& file, const ZipLimits& limits = {});
  ~ZipFile() override;
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  const std::string& filename() const override { return filename_; }
  std::vector<std::string> namelist() const override;
  std::string read(const std::string& name) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string filename_;
};

// One file of an archive listing.
struct ZipInfo {
  std::string filename;
  std::uintmax_t file_size = 0;
  std::filesystem::file_time_type date_time;
};

// A folder that answers like a zip archive: its members are the files below
// it at any depth, named by the folder's path joined with their path inside
// it.  Read only; `mode` is kept and not used.
class UnzipDir : public ZipSource {
 public:
  explicit UnzipDir(const std::filesystem::path& file, std::string mode = "r");

  const std::string& filename() const override { return filename_; }
  const std::string& mode() const { return mode_; }
  std::vector<std::string> namelist() const override;
  std::vector<ZipInfo> infolist() const;
  // `name` is a name as namelist gives it or a path relative to the folder.
  std::unique_ptr<std::istream> open(const std::string& name) const;
  std::string read(const std::string& name) const override;
  // Copies the member, keeping its modification time, to `path` (the current
  // folder when none) joined with its path inside the folder; creates missing
  // folders; returns the new file's path.  InvalidValueError for a member outside
  // the folder, and "Unsafe member '<member>' in the archive '<folder>'" for
  // one that is a symbolic link.
  std::filesystem::path extract(const std::string& member, const std::optional<std::filesystem::path>& path = {}) const;
  // Extracts every member, or those whose listed name is in `members`.
  void extractall(const std::optional<std::filesystem::path>& path = {},
                  const std::optional<std::set<std::string>>& members = {}) const;
  void close() {}

 private:
  // The file of a member name (namelist form or relative to the folder).
  std::filesystem::path resolve(const std::string& name) const;
  std::string filename_;
  std::string mode_;
  std::filesystem::path root_;  // the folder, absolute
};

// The member `prefix` + `fname` of an archive or folder as UTF-8 text
// (DecodeError for bytes that are not UTF-8); MissingFileError when
// it is missing.
std::string zipopentext(const ZipSource& zf, const std::string& fname, const std::string& prefix = "");

// ---- unpacking ----

// The relative path a member name stands for, or no value when the name may
// not be unpacked: empty, a NUL character, absolute ("/…", "\…", a drive
// "C:…"), or a component ".." (a "\" counts as a separator).  Components "."
// and empty ones are dropped; a name that is only those gives no value.
std::optional<std::filesystem::path> safeMemberPath(std::string_view name);

// What a member is, from its name and its Unix mode bits.
enum class ZipMemberKind {
  File,
  Folder,   // a name ending in "/", or a folder's mode
  Link,     // a symbolic link
  Special,  // a device, pipe or socket
};

// Unpacks every member of the archive into `target` (created when missing).
// Before anything is written every member is checked: a name that
// safeMemberPath refuses, a symbolic link or a special file throws
// InvalidValueError "Unsafe member '<name>' in the archive '<archive>'", and
// a size the members declare beyond the limits (maxTotal, the ratios) is
// refused as ZipLimits says; nothing is unpacked then.  While writing, a
// path whose folder or file on disk is a symbolic link is refused the same
// way (a link left in the target cannot lead a member out).  Each member is
// streamed to a file beside its target, which replaces an existing file
// only when the member is whole and within the limits (what it really gives
// is counted: a member that gives more than it declared is refused when it
// passes a limit, and the members before it stay).  Answers the files
// written, in member order.  The archive's own failures as ZipFile reports
// them (MissingFileError, FileAccessError).
// `only`, when given, chooses the members to unpack by their relative path
// (safeMemberPath); the others are passed over (their names are still
// checked).
using MemberFilter = std::function<bool(const std::filesystem::path& rel)>;
std::vector<std::filesystem::path> extractZip(const std::filesystem::path& zipfile,
                                              const std::filesystem::path& target, const ZipLimits& limits = {},
                                              const MemberFilter& only = {});
// The same for an archive held in memory; `label` names it in messages.
std::vector<std::filesystem::path> extractZipBytes(std::string_view data, const std::filesystem::path& target,
                                                   const std::string& label = "<memory>",
                                                   const ZipLimits& limits = {});

// ---- reading from memory ----

// A zip archive held in memory, read like ZipFile (a PDF's embedded settings
// zip).  FileAccessError when the bytes are no zip archive.
class ZipBytes : public ZipSource {
 public:
  explicit ZipBytes(std::string data, std::string label = "<memory>", const ZipLimits& limits = {});
  ~ZipBytes() override;
  ZipBytes(const ZipBytes&) = delete;
  ZipBytes& operator=(const ZipBytes&) = delete;

  // The label: a PDF's embedded zip has no file name of its own.
  const std::string& filename() const override { return label_; }
  std::vector<std::string> namelist() const override;
  std::string read(const std::string& name) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string label_;
};

// ---- writing ----

// How one member is stored.
struct ZipEntryOptions {
  bool stored = false;                        // no compression (else deflate)
  bool bzip2 = false;                         // BZIP2 compression (unless stored)
  std::optional<std::uint32_t> unixMode{};    // permission bits: creator Unix, mode in the high 16 bits
  bool epochTime = false;                     // time stamp 1980-01-01 00:00:00
};

// A zip archive being written.  Members are kept until close() writes the
// archive; a name already added is not added again (the first one wins).
class ZipWriter {
 public:
  // An archive written to `file` on close(), through a file beside it that
  // then replaces it (an archive already there stays whole until then, and
  // when close() is never reached); FileAccessError at once when no file can
  // be written there.
  explicit ZipWriter(const std::filesystem::path& file);
  // An archive written into memory (closeToBytes).
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool contains(const std::string& name) const;
  // The member names in the order they were added.
  std::vector<std::string> names() const;
  // Adds a member; false (nothing added) when the name is present.
  bool add(const std::string& name, std::string data, const ZipEntryOptions& opts = {});
  // Adds a file's bytes (through symbolic links); false when the name is
  // present.  MissingFileError when the file does not exist.
  bool addFile(const std::string& name, const std::filesystem::path& src, const ZipEntryOptions& opts = {});
  // Writes the archive to its file.  FileAccessError when that fails.
  void close();
  // Writes the archive into memory and answers its bytes.
  std::string closeToBytes();

 private:
  struct Entry {
    std::string name;
    std::string data;
    ZipEntryOptions opts;
  };
  std::optional<std::filesystem::path> file_;
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t> index_;
  bool closed_ = false;
};

}  // namespace vellumix
