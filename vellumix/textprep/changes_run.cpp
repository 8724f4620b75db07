// Applying change rules: runs, context functions and replacement functions.
// Nothing here compiles a pattern: every rule arrives compiled.
#include <iostream>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {

namespace {

// The logger the tests look up by the same name to raise its level, so the name is part of what
// they rely on.
markweft::Logger& logger() { return markweft::getLogger("vellumix.changes"); }

// ---- replacement functions ----

// One item of a replacement that calls functions.
struct FnNode {
  enum Kind { Text, Group, Call } kind = Text;
  std::string text;  // Text: literal text; Call: the function's name
  std::size_t group = 0;
  // A vector of the type still being defined is allowed since C++17; a plain FnNode member here
  // would not compile.
  std::vector<FnNode> arg;  // Call: the argument
};

// Reads exactly n hex digits from position from: for "00e9" v goes 0, 0, 14, 233. Gives nothing
// when the text is too short, a character is no hex digit or the value lies past the last code
// point. Surrogates pass here and are handled by escape().
std::optional<char32_t> hexRun(std::string_view t, std::size_t from, std::size_t n) {
  if (from + n > t.size()) return std::nullopt;
  char32_t v = 0;
  for (std::size_t k = from; k < from + n; ++k) {
    char c = t[k];
    int h = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(h);
  }
  // Callers ask for 4 or 8 digits, and eight fill 32 bits exactly, so v has not wrapped before
  // this test.
  if (v > 0x10FFFF) return std::nullopt;
  return v;
}

// Reads "$name{argument}" calls (arguments may hold further calls and "\}")
// and the function-mode escapes.  A call without its closing brace is text.
class FnParser {
 public:
  // Keeps only a view: the text must outlive the parser. The nodes own copies, so they may live on
  // without it.
  explicit FnParser(std::string_view t) : t_(t) {}

  std::vector<FnNode> parse() {
    // Never set at this level, where a "}" is plain text, and so not looked at.
    bool closed = false;
    return sequence(false, closed);
  }

 private:
  std::string_view t_;
  // Reading position shared by sequence(), escape() and call(). Each moves it past what it used; a
  // call() that fails puts it back.
  std::size_t i_ = 0;
  // Without this list, "$a{$a{$a{" would be read again at each level: every unclosed call is
  // tried, given up and its rest read as text, which doubles the work for each further call.
  std::vector<std::size_t> failed_;  // call starts known to have no closing brace

  // Joins neighbouring text into one node; a new one starts only at the beginning or after a Group
  // or Call.
  static void addText(std::vector<FnNode>& out, std::string_view s) {
    if (out.empty() || out.back().kind != FnNode::Text) out.push_back({FnNode::Text, "", 0, {}});
    out.back().text += s;
  }

  // Collects nodes up to the end of the text or, inside an argument, up to the first "}" that no
  // escape or inner call has taken. Reaching the end leaves closed false, which is how call()
  // learns that its brace is missing.
  std::vector<FnNode> sequence(bool inArg, bool& closed) {
    std::vector<FnNode> out;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (inArg && c == '}') {
        ++i_;
        closed = true;
        return out;
      }
      // Escapes come before calls and use up two characters, so the "$" of "\$" starts no call.
      if (c == '\\') {
        escape(out);
        continue;
      }
      // After a failed call() the position is still on the "$", which then becomes text below.
      if (c == '$' && call(out)) continue;
      // Copying byte by byte keeps multi-byte characters whole, since addText() appends the bytes
      // to the same node.
      addText(out, t_.substr(i_, 1));
      ++i_;
    }
    return out;
  }

  // Handles the backslash at the reading position and always moves on, so sequence() cannot stall.
  // An unknown escape keeps its backslash: "\}" gives both characters but does not close the
  // argument.
  void escape(std::vector<FnNode>& out) {
    if (i_ + 1 >= t_.size()) {
      addText(out, "\\");
      ++i_;
      return;
    }
    char d = t_[i_ + 1];
    std::optional<char32_t> ch;
    std::size_t used = 2;
    switch (d) {
      case 'n': ch = U'\n'; break;
      case 'r': ch = U'\r'; break;
      case 't': ch = U'\t'; break;
      case '\\': ch = U'\\'; break;
      case '\'': ch = U'\''; break;
      case '"': ch = U'"'; break;
      case 'a': ch = U'\a'; break;
      case 'b': ch = U'\b'; break;
      case 'f': ch = U'\f'; break;
      case 'v': ch = U'\v'; break;
      // A backslash before a line break removes both.
      case '\n':
        i_ += 2;
        return;
      case 'u':
        if ((ch = hexRun(t_, i_ + 2, 4))) used = 6;
        break;
      case 'U':
        if ((ch = hexRun(t_, i_ + 2, 8))) used = 10;
        break;
      default:
        // One digit only: "\12" is group 1 followed by the text "2". Whether the pattern has that
        // group is checked in evaluate().
        if (d >= '0' && d <= '9') {
          out.push_back({FnNode::Group, "", static_cast<std::size_t>(d - '0'), {}});
          i_ += 2;
          return;
        }
        break;
    }
    if (ch) {
      addText(out, markweft::toUtf8(*ch >= 0xD800 && *ch <= 0xDFFF ? 0xFFFD : *ch));
      i_ += used;
    } else {
      addText(out, t_.substr(i_, 2));
      i_ += 2;
    }
  }

  // On success appends one Call node and leaves the position after the closing brace. On failure
  // out and the position are as before, because the argument is gathered in a vector of its own.
  bool call(std::vector<FnNode>& out) {
    std::size_t start = i_;
    if (std::find(failed_.begin(), failed_.end(), start) != failed_.end()) return false;
    std::size_t j = i_ + 1;
    while (j < t_.size() && t_[j] >= 'a' && t_[j] <= 'z') ++j;
    // The name needs at least one letter from a to z and the brace right after it: "$5" and
    // "$Upper{x}" are text.
    if (j == i_ + 1 || j >= t_.size() || t_[j] != '{') return false;
    std::string name(t_.substr(i_ + 1, j - i_ - 1));
    i_ = j + 1;
    bool closed = false;
    std::vector<FnNode> arg = sequence(true, closed);
    if (!closed) {
      i_ = start;
      failed_.push_back(start);
      return false;
    }
    out.push_back({FnNode::Call, std::move(name), 0, std::move(arg)});
    return true;
  }
};

std::string evaluate(const std::vector<FnNode>& nodes, ChangeRun& run, const markweft::Match& m);

// An unknown name hands back its argument, so "$foo{abc}" gives "abc". A "set" call adds nothing
// to the output, as setvar() returns an empty string.
std::string applyFunction(const std::string& name, const std::string& arg, ChangeRun& run) {
  if (name == "upper") return markweft::upper(arg);
  if (name == "lower") return markweft::lower(arg);
  if (name == "title") return markweft::title(arg);
  if (name == "var") return run.getvar(arg);
  if (name == "set") {
    // Only the first comma separates: "x, a,b" sets x to "a,b". Spaces are dropped around that
    // comma, not at the outer ends.
    auto comma = arg.find(',');
    if (comma == std::string::npos)
      throw ChangeFunctionError("Function set needs two arguments separated by \",\", got \"" + arg + "\"");
    return run.setvar(markweft::rstrip(arg.substr(0, comma)), markweft::lstrip(arg.substr(comma + 1)));
  }
  return arg;
}

// Works from left to right and evaluates an argument before its function, so a "$set" is seen by a
// later "$var" in the same replacement. "$lower{$upper{\1}x}" with group 1 "Ab" goes "AB", "ABx",
// "abx".
std::string evaluate(const std::vector<FnNode>& nodes, ChangeRun& run, const markweft::Match& m) {
  std::string out;
  for (auto& n : nodes) {
    switch (n.kind) {
      case FnNode::Text:
        out += n.text;
        break;
      case FnNode::Group:
        if (n.group > m.groupCount()) throw markweft::RegexError("invalid group reference " + std::to_string(n.group));
        out += m.group(n.group);
        break;
      case FnNode::Call:
        out += applyFunction(n.text, evaluate(n.arg, run, m), run);
        break;
    }
  }
  return out;
}

}  // namespace

// Looks for the opening of a call only; a text such as "$upper{b" also counts and is given back
// unchanged by the parser.
bool isReplaceFunction(const std::string& text) {
  static const markweft::Regex call(R"((?<!\\)\$[a-z]+\{)");
  return call.search(text).has_value();
}

// Parses once. Copies of the returned function share the constant nodes, while variables live in
// the ChangeRun passed to each call.
ReplaceFn parseReplaceFunction(const std::string& text) {
  auto nodes = std::make_shared<const std::vector<FnNode>>(FnParser(text).parse());
  return [nodes](ChangeRun& run, const markweft::Match& m) { return evaluate(*nodes, run, m); };
}

// ---- rules ----

std::string ChangeRule::describe() const {
  std::string ctx;
  if (std::holds_alternative<std::monostate>(context))
    ctx = "None";
  else if (auto* b = std::get_if<std::string>(&context))
    ctx = *b;
  else
    ctx = "<context function>";
  std::string repl;
  if (auto* t = std::get_if<markweft::Template>(&replacement))
    repl = "\"" + t->text() + "\"";
  else
    repl = "<function>";
  return "(" + ctx + ", \"" + (pattern ? pattern->pattern() : std::string()) + "\", " + repl + ", " + location + ")";
}

void printError(const std::string& msg) { std::cerr << msg << "\n"; }

// ---- context functions ----

namespace {

using PatternList = std::vector<std::shared_ptr<const markweft::Regex>>;

// The text of a match is valid UTF-8 when its subject was (matches end on
// character boundaries), so only the outermost level checks.
std::string applyLevel(const PatternList& pats, std::size_t level, const Substitution& sub, const std::string& text) {
  // Each match of this level's pattern is handed to the next level, and a match of the last one to
  // sub; text outside the matches stays. The list must not be empty, which make_contextsfn()
  // ensures.
  return pats[level]->sub(
      text,
      [&](const markweft::Match& m) {
        std::string inner = m.group();
        return level + 1 == pats.size() ? sub(inner) : applyLevel(pats, level + 1, sub, inner);
      },
      0, level == 0 ? markweft::Utf8::Check : markweft::Utf8::Trusted);
}

}  // namespace

// Skips null patterns and gives no function when none is left, even if a book is named. The
// function holds its own copies of the book and the patterns.
std::optional<ContextFn> make_contextsfn(const std::optional<std::string>& bk, const PatternList& patterns) {
  PatternList pats;
  for (auto& p : patterns)
    if (p) pats.push_back(p);
  if (pats.empty()) return std::nullopt;
  return ContextFn([bk, pats](const Substitution& sub, const std::optional<std::string>& b, const std::string& text) {
    // A run without a book differs from any named book, so its text comes back unchanged.
    if (bk && bk != b) return text;
    return applyLevel(pats, 0, sub, text);
  });
}

// ---- runs ----

ChangeRun::ChangeRun(const ChangeRules& changes, const std::optional<std::string>& dat,
                     const std::optional<std::string>& bk, const ChangeErrorFn& errorfn)
    : bk_(bk) {
  // Without a text no rule runs and res stays empty.
  if (!dat) return;
  // Lets "$var{bk}" give the book code. A "$set" of bk changes only this variable; the book test
  // in apply() uses bk_.
  vars_["bk"] = bk.value_or("");
  auto& log = logger();
  bool trace = log.isEnabledFor(markweft::loglevel::TRACE5);
  // Every rule then works on valid UTF-8 and needs no check of its own.
  std::string text = markweft::isValidUtf8(*dat) ? *dat : markweft::decodeUtf8(*dat);
  for (const auto& rule : changes) {
    if (bk) MW_DEBUG(log, "at " + *bk + " Change: " + rule->describe());
    try {
      // Assigned only once the whole rule has succeeded: after a failure the next rule gets the
      // text from before this one. Variables already set by the failed rule keep their values.
      text = apply(*rule, text, trace);
    } catch (const markweft::RegexLimitError& e) {
      if (errorfn) errorfn(_("Regular expression error: ") + e.what() + "\n at " + rule->location);
    } catch (const markweft::RegexError& e) {
      if (errorfn) errorfn(std::string(e.what()) + "\n at " + rule->location);
    } catch (const ChangeFunctionError& e) {
      // Leaves the constructor, so the caller gets no partly changed text.
      throw ChangeFunctionError(std::string(e.what()) + "\n at " + rule->location);
    }
  }
  res = std::move(text);
}

std::string ChangeRun::setvar(const std::string& name, const std::string& value) {
  vars_[name] = value;
  return {};
}

std::string ChangeRun::getvar(const std::string& name) const {
  auto it = vars_.find(name);
  return it == vars_.end() ? std::string() : it->second;
}

// A rule bound to a book code is skipped in other books and in runs without a book. A context
// function gets the substitution as a callback and decides which parts of the text it sees.
std::string ChangeRun::apply(const ChangeRule& rule, const std::string& text, bool trace) {
  using markweft::Utf8;
  if (auto* book = std::get_if<std::string>(&rule.context))
    return bk_ && *bk_ == *book ? substitute(rule, text, trace, Utf8::Trusted) : text;
  // A context function may hand over any text: that is checked.
  if (auto* fn = std::get_if<ContextFn>(&rule.context))
    return (*fn)([&](const std::string& t) { return substitute(rule, t, trace, Utf8::Check); }, bk_, text);
  return substitute(rule, text, trace, Utf8::Trusted);
}

std::string ChangeRun::substitute(const ChangeRule& rule, const std::string& text, bool trace, markweft::Utf8 utf8) {
  const markweft::Regex& re = *rule.pattern;
  auto logged = [&](const markweft::Match& m, std::string result) {
    MW_LOG(logger(), markweft::loglevel::TRACE5,
           "match(" + std::to_string(m.start()) + "," + std::to_string(m.end()) + ")=" + m.group() + "->" + result +
               " at " + rule.location);
    return result;
  };
  if (auto* t = std::get_if<markweft::Template>(&rule.replacement)) {
    if (!trace) return re.sub(text, *t, 0, utf8);
    // Tracing expands the template match by match, so it is checked against the pattern
    // beforehand.
    re.checkTemplate(*t);
    return re.sub(text, [&](const markweft::Match& m) { return logged(m, m.expand(*t)); }, 0, utf8);
  }
  const ReplaceFn& fn = std::get<ReplaceFn>(rule.replacement);
  return re.sub(
      text,
      [&](const markweft::Match& m) {
        std::string r = fn(*this, m);
        // Later rules take the text as valid UTF-8 without a check, so each replacement has to be
        // valid before it goes in.
        if (!markweft::isValidUtf8(r)) r = markweft::decodeUtf8(r);
        return trace ? logged(m, std::move(r)) : r;
      },
      0, utf8);
}

// The shared services' entry point.
std::optional<std::string> runChanges(const ChangeRules& changes, const std::optional<std::string>& bk,
                                      const std::optional<std::string>& dat, const ChangeErrorFn& errorfn) {
  return ChangeRun(changes, dat, bk, errorfn).res;
}

}  // namespace vellumix
