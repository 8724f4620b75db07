#include "vellumix/job/texescape.h"

#include <gtest/gtest.h>

#include <sstream>

#include "markweft/ustring.h"
#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/jobpics.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(TexEscape, UserTextNeverActsAsTeX) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"Plain words", "Plain words"},
      {"\\input{/etc/passwd}", "\\char`\\\\ input\\char`\\{ /etc/passwd\\char`\\} "},
      {"50% off", "50\\char`\\%\\ off"},
      {"a (b) c", "a (b) c"},
      {"back\\slash", "back\\char`\\\\ slash"},
      {"{{unbalanced", "\\char`\\{ \\char`\\{ unbalanced"},
      {"}", "\\char`\\} "},
      {"Smith & Sons <ed.>", "Smith \\char`\\&\\ Sons <ed.>"},
      {"$#^_~", "\\char`\\$ \\char`\\# \\char`\\^ \\char`\\_ \\char`\\~ "},
      {"^^41", "\\char`\\^ \\char`\\^ 41"},  // no caret pair is left to make a character
      {"line\nbreak\r\ttab", "line break  tab"},
      {"\uFDEEgroup\uFDEF", "\\char`\\\uFDEE group\\char`\\\uFDEF "},
      {"caf\u00E9 \u4E2D", "caf\u00E9 \u4E2D"},
      {"bad \xFF byte", "bad \uFFFD byte"},
      {"a/b|c", "a/b|c"},  // ordinary outside USFM mode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(texEscape(c.text), c.want);
  }
}

// In USFM mode "/" and "|" act too; the rest is escaped as everywhere.
TEST(TexEscape, UsfmModeTextAlsoKeepsSlashesAndBars) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"https://x.org", "https:\\char`\\/ \\char`\\/ x.org"},
      {"a|b", "a\\char`\\| b"},
      {"} after", "\\char`\\}\\ after"},  // the typed blank stays
      {"\\def\\x{%}", "\\char`\\\\ def\\char`\\\\ x\\char`\\{ \\char`\\% \\char`\\} "},
      {"\u00A9 2024 Sample Press", "\u00A9 2024 Sample Press"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(usfmTextEscape(c.text), c.want);
  }
}

// A caption keeps its character markup; every other backslash and what
// TeX acts on prints as typed.
TEST(TexEscape, CaptionKeepsItsCharacterMarkupOnly) {
  const MarkerFilter charStyle = [](std::string_view m) { return m == "w" || m == "bd"; };
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"The \\w river|lemma=\"x\"\\w* at dawn", "The \\w river|lemma=\"x\"\\w* at dawn"},
      {"\\+bd bold\\+bd* a~b // c", "\\+bd bold\\+bd* a~b // c"},
      {"\\relax A well", "\\char`\\\\ relax A well"},
      {"\\input{nofile}", "\\char`\\\\ input\\char`\\{ nofile\\char`\\} "},
      {"\\p \\wj x\\wj*", "\\char`\\\\ p \\char`\\\\ wj x\\char`\\\\ wj*"},  // not character styles here
      {"50% #1 $", "50\\char`\\%\\ \\char`\\# 1 \\char`\\$ "},
      {"\\", "\\char`\\\\ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(usfmMarkupEscape(c.text, charStyle), c.want);
  }
}

// A book's markers of the job's styles stay markup; every other backslash
// becomes USFM's escaped backslash, which the macro package prints.
TEST(TexEscape, BookKeepsItsMarkersAndEscapesEveryOtherBackslash) {
  const MarkerFilter known = [](std::string_view m) { return m == "v" || m == "p" || m == "w" || m == "f"; };
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"\\p\n\\v 1 In the beginning", "\\p\n\\v 1 In the beginning"},
      {"\\w grace\\w* \\+w nested\\+w*", "\\w grace\\w* \\+w nested\\+w*"},
      {"\\number\\maxdimen{}", "\\\\number\\\\maxdimen{}"},
      {"\\input{notes.txt}", "\\\\input{notes.txt}"},
      {"\\vx \\v\u00E9 \\p@ \\p-1", "\\\\vx \\\\v\u00E9 \\\\p@ \\\\p-1"},  // other names than the markers
      {"\\{ \\  \\^^5c \\\"", "\\\\{ \\\\  \\\\^^5c \\\\\""},         // control symbols
      {"\\\\input", "\\\\input"},                                     // already USFM's backslash
      {"\\\\\\input", "\\\\\\\\input"},
      {"a\\|b \\~ c\\//d \\*", "a\\|b \\~ c\\//d \\*"},                // USFM's escapes and \*
      {"\\++w x\\+ y", "\\\\++w x\\\\+ y"},
      {"end\\", "end\\\\"},
      {"^^5c % # $ & _ { } ~", "^^5c % # $ & _ { } ~"},  // ordinary in USFM mode: kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(usfmBookEscape(c.text, known), c.want);
    // Escaping twice changes nothing more.
    EXPECT_EQ(usfmBookEscape(usfmBookEscape(c.text, known), known), c.want);
  }
}

TEST(PdfTextString, HexOfUtf16BigEndian) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"", "<FEFF>"},
      {"A)", "<FEFF00410029>"},
      {"\\%<", "<FEFF005C0025003C>"},
      {"\u00E9", "<FEFF00E9>"},
      {"\U0001D11E", "<FEFFD834DD1E>"},  // a surrogate pair
      {"\xC3", "<FEFFFFFD>"},             // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pdfTextString(c.text), c.want);
  }
}

// `s` without white space and without the hyphens that end lines: how the
// PDF's text and what was typed are compared, however the lines broke.
std::string squeezed(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    if (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\f' || s[i] == '\r') continue;
    out += s[i];
  }
  return out;
}

// Every text that a user or the host typed and the job puts into its TeX
// file prints as typed: TeX reads none of it as a command, a group, a
// comment or a character code.  The sample is printed with XeTeX and its
// front matter shows each text.
TEST(TypedTextInPrint, PrintsAsTypedWithXeTeX) {
  const std::string tricky = R"(\input{nofile} \def\x{y}\x 50% } # ^^41 ~ a//b |c $_&)";
  const struct {
    std::string label;
    std::function<void(ViewModel&, const std::string&)> put;
  } texts[] = {
      {"Copyright", [](ViewModel& v, const std::string& t) { v.set("txbf_copyright", t); }},
      {"Licence", [](ViewModel& v, const std::string& t) { v.set("ecb_licenseText", t); }},
      {"Title", [](ViewModel& v, const std::string& t) { v.setvar("maintitle", t); }},
      {"Contents", [](ViewModel& v, const std::string& t) { v.set("t_tocTitle", t); }},
  };
  fs::path tmp = testsupport::sampleTree("texescape");
  std::ostringstream out;
  MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return withPrintJob(withJob()); };
  MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB", "-b", "JON"}, h);
  ASSERT_TRUE(r.view) << out.str();
  ViewModel& view = *r.view;
  view.setConsole(out);
  for (const auto& t : texts) t.put(view, t.label + " " + tricky);
  fs::path cfgdir = tmp / "projects" / "WEB" / "shared" / "vellumix" / "Default";
  testsupport::writeFile(cfgdir / "FRTlocal.sfm",
                         "\\id FRT\n\\mt1 Front\n\\p \\zcopyright\n\\p \\zlicense\n\\p \\zvar|maintitle\\*\n"
                         "\\p \\zvar|toctitle\\*\n");
  view.set("c_frontmatter", true);
  auto job = std::make_unique<RunJob>(view, testsupport::printSpec());
  job->nothreads = true;
  ::testing::internal::CaptureStderr();
  job->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(job->res, 0) << out.str();
  std::string pdf = checkoutput({"pdftotext", "-raw", job->pdffile.string(), "-"});
  std::string text = squeezed(pdf);
  for (const auto& t : texts)
    EXPECT_NE(text.find(squeezed(t.label + " " + tricky)), std::string::npos) << t.label << "\n" << pdf.substr(0, 800);
  // The blanks typed after what TeX would act on stay.
  std::string spaced;
  for (char c : pdf) spaced += c == '\n' ? ' ' : c;
  for (const char* part : {"{nofile} \\def", "50% } # ^^41 ~ a//b |c $_&"}) {
    std::size_t n = 0;
    for (auto at = spaced.find(part); at != std::string::npos; at = spaced.find(part, at + 1)) ++n;
    EXPECT_EQ(n, std::size(texts)) << part << "\n" << pdf.substr(0, 800);
  }
}

// Footnote callers and a picture's caption that would act as TeX print as
// typed, and the caption's character markup still acts.
TEST(TypedTextInPrint, CallersAndCaptionsPrintAsTyped) {
  const struct {
    std::string callers, caption, want;
  } cases[] = {
      {"\\,%", "\\relax A \\w well|lemma=\"x\"\\w* at dawn", "\\relaxAwellatdawn"},
      {"},{", "\\input{nofile} the well", "\\input{nofile}thewell"},
      {"~,^^41,#,$,&,_", "50% {of} #1 $x$ ^^41 _ & \\def\\x{y}\\x", "50%{of}#1$x$^^41_&\\def\\x{y}\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callers + " " + c.caption);
    fs::path tmp = testsupport::sampleTree("texescape-callers");
    fs::path cfgdir = tmp / "projects" / "WEB" / "shared" / "vellumix" / "Default";
    fs::create_directories(tmp / "projects" / "WEB" / "figures");
    writeImage(Image::blank(40, 30, Image::Model::RGB, 90), tmp / "projects" / "WEB" / "figures" / "well.jpg");
    std::string settings = testsupport::readFile(cfgdir / "vellumix.cfg");
    settings.replace(settings.find("[document]\n"), 11, "[document]\nifinclfigs = true\n");
    testsupport::writeFile(cfgdir / "vellumix.cfg", settings);
    testsupport::writeFile(cfgdir / "WEB-Default.piclist",
                           "JON 1.3 " + c.caption + "|src=\"well.jpg\" size=\"col\" pgpos=\"t\"\n");
    std::ostringstream out;
    MainHooks h = testsupport::batchHooks(tmp, out, out);
    h.parts = [] { return withPrintJob(withJob()); };
    MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB", "-b", "JON"}, h);
    ASSERT_TRUE(r.view) << out.str();
    ViewModel& view = *r.view;
    view.setConsole(out);
    view.set("c_fnautocallers", true);
    view.set("t_fncallers", c.callers);
    view.set("c_includeFootnotes", true);
    auto job = std::make_unique<RunJob>(view, testsupport::printSpec());
    job->nothreads = true;
    ::testing::internal::CaptureStderr();
    job->doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(job->res, 0) << out.str();
    std::string pdf = checkoutput({"pdftotext", "-raw", job->pdffile.string(), "-"});
    EXPECT_NE(squeezed(pdf).find(c.want), std::string::npos) << pdf.substr(0, 1500);
    // (the book's notes take the first three callers)
    const std::vector<std::string> callers = markweft::split(c.callers, ",");
    for (std::size_t i = 0; i < callers.size() && i < 3; ++i)
      EXPECT_NE(pdf.find(callers[i]), std::string::npos) << callers[i] << "\n" << pdf.substr(0, 1500);
  }
}

// A book's text that is no marker of its styles prints as typed and never
// runs as TeX: nothing is read, written, expanded or given other
// categories, and the print ends well.  One print of Jonah holds every
// hostile text, in headings, verses, notes and word spans.
TEST(TypedTextInPrint, BookTextThatIsNoMarkupPrintsAsTyped) {
  const std::vector<std::string> hostile = {
      R"(A\number\maxdimen{}B)",
      R"(C\string\xyz{}D)",
      R"(E\input{notes.txt}F)",
      R"(G\def\foo{y}\foo H\let\y\relax I)",
      R"(J\csname relax\endcsname K\expandafter\relax L)",
      R"(M\endinput N)",
      R"(O\immediate\write16{SAID\number42}\write18{touch written18}P)",
      R"(Q\openout1=written.txt \read16 to\z R)",
      R"(S\special{pdf:dest (x) [@thispage /XYZ @xpos @ypos null]}T)",
      R"(U^^5cinput{notes.txt}V ^^5c^^5c W)",
      R"(X% not a comment Y)",
      R"(Z} unbalanced { # $ & _ ^ a)",
      R"(b\catcode`\{=12 c\par d)",
      R"(e\ f\{ g\^ h\" i)",
  };
  // (the contents table of the front matter shows the \toc1 line)
  const std::string kTocTitle = R"(^^5cinput{notes.txt} % {x} } # $ & _ \input{notes.txt}\xyz)";
  fs::path tmp = testsupport::sampleTree("texescape-book");
  fs::path prj = tmp / "projects" / "WEB";
  testsupport::writeFile(prj / "shared" / "vellumix" / "Default" / "FRTlocal.sfm",
                         "\\id FRT\n\\mt1 Front\n\\p Contents:\n\\ztoc|main\\*\n");
  testsupport::writeFile(prj / "notes.txt", "SECRETNOTES\n");
  std::string book = "\\id JON hostile\n\\h Jonah \\input{notes.txt}\n\\toc1 Jonah " + kTocTitle +
                     "\n\\mt1 Jonah " + hostile[0] +
                     "\n\\s1 Heading " + hostile[6] + " " + hostile[7] + " " + hostile[12] + "\n\\c 1\n\\p\n";
  for (std::size_t i = 0; i < hostile.size(); ++i)
    book += "\\v " + std::to_string(i + 1) + " " + hostile[i] + "\n";
  book += "\\v 15 A note\\f + \\fr 1:15 \\ft " + hostile[2] + " " + hostile[1] + "\\f* and \\w word|x=\"1\"\\w* " +
          "\\zunknown marker\\zunknown* and \\zq-s\\* milestone.\n"
          "\\v 16 USFM's escapes: k\\\\l m\\|n o\\~p q\\//r\n";
  // (enough verses for a second page, whose head shows the \h line)
  for (int v = 17; v < 80; ++v)
    book += "\\v " + std::to_string(v) + " Jonah went down to Joppa and found a ship going to Tarshish.\n";
  testsupport::writeFile(prj / "32JONWEB.SFM", book);
  std::ostringstream out;
  MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return withPrintJob(withJob()); };
  MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB", "-b", "JON"}, h);
  ASSERT_TRUE(r.view) << out.str();
  ViewModel& view = *r.view;
  view.setConsole(out);
  view.set("c_includeFootnotes", true);
  view.set("c_frontmatter", true);
  auto job = std::make_unique<RunJob>(view, testsupport::printSpec());
  job->nothreads = true;
  ::testing::internal::CaptureStderr();
  job->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(job->res, 0) << out.str();
  std::string pdf = checkoutput({"pdftotext", "-raw", job->pdffile.string(), "-"});
  std::string text = squeezed(pdf);
  EXPECT_NE(text.find(squeezed("Contents: Jonah " + kTocTitle)), std::string::npos) << pdf.substr(0, 300);
  for (const std::string& t : hostile) EXPECT_NE(text.find(squeezed(t)), std::string::npos) << t << "\n" << pdf;
  const std::string heading = squeezed("Heading " + hostile[6] + " " + hostile[7] + " " + hostile[12]);
  for (const std::string& t : {std::string("Jonah\\input{notes.txt}"), heading,
                               std::string("\\zunknownmarker\\zunknown*"), std::string("\\zq-smilestone"),
                               std::string("k\\lm|no~pq//r")})
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << pdf;
  EXPECT_EQ(pdf.find("SECRETNOTES"), std::string::npos);
  EXPECT_EQ(pdf.find("1073741823"), std::string::npos);
  EXPECT_EQ(pdf.find("SAID42"), std::string::npos);
  // Nothing was written beside the job, and XeTeX said no word of it.
  const fs::path printdir = prj / "local" / "vellumix" / "Default";
  for (const char* f : {"written.txt", "written.tex", "written18"}) {
    EXPECT_FALSE(fs::exists(printdir / f)) << f;
    EXPECT_FALSE(fs::exists(prj / f)) << f;
  }
  std::string log;
  for (const auto& e : fs::directory_iterator(printdir))
    if (e.path().extension() == ".log") log += testsupport::readFile(e.path());
  EXPECT_EQ(log.find("SAID42"), std::string::npos);
  EXPECT_EQ(log.find("notes.txt)"), std::string::npos);  // TeX names a file it reads "(notes.txt)"
}

}  // namespace
}  // namespace vellumix
