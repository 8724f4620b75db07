// The macro package in data/quillset over real books: job files filled from
// data/template.tex, XeTeX and xdvipdfmx through the program's runner, and
// what they leave behind (the PDF, its text and named destinations, the
// paragraph-location and contents files) read back and checked.
//
// Each job is typeset in its own folder under the build tree's
// test-artefacts/quillset/, which keeps the PDFs and a few pages as PNG
// files for looking at.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using quillsetjob::Directives;
using quillsetjob::Keys;

// ---- a print folder ----

fs::path artefactDir(const std::string& name) {
  auto dir = testsupport::binaryDir() / "test-artefacts" / "quillset" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

fs::path webBook(const std::string& file) { return testsupport::sourceDir() / "tests" / "data" / "web-ebible" / file; }

// Copies the books into dir as the job names its converted books, and
// writes the job file "<stem>.tex" with them in its book list.
void writeJob(const fs::path& dir, const std::string& stem, const std::vector<std::string>& books,
              Keys keys = quillsetjob::defaultKeys(), Directives directives = {}) {
  std::vector<std::string> names;
  for (auto& b : books) {
    auto name = fs::path(b).stem().string() + "-Default.usfm";
    fs::copy_file(webBook(b), dir / name, fs::copy_options::overwrite_existing);
    names.push_back(name);
  }
  if (!directives.count("%\\lmoxfile")) directives["%\\lmoxfile"] = quillsetjob::bookList(names);
  if (!directives.count("%\\horiznotespacing"))
    directives["%\\horiznotespacing"] = {"\\internoteskip=16pt plus 11pt minus 9pt"};
  if (!directives.count("%\\snippets"))
    directives["%\\snippets"] = {"", "%% Advanced TeXpert options", "\\def\\AfterChapterSpaceFactor{3}",
                                 "\\def\\AfterVerseSpaceFactor{1.8}"};
  testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(keys, directives));
}

std::string readText(const fs::path& p) { return fs::exists(p) ? testsupport::readFile(p) : std::string(); }

// Pages 1 and 2 as PNG files beside the PDF, for looking at.
void renderPages(const fs::path& dir, const std::string& stem) {
  vellumix::RunOptions o;
  o.cwd = dir.string();
  o.out = vellumix::Stream::Null;
  o.err = vellumix::Stream::Null;
  vellumix::call({"pdftoppm", "-r", "100", "-png", "-f", "1", "-l", "2", stem + ".pdf", stem}, o);
}

// ---- the books' verses ----

// The ASCII letters of a text, in lower case: what both the book and the
// PDF's text are compared by (punctuation, digits, callers of other
// characters and line-end hyphens drop out).
std::string letters(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalpha(c) && c < 128) out += static_cast<char>(std::tolower(c));
  return out;
}

struct Verse {
  std::string id;                    // "<BOOK>.<chapter>:<verse>"
  std::vector<std::string> segments;  // letters of the text between its notes
};

bool oneOf(const std::string& m, std::initializer_list<const char*> names) {
  for (auto n : names)
    if (m == n) return true;
  return false;
}

// The verses of a USFM book, each with the letters of its text cut where
// notes stand (their callers appear there in the PDF); headings, titles and
// notes left out.
std::vector<Verse> versesOf(const std::string& usfm) {
  std::vector<Verse> verses;
  std::string book, chapter;
  bool inNote = false, heading = false;
  std::string seg;
  auto flush = [&] {
    if (!verses.empty() && !seg.empty()) verses.back().segments.push_back(letters(seg));
    seg.clear();
  };
  auto word = [&](std::size_t& i) {
    while (i < usfm.size() && usfm[i] == ' ') ++i;
    std::size_t s = i;
    while (i < usfm.size() && !std::isspace(static_cast<unsigned char>(usfm[i]))) ++i;
    return usfm.substr(s, i - s);
  };
  for (std::size_t i = 0; i < usfm.size();) {
    char c = usfm[i];
    if (c == '|') {  // attributes up to the end marker
      while (i < usfm.size() && usfm[i] != '\\') ++i;
      continue;
    }
    if (c != '\\') {
      if (!inNote && !heading) seg += c;
      ++i;
      continue;
    }
    std::size_t s = ++i;
    while (i < usfm.size() && (std::isalnum(static_cast<unsigned char>(usfm[i])) || usfm[i] == '+' || usfm[i] == '-'))
      ++i;
    std::string m = usfm.substr(s, i - s);
    bool end = i < usfm.size() && usfm[i] == '*';
    if (end) ++i;
    if (i < usfm.size() && usfm[i] == ' ' && !end) ++i;
    if (m == "id") {
      book = word(i).substr(0, 3);
    } else if (m == "c") {
      flush();
      chapter = word(i);
      heading = false;
    } else if (m == "v") {
      flush();
      verses.push_back({book + "." + chapter + ":" + word(i), {}});
      heading = false;
    } else if (oneOf(m, {"f", "fe", "x", "ef", "ex"})) {
      if (!end) flush();
      inNote = !end;
    } else if (!end && oneOf(m, {"s", "s1", "s2", "s3", "s4", "ms", "ms1", "ms2", "mr", "d", "sp", "r", "cl",
                                 "cd", "mt", "mt1", "mt2", "mt3", "is", "is1", "ip", "ili", "h", "toc1", "toc2",
                                 "toc3", "ide", "rem"})) {
      heading = true;
    } else if (!end && oneOf(m, {"p", "m", "q", "q1", "q2", "q3", "pi", "pi1", "pi2", "mi", "nb", "li", "li1",
                                 "li2", "pc", "pmo", "pm", "pmr", "pmc", "qr", "qc", "b"})) {
      heading = false;
    }
  }
  flush();
  return verses;
}

// Where each verse's text stands in the letters of the PDF's text, in
// order: a verse is found where the first of three pieces of it stands
// (the start of its first stretch of text, the middle of its longest, the
// end of its last: the running foot and head at a page break may cut one),
// and each later verse is looked for after the one before.  Gives the ids
// of the verses not found in order.
std::vector<std::string> versesNotInOrder(const std::vector<Verse>& verses, const std::string& pdfLetters) {
  std::vector<std::string> missing;
  std::size_t cursor = 0;
  for (auto& v : verses) {
    std::vector<std::string> windows;
    std::vector<std::string> segs;
    for (auto& s : v.segments)
      if (!s.empty()) segs.push_back(s);
    if (segs.empty()) continue;
    auto longest = *std::max_element(segs.begin(), segs.end(),
                                     [](auto& a, auto& b) { return a.size() < b.size(); });
    auto& last = segs.back();
    windows.push_back(segs.front().substr(0, 12));
    windows.push_back(longest.substr(longest.size() / 2 - std::min<std::size_t>(longest.size() / 2, 6), 12));
    windows.push_back(last.substr(last.size() - std::min<std::size_t>(last.size(), 12)));
    auto nearest = std::string::npos;
    for (auto& w : windows)
      if (w.size() >= 3) nearest = std::min(nearest, pdfLetters.find(w, cursor));
    if (nearest == std::string::npos)
      missing.push_back(v.id);
    else
      cursor = nearest;
  }
  return missing;
}

// ---- the PDF ----

struct PdfFacts {
  int pages = 0;
  double width = 0, height = 0;          // the first page's media box, bp
  std::map<std::string, int> dests;      // named destination -> page from 1
};

PdfFacts pdfFacts(const fs::path& pdf) {
  PdfFacts f;
  QPDF q;
  q.processFile(pdf.string().c_str());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  f.pages = static_cast<int>(pages.size());
  std::map<QPDFObjGen, int> pageIndex;
  for (std::size_t i = 0; i < pages.size(); ++i) pageIndex[pages[i].getObjectHandle().getObjGen()] = int(i) + 1;
  if (!pages.empty()) {
    auto box = pages[0].getAttribute("/MediaBox", false);
    f.width = box.getArrayItem(2).getNumericValue() - box.getArrayItem(0).getNumericValue();
    f.height = box.getArrayItem(3).getNumericValue() - box.getArrayItem(1).getNumericValue();
  }
  auto names = q.getRoot().getKey("/Names");
  if (names.isDictionary() && names.hasKey("/Dests")) {
    QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), q);
    for (auto& [name, dest] : tree) {
      auto arr = dest.isDictionary() ? dest.getKey("/D") : dest;
      int page = arr.isArray() && arr.getArrayNItems() > 0 ? pageIndex[arr.getArrayItem(0).getObjGen()] : 0;
      f.dests[name] = page;
    }
  }
  return f;
}

std::string pdfText(const fs::path& pdf) {
  return vellumix::checkoutput({"pdftotext", "-raw", "-enc", "UTF-8", pdf.string(), "-"});
}

constexpr double mmToBp = 72.0 / 25.4;

// ---- the paragraph-location file ----

struct Record {
  std::string name;
  std::vector<std::string> fields;
};

// The records of the file: "\@<name>{f1}{f2}..." lines, fields split at "}{".
std::vector<Record> records(const std::string& text) {
  std::vector<Record> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.rfind("\\@", 0) != 0) continue;
    auto open = line.find('{');
    auto close = line.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    Record r{line.substr(2, open - 2), {}};
    std::string body = line.substr(open + 1, close - open - 1);
    std::size_t s = 0;
    for (auto at = body.find("}{"); at != std::string::npos; at = body.find("}{", s)) {
      r.fields.push_back(body.substr(s, at - s));
      s = at + 2;
    }
    r.fields.push_back(body.substr(s));
    out.push_back(std::move(r));
  }
  return out;
}

bool isInteger(const std::string& s) {
  int v;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// A TeX dimension as the page model reads it: a number with "pt", "in" or
// "sp", or a bare number of scaled points.
bool isDimension(const std::string& s) {
  std::string n = s;
  for (auto unit : {"pt", "sp", "in"})
    if (n.size() > 2 && n.compare(n.size() - 2, 2, unit) == 0) n.resize(n.size() - 2);
  double v;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  return !n.empty() && ec == std::errc() && p == n.data() + n.size();
}

// Checks every record against the fields the page model reads; gives the
// problems found, and counts the records by name.
std::vector<std::string> checkParlocs(const std::vector<Record>& recs, std::map<std::string, int>& counts) {
  std::vector<std::string> problems;
  const std::map<std::string, std::vector<char>> shapes = {
      // i: integer, d: dimension, t: text
      {"pgstart", {'i', 't', 'd', 'd'}}, {"parpageend", {'t', 't', 't'}},
      {"colstart", {'d', 'd', 'd', 'd', 'd'}}, {"colstop", {'d', 'd'}},
      {"parstart", {'t', 't', 't', 'd', 't', 'd'}}, {"parend", {'i', 'd', 'd', 'd'}},
      {"parlen", {'t', 'i', 'i', 't'}}};
  bool inPage = false;
  int openCols = 0;
  for (auto& r : recs) {
    ++counts[r.name];
    auto shape = shapes.find(r.name);
    if (shape == shapes.end()) {
      problems.push_back("unknown record " + r.name);
      continue;
    }
    if (r.fields.size() != shape->second.size()) {
      problems.push_back(r.name + " with " + std::to_string(r.fields.size()) + " fields");
      continue;
    }
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
      char k = shape->second[i];
      if ((k == 'i' && !isInteger(r.fields[i])) || (k == 'd' && !isDimension(r.fields[i])))
        problems.push_back(r.name + " field " + std::to_string(i + 1) + " \"" + r.fields[i] + "\"");
    }
    if (r.name == "pgstart") inPage = true;
    if (r.name == "parpageend") inPage = false;
    if (r.name == "colstart") ++openCols;
    if (r.name == "colstop") --openCols;
    if (!inPage && r.name != "parpageend") problems.push_back(r.name + " outside a page");
    if (openCols < 0 || openCols > 1) problems.push_back("unbalanced columns at " + r.name);
  }
  return problems;
}

// ---- the contents file ----

// The "\doTOCline" entries of the table "main" as (book, page).
std::vector<std::pair<std::string, std::string>> tocEntries(const std::string& toc) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while ((pos = toc.find("\\doTOCline{", pos)) != std::string::npos) {
    auto eol = toc.find('\n', pos);
    std::string line = toc.substr(pos, eol - pos);
    pos = eol;
    auto body = line.substr(11, line.size() - 12);
    std::vector<std::string> f;
    std::size_t s = 0;
    for (auto at = body.find("}{"); at != std::string::npos; at = body.find("}{", s)) {
      f.push_back(body.substr(s, at - s));
      s = at + 2;
    }
    f.push_back(body.substr(s));
    if (f.size() == 5) out.emplace_back(f[0], f[4]);
  }
  return out;
}

// ---- what every typeset job must show ----

std::string firstFew(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size() && i < 8; ++i) s += v[i] + " ";
  return s + "(" + std::to_string(v.size()) + ")";
}

// The PDF of a pass over these books (converted by xdvipdfmx here) has the
// page size, every verse's named destination and text in order; the
// paragraph locations read with their record formats; the contents file
// lists each book with its first page.
void checkTypesetJob(const fs::path& dir, const std::string& stem, const std::vector<std::string>& books) {
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, stem), 0) << readText(dir / (stem + ".log")).substr(0, 2000);
  auto pdf = dir / (stem + ".pdf");
  renderPages(dir, stem);
  auto facts = pdfFacts(pdf);
  EXPECT_NEAR(facts.width, 148 * mmToBp, 0.05);
  EXPECT_NEAR(facts.height, 210 * mmToBp, 0.05);

  std::vector<Verse> verses;
  for (auto& b : books) {
    auto v = versesOf(testsupport::readFile(webBook(b)));
    ASSERT_FALSE(v.empty()) << b;
    verses.insert(verses.end(), v.begin(), v.end());
  }
  std::vector<std::string> noDest;
  for (auto& v : verses)
    if (!facts.dests.count(v.id)) noDest.push_back(v.id);
  EXPECT_TRUE(noDest.empty()) << "verses without a named destination: " << firstFew(noDest);
  auto notInOrder = versesNotInOrder(verses, letters(pdfText(pdf)));
  EXPECT_TRUE(notInOrder.empty()) << "verses not found in order: " << firstFew(notInOrder);

  auto recs = records(readText(dir / (stem + ".parlocs")));
  std::map<std::string, int> counts;
  auto problems = checkParlocs(recs, counts);
  EXPECT_TRUE(problems.empty()) << firstFew(problems);
  EXPECT_EQ(counts["pgstart"], facts.pages);
  EXPECT_EQ(counts["parpageend"], facts.pages);
  EXPECT_GT(counts["parstart"], 0);
  EXPECT_EQ(counts["parlen"], counts["parstart"]) << "one paragraph-length record per paragraph";
  std::set<std::string> refs;
  for (auto& r : recs)
    if (r.name == "parlen") refs.insert(r.fields[0]);
  EXPECT_TRUE(refs.count(verses.back().id.substr(0, 3) + " " +
                         verses.back().id.substr(4, verses.back().id.find(':') - 4) + "." +
                         verses.back().id.substr(verses.back().id.find(':') + 1)))
      << "the last verse ends a paragraph";

  auto toc = readText(dir / (stem + ".toc"));
  EXPECT_EQ(toc.rfind("\\defTOC{main}{\n", 0), 0u) << toc;
  EXPECT_EQ(toc.substr(toc.size() - 2), "}\n");
  auto entries = tocEntries(toc);
  ASSERT_EQ(entries.size(), books.size()) << toc;
  for (std::size_t i = 0; i < books.size(); ++i) {
    auto code = books[i].substr(books[i].find('-') + 1, 3);
    EXPECT_EQ(entries[i].first, code);
    EXPECT_EQ(entries[i].second, std::to_string(facts.dests[code + ".1:1"])) << code;
  }
}

// A pass that must succeed, with the log's tail when it does not.
void passOk(const fs::path& dir, const std::string& stem) {
  int rc = quillsetjob::runXetex(dir, stem);
  auto log = readText(dir / (stem + ".log"));
  ASSERT_EQ(rc, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ(log.find("Undefined control sequence"), std::string::npos);
}

}  // namespace

TEST(Quillset, TwoBooksSettleAndReadTheirRewrittenContents) {
  auto dir = artefactDir("jonah-ruth");
  writeJob(dir, "WEB_Default_JON-RUT_vlmx", {"33-JONeng-web.usfm", "09-RUTeng-web.usfm"});
  passOk(dir, "WEB_Default_JON-RUT_vlmx");
  auto parlocs = readText(dir / "WEB_Default_JON-RUT_vlmx.parlocs");
  auto toc = readText(dir / "WEB_Default_JON-RUT_vlmx.toc");
  auto log = readText(dir / "WEB_Default_JON-RUT_vlmx.log");
  EXPECT_NE(log.find("Reading Lumora stylesheet \"usfm_sb.sty\" (usfm_sb.sty)..."), std::string::npos);
  EXPECT_NE(log.find("lmoxfile ./33-JONeng-web-Default.usfm monoglot"), std::string::npos);

  // Between passes the job rewrites the contents file with more tables;
  // the next pass reads it back and, nothing having moved, writes the same.
  auto main = toc.substr(0, toc.size() - 1);
  std::string rewritten = main;
  for (auto name : {"ot", "nt", "dc", "pre", "post", "heb", "bible", "sorta", "biba", "sortb", "bibb", "sortc",
                    "bibc"})
    rewritten += "\n\\defTOC{" + std::string(name) + "}{\n" + (std::string(name) == "nt" ? "}" : main.substr(15));
  testsupport::writeFile(dir / "WEB_Default_JON-RUT_vlmx.toc", rewritten);
  passOk(dir, "WEB_Default_JON-RUT_vlmx");
  EXPECT_EQ(readText(dir / "WEB_Default_JON-RUT_vlmx.parlocs"), parlocs);
  EXPECT_EQ(readText(dir / "WEB_Default_JON-RUT_vlmx.toc"), toc);
  EXPECT_EQ(readText(dir / "WEB_Default_JON-RUT_vlmx.delayed"), "");
  checkTypesetJob(dir, "WEB_Default_JON-RUT_vlmx", {"33-JONeng-web.usfm", "09-RUTeng-web.usfm"});
}

TEST(Quillset, MatthewWithFootnotesAndCrossReferences) {
  auto dir = artefactDir("matthew");
  writeJob(dir, "WEB_Default_MAT_vlmx", {"70-MATeng-web.usfm"});
  passOk(dir, "WEB_Default_MAT_vlmx");
  checkTypesetJob(dir, "WEB_Default_MAT_vlmx", {"70-MATeng-web.usfm"});
  auto text = pdfText(dir / "WEB_Default_MAT_vlmx.pdf");
  EXPECT_NE(text.find("3:3 Isaiah 40:3"), std::string::npos) << "a cross-reference at the foot";
  EXPECT_NE(text.find("TR and NU add"), std::string::npos) << "a footnote at the foot";
  EXPECT_NE(text.find("Matthew 2:16 Matthew 3:12"), std::string::npos) << "the running head's references";
}

TEST(Quillset, PsalmsWithChapterLabels) {
  auto dir = artefactDir("psalms");
  writeJob(dir, "WEB_Default_PSA_vlmx", {"20-PSAeng-web.usfm"});
  passOk(dir, "WEB_Default_PSA_vlmx");
  checkTypesetJob(dir, "WEB_Default_PSA_vlmx", {"20-PSAeng-web.usfm"});
  auto text = pdfText(dir / "WEB_Default_PSA_vlmx.pdf");
  for (auto label : {"Psalm 1\n", "Psalm 119\n", "Psalm 150\n"}) EXPECT_NE(text.find(label), std::string::npos) << label;
}
