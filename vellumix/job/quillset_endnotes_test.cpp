// A print of the sample's Jonah with its footnotes as endnotes (the
// window's setting): the notes under their heading after the book's last
// verse, none at a page's foot, each with the caller it has in the text.
//
// Endnotes of a job of several books, read back with pdftotext -bbox: set
// after each book's last verse, or, with \notesEachBookfalse, all after the
// last book's, one book's notes after the other's; their callers start
// again with each book or run on through the work (\bookresetcallers).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "markweft/regex.h"
#include "support/mainhooks.h"
#include "support/pdftext.h"
#include "support/printjob.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/startup/startup.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// A made-up book of two chapters of nine verses; verse v of chapter c
// starts with the word "<x>v<c>x<v>" (x the book's letter) and every verse
// of an odd number holds a footnote whose text starts with "<x>note<n>",
// n counting the book's notes from 1.
struct Book {
  std::string code, file, letter, usfm;
  int notes = 0;
};
Book madeUpBook(const std::string& code, const std::string& file, const std::string& letter) {
  Book b{code, file, letter, "\\id " + code + " a made-up book\n\\h " + letter + "book\n\\mt1 " + letter + "book\n", 0};
  for (int c = 1; c <= 2; ++c) {
    b.usfm += "\\c " + std::to_string(c) + "\n\\p\n";
    for (int v = 1; v <= 9; ++v) {
      auto ref = std::to_string(c) + ":" + std::to_string(v);
      b.usfm += "\\v " + std::to_string(v) + " " + letter + "v" + std::to_string(c) + "x" + std::to_string(v) +
                " starts the verse, whose words run on for a line or two so that the column has text in it";
      if (v % 2 == 1)
        b.usfm += "\\f + \\fr " + ref + " \\ft " + letter + "note" + std::to_string(++b.notes) + " says a word.\\f*";
      b.usfm += " and ends.\n";
    }
  }
  return b;
}

TEST(QuillsetEndnotes, AtTheEndOfEachBookOrOfTheWork) {
  struct Case {
    std::string name;
    bool eachBook, resetCallers;
  };
  const Case cases[] = {
      {"each-book", true, true},
      {"work-reset", false, true},  // callers start again with each book
      {"work-run-on", false, false},
  };
  const std::vector<Book> books = {madeUpBook("JUD", "65JUDTST-Default.SFM", "j"),
                                   madeUpBook("2JN", "63_2JNTST-Default.SFM", "s"),
                                   madeUpBook("3JN", "64_3JNTST-Default.SFM", "t")};
  const std::string callers = "abcdefghijklmnopqrstuvwxyz";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = testsupport::artefactDir("quillset", "endnotes-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> files;
    for (const auto& b : books) {
      testsupport::writeFile(dir / b.file, b.usfm);
      files.push_back(b.file);
    }
    auto keys = quillsetjob::defaultKeys();
    keys["noterules/endnotemarkers"] = "\\NoteAtEnd{f}";
    keys["noterules/end"] =
        "\\def\\EndNoteRuleLeftIndent{\\hss}\n\\def\\EndNoteRuleRightIndent{\\hss}\n"
        "\\def\\EndNoteRuleThickness{0.8 pt}\n\\def\\EndNoteRuleWidth{0.50}\n"
        "\\def\\BelowEndNoteRuleSpace{4.0 pt}\n\\AboveEndNoteSpace=12.0 pt";
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList(files);
    d["%\\snippets"] = {std::string("\\notesEachBook") + (c.eachBook ? "true" : "false"),
                        std::string("\\bookresetcallers") + (c.resetCallers ? "true" : "false")};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    auto words = pdftext::pdfWords(dir / "job.pdf");
    ASSERT_FALSE(words.empty());

    // The words in reading order: by page, then by line across the page
    // (the notes span the columns; the text before them is checked only by
    // page and height, so the columns need no order here).  A raised caller
    // stands a little above its line's baseline.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
      return std::tuple(a.page, a.y1, a.x0) < std::tuple(b.page, b.y1, b.x0);
    });
    for (std::size_t i = 0, start = 0; i <= words.size(); ++i)
      if (i == words.size() || words[i].page != words[start].page || words[i].y1 > words[start].y1 + 5) {
        std::stable_sort(words.begin() + static_cast<std::ptrdiff_t>(start), words.begin() + static_cast<std::ptrdiff_t>(i),
                         [](const Word& a, const Word& b) { return a.x0 < b.x0; });
        start = i;
      }
    auto find = [&](const std::string& text) -> const Word* {
      for (const auto& w : words)
        if (w.text == text) return &w;
      return nullptr;
    };
    auto after = [](const Word& a, const Word& b) { return std::tuple(a.page, a.y0) > std::tuple(b.page, b.y1); };

    // Each note once, after the last verse of its book (or of the last
    // book), and before the next book's title when set with its book.
    std::vector<std::string> gotOrder, wantOrder, gotCallers, wantCallers;
    int counted = 0;
    for (std::size_t b = 0; b < books.size(); ++b) {
      SCOPED_TRACE(books[b].code);
      const Word* lastVerse = find(books[b].letter + "v2x9");
      const Word* lastOfWork = find(books.back().letter + "v2x9");
      const Word* nextTitle = b + 1 < books.size() ? find(books[b + 1].letter + "book") : nullptr;
      ASSERT_TRUE(lastVerse && lastOfWork);
      for (int n = 1; n <= books[b].notes; ++n) {
        auto word = books[b].letter + "note" + std::to_string(n);
        wantOrder.push_back(word);
        // (past the end of the list, from its start again)
        auto k = static_cast<std::size_t>((c.resetCallers ? 0 : counted) + n - 1) % callers.size();
        wantCallers.push_back(std::string(1, callers[k]));
        const Word* w = find(word);
        ASSERT_NE(w, nullptr) << word;
        EXPECT_TRUE(after(*w, c.eachBook ? *lastVerse : *lastOfWork)) << word << " after the last verse";
        if (c.eachBook && nextTitle) {
          EXPECT_TRUE(after(*nextTitle, *w)) << word << " before the next book";
        }
      }
      counted += books[b].notes;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].text.find("note") == std::string::npos) continue;
      gotOrder.push_back(words[i].text);
      // an entry: its caller, its reference, its text
      gotCallers.push_back(i >= 2 ? words[i - 2].text : "");
    }
    EXPECT_EQ(gotOrder, wantOrder) << "book after book, each in the order of the text";
    EXPECT_EQ(gotCallers, wantCallers);
  }
}

TEST(QuillsetEndnotes, APrintSetsFootnotesAsEndnotesUnderAHeading) {
  fs::path tmp = testsupport::sampleTree("quillset_endnotes");
  std::ostringstream out;
  vellumix::MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return vellumix::withPrintJob(vellumix::withOutput()); };
  vellumix::MainResult r = vellumix::main({"-P", "-p", (tmp / "projects").string(), "WEB", "-b", "JON"}, h);
  ASSERT_TRUE(r.view) << out.str();
  r.view->setConsole(out);
  r.view->set("c_includeFootnotes", true);
  r.view->set("r_fnpos", "endnotes");
  auto job = std::make_unique<vellumix::RunJob>(*r.view, testsupport::printSpec());
  job->nothreads = true;
  ::testing::internal::CaptureStderr();
  job->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(job->res, 0) << out.str();
  auto words = pdftext::pdfWords(tmp / "projects" / "WEB" / "local" / "vellumix" / "WEB_Default_JON_vlmx.pdf");
  ASSERT_FALSE(words.empty());

  auto at = [](const Word& w) { return std::tuple(w.page, w.y0); };
  const Word* heading = nullptr;
  const Word* lastVerse = nullptr;
  for (const auto& w : words) {
    if (w.text == "Notes") heading = &w;
    if (w.text.starts_with("animals?") || w.text.starts_with("mals?")) lastVerse = &w;  // (or broken "ani-mals?")
  }
  ASSERT_TRUE(heading && lastVerse);
  EXPECT_GT(at(*heading), at(*lastVerse)) << "the heading after the book's last verse";
  // The notes' entries: caller, reference, text, each after the heading;
  // the callers in the text are the small letters before it.
  static const markweft::Regex ref(R"(\d+:\d+)");
  std::vector<std::string> noteCallers, textCallers;
  std::vector<bool> notesText;
  const double line = lastVerse->y1 - lastVerse->y0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    const bool small = w.y1 - w.y0 < 0.8 * line && w.text.size() == 1 && std::isalpha(w.text[0]);
    if (at(w) > at(*heading)) {
      if (i > 0 && ref.fullmatch(w.text)) noteCallers.push_back(words[i - 1].text);
    } else if (small) {
      textCallers.push_back(w.text);
    }
    // (words of the notes alone)
    if (w.text == "translations." || w.text == "dead.") notesText.push_back(at(w) > at(*heading));
  }
  EXPECT_EQ(notesText, std::vector<bool>({true, true})) << "no note at a page's foot";
  EXPECT_EQ(noteCallers.size(), 5u);
  std::sort(noteCallers.begin(), noteCallers.end());
  std::sort(textCallers.begin(), textCallers.end());
  EXPECT_EQ(noteCallers, textCallers);
}

}  // namespace
