/*
 * Checks how host text files are decoded and saved, where the user and program folders are looked
 * for, and how a development copy's revision is read. Tests that need files make them in a
 * TempDir, and the folder functions that depend on the environment get an envOf() lookup instead
 * of the process environment. Decoding is covered at two levels: decodeText must fail on undefined
 * bytes, and universalopen depends on that failure to move on to its next encoding. The data
 * folder is process-wide state, so the test that moves it also puts it back.
 */
#include "vellumix/services/utils_files.h"

#include <chrono>
#include <map>

#include "markweft/datadir.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The map is captured by value, so the lookup stays valid after the argument is gone. A name left
// out of the map counts as unset, even when the real process has it: a test that passes only HOME
// therefore exercises the XDG defaults on any machine.
vellumix::EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

// ---- universalopen ----

TEST(UtilsFilesUniversalOpen, FallsBackPerWholeFile) {
  TempDir tmp;
  // The UTF-16 rows give std::string an explicit length because their text holds NUL bytes, at
  // which a plain literal would be cut off. For example, the little-endian row with a byte-order
  // mark is 8 bytes: FF FE, then two each for h, é and the line feed. "a\x81\xFF" fails
  // everywhere: 0x81 cannot start a UTF-8 character, there is no mark or NUL pattern for UTF-16,
  // and Windows-1252 leaves 0x81 unassigned.
  const struct {
    const char* note;
    std::string bytes;
    std::string cp;
    std::optional<std::string> want;
  } cases[] = {
      {"clean UTF-8", "h\xC3\xA9llo\nworld\n", "65001", "h\xC3\xA9llo\nworld\n"},
      {"cp1252, odd length", "caf\xE9\n", "65001", "caf\xC3\xA9\n"},
      {"cp1252, even length: never UTF-16", "caf\xE9 ok\n", "65001", "caf\xC3\xA9 ok\n"},
      {"bad byte after a clean first line", "line one\nna\xEFve\n", "65001", "line one\nna\xC3\xAFve\n"},
      {"UTF-16LE with BOM", std::string("\xFF\xFEh\0\xE9\0\n\0", 8), "65001", "h\xC3\xA9\n"},
      {"UTF-16BE with BOM", std::string("\xFE\xFF\0h\0\xE9\0\n", 8), "65001", "h\xC3\xA9\n"},
      {"UTF-16LE without BOM, NUL pattern", std::string("\xE9\0t\0\xE9\0\n\0", 8), "65001", "\xC3\xA9t\xC3\xA9\n"},
      {"UTF-8 BOM is kept", "\xEF\xBB\xBFid\n", "65001", "\xEF\xBB\xBFid\n"},
      {"nothing reads it", "a\x81\xFF", "65001", std::nullopt},
      {"project code page 1252", "caf\xE9", "1252", "caf\xC3\xA9"},
      {"KOI8-R through the Windows name", "\xC1", "20866", "\xD0\xB0"},
      {"code page text with blanks", "ok", " 65001 ", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    writeFile(tmp / "f.txt", c.bytes);
    // The whole optional is compared, so "no encoding reads it" (no value) cannot pass for an
    // empty text.
    EXPECT_EQ(vellumix::universalopen(tmp / "f.txt", false, c.cp), c.want);
  }
}

TEST(UtilsFilesUniversalOpen, NumericCodePageAndFailures) {
  TempDir tmp;
  writeFile(tmp / "f.txt", "\xC1");
  // The LL suffix selects the numeric overload. Byte 0xC1 is Cyrillic а (UTF-8 D0 B0) in KOI8-R
  // but Á in Windows-1252, so the result also shows that the project's page is tried before the
  // fall-back.
  EXPECT_EQ(vellumix::universalopen(tmp / "f.txt", false, 20866LL), "\xD0\xB0");
  writeFile(tmp / "u.txt", "\xC3\xA9");
  EXPECT_EQ(vellumix::universalopen(tmp / "u.txt", true, 65001LL), "\xC3\xA9");
  EXPECT_EQ(testsupport::readFile(tmp / "u.txt"), "\xC3\xA9");  // never rewritten
  // An unknown project code page is an error, not a reason to fall back: Windows-1252 could read
  // this file's 0xC1, and the wrong setting would then go unnoticed.
  EXPECT_THROW_MSG(vellumix::universalopen(tmp / "f.txt", false, "99999"), vellumix::UnknownNameError,
                   "unknown encoding: cp99999");
  EXPECT_THROW(vellumix::universalopen(tmp / "missing.txt"), vellumix::MissingFileError);
}

TEST(UtilsFilesDecodeText, EveryCodePageByItsDistinctiveBytes) {
  // Each page with the bytes that tell it from its neighbours, as its
  // published table maps them.
  const struct { const char* cp; std::string bytes, want; } cases[] = {
      {"cp874", "\x80\x85\x91\x92\x93\x94\x95\x96\x97\xA0\xA1\xDA\xDF\xFB",
       "\u20AC\u2026\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u00A0\u0E01\u0E3A\u0E3F\u0E5B"},  // Windows Thai
      {"cp1250", "\x8A\x9A\xA5\xB9\xC8\xE8\xFF", "\u0160\u0161\u0104\u0105\u010C\u010D\u02D9"},
      {"cp1251", "\x80\x88\xA8\xC0\xFF", "\u0402\u20AC\u0401\u0410\u044F"},
      {"cp1252", "\x80\x9F\xE9", "\u20AC\u0178\u00E9"},
      {"cp1253", "\xA2\xB4\xC1\xF9", "\u0386\u0384\u0391\u03C9"},
      {"cp1254", "\xD0\xDD\xDE\xF0\xFD\xFE", "\u011E\u0130\u015E\u011F\u0131\u015F"},
      {"cp1255", "\xA4\xC0\xE0\xFA", "\u20AA\u05B0\u05D0\u05EA"},
      {"cp1256", "\x81\x8D\x90\xC7\xFF", "\u067E\u0686\u06AF\u0627\u06D2"},
      {"cp1257", "\xA8\xC0\xE0\xFF", "\u00D8\u0104\u0105\u02D9"},
      {"cp1258", "\xC3\xCC\xD2\xDD\xFD\xFE", "\u0102\u0300\u0309\u01AF\u01B0\u20AB"},
      {"cp720", "\x82\x91\x98\x9F\xE6\xEF\xFF", "\u00E9\u0651\u0621\u0627\u00B5\u064A\u00A0"},  // DOS Arabic
      {"cp437", "\x1A\x1C\x7F\x80\xE1\xE6", "\x1A\x1C\x7F\u00C7\u00DF\u00B5"},                // µ, not Greek mu
      {"cp860", "\x84\xE6", "\u00E3\u00B5"},
      {"cp861", "\x8C\xE6", "\u00F0\u00B5"},
      {"cp862", "\x80\xE6", "\u05D0\u00B5"},
      {"cp863", "\x84\xE6", "\u00C2\u00B5"},
      {"cp865", "\x9B\xE6", "\u00F8\u00B5"},
      {"cp850", "\x1A\x9B\xE6", "\x1A\u00F8\u00B5"},
      {"cp852", "\xA5\xAA", "\u0105\u00AC"},
      {"cp864", "\x25\xD7\xD8\xF1", "\u066A\uFEC1\uFEC5\u0651"},
      {"cp869", "\x86\x88\xEF", "\u0386\u0387\u0384"},
      {"cp1125", "\xF2\xF8\xFA\xFB", "\u0490\u0407\u00B7\u221A"},
      {"cp1006", "\xA1\xB2\xC7\xD5\xD6\xF9\xFA\xFB", "\u06F0\uFE8E\uFB84\uFEC1\uFEC5\uFEF1\uFEF2\uFEF3"},
      {"cp1026", "\x4A\x9A\x9D\xBC", "\u00C7\u00AA\u00B8\u00AF"},                              // Turkish EBCDIC
      {"cp10000", "\x8A\xDB\xDE", "\u00E4\u20AC\uFB01"},                                      // Mac Roman
      {"cp10079", "\x8A\xA0\xDC\xDD\xDE\xDF\xE0", "\u00E4\u00DD\u00D0\u00F0\u00DE\u00FE\u00FD"},  // Mac Icelandic
      {"cp10029", "\x81\x8B\x8C", "\u0100\u010D\u0106"},                                                // Mac Central European
      {"cp10007", "\x80\xDF", "\u0410\u044F"},                                                // Mac Cyrillic
      {"cp951", "\x88\x40\x88\x62\xA1\x40", "\u31C0\u00CA\u0304\u3000"},                      // Big5-HKSCS, no private use
      {"cp950", "\xA4\x40", "\u4E00"},
      {"cp20866", "\xC1\xF1", "\u0430\u042F"},                                                // KOI8-R
      {"cp28605", "\xA4", "\u20AC"},                                                          // ISO 8859-15
      {"cp28606", "\xA4", "\u20AC"},                                                          // ISO 8859-16
      {"cp12000", std::string("A\0\0\0", 4), "A"},                                           // UTF-32, little-endian without BOM
      {"cp1201", std::string("\0A\0\xE9", 4), "A\u00E9"},
  };
  // Input and output lengths need not match. In the cp951 row six bytes form three double-byte
  // codes but give four characters, since 88 62 alone becomes U+00CA followed by the combining
  // U+0304.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(vellumix::decodeText(c.bytes, c.cp), c.want);
  }
  // Bytes a page leaves undefined fail, so that a text in another page falls
  // back instead of coming out as control characters.
  const struct { const char* cp; unsigned char byte; } undefinedBytes[] = {
      {"cp874", 0x81},  {"cp874", 0xDB},  {"cp874", 0xFC},  {"cp874", 0xFF},  {"cp1250", 0x81}, {"cp1250", 0x98},
      {"cp1251", 0x98}, {"cp1252", 0x8D}, {"cp1253", 0xAA}, {"cp1253", 0xD2}, {"cp1254", 0x9E}, {"cp1255", 0xD9},
      {"cp1255", 0x81}, {"cp1257", 0xA1}, {"cp1257", 0x9F}, {"cp1258", 0x9E}, {"cp1258", 0x81}, {"cp720", 0x80},
      {"cp864", 0x9F},  {"windows-1250", 0x83},
  };
  for (const auto& u : undefinedBytes) {
    SCOPED_TRACE(std::string(u.cp) + " " + std::to_string(u.byte));
    // The undefined byte follows two good ones, so a decoder that returned the readable start "ok"
    // instead of throwing would be caught.
    EXPECT_THROW(vellumix::decodeText(std::string("ok") + static_cast<char>(u.byte), u.cp), vellumix::DecodeError);
  }
  // The name is checked even though "x" is plain ASCII that nearly any encoding could read.
  EXPECT_THROW_MSG(vellumix::decodeText("x", "cp28602"), vellumix::UnknownNameError, "unknown encoding: cp28602");
  // Positions count bytes from zero: a is 0, b is 1 and the bad byte is 2.
  EXPECT_THROW_MSG(vellumix::decodeText("ab\x8D", "cp1252"), vellumix::DecodeError,
                   "Cannot decode byte 0x8d at position 2 as cp1252: invalid or undefined byte sequence");
  // 0xA4 opens a two-byte character here and the text ends before its second byte. A cut-off
  // sequence must throw too, not be dropped silently.
  EXPECT_THROW(vellumix::decodeText("a\xA4", "cp20932"), vellumix::DecodeError);
}

TEST(UtilsFilesUniversalOpen, ThaiAndCentralEuropeanBooks) {
  TempDir tmp;
  // A Thai book in a Windows-874 project keeps its punctuation and its
  // no-break space.
  writeFile(tmp / "th.sfm", "\\id GEN\n\x93\xA1\x94\xA0\x85\n");
  // Windows-1252 defines all of these bytes as well and would turn 0xA1 into ¡. A gap in the
  // Windows-874 table would thus show up as wrong letters, not as a missing value.
  EXPECT_EQ(vellumix::universalopen(tmp / "th.sfm", false, "874"), "\\id GEN\n\u201C\u0E01\u201D\u00A0\u2026\n");
  // A byte Windows-1250 leaves undefined sends the file to the fall-back.
  writeFile(tmp / "cz.sfm", "\\id GEN\n\x8A\x81\n");
  EXPECT_EQ(vellumix::universalopen(tmp / "cz.sfm", false, "1250"), std::nullopt);  // 0x81 fails in 1252 too
  writeFile(tmp / "cz.sfm", "\\id GEN\n\x8A\x98\n");
  // Byte 0x8A is Š in both pages, but 0x98 is undefined in Windows-1250 and a small tilde (U+02DC)
  // in Windows-1252. The failure at 0x98 makes the whole file be decoded again, including the 0x8A
  // already read.
  EXPECT_EQ(vellumix::universalopen(tmp / "cz.sfm", false, "1250"), "\\id GEN\n\u0160\u02DC\n");  // as Windows-1252
}

// ---- folders ----

TEST(UtilsFilesText, AByteOrderMarkIsNoText) {
  EXPECT_EQ(vellumix::stripBom("\xEF\xBB\xBF\\Marker p"), "\\Marker p");
  EXPECT_EQ(vellumix::stripBom("\\Marker p"), "\\Marker p");
  // Two of the mark's three bytes are not a mark, so they stay.
  EXPECT_EQ(vellumix::stripBom("\xEF\xBB"), "\xEF\xBB");
}

TEST(UtilsFilesWrite, AFileIsWrittenOnlyWhenItsContentChanges) {
  TempDir dir;
  const fs::path file = dir / "vellumix.sty";
  writeFile(file, "\\Marker p\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // Setting the time an hour back keeps a fresh write from landing on the same timestamp, which
  // the two time checks below depend on.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(file, old);
  EXPECT_FALSE(vellumix::writeFileIfChanged(file, "\\Marker p\n"));
  EXPECT_EQ(fs::last_write_time(file), old);
  EXPECT_TRUE(vellumix::writeFileIfChanged(file, "\\Marker p\n\\Bold\n"));
  EXPECT_EQ(testsupport::readFile(file), "\\Marker p\n\\Bold\n");
  EXPECT_NE(fs::last_write_time(file), old);
  // The new content is empty, so a missing file must not be treated as one that already holds it;
  // otherwise no file would be created.
  EXPECT_TRUE(vellumix::writeFileIfChanged(dir / "new.sty", ""));  // a missing file is written
  EXPECT_TRUE(fs::exists(dir / "new.sty"));
}

TEST(UtilsFilesUserFolders, FollowTheXdgRules) {
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}})), fs::path("/c/vellumix"));
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}})), fs::path("/h/.cache/vellumix"));
  // A relative XDG path is invalid under the XDG rules and is ignored, so the folder comes from
  // HOME as if the variable were unset.
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}, {"XDG_CACHE_HOME", "rel"}})), fs::path("/h/.cache/vellumix"));
  EXPECT_EQ(vellumix::userConfigDir(envOf({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}})), fs::path("/x/vellumix"));
  EXPECT_EQ(vellumix::userConfigDir(envOf({{"HOME", "/h"}})), fs::path("/h/.config/vellumix"));
  EXPECT_EQ(vellumix::userDataDir(envOf({{"HOME", "/h"}})), fs::path("/h/.local/share/vellumix"));
  EXPECT_EQ(vellumix::userDataDir(envOf({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}})), fs::path("/d/vellumix"));
}

TEST(UtilsFilesUserFolders, ExtraDataDir) {
  TempDir tmp;
  // HOME points nowhere, so only XDG_DATA_HOME can lead to the folders expected below.
  auto env = envOf({{"HOME", "/nonexistent"}, {"XDG_DATA_HOME", tmp.path().string()}});
  EXPECT_EQ(vellumix::extraDataDir("imagesets", "set1", false, env), std::nullopt);
  // With create set, the base folder is made, but without a dirname there is still no entry to
  // pick. The next call with a name depends on no earlier entry existing.
  EXPECT_EQ(vellumix::extraDataDir("imagesets", std::nullopt, true, env), std::nullopt);  // base made, no entry
  fs::path base = tmp / "vellumix" / "imagesets";
  EXPECT_TRUE(fs::is_directory(base));
  EXPECT_EQ(vellumix::extraDataDir("imagesets", "set1", true, env), base / "set1");
  fs::create_directories(base / "alpha");
  // Both "alpha" and "set1" exist by now, and "alpha" sorts first although it was made later.
  EXPECT_EQ(vellumix::extraDataDir("imagesets", std::nullopt, false, env), base / "alpha");  // first by name
  // Path comparison is by element and does not resolve "..", so the returned path must already be
  // normalised to match.
  EXPECT_EQ(vellumix::extraDataDir("imagesets", "../zips", true, env), tmp / "vellumix" / "zips");
}

TEST(UtilsFilesProgramFolders, BuiltOnTheDataFolder) {
  TempDir tmp;
  // Later tests in the same process share the data folder, so the old one is kept for the last
  // line. A failed EXPECT does not end the test, so that line is still reached.
  fs::path saved = markweft::dataDir();
  fs::create_directories(tmp / "data");
  markweft::setDataDir(tmp / "data");
  EXPECT_EQ(vellumix::pycodedir(), tmp / "data");
  EXPECT_EQ(vellumix::tool_bindir(), tmp.path());
  // The machine running the test may have the system-wide resources installed. Before the sibling
  // folder exists, both no value and that one path are therefore accepted.
  auto before = vellumix::getResourcesDir();
  if (before) {
    EXPECT_EQ(*before, fs::path("/usr/share/quillset/resources"));
  }
  fs::create_directories(tmp / "resources");
  // The folder beside the data folder now wins, even where the system-wide one exists.
  EXPECT_EQ(vellumix::getResourcesDir(), tmp / "resources");
  markweft::setDataDir(saved);
}

TEST(UtilsFilesGitVersion, ReadsTheRevision) {
  TempDir tmp;
  fs::path g = tmp / ".git";
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18");  // no folder
  writeFile(g / "HEAD", "ref: refs/heads/main\n");
  writeFile(g / "refs/heads/main", "0123456789abcdef0123456789abcdef01234567\n");
  // HEAD names a branch, the branch's own file holds the commit, and its first eight characters
  // are used.
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18-g01234567");
  EXPECT_EQ(vellumix::get_gitver(g), "01234567");
  // With the branch's own file gone, packed-refs is the only source left. Its comment line, a line
  // without a second field and another branch come first, so the entry has to be found by its full
  // ref name.
  fs::remove(g / "refs/heads/main");
  writeFile(g / "packed-refs",
            "# pack-refs with: peeled fully-peeled sorted\nlonely\n"
            "fedcba9876543210fedcba9876543210fedcba98 refs/heads/other\n"
            "abcdef0123456789abcdef0123456789abcdef01 refs/heads/main\n");
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18-gabcdef01");
  // HEAD now holds a commit instead of a "ref:" line, and the version comes back without a
  // revision.
  writeFile(g / "HEAD", "abcdef0123456789abcdef0123456789abcdef01\n");  // detached
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18");
  writeFile(g / "HEAD", "ref: ../../outside\n");
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18");
}

TEST(UtilsFilesStartFile, DoesNothingForAMissingFile) {
  // The path is missing, so no opener is started and the test needs no desktop.
  EXPECT_NO_THROW(vellumix::startfile("/nonexistent/surely/not/here.pdf"));
}

