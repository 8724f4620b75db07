/*
 * Imports small ZIP files into temporary folders and compares the resulting project folder, by
 * file list and often by exact content, with what is expected. Most ZIPs come from a fixture
 * folder through zipOf, which can swap or add single members, so a test changes just the detail it
 * is about; others are written directly from a few strings. The tests run through the three kinds
 * of ZIP, then the refusals and failures, where they also check what is left on disk. Each case
 * has its own temporary folder, so no test depends on another.
 */
#include "vellumix/textprep/dbl.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

// Member name to content.
using ZipMembers = std::map<std::string, std::string>;

fs::path fixture(const std::string& name) { return testsupport::fixturesDir() / "bundle" / name; }

void writeZip(const fs::path& file, const ZipMembers& members) {
  ZipWriter zip(file);
  for (const auto& [name, data] : members) zip.add(name, data);
  zip.close();
}

// The zip of a fixture folder, its members under `prefix`, plus `extra`.
fs::path zipOf(const TempDir& dir, const std::string& name, const std::string& prefix = "",
               const ZipMembers& extra = {}) {
  ZipMembers members = extra;  // an extra member replaces the fixture's
  // try_emplace leaves a key that is already there, which is how an extra member takes the place
  // of the fixture's file. generic_string gives the forward slashes that ZIP names use.
  for (const auto& e : fs::recursive_directory_iterator(fixture(name)))
    if (e.is_regular_file())
      members.try_emplace(prefix + e.path().lexically_relative(fixture(name)).generic_string(), readFile(e.path()));
  fs::path zip = dir / (name + ".zip");
  writeZip(zip, members);
  return zip;
}

// The files below a folder, by their path inside it.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  // A folder that was never made gives an empty list instead of an exception. Only regular files
  // are listed, so an empty folder left behind does not show.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(dir).generic_string());
  // Directory order is unspecified, so the list is sorted to be comparable with a fixed one.
  std::sort(out.begin(), out.end());
  return out;
}

// The whole settings file for project abc, compared character by character. In BooksPresent the
// ones stand for GEN in slot 0 and MAT in slot 40 (one character, then 39 zeros), and 84 more
// zeros make 125 slots.
const std::string kSettings =
    "<ScriptureText><Name>TBB</Name>\n"
    "    <Language>English</Language>\n"
    "    <Encoding>65001</Encoding>\n"
    // Each piece of a paragraph's text is stripped before they are joined.
    "    <Copyright>Copyright 2024 Test Society.//Shared fortestsonly.</Copyright>\n"
    "    <DefaultFont>DejaVu Serif</DefaultFont>\n"
    "    <DefaultFontSize>12</DefaultFontSize>\n"
    "    <FileNamePostPart>abc.USFM</FileNamePostPart>\n"
    "    <FileNameBookNameForm>41MAT</FileNameBookNameForm>\n"
    "    <NoSpaceBetweenBookAndChapter>False</NoSpaceBetweenBookAndChapter>\n"
    "    <ChapterVerseSeparator>:</ChapterVerseSeparator>\n"
    "    <RangeIndicator>-</RangeIndicator>\n"
    "    <SequenceIndicator>,</SequenceIndicator>\n"
    "    <ChapterRangeSeparator>\u2013</ChapterRangeSeparator>\n"
    "    <BookSequenceSeparator>; </BookSequenceSeparator>\n"
    "    <ChapterNumberSeparator>; </ChapterNumberSeparator>\n"
    "    <FileNamePrePart />\n"
    "    <StyleSheet>usfm.sty</StyleSheet>\n"
    "    <MinLumoraVersion>8.0.63.1</MinLumoraVersion>\n"
    "    <FullName>Test Bundle Bible &amp; Notes</FullName>\n"
    "    <Editable>F</Editable>\n"
    "    <BooksPresent>1" + std::string(39, '0') + "1" + std::string(84, '0') + "</BooksPresent>\n"
    "</ScriptureText>";

// Books come in the order of their numbers, not of the members. MAT has no short attribute because
// a name that is missing is left out, and "&" has to be escaped.
const std::string kBookNames =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BookNames>\n"
    "  <book code=\"GEN\" long=\"The Book of Genesis\" short=\"Genesis\" abbr=\"Gen\"/>\n"
    "  <book code=\"MAT\" long=\"Matthew &amp; the Good News\" abbr=\"Mat\"/>\n"
    "</BookNames>\n";

TEST(Dbl, UnpacksABundleAtTheRootOrInAFolder) {
  // The second prefix puts the metadata two folders down, so styles, LDML file and books must all
  // be found relative to it. The result has to be the same as at the root.
  for (std::string prefix : {"", "bundle/inner/"}) {
    SCOPED_TRACE(prefix);
    TempDir dir;
    auto zip = zipOf(dir, "dbl", prefix);
    // The projects folder does not exist yet; the import has to create it together with the
    // project folder.
    EXPECT_TRUE(UnpackBundle(zip, "abc", dir / "projects"));
    const fs::path prj = dir / "projects/abc";
    EXPECT_EQ(filesIn(prj), (std::vector<std::string>{"01GENabc.USFM", "41MATabc.USFM", "BookNames.xml",
                                                      "eng_en-US.ldml", "lmoxSettings.xml"}));
    EXPECT_TRUE(readFile(prj / "01GENabc.USFM").starts_with("\\id GEN Test bundle\n"));
    EXPECT_NE(readFile(prj / "01GENabc.USFM").find("\\v 1 In the beginning God made"), std::string::npos);
    EXPECT_EQ(readFile(prj / "lmoxSettings.xml"), kSettings);
    EXPECT_EQ(readFile(prj / "BookNames.xml"), kBookNames);
    // The LDML file lies in the bundle's release folder and is copied unchanged to the top of the
    // project.
    EXPECT_EQ(readFile(prj / "eng_en-US.ldml"), readFile(fixture("dbl/release/eng_en-US.ldml")));
  }
}

TEST(Dbl, TakesTheIdFromTheBundle) {
  TempDir dir;
  auto zip = zipOf(dir, "dbl");
  // The proposed id carries the language tag, while an import with an empty id uses the bare
  // abbreviation. Hence "enXYZ" here but the folder "XYZ" below.
  EXPECT_EQ(GetDBLName(zip), "enXYZ");
  EXPECT_TRUE(UnpackBundle(zip, "", dir.path()));
  EXPECT_TRUE(fs::exists(dir / "XYZ/41MATXYZ.USFM"));
}

TEST(Dbl, ReadsTheBookListWithoutADefaultPublication) {
  TempDir dir;
  std::string meta = readFile(fixture("dbl/metadata.xml"));
  const std::string on = "default=\"true\" id=\"p1\"";
  // Turns off the default publication, so the books have to come from the default bookList
  // instead.
  meta.replace(meta.find(on), on.size(), "default=\"false\" id=\"p1\"");
  // The added BookNames.xml holds no names, but its file name alone is enough to stop one from
  // being made.
  auto zip = zipOf(dir, "dbl", "", {{"metadata.xml", meta}, {"BookNames.xml", "<BookNames/>"}});
  EXPECT_TRUE(UnpackBundle(zip, "abc", dir.path()));
  // A bundle with book names of its own gets none made.
  EXPECT_EQ(filesIn(dir / "abc"),
            (std::vector<std::string>{"01GENabc.USFM", "41MATabc.USFM", "eng_en-US.ldml", "lmoxSettings.xml"}));
}

TEST(Dbl, UnpacksLooseBooks) {
  TempDir dir;
  // The extra member's last extension is no book format, so it must neither stop the import nor
  // appear in the project.
  auto zip = zipOf(dir, "loose", "", {{"notes.txt.bak", "not a book"}});
  EXPECT_FALSE(GetDBLName(zip));
  EXPECT_TRUE(UnpackBundle(zip, "xyz", dir.path()));
  EXPECT_EQ(filesIn(dir / "xyz"), (std::vector<std::string>{"01GENxyz.USFM", "41MATxyz.USFM", "BookNames.xml"}));
  EXPECT_EQ(readFile(dir / "xyz/BookNames.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BookNames>\n"
            "  <book code=\"GEN\" long=\"Genesis\" abbr=\"Gen\"/>\n"
            "  <book code=\"MAT\" short=\"Matthew\"/>\n"
            "</BookNames>\n");

  TempDir empty;
  fs::path none = empty / "none.zip";
  // With no book in the ZIP the answer is false and the project folder is never made.
  writeZip(none, {{"readme.md", "nothing"}});
  EXPECT_FALSE(UnpackBundle(none, "xyz", empty.path()));
  EXPECT_FALSE(fs::exists(empty / "xyz"));
}

TEST(Dbl, FindsLooseBookCodesInNames) {
  // The text says EXO, so a code missed in the member's name would show as 02EXO. It has no \toc
  // lines, so no BookNames.xml is made and the book is the only file.
  const std::string book = "\\id EXO\n\\c 1\n\\p\n\\v 1 Text.\n";
  const struct {
    std::string member, file;
  } cases[] = {
      {"gen.usfm", "01GENp.USFM"},          // the first three characters
      {"book-rut.sfm", "08RUTp.USFM"},      // the last three
      {"01-jhn-text.txt", "44JHNp.USFM"},   // the first run of three letters
      {"x1cox.txt", "471COp.USFM"},         // ... or of a digit and two letters
      {"Readme.SFM", "02EXOp.USFM"},        // no code in the name: the book's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    TempDir dir;
    fs::path zip = dir / "b.zip";
    writeZip(zip, {{c.member, book}});
    EXPECT_TRUE(UnpackBundle(zip, "p", dir.path()));
    EXPECT_EQ(filesIn(dir / "p"), std::vector<std::string>{c.file});
  }
}

TEST(Dbl, UnpacksAZippedHostProject) {
  TempDir dir;
  // The member in a subfolder shows that the whole project is unpacked with its folders, not just
  // the books.
  auto zip = zipOf(dir, "host", "", {{"sub/notes.txt", "kept"}});
  EXPECT_TRUE(UnpackBundle(zip, "HST", dir.path()));
  // The book keeps its own name and the settings file stays as it was; only BookNames.xml is new,
  // made from the \toc lines.
  EXPECT_EQ(filesIn(dir / "HST"),
            (std::vector<std::string>{"08RUTHST.SFM", "BookNames.xml", "Settings.xml", "sub/notes.txt"}));
  EXPECT_EQ(readFile(dir / "HST/BookNames.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BookNames>\n"
            "  <book code=\"RUT\" long=\"Ruth\" short=\"Ruth\" abbr=\"Rut\"/>\n"
            "</BookNames>\n");
}

TEST(Dbl, AnswersFalseWithoutMetadata) {
  TempDir dir;
  fs::path zip = dir / "b.zip";
  // This name ends in "metadata.xml" and so picks the DBL route, but it is neither that name
  // itself nor a file of that name in a folder. The import therefore answers false before making
  // anything.
  writeZip(zip, {{"oldmetadata.xml", "<x/>"}});
  EXPECT_FALSE(UnpackBundle(zip, "abc", dir.path()));
  EXPECT_FALSE(fs::exists(dir / "abc"));
}

// Names from the bundle that could place a file outside the project folder
// stop the import, which leaves nothing behind.
TEST(Dbl, RefusesNamesThatLeaveTheProject) {
  const std::string meta = readFile(fixture("dbl/metadata.xml"));
  // Changes the first place where `from` occurs. The text must be in the fixture: otherwise find
  // gives npos and replace throws.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string m = meta;
    m.replace(m.find(from), from.size(), to);
    return m;
  };
  const struct {
    std::string what;
    ZipMembers extra;
    std::string prjid;
    std::string message;
  } cases[] = {
      {"a project id", {}, "../evil", "Not a plain file name: '../evil'"},
      {"an abbreviation", {{"metadata.xml", edited("<abbreviation>XYZ", "<abbreviation>../XYZ")}}, "",
       "Not a plain file name: '../XYZ'"},
      {"a book role", {{"metadata.xml", edited("role=\"MAT\"", "role=\"../../MAT\"")}}, "abc",
       "Unknown book code: '../../MAT'"},
      {"an unknown book", {{"metadata.xml", edited("role=\"MAT\"", "role=\"QQQ\"")}}, "abc",
       "Unknown book code: 'QQQ'"},
      {"a language", {{"metadata.xml", edited("<iso>eng", "<iso>../../eng")}}, "abc",
       "Not a plain file name: '../../eng_en-US.ldml'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto zip = zipOf(dir, "dbl", "", c.extra);
    EXPECT_THROW_MSG(UnpackBundle(zip, c.prjid, dir / "projects"), InvalidValueError, c.message);
    // Lists the whole temporary folder, not just the project, so a file written anywhere in it
    // would show. In the language case the project folder had already been made and must be gone
    // again.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"dbl.zip"});
  }
}

TEST(Dbl, RefusesHostMembersOutsideTheProject) {
  // Covers climbing with "..", an absolute path, climbing after going down a folder, a backslash
  // as separator and a drive letter. Each must be refused on whatever system the test runs.
  for (std::string member : {"../evil.txt", "/tmp/evil.txt", "a/../../evil.txt", "..\\evil.txt", "C:evil.txt"}) {
    SCOPED_TRACE(member);
    TempDir dir;
    auto zip = zipOf(dir, "host", "", {{member, "evil"}});
    EXPECT_THROW_MSG(UnpackBundle(zip, "HST", dir / "projects"), InvalidValueError,
                     "Unsafe member '" + member + "' in the archive '" + zip.string() + "'");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"host.zip"});
  }
}

TEST(Dbl, AFailedImportRemovesOnlyWhatItMade) {
  TempDir dir;
  std::string meta = readFile(fixture("dbl/metadata.xml"));
  // 13 is the length of "USX_1/MAT.usx". The metadata now names a member the ZIP does not hold, so
  // the import fails while reading books, after the project folder was made.
  meta.replace(meta.find("USX_1/MAT.usx"), 13, "USX_1/MRK.usx");
  auto zip = zipOf(dir, "dbl", "", {{"metadata.xml", meta}});
  EXPECT_THROW_MSG(UnpackBundle(zip, "abc", dir / "projects"), MissingFileError,
                   "No item named 'USX_1/MRK.usx' in the archive '" + zip.string() + "'");
  EXPECT_FALSE(fs::exists(dir / "projects/abc"));

  // The same failure with a folder that was there beforehand: it and the user's file in it must
  // survive.
  testsupport::writeFile(dir / "projects/old/keep.txt", "mine");
  EXPECT_THROW(UnpackBundle(zip, "old", dir / "projects"), MissingFileError);
  EXPECT_TRUE(fs::exists(dir / "projects/old/keep.txt"));
}

TEST(Dbl, PlainFileNames) {
  for (auto ok : {"abc", "en-US_x.ldml", "a b"}) EXPECT_TRUE(isPlainFileName(ok)) << ok;
  // The last three stand for the backslash, the colon and a control character; a space, as in "a
  // b" above, is allowed.
  for (auto bad : {"", ".", "..", "a/b", "a\\b", "c:", "a\nb"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

}  // namespace
}  // namespace vellumix
