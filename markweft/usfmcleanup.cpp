/*
 * Rewrites USX element trees in place and compares them. cleanup walks down from a node and
 * converts elements by tag while their strings still hold raw escapes, then resolves the escapes.
 * canonicalise runs text and tails through strnormal and rebuilds the content of notes. regularise
 * moves verses out of character styles, and clear_empties drops elements without content. etCmp
 * walks two trees in step and normalises copies of their strings, so neither tree changes.
 */
#include "markweft/usfmcleanup.h"

#include <algorithm>
#include <cstring>

#include "markweft/detail/usfmtext.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

constexpr std::string_view kWS = " \t\r\n";

bool emptyText(const std::optional<std::string>& s) { return !s || s->empty(); }
std::string styleOf(const ParentElement& e) { return e.get("style", ""); }
bool isDigitC(char c) { return c >= '0' && c <= '9'; }

// Attribute values: a backslash before a backslash, "~", "|" or a double
// quote goes (the writer escapes the backslash, "|" and the quote).
std::string unescapeAttr(std::string_view v) {
  if (v.find('\\') == std::string_view::npos) return std::string(v);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() &&
        (v[i + 1] == '\\' || v[i + 1] == '~' || v[i + 1] == '|' || v[i + 1] == '"'))
      ++i;
    out += v[i];
  }
  return out;
}

// Takes the list by value, so a caller may pass one drawn from the element being changed. Taking
// the children off a former parent's list is left to the caller.
void setKids(const ElementPtr& e, std::vector<ElementPtr> kids) {
  for (auto& k : kids) k->setParent(e);
  e->setChildren(std::move(kids));
}

// Appends `s` to the end of an element's content: its last child's tail, or
// its text.
void appendContent(ParentElement& e, const std::optional<std::string>& s) {
  if (emptyText(s)) return;
  // Text after a child lives in that child's tail, so the element's own text is the end of the
  // content only while there are no children.
  auto& slot = e.hasChildren() ? e.children().back()->tail : e.text;
  slot = slot.value_or("") + *s;
}

// Fields given by position arrive joined in _unknown_; named ones are attributes already. With
// "a.jpg|col||||GEN 1:1", field 0 becomes src, field 1 size and field 5 ref, and the blank fields
// set nothing. In both forms src ends up as file.
void figure(ParentElement& e) {
  if (auto unk = e.get("_unknown_")) {
    static const char* names[] = {"src", "size", "loc", "copy", "caption", "ref"};
    if (e.text) {
      std::string alt = strip(*e.text, kWS);
      if (!alt.empty()) e.set("alt", alt);
    }
    auto parts = split(*unk, "|");
    for (std::size_t i = 0; i < parts.size() && i < 6; ++i) {
      std::string p = strip(parts[i], kWS);
      if (!p.empty()) e.set(names[i], p);
    }
    e.erase("_unknown_");
  }
  if (auto src = e.get("src")) {
    e.set("file", *src);
    e.erase("src");
  }
}

// Splits a span such as tc2-4 into style tc2 and colspan 4 - 2 + 1 = 3, then derives the alignment
// from the letters after the first one.
void cell(ParentElement& e) {
  std::string style = styleOf(e);
  auto dash = style.find('-');
  if (dash != std::string::npos) {
    std::string before = style.substr(0, dash);
    // Walks back over the digits that end the part before the dash: for "tc2", d goes from 3 to 2
    // and the number parsed is 2.
    std::size_t d = before.size();
    while (d > 0 && isDigitC(before[d - 1])) --d;
    auto first = parseAsciiInt(before.substr(d));
    auto last = leadingInt(std::string_view(style).substr(dash + 1));
    // Both ends must parse and the span must not run backwards; otherwise the style keeps its dash
    // and no colspan is set.
    if (first && last && *last >= *first) {
      e.set("colspan", std::to_string(*last - *first + 1));
      e.set("style", before);
      style = before;
    }
  }
  // The letters run from index 1 to the first digit: tcr1 gives "cr" and end, thc2 gives "hc" and
  // centre, tc2 gives "c" and start.
  std::size_t k = 1;
  while (k < style.size() && !isDigitC(style[k])) ++k;
  std::string letters = style.size() > 1 ? style.substr(1, k - 1) : std::string();
  std::string align = (letters == "cc" || letters == "hc") ? "centre" : (letters == "cr" || letters == "hr") ? "end" : "start";
  e.set("align", align);
}

// Moves the content of e into a new ref that points at href, or else at link-href. The target is
// copied still escaped; cleanupEl unescapes it, and the moved text, when it reaches the ref as a
// child.
void wrapXtTarget(const ElementPtr& e) {
  auto href = e->get("href");
  if (!href) href = e->get("link-href");
  if (!href) return;
  if (emptyText(e->text) && e->size() == 1 && (*e)[0]->tag == "ref") return;
  auto ref = e->makeelement("ref", {{"loc", *href}, {"gen", "true"}});
  ref->text = e->text;
  e->text.reset();
  // The children must go to ref before e's list is replaced by ref alone, or they would be lost.
  setKids(ref, e->children());
  setKids(e, {ref});
}

// Resolves the escapes of one text or tail in place.
void resolveSpecials(std::optional<std::string>& t) {
  if (!t) return;
  for (char c : *t)
    if (c == '\\' || c == '~') {
      t = add_specials(t);
      return;
    }
}


// The tags that clean-up treats specially.
enum class CleanTag { other, para, chapter, verse, figure, cell, charTag };

// Byte equality; the library's string_view comparison is not always inlined,
// and clean-up asks it several times per element.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Picks the tag by its length and first letter: at most one comparison.
CleanTag cleanTagOf(std::string_view t) {
  if (t.empty()) return CleanTag::other;
  switch (t[0]) {
    case 'p': return sameText(t, "para") ? CleanTag::para : CleanTag::other;
    case 'v': return sameText(t, "verse") ? CleanTag::verse : CleanTag::other;
    case 'f': return sameText(t, "figure") ? CleanTag::figure : CleanTag::other;
    case 'c':
      if (t.size() == 4) return sameText(t, "char") ? CleanTag::charTag : sameText(t, "cell") ? CleanTag::cell : CleanTag::other;
      return sameText(t, "chapter") ? CleanTag::chapter : CleanTag::other;
    default: return CleanTag::other;
  }
}

bool hasStyle(const ParentElement& e, std::string_view style) {
  for (auto& [k, v] : e.attrib)
    if (sameText(k, "style")) return v && sameText(*v, style);
  return false;
}

bool hasBackslash(const std::string& s) { return std::memchr(s.data(), '\\', s.size()) != nullptr; }

// Trimming and conversion see raw strings and escapes are resolved afterwards, so an escaped line
// end that closes a paragraph survives the trim. Run this once per tree: two backslashes and an n
// become backslash n, which a second run would turn into a newline.
void cleanupEl(const ElementPtr& e) {
  const CleanTag tag = cleanTagOf(e->tag);
  if (tag == CleanTag::para) {
    // For text of white space alone the search gives npos, which min turns into the full length,
    // so the text becomes empty.
    if (e->text) e->text->erase(0, std::min(e->text->find_first_not_of(kWS), e->text->size()));
    const ParentElement* child = nullptr;
    auto n = e->size();
    if (n) {
      auto& last = (*e)[n - 1];
      // A closing verse end milestone without a tail is passed over, so the tail before it is
      // trimmed as the paragraph end. If the milestone is the only child, child stays null and the
      // paragraph's own text is trimmed.
      if (std::string_view(last->tag) == "verse" && last->has("eid") && emptyText(last->tail))
        child = n > 1 ? (*e)[n - 2].get() : nullptr;
      else
        child = last.get();
    }
    if (child) {
      auto& c = const_cast<ParentElement&>(*child);
      if (c.tail) c.tail = detail::trimParaEnd(*c.tail);
    } else if (e->text) {
      e->text = detail::trimParaEnd(*e->text);
    }
  } else if (tag == CleanTag::chapter || tag == CleanTag::verse) {
    e->text.reset();
  } else if (tag == CleanTag::figure) {
    figure(*e);
  } else if (tag == CleanTag::cell) {
    cell(*e);
  } else if (tag == CleanTag::charTag && hasStyle(*e, "xt")) {
    wrapXtTarget(e);
  }
  for (auto& [k, v] : e->attrib)
    if (v && hasBackslash(*v)) v = unescapeAttr(*v);
  resolveSpecials(e->text);
  for (auto& c : e->children()) cleanupEl(c);
  resolveSpecials(e->tail);
}

// ---- canonicalise ----

const std::vector<std::string>& noteChars(bool xref) {
  // Styles that may stand directly in a note; canonNote puts other parts inside a filler. The
  // filler styles ft and xt must stay in their lists, because the loop there steps past listed
  // styles.
  static const std::vector<std::string> f = split("fr ft fk fqa fq fl fw fdc fp");
  static const std::vector<std::string> x = split("xt xop xo xta xk xq xot xnt xdc");
  return xref ? x : f;
}

// Turns a note into a flat row of listed character styles: loose text is wrapped in fillers first,
// then each foreign part is merged into a neighbouring filler or gets its own.
void canonNote(const ElementPtr& note) {
  std::string nstyle = styleOf(*note);
  bool xref = nstyle == "x" || nstyle == "ex";
  std::string filler = xref ? "xt" : "ft";
  auto& chars = noteChars(xref);
  auto newFiller = [&] { return note->makeelement("char", {{"style", filler}}); };
  auto isFiller = [&](const ElementPtr& e) { return e && e->tag == "char" && styleOf(*e) == filler; };

  std::vector<ElementPtr> kids = note->children();
  if (!emptyText(note->text)) {
    auto f = newFiller();
    f->text = note->text;
    note->text.reset();
    kids.insert(kids.begin(), f);
  }
  // Text between the parts goes into fillers; each part keeps its leading
  // white space as its tail.
  std::vector<ElementPtr> withTails;
  for (auto& k : kids) {
    withTails.push_back(k);
    if (!k->tail) continue;
    std::string t = *k->tail;
    // A tail of " more" is split into " ", which stays as the tail, and "more", which becomes the
    // text of a filler placed right after.
    std::string rest = lstrip(t, kWS);
    if (rest.empty()) continue;
    auto f = newFiller();
    f->text = rest;
    k->tail = t.substr(0, t.size() - rest.size());
    withTails.push_back(f);
  }
  setKids(note, withTails);

  std::size_t i = 0;
  // Everything before i is a listed style. The two merging branches do not advance i, because the
  // part that moves into that slot must be looked at next.
  while (i < note->size()) {
    ElementPtr c = (*note)[i];
    std::string st = styleOf(*c);
    if (c->tag == "char" && std::find(chars.begin(), chars.end(), st) != chars.end()) {
      ++i;
      continue;
    }
    ElementPtr prev = i > 0 ? (*note)[i - 1] : nullptr;
    ElementPtr nxt = i + 1 < note->size() ? (*note)[i + 1] : nullptr;
    std::vector<ElementPtr> list = note->children();
    if (isFiller(prev)) {
      // Text between prev and c must enter prev before c is appended, or it would end up behind c.
      // The tail of c then follows prev, and moves inside if the next part is a filler too.
      appendContent(*prev, prev->tail);
      prev->tail = c->tail;
      c->tail.reset();
      list.erase(list.begin() + static_cast<long>(i));
      prev->append(c);
      c->setParent(prev);
      if (isFiller(nxt)) {
        // The fillers on both sides of c become one: a tail " " and a next text "more" both land
        // in the tail of c, giving " more".
        appendContent(*prev, prev->tail);
        appendContent(*prev, nxt->text);
        for (auto& g : nxt->children()) {
          prev->append(g);
          g->setParent(prev);
        }
        prev->tail = nxt->tail;
        list.erase(list.begin() + static_cast<long>(i));  // nxt moved to i
      }
      setKids(note, list);
    } else if (isFiller(nxt)) {
      // c goes to the front of nxt, so the text that opened nxt now follows c and joins its tail.
      c->tail = c->tail.value_or("") + nxt->text.value_or("");
      nxt->text.reset();
      auto inner = nxt->children();
      inner.insert(inner.begin(), c);
      setKids(nxt, inner);
      list.erase(list.begin() + static_cast<long>(i));
      setKids(note, list);
    } else {
      auto f = newFiller();
      f->append(c);
      c->setParent(f);
      list[i] = f;
      setKids(note, list);
      ++i;
    }
  }
}

void canon(const ElementPtr& node, bool endofpara, const Version& ver) {
  if (node->text) node->text = strnormal(node->text, node->tag, 1);
  std::size_t n = node->size();
  std::size_t lastContent = 0;
  for (std::size_t i = n; i-- > 0;)
    if ((*node)[i]->tag != "char" && (*node)[i]->tag != "note") {
      lastContent = i;
      break;
    }
  for (std::size_t i = 0; i < node->size(); ++i) {
    ElementPtr c = (*node)[i];
    bool atEnd = c->tag == "para" || (endofpara && i == lastContent && emptyText(c->tail));
    canon(c, atEnd, ver);
    if (c->tail) c->tail = strnormal(c->tail, c->tag, (atEnd || c->tag == "para" || c->tag == "sidebar") ? 2 : 0);
    // From USFM 3.1 a generated target is written as a bare ref.
    if (ver >= Version{3, 1} && c->tag == "char" && styleOf(*c) == "xt" && emptyText(c->text) && c->size() == 1 &&
        (*c)[0]->tag == "ref" && emptyText((*c)[0]->tail)) {
      // The ref replaces the char one for one, so the index i stays valid. It must take over the
      // char's tail, already normalised above, or the text after the reference would be lost.
      ElementPtr ref = (*c)[0];
      ref->erase("gen");
      ref->tail = c->tail;
      auto kids = node->children();
      kids[i] = ref;
      setKids(node, kids);
    }
  }
  // Comes last, so that the fillers are built from normalised strings.
  if (node->tag == "note") canonNote(node);
}

// ---- regularise ----

void liftVerse(const ElementPtr& verse) {
  // Each pass splits the innermost char around the verse: "a ", verse, "b" in one char becomes a
  // char with "a ", the verse, and a copy of the char with "b". The verse then sits in outer, so
  // nested chars are split one after another until the parent is no char.
  while (true) {
    auto ch = verse->getparent();
    if (!ch || ch->tag != "char") return;
    auto outer = ch->getparent();
    if (!outer) return;
    auto kids = ch->children();
    std::size_t iv = ch->index(*verse);
    auto rest = ElementPtr(ch->copy({.parent = outer, .children = false}));
    // Text after the verse opens the second half, and text after the char now follows that half.
    // Both tails are read before the resets below.
    rest->text = verse->tail;
    rest->tail = ch->tail;
    setKids(rest, std::vector<ElementPtr>(kids.begin() + static_cast<long>(iv) + 1, kids.end()));
    setKids(ch, std::vector<ElementPtr>(kids.begin(), kids.begin() + static_cast<long>(iv)));
    ch->tail.reset();
    verse->tail.reset();
    auto okids = outer->children();
    std::size_t ic = outer->index(*ch);
    okids.insert(okids.begin() + static_cast<long>(ic) + 1, {verse, rest});
    setKids(outer, okids);
  }
}

// The blank goes into the string right before the verse: the previous sibling's tail, or the
// parent's text for a first child. A string that already ends in ' ' is left as it is, so a
// repeated call adds nothing.
void blankBefore(const ElementPtr& verse) {
  auto [i, par] = verse->_getindex();
  if (!par) return;
  auto& slot = i > 0 ? (*par)[static_cast<std::size_t>(i) - 1]->tail : par->text;
  std::string s = slot.value_or("");
  if (s.empty() || s.back() != ' ') slot = s + " ";
}

}  // namespace

void cleanup(const ElementPtr& node) { cleanupEl(node); }

void canonicalise(const ElementPtr& node, bool endofpara, const ElementFactory&,
                  const std::optional<std::string>& version) {
  std::string v = version ? *version : node->get("version", "3.0");
  canon(node, endofpara, parseVersion(v).value_or(Version{}));
}

std::string strnormal(const std::optional<std::string>& s, std::string_view t, int mode) {
  if (!s) return {};
  std::string r = *s;
  auto isws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (t == "para" || t == "char") {
    std::string out;
    for (std::size_t i = 0; i < r.size();) {
      if (isws(r[i])) {
        while (i < r.size() && isws(r[i])) ++i;
        out += ' ';
      } else {
        out += r[i++];
      }
    }
    r = std::move(out);
  }
  if (mode & 1) r = lstrip(r, kWS);
  if (mode & 2) r = rstrip(r, kWS);
  // For para and char the newlines are blanks by now, so this pass serves the other tags. A run
  // holding a newline becomes one newline, as "a\n  b" gives "a\nb"; a run of blanks alone keeps
  // its length.
  if (r.find('\n') != std::string::npos) {
    std::string out;
    for (std::size_t i = 0; i < r.size();) {
      if (r[i] == ' ' || r[i] == '\n') {
        std::size_t j = i;
        bool nl = false;
        while (j < r.size() && (r[j] == ' ' || r[j] == '\n')) nl |= r[j++] == '\n';
        out += nl ? std::string("\n") : r.substr(i, j - i);
        i = j;
      } else {
        out += r[i++];
      }
    }
    r = std::move(out);
  }
  if (r.find('&') != std::string::npos) {
    static const std::pair<const char*, const char*> ents[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    // &amp; is replaced first, so a doubly escaped &amp;lt; becomes &lt; and then < within the
    // same call.
    for (auto& [from, to] : ents) r = join(split(r, from), to);
  }
  return r;
}

void regularise(const ElementPtr& node, bool lmox, const Grammar& grammar, std::map<std::string, std::string>* info) {
  for (auto& e : node->iter()) {
    if (e->tag == "chapter" && e->get("number") && info) (*info)["c"] = *e->get("number");
    if (e->tag == "verse") {
      if (info && e->get("number")) (*info)["v"] = *e->get("number");
      // Lifting comes first because it changes which string stands before the verse, and the blank
      // must go into the final one.
      liftVerse(e);
      blankBefore(e);
    } else if (lmox && e->tag == "char") {
      auto cat = grammar.category(Grammar::parsetag(styleOf(*e)));
      if (cat == "footnotechar" || cat == "crossreferencechar") e->set("closed", "false");
    } else if (lmox && e->tag == "ref") {
      e->set("gen", "true");
    }
  }
}

void clear_empties(const ElementPtr& node, bool lmox, const Grammar& grammar) {
  std::vector<ElementPtr> keep;
  auto kids = node->children();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    auto& c = kids[i];
    bool onlyStyle = std::all_of(c->attrib.begin(), c->attrib.end(),
                                 [](auto& kv) { return kv.first == "style" || kv.first == "closed"; });
    bool nextIsB = i + 1 < kids.size() && styleOf(*kids[i + 1]) == "b";
    if ((c->tag == "char" || c->tag == "para") && !c->hasChildren() && emptyText(c->text) && onlyStyle &&
        styleOf(*c) != "b" && !nextIsB) {
      // The tail of a dropped element joins the content before it: the last kept sibling's tail,
      // or the parent's text when nothing is kept yet.
      if (!emptyText(c->tail)) {
        auto& slot = keep.empty() ? node->text : keep.back()->tail;
        slot = slot.value_or("") + *c->tail;
      }
      continue;
    }
    // Emptiness is judged before the descent, so an element that loses its last child here stays
    // in the tree.
    clear_empties(c, lmox, grammar);
    keep.push_back(c);
  }
  if (keep.size() != kids.size()) node->setChildren(std::move(keep));
}

// The result is a sorted map, so the order of attributes in an element does not affect a
// comparison.
std::map<std::string, std::string> attribnorm(const Attributes& d) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : d) {
    if (k == "closed" || k == "status" || k == "vid" || k == "version" || (!k.empty() && k[0] == ' ')) continue;
    if (emptyText(v)) continue;
    out[k] = strnormal(v);
  }
  return out;
}

std::vector<ElementPtr> listWithoutChapterVerseEnds(const ParentElement& node) {
  std::vector<ElementPtr> out;
  for (auto& c : node.children())
    if (!((c->tag == "chapter" || c->tag == "verse") && c->has("eid"))) out.push_back(c);
  return out;
}

namespace {

// etCmp with `endofpara` given for this pair (it changes from child to child).
bool cmpAt(const ParentElement& a, const ParentElement& b, const EtCmpOptions& opts, bool endofpara) {
  auto say = [&](const std::string& s) {
    if (opts.verbose && opts.print) opts.print(s);
  };
  auto attrs = [](const std::map<std::string, std::string>& m) {
    std::string out = "{";
    for (auto& [k, v] : m) out += (out.size() > 1 ? ", '" : "'") + k + "': '" + v + "'";
    return out + "}";
  };
  auto na = attribnorm(a.attrib), nb = attribnorm(b.attrib);
  if (a.tag != b.tag || na != nb) {
    say("tag or attribute: " + a.str() + " " + b.str() + " " + attrs(na) + " " + attrs(nb));
    return false;
  }
  // Text before children keeps its trailing white space, since a blank there separates it from the
  // first child; without children both ends are stripped.
  std::string ta = strnormal(a.text, a.tag, a.hasChildren() ? 1 : 3);
  std::string tb = strnormal(b.text, b.tag, b.hasChildren() ? 1 : 3);
  if (ta != tb) {
    say("text or tag: '" + ta + "' '" + tb + "' " + a.tag + " " + b.tag);
    return false;
  }
  auto la = listWithoutChapterVerseEnds(a), lb = listWithoutChapterVerseEnds(b);
  if (la.size() != lb.size()) {
    std::string msg = "length mismatch: " + std::to_string(la.size()) + " " + std::to_string(lb.size());
    // The sizes differ, so common is a valid index in the longer list and picks its first extra
    // child; common - 1 is the last position both lists have.
    std::size_t common = std::min(la.size(), lb.size());
    if (common) {
      msg += "\nitem " + std::to_string(common - 1) + " in a: " + la[common - 1]->str();
      msg += "\nitem " + std::to_string(common - 1) + " in b: " + lb[common - 1]->str();
    }
    msg += la.size() > lb.size() ? "\nfirst item in a not in b: " + la[common]->str()
                                 : "\nfirst item in b not in a: " + lb[common]->str();
    say(msg);
    return false;
  }
  std::size_t lastContent = 0;
  for (std::size_t i = la.size(); i-- > 0;)
    if (la[i]->tag != "char" && la[i]->tag != "note") {
      lastContent = i;
      break;
    }
  for (std::size_t i = 0; i < la.size(); ++i) {
    bool atEnd = a.tag == "para" || (endofpara && i == lastContent);
    if (!cmpAt(*la[i], *lb[i], opts, atEnd)) {
      // Sent after the deeper call has reported, so the messages run from the innermost difference
      // outwards.
      say("child mismatch " + la[i]->str() + " " + lb[i]->str() + " [" + std::to_string(i) + "]: ");
      return false;
    }
    // Trailing white space of a tail counts only inside a char, and not there at a paragraph end.
    // The tail is text of the parent, so the parent's tag picks the collapsing rule.
    int mode = (atEnd || a.tag != "char") ? 2 : 0;
    std::string xa = strnormal(la[i]->tail, a.tag, mode), xb = strnormal(lb[i]->tail, b.tag, mode);
    if (xa != xb) {
      say("tail or attributes: \"" + xa + "\", \"" + xb + "\" (at end of para=" + (atEnd ? "True" : "False") + ")");
      return false;
    }
  }
  return true;
}

}  // namespace

bool etCmp(const ParentElement& a, const ParentElement& b, const EtCmpOptions& opts) {
  return cmpAt(a, b, opts, opts.endofpara);
}

std::string protect(std::string_view txt, bool noquote) {
  std::string out;
  out.reserve(txt.size());
  for (char c : txt) {
    if ((c == '"' && !noquote) || c == '=' || c == '|' || c == '\\' || c == '~' || c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> _stripws(const std::optional<std::string>& s, bool atend) {
  if (!s) return s;
  return atend ? rstrip(*s, " \t\n") : lstrip(*s, " \t\n");
}

std::optional<std::string> add_specials(const std::optional<std::string>& t) {
  if (!t || t->find_first_of("\\~") == std::string::npos) return t;
  const std::string& s = *t;
  std::string out;
  out.reserve(s.size() + 8);
  // A recognised pair is consumed whole in this single pass, so two backslashes and an n give
  // backslash n, not a backslash and a newline.
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '~') {
      out += "\xC2\xA0";  // no-break space
    } else if (c == '\\' && i + 1 < s.size()) {
      char d = s[i + 1];
      if (d == 'n' || d == '\n') {
        out += '\n';
        ++i;
      } else if (d == '\r') {  // an escaped CR LF or lone CR keeps its line end
        // Drops the backslash and emits the carriage return; a newline after it is copied by the
        // next turn, so an escaped CR LF comes out as CR LF.
        ++i;
        out += '\r';
      } else if (d == '~' || d == '|' || d == '\\') {
        out += d;
        ++i;
      } else {
        // An unknown escape keeps its backslash, and the character after it is read on its own in
        // the next turn.
        out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace markweft
