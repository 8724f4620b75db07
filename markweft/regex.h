// The one regular-expression wrapper of the program, over PCRE2 in UTF and
// UCP modes, so \d, \w and \s match Unicode as users expect.
//
// Patterns follow the program's dialect, the one users write in change
// files; what PCRE2 lacks or spells differently is translated here (and only
// here, in regex_dialect.cpp) before compiling:
//   - version-1 mode ((?V1) or the Version1 flag): nested classes and the
//     set operators || (union), ~~ (symmetric difference), && (intersection)
//     and -- (difference), in order of increasing precedence;
//   - \p{...} by long names and aliases (\p{Letter}, \p{gc=Lu},
//     \p{Script=Greek}, \p{InGreek}, \p{Block=...}, \p{Alpha=No}); a bare
//     script name means the script extensions;
//   - \w, \W, \b, \B, \m and \M count combining marks, joiners and
//     connector punctuation as word characters;
//   - \Z is the very end of the text; \uXXXX, \UXXXXXXXX, \N{NAME}, octal
//     escapes name characters; \v is the vertical tab; {,n} is {0,n};
//   - inline flags: in version 0 they hold for the whole pattern wherever
//     they stand; in version 1 up to the end of their group; (?f) asks for
//     full case folding, which version 1 has under ignore-case anyway;
//   - a look-behind of any length (run backwards over the reversed text);
//     one that cannot be run backwards (holding a back-reference, a
//     look-around, a capturing group...) is a RegexError, never a wrong match.
// Named groups are written (?P<name>...) or (?<name>...).
//
// Matching stops with RegexLimitError when a pattern backtracks past the
// match limit, so a runaway pattern fails instead of hanging.
//
// Positions: a Match gives byte offsets (bstart/bend) for slicing the UTF-8
// subject and code-point offsets (start/end) for everything a user sees.
// A Regex is immutable after construction and may be used from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/errors.h"

namespace markweft {

// A pattern that does not compile.  The message is PCRE2's, followed by
// " at position <n>" (code points into the pattern as written).
class RegexError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// A match that gave up: the match, depth or memory limit was reached.
class RegexLimitError : public RegexError {
 public:
  using RegexError::RegexError;
};

// A replacement template, read once: "\1".."\99", "\g<1>" and "\g<name>"
// give a group ("" when it did not take part); "\n", "\r", "\t", "\f",
// "\v", "\a", "\b" and "\\" give those characters; "\x" with two, "\u"
// with four and "\U" with eight hexadecimal digits give that character; a
// backslash before anything else stays, with what follows it ("\+wh").
class Template {
 public:
  explicit Template(std::string_view text);

  const std::string& text() const { return text_; }
  // The text when it names no group, else no value.
  const std::optional<std::string>& literal() const { return literal_; }

 private:
  friend class Match;
  friend class Regex;
  struct Piece {
    std::string text;  // literal text, or the group name
    std::size_t group = 0;
    enum Kind { Text, Number, Name } kind = Text;
  };
  std::string text_;
  std::vector<Piece> pieces_;
  std::optional<std::string> literal_;
};

class Regex;
namespace detail {
struct RegexImpl;
}

// One match.  It refers to the subject it was found in, which must outlive it.
class Match {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Number of groups, not counting group 0.
  std::size_t groupCount() const { return spans_.size() - 1; }
  // Whether group `i` took part in the match.
  bool matched(std::size_t i) const { return i < spans_.size() && spans_[i].first != npos; }
  // The text of group `i` ("" when it did not take part).
  std::string group(std::size_t i = 0) const;
  std::string group(std::string_view name) const;
  // The text of group `i`, or no value when it did not take part.
  std::optional<std::string> groupOpt(std::size_t i) const;
  std::optional<std::string> groupOpt(std::string_view name) const;
  // Every group from 1 on, as groupOpt gives them.
  std::vector<std::optional<std::string>> groups() const;

  // Byte offsets into the subject (npos for a group that did not take part).
  std::size_t bstart(std::size_t i = 0) const { return spans_.at(i).first; }
  std::size_t bend(std::size_t i = 0) const { return spans_.at(i).second; }
  // Code-point offsets into the subject (npos for a group that did not take part).
  std::size_t start(std::size_t i = 0) const;
  std::size_t end(std::size_t i = 0) const;

  // The replacement template expanded against this match (see Template).
  // Throws RegexError "invalid group reference <n>" or "unknown group name
  // '<name>'" for a group the pattern does not have.
  std::string expand(std::string_view templ) const { return expand(Template(templ)); }
  std::string expand(const Template& templ) const;

  std::string_view subject() const { return subject_; }

 private:
  friend class Regex;
  std::shared_ptr<const detail::RegexImpl> re_;
  std::string_view subject_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  // A known pair (byte, code point) at or before the match, for cheap
  // code-point offsets while walking a long text.
  std::size_t anchorByte_ = 0;
  std::size_t anchorCp_ = 0;
  std::size_t toCp(std::size_t byte) const;
};

// Whether a call checks that its subject is valid UTF-8 (PCRE2 reads it as
// such).  The check is a pass over the whole subject; a caller that applies
// many patterns to one text it has made valid itself may vouch for it with
// Trusted.  Invalid UTF-8 passed as Trusted is undefined behaviour.
enum class Utf8 { Check, Trusted };

class Regex {
 public:
  enum Flag : unsigned {
    None = 0,
    IgnoreCase = 1,
    Multiline = 2,
    DotAll = 4,
    Verbose = 8,
    // Matches only at the start position given: anchored when compiled, so
    // the JIT serves it (see matchSpan).
    Anchored = 16,
    Version1 = 32,  // the dialect's version-1 mode, as (?V1)
    FullCase = 64,  // full case folding under ignore-case, as (?f)
    // Compiled for the JIT only once it has been matched many times (the
    // matches before are the interpreter's): for a pattern most runs match
    // a few dozen times, where compiling it would cost more than the JIT
    // saves.  Matches are the same either way.  Its look-behinds are always
    // the interpreter's.
    LateJit = 128,
  };

  // Byte offsets of one match: where it ends and where the asked-for group
  // starts and ends (npos when that group did not take part).
  struct Span {
    std::size_t end;
    std::size_t gstart;
    std::size_t gend;
  };

  explicit Regex(std::string_view pattern, unsigned flags = None);
  ~Regex();
  Regex(const Regex&);
  Regex& operator=(const Regex&);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  const std::string& pattern() const { return pattern_; }
  unsigned flags() const { return flags_; }
  // The pattern as PCRE2 compiles it.
  const std::string& translation() const;
  std::size_t groupCount() const;
  // Number of a named group, or no value.
  std::optional<std::size_t> groupIndex(std::string_view name) const;

  // First match at or after byte `pos`.  A Match refers to its subject, so
  // these refuse a temporary string at compile time.
  std::optional<Match> search(std::string_view subject, std::size_t pos = 0) const;
  std::optional<Match> search(const char* subject, std::size_t pos = 0) const { return search(std::string_view(subject), pos); }
  std::optional<Match> search(std::string&&, std::size_t = 0) const = delete;
  // A match that starts exactly at byte `pos`.
  std::optional<Match> match(std::string_view subject, std::size_t pos = 0) const;
  std::optional<Match> match(const char* subject, std::size_t pos = 0) const { return match(std::string_view(subject), pos); }
  std::optional<Match> match(std::string&&, std::size_t = 0) const = delete;
  // A match that starts exactly at byte `pos`, reduced to its end and the
  // span of group `group`.  Made for many calls over one long text: the
  // subject must be valid UTF-8 and is not checked, nothing is allocated for
  // patterns with fewer than 64 groups, and with Anchored the JIT runs.
  std::optional<Span> matchSpan(std::string_view subject, std::size_t pos, std::size_t group = 0) const;
  // A match of the whole subject.
  std::optional<Match> fullmatch(std::string_view subject) const;
  std::optional<Match> fullmatch(const char* subject) const { return fullmatch(std::string_view(subject)); }
  std::optional<Match> fullmatch(std::string&&) const = delete;
  // Every non-overlapping match from left to right; an empty match right
  // after another match is allowed, an empty match where the last empty one
  // was is not.  `fn` returns false to stop.
  void finditer(std::string_view subject, const std::function<bool(const Match&)>& fn,
                Utf8 utf8 = Utf8::Check) const;
  std::vector<Match> findall(std::string_view subject) const;
  std::vector<Match> findall(const char* subject) const { return findall(std::string_view(subject)); }
  std::vector<Match> findall(std::string&&) const = delete;

  // Replaces matches (all when `count` is 0) by the expanded template or by
  // the function's result.
  // A template's groups are checked before any match: RegexError for a group
  // the pattern does not have.
  std::string sub(std::string_view subject, std::string_view templ, std::size_t count = 0) const;
  std::string sub(std::string_view subject, const Template& templ, std::size_t count = 0,
                  Utf8 utf8 = Utf8::Check) const;
  std::string sub(std::string_view subject, const std::function<std::string(const Match&)>& fn,
                  std::size_t count = 0, Utf8 utf8 = Utf8::Check) const;
  // RegexError when the template names a group the pattern does not have.
  void checkTemplate(const Template& templ) const;

  // Splits at matches, empty ones included; the texts of groups are kept
  // between the pieces ("" for a group that did not take part).
  std::vector<std::string> split(std::string_view subject, std::size_t maxsplit = 0) const;

  // Backslash-escapes the characters that have a meaning in patterns:
  // ()[]{}?*+-|^$\.&~# and blank, tab, newline, carriage return, vertical tab
  // and form feed.
  static std::string escape(std::string_view text);

 private:
  std::string pattern_;
  unsigned flags_;
  std::shared_ptr<const detail::RegexImpl> impl_;
  std::optional<Match> run(std::string_view subject, std::size_t pos, unsigned options) const;
};

}  // namespace markweft
