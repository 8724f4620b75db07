/*
 * Checks the lock digests, the clean-up of adjustment files and the access to options by key. The
 * digest tests combine a fixed text of the older form with freshly made digests, which can only be
 * checked by matching because their salt differs each time. The clean-up test works on real files
 * in a temporary folder and compares the captured log as well as the files left.
 */
#include "vellumix/model/config.h"

#include <gtest/gtest.h>

#include "markweft/logging.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(ConfigLock, ReadsTheDigestsOfOlderFiles) {
  EXPECT_EQ(legacyLockDigest("secret"), "Xr3iwEcK8GOQv6kT6hwscZ==");
  EXPECT_TRUE(configLockMatches("Xr3iwEcK8GOQv6kT6hwscZ==", "secret"));
  EXPECT_FALSE(configLockMatches("Xr3iwEcK8GOQv6kT6hwscZ==", "secrets"));
  EXPECT_FALSE(configLockMatches("secret", "secret"));  // a password in clear is no lock
  // An unreadable iteration count makes the whole text no lock; the result is false and not an
  // exception.
  EXPECT_FALSE(configLockMatches("pbkdf2-sha256$x$AAAA$AAAA", "secret"));
}

// The second case has a digest part of only three bytes and still counts, since the form alone is
// tested. The fourth has the right length but a character after its "=".
TEST(ConfigLock, TellsDigestsFromPasswordsInClear) {
  const struct {
    const char* text;
    bool digest;
  } cases[] = {
      {"Xr3iwEcK8GOQv6kT6hwscZ==", true},
      {"pbkdf2-sha256$100000$AAAAAAAAAAAAAAAAAAAAAA==$AAAA", true},
      {"secret", false},
      {"Xr4ilOzQ4PCOq3aQ0qbuaQ=x", false},  // 24 characters, not Base64
      {"pbkdf2-sha256$many$AAAA$AAAA", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLockDigest(c.text), c.digest) << c.text;
}

// The same password gives two different texts, yet both match, because each text carries the salt
// it was made with.
TEST(ConfigLock, SaltsEachNewDigest) {
  std::string a = configLockDigest("pw"), b = configLockDigest("pw");
  EXPECT_NE(a, b);
  EXPECT_TRUE(isLockDigest(a));
  EXPECT_TRUE(configLockMatches(a, "pw"));
  EXPECT_TRUE(configLockMatches(b, "pw"));
}

// Each file that stays fails one condition: b.adj has 250 bytes and is over the limit of 200,
// c.adj has other content, and d.txt has another ending. The two leading spaces check that the
// first line is stripped before it is compared.
TEST(ConfigAdjFiles, DeletesOnlySmallPlaceholders) {
  testsupport::TempDir tmp;
  std::string placeholder = "  This file doesn't exist yet.\n";
  testsupport::writeFile(tmp / "a.adj", placeholder + std::string(168 - placeholder.size(), 'x'));
  testsupport::writeFile(tmp / "b.adj", placeholder + std::string(250 - placeholder.size(), 'x'));
  testsupport::writeFile(tmp / "c.adj", "\\MAT 1.1 +1\n");
  testsupport::writeFile(tmp / "d.txt", placeholder);
  testsupport::LogLevelScope levels("vellumix", markweft::loglevel::DEBUG);
  testsupport::LogCapture log(markweft::loglevel::INFO);
  clean_adj_files(tmp.path());
  // A missing folder must neither throw nor log; the comparison at the end allows exactly one
  // message.
  clean_adj_files(tmp / "missing");
  EXPECT_FALSE(fs::exists(tmp / "a.adj"));
  EXPECT_TRUE(fs::exists(tmp / "b.adj"));
  EXPECT_TRUE(fs::exists(tmp / "c.adj"));
  EXPECT_TRUE(fs::exists(tmp / "d.txt"));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Deleting bogus .adj file: " + (tmp / "a.adj").string()});
}

TEST(ConfigOptions, SetAndReadOneOptionByKey) {
  IniDocument config;
  _configset(config, "scripts/arab/lrcolon", true);
  // A setting without a value is stored as the text "None". From then on the option counts as set,
  // which is why the next call leaves it alone and why reading it as a boolean fails below.
  _configset(config, "paper/margins", SettingValue());
  _configset(config, "paper/margins", "12", {.update = false});  // set already: kept
  EXPECT_EQ(config.write(), "[scripts]\narab/lrcolon = true\n\n[paper]\nmargins = None\n\n");
  EXPECT_EQ(_config_get(config, "paper", "margins"), "None");
  EXPECT_EQ(_config_get(config, "paper", "width", "148mm"), "148mm");
  EXPECT_THROW_MSG(_config_get(config, "paper", "width"), MissingOptionError, "No option width in section [paper]");
  EXPECT_TRUE(_config_bool("scripts", "arab/lrcolon", config));
  EXPECT_FALSE(_config_bool("paper", "margins", config, false));  // no boolean: the fallback
  EXPECT_THROW_MSG(_config_bool("paper", "margins", config), InvalidSettingError, "Not a boolean: None");
  EXPECT_THROW_MSG(_config_bool("grid", "x", config), MissingOptionError, "No section [grid]");
}

}  // namespace
}  // namespace vellumix
