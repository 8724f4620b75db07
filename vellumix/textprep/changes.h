// Change rules: regular-expression substitutions that rewrite scripture text
// (a book's USFM, front matter, a module, a picture list), read from change
// files ("changes.txt" of a configuration, the host project's
// "FolioproofChanges.txt") or built by the print job, and applied in order by
// a run.
//
// Rule records and rule lists never change after they are built; they may be
// shared by several passes, by the book cache and the job, and used by runs
// on any thread.  A run (ChangeRun) and its variables belong to the one call
// that makes it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "markweft/orderedmap.h"
#include "markweft/regex.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_search.h"

namespace markweft {
class Grammar;
}

namespace vellumix {

class ChangeRun;

// A replacement function failed in a way that stops the whole run (a "set"
// call without its second argument).  The run re-raises it with "\n at " and
// the rule's location appended.
class ChangeFunctionError : public Error {
 public:
  using Error::Error;
};

// A rule's substitution applied to one text (the whole text, or one region a
// context selected).
using Substitution = std::function<std::string(const std::string& text)>;

// Applies a substitution only inside the regions it selects of `text`; `bk`
// is the run's book code.
using ContextFn =
    std::function<std::string(const Substitution& sub, const std::optional<std::string>& bk, const std::string& text)>;

// A replacement computed by the program: the run (its variables) and the match
// give the text that replaces the match.
using ReplaceFn = std::function<std::string(ChangeRun& run, const markweft::Match& m)>;

// One change rule.  The context is no value (the whole text), a book code
// (only texts of that book) or a context function.
struct ChangeRule {
  using Context = std::variant<std::monostate, std::string, ContextFn>;
  using Replacement = std::variant<markweft::Template, ReplaceFn>;

  Context context;
  std::shared_ptr<const markweft::Regex> pattern;
  Replacement replacement = markweft::Template("");
  // "<file> line <n>" for rules read from a file; the making source for
  // rules the program builds.
  std::string location;

  // For logs: the four fields as text.
  std::string describe() const;
};

using ChangeRulePtr = std::shared_ptr<const ChangeRule>;

// An ordered list of rules: one pass of a rule set.
class ChangeRules {
 public:
  ChangeRules() = default;
  ChangeRules(std::initializer_list<ChangeRulePtr> rules) : rules_(rules) {}

  void push_back(ChangeRulePtr r) { rules_.push_back(std::move(r)); }
  void append(const ChangeRules& other) { rules_.insert(rules_.end(), other.rules_.begin(), other.rules_.end()); }
  std::size_t size() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }
  const ChangeRulePtr& operator[](std::size_t i) const { return rules_.at(i); }
  auto begin() const { return rules_.begin(); }
  auto end() const { return rules_.end(); }

 private:
  std::vector<ChangeRulePtr> rules_;
};

// Pass name ("initial", "default", "final", "periph", "module", "merged",
// "piclist") to its rules.
using ChangeSet = markweft::OrderedMap<std::string, ChangeRules>;

// The default error reporter: prints the message on standard error.
void printError(const std::string& msg);

// Reads a change file into a rule set.  `doError` receives each problem of
// the file as one message; `grammar` (the book cache's marker grammar) makes
// the marker classes \p{mkr=...} of the patterns work; `bk` plays no part in
// reading.  A file that does not exist gives an empty set and no message; an
// include of a missing file, an include cycle, a chain of more than 100
// files, a line that is no rule and a comment whose closing backslash takes
// the next line into it are reported.  When `includeRoot` is given, included
// files must lie inside that folder.  "at PIC" names the picture list (the
// book code of its pass).
ChangeSet readChanges(const std::filesystem::path& fname, const std::optional<std::string>& bk = std::nullopt,
                      const ChangeErrorFn& doError = printError, const markweft::Grammar* grammar = nullptr,
                      const std::optional<std::filesystem::path>& includeRoot = std::nullopt);

// The rewrite of a pattern's marker classes (\p{mkr=para-title}) under the
// marker categories of `grammar`; the pattern unchanged without a grammar.
std::string translateMarkerClasses(const std::string& pattern, const markweft::Grammar* grammar);

// A context function over compiled patterns, outermost first (no value
// entries are skipped): the substitution applies only inside matches of the
// last pattern that lie inside matches of the one before, and so on.  With
// `bk` given it changes only texts of that book.  No value when no pattern
// is left.
std::optional<ContextFn> make_contextsfn(const std::optional<std::string>& bk,
                                         const std::vector<std::shared_ptr<const markweft::Regex>>& patterns);

// One run: the rules applied in order to `dat` for book `bk`; the result is
// in `res` (no value for no text).  A rule that fails in the regular
// expression engine is reported to `errorfn` as the engine's message, "\n at "
// and the rule's location (a rule that hits the match limit as "Regular
// expression error: ..."), and leaves the text as it was; without a reporter
// it is skipped in silence.  A ChangeFunctionError stops the run.
class ChangeRun {
 public:
  ChangeRun(const ChangeRules& changes, const std::optional<std::string>& dat,
            const std::optional<std::string>& bk = std::nullopt, const ChangeErrorFn& errorfn = {});

  std::optional<std::string> res;

  // Sets a run variable; yields the empty text.
  std::string setvar(const std::string& name, const std::string& value);
  // A run variable; the empty text when unset.
  std::string getvar(const std::string& name) const;

 private:
  std::map<std::string, std::string> vars_;
  std::optional<std::string> bk_;

  std::string apply(const ChangeRule& rule, const std::string& text, bool trace);
  std::string substitute(const ChangeRule& rule, const std::string& text, bool trace, markweft::Utf8 utf8);
};

// The replacement function of a replacement text that calls functions
// ("$upper{\1}"): its calls and escapes are read once, here.
ReplaceFn parseReplaceFunction(const std::string& text);

// Whether a replacement text calls a function: "$", lower-case letters and
// "{" not preceded by a backslash.
bool isReplaceFunction(const std::string& text);

}  // namespace vellumix
