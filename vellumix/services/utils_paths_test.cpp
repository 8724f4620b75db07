/*
 * Checks that stored paths expand through their variables, that they are written back in the
 * expected form, and that the relative-path helpers agree with the file system. A fixed view with
 * its project at "/p" serves the variable tests, which need no such folder on disk. Each written
 * form is expanded again, so the two directions are tested against each other. The link test
 * builds a real folder tree, because only the file system can resolve a link.
 */
#include "vellumix/services/utils_paths.h"

#include "vellumix/services/utils_files.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using vellumix::Path;

namespace {

// The print folder lies inside the project, so a path below it can be written with either variable
// and withvars has to choose.
struct FakeView : vellumix::PathVarView {
  std::optional<fs::path> projectPath() const override { return fs::path("/p"); }
  std::optional<fs::path> printPath() const override { return fs::path("/p/local/vellumix/Default"); }
};

}  // namespace

// ---- Path ----

TEST(UtilsPathsPathVars, ExpandsALeadingVariable) {
  FakeView view;
  const struct { const char* text; fs::path want; } cases[] = {
      {"${prjdir}/pics/a.jpg", "/p/pics/a.jpg"},
      {"${settingsdir}/x", "/p/x"},
      {"${workingdir}/x.pdf", "/p/local/vellumix/Default/x.pdf"},
      {"${prjdir}", "/p"},
      {"${pdfassets}/a.pdf", vellumix::pycodedir() / "PDFassets" / "a.pdf"},
      {"/abs/plain.jpg", "/abs/plain.jpg"},
      {"dir/", "dir/"},  // a trailing separator stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Path equality goes part by part and a trailing separator counts as an empty last part, so
    // "/p/" would fail against "/p".
    EXPECT_EQ(Path(c.text, &view).path(), c.want);
  }
  EXPECT_EQ(Path("${prjdir}/a").str(), "${prjdir}/a");  // no view: the text as it stands
  EXPECT_THROW_MSG(Path("${nope}/a", &view), vellumix::UnknownNameError, "unknown path variable: nope");
}

TEST(UtilsPathsPathVars, WithvarsWritesTheShortestForm) {
  FakeView view;
  // For "/p/local/x.pdf" the workingdir form "../../x.pdf" is as long as "local/x.pdf" (11
  // characters each), and the tie stays with prjdir, which is tried first.
  const struct { const char* path; std::optional<fs::path> relto; const char* want; } cases[] = {
      {"/p/local/vellumix/Default/x.pdf", {}, "${workingdir}/x.pdf"},
      {"/p/a", {}, "${prjdir}/a"},  // never settingsdir: only a strictly shorter form wins
      {"/p", {}, "${prjdir}"},
      {"/q", {}, "/q"},              // "../q" is not shorter
      {"/elsewhere/deep/file.pdf", {}, "/elsewhere/deep/file.pdf"},
      {"pics/a.jpg", fs::path("/p"), "${prjdir}/pics/a.jpg"},
      {"/p/local/x.pdf", {}, "${prjdir}/local/x.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string got = Path(c.path).withvars(view, c.relto);
    EXPECT_EQ(got, c.want);
    fs::path full = c.relto ? *c.relto / c.path : fs::path(c.path);
    EXPECT_EQ(Path(got, &view).path().lexically_normal(), full.lexically_normal());  // round trip
  }
}

// ---- small helpers ----

TEST(UtilsPathsHelpers, Saferelpath) {
  EXPECT_EQ(vellumix::saferelpath("/a/b/c", "/a"), "b/c");
  EXPECT_EQ(vellumix::saferelpath("/a/b/", "/a"), "b");
  EXPECT_EQ(vellumix::saferelpath("/a", "/a/b"), "..");
  EXPECT_EQ(vellumix::saferelpath(std::nullopt), std::nullopt);
  EXPECT_EQ(vellumix::saferelpath(""), "");
}

// A print folder that is a link to a folder elsewhere: the path of the
// configuration's style file, taken from it, must reach the file.
TEST(UtilsPathsHelpers, PhysicalRelpathLeavesALinkedFolderFromItsTarget) {
  testsupport::TempDir tmp;
  const fs::path prj = tmp / "prj", elsewhere = tmp / "disk" / "out";
  fs::create_directories(prj / "shared/vellumix/Default");
  testsupport::writeFile(prj / "shared/vellumix/Default/vellumix.sty", "styles");
  fs::create_directories(prj / "local");
  fs::create_directories(elsewhere / "Default");
  // The link's parent folder must exist by now, and the link's own name must not.
  fs::create_directory_symlink(elsewhere, prj / "local/vellumix");
  const fs::path printdir = prj / "local/vellumix/Default";
  const struct {
    fs::path target;
  } cases[] = {{prj / "shared/vellumix/Default/vellumix.sty"}, {prj / "shared/vellumix/Default"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The plain relative text would start "../../../shared"; walked from the link's target,
    // disk/out/Default, three steps up reach the temporary folder, which has no "shared".
    auto rel = vellumix::physicalRelpath(c.target.string(), printdir.string());
    ASSERT_TRUE(rel);
    // equivalent asks the file system whether both names reach the same entry, so the ".." parts
    // are really walked through the link.
    EXPECT_TRUE(fs::equivalent(printdir / *rel, c.target)) << *rel;
  }
  // Without links it is the plain relative path.
  EXPECT_EQ(vellumix::physicalRelpath((prj / "notes/x").string(), (prj / "local").string()), "../notes/x");
  EXPECT_EQ(vellumix::physicalRelpath(std::nullopt), std::nullopt);
}

