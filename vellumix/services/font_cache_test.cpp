// The font cache and fonts.conf.  Runs of fc-list read a private fonts.conf
// given to the child only, so they see just the folders a test names.
#include "vellumix/services/font.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/testsupport.h"
#include "support/testfont.h"
#include "vellumix/services/utils_i18n.h"

using namespace vellumix;
using namespace testfonts;
namespace fs = std::filesystem;

namespace {

struct Rows : RowList {
  std::vector<std::vector<markweft::Value>> rows;
  void clear() override { rows.clear(); }
  void append(const std::vector<markweft::Value>& row) override { rows.push_back(row); }
};

// A private fonts.conf listing `dirs` only, and the environment that points
// fontconfig at it.
EnvOverrides privateFontconfig(const testsupport::TempDir& tmp, const std::vector<std::string>& dirs) {
  testsupport::writeFile(tmp / "fonts.conf", fontsconfText(dirs, true));
  return {{"FONTCONFIG_FILE", (tmp / "fonts.conf").string()}};
}

}  // namespace

TEST(FontCache, FcListLines) {
  TTFontCache c(true);
  const char* lines[] = {
      "/f/Foo.ttf: Foo\\-Bar,Foo \xC3\x9C" "bersetzt:style=Bold Italic,Bold,Fett Kursiv",
      "/f/Web.woff: Web:style=Regular",
      "/f/A.OTF: Upper Case:style=Regular",
      "/f/NoStyle.ttf: No Style",
      "/f/Odd.ttf: Odd\\: Name,Other:style=Regular",       // fontconfig's escaped colon
      "/f/Odd2.ttf: Odd: Raw,Other:style=Regular",         // an unescaped one
      "/f/with: colon/Dir.ttf: In Dir:style=Regular",      // ": " in the path
      "/f/Later.ttf: Later:style=Regular",
      "/f/nothing.ttf: ",
  };
  for (auto l : lines) c.addFcListLine(l);
  FontMap m = c.cache();
  EXPECT_EQ(m["Foo-Bar"], (std::map<std::string, std::string>{{"Bold Italic", "/f/Foo.ttf"},
                                                               {"Fett Kursiv", "/f/Foo.ttf"}}));
  EXPECT_FALSE(m.count("Web"));
  EXPECT_EQ(m["Upper Case"]["Regular"], "/f/A.OTF");
  EXPECT_EQ(m["No Style"][""], "/f/NoStyle.ttf");
  EXPECT_EQ(m["Odd: Name"]["Regular"], "/f/Odd.ttf");
  EXPECT_EQ(m["Odd: Raw"]["Regular"], "/f/Odd2.ttf");
  EXPECT_EQ(m["In Dir"]["Regular"], "/f/with: colon/Dir.ttf");
  EXPECT_EQ(m["Later"]["Regular"], "/f/Later.ttf");
  EXPECT_EQ(m.size(), 7u);
}

TEST(FontCache, StyleFilter) {
  const struct {
    std::vector<std::string> in, want;
  } cases[] = {
      {{"Bold Italic", "Bold", "Fett Kursiv"}, {"Bold Italic", "Fett Kursiv"}},
      {{"Condensed Bold", "Bold"}, {"Condensed Bold", "Bold"}},
      {{"ExtraLight"}, {"ExtraLight"}},  // nothing ranked: all stay
      {{"regular", "Medium"}, {"regular", "Medium"}},
  };
  for (auto& c : cases) EXPECT_EQ(TTFontCache::stylefilter(c.in), c.want);
}

TEST(FontCache, LookupFallbacks) {
  TTFontCache c(true);
  for (auto l : {"/p/r1.ttf: F:style=regular", "/p/r2.ttf: F", "/p/i.ttf: F:style=italic", "/p/I.ttf: G:style=Italic",
                 "/p/book.ttf: Book Family:style=Book", "/p/bold.ttf: Book Family:style=Bold"})
    c.addFcListLine(l);
  EXPECT_EQ(c.get("F"), "/p/r1.ttf");
  EXPECT_EQ(c.get("F", "Regular"), "/p/r1.ttf");
  EXPECT_EQ(c.get("F", "Oblique"), "/p/i.ttf");
  EXPECT_EQ(c.get("G", "Oblique"), std::nullopt);  // only a lower-case "italic" is tried
  EXPECT_EQ(c.get("Nobody"), std::nullopt);
  EXPECT_EQ(c.get("Book Family"), "/p/book.ttf");  // a regular face named "Book"
  EXPECT_EQ(c.get("Book Family", "Bold"), "/p/bold.ttf");
}

TEST(FontCache, CondensedFacesDoNotReplaceNormalOnes) {
  const std::string d = "/usr/share/fonts/truetype/dejavu/";
  const std::string lines[] = {
      d + "DejaVuSansCondensed-Bold.ttf: DejaVu Sans,DejaVu Sans Condensed:style=Condensed Bold,Bold",
      d + "DejaVuSans-Bold.ttf: DejaVu Sans:style=Bold",
      d + "DejaVuSansCondensed.ttf: DejaVu Sans,DejaVu Sans Condensed:style=Condensed,Book",
      d + "DejaVuSans.ttf: DejaVu Sans:style=Book",
  };
  // Whichever order fc-list gives, the normal width wins.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    TTFontCache c(true);
    for (int i = 0; i < 4; ++i) c.addFcListLine(lines[reversed ? 3 - i : i]);
    EXPECT_EQ(c.get("DejaVu Sans", "Bold"), d + "DejaVuSans-Bold.ttf");
    EXPECT_EQ(c.get("DejaVu Sans"), d + "DejaVuSans.ttf");
    EXPECT_EQ(c.get("DejaVu Sans", "Condensed Bold"), d + "DejaVuSansCondensed-Bold.ttf");
  }
  // A family that exists only in a condensed width still has its faces.
  TTFontCache only(true);
  only.addFcListLine(lines[0]);
  EXPECT_EQ(only.get("DejaVu Sans", "Bold"), d + "DejaVuSansCondensed-Bold.ttf");
}

TEST(FontCache, ProjectFoldersShadowAndRestoreSystemFaces) {
  testsupport::TempDir tmp;
  fs::create_directories(tmp / "system");
  fs::create_directories(tmp / "project");
  writeFont(tmp, "system/sys-r.ttf", testFont("Shadow Test", "Regular", false));
  writeFont(tmp, "system/sys-b.ttf", testFont("Shadow Test", "Bold", false));
  writeFont(tmp, "project/prj-b.ttf", testFont("Shadow Test", "Bold", false));
  writeFont(tmp, "project/prj-r.ttf", testFont("Shadow Test", "Regular", false));
  writeFont(tmp, "project/only.ttf", testFont("Project Only", "Regular", false));
  writeFont(tmp, "project/broken.ttf", "\x00\x01\x00\x00 not a font");
  writeFont(tmp, "project/notes.txt", "not a font file");

  TTFontCache c(false, privateFontconfig(tmp, {(tmp / "system").string()}));
  c.wait();
  c.wait();  // any number of times
  EXPECT_FALSE(c.busy());
  EXPECT_EQ(c.loadError(), std::nullopt);
  const std::string sysR = (tmp / "system/sys-r.ttf").string(), sysB = (tmp / "system/sys-b.ttf").string();
  EXPECT_EQ(c.get("Shadow Test"), sysR);
  EXPECT_EQ(c.get("Shadow Test", "Bold"), sysB);
  EXPECT_TRUE(c.iscore("Shadow Test", "Bold"));

  // The broken file is reported and skipped; the others are entered.
  std::string project = (tmp / "project").string();
  auto problems = c.addFontDir(project);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("broken.ttf"), std::string::npos);
  EXPECT_EQ(c.get("Shadow Test", "Bold"), project + "/prj-b.ttf");
  EXPECT_EQ(c.get("Shadow Test"), sysR);  // the system's "Regular" is found before the folder's ""
  EXPECT_EQ(c.get("Project Only"), project + "/only.ttf");
  EXPECT_FALSE(c.iscore("Project Only"));
  EXPECT_EQ(c.fontpaths(), std::vector<std::string>{project});

  c.removeFontDir(project);
  EXPECT_EQ(c.get("Shadow Test", "Bold"), sysB);
  EXPECT_EQ(c.get("Project Only"), std::nullopt);
  EXPECT_EQ(c.cache().at("Shadow Test").count(""), 0u);
  EXPECT_TRUE(c.fontpaths().empty());

  Rows ls, cb;
  c.addFontDir(project);
  c.fill_liststore(ls);
  ASSERT_EQ(ls.rows.size(), 2u);
  EXPECT_EQ(ls.rows[0], (std::vector<markweft::Value>{std::string("Project Only"), 400LL}));
  c.fill_cbstore("Shadow Test", cb);
  EXPECT_EQ(cb.rows, (std::vector<std::vector<markweft::Value>>{
                         {std::string("Regular")}, {std::string("Bold")}, {std::string("Regular")}}));
  c.fill_cbstore("Nobody", cb);
  EXPECT_TRUE(cb.rows.empty());
}

TEST(FontCache, AnEmptyFontListIsReportedNotFatal) {
  testsupport::TempDir tmp;
  TTFontCache c(false, privateFontconfig(tmp, {}));
  c.wait();
  EXPECT_FALSE(c.busy());
  EXPECT_EQ(c.get("DejaVu Sans"), std::nullopt);
  EXPECT_TRUE(c.cache().empty());
}

TEST(FontCache, FindsTheInstalledFontsThroughFcList) {
  testsupport::TempDir tmp;
  auto conf = writefontsconf(
      {.extras = std::vector<std::string>{"/usr/share/fonts/truetype/dejavu", (tmp / "nowhere").string()},
       .testsuite = true,
       .confdir = tmp.path()});
  { TTFontCache dropped(false, {{"FONTCONFIG_FILE", conf}}); }  // the loader is joined, not left running
  TTFontCache c(false, {{"FONTCONFIG_FILE", conf}});
  // Lookups from several threads all wait for the one loading.
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> found(4);
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { found[i] = c.get("DejaVu Sans Mono"); });
  for (auto& t : threads) t.join();
  for (auto& f : found) EXPECT_EQ(f, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  const std::string d = "/usr/share/fonts/truetype/dejavu/";
  EXPECT_EQ(c.get("DejaVu Sans"), d + "DejaVuSans.ttf");
  EXPECT_EQ(c.get("DejaVu Sans", "Bold"), d + "DejaVuSans-Bold.ttf");
  EXPECT_EQ(c.get("DejaVu Serif", "Bold Italic"), d + "DejaVuSerif-BoldItalic.ttf");
  EXPECT_TRUE(c.iscore("DejaVu Sans"));
  EXPECT_EQ(c.fccache(), c.cache());
}

TEST(FontCacheFontsConf, FolderLists) {
  testsupport::TempDir tmp;
  const fs::path home = tmp / "home";
  auto env = [home](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME") return home.string();
    return std::nullopt;
  };
  fs::create_directories(tmp / "a&b<c>");
  std::string extra = (tmp / "a&b<c>").string();
  std::string text =
      writefontsconf({.extras = std::vector<std::string>{extra, (tmp / "absent-folder").string()},
                      .archivedir = true,
                      .env = env});
  EXPECT_FALSE(fs::exists(home));  // an archive's text writes nothing
  EXPECT_NE(text.find("<?xml version=\"1.0\"?>\n<fontconfig>\n"
                      "    <dir prefix=\"cwd\">/Microsoft/Windows/Fonts</dir>\n"
                      "    <dir prefix=\"cwd\">/Fonts</dir>\n"
                      "    <dir prefix=\"cwd\">/usr/share/fonts</dir>\n"
                      "    <dir prefix=\"cwd\">../../../shared/fonts</dir>\n"
                      "    <dir prefix=\"cwd\">fonts</dir>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("a&amp;b&lt;c&gt;</dir>\n    <dir prefix=\"xdg\">fonts</dir>"), std::string::npos) << text;
  EXPECT_EQ(text.find("absent-folder"), std::string::npos);
  // OpenType files with CFF outlines (TeX Gyre among them) stay usable.
  EXPECT_NE(text.find("<glob>*.woff</glob>"), std::string::npos);
  EXPECT_EQ(text.find("*.otf"), std::string::npos);

  auto path = writefontsconf({.extras = std::vector<std::string>{extra}, .testsuite = true, .confdir = tmp / "conf"});
  EXPECT_EQ(path, (tmp / "conf" / "fonts.conf").string());
  std::string written = testsupport::readFile(path);
  EXPECT_EQ(written, fontsconfText({"../../../shared/fonts", (fs::current_path() / "fonts").string(), extra}, true));
  EXPECT_EQ(written.find("/usr/share/fonts"), std::string::npos);
  EXPECT_EQ(written.find("<glob>"), std::string::npos);
  // Written again only when its text changes; a changed file is put right.
  const auto stamp = fs::last_write_time(path);
  fs::last_write_time(path, stamp - std::chrono::hours(1));
  writefontsconf({.extras = std::vector<std::string>{extra}, .testsuite = true, .confdir = tmp / "conf"});
  EXPECT_EQ(fs::last_write_time(path), stamp - std::chrono::hours(1));
  testsupport::writeFile(path, std::string(written.size(), ' '));
  writefontsconf({.extras = std::vector<std::string>{extra}, .testsuite = true, .confdir = tmp / "conf"});
  EXPECT_EQ(testsupport::readFile(path), written);

  // Without a folder of its own the file goes to the (temporary) home.
  EXPECT_EQ(writefontsconf({.extras = std::vector<std::string>{}, .testsuite = true, .env = env}),
            (home / ".config" / "vellumix" / "fonts.conf").string());
  EXPECT_TRUE(fs::is_regular_file(home / ".config" / "vellumix" / "fonts.conf"));
}

TEST(FontCache, AnEmptyListingSaysWhy) {
  testsupport::TempDir tmp;
  fs::create_directories(tmp / "nothing");
  TTFontCache c(false, privateFontconfig(tmp, {(tmp / "nothing").string()}));
  c.wait();
  EXPECT_EQ(c.loadError(), "fc-list listed no fonts");
}

// OpenType fonts with CFF outlines (.otf) are listed through the program's
// own fonts.conf and taken from a project's font folder.
TEST(FontCache, OpenTypeCffFontsAreUsable) {
  const fs::path gyre = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrepagella-regular.otf";
  ASSERT_TRUE(fs::exists(gyre)) << "scripts/deps.sh installs TeX Gyre";
  testsupport::TempDir tmp;
  fs::create_directories(tmp / "system");
  fs::create_directories(tmp / "project");
  fs::copy_file(gyre, tmp / "system" / "pagella.otf");
  fs::copy_file(gyre, tmp / "project" / "pagella-copy.otf");
  testsupport::writeFile(tmp / "fonts.conf", fontsconfText({(tmp / "system").string()}, false));
  TTFontCache c(false, {{"FONTCONFIG_FILE", (tmp / "fonts.conf").string()}});
  c.wait();
  // (The file also includes the system's fonts.conf, which may list the
  // installed copy first.)
  auto found = c.get("TeX Gyre Pagella");
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->ends_with(".otf")) << *found;

  TTFontCache folder(true);
  EXPECT_TRUE(folder.addFontDir((tmp / "project").string()).empty());
  EXPECT_EQ(folder.get("TeX Gyre Pagella"), (tmp / "project" / "pagella-copy.otf").string());
}

namespace {

// Sets a folder's time well into the past, so that a change made right after
// gives it a time of its own whatever the clock's resolution.
void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(48)); }

}  // namespace

TEST(FcListFingerprint, ChangesWithWhatFcListReads) {
  testsupport::TempDir tmp;
  for (const char* d : {"conf/extra.d", "fonts/sub", "more", "commented", "home", "xdg"}) fs::create_directories(tmp / d);
  testsupport::writeFile(tmp / "conf" / "fonts.conf",
                         "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + (tmp / "fonts").string() +
                             "</dir>\n  <!-- <dir>" + (tmp / "commented").string() +
                             "</dir> -->\n  <dir prefix=\"xdg\">xfonts</dir>\n"
                             "  <include ignore_missing=\"yes\">extra.d</include>\n</fontconfig>\n");
  EnvOverrides env{{"FONTCONFIG_FILE", (tmp / "conf" / "fonts.conf").string()},
                   {"HOME", (tmp / "home").string()},
                   {"XDG_DATA_HOME", (tmp / "xdg").string()}};
  for (const char* d : {"fonts", "fonts/sub", "more", "commented", "conf/extra.d"}) age(tmp / d);
  std::optional<std::string> last = fcListFingerprint(env, tmp.path());
  ASSERT_TRUE(last);
  EXPECT_EQ(fcListFingerprint(env, tmp.path()), last);  // nothing changed
  const struct {
    std::string what;
    std::function<void()> change;
    bool changes;
  } cases[] = {
      {"a font in a folder below a font folder",
       [&] { writeFont(tmp, "fonts/sub/a.ttf", testFont("Print Test", "Regular", false)); }, true},
      {"an included configuration file",
       [&] {
         testsupport::writeFile(tmp / "conf" / "extra.d" / "10-more.conf",
                                "<fontconfig><dir>" + (tmp / "more").string() + "</dir></fontconfig>");
         age(tmp / "more");
       },
       true},
      {"a font in the folder that file names", [&] { writeFont(tmp, "more/b.ttf", "x"); }, true},
      {"the folder below XDG_DATA_HOME appears", [&] { fs::create_directories(tmp / "xdg" / "xfonts"); }, true},
      {"a font in a folder named only in a comment", [&] { writeFont(tmp, "commented/c.ttf", "x"); }, false},
      {"a file beside the configuration that is not included", [&] { testsupport::writeFile(tmp / "notes.txt", "x"); },
       false},
      {"the configuration written again as it was",
       [&] {
         std::string text = testsupport::readFile(tmp / "conf" / "fonts.conf");
         fs::remove(tmp / "conf" / "fonts.conf");
         testsupport::writeFile(tmp / "conf" / "fonts.conf", text);
       },
       false},
      {"the configuration changed",
       [&] {
         std::ofstream(tmp / "conf" / "fonts.conf", std::ios::app) << "<!-- another -->\n";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    std::optional<std::string> now = fcListFingerprint(env, tmp.path());
    ASSERT_TRUE(now);
    EXPECT_EQ(*now != *last, c.changes);
    last = now;
  }
  // Another configuration file or working folder is another answer.
  EnvOverrides other = env;
  other[0].second = (tmp / "conf" / "other.conf").string();
  EXPECT_NE(fcListFingerprint(other, tmp.path()), last);
  EXPECT_NE(fcListFingerprint(env, tmp / "home"), last);
  // A FONTCONFIG_FILE published for the children counts as the children see
  // it (the caller's own variables still win).
  EnvOverrides without(env.begin() + 1, env.end());
  putenv("FONTCONFIG_FILE", (tmp / "conf" / "fonts.conf").string());
  EXPECT_EQ(fcListFingerprint(without, tmp.path()), last);
  EXPECT_NE(fcListFingerprint(other, tmp.path()), last);
}

TEST(CachedFcList, KeepsTheAnswerPerFingerprint) {
  testsupport::TempDir tmp;
  const fs::path file = tmp / "cache" / "fc-list.txt";
  int calls = 0;
  std::string answer = "/f/a.ttf: A:style=Regular\n";
  auto list = [&] {
    ++calls;
    return answer;
  };
  const struct {
    std::optional<std::string> fingerprint;
    int calls;  // fc-list runs so far
  } cases[] = {
      {"one", 1},          // first: asked and kept
      {"one", 1},          // served from the file
      {"one more", 2},     // another fingerprint (the old one as its start)
      {"one", 3},          // only the last answer is kept
      {std::nullopt, 4},   // no fingerprint: always asked
      {std::nullopt, 5},   //
      {"one", 5},          // and the kept answer stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fingerprint.value_or("(none)"));
    EXPECT_EQ(cachedFcList(file, c.fingerprint, list), answer);
    EXPECT_EQ(calls, c.calls);
  }
  // An empty answer is not kept: the next run asks again.
  answer = "";
  EXPECT_EQ(cachedFcList(file, "two", list), "");
  EXPECT_EQ(cachedFcList(file, "two", list), "");
  EXPECT_EQ(calls, 7);
  // A failing fc-list reaches the caller.
  EXPECT_THROW(cachedFcList(file, "three", [] () -> std::string { throw RunError("no fc-list"); }), RunError);
}

TEST(FontCache, AKeptFcListAnswerServesUntilAFontFolderChanges) {
  testsupport::TempDir tmp;
  fs::create_directories(tmp / "fonts");
  writeFont(tmp, "fonts/a.ttf", testFont("Kept Answer", "Regular", false));
  age(tmp / "fonts");
  EnvOverrides env = privateFontconfig(tmp, {(tmp / "fonts").string()});
  const fs::path file = tmp / "cache" / "fc-list.txt";
  {
    TTFontCache c(false, env, file);
    c.wait();
    EXPECT_EQ(c.get("Kept Answer"), (tmp / "fonts" / "a.ttf").string());
  }
  ASSERT_TRUE(fs::is_regular_file(file));
  // The next cache reads the kept answer, not fc-list (a line only the file
  // holds shows it).
  std::ofstream(file, std::ios::app) << "/nowhere/only.ttf: Only Kept:style=Regular\n";
  {
    TTFontCache c(false, env, file);
    EXPECT_EQ(c.get("Only Kept"), "/nowhere/only.ttf");
    EXPECT_EQ(c.get("Kept Answer"), (tmp / "fonts" / "a.ttf").string());
  }
  // A font added to the folder: fc-list is asked again.
  writeFont(tmp, "fonts/b.ttf", testFont("Added Later", "Regular", false));
  {
    TTFontCache c(false, env, file);
    EXPECT_EQ(c.get("Added Later"), (tmp / "fonts" / "b.ttf").string());
    EXPECT_EQ(c.get("Only Kept"), std::nullopt);
  }
}
