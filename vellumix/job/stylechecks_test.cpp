#include "vellumix/job/stylechecks.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Records that would put TeX of their own into the job are named by file,
// line and marker; the package's own sheets and ordinary records pass.
TEST(StylesheetChecks, RecordsThatWouldActAsTeXAreNamed) {
  const struct {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {"\\Marker zq\n\\Name zq - a \\made-up {style}\n\\Description x } y\n\\StyleType character\n"
       "\\Endmarker zq*\n\\FontSize 12\n\\Marker cat:my cat|esb\n\\Marker qt-s\n",
       {}},
      {"\\Marker zq\\input{notes.txt}\n\\FontSize 12\n",
       {"custom.sty, line 1: the marker name \"zq\\input{notes.txt}\" may hold only letters, digits and \"-\""}},
      {"\\Marker zq\n\\FontName x}\\input{notes.txt}\n",
       {"custom.sty, line 2: marker zq, \\FontName \"x}\\input{notes.txt}\" holds \"}\", which no style value may "
        "hold"}},
      {"\\Marker p\n  \\Color 0 \\relax\n\\Endmarker p*}\n\\Marker w{\n",
       {"custom.sty, line 2: marker p, \\Color \"0 \\relax\" holds a second backslash, which no style value may hold",
        "custom.sty, line 3: the end marker name \"p*}\" may hold only letters, digits and \"-\"",
        "custom.sty, line 4: the marker name \"w{\" may hold only letters, digits and \"-\""}},
      {"\\Marker x\u00E9\n", {"custom.sty, line 1: the marker name \"x\u00E9\" may hold only letters, digits and \"-\""}},
      {"text before a record \\input{x}\n# \\Marker {\n", {}},  // no records
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stylesheetProblems(c.text, "custom.sty"), c.want);
  }
}

TEST(StylesheetChecks, ThePackagesSheetsPass) {
  const fs::path dir = testsupport::sourceDir() / "data" / "quillset";
  EXPECT_EQ(stylesheetFileProblems({dir / "usfm_sb.sty", dir / "quillset.sty", dir / "no such.sty"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix
