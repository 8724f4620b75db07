// Host text files and the program's folders.  Text leaves this module as
// UTF-8 only after the whole input decoded cleanly in one encoding: a decoder
// either accepts every byte or fails, and the callers' fall-backs rely on
// that.
#include "vellumix/services/utils_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <iconv.h>
#include <pwd.h>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "markweft/datadir.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_codepages.h"
#include "vellumix/services/utils_paths.h"

namespace vellumix {

namespace fs = std::filesystem;
namespace messages = markweft::messages;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.utils"); }

// The three decoders all report through this, so a failure reads the same whichever converter met
// it; `pos` is a byte offset into the whole input.
std::string decodeFailure(std::string_view codec, std::string_view bytes, std::size_t pos) {
  return messages::cannotDecode(codec, bytes, pos, 1, "invalid or undefined byte sequence");
}

// ---- converters ----

// A single-byte code page from its table; DecodeError at the first byte the
// page does not define.
std::string decodeTable(const codepages::Table& table, std::string_view bytes, std::string_view codec) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a byte from 0x80 up could be negative as a char and index before the table.
    char16_t c = table[static_cast<unsigned char>(bytes[i])];
    if (c == codepages::undefinedByte) throw DecodeError(decodeFailure(codec, bytes, i));
    markweft::appendUtf8(out, c);
  }
  return out;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Null means that ICU has no such converter or could not be made strict; decodeText then turns to
// iconv.
Converter openIcu(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  status = U_ZERO_ERROR;
  // By default ICU replaces bad bytes with a substitute character and goes on. The stop callback
  // makes it fail at the first one, without which a wrong encoding would look like a success and
  // no caller would try the next.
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
    // The flush argument is true because the whole input is present: a sequence cut off at the end
    // is then an error rather than being held back for more bytes.
    ucnv_toUnicode(conv, &dst, chunk.data() + chunk.size(), &src, srcEnd, nullptr, true, &status);
    buf.append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
    // The chunk is full, which is no failure. `src` has moved on and the converter keeps its
    // state, so the next round continues where this one stopped.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char bad[32];
      int8_t len = sizeof(bad);
      UErrorCode st2 = U_ZERO_ERROR;
      ucnv_getInvalidChars(conv, bad, &len, &st2);
      // ICU has already read past the bad sequence, so its length is taken off again: with `src`
      // at offset 12 and two bad bytes the error is reported at 10. The subtraction is held at 0.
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
    // Joins surrogate pairs into one code point. This runs on the collected buffer and not on each
    // chunk, because a pair may be split between two chunks.
    U16_NEXT(buf.data(), i, buf.size(), c);
    markweft::appendUtf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// Closes the descriptor on each way out of decodeIconv, including the throw.
struct IconvCloser {
  iconv_t cd;
  ~IconvCloser() { iconv_close(cd); }
};

// The two failures differ: no value means that iconv does not know the encoding, so another way
// may be tried, while DecodeError means that it does and the bytes are wrong.
std::optional<std::string> decodeIconv(const std::string& name, std::string_view bytes, std::string_view codec) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  IconvCloser closer{cd};
  std::string out;
  // iconv takes a pointer to non-const input, hence the copy.
  std::vector<char> in(bytes.begin(), bytes.end());
  char* src = in.data();
  std::size_t left = in.size();
  std::array<char, 8192> chunk;
  while (left > 0) {
    char* dst = chunk.data();
    std::size_t room = chunk.size();
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(chunk.data(), static_cast<std::size_t>(dst - chunk.data()));
    // E2BIG only says that the chunk is full, and the loop goes on with the rest. Other errors, an
    // invalid or a cut-off sequence, end the decoding. Unlike ICU, iconv leaves `src` at the start
    // of the bad sequence, so its offset needs no correction.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG)
      throw DecodeError(decodeFailure(codec, bytes, static_cast<std::size_t>(src - in.data())));
  }
  return out;
}

// Converters served by glibc's iconv rather than ICU: ICU's Big5-HKSCS
// gives private-use characters where the published table has real ones.
std::optional<std::string> iconvFirst(std::string_view key) {
  // The key must already be in lower case with hyphens, as decodeText prepares it.
  if (key == "big5-hkscs") return "BIG5-HKSCS";
  return std::nullopt;
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Which UTF-16 byte order the bytes show, if they are mostly-ASCII UTF-16
// without a byte-order mark: most code units have a NUL high byte and hardly
// any a NUL low byte.  Eight-bit and UTF-8 text holds no such NULs.
std::optional<std::string> utf16NulPattern(std::string_view bytes) {
  // An odd length cannot be UTF-16, and fewer than two units show no pattern.
  if (bytes.size() % 2 != 0 || bytes.size() < 4) return std::nullopt;
  std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
  std::size_t units = n / 2, evenNul = 0, oddNul = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    evenNul += bytes[i] == 0;
    oddNul += bytes[i + 1] == 0;
  }
  // At least three quarters of the units need a NUL in the one place and at most a sixteenth in
  // the other. "abcd" in little-endian has 4 units with 4 odd NULs and no even ones: 16 >= 12 and
  // 0 <= 4. Below 16 units a single NUL on the wrong side is enough to reject.
  if (oddNul * 4 >= units * 3 && evenNul * 16 <= units) return "UTF-16LE";
  if (evenNul * 4 >= units * 3 && oddNul * 16 <= units) return "UTF-16BE";
  return std::nullopt;
}

// Gives the empty text for a file that cannot be opened or is empty; callers treat that as nothing
// found.
std::string firstLine(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

fs::path xdgDir(const EnvLookup& env, const char* var, const char* fallback) {
  // An unset, empty or relative value is passed over. XDG_CACHE_HOME=/var/c gives
  // "/var/c/vellumix"; without it the result is ".cache/vellumix" under the home folder, which is
  // looked up only then.
  if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v) / "vellumix";
  return homeDir(env) / fallback / "vellumix";
}

}  // namespace

// ---- environment ----

EnvLookup processEnv() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    // Copied at once, since a later change of the environment may invalidate the pointer.
    return std::string(v);
  };
}

fs::path homeDir(const EnvLookup& env) {
  if (auto h = env("HOME"); h && !h->empty()) return *h;
  // `pw` only points into this buffer, so it must live until the folder has been copied into the
  // returned path. getpwuid_r also returns 0 when there is no entry for the user, which shows only
  // in a null `res`.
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
    // "cp28592" reads as 28592 and gives "ISO-8859-2"; the range allows parts 2 to 16. The end
    // pointer is checked so that a name with a letter among its digits is not read in part.
    int v = 0;
    auto r = std::from_chars(n.data() + 2, n.data() + n.size(), v);
    if (r.ec == std::errc() && r.ptr == n.data() + n.size() && v >= 28592 && v <= 28606)
      return "ISO-8859-" + std::to_string(v - 28590);
  }
  return std::nullopt;
}

std::string decodeText(std::string_view bytes, std::string_view codecName) {
  std::string name(codecName);
  // The alias comes first, so the rest sees one name per encoding. `key` serves comparisons only;
  // ICU and iconv get `name` with its own spelling, and errors quote the name the caller gave.
  if (auto alias = wincpaliases(name)) name = *alias;
  std::string key = markweft::lowerAscii(name);
  std::replace(key.begin(), key.end(), '_', '-');
  if (key == "utf-8" || key == "utf8") return ownErrors([&] { return markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Strict); });
  // The module's own tables come before the libraries, so for the pages they cover the result does
  // not depend on ICU or iconv.
  if (const auto* table = codepages::ownTable(key)) return decodeTable(*table, bytes, codecName);
  if (auto iconvName = iconvFirst(key))
    if (auto text = decodeIconv(*iconvName, bytes, codecName)) return *text;
  if (key == "utf-32") {
    // Without a byte-order mark UTF-32 is little-endian, as Windows writes it.
    bool bom = bytes.size() >= 4 && ((bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) ||
                                     (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)));
    // The name must be made explicit, because a plain "UTF-32" without a mark is taken as
    // big-endian by ICU.
    if (!bom) name = "UTF-32LE";
  }
  if (Converter conv = openIcu(name)) return decodeIcu(conv.get(), bytes, codecName);
  // Reached only when ICU has no such converter. Bytes that ICU rejects have thrown DecodeError by
  // now and are not tried again here.
  if (auto text = decodeIconv(name, bytes, codecName)) return *text;
  throw UnknownNameError("unknown encoding: " + std::string(codecName));
}

std::optional<std::string> universalopen(const fs::path& fname, bool rewrite, std::string_view cp) {
  (void)rewrite;  // The host's files are never written here.
  std::string cps = markweft::strip(cp);
  // "1252" becomes "cp1252", the form wincpaliases looks up; 65001 goes straight to UTF-8.
  std::string codec = cps == "65001" ? "utf-8" : "cp" + cps;
  // Reading stands outside the try blocks: a file that cannot be read is an error for the caller,
  // while a DecodeError only leads on to the next encoding.
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(fname.string()); });
  try {
    return decodeText(bytes, codec);
  } catch (const DecodeError& e) {
    MW_DEBUG(logger(), "universalopen " + fname.string() + ": " + e.what());
  }
  std::optional<std::string> utf16;
  // With a byte-order mark the plain "UTF-16" converter takes the order from it. Without one the
  // order is guessed from the NULs, and if they show no pattern this step is skipped.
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
    // Comes last because a single-byte page accepts nearly any input: tried before UTF-16, it
    // would turn such a file into letters with NULs between them.
    return decodeText(bytes, "cp1252");
  } catch (const DecodeError& e) {
    MW_DEBUG(logger(), "universalopen " + fname.string() + ": " + e.what());
  }
  return std::nullopt;
}

std::optional<std::string> universalopen(const fs::path& fname, bool rewrite, long long cp) {
  return universalopen(fname, rewrite, std::to_string(cp));
}

fs::path userCacheDir(const EnvLookup& env) { return xdgDir(env, "XDG_CACHE_HOME", ".cache"); }
fs::path userDataDir(const EnvLookup& env) { return xdgDir(env, "XDG_DATA_HOME", ".local/share"); }
fs::path userConfigDir(const EnvLookup& env) { return xdgDir(env, "XDG_CONFIG_HOME", ".config"); }

// ---- the program's folders ----

fs::path pycodedir() { return markweft::dataDir(); }

fs::path tool_bindir() {
  // The trailing slash has to go first: parent_path of "a/b/" is "a/b", not "a".
  fs::path data = withoutTrailingSlash(pycodedir().lexically_normal());
  std::error_code ec;
  fs::path res = fs::is_directory(data.parent_path(), ec) ? data.parent_path() : data;
  MW_DEBUG(logger(), "tool_bindir: " + res.string());
  return res;
}

std::optional<fs::path> getResourcesDir() {
  fs::path data = withoutTrailingSlash(pycodedir().lexically_normal());
  // The folder beside the data folder wins over the system-wide one. With the error code a
  // candidate that cannot be examined counts as absent instead of throwing.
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
  // Without `create` nothing is made on disk, and a missing folder gives no value.
  if (!fs::is_directory(b, ec)) {
    if (!create) return std::nullopt;
    fs::create_directories(b);
  }
  std::string name;
  if (dirname) {
    name = *dirname;
  } else {
    std::vector<std::string> entries;
    // A read error ends the loop instead of throwing, and the entries found so far are used.
    for (fs::directory_iterator it(b, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path().filename().string());
    // Also the outcome when the base folder was only just created and no name was given: there is
    // nothing to choose from.
    if (entries.empty()) return std::nullopt;
    // The order of directory entries is unspecified; taking the smallest name gives the same
    // choice on each run.
    name = *std::min_element(entries.begin(), entries.end());
  }
  fs::path res = (b / name).lexically_normal();
  if (fs::exists(res, ec)) return res;
  if (!create) return std::nullopt;
  fs::create_directories(res);
  return res;
}

// ---- opening files, source revision ----

void startfile(const fs::path& fpath) {
  std::error_code ec;
  // A missing file is passed over without an error.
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
  // By default the repository is looked for beside the data folder, as tool_bindir looks for its
  // own.
  fs::path g = gitdir ? *gitdir : withoutTrailingSlash(pycodedir().lexically_normal()).parent_path() / ".git";
  if (!fs::is_directory(g, ec) || !fs::is_regular_file(g / "HEAD", ec)) return version;
  std::string head = firstLine(g / "HEAD");
  // On a branch HEAD holds a line such as "ref: refs/heads/main", and what follows the colon is
  // the path of the ref below the git folder.
  auto colon = head.find(':');
  if (colon == std::string::npos) return version;  // a detached head
  std::string ref = markweft::strip(std::string_view(head).substr(colon + 1));
  fs::path refpath(ref);
  // The ref is text from a file and is about to be joined to `g`, so one that would lead out of
  // the folder ends the search with the plain version.
  if (!staysInside(refpath)) return version;
  std::string rev;
  // The ref's own file comes before packed-refs, since git leaves an outdated packed entry in
  // place when a branch moves on.
  if (fs::is_regular_file(g / refpath, ec)) {
    rev = firstLine(g / refpath).substr(0, 8);
  } else {
    std::ifstream in(g / "packed-refs", std::ios::binary);
    std::string line;
    while (rev.empty() && std::getline(in, line)) {
      if (hasPrefix(line, "#")) continue;
      // An entry is the hash, a blank and the full ref name; the loop ends at the first match.
      auto fields = markweft::split(line);
      if (fields.size() >= 2 && fields[1] == ref) rev = fields[0].substr(0, 8);
    }
  }
  if (rev.empty()) return version;
  // Version "1.2" with a hash that begins 0a1b2c3d gives "1.2-g0a1b2c3d".
  return version ? *version + "-g" + rev : rev;
}

std::string_view stripBom(std::string_view text) {
  // The result is a view into `text`, which must outlive it.
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

bool writeFileIfChanged(const fs::path& path, std::string_view content) {
  std::error_code ec;
  // Comparing sizes first spares reading a file that must differ. `ec` is tested last because
  // file_size reports its failure there.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == content.size() && !ec) {
    std::ifstream in(path, std::ios::binary);
    std::string old(content.size(), '\0');
    // Returning here leaves the file untouched, its modification time included. A short or failed
    // read counts as a difference and leads to a rewrite.
    if (in.read(old.data(), static_cast<std::streamsize>(old.size())) && old == content) return false;
  }
  markweft::writeFileAtomically(path, content);
  return true;
}

std::string jobFileStem(std::string_view base) {
  std::string out;
  out.reserve(base.size());
  for (std::size_t i = 0; i < base.size();) {
    const std::size_t at = i;
    const unsigned char c = static_cast<unsigned char>(base[i]);
    if (c >= 0x80) {
      // TeX reads its file names as UTF-8: a byte that is none (a name
      // from an archive made elsewhere) cannot name a file it opens.
      const char32_t cp = markweft::nextCodePoint(base, i);
      // nextCodePoint has moved `i` past what it read. A broken byte gives U+FFFD after one byte
      // and becomes "_", while a U+FFFD really present in the name takes three bytes and is kept.
      if (cp == 0xFFFD && i - at == 1)
        out += '_';
      else
        out.append(base.substr(at, i - at));
      continue;
    }
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // A hyphen is kept except at the very start, and blanks, slashes and other ASCII signs are
    // replaced one for one: "-a b.c" becomes "_a_b.c". Different names can therefore end in the
    // same stem.
    const bool kept = alnum || c == '_' || c == '.' || c == '+' || (c == '-' && i > 0);
    out += kept ? static_cast<char>(c) : '_';
    ++i;
  }
  return out;
}

}  // namespace vellumix
