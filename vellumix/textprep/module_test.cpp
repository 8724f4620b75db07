/*
 * Builds modules from fixture files or short inline texts, expands them against a small project
 * and compares the resulting USFM, picture list, logged messages and error texts. Every test makes
 * its own Project, because expansion changes the module's document and may add to the job's
 * errors. The fake job and picture list stand in for the print job and the configuration, so a
 * test can set one answer and watch its effect. Most expected texts are whole documents, which
 * also catches paragraphs that should have gone or stayed.
 */
#include "vellumix/textprep/module.h"

#include <gtest/gtest.h>

#include <map>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

fs::path fixtures() { return testsupport::fixturesDir() / "modules"; }

// The job settings and the view model's answers, as a print job gives them.
class FakeJob : public ModuleJob {
 public:
  explicit FakeJob(const LumoraSettings* host) : host_(host) {}
  // A non-empty value keeps a kind, so by default cross-references, footnotes and section heads
  // all stay. The transparent comparator lets setting() look up a string_view directly.
  std::map<std::string, std::string, std::less<>> settings{
      {"notes/includexrefs", "true"}, {"notes/includefootnotes", "true"}, {"document/sectionheads", "true"}};
  bool twoColumns = false;
  std::vector<std::string> errors;

  std::optional<std::string> setting(std::string_view key) const override {
    auto it = settings.find(key);
    return it == settings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool doubleColumn() const override { return twoColumns; }
  markweft::EnvPtr refEnv() const override { return host_ ? host_->getRefEnvironment() : nullptr; }
  const LumoraSettings* hostSettings() const override { return host_; }
  void changeError(const std::string& message) override { errors.push_back(message); }

 private:
  const LumoraSettings* host_;
};

// A picture list that keeps (anchor, source, columns).
class FakePictures : public ModulePictures {
 public:
  struct Pic {
    std::string anchor, src;
    int columns;
  };
  std::vector<Pic> pics;
  std::optional<std::string> getAnchor(const std::string& src, const std::string& prefix) const override {
    for (const auto& p : pics)
      if (p.src == src && p.anchor.starts_with(prefix)) return p.anchor;
    return std::nullopt;
  }
  std::string emptyAnchor(const std::string& prefix) const override {
    // Takes the lowest free number: with 000 and 002 in use it returns 001.
    for (int n = 0;; ++n) {
      std::string num = std::to_string(n);
      std::string anchor = prefix + " " + std::string(3 - num.size(), '0') + num;
      if (!getAnchor("", anchor) && std::none_of(pics.begin(), pics.end(), [&](auto& p) { return p.anchor == anchor; }))
        return anchor;
    }
  }
  void add_from_fig(const markweft::ParentElement&, const std::string& anchor, const std::string& src,
                    int columns) override {
    pics.push_back({anchor, src, columns});
  }
};

// The project, its book cache and settings.
struct Project {
  // The order of the members matters: host is built from dir, the book lookup uses both, and job
  // points at host. The lookup holds this object's address, so a Project is used where it was made
  // and not moved.
  fs::path dir = fixtures() / "MODP";
  LumoraSettings host{dir};
  UsfmCollection books{[this](const std::string& bk) -> std::optional<fs::path> {
                         fs::path f = dir / host.getBookFilename(bk);
                         return fs::exists(f) ? std::optional<fs::path>(f) : std::nullopt;
                       },
                       dir, Sheets()};
  FakeJob job{&host};
};

// The module's USFM after the \id line (and the blank line the writer puts
// after it), one paragraph a line.
std::string expanded(const Module& m) {
  std::string out = m.doc->asUsfm();
  out = out.substr(out.find('\n') + 1);
  return out.starts_with('\n') ? out.substr(1) : out;
}

Module fromText(Project& p, const std::string& text, ModuleJob* job) {
  return Module(fixtures() / "inline.sfm", p.books, job, {.text = "\\id XXA\n" + text});
}

TEST(Module, ExpandsPassagesIncludesAndLocalisedReferences) {
  Project p;
  Module m(fixtures() / "readings.sfm", p.books, &p.job);
  // Asked before parse(), while the \ref paragraphs are still there.
  EXPECT_EQ(m.getBookRefs(), (std::set<std::string>{"JHN", "ROM"}));
  FakePictures pics;
  m.parse(&pics);
  EXPECT_EQ(expanded(m),
            "\\mt1 Readings\n"
            "\\p Read Jn 3:16 and Romans 5:8 in 1.\n"
            // \ref JHN 3:16-17; ROM 5:8 with \rep God => the Lord
            "\\c 3\n\\s1 the Lord's love\n"
            "\\p \\v 16 For the Lord so loved the world, that he gave his only Son.\\f + \\fr 3:16 \\ft Or: his one "
            "and only Son.\\f*\n"
            "\\v 17 the Lord did not send his Son to judge the world.\\x - \\xo 3:17 \\xt Rom 5:8\\x*\n"
            "\\c 5\n\\p \\v 8 But the Lord shows his own love toward us.\n"
            "\\fig The cross|size=\"col\" ref=\"5:8\" src=\"cross.jpg\"\\fig*\n"
            // The paragraph after the passages is still localised, its figure anchored.
            "\\p After The Gospel of John 3:18.\\zfiga|id=\"000\"\\*\n"
            "\\inc -\n\\inc f\n"
            // No cross-references, section heads or figures; footnotes stay.
            "\\p \\v 16 For God so loved the world, that he gave his only Son.\\f + \\fr 3:16 \\ft Or: his one and "
            "only Son.\\f*\n"
            "\\v 17 God did not send his Son to judge the world.\n"
            "\\p \\v 18 Whoever trusts God is not judged.\n"
            // part2.sfm, expanded, before its \mod paragraph.
            "\\p Part two reads Rm 5:9.\n\\p \\v 9 Much more then we will be saved.\n"
            "\\mod part2.sfm\n\\p The end.\n");
  // Only the module's own figure is listed. The one that came with the passage from Romans stays a
  // \fig, as the walk does not visit inserted content.
  ASSERT_EQ(pics.pics.size(), 1u);
  EXPECT_EQ(pics.pics[0].anchor, "MOD 000");
  EXPECT_EQ(pics.pics[0].src, "lamp.jpg");
  EXPECT_EQ(pics.pics[0].columns, 1);
}

TEST(Module, ReplacesAcrossARunOfText) {
  Project p;
  // The "..." has to cover "loved the". The heading "God's love" stays, because the rule needs the
  // whole phrase.
  auto m = fromText(p, "\\ref JHN 3:16\n\\rep For God so ... world => X\n", &p.job);
  m.parse();
  EXPECT_EQ(expanded(m),
            "\\c 3\n\\s1 God's love\n\\p \\v 16 X, that he gave his only Son.\\f + \\fr 3:16 \\ft Or: his one and "
            "only Son.\\f*\n");
}

TEST(Module, KeepsARefWithoutPassages) {
  Project p;
  // "3:16" names no book, so there is no passage and the \ref stays, yet its \rep is used up.
  auto m = fromText(p, "\\ref 3:16\n\\rep God => Lord\n\\p Text.\n", &p.job);
  m.parse();
  EXPECT_EQ(expanded(m), "\\ref 3:16\n\\p Text.\n");
}

TEST(Module, JobSettingsExcludeKinds) {
  Project p;
  p.job.settings["document/sectionheads"] = "";
  p.job.settings["notes/includexrefs"] = "";
  // Both kinds are switched off by the job, so naming them in \inc does not lift their rows.
  // Figures are not in the set, as no setting excludes them.
  auto m = fromText(p, "\\inc x s\n\\ref JHN 3:16-17\n", &p.job);
  m.parse();
  EXPECT_EQ(m.removes, (std::set<std::string>{"s", "x"}));
  EXPECT_EQ(expanded(m),
            "\\inc x s\n\\p \\v 16 For God so loved the world, that he gave his only Son.\\f + \\fr 3:16 \\ft Or: "
            "his one and only Son.\\f*\n\\v 17 God did not send his Son to judge the world.\n");
}

TEST(Module, AnchorsFiguresInThePictureList) {
  Project p;
  p.job.twoColumns = true;
  const std::string text =
      "\\p \\fig A|src=\"lamp.jpg\"\\fig* \\fig B|file=\"tree.jpg\"\\fig* \\fig C|src=\"lamp.jpg\"\\fig*\n";
  FakePictures pics;
  // The gap at 001 shows that the first free number is taken. Both lamp.jpg figures reuse the
  // existing 000, so tree.jpg is the only picture added, with the job's two columns.
  pics.pics.push_back({"MOD 000", "lamp.jpg", 1});
  pics.pics.push_back({"MOD 002", "other.jpg", 1});
  auto m = fromText(p, text, &p.job);
  m.parse(&pics);
  EXPECT_EQ(expanded(m), "\\p \\zfiga|id=\"000\"\\* \\zfiga|id=\"001\"\\* \\zfiga|id=\"000\"\\*\n");
  ASSERT_EQ(pics.pics.size(), 3u);
  EXPECT_EQ(pics.pics[2].anchor, "MOD 001");
  EXPECT_EQ(pics.pics[2].src, "tree.jpg");
  EXPECT_EQ(pics.pics[2].columns, 2);

  // Without a list nothing is shared by source: the three figures are numbered in order.
  auto counted = fromText(p, text, &p.job);  // without a picture list
  counted.parse();
  EXPECT_EQ(expanded(counted), "\\p \\zfiga|id=\"000\"\\* \\zfiga|id=\"001\"\\* \\zfiga|id=\"002\"\\*\n");
}

TEST(Module, WithoutAJob) {
  Project p;
  // The item has no host project to look it up, so only the part after its first "." is written.
  auto m = fromText(p, "\\p $a(JHN 3:16) in $(ldml.month.1).\n\\ref JHN 3:16-17\n", nullptr);
  m.parse();
  EXPECT_FALSE(m.refmode);
  // Every kind with a job setting counts as excluded; references are
  // written with book codes.
  EXPECT_EQ(expanded(m),
            "\\p JHN 3:16 in month.1.\n\\p \\v 16 For God so loved the world, that he gave his only Son.\n"
            "\\v 17 God did not send his Son to judge the world.\n");
}

TEST(Module, AppliesTheModuleChangeRules) {
  Project p;
  ChangeRules rules;
  ChangeRule rule;
  rule.pattern = std::make_shared<const markweft::Regex>("Readings");
  rule.replacement = markweft::Template("Lessons");
  rule.location = "changes.txt line 1";
  rules.push_back(std::make_shared<const ChangeRule>(rule));
  ChangeRule bad;
  bad.pattern = std::make_shared<const markweft::Regex>("s");
  // The pattern has no group 9, so this rule fails when it is applied. The failure goes to the
  // job, and the result of the first rule is kept.
  bad.replacement = markweft::Template("\\9");
  bad.location = "changes.txt line 2";
  rules.push_back(std::make_shared<const ChangeRule>(bad));
  Module m(fixtures() / "readings.sfm", p.books, &p.job, {.changes = &rules});
  EXPECT_EQ(m.doc->getroot()->child(1)->text, "Lessons");
  ASSERT_EQ(p.job.errors.size(), 1u);
  EXPECT_NE(p.job.errors[0].find("\n at changes.txt line 2"), std::string::npos) << p.job.errors[0];
}

TEST(Module, ReportsFaults) {
  Project p;
  const struct {
    std::string text;
    std::string message;
  } syntax[] = {
      {"\\p x\n\\ref - JHN 3:16\n", "Bad - in - JHN 3:16 (- JHN 3:16) at ref at line 3 char 1"},
      {"\\ref JHN 3:16\n\\rep (God => x\n", "missing ), unterminated subpattern at position 2 at rep at line 3 char 1"},
  };
  for (const auto& c : syntax) {
    SCOPED_TRACE(c.text);
    auto m = fromText(p, c.text, &p.job);
    EXPECT_THROW_MSG(m.parse(), SyntaxError, c.message);
  }
  auto missing = fromText(p, "\\p x\n\\ref GEN 1:1\n", &p.job);
  EXPECT_THROW_MSG(missing.parse(), InvalidValueError, "Missing book GEN at line 3 char 1");
  // The book exists but lacks the chapter; the message from the book is extended with the marker
  // and its place in the module.
  auto nochapter = fromText(p, "\\p x\n\\ref JHN 5:1\n", &p.job);
  EXPECT_THROW_MSG(nochapter.parse(), InvalidValueError,
                   "Chapter reference The Gospel of John 5:1 out of range at ref at line 3 char 1");
}

TEST(Module, StopsAtACycleOfInclusions) {
  Project p;
  Module m(fixtures() / "loop-a.sfm", p.books, &p.job);
  // The place is that of the \mod in loop-b.sfm, the one that closes the circle; the names run
  // from the outermost module inwards.
  EXPECT_THROW_MSG(m.parse(), InvalidValueError,
                   "Cycle of module inclusions: loop-a.sfm > loop-b.sfm > loop-a.sfm at line 3 char 1");
}

TEST(Module, AnIncludedModuleThatCannotBeReadIsAnError) {
  Project p;
  // The system may refuse even to resolve such a name, so this covers the fallback to a merely
  // normalised path; reading the file must then fail with the library's own Error.
  const std::string tooLong(300, 'a');  // longer than a file name may be
  for (const std::string& name : {std::string("absent.sfm"), tooLong + ".sfm"}) {
    SCOPED_TRACE(name.substr(0, 20));
    auto m = fromText(p, "\\mod " + name + "\n", &p.job);
    EXPECT_THROW(m.parse(), Error);
  }
}

TEST(Module, BookRefsPassOverWhatCannotBeRead) {
  Project p;
  // The first paragraph cannot be read and adds no book, so JHN comes from the second one. Exactly
  // one message shows that the good paragraph logs nothing.
  auto m = fromText(p, "\\ref - JHN\n\\refnp ROM 5:8; JHN 3:16\n", &p.job);
  testsupport::LogCapture log;
  EXPECT_EQ(m.getBookRefs(), (std::set<std::string>{"JHN", "ROM"}));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("Cannot read the reference '- JHN': Bad - in - JHN")) << log.messages()[0];
}

TEST(Module, WritesItsUsfm) {
  Project p;
  TempDir dir;
  auto m = fromText(p, "\\p $s(ROM 5:8)\n", &p.job);
  m.parse();
  m.outUsfm(dir / "out.sfm");
  // The \id line given by fromText is written too, followed by the writer's blank line.
  EXPECT_EQ(testsupport::readFile(dir / "out.sfm"), "\\id XXA\n\n\\p Romans 5:8\n");
}

}  // namespace
}  // namespace vellumix
