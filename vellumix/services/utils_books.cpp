// Every table here derives from the one slot list below; the tables are built
// together, once, in tables(), and nothing changes them afterwards.
#include "vellumix/services/utils_books.h"

#include <limits>
#include <optional>

#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/services/errors.h"

namespace vellumix {

namespace {

// Slot n (from 1) holds the book whose host book number is n: "CODE|chapters".
// "ZZZ|0" fills numbers without a book; 999 marks peripheral books of any
// length.
constexpr std::string_view slotList =
    "GEN|50 EXO|40 LEV|27 NUM|36 DEU|34 JOS|24 JDG|21 RUT|4 1SA|31 2SA|24 1KI|22 2KI|25 1CH|29 "
    "2CH|36 EZR|10 NEH|13 EST|10 JOB|42 PSA|150 PRO|31 ECC|12 SNG|8 ISA|66 JER|52 LAM|5 EZK|48 "
    "DAN|12 HOS|14 JOL|3 AMO|9 OBA|1 JON|4 MIC|7 NAM|3 HAB|3 ZEP|3 HAG|2 ZEC|14 MAL|4 "
    "ZZZ|0 "
    "MAT|28 MRK|16 LUK|24 JHN|21 ACT|28 ROM|16 1CO|16 2CO|13 GAL|6 EPH|6 PHP|4 COL|4 1TH|5 2TH|3 "
    "1TI|6 2TI|4 TIT|3 PHM|1 HEB|13 JAS|5 1PE|5 2PE|3 1JN|5 2JN|1 3JN|1 JUD|1 REV|22 "
    "TOB|14 JDT|16 ESG|10 WIS|19 SIR|51 BAR|6 LJE|1 S3Y|1 SUS|1 BEL|1 1MA|16 2MA|15 3MA|7 4MA|18 "
    "1ES|9 2ES|16 MAN|1 PS2|1 "
    "ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 "
    "XXA|999 XXB|999 XXC|999 XXD|999 XXE|999 XXF|999 XXG|999 "
    "FRT|0 BAK|999 OTH|999 XXM|0 XXS|0 "
    "ZZZ|0 ZZZ|0 ZZZ|0 "
    "INT|999 CNC|999 GLO|999 TDX|999 NDX|999 DAG|14 "
    "ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 ZZZ|0 "
    "LAO|1";

// File-name codes of the books beyond the first 99 slots.
const std::pair<const char*, const char*> endBkCodes[] = {
    {"XXG", "100"}, {"FRT", "A0"}, {"BAK", "A1"}, {"OTH", "A2"}, {"INT", "A7"},
    {"CNC", "A8"},  {"GLO", "A9"}, {"TDX", "B0"}, {"NDX", "B1"}, {"DAG", "B2"},
    {"LAO", "C3"},  {"XXM", "101"}, {"XXS", "102"}};

// Listed by hand because slotList cannot tell these books apart: a count of "999" would miss FRT,
// XXM and XXS, which have "0".
constexpr std::string_view nonScriptureList =
    "FRT INT GLO TDX NDX CNC OTH BAK XXA XXB XXC XXD XXE XXF XXG XXM XXS";

// The index in this list becomes the sort position, so an inserted code shifts all books after it:
// DAG at 59 and LAO at 60 put MAT at 61.
constexpr std::string_view displayOrderList =
    "FRT INT "
    "GEN EXO LEV NUM DEU JOS JDG RUT 1SA 2SA 1KI 2KI 1CH 2CH EZR NEH EST JOB PSA PRO ECC SNG ISA "
    "JER LAM EZK DAN HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL "
    "TOB JDT ESG WIS SIR BAR LJE S3Y SUS BEL 1MA 2MA 3MA 4MA 1ES 2ES MAN PS2 DAG LAO "
    "MAT MRK LUK JHN ACT ROM 1CO 2CO GAL EPH PHP COL 1TH 2TH 1TI 2TI TIT PHM HEB JAS 1PE 2PE 1JN "
    "2JN 3JN JUD REV "
    "XXA XXB XXC XXD XXE XXF XXG XXS XXM GLO TDX NDX CNC OTH BAK";

constexpr std::string_view hebOrderList =
    "GEN EXO LEV NUM DEU JOS JDG 1SA 2SA 1KI 2KI ISA JER EZK HOS JOL AMO OBA JON MIC NAM HAB ZEP "
    "HAG ZEC MAL PSA PRO JOB SNG RUT LAM ECC EST DAN EZR NEH 1CH 2CH";

struct Category {
  const char* name;
  const char* members;
  CategoryColors colors;
};
// Together the groups hold each code of displayOrderList once, 103 in all. A book added to that
// list needs a place here too, or bookCategory answers "Default" for it.
const Category categories[] = {
    {"Pentateuch", "GEN EXO LEV NUM DEU", {"#E3F2FD", "#BBDEFB", "#000000"}},
    {"OT_Historical", "JOS JDG RUT 1SA 2SA 1KI 2KI 1CH 2CH EZR NEH EST", {"#E8F5E9", "#C8E6C9", "#000000"}},
    {"Wisdom", "JOB PSA PRO ECC SNG", {"#FFFDE7", "#FFF9C4", "#000000"}},
    {"Major_Prophets", "ISA JER LAM EZK DAN", {"#FFEBEE", "#FFCDD2", "#000000"}},
    {"Minor_Prophets", "HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL", {"#F3E5F5", "#E1BEE7", "#000000"}},
    {"Gospels", "MAT MRK LUK JHN", {"#FFF8E1", "#FFECB3", "#000000"}},
    {"Acts", "ACT", {"#E0F7FA", "#B2EBF2", "#000000"}},
    {"Pauline_Epistles", "ROM 1CO 2CO GAL EPH PHP COL 1TH 2TH 1TI 2TI TIT PHM", {"#FCE4EC", "#F8BBD0", "#000000"}},
    {"General_Epistles", "HEB JAS 1PE 2PE 1JN 2JN 3JN JUD", {"#EDE7F6", "#D1C4E9", "#000000"}},
    {"Apocalyptic", "REV", {"#F5F5F5", "#E0E0E0", "#000000"}},
    {"Deuterocanon", "TOB JDT ESG WIS SIR BAR LJE S3Y SUS BEL 1MA 2MA 3MA 4MA 1ES 2ES MAN PS2 DAG LAO",
     {"#FBE9E7", "#FFCCBC", "#000000"}},
    {"Extra_Material", "FRT INT XXA XXB XXC XXD XXE XXF XXG BAK OTH CNC GLO TDX NDX",
     {"#FAFAFA", "#F0F0F0", "#000000"}},
    {"Unique_Extras", "XXM XXS", {"#E0F2F1", "#B2DFDB", "#000000"}},
};
const CategoryColors defaultColors{"#FAFAFA", "#EAEAEA", "#000000"};

// One construction fills all tables in the order they depend on each other: slots first, then the
// file-name codes, then the numbers computed from those codes.
struct Tables {
  std::vector<std::string> allbooks;
  BookMap<int> books;
  BookMap<std::string> chaps;
  std::vector<std::string> oneChbooks;
  BookMap<std::string> bookcodes;
  BookMap<int> booknumbers;
  std::vector<std::string> nonScriptureBooks;
  std::vector<std::string> allbooksShown;
  BookMap<int> allbkmap;
  std::vector<std::string> hebOrder;
  BookMap<std::vector<std::string>> bookCategories;
  BookMap<std::string> bookToCategory;
  BookMap<CategoryColors> categoryColors;

  Tables() {
    int slot = 0;  // 0-based
    // Fillers advance the slot as well, which keeps later books on their numbers: MAT is slot 41
    // because a ZZZ follows MAL.
    for (const std::string& entry : markweft::split(slotList)) {
      std::size_t bar = entry.find('|');
      std::string code = entry.substr(0, bar);
      std::string count = entry.substr(bar + 1);
      allbooks.push_back(code);
      // A count of "0" keeps a code out of books but not out of chaps, so bookSlotNumber treats
      // FRT as unknown.
      if (count != "0") books.set(code, slot);
      chaps.set(code, count);
      if (count == "1") oneChbooks.push_back(code);
      // Two digits reach only to 99. Index 40 gives '4' and '1', so MAT gets "41"; index 99 (XXG)
      // would need 10 in the tens place and takes its code from endBkCodes instead.
      if (slot < 99 && count != "0") {
        char num[3] = {static_cast<char>('0' + (slot + 1) / 10), static_cast<char>('0' + (slot + 1) % 10), 0};
        bookcodes.set(code, num);
      }
      ++slot;
    }
    for (auto& [code, fc] : endBkCodes) bookcodes.set(code, fc);
    // Must follow both steps that fill bookcodes. booknum must not call tables(), directly or
    // through an accessor, because the static object is still under construction here.
    for (auto& [code, fc] : bookcodes) booknumbers.set(code, booknum(fc));
    nonScriptureBooks = markweft::split(nonScriptureList);
    allbooksShown = markweft::split(displayOrderList);
    for (std::size_t i = 0; i < allbooksShown.size(); ++i) allbkmap.set(allbooksShown[i], static_cast<int>(i));
    hebOrder = markweft::split(hebOrderList);
    for (const Category& c : categories) {
      auto members = markweft::split(c.members);
      // Has to run before the next line moves members away.
      for (auto& m : members) bookToCategory.set(m, c.name);
      bookCategories.set(c.name, std::move(members));
      categoryColors.set(c.name, c.colors);
    }
    // bookCategory returns this name for an ungrouped code, so its result can always be looked up
    // here. bookCategories has no such entry, hence 14 colour sets for 13 groups.
    categoryColors.set("Default", defaultColors);
  }
};

const Tables& tables() {
  // Built by whichever accessor is called first; threads that arrive meanwhile wait for it. If the
  // constructor throws, the next call tries again.
  static const Tables t;
  return t;
}

}  // namespace

const std::vector<std::string>& allbooks() { return tables().allbooks; }
const BookMap<int>& books() { return tables().books; }
const BookMap<std::string>& chaps() { return tables().chaps; }
const std::vector<std::string>& oneChbooks() { return tables().oneChbooks; }
const BookMap<std::string>& bookcodes() { return tables().bookcodes; }
const BookMap<int>& booknumbers() { return tables().booknumbers; }
const std::vector<std::string>& nonScriptureBooks() { return tables().nonScriptureBooks; }
const std::vector<std::string>& _allbooks() { return tables().allbooksShown; }
const BookMap<int>& _allbkmap() { return tables().allbkmap; }
const std::vector<std::string>& _hebOrder() { return tables().hebOrder; }
const BookMap<std::vector<std::string>>& _bookCategories() { return tables().bookCategories; }
const BookMap<std::string>& _bookToCategory() { return tables().bookToCategory; }
const BookMap<CategoryColors>& _categoryColors() { return tables().categoryColors; }

int allbkPosition(std::string_view code) {
  const auto& m = _allbkmap();
  const int* pos = m.getptr(code);
  // The map's size is one past its last position, so an unlisted code sorts behind all listed
  // ones. Codes match by exact text: "gen" gives 103, "GEN" gives 2.
  return pos ? *pos : static_cast<int>(m.size());
}

std::string bookCategory(std::string_view code) {
  const std::string* cat = _bookToCategory().getptr(code);
  return cat ? *cat : "Default";
}

int booknum(std::string_view code) {
  if (code.empty()) return 0;
  std::optional<long long> n;
  // The letter supplies the base and the rest is added to it: "A7" is 100 + 10 + 7 = 117, "C3" is
  // 100 + 30 + 3 = 133. Other leading letters fall to the decimal branch, where "XY" yields no
  // number.
  if (code[0] == 'A' || code[0] == 'B' || code[0] == 'C') {
    n = markweft::parseInt(code.substr(1));
    if (n) *n += 100 + 10 * (code[0] - 'A' + 1);
  } else {
    n = markweft::parseInt(code);
  }
  // The value stays a long long up to here, so one outside the range of int is rejected and not
  // altered by the cast.
  if (!n || *n > std::numeric_limits<int>::max() || *n < std::numeric_limits<int>::min())
    throw InvalidValueError("invalid book file code: '" + std::string(code) + "'");
  return static_cast<int>(*n);
}

namespace {

// A reference text: optional three-character book code (a digit and two
// non-digits, or three non-digits), optional glot letter, blanks, chapter,
// "." or ":", verse, the shortest run of non-blanks, then blanks and the rest.
const markweft::Regex& fullRef() {
  // Groups 1 to 6 are code, glot letter, chapter, verse, extra and rest. Each may be missing, so
  // "GEN", "GEN intro" and even "" match. The dot does not match a newline, so a rest that spans
  // two lines fails the whole pattern.
  static const markweft::Regex re(R"(^(\d\D\D|\D{3})?([A-Z])?\s*(\d*)[.:]?(\d*)(\S*?)(\s+.*)?$)");
  return re;
}
// A label without numbers: code, glot letter, one word and the rest.
const markweft::Regex& labelRef() {
  static const markweft::Regex re(R"(^(\d\D\D|\D{3})?([A-Z])?\s*(\S+)(\s+.*)?$)");
  return re;
}

int bookSlotNumber(const std::string& code) {
  const int* slot = books().getptr(code);
  // The 100 for an unknown code is also XXG's own slot. It sorts after REV (67) but before BAK
  // (102), DAG (114) and LAO (125).
  return slot ? *slot + 1 : 100;
}

// Chapter and verse digits (of any script); empty text is 0, a number too
// large for the key sorts last.
int keyNumber(const std::string& digits) {
  // A reference without a verse thus precedes the verses of its chapter: "ROM 3" comes before "ROM
  // 3:1".
  if (digits.empty()) return 0;
  auto n = markweft::parseInt(digits);
  if (!n || *n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(*n);
}

}  // namespace

RefKey refKey(std::string_view r, std::string_view info) {
  // The extra is placed behind info, so the caller's tie-break outranks it. "JHN 3:16-18 extra
  // text" gives 44, 3, 16, no glot letter, info, "-18" and " extra text".
  if (auto m = fullRef().match(r))
    return {bookSlotNumber(m->group(1)), keyNumber(m->group(3)), keyNumber(m->group(4)),
            m->group(2), std::string(info), m->group(5), m->group(6)};
  if (auto m = labelRef().match(r))
    return {bookSlotNumber(m->group(1)), 0, 0, m->group(2), std::string(info), m->group(3), m->group(4)};
  // The whole text goes into the glot letter's field, so texts that could not be parsed still
  // differ and have an order among themselves.
  return {100, 0, 0, std::string(r), std::string(info), "", ""};
}

RefKey refSort(std::string_view r, std::string_view info) {
  RefKey k = refKey(r, info);
  // Plain "GEN" has an empty extra and keeps slot 1, while "GEN intro" moves from 1 to 100.
  if (std::get<1>(k) == 0 && std::get<2>(k) == 0 && !std::get<5>(k).empty()) std::get<0>(k) = 100;
  return k;
}

std::string dediglotref(std::string_view r) {
  // The text must open with a code and one more capital: "1COL 2:1" keeps "1CO" and loses the L.
  // "MAT 5:3" does not match and comes back unchanged.
  static const markweft::Regex re(R"(^([0-9A-Z][A-Z]{2})[A-Z])");
  return re.sub(r, R"(\1)", 1);
}

}  // namespace vellumix
