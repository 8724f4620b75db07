// Where files are and how they are opened: host text files in the project's
// code page, paths stored with path variables, zip archives and folders read
// alike, the per-user cache of parsed data files, the program's own folders
// and a few debug aids.
//
// Every function may be called from any thread unless its comment says
// otherwise; nothing here changes the process environment or the current
// folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vellumix/services/errors.h"

namespace vellumix {

// ---- environment ----

// Reads one environment variable; no value when it is unset.  Functions that
// depend on the environment take one of these so that tests can pass their
// own without touching the process environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment (read only).
EnvLookup processEnv();
// The user's home folder: $HOME, else the password database's entry; Error
// when neither gives one.
std::filesystem::path homeDir(const EnvLookup& env = processEnv());

// ---- encodings and host text files ----

// The codec serving a Windows code-page name ("cp20866" -> "KOI8-R"), or no
// value for a name this table does not cover (the converter's own names then
// apply).  Names compare without regard to ASCII case.
std::optional<std::string> wincpaliases(std::string_view name);

// Decodes `bytes` in the encoding `codec` (a converter name such as "utf-8",
// "cp1252", "cp20866", "KOI8-R"), strictly: DecodeError on the first
// byte sequence the encoding does not define.  UnknownNameError "unknown encoding:
// <name>" for a name no converter knows.
std::string decodeText(std::string_view bytes, std::string_view codec);

// The text of a host file (book, glossary, settings) as UTF-8, or no value
// when no encoding reads it.  The whole file is decoded at once, tried in
// this order:
//  1. the project's code page `cp`: 65001 (number or text) is UTF-8, any other
//     number n the codec "cp<n>" (UnknownNameError when it is unknown);
//  2. UTF-16, only when the file starts with a byte-order mark or shows the
//     unmistakable NUL pattern of mostly-ASCII UTF-16 text (a byte-order mark
//     is dropped);
//  3. Windows-1252 (whose five unassigned bytes fail).
// A UTF-8 byte-order mark is kept (U+FEFF).  A bad byte anywhere in the file
// makes that encoding fail, so text is never decoded half in one encoding.
// MissingFileError when the file does not exist.  `rewrite` is accepted for
// callers that ask for it; the file itself is never written.
std::optional<std::string> universalopen(const std::filesystem::path& fname, bool rewrite = false,
                                         std::string_view cp = "65001");
std::optional<std::string> universalopen(const std::filesystem::path& fname, bool rewrite, long long cp);

// ---- paths with path variables ----

// What a path variable needs to know of the open project and configuration.
// The view model implements it.
class PathVarView {
 public:
  virtual ~PathVarView() = default;
  // The project's folder; no value when no project is open.
  virtual std::optional<std::filesystem::path> projectPath() const = 0;
  // The print working folder of the current configuration; no value when
  // none is open.
  virtual std::optional<std::filesystem::path> printPath() const = 0;
};

// The path variables in the order in which withvars tries them.
using VarLib = std::vector<std::pair<std::string, std::filesystem::path>>;

// A file path as stored in configuration files (no file-system access).  Its
// text form may begin with a variable: "${", a name, "}", a separator and the
// rest of the path ("${prjdir}/pics/a.jpg").
class Path {
 public:
  Path() = default;
  // A path from stored text; with a view, a leading variable is replaced by
  // its folder (UnknownNameError for a name that is not a path variable).  Without
  // a view the text is taken as it stands.
  explicit Path(std::string_view text, const PathVarView* view = nullptr);

  // prjdir, settingsdir (both the project's folder), workingdir (the print
  // working folder) and pdfassets (the "PDFassets" data folder); a variable
  // whose folder the view cannot give is left out.
  static VarLib create_varlib(const PathVarView& view);

  // The shortest text form using a variable, else the plain path with "/"
  // separators.  A relative path is first taken relative to `relto` when it
  // is given.
  std::string withvars(const PathVarView& view, const std::optional<std::filesystem::path>& relto = {}) const;

  const std::filesystem::path& path() const { return path_; }
  // The path with "/" separators.
  std::string str() const { return path_.generic_string(); }
  bool empty() const { return path_.empty(); }
  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::filesystem::path path_;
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

// ---- per-user cache of parsed data files ----

// Part of every cache file name; raising it retires every older cache.
inline constexpr int DataVersion = 7;

// The per-user cache folder of the program (XDG: $XDG_CACHE_HOME, else
// ~/.cache, then "vellumix"); not created here.
std::filesystem::path userCacheDir(const EnvLookup& env = processEnv());
// The per-user data folder (XDG: $XDG_DATA_HOME, else ~/.local/share, then
// "vellumix"); not created here.
std::filesystem::path userDataDir(const EnvLookup& env = processEnv());
// The per-user configuration folder (XDG: $XDG_CONFIG_HOME, else ~/.config,
// then "vellumix"): the user settings, the logging configuration and the
// private fonts.conf; not created here.
std::filesystem::path userConfigDir(const EnvLookup& env = processEnv());

// The result of `fn` applied to the data file's UTF-8 text (read as a
// stream), served from the per-user cache when the cache was made from this
// very file (its whole path, size and modification time) under this
// DataVersion.  The cache file lies in `cacheDir` (created when missing) and
// is named "<base name>.<key>.pickle_<DataVersion>.gz", the key standing for
// the whole source path.  A cache that cannot be read is rebuilt silently;
// rebuilding deletes the older caches of the same source.  MissingFileError
// when the data file does not exist.  The result must be storable as CBOR.
nlohmann::json cachedData(const std::filesystem::path& filepath,
                          const std::function<nlohmann::json(std::istream&)>& fn,
                          const std::filesystem::path& cacheDir);
nlohmann::json cachedData(const std::filesystem::path& filepath,
                          const std::function<nlohmann::json(std::istream&)>& fn);

// ---- the program's folders ----

// The folder of the program's data: templates, "PDFassets", "unicode",
// "xrefs" and the rest (markweft::dataDir()).
std::filesystem::path pycodedir();
// The folder below which the program's own tool tree lies: the folder above
// the data folder (the top of a development copy or the install folder),
// else the data folder itself.
std::filesystem::path tool_bindir();
// The program's resources folder: "resources" beside the data folder, then
// (on Linux) "/usr/share/quillset/resources"; the first that exists, or no
// value.
std::optional<std::filesystem::path> getResourcesDir();
// The folder `base` below the per-user data folder, then `dirname` below it
// (without `dirname`, the first entry by name).  Missing folders are created
// when `create`, else the answer is no value.
std::optional<std::filesystem::path> extraDataDir(const std::string& base,
                                                  const std::optional<std::string>& dirname = {},
                                                  bool create = false, const EnvLookup& env = processEnv());

// ---- path and name helpers ----

// `p` relative to `r` (lexically, after making both absolute), without a
// trailing "/"; no value and "" are returned unchanged.
std::optional<std::string> saferelpath(const std::optional<std::string>& p, const std::string& r = ".");

// Opens an existing file or folder with the desktop's default application
// ("xdg-open" with the path as its one argument, started with an explicit
// argument list and the process environment; waits for it to end).  Nothing
// happens when the path does not exist.  Throws Error when the opener cannot
// be started or fails.
void startfile(const std::filesystem::path& fpath);

// The version text with the source revision of a development copy: the
// version, "-g" and the first eight characters of the commit the ".git"
// folder's HEAD names ("3.0.18-g0123abcd"); without a version the revision
// alone.  `gitdir` defaults to the ".git" folder above the data folder.  The
// version unchanged (or no value) when the revision cannot be found.
std::optional<std::string> get_gitver(const std::optional<std::filesystem::path>& gitdir = {},
                                      const std::optional<std::string>& version = {});

// ---- constants ----

// The text added to PDF names per output format.
inline constexpr std::pair<std::string_view, std::string_view> _outputPDFtypes[] = {
    {"Screen", ""}, {"Digital", "RGB"}, {"Transparent", "CMYK-Transparent"},
    {"CMYK", "CMYK"}, {"Gray", "BW"},   {"Spot", "Spot"},
};

// The top of a new configuration's changes file.
inline constexpr std::string_view chgsHeader =
    "# This (changes.txt) file is for configuration-specific changes (not affecting other configs).\n"
    "# More generic project-wide changes can be specified in FolioproofChanges.txt.\n"
    "include \"../../../FolioproofChanges.txt\"\n";

// ---- debug aids ----

// Writes the call stack, one frame a line, to the error output (from `f`
// frames above the caller).
void print_traceback(int f = 0);
// The stack entry `s` levels above the caller's caller, stripped.
std::string calledme(int s = 0);
// "<function>(<binary>)" of the caller's caller, `count` more levels up
// (for debug log lines; "?" where the stack cannot tell).
std::string getcaller(int count = 0);

}  // namespace vellumix
