// Scripture references: the book table, the reference environment, single
// references (Ref), inclusive ranges (RefRange) and ordered lists of both
// (RefList).
//
// Unset fields are wildcards: GEN 1 equals GEN 1:5 and contains it.  Equality
// is therefore not transitive and the order ("lies entirely before") is only
// partial; containers that hash references must compare with `identical`
// (RefHash / RefIdentical), and sorting goes through refSortLess, a strict
// weak order that never contradicts the partial order.
//
// References are plain mutable objects; a reference, range or list may be
// used by one thread at a time.  The process-wide default versification
// (Ref::loadversification) may be used from any thread.
//
// Positions in text (Ref::strend, parse starts) count code points from 0.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "markweft/orderedmap.h"
#include "markweft/value.h"

namespace markweft {

class Versification;
class Environment;
class ParentElement;
class Ref;
class RefRange;
class RefItem;
class RefList;

using RefPtr = std::shared_ptr<Ref>;
using RangePtr = std::shared_ptr<RefRange>;
using ItemPtr = std::shared_ptr<RefItem>;
using EnvPtr = std::shared_ptr<const Environment>;
using VrsPtr = std::shared_ptr<const Versification>;

// ---- the book table ----

// The master list: 124 "CODE|chapters" entries in the host's book-number
// order, "ZZZ|0" in the free slots.
const std::vector<std::string>& _bookslist();
// The codes of the master list without the placeholders (102 codes).
const std::vector<std::string>& allbooks();
// Code to index over the entries with chapters (100 codes; no FRT, XXS).
const std::map<std::string, int, std::less<>>& books();
// Code to chapter count (999: unbounded peripheral book; 0: no chapters).
const std::map<std::string, int, std::less<>>& chaps();
// Books with one chapter.
const std::set<std::string, std::less<>>& oneChbooks();
// Code to book number text ("01" GEN, "41" MAT, "A0" FRT ...).
const std::map<std::string, std::string, std::less<>>& bookcodes();
// Code to the integer of its book number (booknum of bookcodes).
const std::map<std::string, int, std::less<>>& booknumbers();
const std::set<std::string, std::less<>>& nonScriptureBooks();
// Display order of 103 codes and the position of each in it.
const std::vector<std::string>& _allbooks();
const std::map<std::string, int, std::less<>>& _allbkmap();
// The Old Testament in Hebrew canon order.
const std::vector<std::string>& _hebOrder();

// The index of a book in books(), or 200 for an unknown code, FRT, XXS or no
// book: such references sort after every indexed book.
int bookIndex(const std::optional<std::string>& book);
// "" 0, "A7" 117 (100 + 10 * letter rank + digits), "101" 101.  A text that
// is neither raises InvalidValueError.
int booknum(std::string_view bookcode);
// Whether `code` has the shape of a book code (GEN, 1CO, 3JN, S3Y ...).
bool isBookCode(std::string_view code);

// ---- the reference environment ----

// Settings given by name; any name is accepted (names that are not settings
// of the class are kept in `extra` for subclasses).
using EnvSettings = OrderedMap<std::string, Value>;

// The separators and words through which references are written and book
// names are read.  Subclasses (the host project's localised environment)
// replace localbook, localchapter, localverse and parsebook, and make copy
// keep their class and fields by overriding newInstance and copy.
class Environment {
 public:
  std::string booksep = "; ";
  std::string chapsep = "; ";
  std::string versesep = ",";
  std::string cvsep = ":";
  std::string bookspace = " ";
  std::string rangemk = "-";
  std::string sep = "\u200B";  // a break opportunity
  std::string verseid = "v";
  std::string end = "end";
  bool nobook = false;
  bool nochap = false;
  bool titlecase = false;
  // Settings given under names the class does not know.
  OrderedMap<std::string, Value> extra;

  Environment() = default;
  explicit Environment(const EnvSettings& settings);
  virtual ~Environment() = default;
  Environment(const Environment&) = default;
  Environment& operator=(const Environment&) = default;

  // Sets one setting by name; a known setting given a value of the wrong
  // kind raises WrongTypeError.
  void set(const std::string& name, const Value& value);

  // The book name to write: the code, in title case when `titlecase` is set.
  virtual std::string localbook(const std::string& bk, int level = -1) const;
  virtual std::string localchapter(int c) const;
  // `end` for a verse below 0 or from 200 on, else the decimal text.
  virtual std::string localverse(int v) const;
  // The code when `bk` is a book code as written; else ParseError
  // "Illegal book name: <bk>".
  virtual std::string parsebook(const std::string& bk) const;
  // A new object of the same class whose eleven separator and word settings
  // (all but titlecase) come from `settings`, else from this object.  Other
  // names in `settings` are ignored.
  virtual std::shared_ptr<Environment> copy(const EnvSettings& settings = {}) const;

 protected:
  // A new object of this class made with no arguments.
  virtual std::shared_ptr<Environment> newInstance() const;
  // Copies the eleven carried settings into `to`, then applies `settings`.
  void copySettingsTo(Environment& to, const EnvSettings& settings) const;
};

// Every leading part of a book name's first word, as written: the texts
// through which a name leads to its book ("Genesis" gives "G", "Ge", ...).
std::vector<std::string> bookNamePrefixes(std::string_view name);

// Orders name prefixes by their lower-case form, then as written, so that
// the forms of one text that differ only in case sit together.  A
// `BookNameLess::Folded` key finds every case form of a text.
struct BookNameLess {
  using is_transparent = void;
  struct Folded {
    std::string lowered;
  };
  bool operator()(std::string_view a, std::string_view b) const;
  bool operator()(const Folded& a, std::string_view b) const;
  bool operator()(std::string_view a, const Folded& b) const;
};

// Name prefix (as written) or book code to book code.
using BookPrefixMap = std::map<std::string, std::string, BookNameLess>;

// The book `text` leads to: the entry written exactly so, else the entries
// that differ from it only in case, when they all lead to one book (so "gen"
// finds "Genesis", and "l" and "L" may lead to two books).
std::optional<std::string> findBookPrefix(const BookPrefixMap& table, std::string_view text);

// Book code to its names, indexed by level; a missing name is "".
using BookNameTable = std::map<std::string, std::vector<std::string>, std::less<>>;
// Lookup text (a name prefix as written, or a code) to book code.
using BookStringTable = BookPrefixMap;

// An environment that writes and reads book names from a table.  The tables
// are shared, not copied, by the environment's copies (and by a subclass with
// whoever installed them), so names added later show in every copy.
class BookNamesEnvironment : public Environment {
 public:
  // Never null.  Read from a book-names file, a code's names are
  // (abbreviation, short name, long name).
  std::shared_ptr<BookNameTable> booknames = std::make_shared<BookNameTable>();
  std::shared_ptr<BookStringTable> bookstrings = std::make_shared<BookStringTable>();
  // The name level written when none is asked for.
  int level = 2;

  BookNamesEnvironment() = default;
  // Reads the book-names XML file at `path` when it is not empty.
  explicit BookNamesEnvironment(const std::string& path, const EnvSettings& settings = {});

  // The book's name at `level` (the environment's level when -1), else the
  // base rule.
  std::string localbook(const std::string& bk, int level = -1) const override;
  // The code the text leads to (findBookPrefix), else the base rule.
  std::string parsebook(const std::string& bk) const override;
  // The base copy, sharing the tables and keeping the level.
  std::shared_ptr<Environment> copy(const EnvSettings& settings = {}) const override;

  // Every `book` element of the file: its code and abbr, short and long names.
  // A subclass may read the file its own way.
  virtual void readBookNames(const std::string& path);
  // Stores the names (in the order given) under the code, the code under
  // itself, and the code under every prefix of each name's first word (as
  // written: findBookPrefix finds them in any case); a later book takes over
  // a prefix from an earlier one.  Missing names are skipped.
  void addBookName(const std::string& code, const std::vector<std::optional<std::string>>& names);

 protected:
  std::shared_ptr<Environment> newInstance() const override;
  // The book's non-empty name at `level` (the environment's level when -1).
  std::optional<std::string> tableName(const std::string& bk, int level) const;
  // addBookName for every `book` element of a book-names document.
  void addBookNames(ParentElement& root);
};

// ---- references ----

// The largest chapter, verse, word, character or marker index that a
// reference text may hold (larger numbers are refused as unreadable): no
// book comes near it, and verse arithmetic on it cannot overflow.
inline constexpr int maxRefNumber = 999;

// One step of a path of markers below a verse.  `index` counts occurrences
// of the marker from 1; 0 or unset when occurrences do not count.
struct MarkerRef {
  std::string mrkr;
  std::optional<int> index;
  std::optional<int> word;
  std::optional<int> char_;
  bool operator==(const MarkerRef&) const = default;
};

using RefFactory = std::function<RefPtr()>;
using RangeFactory = std::function<ItemPtr(RefPtr first, RefPtr last, const std::optional<std::string>& sep,
                                           bool strict)>;

// How a text is read into references.  The context (when given) must outlive
// the call.
struct ParseOptions {
  const RefItem* context = nullptr;
  bool strict = false;
  // A number after a book of one chapter is its verse (JUD 5 is JUD 1:5).
  bool single = true;
  // Keep ranges over several books whole (else split per book).
  bool bookranges = false;
  // List separators (see RefList::parse); no value for the default set.
  std::optional<std::string> sep;
  EnvPtr env;
  VrsPtr versification;
  // Makes each reference (an empty object of the wanted class); default Ref.
  RefFactory factory;
  // Joins two ends; default RefRange::make.
  RangeFactory rangefactory;
};

// How Ref::nextverse steps: `after` counts an unset verse or chapter as the
// last one (so the step leaves it); `thisbook` stays in the book, going on
// to chapters past its last one.
struct NextVerseOptions {
  bool after = false;
  bool thisbook = false;
};

// How RefRange::make joins two ends: `strict` makes a range whose fields must
// agree when read; `test` raises when the last end lies before the first;
// `sep` is the range mark as written (none, or "-", for the usual one).
struct RangeOptions {
  bool strict = false;
  bool test = true;
  std::optional<std::string> sep{};
};

// How RefList::simplify merges: `sort` sorts first; `bookranges` lets a merge
// run on into the next book.
struct SimplifyOptions {
  bool sort = true;
  bool bookranges = false;
};

// A part of a reference, as writing names it: the part named `start` is
// written even where it matches the context (None: only what differs).
enum class RefPart { None, Product, Book, Chapter, Verse };

// How a reference is written.
struct StrOptions {
  const RefItem* context = nullptr;  // written against context->last()
  int force = 0;
  EnvPtr env;  // default: the reference's own environment
  int level = -1;
  RefPart start = RefPart::Book;
};

// A Ref or a RefRange.
class RefItem {
 public:
  virtual ~RefItem() = default;
  virtual bool isRange() const = 0;
  // The first and last ends (a reference itself for both).
  virtual const Ref& first() const = 0;
  virtual const Ref& last() const = 0;
  // A copy of the same class (a range's copy shares its two end objects).
  virtual ItemPtr cloneItem() const = 0;
  virtual std::string str(const StrOptions& opts = {}) const = 0;
  // "Ref('GEN 1:1')", "RefRange(Ref('GEN 1:1')-Ref('GEN 1:3'))".
  virtual std::string repr() const = 0;
  // Order: an item is before another when it lies entirely before it.  The
  // order is partial (an item that contains another is neither before nor
  // after it), so each operator is its own.
  virtual bool operator<(const RefItem& b) const = 0;
  virtual bool operator>(const RefItem& b) const = 0;
  virtual bool operator<=(const RefItem& b) const = 0;
  virtual bool operator>=(const RefItem& b) const = 0;
  // Wildcard equality; a range never equals a reference.  (!= is its negation.)
  virtual bool operator==(const RefItem& b) const = 0;
  // Whether `r` lies within this item.
  virtual bool contains(const RefItem& r) const = 0;
  virtual bool isvalid() const = 0;
  // Pieces of one chapter each.
  virtual std::vector<ItemPtr> allchaps() const = 0;
  // Every verse, in order (a reference gives one copy of itself).
  virtual std::vector<RefPtr> verses() const = 0;
};

// The fields of a reference given by name (unset when absent).
struct RefFields {
  std::optional<std::string> product = std::nullopt;
  std::optional<std::string> book = std::nullopt;
  std::optional<int> chapter = std::nullopt;
  std::optional<int> verse = std::nullopt;
  std::optional<std::string> subverse = std::nullopt;
  std::optional<int> word = std::nullopt;
  std::optional<int> char_ = std::nullopt;
  std::vector<MarkerRef> mrkrs = {};
  // A verse as text ("3a"): its leading digits and the rest as subverse.
  std::optional<std::string> versetext = std::nullopt;
};

// One scripture reference.  -1 in chapter, verse, word or char means "end".
class Ref : public RefItem {
 public:
  std::optional<std::string> product;  // translation prefix with its "+" signs
  std::optional<std::string> book;     // upper-case code
  std::optional<int> chapter;
  std::optional<int> verse;
  std::optional<std::string> subverse;
  std::optional<int> word;
  std::optional<int> char_;
  std::vector<MarkerRef> mrkrs;  // empty: unset

  // This reference's own versification; unset: the process default.
  VrsPtr versification;
  // After parsing: the code-point position just after the reference.
  std::size_t strend = 0;
  bool strict = false;
  EnvPtr env;

  Ref() = default;
  // A single reference read from text; ParseError as for make, and
  // InvalidValueError "Reference '<text>' is a range" when the text names a range.
  explicit Ref(std::string_view text, const ParseOptions& opts = {});
  explicit Ref(const RefFields& f, VrsPtr vrs = nullptr);
  // Fields before the first one given (in field order) come from
  // context->last(); the given one and all after it from `f` only.
  Ref(const RefItem& context, const RefFields& f);
  Ref(const Ref&) = default;
  Ref& operator=(const Ref&) = default;

  // The reference or range named by `text`: the text is read as a list and
  // simplified, and must give one item.  ParseError "Empty reference:
  // '<text>'" or "Non contiguous ranges in reference: '<text>'".
  static ItemPtr make(std::string_view text, const ParseOptions& opts = {});
  // One reference read from code-point position `start` of `text`.  With
  // `fullmatch` the text must hold nothing else.
  static RefPtr makeAt(std::string_view text, std::size_t start, const ParseOptions& opts = {},
                       bool fullmatch = false);

  // Reads one reference at code-point position `start` into this object,
  // with the context, `strict` and `single` of `opts`.
  void parse(std::string_view text, std::size_t start = 0, const ParseOptions& opts = {});
  std::string parsebook(const std::string& text, bool strict = false) const;

  // Splits "3a" into 3 and "a"; ParseError "Badly structured verse: <text>".
  static std::pair<int, std::optional<std::string>> splitVerse(std::string_view text);

  RefPtr clone() const { return std::static_pointer_cast<Ref>(cloneItem()); }
  ItemPtr cloneItem() const override { return std::make_shared<Ref>(*this); }

  bool isRange() const override { return false; }
  const Ref& first() const override { return *this; }
  const Ref& last() const override { return *this; }
  std::string str(const StrOptions& opts = {}) const override;
  std::string str(const RefItem& context, RefPart start = RefPart::Book) const;
  std::string repr() const override;
  bool operator<(const RefItem& b) const override;
  bool operator>(const RefItem& b) const override;
  bool operator<=(const RefItem& b) const override;
  bool operator>=(const RefItem& b) const override;
  bool operator==(const RefItem& b) const override;
  // Two references of the same class compare through the wildcard equality
  // above; one symmetric overload keeps C++20's reversed candidates from
  // being ambiguous when one side is not const.
  friend bool operator==(const Ref& a, const Ref& b) { return a.operator==(static_cast<const RefItem&>(b)); }
  bool contains(const RefItem& r) const override;
  bool isvalid() const override;
  std::vector<ItemPtr> allchaps() const override;
  std::vector<RefPtr> verses() const override { return {clone()}; }

  // All eight fields equal.
  bool identical(const Ref& b) const;
  std::size_t hash() const;

  // Copies with unset chapter and verse (and word and char unless
  // `verseonly`) set to 1, or to the end (-1, then the counts of the
  // versification).
  RefPtr start(bool verseonly = true) const;
  RefPtr end(bool verseonly = true) const;
  ItemPtr expand(bool verseonly = true) const;
  // The next verse, or no value past the last book.
  RefPtr nextverse(const NextVerseOptions& opts = {}) const;

  int getword(int dflt = 0) const;
  void setword(std::optional<int> value);
  int getchar(int dflt = 0) const;
  void setchar(std::optional<int> value);

  // The verse count of a chapter: 200 when unknown (no chapter, the default
  // versification still loading, the book not in it), -1 beyond the book.
  int _getmaxvrs(const std::optional<std::string>& book, std::optional<int> chapter) const;
  // The number of chapters of the book, or no value when unknown.
  std::optional<int> numchapters(const std::optional<std::string>& book) const;
  // The versification in force: this reference's own, else the default.
  // `loading` tells that the default is still being loaded on this thread.
  VrsPtr effectiveVersification(bool* loading = nullptr) const;

  // (index in books * 1000 + chapter) * 1000 + verse, and back (the two
  // numberings differ, so they do not round-trip).
  long long bcv() const;
  static RefPtr fromBCV(long long n);

  // Loads the process default versification from `file` (default "org.vrs"
  // in the library's data folder) and returns it; no value when no file.
  static VrsPtr loadversification(const std::optional<std::string>& file = std::nullopt);

 private:
  friend class RefList;
  // The byte offset matching strend (list reading works in bytes).
  std::size_t parseAt(std::string_view text, std::size_t bytepos, const ParseOptions& opts);
  void assignFrom(const RefFields& f, const RefItem* context);
};

// An inclusive range of two references.
class RefRange : public RefItem {
 public:
  bool strict = false;
  std::optional<std::string> sep;  // the range mark as written when not "-"

  // A range of two different references (no test, no collapse).
  RefRange(RefPtr first, RefPtr last, bool strict = false, std::optional<std::string> sep = std::nullopt);
  RefRange(const RefRange&) = default;

  // `first` itself when identical to `last`; else the range from first's
  // first end to last's last end.  The last end takes the first end's book
  // when it has none (changed in place).  With `test`, a last end that lies
  // entirely before the first raises InvalidValueError "first=<repr> is after
  // last=<repr>".
  static ItemPtr make(const ItemPtr& first, const ItemPtr& last, RangeOptions opts = {});
  // The range from r to r.end().
  static ItemPtr fromRef(const Ref& r);

  const RefPtr& firstPtr() const { return first_; }
  const RefPtr& lastPtr() const { return last_; }
  void setFirst(RefPtr r) { first_ = std::move(r); }
  void setLast(RefPtr r) { last_ = std::move(r); }

  // The fields of the first end; on a strict range, UnknownFieldError
  // "RefRange unequal values for <field>. <first> != <last>" when the ends
  // differ in that field.
  std::optional<std::string> product() const;
  std::optional<std::string> book() const;
  std::optional<int> chapter() const;
  std::optional<int> verse() const;
  std::optional<std::string> subverse() const;
  std::optional<int> word() const;
  std::optional<int> char_() const;
  const std::vector<MarkerRef>& mrkrs() const;
  // A field by name as a Value (mrkrs excluded); UnknownFieldError "RefRange
  // unknown attribute <name>" for other names.
  Value getattr(std::string_view name) const;

  ItemPtr cloneItem() const override { return std::make_shared<RefRange>(*this); }
  bool isRange() const override { return true; }
  const Ref& first() const override { return *first_; }
  const Ref& last() const override { return *last_; }
  std::string str(const StrOptions& opts = {}) const override;
  std::string repr() const override;
  bool operator<(const RefItem& b) const override;
  bool operator>(const RefItem& b) const override;
  bool operator<=(const RefItem& b) const override;
  bool operator>=(const RefItem& b) const override;
  bool operator==(const RefItem& b) const override;
  // Two references of the same class compare through the wildcard equality
  // above; one symmetric overload keeps C++20's reversed candidates from
  // being ambiguous when one side is not const.
  friend bool operator==(const RefRange& a, const RefRange& b) { return a.operator==(static_cast<const RefItem&>(b)); }
  bool contains(const RefItem& r) const override;
  bool isvalid() const override;
  std::vector<ItemPtr> allchaps() const override;
  // Walks from a copy of the first end by nextverse until a verse at or
  // after the last end.
  std::vector<RefPtr> verses() const override;
  // `first` itself (not a copy), then each following verse from nextverse
  // while it lies at or before `last`.
  std::vector<RefPtr> versesUpTo() const;

  // Replaces first by first.start() and last by last.end().
  RefRange& expand();
  // The per-book pieces of a range over several books.
  std::vector<ItemPtr> expandBooks() const;
  std::size_t hash() const;

 private:
  RefPtr first_;
  RefPtr last_;
  void checkEqual(const char* field, bool same, const std::string& a, const std::string& b) const;
};

namespace detail {
// The first and last end of an item as shared references.
RefPtr firstOf(const ItemPtr& item);
RefPtr lastOf(const ItemPtr& item);
// A copy of `r` (same class) that keeps its book (and chapter) only.
RefPtr bookOnly(const Ref& r, bool keepChapter = false);
// Whole-book references (class of `f`) for every book strictly between the
// books of f and l in allbooks order.
std::vector<ItemPtr> booksBetween(const Ref& f, const Ref& l);
// Chapter 1, verse 1 of the book of `r` (class of `r`).
RefPtr bookStart(const Ref& r);
}  // namespace detail

// A strict weak order for sorting references and ranges: it never places b
// before a when a lies entirely before b, and orders the items the partial
// order leaves incomparable by their fields.
bool refSortLess(const RefItem& a, const RefItem& b);

// An ordered list of references and ranges.  Items are shared, not copied.
class RefList {
 public:
  bool strict = false;

  RefList() = default;
  explicit RefList(std::vector<ItemPtr> items, bool strict = false);
  explicit RefList(ItemPtr item);
  // Reads `text` (empty text: an empty list).
  explicit RefList(std::string_view text, const ParseOptions& opts = {});

  // Appends the references read from `text`.  ParseError "Bad - in <text>
  // (<rest>)" for a range mark with nothing before it or after a range.
  RefList& parse(std::string_view text, const ParseOptions& opts = {});

  // The compact text form: "," within a chapter, "; " otherwise.
  std::string str(const StrOptions& opts = {}, bool nosep = true) const;

  // The first item's first end and the last item's last end (null when empty).
  RefPtr first() const;
  RefPtr last() const;
  // A field of the first item; UnknownFieldError "Ref attribute <name> queried
  // on strict list" or "Bad attribute <name> or missing references [<n>]".
  Value getattr(std::string_view name) const;

  // Sorts (stable, unless `opts.sort` is false) and merges adjacent and
  // overlapping items in place.
  RefList& simplify(const SimplifyOptions& opts = {});
  std::vector<RefPtr> allrefs() const;
  std::vector<ItemPtr> allchaps() const;
  // The per-book pieces of an item whose ends lie in different books.
  static std::vector<ItemPtr> bookrange(const ItemPtr& r);
  void sort();

  // List behaviour.
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const ItemPtr& operator[](std::size_t i) const { return items_.at(i); }
  ItemPtr& operator[](std::size_t i) { return items_.at(i); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  void append(ItemPtr item) { items_.push_back(std::move(item)); }
  void extend(const RefList& other) { items_.insert(items_.end(), other.items_.begin(), other.items_.end()); }
  RefList slice(std::size_t from, std::size_t to) const;
  RefList operator+(const RefList& other) const;
  const std::vector<ItemPtr>& items() const { return items_; }

 private:
  std::vector<ItemPtr> items_;
};

// Test failures show references in their debugging form.
void PrintTo(const RefItem& r, std::ostream* os);

// Hashing and identity for unordered containers of references.
struct RefHash {
  std::size_t operator()(const Ref& r) const { return r.hash(); }
};
struct RefIdentical {
  bool operator()(const Ref& a, const Ref& b) const { return a.identical(b); }
};

// JSON: references, ranges and lists as their plain text form, sets as
// sorted arrays.
struct RefJSONEncoder {
  static nlohmann::json encode(const RefItem& r);
  static nlohmann::json encode(const RefList& l);
  static nlohmann::json encode(const std::set<std::string>& s);
  static nlohmann::json encode(const std::unordered_set<std::string>& s);
};

}  // namespace markweft
