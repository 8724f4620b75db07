// One parsed scripture book (`Usfm`) and the per-project cache of parsed
// books (`UsfmCollection`).
//
// A `Usfm` wraps the markup library's USX document of a book read with the
// project's marker grammar and the paragraph-stretch notation (\p^95), and
// gives what text preparation needs of a whole book: writing it back, a
// reference on every element with a chapter index and a map of verse
// bridges, sub-books, renumbering, censuses of words and markers, the
// dominant script, sanity checks and replacements in its text.
//
// The cache keeps one `Usfm` per book code while the book's file is
// unchanged, with the marker grammar made from the configuration's
// stylesheets, the configuration's "initial" change rules (applied to a
// book's text before it is parsed) and the project's book names.
//
// Both belong to one thread at a time (the view model's); a `Usfm` handed out
// by the cache is shared with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/usxmodel.h"
#include "markweft/xmlutils.h"
#include "vellumix/textprep/stylesheet.h"

namespace vellumix {

class BookCache;
class CachedBook;
struct BookCacheSpec;
class ChangeRules;
class LMOEnvironment;
class StrongsXrefs;

// ---- walks over a book's text ----

// Which elements a text walk enters: with `categories`, those whose style
// falls in none of them (with `only`, just those whose style falls in one),
// by the standard marker table.
struct TextWalkOptions {
  std::vector<std::string> categories;
  bool only = false;
};

// Calls `fn` with every non-empty text and tail at and below `el` (not the
// tail of `el` itself), in reading order, and the element that carries it
// (for a tail: the element before the text); `isTail` tells which.
void iterText(const markweft::ElementPtr& el,
              const std::function<void(const std::string& text, const markweft::ElementPtr& carrier, bool isTail)>& fn,
              const TextWalkOptions& opts = {});

// The same walk, replacing each non-empty text and tail by what `fn` gives
// for it.
void modifyText(const markweft::ElementPtr& el,
                const std::function<std::string(const std::string& text, const markweft::ParentElement& carrier)>& fn,
                const TextWalkOptions& opts = {});

// The `para`, `book` and `chapter` elements among `els`, in order, looking
// into `sidebar` elements.
std::vector<markweft::ElementPtr> iterParas(const std::vector<markweft::ElementPtr>& els);

// ---- the parsed book ----

// How Usfm::readfile reads.
struct UsfmReadOptions {
  // The marker grammar; made from `sheet` (or the standard grammar with the
  // TeX commands) when null.
  std::shared_ptr<markweft::Grammar> grammar{};
  Sheets* sheet = nullptr;
  // Makes the elements; plain ParentElements when empty.
  markweft::ElementFactory factory{};
  // "usfm", "usx", "usj" ...; by the file's extension when none (see readfile).
  std::optional<std::string> informat{};
  // The USFM parser raises at its first problem.
  bool strict = false;
};

// Which introduction paragraphs Usfm::stripIntro removes.
struct StripIntroOptions {
  bool intro = true;    // the introduction proper (\is, \ip ...)
  bool outline = true;  // the outline (\io1, \iot ...)
};

// One replacement of transform_text: the pattern's matches are replaced by
// the template, in texts whose carrying element passes `test` (all when no
// test is given).
struct TextRule {
  markweft::ElementTest test;
  std::shared_ptr<const markweft::Regex> pattern;
  std::string replacement;
};

// One problem found by runchecks, at a reference (null: no reference).
struct BookProblem {
  markweft::ItemPtr ref;
  std::string message;
};

class Usfm {
 public:
  // Categories whose text is not vernacular running text.
  static const std::vector<std::string>& nonvernacular();
  // Marker names of the elements that carry no style.
  static const std::map<std::string, std::string, std::less<>>& tagmapping();

  // Wraps a document; parser and grammar default to the document's.
  explicit Usfm(markweft::USX doc, std::shared_ptr<markweft::USFMParser> parser = nullptr,
                std::shared_ptr<markweft::Grammar> grammar = nullptr, std::optional<std::string> book = std::nullopt);

  // Reads a book from a file or its text.  Without `informat`, an existing
  // file whose extension the markup library does not know is read as USFM,
  // others by their extension; text needs `informat`.  The parser is kept;
  // stretch suffixes become `stretch` attributes; parse problems are in the
  // document's errors.  No value when the format cannot be told; the
  // library's errors (a USFM syntax failure in strict mode) pass through.
  static std::optional<Usfm> readfile(const markweft::Source& src, const UsfmReadOptions& opts = {});

  markweft::USX xml;
  std::shared_ptr<markweft::USFMParser> parser;
  std::shared_ptr<markweft::Grammar> grammar;
  std::optional<std::string> book;

  // ---- the reference index (addorncv) ----

  bool cvaddorned = false;
  // Position c: the index among the root's children of chapter c's element
  // (a missing chapter repeats the one before; position 0 holds 0); a last
  // entry holds the index of the root's last child.
  std::vector<long> chapters;
  // Each verse inside a bridge (ending below verse 200) to the bridge.
  markweft::Bridges bridges;
  // Makes new elements; the one given to addorncv once it ran.
  markweft::ElementFactory factory = markweft::ParentElement::factory();

  const markweft::ElementPtr& getroot() const { return xml.xml; }

  // The USFM text, through LMOXEmitter (stretch suffixes kept), no-break
  // spaces as they are; with the book's grammar unless `opts` names one.
  std::string asUsfm(markweft::UsfmOutOptions opts = {}) const;
  void asUsfm(const markweft::Sink& file, markweft::UsfmOutOptions opts = {}) const;
  // The USX text; with a sink, written there (false when there is no tree).
  std::optional<std::string> outUsx();
  bool outUsx(const markweft::Sink& file);

  // Builds the reference index once: every element's `pos` becomes a
  // RefPos holding the reference of the verse in force where it stands
  // (section heads and titles that of the next body paragraph), and
  // `chapters` and `bridges` are filled.  An empty book logs "root is
  // empty!" and is left unindexed.
  void addorncv(const markweft::RefPtr& startref = nullptr, markweft::ElementFactory factory = {});
  // Whether the index holds chapter `c` at an element of its own (in
  // `chapters` a chapter the text lacks repeats the one before it).  False
  // before addorncv.
  bool hasChapter(long c) const;

  // A new book holding only the passages of `refs` (with the book's
  // introduction when `addintro`), sharing this one's parser and grammar.
  Usfm getsubbook(const std::vector<markweft::ItemPtr>& refs, bool addintro = true,
                  markweft::GetRefsOptions opts = {}) const;
  Usfm getsubbook(const markweft::RefList& refs, bool addintro = true, markweft::GetRefsOptions opts = {}) const {
    return getsubbook(refs.items(), addintro, std::move(opts));
  }
  // Renumbers chapters and verses from `srcvrs` to `tgtvrs`; nothing when
  // both are null.
  void reversify(const markweft::VrsPtr& srcvrs, const markweft::VrsPtr& tgtvrs,
                 const markweft::ReversifyOptions& opts = {});

  // The markers used at and below `el` (the root when null), added to `into`.
  std::set<std::string> getmarkers(const markweft::ElementPtr& el = nullptr, std::set<std::string> into = {}) const;

  // Calls `fn(element, state)` on every element, parents before children,
  // passing each call's result to the next; gives the last state.
  template <class S, class F>
  S visitall(F&& fn, const markweft::ElementPtr& el, S state) const {
    state = fn(el, std::move(state));
    for (const auto& c : el->children()) state = visitall(fn, c, std::move(state));
    return state;
  }

  // Word counts of the vernacular text (runs of letters, marks and format
  // characters), added into `counts`; only words in `allowed` when given;
  // lower-cased when `lower`.
  std::map<std::string, long> getwords(std::map<std::string, long> counts = {},
                                       const std::set<std::string>* allowed = nullptr, bool lower = false) const;

  // Inserts the break points of a hyphenation list (anything with
  // get_hyphen_char() and hyphenate(text, hyphenchar)) into all vernacular
  // text; the hyphen is U+2011 when `nbhyphens`, else the list's own.
  template <class H>
  void hyphenate(const H& hyph, bool nbhyphens) {
    const std::string hyphen = nbhyphens ? std::string("\u2011") : std::string(hyph.get_hyphen_char());
    modifyText(
        getroot(), [&](const std::string& t, const markweft::ParentElement&) { return hyph.hyphenate(t, hyphen); },
        {nonvernacular(), false});
  }

  // Applies the rules in order to every text and tail below each part (the
  // root when none are given).
  void transform_text(const std::vector<TextRule>& rules, const std::vector<markweft::ElementPtr>& parts = {});

  // The four-letter code of the script most of the verse text is written in
  // (the first to pass 100 characters), or no value.
  std::optional<std::string> findScript() const;

  // "Missing note caller" per note without a caller, and "Empty file" for a
  // book without content.
  std::vector<BookProblem> runchecks() const;

  // ---- shaping for print (usxutils_shape.cpp) ----
  // Each pass changes the tree in place; the print job applies them in the
  // order written here, each only when its option asks for it.

  // Marks the words of each verse that render its Strong's numbers (the
  // index's numbers for the verse, the index's search pattern for each
  // number, matched ignoring case) with a milestone "xts" before the word;
  // with `showall` every occurrence, else the first occurrence of each word
  // per number and verse.  Only running text is looked at (verse paragraphs,
  // character styles, table cells).  A pattern that does not compile is
  // reported in the index's `problems` and its number passed over.
  void addStrongs(StrongsXrefs& index, bool showall, const std::string& script = "");
  // Removes introduction paragraphs before the first chapter or verse
  // paragraph (looking into sidebars): with both kinds, every paragraph of
  // the category "introduction"; with only the outline, those whose style
  // begins with "io"; with only the introduction, the others.
  void stripIntro(const StripIntroOptions& opts = {});
  // Hides verses without text after the first chapter (a run of them is cut
  // to its first verse, whose text becomes "..." with `ellipsis`, else
  // empty; a paragraph of nothing else goes), then chapters left without
  // content (with `ellipsis` an ellipsis paragraph "..." stands for them).
  void stripEmptyChVs(bool ellipsis = false);
  // Adds verse end milestones and after each a character style "vp" holding
  // the verse's number, with the white space before the verse end moved
  // after it.
  void versesToEnd();
  // Removes each glossary entry whose keyword (its `key` attribute, else its
  // text without blanks, in lower case) is not in `keep`, with the
  // paragraphs that follow it up to the next keyword or chapter.
  void removeGlosses(const std::set<std::string>& keep);

 private:
  markweft::ItemPtr verseRef(const std::string& bk, int chap, const std::optional<std::string>& number) const;
};

// ---- the book cache ----

// What is known of a parsed book: the markers it uses and, from reading
// ahead (UsfmCollection::readAhead), the parse's errors, the checks of a
// parse without errors and its script.  A reading ahead keeps no parse
// (`doc` is null): of a whole Bible the parses would take hundreds of
// megabytes.
struct BookReading {
  std::shared_ptr<Usfm> doc;
  std::set<std::string> markers;
  bool complete = false;  // errors, checks and script are known
  std::vector<markweft::ErrorEntry> errors;  // the parse's
  std::optional<std::vector<BookProblem>> checks;  // no value when the parse has errors
  std::optional<std::string> script;
};

// The path of a book's file, or no value when the project has none.
using BookPathFinder = std::function<std::optional<std::filesystem::path>(const std::string& bk)>;

class UsfmCollection {
 public:
  // Builds the grammar from `sheets`, then reads the "initial" pass of the
  // change file when one is named and exists (its includes must stay inside
  // `basedir`; its problems, and rules that fail on a book, are logged).
  UsfmCollection(BookPathFinder bkmapper, std::filesystem::path basedir, Sheets sheets,
                 std::optional<std::filesystem::path> changefile = std::nullopt);
  // The same with the stylesheets at `sheetpaths` (those that are files),
  // read and made into the grammar only when something first needs them: a
  // parse, the grammar, the sheets, or a change file to read.  A print whose
  // books all have kept facts reads no stylesheet here.
  UsfmCollection(BookPathFinder bkmapper, std::filesystem::path basedir, std::vector<std::filesystem::path> sheetpaths,
                 std::optional<std::filesystem::path> changefile = std::nullopt);
  ~UsfmCollection();
  UsfmCollection(const UsfmCollection&) = delete;
  UsfmCollection& operator=(const UsfmCollection&) = delete;

  // The book's parsed form, parsed again when its file's modification time
  // or size differs from those it had when last parsed; null when the
  // project has no file for it.  A parse failure passes to the caller and
  // leaves the book as it was; MissingFileError when the file the finder
  // named has gone.
  std::shared_ptr<Usfm> get(const std::string& bk);
  // Forgets the book's parse, so that the next get parses it again.
  void clear(const std::string& bk);
  // Fills booknames once: from the project's "BookNames.xml", else from the
  // \toc lines of the books.
  void makeBookNames();
  // The markers used in those books; a book without a parsed form is logged
  // and passed over.  Books not yet parsed (or changed since) are parsed
  // first on the machine's cores.
  std::set<std::string> get_markers(const std::vector<std::string>& bks);
  // The parse and the markers of each of those books (as get_markers gives
  // them for the book alone), by book code.
  std::map<std::string, BookReading> markersByBook(const std::vector<std::string>& bks);

  // Starts reading those of the books that have no parse of their present
  // file on threads of their own: parse errors, checks, markers and script,
  // as BookReading holds them; each parse is dropped once they are taken.
  // The books in work at once come to at most `aheadBytes` of files (a
  // larger book alone): a parse takes some twenty times its file.  The
  // books' files are found now, on the calling thread; the threads use
  // nothing of the collection but its grammar, rules and code page.  A
  // reading started earlier is dropped.
  void readAhead(const std::vector<std::string>& bks);
  static constexpr std::uintmax_t aheadBytes = 1 << 20;
  // Waits for the reading ahead, if any, and gives what it found, by book
  // code, for the books whose file is as it was when it was read, that the
  // collection has not parsed since, and whose parse and change rules ran
  // without a problem (a book left out is parsed by get as ever, which
  // reports its problems).  The collection's code page must be the same as
  // when the reading started.
  std::map<std::string, BookReading> takeReadAhead();

  // Books are read in the project's code page (Windows numbering, 65001 for
  // UTF-8); text that breaks it is read as UTF-8 and its bad bytes reported.
  void setEncoding(std::string cp) { encoding_ = std::move(cp); }
  const std::filesystem::path& basedir() const { return basedir_; }
  // The stylesheets and the grammar made from them (made on the first call
  // when the collection was given paths; any thread may call them).
  Sheets& sheets();
  const Sheets& sheets() const;
  const std::shared_ptr<markweft::Grammar>& grammar() const;
  // The stylesheet files read into the grammar, in order (those given that
  // were files when the collection was made), without reading them.
  const std::vector<std::filesystem::path>& sheetFiles() const { return sheetFiles_; }
  // The rules of the "initial" pass, or null.
  const std::shared_ptr<const ChangeRules>& changes() const { return changes_; }
  // The book names, once made.
  const std::shared_ptr<LMOEnvironment>& booknames() const { return booknames_; }

 private:
  // What a book's file was when it was parsed.
  struct FileStamp {
    std::filesystem::file_time_type mtime;
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  // The file's time and size, or no value when they cannot be read.
  static std::optional<FileStamp> stampOf(const std::filesystem::path& path);

  void loadChanges(const std::filesystem::path& changefile);
  std::shared_ptr<Usfm> parse(const std::string& bk, const std::filesystem::path& path) const;
  // Parses the books among `bks` whose parse is missing or stale on several
  // threads and keeps them as get would; a book whose parse fails is left
  // for get, which passes the failure on.
  void parseStale(const std::vector<std::string>& bks);
  void readTocNames(LMOEnvironment& env) const;

  BookPathFinder bkmapper_;
  std::filesystem::path basedir_;
  // Reads the stylesheets (when given as paths) and makes the grammar, once.
  void makeGrammar() const;

  std::vector<std::filesystem::path> sheetPaths_;  // as given, read on first need
  std::vector<std::filesystem::path> sheetFiles_;
  mutable std::once_flag made_;
  mutable Sheets sheets_;
  mutable std::shared_ptr<markweft::Grammar> grammar_;
  std::shared_ptr<const ChangeRules> changes_;
  std::string encoding_ = "65001";
  std::map<std::string, std::shared_ptr<Usfm>, std::less<>> books_;
  std::map<std::string, FileStamp, std::less<>> times_;
  std::shared_ptr<LMOEnvironment> booknames_;
  struct Ahead;
  // Last, so that its threads end before the rest goes.
  std::unique_ptr<Ahead> ahead_;
};

// The view model's book cache (vellumix/model/viewparts.h) over a
// UsfmCollection of the books, stylesheets and change file (none when
// its path is empty).  A book it hands out stays the same object while the
// cache keeps the same parse.
std::unique_ptr<BookCache> makeBookCache(const BookCacheSpec& spec);
// The parsed book behind a book that such a cache handed out; null for null
// or a book of another cache.
std::shared_ptr<Usfm> cachedUsfm(const std::shared_ptr<const CachedBook>& book);
// The collection behind such a cache; null for another cache.
UsfmCollection* cachedCollection(BookCache& cache);

}  // namespace vellumix
