/*
 * Checks the search for the host's projects folder against a temporary home folder, so the real
 * home never decides a result. The tests build up folders and registry text step by step and ask
 * again after a step, so the order of statements matters. The Windows case replaces the folder
 * test with a set of names, since drive roots cannot be made below a temporary home.
 */
#include "vellumix/services/utils_hostdir.h"

#include <set>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;
using vellumix::HostEnv;
using vellumix::HostPlatform;

namespace {

const char* const regFile = ".config/lumora/registry/LocalMachine/software/lumora/8/values.xml";

// Supplies the declaration and the root element, so that callers pass bare fragments and still get
// well-formed XML.
void writeRegistry(const TempDir& home, const std::string& body) {
  writeFile(home / regFile, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>" + body + "</root>\n");
}

}  // namespace

TEST(UtilsHostDir, StudioThenRegistryThenDefaultFolders) {
  TempDir home;
  auto env = HostEnv::withHome(home.path(), HostPlatform::Other);
  EXPECT_EQ(vellumix::get_lmosettings(env), std::nullopt);

  // Sources are added from the weakest to the strongest and none is removed, so each new one has
  // to win over those already there.
  fs::create_directories(home / "Lumora8Projects");
  EXPECT_EQ(vellumix::get_lmosettings(env), (home / "Lumora8Projects").string());
  fs::create_directories(home / "Lumora9Projects");
  EXPECT_EQ(vellumix::get_lmosettings(env), (home / "Lumora9Projects").string());

  // The wanted value lies two levels down and behind another one, so neither a search of the top
  // level nor taking the first `value` would pass.
  writeRegistry(home, "<values><key><value name=\"Other\">x</value>"
                      "<value name=\"Settings_Directory\">/data/Projects</value></key></values>");
  EXPECT_EQ(vellumix::get_lmosettings(env), "/data/Projects");  // not tested for existence

  fs::create_directories(home / ".lumora-10-studio/projects/Lumora 9 Projects");
  EXPECT_EQ(vellumix::get_lmosettings(env), (home / ".lumora-10-studio/projects/Lumora 9 Projects").string());
}

TEST(UtilsHostDir, RegistryValues) {
  TempDir home;
  auto env = HostEnv::withHome(home.path(), HostPlatform::Other);
  EXPECT_EQ(vellumix::openkey("Lumora/8", env), std::nullopt);

  // No default folder exists in this home, so a search that passed over the empty value would give
  // no value instead of "".
  writeRegistry(home, "<value name=\"Settings_Directory\"/>");
  EXPECT_EQ(vellumix::get_lmosettings(env), "");  // the empty text, not no value

  writeRegistry(home, "<value name=\"Other\">x</value>");
  auto key = vellumix::openkey("Lumora/8", env);
  ASSERT_TRUE(key);
  EXPECT_EQ(vellumix::queryvalue(*key, "Other"), "x");
  EXPECT_EQ(vellumix::queryvalue(*key, "Settings_Directory"), "");

  // A damaged registry file fails openkey but not the search.
  writeFile(home / regFile, "<root><value name=\"Settings_Directory\">/x</root>");
  EXPECT_THROW(vellumix::openkey("Lumora/8", env), vellumix::InvalidValueError);
  // Made only now, so that the result can come only from going on past the damaged file.
  fs::create_directories(home / "Lumora8Projects");
  EXPECT_EQ(vellumix::get_lmosettings(env), (home / "Lumora8Projects").string());
}

TEST(UtilsHostDir, PlatformDefaultFolders) {
  TempDir home;
  auto mac = HostEnv::withHome(home.path(), HostPlatform::MacOS);
  fs::create_directories(home / "Lumora9Projects");  // not a macOS name
  EXPECT_EQ(vellumix::get_lmosettings(mac), std::nullopt);
  fs::create_directories(home / "Library/Application Support/lumoralite/Lumora8Projects");
  EXPECT_EQ(vellumix::get_lmosettings(mac), (home / "Library/Application Support/lumoralite/Lumora8Projects").string());

  // Windows: version 9 is searched on every drive before version 8.
  std::set<std::string> dirs = {"C:\\", "D:\\", "E:\\", "D:\\My Lumora 8 Projects", "E:\\My Lumora 9 Projects",
                                "Q:\\My Lumora 9 Projects"};  // Q has no root: not a drive
  HostEnv win = HostEnv::withHome(home.path(), HostPlatform::Windows);
  // `dirs` is captured by reference, so the erase below changes what the next search sees.
  win.isDir = [&](const fs::path& p) { return dirs.count(p.string()) > 0; };
  EXPECT_EQ(vellumix::get_lmosettings(win), "E:\\My Lumora 9 Projects");
  dirs.erase("E:\\My Lumora 9 Projects");
  EXPECT_EQ(vellumix::get_lmosettings(win), "D:\\My Lumora 8 Projects");
}
