// Reading change files into rule sets.
//
// A file is read as logical lines (a trailing backslash joins the next line;
// "#" starts a comment wherever it stands).  Each line is a "sections(...)"
// line, an "include" line or a rule line
//     [at <references>] [in "<pattern>":]... "<pattern>" > "<replacement>"
// Every pattern is compiled here, once; runs compile nothing.
#include <algorithm>
#include <functional>
#include <set>

#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/reference.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {

namespace fs = std::filesystem;
using markweft::Regex;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.changes"); }

using RegexPtr = std::shared_ptr<const Regex>;

// ---- marker classes ----

using MarkerSets = std::map<std::string, std::set<std::string>>;

// Category (or category group, or "table") to its markers.
MarkerSets markerSets(const markweft::Grammar& grammar) {
  MarkerSets sets;
  for (auto& [marker, category] : grammar.marker_categories) sets[category].insert(marker);
  const MarkerSets categories = sets;
  for (auto& [group, members] : markweft::Grammar::category_tags()) {
    std::set<std::string> all;
    for (auto& c : members)
      if (auto it = categories.find(c); it != categories.end()) all.insert(it->second.begin(), it->second.end());
    sets[group] = std::move(all);
  }
  auto table = categories.count("cell") ? categories.at("cell") : std::set<std::string>{};
  table.insert("tr");
  sets["table"] = std::move(table);
  return sets;
}

// Markers are letters, digits, "_", "-" and "^"; anything else a marker file
// brings is escaped so that it cannot change the pattern around it.
std::string markerText(const std::string& m) {
  std::string out;
  for (char c : m) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 static_cast<unsigned char>(c) >= 0x80;
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

// The markers named by a marker-class text such as "para-title" or "note+char".
std::set<std::string> markerSpec(const std::string& spec, const MarkerSets& sets) {
  std::set<std::string> result;
  std::size_t i = 0;
  bool first = true;
  while (i <= spec.size()) {
    char op = '+';
    if (!first && i < spec.size() && (spec[i] == '+' || spec[i] == '-')) op = spec[i++];
    std::size_t end = spec.find_first_of("+-", i);
    if (end == std::string::npos) end = spec.size();
    std::string name = markweft::strip(spec.substr(i, end - i));
    auto it = sets.find(name);
    if (it != sets.end()) {
      if (op == '+')
        result.insert(it->second.begin(), it->second.end());
      else
        for (auto& m : it->second) result.erase(m);
    }
    first = false;
    if (end >= spec.size()) break;
    i = end;
  }
  return result;
}

std::string markerAlternatives(const std::set<std::string>& markers) {
  std::vector<std::string> sorted(markers.begin(), markers.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    std::size_t la = markweft::cpLength(a), lb = markweft::cpLength(b);
    return la != lb ? la > lb : a < b;
  });
  std::string out;
  for (auto& m : sorted) {
    if (!out.empty()) out += '|';
    out += markerText(m);
  }
  return out;
}

std::string rewriteMarkerClasses(const std::string& pattern, const MarkerSets& sets) {
  static const Regex spec(R"(^mkr\s*=\s*(.*)$)", Regex::DotAll);
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '\\' || i + 1 >= pattern.size()) {
      out += c;
      ++i;
      continue;
    }
    char n = pattern[i + 1];
    std::size_t close = pattern.find('}', i);
    if ((n == 'p' || n == 'P') && i + 2 < pattern.size() && pattern[i + 2] == '{' && close != std::string::npos) {
      std::string content = pattern.substr(i + 3, close - i - 3);
      if (auto m = spec.match(content)) {
        std::set<std::string> markers = markerSpec(m->group(1), sets);
        if (!markers.empty()) {
          std::string alts = markerAlternatives(markers);
          out += n == 'p' ? "(?:\\\\(?:" + alts + "))" : "(?:[^\\\\]|\\\\(?!" + alts + "))";
          i = close + 1;
          continue;
        }
      }
    }
    // Any other escape is copied whole, so "\\p{mkr=...}" stays text.
    out += c;
    out += n;
    i += 2;
  }
  return out;
}

// ---- lines ----

struct LogicalLine {
  std::string text;
  std::size_t number = 0;  // of its last physical line, from 1
};

std::vector<std::string> physicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

std::string cleanLine(const std::string& raw) {
  std::string s = raw;
  for (std::size_t k; (k = s.find("\xEF\xBB\xBF")) != std::string::npos;) s.erase(k, 3);
  return markweft::strip(s);
}

// A line that ends in a backslash takes the next one.  `commentJoin` is
// told of each physical line number (from 1) whose backslash ends a comment:
// the line it takes becomes part of the comment.
std::vector<LogicalLine> logicalLines(const std::string& text,
                                      const std::function<void(std::size_t number)>& commentJoin) {
  std::vector<std::string> lines = physicalLines(text);
  std::vector<LogicalLine> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = cleanLine(lines[i]);
    while (!line.empty() && line.back() == '\\' && i + 1 < lines.size()) {
      line.pop_back();
      if (line.find('#') != std::string::npos) commentJoin(i + 1);
      line += cleanLine(lines[++i]);
    }
    out.push_back({std::move(line), i + 1});
  }
  return out;
}

std::string withoutComment(const std::string& line) {
  auto hash = line.find('#');
  if (hash == std::string::npos) return line;
  return markweft::rstrip(line.substr(0, hash));
}

// The text between a quoted item's quotes, backslashes kept.
std::string unquote(const std::string& q) { return q.substr(1, q.size() - 2); }

// The quoted forms are scanned by hand: a pattern that repeated a group
// for every character would run out of matching depth on a long line.

// Past the blanks from `i`.
std::size_t skipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    std::size_t next = i;
    if (!markweft::isSpace(markweft::nextCodePoint(s, next))) break;
    i = next;
  }
  return i;
}

// The end (past its closing quote) of the quoted text that begins at `at`
// between double or single quotes, a backslash protecting the next
// character; npos when there is none.
std::size_t quotedEnd(std::string_view s, std::size_t at) {
  if (at >= s.size() || (s[at] != '"' && s[at] != '\'')) return std::string_view::npos;
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == s[at]) return i + 1;
  }
  return std::string_view::npos;
}

// "in", blanks, a quoted pattern, optional blanks, ":" and optional blanks:
// the quoted text and where the rest begins.
std::optional<std::pair<std::string, std::size_t>> inForm(std::string_view s) {
  if (!s.starts_with("in")) return std::nullopt;
  std::size_t q = skipBlanks(s, 2);
  if (q == 2) return std::nullopt;
  std::size_t end = quotedEnd(s, q);
  if (end == std::string_view::npos) return std::nullopt;
  std::size_t colon = skipBlanks(s, end);
  if (colon >= s.size() || s[colon] != ':') return std::nullopt;
  return std::pair{std::string(s.substr(q, end - q)), skipBlanks(s, colon + 1)};
}

// A quoted pattern, optional blanks, ">", optional blanks and a quoted
// replacement (what follows is ignored).
std::optional<std::pair<std::string, std::string>> substitutionForm(std::string_view s) {
  std::size_t end = quotedEnd(s, 0);
  if (end == std::string_view::npos) return std::nullopt;
  std::size_t gt = skipBlanks(s, end);
  if (gt >= s.size() || s[gt] != '>') return std::nullopt;
  std::size_t q = skipBlanks(s, gt + 1);
  std::size_t rend = quotedEnd(s, q);
  if (rend == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(s.substr(0, end)), std::string(s.substr(q, rend - q))};
}

const Regex& sectionsForm() {
  static const Regex re(R"(^sections\s*\(([^)]*)\))");
  return re;
}
const Regex& includeForm() {
  static const Regex re(R"(^include\s+(["'])(.+?)\1)");
  return re;
}
const Regex& atForm() {
  static const Regex re(R"(^at\s+(.*?)\s+(?=in\s|["']))");
  return re;
}

// ---- scopes ----

struct Scope {
  std::string book;
  RegexPtr pattern;  // null: the whole book
};

// One reading of a top-level file and all it includes.
class Reader {
 public:
  Reader(const ChangeErrorFn& doError, const markweft::Grammar* grammar, const std::optional<fs::path>& includeRoot)
      : doError_(doError), includeRoot_(includeRoot) {
    if (grammar) sets_ = markerSets(*grammar);
    hasGrammar_ = grammar != nullptr;
    if (includeRoot_) includeRoot_ = fs::weakly_canonical(*includeRoot_);
  }

  void readFile(const fs::path& fname, std::vector<std::string> passes) {
    std::string key = fs::weakly_canonical(fname).string();
    stack_.push_back(key);
    std::string text = markweft::decodeUtf8(markweft::readFileBytes(fname.string()));
    MW_DEBUG(logger(), "Reading changes file: " + fname.string());
    // A comment that ends in a backslash takes the next line into the
    // comment; files may rely on that, so it stays, but it is told.
    auto commentJoin = [&](std::size_t number) {
      std::string msg = f_("Line {n} of {file} ends a comment with a backslash: line {m} belongs to the comment",
                           {{"n", std::to_string(number)}, {"file", fname.string()}, {"m", std::to_string(number + 1)}});
      MW_WARNING(logger(), msg);
      report(msg);
    };
    for (auto& ll : logicalLines(text, commentJoin)) {
      try {
        readLine(fname, ll, passes);
      } catch (const markweft::Error& e) {
        // (a pattern engine limit) the line is dropped, the rest is read
        report(f_("{detail} in {file} at line {n}",
                  {{"detail", e.what()}, {"file", fname.string()}, {"n", std::to_string(ll.number)}}));
      }
    }
    stack_.pop_back();
  }

  ChangeSet result;

 private:
  const ChangeErrorFn& doError_;
  std::optional<fs::path> includeRoot_;
  bool hasGrammar_ = false;
  MarkerSets sets_;
  std::vector<std::string> stack_;  // files being read, outermost first
  // The longest chain of files a reading follows (the first file included).
  static constexpr std::size_t maxIncludeDepth = 100;
  std::map<std::string, RegexPtr> scopeCache_;

  void report(const std::string& msg) {
    if (doError_) doError_(msg);
  }

  // A problem of one line: "<what>: <detail> in changes file at line <n>: <line>".
  void report(std::string_view templ, const std::string& detail, std::size_t number, const std::string& line) {
    report(f_(templ, {{"detail", detail}, {"n", std::to_string(number)}, {"line", line}}));
  }

  void readLine(const fs::path& fname, const LogicalLine& ll, std::vector<std::string>& passes) {
    std::string line = withoutComment(ll.text);
    if (line.empty()) return;
    if (auto m = sectionsForm().search(line)) {
      passes.clear();
      for (auto& part : markweft::split(m->group(1), ",")) {
        std::string name = markweft::strip(markweft::strip(part), "'\"");
        name = markweft::strip(name);
        if (name.empty()) continue;
        passes.push_back(name);
        if (!result.contains(name)) result.set(name, ChangeRules{});
      }
      return;
    }
    if (auto m = includeForm().search(line)) {
      include(fname, m->group(2), ll.number, line, passes);
      return;
    }
    readRule(fname, ll.number, line, passes);
  }

  void include(const fs::path& from, const std::string& name, std::size_t number, const std::string& line,
               const std::vector<std::string>& passes) {
    fs::path path = fs::path(name);
    if (path.is_relative()) path = from.parent_path() / path;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      report("Included changes file not found: {detail} in changes file at line {n}: {line}", path.string(), number, line);
      return;
    }
    std::string key = fs::weakly_canonical(path, ec).string();
    if (includeRoot_) {
      auto rel = fs::path(key).lexically_relative(*includeRoot_);
      if (rel.empty() || *rel.begin() == "..") {
        report("Included changes file outside the project: {detail} in changes file at line {n}: {line}", path.string(),
               number, line);
        return;
      }
    }
    if (!fs::is_regular_file(path, ec)) {
      report("Included changes file is not a file: {detail} in changes file at line {n}: {line}", path.string(), number,
             line);
      return;
    }
    if (std::find(stack_.begin(), stack_.end(), key) != stack_.end()) {
      report("Changes file includes itself: {detail} in changes file at line {n}: {line}", path.string(), number, line);
      return;
    }
    if (stack_.size() >= maxIncludeDepth) {
      report("Changes files nested too deeply: {detail} in changes file at line {n}: {line}", path.string(), number,
             line);
      return;
    }
    readFile(path, passes);
  }

  RegexPtr scopeRegex(const std::string& pattern, unsigned flags) {
    std::string key = std::to_string(flags) + ":" + pattern;
    auto it = scopeCache_.find(key);
    if (it != scopeCache_.end()) return it->second;
    auto re = std::make_shared<const Regex>(pattern, flags);
    scopeCache_.emplace(key, re);
    return re;
  }

  RegexPtr chapterScope(int chapter, bool openingOnly) {
    std::string c = std::to_string(chapter);
    std::string end = openingOnly ? R"((?=$|\\[cv]\s))" : R"((?=$|\\c\s))";
    return scopeRegex(R"((?<=\\c )" + c + R"(\D).*?)" + end, Regex::DotAll);
  }

  RegexPtr verseScope(int chapter, const std::string& verse) {
    return scopeRegex(R"(\\c )" + std::to_string(chapter) + R"(\D(?:[^\\]|\\(?!c\s))*?\K\\v )" + verse +
                          R"(\D.*?(?=$|\\[cv]\s))",
                      Regex::DotAll | Regex::Version1);
  }

  // The verses of one chapter piece: (number, subverse letter).
  static std::vector<std::string> pieceVerses(const markweft::RefItem& piece) {
    std::vector<std::string> out;
    const markweft::Ref& f = piece.first();
    const markweft::Ref& l = piece.last();
    if (piece.isRange() && !l.verse && l.chapter == f.chapter) {
      int last = f._getmaxvrs(f.book, f.chapter);
      for (int v = *f.verse; v <= last; ++v) out.push_back(std::to_string(v));
      return out;
    }
    for (auto& r : piece.verses())
      if (r->verse) out.push_back(std::to_string(*r->verse) + r->subverse.value_or(""));
    return out;
  }

  // The scopes of an "at" reference text; throws markweft::Error when it
  // does not read as references.
  std::vector<Scope> scopes(const std::string& refText) {
    markweft::RefList refs(refText, markweft::ParseOptions{});
    if (refs.empty()) throw markweft::ParseError("No reference in " + refText);
    std::vector<Scope> out;
    for (auto& item : refs) {
      const markweft::Ref& first = item->first();
      std::string book = first.book.value_or("");
      // "PIC" is the book code of the picture-list pass.
      if (!markweft::chaps().count(book) && book != "PIC") throw markweft::ParseError("Illegal book name: " + book);
      if (!first.chapter || *first.chapter == 0) {
        out.push_back({book, nullptr});
        continue;
      }
      for (auto& piece : item->allchaps()) {
        const markweft::Ref& pf = piece->first();
        if (!pf.chapter) continue;
        if (!pf.verse)
          out.push_back({book, chapterScope(*pf.chapter, false)});
        else if (*pf.verse == 0)
          out.push_back({book, chapterScope(*pf.chapter, true)});
        else
          for (auto& v : pieceVerses(*piece)) out.push_back({book, verseScope(*pf.chapter, v)});
      }
    }
    return out;
  }

  void readRule(const fs::path& fname, std::size_t number, const std::string& line,
                const std::vector<std::string>& passes) {
    std::string rest = line;
    std::string atText;
    std::optional<std::vector<Scope>> atScopes;
    if (auto m = atForm().match(rest)) {
      atText = m->group(1);
      try {
        atScopes = scopes(atText);
      } catch (const markweft::Error& e) {
        // An unreadable reference drops the rule: applying it to every book
        // would turn a one-verse correction into a global one.
        report("at reference error: {detail} in changes file at line {n}: {line}", e.what(), number, line);
        return;
      }
      rest = rest.substr(m->bend());
    }
    std::vector<RegexPtr> contexts;
    std::vector<std::string> contextTexts;
    bool reported = false;
    while (auto m = inForm(rest)) {
      std::string pat = unquote(m->first);
      try {
        contexts.push_back(std::make_shared<const Regex>(pat, Regex::Multiline | Regex::DotAll));
      } catch (const markweft::RegexError& e) {
        report("Regular expression error: {detail} in changes file at line {n}: {line}", e.what(), number, line);
        reported = true;
        break;
      }
      contextTexts.push_back(pat);
      rest = rest.substr(m->second);
    }
    auto sub = substitutionForm(rest);
    if (!sub) {
      MW_WARNING(logger(), "Faulty change line found in " + fname.string() + " at line " + std::to_string(number) +
                               ":\n" + line);
      if (!reported)
        report(f_("Faulty change line found in {file} at line {n}:\n{line}",
                  {{"file", fname.string()}, {"n", std::to_string(number)}, {"line", line}}));
      return;
    }
    std::string patternText = unquote(sub->first);
    if (hasGrammar_) patternText = rewriteMarkerClasses(patternText, sets_);
    RegexPtr pattern;
    try {
      pattern = std::make_shared<const Regex>(patternText, Regex::Multiline);
    } catch (const markweft::RegexError& e) {
      report("Regular expression error: {detail} in changes file at line {n}: {line}", e.what(), number, line);
      return;
    }
    std::string replacementText = unquote(sub->second);
    ChangeRule::Replacement replacement = markweft::Template(replacementText);
    if (isReplaceFunction(replacementText)) replacement = parseReplaceFunction(replacementText);
    std::string location = fname.string() + " line " + std::to_string(number);

    std::vector<ChangeRule::Context> contextsOut;
    if (!atScopes) {
      auto fn = make_contextsfn(std::nullopt, contexts);
      contextsOut.push_back(fn ? ChangeRule::Context(*fn) : ChangeRule::Context());
    } else {
      for (auto& s : *atScopes) {
        if (!s.pattern && contexts.empty()) {
          contextsOut.push_back(s.book);
          continue;
        }
        std::vector<RegexPtr> pats;
        if (s.pattern) pats.push_back(s.pattern);
        pats.insert(pats.end(), contexts.begin(), contexts.end());
        contextsOut.push_back(*make_contextsfn(s.book, pats));
      }
    }
    for (auto& ctx : contextsOut) {
      auto rule = std::make_shared<ChangeRule>();
      rule->context = ctx;
      rule->pattern = pattern;
      rule->replacement = replacement;
      rule->location = location;
      MW_LOG(logger(), markweft::loglevel::TRACE7,
             "Change " + rule->describe() + " from at=\"" + atText + "\" in=[" + markweft::join(contextTexts, "|") +
                 "] \"" + unquote(sub->first) + "\" > \"" + replacementText + "\"");
      ChangeRulePtr shared = rule;
      for (auto& pass : passes) {
        if (ChangeRules* list = result.getptr(pass))
          list->push_back(shared);
        else
          result.set(pass, ChangeRules{shared});
      }
    }
  }
};

}  // namespace

std::string translateMarkerClasses(const std::string& pattern, const markweft::Grammar* grammar) {
  if (!grammar) return pattern;
  return rewriteMarkerClasses(pattern, markerSets(*grammar));
}

ChangeSet readChanges(const fs::path& fname, const std::optional<std::string>& /*bk*/, const ChangeErrorFn& doError,
                      const markweft::Grammar* grammar, const std::optional<fs::path>& includeRoot) {
  std::error_code ec;
  if (!fs::is_regular_file(fname, ec)) return {};
  Reader reader(doError, grammar, includeRoot);
  reader.readFile(fname, {"default"});
  return std::move(reader.result);
}

}  // namespace vellumix
