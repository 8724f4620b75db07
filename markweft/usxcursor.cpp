/*
 * Turns scripture references into cursors in a USX element tree and copies out the elements or the
 * text between two cursors. getrefs and gettext resolve both ends of a reference through
 * passageCursors and USXCursor::fromRef. That method finds an element with _findcvel and, when a
 * word, a character or an unresolved marker remains, an offset in the running text with
 * _findtextref. copy_range and copy_text then drive the same PassageWalk with different callbacks.
 * An end cursor without an element stands for the end of the tree, while a start cursor without
 * one gives an empty result.
 */
#include "markweft/usxcursor.h"

#include <algorithm>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

Logger& logger() { return getLogger("markweft.usxcursor"); }

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// In USX a chapter's end is also marked by a chapter element, which carries no number, so the tag
// alone does not show that a chapter opens here.
bool isChapterStart(const ParentElement& e) { return e.tag == "chapter" && e.has("number"); }

bool hasTag(const std::vector<std::string>& tags, std::string_view t) {
  return std::find(tags.begin(), tags.end(), t) != tags.end();
}

// Without a grammar nothing counts as a heading, so callers may pass a null one unchecked.
bool isHeading(const ParentElement& e, const Grammar* g) {
  return g && e.tag == "para" && styleCategory(e, *g) == "sectionpara";
}

// A code-point offset of a cursor as a slice bound (-1 is the end).
long bound(long c, long len) { return c < 0 || c > len ? len : c; }

// The position of the root child that holds `e`, or -1.
long rootChildIndex(const ElementPtr& root, ElementPtr e) {
  // Climbs until the parent is the root. An element outside the root's tree runs out of parents
  // and ends the loop.
  while (e) {
    auto p = e->getparent();
    if (p == root) return static_cast<long>(root->index(*e));
    e = p;
  }
  return -1;
}

// Walks the passage between cursors `a` and `b`, from root child `parindex`:
// `begin` once on reaching a's element, `enter` with the part of each
// element's text inside the passage, `leave` with the part of its tail
// (`entered` false for a start element whose tail the passage begins in).
struct PassageWalk {
  // May stay unset, as copy_text leaves it; the other two callbacks are called without a test and
  // must be set before run.
  std::function<void(const ElementPtr&)> begin;
  std::function<void(const ElementPtr&, std::optional<std::string>)> enter;
  std::function<void(const ElementPtr&, std::optional<std::string>, bool entered)> leave;

  // Elements come up twice, on the way in, when their text is due, and on the way out, when their
  // tail is due. If `b` has no element, no visit matches it and the walk goes on to the last child
  // of the root.
  void run(const ETCursor& a, const ETCursor& b, const ElementPtr& root, long parindex) const {
    WalkOptions wo;
    wo.parindex = parindex;
    wo.start = a.el;
    ElementPtr skipping;  // the passage begins in this element's tail
    for (auto& v : iterusx(root, wo)) {
      const auto& e = v.el;
      if (v.isin) {
        // The start element's content lies before its tail, and so before the passage; it is
        // passed over until the element itself is left.
        if (skipping) continue;
        if (e == a.el) {
          if (begin) begin(e);
          if (a.istail()) {
            skipping = e;
            continue;
          }
        }
        // Stops before the end element is left, so neither its tail nor those of its ancestors are
        // handed out. An end cursor on an attribute stops here too, without adding any text.
        if (e == b.el && !b.istail()) {
          // The text of the end element before the end position belongs to
          // the passage; an element that holds none of it is left out.
          if (b.istext()) {
            auto part = a.textin(b, *e, true);
            if (nonEmpty(part)) enter(e, part);
          }
          return;
        }
        enter(e, a.textin(b, *e, true));
      } else {
        if (skipping) {
          // Elements nested in the start element are left first; their exits must not end the
          // skipping.
          if (e != skipping) continue;
          skipping = nullptr;
          leave(e, a.textin(b, *e, false), false);
        } else {
          leave(e, a.textin(b, *e, false), true);
        }
        // Tested after `leave`, because the part of the tail before the end position still belongs
        // to the passage.
        if (e == b.el && b.istail()) return;
      }
    }
  }
};

}  // namespace

// ---- ETCursor ----

std::optional<std::string> ETCursor::text(const ParentElement* e) const {
  // A null argument means the cursor's own element; another element is read at the same kind of
  // place: text, tail or attribute.
  if (!e) e = el.get();
  if (!e) return std::nullopt;
  if (istext()) return e->text;
  if (istail()) return e->tail;
  if (attrib.empty()) return std::nullopt;
  return e->get(attrib);
}

// Gives the part of one piece of text that lies between this cursor and `other`. Each cursor
// limits the piece only if it stands in that very piece; otherwise that side stays open, so pieces
// wholly inside a passage come back complete.
std::optional<std::string> ETCursor::textin(const ETCursor& other, const ParentElement& eloc, bool isin) const {
  if (!attrib.empty() && !istext() && !istail()) {
    auto s = eloc.get(attrib);
    if (!s) return s;
    long len = static_cast<long>(cpLength(*s));
    // For an attribute cursor, the other offset counts only when it refers to the same attribute
    // name.
    long to = other.attrib == attrib ? bound(other.char_, len) : len;
    return cpSlice(*s, bound(char_, len), to);
  }
  const auto& piece = isin ? eloc.text : eloc.tail;
  if (!piece) return piece;
  std::string_view which = isin ? TEXT : TAIL;
  long len = static_cast<long>(cpLength(*piece));
  // With "In the beginning", a start at 3 and an end at 6 in the same text, `from` is 3 and `to`
  // is 6, which gives "the".
  long from = (el.get() == &eloc && attrib == which) ? bound(char_, len) : 0;
  long to = (other.el.get() == &eloc && other.attrib == which) ? bound(other.char_, len) : len;
  if (from == 0 && to == len) return piece;
  // An end before the start is raised to the start and gives an empty string instead of a reversed
  // range.
  return cpSlice(*piece, from, std::max(from, to));
}

// Rebuilds the passage under a new root while leaving the source tree as it is. The callbacks keep
// a stack of open copies in step with the walk, so new elements land at the depth of their
// sources.
ElementPtr ETCursor::copy_range(const ElementPtr& root, const ETCursor& b, const CopyOptions& o) const {
  ElementFactory factory = o.factory;
  if (!factory)
    factory = [root](const std::string& tag, const Attributes& a, const ElementPtr& parent, const PosPtr& pos) {
      return root->newElement(tag, a, parent, pos);
    };
  auto newroot = factory(root->tag, root->attrib, nullptr, root->pos);
  long startChild = el ? rootChildIndex(root, el) : -1;
  // A cursor without an element, or with one outside `root`, gives a copy of the root without
  // children.
  if (startChild < 0) return newroot;

  // Front matter, up to the first child that ends it (never past the start).
  if (o.addintro || o.titles) {
    for (long i = 0; i < startChild; ++i) {
      const auto& c = root->child(i);
      if (c->tag == "chapter") break;
      // With titles alone, these categories end the front matter as well as the first chapter
      // does; addintro takes everything up to that chapter.
      if (!o.addintro && o.grammar) {
        auto cat = styleCategory(*c, *o.grammar);
        if (cat == "versepara" || cat == "sectionpara" || cat == "title" || cat == "introduction") break;
      }
      auto copy = c->copy({.deep = true, .factory = factory});
      newroot->append(copy);
      copy->setParent(newroot);
    }
  }

  // (source element, its copy) for every element open in the output.
  std::vector<std::pair<ElementPtr, ElementPtr>> open;
  // The innermost open copy receives the next element; with nothing open, the new root does.
  auto out = [&]() { return open.empty() ? newroot : open.back().second; };
  // A shallow copy starts from tag and attributes alone, since its children and the passage's
  // share of text come later from the walk. A deep one takes the whole subtree at once.
  auto add = [&](const ElementPtr& src, bool deep) {
    auto copy =
        deep ? src->copy({.deep = true, .factory = factory}) : factory(src->tag, src->attrib, nullptr, src->pos);
    auto parent = out();
    parent->append(copy);
    copy->setParent(parent);
    return copy;
  };

  PassageWalk w;
  w.begin = [&](const ElementPtr& e) {
    // A walk that starts on a block itself needs no preparation: `enter` makes its copy.
    if (e->tag == "para" || e->tag == "book" || e->tag == "sidebar" || e->tag == "chapter") return;
    // The passage begins inside a block: open copies of the blocks holding it.
    std::vector<ElementPtr> chain;
    // Inserting at the front puts the outermost block first, the order in which the copies must be
    // nested.
    for (auto p = e->getparent(); p && p != root; p = p->getparent()) chain.insert(chain.begin(), p);
    if (chain.empty()) return;
    const auto& block = chain.front();
    // Headings belong to a passage that begins with its paragraph's text.
    bool atParaStart = istext() && char_ == 0 && isempty(block->text) && e->getparent() == block &&
                       block->child(0) == e;
    // The test holds only for a cursor at offset 0 in the first child of a block with no text
    // before it. A passage starting further into the paragraph gets no headings.
    if (o.headers && o.grammar && atParaStart) {
      std::vector<ElementPtr> before;
      // Goes back over the unbroken run of headings, and of chapter elements if wanted, and
      // restores document order by inserting at the front. For chapter, heading, paragraph, both
      // come out in that order before the paragraph.
      for (auto p = block->getprevious(); p && (isHeading(*p, o.grammar) || (o.chapters && p->tag == "chapter"));
           p = p->getprevious())
        before.insert(before.begin(), p);
      for (auto& h : before) add(h, true);
    }
    for (auto& p : chain) {
      auto copy = add(p, false);
      // A block copied from its middle has lost the verse context before it, so it records where
      // it resumes: the start element's own vid first, then the passage's reference. A vid already
      // present is kept.
      if (p == block && !p->has("vid")) {
        auto v = e->get("vid");
        copy->set("vid", v ? *v : (o.vid ? o.vid->str() : std::string()));
      }
      // Pushing the ancestors lets their later exits find a matching copy and close it.
      open.emplace_back(p, copy);
    }
  };
  w.enter = [&](const ElementPtr& e, std::optional<std::string> text) {
    auto copy = add(e, false);
    copy->text = std::move(text);
    open.emplace_back(e, copy);
  };
  w.leave = [&](const ElementPtr& e, std::optional<std::string> tail, bool entered) {
    if (!entered) {
      // The start element is not copied, so the rest of its tail must hang elsewhere. Text in this
      // tree follows the last child as its tail, or is the parent's own text when there are no
      // children yet. A passage starting after a verse marker thus becomes the opening text of the
      // copied paragraph.
      if (!nonEmpty(tail)) return;
      auto parent = out();
      if (parent->hasChildren()) parent->child(-1)->tail = parent->child(-1)->tail.value_or("") + *tail;
      else parent->text = parent->text.value_or("") + *tail;
      return;
    }
    // Only the element on top of the stack may be closed; an exit without a copy there changes
    // nothing.
    if (open.empty() || open.back().first != e) return;
    open.back().second->tail = std::move(tail);
    open.pop_back();
  };
  // Copies still open when the walk stops need no closing, as they were attached to their parents
  // when made.
  w.run(*this, b, root, startChild);

  // A verse's end is found at the next verse, which may stand in a new paragraph. The walk has
  // then already entered that paragraph and the headings before it. The empty block is dropped
  // first, because it hides the headings, which belong to the following text and go next.
  if (newroot->hasChildren()) {
    const auto& last = newroot->child(-1);
    if ((last->tag == "para" || last->tag == "book" || last->tag == "sidebar") && !last->hasChildren() &&
        isempty(last->text))
      newroot->remove(*last);
  }
  while (newroot->hasChildren() && isHeading(*newroot->child(-1), o.grammar)) newroot->remove(*newroot->child(-1));
  return newroot;
}

// Joins the pieces in document order, text on entry and tail on exit. No separator is put between
// paragraphs.
std::string ETCursor::copy_text(const ElementPtr& root, const ETCursor& b) const {
  std::string res;
  long startChild = el ? rootChildIndex(root, el) : -1;
  if (startChild < 0) return res;
  auto put = [&](const std::optional<std::string>& s) {
    if (s) res += *s;
  };
  PassageWalk w;
  w.enter = [&](const ElementPtr&, std::optional<std::string> t) { put(t); };
  w.leave = [&](const ElementPtr&, std::optional<std::string> t, bool) { put(t); };
  w.run(*this, b, root, startChild);
  return res;
}

// ---- verse numbers ----

std::optional<long long> vint(std::string_view v) {
  // Reads the number at the front and ignores the rest: "12-14" gives 12 and "-3b" gives -3. Text
  // without a digit after the optional sign gives no value.
  std::size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  std::size_t used = 0;
  auto n = leadingInt(v.substr(i), &used);
  if (!n) return std::nullopt;
  return neg ? -*n : *n;
}

// Says whether the verse attribute `verse` covers `v` or, with `after`, begins beyond it. Lists
// are split first and their parts tested one by one, since a part may be a range: for "3,5-7" and
// 6, the part "3" fails and "5-7" holds.
bool testverse(std::string_view v, const std::optional<std::string>& verse, bool after) {
  if (!verse) return false;
  const std::string& s = *verse;
  if (s.find(',') != std::string::npos) {
    for (const auto& part : split(s, ","))
      if (testverse(v, part, after)) return true;
    return false;
  }
  auto vi = parseAsciiInt(strip(v));
  if (s.find('-') != std::string::npos) {
    auto parts = split(s, "-");
    auto lo = parseAsciiInt(strip(parts.front()));
    auto hi = parseAsciiInt(strip(parts.back()));
    if (!lo || !hi || !vi) return false;
    // With `after` the low end decides: "5-7" comes after 4 but not after 5, which it contains.
    return after ? *lo > *vi : (*lo <= *vi && *vi <= *hi);
  }
  // Compared as text, so a subverse letter must match: "3a" is not found by "3".
  if (!after) return s == v;
  auto n = parseAsciiInt(strip(s));
  return n && vi && *n > *vi;
}

// ---- finding ----

ElementPtr _findel(const ElementPtr& node, std::string_view tag, const AttribTests& attrib,
                   const std::vector<std::string>& limits, std::optional<long> parindex, int count,
                   const ElementMatch& start) {
  WalkOptions wo;
  wo.parindex = parindex;
  wo.start = start;
  // Holds `limits` by reference, which is sound because the walk ends within this call.
  if (!limits.empty()) wo.until = [&limits](const ParentElement& e) { return hasTag(limits, e.tag); };
  int want = count > 0 ? count : 1;
  int n = 0;
  for (auto& v : iterusx(node, wo)) {
    // Skipping the exits keeps an element from being counted twice.
    if (!v.isin || v.el->tag != tag) continue;
    bool ok = true;
    for (const auto& [name, test] : attrib)
      if (!test(v.el->get(name))) {
        ok = false;
        break;
      }
    if (ok && ++n == want) return v.el;
  }
  return nullptr;
}

// Looks among root children for a paragraph of the step's style. Without a match it returns a null
// element and the index where the scan stopped: a chapter, a verse paragraph or the end of the
// range.
std::pair<ElementPtr, long> _scanel(const MarkerRef& step, const ElementPtr& root, long parindex,
                                    std::optional<long> rend, bool verseonly, const Grammar& grammar) {
  long end = std::min<long>(rend.value_or(static_cast<long>(root->size())), static_cast<long>(root->size()));
  std::map<std::string, int> counts;
  for (long i = std::max(0L, parindex); i < end; ++i) {
    const auto& c = root->child(i);
    if (c->tag == "chapter") return {nullptr, i};
    std::string style = c->get("style", "");
    // Styles are numbered separately from the first child scanned: among p, q, p, index 2 of p is
    // the third child.
    int n = ++counts[style];
    if (style == step.mrkr && (!step.index || *step.index == 0 || *step.index == n)) return {c, i};
    // Tested after the match, so a paragraph that holds a verse can itself be the one wanted.
    if (verseonly && styleCategory(*c, grammar) == "versepara" && c->find(".//verse")) return {nullptr, i};
  }
  return {nullptr, end};
}

// Resolves chapter, then verse, then as many leading markers as are elements of their own, and
// returns the element with the count of markers used. A missing start throws, whereas a missing
// end gives a null element. With `atend` a chapter or plain verse resolves to what follows it.
std::pair<ElementPtr, int> _findcvel(const Ref& ref, const ElementPtr& root, const Grammar& grammar, bool atend,
                                     long parindex) {
  auto book = bookCode(*root);
  if (ref.book && ref.book != book)
    throw InvalidValueError("Reference book " + ref.str() + " != text book " + book.value_or("None"));
  const auto& kids = root->children();
  const long n = static_cast<long>(kids.size());
  parindex = std::max(0L, parindex);
  long idx = parindex;  // the root child reached
  long chapIdx = -1;
  if (ref.chapter && *ref.chapter > 0) {
    long i = parindex;
    while (i < n && !(isChapterStart(*kids[i]) && leadingNumber(kids[i]->get("number")) == *ref.chapter)) ++i;
    if (i == n) {
      if (!atend) throw InvalidValueError("Chapter reference " + ref.str() + " out of range");
      return {nullptr, 0};
    }
    chapIdx = i;
    idx = i;
    if (atend) {
      // The end of a chapter is the next chapter start with a higher number, or the end of the
      // tree. For chapter 3 that is normally the element of chapter 4.
      long j = i + 1;
      while (j < n && !(isChapterStart(*kids[j]) && leadingNumber(kids[j]->get("number")) > *ref.chapter)) ++j;
      idx = j;
    }
  } else if (atend) {
    // A whole book ends past its last child.
    idx = n;
  }

  ElementPtr el = idx < n ? kids[idx] : nullptr;
  if (ref.verse && *ref.verse > 0) {
    // Counts from the chapter's own start, because `idx` may already have moved to the next
    // chapter.
    const long from = (chapIdx >= 0 ? chapIdx : parindex) + 1;
    // A plain verse ends where a later one begins. With a marker, word or character the end lies
    // inside the verse, so the verse itself must be found.
    const bool after = atend && ref.mrkrs.empty() && !ref.word && !ref.char_;
    // The search for a later verse compares whole numbers, so the subverse is left off.
    const std::string v = std::to_string(*ref.verse) + (after ? "" : ref.subverse.value_or(""));
    auto findVerse = [&](long lo, long hi, bool aft) -> std::pair<ElementPtr, long> {
      AttribTests tests{{"number", [&](const std::optional<std::string>& num) { return testverse(v, num, aft); }}};
      for (long i = lo; i < hi; ++i) {
        // A chapter child stops the search and is returned as the hit: for an end it is the right
        // place to stop, for a start it means the verse is missing.
        if (kids[i]->tag == "chapter") return {kids[i], i};
        if (auto f = _findel(kids[i], "verse", tests, {"chapter"})) return {f, i};
      }
      return {nullptr, hi};
    };
    auto [found, at] = findVerse(from, n, after);
    // With verses 1, 2 and 4, a start at 3 finds nothing in the first search, and the second,
    // which ends at the same chapter boundary, gives 4.
    if (!atend && (!found || found->tag == "chapter")) {
      // The verse is missing from its chapter: begin at the first verse after
      // it in the same chapter, never in the next one.
      auto [later, lat] = findVerse(from, at, true);
      if (!later || later->tag == "chapter") throw InvalidValueError("Reference verse " + ref.str() + " out of range");
      MW_DEBUG(logger(), "Reference verse " + ref.str() + " not found: starting at verse " +
                             later->get("number", ""));
      found = later;
      at = lat;
    }
    if (!found) {
      if (!atend) throw InvalidValueError("Reference verse " + ref.str() + " out of range");
      // Neither a later verse nor a chapter follows, so the passage runs to the end.
      return {nullptr, 0};
    }
    el = found;
    idx = at;
  }
  if (!el) return {nullptr, 0};

  int resolved = 0;
  if (!ref.mrkrs.empty() && !ref.word && !ref.char_) {
    long cur = idx;
    for (std::size_t k = 0; k < ref.mrkrs.size(); ++k) {
      // A marker that follows a word or character position depends on running text, which
      // _findtextref resolves.
      if (k > 0 && (ref.mrkrs[k - 1].word || ref.mrkrs[k - 1].char_)) break;
      const MarkerRef& step = ref.mrkrs[k];
      std::string_view cat = grammar.category(Grammar::parsetag(step.mrkr));
      ElementPtr found;
      // Headings stand before the paragraph they introduce, so the scan goes back to the start of
      // their run and stops short of the current child.
      if (cat == "sectionpara") {
        long j = cur;
        while (j > 0 && isHeading(*kids[j - 1], &grammar)) --j;
        auto [f, pos] = _scanel(step, root, j, cur, false, grammar);
        if (f) found = f, cur = pos;
      } else if (cat.find("para") != std::string_view::npos || cat == "introduction" || cat == "title") {
        // Other paragraphs are sought after the current child, up to the next verse paragraph that
        // holds a verse.
        auto [f, pos] = _scanel(step, root, cur + 1, std::nullopt, true, grammar);
        if (f) found = f, cur = pos;
      } else if (cat == "footnote" || cat == "crossreference" || cat == "char") {
        if (cur >= n) break;
        AttribTests tests{{"style", [&](const std::optional<std::string>& s) { return s == step.mrkr; }}};
        ElementMatch start;
        // Starting at the element found so far keeps out notes and character styles that precede
        // the verse in the same paragraph. When that element is the root child itself, its whole
        // content is searched.
        if (el != kids[cur]) start = el;
        found = _findel(kids[cur], cat == "char" ? "char" : "note", tests, {"verse", "chapter"}, 0,
                        step.index.value_or(0), start);
      }
      // The first marker not found ends the loop; the count tells the caller where to go on.
      if (!found) break;
      el = found;
      ++resolved;
    }
  }
  return {el, resolved};
}

// Finds a word or character position by walking the text pieces after `el`, each with the
// reference range it covers, until one contains the position. `mrkri` is the number of markers
// already used; it picks whose word and character are wanted, with 0 meaning the reference's own.
std::optional<USXCursor> _findtextref(const Ref& ref, const ElementPtr& el, bool atend, int mrkri,
                                      const RefPtr& startref, const ElementTest& skiptest, const Grammar& grammar) {
  std::optional<int> wword = mrkri <= 0 ? ref.word : ref.mrkrs[mrkri - 1].word;
  std::optional<int> wchar = mrkri <= 0 ? ref.char_ : ref.mrkrs[mrkri - 1].char_;
  const int W = wword && *wword > 0 ? *wword : 1;
  const int C = wchar.value_or(0);

  auto parent = el->getparent();
  if (!parent) return std::nullopt;
  auto gp = parent->getparent();
  RefWalkOptions o;
  o.startref = startref;
  o.skiptest = skiptest;
  o.grammar = &grammar;
  o.start = el;
  const ParentElement* self = el.get();
  // The search ends at the next verse or chapter; `el` is exempt, as it is often a verse itself.
  o.until = [self](const ParentElement& e) { return &e != self && (e.tag == "chapter" || e.tag == "verse"); };
  // Walking from the grandparent lets the search continue into later siblings of the parent, since
  // a verse may run over several paragraphs.
  ElementPtr walkRoot = gp ? gp : parent;
  o.parindex = static_cast<long>(gp ? gp->index(*parent) : parent->index(*el));

  for (auto& v : iterusxref(walkRoot, o)) {
    const auto& piece = v.isin ? v.el->text : v.el->tail;
    if (!nonEmpty(piece)) continue;
    const Ref& a = v.ref->first();
    const Ref& z = v.ref->last();
    const int fw = a.getword(0), fc = a.getchar(0), lw = z.getword(0), lc = z.getchar(0);
    // Passes over pieces that begin after the wanted word or end before it.
    if (fw > W || lw < W) continue;
    if (C > 0) {
      // For a word split over several pieces, the character must also fall within this piece's
      // share.
      if ((lw == W && lc < C) || (fw == W && fc > C)) continue;
    } else if (lw == W && lc == 0) {
      continue;  // the piece ends where the wanted word begins
    }
    auto parts = splitWords(*piece);
    const long nparts = static_cast<long>(parts.size());
    const bool startsSep = parts.size() > 1 && parts[0].empty();
    const int wanted = W + ((startsSep && fc == 0) ? 1 : 0);
    // Words are taken to stand at every second index with separators between. For "In the
    // beginning" from word 1, word 3 has index 4, and the parts before it hold 2+1+3+1 = 7
    // characters. An end without a character goes one part further, past the word itself.
    long index = 2L * (wanted - (fw > 0 ? fw : 1)) + ((atend && C == 0) ? 1 : 0);
    index = std::max(0L, index);
    long before = 0;
    for (long i = 0; i < std::min(index, nparts); ++i) before += static_cast<long>(cpLength(parts[i]));
    const bool insideWanted = fw == W && fc > 0 && !startsSep;
    // A piece that begins inside the wanted word counts from there: with `fc` 4 and character 6
    // wanted, the offset is 2.
    long offset = before + C - (insideWanted ? fc : 0);
    const long total = static_cast<long>(cpLength(*piece));
    bool atEnd = index >= nparts ||
                 (index == nparts - 1 && offset - before >= static_cast<long>(cpLength(parts.back())));
    if (atEnd) offset = total;
    offset = std::clamp(offset, 0L, total);
    USXCursor cursor(v.el, v.isin ? ETCursor::TEXT : ETCursor::TAIL, offset);

    // Another marker must follow this position directly, so a position short of the piece's end is
    // an error.
    if (mrkri < static_cast<int>(ref.mrkrs.size())) {
      const MarkerRef& next = ref.mrkrs[mrkri];
      if (!atEnd) throw InvalidValueError(next.mrkr + " not found in " + ref.str());
      std::vector<ElementPtr> following;
      // After an element's text come its children; after its tail come its later siblings.
      if (v.isin) {
        following = v.el->children();
      } else if (auto p = v.el->getparent()) {
        following = p->slice(static_cast<long>(p->index(*v.el)) + 1);
      }
      for (const auto& c : following) {
        if (c->get("style") == next.mrkr) {
          // The clone keeps the caller's reference unchanged while the recursive search counts
          // from inside the marker's element.
          auto sref = startref->clone();
          sref->mrkrs.push_back(MarkerRef{next.mrkr, next.index, std::nullopt, std::nullopt});
          return _findtextref(ref, c, atend, mrkri + 1, sref, skiptest, grammar);
        }
        // Text after a candidate separates the position from anything further on, so the search
        // stops.
        if (!isempty(c->tail)) break;
      }
      return std::nullopt;
    }
    return cursor;
  }
  return std::nullopt;
}

USXCursor USXCursor::fromRef(const Ref& ref, const ElementPtr& root, const Grammar& grammar, bool atend,
                             long parindex, const ElementTest& skiptest) {
  auto [el, k] = _findcvel(ref, root, grammar, atend, parindex);
  if (!el) return USXCursor(nullptr, "", 0);
  auto sref = ref.clone();
  // Keeps just the markers already resolved and clears word and character, so that the text walk
  // starts counting at the element found.
  sref->mrkrs.resize(static_cast<std::size_t>(k));
  sref->setword(std::nullopt);
  sref->setchar(std::nullopt);
  // Zero counts as not given, so such a reference means the whole element.
  auto hasWordOrChar = [](const std::optional<int>& w, const std::optional<int>& c) {
    return (w && *w != 0) || (c && *c != 0);
  };
  bool lastHas = k == 0 ? hasWordOrChar(ref.word, ref.char_)
                        : hasWordOrChar(ref.mrkrs[k - 1].word, ref.mrkrs[k - 1].char_);
  std::optional<USXCursor> found;
  if (lastHas) {
    found = _findtextref(ref, el, atend, k, sref, skiptest, grammar);
  } else if (k < static_cast<int>(ref.mrkrs.size())) {
    found = _findtextref(ref, el, atend, k + 1, sref, skiptest, grammar);
  } else if (atend) {
    // The last place inside an element with children is the end of the last child's tail; without
    // children it is the end of its own text.
    if (el->hasChildren()) return USXCursor(el->child(-1), TAIL, -1);
    return USXCursor(el, TEXT, -1);
  } else {
    return USXCursor(el, TEXT, 0);
  }
  if (!found) {
    MW_WARNING(logger(), "No text found for " + ref.str());
    // The result depends on the side: as a start this cursor gives an empty copy, as an end it
    // lets the passage run on.
    return USXCursor(nullptr, "", 0);
  }
  return *found;
}

// ---- passages ----

namespace {

// A passage: its start and end cursors, and the reference where it really
// begins (the first verse of the book in it).
struct Passage {
  USXCursor a, b;
  ItemPtr start;
};

// The passage of a reference, or no value for a reference of another book.
// A range running on into a later book runs to the end of this one.  A
// first verse missing from the book moves the start to the next verse of
// its chapter, with a warning; InvalidValueError "Reference verse <ref> out
// of range" when no verse of the reference is there at all.
std::optional<Passage> passageCursors(const ElementPtr& root, const Grammar& grammar, const RefItem& r,
                                      const std::optional<std::string>& book, const ElementTest& skiptest) {
  const Ref& f = r.first();
  const Ref& l = r.last();
  if (f.book && f.book != book) return std::nullopt;
  auto a = USXCursor::fromRef(f, root, grammar, false, 0, skiptest);
  auto b = (l.book && l.book != book) ? USXCursor() : USXCursor::fromRef(l, root, grammar, true, 0, skiptest);
  ItemPtr start = f.cloneItem();
  // The start may be moved only for a plain verse; a marker, word or character belongs to its
  // exact verse.
  const bool versePassage = f.verse && *f.verse > 0 && f.mrkrs.empty() && !f.word && !f.char_;
  if (versePassage && a.el && a.el->tag == "verse") {
    const auto number = a.el->get("number");
    // A bridged verse "4-6" covers a request for 5 and is no substitute, so the start stays as
    // asked.
    if (!testverse(std::to_string(*f.verse) + f.subverse.value_or(""), number)) {
      // With verses 2 and 4, a request for 3 alone puts both cursors on verse 4: nothing lies
      // between them, so the verse is reported as missing.
      if (a.el == b.el) throw InvalidValueError("Reference verse " + r.str() + " out of range");
      MW_WARNING(logger(), "Reference verse " + f.str() + " not found: starting at verse " + number.value_or(""));
      auto moved = f.clone();
      // A bridge or lettered verse contributes its leading number: "4-6" gives 4. The subverse
      // asked for no longer applies.
      moved->verse = static_cast<int>(vint(number.value_or("")).value_or(0));
      moved->subverse.reset();
      start = moved;
    }
  }
  return Passage{std::move(a), std::move(b), std::move(start)};
}

}  // namespace

// Collects the passages under one new root in the order of `refs`; with no reference to this book
// the root stays without children.
ElementPtr getrefs(const ElementPtr& root, const Grammar& grammar, const std::vector<ItemPtr>& refs,
                   const GetRefsOptions& opts) {
  auto newroot = root->newElement(root->tag, root->attrib, nullptr, root->pos);
  const auto book = bookCode(*root);
  int n = 0;
  for (const auto& r : refs) {
    auto ab = passageCursors(root, grammar, *r, book, opts.skiptest);
    if (!ab) continue;
    CopyOptions co;
    // Counts the passages used, not the references read, so front matter goes with the first one
    // even when references to other books come before it.
    co.addintro = opts.addintro && n == 0;
    co.titles = opts.titles && n == 0;
    co.headers = opts.headers;
    co.chapters = opts.chapters;
    co.vid = ab->start;
    co.grammar = &grammar;
    auto part = ab->a.copy_range(root, ab->b, co);
    for (const auto& c : part->children()) {
      newroot->append(c);
      // The children must point to the lasting root, as `part` is dropped at the end of each
      // round.
      c->setParent(newroot);
    }
    ++n;
  }
  return newroot;
}

// Gives one line per reference to this book, an empty one if the passage has no text; references
// to other books add no line.
std::string gettext(const ElementPtr& root, const Grammar& grammar, const std::vector<ItemPtr>& refs,
                    const ElementTest& skiptest) {
  std::vector<std::string> lines;
  const auto book = bookCode(*root);
  for (const auto& r : refs) {
    if (auto ab = passageCursors(root, grammar, *r, book, skiptest)) lines.push_back(ab->a.copy_text(root, ab->b));
  }
  return join(lines, "\n");
}

}  // namespace markweft
