// Lists of references: reading a text of several references, the compact
// text form, merging (simplify) and splitting by chapter and by book.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "markweft/errors.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

// A separator text made up only of the default characters, or an empty one, selects the whole
// default set; asking for " " therefore also splits at commas and semicolons.
bool isDefaultSep(const std::optional<std::string>& sep) {
  if (!sep) return true;
  return std::all_of(sep->begin(), sep->end(), [](char c) { return std::string_view("\n\t\r ,;").find(c) != std::string_view::npos; });
}

}  // namespace

using detail::firstOf;
using detail::lastOf;
using detail::bookOnly;

RefList::RefList(std::vector<ItemPtr> items, bool strictList) : strict(strictList), items_(std::move(items)) {}

RefList::RefList(ItemPtr item) { items_.push_back(std::move(item)); }

RefList::RefList(std::string_view text, const ParseOptions& opts) : strict(opts.strict) {
  if (!text.empty()) parse(text, opts);
}

// Appends to the list. New items gather in read and join items_ at the end; a range mark at the
// start of the text instead takes the last item already in the list as its first end.
RefList& RefList::parse(std::string_view text, const ParseOptions& opts) {
  static const Regex rangeMark("\\s*[\\x{200E}\\x{200F}]?-[\\x{200E}\\x{200F}]?\\s*");
  const std::u32string seps = isDefaultSep(opts.sep) ? U"\n\r\t ,;" : toU32(*opts.sep);
  RangeFactory rangefactory = opts.rangefactory;
  if (!rangefactory)
    rangefactory = [](RefPtr f, RefPtr l, const std::optional<std::string>& sep, bool strictRange) {
      return RefRange::make(f, l, {.strict = strictRange, .sep = sep});
    };
  std::vector<ItemPtr> read;
  const RefItem* prev = opts.context;
  // prev is a raw pointer, so this holder keeps the last reference alive even when splitting a
  // range drops the item that held it.
  RefPtr prevHolder;
  bool rangeOpen = false;
  std::optional<std::string> mark;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t c = nextCodePoint(text, next);
    // Separators are tested before the range mark, so with the default set the spaces before a
    // hyphen are already consumed here.
    if (seps.find(c) != std::u32string::npos) {
      pos = next;
      continue;
    }
    if (auto m = rangeMark.match(text, pos)) {
      // A range needs a single reference on its left. Nothing there, as in "- GEN", or a finished
      // range, as in "GEN 1:1-3-5", is an error.
      const bool empty = items_.empty() && read.empty();
      if (empty || (read.empty() ? items_.back() : read.back())->isRange())
        throw ParseError("Bad - in " + std::string(text) + " (" + std::string(text.substr(pos)) + ")");
      mark = strip(m->group(0));
      rangeOpen = true;
      pos = m->bend();
      continue;
    }
    ParseOptions ro = opts;
    ro.context = prev;
    // Ref counts positions in code points while this loop counts bytes, hence the conversion here
    // and back again from strend.
    RefPtr r = Ref::makeAt(text, byteToCp(text, pos), ro);
    std::size_t after = cpToByte(text, r->strend);
    if (rangeOpen) {
      ItemPtr& lastItem = read.empty() ? items_.back() : read.back();
      std::optional<std::string> s;
      // Only an unusual mark is kept, such as a hyphen between direction marks, so that str() can
      // write it back; a plain hyphen leaves the separator unset.
      if (mark && *mark != "-") s = mark;
      ItemPtr rng = rangefactory(firstOf(lastItem), r, s, opts.strict);
      // Unless bookranges is set, a range across books is replaced by one piece for each book:
      // "GEN-EXO" becomes two items.
      if (!opts.bookranges && rng->isRange() && rng->first().book != rng->last().book) {
        auto pieces = static_cast<const RefRange&>(*rng).expandBooks();
        if (read.empty()) {
          items_.pop_back();
          items_.insert(items_.end(), pieces.begin(), pieces.end());
        } else {
          read.pop_back();
          read.insert(read.end(), pieces.begin(), pieces.end());
        }
      } else {
        lastItem = rng;
      }
      rangeOpen = false;
    } else {
      read.push_back(r);
    }
    prevHolder = r;
    prev = prevHolder.get();
    // Taking the larger value moves on by at least one code point in each round, so the loop ends.
    pos = std::max(after, next);
  }
  items_.insert(items_.end(), read.begin(), read.end());
  return *this;
}

// Each item after the first is written against the one before it, leaving out what they share. The
// separator compares the previous item's last end with this item's first: same book and chapter
// give ",", otherwise "; ". A context passed in also puts a separator before the first item,
// unless nosep is set.
std::string RefList::str(const StrOptions& opts, bool nosep) const {
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    StrOptions io = opts;
    if (i > 0) {
      io.context = items_[i - 1].get();
      io.start = RefPart::None;
    }
    if (io.context && (i > 0 || !nosep)) {
      const Ref& cl = io.context->last();
      const Ref& f = items_[i]->first();
      out += (cl.book == f.book && cl.chapter == f.chapter) ? "," : "; ";
    }
    out += items_[i]->str(io);
  }
  return out;
}

RefPtr RefList::first() const { return items_.empty() ? nullptr : firstOf(items_.front()); }
RefPtr RefList::last() const { return items_.empty() ? nullptr : lastOf(items_.back()); }

// Answers from the first item only. A known field without a value gives an empty Value; an unknown
// name, an empty list or a strict list throws.
Value RefList::getattr(std::string_view name) const {
  if (strict) throw UnknownFieldError("Ref attribute " + std::string(name) + " queried on strict list");
  static const std::set<std::string_view> fields = {"product", "book", "chapter", "verse", "subverse", "word", "char"};
  if (items_.empty() || !fields.count(name))
    throw UnknownFieldError("Bad attribute " + std::string(name) + " or missing references [" +
                         std::to_string(items_.size()) + "]");
  const ItemPtr& f = items_.front();
  if (f->isRange()) return static_cast<const RefRange&>(*f).getattr(name);
  const Ref& r = static_cast<const Ref&>(*f);
  auto opt = [](const auto& v) -> Value {
    if (!v) return Value();
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, int>) return Value(static_cast<long long>(*v));
    else return Value(*v);
  };
  if (name == "product") return opt(r.product);
  if (name == "book") return opt(r.book);
  if (name == "chapter") return opt(r.chapter);
  if (name == "verse") return opt(r.verse);
  if (name == "subverse") return opt(r.subverse);
  if (name == "word") return opt(r.word);
  return opt(r.char_);
}

void RefList::sort() {
  // Uses refSortLess and not operator<, because wildcards make operator< a partial order, which a
  // standard sort does not accept.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const ItemPtr& a, const ItemPtr& b) { return refSortLess(*a, *b); });
}

// Walks the items once, comparing each with the one before, so without opts.sort the input must
// already be in order. For "GEN 1:1-5; GEN 1:3-8", the second start falls inside the first item
// and moves to 1:6, the verse after 1:5; that adjoins, so the result is GEN 1:1-8.
RefList& RefList::simplify(const SimplifyOptions& opts) {
  if (opts.sort) sort();
  RefPtr prevFirst = std::make_shared<Ref>();
  RefPtr prevLast = prevFirst;
  std::vector<ItemPtr> result;
  for (ItemPtr item : items_) {
    {
      const Ref& t0 = item->first();
      // An item that names a whole chapter or book is given an explicit last end. setLast()
      // changes the object itself, which other holders of the pointer also see.
      if (t0 == item->last() && !t0.verse) {
        RefPtr chapterRef = bookOnly(t0, true);
        chapterRef->product = t0.product;
        if (item->isRange()) static_cast<RefRange&>(*item).setLast(chapterRef);
        else item = RefRange::make(item, chapterRef, {.test = false});
      }
    }
    RefPtr t = firstOf(item);
    RefPtr u = lastOf(item);
    // Without bookranges the next verse stays in the same book, so "GEN; EXO" is not joined.
    RefPtr n = prevLast->nextverse({.after = true, .thisbook = !opts.bookranges});
    if (*prevFirst < *t && *t <= *prevLast) t = n;
    // Inside the previous item (or past the last book): nothing new.
    if (!t || *t > *u) continue;
    // The starting Ref has no book, so the first item cannot join anything; the test for an empty
    // result protects back().
    if (n && *t == *n && prevLast->book && !result.empty()) {
      ItemPtr& back = result.back();
      if (back->isRange()) static_cast<RefRange&>(*back).setLast(u);
      else back = RefRange::make(back, u, {.test = false});
    } else if (item->first().book != item->last().book) {
      auto pieces = bookrange(item);
      result.insert(result.end(), pieces.begin(), pieces.end());
    } else {
      result.push_back(item);
    }
    // Skipped items do not get here. After 1:1-9 and 1:3-4 the comparison still runs against 1:9,
    // so a following 1:8 is skipped too.
    prevFirst = firstOf(item);
    prevLast = lastOf(item);
  }
  items_ = std::move(result);
  return *this;
}

std::vector<RefPtr> RefList::allrefs() const {
  std::vector<RefPtr> out;
  for (const auto& item : items_) {
    auto v = item->verses();
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

std::vector<ItemPtr> RefList::allchaps() const {
  std::vector<ItemPtr> out;
  for (const auto& item : items_) {
    auto v = item->allchaps();
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

// Expects ends in different books. The first piece runs to the end of its book, whole books
// follow, and the last piece starts at its book's beginning: "GEN 3:4-EXO 1:2" gives "GEN
// 3:4-50:26" and "EXO 1:1-2".
std::vector<ItemPtr> RefList::bookrange(const ItemPtr& r) {
  const Ref& f = r->first();
  const Ref& l = r->last();
  std::vector<ItemPtr> out;
  // A first end at chapter 1 without a verse stands for its whole book, like
  // a first end that names the book alone.
  if ((f.chapter && *f.chapter != 1) || f.verse)
    out.push_back(RefRange::make(firstOf(r), bookOnly(f)->end(), {.test = false}));
  else
    out.push_back(bookOnly(f));
  auto middle = detail::booksBetween(f, l);
  out.insert(out.end(), middle.begin(), middle.end());
  if (l.chapter || l.verse) {
    out.push_back(RefRange::make(detail::bookStart(l), lastOf(r), {.test = false}));
  } else {
    out.push_back(lastOf(r));
  }
  return out;
}

// Both bounds are clamped, so a range past the end or the wrong way round gives an empty list. The
// items are shared with this list, not cloned.
RefList RefList::slice(std::size_t from, std::size_t to) const {
  to = std::min(to, items_.size());
  from = std::min(from, to);
  return RefList(std::vector<ItemPtr>(items_.begin() + from, items_.begin() + to), strict);
}

// The result takes strict from the left operand.
RefList RefList::operator+(const RefList& other) const {
  RefList out(items_, strict);
  out.extend(other);
  return out;
}

nlohmann::json RefJSONEncoder::encode(const RefItem& r) { return r.str(); }
nlohmann::json RefJSONEncoder::encode(const RefList& l) { return l.str(); }
nlohmann::json RefJSONEncoder::encode(const std::set<std::string>& s) { return nlohmann::json(s); }
nlohmann::json RefJSONEncoder::encode(const std::unordered_set<std::string>& s) {
  // Goes through an ordered set so that the output does not depend on hash order.
  return nlohmann::json(std::set<std::string>(s.begin(), s.end()));
}

}  // namespace markweft
