// Zipped host projects (bundle import): unpacked from memory into a folder,
// where every file made must lie inside that folder, and read member by
// member from memory.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzzing.h"
#include "vellumix/services/utils_zip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  const fs::path target = fuzzing::scratchDir() / "unpacked";
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target);
  fuzzing::expectErrors([&] {
    const auto root = fs::weakly_canonical(target);
    for (const auto& p : vellumix::extractZipBytes(bytes, target, "fuzz")) {
      const auto rel = fs::weakly_canonical(p).lexically_relative(root);
      if (rel.empty() || *rel.begin() == "..") std::abort();
    }
  });
  fuzzing::expectErrors([&] {
    vellumix::ZipBytes zb{std::string(bytes), "fuzz"};
    for (const auto& name : zb.namelist()) {
      fuzzing::expectErrors([&] { (void)zb.read(name); });
    }
  });
  return 0;
}
