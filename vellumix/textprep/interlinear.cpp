/*
 * Reads the host's lexicon and a book's interlinear file, and wraps the glossed words of a parsed
 * book in "char" elements that carry the gloss. The constructor maps lexeme and sense to a gloss
 * for one language. The conversion then walks the interlinear file as start and end events,
 * gathers offsets and glosses verse by verse, and hands each approved verse to the glosser, which
 * edits the book's tree in place. Verses without approved data go to the list of fails, approved
 * ones whose chapter the book lacks to the list of those not applied; both lists grow from call to
 * call.
 */
#include "vellumix/textprep/interlinear.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/usxwalk.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace fs = std::filesystem;
using markweft::ElementPtr;
using markweft::ParentElement;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.interlinear"); }

// Calls `fn(element, true)` on each element's start and `fn(element, false)`
// on its end, in document order.
void walkEvents(const ParentElement& e, const std::function<void(const ParentElement&, bool)>& fn) {
  fn(e, true);
  for (const auto& c : e.children()) walkEvents(*c, fn);
  fn(e, false);
}

ElementPtr readXml(const fs::path& path, markweft::DecodeErrorMode mode) {
  std::string text = ownErrors([&] { return markweft::decodeUtf8(markweft::readFileBytes(path.string()), mode); });
  markweft::XmlParseOptions opts;
  opts.srcname = path.string();
  return ownErrors([&] { return markweft::parseXmlText(text, opts); });
}

// A name that stays one file name when put into a path.
bool plainName(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find_first_of("/\\") == std::string_view::npos;
}

// A missing attribute and one that is no number both give 0.
long toLong(const std::optional<std::string>& s) {
  auto v = s ? markweft::parseInt(*s) : std::nullopt;
  return v ? static_cast<long>(*v) : 0;
}

// One glossed stretch of a verse: offset and length in code points.
struct Lexeme {
  long index = 0;
  long length = 0;
  std::string gloss;
  // Orders by position, then length, so glossText can pass through a text once from left to right.
  // The tuple refers to this object's fields and must not outlive it.
  auto key() const { return std::tie(index, length, gloss); }
};

// A verse number as a list of (number, letters) over its "-" parts, for
// comparing verse numbers.
std::vector<std::pair<long, std::string>> verseKey(std::string_view v) {
  std::vector<std::pair<long, std::string>> out;
  for (const auto& part : markweft::split(v, "-")) {
    // "3a-4" gives (3, "a") and (4, ""). Numbers compare as numbers, so "10" comes after "9". A
    // part without a leading number counts as 0 and keeps its whole text.
    std::size_t used = 0;
    auto n = markweft::leadingInt(part, &used);
    out.emplace_back(n ? static_cast<long>(*n) : 0L, part.substr(n ? used : 0));
  }
  return out;
}

// The verses a reference's verse text names: each number of a list
// ("1,3"), every number of a range ("2-4"); a verse with letters counts
// by its number ("3a").  A single verse also names verse 0, the chapter's
// opening, so that a chapter none of whose single verses is approved asks
// for its opening too.
std::vector<int> verseList(const std::string& text) {
  std::vector<int> out;
  if (text.find_first_of(",-") == std::string::npos) {
    // "5" gives 5 and 0; a text without a number, or with one above the maximum, gives nothing.
    if (auto v = markweft::leadingInt(markweft::strip(text)); v && *v >= 0 && *v <= markweft::maxRefNumber)
      out = {static_cast<int>(*v), 0};
    return out;
  }
  for (const auto& item : markweft::split(text, ",")) {
    auto ends = markweft::split(markweft::strip(item), "-");
    auto first = markweft::leadingInt(ends.front());
    if (!first) continue;
    // A range that runs backwards keeps its first verse only: "4-2" gives 4.
    long long last = *first;
    if (ends.size() > 1)
      if (auto l = markweft::leadingInt(ends.back()); l && *l >= *first) last = *l;
    // Keeps a huge end number from producing a huge list.
    last = std::min<long long>(last, markweft::maxRefNumber);
    for (long long v = *first; v <= last; ++v) out.push_back(static_cast<int>(v));
  }
  return out;
}

// Puts the glosses of one approved verse into a parsed book.
class VerseGlosser {
 public:
  VerseGlosser(Usfm& doc, const std::vector<long>& lengths, const InterlinearOptions& opts)
      : doc_(doc), lengths_(lengths), opts_(opts) {}

  // False when the book lacks the chapter: its index would lead to the
  // chapter before, whose verses of the same numbers are not these.
  bool apply(int chapter, const std::string& verse, std::vector<Lexeme> lexemes) {
    if (!doc_.hasChapter(chapter)) return false;
    std::stable_sort(lexemes.begin(), lexemes.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    lexemes_ = std::move(lexemes);
    const bool intro = verse == "0";
    markweft::WalkOptions wo;
    // The opening of chapter 1 takes in what stands before the chapter, so that walk begins at the
    // book's first element; the others begin at their chapter's entry.
    wo.parindex = chapter == 1 && intro ? 0 : doc_.chapters[chapter];
    const auto& root = doc_.getroot();
    // Has to be read before the options are moved into the walk. The walk begins at this element,
    // so the chapter test below must not take it for the next chapter.
    const ElementPtr startEl = (*root)[static_cast<std::size_t>(*wo.parindex)];
    bool started = intro;
    base_.reset();
    for (auto& v : markweft::iterusx(root, std::move(wo))) {
      const auto& e = v.el;
      if (v.isin) {
        if (e->tag == "verse" && e->has("number")) {
          const std::string n = e->get("number", "");
          // An opening ends at the first verse number, a verse at the first greater one. The start
          // needs equal text, so "2-4" is found only where the book also writes "2-4".
          if (started && (intro || verseKey(n) > verseKey(verse))) break;
          if (!started && n == verse) started = true;
        } else if (e->tag == "chapter" && e->has("number") && e != startEl && !intro) {
          // Openings are exempt from this test, because the walk for chapter 1 passes the chapter
          // element before its first verse.
          break;
        }
        if (!started) continue;
        // The origin for offsets is the first element with a position once the verse has started.
        // The verse element itself qualifies, as the start was noted just above.
        if (!base_ && e->pos) base_ = markweft::Pos(e->pos->l, e->pos->c);
        if (e->text && !e->text->empty() && e->textpos) glossText(e, false);
      } else if (started && e->tail && !e->tail->empty() && e->tailpos) {
        glossText(e, true);
      }
    }
    // Also true when the chapter has no such verse; the book is then unchanged.
    return true;
  }

 private:
  // The code-point offset of a text from the verse start.
  long offsetOf(const markweft::Pos& p) const {
    long off = 0;
    for (long l = base_->l; l < p.l && l >= 0 && static_cast<std::size_t>(l) < lengths_.size(); ++l)
      off += lengths_[static_cast<std::size_t>(l)];
    return off - base_->c + p.c + 1;
  }

  // Splits the element's text (or tail) at the lexemes that fall inside it.
  void glossText(const ElementPtr& e, bool tail) {
    if (!base_) return;
    // A copy, because the element's own text or tail is overwritten below.
    const std::string text = tail ? *e->tail : *e->text;
    const long off = offsetOf(tail ? *e->tailpos : *e->textpos);
    const long end = off + static_cast<long>(markweft::cpLength(text));
    // Spans cut from a tail become siblings of the element and need its parent; those cut from a
    // text become its first children.
    const ElementPtr holder = tail ? e->getparent() : e;
    if (!holder) return;
    std::optional<std::string> lead;
    std::vector<ElementPtr> spans;
    long done = off;  // where the previous stretch ended
    for (const auto& lx : lexemes_) {
      // Passes over lexemes that begin outside this text or inside the stretch wrapped before, as
      // spans cannot overlap.
      if (lx.index < off || lx.index >= end || lx.index < done) continue;
      std::string before = markweft::cpSlice(text, done - off, lx.index - off);
      if (spans.empty()) lead = std::move(before);
      else spans.back()->tail = std::move(before);
      // A lexeme that runs past this text is cut at its end. For "In the beginning" at offset 5, a
      // lexeme at 8 of length 3 leaves "In " as the lead, wraps "the" and leaves " beginning" as
      // the last tail.
      const long stop = std::min(lx.index + lx.length, end);
      auto span = holder->makeelement("char", {{"style", opts_.mrk}, {"gloss", lx.gloss}});
      span->text = markweft::cpSlice(text, lx.index - off, stop - off);
      spans.push_back(span);
      done = stop;
    }
    if (spans.empty()) return;
    std::string rest = markweft::cpSlice(text, done - off);
    if (!rest.empty()) spans.back()->tail = std::move(rest);
    auto& own = tail ? e->tail : e->text;
    own = lead && !lead->empty() ? lead : std::nullopt;
    if (tail) {
      // The spans go in right behind the element, each with the plain text up to the next as its
      // tail, so the wording reads as before.
      long at = static_cast<long>(holder->index(*e)) + 1;
      for (const auto& s : spans) holder->insert(at++, s);
    } else {
      long at = 0;
      for (const auto& s : spans) e->insert(at++, s);
    }
    MW_LOG(logger(), markweft::loglevel::TRACE6, "glossed " + text);
  }

  // The glosser only refers to the book, the lengths and the options; all three must outlive it.
  Usfm& doc_;
  const std::vector<long>& lengths_;
  const InterlinearOptions& opts_;
  std::vector<Lexeme> lexemes_;
  std::optional<markweft::Pos> base_;
};

}  // namespace

Interlinear::Interlinear(std::string l, fs::path dir) : lang(std::move(l)), prjdir(std::move(dir)) {
  const fs::path path = prjdir / "Lexicon.xml";
  if (!markweft::isFile(path)) return;
  auto root = readXml(path, markweft::DecodeErrorMode::Replace);
  std::string key, sense;
  walkEvents(*root, [&](const ParentElement& e, bool start) {
    if (start && e.tag == "item") {
      // Cleared for each item, so a gloss is not filed under the lexeme or sense of the item
      // before.
      key.clear();
      sense.clear();
    } else if (start && e.tag == "Lexeme") {
      // Type "Word" and form "abide" make "Word:abide", the shape in which convertBk looks up a
      // lexeme's Id.
      key = e.get("Type", "") + ":" + e.get("Form", "");
    } else if (start && e.tag == "Sense") {
      sense = e.get("Id", "");
    } else if (!start && e.tag == "Gloss" && e.get("Language") == lang) {
      lexicon[key][sense] = e.text.value_or("");
    }
  });
}

std::optional<fs::path> Interlinear::bookFile(const std::string& bkid) const {
  if (!plainName(lang) || !plainName(bkid)) return std::nullopt;
  return prjdir / ("Interlinear_" + lang) / ("Interlinear_" + lang + "_" + bkid + ".xml");
}

void Interlinear::convertBk(const std::string& bkid, Usfm& doc, const InterlinearOptions& opts) {
  auto path = bookFile(bkid);
  if (!path) {
    MW_WARNING(logger(), "No interlinear file for language '" + lang + "' and book '" + bkid + "'");
    return;
  }
  if (!markweft::isFile(*path)) return;
  doc.addorncv();
  static const std::vector<long> noLengths;
  const std::vector<long>& lengths = doc.parser ? doc.parser->lengths() : noLengths;
  auto root = readXml(*path, markweft::DecodeErrorMode::Ignore);
  // "1CO 2:4-5" gives chapter 2 and verse text "4-5". The book part must be there but is not
  // compared with the book asked for.
  static const markweft::Regex refre(R"(^(\d?\D+?)\s+(\d+):(\S+)\s*$)");

  VerseGlosser glosser(doc, lengths, opts);
  // State carried between events: a Range holds for the lexemes after it until the next Range, a
  // reference until the next "string" element.
  std::pair<long, long> range{0, 0};
  std::vector<Lexeme> lexemes;
  int chapter = 0;
  std::string verse;
  std::vector<int> verses;
  std::set<std::pair<int, int>> done, notdone;
  const ParentElement* skipping = nullptr;  // the Punctuation element passed over

  walkEvents(*root, [&](const ParentElement& e, bool start) {
    if (start) {
      if (skipping) return;
      if (e.tag == "Range") {
        range = {toLong(e.get("Index")), toLong(e.get("Length"))};
      } else if (e.tag == "Lexeme" && e.get("Id", "").starts_with("Word:")) {
        // A word that the lexicon lacks still becomes a lexeme, with an empty gloss.
        std::string gloss;
        if (auto lx = lexicon.find(e.get("Id", "")); lx != lexicon.end())
          if (auto g = lx->second.find(e.get("GlossId", "")); g != lx->second.end()) gloss = g->second;
        lexemes.push_back({range.first, range.second, gloss});
      } else if (e.tag == "AfterText") {
        lexemes.push_back({range.first, range.second, e.text.value_or("")});
      } else if (e.tag == "Punctuation" && !opts.keep_punct) {
        // Start events are ignored until this same element ends, so nothing inside it adds a
        // lexeme.
        skipping = &e;
      }
      return;
    }
    if (&e == skipping) {
      skipping = nullptr;
    } else if (e.tag == "string") {
      const std::string text = e.text.value_or("");
      auto m = refre.search(text);
      // Ends the whole conversion. Verses glossed so far stay changed in the book, and the loop
      // that reports fails is not reached.
      if (!m) throw SyntaxError("Bad Reference " + text);
      // The cap makes the number fit an int before the cast.
      chapter = static_cast<int>(std::min<long long>(markweft::parseAsciiInt(m->group(2)).value_or(0), 1 << 20));
      verse = m->group(3);
      verses = verseList(verse);
      // Drops the lexemes gathered so far, so a reference has to stand before its own lexemes in
      // the file.
      lexemes.clear();
    } else if (e.tag == "VerseData") {
      const bool approved = !e.get("Hash", "").empty();
      // A verse that could not be placed still counts as done below, since its glosses were
      // approved.
      if (approved && !glosser.apply(chapter, verse, lexemes)) notPlaced(bkid, chapter, verse);
      for (int v : verses) (approved ? done : notdone).insert({chapter, v});
    }
  });

  // One approved entry makes a verse done, whatever its other entries say. With 1:3 approved and
  // 1:4 not, 1:0 is in both sets and only 1:4 is reported.
  for (const auto& cv : notdone) {
    if (done.contains(cv)) continue;
    auto r = std::make_shared<markweft::Ref>();
    r->book = bkid;
    r->chapter = cv.first;
    r->verse = cv.second;
    fails.push_back(std::move(r));
  }
}

void Interlinear::notPlaced(const std::string& bkid, int chapter, const std::string& verse) {
  const std::string ref = bkid + " " + std::to_string(chapter) + ":" + verse;
  MW_WARNING(logger(), "Interlinear glosses of " + ref + " not applied: the book has no chapter " +
                           std::to_string(chapter));
  notApplied.push_back(ref);
}

}  // namespace vellumix
