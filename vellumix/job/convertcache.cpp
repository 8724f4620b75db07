#include "vellumix/job/convertcache.h"

#include <openssl/evp.h>


#include "markweft/utils.h"
#include "vellumix/services/errors.h"

namespace vellumix {

namespace fs = std::filesystem;

std::optional<std::string> fileBytesIfReadable(const fs::path& p) {
  try {
    return markweft::readFileBytes(p.string());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw Error("SHA-256 is not available");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

void ConversionKey::add(std::string_view name, std::string_view value) {
  text_ += name;
  text_ += ' ';
  text_ += std::to_string(value.size());
  text_ += ':';
  text_ += value;
  text_ += '\n';
}

void ConversionKey::addFile(std::string_view name, const fs::path& file) {
  std::optional<std::string> bytes = fileBytesIfReadable(file);
  add(name, file.string() + (bytes ? " sha256 " + sha256Hex(*bytes) : std::string(" missing")));
}

fs::path digestPath(const fs::path& converted) {
  fs::path p = converted;
  p += ".digest";
  return p;
}

namespace {

std::string recordText(const std::string& key, std::string_view output) {
  return "key " + key + "\noutput " + sha256Hex(output) + "\n";
}

}  // namespace

bool outputRecorded(const fs::path& record, const std::string& key, std::string_view output) {
  std::optional<std::string> text = fileBytesIfReadable(record);
  return text && *text == recordText(key, output);
}

void recordOutput(const fs::path& record, const std::string& key, std::string_view output) {
  markweft::writeFileAtomically(record, recordText(key, output));
}

bool conversionReusable(const fs::path& converted, const std::string& key) {
  if (!fs::exists(digestPath(converted))) return false;
  std::optional<std::string> out = fileBytesIfReadable(converted);
  return out && outputRecorded(digestPath(converted), key, *out);
}

void recordConversion(const fs::path& converted, const std::string& key) {
  std::optional<std::string> out = fileBytesIfReadable(converted);
  if (!out) return;
  recordOutput(digestPath(converted), key, *out);
}

void forgetConversion(const fs::path& converted) {
  std::error_code ec;
  fs::remove(digestPath(converted), ec);
}

}  // namespace vellumix
