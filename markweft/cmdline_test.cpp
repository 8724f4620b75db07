#include "markweft/cmdline.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace markweft;

namespace {

ArgumentParser sample() {
  using A = ArgumentParser::Action;
  ArgumentParser p("tool");
  p.addPositional("infile", "inputs", true);
  p.addOption({"-o", "--outfile"}, A::Store, "output");
  p.addOption({"-R", "--refs"}, A::Append, "references");
  p.addOption({"-q", "--quiet"}, A::StoreTrue, "quiet");
  p.addOption({"-S", "--strict"}, A::StoreTrue, "strict");
  p.addOption({"--outformat"}, A::Store, "format");
  return p;
}

}  // namespace

TEST(Cmdline, ReadsTheUsualForms) {
  auto p = sample();
  const struct {
    std::vector<std::string> args;
    std::string outfile;
    std::vector<std::string> infiles;
  } cases[] = {
      {{"a", "-o", "x"}, "x", {"a"}},
      {{"-ox", "a", "b"}, "x", {"a", "b"}},
      {{"--outfile=x", "a"}, "x", {"a"}},
      {{"--outfi", "x", "a"}, "x", {"a"}},     // a prefix that names one option
      {{"-o", "-", "-"}, "-", {"-"}},          // "-" is a value and an argument
      {{"-o", "y", "a", "-o", "x"}, "x", {"a"}},  // the last value counts
      {{"-o", "x", "--", "-q"}, "x", {"-q"}},  // after "--" nothing is an option
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto a = p.parse(c.args);
    EXPECT_EQ(a.get("outfile"), c.outfile);
    EXPECT_EQ(a.list("infile"), c.infiles);
  }
  auto a = p.parse({"-qS", "-R", "GEN 1", "--refs", "EXO 2", "a"});
  EXPECT_TRUE(a.flag("quiet"));
  EXPECT_TRUE(a.flag("strict"));
  EXPECT_EQ(a.list("refs"), (std::vector<std::string>{"GEN 1", "EXO 2"}));
  EXPECT_FALSE(a.get("outformat"));
  EXPECT_TRUE(p.parse({"-h"}).help);
}

TEST(Cmdline, RejectsWhatDoesNotFit) {
  auto p = sample();
  const struct {
    std::vector<std::string> args;
    std::string msg;
  } cases[] = {
      {{}, "the following arguments are required: infile"},
      {{"a", "-o"}, "argument -o/--outfile: expected one argument"},
      {{"a", "-z"}, "unrecognized arguments: -z"},
      {{"a", "--out", "x"}, "ambiguous option: --out"},
      {{"a", "--quiet=1"}, "argument -q/--quiet: ignored explicit argument '1'"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_THROW_MSG(p.parse(c.args), ArgumentError, c.msg);
  }
}

TEST(Cmdline, HelpAndListForm) {
  auto h = sample().help();
  EXPECT_NE(h.find("  -o OUTFILE, --outfile OUTFILE\n                        output\n"), std::string::npos);
  EXPECT_NE(h.find("  -q, --quiet           quiet\n"), std::string::npos);
  EXPECT_EQ(listRepr({"a.usfm", "it's"}), "['a.usfm', \"it's\"]");
  EXPECT_EQ(listRepr({}), "[]");
}
