// The HTML report: its page structure (parsed back as XML), the runtime
// log's handler, the log analysis, the spread drawing, the gatherers over the
// sample project with hostile texts, and the page a real print writes.
#include "vellumix/output/report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "markweft/regex.h"
#include "markweft/xmlutils.h"
#include "support/logcapture.h"
#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/startup/startup.h"
#include "vellumix/model/view.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/sourcelines.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/output/previewfindings.h"
#include "vellumix/output/refbroadcast.h"
#include "vellumix/services/font.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
namespace lv = markweft::loglevel;
using markweft::ElementPtr;

// The page parsed as XML: it must be well-formed.
ElementPtr parsePage(const std::string& page) { return markweft::parseXmlText(page); }

void collect(const ElementPtr& e, const std::string& tag, std::vector<ElementPtr>& out) {
  if (e->tag == tag) out.push_back(e);
  for (const auto& c : e->children()) collect(c, tag, out);
}
std::vector<ElementPtr> all(const ElementPtr& root, const std::string& tag) {
  std::vector<ElementPtr> out;
  collect(root, tag, out);
  return out;
}
// An element's text with its descendants' texts and tails.
std::string textOf(const markweft::ParentElement& e) {
  std::string s = e.text.value_or("");
  for (const auto& c : e.children()) s += textOf(*c) + c->tail.value_or("");
  return s;
}
std::vector<std::string> headings(const ElementPtr& root) {
  std::vector<std::string> out;
  std::function<void(const ElementPtr&)> walk = [&](const ElementPtr& e) {
    if (e->tag.size() == 2 && e->tag[0] == 'h' && std::isdigit(static_cast<unsigned char>(e->tag[1])))
      out.push_back(e->tag + ":" + textOf(*e));
    for (const auto& c : e->children()) walk(c);
  };
  walk(root);
  return out;
}

const std::map<std::string, std::string> tm{{"project/id", "WEB"}, {"config/name", "Default"}};

TEST(ReportPage, SectionsHeadingsAndOrder) {
  Report r;
  r.clear();
  r.add("2. Layout", "Two Column Layout");
  r.add("2. Layout/Diglot", "Diglot Configuration");
  r.add("2. Layout/ Page Spread Preview", "spread", lv::DEBUG, 100);
  r.add("3. USFM/Checks", "b second", lv::INFO);
  r.add("3. USFM/Checks", "a first", lv::INFO);
  r.add("3. USFM/Checks", "z ordered first", lv::DEBUG, 5);
  ElementPtr page = parsePage(r.html(tm, "2026-01-01 00:00:00"));
  EXPECT_EQ(headings(page), (std::vector<std::string>{"h1:2. Layout", "h2: Page Spread Preview", "h2:Diglot",
                                                      "h1:3. USFM", "h2:Checks"}));
  std::vector<ElementPtr> h1 = all(page, "h1");
  EXPECT_EQ(h1[0]->attrib.get("id").value_or(std::nullopt), "section-2");
  std::vector<ElementPtr> tables = all(page, "table");
  ASSERT_EQ(tables.size(), 4u);
  std::vector<std::string> rows;
  for (const auto& tr : all(tables[3], "tr")) rows.push_back(textOf(*tr->children()[1]));
  EXPECT_EQ(rows, (std::vector<std::string>{"z ordered first", "a first", "b second"}));
  EXPECT_EQ(all(page, "title")[0]->text, "Vellumix report on WEB/Default");
}

TEST(ReportPage, SummaryBlocksShowTheHighestSeverity) {
  Report r;
  r.clear();
  r.add("2. Layout", "fine", lv::INFO);
  r.add("2. Layout/Diglot", "quiet", lv::DEBUG);
  r.add("Log File Analysis/B. Critical Errors", "not counted", lv::CRITICAL);
  ElementPtr page = parsePage(r.html(tm, "t"));
  std::vector<ElementPtr> links = all(page, "a");
  ASSERT_EQ(links.size(), 2u);  // section 2 only, in both summary lines
  EXPECT_EQ(links[0]->attrib.get("title").value_or(std::nullopt), "Go to Section 2: INFO");
  const std::string style2 = *links[0]->children()[0]->attrib.get("style").value_or(std::nullopt);
  EXPECT_NE(style2.find("background-color: palegreen;"), std::string::npos) << style2;
  // Sections the page lacks still show their white block, without a link.
  std::vector<std::string> blocks;
  for (const auto& span : all(page, "span"))
    if (span->attrib.get("style").value_or(std::nullopt).value_or("").find("width: 25px") != std::string::npos)
      blocks.push_back(span->text.value_or(""));
  EXPECT_EQ(blocks.size(), 18u);
  const std::string style1 = *all(page, "span")[0]->attrib.get("style").value_or(std::nullopt);
  EXPECT_NE(style1.find("background-color: white;"), std::string::npos) << style1;
  EXPECT_EQ(all(page, "span")[0]->attrib.get("title").value_or(std::nullopt), "Section 1: nothing to report");
}

TEST(ReportPage, EveryLinkFindsItsSectionOnce) {
  Report r;
  r.clear();
  r.add("1. Project/Overview", "Project Name: WEB");
  r.add("1. Runtime", "a line", lv::INFO, 0, EntryKind::Text);
  r.add("3. USFM/Checks", "Books passed: RUT", lv::INFO);
  r.add("9. Files/changes.txt", "rules", lv::NOTSET, 0, EntryKind::Pretext);
  ElementPtr page = parsePage(r.html(tm, "t"));
  std::map<std::string, int> ids;
  std::function<void(const ElementPtr&)> walk = [&](const ElementPtr& e) {
    if (auto id = e->attrib.get("id").value_or(std::nullopt)) ++ids[*id];
    for (const auto& c : e->children()) walk(c);
  };
  walk(page);
  for (const auto& [id, n] : ids) EXPECT_EQ(n, 1) << id;  // "1. Project" and "1. Runtime" share a number
  std::set<std::string> targets;
  for (const auto& a : all(page, "a")) {
    std::string href = a->attrib.get("href").value_or(std::nullopt).value_or("");
    ASSERT_TRUE(href.starts_with("#")) << href;
    EXPECT_TRUE(ids.contains(href.substr(1))) << href;
    targets.insert(href);
  }
  EXPECT_EQ(targets, (std::set<std::string>{"#section-1", "#section-3", "#section-9"}));
}

TEST(ReportPage, CarriesItsStylesheet) {
  Report r;
  r.clear();
  r.add("2. Layout", "fine", lv::INFO);
  ElementPtr page = parsePage(r.html(tm, "t"));
  EXPECT_TRUE(all(page, "link").empty());  // nothing outside the file
  std::vector<ElementPtr> styles = all(page, "style");
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0]->text, testsupport::readFile(testsupport::sourceDir() / "data" / "sakura.css"));
}

TEST(ReportPage, HostileTextsStayText) {
  Report r;
  r.clear();
  r.add("9. Files/changes.txt", "</pre><script>alert(1)</script> & more", lv::NOTSET, 0, EntryKind::Pretext);
  r.add("1. Runtime", "a <b> & </td>", lv::INFO, 0, EntryKind::Text);
  ElementPtr page = parsePage(r.html({{"project/id", "</title>&"}, {"config/name", "<b>"}}, "t"));
  EXPECT_TRUE(all(page, "script").empty());
  EXPECT_EQ(all(page, "title")[0]->text, "Vellumix report on </title>&/<b>");
  EXPECT_EQ(all(page, "pre")[0]->text, "</pre><script>alert(1)</script> & more");
  // Markup that is not well-formed is refused, never written.
  r.add("2. Layout", "<b>unclosed");
  EXPECT_THROW(r.html(tm, "t"), InvalidValueError);
  testsupport::TempDir dir;
  EXPECT_THROW(r.generate_html(dir.path() / "r.html", tm), InvalidValueError);
  EXPECT_FALSE(fs::exists(dir.path() / "r.html"));
}

// The page is written over the file that was there, which ends up holding
// exactly the page however long it was; the time stamp is written when the
// page is.
TEST(ReportPage, WrittenOverTheLastPageWhateverItsLength) {
  Report r;
  r.clear();
  r.add("2. Layout", "Lines on page: 40", lv::INFO);
  const std::map<std::string, std::string> tm{{"project/id", "WEB"}, {"config/name", "Default"}};
  const markweft::Regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d</span>)");
  const std::string want = r.html(tm, "STAMP");
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "r.html";
  for (std::size_t last : {std::size_t{0}, want.size() / 2, want.size(), want.size() * 3}) {
    SCOPED_TRACE(last);
    fs::remove(file);
    if (last) testsupport::writeFile(file, std::string(last, 'x'));
    r.generate_html(file, tm);
    EXPECT_EQ(stamp.sub(testsupport::readFile(file), "STAMP</span>"), want);
  }
  EXPECT_THROW(r.generate_html(dir.path() / "missing" / "r.html", tm), FileAccessError);
}

TEST(ReportRuntime, RecordsOfInfoAndAboveWhileTheReportLives) {
  std::ostringstream echo;
  setRuntimeLogEcho(&echo);
  auto& log = markweft::getLogger("reporttest");
  {
    testsupport::LogLevelScope level("reporttest", lv::DEBUG);
    for (int i = 0; i < 3; ++i) {  // three prints in one process
      Report r;
      MW_DEBUG(log, "below info");
      MW_WARNING(log, "print " + std::to_string(i));
      std::vector<ReportEntry> got = r.entries(Report::RuntimeSection);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].msg, "print " + std::to_string(i));
      EXPECT_EQ(got[0].severity, lv::WARNING);
    }
  }
  setRuntimeLogEcho(nullptr);
  EXPECT_EQ(echo.str(), "print 0\nprint 1\nprint 2\n");  // each line once
}

TEST(ReportLog, Classification) {
  const std::string log =
      "This is XeTeX, Version 3.141592653-2.6-0.999994 (TeX Live 2022/Debian) (preloaded format=xetex)\n"
      "This is XeTeX, Version 9 (TeX Live 1999)\n"
      "\\lmoxfile /tmp/x/RUTWEB.usfm monoglot\n"
      "[12]\n"
      "! Undefined control sequence.\n"
      "! Parent style \"a<b\" referenced for borders by \"c\" does not exist!\n"
      "MISSING IMAGE: \"pic<1>.jpg\"\n"
      "Underfill[]: [0] 30pt 2pt\n"
      "Underfill[L]: [12] 3pt 4pt\n"
      "Overfull \\hbox (2.5pt too wide) in paragraph at lines 10--12\n"
      "[]\\lmox@F a quoted line [99] of the box\n"  // TeX's copy of the material: no page
      "\n"
      "[13] [14]\n"  // the box went out on page 13
      "Output written on x.xdv (7 pages, 1234 bytes).\n"
      "XeTeX Log Summary: Info: 1   Warn: 2   Error: 0\n";
  LogFindings f = analyzeLogContent(log);
  EXPECT_EQ(f.version, "XeTeX Version 3.141592653-2.6-0.999994, TeX Live 2022/Debian");
  EXPECT_EQ(f.errors, std::vector<std::string>{"TeX Error (line 5): ! Undefined control sequence."});
  EXPECT_EQ(f.warnings,
            std::vector<std::string>{"Stylesheet Warning: Parent style 'a&lt;b' not found (referenced by 'c')"});
  EXPECT_EQ(f.missingImages,
            std::vector<std::string>{"File: RUTWEB.usfm, Page: 12 - Missing Image: pic&lt;1&gt;.jpg"});
  EXPECT_EQ(f.underfilled, std::vector<std::string>{"Underfilled Page/Column: Page 12, Col: L, Amount1: 3pt, "
                                                    "Amount2: 4pt (input: RUTWEB.usfm)"});
  EXPECT_EQ(f.overfull, std::vector<std::string>{"Overfull \\hbox (too wide by 2.5pt) on page 13 (input: "
                                                 "RUTWEB.usfm), in paragraph at lines 10--12."});
  EXPECT_EQ(f.pages, 7);
  EXPECT_EQ(f.summary, (std::array<int, 3>{1, 2, 0}));

  Report r;
  r.clear();
  r.get_log_analysis(log);
  std::vector<ReportEntry> summary = r.entries("Log File Analysis/A. Summary");
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(summary[2].msg, "<b>XeTeX Log Summary:</b> Info: 1, Warnings: 2, Errors: 0");
  EXPECT_EQ(summary[2].severity, lv::WARNING);
  EXPECT_EQ(r.entries("Log File Analysis/C. Warnings")[0].order, 94);  // 100 less one error and 5
  EXPECT_EQ(r.entries("Log File Analysis/G. Vellumix Specific Messages")[0].msg, "None detected.");
  parsePage(r.html(tm, "t"));
  Report empty;
  empty.clear();
  empty.get_log_analysis("  \n");
  EXPECT_EQ(empty.entries("Log File Analysis")[0].msg, "Log file content not available or empty.");
}

TEST(ReportLog, BoxesWithTheirPageAndReference) {
  const std::string log =
      "lmoxfile ./08RUTWEB-Default.SFM monoglot\n"
      "(./08RUTWEB-Default.SFM\n"
      "Underfull \\hbox (badness 981) in paragraph at lines 3--4\n"
      "[]\\lmox@F and his two sons.\n"
      "\n"
      "\\hbox(8.9+0.1)x171.4, glue set 2.1\n"
      ".\\lmox@F [7]\n"
      "\n"
      "[1]\n"
      "Overfull \\hbox (1.5pt too wide) detected at line 4\n"
      "[]\\lmox@F c d\n"
      "\n"
      "Underfull \\vbox (badness 10000) has occurred while \\output is active\n"
      "\\vbox(600.0+0.0)x300.0\n"
      "\n"
      "Underfull \\hbox (badness 10000) in paragraph at lines 6--6\n"
      "[]\\lmox@F e f\n"
      "\n"
      "[2] [3]\n"
      "Overfull \\vbox (2.0pt too high) has occurred while \\output is active\n";
  const std::string book = "\\id RUT x\n\\c 1\n\\p \\v 1 a \\v 2 b\n\\p c \\v 3 d\n\\c 2\n\\q1 e \\v 1 f\n";
  LinesRef refs = [&](const std::string& file, int first, int last) {
    EXPECT_EQ(file, "./08RUTWEB-Default.SFM");
    return linesReference(book, first, last);
  };
  LogFindings f = analyzeLogContent(log, refs);
  EXPECT_EQ(f.underfull,
            (std::vector<std::string>{
                "Underfull \\hbox (badness 981) on page 1 at RUT 1:1-2 (input: 08RUTWEB-Default.SFM), in paragraph "
                "at lines 3--4.",
                "Underfull \\vbox (badness 10000) on page 2 (input: 08RUTWEB-Default.SFM), during output.",
                "Underfull \\hbox (badness 10000) on page 2 at RUT 2:1 (input: 08RUTWEB-Default.SFM), in "
                "paragraph at lines 6--6.",
            }));
  EXPECT_EQ(f.overfull, (std::vector<std::string>{
                            "Overfull \\hbox (too wide by 1.5pt) on page 2 at RUT 1:2-3 (input: 08RUTWEB-Default.SFM), "
                            "detected at line 4.",
                            // Nothing was shipped after it.
                            "Overfull \\vbox (too high by 2.0pt) on page N/A (input: 08RUTWEB-Default.SFM), during "
                            "output.",
                        }));
  EXPECT_EQ(f.byFile.at("./08RUTWEB-Default.SFM").underfull, 3);
  EXPECT_EQ(f.byFile.at("./08RUTWEB-Default.SFM").overfull, 2);
  Report r;
  r.clear();
  r.get_log_analysis(log, refs);
  std::vector<ReportEntry> over = r.entries("Log File Analysis/E. Overfull Boxes");
  ASSERT_EQ(over.size(), 3u);
  EXPECT_EQ(over[0].msg, "2 issue(s) found.");
  EXPECT_EQ(over[1].msg, f.overfull[0]);
  EXPECT_EQ(r.entries("Log File Analysis/E. Underfull Boxes").size(), 4u);
}

// A box met before the log names any input file says so in full.
TEST(ReportLog, ABoxWithoutAnInputFileSaysSo) {
  LogFindings f = analyzeLogContent("Underfull \\hbox (badness 10000) in paragraph at lines 3--4\n\n[5]\n");
  EXPECT_EQ(f.underfull, std::vector<std::string>{
                             "Underfull \\hbox (badness 10000) on page 5 (input: N/A), in paragraph at lines 3--4."});
}

// "Underfull" lines of ASCII are read by hand, others by the finding's
// pattern: both read every form TeX writes the same way, and a line that
// only looks like one is no finding.
TEST(ReportLog, UnderfullLines) {
  const struct {
    std::string line;
    std::string found;  // the box's text, empty for none
    int first, last;
  } cases[] = {
      {"Underfull \\hbox (badness 10000) in paragraph at lines 3--4",
       "Underfull \\hbox (badness 10000) on page 5 (input: B.SFM), in paragraph at lines 3--4.", 3, 4},
      {"Underfull \\hbox (badness 1234) in alignment at lines 7--19",
       "Underfull \\hbox (badness 1234) on page 5 (input: B.SFM), in paragraph at lines 7--19.", 7, 19},
      {"Underfull \\vbox (badness 10000) has occurred while \\output is active",
       "Underfull \\vbox (badness 10000) on page 5 (input: B.SFM), during output.", 0, 0},
      {"  Underfull \\hbox (badness 5) detected at line 12 and more\t",
       "Underfull \\hbox (badness 5) on page 5 (input: B.SFM), detected at line 12.", 12, 12},
      {"Underfull \\hbox (badness 5) in paragraph at lines 3--4\xC3\xA9",
       "Underfull \\hbox (badness 5) on page 5 (input: B.SFM), in paragraph at lines 3--4.", 3, 4},
      // Digits of another script are digits to the pattern.
      {"Underfull \\hbox (badness \xD9\xA5) detected at line \xD9\xA1\xD9\xA2",
       "Underfull \\hbox (badness \xD9\xA5) on page 5 (input: B.SFM), detected at line \xD9\xA1\xD9\xA2.", 0, 0},
      {"Underfull \\hbox (badness 5) in paragraph at lines 3--x", "", 0, 0},
      {"Underfull \\hbox (badness 5) in paragraph at lines 3-4", "", 0, 0},
      {"Underfull \\hbox (badness 5) in paragraph at line 3--4", "", 0, 0},
      {"Underfull \\xbox (badness 5) detected at line 1", "", 0, 0},
      {"Underfull \\hbox (badness ) detected at line 1", "", 0, 0},
      {"Underfull \\hbox (badness 5)detected at line 1", "", 0, 0},
      {"Underfull \\hbox (badness 5) detected at line ", "", 0, 0},
      {"Underfull \\hbox (badness 5) has occurred while output is active", "", 0, 0},
      {"x Underfull \\hbox (badness 5) detected at line 1", "", 0, 0},
      {"Underfull \\hbox (badness 5) detected at line 1\xC3\xA9 x Underfull \\vbox",
       "Underfull \\hbox (badness 5) on page 5 (input: B.SFM), detected at line 1.", 1, 1},
      {"x Underfull \\hbox (badness 5) detected at line 1 \xC3\xA9", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LogFindings f = analyzeLogContent("lmoxfile ./x/B.SFM monoglot\n" + c.line + "\n\n[5]\n");
    if (c.found.empty()) {
      EXPECT_TRUE(f.underfull.empty() && f.boxes.empty());
      continue;
    }
    ASSERT_EQ(f.underfull, std::vector<std::string>{c.found});
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_FALSE(f.boxes[0].overfull);
    EXPECT_EQ(f.boxes[0].firstLine, c.first);
    EXPECT_EQ(f.boxes[0].lastLine, c.last);
  }
}

TEST(ReportPage, HtmlText) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"page 12 of ./08RUTWEB-Default.SFM", "page 12 of ./08RUTWEB-Default.SFM"},
      {"a<b & \"c\" 'd' >", "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;"},
      {"tab\tand\r\nlines", "tab\tand\r\nlines"},
      {"bell\x07 and \x1B escape", "bell and  escape"},
      {"caf\xC3\xA9 <", "caf\xC3\xA9 &lt;"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"del\x7F", "del\x7F"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(htmlText(in), want);
  }
}

TEST(ReportPage, PlainHtmlEntriesAreWrittenAsTheirParseGivesThem) {
  // Texts that need no parse are written as they are: the parse of each
  // gives the same text and no markup.
  const std::string plain[] = {
      "Overfull \\hbox (1.5pt too wide) in paragraph at lines 12--14 [p. 3, RUT 1:1-9]",
      "  leading and trailing spaces  ",
      "brackets ]] and [ braces {} back\\slash / 100% $5 #1 ~ ^ | ` = ; ?",
      "x",
  };
  Report r;
  for (const std::string& s : plain) {
    SCOPED_TRACE(s);
    ElementPtr node = markweft::parseXmlText("<node>" + s + "</node>");
    EXPECT_EQ(node->text.value_or(""), s);
    EXPECT_FALSE(node->hasChildren());
    r.add("S", s, lv::INFO);
  }
  r.add("S", "<b>bold</b> and &amp; more", lv::INFO);
  const std::string page = r.html(tm, "t");
  for (const std::string& s : plain) EXPECT_NE(page.find("<td>" + s + "</td>"), std::string::npos) << s;
  EXPECT_NE(page.find("<td><b>bold</b> and &amp; more</td>"), std::string::npos);
  parsePage(page);
}

TEST(ReportLog, LinesReference) {
  const std::string book =
      "\\id JON\n"                     // 1
      "\\mt1 Jonah\n"                  // 2
      "\\c 1\n"                        // 3
      "\\p \\v 1 a \\v 2 b\n"          // 4
      "\\p c \\v 3 d\n"                // 5
      "\\s Heading\n"                  // 6
      "\\p \\v 4-5 e\n"                // 7
      "\\c 2\n"                        // 8
      "\\s Another\n"                  // 9
      "\\p \\v 1 f\n";                 // 10
  const struct {
    int first, last;
    std::string_view want;
  } cases[] = {
      {4, 5, "JON 1:1-2"},     // the paragraph ends where line 5's begins
      {5, 6, "JON 1:2-3"},     // opens inside verse 2
      {4, 4, "JON 1:1-2"},
      {7, 7, "JON 1:4-5"},     // a bridge stays one verse
      {6, 6, "JON 1:3"},       // a heading after verse 3
      {9, 9, "JON 2"},         // a heading before the chapter's first verse
      {2, 2, "JON intro"},
      {5, 11, "JON 1:2-2:1"},
      {8, 8, "JON 1:4-5"},     // a chapter line starts no verse
      {10, 11, "JON 2:1"},
      {12, 12, ""},            // past the end
      {0, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "--" + std::to_string(c.last));
    EXPECT_EQ(linesReference(book, c.first, c.last), c.want);
  }
  EXPECT_EQ(linesReference("\\p \\v 1 a\n", 1, 1), "");  // no book code
}

TEST(ReportSpread, ScaleLabelsAndBinding) {
  SpreadData d;
  d.top = 15;
  d.bottom = 12;
  d.side = 10;
  d.gutter = 5;
  std::string ltr = generatePageSpreadVisualization(d, 300);
  ElementPtr page = parsePage("<x>" + ltr + "</x>");
  // 300 / 210 scale; labels of 11 px (15 clamped)
  EXPECT_NE(ltr.find("font-size: 11.00px"), std::string::npos);
  EXPECT_NE(ltr.find("width: 211.43px; height: 300.00px"), std::string::npos);
  EXPECT_NE(ltr.find("title=\"Left Margin: 10.0mm\""), std::string::npos);  // the outer margin of the left page
  EXPECT_NE(ltr.find("title=\"Right Margin: 15.0mm\""), std::string::npos);
  EXPECT_LT(ltr.find(">4</div>"), ltr.find(">5</div>"));
  d.rtl = true;
  std::string rtl = generatePageSpreadVisualization(d, 300);
  EXPECT_LT(rtl.find(">7</div>"), rtl.find(">6</div>"));
  d.pageHeight = 0;
  EXPECT_EQ(generatePageSpreadVisualization(d), "<p><em>Page dimensions must be positive.</em></p>");
}

TEST(RefBroadcast, CleanRef) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"ROM3.23", "ROM 3:23"},   //
      {"ROMR3.23", "ROM 3:23"},  // column letter dropped
      {"GEN 1.1", "GEN 1:1"},    // picture reference with a blank
      {"1CO12.3-preverse", "1CO 12:3"},
      {"GLOk.grace", "GLOk.grace"},  // no verse: unchanged
      {"rom3.23", "rom3.23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanRef(c.in), c.want);
  }
  on_broadcast_ref("ROM3.23");  // nothing to publish to on this platform
}

// ---- over the sample project ----

class ReportProjectTest : public ::testing::Test {
 protected:
  ReportProjectTest() {
    tmp_ = testsupport::sampleTree("report");
  }

  std::shared_ptr<ViewModel> open() {
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.parts = [] { return withPrintJob(withOutput()); };
    MainResult r = main({"-P", "-p", (tmp_ / "projects").string(), "WEB"}, h);
    EXPECT_TRUE(r.view) << out_.str();
    if (r.view) r.view->setConsole(out_);
    return r.view;
  }

  // Prints with the stand-in XeTeX and xdvipdfmx of the fakejob fixture.
  void printWithFakeTools(RunJob& job) {
    job.nothreads = true;
    const char* path = std::getenv("PATH");
    job.extraEnv = {{"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
    ::testing::internal::CaptureStderr();
    job.doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
  }

  fs::path cfgDir() const { return tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default"; }
  fs::path printDir() const { return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "Default"; }

  fs::path tmp_;
  std::ostringstream out_;
};

TEST_F(ReportProjectTest, ThePrintSaysWhereTheReportIs) {
  auto view = open();
  ASSERT_TRUE(view);
  RunJob job(*view, testsupport::printSpec());
  out_.str("");
  printWithFakeTools(job);
  ASSERT_EQ(job.res, 0) << out_.str();
  const fs::path pdf = tmp_ / "projects" / "WEB" / "local" / "vellumix" / "WEB_Default_RUT-JON_vlmx.pdf";
  const fs::path report = printDir() / "WEB_Default_RUT-JON_vlmx.html";
  EXPECT_NE(out_.str().find(pdf.string() + "\nReport: " + report.string() + "\n"), std::string::npos) << out_.str();
  EXPECT_TRUE(fs::is_regular_file(report));
}

// A report that cannot be written (a full disk; here a folder in its place)
// fails a print that went well otherwise: the run ends non-zero and says
// which file and why.
TEST_F(ReportProjectTest, AReportThatCannotBeWrittenFailsThePrint) {
  auto view = open();
  ASSERT_TRUE(view);
  const fs::path report = printDir() / "WEB_Default_RUT-JON_vlmx.html";
  testsupport::writeFile(report / "in the way", "");
  RunJob job(*view, testsupport::printSpec());
  out_.str("");
  printWithFakeTools(job);
  EXPECT_EQ(job.res, jobres::NotWritten) << out_.str();
  EXPECT_NE(out_.str().find("Cannot write '" + report.string() + "': "), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("Report: "), std::string::npos) << out_.str();
}

// The report of a print is of its log as it is when the job ends, though the
// log is analysed while xdvipdfmx runs: a log that grew meanwhile is read
// again.
TEST_F(ReportProjectTest, ThePrintsReportIsOfTheLogAsItEnds) {
  auto view = open();
  ASSERT_TRUE(view);
  RunJob job(*view, testsupport::printSpec());
  fs::create_directories(printDir());
  testsupport::writeFile(printDir() / "fake.xdvlog", "Overfull \\hbox (9.0pt too wide) detected at line 4\n\n[3]\n");
  printWithFakeTools(job);
  ASSERT_EQ(job.res, 0) << out_.str();
  EXPECT_NE(testsupport::readFile(printDir() / "WEB_Default_RUT-JON_vlmx.html")
                .find("Overfull \\hbox (too wide by 9.0pt) on page 3 (input: N/A), detected at line 4."),
            std::string::npos);
}

// A print on the view model's thread gathers its report while xdvipdfmx
// runs and writes it once the job is done; the page is the one the report
// made after the job would have written, whatever became of the job.  When
// the log is not then what the report took it to be (xdvipdfmx failed where
// the job would have added its summary line, or the log grew meanwhile), the
// report is made again; a job on a worker thread (the window's) makes it
// after the job as before.
TEST_F(ReportProjectTest, TheReportGatheredWhileXdvipdfmxRunsIsTheOneMadeAfter) {
  const struct {
    const char* what;
    std::string mode;
    bool xdvfail = false, finishfail = false, growinglog = false, threads = false, debug = false;
    int reportsAhead;  // reports made by the job that gathers ahead
  } cases[] = {
      {"success", "ok", false, false, false, false, false, 1},
      {"success with warnings", "warn", false, false, false, false, false, 1},
      {"debug", "warn", false, false, false, false, true, 1},
      {"xdvipdfmx fails", "ok", true, false, false, false, false, 1},
      {"xdvipdfmx fails after warnings", "warn", true, false, false, false, false, 2},
      {"finishing fails", "ok", false, true, false, false, false, 1},
      {"finishing fails after warnings", "warn", false, true, false, false, false, 2},
      {"the log grows while xdvipdfmx runs", "warn", false, false, true, false, false, 2},
      {"XeTeX fails", "fail2", false, false, false, false, false, 1},
      {"XeTeX is ended by a signal", "signal", false, false, false, false, false, 1},
      {"a job on a worker thread", "warn", false, false, false, true, false, 1},
  };
  const fs::path report = printDir() / "WEB_Default_RUT-JON_vlmx.html";
  const markweft::Regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d</span>)");
  auto unstamped = [&](const std::string& page) { return stamp.sub(page, "STAMP</span>"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reports = std::make_shared<int>(0);
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    const bool finishfail = c.finishfail;
    h.parts = [reports, finishfail] {
      ViewParts p = withPrintJob(withOutput());
      p.report = [reports, made = p.report] {
        ++*reports;
        return made();
      };
      if (finishfail) p.finishPdf = [](const FinishingRequest&) { return FinishingResult{{}, "no sheet fits"}; };
      return p;
    };
    MainResult r = main({"-P", "-p", (tmp_ / "projects").string(), "WEB"}, h);
    ASSERT_TRUE(r.view) << out_.str();
    ViewModel& view = *r.view;
    fs::create_directories(printDir());
    testsupport::writeFile(printDir() / "fake.mode", c.mode);
    if (c.xdvfail) testsupport::writeFile(printDir() / "fake.xdvfail", "");
    if (c.growinglog) testsupport::writeFile(printDir() / "fake.xdvlog", "Unknown picture location \"late\"\n");
    std::string pages[2], said[2];
    int made[2] = {0, 0}, res[2] = {0, 0};
    for (bool ahead : {false, true}) {
      auto args = std::make_shared<CommandArgs>();
      args->debug = c.debug;
      RunJob job(view, testsupport::printSpec(args));
      job.reportAhead = ahead;
      job.nothreads = !c.threads;
      const char* path = std::getenv("PATH");
      job.extraEnv = {{"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
      std::ostringstream out;
      view.setConsole(out);
      *reports = 0;
      fs::remove(report);
      ::testing::internal::CaptureStderr();
      job.doit({.noview = true});
      ::testing::internal::GetCapturedStderr();
      made[ahead] = *reports;
      res[ahead] = job.res;
      ASSERT_TRUE(fs::is_regular_file(report)) << out.str();
      pages[ahead] = unstamped(testsupport::readFile(report));
      // (the times of the debug lines differ)
      said[ahead] = out.str().substr(0, out.str().find("Time in XeTeX"));
    }
    view.setConsole(out_);
    fs::remove(printDir() / "fake.xdvfail");
    fs::remove(printDir() / "fake.xdvlog");
    EXPECT_EQ(res[true], res[false]);
    EXPECT_EQ(made[false], 1);
    EXPECT_EQ(made[true], c.reportsAhead);
    EXPECT_EQ(pages[true], pages[false]);
    EXPECT_EQ(said[true], said[false]);
    EXPECT_NE(pages[true].find("STAMP</span></div><hr/>"), std::string::npos);
    EXPECT_NE(pages[true].find("<hr/><div"), std::string::npos);
  }
}

TEST_F(ReportProjectTest, ABookThatTypesetWithProblemsHasNotPassed) {
  auto view = open();
  ASSERT_TRUE(view);
  fs::create_directories(printDir());
  testsupport::writeFile(printDir() / "08RUTWEB-Default.SFM", "\\id RUT\n\\c 1\n\\p \\v 1 a \\v 2 b\n\\p \\v 3 c\n");
  testsupport::writeFile(printDir() / "WEB_Default_RUT-JON_vlmx.log",
                         "lmoxfile ./08RUTWEB-Default.SFM monoglot\n"
                         "(./08RUTWEB-Default.SFM\n"
                         "Overfull \\hbox (3.0pt too wide) in paragraph at lines 3--4\n"
                         "[]\\lmox@F a b\n"
                         "\n"
                         "[1]\n");
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  std::vector<ReportEntry> passed = report.entries("3. USFM/Checks");
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].msg, "Books passed: JON");
  EXPECT_EQ(report.entries("3. USFM/Checks/RUT"),
            (std::vector<ReportEntry>{{"Typesetting reported 1 overfull box(es) (see Log File Analysis)", lv::WARNING,
                                       0, EntryKind::Text}}));
  EXPECT_EQ(report.entries("Log File Analysis/E. Overfull Boxes")[1].msg,
            "Overfull \\hbox (too wide by 3.0pt) on page 1 at RUT 1:1-2 (input: 08RUTWEB-Default.SFM), in paragraph "
            "at lines 3--4.");
}

// An error or a box on lines of the job's copy of a book names the user's
// file and its lines, as the converter's table of the copy's lines gives
// them (the copy's line 1 is the file's 1, line 2 on the file's 3 on).
TEST_F(ReportProjectTest, AnErrorOrABoxInABookNamesTheUsersFileAndLines) {
  auto view = open();
  ASSERT_TRUE(view);
  fs::create_directories(printDir());
  testsupport::writeFile(sourceLinesFile(printDir() / "32JONWEB-Default.SFM"), "32JONWEB.SFM\n1 1\n2 3\n");
  testsupport::writeFile(printDir() / "WEB_Default_RUT-JON_vlmx.log",
                         "\\lmoxfile ./32JONWEB-Default.SFM monoglot\n"
                         "(./32JONWEB-Default.SFM\n"
                         "Overfull \\hbox (3.0pt too wide) in paragraph at lines 2--4\n"
                         "[]\\lmox@F a b\n"
                         "\n"
                         "Underfull \\hbox (badness 10000) detected at line 3\n"
                         "[]\\lmox@F c\n"
                         "\n"
                         "Underfull \\vbox (badness 10000) has occurred while \\output is active\n"
                         "\n"
                         "[1]\n"
                         "! quillset: JON (32JONWEB-Default.SFM) line 35: \\c without a chapter number (found \"two\").\n"
                         "l.35 \\c two\n");
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  const struct {
    std::string section;
    std::vector<std::string> want;
  } cases[] = {
      {"B. Critical Errors",
       {"TeX Error (line 12): ! quillset: JON (32JONWEB.SFM) line 36: \\c without a chapter number (found "
        "&quot;two&quot;)."}},
      {"E. Overfull Boxes",
       {"1 issue(s) found.",
        "Overfull \\hbox (too wide by 3.0pt) on page 1 (input: 32JONWEB.SFM), in paragraph at lines 3--5."}},
      {"E. Underfull Boxes",
       {"2 issue(s) found.", "Underfull \\hbox (badness 10000) on page 1 (input: 32JONWEB.SFM), detected at line 4.",
        // No line: the copy's name stays.
        "Underfull \\vbox (badness 10000) on page 1 (input: 32JONWEB-Default.SFM), during output."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    std::vector<std::string> got;
    for (const ReportEntry& e : report.entries("Log File Analysis/" + c.section)) got.push_back(e.msg);
    EXPECT_EQ(got, c.want);
  }
}

// The layout findings come from the window's preview: a view model without
// one lists neither the analysis nor underfilled pages; with one registered
// the report lists its underfilled pages and the river parameters.
TEST_F(ReportProjectTest, LayoutFindingsComeOnlyFromAWindowsPreview) {
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  auto layoutTexts = [&] {
    std::vector<std::string> out;
    for (const ReportEntry& e : report.entries("2. Layout"))
      if (e.msg.starts_with("Underfilled pages") || e.msg.starts_with("Whitespace rivers")) out.push_back(e.msg);
    return out;
  };
  report.run_view(*view);
  EXPECT_TRUE(layoutTexts().empty());

  struct Preview : PreviewFindings {
    Paragraphs model;
    Paragraphs* previewModel() override { return &model; }
    std::vector<int> ufPages() override { return {3, 7}; }
  } preview;
  registerPreviewFindings(*view, &preview);
  report.run_view(*view);
  registerPreviewFindings(*view, nullptr);
  EXPECT_EQ(layoutTexts(),
            (std::vector<std::string>{"Underfilled pages <b>(2)</b>: 3 7",
                                      "Whitespace rivers [min_verticalgap= 0.4, min_spacewidth= 0.5, "
                                      "min_maxspacewidth= 1.0, min_totalwidth=3.0] "}));
}

// The books' checks (run side by side) are reported per book in the
// books' order; the clean ones pass.
TEST_F(ReportProjectTest, ChecksEachBookAndListsThosePassed) {
  testsupport::writeFile(tmp_ / "projects" / "WEB" / "32JONWEB.SFM", "\\id JON\n\\c 1\n");
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  EXPECT_EQ(report.entries("3. USFM/Checks/JON"),
            (std::vector<ReportEntry>{{"JON  - Empty file", lv::ERROR, 0, EntryKind::Text}}));
  EXPECT_TRUE(report.entries("3. USFM/Checks/RUT").empty());
  std::vector<ReportEntry> passed = report.entries("3. USFM/Checks");
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].msg, "Books passed: RUT");
}

// A book's findings are kept in the print folder and served again while
// the book and what it is parsed with are unchanged; a changed book is
// checked afresh.
TEST_F(ReportProjectTest, FindingsOfUnchangedBooksAreKept) {
  const fs::path jonah = tmp_ / "projects" / "WEB" / "32JONWEB.SFM";
  testsupport::writeFile(jonah, "\\id JON\n\\c 1\n");
  fs::create_directories(printDir());
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  const std::vector<ReportEntry> fresh = report.entries("3. USFM/Checks/JON"),
                                 markers = report.entries("3. USFM/Markers");
  EXPECT_EQ(fresh, (std::vector<ReportEntry>{{"JON  - Empty file", lv::ERROR, 0, EntryKind::Text}}));
  const fs::path facts = printDir() / "32JONWEB.SFM.facts";
  ASSERT_TRUE(fs::is_regular_file(facts));
  // What is kept is what is shown: a finding written into the facts under
  // their key comes back without the book being checked.
  std::string text = testsupport::readFile(facts);
  const std::string was = "JON  - Empty file";
  text.replace(text.find(was), was.size(), "JON  - kept <finding>");
  testsupport::writeFile(facts, text);
  report.run_view(*view);
  EXPECT_EQ(report.entries("3. USFM/Checks/JON"),
            (std::vector<ReportEntry>{{"JON  - kept <finding>", lv::ERROR, 0, EntryKind::Text}}));
  EXPECT_EQ(report.entries("3. USFM/Markers"), markers);
  // The book changes: checked again.
  testsupport::writeFile(jonah, "\\id JON\n\\c 1\n\\p\n\\v 1 Now the word came to Jonah.\n");
  report.run_view(*view);
  EXPECT_TRUE(report.entries("3. USFM/Checks/JON").empty());
  EXPECT_EQ(report.entries("3. USFM/Checks")[0].msg, "Books passed: RUT JON");
  // A gatherer called on its own reads what is kept afresh each time.
  report.clear();
  report.get_usfms(*view);
  testsupport::writeFile(jonah, "\\id JON\n\\c 1\n");
  report.clear();
  report.get_usfms(*view);
  EXPECT_EQ(report.entries("3. USFM/Checks/JON"), fresh);
}

// The facts a print looked up while XeTeX ran serve its report when the
// report would look them up alike (same print folder, code page, books and
// files); otherwise the report looks them up itself.  Either way they are
// taken once.
TEST_F(ReportProjectTest, FactsLookedUpAheadServeOnlyTheSameLookup) {
  testsupport::writeFile(tmp_ / "projects" / "WEB" / "32JONWEB.SFM", "\\id JON\n\\c 1\n");
  fs::create_directories(printDir());
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  const std::vector<ReportEntry> fresh = report.entries("3. USFM/Checks/JON");
  ASSERT_EQ(fresh, (std::vector<ReportEntry>{{"JON  - Empty file", lv::ERROR, 0, EntryKind::Text}}));
  const std::vector<ReportEntry> marked{{"JON  - looked up <ahead>", lv::ERROR, 0, EntryKind::Text}};
  const struct {
    const char* what;
    std::function<void(KeptBooks&)> change;
    bool taken;
  } cases[] = {
      {"same lookup", [](KeptBooks&) {}, true},
      {"other code page", [](KeptBooks& k) { k.encoding = "1252"; }, false},
      {"other print folder", [&](KeptBooks& k) { k.printdir = tmp_; }, false},
      {"other books", [](KeptBooks& k) { k.sources.pop_back(); }, false},
      {"other source", [](KeptBooks& k) { k.sources.back().second = "/elsewhere/32JONWEB.SFM"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ahead = std::make_shared<KeptBooks>(keptBookFacts(*view));
    ASSERT_TRUE(ahead->byBook.contains("JON"));
    ahead->byBook["JON"].facts.problems = std::vector<std::string>{"JON  - looked up <ahead>"};
    c.change(*ahead);
    view->keptBooksAhead = ahead;
    report.run_view(*view);
    EXPECT_FALSE(view->keptBooksAhead);
    EXPECT_EQ(report.entries("3. USFM/Checks/JON"), c.taken ? marked : fresh);
    report.run_view(*view);  // taken once
    EXPECT_EQ(report.entries("3. USFM/Checks/JON"), fresh);
  }
}

// The books read ahead while XeTeX runs give the report it would give
// reading them itself, and the same facts kept; a book changed after it was
// read ahead is read afresh.
TEST_F(ReportProjectTest, BooksReadAheadReportAsBooksReadLate) {
  const fs::path jonah = tmp_ / "projects" / "WEB" / "32JONWEB.SFM";
  testsupport::writeFile(jonah, "\\id JON\n\\c 1\n\\p\n\\v 1 a \\f \\ft no caller\\f*\n");
  fs::create_directories(printDir());
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  const std::map<std::string, std::string> tm{{"project/id", "WEB"}};
  auto factsTexts = [&] {
    std::vector<std::string> out;
    for (const char* f : {"08RUTWEB.SFM.facts", "32JONWEB.SFM.facts"}) out.push_back(testsupport::readFile(printDir() / f));
    return out;
  };
  auto forget = [&] {
    for (const char* f : {"08RUTWEB.SFM.facts", "32JONWEB.SFM.facts"}) fs::remove(printDir() / f);
    cachedCollection(view->get_usfms())->clear("RUT");
    cachedCollection(view->get_usfms())->clear("JON");
  };
  report.run_view(*view);
  const std::string late = report.html(tm, "now");
  const std::vector<std::string> lateFacts = factsTexts();
  EXPECT_FALSE(report.entries("3. USFM/Checks/JON").empty());

  forget();
  UsfmCollection* books = cachedCollection(view->get_usfms());
  ASSERT_TRUE(books);
  books->readAhead({"RUT", "JON"});
  report.run_view(*view);
  EXPECT_EQ(report.html(tm, "now"), late);
  EXPECT_EQ(factsTexts(), lateFacts);

  // Changed after it was read ahead.
  forget();
  books->readAhead({"RUT", "JON"});
  testsupport::writeFile(jonah, "\\id JON\n\\c 1\n");
  fs::last_write_time(jonah, fs::last_write_time(jonah) + std::chrono::seconds(5));
  report.run_view(*view);
  EXPECT_EQ(report.entries("3. USFM/Checks/JON"),
            (std::vector<ReportEntry>{{"JON  - Empty file", lv::ERROR, 0, EntryKind::Text}}));
}

// The log analysed while xdvipdfmx runs gives the report that reading it
// late gives; a log that changed after it was analysed, or another print's,
// is read afresh.
TEST_F(ReportProjectTest, ALogAnalysedAheadReportsAsOneReadLate) {
  const fs::path fixtures = testsupport::fixturesDir() / "printlog";
  fs::create_directories(printDir());
  for (const char* name : {"08RUTBNCH-Default.SFM", "32JONBNCH-Default.SFM"})
    fs::copy_file(fixtures / name, printDir() / name);
  const fs::path log = printDir() / "WEB_Default_RUT-JON_vlmx.log";
  fs::copy_file(fixtures / "RUT-JON.log", log);
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  const std::map<std::string, std::string> tm{{"project/id", "WEB"}};
  auto page = [&](std::shared_ptr<LogAhead> ahead) {
    view->logAhead = std::move(ahead);
    report.run_view(*view);
    EXPECT_FALSE(view->logAhead);  // taken
    return report.html(tm, "now");
  };
  const std::string late = page(nullptr);
  EXPECT_NE(late.find("at RUT 1:"), std::string::npos);  // boxes with their references
  EXPECT_EQ(page(analyzeLogAhead(printDir(), log)), late);
  EXPECT_EQ(page(analyzeLogAhead(printDir(), printDir() / "other.log")), late);
  EXPECT_EQ(page(analyzeLogAhead(tmp_, log)), late);

  std::shared_ptr<LogAhead> ahead = analyzeLogAhead(printDir(), log);
  waitForLogAhead(*ahead);
  testsupport::writeFile(log, testsupport::readFile(log) +
                                  "Overfull \\hbox (9.0pt too wide) in paragraph at lines 3--4\n[]x\n\n[77]\n");
  const std::string changed = page(ahead);
  EXPECT_NE(changed, late);
  EXPECT_NE(changed.find("too wide by 9.0pt) on page 77"), std::string::npos);
  EXPECT_EQ(page(nullptr), changed);
  // A log that is no longer there.
  ahead = analyzeLogAhead(printDir(), log);
  waitForLogAhead(*ahead);
  fs::remove(log);
  EXPECT_EQ(page(ahead), page(nullptr));
}

TEST(ReportLog, TocMarkers) {
  const struct {
    const char* log;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"TOC[1] col 1 toc1\nTOC[2]   col 12  toc2  \r\nx TOC[3] col 1 toc3\n", {"toc1", "toc2"}},
      {"TOC[1] col x toc1\nTOC[] col 2 toc3\r\n(TOC[4] col 1 toc1\nTOC[5] col 1 a b\nTOC[6] col 3 last", {"toc3", "last"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(logTocMarkers(c.log), c.want);
  }
}

// The contents-table markers found in a log analysed ahead are those the
// report finds reading it late.
TEST_F(ReportProjectTest, TocMarkersOfALogAnalysedAhead) {
  fs::create_directories(printDir());
  const fs::path log = printDir() / "WEB_Default_RUT-JON_vlmx.log";
  testsupport::writeFile(log, "This is XeTeX\nTOC[1] col 1 toc1\nTOC[2] col 2 <toc2>\n\n[1]\n");
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  auto markers = [&](std::shared_ptr<LogAhead> ahead) {
    view->logAhead = std::move(ahead);
    report.run_view(*view);
    return report.entries("3. USFM/Markers");
  };
  const std::vector<ReportEntry> late = markers(nullptr);
  ASSERT_FALSE(late.empty());
  EXPECT_EQ(late.back().msg, "Markers for Table of Contents: toc1, &lt;toc2&gt;");
  std::shared_ptr<LogAhead> ahead = analyzeLogAhead(printDir(), log);
  EXPECT_EQ(markers(ahead), late);
  // A log that changed after its analysis is read afresh.
  ahead = analyzeLogAhead(printDir(), log);
  waitForLogAhead(*ahead);
  testsupport::writeFile(log, "TOC[1] col 1 toc3\n");
  EXPECT_EQ(markers(ahead).back().msg, "Markers for Table of Contents: toc3");
}

TEST_F(ReportProjectTest, ABookInItsDeclaredCodePageIsNoError) {
  const fs::path prj = tmp_ / "projects" / "WEB";
  std::string settings = testsupport::readFile(prj / "Settings.xml");
  settings.replace(settings.find("<Encoding>65001<"), 16, "<Encoding>1252<");
  testsupport::writeFile(prj / "Settings.xml", settings);
  // Windows-1252's quotes, which are no UTF-8.
  testsupport::writeFile(prj / "08RUTWEB.SFM", "\\id RUT\n\\c 1\n\\p\n\\v 1 Naomi\x92s husband said, \x93Go.\x94\n");
  auto view = open();
  ASSERT_TRUE(view);
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  for (const auto& e : report.entries("3. USFM/Checks/RUT")) ADD_FAILURE() << e.msg;
  std::vector<ReportEntry> passed = report.entries("3. USFM/Checks");
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_TRUE(passed[0].msg.starts_with("Books passed: RUT")) << passed[0].msg;
  EXPECT_NE(cachedUsfm(view->get_usfm("RUT", true))->asUsfm().find("Naomi\u2019s husband said, \u201CGo.\u201D"),
            std::string::npos);
}

// A picture the print left out, its file not found, is named in the
// log's part as well: the report never says it is missing and that none is.
TEST_F(ReportProjectTest, APictureLeftOutIsNamedInTheLogsPartToo) {
  auto view = open();
  ASSERT_TRUE(view);
  view->missingPictures = {"field.jpg"};
  fs::create_directories(printDir());
  testsupport::writeFile(printDir() / "WEB_Default_RUT-JON_vlmx.log",
                         "This is XeTeX\nMISSING IMAGE: \"other.jpg\"\nOutput written on x.xdv (3 pages).\n");
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  std::vector<std::string> missing;
  for (const auto& e : report.entries("Log File Analysis/D. Missing Images")) missing.push_back(e.msg);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_NE(missing[0].find("Missing Image: other.jpg"), std::string::npos) << missing[0];
  EXPECT_EQ(missing[1], "Missing Image: field.jpg (its file is not found: left out with its caption)");
  // A picture XeTeX named already is not named twice.
  view->missingPictures = {"other.jpg"};
  report.run_view(*view);
  EXPECT_EQ(report.entries("Log File Analysis/D. Missing Images").size(), 1u);
}

TEST_F(ReportProjectTest, HostileProjectTextsStayWellFormed) {
  auto view = open();
  ASSERT_TRUE(view);
  view->set("l_projectFullName", "World </td></tr> & <i>English");
  view->set("txbf_copyright", "© 2026 </a>");
  view->set("bl_fontExtraR", SettingValue(FontRef("<b>")));
  view->set("c_useFallbackFont", false);
  view->set("c_useFolioproofChanges", true);
  view->set("c_interlinear", true);
  view->set("t_interlinearLang", "");
  view->missingPictures = {"a<b>.jpg", "c&d.png"};
  testsupport::writeFile(cfgDir() / "changes.txt", "include \"more.txt\"\n\"</pre>\" > \"&amp;\"\n");
  testsupport::writeFile(cfgDir() / "more.txt", "include 'changes.txt'\n# <script>\n");
  fs::create_directories(printDir());
  testsupport::writeFile(printDir() / "WEB_Default_RUT-JON_vlmx.log",
                         "! Undefined control sequence <b>&\nMISSING IMAGE: \"</td>.jpg\"\n");
  // A book whose parse errors quote markup-like text.
  const fs::path ruth = tmp_ / "projects" / "WEB" / "08RUTWEB.SFM";
  testsupport::writeFile(ruth, testsupport::readFile(ruth) + "\n\\p\n\\v 99<i>&amp; text \\nd* more </td>\n");
  view->wipe_usfms(std::vector<std::string>{"RUT"});
  auto& report = dynamic_cast<Report&>(*view->report);
  report.run_view(*view);
  ElementPtr page = parsePage(report.html(tm, "t"));
  std::string shownText = textOf(*page);
  for (const char* shown : {"Project Name: World </td></tr> & <i>English", "Copyright: © 2026 </a>",
                            "<b>: Inactive Fallback Font", "Missing Images: a<b>.jpg, c&d.png",
                            "Language Code: Missing!", "TeX Error (line 1): ! Undefined control sequence <b>&",
                            "Missing Image: </td>.jpg"})
    EXPECT_NE(shownText.find(shown), std::string::npos) << shown;
  EXPECT_TRUE(all(page, "script").empty());
  EXPECT_TRUE(all(page, "i").empty());
  std::vector<ReportEntry> ruthErrors = report.entries("3. USFM/Checks/RUT");
  ASSERT_FALSE(ruthErrors.empty());
  // "RUT 4:99<i>&amp; Closing 'nd' with no corresponding opening at line 141, char 25", as text
  for (const auto& e : ruthErrors) EXPECT_NE(shownText.find(e.msg), std::string::npos) << e.msg;
  // Each file of the include cycle once.
  EXPECT_EQ(report.entries("9. Files/changes.txt").size(), 1u);
  EXPECT_EQ(report.entries("9. Files/more.txt").size(), 1u);
  EXPECT_EQ(report.entries("9. Files/more.txt")[0].msg, "include 'changes.txt'\n# <script>\n");
}

// Everything the analysis of a log finds, one item a line.
std::string findingsText(const LogFindings& f) {
  std::ostringstream out;
  for (const auto& [file, p] : f.byFile)
    out << "file " << file << ' ' << p.errors << ' ' << p.overfull << ' ' << p.underfull << ' ' << p.missingImages
        << '\n';
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"error", &f.errors},        {"warning", &f.warnings},         {"overfull", &f.overfull},
      {"underfull", &f.underfull}, {"underfilled", &f.underfilled}, {"missing", &f.missingImages},
      {"message", &f.messages},    {"info", &f.info}};
  for (const auto& [name, v] : lists)
    for (const std::string& s : *v) out << name << ' ' << s << '\n';
  for (const LogBox& b : f.boxes)
    out << "box " << b.overfull << ' ' << b.page << ' ' << b.file << ' ' << b.firstLine << ' ' << b.lastLine << ' '
        << b.ref << '\n';
  out << "version " << f.version << '\n';
  if (f.pages) out << "pages " << *f.pages << '\n';
  if (f.summary) out << "summary " << (*f.summary)[0] << ' ' << (*f.summary)[1] << ' ' << (*f.summary)[2] << '\n';
  return out.str();
}

// A real XeTeX log of Ruth, Jonah and part of the glossary, with the
// converted books it names: the findings, and the reference of every line
// range of the books, are those kept in RUT-JON.findings.
TEST(ReportLog, RealLogFindingsAsKept) {
  const std::filesystem::path dir = testsupport::fixturesDir() / "printlog";
  std::map<std::string, BookLines> books;
  for (const char* name : {"08RUTBNCH-Default.SFM", "32JONBNCH-Default.SFM"})
    books.emplace(std::string("./") + name, BookLines(testsupport::readFile(dir / name)));
  LinesRef refs = [&](const std::string& file, int first, int last) {
    auto it = books.find(file);
    return it == books.end() ? std::string() : it->second.reference(first, last);
  };
  std::string got = findingsText(analyzeLogContent(testsupport::readFile(dir / "RUT-JON.log"), refs));
  for (const auto& [name, lines] : books) {
    const std::string text = testsupport::readFile(dir / name.substr(2));
    const int n = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    for (int i = 1; i <= n + 1; ++i)
      got += "ref " + name + ' ' + std::to_string(i) + ' ' + lines.reference(i, i) + " | " +
             lines.reference(i, i + 1) + " | " + lines.reference(i, i + 3) + '\n';
  }
  if (const char* dump = std::getenv("REPORT_FINDINGS_DUMP")) testsupport::writeFile(dump, got);
  EXPECT_EQ(got, testsupport::readFile(dir / "RUT-JON.findings"));
}

// An unanchored finding's text is found wherever it stands in a line, and
// only within the line as trimmed: not across lines, not with its trailing
// blank cut off, not in a log shorter than it.
TEST(ReportLog, FindingsAnywhereInALine) {
  const struct {
    std::string log;
    std::string found;  // in findingsText; empty: no finding at all
  } cases[] = {
      {"Output written on x.xdv (7 pages, 1 bytes).", "pages 7\n"},
      {"  x Output written on x.xdv (7 pages, 1 bytes).\t\n", "pages 7\n"},
      {"Output written\n on x.xdv (7 pages, 1 bytes).\n", ""},
      {"+++RARE CONDITION MET. now\n", "message Vellumix Alert: now\n"},
      {"a+++RARE CONDITION MET. \n", ""},
      {"+++RARE CONDITION MET.\n", ""},
      {"*** *** Figures have changed. x\n", "message Vellumix Info: Figures changed - x\n"},
      {"\\x Output written on a (2 pages, 3 bytes). XeTeX Log Summary: Info: 1   Warn: 0   Error: 0\n",
       "pages 2\n"},
      {"zz\nXeTeX Log Summary: Info: 1   Warn: 2   Error: 3", "summary 1 2 3\n"},
      {"Underfill", ""},
      {"U\nUnderfill[L]: [12] 3pt 4pt\n",
       "underfilled Underfilled Page/Column: Page 12, Col: L, Amount1: 3pt, Amount2: 4pt (input: N/A)\n"},
      {"Paragraph font for \\p including a verse number claims it is taller (9pt) than baseline (8pt)\n",
       "warning Font Layout Warning: For '\\p', font height (9pt) > baseline (8pt) (input: N/A)\n"},
      {"...! Missing number, treated as zero.\n", "error TeX Error: Missing number, treated as zero. Context (line "
                                                  "1): ...! Missing number, treated as zero.\n"},
  };
  const std::string none = findingsText(analyzeLogContent(""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string got = findingsText(analyzeLogContent(c.log));
    if (c.found.empty())
      EXPECT_EQ(got, none);
    else
      EXPECT_NE(got.find(c.found), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace vellumix
