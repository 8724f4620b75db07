/*
 * Checks what a project folder turns into once it is read: settings, naming pattern, book map,
 * LDML facts, book names and the reference environment. A test points at a fixture project or
 * fills a temporary folder, constructs a LumoraSettings, and compares its fields and lookups with
 * the expected values. Because the constructor reads everything at once, files must be in place
 * before the object is made, and a changed folder needs a new object. The fixture folders are
 * shared between tests and only read; writes go to temporary folders. A few tests bypass the
 * settings object and call the environment, the line scan, the language id function or the GUID
 * maker directly.
 */
#include "vellumix/services/lmosettings.h"

#include <set>

#include "fixtures/hostprojects.h"
#include "markweft/datadir.h"
#include "markweft/errors.h"
#include "markweft/reference.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace fs = std::filesystem;
using fixtures::hostProjectsDir;
using fixtures::writeBook;
using fixtures::writeSettings;
using testsupport::LogCapture;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using vellumix::LumoraSettings;

namespace {

// Builds the expected BooksPresent string: 125 characters, '1' at each zero-based position given
// and '0' elsewhere, so an empty list gives all zeros. For the books here a position is one less
// than the number in the file name: 08RUT is position 7, 32JON is 31. Positions must lie in 0 to
// 124, since the index is not checked.
std::string flagsAt(std::initializer_list<int> ones) {
  std::string f(125, '0');
  for (int i : ones) f[static_cast<std::size_t>(i)] = '1';
  return f;
}

}  // namespace

// ---- the fixture projects ----

TEST(LmoSettings, ReadsUtf8FixtureProject) {
  LumoraSettings s(hostProjectsDir() / "WEBT");
  EXPECT_EQ(s.get("FullName"), "World English Bible test project");
  EXPECT_EQ(s.get("Guid"), "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061");
  EXPECT_FALSE(s.saveme);
  EXPECT_EQ(s.get("FileNamePrePart"), std::nullopt);  // an empty element has no value
  EXPECT_EQ(s.get("FileNamePrePart", ""), "");
  EXPECT_EQ(s.langid, "en");
  EXPECT_EQ(s.dir, "left");
  EXPECT_EQ(s.versification, "eng.vrs");
  // The host's stale BooksPresent is recomputed from the files.
  EXPECT_EQ(s.get("BooksPresent"), flagsAt({7, 31}));
  // The expected map spells out std::less<> because bookmap has that comparator, and maps with
  // different comparator types cannot be compared.
  EXPECT_EQ(s.bookmap, (std::map<std::string, std::string, std::less<>>{{"JON", "32JONWEBT.SFM"},
                                                                        {"RUT", "08RUTWEBT.SFM"}}));
  // The project has no ROM file, so the name is composed from the pattern: empty prefix, number
  // 46, code ROM, then WEBT.SFM.
  EXPECT_EQ(s.getBookFilename("ROM"), "46ROMWEBT.SFM");
  // The search follows the book table, not the alphabet, so RUT comes before JON. It starts after
  // the given book and does not wrap round, which is why JON yields nothing.
  EXPECT_EQ(s.getABook(), "RUT");
  EXPECT_EQ(s.getABook("RUT"), "JON");
  EXPECT_EQ(s.getABook("JON"), std::nullopt);
  // LDML facts: the default font wins over the settings' and the untyped one.
  EXPECT_EQ(s.get("DefaultFont"), "DejaVu Serif");
  EXPECT_EQ(s.get("footnotes"), "a,b,c,d,e,f");
  EXPECT_EQ(s.get("crossrefs"), "†,‡,§");
  ASSERT_TRUE(s.getCollation());
  EXPECT_EQ(s.getCollation()->text, "&C < ch <<< Ch <<< CH");
  EXPECT_EQ(s.getIndexList(), (std::vector<std::string>{"A", "B", "C", "Ch", "D"}));
  EXPECT_TRUE(s.hasLocalBookNames);
  EXPECT_EQ(s.bookStrs().at("RUT"), (std::vector<std::string>{"The Book of Ruth", "Ruth", "Rut"}));
  auto dir = hostProjectsDir() / "WEBT";
  // Keys are full paths and values bare names. The two book files are in the folder too but do not
  // belong in this map.
  EXPECT_EQ(s.getArchiveFiles(), (std::map<std::string, std::string>{
                                     {(dir / "BookNames.xml").string(), "BookNames.xml"},
                                     {(dir / "Settings.xml").string(), "Settings.xml"},
                                     {(dir / "en.ldml").string(), "en.ldml"}}));
  // Unlike get, which returns the default for a missing setting, the index operator throws. The
  // cast discards the result, as only the exception matters.
  EXPECT_THROW_MSG((void)s["NoSuchSetting"], vellumix::MissingKeyError, "Unknown key: NoSuchSetting");
}

// Covers a project in code page 1252, with a region in its language id and a versification file
// that has to be substituted.
TEST(LmoSettings, ReadsCodePageFixtureProject) {
  LumoraSettings s(hostProjectsDir() / "WEBL");
  EXPECT_EQ(s.get("Encoding"), "1252");
  EXPECT_EQ(s.langid, "fr-CA");
  EXPECT_EQ(s.versification, "custom.vrs");  // 4 names eng.vrs, which is absent
  EXPECT_EQ(s.get("DefaultFont"), "TeX Gyre Heros");
  EXPECT_EQ(s.get("footnotes"), "*,†,‡");
  // The pattern looks only at books with chapters: the glossary, not FRT.
  EXPECT_EQ(s.bookmap, (std::map<std::string, std::string, std::less<>>{{"GLO", "A9GLOWEBL.SFM"}}));
  // GLO is in the book map yet sets no flag, so the expected string is all zeros.
  EXPECT_EQ(s.get("BooksPresent"), flagsAt({}));
  // Decodes the glossary with the project's own encoding setting. The curly quotes searched for
  // below are single bytes in code page 1252, so they match the literal only if the text was
  // really converted.
  auto text = vellumix::universalopen(hostProjectsDir() / "WEBL" / s.getBookFilename("GLO"), false, *s.get("Encoding"));
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Amen means “So be it”"), std::string::npos);
  EXPECT_EQ(s.get_ldml("l", "ldml.month.aug"), "août");
  EXPECT_EQ(s.get_ldml("s", "ldml.month.aug"), "aug");  // no abbreviated names in this file
}

// Goes through the key syntax of get_ldml and its fallbacks. A key that leads to no name returns
// its last part with the case it was written in, so "ldml.year.MMM" gives "MMM" and not "mmm".
TEST(LmoSettings, LdmlNames) {
  LumoraSettings s(hostProjectsDir() / "WEBT");
  const struct {
    std::string_view length, key, want;
  } cases[] = {
      {"l", "ldml.month.feb", "February"},
      {"s", "ldml.month.feb", "Feb"},
      {"x", "ldml.month.FEB", "Feb"},   // other letters: abbreviated; key case ignored
      {"a", "ldml:day: Mon ", "Mo"},     // ":" separates too; parts trimmed
      {"l", "ldml.Day.sat", "Saturday"},
      {"a", "ldml.month.feb", "feb"},   // no short month names: the key as written
      {"l", "ldml.month.xyz", "xyz"},
      {"l", "other.month.feb", "feb"},
      {"l", "ldml.year.MMM", "MMM"},
      {"l", "ldml.month", "month"},     // fewer than three parts: the last part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(s.get_ldml(c.length, c.key), c.want);
  }
  // This subfolder gives no LDML document, so each lookup has to cope with its absence: names fall
  // back to the key, the index list has no value and the collation is a null pointer.
  LumoraSettings none(hostProjectsDir() / "WEBT" / "shared");
  EXPECT_EQ(none.get_ldml("l", "ldml.month.feb"), "feb");
  EXPECT_EQ(none.getIndexList(), std::nullopt);
  EXPECT_EQ(none.getCollation(), nullptr);
}

// ---- the reference environment ----

TEST(LmoSettings, RefEnvironmentFromSettings) {
  LumoraSettings t(hostProjectsDir() / "WEBT");
  auto env = t.getRefEnvironment();
  // Compares the pointers, not the contents: a second call must return the same object.
  EXPECT_EQ(env, t.getRefEnvironment());  // made once
  EXPECT_EQ(env->booksep, "; ");
  EXPECT_EQ(env->cvsep, ":");
  EXPECT_EQ(env->bookspace, " ");
  // There is no chaprange member to read, so this separator is looked up by name among the
  // environment's extra values.
  EXPECT_EQ(env->extra.get("chaprange"), markweft::Value(std::string("—")));
  EXPECT_EQ(env->localbook("RUT"), "Rut");  // level 2 of [long, short, abbreviation]
  EXPECT_EQ(env->localbook("RUT", 0), "The Book of Ruth");
  EXPECT_EQ(env->localbook("LEV"), "LEV");
  // Capitalised names are found; a prefix of two books (Judges, Jude) is not.
  EXPECT_EQ(env->parsebook("Ruth"), "RUT");
  EXPECT_EQ(env->parsebook("Gen"), "GEN");
  // The complete code is accepted even though "Jud", as a name prefix, is shared by two books and
  // fails below.
  EXPECT_EQ(env->parsebook("JUD"), "JUD");
  EXPECT_THROW_MSG(env->parsebook("Jud"), markweft::ParseError, "Illegal book name: Jud");

  LumoraSettings l(hostProjectsDir() / "WEBL");
  auto lenv = l.getRefEnvironment();
  EXPECT_EQ(lenv->booksep, "; ");  // "|" starts the alternatives
  EXPECT_EQ(lenv->cvsep, ".");
  EXPECT_EQ(lenv->bookspace, "");  // NoSpaceBetweenBookAndChapter
  EXPECT_EQ(lenv->parsebook("Genèse"), "GEN");
  // Matching without regard to case has to cover letters outside ASCII as well: "GENÈ" must meet
  // the start of "Genèse".
  EXPECT_EQ(lenv->parsebook("GENÈ"), "GEN");
  markweft::ParseOptions opts;
  opts.env = lenv;
  markweft::Ref r("Jonas 2.3", opts);
  EXPECT_EQ(r.book, "JON");
  EXPECT_EQ(r.verse, 3);
  // Shows three settings working together on output: the abbreviation "Jon", no space before the
  // chapter, and "." between chapter 2 and verse 3.
  EXPECT_EQ(r.str(), "Jon2.3");
}

// Fills an environment straight from a book-names file, without a settings object. The name order
// is then abbreviation, short, long, the reverse of the table in LumoraSettings, so the same level
// picks a different name.
TEST(LmoSettingsEnvironment, NamesCopyAndLevels) {
  TempDir tmp;
  writeFile(tmp / "BookNames.xml",
            R"(<BookNames><book code="GEN" abbr="Gn" short="Genesis" long="Book of Genesis"/>)"
            R"(<book code="GAL" abbr="Ga" short="Galatians"/></BookNames>)");
  auto env = std::make_shared<vellumix::LMOEnvironment>();
  env->readBookNames((tmp / "BookNames.xml").string());
  EXPECT_EQ(env->localbook("GEN"), "Book of Genesis");  // read as abbreviation, short, long
  EXPECT_EQ(env->localbook("GAL"), "GAL");              // no long name
  // Both books have names starting with "G". Here the later entry wins, whereas the table built by
  // LumoraSettings drops a prefix shared by two books.
  EXPECT_EQ(env->parsebook("g"), "GAL");                // a later book takes over a prefix
  EXPECT_EQ(env->parsebook("Gene"), "GEN");
  env->level = 1;
  // The cast succeeds only if copy makes an object of the derived class, which is the job of the
  // newInstance override. A plain base object would give null and stop the test at the next line.
  auto copy = std::dynamic_pointer_cast<vellumix::LMOEnvironment>(env->copy({{"cvsep", std::string(".")}}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->cvsep, ".");
  EXPECT_EQ(copy->level, 1);
  // Pointer equality again: the copy refers to the same table, so names added through one
  // environment are visible in the other.
  EXPECT_EQ(copy->booknames, env->booknames);  // shared tables
  EXPECT_EQ(copy->localbook("GEN"), "Genesis");
  // Unlike the library's environment, a book without a name is its code as it stands.
  env->titlecase = true;
  EXPECT_EQ(env->localbook("LEV"), "LEV");
  EXPECT_EQ(env->localbook("GAL", 2), "GAL");
}

// ---- inference ----

TEST(LmoSettings, InfersNamingPatternFromFileNames) {
  // Each row is one file name and the pattern expected from it. The form is written with MAT as
  // the model book: "x02exoY.SFM" has a number before a code in any case, so it gives prefix "x",
  // form "41MAT" and the rest "Y.SFM". A name with no number gives plain "MAT".
  const struct {
    std::string_view file, pre, form, post;
  } cases[] = {
      {"41MATabc.SFM", "", "41MAT", "abc.SFM"},
      {"MAT41.sfm", "", "MAT41", ".sfm"},
      {"GENxyz.usfm", "", "MAT", "xyz.usfm"},
      {"B41MATtext.sfm", "B", "41MAT", "text.sfm"},
      {"x02exoY.SFM", "x", "41MAT", "Y.SFM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir tmp;
    // Each file is written with code GEN, even where its name says MAT or exo, so the expected
    // pattern must come from the name. The .usfm row is picked up because its name also ends in
    // "sfm".
    writeBook(tmp / std::string(c.file), "GEN");
    LumoraSettings s(tmp.path());
    EXPECT_EQ(s.get("FileNamePrePart"), c.pre);
    EXPECT_EQ(s.get("FileNameBookNameForm"), c.form);
    EXPECT_EQ(s.get("FileNamePostPart"), c.post);
  }
}

// With no settings file and no usable naming pattern, books are found by their \id lines and the
// remaining settings get default values.
TEST(LmoSettings, FolderWithoutSettingsGetsDefaults) {
  TempDir tmp;
  // 40 names the empty slot before MAT, and the name holds no such code: no pattern.
  writeBook(tmp / "40MATx.sfm", "MAT");
  // GEN is absent from the map expected below, so a file with this name must be passed over even
  // though it was written for a valid book.
  writeBook(tmp / "regexbackup1.sfm", "GEN");
  // The \id line is still recognised after a byte order mark, with two spaces before the code and
  // with the code in lower case.
  writeFile(tmp / "bom.SFM", "\xEF\xBB\xBF\\id  rut x\n");
  writeFile(tmp / "peripheral.SFM", "\\id GLO\n");
  writeFile(tmp / "notes.sfm", "no id line\n");
  LumoraSettings s(tmp.path());
  EXPECT_EQ(s.get("FileNameBookNameForm"), std::nullopt);
  EXPECT_EQ(s.langid, std::nullopt);
  EXPECT_EQ(s.get("Encoding"), "65001");
  // The default font is an empty string, not a missing value; the two compare as different here.
  EXPECT_EQ(s.get("DefaultFont"), "");
  EXPECT_TRUE(s.saveme);
  ASSERT_TRUE(s.get("Guid"));
  EXPECT_EQ(s.bookmap, (std::map<std::string, std::string, std::less<>>{
                           {"GLO", "peripheral.SFM"}, {"MAT", "40MATx.sfm"}, {"RUT", "bom.SFM"}}));
  EXPECT_EQ(s.get("BooksPresent"), flagsAt({7, 40}));  // GLO is mapped, not flagged
  EXPECT_FALSE(s.hasLocalBookNames);
  EXPECT_EQ(s.bookStrs().at("GEN"), (std::vector<std::string>{"GEN", "GEN", "GEN"}));
  EXPECT_EQ(s.bkNames().count("FRT"), 0u);  // no chapters
}

TEST(LmoSettings, BooksPresentByPatternAndReinference) {
  TempDir a;
  // The form 41MAT stands for number then code, and the number is recomputed for each book: GEN
  // gives 01GENXYZ.SFM and flag 0, MAT gives 41MATXYZ.SFM and flag 40.
  writeSettings(a.path(), {{"FileNamePrePart", ""}, {"FileNameBookNameForm", "41MAT"}, {"FileNamePostPart", "XYZ.SFM"}});
  writeBook(a / "01GENXYZ.SFM", "GEN");
  writeBook(a / "41MATXYZ.SFM", "MAT");
  LumoraSettings s(a.path());
  EXPECT_EQ(s.bookmap, (std::map<std::string, std::string, std::less<>>{{"GEN", "01GENXYZ.SFM"},
                                                                        {"MAT", "41MATXYZ.SFM"}}));
  EXPECT_EQ(s.get("BooksPresent"), flagsAt({0, 40}));
  EXPECT_EQ(s.getBookFilename("ROM"), "46ROMXYZ.SFM");

  TempDir b;
  // Same settings, but neither file fits them. The scan finds nothing, the pattern is inferred
  // afresh from the names, and the values from the settings file are replaced by "MAT" and ".SFM".
  writeSettings(b.path(), {{"FileNamePrePart", ""}, {"FileNameBookNameForm", "41MAT"}, {"FileNamePostPart", "XYZ.SFM"}});
  writeBook(b / "GEN.SFM", "GEN");
  writeBook(b / "EXO.SFM", "EXO");
  LumoraSettings r(b.path());
  EXPECT_EQ(r.get("FileNameBookNameForm"), "MAT");
  EXPECT_EQ(r.get("FileNamePostPart"), ".SFM");
  EXPECT_EQ(r.bookmap, (std::map<std::string, std::string, std::less<>>{{"EXO", "EXO.SFM"}, {"GEN", "GEN.SFM"}}));
  EXPECT_EQ(r.get("BooksPresent"), flagsAt({0, 1}));
}

TEST(LmoSettings, Versification) {
  // A number selects a standard file, which must exist in the folder; otherwise custom.vrs is used
  // if present, else there is no value. A file name is taken as given, without looking for it: the
  // mine.vrs row creates no file.
  const struct {
    std::string_view value;
    std::vector<std::string> files;
    std::optional<std::string> want;
  } cases[] = {
      {"4", {"eng.vrs", "custom.vrs"}, "eng.vrs"},
      {"4", {"custom.vrs"}, "custom.vrs"},
      {"6", {"rso.vrs"}, "rso.vrs"},
      {"1", {}, std::nullopt},
      {"mine.vrs", {}, "mine.vrs"},  // any other value is the file name
      {"", {"custom.vrs"}, "custom.vrs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir tmp;
    writeSettings(tmp.path(), {{"Versification", std::string(c.value)}});
    for (const auto& f : c.files) writeFile(tmp / f, "# vrs\n");
    EXPECT_EQ(LumoraSettings(tmp.path()).versification, c.want);
  }
}

TEST(LmoSettings, LanguageIdAndLdmlFacts) {
  const struct {
    // The fields are separated by colons: the first is the language, and the third, when filled,
    // is added after a hyphen. Empty fields leave no trailing hyphen.
    std::string_view code, want;
  } ids[] = {{"en:::", "en"}, {"en::US:", "en-US"}, {"abc::", "abc"}, {"fr", "fr"}, {"", ""}};
  for (const auto& c : ids) EXPECT_EQ(vellumix::ldmlLangId(c.code), c.want) << c.code;

  TempDir tmp;
  writeSettings(tmp.path(), {{"LanguageIsoCode", "abc::"}});
  writeFile(tmp / "abc.ldml",
            R"(<ldml xmlns:x="urn:example:ldml-extensions" xmlns:o="urn:other"><layout><orientation>)"
            R"(<characterOrder>Right-To-Left</characterOrder></orientation></layout>)"
            R"(<special><x:external-resources><x:font name="B" type="default"/><x:font name="A"/>)"
            R"(<o:font name="C"/></x:external-resources></special></ldml>)");
  LumoraSettings s(tmp.path());
  // The LDML value is written with capitals, so the direction has to be recognised whatever its
  // case.
  EXPECT_EQ(s.dir, "right");
  EXPECT_EQ(s.get("DefaultFont"), "B");  // a default font wins over untyped ones
  ASSERT_TRUE(s.findLdmlFont("A"));
  EXPECT_EQ(s.findLdmlFont("A")->get("name"), "A");
  EXPECT_FALSE(s.findLdmlFont("C"));  // another namespace
  EXPECT_FALSE(s.findLdmlFont("Z"));
}

TEST(LmoSettings, LdmlExtensionsByLocalName) {
  // Extension elements are found by their local name in any namespace but
  // LDML's own (none); a setting may pin one namespace.  A font counts only
  // in the namespace of its external-resources list.
  const char* ldml =
      R"(<ldml xmlns:a="urn:example:one" xmlns:b="urn:example:two"><characters>)"
      R"(<special><b:exemplarCharacters type="footnotes">[* +]</b:exemplarCharacters></special>)"
      R"(<special><a:exemplarCharacters type="crossrefs">[x y]</a:exemplarCharacters></special>)"
      R"(<special><exemplarCharacters type="footnotes">[plain]</exemplarCharacters></special></characters>)"
      R"(<special><a:external-resources><a:font name="One" type="default"/></a:external-resources></special>)"
      R"(<special><external-resources xmlns="urn:example:two"><font name="Two" type="default"/>)"
      R"(</external-resources></special>)"
      R"(<special><external-resources><font name="Plain" type="default"/></external-resources></special></ldml>)";
  // Without a pinned namespace, values come from both extension namespaces, and of the two default
  // fonts the later one, "Two", wins. Pinning a namespace drops the values of the other. "Plain"
  // and "[plain]" are in no namespace and never count. With a namespace that matches nothing, the
  // font ends as an empty string while the note callers have no value.
  const struct {
    std::optional<std::string> pinned;
    std::optional<std::string> footnotes, crossrefs, font;
    bool findsOne;  // findLdmlFont("One"), in the first special element
  } cases[] = {
      {std::nullopt, "*,+", "x,y", "Two", true},
      {"urn:example:one", std::nullopt, "x,y", "One", true},
      {"urn:example:two", "*,+", std::nullopt, "Two", false},
      {"urn:example:none", std::nullopt, std::nullopt, "", false},
  };
  TempDir tmp;
  writeSettings(tmp.path(), {{"LanguageIsoCode", "xx"}});
  writeFile(tmp / "xx.ldml", ldml);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pinned.value_or("any"));
    LumoraSettings s(tmp.path(), vellumix::SettingsReadOptions{c.pinned});
    EXPECT_EQ(s.get("footnotes"), c.footnotes);
    EXPECT_EQ(s.get("crossrefs"), c.crossrefs);
    EXPECT_EQ(s.get("DefaultFont"), c.font);
    EXPECT_EQ(s.findLdmlFont("One") != nullptr, c.findsOne);
  }
}

TEST(LmoSettings, BookNamesThatDifferOnlyInCase) {
  TempDir tmp;
  writeSettings(tmp.path(), {{"Name", "X"}});
  writeFile(tmp / "BookNames.xml",
            R"(<BookNames><book code="GEN" abbr="Libro"/><book code="LEV" abbr="lev"/>)"
            R"(<book code="NUM" abbr="LIbri"/></BookNames>)");
  LumoraSettings s(tmp.path());
  // "L" (Libro, LIbri) and "l" (lev) are both kept.
  EXPECT_EQ(s.bkNames().count("L"), 0u);  // two books share it as written
  EXPECT_EQ(s.bkNames().at("l"), "LEV");
  auto env = s.getRefEnvironment();
  // The text is tried as written first, and only then without regard to case, where it must lead
  // to one book. So "l" is LEV, although names of GEN and NUM also start with that letter in
  // capitals, and "libro" reaches GEN because no other name fits.
  const struct { const char* text; const char* want; } cases[] = {
      {"l", "LEV"},      // as written
      {"le", "LEV"},     // in another case: one book
      {"LEV", "LEV"},    // the code
      {"Lib", "GEN"},    // as written
      {"libro", "GEN"},  // in another case: one book
      {"LIb", "NUM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(env->parsebook(c.text), c.want);
  }
  // "lib" differs in case from "Lib" (GEN) and "LIb" (NUM): no one book.
  EXPECT_THROW_MSG(env->parsebook("lib"), markweft::ParseError, "Illegal book name: lib");
}

TEST(LmoSettings, BookNamePrefixesOfOneBookOnly) {
  TempDir tmp;
  writeSettings(tmp.path(), {{"Name", "X"}});
  writeFile(tmp / "BookNames.xml",
            R"(<BookNames><book code="GEN" short="Genesis" abbr="Gen"/><book code="JDG" long="Judges"/>)"
            R"(<book code="JOB" abbr="Jb"/></BookNames>)");
  LumoraSettings s(tmp.path());
  // "G" begins both names of GEN. Sharing within one book does not remove a prefix; only a second
  // book does, as with "J".
  EXPECT_EQ(s.bkNames().at("G"), "GEN");  // prefixes as written
  EXPECT_EQ(s.bkNames().count("J"), 0u);  // Judges and Jb
  EXPECT_EQ(s.bkNames().at("Ju"), "JDG");
  // Missing names fall back: short from abbreviation, long from short.
  EXPECT_EQ(s.bookStrs().at("GEN"), (std::vector<std::string>{"Genesis", "Genesis", "Gen"}));
  EXPECT_EQ(s.bookStrs().at("JOB"), (std::vector<std::string>{"Jb", "Jb", "Jb"}));
  EXPECT_EQ(s.getLocalBook("JDG", 0), "Judges");
  // The fallback runs one way only. JDG has just a long name, which does not stand in for the
  // abbreviation, so level 2 gives the code.
  EXPECT_EQ(s.getLocalBook("JDG", 2), "JDG");
}

// ---- faults in outside files ----

TEST(LmoSettings, GuidOfAFileOnOneLine) {
  TempDir tmp;
  const struct {
    const char* text;
    std::optional<std::string> guid;
  } cases[] = {
      {"<ScriptureText><Name>X</Name><Guid>ABC1</Guid></ScriptureText>", "ABC1"},
      {"<ScriptureText>\n  <Guid>ABC2</Guid>\n</ScriptureText>\n", "ABC2"},
      {"<ScriptureText>\n  <Guid></Guid>\n</ScriptureText>\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(tmp / "Settings.xml", c.text);
    // The scan works by lines, so the first row checks a Guid element that shares its line with
    // others. An empty element counts as no GUID, while a missing scan result would mean the file
    // could not be decoded.
    auto scan = vellumix::scanSettingsFile(tmp / "Settings.xml");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->guid, c.guid);
  }
}

TEST(LmoSettings, MalformedFiles) {
  TempDir tmp;
  writeFile(tmp / "Settings.xml", "<ScriptureText><Guid>1</ScriptureText>");
  // The position points at the name in the wrong closing tag: 15 characters of root tag, 6 of
  // <Guid>, the "1" and "</" make 24 before it.
  EXPECT_THROW_MSG(LumoraSettings s(tmp.path()), vellumix::InvalidValueError,
                   (tmp / "Settings.xml").string() + ": mismatched tag: line 1, column 24");

  // A broken LDML or book-names file is logged and left out.
  writeSettings(tmp.path(), {{"LanguageIsoCode", "en"}, {"Guid", "ABC"}});
  writeFile(tmp / "en.ldml", "<ldml><characters></ldml>");
  writeFile(tmp / "BookNames.xml", "<BookNames><book code='GEN'");
  // The capture must exist before the settings object, since the files are read, and the failures
  // logged, inside the constructor.
  LogCapture log;
  LumoraSettings s(tmp.path());
  EXPECT_EQ(s.ldml, nullptr);
  EXPECT_FALSE(s.hasLocalBookNames);
  EXPECT_EQ(s.bookStrs().at("GEN").front(), "GEN");
  // One message for each of the two broken files.
  EXPECT_EQ(log.messages().size(), 2u);
}

// An empty host GUID makes the first read create one. Unless the caller saves it, every later read
// would create another, so the test saves it beside the host's file and reads the folder again.
TEST(LmoSettings, GuidWrittenBesideHostSettingsIsStable) {
  TempDir tmp;
  writeSettings(tmp.path(), {{"Name", "X"}, {"Guid", ""}});
  LumoraSettings first(tmp.path());
  ASSERT_TRUE(first.saveme);
  first.saveAs(tmp / "lmoxSettings.xml");
  // Reading twice shows that a read neither changes the stored GUID nor asks for another save.
  for (int i = 0; i < 2; ++i) {
    LumoraSettings again(tmp.path());
    EXPECT_EQ(again.get("Guid"), first.get("Guid"));
    EXPECT_FALSE(again.saveme);
  }
  // A GUID of ours beside the host's takes its place (a copy that clashed).
  writeSettings(tmp.path(), {{"Name", "X"}, {"Guid", "HOSTGUID"}});
  EXPECT_EQ(LumoraSettings(tmp.path()).get("Guid"), first.get("Guid"));
}

// ---- saving and GUIDs ----

TEST(LmoSettings, SaveAsWritesSortedElements) {
  TempDir tmp;
  LumoraSettings s(tmp.path());
  // Even an empty folder gets default settings when it is read. They are cleared so that the
  // output holds just the four set below, which are given out of order to show the sorting.
  s.dict.clear();
  s.set("B", "x & <y>");
  s.set("A", "1");
  s.set("C", std::nullopt);
  s.set("D", "");
  s.saveAs(tmp / "out.xml");
  EXPECT_EQ(readFile(tmp / "out.xml"),
            "<ScriptureText>\n    <A>1</A>\n    <B>x &amp; &lt;y&gt;</B>\n    <C />\n    <D />\n</ScriptureText>\n");

  // A saved folder reads back with the same values.
  TempDir prj;
  writeBook(prj / "41MATabc.SFM", "MAT");
  LumoraSettings made(prj.path());
  made.saveAs(prj / "lmoxSettings.xml");
  LumoraSettings back(prj.path());
  // Checking the sizes first matters, because the loop below visits only the keys of the original
  // and would miss an extra one.
  ASSERT_EQ(back.dict.size(), made.dict.size());
  for (const auto& [k, v] : made.dict) EXPECT_EQ(back.get(k, ""), v.value_or("")) << k;  // "" reads back as no value
}

// 128 bits make at most 32 hexadecimal digits, and fewer when leading zeros are dropped, so the
// length has an upper limit but no fixed value. The set discards duplicates, so its size shows
// whether all 1000 differ.
TEST(LmoSettings, GuidsAreUniqueHexadecimal) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string g = vellumix::makeGuid();
    ASSERT_LE(g.size(), 32u);
    ASSERT_NE(g.front(), '0');
    ASSERT_EQ(g.find_first_not_of("0123456789ABCDEF"), std::string::npos) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(LmoSettings, ShippedSampleProject) {
  LumoraSettings s(markweft::dataPath("sample/projects/WEB"));
  EXPECT_EQ(s.get("FullName"), "World English Bible sample");
  EXPECT_EQ(s.bookmap, (std::map<std::string, std::string, std::less<>>{{"JON", "32JONWEB.SFM"},
                                                                        {"RUT", "08RUTWEB.SFM"}}));
  // The sample has to carry its own GUID; otherwise merely opening it would mark it for saving.
  EXPECT_FALSE(s.saveme);
}
