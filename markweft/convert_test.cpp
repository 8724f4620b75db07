/*
 * Exercises the converter end to end by calling convertMain in-process with string streams in
 * place of the console. Each test writes its books into a temporary directory, passes a command
 * line through the run helper, and checks the exit status, the two output texts and the files left
 * on disk. Messages are mostly compared in full, so changing the wording in the converter means
 * changing it here. The cases go from plain reading and naming of outputs through failures,
 * cutting by reference, standard streams and hooks to the validating parser and parallel
 * conversion.
 */
#include "markweft/convert.h"

#include <filesystem>
#include <map>
#include <tuple>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/testsupport.h"

using namespace markweft;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Chapter 1 holds two verses, so GEN 1:2 can be cut out while GEN 1:3 is out of range. Tests
// search for the words First and Second, so these must stay distinct.
const std::string kGen = "\\id GEN\n\\c 1\n\\s1 Heading\n\\p \\v 1 First.\n\\v 2 Second.\n\\c 2\n\\p \\v 1 Later.\n";
// The capital matters: a case-sensitive search for "Names." finds verse 1 only, because verse 2
// has "names." in lower case.
const std::string kExo = "\\id EXO\n\\c 1\n\\p \\v 1 Names.\n\\v 2 More names.\n";

// Output and error are kept apart so that a test can prove which of the two a progress line or a
// message went to.
struct Run {
  int status;
  std::string out, err;
};

// ConsoleStreams holds references, so the three local streams must outlive the call; their text is
// copied out only after convertMain has returned.
Run run(const std::vector<std::string>& args, const std::string& input = {}, const ConvertCliHook& cli = nullptr,
        const ConvertUsxHook& usx = nullptr) {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = convertMain(args, cli, usx, ConsoleStreams{in, out, err});
  return {status, out.str(), err.str()};
}

// GoogleTest builds a new fixture object for every test, so each one gets its own directory and
// cannot see files another test wrote.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exactly two files are laid down here; WithoutOutputItOnlyReads counts on that number to show
    // that nothing was written.
    writeFile(dir / "GEN.usfm", kGen);
    writeFile(dir / "EXO.usfm", kExo);
  }
  std::string p(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
};

}  // namespace

TEST_F(Convert, WithoutOutputItOnlyReads) {
  auto r = run({p("GEN.usfm")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, p("GEN.usfm") + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(Convert, OutputFormatNamesTheFileBesideTheInput) {
  auto r = run({"-F", "usx", p("GEN.usfm")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, p("GEN.usfm") + " -> " + p("GEN.usx") + "\n");
  EXPECT_TRUE(testsupport::readFile(dir / "GEN.usx").starts_with("<?xml"));

  // An explicit -o wins over the name derived from the input, and -q removes the progress line
  // that the first run printed.
  r = run({"-q", "-F", "usj", "-o", p("out.json"), p("GEN.usfm")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(dir / "out.json"));
}

TEST_F(Convert, FailuresEndWithAMessageAndStatusOne) {
  writeFile(dir / "bad.xml", "<usx><para></usx>");
  writeFile(dir / "bad.json", "{\"type\":");
  const struct {
    std::vector<std::string> args;
    // Only the beginning of standard error is compared, so a case may leave off a tail, as the bad
    // reference list does after its colon.
    std::string err;
  } cases[] = {
      {{p("nomatch*.usfm")}, "No files found in ['" + p("nomatch*.usfm") + "']\n"},
      {{"-o", p("one.usx"), p("GEN.usfm"), p("EXO.usfm")}, "Cannot write 2 inputs into one file: " + p("one.usx") + "\n"},
      {{"-o", "-", p("GEN.usfm")}, "Writing to standard output needs an output format (-F)\n"},
      {{"-F", "usfm3.0", "-o", p(""), p("GEN.usfm")}, "invalid output format usfm3.0 in " + p("") + "\n"},
      {{"-F", "usx", p("bad.xml")},  // the file is named once
       p("bad.xml") + ": mismatched tag: line 1, column 13\nUnable to read in ['" + p("bad.xml") + "']\n"},
      {{"-F", "usx", p("bad.json")},
       p("bad.json") + ": [json.exception.parse_error.101] parse error at line 1, column 9: syntax error while "
                       "parsing value - unexpected end of input; expected '[', '{', or a literal\nUnable to read in ['" +
           p("bad.json") + "']\n"},
      {{"-R", "GEN 1:3", p("GEN.usfm")}, p("GEN.usfm") + ": Reference verse GEN 1:3 out of range\n"},
      {{"-F", "usx", "-o", p("no/such/dir/x.usx"), p("GEN.usfm")},
       "Cannot write " + p("no/such/dir/x.usx") + " from " + p("GEN.usfm") +
           ": Cannot write '" + p("no/such/dir/x.usx") + "': No such file or directory\n"},
      {{"-F", "usfm", p("GEN.usfm")},
       "Will not write over the input " + p("GEN.usfm") + "; name another output with -o\n"},
      {{"-R", "GEN 1:x", p("GEN.usfm")}, "Bad reference list 'GEN 1:x': "},
      {{"-x", p("none.ext"), p("GEN.usfm")}, "No such markers file: " + p("none.ext") + "\n"},
  };
  // Every case must give status 1; the trace adds the failing argument list to the report, since
  // all cases share the same checks.
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  // The case with -F usfm and no -o derives GEN.usfm itself as its output, so this shows that the
  // refusal came before the file was touched.
  EXPECT_EQ(testsupport::readFile(dir / "GEN.usfm"), kGen);  // never written over
  EXPECT_EQ(run({"--bogus", p("GEN.usfm")}).status, 2);
}

TEST_F(Convert, OneInputMissingAmongSeveralStillFails) {
  fs::create_directory(dir / "out");
  // A missing input does not stop the others: GEN is still converted, and the status alone tells
  // the caller that the run was incomplete.
  auto r = run({"-F", "usx", "-o", p("out"), p("GEN.usfm"), p("missing.usfm")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No files found in ['" + p("missing.usfm") + "']\n");
  EXPECT_TRUE(fs::exists(dir / "out" / "GEN.usx"));
}

TEST_F(Convert, ReferencesCutEachBookToItsOwnPassages) {
  fs::create_directory(dir / "out");
  // One reference list serves both inputs. Each book takes just the passages that name it, so GEN
  // keeps verse 2 and EXO keeps verse 1.
  auto r = run({"-q", "-R", "GEN 1:2; EXO 1:1", "-F", "usfm", "-o", p("out"), p("GEN.usfm"), p("EXO.usfm")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto gen = testsupport::readFile(dir / "out" / "GEN.usfm");
  auto exo = testsupport::readFile(dir / "out" / "EXO.usfm");
  EXPECT_NE(gen.find("Second."), std::string::npos);
  EXPECT_EQ(gen.find("First."), std::string::npos);
  EXPECT_EQ(gen.find("Names"), std::string::npos);
  EXPECT_NE(exo.find("Names."), std::string::npos);
  EXPECT_EQ(exo.find("More names"), std::string::npos);
}

TEST_F(Convert, StandardInputToStandardOutput) {
  auto r = run({"-I", "usfm", "-F", "usfm", "-v", "3.1", "-"}, kGen);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\\id GEN\n")) << r.out;
  EXPECT_NE(r.out.find("\n\\usfm 3.1\n"), std::string::npos) << r.out;
  // Here standard output carries the book, so the progress line moves to standard error; mixing
  // the two would corrupt the converted text.
  EXPECT_EQ(r.err, "- -> -\n");  // progress stays out of the data
}

TEST_F(Convert, EachInputIsReadInItsOwnFormat) {
  fs::create_directory(dir / "out");
  ASSERT_EQ(run({"-q", "-F", "usx", "-o", p("EXO.xml"), p("EXO.usfm")}).status, 0);
  // No -I is given, so the USFM and the XML input must each be recognised separately within a
  // single run.
  auto r = run({"-q", "-F", "usj", "-o", p("out"), p("GEN.usfm"), p("EXO.xml")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (auto name : {"GEN.json", "EXO.json"}) {
    SCOPED_TRACE(name);
    auto usj = nlohmann::ordered_json::parse(testsupport::readFile(dir / "out" / name));
    ASSERT_TRUE(usj["content"].is_array());
    EXPECT_EQ(usj["content"][0]["type"], "book");  // a book, not the XML as text
  }
  EXPECT_NE(testsupport::readFile(dir / "out" / "EXO.json").find("More names."), std::string::npos);
}

TEST_F(Convert, AnUnusableVersionIsRefusedOnce) {
  auto r = run({"-v", "abc", "-F", "usfm", "-o", p("out.usfm"), p("GEN.usfm")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Unusable USFM version 'abc' for -v: give numbers such as 3.1\n");
  EXPECT_FALSE(fs::exists(dir / "out.usfm"));
  r = run({"-q", "-v", "3.0", "-F", "usx", "-o", "-", p("GEN.usfm")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<usx version=\"3.0\">"), std::string::npos) << r.out;
}

TEST_F(Convert, AMissingFirstVerseStartsAtTheNextOne) {
  writeFile(dir / "GAP.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 One.\n\\v 3 Three.\n\\v 4 Four.\n");
  // Verse 2 is absent, so the range 2-3 begins at verse 3 and ends there. The exact comparison
  // below also proves that verses 1 and 4 are left out.
  auto r = run({"-q", "-R", "GEN 1:2-3", "-F", "usfm", "-v", "3.1", "-o", "-", p("GAP.usfm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\\id GEN\n\n\\usfm 3.1\n\\vid|GEN 1:3\\*\n\\p \\v 3 Three.\n");
  // Nothing of a single missing verse is there: a failure, not an empty book.
  r = run({"-q", "-R", "GEN 1:2", "-F", "usfm", "-o", p("none.usfm"), p("GAP.usfm")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, p("GAP.usfm") + ": Reference verse GEN 1:2 out of range\n");
  EXPECT_FALSE(fs::exists(dir / "none.usfm"));
}

TEST_F(Convert, StandardInputIsDescribedInTheHelp) {
  auto r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("A lone - reads standard input (give its format with -I); without -o, or\n"
                       "with -o -, its output goes to standard output"),
            std::string::npos)
      << r.out;
  // Without -F there is no output format: the book is only read.
  r = run({"-I", "usfm", "-"}, kGen);
  EXPECT_EQ(r.status, 0) << r.err;
  // Without data going to standard output, the progress line for the input stays there, unlike in
  // StandardInputToStandardOutput.
  EXPECT_EQ(r.out, "-\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Convert, MarkupProblemsAreReportedWithoutFailing) {
  writeFile(dir / "odd.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 text \\nd* more\n");
  auto r = run({p("odd.usfm")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("GEN 1:1 (3:19): Closing 'nd' with no corresponding opening\n")) << r.err;
  EXPECT_EQ(run({"-q", p("odd.usfm")}).err, "");
}

TEST_F(Convert, HooksSeeTheOptionsAndEachDocument) {
  std::vector<std::string> seen;
  // The name "mine" given here is the key that the document hook later passes to flag, so the two
  // must match.
  auto cli = [](ArgumentParser& ap) { ap.addOption({"--mine"}, ArgumentParser::Action::StoreTrue, "mine"); };
  auto usx = [&seen](USX& doc, const ParsedArgs& a) {
    seen.push_back(doc.book().value_or("") + (a.flag("mine") ? "+" : ""));
    // The changed code turns up in the written file, which proves that the hook runs before
    // writing and that its edits are kept.
    doc.setBook("LEV");
  };
  auto r = run({"--mine", "-F", "usx", "-o", p("x.usx"), p("GEN.usfm")}, {}, cli, usx);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(seen, std::vector<std::string>{"GEN+"});
  EXPECT_NE(testsupport::readFile(dir / "x.usx").find("code=\"LEV\""), std::string::npos);
}

TEST_F(Convert, ValidatingParserAndGrammarDrivenWriter) {
  const std::string rng = (testsupport::sourceDir() / "data/markweft/usx.rng").string();
  // Milestones of the project's own, declared beside the book.
  writeFile(dir / "markers.ext", "\\marker zaln-s\n\\category milestone\n\\marker zaln-e\n\\category milestone\n");
  writeFile(dir / "MAL.usfm",
            "\\id MAL\n\\c 1\n\\p \\v 1 \\zaln-s |x-strong=\"H4853\"\\*\\w The|x-occurrence=\"1\"\\w*\\zaln-e\\* word.\n");
  auto r = run({"-q", "-V", "-g", rng, "-F", "usx", "-o", p("MAL.xml"), p("MAL.usfm")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto xml = testsupport::readFile(dir / "MAL.xml");
  EXPECT_NE(xml.find(R"(<ms style="zaln-s" x-strong="H4853" />)"), std::string::npos) << xml;

  // There is no -F this time; the ending of the -o name is enough to choose USFM.
  r = run({"-q", "-V", "-g", rng, "-o", p("out.usfm"), p("MAL.usfm")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto usfm = testsupport::readFile(dir / "out.usfm");
  // A character style's attributes after its text, where every reader reads them.
  EXPECT_NE(usfm.find("\\v 1 \\zaln-s| x-strong=\"H4853\"\\*\\w The|x-occurrence=\"1\"\\w*\\zaln-e\\* word."),
            std::string::npos)
      << usfm;
  // Reading the written USFM back closes the circle: the attribute must still belong to the
  // character style and not have become text.
  r = run({"-q", "-V", "-g", rng, "-F", "usx", "-o", p("again.xml"), p("out.usfm")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(testsupport::readFile(dir / "again.xml").find(R"(<char style="w" x-occurrence="1">The</char>)"),
            std::string::npos);

  // There is no \c before the paragraph, which the grammar requires, so the validating parser
  // rejects the book and it counts as unread.
  writeFile(dir / "bad.usfm", "\\id GEN\n\\p text\n");
  r = run({"-V", "-g", rng, "-F", "usx", "-o", p("bad.xml"), p("bad.usfm")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to parse " + p("bad.usfm") + ": line 2, column 1: expected \\c, found: \\p text\n" +
                       "Unable to read in ['" + p("bad.usfm") + "']\n");
  EXPECT_EQ(run({"-V", "-g", p("none.rng"), p("GEN.usfm")}).err, "No such grammar file: " + p("none.rng") + "\n");
}

TEST_F(Convert, BooksConvertedAtOnceMatchOneAtATime) {
  // Books of several sizes, one with markup problems, one that does not
  // decode and one that does not parse, among good ones.
  for (int i = 0; i < 12; ++i) {
    std::string book = "\\id GEN\n\\c 1\n\\p\n";
    // The sizes cycle through 1, 41, 81 and 121 verses, so that books running at once tend to
    // finish in a different order from the one they started in.
    for (int v = 1; v <= 40 * (i % 4) + 1; ++v) book.append("\\v ").append(std::to_string(v)).append(" Verse text.\n");
    writeFile(dir / (std::to_string(10 + i) + "b.usfm"), book);
  }
  writeFile(dir / "13b.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 text \\nd* more\n");
  // The byte 0xFF never occurs in valid UTF-8, so this book fails at decoding, before any markup
  // is looked at.
  writeFile(dir / "15b.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 caf\xff\n");
  writeFile(dir / "17b.usx", "<usx><para></usx>");
  fs::path out = dir / "out";
  auto convert = [&](const std::string& jobs) {
    // The directory is emptied for each run; otherwise files from an earlier round could hide an
    // output that this one failed to write.
    fs::remove_all(out);
    fs::create_directory(out);
    auto r = run({"-j", jobs, "-F", "usx", "-o", out.string(), p("*b.usfm"), p("*b.usx")});
    std::map<std::string, std::string> files;
    for (auto& f : fs::directory_iterator(out)) files[f.path().filename().string()] = testsupport::readFile(f.path());
    return std::tuple(r.status, r.out, r.err, files);
  };
  auto one = convert("1");
  EXPECT_EQ(std::get<0>(one), 1);
  // There are 13 inputs, 12 USFM and one USX. 15b.usfm and 17b.usx fail, which leaves 11; 13b.usfm
  // has a markup problem but is still written.
  EXPECT_EQ(std::get<3>(one).size(), 11u);
  EXPECT_NE(std::get<2>(one).find("Closing 'nd' with no corresponding opening"), std::string::npos);
  EXPECT_NE(std::get<2>(one).find(p("15b.usfm")), std::string::npos);
  EXPECT_NE(std::get<2>(one).find(p("17b.usx") + ": mismatched tag"), std::string::npos);
  // Status, both texts and all file contents must be equal, so messages have to come out in input
  // order whatever the number of jobs. Repeating it gives a timing-dependent difference more
  // chances to show.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(convert("4"), one);

  auto r = run({"-j", "0", p("10b.usfm")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Unusable number of books at once '0' for -j: give a whole number from 1\n");
}
