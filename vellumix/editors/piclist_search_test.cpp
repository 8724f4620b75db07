/*
 * Checks which file the search gives each picture, with small files written to a temporary folder.
 * The fixture's tests add pictures, search that folder and read the srcpath field back as a path
 * relative to it. A found path stays on the picture from one search to the next, so a test that
 * wants a fresh choice removes the picture or erases the path first. The last test uses a project
 * tree copied from the fixtures and checks the folder list and figureFiles.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;

// A list of one picture per src, searched in a folder of its own (and no
// image sets).
class PiclistSearch : public ::testing::Test {
 protected:
  // Without this the search would also look in the user's own image sets, and the results would
  // depend on the machine.
  PiclistSearch() { list_.setImagesetsDir(std::nullopt); }
  // Tests hold the returned reference while they add further pictures, so it must stay valid as
  // the list grows.
  Picture& add(const std::string& anchor, const std::string& src) {
    Picture p;
    p.set("anchor", anchor);
    p.set("src", src);
    return list_.set(std::move(p));
  }
  // The found file of the picture, relative to the folder.
  std::string found(const Picture& p) const {
    auto path = p.getOpt("srcpath");
    return path ? fs::path(*path).lexically_relative(dir_.path()).generic_string() : "-";
  }
  void search(FigureSearch opts) {
    opts.figFolder = dir_.path();
    // getFigureSources builds its lists only when one is empty, so they are rebuilt here to let a
    // changed order or resolution take effect.
    list_.clearSearchList();
    list_.build_searchlist(opts.figFolder, opts.exclusive, opts.imgorder, opts.lowres);
    list_.getFigureSources(opts);
  }

  testsupport::TempDir dir_;
  Piclist list_{nullptr};
};

TEST_F(PiclistSearch, PrefersExtensionsByOrderAndResolution) {
  // Equal contents keep size out of the choice, so the extension rank decides.
  for (const char* f : {"x.jpg", "x.png", "x.tif", "x.gif"}) writeFile(dir_ / f, "data");
  const struct {
    std::string imgorder;
    bool lowres;
    std::string want;
  } cases[] = {
      {"png tif", true, "x.png"},
      {"GIF, <TIF>; png", false, "x.tif"},  // gif is no image type the search knows
      {"", true, "x.jpg"},
      {"", false, "x.tif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imgorder + (c.lowres ? " low" : " high"));
    Picture& p = add("GEN 1.1", "X.JPG");
    search({.imgorder = c.imgorder, .lowres = c.lowres});
    EXPECT_EQ(found(p), c.want);
    list_.remove(p);
  }
}

TEST_F(PiclistSearch, PrefersSmallerFilesForLowResolutionAndLargerForHigh) {
  writeFile(dir_ / "a" / "vx00007.jpg", "small");
  writeFile(dir_ / "b" / "VX00007a.jpg", "much larger file");
  Picture& p = add("GEN 1.1", "vx00007b.jpg");  // another variant of the same image
  // The two files have 5 and 16 bytes and the same rank. Low resolution keeps a/vx00007.jpg, met
  // first, because 16 is not at most 5; the high search below takes the other.
  search({.lowres = true});
  EXPECT_EQ(found(p), "a/vx00007.jpg");
  p.erase("srcpath");
  search({.lowres = false});
  EXPECT_EQ(found(p), "b/VX00007a.jpg");
  p.erase("srcpath");
  search({.exclusive = true});  // only files directly in the folder
  EXPECT_EQ(found(p), "-");
}

TEST_F(PiclistSearch, OnlyPicturesOfTheChosenBooksWithASource) {
  writeFile(dir_ / "a.jpg", "a");
  Picture& gen = add("GEN 1.1", "a.jpg");
  Picture& exo = add("EXO 1.1", "a.jpg");
  Picture& none = add("GEN 1.2", "");
  // The one file fits both a.jpg pictures by name; the key set alone keeps the GEN one out.
  search({.keys = std::set<std::string>{"EXO"}});
  EXPECT_EQ(found(gen), "-");
  EXPECT_EQ(found(exo), "a.jpg");
  EXPECT_EQ(found(none), "-");
}

TEST_F(PiclistSearch, DestinationsSurviveASearchInTheSameModeOnly) {
  writeFile(dir_ / "a.jpg", "a");
  Picture& p = add("GEN 1.1", "a.jpg");
  p.set("media", std::string("aw"));
  search({.mode = "pdfx"});
  std::vector<std::string> proposed;
  list_.set_destinations([&](Picture&, const fs::path&, const std::string& name) {
    proposed.push_back(name);
    return "copy_" + name;
  });
  EXPECT_EQ(proposed, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(p.get("destfile"), "copy_a.jpg");
  EXPECT_TRUE(p.flag("disabled"));  // found, but not for print
  EXPECT_FALSE(p.flag(" crop"));

  list_.set_destinations([&](Picture&, const fs::path&, const std::string&) -> std::string { return "again"; });
  EXPECT_EQ(p.get("destfile"), "copy_a.jpg");  // same crop setting: kept
  // mode_ is "pdfx" from the first search, so the picture is passed over. The search for "screen"
  // below drops the destination but keeps the path.
  search({.mode = "pdfx"});
  EXPECT_EQ(p.get("destfile"), "copy_a.jpg");
  search({.mode = "screen"});
  EXPECT_FALSE(p.has("destfile"));
  EXPECT_EQ(found(p), "a.jpg");

  list_.clearSrcPaths();
  EXPECT_FALSE(p.has("srcpath"));
  p.set_destination([](Picture&, const fs::path&, const std::string&) { return std::string("x"); });
  EXPECT_FALSE(p.has("destfile"));  // nothing found, no destination
}

TEST_F(PiclistSearch, ALinkCycleEnds) {
  writeFile(dir_ / "figs" / "deep" / "z.png", "z");
  // loop leads back to figs, and other leads to deep. figs sorts before other, so z.png is met
  // under figs/deep first and both links are then skipped as visited.
  fs::create_directory_symlink(dir_ / "figs", dir_ / "figs" / "deep" / "loop");
  fs::create_directory_symlink(dir_ / "figs" / "deep", dir_ / "other");
  Picture& p = add("GEN 1.1", "z.png");
  search({});
  EXPECT_EQ(found(p), "figs/deep/z.png");
}

TEST(PiclistSearchFolders, ProjectFigureFoldersAndImageSets) {
  testsupport::TempDir tmp;
  fs::copy(testsupport::fixturesDir() / "picproject", tmp / "tree", fs::copy_options::recursive);
  std::ostringstream out;
  auto model = fixtures::makeModel(out, withEditors());
  fixtures::openProject(*model, tmp / "tree", "GENP");
  fs::path prj = tmp / "tree" / "GENP";
  writeFile(prj / "figures" / "one.jpg", "1");
  writeFile(prj / "figures" / "sub" / "two.jpg", "2");
  fs::create_directories(prj / "figures" / "empty");
  fs::create_directories(prj / "local" / "figures");  // empty: not searched
  writeFile(tmp / "sets" / "s.jpg", "s");

  Piclist list(model.get());
  list.setImagesetsDir(tmp / "sets");
  list.build_searchlist(tmp / "chosen");
  // chosen does not exist and is listed all the same; figures/empty holds no file and is left out.
  EXPECT_EQ(list.srchlist(), (std::vector<fs::path>{tmp / "chosen", prj / "figures", prj / "figures" / "sub", tmp / "sets"}));
  list.build_searchlist(std::nullopt, true);
  EXPECT_EQ(list.srchlist(), (std::vector<fs::path>{prj / "figures", tmp / "sets"}));

  list.read_piclist_text("GEN 1.1 |src=\"two.jpg\"\nGEN 1.2 |src=\"one.jpg\"\nEXO 1.1 |src=\"s.jpg\"\n");
  // Results follow the picture list, so two.jpg comes first. The exclusive call below stays out of
  // sub and finds no two.jpg.
  EXPECT_EQ(list.figureFiles({"GEN"}, false), (std::vector<fs::path>{prj / "figures" / "sub" / "two.jpg", prj / "figures" / "one.jpg"}));
  EXPECT_EQ(list.figureFiles({}, true), (std::vector<fs::path>{prj / "figures" / "one.jpg", tmp / "sets" / "s.jpg"}));
}

}  // namespace
}  // namespace vellumix
