// Zip archives through libzip, and folders that answer like them.  Sizes an
// archive declares are not trusted: members are read in pieces.
#include "vellumix/services/utils_zip.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <zip.h>

#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_paths.h"

namespace vellumix {

namespace fs = std::filesystem;
namespace messages = markweft::messages;

namespace {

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

}  // namespace

// ---- zip archives ----

struct ZipFile::Impl {
  zip_t* za = nullptr;
};

ZipFile::ZipFile(const fs::path& file) : impl_(std::make_unique<Impl>()), filename_(file.string()) {
  std::error_code ec;
  if (!fs::exists(file, ec)) throw MissingFileError(messages::fileNotFound(file.string()));
  int err = 0;
  impl_->za = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!impl_->za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw FileAccessError(messages::cannotRead(filename_, msg));
  }
}

ZipFile::~ZipFile() {
  if (impl_ && impl_->za) zip_discard(impl_->za);
}

std::vector<std::string> ZipFile::namelist() const {
  std::vector<std::string> out;
  zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(impl_->za, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

std::string ZipFile::read(const std::string& name) const {
  zip_int64_t idx = zip_name_locate(impl_->za, name.c_str(), 0);
  if (idx < 0) throw MissingFileError("No item named '" + name + "' in the archive '" + filename_ + "'");
  zip_file_t* f = zip_fopen_index(impl_->za, static_cast<zip_uint64_t>(idx), 0);
  if (!f) throw FileAccessError("Cannot read '" + name + "' in '" + filename_ + "': " + zip_strerror(impl_->za));
  std::string out;
  std::array<char, 65536> buf;
  zip_int64_t n;
  // Read in pieces: the size an archive declares is not trusted.
  while ((n = zip_fread(f, buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  std::string err = n < 0 ? zip_file_strerror(f) : "";
  zip_fclose(f);
  if (n < 0) throw FileAccessError("Cannot read '" + name + "' in '" + filename_ + "': " + err);
  return out;
}

UnzipDir::UnzipDir(const fs::path& file, std::string mode)
    : filename_(file.string()), mode_(std::move(mode)) {
  std::error_code ec;
  root_ = withoutTrailingSlash(fs::absolute(file, ec).lexically_normal());
}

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

fs::path UnzipDir::resolve(const std::string& name) const {
  fs::path n(name);
  if (n.is_absolute()) return n;
  std::error_code ec;
  if (fs::exists(root_ / n, ec)) return root_ / n;
  fs::path rel = n.lexically_normal().lexically_relative(fs::path(filename_).lexically_normal());
  if (staysInside(rel)) return root_ / rel;
  return root_ / n;
}

std::unique_ptr<std::istream> UnzipDir::open(const std::string& name) const {
  fs::path p = resolve(name);
  std::error_code ec;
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
  fs::path src = resolve(member).lexically_normal();
  fs::path rel = src.lexically_relative(root_);
  if (!staysInside(rel)) throw InvalidValueError("'" + member + "' is not in '" + filename_ + "'");
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) throw MissingFileError(messages::fileNotFound(src.string()));
  fs::path target = (path ? *path : fs::current_path()) / rel;
  fs::create_directories(target.parent_path());
  fs::copy_file(src, target, fs::copy_options::overwrite_existing);
  fs::last_write_time(target, fs::last_write_time(src));
  return target;
}

void UnzipDir::extractall(const std::optional<fs::path>& path, const std::optional<std::set<std::string>>& members) const {
  for (const auto& name : namelist())
    if (!members || members->count(name)) extract(name, path);
}

std::string zipopentext(const ZipSource& zf, const std::string& fname, const std::string& prefix) {
  return decodeText(zf.read(prefix + fname), "utf-8");
}

}  // namespace vellumix
