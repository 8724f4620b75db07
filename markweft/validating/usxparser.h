// Walking a USX element tree against a RELAX NG grammar: `RelaxValidator`
// checks that the tree fits; its subclass `USXConverter` writes USFM while it
// walks, as the grammar's USFM annotations (usfm:match, usfm:matchpair,
// usfm:text and the grammar's aliases of them) say.
//
// The grammar is an element tree read with namespaces (readGrammarDoc) and
// must write names as child `name` elements.  Elements of other namespaces
// than RELAX NG's and (for the converter) the annotations' are documentation:
// they are not patterns and are passed over.
//
// The walk backtracks: choices, options and repetitions try a pattern and go
// back to where they were, dropping what was written, when it fails.  A walk
// that succeeds has matched all of every element's content and attributes.
//
// A validator or converter holds state for one walk at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/regex.h"
#include "markweft/xmlutils.h"

namespace markweft::validating {

class USXConverter;

// A failed test: false, with the reason.
class Failure {
 public:
  Failure() = default;
  explicit Failure(std::string msg) : msg_(std::move(msg)), failed_(true) {}
  explicit operator bool() const { return !failed_; }
  const std::string& message() const { return msg_; }

 private:
  std::string msg_;
  bool failed_ = false;
};

// A cursor in the content of one element (position 0 the element's text,
// 2k+1 its k-th child, 2k+2 that child's tail), or on one attribute value.
// Blank texts are passed over, except the tails of the children of an
// element whose content holds text: there a blank separates words.
class ValidatorState {
 public:
  // The top cursor: resting on `root`.
  explicit ValidatorState(ElementPtr root, USXConverter* context = nullptr);
  // The content of `element`; `mixed` when its pattern allows text.
  static ValidatorState content(const ElementPtr& element, bool mixed, USXConverter* context);
  // The value of the attribute `key`.
  static ValidatorState attributeValue(const std::string& key, const std::string& value, USXConverter* context);

  ElementPtr parent;
  std::size_t index = 0;
  bool atend = false;
  ElementPtr element;
  std::set<std::string> attributes;
  std::optional<std::string> key;
  std::vector<std::string> results;
  USXConverter* context = nullptr;

  // The current text, or null when the cursor rests on an element or past the end.
  const std::string* currentText() const;
  // The current element, or null.
  ElementPtr currentElement() const;
  bool istext() const { return !atend && index % 2 == 0; }

  // Moves to the next position that is not passed over; false at the end.
  bool advance();
  // Skips positions that are passed over from the current one on.
  void setcurr();
  void push();
  void pop();
  void drop();
  void useattrib(const std::string& name) { attributes.insert(name); }
  void unuseattrib(const std::string& name) { attributes.erase(name); }
  // Takes over another cursor's output.
  void update(ValidatorState& other);
  // Whether something of the element is still unmatched: content other than
  // blanks, or attributes (other than internal ones and namespace
  // declarations).  The first such thing, for the message.
  std::optional<std::string> leftover() const;

  // The current text or element tag, " at ", the position, " in ", the
  // parent's tag.
  std::string str() const;

 private:
  ValidatorState() = default;
  bool skippable(std::size_t i) const;
  std::size_t lastPosition() const;

  struct Saved {
    std::size_t index;
    bool atend;
    std::set<std::string> attributes;
    std::size_t results;
    std::size_t matchids;
  };
  std::vector<Saved> stack_;
  bool mixed_ = false;
  // The value walked by an attribute cursor.
  std::optional<std::string> value_;
};

class RelaxValidator {
 public:
  // `grammar` is the root of the grammar document.
  explicit RelaxValidator(ElementPtr grammar);
  virtual ~RelaxValidator() = default;

  // Walks `root` from the grammar's start; the final cursor on success, else
  // the failure.
  std::pair<Failure, std::optional<ValidatorState>> parse(const ElementPtr& root);

  ElementPtr grammar;
  ElementPtr start;
  // Each rng define's name to the define element.
  std::map<std::string, ElementPtr> defines;

 protected:
  Failure validate(const ParentElement& pattern, ValidatorState& state);
  virtual Failure proc_child(const ParentElement& pattern, ValidatorState& state);
  virtual ValidatorState newTop(const ElementPtr& root) { return ValidatorState(root); }
  virtual ValidatorState newContent(const ElementPtr& e, bool mixed) { return ValidatorState::content(e, mixed, nullptr); }
  virtual ValidatorState newAttribute(const std::string& k, const std::string& v) {
    return ValidatorState::attributeValue(k, v, nullptr);
  }
  // Whether a grammar element is a pattern to walk (rng, and for the
  // converter its annotations).
  virtual bool isPattern(const ParentElement& e) const;

 private:
  Failure test_element(const ParentElement& p, ValidatorState& s);
  Failure test_attribute(const ParentElement& p, ValidatorState& s);
  Failure test_empty(const ParentElement& p, ValidatorState& s);
  Failure test_choice(const ParentElement& p, ValidatorState& s);
  Failure test_optional(const ParentElement& p, ValidatorState& s);
  Failure test_repeat(const ParentElement& p, ValidatorState& s, bool once);
  Failure test_interleave(const ParentElement& p, ValidatorState& s);
  Failure test_text(const ParentElement& p, ValidatorState& s);
  Failure test_data(const ParentElement& p, ValidatorState& s);
  Failure test_value(const ParentElement& p, ValidatorState& s);
  Failure test_ref(const ParentElement& p, ValidatorState& s);
  bool testname(const ParentElement& p, const std::string& tag) const;
  bool nameClassAccepts(const ParentElement& nc, const std::string& tag) const;
  bool isMixed(const ParentElement& pattern);
  const Regex& compiled(const std::string& pattern);

  std::map<const ParentElement*, bool> mixed_;
  std::map<std::string, Regex> patterns_;
};

struct ConverterOptions {
  // The USFM version written for: a usfm:match whose `skip` equals it does
  // not match.  Every form is written when none.
  std::optional<std::string> outversion;
};

class USXConverter : public RelaxValidator {
 public:
  USXConverter(ElementPtr grammar, ConverterOptions options = {});

  // Each alias name (less "usfm:") to its template element.
  std::map<std::string, ElementPtr> aliases;
  // Stored (match id, text) pairs, newest last.
  std::vector<std::pair<std::string, std::string>> matchids;
  ConverterOptions options;

 protected:
  Failure proc_child(const ParentElement& pattern, ValidatorState& state) override;
  ValidatorState newTop(const ElementPtr& root) override { return ValidatorState(root, this); }
  ValidatorState newContent(const ElementPtr& e, bool mixed) override {
    return ValidatorState::content(e, mixed, this);
  }
  ValidatorState newAttribute(const std::string& k, const std::string& v) override {
    return ValidatorState::attributeValue(k, v, this);
  }
  bool isPattern(const ParentElement& e) const override;

 private:
  Failure usfm_match(const ParentElement& e, ValidatorState& s);
  Failure usfm_text(const ParentElement& e, ValidatorState& s);
  Failure usfm_matchpair(const ParentElement& e, ValidatorState& s);
};

// USFM escaping of written text: a backslash before each backslash, "~" and
// "//" in content; before each backslash, "~", double and single quote in an
// attribute value.
std::string escapeContent(std::string_view s);
std::string escapeAttribute(std::string_view s);

// The USFM text of the USX tree `doc` under the grammar document `grammar`,
// or the failure.
std::pair<Failure, std::string> usxtousfm(const ElementPtr& doc, const ElementPtr& grammar,
                                          ConverterOptions options = {});

}  // namespace markweft::validating
