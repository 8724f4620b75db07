/*
 * Matches one text against a tree of parsers, with backtracking, and builds a value from what
 * matched. Parser::parse starts at the root; run wraps a parser's runImpl in the step, time and
 * depth limits, and Group::runImpl runs its children from the position reached so far, as its mode
 * demands. A parser that does not match returns false and leaves the reason in the shared
 * GlobalState, where parse finds it for the message; a limit that is passed throws instead. A
 * group that returns false must first take back its own counter and capture there, or the groups
 * around it would read the wrong ones.
 */
#include "markweft/validating/rngparser.h"

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/validating/usfmparser.h"

namespace markweft::validating {

namespace {

Logger& logger() { return getLogger("markweft.rngparser"); }

// Python's list form of names: ['a', 'b'].
std::string listForm(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += i ? ", '" : "'";
    out += v[i];
    out += '\'';
  }
  return out + "]";
}

}  // namespace

// ---- ParseValue ----

std::string ParseValue::joinedText() const {
  if (isText()) return text();
  std::string out;
  if (isList())
    for (auto& v : list()) out += v.joinedText();
  return out;
}

std::string ParseValue::repr() const {
  // The case numbers are the positions of the alternatives in v_, so a change of their order must
  // be followed here.
  switch (v_.index()) {
    case 0:
      return "None";
    case 1:
      return "'" + text() + "'";
    case 2: {
      std::string out = "[";
      for (std::size_t i = 0; i < list().size(); ++i) {
        if (i) out += ", ";
        out += list()[i].repr();
      }
      return out + "]";
    }
    case 3:
      return attribute()->str();
    default:
      return element()->str();
  }
}

// ---- ParseFailure ----

std::string ParseFailure::text() const {
  // A ready message wins; otherwise the parser that failed words it now. Failures that are
  // backtracked over thus cost no message, but the parser must still exist when this is called.
  if (!message.empty() || !parser) return message;
  return parser->failMessage(*this);
}

// ---- GlobalState ----

GlobalState::GlobalState(std::string text, const ParseLimits& limits)
    : text_(std::move(text)),
      timeout_(limits.timeout),
      maxSteps_(limits.maxSteps ? limits.maxSteps : 500ULL * text_.size() + 1000000ULL),
      maxDepth_(limits.maxDepth),
      debug_(logger().isEnabledFor(loglevel::DEBUG)) {
  auto now = std::chrono::steady_clock::now();
  auto span = std::chrono::duration<double>(limits.timeout);
  // A time-out too large for the clock means no time-out.
  if (span > std::chrono::duration<double>(std::chrono::hours(24 * 365 * 100)))
    deadline_ = std::chrono::steady_clock::time_point::max();
  else
    deadline_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
}

// The stack of values for capture n, made on first use and never returned empty, so callers may
// use back() at once. The reference must not be kept: asking for a higher number can resize
// captures_ and move the stacks.
std::vector<std::string>& GlobalState::captureStack(int n) {
  if (n < 0) throw OutOfRangeError("capture " + std::to_string(n));
  if (static_cast<std::size_t>(n) >= captures_.size()) captures_.resize(static_cast<std::size_t>(n) + 1);
  auto& s = captures_[static_cast<std::size_t>(n)];
  if (s.empty()) s.emplace_back();
  return s;
}

// Puts an empty entry on top for a group that is starting. closeCapture or dropCapture must take
// it off again: from [""] opening gives ["", ""], closing with "v" gives ["v"], and a later open
// and drop leaves ["v"] unchanged.
void GlobalState::openCapture(int n) {
  auto& s = captureStack(n);
  s.emplace_back();
  if (debug_) MW_DEBUG(getLogger("sfmparser"), "Init capture[" + std::to_string(n) + "][" + std::to_string(s.size() - 1) + "]");
}

void GlobalState::dropCapture(int n) {
  auto& s = captureStack(n);
  if (s.size() > 1) s.pop_back();
  if (debug_) MW_DEBUG(getLogger("sfmparser"), "Pop capture[" + std::to_string(n) + "][" + std::to_string(s.size() - 1) + "]");
}

void GlobalState::closeCapture(int n, std::string value) {
  auto& s = captureStack(n);
  if (s.size() > 1) s.pop_back();
  if (debug_)
    MW_DEBUG(getLogger("sfmparser"),
             "Capture[" + std::to_string(n) + "][" + std::to_string(s.size() - 1) + "] = '" + value + "'");
  // The value goes into the entry below the one just removed, where it outlives the group and
  // replaces the earlier value.
  s.back() = std::move(value);
}

const std::string& GlobalState::captured(int n) {
  auto& s = captureStack(n);
  if (debug_)
    MW_DEBUG(getLogger("sfmparser"),
             "Get capture[" + std::to_string(n) + "][" + std::to_string(s.size() - 1) + "] = '" + s.back() + "'");
  return s.back();
}

void GlobalState::step() {
  ++steps_;
  if (steps_ > maxSteps_)
    throw TimeLimitError("Parsing stopped after " + std::to_string(maxSteps_) + " steps: the text makes the parser work too hard");
  // The clock is read after the first parser and then every 256.
  if ((steps_ & 255) == 1 && std::chrono::steady_clock::now() > deadline_) {
    // to_string gives six decimals: "2.500000" is cut to "2.5" and "10.000000" to "10". The loop
    // stops once the point is gone, so the zero of 10 stays.
    std::string secs = std::to_string(timeout_);
    while (secs.find('.') != std::string::npos && (secs.back() == '0' || secs.back() == '.')) secs.pop_back();
    throw TimeLimitError("Parsing stopped after the time limit of " + secs + " seconds");
  }
}

void GlobalState::enter(std::size_t pos) {
  if (++depth_ > maxDepth_) {
    // Undone here because run calls enter outside its try block, so no leave follows when this
    // throws.
    --depth_;
    throw NoParseError("Markup nested too deeply to parse: " + State{this, pos}.getcontext());
  }
}

// ---- State ----

std::string_view State::rest() const {
  std::string_view t = gs->str();
  // A position past the end gives an empty view, where substr would throw.
  return pos < t.size() ? t.substr(pos) : std::string_view();
}

// Moves on by n code points, not bytes, and stops at the end of the text. Over a two-byte letter,
// n = 1 adds 2 to pos.
State State::extend(std::size_t n) const {
  std::string_view t = rest();
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < t.size(); ++k) nextCodePoint(t, i);
  return State{gs, pos + i};
}

std::string State::getcontext() const {
  std::string_view t = rest();
  std::size_t from = 0;
  // When the text begins with a line feed, the search starts after it; otherwise the context at
  // position 0 would be empty instead of showing the first line with content.
  if (pos == 0 && !t.empty() && t[0] == '\n') from = 1;
  std::size_t nl = t.find('\n', from);
  return std::string(t.substr(0, nl));
}

std::string State::debug() const {
  std::string_view t = rest();
  std::size_t i = 0;
  for (int k = 0; k < 10 && i < t.size(); ++k) nextCodePoint(t, i);
  std::string out;
  for (char c : t.substr(0, i)) {
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string_view modeText(Mode m) {
  switch (m) {
    case Mode::Seq:
      return "&";
    case Mode::Choice:
      return "|";
    case Mode::Opt:
      return "?";
    case Mode::Star:
      return "*";
    case Mode::Plus:
      return "+";
    case Mode::Interleave:
      return "|+";
  }
  return "&";
}

// ---- Parser ----

Parser::Parser(Group* parent, std::string t, std::optional<std::string> ref)
    : index(parent ? parent->index + 1 : 0), to(std::move(t)), inref(std::move(ref)) {}

bool Parser::run(const State& s, ParseValue& value, std::size_t& end) const {
  GlobalState& gs = *s.gs;
  gs.step();
  gs.enter(s.pos);
  bool ok;
  try {
    ok = runImpl(s, value, end);
  } catch (...) {
    gs.leave();
    throw;
  }
  gs.leave();
  if (gs.debugging()) {
    std::string line = ok ? "match" : "fail";
    line += "ing[" + listForm(gs.defstack) + "/" + to + ":" + std::to_string(index) + ".";
    // A group has already removed its own counter by now, so the last one belongs to the enclosing
    // group and tells which child attempt this was.
    if (!gs.cstack.empty()) line += std::to_string(gs.cstack.back());
    line += "[";
    for (std::size_t i = 0; i < gs.cstack.size(); ++i) {
      if (i) line += ',';
      line += std::to_string(gs.cstack[i]);
    }
    line += "]->" + shortForm() + "] ";
    std::string nm = parserName();
    line += nm.empty() ? "UNK" : nm;
    line += " at " + std::to_string(s.pos) + "->" + (ok ? std::to_string(end) : "?") + " = \"" + s.debug() + "\"...";
    MW_DEBUG(logger(), line);
  }
  return ok;
}

namespace {

NoParseError failureAt(const std::string& msg, std::size_t offset) {
  NoParseError e(msg);
  e.offset = offset;
  return e;
}

}  // namespace

ParseValue Parser::parse(const State& s) const {
  GlobalState& gs = *s.gs;
  ParseValue v;
  std::size_t end = s.pos;
  if (!run(s, v, end)) {
    // The last failure recorded is reported, with the rest of its line as context unless it lies
    // at the end of the text.
    const ParseFailure& f = gs.failure;
    State at{&gs, f.pos};
    throw failureAt(at.atend() ? f.text() : f.text() + ": " + at.getcontext(), f.pos);
  }
  // The root matched but text is left over. The last group failure, though backtracked over,
  // usually says more about why matching stopped than the place where it stopped, so it is
  // preferred.
  if (end < gs.str().size()) {
    if (gs.lasterror)
      throw failureAt(gs.lasterror->text() + ": " + State{&gs, gs.lasterror->pos}.getcontext(), gs.lasterror->pos);
    throw failureAt("Incomplete match: " + State{&gs, end}.getcontext(), end);
  }
  return v;
}

// No value means the two cannot be fused, and Group::append then keeps them as separate children.
Parser* Parser::merge(Parser*, Mode, ParserPool&) { return nullptr; }

std::string Parser::asstr(PrintContext&) const { return {}; }

std::string Parser::str() const {
  PrintContext ctx;
  return asstr(ctx);
}

std::string Parser::failMessage(const ParseFailure& f) const { return f.detail.empty() ? "No match" : f.detail; }

bool Parser::runImpl(const State& s, ParseValue& value, std::size_t& end) const {
  if (!fn_) throw WrongTypeError("you must define() a parser");
  return fn_(s, value, end);
}

bool Parser::fail(const State& s, std::string detail) const {
  // Only the detail is stored; the message stays empty so that text() asks failMessage for the
  // wording when it is needed.
  s.gs->failure = ParseFailure{this, s.pos, {}, std::move(detail)};
  return false;
}

bool Skip::runImpl(const State& s, ParseValue& value, std::size_t& end) const {
  // Matches without moving and gives None, which a group leaves out of its values.
  value = ParseValue();
  end = s.pos;
  return true;
}

// ---- Group ----

Group::Group(GroupOptions o, std::vector<Parser*> kids)
    : Parser(o.parent, std::move(o.to), std::move(o.inref)),
      mode(o.mode),
      name(o.name + std::string(modeText(o.mode))),
      result(std::move(o.result)),
      capture(o.capture),
      unwrap(o.unwrap) {
  for (Parser* k : kids) children.push_back(k);
  // Joined to the parent last, when mode and children are set, because append may pass this group
  // to merge at once. The kids above are added directly and are never fused with each other.
  if (o.parent) o.parent->append(this);
}

void Group::append(Parser* p) {
  if (!children.empty() && pool_) {
    // Only the last child is offered the new one, so fusing never changes the order of the
    // children.
    if (Parser* fused = children.back()->merge(p, mode, *pool_)) {
      children.back() = fused;
      return;
    }
  }
  children.push_back(p);
}

bool Group::empty() const {
  for (Parser* c : children)
    if (!c->empty()) return false;
  return true;
}

std::string Group::asstr(PrintContext& ctx) const {
  if (children.empty()) return {};
  std::string suffix;
  // Only repetition shows after the closing bracket, and an interleave's "|+" is cut to "+". A
  // star group around one child printed as x, with capture 2, gives x*⇒2 without brackets.
  if (mode != Mode::Seq && mode != Mode::Choice) {
    for (char c : modeText(mode))
      if (c != '|' && c != '&') suffix += c;
  }
  if (capture) suffix += "\xE2\x87\x92" + std::to_string(*capture);  // ⇒
  if (children.size() == 1) return children.front()->asstr(ctx) + suffix;
  ctx.in();
  std::string sep = mode == Mode::Choice ? "|\n" : " \n";
  sep.append(static_cast<std::size_t>(ctx.indent), ' ');
  std::string out = "( ";
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i) out += sep;
    out += children[i]->asstr(ctx);
  }
  ctx.out();
  return out + " )" + suffix;
}

std::string Group::shortForm() const {
  std::string s = "Group[" + name;
  if (capture) s += "\xE2\x87\x92" + std::to_string(*capture);
  return s + "]";
}

std::string Group::failMessage(const ParseFailure& f) const { return f.message; }

// Ends a run that did not match. It expects the counter and capture pushed at the start of
// runImpl, and returns false so that callers can return its result directly.
bool Group::failGroup(GlobalState& gs) const {
  gs.cstack.pop_back();
  gs.lasterror = gs.failure;
  if (capture) gs.dropCapture(*capture);
  return false;
}

bool Group::runImpl(const State& s, ParseValue& value, std::size_t& end) const {
  GlobalState& gs = *s.gs;
  const std::size_t n = children.size();
  const bool repeats = mode == Mode::Star || mode == Mode::Plus || mode == Mode::Interleave;
  const bool firstWins = mode == Mode::Choice || mode == Mode::Interleave;
  // Which children matched (and moved) in this run of an interleave.
  std::vector<char> matched(mode == Mode::Interleave ? n : 0, 0);
  if (capture) gs.openCapture(*capture);
  gs.cstack.push_back(0);

  ParseValue::List passes;
  std::size_t pos = s.pos;
  bool anyMatched = false;
  bool firstPass = true;
  for (;;) {
    const std::size_t passStart = pos;
    ParseValue::List vals;
    bool passMatched = false;
    for (std::size_t i = 0; i < n; ++i) {
      const Parser* c = children[i];
      if (c->inref) gs.defstack.push_back(*c->inref);
      // Counts attempts, not positions: it runs on through later passes and is not reset.
      ++gs.cstack.back();
      ParseValue v;
      std::size_t cend = pos;
      bool ok;
      try {
        ok = c->run(State{&gs, pos}, v, cend);
      } catch (...) {
        if (c->inref) gs.defstack.pop_back();
        throw;
      }
      if (c->inref) gs.defstack.pop_back();
      if (!ok) {
        // Where the first match wins, a failed child just gives way to the next. Only the last
        // child failing with nothing matched in any pass goes on to fail the group.
        if (firstWins && !(i + 1 == n && !anyMatched)) continue;
        if (mode == Mode::Opt || mode == Mode::Star || ((mode == Mode::Plus || mode == Mode::Interleave) && !firstPass))
          break;
        return failGroup(gs);
      }
      if (mode == Mode::Interleave) {
        // An interleave ignores a child that matched without moving; marking it as matched would
        // make its real match later count as a second one.
        if (cend == pos) continue;
        if (matched[i]) {
          gs.failure = ParseFailure{this, pos, "Interleave multiply matched " + c->str() + " in " + str(), {}};
          return failGroup(gs);
        }
        matched[i] = 1;
      }
      pos = cend;
      if (!v.isNone()) vals.push_back(std::move(v));
      passMatched = true;
      anyMatched = true;
      if (firstWins) break;
    }
    if (!passMatched) {
      pos = passStart;
      break;
    }
    if (!vals.empty()) passes.emplace_back(std::move(vals));
    firstPass = false;
    // A pass that matched without moving would match so for ever: it ends
    // the repetition.
    if (!repeats || pos == passStart) break;
  }

  gs.cstack.pop_back();
  value = finish(std::move(passes), gs);
  // Closed after finish, so the capture holds the text of the final value, as changed by unwrap
  // and result.
  if (capture) gs.closeCapture(*capture, value.joinedText());
  end = pos;
  return true;
}

ParseValue Group::finish(ParseValue::List passes, GlobalState&) const {
  ParseValue v;
  if (!passes.empty()) {
    // An optional group makes one pass at most, so its values are given as [a, b] and not as [[a,
    // b]]. With no values in any pass the result is None.
    if (mode == Mode::Opt)
      v = std::move(passes.front());
    else
      v = ParseValue(std::move(passes));
  }
  if (unwrap)
    while (v.isList() && v.list().size() == 1) {
      // Taken out first, because assigning to v destroys the list that holds the item. Unwrapping
      // turns [[a]] into a, and [[a, b]] into [a, b].
      ParseValue inner = std::move(v.list().front());
      v = std::move(inner);
    }
  // Called last and also for None, so a result function must accept a group that matched without
  // values.
  if (result) v = result(std::move(v), *this);
  return v;
}

}  // namespace markweft::validating
