/*
 * Checks the parser engine on small trees built by hand, mostly from one-character matchers.
 * `runOn` calls `run` and copies the outcome, while `parseText` calls `parse` and lets its
 * exceptions through to the test. A local pool owns the parsers of each test, and each helper call
 * makes a fresh `GlobalState`, so failures, step counts and depth do not carry over from one run
 * to the next.
 */
#include "markweft/validating/rngparser.h"

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/validating/usfmparser.h"
#include "support/logcapture.h"
#include "support/testsupport.h"

using namespace markweft;
using namespace markweft::validating;

namespace {

// A parser of one character `c`: its value is the character.
Parser* lit(ParserPool& pool, char c) {
  auto* p = pool.make<Parser>();
  // The matcher captures its own pointer so that a failure can name it; the pool must therefore
  // outlive the run. `fail` is protected, so the failure is written straight into the global
  // state.
  p->define([p, c](const State& s, ParseValue& v, std::size_t& end) {
    if (s.atend() || s.gs->str()[s.pos] != c) {
      s.gs->failure = ParseFailure{p, s.pos, std::string("no ") + c, {}};
      return false;
    }
    v = ParseValue(std::string(1, c));
    end = s.pos + 1;
    return true;
  });
  return p;
}

Group* group(ParserPool& pool, Mode m, std::vector<Parser*> kids, std::string name = "g") {
  GroupOptions o;
  o.name = std::move(name);
  o.mode = m;
  return pool.make<Group>(std::move(o), std::move(kids));
}

struct Ran {
  bool ok;
  std::string value;
  std::size_t end;
  std::string failure;
};

Ran runOn(const Parser& p, const std::string& text, const ParseLimits& limits = {}) {
  GlobalState gs(text, limits);
  ParseValue v;
  std::size_t end = 0;
  bool ok = p.run(State{&gs, 0}, v, end);
  // The failure text is made here because `gs`, which holds the failure, ends with this call.
  return {ok, v.repr(), end, ok ? std::string() : gs.failure.text()};
}

std::string parseText(const Parser& p, const std::string& text, const ParseLimits& limits = {}) {
  GlobalState gs(text, limits);
  return p.parse(State{&gs, 0}).repr();
}

}  // namespace

// Seq, Choice, Star and Interleave give a list of passes, while Opt gives its single pass without
// the outer list. Interleave makes one pass per child matched, in the order of the text.
TEST(RngParser, GroupsCollectOnePassPerRound) {
  ParserPool pool;
  Parser* a = lit(pool, 'a');
  Parser* b = lit(pool, 'b');
  const struct {
    Mode mode;
    std::string text;
    bool ok;
    std::string value;
    std::size_t end;
  } cases[] = {
      {Mode::Seq, "ab", true, "[['a', 'b']]", 2},
      {Mode::Choice, "b", true, "[['b']]", 1},
      {Mode::Opt, "ax", true, "['a']", 1},      // the pass that stopped half way keeps "a"
      {Mode::Opt, "x", true, "None", 0},
      {Mode::Star, "ababx", true, "[['a', 'b'], ['a', 'b']]", 4},
      {Mode::Star, "aba", true, "[['a', 'b'], ['a']]", 3},  // a part pass still counts
      {Mode::Plus, "b", false, "", 0},
      {Mode::Interleave, "ba", true, "[['b'], ['a']]", 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(modeText(c.mode)) + " on " + c.text);
    auto r = runOn(*group(pool, c.mode, {a, b}), c.text);
    EXPECT_EQ(r.ok, c.ok);
    // The failing Plus row has filler for value and end, which are not compared.
    if (c.ok) {
      EXPECT_EQ(r.value, c.value);
      EXPECT_EQ(r.end, c.end);
    }
  }
  EXPECT_EQ(runOn(*group(pool, Mode::Star, {a}), "aaab").end, 3u);
  EXPECT_EQ(runOn(*group(pool, Mode::Plus, {a}), "b").failure, "no a");
}

// The expected messages join the failure's own text to the context at its offset: on "ac", 'a'
// takes offset 0 and 'b' fails at 1, which gives "no b: c". When a whole choice fails, the last
// alternative tried is the one named.
TEST(RngParser, FailuresNameTheInnermostParserAndItsPlace) {
  ParserPool pool;
  Parser* a = lit(pool, 'a');
  Parser* b = lit(pool, 'b');
  EXPECT_THROW_MSG(parseText(*group(pool, Mode::Seq, {a, b}), "ac"), NoParseError, "no b: c");
  EXPECT_THROW_MSG(parseText(*group(pool, Mode::Choice, {a, b}), "c"), NoParseError, "no b: c");
  // At the end of the text the message stands alone.
  EXPECT_THROW_MSG(parseText(*a, ""), NoParseError, "no a");
  // A leading part matched and no group failed on the way.
  EXPECT_THROW_MSG(parseText(*group(pool, Mode::Seq, {a, b}), "abc\ndef"), NoParseError, "Incomplete match: c");
  // With a group failure recorded, that failure is named instead.
  Group* g = group(pool, Mode::Seq, {group(pool, Mode::Opt, {group(pool, Mode::Seq, {a, b})}), a});
  EXPECT_THROW_MSG(parseText(*g, "aab"), NoParseError, "no b: ab");
  EXPECT_EQ(parseText(*group(pool, Mode::Seq, {a, b}), "ab"), "[['a', 'b']]");
}

TEST(RngParser, InterleaveTakesEachChildOnce) {
  ParserPool pool;
  Group* g = group(pool, Mode::Interleave, {pool.make<String>("a", true), pool.make<String>("b", true)}, "i");
  EXPECT_EQ(runOn(*g, "ab").end, 2u);
  // The second "a" matches a child already used, which fails the group instead of just ending it.
  auto r = runOn(*g, "aa");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, "Interleave multiply matched /(a)/! in ( /(a)/! \n  /(b)/! )+");
}

// `Skip` succeeds without moving, so a repetition that went on while its children succeed would
// loop forever. It has to stop after a pass that ends where it began.
TEST(RngParser, RepetitionThatDoesNotMoveStops) {
  ParserPool pool;
  Group* g = group(pool, Mode::Plus, {pool.make<Skip>()});
  auto r = runOn(*g, "abc");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.end, 0u);
  EXPECT_EQ(runOn(*group(pool, Mode::Star, {group(pool, Mode::Opt, {lit(pool, 'x')})}), "abc").end, 0u);
}

TEST(RngParser, RunLimitsStopWork) {
  ParserPool pool;
  Parser* a = lit(pool, 'a');
  Group* star = group(pool, Mode::Star, {a});
  // A time limit already passed stops the run after its first parser.
  EXPECT_THROW_MSG(runOn(*star, "aaaa", ParseLimits{.timeout = -1}), TimeLimitError,
                   "Parsing stopped after the time limit of -1 seconds");
  EXPECT_THROW_MSG(runOn(*star, "aaaa", ParseLimits{.maxSteps = 3}), TimeLimitError,
                   "Parsing stopped after 3 steps: the text makes the parser work too hard");
  // A definition that refers to itself, nested deeper than allowed.
  Group* rec = group(pool, Mode::Opt, {a});
  // Each level takes one "a" and then runs itself. With depth 5 the fifth level starts at offset 4
  // and its 'a' would be the sixth run inside another, so six characters are left in the message.
  rec->children.push_back(rec);
  EXPECT_THROW_MSG(runOn(*rec, "aaaaaaaaaa", ParseLimits{.maxDepth = 5}), NoParseError,
                   "Markup nested too deeply to parse: aaaaaa");
  EXPECT_EQ(runOn(*rec, "aaaaaaaaaa").end, 10u);
}

TEST(RngParser, StatesAndPrinting) {
  GlobalState gs("\nfirst\nsecond");
  EXPECT_EQ((State{&gs, 0}).getcontext(), "\nfirst");
  EXPECT_EQ((State{&gs, 2}).getcontext(), "irst");
  // Ten characters are counted before line feeds are escaped, so the printed form is longer, here
  // twelve.
  EXPECT_EQ((State{&gs, 0}).debug(), "\\nfirst\\nsec");
  EXPECT_EQ((State{&gs, 0}).extend(3).pos, 3u);
  EXPECT_TRUE((State{&gs, 13}).atend());

  ParserPool pool;
  EXPECT_THROW_MSG(runOn(*pool.make<Parser>(), "x"), WrongTypeError, "you must define() a parser");
  Group* g = group(pool, Mode::Seq, {}, "para");
  // The constructor adds the sign of the mode to the name.
  EXPECT_EQ(g->name, "para&");
  EXPECT_EQ(g->shortForm(), "Group[para&]");
  EXPECT_EQ(g->str(), "");
  EXPECT_TRUE(g->empty());

  PrintContext pc;
  pc.out();
  EXPECT_EQ(pc.indent, 0);
}

TEST(RngParser, DebugLinesOnlyWhenDebugLoggingIsOn) {
  ParserPool pool;
  Group* g = group(pool, Mode::Seq, {pool.make<String>("a", true)}, "t");
  testsupport::LogCapture log(loglevel::DEBUG);
  runOn(*g, "ab");
  EXPECT_TRUE(log.messages().empty());
  // The level is read once per run, so it has to be set before `runOn` makes its state.
  getLogger("markweft.rngparser").setLevel(loglevel::DEBUG);
  runOn(*g, "ab");
  // Puts the shared logger back so that later tests stay quiet.
  getLogger("markweft.rngparser").setLevel(loglevel::NOTSET);
  // The child's line comes first because a parser's line is written after it has run.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"matching[[]/:0.1[1]->String] /a/ at 0->1 = \"ab\"...",
                                             "matching[[]/:0.[]->Group[t&]] t& at 0->1 = \"ab\"..."}));
}
