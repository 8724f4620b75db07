// The page of the macro package in data/quillset over real books, with the
// settings of the sample project (head rule 4pt under a head set close to
// the text, folio near the bottom margin, hyphenation off, footnotes and
// cross-references asking for the same callers): where the head rule and
// the folio stand, pages that stop short, overfull lines, the space above
// the notes and the callers; and the same books with hyphenation on, for
// words broken over a column or a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "markweft/regex.h"
#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/textprep/usfmerge.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

constexpr double mmToBp = 72 / 25.4;
constexpr double ptToBp = 72 / 72.27;
const std::vector<std::string> ntBooks = {"70-MATeng-web.usfm", "75-ROMeng-web.usfm", "96-REVeng-web.usfm"};

// The sample project's layout, with letters for every caller.
quillsetjob::Keys sampleKeys(bool hyphenate) {
  auto keys = quillsetjob::sampleLayoutKeys();
  keys["paragraph/ifnothyphenate"] = hyphenate ? "%" : "";
  const std::string letters = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z";
  keys["notes/fncallers"] = letters;
  keys["notes/xrcallers"] = letters;
  return keys;
}

// Each full page's column height and the height its levelled columns
// take, in the log.
const std::vector<std::string> fillTrace = {
    "\\catcode`\\@=11",
    "\\lmox@prepend\\lmox@colset{\\immediate\\write-1{FILL \\the\\pageno\\space\\the\\lmox@colheight\\space"
    "\\the\\lmox@dimc}}",
    "\\catcode`\\@=12"};

// Typesets the books in a fresh folder with passes until the callers
// settle, each book's text first changed by `edit` when given; gives the
// folder.
fs::path print(const std::string& name, const std::vector<std::string>& books, const quillsetjob::Keys& keys,
               const std::function<std::string(std::string)>& edit = {},
               const std::string& noteSpacing = "\\internoteskip=16pt plus 11pt minus 9pt") {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, books);
  if (edit)
    for (const auto& n : names) testsupport::writeFile(dir / n, edit(testsupport::readFile(dir / n)));
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList(names);
  d["%\\horiznotespacing"] = {noteSpacing};
  d["%\\snippets"] = fillTrace;
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  for (int pass = 0; pass < 4; ++pass) {
    EXPECT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    if (!fs::exists(dir / "job.delayed") || testsupport::readFile(dir / "job.delayed").empty()) break;
  }
  EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  return dir;
}

std::string firstFew(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size() && i < 8; ++i) s += v[i] + " ";
  return s + "(" + std::to_string(v.size()) + ")";
}

bool bodyWord(const Word& w) { return std::abs(w.y1 - w.y0 - 10.03) < 0.1; }

std::vector<std::string> feetApart(const fs::path& pdf);

// The full pages (from the log's trace) whose levelled columns stop two
// lines or more above where they could end, in the job's 10pt type on 12pt
// lines; a page is let off when a heading, a chapter number or another
// line that is not body text (a psalm's title) stands in the last lines
// of its columns, at the head of its right column or of the next page:
// it had to move on with the text it belongs to (unless `letOffHeadings`
// is false).  Counts the full pages.
std::vector<std::string> pagesShort(const std::string& log, std::map<int, std::vector<Word>>& byPage, int& full,
                                    bool letOffHeadings = true) {
  const double pageHeight = 210 * mmToBp;
  auto heading = [](const Word& w) {
    double h = w.y1 - w.y0;
    return h >= 9.5 && std::abs(h - 10.03) > 0.01;
  };
  auto nearHeading = [&](int page) {
    double top = 0, bottom = 0;
    for (auto& w : byPage[page])
      if (bodyWord(w)) top = top == 0 ? w.y0 : std::min(top, w.y0), bottom = std::max(bottom, w.y1);
    for (auto& w : byPage[page])
      if (heading(w) && w.y1 > 50 && w.y1 < pageHeight - 20 * mmToBp &&
          (w.y1 > bottom - 5 * 12 * ptToBp || (w.x0 > w.pageWidth / 2 && w.y0 < top + 4 * 12 * ptToBp)))
        return true;
    for (auto& w : byPage[page + 1])
      if (heading(w) && w.y1 > 50 && w.y0 < top + 4 * 12 * ptToBp) return true;
    return false;
  };
  static const markweft::Regex fill(R"(FILL (\d+) ([0-9.]+)pt ([0-9.]+)pt)");
  std::vector<std::string> shortPages;
  full = 0;
  for (auto& m : fill.findall(log)) {
    int page = std::stoi(m.group(1));
    double column = std::stod(m.group(2)), used = std::stod(m.group(3));
    int lines = int(std::floor((column - 10) / 12 + 1e-6)) + 1, taken = int(std::lround((used - 10) / 12)) + 1;
    ++full;
    if (lines - taken >= 2 && !(letOffHeadings && nearHeading(page)))
      shortPages.push_back("p" + std::to_string(page) + " -" + std::to_string(lines - taken));
  }
  return shortPages;
}

// A page rendered in grey at 144 dpi: rows of pixel values.
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[std::size_t(y) * width + x]); }
};
Grey render(const fs::path& pdf, int page) {
  pagepixels::Page p = pagepixels::render(pdf, page, 144, true, pdf.parent_path() / ("grey-" + std::to_string(page)));
  return Grey{p.width, p.height, std::move(p.pixels)};
}

// The longest vertical run of dark pixels within 8 pixels of column
// `middle`: its first row and its length, in pixels (0, 0 for none).
std::pair<int, int> longestDarkRun(const Grey& g, int middle) {
  int bestLength = 0, bestStart = 0;
  for (int x = middle - 8; x <= middle + 8; ++x) {
    int start = 0;
    for (int y = 0; y <= g.height; ++y) {
      bool dark = y < g.height && g.at(x, y) < 160;
      if (dark && (y == 0 || g.at(x, y - 1) >= 160)) start = y;
      if (!dark && y > 0 && g.at(x, y - 1) < 160 && y - start > bestLength) bestLength = y - start, bestStart = start;
    }
  }
  return {bestStart, bestLength};
}

// The rows (in bp from the top) above `limit` that are dark across most of
// the text width: rules.
std::vector<double> ruleRows(const Grey& g, double left, double right, double limit) {
  std::vector<double> rows;
  int x0 = int(left * 2), x1 = int(right * 2);
  for (int y = 0; y < int(limit * 2) && y < g.height; ++y) {
    int dark = 0;
    for (int x = x0; x < x1 && x < g.width; ++x) dark += g.at(x, y) < 160;
    if (dark > (x1 - x0) * 8 / 10) rows.push_back(y / 2.0);
  }
  return rows;
}

TEST(QuillsetPage, SampleLayoutOverNewTestamentBooks) {
  auto dir = print("page-sample", ntBooks, sampleKeys(false));
  auto pdf = dir / "job.pdf";
  auto log = testsupport::readFile(dir / "job.log");
  auto words = pdftext::pdfWords(pdf);
  ASSERT_FALSE(words.empty());
  const double pageHeight = 210 * mmToBp, left = 12 * mmToBp, right = (148 - 12) * mmToBp;
  int pages = 0;
  for (auto& w : words) pages = std::max(pages, w.page);
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : words) byPage[w.page].push_back(w);

  // The head rule lies below the running head (4pt under its baseline,
  // clear of its descenders, 4pt above the top of the text block), not
  // through it; the head's words lie above the top of the text's first
  // line.  The title page has neither.
  for (int page : {1, 2, 3, 20}) {
    auto g = render(pdf, page);
    auto rules = ruleRows(g, left, right, 60);
    double headBottom = 0;
    for (auto& w : byPage[page])
      if (w.y1 < 50 && std::abs(w.y1 - w.y0 - 8.38) < 0.1) headBottom = std::max(headBottom, w.y1);
    if (page == 1) {
      EXPECT_EQ(headBottom, 0) << "a head on the title page";
      EXPECT_TRUE(rules.empty()) << "a rule over the empty head of the title page at " << rules.front();
      continue;
    }
    ASSERT_GT(headBottom, 0) << "page " << page;
    ASSERT_FALSE(rules.empty()) << "no head rule on page " << page;
    // The settings put the head's baseline 16mm - 0.5pt from the top and
    // the rule 4pt lower, in the text block; head and rule rise until the
    // rule stands 4pt above the text block's top (16mm + 2pt), its 0.4pt
    // over that (the first row rendered dark within a pixel of its top).
    EXPECT_NEAR(rules.front(), 16 * mmToBp - 2 * ptToBp - 0.7, 0.8) << "page " << page;
    EXPECT_GT(rules.front(), headBottom) << "the rule touches the head on page " << page;
  }

  // Folios: at least 8mm above the trim, below the text.
  std::vector<std::string> lowFolios;
  for (auto& [page, list] : byPage) {
    for (auto& w : list)
      if (w.text == std::to_string(page) && w.y0 > pageHeight - 25 * mmToBp && w.y1 > pageHeight - 8 * mmToBp)
        lowFolios.push_back("p" + std::to_string(page));
  }
  EXPECT_TRUE(lowFolios.empty()) << "folios nearer the trim than 8mm: " << firstFew(lowFolios);

  // No line overfull, none set with its black rule.
  EXPECT_EQ(log.find("Overfull \\hbox"), std::string::npos);

  // Pages stop short by at most one line, unless a heading or a chapter
  // number had to move on with its text.
  int full = 0;
  auto shortPages = pagesShort(log, byPage, full);
  EXPECT_GT(full, 60);
  EXPECT_TRUE(shortPages.empty()) << "pages short by two lines or more: " << firstFew(shortPages);

  // The notes' rule stands clear of the text above it: the lowest body
  // line's box ends above the notes' first line by the space over the
  // notes (9pt, less the 3pt under the rule) and more.
  std::vector<std::string> crowded;
  for (auto& [page, list] : byPage) {
    double lowest = 0;
    for (auto& w : list)
      if (bodyWord(w)) lowest = std::max(lowest, w.y1);
    std::optional<double> notesTop;
    for (auto& w : list)
      if (std::abs(w.y1 - w.y0 - 8.36) < 0.05 && w.y0 > lowest && w.text != std::to_string(page))
        notesTop = std::min(notesTop.value_or(1e9), w.y0);
    if (notesTop && *notesTop - lowest < 6 * ptToBp + 3)
      crowded.push_back("p" + std::to_string(page) + " " + std::to_string(*notesTop - lowest));
  }
  EXPECT_TRUE(crowded.empty()) << "text on the note rule: " << firstFew(crowded);

  // Footnotes and cross-references asked for the same callers: the
  // cross-references take another series, with a warning, and no caller
  // stands twice on a page.
  EXPECT_NE(log.find("the cross-references take *,\u2020,\u2021,\u00a7,\u00b6"), std::string::npos);
  std::vector<std::string> repeated;
  int symbols = 0;
  for (auto& [page, list] : byPage) {
    std::map<std::string, int> seen;
    for (auto& w : list) {
      double h = w.y1 - w.y0;
      if (h > 4 && h < 7 && !w.text.empty() && !std::isdigit(static_cast<unsigned char>(w.text[0])) &&
          w.y1 < pageHeight - 20 * mmToBp && w.x0 > left - 1)
        ++seen[w.text];
    }
    for (auto& [text, n] : seen) {
      // each caller appears twice: in the text and before its note
      if (n > 2) repeated.push_back("p" + std::to_string(page) + " " + text);
      if (text == "\u2020") ++symbols;
    }
  }
  EXPECT_GT(symbols, 5);
  EXPECT_TRUE(repeated.empty()) << "a caller for more than one note on a page: " << firstFew(repeated);
}

// The sample project's settings as the review prints them (DejaVu Serif,
// no widows or orphans, the notes right under a full rule, the
// cross-references below the footnotes).
quillsetjob::Keys reviewKeys(bool hyphenate) {
  auto keys = sampleKeys(hyphenate);
  keys["document/fontregular"] = "DejaVu Serif";
  keys["document/fontbold"] = "DejaVu Serif/B";
  keys["document/fontitalic"] = "DejaVu Serif/I";
  keys["document/fontbolditalic"] = "DejaVu Serif/B/I";
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  keys["document/firstparaindent"] = "false";
  keys["document/hangpoetry"] = "%";
  keys["document/ifspacing"] = "";
  keys["document/spacestretch"] = "0.6";
  keys["document/spaceshrink"] = "0.4";
  keys["notes/fnresetcallers"] = "%";
  keys["notes/xrresetcallers"] = "%";
  keys["notes/xrpos"] = "below";
  keys["noterules/foot"] =
      "\\def\\FootNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\FootNoteRuleRightIndent{\\hss}\n"
      "\\def\\FootNoteRuleThickness{0.4 pt}\n\\def\\FootNoteRuleWidth{1.00}\n"
      "\\def\\BelowFootNoteRuleSpace{0.0 pt}\n\\AboveNoteSpace=0.0 pt";
  return keys;
}

// The pages but the last whose lowest line of text stands two lines or
// more higher above their notes than the least such space of the print.
std::vector<std::string> shortAboveNotes(const fs::path& pdf) {
  auto words = pdftext::pdfWords(pdf);
  // The text's words are of the commonest height, the notes' smaller.
  std::map<long, int> heights;
  for (auto& w : words) ++heights[std::lround((w.y1 - w.y0) * 100)];
  const double body =
      std::max_element(heights.begin(), heights.end(), [](auto& a, auto& b) { return a.second < b.second; })->first / 100.0;
  std::map<int, std::vector<Word>> byPage;
  int pages = 0;
  for (auto& w : words) {
    byPage[w.page].push_back(w);
    pages = std::max(pages, w.page);
  }
  std::map<int, double> gaps;
  for (auto& [page, list] : byPage) {
    if (page == pages) continue;
    double lowest = 0;
    for (auto& w : list)
      if (std::abs(w.y1 - w.y0 - body) < 0.05) lowest = std::max(lowest, w.y1);
    std::optional<double> notesTop;
    for (auto& w : list)
      if (w.y1 - w.y0 < 0.9 * body && w.y1 - w.y0 > 0.6 * body && w.y0 > lowest && w.text != std::to_string(page))
        notesTop = std::min(notesTop.value_or(1e9), w.y0);
    if (notesTop && lowest > 0) gaps[page] = *notesTop - lowest;
  }
  EXPECT_GT(gaps.size(), 5u);
  if (gaps.empty()) return {};
  double least = std::min_element(gaps.begin(), gaps.end(), [](auto& a, auto& b) { return a.second < b.second; })->second;
  std::vector<std::string> shortPages;
  for (auto& [page, gap] : gaps)
    if (gap - least >= 2 * 12 * ptToBp - 1)
      shortPages.push_back("p" + std::to_string(page) + " +" + std::to_string((gap - least) / (12 * ptToBp)));
  return shortPages;
}

// The notes of a page leave its columns the room they do not take: where
// the last lines the page builder gathered go on to the next page with
// their notes, the columns stand down to the notes that stay.  Matthew 1-8
// in the sample project's settings as the review prints them (DejaVu
// Serif, no widows or orphans, the notes right under a full rule, the
// cross-references below the footnotes): on each page with notes but the
// last, the space between the lowest line of text and the notes' first
// line is never two lines more than the least such space.  (Page 6 stopped
// two lines above its notes: its columns were cut for two lines of notes
// that went on with their callers.)
TEST(QuillsetPage, ColumnsStandDownToTheNotesThatStay) {
  auto keys = reviewKeys(false);
  auto dir = print("page-noteroom", {"70-MATeng-web.usfm"}, keys,
                   [](std::string text) { return text.substr(0, text.find("\\c 9")); },
                   "\\internoteskip=13.667pt plus 13.333pt minus 6.667pt");
  auto shortPages = shortAboveNotes(dir / "job.pdf");
  EXPECT_TRUE(shortPages.empty()) << "pages two lines or more short above their notes: " << firstFew(shortPages);
}

TEST(QuillsetPage, NoWordBrokenOverAColumnOrAPage) {
  auto dir = print("page-hyphenated", ntBooks, sampleKeys(true));
  auto words = pdftext::pdfWords(dir / "job.pdf");
  // The last word of each column: the lowest line's last word.
  std::map<std::pair<int, bool>, Word> last;
  int hyphenated = 0;
  for (auto& w : words) {
    if (!bodyWord(w)) continue;
    if (w.text.size() > 1 && w.text.back() == '-' && std::isalpha(static_cast<unsigned char>(w.text[w.text.size() - 2])))
      ++hyphenated;
    auto key = std::pair(w.page, w.x0 > w.pageWidth / 2);
    auto it = last.find(key);
    if (it == last.end() || w.y1 > it->second.y1 + 1 || (std::abs(w.y1 - it->second.y1) <= 1 && w.x1 > it->second.x1))
      last[key] = w;
  }
  EXPECT_GT(hyphenated, 50) << "the books are hyphenated";
  std::vector<std::string> broken;
  for (auto& [key, w] : last)
    if (w.text.size() > 1 && w.text.back() == '-' && std::isalpha(static_cast<unsigned char>(w.text[w.text.size() - 2])))
      broken.push_back("p" + std::to_string(key.first) + (key.second ? "B " : "A ") + w.text);
  EXPECT_TRUE(broken.empty()) << "columns ending in a broken word: " << firstFew(broken);
  // Names of five letters are not broken ("Je-sus"): three letters stay on
  // either side of a hyphen.
  std::vector<std::string> names;
  for (auto& w : words)
    if (w.text == "Je-" || w.text.ends_with("\u201cJe-")) names.push_back("p" + std::to_string(w.page));
  EXPECT_TRUE(names.empty()) << "Jesus broken: " << firstFew(names);
}

// The lines of body text of each column of a page (words of the body's
// size), top to bottom; the left column first.
std::vector<std::vector<std::vector<Word>>> columnLines(const std::vector<Word>& words) {
  std::vector<std::vector<std::vector<Word>>> cols(2);
  std::vector<Word> sorted;
  for (auto& w : words)
    if (w.y1 > 50 && w.y1 < 552 && bodyWord(w)) sorted.push_back(w);
  std::sort(sorted.begin(), sorted.end(), [](const Word& a, const Word& b) { return a.y1 < b.y1; });
  for (auto& w : sorted) {
    auto& col = cols[w.x0 > w.pageWidth / 2];
    if (col.empty() || std::abs(col.back().front().y1 - w.y1) > 1) col.emplace_back();
    col.back().push_back(w);
  }
  for (auto& col : cols)
    for (auto& line : col)
      std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  return cols;
}

// Psalms as the initial values set them up (no widows, no orphans).
TEST(QuillsetPage, PsalmsInRegisterAndFull) {
  auto keys = sampleKeys(false);
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  auto dir = print("page-psalms", {"20-PSAeng-web.usfm"}, keys);
  auto log = testsupport::readFile(dir / "job.log");
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) byPage[w.page].push_back(w);
  // Every line of body text and of the psalms' titles on a page stands on
  // one grid of 12pt lines, in both columns, whatever headings stand
  // between them; only a column of poetry that a line which may not part
  // left short is feathered to its neighbour's last line or the foot: its
  // first and last lines stand on the grid, and the space between two of
  // its lines grows by a fraction of a point (the space over a heading
  // may grow more).
  std::vector<std::string> offGrid, loose;
  const double line = 12 * ptToBp;
  auto gridded = [&](double y, double first) { return std::abs(std::remainder(y - first, line)) <= 0.6; };
  for (auto& [page, list] : byPage) {
    std::optional<double> first;
    std::vector<double> ys;
    for (auto& w : list) {
      double h = w.y1 - w.y0;
      if (w.y1 < 50 || w.y1 > 552 || !(std::abs(h - 10.03) < 0.01 || std::abs(h - 10.05) < 0.01)) continue;
      if (!first) first = w.y1;
      ys.push_back(w.y1);
    }
    if (!first) continue;
    for (auto& col : columnLines(list)) {
      if (col.empty()) continue;
      if (!gridded(col.front().front().y1, *first) || !gridded(col.back().front().y1, *first))
        offGrid.push_back("p" + std::to_string(page) + " " + col.front().front().text);
      for (std::size_t i = 1; i < col.size(); ++i) {
        double gap = col[i].front().y1 - col[i - 1].front().y1;
        double more = gap - line;
        if (gap < 1.5 * line && (more < -0.6 || more > 1.0)) {
          loose.push_back("p" + std::to_string(page) + " " + col[i].front().text);
          break;
        }
      }
    }
  }
  EXPECT_TRUE(offGrid.empty()) << "columns off the page's grid: " << firstFew(offGrid);
  EXPECT_TRUE(loose.empty()) << "lines spaced more than a point apart: " << firstFew(loose);
  // No column opens with a poetry line's turned line that ends the line (a
  // widow): a turned line starts deeper than any line's own start, at the
  // same place down the column, and the line under it starts a new line.
  std::map<bool, std::map<int, int>> starts;  // column, start (tenths of a bp): lines
  auto lineStart = [](const std::vector<Word>& l) {
    // (after a verse number, which is set smaller)
    return l.size() > 1 && l[0].y1 - l[0].y0 < 8 ? l[1].x0 : l[0].x0;
  };
  for (auto& [page, list] : byPage) {
    auto cols = columnLines(list);
    for (bool right : {false, true})
      for (auto& l : cols[right]) ++starts[right][int(std::lround(lineStart(l) * 10))];
  }
  std::map<bool, double> turned;
  for (auto& [right, counts] : starts) {
    int most = 0;
    for (auto& [x, n] : counts) most = std::max(most, n);
    for (auto& [x, n] : counts)
      if (n * 10 >= most) turned[right] = std::max(turned[right], x / 10.0);
  }
  std::vector<std::string> widows;
  for (auto& [page, list] : byPage) {
    auto cols = columnLines(list);
    for (bool right : {false, true}) {
      auto& col = cols[right];
      auto isTurned = [&](const std::vector<Word>& l) { return std::abs(lineStart(l) - turned[right]) < 1; };
      if (col.size() >= 2 && isTurned(col[0]) && !isTurned(col[1]) && col[1].front().y1 - col[0].front().y1 < line + 2)
        widows.push_back("p" + std::to_string(page) + (right ? "B " : "A ") + col[0].front().text);
    }
  }
  EXPECT_TRUE(widows.empty()) << "columns opening with a turned line alone: " << firstFew(widows);
  int full = 0;
  auto shortPages = pagesShort(log, byPage, full);
  EXPECT_GT(full, 80);
  EXPECT_TRUE(shortPages.empty()) << "pages short by two lines or more: " << firstFew(shortPages);
  // A heading that cannot keep with its text at a column's foot moves on
  // without taking the page's last lines with it: the column it leaves
  // reaches the foot by more space over its own heading, or a line of the
  // left column carried over to the right one, or the left column keeps
  // its lines.
  auto shortBeforeHeadings = pagesShort(log, byPage, full, false);
  EXPECT_TRUE(shortBeforeHeadings.empty()) << "pages short before a heading: " << firstFew(shortBeforeHeadings);
  // The same in the sample's DejaVu Serif, where a psalm's last verse,
  // whose lines may not part, or a psalm's title block that the next page
  // takes whole ends the right column lines above the left one: the page
  // keeps its full height rather than levelling both columns lines above
  // the foot and sending the verse on alone (pages 28, 49, 52 and 124 were
  // two to five lines short).
  const char* faces[][2] = {{"regular", ""}, {"bold", "/B"}, {"italic", "/I"}, {"bolditalic", "/B/I"}};
  for (auto& f : faces) keys[std::string("document/font") + f[0]] = std::string("DejaVu Serif") + f[1];
  keys["document/script"] = ":script=latn";
  keys["document/ifspacing"] = "";
  keys["document/spacestretch"] = "0.6";
  keys["document/spaceshrink"] = "0.4";
  keys["noterules/foot"] = quillsetjob::sampleFootNoteRule();
  auto serif = print("page-psalms-serif", {"20-PSAeng-web.usfm"}, keys);
  std::map<int, std::vector<Word>> noWords;  // (headings are not let off: no words needed)
  auto serifShort = pagesShort(testsupport::readFile(serif / "job.log"), noWords, full, false);
  EXPECT_GT(full, 80);
  EXPECT_TRUE(serifShort.empty()) << "pages short in DejaVu Serif: " << firstFew(serifShort);
  // A column that ends a psalm where the next psalm's title with the lines
  // it keeps does not fit under it (a left column 8 lines short before
  // Psalm 18 that opens the right one, a right column 7 lines short before
  // Psalm 39 at the next page's top) reaches the foot by more space
  // between its lines: every full page ends level.
  auto apart = feetApart(serif / "job.pdf");
  EXPECT_TRUE(apart.empty()) << "full pages whose columns end apart in DejaVu Serif: " << firstFew(apart);
}

// Genesis with notes and pictures across the page at its top and foot, as
// the review prints it: no page but a book's last stops two lines or more
// above the foot.  (Page 29 stopped five lines short: its notes went on
// with the lines of their callers, its right column ended three lines
// above its left one, and levelling the two took five lines from each.)
TEST(QuillsetPage, PicturesAndNotesLeaveNoPageShort) {
  fs::path dir = testsupport::artefactDir("quillset", "page-gen-pictures");
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir, 1));
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, {"02-GENeng-web.usfm"});
  std::string list;
  const char* kinds[][2] = {{"col", "tl"}, {"span", "t"}, {"col", "b"}, {"span", "h"}, {"col", "h"}, {"span", "b"}};
  for (int c = 1, n = 0; c <= 50; c += 3, ++n)
    list += "GEN " + std::to_string(c) + ".6 Picture " + std::to_string(n + 1) + "|src=\"pic.pdf\" size=\"" +
            kinds[n % 6][0] + "\" pgpos=\"" + kinds[n % 6][1] + "\"\n";
  testsupport::writeFile(dir / "job.piclist", list);
  auto keys = sampleKeys(true);
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  keys["document/piclistfile"] = "job.piclist";
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList(names);
  d["%\\horiznotespacing"] = {"\\internoteskip=16pt plus 11pt minus 9pt"};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  for (int pass = 0; pass < 4; ++pass) {
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0);
    if (!fs::exists(dir / "job.delayed") || testsupport::readFile(dir / "job.delayed").empty()) break;
  }
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  // The lowest word of each page but its folio (the foot's number), and
  // where most pages end.
  std::map<int, double> bottom;
  int pages = 0;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
    pages = std::max(pages, w.page);
    if (w.y1 < 560) bottom[w.page] = std::max(bottom[w.page], w.y1);
  }
  ASSERT_GT(pages, 60);
  std::map<long, int> ends;
  for (auto& [page, y] : bottom) ++ends[std::lround(y)];
  long common = std::max_element(ends.begin(), ends.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  std::vector<std::string> shortPages;
  for (auto& [page, y] : bottom)
    if (page > 1 && page < pages && common - y >= 2 * 12 * ptToBp - 3)
      shortPages.push_back("p" + std::to_string(page) + " -" + std::to_string(int((common - y) / (12 * ptToBp) + 0.5)));
  EXPECT_TRUE(shortPages.empty()) << "pages short by two lines or more: " << firstFew(shortPages);
}

// The rule between the columns runs the height of the columns on every
// page: from the top of their first lines to their last lines, on a page
// whose columns were levelled lower as on a full one, and never down into
// the notes or below the text of a book's last page.
TEST(QuillsetPage, ColumnRuleRunsTheColumnsHeight) {
  auto keys = quillsetjob::defaultKeys();
  keys["paper/ifverticalrule"] = "true";
  auto dir = print("page-column-rule", {"09-RUTeng-web.usfm"}, keys);
  auto pdf = dir / "job.pdf";
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  ASSERT_GE(byPage.size(), 4u);
  for (auto& [page, list] : byPage) {
    SCOPED_TRACE("page " + std::to_string(page));
    double top = 1e9, bottom = 0;
    for (auto& w : list)
      if (bodyWord(w)) top = std::min(top, w.y0), bottom = std::max(bottom, w.y1);
    ASSERT_GT(bottom, top);
    // The longest dark vertical run in the gap between the columns.
    auto g = render(pdf, page);
    const int middle = int(list.front().pageWidth);  // 2 pixels a bp: the page's middle
    auto [bestStart, bestLength] = longestDarkRun(g, middle);
    ASSERT_GT(bestLength, 0) << "no rule between the columns";
    double ruleTop = bestStart / 2.0, ruleBottom = (bestStart + bestLength) / 2.0;
    EXPECT_NEAR(ruleTop, top, 4) << "the rule starts away from the columns' first lines";
    EXPECT_GE(ruleBottom, bottom - 4) << "the rule stops above the columns' last lines";
    EXPECT_LE(ruleBottom, bottom + 14 * ptToBp) << "the rule runs on below the columns";
  }
}

// The rule between the columns stands where the gutter offset moves it:
// 3mm right of the page's middle (the gap's middle), on every page.
TEST(QuillsetPage, ColumnRuleStandsWhereItsOffsetMovesIt) {
  auto keys = quillsetjob::defaultKeys();
  keys["paper/ifverticalrule"] = "true";
  keys["paper/colgutteroffset"] = "3.0";
  auto dir = print("page-column-rule-offset", {"09-RUTeng-web.usfm"}, keys);
  auto pdf = dir / "job.pdf";
  std::map<int, double> widths;
  for (auto& w : pdftext::pdfWords(pdf)) widths[w.page] = w.pageWidth;
  ASSERT_GE(widths.size(), 4u);
  for (auto& [page, width] : widths) {
    SCOPED_TRACE("page " + std::to_string(page));
    auto g = render(pdf, page);
    // The pixel column with the longest dark run within 15 bp of the middle.
    auto runAt = [&](int x) {
      int best = 0, run = 0;
      for (int y = 0; y < g.height; ++y) run = g.at(x, y) < 160 ? run + 1 : 0, best = std::max(best, run);
      return best;
    };
    int x = -1, bestLength = 0;
    for (int c = int(width) - 30; c <= int(width) + 30; ++c)
      if (int r = runAt(c); r > bestLength) bestLength = r, x = c;
    ASSERT_GT(bestLength, 200) << "no rule between the columns";
    EXPECT_NEAR((x - width) / 2.0, 3 * mmToBp, 1) << "the rule is not 3mm right of the middle";
  }
}

// Without the verse in header references the heads name chapters: "Ruth 1"
// where the page starts and ends in chapter 1, "Ruth 1–2" for a range over
// two chapters, no "1:5"; the text keeps its verse numbers.
TEST(QuillsetPage, HeadReferencesWithoutTheVerseNameTheChapter) {
  auto keys = quillsetjob::defaultKeys();
  keys["header/ifshowverse"] = "false";
  keys["header/oddleft"] = keys["header/evenleft"] = "\\rangeref";
  auto dir = print("page-head-no-verse", {"09-RUTeng-web.usfm"}, keys);
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) byPage[w.page].push_back(w);
  ASSERT_GE(byPage.size(), 4u);
  std::set<std::string> heads;
  for (auto& [page, list] : byPage) {
    double top = 1e9;
    for (auto& w : list) top = std::min(top, w.y0);
    std::string head;
    for (auto& w : list)
      if (w.y0 < top + 2) head += (head.empty() ? "" : " ") + w.text;
    if (page > 1) heads.insert(head);
    EXPECT_EQ(head.find(':'), std::string::npos) << "page " << page << ": " << head;
  }
  // (the left head is a range, the right one the last reference: the last
  // page holds chapter 4 alone)
  EXPECT_TRUE(heads.contains("Ruth 4 Ruth 4")) << testing::PrintToString(heads);
  EXPECT_TRUE(heads.contains("Ruth 1\u2013" "2 Ruth 2")) << testing::PrintToString(heads);
}

// In a diglot the rule between the sides runs unbroken from the block's
// first row to its last, joining the rule of the columns above, and stops
// at the block's last line.
TEST(QuillsetPage, ColumnRuleRunsDownADiglotBlock) {
  fs::path dir = testsupport::artefactDir("quillset", "page-column-rule-diglot");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string left, right;
  for (int i = 0; i < 8; ++i) left += " Alpha words run on the left side for a while, line after line, longer still.";
  for (int i = 0; i < 6; ++i) right += " Bravo words of the right side go on and on across lines as well.";
  testsupport::writeFile(dir / "JON.usfm",
                         "\\id JON test\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Before the block the text runs as it always does "
                         "in this book and on for a line or two more of words.\n\\polyglotcolumn L\n\\p\n\\v 2" +
                             left + "\n\\polyglotcolumn R\n\\p\n\\v 2" + right +
                             "\n\\polyglotendcols\n\\p\n\\v 4 Closing words of the text run on again as before, with "
                             "more words to fill a line.\n");
  auto keys = quillsetjob::defaultKeys();
  keys["paper/ifverticalrule"] = "true";
  quillsetjob::Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                               {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  quillsetjob::passOk(dir, "job");
  auto words = pdftext::pdfWords(dir / "job.pdf");
  double top = 1e9, bottom = 0, closing = 1e9;
  for (auto& w : words)
    if (w.page == 1 && w.text == "Closing") closing = w.y0;
  ASSERT_LT(closing, 1e9);
  for (auto& w : words) {
    if (w.page != 1 || !bodyWord(w)) continue;
    if (w.text == "Alpha" || w.text == "Bravo") top = std::min(top, w.y0);
    if (w.y1 < closing) bottom = std::max(bottom, w.y1);
  }
  ASSERT_LT(top, bottom);
  auto g = render(dir / "job.pdf", 1);
  const int middle = int(words.front().pageWidth);  // 2 pixels a bp: the page's middle
  auto [bestStart, bestLength] = longestDarkRun(g, middle);
  double ruleTop = bestStart / 2.0, ruleBottom = (bestStart + bestLength) / 2.0;
  EXPECT_LT(ruleTop, top) << "the rule is broken within the block or does not reach its first row";
  EXPECT_GE(ruleBottom, bottom - 4) << "the rule stops above the block's last line";
  EXPECT_LE(ruleBottom, bottom + 4) << "the rule runs on below the block";
}

// A book's last page balances its two columns to within a line of each
// other, also where its paragraphs may not leave a line alone at either
// column's foot or head (a five-line and a two-line paragraph would
// otherwise stand as columns of five and two lines): a book of two
// paragraphs, of word counts from a table.
TEST(QuillsetPage, BookEndColumnsBalance) {
  const std::vector<std::string> words = {"and", "the", "people", "of", "the", "city", "went", "out", "to",
                                          "the", "gate", "to", "see", "what", "had", "come", "to", "pass"};
  // (five-line paragraphs before one of two lines, and others; a four-line
  // paragraph before a two-line one has no columns within a line)
  const std::vector<std::pair<int, int>> books = {{36, 11}, {38, 14}, {40, 11}, {44, 14}, {40, 9}, {38, 8}};
  for (auto [first, second] : books) {
    const std::string name = "page-book-end-" + std::to_string(first) + "-" + std::to_string(second);
    SCOPED_TRACE(name);
    auto keys = sampleKeys(false);
    keys["document/preventwidows"] = "true";
    keys["document/preventorphans"] = "true";
    auto dir = print(name, {"09-RUTeng-web.usfm"}, keys, [&](const std::string& ruth) {
      std::string text = ruth.substr(0, ruth.find("\\c 1")) + "\\c 1\n";
      int verse = 0;
      for (int n : {first, second}) {
        text += "\\p\n\\v " + std::to_string(++verse);
        for (int i = 0; i < n; ++i) text += " " + words[(i + verse) % words.size()];
        text += ".\n";
      }
      return text;
    });
    auto all = pdftext::pdfWords(dir / "job.pdf");
    ASSERT_FALSE(all.empty());
    int last = 0;
    for (auto& w : all) last = std::max(last, w.page);
    // the lowest and highest body line of each column on the last page
    double bottom[2] = {0, 0};
    for (auto& w : all)
      if (w.page == last && bodyWord(w)) {
        double& b = bottom[w.x0 > w.pageWidth / 2];
        b = std::max(b, w.y1);
      }
    ASSERT_GT(bottom[0], 0);
    ASSERT_GT(bottom[1], 0) << "the last page has one column";
    EXPECT_LE(std::abs(bottom[0] - bottom[1]), 12 * ptToBp + 1)
        << "columns " << (bottom[0] - bottom[1]) / (12 * ptToBp) << " lines apart";
  }
}

// The common page sizes print in one and two columns, with and without
// notes, and as a diglot: the passes end, every page has the size asked
// for, the book's last words are printed and no word stands in the side
// margins or off the page.
TEST(QuillsetPage, CommonPageSizesPrint) {
  struct Size {
    std::string name, width, height;
    double widthBp, heightBp;
  };
  const Size sizes[] = {{"a4", "210mm", "297mm", 210 * mmToBp, 297 * mmToBp},
                        {"letter", "8.5in", "11in", 8.5 * 72, 11 * 72},
                        {"a5", "148mm", "210mm", 148 * mmToBp, 210 * mmToBp},
                        {"6x9", "6in", "9in", 6 * 72, 9 * 72}};
  struct Case {
    const Size* size;
    int columns;
    bool notes, diglot;
  };
  std::vector<Case> cases;
  for (const Size& size : sizes)
    for (int columns : {1, 2})
      for (bool notes : {true, false}) cases.push_back({&size, columns, notes, false});
  cases.push_back({&sizes[0], 2, true, true});
  cases.push_back({&sizes[0], 1, true, true});

  const std::string ruth = testsupport::readFile(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm");
  std::string diglot = ruth.substr(0, ruth.find("\\c 1"));
  for (const std::string& piece : quillsetjob::versePieces(ruth.substr(ruth.find("\\c 1"))))
    if (piece.find("\\v ") != std::string::npos)
      diglot += "\\polyglotcolumn L\n" + piece + "\n\\polyglotcolumn R\n" + piece + "\n\\polyglotendcols\n";
  for (const Case& c : cases) {
    const std::string name = c.size->name + "-" + std::to_string(c.columns) + (c.notes ? "-notes" : "-nonotes") +
                             (c.diglot ? "-diglot" : "");
    SCOPED_TRACE(name);
    fs::path dir = testsupport::artefactDir("quillset", "page-size-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    testsupport::writeFile(dir / "RUT.usfm", c.diglot ? diglot : ruth);
    auto keys = quillsetjob::defaultKeys();
    keys["paper/width"] = c.size->width;
    keys["paper/height"] = c.size->height;
    keys["paper/columns"] = std::to_string(c.columns);
    keys["notes/includefootnotes"] = c.notes ? "%" : "";
    keys["notes/includexrefs"] = c.notes ? "%" : "";
    quillsetjob::Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})}};
    if (c.diglot) d["%\\snippets"] = {"\\polyglotpages{LR}", "\\diglottrue"};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
      if (!fs::exists(dir / "job.delayed") || testsupport::readFile(dir / "job.delayed").empty()) break;
    }
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);

    std::string info = vellumix::checkoutput({"pdfinfo", "-f", "1", "-l", "1000", (dir / "job.pdf").string()});
    static const markweft::Regex pageSize(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
    int pages = 0;
    for (auto& m : pageSize.findall(info)) {
      ++pages;
      EXPECT_NEAR(std::stod(m.group(1)), c.size->widthBp, 0.5);
      EXPECT_NEAR(std::stod(m.group(2)), c.size->heightBp, 0.5);
    }
    EXPECT_GT(pages, 0);
    // The book's last words, on the last page or the one before it (which a
    // page that only carries the running head may follow); the note on
    // "Naomi" (the only "pleasant" of the book) among the notes.
    const std::vector<Word> words = pdftext::pdfWords(dir / "job.pdf");
    EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                            [&](const Word& w) { return w.page >= pages - 1 && w.text == "David."; }));
    EXPECT_EQ(std::any_of(words.begin(), words.end(),
                          [](const Word& w) { return w.text.find("pleasant") != std::string::npos; }),
              c.notes);
    std::vector<std::string> astray;
    for (const Word& w : words)
      if (w.x0 < 12 * mmToBp - 1 || w.x1 > c.size->widthBp - 12 * mmToBp + 1 || w.y0 < 0 ||
          w.y1 > c.size->heightBp) {
        // (appended in steps: "p" + std::to_string(...) here draws a false
        // -Wrestrict warning from GCC 12)
        std::string where = "p";
        where += std::to_string(w.page);
        astray.push_back(where.append(" ").append(w.text));
      }
    EXPECT_TRUE(astray.empty()) << firstFew(astray);
  }
}

// With no caller lists in the settings (the user's own callers are off),
// notes still take callers from their kinds' series; the pass ends.
TEST(QuillsetPage, NotesWithoutCallerListsTakeTheirSeries) {
  fs::path dir = testsupport::artefactDir("quillset", "callers-empty");
  testsupport::writeFile(dir / "JON.usfm",
                         "\\id JON\n\\c 1\n\\p\n\\v 1 Now the word\\f + \\fr 1:1 \\ft a note\\f* of Yahweh came to "
                         "Jonah\\x + \\xo 1:1 \\xt 2 Kings 14:25\\x* the son of Amittai,\\f + \\fr 1:1 \\ft another\\f* "
                         "saying, \\v 2 \"Arise, go to Nineveh,\\x + \\xo 1:2 \\xt Genesis 10:11\\x* that great city.\"\n");
  auto keys = quillsetjob::defaultKeys();
  keys["notes/fncallers"] = "";
  keys["notes/xrcallers"] = "";
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList({"JON.usfm"});
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  std::string text = vellumix::checkoutput({"pdftotext", (dir / "job.pdf").string(), "-"});
  for (auto note : {"a1:1 a note", "b1:1 another", "*1:1 2 Kings 14:25", "\u20201:2 Genesis 10:11"}) {
    std::string flat;
    for (char c : text)
      if (c != ' ' && c != '\n') flat += c;
    std::string want;
    for (const char* p = note; *p; ++p)
      if (*p != ' ') want += *p;
    EXPECT_NE(flat.find(want), std::string::npos) << note << "\n" << text;
  }
}

// Each choice of the header table prints what its label says: its TeX set
// at the left of the head of every page, before a fixed word at the right
// ("-empty-" leaves the word alone).
TEST(QuillsetPage, EachHeaderChoicePrintsWhatItSays) {
  const std::map<std::string, std::string> says = {
      {"First Reference", R"(Ruth \d+:\d+)"},
      {"Last Reference", R"(Ruth \d+:\d+)"},
      {"Reference Range", R"(Ruth \d+:\d+\S\d+(:\d+)?)"},
      {"Page Number", "2"},
      {"Book (\\h)", "Ruth"},
      {"Book Alt (\\h1)", "Ruth"},
      {"Time (HH:MM)", R"([0-2]\d:[0-5]\d)"},
      {"Date (YYYY-MM-DD)", R"(20\d\d-[01]\d-[0-3]\d)"},
      {"Printed on YYYY-MM-DD", R"(Printed on 20\d\d-[01]\d-[0-3]\d)"},
      {"-empty-", ""},
  };
  int n = 0;
  for (const auto& [label, tex] : vellumix::headermappings()) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(says.contains(label));
    auto keys = sampleKeys(false);
    for (const char* side : {"odd", "even", "noVodd", "noVeven"}) {
      keys[std::string("header/") + side + "left"] = tex;
      keys[std::string("header/") + side + "right"] = "Head";
    }
    // One pass: a head is made from the page it stands on.
    fs::path dir = testsupport::artefactDir("quillset", "header-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList(quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"}));
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    std::string page = vellumix::checkoutput({"pdftotext", "-layout", "-f", "2", "-l", "2", (dir / "job.pdf").string(), "-"});
    std::string head = page.substr(0, page.find('\n'));
    const std::string want = says.at(label).empty() ? "Head" : says.at(label) + R"(\s+Head)";
    EXPECT_TRUE(markweft::Regex(R"(^\s*)" + want + R"(\s*$)").search(head).has_value()) << head << "\n" << page.substr(0, 400);
  }
}

// A book of `chapters` chapters of twelve verses in one script, words drawn
// in turn from `words`, every fourth verse with a footnote.
std::string scriptBook(const std::string& code, const std::vector<std::string>& words, int chapters) {
  std::string book = "\\id " + code + " test\n\\h " + words[0] + "\n\\mt1 " + words[0] + "\n";
  std::size_t next = 0;
  auto some = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + words[next++ % words.size()];
    return s;
  };
  for (int c = 1; c <= chapters; ++c) {
    book += "\\c " + std::to_string(c) + "\n\\p\n";
    for (int v = 1; v <= 12; ++v) {
      book += "\\v " + std::to_string(v) + " " + some(18 + v % 5 * 3);
      if (v % 4 == 0) book += "\\f + \\fr " + std::to_string(c) + ":" + std::to_string(v) + " \\ft " + some(5) + "\\f*";
      book += "\n";
    }
  }
  return book;
}

// A right-to-left body font without Latin digits (Hebrew) or letters
// (Arabic): the chapter and verse numbers, the head's references, the
// folio and the callers come from a font that has them, the job's fallback
// font when the settings name one (the lines the job writes for
// `ifusefallback` with digits and the colon in `missingchars`), else a
// free Latin font.  No character is missing and the digits and callers are
// in the PDF's text.
TEST(QuillsetPage, RightToLeftNumbersAndCallersFromTheFallbackFont) {
  const std::vector<std::string> hebrew = {"\u05d9\u05d5\u05e0\u05d4", "\u05d5\u05d9\u05d4\u05d9",
                                           "\u05d3\u05d1\u05e8", "\u05d9\u05d4\u05d5\u05d4", "\u05d0\u05dc",
                                           "\u05d1\u05df", "\u05d0\u05de\u05ea\u05d9", "\u05dc\u05d0\u05de\u05e8",
                                           "\u05e7\u05d5\u05dd", "\u05dc\u05da", "\u05e0\u05d9\u05e0\u05d5\u05d4"};
  const std::vector<std::string> arabic = {"\u064a\u0648\u0646\u0627\u0646", "\u0643\u0644\u0645\u0629",
                                           "\u0627\u0644\u0631\u0628", "\u0625\u0644\u0649",
                                           "\u0627\u0644\u0645\u062f\u064a\u0646\u0629", "\u0642\u0645",
                                           "\u0627\u0630\u0647\u0628", "\u0627\u0644\u0639\u0638\u064a\u0645\u0629"};
  std::vector<std::string> fallbackLines = {
      "\\def\\extraregular{\"DejaVu Serif\"}", "\\catcode`\\@=11\\catcode`\\^=7",
      "\\def\\do@xtrafont{\\x@\\s@textrafont\\ifx\\thisch@rstyle\\undefined\\m@rker\\else\\thisch@rstyle\\fi}"};
  const std::string names = "@abcdefghij";
  for (int d = 0; d <= 10; ++d) {
    std::string hex = d < 10 ? "3" + std::to_string(d) : "3a";
    fallbackLines.push_back("\\def\\@ctivec" + names.substr(std::size_t(d), 1) + "{\\leavevmode{\\do@xtrafont ^^" + hex + "}}");
    fallbackLines.push_back("\\DefineActiveChar{^^" + hex + "}{\\@ctivec" + names.substr(std::size_t(d), 1) + "}");
  }
  fallbackLines.push_back("\\activ@tecustomch@rs\\catcode`\\@=12");
  struct Case {
    std::string name, font, digitFont;
    const std::vector<std::string>* words;
    bool fallbackSettings;
  } cases[] = {
      {"hebrew", "Noto Serif Hebrew", "NotoSerif-Regular", &hebrew, false},
      {"hebrew-fallback", "Noto Serif Hebrew", "DejaVuSerif", &hebrew, true},
      {"arabic", "Noto Naskh Arabic", "", &arabic, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = testsupport::artefactDir("quillset", "rtl-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    testsupport::writeFile(dir / "JON.usfm", scriptBook("JON", *c.words, 8));
    auto keys = quillsetjob::defaultKeys();
    keys["document/ifrtl"] = "true";
    keys["document/fontregular"] = c.font;
    keys["document/fontbold"] = c.font + "/B";
    keys["document/fontitalic"] = c.font;
    keys["document/fontbolditalic"] = c.font + "/B";
    quillsetjob::Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}};
    if (c.fallbackSettings) d["%\\extrafont"] = fallbackLines;
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
      if (!fs::exists(dir / "job.delayed") || testsupport::readFile(dir / "job.delayed").empty()) break;
    }
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    auto log = testsupport::readFile(dir / "job.log");
    auto at = log.find("Missing character");
    EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : at, 200);
    std::map<int, std::vector<Word>> byPage;
    for (auto& w : pdftext::pdfWords(dir / "job.pdf")) byPage[w.page].push_back(w);
    ASSERT_GE(byPage.size(), 3u);
    std::string text = vellumix::checkoutput({"pdftotext", (dir / "job.pdf").string(), "-"});
    // the head's reference of the second page, its folio, verse numbers
    // and the callers of the first notes
    EXPECT_TRUE(markweft::Regex(R"(\b[1-8]:\d+\b)").search(text).has_value()) << text.substr(0, 600);
    EXPECT_TRUE(std::any_of(byPage[2].begin(), byPage[2].end(), [](const Word& w) { return w.text == "2"; }));
    for (const char* verse : {"5", "11"}) EXPECT_NE(text.find(verse), std::string::npos) << verse;
    for (const char* caller : {"a", "b", "c"})
      EXPECT_TRUE(markweft::Regex(std::string(R"((^|\W))") + caller + R"(($|\W))").search(text).has_value()) << caller;
    if (!c.digitFont.empty()) {
      EXPECT_NE(vellumix::checkoutput({"pdffonts", (dir / "job.pdf").string()}).find(c.digitFont), std::string::npos);
    }
  }
}

// The first dark row at or below `from` (in pixels) within columns
// [x0, x1): the ink under a rule; -1 for none above `to`.
int firstInkBelow(const Grey& g, int from, int to, int x0, int x1) {
  for (int y = from; y < to && y < g.height; ++y)
    for (int x = x0; x < x1 && x < g.width; ++x)
      if (g.at(x, y) < 160) return y;
  return -1;
}

// The rule under the head keeps the gap the settings ask between head and
// rule (4pt) also above the ink of the text's first line, on every page,
// whatever the line holds (verse numbers, callers, capitals); and the rule
// over the notes keeps the space the settings leave under it (3pt) above
// the ink of the first note line, even where that line holds a letter
// taller than its line spacing leaves room for (every note starts with a
// capital A with ring and acute).
TEST(QuillsetPage, HeadRuleAndNoteRuleKeepTheirGapsToTheText) {
  auto dir = print("page-rule-gaps", {"75-ROMeng-web.usfm"}, sampleKeys(false), [](std::string text) {
    for (const std::string marker : {"\\ft ", "\\xt "})
      for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
        text.insert(at + 4, "\u01fa ");
    return text;
  });
  auto pdf = dir / "job.pdf";
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  ASSERT_GE(byPage.size(), 8u);
  const double left = 12 * mmToBp, right = (148 - 12) * mmToBp;
  std::vector<std::string> headTight, noteTight;
  int notePages = 0;
  for (auto& [page, list] : byPage) {
    if (page == 1) continue;
    auto g = render(pdf, page);
    auto rules = ruleRows(g, left, right, 70);
    ASSERT_FALSE(rules.empty()) << "no head rule on page " << page;
    const int rule = int(rules.back() * 2);
    // the head stands above its rule, clear of it
    for (auto& w : list)
      if (w.y1 < 70 && std::abs(w.y1 - w.y0 - 8.38) < 0.1) {
        EXPECT_LT(w.y1, rules.front()) << "page " << page;
      }
    int ink = firstInkBelow(g, rule + 1, g.height, int(left * 2), int(right * 2));
    double gap = (ink - rule - 1) / 2.0;
    if (gap < 4 * ptToBp - 0.5) headTight.push_back("p" + std::to_string(page) + " " + std::to_string(gap));
    // The note rule: dark over the first fifth of the text width, light
    // beyond a quarter of it.
    for (int y = g.height * 5 / 10; y < g.height; ++y) {
      int x0 = int(left * 2), fifth = int((right - left) * 2 / 5);
      bool dark = true, lightAfter = true;
      for (int x = x0 + 2; x < x0 + fifth - 2; ++x) dark = dark && g.at(x, y) < 160;
      for (int x = x0 + fifth * 5 / 4; x < int(right * 2); ++x) lightAfter = lightAfter && g.at(x, y) >= 160;
      if (!dark || !lightAfter) continue;
      ++notePages;
      while (y + 1 < g.height && g.at(x0 + 4, y + 1) < 160) ++y;
      int noteInk = firstInkBelow(g, y + 1, g.height, x0, int(right * 2));
      double noteGap = (noteInk - y - 1) / 2.0;
      if (noteGap < 3 * ptToBp - 0.5) noteTight.push_back("p" + std::to_string(page) + " " + std::to_string(noteGap));
      break;
    }
  }
  EXPECT_TRUE(headTight.empty()) << "the first line within 4pt of the head rule: " << firstFew(headTight);
  EXPECT_GT(notePages, 4);
  EXPECT_TRUE(noteTight.empty()) << "the first note line within 3pt of the note rule: " << firstFew(noteTight);
}

// The front matter's blank lines (\zbl|n\*, n lines of \b) hold at the top
// of its pages: the title page's title stands six lines down, the
// publication page's text twelve; in the books a page's top takes none.
TEST(QuillsetPage, FrontMatterBlankLinesHoldAtThePageTop) {
  fs::path dir = testsupport::artefactDir("quillset", "page-front-blanks");
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto blanks = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\\b\n";
    return s;
  };
  std::string frt = "\\id FRT Front matter\n\\periph Title Page|id=\"title\"\n";
  frt += blanks(6);
  frt += "\\mt1 Titleword\n\\periph Publication Data|id=\"pubdata\"\n";
  frt += blanks(12);
  frt += "\\pc Pubword\n";
  testsupport::writeFile(dir / "FRT.usfm", frt);
  testsupport::writeFile(dir / "JON.usfm", "\\id JON\n\\c 1\n\\p\n\\v 1 Firstword of the book.\n");
  auto keys = quillsetjob::defaultKeys();
  keys["project/iffrontmatter"] = "";
  keys["project/frontfile"] = "FRT.usfm";
  quillsetjob::Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  quillsetjob::passOk(dir, "job");
  std::map<std::string, Word> at;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
  ASSERT_TRUE(at.contains("Titleword") && at.contains("Pubword") && at.contains("Firstword"));
  // the text block's top: 12mm side margins times 1.33
  const double top = 12 * 1.33 * mmToBp, line = 12 * ptToBp;
  EXPECT_GT(at["Titleword"].y1, top + 6 * line) << at["Titleword"].page;
  EXPECT_LT(at["Titleword"].y1, top + 9 * line);
  EXPECT_NE(at["Pubword"].page, at["Titleword"].page);
  EXPECT_GT(at["Pubword"].y1, top + 12 * line);
  EXPECT_LT(at["Pubword"].y1, top + 15 * line);
}

// The front matter's pages are numbered in lower-case roman numerals and
// the books start again from the page number the settings give; the
// copyright text stands on the publication page, where the front matter
// names it (\zcopyright).
TEST(QuillsetPage, FrontPagesAreNumberedApartAndTheCopyrightStandsOnThePublicationPage) {
  fs::path dir = testsupport::artefactDir("quillset", "page-front-numbers");
  testsupport::writeFile(dir / "FRT.usfm", "\\id FRT Front matter\n\\periph Title Page|id=\"title\"\n\\mt1 Titleword\n"
                                           "\\periph Publication Data|id=\"pubdata\"\n\\pc Pubword\n\\pc \\zcopyright\n"
                                           "\\periph Table of Contents|id=\"contents\"\n\\mt1 Contentsword\n");
  testsupport::writeFile(dir / "JON.usfm", "\\id JON\n\\c 1\n\\p\n\\v 1 Firstword of the book.\n");
  auto keys = quillsetjob::defaultKeys();
  keys["project/iffrontmatter"] = "";
  keys["project/frontfile"] = "FRT.usfm";
  quillsetjob::Directives d = {
      {"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
      {"%\\snippets",
       {"\\catcode\"FDEE=1 \\catcode\"FDEF=2", "\\prepusfm", "\\def\\zcopyright\uFDEECopyrightword 2026\uFDEF",
        "\\unprepusfm"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  quillsetjob::passOk(dir, "job");
  std::map<std::string, Word> at;
  std::map<int, std::string> folio;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
    at.emplace(w.text, w);
    if (w.y0 > (210 - 20) * mmToBp) folio[w.page] += w.text;
  }
  for (auto t : {"Titleword", "Pubword", "Contentsword", "Firstword", "Copyrightword"}) ASSERT_TRUE(at.contains(t)) << t;
  EXPECT_EQ(at["Copyrightword"].page, at["Pubword"].page);
  const struct {
    const char* word;
    const char* want;
  } cases[] = {{"Titleword", "i"}, {"Pubword", "ii"}, {"Contentsword", "iii"}, {"Firstword", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(folio[at[c.word].page], c.want);
  }
  EXPECT_EQ(at["Firstword"].page, 5) << "the book starts on a right-hand page";
}

// Prints WEB, ULT and WEB Ruth side by side, merged in `mode`, and checks
// that they stand in step (ThreeTextsPrintInStep).
void threeTextsInStep(vellumix::MergeMode mode, const std::string& name) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (auto [code, src] : {std::pair{"L", "web-ebible/09-RUTeng-web.usfm"}, {"R", "ult/08-RUT.usfm"},
                           {"A", "web-ebible/09-RUTeng-web.usfm"}}) {
    files.push_back(dir / (std::string("RUT-") + code + ".usfm"));
    fs::copy_file(testsupport::testdataDir() / src, files.back());
  }
  vellumix::MergeOptions mo;
  mo.keys = {"L", "R", "A"};
  mo.outpath = dir / "RUT-diglot.usfm";
  mo.mode = mode;
  for (const auto& k : mo.keys) mo.stylesheets[k] = {quillsetjob::macrosDir() / "usfm_sb.sty"};
  vellumix::usfmerge2(files, mo);
  auto keys = quillsetjob::defaultKeys();
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "";
  quillsetjob::Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT-diglot.usfm"})},
                               {"%\\snippets", {"\\polyglotpages{LRA}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  quillsetjob::passOk(dir, "job");
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) byPage[w.page].push_back(w);
  ASSERT_GE(byPage.size(), 8u);
  const double left = 12 * mmToBp, third = (148 - 24) * mmToBp / 3;
  int pages = 0;
  for (auto& [page, list] : byPage) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::map<int, std::vector<std::pair<long, std::string>>> column;
    std::map<int, int> lastVerse;
    for (auto& w : list) {
      if (w.y1 < 50 || w.y1 > 210 * mmToBp - 20 * mmToBp) continue;
      int c = std::clamp(int((w.x0 - left) / third), 0, 2);
      column[c].push_back({std::lround(w.y1 * 2), w.text});
      if (w.y1 - w.y0 < 8 && !w.text.empty() && std::isdigit(static_cast<unsigned char>(w.text[0])))
        lastVerse[c] = std::max(lastVerse[c], std::atoi(w.text.c_str()));
    }
    if (column[0].size() < 50) continue;  // the title page, a book's last lines
    ++pages;
    std::sort(column[0].begin(), column[0].end());
    std::sort(column[2].begin(), column[2].end());
    EXPECT_EQ(column[0], column[2]) << "the copies of one text stand apart";
    EXPECT_GT(column[1].size(), 50u) << "the middle text is missing from the page";
    EXPECT_LE(std::abs(lastVerse[0] - lastVerse[1]), 3) << lastVerse[0] << " against " << lastVerse[1];
  }
  EXPECT_GE(pages, 6);
}

// Three texts side by side (WEB, ULT and WEB again, merged in the job's
// default mode and in the simple one): on every page the two copies of one
// text stand line for line at the same heights, and the other text keeps
// up with them: the last verse each column reaches on a page differs by at
// most three.
TEST(QuillsetPage, ThreeTextsPrintInStep) {
  for (auto [mode, name] : {std::pair{vellumix::MergeMode::Doc, "doc"}, {vellumix::MergeMode::Simple, "simple"}}) {
    SCOPED_TRACE(name);
    threeTextsInStep(mode, std::string("page-three-texts-") + name);
  }
}

// A page with both footnotes and cross-references reserves the space above
// its notes once, as a page with footnotes only does: its text runs as
// close to its notes.  One column, the notes one a line under two lines of
// space (a page that reserved it twice would lose two lines or more); each
// paragraph has a footnote, the paragraphs of the second half a cross-
// reference too (the footnote's caller in the first line, the cross-
// reference's in the last).  From a page's last line of text to its first
// note, the pages with both kinds leave less than two lines (24pt) more
// than the closest page with footnotes only: less than a line, and a note
// that went on to the next page with its line (they left 32pt or more).
// The sample's DejaVu Serif faces and spaces on the sample layout.
quillsetjob::Keys sampleSerifKeys() {
  auto keys = sampleKeys(true);
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  const char* faces[][2] = {{"regular", ""}, {"bold", "/B"}, {"italic", "/I"}, {"bolditalic", "/B/I"}};
  for (auto& f : faces) keys[std::string("document/font") + f[0]] = std::string("DejaVu Serif") + f[1];
  keys["document/script"] = ":script=latn";
  keys["document/ifspacing"] = "";
  keys["document/spacestretch"] = "0.6";
  keys["document/spaceshrink"] = "0.4";
  keys["noterules/foot"] = quillsetjob::sampleFootNoteRule();
  return keys;
}

// A book does not end with its last lines alone on a page: Matthew in the
// sample's faces ended with three lines (28:20, whose lines may not part)
// on a page of their own, under a page a line short, and the balancing of
// those lines logged an overfull box.  The last pages are set tighter in
// another pass: the book ends on a page that holds more than three lines
// in its columns, the page before it full, and nothing is overfull.
TEST(QuillsetPage, BookEndsWithoutItsLastLinesAlone) {
  auto keys = sampleSerifKeys();
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "";
  auto dir = print("page-book-end-alone", {"70-MATeng-web.usfm"}, keys);
  auto log = testsupport::readFile(dir / "job.log");
  EXPECT_EQ(log.find("Overfull \\vbox"), std::string::npos) << "an overfull page";
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) byPage[w.page].push_back(w);
  ASSERT_GT(byPage.size(), 30u);
  int last = byPage.rbegin()->first;
  auto lastCols = columnLines(byPage[last]);
  std::size_t lines = lastCols[0].size() + lastCols[1].size();
  EXPECT_GT(lines, 3u) << "the book's last page holds " << lines << " lines";
  EXPECT_LE(std::abs(int(lastCols[0].size()) - int(lastCols[1].size())), 1) << "the last page is not balanced";
  // the page before it ends where the full pages end
  std::map<long, int> feet;
  std::map<int, double> foot;
  for (auto& [page, list] : byPage)
    for (auto& w : list)
      if (bodyWord(w) && w.y1 < 552) foot[page] = std::max(foot[page], w.y1);
  for (auto& [page, y] : foot) ++feet[std::lround(y)];
  long full = std::max_element(feet.begin(), feet.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  EXPECT_NEAR(foot[last - 1], full, 2) << "the page before the last ends short";
}

// The full pages whose columns' last body lines stand more than 1 pt
// apart (every page of two columns but the book's first and last), with
// the distance.
std::vector<std::string> feetApart(const fs::path& pdf) {
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  std::vector<std::string> apart;
  if (byPage.size() < 3) return {"too few pages"};
  int first = byPage.begin()->first, last = byPage.rbegin()->first;
  for (auto& [page, list] : byPage) {
    if (page == first || page == last) continue;
    auto cols = columnLines(list);
    if (cols[0].empty() || cols[1].empty()) continue;
    double a = cols[0].back().front().y1, b = cols[1].back().front().y1;
    if (std::abs(a - b) > 1)
      apart.push_back("p" + std::to_string(page) + " " + std::to_string(std::lround(b - a)) + "bp");
  }
  return apart;
}

// Widow and orphan control (the sample's faces, both prevented) cost
// full pages their level feet: a column that could not end on a line
// where a paragraph would leave one line alone ended a line above the
// other.  The paragraph at the shorter column's foot is set a line
// longer in another pass: every full page ends level, and no paragraph
// leaves a line alone at a column's head or foot.
TEST(QuillsetPage, FullPagesEndLevelUnderWidowAndOrphanControl) {
  auto keys = sampleSerifKeys();
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "";
  auto dir = print("page-level-feet", {"75-ROMeng-web.usfm"}, keys);
  auto apart = feetApart(dir / "job.pdf");
  EXPECT_TRUE(apart.empty()) << "full pages whose columns end apart: " << firstFew(apart);
  auto log = testsupport::readFile(dir / "job.log");
  EXPECT_EQ(log.find("Overfull \\hbox"), std::string::npos);
}

// A column ending in poetry (each of a song's lines a paragraph that keeps
// its lines) is levelled by the paragraph of prose above it: Revelation
// 5:9-10 at the foot of a left column, whose next line could not follow
// (a turned line may not stand alone at the right column's head), left it
// a line above the right one (Revelation 5:1 to 6:3 on A5 with notes and
// hyphenation) while each song line in turn was recorded to be set longer.
TEST(QuillsetPage, AColumnEndingInPoetryEndsLevel) {
  auto dir = print("page-level-poetry", {"96-REVeng-web.usfm"}, sampleSerifKeys());
  auto apart = feetApart(dir / "job.pdf");
  EXPECT_TRUE(apart.empty()) << "full pages whose columns end apart: " << firstFew(apart);
}

// A left column that ended a line above the right one at the page's full
// height (the paragraph after its last line may not part there) had both
// levelled down to its foot: the page stood a line short in both columns,
// two lines short of the room above its notes (Revelation with notes and
// hyphenation, as the review prints it: its pages 11 and 24).  The
// paragraph at the left column's foot is set a line longer in another
// pass instead, and both columns reach the page's foot.
TEST(QuillsetPage, ColumnsLevelledAtTheRightColumnsFullFoot) {
  auto dir = print("page-level-full", {"96-REVeng-web.usfm"}, reviewKeys(true), {},
                   "\\internoteskip=13.667pt plus 13.333pt minus 6.667pt");
  auto shortPages = shortAboveNotes(dir / "job.pdf");
  EXPECT_TRUE(shortPages.empty()) << "pages two lines or more short above their notes: " << firstFew(shortPages);
}

// The words of madeUpJonah's paragraphs.
const std::vector<std::string> kFiller = {"and", "the", "people", "went", "out",    "to",  "the",    "city",
                                          "gate", "where", "the",   "elders", "sat", "at", "evening"};

// The sample's keys in one column, without notes.
quillsetjob::Keys oneColumnWithoutNotes() {
  auto keys = sampleSerifKeys();
  keys["paper/columns"] = "1";
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "";
  return keys;
}

// A made-up Jonah of `paragraphs` paragraphs, each a verse of the words of
// `filler` (as many as `words` gives for its number) between "Start<n>"
// and "end.".
std::string madeUpJonah(const std::vector<std::string>& filler, int paragraphs,
                        const std::function<int(int)>& words) {
  std::string book = "\\id JON test\n\\h Jonah\n\\c 1\n";
  for (int n = 1; n <= paragraphs; ++n) {
    book += "\\p\n\\v " + std::to_string(n) + " Start" + std::to_string(n);
    for (int i = 0; i < words(n); ++i) book += " " + filler[(i + n) % filler.size()];
    book += " end.\n";
  }
  return book;
}

// Per page of a print of madeUpJonah, the baselines of its text's lines.
std::map<int, std::set<long>> baselinesOfText(const fs::path& pdf, const std::vector<std::string>& filler) {
  std::map<int, std::set<long>> lines;
  for (auto& w : pdftext::pdfWords(pdf))
    if (w.text.starts_with("Start") || w.text == "end." ||
        std::find(filler.begin(), filler.end(), w.text) != filler.end())
      lines[w.page].insert(std::lround(w.y1));
  return lines;
}

// In one column a book's last lines stood alone on its last page where
// the page before could take them, its paragraphs set a line shorter: the
// last pages are set tighter in another pass, as in two columns.  A
// made-up book of prose paragraphs whose last lines hold a word or two,
// in three lengths around the foot of its third page (47 paragraphs left
// three lines on a fourth page): none ends with four lines or fewer on a
// page of its own.
TEST(QuillsetPage, OneColumnBookEndsWithoutItsLastLinesAlone) {
  const std::vector<std::string>& filler = kFiller;
  auto keys = oneColumnWithoutNotes();
  std::vector<std::string> alone;
  for (int paragraphs = 46; paragraphs <= 48; ++paragraphs) {
    const std::string book = madeUpJonah(filler, paragraphs, [](int n) { return 25 + n % 3; });
    auto dir = print("page-one-column-end", {"33-JONeng-web.usfm"}, keys, [&](std::string) { return book; });
    auto lines = baselinesOfText(dir / "job.pdf", filler);
    ASSERT_GE(lines.size(), 2u) << paragraphs << " paragraphs";
    if (lines.rbegin()->second.size() <= 4)
      alone.push_back(std::to_string(paragraphs) + ": " + std::to_string(lines.rbegin()->second.size()));
  }
  EXPECT_TRUE(alone.empty()) << "books ending with their last lines alone (paragraphs: lines): " << firstFew(alone);
}

// Where the last pages' paragraphs cannot be set a line shorter (their
// last lines are long), a book still ended with a few lines alone on its
// last page after the tighter pass.  The paragraphs of the two pages
// before it are then set a line longer where no line of theirs gets
// looser than the job lets pass unreported: the last page holds more
// than four lines, and no line is reported loose.  Made-up books of long
// paragraphs (paragraphs x words in each): 24 x 95 ended with two lines
// alone on a fourth page after the tighter pass.
TEST(QuillsetPage, OneColumnBookEndsWithMoreThanAFewLinesWhereItCannotBeTightened) {
  const std::vector<std::string>& filler = kFiller;
  auto keys = oneColumnWithoutNotes();
  std::vector<std::string> alone, loose;
  for (auto [paragraphs, words] : std::vector<std::pair<int, int>>{{24, 95}, {22, 100}, {26, 90}}) {
    const std::string book = madeUpJonah(filler, paragraphs, [words](int) { return words; });
    auto dir = print("page-one-column-end-long", {"33-JONeng-web.usfm"}, keys, [&](std::string) { return book; });
    auto lines = baselinesOfText(dir / "job.pdf", filler);
    std::string which = std::to_string(paragraphs) + "x" + std::to_string(words);
    ASSERT_GE(lines.size(), 2u) << which;
    if (lines.rbegin()->second.size() <= 4) alone.push_back(which + ": " + std::to_string(lines.rbegin()->second.size()));
    if (testsupport::readFile(dir / "job.log").find("Underfull \\hbox") != std::string::npos) loose.push_back(which);
  }
  EXPECT_TRUE(alone.empty()) << "books ending with their last lines alone (paragraphs x words: lines): "
                             << firstFew(alone);
  EXPECT_TRUE(loose.empty()) << "books with loose lines: " << firstFew(loose);
}

TEST(QuillsetPage, NotesOfTwoKindsReserveTheSpaceAboveThemOnce) {
  fs::path dir = testsupport::artefactDir("quillset", "page-notes-space-once");
  const std::vector<std::string> filler = {"and", "the", "people", "of", "the", "city", "went", "out", "to",
                                           "the", "gate", "to", "see", "what", "had", "come", "to", "pass"};
  std::string book = "\\id JON test\n\\h Jonah\n\\c 1\n";
  const int paragraphs = 120;
  for (int n = 1; n <= paragraphs; ++n) {
    std::string p = "\\p\n\\v " + std::to_string(n) + " Start" + std::to_string(n) + "\\f + \\fr 1:" +
                    std::to_string(n) + " \\ft Note" + std::to_string(n) + " says so.\\f*";
    for (int i = 0; i < 40 + (n * 11) % 53; ++i) p += " " + filler[(i + n) % filler.size()];
    p += " End" + std::to_string(n);
    if (n > paragraphs / 2) p += "\\x - \\xo 1:" + std::to_string(n) + " \\xt Xref" + std::to_string(n) + " also.\\x*";
    book += p + ".\n";
  }
  testsupport::writeFile(dir / "JON.usfm", book);
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  keys["notes/fneachnewline"] = "%";
  keys["notes/xreachnewline"] = "%";
  keys["noterules/foot"] =
      "\\def\\FootNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\FootNoteRuleRightIndent{\\hss}\n"
      "\\def\\FootNoteRuleThickness{0.4 pt}\n\\def\\FootNoteRuleWidth{0.20}\n"
      "\\def\\BelowFootNoteRuleSpace{3.0 pt}\n\\AboveNoteSpace=24.0 pt";
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}}));
  quillsetjob::settledPasses(dir, 3);
  // per page: the foot of its last line of text, the top of its first note
  struct Page {
    double textFoot = 0, notesTop = 1e9;
    bool xrefs = false;
  };
  std::map<int, Page> pages;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
    Page& p = pages[w.page];
    bool note = w.text.starts_with("Note") || w.text.starts_with("Xref");
    bool text = w.text.starts_with("Start") || w.text.starts_with("End") ||
                std::find(filler.begin(), filler.end(), w.text) != filler.end();
    if (note) p.notesTop = std::min(p.notesTop, w.y0);
    if (text) p.textFoot = std::max(p.textFoot, w.y1);
    p.xrefs = p.xrefs || w.text.starts_with("Xref");
  }
  ASSERT_GE(pages.size(), 8u);
  pages.erase(std::prev(pages.end()));  // (the last page ends where the text ends)
  double closest = 1e9;
  int both = 0;
  for (auto& [n, p] : pages)
    if (!p.xrefs && p.notesTop < 1e9) closest = std::min(closest, p.notesTop - p.textFoot);
  ASSERT_LT(closest, 1e9) << "no page with footnotes only";
  std::vector<std::string> roomy;
  for (auto& [n, p] : pages) {
    if (!p.xrefs) continue;
    ++both;
    double more = p.notesTop - p.textFoot - closest;
    if (more >= 24 * ptToBp) roomy.push_back("p" + std::to_string(n) + " +" + std::to_string(more));
  }
  EXPECT_GE(both, 3);
  EXPECT_TRUE(roomy.empty()) << "pages with both kinds of notes that had room for more text: " << firstFew(roomy);
}

}  // namespace

namespace {

// Page 1 of a one-column print: the lines its column holds and those
// printed on it, the line spacing, and what the log says of it stopping
// short, if anything (its room and what the lines that go on need, in
// points).
struct PageOne {
  int holds = 0, printed = 0;
  double bskip = 0;
  bool said = false;
  double room = 0, need = 0;
};

// Fills `r` from the job's log and page 1's baselines (tenths of a bp):
// the trace `tag` the job wrote of the page's height, first baseline and
// line spacing gives the lines it holds; the baselines from the first to
// the last, those printed; and the package's own line on page 1 stopping
// short, its room and what the lines need.
void readPageOne(const std::string& log, const std::string& tag, const std::set<long>& baselines, PageOne& r) {
  const markweft::Regex trace(tag + R"( ([0-9.]+)pt ([0-9.]+)pt ([0-9.]+)pt)");
  auto t = trace.search(log);
  ASSERT_TRUE(t) << "no trace " << tag << " of the first page";
  double height = std::stod(t->group(1)), topskip = std::stod(t->group(2));
  r.bskip = std::stod(t->group(3));
  r.holds = int(std::floor((height - topskip) / r.bskip + 1e-6)) + 1;
  ASSERT_FALSE(baselines.empty());
  r.printed = int(std::lround((*baselines.rbegin() - *baselines.begin()) / 10.0 / (r.bskip * ptToBp))) + 1;
  static const markweft::Regex said(
      R"(quillset: page 1 stops ([0-9.]+)pt above its notes: the lines that go on, which may not part, need at least ([0-9.]+)pt)");
  if (auto m = said.search(log)) r.said = true, r.room = std::stod(m->group(1)), r.need = std::stod(m->group(2));
}

// One column, widows and orphans kept off: `lead` paragraphs of one line,
// then paragraphs of three lines, which may not part, printed in `name`
// (the first line set `lower` points lower): what its page 1 holds.
using KeptPrint = PageOne;
void printKeptParagraphs(const std::string& name, int lead, double lower, KeptPrint& r) {
  const std::string filler = "and the people of the city went out to the gate to see what had come to pass there ";
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string book = "\\id XXB made-up\n\\h Kept\n\\c 1\n";
  int v = 0;
  for (int n = 0; n < lead; ++n) book += "\\p \\v " + std::to_string(++v) + " Lead" + std::to_string(n) + " alone.\n";
  for (int n = 0; n < 40; ++n) {
    std::string p = "\\p \\v " + std::to_string(++v) + " Kept" + std::to_string(n) + " " + filler + filler;
    book += p.substr(0, 210) + " end.\n";
  }
  testsupport::writeFile(dir / "XXB.usfm", book);
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  quillsetjob::Directives d = quillsetjob::bookDirectives({"XXB.usfm"});
  d["%\\snippets"] = {"\\catcode`\\@=11"};
  if (lower > 0) {
    d["%\\snippets"].push_back("\\let\\testbodysetup\\lmox@bodysetup");
    d["%\\snippets"].push_back("\\def\\lmox@bodysetup{\\testbodysetup \\global\\advance\\topskip by " +
                                std::to_string(lower) + "pt }");
  }
  d["%\\snippets"].push_back(
      "\\lmox@prepend\\lmox@unusedback{\\ifnum\\pageno=2 \\immediate\\write-1{COLUMN "
      "\\the\\lmox@colheight\\space\\the\\topskip\\space\\the\\lmox@bodybskip}\\fi}");
  d["%\\snippets"].push_back("\\catcode`\\@=12");
  quillsetjob::printJob(dir, keys, d);
  std::set<long> lines;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf"))
    if (w.page == 1 && (w.text.starts_with("Kept") || w.text.starts_with("Lead") || w.text == "end."))
      lines.insert(std::lround(w.y1 * 10));
  readPageOne(testsupport::readFile(dir / "job.log"), "COLUMN", lines, r);
}

}  // namespace

// One column, widows and orphans kept off: paragraphs of three lines, which
// may not part, after `lead` paragraphs of one line.  Where the first page
// has room for a line or two but not three, it stops short, and the log
// says so with the room and what the lines need (the page checker takes
// such a page as full); the room it gives is the page's: the lines the
// column holds less those printed on the page.
TEST(QuillsetPage, OneColumnPageLeftShortByLinesThatMayNotPartSaysSo) {
  int twoShort = 0;
  for (int lead = 0; lead < 3; ++lead) {
    SCOPED_TRACE("one-line paragraphs first: " + std::to_string(lead));
    KeptPrint r;
    ASSERT_NO_FATAL_FAILURE(printKeptParagraphs("page-onecol-kept-" + std::to_string(lead), lead, 0, r));
    if (r.holds - r.printed >= 1) {
      ASSERT_TRUE(r.said) << "page 1 stops " << r.holds - r.printed << " lines short and the log does not say why";
      EXPECT_GT(r.need, r.room);
      EXPECT_NEAR(r.need, 3 * r.bskip, 0.5) << "three lines";
      EXPECT_EQ(int(std::floor(r.room / r.bskip + 1e-6)), r.holds - r.printed) << "the room the log gives";
      twoShort += r.holds - r.printed == 2;
    } else {
      EXPECT_FALSE(r.said) << "page 1 is full and the log names it";
    }
  }
  EXPECT_EQ(twoShort, 1) << "of three first pages, one stops two lines short";
}

// One column, widows and orphans kept off: paragraphs of three lines, which
// may not part, with the page's first line set lower, so that where three
// lines filled the page to its foot they now miss it by half a point, less
// than the room kept under the column for a line's depth: the page stops
// short, and the log says so (a page never takes a line whose baseline
// passes the column's foot).
TEST(QuillsetPage, OneColumnPageShortByLinesMissingByAFractionSaysSo) {
  int missed = 0;
  for (int lead = 0; lead < 3; ++lead) {
    SCOPED_TRACE("one-line paragraphs first: " + std::to_string(lead));
    KeptPrint r;
    ASSERT_NO_FATAL_FAILURE(printKeptParagraphs("page-onecol-fraction-" + std::to_string(lead), lead, 3.5, r));
    if (r.holds - r.printed >= 1) {
      ASSERT_TRUE(r.said) << "page 1 stops " << r.holds - r.printed << " lines short and the log does not say why";
      EXPECT_GT(r.need, r.room);
      EXPECT_NEAR(r.need, 3 * r.bskip, 0.5) << "three lines";
      missed += r.need - r.room < 1.0;
    } else {
      EXPECT_FALSE(r.said) << "page 1 is full and the log names it";
    }
  }
  EXPECT_EQ(missed, 1) << "of three first pages, one stops short of lines that miss by a fraction";
}

namespace {

// One column, widows and orphans kept off: `lead` one-line paragraphs, a
// paragraph of two lines (which may not part), a line whose footnote runs
// a line and a half and which has a cross-reference, then one-line
// paragraphs, printed in `name`: whether page 1 prints notes, and what it
// holds (as a page without notes would).
struct NotedPrint : PageOne {
  bool notes = false, notedThere = false;
};
void printNotedLine(const std::string& name, int lead, NotedPrint& r) {
  const std::string filler = "and the people of the city went out to the gate to see what had come to pass there ";
  fs::path dir = testsupport::artefactDir("quillset", name);
  std::string book = "\\id XXB made-up\n\\h Noted\n\\c 1\n";
  int v = 0;
  for (int n = 0; n < lead; ++n) book += "\\p \\v " + std::to_string(++v) + " Lead" + std::to_string(n) + " alone.\n";
  std::string pair = "\\p \\v " + std::to_string(++v) + " Pair " + filler + filler;
  book += pair.substr(0, 120) + " end.\n";
  ++v;
  book += "\\p \\v " + std::to_string(v) + " Noted alone.\\f + \\fr 1:" + std::to_string(v) + " \\ft Foot " +
          (filler + filler).substr(0, 90) + "\\f*\\x - \\xo 1:" + std::to_string(v) + " \\xt Cross.\\x*\n";
  for (int n = 0; n < 40; ++n) book += "\\p \\v " + std::to_string(++v) + " Tail" + std::to_string(n) + " alone.\n";
  testsupport::writeFile(dir / "XXB.usfm", book);
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  quillsetjob::Directives d = quillsetjob::bookDirectives({"XXB.usfm"});
  d["%\\snippets"] = {"\\catcode`\\@=11",
                      "\\lmox@prepend\\lmox@ship{\\ifnum\\pageno=1 \\immediate\\write-1{TEXTBLOCK "
                      "\\the\\lmox@textheight\\space\\the\\topskip\\space\\the\\lmox@bodybskip}\\fi}",
                      "\\catcode`\\@=12"};
  quillsetjob::printJob(dir, keys, d);
  std::set<long> lines;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
    if (w.page != 1) continue;
    if (w.text.starts_with("Foot") || w.text.starts_with("Cross")) r.notes = true;
    if (w.text.starts_with("Noted")) r.notedThere = true;
    if (w.text.starts_with("Lead") || w.text.starts_with("Pair") || w.text.starts_with("Noted") ||
        w.text.starts_with("Tail") || w.text == "end.")
      lines.insert(std::lround(w.y1 * 10));
  }
  readPageOne(testsupport::readFile(dir / "job.log"), "TEXTBLOCK", lines, r);
}

}  // namespace

// One column, widows and orphans kept off: a paragraph of two lines, which
// may not part, then a line with a footnote and a cross-reference, whose
// notes take more room than the page's first reckoning of them left: the
// line goes on with its notes, and page 1, left without notes, has room for
// the paragraph that missed the room those notes took: it takes it (on one
// of the pages the paragraph would otherwise go on for nothing, four lines
// or more short).  A page without notes that still stops two lines or more
// short says so in the log, with the room it leaves.
TEST(QuillsetPage, OneColumnPageTakesTheLinesThatMissedTheRoomOfNotesThatWentOn) {
  int pairAhead = 0;
  for (int lead = 35; lead <= 38; ++lead) {
    SCOPED_TRACE("one-line paragraphs first: " + std::to_string(lead));
    NotedPrint r;
    ASSERT_NO_FATAL_FAILURE(printNotedLine("page-onecol-noted-" + std::to_string(lead), lead, r));
    if (r.notes) continue;
    EXPECT_FALSE(r.notedThere) << "the line with notes on page 1 without them";
    pairAhead += r.printed == lead + 2;
    if (r.holds - r.printed >= 2) {
      ASSERT_TRUE(r.said) << "page 1 stops " << r.holds - r.printed << " lines short and the log does not say why";
      EXPECT_GT(r.need, r.room);
      EXPECT_EQ(int(std::floor(r.room / r.bskip + 1e-6)), r.holds - r.printed) << "the room the log gives";
    }
  }
  EXPECT_GE(pairAhead, 2) << "pages 1 without notes that end with the paragraph of two lines";
}

// The same page where the line with notes misses the room above them by two
// points: its baseline passes the column's foot, but the line has no
// descenders, and its depth stands in the room kept under the column for
// the last line's depth: page 1 takes it with its notes, the log names no
// short page, and the text's last line stays more than a point above the
// note rule (the notes at the page's foot as on any page).
TEST(QuillsetPage, OneColumnLastLineTakesTheRoomKeptForItsDepth) {
  NotedPrint r;
  ASSERT_NO_FATAL_FAILURE(printNotedLine("page-onecol-noted-depth", 36, r));
  EXPECT_TRUE(r.notes && r.notedThere) << "page 1 holds the line with notes: " << r.notes << r.notedThere;
  EXPECT_FALSE(r.said) << "the log names page 1: room " << r.room << ", need " << r.need;
  // (at 144 dpi: the note rule, dark from the text block's left edge over a
  // fifth of its width, and the lowest ink of the text above it)
  fs::path pdf = testsupport::binaryDir() / "test-artefacts" / "quillset" / "page-onecol-noted-depth" / "job.pdf";
  auto g = render(pdf, 1);
  const int left = int(12 * mmToBp * 2) + 2, span = int(124 * mmToBp * 2 / 6);
  int rule = -1;
  for (int y = g.height - 1; y > g.height / 2 && rule < 0; --y) {
    int dark = 0;
    for (int x = left; x < left + span; ++x) dark += g.at(x, y) < 160;
    if (dark == span) rule = y;
  }
  ASSERT_GT(rule, 0) << "no note rule on page 1";
  while (g.at(left + 1, rule - 1) < 160) --rule;  // (its top row)
  int ink = -1;
  for (int y = rule - 1; y > rule - 40 && ink < 0; --y)
    for (int x = left; x < g.width - left && ink < 0; ++x)
      if (g.at(x, y) < 160) ink = y;
  ASSERT_GT(ink, 0);
  EXPECT_GE(rule - ink - 1, 2) << "the text's last line less than a point above the note rule";
}
