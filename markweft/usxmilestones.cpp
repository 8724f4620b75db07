/*
 * Adds verse and chapter boundaries to a scripture tree, stamps references on positions and builds
 * lookup tables. addesids walks the elements in document order, remembers the verse still open and
 * closes it when the next verse starts or the tree ends; if that point lies in another parent,
 * addvids works out which blocks the verse ran through. Chapter ends are placed after that walk,
 * once the verse ends are in. addorncv is a separate walk that carries the current reference
 * forward and holds headings back until the paragraph after them is known. The passes share
 * nothing but the tree they are given.
 */
#include "markweft/usxmilestones.h"

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/usxwalk.h"

namespace markweft {

namespace {

Logger& logger() { return getLogger("markweft.usxmilestones"); }

// An end milestone: a chapter or verse without a number that carries "eid".
bool isEndMilestone(const ParentElement& e, std::string_view tag) {
  return e.tag == tag && e.has("eid") && !e.has("number");
}

// Text before the verse belongs to the verse before it, so a paragraph with leading text does not
// count. An end milestone as first child does count, which is why addorncv also asks for "number".
bool beginsWithVerse(const ParentElement& p) {
  return isempty(p.text) && p.hasChildren() && p[0]->tag == "verse";
}

ElementPtr makeEnd(const ParentElement& like, const std::string& tag, const std::string& eid) {
  Attributes a;
  a.set("eid", eid);
  return like.newElement(tag, a, nullptr, nullptr);
}

void appendTo(const ElementPtr& holder, const ElementPtr& e) {
  holder->append(e);
  e->setParent(holder);
}

// The element among `lastp`'s siblings that holds `endp` (or `endp` itself);
// `lastp` itself when `endp` lies inside it; no value when `endp` is
// elsewhere.
ElementPtr siblingHolding(const ElementPtr& endp, const ElementPtr& lastp) {
  auto parent = lastp->getparent();
  // Climbs from `endp` towards the root. For a verse in a table cell and `lastp` a paragraph
  // beside the table, it passes cell and row and returns the table.
  for (ElementPtr e = endp; e; e = e->getparent()) {
    if (e == lastp) return lastp;
    if (e->getparent() == parent) return e;
  }
  return nullptr;
}

// Closes the verse `v` (the eid text) that began in paragraph `lastp`: marks
// the blocks it runs on into with "vid" and places the end milestone `endv`.
// `endp` is the block where the walk stops, `base` the next verse (none at
// the end of the book), `atend` the end of the book.
void addvids(const ElementPtr& lastp, const ElementPtr& endp, const ElementPtr& base, const std::string& v,
             const ElementPtr& endv, bool atend) {
  auto parent = lastp->getparent();
  ElementPtr stop = siblingHolding(endp, lastp);
  if (stop == lastp || !parent) {
    // The next verse lies inside the verse's own block.
    if (base) base->addprevious(endv);
    else appendTo(lastp, endv);
    return;
  }
  // No common sibling, for example when the verse began in a cell and the next one stands in a
  // paragraph outside the table. The loop below then never meets `stop` and runs through the
  // remaining siblings.
  if (!stop) stop = endp;
  ElementPtr last = lastp;
  std::vector<ElementPtr> pending;
  auto kids = parent->children();
  for (std::size_t i = parent->index(*lastp) + 1; i < kids.size(); ++i) {
    const auto& s = kids[i];
    // A verse does not run past a chapter start, so its end stays in the last block found before
    // it.
    if (s->tag == "chapter") break;
    if (s->tag != "para" && s->tag != "table" && s->tag != "row") {
      if (s == stop) break;
      continue;
    }
    // Headings, non-verse styles and empty blocks are undecided: they belong to the verse only if
    // a later block carries it on.
    bool held = (s->tag == "para" && partypes().count(s->get("style", ""))) || (!s->hasChildren() && isempty(s->text));
    if (held) {
      // The stop block is left out when it opens with the next verse, as nothing of this verse is
      // in it. With p, s1, p and the next verse first in the second p, s1 stays in `pending`
      // unmarked and the end goes into the first p.
      pending.push_back(s);
    } else if (!(s == stop && !atend && beginsWithVerse(*s))) {
      pending.push_back(s);
      // Real text continues the verse, so the blocks held back before it are now known to lie
      // inside it and are marked along with it.
      for (auto& p : pending) p->set("vid", v);
      pending.clear();
      last = s;
    }
    if (s == stop) break;
  }
  // The verse reaches into the block of the next verse, so it ends directly before that verse and
  // not at the end of the block.
  if (last == stop && base) {
    base->addprevious(endv);
  } else if (last->tag == "table") {
    // Where USX ends a verse that runs into a table: in its last cell.
    ElementPtr d = last;
    for (const char* inner : {"row", "cell"})
      if (d->hasChildren() && d->child(-1)->tag == inner) d = d->child(-1);
    appendTo(d, endv);
  } else {
    appendTo(last, endv);
  }
}

// The new position copies line and column from the old one before replacing it, so stamping an
// element twice keeps them and changes just the reference.
void setRefPos(ParentElement& e, const ItemPtr& r) { e.pos = std::make_shared<RefPos>(e.pos.get(), r); }

void setRefPosAll(const ElementPtr& e, const ItemPtr& r) {
  for (auto& x : e->iter()) setRefPos(*x, r);
}

// Gives 0 for a missing number; text that parseInt rejects goes to leadingNumber.
int chapterNumber(const std::optional<std::string>& n) {
  if (!n) return 0;
  if (auto v = parseInt(*n)) return static_cast<int>(*v);
  return leadingNumber(n);
}

// Always yields a reference, in three attempts: the number as written, then its digits and hyphens
// alone ("3x-4y" becomes "3-4"), then a plain Ref with verse 0. Bad verse numbers therefore do not
// stop the walk.
ItemPtr verseRef(const std::string& book, int chap, const std::string& number) {
  std::string head = book + " " + std::to_string(chap) + ":";
  try {
    return Ref::make(head + number);
  } catch (const Error&) {
  }
  std::string digits;
  for (char ch : number)
    if ((ch >= '0' && ch <= '9') || ch == '-') digits += ch;
  if (digits.empty()) digits = "0";
  try {
    return Ref::make(head + digits);
  } catch (const Error&) {
  }
  auto r = std::make_shared<Ref>();
  r->book = book;
  r->chapter = chap;
  r->verse = 0;
  return r;
}

void addBridge(Bridges& bridges, const ItemPtr& r) {
  if (!r->isRange()) return;
  const Ref& a = r->first();
  const Ref& b = r->last();
  // The check on `a` makes a second call for the same bridge harmless; addorncv makes one when a
  // paragraph begins with a bridge, first for the paragraph and then for the verse element. Ranges
  // ending at verse 200 or above are left out.
  if (!a.verse || !b.verse || *b.verse >= 200 || bridges.count(a)) return;
  for (int v = *a.verse; v <= *b.verse; ++v) {
    Ref one;
    one.book = a.book;
    one.chapter = a.chapter;
    one.verse = v;
    bridges[one] = r;
  }
}

}  // namespace

// ---- RefPos ----

RefPos::RefPos(const Pos* from, ItemPtr r) : ref(std::move(r)) {
  if (from) {
    l = from->l;
    c = from->c;
    kw = from->kw;
  }
}

std::shared_ptr<Pos> RefPos::copy() const { return std::make_shared<RefPos>(*this); }

std::string RefPos::str() const { return Pos::str(); }

std::string RefPos::repr() const { return "RefPos(" + Pos::str() + ", " + (ref ? ref->str() : "None") + ")"; }

// Built once, on first use. addvids asks only whether a style is listed, not which of the two
// kinds it has.
const std::map<std::string, ParType, std::less<>>& partypes() {
  static const auto m = [] {
    std::map<std::string, ParType, std::less<>> r;
    for (auto& s : split("ms mse ms1 ms2 ms2e ms3 ms3e mr s s1 s2 s3 s4 s1e s2e s3e s4e sr r sp sd sd1 sd2 sd3 sd4 "
                         "periph iex ip mte mte1 mte2 cl cd"))
      r[s] = ParType::Section;
    for (auto& s : split("lit cp pb p1 p2 k1 k2 rem sts qa")) r[s] = ParType::NonVerse;
    return r;
  }();
  return m;
}

// ---- addesids ----

ElementPtr addesids(const ElementPtr& root, bool force) {
  ElementPtr book;
  for (const auto& c : root->children())
    if (c->tag == "book") {
      book = c;
      break;
    }
  if (!book) return nullptr;
  if (!root->get("version")) root->set("version", "3.0");
  const std::string code = upperAscii(book->get("code").value_or("UNK"));
  book->set("code", code);

  std::string chap;
  // lastp: the last paragraph or table (a verse may run on into either).
  ElementPtr lastp, openv, reuse;
  std::string opensid;
  std::vector<ElementPtr> chapters;
  // The list is made before any change: milestones added below are not met.
  for (const auto& e : root->iter()) {
    if (e->tag == "chapter") {
      if (isEndMilestone(*e, "chapter")) continue;  // from an earlier run
      chap = e->get("number", "");
      e->set("sid", code + " " + chap);
      chapters.push_back(e);
    } else if (e->tag == "para" || e->tag == "table") {
      lastp = e;
    } else if (e->tag == "verse") {
      if (e->has("eid")) {
        // Without `force` an existing end settles the open verse, so no second one is made. With
        // `force` the verse stays open and the milestone gets its id when the next verse or the
        // end of the tree is reached.
        if (force) reuse = e;
        else openv = nullptr;
        continue;
      }
      std::string sid = code + " " + chap + ":" + e->get("number", "");
      e->set("sid", sid);
      if (openv) {
        if (reuse) {
          reuse->set("eid", opensid);
          reuse = nullptr;
        } else {
          auto endv = makeEnd(*e, "verse", opensid);
          auto op = openv->getparent();
          auto np = e->getparent();
          // Within one parent the end goes directly before the new verse; otherwise the verse
          // crossed blocks and addvids must mark them.
          if (op == np || !op) e->addprevious(endv);
          else addvids(op, np, e, opensid, endv, false);
        }
      }
      openv = e;
      opensid = std::move(sid);
    }
  }
  // The last verse has no following start to close it, so the last paragraph or table met serves
  // as the stopping block.
  if (openv && lastp) {
    if (reuse) {
      reuse->set("eid", opensid);
    } else if (auto op = openv->getparent()) {
      addvids(op, lastp, nullptr, opensid, makeEnd(*openv, "verse", opensid), true);
    }
  }

  // Chapter ends: before every chapter but the first, and after the last.
  for (std::size_t i = 1; i < chapters.size(); ++i) {
    std::string sid = chapters[i - 1]->get("sid", "");
    auto prev = chapters[i]->getprevious();
    // An end milestone already standing before the chapter is updated in place, which keeps a
    // repeated run from adding another.
    if (prev && isEndMilestone(*prev, "chapter")) prev->set("eid", sid);
    else chapters[i]->addprevious(makeEnd(*chapters[i], "chapter", sid));
  }
  if (!chapters.empty()) {
    std::string sid = chapters.back()->get("sid", "");
    // The root has at least the "book" child here, so a last child exists.
    auto lastChild = root->child(-1);
    if (isEndMilestone(*lastChild, "chapter")) lastChild->set("eid", sid);
    else appendTo(root, makeEnd(*root, "chapter", sid));
  }
  return root;
}

// ---- addorncv ----

std::optional<Bridges> addorncv(const ElementPtr& root, const Grammar* grammar) {
  if (!root->hasChildren()) {
    MW_WARNING(logger(), "root is empty!");
    return std::nullopt;
  }
  const Grammar& g = grammar ? *grammar : defaultGrammar();
  const std::string book = bookCode(*root).value_or("");
  Bridges bridges;
  ItemPtr curr;
  int chap = 0;
  // Headings wait here because they belong to what follows them: their reference is the one in
  // force at the next ordinary paragraph.
  std::vector<ElementPtr> headings;
  for (auto& v : iterusx(root)) {
    if (!v.isin) continue;
    const auto& e = v.el;
    if (e->tag == "chapter" && e->has("number")) {
      chap = chapterNumber(e->get("number"));
      auto r = std::make_shared<Ref>();
      r->book = book;
      r->chapter = chap;
      r->verse = 0;
      curr = r;
    } else if (e->tag == "para") {
      auto cat = styleCategory(*e, g);
      if (cat == "sectionpara" || cat == "title") {
        headings.push_back(e);
      } else {
        // Looks ahead to the first verse, so the paragraph itself gets that verse's reference and
        // not the one before it.
        if (beginsWithVerse(*e) && (*e)[0]->has("number")) {
          curr = verseRef(book, chap, (*e)[0]->get("number", ""));
          addBridge(bridges, curr);
        }
        if (curr) {
          // Covers the whole paragraph at once; elements after a later verse in it are stamped
          // again as the walk reaches them.
          setRefPosAll(e, curr);
          for (auto& h : headings) setRefPosAll(h, curr);
        }
        headings.clear();
      }
    } else if (e->tag == "verse" && e->has("number") && curr) {
      curr = verseRef(book, chap, e->get("number", ""));
      addBridge(bridges, curr);
    }
    // `curr` is empty until the first chapter, so elements before it, such as the book, keep their
    // plain position.
    if (curr) setRefPos(*e, curr);
  }
  // Headings with no paragraph after them take the last reference reached.
  if (curr)
    for (auto& h : headings) setRefPosAll(h, curr);
  return bridges;
}

// ---- addindexes ----

Indexes addindexes(const ElementPtr& root) {
  Indexes out;
  // When two elements share an identifier, the later one in document order replaces the earlier.
  for (const auto& e : root->iter()) {
    if (auto aid = e->get("aid")) out.ids["a." + *aid] = e;
    if (e->tag == "char" && e->get("style") == "k") {
      std::string key;
      if (auto k = e->get("key")) {
        key = *k;
      } else if (e->text) {
        std::size_t i = 0;
        while (i < e->text->size()) {
          // nextCodePoint moves `i` past one character, so the bytes from `at` to `i` are copied
          // whole, and "grace  of God" gives "graceofGod".
          std::size_t at = i;
          if (!isSpace(nextCodePoint(*e->text, i))) key.append(*e->text, at, i - at);
        }
      }
      out.ids["k." + key] = e;
    }
    if (e->tag == "chapter" && e->has("number")) {
      std::size_t n = static_cast<std::size_t>(std::max(0, chapterNumber(e->get("number"))));
      // Fills gaps with the entry before them. Chapters 1 and 3 give four entries: none, chapter
      // 1, chapter 1 again, chapter 3.
      if (out.chapters.empty()) out.chapters.push_back(nullptr);
      while (out.chapters.size() <= n) out.chapters.push_back(out.chapters.back());
      out.chapters[n] = e;
    }
  }
  return out;
}

}  // namespace markweft
