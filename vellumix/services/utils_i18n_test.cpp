/*
 * Exercises language choice, catalogue loading and lookup with catalogues from the fixtures
 * folder, and the parser with damaged bytes. The translation state is one record for the whole
 * process, so what one test sets up is still there in the next. A changed catalogue folder takes
 * effect only with the next setup_i18n, which is where the files are read.
 */
#include "vellumix/services/utils_i18n.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs first: nothing is set up yet.
TEST(UtilsI18n, BeforeSetUpTextsPassThrough) {
  EXPECT_FALSE(currentLang().has_value());
  EXPECT_EQ(getlang(), (std::vector<std::string>{"en"}));
  EXPECT_EQ(_("Page Number"), "Page Number");
}

class UtilsI18nCatalogues : public ::testing::Test {
 protected:
  // Runs before each test and so undoes the temporary folders that some tests set. Language and
  // loaded catalogues stay as the previous test left them until setup_i18n is called.
  void SetUp() override { setLocaleDir(testsupport::fixturesDir() / "mo"); }
};

TEST_F(UtilsI18nCatalogues, TranslatesFromTheCatalogueWithoutASystemLocale) {
  // The result is not checked, because it depends on the locales installed on the system; the
  // texts below must be translated either way.
  setup_i18n("de");
  EXPECT_EQ(currentLang(), "de");
  const struct { const char* text; const char* want; } cases[] = {
      {"Page Number", "Seitenzahl"},
      {"Book (\\h)", "Buch (\\h)"},
      {"Open", "Öffnen"},                 // the entry without a context
      {"{} picture", "{} Bild"},          // the singular of a plural entry
      {"Untranslated", "Untranslated"},   // empty translation
      {"No such text", "No such text"},
      {"", ""},                           // never the catalogue's header
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(_(c.text), c.want);
  }
  EXPECT_EQ(f_("Hello {name}", {{"name", "Anna"}}), "Hallo Anna");
  // The unknown field is copied as written. The doubled braces are reduced to single ones first,
  // so "x" is never looked up as a field.
  EXPECT_EQ(f_("{missing} {{x}}", {}), "{missing} {x}");

  // setup_i18n replaces the whole list of catalogues, so no German text may remain.
  setup_i18n("en");
  EXPECT_EQ(_("Page Number"), "Page Number");
}

TEST_F(UtilsI18nCatalogues, KeepsThePrimaryLanguageOfACodeWithTerritory) {
  // Only a code with "_" is cut and put in lower case: "PT_br" becomes "pt". "zh-Hans" has none
  // and is kept as given; getlang then turns "-" into "_" and splits it into two parts.
  const struct { const char* code; const char* lang; std::vector<std::string> getlang; } cases[] = {
      {"en_GB", "en", {"en"}},
      {"de_CH", "de", {"de"}},
      {"PT_br", "pt", {"pt"}},
      {"zh-Hans", "zh-Hans", {"zh", "Hans"}},
      {"fr", "fr", {"fr"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    setup_i18n(c.code);
    EXPECT_EQ(currentLang(), c.lang);
    EXPECT_EQ(getlang(), c.getlang);
  }
  setup_i18n("de_AT");  // falls back to the catalogue of "de"
  EXPECT_EQ(_("Page Number"), "Seitenzahl");
}

TEST_F(UtilsI18nCatalogues, ReadsTheCodesCatalogueBeforeItsLanguagesOne) {
  setup_i18n("pt_BR");  // pt's catalogue is big-endian
  // Both catalogues are loaded and the first hit wins, so "Tchau" from pt_BR hides the "Adeus" of
  // pt, which shows once pt is loaded alone.
  EXPECT_EQ(_("Goodbye"), "Tchau");
  EXPECT_EQ(_("Hello"), "Olá");
  setup_i18n("pt");
  EXPECT_EQ(_("Goodbye"), "Adeus");
}

TEST_F(UtilsI18nCatalogues, ACodeNeverReachesOutsideTheCatalogueFolder) {
  testsupport::TempDir tmp;
  std::filesystem::create_directories(tmp / "mo");
  std::filesystem::create_directories(tmp / "evil/LC_MESSAGES");
  // A catalogue that really translates the text, so reaching it through "../evil" would show up as
  // "Seitenzahl".
  std::filesystem::copy_file(testsupport::fixturesDir() / "mo/de/LC_MESSAGES/vellumix.mo",
                             tmp / "evil/LC_MESSAGES/vellumix.mo");
  setLocaleDir(tmp / "mo");
  // The empty code is not rejected like the others: setup_i18n takes it as no code and uses the
  // system's language. The folder "mo" is empty, so the text still comes back unchanged.
  for (const char* code : {"../evil", "..", "de/../../evil", ""}) {
    SCOPED_TRACE(code);
    EXPECT_NO_THROW(setup_i18n(code));
    EXPECT_EQ(_("Page Number"), "Page Number");
  }
}

TEST_F(UtilsI18nCatalogues, WithoutACodeUsesTheSystemLanguage) {
  const char* all = std::getenv("LC_ALL");
  // LC_ALL is read before LC_MESSAGES and LANG, so a C or POSIX value there settles the outcome:
  // no system language, hence "en".
  if (!all || (std::string(all).rfind("C", 0) != 0 && std::string(all) != "POSIX"))
    GTEST_SKIP() << "needs LC_ALL=C or C.UTF-8 (as ctest sets it)";
  setup_i18n();
  EXPECT_EQ(currentLang(), "en");
  EXPECT_EQ(getlang(), (std::vector<std::string>{"en"}));
}

TEST_F(UtilsI18nCatalogues, AMissingLocaleFallsBackAndIsLoggedOnce) {
  testsupport::LogCapture log;
  // Warned languages are remembered for the life of the process, so no earlier test may use
  // "xx_YY", or the warning expected here would not come. Its missing catalogue logs no warning
  // and does not disturb the count.
  bool installed = setup_i18n("xx_YY");
  setup_i18n("xx_YY");
  log.stop();
  auto warnings = log.messages();
  EXPECT_FALSE(installed);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "No system locale for language 'xx_YY'; using C.UTF-8 (translations still apply)");
  // Whatever the locale, numbers keep the point.
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

TEST_F(UtilsI18nCatalogues, PublishesTheLanguageForChildrenOnly) {
  const char* before = std::getenv("LANGUAGE");
  // Copied at once, because the pointer from getenv need not stay valid if the environment
  // changes.
  std::string was = before ? before : "<unset>";
  setup_i18n("de");
  Env env = childLanguageEnvironment();
  EXPECT_NE(std::find(env.begin(), env.end(), std::pair<std::string, std::string>{"LANG", "de"}), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), std::pair<std::string, std::string>{"LANGUAGE", "de"}), env.end());
  const char* after = std::getenv("LANGUAGE");
  EXPECT_EQ(after ? after : "<unset>", was);

  putenv("VELLUMIX_TEST", "1");
  putenv("VELLUMIX_TEST", "2");  // replaced in place
  env = childLanguageEnvironment();
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](auto& kv) { return kv.first == "VELLUMIX_TEST"; }), 1);
  // A name keeps the place where it was first published. LANG and LANGUAGE came earlier, so this
  // one stays last.
  EXPECT_EQ(env.back(), (std::pair<std::string, std::string>{"VELLUMIX_TEST", "2"}));
  EXPECT_EQ(std::getenv("VELLUMIX_TEST"), nullptr);
}

TEST_F(UtilsI18nCatalogues, TranslatesWhileTheLanguageChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      // Each call of `_` holds its own shared pointer to the catalogues, so a lookup finishes on
      // the old list even while setup_i18n puts in a new one.
      while (!stop) {
        std::string s = _("Page Number");
        if (s != "Page Number" && s != "Seitenzahl") ++bad;
      }
    });
  for (int i = 0; i < 20; ++i) setup_i18n(i % 2 ? "de" : "en");
  stop = true;
  // The threads use `stop` and `bad` by reference, so they must end before the count is read and
  // the locals go away.
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

TEST(UtilsI18nMessageCatalogue, RejectsDamagedFiles) {
  std::string good = testsupport::readFile(testsupport::fixturesDir() / "mo/de/LC_MESSAGES/vellumix.mo");
  EXPECT_GT(MessageCatalogue::parse(good, "de.mo").size(), 5u);
  EXPECT_THROW_MSG(MessageCatalogue::parse("", "x.mo"), vellumix::InvalidValueError, "x.mo: not a message catalogue");
  EXPECT_THROW_MSG(MessageCatalogue::parse("not a catalogue at all", "x.mo"), vellumix::InvalidValueError,
                   "x.mo: not a message catalogue");
  // Twelve bytes hold the magic number, revision and count; the next word, at offset 12, is the
  // first one missing.
  EXPECT_THROW_MSG(MessageCatalogue::parse(good.substr(0, 12), "x.mo"), vellumix::InvalidValueError,
                   "x.mo: message catalogue is cut short");
  EXPECT_THROW_MSG(MessageCatalogue::parse(good.substr(0, good.size() - 20), "x.mo"), vellumix::InvalidValueError,
                   "x.mo: message catalogue is cut short");
  std::string hugeCount = good;
  // Bytes 8 to 11 are the count. All ones give 4294967295 in either byte order, far above size /
  // 8, so parse refuses it before the loop starts.
  hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = '\xff';
  EXPECT_THROW(MessageCatalogue::parse(hugeCount, "x.mo"), vellumix::InvalidValueError);
  EXPECT_THROW(MessageCatalogue::read("/nonexistent/x.mo"), vellumix::MissingFileError);
}

TEST_F(UtilsI18nCatalogues, ADamagedCatalogueIsSkipped) {
  testsupport::TempDir tmp;
  std::filesystem::create_directories(tmp / "de/LC_MESSAGES");
  testsupport::writeFile(tmp / "de/LC_MESSAGES/vellumix.mo", "garbage");
  setLocaleDir(tmp.path());
  testsupport::LogCapture log;
  // The exception from the parser ends in loadCatalogues. The empty list still replaces the
  // catalogues of earlier tests, so no old translation can answer below.
  EXPECT_NO_THROW(setup_i18n("de"));
  log.stop();
  auto warnings = log.messages();
  EXPECT_EQ(_("Page Number"), "Page Number");
  // Searched for rather than counted, since a system without a German locale may add a warning of
  // its own.
  EXPECT_NE(std::find_if(warnings.begin(), warnings.end(),
                         [](auto& w) { return w.find("Skipping message catalogue") == 0; }),
            warnings.end());
}

}  // namespace
}  // namespace vellumix
