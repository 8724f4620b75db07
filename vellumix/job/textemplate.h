// The job's TeX file ("<job stem>.tex"), made from the TeX template
// "template.tex" in the program's data folder and the job's settings
// (`asTex`), with the pieces it is built from: the lines that read a book's
// files, the section introductions put before books, the peripheral
// divisions of the front matter and introduction books, the cleaned copies
// of PDF files to include and the marginal-verse style.
//
// Template lines are copied with their trailing white space removed and
// their fields filled (fillin.h); seven directive lines are replaced by
// generated lines:
//   "%\lmoxfile"          the book list
//   "%\extrafont"         the fallback-font definitions (copied as a comment
//                         when no fallback font is set)
//   "%\horiznotespacing"  the skip between notes of a paragraph
//   "%\optimizepoetry"    poetry balancing hooks per book
//   "%\snippets"          table spans, snippets, writing-system TeX,
//                         copyright texts, expert options
//   "%\defzvar"           the publication variables
//   "%\diglot "           the rest of the line once per secondary column
//
// The functions act on the model they are given (and its view model), on
// the thread that prepares the job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/orderedmap.h"

namespace vellumix {

class TexModel;
class ChangeRules;

struct AsTexOptions {
  // The template: a name in the program's data folder, or a path.
  std::filesystem::path templateName = "template.tex";
  // The folder that holds the prepared book files.
  std::string filedir = ".";
  // The job stem.
  std::string jobname = "Unknown";
  // Put into each book file name before its first ".".
  std::string extra{};
  // A diglot or polyglot job: the secondary sides are `model.diglots`.
  bool diglots = false;
};

// The job file's text.  The books are the lists `project/bookids` (codes)
// and `project/books` (converted file names in the same order; an empty
// name is a book whose conversion gave no file); a side of a diglot job
// holds its own `project/books`.  A missing template stops the job (MissingFileError);
// a field that names no key, or single braces that form no field, stop it
// with the fill's failure (FillInError).
std::string asTex(TexModel& model, const AsTexOptions& opts = {});

// The TeX lines that read one book's files: `form` with "{}" standing for
// the file name, `before` the lines that go before each side's file.
// Without an index (an introduction) only the primary line; with one, no
// lines when the job has no file at that index.
std::vector<std::string> _dolmoxfile(const TexModel& model, const std::string& name, bool diglots,
                                     std::string_view form, const std::vector<std::string>& before,
                                     std::optional<std::size_t> index);

// The ids of the section introductions to put before the book `bk`, each
// recorded in `model.inserts` so that it goes in once.
std::vector<std::string> _getinsertname(TexModel& model, const std::string& bk);

// The text of a peripheral division of the front matter or introduction
// book, or "\rem zgetperiph|<id>\*" when there is none.  The divisions are
// read once per model (`model.frontperiphs`).
std::string _doperiph(TexModel& model, const std::string& id);

// The peripheral divisions of one book's text (USFM) into `divs`, by id:
// a line that begins with "\periph" opens one (its id given after "|",
// as id="<id>" or a bare word, else the id of its title); the lines after
// it belong to it until a line that holds "\periph" elsewhere.  `rules`
// (none: no change) are applied to each line first for the book `bk`.
void readPeriphDivisions(std::string_view text, const std::string& bk, const ChangeRules* rules,
                         markweft::OrderedMap<std::string, std::string>& divs);

// Cleaned copies of the PDF files to include: the key `key` becomes the
// "\includepdf{path}" lines of the files (a fixed copy in `folder` where the
// cleaner had to fix the file, the file itself otherwise).  A file that
// does not exist is reported through the view model and left out.
void prep_pdfs(TexModel& model, const std::vector<std::filesystem::path>& files, std::string_view key,
               const std::filesystem::path& folder);

// The name of a file's cleaned copy: its full path with every separator and
// drive colon turned into "_".
std::string cleanedCopyName(const std::filesystem::path& file);

// With marginal verses on, gives the style of "v" the marginal position and
// saves the styles, unless the run was given -D settings (the job file's
// \MarginalVerses line gives the job the position then).
void updateStyles(TexModel& model);

// `text` with every "\zimagecopyrights" followed directly by two or three
// letters written in lower case, as the picture credit macros are named.
std::string lowerImageCopyrightCalls(std::string_view text);

}  // namespace vellumix
