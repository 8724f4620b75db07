// The pattern dialect's translation into what PCRE2 compiles.  Internal to
// markweft/regex: callers use markweft::Regex, which runs every pattern
// through translateDialect before compiling it.
//
// The dialect is that of users' change files: Unicode properties by any of
// their names, set operations inside classes in version-1 mode, word
// classes that include combining marks, look-behind of any length, and
// inline flags that (in version-0 mode) apply to the whole pattern.  Each
// rewrite is one step that DialectSteps can switch off, so that a step can
// be dropped once PCRE2 does the same thing itself; with a step off, that
// construct reaches PCRE2 as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace markweft::detail {

// Which rewrites run.  `needed()` switches on what the PCRE2 the program is
// built with lacks.
struct DialectSteps {
  // Version-1 classes: nested classes and the operators ||, ~~, && and --,
  // evaluated into one explicit class.
  bool setOperations = true;
  // \p{...} by long names, aliases, "gc="/"sc="/"scx="/"blk=" forms,
  // "Is"/"In" prefixes, blocks, binary properties by any alias, POSIX names.
  bool propertyNames = true;
  // \w and \W with combining marks, joiners and connector punctuation; \b,
  // \B, \m and \M as look-arounds over that class.
  bool wordClasses = true;
  // \Z, \uXXXX, \UXXXXXXXX, \N{NAME}, \v (the vertical tab), octal escapes,
  // back-references \1..\99 and \g<name>.
  bool escapes = true;
  // {,n} as {0,n}.
  bool openQuantifier = true;
  // Look-behind of variable length, emulated by a callout.
  bool variableLookbehind = true;
  // Full case folding under ignore-case in version-1 mode or with (?f).
  bool fullCaseFolding = true;

  // The steps the linked PCRE2 needs: PCRE2 10.43 reads {,n}; 10.45 has
  // set operations of its own.
  static DialectSteps needed();
};

// The flags of a pattern, as the translation sees them.
struct DialectFlags {
  bool ignoreCase = false;
  bool multiline = false;
  bool dotAll = false;
  bool verbose = false;
  bool version1 = false;
  bool fullCase = false;
  bool ascii = false;
};

// A look-behind PCRE2 cannot take, matched at run time by a callout: the
// body is reversed, so that an anchored match of `reversed` at the matching
// place of the reversed subject tells whether the body ends where the
// callout stands.
struct LookbehindBody {
  std::string reversed;       // PCRE2 text of the reversed body
  DialectFlags flags;         // ignore-case and dot-all in force at the look-behind
  bool negative = false;      // (?<!...)
  // The look-behind opened the pattern, so the translation moved its callout
  // to the end (it then tests the place where the match attempt started):
  // the rest of the pattern, usually cheaper, is tried first.
  bool atMatchStart = false;
};

// A translated pattern.  Callout n (from 1) stands for lookbehinds[n - 1].
struct Translation {
  std::string pattern;        // PCRE2 text, with no x-mode spacing
  DialectFlags flags;         // the pattern's global flags after inline flags
  std::vector<LookbehindBody> lookbehinds;
};

// Translates `pattern` under the flags given by the caller.  Throws
// RegexError ("<what> at position <n>", code points into the pattern as
// written) for what the dialect rejects or cannot translate.
Translation translateDialect(std::string_view pattern, const DialectFlags& flags,
                             const DialectSteps& steps = DialectSteps::needed());

// Bytes that every match of the PCRE2 pattern `pcre` (a translation's text)
// holds together at or after the place where the match attempt starts: the
// longest such run found, or empty when none is known.  A subject without
// it from some place on has no match from there on.  Only what is plainly
// required counts: literal characters outside classes, optional parts,
// alternatives, look-behinds and negative look-aheads.  Nothing is claimed
// for a pattern that ignores case anywhere.
std::string requiredLiteral(std::string_view pcre, bool ignoreCase);

}  // namespace markweft::detail
