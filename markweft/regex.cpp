#include "markweft/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "markweft/ustring.h"

namespace markweft {

namespace {

bool isHexRun(std::string_view p, std::size_t at, std::size_t n) {
  if (at + n > p.size()) return false;
  for (std::size_t k = at; k < at + n; ++k) {
    char c = p[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Rewrites the parts of the program's pattern dialect that PCRE2 spells
// differently: "\Z" outside character classes, and the code-point escapes
// "\uXXXX" and "\UXXXXXXXX" anywhere.
std::string translate(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  bool inClass = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      char n = p[i + 1];
      std::size_t hexLen = n == 'u' ? 4 : n == 'U' ? 8 : 0;
      if (!inClass && n == 'Z') {
        out += "\\z";
      } else if (hexLen && isHexRun(p, i + 2, hexLen)) {
        // "\u0301" and "\U0001F600" name a code point, in classes too.
        out += "\\x{";
        out += p.substr(i + 2, hexLen);
        out += '}';
        i += hexLen;
      } else {
        out += c;
        out += n;
      }
      ++i;
      continue;
    }
    if (c == '[' && !inClass) {
      inClass = true;
      out += c;
      // a "]" right after "[" or "[^" is a literal
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
      continue;
    }
    if (c == ']' && inClass) inClass = false;
    out += c;
  }
  return out;
}

}  // namespace

namespace detail {
struct RegexImpl {
  pcre2_code* code = nullptr;
  std::size_t groups = 0;
  std::vector<std::pair<std::string, std::size_t>> names;
  RegexImpl() = default;
  RegexImpl(const RegexImpl&) = delete;
  RegexImpl& operator=(const RegexImpl&) = delete;
  ~RegexImpl() {
    if (code) pcre2_code_free(code);
  }
  std::optional<std::size_t> index(std::string_view name) const {
    for (auto& [n, i] : names)
      if (n == name) return i;
    return std::nullopt;
  }
};
}  // namespace detail

using detail::RegexImpl;

Regex::Regex(std::string_view pattern, unsigned flags) : pattern_(pattern), flags_(flags) {
  std::string translated = translate(pattern);
  uint32_t opts = PCRE2_UTF | PCRE2_UCP;
  if (flags & IgnoreCase) opts |= PCRE2_CASELESS;
  if (flags & Multiline) opts |= PCRE2_MULTILINE;
  if (flags & DotAll) opts |= PCRE2_DOTALL;
  if (flags & Verbose) opts |= PCRE2_EXTENDED;
  if (flags & Anchored) opts |= PCRE2_ANCHORED;
  int err = 0;
  PCRE2_SIZE erroff = 0;
  auto impl = std::make_shared<RegexImpl>();
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), opts, &err,
                             &erroff, nullptr);
  if (!impl->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw RegexError(std::string(reinterpret_cast<char*>(buf)) + " at position " +
                     std::to_string(byteToCp(translated, erroff)));
  }
  pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure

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

std::size_t Regex::groupCount() const { return impl_->groups; }

std::optional<std::size_t> Regex::groupIndex(std::string_view name) const { return impl_->index(name); }

std::optional<Match> Regex::run(std::string_view subject, std::size_t pos, unsigned options, bool checkUtf) const {
  if (pos > subject.size()) return std::nullopt;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!checkUtf) options |= PCRE2_NO_UTF_CHECK;
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos, options, md,
                       nullptr);
  if (rc < 0) {
    pcre2_match_data_free(md);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw InvalidValueError(std::string("regular expression failed: ") + reinterpret_cast<char*>(buf));
  }
  Match m;
  m.re_ = impl_;
  m.subject_ = subject;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  std::size_t n = groupCount() + 1;
  m.spans_.resize(n, {Match::npos, Match::npos});
  for (std::size_t i = 0; i < n && i < static_cast<std::size_t>(rc); ++i)
    if (ov[2 * i] != PCRE2_UNSET) m.spans_[i] = {ov[2 * i], ov[2 * i + 1]};
  pcre2_match_data_free(md);
  return m;
}

std::optional<Match> Regex::search(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, 0, true);
}

std::optional<Match> Regex::match(std::string_view subject, std::size_t pos) const {
  return run(subject, pos, PCRE2_ANCHORED, true);
}

std::optional<Regex::Span> Regex::matchSpan(std::string_view subject, std::size_t pos, std::size_t group) const {
  if (pos > subject.size() || group > groupCount()) return std::nullopt;
  // One match block per thread, big enough for nearly every pattern.
  constexpr uint32_t kPairs = 64;
  struct Block {
    pcre2_match_data* md = pcre2_match_data_create(kPairs, nullptr);
    ~Block() { pcre2_match_data_free(md); }
  };
  // The JIT's own stack, larger than its default for long runs of text;
  // a match that needs more still is run by the interpreter.
  struct JitContext {
    pcre2_match_context* mc = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* js = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    JitContext() {
      if (mc && js) pcre2_jit_stack_assign(mc, nullptr, js);
    }
    ~JitContext() {
      pcre2_jit_stack_free(js);
      pcre2_match_context_free(mc);
    }
  };
  thread_local Block shared;
  thread_local JitContext jit;
  pcre2_match_data* md = shared.md;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> own(nullptr, pcre2_match_data_free);
  if (groupCount() + 1 > kPairs || !md) {
    own.reset(pcre2_match_data_create_from_pattern(impl_->code, nullptr));
    md = own.get();
  }
  uint32_t options = PCRE2_NO_UTF_CHECK | ((flags_ & Anchored) ? 0 : PCRE2_ANCHORED);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos, options, md,
                       jit.mc);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos,
                     options | PCRE2_NO_JIT, md, nullptr);
  if (rc < 0) {
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw InvalidValueError(std::string("regular expression failed: ") + reinterpret_cast<char*>(buf));
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  Span s{ov[1], Match::npos, Match::npos};
  if (group < static_cast<std::size_t>(rc) && ov[2 * group] != PCRE2_UNSET) {
    s.gstart = ov[2 * group];
    s.gend = ov[2 * group + 1];
  }
  return s;
}

std::optional<Match> Regex::fullmatch(std::string_view subject) const {
  return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, true);
}

void Regex::finditer(std::string_view subject, const std::function<bool(const Match&)>& fn) const {
  std::size_t pos = 0;
  bool check = true;
  bool lastEmptyAt = false;  // the last match was empty and ended at pos
  std::size_t anchorByte = 0, anchorCp = 0;
  while (pos <= subject.size()) {
    std::optional<Match> m;
    if (lastEmptyAt) {
      m = run(subject, pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, check);
      if (!m) {
        if (pos >= subject.size()) break;
        std::size_t next = pos;
        nextCodePoint(subject, next);
        pos = next;
        lastEmptyAt = false;
        continue;
      }
    } else {
      m = run(subject, pos, 0, check);
    }
    check = false;
    if (!m) break;
    // keep the code-point anchor near the match so offsets stay cheap
    if (m->bstart() >= anchorByte) {
      anchorCp += byteToCp(subject.substr(anchorByte), m->bstart() - anchorByte);
      anchorByte = m->bstart();
    }
    m->anchorByte_ = anchorByte;
    m->anchorCp_ = anchorCp;
    if (!fn(*m)) return;
    lastEmptyAt = m->bstart() == m->bend();
    pos = m->bend();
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

std::string Regex::sub(std::string_view subject, std::string_view templ, std::size_t count) const {
  return sub(subject, [&](const Match& m) { return m.expand(templ); }, count);
}

std::string Regex::sub(std::string_view subject, const std::function<std::string(const Match&)>& fn,
                       std::size_t count) const {
  std::string out;
  std::size_t last = 0, n = 0;
  finditer(subject, [&](const Match& m) {
    out.append(subject.substr(last, m.bstart() - last));
    out += fn(m);
    last = m.bend();
    return count == 0 || ++n < count;
  });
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

std::string Match::expand(std::string_view t) const {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c != '\\' || i + 1 >= t.size()) {
      out += c;
      continue;
    }
    char n = t[++i];
    auto groupText = [&](std::size_t g) {
      if (g >= spans_.size()) throw RegexError("invalid group reference " + std::to_string(g));
      out += group(g);
    };
    if (n >= '0' && n <= '9') {
      std::size_t g = static_cast<std::size_t>(n - '0');
      if (i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') g = g * 10 + static_cast<std::size_t>(t[++i] - '0');
      groupText(g);
    } else if (n == 'g') {
      auto close = t.find('>', i);
      if (i + 1 >= t.size() || t[i + 1] != '<' || close == std::string_view::npos)
        throw RegexError("missing group name");
      std::string_view name = t.substr(i + 2, close - i - 2);
      if (auto num = parseAsciiInt(name); num && *num >= 0)
        groupText(static_cast<std::size_t>(*num));
      else if (auto idx = re_->index(name))
        groupText(*idx);
      else
        throw RegexError("unknown group name '" + std::string(name) + "'");
      i = close;
    } else {
      switch (n) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case '\\': out += '\\'; break;
        default:
          if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z'))
            throw RegexError(std::string("bad escape \\") + n);
          out += '\\';
          out += n;
      }
    }
  }
  return out;
}

}  // namespace markweft
