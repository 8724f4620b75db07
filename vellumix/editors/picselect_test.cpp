/*
 * Checks how picture archives are installed, loaded, filtered and shown, using real files in a
 * temporary folder. One fixture builds zip files and supplies an environment leading into that
 * folder, so unpacking, listing and loading meet in the same place. The other reads a set from
 * JSON texts with some wrong types and passes it through filtering, display and selection. The tag
 * tests pin the text keys on which the order of filtered pictures depends.
 */
#include "vellumix/editors/picselect.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;

using Members = std::vector<std::pair<std::string, std::string>>;

class ImageSets : public ::testing::Test {
 protected:
  // The lookup captures `this`, so it may not outlive the fixture. HOME and XDG_DATA_HOME lead to
  // different folders, so a set installed under the wrong one would not be found under sets().
  EnvLookup env() const {
    return [this](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME") return (tmp_ / "data").string();
      if (name == "HOME") return (tmp_ / "home").string();
      return std::nullopt;
    };
  }
  // Members are written in the order given, and the writer is closed before the path is returned,
  // so the archive is complete when it is read.
  fs::path zip(const std::string& name, const Members& members) {
    fs::path file = tmp_ / name;
    ZipWriter w(file);
    for (const auto& [m, data] : members) w.add(m, data);
    w.close();
    return file;
  }
  fs::path sets() const { return tmp_ / "data/vellumix/imagesets"; }
  fs::path prj() const { return tmp_ / "prj"; }

  testsupport::TempDir tmp_;
};

const std::string setData = R"({"id": "Samples", "sets": ["vp", "va"],
  "images": {"va00001": {"refs": ["GEN 1:1", "JHN 3:16"], "pop": 3}}})";

TEST_F(ImageSets, InstallsASetIntoTheUsersImageSets) {
  EXPECT_EQ(getImageSets(env()), std::nullopt);  // nothing installed yet
  auto z = zip("set.zip", {{"illustrations.json", setData},
                           {"lang_en.json", R"({"va00001": {"title": "Light", "kwds": ["light"]}})"},
                           {"images/va00001.jpg", "jpeg"}});
  EXPECT_EQ(unpackImageset(z, prj(), env()), "Samples");
  EXPECT_EQ(testsupport::readFile(sets() / "Samples/images/va00001.jpg"), "jpeg");
  EXPECT_TRUE(fs::exists(sets() / "Samples/lang_en.json"));

  auto noid = zip("noid.zip", {{"illustrations.json", R"({"sets": []})"}, {"images/vb00001.tif", "tiff"}});
  EXPECT_EQ(unpackImageset(noid, prj(), env()), "Unknown");
  EXPECT_TRUE(fs::exists(sets() / "Unknown/images/vb00001.tif"));
  EXPECT_EQ(getImageSets(env()), (std::vector<std::string>{"Samples", "Unknown"}));
}

TEST_F(ImageSets, LoadsAnInstalledSetInTheInterfaceLanguage) {
  auto z = zip("set.zip", {{"illustrations.json", setData},
                           {"lang_en.json", R"({"va00001": {"title": "Light"}})"},
                           {"lang_fr.json", R"({"va00001": {"title": "Lumière"}})"},
                           {"images/va00001.jpg", "jpeg"}});
  ASSERT_EQ(unpackImageset(z, prj(), env()), "Samples");
  // "FR" must find lang_fr.json although its case differs, and "de", which has no file, takes its
  // title from lang_en.json.
  const struct {
    std::string lang, title;
  } cases[] = {{"FR", "Lumière"}, {"en", "Light"}, {"de", "Light"}};  // else English
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    auto set = loadImageSet("Samples", c.lang, env());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->title("va00001"), c.title);
    EXPECT_EQ(set->refs("va00001"), (std::vector<std::string>{"GEN 1:1", "JHN 3:16"}));
    EXPECT_EQ(set->imageIds(), std::vector<std::string>{"va00001"});
  }
  EXPECT_FALSE(loadImageSet("Other", "en", env()));
  // The parent of the image sets folder exists by now, so ".." has to be turned down for its name
  // and not for a missing folder.
  EXPECT_FALSE(loadImageSet("..", "en", env()));

  // A set without data or images: no set data, no language data, no tiles.
  fs::create_directories(sets() / "Bare");
  auto bare = loadImageSet("Bare", "en", env());
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->images);
  EXPECT_FALSE(bare->langdata);
  EXPECT_TRUE(bare->imageIds().empty());
  EXPECT_TRUE(bare->sets().empty());
}

TEST_F(ImageSets, APictureCollectionGoesToTheProjectsFigures) {
  auto z = zip("pics.zip", {{"A.PNG", "1"}, {"b.PNG", "2"}, {"sub/c.PNG", "3"}});
  // An empty name means that the pictures went to the project's figures; no value, as in the next
  // test, means that nothing was installed.
  EXPECT_EQ(unpackImageset(z, prj(), env()), "");
  for (const char* f : {"A.PNG", "b.PNG", "sub/c.PNG"}) EXPECT_TRUE(fs::exists(prj() / "local/figures" / f)) << f;
  EXPECT_FALSE(fs::exists(sets()));
}

TEST_F(ImageSets, InstallsNothingFromAZipOfNeither) {
  // These give no value instead of an exception. "images/" is a folder entry, so it does not make
  // the first archive a picture collection.
  const struct {
    std::string note;
    Members members;
  } cases[] = {
      {"no set data, no images", {{"readme.txt", "hello"}, {"images/", ""}}},
      {"a parent folder as id", {{"illustrations.json", R"({"id": ".."})"}}},
      {"a path as id", {{"illustrations.json", R"({"id": "a/../../b"})"}}},
      {"set data that is no object", {{"illustrations.json", "[1, 2]"}}},
      {"set data that is no JSON", {{"illustrations.json", "{\"id\": "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(unpackImageset(zip("x.zip", c.members), prj(), env()), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(sets()));
  EXPECT_FALSE(fs::exists(prj()));
}

TEST_F(ImageSets, MembersMayNotLeaveTheTarget) {
  // The good member stands first and the bad one second, so checking names one by one while
  // writing would leave the first behind and fail the checks after the loop.
  for (const auto& members : {Members{{"illustrations.json", setData}, {"../../escape.jpg", "x"}},
                              Members{{"a.png", "x"}, {"/tmp/abs.png", "x"}}}) {
    auto z = zip("evil.zip", members);
    const std::string& bad = members[1].first;
    EXPECT_THROW_MSG(unpackImageset(z, prj(), env()), InvalidValueError,
                     "Unsafe member '" + bad + "' in the archive '" + z.string() + "'");
  }
  // From sets()/Samples the first ".." leads to imagesets and the second to data/vellumix, which
  // is where the member would have landed.
  EXPECT_FALSE(fs::exists(tmp_ / "data/vellumix/escape.jpg"));
  // Nothing unpacked at all, and no folder left that would list as a set.
  EXPECT_FALSE(fs::exists(sets() / "Samples"));
  EXPECT_EQ(getImageSets(env()), std::nullopt);
  EXPECT_FALSE(fs::exists(prj()));
}

// ---- tags ----

TEST(TagableRef, SortableTags) {
  // The tags fit running chapter * 128 + verse, written as three base 64 digits. GEN 1:1 is 129 =
  // 2 * 64 + 1, hence "021"; GEN 1:127 is 255 = 3 * 64 + 63, hence "03~"; EXO 1:1 is 51 * 128 + 1
  // = 6529 = 1 * 4096 + 38 * 64 + 1, hence "1c1". The verse has seven bits, which is why 200 is
  // cut to 127.
  const struct {
    std::string_view ref, tag;
  } cases[] = {
      {"GEN 1:1", "021"},    // running chapter 1, verse 1
      {"GEN 1:1b", "@021"},  // subverse b
      {"GEN 1:1a", "!021"},
      {"GEN 1:1k", "021"},   // only a to j are marked
      {"GEN 1:127", "03~"},  // bit 6 of the verse in the middle character
      {"GEN 1:200", "03~"},  // capped at 127
      {"GEN 1", "020"},      // no verse
      {"EXO 1:1", "1c1"},    // Genesis has 50 chapters: running chapter 51
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(TagableRef(c.ref).astag(), c.tag);
  }
  // Psalm 119 from verse 127 on lies past every book, verse 130 as 4.
  std::string late = TagableRef("PSA 119:130").astag();
  // These verses are counted anew after 126: 130 - 126 = 4. The two characters before the count
  // place them after Revelation.
  EXPECT_EQ(late.substr(2), "4");
  EXPECT_GT(late, TagableRef("REV 22:21").astag());
  EXPECT_LT(TagableRef("PSA 119:126").astag(), TagableRef("PSA 120:1").astag());
}

TEST(TagableRef, TagsSortLikeThePlaces) {
  // Tags are compared as plain text, so their digits must rise in character order. Comparing
  // neighbours is enough, because the order is transitive.
  const char* order[] = {"GEN 1:1", "GEN 1:2", "GEN 2:1", "EXO 40:38", "MAT 1:1", "REV 22:21"};
  for (std::size_t i = 1; i < std::size(order); ++i)
    EXPECT_LT(TagableRef(order[i - 1]).astag(), TagableRef(order[i]).astag()) << order[i];
}

TEST(TagableRef, CountsVerses) {
  const struct {
    std::string_view ref;
    int n;
  } cases[] = {
      {"GEN 1:1", 1}, {"GEN 1:0", 1}, {"GEN 2", 25}, {"JHN 3", 36}, {"GEN 51", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(TagableRef(c.ref).numverses(), c.n);
  }
  TagableRef book;
  book.book = "GEN";
  EXPECT_EQ(book.numverses(), 1533);
}

TEST(TagableRef, ListsKeepTheClass) {
  markweft::RefList list("GEN 1:1; JHN 3:16-18", tagableOptions());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(std::dynamic_pointer_cast<TagableRef>(list[0]), nullptr);
  EXPECT_NE(dynamic_cast<const TagableRef*>(&list[1]->first()), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TagableRef>(list[0]->cloneItem()), nullptr);
}

// ---- narrowing and ordering ----

class ImageFiltering : public ::testing::Test {
 protected:
  // The files are empty because the tests depend on their names alone. notes.txt and vp00002.png
  // must not turn up among the ids; the latter has no record in the set data either.
  ImageFiltering() {
    for (const char* f : {"va00001.jpg", "va00002.JPG", "va00003.tif", "vp00001.jpg", "vp00002.png", "notes.txt"})
      writeFile(tmp_ / "images" / f, "");
  }
  ImageSet set(const std::optional<std::string>& lang = R"({
      "va00001": {"title": "The Good Shepherd", "kwds": ["sheep", "Field"]},
      "va00002": {"title": "Boat", "kwds": ["water"]},
      "vp00001": {"title": 5, "kwds": "not a list"}})") const {
    // The tests rely on the wrong types here: the 3 in "sets" and the text given as refs of
    // va00003 must be passed over without an error.
    return readImageSet("Samples", tmp_.path(), R"({"sets": ["vp", "va", 3], "images": {
      "va00001": {"refs": ["GEN 1:1", "JHN 3:16"], "pop": 2},
      "va00002": {"refs": ["JHN 3:2"], "pop": 1.5},
      "va00003": {"refs": "JHN 3:4"},
      "vp00001": {"refs": ["not a reference", "JHN 4:1"], "pop": 2}}})",
                        lang);
  }
  // "default" is a marker that selects the language data of set(); no value is passed on and gives
  // a set without language data.
  std::vector<std::string> run(const ImageFilter& f, const std::optional<std::string>& lang = "default") const {
    ImageSet s = lang == "default" ? set() : set(lang);
    return filterImages(s, s.imageIds(), f);
  }
  static markweft::RefList refs(std::string_view text) { return markweft::RefList(text, tagableOptions()); }

  testsupport::TempDir tmp_;
};

TEST_F(ImageFiltering, ReadsTheSetData) {
  ImageSet s = set();
  EXPECT_EQ(s.imageIds(), (std::vector<std::string>{"va00001", "va00002", "va00003", "vp00001"}));
  EXPECT_EQ(s.sets(), (std::vector<std::string>{"va", "vp"}));  // sorted, texts only
  EXPECT_EQ(s.refs("va00003"), std::vector<std::string>{});      // not a list
  EXPECT_EQ(s.pop("va00002"), 1.5);
  EXPECT_EQ(s.pop("va00003"), 0);
  EXPECT_EQ(s.title("vp00001"), "");
  EXPECT_EQ(s.keywords("va00001"), (std::vector<std::string>{"sheep", "Field"}));
}

TEST_F(ImageFiltering, ByReferenceRange) {
  // va00001 is placed by JHN 3:16 when JHN 3 is asked for, but by GEN 1:1 when the range includes
  // GEN 1. va00003 never matches JHN 3, because its "JHN 3:4" is not in a list.
  const struct {
    std::string range;
    std::vector<std::string> want;
  } cases[] = {
      {"JHN 3", {"va00002", "va00001"}},  // by the tag of the reference that matched: 3:2 before 3:16
      {"JHN 3:1-21", {"va00002", "va00001"}},
      {"JHN 3:16", {"va00001"}},
      {"JHN 4", {"vp00001"}},  // an unreadable reference is passed over
      {"GEN 1; JHN 4", {"va00001", "vp00001"}},
      {"REV", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(run({.refs = refs(c.range)}), c.want);
  }
  EXPECT_EQ(run({}), (std::vector<std::string>{"va00001", "va00002", "va00003", "vp00001"}));  // by id
  // Popularity rises: 0, 1.5, 2, 2. The tie between va00001 and vp00001 falls back to the id.
  EXPECT_EQ(run({.byPopularity = true}), (std::vector<std::string>{"va00003", "va00002", "va00001", "vp00001"}));
}

TEST_F(ImageFiltering, ByArtistAndKeyword) {
  EXPECT_EQ(run({.artists = {"vp"}}), std::vector<std::string>{"vp00001"});
  // One matching word is enough, so "water sheep" gives the pictures of both words.
  const struct {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"Shepherd", {"va00001"}},  // a title word, any case
      {"FIELD", {"va00001"}},     // a keyword stored with a capital
      {"water sheep", {"va00001", "va00002"}},
      {"good-shepherd", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run({.keywords = keywordFilter(c.text)}), c.want);
  }
  // Without language data the keyword filter passes everything.
  EXPECT_EQ(run({.keywords = keywordFilter("nothing")}, std::nullopt).size(), 4u);
}

TEST_F(ImageFiltering, WhatThePickerShows) {
  // "vp" has a record without an artist: its row reads "Unknown", while the information on its
  // picture shows the bare id.
  const auto rights = nlohmann::json::parse(R"({"copyrights": {"va": {"artist": "Ann"}, "vp": {"media": {}}}})");
  EXPECT_EQ(artistRows(set(), rights),
            (std::vector<ArtistRow>{{false, "VA", "Ann"}, {false, "VP", "Unknown"}}));
  const struct {
    std::string id;
    ImageInfo want;
  } cases[] = {
      {"va00001", {"va00001, Ann", "The Good Shepherd", "sheep, Field", "GEN 1:1; JHN 3:16"}},
      {"vp00001", {"vp00001", "", "", "not a reference; JHN 4:1"}},
      {"zz", {"zz", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(imageInfo(set(), c.id, rights), c.want);
  }
  // In "1::00", taking out the second colon and the first zero leaves "1:0", and that new ":0" is
  // not removed again.
  ImageSet chapter = readImageSet("s", tmp_.path(), R"({"images": {"a": {"refs": ["GEN 3:0", "EXO 2:0", "LEV 1::00"]}}})",
                                  std::nullopt);
  // One pass: a ":0" that the removal itself makes stays.
  EXPECT_EQ(imageInfo(chapter, "a", rights).refs, "GEN 3; EXO 2; LEV 1:0");
}

TEST_F(ImageFiltering, SelectionInReferenceOrder) {
  ImageSet s = set();
  ImageSelection sel;
  // Toggled out of order, so keeping the order of the calls would not pass. vp00001 is placed by
  // its unreadable first reference although its second, JHN 4:1, can be read.
  for (const char* id : {"va00001", "vp00001", "va00003", "va00002"}) sel.toggle(s, id, true);
  // GEN 1:1, then JHN 3:2; an unreadable first reference and none come last.
  EXPECT_EQ(sel.statusLine(), "va00001, va00002, va00003, vp00001 (4 images selected)");
  EXPECT_EQ(sel.ordered()[0].title, "The Good Shepherd");
  EXPECT_EQ(sel.ordered()[0].ref, "GEN 1:1");
  sel.toggle(s, "va00001", false);
  EXPECT_EQ(sel.statusLine(), "va00002, va00003, vp00001 (3 images selected)");
  sel.clear();
  EXPECT_EQ(sel.statusLine(), "(0 images selected)");
  // Without language data a toggle changes nothing.
  sel.toggle(set(std::nullopt), "va00001", true);
  EXPECT_TRUE(sel.empty());
}

TEST(ImageSetRange, AnUnreadableRangeIsReportedAndEmpty) {
  std::ostringstream out;
  ViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view.setConsole(out);
  EXPECT_TRUE(parseRefRange("", view).empty());
  EXPECT_EQ(parseRefRange("JHN 3", view).size(), 1u);
  // An unreadable range and an empty one both give an empty list; the console message is what
  // tells them apart.
  EXPECT_TRUE(parseRefRange("JHN 3:x-", view).empty());
  EXPECT_TRUE(out.str().starts_with("References must only use 3 letter book codes, etc.\n")) << out.str();
}

}  // namespace
}  // namespace vellumix
