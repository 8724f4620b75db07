// Zip archives (settings imports, a PDF's embedded settings, bundles): every
// member listed and read, as bytes and as text, from a file and from memory;
// then the archive unpacked by the one safe unpacker, which must write
// nothing outside its target folder.
#include <cstdlib>
#include <system_error>

#include "fuzzing.h"
#include "vellumix/services/utils_zip.h"

namespace {

namespace fs = std::filesystem;

void readEvery(const vellumix::ZipSource& zs) {
  for (const auto& name : zs.namelist()) {
    fuzzing::expectErrors([&] { (void)zs.read(name); });
    fuzzing::expectErrors([&] { (void)vellumix::zipopentext(zs, name); });
  }
  fuzzing::expectErrors([&] { (void)vellumix::zipopentext(zs, "vellumix.cfg", "Default/"); });
}

// A path the unpacker wrote must lie below the target.
bool inside(const fs::path& p, const fs::path& target) {
  fs::path rel = p.lexically_normal().lexically_relative(target);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  auto path = fuzzing::writeScratch("in.zip", text);
  fuzzing::expectErrors([&] { readEvery(vellumix::ZipFile(path)); });
  fuzzing::expectErrors([&] { readEvery(vellumix::ZipBytes(std::string(text), "in.zip")); });

  const fs::path target = fs::weakly_canonical(fuzzing::scratchDir()) / "out";
  std::error_code ec;
  fs::remove_all(target, ec);
  fuzzing::expectErrors([&] {
    for (const auto& p : vellumix::extractZipBytes(text, target, "in.zip"))
      if (!inside(p, target)) std::abort();
  });
  // Nothing but the input and the target may appear beside them.
  for (const auto& e : fs::directory_iterator(fuzzing::scratchDir(), ec)) {
    const auto name = e.path().filename();
    if (name != "in.zip" && name != "out") std::abort();
  }
  return 0;
}
