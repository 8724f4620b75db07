// The job's contents table ("<job stem>.toc") and the further tables made
// from it between XeTeX passes.
//
// The macro package writes one table named "main":
//   \defTOC{main}{
//   \doTOCline{<book>[<side>]}{<title a>}{<title b>}{<title c>}{<page>}
//   }
// and reads back whichever table the publication prints.  `TOC` reads the
// "main" table and `createtocvariants` makes, per side code found (the book
// field after its first three characters) and last for all entries, 14
// tables: main, the book groups ot nt dc pre post heb bible, and the
// alphabetic tables sorta biba sortb bibb sortc bibc.  `generateTex` writes
// them all back in the same form.
//
// Entries are shared between tables on purpose: a side's "main" and "sort"
// tables hold the very entries that the all-entries "main" table fills last,
// while group and "bib" tables hold copies (see createtocvariants).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/orderedmap.h"

namespace vellumix {

namespace unicode {
class DUCET;
}

// One contents entry: book field, three titles, page field.
struct TocEntry {
  std::array<std::string, 5> cells;
  const std::string& book() const { return cells[0]; }
  const std::string& page() const { return cells[4]; }
};
using TocEntryPtr = std::shared_ptr<TocEntry>;
using TocTable = std::vector<TocEntryPtr>;
using TocTables = markweft::OrderedMap<std::string, TocTable>;

// What an empty cell of a used column becomes.
inline constexpr std::string_view tocEmptyCell = "\\kern-3pt";

class TOC {
 public:
  // Reads a contents file (UTF-8, undecodable bytes dropped); a missing
  // file gives no entries.
  explicit TOC(const std::filesystem::path& path);
  // Reads the text of a contents file.
  static TOC fromText(std::string_view text);

  TocTable tocentries;             // the "main" table in file order
  std::vector<std::string> sides;  // side codes found, sorted

  // The tables by name, in output order.  `collation` orders the
  // alphabetic tables (null: the default collation).
  TocTables createtocvariants(const unicode::DUCET* collation = nullptr);
  // Fills the empty cells of the used columns of `entries` in place; gives
  // `entries`.
  static TocTable& fillEmpties(TocTable& entries);

 private:
  TOC() = default;
};

// The entries sorted in book order (`bybook`) or page order, stable.  Page
// order puts whole-number pages by their value, after roman folios (i, ii,
// ... by value); any other page text ("", "\kern-3pt") goes last.
TocTable sortToC(const TocTable& entries, bool bybook);

// The TeX text of the tables, without a final line break.
std::string generateTex(const TocTables& tables);

// Rewrites the contents file at `path` with all its tables (UTF-8).
void rewriteToc(const std::filesystem::path& path, const unicode::DUCET* collation = nullptr);

// The "main" table that a pass of the job file `jobTex` (in the print
// folder `printDir`) writes, but with every page "0": an entry for each book
// file the job reads ("\lmoxfile{...}" lines, in order) that has \toc
// lines, its book code and titles.  Written before a first pass, it lets
// that pass print a table of as many lines and as wide as the next one
// prints (a page number stands in a box of its own width), so that the
// pages after it do not move once the numbers are known.  No value when no
// file of the job prints a contents table ("\ztoc"), a file cannot be read
// or an entry is not plain text (a title with a TeX or USFM special
// character, \toc lines after the first chapter, in peripheral divisions):
// the first pass writes the table itself then.
std::optional<std::string> tocBeforeFirstPass(std::string_view jobTex, const std::filesystem::path& printDir);

}  // namespace vellumix
