// The text of a typeset PDF as poppler reads it (pdftotext -bbox): its
// words with their boxes, and its lines of text with how far their spaces
// are stretched, checked against the "Underfull \\hbox" warnings of the
// XeTeX log that made it.  For the tests of the macro package in
// data/quillset.
//
// Header only; include it in executables that link vellumix_core.  Every
// function may be called from any thread; none keeps state.
#pragma once

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "markweft/ustring.h"
#include "vellumix/services/runner.h"

namespace pdftext {

namespace fs = std::filesystem;

// The ASCII letters of a text, in lower case: what both the book and the
// PDF's text are compared by (punctuation, digits, callers of other
// characters and line-end hyphens drop out; the PDF's ligatures ff, fi, fl,
// ffi and ffl, U+FB00 to U+FB04, count as their letters).
inline std::string letters(const std::string& s) {
  static const char* const ligatures[] = {"ff", "fi", "fl", "ffi", "ffl"};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    auto third = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
    if (c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xAC && third >= 0x80 && third <= 0x84) {
      out += ligatures[third - 0x80];
      i += 2;
    } else if (std::isalpha(c) && c < 128) {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

// The words of the PDF's pages with their boxes, as pdftotext -bbox gives
// them: page from 1, box in bp from the page's top left, and the width of
// its page.
struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
  double pageWidth;
};
inline std::vector<Word> pdfWords(const fs::path& pdf) {
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  auto html = vellumix::checkoutput({"pdftotext", "-bbox", "-enc", "UTF-8", pdf.string(), "-"}, std::nullopt, o);
  std::vector<Word> words;
  int page = 0;
  double pageWidth = 0;
  auto attr = [](const std::string& line, const std::string& name) {
    auto at = line.find(name + "=\"");
    if (at == std::string::npos) return 0.0;
    double v = 0;
    auto start = line.data() + at + name.size() + 2;
    std::from_chars(start, line.data() + line.size(), v);
    return v;
  };
  std::size_t pos = 0;
  while (pos < html.size()) {
    auto nl = html.find('\n', pos);
    std::string line = html.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? html.size() : nl + 1;
    if (line.find("<page ") != std::string::npos) ++page, pageWidth = attr(line, "width");
    auto w = line.find("<word ");
    if (w == std::string::npos) continue;
    auto gt = line.find('>', w), end = line.find("</word>");
    if (gt == std::string::npos || end == std::string::npos) continue;
    words.push_back({page, attr(line, "xMin"), attr(line, "yMin"), attr(line, "xMax"), attr(line, "yMax"),
                     line.substr(gt + 1, end - gt - 1), pageWidth});
  }
  return words;
}

// The spaces of one size of text as XeTeX takes them from an OpenType
// font (\fontdimen2 space, 3 stretch, 7 extra space after a sentence), pt,
// and the height poppler gives its word boxes, bp.
struct TextSize {
  double boxHeight;
  double space, stretch, extra;
};

// TeX Gyre Pagella at size pt: its space is a quarter em, stretch half
// of that, extra space a third of it (as "\the\fontdimen" shows them).
inline TextSize pagella(double size) { return {1.0032 * size, size / 4, size / 8, size / 12}; }

// The code point a word ends with, before its closing quotes and brackets
// (characters that leave TeX's space factor as it was); 0 when it has none.
inline char32_t lastCounted(const std::string& word) {
  auto cps = markweft::toU32(word);
  for (auto c = cps.rbegin(); c != cps.rend(); ++c)
    if (*c != U'\u2019' && *c != U'\u201D' && *c != U')' && *c != U'\'' && *c != U']') return *c;
  return 0;
}

// plain TeX's space factor after a word (\nonfrenchspacing, which the package
// keeps): a space after a full stop stretches three times as far.
inline int spaceFactor(const std::string& word) {
  switch (char32_t c = lastCounted(word)) {
    case U'.': case U'?': case U'!': return 3000;
    case U':': return 2000;
    case U';': return 1500;
    case U',': return 1250;
    default: return c >= U'A' && c <= U'Z' ? 999 : 1000;
  }
}

// One line of text in one column (or one half of a note line that spans
// both): its words left to right and how far its spaces are stretched.
struct TextLine {
  int page;
  std::vector<std::string> words;
  double ratio;  // the glue set ratio: stretch used / stretchability
  std::string text() const {
    std::string s;
    for (auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
  }
};

// The lines of the PDF's text in the given sizes, each with the stretch of
// its inter-word spaces measured from the gaps between its word boxes.
// Every space of a line is stretched by the same ratio r: a gap is space +
// r * stretch, times the space factor over 1000 after punctuation (plus the
// extra space from 2000 on).  Only gaps between two words of the line's
// size count: a verse number or a note caller between them breaks the
// chain, a gap narrower than half a space is a change of font inside a
// word.  The line's ratio is the one most of its gaps agree on (within
// 0.03; on a tie the lowest), so a gap that holds something else (a
// \quad, the skip between two notes) does not decide it.
inline std::vector<TextLine> textLines(const fs::path& pdf, const std::vector<TextSize>& sizes) {
  constexpr double ptPerBp = 72.27 / 72;
  auto words = pdfWords(pdf);
  auto sizeOf = [&](const Word& w) {
    for (std::size_t i = 0; i < sizes.size(); ++i)
      if (std::abs(w.y1 - w.y0 - sizes[i].boxHeight) < 0.02) return int(i);
    return -1;
  };
  // (page, size, right half, bottom of the boxes in 0.1bp) -> the line's words
  std::map<std::tuple<int, int, bool, long>, std::vector<const Word*>> rows;
  for (auto& w : words)
    if (int s = sizeOf(w); s >= 0) rows[{w.page, s, w.x0 > w.pageWidth / 2, std::lround(w.y1 * 10)}].push_back(&w);
  std::map<int, std::vector<const Word*>> byPage;
  for (auto& w : words) byPage[w.page].push_back(&w);

  std::vector<TextLine> lines;
  for (auto& [key, own] : rows) {
    auto [page, s, right, bottom] = key;
    const TextSize& size = sizes[s];
    // Every word whose middle lies within the line's boxes, left to right.
    double top = own.front()->y0, foot = own.front()->y1;
    std::vector<const Word*> all;
    for (auto* w : byPage[page])
      if ((w->x0 > w->pageWidth / 2) == right && (w->y0 + w->y1) / 2 > top && (w->y0 + w->y1) / 2 < foot)
        all.push_back(w);
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->x0 < b->x0; });
    std::vector<double> ratios;
    for (std::size_t i = 1; i < all.size(); ++i) {
      if (sizeOf(*all[i - 1]) != s || sizeOf(*all[i]) != s) continue;
      double gap = (all[i]->x0 - all[i - 1]->x1) * ptPerBp;
      if (gap < size.space / 2) continue;
      int sf = spaceFactor(all[i - 1]->text);
      double natural = size.space + (sf >= 2000 ? size.extra : 0);
      ratios.push_back((gap - natural) / (size.stretch * sf / 1000));
    }
    if (ratios.empty()) continue;
    std::sort(ratios.begin(), ratios.end());
    double ratio = ratios.front();
    std::size_t most = 0;
    for (double r : ratios) {
      auto agree = std::count_if(ratios.begin(), ratios.end(), [&](double q) { return std::abs(q - r) <= 0.03; });
      if (std::size_t(agree) > most) most = agree, ratio = r;
    }
    TextLine line{page, {}, ratio};
    std::sort(own.begin(), own.end(), [](auto* a, auto* b) { return a->x0 < b->x0; });
    for (auto* w : own) line.words.push_back(w->text);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The texts of the log's "Underfull \hbox" warnings as their letters (the
// line's text follows the warning up to an empty line; font identifiers
// such as "\lmox@F@@000@655356" and boxes shown as "[]" dropped).
inline std::vector<std::string> underfullTexts(const std::string& log) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = log.find("Underfull \\hbox (badness", pos)) != std::string::npos) {
    auto start = log.find('\n', pos);
    auto end = start == std::string::npos ? std::string::npos : log.find("\n\n", start);
    std::string text = log.substr(start == std::string::npos ? log.size() : start,
                                  end == std::string::npos ? std::string::npos : end - start);
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\')
        while (i < text.size() && text[i] != ' ' && text[i] != '\n') ++i;
      else
        kept += text[i];
    }
    out.push_back(letters(kept));
    pos = end == std::string::npos ? log.size() : end;
  }
  return out;
}

// TeX's badness of a line whose spaces are stretched by the ratio r.
inline double badness(double r) { return std::min(10000.0, 100 * std::pow(std::max(r, 0.0), 3)); }

struct LooseLines {
  int lines = 0;                      // lines measured
  int loose = 0;                      // of them looser than the limit
  std::vector<std::string> unwarned;  // "p<page> <badness> <text>" of the loose lines the log does not name
};

// The lines of the PDF (in the given sizes) whose spaces are stretched
// beyond the badness hbadness, checked against the log's "Underfull
// \hbox" warnings: a loose line is warned about when a warning's text
// holds the letters of its first two words and, after them, of its last
// two (which survives hyphens, font switches and boxed verse numbers).
// The limit gets 0.05 more stretch ratio than the badness gives (0.06pt
// of a 10pt space) for the rounding of the word boxes.
inline LooseLines looseLinesWithoutWarning(const fs::path& pdf, const std::string& log, int hbadness,
                                    const std::vector<TextSize>& sizes) {
  double limit = std::cbrt(hbadness / 100.0) + 0.05;
  auto warnings = underfullTexts(log);
  LooseLines out;
  for (auto& line : textLines(pdf, sizes)) {
    ++out.lines;
    if (line.ratio <= limit) continue;
    ++out.loose;
    auto& w = line.words;
    auto head = letters(w[0] + (w.size() > 1 ? w[1] : ""));
    auto tail = letters((w.size() > 2 ? w[w.size() - 2] : "") + w.back());
    bool warned = std::any_of(warnings.begin(), warnings.end(), [&](const std::string& t) {
      auto at = t.find(head);
      return at != std::string::npos && t.find(tail, at) != std::string::npos;
    });
    if (!warned)
      out.unwarned.push_back("p" + std::to_string(line.page) + " " + std::to_string(std::lround(badness(line.ratio))) +
                             " " + line.text());
  }
  return out;
}

}  // namespace pdftext
