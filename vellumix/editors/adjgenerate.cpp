/*
 * Builds Adjust Lists by measuring the same print at three loosenesses and comparing how many
 * lines each paragraph takes. The host supplies the prints, the lists and the answer about
 * existing ones, while the code here parses the paragraph records, merges the three passes by
 * reference and paragraph number, and turns the counts into stretch signs. The user's choice and
 * all three measurements come before the first change to a list, so a cancelled or failed run
 * leaves the lists alone.
 */
#include "vellumix/editors/adjgenerate.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <tuple>

#include "vellumix/editors/adjlist.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

// The texts between "{" and the next "}", in order.
std::vector<std::string_view> shortestGroups(std::string_view line) {
  // Groups do not nest: "{a{b}c}" gives "a{b". An opening brace without a closing one ends the
  // search.
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = line.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = line.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.push_back(line.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return out;
}

// The whole text must be one int after trimming: " +3 " gives 3, while "3x", an empty text and an
// overflowing number give nothing. The plus sign is removed by hand because from_chars does not
// accept it.
std::optional<int> wholeNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

}  // namespace

// Called once per pass with the same recs. Pass 0 fills before, 1 fills at and any other fills
// after, so a paragraph's three counts meet in one record if its key is the same in each print.
void readParlens(std::string_view parlocs, int pass, ParLenRecords& recs) {
  // A paragraph is keyed by the verse it starts in, as the print reads its
  // stretch back: the reference of its start record, not the one its length
  // record carries (where it ends).  The short end record carries both.
  auto bookOf = [](std::string_view r) { return r.substr(0, r.find(' ')); };
  auto add = [&](std::string_view startRef, std::string_view endRef, std::string_view number,
                 std::string_view length, std::string_view marker) {
    std::optional<int> num = wholeNumber(number), lines = wholeNumber(length);
    if (!num || !lines) return false;
    std::string ref(endRef);
    // The start reference replaces the end one within the same book, unless the end reference
    // contains "k.". A paragraph from "MAT 1.3" to "MAT 1.5" is thus keyed "MAT 1.3".
    if (!startRef.empty() && ref.find("k.") == std::string::npos && bookOf(startRef) == bookOf(ref))
      ref = std::string(startRef);
    ParLengths& rec = recs[{ref, *num}];
    (pass == 0 ? rec.before : pass == 1 ? rec.at : rec.after) = *lines;
    rec.marker = std::string(marker);
    return true;
  };
  std::string startRef;
  std::size_t start = 0;
  while (start < parlocs.size()) {
    std::size_t end = parlocs.find('\n', start);
    std::string_view line = parlocs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? parlocs.size() : end + 1;
    if (line.starts_with("\\@parstart")) {
      std::vector<std::string_view> g = shortestGroups(line);
      // A start record with too few groups clears the reference, so the next length record falls
      // back on its own instead of taking an older paragraph's start.
      startRef = g.size() >= 6 ? std::string(g[0]) : std::string();
      continue;
    }
    if (line.starts_with("\\@pe{")) {
      // {end x}{y}{ref}{number}{lines}{marker}{end ref, empty when the same}
      std::vector<std::string_view> g = shortestGroups(line);
      if (g.size() < 6) continue;
      std::string_view endRef = g.size() > 6 && !g[6].empty() ? g[6] : g[2];
      add(g[2], endRef, g[3], g[4], g[5]);
      continue;
    }
    if (!line.starts_with("\\@parlen")) continue;
    std::vector<std::string_view> g = shortestGroups(line);
    if (g.size() < 4) continue;
    // A start reference serves one length record; it is kept if that record's numbers could not be
    // read.
    if (add(startRef, g[0], g[1], g[2], g[3])) startRef.clear();
  }
}

// A minus means that the tighter print saves lines, a plus that the looser one adds some. Counts
// 4, 5, 6 give "+-0"; 4, 5, 5 give "-0"; 5, 5, 5 give "0". A before count of 0 means nothing was
// measured and earns no minus.
std::string stretchSign(int b, int v, int a) {
  std::string sign;
  if (b > 0 && b < v) sign = "-";
  if (v < a) sign = "+" + sign;
  return sign + "0";
}

std::vector<GeneratedRow> generatedRows(const ParLenRecords& recs, std::string_view book) {
  std::vector<std::pair<RefKey, const ParLenRecords::value_type*>> order;
  // The pointers refer into recs, which must stay unchanged while the rows are built. Books are
  // matched by their first three characters.
  for (const auto& r : recs)
    if (std::string_view(r.first.first).substr(0, 3) == book.substr(0, 3)) order.emplace_back(refSort(r.first.first), &r);
  std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<GeneratedRow> out;
  for (const auto& [sortkey, rec] : order) {
    const auto& [key, len] = *rec;
    RefKey k = refKey(key.first);
    const auto& [slot, chap, verse, glot, info, extra, rest] = k;
    GeneratedRow row;
    row.book = key.first.substr(0, 3) + glot;
    if (slot >= 100 || (chap == 0 && verse == 0)) {
      row.cv = extra + rest;
      // Titles before chapter 1 come as "<book> 0.0": an empty reference
      // would make a line the list cannot read back, so the key stays.
      if (row.cv.empty()) {
        // The min keeps substr in range when the key has no space, as find then returns npos. "GEN
        // 0.0" leaves "0.0".
        std::string_view after = std::string_view(key.first).substr(std::min(key.first.size(), key.first.find(' ')));
        while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
        row.cv = std::string(after);
      }
    } else
      row.cv = std::to_string(chap) + "." + std::to_string(verse) + extra;
    row.para = key.second;
    row.stretch = stretchSign(len.before, len.at, len.after);
    row.marker = len.marker;
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> shownListNames(const std::vector<std::string>& names) {
  // Up to 13 names are shown in full. With 14, the first six, the dots and the last six make 13
  // lines and hide two names.
  if (names.size() <= 13) return names;
  std::vector<std::string> out(names.begin(), names.begin() + 6);
  out.emplace_back("...");
  out.insert(out.end(), names.end() - 6, names.end());
  return out;
}

std::string existingListsText() { return _("One or more Adjust List(s) already exist!"); }

std::string existingListsQuestion(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : shownListNames(names)) out += n + "\n";
  out += "\n" + _("Do you want to OVERWRITE the existing list(s)?");
  out += "\n   " + _("Yes - Wipe out existing list(s) and start again");
  out += "\n   " + _("No - Keep existing list(s) and merge new [safe option]");
  out += "\n   " + _("Cancel - leave Adjust List(s) as they are [do nothing]");
  return out;
}

GenerationEnd generateAdjLists(const std::vector<std::string>& books, AdjGenerationHost& host) {
  std::vector<std::string> existing;
  for (const std::string& bk : books) {
    std::optional<fs::path> file = host.adjListFile(bk);
    std::error_code ec;
    // An empty file does not count as an existing list, so it raises no question.
    if (file && fs::is_regular_file(*file, ec) && fs::file_size(*file, ec) > 0 && !ec)
      existing.push_back(file->filename().string());
  }
  bool wipe = false;
  if (!existing.empty()) {
    OverwriteChoice c = host.askOverwrite(existingListsText(), existingListsQuestion(existing));
    if (c == OverwriteChoice::Cancel) return GenerationEnd::Cancelled;
    wipe = c == OverwriteChoice::Wipe;
  }
  if (books.empty()) return GenerationEnd::NoBooks;

  ParLenRecords recs;
  // The index into this array is the pass number that readParlens expects, so the order must stay
  // tighter, normal, looser.
  const int loosenesses[3] = {-1, 0, 1};
  for (int pass = 0; pass < 3; ++pass) {
    MeasureResult r = host.measure(loosenesses[pass]);
    if (!r.ok) {
      // Counts left at 0 would be written as if measured: nothing changes.
      host.error(_("The Adjust Lists were not generated"),
                 f_("The print at looseness {l} failed: {why}",
                    {{"l", pass == 2 ? std::string("+1") : std::to_string(loosenesses[pass])}, {"why", r.problem}}) +
                     "\n" + _("The existing lists are as they were."));
      return GenerationEnd::Failed;
    }
    readParlens(r.parlocs, pass, recs);
  }

  for (const std::string& bk : books) {
    AdjList* list = host.adjList(bk);
    // A book for which the host has no list is passed over, and the others are still generated.
    if (!list) continue;
    std::optional<fs::path> file = host.adjListFile(bk);
    if (file) {
      std::error_code ec;
      fs::create_directories(file->parent_path(), ec);
    }
    if (wipe) list->clear();
    // Without a wipe the rows are merged into the entries already there, and force is off; after a
    // wipe it is on.
    for (const GeneratedRow& row : generatedRows(recs, bk))
      list->setval(row.book, row.cv, row.para, row.stretch, row.marker, {.force = wipe});
    if (!list->adjfile && file) list->adjfile = file;
    // Rows were appended or merged by setval, so the order is settled once at the end. The list is
    // then marked as changed; nothing is saved here.
    list->sort();
    list->changed = true;
  }
  return GenerationEnd::Generated;
}

}  // namespace vellumix
