// The stylesheets of the macro package in data/quillset and their digests
// (data/quillset/digests, written by scripts/sheet_digests.sh): a digest is
// read in place of the sheet it was made from, and must leave every style
// value and marker as reading the sheet line by line does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;

fs::path workDir(const std::string& name) { return testsupport::artefactDir("quillset-sheets", name); }

std::map<std::string, std::string> digestsIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".tex") files[e.path().filename().string()] = testsupport::readFile(e.path());
  return files;
}

int runScript(const fs::path& out) {
  vellumix::RunOptions o;
  o.out = vellumix::Stream::Null;
  o.err = vellumix::Stream::Null;
  return vellumix::call({"bash", (testsupport::sourceDir() / "scripts" / "sheet_digests.sh").string(), out.string()},
                        o);
}

// A pass over "<stem>.tex" in dir, the macros on TEXINPUTS; the log.
std::string texLog(const fs::path& dir, const std::string& stem, const std::string& text) {
  testsupport::writeFile(dir / (stem + ".tex"), text);
  int rc = quillsetjob::runXetex(dir, stem);
  std::string log = testsupport::readFile(dir / (stem + ".log"));
  EXPECT_EQ(rc, 0) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  return log;
}

}  // namespace

TEST(QuillsetSheets, DigestsAreThoseOfTheShippedSheets) {
  auto dir = workDir("digests");
  ASSERT_EQ(runScript(dir), 0);
  auto made = digestsIn(dir);
  auto shipped = digestsIn(quillsetjob::macrosDir() / "digests");
  std::size_t sheets = 0;
  for (const auto& e : fs::directory_iterator(quillsetjob::macrosDir())) sheets += e.path().extension() == ".sty";
  EXPECT_EQ(made.size(), sheets) << "one digest for each sheet";
  EXPECT_GE(sheets, 2u);
  for (const auto& [name, text] : made) {
    auto it = shipped.find(name);
    ASSERT_NE(it, shipped.end()) << name << " is missing from data/quillset/digests: run scripts/sheet_digests.sh";
    EXPECT_TRUE(it->second == text) << name << " is out of date: run scripts/sheet_digests.sh";
  }
  for (const auto& [name, text] : shipped)
    EXPECT_TRUE(made.count(name)) << name << " belongs to no sheet: run scripts/sheet_digests.sh";
}

// The sheets are read twice: line by line, noting each record and key they
// store, and from their digests after every noted value and marker was set
// aside and cleared.  Each value and marker must come back the same, token
// for token (\ifx compares the category codes too).
TEST(QuillsetSheets, ASheetReadFromItsDigestSetsWhatItsLinesSet) {
  auto dir = workDir("replay");
  std::string log = texLog(dir, "replay", R"TEX(\input lumora2.tex
\catcode`\@=11
\let\chk@digest\lmox@readlines
\def\lmox@readlines#1{\lmox@styloop}
\let\chk@store\lmox@stystore
\newcount\chk@n \newcount\chk@i \newcount\chk@bad \newcount\chk@markers
\def\lmox@stystore{\global\advance\chk@n 1
  \expandafter\xdef\csname chk@\the\chk@n\endcsname{{\lmox@curmk}{\lmox@key}}\chk@store}
\stylesheet{usfm_sb.sty}\stylesheet{quillset.sty}
\let\lmox@stystore\chk@store
\def\chk@each#1{\chk@i=0 \chk@loop#1}
\def\chk@loop#1{\ifnum\chk@i<\chk@n \advance\chk@i 1
  \expandafter\expandafter\expandafter#1\csname chk@\the\chk@i\endcsname
  \expandafter\chk@loop\expandafter#1\fi}
% Sets a value aside and clears it, once; the same for the marker of a
% record that is no category entry, has no meaning of its own and is not
% standalone (which keeps a meaning it had).
\def\chk@aside#1#2{\ifcsname chk@a@#1@#2\endcsname\else
  \expandafter\gdef\csname chk@a@#1@#2\endcsname{}%
  \chk@ifmarker{#1}{\lmox@lcsty{#1}{styletype}\ifx\lmox@v\lmox@st@standalone\else
    \expandafter\global\expandafter\let\csname chk@m@#1\expandafter\endcsname\csname #1\endcsname
    \expandafter\global\expandafter\let\csname #1\endcsname\chk@undefined
    \expandafter\gdef\csname chk@mk@#1\endcsname{}\fi}%
  \expandafter\global\expandafter\let\csname chk@v@#1@#2\expandafter\endcsname\csname lmox@s@#1@#2\endcsname
  \expandafter\global\expandafter\let\csname lmox@s@#1@#2\endcsname\chk@undefined\fi}
\def\chk@ifmarker#1#2{\lmox@ifinstr{:}{#1}{}{\ifcsname lmox@reserved@#1\endcsname\else
  \ifcsname chk@a@#1\endcsname\else \expandafter\gdef\csname chk@a@#1\endcsname{}#2\fi\fi}}
\def\chk@compare#1#2{%
  \expandafter\ifx\csname chk@v@#1@#2\expandafter\endcsname\csname lmox@s@#1@#2\endcsname
  \else \global\advance\chk@bad 1 \immediate\write16{MISMATCH value #1 #2}\fi
  \chk@ifmarkerdone{#1}}
\def\chk@ifmarkerdone#1{\ifcsname chk@mk@#1\endcsname
  \expandafter\global\expandafter\let\csname chk@mk@#1\endcsname\chk@undefined
  \global\advance\chk@markers 1
  \expandafter\ifx\csname chk@m@#1\expandafter\endcsname\csname #1\endcsname
  \else \global\advance\chk@bad 1 \immediate\write16{MISMATCH marker #1}\fi\fi}
\chk@each\chk@aside
\let\lmox@readlines\chk@digest
\stylesheet{usfm_sb.sty}\stylesheet{quillset.sty}
\chk@each\chk@compare
\immediate\write16{CHECKED \the\chk@n\space values, \the\chk@markers\space markers, \the\chk@bad\space mismatches}
\end
)TEX");
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log.substr(log.find("MISMATCH"), 400);
  auto at = log.find("CHECKED ");
  ASSERT_NE(at, std::string::npos);
  std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with(" 0 mismatches")) << line;
  int values = std::stoi(line.substr(8));
  EXPECT_GT(values, 2000) << line;
  // The second reading came from the digests.
  EXPECT_NE(log.find("digests/sheet-"), std::string::npos);
}

// A sheet that is not the one a digest was made from (here a changed copy
// in the print folder, found before the shipped one) is read line by line.
TEST(QuillsetSheets, AChangedSheetIsReadLineByLine) {
  auto dir = workDir("changed");
  std::string sheet = testsupport::readFile(quillsetjob::macrosDir() / "usfm_sb.sty");
  testsupport::writeFile(dir / "usfm_sb.sty", sheet + "\n\\Marker p\n\\FontSize 14\n");
  std::string log = texLog(dir, "changed", "\\input lumora2.tex\n\\stylesheet{usfm_sb.sty}\\stylesheet{quillset.sty}"
                                           "\\immediate\\write16{P=\\csname lmox@s@p@fontsize\\endcsname}\\end\n");
  EXPECT_NE(log.find("P=14\n"), std::string::npos);
  // quillset.sty, unchanged, still comes from its digest.
  auto digest = log.find("digests/sheet-");
  ASSERT_NE(digest, std::string::npos);
  EXPECT_EQ(log.find("digests/sheet-", digest + 1), std::string::npos) << "only one digest is read";
}

// A value that TeX would not read back as the same text stops the digest
// of its sheet.
TEST(QuillsetSheets, ValuesThatADigestCannotHoldStopIt) {
  for (std::string value : {"a{b", "50%", "two  blanks", "caf\u00e9"}) {
    auto dir = workDir("unfit");
    testsupport::writeFile(dir / "unfit.sty", "\\Marker zz\n\\StyleType Paragraph\n\\TextProperties " + value + "\n");
    vellumix::RunOptions o = quillsetjob::passOptions(dir);
    const std::string scripts = (testsupport::sourceDir() / "scripts").string();
    for (auto& [k, v] : o.env)
      if (k == "TEXINPUTS") v->append(":").append(scripts).append("//");
    int rc = vellumix::call({"xetex", "-halt-on-error", "-interaction=nonstopmode",
                             "\\def\\DigestSheets{unfit.sty}\\input sheet_digest.tex"},
                            o);
    EXPECT_NE(rc, 0) << value;
    EXPECT_NE(testsupport::readFile(dir / "sheet_digest.log").find("cannot be kept in a digest"), std::string::npos)
        << value;
  }
}
