/*
 * Takes alignment milestones out of a USX tree as reference spans, puts them back, and renumbers a
 * book into another versification. `getlinkages` walks the tree with its references, merges each
 * milestone's position into the span kept under its aid and kind, and then removes it;
 * `insertlinkages` goes the other way, turning a reference into a cursor and splitting the text
 * there. `reversify` works from a snapshot of the root's children, maps verse by verse, gathers
 * the blocks in a new order and replaces the root's children only at the end.
 */
#include "markweft/usxlinkage.h"

#include <unordered_set>

#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "markweft/usxcursor.h"
#include "markweft/usxwalk.h"
#include "markweft/versification.h"

namespace markweft {

namespace {

bool endsWith(std::string_view s, std::string_view t) {
  return s.size() >= t.size() && s.substr(s.size() - t.size()) == t;
}

// With a marker path, the character of its last step counts and the reference's own is ignored.
bool hasCharPart(const Ref& r) { return (r.mrkrs.empty() ? r.char_ : r.mrkrs.back().char_).has_value(); }

bool isChapterStart(const ParentElement& e) { return e.tag == "chapter" && e.has("number"); }

bool nonEmptyTail(const ElementPtr& e) { return e->tail && !e->tail->empty(); }

// Takes `e` out of its parent, joining its tail to the text before it.
void removeKeepingTail(const ElementPtr& e) {
  auto parent = e->getparent();
  if (!parent) return;
  // The index must be read while `e` is still a child. The tail then goes to the previous
  // sibling's tail or, for a first child, to the parent's text.
  std::size_t i = parent->index(*e);
  if (nonEmptyTail(e)) {
    if (i > 0) {
      auto& prev = parent->child(static_cast<long>(i) - 1)->tail;
      prev = prev.value_or("") + *e->tail;
    } else {
      parent->text = parent->text.value_or("") + *e->tail;
    }
  }
  parent->remove(*e);
}

// The first position for a key is stored as a point, the second turns it into a range, and later
// ones move the range's end. Positions 1:1!2 and then 1:1!3 give 1:1!2-1:1!3.
void mergeLinkage(Linkages& links, const LinkKey& key, const RefPtr& pos) {
  auto it = links.find(key);
  if (it == links.end()) {
    links[key] = pos;
    return;
  }
  ItemPtr& have = it->second;
  if (have->isRange()) {
    // A copy is changed, since the stored item is a shared pointer that others may hold.
    auto r = std::static_pointer_cast<RefRange>(have->cloneItem());
    r->setLast(pos);
    have = r;
    return;
  }
  const Ref& stored = have->first();
  if (stored == *pos) {
    // An end inside the word that the start names as a whole: the start gets character 1, so the
    // span runs from the word's beginning to `pos`. Otherwise the point stays as it is.
    if (hasCharPart(*pos) && !hasCharPart(stored)) {
      auto first = stored.clone();
      first->setchar(1);
      have = std::make_shared<RefRange>(first, pos);
    }
    return;
  }
  try {
    have = RefRange::make(have, pos);
  } catch (const InvalidValueError&) {
    // The two form no range: the later position is ignored.
  }
}

std::string verseText(const Ref& r) { return std::to_string(r.verse.value_or(0)) + r.subverse.value_or(""); }

// Chapters are not written, only verses: a range gives "5-7", and a verse 3 with subverse "a"
// gives "3a".
std::string numberText(const RefItem& t) {
  if (t.isRange()) return verseText(t.first()) + "-" + verseText(t.last());
  return verseText(t.first());
}

// Verse 0 stands for the chapter start itself, which a versification may map to a real verse.
RefPtr chapterRef(const std::string& book, int ch) {
  auto r = std::make_shared<Ref>();
  r->book = book;
  r->chapter = ch;
  r->verse = 0;
  return r;
}

}  // namespace

bool isLinkageMilestone(const ParentElement& e) {
  if (e.tag != "ms") return false;
  auto s = e.get("style");
  return s && s->rfind("za", 0) == 0;
}

// ---- linkages ----

Linkages getlinkages(const ElementPtr& root, const Grammar& grammar) {
  Linkages links;
  RefWalkOptions o;
  o.grammar = &grammar;
  // Milestones count as lying inside a word, so one in the middle of a word does not split it and
  // shift the word numbers after it.
  o.skiptest = isLinkageMilestone;
  for (auto& v : iterusxref(root, o)) {
    if (v.isin || !isLinkageMilestone(*v.el)) continue;
    const auto& e = v.el;
    std::string style = e->get("style", "");
    LinkKey key{e->get("aid", ""), e->get("type").value_or("unk")};
    auto pos = v.ref->first().clone();
    // Character 0 at a start means nothing of the word comes before it, so the reference is
    // reduced to the whole word.
    if (endsWith(style, "-s")) {
      if (pos->getchar() == 0) pos->setchar(std::nullopt);
    } else if (endsWith(style, "-e")) {
      // An end followed by a space or by nothing closes a whole word, so its character is dropped.
      // It is kept when the start has a character, so that both ends are equally exact.
      bool boundary = !e->tail || e->tail->empty();
      if (!boundary) {
        std::size_t i = 0;
        boundary = isWordSpace(nextCodePoint(*e->tail, i));
      }
      auto it = links.find(key);
      bool startHasChar = it != links.end() && hasCharPart(it->second->first());
      if (boundary && !startHasChar) pos->setchar(std::nullopt);
    }
    mergeLinkage(links, key, pos);
    // Comes last because the position has to be taken while the milestone is still in place.
    removeKeepingTail(e);
  }
  return links;
}

void insertlinkages(const ElementPtr& root, const Grammar& grammar, const std::vector<LinkageInsert>& links) {
  for (const auto& l : links) {
    if (!l.ref) continue;
    // Each reference is looked up in the tree as the earlier insertions left it; the skip test
    // keeps milestones already placed from changing the word count.
    auto cur = USXCursor::fromRef(*l.ref, root, grammar, l.atend, 0, isLinkageMilestone);
    if (!cur.el || (!cur.istext() && !cur.istail())) continue;
    Attributes a;
    a.set("style", l.style);
    a.set("aid", l.aid);
    if (l.kind != "unk") a.set("type", l.kind);
    auto ms = cur.el->newElement("ms", a, nullptr, nullptr);
    auto& piece = cur.istext() ? cur.el->text : cur.el->tail;
    std::string s = piece.value_or("");
    long len = static_cast<long>(cpLength(s));
    // Both -1 and an offset past the text mean its end. Offsets count code points, hence
    // `cpLength` and `cpSlice` rather than byte positions.
    long off = cur.char_ < 0 || cur.char_ > len ? len : cur.char_;
    std::string rest = cpSlice(s, off);
    // A text without a value stays that way instead of becoming an empty string.
    if (piece) piece = cpSlice(s, 0, off);
    if (!rest.empty()) ms->tail = rest;
    // An element's text stands before its first child, so the milestone becomes child 0; a tail
    // stands after the element, so it becomes the next sibling.
    if (cur.istext()) {
      cur.el->insert(0, ms);
      ms->setParent(cur.el);
    } else {
      cur.el->addnext(ms);
    }
  }
}

// ---- reversification ----

ItemPtr _getref(const ParentElement& e, const std::string& book, int lastchap) {
  // An error from the "sid" also skips the attempt with the number, and only the leading digits of
  // "number" are used below.
  try {
    if (auto sid = e.get("sid")) return Ref::make(*sid);
    if (e.tag == "verse") return Ref::make(book + " " + std::to_string(lastchap) + ":" + e.get("number", ""));
  } catch (const Error&) {
  }
  if (e.tag == "verse") {
    auto r = chapterRef(book, lastchap);
    r->verse = leadingNumber(e.get("number"));
    return r;
  }
  return chapterRef(book, leadingNumber(e.get("number")));
}

void reversify(const ElementPtr& root, const Grammar& grammar, const Versification& srcvrs, const VrsPtr& tgtvrs,
               const ReversifyOptions& opts) {
  const bool reverse = opts.reverse, keep = opts.keep, chnums = opts.chnums;
  if (tgtvrs && srcvrs.issame_map(*tgtvrs)) return;
  const std::string book = bookCode(*root).value_or("");
  // A copy, so the indexes in `chapIndex` and `keepFrom` stay valid while blocks are split.
  const std::vector<ElementPtr> kids = root->children();
  const long n = static_cast<long>(kids.size());
  auto isHeading = [&](const ParentElement& e) {
    return e.tag == "para" && styleCategory(e, grammar) == "sectionpara";
  };
  auto holdsVerse = [](const ParentElement& e) {
    for (const auto& c : e.children())
      if (c->tag == "verse") return true;
    return false;
  };
  auto remap = [&](const RefItem& r) { return srcvrs.remap(r, tgtvrs, reverse); };

  // Maps a source chapter number to its index in `kids`, with -1 for numbers that do not occur.
  std::vector<long> chapIndex;
  for (long i = 0; i < n; ++i)
    if (isChapterStart(*kids[i]))
      _list_insert(chapIndex, static_cast<std::size_t>(leadingNumber(kids[i]->get("number"))), i, -1L);

  std::vector<ElementPtr> out;
  // A block can be offered twice, with its chapter start and by the main loop; the first offer
  // fixes its place.
  std::unordered_set<const ParentElement*> added;
  auto put = [&](const ElementPtr& e) {
    if (added.insert(e.get()).second) out.push_back(e);
  };
  ItemPtr curr;
  int srcchap = 0;
  ItemPtr passTarget;  // the target of a verse made for a chapter start
  // Blocks before this index are not put out by the main loop but wait to be placed with their
  // chapter start. At -1, before any chapter, front matter passes straight through.
  long keepFrom = -1;

  for (long i = 0; i < n; ++i) {
    const ElementPtr& c = kids[i];
    if (isChapterStart(*c)) {
      srcchap = leadingNumber(c->get("number"));
      auto t = remap(*chapterRef(book, srcchap));
      const Ref& tf = t->first();
      // With 2:0 mapped to 1:3, source chapter 2 opens inside target chapter 1 and its opening
      // text becomes verse 3 there.
      if (tf.verse && *tf.verse > 0) {
        // The chapter starts inside a target chapter: its opening material
        // becomes a verse of the first verse paragraph.
        for (long j = i + 1; j < n; ++j) {
          const auto& p = kids[j];
          if (p->tag != "para" || styleCategory(*p, grammar) != "versepara") continue;
          Attributes a;
          a.set("style", "v");
          a.set("number", numberText(*t));
          auto v = p->newElement("verse", a, nullptr, p->pos);
          v->tail = p->text;
          p->text = std::nullopt;
          p->insert(0, v);
          v->setParent(p);
          if (keep) v->set("pubnumber", "");
          passTarget = t;
          break;
        }
        // The headings after this chapter start stay where they are: no
        // chapter start is placed before them.
      } else {
        // Stops at the first block other than a heading that has a verse as a direct child.
        long j = i + 1;
        while (j < n && (isHeading(*kids[j]) || !holdsVerse(*kids[j]))) ++j;
        keepFrom = j;
      }
      continue;  // chapter starts are placed by the verses that follow them
    }

    ElementPtr block = c;
    // Collected beforehand because the loop below moves and removes children of the block.
    std::vector<ElementPtr> verses;
    for (const auto& v : block->children())
      if (v->tag == "verse" && v->has("number")) verses.push_back(v);
    for (const auto& v : verses) {
      ItemPtr src = _getref(*v, book, srcchap);
      // The made verse already carries its target number, so it must not be mapped again.
      ItemPtr t = passTarget ? passTarget : remap(*src);
      const Ref& tf = t->first();
      const Ref& sf = src->first();
      // A chapter start is due before the first verse and whenever the target chapter rises.
      if (!curr || tf.chapter.value_or(0) > curr->first().chapter.value_or(0)) {
        if (block->child(0) != v || !isempty(block->text)) {
          // Split the block before the verse: the part before stays in the
          // chapter it was in.
          auto head = block->newElement(block->tag, block->attrib, nullptr, block->pos);
          head->text = block->text;
          block->text = std::nullopt;
          // Everything before `v` moves into `head`, so `v` becomes the block's first child and
          // the remaining verses stay with it.
          while (block->child(0) != v) {
            auto k = block->child(0);
            block->remove(*k);
            head->append(k);
            k->setParent(head);
          }
          if (i >= keepFrom) put(head);
        }
        int tc = tf.chapter.value_or(0);
        // No source chapter has this number, so a new chapter element is made.
        if (tc < 0 || static_cast<std::size_t>(tc) >= chapIndex.size() || chapIndex[tc] < 0) {
          Attributes a;
          a.set("style", "c");
          a.set("number", std::to_string(tc));
          put(root->newElement("chapter", a, nullptr, block->pos));
        } else {
          long ci = chapIndex[tc];
          put(kids[ci]);
          for (long j = ci + 1; j < n; ++j) {
            // Its headings and everything else before its first verse block.
            const auto& k = kids[j];
            if (!isHeading(*k) && holdsVerse(*k)) break;
            put(k);
          }
        }
      }
      if (passTarget) {
        passTarget = nullptr;
        curr = t;
        continue;
      }
      // With 1:2 mapped to 1:1, verse 2 loses its element and its text joins verse 1. With `keep`
      // it stays as a second verse 1 showing 2, unless the target is verse 0.
      if (curr && *t == *curr && (!keep || tf.verse.value_or(0) == 0)) {
        // The target joins this verse to the one before.
        removeKeepingTail(v);
        continue;
      }
      if (tf.verse != sf.verse || tf.subverse != sf.subverse) {
        v->set("number", numberText(*t));
        if (keep && sf.verse.value_or(0) != 0) {
          std::string pub = verseText(sf);
          // Source verse 1:3 moved to chapter 2 shows "1:3"; one that keeps its chapter shows just
          // "3".
          if (chnums && sf.chapter != tf.chapter) pub = std::to_string(sf.chapter.value_or(0)) + ":" + pub;
          v->set("pubnumber", pub);
        }
        if (v->has("sid"))
          v->set("sid", book + " " + std::to_string(tf.chapter.value_or(0)) + ":" + numberText(*t));
      }
      curr = t;
    }
    if (i >= keepFrom) put(block);
  }
  for (auto& e : out) e->setParent(root);
  // Whatever was not put out leaves the tree here, such as a source chapter start that no target
  // chapter uses.
  root->setChildren(out);
}

}  // namespace markweft
