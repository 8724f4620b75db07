/*
 * Runs the rules on short marked-up texts and compares the whole result, so a test covers how the
 * rules work on each other and not just single patterns. A typical test fetches a script's class
 * by code, hands it a stand-alone settings function with the switched-on widget ids, and applies
 * the rules it returns. TeX lines, rule counts and dialog entries are compared directly, without a
 * view model.
 */
#include "vellumix/job/scriptsnippets.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using vellumix::ChangeRules;
using vellumix::ChangeRun;
using vellumix::scriptSnippet;

// The fallback text keeps a run without a result apart from one whose result is empty.
std::string applyRules(const ChangeRules& rules, const std::string& text) {
  ChangeRun run(rules, text, std::string("GEN"));
  return run.res.value_or("<none>");
}

// The lambda owns the set, so the function stays valid after the call; an id not in the set reads
// as off.
vellumix::ScriptSettings settings(std::set<std::string> on) {
  return [on = std::move(on)](std::string_view wid) { return on.contains(std::string(wid)); };
}

const std::string ZWSP = "\u200B";

TEST(ScriptSnippets, LookupByLowerCaseCode) {
  for (const char* code : {"thai", "laoo", "lana", "talu", "mymr", "arab", "mlym", "taml", "sinh", "telu", "knda",
                           "orya", "beng", "hans", "hant"}) {
    SCOPED_TRACE(code);
    auto cls = scriptSnippet(code);
    // ASSERT and not EXPECT, because the next line dereferences the pointer.
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->name(), code);
  }
  EXPECT_FALSE(scriptSnippet("latn"));
  EXPECT_FALSE(scriptSnippet("zyyy"));
  EXPECT_FALSE(vellumix::scriptClass("Latn"));
  EXPECT_EQ(vellumix::scriptClass("Thai")->name(), "thai");
}

TEST(ScriptSnippets, ThaiSlashes) {
  // The slash rules do not read the settings, so an empty set is enough.
  const auto rules = scriptSnippet("thai")->regexes(settings({}));
  const struct {
    std::string in, want;
  } cases[] = {
      {"\\p \u0E01/\u0E02", "\\p \u0E01" + ZWSP + "\u0E02"},
      {"\\p \u0E01/ \u0E02", "\\p \u0E01 \u0E02"},           // slash before a blank
      {"\\p (/\u0E01", "\\p (\u0E01"},                       // no break after a character outside the block
      {"\\p \u0E01/\n\\p \u0E02", "\\p \u0E01\n\\p \u0E02"},  // slash at a line end
      {"\\p \\w \u0E01|a/b\\w*", "\\p \\w \u0E01|a/b\\w*"},  // inside an attribute stretch
      {"\\h \u0E01/\u0E02", "\\h \u0E01\u0E02"},             // running head: no break opportunities
      {"\\id THA \u0E01/\u0E02", "\\id THA \u0E01\u0E02"},
      {"\u0E01/\u0E02", "\u0E01\u0E02"},  // a line without a marker counts as a head line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(applyRules(rules, c.in), c.want);
  }
  // "talu" has no repetition mark and so lacks the first two of the six rules.
  EXPECT_EQ(scriptSnippet("talu")->regexes(settings({})).size(), 4u);
  EXPECT_FALSE(scriptSnippet("thai")->isSyllableBreaking(settings({"c_scrmymrSyllable"})));
}

TEST(ScriptSnippets, MalayalamSyllables) {
  auto cls = scriptSnippet("mlym");
  EXPECT_TRUE(cls->regexes(settings({})).empty());  // syllable breaking off
  const auto rules = cls->regexes(settings({"c_scrindicSyllable"}));
  // Syllables: KAA MA LA VA.
  const std::string ka = "\u0D15\u0D3E", ma = "\u0D2E", la = "\u0D32", va = "\u0D35";
  // Breaks are cleared after the first and before the last syllable, which leaves none in a word
  // of three.
  EXPECT_EQ(applyRules(rules, "\\p " + ka + ma + la + " x"), "\\p " + ka + ma + la + " x");  // three: none
  EXPECT_EQ(applyRules(rules, "\\p " + ka + ma + la + va + " x"), "\\p " + ka + ma + ZWSP + la + va + " x");
  EXPECT_EQ(applyRules(rules, "\\h " + ka + ma + la + va), "\\h " + ka + ma + la + va);
  const auto shown = cls->regexes(settings({"c_scrindicSyllable", "c_scrindicshowhyphen"}));
  // Here the word ends with the text, so the "$" branch has to clear the break before the last
  // syllable.
  EXPECT_EQ(applyRules(shown, "\\p " + ka + ma + la + va), "\\p " + ka + ma + "\u00AD" + la + va);
  EXPECT_TRUE(cls->isSyllableBreaking(settings({"c_scrindicSyllable"})));
  ASSERT_EQ(cls->dialogstruct().size(), 2u);
  EXPECT_EQ(cls->dialogstruct()[1].widget, "c_scrindicshowhyphen");
}

TEST(ScriptSnippets, TamilConsonantRunIsOneSyllable) {
  const auto rules = scriptSnippet("taml")->regexes(settings({"c_scrindicSyllable"}));
  // Six shared syllable rules and the one for U+0BCD.
  EXPECT_EQ(rules.size(), 7u);
  const std::string word = "\u0B95\u0B9A\u0B9F\u0BA4\u0BAA";  // five consonants, no vowel signs
  // The empty virama class lets the five consonants match as one syllable; its only break stands
  // at the word's start and is removed again.
  EXPECT_EQ(applyRules(rules, "\\p " + word), "\\p " + word);
}

TEST(ScriptSnippets, BengaliNeedsLetterSpacing) {
  auto cls = scriptSnippet("beng");
  EXPECT_TRUE(cls->regexes(settings({})).empty());
  const auto rules = cls->regexes(settings({"c_letterSpacing"}));
  // The first consonant follows a blank and gets no mark; the second follows a Bengali letter and
  // precedes U+09C7.
  EXPECT_EQ(applyRules(rules, "\\p \u0995\u0995\u09C7"), "\\p \u0995\uFDD0\u0995\u09C7");
  EXPECT_EQ(applyRules(rules, "\\h \u0995\u0995\u09C7"), "\\h \u0995\u0995\u09C7");
}

TEST(ScriptSnippets, HanOptions) {
  auto cls = scriptSnippet("hant");
  EXPECT_TRUE(cls->regexes(settings({})).empty());
  EXPECT_EQ(cls->tex(settings({})), "");
  // The lines are joined by line feeds, with none at the end.
  EXPECT_EQ(cls->tex(settings({"c_scrcjkgrid", "c_scrcjkhalfpunc"})),
            "\\cjkgridchapterbox\n\\def\\cjksq#1#2{#1\\kern-.5em #2\\kern-.5em}\n\\def\\cjksqm#1#2{#1\\kern-1em #2}");
  const auto grid = cls->regexes(settings({"c_scrcjkgrid"}));
  EXPECT_EQ(applyRules(grid, "\\p \u4E00 \\v 2 \u4E8C"), "\\p \u4E00\\v 2 \u4E8C");
  EXPECT_EQ(applyRules(grid, "\\p \\v 2 \u4E8C"), "\\p \\v 2 \u4E8C");  // right after a marker
  const auto punc = cls->regexes(settings({"c_scrcjkhalfpunc"}));
  // U+3002 is other punctuation and U+300C an opening bracket, so the pair takes \cjksqm.
  EXPECT_EQ(applyRules(punc, "\\p \u4E00\u3002\u300C\u4E8C"), "\\p \u4E00\\cjksqm\u3002\u300C\u4E8C");
  EXPECT_EQ(applyRules(punc, "\\p a*\u300C"), "\\p a*\u300C");  // "*" is no punctuation here
}

TEST(ScriptSnippets, ArabicHooksAndMyanmarSyllables) {
  EXPECT_EQ(scriptSnippet("arab")->tex(settings({})), "\\sethook{start}{wg}{\\beginL}\n\\sethook{end}{wg}{\\endL}\n");
  auto mymr = scriptSnippet("mymr");
  // Six slash rules; the syllable option adds three.
  EXPECT_EQ(mymr->regexes(settings({})).size(), 6u);
  const auto rules = mymr->regexes(settings({"c_scrmymrSyllable"}));
  EXPECT_EQ(rules.size(), 9u);
  // Three syllables of consonant and vowel sign: none after the first, one before the third.
  EXPECT_EQ(applyRules(rules, "\\p \u1000\u102C\u1001\u102C\u1002\u102C"),
            "\\p \u1000\u102C\u1001\u102C" + ZWSP + "\u1002\u102C");
  // The slash after the opening quote is dropped, and the syllable rule puts no break there
  // either, since its lookbehind lists U+2018.
  EXPECT_EQ(applyRules(rules, "\\p \u1000\u2018/\u1001"), "\\p \u1000\u2018\u1001");
}

}  // namespace
