/*
 * Exercises the INI document class through small texts: a literal is parsed, its options, values
 * and line numbers are compared, and in many tests it is written out and parsed again. The Ini
 * group centres on reading and lookup, the IniWriter group on the written form, including setting
 * values passed through iniText and fromIniText. Error cases name the expected message, so
 * rewording a message in the parser means changing it here too. The last test works on files in a
 * temporary folder.
 */
#include "vellumix/model/ini.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace vellumix {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// The options of a section in order.
Options optionsOf(const IniDocument& doc, const std::string& section) {
  Options out;
  // The names come from the document itself, inherited ones included, so each has a value and the
  // result of get is dereferenced without a check.
  for (const auto& name : doc.options(section)) out.emplace_back(name, *doc.get(section, name));
  return out;
}

TEST(Ini, ReadsTheDialect) {
  // In the second row the indents are 2, 1 and 3: b is not deeper than a and so starts an option
  // of its own, while c is deeper than b and continues b's value.
  const struct {
    const char* text;
    const char* section;
    Options want;
    const char* note;
  } cases[] = {
      {"[v]\na:b = c\nk=v=x\n  Key2 : y\n", "v", {{"a", "b = c"}, {"k", "v=x\nKey2 : y"}},
       "first delimiter wins; a deeper line continues even when it looks like an option"},
      {"[s]\n  a = 1\n b = 2\n   c = 3\n", "s", {{"a", "1"}, {"b", "2\nc = 3"}}, "deeper than its own option line"},
      {"[s]\na =\n  x\n", "s", {{"a", "\nx"}}, "empty first line"},
      {"[s]\na = 1\n\n\n[t]\n", "s", {{"a", "1"}}, "empty lines at the end are dropped"},
      {"[s]\nMixedCase = X\n", "s", {{"mixedcase", "X"}}, "names in lower case, values as written"},
      {"[s]\np = 100%(x)s %%\n", "s", {{"p", "100%(x)s %%"}}, "no interpolation"},
      {"[s]\n; c\n  # c\nx = 1 # not a comment\n", "s", {{"x", "1 # not a comment"}}, "whole-line comments only"},
      {"[a] junk\nx = 1\n", "a", {{"x", "1"}}, "text after the header"},
      {"[a]]\nx = 1\n", "a]", {{"x", "1"}}, "header up to the last bracket"},
      {"[s]\r\nx = 1\r\n  y\ry = 2\r", "s", {{"x", "1\ny"}, {"y", "2"}}, "CRLF and CR line ends"},
      {"\xEF\xBB\xBF[s]\nx = 1\n", "s", {{"x", "1"}}, "byte-order mark"},
      {"[s]\nx = \xC3\xA9t\xC3\xA9\n\xC2\xA0\xC2\xA0more\n", "s", {{"x", "\xC3\xA9t\xC3\xA9\nmore"}},
       "no-break spaces indent"},
      {"[s]\nempty =\nblank = \n", "s", {{"empty", ""}, {"blank", ""}}, "empty values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    auto doc = IniDocument::parse(c.text);
    EXPECT_EQ(optionsOf(doc, c.section), c.want);
  }
}

TEST(Ini, KeepsEmptyLinesInsideAValueAndSkipsComments) {
  // An empty line belongs to a value only when more of the value follows: the one after line2 is
  // kept, the two before id are dropped. The comment between them vanishes without ending the
  // value.
  auto doc = IniDocument::parse("[project]\ncolophontext = line1\n    line2\n\n  # comment\n      line3\n\n\nid = ABC\n");
  EXPECT_EQ(doc.get("project", "colophontext"), "line1\nline2\n\nline3");
  EXPECT_EQ(doc.get("project", "id"), "ABC");
  // Continuation lines are written with one tab, whatever their indent was, and the empty line
  // becomes a lone tab, which marks it as part of the value.
  EXPECT_EQ(doc.write(), "[project]\ncolophontext = line1\n\tline2\n\t\n\tline3\nid = ABC\n\n");
}

TEST(Ini, ReportsBrokenFiles) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"x=1\n", "my.cfg, line 1: option before any section"},
      {"# c\n\n  x=1\n", "my.cfg, line 3: option before any section"},
      {"[a]\nx=1\nX = 2\n", "my.cfg, line 3: option x occurs twice in section [a]"},
      {"[a]\n[b]\n[a]\n", "my.cfg, line 3: section [a] occurs twice"},
      {"[DEFAULT]\n[DEFAULT]\n", "my.cfg, line 2: section [DEFAULT] occurs twice"},
      {"[a]\nnoval\n", "my.cfg, line 2: not a section, an option or a comment"},
      {"[a]\n[]\n", "my.cfg, line 2: not a section, an option or a comment"},
      {"[a]\n = v\n", "my.cfg, line 2: option without a name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(IniDocument::parse(c.text, "my.cfg"), IniFormatError, c.message);
  }
}

TEST(Ini, QuotesLongNamesInMessagesByTheirStartOnly) {
  // The name has five million characters; the expected messages hold its first 60 and an ellipsis,
  // for a section and for an option alike.
  const std::string name(5'000'000, 'n');
  const std::string cut = std::string(60, 'n') + "\u2026";
  EXPECT_THROW_MSG(IniDocument::parse("[" + name + "]\n[" + name + "]\n", "my.cfg"), IniFormatError,
                   "my.cfg, line 2: section [" + cut + "] occurs twice");
  EXPECT_THROW_MSG(IniDocument::parse("[a]\n" + name + " = 1\n" + name + " = 2\n", "my.cfg"), IniFormatError,
                   "my.cfg, line 3: option " + cut + " occurs twice in section [a]");
}

TEST(Ini, KnowsTheSourceAndLineOfEachOptionRead) {
  // Lines count from 1, comments and continuations included: the comment is 1, [a] is 2, x is 3
  // with its continuation on 4, Y is 5, [DEFAULT] is 6 and d is 7.
  auto doc = IniDocument::parse("# c\n[a]\nx = 1\n  more\nY = 2\n[DEFAULT]\nd = 3\n", "my.cfg");
  EXPECT_EQ(doc.source(), "my.cfg");
  EXPECT_EQ(doc.lineOf("a", "x"), 3);
  EXPECT_EQ(doc.lineOf("a", "y"), 5);
  EXPECT_EQ(doc.lineOf("DEFAULT", "d"), 7);
  EXPECT_EQ(doc.lineOf("a", "d"), std::nullopt);  // inherited, not on a line of [a]
  doc.set("a", "z", "new");
  EXPECT_EQ(doc.lineOf("a", "z"), std::nullopt);
  EXPECT_EQ(IniDocument().source(), "");
}

TEST(Ini, ReadsAConfigurationOfManySections) {
  // 200,000 sections: each lookup must find its section directly, not by
  // walking the ones before it.
  constexpr int count = 200'000;
  std::string text;
  for (int i = 0; i < count; ++i) text += "[s" + std::to_string(i) + "]\nv = " + std::to_string(i) + "\n";
  auto doc = IniDocument::parse(text);
  long long sum = 0;
  for (const auto& section : doc.sections())
    for (const auto& option : doc.options(section)) sum += std::stoll(*doc.get(section, option));
  // The values run from 0 to count - 1, so they add up to count * (count - 1) / 2. The cast comes
  // first because 200,000 * 199,999 is about 4e10, too large for a 32-bit int.
  EXPECT_EQ(sum, static_cast<long long>(count) * (count - 1) / 2);
  EXPECT_EQ(doc.lineOf("s199999", "v"), 2 * count);
  doc.remove_section("s0");
  doc.add_section("s0");
  EXPECT_TRUE(doc.section("s199999") && doc.section("s0") && doc.sections().back() == "s0");
}

TEST(Ini, InheritsDefaultsWithoutWritingThem) {
  auto doc = IniDocument::parse("[DEFAULT]\nd = 1\nx = 0\n[s]\nx = 2\n");
  EXPECT_EQ(doc.sections(), std::vector<std::string>{"s"});
  EXPECT_FALSE(doc.has_section("DEFAULT"));
  // The section's own x = 2 wins over the default 0, and the inherited d comes after the section's
  // own options although DEFAULT stands first in the text.
  EXPECT_EQ(optionsOf(doc, "s"), (Options{{"x", "2"}, {"d", "1"}}));
  EXPECT_TRUE(doc.has_option("s", "D"));
  EXPECT_EQ(doc.write(), "[s]\nx = 2\n\n");
  // Asked for, DEFAULT comes first (multi-line values continued as anywhere);
  // an empty one is left out.
  doc.set("DEFAULT", "m", "a\nb");
  EXPECT_EQ(doc.write({.defaults = true}), "[DEFAULT]\nd = 1\nx = 0\nm = a\n\tb\n\n[s]\nx = 2\n\n");
  EXPECT_EQ(IniDocument::parse(doc.write({.defaults = true})), doc);
  EXPECT_EQ(IniDocument().write({.defaults = true}), "");
}

TEST(Ini, LooksOptionsUpWithoutCase) {
  auto doc = IniDocument::parse("[cover]\nmakeseparatepdf = True\n");
  EXPECT_EQ(doc.get("cover", "makeseparatePDF"), "True");
  EXPECT_EQ(doc.get("Cover", "makeseparatepdf"), std::nullopt);  // sections compare exactly
  EXPECT_EQ(doc.get("nosuch", "x"), std::nullopt);
  EXPECT_THROW_MSG(doc.at("nosuch", "x"), MissingOptionError, "No section [nosuch]");
  // The message gives the option in lower case, the form in which names are compared: Other is
  // asked for, other is reported.
  EXPECT_THROW_MSG(doc.at("cover", "Other"), MissingOptionError, "No option other in section [cover]");
  EXPECT_THROW_MSG(doc.options("nosuch"), MissingOptionError, "No section [nosuch]");
  EXPECT_TRUE(doc.remove_option("cover", "MakeSeparatePDF"));
  EXPECT_FALSE(doc.has_option("cover", "makeseparatepdf"));
}

TEST(Ini, ReadsBooleans) {
  IniDocument doc;
  doc.add_section("b");
  const struct {
    const char* text;
    bool want;
  } cases[] = {{"yes", true}, {"ON", true}, {"0", false}, {"tRuE", true}, {"1", true},
               {"No", false}, {"off", false}, {"FALSE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    doc.set("b", "x", c.text);
    EXPECT_EQ(doc.getboolean("b", "x"), c.want);
  }
  // The words are matched whole and untrimmed: "1 " is refused for its trailing blank, and an
  // empty text is no boolean either.
  for (const char* text : {"1 ", "", "t", "None", "2"}) {
    SCOPED_TRACE(text);
    doc.set("b", "x", text);
    EXPECT_THROW_MSG(doc.getboolean("b", "x"), InvalidSettingError, std::string("Not a boolean: ") + text);
  }
}

TEST(IniWriter, WritesInOrderOfCreationAndSetting) {
  IniDocument doc;
  doc.add_section("v");
  doc.set("v", "MixedCase", "x");
  doc.set("v", "b", "");
  doc.add_section("w");
  doc.set("w", "k", "  lead");
  doc.set("v", "mixedcase", "y");  // keeps its place
  // An empty value leaves the blank after "=" at the end of its line. The value of k brings two
  // blanks of its own, which makes three after the "=".
  EXPECT_EQ(doc.write(), "[v]\nmixedcase = y\nb = \n\n[w]\nk =   lead\n\n");
  EXPECT_EQ(IniDocument::parse(doc.write()).get("w", "k"), "lead");  // leading blanks do not survive
  EXPECT_THROW_MSG(doc.set("x", "k", "v"), MissingOptionError, "No section [x]");
  EXPECT_THROW_MSG(doc.add_section("v"), IniFormatError, "Section [v] exists already");
  EXPECT_THROW_MSG(doc.add_section("DEFAULT"), IniFormatError, "Section DEFAULT cannot be added");
}

TEST(IniWriter, ContinuesMultiLineValuesAndReadsThemBack) {
  IniDocument doc;
  doc.add_section("project");
  doc.set("project", "colophontext", "a\n  b\r\nc\n\nd");
  // The carriage return after b is dropped on writing, while the two blanks before b stay behind
  // the added tab. Reading strips the whole indent, so b comes back without them.
  EXPECT_EQ(doc.write(), "[project]\ncolophontext = a\n\t  b\n\tc\n\t\n\td\n\n");
  EXPECT_EQ(IniDocument::parse(doc.write()).get("project", "colophontext"), "a\nb\nc\n\nd");
}

// Lines of a value that look like comments ("#", ";") are written so that
// they read back: a backslash before them, and one more before a line that
// already begins with backslashes and such a character.
TEST(IniWriter, LinesOfAValueThatLookLikeCommentsReadBack) {
  // An empty read means that the value comes back unchanged. In the third row \#b gains one
  // backslash and \\;c goes from two to three, while \p x is left alone because no comment
  // character follows its backslash.
  const struct {
    std::string value, written, read;
  } cases[] = {
      {"Printed by\n# the society\n; 2024", "Printed by\n\t\\# the society\n\t\\; 2024", ""},
      {"a\n  #b", "a\n\t  \\#b", "a\n#b"},  // leading blanks of a line never survive
      {"a\n\\#b\n\\\\;c\n\\p x", "a\n\t\\\\#b\n\t\\\\\\;c\n\t\\p x", ""},  // escapes of escapes; a marker stays
      {"# first line", "# first line", ""},  // the option line holds no comment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    IniDocument doc;
    doc.add_section("project");
    doc.set("project", "colophontext", c.value);
    EXPECT_EQ(doc.write(), "[project]\ncolophontext = " + c.written + "\n\n");
    EXPECT_EQ(IniDocument::parse(doc.write()).get("project", "colophontext"), c.read.empty() ? c.value : c.read);
  }
  // A hand-written comment inside a value is still skipped.
  EXPECT_EQ(IniDocument::parse("[p]\nx = a\n  # note\n  b\n").get("p", "x"), "a\nb");
}

TEST(IniWriter, RoundTripsAParsedDocument) {
  // The indented [z] continues the empty value of y and opens no section, which is why "b c" is
  // the sole section left once a is removed.
  const char* text = "[a]\nx = 1\n  2\n\n[b c]\ny:\n [z]\n\n# c\n";
  auto doc = IniDocument::parse(text);
  EXPECT_EQ(IniDocument::parse(doc.write()), doc);
  EXPECT_EQ(doc.remove_section("a"), true);
  EXPECT_EQ(doc.sections(), std::vector<std::string>{"b c"});
}

TEST(IniWriter, TextOfSettingValues) {
  const struct {
    SettingValue v;
    const char* want;
  } cases[] = {
      {true, "true"},
      {false, "false"},
      {SettingValue(), "None"},
      {"12.5", "12.5"},
      {3, "3"},
      {SettingList{"${prjdir}/a.pdf", "b.pdf"}, "${prjdir}/a.pdf\nb.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(iniText(c.v), c.want);
  }
  FontRef font("TeX Gyre Termes", "Italic");
  EXPECT_EQ(iniText(font), font.asConfig());
  // The exact spelling matters: "None" is no value, while "none" and the empty text are ordinary
  // texts.
  EXPECT_TRUE(fromIniText("None").isNone());
  EXPECT_EQ(fromIniText("none"), SettingValue("none"));
  EXPECT_EQ(fromIniText(""), SettingValue(""));
}

TEST(IniWriter, TakesTheProjectTreesOfTheUserSettings) {
  // The trees replace the old content of [projectdirs]: /old goes, and the folders are numbered
  // from 1 in list order. The [init] section stays as it was.
  IniDocument user = IniDocument::parse("[init]\nproject = WEB\n[projectdirs]\n/old = 1\n");
  ProjectList trees;
  trees.treedirs = {"/a", "/b"};
  trees.addToConfig(user);
  EXPECT_EQ(user.write(), "[init]\nproject = WEB\n\n[projectdirs]\n1 = /a\n2 = /b\n\n");
}

TEST(Ini, ReadsAndWritesFiles) {
  testsupport::TempDir dir;
  // The literal is split before "1" because a hex escape takes in all hex digits that follow:
  // \xff1 would be a single escape, too large for a char.
  testsupport::writeFile(dir / "bad.cfg", "[a]\nk = v\xff" "1\n");  // a byte that does not decode is dropped
  auto doc = IniDocument::read(dir / "bad.cfg");
  EXPECT_EQ(doc.get("a", "k"), "v1");
  doc.writeFile(dir / "out.cfg");
  EXPECT_EQ(testsupport::readFile(dir / "out.cfg"), "[a]\nk = v1\n\n");
  // Written aside and renamed: no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
  EXPECT_THROW_MSG(IniDocument::read(dir / "none.cfg"), MissingFileError,
                   "No such file or folder: '" + (dir / "none.cfg").string() + "'");
  // Missing parent folders are not created: the folder "no" does not exist, and the system's
  // reason ends the message.
  EXPECT_THROW_MSG(doc.writeFile(dir / "no" / "x.cfg"), FileAccessError,
                   "Cannot write '" + (dir / "no" / "x.cfg").string() + "': No such file or directory");
  testsupport::writeFile(dir / "dup.cfg", "[a]\n[a]\n");
  EXPECT_THROW_MSG(IniDocument::read(dir / "dup.cfg"), IniFormatError,
                   (dir / "dup.cfg").string() + ", line 2: section [a] occurs twice");
}

}  // namespace
}  // namespace vellumix
