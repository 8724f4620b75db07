// Per-book conversion: the host project's book file turned into the USFM
// file the macro package typesets, in the print folder.
//
// convertBook runs the stages in a fixed order: the "initial" change pass,
// interlinear glosses, the chapter range, module expansion of extra books,
// Strong's numbers, the "default" pass, canonical checks, removal of
// introductions and empty verses, verse-end marks, the glossary filter,
// hyphenation, versification mapping for a diglot column, the job's fixed
// rules and the "final" pass; an outside conversion script may run before
// or after them.  Each stage asks for the form it needs (text or parsed
// document); the book is parsed or written back only when the form changes.
//
// A conversion that read nothing new since the last print reuses that
// print's converted file (convertcache.h).
//
// The converted file is written whole (beside it, then renamed): a stage
// that fails leaves no converted file and raises ConversionError naming the
// book, the stage and, where there is one, the rule's file and line.
//
// A conversion script is a user's program run with the argument list
// (script, input file, output file), never through a shell; a Python script
// runs as "python3 <script> <in> <out>".  A script inside the project folder
// (where settings imports and publication archives put theirs) runs only
// after the user agrees; a batch run refuses it unless started with
// --allowscripts.
//
// Everything runs on the thread that prepares the job, except the stages
// of convertBooks, which take what they need from the view model first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/reference.h"
#include "vellumix/job/jobrules.h"
#include "vellumix/services/errors.h"

namespace vellumix {

class TexModel;
class Usfm;

// A stage of a book's conversion failed.  The message names the book, the
// stage and what failed.
class ConversionError : public Error {
 public:
  ConversionError(std::string book, std::string stage, const std::string& what);
  const std::string& book() const { return book_; }
  const std::string& stage() const { return stage_; }

 private:
  std::string book_, stage_;
};

// A conversion script the user did not allow to run.
class ScriptRefusedError : public Error {
 public:
  using Error::Error;
};

// For a secondary diglot column: the primary project's versification and
// how verses and chapters that move are shown.
struct ReversifyArgs {
  markweft::VrsPtr target;
  bool showvpvrse = false;
  bool showvpchap = false;
};

struct ConvertOptions {
  bool isbk = true;    // false for a module job
  int bkindex = 0;     // the book's position in the job; rule errors are shown for 0 only
  std::optional<ReversifyArgs> reversify = std::nullopt;
  bool noaction = false;  // keep an output file that exists
  LocalChangesOptions local = {};
  // When set, each stage's time in seconds is added under its name (a
  // stage that needs the other form of the book includes the switch).
  std::map<std::string, double>* timings = nullptr;
  // When set, tells whether the converted file of an earlier print was
  // reused (convertcache.h).
  bool* reused = nullptr;
};

// Converts book `bk` (or, for a module job, the module's path relative to
// `prjdir`) over the reference list `chaprange` into `outdir`; gives the
// written file's name (without folder).  MissingFileError "Can't find file
// for <bk>" when the book has no file.
std::string convertBook(TexModel& model, const std::string& bk, const std::optional<markweft::RefList>& chaprange,
                        const std::filesystem::path& outdir, const std::filesystem::path& prjdir,
                        const ConvertOptions& opts = {});

// One book of convertBooks.
struct BookRequest {
  std::string bk;
  std::optional<markweft::RefList> chaprange;
  ConvertOptions opts;
};

// What became of one book of convertBooks: the converted file's name, or
// the failure convertBook would have raised.
struct BookResult {
  std::optional<std::string> name;
  std::exception_ptr error;
};

// Converts the books as convertBook does, in order (names, use counts,
// reuse and messages as there), but runs the stages of the books that must
// be converted and that read nothing besides the job's settings and files
// (those convertcache.h can key) on up to `threads` threads.  What the
// stages take from the view model is taken first, on this thread; their
// messages reach the view model here, in book order, once all have run.
// `starting`, when set, is called with each book's index as its turn comes.
std::vector<BookResult> convertBooks(TexModel& model, const std::vector<BookRequest>& books,
                                     const std::filesystem::path& outdir, const std::filesystem::path& prjdir,
                                     unsigned threads, const std::function<void(std::size_t)>& starting = nullptr);

// The order in which convertBooks starts the stages of books of the given
// sizes (bytes): the largest first, equal ones in their order, so that the
// last to finish is not a large book started late.
std::vector<std::size_t> largestFirst(const std::vector<std::uintmax_t>& sizes);

// Runs the configuration's conversion script over `infpath` and gives the
// converted file's path ("-conv" before the extension, in `outdir`); the
// input path unchanged when no script applies.  ScriptRefusedError when the
// user does not allow the script; RunError or CalledProcessError when it
// cannot run or fails (then no "-conv" file is left).
std::filesystem::path runConversion(TexModel& model, const std::filesystem::path& infpath,
                                    const std::filesystem::path& outdir, bool noaction = false);

// The output name of a book file used for the `n`th time (from 0):
// "41MATabc.SFM" in "Default" gives "41MATabc-Default.SFM", then
// "41MATabc-Default1.SFM".
std::string outputName(const std::string& srcname, const std::string& cfgsuffix, int n);

// The name with its "-conv" mark folded into the configuration suffix.
std::string foldConvName(const std::string& name, const std::string& cfgsuffix);

// The book text as the job writes it for TeX: the attributes of every \w
// and \+w span dropped ("\w grace|lemma="x"\w*" becomes "\w grace\w*"),
// since the print never shows them and the macro package reads spans
// without them in one scan.  The attributes are what follows the span's
// first "|" after its last marker; a span with a backslash or a line end
// there, one without its end marker (or with another \w before it) and
// the spans of a \fig are left as they are.  Lines keep their numbers.
std::string dropWordAttributes(std::string_view usfm);

// The longest line a converted book keeps, in bytes: XeTeX reads its input
// a line at a time into a buffer of 200,000 bytes, and a book may be valid
// USFM on one line (a whole Psalter).
inline constexpr std::size_t MaxConvertedLine = 4000;

// `usfm` with every line longer than `limit` bytes broken where USFM lets a
// line end stand for the blank there: at the last blank before a marker
// ("\") within the limit, else at the last blank within it, else at the
// next blank.  A line with no blank stays whole.  Blanks are U+0020.
std::string breakLongLines(std::string usfm, std::size_t limit = MaxConvertedLine);

// The deepest nesting of character styles ("\+name ... \+name*") a book
// may hold: each level is a group of XeTeX's, which holds 255 of them and
// runs out of room to save sooner.
inline constexpr int MaxNestedStyles = 100;

// Why `usfm` cannot print for its nesting: the line (from 1) where nested
// character styles ("\+" markers) first go deeper than MaxNestedStyles
// without any other marker between them; no value when they never do.
std::optional<std::string> nestingProblem(std::string_view usfm);

// The most characters a paragraph may hold: the macro package sets a
// paragraph whole, and XeTeX's time to set one grows faster than its length
// (some 200,000 characters take about 20 s in two columns; twice as many
// take more than ten minutes), until its memory runs out.
inline constexpr std::size_t MaxParagraphChars = 200000;

// Why `usfm`, the text of book `book`, cannot print for a paragraph too
// long (more than `limit` characters from its marker to the next paragraph,
// chapter or table row): the book, where the paragraph begins and ends
// (chapter:verse, or the line from 1 before the first chapter) and its size;
// no value when every paragraph fits.
std::optional<std::string> paragraphProblem(std::string_view usfm, std::string_view book,
                                            std::size_t limit = MaxParagraphChars);

// The markers of the job's stylesheets that dropPlainWordMarkers needs to
// know: those that start a paragraph (and so close every character style)
// and those that start a note.
struct PlainWordMarkers {
  std::set<std::string> paragraphs, notes;
  // Leaves out of `paragraphs` the markers the package reads in its own
  // way (\id, \h, \toc1, \c, \rem, \periph, ...), which need not close what
  // is open.
  void dropOwnWayMarkers();
};

// The book text with the markers of \w and \+w spans left out where the
// macro package would set the span's text just as it stands (for a "w"
// style that changes nothing): "\w grace\w*" becomes "grace".  A span is
// left as it is when its text is empty, starts with a blank or "*", or holds
// a backslash, "|" or a line end; an unnested \w also when a character
// style or note may be open before it (its marker would close them): only
// a paragraph marker outside notes, then \v markers and other such spans,
// may stand before it.  The spans of a \fig are left.
std::string dropPlainWordMarkers(std::string_view usfm, const PlainWordMarkers& markers);

// The markers for dropPlainWordMarkers when the \w markers may be left out
// of the books written for TeX: the style "w" is a character style of verse
// text that ends with "w*" and has no key that gives it a look (font, size,
// bold, italic, small capitals, regular, superscript, raise, underline,
// colour); no user TeX or stylesheet additions are in use and the job is no
// diglot.  Otherwise none.
std::optional<PlainWordMarkers> plainWordMarkers(const TexModel& model);

// The markers the macro package reads as markup in the books of the model's
// job: every marker of its stylesheets (of the view model's styles, or of
// its sheets' files while the styles are not loaded) and those the package
// defines itself.  No value without a view model or without any marker.
std::shared_ptr<const std::set<std::string>> bookMarkers(const TexModel& model);

// The book as TeX is to read it: usfmBookEscape, keeping the given markers,
// the table cells and the picture credits of each language.
std::string escapeBook(std::string_view usfm, const std::set<std::string>& markers);

// Whether a script runs as a Python program: its name ends in ".py" or its
// first line is a "#!" line naming python or python3.
bool isPythonScript(const std::filesystem::path& script);

}  // namespace vellumix
