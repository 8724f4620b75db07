// Picture markers in books: the scan that turns every \fig marker of a
// book's raw USFM text into an anchored Picture.  Two marker forms:
//   USFM 2 (positional): \fig DESC|FILE|SIZE|LOC|COPY|CAPTION|REF\fig*
//   USFM 3 (attributes): \fig CAPTION|src="a.jpg" size="col"\fig*
//   (the caption may hold character markup with attributes of its own:
//   \fig The \w river|lemma="x"\w* at dawn|src="a.jpg"\fig*)
// A scripture book is cut at its chapter markers and each chapter into its
// opening (verse 0) and verses; peripheral books are one stretch.  A stretch
// is split into paragraphs at the paragraph markers; peripheral anchors
// count paragraphs ("FRT p002=4"), glossary anchors name the keyword entry
// before the picture ("GLO k.Aaron=2").
#include <algorithm>
#include <cctype>
#include <map>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/textdecode.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"

namespace fs = std::filesystem;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.piclist"); }

using markweft::Regex;

const Regex& paraRe() {
  static const Regex re(
      "\\\\(?:ms|mse|mt|mte|imt|imte|iex|ib|ie|im|io|ip|iq|is|sd|sp|sr|cl|cd|p|q|r|s)\\d?\\s");
  return re;
}

// Any character that does not start a picture marker or its end marker:
// keeps a positional picture from reaching back over an earlier marker.
#define NOFIG "(?:(?!\\\\fig[\\s*]).)"

const Regex& fig2Re() {
  static const Regex re("\\\\fig (" NOFIG "*?)\\|(" NOFIG "+?\\." NOFIG "{3,4})\\|(" NOFIG
                        "{3,4})\\|([^\\\\]*?)\\|([^\\\\]*?)\\|([^\\\\]*?)\\|([^\\\\]*?)\\\\fig\\*",
                        Regex::DotAll);
  return re;
}

// A marker's whole text up to its end marker; the caption may hold
// character markup, so the attributes are found in it afterwards.
const Regex& fig3Re() {
  static const Regex re("\\\\fig (" NOFIG "*?)\\\\fig\\*", Regex::DotAll);
  return re;
}

const Regex& attrRe() {
  static const Regex re("(?<!\\S)([a-z-]+)=\"([^\"\\\\]*)\"");
  return re;
}

const Regex& keywordRe() {
  static const Regex re("\\\\k ([^\\\\]*?)\\\\k\\*", Regex::DotAll);
  return re;
}

std::string threeDigits(long n) {
  std::string s = std::to_string(n);
  return s.size() < 3 ? std::string(3 - s.size(), '0') + s : s;
}

// A keyword as an anchor place: without its USFM 3 attributes (from "|")
// and without blanks (nor other white space, which would end the place in a
// picture list line).
std::string noBlanks(std::string_view s) {
  static const Regex space("\\s+");
  return space.sub(s.substr(0, s.find('|')), "");
}

// What the scan of one book keeps between stretches and paragraphs.
struct BookScan {
  std::string bk;
  ViewModel* parent;
  bool periph;
  bool glossary;
  const Piclist::PictureSink& sink;
  std::string keyword;  // the current glossary keyword place ("k.Aaron")
  long kwcount = 0;     // the paragraph count of the current keyword
  std::string_view whole;             // the book's text, for places of problems
  std::map<std::size_t, std::string> problems;  // by byte offset: "<line>:<column>: <what>"

  // Records damage at `at` (a position inside `whole`).
  void damaged(const char* at, const std::string& what) {
    std::size_t offset = static_cast<std::size_t>(at - whole.data());
    markweft::TextPlace p = markweft::placeOfByte(whole, offset);
    problems.emplace(offset, std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + what);
  }
};

// The pictures of one paragraph, each with the start of its marker.  A
// "\fig" that starts no picture marker is recorded as damage.
std::vector<std::pair<std::size_t, Picture>> picturesOf(std::string_view piece, BookScan& scan) {
  std::vector<std::pair<std::size_t, Picture>> res;
  std::vector<std::pair<std::size_t, std::size_t>> taken;  // spans of positional markers
  std::vector<std::pair<std::size_t, std::size_t>> found;  // spans of every marker read
  fig2Re().finditer(piece, [&](const markweft::Match& m) {
    found.emplace_back(m.bstart(), m.bend());
    taken.emplace_back(m.bstart(), m.bend());
    Picture pic;
    pic.set("caption", markweft::strip(m.group(6)));
    pic.set("alt", m.group(1));
    pic.set("src", m.group(2));
    pic.set("size", m.group(3));
    const std::pair<int, const char*> optional[] = {{4, "pgpos"}, {5, "copy"}, {6, "caption"}, {7, "ref"}};
    for (const auto& [g, name] : optional)
      if (!m.group(g).empty()) pic.set(name, m.group(g));
    pic._fixPicinfo();
    res.emplace_back(m.bstart(), std::move(pic));
    return true;
  });
  // USFM 3 markers outside the positional ones: the USFM 3 pattern would
  // also match a positional marker, but a paragraph may hold both forms.
  fig3Re().finditer(piece, [&](const markweft::Match& m) {
    for (const auto& [b, e] : taken)
      if (m.bstart() < e && b < m.bend()) return true;
    // The attributes follow the last "|" outside the caption's character
    // markup: \fig The \w river|lemma="x"\w* at dawn|src="a.jpg"\fig*
    std::string whole = m.group(1);
    std::vector<std::size_t> bars = topLevelBars(whole);
    if (bars.empty() || bars.back() + 1 == whole.size()) return true;
    found.emplace_back(m.bstart(), m.bend());
    Picture pic;
    pic.set("caption", markweft::strip(std::string_view(whole).substr(0, bars.back())));
    std::string attribs = whole.substr(bars.back() + 1);
    attrRe().finditer(attribs, [&](const markweft::Match& a) {
      if (a.group(2).find('=') != std::string::npos)
        MW_DEBUG(logger(), "Invalid Picture parameter: " + a.group(0) + " in " + m.group(0) + " of " + scan.bk);
      else
        pic.set(a.group(1), a.group(2));
      return true;
    });
    if (!pic.has("media")) {
      std::optional<std::string> loc = pic.getOpt("loc");
      pic.set("media", scan.parent ? scan.parent->picMedia(pic.get("src"), loc).use : std::string("paw"));
    }
    res.emplace_back(m.bstart(), std::move(pic));
    return true;
  });
  std::stable_sort(res.begin(), res.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t at = piece.find("\\fig"); at != std::string_view::npos; at = piece.find("\\fig", at + 1)) {
    if (at + 4 < piece.size() && piece[at + 4] == '*') continue;  // an end marker
    auto inside = [at](const auto& span) { return span.first <= at && at < span.second; };
    if (std::none_of(found.begin(), found.end(), inside))
      scan.damaged(piece.data() + at, "a \\fig marker that is not a picture (no \\fig* after it, or no file name)");
  }
  return res;
}

// The glossary place of a picture whose marker starts at `at` in `piece`.
std::string glossaryPlace(std::string_view piece, std::size_t at, long paracount, const BookScan& scan) {
  std::optional<std::string> nearest;
  keywordRe().finditer(piece.substr(0, at), [&](const markweft::Match& m) {
    nearest = m.group(1);
    return true;
  });
  if (nearest) return "k." + noBlanks(*nearest);
  long i = paracount - scan.kwcount;
  if (!scan.keyword.empty()) return i > 0 ? scan.keyword + "=" + std::to_string(i + 1) : scan.keyword;
  return std::string("p").append(threeDigits(i + 1));
}

// Scans one stretch; `place` is the scripture place ("3.16"), unused in
// peripheral books.
void scanStretch(std::string_view text, const std::string& place, BookScan& scan) {
  long paracount = 0;
  std::size_t start = 0;
  auto piece = [&](std::string_view part) {
    ++paracount;
    auto pics = picturesOf(part, scan);
    if (pics.empty()) {
      if (scan.glossary) {
        std::optional<std::string> kw;
        keywordRe().finditer(part, [&](const markweft::Match& m) {
          kw = m.group(1);
          return true;
        });
        if (kw) {
          scan.keyword = "k." + noBlanks(*kw);
          scan.kwcount = paracount;
        }
      }
      return;
    }
    long i = 0;
    for (auto& [at, pic] : pics) {
      ++i;
      std::string where;
      if (scan.glossary)
        where = glossaryPlace(part, at, paracount, scan);
      else if (scan.periph)
        where = std::string("p").append(threeDigits(i)).append(paracount > 1 ? std::string("=").append(std::to_string(paracount)) : "");
      else
        where = place;
      std::string anchor = scan.bk + " " + where;
      Picture out;
      out.set("anchor", anchor);
      out.set("caption", pic.get("caption"));
      out.set("srcref", anchor);
      for (const auto& [k, v] : pic.fields)
        if (k != "caption" && k != "anchor" && k != "srcref") out.set(k, v);
      if (scan.glossary) {
        if (!out.has("pgpos")) out.set("pgpos", std::string("p"));
        if (!out.has("scale")) out.set("scale", std::string("0.7"));
      }
      scan.sink(std::move(out));
    }
  };
  paraRe().finditer(text, [&](const markweft::Match& m) {
    piece(text.substr(start, m.bstart() - start));
    start = m.bend();
    return true;
  });
  piece(text.substr(start));
}

// A chapter: its opening (verse 0) up to the first verse, then each verse up
// to the next one.  A "\v" without a verse number is damage: it is recorded,
// and the text after it stays with the verse before it, so that no picture
// after it is lost.
void scanChapter(std::string_view text, const std::string& chapter, BookScan& scan) {
  static const Regex verseRe("\\\\v (\\d+[abc]?(?:[,-]\\d+[abc]?)?)\\s");
  struct Verse {
    std::size_t start, textStart;
    std::string number;
  };
  std::vector<Verse> verses;
  verseRe.finditer(text, [&](const markweft::Match& m) {
    verses.push_back({m.bstart(), m.bend(), m.group(1)});
    return true;
  });
  for (std::size_t at = text.find("\\v"); at != std::string_view::npos; at = text.find("\\v", at + 1)) {
    if (at + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[at + 2]))) continue;  // \va, \vp
    auto here = [at](const Verse& v) { return v.start == at; };
    if (std::none_of(verses.begin(), verses.end(), here)) scan.damaged(text.data() + at, "a \\v marker without a verse number");
  }
  // A chapter without any verse marker (the text before the first chapter)
  // is not scanned.
  if (text.find("\\v ") == std::string_view::npos) return;
  std::size_t openingEnd = verses.empty() ? text.size() : verses.front().start;
  scanStretch(text.substr(0, openingEnd), chapter + ".0", scan);
  for (std::size_t i = 0; i < verses.size(); ++i) {
    std::size_t end = i + 1 < verses.size() ? verses[i + 1].start : text.size();
    if (i + 1 < verses.size() && end > verses[i].textStart) --end;  // the blank before the next verse
    end = std::max(end, verses[i].textStart);
    scanStretch(text.substr(verses[i].textStart, end - verses[i].textStart), chapter + "." + verses[i].number, scan);
  }
}

}  // namespace

void Piclist::read_sfm(const std::string& bk, const fs::path& fpath, ViewModel* parent, bool sync,
                       const PictureSink& callback) {
  auto text = ownErrors([&] { return universalopen(fpath, false, encoding()); });
  if (!text) {
    MW_WARNING(logger(), "Could not decode " + fpath.string() + ": its pictures are not read");
    return;
  }
  read_sfm_text(bk, *text, parent, sync, callback);
}

void Piclist::read_sfm_text(const std::string& bk, std::string_view text, ViewModel* parent, bool sync,
                            const PictureSink& callback) {
  PictureSink sink = callback ? callback : PictureSink([this, sync](Picture pic) { add_picture(std::move(pic), "", sync); });
  const auto& periphs = nonScriptureBooks();
  bool periph = std::find(periphs.begin(), periphs.end(), bk) != periphs.end();
  BookScan scan{bk, parent, periph, bk == "GLO", sink, "", 0, text, {}};
  // Damage is said once for the book, after its pictures are read.
  struct Report {
    BookScan& scan;
    ~Report() {
      if (scan.problems.empty()) return;
      std::vector<std::string> said;
      for (const auto& [offset, problem] : scan.problems) said.push_back(problem);
      std::string msg = "Pictures of " + scan.bk + ": " + markweft::join(said, "; ");
      MW_WARNING(logger(), msg);
      if (ViewModel* parent = scan.parent) parent->onIdle([parent, msg] { parent->doError(msg); });
    }
  } report{scan};
  if (periph) {
    scanStretch(text, "", scan);
    return;
  }
  static const Regex chapterRe("\\\\c\\s+(\\d+)");
  std::string chapter = "0";
  std::size_t start = 0;
  chapterRe.finditer(text, [&](const markweft::Match& m) {
    scanChapter(text.substr(start, m.bstart() - start), chapter, scan);
    chapter = m.group(1);
    start = m.bend();
    return true;
  });
  scanChapter(text.substr(start), chapter, scan);
}

void Piclist::threadUsfms(ViewModel* parent, bool nosave) {
  inthread_ = true;
  try {
    if (model_)
      for (const auto& [bk, path] : model_->getAllBooks())
        if (markweft::isFile(path)) read_sfm(bk, path, parent);
    set_positions(2, true);
    if (!nosave && model_) model_->savePics();
  } catch (...) {
    inthread_ = false;
    throw;
  }
  inthread_ = false;
}

void Piclist::read_books(const std::vector<std::string>& bks,
                         const markweft::OrderedMap<std::string, fs::path>& allbooks, const ReadBooksOptions& opts) {
  if (!opts.sync) clear_bks(bks);
  std::vector<Picture> found;
  for (const auto& bk : bks) {
    const fs::path* path = allbooks.getptr(bk);
    if (!path || !markweft::isFile(*path)) continue;
    read_sfm(bk, *path, model_, false, [&found](Picture pic) { found.push_back(std::move(pic)); });
  }
  for (auto& pic : found) {
    if (opts.sync) {
      auto pics = get_pics();
      if (std::any_of(pics.begin(), pics.end(), [&](Picture* p) { return p->sync(pic); })) continue;
    }
    pic.set_position(opts.cols, opts.random);
    set(std::move(pic));
  }
}

}  // namespace vellumix
