// The backtracking engine of the schema-driven road: parsers that run on a
// position in one text and either give a value and the position after their
// match, or fail.  Groups combine child parsers as a sequence, a choice, an
// option, a repetition or an interleave.  A choice commits to its first
// alternative that matches (there is no going back into it later), so the
// work is bounded by the grammar's nesting rather than by the text's length
// alone; a crafted text can still make it expensive, which is what the run
// limits (`ParseLimits`) are for.
//
// Ownership: every parser of one compiled tree lives in one `ParserPool`;
// groups refer to their children by plain pointers, so a definition that
// refers to itself makes a cycle without leaking.  A compiled tree is not
// changed by running it and may be run by several threads at once; each run
// has its own `GlobalState`.
//
// Offsets are bytes into the UTF-8 text; messages show text, not offsets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "markweft/errors.h"
#include "markweft/orderedmap.h"

namespace markweft::validating {

struct Attribute;
struct Element;
class Parser;
class Group;
class GlobalState;

// A parse result: none, a text, a list of results, or an attribute or element
// made by the USFM back end.
class ParseValue {
 public:
  using List = std::vector<ParseValue>;

  ParseValue() = default;
  ParseValue(std::string t) : v_(std::move(t)) {}                   // NOLINT: a text is a value
  ParseValue(List l) : v_(std::move(l)) {}                          // NOLINT: a list is a value
  ParseValue(std::shared_ptr<Attribute> a) : v_(std::move(a)) {}    // NOLINT
  ParseValue(std::shared_ptr<Element> e) : v_(std::move(e)) {}      // NOLINT

  bool isNone() const { return v_.index() == 0; }
  bool isText() const { return v_.index() == 1; }
  bool isList() const { return v_.index() == 2; }
  bool isAttribute() const { return v_.index() == 3; }
  bool isElement() const { return v_.index() == 4; }

  const std::string& text() const { return std::get<1>(v_); }
  std::string& text() { return std::get<1>(v_); }
  const List& list() const { return std::get<2>(v_); }
  List& list() { return std::get<2>(v_); }
  const std::shared_ptr<Attribute>& attribute() const { return std::get<3>(v_); }
  const std::shared_ptr<Element>& element() const { return std::get<4>(v_); }

  // Every text in this value and the lists inside it, joined in order.
  std::string joinedText() const;
  // A printable form for tests and debug lines: 'text', [a, b], None, and the
  // attribute's and element's own text forms.
  std::string repr() const;

 private:
  std::variant<std::monostate, std::string, List, std::shared_ptr<Attribute>, std::shared_ptr<Element>> v_;
};

// What a failed parser reports: who failed and where.  The message is made
// only when someone asks for it.
struct ParseFailure {
  const Parser* parser = nullptr;
  std::size_t pos = 0;
  // The message itself, for failures that are not a parser's usual one.
  std::string message;
  // Extra text the parser needs for its message.
  std::string detail;

  std::string text() const;
};

// Bounds on one run, so that no text can hang a reader.
struct ParseLimits {
  // Seconds after the start at which the run stops with TimeLimitError.
  double timeout = 60.0;
  // Parser runs allowed; 0 gives 500 per byte of text plus a million, some
  // eighty times what real books need (six or seven per byte).
  std::uint64_t maxSteps = 0;
  // How deeply parsers may run inside each other before the text is refused.
  std::size_t maxDepth = 1000;
};

// The state shared by every position of one run: the text, the stacks kept
// for debug lines, the last group failure, the clock and step limits, and the
// capture stacks of back-references.
class GlobalState {
 public:
  explicit GlobalState(std::string text, const ParseLimits& limits = {});

  const std::string& str() const { return text_; }

  // Names of the definitions being run, innermost last (debug lines).
  std::vector<std::string> defstack;
  // One counter per group being run, counting the children tried.
  std::vector<int> cstack;
  // The failure recorded by the last group that failed outright.
  std::optional<ParseFailure> lasterror;
  // The failure reported by the parser that failed most recently.
  ParseFailure failure;

  // Capture stacks, by capture number (created on first use holding one
  // empty entry).
  std::vector<std::string>& captureStack(int n);
  void openCapture(int n);
  void dropCapture(int n);
  void closeCapture(int n, std::string value);
  // The text on top of capture `n` ("" when nothing was captured).
  const std::string& captured(int n);

  // Called once per parser run: counts the step and checks the limits.
  void step();
  // Depth bookkeeping around every parser run.
  void enter(std::size_t pos);
  void leave() { --depth_; }

  // Whether debug lines are written in this run (the logger's level, read once).
  bool debugging() const { return debug_; }
  // Parser runs so far.
  std::uint64_t steps() const { return steps_; }

 private:
  std::string text_;
  std::vector<std::vector<std::string>> captures_;
  std::chrono::steady_clock::time_point deadline_;
  double timeout_;
  std::uint64_t steps_ = 0;
  std::uint64_t maxSteps_;
  std::size_t depth_ = 0;
  std::size_t maxDepth_;
  bool debug_;
};

// A position in the text of one run.
struct State {
  GlobalState* gs = nullptr;
  std::size_t pos = 0;

  // The text from this position on.
  std::string_view rest() const;
  bool atend() const { return pos >= gs->str().size(); }
  // A state `n` characters further on.
  State extend(std::size_t n) const;
  State copy() const { return *this; }
  // The text from here up to, not including, the next line feed; at the very
  // start a text that begins with a line feed runs to the following one.
  std::string getcontext() const;
  // The first 10 characters from here, line feeds shown as "\n".
  std::string debug() const;
};

// The indentation of a printed parser tree: grows and shrinks by 2, never
// below 0.
struct PrintContext {
  int indent = 0;
  void in() { indent += 2; }
  void out() { indent = indent >= 2 ? indent - 2 : 0; }
};

enum class Mode { Seq, Choice, Opt, Star, Plus, Interleave };
// "&", "|", "?", "*", "+" or "|+".
std::string_view modeText(Mode m);

class ParserPool;

// One matcher.  `run` gives true with the value and the end offset, or false
// with the reason in the global state's `failure`.
class Parser {
 public:
  using RunFn = std::function<bool(const State&, ParseValue&, std::size_t&)>;

  explicit Parser(Group* parent = nullptr, std::string to = {}, std::optional<std::string> inref = std::nullopt);
  virtual ~Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The checking run: counts the step, checks the limits (TimeLimitError,
  // NoParseError when nested too deeply), runs the parser and writes the
  // debug line when debug logging is on.
  bool run(const State& s, ParseValue& value, std::size_t& end) const;
  // Runs from `s` and gives the value, or raises NoParseError naming where the
  // text stopped matching.
  ParseValue parse(const State& s) const;
  // Installs `fn` as what this parser does.
  void define(RunFn fn) { fn_ = std::move(fn); }

  // How this parser combines with `other` appended after it in a group of
  // `mode`: the fused parser, or null when the two stay side by side.
  virtual Parser* merge(Parser* other, Mode mode, ParserPool& pool);
  virtual bool empty() const { return false; }
  // The printable form of the parser tree.
  virtual std::string asstr(PrintContext& ctx) const;
  std::string str() const;
  // The short form of debug lines.
  virtual std::string shortForm() const { return "Parser"; }
  // The name of debug lines.
  virtual std::string parserName() const { return {}; }
  // The message of one of this parser's failures.
  virtual std::string failMessage(const ParseFailure& f) const;

  OrderedMap<std::string, std::string> properties;
  int index = 0;
  std::string to;
  std::optional<std::string> inref;

 protected:
  virtual bool runImpl(const State& s, ParseValue& value, std::size_t& end) const;
  // Records a failure of this parser at `pos` and gives false.
  bool fail(const State& s, std::string detail = {}) const;

 private:
  RunFn fn_;
};

// A parser that always succeeds with no value and does not move.
class Skip : public Parser {
 public:
  using Parser::Parser;

 protected:
  bool runImpl(const State& s, ParseValue& value, std::size_t& end) const override;
};

struct GroupOptions {
  std::string name;
  Mode mode = Mode::Seq;
  Group* parent = nullptr;
  // Turns the collected value into the group's result (elements, attributes).
  std::function<ParseValue(ParseValue, const Group&)> result;
  // Stores the group's result for back-references under this number.
  std::optional<int> capture;
  // Lists of one item are unwrapped before `result` (the USFM back end).
  bool unwrap = false;
  std::string to;
  std::optional<std::string> inref;
};

class Group : public Parser {
 public:
  explicit Group(GroupOptions opts, std::vector<Parser*> children = {});

  // Offers `p` to the last child's merge; the fused parser replaces it,
  // otherwise `p` is added after it.
  void append(Parser* p);

  // The pool that fused parsers are made in.
  void setPool(ParserPool* pool) { pool_ = pool; }

  std::vector<Parser*> children;
  Mode mode;
  std::string name;
  std::function<ParseValue(ParseValue, const Group&)> result;
  std::optional<int> capture;
  bool unwrap;
  // Property values gathered by the grammar compiler.
  OrderedMap<std::string, std::string> propmap;

  bool empty() const override;
  std::string asstr(PrintContext& ctx) const override;
  std::string shortForm() const override;
  std::string parserName() const override { return name; }
  std::string failMessage(const ParseFailure& f) const override;

 protected:
  bool runImpl(const State& s, ParseValue& value, std::size_t& end) const override;

 private:
  bool failGroup(GlobalState& gs) const;
  ParseValue finish(ParseValue::List passes, GlobalState& gs) const;
  ParserPool* pool_ = nullptr;
};

// Owns every parser of one tree.
class ParserPool {
 public:
  template <class P, class... A>
  P* make(A&&... args) {
    auto p = std::make_unique<P>(std::forward<A>(args)...);
    P* raw = p.get();
    if constexpr (std::is_base_of_v<Group, P>) raw->setPool(this);
    all_.push_back(std::move(p));
    return raw;
  }
  std::size_t size() const { return all_.size(); }

 private:
  std::vector<std::unique_ptr<Parser>> all_;
};

}  // namespace markweft::validating
