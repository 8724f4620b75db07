// What later runs need to know of a parsed book, kept in the print folder so
// that they need not parse the book again while nothing it was parsed from
// has changed: the report's findings about the book (its parse errors or
// checks, and the markers it uses) and the script of its text.
//
// The facts of a book lie in "<print folder>/<book file name>.facts", a JSON
// object holding the digest of what the parse read (`bookParseKey`: the
// book's bytes, the code page, the stylesheets and the "initial" change rules
// with their files, the program's version and revision) and the facts known
// so far.  Facts are served only under the same digest; a file that does not
// read as facts, or was made from other inputs, is as good as none.  The
// texts come back as they were stored: callers escape them as they would
// the findings of a fresh parse.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace markweft {
class Grammar;
}

namespace vellumix {

class BookCache;
class UsfmCollection;
class ViewModel;

struct BookFacts {
  // The report's findings about the book's text, as it words them (empty:
  // none); no value until they are known.
  std::optional<std::vector<std::string>> problems;
  // The markers the book uses.
  std::optional<std::set<std::string>> markers;
  // The script of the text (`findScript`): the outer no value until it is
  // known, the inner one when the book gives none.
  std::optional<std::optional<std::string>> script;
  friend bool operator==(const BookFacts&, const BookFacts&) = default;
};

// The digest of what parsing the book `source` with `cache` reads, or no
// value when it cannot be told (the file cannot be read, or the cache is not
// the program's own book cache).
std::optional<std::string> bookParseKey(BookCache& cache, const std::filesystem::path& source,
                                        const std::string& encoding);

// "<printdir>/<source file name>.facts".
std::filesystem::path bookFactsPath(const std::filesystem::path& printdir, const std::filesystem::path& source);

// The file's text for facts made under `key`.
std::string bookFactsText(const std::string& key, const BookFacts& facts);
// The facts a file's text holds when it was made under `key`; no value for
// another key or a text that is not such a file.
std::optional<BookFacts> parseBookFacts(std::string_view text, const std::string& key);

// A book's facts as the print folder keeps them for it now.
struct KeptBookFacts {
  std::filesystem::path file;  // its facts file
  std::string key;             // the digest they are kept under (bookParseKey)
  BookFacts facts;             // what is kept
};

// The kept facts of the books the view model's configuration prints, by
// book code, with what they were looked up for: a book whose source or key
// cannot be told has no entry; none has when there is no print folder.
struct KeptBooks {
  std::filesystem::path printdir;
  std::string encoding;
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> sources;  // book code, source file
  std::map<std::string, KeptBookFacts> byBook;
  // True when `view` would look them up in the same print folder, with the
  // same code page, for the same books from the same files.
  bool sameLookup(ViewModel& view) const;
};
KeptBooks keptBookFacts(ViewModel& view);

// The facts kept in `file` under `key` (none when there are none).
BookFacts loadBookFacts(const std::filesystem::path& file, const std::string& key);
// Adds `facts` to those kept under `key` in `file` (what `facts` does not
// know is kept as it was; facts under another key are dropped).  Nothing is
// written when the file's folder does not exist; a failed write is logged.
void storeBookFacts(const std::filesystem::path& file, const std::string& key, const BookFacts& facts);

// The script `findScript` gives for the book whose USFM text is `text`, told
// from the text without parsing it, or no value when a scan cannot be sure
// of it (then parse the book).  The scan reads from the first chapter until
// one script has more than 100 letters that the parse certainly counts (text
// in verse paragraphs) while no other script has more than 100 letters at
// all, or to the end when the text has letters of one script only, some of
// them certainly counted.  Markers
// the grammar does not know, markers that are not paragraphs, character
// styles, notes, chapters or verses, closing markers without their opening
// and escaped characters end it unsure.
std::optional<std::string> scanBookScript(std::string_view text, const markweft::Grammar& grammar);

}  // namespace vellumix
