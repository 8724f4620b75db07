// The library's book table and the reference environment.  Every table is
// derived once, on first use, from the one master list below; the
// application's own book tables follow a near copy of that list with their
// own numbering, so nothing here may be shared with them.
#include <charconv>

#include "markweft/errors.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/xmlutils.h"

namespace markweft {

namespace {

// Positions in this list matter: bookcodes() numbers entries by their place, so the ZZZ
// placeholders hold gaps open and an entry inserted in the middle would renumber those after it.
// Each entry is a code, a bar and a chapter count. The blocks add up to 124 entries, 22 of them
// placeholders.
std::vector<std::string> makeBookslist() {
  std::vector<std::string> out;
  auto add = [&](std::initializer_list<const char*> entries) {
    for (const char* e : entries) out.emplace_back(e);
  };
  auto placeholders = [&](int n) {
    for (int i = 0; i < n; ++i) out.emplace_back("ZZZ|0");
  };
  add({"GEN|50", "EXO|40", "LEV|27", "NUM|36", "DEU|34", "JOS|24", "JDG|21", "RUT|4",  "1SA|31", "2SA|24",
       "1KI|22", "2KI|25", "1CH|29", "2CH|36", "EZR|10", "NEH|13", "EST|10", "JOB|42", "PSA|150", "PRO|31",
       "ECC|12", "SNG|8",  "ISA|66", "JER|52", "LAM|5",  "EZK|48", "DAN|12", "HOS|14", "JOL|3",  "AMO|9",
       "OBA|1",  "JON|4",  "MIC|7",  "NAM|3",  "HAB|3",  "ZEP|3",  "HAG|2",  "ZEC|14", "MAL|4"});
  // One gap after the 39 entries above puts MAT at position 41 instead of 40.
  placeholders(1);
  add({"MAT|28", "MRK|16", "LUK|24", "JHN|21", "ACT|28", "ROM|16", "1CO|16", "2CO|13", "GAL|6",
       "EPH|6",  "PHP|4",  "COL|4",  "1TH|5",  "2TH|3",  "1TI|6",  "2TI|4",  "TIT|3",  "PHM|1",
       "HEB|13", "JAS|5",  "1PE|5",  "2PE|3",  "1JN|5",  "2JN|1",  "3JN|1",  "JUD|1",  "REV|22"});
  add({"TOB|14", "JDT|16", "ESG|10", "WIS|19", "SIR|51", "BAR|6", "LJE|1", "S3Y|1", "SUS|1", "BEL|1",
       "1MA|16", "2MA|15", "3MA|7",  "4MA|18", "1ES|9",  "2ES|16", "MAN|1", "PS2|1"});
  // PS2 stands at position 85, so eight gaps put XXA at 94.
  placeholders(8);
  // A count of 0, as for FRT and XXS here, keeps a code out of books() and out of the positional
  // numbers, while allbooks() and chaps() still hold it.
  add({"XXA|999", "XXB|999", "XXC|999", "XXD|999", "XXE|999", "XXF|999", "XXG|999", "FRT|0", "BAK|999",
       "OTH|999", "XXS|0"});
  placeholders(3);
  add({"INT|999", "CNC|999", "GLO|999", "TDX|999", "NDX|999", "DAG|14"});
  placeholders(10);
  add({"LAO|1"});
  return out;
}

struct Entry {
  std::string code;
  int count;
};

// Splits each master entry at its bar once; the tables below loop over the result instead of
// parsing the text again.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> out;
    for (const auto& e : _bookslist()) {
      auto bar = e.find('|');
      int n = 0;
      // from_chars reports failure by its result and does not throw; n starts at 0, so an
      // unreadable count would make the entry look like one without chapters.
      std::from_chars(e.data() + bar + 1, e.data() + e.size(), n);
      out.push_back({e.substr(0, bar), n});
    }
    return out;
  }();
  return table;
}

// Tests the code and not the count, because FRT and XXS also have count 0 but are real entries.
bool isPlaceholder(const Entry& e) { return e.code == "ZZZ"; }

std::string twoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

const std::vector<std::string>& _bookslist() {
  static const std::vector<std::string> list = makeBookslist();
  return list;
}

// Leaving out the placeholders closes the gaps: MAT has index 39 here but position 41 in the
// master list. _allbooks() cuts its slices by these closed-up indexes.
const std::vector<std::string>& allbooks() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const auto& e : entries())
      if (!isPlaceholder(e)) out.push_back(e.code);
    return out;
  }();
  return list;
}

// Gives the sort index used by bookIndex(). The counter moves only when an entry is stored, so the
// indexes run without holes from GEN 0 to LAO 99.
const std::map<std::string, int, std::less<>>& books() {
  static const std::map<std::string, int, std::less<>> table = [] {
    std::map<std::string, int, std::less<>> out;
    int i = 0;
    for (const auto& e : entries())
      if (e.count != 0) out[e.code] = i++;
    return out;
  }();
  return table;
}

const std::map<std::string, int, std::less<>>& chaps() {
  static const std::map<std::string, int, std::less<>> table = [] {
    std::map<std::string, int, std::less<>> out;
    // No filter here: FRT and XXS are present with 0, and the repeated ZZZ entries fall together
    // into one key, also with 0.
    for (const auto& e : entries()) out[e.code] = e.count;
    return out;
  }();
  return table;
}

const std::set<std::string, std::less<>>& oneChbooks() {
  static const std::set<std::string, std::less<>> table = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& e : entries())
      if (e.count == 1) out.insert(e.code);
    return out;
  }();
  return table;
}

const std::map<std::string, std::string, std::less<>>& bookcodes() {
  static const std::map<std::string, std::string, std::less<>> table = [] {
    std::map<std::string, std::string, std::less<>> out;
    // Entries at positions 1 to 99 take their position as number; the
    // peripheral books have fixed numbers.
    const auto& es = entries();
    // The limit of 99 keeps the numbers at two digits. XXF, at index 98, gets "99"; XXG would be
    // next and takes "100" from the fixed table instead.
    for (std::size_t i = 0; i < es.size() && i < 99; ++i)
      if (es[i].count != 0) out[es[i].code] = twoDigits(static_cast<int>(i) + 1);
    const std::pair<const char*, const char*> fixed[] = {
        {"XXG", "100"}, {"FRT", "A0"}, {"BAK", "A1"}, {"OTH", "A2"}, {"INT", "A7"}, {"CNC", "A8"},
        {"GLO", "A9"},  {"TDX", "B0"}, {"NDX", "B1"}, {"DAG", "B2"}, {"LAO", "C3"}, {"XXS", "101"}};
    for (const auto& [code, num] : fixed) out[code] = num;
    return out;
  }();
  return table;
}

// Runs the codes of bookcodes() through booknum(), so "41" becomes 41 and "A7" becomes 117.
const std::map<std::string, int, std::less<>>& booknumbers() {
  static const std::map<std::string, int, std::less<>> table = [] {
    std::map<std::string, int, std::less<>> out;
    for (const auto& [code, num] : bookcodes()) out[code] = booknum(num);
    return out;
  }();
  return table;
}

const std::set<std::string, std::less<>>& nonScriptureBooks() {
  static const std::set<std::string, std::less<>> table = {"FRT", "INT", "GLO", "TDX", "NDX", "CNC", "OTH",
                                                           "BAK", "XXA", "XXB", "XXC", "XXD", "XXE", "XXF",
                                                           "XXG", "XXM", "XXS"};
  return table;
}

// Builds a second order, with FRT and INT first and the TOB to LAO block between the two
// testaments. XXM appears although the master list lacks it, which makes 103 codes against the 102
// of allbooks().
const std::vector<std::string>& _allbooks() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out = {"FRT", "INT"};
    const auto& all = allbooks();
    // The Old Testament is the first 39 codes, the New the 27 after them.
    out.insert(out.end(), all.begin(), all.begin() + 39);
    for (const char* c : {"TOB", "JDT", "ESG", "WIS", "SIR", "BAR", "LJE", "S3Y", "SUS", "BEL", "1MA", "2MA",
                          "3MA", "4MA", "1ES", "2ES", "MAN", "PS2", "DAG", "LAO"})
      out.emplace_back(c);
    // allbooks() has no placeholder between the testaments, so the second one starts right at
    // index 39.
    out.insert(out.end(), all.begin() + 39, all.begin() + 66);
    for (const char* c : {"XXA", "XXB", "XXC", "XXD", "XXE", "XXF", "XXG", "XXM", "XXS", "GLO", "TDX", "NDX",
                          "CNC", "OTH", "BAK"})
      out.emplace_back(c);
    return out;
  }();
  return list;
}

const std::map<std::string, int, std::less<>>& _allbkmap() {
  static const std::map<std::string, int, std::less<>> table = [] {
    std::map<std::string, int, std::less<>> out;
    int i = 0;
    for (const auto& c : _allbooks()) out[c] = i++;
    return out;
  }();
  return table;
}

const std::vector<std::string>& _hebOrder() {
  static const std::vector<std::string> list = {
      "GEN", "EXO", "LEV", "NUM", "DEU", "JOS", "JDG", "1SA", "2SA", "1KI", "2KI", "ISA", "JER",
      "EZK", "HOS", "JOL", "AMO", "OBA", "JON", "MIC", "NAM", "HAB", "ZEP", "HAG", "ZEC", "MAL",
      "PSA", "PRO", "JOB", "SNG", "RUT", "LAM", "ECC", "EST", "DAN", "EZR", "NEH", "1CH", "2CH"};
  return list;
}

// Returns 200 for no book and for a code outside books(). That lies above the highest real index,
// 99, so such references sort last; FRT and XXS share this value.
int bookIndex(const std::optional<std::string>& book) {
  if (!book) return 200;
  const auto& b = books();
  auto it = b.find(*book);
  return it == b.end() ? 200 : it->second;
}

// Turns a book number as text into an integer. A leading A, B or C stands for 110, 120 or 130 and
// the remaining digits are added: "B2" gives 120 + 2 = 122. Plain digits such as "101" are taken
// as they are, and empty text gives 0.
int booknum(std::string_view bookcode) {
  if (bookcode.empty()) return 0;
  int base = 0;
  std::string_view digits = bookcode;
  char c = bookcode[0];
  if (c == 'A' || c == 'B' || c == 'C') {
    base = 100 + 10 * (c - 'A' + 1);
    digits.remove_prefix(1);
  }
  auto v = parseAsciiInt(digits);
  if (!v) throw InvalidValueError("Bad book number: " + std::string(bookcode));
  return base + static_cast<int>(*v);
}

// Checks the shape only, not membership of the table, so "UNK" passes. The code has three
// characters; one that starts with a digit needs at least one letter after it, so "1CO" passes and
// "100" does not.
bool isBookCode(std::string_view code) {
  static const Regex pattern("(?:[A-Z][A-Z0-9]{2}|[0-9](?:[A-Z]{2}|[0-9][A-Z]|[A-Z][0-9]))");
  return pattern.fullmatch(code).has_value();
}

// ---- Environment ----

Environment::Environment(const EnvSettings& settings) {
  for (const auto& [name, value] : settings) set(name, value);
}

// Finds the field behind the name first, then checks the type once for texts and once for
// booleans. The check comes before the assignment, so a value of the wrong type throws and leaves
// the field as it was.
void Environment::set(const std::string& name, const Value& value) {
  std::string* text = nullptr;
  bool* flag = nullptr;
  if (name == "booksep") text = &booksep;
  else if (name == "chapsep") text = &chapsep;
  else if (name == "versesep") text = &versesep;
  else if (name == "cvsep") text = &cvsep;
  else if (name == "bookspace") text = &bookspace;
  else if (name == "rangemk") text = &rangemk;
  else if (name == "sep") text = &sep;
  else if (name == "verseid") text = &verseid;
  else if (name == "end") text = &end;
  else if (name == "nobook") flag = &nobook;
  else if (name == "nochap") flag = &nochap;
  else if (name == "titlecase") flag = &titlecase;
  if (text) {
    if (!std::holds_alternative<std::string>(value)) throw WrongTypeError("Environment setting " + name + " takes a text");
    *text = std::get<std::string>(value);
  } else if (flag) {
    if (!std::holds_alternative<bool>(value)) throw WrongTypeError("Environment setting " + name + " takes a boolean");
    *flag = std::get<bool>(value);
  } else {
    // An unknown name is no error: the value is kept in extra under that name.
    extra.set(name, value);
  }
}

std::string Environment::localbook(const std::string& bk, int /*level*/) const { return titlecase ? title(bk) : bk; }

std::string Environment::localchapter(int c) const { return std::to_string(c); }

// Negative numbers and numbers from 200 up are written as the end word, so 199 is the highest
// verse written as a number.
std::string Environment::localverse(int v) const { return (v < 0 || v >= 200) ? end : std::to_string(v); }

std::string Environment::parsebook(const std::string& bk) const {
  if (!isBookCode(bk)) throw ParseError("Illegal book name: " + bk);
  return bk;
}

// copy() obtains its object here. A subclass overrides this so that its copies have its own class.
std::shared_ptr<Environment> Environment::newInstance() const { return std::make_shared<Environment>(); }

// Carries eleven fields over and then lays the given settings on top. titlecase and extra are not
// carried.
void Environment::copySettingsTo(Environment& to, const EnvSettings& settings) const {
  to.booksep = booksep;
  to.chapsep = chapsep;
  to.versesep = versesep;
  to.cvsep = cvsep;
  to.bookspace = bookspace;
  to.rangemk = rangemk;
  to.sep = sep;
  to.verseid = verseid;
  to.end = end;
  to.nobook = nobook;
  to.nochap = nochap;
  // Names outside this set are dropped without an error, so passing titlecase to copy() has no
  // effect.
  static const std::set<std::string, std::less<>> carried = {"booksep", "chapsep",   "versesep", "cvsep",
                                                              "bookspace", "rangemk", "sep",      "verseid",
                                                              "end",       "nobook",  "nochap"};
  for (const auto& [name, value] : settings)
    if (carried.count(name)) to.set(name, value);
}

std::shared_ptr<Environment> Environment::copy(const EnvSettings& settings) const {
  auto out = newInstance();
  copySettingsTo(*out, settings);
  return out;
}

// ---- BookNamesEnvironment ----

BookNamesEnvironment::BookNamesEnvironment(const std::string& path, const EnvSettings& settings)
    : Environment(settings) {
  if (!path.empty()) readBookNames(path);
}

// Level -1 stands for the environment's own level. A book without an entry, a level out of range
// and an empty stored name give the same answer, nullopt, which sends localbook() to the base
// rule.
std::optional<std::string> BookNamesEnvironment::tableName(const std::string& bk, int lvl) const {
  if (lvl == -1) lvl = level;
  auto it = booknames->find(bk);
  if (it == booknames->end() || lvl < 0 || static_cast<std::size_t>(lvl) >= it->second.size() ||
      it->second[static_cast<std::size_t>(lvl)].empty())
    return std::nullopt;
  return it->second[static_cast<std::size_t>(lvl)];
}

// A name from the table is returned as stored; titlecase affects only the fallback to the code.
std::string BookNamesEnvironment::localbook(const std::string& bk, int lvl) const {
  if (auto name = tableName(bk, lvl)) return *name;
  return Environment::localbook(bk, lvl);
}

// Names and their prefixes come first, so "Genesis" or "gen" can yield GEN. When the table has no
// single answer, the text must have the shape of a book code or the base throws ParseError.
std::string BookNamesEnvironment::parsebook(const std::string& bk) const {
  if (auto code = findBookPrefix(*bookstrings, bk)) return *code;
  return Environment::parsebook(bk);
}

std::shared_ptr<Environment> BookNamesEnvironment::newInstance() const {
  return std::make_shared<BookNamesEnvironment>();
}

std::shared_ptr<Environment> BookNamesEnvironment::copy(const EnvSettings& settings) const {
  auto out = Environment::copy(settings);
  // The cast holds because newInstance() creates this class; a subclass that overrides
  // newInstance() must return something derived from it.
  auto& b = static_cast<BookNamesEnvironment&>(*out);
  // Copies share both tables, so a name added through one environment shows in the others. The
  // level is separate in each copy.
  b.booknames = booknames;
  b.bookstrings = bookstrings;
  b.level = level;
  return out;
}

// Only the part before the first space counts: "The Book of Genesis" gives "T", "Th" and "The". An
// empty name or one that starts with a space gives no prefixes.
std::vector<std::string> bookNamePrefixes(std::string_view name) {
  std::string_view head = name.substr(0, name.find(' '));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < head.size();) {
    // Moves i past one whole code point, so no prefix ends inside a multi-byte character.
    nextCodePoint(head, i);
    out.emplace_back(head.substr(0, i));
  }
  return out;
}

// Orders by lowercase form first and by the exact text second. "GEN" and "Gen" thus stay separate
// keys but stand together, which lets the Folded overloads find all case variants as one range.
bool BookNameLess::operator()(std::string_view a, std::string_view b) const {
  const std::string la = lower(a), lb = lower(b);
  return la != lb ? la < lb : a < b;
}
bool BookNameLess::operator()(const Folded& a, std::string_view b) const { return a.lowered < lower(b); }
bool BookNameLess::operator()(std::string_view a, const Folded& b) const { return lower(a) < b.lowered; }

// An exact spelling wins at once. Otherwise the case variants are taken together and must agree on
// one code: "gen" meets "GEN" and "Gen", both for GEN. If they disagree, the answer is nullopt.
std::optional<std::string> findBookPrefix(const BookPrefixMap& table, std::string_view text) {
  if (auto it = table.find(text); it != table.end()) return it->second;
  auto [from, to] = table.equal_range(BookNameLess::Folded{lower(text)});
  if (from == to) return std::nullopt;
  for (auto it = std::next(from); it != to; ++it)
    if (it->second != from->second) return std::nullopt;
  return from->second;
}

void BookNamesEnvironment::readBookNames(const std::string& path) {
  // If parsexml() returns nothing, the tables stay as they are.
  if (auto root = parsexml(path)) addBookNames(*root);
}

void BookNamesEnvironment::addBookNames(ParentElement& root) {
  for (const auto& e : root.iter("book")) {
    auto code = e->get("code");
    if (!code) continue;
    // The order fixes the levels: 0 is abbr, 1 is short and 2 is long.
    addBookName(*code, {e->get("abbr"), e->get("short"), e->get("long")});
  }
}

void BookNamesEnvironment::addBookName(const std::string& code,
                                       const std::vector<std::optional<std::string>>& names) {
  std::vector<std::string> stored;
  // A missing name is stored as an empty text so that later names keep their level; tableName()
  // treats it as absent.
  for (const auto& n : names) stored.push_back(n.value_or(""));
  (*booknames)[code] = std::move(stored);
  (*bookstrings)[code] = code;
  // Each prefix is written over whatever was there, so of two books that share a prefix the one
  // added last holds it.
  for (const auto& n : names)
    if (n)
      for (auto& p : bookNamePrefixes(*n)) (*bookstrings)[p] = code;
}

}  // namespace markweft
