// An image set's data: an input holds "illustrations.json", then (after a
// line "%%") a language file.  The set is read and its images narrowed and
// ordered as the picker does, by reference, keyword, artist and popularity.
#include <filesystem>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "vellumix/editors/picselect.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies: a lambda may not capture structured bindings (clang).
  auto parts = fuzzing::splitAt(fuzzing::bytes(data, size), "\n%%\n");
  const std::string illustrations(parts.first), lang(parts.second);
  static const fs::path folder = [] {
    fs::path dir = fuzzing::scratchDir() / "imageset";
    fs::create_directories(dir / "images");
    for (const char* f : {"va00001.jpg", "va00002.tif", "vp00001.jpg"}) markweft::writeFileBytes(dir / "images" / f, "");
    return dir;
  }();
  fuzzing::expectErrors([&] {
    auto set = vellumix::readImageSet("fuzz", folder, illustrations, lang);
    std::vector<std::string> ids = set.imageIds();
    if (set.images && set.images->contains("images") && set.images->at("images").is_object())
      for (const auto& [id, rec] : set.images->at("images").items()) ids.push_back(id);
    (void)set.sets();
    for (const auto& id : ids) {
      (void)set.title(id);
      (void)set.keywords(id);
      for (const auto& r : set.refs(id)) {
        fuzzing::expectErrors([&] {
          vellumix::TagableRef ref(r);
          (void)ref.astag();
          (void)ref.numverses();
        });
      }
    }
    vellumix::ImageFilter f{.artists = {"va"},
                            .keywords = vellumix::keywordFilter("light Shepherd"),
                            .refs = markweft::RefList("GEN 1; JHN 3:1-21", vellumix::tagableOptions()),
                            .byPopularity = true};
    (void)vellumix::filterImages(set, ids, f);
    (void)vellumix::filterImages(set, ids, {.refs = markweft::RefList("PSA 119", vellumix::tagableOptions())});
  });
  return 0;
}
