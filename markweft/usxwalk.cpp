/*
 * Walks a USX tree depth first and works out the scripture reference reached by each piece of
 * text. UsxWalker keeps a stack of frames, and each call of next() resumes it until one visit is
 * due. UsxRefWalker pulls visits from a UsxWalker and carries a current reference forward: text is
 * counted on entry, tail on leaving, and the end of one piece is the start of the next. The
 * counting itself is done by countText, on word and character pairs, so visits must be taken in
 * order.
 */
#include "markweft/usxwalk.h"

#include "markweft/logging.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

Logger& logger() { return getLogger("markweft.usxwalk"); }

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// A chapter or verse start (end milestones carry no number).
bool isStart(const ParentElement& e, std::string_view tag) { return e.tag == tag && e.has("number"); }

// The last chapter start in `e` or its subtree, in document order.
const ParentElement* lastChapterIn(const ParentElement& e) {
  if (isStart(e, "chapter")) return &e;
  for (auto it = e.children().rbegin(); it != e.children().rend(); ++it)
    if (auto* c = lastChapterIn(**it)) return c;
  return nullptr;
}

// The nearest chapter start before `e` in document order.
const ParentElement* precedingChapter(const ParentElement& e) {
  // Climbs from `e` towards the top, and at each level searches the siblings before the current
  // branch, nearest first. `e` itself and its descendants are not considered.
  const ParentElement* cur = &e;
  for (auto p = cur->getparent(); p; cur = p.get(), p = p->getparent()) {
    const auto& kids = p->children();
    std::size_t i = 0;
    while (i < kids.size() && kids[i].get() != cur) ++i;
    while (i-- > 0)
      if (auto* c = lastChapterIn(*kids[i])) return c;
  }
  return nullptr;
}

const ParentElement& topOf(const ParentElement& e) {
  const ParentElement* cur = &e;
  for (auto p = cur->getparent(); p; p = p->getparent()) cur = p.get();
  return *cur;
}

// Whether a paragraph begins with a verse: no text before its first child,
// which is a verse start.
bool beginsWithVerse(const ParentElement& p) {
  return isempty(p.text) && p.hasChildren() && isStart(*p[0], "verse");
}

}  // namespace

// ---- helpers ----

bool isWordSpace(char32_t c) {
  // Tab and carriage return are not in the set, so they count as characters of a word.
  return c == U' ' || c == U'\n' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::vector<std::string> splitWords(std::string_view s) {
  // Starting with one empty part keeps words at even places and space runs at odd ones, even when
  // the text begins with a space.
  std::vector<std::string> parts(1);
  bool inSpace = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = nextCodePoint(s, i);
    bool sp = isWordSpace(c);
    if (sp != inSpace) {
      parts.emplace_back();
      inSpace = sp;
    }
    parts.back().append(s.substr(at, i - at));
  }
  if (inSpace) parts.emplace_back();
  return parts;
}

// While c is 0, w is the number of the word about to start; while c is above 0, it is the word
// partly read. From 0+0, "In the beginning " gives 4+0: three words read, the fourth next. From
// 3+5, "ning God" without `beginsword` gives 4+3.
std::pair<int, int> countText(int w, int c, std::string_view text, bool beginsword) {
  std::u32string u = toU32(text);
  std::size_t i = 0;
  bool startsSpace = !u.empty() && isWordSpace(u[0]);
  if (startsSpace) {
    // Leading space closes a partly read word. With c at 0 the word was closed before, and
    // stepping again would skip a number.
    if (w > 0 && c > 0) {
      ++w;
      c = 0;
    }
    while (i < u.size() && isWordSpace(u[i])) ++i;
  } else if (w == 0) {
    w = 1;
  } else if (beginsword && c > 0) {
    ++w;
    c = 0;
  }
  bool endsSpace = !u.empty() && isWordSpace(u.back());
  int n = 0;
  std::size_t lastLen = 0;
  while (i < u.size()) {
    std::size_t j = i;
    while (j < u.size() && !isWordSpace(u[j])) ++j;
    ++n;
    lastLen = j - i;
    while (j < u.size() && isWordSpace(u[j])) ++j;
    i = j;
  }
  // Words after leading space from the very start: the first of them is word
  // 1, as it is for text without leading space.
  if (startsSpace && w == 0 && n > 0) w = 1;
  if (endsSpace) {
    w += n;
    c = 0;
  } else if (n > 0) {
    w += n - 1;
    // A single word adds to the characters already read, so 3+5 and "ning" give 3+9. With more
    // words, the last one began inside this text and its own length is the count.
    c = static_cast<int>(lastLen) + (n == 1 ? c : 0);
  }
  return {w, c};
}

int leadingNumber(const std::optional<std::string>& s) {
  if (!s) return 0;
  auto v = leadingInt(*s);
  return v ? static_cast<int>(*v) : 0;
}

std::optional<std::string> bookCode(const ParentElement& root) {
  // The direct children are tried before any deeper level, and a `book` found here settles the
  // search even when it has no code.
  for (const auto& c : root.children())
    if (c->tag == "book") return c->get("code");
  for (const auto& c : root.children())
    if (c->hasChildren())
      if (auto r = bookCode(*c)) return r;
  return std::nullopt;
}

std::string_view styleCategory(const ParentElement& e, const Grammar& g) {
  auto it = e.attrib.find("style");
  if (it == e.attrib.end() || !it->second) return {};
  return g.category(Grammar::parsetag(*it->second));
}

const Grammar& defaultGrammar() { return *Grammar::shared_default(); }

bool vnumin(std::string_view s, int v, const Ref& /*base*/) {
  for (const auto& part : split(s, ",")) {
    auto ends = split(part, "-", 1);
    std::string a = strip(ends[0]);
    // A lone number serves as both ends, so "7" is read as 7 to 7. The copy is made before the
    // chapter is cut off, which is why both ends are cut below.
    std::string b = ends.size() > 1 ? strip(ends[1]) : a;
    // A chapter written before the verse ("3:5") is passed over.
    if (auto k = a.rfind(':'); k != std::string::npos) a = a.substr(k + 1);
    if (auto k = b.rfind(':'); k != std::string::npos) b = b.substr(k + 1);
    auto lo = leadingInt(a), hi = leadingInt(b);
    if (lo && hi && *lo <= v && v <= *hi) return true;
  }
  return false;
}

bool meets(const ElementMatch& m, const ParentElement& e) {
  if (auto* p = std::get_if<ElementPtr>(&m)) return p->get() == &e;
  if (auto* t = std::get_if<ElementTest>(&m)) return *t && (*t)(e);
  return false;
}

// ---- UsxWalker ----

UsxWalker::UsxWalker(ElementPtr root, WalkOptions opts)
    : root_(std::move(root)),
      opts_(std::move(opts)),
      grammar_(opts_.grammar ? opts_.grammar : &defaultGrammar()),
      started_(std::holds_alternative<std::monostate>(opts_.start)) {}

UsxWalker iterusx(ElementPtr root, WalkOptions opts) { return UsxWalker(std::move(root), std::move(opts)); }

// Stops at the first filter that refuses, so later ones do not see that visit. Empty filters are
// passed over.
bool UsxWalker::passes(const ParentElement& e, bool isin) const {
  for (const auto& f : opts_.filt)
    if (f && !f(e, isin)) return false;
  return true;
}

bool UsxWalker::pruned(const ParentElement& e) const {
  if (opts_.blocks.empty()) return false;
  auto cat = styleCategory(e, *grammar_);
  bool listed = false;
  for (const auto& b : opts_.blocks)
    if (b == cat) {
      listed = true;
      break;
    }
  // Without `unblocks` a listed category is pruned, with it an unlisted one. An element without a
  // style has the category "", so `unblocks` prunes it unless "" is listed.
  return listed != opts_.unblocks;
}

UsxWalker::Entry UsxWalker::enter(const ElementPtr& e) {
  bool justStarted = false;
  // The start is tested first, so the element that starts the walk cannot also end it here. Both
  // tests come before the filters: a filtered element can still start or end the walk.
  if (!started_ && meets(opts_.start, *e)) {
    started_ = true;
    justStarted = true;
  }
  if (!started_) return Entry::Silent;
  if (!justStarted && !opts_.untilafter && meets(opts_.until, *e)) return Entry::End;
  return passes(*e, true) ? Entry::Report : Entry::Silent;
}

std::optional<Visit> UsxWalker::next() {
  if (done_) return std::nullopt;
  if (!begun_) {
    begun_ = true;
    if (!root_) {
      done_ = true;
      return std::nullopt;
    }
    Frame f;
    f.el = root_;
    f.from = opts_.parindex.value_or(0);
    stack_.push_back(std::move(f));
    if (!opts_.parindex) {
      // With a child index set, the root does not come through here, so it can neither start nor
      // end the walk.
      Entry r = enter(root_);
      if (r == Entry::End) {
        done_ = true;
        return std::nullopt;
      }
      if (r == Entry::Report) return Visit{root_, true};
    }
  }
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    // The children are taken once the caller has seen the entry.
    if (!f.copied) {
      f.kids = f.from == 0 ? f.el->children() : f.el->slice(f.from);
      f.copied = true;
    }
    if (f.childDone) {
      ElementPtr c = f.kids[f.idx];
      f.childDone = false;
      ++f.idx;
      // Worked out before the end test, so that the closing element's after-visit is still handed
      // out and the call after it gives no value.
      bool report = started_ && passes(*c, false);
      if (started_ && opts_.untilafter && meets(opts_.until, *c)) {
        done_ = true;
        stack_.clear();
      }
      if (report) return Visit{std::move(c), false};
      if (done_) return std::nullopt;
      continue;
    }
    if (f.idx >= f.kids.size()) {
      stack_.pop_back();
      if (!stack_.empty()) stack_.back().childDone = true;
      continue;
    }
    // Held by its own pointer, because pushing a frame below may move the stack's storage and
    // leave `f` dangling.
    ElementPtr c = f.kids[f.idx];
    if (pruned(*c)) {
      // A pruned child skips enter(), so it cannot start the walk, nor end it unless `untilafter`
      // is set.
      f.childDone = true;
      continue;
    }
    Frame nf;
    nf.el = c;
    // Pushed whatever enter() answers, so the children of a silent element are still walked.
    stack_.push_back(std::move(nf));
    Entry r = enter(c);
    if (r == Entry::End) {
      done_ = true;
      stack_.clear();
      return std::nullopt;
    }
    if (r == Entry::Report) return Visit{std::move(c), true};
  }
  done_ = true;
  return std::nullopt;
}

// ---- UsxRefWalker ----

UsxRefWalker::UsxRefWalker(ElementPtr root, RefWalkOptions opts)
    : walk_(root, static_cast<const WalkOptions&>(opts)),
      opts_(std::move(opts)),
      grammar_(opts_.grammar ? opts_.grammar : &defaultGrammar()) {
  if (auto* p = std::get_if<ElementPtr>(&opts_.start)) startEl_ = *p;
  if (opts_.startref) {
    curr_ = opts_.startref->clone();
  } else {
    curr_ = std::make_shared<Ref>();
    if (root) {
      // Book and chapter are looked up outside the root, so a walk over an inner part of a
      // document still has them. The verse stays 0 until a verse start is entered.
      curr_->book = opts_.book ? opts_.book : bookCode(topOf(*root));
      const ParentElement* ch = precedingChapter(*root);
      curr_->chapter = ch ? leadingNumber(ch->get("number")) : 0;
    } else {
      curr_->book = opts_.book;
      curr_->chapter = 0;
    }
    curr_->verse = 0;
    curr_->word = 0;
    curr_->char_ = 0;
  }
}

UsxRefWalker iterusxref(ElementPtr root, RefWalkOptions opts) {
  return UsxRefWalker(std::move(root), std::move(opts));
}

std::optional<RefVisit> UsxRefWalker::next() {
  if (done_) return std::nullopt;
  // Visits that the options keep back do not arrive here, so their text is not counted either.
  auto v = walk_.next();
  if (!v) {
    done_ = true;
    return std::nullopt;
  }
  if (v->isin) return onEnter(v->el);
  auto r = onLeave(v->el);
  if (!r) done_ = true;
  return r;
}

ItemPtr UsxRefWalker::countedRange(const RefPtr& from, const std::string& text, bool beginsword) {
  int w0 = from->getword(0), c0 = from->getchar(0);
  auto [w, c] = countText(w0, c0, text, beginsword);
  if (w < w0 || (w == w0 && c < c0))
    MW_WARNING(logger(), std::to_string(w0) + "+" + std::to_string(c0) + " [" + join(splitWords(text), "|") + "] " +
                             (beginsword ? "True" : "False") + " " + std::to_string(w) + "+" + std::to_string(c));
  auto end = from->clone();
  end->setword(w);
  end->setchar(c);
  return RefRange::make(from, end, {.test = false});
}

void UsxRefWalker::enterParagraph(const ParentElement& e, Ref& r) {
  std::string style = e.get("style", "");
  // Counts paragraphs of this style since the last chapter or verse start, where onEnter clears
  // the counts.
  int count = ++parcounts_[style];
  if (styleCategory(e, *grammar_) == "sectionpara") {
    r.mrkrs = {MarkerRef{style, 0, 1, std::nullopt}};
    // The heading belongs to the verse that the next verse paragraph begins.
    for (auto n = e.getnext(); n; n = n->getnext()) {
      // Other siblings are passed over; the first verse paragraph decides. If it does not begin
      // with a verse, the heading stays in the current verse.
      if (n->tag != "para" || styleCategory(*n, *grammar_) != "versepara") continue;
      if (beginsWithVerse(*n)) {
        r.verse = leadingNumber((*n)[0]->get("number"));
        r.word = std::nullopt;
        r.char_ = std::nullopt;
      }
      break;
    }
  }
  // A paragraph break ends a partly read word: 3+4 becomes 4+0.
  if (r.getchar() > 0) {
    r.setword(r.getword() + 1);
    r.setchar(0);
  }
  // A heading takes this branch, as its style was counted above. With no marker of a counted
  // style, the list is started afresh and words count from the beginning.
  if (!r.mrkrs.empty() && parcounts_.count(r.mrkrs[0].mrkr)) {
    r.mrkrs[0].mrkr = style;
    r.mrkrs[0].index = count;
  } else {
    r.mrkrs = {MarkerRef{style, count, 1, std::nullopt}};
    r.word = std::nullopt;
    r.char_ = std::nullopt;
  }
}

RefVisit UsxRefWalker::onEnter(const ElementPtr& e) {
  RefPtr made;
  if (isStart(*e, "chapter") || isStart(*e, "verse")) {
    // Changes go into a clone, because `curr_` may be shared with visits already handed out and
    // with saved note references.
    made = curr_->clone();
    int n = leadingNumber(e->get("number"));
    if (e->tag == "chapter") {
      made->chapter = n;
      // A new chapter starts before its first verse.
      made->verse = 0;
    } else {
      made->verse = n;
    }
    made->subverse = std::nullopt;
    made->word = 0;
    made->char_ = 0;
    made->mrkrs.clear();
    parcounts_.clear();
  } else if (e->tag == "note" && e != startEl_) {
    // The reference before the note is set aside for onLeave, so the verse's count resumes there:
    // after "In the" at 2+3, a note and then " end." lead to 3+4.
    notes_.emplace_back(e.get(), curr_);
    made = curr_->clone();
    made->word = std::nullopt;
    made->char_ = std::nullopt;
    made->mrkrs.push_back(MarkerRef{e->get("style", ""), 0, 0, std::nullopt});
  } else if (e->tag == "para") {
    made = curr_->clone();
    enterParagraph(*e, *made);
  }
  ItemPtr reported;
  if (nonEmpty(e->text)) {
    RefPtr from = made ? made : curr_;
    if (from->getchar() > 0) {
      auto nx = e->getnext();
      if (!(nx && opts_.skiptest && opts_.skiptest(*nx))) {
        // Moves the start of the range, not its end: from 3+5, "God" ends at 4+3 either way, but
        // the range now begins at 4+0.
        from = from->clone();
        from->setword(from->getword() + 1);
        from->setchar(0);
      }
    }
    reported = countedRange(from, *e->text, true);
  } else if (made) {
    reported = RefRange::make(curr_, made, {.test = false});
  } else {
    reported = curr_;
  }
  curr_ = detail::lastOf(reported);
  return RefVisit{e, true, reported};
}

std::optional<RefVisit> UsxRefWalker::onLeave(const ElementPtr& e) {
  RefPtr base;
  // A blocked note is left without having been entered. Comparing the element keeps it from taking
  // the reference saved for an enclosing note.
  if (e->tag == "note" && !notes_.empty() && notes_.back().first == e.get()) {
    base = notes_.back().second;
    notes_.pop_back();
  } else if (e->tag == "note" && e == startEl_) {
    // The walk began inside this note: it ends with it.
    return std::nullopt;
  } else if (e->tag == "para") {
    base = curr_->clone();
    base->mrkrs.clear();
  } else {
    base = curr_->clone();
  }
  ItemPtr reported;
  if (nonEmpty(e->tail)) {
    // From 3+5, the tail "ning" ends at 3+9 after an element that `skiptest` accepts, and at 4+4
    // after another.
    bool beginsword = !(opts_.skiptest && opts_.skiptest(*e));
    reported = countedRange(base, *e->tail, beginsword);
  } else {
    reported = base;
  }
  curr_ = detail::lastOf(reported);
  return RefVisit{e, false, reported};
}

}  // namespace markweft
