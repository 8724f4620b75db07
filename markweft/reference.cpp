// Single references: reading, writing, order, ends and verse arithmetic, and
// the process-wide default versification.
//
// The default versification moves from empty to loading to loaded.  Loading
// it reads org.vrs, which parses references, which ask for verse counts: the
// thread that loads sees the loading state (counts of 200) instead of
// waiting for itself; other threads wait until the load is over.
#include "markweft/reference.h"

#include <charconv>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <tuple>

#include "markweft/datadir.h"
#include "markweft/errors.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/versification.h"

namespace markweft {

namespace {

// ---- the text forms ----

// A number: digits or "end".  Words, characters and marker indexes take
// several digits too, so that whatever the writer writes reads back.
#define MW_NUM "(?:[0-9]++|end)"
// One marker step such as "!p[2]!3+1": a name, an optional index, then an optional word and
// character inside that marker. The name and the index digits match possessively, so the engine
// never gives back part of a name to make a later piece fit.
#define MW_STEP "![A-Za-z][A-Za-z0-9_]*+(?:\\[[0-9]++\\])?(?:!" MW_NUM "(?:\\+" MW_NUM ")?\\+?)?"
// The lookahead after the chapter refuses a number with a letter right behind it. Since the digits
// are possessive, "12a" cannot match as 1 or 12 here and is left to the verse-with-subverse branch
// of the relative form. A left-to-right or right-to-left mark may stand before the verse
// separator.
#define MW_CHAPTERPART                                                                  \
  "(?P<c>" MW_NUM ")(?![A-Za-z])"                                                       \
  "(?:[\\x{200E}\\x{200F}]?[:.](?P<v>" MW_NUM ")(?P<sv>[a-z]?))?"                       \
  "(?:!(?P<w>" MW_NUM ")(?:\\+(?P<ch>" MW_NUM ")\\+?)?|(?P<m1>" MW_STEP "))?"           \
  "(?P<mr>(?:" MW_STEP ")*+)"
#define MW_PREFIX "\\s*(?P<pfx>(?:[A-Za-z0-9_-]+\\+)*)"
// A leading digit is allowed but a letter must follow, so "1SA" can be a book and a bare number
// cannot.
#define MW_BOOK "(?P<bk>[0-9]?[A-Za-z][A-Za-z0-9_]*+)"

// Here the chapter is required: a book code alone does not match, and parseAt() then tries the
// relative form.
const Regex& strictBookForm() {
  static const Regex re("(?i)" MW_PREFIX MW_BOOK "\\s+" MW_CHAPTERPART, Regex::LateJit);
  return re;
}
// The chapter part is optional here, so a lone word reads as a book. The lookahead keeps "end" out
// of that: without it "end" would be taken for a book code instead of reaching the relative form,
// where it is the number -1.
const Regex& laxBookForm() {
  static const Regex re("(?i)" MW_PREFIX "(?!end)" MW_BOOK "(?:\\s+" MW_CHAPTERPART ")?", Regex::LateJit);
  return re;
}
// The branches are tried in order: chapter with optional verse, verse with subverse letter ("7a"),
// word ("!3+1"), character ("+2"). The closing lookahead demands a separator, white space or the
// end of the text, so a number glued to other text is not half accepted.
const Regex& relativeForm() {
  static const Regex re(
      "\\s*(?:" MW_CHAPTERPART
      "|(?P<bv>" MW_NUM ")(?P<bsv>[a-z])(?:!(?P<bw>" MW_NUM ")(?:\\+(?P<bch>" MW_NUM
      ")\\+?)?|(?P<bm1>" MW_STEP "))?(?P<bmr>(?:" MW_STEP ")*+)"
      "|!(?P<cw>" MW_NUM ")(?:\\+(?P<cch>" MW_NUM "))?(?:" MW_STEP ")*+"
      "|\\+(?P<dch>" MW_NUM ")\\+?(?:" MW_STEP ")*+"
      ")(?=[-;,\\s]|\\z)",
      Regex::LateJit);
  return re;
}

// A name the pattern does not define gives no value, just as an unmatched group does. parseAt()
// relies on this: it asks for "bv" or "cw" even when a book form matched, which has no such
// groups.
std::optional<std::string> group(const Match& m, const Regex& re, std::string_view name) {
  auto idx = re.groupIndex(name);
  if (!idx) return std::nullopt;
  return m.groupOpt(*idx);
}

// "end" (any case) is -1; digits are the number.  `rest` names the text for
// the error when the number does not fit (above maxRefNumber: verse
// arithmetic adds to these numbers).
std::optional<int> number(const std::optional<std::string>& s, std::string_view rest) {
  if (!s || s->empty()) return std::nullopt;
  // The view points into the caller's string and is only narrowed, so stray plus signs at either
  // end are dropped without a copy.
  std::string_view t = *s;
  while (!t.empty() && t.front() == '+') t.remove_prefix(1);
  while (!t.empty() && t.back() == '+') t.remove_suffix(1);
  if (lowerAscii(t) == "end") return -1;
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Three failures end in the same error: a value too large for int, text left over after the
  // digits, and a number above the limit.
  if (ec != std::errc() || p != t.data() + t.size() || v > maxRefNumber)
    throw ParseError("Cannot parse reference '" + std::string(rest) + "'");
  return v;
}

std::string numText(int v) { return v == -1 ? "end" : std::to_string(v); }

// Splits a marker path ("!p[2]!3+1!q") into its steps.
std::vector<MarkerRef> splitMarkers(const std::string& path, std::string_view rest) {
  static const Regex stepRe("([a-z][a-z0-9_]*)(?:\\[([0-9]+)\\])?");
  static const Regex wordRe("([0-9]+|end)(?:\\+([0-9]+|end))?\\+?");
  std::vector<MarkerRef> out;
  // For "!p[2]!3+1!q" the pieces are an empty one before the first "!", then "p[2]", "3+1" and
  // "q". The result is two steps: p with index 2, word 3 and character 1, then q. A word piece
  // changes the step before it, so one with no step before it is an error.
  for (const auto& piece : split(path, "!")) {
    if (piece.empty()) continue;
    if (auto m = stepRe.fullmatch(piece)) {
      out.push_back({m->group(1), number(m->groupOpt(2), rest), std::nullopt, std::nullopt});
    } else if (auto w = wordRe.fullmatch(piece); w && !out.empty()) {
      out.back().word = number(w->groupOpt(1), rest);
      out.back().char_ = number(w->groupOpt(2), rest);
    } else {
      throw ParseError("Badly formed marker reference " + piece + " in " + path);
    }
  }
  return out;
}

// Stands in for a missing context, so that assignFrom() and str() can compare and copy fields
// without testing for null. It is shared and must stay empty.
const Ref& emptyRef() {
  static const Ref r;
  return r;
}

// ---- the default versification ----

struct DefaultVersification {
  enum class State { Empty, Loading, Loaded };
  std::mutex m;
  std::condition_variable cv;
  State state = State::Empty;
  // Meaningful only while the state is Loading. It is not cleared afterwards, so it must be read
  // together with the state and under the mutex.
  std::thread::id loader;
  VrsPtr vrs;
};

DefaultVersification& defaultVrs() {
  static DefaultVersification d;
  return d;
}

// The default versification, loading it when `reload` or when it is not
// loaded yet.  On the loading thread itself it gives no value and sets
// *loading.
VrsPtr acquireDefault(bool reload, const std::optional<std::string>& file, bool* loading) {
  auto& d = defaultVrs();
  std::unique_lock lk(d.m);
  // Every pass judges the state afresh. A waiter that wakes may find the load done, failed, or
  // begun again by another thread, and one that asked for a reload goes on to load again itself.
  for (;;) {
    if (d.state == DefaultVersification::State::Loading) {
      if (d.loader == std::this_thread::get_id()) {
        // Waiting here would block forever, since this thread is the one that must finish the
        // load.
        if (loading) *loading = true;
        return nullptr;
      }
      d.cv.wait(lk);
      continue;
    }
    if (d.state == DefaultVersification::State::Loaded && !reload) return d.vrs;
    d.state = DefaultVersification::State::Loading;
    d.loader = std::this_thread::get_id();
    // The mutex must be free during the load: parsing the file can come back into this function on
    // the same thread, and std::mutex cannot be locked twice by one thread. The Loading state, not
    // the lock, keeps other threads from starting a second load.
    lk.unlock();
    VrsPtr v;
    try {
      v = cached_versification(file ? *file : dataPath("markweft/org.vrs").string());
    } catch (...) {
      // A failed load must leave the Loading state and wake the waiters, or they would sleep for
      // good. A versification from an earlier load is still in place, so a failed reload falls
      // back to it.
      lk.lock();
      d.state = d.vrs ? DefaultVersification::State::Loaded : DefaultVersification::State::Empty;
      d.cv.notify_all();
      throw;
    }
    lk.lock();
    d.vrs = v;
    // A load that gives no value without throwing counts as Empty, so the next caller tries again.
    d.state = v ? DefaultVersification::State::Loaded : DefaultVersification::State::Empty;
    d.cv.notify_all();
    return v;
  }
}

template <class T>
void hashCombine(std::size_t& seed, const T& v) {
  // The running seed enters through its own shifts, so the order of the values matters: chapter 3
  // with verse 4 is not mixed like chapter 4 with verse 3.
  seed ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void hashOpt(std::size_t& seed, const std::optional<T>& v) {
  // An absent field is mixed in as a constant instead of being skipped. Otherwise a lone 3 would
  // hash the same whether it was the chapter or the verse.
  if (v) hashCombine(seed, *v);
  else hashCombine(seed, 0x5bd1e995u);
}

std::string optText(const std::optional<std::string>& s) { return s ? *s : "None"; }
std::string optText(const std::optional<int>& s) { return s ? std::to_string(*s) : "None"; }

}  // namespace

// ---- construction ----

Ref::Ref(std::string_view text, const ParseOptions& opts) {
  // The text goes through the list parser, so the input may come out as a range. That is refused,
  // because only a single reference can be copied into this object.
  ItemPtr item = make(text, opts);
  if (item->isRange()) throw InvalidValueError("Reference '" + std::string(text) + "' is a range");
  *this = static_cast<const Ref&>(*item);
}

Ref::Ref(const RefFields& f, VrsPtr vrs) : versification(std::move(vrs)) { assignFrom(f, nullptr); }

Ref::Ref(const RefItem& context, const RefFields& f) { assignFrom(f, &context); }

std::pair<int, std::optional<std::string>> Ref::splitVerse(std::string_view text) {
  // "12b" gives 12 and "b"; "12" gives 12 and no subverse. Digits must come first, and a number
  // too large for int is reported as a badly structured verse.
  static const Regex re("([0-9]+)(\\S*)");
  auto m = re.fullmatch(text);
  if (!m) throw ParseError("Badly structured verse: " + std::string(text));
  int v = 0;
  auto g = m->group(1);
  auto [p, ec] = std::from_chars(g.data(), g.data() + g.size(), v);
  if (ec != std::errc()) throw ParseError("Badly structured verse: " + std::string(text));
  std::string rest = m->group(2);
  return {v, rest.empty() ? std::nullopt : std::optional<std::string>(rest)};
}

void Ref::assignFrom(const RefFields& f0, const RefItem* context) {
  // Works on a copy because versetext is unpacked into it. The verse number from versetext
  // replaces a given verse, while a subverse given on its own wins over the one in the text.
  RefFields f = f0;
  if (f.versetext) {
    auto [v, sv] = splitVerse(*f.versetext);
    f.verse = v;
    if (!f.subverse) f.subverse = sv;
  }
  // The order runs from the widest field to the deepest and must match the positions tested in the
  // assignments below.
  const bool given[8] = {f.product.has_value(), f.book.has_value(), f.chapter.has_value(),
                         f.verse.has_value(),   f.subverse.has_value(), f.word.has_value(),
                         f.char_.has_value(),   !f.mrkrs.empty()};
  int firstGiven = 8;
  if (context) {
    for (int i = 0; i < 8; ++i)
      if (given[i]) {
        firstGiven = i;
        break;
      }
  } else {
    firstGiven = 0;
  }
  // Fields above the first given one come from the context, and that field and all deeper ones
  // come from f, even when empty. With context GEN 1:3!2 and only verse 5 given, firstGiven is 3:
  // book and chapter are inherited, and the old word is dropped, giving GEN 1:5. If nothing is
  // given, all eight fields are the context's. A range as context counts by its last end.
  const Ref& c = context ? context->last() : emptyRef();
  product = firstGiven > 0 ? c.product : f.product;
  book = firstGiven > 1 ? c.book : f.book;
  chapter = firstGiven > 2 ? c.chapter : f.chapter;
  verse = firstGiven > 3 ? c.verse : f.verse;
  subverse = firstGiven > 4 ? c.subverse : f.subverse;
  word = firstGiven > 5 ? c.word : f.word;
  char_ = firstGiven > 6 ? c.char_ : f.char_;
  mrkrs = firstGiven > 7 ? c.mrkrs : f.mrkrs;
}

ItemPtr Ref::make(std::string_view text, const ParseOptions& opts) {
  RefList list(text, opts);
  // Simplifying comes before the count, so that pieces which can be joined are not mistaken for
  // separate references. Exactly one item must be left, and it may still be a range.
  list.simplify({.bookranges = opts.bookranges});
  if (list.empty()) throw ParseError("Empty reference: '" + std::string(text) + "'");
  if (list.size() > 1) throw ParseError("Non contiguous ranges in reference: '" + std::string(text) + "'");
  return list[0];
}

RefPtr Ref::makeAt(std::string_view text, std::size_t start, const ParseOptions& opts, bool fullmatch) {
  // The factory lets a caller obtain a derived class. The environment has to be set before
  // parseAt() runs, because parsebook() consults it for the book name.
  RefPtr r = opts.factory ? opts.factory() : std::make_shared<Ref>();
  if (opts.env) r->env = opts.env;
  if (opts.versification) r->versification = opts.versification;
  // Callers count in code points while the matcher works in bytes; the two differ as soon as the
  // text holds a character outside ASCII.
  std::size_t bpos = cpToByte(text, start);
  if (fullmatch && isBlank(text.substr(std::min(bpos, text.size())))) throw ParseError("Empty reference string");
  std::size_t bend = r->parseAt(text, bpos, opts);
  if (fullmatch && !isBlank(text.substr(bend)))
    throw ParseError("Extra content after reference " + std::string(text.substr(bpos, bend - bpos)) + " | " +
                      std::string(text.substr(bend)));
  return r;
}

void Ref::parse(std::string_view text, std::size_t start, const ParseOptions& opts) {
  parseAt(text, cpToByte(text, start), opts);
}

std::string Ref::parsebook(const std::string& text, bool strictParse) const {
  // An environment decides about book names entirely on its own: neither the length limit nor the
  // strict test below applies then.
  if (env) return env->parsebook(text);
  std::string up = upperAscii(text);
  // Without an environment, "gen" becomes "GEN". A name longer than three characters is refused in
  // both modes; strict mode also wants a known book code.
  if (cpLength(up) > 3 || (strictParse && !isBookCode(up))) throw ParseError("Illegal book name: " + up);
  return up;
}

std::size_t Ref::parseAt(std::string_view text, std::size_t bpos, const ParseOptions& opts) {
  const RefItem* context = opts.context;
  const bool strictParse = opts.strict;
  const bool single = opts.single;
  // A book form is tried first and the relative form only when it fails. The pattern that matched
  // is remembered in re, since group names must be looked up in the same pattern that made the
  // match.
  const Regex& bookRe = strictParse ? strictBookForm() : laxBookForm();
  std::string_view rest = text.substr(std::min(bpos, text.size()));
  const Regex* re = &bookRe;
  auto m = bookRe.match(text, bpos);
  if (!m) {
    re = &relativeForm();
    m = re->match(text, bpos);
  }
  if (!m) throw ParseError("Cannot parse reference '" + std::string(rest) + "'");
  const bool bookForm = re == &bookRe;

  RefFields f;
  if (bookForm) {
    auto pfx = group(*m, *re, "pfx");
    if (pfx && !pfx->empty()) f.product = *pfx;
    f.book = parsebook(*group(*m, *re, "bk"), strictParse);
  }
  f.chapter = number(group(*m, *re, "c"), rest);
  // True for text like "7a", where the number is a verse although no chapter was written. Its
  // groups have names of their own, because a name can stand only once in the pattern.
  const bool formB = group(*m, *re, "bv").has_value();
  if (formB) {
    f.verse = number(group(*m, *re, "bv"), rest);
    f.subverse = group(*m, *re, "bsv");
  } else {
    f.verse = number(group(*m, *re, "v"), rest);
    f.subverse = group(*m, *re, "sv");
  }
  // The pattern's optional letter matches as an empty string when there is none. Clearing it gives
  // "no subverse" one form, which the comparisons and assignFrom() depend on.
  if (f.subverse && f.subverse->empty()) f.subverse.reset();
  for (const char* w : {"w", "bw", "cw"})
    if (auto g = group(*m, *re, w)) f.word = number(g, rest);
  for (const char* c : {"cch", "ch", "bch"})
    if (auto g = group(*m, *re, c)) f.char_ = number(g, rest);
  std::string path = formB ? group(*m, *re, "bm1").value_or("") + group(*m, *re, "bmr").value_or("")
                           : group(*m, *re, "m1").value_or("") + group(*m, *re, "mr").value_or("");
  if (!path.empty()) f.mrkrs = splitMarkers(path, rest);

  // A bare number after a reference counts in the deepest field the
  // previous reference has: after GEN 1:3, 5 is verse 5; after GEN 1, chapter 5.
  if (!f.book && context && f.chapter && !f.verse && !f.word) {
    // The number was read as a chapter and is moved here. After GEN 1:3!2 a bare 5 becomes word 5,
    // and the chapter is cleared so that assignFrom() sees the word as the first given field and
    // inherits the rest.
    const Ref& c = context->last();
    std::optional<int>* target = c.char_ ? &f.char_ : c.word ? &f.word : c.verse ? &f.verse : nullptr;
    if (target) {
      *target = f.chapter;
      f.chapter.reset();
    }
  }
  // For a book listed in oneChbooks(), a single number is the verse: 5 becomes chapter 1, verse 5.
  // The book alone becomes chapter 1 with no verse. The verse must be taken before the chapter is
  // overwritten.
  if (single && f.book && oneChbooks().count(*f.book) && !f.verse) {
    f.verse = f.chapter;
    f.chapter = 1;
  }
  strend = m->end();
  strict = strictParse;
  // Inheritance comes last, once the numbers sit in their final fields, because the first field
  // given decides what the context supplies.
  assignFrom(f, context);
  return m->bend();
}

// ---- writing ----

std::string Ref::str(const RefItem& context, RefPart start) const {
  StrOptions o;
  o.context = &context;
  o.start = start;
  return str(o);
}

std::string Ref::str(const StrOptions& o) const {
  const Environment* e = o.env ? o.env.get() : env.get();
  const Ref& ctx = o.context ? o.context->last() : emptyRef();
  // The caller's force is kept aside because the working copy rises as parts are written: once it
  // is above 1, the deeper parts that are set are written even when they equal the context's.
  // Later steps go back to the caller's value.
  const int given = o.force;
  int force = o.force;
  RefPart start = o.start;
  std::string out;
  std::string sep;
  // A part is written when it is set and the context lacks it or has another value, or when the
  // caller asked to start at it.
  auto differs = [&](bool set, bool ctxset, bool equal, RefPart part) {
    return set && (!ctxset || !equal || start == part);
  };
  const bool nobook = e && e->nobook;

  if (!nobook && differs(product.has_value(), ctx.product.has_value(), product == ctx.product, RefPart::Product)) {
    out += *product + ".";
    force = std::max(force, 1);
  }
  // A bare number reads back as the deepest field its context has (verse,
  // word or character): a chapter without a verse after such a context is
  // written with its book.
  const bool chapterAlone = o.context && chapter && !verse && !word && (ctx.verse || ctx.word || ctx.char_);
  if (!nobook && book &&
      (force > 1 || chapterAlone || differs(true, ctx.book.has_value(), book == ctx.book, RefPart::Book))) {
    out += e ? e->localbook(*book, o.level) : *book;
    sep = e ? e->bookspace : " ";
    force = std::max(force, 2);
  }
  const bool oneChapter = book && oneChbooks().count(*book);
  // A verse is written with its chapter when it would read back as
  // something else: as a chapter after a context without a verse, as a book
  // code with a subverse letter ("7a"), as a word or character after a
  // context that has one, or as a chapter when a word follows it ("7!2").
  const bool verseChanges =
      verse && (start == RefPart::Verse || !ctx.verse || verse != ctx.verse || subverse != ctx.subverse);
  // For example, GEN 1:5 after GEN 1:3!2 is written "1:5": a bare "5" would read back as word 5.
  const bool verseNeedsChapter = o.context && verse &&
                                 (!ctx.verse || (verseChanges && (subverse || ctx.word || ctx.char_ || word)));
  if (!(e && e->nochap) && !oneChapter && chapter &&
      (force > 1 || verseNeedsChapter ||
       differs(true, ctx.chapter.has_value(), chapter == ctx.chapter, RefPart::Chapter))) {
    if (!out.empty()) out += sep;
    // A chapter of -1 is written as the end word so that it reads back.
    out += *chapter < 0 ? (e ? e->end : "end") : (e ? e->localchapter(*chapter) : std::to_string(*chapter));
    sep = e ? e->cvsep : ":";
    // Makes the verse test below succeed even if the verse equals the context's. GEN 2:3 after GEN
    // 1:3 must come out as "2:3", not as "2".
    start = RefPart::Verse;
  }
  if (verse &&
      (force > 1 || verseNeedsChapter || differs(true, ctx.verse.has_value(), verse == ctx.verse, RefPart::Verse))) {
    if (!out.empty()) out += sep;
    else if (start == RefPart::Verse && e) out += e->verseid;
    out += e ? e->localverse(*verse) : (*verse < 0 ? "end" : std::to_string(*verse));
    out += subverse.value_or("");
    force = std::max(force, 2);
  }
  // A word or character that the context lacks is written too, so that the
  // reference reads back whole.
  if (word && (force > 1 || (ctx.word ? *ctx.word != *word : *word != 0))) {
    if (!out.empty() || o.context) out += "!";  // "!3" alone is a word, "3" a verse
    out += numText(*word);
    force = *word != 0 ? std::max(force, 2) : given;
  }
  if (char_ && (force > 1 || (ctx.char_ ? *ctx.char_ != *char_ : *char_ != 0))) {
    if (!out.empty() || o.context) out += "+";
    out += numText(*char_);
    force = std::max(force, 2);
  } else {
    force = given;
  }
  // With f at 2, a step p with index 2, word 3 and character 1 becomes "!p[2]!3+1". Below that,
  // parts shared with the context's step are left out, so the same step with word 4 after word 3
  // gives just "4". An index of 1 is not written.
  auto writeStep = [](const MarkerRef& s, const MarkerRef* cs, int f) {
    std::string r;
    if (f > 1 || !cs || cs->mrkr != s.mrkr || cs->index != s.index) {
      r += "!" + s.mrkr;
      if (s.index && *s.index > 1) r += "[" + std::to_string(*s.index) + "]";
    }
    if (s.word && (f > 1 || !cs || cs->word != s.word)) {
      if (!r.empty()) r += "!";
      r += numText(*s.word);
    }
    if (s.char_ && (f > 1 || !cs || cs->char_ != s.char_)) {
      if (!r.empty()) r += "+";
      r += numText(*s.char_);
    }
    return r;
  };
  for (std::size_t i = 0; i < mrkrs.size(); ++i) {
    const MarkerRef* cs = i < ctx.mrkrs.size() ? &ctx.mrkrs[i] : nullptr;
    if (force < 2 && cs) {
      if (!(mrkrs[i] == *cs)) out += writeStep(mrkrs[i], cs, (force == 0 && !out.empty()) ? 1 : force);
    } else if (force != 0) {
      out += writeStep(mrkrs[i], nullptr, force);
    }
  }
  return out;
}

std::string Ref::repr() const {
  StrOptions o;
  o.force = 2;
  return "Ref('" + str(o) + "')";
}

// ---- order, containment, equality ----

bool Ref::operator<(const RefItem& b) const {
  // Turns the question round: this reference is before a range when the range's first end is after
  // it.
  if (b.isRange()) return b > *this;
  const Ref& o = static_cast<const Ref&>(b);
  if (book != o.book) return bookIndex(book) < bookIndex(o.book);
  if (chapter != o.chapter) return chapter.value_or(0) < o.chapter.value_or(0);
  if (verse != o.verse) {
    // A verse of -1 means the end of the chapter, so it must come after every numbered verse
    // although its value is the lowest.
    if (verse == -1) return false;
    if (o.verse == -1) return true;
    return verse.value_or(0) < o.verse.value_or(0);
  }
  if (subverse != o.subverse) {
    if (!subverse) return true;
    if (!o.subverse) return false;
    return *subverse < *o.subverse;
  }
  // A missing word is never before anything, and nothing is before it unless its word is negative.
  // GEN 1:3 and GEN 1:3!2 are therefore unordered here, the first covering the second;
  // refSortLess() is the order to sort by.
  if (word != o.word) return word && *word < o.word.value_or(0);
  if (char_ != o.char_) return char_ && *char_ < o.char_.value_or(0);
  return false;
}

// Being inside b counts as "less or equal": GEN 1:3 <= GEN 1 holds although GEN 1:3 < GEN 1 does
// not. The next operator is the plain negation, so a change here changes it too.
bool Ref::operator<=(const RefItem& b) const { return *this < b || b.contains(*this); }
bool Ref::operator>(const RefItem& b) const { return !(*this <= b); }
bool Ref::operator>=(const RefItem& b) const { return *this > b || b.contains(*this); }

bool Ref::contains(const RefItem& r) const {
  // A range is inside when it starts no earlier than this reference and stops no later than its
  // filled-in end. GEN 1 thus contains GEN 1:2-5.
  if (r.isRange()) return r.first() >= *this && r.last() <= *end();
  const Ref& o = static_cast<const Ref&>(r);
  if (book != o.book) return false;
  // A field unset in this reference accepts anything, so GEN 1 contains GEN 1:3 but not the other
  // way round. The book is the exception and must be equal, even when unset.
  return (!product || product == o.product) && (!chapter || chapter == o.chapter) &&
         (!verse || verse == o.verse) && (!subverse || subverse == o.subverse) && (!word || word == o.word) &&
         (!char_ || char_ == o.char_) && (mrkrs.empty() || mrkrs == o.mrkrs);
}

bool Ref::operator==(const RefItem& b) const {
  if (b.isRange()) return false;
  const Ref& o = static_cast<const Ref&>(b);
  // A field missing on either side matches, so this is not transitive: GEN 1 equals both GEN 1:3
  // and GEN 1:4, which differ from each other. Use identical() where an exact comparison is
  // needed.
  auto same = [](const auto& x, const auto& y) { return !x || !y || *x == *y; };
  return same(product, o.product) && same(book, o.book) && same(chapter, o.chapter) && same(verse, o.verse) &&
         same(subverse, o.subverse) && same(word, o.word) && same(char_, o.char_) &&
         (mrkrs.empty() || o.mrkrs.empty() || mrkrs == o.mrkrs);
}

bool Ref::identical(const Ref& o) const {
  return product == o.product && book == o.book && chapter == o.chapter && verse == o.verse &&
         subverse == o.subverse && word == o.word && char_ == o.char_ && mrkrs == o.mrkrs;
}

std::size_t Ref::hash() const {
  // Covers the same fields as identical(), so identical references hash alike. A field added to
  // one belongs in the other.
  std::size_t seed = 0;
  hashOpt(seed, product);
  hashOpt(seed, book);
  hashOpt(seed, chapter);
  hashOpt(seed, verse);
  hashOpt(seed, subverse);
  hashOpt(seed, word);
  hashOpt(seed, char_);
  for (const auto& s : mrkrs) {
    hashCombine(seed, s.mrkr);
    hashOpt(seed, s.index);
    hashOpt(seed, s.word);
    hashOpt(seed, s.char_);
  }
  return seed;
}

// ---- versification, ends and counts ----

VrsPtr Ref::effectiveVersification(bool* loading) const {
  if (loading) *loading = false;
  // The reference's own versification wins and touches no lock. Otherwise the result can be null,
  // namely on the thread that is loading the default, and callers must allow for that.
  if (versification) return versification;
  return acquireDefault(false, std::nullopt, loading);
}

VrsPtr Ref::loadversification(const std::optional<std::string>& file) {
  return acquireDefault(true, file, nullptr);
}

std::optional<int> Ref::numchapters(const std::optional<std::string>& bk) const {
  if (!bk) return std::nullopt;
  auto v = effectiveVersification();
  if (!v) return std::nullopt;
  const auto* totals = (*v)[*bk];
  if (!totals) return std::nullopt;
  // Entry 0 of the totals stands before chapter 1, so the chapter count is one less than the size.
  return static_cast<int>(totals->size()) - 1;
}

int Ref::_getmaxvrs(const std::optional<std::string>& bk, std::optional<int> chap) const {
  if (!chap || !bk) return 200;
  auto v = effectiveVersification();
  if (!v) return 200;
  const auto* totals = (*v)[*bk];
  if (!totals) return 200;
  int last = static_cast<int>(totals->size()) - 1;
  // "End" stands for the last chapter. A chapter beyond the last gives -1, which any verse number
  // exceeds; 200 is the answer when the count cannot be known.
  int c = *chap == -1 ? last : *chap;
  if (c > last) return -1;
  if (c == 0) return 0;  // the text before chapter 1 has no verses
  if (c < 0) return 200;
  // The totals are cumulative. With entries 0, 31 and 56, chapter 2 has 56 - 31 = 25 verses.
  return (*totals)[c] - (*totals)[c - 1];
}

RefPtr Ref::start(bool verseonly) const {
  RefPtr r = clone();
  // Only missing fields are filled in, so GEN 1:3 keeps its verse and gains word 1 and character
  // 1.
  if (!r->chapter) r->chapter = 1;
  if (!r->verse) r->verse = 1;
  if (!verseonly) {
    if (!r->word) r->word = 1;
    if (!r->char_) r->char_ = 1;
  }
  return r;
}

RefPtr Ref::end(bool verseonly) const {
  RefPtr r = clone();
  if (!r->chapter) r->chapter = -1;
  if (!r->verse) r->verse = -1;
  if (!verseonly) {
    if (!r->word) r->word = -1;
    if (!r->char_) r->char_ = -1;
  }
  // The chapter is settled before the verse because the verse count depends on it. With no
  // versification the chapter stays -1 and the verse becomes 200. Word and character remain -1, as
  // nothing here knows their counts.
  if (*r->chapter == -1)
    if (auto n = numchapters(r->book)) r->chapter = *n;
  if (*r->verse == -1) r->verse = _getmaxvrs(r->book, r->chapter);
  return r;
}

ItemPtr Ref::expand(bool verseonly) const { return RefRange::make(start(verseonly), end(verseonly)); }

RefPtr Ref::nextverse(const NextVerseOptions& opts) const {
  const bool after = opts.after, thisbook = opts.thisbook;
  RefPtr r = clone();
  const int maxv = r->_getmaxvrs(r->book, r->chapter);
  // An end verse steps past the chapter. A missing verse does so only with `after`; otherwise the
  // step enters the chapter at verse 1.
  if (!r->verse || *r->verse == -1) r->verse = (after || r->verse) ? maxv + 1 : 1;
  else r->verse = *r->verse + 1;
  // Past the last verse the step moves to verse 1 of the next chapter. Chapter 0 has no verses, so
  // stepping from it leads straight to chapter 1.
  if (*r->verse > maxv) {
    const auto nch = r->numchapters(r->book);
    if (!r->chapter) r->chapter = after ? nch.value_or(200) + 1 : 1;
    else r->chapter = *r->chapter + 1;
    r->verse = 1;
    if (!r->book || !books().count(*r->book)) {
      r->book = "GEN";
      r->chapter = 1;
    } else if (!thisbook && (!nch || *r->chapter > *nch)) {
      const auto& all = allbooks();
      auto it = std::find(all.begin(), all.end(), *r->book);
      std::optional<std::string> next;
      // Walks on in canon order to the next entry that books() also knows. When there is none the
      // result is null, which ends the loops in verses() and versesUpTo().
      for (++it; it < all.end(); ++it)
        if (books().count(*it)) {
          next = *it;
          break;
        }
      if (!next) return nullptr;
      r->book = next;
      r->chapter = 1;
    }
  }
  return r;
}

bool Ref::isvalid() const {
  if (!book || !books().count(*book)) return false;
  auto v = effectiveVersification();
  if (!v || !(*v)[*book]) return false;
  // Only upper limits are tested, so 0 and the end value -1 pass. Words, characters and markers
  // are not looked at.
  if (chapter) {
    auto n = numchapters(book);
    if (*chapter > *n) return false;
    if (verse) {
      int maxv = _getmaxvrs(book, chapter);
      if (*verse > maxv) return false;
    }
  }
  return true;
}

std::vector<ItemPtr> Ref::allchaps() const { return {cloneItem()}; }

int Ref::getword(int dflt) const {
  // With marker steps present, the word belongs to the last step and not to the reference itself;
  // setword() writes to the same place. A stored 0 counts as absent and gives the default.
  const auto& w = mrkrs.empty() ? word : mrkrs.back().word;
  return (w && *w != 0) ? *w : dflt;
}

void Ref::setword(std::optional<int> value) {
  if (mrkrs.empty()) word = value;
  else mrkrs.back().word = value;
}

int Ref::getchar(int dflt) const {
  const auto& c = mrkrs.empty() ? char_ : mrkrs.back().char_;
  return (c && *c != 0) ? *c : dflt;
}

void Ref::setchar(std::optional<int> value) {
  if (mrkrs.empty()) char_ = value;
  else mrkrs.back().char_ = value;
}

long long Ref::bcv() const {
  // Book, chapter and verse take three decimal places each below the book index, so chapter and
  // verse must lie within 0 to 999 to stay apart. Book index 1, chapter 1, verse 3 gives 1001003.
  return (static_cast<long long>(bookIndex(book)) * 1000 + chapter.value_or(0)) * 1000 + verse.value_or(0);
}

RefPtr Ref::fromBCV(long long n) {
  const auto& all = allbooks();
  // 1001003 gives index 0, chapter 1, verse 3. A book part of 0 selects the last entry of the book
  // list, and a number outside the list gives null.
  long long idx = n / 1000000 - 1;
  if (idx == -1) idx = static_cast<long long>(all.size()) - 1;
  if (idx < 0 || idx >= static_cast<long long>(all.size())) return nullptr;
  auto r = std::make_shared<Ref>();
  r->book = all[idx];
  r->chapter = static_cast<int>((n / 1000) % 1000);
  r->verse = static_cast<int>(n % 1000);
  return r;
}

// ---- ranges ----

namespace detail {

RefPtr firstOf(const ItemPtr& item) {
  return item->isRange() ? static_cast<const RefRange&>(*item).firstPtr() : std::static_pointer_cast<Ref>(item);
}
RefPtr lastOf(const ItemPtr& item) {
  return item->isRange() ? static_cast<const RefRange&>(*item).lastPtr() : std::static_pointer_cast<Ref>(item);
}

RefPtr bookOnly(const Ref& r, bool keepChapter) {
  // Starting from a clone lets whatever is not reset below carry over from r.
  RefPtr b = r.clone();
  b->product.reset();
  if (!keepChapter) b->chapter.reset();
  b->verse.reset();
  b->subverse.reset();
  b->word.reset();
  b->char_.reset();
  b->mrkrs.clear();
  return b;
}

std::vector<ItemPtr> booksBetween(const Ref& f, const Ref& l) {
  std::vector<ItemPtr> out;
  const auto& all = allbooks();
  auto fi = f.book ? std::find(all.begin(), all.end(), *f.book) : all.end();
  auto li = l.book ? std::find(all.begin(), all.end(), *l.book) : all.end();
  // Strictly between: from GEN to LEV only EXO is given. The result is empty when either book is
  // missing from the list, or when l does not come after f.
  if (fi != all.end() && li != all.end())
    for (auto it = fi + 1; it < li; ++it) {
      RefPtr whole = bookOnly(f);
      whole->book = *it;
      out.push_back(whole);
    }
  return out;
}

RefPtr bookStart(const Ref& r) {
  RefPtr s = bookOnly(r);
  s->chapter = 1;
  s->verse = 1;
  return s;
}

}  // namespace detail

using detail::bookOnly;
using detail::firstOf;
using detail::lastOf;

RefRange::RefRange(RefPtr first, RefPtr last, bool strictRange, std::optional<std::string> rangeSep)
    : strict(strictRange), sep(std::move(rangeSep)), first_(std::move(first)), last_(std::move(last)) {}

ItemPtr RefRange::make(const ItemPtr& first, const ItemPtr& last, RangeOptions opts) {
  RefPtr f = firstOf(first);
  RefPtr l = lastOf(last);
  // Two identical ends collapse into a plain reference, so callers must be ready to get something
  // that is not a range.
  if (f->identical(*l)) return f;
  // A last end without a book takes the first's, written into the object itself and not into a
  // copy. It must happen before the order test, which compares books first.
  if (!l->book) l->book = f->book;
  if (opts.test && *l < *f) throw InvalidValueError("first=" + f->repr() + " is after last=" + l->repr());
  // "-" is what str() writes when no separator is stored, so it is kept as none.
  if (opts.sep && *opts.sep == "-") opts.sep.reset();
  return std::make_shared<RefRange>(f, l, opts.strict, std::move(opts.sep));
}

ItemPtr RefRange::fromRef(const Ref& r) { return make(r.clone(), r.end()); }

void RefRange::checkEqual(const char* field, bool same, const std::string& a, const std::string& b) const {
  // A strict range answers for a field only when both ends agree on it; other ranges answer with
  // the first end's value.
  if (strict && !same) throw UnknownFieldError(std::string("RefRange unequal values for ") + field + ". " + a + " != " + b);
}

// Generates one accessor per field, each passing through checkEqual(). The name also becomes the
// text of the error, which is why char_ is written out by hand below.
#define MW_RANGE_FIELD(type, name, member)                                                 \
  type RefRange::name() const {                                                            \
    checkEqual(#name, first_->member == last_->member, optText(first_->member), optText(last_->member)); \
    return first_->member;                                                                 \
  }
MW_RANGE_FIELD(std::optional<std::string>, product, product)
MW_RANGE_FIELD(std::optional<std::string>, book, book)
MW_RANGE_FIELD(std::optional<int>, chapter, chapter)
MW_RANGE_FIELD(std::optional<int>, verse, verse)
MW_RANGE_FIELD(std::optional<std::string>, subverse, subverse)
MW_RANGE_FIELD(std::optional<int>, word, word)
#undef MW_RANGE_FIELD

std::optional<int> RefRange::char_() const {
  checkEqual("char", first_->char_ == last_->char_, optText(first_->char_), optText(last_->char_));
  return first_->char_;
}

const std::vector<MarkerRef>& RefRange::mrkrs() const {
  checkEqual("mrkrs", first_->mrkrs == last_->mrkrs, first_->str(), last_->str());
  return first_->mrkrs;
}

namespace {
Value toValue(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
Value toValue(const std::optional<int>& s) { return s ? Value(static_cast<long long>(*s)) : Value(); }
}  // namespace

Value RefRange::getattr(std::string_view name) const {
  // Goes through the accessors, so a strict range with differing ends throws here too.
  if (name == "product") return toValue(product());
  if (name == "book") return toValue(book());
  if (name == "chapter") return toValue(chapter());
  if (name == "verse") return toValue(verse());
  if (name == "subverse") return toValue(subverse());
  if (name == "word") return toValue(word());
  if (name == "char") return toValue(char_());
  throw UnknownFieldError("RefRange unknown attribute " + std::string(name));
}

std::string RefRange::str(const StrOptions& o) const {
  StrOptions lo = o;
  // The last end is written relative to the first, leaving out what they share: GEN 1:3 to GEN 1:5
  // gives "GEN 1:3-5", and to GEN 2:4 gives "GEN 1:3-2:4". The requested start part concerns the
  // first end only and is cleared for the last.
  lo.context = first_.get();
  lo.start = RefPart::None;
  std::string tail = last_->str(lo);
  if (tail.empty()) {
    // The ends differ only below what the compact form writes: write the
    // last end whole so that nothing is lost.
    lo.force = 2;
    tail = last_->str(lo);
  }
  return first_->str(o) + sep.value_or("-") + tail;
}

std::string RefRange::repr() const { return "RefRange(" + first_->repr() + "-" + last_->repr() + ")"; }

// These two ask whether the range lies wholly before or after b, so overlapping ranges are
// neither.
bool RefRange::operator<(const RefItem& b) const { return *last_ < b.first(); }
bool RefRange::operator>(const RefItem& b) const { return *first_ > b.last(); }
bool RefRange::operator<=(const RefItem& b) const { return !(*last_ > b.last()); }
bool RefRange::operator>=(const RefItem& b) const { return !(*last_ < b.first()); }

bool RefRange::operator==(const RefItem& b) const {
  if (!b.isRange()) return false;
  return *first_ == b.first() && *last_ == b.last();
}

bool RefRange::contains(const RefItem& r) const { return r.first() >= *first_ && r.last() <= *last_; }

bool RefRange::isvalid() const { return first_->isvalid() && last_->isvalid(); }

std::size_t RefRange::hash() const {
  std::size_t seed = first_->hash();
  hashCombine(seed, last_->hash());
  return seed;
}

RefRange& RefRange::expand() {
  // Changes this range in place, whereas Ref::expand() leaves its object alone and returns a new
  // item.
  first_ = first_->start();
  last_ = last_->end();
  return *this;
}

namespace {
// A range of the same class as `like` over two new ends (a reference when
// they are identical).
ItemPtr rangeLike(const RefRange& like, RefPtr first, RefPtr last) {
  if (first->identical(*last)) return first;
  auto r = std::static_pointer_cast<RefRange>(like.cloneItem());
  r->setFirst(std::move(first));
  r->setLast(std::move(last));
  return r;
}
}  // namespace

std::vector<ItemPtr> RefRange::allchaps() const {
  const Ref& f = *first_;
  const Ref& l = *last_;
  // A range within one chapter, or one whose ends do not both name a chapter, has nothing to split
  // and comes back whole.
  if ((f.book == l.book && f.chapter == l.chapter) || !f.chapter || !l.chapter) return {cloneItem()};
  std::vector<ItemPtr> out;
  // Within a book the pieces are the rest of the first chapter, the whole chapters between, and
  // the start of the last one. If chapter 1 has 31 verses, GEN 1:5-3:4 gives GEN 1:5-31, GEN 2 and
  // GEN 3:1-4.
  RefPtr chapEnd = bookOnly(f, true);
  chapEnd->verse = f._getmaxvrs(f.book, f.chapter);
  out.push_back(rangeLike(*this, first_, chapEnd));
  for (int c = *f.chapter + 1; c < *l.chapter; ++c) {
    RefPtr whole = bookOnly(f);
    whole->chapter = c;
    out.push_back(whole);
  }
  RefPtr chapStart = bookOnly(l, true);
  chapStart->verse = 1;
  out.push_back(rangeLike(*this, chapStart, last_));
  return out;
}

std::vector<ItemPtr> RefRange::expandBooks() const {
  const Ref& f = *first_;
  const Ref& l = *last_;
  if (!f.book || f.book == l.book) return {cloneItem()};
  std::vector<ItemPtr> out;
  // The first book runs from the range's start to its own end, with -1 for the last verse, and for
  // the chapter if the book is not in chaps(). GEN 50:3 to LEV 2:1 gives the rest of GEN, then
  // EXO, then LEV 1:1-2:1.
  RefPtr bookEnd = bookOnly(f);
  auto cit = chaps().find(*f.book);
  bookEnd->chapter = cit == chaps().end() ? -1 : cit->second;
  bookEnd->verse = -1;
  out.push_back(rangeLike(*this, first_, bookEnd));
  auto middle = detail::booksBetween(f, l);
  out.insert(out.end(), middle.begin(), middle.end());
  // A last end that names only a book already means the whole of it, so it needs no range from its
  // start.
  if (!l.chapter && !l.verse) {
    out.push_back(last_);
  } else {
    out.push_back(rangeLike(*this, detail::bookStart(l), last_));
  }
  return out;
}

std::vector<RefPtr> RefRange::verses() const {
  std::vector<RefPtr> out;
  RefPtr cur = first_->clone();
  while (cur) {
    // The verse is stored before the test, so the result holds at least the first end, even if
    // that lies after the last.
    out.push_back(cur);
    if (*cur >= *last_) break;
    cur = cur->nextverse();
  }
  return out;
}

std::vector<RefPtr> RefRange::versesUpTo() const {
  std::vector<RefPtr> out;
  // Here the test comes first, so a range whose first end is after its last gives nothing.
  // Containment counts as reached: with GEN 1 as the last end, the walk covers all its verses and
  // stops at GEN 2:1. The first entry is the range's own end, not a copy.
  for (RefPtr cur = first_; cur && *cur <= *last_;) {
    out.push_back(cur);
    RefPtr next = cur->nextverse();
    if (next && next->identical(*cur)) break;  // a step that does not move on ends the walk
    cur = std::move(next);
  }
  return out;
}

void PrintTo(const RefItem& r, std::ostream* os) { *os << r.repr(); }

// ---- sorting ----

namespace {
auto sortKey(const Ref& r) {
  // Each part refines the "lies entirely before" test of Ref's operator<:
  // where that test says a < b the key says so too, and where it leaves two
  // references incomparable the key still orders them, so the key is a strict
  // weak order.
  const int verseKey = r.verse == -1 ? INT_MAX : r.verse.value_or(0);
  // Each value is followed by whether it was set, so an absent field sorts just before an explicit
  // 0. Marker steps are not part of the key.
  return std::make_tuple(bookIndex(r.book), r.book.value_or(""), r.chapter.value_or(0), r.chapter.has_value(),
                         verseKey, r.verse.has_value(), r.subverse.has_value(), r.subverse.value_or(""),
                         r.word.value_or(0), r.word.has_value(), r.char_.value_or(0), r.char_.has_value());
}
}  // namespace

bool refSortLess(const RefItem& a, const RefItem& b) {
  // The first ends decide and the last ends break ties, so GEN 1:3 sorts before GEN 1:3-5.
  auto ka = sortKey(a.first());
  auto kb = sortKey(b.first());
  if (ka != kb) return ka < kb;
  return sortKey(a.last()) < sortKey(b.last());
}

}  // namespace markweft
