// Files, folders and encodings.  Text leaves this module as UTF-8 only after
// the whole input decoded cleanly in one encoding: a decoder either accepts
// every byte or fails, and the callers' fallbacks rely on that.
#include "vellumix/services/utils_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <cxxabi.h>
#include <iconv.h>
#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <zip.h>
#include <zlib.h>

#include "markweft/datadir.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/runner.h"

namespace vellumix {

namespace fs = std::filesystem;
namespace messages = markweft::messages;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.utils"); }

std::string notFound(const fs::path& p) { return messages::fileNotFound(p.string()); }

std::string decodeFailure(std::string_view codec, std::string_view bytes, std::size_t pos) {
  return messages::cannotDecode(codec, bytes, pos, 1, "invalid or undefined byte sequence");
}

// ---- converters ----

// Windows-1252 as Windows defines it: 0x81, 0x8D, 0x8F, 0x90 and 0x9D are
// unassigned (converters that map them to C1 controls would accept any byte).
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string decodeCp1252(std::string_view bytes, std::string_view codec) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    char32_t cp = b;
    if (b >= 0x80 && b < 0xA0) {
      cp = cp1252High[b - 0x80];
      if (cp == 0) throw DecodeError(decodeFailure(codec, bytes, i));
    }
    markweft::appendUtf8(out, cp);
  }
  return out;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openIcu(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return conv;
}

std::string decodeIcu(UConverter* conv, std::string_view bytes, std::string_view codec) {
  std::u16string buf;
  std::array<UChar, 4096> chunk;
  const char* src = bytes.data();
  const char* srcEnd = bytes.data() + bytes.size();
  for (;;) {
    UChar* dst = chunk.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &dst, chunk.data() + chunk.size(), &src, srcEnd, nullptr, true, &status);
    buf.append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char bad[32];
      int8_t len = sizeof(bad);
      UErrorCode st2 = U_ZERO_ERROR;
      ucnv_getInvalidChars(conv, bad, &len, &st2);
      std::size_t pos = static_cast<std::size_t>(src - bytes.data());
      pos = pos >= static_cast<std::size_t>(len) ? pos - static_cast<std::size_t>(len) : 0;
      throw DecodeError(decodeFailure(codec, bytes, pos));
    }
    break;
  }
  std::string out;
  out.reserve(buf.size());
  std::size_t i = 0;
  while (i < buf.size()) {
    UChar32 c;
    U16_NEXT(buf.data(), i, buf.size(), c);
    markweft::appendUtf8(out, static_cast<char32_t>(c));
  }
  return out;
}

struct IconvCloser {
  iconv_t cd;
  ~IconvCloser() { iconv_close(cd); }
};

std::optional<std::string> decodeIconv(const std::string& name, std::string_view bytes, std::string_view codec) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  IconvCloser closer{cd};
  std::string out;
  std::vector<char> in(bytes.begin(), bytes.end());
  char* src = in.data();
  std::size_t left = in.size();
  std::array<char, 8192> chunk;
  while (left > 0) {
    char* dst = chunk.data();
    std::size_t room = chunk.size();
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG)
      throw DecodeError(decodeFailure(codec, bytes, static_cast<std::size_t>(src - in.data())));
  }
  return out;
}

// ICU and glibc name some converters differently; these names are tried with
// glibc's iconv when ICU does not know them.
std::string iconvName(const std::string& name) {
  if (name == "x-mac-icelandic") return "MAC-IS";
  return name;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Which UTF-16 byte order the bytes show, if they are mostly-ASCII UTF-16
// without a byte-order mark: most code units have a NUL high byte and hardly
// any a NUL low byte.  Eight-bit and UTF-8 text holds no such NULs.
std::optional<std::string> utf16NulPattern(std::string_view bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() < 4) return std::nullopt;
  std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
  std::size_t units = n / 2, evenNul = 0, oddNul = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    evenNul += bytes[i] == 0;
    oddNul += bytes[i + 1] == 0;
  }
  if (oddNul * 4 >= units * 3 && evenNul * 16 <= units) return "UTF-16LE";
  if (evenNul * 4 >= units * 3 && oddNul * 16 <= units) return "UTF-16BE";
  return std::nullopt;
}

// ---- paths ----

fs::path withoutTrailingSlash(fs::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// `p` relative to `base` (both made absolute and normalised, as text only);
// no value when none exists (another root).
std::optional<std::string> relativeText(const fs::path& p, const fs::path& base) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  fs::path b = fs::absolute(base, ec);
  if (ec) return std::nullopt;
  a = withoutTrailingSlash(a.lexically_normal());
  b = withoutTrailingSlash(b.lexically_normal());
  if (a.root_name() != b.root_name()) return std::nullopt;
  fs::path r = a.lexically_relative(b);
  if (r.empty()) return std::nullopt;
  return r.generic_string();
}

// Whether a relative path stays inside its folder.
bool staysInside(const fs::path& rel) {
  if (rel.empty() || rel.is_absolute()) return false;
  for (const auto& part : rel)
    if (part == "..") return false;
  return true;
}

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

std::string firstLine(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// ---- cache ----

std::string fnv1a64(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char buf[17];
  auto r = std::to_chars(buf, buf + 16, h, 16);
  std::string out(buf, r.ptr);
  return std::string(16 - out.size(), '0') + out;
}

std::string gunzipFile(const fs::path& p) {
  gzFile f = gzopen(p.c_str(), "rb");
  if (!f) throw FileAccessError(messages::cannotRead(p.string()));
  if (gzdirect(f)) {
    gzclose(f);
    throw FileAccessError(messages::cannotRead(p.string(), "not compressed"));
  }
  std::string out;
  std::array<char, 65536> buf;
  int n;
  while ((n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0) out.append(buf.data(), n);
  int rc = gzclose(f);
  if (n < 0 || rc != Z_OK) throw FileAccessError(messages::cannotRead(p.string(), "damaged compressed data"));
  return out;
}

void gzipFile(const fs::path& p, std::string_view data) {
  gzFile f = gzopen(p.c_str(), "wb");
  if (!f) throw FileAccessError(messages::cannotWrite(p.string()));
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size() && ok) {
    unsigned part = static_cast<unsigned>(std::min<std::size_t>(data.size() - done, 1u << 20));
    ok = gzwrite(f, data.data() + done, part) == static_cast<int>(part);
    done += part;
  }
  if (gzclose(f) != Z_OK || !ok) throw FileAccessError(messages::cannotWrite(p.string()));
}

}  // namespace

// ---- environment ----

EnvLookup processEnv() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

fs::path homeDir(const EnvLookup& env) {
  if (auto h = env("HOME"); h && !h->empty()) return *h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* res = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) return res->pw_dir;
  throw Error("Cannot find the home folder");
}

// ---- encodings ----

std::optional<std::string> wincpaliases(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> table[] = {
      {"cp950", "Big5"},           {"cp951", "Big5-HKSCS"},        {"cp20932", "EUC-JP"},
      {"cp954", "EUC-JP"},         {"cp20866", "KOI8-R"},          {"cp20936", "GB2312"},
      {"cp10000", "macintosh"},    {"cp10002", "Big5"},            {"cp10006", "x-mac-greek"},
      {"cp10007", "x-mac-cyrillic"}, {"cp10008", "GB2312"},        {"cp10029", "x-mac-centraleurroman"},
      {"cp10079", "x-mac-icelandic"}, {"cp10081", "x-mac-turkish"}, {"cp1200", "UTF-16LE"},
      {"cp1201", "UTF-16BE"},      {"cp12000", "UTF-32"},          {"cp12001", "UTF-32BE"},
      {"cp65000", "UTF-7"},        {"cp65001", "utf-8"},
  };
  std::string n = markweft::lowerAscii(name);
  for (const auto& [cp, codec] : table)
    if (n == cp) return std::string(codec);
  // cp28590 + n is ISO 8859-n
  if (hasPrefix(n, "cp28") && n.size() == 7) {
    int v = 0;
    auto r = std::from_chars(n.data() + 2, n.data() + n.size(), v);
    if (r.ec == std::errc() && r.ptr == n.data() + n.size() && v >= 28592 && v <= 28606)
      return "ISO-8859-" + std::to_string(v - 28590);
  }
  return std::nullopt;
}

std::string decodeText(std::string_view bytes, std::string_view codecName) {
  std::string name(codecName);
  if (auto alias = wincpaliases(name)) name = *alias;
  std::string key = markweft::lowerAscii(name);
  std::replace(key.begin(), key.end(), '_', '-');
  if (key == "utf-8" || key == "utf8") return ownErrors([&] { return markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Strict); });
  if (key == "cp1252" || key == "windows-1252") return decodeCp1252(bytes, codecName);
  if (key == "utf-32") {
    // Without a byte-order mark UTF-32 is little-endian, as Windows writes it.
    bool bom = bytes.size() >= 4 && ((bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) ||
                                     (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)));
    if (!bom) name = "UTF-32LE";
  }
  if (Converter conv = openIcu(name)) return decodeIcu(conv.get(), bytes, codecName);
  if (auto text = decodeIconv(iconvName(name), bytes, codecName)) return *text;
  throw UnknownNameError("unknown encoding: " + std::string(codecName));
}

std::optional<std::string> universalopen(const fs::path& fname, bool rewrite, std::string_view cp) {
  (void)rewrite;  // The host's files are never written here.
  std::string cps = markweft::strip(cp);
  std::string codec = cps == "65001" ? "utf-8" : "cp" + cps;
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(fname.string()); });
  try {
    return decodeText(bytes, codec);
  } catch (const DecodeError& e) {
    MW_DEBUG(logger(), "universalopen " + fname.string() + ": " + e.what());
  }
  std::optional<std::string> utf16;
  if (hasPrefix(bytes, "\xFF\xFE") || hasPrefix(bytes, "\xFE\xFF"))
    utf16 = "UTF-16";
  else
    utf16 = utf16NulPattern(bytes);
  if (utf16) {
    try {
      return decodeText(bytes, *utf16);
    } catch (const DecodeError& e) {
      MW_DEBUG(logger(), "universalopen " + fname.string() + ": " + e.what());
    }
  }
  try {
    return decodeText(bytes, "cp1252");
  } catch (const DecodeError& e) {
    MW_DEBUG(logger(), "universalopen " + fname.string() + ": " + e.what());
  }
  return std::nullopt;
}

std::optional<std::string> universalopen(const fs::path& fname, bool rewrite, long long cp) {
  return universalopen(fname, rewrite, std::to_string(cp));
}

// ---- Path ----

Path::Path(std::string_view text, const PathVarView* view) {
  if (view && hasPrefix(text, "${")) {
    auto close = text.find('}');
    if (close != std::string_view::npos) {
      std::string name(text.substr(2, close - 2));
      VarLib lib = create_varlib(*view);
      auto it = std::find_if(lib.begin(), lib.end(), [&](const auto& kv) { return kv.first == name; });
      if (it == lib.end()) throw UnknownNameError("unknown path variable: " + name);
      // The rest starts after the "}" and one separator.
      std::string_view rest = close + 2 < text.size() ? text.substr(close + 2) : std::string_view();
      path_ = rest.empty() ? it->second : it->second / fs::path(std::string(rest));
      return;
    }
  }
  path_ = fs::path(std::string(text));
}

VarLib Path::create_varlib(const PathVarView& view) {
  VarLib lib;
  if (auto prj = view.projectPath()) {
    lib.emplace_back("prjdir", *prj);
    lib.emplace_back("settingsdir", *prj);
  }
  if (auto work = view.printPath()) lib.emplace_back("workingdir", *work);
  lib.emplace_back("pdfassets", pycodedir() / "PDFassets");
  return lib;
}

std::string Path::withvars(const PathVarView& view, const std::optional<fs::path>& relto) const {
  fs::path p = relto ? *relto / path_ : path_;
  std::string plain = p.generic_string();
  std::size_t bestLen = markweft::cpLength(plain);
  std::optional<std::string> best;
  for (const auto& [name, folder] : create_varlib(view)) {
    auto rel = relativeText(p, folder);
    if (!rel) continue;
    std::size_t len = markweft::cpLength(*rel);
    if (len < bestLen) {
      bestLen = len;
      // The folder itself is written as the variable alone.
      best = *rel == "." ? "${" + name + "}" : "${" + name + "}/" + *rel;
    }
  }
  return best ? *best : plain;
}

// ---- zip archives ----

struct ZipFile::Impl {
  zip_t* za = nullptr;
};

ZipFile::ZipFile(const fs::path& file) : impl_(std::make_unique<Impl>()), filename_(file.string()) {
  std::error_code ec;
  if (!fs::exists(file, ec)) throw MissingFileError(notFound(file));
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
  if (!fs::is_regular_file(p, ec)) throw MissingFileError(notFound(p));
  auto in = std::make_unique<std::ifstream>(p, std::ios::binary);
  if (!*in) throw FileAccessError(messages::cannotRead(p.string()));
  return in;
}

std::string UnzipDir::read(const std::string& name) const {
  fs::path p = resolve(name);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw MissingFileError(notFound(p));
  return ownErrors([&] { return markweft::readFileBytes(p.string()); });
}

fs::path UnzipDir::extract(const std::string& member, const std::optional<fs::path>& path) const {
  fs::path src = resolve(member).lexically_normal();
  fs::path rel = src.lexically_relative(root_);
  if (!staysInside(rel)) throw InvalidValueError("'" + member + "' is not in '" + filename_ + "'");
  std::error_code ec;
  // A link would copy what lies outside the folder.
  if (fs::is_symlink(fs::symlink_status(src, ec)))
    throw InvalidValueError("Unsafe member '" + member + "' in the archive '" + filename_ + "'");
  if (!fs::is_regular_file(src, ec)) throw MissingFileError(notFound(src));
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

// ---- cache ----

namespace {

fs::path xdgDir(const EnvLookup& env, const char* var, const char* fallback) {
  if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v) / "vellumix";
  return homeDir(env) / fallback / "vellumix";
}

}  // namespace

fs::path userCacheDir(const EnvLookup& env) { return xdgDir(env, "XDG_CACHE_HOME", ".cache"); }
fs::path userDataDir(const EnvLookup& env) { return xdgDir(env, "XDG_DATA_HOME", ".local/share"); }

nlohmann::json cachedData(const fs::path& filepath, const std::function<nlohmann::json(std::istream&)>& fn,
                          const fs::path& cacheDir) {
  std::error_code ec;
  if (!fs::is_regular_file(filepath, ec)) throw MissingFileError(notFound(filepath));
  fs::path src = fs::absolute(filepath).lexically_normal();
  // What the cache must have been made from; taken before reading, so a file
  // changed meanwhile is parsed again next time.
  auto size = static_cast<std::uint64_t>(fs::file_size(src));
  auto mtime = static_cast<std::int64_t>(fs::last_write_time(src).time_since_epoch().count());
  std::string base = src.filename().string();
  std::string stem = base + "." + fnv1a64(src.string()) + ".pickle";
  fs::path cacheFile = cacheDir / (stem + "_" + std::to_string(DataVersion) + ".gz");

  if (fs::exists(cacheFile, ec)) {
    try {
      nlohmann::json rec = nlohmann::json::from_cbor(gunzipFile(cacheFile));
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
  for (fs::directory_iterator it(cacheDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (hasPrefix(name, stem) || hasPrefix(name, base + ".pickle")) old.push_back(it->path());
  }
  for (const auto& p : old) fs::remove(p, ec);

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
    MW_WARNING(logger(), "Cannot write the cache " + cacheFile.string() + ": " + e.what());
  }
  return data;
}

nlohmann::json cachedData(const fs::path& filepath, const std::function<nlohmann::json(std::istream&)>& fn) {
  return cachedData(filepath, fn, userCacheDir());
}

// ---- the program's folders ----

fs::path pycodedir() { return markweft::dataDir(); }

fs::path tool_bindir() {
  fs::path data = withoutTrailingSlash(pycodedir().lexically_normal());
  std::error_code ec;
  fs::path res = fs::is_directory(data.parent_path(), ec) ? data.parent_path() : data;
  MW_DEBUG(logger(), "tool_bindir: " + res.string());
  return res;
}

std::optional<fs::path> getResourcesDir() {
  fs::path data = withoutTrailingSlash(pycodedir().lexically_normal());
  std::vector<fs::path> candidates = {data.parent_path() / "resources"};
#ifdef __linux__
  candidates.emplace_back("/usr/share/quillset/resources");
#endif
  std::error_code ec;
  for (const auto& c : candidates)
    if (fs::is_directory(c, ec)) return c;
  return std::nullopt;
}

std::optional<fs::path> extraDataDir(const std::string& base, const std::optional<std::string>& dirname, bool create,
                                     const EnvLookup& env) {
  fs::path b = userDataDir(env) / base;
  std::error_code ec;
  if (!fs::is_directory(b, ec)) {
    if (!create) return std::nullopt;
    fs::create_directories(b);
  }
  std::string name;
  if (dirname) {
    name = *dirname;
  } else {
    std::vector<std::string> entries;
    for (fs::directory_iterator it(b, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path().filename().string());
    if (entries.empty()) return std::nullopt;
    name = *std::min_element(entries.begin(), entries.end());
  }
  fs::path res = (b / name).lexically_normal();
  if (fs::exists(res, ec)) return res;
  if (!create) return std::nullopt;
  fs::create_directories(res);
  return res;
}

// ---- path and name helpers ----

std::optional<std::string> saferelpath(const std::optional<std::string>& p, const std::string& r) {
  if (!p || p->empty()) return p;
  auto rel = relativeText(*p, r);
  if (!rel) return p;
  while (rel->size() > 1 && rel->back() == '/') rel->pop_back();
  return rel;
}

void startfile(const fs::path& fpath) {
  std::error_code ec;
  if (!fs::exists(fpath, ec)) return;
#if defined(_WIN32)
  throw Error("Opening files with their application is not available in this build");
#else
#if defined(__APPLE__)
  std::string opener = "open";
#else
  std::string opener = "xdg-open";
#endif
  std::string arg = fpath.string();
  int status = call({opener, arg});  // RunError when the opener cannot start
  if (status != 0) MW_WARNING(logger(), opener + " could not open " + arg);
#endif
}

std::optional<std::string> get_gitver(const std::optional<fs::path>& gitdir, const std::optional<std::string>& version) {
  std::error_code ec;
  fs::path g = gitdir ? *gitdir : withoutTrailingSlash(pycodedir().lexically_normal()).parent_path() / ".git";
  if (!fs::is_directory(g, ec) || !fs::is_regular_file(g / "HEAD", ec)) return version;
  std::string head = firstLine(g / "HEAD");
  auto colon = head.find(':');
  if (colon == std::string::npos) return version;  // a detached head
  std::string ref = markweft::strip(std::string_view(head).substr(colon + 1));
  fs::path refpath(ref);
  if (!staysInside(refpath)) return version;
  std::string rev;
  if (fs::is_regular_file(g / refpath, ec)) {
    rev = firstLine(g / refpath).substr(0, 8);
  } else {
    std::ifstream in(g / "packed-refs", std::ios::binary);
    std::string line;
    while (rev.empty() && std::getline(in, line)) {
      if (hasPrefix(line, "#")) continue;
      auto fields = markweft::split(line);
      if (fields.size() >= 2 && fields[1] == ref) rev = fields[0].substr(0, 8);
    }
  }
  if (rev.empty()) return version;
  return version ? *version + "-g" + rev : rev;
}

// ---- debug aids ----

namespace {

// "binary(mangled+0x1f) [0x...]" -> "function(binary)".
std::string describeFrame(const std::string& frame) {
  auto open = frame.find('(');
  auto plus = frame.find_first_of("+)", open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos) return "?";
  std::string binary = fs::path(frame.substr(0, open)).filename().string();
  std::string mangled = frame.substr(open + 1, plus - open - 1);
  std::string func = mangled.empty() ? "?" : mangled;
  int status = 0;
  if (char* dem = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status)) {
    if (status == 0) func = dem;
    std::free(dem);
  }
  return func + "(" + binary + ")";
}

}  // namespace

void print_traceback(int f) {
  auto trace = markweft::get_trace();
  for (std::size_t i = static_cast<std::size_t>(std::max(f, 0)) + 1; i < trace.size(); ++i) std::cerr << trace[i] << '\n';
}

std::string calledme(int s) {
  auto trace = markweft::get_trace();
  std::size_t i = static_cast<std::size_t>(std::max(s, 0)) + 2;
  return i < trace.size() ? markweft::strip(trace[i]) : "";
}

std::string getcaller(int count) {
  auto trace = markweft::get_trace();
  std::size_t i = static_cast<std::size_t>(std::max(count, 0)) + 2;
  return i < trace.size() ? describeFrame(trace[i]) : "?";
}

}  // namespace vellumix
