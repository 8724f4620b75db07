// Zip archives through libzip, and folders that answer like them.  Sizes an
// archive declares are not trusted: members are read in pieces and counted
// against the limits (ZipLimits) as they come.  Unpacking checks every
// member's name and declared size before it writes any, and streams each
// member to disk.
#include "vellumix/services/utils_zip.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <system_error>

#include <unistd.h>
#include <zip.h>

#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lazylib.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_paths.h"

namespace vellumix {

namespace fs = std::filesystem;
namespace messages = markweft::messages;

namespace {

// Lists regular files in a fixed order, since directory iteration promises none. Folders that may
// not be read are skipped, and another iteration error ends the walk with what was found so far.
// Links to folders are not entered, but a link to a regular file is listed, because
// is_regular_file follows it.
std::vector<fs::path> filesBelow(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_regular_file(ec2)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The file type bits of a Unix mode, in octal; the mask drops the permission bits, so 0100644
// becomes 0100000.
constexpr std::uint32_t modeTypeMask = 0170000;
constexpr std::uint32_t modeFile = 0100000;
constexpr std::uint32_t modeFolder = 0040000;
constexpr std::uint32_t modeLink = 0120000;

// Copies the text before zip_error_fini, which may free it. `ze` must not be used again afterwards
// without a new init.
std::string libzipError(zip_error_t* ze) {
  std::string msg = VX_ZIP(zip_error_strerror)(ze);
  VX_ZIP(zip_error_fini)(ze);
  return msg;
}

std::string unsafe(const std::string& name, const std::string& archive) {
  return "Unsafe member '" + name + "' in the archive '" + archive + "'";
}

// Takes the type from the Unix mode when the archive carries one, else from a trailing slash in
// the name. A mode that says "regular file" or gives no type also falls through to the name, so
// "a/" is a folder even then.
ZipMemberKind memberKind(zip_t* za, zip_uint64_t idx, const std::string& name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (VX_ZIP(zip_file_get_external_attributes)(za, idx, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
    // The Unix mode sits in the upper 16 bits: a link with mode 0120777 is stored as that value
    // shifted left by 16, and masking gives 0120000.
    std::uint32_t type = (attr >> 16) & modeTypeMask;
    if (type == modeLink) return ZipMemberKind::Link;
    if (type == modeFolder) return ZipMemberKind::Folder;
    if (type != 0 && type != modeFile) return ZipMemberKind::Special;
  }
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return ZipMemberKind::Folder;
  return ZipMemberKind::File;
}

// What has come out of an archive so far, against its limits.
struct Budget {
  // A reference, so the limits must outlive the budget.
  const ZipLimits& limits;
  std::uint64_t archiveBytes;  // the archive's own size
  std::string label;
  std::uint64_t total = 0;     // bytes unpacked from every member so far

  [[noreturn]] void refuse(const std::string& what) const { throw InvalidValueError(what); }

  std::string member(const std::string& name) const {
    return "The member '" + name + "' of the archive '" + label + "'";
  }
  // Whether `out` bytes made from `in` bytes expand more than the limit.
  bool tooExpanded(std::uint64_t out, std::uint64_t in) const {
    // Small output passes whatever its ratio. With a floor of 1000 and a ratio of 100, 900 bytes
    // from 1 pass, but 2000 from 10 do not, as 2000 is over 10 * 100. An unknown packed size (0)
    // counts as 1 byte. Working in double keeps the product from overflowing.
    return out > limits.ratioFloor && static_cast<double>(out) > limits.maxRatio * static_cast<double>(std::max<std::uint64_t>(in, 1));
  }
  // Checks a member that has given `out` bytes (of `packed` in the archive)
  // and the archive as a whole; `most` is the most one member may give.
  void check(const std::string& name, std::uint64_t out, std::uint64_t packed, std::uint64_t most) const {
    // The caller adds to `total` before calling. The member's own limits are tested first, so the
    // error blames the member before the whole archive.
    if (out > most) refuse(member(name) + " is larger than " + std::to_string(most) + " bytes");
    if (tooExpanded(out, packed))
      refuse(member(name) + " expands more than " + f2s(limits.maxRatio) + " times");
    if (total > limits.maxTotal)
      refuse("The archive '" + label + "' unpacks to more than " + std::to_string(limits.maxTotal) +
             " bytes (at its member '" + name + "')");
    if (tooExpanded(total, archiveBytes))
      refuse("The archive '" + label + "' expands more than " + f2s(limits.maxRatio) +
             " times (at its member '" + name + "')");
  }
};

// The size a member declares, and its size in the archive (0 when unknown).
struct Declared {
  std::uint64_t size = 0;
  std::uint64_t packed = 0;
};

// A size that cannot be had stays 0 and so passes the early checks; the count kept while reading
// still applies to it.
Declared declaredSize(zip_t* za, zip_uint64_t idx) {
  zip_stat_t st;
  VX_ZIP(zip_stat_init)(&st);
  Declared d;
  if (VX_ZIP(zip_stat_index)(za, idx, 0, &st) != 0) return d;
  if (st.valid & ZIP_STAT_SIZE) d.size = st.size;
  if (st.valid & ZIP_STAT_COMP_SIZE) d.packed = st.comp_size;
  return d;
}

// Passes the member's bytes to `sink` piece by piece, counting them against
// the budget: the sizes an archive declares are not trusted.  `most` is the
// most the member may give.
void streamMember(zip_t* za, zip_uint64_t idx, const std::string& name, Budget& budget, std::uint64_t most,
                  const std::function<void(const char*, std::size_t)>& sink) {
  Declared declared = declaredSize(za, idx);
  // Closes the member on each way out, including a throw from the budget or the sink, and so
  // before the callers discard the archive.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(VX_ZIP(zip_fopen_index)(za, idx, 0), VX_ZIP(zip_fclose));
  if (!f) throw FileAccessError("Cannot read '" + name + "' in '" + budget.label + "': " + VX_ZIP(zip_strerror)(za));
  std::array<char, 65536> buf;
  std::uint64_t out = 0;
  // Lives outside the loop because its last value tells the end of the data (0) from a read error
  // (below 0).
  zip_int64_t n;
  while ((n = VX_ZIP(zip_fread)(f.get(), buf.data(), buf.size())) > 0) {
    out += static_cast<std::uint64_t>(n);
    budget.total += static_cast<std::uint64_t>(n);
    // Checked before the sink sees the piece, so bytes beyond a limit are never stored. At most
    // one buffer, 65536 bytes, is unpacked past a limit.
    budget.check(name, out, declared.packed, most);
    sink(buf.data(), static_cast<std::size_t>(n));
  }
  // A checksum that does not match also ends up here, once the data has been read, so the sink may
  // already have received the whole member.
  if (n < 0) throw FileAccessError("Cannot read '" + name + "' in '" + budget.label + "': " + VX_ZIP(zip_file_strerror)(f.get()));
}

std::string readMember(zip_t* za, zip_uint64_t idx, const std::string& name, const std::string& label,
                       const ZipLimits& limits, std::uint64_t archiveBytes) {
  // A new budget for each call: reading many members one by one does not add up towards maxTotal.
  Budget budget{limits, archiveBytes, label};
  // A member that declares itself too large is refused before it is read.
  Declared declared = declaredSize(za, idx);
  // `total` is still 0 here, so just the limits for a single member can refuse at this point.
  budget.check(name, declared.size, declared.packed, limits.maxRead);
  std::string out;
  streamMember(za, idx, name, budget, limits.maxRead,
               [&](const char* data, std::size_t n) { out.append(data, n); });
  return out;
}

// Every member name of an open archive, sorted.
std::vector<std::string> sortedNames(zip_t* za) {
  std::vector<std::string> out;
  zip_int64_t n = VX_ZIP(zip_get_num_entries)(za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = VX_ZIP(zip_get_name)(za, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

// The member called `name`; MissingFileError when there is none.
std::string readNamed(zip_t* za, const std::string& name, const std::string& label, const ZipLimits& limits,
                      std::uint64_t archiveBytes) {
  zip_int64_t idx = VX_ZIP(zip_name_locate)(za, name.c_str(), 0);
  if (idx < 0) throw MissingFileError("No item named '" + name + "' in the archive '" + label + "'");
  return readMember(za, static_cast<zip_uint64_t>(idx), name, label, limits, archiveBytes);
}

// Looks at the path itself and not at what it leads to, so a dangling link counts as a link. A
// path that does not exist gives false.
bool isLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// Makes the folders of `rel` below `root`, refusing any that is a link.
bool makeFoldersSafely(const fs::path& root, const fs::path& rel) {
  // Goes one part at a time: for a/b it tests and makes root/a, then root/a/b. Making the whole
  // path in one call would follow a link placed at root/a and write outside root. An empty `rel`,
  // as for a file at the top level, returns true at once.
  fs::path cur = root;
  for (const auto& part : rel) {
    cur /= part;
    // Must come before exists(), which follows links and would report a dangling one as absent.
    if (isLink(cur)) return false;
    std::error_code ec;
    if (!fs::exists(cur, ec)) fs::create_directory(cur);
    else if (!fs::is_directory(cur, ec)) return false;
  }
  return true;
}

// Works in three passes: plan from the names, check the declared sizes, then write. A bad name or
// size therefore stops the job with the disk untouched, while an error in the last pass leaves the
// members already written in place.
std::vector<fs::path> extractOpen(zip_t* za, const fs::path& target, const std::string& label,
                                  const ZipLimits& limits, std::uint64_t archiveBytes, const MemberFilter& only) {
  struct Planned {
    zip_uint64_t idx;
    std::string name;
    fs::path rel;
    ZipMemberKind kind;
  };
  std::vector<Planned> plan;
  zip_int64_t n = VX_ZIP(zip_get_num_entries)(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    auto idx = static_cast<zip_uint64_t>(i);
    const char* raw = VX_ZIP(zip_get_name)(za, idx, ZIP_FL_ENC_GUESS);
    std::string name = raw ? raw : "";
    auto rel = safeMemberPath(name);
    ZipMemberKind kind = memberKind(za, idx, name);
    // Judged before the filter is asked, so one unsafe member refuses the archive even if `only`
    // would have left it out.
    if (!raw || (kind != ZipMemberKind::Folder && !rel) || kind == ZipMemberKind::Link ||
        kind == ZipMemberKind::Special)
      throw InvalidValueError(unsafe(name, label));
    // A folder name can reduce to nothing: "./" is skipped as the target itself, while "../" or
    // "/" is refused.
    if (kind == ZipMemberKind::Folder && !rel) {
      // "./" and the like stand for the target itself.
      if (name.find("..") != std::string::npos || name.empty() || name[0] == '/' || name[0] == '\\')
        throw InvalidValueError(unsafe(name, label));
      continue;
    }
    // An empty filter takes all members.
    if (!only || only(*rel)) plan.push_back({idx, name, *rel, kind});
  }
  // What the members declare is checked before anything is written (what
  // they really give is counted while they are written).
  Budget declaredBudget{limits, archiveBytes, label};
  for (const auto& p : plan) {
    if (p.kind == ZipMemberKind::Folder) continue;
    Declared d = declaredSize(za, p.idx);
    // With maxTotal at 100 and three members of 40 bytes, the sums are 40, 80 and 120, so the
    // third is refused. The limit for one member is maxTotal and not maxRead, because the data
    // goes to disk and is not held in memory.
    declaredBudget.total += d.size;
    declaredBudget.check(p.name, d.size, d.packed, limits.maxTotal);
  }
  // Starts again from 0; carrying on with declaredBudget would count the members twice.
  Budget budget{limits, archiveBytes, label};
  fs::create_directories(target);
  // Resolves links in the target's own path once it exists. The target may thus be reached through
  // a link, and the link tests cover just what lies below it.
  fs::path root = fs::weakly_canonical(target);
  std::vector<fs::path> written;
  for (const auto& p : plan) {
    // Archives need not list folders before their files, so the parents of each file are made here
    // too.
    fs::path folder = p.kind == ZipMemberKind::Folder ? p.rel : p.rel.parent_path();
    if (!makeFoldersSafely(root, folder)) throw InvalidValueError(unsafe(p.name, label));
    if (p.kind == ZipMemberKind::Folder) continue;
    fs::path out = root / p.rel;
    std::error_code ec;
    // Tested right before the write, as an earlier member may have put something at this path. A
    // regular file there is replaced, so of two members with the same path the later one stays,
    // and the path is returned twice.
    if (isLink(out) || (fs::exists(out, ec) && !fs::is_regular_file(out, ec)))
      throw InvalidValueError(unsafe(p.name, label));
    // Streamed to disk through a file beside the target, which replaces it
    // only once the member is whole.
    ownErrors([&] {
      markweft::replaceFile(out, [&](const fs::path& tmp) {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) throw FileAccessError(messages::cannotWrite(out.string()));
        streamMember(za, p.idx, p.name, budget, limits.maxTotal, [&](const char* data, std::size_t n) {
          f.write(data, static_cast<std::streamsize>(n));
        });
        // Closing flushes the last bytes. Stream errors persist, so this single test also covers
        // the writes in the sink; leaving the close to the destructor would hide a failed flush.
        f.close();
        if (!f) throw FileAccessError(messages::cannotWrite(out.string()));
      });
    });
    // Lists files and leaves out folders, in archive order.
    written.push_back(out);
  }
  return written;
}

// libzip reads from `data` in place (the 0 means it does not take ownership), so `data` must stay
// alive and unchanged until the returned archive is discarded by the caller.
zip_t* openBytes(const std::string& data, const std::string& label) {
  zip_error_t ze;
  VX_ZIP(zip_error_init)(&ze);
  zip_source_t* src = VX_ZIP(zip_source_buffer_create)(data.data(), data.size(), 0, &ze);
  if (!src) throw FileAccessError(messages::cannotRead(label, libzipError(&ze)));
  zip_t* za = VX_ZIP(zip_open_from_source)(src, ZIP_RDONLY, &ze);
  if (!za) {
    // A failed open leaves the source with us; after a successful one the archive owns it and it
    // must not be freed here.
    VX_ZIP(zip_source_free)(src);
    throw FileAccessError(messages::cannotRead(label, libzipError(&ze)));
  }
  VX_ZIP(zip_error_fini)(&ze);
  return za;
}

zip_t* openFile(const fs::path& file) {
  std::error_code ec;
  // Separates a missing file from one that exists but cannot be opened as a zip, since callers get
  // different error types.
  if (!fs::exists(file, ec)) throw MissingFileError(messages::fileNotFound(file.string()));
  int err = 0;
  zip_t* za = VX_ZIP(zip_open)(file.c_str(), ZIP_RDONLY, &err);
  if (!za) {
    // zip_open gives just a number, which is wrapped so that libzipError can turn it into text.
    zip_error_t ze;
    VX_ZIP(zip_error_init_with_code)(&ze, err);
    throw FileAccessError(messages::cannotRead(file.string(), libzipError(&ze)));
  }
  return za;
}

}  // namespace

// ---- zip archives ----

struct ZipFile::Impl {
  zip_t* za = nullptr;
  // A copy, so the caller's limits may go away; the budgets made during reads refer to this one.
  ZipLimits limits;
  std::uint64_t bytes = 0;  // the archive's size
};

ZipFile::ZipFile(const fs::path& file, const ZipLimits& limits)
    : impl_(std::make_unique<Impl>()), filename_(file.string()) {
  // If this throws, no archive is open, and the destructor does not run for a half-built object.
  impl_->za = openFile(file);
  impl_->limits = limits;
  std::error_code ec;
  impl_->bytes = fs::file_size(file, ec);
}

ZipFile::~ZipFile() {
  // The archive is read and never changed, so it is discarded rather than closed, which would try
  // to save it.
  if (impl_ && impl_->za) VX_ZIP(zip_discard)(impl_->za);
}

std::vector<std::string> ZipFile::namelist() const { return sortedNames(impl_->za); }

std::string ZipFile::read(const std::string& name) const {
  return readNamed(impl_->za, name, filename_, impl_->limits, impl_->bytes);
}

UnzipDir::UnzipDir(const fs::path& file, std::string mode)
    : filename_(file.string()), mode_(std::move(mode)) {
  std::error_code ec;
  // root_ is made absolute so that a later change of the working directory does not move it, while
  // filename_ stays as given for names and messages.
  root_ = withoutTrailingSlash(fs::absolute(file, ec).lexically_normal());
}

// Names start with the folder as it was given: for "book", the file img/a.png is listed as
// "book/img/a.png". resolve() accepts that form as well as the bare "img/a.png".
std::vector<std::string> UnzipDir::namelist() const {
  std::vector<std::string> out;
  for (const auto& f : filesBelow(root_)) out.push_back((fs::path(filename_) / f.lexically_relative(root_)).string());
  return out;
}

std::vector<ZipInfo> UnzipDir::infolist() const {
  std::vector<ZipInfo> out;
  for (const auto& name : namelist()) {
    fs::path p = resolve(name);
    std::error_code ec;
    ZipInfo info;
    info.filename = name;
    info.file_size = fs::file_size(p, ec);
    info.date_time = fs::last_write_time(p, ec);
    out.push_back(std::move(info));
  }
  return out;
}

// Tries an absolute name, then a path below the root, then a name as namelist() gives it.
// "img/a.png" is found directly; "book/img/a.png" is not, so "book" is taken off first. A real
// book/ folder inside the root wins over that reading. Whether the result lies in the folder is
// not decided here; extract() tests it.
fs::path UnzipDir::resolve(const std::string& name) const {
  fs::path n(name);
  if (n.is_absolute()) return n;
  std::error_code ec;
  if (fs::exists(root_ / n, ec)) return root_ / n;
  fs::path rel = n.lexically_normal().lexically_relative(fs::path(filename_).lexically_normal());
  if (staysInside(rel)) return root_ / rel;
  // Nothing matched, so the plain path is returned, and the caller's missing-file error can name
  // it.
  return root_ / n;
}

std::unique_ptr<std::istream> UnzipDir::open(const std::string& name) const {
  fs::path p = resolve(name);
  std::error_code ec;
  // Needed because on Linux a stream may open on a folder without an error.
  if (!fs::is_regular_file(p, ec)) throw MissingFileError(messages::fileNotFound(p.string()));
  auto in = std::make_unique<std::ifstream>(p, std::ios::binary);
  if (!*in) throw FileAccessError(messages::cannotRead(p.string()));
  return in;
}

std::string UnzipDir::read(const std::string& name) const {
  fs::path p = resolve(name);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw MissingFileError(messages::fileNotFound(p.string()));
  return ownErrors([&] { return markweft::readFileBytes(p.string()); });
}

fs::path UnzipDir::extract(const std::string& member, const std::optional<fs::path>& path) const {
  // Folds ".." away first, so that a name such as "a/../../x" shows up as outside the root in the
  // next step.
  fs::path src = resolve(member).lexically_normal();
  fs::path rel = src.lexically_relative(root_);
  if (!staysInside(rel)) throw InvalidValueError("'" + member + "' is not in '" + filename_ + "'");
  // A link would copy what lies outside the folder.
  if (isLink(src)) throw InvalidValueError(unsafe(member, filename_));
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) throw MissingFileError(messages::fileNotFound(src.string()));
  // Keeps the path below the root: img/a.png extracted to /out becomes /out/img/a.png. With no
  // path given, the current folder is used.
  fs::path target = (path ? *path : fs::current_path()) / rel;
  fs::create_directories(target.parent_path());
  fs::copy_file(src, target, fs::copy_options::overwrite_existing);
  // Has to follow the copy, which gives the target a new time.
  fs::last_write_time(target, fs::last_write_time(src));
  return target;
}

// `members` is compared with names in the namelist() form, so for the folder "book" it must hold
// "book/img/a.png". Names that match nothing are ignored without an error.
void UnzipDir::extractall(const std::optional<fs::path>& path, const std::optional<std::set<std::string>>& members) const {
  for (const auto& name : namelist())
    if (!members || members->count(name)) extract(name, path);
}

// The prefix is joined as it is, with no separator added, so a folder prefix must end in a slash.
std::string zipopentext(const ZipSource& zf, const std::string& fname, const std::string& prefix) {
  return decodeText(zf.read(prefix + fname), "utf-8");
}

// ---- unpacking ----

std::optional<fs::path> safeMemberPath(std::string_view name) {
  // A NUL would end the name early in the system's file calls, so the path used would differ from
  // the one checked here.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name[0] == '/' || name[0] == '\\') return std::nullopt;
  // Refuses a drive letter, as in "C:x", on any platform.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    // Both slashes separate parts, whatever the platform. The name "a\./b//c" splits into "a",
    // ".", "b", "" and "c", and gives a/b/c.
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Refused outright and not folded, so "a/../b" is rejected although it would stay inside.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    // When no separator is left, end is the name's size, so start goes one past it and the loop
    // ends.
    start = end + 1;
  }
  // Names made of dots and slashes alone, such as "./", have no path of their own; extractOpen
  // handles them for folders.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<fs::path> extractZip(const fs::path& zipfile, const fs::path& target, const ZipLimits& limits,
                                 const MemberFilter& only) {
  // A raw handle, so both the normal and the throwing path below must discard it exactly once.
  zip_t* za = openFile(zipfile);
  try {
    std::error_code ec;
    auto out = extractOpen(za, target, zipfile.string(), limits, fs::file_size(zipfile, ec), only);
    VX_ZIP(zip_discard)(za);
    return out;
  } catch (...) {
    VX_ZIP(zip_discard)(za);
    throw;
  }
}

std::vector<fs::path> extractZipBytes(std::string_view data, const fs::path& target, const std::string& label,
                                      const ZipLimits& limits) {
  // The archive reads from this copy while it unpacks, so the copy is declared first and outlives
  // it.
  std::string copy(data);
  zip_t* za = openBytes(copy, label);
  try {
    auto out = extractOpen(za, target, label, limits, copy.size(), {});
    VX_ZIP(zip_discard)(za);
    return out;
  } catch (...) {
    VX_ZIP(zip_discard)(za);
    throw;
  }
}

// ---- ZipBytes ----

struct ZipBytes::Impl {
  // `za` points into these bytes, so they must not be changed or moved while the archive is open.
  std::string data;
  zip_t* za = nullptr;
  ZipLimits limits;
};

ZipBytes::ZipBytes(std::string data, std::string label, const ZipLimits& limits)
    : impl_(std::make_unique<Impl>()), label_(std::move(label)) {
  // Stored before opening, because openBytes keeps a pointer to the buffer it is given.
  impl_->data = std::move(data);
  impl_->limits = limits;
  impl_->za = openBytes(impl_->data, label_);
}

ZipBytes::~ZipBytes() {
  // Runs before impl_ and the bytes the archive reads from are destroyed.
  if (impl_ && impl_->za) VX_ZIP(zip_discard)(impl_->za);
}

std::vector<std::string> ZipBytes::namelist() const { return sortedNames(impl_->za); }

std::string ZipBytes::read(const std::string& name) const {
  return readNamed(impl_->za, name, label_, impl_->limits, impl_->data.size());
}

// ---- ZipWriter ----

ZipWriter::ZipWriter(const fs::path& file) : file_(file) {
  // Whether the archive can be written there, told now; an archive already
  // at that path stays whole until close() replaces it.
  std::error_code ec;
  // Asked separately because the probe is a sibling file, which could be created even if the
  // target is a folder.
  if (fs::is_directory(file, ec)) throw FileAccessError(messages::cannotWrite(file.string(), "Is a directory"));
  fs::path probe = file;
  // The process id keeps two processes that prepare the same archive from using one probe file.
  probe += ".probe" + std::to_string(::getpid());
  std::ofstream f(probe, std::ios::binary | std::ios::trunc);
  const bool writable = static_cast<bool>(f);
  // errno is read at once, as the close and remove below may overwrite it.
  const std::string reason = writable ? "" : std::generic_category().message(errno);
  f.close();
  fs::remove(probe, ec);
  if (!writable) throw FileAccessError(messages::cannotWrite(file.string(), reason));
}

// Leaves file_ unset, for an archive wanted as bytes through closeToBytes().
ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

bool ZipWriter::contains(const std::string& name) const { return index_.count(name) > 0; }

std::vector<std::string> ZipWriter::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

bool ZipWriter::add(const std::string& name, std::string data, const ZipEntryOptions& opts) {
  // The first entry under a name wins; a later one is dropped and reported with false.
  if (contains(name)) return false;
  // The size before the push is the position the new entry will take, so this line must come
  // first.
  index_[name] = entries_.size();
  entries_.push_back({name, std::move(data), opts});
  return true;
}

bool ZipWriter::addFile(const std::string& name, const fs::path& src, const ZipEntryOptions& opts) {
  // Tested before the disk is touched, so a name already taken returns false even when `src` does
  // not exist.
  if (contains(name)) return false;
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) throw MissingFileError(messages::fileNotFound(src.string()));
  // Read now and held in memory until the archive is built, so later changes to the file have no
  // effect.
  return add(name, ownErrors([&] { return markweft::readFileBytes(src.string()); }), opts);
}

std::string ZipWriter::closeToBytes() {
  // Set before the work starts, so a later close() writes nothing, whether this call succeeds or
  // throws.
  closed_ = true;
  zip_error_t ze;
  VX_ZIP(zip_error_init)(&ze);
  zip_source_t* buf = VX_ZIP(zip_source_buffer_create)(nullptr, 0, 0, &ze);
  if (!buf) throw FileAccessError("Cannot make a zip archive: " + libzipError(&ze));
  // Takes a second reference, since zip_close releases the archive's own. Without it the finished
  // bytes would be gone before they are read back below.
  VX_ZIP(zip_source_keep)(buf);
  zip_t* za = VX_ZIP(zip_open_from_source)(buf, ZIP_TRUNCATE, &ze);
  if (!za) {
    VX_ZIP(zip_source_free)(buf);
    throw FileAccessError("Cannot make a zip archive: " + libzipError(&ze));
  }
  for (const auto& e : entries_) {
    // libzip keeps a pointer to the entry's data and reads it in zip_close, so entries_ must stay
    // unchanged until then.
    zip_source_t* s = VX_ZIP(zip_source_buffer)(za, e.data.data(), e.data.size(), 0);
    zip_int64_t idx = s ? VX_ZIP(zip_file_add)(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      // A source that was not added still belongs to us, while an added one belongs to the
      // archive.
      if (s) VX_ZIP(zip_source_free)(s);
      std::string msg = VX_ZIP(zip_strerror)(za);
      VX_ZIP(zip_discard)(za);
      VX_ZIP(zip_source_free)(buf);
      throw FileAccessError("Cannot add '" + e.name + "' to a zip archive: " + msg);
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // `stored` takes precedence over `bzip2`, and deflate is used when neither is set; the last 0
    // asks for the default level.
    VX_ZIP(zip_set_file_compression)(za, i, e.opts.stored ? ZIP_CM_STORE : e.opts.bzip2 ? ZIP_CM_BZIP2 : ZIP_CM_DEFLATE, 0);
    // The mode goes into the upper 16 bits, where memberKind looks for it: 0100644 becomes
    // 0x81A40000.
    if (e.opts.unixMode) VX_ZIP(zip_file_set_external_attributes)(za, i, 0, ZIP_OPSYS_UNIX, *e.opts.unixMode << 16);
    // A DOS date packs the years since 1980, the month and the day, so 0, 1 and 1 give 33, the
    // earliest day it can hold. The fixed time keeps the entry from varying with the moment it is
    // written.
    if (e.opts.epochTime) VX_ZIP(zip_file_set_dostime)(za, i, 0, (0 << 9) | (1 << 5) | 1, 0);
  }
  // The compressing and writing happen here. If it fails the archive stays open, so its message is
  // copied first and the archive is then discarded.
  if (VX_ZIP(zip_close)(za) < 0) {
    std::string msg = VX_ZIP(zip_strerror)(za);
    VX_ZIP(zip_discard)(za);
    VX_ZIP(zip_source_free)(buf);
    throw FileAccessError("Cannot write a zip archive: " + msg);
  }
  std::string out;
  if (VX_ZIP(zip_source_open)(buf) == 0) {
    std::array<char, 65536> chunk;
    zip_int64_t n;
    while ((n = VX_ZIP(zip_source_read)(buf, chunk.data(), chunk.size())) > 0)
      out.append(chunk.data(), static_cast<std::size_t>(n));
    VX_ZIP(zip_source_close)(buf);
  }
  VX_ZIP(zip_source_free)(buf);
  return out;
}

// A second call does nothing. The archive is built in memory before the file is touched, so an
// error while building leaves an archive already at that path as it was.
void ZipWriter::close() {
  if (closed_) return;
  std::string bytes = closeToBytes();
  if (file_) ownErrors([&] { markweft::writeFileAtomically(*file_, bytes); });
}

}  // namespace vellumix
