// Contents tables: reading the "main" table, its variants and their TeX.
#include "vellumix/job/toc.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <variant>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/texescape.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/unicode/ducet.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The test gets both index and code because most groups are index ranges while "heb" is a list of
// codes. The bybook flag is what createtocvariants hands to sortToC: book order when true, page
// order when false.
struct BookGroup {
  std::string_view name;
  std::function<bool(int index, const std::string& code)> has;
  bool bybook;
};

// The order here is the output order of the group tables. A code that bookIndex does not know
// arrives as -1 and fails all the index ranges, so only "heb" could still take it. "bible" spans
// exactly "ot", "dc" and "nt" together (2 to 87), and createtocvariants looks that table up by
// name, so its entry must stay.
const std::vector<BookGroup>& bkranges() {
  static const std::vector<BookGroup> groups = {
      {"ot", [](int i, const std::string&) { return i >= 2 && i <= 40; }, true},
      {"nt", [](int i, const std::string&) { return i >= 61 && i <= 87; }, true},
      {"dc", [](int i, const std::string&) { return i >= 41 && i <= 60; }, true},
      {"pre", [](int i, const std::string&) { return i == 0 || i == 1; }, false},
      {"post", [](int i, const std::string&) { return i >= 88; }, false},
      {"heb",
       [](int, const std::string& c) {
         const auto& heb = _hebOrder();
         return std::find(heb.begin(), heb.end(), c) != heb.end();
       },
       true},
      {"bible", [](int i, const std::string&) { return i >= 2 && i <= 87; }, true},
  };
  return groups;
}

// The place of a book code in the host's full book list, or -1.
int bookIndex(const std::string& code) {
  const int* at = _allbkmap().getptr(code);
  return at ? *at : -1;
}

// The value of a roman numeral in lower or upper case, or no value.
std::optional<int> romanValue(std::string_view s) {
  // The longest standard numeral below 4000, mmmdccclxxxviii, has 15 letters; the limit also keeps
  // the sum far from overflow.
  if (s.empty() || s.size() > 15) return std::nullopt;
  auto val = [](char c) {
    switch (c | 0x20) {
      case 'i': return 1;
      case 'v': return 5;
      case 'x': return 10;
      case 'l': return 50;
      case 'c': return 100;
      case 'd': return 500;
      case 'm': return 1000;
      default: return 0;
    }
  };
  int total = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int v = val(s[i]);
    if (!v) return std::nullopt;
    int next = i + 1 < s.size() ? val(s[i + 1]) : 0;
    // A letter before a larger one is subtracted: "xiv" gives 10 - 1 + 5 = 14. The form is not
    // checked, so "iix" is accepted too and gives 1 - 1 + 10 = 10.
    total += next > v ? -v : v;
  }
  return total > 0 ? std::optional(total) : std::nullopt;
}

// Page order: roman folios (0), then whole numbers (1), then the rest (2).
std::pair<int, long long> pageKey(const std::string& page) {
  // Pairs compare by class first and value second, so "iv" as {0, 4} precedes "3" as {1, 3}. All
  // other texts share {2, 0} and keep their order under the stable sort.
  if (auto n = markweft::parseInt(page)) return {1, *n};
  if (auto r = romanValue(markweft::strip(page))) return {0, *r};
  return {2, 0};
}

// A run of digits as comparable text: its ASCII digits without leading zeros,
// compared by length first.
struct Number {
  std::string digits;
  auto operator<=>(const Number& o) const {
    // With no leading zeros, a longer run is a larger number, so "9" precedes "10" without a
    // conversion that could overflow.
    if (auto c = digits.size() <=> o.digits.size(); c != 0) return c;
    return digits <=> o.digits;
  }
  // A hand-written <=> does not bring == with it, so it is declared separately.
  bool operator==(const Number&) const = default;
};
using NaturalKey = std::vector<std::variant<Number, std::string>>;

// Splits a title into alternating text and digit runs and keys them from last to first. "1 Samuel"
// becomes sort key of " Samuel", 1, sort key of "", so it stands beside "2 Samuel" rather than
// among titles that start with 1.
NaturalKey naturalKey(std::string_view text, const unicode::DUCET* collation) {
  // The empty text run at the start, and the one added after final digits, make each key begin and
  // end with text. Numbers then stand only at odd positions, and a number is never compared with
  // text.
  std::vector<std::pair<bool, std::string>> runs{{false, ""}};
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = markweft::nextCodePoint(text, i);
    int d = markweft::digitValue(c);
    bool digit = d >= 0;
    if (digit != runs.back().first) runs.emplace_back(digit, "");
    if (digit)
      runs.back().second += static_cast<char>('0' + d);
    else
      runs.back().second.append(text.substr(start, i - start));
  }
  if (runs.back().first) runs.emplace_back(false, "");
  NaturalKey key;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    if (it->first) {
      std::string d = it->second;
      // For a run of zeros the search gives npos, which min cuts to the length: "007" becomes "7"
      // and "000" becomes the empty string, the smallest number.
      d.erase(0, std::min(d.find_first_not_of('0'), d.size()));
      key.emplace_back(Number{d});
    } else {
      key.emplace_back(unicode::get_sortkey(it->second, 0, unicode::SHIFTTRIM, collation));
    }
  }
  return key;
}

// Makes new entries, not just new pointers, so that a later fillEmpties on the source does not
// show in the result.
TocTable copies(const TocTable& entries) {
  TocTable out;
  for (const auto& e : entries) out.push_back(std::make_shared<TocEntry>(*e));
  return out;
}

// Keys are built once per entry, not at each comparison. Only the keys are compared, so equal
// titles keep the order of the given table, and the result shares its entries.
TocTable sortByTitle(const TocTable& entries, int column, const unicode::DUCET* collation) {
  std::vector<std::pair<NaturalKey, TocEntryPtr>> keyed;
  for (const auto& e : entries) keyed.emplace_back(naturalKey(e->cells[column], collation), e);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  TocTable out;
  for (auto& [k, e] : keyed) out.push_back(e);
  return out;
}

}  // namespace

TOC::TOC(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  *this = fromText(markweft::decodeUtf8(markweft::readFileBytes(path.string()), markweft::DecodeErrorMode::Ignore));
}

TOC TOC::fromText(std::string_view text) {
  TOC toc;
  bool inmain = false;
  for (std::string_view line : markweft::textLines(text)) {
    if (!inmain) {
      // The closing brace in the pattern matters: a table for a side, such as "\defTOC{mainB}",
      // must not be taken for the main one.
      inmain = line.starts_with("\\defTOC{main}");
      continue;
    }
    if (line.starts_with("}")) break;
    if (!line.starts_with("\\doTOCline")) continue;
    std::vector<std::string> groups = braceGroups(line, 10);
    if (groups.size() < 5) continue;
    auto e = std::make_shared<TocEntry>();
    std::copy_n(groups.begin(), 5, e->cells.begin());
    // A book field "GENB" gives side "B"; a plain "GEN" adds none.
    if (e->book().size() > 3) {
      std::string side = e->book().substr(3);
      if (std::find(toc.sides.begin(), toc.sides.end(), side) == toc.sides.end()) toc.sides.push_back(side);
    }
    toc.tocentries.push_back(std::move(e));
  }
  std::sort(toc.sides.begin(), toc.sides.end());
  return toc;
}

TocTable& TOC::fillEmpties(TocTable& entries) {
  // A column with no text in any entry stays empty throughout; one filled cell is enough to make
  // the others tocEmptyCell. The entries themselves change, so every table sharing them sees it.
  for (std::size_t col = 0; col < 5; ++col) {
    bool used = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return !e->cells[col].empty(); });
    if (!used) continue;
    for (auto& e : entries)
      if (e->cells[col].empty()) e->cells[col] = tocEmptyCell;
  }
  return entries;
}

TocTable sortToC(const TocTable& entries, bool bybook) {
  TocTable out = entries;
  if (bybook) {
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return refSort(a->book()) < refSort(b->book()); });
  } else {
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return pageKey(a->page()) < pageKey(b->page()); });
  }
  return out;
}

// Fills cells in the entries of tocentries itself, so the object is changed by the call. Sides
// come first and the full set last.
TocTables TOC::createtocvariants(const unicode::DUCET* collation) {
  TocTables tables;
  std::vector<std::string> all = sides;
  // The empty side stands for all entries and adds nothing to the table names.
  all.emplace_back();
  for (const std::string& side : all) {
    TocTable mine;
    for (const auto& e : tocentries)
      if (side.empty() || (e->book().size() > 3 && e->book().substr(3) == side)) mine.push_back(e);
    fillEmpties(mine);
    tables.set("main" + side, sortToC(mine, false));
    for (const BookGroup& g : bkranges()) {
      TocTable members;
      for (const auto& e : mine) {
        std::string code = e->book().substr(0, 3);
        if (g.has(bookIndex(code), code)) members.push_back(e);
      }
      // Copied after this side's fill but before those of later rounds. A column unused on this
      // side thus stays empty here, even when the final round fills it in the shared entries.
      TocTable group = copies(members);
      fillEmpties(group);
      tables.set(std::string(g.name) + side, sortToC(group, g.bybook));
    }
    // "bible" is already in book order, so equal titles in the "bib" tables fall in book order,
    // while those in the "sort" tables fall in file order.
    const TocTable bible = tables.at("bible" + side);
    // Cell 0 is the book field, so columns 1 to 3 are the titles and give the letters a to c.
    for (int col = 1; col <= 3; ++col) {
      std::string letter(1, static_cast<char>('a' + col - 1));
      tables.set("sort" + letter + side, sortByTitle(mine, col, collation));
      tables.set("bib" + letter + side, sortByTitle(copies(bible), col, collation));
    }
  }
  return tables;
}

std::string generateTex(const TocTables& tables) {
  std::vector<std::string> lines;
  for (const auto& [name, entries] : tables) {
    lines.push_back("\\defTOC{" + name + "}{");
    for (const auto& e : entries) {
      std::string line = "\\doTOCline";
      for (const auto& c : e->cells) line += "{" + c + "}";
      lines.push_back(std::move(line));
    }
    lines.emplace_back("}");
  }
  return markweft::join(lines, "\n");
}

void rewriteToc(const fs::path& path, const unicode::DUCET* collation) {
  // The old file is read completely before it is replaced. If it is missing, the tables are still
  // written, with no entries.
  TOC toc(path);
  markweft::writeFileAtomically(path, generateTex(toc.createtocvariants(collation)));
}

namespace {

// A line's text after its marker as TeX takes it: blanks at the ends
// dropped, a run of blanks one blank.
std::string lineText(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r') {
      // A blank is only remembered here and written before the next other character, so leading
      // and trailing blanks never reach the result.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> tocBeforeFirstPass(std::string_view jobTex, const fs::path& printDir) {
  static constexpr std::string_view fileCmd = "\\lmoxfile{";
  std::vector<std::string> files;
  for (std::string_view line : markweft::textLines(jobTex))
    if (line.starts_with(fileCmd) && line.find('}') != std::string_view::npos)
      files.emplace_back(line.substr(fileCmd.size(), line.find('}') - fileCmd.size()));
  std::string out = "\\defTOC{main}{\n";
  bool printed = false;
  for (const std::string& name : files) {
    std::string text;
    try {
      text = markweft::readFileBytes((printDir / name).string());
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // Searched before the line loop, so that a file skipped below, such as "INT", still counts as
    // printing the table.
    printed = printed || text.find("\\ztoc") != std::string::npos;
    std::string book;
    std::array<std::optional<std::string>, 3> titles;
    bool chapters = false, periph = false;
    for (std::string_view line : markweft::textLines(text)) {
      if (line.starts_with("\\id ") && book.empty()) book = lineText(line.substr(4)).substr(0, 3);
      if (book == "INT") break;  // (its divisions are printed where the book list asks)
      chapters = chapters || line.starts_with("\\c ");
      periph = periph || line.starts_with("\\periph");
      // The character after the digit must be a blank or the line's end, so "\toc12" is not read
      // as "\toc1". A repeated marker replaces the earlier title.
      for (char n : {'1', '2', '3'})
        if (line.starts_with(std::string("\\toc") + n) &&
            (line.size() == 5 || line[5] == ' ' || line[5] == '\t' || line[5] == '\r')) {
          if (chapters || periph) return std::nullopt;
          std::string title = lineText(line.substr(5));
          if (title.find_first_of("\\{}%~#$&^_|") != std::string::npos || title.find("//") != std::string::npos)
            return std::nullopt;
          titles[static_cast<std::size_t>(n - '1')] = std::move(title);
        }
    }
    // A file without a title that has text gets no entry, and its peripheral divisions then do not
    // matter.
    if (book == "INT" || std::none_of(titles.begin(), titles.end(), [](const auto& t) { return t && !t->empty(); }))
      continue;
    // Catches a "\periph" that follows the \toc lines; the check in the loop sees only one that
    // precedes them.
    if (periph) return std::nullopt;
    out += "\\doTOCline{" + book + "}";
    for (const auto& t : titles) out += "{" + t.value_or("") + "}";
    out += "{0}\n";
  }
  // Decided after all files are read, since the one that prints the table may come after those it
  // lists.
  if (!printed) return std::nullopt;
  return out + "}\n";
}

}  // namespace vellumix
