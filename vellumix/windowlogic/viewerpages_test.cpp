// The viewer pages' decisions: location codes, the final-text path, page
// text from a file's bytes, editor-page rotation and what saving does.
#include "vellumix/windowlogic/viewerpages.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {
namespace fs = std::filesystem;

// An id outside the page list gives -1 even when it has the same "tb_" prefix, and a label index
// past the last page gives an empty id.
TEST(ViewerPages, PageIndexAndLabelIds) {
  EXPECT_EQ(viewerPageIndex("tb_FrontMatter"), 0);
  EXPECT_EQ(viewerPageIndex("tb_XeTeXlog"), 4);
  EXPECT_EQ(viewerPageIndex("tb_Settings3"), 7);
  EXPECT_EQ(viewerPageIndex("tb_Viewer"), -1);
  EXPECT_EQ(viewerLabelId(1), "l_AdjList");
  EXPECT_EQ(viewerLabelId(5), "l_Settings1");
  EXPECT_EQ(viewerLabelId(8), "");
}

TEST(ViewerPages, LocationCodes) {
  ViewerFolders f{"/w/print", "/w/prj", "/w/prj/cfg"};
  struct Case {
    std::string file, loc;
    std::optional<fs::path> want;
  };
  // The three codes each pick one folder of `f`, while a location that is itself a folder path is
  // joined to the file name as it stands. An unknown code gives no path unless the file is already
  // absolute, as in the last case.
  for (const Case& c : {Case{"a.log", "wrk", "/w/print/a.log"}, Case{"changes.txt", "prj", "/w/prj/changes.txt"},
                        Case{"x.tex", "cfg", "/w/prj/cfg/x.tex"}, Case{"s.py", "/tools", "/tools/s.py"},
                        Case{"s.py", "c:\\tools", fs::path("c:\\tools") / "s.py"}, Case{"a.txt", "elsewhere", {}},
                        Case{"/abs/a.txt", "nothing", "/abs/a.txt"}}) {
    EXPECT_EQ(locFile(c.file, c.loc, f), c.want) << c.file << " " << c.loc;
  }
  // The code is known here but its folder is empty: the answer is no path at all, not a bare
  // "a.log" relative to the working folder.
  EXPECT_EQ(locFile("a.log", "wrk", ViewerFolders{}), std::nullopt);
}

TEST(ViewerPages, FinalTextPath) {
  // `in` is changed step by step, so each expectation rests on the assignments above it.
  FinalSfmInputs in{"/p", "41MATabc.SFM", "Default", false, false, {}};
  EXPECT_EQ(finalSfmPath(in), fs::path("/p/41MATabc-Default.SFM"));
  // An empty configuration name counts as "Default".
  in.configName = "";
  EXPECT_EQ(finalSfmPath(in), fs::path("/p/41MATabc-Default.SFM"));
  in.configName = "Draft";
  in.diglot = true;
  EXPECT_EQ(finalSfmPath(in), fs::path("/p/41MATabc-Draft-diglot.SFM"));
  // The module scope wins over the configuration name and the diglot flag, both still set: only
  // the module file's stem is used, and its folder "mods" is dropped.
  in.moduleScope = true;
  in.moduleFile = "mods/x.sfm";
  EXPECT_EQ(finalSfmPath(in), fs::path("/p/x-flat.sfm"));
  // No extension after the first character: the name stays.
  EXPECT_EQ(finalSfmPath({"/p", ".hidden", "C", false, false, {}}), fs::path("/p/.hidden"));
  EXPECT_EQ(finalSfmPath({"/p", "RUTH", "C", false, false, {}}), fs::path("/p/RUTH"));
}

TEST(ViewerPages, TextsCountTheirBlanks) {
  // The expected text is built from counts because the blanks at the line ends would be invisible
  // in a plain literal.
  EXPECT_EQ(truncationNote(), "\n\n" + std::string(37, '-') + std::string(48, ' ') +
                                  "\n[File has been truncated for display]" + std::string(48, ' ') +
                                  "\nClick on View/Edit... button to see more.");
  EXPECT_EQ(missingFileMessage(), "This file doesn't exist yet.\n\nTry clicking..." + std::string(22, ' ') +
                                       "\n   * the 'Generate' button" + std::string(22, ' ') +
                                       "\n   * the 'Print' button to create the PDF first");
}

TEST(ViewerPages, IntroOfANewTeXModsFile) {
  EXPECT_EQ(modsTexIntro("P", "C", false),
            "% This is the .tex file specific for the P project used by Vellumix.\n% Saved Configuration name: C\n");
  // The flag changes the first line only; the configuration line is the same in both forms.
  EXPECT_EQ(modsTexIntro("P", "C", true),
            "% This is the preprocessing .tex file specific for the P project used by Vellumix.\n"
            "% Saved Configuration name: C\n");
}

TEST(ViewerPages, LogIsCutAtSixtyThousandCharactersWithTheNoteOnlyWhenCut) {
  // Characters, not bytes: "é" is two bytes.
  std::string exact;
  // Even places hold a one-byte letter and odd places a two-byte one. With a limit of 60000
  // characters that makes 90000 bytes, so a cut that counted bytes would already shorten `exact`.
  for (std::size_t i = 0; i < LogShownChars; ++i) exact += i % 2 ? "é" : "a";
  EXPECT_EQ(pageTextOf(exact, "job.log", true).text, exact);
  // Two characters above the limit are enough for a cut, and the note follows the last character
  // kept.
  PageText cut = pageTextOf(exact + "zz", "job.log", true);
  EXPECT_EQ(cut.text, exact + truncationNote());
  EXPECT_FALSE(cut.problem);
  // Other pages show the whole file.
  EXPECT_EQ(pageTextOf(exact + "zz", "x.txt").text, exact + "zz");
}

TEST(ViewerPages, BytesThatAreNotUtf8MakeThePageReadOnlyNamingTheLine) {
  PageText t = pageTextOf("one\ntwo\nth\xffree\n", "changes.txt");
  ASSERT_TRUE(t.problem);
  EXPECT_EQ(*t.problem,
            "changes.txt: line 3 holds bytes that are not UTF-8; the page is read-only so that saving cannot lose "
            "them.");
  // The one bad byte becomes U+FFFD, three bytes in UTF-8, and the text around it is kept.
  EXPECT_EQ(t.text, "one\ntwo\nth\xEF\xBF\xBDree\n");
  EXPECT_EQ(saveStep(viewerpage::Settings1, true, true, t.text), SaveStep::Nothing);
  EXPECT_FALSE(pageTextOf("plain é\n", "x").problem);
}

TEST(ViewerPages, EditorTargetAndRotation) {
  std::array<std::string, 3> tips{"/a", "/b", ""};
  EXPECT_EQ(editorTarget(tips, "/b").page, 1);
  EXPECT_FALSE(editorTarget(tips, "/b").rotate);
  // "/c" is on no page, so the pages must rotate and the file goes to page 0; the empty third
  // tooltip is not taken as a free page.
  EXPECT_TRUE(editorTarget(tips, "/c").rotate);
  EXPECT_EQ(editorTarget(tips, "/c").page, 0);
  EXPECT_TRUE(editorTarget(tips, "").rotate);  // an empty tooltip names no file

  std::array<EditorPageState, 3> pages{EditorPageState{"A", "a.txt", "/a", "A"},
                                       EditorPageState{"B", "b.txt", "/b", "B"},
                                       EditorPageState{"C", "c.txt", "/c", "C", true}};
  // A moves from page 0 to 1 and B from 1 to 2, while C drops out together with its last flag,
  // which B must not inherit.
  rotateEditorPages(pages);
  EXPECT_EQ(pages[2], (EditorPageState{"B", "b.txt", "/b", "B"}));
  EXPECT_EQ(pages[1], (EditorPageState{"A", "a.txt", "/a", "A"}));
}

TEST(ViewerPages, WhatSavingDoes) {
  using viewerpage::AdjList, viewerpage::FinalSFM, viewerpage::FrontMatter, viewerpage::Settings2,
      viewerpage::TeXfile, viewerpage::XeTeXlog;
  struct Case {
    int page;
    bool hasPath, readOnly;
    std::string text;
    SaveStep want;
  };
  // The adjustment list has its own step even without a path. Elsewhere a missing path, the
  // read-only flag, a page that is only a result of a run or the index -1 each mean nothing is
  // saved, and empty text is asked about before it replaces a file.
  for (const Case& c : {Case{AdjList, false, false, "", SaveStep::AdjList}, Case{FinalSFM, true, false, "x", SaveStep::Nothing},
                        Case{TeXfile, true, false, "x", SaveStep::Nothing}, Case{XeTeXlog, true, false, "x", SaveStep::Nothing},
                        Case{FrontMatter, false, false, "x", SaveStep::Nothing},
                        Case{FrontMatter, true, false, "x", SaveStep::Write}, Case{Settings2, true, false, "", SaveStep::AskEmpty},
                        Case{Settings2, true, true, "x", SaveStep::Nothing}, Case{-1, true, false, "x", SaveStep::Nothing}}) {
    EXPECT_EQ(saveStep(c.page, c.hasPath, c.readOnly, c.text), c.want) << c.page << " " << c.text;
  }
}

}  // namespace
}  // namespace vellumix
