/*
 * Sets and reads single options of a parsed INI document by key, makes and checks the digests of
 * the configuration lock, and removes placeholder adjustment files. A new lock is written by
 * configLockDigest as four parts joined with "$"; configLockMatches takes them apart with
 * pbkdf2Digest and runs the same derivation with the stored salt and count. Text in the older form
 * is compared with an MD5 digest instead. The functions share constants but no changing state, so
 * they can be called in any order.
 */
#include "vellumix/model/config.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lazylib.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.config"); }

// Each started group of three bytes becomes four characters: 16 bytes give 24 and 32 give 44.
// EVP_EncodeBlock also writes a closing zero byte, which falls on the string's own terminator.
std::string base64(const unsigned char* bytes, std::size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  int len = VX_CRYPTO(EVP_EncodeBlock)(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// The bytes of a Base64 text, or no value when it is not one.
std::optional<std::string> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int len = VX_CRYPTO(EVP_DecodeBlock)(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (len < 0) return std::nullopt;
  // EVP_DecodeBlock gives three bytes for every four characters and counts the padding as zero
  // bytes, so those are cut off here. For 24 characters ending in "==" that is 18 - 2 = 16 bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(len) - padding);
  return out;
}

constexpr std::string_view pbkdf2Scheme = "pbkdf2-sha256";
// Used only for new locks. The count is stored with each digest and read back from there, so
// changing it leaves existing locks usable.
constexpr int pbkdf2Iterations = 100000;
constexpr std::size_t saltBytes = 16;
// Unlike the count and the salt, this length is not read back from the stored text. With another
// value no existing PBKDF2 lock would match, because the compared texts would differ in length.
constexpr std::size_t digestBytes = 32;

// The result is Base64 because configLockMatches compares it as text with the stored part.
std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
  unsigned char out[digestBytes];
  if (VX_CRYPTO(PKCS5_PBKDF2_HMAC)(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                        VX_CRYPTO(EVP_sha256)(), static_cast<int>(digestBytes), out) != 1)
    throw Error("Cannot compute the lock digest");
  return base64(out, digestBytes);
}

// CRYPTO_memcmp needs the same time wherever the texts differ. It reads a.size() bytes of both, so
// the lengths have to be compared first.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && VX_CRYPTO(CRYPTO_memcmp)(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

ConfigKey splitConfigKey(std::string_view key) {
  auto slash = key.find('/');
  if (slash == std::string_view::npos) return {std::string(key), std::string()};
  return {std::string(key.substr(0, slash)), std::string(key.substr(slash + 1))};
}

void _configset(IniDocument& config, std::string_view key, const SettingValue& value, const ConfigSetOptions& opts) {
  auto [section, option] = splitConfigKey(key);
  // The section has to exist before the next line dereferences it. It is therefore added even when
  // the option itself is left alone.
  if (!config.has_section(section)) config.add_section(section);
  if (!opts.update && config.section(section)->contains(iniOptionName(option))) return;
  config.set(section, option, iniText(value));
}

std::string _config_get(const IniDocument& config, std::string_view section, std::string_view option,
                        const std::optional<std::string>& fallback) {
  if (auto v = config.get(section, option)) return *v;
  // An empty string given as the fallback still counts as one and is returned.
  if (fallback) return *fallback;
  return config.at(section, option);  // throws the message of the missing part
}

bool _config_bool(std::string_view section, std::string_view option, const IniDocument& config,
                  std::optional<bool> fallback) {
  auto text = config.get(section, option);
  if (!text) {
    if (fallback) return *fallback;
    // Nothing may pass this line without a text, since *text is read below.
    config.at(section, option);  // throws the message of the missing part
  }
  if (auto b = iniBoolean(*text)) return *b;
  // The fallback also covers an option that is present but holds something else, so with a
  // fallback this function does not report a mistyped value.
  if (fallback) return *fallback;
  throw InvalidSettingError("Not a boolean: " + *text);
}

// ---- the configuration lock ----

std::string configLockDigest(std::string_view password) {
  unsigned char salt[saltBytes];
  if (VX_CRYPTO(RAND_bytes)(salt, static_cast<int>(saltBytes)) != 1)
    throw Error("Cannot make a salt for the lock digest");
  // The length is given because a salt may contain zero bytes, which would otherwise end the text
  // early.
  std::string saltText(reinterpret_cast<const char*>(salt), saltBytes);
  // pbkdf2Digest relies on this order of parts. Neither the scheme name, the number nor Base64
  // contains "$", so splitting gives exactly four parts.
  return std::string(pbkdf2Scheme) + "$" + std::to_string(pbkdf2Iterations) + "$" + base64(salt, saltBytes) + "$" +
         pbkdf2(password, saltText, pbkdf2Iterations);
}

// MD5 gives 16 bytes, hence 24 characters ending in "==", the shape isLegacyDigest looks for.
std::string legacyLockDigest(std::string_view password) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (VX_CRYPTO(EVP_Digest)(password.data(), password.size(), md, &len, VX_CRYPTO(EVP_md5)(), nullptr) != 1)
    throw Error("Cannot compute the lock digest");
  return base64(md, len);
}

namespace {

// The parts of a new lock's digest.
struct Pbkdf2Digest {
  int iterations;
  std::string salt;    // bytes
  std::string digest;  // Base64
};

std::optional<Pbkdf2Digest> pbkdf2Digest(std::string_view stored) {
  auto parts = markweft::split(stored, "$");
  if (parts.size() != 4 || parts[0] != pbkdf2Scheme) return std::nullopt;
  int iterations = 0;
  // from_chars stops at the first character that is no digit, so the end pointer has to be
  // compared too: "100x" would otherwise pass as 100. A number too large for int comes back as an
  // error.
  auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || iterations <= 0) return std::nullopt;
  auto salt = unbase64(parts[2]);
  // The digest is decoded only to see that it is Base64; it is kept as text for the comparison.
  if (!salt || !unbase64(parts[3])) return std::nullopt;
  return Pbkdf2Digest{iterations, *salt, parts[3]};
}

bool isLegacyDigest(std::string_view stored) {
  return stored.size() == 24 && stored.ends_with("==") && unbase64(stored);
}

}  // namespace

// The iteration count and salt come from the stored text, not from the constants above. Text in
// neither form, a password in clear among them, never matches.
bool configLockMatches(std::string_view stored, std::string_view password) {
  if (auto d = pbkdf2Digest(stored)) return sameText(pbkdf2(password, d->salt, d->iterations), d->digest);
  if (isLegacyDigest(stored)) return sameText(legacyLockDigest(password), stored);
  return false;
}

// Looks at the form only. The length of a new lock's digest is not checked, so true does not mean
// that some password opens it.
bool isLockDigest(std::string_view stored) { return pbkdf2Digest(stored) || isLegacyDigest(stored); }

// ---- adjustment files ----

void clean_adj_files(const std::filesystem::path& folder_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder_path, ec)) return;
  // The paths are collected before anything is deleted, so the folder does not change while it is
  // being read. Sorting makes the order of the log messages predictable.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_path, ec))
    if (entry.path().filename().string().ends_with(".adj")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // The try block is inside the loop so that one failing file does not end the clean-up.
    try {
      if (fs::file_size(file) >= 200) continue;
      std::ifstream in(file, std::ios::binary);
      if (!in) throw FileAccessError("cannot be opened");
      // For an empty file this stays empty, and the file is kept because it does not begin with
      // the placeholder.
      std::string first;
      std::getline(in, first);
      // Closed before the removal, which some systems refuse for an open file.
      in.close();
      if (!markweft::strip(first).starts_with(adjPlaceholder)) continue;
      fs::remove(file);
      MW_INFO(logger(), "Deleting bogus .adj file: " + file.string());
    } catch (const std::exception& e) {
      MW_WARNING(logger(), "Error testing/deleting adj file: " + file.string() + ": " + e.what());
    }
  }
}

}  // namespace vellumix
