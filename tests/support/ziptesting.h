// Zip archives written by tests (libzip, which the application links).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <zip.h>

namespace testsupport {

// Writes a zip archive holding the members (name to bytes), replacing the
// file.  Fails the test when libzip refuses.
inline void makeZip(const std::filesystem::path& file, const std::map<std::string, std::string>& members) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, data] : members) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace testsupport
