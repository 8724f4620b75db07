// Module files: the input up to the first NUL is a module, the rest a second
// module, "part.sfm", that the first may include with \mod.  The module is
// read against a small project that has John 3, expanded (passages,
// inclusions, localised references, figures made picture anchors) and
// written as USFM; its book references are listed.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzzing.h"
#include "hostproject.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/textprep/module.h"
#include "vellumix/textprep/usxutils.h"

namespace fs = std::filesystem;

namespace {

// The name form, the empty first part and "MODP.SFM" must agree with the name project() gives
// John, 44JHNMODP.SFM; otherwise the look-up by book finds no file.
constexpr std::string_view settings =
    "<ScriptureText>\n<BookSourceForMarkerR>ShortName</BookSourceForMarkerR>\n"
    "<BookSequenceSeparator>; </BookSequenceSeparator>\n<ChapterVerseSeparator>:</ChapterVerseSeparator>\n"
    "<Encoding>65001</Encoding>\n<FileNameBookNameForm>41MAT</FileNameBookNameForm>\n"
    "<FileNamePostPart>MODP.SFM</FileNamePostPart>\n<FileNamePrePart></FileNamePrePart>\n"
    "<Name>MODP</Name>\n<RangeIndicator>-</RangeIndicator>\n<SequenceIndicator>,</SequenceIndicator>\n"
    "<Versification>4</Versification>\n</ScriptureText>\n";

// Only verses 16 to 18 exist, so a module can also ask for passages that are missing. The note,
// cross-reference, figure and two headings give the expansion something to keep or drop.
constexpr std::string_view john =
    "\\id JHN Test book for modules\n\\h John\n\\toc1 The Gospel of John\n\\mt1 John\n\\c 3\n\\s1 God's love\n"
    "\\p\n\\v 16 For God so loved the world.\\f + \\fr 3:16 \\ft Or: his one and only Son.\\f*\n"
    "\\v 17 God did not send his Son.\\x - \\xo 3:17 \\xt Rom 5:8\\x*\n"
    "\\fig Lamp|src=\"lamp.jpg\" size=\"col\"\\fig*\n\\s1 Light\n\\p\n\\v 18 Whoever trusts is not judged.\n";

// Keeps only a reference to the settings, so the host object must outlive the job.
class Job : public vellumix::ModuleJob {
 public:
  explicit Job(const vellumix::LumoraSettings& host) : host_(host) {}
  std::optional<std::string> setting(std::string_view key) const override {
    // Two options are switched on; any other key counts as unset.
    if (key == "notes/includexrefs" || key == "document/sectionheads") return "true";
    return std::nullopt;
  }
  bool doubleColumn() const override { return true; }
  markweft::EnvPtr refEnv() const override { return host_.getRefEnvironment(); }
  const vellumix::LumoraSettings* hostSettings() const override { return &host_; }
  void changeError(const std::string&) override {}

 private:
  const vellumix::LumoraSettings& host_;
};

// Keyed by anchor, so an anchor names one picture, while one source may stand under several
// anchors.
class Pictures : public vellumix::ModulePictures {
 public:
  std::optional<std::string> getAnchor(const std::string& src, const std::string& prefix) const override {
    // The search is by source, so it walks the whole map; of several matches the first in string
    // order of the anchors wins.
    for (const auto& [anchor, s] : pics_)
      if (s == src && anchor.starts_with(prefix)) return anchor;
    return std::nullopt;
  }
  std::string emptyAnchor(const std::string& prefix) const override {
    // Numbers are padded to three digits: 7 gives "007", while 1000 stays as it is. The size test
    // keeps the unsigned subtraction from wrapping. Nothing is reserved, so the same anchor is
    // returned until add_from_fig stores it.
    for (int n = 0;; ++n) {
      std::string num = std::to_string(n);
      std::string anchor = prefix + " " + std::string(num.size() < 3 ? 3 - num.size() : 0, '0') + num;
      if (!pics_.contains(anchor)) return anchor;
    }
  }
  void add_from_fig(const markweft::ParentElement&, const std::string& anchor, const std::string& src,
                    int) override {
    pics_[anchor] = src;
  }

 private:
  std::map<std::string, std::string> pics_;
};

const fs::path& project() {
  // Made on the first call and shared by all later inputs; only part.sfm changes between them.
  static const fs::path dir = fuzzing::hostProject({{"Settings.xml", settings}, {"44JHNMODP.SFM", john}});
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, part] = fuzzing::splitAt(fuzzing::bytes(data, size), std::string_view("\0", 1));
  const std::string text(first);  // (clang lets no lambda capture a structured binding)
  const fs::path& dir = project();
  // Written anew for each input, so that an inclusion does not meet the part of an earlier one.
  fuzzing::writeScratch("project/part.sfm", part);
  fuzzing::expectErrors([&] {
    // Declared before the collection and the job, which both refer to it, and so destroyed after
    // them.
    vellumix::LumoraSettings host(dir);
    vellumix::UsfmCollection books(
        [&](const std::string& bk) -> std::optional<fs::path> {
          fs::path f = dir / host.getBookFilename(bk);
          // A book without a file is reported as absent instead of giving a path that cannot be
          // opened.
          return fs::exists(f) ? std::optional<fs::path>(f) : std::nullopt;
        },
        dir, vellumix::Sheets());
    Job job(host);
    // The module's text comes from the option; the path is not written here.
    vellumix::Module m(dir / "module.sfm", books, &job, {.text = text});
    (void)m.getBookRefs();
    // Starts empty for each input, so anchor numbers do not depend on earlier ones.
    Pictures pics;
    m.parse(&pics);
    (void)m.doc->asUsfm();
  });
  return 0;
}
