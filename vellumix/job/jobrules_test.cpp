#include "vellumix/job/jobrules.h"

#include <gtest/gtest.h>

#include "fixtures/openproject.h"
#include "support/booktesting.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/xrefs.h"

namespace {

using vellumix::ChangeRun;
using vellumix::TexModel;

// A job model without a view: the switches a plain job has, as the key map
// stores them ("%" where a switch is inverted).
class Job {
 public:
  Job() {
    for (const char* k : {"document/ifmainbodytext", "document/sectionheads", "document/parallelrefs",
                          "studynotes/includesidebar", "document/showxtrachapnums"})
      model.set(k, true);
    model.set("notes/includefootnotes", "%");  // footnotes included
    model.set("notes/includexrefs", "%");      // cross-references included
    model.set("studynotes/includextfn", "%");
  }
  std::string run(const std::string& bk, const std::string& text) {
    const auto& rules = vellumix::makelocalChanges(model, nullptr, bk);
    ChangeRun r(rules, text, bk);
    return r.res.value_or("<none>");
  }
  TexModel model{nullptr, nullptr};
};

TEST(JobRules, Examples) {
  const struct {
    std::vector<std::pair<std::string, vellumix::SettingValue>> settings;
    std::string bk, in, want;
  } cases[] = {
      {{}, "GEN", "\\c 1\n\\v 3\\p text\n", "\\c 1\n\\v 3 \\p text\n"},  // a blank after a verse number
      // Footnotes included, cross-references not: the cross-reference goes,
      // and a footnote without text goes either way.
      {{{"notes/includexrefs", ""}},
       "GEN",
       "\\v 1 A\\x - \\xo 1:2 \\xt Gen 1:1\\x* b\\f + \\fr 1:2 \\ft note\\f* c\\f + \\fr 1:2 \\f* d\n",
       "\\v 1 A b\\f + \\fr 1:2\u00A0\\ft note\\f* c d\n"},
      // Chapter labels for PSA only.
      {{{"document/ifchaplabels", "%"}, {"document/clabel", "Psalm"}, {"document/clabelbooks", "PSA"}},
       "PSA",
       "\\c 1\n\\v 1 a\n\\c 2\n",
       "\\cl Psalm\n\\c 1\n\\v 1 a\n\\cl Psalm\n\\c 2\n"},
      {{{"document/ifchaplabels", "%"}, {"document/clabel", "Psalm"}, {"document/clabelbooks", "PSA"}},
       "GEN",
       "\\c 1\n",
       "\\c 1\n"},
      // No label set (none, or empty): no label line, never the word "None".
      {{{"document/ifchaplabels", "%"}, {"document/clabel", vellumix::SettingValue()}},
       "GEN",
       "\\c 1\n",
       "\\c 1\n"},
      {{{"document/ifchaplabels", "%"}, {"document/clabel", ""}, {"document/clabelbooks", vellumix::SettingValue()}},
       "GEN",
       "\\c 1\n",
       "\\c 1\n"},
      // A label is text, not a template.
      {{{"document/ifchaplabels", "%"}, {"document/clabel", "Ps\\1 $0"}},
       "GEN",
       "\\c 1\n",
       "\\cl Ps\\1 \\dollar 0\n\\c 1\n"},
      // Figures: in a scripture book every figure goes; in FRT one without an anchor goes.
      {{}, "GEN", "\\p a \\fig cap|src=\"x.jpg\" size=\"col\"\\fig* b\n", "\\p a b\n"},
      // (also one whose caption holds character markup with attributes)
      {{},
       "GEN",
       "\\p a \\fig The \\w river|lemma=\"x\"\\w* at dawn|src=\"x.jpg\"\\fig* b \\w c\\w*\n",
       "\\p a b \\w c\\w*\n"},
      {{{"document/ifinclfigs", true}}, "FRT", "\\p a \\fig cap|src=\"x.jpg\"\\fig* b\n", "\\p a b\n"},
      // Hebrew tagging in a Latin-script project.
      {{{"project/autotaghebgrk", true}},
       "GEN",
       "\\p word \u05E9\u05DC\u05D5\u05DD\n",
       "\\p word \\+wh \u05E9\u05DC\u05D5\u05DD\\+wh*\n"},
      {{{"project/autotaghebgrk", true}},
       "GEN",
       "\\p \\wh a \u05E9\u05DC\u05D5\u05DD\\wh*\n",
       "\\p \\wh a \u05E9\u05DC\u05D5\u05DD\\wh*\n"},
      {{{"project/autotaghebgrk", true}, {"document/script", ":script=hebr"}},
       "GEN",
       "\\p a \u05E9\u05DC\u05D5\u05DD b \u03BB\u03CC\u03B3\u03BF\u03C2\n",
       "\\p a \u05E9\u05DC\u05D5\u05DD b \\+wg \u03BB\u03CC\u03B3\u03BF\u03C2\\+wg*\n"},
      // TeX's special characters.
      {{}, "GEN", "\\p 50% & 20*", "\\p 50\\percent\\space \\ampersand\\space 20\\asterisk "},
      {{}, "GEN", "\\p 5*\n", "\\p 5\\asterisk\\space\n"},  // the blank taken may be a line end
      {{}, "GEN", "\\p a\\f + \\ft 5%\\f*\n", "\\p a\\f + \\ft 5%\\f*\n"},  // inside a note text
      // A contents line the automatic table does not use.
      {{{"document/toc", true}, {"document/multibook", true}, {"document/usetoc1", true},
        {"document/usetoc2", "false"}, {"document/usetoc3", true}},
       "GEN",
       "\\id GEN\n\\toc1 Genesis\n\\toc2 Gen\n\\toc3 Gn\n",
       "\\id GEN\n\\toc1 Genesis\n\\toc3 Gn\n"},
      // None chosen: the first title column still makes the table.
      {{{"document/toc", true}, {"document/multibook", true}},
       "GEN",
       "\\id GEN\n\\toc1 Genesis\n\\toc2 Gen\n\\toc3 Gn\n",
       "\\id GEN\n\\toc1 Genesis\n"},
      // Ties in note texts only.
      {{}, "GEN", "\\p 1 Kings\n", "\\p 1 Kings\n"},
      {{}, "GEN", "\\p a\\f + \\ft see 1 Kings\\f*\n", "\\p a\\f + \\ft see 1\u00A0Kings\\f*\n"},
      {{}, "GEN", "\\p a\\f + \\ft see Gen 1:2\\f*\n", "\\p a\\f + \\ft see Gen\u00A01:2\\f*\n"},
      // Blank lines before \id; blank runs.
      {{}, "GEN", "\n\n\\id GEN\n\\p a  b\n", "\\id GEN\n\\p a b\n"},
      // Sidebars and section heads when they are off.
      {{{"studynotes/includesidebar", false}, {"document/sectionheads", false}},
       "GEN",
       "\\s1 Head\n\\esb \\p x\\esbe\n\\p a\n",
       "\n\n\\p a\n"},
      // Slices: the word is literal text.
      {{{"slice/ref", "GEN 1:2"}, {"slice/word", "(the"}, {"slice/marker", "p"}, {"slice/length", 1}},
       "GEN",
       "\\mt1 Genesis\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b (the c\n\\c 2\n\\v 1 d\n",
       "\\vid|bkid=\"GEN\" chapter=\"1\" verse=\"2\"\\*\n\\p (the c\n"},
      {{{"slice/ref", "GEN 2"}, {"slice/length", 1}},
       "GEN",
       "\\mt1 Genesis\n\\c 1\n\\v 1 a\n\\c 2\n\\v 1 b\n\\c 3\n\\v 1 c\n",
       "\\c 2\n\\v 1 b\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Job job;
    for (const auto& [k, v] : c.settings) job.model.set(k, v);
    EXPECT_EQ(job.run(c.bk, c.in), c.want);
  }
}

TEST(JobRules, PeripheralFiguresBecomeAnchorsFromThePictureList) {
  std::ostringstream out;
  auto view = fixtures::makeModel(out, vellumix::withEditors());
  auto pics = std::make_unique<vellumix::Piclist>(view.get());
  pics->read_piclist_text("FRT 1.2 cap|src=\"x.jpg\"\nGEN 1.1 cap|src=\"y.jpg\"\n");
  view->picinfos = std::move(pics);
  Job job;
  job.model.set("document/ifinclfigs", true);
  ChangeRun r(vellumix::makelocalChanges(job.model, view.get(), "FRT"),
              std::string("\\p a \\fig c|src=\"x.jpg\"\\fig* b \\fig d|src=\"y.jpg\"\\fig*\n"), std::string("FRT"));
  EXPECT_EQ(*r.res, "\\p a \\zfiga|1.2\\* b \n");  // the second has no FRT anchor
}

// A picture anchor written with attributes (a map book, a module) reaches
// the macro package as its place alone.
TEST(JobRules, AnchorMilestonesWithAttributesGiveTheirPlace) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"\\pb\n\\zfiga |id=\"map01\" rem=\"The land\"\\*\n", "\\pb\n\\zfiga|map01\\*\n"},
      {"\\pb\n\\zfiga |id=\"map02\" rem=\"The \\\"Great\\\" Sea \\\\ a\\|b\"\\*\n", "\\pb\n\\zfiga|map02\\*\n"},
      {"\\p \\zfiga|id=\"000\"\\* a\n", "\\p \\zfiga|000\\* a\n"},
      {"\\p \\zfiga|1.2\\* a\n", "\\p \\zfiga|1.2\\* a\n"},  // the place alone already
  };
  for (const auto& c : cases) {
    Job job;
    job.model.set("document/ifinclfigs", true);
    EXPECT_EQ(job.run("XXM", c.in), c.want) << c.in;
  }
}

TEST(JobRules, TableSpansAreRecordedWhenTheRulesRun) {
  Job job;
  EXPECT_EQ(job.run("GEN", "\\tr \\tc1-3 text\n"), "\\tr \\tc1-3 text\n");
  EXPECT_EQ(job.model.tablespans, (std::set<vellumix::TableSpan>{{"tc", "", "1", "3"}}));
}

TEST(JobRules, WholeNumberSettings) {
  Job job;
  job.model.set("document/preventorphans", true);
  job.model.set("texpert/maxorphanlength", "many");
  EXPECT_THROW(vellumix::makelocalChanges(job.model, nullptr, "GEN"), vellumix::JobSettingError);
  job.model.set("texpert/maxorphanlength", " 6 ");
  EXPECT_NO_THROW(vellumix::makelocalChanges(job.model, nullptr, "GEN"));
  job.model.set("slice/ref", "not a reference");  // adds nothing, fails nothing
  EXPECT_EQ(job.run("GEN", "\\c 1\n\\v 1 a\n"), "\\c 1\n\\v 1 a\n");
}

TEST(JobRules, SnippetEntriesSetTheirKeysAndAddRules) {
  Job job;
  vellumix::LocalChangesOptions opts;
  opts.snippets.push_back({"snippets/fancyintro", "c_prettyIntroOutline", nullptr, 1, [](TexModel&) {
                             return vellumix::ChangeRules{vellumix::makeChange("intro", "INTRO")};
                           }});
  job.model.set("snippets/fancyintro", true);
  ChangeRun r(vellumix::makelocalChanges(job.model, nullptr, "GEN", opts), std::string("\\p intro\n"),
              std::string("GEN"));
  EXPECT_EQ(*r.res, "\\p INTRO\n");
  ChangeRun p(vellumix::makelocalChanges(job.model, nullptr, "FRT", opts), std::string("\\p intro\n"),
              std::string("FRT"));
  EXPECT_EQ(*p.res, "\\p intro\n");  // no fancy introduction in a peripheral book
}

// ---- glossary ----

TEST(Glossary, FilterFollowsLinksToTheGivenDepth) {
  auto gen = booktesting::parse("\\id GEN\n\\c 1\n\\p\n\\v 1 \\w grace\\w* and \\w gracious|grace\\w*.\n");
  auto glo = booktesting::parse(
      "\\id GLO\n\\p \\k Grace\\k* see \\w mercy\\w*.\n\\p \\k mercy\\k* see \\w peace\\w*.\n"
      "\\p \\k peace\\k* end.\n\\p \\k law\\k* see \\w grace\\w*.\n");
  const struct {
    int depth;
    std::set<std::string> want;
  } cases[] = {{0, {"grace"}}, {1, {"grace", "mercy"}}, {2, {"grace", "mercy", "peace"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    std::set<std::string> found, processed;
    vellumix::filterGlossaryBooks(found, processed, {&gen}, &glo, c.depth);
    EXPECT_EQ(found, c.want);  // "law" links to a used entry but nothing links to it
  }
}

TEST(Glossary, FootnoteRules) {
  auto rules = vellumix::glossaryFootnoteRules(
      "\\p \\k Aaron\\k* The brother of \\w Moses\\w*.\n\\p \\k Holy Spirit\\k* God's \\xt Spirit\\xt*.\n"
      "\\p \\k a(b\\k* odd $1 \\ key.\n");
  ASSERT_EQ(rules.size(), 3u);
  ChangeRun r(rules, std::string("\\p \\w Aaron\\w* and \\w Holy Spirit \\w* and \\w x|a(b\\w*\n"),
              std::string("GEN"));
  EXPECT_EQ(*r.res,
            "\\p \\w Aaron\\w*\\f + \\fq Aaron: \\ft  The brother of Moses.\\f*  and "
            "\\w Holy Spirit \\w*\\f + \\fq Holy Spirit: \\ft  God's Spirit.\\f*  and "
            "\\w x|a(b\\w*\\f + \\fq a(b: \\ft  odd $1 \\ key.\\f* \n");
}

TEST(Glossary, KeywordsGetTheirKeys) {
  Job job;
  EXPECT_EQ(job.run("GLO", "\\p \\k Holy Spirit\\k* text\n\\p \\k grace\\k* more\n"),
            "\\p \\k Holy Spirit|HolySpirit\\k* text\n\\p \\k grace\\k* more\n");
}

// ---- cross-reference triggers ----

TEST(XrefTriggers, BookFilterAndListSource) {
  auto ot = vellumix::xrefBookFilter("ot", "", {});
  ASSERT_TRUE(ot);
  EXPECT_EQ(ot->size(), 39u);
  EXPECT_TRUE(ot->contains("MAL") && ot->contains("GEN") && !ot->contains("MAT"));
  EXPECT_EQ(vellumix::xrefBookFilter("nt", "", {})->size(), 27u);
  EXPECT_FALSE(vellumix::xrefBookFilter("all", "GEN", {}));
  EXPECT_FALSE(vellumix::xrefBookFilter("pub", "  ", {}));
  EXPECT_EQ(*vellumix::xrefBookFilter("pub", "GEN  EXO", {}), (std::set<std::string>{"EXO", "GEN"}));
  EXPECT_EQ(*vellumix::xrefBookFilter("prj", "", {"RUT"}), (std::set<std::string>{"RUT"}));
  EXPECT_EQ(vellumix::xrefListSource("standard_5"), (std::pair<std::string, int>{"standard", 5}));
  EXPECT_EQ(vellumix::xrefListSource("standard"), (std::pair<std::string, int>{"standard", 0}));
}

TEST(XrefTriggers, GeneratorIsMadeOnceAndFindsNoLocalFileWithoutRenderings) {
  Job job;
  job.model.set("notes/xrlistsource", "strongs_proj");
  job.model.set("notes/xrfilterbooks", "all");
  vellumix::Triggers t;
  vellumix::createXrefTriggers(job.model, nullptr, "RUT", "/nonexistent", t, "/nonexistent");
  ASSERT_TRUE(job.model.xrefs);
  EXPECT_FALSE(job.model.xrefs->spec.localfile);
  auto first = job.model.xrefs;
  vellumix::createXrefTriggers(job.model, nullptr, "JON", "/nonexistent", t, "/nonexistent");
  EXPECT_EQ(job.model.xrefs, first);
}

}  // namespace
