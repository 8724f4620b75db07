// Text-bundle metadata: a bundle ZIP made of the input's pieces, split at
// NULs: "metadata.xml", "release/styles.xml" and the book "USX_1/GEN.usx"
// (with a small LDML file beside them), imported as a project twice, once
// under its own abbreviation and once under a given id, after the project id
// the metadata proposes is asked for.  An import writes nothing outside the
// projects folder, and one that fails leaves no project folder behind.
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "fuzzing.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/textprep/dbl.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ldml = "<ldml><identity><language type=\"en\"/></identity></ldml>\n";

// Aborts when anything but the bundle and the projects folder is in the
// scratch folder, or when the projects folder is not empty after a failure.
void checkFolders(const fs::path& projects, bool failed) {
  for (const auto& e : fs::directory_iterator(fuzzing::scratchDir())) {
    const auto name = e.path().filename();
    if (name != "bundle.zip" && name != "projects") {
      std::fprintf(stderr, "The import wrote outside its projects folder: %s\n", e.path().c_str());
      std::abort();
    }
  }
  if (failed && !fs::is_empty(projects)) {
    std::fprintf(stderr, "A failed import left its project folder behind\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [metadata, rest] = fuzzing::splitAt(fuzzing::bytes(data, size), std::string_view("\0", 1));
  const auto [styles, book] = fuzzing::splitAt(rest, std::string_view("\0", 1));
  vellumix::ZipWriter zw(fuzzing::scratchDir() / "bundle.zip");
  zw.add("metadata.xml", std::string(metadata));
  if (!styles.empty()) zw.add("release/styles.xml", std::string(styles));
  if (!book.empty()) zw.add("USX_1/GEN.usx", std::string(book));
  zw.add("release/eng_en-US.ldml", std::string(ldml));
  zw.close();
  const fs::path zip = fuzzing::scratchDir() / "bundle.zip";
  const fs::path projects = fuzzing::scratchDir() / "projects";

  fuzzing::expectErrors([&] { (void)vellumix::GetDBLName(zip); });
  for (const char* prjid : {"", "FUZ"}) {
    std::error_code ec;
    fs::remove_all(projects, ec);
    fs::create_directories(projects);
    bool failed = true;
    fuzzing::expectErrors([&] { failed = !vellumix::UnpackBundle(zip, prjid, projects); });
    checkFolders(projects, failed);
  }
  return 0;
}
