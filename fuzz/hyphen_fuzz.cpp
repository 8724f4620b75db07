// Hyphenation lists: the host's word list made into the TeX exceptions file,
// that file read back, and the list used on running text; the same bytes
// also read as a TeX exceptions file.
#include <filesystem>

#include "fuzzing.h"
#include "vellumix/textprep/hyphen.h"

namespace fs = std::filesystem;

namespace {

// No books and no syllable rules: only the list itself counts.
class NoSource : public vellumix::HyphenationSource {
 public:
  std::vector<std::shared_ptr<const vellumix::Usfm>> jobBooks() override { return {}; }
  vellumix::ChangeRules scriptRules() override { return {}; }
};

constexpr const char* text = "A together-with word, Hyphenation and RUNNING text.";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  const fs::path prj = fuzzing::scratchDir() / "prj";
  std::error_code ec;
  fs::remove_all(prj, ec);
  fs::create_directories(prj);
  fuzzing::expectErrors([&] {
    fuzzing::writeScratch("prj/hyphenatedWords.txt", bytes);
    NoSource src;
    const auto made = vellumix::Hyphenation::fromLMOXFile(src, "FZ", prj);
    (void)made.hyphenate(text, made.get_hyphen_char());
    auto back = vellumix::Hyphenation::fromTeXFile("FZ", prj);
    back.analyse();
    (void)back.hyphenate(text, "-");
  });
  fuzzing::expectErrors([&] {
    const auto tex = vellumix::Hyphenation::texPath("FZ", prj);
    fs::create_directories(tex.parent_path());
    fuzzing::writeScratch(fs::relative(tex, fuzzing::scratchDir()).string(), bytes);
    auto read = vellumix::Hyphenation::fromTeXFile("FZ", prj);
    read.analyse();
    (void)read.hyphenate(text, read.get_hyphen_char());
  });
  return 0;
}
