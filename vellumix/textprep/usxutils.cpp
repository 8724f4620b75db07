// The parsed book: reading, writing, the reference index, sub-books and
// renumbering.  The walks and censuses over its text are in
// usxutils_text.cpp, the book cache in usxutils_cache.cpp.
#include "vellumix/textprep/usxutils.h"

#include <limits>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/usxmilestones.h"
#include "markweft/usxwalk.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"

namespace vellumix {

namespace {

// Turns a source into a `Usfm` and derives the other forms of the book from it. `readfile` settles
// grammar and format, parses, and hands the document with its kept parser to the constructor.
// `addorncv` then walks the tree once, carrying the reference in force from element to element
// through `verseRef`, and fills the positions, `chapters` and `bridges`. `hasChapter` answers from
// that index, so it needs `addorncv` first; writing, sub-books and renumbering work on the
// document directly.
markweft::Logger& logger() { return markweft::getLogger("vellumix.usxutils"); }

// The name that tells a source's format: a path, or a guess naming a file.
std::optional<std::string> fileName(const markweft::Source& src) {
  using Kind = markweft::Source::Kind;
  if (src.kind() == Kind::Path) return src.value();
  if (src.kind() == Kind::Guess && markweft::isFile(src.value())) return src.value();
  return std::nullopt;
}

// A chapter number as a whole number (digits of any script), else its ASCII
// digits alone, else 0.
int chapterNumber(const std::string& n) {
  // The bound matters because `addorncv` sizes `chapters` by this number. "100000" fails both
  // tests and gives 0; "-3" ends as 3 through its digits.
  if (auto v = markweft::parseInt(n); v && *v >= 0 && *v < 100000) return static_cast<int>(*v);
  std::string digits;
  for (char ch : n)
    if (ch >= '0' && ch <= '9') digits += ch;
  if (auto v = markweft::parseAsciiInt(digits); v && *v < 100000) return static_cast<int>(*v);
  return 0;
}

void setRefPos(markweft::ParentElement& e, const markweft::ItemPtr& r) {
  e.pos = std::make_shared<markweft::RefPos>(e.pos.get(), r);
}

// Maps each verse of a bridge ending below verse 200 to the bridge, unless
// its first verse is mapped already.
void addBridge(markweft::Bridges& bridges, const markweft::ItemPtr& r) {
  if (!r || !r->isRange()) return;
  const markweft::Ref& a = r->first();
  const markweft::Ref& b = r->last();
  if (!a.verse || !b.verse || *b.verse < 0 || *b.verse >= 200 || bridges.count(a)) return;
  // Every verse is keyed in the first verse's chapter: a bridge 3-5 puts verses 3, 4 and 5 on the
  // same item.
  for (int v = *a.verse; v <= *b.verse; ++v) {
    markweft::Ref one;
    one.book = a.book;
    one.chapter = a.chapter;
    one.verse = v;
    bridges[one] = r;
  }
}

// True when a verse opens the paragraph with no text before it, so that `addorncv` can give the
// paragraph itself that verse's reference.
bool isParaStart(const markweft::ParentElement& e) {
  return markweft::isempty(e.text) && e.hasChildren() && e[0]->tag == "verse";
}

}  // namespace

const std::vector<std::string>& Usfm::nonvernacular() {
  static const std::vector<std::string> cats{"otherpara", "header", "attribute"};
  return cats;
}

const std::map<std::string, std::string, std::less<>>& Usfm::tagmapping() {
  static const std::map<std::string, std::string, std::less<>> m{{"chapter", "c"}, {"verse", "v"}, {"ref", "ref"}};
  return m;
}

// `xml` is declared before `parser` and `grammar`, so it already holds the moved document when
// they fall back to it; keep that member order.
Usfm::Usfm(markweft::USX doc, std::shared_ptr<markweft::USFMParser> p, std::shared_ptr<markweft::Grammar> g,
           std::optional<std::string> bk)
    : xml(std::move(doc)), parser(p ? std::move(p) : xml.parser), grammar(g ? std::move(g) : xml.grammar),
      book(std::move(bk)) {}

std::optional<Usfm> Usfm::readfile(const markweft::Source& src, const UsfmReadOptions& opts) {
  auto grammar = opts.grammar ? opts.grammar : opts.sheet ? createGrammar(*opts.sheet) : createGrammar();
  markweft::ReadOptions ro;
  ro.informat = opts.informat;
  // A guess that names no file yields no name here, so its format stays unset.
  if (!ro.informat)
    if (auto name = fileName(src); name && !markweft::formatOfName(*name)) ro.informat = "usfm";
  ro.grammar = grammar;
  ro.keepparser = true;
  ro.strict = opts.strict;
  ro.elfactory = opts.factory;
  ro.tagger = lmoxTagger();
  auto doc = ownErrors([&] { return markweft::readFile(src, ro); });
  if (!doc) return std::nullopt;
  std::optional<std::string> bk;
  if (doc->xml) bk = markweft::bookCode(*doc->xml);
  // Taken out before the return, since the document is moved in the same argument list and the
  // order of evaluation there is not fixed.
  auto parser = doc->parser;
  return Usfm(std::move(*doc), std::move(parser), std::move(grammar), std::move(bk));
}

// ---- writing ----

std::string Usfm::asUsfm(markweft::UsfmOutOptions opts) const {
  if (!opts.grammar) opts.grammar = grammar.get();
  // Replaces any emitter the caller put in `opts`, as the next line does with `notilde`; only the
  // grammar is left to the caller.
  opts.write.emitter = markweft::emitterFactory<LMOXEmitter>();
  opts.write.notilde = true;
  return xml.outUsfm(opts);
}

void Usfm::asUsfm(const markweft::Sink& file, markweft::UsfmOutOptions opts) const { file.write(asUsfm(opts)); }

std::optional<std::string> Usfm::outUsx() { return xml.outUsx(); }

bool Usfm::outUsx(const markweft::Sink& file) { return xml.outUsx(file); }

// ---- the reference index ----

markweft::ItemPtr Usfm::verseRef(const std::string& bk, int chap, const std::optional<std::string>& number) const {
  const std::string head = bk + " " + std::to_string(chap) + ":";
  const std::string text = number.value_or("");
  try {
    return markweft::Ref::make(head + text);
  } catch (const markweft::Error&) {
  }
  std::string digits;
  for (char ch : text)
    if ((ch >= '0' && ch <= '9') || ch == '-') digits += ch;
  // A missing number, or one without digits or hyphens, is tried as verse 0.
  if (digits.empty()) digits.push_back('0');
  try {
    return markweft::Ref::make(head + digits);
  } catch (const markweft::Error&) {
  }
  // The last resort is built by hand as verse 0 of the chapter, so a malformed number does not
  // stop the walk.
  auto r = std::make_shared<markweft::Ref>();
  r->book = bk;
  r->chapter = chap;
  r->verse = 0;
  return r;
}

void Usfm::addorncv(const markweft::RefPtr& startref, markweft::ElementFactory fac) {
  // A second call changes nothing, even with another `startref` or factory.
  if (cvaddorned) return;
  bridges.clear();
  const auto& root = getroot();
  if (!root || !root->hasChildren()) {
    MW_WARNING(logger(), "root is empty!");
    return;
  }
  const std::string bk = (*root)[0]->get("code").value_or("UNK");
  factory = fac ? std::move(fac) : markweft::ParentElement::factory();
  chapters.assign(1, 0);
  markweft::ItemPtr curr = startref;
  int chap = startref && startref->first().chapter ? *startref->first().chapter : 0;
  long top = -1;
  std::vector<markweft::ElementPtr> headings;
  const markweft::Grammar& standard = markweft::defaultGrammar();

  // The verse in force after a verse element; the current last verse for a
  // verse without a number.
  auto verseFrom = [&](const markweft::ParentElement& v) {
    std::optional<std::string> number = v.get("number");
    // Reached for a paragraph opening with an unnumbered verse: after a bridge 4-5 it counts as
    // verse 5.
    if (!number && curr && curr->last().verse) number = std::to_string(*curr->last().verse);
    auto r = verseRef(bk, chap, number);
    addBridge(bridges, r);
    return r;
  };

  for (auto& visit : markweft::iterusx(root)) {
    if (!visit.isin) continue;
    const auto& e = visit.el;
    if (e->parentOwnedWith(root)) ++top;
    if (e->tag == "chapter") {
      if (auto n = e->get("number")) {  // (an end milestone has none)
        chap = chapterNumber(*n);
        // Skipped chapters take the last entry: with {0, 1}, chapter 4 at index 9 gives {0, 1, 1,
        // 1, 9}.
        if (static_cast<std::size_t>(chap) >= chapters.size()) chapters.resize(chap + 1, chapters.back());
        chapters[chap] = top;
        auto r = std::make_shared<markweft::Ref>();
        r->book = bk;
        r->chapter = chap;
        r->verse = 0;
        curr = r;
      }
    } else if (e->tag == "para") {
      auto cat = markweft::styleCategory(*e, standard);
      if (cat == "sectionpara" || cat == "title") {
        // Held back until the next body paragraph fixes the reference: a heading after verse 16,
        // before a paragraph opening with verse 17, gets 17.
        headings.push_back(e);
      } else {
        // Looks ahead to the opening verse, so the paragraph and its waiting headings get it too.
        // The walk meets that verse again later, and `addBridge` then keeps the first mapping.
        if (isParaStart(*e)) curr = verseFrom(*(*e)[0]);
        if (curr)
          for (auto& h : headings)
            for (auto& x : h->iter()) setRefPos(*x, curr);
        headings.clear();
      }
    } else if (e->tag == "verse" && curr && e->has("number")) {
      curr = verseFrom(*e);
    }
    // Elements inside a paragraph are set here as the walk reaches them, so
    // each keeps the reference in force where it starts.
    if (curr) setRefPos(*e, curr);
  }
  chapters.push_back(static_cast<long>(root->size()) - 1);
  // Headings with no body paragraph after them take the last reference in force.
  if (curr)
    for (auto& h : headings)
      for (auto& x : h->iter()) setRefPos(*x, curr);
  cvaddorned = true;
}

bool Usfm::hasChapter(long c) const {
  // The closing entry is not a chapter: if 3 is the highest, there are five entries, so 3 passes
  // and 4 does not.
  if (c < 1 || static_cast<std::size_t>(c) + 1 >= chapters.size()) return false;
  const auto& root = getroot();
  const long at = chapters[static_cast<std::size_t>(c)];
  if (!root || at < 0 || static_cast<std::size_t>(at) >= root->size()) return false;
  const auto& e = (*root)[static_cast<std::size_t>(at)];
  auto n = e->get("number");
  // The number must match because a missing chapter 2 holds the index of chapter 1's element.
  return e->tag == "chapter" && n && chapterNumber(*n) == c;
}

// ---- sub-books and renumbering ----

Usfm Usfm::getsubbook(const std::vector<markweft::ItemPtr>& refs, bool addintro, markweft::GetRefsOptions opts) const {
  // The parameter overrides whatever `opts` says about the introduction. The result has no `book`
  // code and starts unindexed.
  opts.addintro = addintro;
  return Usfm(xml.getrefs(refs, opts), parser, grammar);
}

void Usfm::reversify(const markweft::VrsPtr& srcvrs, const markweft::VrsPtr& tgtvrs,
                     const markweft::ReversifyOptions& opts) {
  if (!srcvrs && !tgtvrs) return;
  xml.reversify(srcvrs, tgtvrs, opts);
}

}  // namespace vellumix
