// Walking a USX tree in reading order.
//
// `UsxWalker` visits each element twice: on entering it (its `text` is the
// text to consider) and after leaving it (its `tail`).  It is an explicit
// stack of child lists: the children of an element are copied, as owning
// pointers, when the walk first goes into them, so a caller may stop at any
// visit and may edit the tree between visits.  Children inserted into a list
// already copied are not visited; children removed from it still are.
//
// `UsxRefWalker` runs the same walk and also gives, for each visit, the
// scripture reference range that its text covers, down to word and
// character.  Words count from 1; a character position counts the code
// points already read of the current word (0 between words).
//
// Walkers hold the tree through shared pointers and are not synchronised.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/reference.h"
#include "markweft/xmlutils.h"

namespace markweft {

using ElementTest = std::function<bool(const ParentElement&)>;
// No value, one element (by identity) or a test.
using ElementMatch = std::variant<std::monostate, ElementPtr, ElementTest>;
using VisitFilter = std::function<bool(const ParentElement&, bool isin)>;

// Whether `e` meets `m` (never, for no value).
bool meets(const ElementMatch& m, const ParentElement& e);

struct WalkOptions {
  // The walk begins with the root's child at this index (negative counts from
  // the end) and never reports the root.  No value walks the root as an
  // element in its own right: its entry is reported, its after-visit is not.
  std::optional<long> parindex = 0;
  // Nothing is reported until an element meeting `start` is entered.
  ElementMatch start;
  // The walk ends on entering an element meeting `until` (not the one that
  // just started the walk); with `untilafter` that element is walked and
  // reported after, and the walk ends then.
  ElementMatch until;
  bool untilafter = false;
  // Children whose style's category is in `blocks` are not entered (with
  // `unblocks`: only those are entered); their after-visits are reported.
  std::vector<std::string> blocks;
  bool unblocks = false;
  // Every filter must pass for a visit to be reported.
  std::vector<VisitFilter> filt;
  // For category look-ups; the default grammar when none is given.
  const Grammar* grammar = nullptr;
};

struct Visit {
  ElementPtr el;
  bool isin = true;
};

// An input iterator over the visits of a walker (anything with `next()`
// giving an optional visit).  Iterators of one walker share its state.
template <typename Walker, typename V>
class WalkIterator {
 public:
  using value_type = V;
  using difference_type = std::ptrdiff_t;
  WalkIterator() = default;
  explicit WalkIterator(Walker* w) : w_(w) { ++*this; }
  const V& operator*() const { return cur_; }
  const V* operator->() const { return &cur_; }
  WalkIterator& operator++() {
    auto v = w_->next();
    if (v) cur_ = std::move(*v);
    else w_ = nullptr;
    return *this;
  }
  bool operator==(const WalkIterator& o) const { return w_ == o.w_; }

 private:
  Walker* w_ = nullptr;
  V cur_;
};

class UsxWalker {
 public:
  UsxWalker(ElementPtr root, WalkOptions opts = {});

  // The next visit, or no value once the walk has ended.
  std::optional<Visit> next();

  // Range-for support: `for (auto& [el, isin] : iterusx(root))`.
  using iterator = WalkIterator<UsxWalker, Visit>;
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

 private:
  struct Frame {
    ElementPtr el;
    std::vector<ElementPtr> kids;
    std::size_t idx = 0;
    bool copied = false;     // kids taken
    bool childDone = false;  // kids[idx] walked (or pruned): its after-visit is due
    long from = 0;           // first child to take
  };
  enum class Entry { Silent, Report, End };

  Entry enter(const ElementPtr& e);
  bool pruned(const ParentElement& e) const;
  bool passes(const ParentElement& e, bool isin) const;

  ElementPtr root_;
  WalkOptions opts_;
  const Grammar* grammar_;
  std::vector<Frame> stack_;
  bool started_;
  bool done_ = false;
  bool begun_ = false;
};

UsxWalker iterusx(ElementPtr root, WalkOptions opts = {});

// ---- walking with references ----

struct RefVisit {
  ElementPtr el;
  bool isin = true;
  // A Ref, or a RefRange from where the piece begins to where it ends.
  ItemPtr ref;
};

struct RefWalkOptions : WalkOptions {
  // The reference before the first text; default: `book`, the chapter of the
  // nearest chapter start before the root, verse 0, word 0, character 0.
  RefPtr startref;
  // The book code; default: the document's.
  std::optional<std::string> book;
  // Elements that lie inside a word: text after them continues the word.
  ElementTest skiptest;
};

class UsxRefWalker {
 public:
  UsxRefWalker(ElementPtr root, RefWalkOptions opts = {});

  std::optional<RefVisit> next();

  using iterator = WalkIterator<UsxRefWalker, RefVisit>;
  iterator begin() { return iterator(this); }
  iterator end() { return iterator(); }

 private:
  RefVisit onEnter(const ElementPtr& e);
  std::optional<RefVisit> onLeave(const ElementPtr& e);
  void enterParagraph(const ParentElement& e, Ref& r);
  ItemPtr countedRange(const RefPtr& from, const std::string& text, bool beginsword);

  UsxWalker walk_;
  RefWalkOptions opts_;
  const Grammar* grammar_;
  ElementPtr startEl_;  // the start element, when the start is an element
  RefPtr curr_;
  // Notes entered and not yet left, with the reference before each.
  std::vector<std::pair<const ParentElement*, RefPtr>> notes_;
  std::map<std::string, int> parcounts_;
  bool done_ = false;
};

UsxRefWalker iterusxref(ElementPtr root, RefWalkOptions opts = {});

// ---- helpers ----

// Whether `c` separates words: blank, newline, U+00A0, U+1680, U+2000 to
// U+200B, U+202F, U+205F, U+3000.
bool isWordSpace(char32_t c);
// Splits `s` at runs of word spaces, keeping the runs: word, space, word ...
// (the first part is empty when `s` begins with a space, the last when it
// ends with one).
std::vector<std::string> splitWords(std::string_view s);

// Where a text ends when read from word `w`, character `c`: the word count
// and the characters read of the last word.  `beginsword`: the text starts a
// new word rather than continuing the one partly read.
std::pair<int, int> countText(int w, int c, std::string_view text, bool beginsword);

// The leading decimal digits of `s` as a number: 12 for "12b", 0 for none.
int leadingNumber(const std::optional<std::string>& s);

// The `code` of the first `book` element below `root`, or no value.
std::optional<std::string> bookCode(const ParentElement& root);

// The category of an element's style under the grammar's cut name ("" when
// it has no style or the style no category).
std::string_view styleCategory(const ParentElement& e, const Grammar& g);

// The default grammar shared by the walkers (read-only).
const Grammar& defaultGrammar();

// True when verse `v` lies within the verses written in `s`, read in the
// chapter of `base`.
bool vnumin(std::string_view s, int v, const Ref& base);

}  // namespace markweft
