// The job's TeX file: the generated directive lines, section
// introductions, peripheral divisions and included PDF files, over small
// templates of the test's own.
#include "vellumix/job/textemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fixtures/openproject.h"
#include "fixtures/texmodelproject.h"
#include "support/testsupport.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/errors.h"

namespace {

using namespace vellumix;
namespace fs = std::filesystem;

// Blank lines inside the text stay as empty strings, but a final newline adds no element, so a job
// file compares equal whether or not its text ends with one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A model with the few keys every job file reads, books given as
// (code, file) pairs ("" for a book without a file).
struct Job {
  testsupport::TempDir tmp;
  // Both constructor arguments are null: there is no view model or settings to draw on, so a test
  // sets the keys it needs by hand.
  TexModel m{nullptr, nullptr};
  using Books = std::vector<std::pair<std::string, std::string>>;
  // Puts each book at the same index of both lists, because asTex pairs codes and files by
  // position. A book without a file keeps its place with an empty name; leaving it out would shift
  // the later files onto the wrong codes.
  explicit Job(const Books& books = Books()) {
    SettingList ids, files;
    for (const auto& [b, f] : books) {
      ids.push_back(b);
      files.push_back(f);
    }
    m.set("project/bookids", ids);
    m.set("project/books", files);
    // The first element is spelled std::pair so that the type of the list can be deduced; the
    // plain braces after it convert to that type. A value of "%" turns a template line into a TeX
    // comment, so a switch set to it is off, and an empty value leaves the line active.
    for (auto [k, v] : {std::pair{"document/startpagenum", "1"}, {"document/ifshowchapternums", "%"},
                        {"project/ifcolophon", "%"}, {"project/pgbreakcolophon", "%"}, {"paper/columns", "2"},
                        {"notes/horiznotespacemin", "7"}, {"notes/horiznotespacemax", "27"},
                        {"notes/fncallers", "*"}, {"notes/xrcallers", ""}, {"cover/makecoverpage", "%"},
                        {"document/title", "T"}, {"document/subject", "S"}, {"document/author", "A"},
                        {"config/name", "Default"}, {"pdfdate_", "20260101120000Z"},
                        {"xmpdate_", "2026-01-01T12:00:00Z"}, {"/vellumix_gitversion", "abc"}})
      m.set(k, v);
  }
  // The job file of a template of these lines.
  std::vector<std::string> tex(const std::string& tmpl, AsTexOptions opts = {}) {
    // The template is written anew on each call while the model stays the same. A test may
    // therefore call tex several times and see the effect of keys changed in between, along with
    // whatever earlier calls recorded in the model.
    testsupport::writeFile(tmp / "t.tex", tmpl);
    // Replaces any template name the caller gave; the other options pass through. A test of the
    // template name itself has to call asTex directly. The options are a copy, so the caller's
    // object keeps its values.
    opts.templateName = tmp / "t.tex";
    return linesOf(asTex(m, opts));
  }
};

// Expected once per job, just after "\scripturebooktrue", ahead of the first scripture book. With
// "document/noblankpage" set only the last two lines remain, as the serial diglot test spells out.
const std::vector<std::string> pageReset = {"\\par\\ifdim\\pagetotal>0pt \\pagebreak\\fi",
                                            "\\catcode`\\@=11 \\need@oddpage{\\emptyoutput}\\catcode`\\@=12",
                                            "\\edef\\oldpageno{\\the\\pageno}% Just in case the user wants it",
                                            "\\ifnum\\pageno<1 \\pageno=1\\fi"};

// Joins expected line lists. A bare braced list cannot be an operand, which is why the callers
// write out std::vector<std::string> around theirs. The left side is taken by value, so it can be
// extended and returned without touching a shared list such as pageReset.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TexTemplate, OneScriptureBook) {
  Job j(Job::Books{{"JON", "32JONWEBT-Default.SFM"}});
  // The only book is both the first scripture book and the last file, so the page reset and
  // "\lastlmoxfiletrue" both come before its one "\lmoxfile" line. The default filedir "." gives
  // the path "./".
  std::vector<std::string> want = std::vector<std::string>{"\\LmoxFilePath={./}", "\\scripturebooktrue"} + pageReset +
                                  std::vector<std::string>{"\\lastlmoxfiletrue", "\\lmoxfile{32JONWEBT-Default.SFM}"};
  EXPECT_EQ(j.tex("%\\lmoxfile\n"), want);
}

// In the second case OBA opens the one-chapter switch, PHM keeps it open, and GLO closes it and
// then ends scripture, in that order. In the third RUT has no file, so JON takes the page reset as
// the first scripture book and the last-file mark as well.
TEST(TexTemplate, BookListCases) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> books;
    std::vector<std::string> want;
  } cases[] = {
      {"peripheral books only: no page reset",
       {{"FRT", "a.SFM"}, {"GLO", "b.SFM"}},
       {"\\LmoxFilePath={./}", "\\lmoxfile{a.SFM}", "\\lastlmoxfiletrue", "\\lmoxfile{b.SFM}"}},
      {"neighbouring one-chapter books share one switch pair",
       {{"OBA", "o.SFM"}, {"PHM", "p.SFM"}, {"GLO", "g.SFM"}},
       std::vector<std::string>{"\\LmoxFilePath={./}", "\\scripturebooktrue"} + pageReset +
           std::vector<std::string>{"\\OneChapBooktrue", "\\lmoxfile{o.SFM}", "\\lmoxfile{p.SFM}",
                                    "\\OneChapBookfalse", "\\scripturebookfalse", "\\lastlmoxfiletrue",
                                    "\\lmoxfile{g.SFM}"}},
      {"a book without a file is left out",
       {{"RUT", ""}, {"JON", "j.SFM"}},
       std::vector<std::string>{"\\LmoxFilePath={./}", "\\scripturebooktrue"} + pageReset +
           std::vector<std::string>{"\\lastlmoxfiletrue", "\\lmoxfile{j.SFM}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new job for each case, since asTex can leave records in the model that would carry over
    // into the next one.
    Job j(c.books);
    EXPECT_EQ(j.tex("%\\lmoxfile"), c.want);
  }
}

TEST(TexTemplate, DiglotSerialBook) {
  Job j(Job::Books{{"JON", "jl.SFM"}});
  // The secondary side is a model of its own with its own "project/books"; its file at index 0
  // belongs to the primary side's book at index 0.
  auto r = std::make_shared<TexModel>(nullptr, nullptr);
  r->set("project/books", SettingList{"jr.SFM"});
  j.m.diglots.set("R", r);
  // A book listed here is read one side after the other, with a "\zglot" line ahead of each side's
  // file and a closing "\zglot|\*" after the last.
  j.m.set("document/diglotserialbooks", "JON");
  j.m.set("document/noblankpage", true);
  AsTexOptions o;
  o.diglots = true;
  // "\lastlmoxfiletrue" stands before the R file and not the L file, as the R file is the last one
  // read. In the "%\diglot " line, {s_} becomes the side's letter, doubled braces become single
  // ones, and diglot[project/books] is looked up in that side's model, which gives
  // "\def\xR{jr.SFM}".
  EXPECT_EQ(j.tex("%\\lmoxfile\n%\\diglot \\def\\x{s_}{{{diglot[project/books]}}}", o),
            (std::vector<std::string>{"\\LmoxFilePath={./}", "\\scripturebooktrue",
                                      "\\edef\\oldpageno{\\the\\pageno}% Just in case the user wants it",
                                      "\\ifnum\\pageno<1 \\pageno=1\\fi", "\\zglot|L\\*", "\\lmoxfile{jl.SFM}",
                                      "\\zglot|R\\*", "\\lastlmoxfiletrue", "\\lmoxfile{jr.SFM}", "\\zglot|\\*",
                                      "\\diglottrue", "\\def\\xR{jr.SFM}"}));
}

// GEN brings in the introductions to the Bible, the Old Testament and the Pentateuch. EXO falls
// under the same three, already recorded, so it adds none. MAT adds only the New Testament and the
// Gospels.
TEST(TexTemplate, SectionIntroductionsGoInOnce) {
  Job j(Job::Books{{"GEN", "g.SFM"}, {"EXO", "e.SFM"}, {"MAT", "m.SFM"}});
  j.m.set("project/sectintros", true);
  j.m.set("project/periphpagebreak", true);
  // Filling the optional beforehand counts as having read the divisions, so this model, which has
  // no project, is not asked for its front matter files.
  j.m.frontperiphs.emplace();
  j.m.frontperiphs->set("intbible", "\\periph Bible Introduction");
  auto lines = j.tex("%\\lmoxfile");
  std::vector<std::string> intros;
  // Only "intbible" was given a text, yet all five ids are expected: the choice of introductions
  // does not depend on whether a division exists for them.
  for (const auto& l : lines)
    if (l.starts_with("\\intropages")) intros.push_back(l);
  EXPECT_EQ(intros, (std::vector<std::string>{"\\intropages{intbible}", "\\intropages{intot}", "\\intropages{intpent}",
                                              "\\intropages{intnt}", "\\intropages{intgospels}"}));
  // The record maps an introduction's id to the book it was put before.
  EXPECT_EQ(j.m.inserts.get("intnt"), std::optional<std::string>("MAT"));
}

TEST(TexTemplate, FallbackFontCharacters) {
  Job j;
  j.m.set("document/fontextraregular", "DejaVu Sans");
  j.m.set("paragraph/ifusefallback", true);
  j.m.set("paragraph/missingchars", "\\u00e9 \u2018\u201C* \\U0301 \U0001F600");
  auto lines = j.tex("%\\extrafont");
  // Each macro name is "\@ctive" plus the code's hex digits mapped to letters, without leading
  // zeros: e9 gives "ni", 301 gives "c@a" and 1f600 gives "aof@@". The caret form is padded
  // instead to two, four or six digits with as many carets, as XeTeX reads it: ^^e9, ^^^^0301,
  // ^^^^^^01f600.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "% for defname @active+ @+digit => 0->@, 1->a ... 9->i A->j B->k .. F->o",
                       "% 12 (size) comes from \\p size", "\\def\\extraregular{\"DejaVu Sans\"}",
                       "\\catcode`\\@=11\\catcode`\\^=7",
                       "\\def\\do@xtrafont{\\x@\\s@textrafont\\ifx\\thisch@rstyle\\undefined\\m@rker\\else\\thisch@rstyle\\fi}",
                       "\\def\\@ctiveni{\\leavevmode{\\do@xtrafont ^^e9}}", "\\DefineActiveChar{^^e9}{\\@ctiveni}",
                       "\\def\\@ctivec@a{\\leavevmode{\\do@xtrafont ^^^^0301}}",
                       "\\DefineActiveChar{^^^^0301}{\\@ctivec@a}",
                       "\\def\\@ctiveaof@@{\\leavevmode{\\do@xtrafont ^^^^^^01f600}}",
                       "\\DefineActiveChar{^^^^^^01f600}{\\@ctiveaof@@}", "\\activ@tecustomch@rs\\catcode`\\@=12"}));
  // When every listed character is one that gets no definition, the directive line disappears
  // altogether, without even the surrounding catcode changes.
  j.m.set("paragraph/missingchars", "\u2019 * #");
  EXPECT_EQ(j.tex("%\\extrafont"), std::vector<std::string>{});
  j.m.set("paragraph/ifusefallback", false);
  EXPECT_EQ(j.tex("%\\extrafont"),
            std::vector<std::string>{"% No special/missing characters specified for fallback font"});
  // With no fallback font the directive is copied like an ordinary template line, so its trailing
  // spaces go.
  j.m.set("document/fontextraregular", "");
  EXPECT_EQ(j.tex("%\\extrafont  "), std::vector<std::string>{"%\\extrafont"});
}

TEST(TexTemplate, NoteSpacingPoetryAndVariables) {
  Job j(Job::Books{{"PSA", "p.SFM"}, {"JON", "j.SFM"}});
  j.m.set("document/ifchaplabels", "%");
  // PSA is both in this list and in the job, and gets the start and end hooks. PRO is listed but
  // not in the job, and JON is in the job but not listed, so neither gets any.
  j.m.set("document/clabelbooks", "PSA PRO");
  j.m.set("document/toctitle", "Contents \\u00e9");
  auto lines = j.tex("%\\horiznotespacing\n%\\optimizepoetry\n%\\defzvar");
  // The spread is 27 - 7 = 20. A third of it is the shrink (6.667) and is added to the least for
  // the natural width (13.667); two thirds are the stretch (13.333). The skip thus runs from 7 to
  // 27 pt. The end hook puts back the balance threshold that the start hook saved.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "\\internoteskip=13.667pt plus 13.333pt minus 6.667pt",
                       "\\setbookhook{start}{PSA}{\\xdef\\lBalThresh{\\BalanceThreshold}\\gdef\\BalanceThreshold{3}"
                       "\\clubpenalty=50\\widowpenalty=50}",
                       "\\setbookhook{end}{PSA}{\\gdef\\BalanceThreshold{\\lBalThresh}\\clubpenalty=10000"
                       "\\widowpenalty=10000}",
                       "\\defzvar{toctitle}{Contents \u00e9}"}));
}

// The space between notes never shrinks below its least nor stretches
// by a negative amount: a greatest space below the least (the window
// keeps the greatest at 40 pt when the least goes higher) counts as the
// least.
TEST(TexTemplate, NoteSpacingWithTheGreatestBelowTheLeast) {
  // The natural width is the least plus a third of the spread, so a spread of zero, whether from
  // equal limits or from a greatest raised to the least, leaves the least with no stretch or
  // shrink.
  const struct {
    const char *min, *max, *want;
  } cases[] = {
      {"7", "27", "\\internoteskip=13.667pt plus 13.333pt minus 6.667pt"},
      {"100", "40", "\\internoteskip=100pt plus 0pt minus 0pt"},
      {"10", "10", "\\internoteskip=10pt plus 0pt minus 0pt"},
  };
  for (const auto& c : cases) {
    Job j(Job::Books{{"JON", "j.SFM"}});
    j.m.set("notes/horiznotespacemin", c.min);
    j.m.set("notes/horiznotespacemax", c.max);
    EXPECT_EQ(j.tex("%\\horiznotespacing"), (std::vector<std::string>{c.want})) << c.min << " " << c.max;
  }
}

TEST(TexTemplate, ColophonAndCredits) {
  Job j;
  j.m.set("project/colophontext", "see http://x.org//y \\zimagecopyrightsFR and \\zimagecopyrightsDeu.");
  // The template has no field at all. The call is made for its side effect: asTex rewrites the
  // colophon text held in the model.
  j.tex("x");
  // The "//" after "http:" becomes two slashes, each followed by a zero-width space where a line
  // may break. The later "//" is a line break asked for by the user and becomes U+2028. Treating
  // both alike would either split the address or print the second pair.
  EXPECT_EQ(j.m.text("project/colophontext"),
            "see http:/\u200B/\u200Bx.org\u2028y \\zimagecopyrightsfr and \\zimagecopyrightsdeu.");
  // The letters must number two or three and then end. "EN" followed by a backslash is lowered, a
  // bare call has nothing to lower, and the four letters of "FRAX" leave the whole call as it was.
  EXPECT_EQ(lowerImageCopyrightCalls("\\zimagecopyrightsEN\\p \\zimagecopyrights \\zimagecopyrightsFRAX"),
            "\\zimagecopyrightsen\\p \\zimagecopyrights \\zimagecopyrightsFRAX");
}

TEST(TexTemplate, CopyrightBlockAndCallers) {
  Job j;
  j.m.set("project/copyright", "\u00A9 {me}");
  j.m.set("project/license", "CC");
  j.m.set("diglot/copyright", "R side");
  // In the template "{{" and "}}" stand for literal braces, so "{{{key}}}" is a filled field
  // inside a TeX group.
  auto lines = j.tex("%\\snippets\n\\def\\FnCallers{{{notes/fncallers}}}\\def\\XrCallers{{{notes/xrcallers}}}");
  // Catcodes 1 and 2 make U+FDEE and U+FDEF the opening and closing group characters. The
  // definitions use them as delimiters, which keeps braces typed in a text, such as "{me}", apart
  // from those that bound the macro.
  auto at = std::find(lines.begin(), lines.end(), "\\catcode\"FDEE=1 \\catcode\"FDEF=2");
  // Has to stop the test on failure, because the comparison below steps back and forward from this
  // iterator.
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(std::vector<std::string>(at - 1, at + 8),
            (std::vector<std::string>{"", "\\catcode\"FDEE=1 \\catcode\"FDEF=2", "\\prepusfm",
                                      "\\def\\zcopyright\uFDEE\u00A9 {me}\uFDEF", "\\def\\zlicense\uFDEECC\uFDEF", "",
                                      "\\def\\zcopyrightR\uFDEER side\uFDEF", "\\unprepusfm", ""}));
  // The "*" set for footnotes is kept, while the empty cross-reference setting falls back to the
  // whole alphabet. The line is the last of the template, hence back().
  EXPECT_EQ(lines.back(), "\\def\\FnCallers{*}\\def\\XrCallers{a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z}");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "%% Advanced TeXpert options"), lines.end());
}

TEST(TexTemplate, TemplateFailures) {
  Job j;
  // The message is compared too, since the key in it is what leads a template's editor to the
  // wrong field.
  EXPECT_THROW_MSG(j.tex("\\a{no/such/key}"), FillInKeyError, "Unknown key: no/such/key");
  EXPECT_THROW(j.tex("\\a{b"), FillInSyntaxError);
  AsTexOptions o;
  o.templateName = j.tmp / "missing.tex";
  // Calls asTex directly, as Job::tex would write a template and point the options at it.
  EXPECT_THROW(asTex(j.m, o), MissingFileError);
}

TEST(TexTemplate, PluginsAndJobName) {
  Job j;
  // The empty string means on here, as it does for the cover page below, where it replaces the "%"
  // set by the Job constructor.
  j.m.set("fancy/enableornaments", "");
  j.m.set("document/diglotlayout", "L,R");
  j.m.set("cover/makecoverpage", "");
  AsTexOptions o;
  o.jobname = "WEBT_Default_JON_vlmx";
  EXPECT_EQ(j.tex("{plugins_} {jobname}", o),
            std::vector<std::string>{"cover,ornaments,polyglot-simplepages WEBT_Default_JON_vlmx"});
}

// ---- with a project ----

struct TexTemplateProject : fixtures::TexModelProject {};

TEST_F(TexTemplateProject, PeripheralDivisions) {
  // Shows both ways to give an id, id="title" and the bare word foreword. The "\rem" line holds
  // "\periph" but does not begin with it, so it closes the foreword and the paragraph after it
  // belongs to no division.
  testsupport::writeFile(prj / "A0FRTWEBT.SFM",
                         "\\id FRT\n\\periph Title Page|id=\"title\"\n\\mt1 Title  \n\\periph Foreword|foreword\n"
                         "\\p Words \\zimagecopyrightsFR\n\\rem a note about \\periph here\n\\p not collected\n");
  // The first division has no "|", so its id must come from its title. The second repeats the id
  // "title" from the front matter book.
  testsupport::writeFile(prj / "A7INTWEBT.SFM",
                         "\\id INT\n\\periph PROPHECY introduction\n\\p About the prophets.\n"
                         "\\periph Title Page|id=\"title\"\n\\mt1 Other title\n");
  // For a repeated id the introduction book's text wins over the front matter's. The lines are
  // joined by newlines with none at the end.
  EXPECT_EQ(_doperiph(m, "title"), "\\periph Title Page|id=\"title\"\n\\mt1 Other title");
  EXPECT_EQ(_doperiph(m, "foreword"), "\\periph Foreword|foreword\n\\p Words \\zimagecopyrightsfr");
  EXPECT_EQ(_doperiph(m, "intprophesy"), "\\periph PROPHECY introduction\n\\p About the prophets.");
  EXPECT_EQ(_doperiph(m, "maps"), "\\rem zgetperiph|maps\\*");
  // The order of these two calls matters: the first records its three ids in the model, and JER,
  // which falls under the same three, then gets an empty list.
  EXPECT_EQ(_getinsertname(m, "ISA"), (std::vector<std::string>{"intbible", "intot", "intprophesy"}));
  EXPECT_EQ(_getinsertname(m, "JER"), std::vector<std::string>{});
}

// Without a title of its own the publication's title page names it as the
// PDF does; an unknown (or sensitive) title leaves the variable unset.
TEST_F(TexTemplateProject, TitleWithoutAVariableComesFromTheDocumentTitle) {
  testsupport::writeFile(tmp / "t.tex", "%\\defzvar");
  AsTexOptions o;
  o.templateName = tmp / "t.tex";
  m.set("document/title", "Sample Scriptures");
  // The newline in the search text holds because the contents title follows as a further variable;
  // the last line of the job file has none.
  EXPECT_NE(asTex(m, o).find("\\defzvar{maintitle}{Sample Scriptures}\n"), std::string::npos);
  m.set("document/title", "[Unknown]");
  EXPECT_EQ(asTex(m, o).find("{maintitle}"), std::string::npos);
  view->setvar("maintitle", "Own");
  // A usable document title is set again, so that its absence below can only come from the
  // variable's own value taking precedence and not from the "[Unknown]" rule.
  m.set("document/title", "Sample Scriptures");
  std::string tex = asTex(m, o);
  EXPECT_NE(tex.find("\\defzvar{maintitle}{Own}"), std::string::npos) << tex;
  EXPECT_EQ(tex.find("Sample Scriptures"), std::string::npos) << tex;
}

// A configuration that names no contents title (the sample's, the
// project's own) gives the contents table of the front matter its initial
// title (the templates' "\mt1 \zvar|toctitle\*" printed nothing); one
// that names one, or clears it, has it.
TEST_F(TexTemplateProject, TheContentsTableHasATitleUnlessTheConfigurationClearsIt) {
  testsupport::writeFile(tmp / "t.tex", "%\\defzvar");
  AsTexOptions o;
  o.templateName = tmp / "t.tex";
  // (the project's configuration file names no contents title)
  view->readConfig("Default");
  // The model keeps its own copy of the setting, so a change in the view model reaches asTex only
  // after the field is updated. The same call is repeated in the loop below.
  m.updatefields({"document/toctitle"});
  EXPECT_TRUE(asTex(m, o).ends_with("\\defzvar{toctitle}{Table of Contents}")) << asTex(m, o);
  // The empty title matters as much as the named one: a title cleared on purpose must stay empty
  // and not turn into the initial one.
  for (const char* title : {"Contents", ""}) {
    view->set("t_tocTitle", title);
    m.updatefields({"document/toctitle"});
    EXPECT_TRUE(asTex(m, o).ends_with("\\defzvar{toctitle}{" + std::string(title) + "}")) << asTex(m, o);
  }
}

// Publication variables print as typed; a name that cannot name a TeX
// control sequence is left out and said.
TEST_F(TexTemplateProject, PublicationVariablesAreEscaped) {
  view->setvar("maintitle", "\\def\\x{y} 100% #1 ^^41 \\u00E9");
  view->setvar("bad}name", "never");
  m.set("document/toctitle", "Contents } \\input{toc}");
  testsupport::writeFile(tmp / "t.tex", "%\\defzvar");
  AsTexOptions o;
  o.templateName = tmp / "t.tex";
  std::string tex = asTex(m, o);
  EXPECT_NE(tex.find("\\defzvar{maintitle}{\\char`\\\\ def\\char`\\\\ x\\char`\\{ y\\char`\\}\\ 100\\char`\\%\\ "
                     "\\char`\\# 1 \\char`\\^ \\char`\\^ 41 \u00E9}\n"),
            std::string::npos)
      << tex;
  EXPECT_TRUE(tex.ends_with("\\defzvar{toctitle}{Contents \\char`\\}\\ \\char`\\\\ input\\char`\\{ toc\\char`\\} }")) << tex;
  EXPECT_EQ(tex.find("never"), std::string::npos);
  EXPECT_NE(out.str().find("The publication variable \"bad}name\" is left out: a name holds only letters, digits, "
                           "\"_\", \"-\" and \".\""),
            std::string::npos)
      << out.str();
}

TEST_F(TexTemplateProject, IncludedPdfs) {
  fs::path folder = tmp / "print";
  fs::create_directories(folder);
  fs::path present = tmp / "files" / "front.pdf";
  testsupport::writeFile(present, "%PDF-1.4\n");
  fs::path gone = tmp / "files" / "gone.pdf";
  // An old cleaned copy of the missing file must not stand in for it.
  testsupport::writeFile(folder / cleanedCopyName(gone), "%PDF-1.4\n");
  prep_pdfs(m, {present, gone}, "frontincludes_", folder);
  // The path is written with forward slashes on every platform, because TeX would take a backslash
  // as the start of a control sequence.
  EXPECT_EQ(m.text("frontincludes_"), "\\includepdf{" + present.generic_string() + "}");
  EXPECT_NE(out.str().find("Cannot find the PDF file to include: " + gone.string()), std::string::npos) << out.str();
  // The colon and the backslash after it each give an underscore, hence the two after "C". Spaces
  // are kept. Using the full path keeps files of the same name from different folders apart.
  EXPECT_EQ(cleanedCopyName("C:\\Users\\me\\front matter.pdf"), "C__Users_me_front matter.pdf");
  EXPECT_EQ(cleanedCopyName("/home/me/a.pdf"), "_home_me_a.pdf");
}

TEST_F(TexTemplateProject, CleanedCopyIsUsedWhenTheCleanerFixedTheFile) {
  auto parts = ViewParts::standIns();
  int calls = 0;
  // Stands for a cleaner that had to change the file: it writes the copy at the path prep_pdfs
  // chose and returns true. The count tells the second call below whether the cleaner ran again.
  parts.sanitisePdf = [&](const fs::path&, const fs::path& copy, bool forced) {
    ++calls;
    EXPECT_FALSE(forced);
    testsupport::writeFile(copy, "%PDF-1.4 fixed\n");
    return true;
  };
  auto v = fixtures::makeModel(out, parts);
  fixtures::openProject(*v, tmp / "tree", "WEBT");
  // The model reaches the cleaner through its view model. v.get() hands over no ownership, so v
  // must live until the last prep_pdfs call.
  m.printer = v.get();
  fs::path folder = tmp / "print";
  fs::create_directories(folder);
  fs::path file = tmp / "files" / "back.pdf";
  testsupport::writeFile(file, "%PDF-1.4\n");
  prep_pdfs(m, {file}, "backincludes_", folder);
  fs::path copy = folder / cleanedCopyName(file);
  EXPECT_EQ(m.text("backincludes_"), "\\includepdf{" + copy.generic_string() + "}");
  prep_pdfs(m, {file}, "backincludes_", folder);  // the copy is newer: kept
  // The copy was written after the source file, so the second call finds it up to date, skips the
  // cleaner and still names the copy.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m.text("backincludes_"), "\\includepdf{" + copy.generic_string() + "}");
}

}  // namespace

// ---- job files typeset by XeTeX ----

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "markweft/regex.h"
#include "markweft/xmlutils.h"
#include "support/quillsetjob.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/services/font.h"
#include "vellumix/services/runner.h"

namespace {

// A fixture project printed by a job whose files are written with asTex and
// typeset with XeTeX and xdvipdfmx.  Each job keeps its files under the
// build tree's test-artefacts/jobfile/<name>/ for looking at.
struct JobFile : ::testing::Test {
  fs::path top;
  // Declared before the view, which writes its messages here: members are destroyed in reverse
  // order, so the stream outlives it.
  std::ostringstream out;
  std::unique_ptr<ViewModel> view;
  fs::path printdir;

  // Opens one configuration of the copied project tree, so start must have set top and made the
  // copy. The diglot test uses it a second time for its right side.
  std::unique_ptr<ViewModel> openView(const std::string& cfg) {
    auto v = fixtures::makeModel(out, withJob());
    fixtures::openProject(*v, top / "tree", "WEBT", cfg);
    fixtures::applyConfig(*v, {{"paper/pagesize", "148mm, 210mm (A5)"}, {"paper/margins", "12"},
                               {"paragraph/linespacing", "12"}, {"paper/fontfactor", "10"},
                               {"project/bookscope", "multiple"}, {"project/booklist", "RUT JON"}});
    // What a configuration made by the window holds besides.
    for (auto id : {"fcb_fnHorizPosn", "fcb_xrHorizPosn", "fcb_snHorizPosn"}) v->set(id, "1");
    v->set("bl_fontR", FontRef("TeX Gyre Pagella", "Regular"));
    return v;
  }

  void start(const std::string& name) {
    top = testsupport::binaryDir() / "test-artefacts" / "jobfile" / name;
    // Clears the results of an earlier run, so that a log or PDF found later must come from this
    // one.
    fs::remove_all(top);
    fixtures::copyHostProjects(top / "tree", {"WEBT"});
    view = openView("Default");
    // This is the print folder of the first view's configuration. In a diglot job the files of
    // both sides go into it.
    printdir = view->project->printPath(view->cfgid);
    fs::create_directories(printdir);
  }

  // The model of a view, with the fonts of the test and the books RUT and
  // JON converted (copied) into the print folder.
  std::shared_ptr<TexModel> model(ViewModel& v) {
    auto m = std::make_shared<TexModel>(&v, v.lmosettings);
    for (auto [k, f] : {std::pair{"document/fontregular", "TeX Gyre Pagella"}, {"document/fontbold", "TeX Gyre Pagella/B"},
                        {"document/fontitalic", "TeX Gyre Pagella/I"},
                        {"document/fontbolditalic", "TeX Gyre Pagella/BI"}})
      m->set(k, f);
    SettingList files;
    // Copies the books under the names the job expects. The configuration id in the name keeps two
    // sides apart in one folder, as in "32JONWEBT-Default.SFM" and "32JONWEBT-Right.SFM". RUT
    // comes before JON to match the order of "project/bookids" below.
    for (auto [src, name] : {std::pair{"09-RUTeng-web.usfm", "08RUTWEBT-" + *v.cfgid + ".SFM"},
                             {"33-JONeng-web.usfm", "32JONWEBT-" + *v.cfgid + ".SFM"}}) {
      fs::copy_file(testsupport::testdataDir() / "web-ebible" / src, printdir / name,
                    fs::copy_options::overwrite_existing);
      files.push_back(name);
    }
    m->set("project/bookids", SettingList{"RUT", "JON"});
    m->set("project/books", files);
    return m;
  }

  // Writes and typesets the job file; the PDF's path.
  fs::path typeset(TexModel& m, bool diglots = false) {
    // The stem names the TeX file, the log and the PDF, and the tests read the TeX file and log by
    // this name, so a change here has to be made there too.
    const std::string stem = "WEBT_Default_RUT-JON_vlmx";
    AsTexOptions o;
    o.filedir = printdir.string();
    o.jobname = stem;
    o.diglots = diglots;
    testsupport::writeFile(printdir / (stem + ".tex"), asTex(m, o));
    int rc = quillsetjob::runXetex(printdir, stem);
    std::string log = testsupport::readFile(printdir / (stem + ".log"));
    // Shows the last 3000 characters of the log on failure. The size test avoids an unsigned
    // wrap-around when the log is shorter.
    EXPECT_EQ(rc, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_EQ(log.find("Undefined control sequence"), std::string::npos);
    EXPECT_EQ(quillsetjob::runXdvipdfmx(printdir, stem), 0);
    RunOptions ro;
    ro.cwd = printdir.string();
    ro.out = Stream::Null;
    ro.err = Stream::Null;
    // Makes small images of the first three pages for looking at. Nothing is checked here, so the
    // outcome does not decide the test.
    call({"pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "3", stem + ".pdf", stem}, ro);
    return printdir / (stem + ".pdf");
  }
};

// What the PDF's metadata says: the XMP packet is well-formed XML with a
// fresh UUID, and it names the PDF/X level of the document information.
void checkMetadata(const fs::path& pdf, const std::string& level) {
  // The checks that later steps depend on are ASSERTs, which return from the function, so it has
  // to return void. A failed one ends these checks but not the calling test.
  QPDF q;
  q.processFile(pdf.string().c_str());
  auto root = q.getRoot();
  auto meta = root.getKey("/Metadata");
  ASSERT_TRUE(meta.isStream());
  auto data = meta.getStreamData(qpdf_dl_all);
  std::string xml(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  auto tree = markweft::parseXmlText(xml);
  auto ids = tree->iter("xmpMM:DocumentID");
  ASSERT_EQ(ids.size(), 1u);
  // Accepts a random UUID only: the third group starts with the version digit 4, the fourth with
  // one of the variant digits 8, 9, a or b.
  static const markweft::Regex uuid("uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string id = ids[0]->text.value_or("");
  EXPECT_TRUE(uuid.fullmatch(id)) << id;
  auto version = tree->iter("pdfxid:GTS_PDFXVersion");
  ASSERT_EQ(version.size(), 1u);
  EXPECT_EQ(version[0]->text.value_or(""), level);
  auto info = q.getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/GTS_PDFXVersion").getUTF8Value(), level);
  EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "World English Bible test project");
  auto intents = root.getKey("/OutputIntents");
  ASSERT_TRUE(intents.isArray());
  ASSERT_EQ(intents.getArrayNItems(), 1);
  EXPECT_EQ(intents.getArrayItem(0).getKey("/S").getName(), "/GTS_PDFX");
  // The output profile must be a stream, that is, embedded in the PDF and not merely named.
  EXPECT_TRUE(intents.getArrayItem(0).getKey("/DestOutputProfile").isStream());
}

std::string pdfText(const fs::path& pdf) {
  // The "-" argument makes pdftotext write to standard output, which is captured as the result.
  RunOptions ro;
  ro.out = Stream::Capture;
  ro.err = Stream::Null;
  auto r = run({"pdftotext", "-layout", pdf.string(), "-"}, ro);
  return r.output;
}

// A deco PDF made by XeTeX for the decorations and inclusions.
fs::path decoPdf(const fs::path& dir) {
  // One page of 30 by 20 pt filled by a black rule. The offsets of -1in cancel TeX's default
  // origin one inch in from the top left corner, and "\shipout" sends the box out directly,
  // without page number or margins.
  testsupport::writeFile(dir / "deco.tex",
                         "\\pdfpagewidth=30pt \\pdfpageheight=20pt \\hoffset=-1in \\voffset=-1in\n"
                         "\\shipout\\hbox{\\special{papersize=30pt,20pt}\\vrule width 30pt height 20pt}\\end\n");
  EXPECT_EQ(quillsetjob::runXetex(dir, "deco"), 0);
  EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "deco"), 0);
  return dir / "deco.pdf";
}

}  // namespace

TEST_F(JobFile, PlainProject) {
  start("plain");
  auto m = model(*view);
  auto pdf = typeset(*m);
  checkMetadata(pdf, "PDF/X-4");
  auto text = pdfText(pdf);
  EXPECT_NE(text.find("Jonah"), std::string::npos);
  EXPECT_NE(text.find("Ruth"), std::string::npos);
  // A dimension or factor that leaks out of a macro's argument would print as digits such as
  // "12.0"; the two books hold no such text.
  EXPECT_EQ(text.find(".0"), std::string::npos) << "a number typeset by mistake";
}

TEST_F(JobFile, EverySnippetOn) {
  start("every-snippet");
  fs::path deco = decoPdf(printdir);
  // One small PDF serves as every decoration and, below, as the included front matter; the test is
  // about the TeX for each being written and typeset, not about the look.
  for (auto field : {"pageborder", "sectionheader", "endofbook", "versedecorator"}) view->setPathField(field, Path(deco.string()));
  view->setPathField("FrontPDFs", std::vector<Path>{Path(deco.string())});
  for (auto id : {"c_prettyIntroOutline", "c_useOrnaments", "c_inclPageBorder", "c_inclSectionHeader",
                  "c_inclEndOfBook", "c_inclVerseDecorator", "c_thumbtabs", "c_colophon", "c_gridLines",
                  "c_showusfmcodes", "c_inclFrontMatter", "c_useFallbackFont", "c_useChapterLabel"})
    view->set(id, true);
  // CMYK output is what changes the expected level to PDF/X-1a:2003; the jobs that leave this
  // setting alone give PDF/X-4.
  view->set("fcb_outputFormat", "CMYK");
  view->set("r_decorator", "file");
  view->set("txbf_colophon", "\\pc Set with Vellumix, see https://example.org//colophon \\zimagecopyrightsEN");
  view->set("t_missingChars", "\\u00e9");
  view->set("t_clBookList", "RUT");
  view->set("s_thumbtabs", "4");
  view->set("col_thumbback", "rgb(200,220,255)");
  view->set("fcb_gridUnits", "cm");
  view->set("s_gridMinorDivisions", "4");
  view->set("s_gridMajorThick", "0.6");
  view->set("s_gridMinorThick", "0.2");
  // Built after the settings above, since a model does not follow later changes of its view model
  // by itself. The two keys below are set on the model directly.
  auto m = model(*view);
  m->set("document/fontextraregular", "DejaVu Sans");
  m->set("document/imageCopyrights", "\\def\\zimagecopyrightsen{%\n\\pc Pictures by nobody.\n}\n");
  auto pdf = typeset(*m);
  checkMetadata(pdf, "PDF/X-1a:2003");
  auto tex = testsupport::readFile(printdir / "WEBT_Default_RUT-JON_vlmx.tex");
  // One piece of text for each generated part. Thumb tabs are numbered in job order, RUT 1 and JON
  // 2, and the colophon's address shows the same slash handling as the small colophon test.
  for (auto s : {"\\sethook{before}{ior}", "\\def\\PageBorder{\"", "\\setthumbtab{RUT}{1}", "\\setthumbtab{JON}{2}",
                 "\\def\\GraphPaperX", "\\input marginnotes.tex", "\\def\\zcolophon", "\\DefineActiveChar{^^e9}",
                 "\\setbookhook{start}{RUT}", "\\includepdf{", "\\Actionsfalse", "\\zimagecopyrightsen",
                 "https:/\u200B/\u200Bexample.org\u2028colophon"})
    EXPECT_NE(tex.find(s), std::string::npos) << s;
}

TEST_F(JobFile, DiglotProject) {
  start("diglot");
  view->set("c_diglot", true);
  // The hyphenation list where its writer puts it: both sides' lines that
  // read it are switched on, and XeTeX must find it where they name it.
  testsupport::writeFile(top / "tree" / "WEBT" / "shared" / "vellumix" / "hyphen-WEBT.tex",
                         "\\catcode\"200C=12\n\\catcode\"200D=12\n\\hyphenation{\ntype-set-ting\n}\n");
  view->set("c_hyphenate", true);
  // The view must stay alive as long as the model made from it, which holds its address.
  auto side = openView("Right");
  side->set("c_hyphenate", true);
  auto r = model(*side);
  // An empty value leaves the template's hyphenation line active; "%" would comment it out.
  EXPECT_EQ(r->text("paragraph/ifhavehyphenate"), "");
  auto m = model(*view);
  m->set("_isDiglot", true);
  m->set("diglotcaptions_", "");
  m->set("document/diglotserialbooks", "RUT JON");
  // The side's letter is the key: it is appended to the macro names, as in "\regularR" and
  // "\ConfigNameR", and used in "\zglot|R\*".
  m->diglots.set("R", r);
  auto pdf = typeset(*m, true);
  checkMetadata(pdf, "PDF/X-4");
  auto tex = testsupport::readFile(printdir / "WEBT_Default_RUT-JON_vlmx.tex");
  // The hyphenation path is relative to the print folder, where XeTeX runs: three levels up is the
  // project folder, which holds "shared".
  for (auto s : {"\\polyglotpages{LR}", "\\def\\regularR{\"TeX Gyre Pagella\"}", "\\zglot|R\\*",
                 "\\lmoxfile{32JONWEBT-Right.SFM}", "\\def\\ConfigNameR{Right}",
                 "\n\\bgroup\\liter@lspecials\\input \"../../../shared/vellumix/hyphen-WEBT.tex\" \\egroup\n"})
    EXPECT_NE(tex.find(s), std::string::npos) << s;
  EXPECT_NE(testsupport::readFile(printdir / "WEBT_Default_RUT-JON_vlmx.log").find("hyphen-WEBT.tex"), std::string::npos);
}
