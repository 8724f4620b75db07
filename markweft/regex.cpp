// The PCRE2 wrapper: compiling translated patterns, the match loop and its
// limits, the look-behind callouts, and replacement templates.  The dialect's
// translation itself is in regex_dialect.cpp.
//
// Matching contexts (limits, JIT stacks) are per thread; a match's callout
// state lives on the stack of the call that matches, so one Regex may be used
// by any number of threads at once.
#include "markweft/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "markweft/detail/bytescan.h"
#include "markweft/detail/regex_dialect.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

// A runaway pattern gives up after this many backtracking steps, this deep
// a nesting of backtracking points, or this much memory (KiB).
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
constexpr std::size_t kJitStackMax = 16 * 1024 * 1024;

std::string pcre2Message(int code) {
  PCRE2_UCHAR buf[256];
  pcre2_get_error_message(code, buf, sizeof buf);
  return reinterpret_cast<char*>(buf);
}

bool isLimitError(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

[[noreturn]] void throwMatchError(int rc) {
  if (isLimitError(rc)) throw RegexLimitError(pcre2Message(rc));
  throw RegexError("regular expression failed: " + pcre2Message(rc));
}

// One match context with its own JIT stack.
struct MatchContext {
  pcre2_match_context* ctx = nullptr;
  pcre2_jit_stack* stack = nullptr;
  MatchContext() {
    ctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(ctx, kMatchLimit);
    pcre2_set_depth_limit(ctx, kDepthLimit);
    pcre2_set_heap_limit(ctx, kHeapLimitKiB);
    stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (stack) pcre2_jit_stack_assign(ctx, nullptr, stack);
  }
  ~MatchContext() {
    if (stack) pcre2_jit_stack_free(stack);
    pcre2_match_context_free(ctx);
  }
  MatchContext(const MatchContext&) = delete;
  MatchContext& operator=(const MatchContext&) = delete;
};

// The outer context serves whole patterns; the inner one serves look-behind
// bodies, which run while an outer match is under way.
MatchContext& outerContext() {
  thread_local MatchContext c;
  return c;
}
MatchContext& innerContext() {
  thread_local MatchContext c;
  return c;
}

pcre2_code* compileOrThrow(const std::string& text, const detail::DialectFlags& f, const std::string& original,
                           uint32_t extra = 0) {
  uint32_t opts = PCRE2_UTF | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_BACKSLASH_C | extra;
  if (!f.ascii) opts |= PCRE2_UCP;
  if (f.ignoreCase) opts |= PCRE2_CASELESS;
  if (f.multiline) opts |= PCRE2_MULTILINE;
  if (f.dotAll) opts |= PCRE2_DOTALL;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE erroff = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), opts, &err, &erroff, cc);
  pcre2_compile_context_free(cc);
  if (!code) {
    std::string msg = pcre2Message(err);
    if (text == original)
      msg += " at position " + std::to_string(byteToCp(text, erroff));
    else
      msg += " at position " + std::to_string(byteToCp(text, erroff)) + " of its translation " + text;
    throw RegexError(msg);
  }
  return code;
}

// The text with its code points in reverse order (UTF-8 kept valid).  Runs
// of ASCII are turned round whole; only the other characters are copied one
// by one.
std::string reversedText(std::string_view s) {
  std::string out(s.size(), '\0');
  char* o = out.data() + s.size();
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t end = detail::skipAscii(s, i); end > i) {
      o -= end - i;
      std::reverse_copy(s.data() + i, s.data() + end, o);
      i = end;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > s.size()) n = s.size() - i;
    o -= n;
    s.copy(o, n, i);
    i += n;
  }
  return out;
}

}  // namespace

namespace detail {

struct RegexImpl {
  pcre2_code* code = nullptr;
  std::string translation;
  std::size_t groups = 0;
  std::vector<std::pair<std::string, std::size_t>> names;
  struct Lookbehind {
    pcre2_code* code = nullptr;
    bool negative = false;
    bool atMatchStart = false;
  };
  std::vector<Lookbehind> lookbehinds;
  // Bytes every match holds at or after its attempt's start (see
  // detail::requiredLiteral); empty when none is known.
  std::string required;

  // Patterns compiled with Regex::LateJit: matched by the interpreter
  // until this many matches have been asked for.
  static constexpr unsigned kLateJitMatches = 256;
  bool lateJit = false;

  // The code to match with.  Compiles the patterns for the JIT before the
  // first match (a failure leaves the interpreter to match): a pattern never
  // matched in a run costs no JIT compilation.  Any thread may call it; none
  // matches before it returns.  A late pattern keeps `code` as compiled
  // (other threads may be matching it) and gets a copy compiled for the JIT.
  const pcre2_code* jit() const {
    if (jitted_.load(std::memory_order_acquire)) return matchCode_.load(std::memory_order_acquire);
    if (lateJit && asked_.fetch_add(1, std::memory_order_relaxed) < kLateJitMatches) return code;
    std::lock_guard<std::mutex> hold(jitting_);
    if (jitted_.load(std::memory_order_relaxed)) return matchCode_.load(std::memory_order_relaxed);
    if (lateJit) {
      pcre2_code* copy = pcre2_code_copy(code);
      if (copy) {
        pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE);
        jitCopy_ = copy;
        matchCode_.store(copy, std::memory_order_release);
      }
    } else {
      pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
      for (const auto& lb : lookbehinds) pcre2_jit_compile(lb.code, PCRE2_JIT_COMPLETE);
    }
    jitted_.store(true, std::memory_order_release);
    return matchCode_.load(std::memory_order_relaxed);
  }

  RegexImpl() = default;
  RegexImpl(const RegexImpl&) = delete;
  RegexImpl& operator=(const RegexImpl&) = delete;
  ~RegexImpl() {
    if (jitCopy_) pcre2_code_free(jitCopy_);
    if (code) pcre2_code_free(code);
    for (auto& lb : lookbehinds)
      if (lb.code) pcre2_code_free(lb.code);
  }
  std::optional<std::size_t> index(std::string_view name) const {
    for (auto& [n, i] : names)
      if (n == name) return i;
    return std::nullopt;
  }

 private:
  mutable std::atomic<bool> jitted_{false};
  mutable std::mutex jitting_;
  mutable std::atomic<unsigned> asked_{0};
  mutable pcre2_code* jitCopy_ = nullptr;
  mutable std::atomic<const pcre2_code*> matchCode_{nullptr};

  friend class markweft::Regex;
};

// One matching session over one subject: the match data, reused from match
// to match, and what the look-behind callouts need.
class Matcher {
 public:
  Matcher(const RegexImpl& re, std::string_view subject, Utf8 utf8 = Utf8::Check)
      : re_(re), subject_(subject), checked_(utf8 == Utf8::Trusted) {
    code_ = re.jit();
    md_ = pcre2_match_data_create_from_pattern(re.code, nullptr);
  }
  ~Matcher() {
    pcre2_match_data_free(md_);
    if (lbmd_) pcre2_match_data_free(lbmd_);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Whether the pattern matches at or after `pos` (with `options`).
  bool find(std::size_t pos, uint32_t options) {
    if (!checked_) {
      checked_ = true;
    } else {
      options |= PCRE2_NO_UTF_CHECK;
      // No match without the pattern's literal from `pos` on (once the
      // subject is known to be valid UTF-8: an invalid one is reported).
      if (!re_.required.empty() && !requiredFrom(pos)) return false;
    }
    MatchContext& mc = outerContext();
    pcre2_set_callout(mc.ctx, re_.lookbehinds.empty() ? nullptr : &Matcher::onCallout, this);
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), pos, options, md_,
                         mc.ctx);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_CALLOUT && innerError_) throwMatchError(innerError_);
    throwMatchError(rc);
  }

  const PCRE2_SIZE* ovector() const { return pcre2_get_ovector_pointer(md_); }

 private:
  // Whether the required literal occurs at or after `pos`; its next place
  // is kept while the search moves on.
  bool requiredFrom(std::size_t pos) {
    if (requiredSearched_ && pos >= requiredFrom_ && (requiredAt_ == std::string_view::npos || requiredAt_ >= pos))
      return requiredAt_ != std::string_view::npos;
    requiredSearched_ = true;
    requiredFrom_ = pos;
    requiredAt_ = subject_.find(re_.required, pos);
    return requiredAt_ != std::string_view::npos;
  }

  const RegexImpl& re_;
  const pcre2_code* code_ = nullptr;  // what the session matches with (see RegexImpl::jit)
  std::string_view subject_;
  pcre2_match_data* md_ = nullptr;
  pcre2_match_data* lbmd_ = nullptr;
  bool checked_ = false;
  std::optional<std::string> reversed_;
  int innerError_ = 0;
  bool requiredSearched_ = false;
  std::size_t requiredFrom_ = 0, requiredAt_ = 0;

  // The last answer, for a callout asked again at the same place while the
  // match backtracks.
  uint32_t lastCallout_ = 0;
  std::size_t lastPos_ = 0;
  int lastAnswer_ = 0;

  static int onCallout(pcre2_callout_block* block, void* data) {
    auto* self = static_cast<Matcher*>(data);
    uint32_t n = block->callout_number;
    if (n == 0 || n > self->re_.lookbehinds.size()) return 1;
    const auto& lb = self->re_.lookbehinds[n - 1];
    std::size_t pos = lb.atMatchStart ? block->start_match : block->current_position;
    if (n == self->lastCallout_ && pos == self->lastPos_) return self->lastAnswer_;
    int answer = self->lookbehind(lb, pos);
    if (answer >= 0) {
      self->lastCallout_ = n;
      self->lastPos_ = pos;
      self->lastAnswer_ = answer;
    }
    return answer;
  }

  // 0 when the look-behind holds at byte `pos`, 1 when not.
  int lookbehind(const RegexImpl::Lookbehind& lb, std::size_t pos) {
    if (!reversed_) reversed_ = reversedText(subject_);
    if (!lbmd_) lbmd_ = pcre2_match_data_create(1, nullptr);
    int rc = pcre2_match(lb.code, reinterpret_cast<PCRE2_SPTR>(reversed_->data()), reversed_->size(),
                         reversed_->size() - pos, PCRE2_NO_UTF_CHECK, lbmd_, innerContext().ctx);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
      innerError_ = rc;
      return PCRE2_ERROR_CALLOUT;
    }
    bool found = rc >= 0;
    return found != lb.negative ? 0 : 1;
  }
};

}  // namespace detail

using detail::Matcher;
using detail::RegexImpl;

// ---- templates ----

Template::Template(std::string_view text) : text_(text) {
  // Expansions stay valid UTF-8 whatever bytes the template held.
  const std::string valid = isValidUtf8(text) ? std::string() : decodeUtf8(text);
  std::string_view t = valid.empty() ? text : std::string_view(valid);
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) pieces_.push_back({std::move(lit), 0, Piece::Text});
    lit.clear();
  };
  auto hexRun = [&](std::size_t from, std::size_t n) -> std::optional<char32_t> {
    if (from + n > t.size()) return std::nullopt;
    char32_t v = 0;
    for (std::size_t k = from; k < from + n; ++k) {
      char c = t[k];
      int h = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(h);
    }
    return v;
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c != '\\' || i + 1 >= t.size()) {
      lit += c;
      continue;
    }
    char n = t[i + 1];
    if (n >= '0' && n <= '9') {
      std::size_t g = static_cast<std::size_t>(n - '0');
      ++i;
      if (i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') g = g * 10 + static_cast<std::size_t>(t[++i] - '0');
      flush();
      pieces_.push_back({"", g, Piece::Number});
      continue;
    }
    if (n == 'g' && i + 2 < t.size() && t[i + 2] == '<') {
      auto close = t.find('>', i + 3);
      if (close != std::string_view::npos && close > i + 3) {
        std::string name(t.substr(i + 3, close - i - 3));
        flush();
        if (auto num = parseAsciiInt(name); num && *num >= 0 && name.find_first_of("+-") == std::string::npos)
          pieces_.push_back({"", static_cast<std::size_t>(*num), Piece::Number});
        else
          pieces_.push_back({name, 0, Piece::Name});
        i = close;
        continue;
      }
    }
    std::optional<char32_t> ch;
    std::size_t used = 1;
    switch (n) {
      case 'n': ch = U'\n'; break;
      case 'r': ch = U'\r'; break;
      case 't': ch = U'\t'; break;
      case 'f': ch = U'\f'; break;
      case 'v': ch = U'\v'; break;
      case 'a': ch = U'\a'; break;
      case 'b': ch = U'\b'; break;
      case '\\': ch = U'\\'; break;
      case 'x': if ((ch = hexRun(i + 2, 2))) used = 3; break;
      case 'u': if ((ch = hexRun(i + 2, 4))) used = 5; break;
      case 'U': if ((ch = hexRun(i + 2, 8)) && *ch <= 0x10FFFF) used = 9; else ch.reset(); break;
      default: break;
    }
    if (ch) {
      appendUtf8(lit, *ch >= 0xD800 && *ch <= 0xDFFF ? 0xFFFD : *ch);
      i += used;
    } else {
      lit += '\\';
      lit += n;
      ++i;
    }
  }
  flush();
  if (pieces_.empty()) literal_ = std::string();
  else if (pieces_.size() == 1 && pieces_[0].kind == Piece::Text) literal_ = pieces_[0].text;
}

// ---- compiling ----

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), flags_(flags) {
  detail::DialectFlags f;
  f.ignoreCase = flags & IgnoreCase;
  f.multiline = flags & Multiline;
  f.dotAll = flags & DotAll;
  f.verbose = flags & Verbose;
  f.version1 = flags & Version1;
  f.fullCase = flags & FullCase;
  detail::Translation t = detail::translateDialect(pattern, f);
  auto impl = std::make_shared<RegexImpl>();
  impl->code = compileOrThrow(t.pattern, t.flags, pattern_, (flags & Anchored) ? PCRE2_ANCHORED : 0);
  impl->matchCode_.store(impl->code, std::memory_order_relaxed);
  impl->lateJit = flags & LateJit;
  impl->required = detail::requiredLiteral(t.pattern, t.flags.ignoreCase || f.ignoreCase);
  impl->translation = std::move(t.pattern);
  for (auto& lb : t.lookbehinds) {
    RegexImpl::Lookbehind l;
    l.negative = lb.negative;
    l.atMatchStart = lb.atMatchStart;
    detail::DialectFlags bf = lb.flags;
    bf.multiline = false;  // line anchors were made explicit by the translation
    // Always matched anchored: anchored when compiled, so that the JIT
    // serves it (PCRE2 leaves a match anchored only when asked to the
    // interpreter).
    l.code = compileOrThrow(lb.reversed, bf, lb.reversed, PCRE2_ANCHORED);
    impl->lookbehinds.push_back(l);
  }

  uint32_t captures = 0;
  pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl->groups = captures;
  uint32_t count = 0, entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(impl->code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* e = table + i * entrySize;
    std::size_t n = (static_cast<std::size_t>(e[0]) << 8) | e[1];
    impl->names.emplace_back(reinterpret_cast<const char*>(e + 2), n);
  }
  impl_ = std::move(impl);
}

Regex::~Regex() = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::translation() const { return impl_->translation; }

std::size_t Regex::groupCount() const { return impl_->groups; }

std::optional<std::size_t> Regex::groupIndex(std::string_view name) const { return impl_->index(name); }

// ---- matching ----

namespace {

void fillSpans(std::vector<std::pair<std::size_t, std::size_t>>& spans, const PCRE2_SIZE* ov, std::size_t n) {
  spans.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    spans[i] = ov[2 * i] == PCRE2_UNSET ? std::pair{Match::npos, Match::npos} : std::pair{ov[2 * i], ov[2 * i + 1]};
}

}  // namespace

std::optional<Match> Regex::run(std::string_view subject, std::size_t pos, unsigned options) const {
  if (pos > subject.size()) return std::nullopt;
  Matcher m(*impl_, subject);
  if (!m.find(pos, options)) return std::nullopt;
  Match out;
  out.re_ = impl_;
  out.subject_ = subject;
  fillSpans(out.spans_, m.ovector(), groupCount() + 1);
  return out;
}

std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const { return run(subject, pos, 0); }

std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, PCRE2_ANCHORED);
}

std::optional<Regex::Span> Regex::matchSpan(std::string_view subject, std::size_t pos, std::size_t group) const {
  if (pos > subject.size() || group > groupCount()) return std::nullopt;
  uint32_t options = PCRE2_NO_UTF_CHECK | ((flags_ & Anchored) ? 0 : PCRE2_ANCHORED);
  auto span = [&](const PCRE2_SIZE* ov, int rc) {
    Span s{ov[1], Match::npos, Match::npos};
    if (group < static_cast<std::size_t>(rc) && ov[2 * group] != PCRE2_UNSET) {
      s.gstart = ov[2 * group];
      s.gend = ov[2 * group + 1];
    }
    return s;
  };
  if (!impl_->lookbehinds.empty()) {
    // Look-behinds by callout need the full matching session.
    Matcher m(*impl_, subject, Utf8::Trusted);
    if (!m.find(pos, options)) return std::nullopt;
    return span(m.ovector(), static_cast<int>(groupCount() + 1));
  }
  // One match block per thread, big enough for nearly every pattern.
  constexpr uint32_t kPairs = 64;
  struct Block {
    pcre2_match_data* md = pcre2_match_data_create(kPairs, nullptr);
    ~Block() { pcre2_match_data_free(md); }
  };
  thread_local Block shared;
  pcre2_match_data* md = shared.md;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> own(nullptr, pcre2_match_data_free);
  if (groupCount() + 1 > kPairs || !md) {
    own.reset(pcre2_match_data_create_from_pattern(impl_->code, nullptr));
    md = own.get();
  }
  const pcre2_code* code = impl_->jit();
  MatchContext& mc = outerContext();
  pcre2_set_callout(mc.ctx, nullptr, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos, options, md,
                       mc.ctx);
  // A match too long for the JIT's stack is finished by the interpreter.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos,
                     options | PCRE2_NO_JIT, md, mc.ctx);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throwMatchError(rc);
  return span(pcre2_get_ovector_pointer(md), rc);
}

std::optional<Match> Regex::fullmatch(std::string_view subject) const {
  return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

void Regex::finditer(std::string_view subject, const std::function<bool(const Match&)>& fn, Utf8 utf8) const {
  Matcher matcher(*impl_, subject, utf8);
  Match m;
  m.re_ = impl_;
  m.subject_ = subject;
  std::size_t n = groupCount() + 1;
  std::size_t pos = 0;
  bool lastEmptyAt = false;  // the last match was empty and ended at pos
  std::size_t anchorByte = 0, anchorCp = 0;
  while (pos <= subject.size()) {
    bool found;
    if (lastEmptyAt) {
      found = matcher.find(pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
      if (!found) {
        if (pos >= subject.size()) break;
        nextCodePoint(subject, pos);
        lastEmptyAt = false;
        continue;
      }
    } else {
      found = matcher.find(pos, 0);
    }
    if (!found) break;
    fillSpans(m.spans_, matcher.ovector(), n);
    // keep the code-point anchor near the match so offsets stay cheap
    if (m.bstart() >= anchorByte) {
      anchorCp += byteToCp(subject.substr(anchorByte), m.bstart() - anchorByte);
      anchorByte = m.bstart();
    }
    m.anchorByte_ = anchorByte;
    m.anchorCp_ = anchorCp;
    if (!fn(m)) return;
    lastEmptyAt = m.bstart() == m.bend();
    // \K may put the reported start after the end of a look-ahead's reach;
    // the search goes on from the end either way.
    pos = std::max(m.bend(), pos);
  }
}

std::vector<Match> Regex::findall(std::string_view subject) const {
  std::vector<Match> out;
  finditer(subject, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

void Regex::checkTemplate(const Template& templ) const {
  for (auto& p : templ.pieces_) {
    if (p.kind == Template::Piece::Number && p.group > groupCount())
      throw RegexError("invalid group reference " + std::to_string(p.group));
    if (p.kind == Template::Piece::Name && !impl_->index(p.text))
      throw RegexError("unknown group name '" + p.text + "'");
  }
}

std::string Regex::sub(std::string_view subject, std::string_view templ, std::size_t count) const {
  return sub(subject, Template(templ), count);
}

std::string Regex::sub(std::string_view subject, const Template& templ, std::size_t count, Utf8 utf8) const {
  checkTemplate(templ);
  if (templ.literal()) {
    const std::string& lit = *templ.literal();
    std::string out;
    std::size_t last = 0, k = 0;
    finditer(subject, [&](const Match& m) {
      out.append(subject.substr(last, m.bstart() - last));
      out += lit;
      last = m.bend();
      return count == 0 || ++k < count;
    }, utf8);
    if (last == 0 && out.empty()) return std::string(subject);
    out.append(subject.substr(last));
    return out;
  }
  return sub(subject, [&](const Match& m) { return m.expand(templ); }, count, utf8);
}

std::string Regex::sub(std::string_view subject, const std::function<std::string(const Match&)>& fn,
                       std::size_t count, Utf8 utf8) const {
  std::string out;
  std::size_t last = 0, n = 0;
  finditer(subject, [&](const Match& m) {
    out.append(subject.substr(last, m.bstart() - last));
    out += fn(m);
    last = m.bend();
    return count == 0 || ++n < count;
  }, utf8);
  out.append(subject.substr(last));
  return out;
}

std::vector<std::string> Regex::split(std::string_view subject, std::size_t maxsplit) const {
  std::vector<std::string> out;
  std::size_t last = 0, n = 0;
  finditer(subject, [&](const Match& m) {
    out.emplace_back(subject.substr(last, m.bstart() - last));
    for (std::size_t i = 1; i <= m.groupCount(); ++i) out.push_back(m.group(i));
    last = m.bend();
    return maxsplit == 0 || ++n < maxsplit;
  });
  out.emplace_back(subject.substr(last));
  return out;
}

std::string Regex::escape(std::string_view text) {
  static constexpr std::string_view special = "()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// ---- matches ----

std::string Match::group(std::size_t i) const {
  if (i >= spans_.size()) throw OutOfRangeError("no such group");
  if (!matched(i)) return {};
  return std::string(subject_.substr(spans_[i].first, spans_[i].second - spans_[i].first));
}

std::string Match::group(std::string_view name) const {
  auto i = re_->index(name);
  if (!i) throw OutOfRangeError("no such group");
  return group(*i);
}

std::optional<std::string> Match::groupOpt(std::size_t i) const {
  if (i >= spans_.size()) throw OutOfRangeError("no such group");
  if (!matched(i)) return std::nullopt;
  return group(i);
}

std::optional<std::string> Match::groupOpt(std::string_view name) const {
  auto i = re_->index(name);
  if (!i) throw OutOfRangeError("no such group");
  return groupOpt(*i);
}

std::vector<std::optional<std::string>> Match::groups() const {
  std::vector<std::optional<std::string>> out;
  for (std::size_t i = 1; i < spans_.size(); ++i) out.push_back(groupOpt(i));
  return out;
}

std::size_t Match::toCp(std::size_t byte) const {
  if (byte == npos) return npos;
  if (byte >= anchorByte_) return anchorCp_ + byteToCp(subject_.substr(anchorByte_), byte - anchorByte_);
  return byteToCp(subject_, byte);
}

std::size_t Match::start(std::size_t i) const { return toCp(bstart(i)); }
std::size_t Match::end(std::size_t i) const { return toCp(bend(i)); }

std::string Match::expand(const Template& templ) const {
  std::string out;
  for (auto& p : templ.pieces_) {
    std::size_t g = p.group;
    switch (p.kind) {
      case Template::Piece::Text:
        out += p.text;
        continue;
      case Template::Piece::Name: {
        auto idx = re_->index(p.text);
        if (!idx) throw RegexError("unknown group name '" + p.text + "'");
        g = *idx;
        break;
      }
      case Template::Piece::Number:
        if (g >= spans_.size()) throw RegexError("invalid group reference " + std::to_string(g));
        break;
    }
    if (matched(g)) out.append(subject_.substr(spans_[g].first, spans_[g].second - spans_[g].first));
  }
  return out;
}

}  // namespace markweft
