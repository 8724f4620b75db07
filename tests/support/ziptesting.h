// Zip archives for tests: written from named members or from a folder of
// fixtures.  Header only; used by tests alone.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "support/testsupport.h"

namespace testsupport {

// Member name to content.
using ZipMembers = std::map<std::string, std::string>;

// Writes a zip archive holding `members`; throws std::runtime_error when it
// cannot.
inline void writeZip(const std::filesystem::path& file, const ZipMembers& members) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("cannot create " + file.string());
  for (const auto& [name, data] : members) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("cannot add " + name + " to " + file.string());
    }
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("cannot write " + file.string());
  }
}

// Every file below `dir`, named by its path inside it after `prefix`.
inline ZipMembers folderMembers(const std::filesystem::path& dir, const std::string& prefix = "") {
  ZipMembers out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[prefix + e.path().lexically_relative(dir).generic_string()] = readFile(e.path());
  return out;
}

}  // namespace testsupport
