// The book cache: parsed books kept while their files are unchanged.
//
// A book is parsed again when its file's modification time or size differs
// from what they were when it was last parsed (a restored older copy is seen
// too, not only a newer one).  `times_` holds a book only after a
// successful parse; a failed parse leaves both maps as they were.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "markweft/logging.h"
#include "markweft/reference.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_search.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/module.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.usxutils"); }

// Serves as the problem callback for reading the change file and for the parses behind get.
// readAhead passes a callback of its own instead, so its threads log no rule problems.
void logProblem(const std::string& msg) { MW_WARNING(logger(), msg); }

// The text after a "\toc<level>" marker that starts the line, or no value.
std::optional<std::string> tocText(std::string_view line, char level) {
  // For level '2' the line "\toc2 Genesis" gives "Genesis".
  std::string s = markweft::strip(line);
  const std::string mk = std::string("\\toc") + level;
  if (!s.starts_with(mk)) return std::nullopt;
  std::string_view rest = std::string_view(s).substr(mk.size());
  // The marker must end here, so "\toc10 x" is not taken as level 1. A bare "\toc1" passes and
  // gives an empty text, which is not the same as no value.
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  return markweft::strip(rest);
}

}  // namespace

// With the sheets already read, the grammar is made at once. The change file comes last, since
// reading it needs both the grammar and basedir_.
UsfmCollection::UsfmCollection(BookPathFinder bkmapper, std::filesystem::path basedir, Sheets sheets,
                               std::optional<std::filesystem::path> changefile)
    : bkmapper_(std::move(bkmapper)), basedir_(std::move(basedir)), sheets_(std::move(sheets)) {
  sheetFiles_ = sheets_.files;
  makeGrammar();
  if (changefile) loadChanges(*changefile);
}

// With only paths given, the sheets stay unread until something needs the grammar. A change file
// that exists is such a need, so then they are read during construction.
UsfmCollection::UsfmCollection(BookPathFinder bkmapper, std::filesystem::path basedir,
                               std::vector<std::filesystem::path> sheetpaths,
                               std::optional<std::filesystem::path> changefile)
    : bkmapper_(std::move(bkmapper)), basedir_(std::move(basedir)), sheetPaths_(std::move(sheetpaths)) {
  // Only paths with a file are listed in sheetFiles_, while sheetPaths_ keeps the whole list for
  // the later reading.
  for (const auto& p : sheetPaths_)
    if (markweft::isFile(p)) sheetFiles_.push_back(p);
  if (changefile) loadChanges(*changefile);
}

// call_once makes threads that need the grammar at the same moment wait for a single build; if the
// build throws, the next call tries again. Without sheet paths, the sheets given to the
// constructor are used as they are.
void UsfmCollection::makeGrammar() const {
  std::call_once(made_, [this] {
    if (!sheetPaths_.empty()) sheets_ = Sheets(sheetPaths_);
    grammar_ = createGrammar(sheets_);
  });
}

// The grammar is made before the sheets are handed out and is not made again, so a change made
// through this reference starts no new build.
Sheets& UsfmCollection::sheets() {
  makeGrammar();
  return sheets_;
}

const Sheets& UsfmCollection::sheets() const {
  makeGrammar();
  return sheets_;
}

const std::shared_ptr<markweft::Grammar>& UsfmCollection::grammar() const {
  makeGrammar();
  return grammar_;
}

// The books read ahead.  The worker and its helpers write only `found`,
// which the collection reads after joining the worker.
struct UsfmCollection::Ahead {
  struct Book {
    std::string bk;
    std::filesystem::path path;
    FileStamp stamp;
    // Stays empty when the parse or one of its rules failed, or when the reading was stopped
    // before this book's turn.
    std::optional<BookReading> found;
  };
  // Must not grow or shrink once the worker runs: the threads hold a pointer to it and references
  // to its elements.
  std::vector<Book> books;
  std::string encoding;  // the collection's code page when the reading started
  std::jthread worker;   // last, so that it ends first
};

// Defined here because the unique_ptr to Ahead needs the complete type. Destroying a running
// reading asks its worker to stop and joins it, so this can wait for the books in work.
UsfmCollection::~UsfmCollection() = default;

std::optional<UsfmCollection::FileStamp> UsfmCollection::stampOf(const std::filesystem::path& path) {
  std::error_code ec;
  FileStamp stamp{std::filesystem::last_write_time(path, ec), 0};
  // The size is asked for only when the time was read, because a successful call clears the error
  // code and would hide the first failure.
  if (!ec) stamp.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return stamp;
}

// The "initial" pass of the change file, for all books; the file's problems
// are logged.  Includes must stay inside the project folder, since a
// configuration may come from an imported archive.
void UsfmCollection::loadChanges(const std::filesystem::path& changefile) {
  // A change file that is not there is no error. Returning before grammar() also leaves sheets
  // given by path unread.
  if (!markweft::isFile(changefile)) return;
  ChangeSet set = readChanges(changefile, std::nullopt, logProblem, grammar().get(), basedir_);
  const ChangeRules* initial = set.getptr("initial");
  if (!initial || initial->empty()) return;
  // Shared and constant, so the threads of a reading ahead can go on using these rules without a
  // copy.
  changes_ = std::make_shared<const ChangeRules>(*initial);
  // Books parsed before were read without these rules, so they are dropped and parsed again on the
  // next get.
  books_.clear();
  times_.clear();
}

namespace {

// A book's text parsed with the grammar after the "initial" change rules (when
// given), read in the code page `encoding`; a rule that fails goes to `problem`.
std::shared_ptr<Usfm> parseBook(const std::string& bk, const std::filesystem::path& path,
                                const std::shared_ptr<markweft::Grammar>& grammar,
                                const std::shared_ptr<const ChangeRules>& changes, const std::string& encoding,
                                const ChangeErrorFn& problem) {
  UsfmReadOptions opts;
  opts.grammar = grammar;
  opts.informat = "usfm";
  opts.factory = markweft::ParentElement::factory();
  std::optional<Usfm> doc;
  std::optional<std::string> text;
  const std::string cp = markweft::strip(encoding);
  // Rules work on text in memory, so with them the file is always opened and decoded here. Without
  // them that is done only for a code page other than 65001, which is UTF-8: "1252" becomes
  // "cp1252". Bytes that do not decode leave `text` empty.
  if (changes) {
    text = universalopen(path, false, cp);
  } else if (!cp.empty() && cp != "65001") {
    try {
      text = decodeText(markweft::readFileBytes(path.string()), "cp" + cp);
    } catch (const DecodeError&) {
    }
  }
  if (text && changes) text = runChanges(*changes, bk, text, problem);
  if (text) {
    doc = Usfm::readfile(markweft::Source::text(std::move(*text)), opts);
  } else {
    // Reached when no text was made above, also after a failed decoding; the parser then reads the
    // file itself.
    doc = Usfm::readfile(markweft::Source::path(path.string()), opts);
  }
  if (!doc) return nullptr;
  return std::make_shared<Usfm>(std::move(*doc));
}

}  // namespace

// Changes neither map, which is what lets parseStale call it from several threads at once.
std::shared_ptr<Usfm> UsfmCollection::parse(const std::string& bk, const std::filesystem::path& path) const {
  return parseBook(bk, path, grammar(), changes_, encoding_, logProblem);
}

// Gives null when the finder knows no file for the book or the parse yields nothing, but throws
// when the finder names a file that cannot be examined.
std::shared_ptr<Usfm> UsfmCollection::get(const std::string& bk) {
  auto path = bkmapper_(bk);
  if (!path) return nullptr;
  // The stamp is taken before the parse. If the file changes in between, the stored stamp is the
  // older one and the next get parses again.
  std::optional<FileStamp> found = stampOf(*path);
  if (!found) throw MissingFileError(markweft::messages::fileNotFound(path->string()));
  const FileStamp stamp = *found;
  auto t = times_.find(bk);
  if (t == times_.end() || !(t->second == stamp)) {
    auto doc = parse(bk, *path);
    if (!doc) return nullptr;
    // Only the map's pointer is replaced; a caller still holding the former parse keeps it alive.
    books_[bk] = std::move(doc);
    times_[bk] = stamp;
  }
  return books_[bk];
}

// Forgetting the stamp is enough to force a parse at the next get. The old parse stays in books_
// until a new one replaces it.
void UsfmCollection::clear(const std::string& bk) { times_.erase(bk); }

// Parses the changed books side by side and stores them, so that the get calls that follow find
// them fresh. The finder and both maps are used only on the calling thread; the pool's threads
// write just their own jobs.
void UsfmCollection::parseStale(const std::vector<std::string>& bks) {
  struct Job {
    std::string bk;
    std::filesystem::path path;
    FileStamp stamp;
    std::shared_ptr<Usfm> doc;
  };
  std::vector<Job> jobs;
  for (const auto& bk : bks) {
    // A book named twice gets one job, so it is not parsed twice.
    if (std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.bk == bk; })) continue;
    auto path = bkmapper_(bk);
    if (!path) continue;
    std::optional<FileStamp> stamp = stampOf(*path);
    if (!stamp) continue;  // get reports it
    auto t = times_.find(bk);
    if (t != times_.end() && t->second == *stamp) continue;
    jobs.push_back({bk, *path, *stamp, nullptr});
  }
  // hardware_concurrency may give 0, hence the lower bound of 1. With 8 cores and 3 jobs this is
  // 3; with no jobs it is 0.
  const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), jobs.size());
  // One thread would gain nothing over get, which then parses the books one by one.
  if (threads < 2) return;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic step gives each index to one thread. With 3 jobs the indices 0, 1 and 2 are
    // worked on, and a thread that draws 3 or more ends.
    for (std::size_t k; (k = next++) < jobs.size();) {
      try {
        jobs[k].doc = parse(jobs[k].bk, jobs[k].path);
      } catch (...) {
        // Left unparsed: get parses it again and passes the failure on.
      }
    }
  };
  {
    // The calling thread works too, so the pool starts one thread fewer. Its threads join at the
    // end of this block, before the jobs are read below.
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  for (Job& j : jobs) {
    if (!j.doc) continue;
    books_[j.bk] = std::move(j.doc);
    times_[j.bk] = j.stamp;
  }
}

std::set<std::string> UsfmCollection::get_markers(const std::vector<std::string>& bks) {
  parseStale(bks);
  std::set<std::string> out;
  for (const auto& bk : bks) {
    auto doc = get(bk);
    if (!doc) {
      MW_WARNING(logger(), bk + " usfm not found to extract markers");
      continue;
    }
    // The set gathered so far is moved in and comes back with this book's markers added, which
    // spares a copy per book.
    out = doc->getmarkers(nullptr, std::move(out));
  }
  return out;
}

// Fills only the markers and the parse, which is the one the cache keeps; `complete` stays unset
// to tell these entries from those of takeReadAhead.
std::map<std::string, BookReading> UsfmCollection::markersByBook(const std::vector<std::string>& bks) {
  parseStale(bks);
  std::map<std::string, BookReading> out;
  for (const auto& bk : bks) {
    auto doc = get(bk);
    if (!doc) {
      MW_WARNING(logger(), bk + " usfm not found to extract markers");
      continue;
    }
    BookReading& r = out[bk];
    r.markers = doc->getmarkers();
    r.doc = std::move(doc);
  }
  return out;
}

// Starts parsing and checking the books in the background and returns; takeReadAhead collects the
// results. The finder and times_ are consulted here, before the worker starts, so its threads
// never touch them.
void UsfmCollection::readAhead(const std::vector<std::string>& bks) {
  // Ends an earlier reading first, which may wait for the books it has in work.
  ahead_.reset();
  auto a = std::make_unique<Ahead>();
  a->encoding = encoding_;
  for (const auto& bk : bks) {
    if (std::any_of(a->books.begin(), a->books.end(), [&](const Ahead::Book& b) { return b.bk == bk; })) continue;
    auto path = bkmapper_(bk);
    if (!path) continue;
    std::optional<FileStamp> stamp = stampOf(*path);
    if (!stamp) continue;  // get reports it
    if (auto t = times_.find(bk); t != times_.end() && t->second == *stamp) continue;
    a->books.push_back({bk, *path, *stamp, std::nullopt});
  }
  if (a->books.empty()) return;
  // The worker gets its own copies of the grammar pointer, rules pointer and code page, so later
  // changes to the collection do not reach it. The pointer to the books stays good when ahead_ is
  // moved, as the Ahead object itself stays in place.
  a->worker = std::jthread([books = &a->books, grammar = grammar(), changes = changes_,
                            encoding = encoding_](std::stop_token stop) {
    // The books are taken in turn while those in work leave room for them.
    std::mutex lock;
    std::condition_variable_any room;
    std::size_t next = 0;
    std::uintmax_t inWork = 0;
    auto work = [&] {
      for (;;) {
        std::size_t k = 0;
        std::uintmax_t size = 0;
        {
          std::unique_lock held(lock);
          // A book starts when its size fits beside those in work: with a limit of 10 and 6 in
          // work, one of 5 waits. With nothing in work it starts whatever its size, or a book
          // above the limit would wait forever.
          room.wait(held, stop, [&] {
            return next >= books->size() || inWork == 0 || inWork + (*books)[next].stamp.size <= aheadBytes;
          });
          if (stop.stop_requested() || next >= books->size()) return;
          k = next++;
          size = (*books)[k].stamp.size;
          inWork += size;
        }
        Ahead::Book& b = (*books)[k];
        try {
          // A book whose rules fail is left to get, which reports them.
          bool failed = false;
          std::shared_ptr<Usfm> doc =
              parseBook(b.bk, b.path, grammar, changes, encoding, [&](const std::string&) { failed = true; });
          if (doc && !failed) {
            BookReading r;
            r.complete = true;
            if (doc->xml.errors) r.errors = *doc->xml.errors;
            // Checks run only on a parse without errors. No value thus means "not checked", while
            // an empty list means "checked, no problems".
            if (r.errors.empty()) r.checks = doc->runchecks();
            r.markers = doc->getmarkers();
            r.script = doc->findScript();
            // Set last, so that an exception in the steps above leaves no half-filled reading.
            b.found = std::move(r);
          }
        } catch (...) {
          // Left to get and the checks' callers, which pass the failure on.
        }
        {
          // Done after a failure too, or the room would stay taken. By now the parse has gone out
          // of scope.
          std::lock_guard held(lock);
          inWork -= size;
        }
        // Wakes all waiters, since the freed room may do for several books, and waiters with no
        // book left must end.
        room.notify_all();
      }
    };
    // XeTeX keeps one core busy while this runs.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    // At least 2 cores are assumed, so at least one thread remains: 8 cores and 5 books give 5
    // threads, 4 cores and 5 books give 3.
    const std::size_t threads = std::min<std::size_t>(cores - 1, books->size());
    // Declared after the lock and counters, so the helpers are joined before those go. They wait
    // on the worker's stop token, so one request to it ends them all.
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  });
  ahead_ = std::move(a);
}

// Waits for the reading to finish and hands over what still holds: the same code page, path and
// stamp, and no fresh parse in the collection. The reading is used up, so a second call gives an
// empty map.
std::map<std::string, BookReading> UsfmCollection::takeReadAhead() {
  std::map<std::string, BookReading> out;
  if (!ahead_) return out;
  std::unique_ptr<Ahead> a = std::move(ahead_);
  if (a->worker.joinable()) a->worker.join();
  if (a->encoding != encoding_) return out;
  for (Ahead::Book& b : a->books) {
    if (!b.found) continue;
    auto path = bkmapper_(b.bk);
    if (!path || *path != b.path) continue;
    std::optional<FileStamp> stamp = stampOf(*path);
    if (!stamp || !(*stamp == b.stamp)) continue;
    if (auto t = times_.find(b.bk); t != times_.end() && t->second == *stamp) continue;
    out.emplace(b.bk, std::move(*b.found));
  }
  return out;
}

void UsfmCollection::makeBookNames() {
  if (booknames_) return;
  // Stored in booknames_ only once filled, so an exception on the way leaves the names unset and a
  // later call starts over.
  auto env = std::make_shared<LMOEnvironment>();
  const auto names = basedir_ / "BookNames.xml";
  bool read = false;
  if (markweft::isFile(names)) {
    try {
      env->readBookNames(names.string());
      read = true;
    } catch (const Error& e) {
      MW_WARNING(logger(), std::string(e.what()) + "; the book names come from the books' \\toc lines");
    }
  }
  if (!read) readTocNames(*env);
  booknames_ = std::move(env);
}

// Per book with a file: the \toc1, \toc2 and \toc3 texts of the lines before
// the first chapter line, an empty level taking the text of the level after
// it, added as long, short and abbreviated name.
void UsfmCollection::readTocNames(LMOEnvironment& env) const {
  for (const auto& bk : markweft::allbooks()) {
    auto path = bkmapper_(bk);
    if (!path) continue;
    std::optional<std::string> text;
    try {
      text = universalopen(*path);
    } catch (const Error& e) {
      MW_WARNING(logger(), e.what());
    }
    if (!text) continue;
    std::string toc[3];
    std::string_view rest = *text;
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      // A last line without a newline is still handled: `line` takes all that is left and `rest`
      // becomes empty, which ends the loop.
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.find("\\c ") != std::string_view::npos) break;
      for (int i = 0; i < 3; ++i)
        if (auto t = tocText(line, static_cast<char>('1' + i))) toc[i] = *t;
    }
    // The order matters: level 2 takes from 3 before level 1 takes from 2, so a lone \toc3 "Ru"
    // fills all three. Nothing flows the other way, so a missing \toc3 stays empty.
    if (toc[1].empty()) toc[1] = toc[2];
    if (toc[0].empty()) toc[0] = toc[1];
    if (toc[0].empty()) continue;
    auto name = [](const std::string& s) -> std::optional<std::string> {
      if (s.empty()) return std::nullopt;
      return s;
    };
    env.addBookName(bk, {name(toc[2]), name(toc[1]), name(toc[0])});
  }
}

// ---- the view model's book cache ----

namespace {

// Must be given a parse, not null, since findScript uses it unchecked; UsfmBookCache::get sees to
// that.
class CachedUsfm : public CachedBook {
 public:
  explicit CachedUsfm(std::shared_ptr<Usfm> doc) : doc_(std::move(doc)) {}
  std::optional<std::string> findScript() const override { return doc_->findScript(); }
  const std::shared_ptr<Usfm>& doc() const { return doc_; }

 private:
  std::shared_ptr<Usfm> doc_;
};

class UsfmBookCache : public BookCache {
 public:
  explicit UsfmBookCache(const BookCacheSpec& spec)
      : usfms_(spec.bookPath, spec.basedir, spec.stylesheets,
               spec.changes.empty() ? std::nullopt : std::optional<std::filesystem::path>(spec.changes)) {
    // Early enough, since building the collection parses no book.
    usfms_.setEncoding(spec.encoding);
  }

  std::shared_ptr<const CachedBook> get(const std::string& bk) override {
    auto doc = usfms_.get(bk);
    if (!doc) return nullptr;
    auto& held = held_[bk];
    // A new wrapper is made only when the collection gives another parse, so equal pointers tell a
    // caller that the book is unchanged.
    if (!held || held->doc() != doc) held = std::make_shared<CachedUsfm>(std::move(doc));
    return held;
  }
  void clear(const std::string& bk) override { usfms_.clear(bk); }
  std::vector<std::filesystem::path> sheetFiles() const override { return usfms_.sheetFiles(); }
  std::set<std::string> moduleBookRefs(const std::filesystem::path& modulefile) override {
    return Module(modulefile, usfms_).getBookRefs();
  }
  UsfmCollection& collection() { return usfms_; }

 private:
  UsfmCollection usfms_;
  std::map<std::string, std::shared_ptr<CachedUsfm>, std::less<>> held_;
};

}  // namespace

std::unique_ptr<BookCache> makeBookCache(const BookCacheSpec& spec) { return std::make_unique<UsfmBookCache>(spec); }

// Gives null for a null book as well as for one of another class.
std::shared_ptr<Usfm> cachedUsfm(const std::shared_ptr<const CachedBook>& book) {
  const auto* held = dynamic_cast<const CachedUsfm*>(book.get());
  return held ? held->doc() : nullptr;
}

// The pointer refers into the cache and is good only as long as the cache lives; another kind of
// cache gives null.
UsfmCollection* cachedCollection(BookCache& cache) {
  auto* c = dynamic_cast<UsfmBookCache*>(&cache);
  return c ? &c->collection() : nullptr;
}

}  // namespace vellumix
