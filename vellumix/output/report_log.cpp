// The report's XeTeX log analysis and its page spread drawing.  Every text
// taken from the log is escaped before it enters a finding.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/job/texlog.h"
#include "vellumix/output/report.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

namespace {

using markweft::Regex;
namespace lv = markweft::loglevel;

std::string esc(std::string_view s) { return htmlText(s); }

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string fixed(double x, int dp) { return markweft::fixedRepr(x, dp); }

}  // namespace

namespace {

// The findings the analysis looks for on a line, in the order it tries them:
// the first that the line holds is taken.
enum Finding : unsigned {
  MissingNumber,
  MissingImage,
  Rare,
  Bang,
  Vbox,
  Hbox,
  Underfull,
  Underfill,
  Parent,
  Figures,
  Cutouts,
  Taller,
  Version,
  Written,
  Baselineskip,
  Deltas,
  Summary,
  FindingCount
};

// Each finding's pattern; a line is tried against a pattern only when it
// holds the pattern's leading literal text, which is derived from the
// pattern (leadingLiteral) so that the two always agree.  A missing number
// is found by its text alone.
constexpr std::array<std::string_view, FindingCount> findingPatterns{{
    R"(! Missing number, treated as zero\.)",
    R"re(MISSING IMAGE: "([^"]*)")re",
    R"(\+\+\+RARE CONDITION MET\. (.*))",
    R"(^! (.*)$)",
    R"(Overfull \\vbox \((.*?) too high\)(?: has occurred while \\output is active| detected at line (\d+))?)",
    R"(Overfull \\hbox \((.*?) too wide\) (?:in paragraph at lines (\d+--\d+)|detected at line (\d+))?)",
    R"(^Underfull \\([hv])box \(badness (\d+)\) (?:(has occurred while \\output is active)|(?:in paragraph|in alignment) at lines (\d+)--(\d+)|detected at line (\d+)))",
    R"(Underfill\[([A-Z]?)\]: \[(-\d+|\d+)\] ([\d.]+)pt ([\d.]+)pt)",
    R"re(! Parent style "([^"]*)" referenced for borders by "([^"]*)" does not exist!)re",
    R"(\*\*\* Figures have changed\. (.*))",
    R"(\*\*\* Mismatch between calculated \((\d+)\) and reported \((\d+)\) lines on page (\d+)\. for Cutouts (.*))",
    R"(Paragraph font for (\S+) including a verse number claims it is taller \((.*?)\) than baseline \((.*?)\))",
    R"(^This is XeTeX, Version (.*?) \(TeX Live (.*?)\))",
    R"(Output written on .*? \((\d+) pages, .*? bytes\)\.)",
    R"(Baselineskip for (\S+) was undefined, now set to (.*?)\((.*?)\))",
    R"(Column deltas for book:\s*(.*))",
    R"(XeTeX Log Summary: Info: (\d+)\s+Warn: (\d+)\s+Error: (\d+))",
}};

// The findings' literals and where a log holds them; each pattern compiled
// when a log first holds its literal.  A pattern anchored at the start ("^")
// can only match where its literal begins a line, which is looked at line by
// line.  The others' literals are looked for in the whole log at once, a
// window of the shortest one's length at a time: where the window's last two
// bytes are no pair of their first bytes of that length, the window moves on
// by as much as it can.  A log is mostly TeX's display of boxes, which holds
// none of them, so most windows move on by nearly their length.
class FindingTable {
 public:
  FindingTable() {
    for (unsigned f = 0; f < FindingCount; ++f) {
      literals_[f] = leadingLiteral(findingPatterns[f]);
      if (literals_[f].empty()) {
        always_ |= 1u << f;  // a pattern without a literal is tried on every line
      } else if (findingPatterns[f].starts_with('^')) {
        anchored_.push_back(f);
        anchoredFirst_[static_cast<unsigned char>(literals_[f].front())] = true;
      } else if (literals_[f].size() < 2) {
        always_ |= 1u << f;  // (none is this short; tried on every line if one were)
      } else {
        anywhere_.push_back(f);
      }
    }
    window_ = 2;
    if (!anywhere_.empty()) {
      window_ = std::string::npos;
      for (unsigned f : anywhere_) window_ = std::min(window_, literals_[f].size());
    }
    shift_.assign(1u << 16, static_cast<std::uint8_t>(std::min<std::size_t>(window_ - 1, 255)));
    for (unsigned f : anywhere_) {
      const std::string_view head = std::string_view(literals_[f]).substr(0, window_);
      // The pair ending at head[j] moves the window on by window - 1 - j.
      for (std::size_t j = 1; j < window_; ++j) {
        std::uint8_t& by = shift_[pair(head[j - 1], head[j])];
        by = static_cast<std::uint8_t>(std::min<std::size_t>(by, window_ - 1 - j));
      }
      endingIn_[pair(head[window_ - 2], head[window_ - 1])].push_back(f);
    }
  }

  // One place where an unanchored literal occurs.
  struct Hit {
    std::size_t at;
    unsigned finding;
  };
  // Every place in `text` where an unanchored finding's literal occurs, in
  // order (a literal holds no line end, so each lies within one line).
  std::vector<Hit> hits(std::string_view text) const {
    std::vector<Hit> out;
    const char* p = text.data();
    const std::size_t w = window_;
    if (anywhere_.empty()) return out;
    for (std::size_t i = 0; i + w <= text.size();) {
      const unsigned key = pair(p[i + w - 2], p[i + w - 1]);
      if (const std::size_t by = shift_[key]) {
        i += by;
        continue;
      }
      if (auto it = endingIn_.find(key); it != endingIn_.end())
        for (unsigned f : it->second)
          if (text.substr(i).starts_with(literals_[f])) out.push_back({i, f});
      ++i;
    }
    return out;
  }

  // The anchored findings whose literal begins the line, one bit each, and
  // those tried on every line.
  std::uint32_t anchoredAt(std::string_view line) const {
    std::uint32_t bits = always_;
    if (line.empty() || !anchoredFirst_[static_cast<unsigned char>(line.front())]) return bits;
    for (unsigned f : anchored_)
      if (line.starts_with(literals_[f])) bits |= 1u << f;
    return bits;
  }

  std::size_t literalSize(unsigned f) const { return literals_[f].size(); }

  const markweft::Regex& regex(Finding f) const {
    std::call_once(compiled_[f].once, [&] { compiled_[f].regex.emplace(findingPatterns[f]); });
    return *compiled_[f].regex;
  }

 private:
  static unsigned pair(char a, char b) {
    return static_cast<unsigned>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
  }
  struct Compiled {
    std::once_flag once;
    std::optional<markweft::Regex> regex;
  };
  std::array<std::string, FindingCount> literals_;
  std::vector<unsigned> anchored_, anywhere_;
  std::array<bool, 256> anchoredFirst_{};
  std::size_t window_ = 2;
  std::vector<std::uint8_t> shift_;                      // by the window's last two bytes
  std::map<unsigned, std::vector<unsigned>> endingIn_;  // the literals whose head ends in a pair
  std::uint32_t always_ = 0;
  mutable std::array<Compiled, FindingCount> compiled_;
};

const FindingTable& findingTable() {
  static const FindingTable table;
  return table;
}

// The digits at the start of `s`: their count, or 0.
std::size_t digitsAt(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return n;
}

// The parts of an "Underfull" line: the box letter, the badness, then one
// of the ways TeX says where it was.
struct UnderfullLine {
  std::string_view box, badness;
  bool output = false;
  std::string_view first, last, at;
};

// An "Underfull" line of ASCII text read by hand, as the finding's pattern
// reads it (its digits are ASCII digits there); no value when the pattern
// does not match it.  A line with other characters is left to the pattern,
// whose digits are those of every script.
std::optional<UnderfullLine> underfullLine(std::string_view line, bool& ascii) {
  ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return std::nullopt;
  UnderfullLine u;
  constexpr std::string_view head = "Underfull \\";
  if (!line.starts_with(head)) return std::nullopt;
  std::string_view s = line.substr(head.size());
  if (s.empty() || (s[0] != 'h' && s[0] != 'v')) return std::nullopt;
  u.box = s.substr(0, 1);
  s.remove_prefix(1);
  constexpr std::string_view badness = "box (badness ";
  if (!s.starts_with(badness)) return std::nullopt;
  s.remove_prefix(badness.size());
  std::size_t n = digitsAt(s);
  if (n == 0 || !s.substr(n).starts_with(") ")) return std::nullopt;
  u.badness = s.substr(0, n);
  s.remove_prefix(n + 2);
  if (s.starts_with("has occurred while \\output is active")) {
    u.output = true;
    return u;
  }
  for (std::string_view lines : {"in paragraph at lines ", "in alignment at lines "}) {
    if (!s.starts_with(lines)) continue;
    std::string_view r = s.substr(lines.size());
    std::size_t a = digitsAt(r);
    if (a == 0 || !r.substr(a).starts_with("--")) return std::nullopt;
    std::size_t b = digitsAt(r.substr(a + 2));
    if (b == 0) return std::nullopt;
    u.first = r.substr(0, a);
    u.last = r.substr(a + 2, b);
    return u;
  }
  constexpr std::string_view detected = "detected at line ";
  if (!s.starts_with(detected)) return std::nullopt;
  std::size_t a = digitsAt(s.substr(detected.size()));
  if (a == 0) return std::nullopt;
  u.at = s.substr(detected.size(), a);
  return u;
}

// The positions of a text in a long one, in turn.
class Occurrences {
 public:
  Occurrences(std::string_view text, std::string_view word) : text_(text), word_(word) { advance(0); }
  // Whether the word occurs at or after `from` and ends by `to`; the
  // occurrences before `from` are passed.
  bool within(std::size_t from, std::size_t to) {
    while (next_ < from) advance(next_ + 1);
    return next_ != std::string_view::npos && next_ + word_.size() <= to;
  }

 private:
  void advance(std::size_t from) {
    if (from > text_.size()) {
      next_ = std::string_view::npos;
      return;
    }
    const void* at = memmem(text_.data() + from, text_.size() - from, word_.data(), word_.size());
    next_ = at ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) : std::string_view::npos;
  }
  std::string_view text_, word_;
  std::size_t next_ = 0;
};

}  // namespace

LogFindings analyzeLogContent(std::string_view text, const LinesRef& refs, const SourcePlace& place) {
  // Bytes that are not UTF-8 are dropped, as the log is read (a log read
  // by the report is so already, and is not copied again).
  std::string decoded;
  std::string_view content = text;
  if (!markweft::isValidUtf8(text)) {
    decoded = markweft::decodeUtf8(text, markweft::DecodeErrorMode::Ignore);
    content = decoded;
  }
  static const Regex pageRe(R"(^\[(\d+)\])"), fileRe(R"(lmoxfile\s+(\S+)\s+(?:diglot|monoglot))"),
      shipped(R"((?:^|\s)\[(-?\d+)(?=[\].\s<{]|$))");
  const FindingTable& table = findingTable();
  LogFindings f;
  std::string page = "N/A", file = "N/A", filePath = "N/A";
  // Boxes wait for the page they go out on: TeX reports a box while it
  // builds the page's material, and names the page ("[12]") when it ships it.
  std::vector<std::size_t> waiting;
  std::vector<std::string> boxTexts;  // the finding's text before and after its page and reference
  bool boxReport = false;             // inside the text and box display that follow a box message
  auto addBox = [&](LogBox b, std::string what, std::string where) {
    b.file = filePath;
    if (filePath != "N/A") ++(b.overfull ? f.byFile[filePath].overfull : f.byFile[filePath].underfull);
    waiting.push_back(f.boxes.size());
    f.boxes.push_back(std::move(b));
    what.append(1, '\x01').append(where);
    boxTexts.push_back(std::move(what));
    boxReport = true;
  };
  auto lineRange = [](const std::string& range, LogBox& b) {
    std::size_t dash = range.find("--");
    b.firstLine = std::atoi(range.substr(0, dash).c_str());
    b.lastLine = dash == std::string::npos ? b.firstLine : std::atoi(range.substr(dash + 2).c_str());
  };
  std::size_t lineno = 0, pos = 0;
  auto number = [](const std::string& s) {
    int n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
  };
  Occurrences lmoxfile(content, "lmoxfile");
  const std::vector<FindingTable::Hit> hits = table.hits(content);
  std::size_t hit = 0;  // the first not yet passed
  while (pos <= content.size()) {
    std::size_t nl = content.find('\n', pos);
    const std::string_view raw = content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    const std::size_t rawStart = pos;
    pos = nl == std::string_view::npos ? content.size() + 1 : nl + 1;
    ++lineno;
    const std::string_view line = trimmed(raw);
    if (line.empty()) {
      boxReport = false;
      continue;
    }
    // The unanchored literals that lie within the line as trimmed.
    const std::size_t lineFrom = static_cast<std::size_t>(line.data() - content.data());
    const std::size_t lineTo = lineFrom + line.size();
    std::uint32_t present = table.anchoredAt(line);
    for (; hit < hits.size() && hits[hit].at < rawStart + raw.size(); ++hit)
      if (hits[hit].at >= lineFrom && hits[hit].at + table.literalSize(hits[hit].finding) <= lineTo)
        present |= 1u << hits[hit].finding;
    if (line.front() == '[')
      if (auto m = pageRe.search(line)) page = m->group(1);
    // Page numbers shipped on this line; the quoted text and the box display
    // after a box message are TeX's copy of the material and never count.
    if (!boxReport && !raw.starts_with('.') && !raw.starts_with("\\hbox(") && !raw.starts_with("\\vbox(") &&
        raw.find('[') != std::string::npos)
      shipped.finditer(raw, [&](const markweft::Match& m) {
        page = m.group(1);
        for (std::size_t i : waiting) f.boxes[i].page = page;
        waiting.clear();
        return true;
      });
    if (lmoxfile.within(rawStart, rawStart + raw.size()))
      if (auto m = fileRe.search(raw)) {
        filePath = m->group(1);
        file = filePath.substr(filePath.rfind('/') == std::string::npos ? 0 : filePath.rfind('/') + 1);
      }
    // Most lines are none of the findings below; each is tried only on a
    // line that holds its literal.
    if (!present) continue;
    auto has = [&](Finding w) { return (present >> w) & 1u; };
    auto search = [&](Finding w) { return has(w) ? table.regex(w).search(line) : std::nullopt; };
    auto n = [&] { return std::to_string(lineno); };
    // An "Underfull" line of ASCII is read by hand (it is the commonest
    // finding), one with other characters by its pattern.
    std::optional<UnderfullLine> underfull;
    bool ascii = true;
    if (has(MissingNumber)) {
      f.errors.push_back("TeX Error: Missing number, treated as zero. Context (line " + n() + "): " + esc(line));
      if (filePath != "N/A") ++f.byFile[filePath].errors;
    } else if (auto m = search(MissingImage)) {
      f.missingImages.push_back("File: " + esc(file) + ", Page: " + esc(page) + " - Missing Image: " + esc(m->group(1)));
      if (filePath != "N/A") ++f.byFile[filePath].missingImages;
    } else if (auto m = search(Rare)) {
      f.messages.push_back("Vellumix Alert: " + esc(m->group(1)));
    } else if (has(Bang) && table.regex(Bang).match(line) && line.find("Parent style") == std::string::npos &&
               line.find("Missing number") == std::string::npos) {
      f.errors.push_back("TeX Error (line " + n() + "): " + esc(line));
      if (filePath != "N/A") ++f.byFile[filePath].errors;
    } else if (auto m = search(Vbox)) {
      LogBox b;
      if (m->matched(2)) lineRange(m->group(2), b);
      addBox(b, "Overfull \\vbox (too high by " + esc(m->group(1)) + ")",
             m->matched(2) ? "at TeX line " + m->group(2) : std::string("during output"));
    } else if (auto m = search(Hbox)) {
      LogBox b;
      if (m->matched(2)) lineRange(m->group(2), b);
      if (m->matched(3)) lineRange(m->group(3), b);
      addBox(b, "Overfull \\hbox (too wide by " + esc(m->group(1)) + ")",
             m->matched(2)   ? "in paragraph at lines " + m->group(2)
             : m->matched(3) ? "detected at line " + m->group(3)
                             : std::string("context unknown"));
    } else if (has(Underfull) && (underfull = underfullLine(line, ascii))) {
      const UnderfullLine& u = *underfull;
      LogBox b;
      b.overfull = false;
      std::string where = "during output";
      if (!u.first.empty()) {
        const std::string first(u.first), last(u.last);
        lineRange(first + "--" + last, b);
        where = "in paragraph at lines " + first + "--" + last;
      } else if (!u.at.empty()) {
        const std::string at(u.at);
        lineRange(at, b);
        where = "detected at line " + at;
      }
      std::string what;
      what.reserve(32 + u.badness.size());
      what.append("Underfull \\").append(u.box).append("box (badness ").append(u.badness).append(")");
      addBox(b, std::move(what), std::move(where));
    } else if (auto m = has(Underfull) && !ascii ? search(Underfull) : std::nullopt) {
      LogBox b;
      b.overfull = false;
      std::string where = "during output";
      if (m->matched(4)) {
        lineRange(m->group(4) + "--" + m->group(5), b);
        where = "in paragraph at lines " + m->group(4) + "--" + m->group(5);
      } else if (m->matched(6)) {
        lineRange(m->group(6), b);
        where = "detected at line " + m->group(6);
      }
      addBox(b, "Underfull \\" + m->group(1) + "box (badness " + m->group(2) + ")", where);
    } else if (auto m = search(Underfill)) {
      double a = markweft::parseFloat(m->group(3)).value_or(0);
      if (number(m->group(2)) > 0 || a > 50)
        f.underfilled.push_back("Underfilled Page/Column: Page " + m->group(2) + ", Col: " +
                                (m->group(1).empty() ? std::string("Main") : m->group(1)) + ", Amount1: " +
                                m->group(3) + "pt, Amount2: " + m->group(4) + "pt (input: " + esc(file) + ")");
    } else if (auto m = search(Parent)) {
      f.warnings.push_back("Stylesheet Warning: Parent style '" + esc(m->group(1)) + "' not found (referenced by '" +
                           esc(m->group(2)) + "')");
    } else if (auto m = search(Figures)) {
      f.messages.push_back("Vellumix Info: Figures changed - " + esc(m->group(1)));
    } else if (auto m = search(Cutouts)) {
      f.warnings.push_back("Layout Warning (Cutouts): Page " + m->group(3) + ", Mismatch calculated (" + m->group(1) +
                           ") vs. reported (" + m->group(2) + ") lines. Details: " + esc(m->group(4)));
    } else if (auto m = search(Taller)) {
      f.warnings.push_back("Font Layout Warning: For '" + esc(m->group(1)) + "', font height (" + esc(m->group(2)) +
                           ") > baseline (" + esc(m->group(3)) + ") (input: " + esc(file) + ")");
    } else if (auto m = f.version.empty() && has(Version) ? table.regex(Version).match(line) : std::nullopt) {
      f.version = "XeTeX Version " + esc(m->group(1)) + ", TeX Live " + esc(m->group(2));
    } else if (auto m = search(Written)) {
      f.pages = number(m->group(1));
    } else if (auto m = search(Baselineskip)) {
      f.info.push_back("Style Info: Baselineskip for '" + esc(m->group(1)) + "' was undefined, set to " +
                       esc(m->group(2)) + " (orig: " + esc(m->group(3)) + ") (input: " + esc(file) + ")");
    } else if (auto m = search(Deltas)) {
      f.info.push_back("Diglot/Polyglot Column Deltas: " + esc(m->group(1)) + " (Page: " + esc(page) +
                       ", File: " + esc(file) + ")");
    } else if (auto m = search(Summary)) {
      f.summary = std::array<int, 3>{number(m->group(1)), number(m->group(2)), number(m->group(3))};
    }
  }
  for (std::size_t i = 0; i < f.boxes.size(); ++i) {
    LogBox& b = f.boxes[i];
    if (refs && b.firstLine > 0 && b.file != "N/A") b.ref = refs(b.file, b.firstLine, b.lastLine);
    const std::string& t = boxTexts[i];
    const std::size_t cut = t.find('\x01');
    // "N/A" (no input file known) is shown whole, not cut at its slash.
    const std::size_t slash = b.file == "N/A" ? std::string::npos : b.file.rfind('/');
    std::string base = esc(std::string_view(b.file).substr(slash == std::string::npos ? 0 : slash + 1));
    std::string_view where = std::string_view(t).substr(cut + 1);
    // Lines of the job's copy of a book are named as the user's file has
    // them ("in paragraph at lines 12--14"; the numbers end the text).
    std::string userWhere;
    if (place && b.firstLine > 0 && b.file != "N/A") {
      const std::optional<SourceLine> first = place(b.file, b.firstLine), last = place(b.file, b.lastLine);
      const std::size_t numbers = where.rfind(' ');
      if (first && last && numbers != std::string_view::npos) {
        base = esc(first->file);
        userWhere.append(where, 0, numbers + 1).append(std::to_string(first->line));
        if (where.find("--", numbers) != std::string_view::npos)
          userWhere.append("--").append(std::to_string(last->line));
        where = userWhere;
      }
    }
    std::string text;
    text.reserve(t.size() + b.page.size() + b.ref.size() + base.size() + 32);
    text.append(t, 0, cut).append(" on page ").append(esc(b.page));
    if (!b.ref.empty()) text.append(" at ").append(esc(b.ref));
    text.append(" (input: ").append(base).append("), ").append(where).append(".");
    (b.overfull ? f.overfull : f.underfull).push_back(std::move(text));
  }
  return f;
}

namespace {

// Whether a USFM line opens with a verse: blanks and markers ("\\p", "\\w*")
// and then "\\v" and a blank.  Lines of ASCII are read here; where a
// character that is not ASCII could be a blank, the pattern decides.
bool opensWithVerse(std::string_view line) {
  static const Regex opening(R"(^(?:\s*\\[A-Za-z0-9]+\*?)*\s*\\v\s)");
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return false;
    if (!ascii(line[i])) return opening.search(line).has_value();
    if (line[i] != '\\') return false;
    ++i;
    if (i < line.size() && line[i] == 'v' && i + 1 < line.size()) {
      if (blank(line[i + 1])) return true;
      if (!ascii(line[i + 1])) return opening.search(line).has_value();
    }
    if (i == line.size() || !alnum(line[i])) return false;
    while (i < line.size() && alnum(line[i])) ++i;
    if (i < line.size() && line[i] == '*') ++i;
  }
}

}  // namespace

BookLines::BookLines(std::string_view usfm) {
  static const Regex id(R"(^\s*\\id\s+([A-Z0-9]{3}))");
  std::map<std::string, Number, std::less<>> known{{"", None}, {"0", Zero}};
  auto number = [&](std::string_view text) {
    auto it = known.find(text);
    if (it != known.end()) return it->second;
    const auto n = static_cast<Number>(numbers_.size());
    numbers_.emplace_back(text);
    known.emplace(std::string(text), n);
    return n;
  };
  Number ch = Zero, vs = Zero, lch = Zero, lvs = Zero;
  int count = 0;
  std::size_t pos = 0;
  while (pos <= usfm.size()) {
    std::size_t nl = usfm.find('\n', pos);
    std::string_view line = usfm.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? usfm.size() + 1 : nl + 1;
    if (book.empty())
      if (auto m = id.search(line)) book = m->group(1);
    Line l;
    l.ch = ch;
    l.vs = vs;
    l.opens = line.find("\\v") != std::string_view::npos && opensWithVerse(line);
    // Chapter and verse markers in the order they come: a backslash, the
    // marker's letter, then a blank.
    for (std::size_t at = line.find('\\'); at != std::string_view::npos; at = line.find('\\', at + 1)) {
      if (at + 2 >= line.size() || (line[at + 1] != 'c' && line[at + 1] != 'v') ||
          !std::isspace(static_cast<unsigned char>(line[at + 2])))
        continue;
      std::size_t b = line.find_first_not_of(" \t\r", at + 2);
      if (b == std::string_view::npos) break;
      std::size_t e = line.find_first_of(" \t\r\\", b);
      const Number num = number(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
      if (line[at + 1] == 'c') {
        ch = num;
        vs = Zero;
        continue;
      }
      vs = num;
      lch = ch;
      lvs = vs;
      ++count;
      if (l.fvs == None) {
        l.fch = ch;
        l.fvs = vs;
      }
    }
    l.lch = lch;
    l.lvs = lvs;
    l.count = count;
    lines_.push_back(l);
  }
}

std::string BookLines::reference(int first, int last) const {
  if (book.empty() || first < 1 || last < first || static_cast<std::size_t>(first) > lines_.size()) return {};
  // A paragraph that ends on a later line ends where that line's paragraph
  // begins, so that line holds none of its verses.
  const std::size_t from = static_cast<std::size_t>(first) - 1;
  const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(last > first ? last - 1 : last), lines_.size()) - 1;
  const Line& a = lines_[from];
  const Line& z = lines_[to];
  const bool started = z.count > (from > 0 ? lines_[from - 1].count : 0);
  // Lines that open with a verse begin at that verse; lines before a
  // chapter's first verse begin at the first verse they start.
  Number sc = a.opens ? a.fch : a.ch, sv = a.opens ? a.fvs : a.vs;
  if (sv == Zero && started)
    for (std::size_t i = from; i <= to; ++i)
      if (lines_[i].fvs != None) {
        sc = lines_[i].fch;
        sv = lines_[i].fvs;
        break;
      }
  if (sc == Zero) return book + " intro";
  const auto& n = numbers_;
  std::string ref = book + " " + (sv == Zero ? n[sc] : n[sc] + ":" + n[sv]);
  if (started && (z.lch != sc || z.lvs != sv)) ref += "-" + (z.lch == sc ? n[z.lvs] : n[z.lch] + ":" + n[z.lvs]);
  return ref;
}

std::string linesReference(std::string_view usfm, int first, int last) {
  return BookLines(usfm).reference(first, last);
}

void Report::get_log_analysis(std::string_view content, const LinesRef& refs, const LogFindings* found) {
  const std::string top = "Log File Analysis";
  if (trimmed(content).empty()) {
    add(top, "Log file content not available or empty.", lv::WARNING);
    return;
  }
  std::optional<LogFindings> made;
  if (!found) made = analyzeLogContent(content, refs);
  const LogFindings& f = found ? *found : *made;
  const std::string sum = top + "/A. Summary";
  if (!f.version.empty()) add(sum, "<b>TeX Engine:</b> " + f.version, lv::DEBUG, 200);
  if (f.pages) add(sum, "<b>Total Pages Output:</b> " + std::to_string(*f.pages), lv::DEBUG, 199);
  auto severity = [](std::size_t e, std::size_t w) { return e > 0 ? lv::CRITICAL : w > 0 ? lv::WARNING : lv::INFO; };
  if (f.summary) {
    auto [i, w, e] = *f.summary;
    add(sum, "<b>XeTeX Log Summary:</b> Info: " + std::to_string(i) + ", Warnings: " + std::to_string(w) +
                 ", Errors: " + std::to_string(e),
        severity(e, w), 198);
  } else {
    std::size_t w = f.warnings.size() + f.overfull.size() + f.underfull.size() + f.underfilled.size() +
                    f.missingImages.size();
    add(sum, "<b>Parsed Log Summary:</b> Errors: " + std::to_string(f.errors.size()) +
                 ", Warnings/Layout Issues: " + std::to_string(w),
        severity(f.errors.size(), w), 197);
  }
  auto counted = [](const std::vector<std::string>& v) {
    return v.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::to_string(v.size()) + " issue(s) found."};
  };
  // The count, then each box with its page and reference, so that the user
  // can find it; a log full of them lists the first few hundred.
  auto listed = [&](const std::vector<std::string>& v) {
    constexpr std::size_t most = 300;
    std::vector<std::string> out = counted(v);
    out.insert(out.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), most)));
    if (v.size() > most) out.push_back("... and " + std::to_string(v.size() - most) + " more in the log.");
    return out;
  };
  // The findings' own lists are listed where they are, not copied.
  const std::vector<std::string> overfull = listed(f.overfull), underfull = listed(f.underfull),
                                 underfilled = counted(f.underfilled);
  const struct {
    const char* name;
    const std::vector<std::string>& entries;
    int severity;
    const char* prefix;
  } parts[] = {
      {"B. Critical Errors", f.errors, lv::CRITICAL, ""},
      {"C. Warnings", f.warnings, lv::WARNING, ""},
      {"D. Missing Images", f.missingImages, lv::ERROR, ""},
      {"E. Overfull Boxes", overfull, lv::WARNING, ""},
      {"E. Underfull Boxes", underfull, lv::WARNING, ""},
      {"F. Underfilled Pages", underfilled, lv::WARNING, ""},
      {"G. Vellumix Specific Messages", f.messages, lv::WARNING, "Vellumix "},
      {"H. Other Information", f.info, lv::DEBUG, "Info "},
  };
  int counter = 100;
  for (const auto& p : parts) {
    const std::string key = top + "/" + p.name;
    if (p.entries.empty()) {
      add(key, "None detected.", lv::INFO, counter);
      counter -= 5;
      continue;
    }
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
      if (!*p.prefix) {
        add(key, p.entries[i], p.severity, counter - static_cast<int>(i));
        continue;
      }
      add(key, std::string(p.prefix) + std::to_string(i + 1) + ". " + p.entries[i], p.severity,
          counter - static_cast<int>(i));
    }
    counter -= static_cast<int>(p.entries.size()) + 5;
  }
}

// ---- the page spread ----

namespace {

std::string px(double v) { return fixed(v, 2) + "px"; }

// One page of the spread (`left`: the left-hand page).
std::string renderSinglePage(const SpreadData& d, double scale, bool left, double label, double inner,
                             double outer) {
  const double w = d.pageWidth * scale, h = d.pageHeight * scale;
  const double lm = left ? outer : inner, rm = left ? inner : outer;  // mm
  const double top = d.top * scale, bottom = d.bottom * scale, lpx = lm * scale, rpx = rm * scale;
  const double bw = std::max(0.0, w - lpx - rpx), bh = std::max(0.0, h - top - bottom);
  const std::string pnum = d.rtl ? (left ? "7" : "6") : (left ? "4" : "5");
  std::string out = "<div style=\"position: relative; box-sizing: border-box; width: " + px(w) + "; height: " +
                    px(h) + "; padding: " + px(top) + " " + px(rpx) + " " + px(bottom) + " " + px(lpx) +
                    "; background: #e0e8ff; border: 1px solid #333;\">";
  out += "<div style=\"position: absolute; top: 5px; " + std::string(left ? "left" : "right") +
         ": 5px; font-size: " + std::to_string(static_cast<int>(label * 1.2)) + "px; color: #555;\">" + pnum +
         "</div>";
  const double fs = std::max(8.0, h / 18);
  out += "<div style=\"position: relative; box-sizing: border-box; width: 100%; height: 100%; background: white; "
         "border: 1px dashed #666; display: flex; flex-direction: column; justify-content: center; "
         "align-items: center; text-align: center; font-size: " +
         px(fs) + "; color: #444; line-height: 1.1;\">";
  out += std::string(d.columns == 2 ? "Double" : "Single") + "<br/>Column<br/>Text Block<br/><br/>" +
         fixed(d.fontsize, 2) + "pt/" + fixed(d.linespacing, 2) + "pt";
  if (d.columns == 2)
    out += "<div style=\"position: absolute; left: 50%; top: 0; bottom: 0; border-left: 1px solid #aaa;\"></div>";
  out += "</div>";
  auto labelDiv = [&](const std::string& tip, double mm, const std::string& where) {
    std::string v = fixed(mm, 1) + "mm";
    return "<div title=\"" + tip + ": " + v + "\" style=\"position: absolute; color: #36c; font-size: " + px(label) +
           "; white-space: nowrap; overflow: hidden; " + where + "\">" + v + "</div>";
  };
  const double hv = label / 2 + 1;
  out += labelDiv("Top Margin", d.top, "left: " + px(lpx) + "; width: " + px(bw) + "; text-align: center; top: " +
                                           px(top / 2 - hv) + ";");
  out += labelDiv("Bottom Margin", d.bottom, "left: " + px(lpx) + "; width: " + px(bw) +
                                                 "; text-align: center; bottom: " + px(bottom / 2 - hv) + ";");
  const std::string vert = "height: " + px(bh) + "; top: " + px(top) +
                           "; writing-mode: vertical-rl; transform: rotate(180deg); text-align: center;";
  out += labelDiv("Left Margin", lm, "left: " + px(lpx / 2 - 0.6 * label) + "; " + vert);
  out += labelDiv("Right Margin", rm, "right: " + px(rpx / 2 - 0.6 * label) + "; " + vert);
  return out + "</div>";
}

}  // namespace

std::string generatePageSpreadVisualization(const SpreadData& d, double hpx) {
  if (!std::isfinite(d.pageWidth) || !std::isfinite(d.pageHeight))
    return "<p><em>Invalid data for spread visualization: " + esc("page size is not a number") + "</em></p>";
  if (d.pageWidth <= 0 || d.pageHeight <= 0) return "<p><em>Page dimensions must be positive.</em></p>";
  const double scale = hpx / d.pageHeight;
  const double label = std::clamp(d.pageHeight * scale / 20, 7.0, 11.0);
  double inner = d.side + d.gutter, outer = d.side;
  if (d.outerGutter) std::swap(inner, outer);
  const double gap = std::max(2.0, d.pageWidth * scale / 40);
  std::string out =
      "<div style=\"text-align: center; padding: 10px 5px 5px 5px; margin-top: 10px; border: 1px solid #eee; "
      "background: #f9f9f9;\"><div style=\"display: flex; justify-content: center; align-items: flex-start; gap: " +
      px(gap) + ";\">";
  out += renderSinglePage(d, scale, true, label, inner, outer);
  out += renderSinglePage(d, scale, false, label, inner, outer);
  out += "</div></div>";
  std::erase(out, '\n');
  return out;
}

}  // namespace vellumix
