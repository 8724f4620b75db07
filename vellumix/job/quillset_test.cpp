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
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/pdftext.h"
#include "support/pngfile.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/job/texlog.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using pdftext::letters;
using pdftext::pdfWords;
using pdftext::Word;
using quillsetjob::Directives;
using quillsetjob::Keys;

// ---- a print folder ----

fs::path artefactDir(const std::string& name) { return testsupport::artefactDir("quillset", name); }

fs::path webBook(const std::string& file) { return testsupport::testdataDir() / "web-ebible" / file; }

// Copies the books into dir as the job names its converted books, and
// writes the job file "<stem>.tex" with them in its book list.
void writeJob(const fs::path& dir, const std::string& stem, const std::vector<std::string>& books,
              Keys keys = quillsetjob::defaultKeys(), Directives directives = {}) {
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, books);
  if (!directives.count("%\\lmoxfile")) directives["%\\lmoxfile"] = quillsetjob::bookList(names);
  if (!directives.count("%\\horiznotespacing"))
    directives["%\\horiznotespacing"] = {"\\internoteskip=16pt plus 11pt minus 9pt"};
  if (!directives.count("%\\snippets"))
    directives["%\\snippets"] = {"", "%% Advanced TeXpert options", "\\def\\AfterChapterSpaceFactor{3}",
                                 "\\def\\AfterVerseSpaceFactor{1.8}"};
  testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(keys, directives));
}

std::string readText(const fs::path& p) { return fs::exists(p) ? testsupport::readFile(p) : std::string(); }

// Writes the job file "<stem>.tex" that reads the books written into dir by
// the test, under the names given.
void writeBooksJob(const fs::path& dir, const std::vector<std::string>& books,
                   const Keys& keys = quillsetjob::defaultKeys(), const std::string& stem = "job") {
  testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(books)}}));
}

// Pages 1 and 2 as PNG files beside the PDF, for looking at.
void renderPages(const fs::path& dir, const std::string& stem) {
  vellumix::RunOptions o;
  o.cwd = dir.string();
  o.out = vellumix::Stream::Null;
  o.err = vellumix::Stream::Null;
  vellumix::call({"pdftoppm", "-r", "100", "-png", "-f", "1", "-l", "2", stem + ".pdf", stem}, o);
}

// ---- the books' verses ----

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

// The content streams of the pages, one string per page.
std::vector<std::string> pageContents(const fs::path& pdf) {
  QPDF q;
  q.processFile(pdf.string().c_str());
  std::vector<std::string> out;
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
    Pl_Buffer buf("page");
    page.pipeContents(&buf);
    auto b = buf.getBufferSharedPointer();
    out.emplace_back(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }
  return out;
}

// Whether any page sets red as the fill colour (text in red).
bool anyRed(const fs::path& pdf) {
  for (auto& c : pageContents(pdf))
    if (c.find("1 0 0 rg") != std::string::npos) return true;
  return false;
}

std::string pdfText(const fs::path& pdf) {
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  return vellumix::checkoutput({"pdftotext", "-raw", "-enc", "UTF-8", pdf.string(), "-"}, std::nullopt, o);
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

// The reference a paragraph ends in, from its \@pe record (the last field,
// empty when it ends in the one it starts in, the third).
std::string endRef(const Record& r) {
  if (r.fields.size() > 6 && !r.fields[6].empty()) return r.fields[6];
  return r.fields.size() > 2 ? r.fields[2] : std::string();
}

// A dimension of the file ("123sp", "1.5pt" or a bare 123) in scaled points.
double spOf(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return s.size() > 2 && s.compare(s.size() - 2, 2, "pt") == 0 ? v * 65536 : v;
}

// Checks every record against the fields the page model reads; gives the
// problems found, and counts the records by name.
std::vector<std::string> checkParlocs(const std::vector<Record>& recs, std::map<std::string, int>& counts) {
  std::vector<std::string> problems;
  const std::map<std::string, std::vector<char>> shapes = {
      // i: integer, d: dimension, t: text
      {"pgstart", {'i', 't', 'd', 'd'}}, {"parpageend", {'t', 't', 't'}},
      {"colstart", {'d', 'd', 'd', 'd', 'd'}}, {"colstop", {'d', 'd'}},
      {"ps", {'t', 't', 't', 'd', 'd'}}, {"pe", {'d', 'd', 't', 'i', 'i', 't', 't'}}};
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

// ---- running heads ----

struct ChapVerse {
  int c = 0, v = 0;
  auto operator<=>(const ChapVerse&) const = default;
};

// "12:3" (the end of a head slot's text) as chapter and verse.
std::optional<ChapVerse> chapVerse(const std::string& s) {
  auto colon = s.find(':');
  if (colon == std::string::npos) return std::nullopt;
  ChapVerse cv;
  auto [p1, e1] = std::from_chars(s.data(), s.data() + colon, cv.c);
  auto [p2, e2] = std::from_chars(s.data() + colon + 1, s.data() + s.size(), cv.v);
  if (e1 != std::errc() || e2 != std::errc() || p1 != s.data() + colon) return std::nullopt;
  return cv;
}

// Checks the running heads of a one-book job ("<Book> c:v" left and right)
// against the verses whose text is on each page: the right names the last
// verse that starts on the page, the left the verse of the page's first
// words: the one that runs on from the page before when the page starts in
// the middle of it, else the first that starts there.  (The first words
// are the first body-size words of the left column; headings belong to no
// verse.)  Gives the pages that differ.
std::vector<std::string> headsAgainstVerses(const fs::path& pdf, const std::string& bookFile) {
  auto verses = versesOf(testsupport::readFile(webBook(bookFile)));
  std::string book = verses.empty() ? std::string() : verses.front().id.substr(0, 3);
  std::map<ChapVerse, std::string> textOf;  // the letters of each verse
  for (auto& v : verses)
    if (auto cv = chapVerse(v.id.substr(4)))
      for (auto& seg : v.segments) textOf[*cv] += seg;
  auto facts = pdfFacts(pdf);
  std::map<int, std::vector<ChapVerse>> starts;  // page -> verses starting there
  for (auto& [name, page] : facts.dests) {
    if (name.rfind(book + ".", 0) != 0) continue;
    if (auto cv = chapVerse(name.substr(book.size() + 1))) starts[page].push_back(*cv);
  }
  for (auto& [page, list] : starts) std::sort(list.begin(), list.end());
  std::map<int, std::pair<std::string, std::string>> heads;  // page -> left, right slot's last word
  std::map<int, std::vector<Word>> colA;                      // page -> words of the left column
  for (auto& w : pdfWords(pdf)) {
    if (w.y1 <= 45) {  // above the text block
      auto& h = heads[w.page];
      (w.x0 < facts.width / 2 ? h.first : h.second) = w.text;
    } else if (w.x0 < facts.width / 2 && w.y1 < 552) {
      colA[w.page].push_back(w);
    }
  }
  // The letters of a page's first words, in reading order, up to a dozen or
  // to the first verse number, chapter number or note caller; and whether a
  // verse or chapter number ended them.
  auto firstWords = [&](int page) {
    // Lines by the tops of their words (raised verse numbers and callers
    // stand a little higher than the words of their line).
    auto words = colA[page];
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.y0 < b.y0; });
    double top = -100;
    int line = -1;
    std::vector<std::pair<int, Word>> ordered;
    for (auto& w : words) {
      if (w.y0 - top > 3) top = w.y0, ++line;
      ordered.emplace_back(line, w);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) {
      return a.first != b.first ? a.first < b.first : a.second.x0 < b.second.x0;
    });
    std::string out;
    for (auto& [l, w] : ordered) {
      double h = w.y1 - w.y0;
      if (std::abs(h - 6.27) < 0.1) break;                                  // a note's caller
      // A caller whose box its font gives another height (one small raised
      // letter or mark, never a digit as verse numbers are): the verse's
      // letters run on after it.
      if (h < 9.5 && w.text.size() <= 3 && !std::isdigit(static_cast<unsigned char>(w.text[0]))) continue;
      if (std::abs(h - 10.03) > 0.1) return std::pair(out, true);           // a verse number, heading or label
      out += letters(w.text);
      if (out.size() >= 12) break;
    }
    return std::pair(out, false);
  };
  std::vector<std::string> problems;
  std::optional<ChapVerse> running;
  for (int page = 1; page <= facts.pages; ++page) {
    auto& list = starts[page];
    auto h = heads.find(page);
    if (h != heads.end() && !h->second.first.empty()) {
      auto left = chapVerse(h->second.first), right = chapVerse(h->second.second);
      // Before a verse number the first words end the running verse;
      // otherwise they stand somewhere in it.
      auto [first, atVerse] = firstWords(page);
      const std::string& run = running ? textOf[*running] : std::string();
      bool midVerse = !first.empty() && (atVerse ? run.ends_with(first)
                                                 : first.size() >= 8 && run.find(first) != std::string::npos);
      std::optional<ChapVerse> firstVerse = list.empty() || midVerse ? running : std::optional(list.front());
      std::optional<ChapVerse> last = list.empty() ? running : std::optional(list.back());
      bool leftOk = left && firstVerse && *left == *firstVerse;
      bool rightOk = right && last && *right == *last;
      if (!leftOk || !rightOk)
        problems.push_back("p" + std::to_string(page) + " " + h->second.first + "-" + h->second.second + " [" + first + (atVerse ? "|v" : "") + " ~ " + run.substr(run.size() > 30 ? run.size() - 30 : 0) + "]");
    }
    if (!list.empty()) running = list.back();
  }
  return problems;
}

// ---- columns ----

// The pages (all but the last) whose two columns' last lines of text do
// not stand on one baseline, with the two baselines (body-size words below
// the running head and above the running foot; notes are smaller).  A left
// column may end two lines or more above the right one: the lines it could
// take next may not end a column (a heading, a paragraph's first or last
// line), and cutting the right column to its height would leave the page
// short.  A left column may end one line below the right one, which looks
// level, where levelling them would take two lines or more from the page;
// and any number of lines below it where the right one ends its text
// before a heading that opens the next page (its first line below the
// running head is no body text), which levelling would leave short.
std::vector<std::string> unevenColumns(const fs::path& pdf) {
  auto facts = pdfFacts(pdf);
  std::map<int, std::pair<double, double>> last;  // page -> lowest word bottom in column A, B
  std::map<int, Word> top;                        // page -> highest word below the running head
  for (auto& w : pdfWords(pdf)) {
    if (w.y1 > 45 && w.y1 < 552 && (!top.count(w.page) || w.y0 < top[w.page].y0)) top[w.page] = w;
    if (std::abs(w.y1 - w.y0 - 10.03) > 0.1 || w.y1 < 45 || w.y1 > 552) continue;  // body size only
    auto& l = last[w.page];
    double& col = w.x0 < facts.width / 2 ? l.first : l.second;
    col = std::max(col, w.y1);
  }
  const double line = 12 * 72 / 72.27, twoLines = (2 * 12 - 3) * 72 / 72.27;
  auto headingNext = [&](int page) {
    auto it = top.find(page + 1);
    return it != top.end() && std::abs(it->second.y1 - it->second.y0 - 10.03) > 0.1;
  };
  std::vector<std::string> uneven;
  for (auto& [page, l] : last)
    if (page < facts.pages && std::abs(l.first - l.second) > 1 && l.second - l.first < twoLines &&
        std::abs(l.first - l.second - line) > 1 && !(l.first - l.second > twoLines && headingNext(page)))
      uneven.push_back("p" + std::to_string(page) + " " + std::to_string(int(l.first)) + "/" +
                       std::to_string(int(l.second)));
  return uneven;
}

// The pages (all but the last) whose columns stop two lines or more short:
// the lower column's last line of text (body-size words) stands that far
// above the notes (less the commonest space over them) or, on a page
// without notes, above the commonest foot of such pages.
std::vector<std::string> shortColumns(const fs::path& pdf) {
  auto facts = pdfFacts(pdf);
  std::map<int, std::pair<double, std::optional<double>>> ends;  // page -> lowest text line, top of the notes
  auto words = pdfWords(pdf);
  for (auto& w : words)
    if (std::abs(w.y1 - w.y0 - 10.03) < 0.1 && w.y1 > 45 && w.y1 < 552)
      ends[w.page].first = std::max(ends[w.page].first, w.y1);
  for (auto& w : words) {
    auto it = ends.find(w.page);
    if (it == ends.end() || w.y0 <= it->second.first || w.y1 - w.y0 >= 9.5 || w.y1 >= 552) continue;
    auto& top = it->second.second;
    top = top ? std::min(*top, w.y0) : w.y0;
  }
  std::map<long, int> feet, gaps;
  for (auto& [page, e] : ends) ++(e.second ? gaps[std::lround(*e.second - e.first)] : feet[std::lround(e.first)]);
  auto commonest = [](const std::map<long, int>& m) {
    return m.empty() ? 0L : std::max_element(m.begin(), m.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  };
  const double foot = commonest(feet), gap = commonest(gaps), twoLines = (2 * 12 - 3) * 72 / 72.27;
  std::vector<std::string> shortPages;
  for (auto& [page, e] : ends) {
    double missing = e.second ? *e.second - e.first - gap : foot - e.first;
    if (page < facts.pages && missing > twoLines) shortPages.push_back("p" + std::to_string(page));
  }
  return shortPages;
}

// ---- what every typeset job must show ----

// A word broken at the end of its line: a letter, then "-".
bool endsHyphenated(const std::string& word) {
  return word.size() > 1 && word.back() == '-' && std::isalpha(static_cast<unsigned char>(word[word.size() - 2]));
}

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
  EXPECT_GT(counts["ps"], 0);
  EXPECT_EQ(counts["pe"], counts["ps"]) << "one paragraph-end record per paragraph";
  // No paragraph ends on an empty line: its end lies right of the start of
  // its column (blanks before a closing marker at its end are dropped).
  std::vector<std::string> emptyLast;
  double colLeft = 0;
  for (auto& r : recs) {
    if (r.name == "colstart") colLeft = spOf(r.fields[3]);
    if (r.name == "pe" && spOf(r.fields[0]) < colLeft + 2 * 65536) emptyLast.push_back("at " + endRef(r));
  }
  EXPECT_TRUE(emptyLast.empty()) << "paragraphs ending on an empty line: " << firstFew(emptyLast);
  // Headings keep their lines in one column and stay with the first line
  // of what follows them (a book's titles span the columns that follow).
  std::vector<std::string> split;
  int column = 0, headingColumn = -1;
  bool section = false;
  std::string heading;
  for (auto& r : recs) {
    if (r.name == "colstart") ++column;
    if (r.name == "ps") {
      if (section && column != headingColumn) split.push_back(heading + " before " + r.fields[2]);
      section = r.fields[1] == "section";
      headingColumn = section || r.fields[1] == "title" ? column : -1;
      heading = r.fields[2] + " at " + r.fields[0];
    }
    if (r.name == "pe" && headingColumn >= 0 && column != headingColumn) split.push_back(heading);
  }
  EXPECT_TRUE(split.empty()) << "headings split or parted from their text: " << firstFew(split);
  std::set<std::string> refs;
  for (auto& r : recs)
    if (r.name == "pe") refs.insert(endRef(r));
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

// The job's lines looser than the package's \hbadness (800, set in
// lmox-base.tex; \StartJob keeps it no larger than \tolerance) are all
// reported in its log: body text at 10pt and notes at 8.33pt in TeX Gyre
// Pagella, as the default keys set them.  Narrow columns always have some,
// which shows that the lines are measured at all.  And every warning is
// about a line of text: none for the box that holds a page's columns.
void expectLooseLinesWarned(const fs::path& dir, const std::string& stem) {
  auto log = readText(dir / (stem + ".log"));
  auto found = pdftext::looseLinesWithoutWarning(dir / (stem + ".pdf"), log, 800,
                                                 {pdftext::pagella(10), pdftext::pagella(25.0 / 3)});
  EXPECT_GT(found.lines, 200);
  EXPECT_GT(found.loose, 0);
  EXPECT_TRUE(found.unwarned.empty()) << found.unwarned.size() << " of " << found.loose
                                      << " loose lines have no warning: " << firstFew(found.unwarned);
  auto warnings = pdftext::underfullTexts(log);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), ""), 0) << "Underfull \\hbox warnings without text";
}

// A pass that must succeed, with the log's tail when it does not.
void passOk(const fs::path& dir, const std::string& stem) {
  int rc = quillsetjob::runXetex(dir, stem);
  auto log = readText(dir / (stem + ".log"));
  ASSERT_EQ(rc, 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ(log.find("Undefined control sequence"), std::string::npos);
  auto missing = log.find("Missing character");
  EXPECT_EQ(missing, std::string::npos) << log.substr(missing == std::string::npos ? 0 : missing, 120);
}


// Passes, as the job makes them, until the last asks for no other (at most
// five).
void settle(const fs::path& dir, const std::string& stem) {
  for (int pass = 1; pass <= 5; ++pass) {
    passOk(dir, stem);
    if (readText(dir / (stem + ".delayed")).empty()) return;
  }
}

}  // namespace

TEST(Quillset, TwoBooksSettleAndReadTheirRewrittenContents) {
  auto dir = artefactDir("jonah-ruth");
  writeJob(dir, "WEB_Default_JON-RUT_vlmx", {"33-JONeng-web.usfm", "09-RUTeng-web.usfm"});
  settle(dir, "WEB_Default_JON-RUT_vlmx");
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
  expectLooseLinesWarned(dir, "WEB_Default_JON-RUT_vlmx");

  // The Hebrew word of the note on Jonah 1:9 ("\u201c\\+wh \u05d0...\u05dd\\+wh*\u201d") is set right to
  // left between its quotes: read left to right, the opening quote, the
  // word's last letter (final mem) ... its first (alef), the closing quote.
  // (Shaped whole, its letters and points may come back from the PDF as
  // pieces side by side on the line: they are read together.)
  auto words = pdfWords(dir / "WEB_Default_JON-RUT_vlmx.pdf");
  bool found = false;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].text.rfind("\u201c\u05dd", 0) != 0) continue;
    found = true;
    std::string t = words[i].text;
    std::size_t next = i + 1;
    double right = words[i].x1;
    while (next < words.size() && t.find("\u05d0") == std::string::npos && words[next].page == words[i].page &&
           std::abs(words[next].y1 - words[i].y1) < 2 && words[next].x0 <= right + 2) {
      right = std::max(right, words[next].x1);
      t += words[next++].text;
    }
    auto alef = t.rfind("\u05d0");
    EXPECT_NE(alef, std::string::npos) << t;
    bool closeAfter = t.find("\u201d", alef) != std::string::npos ||
                      (next < words.size() && words[next].text.rfind("\u201d", 0) == 0 &&
                       words[next].x0 >= right - 0.5);
    EXPECT_TRUE(closeAfter) << t << " | " << (next < words.size() ? words[next].text : "");
  }
  EXPECT_TRUE(found) << "the Hebrew word between its quotes, right to left";
}

TEST(Quillset, MatthewWithFootnotesAndCrossReferences) {
  auto dir = artefactDir("matthew");
  // The sample project's hyphenation list (it forbids breaking "Jesus" and
  // "Yahweh") is read as the job reads a project's list.
  auto keys = quillsetjob::defaultKeys();
  keys["paragraph/ifhavehyphenate"] = "";
  keys["/lmoxrpath"] = ".";
  fs::create_directories(dir / "shared" / "vellumix");
  fs::copy_file(testsupport::sourceDir() / "data" / "sample" / "projects" / "WEB" / "shared" / "vellumix" / "hyphen-WEB.tex",
                dir / "shared" / "vellumix" / "hyphen-WEB.tex");
  writeJob(dir, "WEB_Default_MAT_vlmx", {"70-MATeng-web.usfm"}, keys);
  // The configuration's stylesheet asks for red letters.
  testsupport::writeFile(dir / "vellumix.sty", "\\Marker wj\n\\Color 255\n");
  // The first pass learns where each page's notes begin and asks for
  // another, which starts the callers again there; as the job does, passes
  // follow until nothing moves.
  passOk(dir, "WEB_Default_MAT_vlmx");
  EXPECT_EQ(readText(dir / "WEB_Default_MAT_vlmx.delayed"), "\\Rerun{callers}\n");
  settle(dir, "WEB_Default_MAT_vlmx");
  EXPECT_EQ(readText(dir / "WEB_Default_MAT_vlmx.delayed"), "");
  checkTypesetJob(dir, "WEB_Default_MAT_vlmx", {"70-MATeng-web.usfm"});
  expectLooseLinesWarned(dir, "WEB_Default_MAT_vlmx");
  auto text = pdfText(dir / "WEB_Default_MAT_vlmx.pdf");
  EXPECT_NE(text.find("3:3 Isaiah 40:3"), std::string::npos) << "a cross-reference at the foot";
  EXPECT_NE(text.find("TR and NU add"), std::string::npos) << "a footnote at the foot";
  EXPECT_NE(text.find("Matthew 2:15 Matthew 3:12"), std::string::npos) << "the running head's references";
  EXPECT_TRUE(anyRed(dir / "WEB_Default_MAT_vlmx.pdf")) << "the words of Jesus in red";
  // The notes at the foot: their lines evenly spaced, footnotes and
  // cross-references alike; no caller twice on a page.
  std::map<int, std::set<double>> noteLines;
  std::map<int, std::vector<std::string>> callers;
  for (auto& w : pdfWords(dir / "WEB_Default_MAT_vlmx.pdf")) {
    double h = w.y1 - w.y0;
    if (std::abs(h - 8.36) < 0.05 && w.y1 > 45 && w.y1 < 560) noteLines[w.page].insert(std::round(w.y1 * 10) / 10);
    if (std::abs(h - 6.27) < 0.05) callers[w.page].push_back(w.text);
  }
  std::vector<std::string> unevenNotes, repeated;
  for (auto& [page, ys] : noteLines) {
    std::vector<double> v(ys.begin(), ys.end());
    for (std::size_t i = 1; i < v.size(); ++i)
      if (std::abs(v[i] - v[i - 1] - 9.96) > 0.3) unevenNotes.push_back(std::string("p").append(std::to_string(page)));
  }
  for (auto& [page, list] : callers) {
    std::set<std::string> seen;
    for (auto& c : list)
      if (!seen.insert(c).second) repeated.push_back(std::string("p").append(std::to_string(page)).append(" ").append(c));
  }
  EXPECT_TRUE(unevenNotes.empty()) << "note lines unevenly spaced: " << firstFew(unevenNotes);
  EXPECT_TRUE(repeated.empty()) << "callers repeated on a page: " << firstFew(repeated);
  // Hyphenation: no more than two hyphenated lines in a row, and none in
  // the words the list forbids to break.
  std::map<std::tuple<int, bool, double>, std::string> lineEnds;  // (page, right column, baseline) -> last word
  std::map<std::tuple<int, bool, double>, double> lineEndX;
  for (auto& w : pdfWords(dir / "WEB_Default_MAT_vlmx.pdf")) {
    if (std::abs(w.y1 - w.y0 - 10.03) > 0.1 || w.y1 < 45 || w.y1 > 552) continue;
    std::tuple<int, bool, double> key{w.page, w.x0 > 148 * mmToBp / 2, std::round(w.y1 * 10) / 10};
    if (!lineEndX.count(key) || w.x1 > lineEndX[key]) lineEndX[key] = w.x1, lineEnds[key] = w.text;
  }
  int run = 0, longest = 0;
  std::vector<std::string> forbidden;
  for (auto& [key, word] : lineEnds) {
    run = endsHyphenated(word) ? run + 1 : 0;
    longest = std::max(longest, run);
    for (auto part : {"Je-", "Yah-", "Jes-", "Yahw-", "Yahwe-"})
      if (word == part || word.ends_with(std::string("\u201c") + part)) forbidden.push_back(word);
  }
  EXPECT_LE(longest, 2) << "hyphenated lines in a row";
  EXPECT_TRUE(forbidden.empty()) << "broken names: " << firstFew(forbidden);
  auto uneven = unevenColumns(dir / "WEB_Default_MAT_vlmx.pdf");
  EXPECT_TRUE(uneven.empty()) << "columns ending on different lines: " << firstFew(uneven);
  // Levelling the columns takes no two lines from a page (the lines that
  // may not part at the foot of each column once stepped it down to three
  // lines above the notes).
  auto shortPages = shortColumns(dir / "WEB_Default_MAT_vlmx.pdf");
  EXPECT_TRUE(shortPages.empty()) << "pages whose columns stop two lines short: " << firstFew(shortPages);
  auto heads = headsAgainstVerses(dir / "WEB_Default_MAT_vlmx.pdf", "70-MATeng-web.usfm");
  EXPECT_TRUE(heads.empty()) << "heads that do not name the page's verses: " << firstFew(heads);
}

TEST(Quillset, LinesLooserThanTheToleranceAreWarnedWhateverTheJobSetsHbadness) {
  // A job that asks for no warnings at all still gets one for every line
  // looser than its \tolerance (3000 here); the lines between its
  // \hbadness and that are set without a word in the log, and the check
  // finds them.
  auto dir = artefactDir("hbadness");
  writeJob(dir, "WEB_Default_JON-RUT_vlmx", {"33-JONeng-web.usfm", "09-RUTeng-web.usfm"},
           quillsetjob::defaultKeys(),
           {{"%\\snippets", {"\\tolerance=3000", "\\hbadness=10000", "\\def\\AfterChapterSpaceFactor{3}",
                             "\\def\\AfterVerseSpaceFactor{1.8}"}}});
  passOk(dir, "WEB_Default_JON-RUT_vlmx");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "WEB_Default_JON-RUT_vlmx"), 0);
  auto pdf = dir / "WEB_Default_JON-RUT_vlmx.pdf";
  auto log = readText(dir / "WEB_Default_JON-RUT_vlmx.log");
  const std::vector<pdftext::TextSize> sizes = {pdftext::pagella(10), pdftext::pagella(25.0 / 3)};
  auto beyondTolerance = pdftext::looseLinesWithoutWarning(pdf, log, 3000, sizes);
  EXPECT_GT(beyondTolerance.loose, 0);
  EXPECT_TRUE(beyondTolerance.unwarned.empty()) << firstFew(beyondTolerance.unwarned);
  auto beyondDefault = pdftext::looseLinesWithoutWarning(pdf, log, 800, sizes);
  EXPECT_GT(beyondDefault.unwarned.size(), 10u) << "lines between badness 800 and 3000 go unreported";
}

TEST(Quillset, PsalmsWithChapterLabels) {
  auto dir = artefactDir("psalms");
  writeJob(dir, "WEB_Default_PSA_vlmx", {"20-PSAeng-web.usfm"});
  passOk(dir, "WEB_Default_PSA_vlmx");
  checkTypesetJob(dir, "WEB_Default_PSA_vlmx", {"20-PSAeng-web.usfm"});
  auto text = pdfText(dir / "WEB_Default_PSA_vlmx.pdf");
  for (auto label : {"Psalm 1\n", "Psalm 119\n", "Psalm 150\n"}) EXPECT_NE(text.find(label), std::string::npos) << label;

  // Poetry: no line of the text (body size) ends in a hyphen, and every
  // "Selah" stands flush right in its column.
  auto words = pdfWords(dir / "WEB_Default_PSA_vlmx.pdf");
  // The job's columns: 12 mm margins on A5, 10 pt between the columns.
  const double left = 12 * mmToBp, rightB = (148 - 12) * mmToBp, gap = 10 * 72 / 72.27;
  const double rightA = left + (rightB - left - gap) / 2, middle = 148 * mmToBp / 2;
  std::vector<std::string> hyphenated, selahNotRight;
  for (auto& w : words) {
    bool body = w.y1 - w.y0 > 9.5;
    if (body && endsHyphenated(w.text))
      hyphenated.push_back(w.text + " p" + std::to_string(w.page));
    if (w.text.rfind("Selah", 0) == 0 && std::abs(w.x1 - (w.x1 < middle ? rightA : rightB)) > 0.5)
      selahNotRight.push_back("p" + std::to_string(w.page));
  }
  EXPECT_TRUE(hyphenated.empty()) << "hyphenated poetry lines: " << firstFew(hyphenated);
  EXPECT_TRUE(selahNotRight.empty()) << "Selah not flush right: " << firstFew(selahNotRight);
  auto uneven = unevenColumns(dir / "WEB_Default_PSA_vlmx.pdf");
  EXPECT_TRUE(uneven.empty()) << "columns ending on different lines: " << firstFew(uneven);
  auto heads = headsAgainstVerses(dir / "WEB_Default_PSA_vlmx.pdf", "20-PSAeng-web.usfm");
  EXPECT_TRUE(heads.empty()) << "heads that do not name the page's verses: " << firstFew(heads);
}

TEST(Quillset, StylesheetValuesReachThePage) {
  auto dir = artefactDir("styles");
  writeJob(dir, "WEB_Default_JON_vlmx", {"33-JONeng-web.usfm"});
  passOk(dir, "WEB_Default_JON_vlmx");
  auto before = records(readText(dir / "WEB_Default_JON_vlmx.parlocs"));
  // The configuration's stylesheet, read last, gives \p a larger size.
  testsupport::writeFile(dir / "vellumix.sty", "\\Marker p\n\\FontSize 14\n");
  passOk(dir, "WEB_Default_JON_vlmx");
  auto after = records(readText(dir / "WEB_Default_JON_vlmx.parlocs"));
  auto spacing = [](const std::vector<Record>& recs) {
    for (auto& r : recs)
      if (r.name == "ps" && r.fields[2] == "p") return r.fields[3];
    return std::string();
  };
  EXPECT_EQ(spacing(before), "11.9999pt");
  EXPECT_EQ(spacing(after), "13.99988pt");
  // A value cleared in the configuration's sheet counts as absent: the
  // size falls back to the default, never to a bare unit.
  testsupport::writeFile(dir / "vellumix.sty", "\\Marker p\n\\FontSize \n\\LineSpacing\n\\FirstLineIndent \n");
  passOk(dir, "WEB_Default_JON_vlmx");
  EXPECT_EQ(spacing(records(readText(dir / "WEB_Default_JON_vlmx.parlocs"))), "11.9999pt");
  EXPECT_NE(readText(dir / "WEB_Default_JON_vlmx.log").find("Reading Lumora stylesheet \"./vellumix.sty\""),
            std::string::npos);
}

// A paragraph's start record names the line spacing the paragraph has,
// also where a hook changes it (with stretch) and where the style in force
// stays the same from one paragraph to the next; styles without hooks keep
// their own.
TEST(Quillset, StartRecordsNameTheLineSpacingTheParagraphHas) {
  auto dir = artefactDir("start-records");
  writeJob(dir, "WEB_Default_JON_vlmx", {"33-JONeng-web.usfm"}, quillsetjob::defaultKeys(),
           {{"%\\snippets",
             {"\\sethook{before}{q1}{\\baselineskip=\\dimexpr\\baselineskip\\relax plus 1pt}",
              "\\sethook{after}{q2}{\\baselineskip=\\dimexpr\\baselineskip\\relax plus 2pt}"}}});
  passOk(dir, "WEB_Default_JON_vlmx");
  std::map<std::string, std::set<std::string>> spacings;  // by marker and the marker before
  std::string previous;
  for (auto& r : records(readText(dir / "WEB_Default_JON_vlmx.parlocs"))) {
    if (r.name != "ps") continue;
    ASSERT_EQ(r.fields.size(), 5u) << r.fields[0];
    EXPECT_EQ(r.fields[1], r.fields[2] == "mt1" || r.fields[2] == "mt2" ? "title" : "versetext") << r.fields[0];
    spacings[r.fields[2] + (r.fields[2] == "q2" && previous == "q2" ? " after q2" : "")].insert(r.fields[3]);
    previous = r.fields[2];
  }
  EXPECT_EQ(spacings["p"], std::set<std::string>{"11.9999pt"});
  EXPECT_EQ(spacings["q1"], std::set<std::string>{"11.9999pt plus 1.0pt"});
  EXPECT_EQ(spacings["q2"], std::set<std::string>{"11.9999pt"});
  // (a q2 line after another keeps what the first one's hook left)
  EXPECT_EQ(spacings["q2 after q2"], std::set<std::string>{"11.9999pt plus 2.0pt"});
}

TEST(Quillset, MarkerThatNoStylesheetKnowsStopsThePass) {
  auto dir = artefactDir("unknown-marker");
  testsupport::writeFile(dir / "JON.usfm", "\\id JON\n\\c 1\n\\p\n\\v 1 Text \\zunknown more.\n");
  writeBooksJob(dir, {"JON.usfm"});
  EXPECT_NE(quillsetjob::runXetex(dir, "job"), 0);
  auto log = readText(dir / "job.log");
  EXPECT_NE(log.find("! Undefined control sequence."), std::string::npos);
  EXPECT_NE(log.find("\\zunknown"), std::string::npos);
}

// A chapter that opens in poetry: its dropped number stands clear of the
// lines beside it and below it.
TEST(Quillset, DroppedNumberHoldsItsPoetryLines) {
  auto dir = artefactDir("poetry-chapter");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Now Yahweh’s word came to Jonah the son of Amittai, saying, “Arise, go to Nineveh, that great city.”
\c 2
\q1
\v 1 I called because of my affliction to Yahweh. He answered me.
\q2 Out of the belly of Sheol I cried. You heard my voice.
\q1
\v 2 For you threw me into the depths, in the heart of the seas.
\q2 The flood was all around me.
)");
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto words = pdfWords(dir / "job.pdf");
  auto number = std::find_if(words.begin(), words.end(), [](auto& w) { return w.text == "2" && w.y1 - w.y0 > 15; });
  ASSERT_NE(number, words.end()) << "the dropped chapter number";
  for (auto& w : words)
    if (&w != &*number && w.y1 > number->y0 && w.y0 < number->y1 && w.x1 > number->x0 && w.x0 < number->x1)
      ADD_FAILURE() << "\"" << w.text << "\" touches the chapter number";
}

// Ragged poetry lines take their slack at the right margin: a line turned
// before a word too long for it keeps the word spaces of the paragraph's
// last line.  Beside a dropped chapter number a q2 line stands as far right
// of the q1 line above it as it does away from the number.
TEST(Quillset, PoetryKeepsItsSpacesAndItsIndentsBesideTheNumber) {
  auto dir = artefactDir("poetry-spaces");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Now the word came to Jonah the son of Amittai, saying, arise and go to Nineveh, that great city, and cry against it.
\q1
\v 2 Alpha came down into the deep sea
\q2 Bravo went after it to the shore
\q1
\v 3 Echo fox golf hotel india juliet Incomprehensibilities kilo lima mike
\c 2
\q1
\v 1 Charlie cried out
\q2 Delta heard the cry
\q1
\v 2 The flood was all around me.
)");
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto words = pdfWords(dir / "job.pdf");
  auto find = [&](const std::string& text) -> const Word* {
    for (auto& w : words)
      if (w.text == text) return &w;
    ADD_FAILURE() << "\"" << text << "\" is not on the page";
    return nullptr;
  };
  // The gaps between the words of the line that holds `first`, up to `last`.
  auto gaps = [&](const std::string& first, const std::string& last) {
    std::vector<double> res;
    const Word* a = find(first);
    if (!a) return res;
    bool on = false;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      if (&words[i] == a) on = true;
      if (!on) continue;
      if (words[i].text == last) break;
      res.push_back(words[i + 1].x0 - words[i].x1);
    }
    return res;
  };
  auto turned = gaps("Echo", "juliet"), natural = gaps("lima", "mike");  // "lima mike" is the last line
  ASSERT_EQ(turned.size(), 5u);
  ASSERT_EQ(natural.size(), 1u);
  ASSERT_GT(natural[0], 0) << "\"lima mike\" stand on one line";
  for (double g : turned) EXPECT_NEAR(g, natural[0], 0.15) << "a stretched word space in a ragged line";
  const Word *alpha = find("Alpha"), *bravo = find("Bravo"), *charlie = find("Charlie"), *delta = find("Delta");
  ASSERT_TRUE(alpha && bravo && charlie && delta);
  EXPECT_GT(bravo->x0 - alpha->x0, 5) << "q2 stands right of q1";
  EXPECT_NEAR(delta->x0 - charlie->x0, bravo->x0 - alpha->x0, 0.5) << "the q2 indent beside the dropped number";
}

// The turned lines of poetry all stand at one indent, those beside a
// dropped chapter number too (and those of the lines after the chapter's
// first, which the number no longer touches); beside a number wider than
// that indent they stand right of the number by the poetry turn.
TEST(Quillset, PoetryTurnedLinesBesideADroppedNumberKeepTheirIndent) {
  auto dir = artefactDir("poetry-turned-beside-number");
  const std::string q1 = " came down into the deep sea where the great waters roll over the rocks and the weeds";
  const std::string q2 = " went after it to the shore and saw the long line of the waves come in again and again";
  std::string text = "\\id JON test\n\\h Jonah\n";
  const std::vector<std::string> firsts = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"};
  for (int c = 0; c < 2; ++c) {
    text += c == 0 ? "\\c 1\n" : "\\c 119\n";
    for (int v = 0; v < 2; ++v)
      text += "\\q1\n\\v " + std::to_string(v + 1) + " " + firsts[c * 4 + v * 2] + q1 + "\n\\q2 " +
              firsts[c * 4 + v * 2 + 1] + q2 + "\n";
  }
  testsupport::writeFile(dir / "JON.usfm", text);
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto words = pdfWords(dir / "job.pdf");
  // Each line's first body word, by page, column and baseline; the numbers.
  std::map<std::tuple<int, int, long>, Word> lineStart;
  std::map<std::string, Word> numbers;
  for (auto& w : words) {
    double h = w.y1 - w.y0;
    if (h > 15) numbers[w.text] = w;
    if (h < 9 || h > 15 || w.y1 > 180 * 72 / 25.4) continue;
    auto key = std::tuple{w.page, w.x0 > w.pageWidth / 2 ? 1 : 0, std::lround(w.y1)};
    if (!lineStart.contains(key) || w.x0 < lineStart[key].x0) lineStart[key] = w;
  }
  ASSERT_TRUE(numbers.contains("1") && numbers.contains("119"));
  const Word& wide = numbers["119"];
  std::vector<std::pair<double, std::string>> turned, besideWide;
  for (auto& [key, w] : lineStart) {
    if (std::find(firsts.begin(), firsts.end(), w.text) != firsts.end()) continue;
    double columnLeft = std::get<1>(key) ? w.pageWidth / 2 + 5 * 72 / 72.27 : 12 * 72 / 25.4;
    // (Beside: the line's foot within the number's height; the number's
    // box reaches a little into the line below it.)
    bool beside = w.page == wide.page && w.y1 < wide.y1 && w.y1 > wide.y0 &&
                  (w.x0 > w.pageWidth / 2) == (wide.x0 > w.pageWidth / 2);
    (beside ? besideWide : turned).push_back({w.x0 - columnLeft, w.text});
  }
  ASSERT_GE(turned.size(), 8u);
  auto [low, high] = std::minmax_element(turned.begin(), turned.end());
  EXPECT_LT(high->first - low->first, 0.5) << "\"" << low->second << "\" at " << low->first << ", \"" << high->second
                                           << "\" at " << high->first;
  ASSERT_FALSE(besideWide.empty()) << "no turned line beside the wide number";
  Word echo{};
  for (auto& [key, w] : lineStart)
    if (w.text == "Echo") echo = w;
  ASSERT_GT(echo.x1, 0);
  for (auto& [x, word] : besideWide) {
    SCOPED_TRACE(word);
    double at = x + (wide.x0 > wide.pageWidth / 2 ? wide.pageWidth / 2 + 5 * 72 / 72.27 : 12 * 72 / 25.4);
    EXPECT_GT(at, echo.x0 + 5) << "a turned line no deeper than its first line";
    EXPECT_LT(at, echo.x0 + 20) << "a turned line far right of the number";
  }
}

// The word spaces of ragged lines are those of the line's own font: poetry
// lines in two sizes, one after the other, each keep their own.
TEST(Quillset, RaggedLinesKeepTheSpacesOfTheirOwnFont) {
  auto dir = artefactDir("ragged-fonts");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\q1
\v 1 Echo fox golf hotel Incomprehensibilities kilo lima mike november
\q2 Alpha bravo Incomprehensibilities charlie delta
\q1 Hotel india juliet kilo Incomprehensibilities november oscar papa
\q2 Quebec romeo Incomprehensibilities sierra tango
)");
  testsupport::writeFile(dir / "vellumix.sty", "\\Marker q2\n\\FontSize 16\n");
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto words = pdfWords(dir / "job.pdf");
  // The gaps between the words of the line that starts with `first`.
  auto gaps = [&](const std::string& first) {
    std::vector<double> res;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].text != first) continue;
      for (std::size_t j = i; j + 1 < words.size() && std::abs(words[j + 1].y0 - words[i].y0) < 0.5; ++j)
        res.push_back(words[j + 1].x0 - words[j].x1);
      break;
    }
    return res;
  };
  auto q1a = gaps("Echo"), q2a = gaps("Alpha"), q1b = gaps("Hotel"), q2b = gaps("Quebec");
  ASSERT_GE(q1a.size(), 2u);
  ASSERT_GE(q2a.size(), 1u);
  ASSERT_GE(q1b.size(), 2u);
  ASSERT_GE(q2b.size(), 1u);
  for (double g : q1b) EXPECT_NEAR(g, q1a[0], 0.15) << "a q1 line after a q2 line keeps the spaces of q1";
  for (double g : q2b) EXPECT_NEAR(g, q2a[0], 0.15) << "the second q2 line keeps the spaces of q2";
  EXPECT_NEAR(q2a[0] / q1a[0], 16.0 / 12.0, 0.05) << "q2's spaces are those of its larger font";
}

// Books that start on the same page when the job says so (\PageAlign
// "multi"): three short letters and a longer book follow each other down
// the pages; with the default each starts a page of its own.
TEST(Quillset, ShortBooksShareAPageUnlessEachStartsOne) {
  auto letter = [](const std::string& code, const std::string& name, int verses) {
    std::string u = "\\id " + code + " test\n\\h " + name + "\n\\mt1 " + name + "\n\\c 1\n\\p\n";
    for (int v = 1; v <= verses; ++v)
      u += "\\v " + std::to_string(v) + " " + name + " says a few words here, so that the letter has some lines.\n";
    return u;
  };
  for (bool multi : {true, false}) {
    SCOPED_TRACE(multi ? "multi" : "page");
    auto dir = artefactDir(multi ? "shortbooks-multi" : "shortbooks-page");
    testsupport::writeFile(dir / "2JN.usfm", letter("2JN", "Second", 13));
    testsupport::writeFile(dir / "3JN.usfm", letter("3JN", "Third", 15));
    testsupport::writeFile(dir / "JUD.usfm", letter("JUD", "Jude", 25));
    Keys keys = quillsetjob::defaultKeys();
    Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"2JN.usfm", "3JN.usfm", "JUD.usfm"})}};
    if (multi) d["%\\snippets"] = {"\\def\\PageAlign{multi}"};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    passOk(dir, "job");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    auto facts = pdfFacts(dir / "job.pdf");
    int p2 = facts.dests["2JN.1:1"], p3 = facts.dests["3JN.1:1"], pj = facts.dests["JUD.1:1"];
    ASSERT_GT(p2, 0);
    if (multi) {
      EXPECT_EQ(p3, p2) << "3 John starts on the page that 2 John leaves two-thirds empty";
      EXPECT_LE(pj, p3 + 1);
      // Its title stands clear below the columns of the book before.
      auto words = pdfWords(dir / "job.pdf");
      auto title = std::find_if(words.begin(), words.end(), [](auto& w) { return w.text == "Third" && w.y1 - w.y0 > 12; });
      ASSERT_NE(title, words.end());
      double above = 0;
      for (auto& w : words)
        if (w.page == title->page && w.y0 < title->y0 && w.text != "Second" && w.y1 - w.y0 < 12) above = std::max(above, w.y1);
      EXPECT_GT(title->y0 - above, 6) << "the title of 3 John touches the lines above it";
    } else {
      EXPECT_GT(p3, p2);
      EXPECT_GT(pj, p3);
    }
  }
}

// A table: each cell at its column, headings and cells alike; \thr/\tcr
// flush right in theirs, \thc/\tcc centred; a cell over two columns starts
// at the first; the text goes on below the table.
TEST(Quillset, TableCellsStandInTheirColumns) {
  auto dir = artefactDir("table");
  testsupport::writeFile(dir / "NUM.usfm", R"(\id NUM test
\h Numbers
\mt1 Numbers
\c 1
\p
\v 1 These are the tribes and their numbers, as the census counted them.
\tr \th1 Tribe \thr2 Men \thc3 Camp
\tr \tc1 Reuben \tcr2 46500 \tcc3 south
\tr \tc1 Simeon \tcr2 59300 \tcc3 westward
\tr \tc1 Gad \tcr2 650 \tcc3 east
\tr \tc1-2 Altogether \tcc3 all
\tr \tc1 \v 2 Levi \tcr2 \tcc3 \w none\w*
\p
\v 3 After the table the text goes on as before.
)");
  Keys keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";  // the whole table in one column
  writeBooksJob(dir, {"NUM.usfm"}, keys);
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  EXPECT_EQ(readText(dir / "job.log").find("not supported"), std::string::npos);
  auto words = pdfWords(dir / "job.pdf");
  std::map<std::string, Word> at;
  for (auto& w : words) at.emplace(w.text, w);
  for (auto t : {"Tribe", "Men", "Camp", "Reuben", "46500", "south", "Simeon", "59300", "westward", "Gad", "650",
                 "east", "Altogether", "all", "Levi", "none", "After"})
    ASSERT_TRUE(at.count(t)) << t;
  auto& tribe = at["Tribe"];
  for (auto t : {"Reuben", "Simeon", "Gad", "Altogether"}) EXPECT_NEAR(at[t].x0, tribe.x0, 0.3) << t << " starts column 1";
  for (auto t : {"46500", "59300", "650"}) EXPECT_NEAR(at[t].x1, at["Men"].x1, 0.3) << t << " ends column 2";
  auto mid = [](const Word& w) { return (w.x0 + w.x1) / 2; };
  for (auto t : {"south", "westward", "east", "all"}) EXPECT_NEAR(mid(at[t]), mid(at["Camp"]), 0.3) << t << " centred";
  EXPECT_GT(at["46500"].x0, at["Simeon"].x1) << "column 2 right of column 1";
  EXPECT_GT(at["Camp"].x0, at["59300"].x1) << "column 3 right of column 2";
  // One row per line, in order, and the text after the table below it.
  double y = tribe.y0;
  for (auto t : {"Reuben", "Simeon", "Gad", "Altogether", "Levi"}) {
    EXPECT_GT(at[t].y0, y + 5) << t;
    y = at[t].y0;
  }
  EXPECT_GT(at["After"].y0, y + 5);
  EXPECT_NEAR(at["south"].y0, at["Reuben"].y0, 1);
}

// Two tables with a paragraph between them: each is set on its own, at its
// own column widths, where it stands in the text, and the paragraphs
// before, between and after them stay in order.
TEST(Quillset, TablesApartAreSetApart) {
  auto dir = artefactDir("table-two");
  testsupport::writeFile(dir / "NUM.usfm", R"(\id NUM test
\h Numbers
\c 1
\p
\v 1 Before the tables.
\tr \tc1 Aa \tcr2 11
\tr \tc1 Bbbbbbbbbbbbbbbb \tcr2 2222
\p
\v 2 Between the tables.
\tr \tc1 Cc \tcr2 333
\tr \tc1 Dd \tcr2 4
\p
\v 3 After the tables.
\tr \tc1 Ee \tcr2 55
)");
  Keys keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  writeBooksJob(dir, {"NUM.usfm"}, keys);
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  std::map<std::string, Word> at;
  for (auto& w : pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
  for (auto t : {"Before", "Aa", "11", "Bbbbbbbbbbbbbbbb", "2222", "Between", "Cc", "333", "Dd", "4", "After", "Ee", "55"})
    ASSERT_TRUE(at.count(t)) << t;
  double y = at["Before"].y0;
  for (auto t : {"Aa", "Bbbbbbbbbbbbbbbb", "Between", "Cc", "Dd", "After", "Ee"}) {
    EXPECT_GT(at[t].y0, y + 5) << t << " on a line below the one before";
    y = at[t].y0;
  }
  EXPECT_NEAR(at["11"].x1, at["2222"].x1, 0.3) << "the first table's column 2";
  EXPECT_NEAR(at["333"].x1, at["4"].x1, 0.3) << "the second table's column 2";
  EXPECT_GT(at["11"].x1, at["333"].x1 + 20) << "the second table's columns are its own";
  EXPECT_NEAR(at["55"].y0, at["Ee"].y0, 1) << "a table at the end of the book is set";
}

// A span that the job names (\spanningcols) past the spans the package
// makes itself: the cell stands across the columns it spans.
TEST(Quillset, SpanNamedByTheJobIsACell) {
  auto dir = artefactDir("table-span");
  std::string row1 = "\\tr", row2 = "\\tr \\tc1-13 Across\n\\p\n\\v 2 After.\n";
  const char* cells = "abcdefghijklm";
  for (int c = 1; c <= 13; ++c) row1 += " \\tc" + std::to_string(c) + " " + std::string(1, cells[c - 1]) + "x";
  testsupport::writeFile(dir / "NUM.usfm", "\\id NUM test\n\\h Numbers\n\\c 1\n\\p\n\\v 1 A table.\n" + row1 + "\n" + row2);
  Keys keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"NUM.usfm"})},
                                                                     {"%\\snippets", {"\\spanningcols{tc}{}{1}{13}"}}}));
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  std::map<std::string, Word> at;
  for (auto& w : pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
  ASSERT_TRUE(at.count("Across") && at.count("ax") && at.count("mx"));
  EXPECT_NEAR(at["Across"].x0, at["ax"].x0, 0.3);
  EXPECT_GT(at["Across"].y0, at["mx"].y0 + 5) << "a row of its own below the first";
  EXPECT_GT(at["mx"].x0, at["lx"].x1) << "column 13 right of column 12";
}

// \threebody: three columns from there, the two before balanced above
// them; each line stands inside one of the three columns.
TEST(Quillset, ThreeColumnsFromThreebody) {
  auto dir = artefactDir("three-columns");
  auto jonah = testsupport::readFile(webBook("33-JONeng-web.usfm"));
  auto at = jonah.find("\\c 2");
  testsupport::writeFile(dir / "JON.usfm", jonah.substr(0, at) + "\\threebody\n" + jonah.substr(at));
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  EXPECT_EQ(readText(dir / "job.log").find("not supported"), std::string::npos);
  // A5, 12 mm margins, 10 pt between the columns (12 units of 10/12 pt)
  const double bp = 72 / 72.27, left = 12 * 72 / 25.4, width = 124 * 72 / 25.4, gap = 10 * bp;
  const double column = (width - 2 * gap) / 3;
  std::vector<Word> body;
  for (auto& w : pdfWords(dir / "job.pdf"))
    if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) body.push_back(w);
  // On the pages after the one where chapter 2 starts no word crosses the
  // middle of a gap between the columns, and each column has lines.
  std::map<int, std::array<int, 3>> perColumn;
  std::vector<std::string> across;
  int firstThree = 0;
  for (auto& w : body) {
    int k = std::clamp(int((w.x0 - left + gap / 2) / (column + gap)), 0, 2);
    if (k == 2 && firstThree == 0) firstThree = w.page;
    if (firstThree && w.page > firstThree) {
      ++perColumn[w.page][std::size_t(k)];
      for (int g = 1; g <= 2; ++g) {
        double middle = left + g * (column + gap) - gap / 2;
        if (w.x0 < middle && w.x1 > middle) across.push_back(std::to_string(w.page) + ": " + w.text);
      }
    }
  }
  ASSERT_GT(firstThree, 0) << "no third column";
  ASSERT_FALSE(perColumn.empty());
  int lastPage = perColumn.rbegin()->first;  // (the book's end: balanced columns)
  for (auto& [page, n] : perColumn) {
    if (page != lastPage) {
      EXPECT_GT(std::min({n[0], n[1], n[2]}), 30) << "page " << page;
    }
  }
  EXPECT_TRUE(across.empty()) << across.size() << " words across a gap between the columns, " << across.front();
  // Chapter 2 does not start in the last line of a column, its dropped
  // number hanging into the notes: no text or number runs into them.
  std::map<int, double> notesTop;  // (notes: 25/3 pt)
  auto all = pdfWords(dir / "job.pdf");
  for (auto& w : all)
    if (std::abs(w.y1 - w.y0 - 8.36) < 0.02 && w.y0 > 300 && w.y1 < 560)
      notesTop[w.page] = notesTop.count(w.page) ? std::min(notesTop[w.page], w.y0) : w.y0;
  std::vector<std::string> onNotes;
  for (auto& w : all)
    if (w.y1 - w.y0 > 10 && notesTop.count(w.page) && w.y1 > notesTop[w.page] - 3)
      onNotes.push_back(std::to_string(w.page) + ": " + w.text);
  EXPECT_TRUE(onNotes.empty()) << "text on the notes: " << onNotes.size() << ", " << onNotes.front();
}

// A diglot side whose hooks set it right to left (as the job's diglot
// lines do for a right-to-left project): its words and lines read from
// the right, its paragraph's last line stands at the right; the other side
// reads from the left.
TEST(Quillset, DiglotSideRightToLeft) {
  auto dir = artefactDir("diglot-rtl");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Before the block the text runs as it always does in this book.
\polyglotcolumn L
\p
\v 2 Alpha begins the left side with a few words that run on for a while.
\polyglotcolumn R
\p
\v 2 Bravo begins the right side with words that read from the right and run on at length.
\polyglotendcols
)");
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue", "\\addToSideHooks{R}{\\RTLtrue}"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  std::map<std::string, Word> at;
  for (auto& w : pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
  for (auto t : {"Alpha", "begins", "Bravo", "right", "length.", "while."}) ASSERT_TRUE(at.count(t)) << t;
  EXPECT_LT(at["Alpha"].x0, at["begins"].x0) << "side L reads from the left";
  Word rightBegins;  // side R's "begins": right of the middle
  for (auto& w : pdfWords(dir / "job.pdf"))
    if (w.text == "begins" && w.x0 > w.pageWidth / 2) rightBegins = w;
  ASSERT_GT(rightBegins.x0, 0);
  EXPECT_GT(at["Bravo"].x0, rightBegins.x1) << "side R reads from the right";
  EXPECT_NEAR(rightBegins.y0, at["Bravo"].y0, 0.5);
  EXPECT_GT(at["length."].y0, at["Bravo"].y0 + 5) << "the paragraph has more lines";
  // (right of the first word: the verse number and the indent)
  const double edge = (148 - 12) * 72 / 25.4;
  EXPECT_TRUE(at["Bravo"].x1 > edge - 25 && at["Bravo"].x1 < edge) << "its first line starts at the right edge";
  EXPECT_GT(at["length."].x0, at["Bravo"].x0 - 60) << "its last line stands at the right";
}

// In a diglot block a blank line (\b) inside a side is kept: that side's
// next paragraph stands lower by it, as in a single text, the other side's
// does not, and the lines beside each other stay level; a head can name
// side R's references.
TEST(Quillset, DiglotSideKeepsItsBlankLineAndHasItsOwnHead) {
  auto dir = artefactDir("diglot-blank");
  std::string filler;  // fills the first page, so that the block has a running head above it
  for (int i = 0; i < 90; ++i) filler += "Filler words run on here to fill the page. ";
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
)" + filler + R"(
\polyglotcolumn L
\p
\v 1 Alpha begins the left side with a few words.
\b
\p
\v 2 Bravo follows after a blank line.
\polyglotcolumn R
\p
\v 7 Charlie begins the right side with a few words.
\p
\v 8 Delta follows at once.
\polyglotendcols
)");
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}};
  Keys keys = quillsetjob::defaultKeys();
  keys["header/oddcenter"] = keys["header/evencenter"] = "\\rangerefR";  // side R's head between side L's
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  std::map<std::string, Word> at;
  for (auto& w : pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
  for (auto t : {"Alpha", "Bravo", "Charlie", "Delta"}) ASSERT_TRUE(at.count(t)) << t;
  EXPECT_NEAR(at["Alpha"].y0, at["Charlie"].y0, 1);
  // Alpha's paragraph takes two lines of 12 pt, as Charlie's does; the
  // blank line moves Bravo down, not Delta, and the second lines of the two
  // paragraphs stand level.
  const double line = 12 * 72 / 72.27;
  EXPECT_GT(at["Bravo"].y0 - at["Alpha"].y0, 2 * line + 4) << "the blank line of side L is lost";
  EXPECT_NEAR(at["Delta"].y0 - at["Charlie"].y0, 2 * line, 1);
  std::vector<double> seconds;  // the tops of the two "words." that end Alpha's and Charlie's paragraphs
  for (auto& w : pdfWords(dir / "job.pdf"))
    if (w.text == "words." && w.page == at["Alpha"].page && w.y0 > at["Alpha"].y0) seconds.push_back(w.y0);
  ASSERT_EQ(seconds.size(), 2u);
  EXPECT_NEAR(seconds[0], seconds[1], 0.5) << "the rows of the block stand level";
  // The running head: side L's first and last references at the sides,
  // side R's range between them.
  std::string head;
  for (auto& w : pdfWords(dir / "job.pdf"))
    if (w.page == at["Bravo"].page && w.y1 < 40) head += w.text + " ";
  EXPECT_NE(head.find("Jonah 1:7\u20138"), std::string::npos) << head;
  EXPECT_NE(head.find("Jonah 1:2"), std::string::npos) << head;
}

// Two columns of text with notes, then a diglot block: the columns above
// the block stand level, and neither they nor the block's first rows run
// into the notes at the foot of the page (the notes of the columns stay on
// their page and take their room from what follows).
TEST(Quillset, DiglotBlockAfterColumnsKeepsClearOfTheNotes) {
  auto dir = artefactDir("diglot-after-columns");
  auto jonah = testsupport::readFile(webBook("33-JONeng-web.usfm"));
  auto ruth = testsupport::readFile(webBook("09-RUTeng-web.usfm"));
  auto chapter = [](const std::string& book, const std::string& from, const std::string& to) {
    auto a = book.find(from), b = book.find(to);
    return a < b && b != std::string::npos ? book.substr(a, b - a) : std::string();
  };
  testsupport::writeFile(dir / "JON.usfm", jonah.substr(0, jonah.find("\\c 2")) + "\\polyglotcolumn L\n" +
                                               chapter(jonah, "\\c 2", "\\c 3") + "\\polyglotcolumn R\n" +
                                               chapter(ruth, "\\c 1", "\\c 2") + "\\polyglotendcols\n");
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto words = pdfWords(dir / "job.pdf");
  const double line = 12 * 72 / 72.27;
  std::map<int, double> notesTop;  // the first note line's top on each page (notes: 25/3 pt)
  for (auto& w : words)
    if (std::abs(w.y1 - w.y0 - 8.36) < 0.02 && w.y0 > 300 && w.y1 < 560)
      notesTop[w.page] = notesTop.count(w.page) ? std::min(notesTop[w.page], w.y0) : w.y0;
  std::vector<std::string> onNotes;
  Word block{};  // the block's first word: Jonah 2:1's "Then"
  double left = 0, right = 0;
  for (auto& w : words) {
    // (the text and the chapter numbers dropped into it, not the notes'
    // own words)
    if (w.y1 - w.y0 > 10 && notesTop.count(w.page) && w.y1 > notesTop[w.page] - 3)
      onNotes.push_back(std::to_string(w.page) + ": " + w.text);
    if (block.page == 0 && w.text == "Then" && w.page == 1) block = w;
  }
  EXPECT_TRUE(onNotes.empty()) << "text on the notes: " << onNotes.size() << ", " << onNotes.front();
  ASSERT_FALSE(notesTop.empty());
  for (auto& w : words)
    if (w.page == 1 && std::abs(w.y1 - w.y0 - 10.03) < 0.1 && w.y1 < (block.page ? block.y0 : 1e9) && w.y0 > 60)
      (w.x1 < w.pageWidth / 2 ? left : right) = std::max(w.x1 < w.pageWidth / 2 ? left : right, w.y1);
  double longer = (left - right) / line;
  EXPECT_TRUE(longer > -0.5 && longer < 1.5) << "the columns above the block: the left one " << longer
                                             << " lines longer";
}

// The settings may keep one kind's callers running over the pages: with
// footnote callers running on and cross-reference callers starting again,
// the second page's first footnote takes the caller after the first page's
// last, and its first cross-reference the first of the list.
TEST(Quillset, CallersRunOnOverPagesWhenTheSettingsSaySo) {
  auto dir = artefactDir("callers-run-on");
  std::string book = "\\id TST test\n\\h Test\n\\c 1\n\\p\n";
  for (int v = 1; v <= 70; ++v)
    book += "\\v " + std::to_string(v) + " The word of this verse goes on for a while.\\f + \\fr 1:" +
            std::to_string(v) + " \\ft A note.\\f* Then comes more." +
            (v % 10 ? std::string() : "\\x + \\xo 1:" + std::to_string(v) + " \\xt Genesis 1:1.\\x*") + "\n";
  testsupport::writeFile(dir / "TST.usfm", book);
  auto keys = quillsetjob::defaultKeys();
  keys["notes/fnresetcallers"] = "%";
  writeBooksJob(dir, {"TST.usfm"}, keys);
  settle(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  // Callers in the text (small, not verse numbers), by page, in reading
  // order (left column first).
  // (The notes, smaller than the text, stand below it.)
  auto words = pdfWords(dir / "job.pdf");
  std::map<int, double> notesTop;
  for (auto& w : words)
    if (w.y1 - w.y0 > 8 && w.y1 - w.y0 < 9 && w.y0 > 45 && (!notesTop.count(w.page) || w.y0 < notesTop[w.page]))
      notesTop[w.page] = w.y0;
  std::map<int, std::vector<Word>> callers;
  for (auto& w : words)
    if (w.y1 - w.y0 < 7.5 && w.y1 > 45 && notesTop.count(w.page) && w.y1 < notesTop[w.page] - 5 &&
        !std::isdigit(static_cast<unsigned char>(w.text[0])))
      callers[w.page].push_back(w);
  ASSERT_GE(callers.size(), 2u);
  auto ordered = [](std::vector<Word> v, bool footnotes) {
    std::vector<std::string> out;
    std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) {
      bool ra = a.x0 > 148 * mmToBp / 2, rb = b.x0 > 148 * mmToBp / 2;
      return ra != rb ? rb : std::abs(a.y1 - b.y1) > 2 ? a.y1 < b.y1 : a.x0 < b.x0;
    });
    for (auto& w : v)
      if ((std::isalpha(static_cast<unsigned char>(w.text[0])) != 0) == footnotes) out.push_back(w.text);
    return out;
  };
  auto fn1 = ordered(callers[1], true), fn2 = ordered(callers[2], true);
  auto xr2 = ordered(callers[2], false);
  ASSERT_FALSE(fn1.empty());
  ASSERT_FALSE(fn2.empty());
  ASSERT_FALSE(xr2.empty());
  std::string next(1, static_cast<char>(fn1.back()[0] == 'z' ? 'a' : fn1.back()[0] + 1));
  EXPECT_EQ(fn2.front(), next) << "footnote callers run on";
  EXPECT_EQ(xr2.front(), "*") << "cross-reference callers start again";
}

// A picture inside a note has no place there: the note is set without it,
// the log says so, and the pass goes on.
TEST(Quillset, PictureInsideANoteIsLeftOutWithAWarning) {
  auto dir = artefactDir("fig-in-note");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Now the word came.\f + \fr 1:1 \ft A note \fig A caption|src="x.jpg" size="col" ref="1:1"\fig* with a picture.\f* More.
\v 2 Then the second verse.
)");
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  EXPECT_NE(readText(dir / "job.log").find("JON 1:1: a picture (\\fig) inside a note is left out"), std::string::npos);
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto text = pdfText(dir / "job.pdf");
  EXPECT_NE(text.find("A note with a picture."), std::string::npos) << text;
  EXPECT_NE(text.find("second verse."), std::string::npos) << text;
}

// Words of a character style that changes nothing (\w, \wj in the default
// sheet) print as they stand, with or without attributes, nested or not;
// the attributes and the end markers never reach the page.
TEST(Quillset, PlainCharacterStylesKeepTheirWordsAndDropTheirAttributes) {
  auto dir = artefactDir("plain-char-styles");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
\v 1 \w Now|strong="H1961"\w* \w the\w* word \w came\w*, \wj said \+w he|strong="H1931"\+w* \+w to\+w* me\wj* here.
\v 2 \wj Again \+w and|lemma="x" strong="H3"\+w* again\wj*; \w end|gloss="fin"\w*.
)");
  writeBooksJob(dir, {"JON.usfm"});
  passOk(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto text = pdfText(dir / "job.pdf");
  EXPECT_NE(letters(text).find(letters("Now the word came, said he to me here. 2 Again and again; end.")),
            std::string::npos)
      << text;
  for (const char* gone : {"strong", "H19", "lemma", "gloss", "fin", "*", "|"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in " << text;
}

// The records of .barbooks of a kind: "" the books read the quick way, "N"
// those read the plain way, "C" those read without character classes.
std::size_t barbookLines(const fs::path& file, const std::string& kind) {
  std::istringstream in(readText(file));
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    const bool quick = line.size() == 32 && std::all_of(line.begin(), line.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (kind.empty() ? quick : line.starts_with(kind)) ++n;
  }
  return n;
}

// A book whose spans of \w all carry attributes is read the quick way on the
// next pass; the page must not change, and a span without attributes, in the
// book after an edit or in text from elsewhere (the running head), is never
// read the quick way.
TEST(Quillset, AttributeSpansReadTheSameOnEveryPass) {
  auto dir = artefactDir("attribute-spans");
  // Long enough for pages with running heads while the book is read.
  std::string jonah = R"(\id JON test
\h \w Jonah\w*
\c 1
\p
\v 1 \w Now|strong="H1961"\w* the \w word|strong="H1697"\w* came, \wj said \+w he|strong="H1931"\+w* to me\wj*.
\v 2 \w Arise|strong="H6965"\w*, go to \w Nineveh|strong="H5210"\w*.
\c 2
\p
)";
  for (int v = 1; v <= 400; ++v)
    jonah += (v % 10 == 0 ? "\\p\n\\v " : "\\v ") + std::to_string(v) +
             " \\w Then|strong=\"H0001\"\\w* the \\w sea|strong=\"H3220\"\\w* grew calm.\n";
  testsupport::writeFile(dir / "JON.usfm", jonah);
  testsupport::writeFile(dir / "RUT.usfm", R"(\id RUT test
\h Ruth
\c 1
\p
\v 1 In the days of \w grace\w* there was a \w famine|strong="H7458"\w* in the land.
)");
  writeBooksJob(dir, {"JON.usfm", "RUT.usfm"});
  auto lines = [&] { return barbookLines(dir / "job.barbooks", ""); };
  auto pass = [&] {
    passOk(dir, "job");
    EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    return pdfText(dir / "job.pdf");
  };
  fs::remove(dir / "job.barbooks");
  auto first = pass();
  EXPECT_EQ(lines(), 1) << "only Jonah has attributes in every span";
  auto second = pass();
  EXPECT_EQ(second, first);
  EXPECT_EQ(lines(), 1);
  for (const char* words : {"Now the word came, said he to me.", "Arise, go to Nineveh.",
                            "In the days of grace there was a famine in the land."})
    EXPECT_NE(letters(second).find(letters(words)), std::string::npos) << words << " in " << second;
  EXPECT_EQ(second.find("strong"), std::string::npos) << second;
  EXPECT_NE(second.find("Jonah 2:"), std::string::npos) << "a running head names the book";

  testsupport::writeFile(dir / "JON.usfm", jonah + "\\v 401 But \\w Jonah\\w* rose to \\w flee|strong=\"H1272\"\\w*.\n");
  auto third = pass();
  EXPECT_NE(letters(third).find(letters("But Jonah rose to flee.")), std::string::npos) << third;
  EXPECT_EQ(lines(), 0);
}

// A book whose spans of \w carry no attributes (as the job writes them) is
// read the plain way on the next pass, with the same pages; after an edit
// that gives a span attributes it is read the safe way again.
TEST(Quillset, SpansWithoutAttributesReadTheSameOnEveryPass) {
  auto dir = artefactDir("plain-spans");
  std::string jonah = R"(\id JON test
\h \w Jonah\w*
\c 1
\p
\v 1 \w Now\w* the \w word\w* came, \wj said \+w he\+w* to me\wj*.
\v 2 \w Arise\w*, go to \w Nineveh\w*.
\c 2
\p
)";
  for (int v = 1; v <= 400; ++v)
    jonah += (v % 10 == 0 ? "\\p\n\\v " : "\\v ") + std::to_string(v) + " \\w Then\\w* the \\w sea\\w* grew calm.\n";
  testsupport::writeFile(dir / "JON.usfm", jonah);
  writeBooksJob(dir, {"JON.usfm"});
  auto pass = [&] {
    passOk(dir, "job");
    EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    return pdfText(dir / "job.pdf");
  };
  fs::remove(dir / "job.barbooks");
  auto first = pass();
  EXPECT_EQ(barbookLines(dir / "job.barbooks", "N"), 1u);
  auto second = pass();
  EXPECT_EQ(second, first);
  EXPECT_EQ(barbookLines(dir / "job.barbooks", "N"), 1u) << "the plain way is kept";
  EXPECT_EQ(barbookLines(dir / "job.barbooks", ""), 0u);
  EXPECT_EQ(pass(), first);
  for (const char* words : {"Now the word came, said he to me.", "Arise, go to Nineveh.", "Then the sea grew calm."})
    EXPECT_NE(letters(second).find(letters(words)), std::string::npos) << words << " in " << second;
  EXPECT_NE(second.find("Jonah 2:"), std::string::npos) << "a running head names the book";

  testsupport::writeFile(dir / "JON.usfm", jonah + "\\v 401 But \\w Jonah|strong=\"H3124\"\\w* rose.\n");
  auto edited = pass();
  EXPECT_NE(letters(edited).find(letters("But Jonah rose.")), std::string::npos) << edited;
  EXPECT_EQ(edited.find("strong"), std::string::npos) << edited;
  EXPECT_EQ(barbookLines(dir / "job.barbooks", "N"), 0u);
}

// A book with no word of a script the regular face lacks, outside its
// notes, is read without the character classes on the next pass of the same
// job file: its notes, the other book and text from the job still get the
// fallback face (a Greek letter set in the regular face would be missing).
TEST(Quillset, BooksWithoutAnotherScriptAreReadWithoutCharacterClasses) {
  auto dir = artefactDir("fallback-classes");
  std::string jonah = R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Now the \w word\w* came.\f + \fr 1:1 \ft “Behold”, from “ἰδοὺ”.\f* Then \zvar|name\*.
)";
  for (int v = 2; v <= 300; ++v)
    jonah += (v % 10 == 0 ? "\\p\n\\v " : "\\v ") + std::to_string(v) + " Then the sea grew calm.\n";
  testsupport::writeFile(dir / "JON.usfm", jonah);
  testsupport::writeFile(dir / "RUT.usfm", "\\id RUT test\n\\h Ruth\n\\c 1\n\\p\n\\v 1 The word λόγος came.\n");
  auto job = [&](const std::string& name) {
    testsupport::writeFile(dir / "job.tex",
                           quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm", "RUT.usfm"})},
                                                 {"%\\defzvar", {"\\defzvar{name}{" + name + "}"}}}));
  };
  auto pass = [&] {
    passOk(dir, "job");
    EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    return pdfText(dir / "job.pdf");
  };
  job("Nineveh");
  fs::remove(dir / "job.barbooks");
  auto first = pass();
  EXPECT_EQ(barbookLines(dir / "job.barbooks", "C"), 1u) << "Jonah alone has none outside its notes";
  for (const char* words : {"from “ἰδοὺ”", "The word λόγος came."})
    EXPECT_NE(first.find(words), std::string::npos) << words << " in " << first;
  EXPECT_NE(letters(first).find(letters("Then Nineveh.")), std::string::npos) << first;
  auto second = pass();
  EXPECT_EQ(second, first);
  EXPECT_EQ(barbookLines(dir / "job.barbooks", "C"), 1u);

  // Another job file: what the last one found is not taken for it.
  job("Νινευη");
  auto other = pass();
  EXPECT_NE(other.find("Then Νινευη."), std::string::npos) << other;
  EXPECT_EQ(barbookLines(dir / "job.barbooks", "C"), 0u);
}

// A paragraph style met again after another is set from what differs
// between the two; the pages must be those of setting it in full each time.
TEST(Quillset, ParagraphStylesSwitchedAgainSetTheSame) {
  auto dir = artefactDir("style-switches");
  std::string book = "\\id PSA test\n\\h Psalms\n\\c 1\n";
  const char* markers[] = {"q1", "q2", "p", "m", "pi1", "q1", "qc", "q2", "li1", "p", "q3", "mi", "q1"};
  for (int v = 1; v <= 120; ++v) {
    if (v % 15 == 0) book += "\\s1 Heading " + std::to_string(v) + "\n";
    book += '\\';
    book += markers[v % 13];
    book += "\n\\v " + std::to_string(v);
    book += " Blessed is the man who doesn't walk in the counsel of the wicked, nor stand on the path of sinners.\n";
  }
  testsupport::writeFile(dir / "PSA.usfm", book);
  auto run = [&](const std::string& stem, std::vector<std::string> extra) {
    testsupport::writeFile(dir / (stem + ".tex"),
                           quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                {{"%\\lmoxfile", quillsetjob::bookList({"PSA.usfm"})},
                                                 {"%\\horiznotespacing", extra}}));
    passOk(dir, stem);
    EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, stem), 0);
    std::string boxes;
    for (auto& w : pdfWords(dir / (stem + ".pdf")))
      boxes += std::to_string(w.page) + " " + std::to_string(w.x0) + " " + std::to_string(w.y0) + " " + w.text + "\n";
    return std::make_pair(boxes, readText(dir / (stem + ".parlocs")));
  };
  auto kept = run("kept", {});
  auto full = run("full", {"\\catcode`\\@=11 \\let\\lmox@trkeep\\relax \\catcode`\\@=12"});
  EXPECT_GT(std::count(kept.first.begin(), kept.first.end(), '\n'), 2000);
  EXPECT_EQ(kept.first, full.first);
  EXPECT_EQ(kept.second, full.second);
}

// Bad input stops the pass with an error that names the book, the line and
// what to do; the job's advice for the failed pass shows that error.
TEST(Quillset, BadInputStopsThePassWithItsPlace) {
  struct Case {
    std::string name, book, expect;
    bool mainSheetMissing = false;
  };
  const std::string head = "\\id JON test\n\\h Jonah\n";
  const std::string longNote = [] {
    std::string t;
    for (int i = 0; i < 400; ++i) t += "a very long note text ";
    return t;
  }();
  const std::vector<Case> cases = {
      {"verse-without-number", head + "\\c 1\n\\p\n\\v 1 Text.\n\\v Text without its number.\n",
       "JON (JON.usfm) line 6: \\v without a verse number (found \"Text\"). Give the verse its number"},
      {"chapter-without-number", head + "\\c 1\n\\p\n\\v 1 Text.\n\\c\n\\p\n\\v 1 More.\n",
       "JON (JON.usfm) line 6: \\c without a chapter number (found \"\\p"},
      {"unclosed-note",
       head + "\\c 1\n\\p\n\\v 1 Text\\f + \\fr 1:1 \\ft open note.\n\\v 2 More\\f + \\fr 1:2 \\ft closed\\f*.\n",
       "JON (JON.usfm) line 5: the note \\f that starts here (JON 1:1) has no end marker \\f*"},
      {"note-too-long", head + "\\c 1\n\\p\n\\v 1 Text\\f + \\fr 1:1 \\ft " + longNote + "\\f* end.\n",
       "JON (JON.usfm) line 5: the note at JON 1:1 is too long for a page"},
      {"missing-book", "", "cannot find the book file ./JON.usfm. Check that the book exists"},
      {"missing-main-stylesheet", head + "\\c 1\n\\p\n\\v 1 Text.\n",
       "the main stylesheet gone/usfm_sb.sty cannot be found", true},
  };
  for (auto& c : cases) {
    auto dir = artefactDir("bad-" + c.name);
    if (!c.book.empty()) testsupport::writeFile(dir / "JON.usfm", c.book);
    auto text = quillsetjob::jobText(quillsetjob::defaultKeys(),
                                     {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}});
    if (c.mainSheetMissing) text.replace(text.find("{usfm_sb.sty}"), 13, "{gone/usfm_sb.sty}");
    testsupport::writeFile(dir / "job.tex", text);
    EXPECT_NE(quillsetjob::runXetex(dir, "job"), 0) << c.name;
    auto log = readText(dir / "job.log");
    EXPECT_NE(log.find("! quillset: "), std::string::npos) << c.name;
    EXPECT_NE(log.find(c.expect), std::string::npos) << c.name << "\n" << log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < log.size();) {
      auto nl = log.find('\n', pos);
      lines.push_back(log.substr(pos, nl == std::string::npos ? std::string::npos : nl + 1 - pos));
      pos = nl == std::string::npos ? log.size() : nl + 1;
    }
    std::string advice;
    for (auto& l : vellumix::parseLogLines(lines, "WEB")) advice += l;
    EXPECT_NE(advice.find(c.expect), std::string::npos) << c.name << "\n" << advice;
  }
}

// ---- a job file with every command a job can contain ----

namespace {

const std::string tie = "\u2000", lineBreak = "\u2028", softHyphen = "\u00AD", zwsp = "\u200B", bengali = "\uFDD0";

// A one-chapter book with every kind of marker the job's text can hold.
std::string testBookJude() {
  return R"(\id JUD Test book
\usfm 3.1
\ide UTF-8
\h Jude
\h1 Jude alt
\toc1 The Letter of Jude
\toc2 Jude
\toc3 Jud
\rem zgetperiph|intnt\*
\mt2 The Letter of
\mt1 Jude
\imt1 Introduction
\is1 About this book
\ip An introduction with \bk a book\bk* and an outline:
\iot Outline
\io1 First part \ior 1-3\ior*
\c 1
\cl Chapter One
\s1 Greeting
\p^95
\v 1 \w Jude|strong="G2455"\w*, \+w servant|lemma="x"\+w* of \wj Jesus \+w Christ|strong="G5547"\+w*\wj*,\f + \fr 1:1 \ft a note with \fq quote\fq* and \fk key\fk*.\f* brother~of James//here; \va 1a\va*
\v 2 Mercy\x - \cat strongs\cat*\xo 1:2 \xt Rom 1:7\x* to you\ef - \fr 1:2 \ft a study note\ef* and \ex - \xo 1:2 \xt Gal 6:16\ex* peace.
\q1
\v 3 \qt-s |who="Jude"\*Beloved, special characters: \asterisk\space \percent\space \hash\space \dollar\space \ampersand\space \circumflex and raw % $ & # ^ _ { } * in text.\qt-e\*
\q2 a)" + tie + "tie, a line" + lineBreak + "break, a soft" + softHyphen + "hyphen, a zero" + zwsp +
         "width space and a mark" + bengali + R"( here.
\m \zfiga|1.3\* \vid|bkid="JUD" chapter="1" verse="3"\* \zexp 95\* \zcolsync\* \ts\* \zglot|L\* \zgetperiph|intnt\*
\b
\nb
\v 4 \k keyword|key\k* and \+zglm [\+zglm*glossary\+zglm ]\+zglm* word \vp 4b\vp* with Hebrew \+wh אֱלֹהִים\+wh* and é.
\fig A caption|src="x.jpg" size="col" ref="1.4"\fig*
\esb \cat sidebar\cat*
\p Sidebar text.
\esbe
\d A heading described
\ms1 Major
\mr (1-4)
\sp Speaker
\li1 A list item \lik key\lik* \liv value\liv*
\tr \th1 Head \th2 Other \tc1-3 spanning cell
\tr \tc1 one \tcr2 two
\qr Right poetry
\qc Centre poetry
\pi1 \v 5 Indented with \sc small caps\sc*, \sup up\sup*, \bd bold\bd*, \it italic\it* and \bdit both\bdit*; \zvar|maintitle\*.
\pb
\p \v 6 After a page break. \NoXrefNotes
\doublecolumns
\p \v 7 Two columns.
\singlecolumn
\twobody
\onebody
\threebody
\zBottomRag
\p \v 8 The end.
)";
}

std::string testBookTitus() {
  return R"(\id TIT Second test book
\h Titus
\toc1 The Letter to Titus
\toc2 Titus
\toc3 Tit
\mt1 Titus
\c 1
\p
\v 1 Paul, a servant of God.
\c 2
\s1 A section
\p
\v 1 But say the things which fit sound doctrine.\f + \fr 2:1 \ft A note.\f*
)";
}

std::string testFrontMatter() {
  return R"(\id FRT Front matter
\periph Title Page|id="title"
\mt1 \zvar|maintitle\*
\pc \zcopyright
\pc \zlicense
\periph Table of Contents|id="contents"
\mt1 Contents
\ztoc|main\*
\periph Publication Data|id="pubdata"
\pc \zimagecopyrights
\zcolophon
)";
}

// The lines of every snippet, as the job writes them for a diglot job with
// a right column R.
std::vector<std::string> allSnippets() {
  return {
      "\\spanningcols{tc}{r}{1}{3}",
      "", "\\sethook{before}{ior}{\\leaders\\hbox to 0.8em{\\hss.\\hss}\\hfill}", "", "",
      // the PDF/X fragment
      "\\bgroup", "\\catcode`\\#=12 ", "\\catcode`\\@=11 \\catcode`\\^^M=10 \\activ@tecustomch@rs\\deactiv@tecustomch@rs",
      "\\special{pdf:docinfo<<", "/Title(Test Bible)%", "/Subject(JUD TIT)%", "/Author(Nobody)%",
      "/Creator(Vellumix 0000000 (Default))%", "/CreationDate(D:20260101120000Z)%", "/ModDate(D:20260101120000Z)%",
      "/Producer(XeTeX)%", "/Trapped /False", "/GTS_PDFXVersion(PDF/X-4)%", ">> }", "\\message{snippet 1}%",
      "\\special{pdf:fstream @OBJCVR (test.icc)}", "\\special{pdf:put @OBJCVR <</N 3>>}",
      "%\\special{pdf:close @OBJCVR}", "\\special{pdf:stream @OBJCMR (<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">",
      "</x:xmpmeta>", "<?xpacket end=\"w\"?>)}", "\\special{pdf:put @OBJCMR <</Type /Metadata /Subtype /XML>>}",
      "\\special{pdf:docview <<", "/Metadata @OBJCMR", "/OutputIntents [ <<", "/Type/OutputIntent", "/S/GTS_PDFX",
      "/OutputCondition (An Unknown print device)", "/OutputConditionIdentifier (Custom)",
      "/Info (Boilerplate null output intent)", "/DestOutputProfile @OBJCVR",
      "/RegistryName (http://www.color.org)", ">> ]", ">>}", "\\egroup",
      "\\catcode`\\#=6\\catcode`\\@=11 \\activ@tecustomch@rs", "\\Actionsfalse", "\\XeTeXgenerateactualtext=1", "",
      // Diglot: base lines, then the lines of side R
      "", "\\def\\DiglotLFraction{0.5}", "\\addToSideHooks{L}{\\RTLfalse}",
      "\\expandafter\\def\\csname fL:properties\\endcsname{nonpublishable}",
      "\\expandafter\\def\\csname xL:properties\\endcsname{nonpublishable}", "\\let\\languageL=\\langund",
      "\\should@xist{}{fL}", "\\should@xist{}{xL}", "\\catcode `@=12", "\\polyglotpages{LR}",
      "\\def\\DiglotCaptions{R}", "", "% Setup Diglot R", "\\stylesheetR{../../../custom.sty}",
      "\\stylesheetR{./vellumix-mods.sty} % Right side (secondary) modifications",
      "\\stylesheetR{./vellumix.sty} % Right side (secondary) styles, changed in the style editor: read last",
      "\\def\\DiglotRFraction{0.5}", "\\addToSideHooks{R}{\\RTLfalse}",
      "\\def\\regularR{\"TeX Gyre Pagella\"}", "\\def\\boldR{\"TeX Gyre Pagella/B\"}",
      "\\def\\italicR{\"TeX Gyre Pagella/I\"}", "\\def\\bolditalicR{\"TeX Gyre Pagella/BI\"}",
      "\\FontSizeUnitR=0.83333333pt", "%\\RTLR false", "\\def\\LineSpacingFactorR{1.2}",
      "\\def\\AfterChapterSpaceFactorR{3}", "\\def\\AfterVerseSpaceFactorR{1.8}", "\\IndentUnitR=0.5in",
      "\\newskip\\intercharskipR \\intercharskipR=0pt plus 0.0500em minus 0.0100em",
      "\\def\\intercharspaceR{\\leavevmode\\nobreak\\hskip\\intercharskipR}",
      "\\addToSideHooks{R}{\\XeTeXinterchartokenstate=0}",
      "\\expandafter\\def\\csname complex-rb\\endcsname{\\ruby t{rb}{gloss}}",
      "\\SetDiglotBGColour{R}{1.00 0.95 0.95}{}",
      "\\expandafter\\def\\csname fR:properties\\endcsname{nonpublishable}",
      "\\expandafter\\def\\csname xR:properties\\endcsname{nonpublishable}", "\\makeatletter",
      "\\should@xist{}{fR}", "\\should@xist{}{xR}", "\\newlanguage\\languageR \\language\\languageR",
      "\\bgroup\\liter@lspecials\\input \"hyphen-TST.tex\" \\egroup", "\\catcode\"FDEE=1 \\catcode\"FDEF=2",
      "\\def\\zcopyrightR\uFDEERight copyright\uFDEF", "\\def\\zlicenseR\uFDEERight licence\uFDEF", "\\makeatother", "",
      // FancyBorders: common lines, then the lines of the one side
      "", "% Define this to add a border to all pages, from a PDF file containing the graphic",
      "\\def\\PageBorder{\"deco.pdf\" width 148mm height 210mm}", "\\newbox\\decorationbox",
      "\\setbox\\decorationbox=\\hbox{\\XeTeXpdffile \"deco.pdf\"\\relax}",
      "\\def\\zBookEndDecoration{\\par\\nobreak\\vbox{\\kern \\BookEndDecorationSkip\\centerline{\\copy\\decorationbox}}}",
      "\\def\\zautoBookEndDecoration{\\iffilehasverses \\zBookEndDecoration\\fi}", "", "",
      "\\newbox\\sectionheadbox", "\\def\\placesectionheadbox{%",
      "  \\ifvoid\\sectionheadbox % set up the \\sectionheadbox box the first time it's needed",
      "    \\global\\setbox\\sectionheadbox=\\hbox to \\hsize{\\hss \\XeTeXpdffile \"deco.pdf\" scaled 1000 \\relax\\hss}%",
      "    \\global\\setbox\\sectionheadbox=\\vbox to 0pt",
      "        {\\kern-\\ht\\sectionheadbox \\kern 0pt \\box\\sectionheadbox \\vss}", "  \\fi",
      "  \\vadjust{\\copy\\sectionheadbox}%", "}", "\\sethook{start}{s}{\\placesectionheadbox}",
      "\\sethook{start}{s1}{\\placesectionheadbox}", "\\sethook{start}{s2}{\\placesectionheadbox}",
      "%\\squashgridboxfalse", "", "\\newbox\\versestarbox",
      "\\setbox\\versestarbox=\\hbox{\\XeTeXpdffile \"deco.pdf\" scaled 500 \\relax}",
      "\\def\\AdornVerseNumber#1{\\beginL\\rlap{\\hbox to \\wd\\versestarbox{\\hfil #1\\hfil}}%",
      "    \\raise 0pt\\copy\\versestarbox\\endL}",
      "\\catcode`@=11\\catcode`-=11\\catcode`\\~=12\\lccode`\\~=32\\lowercase{%",
      " \\def\\vp #1\\vp*{\\edef\\temp{#1}\\x@\\spl@tverses\\temp --\\relax",
      "  \\ch@rstyle{vp}~\\plainv@rse\\ch@rstylepls{vp}*\\kern 2\\FontSizeUnit}}", "\\catcode`@=12\\catcode`-=12",
      "\\def\\AdornVerseNumber#1{\\hbox{\\char\"06DD #1}}", "", "", "",
      // ThumbTabs
      "\\NumTabs=3", "\\setthumbtab{JUD}{1}", "\\setthumbtab{TIT}{2}", "\\def\\tabBoxCol{0.800 0.800 0.800}",
      "\\TabAutoRotatefalse", "\\TabRotationNormalfalse", "\\TabsOddOnlyfalse", "\\TabTopToEdgeOddtrue",
      "\\TabTopToEdgeEvenfalse", "\\tabwidth=8.00mm", "\\tabheight=15.00mm",
      // Grid
      "", "\\def\\GraphPaperX{0.25mm}", "\\def\\GraphPaperY{0.25mm}", "\\def\\GraphPaperXoffset{0.0mm}",
      "\\def\\GraphPaperYoffset{0.0mm}", "\\def\\GraphPaperMajorDiv{10}", "\\def\\GraphPaperLineMajor{0.8pt}",
      "\\def\\GraphPaperLineMinor{0.4pt}", "\\def\\GraphPaperColMajor{0.8 0.8 0.8} % Colour (R G B)",
      "\\def\\GraphPaperColMinor{0.8 1.0 1.0} % Colour (R G B)",
      // ParaLabelling
      "", "\\catcode`\\@=11", "\\deactiv@tecustomch@rs", "\\input marginnotes.tex", "\\addtoeveryparhooks{\\parmkr}",
      "\\activ@tecustomch@rs",
      // Colophon
      "", "\\catcode\"FDEE=1 \\catcode\"FDEF=2", "\\prepusfm", "\\def\\zcolophon\uFDEE\\esb\\cat colophon\\cat*",
      "\\bigskip", "\\pc Set with Vellumix:/\u200B/\u200Bexample\u2028second line", "\\esbe \uFDEF", "\\unprepusfm", "",
      // writing systems (Han, Arabic)
      "\\cjkgridchapterbox", "\\def\\cjksq#1#2{#1\\kern-.5em #2\\kern-.5em}", "\\def\\cjksqm#1#2{#1\\kern-1em #2}",
      "\\sethook{start}{wg}{\\beginL}", "\\sethook{end}{wg}{\\endL}",
      // copyright texts
      "", "\\catcode\"FDEE=1 \\catcode\"FDEF=2", "\\prepusfm", "\\def\\zcopyright\uFDEEA copyright {with braces}\uFDEF",
      "\\def\\zlicense\uFDEEA licence\uFDEF", "", "\\def\\zcopyrightR\uFDEEThe right copyright\uFDEF", "\\unprepusfm",
      // expert options, each away from its default
      "", "%% Advanced TeXpert options", "\\def\\lmoxversion{7}", "\\def\\PageAlign{odd}", "\\def\\PageFullFactor{0.7}",
      "\\def\\IntroPageAlign{group}", "\\squashgridboxfalse", "\\lastbooknoejecttrue", "\\def\\NoteLineXoffset{5mm}",
      "\\def\\NoteLineXmargin{12mm}", "\\def\\NoteLineRuleType{dots}", "\\def\\NoteLineY{1mm}",
      "\\def\\NoteLineLineMajor{0.6pt}", "\\DoubleSidedfalse", "\\def\\vhyphenmode{top}",
      "\\marginalVerseIsMargintrue", "\\CalcChapSizefalse", "\\NoHangVerseNumberOnefalse", "\\HangVAtrue",
      "\\def\\AfterChapterSpaceFactor{3}", "\\def\\AfterVerseSpaceFactor{1.8}", "\\IndentAtChaptertrue",
      "\\IndentAfterHeadingfalse", "\\badspacepenalty=200", "\\def\\OptionalBreakPenalty{200}", "\\pretolerance=200",
      "\\hyphenpenalty=60", "\\doublehyphendemerits=20000", "\\RefLocLinkfalse", "\\hrefLinkfalse",
      "\\def\\URLLinkBorderstyle{none}", "\\def\\GOTOLinkBorderstyle{solid}", "\\def\\underlineThickness{0.1}",
      "\\def\\UnderlineLower{-0.1em}", "\\MidPageFootnotestrue", "\\FinalNotesDowntrue", "\\bookresetcallersfalse",
      "\\notesEachBookfalse", "\\newparnotestrue", "\\parnoteskillprevdepthfalse", "\\parnoteskilldepthtrue",
      "\\parnotesruletopskiptrue", "\\parnotesmidtopskipfalse", "\\FootNoteGlyphMetricstrue",
      "\\lastnoteinterlinepenalty=100", "\\lastnotewidowpenalty=100", "\\lastnoteclubpenalty=100",
      "\\lastnoteparpenalty=50", "\\def\\NoteShaveShortest{3}", "\\def\\NoteShaveMin{3}", "\\def\\NoteShaveStay{3}",
      "\\def\\FootnoteMulS{110}", "\\def\\FootnoteMulT{110}", "\\def\\FootnoteMulD{400}", "\\def\\FootnoteMulC{10}",
      "\\diglotMergedNotesRTLtrue", "\\VisTracetrue", "\\VisTraceExtratrue", "\\def\\DiglotColourPad{4pt}",
      "\\TextBorderMode=2", "\\figloclefttrue", "\\CaptionRefFirsttrue", "\\CaptionFirsttrue",
      "\\def\\cutouterpadding{12}", "\\def\\FigCaptionAdjust{2pt}", "\\def\\DefaultSpaceBeside{12pt}",
      "\\DropActionstrue", "\\Actionsfalse", "\\refbookmarkstrue", "\\NoTransparencytrue", "\\MarkAdjustPointstrue",
      "\\UnderlineSpacesfalse", "\\TOCthreetabfalse", "\\tildenbspfalse", "\\def\\BookEndDecorationSkip{12pt}",
      "\\def\\vertThumbtabVadj{-3pt}"};
}

}  // namespace

TEST(Quillset, JobWithEveryCommandRuns) {
  auto dir = artefactDir("every-command");
  // A small PDF for the decorations, inclusions and the watermark.
  testsupport::writeFile(dir / "deco.tex",
                         "\\pdfpagewidth=30pt \\pdfpageheight=20pt \\hoffset=-1in \\voffset=-1in\n"
                         "\\shipout\\hbox{\\special{papersize=30pt,20pt}\\vrule width 30pt height 20pt}\\end\n");
  ASSERT_EQ(quillsetjob::runXetex(dir, "deco"), 0);
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "deco"), 0);
  testsupport::writeFile(dir / "test.icc", std::string(128, '\0'));
  for (auto hyph : {dir / "hyphen-TST.tex", dir / "shared" / "vellumix" / "hyphen-TST.tex"})
    testsupport::writeFile(hyph, "\\catcode\"200C=12\n\\catcode\"200D=12\n\\hyphenation{\ntype-set-ting\n}\n");
  testsupport::writeFile(dir / "TST_FRT.SFM", testFrontMatter());
  testsupport::writeFile(dir / "65JUDTST-Default.SFM", testBookJude());
  testsupport::writeFile(dir / "57TITTST-Default.SFM", testBookTitus());

  auto keys = quillsetjob::defaultKeys();
  keys["header/oddleft"] = "\\headfootL{\\book}";
  keys["header/oddcenter"] = "\\ifdiglot\\ifseriesdiglot\\else\\hskip 0pt plus 0.5fil\\fi\\fi\\cstyle{hR}{\\firstrefR}";
  keys["header/oddright"] = "\\rangeref";
  keys["header/evenleft"] = "\\lastrefL";
  keys["header/evencenter"] = "\\hrsmins";
  keys["header/evenright"] = "Printed\\ on\\ \\isodate";
  keys["header/noVoddleft"] = "\\bookalt";
  keys["header/noVoddcenter"] = "\\cstyle{hR}{\\pagenumberR}";
  keys["header/noVoddright"] = "\\headfootR{\\bookaltR}";
  keys["header/noVevenleft"] = "\\firstrefL\\lastrefR\\rangerefL\\rangerefR";
  keys["header/noVevencenter"] = "\\hrsminsL\\hrsminsR\\bookaltL";
  keys["header/noVevenright"] = "\\firstref\\lastref";
  keys["footer/oddcenter"] = "\\pagenumberL";
  keys["footer/titleoddcenter"] = "Default";
  keys["header/ifrhrule"] = "";
  keys["noterules/foot"] =
      "\\def\\FootNoteRuleLeftIndent{\\ifodd\\pageno \\hskip 5.00 mm\\else \\hss\\fi}\n"
      "\\def\\FootNoteRuleRightIndent{\\ifodd\\pageno \\hss\\else \\hskip 5.00 mm\\fi}\n"
      "\\def\\FootNoteRuleThickness{0.4 pt}\n\\def\\FootNoteRuleWidth{0.50}\n"
      "\\def\\BelowFootNoteRuleSpace{2.0 pt}\n\\AboveNoteSpace=8.0 pt";
  keys["noterules/end"] =
      "\\def\\EndNoteRuleLeftIndent{\\hss}\n\\def\\EndNoteRuleRightIndent{\\hss}\n"
      "\\def\\EndNoteRuleThickness{0.4 pt}\n\\def\\EndNoteRuleWidth{1.00}\n"
      "\\def\\BelowEndNoteRuleSpace{0.0 pt}\n\\AboveEndNoteSpace=6.0 pt";
  keys["noterules/study"] =
      "\\def\\StudyNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\StudyNoteRuleRightIndent{\\hss}\n"
      "\\def\\StudyNoteRuleThickness{0.4 pt}\n\\def\\StudyNoteRuleWidth{1.00}\n"
      "\\def\\BelowStudyNoteRuleSpace{0.0 pt}\n\\AboveStudyNoteSpace=4.0 pt";
  keys["noterules/endnotemarkers"] = "\\NoteAtEnd{x}";
  keys["notes/fneachnewline"] = "%";
  keys["paper/ifaddgutter"] = "true";
  keys["paper/gutter"] = "8";
  keys["paper/ifverticalrule"] = "true";
  keys["document/ifspacing"] = "";
  keys["paragraph/ifnothyphenate"] = "";
  keys["paragraph/ifhavehyphenate"] = "";
  keys["/lmoxrpath"] = ".";
  keys["project/id"] = "TST";
  keys["/hyphenfile"] = "hyphen-TST.tex";
  keys["project/ifusecustomsty"] = "";
  keys["document/imageCopyrights"] =
      "\\def\\zimagecopyrightsen{%\n\\pc Illustrations on pages 3, 5 by an artist.\n"
      "\\message{Warning: No copyright statement found for: ab on pages 4 }\n}\n"
      "\\let\\zimagecopyrights=\\zimagecopyrightsen\n";
  keys["paper/ifwatermark"] = "";
  keys["paper/watermarkpdf"] = "\\def\\MergePDF{\"deco.pdf\"}";
  keys["paper/notelines"] = "\\doNoteLines";
  keys["grid/gridlines"] = "\\doGridLines";
  keys["grid/gridgraph"] = "\\doGraphPaper";
  keys["frontincludes_"] = "\\includepdf{deco.pdf}";
  keys["backincludes_"] = "\\includepdf{deco.pdf}";
  keys["project/iffrontmatter"] = "";
  keys["project/frontfile"] = "TST_FRT.SFM";
  keys["project/intfile"] = "\\lmoxfile{TST_INT.SFM}";  // missing: skipped with a warning

  Directives d;
  d["%\\lmoxfile"] = {"\\LmoxFilePath={./}",
                      "\\diglotfalse",
                      "\\intropages{intnt}",
                      "\\prepusfm\\zgetperiph|intepistles\\*\\unprepusfm",
                      "\\diglottrue",
                      "\\scripturebooktrue",
                      "\\par\\ifdim\\pagetotal>0pt \\pagebreak\\fi",
                      "\\catcode`\\@=11 \\need@oddpage{\\emptyoutput}\\catcode`\\@=12",
                      "\\edef\\oldpageno{\\the\\pageno}% Just in case the user wants it",
                      "\\ifnum\\pageno<1 \\pageno=1\\fi",
                      "\\BodyColumns=1",
                      "\\zglot|L\\*",
                      "\\lmoxfile{57TITTST-Default.SFM}",
                      "\\zglot|R\\*",
                      "\\zglot|\\*",
                      "\\diglottrue",
                      "\\BodyColumns=2",
                      "\\OneChapBooktrue",
                      "\\lastlmoxfiletrue",
                      "\\endbooknoejecttrue",
                      "\\lmoxfile{65JUDTST-Default.SFM}",
                      "\\OneChapBookfalse"};
  d["%\\extrafont"] = {"% for defname @active+ @+digit => 0->@, 1->a ... 9->i A->j B->k .. F->o",
                       "% 12 (size) comes from \\p size",
                       "\\def\\extraregular{\"DejaVu Sans\"}",
                       "\\catcode`\\@=11\\catcode`\\^=7",
                       "\\def\\do@xtrafont{\\x@\\s@textrafont\\ifx\\thisch@rstyle\\undefined\\m@rker\\else\\thisch@rstyle\\fi}",
                       "\\def\\@ctiveni{\\leavevmode{\\do@xtrafont ^^e9}}",
                       "\\DefineActiveChar{^^e9}{\\@ctiveni}",
                       "\\activ@tecustomch@rs\\catcode`\\@=12"};
  d["%\\horiznotespacing"] = {"\\internoteskip=13.67pt plus 13.33pt minus 6.67pt"};
  d["%\\optimizepoetry"] = {
      "\\setbookhook{start}{JUD}{\\xdef\\lBalThresh{\\BalanceThreshold}\\gdef\\BalanceThreshold{3}\\clubpenalty=50\\widowpenalty=50}",
      "\\setbookhook{end}{JUD}{\\gdef\\BalanceThreshold{\\lBalThresh}\\clubpenalty=10000\\widowpenalty=10000}"};
  d["%\\snippets"] = allSnippets();
  d["%\\defzvar"] = {"\\defzvar{maintitle}{Test Bible}", "\\defzvar{toctitle}{Contents}"};
  d["%\\diglot "] = {"\\def\\ConfigNameR{Default}"};
  testsupport::writeFile(dir / "TST_Default_TIT-JUD_vlmx.tex", quillsetjob::jobText(keys, d));

  passOk(dir, "TST_Default_TIT-JUD_vlmx");
  auto log = readText(dir / "TST_Default_TIT-JUD_vlmx.log");
  EXPECT_EQ(log.find("quillset: \\polyglotpages is not supported"), std::string::npos);  // (the columns and their pages are set)
  EXPECT_NE(log.find("Warning: No copyright statement found for: ab on pages 4 "), std::string::npos);
  EXPECT_NE(log.find("lmoxfile ./57TITTST-Default.SFM diglot"), std::string::npos);
  // The contents table was not there to print yet: the pass asks for another.
  EXPECT_EQ(readText(dir / "TST_Default_TIT-JUD_vlmx.delayed"), "\\Rerun{toc}\n");
  auto notes = readText(dir / "TST_Default_TIT-JUD_vlmx.marginnotes");
  EXPECT_NE(notes.find("\\@marginnote{JUD 1.1}{p}{left}"), std::string::npos) << notes;
  // The job tidies the margin notes between passes, moving the first one
  // down; the next pass reads that back and sets the note there.
  auto first = records(notes).at(0);
  ASSERT_EQ(first.fields.size(), 13u);
  first.fields[9] = "3.00000pt";
  std::string tidied = "\\@marginnote";
  for (auto& f : first.fields) tidied += "{" + f + "}";
  testsupport::writeFile(dir / "TST_Default_TIT-JUD_vlmx.marginnotes", tidied + "\n" + notes.substr(notes.find('\n') + 1));
  settle(dir, "TST_Default_TIT-JUD_vlmx");
  EXPECT_EQ(records(readText(dir / "TST_Default_TIT-JUD_vlmx.marginnotes")).at(0).fields[9], "3.0pt");
  EXPECT_EQ(readText(dir / "TST_Default_TIT-JUD_vlmx.delayed"), "");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "TST_Default_TIT-JUD_vlmx"), 0);
  renderPages(dir, "TST_Default_TIT-JUD_vlmx");
  EXPECT_FALSE(anyRed(dir / "TST_Default_TIT-JUD_vlmx.pdf")) << "the default stylesheet keeps \\wj black";
  auto text = pdfText(dir / "TST_Default_TIT-JUD_vlmx.pdf");
  for (auto s : {"Test Bible", "A copyright {with braces}", "The Letter to Titus", "Illustrations on pages 3, 5",
                 "Set with Vellumix", "After a page break.", "The end."})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

// ---- notes at the end of the book ----

namespace {

// A made-up book, long enough for a few pages in two columns: a footnote on
// every third verse, a cross-reference on every fourth and USFM's own
// endnotes on verses 2:5 (\fe) and 3:2 (\efe).  Each verse starts with a word that names it
// ("v2x5"); each note follows a word that names its place ("k2x5" before
// a footnote, "q2x4" before a cross-reference) and holds one that names it
// by its place among the notes of its kind ("fnote3", "xnote1"; the
// endnote counts with the footnotes).
struct MadeUpNote {
  std::string word, anchor, marker;  // the note's word, the word before it, its marker
};
struct MadeUpBook {
  std::string usfm;
  std::vector<MadeUpNote> notes;  // in the order of the text
};
MadeUpBook endnoteBook(const std::string& code, const std::string& name, int chapters) {
  MadeUpBook b;
  b.usfm = "\\id " + code + " A made-up book\n\\h " + name + "\n\\toc1 " + name + "\n\\toc2 " + name + "\n\\mt1 " +
           name + "\n";
  int fn = 0, xr = 0;
  for (int c = 1; c <= chapters; ++c) {
    b.usfm += "\\c " + std::to_string(c) + "\n\\p\n";
    for (int v = 1; v <= 14; ++v) {
      auto ref = std::to_string(c) + ":" + std::to_string(v);
      auto verse = std::string("v").append(std::to_string(c)).append("x").append(std::to_string(v));
      auto note = [&](const std::string& marker, const std::string& origin, const std::string& word,
                      const std::string& text) {
        auto anchor = (origin == "fr" ? "k" : "q") + verse.substr(1);
        b.usfm += " " + anchor + "\\" + marker + " + \\" + origin + " " + ref + " \\" + (origin == "fr" ? "ft" : "xt") + " " + word +
                  " " + text + "\\" + marker + "*";
        b.notes.push_back({word, anchor, marker});
      };
      b.usfm += "\\v " + std::to_string(v) + " " + verse +
                " begins the verse, and its words run on for a while, so that the columns fill with lines of text"
                " and the page has something to hold";
      if (v % 3 == 0) note("f", "fr", "fnote" + std::to_string(++fn), "explains a word.");
      if (c == 2 && v == 5) note("fe", "fr", "fnote" + std::to_string(++fn), "ends the book.");
      if (c == 3 && v == 2) note("efe", "fr", "fnote" + std::to_string(++fn), "ends the book at length.");
      b.usfm += " before it ends here";
      if (v % 4 == 0) note("x", "xo", "xnote" + std::to_string(++xr), "Gen 1:1.");
      b.usfm += ".\n";
    }
  }
  return b;
}

// The page's reading order of the words of a page in two columns, with
// what spans the columns (titles, notes) after both.
bool readsBefore(const Word& a, const Word& b, double pageWidth) {
  auto column = [&](const Word& w) { return w.x1 < pageWidth / 2 ? 0 : w.x0 > pageWidth / 2 ? 1 : 2; };
  return std::tuple(a.page, column(a), a.y0, a.x0) < std::tuple(b.page, column(b), b.y0, b.x0);
}

}  // namespace

// Footnotes after \NoteAtEnd{f}, cross-references after \NoteAtEnd{x} and
// USFM's endnotes always: after the book's last verse, in the order of
// the text, each with the caller it has in the text; those callers run
// through the book and start again with the next; the other notes stay at
// the foot of their verse's page.
TEST(Quillset, NotesAtTheEndOfEachBook) {
  struct Case {
    std::string name, markers, eachLine;
    bool fnAtEnd, xrAtEnd;
  };
  const Case cases[] = {
      {"endnotes-none", "", "", false, false},                             // only \fe and \efe at the end
      {"endnotes-f", "\\NoteAtEnd{f}", "", true, false},                   // paragraphed
      {"endnotes-fx", "\\NoteAtEnd{f}\n\\NoteAtEnd{x}", "%", true, true},  // one note per line
  };
  const std::vector<std::string> letterCallers = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"};
  const std::vector<std::string> xrCallers = {"*", "\u2020", "\u2021"};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = artefactDir(c.name);
    const std::string stem = "TST_Default_JUD-3JN_vlmx";
    const MadeUpBook books[] = {endnoteBook("JUD", "Jude", 3), endnoteBook("3JN", "Third", 1)};
    testsupport::writeFile(dir / "65JUDTST-Default.SFM", books[0].usfm);
    testsupport::writeFile(dir / "64_3JNTST-Default.SFM", books[1].usfm);
    auto keys = quillsetjob::defaultKeys();
    keys["noterules/endnotemarkers"] = c.markers;
    keys["noterules/end"] =
        "\\def\\EndNoteRuleLeftIndent{\\hss}\n\\def\\EndNoteRuleRightIndent{\\hss}\n"
        "\\def\\EndNoteRuleThickness{0.8 pt}\n\\def\\EndNoteRuleWidth{0.50}\n"
        "\\def\\BelowEndNoteRuleSpace{4.0 pt}\n\\AboveEndNoteSpace=12.0 pt";
    keys["notes/fneachnewline"] = c.eachLine;
    keys["notes/xreachnewline"] = c.eachLine;
    writeBooksJob(dir, {"65JUDTST-Default.SFM", "64_3JNTST-Default.SFM"}, keys, stem);
    settle(dir, stem);
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, stem), 0);
    renderPages(dir, stem);
    auto pdf = dir / (stem + ".pdf");
    double width = pdfFacts(pdf).width;
    auto words = pdfWords(pdf);
    ASSERT_FALSE(words.empty());

    // Each book's words: from its title to the next book's title.
    std::vector<std::vector<std::size_t>> bookWords(2);
    int book = -1;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].text == "Jude" && words[i].y1 < 100 && book < 0) book = 0;
      if (words[i].text == "Third" && words[i].y1 < 100) book = 1;
      if (book >= 0) bookWords[book].push_back(i);
    }
    for (int b = 0; b < 2; ++b) {
      SCOPED_TRACE(b == 0 ? "JUD" : "3JN");
      std::map<std::string, const Word*> byText;
      // The raised callers in the text; the words after the last verse, as
      // they were set.
      std::vector<const Word*> textCallers, endArea;
      const Word* lastVerse = nullptr;
      for (auto i : bookWords[b]) {
        auto& w = words[i];
        if (!byText.count(w.text)) byText[w.text] = &w;
      }
      for (auto i : bookWords[b]) {
        auto& w = words[i];
        // (a verse number stands right before its verse's first word)
        bool verseNumber = false;
        for (int ch = 1; ch <= 3; ++ch)
          if (auto* v = byText[std::string("v").append(std::to_string(ch)).append("x").append(w.text)])
            verseNumber = verseNumber || (v->page == w.page && v->x0 >= w.x1 && v->x0 < w.x1 + 6 && v->y0 < w.y1);
        if (std::abs(w.y1 - w.y0 - 6.62) < 0.05 && !verseNumber) textCallers.push_back(&w);
      }
      lastVerse = byText[b == 0 ? "v3x14" : "v1x14"];
      ASSERT_NE(lastVerse, nullptr);
      for (auto i : bookWords[b]) {
        auto& w = words[i];
        if (w.page > lastVerse->page || (w.page == lastVerse->page && w.y0 > lastVerse->y1 + 4)) endArea.push_back(&w);
      }
      auto byOrder = [&](const Word* x, const Word* y) { return readsBefore(*x, *y, width); };
      std::stable_sort(textCallers.begin(), textCallers.end(), byOrder);
      std::stable_sort(endArea.begin(), endArea.end(), [](const Word* x, const Word* y) {
        return std::tuple(x->page, x->y1) < std::tuple(y->page, y->y1);
      });
      // lines across the text block: a raised caller stands a little above
      // its line's baseline
      for (std::size_t i = 0, start = 0; i <= endArea.size(); ++i)
        if (i == endArea.size() || endArea[i]->page != endArea[start]->page || endArea[i]->y1 > endArea[start]->y1 + 5) {
          std::stable_sort(endArea.begin() + start, endArea.begin() + i,
                           [](const Word* x, const Word* y) { return x->x0 < y->x0; });
          start = i;
        }

      // Where the notes belong: at the end (footnotes first, then
      // cross-references, each in the order of the text) with their
      // callers, or at the foot of their caller's page.
      struct AtEnd {
        std::string word, caller;
        bool xr;
      };
      std::vector<AtEnd> atEnd;  // in the order of the text
      std::vector<std::string> misplaced;
      std::size_t fnCalls = 0, feCalls = 0, xrCalls = 0;
      for (auto& n : books[b].notes) {
        bool xr = n.marker == "x", usfmEnd = n.marker == "fe" || n.marker == "efe";
        bool end = xr ? c.xrAtEnd : c.fnAtEnd || usfmEnd;
        if (end)
          atEnd.push_back({n.word,
                           xr          ? xrCallers[xrCalls++ % xrCallers.size()]
                           : c.fnAtEnd ? letterCallers.at(fnCalls++)
                                       : std::to_string(++feCalls),  // numbered beside the foot's letters
                           xr});
        const Word* w = byText[n.word];
        const Word* anchor = byText[n.anchor];
        if (!w || !anchor)
          misplaced.push_back(n.word + " missing");
        else if (!end && (w->page != anchor->page || w->y0 < anchor->y1))
          misplaced.push_back(n.word + " not at the foot of " + n.anchor + "'s page");
      }
      EXPECT_TRUE(misplaced.empty()) << firstFew(misplaced);
      std::vector<std::string> wantEnd, wantCallers, wantTextCallers;
      for (bool xr : {false, true})
        for (auto& e : atEnd)
          if (e.xr == xr) wantEnd.push_back(e.word), wantCallers.push_back(e.caller);
      for (auto& e : atEnd) wantTextCallers.push_back(e.caller);

      std::vector<std::string> gotEnd, gotCallers;
      for (std::size_t i = 0; i < endArea.size(); ++i) {
        auto& t = endArea[i]->text;
        if (std::find(wantEnd.begin(), wantEnd.end(), t) == wantEnd.end()) continue;  // at the foot
        gotEnd.push_back(t);
        // an entry: its caller, its reference, its text
        gotCallers.push_back(i >= 2 ? endArea[i - 2]->text : "");
      }
      EXPECT_EQ(gotEnd, wantEnd) << "the notes after the book's last verse";
      EXPECT_EQ(gotCallers, wantCallers) << "their callers";
      // In the text, the endnotes' callers run through the book (those of
      // the notes at the foot start again on each page).
      std::vector<std::string> gotTextCallers;
      for (auto* w : textCallers) {
        auto first = static_cast<unsigned char>(w->text[0]);
        if (std::isdigit(first) || (std::isalpha(first) ? c.fnAtEnd : c.xrAtEnd)) gotTextCallers.push_back(w->text);
      }
      EXPECT_EQ(gotTextCallers, wantTextCallers) << "the endnotes' callers in the text";
    }
  }
}

namespace {

// The callers in the text (raised at two thirds of the 10pt text, 6.62bp
// high as pdftotext measures them, not digits) whose note does not stand
// at the foot of the same page (its caller there: three quarters of the
// notes' 25/3pt, 6.27bp high), and those that stand twice in the text of a
// page; as "p<page> <caller>".
std::vector<std::string> strayCallers(const fs::path& pdf) {
  std::map<int, std::map<std::string, int>> inText, atFoot;
  for (auto& w : pdfWords(pdf)) {
    if (w.text.empty() || std::isdigit(static_cast<unsigned char>(w.text[0]))) continue;
    double h = w.y1 - w.y0;
    if (std::abs(h - 6.62) < 0.05) ++inText[w.page][w.text];
    if (std::abs(h - 6.27) < 0.05) ++atFoot[w.page][w.text];
  }
  std::vector<std::string> stray;
  for (auto& [page, callers] : inText)
    for (auto& [caller, n] : callers) {
      auto p = std::string("p").append(std::to_string(page)).append(" ").append(caller);
      if (n > atFoot[page][caller]) stray.push_back(std::string(p).append(" without its note"));
      if (n > 1) stray.push_back(std::string(p).append(" twice"));
    }
  return stray;
}

}  // namespace

// A job that leaves out one kind of note (footnotes or cross-references)
// prints the other kind and none of the first, and still stops at a note
// of the kind left out that has no end marker.
TEST(Quillset, NotesOfAKindLeftOutAreNotPrinted) {
  struct Case {
    std::string name, snippet, book;
    std::vector<std::string> shown, hidden;
    std::string error;
  };
  const std::string head = "\\id JON test\n\\h Jonah\n\\c 1\n\\p\n";
  const std::string notes = "\\v 1 Text\\f + \\fr 1:1 \\ft Footword\\f* more\\x - \\xo 1:1 \\xt Xrefword\\x* end.\n";
  const std::vector<Case> cases = {
      {"no-xrefs", "\\NoXrefstrue", head + notes, {"Footword", "Text", "end."}, {"Xrefword"}, ""},
      {"no-footnotes", "\\NoFootnotestrue", head + notes, {"Xrefword", "Text", "end."}, {"Footword"}, ""},
      {"no-footnotes-open", "\\NoFootnotestrue",
       head + "\\v 1 Text\\f + \\fr 1:1 \\ft open note.\n\\v 2 More\\f + \\fr 1:2 \\ft closed\\f*.\n",
       {}, {}, "JON (JON.usfm) line 5: the note \\f that starts here (JON 1:1) has no end marker \\f*"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = artefactDir("notes-left-out-" + c.name);
    testsupport::writeFile(dir / "JON.usfm", c.book);
    testsupport::writeFile(dir / "job.tex",
                           quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                 {"%\\snippets", {c.snippet}}}));
    if (!c.error.empty()) {
      EXPECT_NE(quillsetjob::runXetex(dir, "job"), 0);
      EXPECT_NE(readText(dir / "job.log").find(c.error), std::string::npos);
      continue;
    }
    passOk(dir, "job");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    std::set<std::string> words;
    for (auto& w : pdfWords(dir / "job.pdf")) words.insert(w.text);
    for (auto& w : c.shown) EXPECT_TRUE(words.count(w)) << w;
    for (auto& w : c.hidden) EXPECT_FALSE(words.count(w)) << w;
  }
}

// Cross-references blended into the footnotes stand among them in the
// order of their callers; otherwise they stand under the footnotes.
TEST(Quillset, BlendedCrossReferencesStandAmongTheFootnotes) {
  const std::string book = "\\id JON test\n\\h Jonah\n\\c 1\n\\p\n"
                           "\\v 1 Text\\f + \\fr 1:1 \\ft Firstfoot\\f* more.\n"
                           "\\v 2 Then\\x - \\xo 1:2 \\xt Xrefword\\x* again.\n"
                           "\\v 3 Last\\f + \\fr 1:3 \\ft Secondfoot\\f* end.\n";
  for (std::string pos : {"blend", "normal"}) {
    SCOPED_TRACE(pos);
    auto dir = artefactDir("xrefs-" + pos);
    testsupport::writeFile(dir / "JON.usfm", book);
    testsupport::writeFile(dir / "job.tex",
                           quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                 {"%\\snippets", {"\\XrefPosition{" + pos + "}"}}}));
    passOk(dir, "job");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    std::map<std::string, std::pair<double, double>> at;  // word -> (top, left)
    for (auto& w : pdfWords(dir / "job.pdf")) at[w.text] = {std::round(w.y0), w.x0};
    for (const char* w : {"Firstfoot", "Xrefword", "Secondfoot"}) ASSERT_TRUE(at.count(w)) << w;
    if (pos == "blend") {
      EXPECT_LT(at["Firstfoot"], at["Xrefword"]);
      EXPECT_LT(at["Xrefword"], at["Secondfoot"]);
    } else {
      EXPECT_GT(at["Xrefword"].first, at["Secondfoot"].first);
    }
  }
}

// A line with a caller that the columns give back to the next page (they
// were levelled, or the notes left no room for it) takes its note with it:
// Romans once left two notes (15:14's among them) on the page before their
// callers.  Every caller in the text has its note at the foot of its page.
TEST(Quillset, NotesStandOnThePageOfTheirCallers) {
  auto dir = artefactDir("notes-with-callers");
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeJob(dir, "job", {"75-ROMeng-web.usfm"});
  settle(dir, "job");
  checkTypesetJob(dir, "job", {"75-ROMeng-web.usfm"});
  auto stray = strayCallers(dir / "job.pdf");
  EXPECT_TRUE(stray.empty()) << firstFew(stray);
}

// Two notes on one line near the foot of a page, the first a little more
// than the page builder finds room for: it puts that note on the page
// whole (a note cannot be split) and holds the notes after it of the same
// kind for the next page, while the line may stay (a row of Ruth in a
// diglot kept its caller, its note went overleaf) or go overleaf after
// the held note (the second note then stood above the first, their callers
// "b" before "a" in the text).  The line, whatever the note's length and
// its place on the page, goes overleaf with both notes, in their order.
TEST(Quillset, NotesOfALineAreNotHeldOverWithoutIt) {
  auto dir = artefactDir("notes-held-over");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> words = {"and", "the", "people", "went", "up", "to", "the", "city", "and", "sat",
                                          "down", "there", "while", "the", "elders", "kept", "watch", "at", "the",
                                          "gate"};
  auto filler = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? " " : "") + words[i % words.size()];
    return t + ".";
  };
  std::string usfm = "\\id JHN notes held over\n\\h Held\n\\mt1 Held\n";
  int chapters = 0;
  for (int line = 0; line < 6; ++line)      // the notes' line, a line further down each time
    for (int more = 0; more < 18; ++more) {  // the first note, two letters longer each time
      auto c = std::to_string(++chapters);
      usfm += "\\c " + c + "\n\\p\n\\v 1 " + filler(600 + line * 17) + "\n\\v 2 Two\\f + \\fr " + c +
              ":2 \\ft The first of two notes on one line, and it goes on for a while longer " +
              std::string(2 * more, 'e') + ".\\f* notes stand\\f + \\fr " + c +
              ":2 \\ft The second note of the same line.\\f* here and the verse goes on. " + filler(200) + "\n\\pb\n";
    }
  testsupport::writeFile(dir / "HLD.usfm", usfm);
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  writeBooksJob(dir, {"HLD.usfm"}, keys);
  settle(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  int inOrder = 0, reversed = 0;  // the caller after "Two": "a", or "b"
  auto printed = pdfWords(dir / "job.pdf");
  for (std::size_t i = 0; i + 1 < printed.size(); ++i)
    if (printed[i].text == "Two") {
      inOrder += printed[i + 1].text == "a";
      reversed += printed[i + 1].text == "b";
    }
  EXPECT_EQ(inOrder, chapters);
  EXPECT_EQ(reversed, 0) << "lines whose second note stands above the first";
  auto stray = strayCallers(dir / "job.pdf");
  EXPECT_TRUE(stray.empty()) << stray.size() << ": " << firstFew(stray);
}

// In a diglot the notes of a block follow the rows of their callers: a
// block of three chapters of Romans on each side, over several pages, once
// put all its notes at the foot of the page where it starts.  Their
// callers, started again on each page, follow the order in which the notes
// stand at the foot (the rows' order), not the order in which the sides
// were set: no caller stands twice on a page.
TEST(Quillset, DiglotNotesFollowTheirRows) {
  auto dir = artefactDir("diglot-notes-rows");
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto rom = testsupport::readFile(webBook("75-ROMeng-web.usfm"));
  auto from = rom.find("\\c 1"), to = rom.find("\\c 4");
  ASSERT_LT(from, to);
  auto chapters = rom.substr(from, to - from);
  testsupport::writeFile(dir / "ROM.usfm", rom.substr(0, from) + "\\polyglotcolumn L\n" + chapters +
                                               "\\polyglotcolumn R\n" + chapters + "\\polyglotendcols\n");
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"ROM.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
  settle(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  int pages = 0, notes = 0;
  for (auto& w : pdfWords(dir / "job.pdf")) {
    pages = std::max(pages, w.page);
    notes += std::abs(w.y1 - w.y0 - 6.27) < 0.05;
  }
  EXPECT_GT(pages, 5);
  EXPECT_GT(notes, 20);
  auto stray = strayCallers(dir / "job.pdf");
  EXPECT_TRUE(stray.empty()) << stray.size() << ": " << firstFew(stray);
}

// In a diglot the notes of a row, paragraphed, are counted as the room they
// take: a page whose next row and its notes fit takes them.  The page
// builder once gave the notes of every diglot page a line more room than
// their count, so that a row with notes near the foot went overleaf with
// them where it had room, and its page ended short by that row and the
// notes' lines (Ruth 4:4 of a diglot, its page three lines short), and
// most pages a line short.  WEB Ruth beside ULT Ruth, with the sample's
// margins, font and notes: the pages before the last fall short of the
// fullest page (with notes, of the fullest page with notes) by less than
// 0.4 body lines on average (they fell short by 0.68 lines, the page with
// Ruth 4:4 by two).
TEST(Quillset, DiglotPagesTakeTheRowsWhoseNotesFit) {
  auto dir = artefactDir("diglot-notes-room");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // WEB Ruth (L) beside ULT Ruth (R), a block for each verse.
  auto left = quillsetjob::versePieces(testsupport::readFile(webBook("09-RUTeng-web.usfm")));
  auto right =
      quillsetjob::versePieces(testsupport::readFile(testsupport::testdataDir() / "ult" / "08-RUT.usfm"));
  ASSERT_EQ(left.size(), right.size());
  std::string merged;
  for (std::size_t i = 0; i < left.size(); ++i)
    merged += "\\polyglotcolumn L\n" + left[i] + "\n\\polyglotcolumn R\n" + right[i] + "\n\\polyglotendcols\n";
  testsupport::writeFile(dir / "RUT.usfm", merged);
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}};
  // (the margins, font and notes of the sample's settings)
  auto keys = quillsetjob::defaultKeys();
  keys["paper/topmarginfactor"] = "1.392";
  keys["paper/bottommarginfactor"] = "1.167";
  keys["document/fontregular"] = "DejaVu Serif:script=latn";
  keys["document/fontbold"] = "DejaVu Serif/B:script=latn";
  keys["document/fontitalic"] = "DejaVu Serif/I:script=latn";
  keys["document/fontbolditalic"] = "DejaVu Serif/B/I:script=latn";
  keys["paragraph/ifnothyphenate"] = "";
  keys["noterules/foot"] = quillsetjob::sampleFootNoteRule();
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  settle(dir, "job");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  // Per page: the foot of its lowest line of text (words of the 10pt text)
  // and the top of its notes (words of the notes' 25/3pt in DejaVu Serif, as pdftotext
  // measures them, between the running head and the folio of the A5 page).
  std::map<int, double> textFoot, notesTop;
  int pages = 0;
  for (auto& w : pdfWords(dir / "job.pdf")) {
    pages = std::max(pages, w.page);
    double h = w.y1 - w.y0;
    if (std::abs(h - 9.96) < 0.05 && w.y1 > textFoot[w.page]) textFoot[w.page] = w.y1;
    if (std::abs(h - 8.3) < 0.05 && w.y0 > 60 && w.y0 < 570 && (!notesTop.count(w.page) || w.y0 < notesTop[w.page])) notesTop[w.page] = w.y0;
  }
  ASSERT_GT(pages, 3);
  double leastGap = 1e9;  // between the text and the notes, on the fullest page with notes
  for (auto& [page, top] : notesTop) leastGap = std::min(leastGap, top - textFoot[page]);
  ASSERT_LT(leastGap, 1e9) << "no page with notes";
  double lowest = 0;  // the foot of the text on the fullest page
  for (auto& [page, foot] : textFoot) lowest = std::max(lowest, foot);
  double shortBy = 0;  // in body lines (12pt), over the pages before the last
  int counted = 0;
  std::string each;
  for (int page = 1; page < pages; ++page) {
    if (!textFoot.count(page)) continue;
    double gap = notesTop.count(page) ? notesTop[page] - textFoot[page] - leastGap : lowest - textFoot[page];
    shortBy += gap / 12;
    ++counted;
    each += " p" + std::to_string(page) + ":" + std::to_string(gap / 12);
  }
  ASSERT_GT(counted, 5);
  EXPECT_LT(shortBy / counted, 0.4) << "pages short by" << each;
}

// A picture across both columns "here" (the columns above it balanced and
// kept above it): on the baseline grid the columns under it stand on the
// page's lines, as those of a page without a picture do, so that they reach
// the foot of the page.  Before, they stood where the picture happened to
// end, and a page of Genesis with such a picture stopped short of the foot
// by what was left over of a line and the line that cost it.  Checked on
// the pages where text stands above a picture's caption: every line of
// text under the caption is a whole number of lines below the first line
// of a page.  The same for pictures across both columns in a band at the
// top of the page ("t", "tl", "tr"): the columns under the band stood off
// the page's lines by what the band's height left over of a line.
TEST(Quillset, ColumnsUnderAPictureAcrossThemKeepToThePagesLines) {
  using Pics = std::vector<std::tuple<const char*, const char*, const char*>>;  // anchor, position, scale
  const struct {
    const char* name;
    bool band;  // the pictures stand in a band at the top of the page
    Pics pics;
  } cases[] = {
      {"here", false, Pics{{"1.6", "h", "0.5"}, {"2.6", "h", "0.6"}, {"3.4", "h", "0.45"}, {"4.5", "h", "0.55"}}},
      {"top band", true, Pics{{"1.15", "t", "0.5"}, {"2.8", "tl", "0.37"}, {"4.5", "tr", "0.43"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = artefactDir(std::string("span-picture-grid-") + (c.band ? "band" : "here"));
    fs::remove_all(dir);
    fs::create_directories(dir / "tmpPics");
    pngfile::write(dir / "tmpPics" / "wide.png", 400, 300, 60, 140, 90);
    std::string list;
    for (auto [at, pos, scale] : c.pics)
      list += std::string("JON ") + at + " Picture " + at + "|src=\"wide.png\" size=\"span\" pgpos=\"" + pos +
              "\" scale=\"" + scale + "\"\n";
    testsupport::writeFile(dir / "span.piclist", list);
    auto keys = quillsetjob::defaultKeys();
    keys["document/piclistfile"] = "span.piclist";
    keys["paragraph/ifnothyphenate"] = "";
    auto names = quillsetjob::copyWebBooks(dir, {"33-JONeng-web.usfm"});
    testsupport::writeFile(dir / "job.tex",
                           quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}));
    passOk(dir, "job");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    std::map<int, std::set<double>> lines;  // page: the bottoms of its lines of 10pt text
    std::map<int, std::vector<double>> captions;
    for (auto& w : pdfWords(dir / "job.pdf")) {
      if (std::abs(w.y1 - w.y0 - 10.03) < 0.1 && w.y0 > 45 && w.y1 < 560) lines[w.page].insert(w.y1);
      if (w.text == "Picture") captions[w.page].push_back(w.y1);
    }
    ASSERT_FALSE(lines.empty());
    double first = 1e9;
    for (auto& [page, ys] : lines) first = std::min(first, *ys.begin());
    const double line = 12 * 72 / 72.27;
    int under = 0, bands = 0;
    std::vector<std::string> offGrid;
    for (auto& [page, ys] : captions)
      for (double caption : ys) {
        if (lines[page].empty()) continue;
        bool atTop = *lines[page].begin() > caption;  // a band at the top
        if (atTop != c.band) continue;
        bands += atTop;
        for (double y : lines[page]) {
          if (y < caption) continue;
          ++under;
          double n = (y - first) / line;
          if (std::abs(n - std::round(n)) > 0.1)
            offGrid.push_back(std::string("p").append(std::to_string(page)).append(" ").append(std::to_string(n)));
        }
      }
    if (c.band) {
      EXPECT_EQ(bands, static_cast<int>(c.pics.size())) << "pictures in a band at the top of a page";
    }
    EXPECT_GT(under, 20) << "lines under pictures with text above them";
    EXPECT_TRUE(offGrid.empty()) << "lines off the page's lines (in lines from the first): " << firstFew(offGrid);
  }
}
