// Settings archives read alike whether they are zip files or folders: a
// member's bytes or UTF-8 text by name, the folder form listing, copying and
// extracting its files.  A ZipFile is for one thread at a time; an UnzipDir
// holds only its folder's name and may be shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vellumix {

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

// A zip archive opened for reading (libzip).  Not synchronised: one thread at
// a time.
class ZipFile : public ZipSource {
 public:
  // MissingFileError when the file does not exist, FileAccessError when it is no
  // readable zip archive.
  explicit ZipFile(const std::filesystem::path& file);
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
  // the folder.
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

}  // namespace vellumix
