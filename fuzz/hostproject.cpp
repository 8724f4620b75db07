/*
 * Builds a project folder from an input's files, then opens it through the settings reader,
 * queries it, parses references with its environment and saves the settings back into the same
 * folder.
 */
#include "hostproject.h"

#include <fstream>
#include <system_error>

#include "fuzzing.h"
#include "markweft/reference.h"
#include "vellumix/services/lmosettings.h"

namespace fuzzing {

namespace fs = std::filesystem;

fs::path hostProject(std::initializer_list<std::pair<const char*, std::string_view>> files) {
  fs::path dir = scratchDir() / "project";
  std::error_code ec;
  // Clears what the previous input left, its saved.xml included, so that a run depends on its own
  // files alone.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  for (const auto& [name, data] : files) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  return dir;
}

void useHostProject(const fs::path& dir) {
  expectErrors([&] {
    vellumix::LumoraSettings s(dir);
    for (const char* key : {"FullName", "Encoding", "Versification", "BooksPresent", "footnotes"}) (void)s.get(key);
    (void)s.getBookFilename("MAT");
    (void)s.getABook();
    (void)s.get_ldml("l", "ldml.month.feb");
    (void)s.get_ldml("s", "ldml:day:tue");
    // Caught separately so that a refused index list does not skip the collation, reference and
    // save steps below.
    expectErrors([&] { (void)s.getIndexList(); });
    (void)s.getCollation();
    auto env = s.getRefEnvironment();
    for (const char* bk : {"GEN", "MAT", "REV"}) (void)env->localbook(bk);
    expectErrors([&] {
      markweft::ParseOptions opts;
      opts.env = env;
      (void)markweft::RefList("Gen 1:1; Ma 2:3-4; Rev 22", opts).str();
    });
    s.saveAs(dir / "saved.xml");
  });
}

}  // namespace fuzzing
